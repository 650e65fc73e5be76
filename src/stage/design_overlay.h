#pragma once

// The design overlay's geometry and texts, as pure functions: the measuring grid in canvas
// units, the region outlines and labels, the readout bar and the pixel read of a grabbed stage.
// The overlay lies exactly over the stage box, so a point p of the overlay is the canvas point
// p / scale. The QML items that draw these live in design_overlay_items.h.

#include "stage/page.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace design_overlay {

// Grid steps in canvas units: a line every gridStep, a stronger one every strongStep.
inline constexpr double gridStep = 120;
inline constexpr double strongStep = 480;

// One grid line: its position in overlay pixels (canvas coordinate × scale).
struct GridLine
{
    double at = 0;
    bool strong = false;
    bool operator==(const GridLine &) const = default;
};

// The lines across one axis of a canvas `canvasSize` units long: canvas 0, 120, 240, … up to
// and including canvasSize, each at its canvas coordinate × scale.
std::vector<GridLine> gridLines(double canvasSize, double scale);

// A region as the overlay reads it from its map ("Left", "Top", "Width", "Height" missing = 0,
// "Opacity" missing = 1, "SektorTyp" 8 = navigation button, "SektorName", "Id",
// "HintergrundFarbe").
struct Region
{
    QRectF rect; // canvas units
    double opacity = 1;
    bool navSector = false;
    QString sektorName;
    QString id;
    std::optional<QColor> color;
};

Region regionFromMap(const QVariantMap &map);
// The map of a region on the page on show, with the keys regionFromMap reads.
QVariantMap regionMap(const stage::PageRegion &region);

// How a region's outline is stroked over the stage box.
struct Outline
{
    QRectF rect; // overlay pixels
    QColor color;
    double width = 1;
    double opacity = 1;
};
Outline regionOutline(const Region &region, double scale);

// The name a label shows: "SektorName" trimmed, else the first eight characters of "Id", else "?".
QString regionName(const Region &region);

// The label text "name  L,T  W×H"; none when the region gets no label (invisible, or narrower
// than 60 pixels on screen).
std::optional<QString> regionLabel(const Region &region, double scale);

// Colours of the overlay.
inline const QColor accent{0x0B, 0xBB, 0xD8};   // outlines of ordinary regions
inline const QColor paleBlue{0xA5, 0xCD, 0xD3}; // navigation buttons, thirds
inline const QColor cyanLine{0x3B, 0xD0, 0xE8}; // centre cross, crosshair, label text
inline const QColor gridColour{0xF4, 0xF7, 0xF8};

// The canvas point of overlay point p.
QPointF toCanvas(QPointF p, double scale);

// The black margins around a stage box of canvasW·scale × canvasH·scale centred in a window.
QPointF letterbox(QSizeF window, double canvasW, double canvasH, double scale);

// What the readout bar shows.
struct Readout
{
    QString target;
    double canvasW = 0;
    double canvasH = 0;
    double scale = 0;
    QSizeF window;
    double devicePixelRatio = 1;
    std::optional<QPointF> hover;     // overlay pixels
    std::optional<QColor> picked;
    std::optional<QPointF> pickedAt;  // canvas units
};
// The readout's parts joined by "   ·   ".
QString readoutText(const Readout &readout);

// The colour "#AARRGGBB" in upper case.
QString hexArgb(const QColor &colour);

// The pixel of `image` at p (rounded, clamped into the image), as stored (unpremultiplied);
// none for a null image.
std::optional<QColor> pixelAt(const QImage &image, QPointF p);

} // namespace design_overlay
