#pragma once

// Keeping the PC and its display awake while the player runs (no screensaver, no idle
// standby), and handing power management back to the system at the end.

#include "storage/process_runner.h"

#include <QString>

#include <memory>

struct KeepAwakeResult
{
    QString message; // German, for the developer log
    QString toString() const { return message; }
};

// Contract of a keep-awake backend. Both calls run on the UI thread and complete before they
// return (release is called at tear-down, when the event loop may no longer run); nothing
// throws.
class KeepAwake
{
public:
    virtual ~KeepAwake() = default;
    virtual KeepAwakeResult enable() = 0;
    // Undoes enable (the system's own settings apply again); harmless without an enable.
    virtual KeepAwakeResult release() = 0;
};

std::unique_ptr<KeepAwake> makeKeepAwake(ProcessRunner &runner);
