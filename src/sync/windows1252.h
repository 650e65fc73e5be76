#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Windows-1252: bytes 0x80–0x9F come from a 32-entry table, every other byte is the Latin-1
// code point of the same value.
//
// Two choices where the code page itself has no answer:
// - The five byte values 0x81, 0x8D, 0x8F, 0x90 and 0x9D are undefined in Windows-1252. The
//   decoder maps each to the C1 control code point of the same value (U+0081, U+008D, …),
//   as the common "best fit" mapping does, so decoding never fails and every byte string
//   round-trips. The encoder maps those five code points back to their bytes.
// - The encoder is lenient: a character that Windows-1252 cannot represent (anything outside
//   Latin-1 and the table, a lone surrogate, and the other C1 control code points) is written
//   as "?"; a character outside the Basic Multilingual Plane becomes a single "?". It never fails.
namespace windows1252 {

QByteArray encode(QStringView text);
QString decode(QByteArrayView bytes);

} // namespace windows1252
