#pragma once

// Text that goes into XML: escaping of element content, the characters XML 1.0 can carry, and
// the instant forms the server's messages use.

#include <QDateTime>
#include <QString>

namespace xml_text {

// "&" → "&amp;" first, then "<" → "&lt;" and ">" → "&gt;". Quotes stay as they are.
QString escape(const QString &text);

// True when every character of `text` may appear in XML 1.0 element content.
bool carries(const QString &text);

// Element content for a value: characters XML cannot carry are left out, markup is escaped.
QString escapeCarried(const QString &text);

// "2025-03-01T07:05:09.120Z": the instant in UTC with milliseconds. `microseconds` (0–999) is
// the part below the millisecond that QDateTime cannot hold; when it is not 0, its three
// digits follow the milliseconds.
QString isoUtc(const QDateTime &instant, int microseconds = 0);

// The same form in local time, without "Z" (used for the sync state file).
QString isoLocal(const QDateTime &instant, int microseconds = 0);

} // namespace xml_text
