#include "warm_pool.h"

namespace stage {

bool WarmPool::holds(const QString &playlist, const QString &regionId) const
{
    for (const auto &slot : web)
        if (slot.playlist == playlist && slot.regionId == regionId)
            return true;
    for (const auto &slot : video)
        if (slot.playlist == playlist && slot.regionId == regionId)
            return true;
    return false;
}

void WarmPool::add(const Page &page, const Library &library, const QDateTime &now)
{
    for (const PageRegion &region : page.regions) {
        const std::optional<SpotView> view = singlePoolableView(region, regularViews(page, library, region.id, now));
        if (!view)
            continue;
        if (view->kind == SpotKind::web)
            web.push_back({page.name, region.id, region.rect, view->entry, view->webUrl});
        else if (view->kind == SpotKind::video && view->entry)
            video.push_back(
                {page.name, region.id, region.rect, *view->entry, view->loop, !region.soundOn, view->fit, view->startFrame});
    }
}

std::vector<PoolSlotModel::Row> WarmPool::rows(const QString &target, double scale) const
{
    std::vector<PoolSlotModel::Row> out;
    const auto place = [&](const QString &kind, const QString &playlist, const QString &regionId, const QRectF &rect) {
        out.push_back({kind + QLatin1Char(':') + playlist + QLatin1Char('|') + regionId, kind, playlist, regionId,
                       playlist == target,
                       QRectF(pooledLeft(playlist, target, rect, scale), rect.top() * scale, rect.width() * scale,
                              rect.height() * scale)});
    };
    for (const auto &slot : web)
        place(QStringLiteral("web"), slot.playlist, slot.regionId, slot.rect);
    for (const auto &slot : video)
        place(QStringLiteral("vid"), slot.playlist, slot.regionId, slot.rect);
    return out;
}

std::optional<SpotView> singlePoolableView(const PageRegion &region, const std::vector<SpotView> &views)
{
    if (region.navSector)
        return std::nullopt;
    if (region.rotation != 0 || region.opacity < 1)
        return std::nullopt;
    if (region.animation >= 1 && region.animation <= 10)
        return std::nullopt;
    if (views.size() != 1 || views.front().adHoc)
        return std::nullopt;
    return views.front();
}

double pooledLeft(const QString &slotPlaylist, const QString &target, const QRectF &rect, double scale)
{
    return slotPlaylist == target ? rect.left() * scale : 100000.0;
}

} // namespace stage
