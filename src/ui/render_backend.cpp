/*
 * Chooses between the GPU and the software scene graph. planStart decides, before the application
 * exists, whether to probe OpenGL and whether to share contexts. apply then makes the choice from
 * the environment, a probe or the last start's renderer string, and sets the graphics API.
 * ensureGlShareContext supplies the shared context later when the start skipped it.
 */
#include "render_backend.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QThreadPool>

QT_BEGIN_NAMESPACE
// Qt's application-wide share context: exported by Qt GUI, declared only in a private header.
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace render_backend {

namespace {

bool isForced(const QString &forced)
{
    const QString f = forced.trimmed().toLower();
    return f == QLatin1String("software") || f == QLatin1String("gpu");
}

} // namespace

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
    // A forced choice wins over any renderer string passed.
    if (f == QLatin1String("software"))
        return {Renderer::software, QStringLiteral("Software (QIRO_RENDERER)"), std::nullopt};
    if (f == QLatin1String("gpu"))
        return {Renderer::gpu, QStringLiteral("GPU (QIRO_RENDERER)"), std::nullopt};
    // The trimmed string names the renderer in the reason; an empty one falls back to the fixed
    // text "kein OpenGL".
    const QString name = glRenderer.trimmed().isEmpty() ? QStringLiteral("kein OpenGL")
                                                        : glRenderer.trimmed();
    if (isSoftwareRasterizer(glRenderer))
        return {Renderer::software, QStringLiteral("Software (%1)").arg(name), std::nullopt};
    return {Renderer::gpu, QStringLiteral("GPU (%1)").arg(name), std::nullopt};
}

QString probeGlRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return {};
    QOffscreenSurface surface;
    // The surface takes the context's format so makeCurrent can pair them; both are destroyed on
    // return.
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return {};
    const auto *text = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    const QString renderer = text ? QString::fromLatin1(text) : QString();
    context.doneCurrent();
    return renderer;
}

StartPlan planStart(const QString &quickBackend, const QString &forced,
                    const std::optional<QString> &lastRenderer)
{
    // A user backend skips the probe; contexts are shared unless it names software after trimming
    // and lower-casing.
    if (!quickBackend.isEmpty())
        return {false, quickBackend.trimmed().toLower() != QLatin1String("software")};
    if (isForced(forced))
        return {false, decide(forced, {}).renderer == Renderer::gpu};
    // Only a remembered software renderer skips the probe; a remembered GPU string still probes,
    // and with nothing remembered the probe runs too.
    if (lastRenderer && isSoftwareRasterizer(*lastRenderer))
        return {false, false};
    return {true, true};
}

StartPlan planStart(const std::optional<QString> &lastRenderer)
{
    return planStart(qEnvironmentVariable("QT_QUICK_BACKEND"), qEnvironmentVariable("QIRO_RENDERER"),
                     lastRenderer);
}

Decision apply(const std::optional<QString> &lastRenderer)
{
    // A user backend returns before any graphics API or thread pool setting, leaving the backend
    // to Qt.
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) {
        const QString backend = qEnvironmentVariable("QT_QUICK_BACKEND");
        return {backend == QLatin1String("software") ? Renderer::software : Renderer::gpu,
                QStringLiteral("QT_QUICK_BACKEND=%1").arg(backend), std::nullopt};
    }
    const QString forced = qEnvironmentVariable("QIRO_RENDERER");
    Decision d;
    if (isForced(forced)) {
        d = decide(forced, {});
    } else if (planStart(lastRenderer).probe) {
        const QString renderer = probeGlRenderer();
        d = decide(forced, renderer);
        d.probed = renderer;
    } else {
        // The plan skipped the probe here, so the remembered string, which names a software
        // rasterizer, decides, and the reason records that it came from the last start.
        d = decide(forced, lastRenderer.value_or(QString()));
        d.reason += QStringLiteral(", vom letzten Start");
    }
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

void ensureGlShareContext()
{
    if (qt_gl_global_share_context())
        return;
    // Parented to the application object so it lives as long as the application; a context that
    // cannot be created is deleted and no share context is set.
    auto *context = new QOpenGLContext(QCoreApplication::instance());
    if (!context->create()) {
        delete context;
        return;
    }
    qt_gl_set_global_share_context(context);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace render_backend
