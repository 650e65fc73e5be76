// The process runner with real child processes: exit code and both outputs come back, a
// program that does not exist is "could not start" (never an exception), one that runs too
// long is killed; the scripted double answers as scripted and records the calls.
#include "support/await_task.h"
#include "support/scripted_process_runner.h"

#include "storage/process_runner.h"

#include <QTest>

using Status = ProcessResult::Status;
// Registers Status with Qt's metatype system so that QTest::addColumn<Status> and QFETCH can carry
// it as a data column.
Q_DECLARE_METATYPE(ProcessResult::Status)

class TestProcessRunner : public QObject
{
    Q_OBJECT

private slots:
    // Three rows cover the three outcomes: a shell command that writes to both streams and exits
    // with 3; a path that does not exist, expected as couldNotStart with exit code 0 and empty
    // outputs; and a 20-second sleep under a 300 ms limit, expected as timedOut with nothing
    // captured.
    void runsToTheEnd_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<Status>("status");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        const QString sh = QStringLiteral("/bin/sh");
        QTest::newRow("exit code and both outputs")
            << sh << QStringList{"-c", "echo out; echo err >&2; exit 3"} << 10000 << Status::finished << 3
            << QByteArray("out\n") << QByteArray("err\n");
        QTest::newRow("missing program cannot start")
            << QStringLiteral("/nonexistent/tool") << QStringList{} << 10000 << Status::couldNotStart << 0
            << QByteArray() << QByteArray();
        QTest::newRow("too long is killed")
            << sh << QStringList{"-c", "sleep 20"} << 300 << Status::timedOut << 0 << QByteArray() << QByteArray();
    }

    void runsToTheEnd()
    {
#ifndef Q_OS_UNIX
        // Every row runs through /bin/sh or an absolute Unix path, so the test is skipped on other
        // systems.
        QSKIP("uses /bin/sh");
#endif
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, timeoutMs);
        QFETCH(Status, status);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);

        // The loop keeps running while the child runs.
        int ticks = 0;
        // The ticker fires every 10 ms on the test's event loop. In the timeout row, a run of
        // about 300 ms gives roughly 30 ticks, so more than 5 shows that run() waited without
        // blocking the loop.
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(10);
        QProcessRunner runner;
        // The 20000 passed to awaitTask is larger than the timeout of every row, so each row's own
        // limit is reached first.
        const Awaited<ProcessResult> result =
            awaitTask(runner.run(program, arguments, std::chrono::milliseconds(timeoutMs)), 20000);
        QVERIFY2(result.value, qPrintable(result.error));
        QCOMPARE(result.value->status, status);
        QCOMPARE(result.value->exitCode, exitCode);
        QCOMPARE(result.value->standardOutput, out);
        QCOMPARE(result.value->standardError, err);
        // The message is empty exactly when the status is finished, so every failure has to carry
        // a reason.
        QCOMPARE(result.value->message.isEmpty(), status == Status::finished);
        if (status == Status::couldNotStart)
            QVERIFY2(result.value->message.startsWith(QStringLiteral("Programm /nonexistent/tool nicht startbar: ")),
                     qPrintable(result.value->message));
        if (status == Status::timedOut)
            QVERIFY(ticks > 5);
    }

    void startDetachedGivesTheReasonItFailed()
    {
        QProcessRunner runner;
        // startDetached returns nullopt when the program starts and a non-empty reason when it
        // does not. /bin/true starts, and the missing path is refused.
        QVERIFY(!runner.startDetached(QStringLiteral("/bin/true"), {}));
        const std::optional<QString> refused = runner.startDetached(QStringLiteral("/nonexistent/tool"), {});
        QVERIFY(refused && !refused->isEmpty());
    }

    void scriptedDoubleAnswersAsScripted()
    {
        // The double gives the canned result for a scripted program. For a refused program it
        // gives couldNotStart from run() and a reason from startDetached. An unknown program
        // ("other") starts detached without a reason.
        ScriptedProcessRunner runner;
        ProcessResult listing;
        listing.exitCode = 2;
        listing.standardOutput = "HDMI-1 connected\n";
        runner.script(QStringLiteral("xrandr"), listing);
        runner.refuse(QStringLiteral("xset"));

        const Awaited<ProcessResult> ran = awaitTask(runner.run(QStringLiteral("xrandr"), {QStringLiteral("-q")}));
        QCOMPARE(ran.value->exitCode, 2);
        QCOMPARE(ran.value->standardOutput, QByteArray("HDMI-1 connected\n"));
        const Awaited<ProcessResult> refused = awaitTask(runner.run(QStringLiteral("xset"), {}));
        QCOMPARE(refused.value->status, Status::couldNotStart);
        QVERIFY(runner.startDetached(QStringLiteral("xset"), {QStringLiteral("dpms")}).has_value());
        QVERIFY(!runner.startDetached(QStringLiteral("other"), {}).has_value());
        // Every call is recorded in order as program, arguments and a detached flag, including
        // refused calls and unscripted ones.
        QCOMPARE(runner.calls(), (QList<ScriptedProcessRunner::Call>{
                                     {QStringLiteral("xrandr"), {QStringLiteral("-q")}, false},
                                     {QStringLiteral("xset"), {}, false},
                                     {QStringLiteral("xset"), {QStringLiteral("dpms")}, true},
                                     {QStringLiteral("other"), {}, true}}));
    }
};

// QTEST_MAIN creates the application object and runs each private slot as a test, with data
// functions feeding their rows.
QTEST_MAIN(TestProcessRunner)
#include "test_process_runner.moc"
