// Power actions on Windows: the monitor through the monitor-power message, hibernation with a
// wake task, the readiness probe and the provisioning through powercfg and powershell. The
// steps and their German results are the portable rules of display_power_commands; this file
// adds the calls into the system.
#include "device/display_power.h"

#include "device/display_power_commands.h"
#include "device/windows/display_power_win32.h"

#include <QFuture>
#include <QFutureInterface>
#include <QThread>

#include <qcoro/qcorofuture.h>

namespace {

// The suspend call returns only after the PC resumed, hours later: it runs on a thread of its
// own, so neither the UI thread nor a shared worker pool waits for it.
QCoro::Task<bool> hibernateOnOwnThread()
{
    QFutureInterface<bool> resumed;
    resumed.reportStarted();
    QThread *thread = QThread::create([resumed]() mutable {
        const bool accepted = win32_power::hibernate();
        resumed.reportResult(accepted);
        resumed.reportFinished();
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    QFuture<bool> waiting = resumed.future();
    const bool accepted = co_await std::move(waiting);
    co_return accepted;
}

class WindowsDisplayPower : public DisplayPower
{
public:
    explicit WindowsDisplayPower(ProcessRunner &runner)
        : _runner(runner)
    {
    }

    // On the calling (UI) thread: the execution state set here belongs to it, like keep-awake's.
    QCoro::Task<DisplayPowerResult> applyPower(bool on) override
    {
        win32_power::setMonitor(on);
        co_return power_commands::monitorResult(on);
    }

    QCoro::Task<DisplayPowerResult> programSchedule(SignageOsSchedule) override
    {
        co_return power_commands::hardwareTimerUnsupported();
    }

    QCoro::Task<DisplayPowerResult> hibernateUntil(QDateTime wake) override
    {
        auto cycle = power_commands::hibernateWithWakeTask(_runner, wake, &hibernateOnOwnThread);
        const DisplayPowerResult result = co_await std::move(cycle);
        co_return result;
    }

    QCoro::Task<DisplayPowerProbe> probe() override
    {
        auto probing = power_commands::probeHibernation(_runner);
        const DisplayPowerProbe result = co_await std::move(probing);
        co_return result;
    }

    QCoro::Task<DisplayPowerResult> enablePrerequisites() override
    {
        auto enabling = power_commands::enableHibernation(_runner);
        const DisplayPowerResult result = co_await std::move(enabling);
        co_return result;
    }

private:
    ProcessRunner &_runner;
};

} // namespace

std::unique_ptr<DisplayPower> makeDisplayPower(ProcessRunner &runner)
{
    return std::make_unique<WindowsDisplayPower>(runner);
}
