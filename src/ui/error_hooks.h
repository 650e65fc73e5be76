#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

class QQmlEngine;

// QML errors and components that fail to build. None of them reaches the screen: they are
// traced with dlog("error", …) and the program keeps running. Errors escaping C++ go to
// unhandled::report (storage/unhandled.h).
namespace error_hooks {

// A QML error (binding, script exception, component warning).
void reportFrameworkError(const QString &what);

// A screen component that failed to build; the caller shows a dark box instead.
void reportComponentFailed(const QString &what);

// Routes the engine's QML errors into reportFrameworkError. The engine keeps printing them
// to the debug output as before (the previous hook), then the trace follows.
void attach(QQmlEngine &engine);

// Installs std::terminate's last word so even an error that escapes everything leaves a trace.
void installProcessHooks();

} // namespace error_hooks

// QML singleton `ErrorHooks`: lets views report a component that failed to build.
class ErrorHooks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE void componentFailed(const QString &reason) { error_hooks::reportComponentFailed(reason); }
};
