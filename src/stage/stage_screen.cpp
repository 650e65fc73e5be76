#include "stage_screen.h"

#include "library/schedule.h"
#include "stage/decoded_images.h"
#include "stage/image_fit.h"
#include "storage/debug_log.h"
#include "storage/unhandled.h"
#include "storage/worker_pool.h"
#include "storage/player_error.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>
#include <utility>

using stage::Alignment;
using stage::FitMode;

namespace {

QString text(const Json &object, const char *key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer())
        return QString::number(it->get<qint64>());
    if (it->is_number())
        return QString::number(it->get<double>());
    if (it->is_boolean())
        return it->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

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

// The idle playlist's name without a trailing ".xml" (any case).
std::optional<QString> idleName(const std::optional<QString> &idle)
{
    if (!idle || idle->isEmpty())
        return std::nullopt;
    QString name = *idle;
    if (name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

QUrl screenImage(const Library &library, const QString &file)
{
    const QString trimmed = file.trimmed();
    if (trimmed.isEmpty())
        return {};
    return library.source().imageOf(Library::screenPath(trimmed));
}

// One picture of a page about to be shown, with the box its view draws it in: a fit mode for
// a fitted picture (FittedImage), none for a region's background (stretched to the box).
struct WarmPicture
{
    QString path;
    QSizeF box;
    std::optional<std::pair<FitMode, Alignment>> fit;
};

// Decodes the picture into the decoded-image cache at the size its view asks for; with no box
// yet (the window has no size) the file is only read.
void warmPicture(const WarmPicture &picture)
{
    if (picture.box.isEmpty()) {
        QFile f(picture.path);
        if (f.open(QIODevice::ReadOnly))
            while (!f.read(1 << 20).isEmpty()) {
            }
        return;
    }
    QSize size(std::max(1, int(picture.box.width())), std::max(1, int(picture.box.height())));
    if (picture.fit) {
        const QSize natural = stage::imageNaturalSize(QUrl::fromLocalFile(picture.path));
        if (natural.isEmpty())
            return;
        const auto [mode, align] = *picture.fit;
        size = stage::decodeSize(
            stage::snapToPixels(stage::fittedRect(QSizeF(natural), picture.box, mode, align)).size(), natural);
    }
    stage::DecodedImageCache::instance().preload(picture.path, size);
}

} // namespace

void StageStatus::publish(const QString &target, qint64 elapsedMs)
{
    _target = target;
    _elapsedMs = elapsedMs;
    emit changed();
}

namespace stage {

double stageScale(double width, double height, double canvasW, double canvasH)
{
    if (canvasW <= 0 || canvasH <= 0 || width <= 0 || height <= 0)
        return 0;
    return std::min(width / canvasW, height / canvasH);
}

std::vector<Json> sortedRegions(const Json &layout)
{
    std::vector<Json> regions;
    if (layout.is_object()) {
        const auto it = layout.find("Regionen");
        if (it != layout.end())
            regions = model::asMapList(*it);
    }
    std::stable_sort(regions.begin(), regions.end(), [](const Json &a, const Json &b) {
        return number(a, "ZIndex") < number(b, "ZIndex");
    });
    return regions;
}

QRectF regionRect(const Json &region)
{
    return QRectF(number(region, "Left"), number(region, "Top"), number(region, "Width"), number(region, "Height"));
}

bool isNavSector(const Json &region)
{
    return number(region, "SektorTyp", -1) == 8;
}

std::optional<SpotView> _singlePoolableView(const Json &region, const std::vector<SpotView> &views)
{
    if (isNavSector(region))
        return std::nullopt;
    if (number(region, "Rotation") != 0 || number(region, "Opacity", 1) < 1)
        return std::nullopt;
    const double animation = number(region, "Animationsnummer");
    if (animation >= 1 && animation <= 10)
        return std::nullopt;
    if (views.size() != 1 || views.front().adHoc)
        return std::nullopt;
    return views.front();
}

std::chrono::milliseconds scheduleDelay(const QDateTime &next, const QDateTime &now)
{
    const qint64 ms = now.msecsTo(next);
    return std::chrono::milliseconds(std::max<qint64>(ms + 250, 1000));
}

double pooledLeft(const QString &slotPlaylist, const QString &target, const QRectF &rect, double scale)
{
    return slotPlaylist == target ? rect.left() * scale : 100000.0;
}

} // namespace stage

// Which ad-hoc spot each sequencer has started and not yet ended, and whether the stage still
// reports at all. Sequencers end their spot when they are destroyed, which for a stage that is
// going may be long after its owner has moved on; the stage ends them itself (stop) and drops
// what comes later.
struct StageScreen::ProofOfPlayGate
{
    ProofOfPlay sink;
    bool open = true;
    int nextSequencer = 0;
    std::map<int, AdHocEventInfo> visible; // by sequencer, in the order they were made
};

StageScreen::StageScreen(Library library, bool warmPool, ProofOfPlay onProofOfPlay, StageStatus *status,
                         Clock &clock, QObject *parent)
    : QObject(parent)
    , _library(std::move(library))
    , _warmPool(warmPool)
    , _proofOfPlay(std::make_shared<ProofOfPlayGate>())
    , _status(status)
    , _clock(clock)
    , _flybackTimer(clock)
    , _scheduleTimer(clock)
{
    _proofOfPlay->sink = std::move(onProofOfPlay);
}

StageScreen::~StageScreen()
{
    stop();
    for (auto &[id, content] : _contents)
        if (content)
            content->deleteLater();
}

void StageScreen::stop()
{
    *_alive = false;
    _flybackTimer.cancel();
    _scheduleTimer.cancel();
    const std::shared_ptr<ProofOfPlayGate> gate = _proofOfPlay;
    if (!gate->open)
        return;
    gate->open = false;
    const std::map<int, AdHocEventInfo> visible = std::exchange(gate->visible, {});
    if (!gate->sink)
        return;
    for (const auto &[sequencer, info] : visible)
        gate->sink(PlayerEvent(info, PlayerEvent::end));
}

bool StageScreen::stopped() const
{
    return !_proofOfPlay->open;
}

StageScreen::ProofOfPlay StageScreen::_proofOfPlayFor()
{
    const int sequencer = _proofOfPlay->nextSequencer++;
    return [gate = _proofOfPlay, sequencer](const PlayerEvent &event) {
        if (!gate->open)
            return;
        if (event.eventType == PlayerEvent::start)
            gate->visible.insert_or_assign(sequencer, event.eventInfo);
        else
            gate->visible.erase(sequencer);
        if (gate->sink)
            gate->sink(event);
    };
}

void StageScreen::start()
{
    unhandled::spawn(_navigate(_library.startPlaylist()));
    unhandled::spawn(_buildPool());
}

void StageScreen::setViewport(double width, double height)
{
    const double scale = stage::stageScale(width, height, canvasW(), canvasH());
    if (scale == _scale)
        return;
    _scale = scale;
    emit scaleChanged();
    if (_playlist)
        _rebuildRegions();
}

QCoro::Task<void> StageScreen::_navigate(QString name, int flybackSec, std::optional<QString> idle)
{
    if (name.isEmpty()) {
        dlog(QStringLiteral("nav"), QStringLiteral("navigate: leerer Zielname ignoriert"));
        co_return;
    }
    dlog(QStringLiteral("nav"), QStringLiteral("navigate -> \"%1\" (flyback=%2s, idle=%3)")
                                    .arg(name)
                                    .arg(flybackSec)
                                    .arg(idle ? *idle : QStringLiteral("null")));
    QElapsedTimer stopwatch;
    stopwatch.start();
    const std::shared_ptr<bool> alive = _alive;
    QString failure;
    try {
        QCoro::Task<Json> loading = _library.playlist(name);
        Json document = co_await std::move(loading);
        if (!*alive)
            co_return;
        QCoro::Task<void> warming = _warmUp(document);
        co_await std::move(warming);
        if (!*alive)
            co_return;

        _playlist = std::move(document);
        _target = name;
        _error.clear();
        _flybackSec = flybackSec;
        _idleTarget = idleName(idle);
        ++_pageSerial;
        // A new page starts every region afresh. The old sequencers go once the views that
        // draw them have let go (ending their proof of play at once).
        for (auto &[id, content] : _contents)
            if (content)
                content->deleteLater();
        _contents.clear();
        _rebuildRegions();
        emit pageChanged();
        emit errorChanged();
        if (_status)
            _status->publish(name, stopwatch.elapsed());
        _logLayout(name, *_playlist);
        _resetFlyback();
        _armScheduleTimer(*_playlist);
        co_return;
    } catch (const std::exception &e) {
        failure = errorText(e);
    } catch (...) {
        failure = QStringLiteral("unbekannter Fehler");
    }
    dlog(QStringLiteral("nav"), QStringLiteral("navigate \"%1\" FEHLER: %2").arg(name, failure));
    if (!*alive)
        co_return;
    _error = QStringLiteral("Navigation %1: %2").arg(name, failure);
    emit errorChanged();
}

void StageScreen::tapSector(const QString &regionId)
{
    const Json nav = _library.nav();
    const auto it = nav.find(regionId.toStdString());
    if (it == nav.end() || !it->is_object())
        return;
    const QString target = text(*it, "target");
    if (target.isEmpty())
        return;
    dlog(QStringLiteral("nav"), QStringLiteral("TAP Nav-Sektor %1 -> %2").arg(regionId, target));
    const int flyback = int(number(*it, "flyback"));
    const QString idle = text(*it, "idle");
    unhandled::spawn(_navigate(target, flyback, idle.isEmpty() ? std::nullopt : std::optional<QString>(idle)));
}

void StageScreen::_resetFlyback()
{
    _flybackTimer.cancel();
    if (_flybackSec <= 0 || !_idleTarget || *_idleTarget == _target || !_library.hasPlaylist(*_idleTarget))
        return;
    const QString idle = *_idleTarget;
    _flybackTimer.start(std::chrono::seconds(_flybackSec), [this, idle] {
        // The idle page itself never flies back.
        unhandled::spawn(_navigate(idle));
    });
}

void StageScreen::_armScheduleTimer(const Json &document)
{
    _scheduleTimer.cancel();
    const QDateTime now = _clock.now();
    std::vector<Json> schedules;
    for (const auto &[region, items] : model::contentByRegion(document)) {
        for (const Json &item : items) {
            const Json *bundle = _library.bundle(text(item, "Source"));
            if (bundle && bundle->is_object() && bundle->contains("schedule"))
                schedules.push_back((*bundle)["schedule"]);
            else
                schedules.push_back(Json());
        }
    }
    std::vector<AdHocInsert> inserts;
    for (const auto &[region, blocks] : model::adHocByRegion(document))
        inserts.insert(inserts.end(), blocks.begin(), blocks.end());

    std::optional<QDateTime> next = schedule::nextScheduleBoundary(schedules, now);
    const std::optional<QDateTime> adHoc = model::nextAdHocBoundary(inserts, now);
    if (adHoc && (!next || *adHoc < *next))
        next = adHoc;
    if (!next)
        return;
    _scheduleTimer.start(stage::scheduleDelay(*next, now), [this] {
        if (!_playlist)
            return;
        _rebuildRegions();
        _armScheduleTimer(*_playlist);
    });
}

void StageScreen::_rebuildRegions()
{
    if (!_playlist || stopped())
        return;
    const std::optional<Json> layout = model::layoutOf(*_playlist);
    RegionSpots content;
    try {
        content = model::contentByRegion(*_playlist);
        model::mergeActiveAdHoc(content, *_playlist, _clock.now());
    } catch (const std::exception &e) {
        dlog(QStringLiteral("stage"), QStringLiteral("Inhalt nicht lesbar: ") + errorText(e));
    }
    std::map<QString, QPointer<RegionContent>> kept;
    if (layout) {
        for (const Json &region : stage::sortedRegions(*layout)) {
            const QString id = text(region, "Id");
            if (stage::isNavSector(region) || _pooled(id))
                continue;
            const auto spots = content.find(id);
            std::vector<stage::SpotView> views =
                stage::spotViews(_library, spots == content.end() ? SpotList() : spots->second, _clock.now());
            const auto existing = _contents.find(id);
            if (views.empty()) {
                continue;
            }
            if (existing != _contents.end() && existing->second) {
                existing->second->setConfiguration(std::move(views), _scale);
                kept[id] = existing->second;
                _contents.erase(existing);
            } else {
                kept[id] = new RegionContent(std::move(views), _scale, _library.source(), model::sectorSoundOn(region),
                                             _proofOfPlayFor(), _clock);
            }
        }
    }
    // Regions that have nothing left to play are discarded (their ad-hoc spots end).
    for (auto &[id, content] : _contents)
        if (content)
            content->deleteLater();
    _contents = std::move(kept);
    emit regionsChanged();
}

bool StageScreen::_pooled(const QString &regionId) const
{
    for (const auto &slot : _webSlots)
        if (slot.playlist == _target && slot.regionId == regionId)
            return true;
    for (const auto &slot : _videoSlots)
        if (slot.playlist == _target && slot.regionId == regionId)
            return true;
    return false;
}

RegionContent *StageScreen::regionContent(const QString &regionId) const
{
    const auto it = _contents.find(regionId);
    return it == _contents.end() ? nullptr : it->second.data();
}

QCoro::Task<void> StageScreen::_warmUp(const Json &document)
{
    const std::optional<Json> layout = model::layoutOf(document);
    if (!layout)
        co_return;
    // The pictures the new page shows first, each decoded ahead at the size its view will ask
    // for (the views compute the same boxes), so the page appears complete. Before the window
    // has a size the files are only read into memory.
    const double scale = _scale;
    std::vector<WarmPicture> pictures;
    const auto add = [&](const QUrl &url, QSizeF box, std::optional<std::pair<FitMode, Alignment>> fit) {
        if (url.isLocalFile())
            pictures.push_back({url.toLocalFile(), box, fit});
    };
    const QSizeF canvas(stage::roundHalfUp(canvasW() * scale), stage::roundHalfUp(canvasH() * scale));
    add(screenImage(_library, text(*layout, "BackgroundFile")), canvas, std::pair{FitMode::contain, Alignment{}});
    RegionSpots content;
    try {
        content = model::contentByRegion(document);
        model::mergeActiveAdHoc(content, document, _clock.now());
    } catch (...) {
        co_return;
    }
    for (const Json &region : stage::sortedRegions(*layout)) {
        const QRectF r = stage::regionRect(region);
        const QSizeF box = QSizeF(stage::snapToPixels(QRectF(r.topLeft() * scale, r.size() * scale)).size());
        add(screenImage(_library, text(region, "HintergrundImage")), box, std::nullopt);
        if (stage::isNavSector(region))
            continue;
        const auto spots = content.find(text(region, "Id"));
        if (spots == content.end())
            continue;
        const auto views = stage::spotViews(_library, spots->second, _clock.now());
        if (!views.empty() && views.front().kind == QLatin1String("img") && !views.front().pages.isEmpty())
            add(_library.source().imageOf(views.front().pages.front()), box,
                std::pair{views.front().fit, views.front().align});
    }
    if (pictures.empty())
        co_return;
    QFuture<void> reading = QtConcurrent::run(&worker_pool::instance(), [pictures] {
        for (const WarmPicture &picture : pictures)
            warmPicture(picture);
    });
    const std::shared_ptr<bool> alive = _alive;
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(warmUpLimit);
    // Wait for the decodes, at most warmUpLimit; errors and the limit are ignored (what is not
    // ready yet is decoded when the view asks for it).
    while (!reading.isFinished() && limit.isActive()) {
        QCoro::Task<void> tick = QCoro::sleepFor(std::chrono::milliseconds(20));
        co_await std::move(tick);
        if (!*alive)
            co_return;
    }
}

void StageScreen::_logLayout(const QString &name, const Json &document)
{
    try {
        const std::optional<Json> layout = model::layoutOf(document);
        const std::vector<Json> regions = layout ? stage::sortedRegions(*layout) : std::vector<Json>();
        const RegionSpots content = model::contentByRegion(document);
        const Json nav = _library.nav();
        QStringList inventory;
        int sectors = 0;
        int web = 0;
        int video = 0;
        for (const Json &region : regions) {
            const QString id = text(region, "Id");
            if (stage::isNavSector(region)) {
                ++sectors;
                const auto entry = nav.find(id.toStdString());
                const QString target = entry != nav.end() ? text(*entry, "target") : QString();
                inventory << QStringLiteral("%1#z%2->%3")
                                 .arg(id)
                                 .arg(number(region, "ZIndex"))
                                 .arg(target.isEmpty() ? QStringLiteral("KEIN-ZIEL") : target);
                continue;
            }
            const auto spots = content.find(id);
            if (spots == content.end())
                continue;
            for (const stage::SpotView &view : stage::spotViews(_library, spots->second, _clock.now())) {
                web += view.kind == QLatin1String("web") ? 1 : 0;
                video += view.kind == QLatin1String("video") ? 1 : 0;
            }
        }
        dlog(QStringLiteral("stage"), QStringLiteral("Seite \"%1\": %2 Regionen, %3 Nav-Sektoren, web=%4 video=%5")
                                          .arg(name)
                                          .arg(regions.size())
                                          .arg(sectors)
                                          .arg(web)
                                          .arg(video));
        if (!inventory.isEmpty())
            dlog(QStringLiteral("nav"), QStringLiteral("Nav-Inventar: ") + inventory.join(QStringLiteral(" | ")));
    } catch (const std::exception &e) {
        dlog(QStringLiteral("stage"), QStringLiteral("Layout-Log fehlgeschlagen: ") + errorText(e));
    }
}

QCoro::Task<void> StageScreen::_buildPool()
{
    if (!_warmPool)
        co_return;
    const std::shared_ptr<bool> alive = _alive;
    std::vector<stage::WebSlot> webSlots;
    std::vector<stage::VideoSlot> videoSlots;
    const Json playlists = _library.playlists();
    for (auto it = playlists.begin(); it != playlists.end(); ++it) {
        const QString name = QString::fromStdString(it.key());
        Json document;
        try {
            QCoro::Task<Json> loading = _library.playlist(name);
            document = co_await std::move(loading);
        } catch (...) {
            continue;
        }
        if (!*alive)
            co_return;
        const std::optional<Json> layout = model::layoutOf(document);
        if (!layout)
            continue;
        RegionSpots content;
        try {
            content = model::contentByRegion(document);
        } catch (...) {
            continue;
        }
        for (const Json &region : stage::sortedRegions(*layout)) {
            const QString id = text(region, "Id");
            const auto spots = content.find(id);
            const auto views =
                stage::spotViews(_library, spots == content.end() ? SpotList() : spots->second, _clock.now());
            const std::optional<stage::SpotView> view = stage::_singlePoolableView(region, views);
            if (!view)
                continue;
            if (view->kind == QLatin1String("web"))
                webSlots.push_back({name, id, stage::regionRect(region), view->entry, view->webUrl});
            else if (view->kind == QLatin1String("video") && view->entry)
                videoSlots.push_back({name, id, stage::regionRect(region), *view->entry, view->loop,
                                      !model::sectorSoundOn(region), view->fit, view->startFrame});
        }
    }
    if (webSlots.empty() && videoSlots.empty())
        co_return;
    _webSlots = std::move(webSlots);
    _videoSlots = std::move(videoSlots);
    emit poolChanged();
    if (_playlist)
        _rebuildRegions();
}

QColor StageScreen::layoutColor() const
{
    const std::optional<Json> layout = _playlist ? model::layoutOf(*_playlist) : std::nullopt;
    const std::optional<ColorArgb> colour = layout ? model::qztColor(text(*layout, "Backcolor")) : std::nullopt;
    return colour ? QColor::fromRgba(colour->argb()) : QColor(0xD0, 0xD0, 0xD0);
}

QUrl StageScreen::backgroundImage() const
{
    const std::optional<Json> layout = _playlist ? model::layoutOf(*_playlist) : std::nullopt;
    return layout ? screenImage(_library, text(*layout, "BackgroundFile")) : QUrl();
}

QVariantList StageScreen::regions() const
{
    QVariantList list;
    if (!_playlist)
        return list;
    const std::optional<Json> layout = model::layoutOf(*_playlist);
    if (!layout)
        return list;
    const Json nav = _library.nav();
    for (const Json &region : stage::sortedRegions(*layout)) {
        const QString id = text(region, "Id");
        const QRectF rect = stage::regionRect(region);
        const std::optional<ColorArgb> colour = model::qztColor(text(region, "HintergrundFarbe"));
        const bool sector = stage::isNavSector(region);
        const auto entry = nav.find(id.toStdString());
        const bool tappable = sector && entry != nav.end() && !text(*entry, "target").isEmpty();
        QVariantMap map{
            {QStringLiteral("id"), id},
            {QStringLiteral("left"), rect.left()},
            {QStringLiteral("top"), rect.top()},
            {QStringLiteral("width"), rect.width()},
            {QStringLiteral("height"), rect.height()},
            {QStringLiteral("color"), colour ? QColor::fromRgba(colour->argb()) : QColor(Qt::transparent)},
            {QStringLiteral("backgroundImage"), screenImage(_library, text(region, "HintergrundImage"))},
            {QStringLiteral("navSector"), sector},
            {QStringLiteral("tappable"), tappable},
            {QStringLiteral("rotation"), number(region, "Rotation")},
            {QStringLiteral("opacity"), std::clamp(number(region, "Opacity", 1), 0.0, 1.0)},
            {QStringLiteral("animation"), int(number(region, "Animationsnummer"))},
            {QStringLiteral("pooled"), _pooled(id)},
            {QStringLiteral("content"), QVariant::fromValue(static_cast<QObject *>(regionContent(id)))},
        };
        list << map;
    }
    return list;
}

QVariantList StageScreen::poolSlots() const
{
    QVariantList list;
    const auto place = [&](const QString &kind, const QString &playlist, const QString &regionId, const QRectF &rect) {
        return QVariantMap{
            {QStringLiteral("key"), kind + QLatin1Char(':') + playlist + QLatin1Char('|') + regionId},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("playlist"), playlist},
            {QStringLiteral("regionId"), regionId},
            {QStringLiteral("active"), playlist == _target},
            {QStringLiteral("left"), stage::pooledLeft(playlist, _target, rect, _scale)},
            {QStringLiteral("top"), rect.top() * _scale},
            {QStringLiteral("width"), rect.width() * _scale},
            {QStringLiteral("height"), rect.height() * _scale},
        };
    };
    for (const auto &slot : _webSlots)
        list << place(QStringLiteral("web"), slot.playlist, slot.regionId, slot.rect);
    for (const auto &slot : _videoSlots)
        list << place(QStringLiteral("vid"), slot.playlist, slot.regionId, slot.rect);
    return list;
}
