#pragma once

// Navigation captions: a sector's HTML page (as the server's editor writes it) to a label of
// styled text runs with one alignment; and the HTML entity decoder and font-family mapping
// that the news ticker shares. Pure functions; the per-page cache lives in nav_caption.

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace stage {

// Numeric references (hexadecimal, then decimal) and the named entities an editor writes, in
// three passes; a reference produced by an earlier pass is not decoded again. Unknown names
// stay as written; "&nbsp;" gives a plain blank, "&shy;" is removed.
QString decodeHtmlEntities(const QString &text);

// The font family a caption or ticker asks for, as the player can draw it: empty, Arial,
// Helvetica, sans-serif and their look-alikes map to the shipped "Arimo"; any other family
// stays as written (trimmed).
QString contentFontFamily(const QString &family);

// One styled piece of a caption. `text` may start with line feeds (the line breaks before it).
struct NavRun
{
    QString text;
    double fontSize = 48; // design pixels
    QColor color = Qt::white;
    std::optional<QColor> background;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    std::optional<QString> fontFamily; // as the page names it; map with contentFontFamily

    bool operator==(const NavRun &) const = default;
};

enum class NavAlign { left, right, center, justify };

struct NavLabel
{
    QList<NavRun> runs;
    NavAlign align = NavAlign::center;

    // True when every run's text is blank after trimming.
    bool isEmpty() const;
    bool operator==(const NavLabel &) const = default;
};

// "left", "right", "center" or "justify".
QString navAlignName(NavAlign align);

// The caption of a page: its styled runs (text spans and the bold, italic and underline tags
// that hold plain text) with the line breaks between them, and the page's first text
// alignment. None when the page holds no run with visible text.
std::optional<NavLabel> parseNavHtml(const QString &html);

} // namespace stage
