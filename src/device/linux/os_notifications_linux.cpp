// Notification pop-ups on Linux: the desktop's notification service is paused (dunst) or its
// banners switched off (GNOME), whichever is there. A kiosk session without such a service
// shows no pop-ups, and the answer says there was nothing to switch off.
#include "device/os_notifications.h"
#include "device/os_notifications_commands.h"

namespace {

class LinuxNotifications : public OsNotifications
{
public:
    explicit LinuxNotifications(ProcessRunner &runner) : _runner(runner) {}

    QCoro::Task<QString> suppressToasts() override
    {
        // Nothing of `this` is touched after the wait: the runner outlives the backend.
        QCoro::Task<QList<ToolAnswer>> trying =
            runFirstWorkingTool(_runner, os_notifications::linuxPauseCommands(), &os_notifications::judgeLinuxPause);
        const QList<ToolAnswer> answers = co_await std::move(trying);
        co_return os_notifications::linuxPauseSummary(answers);
    }

private:
    ProcessRunner &_runner;
};

} // namespace

std::unique_ptr<OsNotifications> makeOsNotifications(ProcessRunner &runner)
{
    return std::make_unique<LinuxNotifications>(runner);
}
