/*
 * Connects the shell's screen state, identity, content and device controllers to the support views
 * and the metrics sampler they share. Opening or closing the console or HUD in the screen state
 * creates or fades out the view; while either is shown, the capture item's window feeds frame
 * timings to the sampler and a timer pings the server base. Views never read the controllers
 * directly: they get callbacks guarded by QPointer, so a view that outlives the controller gets
 * empty values. System facts and the network summary are cached and reread every 5 s while the
 * console is open, and customer-menu changes are signalled only when the rows or the online flag
 * differ from the last snapshot. Report building is a coroutine that checks the controller is
 * still alive after every suspension.
 */
#include "support_controller.h"

#include "app/console_actions.h"
#include "app/content_controller.h"
#include "app/device_controller.h"
#include "app/identity_controller.h"
#include "app/screen_state.h"
#include "storage/build_settings.h"
#include "support/net_diag.h"
#include "sync/player_events.h"
#include "sync/sync_engine.h"

#include <QDir>
#include <QGuiApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQuickWindow>
#include <QScreen>
#include <QUrl>

#include <atomic>

using system_info::InfoRow;

namespace {

// The placeholder for an unknown value; _networkSummary starts as this string, and infoRows treats
// it as "not read yet".
const QString dash = QStringLiteral("—");
// The screen's fade of the console and the HUD (180 ms), and a little more.
constexpr std::chrono::milliseconds viewFadeOut{250};

// The helpers below wrap a value that is already known in a finished task, so a callback can
// return the same task type whether or not its target still exists.
QCoro::Task<std::optional<QString>> readyMessage(std::optional<QString> text)
{
    co_return text;
}

QCoro::Task<QString> readyText(QString text)
{
    co_return text;
}

QCoro::Task<DisplayPowerProbe> noProbe()
{
    co_return DisplayPowerProbe{};
}

QCoro::Task<DisplayPowerResult> noPowerResult()
{
    co_return DisplayPowerResult{};
}

QCoro::Task<DisplayModeResult> noModeResult()
{
    co_return DisplayModeResult{};
}

// One monotonic origin for every frame time, readable from the render thread.
qint64 monotonicUs()
{
    // A function-local static is initialised once in a thread-safe way, so the first caller on any
    // thread starts the shared origin.
    static const QElapsedTimer origin = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    // Nanoseconds to microseconds: 16,600,000 ns elapsed gives 16,600 us.
    return origin.nsecsElapsed() / 1000;
}

std::optional<QDateTime> validOrNone(const QDateTime &time)
{
    return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
}

// Copies the engine's state into plain values; invalid sync times become nullopt, and the
// outcome's time lists are filled only when an outcome exists, with hasOutcome telling the reader
// which case it is.
system_info::EngineFacts engineFacts(const SyncEngine &engine)
{
    system_info::EngineFacts facts;
    facts.lastSyncAt = validOrNone(engine.lastSyncAt());
    facts.lastError = engine.lastError();
    facts.downloadSummary = engine.downloadSummary();
    facts.bildschirmName = engine.bildschirmName();
    facts.mandantName = engine.mandantName();
    facts.mandantId = engine.mandantId();
    facts.serverTime = engine.serverTime();
    facts.driftSeconds = engine.driftSeconds();
    facts.clockStatus = engine.clockStatus();
    facts.updateIntervalSeconds = engine.updateIntervalSeconds();
    facts.pollSeconds = engine.pollSeconds();
    facts.onboarded = engine.onboarded();
    facts.lockStatus = engine.lockStatus();
    facts.nextSyncAt = validOrNone(engine.nextSyncAt());
    if (const std::optional<SyncOutcome> &outcome = engine.lastOutcome()) {
        facts.hasOutcome = true;
        facts.startupTimes = outcome->startupTimes;
        facts.shutDownTimes = outcome->shutDownTimes;
        facts.signageOsTimes = outcome->signageOsTimes;
    }
    return facts;
}

// The frame that is being drawn: its start, set on the render thread.
struct FrameStart
{
    // -1 means no frame start is recorded. The value is atomic because beforeSynchronizing writes
    // it and frameSwapped reads and resets it, both from the render thread.
    std::atomic<qint64> us{-1};
};

} // namespace

SupportController::SupportController(Parts parts, QObject *parent)
    : QObject(parent)
    , _parts(std::move(parts))
{
    // Screen, identity, content and device are used below without a null check, so they must be
    // set; only the clock, probes and both URLs get defaults.
    if (!_parts.clock)
        _parts.clock = &Clock::system();
    if (!_parts.probes)
        _parts.probes = SystemProbes::platform();
    if (_parts.serviceUrl.isEmpty())
        _parts.serviceUrl = build_settings::serviceUrl();
    if (_parts.referenceUrl.isEmpty())
        _parts.referenceUrl = build_settings::referenceUrl();
    _createdAt = _parts.clock->now();

    _sampler = new MetricsSampler(_parts.probes, this);
    _sampler->setContentDir(_parts.identity->screenDataRoot());

    // With the default second of 1000 ms, the ping timer fires every 10,000 ms and the network
    // timer every 5,000 ms; a shorter second shortens both.
    _pingTimer.setInterval(_parts.second * 10);
    connect(&_pingTimer, &QTimer::timeout, this, &SupportController::pingNow);
    _networkTimer.setInterval(_parts.second * 5);
    connect(&_networkTimer, &QTimer::timeout, this, &SupportController::_refreshNetwork);

    connect(_parts.screen, &ScreenState::changed, this, &SupportController::_syncViews);
    connect(_parts.identity, &IdentityController::changed, this, [this] {
        // The content folder follows the identity.
        _sampler->setContentDir(_parts.identity->screenDataRoot());
        _checkCustomerInfo();
    });
    // Display modes read after the console opened show at once, not with the next refresh.
    connect(_parts.device, &DeviceController::changed, this, [this] {
        if (_console)
            _console->rebuild();
    });
    connect(_parts.content->stageStatus(), &StageStatus::changed, this, [this] {
        if (_hud)
            _hud->rebuild();
    });
    // The snapshot lets _checkCustomerInfo emit only when the rows or the online flag really
    // change.
    _lastCustomerRows = customerInfoRows();
    _lastOnline = online();
}

SupportController::~SupportController()
{
    // When stop ran earlier, the _stopped flag turns this call into a no-op.
    stop();
}

void SupportController::stop()
{
    if (_stopped)
        return;
    _stopped = true;
    _pingTimer.stop();
    _networkTimer.stop();
    // Passing nullptr drops the frame connections and clears _window.
    _connectWindow(nullptr);
    QObject::disconnect(_windowWatch);
    // The finished handler counts a cancelled reply as no answer, so the latency is not set from
    // an aborted ping.
    if (_pingReply)
        _pingReply->abort();
    // Both views are deleted at once rather than after the fade, because the controller is going
    // away; deleting a null QPointer does nothing.
    delete _console.data();
    delete _hud.data();
}

// --- the views ---------------------------------------------------------------------------------

void SupportController::_syncViews()
{
    if (_stopped)
        return;
    ScreenState *screen = _parts.screen;
    // Views are created and dropped only on a change between the flag and the view, so repeated
    // ScreenState::changed signals with the same flags do nothing.
    if (screen->consoleOpen() && !_console) {
        // The network summary is read at once and then every 5 s while the console is open.
        _refreshNetwork();
        _networkTimer.start();
        // Every callback handed to the console goes through this guard, so a console still alive
        // after the controller returns empty inputs and writes no log lines.
        QPointer<SupportController> guard(this);
        _console = new SupportConsole(
            _sampler, [guard] { return guard ? guard->consoleInputs() : SupportConsoleInputs{}; }, *_parts.clock,
            [guard](const QString &line) {
                if (guard && guard->_parts.identity->syncEngine())
                    guard->_parts.identity->syncEngine()->log()->add(line, LogLevel::warn);
            },
            this);
        emit consoleChanged();
    } else if (!screen->consoleOpen() && _console) {
        _networkTimer.stop();
        SupportConsole *console = _console;
        // The pointer is cleared and the signal sent before deletion, so QML sees the console gone
        // while the object itself lives on for the fade.
        _console = nullptr;
        emit consoleChanged();
        // The screen fades the view out with the last object; it goes once the fade is over.
        QTimer::singleShot(viewFadeOut, console, &QObject::deleteLater);
    }
    if (screen->hudVisible() && !_hud) {
        QPointer<SupportController> guard(this);
        _hud = new DiagnosticsHud(_sampler, [guard] { return guard ? guard->hudFacts() : HudFacts{}; }, this);
        emit hudChanged();
    } else if (!screen->hudVisible() && _hud) {
        DiagnosticsHud *hud = _hud;
        _hud = nullptr;
        emit hudChanged();
        QTimer::singleShot(viewFadeOut, hud, &QObject::deleteLater);
    }
    _updateFeeds();
    // Opening the customer menu shows fresh rows.
    if (screen->menuOpen() != _menuWasOpen) {
        _menuWasOpen = screen->menuOpen();
        if (_menuWasOpen)
            emit customerInfoChanged();
    }
}

// The frame timings and the server round-trip are measured only while a view shows them.
void SupportController::_updateFeeds()
{
    // After stop, or with no view open, the window is disconnected and the ping timer stops.
    const bool shown = !_stopped && (_console || _hud);
    QQuickWindow *window = _captureItem ? _captureItem->window() : nullptr;
    _connectWindow(shown ? window : nullptr);
    // The first ping is sent at once when a view appears, rather than 10 s later.
    if (shown && !_pingTimer.isActive()) {
        _pingTimer.start();
        pingNow();
    } else if (!shown) {
        _pingTimer.stop();
    }
}

void SupportController::setCaptureItem(QQuickItem *item)
{
    if (_captureItem == item)
        return;
    // The watch on the previous item is dropped first, so only the current item's windowChanged
    // reaches _updateFeeds.
    QObject::disconnect(_windowWatch);
    _captureItem = item;
    // The window appears once the QML is loaded.
    if (item)
        _windowWatch = connect(item, &QQuickItem::windowChanged, this, [this] { _updateFeeds(); });
    _updateFeeds();
}

void SupportController::_connectWindow(QQuickWindow *window)
{
    // Returns early only when the window is the same and the connections match it: none for a null
    // window, some for a real one. Otherwise the connections are rebuilt.
    if (window == _window && (window == nullptr) == _frameConnections.isEmpty())
        return;
    for (const QMetaObject::Connection &connection : std::as_const(_frameConnections))
        QObject::disconnect(connection);
    _frameConnections.clear();
    _window = window;
    if (!window)
        return;
    // Both signals come from the render thread (the GUI thread with the basic loop): the start
    // is kept there, the finished frame goes to the sampler on this thread.
    auto start = std::make_shared<FrameStart>();
    // Both connections use the window as their context, so they end when the window is destroyed.
    _frameConnections << connect(
        window, &QQuickWindow::beforeSynchronizing, window, [start] { start->us = monotonicUs(); },
        Qt::DirectConnection);
    MetricsSampler *sampler = _sampler;
    _frameConnections << connect(
        window, &QQuickWindow::frameSwapped, window,
        [start, sampler] {
            const qint64 endUs = monotonicUs();
            // exchange(-1) uses each start once: a frameSwapped with no start since the last swap
            // gives a duration of 0. A start at 1,000,000 us and an end at 1,016,600 us give 16.6
            // ms.
            const qint64 startUs = start->us.exchange(-1);
            const double durationMs = startUs >= 0 ? double(endUs - startUs) / 1000.0 : 0.0;
            // The sampler is called on its own thread through a queued call; if the sampler is
            // gone by then, Qt drops the call.
            QMetaObject::invokeMethod(
                sampler, [sampler, endUs, durationMs] { sampler->frameDrawn(endUs, durationMs); },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    // Requests a frame so the timings start without waiting for the scene to change.
    window->update();
}

// --- the server round-trip -----------------------------------------------------------------------

QString SupportController::_serverBase() const
{
    const QUrl url(_parts.serviceUrl);
    if (!url.isValid() || url.host().isEmpty())
        return QString();
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString();
}

void SupportController::pingNow()
{
    // At most one ping runs at a time. _pingReply clears itself when the reply object is destroyed
    // after deleteLater.
    if (_pingReply || _stopped)
        return;
    const QString base = _serverBase();
    if (base.isEmpty()) {
        // Without a server base there is nothing to measure, so the sampler shows no latency.
        _sampler->setLatency(std::nullopt);
        return;
    }
    QNetworkRequest request{QUrl(base + QLatin1Char('/'))};
    request.setTransferTimeout(5000);
    // A redirect is not followed: the redirect response itself is the answer that gets timed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The timer is shared with the handler so it stays alive until the reply finishes.
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    QNetworkReply *reply = _network.get(request);
    _pingReply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, elapsed] {
        reply->deleteLater();
        // Any complete answer counts, whatever its status.
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
                              && reply->error() != QNetworkReply::OperationCanceledError;
        // A 404 has an HTTP status and so counts with its elapsed milliseconds; a failure with no
        // status gives nullopt.
        _sampler->setLatency(answered ? std::optional<int>(int(elapsed->elapsed())) : std::nullopt);
    });
}

// --- what the views show -----------------------------------------------------------------------

std::optional<QList<system_info::DisplayFact>> SupportController::_displays() const
{
    // Screens exist only under a QGuiApplication; under a plain QCoreApplication the displays are
    // unknown.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return std::nullopt;
    QList<system_info::DisplayFact> displays;
    for (QScreen *screen : QGuiApplication::screens()) {
        const qreal ratio = screen->devicePixelRatio();
        // Sizes are in physical pixels: a 1920 × 1080 logical screen at ratio 1.5 is reported as
        // 2880 × 1620.
        displays.append({screen->name(), screen->geometry().width() * ratio, screen->geometry().height() * ratio, ratio});
    }
    return displays;
}

const system_info::SystemFacts &SupportController::_systemFacts()
{
    // The facts are collected once and kept until _refreshNetwork resets them. The returned
    // reference holds only until that reset.
    if (!_facts)
        _facts = system_info::collectSystemFacts(_displays(), {});
    return *_facts;
}

void SupportController::_refreshNetwork()
{
    // Memory, uptime and displays change: read again with the network summary.
    _facts.reset();
    const QString summary = system_info::nicsSummary();
    if (summary == _networkSummary)
        return;
    _networkSummary = summary;
    _checkCustomerInfo();
}

QList<InfoRow> SupportController::infoRows()
{
    const system_info::SystemFacts &facts = _systemFacts();
    system_info::ShellFacts shell;
    shell.kennung = _parts.identity->current() ? _parts.identity->current()->effectiveKennung() : QString();
    shell.version = build_settings::playerVersion();
    shell.osCaption = facts.osCaption;
    shell.ram = facts.ram;
    shell.shellCreatedAt = _createdAt;
    shell.systemUptime = facts.systemUptime;
    shell.displays = facts.displays;
    // While the summary is still the dash, the rows get an empty network text instead of the
    // placeholder.
    shell.networkText = _networkSummary == dash ? QString() : _networkSummary;
    shell.serverBase = _serverBase();
    const SyncEngine *engine = _parts.identity->syncEngine();
    // Without a sync engine the rows are built with a null engine pointer.
    const std::optional<system_info::EngineFacts> e = engine ? std::optional(engineFacts(*engine)) : std::nullopt;
    return system_info::infoRows(shell, e ? &*e : nullptr, _parts.clock->now().toLocalTime());
}

SupportConsoleInputs SupportController::consoleInputs()
{
    QPointer<SupportController> guard(this);
    IdentityController *identity = _parts.identity;
    SettingsStore *settings = identity->settingsStore();
    SyncEngine *engine = identity->syncEngine();
    const std::optional<DeviceIdentity> &current = identity->current();
    // Setters call this after they act, so the open console shows the new value at once.
    const auto rebuild = [guard] {
        if (guard && guard->_console)
            guard->_console->rebuild();
    };

    SupportConsoleInputs in;
    in.effectiveKennung = identity->effectiveKennungText();
    in.infoRows = [guard] { return guard ? guard->infoRows() : QList<InfoRow>(); };
    in.actions = _parts.actions->actions();
    in.log = engine ? engine->log() : nullptr;
    in.logLevel = settings ? settings->logLevel() : LogLevel::warn;
    in.onSetLogLevel = [guard, rebuild](LogLevel level) {
        if (!guard)
            return;
        guard->_parts.actions->setLogLevel(level);
        rebuild();
    };
    in.supportPin = build_settings::supportPin();
    in.ownKennung = current ? current->kennung : dash;
    in.forceActive = current && current->useForceKennung && !current->forceKennung.isEmpty();
    in.forceHistory = settings ? settings->forceHistory() : QList<ForceKennungEntry>();
    in.onActivateForce = [guard](const QString &kennung) {
        if (guard && guard->_parts.activateForce)
            guard->_parts.activateForce(kennung);
    };
    in.onDeactivateForce = [guard] {
        if (guard && guard->_parts.deactivateForce)
            guard->_parts.deactivateForce();
    };
    in.onResetKennung = [guard] {
        return readyMessage(guard && guard->_parts.resetKennung ? guard->_parts.resetKennung() : std::nullopt);
    };
    in.onSaveRecording = [guard] { return readyText(guard ? guard->saveRecording() : QString()); };

    // The device and content pointers are read directly here, so both must exist when the console
    // asks; the callbacks then check their own QPointer.
    QPointer<DeviceController> device(_parts.device);
    in.powerMode = device->powerMode();
    in.onSetPowerMode = [device, rebuild](const QString &mode) {
        if (!device)
            return;
        // The operating hours re-arm their blackout with the new mode (powerModeChanged).
        device->setPowerMode(mode);
        rebuild();
    };
    // When the device is gone, a finished task with a default result stands in for its probe.
    in.probePower = [device] { return device ? device->probe() : noProbe(); };
    in.enablePowerPrerequisites = [device] { return device ? device->enablePrerequisites() : noPowerResult(); };
    in.displayModes = device->displayModeInfo();
    in.onSetDisplayMode = [device](DisplayMode mode) {
        return device ? device->setDisplayMode(mode) : noModeResult();
    };

    QPointer<ContentController> content(_parts.content);
    in.warmPool = content->warmPool();
    in.onSetWarmPool = [content, rebuild](bool enabled) {
        if (!content)
            return;
        // The content controller handles the rest; the console is only rebuilt.
        content->setWarmPool(enabled); // a changed setting makes a new stage
        rebuild();
    };
    return in;
}

HudFacts SupportController::hudFacts() const
{
    HudFacts facts;
    const StageStatus *status = _parts.content->stageStatus();
    facts.target = status->target();
    facts.elapsedMs = status->elapsedMs();
    const SyncEngine *engine = _parts.identity->syncEngine();
    if (!engine)
        return facts;
    HudEngineFacts e;
    e.lastOk = engine->lastOk();
    e.lastSyncAt = validOrNone(engine->lastSyncAt());
    e.nextSyncAt = validOrNone(engine->nextSyncAt());
    e.pollSeconds = engine->pollSeconds();
    e.busy = engine->busy();
    e.openEvents = engine->eventBuffer() ? engine->eventBuffer()->count() : 0;
    e.lastError = engine->lastError();
    const QList<LogEntry> &entries = engine->log()->entries();
    // Walking the log backwards lists error entries newest first.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        if (it->level == LogLevel::error)
            e.errorEntries.append(*it);
    facts.engine = std::move(e);
    return facts;
}

QVariantList SupportController::customerInfoRows()
{
    const SyncEngine *engine = _parts.identity->syncEngine();
    // Whitespace-only text shows as the dash. Version and network are not passed through this: the
    // summary already starts as the dash.
    const auto orDash = [](const QString &text) { return text.trimmed().isEmpty() ? dash : text; };
    const QList<InfoRow> rows{
        {QStringLiteral("Kunde"), orDash(engine ? engine->mandantName() : QString())},
        {QStringLiteral("Bildschirm"), orDash(engine ? engine->bildschirmName() : QString())},
        {QStringLiteral("Version"), build_settings::playerVersion()},
        {QStringLiteral("System"), orDash(_systemFacts().osCaption)},
        {QStringLiteral("Netzwerk"), _networkSummary},
        {QStringLiteral("Letzte Aktualisierung"),
         system_info::formatClockTime(engine ? validOrNone(engine->lastSyncAt()) : std::nullopt)},
    };
    QVariantList list;
    for (const InfoRow &row : rows)
        list.append(QVariantMap{{QStringLiteral("label"), row.first}, {QStringLiteral("value"), row.second}});
    return list;
}

bool SupportController::online() const
{
    const SyncEngine *engine = _parts.identity->syncEngine();
    // No engine, or an engine whose last sync failed, counts as offline.
    return engine && engine->lastOk();
}

void SupportController::_checkCustomerInfo()
{
    const QVariantList rows = customerInfoRows();
    const bool isOnline = online();
    if (rows == _lastCustomerRows && isOnline == _lastOnline)
        return;
    _lastCustomerRows = rows;
    _lastOnline = isOnline;
    emit customerInfoChanged();
}

// --- report and recording ----------------------------------------------------------------------

QString SupportController::outputFolder() const
{
    const QString desktop = _parts.desktopFolder.isEmpty() ? system_info::desktopFolder() : _parts.desktopFolder;
    return system_info::diagnosticsFolder(desktop, _parts.identity->playerDataRoot());
}

QString SupportController::saveRecording()
{
    _sampler->setRecordingFolder(outputFolder());
    return _sampler->saveRecording();
}

QCoro::Task<QString> SupportController::buildDiagnosticsText()
{
    QPointer<SupportController> guard(this);
    system_info::ReportInput input;
    // Rows with an empty label are spacers and are left out of the report.
    for (const InfoRow &row : infoRows())
        if (!row.first.isEmpty())
            input.rows.append(row);
    QStringList folders;
    if (!_parts.identity->screenDataRoot().isEmpty())
        folders << _parts.identity->screenDataRoot();
    auto collecting = system_info::collectSystemFactsInBackground(_displays(), folders);
    input.facts = co_await std::move(collecting);
    // The controller may have been destroyed while this coroutine waited, so after each co_await
    // an empty text is returned if it is gone.
    if (!guard)
        co_return QString();
    input.network.configuration = net_diag::networkConfigReport();
    auto probing = net_diag::reachabilityReport(_parts.serviceUrl, _parts.referenceUrl);
    input.network.reachability = co_await std::move(probing);
    if (!guard)
        co_return QString();
    input.network.firewall = net_diag::firewallEndpointsBlock(_parts.serviceUrl, build_settings::installerUrl(),
                                                              build_settings::updateManifestUrl(), _parts.referenceUrl);
    if (SyncEngine *engine = _parts.identity->syncEngine())
        input.logLines = engine->log()->lines();
    // The display modes are asked of the device backend, which this frame keeps alive.
    const std::shared_ptr<DisplayModes> modes = _parts.device->device().displayModes;
    input.modes = modes.get();
    input.extraSecrets = _parts.extraSecrets;
    auto building = system_info::buildDiagnosticsReport(std::move(input));
    const QString text = co_await std::move(building);
    co_return text;
}

QCoro::Task<QString> SupportController::saveDiagnostics()
{
    QPointer<SupportController> guard(this);
    auto building = buildDiagnosticsText();
    const QString text = co_await std::move(building);
    // An empty text is returned if the controller died while the report was being built; nothing
    // is saved.
    if (!guard)
        co_return QString();
    const QString kennung = _parts.identity->current() ? _parts.identity->current()->effectiveKennung() : QString();
    const QString desktop = _parts.desktopFolder.isEmpty() ? system_info::desktopFolder() : _parts.desktopFolder;
    const system_info::SaveResult result = system_info::saveDiagnostics(
        text, kennung, _parts.clock->now().toLocalTime(), desktop, _parts.identity->playerDataRoot());
    // The result's message is what the console shows, whether the save worked or not.
    co_return result.message;
}
