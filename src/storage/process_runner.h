#pragma once

// Starting other programs: the player's successor on a restart, the desktop file manager, and
// the system tools the device backends call. Everything that starts a process goes through a
// `ProcessRunner`, so that tests can script a child's start failure, exit code and output.
//
// UI thread only. Nothing here throws: a program that cannot be started is an answer like any
// other (`ProcessResult::couldNotStart` with a German message, or the error text of
// `startDetached`).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// How a program run to its end went. `finished` carries the exit code and the output;
// every other status has a German `message` and no exit code worth reading.
struct ProcessResult
{
    enum class Status {
        finished,      // the program ran and ended by itself (any exit code)
        couldNotStart, // missing, not executable, no rights …
        crashed,       // ended by a signal or a crash
        timedOut,      // still running after the time-out; it was killed
    };

    Status status = Status::finished;
    int exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError;
    QString message;

    bool ok() const { return status == Status::finished && exitCode == 0; }
};

class ProcessRunner
{
public:
    virtual ~ProcessRunner() = default;

    // Starts `program` with `arguments` and lets it go: it outlives the player. Returns
    // nothing when it was started, else the reason it could not be (the system's error text).
    virtual std::optional<QString> startDetached(const QString &program, const QStringList &arguments) = 0;

    // Runs `program` with `arguments` to its end without blocking the event loop and returns
    // its exit code and output. A program still running after `timeout` is killed.
    virtual QCoro::Task<ProcessResult> run(const QString &program, const QStringList &arguments,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(30)) = 0;

    // The process-wide runner of real processes.
    static ProcessRunner &system();
};

// Real child processes through QProcess.
class QProcessRunner : public ProcessRunner
{
public:
    std::optional<QString> startDetached(const QString &program, const QStringList &arguments) override;
    QCoro::Task<ProcessResult> run(const QString &program, const QStringList &arguments,
                                   std::chrono::milliseconds timeout) override;
};
