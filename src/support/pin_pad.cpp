/*
 * Checks a four-digit support PIN typed one key at a time. Each press either edits the buffered
 * digits, is ignored, or on the fourth digit compares the buffer with the PIN and clears it. Wrong
 * results count up; the fifth wrong PIN in a row sets a lock time read from the injected clock,
 * and while it lasts every key is refused.
 */
#include "pin_pad.h"

namespace {

// Equal length and equal characters, decided without stopping at the first difference, so the
// time taken says nothing about how many leading digits were right.
bool sameInConstantTime(const QString &a, const QString &b)
{
    const qsizetype n = std::max(a.size(), b.size());
    // Unequal lengths start the result as different. This way "12" against "1234" cannot pass,
    // even though the missing positions below are read as 0.
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = i < a.size() ? a.at(i).unicode() : 0;
        const char16_t y = i < b.size() ? b.at(i).unicode() : 0;
        difference |= unsigned(x ^ y);
    }
    return difference == 0;
}

} // namespace

PinPad::PinPad(QString pin, const Clock &clock, std::function<void(const QString &)> log)
    : _pin(std::move(pin))
    , _clock(&clock)
    , _log(std::move(log))
{
}

bool PinPad::press(const QString &key)
{
    // While locked, each press also drops any buffered digits, so nothing typed during the lock
    // counts afterwards.
    if (locked()) {
        _digits.clear();
        _error = QStringLiteral("Gesperrt nach %1 falschen Eingaben — bitte warten").arg(attemptsBeforeLock);
        return false;
    }
    if (key == QLatin1String("C")) {
        reset();
        return false;
    }
    if (key == QStringLiteral("⌫")) {
        _digits.chop(1);
        _error.clear();
        return false;
    }
    // isDigit alone would accept other Unicode digits. Those all have code points above '9', so
    // only ASCII 0–9 pass.
    if (key.size() != 1 || !key.at(0).isDigit() || key.at(0).unicode() > u'9')
        return false;
    if (_digits.size() >= pinLength)
        return false;
    _digits += key;
    _error.clear();
    if (_digits.size() < pinLength)
        return false;

    const bool right = sameInConstantTime(_digits, _pin);
    _digits.clear();
    if (right) {
        _wrongInARow = 0;
        return true;
    }
    _error = QStringLiteral("Falscher PIN");
    // The counter is zeroed when the pad locks, so once the lock expires the user again gets five
    // tries before the next lock.
    if (++_wrongInARow >= attemptsBeforeLock) {
        _wrongInARow = 0;
        _lockedUntil = _clock->now().addSecs(lockSeconds);
        if (_log)
            _log(QStringLiteral("Support-Menü: %1 falsche PIN-Eingaben in Folge — PIN-Feld %2 s gesperrt.")
                     .arg(attemptsBeforeLock)
                     .arg(lockSeconds));
    }
    return false;
}

void PinPad::reset()
{
    _digits.clear();
    _error.clear();
}

bool PinPad::locked() const
{
    // A default QDateTime is invalid, so a pad that has never locked reports unlocked without
    // consulting the clock.
    return _lockedUntil.isValid() && _clock->now() < _lockedUntil;
}
