// The shell's screen with its support layers, rendered offscreen with a real shell: a short tap
// in the top-left corner reaches the stage's own button there while a long press opens and
// closes the console (mouse and touch); the Info key brings the customer menu fed from the
// shell; the HUD and console layers without their objects stay quiet. The layer itself, with a
// small view of its own: the view is made for the object handed in, kept during the fade-out
// and dropped after it, and replaced when another object comes.
#include "support/test_files.h"
#include "support/recording_device.h"

#include "app/player_shell.h"
#include "ui/shipped_fonts.h"

#include <QKeyEvent>
#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Searches the visual tree: items made by repeaters and loaders have no QObject parent to find
// them by.
QQuickItem *itemInTree(QQuickItem *from, const QString &name)
{
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems())
        if (QQuickItem *found = itemInTree(child, name))
            return found;
    return nullptr;
}

// One region over the whole canvas, nothing playing in it.
const char *const emptyPlaylist = R"({
  "Head": {"Switch": {"Layouts": {"Backcolor": "#FF000000", "Regionen": [
    {"Id": "A", "Left": 0, "Top": 0, "Width": 1280, "Height": 720}]}}},
  "Body": {"Exclusives": {"Pars": {"Sequenzen": []}}}})";
const char *const libraryManifest = R"({"startPlaylist": "Start", "playlists": {"Start": "start.json"},
  "canvas": [1280, 720], "bundles": {}})";

} // namespace

class TestShellSupportLayers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { shipped_fonts::load(); }

    void init()
    {
        // The screen's own files never warn, also with the HUD and the console objects absent.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("PlayerShellView|CustomerMenu|SupportLayer|Probe")));
        _dir = std::make_unique<QTemporaryDir>();
        PlayerShellOptions options;
        options.device = RecordingDevice::create()->control();
        options.playerDataRoot = _dir->filePath(QStringLiteral("data"));
        options.settingsFile = _dir->filePath(QStringLiteral("settings.ini"));
        options.dailyRestart = QStringLiteral("");
        options.exitProcess = [](int) {};
        _shell = std::make_unique<PlayerShell>(options);
    }

    void cleanup()
    {
        _view.reset();
        _shell.reset();
        _dir.reset();
    }

    void cornerTapReachesTheStageLongPressTogglesTheConsole_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::newRow("touch") << true;
        QTest::newRow("mouse") << false;
    }
    void cornerTapReachesTheStageLongPressTogglesTheConsole()
    {
        QFETCH(bool, touch);
        // Content plays, so the boot overlay has gone and the stage takes pointer input.
        QVERIFY(test_files::writeFile(_dir->filePath(QStringLiteral("lib/playlists/start.json")), emptyPlaylist));
        QVERIFY(QDir().mkpath(_dir->filePath(QStringLiteral("lib/content"))));
        _shell->screen()->setState(ScreenState::ShellState::running);
        _shell->content()->setLibrary(
            Library(LocalSource(_dir->filePath(QStringLiteral("lib"))), Json::parse(libraryManifest)));
        show();
        QTRY_VERIFY(!itemInTree(_view->rootObject(), QStringLiteral("bootOverlay"))->isVisible());

        // A button of the stage under the corner, as a navigation button placed there would be.
        QQuickItem *layer = itemInTree(_view->rootObject(), QStringLiteral("lightboxLayer"));
        QVERIFY(layer && layer->isVisible());
        QQmlComponent component(_view->engine());
        component.setData("import QtQuick\nMouseArea { property int clicks: 0; width: 120; height: 120; "
                          "onClicked: clicks++ }",
                          QUrl());
        std::unique_ptr<QQuickItem> button(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(button, qPrintable(component.errorString()));
        button->setParentItem(layer);

        const QPoint corner(30, 30);
        // Registered with the window system for the rest of the process.
        static QPointingDevice *const screen = QTest::createTouchDevice();
        const auto press = [&] {
            if (touch)
                QTest::touchEvent(_view.get(), screen).press(0, corner);
            else
                QTest::mousePress(_view.get(), Qt::LeftButton, {}, corner);
        };
        const auto release = [&] {
            if (touch)
                QTest::touchEvent(_view.get(), screen).release(0, corner);
            else
                QTest::mouseRelease(_view.get(), Qt::LeftButton, {}, corner);
        };

        // A short tap is the stage's.
        press();
        QTest::qWait(100);
        release();
        QTRY_COMPARE(button->property("clicks").toInt(), 1);
        QTest::qWait(1200);
        QVERIFY(!_shell->screen()->consoleOpen());

        // A long press opens the console, another one closes it.
        for (const bool open : {true, false}) {
            press();
            QTRY_COMPARE_WITH_TIMEOUT(_shell->screen()->consoleOpen(), open, 3000);
            release();
            QTest::qWait(50);
        }
        QVERIFY(!_shell->screen()->consoleOpen());
    }

    void infoKeyBringsTheCustomerMenu()
    {
        show();
        QQuickItem *slot = itemInTree(_view->rootObject(), QStringLiteral("menuSlot"));
        QQuickItem *menu = itemInTree(_view->rootObject(), QStringLiteral("customerMenu"));
        QVERIFY(slot && menu);
        QVERIFY(!slot->isVisible());

        QVERIFY(_shell->handleKey(Qt::Key_Info, Qt::NoModifier));
        QVERIFY(_shell->screen()->menuOpen());
        QVERIFY(menu->isVisible());
        QCOMPARE(menu->size(), QSizeF(1280, 720));
        QCOMPARE(menu->property("kennung").toString(), _shell->identity()->property("kennung").toString());
        QCOMPARE(menu->property("online").toBool(), _shell->online());
        QCOMPARE(menu->property("infoRows").toList().size(), _shell->customerInfoRows().size());
        // Opening focuses "Schließen"; the arrows move the focus, wrapping round.
        QCOMPARE(menu->property("selected").toInt(), int(remote_keys::CustomerMenuButton::close));
        QVERIFY(_shell->handleKey(Qt::Key_Right, Qt::NoModifier));
        QCOMPARE(menu->property("selected").toInt(), int(remote_keys::CustomerMenuButton::portrait));
        QCOMPARE(menu->property("portrait").toBool(), false);

        // Channel up turns the screen: the menu, turned with it, is portrait and names it.
        QVERIFY(_shell->handleKey(Qt::Key_ChannelUp, Qt::NoModifier));
        QCOMPARE(menu->property("portrait").toBool(), true);
        QCOMPARE(menu->size(), QSizeF(720, 1280));
        QQuickItem *portraitButton = itemInTree(menu, QStringLiteral("portraitButton"));
        QVERIFY(portraitButton);
        QVERIFY(itemInTree(portraitButton, QStringLiteral("activeDot"))->isVisible());

        QVERIFY(_shell->handleKey(Qt::Key_Escape, Qt::NoModifier));
        QVERIFY(!_shell->screen()->menuOpen());
        QVERIFY(!slot->isVisible());
    }

    void layersWithoutTheirObjectsFadeQuietly()
    {
        show();
        QQuickItem *console = itemInTree(_view->rootObject(), QStringLiteral("consoleSlot"));
        QQuickItem *hud = itemInTree(_view->rootObject(), QStringLiteral("hudSlot"));
        QVERIFY(console && hud);
        QVERIFY(!console->isVisible() && !hud->isVisible());

        // The console fades in growing to full size, and out again.
        _shell->screen()->setConsoleOpen(true);
        QVERIFY(console->isVisible());
        QTRY_COMPARE(console->opacity(), 1.0);
        QCOMPARE(console->scale(), 1.0);
        _shell->screen()->setConsoleOpen(false);
        QTest::qWait(60);
        QVERIFY(console->isVisible());
        QVERIFY(console->opacity() < 1.0 && console->scale() < 1.0);
        QTRY_VERIFY(!console->isVisible());

        // The HUD sits 24 px from the corner and never takes pointer input.
        QVERIFY(_shell->handleKey(Qt::Key_F2, Qt::NoModifier));
        QTRY_COMPARE(hud->opacity(), 1.0);
        QCOMPARE(hud->position(), QPointF(24, 24));
        QVERIFY(!hud->isEnabled());
        QVERIFY(_shell->handleKey(Qt::Key_F2, Qt::NoModifier));
        QTRY_VERIFY(!hud->isVisible());
    }

    void layerKeepsItsViewUntilTheFadeEnds()
    {
        QTemporaryDir dir;
        const QString viewFile = dir.filePath(QStringLiteral("Probe.qml"));
        QVERIFY(test_files::writeFile(viewFile, "import QtQuick\nRectangle { required property QtObject hud; "
                                                "width: 100; height: 50; color: \"red\" }"));
        QQuickView host;
        host.engine()->addImportPath(QStringLiteral("qrc:/"));
        host.setInitialProperties({{QStringLiteral("viewUrl"), QUrl::fromLocalFile(viewFile)},
                                   {QStringLiteral("propertyName"), QStringLiteral("hud")}});
        host.setSource(QUrl(QStringLiteral("qrc:/Qiro/App/SupportLayer.qml")));
        QCOMPARE(host.status(), QQuickView::Ready);
        QQuickItem *layer = host.rootObject();
        const auto content = [&] { return layer->property("content").value<QQuickItem *>(); };

        QObject first;
        QObject second;
        layer->setProperty("shown", true);
        layer->setProperty("object", QVariant::fromValue(&first));
        QVERIFY(content());
        QCOMPARE(content()->property("hud").value<QObject *>(), &first);
        QQuickItem *firstView = content();

        // Another object: a view made for it replaces the first.
        layer->setProperty("object", QVariant::fromValue(&second));
        QVERIFY(content() && content() != firstView);
        QCOMPARE(content()->property("hud").value<QObject *>(), &second);
        QTRY_COMPARE(layer->opacity(), 1.0);

        // Closed and dropped: the view stays, with its object, while the layer fades out.
        layer->setProperty("shown", false);
        layer->setProperty("object", QVariant::fromValue<QObject *>(nullptr));
        QVERIFY(layer->isVisible());
        QVERIFY(content());
        QCOMPARE(content()->property("hud").value<QObject *>(), &second);
        QTRY_VERIFY(!layer->isVisible());
        QVERIFY(!content());

        // An object deleted while its view fades out takes the view with it, quietly.
        auto third = std::make_unique<QObject>();
        layer->setProperty("shown", true);
        layer->setProperty("object", QVariant::fromValue(third.get()));
        QTRY_COMPARE(layer->opacity(), 1.0);
        layer->setProperty("shown", false);
        layer->setProperty("object", QVariant::fromValue<QObject *>(nullptr));
        QVERIFY(content());
        third.reset();
        QTRY_VERIFY(!content());
        QTRY_VERIFY(!layer->isVisible());
    }

private:
    void show()
    {
        _view = std::make_unique<QQuickView>();
        _view->engine()->addImportPath(QStringLiteral("qrc:/"));
        _view->setResizeMode(QQuickView::SizeRootObjectToView);
        _view->setInitialProperties({{QStringLiteral("shell"), QVariant::fromValue(_shell.get())}});
        _view->setSource(QUrl(QStringLiteral("qrc:/Qiro/App/PlayerShellView.qml")));
        QVERIFY2(_view->status() == QQuickView::Ready,
                 qPrintable(_view->errors().isEmpty() ? QString() : _view->errors().first().toString()));
        _view->resize(1280, 720);
        _view->show();
        QVERIFY(QTest::qWaitForWindowExposed(_view.get()));
        _view->requestActivate();
        QTest::qWait(50);
    }

    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<PlayerShell> _shell;
    std::unique_ptr<QQuickView> _view;
};

QTEST_MAIN(TestShellSupportLayers)
#include "test_shell_support_layers.moc"
