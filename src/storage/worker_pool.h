#pragma once

#include "storage/player_error.h"

#include <QFuture>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <utility>
#include <variant>

class QThreadPool;

// The threads for the player's own background work (hashing and unpacking downloads, building
// the library, reading files ahead). Kept apart from Qt's global pool, which Qt itself uses
// for its own parallel work (the raster engine splits large blends across it), so neither
// waits behind the other and the global pool can be sized for drawing alone.
namespace worker_pool {

QThreadPool &instance();

// From now on runs are refused (NotStarted); waits for the runs already queued or running.
// For the end of the program. Call on the thread that owns the application.
void shutDown();
bool isShutDown();

// The run never started: the pool is shut down, refused the work or dropped it from its queue.
// The work did not run; doing it some other way is safe.
struct NotStarted
{
    QString reason;
};

// The run started and the work threw. `error` is what it threw (rethrow it to keep its type).
struct WorkFailed
{
    std::exception_ptr error;

    // The German text of the error (errorText of a std::exception).
    QString message() const
    {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            return errorText(e);
        } catch (...) {
            return QStringLiteral("unbekannter Fehler");
        }
    }
};

// What a run gave: the work's value, or why there is none. Exactly one of the three.
template <typename T>
using Outcome = std::variant<T, NotStarted, WorkFailed>;

// The value, or the failure as an exception: WorkFailed rethrows what the work threw,
// NotStarted throws PlayerError with its reason.
template <typename T>
T valueOrThrow(Outcome<T> &&outcome)
{
    if (auto *failed = std::get_if<WorkFailed>(&outcome))
        std::rethrow_exception(failed->error);
    if (auto *refused = std::get_if<NotStarted>(&outcome))
        throw PlayerError(refused->reason);
    return std::move(std::get<T>(outcome));
}

// Runs `work` (a callable returning T) on the pool and hands its outcome back to the awaiting
// thread, which keeps running its event loop meanwhile. Never throws. The outcome travels behind
// a pointer: awaiting a QFuture copies its result, and a parsed document can be tens of MB.
template <typename T, typename Work>
QCoro::Task<Outcome<T>> run(Work work)
{
    using Shared = std::shared_ptr<Outcome<T>>;
    if (isShutDown())
        co_return Outcome<T>(NotStarted{QStringLiteral("Worker-Pool beendet")});
    QFuture<Shared> running;
    try {
        running = QtConcurrent::run(&instance(), [work = std::move(work)]() mutable -> Shared {
            try {
                return std::make_shared<Outcome<T>>(std::in_place_index<0>, work());
            } catch (...) {
                return std::make_shared<Outcome<T>>(WorkFailed{std::current_exception()});
            }
        });
    } catch (const std::exception &e) {
        co_return Outcome<T>(NotStarted{QString::fromUtf8(e.what())});
    }
    // Awaited as a future without a value: a run dropped from the queue ends cancelled, and
    // taking the result of that would fail.
    QFuture<void> ended(running);
    co_await ended;
    if (running.isCanceled() || running.resultCount() == 0)
        co_return Outcome<T>(NotStarted{QStringLiteral("Worker-Lauf abgebrochen")});
    Shared outcome = running.result();
    co_return std::move(*outcome);
}

} // namespace worker_pool
