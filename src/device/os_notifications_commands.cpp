/*
 * Builds the command lines that silence notification pop-ups and turns their process results into
 * German answers. Windows gets one registry write. Linux gets an ordered list of tools, a judge
 * that tells a missing service from a failed one, and the closing summary text. The generic
 * verdict and summary come from judgeToolRun and summariseToolAnswers.
 */
#include "os_notifications_commands.h"

namespace os_notifications {

ToolCommand windowsToastCommand()
{
    // /f overwrites an existing value without asking, so a repeated run also exits 0.
    return {QStringLiteral("reg"),
            {QStringLiteral("add"), QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications"),
             QStringLiteral("/v"), QStringLiteral("ToastEnabled"), QStringLiteral("/t"), QStringLiteral("REG_DWORD"),
             QStringLiteral("/d"), QStringLiteral("0"), QStringLiteral("/f")}};
}

QString windowsToastAnswer(const ProcessResult &result)
{
    // A run that did not finish has no exit code to report, so the runner's message is used
    // instead.
    if (result.status != ProcessResult::Status::finished)
        return QStringLiteral("Toast-Abschaltung fehlgeschlagen: ") + result.message;
    if (result.exitCode == 0)
        return QStringLiteral("OS-Toasts deaktiviert (ToastEnabled=0; voll wirksam ab nächster Anmeldung)");
    return QStringLiteral("Toast-Abschaltung fehlgeschlagen (reg exit %1: %2)")
        .arg(result.exitCode)
        .arg(QString::fromLocal8Bit(result.standardError).trimmed());
}

QList<ToolCommand> linuxPauseCommands()
{
    return {
        {QStringLiteral("dunstctl"), {QStringLiteral("set-paused"), QStringLiteral("true")}},
        {QStringLiteral("gsettings"),
         {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.notifications"), QStringLiteral("show-banners"),
          QStringLiteral("false")}},
    };
}

ToolAnswer judgeLinuxPause(const ToolCommand &command, const ProcessResult &result)
{
    // dunstctl gets only the generic verdict; the gsettings checks below apply to the other
    // command.
    if (command.program == QLatin1String("dunstctl"))
        return judgeToolRun(command.program, result,
                            QStringLiteral("Benachrichtigungen pausiert (dunstctl set-paused true)"));

    const QString output = toolOutputText(result);
    // This check comes before the generic verdict and only for a finished run, so a PC without
    // GNOME reports the tool as missing rather than failed.
    if (result.status == ProcessResult::Status::finished && output.contains(QLatin1String("No such schema")))
        return {ToolAnswer::Outcome::missing, output};
    ToolAnswer answer = judgeToolRun(command.program, result,
                                     QStringLiteral("Benachrichtigungs-Banner abgeschaltet (gsettings show-banners false)"));
    // Without a session settings store gsettings keeps the value in memory, says so and exits 0.
    if (answer.outcome == ToolAnswer::Outcome::done && output.contains(QLatin1String("'memory' GSettings backend")))
        return {ToolAnswer::Outcome::failed,
                QStringLiteral("gsettings: Einstellung nicht gespeichert (kein Einstellungsspeicher der Sitzung)")};
    return answer;
}

QString linuxPauseSummary(const QList<ToolAnswer> &answers)
{
    return summariseToolAnswers(
        answers,
        QStringLiteral("Kein Benachrichtigungsdienst gefunden (weder dunstctl noch gsettings mit GNOME) — nichts abzuschalten"),
        QStringLiteral("Benachrichtigungen nicht abgeschaltet: "));
}

} // namespace os_notifications
