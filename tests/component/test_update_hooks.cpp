// The shell's side of the self-update, with the signage simulator and a slot layout in a temp
// folder: the health mark of an earlier run goes at boot and the new one is written once after
// content was drawn; the update engine checks into the boot's log, keeps that log across an
// identity switch and stops at tear-down; under the slot launcher every restart (console,
// daily, update staged) ends the process with the launcher's code and starts nothing.
#include "support/await_task.h"
#include "support/recording_device.h"
#include "support/scripted_process_runner.h"
#include "support/signage_sim.h"
#include "support/test_files.h"
#include "support/wait_for.h"

#include "app/player_shell.h"
#include "storage/clock.h"
#include "storage/slot_layout.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace test_files;
using ShellState = PlayerShell::ShellState;

namespace {

enum class Trigger { console, daily, updateStaged };

int countContaining(const QStringList &lines, const QString &text)
{
    int n = 0;
    for (const QString &line : lines)
        if (line.contains(text))
            ++n;
    return n;
}

} // namespace

Q_DECLARE_METATYPE(Trigger)

class TestUpdateHooks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void healthMarkClearedAtBootAndWrittenOnceAfterContent();
    void engineLogsIntoTheBootLogAcrossSwitchesAndStopsAtDispose();
    void restartUnderTheLauncher_data();
    void restartUnderTheLauncher();

private:
    PlayerShellOptions baseOptions(const QString &root);
    UpdateEngineOptions updateOptions() const;
    int manifestGets() const;
    bool boot(PlayerShell &shell);

    SignageSim _sim;
    std::unique_ptr<QTemporaryDir> _dir;
    QList<int> _exits;
    QByteArray _savedLauncher;
    bool _hadLauncher = false;
};

void TestUpdateHooks::initTestCase()
{
    const QString error = _sim.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    _hadLauncher = qEnvironmentVariableIsSet("QIRO_LAUNCHER");
    _savedLauncher = qgetenv("QIRO_LAUNCHER");
}

void TestUpdateHooks::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    _exits.clear();
    _sim.admin(QStringLiteral("/admin/update"), {{"clear", true}});
    _sim.admin(QStringLiteral("/admin/faults/clear"));
}

void TestUpdateHooks::cleanup()
{
    _dir.reset();
    if (_hadLauncher)
        qputenv("QIRO_LAUNCHER", _savedLauncher);
    else
        qunsetenv("QIRO_LAUNCHER");
}

PlayerShellOptions TestUpdateHooks::baseOptions(const QString &root)
{
    PlayerShellOptions options;
    options.device = RecordingDevice::create()->control();
    options.playerDataRoot = root + QStringLiteral("/data");
    options.settingsFile = root + QStringLiteral("/settings.ini");
    options.launchArgs = QStringList{QStringLiteral("--windowed")};
    options.programPath = QStringLiteral("/bin/true");
    options.dailyRestart = QStringLiteral("");
    options.exitProcess = [this](int code) { _exits << code; };
    options.engineOptions.serviceUrl = _sim.serviceUrl();
    options.engineOptions.serviceNamespace = SignageSim::serviceNamespace();
    options.engineOptions.exchangeTimeout = std::chrono::milliseconds(5000);
    options.update = updateOptions();
    return options;
}

// The simulator's feed (nothing offered: every check ends with HTTP 404) and a key, so that
// the engine fetches; no slot layout unless a test gives one; no check within a test unless
// it shortens the delay.
UpdateEngineOptions TestUpdateHooks::updateOptions() const
{
    UpdateEngineOptions update;
    update.manifestUrl = _sim.base() + QStringLiteral("/update/manifest.json");
    update.publicKeys = QList<QByteArray>{QByteArray(32, '\x01')};
    update.detectSlots = false;
    update.firstCheckDelay = std::chrono::hours(1);
    return update;
}

int TestUpdateHooks::manifestGets() const
{
    return _sim.state().value(QStringLiteral("update")).toObject().value(QStringLiteral("manifestGets")).toInt();
}

bool TestUpdateHooks::boot(PlayerShell &shell)
{
    QSignalSpy booted(&shell, &PlayerShell::bootFinished);
    shell.initState();
    return (!booted.isEmpty() || booted.wait(30000)) && shell.updateEngine();
}

void TestUpdateHooks::healthMarkClearedAtBootAndWrittenOnceAfterContent()
{
    // An installation running from slot "a", with the mark its previous run left.
    const QString root = _dir->filePath(QStringLiteral("QIROPlayer"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/a")) && QDir().mkpath(root + QStringLiteral("/b")));
    const SlotLayout layout(root, QStringLiteral("a"));
    QVERIFY(SlotLayout::writePointer(layout.currentPointerPath(), QStringLiteral("a")).isEmpty());
    QVERIFY(layout.writeHealth(QStringLiteral("a"), QDateTime(QDate(2026, 1, 2), QTime(3, 4)), QStringLiteral("0.0.9")).isEmpty());

    _sim.admin(QStringLiteral("/admin/assign"), {{"all", true}});
    PlayerShellOptions options = baseOptions(_dir->path());
    options.update->slotLayout = layout;
    options.update->currentVersion = QStringLiteral("7.7.7");
    PlayerShell shell(options);

    QQuickWindow window;
    window.resize(320, 180);
    window.show();
    shell.setCaptureItem(window.contentItem());

    // What the slot holds at each state the screen goes through.
    QStringList seen;
    connect(shell.screen(), &ScreenState::changed, this, [&] {
        const QString entry = ScreenState::stateName(shell.screen()->shellState())
                              + (QFile::exists(layout.healthFilePath(QStringLiteral("a"))) ? QStringLiteral(" marked")
                                                                                          : QString());
        if (seen.isEmpty() || seen.last() != entry)
            seen << entry;
    });
    QVERIFY(boot(shell));
    QVERIFY(!QFile::exists(layout.healthFilePath(QStringLiteral("a"))));
    QVERIFY(waitFor([&] { return shell.screen()->shellState() == ShellState::running; }));
    QVERIFY(waitFor([&] { return layout.readHealth(QStringLiteral("a")).has_value(); }, 10000));

    // Never marked on the splash or the registration screen, and not before content ran.
    QVERIFY2(!seen.isEmpty() && !seen.first().endsWith(QStringLiteral(" marked")), qPrintable(seen.join('|')));
    QVERIFY2(seen.contains(QStringLiteral("running")), qPrintable(seen.join('|')));
    const std::optional<HealthMark> mark = layout.readHealth(QStringLiteral("a"));
    QCOMPARE(mark->version, QStringLiteral("7.7.7"));
    QVERIFY(qAbs(mark->at.secsTo(QDateTime::currentDateTime())) < 120);
    QVERIFY(!QFile::exists(layout.healthFilePath(QStringLiteral("b"))));

    // Once per process: later frames and state changes write nothing.
    QVERIFY(QFile::remove(layout.healthFilePath(QStringLiteral("a"))));
    QVERIFY(shell.handleKey(Qt::Key_F9, Qt::NoModifier));
    QVERIFY(shell.handleKey(Qt::Key_F9, Qt::NoModifier));
    window.contentItem()->update();
    QTest::qWait(300);
    QVERIFY(!QFile::exists(layout.healthFilePath(QStringLiteral("a"))));
}

void TestUpdateHooks::engineLogsIntoTheBootLogAcrossSwitchesAndStopsAtDispose()
{
    _sim.admin(QStringLiteral("/admin/assign"), {{"all", true}});
    PlayerShellOptions options = baseOptions(_dir->path());
    options.update->firstCheckDelay = std::chrono::milliseconds(100);
    options.update->interval = std::chrono::milliseconds(300);
    auto shell = std::make_unique<PlayerShell>(options);
    QVERIFY(boot(*shell));

    // The checks go into the log of the engine the boot made.
    QPointer<SyncEngine> bootEngine = shell->identity()->syncEngine();
    QPointer<SyncLog> bootLog = bootEngine->log();
    const QString skipped = QStringLiteral("Update: Manifest HTTP 404 — übersprungen.");
    QVERIFY(waitFor([&] { return countContaining(bootLog->lines(), skipped) >= 1; }, 10000));

    // A force Kennung retires that engine; the update engine keeps writing into its log, and the
    // new identity's log gets none of it.
    shell->activateForce(QStringLiteral("XY-1"));
    QVERIFY(waitFor([&] { return !bootEngine; }, 20000));
    QVERIFY(bootLog);
    const int before = countContaining(bootLog->lines(), skipped);
    QVERIFY(waitFor([&] { return bootLog && countContaining(bootLog->lines(), skipped) > before; }, 10000));
    QCOMPARE(countContaining(shell->identity()->syncEngine()->log()->lines(), skipped), 0);

    // Tear-down stops the checks.
    QVERIFY(waitFor([&] { return !shell->updateEngine()->busy(); }, 10000));
    shell->dispose();
    const int gets = manifestGets();
    QTest::qWait(1200);
    QCOMPARE(manifestGets(), gets);
}

void TestUpdateHooks::restartUnderTheLauncher_data()
{
    QTest::addColumn<QByteArray>("launcher"); // the value of QIRO_LAUNCHER; null: not set
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("startsItself");

    QTest::newRow("launcher: console restart") << QByteArray("1") << Trigger::console << 75 << false;
    QTest::newRow("launcher: daily restart") << QByteArray("1") << Trigger::daily << 75 << false;
    QTest::newRow("launcher: update staged") << QByteArray("1") << Trigger::updateStaged << 75 << false;
    QTest::newRow("no launcher: console restart") << QByteArray() << Trigger::console << 0 << true;
    QTest::newRow("no launcher: update staged") << QByteArray() << Trigger::updateStaged << 0 << true;
    QTest::newRow("QIRO_LAUNCHER=0 is no launcher") << QByteArray("0") << Trigger::daily << 0 << true;
}

void TestUpdateHooks::restartUnderTheLauncher()
{
    QFETCH(QByteArray, launcher);
    QFETCH(Trigger, trigger);
    QFETCH(int, exitCode);
    QFETCH(bool, startsItself);
    if (launcher.isNull())
        qunsetenv("QIRO_LAUNCHER");
    else
        qputenv("QIRO_LAUNCHER", launcher);

    // Started at 02:50 with a daily restart at 03:00.
    ManualClock clock(QDateTime(QDate(2026, 3, 10), QTime(2, 50), Qt::LocalTime));
    ScriptedProcessRunner runner;
    PlayerShellOptions options = baseOptions(_dir->path());
    options.clock = &clock;
    options.processRunner = &runner;
    options.programPath = QStringLiteral("player");
    options.dailyRestart = QStringLiteral("3:00");
    options.update->publicKeys = QList<QByteArray>{}; // nothing fetched: the next day comes by hand
    PlayerShell shell(options);
    QVERIFY(boot(shell));
    runner.clear();

    switch (trigger) {
    case Trigger::console: {
        const QList<ConsoleAction> actions = shell.consoleActions()->actions();
        const auto restart = std::find_if(actions.begin(), actions.end(),
                                          [](const ConsoleAction &a) { return a.label == QStringLiteral("Neustart"); });
        QVERIFY(restart != actions.end());
        awaitTask(restart->run());
        break;
    }
    case Trigger::daily:
        clock.advance(std::chrono::hours(24) + std::chrono::minutes(10));
        shell.restarter()->maybeDailyRestart();
        break;
    case Trigger::updateStaged: {
        QVERIFY(shell.updateEngine()->restartHook);
        const QString error = awaitVoid(shell.updateEngine()->restartHook());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        break;
    }
    }
    QCOMPARE(_exits, QList<int>{exitCode});
    using Call = ScriptedProcessRunner::Call;
    const QList<Call> started = startsItself ? QList<Call>{{QStringLiteral("player"), {QStringLiteral("--windowed")}, true}}
                                             : QList<Call>{};
    QCOMPARE(runner.calls(), started);

    // Ending on purpose is 0 in every case (under the launcher: the launcher ends too).
    QVERIFY(shell.handleKey(Qt::Key_F4, Qt::NoModifier));
    QCOMPARE(_exits.last(), 0);
}

QTEST_MAIN(TestUpdateHooks)
#include "test_update_hooks.moc"
