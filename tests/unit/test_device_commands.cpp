// The command lines of the notification and volume backends and the German answers to how a
// run went: exact command texts, exit codes and error output in the answer, a missing tool
// told apart from a failing one.
#include "device/audio_volume_commands.h"
#include "device/os_notifications_commands.h"

#include <QTest>

using Outcome = ToolAnswer::Outcome;
// These declarations let the types be used as QTest data columns and with QFETCH.
Q_DECLARE_METATYPE(ProcessResult)
Q_DECLARE_METATYPE(ToolAnswer)
Q_DECLARE_METATYPE(QList<ToolAnswer>)

namespace {
// Builds a run that ended with the given exit code and captured output, leaving status at its
// default, unlike notStarted and timedOut.
ProcessResult finished(int code, const QByteArray &out = {}, const QByteArray &err = {})
{
    ProcessResult r;
    r.exitCode = code;
    r.standardOutput = out;
    r.standardError = err;
    return r;
}
// The answers are expected to repeat this message word for word after their own prefix.
ProcessResult notStarted(const QString &program)
{
    ProcessResult r;
    r.status = ProcessResult::Status::couldNotStart;
    r.message = QStringLiteral("Programm %1 nicht startbar: No such file or directory").arg(program);
    return r;
}
ProcessResult timedOut(const QString &program)
{
    ProcessResult r;
    r.status = ProcessResult::Status::timedOut;
    r.message = QStringLiteral("Programm %1 nach 10 s abgebrochen.").arg(program);
    return r;
}
} // namespace

class TestDeviceCommands : public QObject
{
    Q_OBJECT

private slots:
    void windowsToastCommandLine()
    {
        // reg add writes a DWORD ToastEnabled = 0 under the current user's PushNotifications key,
        // and /f overwrites an existing value without asking.
        const ToolCommand command = os_notifications::windowsToastCommand();
        QCOMPARE(command.program, QStringLiteral("reg"));
        QCOMPARE(command.arguments.join(QLatin1Char(' ')),
                 QStringLiteral("add HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications "
                                "/v ToastEnabled /t REG_DWORD /d 0 /f"));
    }

    // With exit 0 the fixed success text is returned and stdout is ignored. A failing exit shows
    // the code and stderr with the surrounding CR/LF trimmed. When reg did not start or was
    // killed, the answer is the prefix, a colon and the run's message.
    void windowsToastAnswer_data()
    {
        QTest::addColumn<ProcessResult>("result");
        QTest::addColumn<QString>("answer");
        QTest::newRow("exit 0") << finished(0, "The operation completed successfully.\r\n")
                                << QStringLiteral("OS-Toasts deaktiviert (ToastEnabled=0; voll wirksam ab nächster Anmeldung)");
        QTest::newRow("locked-down hive: exit code and trimmed error text")
            << finished(1, {}, "\r\nERROR: Access is denied.\r\n")
            << QStringLiteral("Toast-Abschaltung fehlgeschlagen (reg exit 1: ERROR: Access is denied.)");
        QTest::newRow("not startable") << notStarted(QStringLiteral("reg"))
                                       << QStringLiteral("Toast-Abschaltung fehlgeschlagen: Programm reg nicht startbar: "
                                                         "No such file or directory");
        QTest::newRow("hanging reg is killed") << timedOut(QStringLiteral("reg"))
                                               << QStringLiteral("Toast-Abschaltung fehlgeschlagen: Programm reg nach 10 s "
                                                                 "abgebrochen.");
    }

    void windowsToastAnswer()
    {
        QFETCH(ProcessResult, result);
        QFETCH(QString, answer);
        QCOMPARE(os_notifications::windowsToastAnswer(result), answer);
    }

    void linuxPauseCommandLines()
    {
        QStringList lines;
        for (const ToolCommand &c : os_notifications::linuxPauseCommands())
            lines << c.program + QLatin1Char(' ') + c.arguments.join(QLatin1Char(' '));
        QCOMPARE(lines, (QStringList{QStringLiteral("dunstctl set-paused true"),
                                     QStringLiteral("gsettings set org.gnome.desktop.notifications show-banners false")}));
    }

    // The tool index picks the command that is passed in, so the verdict can depend on which
    // program ran. A dunstctl that exits 1 because no dunst is running counts as failed. A missing
    // GNOME schema counts as missing, with the trimmed stderr as its text. gsettings exiting 0
    // while warning about the memory backend counts as failed, since nothing was saved.
    void judgeLinuxPause_data()
    {
        QTest::addColumn<int>("tool"); // index into linuxPauseCommands()
        QTest::addColumn<ProcessResult>("result");
        QTest::addColumn<ToolAnswer>("answer");
        QTest::newRow("dunst paused")
            << 0 << finished(0) << ToolAnswer{Outcome::done, QStringLiteral("Benachrichtigungen pausiert (dunstctl set-paused true)")};
        QTest::newRow("dunstctl without a running dunst fails")
            << 0 << finished(1, {}, "Error org.freedesktop.DBus.Error.ServiceUnknown\n")
            << ToolAnswer{Outcome::failed,
                          QStringLiteral("dunstctl exit 1: Error org.freedesktop.DBus.Error.ServiceUnknown")};
        QTest::newRow("GNOME banners off")
            << 1 << finished(0)
            << ToolAnswer{Outcome::done, QStringLiteral("Benachrichtigungs-Banner abgeschaltet (gsettings show-banners false)")};
        QTest::newRow("gsettings without GNOME's schema is no service")
            << 1 << finished(1, {}, "No such schema \xE2\x80\x9Corg.gnome.desktop.notifications\xE2\x80\x9D\n")
            << ToolAnswer{Outcome::missing, QStringLiteral("No such schema “org.gnome.desktop.notifications”")};
        QTest::newRow("gsettings into memory only did nothing")
            << 1
            << finished(0, {},
                        "GLib-GIO-Message: 10:00:00.000: Using the 'memory' GSettings backend.  Your settings will not be saved\n")
            << ToolAnswer{Outcome::failed,
                          QStringLiteral("gsettings: Einstellung nicht gespeichert (kein Einstellungsspeicher der Sitzung)")};
        QTest::newRow("gsettings not installed")
            << 1 << notStarted(QStringLiteral("gsettings"))
            << ToolAnswer{Outcome::missing,
                          QStringLiteral("Programm gsettings nicht startbar: No such file or directory")};
    }

    void judgeLinuxPause()
    {
        QFETCH(int, tool);
        QFETCH(ProcessResult, result);
        QFETCH(ToolAnswer, answer);
        const ToolAnswer got = os_notifications::judgeLinuxPause(os_notifications::linuxPauseCommands().at(tool), result);
        QCOMPARE(got.outcome, answer.outcome);
        QCOMPARE(got.text, answer.text);
    }

    // The volume is clamped to 0–100 first. wpctl gets a fraction with two decimals, while pactl
    // and amixer get a whole percent, so 7 gives 0.07 and 7%, and 150 gives 1.00 and 100%. The
    // commands are listed in the order wpctl, pactl, amixer.
    void volumeCommandLines_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<QStringList>("lines");
        const auto lines = [](const QString &share, const QString &percent) {
            return QStringList{QStringLiteral("wpctl set-volume @DEFAULT_AUDIO_SINK@ ") + share,
                               QStringLiteral("pactl set-sink-volume @DEFAULT_SINK@ ") + percent,
                               QStringLiteral("amixer -q sset Master ") + percent};
        };
        QTest::newRow("40") << 40 << lines(QStringLiteral("0.40"), QStringLiteral("40%"));
        QTest::newRow("7 keeps two decimals") << 7 << lines(QStringLiteral("0.07"), QStringLiteral("7%"));
        QTest::newRow("0 is silence") << 0 << lines(QStringLiteral("0.00"), QStringLiteral("0%"));
        QTest::newRow("100 is full") << 100 << lines(QStringLiteral("1.00"), QStringLiteral("100%"));
        QTest::newRow("above 100 is clamped") << 150 << lines(QStringLiteral("1.00"), QStringLiteral("100%"));
        QTest::newRow("below 0 is clamped") << -5 << lines(QStringLiteral("0.00"), QStringLiteral("0%"));
    }

    void volumeCommandLines()
    {
        QFETCH(int, percent);
        QFETCH(QStringList, lines);
        QStringList got;
        for (const ToolCommand &c : audio_volume::linuxVolumeCommands(percent))
            got << c.program + QLatin1Char(' ') + c.arguments.join(QLatin1Char(' '));
        QCOMPARE(got, lines);
    }

    // The first done answer's text is the summary, even after failures. If every answer is
    // missing, the summary says the feature is unsupported and names the tools. Otherwise the
    // failure texts are joined with "; " after "nicht gesetzt: ", and missing tools are left out
    // of that list.
    void volumeAnswers_data()
    {
        QTest::addColumn<QList<ToolAnswer>>("answers");
        QTest::addColumn<QString>("summary");
        const ToolAnswer wpMissing{Outcome::missing, QStringLiteral("Programm wpctl nicht startbar")};
        const ToolAnswer paFailed{Outcome::failed, QStringLiteral("pactl exit 1: Connection failure: Connection refused")};
        const ToolAnswer amixerDone{Outcome::done, QStringLiteral("Systemlautstärke auf 40 % gesetzt (amixer)")};
        QTest::newRow("the tool that did it") << QList<ToolAnswer>{wpMissing, paFailed, amixerDone} << amixerDone.text;
        QTest::newRow("all missing: not supported, tools named")
            << QList<ToolAnswer>{wpMissing, wpMissing, wpMissing}
            << QStringLiteral("Systemlautstärke nicht unterstützt (weder wpctl noch pactl noch amixer gefunden)");
        QTest::newRow("failures with their texts")
            << QList<ToolAnswer>{wpMissing, paFailed,
                                 ToolAnswer{Outcome::failed, QStringLiteral("amixer exit 1: Unable to find simple control 'Master',0")}}
            << QStringLiteral("Systemlautstärke nicht gesetzt: pactl exit 1: Connection failure: Connection refused; "
                              "amixer exit 1: Unable to find simple control 'Master',0");
    }

    void volumeAnswers()
    {
        QFETCH(QList<ToolAnswer>, answers);
        QFETCH(QString, summary);
        QCOMPARE(audio_volume::linuxVolumeSummary(answers), summary);
    }

    // The success text reports the clamped percent, so 140 is reported as 100 %. A failing exit
    // uses the trimmed stdout when stderr is empty, and just "exit N" when there is no output at
    // all. A program that could not start is judged missing.
    void volumeRunVerdict()
    {
        const ToolCommand wpctl = audio_volume::linuxVolumeCommands(40).first();
        QCOMPARE(audio_volume::judgeVolumeRun(wpctl, 40, finished(0)),
                 (ToolAnswer{Outcome::done, QStringLiteral("Systemlautstärke auf 40 % gesetzt (wpctl)")}));
        QCOMPARE(audio_volume::judgeVolumeRun(wpctl, 140, finished(0)).text,
                 QStringLiteral("Systemlautstärke auf 100 % gesetzt (wpctl)"));
        // Output on stdout only still explains the failure; an exit without any output names the code.
        QCOMPARE(audio_volume::judgeVolumeRun(wpctl, 40, finished(2, "  no such node \n")),
                 (ToolAnswer{Outcome::failed, QStringLiteral("wpctl exit 2: no such node")}));
        QCOMPARE(audio_volume::judgeVolumeRun(wpctl, 40, finished(3)),
                 (ToolAnswer{Outcome::failed, QStringLiteral("wpctl exit 3")}));
        QCOMPARE(audio_volume::judgeVolumeRun(wpctl, 40, notStarted(QStringLiteral("wpctl"))).outcome, Outcome::missing);
    }
};

QTEST_GUILESS_MAIN(TestDeviceCommands)
#include "test_device_commands.moc"
