// The shell's screen rendered offscreen with a real shell behind it: keys reach the shell
// through the focus scope, the overlay follows the shell's state, a screenshot is at most
// 1280 px wide and shows what is on screen, the toast stays within 60 % of the width, the
// whole stack turns for portrait, a picture spot's full-window viewer turns with the stage and
// stays below the player's own layers, and a long press in the top-left corner opens the console.
#include "support/await_task.h"
#include "support/recording_device.h"
#include "support/test_files.h"

#include "app/player_shell.h"
#include "ui/shipped_fonts.h"

#include <QImage>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QQuickItem *item(QQuickView &view, const char *name)
{
    return view.rootObject()->findChild<QQuickItem *>(QLatin1String(name));
}

// Searches the visual tree: items made by repeaters have no QObject parent to find them by.
QQuickItem *itemInTree(QQuickItem *from, const QString &name)
{
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems())
        if (QQuickItem *found = itemInTree(child, name))
            return found;
    return nullptr;
}

} // namespace

class TestPlayerShellView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { shipped_fonts::load(); }

    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        PlayerShellOptions options;
        // The screen, the PC clock and the machine's settings stay as they are.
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

    void keysReachTheShellThroughTheScreen()
    {
        show(QSize(1280, 720));
        QCOMPARE(item(*_view, "bootOverlay")->property("bootState").toString(), QStringLiteral("splash"));

        QTest::keyClick(_view.get(), Qt::Key_F2);
        QVERIFY(_shell->screen()->hudVisible());
        QTest::keyClick(_view.get(), Qt::Key_F3);
        QVERIFY(_shell->screen()->consoleOpen());
        QVERIFY(item(*_view, "consoleSlot")->isVisible());
        QTest::keyClick(_view.get(), Qt::Key_F3);
        QVERIFY(!_shell->screen()->consoleOpen());
        // Channel up on the splash turns the screen: the stack is rotated and spans the window.
        // (QTest cannot type keys without a character; the event is sent as the platform would.)
        QKeyEvent channelUp(QEvent::KeyPress, Qt::Key_ChannelUp, Qt::NoModifier);
        QCoreApplication::sendEvent(_view.get(), &channelUp);
        QCOMPARE(_shell->screen()->quarterTurns(), 1);
        QQuickItem *stack = item(*_view, "rotatedStack");
        QTRY_COMPARE(stack->rotation(), 90.0);
        QCOMPARE(stack->width(), 720.0);
        QCOMPARE(stack->mapRectToScene(QRectF(0, 0, stack->width(), stack->height())), QRectF(0, 0, 1280, 720));
        // The overlay inside the turned stack arranges itself for portrait.
        QCOMPARE(item(*_view, "bootOverlay")->property("portrait").toBool(), true);
    }

    void screenshotIsAtMost1280PixelsWide_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("picture");
        QTest::newRow("full HD is scaled down") << QSize(1920, 1080) << QSize(1280, 720);
        QTest::newRow("a small window keeps its size") << QSize(1000, 600) << QSize(1000, 600);
    }
    void screenshotIsAtMost1280PixelsWide()
    {
        QFETCH(QSize, window);
        QFETCH(QSize, picture);
        show(window);
        _shell->screen()->showToast(QStringLiteral("Suche nach Updates …"));
        QTest::qWait(400);

        const Awaited<QByteArray> png = awaitTask(_shell->captureStage(), 20000);
        QVERIFY2(png.value && !png.value->isEmpty(), qPrintable(png.error));
        const QImage image = QImage::fromData(*png.value, "PNG");
        QCOMPARE(image.size(), picture);
        // The page is dark; the toast's light text (overlays are part of the picture) is in
        // the band where the toast sits.
        QVERIFY(qGray(image.pixel(5, image.height() - 5)) < 40);
        const QQuickItem *toast = item(*_view, "toast");
        const qreal scale = qreal(picture.width()) / window.width();
        const QRect band = QRectF(toast->x() * scale, toast->y() * scale, toast->width() * scale,
                                  toast->height() * scale).toAlignedRect();
        int light = 0;
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                light += qGray(image.pixel(x, y)) > 180 ? 1 : 0;
        QVERIFY2(light > 50, qPrintable(QString::number(light)));
    }

    void toastStaysWithinSixtyPercentAndGoes()
    {
        show(QSize(1280, 720));
        _shell->screen()->showToast(QString(300, QLatin1Char('x')));
        QQuickItem *toast = item(*_view, "toast");
        QTRY_COMPARE(toast->y(), 40.0);
        QVERIFY(toast->width() <= 1280 * 0.6 + 0.5);
        QVERIFY(item(*_view, "toastLabel")->property("truncated").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!toast->isVisible(), 4000);
    }

    // The boot screen stays while the stage prepares its first page and goes, at once, when the
    // page is on show; it does not come back for a page change or a new stage.
    void bootScreenStaysUntilTheFirstPageShows()
    {
        show(QSize(1280, 720));
        QQuickItem *overlay = item(*_view, "bootOverlay");
        startRedPage();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(_shell->screen()->bootState(), QStringLiteral("ready"));
        QCOMPARE(overlay->property("bootState").toString(), QStringLiteral("splash"));
        QCOMPARE(overlay->opacity(), 1.0);

        QTRY_VERIFY_WITH_TIMEOUT(_shell->content()->stage()->hasPage(), 10000);
        QCOMPARE(overlay->property("bootState").toString(), QStringLiteral("ready"));
        QCOMPARE(overlay->opacity(), 0.0);

        // A new library builds a new stage, with no page yet: the overlay stays away.
        startRedPage();
        QVERIFY(!_shell->content()->stage()->hasPage());
        QCOMPARE(overlay->property("bootState").toString(), QStringLiteral("ready"));
    }

    void lightboxTurnsWithTheStageBelowTheSystemLayers()
    {
        startRedPage();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(_shell->screen()->setQuarterTurns(1));
        show(QSize(1280, 720));

        QQuickItem *slot = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((slot = itemInTree(_view->rootObject(), QStringLiteral("pageSlotA")))
                                     && slot->property("ready").toBool(),
                                 10000);
        QQuickItem *pager = slot->parentItem();
        QVERIFY(QMetaObject::invokeMethod(pager, "openLightbox"));
        auto *box = qobject_cast<QQuickItem *>(pager->property("lightbox").value<QObject *>());
        QVERIFY(box);
        QCOMPARE(box->parentItem(), item(*_view, "lightboxLayer"));

        // Turned with the stage: the viewer is portrait and its top-left corner is the
        // window's top-right one.
        QCOMPARE(box->width(), 720.0);
        QCOMPARE(box->height(), 1280.0);
        QCOMPARE(box->mapToScene(QPointF(0, 0)), QPointF(1280, 0));
        QTRY_COMPARE(box->opacity(), 1.0);
        QTRY_VERIFY(_view->grabWindow().pixelColor(640, 360).red() > 200);

        // The registration screen over running content lies above the viewer.
        _shell->screen()->setShowRegistration(true);
        QTRY_COMPARE(item(*_view, "bootOverlay")->opacity(), 1.0);
        const QColor covered = _view->grabWindow().pixelColor(640, 360);
        QVERIFY2(covered.red() < 60, qPrintable(covered.name()));
        _shell->screen()->setShowRegistration(false);
        QTRY_VERIFY(!item(*_view, "bootOverlay")->isVisible());
        QVERIFY(_view->grabWindow().pixelColor(640, 360).red() > 200);
        QCOMPARE(pager->property("lightbox").value<QObject *>(), box);
    }

    void longPressInTheCornerOpensTheConsole()
    {
        show(QSize(1280, 720));
        QTest::mousePress(_view.get(), Qt::LeftButton, {}, QPoint(30, 30));
        QTRY_VERIFY_WITH_TIMEOUT(_shell->screen()->consoleOpen(), 3000);
        QTest::mouseRelease(_view.get(), Qt::LeftButton, {}, QPoint(30, 30));
        // A short tap elsewhere does nothing.
        QTest::mouseClick(_view.get(), Qt::LeftButton, {}, QPoint(300, 300));
        QVERIFY(_shell->screen()->consoleOpen());
    }

private:
    // Running with a library whose start page has one region over the whole canvas playing a
    // red picture.
    void startRedPage()
    {
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(QDir().mkpath(_dir->filePath(QStringLiteral("lib/content/Bild"))));
        QVERIFY(picture.save(_dir->filePath(QStringLiteral("lib/content/Bild/a.png"))));
        QVERIFY(test_files::writeFile(_dir->filePath(QStringLiteral("lib/playlists/start.json")), R"({
          "Head": {"Switch": {"Layouts": {"Backcolor": "#FF000000", "Regionen": [
            {"Id": "A", "Left": 0, "Top": 0, "Width": 1280, "Height": 720}]}}},
          "Body": {"Exclusives": {"Pars": {"Sequenzen": [{"Region": "A", "Content": {"Source": "Bild"}}]}}}})"));
        const Json manifest = Json::parse(R"({"startPlaylist": "Start", "playlists": {"Start": "start.json"},
            "canvas": [1280, 720],
            "bundles": {"Bild": {"type": "image", "durationSec": 60, "pages": ["/content/Bild/a.png"]}}})");
        _shell->screen()->setState(ScreenState::ShellState::running);
        _shell->content()->setLibrary(Library(LocalSource(_dir->filePath(QStringLiteral("lib"))), manifest));
    }

    void show(QSize size)
    {
        _view = std::make_unique<QQuickView>();
        _view->engine()->addImportPath(QStringLiteral("qrc:/"));
        _view->setResizeMode(QQuickView::SizeRootObjectToView);
        _view->setInitialProperties({{QStringLiteral("shell"), QVariant::fromValue(_shell.get())}});
        _view->setSource(QUrl(QStringLiteral("qrc:/Qiro/App/PlayerShellView.qml")));
        QVERIFY2(_view->status() == QQuickView::Ready, qPrintable(_view->errors().isEmpty() ? QString() : _view->errors().first().toString()));
        _view->resize(size);
        _view->show();
        QVERIFY(QTest::qWaitForWindowExposed(_view.get()));
        _view->requestActivate();
        QTest::qWait(50);
    }

    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<PlayerShell> _shell;
    std::unique_ptr<QQuickView> _view;
};

QTEST_MAIN(TestPlayerShellView)
#include "test_player_shell_view.moc"
