#pragma once

#include <QString>

class QQuickWindow;

namespace startup {

// The whole start-up: application, error hooks, image cache, launch arguments, video,
// fonts, the window, the boot line; then runs the event loop and returns its exit code.
int run(int argc, char **argv);

// Prepares the single top-level window before it is first shown:
// windowed → 1280 × 720 normal window; kiosk → always on top, full screen, focused.
void prepareWindow(QQuickWindow &window, bool windowed);

// "windows", "linux", … : the name of the operating system in the boot line.
QString platformName();

// The size limit of the decoded-image cache, in bytes.
constexpr qint64 imageCacheBytes = 268435456; // 256 MiB

} // namespace startup
