/*
 * Catches what escapes a coroutine nobody awaits and logs it as an error with the call stack.
 * spawn wraps the task in guarded, whose catch blocks call report, and report appends stackTrace.
 */
#include "unhandled.h"

#include "debug_log.h"

#include <QStringList>

#include <cstdlib>
#include <exception>

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define QIRO_HAVE_EXECINFO 1
#endif

namespace unhandled {
namespace {

// Awaits the task inside a try, so its exception lands here instead of in an unawaited coroutine.
QCoro::Task<void> guarded(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        report(QString::fromUtf8(e.what()));
    } catch (...) {
        report(QStringLiteral("unknown error"));
    }
}

} // namespace

QString stackTrace()
{
#ifdef QIRO_HAVE_EXECINFO
    // At most 48 frames are captured; deeper stacks lose their outermost callers.
    void *frames[48];
    const int n = backtrace(frames, 48);
    char **symbols = backtrace_symbols(frames, n);
    if (!symbols)
        return {};
    QStringList lines;
    for (int i = 1; i < n; ++i) // without this function's own frame
        lines << QString::fromLocal8Bit(symbols[i]);
    // backtrace_symbols returns a single malloc'd block, so one free releases every line.
    std::free(symbols);
    return lines.join(u'\n');
#else
    return {};
#endif
}

void report(const QString &what)
{
    dlog(QStringLiteral("error"), QStringLiteral("Unhandled: %1\n%2").arg(what, stackTrace()));
}

void spawn(QCoro::Task<void> task)
{
    // The wrapper runs on by itself; its own task object may go.
    [[maybe_unused]] auto running = guarded(std::move(task));
}

} // namespace unhandled
