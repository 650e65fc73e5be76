#pragma once

#include "device/system_clock.h"

// The fallback backend: a platform (or a build) without a way to set the clock answers every
// request `unsupported`, and the clock stays as it is. Each platform's makeSystemClockSetter()
// (device/linux/, device/windows/) hands this out until it has a backend of its own.
class UnsupportedClockSetter : public SystemClockSetter
{
public:
    QCoro::Task<ClockSetResult> setUtc(QDateTime time) override;
};
