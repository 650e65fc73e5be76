// Power actions on Linux (stub until the backend lands).
#include "device/display_power.h"

namespace {
class StubPower : public DisplayPower
{
    static DisplayPowerResult no() { return {DisplayPowerStatus::unsupported, QStringLiteral("nicht unterstützt")}; }
public:
    QCoro::Task<DisplayPowerResult> applyPower(bool) override { co_return no(); }
    QCoro::Task<DisplayPowerResult> programSchedule(SignageOsSchedule) override { co_return no(); }
    QCoro::Task<DisplayPowerResult> hibernateUntil(QDateTime) override { co_return no(); }
    QCoro::Task<DisplayPowerProbe> probe() override { co_return DisplayPowerProbe{false, no().message}; }
    QCoro::Task<DisplayPowerResult> enablePrerequisites() override { co_return no(); }
};
} // namespace

std::unique_ptr<DisplayPower> makeDisplayPower(ProcessRunner &)
{
    return std::make_unique<StubPower>();
}
