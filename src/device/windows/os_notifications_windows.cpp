// Notification pop-ups on Windows: the current user's toasts are switched off in the registry
// through "reg" (ToastEnabled = 0). The value is not restored when the player ends.
#include "device/os_notifications.h"
#include "device/os_notifications_commands.h"

namespace {

class WindowsNotifications : public OsNotifications
{
public:
    explicit WindowsNotifications(ProcessRunner &runner) : _runner(runner) {}

    QCoro::Task<QString> suppressToasts() override
    {
        const ToolCommand command = os_notifications::windowsToastCommand();
        // Nothing of `this` is touched after the wait: the runner outlives the backend.
        QCoro::Task<ProcessResult> running = _runner.run(command.program, command.arguments, std::chrono::seconds(30));
        const ProcessResult result = co_await std::move(running);
        co_return os_notifications::windowsToastAnswer(result);
    }

private:
    ProcessRunner &_runner;
};

} // namespace

std::unique_ptr<OsNotifications> makeOsNotifications(ProcessRunner &runner)
{
    return std::make_unique<WindowsNotifications>(runner);
}
