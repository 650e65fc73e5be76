#pragma once

// The video frames of a region on Qt Quick's software renderer, where VideoOutput draws
// nothing: the player writes into `videoSink`, and each frame that is drawn is converted once,
// only its visible part and at its drawn size (see video_frame_image.h), fitted and aligned like
// a picture. With any other renderer VideoView uses VideoOutput instead.
//
// VideoFrameWatch serves both ways of drawing: it sees the frames pass a sink and reports the
// first one, the frame size (for fitting), and a playback that stopped moving.

#include <QElapsedTimer>
#include <QImage>
#include <QMediaPlayer>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QSize>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

class VideoFrameView : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVideoSink *videoSink READ videoSink CONSTANT)
    Q_PROPERTY(int fit READ fit WRITE setFit NOTIFY layoutChanged)
    Q_PROPERTY(int alignX READ alignX WRITE setAlignX NOTIFY layoutChanged)
    Q_PROPERTY(int alignY READ alignY WRITE setAlignY NOTIFY layoutChanged)

public:
    explicit VideoFrameView(QQuickItem *parent = nullptr);

    QVideoSink *videoSink() const { return _sink; }
    int fit() const { return _fit; }
    void setFit(int fit);
    int alignX() const { return _alignX; }
    void setAlignX(int a);
    int alignY() const { return _alignY; }
    void setAlignY(int a);
    // How many frames were converted for drawing (frames the renderer skipped are not).
    int drawnFrames() const { return _drawnFrames; }

signals:
    void layoutChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void _onFrame(const QVideoFrame &frame);

    QVideoSink *_sink;
    QVideoFrame _frame;      // the newest frame, not converted yet when _fresh
    bool _fresh = false;
    QImage _image;           // the last converted frame, reused for the next one
    QRectF _imageRect;       // where it is drawn
    int _fit = 1;
    int _alignX = 0;
    int _alignY = 0;
    int _drawnFrames = 0;
};

class VideoFrameWatch : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVideoSink *videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
    // Read for its position: a playback counts as moving while frames arrive or it advances.
    Q_PROPERTY(QMediaPlayer *player READ player WRITE setPlayer NOTIFY playerChanged)
    // True while the video should be playing; the stall watch runs only then.
    Q_PROPERTY(bool watching READ watching WRITE setWatching NOTIFY watchingChanged)
    // How long a playback may stand still (no frame, no progress) before it counts as stalled.
    Q_PROPERTY(int stallMs READ stallMs WRITE setStallMs NOTIFY stallMsChanged)
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY firstFrame)
    // The size of the visible part of the frames; empty before the first.
    Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameSizeChanged)

public:
    explicit VideoFrameWatch(QObject *parent = nullptr);

    QVideoSink *videoSink() const { return _sink; }
    void setVideoSink(QVideoSink *sink);
    QMediaPlayer *player() const { return _player; }
    void setPlayer(QMediaPlayer *player);
    bool watching() const { return _watching; }
    void setWatching(bool on);
    int stallMs() const { return _stallMs; }
    void setStallMs(int ms);
    bool hasFrame() const { return _hasFrame; }
    QSize frameSize() const { return _frameSize; }

    // Where frames of `natural` size (frameSize) are drawn in a box of boxWidth × boxHeight
    // (whole pixels; may reach outside the box); the whole box for an empty size.
    Q_INVOKABLE QRectF fittedRect(QSize natural, qreal boxWidth, qreal boxHeight, int fit, int alignX,
                                  int alignY) const;

signals:
    void videoSinkChanged();
    void playerChanged();
    void watchingChanged();
    void stallMsChanged();
    // The first valid frame passed the sink (once).
    void firstFrame();
    void frameSizeChanged();
    // The playback stood still for stallMs while it should play (once).
    void stalled();

private:
    void _onFrame(const QVideoFrame &frame);
    void _check();
    void _restartWatch();

    QPointer<QVideoSink> _sink;
    QPointer<QMediaPlayer> _player;
    QMetaObject::Connection _frameConnection;
    bool _watching = false;
    int _stallMs = 10000;
    bool _hasFrame = false;
    bool _stalled = false;
    QSize _frameSize;
    quint64 _frames = 0;       // frames seen in all
    quint64 _framesAtCheck = 0;
    qint64 _positionAtCheck = -1;
    QElapsedTimer _sinceProgress;
    QTimer _tick;
};
