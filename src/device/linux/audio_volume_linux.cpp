// The master volume on Linux (stub until the backend lands).
#include "device/audio_volume.h"

namespace {
class StubVolume : public AudioVolume
{
public:
    QCoro::Task<AudioVolumeResult> setVolume(int) override { co_return AudioVolumeResult{QStringLiteral("nicht unterstützt")}; }
};
} // namespace

std::unique_ptr<AudioVolume> makeAudioVolume(ProcessRunner &)
{
    return std::make_unique<StubVolume>();
}
