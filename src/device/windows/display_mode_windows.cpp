// Display modes on Windows: the Win32 display-settings functions (display_mode_win32) run on a
// worker, since a driver can take a second or more to enumerate or switch, and their answers
// turned into the contract's info and results.
#include "device/display_mode.h"
#include "device/windows/display_mode_win32.h"
#include "storage/worker_pool.h"

#include <variant>

namespace {

DisplayMode fromRaw(const win32::RawDisplayMode &raw)
{
    return displayModeFromDriver(raw.width, raw.height, raw.bitsPerPixel, raw.frequency);
}

// Why a worker run gave no value, as text.
template <typename T>
QString failureText(const worker_pool::Outcome<T> &outcome)
{
    if (const auto *failed = std::get_if<worker_pool::WorkFailed>(&outcome))
        return failed->message();
    if (const auto *refused = std::get_if<worker_pool::NotStarted>(&outcome))
        return refused->reason;
    return QString();
}

class WindowsDisplayModes : public DisplayModes
{
public:
    // Neither coroutine touches the backend after it suspends: it holds no state.
    QCoro::Task<DisplayModeInfo> query() override
    {
        auto running = worker_pool::run<win32::RawDisplayModes>([] { return win32::enumerateDisplayModes(); });
        const worker_pool::Outcome<win32::RawDisplayModes> outcome = co_await std::move(running);
        const auto *raw = std::get_if<win32::RawDisplayModes>(&outcome);
        if (!raw)
            co_return DisplayModeInfo{std::nullopt, {},
                                      QStringLiteral("FFI-Fehler beim Lesen der Anzeige-Modi: ") + failureText(outcome)};
        std::optional<DisplayMode> current;
        if (raw->hasCurrent)
            current = fromRaw(raw->current);
        QList<DisplayMode> modes;
        modes.reserve(qsizetype(raw->modes.size()));
        for (const win32::RawDisplayMode &mode : raw->modes)
            modes.append(fromRaw(mode));
        co_return displayModeInfoFrom(current, modes);
    }

    QCoro::Task<DisplayModeResult> apply(DisplayMode mode) override
    {
        const int width = mode.width;
        const int height = mode.height;
        const int frequency = mode.refreshHz;
        auto running = worker_pool::run<win32::DisplayModeChange>(
            [width, height, frequency] { return win32::changeDisplayMode(width, height, frequency); });
        const worker_pool::Outcome<win32::DisplayModeChange> outcome = co_await std::move(running);
        const auto *change = std::get_if<win32::DisplayModeChange>(&outcome);
        if (!change)
            co_return DisplayModeResult{DisplayModeStatus::failed,
                                        QStringLiteral("FFI-Fehler beim Umschalten: ") + failureText(outcome)};
        if (!change->offered)
            co_return DisplayModeResult{DisplayModeStatus::failed,
                                        QStringLiteral("Modus vom Treiber nicht (mehr) angeboten: ") + mode.label()};
        co_return mapChangeDisplayResult(int(change->code), mode);
    }
};

} // namespace

std::unique_ptr<DisplayModes> makeDisplayModes(ProcessRunner &)
{
    return std::make_unique<WindowsDisplayModes>();
}
