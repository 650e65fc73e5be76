#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// QML singleton `WebProfiles`: one browser profile per data root, shared by every web view
// that shows a page of that root. The profile keeps its storage (local storage, cookies) in
// the root's profile folder and its HTTP cache in "cache" inside it, so a page finds its
// state again after a restart.
//
// The profile is the web engine's own QML type, made here from a tiny component: the player
// does not link the web engine, and the engine's QML module is imported only when the first
// page asks for a profile. One registry per QML engine; the profiles live as long as it does.
// UI thread only.
class WebProfiles : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit WebProfiles(QQmlEngine *engine);
    static WebProfiles *create(QQmlEngine *engine, QJSEngine *);

    // Readies the process for the web engine before its module is first loaded: the OpenGL
    // context it shares (render_backend::ensureGlShareContext). Cheap once done.
    Q_INVOKABLE void prepareEngine();

    // The profile whose storage is the folder `path` (created on first use), or null for an
    // empty path or when the web engine's QML module cannot be loaded (the reason is logged).
    Q_INVOKABLE QObject *profileFor(const QString &path);

private:
    QQmlEngine *_engine;
    QHash<QString, QPointer<QObject>> _profiles;
};
