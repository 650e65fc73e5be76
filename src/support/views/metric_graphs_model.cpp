#include "support/views/metric_graphs_model.h"

#include "support/metrics_sampler.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QLineSeries>
#include <QLinearGradient>
#include <QXYSeries>

#include <cmath>
#include <limits>

MetricChartModel::MetricChartModel(int index, QObject *parent)
    : QObject(parent)
    , _index(index)
{
    _data = graphs::chartData(graphs::charts().at(index), {});
    _series.resize(seriesCount());
}

QString MetricChartModel::caption() const
{
    return graphs::caption(graphs::charts().at(_index));
}

int MetricChartModel::seriesCount() const
{
    return int(graphs::charts().at(_index).series.size());
}

QStringList MetricChartModel::names() const
{
    QStringList out;
    for (const graphs::SeriesDef &series : graphs::charts().at(_index).series)
        out.append(series.name);
    return out;
}

QVariantList MetricChartModel::colors() const
{
    QVariantList out;
    for (const graphs::SeriesDef &series : graphs::charts().at(_index).series)
        out.append(QColor(series.color));
    return out;
}

void MetricChartModel::bindSeries(int index, QObject *series)
{
    if (index < 0 || index >= _series.size())
        return;
    if (auto *line = qobject_cast<QXYSeries *>(series))
        _series[index].append(line);
    _push();
}

void MetricChartModel::bindArea(QObject *object)
{
    auto *area = qobject_cast<QAreaSeries *>(object);
    if (!area || seriesCount() != 1)
        return;
    QColor top(graphs::charts().at(_index).series.first().color);
    QColor bottom = top;
    top.setAlphaF(0.26f);
    bottom.setAlphaF(0);
    // Relative to the filled shape: its top edge to its bottom edge.
    QLinearGradient gradient(0, 0, 0, 1);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    area->setBrush(gradient);
    _fill = area->upperSeries();
    _push();
}

void MetricChartModel::bindAxes(QObject *x, QObject *y)
{
    _x = qobject_cast<QCategoryAxis *>(x);
    _y = qobject_cast<QCategoryAxis *>(y);
    _push();
}

void MetricChartModel::update(const QList<MetricSample> &samples)
{
    _data = graphs::chartData(graphs::charts().at(_index), samples);
    _push();
    emit changed();
}

namespace {

// A category axis from `min` to `max` with a label at each tick; a label that repeats (tiny
// tops rounded to one decimal) is left out, since the axis keys its labels by text.
void setTicks(QCategoryAxis *axis, double min, double max, const QList<double> &ticks, const QStringList &labels)
{
    QStringList keptLabels;
    QList<double> keptTicks;
    for (qsizetype i = 0; i < ticks.size(); ++i) {
        if ((!keptTicks.isEmpty() && ticks.at(i) <= keptTicks.last()) || keptLabels.contains(labels.at(i)))
            continue;
        keptLabels.append(labels.at(i));
        keptTicks.append(ticks.at(i));
    }
    // Most seconds change nothing on the axes: leave them alone then.
    bool same = axis->min() == min && axis->max() == max && axis->categoriesLabels() == keptLabels;
    for (qsizetype i = 0; same && i < keptLabels.size(); ++i)
        same = axis->endValue(keptLabels.at(i)) == keptTicks.at(i);
    if (same)
        return;
    for (const QString &label : axis->categoriesLabels())
        axis->remove(label);
    // Below the first tick, so that a tick at the minimum is a category of its own.
    axis->setStartValue(min - 1);
    axis->setRange(min, max);
    for (qsizetype i = 0; i < keptLabels.size(); ++i)
        axis->append(keptLabels.at(i), keptTicks.at(i));
}

} // namespace

void MetricChartModel::_push()
{
    for (qsizetype i = 0; i < _series.size() && i < _data.runs.size(); ++i) {
        // Runs of measured points, separated by a NaN point where a value is missing: the line
        // breaks there instead of bridging the gap.
        QList<QPointF> points;
        for (const QList<QPointF> &run : _data.runs.at(i)) {
            if (!points.isEmpty())
                points.append(QPointF(run.first().x() - 0.5, std::numeric_limits<double>::quiet_NaN()));
            points.append(run);
        }
        for (const QPointer<QXYSeries> &line : _series.at(i))
            if (line)
                line->replace(points);
    }
    if (_fill && !_data.runs.isEmpty()) {
        // The fill's outline drops to 0 at both ends of every run, so a gap stays unfilled.
        QList<QPointF> outline;
        for (const QList<QPointF> &run : _data.runs.first()) {
            outline.append(QPointF(run.first().x(), 0));
            outline.append(run);
            outline.append(QPointF(run.last().x(), 0));
        }
        _fill->replace(outline);
    }
    if (_x)
        setTicks(_x, -_data.span, 0, _data.xTicks, _data.xLabels);
    if (_y)
        setTicks(_y, 0, _data.top, _data.yTicks, _data.yLabels);
}

MetricGraphsModel::MetricGraphsModel(QObject *parent)
    : QObject(parent)
{
    for (int i = 0; i < graphs::charts().size(); ++i)
        _charts.append(new MetricChartModel(i, this));
}

QObject *MetricGraphsModel::sampler() const
{
    return _sampler;
}

void MetricGraphsModel::setSampler(QObject *object)
{
    auto *sampler = qobject_cast<MetricsSampler *>(object);
    if (sampler == _sampler)
        return;
    if (_sampler)
        disconnect(_sampler, nullptr, this, nullptr);
    _sampler = sampler;
    if (_sampler)
        connect(_sampler, &MetricsSampler::changed, this, &MetricGraphsModel::refresh);
    emit samplerChanged();
    refresh();
}

void MetricGraphsModel::refresh()
{
    const QList<MetricSample> samples = _sampler ? _sampler->samples() : QList<MetricSample>{};
    for (QObject *chart : _charts)
        static_cast<MetricChartModel *>(chart)->update(samples);
    _sampleCount = int(samples.size());
    emit changed();
}
