// The master volume on Linux: the default output's volume through the sound server's tool
// (wpctl for PipeWire, pactl for PulseAudio or pipewire-pulse), else the ALSA mixer (amixer).
#include "device/audio_volume.h"
#include "device/audio_volume_commands.h"

namespace {

class LinuxVolume : public AudioVolume
{
public:
    explicit LinuxVolume(ProcessRunner &runner) : _runner(runner) {}

    QCoro::Task<AudioVolumeResult> setVolume(int percent) override
    {
        const auto judge = [percent](const ToolCommand &command, const ProcessResult &result) {
            return audio_volume::judgeVolumeRun(command, percent, result);
        };
        // Nothing of `this` is touched after the wait: the runner outlives the backend.
        QCoro::Task<QList<ToolAnswer>> trying =
            runFirstWorkingTool(_runner, audio_volume::linuxVolumeCommands(percent), judge);
        const QList<ToolAnswer> answers = co_await std::move(trying);
        co_return AudioVolumeResult{audio_volume::linuxVolumeSummary(answers)};
    }

private:
    ProcessRunner &_runner;
};

} // namespace

std::unique_ptr<AudioVolume> makeAudioVolume(ProcessRunner &runner)
{
    return std::make_unique<LinuxVolume>(runner);
}
