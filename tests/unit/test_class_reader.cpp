/*
 * Data-driven QtTest cases for class_reader: whole .class files read by readClassBytes in several
 * encodings and in damaged forms, then its helpers one by one, plus xml_fields::nonEmptyChildText.
 * Each test slot has a _data slot that adds columns and rows. QtTest runs the slot once per row,
 * and QFETCH reads that row's values. describe flattens a result into one string, so a failing
 * comparison prints which field differs.
 */
#include "library/class_reader.h"
#include "storage/xml_fields.h"

#include <QFile>
#include <QTest>

using namespace class_reader;

// The row columns and QFETCH need these types registered as metatypes.
Q_DECLARE_METATYPE(SpotType)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

QByteArray fixture(const char *name)
{
    // The fixture folder macro is a string literal, joined at compile time with the subfolder.
    QFile f(QStringLiteral(QIRO_FIXTURES_DIR "/library/class/") + QLatin1String(name));
    // qFatal stops the whole run, so a missing fixture cannot pass as an empty file in the
    // damaged-file rows.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return f.readAll();
}

// What source.xml says, whichever encoding it was stored in.
SpotMeta expectedSlideshow()
{
    SpotMeta m;
    m.type = SpotType::slideshow;
    // The non-ASCII names show whether each encoding was decoded to the same characters.
    m.fileNameList = {QStringLiteral("Frühstück.jpg"), QStringLiteral("Café €.jpg")};
    m.durationSec = 125;
    m.durationPerPageSec = 8;
    m.autoLoop = true;          // "True"
    m.resizeAfterTouch = false; // "1" is not "true"
    m.startDate = QStringLiteral("0001-01-01T00:00:00"); // kept here, dropped by normalizeDate
    m.endDate = QStringLiteral("2099-12-31T23:59:59");   // blanks trimmed
    m.fill = QStringLiteral("UniformToFill");
    m.alignH = QStringLiteral("Center");
    m.alignV = QStringLiteral("Bottom"); // matched by local name despite its prefix
    // fullScreenFill stays none (empty element); playFullContent stays false (nested deeper)
    m.startFrameImageFileName = QStringLiteral("Größe – Übersicht.png");
    return m;
}

// serContent goes in verbatim, so callers pass it already escaped or wrapped in CDATA. For
// example, outer("A.Html", "  ") gives a SerContent of two blanks.
QByteArray outer(const QByteArray &serType, const QByteArray &serContent)
{
    return "<SerialisationObject><SerType>" + serType + "</SerType><SerContent>" + serContent
           + "</SerContent></SerialisationObject>";
}

pugi::xml_document parse(const char *xml)
{
    // The load result is not checked; every caller here passes well-formed markup.
    pugi::xml_document doc;
    doc.load_string(xml);
    return doc;
}

QString describe(const std::optional<SpotMeta> &m)
{
    if (!m)
        return QStringLiteral("none");
    // The first five arg calls fill %1 to %5, and the last one fills %6 to %10 in order. The type
    // is printed as its number.
    return QStringLiteral("type=%1 files=[%2] dur=%3/%4 loop=%5 start=%6 end=%7 fill=%8 alignV=%9 frame=%10")
        .arg(int(m->type))
        .arg(m->fileNameList.join(u'|'))
        .arg(m->durationSec)
        .arg(m->durationPerPageSec)
        .arg(m->autoLoop)
        .arg(m->startDate.value_or("-"), m->endDate.value_or("-"), m->fill.value_or("-"),
             m->alignV.value_or("-"), m->startFrameImageFileName.value_or("-"));
}

} // namespace

class TestClassReader : public QObject
{
    Q_OBJECT

private slots:
    void sameDocumentInEveryEncoding_data();
    void sameDocumentInEveryEncoding();
    void damagedFilesGiveNone_data();
    void damagedFilesGiveNone();
    void serContentForms_data();
    void serContentForms();
    void readTextRobust_data();
    void readTextRobust();
    void stripXmlDecl_data();
    void stripXmlDecl();
    void mapSpotType_data();
    void mapSpotType();
    void hmsSeconds_data();
    void hmsSeconds();
    void childText_data();
    void childText();
    void normalizeDate_data();
    void normalizeDate();
};

void TestClassReader::sameDocumentInEveryEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("UTF-8 without mark") << fixture("utf8.class");
    QTest::newRow("UTF-8 with mark") << fixture("utf8-bom.class");
    QTest::newRow("UTF-16LE with mark") << fixture("utf16le-bom.class");
    QTest::newRow("UTF-16LE without mark, not valid UTF-8") << fixture("utf16le.class");
    QTest::newRow("UTF-16BE with mark") << fixture("utf16be-bom.class");
    // Appending one byte makes the length odd, and the reader must still give the same metadata.
    QTest::newRow("UTF-16LE with mark and an odd trailing byte") << fixture("utf16le-bom.class") + '\x3c';
}

void TestClassReader::sameDocumentInEveryEncoding()
{
    QFETCH(QByteArray, bytes);
    const std::optional<SpotMeta> meta = readClassBytes(bytes);
    // A describe mismatch prints readable fields, and QCOMPARE then returns, so *meta is only
    // reached when a value exists. operator== also covers fields that describe leaves out, such as
    // alignH.
    QCOMPARE(describe(meta), describe(expectedSlideshow()));
    QVERIFY(*meta == expectedSlideshow());
}

void TestClassReader::damagedFilesGiveNone_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray utf8 = fixture("utf8.class");
    QTest::newRow("empty file") << QByteArray();
    // Half of the UTF-8 file leaves elements unclosed.
    QTest::newRow("truncated in the middle") << utf8.left(utf8.size() / 2);
    // An odd count cuts the UTF-16 file inside a code unit as well as inside the markup.
    QTest::newRow("truncated UTF-16 file") << fixture("utf16le-bom.class").left(1001);
    QTest::newRow("not XML") << QByteArray("Spot: Willkommen\nDauer: 10\n");
    QTest::newRow("binary garbage") << QByteArray::fromHex("0001020304ff80c3");
    // The inner document closes Image while StartFileName is still open.
    QTest::newRow("inner document not well-formed")
        << outer("Image", "&lt;Image&gt;&lt;StartFileName&gt;a.jpg&lt;/Image&gt;");
    QTest::newRow("two root elements") << QByteArray("<a><SerType>Image</SerType></a><b/>");
    QTest::newRow("malformed UTF-8 after a UTF-8 mark") << QByteArray("\xEF\xBB\xBF<a>\xC3</a>");
}

void TestClassReader::damagedFilesGiveNone()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(describe(readClassBytes(bytes)), QStringLiteral("none"));
}

void TestClassReader::serContentForms_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<SpotType>("type");
    QTest::addColumn<std::optional<QString>>("startFileName");
    QTest::addColumn<qint64>("durationSec");

    const QByteArray inner = "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<Video><StartFileName>clip & co.mp4"
                             "</StartFileName><Duration><Seconds>30</Seconds></Duration></Video>";
    QByteArray escaped = inner;
    // "&" is replaced first, so the ampersands of the "&lt;" and "&gt;" added afterwards are not
    // escaped a second time.
    escaped.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;");

    QTest::newRow("escaped text") << outer("A.B.Video, A", escaped) << SpotType::video
                                  << std::optional<QString>("clip & co.mp4") << qint64(30);
    // The outer parse does not unescape CDATA, so the file name's ampersand is written as "&amp;"
    // here for the inner parse to turn back into "&". The blanks and newlines around the section
    // are part of SerContent too.
    QTest::newRow("CDATA section")
        << outer("A.B.Video, A", "\n  <![CDATA[" + QByteArray(inner).replace("& co", "&amp; co") + "]]>\n")
        << SpotType::video << std::optional<QString>("clip & co.mp4") << qint64(30);
    // A blank SerContent still yields metadata with the type from SerType; the defaults check
    // below covers every other field.
    QTest::newRow("empty SerContent keeps only the type")
        << outer("A.Html", "  ") << SpotType::html << std::optional<QString>() << qint64(0);
    QTest::newRow("missing SerContent keeps only the type")
        << QByteArray("<S><SerType>News</SerType></S>") << SpotType::news << std::optional<QString>() << qint64(0);
    // Without SerType the type falls to unknown, yet the inner document is still read for its file
    // name.
    QTest::newRow("missing SerType is unknown")
        << QByteArray("<S><SerContent>&lt;x&gt;&lt;StartFileName&gt;a.png&lt;/StartFileName&gt;&lt;/x&gt;</SerContent></S>")
        << SpotType::unknown << std::optional<QString>("a.png") << qint64(0);
    QTest::newRow("ASCII UTF-16LE without mark (valid UTF-8 with NUL bytes)")
        << fixture("ascii-utf16le.class") << SpotType::video << std::optional<QString>("clip.mp4") << qint64(0);
}

void TestClassReader::serContentForms()
{
    QFETCH(QByteArray, bytes);
    QFETCH(SpotType, type);
    QFETCH(std::optional<QString>, startFileName);
    QFETCH(qint64, durationSec);
    const auto meta = readClassBytes(bytes);
    // QVERIFY returns on failure, so the dereferences below never meet an empty optional.
    QVERIFY(meta);
    QCOMPARE(meta->type, type);
    QCOMPARE(meta->startFileName, startFileName);
    QCOMPARE(meta->durationSec, durationSec);
    if (!startFileName) { // nothing inside: every field at its default
        SpotMeta defaults;
        defaults.type = type;
        // Only the type is set in defaults, so any field filled in from nowhere makes this fail.
        QVERIFY(*meta == defaults);
    }
}

void TestClassReader::readTextRobust_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("FF FE: UTF-16LE after the mark") << QByteArray::fromHex("fffe3c00fc00") << QStringLiteral("<ü");
    QTest::newRow("FE FF: UTF-16BE after the mark") << QByteArray::fromHex("feff003c00fc") << QStringLiteral("<ü");
    QTest::newRow("EF BB BF: UTF-8 after the mark") << QByteArray("\xEF\xBB\xBF<\xC3\xBC") << QStringLiteral("<ü");
    QTest::newRow("a second mark is kept as a character")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx") << QStringLiteral("\uFEFFx");
    QTest::newRow("plain UTF-8") << QByteArray("<\xE2\x82\xAC>") << QStringLiteral("<€>");
    // Bytes that are not valid UTF-8 and carry no mark are read as UTF-16LE, as the expected text
    // of this row and the next shows.
    QTest::newRow("malformed UTF-8 is read as UTF-16LE") << QByteArray::fromHex("3c00fc00") << QStringLiteral("<ü");
    QTest::newRow("overlong UTF-8 is malformed") << QByteArray::fromHex("c0af4100") << QString(QChar(0xafc0)) + QChar(0x41);
    QTest::newRow("surrogate pair combines") << QByteArray::fromHex("fffe3dd800de") << QStringLiteral("\U0001F600");
    QTest::newRow("lone surrogate stays") << QByteArray::fromHex("fffe00d84100") << QString(QChar(0xD800)) + u'A';
    // The mark and one full code unit are decoded; the single byte left over is ignored.
    QTest::newRow("odd trailing byte dropped") << QByteArray::fromHex("fffe410042") << QStringLiteral("A");
    QTest::newRow("mark alone") << QByteArray::fromHex("fffe") << QString();
    QTest::newRow("one byte") << QByteArray("x") << QStringLiteral("x");
}

void TestClassReader::readTextRobust()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(class_reader::readTextRobust(bytes), text);
}

void TestClassReader::stripXmlDecl_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // The leading mark, blanks and line breaks go, together with the declaration and the
    // whitespace after it.
    QTest::newRow("mark, blanks and declaration go")
        << QStringLiteral("\uFEFF \r\n<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n\t<a/>") << QStringLiteral("<a/>");
    QTest::newRow("declaration in upper case") << QStringLiteral("<?XML version='1.0'?><a/>") << QStringLiteral("<a/>");
    // Without a closing "?>" nothing is removed except the leading blanks.
    QTest::newRow("declaration without end stays") << QStringLiteral("  <?xml version='1.0' <a/>")
                                                   << QStringLiteral("<?xml version='1.0' <a/>");
    QTest::newRow("no declaration") << QStringLiteral("<a> x </a>") << QStringLiteral("<a> x </a>");
    QTest::newRow("processing instruction is not a declaration")
        << QStringLiteral("<?xml-stylesheet href='a'?><a/>") << QStringLiteral("<a/>");
}

void TestClassReader::stripXmlDecl()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(class_reader::stripXmlDecl(in), out);
}

void TestClassReader::mapSpotType_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<SpotType>("type");
    // Only the text before the first comma decides, trimmed and in any letter case. So "Html,
    // Assembly.Video" gives html although Video follows, and "x.News,y" gives news.
    QTest::newRow("qualified slideshow with assembly")
        << QStringLiteral("Signage.Spots.ImageSlideShow, Signage.Spots, Version=1.0.0.0") << SpotType::slideshow;
    QTest::newRow("Url is html") << QStringLiteral("Signage.Spots.Url") << SpotType::html;
    QTest::newRow("case and blanks do not matter") << QStringLiteral("  VIDEO ") << SpotType::video;
    QTest::newRow("xps") << QStringLiteral("a.Xps") << SpotType::xps;
    QTest::newRow("image") << QStringLiteral("Image") << SpotType::image;
    QTest::newRow("news") << QStringLiteral("x.News,y") << SpotType::news;
    QTest::newRow("dot after the comma is ignored") << QStringLiteral("Html, Assembly.Video") << SpotType::html;
    QTest::newRow("unlisted name") << QStringLiteral("Signage.Spots.Weather") << SpotType::unknown;
    QTest::newRow("blank") << QStringLiteral("   ") << SpotType::unknown;
}

void TestClassReader::mapSpotType()
{
    QFETCH(QString, name);
    QFETCH(SpotType, type);
    QCOMPARE(class_reader::mapSpotType(name), type);
}

void TestClassReader::hmsSeconds_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<qint64>("seconds");
    // hmsSeconds adds Hours × 3600, Minutes × 60 and Seconds of the named element. So 2 minutes
    // and 5 seconds give 125, and 1, 0 and " 7 " give 3607, which shows that each part is trimmed
    // before parsing.
    QTest::newRow("minutes and seconds only") << QByteArray("<r><Duration><Minutes>2</Minutes><Seconds>5</Seconds></Duration></r>") << qint64(125);
    QTest::newRow("all three") << QByteArray("<r><Duration><Hours>1</Hours><Minutes>0</Minutes><Seconds> 7 </Seconds></Duration></r>") << qint64(3607);
    // Only child elements count, so text written directly inside Duration gives 0.
    QTest::newRow("plain text without child nodes") << QByteArray("<r><Duration>00:00:30</Duration></r>") << qint64(0);
    QTest::newRow("unparsable part counts 0") << QByteArray("<r><Duration><Minutes>zwei</Minutes><Seconds>9</Seconds></Duration></r>") << qint64(9);
    QTest::newRow("missing element") << QByteArray("<r/>") << qint64(0);
    // Both the element and its parts are matched by local name, so the d: prefix does not matter.
    QTest::newRow("prefixed element and parts") << QByteArray("<r xmlns:d='u'><d:Duration><d:Seconds>4</d:Seconds></d:Duration></r>") << qint64(4);
}

void TestClassReader::hmsSeconds()
{
    QFETCH(QByteArray, xml);
    QFETCH(qint64, seconds);
    const pugi::xml_document doc = parse(xml.constData());
    // Duration is looked up under the document element r.
    QCOMPARE(class_reader::hmsSeconds(doc.document_element(), "Duration"), seconds);
}

void TestClassReader::childText_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<std::optional<QString>>("text");
    // nonEmptyChildText looks only at direct children whose local name equals the key exactly. It
    // joins the text of all their descendants, CDATA included, trims it, and returns none when
    // nothing is left. With two matches, the first one wins.
    QTest::newRow("trimmed") << QByteArray("<r><Fill>  Stretch \n</Fill></r>") << std::optional<QString>("Stretch");
    QTest::newRow("descendant text joined") << QByteArray("<r><Fill>Uni<b>form</b><![CDATA[ToFill]]></Fill></r>")
                                            << std::optional<QString>("UniformToFill");
    QTest::newRow("blank is none") << QByteArray("<r><Fill> </Fill></r>") << std::optional<QString>();
    QTest::newRow("local name is case-sensitive") << QByteArray("<r><fill>x</fill></r>") << std::optional<QString>();
    QTest::newRow("first of two") << QByteArray("<r><Fill>a</Fill><Fill>b</Fill></r>") << std::optional<QString>("a");
    QTest::newRow("deeper element not found") << QByteArray("<r><x><Fill>a</Fill></x></r>") << std::optional<QString>();
}

void TestClassReader::childText()
{
    QFETCH(QByteArray, xml);
    QFETCH(std::optional<QString>, text);
    const pugi::xml_document doc = parse(xml.constData());
    QCOMPARE(xml_fields::nonEmptyChildText(doc.document_element(), "Fill"), text);
}

void TestClassReader::normalizeDate_data()
{
    QTest::addColumn<std::optional<QString>>("in");
    QTest::addColumn<std::optional<QString>>("out");
    QTest::newRow("none") << std::optional<QString>() << std::optional<QString>();
    QTest::newRow("blank") << std::optional<QString>("  ") << std::optional<QString>();
    // The platform's minimum date stands for no date, so it maps to none, just like blank or
    // missing input.
    QTest::newRow("platform minimum means no date")
        << std::optional<QString>("0001-01-01T00:00:00") << std::optional<QString>();
    QTest::newRow("blanks around a date are trimmed")
        << std::optional<QString>(" 2025-06-01T08:00:00 ") << std::optional<QString>("2025-06-01T08:00:00");
}

void TestClassReader::normalizeDate()
{
    QFETCH(std::optional<QString>, in);
    QFETCH(std::optional<QString>, out);
    QCOMPARE(class_reader::normalizeDate(in), out);
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestClassReader)
#include "test_class_reader.moc"
