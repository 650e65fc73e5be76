#pragma once

#include "storage/player_error.h"

#include <QEventLoop>
#include <QFuture>
#include <QPromise>
#include <QString>
#include <QThread>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// A coroutine run on a thread of its own with its own event loop, for work that needs an event
// loop of its own (network replies, timers) and must not share the caller's (the UI thread's).
namespace own_thread {

namespace detail {

template <typename T>
struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;
    bool over = false;
};

// Runs the task and records its value or its error, then stops `loop`. (QCoro::waitFor never
// returns when the awaited task throws, so the thread uses this instead.)
template <typename T>
QCoro::Task<void> runCatching(std::function<QCoro::Task<T>()> start, Outcome<T> &outcome, QEventLoop &loop)
{
    try {
        QCoro::Task<T> run = start();
        outcome.value = co_await std::move(run);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    outcome.over = true;
    loop.quit();
}

} // namespace detail

// Starts a thread named `threadName`, calls `start` there and runs the task it returns in that
// thread's event loop until it ends; everything the task creates (network managers, replies,
// timers) lives in that thread. The awaiting thread keeps running its own event loop and gets
// the task's value, or what the task threw. Throws PlayerError "Thread konnte nicht gestartet
// werden" when the thread cannot be started, and PlayerError `noValueText` when it ended without
// a value. `start` must be safe to move to another thread.
template <typename T>
QCoro::Task<T> run(QString threadName, std::function<QCoro::Task<T>()> start, QString noValueText)
{
    // Hand-over between the thread and the awaiting one. The promise only signals the end; the
    // mutex inside it orders the writes in the thread before the reads after the wait.
    auto outcome = std::make_shared<detail::Outcome<T>>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> ended = promise->future();
    promise->start();

    QThread *thread = QThread::create([start = std::move(start), outcome, promise]() mutable {
        QEventLoop loop;
        QCoro::Task<void> running = detail::runCatching<T>(std::move(start), *outcome, loop);
        if (!outcome->over)
            loop.exec();
        promise->finish();
    });
    thread->setObjectName(threadName);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    if (!thread->isRunning() && !thread->isFinished()) {
        delete thread;
        throw PlayerError(QStringLiteral("Thread konnte nicht gestartet werden"));
    }

    co_await ended;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if (!outcome->value)
        throw PlayerError(noValueText);
    co_return std::move(*outcome->value);
}

} // namespace own_thread
