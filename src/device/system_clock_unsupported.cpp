/*
 * Answers every clock request unsupported with a fixed German message; the clock is never touched.
 */
#include "system_clock_unsupported.h"

QCoro::Task<ClockSetResult> UnsupportedClockSetter::setUtc(QDateTime)
{
    co_return ClockSetResult{ClockSetStatus::unsupported,
                             QStringLiteral("Systemzeit setzen auf dieser Plattform nicht unterstützt")};
}
