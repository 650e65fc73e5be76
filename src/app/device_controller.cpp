/*
 * Holds the device backends handed in as Parts and drives them from the shell and the console.
 * start spawns the first display-mode probe and the hardening without awaiting either; release
 * withdraws keep-awake once. probeDisplayModes stores each answer in _modeInfo and emits changed,
 * and the label, list and summary getters read that copy; setDisplayMode probes again after
 * applying so they show the new state. The Q_INVOKABLE methods spawn coroutines that report
 * through signals, each emitted only while the controller exists. The power mode is read and
 * written through the settings callback.
 */
#include "device_controller.h"

#include "storage/debug_log.h"
#include "storage/unhandled.h"

#include <QPointer>

DeviceController::DeviceController(Parts parts, QObject *parent)
    : QObject(parent)
    , _parts(std::move(parts))
{
    // Until the first probe answers, this note shows and the mode list is empty.
    _modeInfo.note = QStringLiteral("Noch nicht ermittelt");
}

void DeviceController::start()
{
    probeDisplayModesLater();
    // Not awaited: start returns before the hardening is done.
    unhandled::spawn(_harden());
}

void DeviceController::probeDisplayModesLater()
{
    // The QPointer is a parameter, not a capture, so it is copied into the coroutine frame and
    // stays valid after the temporary lambda is gone.
    unhandled::spawn([](QPointer<DeviceController> self) -> QCoro::Task<void> {
        if (!self)
            co_return;
        QCoro::Task<DisplayModeInfo> probing = self->probeDisplayModes();
        co_await std::move(probing);
    }(this));
}

QCoro::Task<void> DeviceController::_harden()
{
    QPointer<DeviceController> guard(this);
    // The backend is held through its own shared_ptr copy, so it stays alive across the await.
    const std::shared_ptr<OsNotifications> notifications = _parts.device.notifications;
    // Keep-awake is switched on synchronously and its answer logged before the toast suppression
    // is awaited.
    dlog(QStringLiteral("shell"), QStringLiteral("KeepAwake: ") + _parts.device.keepAwake->enable().toString());
    QCoro::Task<QString> suppressing = notifications->suppressToasts();
    const QString text = co_await std::move(suppressing);
    dlog(QStringLiteral("shell"), QStringLiteral("Toasts: ") + text);
}

void DeviceController::release()
{
    if (_released)
        return;
    // Set first so that a second call returns at once.
    _released = true;
    _parts.device.keepAwake->release();
}

QCoro::Task<DisplayModeInfo> DeviceController::probeDisplayModes()
{
    QPointer<DeviceController> guard(this);
    const std::shared_ptr<DisplayModes> modes = _parts.device.displayModes;
    QCoro::Task<DisplayModeInfo> querying = modes->query();
    DisplayModeInfo info = co_await std::move(querying);
    // The answer is returned even when the controller was destroyed meanwhile; only storing it and
    // the signal need the controller.
    if (guard) {
        _modeInfo = info;
        emit changed();
    }
    co_return info;
}

QCoro::Task<DisplayModeResult> DeviceController::setDisplayMode(DisplayMode mode)
{
    QPointer<DeviceController> guard(this);
    const std::shared_ptr<DisplayModes> modes = _parts.device.displayModes;
    QCoro::Task<DisplayModeResult> applying = modes->apply(mode);
    const DisplayModeResult result = co_await std::move(applying);
    // needsRestart counts as success: only other statuses are logged as warnings.
    const bool fine = result.status == DisplayModeStatus::ok || result.status == DisplayModeStatus::needsRestart;
    dlog(fine ? QStringLiteral("info") : QStringLiteral("warn"),
         QStringLiteral("Anzeige-Modus ") + mode.label() + QStringLiteral(": ") + result.toString());
    if (guard) {
        // Probing again makes currentModeLabel and the list show what the system reports after the
        // change.
        QCoro::Task<DisplayModeInfo> probing = probeDisplayModes();
        co_await std::move(probing);
    }
    co_return result;
}

QCoro::Task<DisplayPowerProbe> DeviceController::probe()
{
    const std::shared_ptr<DisplayPower> power = _parts.device.displayPower;
    QCoro::Task<DisplayPowerProbe> probing = power->probe();
    co_return co_await std::move(probing);
}

QCoro::Task<DisplayPowerResult> DeviceController::enablePrerequisites()
{
    const std::shared_ptr<DisplayPower> power = _parts.device.displayPower;
    QCoro::Task<DisplayPowerResult> enabling = power->enablePrerequisites();
    co_return co_await std::move(enabling);
}

QString DeviceController::currentModeLabel() const
{
    // A probe that found no current mode shows a dash.
    return _modeInfo.current ? _modeInfo.current->label() : QStringLiteral("—");
}

QStringList DeviceController::modeLabels() const
{
    QStringList labels;
    for (const DisplayMode &mode : _modeInfo.modes)
        labels << mode.label();
    return labels;
}

QString DeviceController::modesSummary() const
{
    return availableModesSummary(_modeInfo.modes);
}

QString DeviceController::powerMode() const
{
    SettingsStore *settings = _parts.settings ? _parts.settings() : nullptr;
    // Without a callback, or before the store is open, the mode reads as "live".
    return settings ? settings->displayPowerMode() : QStringLiteral("live");
}

void DeviceController::setPowerMode(const QString &mode)
{
    SettingsStore *settings = _parts.settings ? _parts.settings() : nullptr;
    // Without a store the new mode is dropped and no signal is emitted.
    if (!settings)
        return;
    settings->saveDisplayPowerMode(mode);
    emit changed();
    emit powerModeChanged();
}

void DeviceController::applyDisplayModeAt(int index)
{
    // The index follows modeLabels, since both come from _modeInfo.modes; indices outside the last
    // probe's list are ignored.
    if (index < 0 || index >= _modeInfo.modes.size())
        return;
    unhandled::spawn([](QPointer<DeviceController> self, DisplayMode mode) -> QCoro::Task<void> {
        // The mode is passed by value, so a probe that replaces _modeInfo meanwhile does not
        // change it.
        QCoro::Task<DisplayModeResult> applying = self->setDisplayMode(mode);
        const DisplayModeResult result = co_await std::move(applying);
        if (self)
            emit self->displayModeApplied(result.toString());
    }(this, _modeInfo.modes.at(index)));
}

void DeviceController::runProbe()
{
    unhandled::spawn([](QPointer<DeviceController> self) -> QCoro::Task<void> {
        QCoro::Task<DisplayPowerProbe> probing = self->probe();
        const DisplayPowerProbe answer = co_await std::move(probing);
        // Emitted only when the controller outlived the probe.
        if (self)
            emit self->probeFinished(answer.ready, answer.message);
    }(this));
}

void DeviceController::runEnablePrerequisites()
{
    unhandled::spawn([](QPointer<DeviceController> self) -> QCoro::Task<void> {
        QCoro::Task<DisplayPowerResult> enabling = self->enablePrerequisites();
        const DisplayPowerResult answer = co_await std::move(enabling);
        if (self)
            emit self->prerequisitesFinished(answer.toString());
    }(this));
}
