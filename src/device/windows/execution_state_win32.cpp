/*
 * Forwards execution-state flags to SetThreadExecutionState; a static_assert checks the header's
 * Qt-free constants against the Windows ones, so a mismatch fails compilation.
 */
#include "device/windows/execution_state_win32.h"

#include "device/windows/platform_win32.h"

namespace win32_power {

std::uint32_t setExecutionState(std::uint32_t flags)
{
    static_assert(ES_CONTINUOUS == esContinuous && ES_SYSTEM_REQUIRED == esSystemRequired
                  && ES_DISPLAY_REQUIRED == esDisplayRequired);
    return static_cast<std::uint32_t>(SetThreadExecutionState(static_cast<EXECUTION_STATE>(flags)));
}

} // namespace win32_power
