/*
 * Defines the console's five metric charts and turns a list of samples into what a chart draws.
 * Each chart names its series with a selector from a sample; chartData runs every selector over
 * the samples, splits each series into runs at missing or non-finite values, and derives the
 * y-axis top, five y ticks and x ticks counted back from now. The other helpers round axis tops,
 * pick time steps, format labels and split a width into chart columns.
 */
#include "support/metric_graphs.h"

#include <algorithm>
#include <cmath>

namespace graphs {

namespace {

const QString accent = QStringLiteral("#0BBBD8");
const QString okColour = QStringLiteral("#49C451");
const QString warningColour = QStringLiteral("#E09A3C");
const QString pingColour = QStringLiteral("#3BD0E8");
constexpr double mib = 1048576.0;

// Keeps a missing latency missing, so the ping line breaks instead of dropping to 0.
std::optional<double> present(std::optional<int> value)
{
    return value ? std::optional<double>(*value) : std::nullopt;
}

} // namespace

const QList<ChartDef> &charts()
{
    // Of these selectors only the ping one can return no value; unread CPU percentages are drawn
    // as 0.
    static const QList<ChartDef> all = {
        {QStringLiteral("CPU"),
         QStringLiteral("%"),
         100.0,
         {{QStringLiteral("Gesamt"), accent, [](const MetricSample &s) { return std::optional<double>(s.cpuSysPct.value_or(0)); }},
          {QStringLiteral("Player"), okColour,
           [](const MetricSample &s) { return std::optional<double>(s.cpuAppPct.value_or(0)); }}}},
        {QStringLiteral("RAM"),
         QStringLiteral("%"),
         100.0,
         {{QStringLiteral("Auslastung"), accent, [](const MetricSample &s) { return std::optional<double>(s.ramPct); }}}},
        {QStringLiteral("FPS"),
         QStringLiteral("/s"),
         std::nullopt,
         {{QStringLiteral("Frames"), okColour, [](const MetricSample &s) { return std::optional<double>(s.fps); }}}},
        {QStringLiteral("IO"),
         QStringLiteral("MB/s"),
         std::nullopt,
         {{QStringLiteral("Read"), accent, [](const MetricSample &s) { return std::optional<double>(s.ioReadBps / mib); }},
          {QStringLiteral("Write"), warningColour,
           [](const MetricSample &s) { return std::optional<double>(s.ioWriteBps / mib); }}}},
        {QStringLiteral("Server-Latenz"),
         QStringLiteral("ms"),
         std::nullopt,
         {{QStringLiteral("Ping"), pingColour, [](const MetricSample &s) { return present(s.latencyMs); }}}},
    };
    return all;
}

QString caption(const ChartDef &chart)
{
    return chart.title + QStringLiteral(" · ") + chart.unit;
}

double graphNiceCeil(double x)
{
    // Zero, negative, NaN and infinite inputs all give 1.
    if (!(x > 0) || !std::isfinite(x))
        return 1;
    // p is the power of ten at or below x and r lies in [1, 10); e.g. x = 36 gives p = 10, r =
    // 3.6, factor 5 and 50, and x = 120 gives p = 100, r = 1.2, factor 2 and 200.
    const double p = std::pow(10.0, std::floor(std::log10(x)));
    const double r = x / p;
    // A tolerance for the binary remainders of the division (0.3 / 0.1 is 2.9999…).
    constexpr double e = 1e-9;
    const double factor = r <= 1 + e ? 1 : r <= 2 + e ? 2 : r <= 5 + e ? 5 : 10;
    return p * factor;
}

int graphTimeStep(double span)
{
    // The first step giving at most five intervals; e.g. a span of 100: 100/15 ≈ 6.7 is too many,
    // 100/30 ≈ 3.3 fits, so 30.
    for (const int step : {15, 30, 60, 120, 300})
        if (span / step <= 5)
            return step;
    return 300;
}

QString graphAxisXLabel(double x)
{
    // x counts back from now, so -45 gives "-45s" and 0 or any positive x gives "jetzt".
    const long long k = std::llround(-x);
    return k > 0 ? QStringLiteral("-%1s").arg(k) : QStringLiteral("jetzt");
}

QString graphAxisYLabel(double y)
{
    // Whole values print without decimals, e.g. 50 gives "50" and 12.5 gives "12.5".
    if (std::abs(y - std::round(y)) < 1e-9)
        return QString::number(std::llround(y));
    return QString::number(y, 'f', 1);
}

QString graphValueLabel(std::optional<double> value, const QString &unit)
{
    if (!value || !std::isfinite(*value))
        return QStringLiteral("—");
    const QString rounded = QString::number(std::llround(*value));
    if (unit == QLatin1String("%"))
        return rounded + QStringLiteral(" %");
    if (unit == QLatin1String("ms"))
        return rounded + QStringLiteral(" ms");
    if (unit == QLatin1String("/s"))
        return rounded + QStringLiteral("/s");
    if (unit == QLatin1String("MB/s"))
        return QString::number(*value, 'f', 1) + QStringLiteral(" MB/s");
    return QString::number(*value, 'f', 1);
}

int graphColumns(double width)
{
    // The floor of width over the minimum chart width, held between one and three columns.
    return int(std::clamp(std::floor(width / minChartWidth), 1.0, 3.0));
}

double graphChartWidth(double width)
{
    const int columns = graphColumns(width);
    // The gaps between columns are taken off before the width is shared.
    return (width - (columns - 1) * chartGap) / columns;
}

ChartData chartData(const ChartDef &chart, const QList<MetricSample> &samples)
{
    ChartData data;
    const qsizetype n = samples.size();
    // One sample or none cannot draw a line, so the chart is marked as still collecting.
    data.collecting = n <= 1;
    // Samples sit one unit apart, so the span is one less than their count, at least 1 and at most
    // maxSpan.
    data.span = int(std::clamp<qsizetype>(n - 1, 1, maxSpan));
    data.step = graphTimeStep(data.span);

    double largest = 0;
    for (const SeriesDef &series : chart.series) {
        QList<QPointF> points;
        QList<QList<QPointF>> runs;
        bool inRun = false;
        for (qsizetype j = 0; j < n; ++j) {
            const std::optional<double> value = series.select(samples.at(j));
            if (!value || !std::isfinite(*value)) {
                inRun = false;
                continue;
            }
            // The newest sample sits at x = 0 and older ones at negative x, e.g. with 5 samples
            // the first is at -4.
            const QPointF point(double(j - n + 1), *value);
            points.append(point);
            if (!inRun)
                runs.append(QList<QPointF>());
            runs.last().append(point);
            inRun = true;
            largest = std::max(largest, *value);
        }
        data.points.append(points);
        data.runs.append(runs);
        // The legend shows the newest sample's value, so a gap at the end reads "—" even when
        // older points exist.
        data.legend.append(graphValueLabel(n > 0 ? series.select(samples.last()) : std::nullopt, chart.unit));
    }

    // Charts without a fixed top scale to 20 % above the largest value; e.g. largest 42 gives
    // 50.4, rounded up to 100.
    data.top = chart.fixedTop ? *chart.fixedTop : graphNiceCeil(1.2 * largest);
    // Covers a fixed top of zero or below; data with no positive values already gets 1 from
    // graphNiceCeil.
    if (!(data.top > 0))
        data.top = 1;
    for (int i = 0; i <= 4; ++i) {
        const double y = data.top * i / 4;
        data.yTicks.append(y);
        data.yLabels.append(graphAxisYLabel(y));
    }
    // Steps counted back from 0, labelled where x is a multiple of the step.
    for (int k = data.span / data.step; k >= 0; --k) {
        // E.g. span 100 and step 30: k runs from 3 to 0, giving ticks at -90, -60, -30 and 0.
        const double x = -double(k) * data.step;
        if (std::fmod(std::abs(x), double(data.step)) > 0.01)
            continue;
        data.xTicks.append(x);
        data.xLabels.append(graphAxisXLabel(x));
    }
    return data;
}

} // namespace graphs
