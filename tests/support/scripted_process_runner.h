#pragma once

// A process runner for tests: it starts nothing, records every call, and answers with what
// the test scripted (per program; unscripted programs start and exit with 0 and no output).

#include "storage/process_runner.h"

#include <QHash>
#include <QList>

#include <functional>

class ScriptedProcessRunner : public ProcessRunner
{
public:
    struct Call
    {
        QString program;
        QStringList arguments;
        bool detached = false;

        bool operator==(const Call &) const = default;
    };

    // The answer for every later call of `program`.
    void script(const QString &program, ProcessResult result) { _results.insert(program, std::move(result)); }
    // The answer for every later call of `program` is what `answer` returns for its arguments
    // (one program asked different questions: "powercfg /a", "powercfg /q …").
    void script(const QString &program, std::function<ProcessResult(const QStringList &)> answer)
    {
        _handlers.insert(program, std::move(answer));
    }
    // A finished run with that exit code and output.
    static ProcessResult finished(int exitCode, const QByteArray &standardOutput = {},
                                  const QByteArray &standardError = {});
    // Every later call of `program` cannot start (the system's error text is `error`).
    void refuse(const QString &program, const QString &error = QStringLiteral("No such file or directory"));

    const QList<Call> &calls() const { return _calls; }
    void clear() { _calls.clear(); }

    std::optional<QString> startDetached(const QString &program, const QStringList &arguments) override;
    QCoro::Task<ProcessResult> run(const QString &program, const QStringList &arguments,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(30)) override;

private:
    ProcessResult _answer(const QString &program, const QStringList &arguments) const;

    QHash<QString, ProcessResult> _results;
    QHash<QString, std::function<ProcessResult(const QStringList &)>> _handlers;
    QHash<QString, QString> _refusals;
    QList<Call> _calls;
};
