// Display modes on Linux (stub until the backend lands).
#include "device/display_mode.h"

namespace {
class StubModes : public DisplayModes
{
public:
    QCoro::Task<DisplayModeInfo> query() override { co_return DisplayModeInfo{{}, {}, QStringLiteral("nicht unterstützt")}; }
    QCoro::Task<DisplayModeResult> apply(DisplayMode) override { co_return DisplayModeResult{}; }
};
} // namespace

std::unique_ptr<DisplayModes> makeDisplayModes(ProcessRunner &)
{
    return std::make_unique<StubModes>();
}
