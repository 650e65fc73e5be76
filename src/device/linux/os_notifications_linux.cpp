// Notification pop-ups on Linux (stub until the backend lands).
#include "device/os_notifications.h"

namespace {
class StubNotifications : public OsNotifications
{
public:
    QCoro::Task<QString> suppressToasts() override { co_return QStringLiteral("nicht unterstützt"); }
};
} // namespace

std::unique_ptr<OsNotifications> makeOsNotifications(ProcessRunner &)
{
    return std::make_unique<StubNotifications>();
}
