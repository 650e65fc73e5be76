/*
 * DesignGrid keeps the stage scale, the canvas size and the parsed regions, and repaints through
 * QQuickPaintedItem when one of them changes, drawing the grid, thirds, centre cross and outlines
 * with the design_overlay helpers. DesignOverlayModel keeps the readout inputs, the hover point
 * and the last pick; each change to a readout input emits changed, and the readout string is
 * rebuilt from that state on every read. Changes of scale or regions rebuild the label list. A
 * pick grabs the stage item to an image asynchronously, and only the result of the latest grab is
 * used.
 */
#include "design_overlay_items.h"

#include <QPainter>
#include <QPointer>
#include <QQuickItem>
#include <QQuickItemGrabResult>

#include <algorithm>
#include <cmath>

using namespace design_overlay;

namespace {

QColor withOpacity(QColor colour, double opacity)
{
    // Any alpha the colour had is replaced, so the overlay colours keep their RGB and take only
    // the given opacity.
    colour.setAlphaF(float(opacity));
    return colour;
}

std::vector<Region> parseRegions(const QVariantList &maps)
{
    std::vector<Region> regions;
    regions.reserve(std::size_t(maps.size()));
    for (const QVariant &map : maps)
        regions.push_back(regionFromMap(map.toMap()));
    return regions;
}

// The pixel column (or row) a line at `at` is drawn in; the line at the far edge of the box
// is drawn in its last column, so it stays visible.
int lineCell(double at, int extent)
{
    // The 1e-6 lifts a position that floating arithmetic left just below a whole pixel, such as
    // 119.9999999, into that pixel. A line at the far edge, where at equals extent, is clamped
    // into column extent − 1.
    return std::clamp(int(std::floor(at + 1e-6)), 0, std::max(0, extent - 1));
}

} // namespace

DesignGrid::DesignGrid(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    // Lines are one-pixel fills on whole pixels, so smoothing the painted item would only blur
    // them.
    setAntialiasing(false);
}

void DesignGrid::setStageScale(double scale)
{
    // Setting the same value neither signals nor repaints.
    if (scale == _scale)
        return;
    _scale = scale;
    emit stageScaleChanged();
    update();
}

void DesignGrid::setCanvasW(double w)
{
    if (w == _canvasW)
        return;
    _canvasW = w;
    emit canvasChanged();
    update();
}

void DesignGrid::setCanvasH(double h)
{
    if (h == _canvasH)
        return;
    _canvasH = h;
    emit canvasChanged();
    update();
}

void DesignGrid::setRegions(const QVariantList &regions)
{
    // Unlike the other setters this one has no equality check, so every assignment re-parses and
    // repaints. The maps are kept as given for the getter, and the parsed regions are kept for
    // painting.
    _regionMaps = regions;
    _regions = parseRegions(regions);
    emit regionsChanged();
    update();
}

void DesignGrid::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A move alone leaves the picture as it is; only a new size needs a repaint.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

void DesignGrid::paint(QPainter *painter)
{
    ++_paintCount;
    // The size is rounded up so that a fractional width still covers its last partial pixel.
    const int w = int(std::ceil(width()));
    const int h = int(std::ceil(height()));
    if (w <= 0 || h <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing, false);

    const QColor normal = withOpacity(gridColour, 0.14);
    const QColor strong = withOpacity(gridColour, 0.32);
    // Grid lines follow canvas units times the scale, while the thirds and the centre cross below
    // follow the item's own size.
    for (const GridLine &line : gridLines(_canvasW, _scale))
        painter->fillRect(lineCell(line.at, w), 0, 1, h, line.strong ? strong : normal);
    for (const GridLine &line : gridLines(_canvasH, _scale))
        painter->fillRect(0, lineCell(line.at, h), w, 1, line.strong ? strong : normal);

    const QColor thirds = withOpacity(paleBlue, 0.55);
    for (double f : {1.0 / 3, 2.0 / 3}) {
        painter->fillRect(lineCell(w * f, w), 0, 1, h, thirds);
        painter->fillRect(0, lineCell(h * f, h), w, 1, thirds);
    }
    const QColor centre = withOpacity(cyanLine, 0.8);
    painter->fillRect(lineCell(w / 2.0, w), 0, 1, h, centre);
    painter->fillRect(0, lineCell(h / 2.0, h), w, 1, centre);

    // Outlines have fractional widths such as 1.5 and scaled positions, so they are antialiased;
    // they are drawn last, on top of the grid.
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    for (const Region &region : _regions) {
        const Outline outline = regionOutline(region, _scale);
        QPen pen(withOpacity(outline.color, outline.opacity));
        pen.setWidthF(outline.width);
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        painter->drawRect(outline.rect);
    }
}

DesignOverlayModel::DesignOverlayModel(QObject *parent)
    : QObject(parent)
{
}

void DesignOverlayModel::setTarget(const QString &target)
{
    if (target == _target)
        return;
    _target = target;
    emit changed();
}

void DesignOverlayModel::setStageScale(double scale)
{
    if (scale == _scale)
        return;
    _scale = scale;
    emit scaleChanged();
    // The scale affects both the readout and the labels, because label positions and the 60-pixel
    // width test depend on it.
    emit changed();
    _relabel();
}

void DesignOverlayModel::setCanvasW(double w)
{
    if (w == _canvasW)
        return;
    _canvasW = w;
    emit changed();
}

void DesignOverlayModel::setCanvasH(double h)
{
    if (h == _canvasH)
        return;
    _canvasH = h;
    emit changed();
}

void DesignOverlayModel::setRegions(const QVariantList &regions)
{
    _regionMaps = regions;
    emit regionsChanged();
    // Labels depend only on the maps and the scale; the canvas size and the window do not affect
    // them.
    _relabel();
}

void DesignOverlayModel::setWindowWidth(double w)
{
    if (w == _window.width())
        return;
    _window.setWidth(w);
    emit changed();
}

void DesignOverlayModel::setWindowHeight(double h)
{
    if (h == _window.height())
        return;
    _window.setHeight(h);
    emit changed();
}

void DesignOverlayModel::setDevicePixelRatio(double dpr)
{
    if (dpr == _dpr)
        return;
    _dpr = dpr;
    emit changed();
}

QString DesignOverlayModel::readout() const
{
    // The readout is built anew from the current state on every read.
    Readout r;
    r.target = _target;
    r.canvasW = _canvasW;
    r.canvasH = _canvasH;
    r.scale = _scale;
    r.window = _window;
    r.devicePixelRatio = _dpr;
    r.hover = _hover;
    r.picked = _picked;
    r.pickedAt = _pickedAt;
    return readoutText(r);
}

void DesignOverlayModel::setHover(QPointF p)
{
    // Comparing the empty optional with p is false, so the first hover point always signals.
    if (_hover == p)
        return;
    _hover = p;
    emit changed();
}

void DesignOverlayModel::clearHover()
{
    if (!_hover)
        return;
    _hover.reset();
    emit changed();
}

void DesignOverlayModel::pick(QQuickItem *content, QPointF p)
{
    // Only the latest pick counts: dropping the grab of an earlier one cancels it.
    _grab.reset();
    // The position is computed before the item is checked, so a failed pick still records where it
    // was tapped.
    const QPointF at = toCanvas(p, _scale);
    if (!content || content->width() < 1 || content->height() < 1) {
        _finishPick(std::nullopt, at);
        return;
    }
    // The target size equals the item's size: one image pixel per logical pixel of the stage
    // box, whatever the window's pixel ratio.
    const QSize size(int(std::ceil(content->width())), int(std::ceil(content->height())));
    _grab = content->grabToImage(size);
    // A null grab result ends the pick at once with no colour.
    if (!_grab) {
        _finishPick(std::nullopt, at);
        return;
    }
    // The connection ends with this model: a grab that finishes after the overlay was closed
    // touches nothing.
    QQuickItemGrabResult *result = _grab.data();
    connect(result, &QQuickItemGrabResult::ready, this, [this, result, p, at] {
        // A result that is no longer the current grab belongs to a superseded pick and is ignored.
        if (_grab.data() != result)
            return;
        // p can serve directly as the image pixel because the grab has one image pixel per overlay
        // pixel.
        const std::optional<QColor> colour = pixelAt(result->image(), p);
        // The grab goes once its signal has returned; its picture is not kept.
        QMetaObject::invokeMethod(this, [this, result] {
            if (_grab.data() == result)
                _grab.reset();
        }, Qt::QueuedConnection);
        _finishPick(colour, at);
    });
}

void DesignOverlayModel::_finishPick(std::optional<QColor> colour, QPointF at)
{
    _picked = colour;
    _pickedAt = at;
    // changed is emitted before pickDone, so handlers of pickDone read the new colour and
    // position.
    emit changed();
    emit pickDone();
}

void DesignOverlayModel::_relabel()
{
    QVariantList labels;
    for (const QVariant &value : _regionMaps) {
        // The maps are parsed again here rather than shared with DesignGrid, so the label list
        // depends only on this model's own regions.
        const Region region = regionFromMap(value.toMap());
        const auto text = regionLabel(region, _scale);
        if (!text)
            continue;
        // Label x and y are the region's top-left corner in overlay pixels.
        labels.append(QVariantMap{
            {QStringLiteral("x"), region.rect.left() * _scale},
            {QStringLiteral("y"), region.rect.top() * _scale},
            {QStringLiteral("text"), *text},
            {QStringLiteral("nav"), region.navSector},
            {QStringLiteral("hasColor"), region.color.has_value()},
            {QStringLiteral("color"), region.color.value_or(QColor(Qt::transparent))},
        });
    }
    _labels = labels;
    emit labelsChanged();
}
