// Navigation sectors and entry animations on the real stage, drawn offscreen from a library in
// a temp folder: a sector's caption draws in its colour inside the sector; a sector whose page
// is missing is an empty button with no error text; a tap on a sector with a target navigates,
// a tap on one without passes through to the sector beneath; a region with animation 1 is
// invisible when its page goes on show and fully there after the 4 s fade, one with animation 7
// slides in from the left. And NavButton on its own: a cached caption is there in its first
// frame, markup in a page's text is drawn as text.
#include "support/media_test_main.h"
#include "support/await_task.h"
#include "support/test_files.h"

#include "stage/nav_caption.h"
#include "stage/stage_screen.h"
#include "ui/shipped_fonts.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace test_files;

namespace {

// A caption page as the editor saves it.
QByteArray captionPage(const QString &body)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>%1</body></html>")
        .arg(body)
        .toUtf8();
}

// Pixels in `area` of `frame` for which `match` holds.
int countPixels(const QImage &frame, QRect area, const std::function<bool(QColor)> &match)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            n += match(frame.pixelColor(x, y)) ? 1 : 0;
    return n;
}

bool reddish(QColor c)
{
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

struct StageWindow
{
    std::unique_ptr<StageScreen> stage;
    QQuickView view;

    bool show(QSize size)
    {
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("stage"), QVariant::fromValue(stage.get())}});
        view.resize(size);
        view.setSource(QUrl(QStringLiteral("qrc:/Qiro/Stage/StageView.qml")));
        if (view.status() != QQuickView::Ready)
            return false;
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }
};

} // namespace

class TestNavButton : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { shipped_fonts::load(); }

    void captionsAndTaps()
    {
        QTemporaryDir dir;
        // On a black 3840 × 2160 layout, shown at half size in a 1920 × 1080 window:
        // Knopf (blue, left half) with a red caption and a target; Leer (grey, top right) with
        // no page and no target, lying over Unten (green), which has a target of its own.
        QVERIFY(writeFile(dir.filePath("playlists/start.json"), R"({
          "Head": {"Switch": {"Layouts": {"Backcolor": "#FF000000", "Regionen": [
            {"Id": "Knopf", "SektorTyp": 8, "ZIndex": 1, "Left": 0, "Top": 0, "Width": 1920, "Height": 2160, "HintergrundFarbe": "#FF0000FF"},
            {"Id": "Unten", "SektorTyp": 8, "ZIndex": 1, "Left": 1920, "Top": 0, "Width": 1920, "Height": 1080, "HintergrundFarbe": "#FF00FF00"},
            {"Id": "Leer", "SektorTyp": 8, "ZIndex": 2, "Left": 1920, "Top": 0, "Width": 1920, "Height": 1080, "HintergrundFarbe": "#FF808080"}]}}},
          "Body": {"Exclusives": {"Pars": {"Sequenzen": []}}}})"));
        QVERIFY(writeFile(dir.filePath("playlists/zwei.json"), R"({"Head": {"Switch": {"Layouts": {"Backcolor": "#FFFFFFFF", "Regionen": []}}}})"));
        QVERIFY(writeFile(dir.filePath("playlists/drei.json"), R"({"Head": {"Switch": {"Layouts": {"Backcolor": "#FFFFFF00", "Regionen": []}}}})"));
        QVERIFY(writeFile(dir.filePath("content/Navigation/Knopf.html"),
                          captionPage(R"(<p style="text-align: center;"><span style="font-size: 300px; )"
                                      R"(color: rgb(255, 0, 0); font-weight: bold;">HALT</span></p>)")));
        QVERIFY(writeFile(dir.filePath("content/Navigation/Unten.html"), captionPage("<p><span>Unten</span></p>")));
        const Json manifest = Json::parse(R"({"startPlaylist": "Start",
            "playlists": {"Start": "start.json", "Zwei": "zwei.json", "Drei": "drei.json"}, "bundles": {},
            "nav": {"Knopf": {"target": "Zwei"}, "Unten": {"target": "Drei"}}})");

        StageWindow w;
        w.stage = std::make_unique<StageScreen>(Library(LocalSource(dir.path()), manifest), false,
                                                [](const PlayerEvent &) {});
        QVERIFY(w.show(QSize(1920, 1080)));
        QTRY_COMPARE(w.stage->target(), QStringLiteral("Start"));

        // The caption draws in red inside the blue sector, centred: nothing red near the edges.
        const QRect knopf(0, 0, 960, 1080);
        QTRY_VERIFY_WITH_TIMEOUT(countPixels(w.view.grabWindow(), knopf, reddish) > 200, 5000);
        QImage frame = w.view.grabWindow();
        QCOMPARE(frame.pixelColor(20, 20), QColor(Qt::blue));
        QCOMPARE(countPixels(frame, QRect(0, 0, 960, 300), reddish), 0);
        QCOMPARE(countPixels(frame, QRect(0, 780, 960, 300), reddish), 0);
        QVERIFY(countPixels(frame, QRect(0, 400, 960, 280), reddish) > 200);

        // The sector without a page: its box and nothing else, no error text.
        QCOMPARE(countPixels(frame, QRect(964, 4, 952, 532), [](QColor c) { return c != QColor(128, 128, 128); }), 0);
        auto *error = w.view.rootObject()->findChild<QQuickItem *>(QStringLiteral("stageError"));
        QVERIFY(!error || !error->isVisible());

        // A tap on the sector without a target reaches the sector beneath it.
        QTest::mouseClick(&w.view, Qt::LeftButton, {}, QPoint(1440, 270));
        QTRY_COMPARE_WITH_TIMEOUT(w.stage->target(), QStringLiteral("Drei"), 5000);
        QVERIFY(awaitVoid(w.stage->navigate(QStringLiteral("Start")), 10000).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(w.stage->target(), QStringLiteral("Start"), 5000);
        // A tap on the captioned sector goes to its target.
        QTest::qWait(200);
        QTest::mouseClick(&w.view, Qt::LeftButton, {}, QPoint(480, 540));
        QTRY_COMPARE_WITH_TIMEOUT(w.stage->target(), QStringLiteral("Zwei"), 5000);
    }

    void fadeInMakesTheRegionAppear()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("playlists/start.json"), R"({
          "Head": {"Switch": {"Layouts": {"Backcolor": "#FF000000", "Regionen": [
            {"Id": "Auf", "Animationsnummer": 1, "Left": 960, "Top": 540, "Width": 1920, "Height": 1080, "HintergrundFarbe": "#FF00FF00"},
            {"Id": "Rein", "Animationsnummer": 7, "Left": 0, "Top": 1800, "Width": 800, "Height": 300, "HintergrundFarbe": "#FF0000FF"},
            {"Id": "Fest", "Animationsnummer": 11, "Left": 0, "Top": 0, "Width": 400, "Height": 400, "HintergrundFarbe": "#FFFF0000"}]}}},
          "Body": {"Exclusives": {"Pars": {"Sequenzen": []}}}})"));
        const Json manifest = Json::parse(R"({"startPlaylist": "Start", "playlists": {"Start": "start.json"}, "bundles": {}})");
        StageWindow w;
        w.stage = std::make_unique<StageScreen>(Library(LocalSource(dir.path()), manifest), false,
                                                [](const PlayerEvent &) {});
        QVERIFY(w.show(QSize(960, 540)));
        QTRY_COMPARE(w.stage->target(), QStringLiteral("Start"));
        QElapsedTimer shown;
        shown.start();

        // At the start the faded region is (nearly) invisible; a region with no animation is there.
        const QImage early = w.view.grabWindow();
        QVERIFY2(shown.elapsed() < 1500, "the first frame came too late to see the start");
        QVERIFY2(early.pixelColor(480, 270).green() < 128, qPrintable(early.pixelColor(480, 270).name()));
        QCOMPARE(early.pixelColor(20, 20), QColor(Qt::red));
        // The slide from the left (2 s) is still more than a quarter of its way off its place.
        QCOMPARE(early.pixelColor(150, 487), QColor(Qt::black));
        // Part way it is partly there; after 4 s it is fully there, and stays.
        QTRY_VERIFY_WITH_TIMEOUT(w.view.grabWindow().pixelColor(480, 270).green() > 0, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(w.view.grabWindow().pixelColor(480, 270), QColor(Qt::green), 6000);
        QVERIFY(shown.elapsed() >= 3500);
        QCOMPARE(w.view.grabWindow().pixelColor(300, 150), QColor(Qt::green));
        QCOMPARE(w.view.grabWindow().pixelColor(200, 100), QColor(Qt::black));
        QCOMPARE(w.view.grabWindow().pixelColor(150, 487), QColor(Qt::blue));
        QCOMPARE(w.view.grabWindow().pixelColor(100, 487), QColor(Qt::blue));
    }

    // Standalone: a caption already read is drawn with the button's first frame; a page's text
    // that looks like markup is drawn as that text, not as markup.
    void cachedCaptionDrawsAtOnceAndTextStaysText()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("content/Navigation/Roh.html");
        QVERIFY(writeFile(file, captionPage(R"h(<p><span style="font-size: 40px; color: rgb(255, 0, 0)">)h"
                                            R"(&lt;b&gt;x&lt;/b&gt;</span></p>)")));
        // Read once into the cache.
        {
            NavCaption first;
            first.setPage(QUrl::fromLocalFile(file));
            QTRY_VERIFY(first.loaded());
        }
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Qiro.Stage\nNavButton { width: 400; height: 200 }", QUrl());
        std::unique_ptr<QObject> button(component.createWithInitialProperties(
            {{QStringLiteral("page"), QUrl(QUrl::fromLocalFile(file).toString() + QStringLiteral("?v=7"))}}));
        QVERIFY2(button, qPrintable(component.errorString()));
        // Synchronously there, before any event is processed.
        const QVariantMap label = button->property("label").toMap();
        QCOMPARE(label.value(QStringLiteral("align")).toString(), QStringLiteral("center"));
        const QVariantList runs = label.value(QStringLiteral("runs")).toList();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("<b>x</b>"));
        QCOMPARE(runs[0].toMap().value(QStringLiteral("fontFamily")).toString(), QStringLiteral("Arimo"));
        auto *text = button->findChild<QQuickItem *>(QStringLiteral("navCaption"));
        QVERIFY(text);
        QVERIFY(text->isVisible());
        // Drawn as the text "<b>x</b>": no bold "x" alone.
        QVERIFY2(text->property("text").toString().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")),
                 qPrintable(text->property("text").toString()));
    }
};

QIRO_MEDIA_TEST_MAIN(TestNavButton)
#include "test_nav_button.moc"
