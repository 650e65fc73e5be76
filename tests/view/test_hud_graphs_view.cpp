// The diagnostics HUD card and the metric graphs rendered from a metrics sampler fed by fixed
// probes (one sample taken by hand at a time): no QML warnings, the HUD's texts and colours,
// attaching and detaching the sampler, and charts that draw lines — the series hold the
// samples' points and the grabbed frame has pixels in the series colour — at 1920 × 1080, in
// portrait and in a narrow panel.
#include "support/diagnostics_hud.h"
#include "support/metrics_sampler.h"
#include "ui/shipped_fonts.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QCategoryAxis>
#include <QLineSeries>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Probe values that move by a fixed step each time they are read: the machine 40 % busy, the
// player 10 %, 100 KiB read and 2 MiB written between two samples.
class ScriptedProbes final : public SystemProbes
{
public:
    quint64 reads = 0;

    std::optional<system_probes::CpuTimes> systemCpu() override
    {
        ++reads;
        return system_probes::CpuTimes{60 * reads, 100 * reads};
    }
    std::optional<quint64> processCpu() override { return 10 * reads; }
    std::optional<system_probes::Memory> memory() override
    {
        return system_probes::Memory{16ull << 30, 12ull << 30};
    }
    std::optional<quint64> processRssBytes() override { return 300ull << 20; }
    std::optional<system_probes::IoCounters> processIo() override
    {
        return system_probes::IoCounters{reads * 100 * 1024, reads * 2 * 1048576};
    }
    std::optional<system_probes::DiskSpace> diskSpace(const QString &) override { return std::nullopt; }
    std::optional<system_probes::ProcessStats> processStats() override
    {
        return system_probes::ProcessStats{212, 4321, 98765};
    }
};

struct Fixture
{
    std::shared_ptr<ScriptedProbes> probes = std::make_shared<ScriptedProbes>();
    MetricsSampler sampler{probes};
    qint64 nowUs = 1'000'000;
    QList<QQmlError> warnings;
    QTemporaryDir dir;
    std::unique_ptr<QQuickView> view;

    Fixture()
    {
        sampler.setMonotonicClock([this] { return nowUs; });
    }

    // One sample one second after the previous, with 60 frames drawn in that second (`jank`
    // of them slow) and the given round-trip. The sampler counts the frames of two seconds.
    void sample(std::optional<int> latencyMs, int jank = 0)
    {
        // A hair over a second, so the frames of the second before last fall out of the window.
        nowUs += 1'000'100;
        for (int i = 0; i < 60; ++i)
            sampler.frameDrawn(nowUs - 1'000'000 + (i + 1) * 16'666, i < jank ? 40.0 : 16.0);
        sampler.setLatency(latencyMs);
        sampler.sampleNow();
    }

    // The HUD card as the shell places it: 24 units from the top-left corner of the window.
    bool openHud(DiagnosticsHud *hud, QSize window)
    {
        if (!dir.isValid())
            return false;
        QFile file(dir.filePath(QStringLiteral("HudScreen.qml")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("import QtQuick\nimport Qiro.Support\n"
                   "Item {\n"
                   "    required property DiagnosticsHud hud\n"
                   "    DiagnosticsHudView { objectName: \"card\"; x: 24; y: 24; hud: parent.hud }\n"
                   "}\n");
        file.close();
        return open(QUrl::fromLocalFile(file.fileName()).toString(), window,
                    {{QStringLiteral("hud"), QVariant::fromValue(hud)}});
    }

    bool open(const QString &url, QSize window, const QVariantMap &properties)
    {
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        QObject::connect(view->engine(), &QQmlEngine::warnings, view->engine(),
                         [this](const QList<QQmlError> &list) { warnings += list; });
        view->setColor(Qt::black);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setInitialProperties(properties);
        view->resize(window);
        view->setSource(QUrl(url));
        if (view->status() != QQuickView::Ready) {
            warnings += view->errors();
            return false;
        }
        view->show();
        return QTest::qWaitForWindowExposed(view.get());
    }

    QString warningText() const
    {
        QStringList out;
        for (const QQmlError &e : warnings)
            out.append(e.toString());
        return out.join(QLatin1Char('\n'));
    }
};

QQuickItem *itemInTree(QQuickItem *from, const QString &name)
{
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems())
        if (QQuickItem *found = itemInTree(child, name))
            return found;
    return nullptr;
}

void itemsInTree(QQuickItem *from, const QString &name, QList<QQuickItem *> &out)
{
    if (from->objectName() == name)
        out.append(from);
    for (QQuickItem *child : from->childItems())
        itemsInTree(child, name, out);
}

QList<QQuickItem *> itemsInTree(QQuickItem *from, const QString &name)
{
    QList<QQuickItem *> out;
    itemsInTree(from, name, out);
    return out;
}

// Pixels of `image` inside `area` within a small distance of `colour`.
int pixelsNear(const QImage &image, const QRect &area, QColor colour)
{
    int count = 0;
    const QRect box = area.intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                    + std::abs(c.blue() - colour.blue())
                < 40)
                ++count;
        }
    return count;
}

QRect sceneRect(QQuickItem *item, qreal dpr)
{
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRect(int(r.x() * dpr), int(r.y() * dpr), int(r.width() * dpr), int(r.height() * dpr));
}

// The chart view's series named `name` (the chart holds its series, not the view item).
QLineSeries *lineSeries(QQuickItem *chartView, const char *name)
{
    const int count = chartView->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QAbstractSeries *series = nullptr;
        QMetaObject::invokeMethod(chartView, "series", Q_RETURN_ARG(QAbstractSeries *, series), Q_ARG(int, i));
        if (series && series->objectName() == QLatin1String(name))
            return qobject_cast<QLineSeries *>(series);
    }
    return nullptr;
}

const QColor red("#DD3C17");
const QColor accent("#0BBBD8");
const QColor okGreen("#49C451");

} // namespace

class TestHudGraphsView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { shipped_fonts::load(); }

    void windows_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1920 × 1080") << QSize(1920, 1080);
        QTest::newRow("portrait 1080 × 1920") << QSize(1080, 1920);
    }

    // A failed ping after a success and an engine error: red latency row, red "Fehler" row,
    // red dot, the two newest error lines; the sampler runs while the HUD exists.
    void hudShowsRowsAndLevels_data() { windows_data(); }
    void hudShowsRowsAndLevels()
    {
        QFETCH(QSize, window);
        Fixture f;
        f.sample(40);
        f.sample(std::nullopt, 6);

        HudEngineFacts engine;
        engine.lastOk = false;
        engine.pollSeconds = 300;
        engine.openEvents = 3;
        engine.lastError = QStringLiteral("Server antwortet nicht");
        for (int i = 0; i < 3; ++i) {
            LogEntry entry;
            entry.time = QDateTime(QDate(2026, 3, 1), QTime(9, 0, 50 - i * 10));
            entry.level = LogLevel::error;
            entry.message = QStringLiteral("Fehler %1").arg(i);
            engine.errorEntries.append(entry);
        }
        HudFacts facts{QStringLiteral("Angebote"), 184, engine};
        auto hud = std::make_unique<DiagnosticsHud>(&f.sampler, [&facts] { return facts; });
        hud->setProbes(f.probes);
        QCOMPARE(f.sampler.attachCount(), 1);
        QVERIFY(f.sampler.running());
        f.sample(std::nullopt, 6); // the sampler's change rebuilds the HUD

        QVERIFY2(f.openHud(hud.get(), window), qPrintable(f.warningText()));
        QQuickItem *root = itemInTree(f.view->rootObject(), QStringLiteral("card"));
        QVERIFY(root);
        QCOMPARE(root->width(), 460.0);
        QCOMPARE(hud->level(), QStringLiteral("err"));
        QCOMPARE(hud->rows().size(), 11);

        const auto value = [root](const char *label) {
            QQuickItem *item = itemInTree(root, QStringLiteral("hudValue_") + QLatin1String(label));
            return item ? item : nullptr;
        };
        QVERIFY(value("Latenz") && value("Fehler") && value("Prozesse") && value("Frames") && value("Seite"));
        QCOMPARE(value("Latenz")->property("text").toString(), QStringLiteral("Server nicht erreichbar"));
        QCOMPARE(value("Latenz")->property("color").value<QColor>(), red);
        QCOMPARE(value("Fehler")->property("text").toString(), QStringLiteral("Server antwortet nicht"));
        QCOMPARE(value("Fehler")->property("color").value<QColor>(), red);
        QCOMPARE(value("Frames")->property("text").toString(), QStringLiteral("60/s · Jank 12 · max 40 ms"));
        QCOMPARE(value("Frames")->property("color").value<QColor>(), red);
        QCOMPARE(value("Prozesse")->property("text").toString(), QStringLiteral("212 · 4321 Threads · 98.8k Handles"));
        QCOMPARE(value("Seite")->property("text").toString(), QStringLiteral("Angebote · Nav 184 ms"));
        QCOMPARE(value("Seite")->property("color").value<QColor>(), QColor("#F4F7F8"));
        const QList<QQuickItem *> lines = itemsInTree(root, QStringLiteral("hudErrorLine"));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0)->property("text").toString(), QStringLiteral("09:00:50 [ERR] Fehler 0"));

        QQuickItem *dot = itemInTree(root, QStringLiteral("hudDot"));
        QVERIFY(dot);
        const QImage frame = f.view->grabWindow();
        QVERIFY(pixelsNear(frame, sceneRect(dot, frame.devicePixelRatio()), red) > 20);

        // A new sample with a good ping: the row turns back to normal text; only the engine
        // error keeps the dot red.
        f.sample(42);
        QTRY_COMPARE(value("Latenz")->property("text").toString(), QStringLiteral("42 ms"));
        QCOMPARE(value("Latenz")->property("color").value<QColor>(), QColor("#F4F7F8"));
        facts.engine->lastError.clear();
        facts.engine->errorEntries.clear();
        hud->rebuild();
        // Left: 6 slow frames of 60 in the window, a warning.
        QCOMPARE(hud->level(), QStringLiteral("warn"));
        QCOMPARE(itemInTree(root, QStringLiteral("hudDot"))->property("color").value<QColor>(), QColor("#E09A3C"));
        QCOMPARE(value("Fehler")->property("text").toString(), QStringLiteral("—"));
        QVERIFY(itemsInTree(root, QStringLiteral("hudErrorLine")).isEmpty());
        QVERIFY2(f.warnings.isEmpty(), qPrintable(f.warningText()));

        f.view.reset();
        hud.reset();
        QCOMPARE(f.sampler.attachCount(), 0);
        QVERIFY(!f.sampler.running());
    }

    // Without an engine: eight rows, no error lines, a green dot before the first ping.
    void hudWithoutEngine()
    {
        Fixture f;
        auto hud = std::make_unique<DiagnosticsHud>(&f.sampler, [] { return HudFacts{}; });
        QVERIFY2(f.openHud(hud.get(), QSize(1920, 1080)), qPrintable(f.warningText()));
        QQuickItem *root = itemInTree(f.view->rootObject(), QStringLiteral("card"));
        QVERIFY(root);
        QCOMPARE(hud->rows().size(), 8);
        QVERIFY(itemsInTree(root, QStringLiteral("hudErrorLine")).isEmpty());
        QCOMPARE(itemInTree(root, QStringLiteral("hudValue_Latenz"))->property("text").toString(),
                 QStringLiteral("messe …"));
        QCOMPARE(itemInTree(root, QStringLiteral("hudDot"))->property("color").value<QColor>(), okGreen);
        // The shell deletes the HUD before its card has faded out: the card stays quiet.
        hud.reset();
        QCOMPARE(f.sampler.attachCount(), 0);
        QTest::qWait(50);
        QVERIFY2(f.warnings.isEmpty(), qPrintable(f.warningText()));
    }

    // 30 samples with two failed pings: five charts in the grid's columns, each drawing its
    // lines; the CPU chart shows its accent line on screen.
    void graphsDrawLines_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("columns");
        QTest::newRow("1920 × 1080") << QSize(1920, 1080) << 3;
        QTest::newRow("portrait 1080 × 1920") << QSize(1080, 1920) << 3;
        QTest::newRow("a 700 wide panel") << QSize(700, 1400) << 2;
    }
    void graphsDrawLines()
    {
        QFETCH(QSize, window);
        QFETCH(int, columns);
        Fixture f;
        for (int i = 0; i < 30; ++i)
            f.sample(i == 10 || i == 11 ? std::nullopt : std::optional<int>(30 + i));
        QVERIFY2(f.open(QStringLiteral("qrc:/Qiro/Support/MetricGraphsView.qml"), window,
                        {{QStringLiteral("sampler"), QVariant::fromValue<QObject *>(&f.sampler)}}),
                 qPrintable(f.warningText()));
        QQuickItem *root = f.view->rootObject();
        QCOMPARE(root->property("columns").toInt(), columns);

        const QList<QQuickItem *> charts = itemsInTree(root, QStringLiteral("chartView"));
        QCOMPARE(charts.size(), 5);
        QList<QQuickItem *> captions = itemsInTree(root, QStringLiteral("chartCaption"));
        QCOMPARE(captions.size(), 5);
        QCOMPARE(captions.at(0)->property("text").toString(), QStringLiteral("CPU · %"));
        QCOMPARE(captions.at(4)->property("text").toString(), QStringLiteral("Server-Latenz · ms"));
        // Columns side by side: the second chart starts 16 units right of the first.
        const double chartWidth = (window.width() - (columns - 1) * 16.0) / columns;
        QCOMPARE(charts.at(0)->width(), chartWidth);
        QCOMPARE(charts.at(1)->mapToScene(QPointF(0, 0)).x(), chartWidth + 16);

        // The CPU chart's first line: one point a second, -29 … 0, at 40 %.
        QLineSeries *cpuLine = lineSeries(charts.at(0), "chartLine0");
        QVERIFY(cpuLine);
        const QList<QPointF> cpu = cpuLine->points();
        QCOMPARE(cpu.size(), 30);
        QCOMPARE(cpu.first().x(), -29.0);
        QCOMPARE(cpu.last(), QPointF(0, 40));
        // Its axes: -29 … 0 labelled every 15 s, 0 … 100 every quarter.
        QAbstractAxis *x = nullptr;
        QAbstractAxis *y = nullptr;
        QMetaObject::invokeMethod(charts.at(0), "axisX", Q_RETURN_ARG(QAbstractAxis *, x),
                                  Q_ARG(QAbstractSeries *, cpuLine));
        QMetaObject::invokeMethod(charts.at(0), "axisY", Q_RETURN_ARG(QAbstractAxis *, y),
                                  Q_ARG(QAbstractSeries *, cpuLine));
        auto *xAxis = qobject_cast<QCategoryAxis *>(x);
        auto *yAxis = qobject_cast<QCategoryAxis *>(y);
        QVERIFY(xAxis && yAxis);
        QCOMPARE(xAxis->min(), -29.0);
        QCOMPARE(xAxis->max(), 0.0);
        QCOMPARE(xAxis->categoriesLabels(), (QStringList{"-15s", "jetzt"}));
        QCOMPARE(yAxis->max(), 100.0);
        QCOMPARE(yAxis->categoriesLabels(), (QStringList{"0", "25", "50", "75", "100"}));
        // The latency line: 28 measured points and one break.
        QLineSeries *pingLine = lineSeries(charts.at(4), "chartLine0");
        QVERIFY(pingLine);
        const QList<QPointF> ping = pingLine->points();
        QCOMPARE(ping.size(), 29);
        QCOMPARE(std::count_if(ping.cbegin(), ping.cend(), [](QPointF p) { return std::isnan(p.y()); }), 1);

        const auto legend = itemsInTree(root, QStringLiteral("chartLegend0"));
        QCOMPARE(legend.size(), 5);
        QCOMPARE(legend.at(0)->property("text").toString(), QStringLiteral("Gesamt  40 %"));
        QCOMPARE(legend.at(4)->property("text").toString(), QStringLiteral("Ping  59 ms"));

        QTest::qWait(400); // the 150 ms series animation
        const QImage frame = f.view->grabWindow();
        const qreal dpr = frame.devicePixelRatio();
        QVERIFY2(pixelsNear(frame, sceneRect(charts.at(0), dpr), accent) > chartWidth, "no CPU line drawn");
        QVERIFY2(pixelsNear(frame, sceneRect(charts.at(2), dpr), okGreen) > chartWidth, "no frames line drawn");
        QVERIFY2(f.warnings.isEmpty(), qPrintable(f.warningText()));
    }

    // One sample: "sammle …" instead of every chart, the legends already with the values.
    void graphsCollecting()
    {
        Fixture f;
        f.sample(25);
        QVERIFY2(f.open(QStringLiteral("qrc:/Qiro/Support/MetricGraphsView.qml"), QSize(1920, 1080),
                        {{QStringLiteral("sampler"), QVariant::fromValue<QObject *>(&f.sampler)}}),
                 qPrintable(f.warningText()));
        QQuickItem *root = f.view->rootObject();
        const QList<QQuickItem *> collecting = itemsInTree(root, QStringLiteral("chartCollecting"));
        QCOMPARE(collecting.size(), 5);
        for (QQuickItem *item : collecting)
            QVERIFY(item->isVisible());
        for (QQuickItem *chart : itemsInTree(root, QStringLiteral("chartView")))
            QVERIFY(!chart->isVisible());
        QCOMPARE(itemsInTree(root, QStringLiteral("chartLegend0")).at(4)->property("text").toString(),
                 QStringLiteral("Ping  25 ms"));

        // The second sample turns the charts on.
        f.sample(30);
        QTRY_VERIFY(itemsInTree(root, QStringLiteral("chartView")).at(0)->isVisible());
        QVERIFY(!collecting.at(0)->isVisible());
        QVERIFY2(f.warnings.isEmpty(), qPrintable(f.warningText()));
    }
};

int main(int argc, char **argv)
{
    // Charts need the widgets application.
    QApplication app(argc, argv);
    TestHudGraphsView test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_hud_graphs_view.moc"
