// The clock backend of Windows builds: the given time in UTC, handed to the Win32 side.
#include "device/system_clock.h"
#include "device/windows/system_clock_win32.h"

namespace {

class WindowsClockSetter : public SystemClockSetter
{
public:
    QCoro::Task<ClockSetResult> setUtc(QDateTime time) override
    {
        if (!time.isValid())
            co_return invalidClockTimeResult();
        const SystemTimeFields fields = systemTimeFieldsFor(utcTimePartsOf(time));
        co_return clockSetResultOf(setSystemTimeWin32(fields));
    }
};

} // namespace

std::unique_ptr<SystemClockSetter> makeSystemClockSetter()
{
    return std::make_unique<WindowsClockSetter>();
}
