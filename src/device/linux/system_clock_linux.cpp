// The clock backend of Linux builds: clock_settime on CLOCK_REALTIME, which needs root or the
// capability CAP_SYS_TIME. The kernel keeps the clock in UTC, so the given time's moment is
// all that counts; the local zone of the PC is not touched. (No timedatectl: with NTP active
// it refuses, and the player's own setting must not fight a time service.)
#include "device/system_clock.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

class LinuxClockSetter : public SystemClockSetter
{
public:
    QCoro::Task<ClockSetResult> setUtc(QDateTime time) override
    {
        if (!time.isValid())
            co_return invalidClockTimeResult();
        const qint64 ms = time.toMSecsSinceEpoch();
        timespec target{};
        target.tv_sec = static_cast<time_t>(ms / 1000);
        target.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
        if (target.tv_nsec < 0) { // before 1970: floor to the second below
            target.tv_sec -= 1;
            target.tv_nsec += 1000000000L;
        }
        const int error = clock_settime(CLOCK_REALTIME, &target) == 0 ? 0 : errno;
        co_return clockSetResultOf(posixClockOutcome(error, error ? std::strerror(error) : ""));
    }
};

} // namespace

std::unique_ptr<SystemClockSetter> makeSystemClockSetter()
{
    return std::make_unique<LinuxClockSetter>();
}
