// The metric graphs' rules: nice axis tops, time steps and label texts, the grid of charts by
// width, and what each chart draws from a ring of samples (x positions, y top, labelled
// steps, legends, gaps in the latency line, "sammle …" for a single sample).
#include "support/metric_graphs.h"

#include <QTest>

using namespace graphs;

namespace {

// CPU system share cycles through 10 to 39 via i % 30 and latency grows as 20 + i, so each point
// can be predicted from its index; for example, sample 119 gives 10 + 119 % 30 = 39.
MetricSample sample(int i)
{
    MetricSample s;
    s.cpuSysPct = 10 + i % 30;
    s.cpuAppPct = 2;
    s.ramPct = 40;
    s.fps = 60;
    s.ioReadBps = 0;
    s.ioWriteBps = 0;
    s.latencyMs = 20 + i;
    s.latencyPending = false;
    return s;
}

// Samples are appended oldest first; fullRing shows index 0 drawn at x = −119 and the last index
// at x = 0.
QList<MetricSample> ring(int n)
{
    QList<MetricSample> out;
    for (int i = 0; i < n; ++i)
        out.append(sample(i));
    return out;
}

// Finds a chart by title; qFatal ends the run when the title is unknown, so no path leaves the
// function without a return.
const ChartDef &chart(const QString &title)
{
    for (const ChartDef &c : charts())
        if (c.title == title)
            return c;
    qFatal("no chart %s", qPrintable(title));
}

} // namespace

class TestMetricGraphs : public QObject
{
    Q_OBJECT

private slots:
    void niceCeil_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("top");
        // Rows expect a round-up to 1, 2 or 5 times a power of ten (37 → 50, 120 → 200, 600 →
        // 1000, 0.36 → 0.5), values already on that scale unchanged, and 1 for zero or a negative
        // input.
        QTest::newRow("0.7") << 0.7 << 1.0;
        QTest::newRow("37") << 37.0 << 50.0;
        QTest::newRow("120") << 120.0 << 200.0;
        QTest::newRow("1.2") << 1.2 << 2.0;
        QTest::newRow("0.36") << 0.36 << 0.5;
        QTest::newRow("exactly 2") << 2.0 << 2.0;
        QTest::newRow("exactly 100") << 100.0 << 100.0;
        QTest::newRow("600") << 600.0 << 1000.0;
        QTest::newRow("zero") << 0.0 << 1.0;
        QTest::newRow("negative") << -3.0 << 1.0;
    }
    void niceCeil()
    {
        QFETCH(double, x);
        QFETCH(double, top);
        QCOMPARE(graphNiceCeil(x), top);
    }

    void timeStep_data()
    {
        QTest::addColumn<double>("span");
        QTest::addColumn<int>("step");
        // The pairs 75/76 and 150/151 pin the step thresholds: spans up to 75 s get 15 s steps, up
        // to 150 s get 30 s, 151 s gets 60 s, and an hour gets 300 s.
        QTest::newRow("1 s") << 1.0 << 15;
        QTest::newRow("75 s") << 75.0 << 15;
        QTest::newRow("76 s") << 76.0 << 30;
        QTest::newRow("119 s, a full ring") << 119.0 << 30;
        QTest::newRow("150 s") << 150.0 << 30;
        QTest::newRow("151 s") << 151.0 << 60;
        QTest::newRow("an hour") << 3600.0 << 300;
    }
    void timeStep()
    {
        QFETCH(double, span);
        QFETCH(int, step);
        QCOMPARE(graphTimeStep(span), step);
    }

    void labels()
    {
        // X labels read as negative seconds; −0.4 rounds to 0 and is shown as "jetzt".
        QCOMPARE(graphAxisXLabel(-90), QStringLiteral("-90s"));
        QCOMPARE(graphAxisXLabel(-0.4), QStringLiteral("jetzt"));
        QCOMPARE(graphAxisXLabel(0), QStringLiteral("jetzt"));
        // Y labels show whole numbers without decimals and other values with one decimal, so 0.125
        // becomes "0.1".
        QCOMPARE(graphAxisYLabel(0), QStringLiteral("0"));
        QCOMPARE(graphAxisYLabel(25), QStringLiteral("25"));
        QCOMPARE(graphAxisYLabel(0.125), QStringLiteral("0.1"));
        QCOMPARE(graphAxisYLabel(12.5), QStringLiteral("12.5"));
    }

    void valueLabels_data()
    {
        QTest::addColumn<std::optional<double>>("value");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("text");
        // Percent and ms are rounded to whole numbers with a space before the unit, "/s" follows
        // without a space (59.5 → "60/s"), MB/s keeps one decimal, an unknown unit gives one
        // decimal with no unit, and a missing value gives a dash.
        QTest::newRow("percent") << std::optional<double>(37.6) << "%" << "38 %";
        QTest::newRow("ms") << std::optional<double>(41.4) << "ms" << "41 ms";
        QTest::newRow("per second") << std::optional<double>(59.5) << "/s" << "60/s";
        QTest::newRow("MB/s") << std::optional<double>(0.34) << "MB/s" << "0.3 MB/s";
        QTest::newRow("other unit") << std::optional<double>(2.26) << "x" << "2.3";
        QTest::newRow("none") << std::optional<double>() << "ms" << "—";
    }
    void valueLabels()
    {
        QFETCH(std::optional<double>, value);
        QFETCH(QString, unit);
        QFETCH(QString, text);
        QCOMPARE(graphValueLabel(value, unit), text);
    }

    void columns_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("chartWidth");
        // The expected widths fit a 16-unit gap between columns: (700 − 16) / 2 = 342, (1020 − 32)
        // / 3 ≈ 329.33, (1920 − 32) / 3 ≈ 629.33; more than 1020 still gives three columns.
        QTest::newRow("300: one") << 300.0 << 1 << 300.0;
        QTest::newRow("700: two") << 700.0 << 2 << 342.0;
        QTest::newRow("1020: three") << 1020.0 << 3 << 329.33333333333333;
        QTest::newRow("1920: still three") << 1920.0 << 3 << 629.33333333333333;
    }
    void columns()
    {
        QFETCH(double, width);
        QFETCH(int, columns);
        QFETCH(double, chartWidth);
        QCOMPARE(graphColumns(width), columns);
        QCOMPARE(graphChartWidth(width), chartWidth);
    }

    void chartDefinitions()
    {
        QStringList captions;
        for (const ChartDef &c : charts())
            captions.append(caption(c));
        // The captions join title and unit with " · ", in the fixed order that charts() returns.
        QCOMPARE(captions, (QStringList{"CPU · %", "RAM · %", "FPS · /s", "IO · MB/s", "Server-Latenz · ms"}));
        QCOMPARE(chart("CPU").series.size(), 2);
        QCOMPARE(chart("IO").series.at(1).name, QStringLiteral("Write"));
        QCOMPARE(chart("IO").series.at(1).color, QStringLiteral("#E09A3C"));
        QCOMPARE(chart("Server-Latenz").series.at(0).color, QStringLiteral("#3BD0E8"));
    }

    // A full ring: −119 … 0, newest at 0, labels every 30 s.
    void fullRing()
    {
        // 120 samples span 119 s, and 119 falls in the 76–150 range of timeStep, so the step is
        // 30; the CPU top stays 100 although the highest value is 39.
        const ChartData data = chartData(chart("CPU"), ring(120));
        QVERIFY(!data.collecting);
        QCOMPARE(data.span, 119);
        QCOMPARE(data.step, 30);
        QCOMPARE(data.top, 100.0);
        QCOMPARE(data.points.size(), 2);
        QCOMPARE(data.points.at(0).size(), 120);
        // One point per sample, x from −119 up to 0 for the newest, one list per series.
        QCOMPARE(data.points.at(0).first(), QPointF(-119, 10));
        QCOMPARE(data.points.at(0).last(), QPointF(0, 10 + 119 % 30));
        // The ticks are the multiples of the step inside the span; −120 would lie left of −119 and
        // is left out.
        QCOMPARE(data.xTicks, (QList<double>{-90, -60, -30, 0}));
        QCOMPARE(data.xLabels, (QStringList{"-90s", "-60s", "-30s", "jetzt"}));
        QCOMPARE(data.yLabels, (QStringList{"0", "25", "50", "75", "100"}));
        // The legend shows the newest sample's values (39 % system, 2 % app), not an average.
        QCOMPARE(data.legend, (QStringList{"39 %", "2 %"}));
    }

    // A short ring: its span is its own length, the step still a multiple of 15.
    void shortRing()
    {
        // 46 samples span 45 s, which is under 75 s, so the step is 15 and the oldest point sits
        // at −45.
        const ChartData data = chartData(chart("RAM"), ring(46));
        QCOMPARE(data.span, 45);
        QCOMPARE(data.step, 15);
        QCOMPARE(data.xLabels, (QStringList{"-45s", "-30s", "-15s", "jetzt"}));
        QCOMPARE(data.points.at(0).first(), QPointF(-45, 40));
    }

    // I/O peaking at 0.3 MB/s: top 0.5, labels with one decimal where not whole.
    void ioTopFromThePeak()
    {
        QList<MetricSample> samples = ring(10);
        // The byte rates are divided by 1048576 to give MB/s, so these peaks are 0.3 and 0.1.
        samples[4].ioReadBps = qint64(0.3 * 1048576);
        samples[6].ioWriteBps = qint64(0.1 * 1048576);
        const ChartData data = chartData(chart("IO"), samples);
        // As in the latency test, the top is niceCeil of 1.2 × the peak: 1.2 × 0.3 = 0.36, which
        // rounds up to 0.5.
        QCOMPARE(data.top, 0.5);
        // The five labels are quarters of the top: 0.125 → "0.1", 0.25 → "0.3", 0.375 → "0.4".
        QCOMPARE(data.yLabels, (QStringList{"0", "0.1", "0.3", "0.4", "0.5"}));
        // The legend reads the newest sample, whose I/O is zero, not the peak.
        QCOMPARE(data.legend, (QStringList{"0.0 MB/s", "0.0 MB/s"}));

        // Nothing moved at all: the top is still above 0.
        QCOMPARE(chartData(chart("IO"), ring(10)).top, 1.0);
    }

    // Failed pings leave gaps: only measured points, in separate runs; no sample's value is
    // taken for the missing ones.
    void latencyGaps()
    {
        QList<MetricSample> samples = ring(8);
        // With 8 samples, x = index − 7; the measured indices 0–1 and 4–6 form the two runs, and
        // the missing newest sample makes the legend a dash.
        samples[2].latencyMs.reset();
        samples[3].latencyMs.reset();
        samples[7].latencyMs.reset();
        const ChartData data = chartData(chart("Server-Latenz"), samples);
        QCOMPARE(data.points.at(0).size(), 5);
        QCOMPARE(data.runs.at(0).size(), 2);
        QCOMPARE(data.runs.at(0).at(0), (QList<QPointF>{{-7, 20}, {-6, 21}}));
        QCOMPARE(data.runs.at(0).at(1), (QList<QPointF>{{-3, 24}, {-2, 25}, {-1, 26}}));
        // The highest measured latency is 26, at index 6.
        QCOMPARE(data.top, 50.0); // 1.2 × 26 = 31.2
        QCOMPARE(data.legend, QStringList{"—"});
    }

    // One sample: nothing to draw yet, but the legend already shows it; none: dashes.
    void collecting()
    {
        // A single sample still gets a span of 1 rather than 0 and is marked as collecting; with
        // two samples, drawing starts.
        const ChartData one = chartData(chart("FPS"), ring(1));
        QVERIFY(one.collecting);
        QCOMPARE(one.span, 1);
        QCOMPARE(one.legend, QStringList{"60/s"});
        // An empty list gives one dash per series, two for CPU.
        const ChartData none = chartData(chart("CPU"), {});
        QVERIFY(none.collecting);
        QCOMPARE(none.legend, (QStringList{"—", "—"}));
        QCOMPARE(chartData(chart("FPS"), ring(2)).collecting, false);
    }
};

QTEST_GUILESS_MAIN(TestMetricGraphs)
#include "test_metric_graphs.moc"
