/*
 * Builds the powercfg and PowerShell command lines for hibernating with a scheduled wake-up, reads
 * their answers and words each outcome in German. hibernateWithWakeTask runs its steps through the
 * ProcessRunner one after another and stops at the first step that fails; the suspend itself is
 * injected as a SuspendCall. probeHibernation always runs both of its queries. The other functions
 * build fixed result values.
 */
#include "display_power_commands.h"

#include <exception>

namespace power_commands {

namespace {

using namespace std::chrono_literals;

QString twoDigits(int value)
{
    // Zero-pads to two digits, e.g. 7 → "07"; values of 100 or more keep all their digits.
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString trimmedError(const ProcessResult &run)
{
    // stderr decoded with the local 8-bit code page, with surrounding whitespace trimmed.
    return QString::fromLocal8Bit(run.standardError).trimmed();
}

bool finished(const ProcessResult &run)
{
    // Only a run that finished counts; the callers check a non-zero exit code separately.
    return run.status == ProcessResult::Status::finished;
}

QStringList powershellCommand(const QString &command)
{
    // No profile and no prompts; the whole script goes as the single argument after -Command.
    return {QStringLiteral("-NonInteractive"), QStringLiteral("-NoProfile"), QStringLiteral("-Command"), command};
}

} // namespace

QString formatWakeTime(const QDateTime &time)
{
    // Converts to local time first, so a UTC input is written as local wall-clock time, e.g.
    // 7:05:09 → "07:05:09".
    const QDateTime local = time.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return QStringLiteral("%1-%2-%3T%4:%5:%6")
        .arg(QString::number(d.year()), twoDigits(d.month()), twoDigits(d.day()), twoDigits(t.hour()),
             twoDigits(t.minute()), twoDigits(t.second()));
}

QStringList wakeTaskArguments(const QDateTime &wake)
{
    QString command = QStringLiteral(
        "$t = New-ScheduledTaskTrigger -Once -At ([datetime]::ParseExact('{t}','yyyy-MM-ddTHH:mm:ss',$null)); "
        "$a = New-ScheduledTaskAction -Execute 'cmd.exe' -Argument '/c exit'; "
        "$s = New-ScheduledTaskSettingsSet -WakeToRun -StartWhenAvailable -AllowStartIfOnBatteries; "
        "Register-ScheduledTask -TaskName '{task}' -Trigger $t -Action $a -Settings $s -Force | Out-Null");
    // The time fills the single-quoted '{t}', so ParseExact reads it back with the same pattern
    // formatWakeTime writes. The task's action only exits; -WakeToRun is what makes the trigger
    // wake the PC.
    command.replace(QLatin1String("{t}"), formatWakeTime(wake));
    command.replace(QLatin1String("{task}"), QLatin1String(wakeTaskName));
    return powershellCommand(command);
}

QStringList provisioningArguments()
{
    // The outer PowerShell starts an elevated one through RunAs, waits for it and exits with its
    // exit code, so the runner sees the elevated child's result. The child turns hibernation on
    // and sets the wake-timer setting to 1 on mains and battery power, a value wakeTimersAllowedIn
    // accepts.
    return powershellCommand(QStringLiteral(
        "$p = Start-Process powershell -Verb RunAs -PassThru -Wait -WindowStyle Hidden -ArgumentList "
        "'-NoProfile','-Command','powercfg /hibernate on; "
        "powercfg /setacvalueindex SCHEME_CURRENT SUB_SLEEP bd3b718a-0680-4d9d-8ab2-e1d2b4ac806d 1; "
        "powercfg /setdcvalueindex SCHEME_CURRENT SUB_SLEEP bd3b718a-0680-4d9d-8ab2-e1d2b4ac806d 1; "
        "powercfg /setactive SCHEME_CURRENT'; exit $p.ExitCode"));
}

QStringList wakeTimersQueryArguments()
{
    return {QStringLiteral("/q"), QStringLiteral("SCHEME_CURRENT"), QStringLiteral("SUB_SLEEP"),
            QLatin1String(wakeTimersSetting)};
}

QStringList sleepStatesQueryArguments()
{
    return {QStringLiteral("/a")};
}

bool wakeTimersAllowedIn(const QByteArray &powercfgQuery)
{
    const QByteArray text = powercfgQuery.toLower();
    // A plain substring search over the whole output: either value on any line, for mains or
    // battery, counts as allowed.
    return text.contains("0x00000001") || text.contains("0x00000002");
}

bool hibernationAvailableIn(const QByteArray &powercfgStates)
{
    QByteArray text = powercfgStates.toLower();
    // The unavailable states follow their own heading and often name hibernation too
    // ("Hibernate — Hibernation has not been enabled."); only the part before it counts. The
    // German heading is matched by its ASCII part, whatever code page "verfügbar" came in.
    for (const char *heading : {"not available", "nicht verf"}) {
        // Each heading found cuts the text at that point. The second search runs on the already
        // shortened text, so the text ends at whichever heading comes first.
        const qsizetype at = text.indexOf(heading);
        if (at >= 0)
            text.truncate(at);
    }
    // toLower lowers ASCII letters only, so both words match in any ASCII case.
    return text.contains("hibernate") || text.contains("ruhezustand");
}

DisplayPowerResult wakeTaskResult(const ProcessResult &run)
{
    // A run that did not finish gives the runner's message; a non-zero exit gives the trimmed
    // stderr.
    if (!finished(run))
        return {DisplayPowerStatus::failed, QStringLiteral("Wecktimer-Registrierung fehlgeschlagen: ") + run.message};
    if (run.exitCode != 0)
        return {DisplayPowerStatus::failed,
                QStringLiteral("Wecktimer NICHT gesetzt — Ruhezustand abgebrochen (%1)").arg(trimmedError(run))};
    return {DisplayPowerStatus::ok, QStringLiteral("Wecktimer gesetzt")};
}

DisplayPowerResult provisioningResult(const ProcessResult &run)
{
    if (!finished(run))
        return {DisplayPowerStatus::failed, QStringLiteral("Aktivierung fehlgeschlagen: ") + run.message};
    // Any non-zero exit code, whatever its cause, is reported as notPrivileged.
    if (run.exitCode != 0)
        return {DisplayPowerStatus::notPrivileged,
                QStringLiteral("Nicht aktiviert (Admin-Dialog abgebrochen?) — ExitCode %1").arg(run.exitCode)};
    return {DisplayPowerStatus::ok, QStringLiteral("Ruhezustand + Wecktimer aktiviert (Provisioning)")};
}

DisplayPowerProbe probeResult(const ProcessResult &sleepStates, const ProcessResult &wakeTimers)
{
    // Both runs must have finished, the sleep states checked first. Hibernation is then tested
    // before wake timers, so only the first missing prerequisite is reported.
    for (const ProcessResult *run : {&sleepStates, &wakeTimers}) {
        if (!finished(*run))
            return {false, QStringLiteral("Diagnose fehlgeschlagen: ") + run->message};
    }
    if (!hibernationAvailableIn(sleepStates.standardOutput))
        return {false, QStringLiteral("Ruhezustand aus — „Aktivieren\" richtet Ruhezustand + Wecktimer ein (Admin)")};
    if (!wakeTimersAllowedIn(wakeTimers.standardOutput))
        return {false, QStringLiteral("Wecktimer-Policy aus — „Aktivieren\" schaltet sie ein (Admin)")};
    return {true, QStringLiteral("Bereit — Ruhezustand + Wecktimer aktiv")};
}

DisplayPowerResult suspendResult(bool succeeded, const QDateTime &wake)
{
    if (!succeeded)
        return {DisplayPowerStatus::failed,
                QStringLiteral("SetSuspendState fehlgeschlagen — ist der Ruhezustand aktiviert? (powercfg /hibernate on)")};
    return {DisplayPowerStatus::ok, QStringLiteral("Aus Ruhezustand geweckt (geplant für %1)").arg(formatWakeTime(wake))};
}

DisplayPowerResult wakeTimersRefused()
{
    return {DisplayPowerStatus::notPrivileged,
            QStringLiteral("Wecktimer-Policy deaktiviert — Ruhezustand NICHT gestartet (im Support-Menü „Aktivieren\")")};
}

DisplayPowerResult hardwareTimerUnsupported()
{
    return {DisplayPowerStatus::unsupported,
            QStringLiteral("Keine autonome HW-Zeitschaltuhr auf diesem PC — Live-Modus (DPMS) nutzen bzw. "
                           "Samsung-RDC/RTC-Wake provisionieren")};
}

DisplayPowerResult monitorResult(bool on)
{
    // Always ok; the message only tells which way the monitor was switched.
    return {DisplayPowerStatus::ok, on ? QStringLiteral("Monitor an (SC_MONITORPOWER, Anzeige gehalten)")
                                       : QStringLiteral("Monitor-Standby (SC_MONITORPOWER, System wach, kein Overlay)")};
}

DisplayPowerResult callFailed(const QString &error)
{
    return {DisplayPowerStatus::failed, QStringLiteral("FFI-Fehler: ") + error};
}

DisplayPowerResult hibernateFailed(const QString &error)
{
    return {DisplayPowerStatus::failed, QStringLiteral("Ruhezustand-Fehler: ") + error};
}

QCoro::Task<DisplayPowerResult> hibernateWithWakeTask(ProcessRunner &runner, QDateTime wake, SuspendCall suspend)
{
    const QString powercfg = QStringLiteral("powercfg");
    const QStringList query = wakeTimersQueryArguments();
    // The program and argument lists are held in locals that stay alive across each await.
    auto asking = runner.run(powercfg, query, 30s);
    const ProcessResult policy = co_await std::move(asking);
    // A policy query that did not finish ends the cycle through hibernateFailed, before anything
    // is registered.
    if (!finished(policy))
        co_return hibernateFailed(policy.message);
    if (!wakeTimersAllowedIn(policy.standardOutput))
        co_return wakeTimersRefused();

    const QString powershell = QStringLiteral("powershell");
    const QStringList register_ = wakeTaskArguments(wake);
    auto registering = runner.run(powershell, register_, 60s);
    const ProcessResult registration = co_await std::move(registering);
    // A failed registration returns before suspend is called, so the PC is only put to sleep once
    // its wake task is in place.
    const DisplayPowerResult registered = wakeTaskResult(registration);
    if (!registered.ok())
        co_return registered;

    // An exception from starting or awaiting the suspend call becomes a failed result instead of
    // leaving the coroutine.
    try {
        auto sleeping = suspend();
        const bool succeeded = co_await std::move(sleeping);
        co_return suspendResult(succeeded, wake);
    } catch (const std::exception &e) {
        co_return hibernateFailed(QString::fromLocal8Bit(e.what()));
    }
}

QCoro::Task<DisplayPowerProbe> probeHibernation(ProcessRunner &runner)
{
    const QString powercfg = QStringLiteral("powercfg");
    const QStringList statesQuery = sleepStatesQueryArguments();
    const QStringList timersQuery = wakeTimersQueryArguments();
    // The two queries run one after the other. The timers query runs even when the states query
    // did not finish, and probeResult reports the first failure.
    auto listing = runner.run(powercfg, statesQuery, 30s);
    const ProcessResult states = co_await std::move(listing);
    auto asking = runner.run(powercfg, timersQuery, 30s);
    const ProcessResult timers = co_await std::move(asking);
    co_return probeResult(states, timers);
}

QCoro::Task<DisplayPowerResult> enableHibernation(ProcessRunner &runner)
{
    const QString powershell = QStringLiteral("powershell");
    const QStringList arguments = provisioningArguments();
    // The elevated child waits for the administrator's consent dialog: give the technician time.
    auto provisioning = runner.run(powershell, arguments, 10min);
    const ProcessResult run = co_await std::move(provisioning);
    co_return provisioningResult(run);
}

QString keepAwakeMessage(bool enable, unsigned previous)
{
    // A previous state of 0 gives the refusal text for enable and release alike.
    if (previous == 0)
        return QStringLiteral("SetThreadExecutionState → 0 (Wake-Lock nicht gesetzt)");
    return enable ? QStringLiteral("Anzeige + System wach gehalten (kein Screensaver/Leerlauf-Standby)")
                  : QStringLiteral("Wake-Lock gelöst — OS-Energieverwaltung wieder aktiv");
}

} // namespace power_commands
