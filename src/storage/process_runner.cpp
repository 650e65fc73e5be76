#include "process_runner.h"

#include <QFutureInterface>
#include <QProcess>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <memory>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

// The handle is shared: a copy settles the same future.
void settle(QFutureInterface<bool> ended, bool ran)
{
    if (ended.isFinished())
        return;
    ended.reportResult(ran);
    ended.reportFinished();
}

} // namespace

ProcessRunner &ProcessRunner::system()
{
    static QProcessRunner runner;
    return runner;
}

std::optional<QString> QProcessRunner::startDetached(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!process.startDetached())
        return process.errorString();
    return std::nullopt;
}

QCoro::Task<ProcessResult> QProcessRunner::run(const QString &program, const QStringList &arguments,
                                               std::chrono::milliseconds timeout)
{
    // The process lives in this frame, not in the runner: the runner may go while it runs.
    auto process = std::make_unique<QProcess>();
    // Settled once: true when the program ran to its end (or was killed), false when it could
    // not start. A program that cannot start never sends `finished`, only `errorOccurred`.
    QFutureInterface<bool> ended;
    ended.reportStarted();
    QObject::connect(process.get(), &QProcess::errorOccurred, process.get(), [ended](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            settle(ended, false);
    });
    QObject::connect(process.get(), &QProcess::finished, process.get(), [ended] { settle(ended, true); });
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, process.get(), [&timedOut, &process] {
        timedOut = true;
        process->kill();
    });

#if defined(Q_OS_UNIX)
    // The system tools the player runs (display modes, notifications, power, clock) are
    // housekeeping: at a lower CPU priority they never take time from the picture, e.g. while
    // the first page is decoded at start.
    process->setChildProcessModifier([] { (void)::nice(10); });
#endif
    process->start(program, arguments);
    limit.start(timeout);
    QFuture<bool> ending = ended.future();
    const bool ran = co_await std::move(ending);
    limit.stop();

    ProcessResult result;
    if (!ran) {
        result.status = ProcessResult::Status::couldNotStart;
        result.message = QStringLiteral("Programm %1 nicht startbar: %2").arg(program, process->errorString());
        co_return result;
    }
    if (timedOut) {
        result.status = ProcessResult::Status::timedOut;
        result.message = QStringLiteral("Programm %1 nach %2 s abgebrochen.")
                             .arg(program)
                             .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
        co_return result;
    }
    result.standardOutput = process->readAllStandardOutput();
    result.standardError = process->readAllStandardError();
    result.exitCode = process->exitCode();
    if (process->exitStatus() != QProcess::NormalExit) {
        result.status = ProcessResult::Status::crashed;
        result.message = QStringLiteral("Programm %1 abgestürzt.").arg(program);
    }
    co_return result;
}
