// The stage drawn offscreen from a real library in a temp folder: a 1920 × 1200 window shows
// the 3840 × 2160 canvas at half size between black bars, regions overlap in ZIndex order, a
// region whose picture is missing shows its own colour and plays on, and a failed navigation
// leaves the page on screen with its message over it; the page's pictures are decoded ahead at
// exactly the sizes the views draw them at; a page switch never shows a frame without the
// pictures of one page or the other; the warm pool draws one view per slot, on screen only on
// its own page; a layout of 4,000 regions shows its first 500.
#include "support/media_test_main.h"
#include "support/await_task.h"
#include "support/test_files.h"

#include "stage/decoded_images.h"
#include "stage/page_switch.h"
#include "stage/stage_screen.h"
#include "storage/worker_pool.h"
#include "ui/shipped_fonts.h"

#include <QGuiApplication>
#include <QImage>
#include <QThreadPool>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

using namespace test_files;
using namespace std::chrono_literals;

namespace {

bool picture(const QTemporaryDir &dir, const QString &path, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return QDir().mkpath(QFileInfo(dir.filePath(path)).absolutePath()) && image.save(dir.filePath(path));
}

// A page on a grey layout: a picture over the whole canvas, and a web and a video region.
QByteArray colourPage(const char *bundle)
{
    return QString::fromUtf8(R"({
      "Head": {"Switch": {"Layouts": {"Backcolor": "#FF808080", "Regionen": [
        {"Id": "Bild", "Left": 0, "Top": 0, "Width": 3840, "Height": 2160},
        {"Id": "Netz", "ZIndex": 1, "Left": 100, "Top": 100, "Width": 400, "Height": 300},
        {"Id": "Film", "ZIndex": 1, "Left": 600, "Top": 100, "Width": 400, "Height": 300}]}}},
      "Body": {"Exclusives": {"Pars": {"Sequenzen": [
        {"Region": "Bild", "Content": {"Source": "%1"}},
        {"Region": "Netz", "Content": {"Source": "Web"}},
        {"Region": "Film", "Content": {"Source": "Clip"}}]}}}})").arg(bundle).toUtf8();
}

// The item named `name` among the items drawn below `item` (delegates are no QObject children).
QQuickItem *drawnItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = drawnItem(child, name))
            return found;
    return nullptr;
}

} // namespace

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
        QVERIFY(awaitVoid(stage.navigate(QStringLiteral("Nirgendwo")), 10000).isEmpty());
        auto *error = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("stageError"));
        QVERIFY(error && error->isVisible());
        QCOMPARE(error->property("text").toString(), QStringLiteral("Navigation Nirgendwo: Playlist unbekannt: Nirgendwo"));
        frame = view.grabWindow();
        QCOMPARE(frame.pixelColor(100, 160), QColor(Qt::red));
    }

    void picturesAreDecodedAheadAtTheirDrawnSize()
    {
        QTemporaryDir dir;
        const auto picture = [&](const QString &path, QSize size, QColor colour) {
            QImage image(size, QImage::Format_RGB32);
            image.fill(colour);
            return QDir().mkpath(QFileInfo(dir.filePath(path)).absolutePath()) && image.save(dir.filePath(path));
        };
        QVERIFY(picture("Screens/back.png", QSize(1600, 900), Qt::darkGray));
        QVERIFY(picture("Screens/box.png", QSize(64, 64), Qt::cyan));
        QVERIFY(picture("content/Bild/a.png", QSize(1000, 700), Qt::magenta));
        // Odd positions and sizes at an odd scale, a cropped picture aligned left.
        QVERIFY(writeFile(dir.filePath("playlists/start.json"), R"({
          "Head": {"Switch": {"Layouts": {"Backcolor": "#FF000000", "BackgroundFile": "back.png", "Regionen": [
            {"Id": "Box", "Left": 101, "Top": 33, "Width": 777, "Height": 555, "HintergrundImage": "box.png"},
            {"Id": "Spot", "Left": 1234.5, "Top": 987, "Width": 1333, "Height": 611}]}}},
          "Body": {"Exclusives": {"Pars": {"Sequenzen": [
            {"Region": "Spot", "Content": [{"Source": "Bild"}]}]}}}})"));
        const Json manifest = Json::parse(R"({"startPlaylist": "Start", "playlists": {"Start": "start.json"},
            "bundles": {"Bild": {"type": "image", "durationSec": 30, "pages": ["/content/Bild/a.png"],
                                 "fill": "UniformToFill", "alignH": "Left"}}})");
        StageScreen stage(Library(LocalSource(dir.path()), manifest), false, [](const PlayerEvent &) {});
        auto &cache = stage::DecodedImageCache::instance();
        // The warm-up of an earlier test's stage may still be decoding on a worker; its pictures
        // must not land in the cache after it was emptied.
        worker_pool::instance().waitForDone();
        cache.clear();

        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("stage"), QVariant::fromValue(&stage)}});
        view.resize(1366, 768); // the stage starts with the window's size, as in the player
        view.setSource(QUrl(QStringLiteral("qrc:/Qiro/Stage/StageView.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(stage.target(), QStringLiteral("Start"));
        // Three pictures were decoded ahead, before the page went on screen.
        QCOMPARE(cache.count(), 3);
        QTest::qWait(500);

        // The views asked for the same three: nothing was decoded again at another size.
        QCOMPARE(cache.count(), 3);
        const QImage frame = view.grabWindow();
        const double s = stage.scale();
        const auto at = [&](double x, double y) {
            return frame.pixelColor(int((1366 - 3840 * s) / 2 + x * s), int((768 - 2160 * s) / 2 + y * s));
        };
        QCOMPARE(at(300, 300), QColor(Qt::cyan));
        QCOMPARE(at(2000, 1300), QColor(Qt::magenta));
        QCOMPARE(at(3000, 200), QColor(Qt::darkGray));
    }

    void pageSwitchShowsNoEmptyFrame()
    {
        QTemporaryDir dir;
        QVERIFY(picture(dir, "content/Rot/a.png", QSize(1600, 900), Qt::red));
        QVERIFY(picture(dir, "content/Blau/a.png", QSize(1600, 900), Qt::blue));
        QVERIFY(writeFile(dir.filePath("content/Clip/a.mp4"), QByteArray("kein Film")));
        QVERIFY(writeFile(dir.filePath("playlists/rot.json"), colourPage("Rot")));
        QVERIFY(writeFile(dir.filePath("playlists/blau.json"), colourPage("Blau")));
        Json manifest = Json::parse(R"({"startPlaylist": "Rot",
            "playlists": {"Rot.xml": "rot.json", "Rot": "rot.json", "Blau": "blau.json"},
            "bundles": {"Rot": {"type": "image", "durationSec": 30, "pages": ["/content/Rot/a.png"]},
                        "Blau": {"type": "image", "durationSec": 30, "pages": ["/content/Blau/a.png"]},
                        "Web": {"type": "html", "htmlKind": "generic"},
                        "Clip": {"type": "video", "entry": "/content/Clip/a.mp4", "loop": true}}})");
        manifest["bundles"]["Web"]["webUrl"] = "http://127.0.0.1:9/"; // (no "//" in a raw string: moc)
        // A clock that does not move: the page can only switch because its regions drew, never
        // because the wait ran out.
        ManualClock clock;
        StageScreen stage(Library(LocalSource(dir.path()), manifest), true, [](const PlayerEvent &) {}, nullptr,
                          clock);

        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("stage"), QVariant::fromValue(&stage)}});
        view.resize(960, 540);
        view.setSource(QUrl(QStringLiteral("qrc:/Qiro/Stage/StageView.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(stage.awaitDrawnPages());
        QTRY_COMPARE_WITH_TIMEOUT(stage.target(), QStringLiteral("Rot"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(stage.poolSlots()->rowCount(), 4, 10000);
        QCOMPARE(stage.pageSerial(), 1);
        QCOMPARE(view.grabWindow().pixelColor(480, 400), QColor(Qt::red));

        // The pool holds Rot (under both its names) once and Blau: two web and two video views.
        QQuickItem *root = view.rootObject();
        const auto pooled = [&](const QString &key) { return drawnItem(root, "pooled:" + key); };
        QTRY_VERIFY(pooled("web:Rot|Netz") && pooled("vid:Blau|Film"));
        QCOMPARE(stage.poolSlots()->rowCount(), 4);
        QCOMPARE(pooled("web:Rot|Netz")->x(), 25.0);
        QVERIFY(pooled("web:Rot|Netz")->isEnabled());
        QCOMPARE(pooled("vid:Blau|Film")->x(), 100000.0);
        QVERIFY(!pooled("vid:Blau|Film")->isEnabled());
        QQuickItem *blueVideo = pooled("vid:Blau|Film")->findChild<QQuickItem *>();
        QVERIFY(blueVideo);

        // Every frame while switching shows one page's picture, never the bare grey layout.
        QCoro::Task<void> switching = stage.navigate(QStringLiteral("Blau"));
        QElapsedTimer watch;
        watch.start();
        int frames = 0;
        while (stage.target() != QStringLiteral("Blau") && watch.elapsed() < 10000) {
            const QColor centre = view.grabWindow().pixelColor(480, 400);
            QVERIFY2(centre == QColor(Qt::red), qPrintable(centre.name()));
            ++frames;
            QTest::qWait(5);
        }
        QCOMPARE(stage.target(), QStringLiteral("Blau"));
        QVERIFY(frames > 0);
        QCOMPARE(view.grabWindow().pixelColor(480, 400), QColor(Qt::blue));
        QCOMPARE(awaitVoid(std::move(switching), 1000), QString());
        // The pooled views stayed the same items and moved.
        QCOMPARE(pooled("vid:Blau|Film")->x(), 150.0);
        QVERIFY(pooled("vid:Blau|Film")->isEnabled());
        QCOMPARE(pooled("web:Rot|Netz")->x(), 100000.0);
        QCOMPARE(pooled("vid:Blau|Film")->findChild<QQuickItem *>(), blueVideo);
        // Back under the other name of Rot: the same views again.
        QVERIFY(awaitVoid(stage.navigate(QStringLiteral("Rot.xml")), 5000).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(stage.target(), QStringLiteral("Rot.xml"), 5000);
        QCOMPARE(pooled("web:Rot|Netz")->x(), 25.0);
        QCOMPARE(stage.poolSlots()->rowCount(), 4);
    }

    void thousandsOfRegionsShowTheFirst500()
    {
        QTemporaryDir dir;
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QVERIFY(QDir().mkpath(dir.filePath("content/Bild")) && image.save(dir.filePath("content/Bild/a.png")));
        // 4,000 small regions playing the picture in rows of 64 (60 × 30 canvas units each),
        // the first over the left half, and the 600th (past the cap) yellow over the right.
        constexpr int count = 4000;
        QStringList regions;
        QStringList sequences;
        for (int i = 0; i < count; ++i) {
            QString box = QStringLiteral("\"Left\": %1, \"Top\": %2, \"Width\": 60, \"Height\": 30").arg(i % 64 * 60).arg(i / 64 * 34);
            if (i == 0)
                box = QStringLiteral("\"Left\": 0, \"Top\": 0, \"Width\": 1920, \"Height\": 2160, \"ZIndex\": 9000");
            if (i == 600)
                box = QStringLiteral("\"Left\": 1920, \"Top\": 0, \"Width\": 1920, \"Height\": 2160, \"ZIndex\": 9000, "
                                     "\"HintergrundFarbe\": \"#FFFFFF00\"");
            regions << QStringLiteral("{\"Id\": \"R%1\", %2}").arg(i).arg(box);
            sequences << QStringLiteral("{\"Region\": \"R%1\", \"Content\": {\"Source\": \"Bild\"}}").arg(i);
        }
        QVERIFY(writeFile(dir.filePath("playlists/start.json"),
                          QStringLiteral("{\"Head\": {\"Switch\": {\"Layouts\": {\"Backcolor\": \"#FF00FF00\", \"Regionen\": [%1]}}}, "
                                         "\"Body\": {\"Exclusives\": {\"Pars\": {\"Sequenzen\": [%2]}}}}")
                              .arg(regions.join(u','), sequences.join(u','))
                              .toUtf8()));
        const Json manifest = Json::parse(R"({"startPlaylist": "Start", "playlists": {"Start": "start.json"},
            "bundles": {"Bild": {"type": "image", "durationSec": 30, "pages": ["/content/Bild/a.png"], "fill": "Stretch"}}})");
        StageScreen stage(Library(LocalSource(dir.path()), manifest), false, [](const PlayerEvent &) {});

        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("stage"), QVariant::fromValue(&stage)}});
        view.resize(1920, 1080);
        QTest::ignoreMessage(QtDebugMsg, "qiro/stage: Layout Start: 4000 Regionen, nur die ersten 500 werden gezeigt");
        view.setSource(QUrl(QStringLiteral("qrc:/Qiro/Stage/StageView.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE_WITH_TIMEOUT(stage.target(), QStringLiteral("Start"), 60000);

        auto *canvas = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("stageCanvas"));
        QVERIFY(canvas);
        int drawn = 0;
        for (const QQuickItem *child : canvas->childItems())
            drawn += child->objectName().startsWith(QLatin1String("region:")) ? 1 : 0;
        QCOMPARE(drawn, 500);
        // The first region shows its picture; the 600th is not drawn (the layout colour shows).
        QTRY_COMPARE_WITH_TIMEOUT(view.grabWindow().pixelColor(480, 540), QColor(Qt::magenta), 20000);
        QCOMPARE(view.grabWindow().pixelColor(1440, 540), QColor(Qt::green));
    }
};

QIRO_MEDIA_TEST_MAIN(TestStageView)
#include "test_stage_view.moc"
