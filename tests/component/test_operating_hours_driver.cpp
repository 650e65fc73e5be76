// Operating hours driven by the shell with the schedules a real sync brings from the signage
// simulator, a hand-moved clock and a recording double of the device: the blackout and the
// monitor follow the boundaries, each power mode acts as often as it should, a hibernation
// is neither repeated at once nor started twice, the volume is set once per change, a jump of
// the wall clock is noticed, and keep-awake is enabled at start and released at the end.
#include "support/await_task.h"
#include "support/recording_device.h"
#include "support/running_clock.h"
#include "support/signage_sim.h"
#include "support/wait_for.h"

#include "app/player_shell.h"
#include "storage/clock.h"
#include "storage/settings_store.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Monday 2 March 2026, away from any daylight-saving change.
QDateTime monday(int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, 2), QTime(hour, minute), Qt::LocalTime);
}

// One window on every day.
QJsonObject window(const char *on, const char *off, std::optional<int> volume = std::nullopt)
{
    QJsonObject w{{"weekdays", "all"}, {"timeOn", on}, {"timeOff", off}};
    if (volume)
        w.insert("volume", *volume);
    return w;
}

int countOf(const QStringList &lines, const QString &text)
{
    int n = 0;
    for (const QString &line : lines)
        n += line.contains(text) ? 1 : 0;
    return n;
}

} // namespace

class TestOperatingHoursDriver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void liveModeSwitchesOnceAndAgainAtTheBoundary();
    void modeChangeAppliesAtOnce();
    void hardwareTimerGetsEachScheduleOnce();
    void refusedHibernationIsNotRepeatedAtOnce_data();
    void refusedHibernationIsNotRepeatedAtOnce();
    void hibernationRunsOnceAndTheBoundarySwitchesOn();
    void noFurtherBoundaryNoTimer();
    void volumeIsSetOncePerChange();
    void clockJumpIsNoticed();
    void hardeningAtStartAndReleaseAtTheEnd();

private:
    // The identity the shell will boot with, assigned to the small content with `windows` as
    // its operating hours, and the power mode stored.
    void prepare(const QJsonArray &windows, const QString &powerMode = QString());
    void setWindows(const QJsonArray &windows);
    std::unique_ptr<PlayerShell> makeShell(Clock *clock, std::optional<std::chrono::milliseconds> jumpCheck = {});
    bool bootAndSettle(PlayerShell &shell);
    bool syncAgain(PlayerShell &shell);
    QStringList logLines() const;
    ManualClock &manualClock(const QDateTime &start)
    {
        auto clock = std::make_unique<ManualClock>(start);
        ManualClock &ref = *clock;
        _clock = std::move(clock);
        return ref;
    }

    SignageSim _sim;
    std::unique_ptr<QTemporaryDir> _dir;
    std::shared_ptr<RecordingDevice> _device;
    std::unique_ptr<Clock> _clock; // outlives the shell
    std::unique_ptr<PlayerShell> _shell;
    QString _kennung;
};

void TestOperatingHoursDriver::initTestCase()
{
    const QString error = _sim.start({});
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestOperatingHoursDriver::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    _device = RecordingDevice::create();
}

void TestOperatingHoursDriver::cleanup()
{
    _shell.reset();
    _clock.reset();
    _dir.reset();
}

void TestOperatingHoursDriver::prepare(const QJsonArray &windows, const QString &powerMode)
{
    {
        auto settings = SettingsStore::openFile(_dir->filePath("settings.ini"), _dir->filePath("data"));
        _kennung = settings->loadOrCreateIdentity().kennung;
        if (!powerMode.isEmpty())
            settings->saveDisplayPowerMode(powerMode);
    }
    _sim.admin(QStringLiteral("/admin/assign"), {{"kennung", _kennung}, {"content", "mini"}});
    setWindows(windows);
}

void TestOperatingHoursDriver::setWindows(const QJsonArray &windows)
{
    _sim.admin(QStringLiteral("/admin/schedule"), {{"kennung", _kennung}, {"signageOsTimes", windows}});
}

std::unique_ptr<PlayerShell> TestOperatingHoursDriver::makeShell(Clock *clock,
                                                                 std::optional<std::chrono::milliseconds> jumpCheck)
{
    PlayerShellOptions options;
    options.clock = clock;
    options.playerDataRoot = _dir->filePath("data");
    options.settingsFile = _dir->filePath("settings.ini");
    options.programPath = QStringLiteral("/bin/true");
    options.dailyRestart = QStringLiteral("");
    options.exitProcess = [](int) {};
    options.engineOptions.serviceUrl = _sim.serviceUrl();
    options.engineOptions.serviceNamespace = SignageSim::serviceNamespace();
    options.engineOptions.exchangeTimeout = 5000ms;
    options.device = _device->control();
    options.clockJumpCheck = jumpCheck;
    return std::make_unique<PlayerShell>(options);
}

bool TestOperatingHoursDriver::bootAndSettle(PlayerShell &shell)
{
    QSignalSpy booted(&shell, &PlayerShell::bootFinished);
    shell.initState();
    if (booted.isEmpty() && !booted.wait(30000))
        return false;
    return waitFor([&] {
        SyncEngine *engine = shell.identity()->syncEngine();
        return engine && engine->lastOutcome() && !engine->busy();
    });
}

bool TestOperatingHoursDriver::syncAgain(PlayerShell &shell)
{
    return awaitVoid(shell.identity()->syncEngine()->syncNow(), 30000).isEmpty();
}

QStringList TestOperatingHoursDriver::logLines() const
{
    SyncEngine *engine = _shell ? _shell->identity()->syncEngine() : nullptr;
    return engine ? engine->log()->lines() : QStringList();
}

void TestOperatingHoursDriver::liveModeSwitchesOnceAndAgainAtTheBoundary()
{
    prepare({window("08:00:00", "18:00:00")});
    ManualClock &clock = manualClock(monday(10));
    _shell = makeShell(&clock);
    QVERIFY(bootAndSettle(*_shell));

    // Inside the hours: the monitor is switched on once, at the first evaluation.
    QVERIFY(!_shell->screen()->blackout());
    QTRY_COMPARE(countOf(logLines(), QStringLiteral("Stromsparen [Display AN]: Monitor geschaltet")), 1);
    QVERIFY(syncAgain(*_shell));
    QVERIFY(syncAgain(*_shell));
    QCOMPARE(_device->callsOf("applyPower"), QStringList{"applyPower on"});
    QCOMPARE(_shell->operatingHours()->boundaryTarget(), std::optional<QDateTime>(monday(18).addSecs(1)));

    // Up to the boundary nothing changes; one second after it the screen is black and the
    // monitor off.
    clock.advance(std::chrono::milliseconds(monday(10).msecsTo(monday(18))));
    QVERIFY(!_shell->screen()->blackout());
    QCOMPARE(_device->callsOf("applyPower").size(), 1);
    clock.advance(1000ms);
    QVERIFY(_shell->screen()->blackout());
    QCOMPARE(_device->callsOf("applyPower"), (QStringList{"applyPower on", "applyPower off"}));
    QTRY_COMPARE(countOf(logLines(), QStringLiteral("Stromsparen [Display AUS]: Monitor geschaltet")), 1);
    // The next switch-on is tomorrow at 08:00.
    QCOMPARE(_shell->operatingHours()->boundaryTarget(),
             std::optional<QDateTime>(monday(8).addDays(1).addSecs(1)));
}

void TestOperatingHoursDriver::modeChangeAppliesAtOnce()
{
    prepare({window("08:00:00", "18:00:00")}, QStringLiteral("off"));
    ManualClock &clock = manualClock(monday(20));
    _shell = makeShell(&clock);
    QVERIFY(bootAndSettle(*_shell));

    // "off": black layer only.
    QVERIFY(_shell->screen()->blackout());
    QCOMPARE(_shell->device()->powerMode(), QStringLiteral("off"));
    QVERIFY(_device->callsOf("applyPower").isEmpty());

    // To "live" while off: the monitor goes off at once, not at the next boundary.
    _shell->device()->setPowerMode(QStringLiteral("live"));
    QCOMPARE(_device->callsOf("applyPower"), QStringList{"applyPower off"});
    QTRY_COMPARE(countOf(logLines(), QStringLiteral("Stromsparen [Display AUS]: Monitor geschaltet")), 1);
    QCOMPARE(_shell->identity()->settingsStore()->displayPowerMode(), QStringLiteral("live"));
    // Changing the mode again applies again, although the decision is the same.
    _shell->device()->setPowerMode(QStringLiteral("live"));
    QCOMPARE(_device->callsOf("applyPower"), (QStringList{"applyPower off", "applyPower off"}));
}

void TestOperatingHoursDriver::hardwareTimerGetsEachScheduleOnce()
{
    prepare({window("08:00:00", "18:00:00")}, QStringLiteral("hwtimer"));
    ManualClock &clock = manualClock(monday(10));
    _shell = makeShell(&clock);
    QVERIFY(bootAndSettle(*_shell));
    for (int i = 0; i < 3; ++i)
        QVERIFY(syncAgain(*_shell));
    clock.advance(9h); // across the off boundary
    QVERIFY(_shell->screen()->blackout());
    QCOMPARE(_device->callsOf("programSchedule").size(), 1);
    QTRY_COMPARE(countOf(logLines(), QStringLiteral("Stromsparen [HW-Zeitschaltuhr]: Keine HW-Zeitschaltuhr")), 1);
    QVERIFY(_device->callsOf("applyPower").isEmpty());

    // A changed schedule is handed over again.
    setWindows({window("07:00:00", "19:00:00")});
    QVERIFY(syncAgain(*_shell));
    QCOMPARE(_device->callsOf("programSchedule").size(), 2);
}

void TestOperatingHoursDriver::refusedHibernationIsNotRepeatedAtOnce_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("wake timers off") << int(DisplayPowerStatus::notPrivileged)
                                     << QStringLiteral("Wecktimer-Policy deaktiviert — Ruhezustand NICHT gestartet");
    // Success reported, but the PC came back at once.
    QTest::newRow("back at once") << int(DisplayPowerStatus::ok) << QStringLiteral("Aus Ruhezustand geweckt");
}

void TestOperatingHoursDriver::refusedHibernationIsNotRepeatedAtOnce()
{
    QFETCH(int, status);
    QFETCH(QString, message);
    prepare({window("08:00:00", "18:00:00")}, QStringLiteral("suspend"));
    _device->hibernateResult = {DisplayPowerStatus(status), message};
    ManualClock &clock = manualClock(monday(20));
    _shell = makeShell(&clock);
    QVERIFY(bootAndSettle(*_shell));

    // Wake-up two minutes before tomorrow's switch-on.
    QCOMPARE(_device->callsOf("hibernateUntil"),
             QStringList{"hibernateUntil " + monday(7, 58).addDays(1).toString(Qt::ISODate)});
    QTRY_COMPARE(countOf(logLines(), QStringLiteral("Stromsparen [Ruhezustand]: ") + message), 1);
    QVERIFY(!_shell->operatingHours()->suspending());
    QVERIFY(_shell->screen()->blackout());

    // Further evaluations within the pause start no cycle; after it, one more attempt.
    QVERIFY(syncAgain(*_shell));
    clock.advance(9min);
    QVERIFY(syncAgain(*_shell));
    QCOMPARE(_device->callsOf("hibernateUntil").size(), 1);
    clock.advance(61s);
    QCOMPARE(_device->callsOf("hibernateUntil").size(), 2);
    QVERIFY(_device->callsOf("applyPower").isEmpty());
}

void TestOperatingHoursDriver::hibernationRunsOnceAndTheBoundarySwitchesOn()
{
    prepare({window("08:00:00", "18:00:00")}, QStringLiteral("suspend"));
    _device->holdHibernation = true;
    ManualClock &clock = manualClock(monday(20));
    _shell = makeShell(&clock);
    QVERIFY(bootAndSettle(*_shell));

    QTRY_VERIFY(_device->hibernating());
    QVERIFY(_shell->operatingHours()->suspending());
    QVERIFY(syncAgain(*_shell)); // an evaluation while asleep starts no second cycle
    QCOMPARE(_device->callsOf("hibernateUntil").size(), 1);

    // The PC wakes at the planned time: logged, no new cycle (the night is over), and the
    // boundary timer lifts the black layer at the switch-on.
    clock.advance(std::chrono::milliseconds(monday(20).msecsTo(monday(7, 58).addDays(1))));
    _device->releaseHibernation();
    QTRY_VERIFY(!_shell->operatingHours()->suspending());
    QTRY_COMPARE(countOf(logLines(), QStringLiteral("Stromsparen [Ruhezustand]: Aus Ruhezustand geweckt")), 1);
    QCOMPARE(_device->callsOf("hibernateUntil").size(), 1);
    QVERIFY(_shell->screen()->blackout());
    clock.advance(121s);
    QVERIFY(!_shell->screen()->blackout());
    QCOMPARE(_device->callsOf("hibernateUntil").size(), 1);
}

void TestOperatingHoursDriver::noFurtherBoundaryNoTimer()
{
    prepare({}, QStringLiteral("suspend"));
    ManualClock &clock = manualClock(monday(20));
    _shell = makeShell(&clock);
    QVERIFY(bootAndSettle(*_shell));
    QVERIFY(!_shell->screen()->blackout());
    QVERIFY(!_shell->operatingHours()->boundaryTimerActive());
    QVERIFY(_device->callsOf("hibernateUntil").isEmpty());
    _shell->device()->setPowerMode(QStringLiteral("live"));
    QVERIFY(!_shell->operatingHours()->boundaryTimerActive());
    QCOMPARE(_device->callsOf("applyPower"), QStringList{"applyPower on"});
}

void TestOperatingHoursDriver::volumeIsSetOncePerChange()
{
    prepare({window("08:00:00", "18:00:00", 40)});
    ManualClock &clock = manualClock(monday(10));
    _shell = makeShell(&clock);
    QVERIFY(bootAndSettle(*_shell));
    QVERIFY(syncAgain(*_shell));
    QCOMPARE(_device->callsOf("setVolume"), QStringList{"setVolume 40"});
    QTRY_COMPARE(countOf(logLines(), QStringLiteral("Lautstärke [40 %]: Lautstärke gesetzt")), 1);

    setWindows({window("08:00:00", "18:00:00", 65)});
    QVERIFY(syncAgain(*_shell));
    QVERIFY(syncAgain(*_shell));
    QCOMPARE(_device->callsOf("setVolume"), (QStringList{"setVolume 40", "setVolume 65"}));
    QTRY_COMPARE(countOf(logLines(), QStringLiteral("Lautstärke [65 %]: Lautstärke gesetzt")), 1);
}

void TestOperatingHoursDriver::clockJumpIsNoticed()
{
    prepare({window("08:00:00", "18:00:00")});
    auto running = std::make_unique<RunningClock>(1.0);
    running->base = monday(10);
    RunningClock &clock = *running;
    _clock = std::move(running);
    _shell = makeShell(&clock, 100ms);
    QVERIFY(bootAndSettle(*_shell));
    QVERIFY(!_shell->screen()->blackout());

    // The clock is set nine hours ahead: the boundary timer (eight hours away) has not fired,
    // but the jump check evaluates again.
    clock.advance(9 * 3600);
    QTRY_VERIFY_WITH_TIMEOUT(_shell->screen()->blackout(), 3000);
    QTRY_COMPARE(_device->callsOf("applyPower"), (QStringList{"applyPower on", "applyPower off"}));
}

void TestOperatingHoursDriver::hardeningAtStartAndReleaseAtTheEnd()
{
    prepare({window("08:00:00", "18:00:00")});
    _device->modeInfo.current = DisplayMode{1920, 1080, 60, 32};
    _device->modeInfo.modes = {DisplayMode{1920, 1080, 60, 32}, DisplayMode{1280, 720, 60, 32}};
    ManualClock &clock = manualClock(monday(10));
    _shell = makeShell(&clock);
    QCOMPARE(_shell->device()->modesNote(), QStringLiteral("Noch nicht ermittelt"));
    QVERIFY(_shell->device()->modeLabels().isEmpty());
    QVERIFY(bootAndSettle(*_shell));
    QCOMPARE(_device->callsOf("keepAwake"), QStringList{"keepAwake enable"});
    QCOMPARE(_device->callsOf("suppressToasts").size(), 1);
    QTRY_COMPARE(_shell->device()->modeLabels().size(), 2);
    QCOMPARE(_shell->device()->modesNote(), QString());

    // A mode applied: the driver's answer, then the modes are read again.
    _device->modeInfo.current = DisplayMode{1280, 720, 60, 32};
    const Awaited<DisplayModeResult> applied = awaitTask(_shell->device()->setDisplayMode(DisplayMode{1280, 720, 60, 0}));
    QVERIFY(applied.value);
    QCOMPARE(applied.value->message, QStringLiteral("Modus gesetzt"));
    QCOMPARE(_device->calls.mid(_device->calls.indexOf("applyMode 1280x720@60")),
             (QStringList{"applyMode 1280x720@60", "queryModes"}));
    QCOMPARE(_shell->device()->displayModeInfo().current, _device->modeInfo.current);

    // Opening the console reads the modes again.
    const int queries = int(_device->callsOf("queryModes").size());
    _shell->toggleConsole();
    QTRY_COMPARE(_device->callsOf("queryModes").size(), queries + 1);
    _shell->toggleConsole();
    QCOMPARE(_device->callsOf("queryModes").size(), queries + 1);

    // The sync engines set the clock through the device's setter.
    QVERIFY(!_device->callsOf("setUtc").isEmpty());

    // Released first at the end, once.
    const int before = int(_device->calls.size());
    _shell->dispose();
    _shell->dispose();
    QCOMPARE(_device->calls.mid(before), QStringList{"keepAwake release"});
}

QTEST_MAIN(TestOperatingHoursDriver)
#include "test_operating_hours_driver.moc"
