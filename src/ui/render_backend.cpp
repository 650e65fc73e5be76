#include "render_backend.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QThreadPool>

namespace render_backend {

bool isSoftwareRasterizer(const QString &glRenderer)
{
    const QString r = glRenderer.trimmed();
    if (r.isEmpty())
        return true;
    static const char *const cpuRasterizers[] = {
        "llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader",
        "gdi generic", "microsoft basic render driver",
    };
    for (const char *name : cpuRasterizers)
        if (r.contains(QLatin1String(name), Qt::CaseInsensitive))
            return true;
    return false;
}

Decision decide(const QString &forced, const QString &glRenderer)
{
    const QString f = forced.trimmed().toLower();
    if (f == QLatin1String("software"))
        return {Renderer::software, QStringLiteral("Software (QIRO_RENDERER)")};
    if (f == QLatin1String("gpu"))
        return {Renderer::gpu, QStringLiteral("GPU (QIRO_RENDERER)")};
    const QString name = glRenderer.trimmed().isEmpty() ? QStringLiteral("kein OpenGL")
                                                        : glRenderer.trimmed();
    if (isSoftwareRasterizer(glRenderer))
        return {Renderer::software, QStringLiteral("Software (%1)").arg(name)};
    return {Renderer::gpu, QStringLiteral("GPU (%1)").arg(name)};
}

QString probeGlRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return {};
    const auto *text = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    const QString renderer = text ? QString::fromLatin1(text) : QString();
    context.doneCurrent();
    return renderer;
}

Decision apply()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) {
        const QString backend = qEnvironmentVariable("QT_QUICK_BACKEND");
        return {backend == QLatin1String("software") ? Renderer::software : Renderer::gpu,
                QStringLiteral("QT_QUICK_BACKEND=%1").arg(backend)};
    }
    const QString forced = qEnvironmentVariable("QIRO_RENDERER");
    const QString f = forced.trimmed().toLower();
    const Decision d = decide(forced, f == QLatin1String("software") || f == QLatin1String("gpu")
                                          ? QString()
                                          : probeGlRenderer());
    if (d.renderer == Renderer::software) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // Qt's raster engine cuts every large blend into slices for its global pool and waits
        // for them. With one pool thread a frame costs about a third less CPU than with the
        // slices spread over the cores (measured on two cores); the player's own background
        // work has a pool of its own (worker_pool).
        QThreadPool::globalInstance()->setMaxThreadCount(1);
    }
    return d;
}

} // namespace render_backend
