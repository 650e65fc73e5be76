#pragma once

#include <QString>

#include <optional>

// How the player's window is drawn. With a graphics driver the scene graph renders through
// the GPU. Without one (a PC on its generic display adapter, a virtual machine, Xvfb) OpenGL
// falls back to a rasterizer on the CPU that redraws the whole window for every frame; the
// software scene graph then costs a fraction of that, because it repaints only the parts of
// the window that changed (a fading region, not the screen).
namespace render_backend {

enum class Renderer { gpu, software };

struct Decision
{
    Renderer renderer = Renderer::gpu;
    QString reason; // for the log, e.g. "GPU (Mesa Intel(R) UHD Graphics 620)"
    // The renderer string read at this start, to be kept for the next one; none when this
    // start did not probe.
    std::optional<QString> probed;
};

// What the start-up does before the QGuiApplication exists. The first OpenGL context of a
// process loads the driver; with Mesa's CPU rasterizer that alone costs a quarter of a
// second. The renderer string found at an earlier start (`lastRenderer`, none when there is
// none or it is too old) lets a machine without a GPU skip the probe and start with no
// OpenGL at all: the context the web engine shares is then made when the first page loads
// (`ensureGlShareContext`). Only the GPU path needs that context before the first window.
struct StartPlan
{
    bool probe = true;          // read the renderer string at this start
    bool shareGlAtStart = true; // Qt::AA_ShareOpenGLContexts before the application
};
StartPlan planStart(const QString &quickBackend, const QString &forced,
                    const std::optional<QString> &lastRenderer);

// True when an OpenGL renderer string names a rasterizer that runs on the CPU (Mesa's
// llvmpipe and softpipe, SwiftShader, Windows' "GDI Generic" and "Microsoft Basic Render
// Driver"). An empty string (no OpenGL at all) counts as software too.
bool isSoftwareRasterizer(const QString &glRenderer);

// The decision for a forced choice ("software", "gpu"; anything else is automatic) and the
// probed OpenGL renderer string.
Decision decide(const QString &forced, const QString &glRenderer);

// The OpenGL renderer string of this machine, read from a throw-away context; empty when no
// context can be made. Needs a QGuiApplication.
QString probeGlRenderer();

// The plan for this process's environment (QT_QUICK_BACKEND, QIRO_RENDERER).
StartPlan planStart(const std::optional<QString> &lastRenderer);

// Chooses and sets the scene graph backend for every window made afterwards: QIRO_RENDERER
// (software|gpu) forces one, otherwise the probe decides, or the renderer string of an earlier
// start when the plan skips the probe. A QT_QUICK_BACKEND set by the user wins over all and is
// left alone. Call after the QGuiApplication exists and before the first window.
Decision apply(const std::optional<QString> &lastRenderer = std::nullopt);

// Makes the application-wide OpenGL context that the web engine shares, unless it exists
// (it does when the application was made with Qt::AA_ShareOpenGLContexts). Call before the
// web engine's module is first loaded; under the software scene graph no window context has
// to share with it, so making it late is safe there. UI thread only.
void ensureGlShareContext();

} // namespace render_backend
