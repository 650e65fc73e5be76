// The shell's screen rendered offscreen with a real shell behind it: keys reach the shell
// through the focus scope, the overlay follows the shell's state, a screenshot is at most
// 1280 px wide and shows what is on screen, the toast stays within 60 % of the width, the
// whole stack turns for portrait, and a long press in the top-left corner opens the console.
#include "support/await_task.h"

#include "app/player_shell.h"
#include "ui/shipped_fonts.h"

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
