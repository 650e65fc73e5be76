#pragma once

// Turns one decoded video frame into the picture the software renderer draws: only the part
// that is visible, at the size it is drawn (never above the frame's own pixels), so a frame
// costs one pass over the pixels that end up on screen. Planar and semi-planar YUV (what the
// decoders deliver) and 32-bit RGB are converted here; other formats go through Qt's own
// conversion.

#include <QImage>
#include <QRect>
#include <QSize>
#include <QVideoFrame>

namespace stage {

// Converts the part `source` (in frame pixels, inside the frame) of `frame` into `target`,
// which is (re)allocated as RGB32 of `size` only when its size or format differs, so a stream
// of frames reuses one buffer. Each target pixel takes the nearest source pixel. False when the
// frame cannot be read (invalid, unmappable); `target` is then unchanged.
bool convertVideoFrame(const QVideoFrame &frame, const QRect &source, QSize size, QImage &target);

} // namespace stage
