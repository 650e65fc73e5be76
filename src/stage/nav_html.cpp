/*
 * Turns a sector page's HTML, as its editor writes it, into a NavLabel by pattern matching rather
 * than by a full parser. parseNavHtml takes the page's first text-align, then walks text elements
 * and line breaks in order and reads each element's inline style into a NavRun. Run text goes
 * through decodeHtmlEntities, which looks names up in a table built once. contentFontFamily and
 * navAlignName are the mappings that callers apply when drawing. All state lives in function-local
 * statics that are built on first use and never changed afterwards.
 */
#include "nav_html.h"

#include <QHash>
#include <QRegularExpression>

namespace stage {

namespace {

// Every pattern in parseNavHtml uses this option, so "<SPAN", "Text-Align" and "RGB(" match the
// same as lower case.
constexpr auto ci = QRegularExpression::CaseInsensitiveOption;

// Every reference the decoder knows, in one pattern so that one left-to-right scan decodes
// each reference of the original text once: a reference that a decoded one spells out (the
// text "&amp;#65;" gives "&#65;") is never decoded in turn. Group 1: hexadecimal digits,
// group 2: decimal digits, group 3: a name.
const QRegularExpression &referenceRe()
{
    // The hexadecimal alternative cannot steal a decimal reference, because "x" is no digit. A
    // name must start with a letter, so "&1;" is never a reference and stays in the text.
    static const QRegularExpression re(QStringLiteral("&#[xX]([0-9a-fA-F]+);|&#([0-9]+);|&([a-zA-Z][a-zA-Z0-9]*);"));
    return re;
}

// The table is built on the first call and read-only after that. Lookups are case-sensitive, so
// "Auml" and "auml" give different characters, and "AMP" is unknown.
const QHash<QString, QString> &namedEntities()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        const auto add = [&t](const char *name, char32_t code) {
            t.insert(QString::fromLatin1(name), QString::fromUcs4(&code, 1));
        };
        add("amp", U'&');
        add("lt", U'<');
        add("gt", U'>');
        add("quot", U'"');
        add("apos", U'\'');
        t.insert(QStringLiteral("nbsp"), QStringLiteral(" "));
        t.insert(QStringLiteral("shy"), QString());
        const char *const latin[] = {
            // U+00C0 … U+00FF in order; nullptr for the characters without an entity here.
            "Agrave", "Aacute", "Acirc", "Atilde", "Auml", "Aring", "AElig", "Ccedil",
            "Egrave", "Eacute", "Ecirc", "Euml", "Igrave", "Iacute", "Icirc", "Iuml",
            "ETH", "Ntilde", "Ograve", "Oacute", "Ocirc", "Otilde", "Ouml", "times",
            "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute", "THORN", "szlig",
            "agrave", "aacute", "acirc", "atilde", "auml", "aring", "aelig", "ccedil",
            "egrave", "eacute", "ecirc", "euml", "igrave", "iacute", "icirc", "iuml",
            "eth", "ntilde", "ograve", "oacute", "ocirc", "otilde", "ouml", "divide",
            "oslash", "ugrave", "uacute", "ucirc", "uuml", "yacute", "thorn", "yuml"};
        // Entry i becomes code point 0xC0 + i, so "Ccedil" at index 7 gives 0xC7. The array must
        // hold exactly 64 names in code-point order: a name added or removed shifts every later
        // character.
        for (int i = 0; i < 64; ++i)
            add(latin[i], char32_t(0xC0 + i));
        add("oelig", 0x0153);
        add("OElig", 0x0152);
        add("ndash", 0x2013);
        add("mdash", 0x2014);
        add("hellip", 0x2026);
        add("middot", 0x00B7);
        add("bull", 0x2022);
        add("laquo", 0x00AB);
        add("raquo", 0x00BB);
        add("lsquo", 0x2018);
        add("rsquo", 0x2019);
        add("ldquo", 0x201C);
        add("rdquo", 0x201D);
        add("sbquo", 0x201A);
        add("bdquo", 0x201E);
        add("deg", 0x00B0);
        add("plusmn", 0x00B1);
        add("euro", 0x20AC);
        add("pound", 0x00A3);
        add("cent", 0x00A2);
        add("yen", 0x00A5);
        add("sect", 0x00A7);
        add("para", 0x00B6);
        add("copy", 0x00A9);
        add("reg", 0x00AE);
        add("trade", 0x2122);
        return t;
    }();
    return table;
}

// The character of a numeric reference, or none when the code is past the last code point
// (or too long to read at all).
std::optional<QString> codePoint(QStringView digits, int base)
{
    bool ok = false;
    // The length cap rejects a digit string before toULongLong could overflow; 12 digits fit even
    // in base 16. A code such as "&#1114112;" (0x110000) is out of range, so it gives none and
    // stays as written.
    const qulonglong code = digits.size() <= 12 ? digits.toULongLong(&ok, base) : 0;
    if (!ok || code >= 0x110000)
        return std::nullopt;
    const auto c = char32_t(code);
    return QString::fromUcs4(&c, 1);
}

// A colour number of the editor's rgb(): any count of digits, taken modulo 256.
int byteOf(QStringView digits)
{
    // Reducing at each digit keeps the value below 256 for any length: "300" goes 3, 30, 300 % 256
    // = 44.
    int value = 0;
    for (QChar c : digits)
        value = (value * 10 + c.digitValue()) % 256;
    return value;
}

QColor rgbOf(const QRegularExpressionMatch &m)
{
    // m is a match of colorRe or bgRe, whose groups 1 to 3 are the red, green and blue digits.
    return QColor(byteOf(m.capturedView(1)), byteOf(m.capturedView(2)), byteOf(m.capturedView(3)));
}

} // namespace

QString decodeHtmlEntities(const QString &text)
{
    // Without an ampersand there is nothing to decode, and the input is handed back as it is.
    if (!text.contains(u'&'))
        return text;
    QString out;
    out.reserve(text.size());
    // End of the last replaced reference; text from here up to the next decoded match is copied
    // unchanged.
    qsizetype done = 0;
    QRegularExpressionMatchIterator it = referenceRe().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        std::optional<QString> decoded;
        if (m.hasCaptured(1))
            decoded = codePoint(m.capturedView(1), 16);
        else if (m.hasCaptured(2))
            decoded = codePoint(m.capturedView(2), 10);
        else if (const auto found = namedEntities().constFind(m.captured(3)); found != namedEntities().cend())
            decoded = *found;
        // Skipping without moving `done` leaves the reference inside the slice that is copied
        // before the next match or at the end.
        if (!decoded)
            continue; // stays as written
        out += QStringView(text).mid(done, m.capturedStart() - done);
        out += *decoded;
        done = m.capturedEnd();
    }
    // Copies whatever follows the last decoded reference, or the whole text when nothing decoded.
    out += QStringView(text).mid(done);
    return out;
}

QString contentFontFamily(const QString &family)
{
    const QString trimmed = family.trimmed();
    const QString lower = trimmed.toLower();
    // Prefix and substring tests catch family lists: "Arial Black" starts with arial and "'Open
    // Sans', sans-serif" contains sans-serif, so both give Arimo, while "Times, serif" stays as
    // written.
    if (lower.isEmpty() || lower.startsWith(QLatin1String("arial")) || lower.startsWith(QLatin1String("helvetica"))
        || lower.contains(QLatin1String("sans-serif")) || lower == QLatin1String("portable user interface")
        || lower == QLatin1String("liberation sans") || lower == QLatin1String("arimo"))
        return QStringLiteral("Arimo");
    return trimmed;
}

bool NavLabel::isEmpty() const
{
    // Text made only of blanks or line feeds counts as empty, and so does a label with no runs.
    for (const NavRun &run : runs)
        if (!run.text.trimmed().isEmpty())
            return false;
    return true;
}

QString navAlignName(NavAlign align)
{
    // Center breaks out to the shared return, which also answers any value that is not one of the
    // four enumerators.
    switch (align) {
    case NavAlign::left:
        return QStringLiteral("left");
    case NavAlign::right:
        return QStringLiteral("right");
    case NavAlign::justify:
        return QStringLiteral("justify");
    case NavAlign::center:
        break;
    }
    return QStringLiteral("center");
}

std::optional<NavLabel> parseNavHtml(const QString &html)
{
    // One search over the whole page, so the first text-align anywhere wins, even one in a later
    // paragraph.
    static const QRegularExpression alignRe(QStringLiteral(R"(text-align:\s*(left|right|center|justify))"), ci);
    // A run is an element whose content has no "<" and that closes with the same tag (the
    // back-reference). In "<span style=...><b>x</b></span>" only the inner b matches, so x gets
    // bold but none of the span's style. The \b keeps "<br" and "<body" from counting as b. Breaks
    // are <br>, <br/> and </p>.
    static const QRegularExpression runOrBreakRe(
        QStringLiteral(R"(<(span|strong|b|u|i|em)\b([^>]*)>([^<]*)</\1>|<br\s*/?>|</p\s*>)"), ci);
    // Only a double-quoted style attribute is read; any other attributes give a run with default
    // style.
    static const QRegularExpression styleRe(QStringLiteral(R"re(style="([^"]*)")re"), ci);
    static const QRegularExpression sizeRe(QStringLiteral(R"(font-size:\s*([\d.]+)px)"), ci);
    // The lookbehind keeps "background-color: rgb(...)" from being read as the text colour, while
    // a color that comes after it is still found.
    static const QRegularExpression colorRe(
        QStringLiteral(R"((?<!background-)color:\s*rgb\((\d+),\s*(\d+),\s*(\d+)\))"), ci);
    static const QRegularExpression bgRe(QStringLiteral(R"(background-color:\s*rgb\((\d+),\s*(\d+),\s*(\d+)\))"), ci);
    // Bold is the keyword or a numeric weight from 600 to 900; "bolder" or 500 stay normal.
    static const QRegularExpression boldRe(QStringLiteral(R"(font-weight:\s*(bold|[6-9]00))"), ci);
    static const QRegularExpression underlineRe(QStringLiteral(R"(text-decoration[^;"]*underline)"), ci);
    // Inside the double-quoted attribute a family's quotes appear as &quot;, so they are replaced
    // first: 'font-family: "Open Sans", Arial' captures Open Sans, whereas an unquoted "Arial,
    // sans-serif" is captured whole.
    static const QRegularExpression familyRe(QStringLiteral(R"re(font-family:\s*"?([^;"]+)"?)re"), ci);

    NavLabel label;
    if (const QRegularExpressionMatch m = alignRe.match(html); m.hasMatch()) {
        const QString a = m.captured(1).toLower();
        label.align = a == u"left" ? NavAlign::left
                      : a == u"right" ? NavAlign::right
                      : a == u"justify" ? NavAlign::justify
                                        : NavAlign::center;
    }

    // Breaks since the last kept run. Breaks before the first run and after the last one are never
    // attached: "<span>A</span><br><span>B</span>" gives B the text "\nB".
    int pendingBreaks = 0;
    QRegularExpressionMatchIterator it = runOrBreakRe.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (!m.hasCaptured(1)) {
            // A line break counts only once there is a run above it.
            if (!label.runs.isEmpty())
                ++pendingBreaks;
            continue;
        }
        const QString text = decodeHtmlEntities(m.captured(3));
        // A blank run is dropped, but pendingBreaks is not reset, so its breaks move on to the
        // next visible run.
        if (text.trimmed().isEmpty())
            continue;
        const QString tag = m.captured(1).toLower();
        const QRegularExpressionMatch styleMatch = styleRe.match(m.capturedView(2));
        const QString style = styleMatch.hasMatch() ? styleMatch.captured(1) : QString();

        NavRun run;
        // Only pixel sizes are read; "2em" or an unreadable number such as "1.2.3" keeps the
        // default.
        if (const QRegularExpressionMatch s = sizeRe.match(style); s.hasMatch()) {
            bool ok = false;
            const double size = s.captured(1).toDouble(&ok);
            if (ok)
                run.fontSize = size;
        }
        if (const QRegularExpressionMatch c = colorRe.match(style); c.hasMatch())
            run.color = rgbOf(c);
        if (const QRegularExpressionMatch c = bgRe.match(style); c.hasMatch())
            run.background = rgbOf(c);
        run.bold = tag == u"strong" || tag == u"b" || boldRe.match(style).hasMatch();
        // Any "italic" anywhere in the style turns italics on, for example "font-style: italic".
        run.italic = tag == u"i" || tag == u"em" || style.toLower().contains(QLatin1String("italic"));
        run.underline = tag == u"u" || underlineRe.match(style).hasMatch();
        QString familyStyle = style;
        familyStyle.replace(QLatin1String("&quot;"), QLatin1String("\""));
        if (const QRegularExpressionMatch f = familyRe.match(familyStyle); f.hasMatch()) {
            const QString family = f.captured(1).trimmed();
            if (!family.isEmpty())
                run.fontFamily = family;
        }
        run.text = QString(pendingBreaks, u'\n') + text;
        pendingBreaks = 0;
        label.runs.append(run);
    }
    // A page with only blank runs or breaks has no caption.
    if (label.runs.isEmpty())
        return std::nullopt;
    return label;
}

} // namespace stage
