/*
 * Computes where a picture is drawn in its box. imageNaturalSize reads the file's pixel size from
 * its header, and fittedRect scales and aligns that size in the box for a fit mode. snapToPixels
 * then moves the result onto whole pixels, and decodeSize caps the decode size at the file's own
 * pixels. ImageFit holds the source, box, fit and alignment for QML and recomputes painted through
 * _update after each change.
 */
#include "image_fit.h"

#include <QImageReader>

#include <algorithm>

namespace stage {

namespace {

// Offset of a length `inner` in `outer` for −1 (start), 0 (centre), 1 (end).
qreal place(qreal outer, qreal inner, int align)
{
    // Example: outer 200 and inner 150 give 0, 25 or 50 for start, centre and end; an inner length
    // larger than outer gives a negative offset.
    if (align < 0)
        return 0;
    if (align > 0)
        return outer - inner;
    return (outer - inner) / 2;
}

} // namespace

QRectF fittedRect(QSizeF natural, QSizeF box, FitMode fit, Alignment align)
{
    // An empty picture or an empty box yields a null rectangle.
    if (natural.isEmpty() || box.isEmpty())
        return {};
    const qreal sx = box.width() / natural.width();
    const qreal sy = box.height() / natural.height();
    QSizeF size;
    switch (fit) {
    case FitMode::none:
        size = natural;
        break;
    case FitMode::contain:
        // Example: natural 400×300 in a 200×200 box gives sx 0.5 and sy ≈ 0.667. Contain draws
        // 200×150, centred at y 25, while cover draws about 266.7×200, centred at x ≈ −33.3.
        size = natural * std::min(sx, sy);
        break;
    case FitMode::fill:
        size = box;
        break;
    case FitMode::cover:
        size = natural * std::max(sx, sy);
        break;
    case FitMode::fitWidth:
        size = natural * sx;
        break;
    case FitMode::fitHeight:
        size = natural * sy;
        break;
    }
    return {QPointF(place(box.width(), size.width(), align.x), place(box.height(), size.height(), align.y)), size};
}

QRect snapToPixels(const QRectF &r)
{
    const int x = int(roundHalfUp(r.x()));
    const int y = int(roundHalfUp(r.y()));
    // The right and bottom edges are rounded rather than the size, so neighbouring rectangles
    // meet. Example: x 0.5 and width 10.4 give left 1, right 11 and width 10.
    return {x, y, int(roundHalfUp(r.x() + r.width())) - x, int(roundHalfUp(r.y() + r.height())) - y};
}

QSize decodeSize(QSize drawn, QSize natural)
{
    // Example: drawn 800×600 from a 400×300 file decodes at 400×300, and a drawn size of 0 still
    // decodes at 1×1.
    return {std::max(1, std::min(drawn.width(), natural.width())),
            std::max(1, std::min(drawn.height(), natural.height()))};
}

QSize imageNaturalSize(const QUrl &source)
{
    QString path;
    if (source.isLocalFile())
        path = source.toLocalFile();
    else if (source.scheme() == QLatin1String("qrc"))
        path = u':' + source.path();
    else if (source.scheme().isEmpty())
        path = source.path();
    // Any other scheme gives no path and therefore an invalid size.
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    return reader.size();
}

} // namespace stage

void ImageFit::setSource(const QUrl &source)
{
    if (source == _source)
        return;
    _source = source;
    _natural = stage::imageNaturalSize(source);
    _update();
    // sourceChanged is emitted after the update, so paintedChanged may come first.
    emit sourceChanged();
}

void ImageFit::setBoxWidth(qreal w)
{
    if (qFuzzyCompare(w, _box.width()))
        return;
    _box.setWidth(w);
    emit inputChanged();
    _update();
}

void ImageFit::setBoxHeight(qreal h)
{
    if (qFuzzyCompare(h, _box.height()))
        return;
    _box.setHeight(h);
    emit inputChanged();
    _update();
}

void ImageFit::setFit(int fit)
{
    if (fit == _fit)
        return;
    _fit = fit;
    emit inputChanged();
    _update();
}

void ImageFit::setAlignX(int a)
{
    if (a == _alignX)
        return;
    _alignX = a;
    emit inputChanged();
    _update();
}

void ImageFit::setAlignY(int a)
{
    if (a == _alignY)
        return;
    _alignY = a;
    emit inputChanged();
    _update();
}

void ImageFit::_update()
{
    // A fit outside the enum's range falls back to contain, and the alignments are clamped to
    // −1…1.
    const auto mode = _fit >= int(stage::FitMode::none) && _fit <= int(stage::FitMode::fitHeight)
                          ? stage::FitMode(_fit)
                          : stage::FitMode::contain;
    const QRectF painted = valid() ? QRectF(stage::snapToPixels(stage::fittedRect(
                                         QSizeF(_natural), _box, mode,
                                         {std::clamp(_alignX, -1, 1), std::clamp(_alignY, -1, 1)})))
                                   : QRectF();
    // paintedChanged is emitted only when the rectangle actually moved or changed size.
    if (painted == _painted)
        return;
    _painted = painted;
    emit paintedChanged();
}
