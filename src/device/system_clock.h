#pragma once

// Setting the PC clock to the server's time. The sync engine decides when (drift, spacing)
// and writes the log lines; a setter only carries the setting out and reports how it went.

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

enum class ClockSetStatus { ok, notPrivileged, failed, unsupported };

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

// The backend of this platform.
std::unique_ptr<SystemClockSetter> makeSystemClockSetter();
