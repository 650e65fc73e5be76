/*
 * Computes, for a region's entry animation number and its progress, the opacity, scale, offset and
 * rotation to apply, and publishes them to QML through SectorEntryFx. sectorEntryFx turns progress
 * into milliseconds with entryDurationMs, then picks a fade, a scale, a straight slide, a curved
 * fly-in with a spin, a keyframed slide with a bounce, or a fly-in followed by a wobble. Each
 * SectorEntryFx setter stores its input only when it changes, then recomputes the effect once and
 * emits inputsChanged so that QML rereads every output.
 */
#include "sector_animation.h"

#include <algorithm>
#include <iterator>

namespace stage {

int entryDurationMs(int number)
{
    switch (number) {
    case 1:
    case 6:
    case 10:
        return 4000;
    case 2:
    case 3:
    case 5:
    case 7:
    case 9:
        return 2000;
    case 4:
    case 8:
        return 3000;
    default:
        return 0;
    }
}

// Times must be ascending, and extra entries in the longer list are ignored. Example: times {0,
// 750, 1000} with values {800, 0, -50} at ms 875: i stops at 2, span is 250, and the result is 0 +
// (-50)·125/250 = -25.
double keyframes(std::initializer_list<double> times, std::initializer_list<double> values, double ms)
{
    const double *t = std::data(times);
    const double *v = std::data(values);
    const auto n = std::min(times.size(), values.size());
    if (n == 0)
        return 0;
    if (ms <= t[0])
        return v[0];
    if (ms > t[n - 1])
        return v[n - 1];
    // The first keyframe whose time is not less than ms, and the one before it.
    std::size_t i = 1;
    // Stopping at the last keyframe is enough because the check above has already handled an ms
    // past the last time.
    while (i < n - 1 && t[i] < ms)
        ++i;
    const double span = t[i] - t[i - 1];
    // Two keyframes at the same time make a jump, and the later value is taken.
    if (span <= 0)
        return v[i];
    return v[i - 1] + (v[i] - v[i - 1]) * (ms - t[i - 1]) / span;
}

double curveDx(double p0, double p1, double p2, double p3, double u)
{
    const double r = 1 - u;
    // Subtracting p3 turns the point into an offset from the end position, so the result is p0 −
    // p3 at u = 0 and 0 at u = 1.
    return r * r * r * p0 + 3 * r * r * u * p1 + 3 * r * u * u * p2 + u * u * u * p3 - p3;
}

double curveDy(double top, double u)
{
    return curveDx(top, 1.5 * top, 1.5 * top, top, u);
}

EntryFx flyInAndWobble(const EntryGeom &geom, double ms, double b, double c)
{
    EntryFx fx;
    if (ms <= 2000) {
        // The first 2 s map to u 0…1 of the curved path. At 2000 ms the spin has ended and dx is
        // 0, which is where the wobble keyframes start.
        const double u = ms / 2000;
        fx.dx = curveDx(c, c - b, b + geom.left, geom.left, u);
        fx.dy = curveDy(geom.top, u);
        fx.rotationDeg = (1 - u) * 180;
    } else {
        // After 2 s only dx moves, and dy and rotation stay neutral.
        fx.dx = keyframes({2000, 3000, 3500, 4000}, {0, 50, -50, 0}, ms);
    }
    return fx;
}

EntryFx sectorEntryFx(int number, const EntryGeom &g, double t)
{
    // Keyframed cases work in milliseconds: number 5 (2000 ms) at t 0.5 is 1000 ms, which gives dx
    // −50.
    const double ms = entryDurationMs(number) * t;
    EntryFx fx;
    switch (number) {
    case 1:
        fx.opacity = t;
        break;
    case 2:
        fx.scaleX = fx.scaleY = t;
        break;
    case 3:
        // At t 0 the region's right edge sits on the canvas's right edge (left + dx = canvasW −
        // width), and dx then falls linearly to 0.
        fx.dx = (1 - t) * (g.canvasW - g.width - g.left);
        break;
    case 4: {
        // The control points lie a quarter of the way in from each end, and the path starts with
        // the region's left edge at canvasW.
        const double o = (g.canvasW - g.left) / 4;
        fx.dx = curveDx(g.canvasW, g.canvasW - o, g.left + o, g.left, t);
        fx.dy = curveDy(g.top, t);
        fx.rotationDeg = (1 - t) * 180;
        break;
    }
    case 5:
        fx.dx = keyframes({0, 750, 1000, 1250, 1500, 2000}, {g.canvasW, 0, -50, 0, 50, 0}, ms);
        break;
    case 6:
        fx = flyInAndWobble(g, ms, (g.canvasW - g.left) / 4, g.canvasW);
        break;
    case 7:
        // At t 0 the region's right edge touches the canvas's left edge (left + dx = −width).
        fx.dx = (1 - t) * (-g.width - g.left);
        break;
    case 8: {
        const double o = (-g.width - g.left) / 4;
        fx.dx = curveDx(-g.width, -g.width + o, g.left - o, g.left, t);
        fx.dy = curveDy(g.top, t);
        fx.rotationDeg = (1 - t) * 180;
        break;
    }
    case 9:
        fx.dx = keyframes({0, 750, 1000, 1250, 1500, 2000}, {-(g.left + g.width), 0, 50, 0, -50, 0}, ms);
        break;
    case 10:
        // This is the same as number 6 but starts with the region's left edge at x 0.
        fx = flyInAndWobble(g, ms, (0 - g.left) / 4, 0);
        break;
    default:
        break;
    }
    return fx;
}

} // namespace stage

void SectorEntryFx::setNumber(int number)
{
    // An unchanged input returns early, so no recompute and no signal follow.
    if (number == _number)
        return;
    _number = number;
    _update();
}

void SectorEntryFx::setCanvasW(double w)
{
    if (w == _geom.canvasW)
        return;
    _geom.canvasW = w;
    _update();
}

void SectorEntryFx::setRegionRect(const QRectF &rect)
{
    if (rect == _rect)
        return;
    _rect = rect;
    // Only x, y and width feed the geometry, while the height is kept in _rect alone.
    _geom.left = rect.x();
    _geom.top = rect.y();
    _geom.width = rect.width();
    _update();
}

void SectorEntryFx::setT(double t)
{
    // Progress is clamped before the comparison, so repeated out-of-range writes cause no
    // recompute.
    t = std::clamp(t, 0.0, 1.0);
    if (t == _t)
        return;
    _t = t;
    _update();
}

void SectorEntryFx::_update()
{
    // At its end the region's view is shown unchanged, whatever the formula gives there.
    _fx = _t >= 1 ? stage::EntryFx{} : stage::sectorEntryFx(_number, _geom, _t);
    // One signal serves every property, so a change to any input makes QML reread every output,
    // durationMs and animated included.
    emit inputsChanged();
}
