/*
 * Builds the Linux volume command lines from a clamped percentage, judges how each run went, and
 * sums the runs up in German for the log. The Linux backend tries these commands in order through
 * runFirstWorkingTool.
 */
#include "audio_volume_commands.h"

#include <algorithm>

namespace audio_volume {

int clampPercent(int percent)
{
    return std::clamp(percent, 0, 100);
}

QList<ToolCommand> linuxVolumeCommands(int percent)
{
    const int p = clampPercent(percent);
    // The share of full volume with two decimals, for wpctl: 40 → "0.40", 7 → "0.07".
    const QString share = QString::number(p / 100.0, 'f', 2);
    const QString percentText = QString::number(p) + QLatin1Char('%');
    return {
        {QStringLiteral("wpctl"), {QStringLiteral("set-volume"), QStringLiteral("@DEFAULT_AUDIO_SINK@"), share}},
        {QStringLiteral("pactl"), {QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), percentText}},
        {QStringLiteral("amixer"), {QStringLiteral("-q"), QStringLiteral("sset"), QStringLiteral("Master"), percentText}},
    };
}

ToolAnswer judgeVolumeRun(const ToolCommand &command, int percent, const ProcessResult &result)
{
    // The percent is clamped again here, so a request for 150 reports 100 %, the same value the
    // command was built with.
    return judgeToolRun(command.program, result,
                        QStringLiteral("Systemlautstärke auf %1 % gesetzt (%2)")
                            .arg(clampPercent(percent))
                            .arg(command.program));
}

QString linuxVolumeSummary(const QList<ToolAnswer> &answers)
{
    return summariseToolAnswers(answers, QStringLiteral("Systemlautstärke nicht unterstützt (weder wpctl noch pactl noch amixer gefunden)"), QStringLiteral("Systemlautstärke nicht gesetzt: "));
}

QString windowsVolumeMessage()
{
    // A fixed text, returned whatever volume was asked for.
    return QStringLiteral("Keine Systemlautstärke-Steuerung auf dieser Plattform — unter Windows gilt die "
                          "Lautstärke des Videoplayers; eine System-Gesamtlautstärke ist eine spätere Erweiterung");
}

} // namespace audio_volume
