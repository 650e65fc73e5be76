/*
 * Answers process calls from a script and logs each of them in _calls with whether it was
 * detached. For run, a refusal comes first, then a handler, then a canned result, and otherwise a
 * default ProcessResult.
 */
#include "scripted_process_runner.h"

void ScriptedProcessRunner::refuse(const QString &program, const QString &error)
{
    _refusals.insert(program, error);
}

// Only the exit code and output are set; status and message keep their defaults.
ProcessResult ScriptedProcessRunner::finished(int exitCode, const QByteArray &standardOutput,
                                              const QByteArray &standardError)
{
    ProcessResult result;
    result.exitCode = exitCode;
    result.standardOutput = standardOutput;
    result.standardError = standardError;
    return result;
}

ProcessResult ScriptedProcessRunner::_answer(const QString &program, const QStringList &arguments) const
{
    // A refusal wins over a handler or a result for the same program, so a test can make a
    // scripted program fail to start.
    if (_refusals.contains(program)) {
        ProcessResult refused;
        refused.status = ProcessResult::Status::couldNotStart;
        refused.message = QStringLiteral("Programm %1 nicht startbar: %2").arg(program, _refusals.value(program));
        return refused;
    }
    if (const auto handler = _handlers.constFind(program); handler != _handlers.constEnd())
        return (*handler)(arguments);
    return _results.value(program, ProcessResult{});
}

std::optional<QString> ScriptedProcessRunner::startDetached(const QString &program, const QStringList &arguments)
{
    // The call is logged before the refusal check, so a refused start still appears among the
    // calls.
    _calls.append({program, arguments, true});
    if (_refusals.contains(program))
        return _refusals.value(program);
    return std::nullopt;
}

QCoro::Task<ProcessResult> ScriptedProcessRunner::run(const QString &program, const QStringList &arguments,
                                                      std::chrono::milliseconds)
{
    _calls.append({program, arguments, false});
    // The time-out is ignored; the answer is ready at once.
    co_return _answer(program, arguments);
}
