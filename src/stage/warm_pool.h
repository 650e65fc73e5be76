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

#include <optional>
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

struct WarmPool
{
    std::vector<WebSlot> web;
    std::vector<VideoSlot> video;

    bool empty() const { return web.empty() && video.empty(); }
    // A region of `playlist` that the pool draws.
    bool holds(const QString &playlist, const QString &regionId) const;
    // Adds the page's poolable web and video regions (the views of their own spots at `now`).
    void add(const Page &page, const Library &library, const QDateTime &now);
    // The slots as rows for QML, web first, placed for `target` on show at `scale`.
    std::vector<PoolSlotModel::Row> rows(const QString &target, double scale) const;
};

// The only view of a region that may live in the warm pool: the region is no navigation
// sector, has "Rotation" 0, "Opacity" ≥ 1, "Animationsnummer" outside 1–10, and `views` is
// exactly one view that did not come from an ad-hoc block.
std::optional<SpotView> singlePoolableView(const PageRegion &region, const std::vector<SpotView> &views);

// Left edge of a pooled view in window units: on screen for the playlist on show, far off
// screen (100000) for every other playlist.
double pooledLeft(const QString &slotPlaylist, const QString &target, const QRectF &rect, double scale);

} // namespace stage
