#pragma once

// The PIN pad in front of the support menu: the digits typed so far, the error line, and the
// check of four digits against the support PIN. The PIN is compared in constant time and never
// logged or shown; after five wrong PINs in a row the pad refuses input for 60 seconds. UI
// thread only.

#include "storage/clock.h"

#include <QString>

#include <functional>

class PinPad
{
public:
    static constexpr int pinLength = 4;
    static constexpr int attemptsBeforeLock = 5;
    static constexpr int lockSeconds = 60;

    // `pin` is the support PIN (QIRO_SUPPORT_PIN); `clock` gives "now" for the lock; `log`
    // receives one line when the pad locks (never the digits).
    PinPad(QString pin, const Clock &clock, std::function<void(const QString &)> log = {});

    // A key of the pad: "0"…"9", "C" (clear) or "⌫" (delete the last digit). True when the key
    // completed the correct PIN (the menu opens); the digits are cleared then.
    bool press(const QString &key);
    void reset();

    int digitCount() const { return int(_digits.size()); }
    const QString &error() const { return _error; }
    bool locked() const;

private:
    QString _pin;
    const Clock *_clock;
    std::function<void(const QString &)> _log;
    QString _digits;
    QString _error;
    int _wrongInARow = 0;
    QDateTime _lockedUntil;
};
