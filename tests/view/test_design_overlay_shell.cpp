// Ctrl+F2 on the shell's screen shows the design overlay over the running stage and hides it
// again: the stage view built by the shell follows the screen state while it lives.
#include "support/test_files.h"

#include "app/player_shell.h"
#include "stage/stage_screen.h"
#include "ui/shipped_fonts.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

namespace {

QQuickItem *itemInTree(QQuickItem *from, const QString &name)
{
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems())
        if (QQuickItem *found = itemInTree(child, name))
            return found;
    return nullptr;
}

QQuickItem *overlayOf(QQuickItem *loader)
{
    return loader->property("item").value<QQuickItem *>();
}

} // namespace

class TestDesignOverlayShell : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { shipped_fonts::load(); }

    void ctrlF2ShowsAndHidesTheOverlay()
    {
        QTemporaryDir dir;
        QVERIFY(test_files::writeFile(dir.filePath("lib/playlists/start.json"), R"({
          "Head": {"Switch": {"Layouts": {"Backcolor": "#FF000000", "Regionen": [
            {"Id": "A", "Left": 0, "Top": 0, "Width": 640, "Height": 360, "HintergrundFarbe": "#FFFFFFFF"}]}}},
          "Body": {"Exclusives": {"Pars": {"Sequenzen": []}}}})"));
        QVERIFY(QDir().mkpath(dir.filePath("lib/content")));
        const Json manifest = Json::parse(R"({"startPlaylist": "Start", "playlists": {"Start": "start.json"},
            "canvas": [1280, 720], "bundles": {}})");
        PlayerShellOptions options;
        options.playerDataRoot = dir.filePath(QStringLiteral("data"));
        options.settingsFile = dir.filePath(QStringLiteral("settings.ini"));
        options.dailyRestart = QStringLiteral("");
        options.exitProcess = [](int) {};
        PlayerShell shell(options);
        shell.screen()->setState(ScreenState::ShellState::running);
        shell.content()->setLibrary(Library(LocalSource(dir.filePath(QStringLiteral("lib"))), manifest));

        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("shell"), QVariant::fromValue(&shell)}});
        view.setSource(QUrl(QStringLiteral("qrc:/Qiro/App/PlayerShellView.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.resize(1280, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.requestActivate();

        QQuickItem *loader = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (loader = itemInTree(view.rootObject(), QStringLiteral("designOverlayLoader")))
                && loader->parentItem()->property("stage").value<StageScreen *>()->hasPage(),
            10000);
        QVERIFY(!overlayOf(loader));

        QTest::keyClick(&view, Qt::Key_F2, Qt::ControlModifier);
        QVERIFY(shell.screen()->designOverlay());
        QTRY_VERIFY(overlayOf(loader));
        QVERIFY(itemInTree(overlayOf(loader), QStringLiteral("designGrid")));

        QTest::keyClick(&view, Qt::Key_F2, Qt::ControlModifier);
        QVERIFY(!shell.screen()->designOverlay());
        QTRY_VERIFY(!overlayOf(loader));
    }
};

QTEST_MAIN(TestDesignOverlayShell)
#include "test_design_overlay_shell.moc"
