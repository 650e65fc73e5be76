// The shell's support wiring against the signage simulator with real folders: the console and
// the HUD exist exactly while their flags are set, the console's inputs follow the identity and
// the engine, the HUD's facts follow the stage and the log, the metrics sampler gets frames
// and server round-trips while a view is shown, the diagnostics report (the server's request
// and the file on the Desktop) carries every section and no secret, the connection and speed
// tests answer from real sockets, and the customer menu's rows before and after a sync.
#include "support/await_task.h"
#include "support/recording_device.h"
#include "support/signage_sim.h"
#include "support/wait_for.h"

#include "app/player_shell.h"
#include "storage/build_settings.h"
#include "support/system_info.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QQuickWindow>
#include <QTest>

using ShellState = PlayerShell::ShellState;

namespace {

// Secrets the tests hand the player; none may show in a report.
const QString testPin = QStringLiteral("7361");
// Both secrets reach the player only through the environment that initTestCase sets, and the
// report test later expects each of them to appear only as ***.
const QString testUploadSecret = QStringLiteral("upload-secret-5f1c9e");

// Binds a listener to a free localhost port, notes the port number and closes the listener, so the
// returned service URL points at a port where nothing accepts connections.
QString closedPortUrl()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("http://127.0.0.1:%1/QirService.asmx").arg(port);
}

// Returns the value of the first row whose label matches; a missing row gives a marker naming the
// label, so a comparison against "—" or a real value fails visibly instead of matching an empty
// string.
QString rowValue(const QVariantList &rows, const QString &label)
{
    for (const QVariant &row : rows) {
        const QVariantMap map = row.toMap();
        if (map.value(QStringLiteral("label")).toString() == label)
            return map.value(QStringLiteral("value")).toString();
    }
    return QStringLiteral("(no row %1)").arg(label);
}

// Linear search by label. The first match is returned and the actions list itself is left
// unchanged.
std::optional<ConsoleAction> findAction(const QList<ConsoleAction> &actions, const QString &label)
{
    for (const ConsoleAction &action : actions)
        if (action.label == label)
            return action;
    return std::nullopt;
}

// Collapses the three ways an action can end into one string for QCOMPARE: unknown label, task
// error, or a finished task; a finished task that yields no text becomes "(no message)", which is
// what the HUD action returns.
QString runAction(PlayerShell &shell, const QString &label, int timeoutMs = 60000)
{
    const std::optional<ConsoleAction> action = findAction(shell.consoleActions()->actions(), label);
    if (!action)
        return QStringLiteral("(no action %1)").arg(label);
    const Awaited<std::optional<QString>> result = awaitTask(action->run(), timeoutMs);
    if (!result.error.isEmpty())
        return QStringLiteral("(error %1)").arg(result.error);
    // The outer optional is set once the task finished; the inner one is empty when the action
    // chose to report nothing.
    return result.value && *result.value ? **result.value : QStringLiteral("(no message)");
}

} // namespace

// One simulator serves the whole run, while every test function gets a fresh temporary folder, so
// shells never share data, settings or a Desktop.
class TestSupportWiring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void consoleAndHudExistWhileTheirFlagsAreSet();
    void consoleInputsFollowIdentityAndEngine();
    void hudFactsFollowStageAndLog();
    void samplerGetsFramesAndRoundTripsWhileShown();
    void diagnosticsReportHasEverySectionAndNoSecret_data();
    void diagnosticsReportHasEverySectionAndNoSecret();
    void recordingIsSavedNextToTheReports();
    void connectionTest_data();
    void connectionTest();
    void speedTestMeasuresTheSimulatorsDownload();
    void customerRowsBeforeAndAfterTheFirstSync();

private:
    // An empty serviceUrl means the simulator's own service; tests that need an unreachable server
    // pass closedPortUrl().
    std::unique_ptr<PlayerShell> makeShell(const QString &serviceUrl = {});
    bool bootAndSettle(PlayerShell &shell);

    // Started once in initTestCase; init resets its assignments and faults between test functions
    // through its admin endpoints.
    SignageSim _sim;
    // Recreated in init and deleted in cleanup, so data, settings.ini and Desktop start absent for
    // each test function.
    std::unique_ptr<QTemporaryDir> _dir;
};

void TestSupportWiring::initTestCase()
{
    // Set before any shell exists, so every shell the tests build reads this PIN;
    // consoleInputsFollowIdentityAndEngine compares supportPin against it.
    qputenv("QIRO_SUPPORT_PIN", testPin.toUtf8());
    qputenv("QIRO_LOG_UPLOAD_SECRET", testUploadSecret.toUtf8());
    // An empty string means the simulator came up; anything else is the reason it did not.
    const QString error = _sim.start({});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The reachability report's reference site is the simulator too: no traffic leaves the machine.
    qputenv("QIRO_REFERENCE_URL", (_sim.base() + QStringLiteral("/")).toUtf8());
}

void TestSupportWiring::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    // Every test starts with all screens unassigned and no injected faults;
    // customerRowsBeforeAndAfterTheFirstSync relies on this to see the "—" placeholders and an
    // offline player.
    _sim.admin(QStringLiteral("/admin/unassign"), {{"all", true}});
    _sim.admin(QStringLiteral("/admin/faults/clear"));
}

void TestSupportWiring::cleanup()
{
    // Removes the folder and everything the shell wrote; the test's shell is a local unique_ptr,
    // so it is already destroyed when cleanup runs.
    _dir.reset();
}

std::unique_ptr<PlayerShell> TestSupportWiring::makeShell(const QString &serviceUrl)
{
    PlayerShellOptions options;
    options.device = RecordingDevice::create()->control();
    options.playerDataRoot = _dir->filePath(QStringLiteral("data"));
    options.settingsFile = _dir->filePath(QStringLiteral("settings.ini"));
    options.launchArgs = QStringList{QStringLiteral("--windowed")};
    // With exitProcess a no-op, an exit or restart the shell asks for cannot end the test process.
    options.programPath = QStringLiteral("/bin/true");
    options.dailyRestart = QStringLiteral("");
    options.exitProcess = [](int) {};
    options.healthyRender = [] {};
    options.updates = false;
    // Only a path: the folder is not created here, so the diagnostics test can run both with and
    // without a Desktop.
    options.desktopFolder = _dir->filePath(QStringLiteral("Desktop"));
    // 5,000,000 bytes is 4.77 MiB, which the speed-test message prints as "4.8 MB".
    options.speedTestUrl = _sim.base() + QStringLiteral("/speedtest?bytes=5000000");
    options.engineOptions.serviceUrl = serviceUrl.isEmpty() ? _sim.serviceUrl() : serviceUrl;
    options.engineOptions.serviceNamespace = SignageSim::serviceNamespace();
    // Five seconds per exchange keeps the closed-port cases short.
    options.engineOptions.exchangeTimeout = std::chrono::milliseconds(5000);
    return std::make_unique<PlayerShell>(options);
}

bool TestSupportWiring::bootAndSettle(PlayerShell &shell)
{
    // The spy exists before initState because bootFinished may already be emitted inside it; the
    // isEmpty check then skips the wait.
    QSignalSpy booted(&shell, &PlayerShell::bootFinished);
    shell.initState();
    if (booted.isEmpty() && !booted.wait(30000))
        return false;
    // Settled means an engine exists, has completed at least one sync and is not busy, so later
    // reads of its state are not racing a running sync.
    return waitFor([&] {
        SyncEngine *engine = shell.identity()->syncEngine();
        return engine && engine->lastSyncAt().isValid() && !engine->busy();
    });
}

void TestSupportWiring::consoleAndHudExistWhileTheirFlagsAreSet()
{
    auto shell = makeShell();
    QVERIFY(bootAndSettle(*shell));
    // The sampler measures the current identity's screen folder; the same check after the force
    // switch shows it follows identity changes.
    QCOMPARE(shell->support()->sampler()->contentDir(), shell->identity()->screenDataRoot());
    QSignalSpy consoleChanged(shell.get(), &PlayerShell::supportConsoleChanged);
    QSignalSpy hudChanged(shell.get(), &PlayerShell::hudChanged);
    QCOMPARE(shell->supportConsole(), nullptr);
    QCOMPARE(shell->hud(), nullptr);

    // The console: opened by F3, closed by the console action that opens the HUD instead.
    QVERIFY(shell->handleKey(Qt::Key_F3, Qt::NoModifier));
    // A QPointer clears itself when the console is deleted, which lets the test observe the
    // deferred deletion below.
    QPointer<SupportConsole> console = shell->supportConsole();
    QVERIFY(console);
    QCOMPARE(consoleChanged.count(), 1);
    // The HUD action finishes without a message; running it closes the console and opens the HUD,
    // one change signal each.
    QCOMPARE(runAction(*shell, QStringLiteral("Diagnose-HUD (F2)")), QStringLiteral("(no message)"));
    QCOMPARE(shell->supportConsole(), nullptr);
    // Two emissions: one for opening with F3 and one for the close done by the HUD action.
    QCOMPARE(consoleChanged.count(), 2);
    QPointer<DiagnosticsHud> hud = shell->hud();
    QVERIFY(hud);
    QCOMPARE(hudChanged.count(), 1);
    QVERIFY(waitFor([&] { return console.isNull(); }, 5000)); // deleted once the event loop runs

    // A second toggle makes a new console; F2 hides the HUD.
    shell->toggleConsole();
    QVERIFY(shell->supportConsole());
    QVERIFY(shell->supportConsole() != console);
    // F2 toggles the HUD, and it is currently shown, so this key hides it.
    QVERIFY(shell->handleKey(Qt::Key_F2, Qt::NoModifier));
    QCOMPARE(shell->hud(), nullptr);
    QVERIFY(waitFor([&] { return hud.isNull(); }, 5000));

    // An identity switch goes through the splash, which closes the console.
    console = shell->supportConsole();
    shell->activateForce(QStringLiteral("FORCE-WIRING-1"));
    QCOMPARE(shell->supportConsole(), nullptr);
    QVERIFY(waitFor([&] { return console.isNull(); }, 5000));
    // The sampler measures the new identity's folder.
    QCOMPARE(shell->support()->sampler()->contentDir(), shell->identity()->screenDataRoot());
    // The folder name is the force Kennung in lower case.
    QVERIFY(shell->identity()->screenDataRoot().endsWith(QStringLiteral("force-wiring-1")));
}

void TestSupportWiring::consoleInputsFollowIdentityAndEngine()
{
    auto shell = makeShell();
    QVERIFY(bootAndSettle(*shell));
    const QString own = shell->identity()->current()->kennung;
    SupportController *support = shell->support();

    // The inputs are a value snapshot; after calling a setter the test reads consoleInputs() again
    // to see what the controller stored.
    SupportConsoleInputs in = support->consoleInputs();
    QCOMPARE(in.effectiveKennung, own);
    QCOMPARE(in.ownKennung, own);
    QVERIFY(!in.forceActive);
    QVERIFY(in.forceHistory.isEmpty());
    QCOMPARE(in.supportPin, testPin);
    QCOMPARE(in.log, shell->identity()->syncEngine()->log());
    // Without any console choice the log level is warn, the warm pool is on and the power mode is
    // "live".
    QCOMPARE(in.logLevel, LogLevel::warn);
    QVERIFY(findAction(in.actions, QStringLiteral("Verbindungstest")));
    QVERIFY(in.warmPool);
    QCOMPARE(in.powerMode, QStringLiteral("live"));

    // The setters store what the console chose.
    in.onSetLogLevel(LogLevel::error);
    in.onSetWarmPool(false);
    in.onSetPowerMode(QStringLiteral("off"));
    in = support->consoleInputs();
    QCOMPARE(in.logLevel, LogLevel::error);
    QVERIFY(!in.warmPool);
    QCOMPARE(in.powerMode, QStringLiteral("off"));

    // A force Kennung from the console: the inputs and the rows show it, the history has it.
    in.onActivateForce(QStringLiteral("Filiale-7"));
    // Activating a force Kennung goes through the splash, so the test waits until the shell has
    // left it before reading the inputs.
    QVERIFY(waitFor([&] { return shell->screen()->shellState() != ShellState::splash; }));
    in = support->consoleInputs();
    QCOMPARE(in.effectiveKennung, QStringLiteral("Filiale-7"));
    QCOMPARE(in.ownKennung, own);
    QVERIFY(in.forceActive);
    QCOMPARE(in.forceHistory.size(), 1);
    QCOMPARE(in.forceHistory.first().kennung, QStringLiteral("Filiale-7"));
    QCOMPARE(in.log, shell->identity()->syncEngine()->log());
    const QList<system_info::InfoRow> rows = in.infoRows();
    // Twenty-one info rows; the first shows the effective Kennung in upper case and row 8 shows
    // the simulator's base URL.
    QCOMPARE(rows.size(), 21);
    QCOMPARE(rows.first(), system_info::InfoRow(QStringLiteral("Kennung"), QStringLiteral("FILIALE-7")));
    QCOMPARE(rows.at(8).second, _sim.base());

    // And back; then a new own Kennung through its asynchronous operation.
    in.onDeactivateForce();
    // Deactivation takes effect without waiting: the effective Kennung is the own one again at
    // once.
    QCOMPARE(support->consoleInputs().effectiveKennung, own);
    // Resetting the own Kennung is asynchronous; its message, "Neue Kennung: " followed by the new
    // value, is checked once the task ends.
    const Awaited<std::optional<QString>> reset = awaitTask(support->consoleInputs().onResetKennung());
    QVERIFY(reset.value && *reset.value);
    const QString fresh = shell->identity()->current()->kennung;
    QVERIFY(fresh != own);
    QCOMPARE(**reset.value, QStringLiteral("Neue Kennung: ") + fresh);
    QCOMPARE(support->consoleInputs().ownKennung, fresh);
}

void TestSupportWiring::hudFactsFollowStageAndLog()
{
    auto shell = makeShell();
    // Before the boot there is no engine.
    QVERIFY(!shell->support()->hudFacts().engine);
    QVERIFY(bootAndSettle(*shell));
    QVERIFY(shell->handleKey(Qt::Key_F2, Qt::NoModifier));
    DiagnosticsHud *hud = shell->hud();
    QVERIFY(hud);

    // A navigation rebuilds the HUD with its target and time.
    QSignalSpy rebuilt(hud, &DiagnosticsHud::changed);
    shell->content()->stageStatus()->publish(QStringLiteral("Startseite"), 42);
    QVERIFY(!rebuilt.isEmpty());
    HudFacts facts = shell->support()->hudFacts();
    QCOMPARE(facts.target, QStringLiteral("Startseite"));
    QCOMPARE(facts.elapsedMs, 42);

    SyncEngine *engine = shell->identity()->syncEngine();
    // Two errors around an info entry: the HUD lists errors newest first and leaves out the info,
    // so "zweiter Fehler" comes before "erster Fehler".
    engine->log()->add(QStringLiteral("erster Fehler"), LogLevel::error);
    engine->log()->add(QStringLiteral("nur eine Info"), LogLevel::info);
    engine->log()->add(QStringLiteral("zweiter Fehler"), LogLevel::error);
    facts = shell->support()->hudFacts();
    QVERIFY(facts.engine);
    QCOMPARE(facts.engine->lastOk, engine->lastOk());
    QCOMPARE(facts.engine->lastSyncAt, std::optional<QDateTime>(engine->lastSyncAt()));
    QCOMPARE(facts.engine->pollSeconds, engine->pollSeconds());
    // At least two, not exactly two, since the boot may already have logged errors; those are
    // older and sort behind the two added here.
    QVERIFY(facts.engine->errorEntries.size() >= 2);
    QCOMPARE(facts.engine->errorEntries.at(0).message, QStringLiteral("zweiter Fehler"));
    QCOMPARE(facts.engine->errorEntries.at(1).message, QStringLiteral("erster Fehler"));
}

void TestSupportWiring::samplerGetsFramesAndRoundTripsWhileShown()
{
    auto shell = makeShell();
    QVERIFY(bootAndSettle(*shell));
    MetricsSampler *sampler = shell->support()->sampler();
    QQuickWindow window;
    window.resize(320, 180);
    window.show();
    // Frames drawn by this window are what the sampler counts once a console or HUD is shown.
    shell->setCaptureItem(window.contentItem());

    // Nothing shown: no frames are counted, no round-trip is made.
    for (int i = 0; i < 5; ++i) {
        window.update();
        QTest::qWait(30);
    }
    sampler->sampleNow();
    QCOMPARE(sampler->latest()->fps, 0);
    // Still pending means no server round-trip has been made.
    QVERIFY(sampler->latest()->latencyPending);

    // The console open: the frames the window draws and the server's round-trip arrive.
    shell->toggleConsole();
    // Each poll asks for a new frame and takes a sample, so the wait ends once frames and one
    // round-trip time have both arrived.
    QVERIFY(waitFor(
        [&] {
            window.update();
            sampler->sampleNow();
            return sampler->latest()->fps > 0 && sampler->latest()->latencyMs.has_value();
        },
        10000));
    QVERIFY(*sampler->latest()->latencyMs >= 0);

    // Closed: the frame feed ends and, once the console is gone, the sampler stops.
    shell->toggleConsole();
    sampler->sampleNow();
    // The baseline after closing; later samples may equal it but must not exceed it, since frames
    // no longer reach the sampler.
    const int fps = sampler->latest()->fps;
    for (int i = 0; i < 10; ++i) {
        window.update();
        QTest::qWait(30);
    }
    sampler->sampleNow();
    QVERIFY(sampler->latest()->fps <= fps);
    // QTRY_VERIFY polls until the sampler has stopped, which happens only once the closed console
    // is gone.
    QTRY_VERIFY(!sampler->running());

    // A server that does not answer: the next round-trip is absent.
    auto offline = makeShell(closedPortUrl());
    offline->support()->pingNow();
    QVERIFY(waitFor([&] {
        offline->support()->sampler()->sampleNow();
        return !offline->support()->sampler()->latest()->latencyPending;
    }, 10000));
    // A failed round-trip clears the pending flag but leaves latencyMs empty rather than recording
    // a number.
    QVERIFY(!offline->support()->sampler()->latest()->latencyMs);
}

void TestSupportWiring::diagnosticsReportHasEverySectionAndNoSecret_data()
{
    QTest::addColumn<bool>("desktopExists");
    QTest::newRow("on the Desktop") << true;
    QTest::newRow("no Desktop: into the player data root") << false;
}

void TestSupportWiring::diagnosticsReportHasEverySectionAndNoSecret()
{
    QFETCH(bool, desktopExists);
    const QString desktop = _dir->filePath(QStringLiteral("Desktop"));
    // Only the first row creates the Desktop; in the second the report must fall back to the
    // player data root.
    if (desktopExists)
        QVERIFY(QDir().mkpath(desktop));
    auto shell = makeShell();
    QVERIFY(bootAndSettle(*shell));
    // A technician's careless log line: the report must not pass it on.
    SyncEngine *engine = shell->identity()->syncEngine();
    // Puts both secrets into the log ring that the report copies, so the masking is actually
    // exercised.
    engine->log()->add(QStringLiteral("PIN war %1, Secret %2").arg(testPin, testUploadSecret), LogLevel::warn);

    const QStringList sections{
        QStringLiteral("==== QiroBoard Player — Diagnose-Report ===="),
        QStringLiteral("---- System ----"),
        QStringLiteral("---- Bildschirme ----"),
        QStringLiteral("---- Netzwerk-Konfiguration ----"),
        QStringLiteral("---- Erreichbarkeit (gestaffelt: DNS → TCP → TLS → HTTP) ----"),
        QStringLiteral("---- Firewall-Freigaben (QIR-Endpunkte, für den Kunden-Admin) ----"),
        QStringLiteral("---- Anzeige-Modi ----"),
        QStringLiteral("---- Log (RAM-Ring, jüngste zuletzt) ----"),
    };
    // Each report, from the server hook and from the file, must contain every section header, the
    // effective Kennung in upper case, and the log line with both secrets replaced by ***.
    const auto check = [&](const QString &text) {
        for (const QString &section : sections)
            QVERIFY2(text.contains(section), qPrintable(section));
        QVERIFY(text.contains(shell->identity()->effectiveKennungText().toUpper()));
        QVERIFY(text.contains(QStringLiteral("PIN war ***, Secret ***")));
        QVERIFY(!text.contains(testPin));
        QVERIFY(!text.contains(testUploadSecret));
    };

    // The server's diagnostics request goes through the engine's hook.
    const Awaited<QString> requested = awaitTask(engine->diagnosticsText(), 60000);
    QVERIFY2(requested.value, qPrintable(requested.error));
    check(*requested.value);

    // "Diagnose auf Desktop".
    const QString message = runAction(*shell, QStringLiteral("Diagnose auf Desktop"));
    QVERIFY2(message.startsWith(QStringLiteral("Diagnose abgelegt: ")), qPrintable(message));
    // The action's message is the prefix followed by the native file path; the path is converted
    // to forward slashes before comparing folders.
    const QString path = QDir::fromNativeSeparators(message.mid(QStringLiteral("Diagnose abgelegt: ").size()));
    const QString folder = desktopExists ? desktop : shell->identity()->playerDataRoot();
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
    // The file name starts with the effective Kennung followed by an underscore.
    QVERIFY2(QFileInfo(path).fileName().startsWith(shell->identity()->effectiveKennungText() + QLatin1Char('_')),
             qPrintable(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    check(QString::fromUtf8(file.readAll()));
}

void TestSupportWiring::recordingIsSavedNextToTheReports()
{
    const QString desktop = _dir->filePath(QStringLiteral("Desktop"));
    QVERIFY(QDir().mkpath(desktop));
    auto shell = makeShell();
    QVERIFY(bootAndSettle(*shell));
    // The console is opened so the sampler runs while the recording is taken.
    shell->toggleConsole();
    MetricsSampler *sampler = shell->support()->sampler();
    const auto save = [&] {
        const Awaited<QString> saved = awaitTask(shell->support()->consoleInputs().onSaveRecording());
        return saved.value.value_or(QStringLiteral("(error %1)").arg(saved.error));
    };
    // Saving with nothing recorded yields this message and no path.
    QCOMPARE(save(), QStringLiteral("Keine Daten aufgezeichnet."));

    sampler->startRecording();
    for (int i = 0; i < 3; ++i)
        sampler->sampleNow();
    const QString message = save();
    const qsizetype at = message.indexOf(QStringLiteral("\n\nCSV: "));
    QVERIFY2(at > 0, qPrintable(message));
    // The marker is two line feeds plus "CSV: ", seven characters, so the path starts seven
    // characters after its position.
    const QString path = QDir::fromNativeSeparators(message.mid(at + 7));
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(desktop).absoluteFilePath());
    QFile csv(path);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(lines.size(), 1 + 3 + 1); // header, three samples, the final line feed
    // The CSV is semicolon-separated and its header begins with a time column followed by system
    // CPU percent.
    QVERIFY(lines.first().startsWith("time;cpu_sys_pct;"));
}

void TestSupportWiring::connectionTest_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::newRow("the simulator") << true;
    QTest::newRow("a closed port") << false;
}

void TestSupportWiring::connectionTest()
{
    QFETCH(bool, reachable);
    // The shell is not booted: the connection test talks to the configured service URL on its own.
    auto shell = makeShell(reachable ? QString() : closedPortUrl());
    const QString message = runAction(*shell, QStringLiteral("Verbindungstest"));
    // Reachable means HTTP 200 with a time in whole milliseconds; unreachable may give any reason
    // after the colon.
    const QRegularExpression expected(reachable ? QStringLiteral("^Server erreichbar \\(HTTP 200, \\d+ ms\\)\\.$")
                                               : QStringLiteral("^Server nicht erreichbar: .+"));
    QVERIFY2(expected.match(message).hasMatch(), qPrintable(message));
}

void TestSupportWiring::speedTestMeasuresTheSimulatorsDownload()
{
    auto shell = makeShell();
    // Without a sync engine (before the boot) there is nothing to measure for.
    QCOMPARE(runAction(*shell, QStringLiteral("Speed-Test (Internet)")), QStringLiteral("Im Dev-Modus nicht verfügbar."));
    QVERIFY(bootAndSettle(*shell));
    const QString message = runAction(*shell, QStringLiteral("Speed-Test (Internet)"));
    // The verdict is "ok" or "langsam" and the throughput has one decimal; the size is the
    // 5,000,000 bytes requested in makeShell, shown as 4.8 MB.
    const QRegularExpression expected(
        QStringLiteral("^Speed-Test \\[(ok|langsam)\\]  ·  Durchsatz \\d+\\.\\d Mbit/s \\(4\\.8 MB von 127\\.0\\.0\\.1\\)$"));
    QVERIFY2(expected.match(message).hasMatch(), qPrintable(message));
}

void TestSupportWiring::customerRowsBeforeAndAfterTheFirstSync()
{
    auto shell = makeShell();
    QSignalSpy changed(shell.get(), &PlayerShell::customerInfoChanged);
    QVariantList rows = shell->customerInfoRows();
    QStringList labels;
    for (const QVariant &row : rows)
        labels << row.toMap().value(QStringLiteral("label")).toString();
    // Six rows in this fixed order exist even before any sync.
    QCOMPARE(labels, (QStringList{QStringLiteral("Kunde"), QStringLiteral("Bildschirm"), QStringLiteral("Version"),
                                  QStringLiteral("System"), QStringLiteral("Netzwerk"),
                                  QStringLiteral("Letzte Aktualisierung")}));
    // Before a sync, customer, screen, network and last update show "—"; version and system are
    // known without the server.
    for (const QString &label : {QStringLiteral("Kunde"), QStringLiteral("Bildschirm"), QStringLiteral("Netzwerk"),
                                 QStringLiteral("Letzte Aktualisierung")})
        QCOMPARE(rowValue(rows, label), QStringLiteral("—"));
    QCOMPARE(rowValue(rows, QStringLiteral("Version")), build_settings::playerVersion());
    QVERIFY(!rowValue(rows, QStringLiteral("System")).isEmpty());
    QVERIFY(!shell->online());

    // Assigned: the first sync brings the names and the time, and the player is online.
    _sim.admin(QStringLiteral("/admin/assign"), {{"all", true}});
    // The shell boots for the first time only now, after the assignment, so its first sync already
    // sees an assigned screen.
    QVERIFY(bootAndSettle(*shell));
    QVERIFY(waitFor([&] { return shell->online(); }));
    QVERIFY(!changed.isEmpty());
    rows = shell->customerInfoRows();
    QVERIFY(rowValue(rows, QStringLiteral("Kunde")) != QStringLiteral("—"));
    QCOMPARE(rowValue(rows, QStringLiteral("Kunde")), shell->identity()->syncEngine()->mandantName());
    QCOMPARE(rowValue(rows, QStringLiteral("Bildschirm")), shell->identity()->syncEngine()->bildschirmName());
    // The last update is shown as a time of day, hours to seconds, without a date.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))
                .match(rowValue(rows, QStringLiteral("Letzte Aktualisierung")))
                .hasMatch());
    QCOMPARE(rowValue(rows, QStringLiteral("Netzwerk")), QStringLiteral("—")); // the console was never open

    // The console's first opening reads the network; opening the menu announces fresh rows.
    shell->toggleConsole();
    // After the console's first opening the network row shows the same summary system_info
    // reports.
    QCOMPARE(rowValue(shell->customerInfoRows(), QStringLiteral("Netzwerk")), system_info::nicsSummary());
    shell->toggleConsole();
    // Cleared so the count below holds only what opening the menu emits.
    changed.clear();
    QVERIFY(shell->handleKey(Qt::Key_Menu, Qt::NoModifier));
    QVERIFY(shell->screen()->menuOpen());
    // Opening the menu emits customerInfoChanged exactly once, so a view can refresh its rows.
    QCOMPARE(changed.count(), 1);
}

// QTEST_MAIN supplies the application object and event loop that QQuickWindow, QSignalSpy waits
// and deferred deletions need.
QTEST_MAIN(TestSupportWiring)
#include "test_support_wiring.moc"
