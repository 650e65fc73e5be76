#pragma once

// The metric graphs as QML draws them: one MetricChartModel per chart (caption, series names
// and colours, y top, time span, legend texts), fed from the metrics sampler on every change.
// The chart view hands its line series and axes to its chart once; from then on each change
// replaces the series' points and the axes' labels in C++, so nothing is rebuilt in QML.

#include "support/metric_graphs.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>

class MetricsSampler;
class QAbstractSeries;
class QCategoryAxis;
class QXYSeries;
class QLineSeries;
class QAreaSeries;

class MetricChartModel : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString caption READ caption CONSTANT)
    Q_PROPERTY(int seriesCount READ seriesCount CONSTANT)
    Q_PROPERTY(QStringList names READ names CONSTANT)
    Q_PROPERTY(QVariantList colors READ colors CONSTANT)
    Q_PROPERTY(bool collecting READ collecting NOTIFY changed)
    Q_PROPERTY(double top READ top NOTIFY changed)
    Q_PROPERTY(int span READ span NOTIFY changed)
    Q_PROPERTY(QStringList legend READ legend NOTIFY changed)

public:
    MetricChartModel(int index, QObject *parent);

    QString caption() const;
    int seriesCount() const;
    QStringList names() const;
    QVariantList colors() const;
    bool collecting() const { return _data.collecting; }
    double top() const { return _data.top; }
    int span() const { return _data.span; }
    QStringList legend() const { return _data.legend; }
    const graphs::ChartData &data() const { return _data; }

    // A line that draws series `index` (a LineSeries, or the upper line of an AreaSeries):
    // every point replaced on change. A series may have more than one.
    Q_INVOKABLE void bindSeries(int index, QObject *series);
    // The fill under a chart's only line (an AreaSeries with its own upper line): a vertical
    // gradient from the line's colour at 26 % to transparent, under the measured runs only.
    Q_INVOKABLE void bindArea(QObject *area);
    // The bottom and left axes (CategoryAxis): ranges and labelled steps set on change.
    Q_INVOKABLE void bindAxes(QObject *x, QObject *y);

    void update(const QList<MetricSample> &samples);

signals:
    void changed();

private:
    void _push();

    int _index;
    graphs::ChartData _data;
    QList<QList<QPointer<QXYSeries>>> _series;
    QPointer<QLineSeries> _fill;
    QPointer<QCategoryAxis> _x;
    QPointer<QCategoryAxis> _y;
};

class MetricGraphsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The MetricsSampler whose ring is drawn.
    Q_PROPERTY(QObject *sampler READ sampler WRITE setSampler NOTIFY samplerChanged)
    Q_PROPERTY(QList<QObject *> charts READ charts CONSTANT)
    Q_PROPERTY(int sampleCount READ sampleCount NOTIFY changed)

public:
    explicit MetricGraphsModel(QObject *parent = nullptr);

    QObject *sampler() const;
    void setSampler(QObject *sampler);
    QList<QObject *> charts() const { return _charts; }
    int sampleCount() const { return _sampleCount; }

    // Columns and chart width of the grid for a width.
    Q_INVOKABLE int columns(double width) const { return graphs::graphColumns(width); }
    Q_INVOKABLE double chartWidth(double width) const { return graphs::graphChartWidth(width); }

    // Reads the sampler's ring again (every sampler change calls it).
    Q_INVOKABLE void refresh();

signals:
    void samplerChanged();
    void changed();

private:
    QPointer<MetricsSampler> _sampler;
    QList<QObject *> _charts;
    int _sampleCount = 0;
};
