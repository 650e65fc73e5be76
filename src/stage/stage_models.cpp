/*
 * Implements the three list models QML draws the stage from. Each model exposes its row struct
 * field by field under named roles, and each update() hands the wanted rows to syncRows together
 * with the row's key and a rule for bringing a kept row up to date. Layers are keyed by layer id,
 * and only their shown flag is ever refreshed. Regions are keyed by page serial and position, and
 * pool slots by their key string; a kept region or slot row is replaced whole when any field
 * differs.
 */
#include "stage_models.h"

#include "stage/region_content.h"

namespace stage {

// --- LayerListModel ------------------------------------------------------------------------

int LayerListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invalid root index has children.
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant LayerListModel::data(const QModelIndex &index, int role) const
{
    // A valid index never has a negative row, and a row past the end gives an empty variant.
    if (!index.isValid() || index.row() >= int(_rows.size()))
        return {};
    const Row &row = _rows[size_t(index.row())];
    switch (role) {
    case layerIdRole:
        return row.layerId;
    case spotIndexRole:
        return row.spotIndex;
    case shownRole:
        return row.shown;
    case fadeMsRole:
        return row.fadeMs;
    }
    return {};
}

QHash<int, QByteArray> LayerListModel::roleNames() const
{
    return {{layerIdRole, "layerId"}, {spotIndexRole, "spotIndex"}, {shownRole, "shown"}, {fadeMsRole, "fadeMs"}};
}

void LayerListModel::update(const std::vector<Row> &rows)
{
    // A kept layer keeps the spot index and fade time it was added with, even when the wanted row
    // differs. Only shown is copied over, and dataChanged fires only when it flips.
    syncRows(_rows, rows, [](const Row &r) { return r.layerId; }, [](Row &row, const Row &want) {
        if (row.shown == want.shown)
            return false;
        row.shown = want.shown;
        return true;
    });
}

// --- RegionListModel -----------------------------------------------------------------------

int RegionListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant RegionListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(_rows.size()))
        return {};
    const Row &row = _rows[size_t(index.row())];
    switch (role) {
    case regionIdRole:
        return row.regionId;
    case rectRole:
        return row.rect;
    case fillColorRole:
        return row.fillColor;
    case backgroundImageRole:
        return row.backgroundImage;
    case navSectorRole:
        return row.navSector;
    case navPageRole:
        return row.navPage;
    case tappableRole:
        return row.tappable;
    case regionRotationRole:
        return row.regionRotation;
    case regionOpacityRole:
        return row.regionOpacity;
    case animationRole:
        return row.animation;
    case pooledRole:
        return row.pooled;
    case contentRole:
        // The content goes to QML as a plain QObject, and a RegionContent that has been deleted
        // reads as null through the QPointer.
        return QVariant::fromValue(static_cast<QObject *>(row.content.data()));
    case orderRole:
        return row.position;
    case shownRole:
        return row.shown;
    }
    return {};
}

QHash<int, QByteArray> RegionListModel::roleNames() const
{
    // QML must use these names: the shown flag is published as "onShow" and the position as
    // "order".
    return {{regionIdRole, "regionId"},
            {rectRole, "rect"},
            {fillColorRole, "fillColor"},
            {backgroundImageRole, "backgroundImage"},
            {navSectorRole, "navSector"},
            {navPageRole, "navPage"},
            {tappableRole, "tappable"},
            {regionRotationRole, "regionRotation"},
            {regionOpacityRole, "regionOpacity"},
            {animationRole, "animation"},
            {pooledRole, "pooled"},
            {contentRole, "content"},
            {orderRole, "order"},
            {shownRole, "onShow"}};
}

void RegionListModel::update(const std::vector<Row> &rows)
{
    // A region at the same position of the same page keeps its row and delegate even when its id
    // or content changes, while a new page serial brings new rows.
    syncRows(_rows, rows, [](const Row &r) { return std::pair(r.pageSerial, r.position); },
             [](Row &row, const Row &want) {
                 if (row == want)
                     return false;
                 row = want;
                 return true;
             });
}

// --- PoolSlotModel -------------------------------------------------------------------------

int PoolSlotModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant PoolSlotModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(_rows.size()))
        return {};
    const Row &row = _rows[size_t(index.row())];
    switch (role) {
    case keyRole:
        return row.key;
    case kindRole:
        return row.kind;
    case playlistRole:
        return row.playlist;
    case regionIdRole:
        return row.regionId;
    case activeRole:
        return row.active;
    case leftRole:
        return row.rect.left();
    case topRole:
        return row.rect.top();
    case widthRole:
        return row.rect.width();
    case heightRole:
        return row.rect.height();
    }
    return {};
}

QHash<int, QByteArray> PoolSlotModel::roleNames() const
{
    // Left and top are published as slotLeft and slotTop, and width and height under their own
    // names.
    return {{keyRole, "key"},       {kindRole, "kind"},     {playlistRole, "playlist"},
            {regionIdRole, "regionId"}, {activeRole, "active"}, {leftRole, "slotLeft"},
            {topRole, "slotTop"},       {widthRole, "width"},   {heightRole, "height"}};
}

void PoolSlotModel::update(const std::vector<Row> &rows)
{
    syncRows(_rows, rows, [](const Row &r) { return r.key; }, [](Row &row, const Row &want) {
        if (row == want)
            return false;
        row = want;
        return true;
    });
}

} // namespace stage
