/*
 * Converts between QString and Windows-1252 bytes: decode maps each byte to one character through
 * the high table or as Latin-1, and encode maps each UTF-16 unit back, searching the same table
 * for characters outside Latin-1.
 */
#include "windows1252.h"

#include <array>

namespace windows1252 {
namespace {

// Code points of the bytes 0x80–0x9F. The undefined bytes carry their C1 code point.
constexpr std::array<char16_t, 32> kHighTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 0x98
};

char encodeUnit(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    // Linear search over the 32 entries; a code point in 0x80–0x9F that is not in the table falls
    // through to '?'.
    for (std::size_t i = 0; i < kHighTable.size(); ++i) {
        if (kHighTable[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

} // namespace

QByteArray encode(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A valid pair is consumed as one character; an unpaired surrogate of either kind takes
        // the next branch.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i; // one character outside the BMP: one replacement
            out.append('?');
        } else if (c.isSurrogate()) {
            out.append('?');
        } else {
            out.append(encodeUnit(c.unicode()));
        }
    }
    return out;
}

QString decode(QByteArrayView bytes)
{
    // One character per byte, so the loop writes every slot of the uninitialised string before it
    // is returned.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        dst[i] = (b >= 0x80 && b < 0xA0) ? QChar(kHighTable[b - 0x80]) : QChar(b);
    }
    return out;
}

} // namespace windows1252
