/*
 * Creates a platform backend only for each slot that is still empty, so backends set beforehand
 * (such as test doubles) stay; every backend but the clock setter gets `runner`.
 */
#include "device_control.h"

void DeviceControl::fillWithPlatform(ProcessRunner &runner)
{
    if (!displayPower)
        displayPower = makeDisplayPower(runner);
    if (!displayModes)
        displayModes = makeDisplayModes(runner);
    if (!keepAwake)
        keepAwake = makeKeepAwake(runner);
    if (!notifications)
        notifications = makeOsNotifications(runner);
    if (!volume)
        volume = makeAudioVolume(runner);
    if (!clockSetter)
        clockSetter = makeSystemClockSetter();
}
