// The Linux power backends against a real X server ($DISPLAY, e.g. the virtual display): keep-awake
// switches the screensaver (and DPMS where the server has it) off and puts back exactly what was
// there, as `xset q` sees it; the monitor is switched through DPMS or refused with a message.
// Hibernation with an RTC wake-up runs rtcwake through a scripted runner on a stand-in /sys.

#include "device/keep_awake.h"
#include "device/linux/display_power_linux.h"
#include "device/linux/x11_display_power.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

#include "support/await_task.h"
#include "support/scripted_process_runner.h"

// Registers the status enum and the process result with the meta-type system, so the hibernate and
// probe tables can use them as QTest data columns and read them back with QFETCH.
Q_DECLARE_METATYPE(DisplayPowerStatus)
Q_DECLARE_METATYPE(ProcessResult)

namespace {

using namespace std::chrono_literals;

// The X server's screensaver and DPMS state as `xset q` prints it.
struct XsetState
{
    // True only when xset exited with code 0 within 10 s and its timeout/cycle line matched; when
    // false, every other field keeps its default and text may be empty.
    bool ok = false;
    // -1 marks "not parsed". A parsed 0 means the screensaver is off, which is what keep-awake is
    // expected to set.
    int timeout = -1;
    int cycle = -1;
    // Set by the bare "DPMS is " prefix, so a server that prints either Enabled or Disabled counts
    // as having DPMS; without that line the extension is taken as absent.
    bool dpmsPresent = false;
    bool dpmsEnabled = false;
    // Only reflects the monitor state at the moment xset ran.
    bool monitorOff = false;
    QString text;
};

// Runs `xset q` once and parses its text. For example, "timeout:  321    cycle:  17" yields
// timeout 321 and cycle 17. The DPMS flags come from plain substring checks on the whole output.
XsetState xsetQuery()
{
    XsetState state;
    QProcess xset;
    xset.start(QStringLiteral("xset"), {QStringLiteral("q")});
    // A program that cannot start also makes waitForFinished return false, so a missing xset ends
    // here with ok false rather than with an error.
    if (!xset.waitForFinished(10000) || xset.exitCode() != 0)
        return state;
    state.text = QString::fromLocal8Bit(xset.readAllStandardOutput());
    const QRegularExpressionMatch saver =
        QRegularExpression(QStringLiteral(R"(timeout:\s+(\d+)\s+cycle:\s+(\d+))")).match(state.text);
    // Output without the screensaver line leaves ok false, which makes _haveDisplay skip the X11
    // tests.
    if (!saver.hasMatch())
        return state;
    state.ok = true;
    state.timeout = saver.captured(1).toInt();
    state.cycle = saver.captured(2).toInt();
    state.dpmsPresent = state.text.contains(QLatin1String("DPMS is "));
    state.dpmsEnabled = state.text.contains(QLatin1String("DPMS is Enabled"));
    state.monitorOff = state.text.contains(QLatin1String("Monitor is Off"));
    return state;
}

// Records the time-out of every run, answering like the scripted runner.
class TimedRunner : public ScriptedProcessRunner
{
public:
    // One entry per run call, in call order; hibernate compares the whole list, so any extra run
    // shows up as an extra entry.
    QList<std::chrono::milliseconds> timeouts;

    // Records the time-out before delegating, so the scripted answer and the base class's call log
    // stay exactly as they would be.
    QCoro::Task<ProcessResult> run(const QString &program, const QStringList &arguments,
                                   std::chrono::milliseconds timeout) override
    {
        timeouts.append(timeout);
        return ScriptedProcessRunner::run(program, arguments, timeout);
    }
};

// A stand-in for /sys with the files the hibernate readiness looks at.
void makeSysfs(const QString &root, const QByteArray &powerStates, bool wakeAlarm)
{
    // Both folders are always made; only the state file and the wakealarm file vary, so a missing
    // RTC is expressed by the absent file, not by an absent folder.
    QVERIFY(QDir().mkpath(root + "/power"));
    QVERIFY(QDir().mkpath(root + "/class/rtc/rtc0"));
    // A null array means "no state file"; an empty but non-null array would still create an empty
    // file.
    if (!powerStates.isNull()) {
        QFile states(root + "/power/state");
        QVERIFY(states.open(QIODevice::WriteOnly));
        states.write(powerStates);
    }
    if (wakeAlarm) {
        // Opening for writing creates an empty file, and only its existence matters here. A
        // failing QVERIFY in this helper returns from the helper alone, leaving the calling test
        // marked as failed.
        QFile alarm(root + "/class/rtc/rtc0/wakealarm");
        QVERIFY(alarm.open(QIODevice::WriteOnly));
    }
}

// A local-time value, so the epoch seconds given to rtcwake and the ISO text in the expected
// messages both depend on the zone set in initTestCase.
const QDateTime wakeTime(QDate(2026, 3, 7), QTime(6, 58, 0), Qt::LocalTime);

} // namespace

// The X11 tests skip without a reachable display. The hibernate, time-out and probe tests use a
// temporary folder or a fixed display name and run anywhere.
class TestDisplayPowerLinux : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs after every test function and writes back the screensaver and DPMS state captured in
    // initTestCase.
    void cleanup();

    void keepAwakeHoldsAndRestores();
    void releaseWithoutEnableChangesNothing();
    void monitorOffAndOn();
    void withoutDisplayEverythingIsRefused();

    void hibernate_data();
    void hibernate();
    void rtcwakeTimeout_data();
    void rtcwakeTimeout();
    void probeAndProvisioning_data();
    void probeAndProvisioning();

private:
    // True when both the anchor connection and the xset tool work; every X11 test checks its
    // results through xsetQuery, so both are needed.
    bool _haveDisplay();

    // Holds a connection for the whole test, so the server does not reset its settings when
    // `xset` and the backends disconnect; it also puts back what the test found.
    std::unique_ptr<x11_power::Connection> _anchor;
    // Screensaver settings found at start; cleanup writes them back after each test.
    x11_power::ScreenSaver _found;
    // DPMS flag found at start; written back only on servers that have DPMS.
    bool _foundDpms = false;
};

// Sets the time zone first, then opens the anchor connection and remembers the server's state.
// When no display is reachable, the anchor stays unopened and the X11 tests skip.
void TestDisplayPowerLinux::initTestCase()
{
    qputenv("TZ", "Europe/Berlin");
    // tzset makes the C library reread TZ; without it, the process could keep the zone it started
    // with.
    tzset();
    _anchor = std::make_unique<x11_power::Connection>();
    if (_anchor->open()) {
        // screenSaver() is dereferenced only after open succeeded.
        _found = *_anchor->screenSaver();
        _foundDpms = _anchor->dpms().enabled;
    }
}

void TestDisplayPowerLinux::cleanup()
{
    // Without an open anchor there is nothing to restore, which also covers runs without a
    // display.
    if (!_anchor->open())
        return;
    _anchor->setScreenSaver(_found);
    // DPMS is written back only where the server has the extension.
    if (_anchor->dpms().present)
        _anchor->setDpmsEnabled(_foundDpms);
}

bool TestDisplayPowerLinux::_haveDisplay()
{
    return _anchor->open() && xsetQuery().ok;
}

// Sets a distinctive state and enables keep-awake. Then checks that the screensaver is off
// (timeout 0) with its cycle kept and DPMS disabled, and that release brings back 321/17 and the
// earlier DPMS flag.
void TestDisplayPowerLinux::keepAwakeHoldsAndRestores()
{
    if (!_haveDisplay())
        QSKIP("no X display (DISPLAY) with xset: the X11 backends are not tried here");

    // A starting state unlike the server's defaults, so "restored" cannot be a reset.
    QVERIFY(_anchor->setScreenSaver({321, 17, 0, 1}));
    // Whether DPMS exists decides both the expected message and the DPMS checks, so the test
    // passes on servers with and without the extension.
    const bool dpms = _anchor->dpms().present;
    if (dpms)
        QVERIFY(_anchor->setDpmsEnabled(true));
    const XsetState before = xsetQuery();
    QCOMPARE(before.timeout, 321);
    QCOMPARE(before.cycle, 17);
    QCOMPARE(before.dpmsEnabled, dpms);

    ScriptedProcessRunner runner;
    std::unique_ptr<KeepAwake> keepAwake = makeKeepAwake(runner);
    // The message names DPMS only when the server has it; the second enable must return this same
    // text.
    const QString held = keepAwake->enable().message;
    QCOMPARE(held, dpms ? QStringLiteral("Anzeige wach gehalten (X-Bildschirmschoner und DPMS aus)")
                        : QStringLiteral("Anzeige wach gehalten (X-Bildschirmschoner aus; X-Server ohne DPMS)"));
    const XsetState holding = xsetQuery();
    // Keep-awake changes only the timeout: cycle 17 stays as it was set.
    QCOMPARE(holding.timeout, 0);
    QCOMPARE(holding.cycle, 17);
    QCOMPARE(holding.dpmsPresent, dpms);
    QVERIFY(!holding.dpmsEnabled);

    // A second enable keeps what the first one found.
    QCOMPARE(keepAwake->enable().message, held);
    QCOMPARE(keepAwake->release().message,
             QStringLiteral("X-Bildschirmschoner und DPMS wiederhergestellt — OS-Energieverwaltung wieder aktiv"));
    // Read after release, so a release that wrote the server's defaults instead of the saved
    // values would fail on 321/17.
    const XsetState after = xsetQuery();
    QCOMPARE(after.timeout, 321);
    QCOMPARE(after.cycle, 17);
    QCOMPARE(after.dpmsEnabled, dpms);
    // The blanking and exposure settings from the first setScreenSaver call must also come back;
    // the whole xset text is printed if the pattern misses.
    QVERIFY2(after.text.contains(QRegularExpression(QStringLiteral(R"(prefer blanking:\s+no\s+allow exposures:\s+yes)"))),
             qPrintable(after.text));
    // The same setting checked through the anchor connection rather than through the xset text.
    QCOMPARE(_anchor->screenSaver()->preferBlanking, 0);
}

void TestDisplayPowerLinux::releaseWithoutEnableChangesNothing()
{
    if (!_haveDisplay())
        QSKIP("no X display (DISPLAY) with xset: the X11 backends are not tried here");
    // Distinctive values, so any write by release or by the destructor would show in the query
    // below.
    QVERIFY(_anchor->setScreenSaver({456, 78, 1, 1}));
    ScriptedProcessRunner runner;
    std::unique_ptr<KeepAwake> keepAwake = makeKeepAwake(runner);
    QCOMPARE(keepAwake->release().message, QStringLiteral("Nichts zu lösen — Wach-Halten war nicht aktiv"));
    // Destroying the object must not write settings either; that is why the query comes after the
    // reset.
    keepAwake.reset();
    const XsetState after = xsetQuery();
    QCOMPARE(after.timeout, 456);
    QCOMPARE(after.cycle, 78);
}

// The sysfs root does not exist, since only the monitor path is used here. The results are checked
// against what xset reports after each call.
void TestDisplayPowerLinux::monitorOffAndOn()
{
    if (!_haveDisplay())
        QSKIP("no X display (DISPLAY) with xset: the X11 backends are not tried here");
    ScriptedProcessRunner runner;
    ManualClock clock;
    LinuxDisplayPower power(runner, QStringLiteral("/nonexistent"), clock);
    // The refusal message names the display in use, built here from the environment the backend
    // sees.
    const QString where = QStringLiteral("DISPLAY=") + qEnvironmentVariable("DISPLAY");

    // An empty value means the task itself failed, and error then holds the reason printed by
    // QVERIFY2.
    const Awaited<DisplayPowerResult> off = awaitTask(power.applyPower(false));
    QVERIFY2(off.value, qPrintable(off.error));
    const XsetState afterOff = xsetQuery();
    const Awaited<DisplayPowerResult> on = awaitTask(power.applyPower(true));
    QVERIFY2(on.value, qPrintable(on.error));
    const XsetState afterOn = xsetQuery();

    // The branch is chosen by what xset printed after the first call, not by the returned status.
    if (!afterOff.dpmsPresent) {
        // A server without DPMS (Xvfb): a refusal that says why, and nothing changed.
        const QString refused = QStringLiteral("X-Server ohne DPMS (%1) — Monitor nicht schaltbar").arg(where);
        QCOMPARE(off.value->status, DisplayPowerStatus::unsupported);
        QCOMPARE(off.value->message, refused);
        QCOMPARE(on.value->status, DisplayPowerStatus::unsupported);
        QCOMPARE(on.value->message, refused);
        // On the refusal path, the screensaver timeout must not move between the two calls.
        QCOMPARE(afterOn.timeout, afterOff.timeout);
        return;
    }
    QCOMPARE(off.value->message, QStringLiteral("Monitor-Standby (DPMS, System wach, kein Overlay)"));
    QCOMPARE(off.value->status, DisplayPowerStatus::ok);
    // Switching the monitor off enables DPMS, and xset must then report the monitor as off.
    QVERIFY(afterOff.dpmsEnabled);
    QVERIFY2(afterOff.monitorOff, qPrintable(afterOff.text));
    QCOMPARE(on.value->message, QStringLiteral("Monitor an (DPMS, Anzeige gehalten)"));
    QCOMPARE(on.value->status, DisplayPowerStatus::ok);
    // Held on: DPMS stays off while content is shown.
    QVERIFY(!afterOn.dpmsEnabled);
}

void TestDisplayPowerLinux::withoutDisplayEverythingIsRefused()
{
    ScriptedProcessRunner runner;
    ManualClock clock;
    // The fourth argument selects the X display; the expected message below shows it as the
    // DISPLAY value.
    LinuxDisplayPower power(runner, QStringLiteral("/nonexistent"), clock, ":191");
    const Awaited<DisplayPowerResult> off = awaitTask(power.applyPower(false));
    QVERIFY2(off.value, qPrintable(off.error));
    QCOMPARE(off.value->status, DisplayPowerStatus::unsupported);
    QCOMPARE(off.value->message, QStringLiteral("Kein X-Display erreichbar (DISPLAY=:191) — Monitor nicht schaltbar"));

    // qgetenv returns a null array when DISPLAY is unset, so the test restores it only if it was
    // set before.
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    std::unique_ptr<KeepAwake> keepAwake = makeKeepAwake(runner);
    const QString enabled = keepAwake->enable().message;
    const QString released = keepAwake->release().message;
    // Restored before any QCOMPARE, because a failing comparison returns at once and would leave
    // DISPLAY unset for later tests.
    if (!display.isNull())
        qputenv("DISPLAY", display);
    QCOMPARE(enabled, QStringLiteral("Kein X-Display erreichbar (DISPLAY nicht gesetzt) — Bildschirmschoner/DPMS unverändert"));
    QCOMPARE(released, QStringLiteral("Nichts zu lösen — Wach-Halten war nicht aktiv"));
    // Neither backend may fall back to running a program when no display is reachable.
    QVERIFY(runner.calls().isEmpty());
}

// Each row states what /sys offers, what rtcwake answers, whether rtcwake must run at all, and the
// expected status and message.
void TestDisplayPowerLinux::hibernate_data()
{
    QTest::addColumn<QByteArray>("powerStates"); // null: no such file
    QTest::addColumn<bool>("wakeAlarm");
    QTest::addColumn<ProcessResult>("rtcwake");   // couldNotStart: rtcwake is missing
    QTest::addColumn<bool>("rtcwakeRun");
    QTest::addColumn<DisplayPowerStatus>("status");
    QTest::addColumn<QString>("message");

    using S = DisplayPowerStatus;
    // Lists "disk", which the readiness check requires; the rows without it never run rtcwake.
    const QByteArray ready = "freeze mem disk\n";
    ProcessResult missing;
    missing.status = ProcessResult::Status::couldNotStart;

    // The success message carries the planned wake time in ISO form, in local time.
    QTest::newRow("woken up") << ready << true << ScriptedProcessRunner::finished(0) << true << S::ok
                              << "Aus Ruhezustand geweckt (geplant für 2026-03-07T06:58:00)";
    // Exit code 1 with a permission error on stderr is classed as notPrivileged; the stderr line
    // appears in the message with its trailing newline removed.
    QTest::newRow("not root")
        << ready << true << ScriptedProcessRunner::finished(1, {}, "rtcwake: /dev/rtc0: unable to find device: Permission denied\n")
        << true << S::notPrivileged
        << "Keine Berechtigung für rtcwake — Ruhezustand NICHT gestartet (rtcwake: /dev/rtc0: unable to find device: "
           "Permission denied)";
    // The same exit code with another error is a plain failure; the leading spaces and the
    // trailing newline of stderr are trimmed in the message.
    QTest::newRow("rtcwake refused")
        << ready << true << ScriptedProcessRunner::finished(1, {}, "  rtcwake: time doesn't go backward to Sat Mar  7\n")
        << true << S::failed << "rtcwake fehlgeschlagen — Ruhezustand abgebrochen (rtcwake: time doesn't go backward to Sat Mar  7)";
    // A program that cannot start maps to unsupported, and the message appends the runner's start
    // error.
    QTest::newRow("rtcwake missing")
        << ready << true << missing << true << S::unsupported
        << "rtcwake nicht gefunden — Ruhezustand NICHT gestartet (Paket util-linux): Programm rtcwake nicht startbar: No such "
           "file or directory";
    QTest::newRow("no hibernation in the kernel: not started")
        << QByteArray("freeze mem\n") << true << ScriptedProcessRunner::finished(0) << false << S::unsupported
        << QString::fromUtf16(u"Ruhezustand NICHT gestartet — Ruhezustand aus — der Kernel bietet keinen Ruhezustand an "
                              u"(/sys/power/state ohne \u201Edisk\")");
    // A missing state file gives the same refusal as one without "disk".
    QTest::newRow("no power states at all: not started")
        << QByteArray() << true << ScriptedProcessRunner::finished(0) << false << S::unsupported
        << QString::fromUtf16(u"Ruhezustand NICHT gestartet — Ruhezustand aus — der Kernel bietet keinen Ruhezustand an "
                              u"(/sys/power/state ohne \u201Edisk\")");
    // Without the wakealarm file, hibernation is refused before rtcwake even though the kernel
    // offers it.
    QTest::newRow("no RTC wake alarm: not started")
        << ready << false << ScriptedProcessRunner::finished(0) << false << S::unsupported
        << "Ruhezustand NICHT gestartet — Kein RTC-Wecker (/sys/class/rtc/rtc0/wakealarm fehlt) — der PC würde nicht von "
           "selbst aufwachen";
}

// Builds the sysfs folder for the row, scripts or refuses rtcwake, sets the clock 8 hours before
// wakeTime and asks for hibernation until then. When rtcwake must run, its exact arguments and the
// time-out given to the runner are checked.
void TestDisplayPowerLinux::hibernate()
{
    QFETCH(QByteArray, powerStates);
    QFETCH(bool, wakeAlarm);
    QFETCH(ProcessResult, rtcwake);
    QFETCH(bool, rtcwakeRun);
    QFETCH(DisplayPowerStatus, status);
    QFETCH(QString, message);

    QTemporaryDir sys;
    makeSysfs(sys.path(), powerStates, wakeAlarm);
    TimedRunner runner;
    // Rows that model a missing rtcwake make the runner refuse to start it instead of answering.
    if (rtcwake.status == ProcessResult::Status::couldNotStart)
        runner.refuse("rtcwake");
    else
        runner.script("rtcwake", rtcwake);
    // Eight hours before the wake time, which makes the expected time-out 8 h + 10 min.
    ManualClock clock(wakeTime.addSecs(-8 * 3600));
    LinuxDisplayPower power(runner, sys.path(), clock, ":191");

    const Awaited<DisplayPowerResult> result = awaitTask(power.hibernateUntil(wakeTime));
    QVERIFY2(result.value, qPrintable(result.error));
    QCOMPARE(result.value->message, message);
    QCOMPARE(result.value->status, status);
    if (!rtcwakeRun) {
        QVERIFY(runner.calls().isEmpty());
        return;
    }
    const QList<ScriptedProcessRunner::Call> expected{
        {"rtcwake", {"-m", "disk", "-t", QString::number(wakeTime.toSecsSinceEpoch())}}};
    QCOMPARE(runner.calls(), expected);
    // Traced through rtcwakeTimeout: 8 h until wake-up plus 600 s gives 8 h 10 min, and exactly
    // one run was recorded.
    QCOMPARE(runner.timeouts, QList<std::chrono::milliseconds>{8h + 10min});
}

// The rows trace the time-out rule: time until wake-up plus 600 s, never less than 600 s, never
// more than 20 days.
void TestDisplayPowerLinux::rtcwakeTimeout_data()
{
    QTest::addColumn<qint64>("sleepSeconds");
    QTest::addColumn<qint64>("timeoutSeconds");

    QTest::newRow("one night") << qint64(8 * 3600) << qint64(8 * 3600 + 600);
    // A wake time an hour in the past gives the margin alone: 600 s.
    QTest::newRow("wake time passed") << qint64(-3600) << qint64(600);
    // 30 days plus 600 s would pass the cap, so 1,728,000 s (20 days) results.
    QTest::newRow("a month: capped") << qint64(30 * 86400) << qint64(20 * 86400);
    // 1,727,399 s plus 600 is 1,727,999 s, one second under the cap, so no capping happens.
    QTest::newRow("just under the cap") << qint64(20 * 86400 - 601) << qint64(20 * 86400 - 1);
}

void TestDisplayPowerLinux::rtcwakeTimeout()
{
    QFETCH(qint64, sleepSeconds);
    QFETCH(qint64, timeoutSeconds);
    // The start lies sleepSeconds before wakeTime; a negative value puts it after.
    const std::chrono::milliseconds timeout = LinuxDisplayPower::rtcwakeTimeout(wakeTime.addSecs(-sleepSeconds), wakeTime);
    QCOMPARE(timeout.count(), timeoutSeconds * 1000);
    // At the cap, the result is 1,728,000,000 ms, below the int maximum of 2,147,483,647, so the
    // value also fits in an int.
    QVERIFY(timeout.count() <= std::numeric_limits<int>::max());
}

void TestDisplayPowerLinux::probeAndProvisioning_data()
{
    QTest::addColumn<QByteArray>("powerStates");
    QTest::addColumn<bool>("wakeAlarm");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QString>("probeMessage");
    QTest::addColumn<DisplayPowerStatus>("provisioning");

    // Both "disk" and the wakealarm file are present, so only this row is ready and provisioning
    // reports ok.
    QTest::newRow("ready") << QByteArray("freeze mem disk\n") << true << true
                           << "Bereit — Ruhezustand + RTC-Wecker vorhanden (rtcwake braucht Root-Rechte)"
                           << DisplayPowerStatus::ok;
    QTest::newRow("no hibernation")
        << QByteArray("freeze mem\n") << true << false
        << QString::fromUtf16(u"Ruhezustand aus — der Kernel bietet keinen Ruhezustand an (/sys/power/state ohne \u201Edisk\")")
        << DisplayPowerStatus::unsupported;
    // "disk" alone is not enough: without the wakealarm file the probe is not ready and names the
    // missing RTC.
    QTest::newRow("no RTC") << QByteArray("disk\n") << false << false
                            << "Kein RTC-Wecker (/sys/class/rtc/rtc0/wakealarm fehlt) — der PC würde nicht von selbst aufwachen"
                            << DisplayPowerStatus::unsupported;
}

// Checks the probe's readiness and message, then that enablePrerequisites reports ok or
// unsupported to match, and that programSchedule is refused on this platform. None of the three
// may run a process.
void TestDisplayPowerLinux::probeAndProvisioning()
{
    QFETCH(QByteArray, powerStates);
    QFETCH(bool, wakeAlarm);
    QFETCH(bool, ready);
    QFETCH(QString, probeMessage);
    QFETCH(DisplayPowerStatus, provisioning);

    QTemporaryDir sys;
    makeSysfs(sys.path(), powerStates, wakeAlarm);
    ScriptedProcessRunner runner;
    ManualClock clock;
    LinuxDisplayPower power(runner, sys.path(), clock, ":191");

    const Awaited<DisplayPowerProbe> probe = awaitTask(power.probe());
    QVERIFY2(probe.value, qPrintable(probe.error));
    QCOMPARE(probe.value->message, probeMessage);
    QCOMPARE(probe.value->ready, ready);

    const Awaited<DisplayPowerResult> enabled = awaitTask(power.enablePrerequisites());
    QVERIFY2(enabled.value, qPrintable(enabled.error));
    QCOMPARE(enabled.value->status, provisioning);
    QVERIFY(!enabled.value->message.isEmpty());

    // An empty schedule is enough, since the refusal does not depend on its content.
    const Awaited<DisplayPowerResult> timer = awaitTask(power.programSchedule({}));
    QVERIFY2(timer.value, qPrintable(timer.error));
    QCOMPARE(timer.value->status, DisplayPowerStatus::unsupported);
    QVERIFY(timer.value->message.startsWith("Keine autonome HW-Zeitschaltuhr auf diesem PC"));
    QVERIFY(runner.calls().isEmpty());
}

// A core application without GUI is enough: the test uses processes and the X connection but no
// widgets.
QTEST_GUILESS_MAIN(TestDisplayPowerLinux)
#include "test_display_power_linux.moc"
