// Keep-awake on Windows: the UI thread's execution state keeps the system and the display
// awake while the player runs; release hands power management back to Windows.
#include "device/keep_awake.h"

#include "device/display_power_commands.h"
#include "device/windows/execution_state_win32.h"

namespace {

class WindowsKeepAwake : public KeepAwake
{
public:
    KeepAwakeResult enable() override
    {
        using namespace win32_power;
        const std::uint32_t previous = setExecutionState(esContinuous | esSystemRequired | esDisplayRequired);
        return {power_commands::keepAwakeMessage(true, previous)};
    }

    KeepAwakeResult release() override
    {
        const std::uint32_t previous = win32_power::setExecutionState(win32_power::esContinuous);
        return {power_commands::keepAwakeMessage(false, previous)};
    }
};

} // namespace

std::unique_ptr<KeepAwake> makeKeepAwake(ProcessRunner &)
{
    return std::make_unique<WindowsKeepAwake>();
}
