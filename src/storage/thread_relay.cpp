#include "storage/thread_relay.h"

#include <QMutex>
#include <QObject>
#include <QThread>

#include <memory>

namespace thread_relay {
namespace {

// The object that calls are handed to, for as long as it lives. The caller may outlive it
// (the shell can drop a sync engine while its downloads go on): its `destroyed`
// handler clears the target under the lock, and a call posted before that is removed together
// with the object's pending events, so nothing reaches a deleted object.
struct RelayTarget
{
    QMutex mutex;
    QObject *target = nullptr;
};

std::shared_ptr<RelayTarget> relayTo(QObject *context)
{
    auto relay = std::make_shared<RelayTarget>();
    relay->target = context;
    QObject::connect(context, &QObject::destroyed, [weak = std::weak_ptr<RelayTarget>(relay)] {
        if (const auto r = weak.lock()) {
            QMutexLocker lock(&r->mutex);
            r->target = nullptr;
        }
    });
    return relay;
}

// Runs `call` on the target's thread: at once when already there, otherwise queued. Dropped
// when the target is gone.
void relayCall(RelayTarget &relay, std::function<void()> call)
{
    QMutexLocker lock(&relay.mutex);
    if (!relay.target)
        return;
    if (QThread::currentThread() == relay.target->thread()) {
        lock.unlock();
        call();
        return;
    }
    QMetaObject::invokeMethod(relay.target, std::move(call), Qt::QueuedConnection);
}

} // namespace

Relay to(QObject *context)
{
    return [relay = relayTo(context)](std::function<void()> call) { relayCall(*relay, std::move(call)); };
}

} // namespace thread_relay
