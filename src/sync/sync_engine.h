#pragma once

// The long-lived driver of content sync for one screen identity: one sync run at a time on a
// poll cadence, the reload decision for the display, the system clock and removal of orphaned
// navigation pages. It owns and starts the screenshot sessions (sync/screenshot_session.h) and
// diagnostics uploads (sync/diagnostics_upload.h) the server asks for.

#include "device/system_clock.h"
#include "storage/clock.h"
#include "storage/identity.h"
#include "storage/sync_log.h"
#include "sync/diagnostics_upload.h"
#include "sync/player_events.h"
#include "sync/qir_sync.h"
#include "sync/screenshot_session.h"
#include "sync/sync_logic.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace sync_engine {

// The lower-case paths of every navigation page a playlist refers to: for each "*.json" file
// directly in dataRoot + "/playlists" (strict UTF-8 JSON; a file that fails is skipped), every
// map at any depth whose "SektorTyp" is the number 8 and whose "Id" is a non-empty text gives
// dataRoot + "/content/Navigation/" + Id + ".html", all in lower case with "/" separators.
QSet<QString> referencedNavHtmlPaths(const QString &dataRoot);

// The navigation pages to delete: the files directly in dataRoot + "/content/Navigation"
// (empty when it does not exist) chosen by sync_logic::selectNavGarbage. Reads the disk only;
// safe on a worker thread.
QStringList computeNavGarbage(const QString &dataRoot, const QSet<QString> &downloaded, const QDateTime &nowUtc);

} // namespace sync_engine

// How a SyncEngine reaches the outside world and how long its waits are.
struct SyncEngineOptions
{
    // "Now" for runs, the event buffer and the sessions; not owned, it must outlive the engine.
    // None: the real clock.
    Clock *clock = nullptr;
    // The length of one second on the engine's timers (poll, screenshot interval). Tests
    // shorten it and run the clock faster by the same factor.
    std::chrono::milliseconds second{1000};
    QString serviceUrl;                 // default: build_settings::serviceUrl()
    QString serviceNamespace;           // default: build_settings::serviceNamespace()
    std::shared_ptr<SystemClockSetter> clockSetter; // default: makeSystemClockSetter()
    QString logUploadSecret;            // default: build_settings::logUploadSecret()
    std::chrono::milliseconds exchangeTimeout{60000};   // per SOAP exchange of a run
    std::chrono::milliseconds screenshotTimeout{30000}; // per picture
    std::chrono::milliseconds uploadTimeout{60000};     // per diagnostics upload
};

class SyncEngine : public QObject
{
    Q_OBJECT
    // Every property below changes with the one `changed` signal; the reload tick has its own.
    Q_PROPERTY(QString dataRoot READ dataRoot CONSTANT)
    Q_PROPERTY(QDateTime startedAt READ startedAt CONSTANT)
    Q_PROPERTY(int screenWidth READ screenWidth WRITE setScreenWidth NOTIFY changed)
    Q_PROPERTY(int screenHeight READ screenHeight WRITE setScreenHeight NOTIFY changed)
    Q_PROPERTY(bool lastOk READ lastOk NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastError NOTIFY changed)
    Q_PROPERTY(QDateTime lastSyncAt READ lastSyncAt NOTIFY changed)
    Q_PROPERTY(QDateTime nextSyncAt READ nextSyncAt NOTIFY changed)
    Q_PROPERTY(int pollSeconds READ pollSeconds NOTIFY changed)
    Q_PROPERTY(bool onboarded READ onboarded NOTIFY changed)
    Q_PROPERTY(QString bildschirmName READ bildschirmName NOTIFY changed)
    Q_PROPERTY(QString mandantName READ mandantName NOTIFY changed)
    Q_PROPERTY(QString mandantId READ mandantId NOTIFY changed)
    Q_PROPERTY(QDateTime serverTime READ serverTimeValue NOTIFY changed)
    Q_PROPERTY(QVariant driftSeconds READ driftSecondsValue NOTIFY changed)
    Q_PROPERTY(int updateIntervalSeconds READ updateIntervalSeconds NOTIFY changed)
    Q_PROPERTY(QDateTime lastClockSetAt READ lastClockSetAtValue NOTIFY changed)
    Q_PROPERTY(QString clockStatus READ clockStatus NOTIFY changed)
    Q_PROPERTY(QString lockStatus READ lockStatus NOTIFY changed)
    Q_PROPERTY(QString downloadSummary READ downloadSummary NOTIFY changed)
    Q_PROPERTY(QDateTime fastPollUntil READ fastPollUntil NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QDateTime lastReloadAt READ lastReloadAt NOTIFY changed)
    Q_PROPERTY(bool displayHasContent READ displayHasContent NOTIFY changed)
    Q_PROPERTY(bool disposed READ disposed NOTIFY changed)
    Q_PROPERTY(int reloadTick READ reloadTick NOTIFY reloadTickChanged)
    Q_PROPERTY(bool screenshotSessionRunning READ screenshotSessionRunning NOTIFY changed)
    Q_PROPERTY(QString screenshotSessionId READ screenshotSessionId NOTIFY changed)
    Q_PROPERTY(int screenshotSeq READ screenshotSeq NOTIFY changed)
    Q_PROPERTY(int screenshotFailures READ screenshotFailures NOTIFY changed)
    Q_PROPERTY(bool uploadBusy READ uploadBusy NOTIFY changed)

public:
    using CaptureStage = ScreenshotSession::CaptureStage;
    using DiagnosticsText = DiagnosticsUpload::DiagnosticsText;

    using Options = SyncEngineOptions;

    static constexpr int maxScreenshotFailures = ScreenshotSession::maxFailures;
    static constexpr int fastPollSeconds = 5;
    static constexpr int fastPollWindowSeconds = 120;

    SyncEngine(DeviceIdentity identity, QString dataRoot, Options options = {}, QObject *parent = nullptr);
    ~SyncEngine() override;

    // Called once after the shell's first attempt to show local content. With `forcedResync`
    // the first run carries the force flag and reloads the display. Never throws.
    QCoro::Task<void> start(bool localContentLoaded, bool forcedResync = false);
    // One run unless one is in progress (then the request is dropped). Never throws.
    QCoro::Task<void> syncNow(bool force = false, bool manualReload = false);
    // Full reset after the run in flight (if any), then a forced run; polls every 5 s until the
    // display shows content again or 120 s have passed. The engine counts as busy while the
    // store is deleted, so no poll runs into it. Never throws.
    QCoro::Task<void> purgeAndResync();
    // Forgets what the server said: names, lock, download summary, error, outcome, time, drift.
    void clearServerState();
    // No further run is armed, a screenshot session ends, listeners are let go. A run in
    // progress finishes on its own.
    void dispose();
    // Completes when the run in progress ends (at once when there is none).
    QCoro::Task<void> inFlight();

    // The shell's hooks; unset means none.
    CaptureStage captureStage;
    DiagnosticsText diagnosticsText;

    const QString &dataRoot() const { return _dataRoot; }
    const DeviceIdentity &identity() const { return _identity; }
    SyncLog *log() const { return _log; }
    PlayerEventBuffer *eventBuffer() const { return _eventBuffer; }
    QDateTime startedAt() const { return _startedAt; }
    int screenWidth() const { return _screenWidth; }
    int screenHeight() const { return _screenHeight; }
    void setScreenWidth(int width);
    void setScreenHeight(int height);
    bool lastOk() const { return _lastOk; }
    bool busy() const { return _busy; }
    QString lastError() const { return _lastError; }
    QDateTime lastSyncAt() const { return _lastSyncAt; }   // local; invalid = none
    QDateTime nextSyncAt() const { return _nextSyncAt; }   // local; invalid = none
    const std::optional<SyncOutcome> &lastOutcome() const { return _lastOutcome; }
    int pollSeconds() const { return _pollSeconds; }
    bool onboarded() const { return _onboarded; }
    QString bildschirmName() const { return _bildschirmName; }
    QString mandantName() const { return _mandantName; }
    QString mandantId() const { return _mandantId; }
    std::optional<QDateTime> serverTime() const { return _serverTime; }
    std::optional<double> driftSeconds() const { return _driftSeconds; }
    int updateIntervalSeconds() const { return _updateIntervalSeconds; }
    std::optional<QDateTime> lastClockSetAt() const { return _lastClockSetAt; }
    QString clockStatus() const { return _clockStatus; }
    QString lockStatus() const { return _lockStatus; }
    QString downloadSummary() const { return _downloadSummary; }
    QDateTime fastPollUntil() const { return _fastPollUntil; } // local
    double progress() const { return _progress; }
    int reloadTick() const { return _reloadTick; }
    QDateTime lastReloadAt() const { return _lastReloadAt; }   // UTC
    bool displayHasContent() const { return _displayHasContent; }
    bool disposed() const { return _disposed; }
    ScreenshotSession *screenshots() const { return _screenshots; }
    DiagnosticsUpload *diagnostics() const { return _diagnostics; }
    bool screenshotSessionRunning() const { return _screenshots->running(); }
    QString screenshotSessionId() const { return _screenshots->sessionId(); }
    int screenshotSeq() const { return _screenshots->sequence(); }
    int screenshotFailures() const { return _screenshots->failures(); }
    bool screenshotBusy() const { return _screenshots->busy(); }
    bool uploadBusy() const { return _diagnostics->busy(); }

    QDateTime serverTimeValue() const { return _serverTime.value_or(QDateTime()); }
    QVariant driftSecondsValue() const { return _driftSeconds ? QVariant(*_driftSeconds) : QVariant(); }
    QDateTime lastClockSetAtValue() const { return _lastClockSetAt.value_or(QDateTime()); }

    // The diagnostics upload `outcome` asks for, with the shell's report text. Never throws.
    QCoro::Task<void> uploadDiagnostics(SyncOutcome outcome);

    // Completion of one run (defined in the implementation).
    class RunDone;

signals:
    void changed();
    void reloadTickChanged(int tick);

private:
    void _schedule();
    QCoro::Task<void> _maybeSetSystemClock(SyncOutcome outcome);
    QCoro::Task<void> _collectNavGarbage(std::optional<QStringList> downloadTargets);

    QDateTime _nowUtc() const;
    QDateTime _nowLocal() const { return _clock->now().toLocalTime(); }
    std::chrono::milliseconds _timerDelay(qint64 seconds) const;

    DeviceIdentity _identity;
    QString _dataRoot;
    Options _options;
    Clock *_clock = nullptr;
    SyncLog *_log = nullptr;
    PlayerEventBuffer *_eventBuffer = nullptr;
    QDateTime _startedAt;
    int _screenWidth = 0;
    int _screenHeight = 0;
    bool _lastOk = false;
    bool _busy = false;
    QString _lastError;
    QDateTime _lastSyncAt;
    std::shared_ptr<RunDone> _inFlight;
    QDateTime _nextSyncAt;
    std::optional<SyncOutcome> _lastOutcome;
    int _pollSeconds = sync_logic::onboardingPollSeconds;
    bool _onboarded = false;
    QString _bildschirmName;
    QString _mandantName;
    QString _mandantId;
    std::optional<QDateTime> _serverTime;
    std::optional<double> _driftSeconds;
    int _updateIntervalSeconds = 0;
    std::optional<QDateTime> _lastClockSetAt;
    QString _clockStatus;
    QString _lockStatus;
    QString _downloadSummary;
    QDateTime _fastPollUntil;
    double _progress = -1;
    int _reloadTick = 0;
    QDateTime _lastReloadAt;
    bool _displayHasContent = false;
    bool _reloadPending = false; // content changed since a reload that the throttle held back
    QTimer *_pollTimer = nullptr;
    bool _disposed = false;
    ScreenshotSession *_screenshots = nullptr;
    DiagnosticsUpload *_diagnostics = nullptr;
};
