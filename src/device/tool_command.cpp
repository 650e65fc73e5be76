/*
 * Turns runs of system tools into verdicts and one readable text. runFirstWorkingTool starts each
 * command only after the previous one has ended, and asks a judge, usually judgeToolRun, for the
 * verdict on each run. summariseToolAnswers then folds those verdicts into a single message.
 */
#include "tool_command.h"

QString toolOutputText(const ProcessResult &result)
{
    // Standard error wins even when standard output also holds text; both are decoded with the
    // local 8-bit codec and trimmed.
    const QString error = QString::fromLocal8Bit(result.standardError).trimmed();
    if (!error.isEmpty())
        return error;
    return QString::fromLocal8Bit(result.standardOutput).trimmed();
}

QString toolFailureText(const QString &program, const ProcessResult &result)
{
    // A run that never finished has no exit code worth reporting, so the runner's own message
    // stands instead.
    if (result.status != ProcessResult::Status::finished)
        return result.message;
    const QString output = toolOutputText(result);
    QString text = QStringLiteral("%1 exit %2").arg(program).arg(result.exitCode);
    if (!output.isEmpty())
        text += QStringLiteral(": ") + output;
    return text;
}

QString summariseToolAnswers(const QList<ToolAnswer> &answers, const QString &noneFound, const QString &failedPrefix)
{
    QStringList failures;
    for (const ToolAnswer &answer : answers) {
        // The first done answer decides, whatever came before it. Missing answers are dropped:
        // [missing, missing] gives `noneFound`, [missing, failed] gives `failedPrefix` plus that
        // one failure.
        if (answer.outcome == ToolAnswer::Outcome::done)
            return answer.text;
        if (answer.outcome == ToolAnswer::Outcome::failed)
            failures.append(answer.text);
    }
    if (failures.isEmpty())
        return noneFound;
    return failedPrefix + failures.join(QStringLiteral("; "));
}

ToolAnswer judgeToolRun(const QString &program, const ProcessResult &result, const QString &doneText)
{
    // Only a start failure counts as missing; a timeout or crash falls through to failed and is
    // listed in the summary.
    if (result.status == ProcessResult::Status::couldNotStart)
        return {ToolAnswer::Outcome::missing, result.message};
    if (result.ok())
        return {ToolAnswer::Outcome::done, doneText};
    return {ToolAnswer::Outcome::failed, toolFailureText(program, result)};
}

QCoro::Task<QList<ToolAnswer>> runFirstWorkingTool(ProcessRunner &runner, QList<ToolCommand> commands,
                                                   ToolJudge judge, std::chrono::milliseconds timeout)
{
    QList<ToolAnswer> answers;
    for (const ToolCommand &command : commands) {
        // `commands` and `judge` are taken by value, so the coroutine frame owns them across every
        // suspension; only a done verdict ends the loop early.
        QCoro::Task<ProcessResult> running = runner.run(command.program, command.arguments, timeout);
        const ProcessResult result = co_await std::move(running);
        answers.append(judge(command, result));
        if (answers.last().outcome == ToolAnswer::Outcome::done)
            break;
    }
    co_return answers;
}
