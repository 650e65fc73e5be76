#pragma once

// Navigation captions: a sector's HTML page (as the server's editor writes it) to a label of
// styled text runs with one alignment, cached per page for the life of the process; and the
// HTML entity decoder and font-family mapping that the news ticker shares.

#include <QString>

namespace stage {

// Numeric references (hexadecimal, then decimal) and the named entities an editor writes, in
// three passes; a reference produced by an earlier pass is not decoded again. Unknown names
// stay as written; "&nbsp;" gives a plain blank, "&shy;" is removed.
QString decodeHtmlEntities(const QString &text);

// The font family a caption or ticker asks for, as the player can draw it: empty, Arial,
// Helvetica, sans-serif and their look-alikes map to the shipped "Arimo"; any other family
// stays as written (trimmed).
QString contentFontFamily(const QString &family);

} // namespace stage
