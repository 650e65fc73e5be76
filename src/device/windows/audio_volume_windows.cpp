// The master volume on Windows: not controlled by the player. Every request is answered with
// the same message and changes nothing; the video player's own volume applies.
#include "device/audio_volume.h"
#include "device/audio_volume_commands.h"

namespace {

class NoopVolume : public AudioVolume
{
public:
    QCoro::Task<AudioVolumeResult> setVolume(int) override
    {
        co_return AudioVolumeResult{audio_volume::windowsVolumeMessage()};
    }
};

} // namespace

std::unique_ptr<AudioVolume> makeAudioVolume(ProcessRunner &)
{
    return std::make_unique<NoopVolume>();
}
