#pragma once

// The digital clock of clock spots: the local time as a seven-segment display ("hh:mm:ss").
// clockFace() is the geometry as a pure function; SevenSegmentClock draws it for QML.

#include <QColor>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <vector>

namespace stage {

// Segments of one digit, bit 0 = a (top), 1 = b (upper right), 2 = c (lower right),
// 3 = d (bottom), 4 = e (lower left), 5 = f (upper left), 6 = g (middle). 0 for a non-digit.
std::uint8_t digitSegments(QChar digit);

// "hh:mm:ss" for a second of the day (24-hour clock, leading zeros); wraps at midnight.
QString clockText(int secondOfDay);

struct ClockFace
{
    // One design unit in screen units: min(scale, W / 544, H / 159).
    qreal unit = 0;
    // The lit segments, left to right, each a rounded rectangle with cornerRadius.
    std::vector<QRectF> segments;
    qreal cornerRadius = 0;
    // The colon dots (centres), each a filled circle of dotRadius.
    std::vector<QPointF> dots;
    qreal dotRadius = 0;
};

// The clock showing `text` ("hh:mm:ss") in a box of `box` (screen units) on a stage of `scale`:
// 544 × 159 design units, shrunk to fit the box, never larger than the design size on the
// stage; centred horizontally, at least 10 units from the left, 10 units from the top.
ClockFace clockFace(const QString &text, QSizeF box, qreal scale);

} // namespace stage

// The seven-segment clock as one painted item: set `secondOfDay`, `color` and `stageScale`;
// it repaints only when one of them (or its size) changes.
class SevenSegmentClock : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int secondOfDay READ secondOfDay WRITE setSecondOfDay NOTIFY secondOfDayChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal stageScale READ stageScale WRITE setStageScale NOTIFY stageScaleChanged)
    Q_PROPERTY(QString text READ text NOTIFY secondOfDayChanged)
    // How many times it was painted (for tests and the drift measurement).
    Q_PROPERTY(int paintCount READ paintCount NOTIFY painted)

public:
    explicit SevenSegmentClock(QQuickItem *parent = nullptr);

    int secondOfDay() const { return _secondOfDay; }
    void setSecondOfDay(int second);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    qreal stageScale() const { return _scale; }
    void setStageScale(qreal scale);
    QString text() const { return stage::clockText(_secondOfDay); }
    int paintCount() const { return _paintCount; }

    void paint(QPainter *painter) override;

signals:
    void secondOfDayChanged();
    void colorChanged();
    void stageScaleChanged();
    void painted();

private:
    int _secondOfDay = 0;
    QColor _color = Qt::black;
    qreal _scale = 1;
    int _paintCount = 0;
};
