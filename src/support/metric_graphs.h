#pragma once

// The rules of the metric graphs: five line charts (CPU, RAM, frame rate, disk I/O, server
// latency) over the sampler's ring of the last two minutes, newest sample at x = 0. Which
// values each chart draws, the top of its y axis, its time span and label steps, the label
// texts and the grid of charts. Pure functions; the views only draw what these give.

#include "support/metrics_sampler.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace graphs {

constexpr double minChartWidth = 340; // a chart column needs at least this much width
constexpr double chartGap = 16;       // between charts, in both directions
constexpr double chartHeight = 148;   // the plot area ("sammle …" while there is nothing to draw)
constexpr int maxSpan = 120;          // seconds: the sampler's ring

// One line of a chart: its legend text, colour ("#RRGGBB") and value of a sample (none leaves
// a gap).
struct SeriesDef
{
    QString name;
    QString color;
    std::function<std::optional<double>(const MetricSample &)> select;
};

struct ChartDef
{
    QString title;
    QString unit;
    std::optional<double> fixedTop;
    QList<SeriesDef> series;
};

// The five charts, in the order they are drawn.
const QList<ChartDef> &charts();

// What one chart draws for a ring of samples.
struct ChartData
{
    bool collecting = true;              // at most one sample: "sammle …" instead of a chart
    double top = 1;                      // the y axis runs from 0 to top
    int span = 1;                        // the x axis runs from -span to 0 (seconds)
    int step = 15;                       // seconds between vertical grid lines
    QList<QList<QPointF>> points;        // per series, the present values (gaps left out)
    QList<QList<QList<QPointF>>> runs;   // per series, the unbroken runs of points between gaps
    QList<double> yTicks;                // 0, top/4, …, top
    QStringList yLabels;
    QList<double> xTicks;                // the labelled step positions from -span to 0
    QStringList xLabels;
    QStringList legend;                  // per series, the newest value's label ("—" when none)
};

ChartData chartData(const ChartDef &chart, const QList<MetricSample> &samples);

// The title and unit above a chart: "CPU · %".
QString caption(const ChartDef &chart);

// A round top for an axis: 1, 2, 5 or 10 times a power of ten, at least x (1 for x ≤ 0).
double graphNiceCeil(double x);
// Seconds between grid lines: the first of 15, 30, 60, 120, 300 giving at most five steps.
int graphTimeStep(double span);
// "-90s" for x = -90, "jetzt" at 0.
QString graphAxisXLabel(double x);
// Whole numbers without decimals, others with one.
QString graphAxisYLabel(double y);
// The legend's value text for a unit ("—" for none).
QString graphValueLabel(std::optional<double> value, const QString &unit);

// How many charts sit side by side in `width`: floor(width / 340), 1 to 3.
int graphColumns(double width);
// The width of one chart in that grid.
double graphChartWidth(double width);

} // namespace graphs
