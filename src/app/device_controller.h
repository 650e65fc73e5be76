#pragma once

// The shell's hold on the device: it owns the backends (display power, display modes,
// keep-awake, notifications, volume, clock setter), applies the runtime hardening at start
// (keep-awake on, the system's notification pop-ups off) and hands power management back at
// the end. It keeps the last display-mode probe and applies a mode, and reads and writes the
// power mode setting. The support console binds to its properties. UI thread only.

#include "device/device_control.h"
#include "storage/settings_store.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

class DeviceController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the player shell")

    Q_PROPERTY(QString currentModeLabel READ currentModeLabel NOTIFY changed)
    Q_PROPERTY(QStringList modeLabels READ modeLabels NOTIFY changed)
    Q_PROPERTY(QString modesSummary READ modesSummary NOTIFY changed)
    Q_PROPERTY(QString modesNote READ modesNote NOTIFY changed)
    Q_PROPERTY(QString powerMode READ powerMode WRITE setPowerMode NOTIFY changed)

public:
    struct Parts
    {
        DeviceControl device;                    // every part set
        std::function<SettingsStore *()> settings; // the store once the boot opened it, else null
    };

    explicit DeviceController(Parts parts, QObject *parent = nullptr);

    const DeviceControl &device() const { return _parts.device; }
    const DisplayModeInfo &displayModeInfo() const { return _modeInfo; }

    // The runtime hardening and the first display-mode probe; neither is awaited.
    void start();
    // Keep-awake withdrawn (synchronous: the event loop may be gone). Once.
    void release();

    // Reads the display modes and keeps them; the Later form is not awaited.
    QCoro::Task<DisplayModeInfo> probeDisplayModes();
    void probeDisplayModesLater();
    // Applies `mode`, logs the answer, reads the modes again; the answer.
    QCoro::Task<DisplayModeResult> setDisplayMode(DisplayMode mode);
    QCoro::Task<DisplayPowerProbe> probe();
    QCoro::Task<DisplayPowerResult> enablePrerequisites();

    QString currentModeLabel() const;
    QStringList modeLabels() const;
    QString modesSummary() const;
    QString modesNote() const { return _modeInfo.note; }
    // The stored power mode ("live" when nothing or no store is there).
    QString powerMode() const;
    // Stores the mode; the operating hours apply it at once (powerModeChanged).
    void setPowerMode(const QString &mode);

    // For the console: the mode at `index` of modeLabels applied, the readiness probe and the
    // prerequisites; each answers with its signal.
    Q_INVOKABLE void applyDisplayModeAt(int index);
    Q_INVOKABLE void runProbe();
    Q_INVOKABLE void runEnablePrerequisites();

signals:
    void changed();
    void powerModeChanged();
    void displayModeApplied(const QString &message);
    void probeFinished(bool ready, const QString &message);
    void prerequisitesFinished(const QString &message);

private:
    QCoro::Task<void> _harden();

    Parts _parts;
    DisplayModeInfo _modeInfo;
    bool _released = false;
};
