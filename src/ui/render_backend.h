#pragma once

#include <QString>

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
};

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

// Chooses and sets the scene graph backend for every window made afterwards: QIRO_RENDERER
// (software|gpu) forces one, otherwise the probe decides. A QT_QUICK_BACKEND set by the user
// wins over both and is left alone. Call after the QGuiApplication exists and before the first
// window.
Decision apply();

} // namespace render_backend
