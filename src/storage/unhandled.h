#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// Where errors that nobody caught end up: traced as dlog("error", "Unhandled: …" + stack)
// and swallowed, so the program keeps running.
namespace unhandled {

void report(const QString &what);

// The current call stack as text, one frame per line ("" where the platform cannot tell).
QString stackTrace();

// Starts an asynchronous chain that nobody awaits. An error escaping it is reported above
// instead of vanishing inside the coroutine.
void spawn(QCoro::Task<void> task);

} // namespace unhandled
