/*
 * Shows video frames on the software renderer and watches frames for first arrival, size and
 * stalls. VideoFrameView keeps only the newest frame from its own sink. Frame arrival, layout
 * changes and size changes set _fresh and request an update. updatePaintNode then fits the frame's
 * viewport into the item, cuts it to the visible area, converts just those pixels at their drawn
 * device size, and puts the result on an image node. VideoFrameWatch counts valid frames from a
 * sink it is given. A timer compares the frame count and player position so it can report a stall
 * once while watching is on.
 */
#include "video_frame_view.h"

#include "stage/image_fit.h"
#include "stage/video_frame_image.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QVideoFrameFormat>

#include <algorithm>
#include <cmath>

namespace {

// The part of a frame that shows the picture (decoders may pad the frame beyond it).
QRect viewportOf(const QVideoFrame &frame)
{
    const QRect whole(QPoint(0, 0), frame.size());
    const QRect viewport = frame.surfaceFormat().viewport();
    // An invalid or empty viewport falls back to the whole frame; a valid one is clipped to the
    // frame's bounds.
    return viewport.isValid() && !viewport.isEmpty() ? viewport & whole : whole;
}

stage::FitMode fitMode(int fit)
{
    // An out-of-range fit value falls back to contain instead of becoming an undefined FitMode.
    return fit >= int(stage::FitMode::none) && fit <= int(stage::FitMode::fitHeight) ? stage::FitMode(fit)
                                                                                      : stage::FitMode::contain;
}

} // namespace

VideoFrameView::VideoFrameView(QQuickItem *parent)
    : QQuickItem(parent),
      _sink(new QVideoSink(this))
{
    // Without this flag Qt Quick never calls updatePaintNode.
    setFlag(ItemHasContents, true);
    connect(_sink, &QVideoSink::videoFrameChanged, this, &VideoFrameView::_onFrame);
}

void VideoFrameView::setFit(int fit)
{
    if (fit == _fit)
        return;
    _fit = fit;
    // A conversion is asked for only when there is a frame to redraw at the new layout.
    _fresh = _frame.isValid();
    update();
    // All three layout properties share this one notify signal.
    emit layoutChanged();
}

void VideoFrameView::setAlignX(int a)
{
    if (a == _alignX)
        return;
    _alignX = a;
    _fresh = _frame.isValid();
    update();
    emit layoutChanged();
}

void VideoFrameView::setAlignY(int a)
{
    if (a == _alignY)
        return;
    _alignY = a;
    _fresh = _frame.isValid();
    update();
    emit layoutChanged();
}

void VideoFrameView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move only moves the node with the item. A size change changes the drawn size and the
    // visible part, so the frame is converted again.
    if (newGeometry.size() != oldGeometry.size() && _frame.isValid()) {
        _fresh = true;
        update();
    }
}

void VideoFrameView::_onFrame(const QVideoFrame &frame)
{
    // A stopped player hands over an empty frame: the last picture stays.
    if (!frame.isValid())
        return;
    // Only the newest frame is kept; it is converted when the renderer asks for it, so frames
    // that arrive faster than the window is drawn cost nothing.
    _frame = frame;
    _fresh = true;
    update();
}

QSGNode *VideoFrameView::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(old);
    // With nothing new, the existing node and texture stay as they are.
    if (!_fresh)
        return node;
    _fresh = false;

    const QRect viewport = viewportOf(_frame);
    const QSizeF box(width(), height());
    // painted may reach outside the item, as when the picture is fitted to cover it, so only its
    // overlap with the box is drawn.
    const QRectF painted = stage::snapToPixels(
        stage::fittedRect(viewport.size(), box, fitMode(_fit), stage::Alignment{_alignX, _alignY}));
    const QRectF visible = painted & QRectF(QPointF(0, 0), box);
    // Returning null removes the picture entirely when nothing of it can be seen.
    if (visible.isEmpty() || painted.isEmpty() || !window()) {
        delete node;
        return nullptr;
    }
    // The frame pixels behind the visible rectangle, and the size they are converted at: the
    // drawn size in device pixels, never more than the frame has.
    const double sx = viewport.width() / painted.width();
    const double sy = viewport.height() / painted.height();
    // toAlignedRect widens to whole pixels; clipping to the viewport keeps the widening inside the
    // picture.
    const QRect source = QRectF(viewport.x() + (visible.x() - painted.x()) * sx,
                                viewport.y() + (visible.y() - painted.y()) * sy, visible.width() * sx,
                                visible.height() * sy)
                             .toAlignedRect()
        & viewport;
    const qreal dpr = window()->effectiveDevicePixelRatio();
    // The drawn size in device pixels, at least 1 and never more than the source: 400 units at
    // ratio 2 gives 800, and with a 600-pixel source it is capped at 600. Linear filtering
    // stretches the texture the rest of the way.
    const QSize size(std::clamp(int(std::lround(visible.width() * dpr)), 1, std::max(source.width(), 1)),
                     std::clamp(int(std::lround(visible.height() * dpr)), 1, std::max(source.height(), 1)));
    // On failure the previous picture stays. _fresh is already cleared, so no retry happens until
    // the next frame or layout change.
    if (source.isEmpty() || !stage::convertVideoFrame(_frame, source, size, _image))
        return node;
    ++_drawnFrames;

    QSGTexture *texture = window()->createTextureFromImage(_image);
    if (!texture)
        return node;
    if (!node) {
        node = window()->createImageNode();
        // The node deletes textures it owns, so the texture made for each converted frame is
        // released by the node rather than by this item.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
    }
    node->setTexture(texture);
    node->setSourceRect(QRectF(QPointF(0, 0), _image.size()));
    node->setRect(visible);
    return node;
}

VideoFrameWatch::VideoFrameWatch(QObject *parent)
    : QObject(parent)
{
    _tick.setInterval(1000);
    connect(&_tick, &QTimer::timeout, this, &VideoFrameWatch::_check);
}

void VideoFrameWatch::setVideoSink(QVideoSink *sink)
{
    if (sink == _sink)
        return;
    disconnect(_frameConnection);
    _sink = sink;
    if (_sink)
        _frameConnection = connect(_sink, &QVideoSink::videoFrameChanged, this, &VideoFrameWatch::_onFrame);
    emit videoSinkChanged();
}

void VideoFrameWatch::setPlayer(QMediaPlayer *player)
{
    if (player == _player)
        return;
    _player = player;
    emit playerChanged();
}

void VideoFrameWatch::setWatching(bool on)
{
    if (on == _watching)
        return;
    _watching = on;
    _restartWatch();
    emit watchingChanged();
}

void VideoFrameWatch::setStallMs(int ms)
{
    if (ms == _stallMs)
        return;
    _stallMs = ms;
    // The check interval is a quarter of the stall time, kept within 50–1000 ms: 2000 gives 500,
    // 100 gives 50, and 10000 gives 1000.
    _tick.setInterval(std::clamp(ms / 4, 50, 1000));
    _restartWatch();
    emit stallMsChanged();
}

void VideoFrameWatch::_restartWatch()
{
    // A playback counts from the moment it should move; one that never showed a frame is not
    // watched (the region reveals and ends it on its own).
    if (_watching && _hasFrame && !_stalled) {
        _sinceProgress.start();
        _framesAtCheck = _frames;
        // Without a player the position stays −1 on every check, so only arriving frames count as
        // progress.
        _positionAtCheck = _player ? _player->position() : -1;
        _tick.start();
    } else {
        _tick.stop();
    }
}

void VideoFrameWatch::_onFrame(const QVideoFrame &frame)
{
    if (!frame.isValid())
        return;
    ++_frames;
    const QSize size = viewportOf(frame).size();
    // The size is taken from each frame, so a resolution change mid-stream is reported.
    if (size != _frameSize) {
        _frameSize = size;
        emit frameSizeChanged();
    }
    if (!_hasFrame) {
        _hasFrame = true;
        // The first frame is what lets the stall watch start when watching is already on.
        _restartWatch();
        emit firstFrame();
    }
}

void VideoFrameWatch::_check()
{
    const qint64 position = _player ? _player->position() : -1;
    // Any new frame or position change counts as progress and restarts the stall clock.
    if (_frames != _framesAtCheck || position != _positionAtCheck) {
        _framesAtCheck = _frames;
        _positionAtCheck = position;
        _sinceProgress.start();
        return;
    }
    if (_sinceProgress.elapsed() >= _stallMs) {
        // _stalled keeps _restartWatch from starting the timer again, so stalled is emitted once.
        _stalled = true;
        _tick.stop();
        emit stalled();
    }
}

QRectF VideoFrameWatch::fittedRect(QSize natural, qreal boxWidth, qreal boxHeight, int fit, int alignX,
                                   int alignY) const
{
    // Negative box sizes are treated as 0.
    const QSizeF box(std::max<qreal>(boxWidth, 0), std::max<qreal>(boxHeight, 0));
    if (natural.isEmpty())
        return QRectF(QPointF(0, 0), box);
    return stage::snapToPixels(stage::fittedRect(natural, box, fitMode(fit), stage::Alignment{alignX, alignY}));
}
