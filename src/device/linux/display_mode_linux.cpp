// Display modes on Linux: the primary output's modes read and switched through `xrandr` in the
// player's X session (DISPLAY of the player's environment).
#include "device/display_mode.h"
#include "device/xrandr_modes.h"

#include <chrono>

namespace {

using namespace std::chrono_literals;

const QString xrandr = QStringLiteral("xrandr");

// " (xrandr Code 1): Can't open display :0" — the exit code and what the tool said.
QString toolFailure(const ProcessResult &result)
{
    QString text = QStringLiteral(" (xrandr Code %1)").arg(result.exitCode);
    const QString said = QString::fromLocal8Bit(result.standardError).trimmed();
    if (!said.isEmpty())
        text += QStringLiteral(": ") + said;
    return text;
}

QString notAvailable(const ProcessResult &result)
{
    return QStringLiteral("xrandr nicht verfügbar: ") + result.message;
}

// The listing, or the note why there is none.
struct Listing
{
    std::optional<QByteArray> text;
    QString note;
};

QCoro::Task<Listing> readListing(ProcessRunner &runner)
{
    const QStringList arguments = xrandrListArguments();
    auto running = runner.run(xrandr, arguments, 10s);
    const ProcessResult result = co_await std::move(running);
    if (result.status != ProcessResult::Status::finished)
        co_return Listing{std::nullopt, notAvailable(result)};
    if (result.exitCode != 0)
        co_return Listing{std::nullopt, QStringLiteral("Anzeige-Modi nicht lesbar") + toolFailure(result)};
    co_return Listing{result.standardOutput, QString()};
}

class XrandrModes : public DisplayModes
{
public:
    explicit XrandrModes(ProcessRunner &runner) : _runner(runner) {}

    // Both coroutines use only their locals after the first suspension (the runner outlives
    // the backend, the backend may not outlive the call).
    QCoro::Task<DisplayModeInfo> query() override
    {
        ProcessRunner &runner = _runner;
        auto reading = readListing(runner);
        const Listing listing = co_await std::move(reading);
        if (!listing.text)
            co_return DisplayModeInfo{std::nullopt, {}, listing.note};
        co_return displayModeInfoFromXrandr(*listing.text);
    }

    QCoro::Task<DisplayModeResult> apply(DisplayMode mode) override
    {
        ProcessRunner &runner = _runner;
        auto reading = readListing(runner);
        const Listing listing = co_await std::move(reading);
        if (!listing.text)
            co_return DisplayModeResult{DisplayModeStatus::failed, listing.note};
        const std::optional<XrandrOutput> output = primaryXrandrOutput(*listing.text);
        const std::optional<XrandrMode> offered = output ? findOfferedXrandrMode(*output, mode) : std::nullopt;
        if (!offered)
            co_return DisplayModeResult{DisplayModeStatus::failed,
                                        QStringLiteral("Modus vom Treiber nicht (mehr) angeboten: ") + mode.label()};
        const QStringList arguments = xrandrSwitchArguments(output->name, *offered);
        auto switching = runner.run(xrandr, arguments, 30s);
        const ProcessResult result = co_await std::move(switching);
        if (result.status != ProcessResult::Status::finished)
            co_return DisplayModeResult{DisplayModeStatus::failed, notAvailable(result)};
        if (result.exitCode != 0)
            co_return DisplayModeResult{DisplayModeStatus::failed,
                                        QStringLiteral("Umschalten fehlgeschlagen") + toolFailure(result)};
        co_return mapChangeDisplayResult(0, mode);
    }

private:
    ProcessRunner &_runner;
};

} // namespace

std::unique_ptr<DisplayModes> makeDisplayModes(ProcessRunner &runner)
{
    return std::make_unique<XrandrModes>(runner);
}
