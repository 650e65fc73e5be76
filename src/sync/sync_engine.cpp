/*
 * Drives content sync for one screen. It runs one QirSync at a time on a single-shot poll timer
 * and folds each run's outcome into the properties the shell reads. From that outcome it decides
 * whether the display reloads, may set the system clock, and deletes orphaned navigation pages via
 * the worker pool. Each run marks the engine busy and publishes a shared RunDone that inFlight
 * waiters await, and it ends by arming the next poll through _schedule. purgeAndResync waits out
 * any run, stays busy while the local store is purged, then forces a new run. Where work follows
 * an await, a QPointer check first makes sure the engine still exists.
 */
#include "sync_engine.h"

#include "storage/build_settings.h"
#include "storage/debug_log.h"
#include "storage/unhandled.h"
#include "storage/worker_pool.h"
#include "sync/soap_messages.h"
#include "sync/sync_error.h"
#include "sync/sync_state.h"
#include "storage/screen_layout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <utility>

#include <nlohmann/json.hpp>

// Completion of one run, shared between the run and whoever waits for it, so that a waiter
// is released even when the engine is gone before the run ends.
class SyncEngine::RunDone : public QObject
{
    Q_OBJECT

public:
    // Lets inFlight return at once for a run whose done signal has already fired, instead of
    // waiting for a signal that will not come again.
    bool finished = false;
    // The flag is set before emitting, so a waiter resumed by done already sees the run as
    // finished.
    void finish()
    {
        finished = true;
        emit done();
    }

signals:
    void done();
};

namespace {

// Releases the waiters of a run when the run's coroutine ends, whichever way it ends.
struct FinishOnExit
{
    std::shared_ptr<SyncEngine::RunDone> run;
    // Runs on co_return, on a normal end and on an exception alike. A null run means the holder
    // already finished and cleared it, as purgeAndResync does, so waiters are never released
    // twice.
    ~FinishOnExit()
    {
        if (run)
            run->finish();
    }
};

// Walks objects and arrays at any depth, and also searches inside a matching object's own
// children. SektorTyp is compared as a double, so 8 and 8.0 match but the text "8" does not. For
// example, base "d/nav" and Id "Home" add "d/nav/home.html".
void collectNavIds(const nlohmann::json &value, const QString &base, QSet<QString> &out)
{
    if (value.is_object()) {
        const auto typ = value.find("SektorTyp");
        const auto id = value.find("Id");
        if (typ != value.end() && typ->is_number() && typ->get<double>() == 8.0 && id != value.end()
            && id->is_string()) {
            const QString text = QString::fromStdString(id->get<std::string>());
            if (!text.isEmpty())
                out.insert(base + u'/' + text.toLower() + QStringLiteral(".html"));
        }
        for (const auto &item : value.items())
            collectNavIds(item.value(), base, out);
    } else if (value.is_array()) {
        for (const auto &item : value)
            collectNavIds(item, base, out);
    }
}

} // namespace

namespace sync_engine {

QSet<QString> referencedNavHtmlPaths(const QString &dataRoot)
{
    QSet<QString> referenced;
    const ScreenLayout layout{dataRoot};
    // Normalised to "/" separators and lower case, so the collected paths share one spelling with
    // the lower-cased Id part.
    const QString base = QString(layout.navigation()).replace(u'\\', u'/').toLower();
    const QDir playlists(layout.playlists());
    // A missing playlists folder yields an empty set rather than an error.
    if (!playlists.exists())
        return referenced;
    const QStringList names = playlists.entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        if (!name.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
            continue;
        QFile file(playlists.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        // The decode only validates the bytes: a file that is not valid UTF-8 is skipped before
        // parsing, and the decoded text is not used further.
        QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = strict(bytes);
        if (strict.hasError())
            continue;
        // With exceptions disabled, malformed JSON becomes a discarded value instead of throwing,
        // so one bad playlist never stops the scan.
        const nlohmann::json json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        if (json.is_discarded())
            continue;
        collectNavIds(json, base, referenced);
    }
    return referenced;
}

QStringList computeNavGarbage(const QString &dataRoot, const QSet<QString> &downloaded, const QDateTime &nowUtc)
{
    const QString folder = ScreenLayout{dataRoot}.navigation();
    const QDir dir(folder);
    if (!dir.exists())
        return {};
    QList<sync_logic::NavFile> files;
    // Files are listed in name order, and each is given a "/"-separated full path and a UTC
    // modification time before selection.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &info : entries)
        files.append({QString(folder + u'/' + info.fileName()).replace(u'\\', u'/'), info.lastModified().toUTC()});
    return sync_logic::selectNavGarbage(files, downloaded, nowUtc, referencedNavHtmlPaths(dataRoot));
}

} // namespace sync_engine

SyncEngine::SyncEngine(DeviceIdentity identity, QString dataRoot, Options options, QObject *parent)
    : QObject(parent), _identity(std::move(identity)), _dataRoot(std::move(dataRoot)), _options(std::move(options))
{
    // The constructor fills every option left unset with the build or system default, so the rest
    // of the engine never checks for gaps.
    _clock = _options.clock ? _options.clock : &Clock::system();
    if (_options.serviceUrl.isEmpty())
        _options.serviceUrl = build_settings::serviceUrl();
    if (_options.serviceNamespace.isEmpty())
        _options.serviceNamespace = build_settings::serviceNamespace();
    if (!_options.clockSetter)
        _options.clockSetter = makeSystemClockSetter();
    if (_options.logUploadSecret.isEmpty())
        _options.logUploadSecret = build_settings::logUploadSecret();
    // A zero or negative second is clamped to 1 ms, so timer delays stay positive.
    if (_options.second.count() < 1)
        _options.second = std::chrono::milliseconds(1);

    const ScreenLayout layout{_dataRoot};
    // The log is created first because the event buffer's callback and both sessions write to it.
    _log = new SyncLog(layout.syncLog(), this);
    // A damaged buffer file found while loading is reported in the technicians' log.
    _eventBuffer = new PlayerEventBuffer(layout.events(), *_clock, this,
                                         [log = QPointer<SyncLog>(_log)](const QString &message, LogLevel level) {
                                             // The QPointer drops any message reported after the
                                             // log is gone.
                                             if (log)
                                                 log->add(message, level);
                                         });
    _startedAt = _nowUtc();
    // Epoch values stand for "no fast-poll window" and "no reload yet".
    _fastPollUntil = QDateTime::fromMSecsSinceEpoch(0).toLocalTime();
    _lastReloadAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);

    _screenshots = new ScreenshotSession(_identity, *_log, *_clock, {_options.second, _options.screenshotTimeout}, this);
    connect(_screenshots, &ScreenshotSession::changed, this, &SyncEngine::changed);
    _diagnostics = new DiagnosticsUpload(_identity, *_log, *_clock,
                                         {_options.serviceUrl, _options.logUploadSecret, _options.uploadTimeout}, this);
    connect(_diagnostics, &DiagnosticsUpload::changed, this, &SyncEngine::changed);

    _pollTimer = new QTimer(this);
    _pollTimer->setSingleShot(true);
    // Each timeout starts one run, and that run re-arms the timer in _schedule, so at most one
    // poll is pending at a time.
    connect(_pollTimer, &QTimer::timeout, this, [this] { unhandled::spawn(syncNow()); });
}

SyncEngine::~SyncEngine() = default;

QDateTime SyncEngine::_nowUtc() const
{
    return _clock->now().toUTC();
}

std::chrono::milliseconds SyncEngine::_timerDelay(qint64 seconds) const
{
    // Scales seconds by the configured second: 5 s with a 1000 ms second gives 5000 ms, and with a
    // 10 ms test second gives 50 ms.
    return std::chrono::milliseconds(seconds * _options.second.count());
}

void SyncEngine::setScreenWidth(int width)
{
    // Emits only on a real change, like the height setter below.
    if (width == _screenWidth)
        return;
    _screenWidth = width;
    emit changed();
}

void SyncEngine::setScreenHeight(int height)
{
    if (height == _screenHeight)
        return;
    _screenHeight = height;
    emit changed();
}

// Restores the names saved by earlier runs. The screen counts as onboarded if it already shows
// content or the state file marks the first sync complete. Onboarded screens start at the regular
// floor, which is the build setting or else sync_logic's minimum; others start at the onboarding
// interval.
QCoro::Task<void> SyncEngine::start(bool localContentLoaded, bool forcedResync)
{
    _displayHasContent = localContentLoaded;
    const SyncState state = SyncState::read(_dataRoot);
    _bildschirmName = state.bildschirmName.value_or(QString());
    _mandantName = state.mandantName.value_or(QString());
    _mandantId = state.mandantId.value_or(QString());
    const bool firstSyncComplete = state.firstSyncComplete.value_or(false);
    _onboarded = localContentLoaded || firstSyncComplete;
    const int regularFloor = build_settings::minPollSeconds().value_or(sync_logic::minRegularPollSeconds);
    _pollSeconds = _onboarded ? regularFloor : sync_logic::onboardingPollSeconds;
    _log->add(QStringLiteral("Sync-Engine gestartet (%1%2).")
                  .arg(_onboarded ? QStringLiteral("Regel-Takt %1s").arg(regularFloor)
                                  : QStringLiteral("Onboarding-Takt %1s").arg(sync_logic::onboardingPollSeconds),
                       forcedResync ? QStringLiteral(", erzwungener Erst-Sync") : QString()),
              LogLevel::info);
    emit changed();

    // Passes forcedResync as both force and manualReload, so a forced start also reloads the
    // display.
    QCoro::Task<void> first_run = syncNow(forcedResync, forcedResync);
    co_await std::move(first_run);
}

QCoro::Task<void> SyncEngine::inFlight()
{
    // Copies the pointer, so the RunDone survives while the engine resets _inFlight during the
    // wait.
    std::shared_ptr<RunDone> run = _inFlight;
    if (!run || run->finished)
        co_return;
    co_await qCoro(run.get(), &RunDone::done);
}

QCoro::Task<void> SyncEngine::syncNow(bool force, bool manualReload)
{
    // A request that arrives while busy is lost and schedules nothing; a disposed engine never
    // starts a run.
    if (_busy || _disposed)
        co_return; // dropped, not queued

    QPointer<SyncEngine> guard(this);
    _busy = true;
    // A fresh RunDone for each run; FinishOnExit holds its own reference and finishes it when the
    // coroutine ends.
    _inFlight = std::make_shared<RunDone>();
    FinishOnExit finishOnExit{_inFlight};
    // -1 stands for "no progress known" until onProgress first reports.
    _progress = -1;
    emit changed();

    // Parented to the engine, so it is destroyed with it; the QPointer tells whether it still
    // exists at cleanup.
    QPointer<QirSync> run = new QirSync(_identity, this);
    run->serviceUrl = _options.serviceUrl;
    run->serviceNamespace = _options.serviceNamespace;
    run->dataRoot = _dataRoot;
    run->log = [guard](const QString &message, LogLevel level) {
        if (guard)
            guard->_log->add(message, level);
    };
    run->onProgress = [guard](int done, int total) {
        if (!guard)
            return;
        // For example, done 3 of total 4 gives 0.75, and total 0 gives 0 instead of dividing by
        // zero.
        guard->_progress = total < 1 ? 0.0 : double(done) / double(total);
        emit guard->changed();
    };
    run->forceUpdate = force;
    run->eventBuffer = _eventBuffer;
    run->screenWidth = _screenWidth;
    run->screenHeight = _screenHeight;
    run->startedAt = _startedAt;
    run->clock = _clock;
    run->exchangeTimeout = _options.exchangeTimeout;

    QString failure;
    bool failed = false;
    try {
        QCoro::Task<SyncOutcome> running = run->run();
        const SyncOutcome outcome = co_await std::move(running);
        // If the engine was destroyed during the run, nothing is touched; FinishOnExit still
        // releases the waiters.
        if (!guard)
            co_return;

        _lastOutcome = outcome;
        _lastError.clear();
        _lastOk = true;
        _lastSyncAt = _nowLocal();
        // Empty server values keep the names already known rather than clearing them.
        if (!outcome.bildschirmName.isEmpty())
            _bildschirmName = outcome.bildschirmName;
        if (!outcome.mandantName.isEmpty())
            _mandantName = outcome.mandantName;
        if (!outcome.mandantId.isEmpty())
            _mandantId = outcome.mandantId;
        if (outcome.serverTimeUtc)
            _serverTime = outcome.serverTimeUtc;
        // Converts milliseconds to seconds, e.g. 2500 becomes 2.5.
        if (outcome.driftMs)
            _driftSeconds = double(*outcome.driftMs) / 1000.0;
        emit changed();

        QCoro::Task<void> clockCheck = _maybeSetSystemClock(outcome);
        co_await std::move(clockCheck);
        if (!guard)
            co_return;

        _updateIntervalSeconds = outcome.updateIntervalSeconds;
        _lockStatus = outcome.lock ? QStringLiteral("GESPERRT (Lock)") : QStringLiteral("OK");
        if (outcome.update)
            _downloadSummary = QStringLiteral("%1 geladen · %2 aktuell · %3 Fehler")
                                   .arg(outcome.downloaded)
                                   .arg(outcome.skipped)
                                   .arg(outcome.failed);
        // Onboarding ends once a run wrote playlists or brought an update; otherwise the state
        // file on disk is read again.
        if (!_onboarded && (outcome.playlistsWritten > 0 || outcome.update))
            _onboarded = true;
        if (!_onboarded)
            _onboarded = SyncState::read(_dataRoot).firstSyncComplete.value_or(false);
        // The poll interval is recomputed after every successful run from onboarding, the server's
        // interval and the floor.
        _pollSeconds = sync_logic::pollSecondsAfterRun(
            _onboarded, outcome.updateIntervalSeconds,
            build_settings::minPollSeconds().value_or(sync_logic::minRegularPollSeconds));

        // The display reloads only when something it shows changed on disk (or on request):
        // an update that fetched nothing new, such as the same failing file again, costs no
        // rebuild of the stage.
        const bool contentChanged = outcome.downloaded > 0 || outcome.deleted > 0 || outcome.playlistsChanged > 0;
        // When the throttle refuses, _reloadPending is set, so a later run reloads even if it
        // brings no new content of its own.
        if (sync_logic::displayNeedsReload(outcome.update, contentChanged || _reloadPending, force, manualReload,
                                           _displayHasContent)) {
            const QDateTime now = _nowUtc();
            // A forced or manual run is passed as overriding the throttle.
            if (sync_logic::shouldReloadNow(_displayHasContent, _lastReloadAt, force || manualReload, now)) {
                _lastReloadAt = now;
                _displayHasContent = true;
                _reloadPending = false;
                // The tick is the display's reload trigger and is announced on its own signal.
                ++_reloadTick;
                emit reloadTickChanged(_reloadTick);
                _log->add(QStringLiteral("Anzeige-Refresh ausgelöst."), LogLevel::info);
            } else {
                _reloadPending = true;
                _log->add(QStringLiteral("Update geladen — Anzeige-Refresh gedrosselt (nächster in ~%1s).")
                              .arg(sync_logic::reloadThrottleRemaining(_lastReloadAt, now)),
                          LogLevel::info);
            }
        }
        emit changed();

        // Only runs when the outcome carries download targets; hygiene failures are logged inside
        // and do not fail the run.
        QCoro::Task<void> hygiene = _collectNavGarbage(outcome.downloadTargets);
        co_await std::move(hygiene);
        if (!guard)
            co_return;

        // Both actions start only when the server asks and supplies a URL. The upload is spawned,
        // not awaited, so it does not keep the engine busy.
        if (outcome.sendScreenshot && !outcome.screenshotUrl.isEmpty())
            _screenshots->start(outcome, captureStage);
        if (outcome.sendLogFiles && !outcome.sendLogUrl.isEmpty())
            unhandled::spawn(uploadDiagnostics(outcome));
    } catch (const std::exception &e) {
        // Any failure skips the remaining steps but still reaches the cleanup below, so the engine
        // becomes idle and the next poll is armed.
        failed = true;
        failure = errorText(e);
    } catch (...) {
        failed = true;
        failure = QStringLiteral("unbekannter Fehler");
    }
    if (!guard)
        co_return;

    if (failed) {
        _lastError = failure;
        _lastOk = false;
        _log->add(QStringLiteral("SYNC-FEHLER: ") + failure, LogLevel::error);
    }
    // Null when the run object was already destroyed along with its parent.
    if (run)
        run->deleteLater();
    // Busy is cleared before _schedule so the armed timer can start a run. Waiters resume only
    // when FinishOnExit runs at the end of this coroutine, after changed.
    _busy = false;
    _progress = -1;
    _inFlight.reset();
    _schedule();
    emit changed();
}

// Replaces any pending timeout. Fast polling applies only while nothing is shown and the window is
// open; for example, _pollSeconds 60, no content and now before _fastPollUntil give a 5 s delay.
void SyncEngine::_schedule()
{
    if (_disposed)
        return;
    _pollTimer->stop();
    const QDateTime now = _nowLocal();
    int delay = _pollSeconds;
    if (!_displayHasContent && now < _fastPollUntil)
        delay = fastPollSeconds;
    _nextSyncAt = now.addSecs(delay);
    _pollTimer->start(_timerDelay(delay));
    emit changed();
}

QCoro::Task<void> SyncEngine::_maybeSetSystemClock(SyncOutcome outcome)
{
    // Both server time and drift are needed; shouldSetSystemClock then decides from the drift and
    // the last time the clock was set.
    if (!outcome.serverTimeUtc || !outcome.driftMs)
        co_return;
    const double drift = double(*outcome.driftMs) / 1000.0;
    const QDateTime now = _nowUtc();
    if (!sync_logic::shouldSetSystemClock(drift, _lastClockSetAt, now))
        co_return;

    _log->add(QStringLiteral("Systemuhr stellen (Drift %1%2 s > %3s) …")
                  .arg(drift >= 0 ? QStringLiteral("+") : QString(), QString::number(drift, 'f', 1))
                  .arg(int(sync_logic::clockDriftLimitSeconds)),
              LogLevel::info);
    QPointer<SyncEngine> guard(this);
    // The copy keeps the setter alive through the await.
    const std::shared_ptr<SystemClockSetter> setter = _options.clockSetter;
    const QDateTime target = outcome.serverTimeUtc->toUTC();
    QCoro::Task<ClockSetResult> setting = setter->setUtc(target);
    const ClockSetResult result = co_await std::move(setting);
    if (!guard)
        co_return;
    if (result.ok()) {
        // Records when the drift was checked, not the target time. A failure leaves it unchanged,
        // so the next run may try again.
        _lastClockSetAt = now;
        _clockStatus = QStringLiteral("gesetzt ") + soap::isoUtc(target);
        _log->add(QStringLiteral("Systemuhr: ") + result.toString(), LogLevel::info);
    } else {
        _clockStatus = result.toString();
        _log->add(QStringLiteral("Systemuhr NICHT gesetzt: ") + result.toString(), LogLevel::warn);
    }
    emit changed();
}

// The outcome's targets are normalised to "/" separators, and only copies reach the worker, so it
// never touches the engine.
QCoro::Task<void> SyncEngine::_collectNavGarbage(std::optional<QStringList> downloadTargets)
{
    if (!downloadTargets)
        co_return;
    QPointer<SyncEngine> guard(this);
    try {
        QSet<QString> downloaded;
        for (const QString &target : *downloadTargets)
            downloaded.insert(QString(target).replace(u'\\', u'/'));
        const QString root = _dataRoot;
        const QDateTime now = _nowUtc();

        // Named, not a temporary inside the co_await (GCC 12).
        QCoro::Task<worker_pool::Outcome<QStringList>> computing = worker_pool::run<QStringList>(
            [root, downloaded, now] { return sync_engine::computeNavGarbage(root, downloaded, now); });
        worker_pool::Outcome<QStringList> outcome = co_await std::move(computing);
        if (!guard)
            co_return;
        // A worker that could not take the work: it is done here instead. Work that failed on
        // the worker would fail here too, so that is logged below as a failure.
        std::optional<QStringList> garbage;
        // A worker pool that cannot take the work makes this thread compute the garbage instead.
        if (const auto *refused = std::get_if<worker_pool::NotStarted>(&outcome)) {
            _log->add(QStringLiteral("Nav-Hygiene-Isolate nicht verfügbar (%1) — im Haupt-Isolate.").arg(refused->reason),
                      LogLevel::warn);
            garbage = sync_engine::computeNavGarbage(root, downloaded, now);
        } else {
            garbage = worker_pool::valueOrThrow(std::move(outcome));
        }
        for (const QString &path : std::as_const(*garbage))
            QFile::remove(path); // one that cannot be deleted is skipped
        if (!garbage->isEmpty())
            _log->add(QStringLiteral("Nav-Hygiene: %1 verwaiste Dateien entfernt.").arg(garbage->size()),
                      LogLevel::info);
    } catch (const std::exception &e) {
        // Only std::exception is caught; the failure is logged as a warning and never reaches
        // syncNow's error state.
        if (guard)
            _log->add(QStringLiteral("Nav-Hygiene fehlgeschlagen: ") + errorText(e), LogLevel::warn);
    }
}

QCoro::Task<void> SyncEngine::purgeAndResync()
{
    QPointer<SyncEngine> guard(this);
    // A run in flight would write its own state after the reset, and the forced run below
    // would be dropped as busy: wait until no run is in progress.
    while (_busy) {
        QCoro::Task<void> waiting = inFlight();
        co_await std::move(waiting);
        if (!guard || _disposed)
            co_return;
    }

    // The reset counts as a run in progress: a poll that comes meanwhile is dropped, and a
    // waiter on the run in flight waits for the reset as well.
    _busy = true;
    _inFlight = std::make_shared<RunDone>();
    FinishOnExit finishOnExit{_inFlight};
    emit changed();

    // A stack-local QirSync used only to purge the local content.
    QirSync reset(_identity);
    reset.dataRoot = _dataRoot;
    reset.log = [guard](const QString &message, LogLevel level) {
        if (guard)
            guard->_log->add(message, level);
    };
    reset.clock = _clock;
    try {
        QCoro::Task<void> purging = reset.purgeLocalContent();
        co_await std::move(purging);
    } catch (const std::exception &e) {
        if (guard)
            _log->add(QStringLiteral("SYNC-FEHLER: ") + errorText(e), LogLevel::error);
    }
    if (!guard)
        co_return;
    _busy = false;
    // Releases the waiters now and empties FinishOnExit, so they are not finished a second time
    // when the coroutine ends.
    if (std::shared_ptr<RunDone> done = std::exchange(_inFlight, nullptr))
        done->finish();
    finishOnExit.run.reset();

    // Forgets the server's data, marks the display empty, resets the reload time and opens a 120 s
    // fast-poll window.
    clearServerState();
    _displayHasContent = false;
    _lastReloadAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    _fastPollUntil = _nowLocal().addSecs(fastPollWindowSeconds);
    emit changed();

    // Forced and marked manual, so the display reloads once content arrives.
    QCoro::Task<void> resync = syncNow(true, true);
    co_await std::move(resync);
}

QCoro::Task<void> SyncEngine::uploadDiagnostics(SyncOutcome outcome)
{
    // Hands over the shell's diagnosticsText hook together with the outcome.
    QCoro::Task<void> uploading = _diagnostics->upload(std::move(outcome), diagnosticsText);
    co_await std::move(uploading);
}

// Onboarding, poll interval, clock status and the last sync time are kept.
void SyncEngine::clearServerState()
{
    _bildschirmName.clear();
    _mandantName.clear();
    _mandantId.clear();
    _lockStatus.clear();
    _downloadSummary.clear();
    _lastError.clear();
    _lastOutcome.reset();
    _serverTime.reset();
    _driftSeconds.reset();
    emit changed();
}

// Idempotent. The last changed is emitted before listeners are disconnected, so they still see the
// disposed state; a running run finishes, but _schedule will not re-arm the timer.
void SyncEngine::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _pollTimer->stop();
    _nextSyncAt = QDateTime();
    _screenshots->stop();
    emit changed();
    // Listeners are let go: nothing the engine does from now on reaches them.
    disconnect(this, &SyncEngine::changed, nullptr, nullptr);
    disconnect(this, &SyncEngine::reloadTickChanged, nullptr, nullptr);
}

#include "sync_engine.moc"
