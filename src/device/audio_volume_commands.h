#pragma once

// The system master volume: the command lines that set the default output's volume on Linux,
// the German answers to how they ran, and the fixed answer of Windows, where the player has
// no system volume control.

#include "device/tool_command.h"

namespace audio_volume {

// 0–100.
int clampPercent(int percent);

// The tools in the order they are tried (all for the default output, `percent` clamped):
// wpctl set-volume @DEFAULT_AUDIO_SINK@ 0.40, pactl set-sink-volume @DEFAULT_SINK@ 40%,
// amixer -q sset Master 40%.
QList<ToolCommand> linuxVolumeCommands(int percent);
// The verdict on one run; done reads "Systemlautstärke auf 40 % gesetzt (wpctl)".
ToolAnswer judgeVolumeRun(const ToolCommand &command, int percent, const ProcessResult &result);
// The text for the log once the tools were tried.
QString linuxVolumeSummary(const QList<ToolAnswer> &answers);

// Windows: no system volume control; the video player's own volume applies.
QString windowsVolumeMessage();

} // namespace audio_volume
