#pragma once

// Keeping the operating system's notification pop-ups off the public screen.

#include "storage/process_runner.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

// Contract: UI thread, never blocks it, never throws; the answer is a German text for the
// developer log, whatever happened.
class OsNotifications
{
public:
    virtual ~OsNotifications() = default;
    // Switches the current user's notification pop-ups off (not restored at the end).
    virtual QCoro::Task<QString> suppressToasts() = 0;
};

std::unique_ptr<OsNotifications> makeOsNotifications(ProcessRunner &runner);
