#pragma once

#include <QString>

#include <functional>

class QObject;

// Calls from any thread onto the thread of one object, for callbacks that a worker invokes
// (progress, log lines) but that must run where their owner lives.
namespace thread_relay {

// A callable that runs the function it is given on `context`'s thread: at once when called
// there, otherwise queued (in the order sent). `context` may be deleted before the relay's last
// use: calls still queued then, and calls made after that, are dropped. Any thread.
using Relay = std::function<void(std::function<void()>)>;
Relay to(QObject *context);

} // namespace thread_relay
