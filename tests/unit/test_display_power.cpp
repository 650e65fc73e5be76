// The Windows power commands as portable rules: the command lines, the reading of powercfg's
// answers (English, German, cut off, garbage), the German result of every step, and the
// hibernate cycle's order through a scripted process runner: a PC whose wake-up cannot be
// arranged is never put to sleep.

#include "device/display_power_commands.h"

#include <QTest>

#include <ctime>
#include <stdexcept>

#include "support/await_task.h"
#include "support/scripted_process_runner.h"

namespace pc = power_commands;

// Types used as data columns must be registered metatypes for QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(DisplayPowerResult)
Q_DECLARE_METATYPE(DisplayPowerStatus)
Q_DECLARE_METATYPE(ProcessResult)

namespace {

// "powercfg /a" of an English Windows that can hibernate.
const QByteArray statesEnglish = "The following sleep states are available on this system:\r\n"
                                 "    Standby (S3)\r\n"
                                 "    Hibernate\r\n"
                                 "    Hybrid Sleep\r\n"
                                 "    Fast Startup\r\n"
                                 "\r\n"
                                 "The following sleep states are not available on this system:\r\n"
                                 "    Standby (S1)\r\n"
                                 "        The system firmware does not support this standby state.\r\n";
// The same Windows with hibernation switched off: hibernation is named only among the
// unavailable states.
const QByteArray statesEnglishOff = "The following sleep states are available on this system:\r\n"
                                    "    Standby (S0 Low Power Idle) Network Connected\r\n"
                                    "\r\n"
                                    "The following sleep states are not available on this system:\r\n"
                                    "    Hibernate\r\n"
                                    "        Hibernation has not been enabled.\r\n"
                                    "    Fast Startup\r\n"
                                    "        Hibernation is not available.\r\n";
// German output in UTF-8, next to the OEM code page variant below, so both encodings are parsed.
const QByteArray statesGerman = "Die folgenden Standbymodi sind auf diesem System verf\xc3\xbc"
                                "gbar:\r\n"
                                "    Standby (S3)\r\n"
                                "    Ruhezustand\r\n"
                                "    Schnellstart\r\n"
                                "\r\n"
                                "Die folgenden Standbymodi sind auf diesem System nicht verf\xc3\xbc"
                                "gbar:\r\n"
                                "    Standby (S1)\r\n"
                                "        Die Systemfirmware unterst\xc3\xbctzt diesen Standbymodus nicht.\r\n";
// German console output comes in the OEM code page (ü = 0x81).
const QByteArray statesGermanOffOem = "Die folgenden Standbymodi sind auf diesem System verf\x81gbar:\r\n"
                                      "    Standby (S0 Niedriger Energiestatus im Leerlauf)\r\n"
                                      "\r\n"
                                      "Die folgenden Standbymodi sind auf diesem System nicht verf\x81gbar:\r\n"
                                      "    Ruhezustand\r\n"
                                      "        Der Ruhezustand wurde nicht aktiviert.\r\n";

// Builds the powercfg answer for the wake-timer setting with the AC and DC indices appended as
// given; the listed indices are 000 Disable, 001 Enable, 002 Important Wake Timers Only, and empty
// arguments give a cut-off answer.
QByteArray wakeTimersEnglish(const char *ac, const char *dc)
{
    return QByteArray("Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced)\r\n"
                      "  Subgroup GUID: 238c9fa8-0aad-41ed-83f4-97be242c8f20  (Sleep)\r\n"
                      "    GUID Alias: SUB_SLEEP\r\n"
                      "    Power Setting GUID: bd3b718a-0680-4d9d-8ab2-e1d2b4ac806d  (Allow wake timers)\r\n"
                      "      GUID Alias: RTCWAKE\r\n"
                      "      Possible Setting Index: 000\r\n"
                      "      Possible Setting Friendly Name: Disable\r\n"
                      "      Possible Setting Index: 001\r\n"
                      "      Possible Setting Friendly Name: Enable\r\n"
                      "      Possible Setting Index: 002\r\n"
                      "      Possible Setting Friendly Name: Important Wake Timers Only\r\n"
                      "    Current AC Power Setting Index: ")
           + ac + "\r\n    Current DC Power Setting Index: " + dc + "\r\n";
}

// The German answer names the two current indices with German labels, so the parser must find the
// values without the English wording.
QByteArray wakeTimersGerman(const char *ac, const char *dc)
{
    return QByteArray("GUID des Energieschemas: 381b4222-f694-41f0-9685-ff5bb260df2e  (Ausbalanciert)\r\n"
                      "  GUID der Untergruppe: 238c9fa8-0aad-41ed-83f4-97be242c8f20  (Energie sparen)\r\n"
                      "    GUID der Energieeinstellung: bd3b718a-0680-4d9d-8ab2-e1d2b4ac806d  "
                      "(Zeitgeber zur Aktivierung zulassen)\r\n"
                      "      M\x94gliche Einstellung - Index: 001\r\n"
                      "    Index der aktuellen Wechselstromeinstellung: ")
           + ac + "\r\n    Index der aktuellen Gleichstromeinstellung: " + dc + "\r\n";
}

// The message built here reappears verbatim after the German prefixes of the step, probe and cycle
// results.
ProcessResult couldNotStart(const QString &program)
{
    ProcessResult run;
    run.status = ProcessResult::Status::couldNotStart;
    run.message = QStringLiteral("Programm %1 nicht startbar: No such file or directory").arg(program);
    return run;
}

ProcessResult timedOut(const QString &program)
{
    ProcessResult run;
    run.status = ProcessResult::Status::timedOut;
    run.message = QStringLiteral("Programm %1 nach 30 s abgebrochen.").arg(program);
    return run;
}

// The single wake time of all rows; it appears formatted in the task command and in the "woken up"
// message.
const QDateTime wakeTime(QDate(2026, 3, 7), QTime(6, 58, 0), Qt::LocalTime);

// What the hibernate cycle's suspend step did.
struct SuspendLog
{
    // Lets hibernateCycle check whether the cycle got as far as suspending.
    int calls = 0;
};

enum class SuspendAnswer { accepted, refused, throws };

// The count is raised before throwing, so a suspend call that throws still counts as reached; the
// exception leaves the coroutine and reaches the cycle that awaits it.
QCoro::Task<bool> suspendStub(SuspendLog *log, SuspendAnswer answer)
{
    ++log->calls;
    if (answer == SuspendAnswer::throws)
        throw std::runtime_error("SetSuspendState nicht gefunden");
    co_return answer == SuspendAnswer::accepted;
}

} // namespace

// Declared here, outside the anonymous namespace's closing, so it can be a data column of
// hibernateCycle.
Q_DECLARE_METATYPE(SuspendAnswer)

class TestDisplayPower : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every other slot.
    void initTestCase();

    void wakeTimeFormat_data();
    void wakeTimeFormat();
    void commandLines_data();
    void commandLines();
    void wakeTimersAllowed_data();
    void wakeTimersAllowed();
    void hibernationAvailable_data();
    void hibernationAvailable();
    void stepResults_data();
    void stepResults();
    void probeAnswers_data();
    void probeAnswers();
    void hibernateCycle_data();
    void hibernateCycle();
    void probeAndProvisioningRunTheirCommands();
};

void TestDisplayPower::initTestCase()
{
    // Wake times are local; a zone other than UTC shows that they are written as local time.
    qputenv("TZ", "Europe/Berlin");
    tzset();
}

// Wake times are written as local yyyy-MM-ddTHH:mm:ss, with month, day and time fields
// zero-padded.
void TestDisplayPower::wakeTimeFormat_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two digits everywhere") << QDateTime(QDate(2026, 11, 24), QTime(23, 59, 58), Qt::LocalTime)
                                           << "2026-11-24T23:59:58";
    QTest::newRow("single digits padded") << QDateTime(QDate(2026, 3, 7), QTime(6, 5, 4), Qt::LocalTime)
                                          << "2026-03-07T06:05:04";
    // 999 ms are cut, not rounded: the seconds stay at 00.
    QTest::newRow("milliseconds dropped") << QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0, 999), Qt::LocalTime)
                                          << "2026-01-01T00:00:00";
    // Berlin is UTC+2 in July, so 22:30 UTC becomes 00:30 on the following day.
    QTest::newRow("UTC written as local") << QDateTime(QDate(2026, 7, 1), QTime(22, 30, 0), Qt::UTC)
                                          << "2026-07-02T00:30:00";
    // The year is written without padding to four digits.
    QTest::newRow("year as plain digits") << QDateTime(QDate(987, 5, 6), QTime(7, 8, 9), Qt::LocalTime)
                                          << "987-05-06T07:08:09";
}

void TestDisplayPower::wakeTimeFormat()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, expected);
    QCOMPARE(pc::formatWakeTime(time), expected);
}

void TestDisplayPower::commandLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");

    const QStringList powershell{"-NonInteractive", "-NoProfile", "-Command"};
    // The task is a one-shot trigger with -WakeToRun whose action only runs "cmd.exe /c exit";
    // ParseExact reads back the same format formatWakeTime writes, and -Force lets a new
    // registration replace an existing task of that name.
    QTest::newRow("wake task")
        << pc::wakeTaskArguments(wakeTime)
        << (QStringList(powershell)
            << "$t = New-ScheduledTaskTrigger -Once -At ([datetime]::ParseExact('2026-03-07T06:58:00',"
               "'yyyy-MM-ddTHH:mm:ss',$null)); $a = New-ScheduledTaskAction -Execute 'cmd.exe' -Argument '/c exit'; "
               "$s = New-ScheduledTaskSettingsSet -WakeToRun -StartWhenAvailable -AllowStartIfOnBatteries; "
               "Register-ScheduledTask -TaskName 'QIROPlayer-Wake' -Trigger $t -Action $a -Settings $s -Force "
               "| Out-Null");
    // Provisioning starts an elevated PowerShell (-Verb RunAs), waits for it and exits with its
    // exit code, which is how a cancelled consent reaches provisioningResult as a code such as
    // 1223.
    QTest::newRow("provisioning")
        << pc::provisioningArguments()
        << (QStringList(powershell)
            << "$p = Start-Process powershell -Verb RunAs -PassThru -Wait -WindowStyle Hidden -ArgumentList "
               "'-NoProfile','-Command','powercfg /hibernate on; powercfg /setacvalueindex SCHEME_CURRENT SUB_SLEEP "
               "bd3b718a-0680-4d9d-8ab2-e1d2b4ac806d 1; powercfg /setdcvalueindex SCHEME_CURRENT SUB_SLEEP "
               "bd3b718a-0680-4d9d-8ab2-e1d2b4ac806d 1; powercfg /setactive SCHEME_CURRENT'; exit $p.ExitCode");
    // Queries the same setting GUID that provisioning sets to index 1 for mains and battery.
    QTest::newRow("wake timer setting")
        << pc::wakeTimersQueryArguments()
        << QStringList{"/q", "SCHEME_CURRENT", "SUB_SLEEP", "bd3b718a-0680-4d9d-8ab2-e1d2b4ac806d"};
    QTest::newRow("sleep states") << pc::sleepStatesQueryArguments() << QStringList{"/a"};
}

void TestDisplayPower::commandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    QCOMPARE(arguments, expected);
}

void TestDisplayPower::wakeTimersAllowed_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("allowed");

    // Wake timers count as allowed when either the AC or the DC index is non-zero: 1 on mains, or
    // 2 on battery alone, is enough.
    QTest::newRow("English, enabled on mains") << wakeTimersEnglish("0x00000001", "0x00000000") << true;
    QTest::newRow("English, important only on battery") << wakeTimersEnglish("0x00000000", "0x00000002") << true;
    QTest::newRow("English, disabled") << wakeTimersEnglish("0x00000000", "0x00000000") << false;
    QTest::newRow("German, enabled on battery") << wakeTimersGerman("0x00000000", "0x00000001") << true;
    QTest::newRow("German, disabled") << wakeTimersGerman("0x00000000", "0x00000000") << false;
    // The hex prefix is matched regardless of case.
    QTest::newRow("upper-case hex") << wakeTimersEnglish("0X00000001", "0X00000000") << true;
    // Any answer in which the current indices cannot be read must give false, never true.
    QTest::newRow("cut off before the values") << wakeTimersEnglish("", "").left(400) << false;
    QTest::newRow("cut off inside a value") << wakeTimersEnglish("0x0000000", "") << false;
    // The explicit length keeps the embedded NUL bytes; this answer must be read as not allowed.
    QTest::newRow("UTF-16 text") << QByteArray("0\0x\0000\0000\0000\0000\0000\0000\0000\0001\0", 20) << false;
    QTest::newRow("garbage") << QByteArray("\xff\xfe\x00\x13\x37 Zugriff verweigert \x81\x94", 28) << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestDisplayPower::wakeTimersAllowed()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, allowed);
    QCOMPARE(pc::wakeTimersAllowedIn(output), allowed);
}

// Hibernation counts as available only when it appears among the available states; being named
// only in the "not available" section gives false.
void TestDisplayPower::hibernationAvailable_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("available");

    QTest::newRow("English, available") << statesEnglish << true;
    QTest::newRow("English, only among the unavailable") << statesEnglishOff << false;
    QTest::newRow("German, available") << statesGerman << true;
    QTest::newRow("German OEM code page, only among the unavailable") << statesGermanOffOem << false;
    // The cut falls after the hibernation line, so the state is still found.
    QTest::newRow("cut off after the state") << statesEnglish.left(statesEnglish.indexOf("Hybrid")) << true;
    // 70 bytes hold only the heading, so no state is found.
    QTest::newRow("cut off before the state") << statesEnglish.left(70) << false;
    // Without headings, any listed hibernation state is taken as available.
    QTest::newRow("bare list without headings") << QByteArray("Standby (S3)\nRuhezustand\n") << true;
    QTest::newRow("garbage") << QByteArray("\x00\x01\xfe\xff<html>error</html>", 20) << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestDisplayPower::hibernationAvailable()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, available);
    QCOMPARE(pc::hibernationAvailableIn(output), available);
}

void TestDisplayPower::stepResults_data()
{
    QTest::addColumn<DisplayPowerResult>("result");
    QTest::addColumn<DisplayPowerStatus>("status");
    QTest::addColumn<QString>("message");

    using S = DisplayPowerStatus;
    // Each row builds a result with one of the step functions and names the status and exact
    // message it must have.
    QTest::newRow("wake task registered") << pc::wakeTaskResult(ScriptedProcessRunner::finished(0)) << S::ok
                                          << "Wecktimer gesetzt";
    // The third argument's text appears trimmed of its leading spaces and line end, inside the
    // parentheses of the refusal message.
    QTest::newRow("wake task refused")
        << pc::wakeTaskResult(ScriptedProcessRunner::finished(1, {}, "  Register-ScheduledTask : Zugriff verweigert\r\n"))
        << S::failed << "Wecktimer NICHT gesetzt — Ruhezustand abgebrochen (Register-ScheduledTask : Zugriff verweigert)";
    QTest::newRow("wake task, no powershell")
        << pc::wakeTaskResult(couldNotStart("powershell")) << S::failed
        << "Wecktimer-Registrierung fehlgeschlagen: Programm powershell nicht startbar: No such file or directory";
    QTest::newRow("wake task timed out") << pc::wakeTaskResult(timedOut("powershell")) << S::failed
                                         << "Wecktimer-Registrierung fehlgeschlagen: Programm powershell nach 30 s abgebrochen.";
    // Exit 0 means provisioned; 1223 is reported as notPrivileged with the code in the message,
    // while a PowerShell that cannot start is a plain failure.
    QTest::newRow("provisioned") << pc::provisioningResult(ScriptedProcessRunner::finished(0)) << S::ok
                                 << "Ruhezustand + Wecktimer aktiviert (Provisioning)";
    QTest::newRow("consent cancelled") << pc::provisioningResult(ScriptedProcessRunner::finished(1223)) << S::notPrivileged
                                       << "Nicht aktiviert (Admin-Dialog abgebrochen?) — ExitCode 1223";
    QTest::newRow("provisioning, no powershell")
        << pc::provisioningResult(couldNotStart("powershell")) << S::failed
        << "Aktivierung fehlgeschlagen: Programm powershell nicht startbar: No such file or directory";
    // The message quotes the planned wake time in formatWakeTime's form.
    QTest::newRow("woken up") << pc::suspendResult(true, wakeTime) << S::ok
                              << "Aus Ruhezustand geweckt (geplant für 2026-03-07T06:58:00)";
    QTest::newRow("suspend refused") << pc::suspendResult(false, wakeTime) << S::failed
                                     << "SetSuspendState fehlgeschlagen — ist der Ruhezustand aktiviert? (powercfg /hibernate on)";
    QTest::newRow("wake timers off")
        << pc::wakeTimersRefused() << S::notPrivileged
        << QString::fromUtf16(u"Wecktimer-Policy deaktiviert — Ruhezustand NICHT gestartet (im Support-Menü \u201EAktivieren\")");
    // unsupported is used only for the missing hardware timer.
    QTest::newRow("hardware timer")
        << pc::hardwareTimerUnsupported() << S::unsupported
        << "Keine autonome HW-Zeitschaltuhr auf diesem PC — Live-Modus (DPMS) nutzen bzw. Samsung-RDC/RTC-Wake provisionieren";
    QTest::newRow("monitor on") << pc::monitorResult(true) << S::ok << "Monitor an (SC_MONITORPOWER, Anzeige gehalten)";
    QTest::newRow("monitor off") << pc::monitorResult(false) << S::ok
                                 << "Monitor-Standby (SC_MONITORPOWER, System wach, kein Overlay)";
    QTest::newRow("call failed") << pc::callFailed("user32.dll fehlt") << S::failed << "FFI-Fehler: user32.dll fehlt";
}

void TestDisplayPower::stepResults()
{
    QFETCH(DisplayPowerResult, result);
    QFETCH(DisplayPowerStatus, status);
    QFETCH(QString, message);
    QCOMPARE(result.message, message);
    // toString() must give exactly the message.
    QCOMPARE(result.toString(), message);
    QCOMPARE(result.status, status);
}

// The probe is ready only when hibernation is available and wake timers are allowed; a process
// failure in either question produces a "Diagnose fehlgeschlagen" message instead.
void TestDisplayPower::probeAnswers_data()
{
    QTest::addColumn<ProcessResult>("states");
    QTest::addColumn<ProcessResult>("timers");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QString>("message");

    const auto out = [](const QByteArray &text) { return ScriptedProcessRunner::finished(0, text); };
    const ProcessResult timersOn = out(wakeTimersEnglish("0x00000001", "0x00000001"));
    const ProcessResult timersOff = out(wakeTimersGerman("0x00000000", "0x00000000"));

    QTest::newRow("ready") << out(statesEnglish) << timersOn << true << "Bereit — Ruhezustand + Wecktimer aktiv";
    QTest::newRow("German, wake timers off") << out(statesGerman) << timersOff << false
                                             << QString::fromUtf16(u"Wecktimer-Policy aus — \u201EAktivieren\" schaltet sie ein (Admin)");
    QTest::newRow("hibernation off")
        << out(statesEnglishOff) << timersOn << false
        << QString::fromUtf16(u"Ruhezustand aus — \u201EAktivieren\" richtet Ruhezustand + Wecktimer ein (Admin)");
    // Both answers are unreadable, yet the hibernation message is shown, so the hibernation check
    // decides before the wake-timer check.
    QTest::newRow("garbage answers") << out("\xff\xfe\x01") << out("\x00\x13") << false
                                     << QString::fromUtf16(u"Ruhezustand aus — \u201EAktivieren\" richtet Ruhezustand + Wecktimer ein (Admin)");
    QTest::newRow("powercfg missing") << couldNotStart("powercfg") << couldNotStart("powercfg") << false
                                      << "Diagnose fehlgeschlagen: Programm powercfg nicht startbar: No such file or directory";
    // The first question succeeds, but the failure of the second still turns the whole probe into
    // a diagnosis error carrying its message.
    QTest::newRow("second question timed out") << out(statesEnglish) << timedOut("powercfg") << false
                                               << "Diagnose fehlgeschlagen: Programm powercfg nach 30 s abgebrochen.";
}

void TestDisplayPower::probeAnswers()
{
    QFETCH(ProcessResult, states);
    QFETCH(ProcessResult, timers);
    QFETCH(bool, ready);
    QFETCH(QString, message);
    const DisplayPowerProbe probe = pc::probeResult(states, timers);
    QCOMPARE(probe.message, message);
    QCOMPARE(probe.ready, ready);
}

// The cycle asks powercfg for the wake-timer policy, then registers the wake task with powershell,
// then suspends; each row stops at a different step and lists which programs must have run.
void TestDisplayPower::hibernateCycle_data()
{
    QTest::addColumn<ProcessResult>("powercfg");
    QTest::addColumn<ProcessResult>("powershell");
    QTest::addColumn<SuspendAnswer>("suspend");
    QTest::addColumn<QStringList>("programsRun");
    QTest::addColumn<bool>("suspended");
    QTest::addColumn<DisplayPowerStatus>("status");
    QTest::addColumn<QString>("message");

    using S = DisplayPowerStatus;
    const ProcessResult timersOn = ScriptedProcessRunner::finished(0, wakeTimersEnglish("0x00000001", "0x00000000"));
    const ProcessResult ok = ScriptedProcessRunner::finished(0);
    const QStringList both{"powercfg", "powershell"};

    QTest::newRow("woken up") << timersOn << ok << SuspendAnswer::accepted << both << true << S::ok
                              << "Aus Ruhezustand geweckt (geplant für 2026-03-07T06:58:00)";
    QTest::newRow("suspend refused") << timersOn << ok << SuspendAnswer::refused << both << true << S::failed
                                     << "SetSuspendState fehlgeschlagen — ist der Ruhezustand aktiviert? (powercfg /hibernate on)";
    QTest::newRow("suspend call missing") << timersOn << ok << SuspendAnswer::throws << both << true << S::failed
                                          << "Ruhezustand-Fehler: SetSuspendState nicht gefunden";
    // A policy that is off, or an answer that cannot be read, stops the cycle before powershell is
    // started and before any suspend.
    QTest::newRow("wake timers off: no task, no sleep")
        << ScriptedProcessRunner::finished(0, wakeTimersGerman("0x00000000", "0x00000000")) << ok
        << SuspendAnswer::accepted << QStringList{"powercfg"} << false << S::notPrivileged
        << QString::fromUtf16(u"Wecktimer-Policy deaktiviert — Ruhezustand NICHT gestartet (im Support-Menü \u201EAktivieren\")");
    QTest::newRow("garbage policy answer: no sleep")
        << ScriptedProcessRunner::finished(0, "\xff\xfe\x30\x00") << ok << SuspendAnswer::accepted
        << QStringList{"powercfg"} << false << S::notPrivileged
        << QString::fromUtf16(u"Wecktimer-Policy deaktiviert — Ruhezustand NICHT gestartet (im Support-Menü \u201EAktivieren\")");
    // A powercfg that cannot start gives failed with the "Ruhezustand-Fehler" prefix, unlike the
    // notPrivileged refusal for a policy that is off.
    QTest::newRow("powercfg missing: no sleep")
        << couldNotStart("powercfg") << ok << SuspendAnswer::accepted << QStringList{"powercfg"} << false << S::failed
        << "Ruhezustand-Fehler: Programm powercfg nicht startbar: No such file or directory";
    QTest::newRow("task not registered: no sleep")
        << timersOn << ScriptedProcessRunner::finished(1, {}, "Zugriff verweigert\r\n") << SuspendAnswer::accepted << both
        << false << S::failed << "Wecktimer NICHT gesetzt — Ruhezustand abgebrochen (Zugriff verweigert)";
    QTest::newRow("powershell missing: no sleep")
        << timersOn << couldNotStart("powershell") << SuspendAnswer::accepted << both << false << S::failed
        << "Wecktimer-Registrierung fehlgeschlagen: Programm powershell nicht startbar: No such file or directory";
}

void TestDisplayPower::hibernateCycle()
{
    QFETCH(ProcessResult, powercfg);
    QFETCH(ProcessResult, powershell);
    QFETCH(SuspendAnswer, suspend);
    QFETCH(QStringList, programsRun);
    QFETCH(bool, suspended);
    QFETCH(DisplayPowerStatus, status);
    QFETCH(QString, message);

    // The runner answers by program name with the scripted result and records every call with its
    // arguments.
    ScriptedProcessRunner runner;
    runner.script("powercfg", powercfg);
    runner.script("powershell", powershell);
    SuspendLog log;
    // awaitTask runs the task to its end and keeps either the value or an error text; the lambda
    // takes log by reference so the stub's count is visible here.
    const Awaited<DisplayPowerResult> result = awaitTask(
        pc::hibernateWithWakeTask(runner, wakeTime, [&log, suspend] { return suspendStub(&log, suspend); }));

    // A missing value means the cycle let an exception escape, as with the throwing suspend call,
    // instead of turning it into a result.
    QVERIFY2(result.value, qPrintable(result.error));
    QCOMPARE(result.value->message, message);
    QCOMPARE(result.value->status, status);
    QCOMPARE(log.calls, suspended ? 1 : 0);

    QStringList programs;
    for (const ScriptedProcessRunner::Call &call : runner.calls())
        programs << call.program;
    QCOMPARE(programs, programsRun);
    // Every row starts with the wake-timer query, and when powershell ran, its arguments must be
    // the wake task for the same wake time.
    QCOMPARE(runner.calls().at(0).arguments, pc::wakeTimersQueryArguments());
    if (programsRun.size() > 1)
        QCOMPARE(runner.calls().at(1).arguments, pc::wakeTaskArguments(wakeTime));
}

void TestDisplayPower::probeAndProvisioningRunTheirCommands()
{
    ScriptedProcessRunner runner;
    // powercfg gets an answer that depends on its arguments: "/a" receives the sleep states, any
    // other call the wake-timer setting with index 2 on mains, which counts as allowed.
    runner.script("powercfg", std::function<ProcessResult(const QStringList &)>([](const QStringList &arguments) {
                      return arguments == QStringList{"/a"}
                                 ? ScriptedProcessRunner::finished(0, statesGerman)
                                 : ScriptedProcessRunner::finished(0, wakeTimersGerman("0x00000002", "0x00000000"));
                  }));
    // Exit 1223 from the provisioning PowerShell must come back as notPrivileged, as in the step
    // table.
    runner.script("powershell", ScriptedProcessRunner::finished(1223));

    const Awaited<DisplayPowerProbe> probe = awaitTask(pc::probeHibernation(runner));
    QVERIFY2(probe.value, qPrintable(probe.error));
    QCOMPARE(probe.value->message, "Bereit — Ruhezustand + Wecktimer aktiv");
    QVERIFY(probe.value->ready);

    const Awaited<DisplayPowerResult> enabled = awaitTask(pc::enableHibernation(runner));
    QVERIFY2(enabled.value, qPrintable(enabled.error));
    QCOMPARE(enabled.value->status, DisplayPowerStatus::notPrivileged);
    QCOMPARE(enabled.value->message, "Nicht aktiviert (Admin-Dialog abgebrochen?) — ExitCode 1223");

    // The probe must ask for sleep states before the wake-timer setting, and enabling must run the
    // provisioning command exactly once, after them.
    const QList<ScriptedProcessRunner::Call> expected{
        {"powercfg", pc::sleepStatesQueryArguments()},
        {"powercfg", pc::wakeTimersQueryArguments()},
        {"powershell", pc::provisioningArguments()},
    };
    QCOMPARE(runner.calls(), expected);
}

// Supplies main() for this Q_OBJECT test class, which is why the .moc file is included below.
QTEST_GUILESS_MAIN(TestDisplayPower)
#include "test_display_power.moc"
