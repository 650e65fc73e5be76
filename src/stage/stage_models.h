#pragma once

// The list models QML draws the stage from: the regions of the page on show, the layers of one
// region, and the slots of the warm pool. Rows are kept by key: a row stays the same row (and its
// delegate the same item) while its key stays; only rows whose key goes are removed, and only
// new keys are inserted. UI thread only.

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <map>
#include <type_traits>
#include <vector>

class RegionContent;

namespace stage {

// The row bookkeeping shared by the stage's models.
class KeyedListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // Brings `rows` to `wanted`: rows whose key is not wanted are removed, wanted keys that are
    // new are inserted at their place, and a kept row is brought up to date by `update(row,
    // wantedRow)`, which tells whether anything changed (then its data changes). When the kept
    // keys are in another order than in `wanted`, the rows are reset instead. Keys are looked up
    // in a map and neighbouring rows are removed or inserted as one range, so that a page of
    // many regions costs one insertion, not one per row (each of which the views would handle
    // by walking all their items).
    template<typename Row, typename KeyOf, typename Update>
    void syncRows(std::vector<Row> &rows, const std::vector<Row> &wanted, KeyOf keyOf, Update update)
    {
        using Key = std::decay_t<decltype(keyOf(wanted.front()))>;
        std::map<Key, size_t> wantedAt;
        for (size_t i = 0; i < wanted.size(); ++i)
            wantedAt.emplace(keyOf(wanted[i]), i);
        // Kept rows must appear in `wanted` in the same order.
        bool ordered = true;
        size_t last = 0;
        bool anyKept = false;
        for (const Row &row : rows) {
            const auto at = wantedAt.find(keyOf(row));
            if (at == wantedAt.end())
                continue;
            if (anyKept && at->second < last) {
                ordered = false;
                break;
            }
            anyKept = true;
            last = at->second;
        }
        if (!ordered) {
            beginResetModel();
            rows = wanted;
            endResetModel();
            return;
        }
        // Removes the rows whose keys went, each run of neighbours at once, from the end.
        for (int end = int(rows.size()) - 1; end >= 0;) {
            if (wantedAt.count(keyOf(rows[size_t(end)]))) {
                --end;
                continue;
            }
            int first = end;
            while (first > 0 && !wantedAt.count(keyOf(rows[size_t(first - 1)])))
                --first;
            beginRemoveRows({}, first, end);
            rows.erase(rows.begin() + first, rows.begin() + end + 1);
            endRemoveRows();
            end = first - 1;
        }
        // The kept rows are now `wanted` without its new keys, in the same order: updates them
        // and inserts each run of new keys (up to the next kept row) at once.
        for (int j = 0; j < int(wanted.size());) {
            const bool keptHere = j < int(rows.size());
            if (keptHere && keyOf(rows[size_t(j)]) == keyOf(wanted[size_t(j)])) {
                if (update(rows[size_t(j)], wanted[size_t(j)]))
                    emit dataChanged(index(j), index(j));
                ++j;
                continue;
            }
            int end = j;
            while (end + 1 < int(wanted.size())
                   && !(keptHere && keyOf(wanted[size_t(end + 1)]) == keyOf(rows[size_t(j)])))
                ++end;
            beginInsertRows({}, j, end);
            rows.insert(rows.begin() + j, wanted.begin() + j, wanted.begin() + end + 1);
            endInsertRows();
            j = end + 1;
        }
    }
};

// The layers of one region, the oldest first. A layer keeps its transition time from the moment
// it was added.
class LayerListModel : public KeyedListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by a region")

public:
    struct Row
    {
        int layerId = 0;
        int spotIndex = 0; // into the region's views
        bool shown = false;
        int fadeMs = 0;
    };
    enum Role { layerIdRole = Qt::UserRole + 1, spotIndexRole, shownRole, fadeMsRole };

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void update(const std::vector<Row> &rows);
    const std::vector<Row> &rows() const { return _rows; }

private:
    std::vector<Row> _rows;
};

// The regions of the page on show, in drawing order, followed by those of a page being prepared
// (not shown yet). A region keeps its row while its page stays; a new page's rows stay the same
// rows when it goes on show, and the old page's rows go in the same update.
class RegionListModel : public KeyedListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the stage")

public:
    struct Row
    {
        int pageSerial = 0;
        int position = 0; // in the page's drawing order
        QString regionId;
        QRectF rect;      // canvas units
        QColor fillColor; // transparent without a colour
        QUrl backgroundImage;
        bool navSector = false;
        bool tappable = false; // a navigation sector with a target
        QUrl navPage;          // a navigation sector's caption page (local file); empty otherwise
        double regionRotation = 0;
        double regionOpacity = 1; // 0 … 1
        int animation = 0;
        bool pooled = false;      // drawn by the warm pool instead
        QPointer<RegionContent> content;
        // On screen; false for a region of a page being prepared unseen, which keeps its row
        // (and view) when the page is shown.
        bool shown = true;

        bool operator==(const Row &) const = default;
    };
    enum Role {
        regionIdRole = Qt::UserRole + 1,
        rectRole,
        fillColorRole,
        backgroundImageRole,
        navSectorRole,
        navPageRole,
        tappableRole,
        regionRotationRole,
        regionOpacityRole,
        animationRole,
        pooledRole,
        contentRole,
        orderRole,
        shownRole,
    };

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void update(const std::vector<Row> &rows);
    const std::vector<Row> &rows() const { return _rows; }

private:
    std::vector<Row> _rows;
};

// The web and video slots of the warm pool, each placed in window units: on screen while its
// playlist is on show, far off screen otherwise.
class PoolSlotModel : public KeyedListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the stage")

public:
    struct Row
    {
        QString key; // kind + ":" + playlist + "|" + region id
        QString kind; // "web" or "vid"
        QString playlist;
        QString regionId;
        bool active = false;
        QRectF rect; // window units

        bool operator==(const Row &) const = default;
    };
    enum Role { keyRole = Qt::UserRole + 1, kindRole, playlistRole, regionIdRole, activeRole, leftRole, topRole,
                widthRole, heightRole };

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void update(const std::vector<Row> &rows);
    const std::vector<Row> &rows() const { return _rows; }

private:
    std::vector<Row> _rows;
};

} // namespace stage
