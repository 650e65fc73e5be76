/*
 * Implements the recording doubles of the device contracts. Each class holds a shared pointer to
 * one RecordingDevice, appends one line per call to its calls list and answers with a copy of the
 * matching result field. control() calls shared_from_this, so the device must already be owned by
 * a shared_ptr; the private constructor and create() ensure that. hibernateUntil can park in a 5
 * ms polling loop while holdHibernation is set, until releaseHibernation() sets _released.
 */
#include "recording_device.h"



#include <qcoro/qcorotimer.h>

namespace {

// Spells the power argument the way the call line records it, as in "applyPower on".
QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

} // namespace

// Every answer is co_returned as a copy: QCoro's Task moves from an lvalue handed to co_return,
// which would empty the answer the test set for the next call.
class RecordingPower : public DisplayPower
{
public:
    explicit RecordingPower(std::shared_ptr<RecordingDevice> device) : _device(std::move(device)) {}

    QCoro::Task<DisplayPowerResult> applyPower(bool on) override
    {
        _device->calls << QStringLiteral("applyPower ") + onOff(on);
        co_return DisplayPowerResult(_device->powerResult);
    }
    QCoro::Task<DisplayPowerResult> programSchedule(SignageOsSchedule schedule) override
    {
        _device->calls << QStringLiteral("programSchedule ") + schedule.signature();
        co_return DisplayPowerResult(_device->scheduleResult);
    }
    QCoro::Task<DisplayPowerResult> hibernateUntil(QDateTime wake) override
    {
        // A local copy in the coroutine frame keeps the device alive across the awaits below, even
        // if this power object is destroyed while the hibernation is held.
        std::shared_ptr<RecordingDevice> device = _device;
        device->calls << QStringLiteral("hibernateUntil ") + wake.toString(Qt::ISODate);
        // Clearing _released on entry means a release left over from an earlier hibernation cannot
        // end this one at once; hibernating() reports true until the loop ends.
        if (device->holdHibernation) {
            device->_hibernationPending = true;
            device->_released = false;
            while (!device->_released) {
                // The loop polls instead of waiting on a signal, so it only advances while an
                // event loop runs timers, as awaitTask does.
                QCoro::Task<void> tick = QCoro::sleepFor(std::chrono::milliseconds(5));
                co_await std::move(tick);
            }
            // Cleared before the answer is returned, so hibernating() is already false when the
            // caller resumes.
            device->_hibernationPending = false;
        }
        co_return DisplayPowerResult(device->hibernateResult);
    }
    QCoro::Task<DisplayPowerProbe> probe() override
    {
        _device->calls << QStringLiteral("probe");
        co_return DisplayPowerProbe(_device->probeResult);
    }
    QCoro::Task<DisplayPowerResult> enablePrerequisites() override
    {
        _device->calls << QStringLiteral("enablePrerequisites");
        co_return DisplayPowerResult(_device->prerequisitesResult);
    }

private:
    std::shared_ptr<RecordingDevice> _device;
};

namespace {

class RecordingModes : public DisplayModes
{
public:
    explicit RecordingModes(std::shared_ptr<RecordingDevice> device) : _device(std::move(device)) {}
    QCoro::Task<DisplayModeInfo> query() override
    {
        _device->calls << QStringLiteral("queryModes");
        co_return DisplayModeInfo(_device->modeInfo);
    }
    QCoro::Task<DisplayModeResult> apply(DisplayMode mode) override
    {
        // A 1920 by 1080 mode at 60 Hz is recorded as "applyMode 1920x1080@60".
        _device->calls << QStringLiteral("applyMode %1x%2@%3").arg(mode.width).arg(mode.height).arg(mode.refreshHz);
        co_return DisplayModeResult(_device->modeResult);
    }

private:
    std::shared_ptr<RecordingDevice> _device;
};

class RecordingKeepAwake : public KeepAwake
{
public:
    explicit RecordingKeepAwake(std::shared_ptr<RecordingDevice> device) : _device(std::move(device)) {}
    KeepAwakeResult enable() override
    {
        _device->calls << QStringLiteral("keepAwake enable");
        return {_device->keepAwakeEnableMessage};
    }
    KeepAwakeResult release() override
    {
        _device->calls << QStringLiteral("keepAwake release");
        return {_device->keepAwakeReleaseMessage};
    }

private:
    std::shared_ptr<RecordingDevice> _device;
};

class RecordingNotifications : public OsNotifications
{
public:
    explicit RecordingNotifications(std::shared_ptr<RecordingDevice> device) : _device(std::move(device)) {}
    QCoro::Task<QString> suppressToasts() override
    {
        _device->calls << QStringLiteral("suppressToasts");
        co_return QString(_device->toastsMessage);
    }

private:
    std::shared_ptr<RecordingDevice> _device;
};

class RecordingVolume : public AudioVolume
{
public:
    explicit RecordingVolume(std::shared_ptr<RecordingDevice> device) : _device(std::move(device)) {}
    QCoro::Task<AudioVolumeResult> setVolume(int percent) override
    {
        _device->calls << QStringLiteral("setVolume %1").arg(percent);
        co_return AudioVolumeResult{_device->volumeMessage};
    }

private:
    std::shared_ptr<RecordingDevice> _device;
};

class RecordingClockSetter : public SystemClockSetter
{
public:
    explicit RecordingClockSetter(std::shared_ptr<RecordingDevice> device) : _device(std::move(device)) {}
    QCoro::Task<ClockSetResult> setUtc(QDateTime time) override
    {
        // Converted to UTC first, so the recorded line does not depend on the time zone of the
        // machine running the test.
        _device->calls << QStringLiteral("setUtc ") + time.toUTC().toString(Qt::ISODate);
        co_return ClockSetResult(_device->clockResult);
    }

private:
    std::shared_ptr<RecordingDevice> _device;
};

} // namespace

std::shared_ptr<RecordingDevice> RecordingDevice::create()
{
    return std::shared_ptr<RecordingDevice>(new RecordingDevice());
}

DeviceControl RecordingDevice::control()
{
    // Each part holds a strong reference, so the device outlives the test's own pointer for as
    // long as any part of the bundle is kept.
    std::shared_ptr<RecordingDevice> self = shared_from_this();
    DeviceControl control;
    control.displayPower = std::make_shared<RecordingPower>(self);
    control.displayModes = std::make_shared<RecordingModes>(self);
    control.keepAwake = std::make_shared<RecordingKeepAwake>(self);
    control.notifications = std::make_shared<RecordingNotifications>(self);
    control.volume = std::make_shared<RecordingVolume>(self);
    control.clockSetter = std::make_shared<RecordingClockSetter>(self);
    return control;
}

// Matching is by prefix and keeps the order: callsOf("keepAwake") returns both enable and release
// lines, oldest first.
QStringList RecordingDevice::callsOf(const QString &prefix) const
{
    QStringList matching;
    for (const QString &call : calls)
        if (call.startsWith(prefix))
            matching << call;
    return matching;
}

void RecordingDevice::releaseHibernation()
{
    // Only sets the flag; a held hibernateUntil notices it at its next 5 ms tick. Without a
    // pending hibernation the flag stays set, but the next held call clears it again.
    _released = true;
}
