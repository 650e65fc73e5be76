#include "clock_widget.h"

#include <QMetaObject>
#include <QPainter>

#include <algorithm>

namespace stage {

namespace {

// The segment table, digits 0–9 (bit 0 = a … bit 6 = g).
constexpr std::uint8_t segmentTable[10] = {
    0b0111111, // 0: a b c d e f
    0b0000110, // 1: b c
    0b1011011, // 2: a b d e g
    0b1001111, // 3: a b c d g
    0b1100110, // 4: b c f g
    0b1101101, // 5: a c d f g
    0b1111101, // 6: a c d e f g
    0b0000111, // 7: a b c
    0b1111111, // 8: all
    0b1101111, // 9: a b c d f g
};

struct SegmentPlace
{
    bool horizontal;
    qreal cx;
    qreal cy;
};

// Where each segment sits in a digit, by its centre point in design units.
constexpr SegmentPlace segmentPlaces[7] = {
    {true, 37.5, 6},     // a
    {false, 69, 6},      // b
    {false, 69, 69.5},   // c
    {true, 37.5, 133},   // d
    {false, 6, 69.5},    // e
    {false, 6, 6},       // f
    {true, 37.5, 69.5},  // g
};

} // namespace

std::uint8_t digitSegments(QChar digit)
{
    const int d = digit.unicode() - u'0';
    return d >= 0 && d <= 9 ? segmentTable[d] : 0;
}

QString clockText(int secondOfDay)
{
    const int s = ((secondOfDay % 86400) + 86400) % 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

ClockFace clockFace(const QString &text, QSizeF box, qreal scale)
{
    ClockFace face;
    const qreal u = std::max<qreal>(0, std::min({scale, box.width() / 544.0, box.height() / 159.0}));
    face.unit = u;
    face.cornerRadius = 6 * u;
    face.dotRadius = 7.5 * u;
    const qreal top = 10 * u;
    qreal x = std::max(10 * u, (box.width() - 524 * u) / 2);
    for (const QChar c : text) {
        if (c == u':') {
            face.dots.emplace_back(x + 16.5 * u, top + 47.5 * u);
            face.dots.emplace_back(x + 16.5 * u, top + 91.5 * u);
            x += 32 * u;
            continue;
        }
        const std::uint8_t lit = digitSegments(c);
        for (int i = 0; i < 7; ++i) {
            if (!(lit & (1 << i)))
                continue;
            const SegmentPlace &p = segmentPlaces[i];
            if (p.horizontal)
                face.segments.emplace_back(x + (p.cx - 25.5) * u, top + (p.cy - 6) * u, 51 * u, 12 * u);
            else
                face.segments.emplace_back(x + (p.cx - 6) * u, top + (p.cy + 8) * u, 12 * u, 47.5 * u);
        }
        x += 77 * u;
    }
    return face;
}

} // namespace stage

SevenSegmentClock::SevenSegmentClock(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void SevenSegmentClock::setSecondOfDay(int second)
{
    if (second == _secondOfDay)
        return;
    _secondOfDay = second;
    emit secondOfDayChanged();
    update();
}

void SevenSegmentClock::setColor(const QColor &color)
{
    if (color == _color)
        return;
    _color = color;
    emit colorChanged();
    update();
}

void SevenSegmentClock::setStageScale(qreal scale)
{
    if (qFuzzyCompare(scale, _scale))
        return;
    _scale = scale;
    emit stageScaleChanged();
    update();
}

void SevenSegmentClock::paint(QPainter *painter)
{
    const stage::ClockFace face = stage::clockFace(text(), size(), _scale);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(_color);
    for (const QRectF &segment : face.segments)
        painter->drawRoundedRect(segment, face.cornerRadius, face.cornerRadius);
    for (const QPointF &dot : face.dots)
        painter->drawEllipse(dot, face.dotRadius, face.dotRadius);
    ++_paintCount;
    // paint() may run on the render thread; the count is announced on the item's thread.
    QMetaObject::invokeMethod(this, &SevenSegmentClock::painted, Qt::QueuedConnection);
}
