/*
 * Reads a news-grid data file, a script holding a JSON array of articles, into NewsGridItem
 * records, turns each into a QML map and lets QML rotate through them. parseNewsDataJs cuts the
 * array out of the script and reads every entry's fields; any field of the wrong type throws
 * WrongType, and the single catch turns that into no articles at all. NewsGridFile::setSource
 * starts readNewsGridFile on the worker pool and stores the result through _finish. Only the
 * latest read is ever kept, because changing the source first deletes the watcher of the earlier
 * read.
 */
#include "news_grid.h"

#include "storage/worker_pool.h"

#include <QDir>
#include <QFile>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include <climits>
#include <cmath>
#include <stdexcept>

namespace stage {

namespace {

using Json = nlohmann::ordered_json;

// A value of the wrong type somewhere in the file: the whole file is unusable.
struct WrongType : std::runtime_error
{
    // Thrown by textField and durationField and caught by the catch-all in parseNewsDataJs.
    WrongType() : std::runtime_error("wrong type") {}
};

QString textField(const Json &object, const char *key)
{
    const auto it = object.find(key);
    // A missing or null field gives an empty text, but a number, bool, array or object makes the
    // whole file fail.
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw WrongType();
    return QString::fromStdString(it->get<std::string>());
}

int durationField(const Json &object)
{
    const auto it = object.find("spotDuration");
    if (it == object.end() || it->is_null())
        return 20;
    // The unsigned branch comes first so that large positive values are read without loss, then
    // clamped: 3000000000 gives INT_MAX. Floats are truncated, so 12.9 gives 12 and -0.5 gives 0,
    // which newsGridDwellMs then turns into 10 s.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        return v > std::uint64_t(INT_MAX) ? INT_MAX : int(v);
    }
    if (it->is_number_integer()) {
        const auto v = it->get<std::int64_t>();
        return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
    }
    if (it->is_number_float()) {
        const double v = std::trunc(it->get<double>());
        return v >= double(INT_MAX) ? INT_MAX : v <= double(INT_MIN) ? INT_MIN : int(v);
    }
    throw WrongType();
}

std::optional<QString> imageField(const Json &object)
{
    const auto it = object.find("image");
    // Unlike the text fields, an image of the wrong type does not fail the file; the article
    // simply has no picture.
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    QString name = QString::fromStdString(it->get<std::string>());
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

} // namespace

std::vector<NewsGridItem> parseNewsDataJs(const QString &text)
{
    // The slice runs from the first "[" to the last "]", so "var data = [...];" leaves only the
    // array. A "]" inside a string after the real array would widen the slice and make the parse
    // fail.
    const qsizetype open = text.indexOf(u'[');
    const qsizetype close = text.lastIndexOf(u']');
    if (open < 0 || close < 0 || close < open)
        return {};
    const QByteArray array = text.mid(open, close - open + 1).toUtf8();
    std::vector<NewsGridItem> items;
    try {
        const Json value = Json::parse(array.constBegin(), array.constEnd());
        if (!value.is_array())
            return {};
        for (const Json &entry : value) {
            if (!entry.is_object())
                continue;
            NewsGridItem item;
            item.headline = textField(entry, "headline");
            item.subline = textField(entry, "subline");
            item.source = textField(entry, "source");
            item.textmessage = textField(entry, "textmessage");
            item.image = imageField(entry);
            item.spotDuration = durationField(entry);
            items.push_back(std::move(item));
        }
    } catch (...) {
        return {};
    }
    return items;
}

int newsGridDwellMs(int spotDuration)
{
    // The product is formed in 64 bits so that a large duration cannot overflow before the clamp:
    // 20 gives 20000 ms, while INT_MAX seconds give INT_MAX ms.
    const qint64 seconds = spotDuration <= 0 ? 10 : spotDuration;
    return int(std::min<qint64>(seconds * 1000, INT_MAX));
}

int nextNewsGridIndex(int index, int count)
{
    // Any index that is negative, past the end or on the last article gives 0: with a count of 3,
    // index 2 gives 0 and index 5 gives 0.
    if (count <= 0 || index < 0 || index + 1 >= count)
        return 0;
    return index + 1;
}

QString newsGridImagePath(const QString &folder, const QString &name)
{
    // Rejects names such as "C:/x", "/etc/x" and "a\\b" before the segments are checked.
    if (name.isEmpty() || folder.isEmpty() || name.contains(u'\\') || name.contains(u':') || name.startsWith(u'/'))
        return {};
    const QStringList segments = name.split(u'/');
    // "img/../../x" is rejected, while "." and empty segments (as in "a//b") pass through
    // unchanged.
    for (const QString &segment : segments) {
        if (segment == QLatin1String(".."))
            return {};
    }
    return folder + u'/' + name;
}

QVariantMap newsGridItemMap(const NewsGridItem &item, const QString &folder)
{
    const QString picture = item.image ? newsGridImagePath(folder, *item.image) : QString();
    return QVariantMap{
        {QStringLiteral("headline"), item.headline},
        {QStringLiteral("subline"), item.subline},
        {QStringLiteral("source"), item.source},
        {QStringLiteral("textmessage"), item.textmessage},
        {QStringLiteral("image"), picture.isEmpty() ? QString() : QUrl::fromLocalFile(picture).toString()},
        {QStringLiteral("dwellMs"), newsGridDwellMs(item.spotDuration)},
    };
}

QVariantList readNewsGridFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype slash = path.lastIndexOf(u'/');
    // With no slash in the path the folder is empty, so newsGridImagePath rejects every picture of
    // that file.
    const QString folder = slash < 0 ? QString() : path.left(slash);
    QVariantList items;
    for (const NewsGridItem &item : parseNewsDataJs(text))
        items.push_back(newsGridItemMap(item, folder));
    return items;
}

} // namespace stage

void NewsGridFile::setSource(const QUrl &source)
{
    if (source == _source)
        return;
    _source = source;
    emit sourceChanged();
    // Deleting the previous watcher also removes its finished connection, so a read for the old
    // source can never reach _finish.
    _reading.reset();
    if (!_items.isEmpty()) {
        _items.clear();
        emit itemsChanged();
    }
    if (_loaded) {
        _loaded = false;
        emit loadedChanged();
    }
    // The stage may add "?v=N" so that a changed file is a new URL; the file is the same.
    const QString path = source.isLocalFile() ? source.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toLocalFile()
                                              : QString();
    if (path.isEmpty()) {
        _finish({});
        return;
    }
    // Once the pool has shut down, the file is read at once on this thread.
    if (worker_pool::isShutDown()) {
        _finish(stage::readNewsGridFile(path));
        return;
    }
    _reading = std::make_unique<QFutureWatcher<QVariantList>>();
    QFutureWatcher<QVariantList> *watcher = _reading.get();
    // The lambda's raw `this` and `watcher` are used only while the connection exists, and that
    // lasts no longer than the watcher held in `_reading`.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path] {
        const QFuture<QVariantList> done = watcher->future();
        // A run the pool dropped never read the file: read it here instead.
        QVariantList items = done.isCanceled() || done.resultCount() == 0 ? stage::readNewsGridFile(path)
                                                                          : done.result();
        _finish(std::move(items));
    });
    watcher->setFuture(QtConcurrent::run(&worker_pool::instance(), [path] { return stage::readNewsGridFile(path); }));
}

int NewsGridFile::dwellMs(int index) const
{
    // Outside the list the default wait applies: newsGridDwellMs(0) gives 10000 ms.
    if (index < 0 || index >= _items.size())
        return stage::newsGridDwellMs(0);
    return _items.at(index).toMap().value(QStringLiteral("dwellMs")).toInt();
}

void NewsGridFile::_finish(QVariantList items)
{
    // An empty result sends no itemsChanged, since setSource already cleared the list.
    // loadedChanged is always sent, because setSource set `_loaded` to false before starting the
    // read.
    if (!items.isEmpty()) {
        _items = std::move(items);
        emit itemsChanged();
    }
    _loaded = true;
    emit loadedChanged();
}
