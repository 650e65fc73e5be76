#pragma once

// Where a picture goes in its box: the natural size of an image file read from its header
// (no pixels decoded), and the rectangle it is drawn in for a fit mode and an alignment.
// FittedImage.qml draws the picture there and decodes it at exactly that size.

#include <cmath>

#include "stage/spot_views.h"

#include <QObject>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace stage {

// The rectangle, in box coordinates, that a picture of `natural` size covers in a box of
// `box` size. Parts outside the box are cropped by the caller.
QRectF fittedRect(QSizeF natural, QSizeF box, FitMode fit, Alignment align);

// Rounds like QML's Math.round (halves up), so C++ and views agree on every pixel.
inline double roundHalfUp(double v) { return std::floor(v + 0.5); }

// A rectangle on whole pixels, its edges rounded: a picture decoded at exactly that size is
// copied to the screen as it is, where a fractional size or position would resample it in
// every frame (costly while it fades on a renderer without GPU).
QRect snapToPixels(const QRectF &r);

// The size a picture of `natural` size is decoded at to be drawn at `drawn`: the drawn size,
// but never beyond the file's own pixels, and at least 1 × 1.
QSize decodeSize(QSize drawn, QSize natural);

// The pixel size of the image at `source` (file: or qrc: URL, or a plain path) from its
// header; invalid when it cannot be read (missing, not an image, unknown scheme).
QSize imageNaturalSize(const QUrl &source);

} // namespace stage

// The geometry of one fitted picture for QML: set the source, box and fit, read `natural`,
// `valid` and `painted`.
class ImageFit : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal boxWidth READ boxWidth WRITE setBoxWidth NOTIFY inputChanged)
    Q_PROPERTY(qreal boxHeight READ boxHeight WRITE setBoxHeight NOTIFY inputChanged)
    Q_PROPERTY(int fit READ fit WRITE setFit NOTIFY inputChanged)
    Q_PROPERTY(int alignX READ alignX WRITE setAlignX NOTIFY inputChanged)
    Q_PROPERTY(int alignY READ alignY WRITE setAlignY NOTIFY inputChanged)
    Q_PROPERTY(QSize natural READ natural NOTIFY sourceChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY sourceChanged)
    // Where the picture is drawn, on whole pixels, and the size it is decoded at.
    Q_PROPERTY(QRectF painted READ painted NOTIFY paintedChanged)
    Q_PROPERTY(QSize decodeSize READ decodeSize NOTIFY paintedChanged)

public:
    explicit ImageFit(QObject *parent = nullptr) : QObject(parent) {}

    QUrl source() const { return _source; }
    void setSource(const QUrl &source);
    qreal boxWidth() const { return _box.width(); }
    void setBoxWidth(qreal w);
    qreal boxHeight() const { return _box.height(); }
    void setBoxHeight(qreal h);
    int fit() const { return _fit; }
    void setFit(int fit);
    int alignX() const { return _alignX; }
    void setAlignX(int a);
    int alignY() const { return _alignY; }
    void setAlignY(int a);

    QSize natural() const { return _natural; }
    bool valid() const { return _natural.isValid() && !_natural.isEmpty(); }
    QRectF painted() const { return _painted; }
    QSize decodeSize() const { return stage::decodeSize(_painted.size().toSize(), _natural); }

signals:
    void sourceChanged();
    void inputChanged();
    void paintedChanged();

private:
    void _update();

    QUrl _source;
    QSizeF _box;
    int _fit = int(stage::FitMode::contain);
    int _alignX = 0;
    int _alignY = 0;
    QSize _natural;
    QRectF _painted;
};
