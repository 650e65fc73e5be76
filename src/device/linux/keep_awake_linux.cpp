// Keep-awake on Linux: the X server's screensaver and DPMS are switched off while the player
// runs and put back exactly as they were at the end.
#include "device/keep_awake.h"

#include "device/linux/x11_display_power.h"

#include <optional>

namespace {

// Holds one X connection for the whole keep-awake span. enable records the server's settings once,
// and release puts exactly those values back.
class X11KeepAwake : public KeepAwake
{
public:
    KeepAwakeResult enable() override
    {
        // Settings are captured only on the first enable, so a second enable does not record the
        // already zeroed values as the ones to restore.
        if (!_held) {
            const std::optional<x11_power::ScreenSaver> settings = _x11.screenSaver();
            // Without a display nothing is held, so a later release answers that there was nothing
            // to release.
            if (!settings)
                return {QStringLiteral("Kein X-Display erreichbar (%1) — Bildschirmschoner/DPMS unverändert")
                            .arg(_where())};
            const x11_power::DpmsInfo dpms = _x11.dpms();
            _held = Held{*settings, dpms.present, dpms.enabled};
        }
        x11_power::ScreenSaver off = _held->screenSaver;
        // A timeout of 0 switches the X screensaver off; the other three settings keep the values
        // found.
        off.timeout = 0;
        // If the server refuses the setting, the short-circuit skips the reset. DPMS is still
        // switched off on the next line before either result is judged.
        const bool screenSaverOff = _x11.setScreenSaver(off) && _x11.resetScreenSaver();
        const bool dpmsOff = _held->dpmsPresent && _x11.setDpmsEnabled(false);
        if (!screenSaverOff)
            return {QStringLiteral("X-Server lehnt das Abschalten des Bildschirmschoners ab (%1)").arg(_where())};
        if (!_held->dpmsPresent)
            return {QStringLiteral("Anzeige wach gehalten (X-Bildschirmschoner aus; X-Server ohne DPMS)")};
        if (!dpmsOff)
            return {QStringLiteral("Anzeige wach gehalten (X-Bildschirmschoner aus; DPMS-Abschaltung abgelehnt)")};
        return {QStringLiteral("Anzeige wach gehalten (X-Bildschirmschoner und DPMS aus)")};
    }

    KeepAwakeResult release() override
    {
        if (!_held)
            return {QStringLiteral("Nichts zu lösen — Wach-Halten war nicht aktiv")};
        const Held held = *_held;
        // The held settings are dropped before the restore. A failed restore is therefore not
        // retried by a later release, and a later enable records the settings afresh.
        _held.reset();
        bool restored = _x11.setScreenSaver(held.screenSaver);
        // The DPMS call stands before the && so it still runs when the screensaver restore has
        // already failed.
        if (held.dpmsPresent)
            restored = _x11.setDpmsEnabled(held.dpmsEnabled) && restored;
        if (!restored)
            return {QStringLiteral("X-Bildschirmschoner/DPMS nicht wiederhergestellt (%1)").arg(_where())};
        return {QStringLiteral("X-Bildschirmschoner und DPMS wiederhergestellt — OS-Energieverwaltung wieder aktiv")};
    }

private:
    // What enable found, to be put back by release.
    struct Held
    {
        x11_power::ScreenSaver screenSaver;
        bool dpmsPresent = false;
        bool dpmsEnabled = false;
    };

    QString _where() const
    {
        const std::string name = _x11.displayName();
        return name.empty() ? QStringLiteral("DISPLAY nicht gesetzt")
                            : QStringLiteral("DISPLAY=%1").arg(QString::fromStdString(name));
    }

    x11_power::Connection _x11;
    std::optional<Held> _held;
};

} // namespace

std::unique_ptr<KeepAwake> makeKeepAwake(ProcessRunner &)
{
    return std::make_unique<X11KeepAwake>();
}
