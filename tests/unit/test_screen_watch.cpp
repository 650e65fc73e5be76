/*
 * Tests the screen watchdog at two levels: the pure helpers fingerprint, unchanged and judge are
 * called directly, and a whole ScreenWatch is driven through a Run. A Run wires every hook to
 * fields it owns. A test sets the picture the grab returns and whether content and motion are
 * expected, then advances a ManualClock minute by minute and counts rebuilds, restarts and logged
 * lines. The timeline tests walk the escalation for a stuck screen: a stage rebuild first, a
 * restart if that does not help, and nothing while no content is expected.
 */
#include "app/screen_watch.h"

#include "storage/clock.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;
using screen_watch::Fault;

namespace {

// The size defaults to 320×180, but the fingerprints test shows that any size of grab is accepted.
QImage filled(QColor colour, QSize size = QSize(320, 180))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A grey screen with a white box at `x`: a ticker that moved when x changed.
QImage withBox(int x)
{
    // The grey background keeps the white box as the only bright area, so moving `x` is enough to
    // change the fingerprint.
    QImage image = filled(QColor(60, 60, 60));
    QPainter painter(&image);
    painter.fillRect(QRect(x, 60, 40, 40), Qt::white);
    return image;
}

// Wraps a ready image in a coroutine that finishes at once, giving the grab hook the task type
// Hooks expects.
QCoro::Task<QImage> picture(QImage image)
{
    co_return image;
}

} // namespace

class TestScreenWatch : public QObject
{
    Q_OBJECT

    struct Run
    {
        ManualClock clock;
        // Starts on a picture that is neither black nor null, so the first checks see an ordinary
        // screen that is standing still.
        QImage screen = withBox(0);
        // Both expectations start true: content is on show and it should move, which is the case
        // where a still screen counts as frozen.
        bool content = true;
        bool motion = true;
        QStringList errors;
        // The counters only ever grow; the tests compare them after each step of the timeline.
        int rebuilds = 0;
        int restarts = 0;
        std::unique_ptr<ScreenWatch> watch;

        Run()
        {
            // The hooks capture `this`, so a Run must stay where it was built for as long as its
            // watch lives.
            ScreenWatch::Hooks hooks;
            hooks.grab = [this] { return picture(screen); };
            hooks.expectsContent = [this] { return content; };
            hooks.expectsMotion = [this] { return motion; };
            hooks.logError = [this](const QString &line) { errors << line; };
            hooks.rebuildStage = [this] { ++rebuilds; };
            hooks.restart = [this] { ++restarts; };
            watch = std::make_unique<ScreenWatch>(hooks, clock);
            // The watch is started here, before any test advances the clock.
            watch->start();
        }
        void minutes(int n)
        {
            // Advances in one-minute steps, so the clock passes each whole minute in turn instead
            // of jumping n minutes at once.
            for (int i = 0; i < n; ++i)
                clock.advance(1min);
        }
    };

private slots:
    void fingerprints()
    {
        using screen_watch::fingerprint;
        using screen_watch::unchanged;
        // An empty image gives a null fingerprint instead of a black one.
        QVERIFY(fingerprint(QImage()).isNull());
        QVERIFY(fingerprint(filled(Qt::black)).black);
        // A very dark grey still counts as black, not only pure black.
        QVERIFY(fingerprint(filled(QColor(5, 5, 5))).black);
        QVERIFY(!fingerprint(withBox(0)).black);
        // A tiny bright dot on black (a clock's colon) is no longer black.
        QImage dot = filled(Qt::black);
        QPainter(&dot).fillRect(QRect(150, 80, 12, 12), Qt::white);
        QVERIFY(!fingerprint(dot).black);
        QVERIFY(unchanged(fingerprint(withBox(0)), fingerprint(withBox(0))));
        // Any size of grab works; the same picture at another size is the same screen.
        QVERIFY(unchanged(fingerprint(withBox(0)), fingerprint(withBox(0).scaled(640, 360))));
        QVERIFY(!unchanged(fingerprint(withBox(0)), fingerprint(withBox(120))));
        // Two null fingerprints are not unchanged, so equality of fingerprints requires an actual
        // picture on both sides.
        QVERIFY(!unchanged(fingerprint(QImage()), fingerprint(QImage())));
    }

    void judging_data()
    {
        QTest::addColumn<bool>("content");
        QTest::addColumn<bool>("motion");
        QTest::addColumn<bool>("black");
        QTest::addColumn<int>("stillMinutes");
        QTest::addColumn<int>("blackMinutes"); // -1 = not black
        // The fault is stored as an int and compared as an int, so the column needs no metatype
        // for Fault.
        QTest::addColumn<int>("fault");

        // With the three-minute limit passed to judge, two still minutes are tolerated and three
        // are a fault.
        QTest::newRow("moving content, still for 2 min") << true << true << false << 2 << -1 << int(Fault::none);
        QTest::newRow("moving content, still for 3 min") << true << true << false << 3 << -1 << int(Fault::frozen);
        // When no motion is expected, stillness is no fault, however long it lasts.
        QTest::newRow("static content, still for an hour") << true << false << false << 60 << -1 << int(Fault::none);
        // Without content on show there is no verdict, even for a screen that is black and still.
        QTest::newRow("no content on show") << false << true << true << 60 << 60 << int(Fault::none);
        // Black for zero minutes is not yet blank; the one-minute blank limit must be reached.
        QTest::newRow("black, just turned") << true << false << true << 0 << 0 << int(Fault::none);
        QTest::newRow("black for a minute") << true << false << true << 1 << 1 << int(Fault::blank);
    }
    void judging()
    {
        QFETCH(bool, content);
        QFETCH(bool, motion);
        QFETCH(bool, black);
        QFETCH(int, stillMinutes);
        QFETCH(int, blackMinutes);
        QFETCH(int, fault);
        // A fixed instant; the still and black starts are derived from it, for example
        // stillMinutes 3 gives at − 180 s.
        const QDateTime at(QDate(2026, 3, 2), QTime(12, 0));
        const screen_watch::Fingerprint print = screen_watch::fingerprint(black ? filled(Qt::black) : withBox(0));
        // A value of −1 becomes nullopt, which tells judge that the screen is not black.
        const std::optional<QDateTime> blankSince =
            blackMinutes < 0 ? std::nullopt : std::optional<QDateTime>(at.addSecs(-60 * blackMinutes));
        // The last two arguments are the limits the table exercises: three minutes for a still
        // screen and one minute for a black one.
        QCOMPARE(int(screen_watch::judge(content, motion, print, at.addSecs(-60 * stillMinutes), blankSince, at, 3min,
                                         1min)),
                 fault);
    }

    // A ticker that keeps moving is never touched.
    void movingScreenIsLeftAlone()
    {
        Run run;
        // `i % 7` gives positions 0 to 60 in steps of 10. No two consecutive minutes show the same
        // picture, not even at the wrap from 60 back to 0.
        for (int i = 0; i < 20; ++i) {
            run.screen = withBox(10 * (i % 7));
            run.minutes(1);
        }
        QCOMPARE(run.rebuilds, 0);
        QCOMPARE(run.errors, QStringList());
    }

    // Frozen: rebuilt after three still minutes; still frozen after that: restarted, once.
    void frozenScreenIsRebuiltThenRestarted()
    {
        Run run;
        // Three minutes of the same picture are not yet enough; the assertions place the rebuild
        // at the fourth minute after start().
        run.minutes(3);
        QCOMPARE(run.rebuilds, 0);
        run.minutes(1);
        QCOMPARE(run.rebuilds, 1);
        QCOMPARE(run.restarts, 0);
        QVERIFY(run.errors.value(0).contains(QStringLiteral("Bühne wird neu aufgebaut")));
        // Five more still minutes after the rebuild bring one restart and an error line, and the
        // watch stops running.
        run.minutes(5);
        QCOMPARE(run.restarts, 1);
        QVERIFY(run.errors.value(1).contains(QStringLiteral("neu gestartet")));
        QVERIFY(!run.watch->running());
        // A stopped watch does not restart again, however long the screen stays frozen.
        run.minutes(10);
        QCOMPARE(run.restarts, 1);
    }

    // The rebuild helped: the screen moves again, and a fault much later starts from a rebuild.
    void rebuildThatHelpsIsNoRestart()
    {
        Run run;
        run.minutes(4);
        QCOMPARE(run.rebuilds, 1);
        // Five moving minutes after the rebuild count as recovery.
        for (int i = 0; i < 5; ++i) {
            run.screen = withBox(30 * i);
            run.minutes(1);
        }
        QCOMPARE(run.restarts, 0);
        // A new freeze after recovery gets a second rebuild, not a restart.
        run.minutes(5); // frozen again
        QCOMPARE(run.rebuilds, 2);
        QCOMPARE(run.restarts, 0);
    }

    // Black while content should show: rebuilt after two black checks, even for static content.
    void blackScreenIsRebuilt()
    {
        Run run;
        // Without expected motion, only blackness can be a fault here.
        run.motion = false;
        run.minutes(1);
        run.screen = filled(Qt::black);
        // The first black check has black for zero minutes, so there is no rebuild yet.
        run.minutes(1);
        QCOMPARE(run.rebuilds, 0);
        // The second black check has black for one minute, which reaches the blank limit and
        // triggers a rebuild with its own error line.
        run.minutes(1);
        QCOMPARE(run.rebuilds, 1);
        QVERIFY(run.errors.value(0).contains(QStringLiteral("schwarz")));
    }

    // Blackout hours, boot screen: nothing is judged, and the watch starts afresh afterwards.
    void noContentNoVerdict()
    {
        Run run;
        run.content = false;
        run.screen = filled(Qt::black);
        // Thirty minutes of black with no expected content pass without a verdict.
        run.minutes(30);
        QCOMPARE(run.rebuilds, 0);
        run.content = true;
        run.screen = withBox(0);
        // Stillness is counted from the point where content is expected again, not from the thirty
        // minutes before, so the rebuild again comes only at the fourth minute.
        run.minutes(3);
        QCOMPARE(run.rebuilds, 0);
        run.minutes(1);
        QCOMPARE(run.rebuilds, 1);
    }
};

QTEST_GUILESS_MAIN(TestScreenWatch)
#include "test_screen_watch.moc"
