#include "pin_pad.h"

PinPad::PinPad(QString pin, const Clock &clock, std::function<void(const QString &)> log)
    : _pin(std::move(pin))
    , _clock(&clock)
    , _log(std::move(log))
{
}

bool PinPad::press(const QString &)
{
    return false;
}

void PinPad::reset()
{
    _digits.clear();
    _error.clear();
}

bool PinPad::locked() const
{
    return _lockedUntil.isValid() && _clock->now() < _lockedUntil;
}
