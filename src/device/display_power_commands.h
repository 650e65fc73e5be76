#pragma once

// The Windows side of saving power, as portable rules: the command lines the backend runs
// (the wake task, the provisioning, the two powercfg questions), how their answers are read,
// and the German result of every step. The hibernate cycle and the readiness probe are written
// here once on top of a ProcessRunner, so the order of the steps (and that a PC which would not
// wake up again is never put to sleep) is tested on every OS; the backend adds only the calls
// into the system (monitor power, suspend state).

#include "device/display_power.h"
#include "storage/process_runner.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace power_commands {

// The scheduled task whose only job is to wake the PC; "-Force" replaces last night's.
inline constexpr const char *wakeTaskName = "QIROPlayer-Wake";
// The power setting "Allow wake timers" of the sleep group.
inline constexpr const char *wakeTimersSetting = "bd3b718a-0680-4d9d-8ab2-e1d2b4ac806d";

// Local time as yyyy-MM-ddTHH:mm:ss (the year as plain digits, every other part two digits),
// the pattern the wake task's ParseExact expects.
QString formatWakeTime(const QDateTime &time);

// "powershell" with these arguments registers the wake task for `wake`.
QStringList wakeTaskArguments(const QDateTime &wake);
// "powershell" with these arguments runs the elevated provisioning and exits with its code.
QStringList provisioningArguments();
// "powercfg" with these arguments prints the wake-timer setting of the active scheme.
QStringList wakeTimersQueryArguments();
// "powercfg" with these arguments lists the sleep states.
QStringList sleepStatesQueryArguments();

// Wake timers are allowed (enabled, or important ones only) on mains or battery power.
bool wakeTimersAllowedIn(const QByteArray &powercfgQuery);
// Hibernation is among the available sleep states (English or German Windows). States listed
// after the heading of the unavailable ones do not count.
bool hibernationAvailableIn(const QByteArray &powercfgStates);

DisplayPowerResult wakeTaskResult(const ProcessResult &run);
DisplayPowerResult provisioningResult(const ProcessResult &run);
// The probe from the answers of "powercfg /a" and "powercfg /q …".
DisplayPowerProbe probeResult(const ProcessResult &sleepStates, const ProcessResult &wakeTimers);
// After the suspend call returned: `succeeded` is its return value.
DisplayPowerResult suspendResult(bool succeeded, const QDateTime &wake);

DisplayPowerResult wakeTimersRefused();
DisplayPowerResult hardwareTimerUnsupported();
DisplayPowerResult monitorResult(bool on);
// A system function that could not be called.
DisplayPowerResult callFailed(const QString &error);
// The hibernate cycle failed outside the suspend call's own answer.
DisplayPowerResult hibernateFailed(const QString &error);

// Calls into the system that the hibernate cycle needs: the suspend call completes after the
// PC resumed and answers whether the system accepted it.
using SuspendCall = std::function<QCoro::Task<bool>()>;

// Wake timers checked, wake task registered, then `suspend`; a refusal at any step returns
// before `suspend` is called.
QCoro::Task<DisplayPowerResult> hibernateWithWakeTask(ProcessRunner &runner, QDateTime wake, SuspendCall suspend);
QCoro::Task<DisplayPowerProbe> probeHibernation(ProcessRunner &runner);
QCoro::Task<DisplayPowerResult> enableHibernation(ProcessRunner &runner);

// Keep-awake through the thread's execution state: `previous` is what the system call
// returned (0 = refused).
QString keepAwakeMessage(bool enable, unsigned previous);

} // namespace power_commands
