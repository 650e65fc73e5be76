/*
 * Turns region maps, grid settings and readout state into plain values that the overlay items
 * draw. gridLines spaces lines in canvas units and scales them to overlay pixels. regionFromMap
 * and regionMap convert between a region map and its fields using the same keys, and regionOutline
 * and regionLabel derive the stroke and the text from a Region and the stage scale. readoutText
 * assembles the status line from a Readout with the help of letterbox, toCanvas and hexArgb, and
 * pixelAt reads one unpremultiplied pixel of a grabbed image. The functions keep no state, so
 * callers may use them in any order.
 */
#include "design_overlay.h"

#include "library/model.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace design_overlay {

namespace {

QString rounded(double value)
{
    // llround rounds halves away from zero, so 2.5 shows as "3" and -2.5 as "-3".
    return QString::number(std::llround(value));
}

double number(const QVariantMap &map, const char *key, double fallback)
{
    // A missing key, a null value and a value that does not convert or is infinite or NaN all give
    // the fallback, so a map with "Width": "abc" reads as width 0.
    const QVariant value = map.value(QLatin1String(key));
    if (!value.isValid() || value.isNull())
        return fallback;
    bool ok = false;
    const double n = value.toDouble(&ok);
    return ok && std::isfinite(n) ? n : fallback;
}

} // namespace

std::vector<GridLine> gridLines(double canvasSize, double scale)
{
    std::vector<GridLine> lines;
    // The negated comparison also rejects NaN, which fails every comparison, so a negative, NaN or
    // infinite size gives no lines.
    if (!(canvasSize >= 0) || !std::isfinite(canvasSize))
        return lines;
    // Example: canvasSize 1080 gives count 9 and ten lines at 0, 120, … 1080, of which 0, 480 and
    // 960 are strong. With scale 0.5 they lie at 0, 60, … 540 overlay pixels.
    const auto count = qint64(std::floor(canvasSize / gridStep));
    lines.reserve(std::size_t(count + 1));
    for (qint64 i = 0; i <= count; ++i) {
        const double canvas = double(i) * gridStep;
        // Canvas coordinates here are whole multiples of 120, so the fmod test against 480 is
        // exact.
        lines.push_back({canvas * scale, std::fmod(canvas, strongStep) == 0});
    }
    return lines;
}

Region regionFromMap(const QVariantMap &map)
{
    Region region;
    region.rect = QRectF(number(map, "Left", 0), number(map, "Top", 0), number(map, "Width", 0),
                         number(map, "Height", 0));
    region.opacity = number(map, "Opacity", 1);
    // Only type 8 marks a navigation button; any other or missing type is an ordinary region.
    region.navSector = number(map, "SektorTyp", 0) == 8;
    region.sektorName = map.value(QStringLiteral("SektorName")).toString();
    region.id = map.value(QStringLiteral("Id")).toString();
    // The colour stays empty unless model::qztColor yields one for the "HintergrundFarbe" string.
    if (const auto colour = model::qztColor(map.value(QStringLiteral("HintergrundFarbe")).toString()))
        region.color = QColor::fromRgba(colour->argb());
    return region;
}

QVariantMap regionMap(const stage::PageRegion &region)
{
    QVariantMap map{
        {QStringLiteral("Left"), region.rect.left()},
        {QStringLiteral("Top"), region.rect.top()},
        {QStringLiteral("Width"), region.rect.width()},
        {QStringLiteral("Height"), region.rect.height()},
        {QStringLiteral("Opacity"), region.opacity},
        {QStringLiteral("SektorTyp"), region.navSector ? 8 : 0},
        {QStringLiteral("SektorName"), region.name},
        {QStringLiteral("Id"), region.id},
    };
    // With no colour the key is left out, so regionFromMap reading this map leaves color empty
    // again.
    if (region.color)
        map.insert(QStringLiteral("HintergrundFarbe"), hexArgb(QColor::fromRgba(region.color->argb())));
    return map;
}

Outline regionOutline(const Region &region, double scale)
{
    Outline outline;
    outline.rect = QRectF(region.rect.left() * scale, region.rect.top() * scale, region.rect.width() * scale,
                          region.rect.height() * scale);
    outline.color = region.navSector ? paleBlue : accent;
    // An invisible region is still outlined, only thinner and fainter, so it can still be found on
    // the stage.
    const bool hidden = region.opacity <= 0;
    outline.width = hidden ? 1 : 1.5;
    outline.opacity = hidden ? 0.35 : 0.9;
    return outline;
}

QString regionName(const Region &region)
{
    const QString name = region.sektorName.trimmed();
    if (!name.isEmpty())
        return name;
    // Example: no name and Id "a1b2c3d4e5" gives "a1b2c3d4".
    return region.id.isEmpty() ? QStringLiteral("?") : region.id.left(8);
}

std::optional<QString> regionLabel(const Region &region, double scale)
{
    // Example: a region 200 units wide at scale 0.25 is 50 pixels on screen, so it gets no label.
    if (region.opacity <= 0 || region.rect.width() * scale < 60)
        return std::nullopt;
    const QRectF &r = region.rect;
    return regionName(region) + QStringLiteral("  ") + rounded(r.left()) + u',' + rounded(r.top())
        + QStringLiteral("  ") + rounded(r.width()) + QChar(0x00D7) + rounded(r.height());
}

QPointF toCanvas(QPointF p, double scale)
{
    // A zero or negative scale maps every point to the origin instead of dividing by it.
    return scale > 0 ? p / scale : QPointF();
}

QPointF letterbox(QSizeF window, double canvasW, double canvasH, double scale)
{
    // Each margin is half the room left over on its axis, never below 0. Example: window 1920×1200
    // and canvas 1920×1080 at scale 1 give (0, 60).
    const double lx = std::clamp((window.width() - canvasW * scale) / 2, 0.0, std::max(0.0, window.width()));
    const double ly = std::clamp((window.height() - canvasH * scale) / 2, 0.0, std::max(0.0, window.height()));
    return {lx, ly};
}

QString hexArgb(const QColor &colour)
{
    // QColor::rgba gives 0xAARRGGBB, padded to eight hex digits, so opaque red reads "#FFFF0000".
    return QStringLiteral("#%1").arg(colour.rgba(), 8, 16, QLatin1Char('0')).toUpper();
}

QString readoutText(const Readout &r)
{
    QStringList parts;
    parts << r.target;
    parts << QStringLiteral("Canvas ") + rounded(r.canvasW) + QChar(0x00D7) + rounded(r.canvasH);
    parts << QStringLiteral("Scale ") + QString::number(r.scale * 100, 'f', 1) + QStringLiteral(" %");
    parts << QStringLiteral("Fenster ") + rounded(r.window.width()) + QChar(0x00D7) + rounded(r.window.height())
            + QStringLiteral(" @") + QString::number(r.devicePixelRatio, 'f', 2) + QChar(0x00D7);
    const QPointF margin = letterbox(r.window, r.canvasW, r.canvasH, r.scale);
    // The letterbox part appears only when a margin is at least one pixel wide.
    if (margin.x() >= 1 || margin.y() >= 1)
        parts << QStringLiteral("Letterbox ") + rounded(margin.x()) + u'/' + rounded(margin.y()) + QStringLiteral(" px");
    if (r.hover) {
        // The hover point is held in overlay pixels and is shown in canvas units.
        const QPointF c = toCanvas(*r.hover, r.scale);
        parts << QStringLiteral("Cursor ") + rounded(c.x()) + u',' + rounded(c.y());
    }
    if (r.picked) {
        // A pick without a position shows 0,0.
        const QPointF at = r.pickedAt.value_or(QPointF());
        parts << QString(QChar(0x2B1B)) + u' ' + hexArgb(*r.picked) + QStringLiteral(" @ ") + rounded(at.x()) + u','
                + rounded(at.y());
    }
    return parts.join(QStringLiteral("   \u00B7   "));
}

std::optional<QColor> pixelAt(const QImage &image, QPointF p)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    // A NaN or infinite coordinate reads the pixel at 0 on that axis.
    const double px = std::isfinite(p.x()) ? p.x() : 0;
    const double py = std::isfinite(p.y()) ? p.y() : 0;
    // The inner clamp keeps llround within the range of long long, and the outer one puts the
    // point on the image, so (-3.4, 10.6) reads pixel (0, 11) of an image at least 12 pixels high.
    const int x = int(std::clamp<double>(std::llround(std::clamp(px, -1e9, 1e9)), 0, image.width() - 1));
    const int y = int(std::clamp<double>(std::llround(std::clamp(py, -1e9, 1e9)), 0, image.height() - 1));
    // Straight (not premultiplied) bytes, so a half-transparent pixel keeps its colour.
    const QImage rgba = image.copy(x, y, 1, 1).convertToFormat(QImage::Format_RGBA8888);
    const uchar *bytes = rgba.constBits();
    return QColor(bytes[0], bytes[1], bytes[2], bytes[3]);
}

} // namespace design_overlay
