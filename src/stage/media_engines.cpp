#include "media_engines.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>

#if defined(Q_OS_LINUX)
#include <unistd.h>
#endif

namespace stage {

namespace {

// Appends `flag` to the flags the web engine passes to its browser, unless it is there already.
void addChromiumFlag(const QByteArray &flag)
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.split(' ').contains(flag))
        return;
    if (!flags.trimmed().isEmpty())
        flags.append(' ');
    flags.append(flag);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

} // namespace

void prepareMediaEngines(bool shareGlAtStart)
{
#if defined(Q_OS_LINUX)
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
#endif
    // The web engine draws into the scene graph through a context shared with Qt Quick's.
    if (shareGlAtStart)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // A signage page keeps its size: no pinch zoom on touch screens.
    addChromiumFlag("--disable-pinch");
#if defined(Q_OS_LINUX)
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
}

} // namespace stage
