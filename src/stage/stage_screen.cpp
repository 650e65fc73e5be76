/*
 * Runs the stage: a navigation loads a playlist through the library, turns it into a page, warms
 * it up, and then shows it at once or holds it as a pending page until its sequencers and matching
 * pool views report drawn, or until the pending timer fires. Coroutines check the shared `_alive`
 * flag and `_navigationTicket` after each await, so a stopped stage or an overtaken navigation
 * touches nothing. `_contents` maps region ids to sequencers, which are reused across rebuilds and
 * released with deleteLater. A schedule timer re-selects views at schedule and ad-hoc boundaries,
 * and a flyback timer returns to the idle playlist. Every change is pushed to QML through
 * `_publishRegions` and `_publishPool`.
 */
#include "stage_screen.h"

#include "library/schedule.h"
#include "stage/design_overlay.h"
#include "stage/warm_up.h"
#include "stage/web_target.h"
#include "storage/debug_log.h"
#include "storage/json_fields.h"
#include "storage/player_error.h"
#include "storage/screen_layout.h"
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

// Reads `key` as an int, truncating toward zero; a string is trimmed and parsed first, so " 12.7 "
// gives 12. A non-object, a missing key, an unparseable or non-finite string, or another JSON type
// gives 0.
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
    // An empty string counts as no idle playlist, the same as an absent one.
    if (!idle || idle->isEmpty())
        return std::nullopt;
    QString name = *idle;
    // "Home.XML" becomes "Home"; chop(4) removes exactly the matched suffix.
    if (name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

} // namespace

// Both values are set before one `changed` signal, so QML never reads a new target with the old
// elapsed time.
void StageStatus::publish(const QString &target, qint64 elapsedMs)
{
    _target = target;
    _elapsedMs = elapsedMs;
    emit changed();
}

namespace stage {

std::chrono::milliseconds scheduleDelay(const QDateTime &next, const QDateTime &now)
{
    // Example: a boundary 3 s ahead gives 3250 ms; one 200 ms ahead, or already past, gives
    // max(450, 1000) = 1000 ms. The 250 ms margin lets the timer fire after the boundary, which
    // the `now >= boundary` check depends on.
    const qint64 ms = now.msecsTo(next);
    return std::chrono::milliseconds(std::max<qint64>(ms + 250, 1000));
}

std::chrono::milliseconds scheduleWait(const QDateTime &next, const QDateTime &now)
{
    // Example: a boundary two days ahead waits only scheduleCheckCap (one hour) and is then looked
    // at again.
    return std::min<std::chrono::milliseconds>(scheduleDelay(next, now), scheduleCheckCap);
}

} // namespace stage

// The proof-of-play callback is wrapped in a shared gate, so closing it silences every sequencer
// sink at once. All three timers run on the same injected clock.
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
    , _pendingTimer(clock)
{
}

StageScreen::~StageScreen()
{
    // stop() comes first: it closes the gate and clears `_alive`, so `_dropPending` returns before
    // touching models or emitting signals, and sequencers deleted later report nothing.
    stop();
    _dropPending();
    // Sequencers have no Qt parent; they are released here with deleteLater, and the QPointer is
    // null when one is already gone.
    for (auto &[id, content] : _contents)
        if (content)
            content->deleteLater();
}

void StageScreen::stop()
{
    *_alive = false;
    _flybackTimer.cancel();
    _scheduleTimer.cancel();
    _pendingTimer.cancel();
    if (_pending)
        _pending->held->drop();
    _proofOfPlay->close();
}

bool StageScreen::stopped() const
{
    // Stopped means exactly that the proof-of-play gate is closed.
    return !_proofOfPlay->isOpen();
}

void StageScreen::start()
{
    // Both coroutines run independently; neither waits for the other.
    unhandled::spawn(navigate(_library.startPlaylist()));
    unhandled::spawn(buildPool());
}

void StageScreen::setViewport(double width, double height)
{
    const double scale = stage::stageScale(width, height, canvasW(), canvasH());
    // An unchanged scale returns early, so repeated resizes to the same ratio rebuild nothing.
    if (scale == _scale)
        return;
    _scale = scale;
    emit scaleChanged();
    // `_rebuildRegions` also republishes the pool; without a page only the pool rows need the new
    // scale.
    if (_page)
        _rebuildRegions();
    else
        _publishPool();
}

QCoro::Task<void> StageScreen::navigate(QString name, int flybackSec, std::optional<QString> idle)
{
    // Returning before taking a ticket lets a navigation already in flight continue.
    if (name.isEmpty()) {
        dlog(QStringLiteral("nav"), QStringLiteral("navigate: leerer Zielname ignoriert"));
        co_return;
    }
    // Each call takes a higher ticket, which makes `current()` false for every earlier navigation.
    const quint64 ticket = ++_navigationTicket;
    // A page prepared for an earlier navigation is not shown any more.
    _dropPending();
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
        // The page is built for the current clock time, which decides its first view selection.
        stage::Page page = stage::makePage(_library, name, document, _clock.now());
        // A playlist whose body cannot be read does not replace the page on show: the old page
        // keeps playing and the navigation fails with the reason.
        if (page.contentError && _page)
            throw ContentError(*page.contentError);
        QCoro::Task<void> warming = stage::warmUp(_library, page, _scale);
        co_await std::move(warming);
        if (!current())
            co_return;

        // The stopwatch travels with the page, so the elapsed time published later covers loading,
        // warming and waiting for the draw.
        _prepare(std::move(page), name, flybackSec, std::move(idle), stopwatch);
        co_return;
    } catch (const std::exception &e) {
        failure = errorText(e);
    } catch (...) {
        failure = QStringLiteral("unbekannter Fehler");
    }
    // A failure of an overtaken navigation is only logged; `_error` stays as the newer navigation
    // leaves it.
    if (!current()) {
        dlog(QStringLiteral("nav"), QStringLiteral("navigate \"%1\" FEHLER: %2").arg(name, failure));
        co_return;
    }
    _fail(name, failure);
}

void StageScreen::_fail(const QString &name, const QString &failure)
{
    dlog(QStringLiteral("nav"), QStringLiteral("navigate \"%1\" FEHLER: %2").arg(name, failure));
    // The page on show is not touched; only the error text visible to QML changes.
    _error = QStringLiteral("Navigation %1: %2").arg(name, failure);
    emit errorChanged();
}

void StageScreen::_prepare(stage::Page page, const QString &name, int flybackSec, std::optional<QString> idle,
                           QElapsedTimer stopwatch)
{
    // Only one page is ever pending; an earlier one loses its sequencers before the new one is
    // built.
    _dropPending();
    PendingPage pending;
    pending.name = name;
    // Serial `_pageSerial + 1` marks rows and draw reports of this page; `_partDrawn` ignores any
    // other serial.
    pending.serial = _pageSerial + 1;
    pending.flybackSec = flybackSec;
    pending.idle = std::move(idle);
    pending.stopwatch = stopwatch;
    // The held object keeps the new sequencers' proof of play back until `_showPending` releases
    // it, so an unseen page reports nothing.
    pending.held = std::make_shared<stage::HeldProofOfPlay>();
    // Empty `existing` makes every sequencer new. The contents are built before `page` is moved
    // into `pending`.
    pending.contents = _makeContents(page, name, {}, pending.held);
    pending.page = std::move(page);
    _pending = std::move(pending);
    // Without awaitDrawnPages nothing is drawn behind the page on show; it is replaced at once.
    if (!_awaitDrawnPages) {
        _showPending();
        return;
    }
    // Every sequencer reports when its first spot is drawn, every pooled view of the page that
    // is not loaded yet when it has loaded.
    const int serial = _pending->serial;
    for (const auto &[id, content] : _pending->contents) {
        RegionContent *reporting = content.data();
        if (!reporting || reporting->drawn())
            continue;
        _pending->awaiting.insert(QStringLiteral("region:") + id);
        // The captured serial turns a late firstDrawn from a dropped pending page into a no-op.
        connect(reporting, &RegionContent::firstDrawn, this,
                [this, serial, id = id] { _partDrawn(serial, QStringLiteral("region:") + id); });
    }
    // The pool is republished first, so its rows include the pending page's placement before they
    // are scanned for views still to load.
    _publishPool();
    const QString slotPlaylist = _pool.slotPlaylist(name);
    for (const auto &row : _poolModel->rows())
        if (row.playlist == slotPlaylist && !_drawnSlots.count(row.key))
            _pending->awaiting.insert(QStringLiteral("pool:") + row.key);
    // Example: every sequencer already drawn and every matching pool view in `_drawnSlots` leaves
    // `awaiting` empty, and the page is shown at once.
    if (_pending->awaiting.empty()) {
        _showPending();
        return;
    }
    // The pending regions are published so QML draws them unseen; that drawing is what fires the
    // awaited reports.
    _publishRegions();
    emit pendingChanged();
    // The fallback shows the page after pageReadyAtLatest even if some part never reports.
    _pendingTimer.start(stage::pageReadyAtLatest, [this] { _showPending(); });
}

void StageScreen::_partDrawn(int serial, const QString &part)
{
    // Reports for a replaced or dropped page are ignored. Erasing a part that is not awaited is
    // harmless.
    if (!_pending || _pending->serial != serial)
        return;
    _pending->awaiting.erase(part);
    if (_pending->awaiting.empty())
        _showPending();
}

void StageScreen::_showPending()
{
    // After stop the page stays pending and is never shown.
    if (!_pending || stopped())
        return;
    _pendingTimer.cancel();
    // The pending page is moved out and `_pending` reset before anything is republished, so the
    // rows below list only the new page on show.
    PendingPage pending = std::move(*_pending);
    _pending.reset();

    _page = std::move(pending.page);
    _target = pending.name;
    _error.clear();
    _flybackSec = pending.flybackSec;
    _idleTarget = idleName(pending.idle);
    _pageSerial = pending.serial;
    _pool.touch(_target);
    // The old page's sequencers go once the views that draw them have let go (ending their
    // proof of play at once); the new page's start what they held back.
    for (auto &[id, content] : _contents)
        if (content)
            content->deleteLater();
    _contents = std::move(pending.contents);
    // The release comes after `_contents` is replaced, so held proof of play is reported only for
    // a page that is on show.
    pending.held->release();
    // The rebuild passes the new contents as `existing`, so these sequencers are reconfigured, not
    // recreated.
    _rebuildRegions();
    emit pageChanged();
    emit errorChanged();
    emit pendingChanged();
    if (_status)
        _status->publish(_target, pending.stopwatch.elapsed());
    _logLayout(_target);
    // The flyback is re-armed from the new page's flyback seconds and idle target.
    resetFlyback();
    // With nothing on show before, a page whose body cannot be read is shown without content
    // (its layout and background), and its navigation fails.
    if (_page->contentError) {
        _fail(_target, errorText(ContentError(*_page->contentError)));
        return;
    }
    _armScheduleTimer();
}

void StageScreen::_dropPending()
{
    if (!_pending)
        return;
    _pendingTimer.cancel();
    _pending->held->drop();
    for (auto &[id, content] : _pending->contents)
        if (content)
            content->deleteLater();
    _pending.reset();
    // After stop, the pending page is dropped without model updates or signals.
    if (!*_alive)
        return;
    _publishRegions();
    _publishPool();
    emit pendingChanged();
}

void StageScreen::setAwaitDrawnPages(bool on)
{
    // The flag only affects later preparations; a page already pending keeps waiting as it was set
    // up.
    if (on == _awaitDrawnPages)
        return;
    _awaitDrawnPages = on;
    emit awaitDrawnPagesChanged();
}

void StageScreen::tapSector(const QString &regionId)
{
    const Json nav = _library.nav();
    const auto it = nav.find(regionId.toStdString());
    // A region id without an object entry in the nav JSON is not a sector and does nothing.
    if (it == nav.end() || !it->is_object())
        return;
    const QString target = text(*it, "target");
    if (target.isEmpty())
        return;
    dlog(QStringLiteral("nav"), QStringLiteral("TAP Nav-Sektor %1 -> %2").arg(regionId, target));
    // A missing or unparseable flyback gives 0, which leaves the flyback timer unarmed for the new
    // page.
    const int flyback = wholeNumber(*it, "flyback");
    const QString idle = text(*it, "idle");
    unhandled::spawn(navigate(target, flyback, idle.isEmpty() ? std::nullopt : std::optional<QString>(idle)));
}

void StageScreen::resetFlyback()
{
    _flybackTimer.cancel();
    // The timer stays off when the flyback is zero or less, when there is no idle playlist, when
    // the idle playlist is already shown, or when the library does not know it. Example: flyback
    // 30 and idle "Home" while "Menu" is shown navigates to "Home" after 30 s.
    if (_flybackSec <= 0 || !_idleTarget || *_idleTarget == _target || !_library.hasPlaylist(*_idleTarget))
        return;
    // The name is copied into the callback, so a later change of `_idleTarget` cannot redirect a
    // timer already running.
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
    // One entry per spot, with null JSON where a spot's bundle has no schedule, so
    // `nextScheduleBoundary` sees every spot.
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
    // The earlier of the schedule boundary and the ad-hoc boundary wins.
    if (adHoc && (!next || *adHoc < *next))
        next = adHoc;
    if (!next)
        return;
    // The wait is capped: a far boundary would overflow the timer, and the wall clock may jump
    // (time sync, a changed time zone) while the timer counts. Each check compares the clock
    // with the boundary and only re-selects once it has passed; otherwise it waits again.
    const QDateTime boundary = *next;
    _scheduleTimer.start(stage::scheduleWait(boundary, now), [this, boundary] {
        // Without a page the timer is not re-armed.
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
    // `selectViews` updates the page's region views for the current time; the sequencers are then
    // reconfigured from them.
    stage::selectViews(*_page, _library, _clock.now());
    // No held object: the page is already on show, so new sequencers report proof of play
    // directly.
    _contents = _makeContents(*_page, _target, std::move(_contents), nullptr);
    _publishRegions();
    _publishPool();
}

StageScreen::Contents StageScreen::_makeContents(const stage::Page &page, const QString &name, Contents existing,
                                                 const std::shared_ptr<stage::HeldProofOfPlay> &held)
{
    Contents kept;
    for (const stage::PageRegion &region : page.regions) {
        // Navigation sectors, regions drawn by the pool, and regions with no views get no
        // sequencer; a sequencer they had is deleted below.
        if (region.navSector || _pooledOn(name, region) || region.views.empty())
            continue;
        std::vector<stage::SpotView> views = region.views;
        const auto found = existing.find(region.id);
        if (found != existing.end() && found->second) {
            // A surviving sequencer keeps its object and its proof-of-play sink; only its views
            // and scale change.
            found->second->setConfiguration(std::move(views), _scale);
            kept[region.id] = found->second;
            existing.erase(found);
        } else {
            stage::HeldProofOfPlay::Sink sink = _proofOfPlay->forSequencer();
            if (held)
                sink = held->wrap(std::move(sink));
            // The sequencer has no Qt parent; it is released with deleteLater here, in
            // `_showPending`, in `_dropPending` or in the destructor.
            kept[region.id] = new RegionContent(std::move(views), _scale, _library.source(),
                                                            region.soundOn, std::move(sink), _clock);
        }
    }
    // Regions that have nothing left to play are discarded (their ad-hoc spots end).
    for (auto &[id, content] : existing)
        if (content)
            content->deleteLater();
    return kept;
}

bool StageScreen::expectsMotion() const
{
    if (!_page)
        return false;
    return std::any_of(_page->regions.begin(), _page->regions.end(), [](const stage::PageRegion &region) {
        // Navigation sectors never count as motion.
        return !region.navSector && stage::viewsMove(region.views);
    });
}

bool StageScreen::holdsRegion() const
{
    // Null entries, whose sequencer is already deleted, are skipped.
    return std::any_of(_contents.begin(), _contents.end(),
                       [](const auto &entry) { return entry.second && entry.second->paused(); });
}

bool StageScreen::_pooledOn(const QString &name, const stage::PageRegion &region) const
{
    if (!_pool.holds(name, region.id))
        return false;
    // A region with a slot falls back to its sequencer while any of its views is ad-hoc.
    return std::none_of(region.views.begin(), region.views.end(),
                        [](const stage::SpotView &view) { return view.adHoc.has_value(); });
}

RegionContent *StageScreen::regionContent(const QString &regionId) const
{
    const auto it = _contents.find(regionId);
    // `data()` is null both for a region without a sequencer and for one already deleted.
    return it == _contents.end() ? nullptr : it->second.data();
}

RegionContent *StageScreen::pendingRegionContent(const QString &regionId) const
{
    if (!_pending)
        return nullptr;
    const auto it = _pending->contents.find(regionId);
    return it == _pending->contents.end() ? nullptr : it->second.data();
}

void StageScreen::_logLayout(const QString &name)
{
    // Called only from `_showPending` after `_page` is set; each of the four optional lines is
    // logged when present.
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
    // With the warm pool off, `_pool` stays empty and every region plays through its own
    // sequencer.
    if (!_warmPool)
        co_return;
    const std::shared_ptr<bool> alive = _alive;
    stage::WarmPool pool;
    const Json playlists = _library.playlists();
    pool.aliases = stage::playlistAliases(playlists);
    for (auto it = playlists.begin(); it != playlists.end(); ++it) {
        const QString name = QString::fromStdString(it.key());
        // A playlist reachable under several names is pooled once, under one of them.
        if (pool.slotPlaylist(name) != name)
            continue;
        Json document;
        try {
            QCoro::Task<Json> loading = _library.playlist(name);
            document = co_await std::move(loading);
        } catch (...) {
            // A playlist that fails to load is left out of the pool without failing the build.
            continue;
        }
        if (!*alive)
            co_return;
        const stage::Page page = stage::makePage(_library, name, document, _clock.now());
        // Pages without a layout or with unreadable content are not pooled.
        if (!page.hasLayout || page.contentError)
            continue;
        pool.add(page, _library, _clock.now());
    }
    // An empty result keeps the old pool unchanged.
    if (pool.empty())
        co_return;
    // The recency kept by `touch` survives the replacement of the pool.
    pool.recent = std::move(_pool.recent);
    _pool = std::move(pool);
    _publishPool();
    // The rebuild drops sequencers of regions the pool now draws.
    if (_page)
        _rebuildRegions();
}

void StageScreen::_publishRegions()
{
    // The rows of the page on show come first, then those of the pending page, with `shown` set
    // only for the page on show.
    std::vector<stage::RegionListModel::Row> rows;
    if (_page)
        _appendRegionRows(rows, *_page, _target, _pageSerial, _contents, true);
    // The page being prepared is drawn unseen until it replaces the page on show.
    if (_pending)
        _appendRegionRows(rows, _pending->page, _pending->name, _pending->serial, _pending->contents, false);
    _regionModel->update(rows);
}

void StageScreen::_appendRegionRows(std::vector<stage::RegionListModel::Row> &rows, const stage::Page &page,
                                    const QString &name, int serial, const Contents &contents, bool shown) const
{
    // Positions restart at 0 for each page; `pageSerial` tells the two pages apart.
    int position = 0;
    for (const stage::PageRegion &region : page.regions) {
        stage::RegionListModel::Row row;
        row.pageSerial = serial;
        row.position = position++;
        row.regionId = region.id;
        row.rect = region.rect;
        row.fillColor = region.color ? QColor::fromRgba(region.color->argb()) : QColor(Qt::transparent);
        row.backgroundImage = stage::screenImage(_library, region.backgroundFile);
        row.navSector = region.navSector;
        // A sector without a navigation target is drawn but not tappable.
        row.tappable = region.navSector && !region.navTarget.isEmpty();
        if (region.navSector)
            row.navPage = QUrl::fromLocalFile(_library.source().localFile(ScreenLayout::navigationPath(region.id)));
        row.regionRotation = region.rotation;
        // Example: an opacity of 1.4 becomes 1.0 and -0.2 becomes 0.0.
        row.regionOpacity = std::clamp(region.opacity, 0.0, 1.0);
        row.animation = int(region.animation);
        row.pooled = _pooledOn(name, region);
        const auto content = contents.find(region.id);
        // Regions without a sequencer (sectors, pooled regions, regions without views) get a null
        // content.
        row.content = content == contents.end() ? nullptr : content->second;
        row.shown = shown;
        rows.push_back(std::move(row));
    }
}

void StageScreen::_publishPool()
{
    stage::PoolPlacement placement;
    placement.target = _target;
    placement.pending = _pending ? _pending->name : QString();
    placement.scale = _scale;
    // Regions of the page on show that have a slot but play an ad-hoc spot now are marked as
    // yielding to their sequencer.
    if (_page)
        for (const stage::PageRegion &region : _page->regions)
            if (_pool.holds(_target, region.id) && !_pooledOn(_target, region))
                placement.yielding.insert(region.id);
    _poolModel->update(_pool.rows(placement));
    // A view that was unloaded loads again when it comes back.
    std::erase_if(_drawnSlots, [this](const QString &key) {
        const auto &rows = _poolModel->rows();
        return std::none_of(rows.begin(), rows.end(), [&](const auto &row) { return row.key == key; });
    });
}

QVariantMap StageScreen::slotSpec(const QString &key) const
{
    const LocalSource &source = _library.source();
    const auto fileUrl = [&](const std::optional<QString> &path) {
        return path ? QUrl::fromLocalFile(source.localFile(*path)) : QUrl();
    };
    // Web slots are searched before video slots; the first slot with the key is described.
    for (const stage::WebSlot &slot : _pool.web) {
        if (stage::webSlotKey(slot) != key)
            continue;
        const std::optional<QUrl> page = stage::webTarget(slot.webUrl, slot.entry, source);
        return {{QStringLiteral("kind"), QStringLiteral("web")},
                {QStringLiteral("webTarget"), page ? page->toString() : QString()},
                {QStringLiteral("webProfile"), stage::webProfileDir(source)}};
    }
    for (const stage::VideoSlot &slot : _pool.video) {
        if (stage::videoSlotKey(slot) != key)
            continue;
        return {{QStringLiteral("kind"), QStringLiteral("vid")},
                {QStringLiteral("source"), fileUrl(slot.entry)},
                {QStringLiteral("loop"), slot.loop},
                {QStringLiteral("muted"), slot.muted},
                {QStringLiteral("fit"), int(slot.fit)},
                {QStringLiteral("alignX"), 0},
                {QStringLiteral("alignY"), 0},
                {QStringLiteral("poster"), fileUrl(slot.startFrame)}};
    }
    return {};
}

void StageScreen::poolSlotReady(const QString &key)
{
    const auto &rows = _poolModel->rows();
    // A report for a key not in the current rows is ignored, so a view being unloaded cannot mark
    // itself drawn.
    if (std::none_of(rows.begin(), rows.end(), [&](const auto &row) { return row.key == key; }))
        return;
    _drawnSlots.insert(key);
    // With a page pending, the report also counts toward it as the part "pool:" + key.
    if (_pending)
        _partDrawn(_pending->serial, QStringLiteral("pool:") + key);
}


QColor StageScreen::layoutColor() const
{
    const std::optional<ColorArgb> colour = _page ? _page->layoutColor : std::nullopt;
    // Without a page, or without a layout colour, the colour is light grey (0xD0, 0xD0, 0xD0).
    return colour ? QColor::fromRgba(colour->argb()) : QColor(0xD0, 0xD0, 0xD0);
}

QVariantList StageScreen::designRegions() const
{
    QVariantList maps;
    if (_page)
        for (const stage::PageRegion &region : _page->regions)
            maps.append(design_overlay::regionMap(region));
    return maps;
}

QUrl StageScreen::backgroundImage() const
{
    // A page without a layout has no background image, even if it names a file.
    return _page && _page->hasLayout ? stage::screenImage(_library, _page->backgroundFile) : QUrl();
}
