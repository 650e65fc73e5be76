/*
 * Escapes text for XML element content, drops code points XML 1.0 forbids, and formats instants.
 * escapeCarried rebuilds the string only when carries finds a forbidden character.
 */
#include "xml_text.h"

#include <algorithm>

namespace xml_text {

namespace {

bool xmlChar(char32_t c)
{
    // Tab, LF and CR are the only control characters allowed; surrogates, U+FFFE and U+FFFF are
    // excluded.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

QString isoForm(const QDateTime &t, int microseconds)
{
    QString s = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Only 1–999 are appended, so 120 ms plus 45 µs gives ".120045"; 0 or out-of-range values
    // leave the milliseconds alone.
    if (microseconds > 0 && microseconds < 1000)
        s += QStringLiteral("%1").arg(microseconds, 3, 10, QLatin1Char('0'));
    return s;
}

} // namespace

QString escape(const QString &text)
{
    QString out = text;
    // "&" goes first: replaced last, it would turn the "&lt;" just written into "&amp;lt;".
    out.replace(u'&', QLatin1String("&amp;"));
    out.replace(u'<', QLatin1String("&lt;"));
    out.replace(u'>', QLatin1String("&gt;"));
    return out;
}

bool carries(const QString &text)
{
    const QList<uint> ucs4 = text.toUcs4();
    return std::all_of(ucs4.begin(), ucs4.end(), [](uint c) { return xmlChar(char32_t(c)); });
}

QString escapeCarried(const QString &text)
{
    if (carries(text))
        return escape(text);
    QString kept;
    for (const uint c : text.toUcs4()) {
        if (xmlChar(char32_t(c))) {
            const char32_t cp = c;
            kept.append(QString::fromUcs4(&cp, 1));
        }
    }
    return escape(kept);
}

QString isoUtc(const QDateTime &instant, int microseconds)
{
    return isoForm(instant.toUTC(), microseconds) + u'Z';
}

QString isoLocal(const QDateTime &instant, int microseconds)
{
    return isoForm(instant.toLocalTime(), microseconds);
}

} // namespace xml_text
