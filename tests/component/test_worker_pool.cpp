/*
 * Runs work through worker_pool::run and awaits its Outcome, a variant that holds either the
 * QString value, a WorkFailed or a NotStarted. Every test goes through runAndWait, which awaits
 * the task and returns that Outcome. The tests check three things: the value is made off the
 * awaiting thread while that thread's timers keep firing; a thrown PlayerError or std::exception
 * becomes WorkFailed and is rethrown with its own type; and after shutDown the work is never
 * called.
 */
#include "storage/player_error.h"
#include "storage/worker_pool.h"
#include "support/await_task.h"

#include <QTest>
#include <QThread>
#include <QTimer>

#include <stdexcept>

// A run reports its value, a failure of its work, or that it never started, and never mixes
// them. The shut-down case goes last: the pool stays shut for the rest of the process.
class TestWorkerPool : public QObject
{
    Q_OBJECT

    using Outcome = worker_pool::Outcome<QString>;

    static Outcome runAndWait(std::function<QString()> work)
    {
        // Waits up to 30000 ms; an Awaited without a value ends the whole process through qFatal
        // with its error text, so no test goes on with a half result.
        Awaited<Outcome> r = awaitTask(worker_pool::run<QString>(std::move(work)), 30000);
        if (!r.value)
            qFatal("run threw: %s", qPrintable(r.error));
        return std::move(*r.value);
    }

private slots:
    // The value comes back to the awaiting thread, which kept running its event loop.
    void valueComesBackWhileTheLoopRuns()
    {
        // With a 5 ms ticker and 200 ms of work, about 40 ticks can happen; more than 3 proves
        // that the loop ran during the wait.
        QThread *caller = QThread::currentThread();
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(5);
        Outcome outcome = runAndWait([caller] {
            QThread::msleep(200);
            return QThread::currentThread() == caller ? QStringLiteral("UI-Thread") : QStringLiteral("Worker");
        });
        QCOMPARE(std::get<QString>(outcome), QStringLiteral("Worker"));
        QVERIFY(ticks > 3);
    }

    void failedWorkIsNotANotStarted_data()
    {
        QTest::addColumn<bool>("playerError");
        QTest::newRow("PlayerError keeps its text") << true;
        QTest::newRow("std::exception") << false;
    }
    void failedWorkIsNotANotStarted()
    {
        QFETCH(bool, playerError);
        Outcome outcome = runAndWait([playerError]() -> QString {
            if (playerError)
                throw PlayerError(QStringLiteral("Ordner nicht lesbar: ä"));
            throw std::runtime_error("Ordner nicht lesbar: ä");
        });
        QVERIFY(std::holds_alternative<worker_pool::WorkFailed>(outcome));
        QCOMPARE(std::get<worker_pool::WorkFailed>(outcome).message(), QStringLiteral("Ordner nicht lesbar: ä"));
        if (playerError)
            QVERIFY_THROWS_EXCEPTION(PlayerError, worker_pool::valueOrThrow(std::move(outcome)));
        else
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, worker_pool::valueOrThrow(std::move(outcome)));
    }

    void afterShutDownNothingStarts()
    {
        worker_pool::shutDown();
        bool ran = false;
        Outcome outcome = runAndWait([&ran] {
            ran = true;
            return QStringLiteral("x");
        });
        QVERIFY(std::holds_alternative<worker_pool::NotStarted>(outcome));
        QVERIFY(!ran);
        QVERIFY(!std::get<worker_pool::NotStarted>(outcome).reason.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWorkerPool)
#include "test_worker_pool.moc"
