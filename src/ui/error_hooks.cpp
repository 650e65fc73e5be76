#include "error_hooks.h"

#include "storage/debug_log.h"

#include <QList>
#include <QQmlEngine>
#include <QQmlError>

#include <exception>

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define QIRO_HAVE_EXECINFO 1
#endif

namespace error_hooks {

QString stackTrace()
{
#ifdef QIRO_HAVE_EXECINFO
    void *frames[48];
    const int n = backtrace(frames, 48);
    char **symbols = backtrace_symbols(frames, n);
    if (!symbols)
        return {};
    QStringList lines;
    for (int i = 1; i < n; ++i) // skip this function's own frame
        lines << QString::fromLocal8Bit(symbols[i]);
    free(symbols);
    return lines.join(u'\n');
#else
    return {};
#endif
}

void reportUnhandled(const QString &what)
{
    dlog(QStringLiteral("error"), QStringLiteral("Unhandled: %1\n%2").arg(what, stackTrace()));
}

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
    static std::terminate_handler previous = std::set_terminate([] {
        QString what = QStringLiteral("unknown error");
        if (auto ex = std::current_exception()) {
            try {
                std::rethrow_exception(ex);
            } catch (const std::exception &e) {
                what = QString::fromUtf8(e.what());
            } catch (...) {
            }
        }
        reportUnhandled(what);
        if (previous)
            previous();
        std::abort();
    });
}

} // namespace error_hooks
