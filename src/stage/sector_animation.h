#pragma once

// The entry animations of a layout's regions (numbers 1–10): for a number, the region's place
// on the design canvas and the progress, the effect to apply at that moment. Pure; the clock
// runs in SectorEntry.qml through SectorEntryFx.

#include <QObject>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <initializer_list>

namespace stage {

// Canvas units of the design canvas.
struct EntryGeom
{
    double canvasW = 0;
    double width = 0; // the region's width
    double left = 0;
    double top = 0;
};

// The effect at one moment; default-constructed it is neutral.
struct EntryFx
{
    double opacity = 1;
    double scaleX = 1;
    double scaleY = 1;
    double dx = 0; // canvas units
    double dy = 0;
    double rotationDeg = 0;

    bool isNeutral() const
    {
        return opacity == 1 && scaleX == 1 && scaleY == 1 && dx == 0 && dy == 0 && rotationDeg == 0;
    }
};

// Milliseconds the animation of `number` runs; 0 for a number that is no animation.
int entryDurationMs(int number);

// The effect of animation `number` at progress t (0–1) for a region at `geom`; neutral for a
// number that is no animation.
EntryFx sectorEntryFx(int number, const EntryGeom &geom, double t);

// Piecewise-linear keyframes: the first value at or before the first time, the last after the
// last time, linear between the two keyframes around `ms`.
double keyframes(std::initializer_list<double> times, std::initializer_list<double> values, double ms);

// The cubic Bézier of (p0, p1, p2, p3) at u, minus p3: the horizontal offset of a curved
// fly-in that ends in place.
double curveDx(double p0, double p1, double p2, double p3, double u);

// The cubic Bézier of (top, 1.5·top, 1.5·top, top) at u, minus top: a dip that is 0 at both
// ends and 0.375·top halfway.
double curveDy(double top, double u);

// The fly-in with a spin over the first 2 s from x = c, then a wobble until 4 s.
EntryFx flyInAndWobble(const EntryGeom &geom, double ms, double b, double c);

} // namespace stage

// QML: the effect of a region's entry animation at progress `t`, for SectorEntry.qml.
class SectorEntryFx : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int number READ number WRITE setNumber NOTIFY inputsChanged)
    Q_PROPERTY(double canvasW READ canvasW WRITE setCanvasW NOTIFY inputsChanged)
    Q_PROPERTY(QRectF regionRect READ regionRect WRITE setRegionRect NOTIFY inputsChanged)
    Q_PROPERTY(double t READ t WRITE setT NOTIFY inputsChanged)
    Q_PROPERTY(int durationMs READ durationMs NOTIFY inputsChanged)
    Q_PROPERTY(bool animated READ animated NOTIFY inputsChanged)
    Q_PROPERTY(double opacity READ opacity NOTIFY inputsChanged)
    Q_PROPERTY(double scaleX READ scaleX NOTIFY inputsChanged)
    Q_PROPERTY(double scaleY READ scaleY NOTIFY inputsChanged)
    Q_PROPERTY(double dx READ dx NOTIFY inputsChanged)
    Q_PROPERTY(double dy READ dy NOTIFY inputsChanged)
    Q_PROPERTY(double rotationDeg READ rotationDeg NOTIFY inputsChanged)

public:
    explicit SectorEntryFx(QObject *parent = nullptr) : QObject(parent) {}

    int number() const { return _number; }
    void setNumber(int number);
    double canvasW() const { return _geom.canvasW; }
    void setCanvasW(double w);
    QRectF regionRect() const { return _rect; }
    void setRegionRect(const QRectF &rect);
    double t() const { return _t; }
    void setT(double t);

    int durationMs() const { return stage::entryDurationMs(_number); }
    // The number is an animation (1–10).
    bool animated() const { return durationMs() > 0; }

    // Neutral once t has reached its end.
    double opacity() const { return _fx.opacity; }
    double scaleX() const { return _fx.scaleX; }
    double scaleY() const { return _fx.scaleY; }
    double dx() const { return _fx.dx; }
    double dy() const { return _fx.dy; }
    double rotationDeg() const { return _fx.rotationDeg; }

signals:
    void inputsChanged();

private:
    void _update();

    int _number = 0;
    QRectF _rect;
    stage::EntryGeom _geom;
    double _t = 0;
    stage::EntryFx _fx;
};
