// The Linux notification and volume backends over a scripted process runner: which tools they
// run in which order, that a missing tool hands over to the next one and a working one ends
// the walk, and the answer that reaches the log.
#include "support/await_task.h"
#include "support/scripted_process_runner.h"

#include "device/audio_volume.h"
#include "device/os_notifications.h"

#include <QTest>

namespace {
// Collects the program names of the recorded calls in call order, so a test can compare the walk
// over the tools with one list.
QStringList programsRun(const ScriptedProcessRunner &runner)
{
    QStringList programs;
    for (const ScriptedProcessRunner::Call &call : runner.calls())
        programs << call.program;
    return programs;
}
} // namespace

class TestDeviceToolsLinux : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
#ifndef Q_OS_LINUX
        // init runs before each test function, so every slot is skipped off Linux.
        QSKIP("the Linux backends");
#endif
    }

    void volume_data()
    {
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QStringList>("failing"); // exit 1 with "<tool> kaputt" on stderr
        QTest::addColumn<QStringList>("run");
        QTest::addColumn<QString>("answer");
        QTest::newRow("wpctl present")
            << QStringList{} << QStringList{} << QStringList{"wpctl"}
            << QStringLiteral("Systemlautstärke auf 40 % gesetzt (wpctl)");
        QTest::newRow("no wpctl: pactl")
            << QStringList{"wpctl"} << QStringList{} << QStringList{"wpctl", "pactl"}
            << QStringLiteral("Systemlautstärke auf 40 % gesetzt (pactl)");
        // A tool that starts but exits 1 counts like a missing one for the walk, so pactl is tried
        // next.
        QTest::newRow("failing wpctl hands over to pactl")
            << QStringList{} << QStringList{"wpctl"} << QStringList{"wpctl", "pactl"}
            << QStringLiteral("Systemlautstärke auf 40 % gesetzt (pactl)");
        QTest::newRow("only amixer")
            << QStringList{"wpctl", "pactl"} << QStringList{} << QStringList{"wpctl", "pactl", "amixer"}
            << QStringLiteral("Systemlautstärke auf 40 % gesetzt (amixer)");
        QTest::newRow("none installed")
            << QStringList{"wpctl", "pactl", "amixer"} << QStringList{} << QStringList{"wpctl", "pactl", "amixer"}
            << QStringLiteral("Systemlautstärke nicht unterstützt (weder wpctl noch pactl noch amixer gefunden)");
        // When every present tool fails, the answer lists each failure as tool, exit code and
        // stderr without its newline, joined by semicolons; the missing wpctl adds nothing.
        QTest::newRow("present but failing")
            << QStringList{"wpctl"} << QStringList{"pactl", "amixer"} << QStringList{"wpctl", "pactl", "amixer"}
            << QStringLiteral("Systemlautstärke nicht gesetzt: pactl exit 1: pactl kaputt; amixer exit 1: amixer kaputt");
    }

    void volume()
    {
        QFETCH(QStringList, missing);
        QFETCH(QStringList, failing);
        QFETCH(QStringList, run);
        QFETCH(QString, answer);
        ScriptedProcessRunner runner;
        for (const QString &tool : missing)
            runner.refuse(tool);
        for (const QString &tool : failing)
            runner.script(tool, ScriptedProcessRunner::finished(1, {}, tool.toUtf8() + " kaputt\n"));

        const std::unique_ptr<AudioVolume> volume = makeAudioVolume(runner);
        // Waits up to 10000 ms for the coroutine; on failure value is empty and error says why.
        const Awaited<AudioVolumeResult> result = awaitTask(volume->setVolume(40), 10000);
        QVERIFY2(result.value, qPrintable(result.error));
        QCOMPARE(result.value->toString(), answer);
        // Order matters: the list shows which tools ran and that none ran after the one that
        // worked.
        QCOMPARE(programsRun(runner), run);
        // Only the first call's arguments are checked; every row starts with wpctl, which gets
        // volume 40 as the fraction 0.40 for the default sink.
        QCOMPARE(runner.calls().first().arguments,
                 (QStringList{QStringLiteral("set-volume"), QStringLiteral("@DEFAULT_AUDIO_SINK@"), QStringLiteral("0.40")}));
    }

    void notifications_data()
    {
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<bool>("dunstRunning");
        QTest::addColumn<QByteArray>("gsettingsError"); // exit 1 with this on stderr; empty: exit 0
        QTest::addColumn<QStringList>("run");
        QTest::addColumn<QString>("answer");
        // An unscripted dunstctl exits 0, so the walk stops there and gsettings is never run.
        QTest::newRow("dunst paused, GNOME left alone")
            << QStringList{} << true << QByteArray() << QStringList{"dunstctl"}
            << QStringLiteral("Benachrichtigungen pausiert (dunstctl set-paused true)");
        QTest::newRow("GNOME without dunst installed")
            << QStringList{"dunstctl"} << false << QByteArray() << QStringList{"dunstctl", "gsettings"}
            << QStringLiteral("Benachrichtigungs-Banner abgeschaltet (gsettings show-banners false)");
        // An installed dunstctl whose daemon is not running exits 1, so gsettings is tried and its
        // success decides the answer.
        QTest::newRow("GNOME with an idle dunstctl")
            << QStringList{} << false << QByteArray() << QStringList{"dunstctl", "gsettings"}
            << QStringLiteral("Benachrichtigungs-Banner abgeschaltet (gsettings show-banners false)");
        // A gsettings failure for a missing schema counts as no notification service, so the
        // answer matches the no-tools row rather than an error list.
        QTest::newRow("bare kiosk session: nothing there")
            << QStringList{"dunstctl"} << false << QByteArray("No such schema “org.gnome.desktop.notifications”\n")
            << QStringList{"dunstctl", "gsettings"}
            << QStringLiteral("Kein Benachrichtigungsdienst gefunden (weder dunstctl noch gsettings mit GNOME) — "
                              "nichts abzuschalten");
        QTest::newRow("no tools at all")
            << QStringList{"dunstctl", "gsettings"} << false << QByteArray() << QStringList{"dunstctl", "gsettings"}
            << QStringLiteral("Kein Benachrichtigungsdienst gefunden (weder dunstctl noch gsettings mit GNOME) — "
                              "nichts abzuschalten");
        // Other gsettings failures are reported together with dunstctl's, each with exit code and
        // stderr text, joined by a semicolon.
        QTest::newRow("both failing")
            << QStringList{} << false << QByteArray("failed to commit changes to dconf\n")
            << QStringList{"dunstctl", "gsettings"}
            << QStringLiteral("Benachrichtigungen nicht abgeschaltet: dunstctl exit 1: "
                              "Error org.freedesktop.DBus.Error.ServiceUnknown; "
                              "gsettings exit 1: failed to commit changes to dconf");
    }

    void notifications()
    {
        QFETCH(QStringList, missing);
        QFETCH(bool, dunstRunning);
        QFETCH(QByteArray, gsettingsError);
        QFETCH(QStringList, run);
        QFETCH(QString, answer);
        ScriptedProcessRunner runner;
        // Left unscripted, dunstctl would exit 0; this script makes it fail the way an idle daemon
        // does.
        if (!dunstRunning)
            runner.script(QStringLiteral("dunstctl"),
                          ScriptedProcessRunner::finished(1, {}, "Error org.freedesktop.DBus.Error.ServiceUnknown\n"));
        if (!gsettingsError.isEmpty())
            runner.script(QStringLiteral("gsettings"), ScriptedProcessRunner::finished(1, {}, gsettingsError));
        for (const QString &tool : missing)
            runner.refuse(tool);

        const std::unique_ptr<OsNotifications> notifications = makeOsNotifications(runner);
        // suppressToasts yields only the text meant for the log, which is compared word for word.
        const Awaited<QString> result = awaitTask(notifications->suppressToasts(), 10000);
        QVERIFY2(result.value, qPrintable(result.error));
        QCOMPARE(*result.value, answer);
        QCOMPARE(programsRun(runner), run);
    }
};

QTEST_GUILESS_MAIN(TestDeviceToolsLinux)
#include "test_device_tools_linux.moc"
