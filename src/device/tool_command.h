#pragma once

// A system tool a device backend runs (program and arguments), how its run is judged, and
// the walk through a list of alternative tools: the first one present that does the job
// wins; a tool that is not installed hands over to the next one.

#include "storage/process_runner.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

struct ToolCommand
{
    QString program;
    QStringList arguments;

    bool operator==(const ToolCommand &) const = default;
};

// How one run of a tool went: it did the job (`text` says what was done), the tool is not
// there (not installed, or not the system it belongs to), or it failed (`text` says why).
struct ToolAnswer
{
    enum class Outcome { done, missing, failed };
    Outcome outcome = Outcome::failed;
    QString text;

    bool operator==(const ToolAnswer &) const = default;
};

// The trimmed error output of a finished run, its standard output when that is empty.
QString toolOutputText(const ProcessResult &result);

// Why a run did not do its job: "<program> exit <code>: <output>" for a finished run (without
// the colon part when it printed nothing), else the runner's message (timed out, crashed).
QString toolFailureText(const QString &program, const ProcessResult &result);

// The usual verdict: a program that cannot start is missing, exit 0 is done with `doneText`,
// anything else failed.
ToolAnswer judgeToolRun(const QString &program, const ProcessResult &result, const QString &doneText);

// One text for the answers of runFirstWorkingTool: the done answer's text; otherwise
// `failedPrefix` and the failures joined by "; "; `noneFound` when every tool was missing.
QString summariseToolAnswers(const QList<ToolAnswer> &answers, const QString &noneFound, const QString &failedPrefix);

using ToolJudge = std::function<ToolAnswer(const ToolCommand &, const ProcessResult &)>;

// Runs `commands` in order until one answers done; returns the answers of those tried (the
// last is done when one did the job). A failing tool hands over too: a second tool may reach
// the same service another way.
QCoro::Task<QList<ToolAnswer>> runFirstWorkingTool(ProcessRunner &runner, QList<ToolCommand> commands,
                                                   ToolJudge judge,
                                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
