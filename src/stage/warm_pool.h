#pragma once

// The warm pool: web and video regions of every playlist kept alive for the life of the stage,
// so that returning to a page does not load them again. Which regions qualify and where a
// pooled view is drawn; the stage holds the slots.

#include "library/model.h"
#include "stage/page.h"
#include "stage/spot_views.h"
#include "stage/stage_models.h"

#include <QRectF>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace stage {

// A web region kept alive for the life of the stage.
struct WebSlot
{
    QString playlist;
    QString regionId;
    QRectF rect; // canvas units
    std::optional<QString> entry;
    std::optional<QString> webUrl;
};

// A video region kept alive for the life of the stage.
struct VideoSlot
{
    QString playlist;
    QString regionId;
    QRectF rect; // canvas units
    QString entry;
    bool loop = false;
    bool muted = true;
    FitMode fit = FitMode::contain;
    std::optional<QString> startFrame;
};

// At most this many pooled web pages are kept loaded at once; the others are loaded again when
// their page comes back. Each one is a browser page with its own memory and work.
inline constexpr int liveWebCap = 4;

// Where the pool's views are drawn for: the playlist on show, the one being prepared (its
// views load off screen), and the regions of the playlist on show whose pooled view gives way
// to an ad-hoc spot played through the region's sequencer.
struct PoolPlacement
{
    QString target;
    QString pending;
    std::set<QString> yielding;
    double scale = 0;
};

struct WarmPool
{
    std::vector<WebSlot> web;
    std::vector<VideoSlot> video;
    // Every playlist name of the library → the name its slots are kept under: names that read
    // the same file ("X" and "X.xml") share one set of slots.
    std::map<QString, QString> aliases;
    // Slot playlists by last use, the latest first.
    std::vector<QString> recent;

    bool empty() const { return web.empty() && video.empty(); }
    // The name the slots of the playlist `name` are kept under (`name` itself when unknown).
    QString slotPlaylist(const QString &name) const;
    // A region of `playlist` (under any of its names) that the pool draws.
    bool holds(const QString &playlist, const QString &regionId) const;
    // Adds the page's poolable web and video regions (the views of their own spots at `now`).
    void add(const Page &page, const Library &library, const QDateTime &now);
    // The playlist `name` was shown: its web slots are the last to be unloaded.
    void touch(const QString &name);
    // Indices into `web` of the web slots kept loaded: those of the playlist on show and of the
    // one being prepared always, then the others by last use (then in pool order) up to
    // liveWebCap in all.
    std::vector<size_t> liveWeb(const QString &target, const QString &pending) const;
    // The live slots as rows for QML, web first, placed for `placement`.
    std::vector<PoolSlotModel::Row> rows(const PoolPlacement &placement) const;
};

// Row key of a web slot ("web:" + playlist + "|" + region id) and of a video slot ("vid:" …).
QString webSlotKey(const WebSlot &slot);
QString videoSlotKey(const VideoSlot &slot);

// Every key of a library's "playlists" (name → file) → the name its slots are kept under: of the
// names that read the same file, the shortest (then the first in order).
std::map<QString, QString> playlistAliases(const Json &playlists);

// The only view of a region that may live in the warm pool: the region is no navigation
// sector, has "Rotation" 0, "Opacity" ≥ 1, "Animationsnummer" outside 1–10, and `views` is
// exactly one view that did not come from an ad-hoc block.
std::optional<SpotView> singlePoolableView(const PageRegion &region, const std::vector<SpotView> &views);

// Left edge of a pooled view that is not on show, in window units.
inline constexpr double pooledOffScreen = 100000.0;

// Left edge of a pooled view in window units: on screen for the playlist on show, far off
// screen (100000) for every other playlist.
double pooledLeft(const QString &slotPlaylist, const QString &target, const QRectF &rect, double scale);

} // namespace stage
