// DigitalClockView rendered offscreen: for a fixed time the lit segments show in the clock's
// colour and the unlit ones do not, at the design size in a 1088 × 318 region; the display
// changes when the clock crosses a second boundary and repaints only then; it reports ready
// once drawn (or, without area to draw in, by its first tick).
#include "stage/clock_widget.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// A clock view filling a 1088 × 318 window on white; its now() is the host's `base` (ms since
// the epoch, local time) plus the real time passed since `started`, or frozen at `base`.
std::unique_ptr<QQuickView> showClock(const QString &colour)
{
    auto view = std::make_unique<QQuickView>();
    view->engine()->addImportPath(QStringLiteral("qrc:/"));
    view->setSource(QUrl(QStringLiteral(
        "data:text/plain,import QtQuick\nimport Qiro.Stage\n"
        "Rectangle { width: 1088; height: 318; color: 'white'\n"
        "  property double base: 0; property bool running: false; property double started: Date.now()\n"
        "  property int readyCount: 0\n"
        "  DigitalClockView { objectName: 'clock'; anchors.fill: parent; color: '%1'; stageScale: 1\n"
        "    now: () => new Date(parent.base + (parent.running ? Date.now() - parent.started : 0))\n"
        "    onReady: parent.readyCount++ } }").arg(colour)));
    return view;
}

double localMs(int h, int m, int s, int ms)
{
    return double(QDateTime(QDate(2026, 12, 16), QTime(h, m, s, ms)).toMSecsSinceEpoch());
}

bool lit(const QImage &frame, QPointF p, QColor colour)
{
    return frame.pixelColor(p.toPoint()) == colour;
}

} // namespace

class TestDigitalClockView : public QObject
{
    Q_OBJECT

private slots:
    // 07:05:09 drawn red at u = 1: centred, so the first digit starts at (1088 − 524) / 2 = 282.
    void drawsTheLitSegments()
    {
        auto view = showClock(QStringLiteral("red"));
        QQuickItem *root = view->rootObject();
        root->setProperty("base", localMs(7, 5, 9, 500));
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QQuickItem *clock = root->findChild<QQuickItem *>(QStringLiteral("clock"));
        QQuickItem *face = clock->findChild<QQuickItem *>(QStringLiteral("clockFace"));
        QTRY_COMPARE(face->property("text").toString(), QStringLiteral("07:05:09"));
        QTRY_COMPARE(root->property("readyCount").toInt(), 1);

        const QImage frame = view->grabWindow();
        const QColor red(Qt::red);
        // Digit origins: 0 7 : 0 5 : 0 9.
        const qreal d0 = 282, d1 = 359, colon1 = 436, d3 = 545, d5 = 731;
        const qreal top = 10;
        // Centres of a segment in a digit at x.
        auto a = [&](qreal x) { return QPointF(x + 37.5, top + 6); };
        auto c = [&](qreal x) { return QPointF(x + 69, top + 101.25); };
        auto e = [&](qreal x) { return QPointF(x + 6, top + 101.25); };
        auto f = [&](qreal x) { return QPointF(x + 6, top + 37.75); };
        auto g = [&](qreal x) { return QPointF(x + 37.5, top + 69.5); };
        auto d = [&](qreal x) { return QPointF(x + 37.5, top + 133); };

        QVERIFY(lit(frame, a(d0), red));
        QVERIFY(lit(frame, e(d0), red));
        QVERIFY(!lit(frame, g(d0), red)); // 0 has no middle bar
        QVERIFY(lit(frame, a(d1), red));
        QVERIFY(lit(frame, c(d1), red));
        QVERIFY(!lit(frame, d(d1), red)); // 7: a b c only
        QVERIFY(!lit(frame, f(d1), red));
        QVERIFY(lit(frame, QPointF(colon1 + 16.5, top + 47.5), red));
        QVERIFY(lit(frame, QPointF(colon1 + 16.5, top + 91.5), red));
        QVERIFY(!lit(frame, QPointF(colon1 + 16.5, top + 69.5), red)); // between the dots
        QVERIFY(lit(frame, f(d3), red)); // 5: a c d f g
        QVERIFY(!lit(frame, e(d3), red));
        QVERIFY(lit(frame, g(d5), red)); // 9 without e
        QVERIFY(!lit(frame, e(d5), red));
        // Outside the clock: the background.
        QCOMPARE(frame.pixelColor(100, 300), QColor(Qt::white));
    }

    // The clock just before a boundary: the next second shows once now() reaches it. A frozen
    // clock is painted once, however often the view looks at it.
    void changesOnTheSecondAndOnlyThen()
    {
        auto view = showClock(QStringLiteral("black"));
        QQuickItem *root = view->rootObject();
        root->setProperty("base", localMs(23, 59, 59, 900));
        root->setProperty("started", double(QDateTime::currentMSecsSinceEpoch()));
        root->setProperty("running", true);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QQuickItem *face = root->findChild<QQuickItem *>(QStringLiteral("clockFace"));
        QTRY_COMPARE_WITH_TIMEOUT(face->property("text").toString(), QStringLiteral("00:00:00"), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(face->property("text").toString(), QStringLiteral("00:00:01"), 3000);

        auto frozen = showClock(QStringLiteral("black"));
        frozen->rootObject()->setProperty("base", localMs(12, 0, 0, 0));
        frozen->show();
        QVERIFY(QTest::qWaitForWindowExposed(frozen.get()));
        QQuickItem *frozenFace = frozen->rootObject()->findChild<QQuickItem *>(QStringLiteral("clockFace"));
        QTRY_COMPARE(frozenFace->property("text").toString(), QStringLiteral("12:00:00"));
        QTest::qWait(200); // drawn, and the window settled (a resize paints anew)
        const int paints = frozenFace->property("paintCount").toInt();
        QTest::qWait(2300); // two more ticks of the timer
        QCOMPARE(frozenFace->property("paintCount").toInt(), paints);
    }

    // A clock in a region without area is never painted; it still reports ready (by its first
    // tick) so that it does not hold up its region.
    void withoutAreaStillReady()
    {
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setSource(QUrl(QStringLiteral("data:text/plain,import QtQuick\nimport Qiro.Stage\n"
                                           "Rectangle { width: 200; height: 100; property int readyCount: 0\n"
                                           "DigitalClockView { width: 0; height: 0; onReady: parent.readyCount++ } }")));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE_WITH_TIMEOUT(view.rootObject()->property("readyCount").toInt(), 1, 3000);
    }
};

QTEST_MAIN(TestDigitalClockView)
#include "test_digital_clock_view.moc"
