// The design overlay drawn offscreen over a real stage: its grid and outline lines land on the
// canvas positions and region borders at two window sizes, with the last grid line on the right
// edge and no letterbox part when the stage fills the window; a tap picks the colour of the
// drawn stage (white: FFFFFFFF) and never reaches a navigation sector below, which the same tap
// reaches once the overlay is off; the mouse moves the crosshair and the cursor readout.
#include "support/test_files.h"

#include "stage/stage_screen.h"
#include "ui/shipped_fonts.h"

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace test_files;

namespace {

// Searches the visual tree: items made by loaders and repeaters have no QObject parent.
QQuickItem *itemInTree(QQuickItem *from, const QString &name)
{
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems())
        if (QQuickItem *found = itemInTree(child, name))
            return found;
    return nullptr;
}

// A Text item in the tree showing exactly `text`.
bool showsText(QQuickItem *from, const QString &text)
{
    if (from->isVisible() && from->property("text").toString() == text)
        return true;
    for (QQuickItem *child : from->childItems())
        if (showsText(child, text))
            return true;
    return false;
}

// On a black layout: a red region "Feld" and a white region "Weiss" with a navigation sector
// "Nav" (target "Zwei") over its right half.
constexpr const char *page = R"({
  "Head": {"Switch": {"Layouts": {"Backcolor": "#FF000000", "Regionen": [
    {"Id": "Feld", "SektorName": "Feld", "Left": 960, "Top": 480, "Width": 960, "Height": 720, "HintergrundFarbe": "#FFFF0000"},
    {"Id": "Weiss", "Left": 2400, "Top": 240, "Width": 960, "Height": 1440, "HintergrundFarbe": "#FFFFFFFF"},
    {"Id": "Nav", "ZIndex": 1, "SektorTyp": 8, "Left": 2880, "Top": 240, "Width": 480, "Height": 1440}]}}},
  "Body": {"Exclusives": {"Pars": {"Sequenzen": []}}}})";

constexpr const char *manifestText = R"({"startPlaylist": "Start",
    "playlists": {"Start": "start.json", "Zwei": "zwei.json"},
    "nav": {"Nav": {"target": "Zwei"}}, "bundles": {}})";

struct StageFixture
{
    QTemporaryDir dir;
    std::unique_ptr<StageScreen> stage;
    std::unique_ptr<QQuickView> view;

    bool open(QSize window)
    {
        if (!writeFile(dir.filePath("playlists/start.json"), page)
            || !writeFile(dir.filePath("playlists/zwei.json"), page) || !QDir().mkpath(dir.filePath("content")))
            return false;
        stage = std::make_unique<StageScreen>(Library(LocalSource(dir.path()), Json::parse(manifestText)), false,
                                              [](const PlayerEvent &) {});
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setInitialProperties({{QStringLiteral("stage"), QVariant::fromValue(stage.get())},
                                    {QStringLiteral("designMode"), true}});
        view->resize(window);
        view->setSource(QUrl(QStringLiteral("qrc:/Qiro/Stage/StageView.qml")));
        if (view->status() != QQuickView::Ready)
            return false;
        view->show();
        return QTest::qWaitForWindowExposed(view.get());
    }

    QQuickItem *find(const char *name) const { return itemInTree(view->rootObject(), QLatin1String(name)); }
    QString readout() const
    {
        QQuickItem *text = find("designReadoutText");
        return text ? text->property("text").toString() : QString();
    }
};

} // namespace

class TestDesignOverlayView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { shipped_fonts::load(); }

    void linesLandOnCanvasPositionsAndRegionBorders_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<double>("scale");
        QTest::newRow("1920 × 1080 at a half") << QSize(1920, 1080) << 0.5;
        QTest::newRow("1280 × 720 at a third") << QSize(1280, 720) << 1.0 / 3;
    }
    void linesLandOnCanvasPositionsAndRegionBorders()
    {
        QFETCH(QSize, window);
        QFETCH(double, scale);
        StageFixture f;
        QVERIFY(f.open(window));
        QTRY_COMPARE(f.stage->target(), QStringLiteral("Start"));
        QCOMPARE(f.stage->scale(), scale);
        QQuickItem *grid = nullptr;
        QTRY_VERIFY((grid = f.find("designGrid")) && grid->property("paintCount").toInt() > 0);
        QTest::qWait(200);
        const QImage frame = f.view->grabWindow();
        const auto px = [&](double canvas) { return int(std::floor(canvas * scale + 1e-6)); };
        const auto grey = [&](int x, int y) { return qGray(frame.pixel(x, y)); };

        // Over the black layout, 25 px down (between horizontal lines): the strong line at
        // canvas 480 is brighter than the normal one at 120, and between lines it is black.
        const int y = 25;
        QVERIFY2(grey(px(480), y) > grey(px(120), y) + 15, qPrintable(QStringLiteral("%1 %2").arg(grey(px(480), y)).arg(grey(px(120), y))));
        QVERIFY(grey(px(120), y) > 15);
        QCOMPARE(grey(px(120) + 3, y), 0);
        // The last line, at canvas 3840, in the rightmost column.
        QVERIFY(grey(window.width() - 1, y) > 40);

        // The outline of "Feld" on its left border (canvas 960) halfway down, between grid lines;
        // inside, the region's red shows through.
        const int midY = px(480 + 360) + 5;
        const QColor outer = frame.pixelColor(px(960) - 1, midY);
        const QColor onBorder = frame.pixelColor(px(960), midY);
        const QColor border = outer.blue() > onBorder.blue() ? outer : onBorder;
        QVERIFY2(border.blue() > 120 && border.green() > 100, qPrintable(border.name()));
        const QColor inside = frame.pixelColor(px(960) + 5, midY);
        QVERIFY2(inside.red() > 200 && inside.blue() < 40, qPrintable(inside.name()));
        // Its top border (canvas 480).
        const QColor top = frame.pixelColor(px(960) + 5, px(480));
        QVERIFY2(top.blue() > 100, qPrintable(top.name()));

        // The label and the readout; the stage fills the window, so there is no letterbox part.
        QVERIFY(showsText(f.view->rootObject(), QStringLiteral("Feld  960,480  960×720")));
        QCOMPARE(f.readout(), QStringLiteral("Start   ·   Canvas 3840×2160   ·   Scale %1 %   ·   Fenster %2×%3 @1.00×")
                                  .arg(scale * 100, 0, 'f', 1).arg(window.width()).arg(window.height()));
    }

    void tapPicksTheDrawnColourAndReachesNoRegion()
    {
        StageFixture f;
        QVERIFY(f.open(QSize(1920, 1080)));
        QTRY_COMPARE(f.stage->target(), QStringLiteral("Start"));
        QQuickItem *grid = nullptr;
        QTRY_VERIFY((grid = f.find("designGrid")) && grid->property("paintCount").toInt() > 0);
        QObject *model = f.find("designOverlayLoader")->property("item").value<QQuickItem *>()->property("model").value<QObject *>();
        QVERIFY(model);

        // The mouse over the stage: crosshair and cursor in canvas units. The grid layer is not
        // painted again for it.
        QTest::qWait(200);
        const int paints = grid->property("paintCount").toInt();
        QTest::mouseMove(f.view.get(), QPoint(301, 200));
        QTRY_VERIFY(f.readout().endsWith(QStringLiteral("Cursor 602,400")));
        QTRY_VERIFY(f.find("crosshairV")->isVisible());
        QCOMPARE(f.find("crosshairV")->x(), 301.0);
        QCOMPARE(f.find("crosshairH")->y(), 200.0);
        QTest::mouseMove(f.view.get(), QPoint(305, 210));
        QTRY_COMPARE(f.find("crosshairV")->x(), 305.0);
        QTest::qWait(100);
        QCOMPARE(grid->property("paintCount").toInt(), paints);

        // A tap on the white region (canvas 2600, 1000), off every grid line.
        QSignalSpy picked(model, SIGNAL(pickDone()));
        QTest::mouseClick(f.view.get(), Qt::LeftButton, {}, QPoint(1300, 500));
        QVERIFY(picked.wait(5000));
        QVERIFY2(f.readout().endsWith(QStringLiteral("⬛ #FFFFFFFF @ 2600,1000")), qPrintable(f.readout()));
        QVERIFY(f.find("designSwatch")->isVisible());
        QCOMPARE(f.find("designSwatch")->property("color").value<QColor>(), QColor(Qt::white));

        // A tap on the navigation sector picks its colour and does not navigate.
        QTest::mouseClick(f.view.get(), Qt::LeftButton, {}, QPoint(1550, 500));
        QVERIFY(picked.wait(5000));
        QTest::qWait(300);
        QCOMPARE(f.stage->target(), QStringLiteral("Start"));
        QVERIFY2(f.readout().contains(QStringLiteral(" @ 3100,1000")), qPrintable(f.readout()));

        // Without the overlay the same tap reaches the sector.
        f.view->rootObject()->setProperty("designMode", false);
        QTRY_VERIFY(!f.find("designOverlayLoader")->property("item").value<QQuickItem *>());
        QTest::mouseClick(f.view.get(), Qt::LeftButton, {}, QPoint(1550, 500));
        QTRY_COMPARE(f.stage->target(), QStringLiteral("Zwei"));
    }
};

QTEST_MAIN(TestDesignOverlayView)
#include "test_design_overlay_view.moc"
