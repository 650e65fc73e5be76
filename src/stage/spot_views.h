#pragma once

// From the spot items a region plays to what exactly is shown: the kind of view, its files,
// how long it stays, how it is fitted and faded in. Spots whose bundle is missing, not
// scheduled now, or has nothing to show are dropped here, so the region never sees them.

#include "library/model.h"
#include "library/play_event.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

namespace stage {

// How a picture fills its box.
enum class FitMode {
    none,      // natural size, cropped to the box
    contain,   // whole picture inside the box, proportions kept
    fill,      // stretched to the box
    cover,     // box filled, proportions kept, overflow cropped
    fitWidth,  // width fills the box, proportions kept
    fitHeight, // height fills the box, proportions kept
};

// Where a picture sits in its box: x and y each −1 (left/top), 0 (centre) or 1 (right/bottom).
struct Alignment
{
    int x = 0;
    int y = 0;
    bool operator==(const Alignment &) const = default;
};

// What kind of view shows a spot.
enum class SpotKind {
    img,      // pictures paged through
    video,
    ticker,   // a news ticker
    clock,
    newsgrid, // a news grid page
    web,      // a web page (a bundle's page or an address)
};

// The kind's name as QML switches on it: "img", "video", "ticker", "clock", "newsgrid", "web".
QString kindName(SpotKind kind);

struct SpotView
{
    SpotKind kind = SpotKind::img;
    QString source;                // the spot item's "Source" (bundle name)
    int durationSec = 10;          // ≥ 1
    QStringList pages;             // "img": content paths in order; empty otherwise
    int perPageSec = 10;           // "img": seconds per page (≥ 1)
    bool loop = false;
    std::optional<QString> entry;     // "video", "web": the file to open
    std::optional<QString> newsClass; // "ticker"
    std::optional<QString> dataJs;    // "newsgrid"
    std::optional<QString> webUrl;    // "web"
    QColor background = Qt::black;    // digit colour of a "clock"
    std::chrono::milliseconds transIn{240};
    FitMode fit = FitMode::contain;
    Alignment align;
    FitMode fitFullscreen = FitMode::contain;
    Alignment alignFullscreen;
    bool playFull = false;
    std::optional<QString> startFrame;
    std::optional<AdHocEventInfo> adHoc; // only for spots from ad-hoc blocks
};

// Whether a region playing `views` changes by itself: it takes turns between several spots,
// pages through pictures, or shows a video, a ticker or a clock. A single web page or a single
// picture may rightly stand still.
bool viewsMove(const std::vector<SpotView> &views);

// The views of `spots` (in their order) that can be shown at `now`.
std::vector<SpotView> spotViews(const Library &library, const SpotList &spots, const QDateTime &now);

// "none"/"0" → none, "stretch"/"1" → contain, "fill"/"2" → fill, "uniformtofill"/"3" → cover,
// "parentwidth"/"4" → fitWidth, "parentheight"/"5" → fitHeight (trimmed, any case); anything
// else, and none, → contain.
FitMode boxFitFromFill(const std::optional<QString> &text);

// "fadein<n>s" / "fadeout<n>s" (trimmed, any case) → n whole seconds; anything else → none.
std::optional<std::chrono::milliseconds> parseTransDuration(const std::optional<QString> &text);

// The identity of a view list for a region: kind name + ":" + source of each view, joined with ",".
// A region restarts only when this changes.
QString viewListSignature(const std::vector<SpotView> &views);

} // namespace stage
