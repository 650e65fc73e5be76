#pragma once

#include "device/system_clock.h"

// The fallback backend: a platform (or a build) without a way to set the clock answers every
// request `unsupported`, and the clock stays as it is. Linux and Windows have backends of their
// own (device/linux/, device/windows/); this one is for a build on any other system.
class UnsupportedClockSetter : public SystemClockSetter
{
public:
    QCoro::Task<ClockSetResult> setUtc(QDateTime time) override;
};
