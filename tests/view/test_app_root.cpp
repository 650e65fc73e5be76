// The application root and its safety nets, rendered offscreen: errors that escape are
// traced and the loop goes on, a component that fails to build becomes a dark box, the
// theme components draw what they should, and the window is prepared for its mode.
#include "app/player_application.h"
#include "app/startup.h"
#include "storage/unhandled.h"
#include "ui/error_hooks.h"
#include "ui/shipped_fonts.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

namespace {

// Message texts recorded since the current test's init, in arrival order.
QStringList captured;

// Ignores type and context so any severity is recorded; while installed, messages go only here.
void capture(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    captured << msg;
}

// Prefix match, so a trace passes however its text continues.
bool sawTrace(const QString &prefix)
{
    for (const QString &m : captured)
        if (m.startsWith(prefix))
            return true;
    return false;
}

// The exception is thrown only after the 10 ms sleep resumes, long after the spawning call has
// returned.
QCoro::Task<void> failsLater()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    throw std::runtime_error("late failure");
}

// Grabs the whole window on each call and reads one pixel.
QColor pixel(QQuickWindow &w, int x, int y)
{
    return w.grabWindow().pixelColor(x, y);
}

} // namespace

class TestAppRoot : public QObject
{
    Q_OBJECT
private slots:
    // Each test starts with an empty record and its own handler; cleanup restores the default one.
    void init()
    {
        captured.clear();
        qInstallMessageHandler(capture);
    }
    void cleanup() { qInstallMessageHandler(nullptr); }

    void escapingErrorsAreTracedAndTheLoopGoesOn()
    {
        bool laterTimerRan = false;
        QTimer::singleShot(0, this, [] { throw std::runtime_error("boom in a timer"); });
        unhandled::spawn(failsLater());
        // Both failures happen before this 60 ms timer fires, so its running shows the event loop
        // kept dispatching.
        QTimer::singleShot(60, this, [&] { laterTimerRan = true; });
        QTRY_VERIFY(laterTimerRan);
        QTRY_VERIFY(sawTrace("qiro/error: Unhandled: boom in a timer"));
        QTRY_VERIFY(sawTrace("qiro/error: Unhandled: late failure"));
    }

    void brokenComponentsBecomeADarkBox_data()
    {
        QTest::addColumn<QByteArray>("child");
        QTest::addColumn<bool>("fails");
        QTest::newRow("syntax error") << QByteArray("import QtQuick\nRectangle { color: \"#ff0000\" ") << true;
        QTest::newRow("missing required property")
            << QByteArray("import QtQuick\nRectangle { required property int n; color: \"#ff0000\" }") << true;
        QTest::newRow("unknown type") << QByteArray("import QtQuick\nNoSuchThing { }") << true;
        QTest::newRow("a good component shows itself")
            << QByteArray("import QtQuick\nRectangle { color: \"#ff0000\" }") << false;
    }
    void brokenComponentsBecomeADarkBox()
    {
        QFETCH(QByteArray, child);
        QFETCH(bool, fails);
        // The directory and Child.qml are removed when this test returns.
        QTemporaryDir dir;
        QFile f(dir.filePath("Child.qml"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(child);
        f.close();

        QQuickView view;
        view.engine()->addImportPath("qrc:/");
        // Attached before setSource so that build errors of the child are traced.
        error_hooks::attach(*view.engine());
        // White background so the red child and the dark box differ from it.
        view.setColor(Qt::white);
        view.setInitialProperties({{"childUrl", QUrl::fromLocalFile(f.fileName())}});
        view.setSource(QUrl("data:text/plain,import QtQuick\nimport Qiro.Ui\n"
                            "Item { width: 100; height: 60; property url childUrl\n"
                            "SafeLoader { objectName: 'loader'; anchors.fill: parent; source: childUrl } }"));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *loader = view.rootObject()->findChild<QQuickItem *>("loader");
        QVERIFY(loader);
        // (50, 30) is the centre of the 100×60 root, inside whatever the loader shows.
        QCOMPARE(loader->property("failed").toBool(), fails);
        QCOMPARE(sawTrace("qiro/error: ErrorView:"), fails);
        const QColor expected = fails ? QColor(0x12, 0x14, 0x15) : QColor(Qt::red);
        QCOMPARE(pixel(view, 50, 30), expected);
    }

    void themeComponentsDrawTheBrand()
    {
        // All three families must be loaded before the view is rendered.
        const QStringList families = shipped_fonts::load();
        for (const char *f : {"Montserrat", "IBM Plex Mono", "Arimo"})
            QVERIFY2(families.contains(f), f);

        QQuickView view;
        view.engine()->addImportPath("qrc:/");
        view.setColor(Qt::black);
        view.setSource(QUrl("data:text/plain,import QtQuick\nimport Qiro.Ui\n"
                            "Item { width: 400; height: 60\n"
                            "EyebrowLabel { objectName: 'eyebrow'; text: 'Kennung' }\n"
                            "StatusDot { x: 0; y: 40; ok: true }\n"
                            "StatusDot { x: 20; y: 40; ok: false } }"));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *eyebrow = view.rootObject()->findChild<QQuickItem *>("eyebrow");
        QVERIFY(eyebrow);
        const int cy = int(eyebrow->height() / 2);
        // Dots of 12 px, each followed by 6 px: centres at 6, 24, 42, 60.
        QCOMPARE(pixel(view, 6, cy), QColor(0xDD, 0x3C, 0x17));
        QCOMPARE(pixel(view, 24, cy), QColor(0x0B, 0xBB, 0xD8));
        QCOMPARE(pixel(view, 42, cy), QColor(0xA5, 0xCD, 0xD3));
        QCOMPARE(pixel(view, 60, cy), QColor(0x49, 0xC4, 0x51));
        // The first StatusDot (ok: true) shows the colour of the fourth eyebrow dot, the second
        // (ok: false) that of the first.
        QCOMPARE(pixel(view, 6, 46), QColor(0x49, 0xC4, 0x51));
        QCOMPARE(pixel(view, 26, 46), QColor(0xDD, 0x3C, 0x17));
        // The label was given 'Kennung'; a child showing "KENNUNG" proves it is upper-cased.
        bool upper = false;
        for (QObject *o : eyebrow->findChildren<QObject *>())
            if (o->property("text").toString() == "KENNUNG")
                upper = true;
        QVERIFY(upper);
    }

    void rootFollowsTheWindowingMode_data()
    {
        QTest::addColumn<bool>("windowed");
        QTest::newRow("windowed") << true;
        QTest::newRow("kiosk") << false;
    }
    void rootFollowsTheWindowingMode()
    {
        QFETCH(bool, windowed);
        QQmlApplicationEngine engine;
        engine.addImportPath("qrc:/");
        // kiosk is the inverse of windowed and must be set before load.
        engine.setInitialProperties({{"kiosk", !windowed}});
        engine.load(QUrl("qrc:/Qiro/App/QiroPlayerApp.qml"));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        // prepareWindow runs after the engine has built the window.
        startup::prepareWindow(*window, windowed);
        QVERIFY(QTest::qWaitForWindowExposed(window));

        QCOMPARE(window->title(), QString("QIRO Player"));
        QCOMPARE(window->color(), QColor(0x12, 0x14, 0x15));
        QCOMPARE(bool(window->flags() & Qt::WindowStaysOnTopHint), !windowed);
        if (windowed)
            QCOMPARE(window->size(), QSize(1280, 720));
        else
            QCOMPARE(window->visibility(), QWindow::FullScreen);

        // The pointer is hidden over the whole window in kiosk mode only.
        bool blankCursor = false;
        // Looks for an enabled child as wide as the content item with a blank cursor.
        for (QQuickItem *item : window->contentItem()->childItems())
            if (item->isEnabled() && item->cursor().shape() == Qt::BlankCursor
                && item->width() == window->contentItem()->width())
                blankCursor = true;
                QCOMPARE(blankCursor, !windowed);
        QCOMPARE(pixel(*window, 5, 5), QColor(0x12, 0x14, 0x15));
        // Nothing in loading or preparing the root may have traced an error.
        QVERIFY(!sawTrace("qiro/error"));
    }
};

int main(int argc, char **argv)
{
    // The application object is created before any test so that windows, QML engines and the fonts
    // can be used.
    PlayerApplication app(argc, argv);
    TestAppRoot test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_app_root.moc"
