#pragma once

// Process settings of the engines behind video and web spots. Both must be made before the
// QGuiApplication exists: the video backend is chosen when the first media object is made,
// and the web engine (not linked; its QML module loads with the first web page) reads its
// settings when it starts.

namespace stage {

// On Linux the GStreamer video backend (it fails cleanly on files with sound when no audio
// device is present), unless QT_MEDIA_BACKEND is set. For the web engine: shared OpenGL
// contexts from the start when `shareGlAtStart` (the GPU scene graph needs them before its
// first window; without it the shared context is made when the first page loads, see
// WebProfiles::prepareEngine); pinch zoom off, added to the user's QTWEBENGINE_CHROMIUM_FLAGS;
// on Linux, when running as root, the engine's sandbox off (it refuses to start as root with
// it).
void prepareMediaEngines(bool shareGlAtStart = true);

} // namespace stage
