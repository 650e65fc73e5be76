// The player shell against the signage simulator with real folders: boot to onboarding and to
// running, a second start, manual and full resyncs, force Kennung on and off, a new Kennung,
// the keys and the remote control, the file manager and restart (scripted, and once for real),
// daily restart, and a store that cannot be read; the healthy-render mark once, after the first
// frame in running; the end of an ad-hoc spot on show goes to the identity it was shown under.
#include "support/await_task.h"
#include "support/recording_device.h"
#include "support/scripted_process_runner.h"
#include "support/signage_sim.h"
#include "support/test_files.h"

#include "app/player_shell.h"
#include "stage/region_content.h"
#include "storage/clock.h"
#include "storage/unhandled.h"
#include "support/wait_for.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QQuickWindow>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace test_files;
using remote_keys::CustomerMenuButton;
using ShellState = PlayerShell::ShellState;

namespace {

QStringList logLines(const PlayerShell &shell)
{
    return shell.identity()->syncEngine() ? shell.identity()->syncEngine()->log()->lines() : QStringList();
}

// The events buffered on disk in a screen data root's "sync" folder, as (type, spot id).
QList<QPair<int, QString>> bufferedOnDisk(const QString &screenRoot)
{
    QList<QPair<int, QString>> events;
    const QDir folder(screenRoot + QStringLiteral("/sync"));
    for (const QString &name : folder.entryList({QStringLiteral("PlayerEventData_*.json")}, QDir::Files, QDir::Name)) {
        const QByteArray bytes = readAll(folder.filePath(name));
        const auto list = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        if (!list.is_array())
            continue;
        for (const auto &entry : list)
            events.append({entry.value("EventType", 0),
                           QString::fromStdString(entry["EventInfo"].value("SpotId", std::string()))});
    }
    return events;
}

int countEnding(const QStringList &lines, const QString &tail)
{
    int n = 0;
    for (const QString &line : lines)
        if (line.endsWith(tail))
            ++n;
    return n;
}

} // namespace

class TestPlayerShell : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartOnboardsThenRunsAfterAssignment();
    void secondStartReusesTheKennungAndPlaysAtOnce();
    void manualSyncIsRefusedWithinThreeSeconds();
    void fullResyncGoesThroughSplash_data();
    void fullResyncGoesThroughSplash();
    void forceKennungSwitchesDataRootsAndBack();
    void newKennungGoesToRegistration();
    void switchEndsTheAdHocSpotUnderTheOldIdentity();
    void keysAndRemote();
    void fileManagerAndRestart();
    void restartStartsARealProcess();
    void dailyRestartOncePerDayAfterMinimumUptime();
    void unreadableStoreKeepsThePreviousLibrary();
    void loadWaitsForTheSyncInFlight();
    void bootFailureIsShownOnTheSplash();

private:
    std::unique_ptr<PlayerShell> makeShell(const QString &root, ManualClock *clock = nullptr,
                                           const QString &dailyRestart = QString());
    bool bootAndSettle(PlayerShell &shell);

    SignageSim _sim;
    std::unique_ptr<QTemporaryDir> _dir;
    QStringList _exits; // exit codes the shell asked for
    int _healthyMarks = 0; // calls of the healthy-render hook
};

void TestPlayerShell::initTestCase()
{
    const QString error = _sim.start({});
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestPlayerShell::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    _exits.clear();
    _healthyMarks = 0;
    _sim.admin(QStringLiteral("/admin/unassign"), {{"all", true}});
    _sim.admin(QStringLiteral("/admin/faults/clear"));
}

void TestPlayerShell::cleanup()
{
    _dir.reset();
}

std::unique_ptr<PlayerShell> TestPlayerShell::makeShell(const QString &root, ManualClock *clock,
                                                        const QString &dailyRestart)
{
    PlayerShellOptions options;
    // The screen, the PC clock and the machine's settings stay as they are.
    options.device = RecordingDevice::create()->control();
    options.clock = clock;
    options.playerDataRoot = root + QStringLiteral("/data");
    options.settingsFile = root + QStringLiteral("/settings.ini");
    options.launchArgs = QStringList{QStringLiteral("--windowed")};
    options.programPath = QStringLiteral("/bin/true"); // a restart starts nothing of ours
    options.dailyRestart = dailyRestart.isNull() ? QStringLiteral("") : dailyRestart;
    options.exitProcess = [this](int code) { _exits << QString::number(code); };
    options.healthyRender = [this] { ++_healthyMarks; };
    options.engineOptions.serviceUrl = _sim.serviceUrl();
    options.engineOptions.serviceNamespace = SignageSim::serviceNamespace();
    options.engineOptions.exchangeTimeout = std::chrono::milliseconds(5000);
    return std::make_unique<PlayerShell>(options);
}

// Boots and waits until the first sync has ended.
bool TestPlayerShell::bootAndSettle(PlayerShell &shell)
{
    QSignalSpy booted(&shell, &PlayerShell::bootFinished);
    shell.initState();
    if (booted.isEmpty() && !booted.wait(30000))
        return false;
    return waitFor([&] {
        return shell.identity()->syncEngine() && shell.identity()->syncEngine()->lastSyncAt().isValid() && !shell.identity()->syncEngine()->busy();
    });
}

void TestPlayerShell::firstStartOnboardsThenRunsAfterAssignment()
{
    auto shell = makeShell(_dir->path());
    QCOMPARE(shell->screen()->statusText(), QStringLiteral("Starte …"));
    QCOMPARE(shell->screen()->bootState(), QStringLiteral("splash"));
    // A window that draws: the healthy-render mark waits for a frame in `running`.
    QQuickWindow window;
    window.resize(320, 180);
    window.show();
    shell->setCaptureItem(window.contentItem());

    QStringList statusSeen;
    connect(shell->screen(), &ScreenState::changed, this, [&] {
        if (statusSeen.isEmpty() || statusSeen.last() != shell->screen()->statusText())
            statusSeen << shell->screen()->statusText();
    });
    QVERIFY(bootAndSettle(*shell));
    QVERIFY(statusSeen.contains(QStringLiteral("Inhalte werden aufbereitet …")));

    // Nothing assigned: the registration screen with the device's own Kennung.
    QCOMPARE(shell->screen()->shellState(), ShellState::onboarding);
    QCOMPARE(shell->screen()->bootState(), QStringLiteral("register"));
    QCOMPARE(shell->screen()->registerMode(), QStringLiteral("onboarding"));
    const QString kennung = shell->identity()->effectiveKennungText();
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")).match(kennung).hasMatch(),
             qPrintable(kennung));
    QCOMPARE(shell->identity()->waitText(), QStringLiteral("Warte auf Zuweisung …"));
    QVERIFY(!shell->identity()->progressValue().isValid());
    QTest::qWait(100);
    QCOMPARE(_healthyMarks, 0); // frames on the splash and the registration screen do not count
    QVERIFY(!shell->identity()->offlineDot());
    QVERIFY(QFileInfo(shell->identity()->screenDataRoot()).isDir());

    // Assigned: the next sync downloads (progress with its text) and the shell runs.
    _sim.admin(QStringLiteral("/admin/assign"), {{"kennung", kennung}});
    QStringList progressTexts;
    QStringList waitTexts;
    connect(shell->identity(), &IdentityController::changed, this, [&] {
        if (shell->identity()->progressValue().isValid() && !progressTexts.contains(shell->identity()->progressText()))
            progressTexts << shell->identity()->progressText();
        if (!waitTexts.contains(shell->identity()->waitText()))
            waitTexts << shell->identity()->waitText();
    });
    const Awaited<QString> sync = awaitTask(shell->consoleActions()->manualSync(false));
    QCOMPARE(sync.value.value_or(QString()), QStringLiteral("Suche nach Updates …"));
    QCOMPARE(shell->screen()->toastText().value_or(QString()), QStringLiteral("Suche nach Updates …"));
    QVERIFY(waitFor([&] { return shell->screen()->shellState() == ShellState::running; }));
    QVERIFY(shell->content()->library().has_value());
    QCOMPARE(shell->screen()->bootState(), QStringLiteral("ready"));
    QVERIFY(waitTexts.contains(QStringLiteral("Synchronisiere …")));
    QVERIFY2(progressTexts.contains(QStringLiteral("Inhalte werden geladen … 100 %")), qPrintable(progressTexts.join('|')));
    QVERIFY(waitFor([&] { return _healthyMarks == 1; }));

    // The toast goes after two seconds.
    QVERIFY(waitFor([&] { return !shell->screen()->toastVisible(); }, 5000));

    // F9 shows the Kennung over running content, in info mode, and hides it again.
    QVERIFY(shell->handleKey(Qt::Key_F9, Qt::NoModifier));
    QCOMPARE(shell->screen()->bootState(), QStringLiteral("register"));
    QCOMPARE(shell->screen()->registerMode(), QStringLiteral("info"));
    QVERIFY(shell->handleKey(Qt::Key_F9, Qt::NoModifier));
    QCOMPARE(shell->screen()->bootState(), QStringLiteral("ready"));
    QTest::qWait(100);
    QCOMPARE(_healthyMarks, 1); // once per process

    // A server that goes away after a good sync: the offline dot.
    _sim.admin(QStringLiteral("/admin/fault"), {{"kind", "http500"}, {"target", "Update"}, {"count", 0}});
    QTest::qWait(3100);
    awaitTask(shell->consoleActions()->manualSync(false));
    QVERIFY(waitFor([&] { return shell->identity()->offlineDot(); }, 30000));
    QCOMPARE(shell->screen()->shellState(), ShellState::running);
}

void TestPlayerShell::secondStartReusesTheKennungAndPlaysAtOnce()
{
    QString kennung;
    {
        _sim.admin(QStringLiteral("/admin/assign"), {{"all", true}});
        auto first = makeShell(_dir->path());
        QVERIFY(bootAndSettle(*first));
        QVERIFY(waitFor([&] { return first->screen()->shellState() == ShellState::running; }));
        kennung = first->identity()->effectiveKennungText();
    }
    // The server is gone; the stored content plays at once under the same Kennung.
    auto second = makeShell(_dir->path());
    QSignalSpy booted(second.get(), &PlayerShell::bootFinished);
    _sim.admin(QStringLiteral("/admin/fault"), {{"kind", "http500"}, {"target", "soap"}, {"count", 0}});
    second->initState();
    QVERIFY(!booted.isEmpty() || booted.wait(30000));
    QCOMPARE(second->screen()->shellState(), ShellState::running);
    QCOMPARE(second->identity()->effectiveKennungText(), kennung);
}

void TestPlayerShell::manualSyncIsRefusedWithinThreeSeconds()
{
    ManualClock clock(QDateTime::currentDateTime());
    auto shell = makeShell(_dir->path(), &clock);
    QVERIFY(bootAndSettle(*shell));

    QCOMPARE(awaitTask(shell->consoleActions()->manualSync(false)).value.value_or(QString()), QStringLiteral("Suche nach Updates …"));
    clock.advance(std::chrono::seconds(2));
    // F5 again within 3 s: refused with a toast, nothing starts.
    QVERIFY(waitFor([&] { return !shell->identity()->syncEngine()->busy(); }));
    QVERIFY(shell->handleKey(Qt::Key_F5, Qt::NoModifier));
    QCOMPARE(shell->screen()->toastText().value_or(QString()), QStringLiteral("Bitte kurz warten …"));
    QVERIFY(!shell->identity()->syncEngine()->busy());
    clock.advance(std::chrono::seconds(2));
    QCOMPARE(awaitTask(shell->consoleActions()->manualSync(false)).value.value_or(QString()), QStringLiteral("Suche nach Updates …"));
}

void TestPlayerShell::fullResyncGoesThroughSplash_data()
{
    QTest::addColumn<bool>("stillAssigned");
    QTest::addColumn<ShellState>("after");
    QTest::newRow("assigned device plays again") << true << ShellState::running;
    QTest::newRow("unassigned device ends on the registration screen") << false << ShellState::onboarding;
}

void TestPlayerShell::fullResyncGoesThroughSplash()
{
    QFETCH(bool, stillAssigned);
    QFETCH(ShellState, after);
    _sim.admin(QStringLiteral("/admin/assign"), {{"all", true}});
    auto shell = makeShell(_dir->path());
    QVERIFY(bootAndSettle(*shell));
    QVERIFY(waitFor([&] { return shell->screen()->shellState() == ShellState::running; }));
    // The stage is keyed by the warm-pool setting: a change makes a new one, the same value not.
    QPointer<StageScreen> first = shell->content()->stage();
    QVERIFY(first);
    shell->content()->setWarmPool(false);
    QVERIFY(shell->content()->stage() && shell->content()->stage() != first.data());
    QPointer<StageScreen> second = shell->content()->stage();
    shell->content()->setWarmPool(false);
    QCOMPARE(shell->content()->stage(), second.data());

    if (!stillAssigned)
        _sim.admin(QStringLiteral("/admin/unassign"), {{"kennung", shell->identity()->effectiveKennungText()}, {"wipe", true}});

    QList<ShellState> states;
    connect(shell->screen(), &ScreenState::changed, this, [&] {
        if (states.isEmpty() || states.last() != shell->screen()->shellState())
            states << shell->screen()->shellState();
    });
    QVERIFY(shell->handleKey(Qt::Key_F5, Qt::ControlModifier));
    QCOMPARE(shell->screen()->shellState(), ShellState::splash);
    QCOMPARE(shell->screen()->statusText(), QStringLiteral("Inhalte werden neu vom Server geladen …"));
    QCOMPARE(shell->screen()->toastText().value_or(QString()), QStringLiteral("Inhalte werden neu vom Server geladen …"));
    QVERIFY(!shell->content()->library());

    QVERIFY(waitFor([&] { return shell->screen()->shellState() == after && !shell->identity()->syncEngine()->busy(); }));
    // Straight from the splash to the result: no flash of another screen in between.
    QCOMPARE(states, (QList<ShellState>{ShellState::splash, after}));
}

void TestPlayerShell::forceKennungSwitchesDataRootsAndBack()
{
    _sim.admin(QStringLiteral("/admin/assign"), {{"all", true}, {"bildschirmName", "Foyer"}});
    auto shell = makeShell(_dir->path());
    QVERIFY(bootAndSettle(*shell));
    QVERIFY(waitFor([&] { return shell->screen()->shellState() == ShellState::running; }));
    const QString ownKennung = shell->identity()->effectiveKennungText();
    const QString ownRoot = shell->identity()->screenDataRoot();

    _sim.admin(QStringLiteral("/admin/assign"), {{"kennung", "XY-1"}, {"bildschirmName", "Schaufenster"}});
    shell->activateForce(QStringLiteral("xy-1"));
    QCOMPARE(shell->screen()->shellState(), ShellState::splash);
    QCOMPARE(shell->screen()->statusText(), QStringLiteral("ForceKennung aktiviert — Inhalte werden geladen …"));
    QCOMPARE(shell->identity()->effectiveKennungText(), QStringLiteral("xy-1"));
    QVERIFY(shell->identity()->screenDataRoot() != ownRoot);
    QVERIFY(waitFor([&] { return shell->screen()->shellState() == ShellState::running; }));
    QVERIFY(waitFor([&] { return !shell->identity()->pendingEnrichKennung(); }));
    const auto history = shell->identity()->settingsStore()->forceHistory();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.first().kennung, QStringLiteral("xy-1"));
    QCOMPARE(history.first().bildschirmName, QStringLiteral("Schaufenster"));
    const QString forceRoot = shell->identity()->screenDataRoot();

    // Off again: the own content plays from its own folder, nothing is downloaded again.
    shell->deactivateForce();
    QCOMPARE(shell->screen()->statusText(), QStringLiteral("ForceKennung deaktiviert — Inhalte werden geladen …"));
    QCOMPARE(shell->identity()->screenDataRoot(), ownRoot);
    QCOMPARE(shell->identity()->effectiveKennungText(), ownKennung);
    QVERIFY(waitFor([&] { return shell->screen()->shellState() == ShellState::running && !shell->identity()->syncEngine()->busy(); }));
    // The device's own files are still there and are found by hash.
    QVERIFY(shell->identity()->syncEngine()->lastOutcome()->skipped > shell->identity()->syncEngine()->lastOutcome()->downloaded);
    QVERIFY(QFileInfo(forceRoot + QStringLiteral("/playlists")).isDir());
    QCOMPARE(shell->identity()->settingsStore()->loadOrCreateIdentity().useForceKennung, false);
}

void TestPlayerShell::newKennungGoesToRegistration()
{
    auto shell = makeShell(_dir->path());
    QVERIFY(bootAndSettle(*shell));
    const QString old = shell->identity()->effectiveKennungText();
    _sim.admin(QStringLiteral("/admin/assign"), {{"kennung", old}});
    awaitTask(shell->consoleActions()->manualSync(false));
    QVERIFY(waitFor([&] { return shell->screen()->shellState() == ShellState::running; }));

    // The new Kennung is unknown to the server: the registration screen follows.
    const std::optional<QString> text = shell->resetKennung();
    QVERIFY(text);
    QCOMPARE(*text, QStringLiteral("Neue Kennung: ") + shell->identity()->effectiveKennungText());
    QVERIFY(shell->identity()->effectiveKennungText() != old);
    QCOMPARE(shell->screen()->shellState(), ShellState::splash);
    QCOMPARE(shell->screen()->toastText().value_or(QString()), QStringLiteral("Neue Kennung — Inhalte werden geladen …"));
    QVERIFY(waitFor([&] { return shell->screen()->shellState() == ShellState::onboarding; }));
}

void TestPlayerShell::switchEndsTheAdHocSpotUnderTheOldIdentity()
{
    _sim.admin(QStringLiteral("/admin/assign"), {{"all", true}});
    auto shell = makeShell(_dir->path());
    QVERIFY(bootAndSettle(*shell));
    QVERIFY(waitFor([&] { return shell->screen()->shellState() == ShellState::running; }));
    const QString ownRoot = shell->identity()->screenDataRoot();

    // The start page plays; one of its regions has today's ad-hoc spot after its own spots.
    QPointer<StageScreen> stage = shell->content()->stage();
    QVERIFY(stage);
    stage->start();
    QVERIFY(waitFor([&] { return stage && stage->hasPage(); }));
    QPointer<RegionContent> region;
    int adHocIndex = -1;
    for (const auto &row : stage->regions()->rows()) {
        RegionContent *content = row.content;
        for (int i = 0; content && i < content->viewCount(); ++i) {
            if (content->views()[size_t(i)].adHoc) {
                region = content;
                adHocIndex = i;
            }
        }
    }
    QVERIFY2(region, "the demo's start page has no ad-hoc spot");
    while (region->index() != adHocIndex) {
        region->advance();
        region->reveal(region->layers().back().id);
    }
    const QString spotId = region->views()[size_t(adHocIndex)].adHoc->spotId;
    // The buffer writes on a worker: the START is on disk once that write is done.
    QVERIFY(waitFor([&] { return bufferedOnDisk(ownRoot).contains(qMakePair(PlayerEvent::start, spotId)); }));

    // Force Kennung on while the spot is on show: its end is the old identity's.
    shell->activateForce(QStringLiteral("xy-1"));
    const QString forceRoot = shell->identity()->screenDataRoot();
    QVERIFY(forceRoot != ownRoot);
    QVERIFY(waitFor([&] { return bufferedOnDisk(ownRoot).count(qMakePair(PlayerEvent::end, spotId)) == 1; }));
    // The old stage and its sequencers go later; nothing of theirs reaches the new identity,
    // whose first sync runs meanwhile.
    QVERIFY(waitFor([&] { return !stage && !region; }, 10000));
    QVERIFY(waitFor([&] {
        return shell->identity()->syncEngine()->lastSyncAt().isValid() && !shell->identity()->syncEngine()->busy();
    }));
    QCOMPARE(shell->identity()->syncEngine()->eventBuffer()->count(), 0);
    QVERIFY(bufferedOnDisk(forceRoot).isEmpty());
    QCOMPARE(bufferedOnDisk(ownRoot).count(qMakePair(PlayerEvent::end, spotId)), 1);
}

void TestPlayerShell::keysAndRemote()
{
    auto shell = makeShell(_dir->path());
    QVERIFY(bootAndSettle(*shell));
    QCOMPARE(shell->screen()->shellState(), ShellState::onboarding);

    // Auto-repeat and key-up do nothing; Ctrl+F2 twice logs "ein" then "aus".
    QVERIFY(shell->handleKey(Qt::Key_F2, Qt::NoModifier));
    QVERIFY(!shell->handleKey(Qt::Key_F2, Qt::NoModifier, true, true));
    QVERIFY(!shell->handleKey(Qt::Key_F2, Qt::NoModifier, false));
    QVERIFY(shell->screen()->hudVisible());
    QVERIFY(shell->handleKey(Qt::Key_F2, Qt::ControlModifier));
    QVERIFY(shell->handleKey(Qt::Key_F2, Qt::ControlModifier));
    QVERIFY(!shell->screen()->designOverlay());
    const QStringList lines = logLines(*shell);
    QCOMPARE(countEnding(lines, QStringLiteral("Diagnose-HUD ein (F2).")), 1);
    QCOMPARE(countEnding(lines, QStringLiteral("Design-Overlay ein (Strg+F2).")), 1);
    QCOMPARE(countEnding(lines, QStringLiteral("Design-Overlay aus (Strg+F2).")), 1);
    QVERIFY(shell->handleKey(Qt::Key_F3, Qt::NoModifier));
    QVERIFY(shell->screen()->consoleOpen());

    // Remote (which key means what is the key router's table): on the registration screen the
    // channel keys turn the screen.
    QVERIFY(shell->handleKey(Qt::Key_ChannelUp, Qt::NoModifier));
    QCOMPARE(shell->screen()->quarterTurns(), 1);
    QVERIFY(shell->handleKey(Qt::Key_ChannelDown, Qt::NoModifier));
    QCOMPARE(shell->screen()->quarterTurns(), 0);

    // Menu open: close is focused; up from portrait wraps to close; select on a button.
    QVERIFY(shell->handleKey(Qt::Key_Info, Qt::NoModifier));
    QVERIFY(shell->screen()->menuOpen());
    QCOMPARE(shell->screen()->menuSelection(), CustomerMenuButton::close);
    QVERIFY(shell->handleKey(Qt::Key_Right, Qt::NoModifier));
    QCOMPARE(shell->screen()->menuSelection(), CustomerMenuButton::portrait);
    QVERIFY(shell->handleKey(Qt::Key_Up, Qt::NoModifier));
    QCOMPARE(shell->screen()->menuSelection(), CustomerMenuButton::close);
    QVERIFY(shell->handleKey(Qt::Key_Left, Qt::NoModifier));
    QCOMPARE(shell->screen()->menuSelection(), CustomerMenuButton::landscape);
    QVERIFY(shell->handleKey(Qt::Key_Left, Qt::NoModifier));
    QVERIFY(shell->handleKey(Qt::Key_Return, Qt::NoModifier));
    QCOMPARE(shell->screen()->quarterTurns(), 1);
    QVERIFY(shell->screen()->menuOpen());
    // A second portrait request changes and logs nothing.
    QVERIFY(shell->handleKey(Qt::Key_ChannelUp, Qt::NoModifier));
    QCOMPARE(countEnding(logLines(*shell), QStringLiteral("Orientierung: Hochformat (Fernbedienung).")), 2);
    QVERIFY(shell->handleKey(Qt::Key_Escape, Qt::NoModifier));
    QVERIFY(!shell->screen()->menuOpen());

    // F4 ends the program with 0.
    QVERIFY(shell->handleKey(Qt::Key_F4, Qt::NoModifier));
    QCOMPARE(_exits, QStringList{QStringLiteral("0")});
}

void TestPlayerShell::fileManagerAndRestart()
{
    ScriptedProcessRunner runner;
    PlayerShellOptions options;
    options.device = RecordingDevice::create()->control();
    options.playerDataRoot = _dir->filePath(QStringLiteral("data"));
    options.settingsFile = _dir->filePath(QStringLiteral("settings.ini"));
    options.fileManager = QStringLiteral("filemanager");
    options.programPath = QStringLiteral("player");
    options.launchArgs = QStringList{QStringLiteral("--windowed")};
    options.dailyRestart = QStringLiteral("");
    options.exitProcess = [this](int code) { _exits << QString::number(code); };
    options.processRunner = &runner;
    options.engineOptions.serviceUrl = _sim.serviceUrl();
    options.engineOptions.serviceNamespace = SignageSim::serviceNamespace();

    {
        // Before the boot there is neither folder nor log.
        PlayerShell idle(options);
        QCOMPARE(idle.consoleActions()->openContentFolder().value_or(QString()), QStringLiteral("Kein Content-Ordner vorhanden."));
        QCOMPARE(idle.consoleActions()->openLogs().value_or(QString()), QStringLiteral("Noch keine Log-Datei vorhanden."));
        QCOMPARE(awaitTask(idle.consoleActions()->manualSync()).value.value_or(QString()),
                 QStringLiteral("Sync im Dev-Modus nicht verfügbar."));
        QVERIFY(runner.calls().isEmpty());
    }

    PlayerShell shell(options);
    QVERIFY(bootAndSettle(shell));
    QVERIFY(!shell.consoleActions()->openContentFolder());
    QVERIFY(!shell.consoleActions()->openLogs());
    QVERIFY(!shell.restarter()->restartPlayer());
    QCOMPARE(_exits, QStringList{QStringLiteral("0")});
    // The content folder, and the log's folder (a desktop file manager cannot select a file).
    const QString root = QDir::toNativeSeparators(shell.identity()->screenDataRoot());
    using Call = ScriptedProcessRunner::Call;
    QCOMPARE(runner.calls(), (QList<Call>{{QStringLiteral("filemanager"), {root}, true},
                                          {QStringLiteral("filemanager"), {root}, true},
                                          {QStringLiteral("player"), {QStringLiteral("--windowed")}, true}}));

    // Programs that cannot be started: the error goes back, the player keeps running.
    runner.refuse(QStringLiteral("filemanager"), QStringLiteral("kaputt"));
    runner.refuse(QStringLiteral("player"), QStringLiteral("weg"));
    QCOMPARE(shell.consoleActions()->openContentFolder().value_or(QString()), QStringLiteral("Ordner öffnen fehlgeschlagen: kaputt"));
    QCOMPARE(shell.consoleActions()->openLogs().value_or(QString()), QStringLiteral("Logs öffnen fehlgeschlagen: kaputt"));
    QCOMPARE(shell.restarter()->restartPlayer().value_or(QString()), QStringLiteral("Neustart fehlgeschlagen: weg"));
    QCOMPARE(_exits.size(), 1);

    // An installed update restarts into its slot: this program is not started again.
    runner.clear();
    std::optional<QString> slotAnswer = QStringLiteral("Slot B fehlt");
    int slotCalls = 0;
    shell.restarter()->setSlotRestart([&] {
        ++slotCalls;
        return slotAnswer;
    });
    QCOMPARE(shell.restarter()->restartPlayer().value_or(QString()), QStringLiteral("Neustart fehlgeschlagen: Slot B fehlt"));
    slotAnswer.reset();
    QVERIFY(!shell.restarter()->restartPlayer());
    QCOMPARE(slotCalls, 2);
    QCOMPARE(_exits.size(), 2);
    QVERIFY(runner.calls().isEmpty());

    // The console's list: labels, groups and order; the copy action copies the effective Kennung.
    const QList<ConsoleAction> actions = shell.consoleActions()->actions();
    QStringList labels;
    QStringList groups;
    for (const ConsoleAction &a : actions) {
        labels << a.label;
        if (groups.isEmpty() || groups.last() != a.group)
            groups << a.group;
    }
    QCOMPARE(labels, (QStringList{"Force-Reload (Strg+F5)", "Update-Prüfung (F5)", "Content-Pfad öffnen",
                                  "Verbindungstest", "Speed-Test (Internet)", "Diagnose auf Desktop", "Logs öffnen",
                                  "Diagnose-HUD (F2)", "Design-Overlay (Strg+F2)", "Kennung kopieren",
                                  "Kennung anzeigen (F9)", "Neustart", "Beenden (F4)"}));
    QCOMPARE(groups, (QStringList{"Inhalt", "Diagnose", "Kennung", "System"}));
    QVERIFY(actions.first().primary);
    const Awaited<std::optional<QString>> copied = awaitTask(actions[9].run());
    QCOMPARE(copied.value->value_or(QString()), QStringLiteral("Kennung kopiert."));
    QCOMPARE(QGuiApplication::clipboard()->text(), shell.identity()->effectiveKennungText());
    awaitTask(actions[10].run());
    QVERIFY(shell.screen()->showRegistration());
}

void TestPlayerShell::restartStartsARealProcess()
{
#ifndef Q_OS_UNIX
    QSKIP("uses shell scripts as stand-in programs");
#else
    // Stand-in programs that record their arguments, started through the real runner.
    const QString bin = _dir->filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString calls = _dir->filePath(QStringLiteral("calls.txt"));
    for (const QString &name : {QStringLiteral("filemanager"), QStringLiteral("player")}) {
        const QString path = bin + u'/' + name;
        QVERIFY(writeFile(path, QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\n").arg(name, calls).toUtf8()));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    PlayerShellOptions options;
    options.playerDataRoot = _dir->filePath(QStringLiteral("data"));
    options.settingsFile = _dir->filePath(QStringLiteral("settings.ini"));
    options.fileManager = bin + QStringLiteral("/filemanager");
    options.programPath = bin + QStringLiteral("/player");
    options.launchArgs = QStringList{QStringLiteral("--windowed")};
    options.dailyRestart = QStringLiteral("");
    options.exitProcess = [this](int code) { _exits << QString::number(code); };
    options.engineOptions.serviceUrl = _sim.serviceUrl();
    options.engineOptions.serviceNamespace = SignageSim::serviceNamespace();

    PlayerShell shell(options);
    QVERIFY(bootAndSettle(shell));
    QVERIFY(!shell.consoleActions()->openContentFolder());
    QVERIFY(!shell.restarter()->restartPlayer());
    QCOMPARE(_exits, QStringList{QStringLiteral("0")});
    QVERIFY(waitFor([&] { return readAll(calls).count('\n') == 2; }, 10000));
    const QStringList recorded = QString::fromUtf8(readAll(calls)).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(recorded.contains(QStringLiteral("filemanager ") + shell.identity()->screenDataRoot()));
    QVERIFY(recorded.contains(QStringLiteral("player --windowed")));

    // A program that is gone: the system's reason goes back, the player keeps running.
    QFile::remove(bin + QStringLiteral("/player"));
    const QString refused = shell.restarter()->restartPlayer().value_or(QString());
    QVERIFY2(refused.startsWith(QStringLiteral("Neustart fehlgeschlagen: ")) && refused.size() > 25, qPrintable(refused));
    QCOMPARE(_exits.size(), 1);
#endif
}

void TestPlayerShell::dailyRestartOncePerDayAfterMinimumUptime()
{
    // Started at 02:55: at 03:00 the uptime is under ten minutes, so no restart that day.
    ManualClock clock(QDateTime(QDate(2026, 3, 10), QTime(2, 55), Qt::LocalTime));
    auto shell = makeShell(_dir->path(), &clock, QStringLiteral("3:00"));
    clock.advance(std::chrono::seconds(5 * 60));
    shell->restarter()->maybeDailyRestart();
    QVERIFY(_exits.isEmpty());

    // The next day at 03:00 it restarts, once, not again within the minute.
    clock.advance(std::chrono::seconds(24 * 3600));
    shell->restarter()->maybeDailyRestart();
    clock.advance(std::chrono::seconds(30));
    shell->restarter()->maybeDailyRestart();
    QCOMPARE(_exits.size(), 1);
    clock.advance(std::chrono::seconds(60));
    shell->restarter()->maybeDailyRestart(); // 03:01:30
    QCOMPARE(_exits.size(), 1);
}

void TestPlayerShell::unreadableStoreKeepsThePreviousLibrary()
{
#ifndef Q_OS_UNIX
    QSKIP("uses the descriptor limit to make listing fail");
#else
    _sim.admin(QStringLiteral("/admin/assign"), {{"all", true}});
    auto shell = makeShell(_dir->path());
    QVERIFY(bootAndSettle(*shell));
    QVERIFY(waitFor([&] { return shell->screen()->shellState() == ShellState::running; }));
    const int generation = shell->content()->libraryGeneration();

    // As root no permission stops a listing; running out of file descriptors does.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^qiro/lib: ")));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^qiro/shell: Lokaler Bestand nicht ladbar: ")));
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = dup(0);
    close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(lowestFree);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const Awaited<bool> loaded = awaitTask(shell->content()->tryLoadLocal());
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &saved), 0);

    QCOMPARE(loaded.value, std::optional<bool>(false));
    QVERIFY(shell->content()->library());
    QCOMPARE(shell->content()->libraryGeneration(), generation);
    QCOMPARE(shell->screen()->shellState(), ShellState::running);
    const QList<LogEntry> &entries = shell->identity()->syncEngine()->log()->entries();
    QVERIFY(entries.last().message.startsWith(QStringLiteral("Lokaler Bestand nicht ladbar: ")));
    QCOMPARE(entries.last().level, LogLevel::warn);
#endif
}

void TestPlayerShell::loadWaitsForTheSyncInFlight()
{
    _sim.admin(QStringLiteral("/admin/assign"), {{"all", true}});
    auto shell = makeShell(_dir->path());
    QVERIFY(bootAndSettle(*shell));
    SyncEngine *engine = shell->identity()->syncEngine();

    // A slow sync is running when the store is read: the read waits until the run has ended.
    _sim.admin(QStringLiteral("/admin/fault"), {{"kind", "slow"}, {"target", "Update"}, {"seconds", 2}});
    unhandled::spawn(engine->syncNow(true));
    QVERIFY(engine->busy());
    bool busyWhenLoaded = true;
    const QString error = awaitVoid([](PlayerShell *shell, SyncEngine *engine, bool *busy) -> QCoro::Task<void> {
        QCoro::Task<bool> loading = shell->content()->tryLoadLocal();
        co_await std::move(loading);
        *busy = engine->busy();
    }(shell.get(), engine, &busyWhenLoaded));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!busyWhenLoaded);
    QVERIFY(engine->lastOk());
}

void TestPlayerShell::bootFailureIsShownOnTheSplash()
{
    // The data root cannot be created: a file stands where its parent folder should be.
    QVERIFY(writeFile(_dir->filePath(QStringLiteral("data")), "not a folder"));
    auto shell = makeShell(_dir->path());
    QSignalSpy booted(shell.get(), &PlayerShell::bootFinished);
    shell->initState();
    QVERIFY(!booted.isEmpty() || booted.wait(10000));
    QCOMPARE(shell->screen()->shellState(), ShellState::splash);
    QVERIFY2(shell->screen()->statusText().startsWith(QStringLiteral("Start fehlgeschlagen: ")), qPrintable(shell->screen()->statusText()));
    QVERIFY(!shell->identity()->syncEngine());
}

QTEST_MAIN(TestPlayerShell)
#include "test_player_shell.moc"
