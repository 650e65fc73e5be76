// The clock backend of Windows builds. Setting the clock is not carried out here yet: every
// request is answered by the fallback backend.
#include "device/system_clock.h"
#include "device/system_clock_unsupported.h"

std::unique_ptr<SystemClockSetter> makeSystemClockSetter()
{
    return std::make_unique<UnsupportedClockSetter>();
}
