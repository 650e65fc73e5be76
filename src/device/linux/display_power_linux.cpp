// Power actions on Linux: DPMS through the X server, hibernation through rtcwake.
#include "device/linux/display_power_linux.h"

#include "device/display_power_commands.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

// Turns an empty display name into a note that DISPLAY is unset, so the X failure texts always
// name the display that was tried, e.g. "DISPLAY=:0".
QString displayLabel(const std::string &name)
{
    return name.empty() ? QStringLiteral("DISPLAY nicht gesetzt")
                        : QStringLiteral("DISPLAY=%1").arg(QString::fromStdString(name));
}

// Detects a refusal for lack of rights by plain substrings of rtcwake's error output. The output
// is compared in lower case, so "Permission denied" and "permission denied" both count.
bool permissionDenied(const QByteArray &standardError)
{
    const QByteArray text = standardError.toLower();
    return text.contains("permission denied") || text.contains("operation not permitted")
           || text.contains("must be root");
}

} // namespace

LinuxDisplayPower::LinuxDisplayPower(ProcessRunner &runner, QString sysRoot, Clock &clock, std::string displayName)
    : _runner(runner)
    , _sysRoot(std::move(sysRoot))
    , _clock(clock)
    , _x11(std::move(displayName))
{
}

QCoro::Task<DisplayPowerResult> LinuxDisplayPower::applyPower(bool on)
{
    const QString where = displayLabel(_x11.displayName());
    switch (_x11.forceMonitor(on)) {
    case x11_power::Outcome::ok:
        co_return DisplayPowerResult{DisplayPowerStatus::ok,
                                     on ? QStringLiteral("Monitor an (DPMS, Anzeige gehalten)")
                                        : QStringLiteral("Monitor-Standby (DPMS, System wach, kein Overlay)")};
    case x11_power::Outcome::noDisplay:
        co_return DisplayPowerResult{DisplayPowerStatus::unsupported,
                                     QStringLiteral("Kein X-Display erreichbar (%1) — Monitor nicht schaltbar").arg(where)};
    case x11_power::Outcome::noDpms:
        co_return DisplayPowerResult{DisplayPowerStatus::unsupported,
                                     QStringLiteral("X-Server ohne DPMS (%1) — Monitor nicht schaltbar").arg(where)};
    // A rejection leaves the switch and falls through to the failed result below, as does any
    // outcome not listed in the switch.
    case x11_power::Outcome::rejected:
        break;
    }
    co_return DisplayPowerResult{DisplayPowerStatus::failed,
                                 QStringLiteral("DPMS-Befehl vom X-Server abgelehnt (%1)").arg(where)};
}

// Every schedule gets the shared hardware-timer-unsupported answer; the schedule itself is not
// read.
QCoro::Task<DisplayPowerResult> LinuxDisplayPower::programSchedule(SignageOsSchedule)
{
    co_return power_commands::hardwareTimerUnsupported();
}

// Hibernation with a wake-up needs two things under the sys root: the token "disk" among the
// kernel's sleep states, and a wake-alarm file for rtc0. The first one missing is reported.
std::optional<QString> LinuxDisplayPower::_missingPrerequisite() const
{
    QFile states(_sysRoot + QStringLiteral("/power/state"));
    // A file that cannot be opened reads as empty and so counts as no hibernation; at most 4096
    // bytes are read.
    const QByteArray listed = states.open(QIODevice::ReadOnly) ? states.read(4096) : QByteArray();
    // simplified() folds the trailing newline and runs of blanks into single spaces, so "freeze
    // mem disk\n" splits into three tokens. contains() then matches only a whole "disk" element.
    if (!listed.simplified().split(' ').contains("disk"))
        return QStringLiteral("Ruhezustand aus — der Kernel bietet keinen Ruhezustand an (/sys/power/state ohne „disk\")");
    if (!QFileInfo::exists(_sysRoot + QStringLiteral("/class/rtc/rtc0/wakealarm")))
        return QStringLiteral("Kein RTC-Wecker (/sys/class/rtc/rtc0/wakealarm fehlt) — der PC würde nicht von selbst aufwachen");
    return std::nullopt;
}

std::chrono::milliseconds LinuxDisplayPower::rtcwakeTimeout(const QDateTime &now, const QDateTime &wake)
{
    constexpr std::chrono::milliseconds margin = 10min;
    constexpr std::chrono::milliseconds longest = std::chrono::hours(24 * 20);
    // A wake time one hour in the past gives 0 ms of sleep, so the time-out is the bare 10-minute
    // margin. A wake time 8 hours ahead gives 8 h 10 min.
    const std::chrono::milliseconds sleep{std::max<qint64>(0, now.msecsTo(wake))};
    // Within one margin of the 20-day cap the sum would pass it, so the cap itself is returned.
    if (sleep >= longest - margin)
        return longest;
    return sleep + margin;
}

// The status is judged first, since only a finished run has an exit code worth reading. Exit 0 is
// success, a rights complaint on stderr is notPrivileged, and anything else is failed with the
// trimmed stderr in the text.
DisplayPowerResult LinuxDisplayPower::rtcwakeResult(const ProcessResult &run, const QDateTime &wake)
{
    const QString error = QString::fromLocal8Bit(run.standardError).trimmed();
    switch (run.status) {
    case ProcessResult::Status::couldNotStart:
        return {DisplayPowerStatus::unsupported,
                QStringLiteral("rtcwake nicht gefunden — Ruhezustand NICHT gestartet (Paket util-linux): ") + run.message};
    case ProcessResult::Status::crashed:
    case ProcessResult::Status::timedOut:
        return power_commands::hibernateFailed(run.message);
    case ProcessResult::Status::finished:
        break;
    }
    if (run.exitCode == 0)
        return {DisplayPowerStatus::ok,
                QStringLiteral("Aus Ruhezustand geweckt (geplant für %1)").arg(power_commands::formatWakeTime(wake))};
    if (permissionDenied(run.standardError))
        return {DisplayPowerStatus::notPrivileged,
                QStringLiteral("Keine Berechtigung für rtcwake — Ruhezustand NICHT gestartet (%1)").arg(error)};
    return {DisplayPowerStatus::failed, QStringLiteral("rtcwake fehlgeschlagen — Ruhezustand abgebrochen (%1)").arg(error)};
}

QCoro::Task<DisplayPowerResult> LinuxDisplayPower::hibernateUntil(QDateTime wake)
{
    // A PC that would not wake up again by itself is never put to sleep.
    if (const std::optional<QString> missing = _missingPrerequisite())
        co_return DisplayPowerResult{DisplayPowerStatus::unsupported,
                                     QStringLiteral("Ruhezustand NICHT gestartet — ") + *missing};

    // rtcwake -m disk -t <seconds since epoch> hibernates to disk with the RTC alarm set to that
    // absolute moment. The run returns only after the PC is back up, which is why the time-out
    // spans the whole sleep.
    const QString program = QStringLiteral("rtcwake");
    const QStringList arguments{QStringLiteral("-m"), QStringLiteral("disk"), QStringLiteral("-t"),
                                QString::number(wake.toSecsSinceEpoch())};
    // Now is taken from the injected clock, so a test can fix it.
    auto sleeping = _runner.run(program, arguments, rtcwakeTimeout(_clock.now(), wake));
    // The backend may be gone after the wake-up: only local values from here on.
    const ProcessResult run = co_await std::move(sleeping);
    co_return rtcwakeResult(run, wake);
}

// Ready only when both prerequisites are present; rtcwake's need for root rights is not checked,
// only named in the text.
QCoro::Task<DisplayPowerProbe> LinuxDisplayPower::probe()
{
    if (const std::optional<QString> missing = _missingPrerequisite())
        co_return DisplayPowerProbe{false, *missing};
    co_return DisplayPowerProbe{true, QStringLiteral("Bereit — Ruhezustand + RTC-Wecker vorhanden (rtcwake braucht Root-Rechte)")};
}

// Changes nothing on the system; it only reports whether an administrator still has to set up
// hibernation and the wake alarm.
QCoro::Task<DisplayPowerResult> LinuxDisplayPower::enablePrerequisites()
{
    if (_missingPrerequisite())
        co_return DisplayPowerResult{
            DisplayPowerStatus::unsupported,
            QStringLiteral("Unter Linux nicht aus dem Player aktivierbar — Administrator: Swap-Bereich mit resume= "
                           "für den Ruhezustand einrichten, RTC-Wecker (rtc0) prüfen, rtcwake für den Player-Benutzer "
                           "mit Root-Rechten freigeben")};
    co_return DisplayPowerResult{DisplayPowerStatus::ok,
                                 QStringLiteral("Ruhezustand + RTC-Wecker vorhanden — nichts zu aktivieren (rtcwake braucht "
                                                "Root-Rechte)")};
}

// Relies on the constructor defaults: the real /sys, the system clock and $DISPLAY.
std::unique_ptr<DisplayPower> makeDisplayPower(ProcessRunner &runner)
{
    return std::make_unique<LinuxDisplayPower>(runner);
}
