// The news ticker's reading of a news spot file: one news item's HTML fragment to a styled
// piece, CSS colours, validity windows, speed and direction, the separator, files that give no
// ticker, and a whole file as the server's editor writes it (UTF-16 with mark, namespaces,
// HTML carried as escaped text and as CDATA, nested styles, unknown tags, a script element and
// 1 MB of text).
#include "stage/news_ticker.h"

#include <QTest>

using namespace stage;

// Checks the news ticker's parsing by building news spot files from strings and passing them to
// fragmentToPiece, cssColor, validNow and parseTickerClass, mostly as data-driven Qt tests. The
// helpers nest: singleNews wraps one escaped fragment with its two bounds, newsInner puts items
// and the optional scrolling and separator XML into a NewsSpot, and classFile escapes that whole
// inner document into the SerContent of an outer UTF-8 document with a type name. Pieces are
// compared through describe, so two pieces match when their text, size, ARGB colours, bold flag
// and family print the same. Every file-level test reads the clock as the fixed noon, so validity
// does not depend on when the tests run. The metatype declaration lets std::optional<TickerPiece>
// be a QTest column.
Q_DECLARE_METATYPE(std::optional<stage::TickerPiece>)

namespace {

// Escapes only ampersand, less-than and greater-than, which is enough for element text but not for
// attribute values, since quotes stay as they are. The ampersand is replaced first; otherwise the
// '&' of each new '&lt;' would be escaped again into '&amp;lt;'.
QString xmlEscaped(const QString &text)
{
    QString out = text;
    out.replace(u'&', QLatin1String("&amp;")).replace(u'<', QLatin1String("&lt;")).replace(u'>', QLatin1String("&gt;"));
    return out;
}

// One news item as the editor writes it; the fragment is carried as escaped text.
QString singleNews(const QString &fragment, const QString &from = {}, const QString &to = {})
{
    // Only the fragment is escaped; the bounds go in raw. Empty bounds give empty GueltigVon and
    // GueltigBis elements, which the tests expect to count as open.
    return QStringLiteral("<SingleNews><NewsText>%1</NewsText><GueltigVon>%2</GueltigVon>"
                          "<GueltigBis>%3</GueltigBis></SingleNews>")
        .arg(xmlEscaped(fragment), from, to);
}

// The inner document of a news spot, with its scrolling settings (may be empty), news items
// and separator settings.
QString newsInner(const QString &scrolling, const QString &news, const QString &separatorSettings = {})
{
    // Scrolling settings land before NSettings and separator settings after News, both inserted
    // raw, so they must already be XML. The multi-argument arg fills all three markers in one
    // pass, so a '%2' inside the news text is not substituted again.
    return QStringLiteral("<NewsSpot>%1<NSettings><News>%2</News>%3</NSettings></NewsSpot>")
        .arg(scrolling, news, separatorSettings);
}

// The outer serialisation document with the inner one as escaped text, UTF-8.
QByteArray classFile(const QString &inner, const QString &type = QStringLiteral("Signage.Spots.News, Signage.Spots"))
{
    // The inner document is escaped a second time here, so a fragment inside it is doubly escaped
    // in the bytes and the parser has to unescape at both levels. The default type is one
    // parseTickerClass accepts as news; filesWithoutTicker passes another to get no ticker.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<SerialisationObject><SerType>%1</SerType>"
                          "<SerContent>%2</SerContent></SerialisationObject>")
        .arg(type, xmlEscaped(inner))
        .toUtf8();
}

QString separatorSettings(const QString &show, const QString &fragment)
{
    // The show flag is inserted as plain text so the tests can vary its case; the separator
    // fragment is escaped like a news item.
    return QStringLiteral("<ShowScrollSeperator>%1</ShowScrollSeperator><Settings><Seperator>%2</Seperator></Settings>")
        .arg(show, xmlEscaped(fragment));
}

// Chained arg calls are needed because the values are ints; each call replaces the lowest
// remaining marker, so the order of the calls matches %1 to %6.
QString scrolling(const QString &direction, int amount, int h, int m, int s, int ms)
{
    return QStringLiteral("<ScrollingSettings><ScrollDirection>%1</ScrollDirection><ScrollAmount>%2</ScrollAmount>"
                          "<TickSpeed><Hours>%3</Hours><Minutes>%4</Minutes><Seconds>%5</Seconds>"
                          "<Milliseconds>%6</Milliseconds></TickSpeed></ScrollingSettings>")
        .arg(direction)
        .arg(amount)
        .arg(h)
        .arg(m)
        .arg(s)
        .arg(ms);
}

// The fixed 'now' for the file-level tests, in local time because no zone is given; only the zone
// row in validNow_data uses its own UTC instant.
const QDateTime noon(QDate(2026, 12, 16), QTime(12, 0));

// Turns an optional piece into one string so QCOMPARE prints both sides readably on failure.
// Colours print as #AARRGGBB so a difference in alpha shows, and a missing background or family
// prints as 'none'. The two-string arg call fills %3 and %4 together, after which the chained
// calls fill %5 and %6.
QString describe(const std::optional<TickerPiece> &p)
{
    if (!p)
        return QStringLiteral("none");
    return QStringLiteral("'%1' size=%2 color=%3 bg=%4 bold=%5 family=%6")
        .arg(p->text)
        .arg(p->fontSize)
        .arg(p->color.name(QColor::HexArgb), p->background ? p->background->name(QColor::HexArgb) : QStringLiteral("none"))
        .arg(p->bold)
        .arg(p->fontFamily.value_or(QStringLiteral("none")));
}

// The defaults describe an unstyled piece as the tests expect it: size 48, black, no background,
// not bold, no family.
TickerPiece piece(const QString &text, double size = 48, QColor color = Qt::black,
                  std::optional<QColor> background = std::nullopt, bool bold = false,
                  std::optional<QString> family = std::nullopt)
{
    return TickerPiece{text, size, color, background, bold, family};
}

} // namespace

class TestNewsTicker : public QObject
{
    Q_OBJECT

private slots:
    void fragmentToPiece_data();
    void fragmentToPiece();
    void cssColor_data();
    void cssColor();
    void validNow_data();
    void validNow();
    void speedAndDirection_data();
    void speedAndDirection();
    void separator_data();
    void separator();
    void itemsOutsideTheirWindowAreLeftOut();
    void filesWithoutTicker_data();
    void filesWithoutTicker();
    void editorFile();
};

void TestNewsTicker::fragmentToPiece_data()
{
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<std::optional<TickerPiece>>("expected");

    // Each tag boundary becomes a blank, so 'Eil' and 'meldung', split only by the closing span,
    // come out as two words.
    QTest::newRow("paragraph with a styled span: tags become blanks")
        << QStringLiteral("<p><span style=\"font-size: 36px; color: #FF0000\">Eil</span>meldung</p>")
        << std::optional(piece(QStringLiteral("Eil meldung"), 36, QColor(255, 0, 0)));
    QTest::newRow("background-color before color: yellow on black")
        << QStringLiteral("<span style=\"background-color: #000000; color: rgb(255, 255, 0)\">Gelb</span>")
        << std::optional(piece(QStringLiteral("Gelb"), 48, QColor(255, 255, 0), QColor(0, 0, 0)));
    QTest::newRow("named colour keeps the default black")
        << QStringLiteral("<span style=\"color: red\">Rot?</span>") << std::optional(piece(QStringLiteral("Rot?")));
    QTest::newRow("eight hex digits: the last two are the alpha")
        << QStringLiteral("<span style=\"color: #11223380\">Halb</span>")
        << std::optional(piece(QStringLiteral("Halb"), 48, QColor(0x11, 0x22, 0x33, 0x80)));
    // A piece has one style for all its text: the second span's size 20 wins, and the blue from
    // the first stays because the second sets no colour.
    QTest::newRow("a later span overrides only what it sets")
        << QStringLiteral("<p><span style=\"color: rgb(0, 0, 255); font-size: 30px\">Erst</span> "
                          "<span style=\"font-size: 20px\">dann</span></p>")
        << std::optional(piece(QStringLiteral("Erst dann"), 20, QColor(0, 0, 255)));
    // Each rgb number is taken modulo 256: 256 gives 0, 257 gives 1 and 511 gives 255.
    QTest::newRow("rgb numbers modulo 256")
        << QStringLiteral("<span style=\"color: rgb(256, 257, 511)\">x</span>")
        << std::optional(piece(QStringLiteral("x"), 48, QColor(0, 1, 255)));
    QTest::newRow("strong tag is bold, without style") << QStringLiteral("<p><strong>Fett</strong></p>")
                                                       << std::optional(piece(QStringLiteral("Fett"), 48, Qt::black,
                                                                              std::nullopt, true));
    // Tag and attribute names are matched without case; the first STYLE attribute holds no known
    // property, so the expected size 30 means the second one's font-size is read.
    QTest::newRow("upper-case B with style: styled and bold")
        << QStringLiteral("<P class=\"a\"><B STYLE=\"x\" style=\"font-size: 30px\">Fett</B></P>")
        << std::optional(piece(QStringLiteral("Fett"), 30, Qt::black, std::nullopt, true));
    QTest::newRow("font-weight:bold in a style is bold")
        << QStringLiteral("<span style=\"font-weight:bold\">Fett</span>")
        << std::optional(piece(QStringLiteral("Fett"), 48, Qt::black, std::nullopt, true));
    // Only the word bold counts, so a numeric weight leaves the piece not bold.
    QTest::newRow("font-weight 700 is not bold")
        << QStringLiteral("<span style=\"font-weight: 700\">Normal</span>") << std::optional(piece(QStringLiteral("Normal")));
    // The entities stand for the quotes around the name; the expected family is the first entry of
    // the list, without them.
    QTest::newRow("family in &quot;, the first of the list")
        << QStringLiteral("<span style=\"font-family: &quot;Segoe UI&quot;, sans-serif\">Schrift</span>")
        << std::optional(piece(QStringLiteral("Schrift"), 48, Qt::black, std::nullopt, false, QStringLiteral("Segoe UI")));
    // Script content is kept as text, and the newline, tab and runs of spaces collapse to single
    // blanks.
    QTest::newRow("unknown tags and a script: tags go, their text stays, blanks collapse")
        << QStringLiteral("<p><x-box>Hallo</x-box>\n\t <script type=\"a\">go()</script>  Welt</p>")
        << std::optional(piece(QStringLiteral("Hallo go() Welt")));
    // A style on a div changes nothing, so the defaults of size 48 and black stay.
    QTest::newRow("a style on another tag is ignored")
        << QStringLiteral("<div style=\"font-size: 10px; color: #00FF00\">Div</div>") << std::optional(piece(QStringLiteral("Div")));
    // Whitespace-only text gives no piece at all, not an empty one, so the white colour never
    // matters.
    QTest::newRow("only tags and blanks: none")
        << QStringLiteral("<p><span style=\"color: #FFFFFF\"> \n </span></p><br/>") << std::optional<TickerPiece>();
}

void TestNewsTicker::fragmentToPiece()
{
    QFETCH(QString, fragment);
    QFETCH(std::optional<TickerPiece>, expected);
    QCOMPARE(describe(stage::fragmentToPiece(fragment)), describe(expected));
}

void TestNewsTicker::cssColor_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QColor>("expected"); // invalid: none

    // The search for 'color:' must not match the tail of 'background-color:', which comes first
    // here.
    QTest::newRow("color: passes over background-color:")
        << QStringLiteral("background-color: #000000; color: #00FF00") << QStringLiteral("color:") << QColor(0, 255, 0);
    QTest::newRow("background-color alone sets no text colour")
        << QStringLiteral("background-color: #000000") << QStringLiteral("color:") << QColor();
    QTest::newRow("background-color: itself")
        << QStringLiteral("color: #00FF00; background-color: rgb(1, 2, 3)") << QStringLiteral("background-color:")
        << QColor(1, 2, 3);
    // Only the six- and eight-digit hex forms are read.
    QTest::newRow("three hex digits give none") << QStringLiteral("color: #f00") << QStringLiteral("color:") << QColor();
    QTest::newRow("blanks before rgb") << QStringLiteral("color:   rgb(1,2,3)") << QStringLiteral("color:") << QColor(1, 2, 3);
    // 'rgb(' has to follow the property directly, after blanks only; other text in between gives
    // no colour.
    QTest::newRow("rgb after other text gives none")
        << QStringLiteral("color: var(--a) rgb(1,2,3)") << QStringLiteral("color:") << QColor();
    // Blanks are allowed before 'rgb(' but not right after its parenthesis.
    QTest::newRow("rgb with blanks inside the parenthesis gives none")
        << QStringLiteral("color: rgb( 1, 2, 3)") << QStringLiteral("color:") << QColor();
    // Six digits followed by non-hex characters read as an opaque colour; the trailing letters are
    // not taken as alpha.
    QTest::newRow("lower-case hex, non-hex after six digits: opaque")
        << QStringLiteral("color: #0a0b0cZZ") << QStringLiteral("color:") << QColor(10, 11, 12);
    QTest::newRow("property missing") << QStringLiteral("font-size: 12px") << QStringLiteral("color:") << QColor();
}

void TestNewsTicker::cssColor()
{
    QFETCH(QString, style);
    QFETCH(QString, property);
    QFETCH(QColor, expected);
    const std::optional<QColor> got = stage::cssColor(style, property);
    // An invalid expected QColor means no result, so presence is compared first and the colours
    // only when there is one.
    QCOMPARE(got.has_value(), expected.isValid());
    if (got)
        QCOMPARE(got->name(QColor::HexArgb), expected.name(QColor::HexArgb));
}

void TestNewsTicker::validNow_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("shown");

    const QDateTime utcNoon(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);
    QTest::newRow("no bounds") << QString() << QString() << noon << true;
    // These far-past values count as no bound, so the item stays shown.
    QTest::newRow("1900 and 0001 are no bounds")
        << QStringLiteral("1900-01-01T00:00:00") << QStringLiteral("0001-01-01T00:00:00") << noon << true;
    QTest::newRow("ended yesterday") << QString() << QStringLiteral("2026-12-15T12:00:00") << noon << false;
    QTest::newRow("begins tomorrow") << QStringLiteral("2026-12-17T00:00:00") << QString() << noon << false;
    QTest::newRow("start is inclusive") << QStringLiteral("2026-12-16T12:00:00") << QString() << noon << true;
    QTest::newRow("end is inclusive") << QString() << QStringLiteral("2026-12-16T12:00:00") << noon << true;
    QTest::newRow("inside the window")
        << QStringLiteral("2026-12-01T00:00:00") << QStringLiteral("2026-12-31T23:59:59") << noon << true;
    // A bound that does not parse is treated as open rather than hiding the item.
    QTest::newRow("unparsable bound is open") << QStringLiteral("morgen") << QStringLiteral("bald") << noon << true;
    // 13:30 at +02:00 is 11:30 UTC, before the UTC noon, so the item has already ended.
    QTest::newRow("zone of the bound counts")
        << QString() << QStringLiteral("2026-12-16T13:30:00+02:00") << utcNoon << false;
    // Seven fractional digits still parse; the end lies a day before noon, so the item is hidden.
    QTest::newRow("seven fraction digits still parse")
        << QString() << QStringLiteral("2026-12-15T10:00:00.1234567") << noon << false;
}

void TestNewsTicker::validNow()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QDateTime, now);
    QFETCH(bool, shown);
    QCOMPARE(stage::validNow(from, to, now), shown);
}

void TestNewsTicker::speedAndDirection_data()
{
    QTest::addColumn<QString>("scrollingXml");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<double>("pixelsPerSecond");

    // The expected speeds are amount × tick in ms × 10; without settings that is left, 1 × 10 × 10
    // = 100.
    QTest::newRow("no scrolling settings: left, 1 × 10 ms") << QString() << QStringLiteral("left") << 100.0;
    QTest::newRow("amount 2, tick 20 ms: the product") << scrolling(QStringLiteral("Left"), 2, 0, 0, 0, 20)
                                                      << QStringLiteral("left") << 400.0;
    // A zero tick is replaced by 10 ms: 1 × 10 × 10 = 100.
    QTest::newRow("tick 0 ms counts as 10") << scrolling(QStringLiteral("Right"), 1, 0, 0, 0, 0)
                                           << QStringLiteral("right") << 100.0;
    // The tick parts add up to 1005 ms, so 3 × 1005 × 10 = 30150; the direction is lower-cased.
    QTest::newRow("tick summed over its parts") << scrolling(QStringLiteral("DOWN"), 3, 0, 0, 1, 5)
                                               << QStringLiteral("down") << 30150.0;
    // The direction is trimmed before it is matched.
    QTest::newRow("Up scrolls upwards") << scrolling(QStringLiteral(" Up "), 1, 0, 0, 0, 10) << QStringLiteral("up") << 100.0;
    // A direction other than left, right, up or down falls back to left.
    QTest::newRow("diagonal scrolls left") << scrolling(QStringLiteral("diagonal"), 1, 0, 0, 0, 10)
                                          << QStringLiteral("left") << 100.0;
    QTest::newRow("settings without amount and tick")
        << QStringLiteral("<ScrollingSettings><ScrollDirection>up</ScrollDirection></ScrollingSettings>")
        << QStringLiteral("up") << 100.0;
    // The amount falls back to 1 and the direction to left: 1 × 30 × 10 = 300.
    QTest::newRow("unparsable amount counts as 1")
        << QStringLiteral("<ScrollingSettings><ScrollAmount>viel</ScrollAmount><TickSpeed><Milliseconds>30"
                          "</Milliseconds></TickSpeed></ScrollingSettings>")
        << QStringLiteral("left") << 300.0;
    // A negative amount becomes 1: 1 × 20 × 10 = 200.
    QTest::newRow("negative amount counts as 1") << scrolling(QStringLiteral("Left"), -4, 0, 0, 0, 20)
                                                << QStringLiteral("left") << 200.0;
    // Hours beyond any real tick: bounded, so the product stays a finite positive speed.
    QTest::newRow("huge tick parts do not overflow")
        << QStringLiteral("<ScrollingSettings><ScrollAmount>1</ScrollAmount><TickSpeed><Hours>9223372036854775807"
                          "</Hours><Minutes>9223372036854775807</Minutes></TickSpeed></ScrollingSettings>")
        << QStringLiteral("left") << (1'000'000.0 * 3600000 + 1'000'000.0 * 60000) * 10.0;
}

void TestNewsTicker::speedAndDirection()
{
    QFETCH(QString, scrollingXml);
    QFETCH(QString, direction);
    QFETCH(double, pixelsPerSecond);
    // Every row carries one valid item so a spec exists; only the scrolling part varies.
    const std::optional<TickerSpec> spec =
        parseTickerClass(classFile(newsInner(scrollingXml, singleNews(QStringLiteral("<p>Nachricht</p>")))), noon);
    QVERIFY(spec);
    QCOMPARE(spec->direction, direction);
    QCOMPARE(spec->pixelsPerSecond, pixelsPerSecond);
    // tickerIsVertical is checked against the parsed direction, true just for up and down.
    QCOMPARE(tickerIsVertical(spec->direction), direction == u"up" || direction == u"down");
}

void TestNewsTicker::separator_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("separator"); // empty: none

    // The red span lets the test check that the separator gets the same styling as a news item.
    const QString bullet = QStringLiteral("<p><span style=\"color: #FF0000\">+++</span></p>");
    QTest::newRow("shown") << separatorSettings(QStringLiteral("true"), bullet) << QStringLiteral("+++");
    // The show flag is compared without regard to case.
    QTest::newRow("True in any case") << separatorSettings(QStringLiteral("TRUE"), bullet) << QStringLiteral("+++");
    QTest::newRow("false") << separatorSettings(QStringLiteral("false"), bullet) << QString();
    // A separator that yields no text is dropped even when it is shown.
    QTest::newRow("blank separator") << separatorSettings(QStringLiteral("true"), QStringLiteral("  ")) << QString();
    QTest::newRow("separator of tags only") << separatorSettings(QStringLiteral("true"), QStringLiteral("<p></p>"))
                                            << QString();
    QTest::newRow("no settings") << QString() << QString();
}

void TestNewsTicker::separator()
{
    QFETCH(QString, settings);
    QFETCH(QString, separator);
    const std::optional<TickerSpec> spec =
        parseTickerClass(classFile(newsInner({}, singleNews(QStringLiteral("Eins")), settings)), noon);
    QVERIFY(spec);
    QCOMPARE(spec->pieces.size(), 1);
    // A missing separator compares as an empty string, which is why the column uses empty for
    // none.
    QCOMPARE(spec->separator ? spec->separator->text : QString(), separator);
    if (spec->separator)
        QCOMPARE(spec->separator->color, QColor(255, 0, 0));
}

void TestNewsTicker::itemsOutsideTheirWindowAreLeftOut()
{
    // Relative to noon: the first item ended earlier in the month, the second opened at midnight
    // that day, the third opens eight days later.
    const QString news = singleNews(QStringLiteral("Alt"), QString(), QStringLiteral("2026-12-01T00:00:00"))
                         + singleNews(QStringLiteral("Jetzt"), QStringLiteral("2026-12-16T00:00:00"))
                         + singleNews(QStringLiteral("Bald"), QStringLiteral("2026-12-24T00:00:00"));
    const QByteArray file = classFile(newsInner({}, news));
    std::optional<TickerSpec> spec = parseTickerClass(file, noon);
    QVERIFY(spec);
    QCOMPARE(spec->pieces.size(), 1);
    QCOMPARE(spec->pieces[0].text, QStringLiteral("Jetzt"));
    // The same bytes on Christmas Eve.
    spec = parseTickerClass(file, QDateTime(QDate(2026, 12, 24), QTime(8, 0)));
    QVERIFY(spec);
    // That morning the first item has still ended and the second has no end, so two pieces remain,
    // in file order.
    QCOMPARE(spec->pieces.size(), 2);
    QCOMPARE(spec->pieces[1].text, QStringLiteral("Bald"));
    // Before any window opened and after the last closed, nothing is left: no ticker.
    QVERIFY(!parseTickerClass(classFile(newsInner({}, singleNews(QStringLiteral("Alt"), QString(),
                                                                 QStringLiteral("2026-12-01T00:00:00")))),
                              noon));
}

void TestNewsTicker::filesWithoutTicker_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QString oneItem = newsInner({}, singleNews(QStringLiteral("Text")));
    // A type other than news gives no ticker even with a valid item.
    QTest::newRow("type is no news") << classFile(oneItem, QStringLiteral("Signage.Spots.Image, Signage.Spots"));
    QTest::newRow("empty SerContent") << classFile(QString());
    // Scrolling settings alone, without NSettings, are not enough.
    QTest::newRow("no NSettings") << classFile(QStringLiteral("<NewsSpot>%1</NewsSpot>").arg(scrolling(QStringLiteral("left"), 1, 0, 0, 0, 10)));
    QTest::newRow("no News") << classFile(QStringLiteral("<NewsSpot><NSettings/></NewsSpot>"));
    // Items that reduce to no text are dropped, and with none left there is no ticker.
    QTest::newRow("only blank or tag-only items")
        << classFile(newsInner({}, singleNews(QStringLiteral("  ")) + singleNews(QStringLiteral("<p><br/></p>"))));
    // SingleNews is only looked for as a direct child of News.
    QTest::newRow("SingleNews nested one level too deep")
        << classFile(newsInner({}, QStringLiteral("<Group>%1</Group>").arg(singleNews(QStringLiteral("Text")))));
    // Escaped inner XML that is not well-formed yields nothing, not a partial spec.
    QTest::newRow("inner document not well-formed") << classFile(QStringLiteral("<NewsSpot><NSettings></NewsSpot>"));
    QTest::newRow("not XML") << QByteArray("News: Eilmeldung");
    QTest::newRow("empty file") << QByteArray();
}

void TestNewsTicker::filesWithoutTicker()
{
    QFETCH(QByteArray, bytes);
    // parseTickerClass returns no value for each of these, rather than a spec without pieces.
    QVERIFY(!parseTickerClass(bytes, noon));
}

// A file as the server's editor writes it: UTF-16LE with mark, namespace prefixes, one item as
// escaped HTML and one as CDATA, nested styles, unknown tags, a script element, an expired
// item, and a last item of 1 MB of text.
void TestNewsTicker::editorFile()
{
    // Repeats a sentence with a blue span until the text holds at least 2^20 characters; the check
    // runs before each append, so the last sentence can overshoot that size. Reserving up front
    // avoids repeated growth.
    QString big;
    big.reserve(1 << 20);
    for (int i = 0; big.size() < (1 << 20); ++i)
        big += QStringLiteral("Meldung %1 <span style=\"color: #0000FF\">blau</span> Der Stadtrat hat am Abend "
                              "beschlossen, die Öffnungszeiten der Bibliothek zu verlängern; Einzelheiten folgen "
                              "in der nächsten Ausgabe. ")
                   .arg(i);

    // The outer span sets size and family, strong gives bold, the inner span sets both colours,
    // and a namespaced unknown tag sits inside the text.
    const QString first = QStringLiteral(
        "<p style=\"text-align: center\"><span style=\"font-size: 40px; font-family: &quot;Open Serif&quot;\">"
        "<strong><span style=\"color: rgb(200, 0, 0); background-color: rgb(255, 255, 255)\">Eilmeldung:</span>"
        "</strong></span> Der <o:tag>Zug</o:tag> kommt</p>");
    // Every element here has a namespace prefix, so the expected result requires matching by local
    // name. The first item's 0001 bounds count as none; the second is CDATA with a nil GueltigVon
    // and no GueltigBis; the third has ended by noon; the fourth has an empty NewsText and gives
    // no piece.
    const QString inner =
        QStringLiteral("<n:NewsSpot xmlns:n=\"urn:news\" xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">"
                       "<n:Duration><n:Hours>0</n:Hours><n:Minutes>1</n:Minutes><n:Seconds>0</n:Seconds></n:Duration>"
                       "<n:ScrollingSettings><n:ScrollDirection>Right</n:ScrollDirection><n:ScrollAmount>2</n:ScrollAmount>"
                       "<n:TickSpeed><n:Hours>0</n:Hours><n:Minutes>0</n:Minutes><n:Seconds>0</n:Seconds>"
                       "<n:Milliseconds>15</n:Milliseconds></n:TickSpeed></n:ScrollingSettings>"
                       "<n:NSettings><n:News>")
        + QStringLiteral("<n:SingleNews><n:NewsText>%1</n:NewsText><n:GueltigVon>0001-01-01T00:00:00</n:GueltigVon>"
                         "<n:GueltigBis>0001-01-01T00:00:00</n:GueltigBis></n:SingleNews>")
              .arg(xmlEscaped(first))
        + QStringLiteral("<n:SingleNews><n:NewsText><![CDATA[<p><b>Wetter</b><script>alert(1)</script> sonnig</p>]]>"
                         "</n:NewsText><n:GueltigVon i:nil=\"true\"/></n:SingleNews>")
        + singleNews(QStringLiteral("<p>Vorbei</p>"), QStringLiteral("2026-01-01T00:00:00"),
                     QStringLiteral("2026-02-01T00:00:00.0000000+01:00"))
        + QStringLiteral("<n:SingleNews><n:NewsText /></n:SingleNews>")
        + singleNews(QStringLiteral("<p>%1</p>").arg(big))
        + QStringLiteral("</n:News><n:ShowScrollSeperator>True</n:ShowScrollSeperator><n:Settings><n:Seperator>%1"
                         "</n:Seperator></n:Settings></n:NSettings></n:NewsSpot>")
              .arg(xmlEscaped(QStringLiteral("<p><span style=\"font-size: 40px\">&nbsp;•&nbsp;</span></p>")));
    // This type name differs from classFile's default but is still expected to be read as news.
    const QString outer = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"
                                         "<SerialisationObject xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
                                         "<SerType>Signage.Player.Spots.NewsSpot, Signage.Player, Version=1.0.0.0</SerType>"
                                         "<SerContent>%1</SerContent></SerialisationObject>")
                              .arg(xmlEscaped(inner));
    // A UTF-16 little-endian byte order mark, followed by the string's 16-bit units copied byte
    // for byte; size() counts 16-bit units, hence the factor of 2.
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(outer.utf16()), outer.size() * 2);
    // Above 2 MiB confirms that the 2^20 characters of text went in at two bytes each.
    QVERIFY(bytes.size() > (2 << 20));

    const std::optional<TickerSpec> spec = parseTickerClass(bytes, noon);
    QVERIFY(spec);
    QCOMPARE(spec->direction, QStringLiteral("right"));
    // Right, amount 2 and a 15 ms tick: 2 × 15 × 10 = 300.
    QCOMPARE(spec->pixelsPerSecond, 300.0);
    // The first, the CDATA and the large item remain; the expired and the empty item drop out.
    QCOMPARE(spec->pieces.size(), 3);
    // Styles are not scoped to their tags: the inner span's colours and the outer one's size
    // and family all apply; bold through the strong tag.
    QCOMPARE(describe(spec->pieces[0]),
             describe(piece(QStringLiteral("Eilmeldung: Der Zug kommt"), 40, QColor(200, 0, 0), QColor(255, 255, 255),
                            true, QStringLiteral("Open Serif"))));
    // The b tag inside CDATA gives bold, and the script's text stays as words.
    QCOMPARE(describe(spec->pieces[1]),
             describe(piece(QStringLiteral("Wetter alert(1) sonnig"), 48, Qt::black, std::nullopt, true)));
    QVERIFY(spec->pieces[2].text.startsWith(QStringLiteral("Meldung 0 blau Der Stadtrat")));
    // The bound allows for the span tags removed from the text while requiring most of it to
    // remain.
    QVERIFY(spec->pieces[2].text.size() > 800000);
    // Blue from the repeated spans, since a style applies to the whole piece.
    QCOMPARE(spec->pieces[2].color, QColor(0, 0, 255));
    QVERIFY(spec->separator);
    // The separator's size 40 comes from its own span, not from the news items.
    QCOMPARE(spec->separator->fontSize, 40.0);
    QVERIFY(spec->separator->text.contains(QStringLiteral("•")));
}

QTEST_GUILESS_MAIN(TestNewsTicker)
#include "test_news_ticker.moc"
