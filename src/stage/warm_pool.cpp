/*
 * Decides which web and video regions live in the warm pool and where their views go. Slots are
 * recorded per page by add, and each holds the page name and region. Playlist names are resolved
 * through aliases, built by playlistAliases, so names that read the same file share slots. touch
 * keeps a most-recent-first list. liveWeb uses that list to pick the web slots that stay loaded,
 * and rows turns those web slots and every video slot into QML rows placed on or off screen.
 */
#include "warm_pool.h"

#include "library/model.h"

#include <algorithm>

namespace stage {

QString WarmPool::slotPlaylist(const QString &name) const
{
    // Names missing from aliases, and every name while aliases is empty, resolve to themselves.
    const auto it = aliases.find(name);
    return it == aliases.end() ? name : it->second;
}

bool WarmPool::holds(const QString &name, const QString &regionId) const
{
    const QString playlist = slotPlaylist(name);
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
    // A region goes into the pool only if its regular views at `now` reduce to one poolable view.
    for (const PageRegion &region : page.regions) {
        const std::optional<SpotView> view = singlePoolableView(region, regularViews(page, library, region.id, now));
        if (!view)
            continue;
        // Web slots are kept even without an entry; video slots need one. muted is the inverse of
        // the region's soundOn.
        if (view->kind == SpotKind::web)
            web.push_back({page.name, region.id, region.rect, view->entry, view->webUrl});
        else if (view->kind == SpotKind::video && view->entry)
            video.push_back(
                {page.name, region.id, region.rect, *view->entry, view->loop, !region.soundOn, view->fit, view->startFrame});
    }
}

void WarmPool::touch(const QString &name)
{
    const QString playlist = slotPlaylist(name);
    // Erasing first keeps each playlist in the list once, with the latest at the front.
    std::erase(recent, playlist);
    recent.insert(recent.begin(), playlist);
}

std::vector<size_t> WarmPool::liveWeb(const QString &target, const QString &pending) const
{
    const QString shown = slotPlaylist(target);
    const QString prepared = slotPlaylist(pending);
    std::vector<size_t> live;
    // taken stops a slot from being listed twice when it matches more than one pass.
    std::vector<bool> taken(web.size(), false);
    const auto take = [&](size_t i) {
        if (!taken[i]) {
            taken[i] = true;
            live.push_back(i);
        }
    };
    // Slots of the shown and pending playlists are taken with no cap check, so live can exceed
    // liveWebCap when these alone have more slots. An empty pending adds nothing.
    for (size_t i = 0; i < web.size(); ++i)
        if (web[i].playlist == shown || (!pending.isEmpty() && web[i].playlist == prepared))
            take(i);
    // Recent playlists then fill up to the cap. With a cap of 4, 3 shown slots and 2 slots of the
    // most recent playlist, only the first of those 2 is taken.
    for (const QString &playlist : recent)
        for (size_t i = 0; i < web.size() && live.size() < size_t(liveWebCap); ++i)
            if (web[i].playlist == playlist)
                take(i);
    for (size_t i = 0; i < web.size() && live.size() < size_t(liveWebCap); ++i)
        take(i);
    // Sorting puts the live slots back in pool order, whatever order they were chosen in.
    std::sort(live.begin(), live.end());
    return live;
}

std::vector<PoolSlotModel::Row> WarmPool::rows(const PoolPlacement &placement) const
{
    const QString shown = slotPlaylist(placement.target);
    const double s = placement.scale;
    std::vector<PoolSlotModel::Row> out;
    const auto place = [&](const QString &key, const QString &kind, const QString &playlist, const QString &regionId,
                           const QRectF &rect) {
        // A pooled view whose region plays an ad-hoc spot waits off screen, paused.
        const bool onShow = playlist == shown && !placement.yielding.count(regionId);
        out.push_back({key, kind, playlist, regionId, onShow,
                       QRectF(onShow ? rect.left() * s : pooledOffScreen, rect.top() * s, rect.width() * s, rect.height() * s)});
    };
    // Only live web slots become rows, while every video slot does.
    for (const size_t i : liveWeb(placement.target, placement.pending))
        place(webSlotKey(web[i]), QStringLiteral("web"), web[i].playlist, web[i].regionId, web[i].rect);
    for (const auto &slot : video)
        place(videoSlotKey(slot), QStringLiteral("vid"), slot.playlist, slot.regionId, slot.rect);
    return out;
}

QString webSlotKey(const WebSlot &slot)
{
    return QStringLiteral("web:") + slot.playlist + QLatin1Char('|') + slot.regionId;
}

QString videoSlotKey(const VideoSlot &slot)
{
    return QStringLiteral("vid:") + slot.playlist + QLatin1Char('|') + slot.regionId;
}

std::map<QString, QString> playlistAliases(const Json &playlists)
{
    // Only a strictly shorter name replaces the kept one, so on equal length the first in
    // iteration order wins: "X.xml" then "X" for the same file both map to "X".
    std::map<QString, QString> byFile; // file → the name kept
    std::vector<std::pair<QString, QString>> names; // name → file, in order
    // Anything other than a JSON object gives an empty map.
    if (playlists.is_object()) {
        for (auto it = playlists.begin(); it != playlists.end(); ++it) {
            const QString name = QString::fromStdString(it.key());
            const QString file = model::asText(it.value());
            names.emplace_back(name, file);
            auto [kept, fresh] = byFile.try_emplace(file, name);
            if (!fresh && name.size() < kept->second.size())
                kept->second = name;
        }
    }
    std::map<QString, QString> out;
    for (const auto &[name, file] : names)
        out[name] = file.isEmpty() ? name : byFile[file];
    return out;
}

std::optional<SpotView> singlePoolableView(const PageRegion &region, const std::vector<SpotView> &views)
{
    if (region.navSector)
        return std::nullopt;
    if (region.rotation != 0 || region.opacity < 1)
        return std::nullopt;
    // Animation numbers 1–10 exclude a region, and any other value allows it.
    if (region.animation >= 1 && region.animation <= 10)
        return std::nullopt;
    // Zero views, more than one, or a view from an ad-hoc block all leave the region out of the
    // pool.
    if (views.size() != 1 || views.front().adHoc)
        return std::nullopt;
    return views.front();
}

double pooledLeft(const QString &slotPlaylist, const QString &target, const QRectF &rect, double scale)
{
    // The same rule rows applies, except that it does not look at yielding regions.
    return slotPlaylist == target ? rect.left() * scale : pooledOffScreen;
}

} // namespace stage
