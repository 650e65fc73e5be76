#pragma once

// A double of every device contract for tests of the shell: each call is recorded in order as
// one line ("applyPower on", "hibernateUntil 2026-03-02T17:58:00", "setVolume 40", …) and
// answered with what the test set. A hibernation can be held open until the test releases it.

#include "device/device_control.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class RecordingDevice : public std::enable_shared_from_this<RecordingDevice>
{
public:
    static std::shared_ptr<RecordingDevice> create();

    // The bundle for PlayerShellOptions::device: every part records into this device.
    DeviceControl control();

    // Every call so far, oldest first; the lines that start with `prefix`.
    QStringList calls;
    QStringList callsOf(const QString &prefix) const;

    // The answers.
    DisplayPowerResult powerResult{DisplayPowerStatus::ok, QStringLiteral("Monitor geschaltet")};
    DisplayPowerResult scheduleResult{DisplayPowerStatus::unsupported, QStringLiteral("Keine HW-Zeitschaltuhr")};
    DisplayPowerResult hibernateResult{DisplayPowerStatus::ok, QStringLiteral("Aus Ruhezustand geweckt")};
    DisplayPowerProbe probeResult{true, QStringLiteral("Bereit")};
    DisplayPowerResult prerequisitesResult{DisplayPowerStatus::ok, QStringLiteral("aktiviert")};
    DisplayModeInfo modeInfo;
    DisplayModeResult modeResult{DisplayModeStatus::ok, QStringLiteral("Modus gesetzt")};
    QString keepAwakeEnableMessage = QStringLiteral("wach gehalten");
    QString keepAwakeReleaseMessage = QStringLiteral("gelöst");
    QString toastsMessage = QStringLiteral("Toasts aus");
    QString volumeMessage = QStringLiteral("Lautstärke gesetzt");
    ClockSetResult clockResult{ClockSetStatus::ok, QStringLiteral("Uhr gestellt")};

    // While true a hibernation does not complete until releaseHibernation().
    bool holdHibernation = false;
    bool hibernating() const { return _hibernationPending; }
    void releaseHibernation();

private:
    RecordingDevice() = default;
    friend class RecordingPower;

    bool _hibernationPending = false;
    bool _released = false;
};
