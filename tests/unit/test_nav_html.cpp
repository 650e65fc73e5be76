// Navigation captions from their HTML pages, as the server's editor writes them: the entity
// decoder (numeric and named references, unknown names, references that decoding spells out),
// the font-family mapping, and the parser's runs, breaks, styles and alignment, with nested,
// unknown and script tags and empty pages. Then the per-page cache over real files: a page
// that reads is kept (also without a caption), one that cannot be read is read again.
#include "stage/nav_caption.h"
#include "stage/nav_html.h"

#include "library/source.h"
#include "support/await_task.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace stage;

using OptionalLabel = std::optional<NavLabel>;
// Registering the optional label as a metatype lets addColumn and QFETCH carry it, including the
// empty case, in the parse table.
Q_DECLARE_METATYPE(OptionalLabel)

namespace {

// Turns a label into one line so a failed QCOMPARE shows readable text. Each run becomes a bracket
// of text (newlines shown as \n), font size, colour name, background or '-', B/I/U flags and
// family or '-'. The alignment name comes first, and "none" stands for an absent label.
QString describe(const OptionalLabel &label)
{
    if (!label)
        return QStringLiteral("none");
    QStringList runs;
    for (const NavRun &r : label->runs) {
        // The text is copied before newlines are replaced, because the run is only held by const
        // reference.
        runs << QStringLiteral("[%1|%2|%3|bg %4|%5%6%7|%8]")
                    .arg(QString(r.text).replace(u'\n', QLatin1String("\\n")))
                    .arg(r.fontSize)
                    .arg(r.color.name(), r.background ? r.background->name() : QStringLiteral("-"),
                         r.bold ? QStringLiteral("B") : QStringLiteral("-"),
                         r.italic ? QStringLiteral("I") : QStringLiteral("-"),
                         r.underline ? QStringLiteral("U") : QStringLiteral("-"),
                         r.fontFamily ? *r.fontFamily : QStringLiteral("-"));
    }
    return navAlignName(label->align) + u' ' + runs.join(u' ');
}

// The defaults of 48 and white are what the expected rows assume for a run whose tag sets no size
// or colour. run("Eins") therefore has to equal what the parser makes of a bare span.
NavRun run(const QString &text, double size = 48, QColor color = Qt::white)
{
    NavRun r;
    r.text = text;
    r.fontSize = size;
    r.color = color;
    return r;
}

// Takes the run by value, applies the change and returns the copy, so a table row can alter a
// single field inline.
NavRun styled(NavRun r, const std::function<void(NavRun &)> &change)
{
    change(r);
    return r;
}

// Always yields an engaged optional. Centre is the default because the expected rows use it for
// pages that set no text-align.
OptionalLabel label(QList<NavRun> runs, NavAlign align = NavAlign::center)
{
    return NavLabel{std::move(runs), align};
}

// A page as the editor saves it: a document around the body's paragraphs.
QString page(const QString &body)
{
    // %1 takes the body, so every parse row runs through the same doctype, head, style block and
    // body as a saved page.
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Navigation</title>"
                          "<style>body { margin: 0; } p { margin: 0; }</style></head>\n<body>%1</body></html>\n")
        .arg(body);
}

// Truncate matters when a file is rewritten with a shorter page, since no tail of the old content
// may remain. Success needs both the open and a write of every byte.
bool write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

} // namespace

class TestNavHtml : public QObject
{
    Q_OBJECT

private slots:
    void decodesEntities_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain text") << "Weiter zur Karte" << "Weiter zur Karte";
        QTest::newRow("markup characters") << "&lt;b&gt; &amp; &quot;x&quot; &apos;y&apos;" << "<b> & \"x\" 'y'";
        QTest::newRow("nbsp is a plain blank") << "a&nbsp;b" << "a b";
        QTest::newRow("shy disappears") << "Speise&shy;karte" << "Speisekarte";
        QTest::newRow("hexadecimal") << "&#x41;&#X42;&#x00e4;" << "AB\u00e4";
        QTest::newRow("decimal") << "&#65;&#8364;" << "A\u20ac";
        // Code points above U+10FFFF are left exactly as written rather than turned into some
        // other character.
        QTest::newRow("beyond Unicode stays") << "&#x110000; &#1114112;" << "&#x110000; &#1114112;";
        QTest::newRow("last code point") << "&#x10FFFF;" << QString::fromUcs4(U"\U0010FFFF");
        // A number too large for any integer is kept verbatim rather than overflowing into a wrong
        // code point.
        QTest::newRow("far too long stays") << "&#99999999999999999999;" << "&#99999999999999999999;";
        QTest::newRow("German letters") << "&Auml;&ouml;&uuml;&szlig;" << "\u00c4\u00f6\u00fc\u00df";
        QTest::newRow("names are case-sensitive") << "&AUML; &Uuml;" << "&AUML; \u00dc";
        QTest::newRow("unknown name stays") << "&foo; &Yuml;" << "&foo; &Yuml;";
        QTest::newRow("typography") << "&bdquo;Hallo&ldquo; &ndash; 5&nbsp;&euro; &hellip;&trade;"
                                    << "\u201eHallo\u201c \u2013 5 \u20ac \u2026\u2122";
        QTest::newRow("ligatures and signs") << "&oelig;&OElig;&times;&divide;&deg;&middot;"
                                             << "\u0153\u0152\u00d7\u00f7\u00b0\u00b7";
        // A reference needs its semicolon, so "AT&T" and a trailing "&amp" stay untouched.
        QTest::newRow("no semicolon stays") << "AT&T &amp" << "AT&T &amp";
        // Decoding is a single pass. "&amp;#65;" becomes "&#65;", not "A", because the ampersand
        // produced by decoding is not scanned again.
        QTest::newRow("decoded reference is not decoded again") << "&amp;#65; &amp;amp;" << "&#65; &amp;";
        // The same single-pass rule holds for numeric references: &#38; yields '&', and the
        // following "amp;" stays text.
        QTest::newRow("numeric that spells a reference") << "&#38;amp; &#x26;#65;" << "&amp; &#65;";
    }

    void decodesEntities()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(decodeHtmlEntities(text), expected);
    }

    // Sans-serif names, including a comma list ending in sans-serif, map to Arimo, as does an
    // empty or blank family. Case and surrounding blanks do not matter for the match. Any other
    // family comes back trimmed but otherwise unchanged.
    void mapsFontFamilies_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QString() << "Arimo";
        QTest::newRow("blank") << "   " << "Arimo";
        QTest::newRow("Arial Black") << "Arial Black" << "Arimo";
        QTest::newRow("Helvetica Neue, any case") << " HELVETICA Neue " << "Arimo";
        QTest::newRow("a sans-serif list") << "Open Sans, sans-serif" << "Arimo";
        QTest::newRow("Portable User Interface") << "Portable User Interface" << "Arimo";
        QTest::newRow("Liberation Sans") << "liberation sans" << "Arimo";
        QTest::newRow("Arimo itself") << "ARIMO" << "Arimo";
        QTest::newRow("Segoe UI stays") << "Segoe UI" << "Segoe UI";
        QTest::newRow("others stay, trimmed") << "  Times New Roman " << "Times New Roman";
        QTest::newRow("serif is no sans-serif") << "serif" << "serif";
    }

    void mapsFontFamilies()
    {
        QFETCH(QString, family);
        QFETCH(QString, expected);
        QCOMPARE(contentFontFamily(family), expected);
    }

    // Each row pairs a full page with the label expected from it; an empty optional means the page
    // yields no caption.
    void parsesPages_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<OptionalLabel>("expected");
        const QColor red(255, 0, 0);

        QTest::newRow("a red span of 30 px")
            << page(R"(<p><span style="font-size: 30px; color: rgb(255, 0, 0);">Info</span></p>)")
            << label({run("Info", 30, red)});
        // The empty first paragraph adds no break. Each later paragraph starts its first run with
        // "\n".
        QTest::newRow("two paragraphs, leading break dropped")
            << page("<p><br></p>\n<p><span>Eins</span></p>\n<p><span>Zwei</span></p>")
            << label({run("Eins"), run("\nZwei")});
        // Three br spellings after "A" give three newlines. The second paragraph adds one, and its
        // blank run is dropped while the break stays pending. The third paragraph adds one more,
        // so "B" is preceded by five newlines.
        QTest::newRow("breaks in every spelling count, pending over a blank run")
            << page("<p><span>A</span><br/><BR ><br></p><p><span>&nbsp;</span></p><p><span>B</span></p>")
            << label({run("A"), run("\n\n\n\n\nB")});
        QTest::newRow("text keeps its blanks")
            << page("<p><span> Mitte&nbsp;</span></p>") << label({run(" Mitte ")});
        QTest::newRow("entities in a run")
            << page("<p><span>a&nbsp;b&shy;c &#x41; &foo; Gr&uuml;&szlig;e</span></p>")
            << label({run("a bc A &foo; Gr\u00fc\u00dfe")});
        // The text colour here is white, the same as the default, so only the background differs
        // from a plain run.
        QTest::newRow("background before colour")
            << page(R"h(<p><span style="background-color: rgb(0,0,0); color: rgb(255,255,255)">X</span></p>)h")
            << label({styled(run("X"), [](NavRun &r) { r.background = QColor(Qt::black); })});
        QTest::newRow("background alone sets no text colour")
            << page(R"(<p><span style="background-color: rgb(0, 0, 255);">X</span></p>)")
            << label({styled(run("X"), [](NavRun &r) { r.background = QColor(Qt::blue); })});
        // Each component is taken modulo 256: 256 gives 0, 300 gives 44 and 511 gives 255.
        QTest::newRow("colour numbers modulo 256")
            << page(R"h(<p><span style="color: rgb(256, 300, 511)">X</span></p>)h")
            << label({run("X", 48, QColor(0, 44, 255))});
        // A numeric weight of 600 counts as bold, while 500 does not; the keyword bold and the
        // strong and b tags also set bold.
        QTest::newRow("weights: 600 and bold are bold, 500 is not")
            << page(R"(<p><span style="font-weight: 600">A</span><span style="font-weight: 500">B</span>)"
                    R"(<span style="font-weight:bold">C</span><strong>D</strong><b>E</b></p>)")
            << label({styled(run("A"), [](NavRun &r) { r.bold = true; }), run("B"),
                      styled(run("C"), [](NavRun &r) { r.bold = true; }),
                      styled(run("D"), [](NavRun &r) { r.bold = true; }),
                      styled(run("E"), [](NavRun &r) { r.bold = true; })});
        QTest::newRow("italic and underline by tag and by style")
            << page(R"(<p><em>A</em><i>B</i><span style="font-style: Italic">C</span><u>D</u>)"
                    R"(<span style="text-decoration-line: underline;">E</span></p>)")
            << label({styled(run("A"), [](NavRun &r) { r.italic = true; }),
                      styled(run("B"), [](NavRun &r) { r.italic = true; }),
                      styled(run("C"), [](NavRun &r) { r.italic = true; }),
                      styled(run("D"), [](NavRun &r) { r.underline = true; }),
                      styled(run("E"), [](NavRun &r) { r.underline = true; })});
        // The editor quotes the family with &quot; inside the style attribute. The parser decodes
        // it, takes the first family and does not map it; Arial stays Arial here.
        QTest::newRow("font family quoted by the editor, kept as written")
            << page(R"(<p><span style="font-family: &quot;Segoe UI&quot;, sans-serif; font-size: 12.5px">A</span>)"
                    R"(<span style="font-family: Arial">B</span></p>)")
            << label({styled(run("A", 12.5), [](NavRun &r) { r.fontFamily = QStringLiteral("Segoe UI"); }),
                      styled(run("B"), [](NavRun &r) { r.fontFamily = QStringLiteral("Arial"); })});
        // The second paragraph's right alignment is ignored because the first text-align seen sets
        // the label's alignment, and the value is matched regardless of case.
        QTest::newRow("first alignment wins, any case")
            << page(R"(<p style="TEXT-ALIGN: Justify;"><span>A</span></p><p style="text-align: right"><span>B</span></p>)")
            << label({run("A"), run("\nB")}, NavAlign::justify);
        QTest::newRow("right alignment") << page(R"(<p style="text-align:right"><span>A</span></p>)")
                                         << label({run("A")}, NavAlign::right);
        QTest::newRow("tags in capitals")
            << page(R"(<P><SPAN STYLE="font-size: 20px">A</SPAN></P>)") << label({run("A", 20)});
        // The outer span's colour and size are not inherited, so "Fett" has the defaults. The
        // outer span's own text " Rest" is dropped.
        QTest::newRow("nested: only the inner tag is a run")
            << page(R"(<p><span style="color: rgb(0, 0, 255); font-size: 99px"><strong>Fett</strong> Rest</span></p>)")
            << label({styled(run("Fett"), [](NavRun &r) { r.bold = true; })});
        QTest::newRow("unknown tags hold no run")
            << page(R"(<p><font color="red">Alt</font><mark>M</mark><span>Ja</span><sup>2</sup></p>)")
            << label({run("Ja")});
        // A single end tag that does not match its opening tag makes the whole page yield no
        // label.
        QTest::newRow("mismatched end tag is no run") << page("<p><b>X</i></p>") << OptionalLabel();
        QTest::newRow("a script holds no run")
            << page("<script>document.title = 'Navigation';</script><p><span>Los</span></p>")
            << label({run("Los")});
        QTest::newRow("markup-like text stays text")
            << page("<p><span>&lt;b&gt;fett&lt;/b&gt; &amp; mehr</span></p>") << label({run("<b>fett</b> & mehr")});
        QTest::newRow("empty page") << QString() << OptionalLabel();
        // A bare br and text outside any known tag produce no run, so the page has no caption.
        QTest::newRow("document without runs") << page("<p><br></p><p>Nur Text</p>") << OptionalLabel();
        // Runs that decode to blanks or vanish entirely (nbsp, shy) do not count, leaving no
        // label.
        QTest::newRow("only blank runs") << page("<p><span> &nbsp; </span><b>&shy;</b></p>") << OptionalLabel();
    }

    // The described strings are compared first so a failure prints both labels legibly. Full
    // equality of the labels is then checked as well.
    void parsesPages()
    {
        QFETCH(QString, html);
        QFETCH(OptionalLabel, expected);
        const OptionalLabel actual = parseNavHtml(html);
        QCOMPARE(describe(actual), describe(expected));
        QVERIFY(actual == expected);
    }

    // The rich text drawn for a label: sizes scaled, breaks as line breaks, the page's text
    // escaped, the family mapped.
    void drawsTextNeverAsMarkup()
    {
        // At scale 0.5 the 40px run must come out as 20px. Arial goes through the family mapping
        // and appears as 'Arimo'. The decoded "<img src=x>" must appear escaped, never as a tag.
        const OptionalLabel parsed = parseNavHtml(
            page(R"(<p style="text-align: left"><span style="font-size: 40px; color: rgb(255, 0, 0); )"
                 R"(font-family: Arial">&lt;img src=x&gt;</span></p><p><u>2</u></p>)"));
        QVERIFY(parsed);
        const QString html = navLabelHtml(parsed, 0.5);
        QVERIFY2(html.contains("&lt;img src=x&gt;"), qPrintable(html));
        QVERIFY(!html.contains("<img"));
        QVERIFY(html.contains("font-size: 20px"));
        QVERIFY(html.contains("color: #ff0000"));
        QVERIFY(html.contains("font-family: 'Arimo'"));
        QVERIFY(html.contains("align=\"left\""));
        QCOMPARE(html.count("<p "), 2);
        // The underlined run follows a paragraph break, so it must close the output as its own
        // paragraph.
        QVERIFY2(html.contains(QRegularExpression("</p><p[^>]*><span[^>]*>2</span></p>$")), qPrintable(html)); // its own line
        QVERIFY(html.contains("text-decoration: underline"));
        // An absent label draws as an empty string, whatever the scale.
        QCOMPARE(navLabelHtml(std::nullopt, 1), QString());
    }

    void cachesReadPagesOnly()
    {
        // Each run gets a fresh temporary directory, so its file paths cannot already be cached by
        // an earlier run.
        QTemporaryDir dir;
        const QString missing = dir.filePath("content/Navigation/spaeter.html");
        const QString bare = dir.filePath("content/Navigation/leer.html");
        QVERIFY(QDir().mkpath(dir.filePath("content/Navigation")));
        QVERIFY(write(bare, page("<p>Nur Text</p>").toUtf8()));

        // Not there yet: none, not kept.
        Awaited<OptionalLabel> first = awaitTask(fetchNavLabelFile(missing), 10000);
        // A missing file is not an error. The task yields a value holding an empty label, and the
        // path is not cached.
        QVERIFY(first.error.isEmpty());
        QVERIFY(first.value && !*first.value);
        QVERIFY(!navLabelKnown(missing));
        // Once it is there the next build reads it; after that a change goes unseen.
        QVERIFY(write(missing, page("<p><span>Jetzt</span></p>").toUtf8()));
        Awaited<OptionalLabel> second = awaitTask(fetchNavLabelFile(missing), 10000);
        QCOMPARE(describe(*second.value), describe(label({run("Jetzt")})));
        QVERIFY(navLabelKnown(missing));
        QVERIFY(write(missing, page("<p><span>Anders</span></p>").toUtf8()));
        // Once cached, the path is served from the cache, so the rewritten "Anders" page is never
        // read. cachedNavLabel returns the same stored label.
        Awaited<OptionalLabel> third = awaitTask(fetchNavLabelFile(missing), 10000);
        QCOMPARE(describe(*third.value), describe(label({run("Jetzt")})));
        QCOMPARE(describe(cachedNavLabel(missing)), describe(label({run("Jetzt")})));

        // A page without a caption is kept as none: not read again.
        Awaited<OptionalLabel> none = awaitTask(fetchNavLabelFile(bare), 10000);
        QVERIFY(none.value && !*none.value);
        QVERIFY(navLabelKnown(bare));
        QVERIFY(write(bare, page("<p><span>Neu</span></p>").toUtf8()));
        none = awaitTask(fetchNavLabelFile(bare), 10000);
        QVERIFY(none.value && !*none.value);

        // Through a content source: the path is the key; a failed read is not kept.
        const LocalSource source(dir.path());
        const QString path = QStringLiteral("/content/Navigation/quelle.html");
        // The file does not exist yet, so the read fails without an error value. Nothing is kept,
        // and the next fetch reads the file once written.
        Awaited<OptionalLabel> failed = awaitTask(fetchNavLabel(source, path), 10000);
        QVERIFY(failed.error.isEmpty());
        QVERIFY(failed.value && !*failed.value);
        QVERIFY(!navLabelKnown(path));
        QVERIFY(write(dir.filePath("content/Navigation/quelle.html"),
                      page(R"(<p style="text-align: right"><b>Quelle</b></p>)").toUtf8()));
        Awaited<OptionalLabel> read = awaitTask(fetchNavLabel(source, path), 10000);
        QCOMPARE(describe(*read.value),
                 describe(label({styled(run("Quelle"), [](NavRun &r) { r.bold = true; })}, NavAlign::right)));
        QVERIFY(navLabelKnown(path));
    }
};

// QTEST_GUILESS_MAIN runs every slot under a QCoreApplication, which is enough for the parsing,
// drawing and file tasks tested here.
QTEST_GUILESS_MAIN(TestNavHtml)
#include "test_nav_html.moc"
