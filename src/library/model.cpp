#include "model.h"

#include "storage/screen_layout.h"
#include "storage/worker_pool.h"

#include <QRegularExpression>
#include <QTime>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cctype>
#include <cmath>
#include <exception>
#include <limits>

using model::asText;

namespace {

const Json &nullJson()
{
    static const Json null;
    return null;
}

// The caller's own copy of a cached document, made on a worker: a document can be tens of MB.
// Cached documents are never changed, so the worker may read one while the UI thread does.
// The copy travels behind a pointer: awaiting a QFuture copies its result.
QCoro::Task<Json> copyOf(std::shared_ptr<const Json> document)
{
    QFuture<std::shared_ptr<Json>> copying = QtConcurrent::run(
        &worker_pool::instance(), [document] { return std::make_shared<Json>(*document); });
    const std::shared_ptr<Json> copied = co_await copying;
    Json copy = std::move(*copied);
    co_return copy;
}

std::string key(const QString &text)
{
    return text.toStdString();
}

// `map`[`name`]; null when the key is missing or `map` is null. A value of another kind where
// an object is expected is a malformed document.
const Json &field(const Json &map, const char *name, const char *mapName)
{
    if (map.is_null())
        return nullJson();
    if (!map.is_object())
        throw ContentError(QStringLiteral("Playlist fehlerhaft: \"%1\" ist kein Objekt").arg(QLatin1String(mapName)));
    const auto it = map.find(name);
    return it == map.end() ? nullJson() : *it;
}

// Calls `fn` for every sequence of "Body" → "Exclusives" → "Pars" → "Sequenzen", in order.
template<typename Fn>
void forEachSequence(const Json &playlist, Fn fn)
{
    const Json &body = field(playlist, "Body", "Playlist");
    for (const Json &exclusive : model::asMapList(field(body, "Exclusives", "Body")))
        for (const Json &par : model::asMapList(exclusive.value("Pars", Json())))
            for (const Json &sequence : model::asMapList(par.value("Sequenzen", Json())))
                fn(sequence);
}

// A playlist file's path inside the library's root.
QString playlistPath(const QString &file)
{
    return u'/' + ScreenLayout::playlistsName + u'/' + file;
}

// A member that may be missing: none when missing or null, else its text form.
std::optional<QString> optionalText(const Json &item, const char *name)
{
    const auto it = item.find(name);
    if (it == item.end() || it->is_null())
        return std::nullopt;
    return asText(*it);
}

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

// ---------------------------------------------------------------------------------------------

Spot Spot::fromJson(const Json &item)
{
    Spot spot;
    if (!item.is_object())
        return spot;
    spot.source = asText(item.value("Source", Json()));
    spot.transIn = optionalText(item, "TransIn");
    spot.fill = optionalText(item, "fill");
    spot.alignH = optionalText(item, "alignH");
    spot.alignV = optionalText(item, "alignV");
    spot.fillFullscreen = optionalText(item, "fillFullscreen");
    spot.alignHFullscreen = optionalText(item, "alignHFullscreen");
    spot.alignVFullscreen = optionalText(item, "alignVFullscreen");
    return spot;
}

bool AdHocInsert::isActive(const QDateTime &now) const
{
    return canStart && needStart && *canStart <= now && now <= *needStart;
}

struct Library::State
{
    LocalSource source;
    Json manifest;
    std::map<QString, std::shared_ptr<const Json>> cache;
    QHash<QString, qsizetype> bundleIndex; // bundle name → position in manifest["bundles"]
};

Library::Library(LocalSource source, Json manifest)
    : _s(std::make_shared<State>(State{std::move(source), std::move(manifest), {}, {}}))
{
    const auto it = _s->manifest.find("bundles");
    if (it != _s->manifest.end() && it->is_object()) {
        qsizetype i = 0;
        for (auto b = it->begin(); b != it->end(); ++b, ++i)
            _s->bundleIndex.insert(QString::fromStdString(b.key()), i);
    }
}

const LocalSource &Library::source() const { return _s->source; }
const Json &Library::manifest() const { return _s->manifest; }
const std::map<QString, std::shared_ptr<const Json>> &Library::playlistCache() const { return _s->cache; }

QString Library::startPlaylist() const
{
    const auto it = _s->manifest.find("startPlaylist");
    return it != _s->manifest.end() && it->is_string() ? asText(*it) : QString();
}

Json Library::playlists() const
{
    const auto it = _s->manifest.find("playlists");
    return it != _s->manifest.end() && it->is_object() ? *it : Json::object();
}

Json Library::nav() const
{
    const auto it = _s->manifest.find("nav");
    return it != _s->manifest.end() && it->is_object() ? *it : Json::object();
}

double Library::canvasW() const
{
    const auto it = _s->manifest.find("canvas");
    if (it != _s->manifest.end() && it->is_array() && it->size() == 2 && (*it)[0].is_number())
        return (*it)[0].get<double>();
    return 3840;
}

double Library::canvasH() const
{
    const auto it = _s->manifest.find("canvas");
    if (it != _s->manifest.end() && it->is_array() && it->size() == 2 && (*it)[1].is_number())
        return (*it)[1].get<double>();
    return 2160;
}

bool Library::hasPlaylist(const QString &name) const
{
    const auto it = _s->manifest.find("playlists");
    return it != _s->manifest.end() && it->is_object() && it->contains(key(name));
}

const Json *Library::bundle(const QString &name) const
{
    const auto pos = _s->bundleIndex.constFind(name);
    if (pos == _s->bundleIndex.constEnd())
        return nullptr;
    // Object iterators cannot jump; the object's storage is a vector in insertion order.
    const auto &entries = static_cast<const Json::object_t::Container &>(
        _s->manifest.find("bundles")->get_ref<const Json::object_t &>());
    return &entries[size_t(*pos)].second;
}

QString Library::navHtmlPath(const QString &id)
{
    return ScreenLayout::navigationPath(id);
}

QString Library::screenPath(const QString &file)
{
    return ScreenLayout::screensPath(file);
}

QCoro::Task<Json> Library::playlist(QString name)
{
    // The state is held by this frame, so a library dropped while the read waits stays whole.
    const std::shared_ptr<State> s = _s;
    if (const auto cached = s->cache.find(name); cached != s->cache.end()) {
        QCoro::Task<Json> copying = copyOf(cached->second);
        // A named copy: GCC 12 moves from the operand of `co_return` even when it is not a
        // local.
        Json copy = co_await std::move(copying);
        co_return copy;
    }

    QString file;
    const auto list = s->manifest.find("playlists");
    if (list != s->manifest.end() && list->is_object()) {
        const auto entry = list->find(key(name));
        if (entry != list->end())
            file = asText(*entry);
    }
    if (file.isEmpty())
        throw ContentError(QStringLiteral("Playlist unbekannt: ") + name);

    // Reading and parsing run on a worker (see ContentSource::json). Arguments and tasks are
    // named before each co_await: GCC 12 destroys temporaries inside a co_await expression twice.
    std::optional<Json> document;
    std::exception_ptr firstError;
    const QString path = playlistPath(file);
    try {
        QCoro::Task<Json> reading = s->source.json(path);
        document = co_await std::move(reading);
    } catch (const ContentFileError &) {
        firstError = std::current_exception();
    }
    if (!document) {
        // The sync may have replaced the file by one with a new GUID prefix and the same rest.
        std::optional<QString> newer;
        if (const auto suffix = model::stablePlaylistSuffix(file)) {
            QCoro::Task<std::optional<QString>> listing = s->source.newestPlaylistWithSuffix(*suffix);
            newer = co_await std::move(listing);
        }
        if (!newer || *newer == file)
            std::rethrow_exception(firstError);
        const QString newerPath = playlistPath(*newer);
        QCoro::Task<Json> reading = s->source.json(newerPath);
        document = co_await std::move(reading);
    }
    // The document moves into the cache; the caller gets a copy made on a worker.
    auto cached = std::make_shared<const Json>(std::move(*document));
    s->cache[name] = cached;
    QCoro::Task<Json> copying = copyOf(std::move(cached));
    Json copy = co_await std::move(copying);
    co_return copy;
}

// ---------------------------------------------------------------------------------------------

namespace model {

std::optional<QString> stablePlaylistSuffix(const QString &name)
{
    static const QRegularExpression guidPrefixRe(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}(.+)\\z"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = guidPrefixRe.match(name);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}


QString asText(const Json &value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    return QString::fromStdString(value.dump());
}

std::vector<Json> asMapList(const Json &value)
{
    std::vector<Json> out;
    if (value.is_object()) {
        out.push_back(value);
    } else if (value.is_array()) {
        for (const Json &member : value)
            if (member.is_object())
                out.push_back(member);
    }
    return out;
}

std::optional<Json> layoutOf(const Json &playlist)
{
    const Json &head = field(playlist, "Head", "Playlist");
    const Json &sw = field(head, "Switch", "Head");
    const std::vector<Json> layouts = asMapList(field(sw, "Layouts", "Switch"));
    if (layouts.empty())
        return std::nullopt;
    return layouts.front();
}

RegionSpots contentByRegion(const Json &playlist)
{
    RegionSpots out;
    forEachSequence(playlist, [&out](const Json &sequence) {
        const std::vector<Json> spots = asMapList(sequence.value("Content", Json()));
        if (spots.empty())
            return;
        const Json &region = sequence.contains("Region") && !sequence["Region"].is_null()
                                 ? sequence["Region"]
                                 : spots.front().value("Region", Json());
        SpotList &list = out[asText(region)];
        for (const Json &spot : spots)
            list.push_back(Spot::fromJson(spot));
    });
    return out;
}

std::map<QString, std::vector<AdHocInsert>> adHocByRegion(const Json &playlist)
{
    std::map<QString, std::vector<AdHocInsert>> out;
    forEachSequence(playlist, [&out](const Json &sequence) {
        const std::vector<Json> blocks = asMapList(sequence.value("AdHocContent", Json()));
        if (blocks.empty())
            return;
        std::vector<AdHocInsert> &list = out[asText(sequence.value("Region", Json()))];
        for (const Json &block : blocks)
            if (auto insert = parseAdHoc(block))
                list.push_back(std::move(*insert));
    });
    return out;
}

std::optional<AdHocInsert> parseAdHoc(const Json &block)
{
    AdHocInsert insert;
    const QString containerId = play_event::guidOrZero(asText(block.value("AdHocContainerId", Json())));
    for (const Json &container : asMapList(block.value("Containers", Json()))) {
        const QString blockId = play_event::guidOrZero(asText(container.value("Id", Json())));
        for (const Json &entry : asMapList(container.value("ContentList", Json()))) {
            const auto xap = entry.find("Xap");
            if (xap == entry.end() || !xap->is_object())
                continue;
            Spot spot = Spot::fromJson(*xap);
            AdHocEventInfo ids;
            ids.adHocContentId = play_event::guidOrZero(asText(entry.value("Id", Json())));
            ids.adHocContainerId = containerId;
            ids.adHocBlockId = blockId;
            ids.spotId = play_event::guidOrZero(asText(xap->value("FileSource", Json())));
            spot.adHoc = std::move(ids);
            insert.spots.push_back(std::move(spot));
        }
    }
    insert.canStart = adHocDateTime(block, "CanStartTime");
    if (insert.spots.empty() && !insert.canStart)
        return std::nullopt;
    insert.needStart = adHocDateTime(block, "NeedStartTime");
    return insert;
}

std::optional<qint64> asInt(const Json &value)
{
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
            return std::nullopt;
        return qint64(d);
    }
    bool ok = false;
    const qint64 v = asText(value).trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<QDateTime> adHocDateTime(const Json &block, const char *timeKey)
{
    const auto year = asInt(block.value("Year", Json()));
    const auto month = asInt(block.value("Month", Json()));
    const auto day = asInt(block.value("Day", Json()));
    if (!year || !month || !day)
        return std::nullopt;

    const Json &time = block.value(timeKey, Json());
    auto part = [&time](const char *first, const char *second) -> qint64 {
        if (!time.is_object())
            return 0;
        const Json &v = time.contains(first) ? time[first] : time.value(second, Json());
        return asInt(v).value_or(0);
    };
    const qint64 h = part("Hours", "_hours");
    const qint64 mi = part("Minutes", "_minutes");
    const qint64 s = part("Seconds", "_seconds");
    const qint64 ms = part("Milliseconds", "_milliseconds");

    // Anything beyond these bounds cannot name a date anyway; they keep the sums below exact.
    constexpr qint64 big = qint64(1) << 40;
    for (qint64 v : {*year, *month, *day, h, mi, s, ms})
        if (v > big || v < -big)
            return std::nullopt;

    // Carry the time of day into days, then months into years, then days into the date; the
    // wall-clock time is kept, so a DST change in between does not shift it.
    constexpr qint64 msPerDay = 24LL * 60 * 60 * 1000;
    const qint64 totalMs = ((h * 60 + mi) * 60 + s) * 1000 + ms;
    const qint64 dayCarry = floorDiv(totalMs, msPerDay);
    const qint64 msOfDay = totalMs - dayCarry * msPerDay;
    const qint64 m0 = *month - 1;
    const qint64 y = *year + floorDiv(m0, 12);
    const int m = int(m0 - floorDiv(m0, 12) * 12) + 1;
    if (y < -1000000 || y > 1000000)
        return std::nullopt;
    const QDate date = QDate(int(y), m, 1).addDays(*day - 1 + dayCarry);
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(msOfDay)));
}

void mergeActiveAdHoc(RegionSpots &content, const Json &playlist, const QDateTime &now)
{
    for (const auto &[region, inserts] : adHocByRegion(playlist)) {
        SpotList active = activeAdHocSpots(inserts, now);
        if (active.empty())
            continue;
        SpotList &list = content[region];
        for (Spot &spot : active)
            list.push_back(std::move(spot));
    }
}

SpotList activeAdHocSpots(const std::vector<AdHocInsert> &inserts, const QDateTime &now)
{
    SpotList out;
    for (const AdHocInsert &insert : inserts)
        if (insert.isActive(now))
            out.insert(out.end(), insert.spots.begin(), insert.spots.end());
    return out;
}

std::optional<QDateTime> nextAdHocBoundary(const std::vector<AdHocInsert> &inserts, const QDateTime &now)
{
    std::optional<QDateTime> next;
    for (const AdHocInsert &insert : inserts)
        for (const auto &t : {insert.canStart, insert.needStart})
            if (t && *t > now && (!next || *t < *next))
                next = t;
    return next;
}

bool sectorSoundOn(const Json &region)
{
    if (!region.is_object())
        return false;
    const auto it = region.find("Sound");
    if (it == region.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    return asText(*it).toLower() == QLatin1String("true");
}

std::optional<ColorArgb> qztColor(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QString hex = text;
    const qsizetype hash = hex.indexOf(u'#');
    if (hash >= 0)
        hex.remove(hash, 1);
    if (hex.size() == 6)
        hex.prepend(QLatin1String("ff"));
    if (hex.isEmpty() || hex.size() > 16)
        return std::nullopt;
    for (QChar c : hex)
        if (!isxdigit(c.unicode() < 128 ? int(c.unicode()) : 0))
            return std::nullopt;
    const quint64 v = hex.toULongLong(nullptr, 16);
    return ColorArgb{quint8(v >> 24), quint8(v >> 16), quint8(v >> 8), quint8(v)};
}

} // namespace model
