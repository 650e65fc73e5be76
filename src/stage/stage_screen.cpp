#include "stage_screen.h"

#include "library/schedule.h"
#include "stage/warm_up.h"
#include "storage/debug_log.h"
#include "storage/json_fields.h"
#include "storage/player_error.h"
#include "storage/unhandled.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

QString text(const Json &object, const char *key)
{
    return json_fields::displayText(object, key);
}

int wholeNumber(const Json &object, const char *key)
{
    if (!object.is_object())
        return 0;
    const auto it = object.find(key);
    if (it == object.end())
        return 0;
    if (it->is_number())
        return int(it->get<double>());
    if (it->is_string()) {
        bool ok = false;
        const double value = QString::fromStdString(it->get<std::string>()).trimmed().toDouble(&ok);
        return ok && std::isfinite(value) ? int(value) : 0;
    }
    return 0;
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

} // namespace

void StageStatus::publish(const QString &target, qint64 elapsedMs)
{
    _target = target;
    _elapsedMs = elapsedMs;
    emit changed();
}

namespace stage {

std::chrono::milliseconds scheduleDelay(const QDateTime &next, const QDateTime &now)
{
    const qint64 ms = now.msecsTo(next);
    return std::chrono::milliseconds(std::max<qint64>(ms + 250, 1000));
}

std::chrono::milliseconds scheduleWait(const QDateTime &next, const QDateTime &now)
{
    return std::min<std::chrono::milliseconds>(scheduleDelay(next, now), scheduleCheckCap);
}

} // namespace stage

StageScreen::StageScreen(Library library, bool warmPool, ProofOfPlay onProofOfPlay, StageStatus *status,
                         Clock &clock, QObject *parent)
    : QObject(parent)
    , _library(std::move(library))
    , _warmPool(warmPool)
    , _proofOfPlay(std::make_shared<stage::ProofOfPlayGate>(std::move(onProofOfPlay)))
    , _status(status)
    , _clock(clock)
    , _flybackTimer(clock)
    , _scheduleTimer(clock)
    , _regionModel(new stage::RegionListModel(this))
    , _poolModel(new stage::PoolSlotModel(this))
{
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
    _proofOfPlay->close();
}

bool StageScreen::stopped() const
{
    return !_proofOfPlay->isOpen();
}

void StageScreen::start()
{
    unhandled::spawn(navigate(_library.startPlaylist()));
    unhandled::spawn(buildPool());
}

void StageScreen::setViewport(double width, double height)
{
    const double scale = stage::stageScale(width, height, canvasW(), canvasH());
    if (scale == _scale)
        return;
    _scale = scale;
    emit scaleChanged();
    if (_page)
        _rebuildRegions();
    else
        _publishPool();
}

QCoro::Task<void> StageScreen::navigate(QString name, int flybackSec, std::optional<QString> idle)
{
    if (name.isEmpty()) {
        dlog(QStringLiteral("nav"), QStringLiteral("navigate: leerer Zielname ignoriert"));
        co_return;
    }
    const quint64 ticket = ++_navigationTicket;
    dlog(QStringLiteral("nav"), QStringLiteral("navigate -> \"%1\" (flyback=%2s, idle=%3)")
                                    .arg(name)
                                    .arg(flybackSec)
                                    .arg(idle ? *idle : QStringLiteral("null")));
    QElapsedTimer stopwatch;
    stopwatch.start();
    const std::shared_ptr<bool> alive = _alive;
    // Whether this navigation may still touch the stage: the stage runs and no later navigation
    // has started meanwhile.
    const auto current = [this, alive, ticket] { return *alive && ticket == _navigationTicket; };
    QString failure;
    try {
        QCoro::Task<Json> loading = _library.playlist(name);
        const Json document = co_await std::move(loading);
        if (!current())
            co_return;
        stage::Page page = stage::makePage(_library, name, document, _clock.now());
        // A playlist whose body cannot be read does not replace the page on show: the old page
        // keeps playing and the navigation fails with the reason.
        if (page.contentError && _page)
            throw ContentError(*page.contentError);
        QCoro::Task<void> warming = _warmUp(page);
        co_await std::move(warming);
        if (!current())
            co_return;

        _page = std::move(page);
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
        _logLayout(name);
        resetFlyback();
        // With nothing on show yet, a page whose body cannot be read is shown without content
        // (its layout and background), and its navigation fails.
        if (_page->contentError)
            throw ContentError(*_page->contentError);
        _armScheduleTimer();
        co_return;
    } catch (const std::exception &e) {
        failure = errorText(e);
    } catch (...) {
        failure = QStringLiteral("unbekannter Fehler");
    }
    dlog(QStringLiteral("nav"), QStringLiteral("navigate \"%1\" FEHLER: %2").arg(name, failure));
    if (!current())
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
    const int flyback = wholeNumber(*it, "flyback");
    const QString idle = text(*it, "idle");
    unhandled::spawn(navigate(target, flyback, idle.isEmpty() ? std::nullopt : std::optional<QString>(idle)));
}

void StageScreen::resetFlyback()
{
    _flybackTimer.cancel();
    if (_flybackSec <= 0 || !_idleTarget || *_idleTarget == _target || !_library.hasPlaylist(*_idleTarget))
        return;
    const QString idle = *_idleTarget;
    _flybackTimer.start(std::chrono::seconds(_flybackSec), [this, idle] {
        // The idle page itself never flies back.
        unhandled::spawn(navigate(idle));
    });
}

void StageScreen::_armScheduleTimer()
{
    _scheduleTimer.cancel();
    if (!_page)
        return;
    const QDateTime now = _clock.now();
    std::vector<Json> schedules;
    for (const auto &[region, spots] : _page->content) {
        for (const Spot &spot : spots) {
            const Json *bundle = _library.bundle(spot.source);
            if (bundle && bundle->is_object() && bundle->contains("schedule"))
                schedules.push_back((*bundle)["schedule"]);
            else
                schedules.push_back(Json());
        }
    }
    std::vector<AdHocInsert> inserts;
    for (const auto &[region, blocks] : _page->adHoc)
        inserts.insert(inserts.end(), blocks.begin(), blocks.end());

    std::optional<QDateTime> next = schedule::nextScheduleBoundary(schedules, now);
    const std::optional<QDateTime> adHoc = model::nextAdHocBoundary(inserts, now);
    if (adHoc && (!next || *adHoc < *next))
        next = adHoc;
    if (!next)
        return;
    // The wait is capped: a far boundary would overflow the timer, and the wall clock may jump
    // (time sync, a changed time zone) while the timer counts. Each check compares the clock
    // with the boundary and only re-selects once it has passed; otherwise it waits again.
    const QDateTime boundary = *next;
    _scheduleTimer.start(stage::scheduleWait(boundary, now), [this, boundary] {
        if (!_page)
            return;
        if (_clock.now() >= boundary)
            _rebuildRegions();
        _armScheduleTimer();
    });
}

void StageScreen::_rebuildRegions()
{
    if (!_page || stopped())
        return;
    if (_page->contentError)
        dlog(QStringLiteral("stage"), QStringLiteral("Inhalt nicht lesbar: ") + *_page->contentError);
    stage::selectViews(*_page, _library, _clock.now());
    std::map<QString, QPointer<RegionContent>> kept;
    for (const stage::PageRegion &region : _page->regions) {
        if (region.navSector || _pooled(region.id) || region.views.empty())
            continue;
        std::vector<stage::SpotView> views = region.views;
        const auto existing = _contents.find(region.id);
        if (existing != _contents.end() && existing->second) {
            existing->second->setConfiguration(std::move(views), _scale);
            kept[region.id] = existing->second;
            _contents.erase(existing);
        } else {
            kept[region.id] = new RegionContent(std::move(views), _scale, _library.source(), region.soundOn,
                                                _proofOfPlay->forSequencer(), _clock);
        }
    }
    // Regions that have nothing left to play are discarded (their ad-hoc spots end).
    for (auto &[id, content] : _contents)
        if (content)
            content->deleteLater();
    _contents = std::move(kept);
    _publishRegions();
    _publishPool();
}

bool StageScreen::_pooled(const QString &regionId) const
{
    return _pool.holds(_target, regionId);
}

RegionContent *StageScreen::regionContent(const QString &regionId) const
{
    const auto it = _contents.find(regionId);
    return it == _contents.end() ? nullptr : it->second.data();
}

QCoro::Task<void> StageScreen::_warmUp(const stage::Page &page)
{
    QCoro::Task<void> warming = stage::warmUp(_library, page, _scale, _alive);
    co_await std::move(warming);
}

void StageScreen::_logLayout(const QString &name)
{
    const stage::LayoutLog log = stage::layoutLog(*_page, name);
    if (log.capped)
        dlog(QStringLiteral("stage"), *log.capped);
    if (log.failure)
        dlog(QStringLiteral("stage"), *log.failure);
    if (log.page)
        dlog(QStringLiteral("stage"), *log.page);
    if (log.inventory)
        dlog(QStringLiteral("nav"), *log.inventory);
}

QCoro::Task<void> StageScreen::buildPool()
{
    if (!_warmPool)
        co_return;
    const std::shared_ptr<bool> alive = _alive;
    stage::WarmPool pool;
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
        const stage::Page page = stage::makePage(_library, name, document, _clock.now());
        if (!page.hasLayout || page.contentError)
            continue;
        pool.add(page, _library, _clock.now());
    }
    if (pool.empty())
        co_return;
    _pool = std::move(pool);
    _publishPool();
    if (_page)
        _rebuildRegions();
}

void StageScreen::_publishRegions()
{
    std::vector<stage::RegionListModel::Row> rows;
    if (_page) {
        int position = 0;
        for (const stage::PageRegion &region : _page->regions) {
            stage::RegionListModel::Row row;
            row.pageSerial = _pageSerial;
            row.position = position++;
            row.regionId = region.id;
            row.rect = region.rect;
            row.fillColor = region.color ? QColor::fromRgba(region.color->argb()) : QColor(Qt::transparent);
            row.backgroundImage = stage::screenImage(_library, region.backgroundFile);
            row.navSector = region.navSector;
            row.tappable = region.navSector && !region.navTarget.isEmpty();
            row.regionRotation = region.rotation;
            row.regionOpacity = std::clamp(region.opacity, 0.0, 1.0);
            row.animation = int(region.animation);
            row.pooled = _pooled(region.id);
            row.content = regionContent(region.id);
            rows.push_back(std::move(row));
        }
    }
    _regionModel->update(rows);
}

void StageScreen::_publishPool()
{
    _poolModel->update(_pool.rows(_target, _scale));
}

QColor StageScreen::layoutColor() const
{
    const std::optional<ColorArgb> colour = _page ? _page->layoutColor : std::nullopt;
    return colour ? QColor::fromRgba(colour->argb()) : QColor(0xD0, 0xD0, 0xD0);
}

QUrl StageScreen::backgroundImage() const
{
    return _page && _page->hasLayout ? stage::screenImage(_library, _page->backgroundFile) : QUrl();
}
