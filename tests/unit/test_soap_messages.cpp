/*
 * Tests the SOAP message layer of the sync code in both directions. A request is built as plain
 * text: an escaped status record goes into an UpdateRequest, and that goes as escaped SerContent
 * text into a SerialisationObject. The whole is then encoded as Windows-1252 and as Base64, and
 * placed in the req element of an Update body inside the envelope. Answers arrive the same way
 * round. The helpers at the top build them layer by layer, so that each decode test can vary a
 * single layer. The rest pins down field lookup and defaults, the XML-to-JSON form of playlists,
 * scalar typing and the Windows-1252 codec.
 */
#include "sync/soap_messages.h"
#include "sync/sync_error.h"
#include "sync/windows1252.h"

#include <QTest>

#include <ctime>

using json = nlohmann::ordered_json;

namespace {

// Builds a string from a UTF-16 literal, so that characters such as a BOM or a lone surrogate
// reach the test unchanged.
QString u16(const char16_t *s) { return QString::fromUtf16(s); }

// The namespace handed to the body builders; the expected texts below spell out the same one.
const QString kNs = QStringLiteral("http://qiro.local/signage/");

// Inserts `updateResult` verbatim as the text of UpdateResult; the caller provides the Base64, or
// deliberately broken text.
QString soapWithResult(const QString &updateResult)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                          "<UpdateResponse xmlns=\"http://qiro.local/signage/\"><UpdateResult>")
        + updateResult + QStringLiteral("</UpdateResult></UpdateResponse></soap:Body></soap:Envelope>");
}

// A serialised answer document whose SerContent holds `serContentRaw` as it stands in the XML.
QString serialisedWithRaw(const QString &serContentRaw,
                          const QString &decl = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"))
{
    // `serContentRaw` goes in unescaped, so callers either escape it or wrap it in CDATA; an empty
    // `decl` leaves the document without a declaration.
    return decl + QStringLiteral("<SerialisationObject xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                 "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><SerType>UpdateResponse</SerType>"
                                 "<SerContent>")
        + serContentRaw + QStringLiteral("</SerContent></SerialisationObject>");
}

QString base64Of1252(const QString &text)
{
    // The Base64 bytes are plain ASCII, so reading them as Latin-1 loses nothing.
    return QString::fromLatin1(windows1252::encode(text).toBase64());
}

// The SOAP answer of "Update" around an inner answer document, built layer by layer.
QString updateAnswer(const QString &inner)
{
    // The inner document is escaped exactly once, as the text of SerContent, and the serialised
    // layer keeps its default declaration.
    return soapWithResult(base64Of1252(serialisedWithRaw(xml_text::escape(inner))));
}

soap::UpdateResponse responseOf(const QString &rootContent)
{
    // Wraps only the given fields in an UpdateResponse root, so each test sees exactly what it
    // sets; responseOf({}) gives an empty root.
    return soap::decodeUpdateAnswer(updateAnswer(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<UpdateResponse>") + rootContent
        + QStringLiteral("</UpdateResponse>")));
}

// Parses `xml` and returns its document element, kept alive by `doc`.
pugi::xml_node parsed(pugi::xml_document &doc, const QString &xml)
{
    // The encoding is given explicitly, so pugixml reads the bytes as UTF-8 instead of detecting
    // the encoding itself.
    const QByteArray utf8 = xml.toUtf8();
    const auto r = doc.load_buffer(utf8.constData(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r)
        qFatal("test fixture is not XML: %s", r.description());
    // The returned node points into `doc`, which the caller must keep alive while using it.
    return doc.document_element();
}

// A missing child gives an empty string, not a failure.
QString childText(const pugi::xml_node &n, const char *name) { return QString::fromUtf8(n.child(name).text().get()); }

// Only SyncError is caught, and any other exception propagates. "(no error)" marks the case where
// nothing was thrown, so prefix checks on it fail visibly.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const SyncError &e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

} // namespace

class TestSoapMessages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void xmlEscape_data();
    void xmlEscape();
    void stripDecl_data();
    void stripDecl();
    void timeFormat_data();
    void timeFormat();

    void envelopeAndPlayerStartAreExactText();
    void updateRequestLayers();
    void statusRecord_data();
    void statusRecord();
    void sendEventsBodyJoinsEventsUnchanged();

    void decodeLayers_data();
    void decodeLayers();
    void decodeInPlaceKeepsEveryCharacter();
    void decodeErrors_data();
    void decodeErrors();
    void valuesAndDefaults_data();
    void valuesAndDefaults();
    void serverTimeWithAndWithoutZone();
    void lookupDepthRules();
    void manifestEntries();
    void playlistsAtAnyDepth();
    void sendEventsGuids();

    void xmlToJson_data();
    void xmlToJson();
    void xmlToJsonDepthLimit();
    void xmlScalar_data();
    void xmlScalar();

    void windows1252_data();
    void windows1252();
    void windows1252EveryByteRoundTrips();
};

void TestSoapMessages::initTestCase()
{
    // A zone with an offset, so that "local" and "UTC" differ.
    qputenv("TZ", "Europe/Berlin");
    // tzset makes the C library read TZ again. The Berlin offsets, one hour in winter and two in
    // summer, are what timeFormat and serverTimeWithAndWithoutZone expect.
    tzset();
}

void TestSoapMessages::xmlEscape_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("ampersand first, so entities are not re-escaped twice in one pass")
        << "a&b<c>d" << "a&amp;b&lt;c&gt;d";
    QTest::newRow("an existing entity is escaped once more") << "&lt;" << "&amp;lt;";
    // Only &, < and > are escaped; quotes are left as they are, which is correct for element text.
    QTest::newRow("quotes stay") << R"("x" 'y')" << R"("x" 'y')";
}

void TestSoapMessages::xmlEscape()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(xml_text::escape(in), out);
}

void TestSoapMessages::stripDecl_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("declaration and following whitespace")
        << "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n  <a/>" << "<a/>";
    QTest::newRow("leading whitespace, BOM, declaration")
        << u16(u" \n\uFEFF<?xml version=\"1.0\"?><a/>") << "<a/>";
    // A BOM is removed even when no declaration follows.
    QTest::newRow("BOM without declaration") << u16(u"\uFEFF<a/>") << "<a/>";
    // The first U+FEFF goes even inside an element; the second stays.
    QTest::newRow("only the first BOM goes") << u16(u"<a>\uFEFF\uFEFF</a>") << u16(u"<a>\uFEFF</a>");
    // Without a closing "?>" the input is returned untouched, leading blank included, so a later
    // parse fails, as the last row of decodeErrors expects.
    QTest::newRow("declaration without end stays as given")
        << " <?xml version=\"1.0\" <a/>" << " <?xml version=\"1.0\" <a/>";
    // Only a leading declaration is removed; a processing instruction later in the text stays.
    QTest::newRow("processing instruction later is kept") << "<a/><?pi x?>" << "<a/><?pi x?>";
}

void TestSoapMessages::stripDecl()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(xml_fields::stripDeclaration(in), out);
}

void TestSoapMessages::timeFormat_data()
{
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<int>("micros");
    QTest::addColumn<QString>("utc");
    QTest::addColumn<QString>("local");
    // In March Berlin is one hour ahead, so 07:05:09.120 UTC is 08:05:09.120 local.
    const QDateTime t(QDate(2025, 3, 1), QTime(7, 5, 9, 120), Qt::UTC);
    QTest::newRow("milliseconds always three digits") << t << 0 << "2025-03-01T07:05:09.120Z"
                                                      << "2025-03-01T08:05:09.120";
    // Non-zero microseconds add three more digits after the milliseconds: .120 and 7 give .120007.
    QTest::newRow("microseconds only when not zero") << t << 7 << "2025-03-01T07:05:09.120007Z"
                                                     << "2025-03-01T08:05:09.120007";
    // In July Berlin is two hours ahead, so local 00:30 becomes 22:30 UTC on the previous day.
    QTest::newRow("local input is converted to UTC")
        << QDateTime(QDate(2025, 7, 1), QTime(0, 30), Qt::LocalTime) << 0 << "2025-06-30T22:30:00.000Z"
        << "2025-07-01T00:30:00.000";
}

void TestSoapMessages::timeFormat()
{
    QFETCH(QDateTime, instant);
    QFETCH(int, micros);
    QFETCH(QString, utc);
    QFETCH(QString, local);
    QCOMPARE(soap::isoUtc(instant, micros), utc);
    QCOMPARE(soap::isoLocal(instant, micros), local);
}

void TestSoapMessages::envelopeAndPlayerStartAreExactText()
{
    // An empty forcekennung still gives an empty element; kennung and name are escaped.
    const QString body = soap::playerStartBody(kNs, QStringLiteral("K<1>"), QString(), QStringLiteral("A&B"));
    QCOMPARE(soap::envelope(body),
             QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                            "<PlayerStart xmlns=\"http://qiro.local/signage/\"><kennung>K&lt;1&gt;</kennung>"
                            "<forcekennung></forcekennung><name>A&amp;B</name></PlayerStart>"
                            "</soap:Body></soap:Envelope>"));
}

// The Update body is taken apart with a plain XML parser, layer by layer, as the server does.
void TestSoapMessages::updateRequestLayers()
{
    soap::StatusInputs in;
    in.effectiveKennung = QStringLiteral("KENN-1");
    in.deviceName = QStringLiteral("Kasse & Co <1> €");
    in.now = QDateTime(QDate(2025, 3, 1), QTime(7, 0), Qt::UTC);
    // Passing true for the third argument shows up as ForceUpdate=true in the elements after
    // Status.
    const QString body = soap::updateBody(kNs, soap::bildschirmStatusXml(in), true);

    pugi::xml_document bodyDoc;
    const pugi::xml_node update = parsed(bodyDoc, body);
    QCOMPARE(QString::fromUtf8(update.name()), QStringLiteral("Update"));
    QCOMPARE(QString::fromUtf8(update.attribute("xmlns").value()), kNs);
    // The text of req is Base64 of the Windows-1252 bytes of the serialised object.
    const QByteArray bytes = QByteArray::fromBase64(update.child("req").text().get());

    // Windows-1252 on the wire: the euro sign is the single byte 0x80.
    QVERIFY(bytes.contains('\x80'));
    const QString serialised = windows1252::decode(bytes);
    QVERIFY(serialised.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"
                                                 "<SerialisationObject xmlns:xsi=\"http://www.w3.org/2001/"
                                                 "XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/"
                                                 "XMLSchema\"><SerType>korvalinstudio.Extern.PlayerService."
                                                 "UpdateRequest, korvalinstudio.Extern, Culture=neutral, "
                                                 "PublicKeyToken=null</SerType><SerContent>&lt;?xml")));
    // Escaped once in the status record and once more as SerContent text.
    QVERIFY(serialised.contains(QStringLiteral("Kasse &amp;amp; Co &amp;lt;1&amp;gt; €")));

    pugi::xml_document serDoc;
    const QString inner = QString::fromUtf8(
        parsed(serDoc, xml_fields::stripDeclaration(serialised)).child("SerContent").text().get());
    // The inner declaration ends with \n alone, the outer one with \r\n.
    QVERIFY(inner.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<UpdateRequest")));
    pugi::xml_document innerDoc;
    const pugi::xml_node req = parsed(innerDoc, xml_fields::stripDeclaration(inner));
    // After two rounds of unescaping, the device name is back exactly as given, euro sign
    // included.
    QCOMPARE(childText(req.child("Status"), "ComLocalHostname"), QStringLiteral("Kasse & Co <1> €"));
    QStringList tail;
    // Collects, in document order, every element after Status.
    for (pugi::xml_node c = req.child("Status").next_sibling(); c; c = c.next_sibling())
        tail << QString::fromUtf8(c.name()) + u'=' + QString::fromUtf8(c.text().get());
    QCOMPARE(tail, (QStringList{"ForceUpdate=true", "MediumNr=9", "StartUpTimer=false", "StartDownTimer=true"}));
}

void TestSoapMessages::statusRecord_data()
{
    QTest::addColumn<std::optional<QDateTime>>("startedAt");
    QTest::addColumn<double>("width");
    QTest::addColumn<QString>("laufzeit");
    QTest::addColumn<QString>("startupTime");
    QTest::addColumn<QString>("breite");

    const QDateTime now(QDate(2025, 3, 1), QTime(7, 5, 9, 120), Qt::UTC);
    // An unknown start gives a runtime of 0 and a fixed minimal timestamp with seven fraction
    // digits and no zone letter.
    QTest::newRow("start unknown") << std::optional<QDateTime>() << 1920.0 << "0"
                                   << "0001-01-01T00:00:00.0000000" << "1920";
    // 90999 ms becomes 90 s by truncation, and the start is 07:05:09.120 − 90.999 s =
    // 07:03:38.121. The width 1919.6 is rounded to 1920.
    QTest::newRow("runtime truncated to whole seconds, width rounded")
        << std::optional<QDateTime>(now.addMSecs(-90'999)) << 1919.6 << "90" << "2025-03-01T07:03:38.121Z"
        << "1920";
}

void TestSoapMessages::statusRecord()
{
    QFETCH(std::optional<QDateTime>, startedAt);
    QFETCH(double, width);
    // The brace order is kennung, device name, version 42, width, height, now, start; a height of
    // 1080.4 becomes "1080".
    soap::StatusInputs in{QStringLiteral("F&1"), QStringLiteral("Gerät"), 42, width, 1080.4,
                          QDateTime(QDate(2025, 3, 1), QTime(7, 5, 9, 120), Qt::UTC), startedAt};
    pugi::xml_document doc;
    const pugi::xml_node s = parsed(doc, soap::bildschirmStatusXml(in));

    QStringList names;
    for (pugi::xml_node c = s.first_child(); c; c = c.next_sibling())
        names << QString::fromUtf8(c.name());
    // The test checks names and their order; a misspelled element such as BilschirmVersionsnummer
    // must stay as spelled.
    QCOMPARE(names, (QStringList{"BildschirmStatusID", "LizenzID", "IPAdresse", "MacAdresse", "AppVersion",
                                 "AppCPUUsage", "AppMemory", "ComLocalHostname", "ComLocalIPAddress", "OSFullName",
                                 "OSPlatform", "OSVersion", "AufloesungBreite", "AufloesungHoehe", "Date",
                                 "LaufzeitInSekunden", "StartupTime", "AppName", "BilschirmVersionsnummer",
                                 "AverageDownloadspeed"}));
    // Both IDs come from the one kennung, and "F&1" reads back unescaped after parsing.
    QCOMPARE(childText(s, "BildschirmStatusID"), QStringLiteral("F&1"));
    QCOMPARE(childText(s, "LizenzID"), QStringLiteral("F&1"));
    QCOMPARE(childText(s, "OSVersion"), QStringLiteral("TW9kZWw6ICAtIFNlcmlhbDog"));
    // Date carries `now` in the isoUtc form.
    QCOMPARE(childText(s, "Date"), QStringLiteral("2025-03-01T07:05:09.120Z"));
    QFETCH(QString, laufzeit);
    QFETCH(QString, startupTime);
    QFETCH(QString, breite);
    QCOMPARE(childText(s, "LaufzeitInSekunden"), laufzeit);
    QCOMPARE(childText(s, "StartupTime"), startupTime);
    QCOMPARE(childText(s, "AufloesungBreite"), breite);
    QCOMPARE(childText(s, "AufloesungHoehe"), QStringLiteral("1080"));
    QCOMPARE(childText(s, "BilschirmVersionsnummer"), QStringLiteral("42"));
    // AppVersion does not come from StatusInputs; it is compared with a fixed value.
    QCOMPARE(childText(s, "AppVersion"), QStringLiteral("0.1.0"));
}

void TestSoapMessages::sendEventsBodyJoinsEventsUnchanged()
{
    // The events are pasted in as XML, neither escaped nor reordered.
    QCOMPARE(soap::sendEventsBody(kNs, {QStringLiteral("<PlayerEvent><EventId>a</EventId></PlayerEvent>"),
                                        QStringLiteral("<PlayerEvent><EventId>b</EventId></PlayerEvent>")}),
             QStringLiteral("<SendEvents xmlns=\"http://qiro.local/signage/\"><req>"
                            "<PlayerEvent><EventId>a</EventId></PlayerEvent>"
                            "<PlayerEvent><EventId>b</EventId></PlayerEvent></req></SendEvents>"));
}

void TestSoapMessages::decodeLayers_data()
{
    QTest::addColumn<QString>("answer");
    const QString decl = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n");
    const QString inner = QStringLiteral("<R><BildschirmName>München €</BildschirmName></R>");

    // Each row changes one layer; all of them must decode to the same root R and the same name.
    QTest::newRow("declarations on both layers") << updateAnswer(decl + inner);
    QTest::newRow("BOM and declaration before the inner document")
        << soapWithResult(base64Of1252(serialisedWithRaw(QStringLiteral("&#xFEFF;") + xml_text::escape(decl + inner))));
    QTest::newRow("no declarations, whitespace around the Base64")
        << soapWithResult(QStringLiteral("\n  ") + base64Of1252(serialisedWithRaw(xml_text::escape(inner), {}))
                          + QStringLiteral("  \n"));
    // UpdateResult is found by its local name at any depth, whatever its prefix.
    QTest::newRow("UpdateResult under another prefix and deeper")
        << QStringLiteral("<e:Envelope xmlns:e=\"urn:x\"><e:Body><a><b><q:UpdateResult xmlns:q=\"urn:q\">")
               + base64Of1252(serialisedWithRaw(xml_text::escape(inner)))
               + QStringLiteral("</q:UpdateResult></b></a></e:Body></e:Envelope>");
    // In CDATA the inner document stands unescaped.
    QTest::newRow("SerContent as CDATA")
        << soapWithResult(base64Of1252(serialisedWithRaw(QStringLiteral("<![CDATA[") + decl + inner
                                                         + QStringLiteral("]]>"))));
}

void TestSoapMessages::decodeLayers()
{
    QFETCH(QString, answer);
    const soap::UpdateResponse r = soap::decodeUpdateAnswer(answer);
    // localName drops any prefix from the root's name.
    QCOMPARE(soap::localName(r.root()), QStringLiteral("R"));
    QCOMPARE(r.bildschirmName(), std::optional<QString>(QStringLiteral("München €")));
}

// The answer's bytes are decoded in their own buffer: Base64 where it stands, Windows-1252
// widened to UTF-8 from the back. Every character above 0x7F must come out as it went in, also
// behind a UTF-8 byte order mark on the envelope.
void TestSoapMessages::decodeInPlaceKeepsEveryCharacter()
{
    QByteArray high;
    for (int b = 0x80; b <= 0xFF; ++b)
        high.append(char(b));
    // The brackets mark both ends, so a character lost or added at either end shows up.
    const QString name = QStringLiteral("[") + windows1252::decode(high) + QStringLiteral("]");
    // The bytes EF BB BF are a UTF-8 byte order mark in front of the envelope.
    QByteArray answer = QByteArrayLiteral("\xEF\xBB\xBF")
        + updateAnswer(QStringLiteral("<R><BildschirmName>") + xml_text::escape(name)
                       + QStringLiteral("</BildschirmName><Pad>") + QString(5000, u'ä') + QStringLiteral("</Pad></R>"))
              .toUtf8();
    // The answer is moved in as bytes, so the decoder works in this buffer.
    const soap::UpdateResponse r = soap::decodeUpdateAnswer(std::move(answer));
    QCOMPARE(r.bildschirmName(), std::optional<QString>(name));
    // The 5000 ä are 5000 bytes in Windows-1252 but 10000 in UTF-8, more than the roughly 6700
    // Base64 characters they arrive as.
    QCOMPARE(r.valueOf(QStringLiteral("Pad")), std::optional<QString>(QString(5000, u'ä')));
}

void TestSoapMessages::decodeErrors_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("error");
    // A valid serialised layer, used where only the envelope is broken.
    const QString goodSer = base64Of1252(serialisedWithRaw(xml_text::escape(QStringLiteral("<R/>"))));

    QTest::newRow("no UpdateResult") << QStringLiteral("<Envelope><Body/></Envelope>")
                                     << "Update: kein UpdateResult in der Antwort";
    QTest::newRow("blank UpdateResult") << soapWithResult(QStringLiteral("  \n "))
                                        << "Update: kein UpdateResult in der Antwort";
    // Dropping the last 30 characters leaves the envelope unclosed.
    QTest::newRow("envelope cut off") << soapWithResult(goodSer).chopped(30)
                                      << "Update-Antwort (SOAP): XML nicht lesbar: ";
    QTest::newRow("not Base64") << soapWithResult(QStringLiteral("Zm9v*kein~Base64!"))
                                << "Update: UpdateResult ist kein gültiges Base64";
    // The cut comes before encoding, so the Base64 is valid but the XML inside it is not.
    QTest::newRow("serialisation object cut off")
        << soapWithResult(base64Of1252(serialisedWithRaw(QStringLiteral("x")).chopped(20)))
        << "Update-Antwort (SerialisationObject): XML nicht lesbar: ";
    QTest::newRow("no SerContent")
        << soapWithResult(base64Of1252(QStringLiteral("<SerialisationObject><SerType/></SerialisationObject>")))
        << "SerialisationObject ohne SerContent";
    // SerContent with only whitespace counts as missing.
    QTest::newRow("whitespace-only SerContent") << soapWithResult(base64Of1252(serialisedWithRaw(QStringLiteral(" \r\n "))))
                                                << "SerialisationObject ohne SerContent";
    // The closing </R> is missing from the inner document.
    QTest::newRow("inner document cut off") << updateAnswer(QStringLiteral("<R><Update>true</Update>"))
                                            << "Update-Antwort (Inhalt): XML nicht lesbar: ";
    // stripDeclaration leaves an unclosed declaration in place, so the parser fails on it.
    QTest::newRow("inner declaration without end")
        << updateAnswer(QStringLiteral("<?xml version=\"1.0\" <R/>")) << "Update-Antwort (Inhalt): XML nicht lesbar: ";
}

void TestSoapMessages::decodeErrors()
{
    QFETCH(QString, answer);
    QFETCH(QString, error);
    const QString got = errorOf([&] { soap::decodeUpdateAnswer(answer); });
    // Only the prefix is compared, because the parser's own description follows it.
    QVERIFY2(got.startsWith(error), qPrintable(got));
}

void TestSoapMessages::valuesAndDefaults_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("summary");

    // summary: update|version(given 7)|mandantId|bildschirmName|mandantName|interval|lock|
    //          sendScreenshot|url|session|every|lifetime|sendLogFiles|logUrl
    QTest::newRow("nothing set: all defaults") << QString() << "false|7|-|-|-|60|false|false|||10|60|false|";
    // Booleans are read case-insensitively, and numbers such as " 12 " are trimmed.
    QTest::newRow("every value set, booleans in any letter case")
        << QStringLiteral("<Update>TRUE</Update><BildschirmVersionsnummer> 12 </BildschirmVersionsnummer>"
                          "<MandantId>a1b2c3d4-0000-0000-0000-000000000001</MandantId>"
                          "<BildschirmName>Foyer</BildschirmName><MandantName>Bäckerei</MandantName>"
                          "<UpdateIntervall>600</UpdateIntervall><Lock>True</Lock><SendScreenshot>true</SendScreenshot>"
                          "<ScreenshotUrl>http://h/s</ScreenshotUrl><ScreenshotSessionId>S1</ScreenshotSessionId>"
                          "<ScreenshotIntervalInSeconds>5</ScreenshotIntervalInSeconds>"
                          "<ScreenshotSessionLifetimeInSeconds>300</ScreenshotSessionLifetimeInSeconds>"
                          "<SendLogFiles>tRuE</SendLogFiles><SendLogUrl>http://h/l</SendLogUrl>")
        << "true|12|a1b2c3d4-0000-0000-0000-000000000001|Foyer|Bäckerei|600|true|true|http://h/s|S1|5|300|true|"
           "http://h/l";
    // "1.5" is not an integer, and an empty element counts as missing.
    QTest::newRow("unparsable numbers keep the defaults, version keeps the current one")
        << QStringLiteral("<BildschirmVersionsnummer>abc</BildschirmVersionsnummer><UpdateIntervall>1.5"
                          "</UpdateIntervall><ScreenshotIntervalInSeconds>x</ScreenshotIntervalInSeconds>"
                          "<ScreenshotSessionLifetimeInSeconds/>")
        << "false|7|-|-|-|60|false|false|||10|60|false|";
    // A blank or empty name counts as missing; only "true", in any letter case, means true.
    QTest::newRow("all-zero tenant and empty names are ignored; yes is not true")
        << QStringLiteral("<MandantId>00000000-0000-0000-0000-000000000000</MandantId><BildschirmName> </BildschirmName>"
                          "<MandantName></MandantName><Update>yes</Update><Lock>1</Lock>")
        << "false|7|-|-|-|60|false|false|||10|60|false|";
    // Nested text is joined together, including the blank between the two children.
    QTest::newRow("first of two equal elements wins, inner text of nested elements joined")
        << QStringLiteral("<BildschirmName>Erster</BildschirmName><BildschirmName>Zweiter</BildschirmName>"
                          "<MandantName><a>Teil</a> <b>zwei</b></MandantName>")
        << "false|7|-|Erster|Teil zwei|60|false|false|||10|60|false|";
}

void TestSoapMessages::valuesAndDefaults()
{
    QFETCH(QString, content);
    QFETCH(QString, summary);
    const soap::UpdateResponse r = responseOf(content);
    // Absent optionals print as "-", so they differ from empty strings in the summary.
    const auto opt = [](const std::optional<QString> &v) { return v ? *v : QStringLiteral("-"); };
    const auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    const QStringList got = {b(r.update()),
                             QString::number(r.version(7)),
                             opt(r.mandantId()),
                             opt(r.bildschirmName()),
                             opt(r.mandantName()),
                             QString::number(r.updateIntervalSeconds()),
                             b(r.lock()),
                             b(r.sendScreenshot()),
                             r.screenshotUrl(),
                             r.screenshotSessionId(),
                             QString::number(r.screenshotIntervalSeconds()),
                             QString::number(r.screenshotLifetimeSeconds()),
                             b(r.sendLogFiles()),
                             r.sendLogUrl()};
    QCOMPARE(got.join(u'|'), summary);
}

void TestSoapMessages::serverTimeWithAndWithoutZone()
{
    // Each call builds a whole answer that holds only ServerTimeUTC.
    const auto at = [](const QString &text) {
        return responseOf(QStringLiteral("<ServerTimeUTC>%1</ServerTimeUTC>").arg(text)).serverTimeUtc();
    };
    const auto utc = at(QStringLiteral("2025-01-01T10:00:00Z"));
    const auto local = at(QStringLiteral("2025-01-01T10:00:00"));
    QVERIFY(utc && local);
    QCOMPARE(utc->timeSpec(), Qt::UTC);
    // A time without a zone is read as local Berlin time, yet the result is still converted to
    // UTC.
    QCOMPARE(local->timeSpec(), Qt::UTC);
    // Berlin is one hour ahead of UTC in winter: 10:00 local is 09:00 UTC.
    QCOMPARE(local->secsTo(*utc), 3600);
    // With +02:00, 10:00 becomes 08:00 UTC; of the seven fraction digits, the time keeps 123 ms.
    QCOMPARE(at(QStringLiteral("2025-01-01T10:00:00.1234567+02:00")),
             std::optional<QDateTime>(QDateTime(QDate(2025, 1, 1), QTime(8, 0, 0, 123), Qt::UTC)));
    // Unparsable text gives nullopt, and so does a missing element.
    QCOMPARE(at(QStringLiteral("gestern")), std::nullopt);
    QCOMPARE(responseOf({}).serverTimeUtc(), std::nullopt);
}

void TestSoapMessages::lookupDepthRules()
{
    // Update and StartupTimes sit inside Wrapper, so lookups do not see them.
    const soap::UpdateResponse nested = responseOf(
        QStringLiteral("<Wrapper><StartupTimes>x</StartupTimes><Update>true</Update></Wrapper>"
                       "<Startzeiten>alt</Startzeiten><Endzeiten>e</Endzeiten>"
                       "<ShutDownTimes>s</ShutDownTimes><SignageOsTimes><W/></SignageOsTimes>"));
    // Only direct children of the root count, and the English name wins over the German one.
    QVERIFY(!nested.update());
    // With no StartupTimes directly under the root, the German Startzeiten is used.
    QCOMPARE(soap::innerText(nested.startupTimes()), QStringLiteral("alt"));
    // Both ShutDownTimes and Endzeiten are present, and the English name is chosen.
    QCOMPARE(soap::innerText(nested.shutDownTimes()), QStringLiteral("s"));
    // These accessors return the element itself, so its children, here W, can be reached.
    QCOMPARE(soap::localName(nested.signageOsTimes().first_child()), QStringLiteral("W"));
    // Names are matched with case, so "update" is not found.
    QVERIFY(!nested.find(QStringLiteral("update")));

    const soap::UpdateResponse none = responseOf({});
    QVERIFY(!none.startupTimes() && !none.shutDownTimes() && !none.signageOsTimes());
    QCOMPARE(none.valueOf(QStringLiteral("StartupTimes")), std::nullopt);
}

void TestSoapMessages::manifestEntries()
{
    // Two entries are found: one directly under the root, and one nested under Files and a
    // prefixed list.
    const soap::UpdateResponse r = responseOf(QStringLiteral(
        "<DataServiceGetUpdateFile><UpdateTyp>1</UpdateTyp><FilePath>#contentroot#\\a</FilePath>"
        "<FileName>Spot</FileName><FileExtension>.xap</FileExtension><FileUrl>http://h/f</FileUrl>"
        "<FileHashKey> ABC </FileHashKey></DataServiceGetUpdateFile>"
        "<Files><x:List xmlns:x=\"urn:x\"><x:DataServiceGetUpdateFile><UpdateTyp>zwei</UpdateTyp>"
        "<FileName>Tief</FileName></x:DataServiceGetUpdateFile></x:List></Files>"));
    const QList<soap::ManifestEntry> m = r.manifest();
    QCOMPARE(m.size(), 2);
    // The hash key is trimmed.
    QCOMPARE(m[0], (soap::ManifestEntry{1, "#contentroot#\\a", "Spot", ".xap", "http://h/f", "ABC"}));
    // The unparsable UpdateTyp becomes 0, and missing fields become empty strings.
    QCOMPARE(m[1], (soap::ManifestEntry{0, "", "Tief", "", "", ""}));
}

void TestSoapMessages::playlistsAtAnyDepth()
{
    // Playlist elements under Playlists count at any depth; Other is skipped, and a Playlist
    // directly under the root is not taken.
    const soap::UpdateResponse r = responseOf(QStringLiteral(
        "<Playlists><Playlist><Name>A</Name></Playlist><Other/><Playlist><Name>B</Name></Playlist></Playlists>"
        "<Deep><Playlists><Playlist id=\"c\"><Name>C</Name></Playlist></Playlists></Deep>"
        "<Playlist><Name>lose</Name></Playlist>"));
    QStringList dumps;
    for (const json &p : r.playlists())
        dumps << QString::fromStdString(p.dump());
    // Attributes appear first, with an "@" before the name.
    QCOMPARE(dumps, (QStringList{R"({"Name":"A"})", R"({"Name":"B"})", R"({"@id":"c","Name":"C"})"}));
}

void TestSoapMessages::sendEventsGuids()
{
    // guid is matched by local name at any depth, prefixed or not, and trimmed; "guids" is a
    // different name.
    const QString answer = QStringLiteral(
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<SendEventsResponse xmlns=\"urn:x\"><SendEventsResult><guid> a-1 </guid><x:guid xmlns:x=\"urn:y\">b-2"
        "</x:guid><list><guid>c-3</guid></list><guids>no</guids></SendEventsResult></SendEventsResponse>"
        "</soap:Body></soap:Envelope>");
    QCOMPARE(soap::sendEventsGuids(answer), (QStringList{"a-1", "b-2", "c-3"}));
    // Malformed XML raises a SyncError whose message starts with the prefix checked here.
    QVERIFY(errorOf([] { soap::sendEventsGuids(QStringLiteral("<a><guid>x</a>")); })
                .startsWith(QStringLiteral("SendEvents-Antwort: XML nicht lesbar")));
}

void TestSoapMessages::xmlToJson_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("expected");

    // Under a list-set name such as Sequenzen, the children become one array whatever their names,
    // and digits become numbers.
    QTest::newRow("one Sequenzen child with two elements is a list of two")
        << "<P><Sequenzen><S>1</S><S>2</S></Sequenzen></P>" << R"({"Sequenzen":[1,2]})";
    // Outside the list set, repeated names group into an array, while a single child stays a
    // scalar.
    QTest::newRow("two equal children outside the list set form a list, one stays single")
        << "<P><Spot>a</Spot><Spot>b</Spot><Name>n</Name></P>" << R"({"Spot":["a","b"],"Name":"n"})";
    // A list-set root itself becomes an array.
    QTest::newRow("list-set element drops attributes and text, keeps child order")
        << "<Regionen id=\"r\">text<B>2</B><A>1</A><B>3</B></Regionen>" << R"([2,1,3])";
    QTest::newRow("empty list-set element is an empty list") << "<P><Content/></P>" << R"({"Content":[]})";
    // Of two list-set elements with one name, only the first is kept.
    QTest::newRow("second list-set group member is dropped")
        << "<P><Text><T>a</T></Text><Text><T>b</T></Text></P>" << R"({"Text":["a"]})";
    // Attributes come first in document order, then groups in order of first appearance: Z before
    // Y, even though the second Z follows Y.
    QTest::newRow("attributes first, then groups in order of first appearance")
        << "<P b=\"2\" a=\"x\"><Z>1</Z><Y>true</Y><Z>2</Z></P>" << R"({"@b":"2","@a":"x","Z":[1,2],"Y":true})";
    // A leaf drops its attributes; " 4.50 " is trimmed and becomes the number 4.5.
    QTest::newRow("leaf with attributes is its scalar") << "<P><N k=\"v\"> 4.50 </N></P>" << R"({"N":4.5})";
    QTest::newRow("empty leaf is empty text") << "<P><N/></P>" << R"({"N":""})";
    // The xmlns:p declaration itself appears as the attribute "@p".
    QTest::newRow("prefixes are dropped from element and attribute names")
        << "<p:P xmlns:p=\"urn:p\" p:k=\"v\"><p:Layouts><p:L>1</p:L></p:Layouts></p:P>"
        << R"({"@p":"urn:p","@k":"v","Layouts":[1]})";
    QTest::newRow("nested maps inside lists")
        << "<P><Layouts><Layout><Name>L</Name><Regionen><Region><X>0</X></Region></Regionen></Layout></Layouts></P>"
        << R"({"Layouts":[{"Name":"L","Regionen":[{"X":0}]}]})";
}

void TestSoapMessages::xmlToJson()
{
    QFETCH(QString, xml);
    QFETCH(QString, expected);
    pugi::xml_document doc;
    QCOMPARE(QString::fromStdString(soap::xmlToJson(parsed(doc, xml)).dump()), expected);
}

void TestSoapMessages::xmlToJsonDepthLimit()
{
    // nested(d) puts d nested a elements around the text "1".
    const auto nested = [](int depth) {
        return QStringLiteral("<a>").repeated(depth) + QStringLiteral("1") + QStringLiteral("</a>").repeated(depth);
    };
    pugi::xml_document ok;
    // For example, depth 3 dumps as {"a":{"a":1}}: 13 characters = 5·2 + 1 + 2. Every level below
    // the root adds five for {"a": and one for the closing }.
    QCOMPARE(soap::xmlToJson(parsed(ok, nested(soap::xmlToJsonMaxDepth))).dump().size(),
             std::size_t(5 * (soap::xmlToJsonMaxDepth - 1) + 1 + soap::xmlToJsonMaxDepth - 1));
    pugi::xml_document deep;
    // 100000 levels is far past the limit and must end in a SyncError naming the limit.
    const pugi::xml_node root = parsed(deep, nested(100000));
    QCOMPARE(errorOf([&] { soap::xmlToJson(root); }),
             QStringLiteral("Playlist: XML tiefer als %1 Ebenen verschachtelt").arg(soap::xmlToJsonMaxDepth));
}

void TestSoapMessages::xmlScalar_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // JSON text
    QTest::newRow("integer with blanks around") << " 42 " << "42";
    QTest::newRow("negative integer") << "-7" << "-7";
    // Reals keep their fraction in the dump, so "4.0" does not become 4.
    QTest::newRow("real keeps its fraction") << "4.0" << "4.0";
    QTest::newRow("negative real") << "-0.25" << "-0.25";
    QTest::newRow("capitalised True is text") << "True" << "\"True\"";
    QTest::newRow("lower-case booleans") << "false" << "false";
    QTest::newRow("exponent is text") << "1e5" << "\"1e5\"";
    // The full signed 64-bit range is accepted; one more than the maximum stays text.
    QTest::newRow("largest 64-bit integer") << "9223372036854775807" << "9223372036854775807";
    QTest::newRow("smallest 64-bit integer") << "-9223372036854775808" << "-9223372036854775808";
    QTest::newRow("2^63 does not fit and stays text") << "9223372036854775808" << "\"9223372036854775808\"";
    QTest::newRow("leading plus is text") << "+5" << "\"+5\"";
    // A real needs digits on both sides of the dot.
    QTest::newRow("dot without digits on both sides is text") << "5." << "\"5.\"";
    QTest::newRow("non-ASCII digits are text") << u16(u"\u0663") << u16(u"\"\u0663\"");
    // Text is trimmed before it is classified.
    QTest::newRow("text is trimmed") << "  Hallo Welt \n" << "\"Hallo Welt\"";
}

void TestSoapMessages::xmlScalar()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(soap::xmlScalar(text).dump()), expected);
}

void TestSoapMessages::windows1252_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("euro sign and typographic quotes from the table")
        << u16(u"€ „x“ – ™") << QByteArray("\x80 \x84x\x93 \x96 \x99") << u16(u"€ „x“ – ™");
    QTest::newRow("Latin-1 letters are their own bytes")
        << u16(u"Grüße ÿ") << QByteArray("Gr\xfc\xdf" "e \xff") << u16(u"Grüße ÿ");
    // A surrogate pair gives one '?', not two.
    QTest::newRow("unrepresentable characters become one ? each")
        << u16(u"a中b\U0001F600c") << QByteArray("a?b?c") << "a?b?c";
    // Bytes 0x81 and 0x8D have no character in the table, so they map to the C1 codes with the
    // same numbers, and back. U+0080 cannot be encoded, because byte 0x80 is the euro sign.
    QTest::newRow("C1 codes of undefined bytes survive, other C1 codes do not")
        << u16(u"\u0081\u008D\u0080") << QByteArray("\x81\x8D?") << u16(u"\u0081\u008D?");
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?") << "?";
}

void TestSoapMessages::windows1252()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, decoded);
    QCOMPARE(windows1252::encode(text), bytes);
    QCOMPARE(windows1252::decode(bytes), decoded);
}

void TestSoapMessages::windows1252EveryByteRoundTrips()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // Each of the 256 bytes decodes to exactly one character.
    const QString text = windows1252::decode(all);
    QCOMPARE(text.size(), 256);
    // Table bytes decode to their assigned code points, here U+0160.
    QCOMPARE(text[0x8A], QChar(0x0160));
    // 0x90 has no entry in the table and decodes to the C1 code U+0090.
    QCOMPARE(text[0x90], QChar(0x0090));
    // Encoding inverts decoding for every byte value.
    QCOMPARE(windows1252::encode(text), all);
}

QTEST_GUILESS_MAIN(TestSoapMessages)
#include "test_soap_messages.moc"
