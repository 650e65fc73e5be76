#pragma once

// The device backends the shell drives, as one bundle: the platform's own by default, test
// doubles in tests.

#include "device/audio_volume.h"
#include "device/display_mode.h"
#include "device/display_power.h"
#include "device/keep_awake.h"
#include "device/os_notifications.h"
#include "device/system_clock.h"

#include <memory>

struct DeviceControl
{
    std::shared_ptr<DisplayPower> displayPower;
    std::shared_ptr<DisplayModes> displayModes;
    std::shared_ptr<KeepAwake> keepAwake;
    std::shared_ptr<OsNotifications> notifications;
    std::shared_ptr<AudioVolume> volume;
    std::shared_ptr<SystemClockSetter> clockSetter;

    // The backends of this platform for every part that is not set; tools run through `runner`,
    // which must outlive them.
    void fillWithPlatform(ProcessRunner &runner);
};
