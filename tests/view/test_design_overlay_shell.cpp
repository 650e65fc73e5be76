// Ctrl+F2 on the shell's screen shows the design overlay over the running stage and hides it
// again: the stage view built by the shell follows the screen state while it lives.
#include "support/test_files.h"
#include "support/recording_device.h"

#include "app/player_shell.h"
#include "stage/stage_screen.h"
#include "ui/shipped_fonts.h"

#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Walks the visual tree depth first through childItems() and returns the first item, in pre-order,
// whose objectName matches; it returns nullptr when nothing matches.
QQuickItem *itemInTree(QQuickItem *from, const QString &name)
{
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems())
        if (QQuickItem *found = itemInTree(child, name))
            return found;
    return nullptr;
}

// Reads the Loader's "item" property. It is null while the loader holds nothing, so the tests use
// a non-null result to mean the overlay is shown.
QQuickItem *overlayOf(QQuickItem *loader)
{
    return loader->property("item").value<QQuickItem *>();
}

} // namespace

// A shell in state running with a one-region library at 1280 × 720.
struct RunningShell
{
    // Holds the library, the data root and the settings file. Members are destroyed in reverse
    // order, so the shell goes before this directory is removed.
    QTemporaryDir dir;
    // Kept behind a pointer so that make() can build the shell only after the library files exist.
    std::unique_ptr<PlayerShell> shell;

    // Returns false when the playlist cannot be written or the content folder cannot be made. The
    // shell then stays null, so callers must check the result before using it.
    bool make()
    {
        // One region "A", 640×360 at the origin with a white background, on a black layout. The
        // body has no sequences.
        if (!test_files::writeFile(dir.filePath("lib/playlists/start.json"), R"({
          "Head": {"Switch": {"Layouts": {"Backcolor": "#FF000000", "Regionen": [
            {"Id": "A", "Left": 0, "Top": 0, "Width": 640, "Height": 360, "HintergrundFarbe": "#FFFFFFFF"}]}}},
          "Body": {"Exclusives": {"Pars": {"Sequenzen": []}}}})")
            || !QDir().mkpath(dir.filePath("lib/content")))
            return false;
        // The canvas is 1280×720, the same as the window used below, so one canvas unit is one
        // window pixel.
        const Json manifest = Json::parse(R"({"startPlaylist": "Start", "playlists": {"Start": "start.json"},
            "canvas": [1280, 720], "bundles": {}})");
        PlayerShellOptions options;
        // The screen, the PC clock and the machine's settings stay as they are.
        options.device = RecordingDevice::create()->control();
        // Data and settings go inside the temporary directory, so nothing outside it is written.
        options.playerDataRoot = dir.filePath(QStringLiteral("data"));
        options.settingsFile = dir.filePath(QStringLiteral("settings.ini"));
        options.dailyRestart = QStringLiteral("");
        // The exit callback ignores its code, so the shell cannot end the test process.
        options.exitProcess = [](int) {};
        shell = std::make_unique<PlayerShell>(options);
        // With the screen in the running state, the stage view built by the shell can show the
        // library's start page.
        shell->screen()->setState(ScreenState::ShellState::running);
        shell->content()->setLibrary(Library(LocalSource(dir.filePath(QStringLiteral("lib"))), manifest));
        return true;
    }
};

class TestDesignOverlayShell : public QObject
{
    Q_OBJECT

private slots:
    // Loads the fonts once, before any test builds a view.
    void initTestCase() { shipped_fonts::load(); }

    // In kiosk mode the application hides the pointer over the whole window; while the overlay
    // is shown the pointer reaches it, so its crosshair follows the mouse.
    void kioskPointerReachesTheOverlay()
    {
        RunningShell running;
        QVERIFY(running.make());
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Initial properties must be set before load() so the root window receives the kiosk flag
        // and the shell when it is created.
        engine.setInitialProperties({{QStringLiteral("kiosk"), true},
                                     {QStringLiteral("shell"), QVariant::fromValue(running.shell.get())}});
        engine.load(QUrl(QStringLiteral("qrc:/Qiro/App/QiroPlayerApp.qml")));
        // A single root object is expected: the application window.
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        QVERIFY(window);
        window->resize(1280, 720);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        QQuickItem *loader = nullptr;
        // Waits up to 10 s for the loader and for the stage (read from the loader's parent) to
        // have a page, so the shortcut acts on a shown stage.
        QTRY_VERIFY_WITH_TIMEOUT(
            (loader = itemInTree(window->contentItem(), QStringLiteral("designOverlayLoader")))
                && loader->parentItem()->property("stage").value<StageScreen *>()->hasPage(),
            10000);
        QTest::keyClick(window, Qt::Key_F2, Qt::ControlModifier);
        QTRY_VERIFY(overlayOf(loader));
        QObject *model = overlayOf(loader)->property("model").value<QObject *>();
        QVERIFY(model);
        // Five moves, from (300,200) to (380,240) in steps of (20,10), so the last hover position
        // is known.
        for (int step = 0; step < 5; ++step)
            QTest::mouseMove(window, QPoint(300 + 20 * step, 200 + 10 * step));
        QTRY_VERIFY(model->property("hovering").toBool());
        // Canvas and window are both 1280×720, so the last mouse point (380,240) is also the hover
        // point in canvas units.
        QCOMPARE(model->property("hover").toPointF().toPoint(), QPoint(380, 240));
    }

    void ctrlF2ShowsAndHidesTheOverlay()
    {
        // The same library and shell setup as RunningShell, but with the shell on the stack.
        QTemporaryDir dir;
        QVERIFY(test_files::writeFile(dir.filePath("lib/playlists/start.json"), R"({
          "Head": {"Switch": {"Layouts": {"Backcolor": "#FF000000", "Regionen": [
            {"Id": "A", "Left": 0, "Top": 0, "Width": 640, "Height": 360, "HintergrundFarbe": "#FFFFFFFF"}]}}},
          "Body": {"Exclusives": {"Pars": {"Sequenzen": []}}}})"));
        QVERIFY(QDir().mkpath(dir.filePath("lib/content")));
        const Json manifest = Json::parse(R"({"startPlaylist": "Start", "playlists": {"Start": "start.json"},
            "canvas": [1280, 720], "bundles": {}})");
        PlayerShellOptions options;
        // The screen, the PC clock and the machine's settings stay as they are.
        options.device = RecordingDevice::create()->control();
        options.playerDataRoot = dir.filePath(QStringLiteral("data"));
        options.settingsFile = dir.filePath(QStringLiteral("settings.ini"));
        options.dailyRestart = QStringLiteral("");
        options.exitProcess = [](int) {};
        PlayerShell shell(options);
        shell.screen()->setState(ScreenState::ShellState::running);
        shell.content()->setLibrary(Library(LocalSource(dir.filePath(QStringLiteral("lib"))), manifest));

        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        // The root item is sized to the view, so the stage fills the 1280×720 window.
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("shell"), QVariant::fromValue(&shell)}});
        view.setSource(QUrl(QStringLiteral("qrc:/Qiro/App/PlayerShellView.qml")));
        // Ready means the QML loaded without errors; otherwise rootObject() would be unusable
        // below.
        QCOMPARE(view.status(), QQuickView::Ready);
        view.resize(1280, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Activates the window so that the key clicks below reach it.
        view.requestActivate();

        QQuickItem *loader = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (loader = itemInTree(view.rootObject(), QStringLiteral("designOverlayLoader")))
                && loader->parentItem()->property("stage").value<StageScreen *>()->hasPage(),
            10000);
        // Before the shortcut, the loader holds no overlay.
        QVERIFY(!overlayOf(loader));

        QTest::keyClick(&view, Qt::Key_F2, Qt::ControlModifier);
        // The screen's flag changes at once with the key click, but the loader's item may appear
        // later, hence the QTRY below.
        QVERIFY(shell.screen()->designOverlay());
        QTRY_VERIFY(overlayOf(loader));
        // The grid is part of the loaded overlay, so finding it under the loader's item shows the
        // overlay's content was built.
        QVERIFY(itemInTree(overlayOf(loader), QStringLiteral("designGrid")));

        QTest::keyClick(&view, Qt::Key_F2, Qt::ControlModifier);
        // A second Ctrl+F2 clears the flag, and the loader then drops its item.
        QVERIFY(!shell.screen()->designOverlay());
        QTRY_VERIFY(!overlayOf(loader));
    }
};

QTEST_MAIN(TestDesignOverlayShell)
#include "test_design_overlay_shell.moc"
