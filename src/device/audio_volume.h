#pragma once

// The system's master volume, set from the operating-hours schedule.

#include "storage/process_runner.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

struct AudioVolumeResult
{
    QString message; // German, written into the technicians' log
    QString toString() const { return message; }
};

// Contract: UI thread, never blocks it, never throws; a platform or PC without a volume
// control answers with a message that says so.
class AudioVolume
{
public:
    virtual ~AudioVolume() = default;
    // `percent` 0–100.
    virtual QCoro::Task<AudioVolumeResult> setVolume(int percent) = 0;
};

std::unique_ptr<AudioVolume> makeAudioVolume(ProcessRunner &runner);
