#pragma once

#include "device/system_clock.h"

// A platform without a way to set the clock: every request is answered `unsupported`, and the
// clock stays as it is.
class UnsupportedClockSetter : public SystemClockSetter
{
public:
    QCoro::Task<ClockSetResult> setUtc(QDateTime time) override;
};
