// The launcher as a real process over a real slot layout in a temp folder: the players are small
// shell scripts named qiro-player that record each start (slot, QIRO_LAUNCHER, time, arguments)
// into <root>/starts and then do what the case needs.

#include "launcher/launcher_log.h"
#include "launcher/launcher_options.h"
#include "storage/slot_layout.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <cerrno>
#endif

namespace {

struct Start
{
    QString slot;
    QString launcherFlag;
    qint64 atMs = 0;
    QString arguments;
};

// A player script's body: the recording line comes first.
QString script(const QString &body)
{
    return QStringLiteral("#!/bin/sh\n"
                          "args=''; for x in \"$@\"; do args=\"$args[$x]\"; done\n"
                          "printf '%s %s %s %s\\n' \"$(basename \"$PWD\")\" \"$QIRO_LAUNCHER\" \"$(date +%s%3N)\" \"$args\" >> ../starts\n")
        + body + QLatin1Char('\n');
}

// The shell line that writes a fresh health mark for `version`.
QString markHealthy(const QString &version)
{
    return QStringLiteral("printf '%s %s\\n' \"$(date +%Y-%m-%dT%H:%M:%S)\" '%1' > .healthy").arg(version);
}

class Install
{
public:
    Install()
        : root(dir.path() + QStringLiteral("/QIROPlayer"))
        , layout(root, QStringLiteral("a"))
    {
        QDir().mkpath(root + QStringLiteral("/a"));
        QDir().mkpath(root + QStringLiteral("/b"));
    }

    void player(const QString &slot, const QString &version, const QString &body, bool executable = true) const
    {
        QFile file(layout.programPath(slot));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script(body).toUtf8());
        file.close();
        setExecutable(slot, executable);
        if (!version.isEmpty())
            QVERIFY(layout.writeSlotVersion(slot, version).isEmpty());
    }

    void setExecutable(const QString &slot, bool executable) const
    {
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            permissions |= QFile::ExeOwner;
        QVERIFY(QFile::setPermissions(layout.programPath(slot), permissions));
    }

    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(root + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QByteArray read(const QString &name) const
    {
        QFile file(root + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool exists(const QString &name) const { return QFileInfo::exists(root + QLatin1Char('/') + name); }

    QList<Start> starts() const
    {
        QList<Start> result;
        for (const QByteArray &line : read(QStringLiteral("starts")).split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() < 3)
                continue;
            result.append({QString::fromUtf8(parts[0]), QString::fromUtf8(parts[1]), parts[2].toLongLong(),
                           QString::fromUtf8(line.mid(parts[0].size() + parts[1].size() + parts[2].size() + 3))});
        }
        return result;
    }

    QStringList startedSlots() const
    {
        QStringList names;
        for (const Start &start : starts())
            names.append(start.slot);
        return names;
    }

    // The launcher over this installation, started but not waited for.
    void launch(QProcess &launcher, const QStringList &options, const QStringList &playerArguments = {}) const
    {
        QStringList arguments{QStringLiteral("--root"), root, QStringLiteral("--backoff-ms"), QStringLiteral("100")};
        arguments += options;
        arguments += QStringLiteral("--");
        arguments += playerArguments;
        launcher.setProcessChannelMode(QProcess::MergedChannels);
        launcher.start(QStringLiteral(QIRO_LAUNCHER_BIN), arguments);
        QVERIFY(launcher.waitForStarted());
    }

    // Runs the launcher to its end; its exit code, -1 when it crashed or hung.
    int run(const QStringList &options = {}, const QStringList &playerArguments = {}, int timeoutMs = 15'000) const
    {
        QProcess launcher;
        launch(launcher, options, playerArguments);
        const bool ended = launcher.waitForFinished(timeoutMs);
        const QByteArray output = launcher.readAll();
        if (!ended) {
            launcher.kill();
            launcher.waitForFinished();
        }
        if (!ended || launcher.exitStatus() != QProcess::NormalExit) {
            qWarning().noquote() << "launcher output:\n" << output;
            return -1;
        }
        return launcher.exitCode();
    }

    QTemporaryDir dir;
    QString root;
    SlotLayout layout;
};

#ifdef Q_OS_LINUX
// The state letter of a process ("R", "S", "Z" …) from /proc; 0 when it is gone.
char processState(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && close + 2 < stat.size() ? stat.at(close + 2) : 0;
}
#endif

} // namespace

class TestLauncher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
#ifndef Q_OS_UNIX
        QSKIP("the fake players are shell scripts");
#endif
    }

    void startsCurrentSlot_data()
    {
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<QStringList>("programs");
        QTest::addColumn<QString>("expected");
        const QStringList both{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("current a") << QByteArray("a") << both << "a";
        QTest::newRow("current b, any case and blanks") << QByteArray(" B\n") << both << "b";
        QTest::newRow("missing: a first") << QByteArray() << both << "a";
        QTest::newRow("garbage: a first") << QByteArray("c") << both << "a";
        QTest::newRow("missing, only b has a player") << QByteArray() << QStringList{QStringLiteral("b")} << "b";
    }

    // The current slot is started with QIRO_LAUNCHER=1, the player's arguments unchanged and its
    // folder as working directory; the player's code 0 ends the launcher with 0.
    void startsCurrentSlot()
    {
        QFETCH(QByteArray, current);
        QFETCH(QStringList, programs);
        QFETCH(QString, expected);
        Install install;
        for (const QString &slot : programs)
            install.player(slot, QStringLiteral("1.0.0"), QStringLiteral("exit 0"));
        if (!current.isNull())
            install.write(QStringLiteral("current.txt"), current);

        QCOMPARE(install.run({}, {QStringLiteral("--windowed"), QStringLiteral("two words")}), 0);

        const QList<Start> starts = install.starts();
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts[0].slot, expected);
        QCOMPARE(starts[0].launcherFlag, QStringLiteral("1"));
        QCOMPARE(starts[0].arguments, QStringLiteral("[--windowed][two words]"));
        QCOMPARE(SlotLayout::readPointer(install.layout.currentPointerPath()), expected);
        QVERIFY(install.read(QStringLiteral("launcher.log")).contains("Starte Player aus Slot " + expected.toUtf8()));
    }

    // Without --root the installation is the launcher's own folder (where the installer puts it).
    void defaultRootIsOwnFolder()
    {
        Install install;
        install.player(QStringLiteral("a"), QStringLiteral("1.0.0"), QStringLiteral("exit 0"));
        const QString copy = install.root + QStringLiteral("/qiro-launcher");
        QVERIFY(QFile::copy(QStringLiteral(QIRO_LAUNCHER_BIN), copy));

        QProcess launcher;
        launcher.start(copy, {QStringLiteral("--"), QStringLiteral("--windowed")});
        QVERIFY(launcher.waitForFinished(10'000));
        QCOMPARE(launcher.exitCode(), 0);
        QCOMPARE(install.startedSlots(), QStringList{QStringLiteral("a")});
        QCOMPARE(install.starts().at(0).arguments, QStringLiteral("[--windowed]"));
        QCOMPARE(install.read(QStringLiteral("current.txt")), QByteArray("a"));
        QVERIFY(install.exists(QStringLiteral("launcher.log")));
    }

    void healthyTrialBecomesCurrent_data()
    {
        QTest::addColumn<QString>("afterMark");
        QTest::addColumn<QString>("markTime");
        const QString now = QStringLiteral("$(date +%Y-%m-%dT%H:%M:%S)");
        QTest::newRow("keeps running") << QStringLiteral("sleep 1; exit 0") << now;
        QTest::newRow("ends right after the mark") << QStringLiteral("exit 0") << now;
        // The player set the PC clock back between its start and its first frame.
        QTest::newRow("clock set back before the mark") << QStringLiteral("sleep 1; exit 0") << QStringLiteral("2020-01-01T00:00:00");
    }

    // A pending slot that writes its health mark with its version becomes current; pending.txt
    // goes; nothing is recorded as failed, and the old slot is not started.
    void healthyTrialBecomesCurrent()
    {
        QFETCH(QString, afterMark);
        QFETCH(QString, markTime);
        Install install;
        install.player(QStringLiteral("a"), QStringLiteral("1.0.0"), QStringLiteral("exit 0"));
        install.player(QStringLiteral("b"), QStringLiteral("1.1.0"),
                       QStringLiteral("printf '%s 1.1.0\\n' \"%1\" > .healthy\n").arg(markTime) + afterMark);
        install.write(QStringLiteral("current.txt"), "a");
        install.write(QStringLiteral("pending.txt"), "b");

        QCOMPARE(install.run({QStringLiteral("--health-timeout"), QStringLiteral("10")}), 0);

        QCOMPARE(install.startedSlots(), QStringList{QStringLiteral("b")});
        QCOMPARE(install.read(QStringLiteral("current.txt")), QByteArray("b"));
        QVERIFY(!install.exists(QStringLiteral("pending.txt")));
        QVERIFY(!install.exists(QStringLiteral("failed.txt")));
    }

    void failedTrialFallsBack_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("exits at once") << QStringLiteral("exit 1") << QByteArray("mit Code 1 beendet");
        QTest::newRow("crashes") << QStringLiteral("kill -SEGV $$") << QByteArray("abgestürzt");
        QTest::newRow("never healthy") << QStringLiteral("exec sleep 30") << QByteArray("kein Gesundheitszeichen");
        QTest::newRow("ignores terminate, killed") << QStringLiteral("trap '' TERM; exec sleep 30")
                                                   << QByteArray("kein Gesundheitszeichen");
        QTest::newRow("mark of another version") << markHealthy(QStringLiteral("1.0.0")) + QStringLiteral("; exec sleep 30")
                                                 << QByteArray("kein Gesundheitszeichen");
        QTest::newRow("stale mark from an earlier run") << QStringLiteral("exec sleep 30") << QByteArray("kein Gesundheitszeichen");
        QTest::newRow("not executable") << QString() << QByteArray("konnte nicht starten");
    }

    // A trial that ends, crashes or stays silent: the old slot runs again and stays current, the
    // version goes into failed.txt, pending.txt goes, and the same pending is not tried again.
    void failedTrialFallsBack()
    {
        QFETCH(QString, body);
        QFETCH(QByteArray, reason);
        Install install;
        install.player(QStringLiteral("a"), QStringLiteral("1.0.0"), QStringLiteral("exit 0"));
        install.player(QStringLiteral("b"), QStringLiteral("1.1.0"), body, !body.isEmpty());
        install.write(QStringLiteral("current.txt"), "a");
        install.write(QStringLiteral("pending.txt"), "b");
        // A mark with the right version from an earlier run of b must not pass the gate.
        QVERIFY(install.layout.writeHealth(QStringLiteral("b"), QDateTime::currentDateTime().addSecs(3600), QStringLiteral("1.1.0")).isEmpty());

        QCOMPARE(install.run({QStringLiteral("--health-timeout"), QStringLiteral("1")}), 0);

        const QStringList firstRun = body.isEmpty() ? QStringList{QStringLiteral("a")}
                                                    : QStringList{QStringLiteral("b"), QStringLiteral("a")};
        QCOMPARE(install.startedSlots(), firstRun);
        QCOMPARE(install.read(QStringLiteral("current.txt")), QByteArray("a"));
        QCOMPARE(install.layout.readFailedVersion(), QStringLiteral("1.1.0"));
        QVERIFY(!install.exists(QStringLiteral("pending.txt")));
        const QByteArray log = install.read(QStringLiteral("launcher.log"));
        QVERIFY2(log.contains("[ERR] Probestart von Slot b (Version 1.1.0) gescheitert") && log.contains(reason), log.constData());

        // The same slot offered again (the engine would not, a leftover might): only a runs.
        install.write(QStringLiteral("pending.txt"), "b");
        QCOMPARE(install.run({QStringLiteral("--health-timeout"), QStringLiteral("1")}), 0);
        QCOMPARE(install.startedSlots(), firstRun + QStringList{QStringLiteral("a")});
        QVERIFY(!install.exists(QStringLiteral("pending.txt")));
        QCOMPARE(install.read(QStringLiteral("current.txt")), QByteArray("a"));
    }

    void unusablePendingIgnored_data()
    {
        QTest::addColumn<QByteArray>("pending");
        QTest::addColumn<bool>("program");
        QTest::addColumn<QString>("version");
        QTest::newRow("names the current slot") << QByteArray("a") << true << QStringLiteral("1.1.0");
        QTest::newRow("garbage") << QByteArray("ab") << true << QStringLiteral("1.1.0");
        QTest::newRow("slot without a player") << QByteArray("b") << false << QStringLiteral("1.1.0");
        QTest::newRow("slot without a version") << QByteArray("b") << true << QString();
    }

    // A pending.txt that cannot be tried starts the current slot, records nothing as failed and
    // is removed (so it is not reconsidered at every restart).
    void unusablePendingIgnored()
    {
        QFETCH(QByteArray, pending);
        QFETCH(bool, program);
        QFETCH(QString, version);
        Install install;
        install.player(QStringLiteral("a"), QStringLiteral("1.0.0"), QStringLiteral("exit 0"));
        if (program)
            install.player(QStringLiteral("b"), version, markHealthy(version));
        else
            QVERIFY(install.layout.writeSlotVersion(QStringLiteral("b"), version).isEmpty());
        install.write(QStringLiteral("current.txt"), "a");
        install.write(QStringLiteral("pending.txt"), pending);

        QCOMPARE(install.run(), 0);

        QCOMPARE(install.startedSlots(), QStringList{QStringLiteral("a")});
        QCOMPARE(install.read(QStringLiteral("current.txt")), QByteArray("a"));
        QVERIFY(!install.exists(QStringLiteral("pending.txt")));
        QVERIFY(!install.exists(QStringLiteral("failed.txt")));
    }

    // Code 75 starts again at once from the pointer files: a pending.txt written by the player
    // before it ended gets its trial.
    void restartRequestStartsTrial()
    {
        Install install;
        install.player(QStringLiteral("a"), QStringLiteral("1.0.0"), QStringLiteral("printf b > ../pending.txt; exit 75"));
        install.player(QStringLiteral("b"), QStringLiteral("1.1.0"), markHealthy(QStringLiteral("1.1.0")) + QStringLiteral("; exit 0"));
        install.write(QStringLiteral("current.txt"), "a");

        QCOMPARE(install.run({QStringLiteral("--health-timeout"), QStringLiteral("10")}), 0);

        QCOMPARE(install.startedSlots(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(install.read(QStringLiteral("current.txt")), QByteArray("b"));
        QVERIFY(!install.exists(QStringLiteral("pending.txt")));
        const QList<Start> starts = install.starts();
        // "At once": far below the first back-off step of the crash path.
        QVERIFY(starts[1].atMs - starts[0].atMs < 2'000);
    }

    void restartsWithBackoff_data()
    {
        QTest::addColumn<QString>("exits");
        QTest::addColumn<QByteArray>("firstLog");
        QTest::addColumn<QByteArray>("secondLog");
        QTest::newRow("error codes and a crash")
            << QStringLiteral("1) exit 3;; 2) kill -SEGV $$;; 3) exit 1;;")
            << QByteArray("[WRN] Player aus Slot a mit Code 3 beendet – Neustart in 0,2 s.")
            << QByteArray("[WRN] Player aus Slot a abgestürzt – Neustart in 0,4 s.");
        // Code 75 starts at once after a real run, but never in a tight loop.
        QTest::newRow("restart asked for right after each start")
            << QStringLiteral("1|2|3) exit 75;;") << QByteArray("um Neustart (Code 75) – Neustart in 0,2 s.")
            << QByteArray("um Neustart (Code 75) – Neustart in 0,4 s.");
    }

    // A player that ends by accident is started again, each wait twice the one before.
    void restartsWithBackoff()
    {
        QFETCH(QString, exits);
        QFETCH(QByteArray, firstLog);
        QFETCH(QByteArray, secondLog);
        Install install;
        install.player(QStringLiteral("a"), QStringLiteral("1.0.0"),
                       QStringLiteral("n=$(wc -l < ../starts)\ncase $n in %1 *) exit 0;; esac").arg(exits));
        install.write(QStringLiteral("current.txt"), "a");

        QCOMPARE(install.run({QStringLiteral("--backoff-ms"), QStringLiteral("200")}), 0);

        const QList<Start> starts = install.starts();
        QCOMPARE(starts.size(), 4);
        QVERIFY2(starts[1].atMs - starts[0].atMs >= 200, "first wait");
        QVERIFY2(starts[2].atMs - starts[1].atMs >= 400, "second wait");
        QVERIFY2(starts[3].atMs - starts[2].atMs >= 800, "third wait");
        const QByteArray log = install.read(QStringLiteral("launcher.log"));
        QVERIFY2(log.contains(firstLog) && log.contains(secondLog), log.constData());
        QCOMPARE(install.read(QStringLiteral("current.txt")), QByteArray("a"));
    }

    void unstartablePlayerRetried_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("no player in any slot") << false;
        QTest::newRow("player not executable") << true;
    }

    // A player that is missing or cannot start is tried again with the back-off, never in a
    // tight loop, and runs once it can.
    void unstartablePlayerRetried()
    {
        QFETCH(bool, present);
        Install install;
        install.write(QStringLiteral("current.txt"), "a");
        if (present)
            install.player(QStringLiteral("a"), QStringLiteral("1.0.0"), QStringLiteral("exit 0"), false);

        QProcess launcher;
        install.launch(launcher, {});
        QTest::qWait(1'500);
        const int attempts = install.read(QStringLiteral("launcher.log")).count("neuer Versuch in");
        // Waits of 100, 200, 400, 800 ms …: a handful of attempts, not thousands.
        QVERIFY2(attempts >= 2 && attempts <= 8, QByteArray::number(attempts).constData());
        QCOMPARE(launcher.state(), QProcess::Running);

        if (present)
            install.setExecutable(QStringLiteral("a"), true);
        else
            install.player(QStringLiteral("a"), QStringLiteral("1.0.0"), QStringLiteral("exit 0"));
        QVERIFY(launcher.waitForFinished(10'000));
        QCOMPARE(launcher.exitCode(), 0);
        QCOMPARE(install.startedSlots(), QStringList{QStringLiteral("a")});
    }

#ifdef Q_OS_UNIX
    void stopSignalEndsPlayer_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("trial");
        QTest::newRow("SIGTERM") << int(SIGTERM) << QStringLiteral("exec sleep 30") << false;
        QTest::newRow("SIGINT") << int(SIGINT) << QStringLiteral("exec sleep 30") << false;
        QTest::newRow("SIGTERM, player ignores it") << int(SIGTERM) << QStringLiteral("trap '' TERM; exec sleep 30") << false;
        QTest::newRow("SIGTERM during a trial") << int(SIGTERM) << QStringLiteral("exec sleep 30") << true;
    }

    // Asked to end, the launcher ends its player (killing it when it does not listen) and exits 0.
    // Ending during a trial is no verdict on the new slot: it stays pending for the next start.
    void stopSignalEndsPlayer()
    {
        QFETCH(int, signal);
        QFETCH(QString, body);
        QFETCH(bool, trial);
        Install install;
        const QString slot = trial ? QStringLiteral("b") : QStringLiteral("a");
        install.player(QStringLiteral("a"), QStringLiteral("1.0.0"), QStringLiteral("exit 0"));
        install.player(slot, trial ? QStringLiteral("1.1.0") : QStringLiteral("1.0.0"), QStringLiteral("echo $$ > ../pid; ") + body);
        install.write(QStringLiteral("current.txt"), "a");
        if (trial)
            install.write(QStringLiteral("pending.txt"), "b");

        QProcess launcher;
        install.launch(launcher, {});
        QTRY_VERIFY_WITH_TIMEOUT(!install.read(QStringLiteral("pid")).trimmed().isEmpty(), 5'000);
        const pid_t player = install.read(QStringLiteral("pid")).trimmed().toInt();
        QVERIFY(player > 0);
        QTest::qWait(100); // let the script reach its exec
        QCOMPARE(::kill(static_cast<pid_t>(launcher.processId()), signal), 0);

        QVERIFY(launcher.waitForFinished(10'000));
        QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
        QCOMPARE(launcher.exitCode(), 0);
        errno = 0;
        QCOMPARE(::kill(player, 0), -1);
        QCOMPARE(errno, ESRCH);
        QCOMPARE(install.startedSlots(), QStringList{slot});
        QCOMPARE(install.read(QStringLiteral("current.txt")), QByteArray("a"));
        QCOMPARE(install.exists(QStringLiteral("pending.txt")), trial);
        QVERIFY(!install.exists(QStringLiteral("failed.txt")));
    }
#endif

    // A shutdown asks the player and the launcher to end at the same moment: whichever the
    // launcher sees first, the trial is no failure and stays pending for the next start.
    void shutdownDuringTrialIsNoVerdict()
    {
        Install install;
        install.player(QStringLiteral("a"), QStringLiteral("1.0.0"), QStringLiteral("exit 0"));
        install.player(QStringLiteral("b"), QStringLiteral("1.1.0"), QStringLiteral("kill -TERM $PPID; exit 1"));
        install.write(QStringLiteral("current.txt"), "a");
        install.write(QStringLiteral("pending.txt"), "b");

        QCOMPARE(install.run({QStringLiteral("--health-timeout"), QStringLiteral("10")}), 0);

        QCOMPARE(install.startedSlots(), QStringList{QStringLiteral("b")});
        QCOMPARE(install.read(QStringLiteral("pending.txt")), QByteArray("b"));
        QCOMPARE(install.read(QStringLiteral("current.txt")), QByteArray("a"));
        QVERIFY(!install.exists(QStringLiteral("failed.txt")));
    }

#ifdef Q_OS_LINUX
    // A launcher killed outright (no chance to end its player) still takes the player along.
    void playerEndsWithKilledLauncher()
    {
        Install install;
        install.player(QStringLiteral("a"), QStringLiteral("1.0.0"), QStringLiteral("echo $$ > ../pid; exec sleep 30"));
        install.write(QStringLiteral("current.txt"), "a");

        QProcess launcher;
        install.launch(launcher, {});
        QTRY_VERIFY_WITH_TIMEOUT(!install.read(QStringLiteral("pid")).trimmed().isEmpty(), 5'000);
        const pid_t player = install.read(QStringLiteral("pid")).trimmed().toInt();
        QVERIFY(player > 0);
        launcher.kill();
        QVERIFY(launcher.waitForFinished(5'000));
        // The orphan is reaped by whoever adopts it; "gone or a zombie" is what shows it ended.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(player, 0) != 0 || processState(player) == 'Z', 5'000);
    }
#endif

    void backoff_data()
    {
        QTest::addColumn<int>("previous");
        QTest::addColumn<qint64>("ran");
        QTest::addColumn<int>("expected");
        QTest::newRow("first crash") << 0 << qint64(5) << 1'000;
        QTest::newRow("doubles") << 1'000 << qint64(5) << 2'000;
        QTest::newRow("capped") << 32'000 << qint64(5) << 60'000;
        QTest::newRow("stays at the cap") << 60'000 << qint64(5) << 60'000;
        QTest::newRow("just short of ten minutes") << 8'000 << qint64(599'999) << 16'000;
        QTest::newRow("after ten minutes of running") << 60'000 << qint64(600'000) << 1'000;
    }

    void backoff()
    {
        QFETCH(int, previous);
        QFETCH(qint64, ran);
        QFETCH(int, expected);
        QCOMPARE(nextBackoffMs(previous, ran, LauncherOptions{}), expected);
    }

    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("root");
        QTest::addColumn<int>("healthTimeoutMs");
        QTest::addColumn<QStringList>("player");
        const QStringList none;
        QTest::newRow("nothing") << none << true << QString() << 120'000 << none;
        QTest::newRow("root and player arguments")
            << QStringList{"--root", "/opt/QIROPlayer", "--", "--windowed", "--root", "x"} << true
            << QStringLiteral("/opt/QIROPlayer") << 120'000 << QStringList{"--windowed", "--root", "x"};
        QTest::newRow("fractional health timeout") << QStringList{"--health-timeout", "0.5"} << true << QString() << 500 << none;
        QTest::newRow("unknown option") << QStringList{"--windowed"} << false << QString() << 0 << none;
        QTest::newRow("value missing") << QStringList{"--root"} << false << QString() << 0 << none;
        QTest::newRow("timeout not a number") << QStringList{"--health-timeout", "soon"} << false << QString() << 0 << none;
        QTest::newRow("timeout zero") << QStringList{"--health-timeout", "0"} << false << QString() << 0 << none;
        QTest::newRow("back-off negative") << QStringList{"--backoff-ms", "-5"} << false << QString() << 0 << none;
    }

    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, valid);
        const auto parsed = parseLauncherArguments(arguments);
        QCOMPARE(std::holds_alternative<LauncherOptions>(parsed), valid);
        if (!valid) {
            QVERIFY(!std::get<QString>(parsed).isEmpty());
            return;
        }
        const LauncherOptions &options = std::get<LauncherOptions>(parsed);
        QTEST(options.root, "root");
        QTEST(options.healthTimeoutMs, "healthTimeoutMs");
        QTEST(options.playerArguments, "player");
    }

    // Past its cap the log moves to launcher.log.1 and starts anew, so it never grows unbounded.
    void logStaysSmall()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/launcher.log");
        LauncherLog log(path, 1'000, false);
        for (int i = 0; i < 100; ++i)
            log.info(QStringLiteral("Zeile %1 mit etwas Text, damit die Datei wächst").arg(i));
        QVERIFY(QFileInfo(path).size() <= 1'000);
        QVERIFY(QFileInfo(path + QStringLiteral(".1")).size() <= 1'000);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.endsWith("[INF] Zeile 99 mit etwas Text, damit die Datei wächst\n"));
        QVERIFY(!text.contains("Zeile 0 "));
    }
};

QTEST_GUILESS_MAIN(TestLauncher)
#include "test_launcher.moc"
