/*
 * Builds a Page from a playlist document and derives its views and log lines. makePage reads the
 * layout's regions, keeps the first maxRegions as written, sorts them stably by ZIndex and
 * converts each with regionOf, resolving navigation targets through a hash built once from the
 * library's nav map. It then reads the body's spots and ad-hoc blocks, keeping a body failure as
 * contentError, and calls selectViews, which can run again later for another moment. Numeric
 * fields go through number, which accepts JSON numbers and numeric strings.
 */
#include "page.h"

#include "storage/json_fields.h"
#include "storage/player_error.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace stage {

namespace {

QString text(const Json &object, const char *key)
{
    return json_fields::displayText(object, key);
}

// A string is trimmed and parsed, so " 12.5 " gives 12.5; unparsable text, a non-finite result, a
// missing key, another type or a non-object give the fallback.
double number(const Json &object, const char *key, double fallback = 0)
{
    if (!object.is_object())
        return fallback;
    const auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (it->is_number())
        return it->get<double>();
    if (it->is_string()) {
        bool ok = false;
        const double value = QString::fromStdString(it->get<std::string>()).trimmed().toDouble(&ok);
        return ok && std::isfinite(value) ? value : fallback;
    }
    return fallback;
}

// The navigation targets by region id, read once: the library's nav map keeps its members in
// order, so looking each region up in it would walk it once per region.
QHash<QString, QString> navTargets(const Json &nav)
{
    QHash<QString, QString> targets;
    if (!nav.is_object())
        return targets;
    targets.reserve(qsizetype(nav.size()));
    for (auto it = nav.begin(); it != nav.end(); ++it)
        targets.insert(QString::fromStdString(it.key()), text(*it, "target"));
    return targets;
}

// The layout's "Regionen" as objects, as written.
std::vector<Json> layoutRegions(const Json &layout)
{
    if (!layout.is_object())
        return {};
    const auto it = layout.find("Regionen");
    return it == layout.end() ? std::vector<Json>() : model::asMapList(*it);
}

void sortByZIndex(std::vector<Json> &regions)
{
    // A stable sort keeps regions with equal ZIndex, including those without one (0), in written
    // order.
    std::stable_sort(regions.begin(), regions.end(), [](const Json &a, const Json &b) {
        return number(a, "ZIndex") < number(b, "ZIndex");
    });
}

PageRegion regionOf(const Json &region, const QHash<QString, QString> &navTargets)
{
    PageRegion out;
    out.id = text(region, "Id");
    out.name = text(region, "SektorName").trimmed();
    out.rect = regionRect(region);
    out.zIndex = number(region, "ZIndex");
    out.color = model::qztColor(text(region, "HintergrundFarbe"));
    out.backgroundFile = text(region, "HintergrundImage");
    out.navSector = isNavSector(region);
    out.navTarget = navTargets.value(out.id);
    out.rotation = number(region, "Rotation");
    // Opacity alone defaults to 1; the other numeric fields default to 0.
    out.opacity = number(region, "Opacity", 1);
    out.animation = number(region, "Animationsnummer");
    out.soundOn = model::sectorSoundOn(region);
    return out;
}

} // namespace

double stageScale(double width, double height, double canvasW, double canvasH)
{
    // Example: a 1920×1080 window on a 2000×1000 canvas gives min(0.96, 1.08) = 0.96, so the whole
    // canvas fits; any non-positive size gives 0 before dividing.
    if (canvasW <= 0 || canvasH <= 0 || width <= 0 || height <= 0)
        return 0;
    return std::min(width / canvasW, height / canvasH);
}

std::vector<Json> sortedRegions(const Json &layout)
{
    std::vector<Json> regions = layoutRegions(layout);
    sortByZIndex(regions);
    return regions;
}

QRectF regionRect(const Json &region)
{
    return QRectF(number(region, "Left"), number(region, "Top"), number(region, "Width"), number(region, "Height"));
}

bool isNavSector(const Json &region)
{
    // A missing SektorTyp reads as -1, so only an explicit 8, as a number or numeric string, marks
    // a navigation sector.
    return number(region, "SektorTyp", -1) == 8;
}

Page makePage(const Library &library, const QString &name, const Json &document, const QDateTime &now)
{
    Page page;
    page.name = name;
    const std::optional<Json> layout = model::layoutOf(document);
    if (layout) {
        page.hasLayout = true;
        page.layoutColor = model::qztColor(text(*layout, "Backcolor"));
        page.backgroundFile = text(*layout, "BackgroundFile");
        std::vector<Json> regions = layoutRegions(*layout);
        // The count is taken before capping, so layoutLog can report how many regions the layout
        // has.
        page.layoutRegionCount = regions.size();
        // Capping comes before sorting, so the kept regions are the first maxRegions in written
        // order, not those with the lowest ZIndex.
        if (regions.size() > maxRegions)
            regions.resize(maxRegions);
        sortByZIndex(regions);
        const QHash<QString, QString> targets = navTargets(library.nav());
        page.regions.reserve(regions.size());
        for (const Json &region : regions)
            page.regions.push_back(regionOf(region, targets));
    }
    // Only the body is guarded here; on failure both maps are cleared, so the page never holds
    // spots without their ad-hoc blocks or the reverse.
    try {
        page.content = model::contentByRegion(document);
        page.adHoc = model::adHocByRegion(document);
    } catch (const std::exception &e) {
        page.content.clear();
        page.adHoc.clear();
        page.contentError = errorText(e);
    }
    selectViews(page, library, now);
    return page;
}

void selectViews(Page &page, const Library &library, const QDateTime &now)
{
    for (PageRegion &region : page.regions) {
        // Views are cleared first, so navigation sectors and regions without spots end with none
        // after every re-selection.
        region.views.clear();
        if (region.navSector)
            continue;
        SpotList spots;
        // The region's own spots are copied, then the ad-hoc spots active at now are appended
        // after them.
        if (const auto own = page.content.find(region.id); own != page.content.end())
            spots = own->second;
        if (const auto blocks = page.adHoc.find(region.id); blocks != page.adHoc.end()) {
            SpotList active = model::activeAdHocSpots(blocks->second, now);
            spots.insert(spots.end(), std::make_move_iterator(active.begin()), std::make_move_iterator(active.end()));
        }
        region.views = spotViews(library, spots, now);
    }
}

std::vector<SpotView> regularViews(const Page &page, const Library &library, const QString &regionId,
                                   const QDateTime &now)
{
    const auto own = page.content.find(regionId);
    return spotViews(library, own == page.content.end() ? SpotList() : own->second, now);
}

LayoutLog layoutLog(const Page &page, const QString &name)
{
    LayoutLog log;
    if (page.layoutRegionCount > maxRegions)
        log.capped = QStringLiteral("Layout %1: %2 Regionen, nur die ersten %3 werden gezeigt")
                         .arg(name)
                         .arg(page.layoutRegionCount)
                         .arg(maxRegions);
    // The capped line survives a body failure, but the failure line then ends the log without page
    // or inventory lines.
    if (page.contentError) {
        log.failure = QStringLiteral("Layout-Log fehlgeschlagen: ") + *page.contentError;
        return log;
    }
    QStringList inventory;
    int sectors = 0;
    int web = 0;
    int video = 0;
    for (const PageRegion &region : page.regions) {
        if (region.navSector) {
            ++sectors;
            inventory << QStringLiteral("%1#z%2->%3")
                             .arg(region.id)
                             .arg(region.zIndex)
                             .arg(region.navTarget.isEmpty() ? QStringLiteral("KEIN-ZIEL") : region.navTarget);
            continue;
        }
        for (const SpotView &view : region.views) {
            // Only views of the region's own spots are counted.
            if (view.adHoc)
                continue;
            web += view.kind == SpotKind::web ? 1 : 0;
            video += view.kind == SpotKind::video ? 1 : 0;
        }
    }
    log.page = QStringLiteral("Seite \"%1\": %2 Regionen, %3 Nav-Sektoren, web=%4 video=%5")
                   .arg(name)
                   .arg(page.regions.size())
                   .arg(sectors)
                   .arg(web)
                   .arg(video);
    if (!inventory.isEmpty())
        log.inventory = QStringLiteral("Nav-Inventar: ") + inventory.join(QStringLiteral(" | "));
    return log;
}

QUrl screenImage(const Library &library, const QString &file)
{
    const QString trimmed = file.trimmed();
    if (trimmed.isEmpty())
        return {};
    return library.source().imageOf(Library::screenPath(trimmed));
}

} // namespace stage
