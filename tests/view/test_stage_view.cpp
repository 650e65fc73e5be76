// The stage drawn offscreen from a real library in a temp folder: a 1920 × 1200 window shows
// the 3840 × 2160 canvas at half size between black bars, regions overlap in ZIndex order, a
// region whose picture is missing shows its own colour and plays on, and a failed navigation
// leaves the page on screen with its message over it.
#include "support/await_task.h"
#include "support/test_files.h"

#include "stage/stage_screen.h"
#include "ui/shipped_fonts.h"

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

using namespace test_files;

class TestStageView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { shipped_fonts::load(); }

    void pageOnScreen()
    {
        QTemporaryDir dir;
        // Layout: green page; region Low (red) and High (blue) overlap, High has the higher
        // ZIndex but comes first in the document; Missing plays a picture that is not there.
        QVERIFY(writeFile(dir.filePath("playlists/start.json"), R"({
          "Head": {"Switch": {"Layouts": {"Backcolor": "#FF00FF00", "Regionen": [
            {"Id": "High", "ZIndex": 2, "Left": 1000, "Top": 1000, "Width": 1000, "Height": 1000, "HintergrundFarbe": "#FF0000FF"},
            {"Id": "Low", "ZIndex": 1, "Left": 0, "Top": 0, "Width": 2000, "Height": 2000, "HintergrundFarbe": "#FFFF0000"},
            {"Id": "Missing", "ZIndex": 3, "Left": 3000, "Top": 0, "Width": 800, "Height": 800, "HintergrundFarbe": "#FFFFFF00"}]}}},
          "Body": {"Exclusives": {"Pars": {"Sequenzen": [
            {"Region": "Missing", "Content": [{"Source": "Weg"}, {"Source": "Weg"}]}]}}}})"));
        QDir().mkpath(dir.filePath("content"));
        const Json manifest = Json::parse(R"({"startPlaylist": "Start", "playlists": {"Start": "start.json"},
            "bundles": {"Weg": {"type": "image", "durationSec": 1, "pages": ["/content/Weg/fehlt.png"]}}})");
        StageScreen stage(Library(LocalSource(dir.path()), manifest), false, [](const PlayerEvent &) {});

        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("stage"), QVariant::fromValue(&stage)}});
        view.setSource(QUrl(QStringLiteral("qrc:/Qiro/Stage/StageView.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.resize(1920, 1200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(stage.target(), QStringLiteral("Start"));
        QCOMPARE(stage.scale(), 0.5);
        QTest::qWait(300);

        QImage frame = view.grabWindow();
        // Bars of 60 px above and below the 1920 × 1080 stage.
        QCOMPARE(frame.pixelColor(960, 30), QColor(Qt::black));
        QCOMPARE(frame.pixelColor(960, 1170), QColor(Qt::black));
        QCOMPARE(frame.pixelColor(1800, 1000), QColor(Qt::green)); // the layout colour
        QCOMPARE(frame.pixelColor(100, 160), QColor(Qt::red));      // Low alone
        QCOMPARE(frame.pixelColor(750, 810), QColor(Qt::blue));     // High above Low
        QCOMPARE(frame.pixelColor(1700, 260), QColor(Qt::yellow));  // the missing picture draws nothing

        // The region with the missing picture goes on to its next spot.
        RegionContent *missing = stage.regionContent(QStringLiteral("Missing"));
        QVERIFY(missing);
        QTRY_VERIFY_WITH_TIMEOUT(missing->layers().size() >= 1 && missing->layers().back().id >= 1, 8000);

        // A failed navigation keeps the page and shows its message over it.
        QVERIFY(awaitVoid(stage._navigate(QStringLiteral("Nirgendwo")), 10000).isEmpty());
        auto *error = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("stageError"));
        QVERIFY(error && error->isVisible());
        QCOMPARE(error->property("text").toString(), QStringLiteral("Navigation Nirgendwo: Playlist unbekannt: Nirgendwo"));
        frame = view.grabWindow();
        QCOMPARE(frame.pixelColor(100, 160), QColor(Qt::red));
    }
};

QTEST_MAIN(TestStageView)
#include "test_stage_view.moc"
