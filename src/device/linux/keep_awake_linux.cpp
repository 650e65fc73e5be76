// Keep-awake on Linux (stub until the backend lands).
#include "device/keep_awake.h"

namespace {
class StubKeepAwake : public KeepAwake
{
public:
    KeepAwakeResult enable() override { return {QStringLiteral("nicht unterstützt")}; }
    KeepAwakeResult release() override { return {QStringLiteral("nicht unterstützt")}; }
};
} // namespace

std::unique_ptr<KeepAwake> makeKeepAwake(ProcessRunner &)
{
    return std::make_unique<StubKeepAwake>();
}
