#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

// Runs a coroutine to its end inside a running event loop, for tests: the value, or the text
// of the error it threw (a SyncError's what() is its German message in UTF-8). A time-out is
// reported as an error too, so a test never hangs.
template<typename T>
struct Awaited
{
    std::optional<T> value;
    QString error;
    bool done = false;
};

namespace test_support {

// The state is shared so that a coroutine still running after a time-out writes into memory
// that is still there.
template<typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<Awaited<T>> out)
{
    try {
        out->value = co_await std::move(task);
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    } catch (...) {
        out->error = QStringLiteral("unknown error");
    }
    out->done = true;
}

template<typename T>
void spinUntil(const std::shared_ptr<Awaited<T>> &state, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!state->done && clock.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!state->done)
        state->error = QStringLiteral("time-out after %1 ms").arg(timeoutMs);
}

} // namespace test_support

template<typename T>
Awaited<T> awaitTask(QCoro::Task<T> task, int timeoutMs = 120000)
{
    auto state = std::make_shared<Awaited<T>>();
    auto running = test_support::capture(std::move(task), state);
    test_support::spinUntil(state, timeoutMs);
    return *state;
}

// The error text of a void coroutine, "" on success.
inline QString awaitVoid(QCoro::Task<void> task, int timeoutMs = 120000)
{
    struct Unit {};
    auto state = std::make_shared<Awaited<Unit>>();
    auto wrapped = [](QCoro::Task<void> t) -> QCoro::Task<Unit> {
        co_await std::move(t);
        co_return Unit{};
    };
    auto running = test_support::capture(wrapped(std::move(task)), state);
    test_support::spinUntil(state, timeoutMs);
    return state->error;
}
