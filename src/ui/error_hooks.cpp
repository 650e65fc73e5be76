/*
 * Routes QML warnings and failed components into the debug log, and installs a terminate handler
 * that reports the escaping exception through unhandled::report before the process ends.
 */
#include "error_hooks.h"

#include "storage/debug_log.h"
#include "storage/unhandled.h"

#include <QList>
#include <QQmlEngine>
#include <QQmlError>

#include <exception>


namespace error_hooks {

void reportFrameworkError(const QString &what)
{
    dlog(QStringLiteral("error"), QStringLiteral("QmlError: %1").arg(what));
}

void reportComponentFailed(const QString &what)
{
    dlog(QStringLiteral("error"), QStringLiteral("ErrorView: %1").arg(what));
}

void attach(QQmlEngine &engine)
{
    // The engine still prints its warnings itself; this only adds the trace.
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [](const QList<QQmlError> &errors) {
        for (const QQmlError &e : errors)
            reportFrameworkError(e.toString());
    });
}

void installProcessHooks()
{
    // The static is initialised once, so repeated calls install the handler only once; the lambda
    // reaches the earlier handler through it without capturing anything.
    static std::terminate_handler previous = std::set_terminate([] {
        QString what = QStringLiteral("unknown error");
        if (auto ex = std::current_exception()) {
            try {
                // Rethrowing the current exception recovers its message; anything not derived from
                // std::exception keeps "unknown error".
                std::rethrow_exception(ex);
            } catch (const std::exception &e) {
                what = QString::fromUtf8(e.what());
            } catch (...) {
            }
        }
        unhandled::report(what);
        if (previous)
            previous();
        // abort ends the process even when the earlier handler returns.
        std::abort();
    });
}

} // namespace error_hooks
