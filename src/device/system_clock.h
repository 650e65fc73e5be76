#pragma once

// Setting the PC clock to the server's time. The sync engine decides when (drift, spacing)
// and writes the log lines; a setter only carries the setting out and reports how it went.

#include "device/system_clock_rules.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

// ClockSetStatus { ok, notPrivileged, failed, unsupported } is declared in system_clock_rules.h.

// The outcome of one setting: a status and a German message. Its text form (in log lines) is
// the message.
struct ClockSetResult
{
    ClockSetStatus status = ClockSetStatus::failed;
    QString message;

    bool ok() const { return status == ClockSetStatus::ok; }
    QString toString() const { return message; }
};

// Contract of a clock backend. `setUtc` runs on the UI thread (long work belongs on a worker
// inside it), converts the given time to UTC, and never throws: a refusal comes back as
// notPrivileged, unsupported or failed with the reason in German.
class SystemClockSetter
{
public:
    virtual ~SystemClockSetter() = default;
    virtual QCoro::Task<ClockSetResult> setUtc(QDateTime time) = 0;
};

// The calendar fields of `time` in UTC (a local time is converted first).
UtcTimeParts utcTimePartsOf(const QDateTime &time);

// The result record of a backend's outcome.
ClockSetResult clockSetResultOf(const ClockSetOutcome &outcome);

// The answer to a time that is no time (never set a clock from it).
ClockSetResult invalidClockTimeResult();

// The backend of this platform.
std::unique_ptr<SystemClockSetter> makeSystemClockSetter();
