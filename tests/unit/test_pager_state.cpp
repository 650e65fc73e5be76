// The paging picture's policy on a hand-moved clock: when pages move on and where they stop,
// flipping, the controls' timeout, the pause while the full-window viewer is open and the
// viewer's idle timeout.
#include "stage/pager_state.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Tests PagerState on a ManualClock that moves only when the test advances it, so every page
// change happens at a chosen instant. Pager connects the clock to a state and then sets the
// per-page time, sole spot, loop and, last, the page count; walk advances one page period at a
// time and records the index after each. The tests cover when paging stops, how flips and new page
// counts restart the period, the neighbours list, and how opening and closing the viewer pauses
// and resumes paging; the viewer's idle timeout is tested on its own LightboxState.
struct Pager
{
    ManualClock clock;
    PagerState state;

    Pager(int pages, bool soleSpot, bool autoLoop, int perPageMs = 10000)
    {
        state.setClock(clock);
        state.setPerPageMs(perPageMs);
        state.setSoleSpot(soleSpot);
        state.setAutoLoop(autoLoop);
        state.setPageCount(pages);
    }
};

// The indices shown after each page period, `periods` times.
QList<int> walk(Pager &pager, int periods)
{
    QList<int> seen;
    for (int i = 0; i < periods; ++i) {
        // The period is read back from the state each time, so it follows whatever setPerPageMs
        // was given.
        pager.clock.advance(std::chrono::milliseconds(pager.state.perPageMs()));
        seen << pager.state.index();
    }
    return seen;
}

} // namespace

class TestPagerState : public QObject
{
    Q_OBJECT

private slots:
    void pagesMoveOn_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("soleSpot");
        QTest::addColumn<bool>("autoLoop");
        QTest::addColumn<QList<int>>("seen");
        QTest::addColumn<bool>("pagingAtEnd");
        // With one page nothing is scheduled, so the index stays 0.
        QTest::newRow("single page: no timer") << 1 << false << true << QList<int>{0, 0, 0} << false;
        // Stopping on the last page turns paging off and leaves no timer pending.
        QTest::newRow("sole spot, no loop: stops on the last page")
            << 3 << true << false << QList<int>{1, 2, 2, 2} << false;
        QTest::newRow("other spots in the region: back to the first after the last")
            << 3 << false << false << QList<int>{1, 2, 0, 1} << true;
        QTest::newRow("sole spot with loop: back to the first after the last")
            << 3 << true << true << QList<int>{1, 2, 0, 1} << true;
    }
    void pagesMoveOn()
    {
        QFETCH(int, pages);
        QFETCH(bool, soleSpot);
        QFETCH(bool, autoLoop);
        QFETCH(QList<int>, seen);
        QFETCH(bool, pagingAtEnd);
        Pager pager(pages, soleSpot, autoLoop);
        QCOMPARE(pager.state.index(), 0);
        // Paging is on from the start whenever there is more than one page.
        QCOMPARE(pager.state.paging(), pages > 1);
        QCOMPARE(walk(pager, int(seen.size())), seen);
        QCOMPARE(pager.state.paging(), pagingAtEnd);
        // A running pager has exactly one pending timer on the clock; a stopped one has none.
        QCOMPARE(pager.clock.pending(), pagingAtEnd ? 1 : 0);
    }

    void flipWrapsAndStartsTheTimerAfresh_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("index");
        QTest::newRow("back from the first page: the last") << -1 << 3;
        QTest::newRow("forward") << 1 << 1;
    }
    void flipWrapsAndStartsTheTimerAfresh()
    {
        QFETCH(int, delta);
        QFETCH(int, index);
        Pager pager(4, false, false);
        // 6 s in, before the first 10 s period would end.
        pager.clock.advance(6s);
        pager.state.flip(delta);
        // Back from page 0 wraps to page 3 of 4.
        QCOMPARE(pager.state.index(), index);
        pager.clock.advance(9s); // 15 s since the start, 9 s since the flip
        QCOMPARE(pager.state.index(), index);
        pager.clock.advance(1s);
        // The next move comes 10 s after the flip, not 10 s after the start.
        QCOMPARE(pager.state.index(), (index + 1) % 4);
    }

    void flipNeedsMoreThanOnePage()
    {
        Pager pager(1, false, false);
        pager.state.flip(-1);
        // With one page a flip changes nothing and schedules no timer.
        QCOMPARE(pager.state.index(), 0);
        QCOMPARE(pager.clock.pending(), 0);
    }

    void newPagesStartOverAtTheFirst()
    {
        Pager pager(3, false, false);
        // Two full periods: index 2 of 3.
        pager.clock.advance(20s);
        QCOMPARE(pager.state.index(), 2);
        pager.state.setPageCount(5);
        // A new count resets to page 0 and restarts the period, so the next move comes 10 s after
        // it.
        QCOMPARE(pager.state.index(), 0);
        pager.clock.advance(9s);
        QCOMPARE(pager.state.index(), 0);
        pager.clock.advance(1s);
        QCOMPARE(pager.state.index(), 1);
    }

    void neighbours_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("flips");
        QTest::addColumn<QList<int>>("neighbours");
        QTest::newRow("one page: none") << 1 << 0 << QList<int>{};
        QTest::newRow("two pages: the other once") << 2 << 0 << QList<int>{1};
        // Neighbours are the previous and then the next page, wrapping at both ends; with two
        // pages the only other page is listed once.
        QTest::newRow("first of five: last and second") << 5 << 0 << QList<int>{4, 1};
        QTest::newRow("last of five: fourth and first") << 5 << 4 << QList<int>{3, 0};
    }
    void neighbours()
    {
        QFETCH(int, pages);
        QFETCH(int, flips);
        QFETCH(QList<int>, neighbours);
        Pager pager(pages, false, false);
        for (int i = 0; i < flips; ++i)
            pager.state.flip(1);
        QCOMPARE(pager.state.neighbours(), neighbours);
    }

    void lightboxPausesAndResumes_data()
    {
        QTest::addColumn<int>("closedOn");
        QTest::addColumn<int>("index");
        QTest::newRow("closed on page 5 of 5") << 4 << 4;
        QTest::newRow("closed by other means: the page stays") << -1 << 1;
        // Index 9 of 5 pages is clamped to the last, 4; -1 keeps the page shown before opening.
        QTest::newRow("an index past the end is clamped") << 9 << 4;
    }
    void lightboxPausesAndResumes()
    {
        QFETCH(int, closedOn);
        QFETCH(int, index);
        Pager pager(5, false, false);
        QSignalSpy pause(&pager.state, &PagerState::pauseRequested);
        QSignalSpy resume(&pager.state, &PagerState::resumeRequested);
        pager.clock.advance(10s);
        QCOMPARE(pager.state.index(), 1);
        // Controls are shown before opening so the test can see that opening hides them.
        pager.state.showControls();

        pager.state.openLightbox();
        QCOMPARE(pause.count(), 1);
        QCOMPARE(resume.count(), 0);
        QVERIFY(!pager.state.controlsVisible());
        // No timer runs while the viewer is open, so 60 s pass without a page change.
        QCOMPARE(pager.clock.pending(), 0);
        pager.clock.advance(60s);
        QCOMPARE(pager.state.index(), 1);

        pager.state.lightboxClosed(closedOn);
        QCOMPARE(pager.state.index(), index);
        QCOMPARE(resume.count(), 1);
        QVERIFY(pager.state.paging());
        // After closing, a full 10 s period starts from the moment of the close.
        pager.clock.advance(9999ms);
        QCOMPARE(pager.state.index(), index);
        pager.clock.advance(1ms);
        QCOMPARE(pager.state.index(), (index + 1) % 5);
    }

    void controlsHideAfterTwentySeconds()
    {
        Pager pager(3, false, false);
        QSignalSpy changed(&pager.state, &PagerState::controlsVisibleChanged);
        pager.state.showControls();
        QVERIFY(pager.state.controlsVisible());
        pager.clock.advance(15s);
        pager.state.showControls(); // shown again: the 20 s start over
        pager.clock.advance(19s);
        QVERIFY(pager.state.controlsVisible());
        pager.clock.advance(1s);
        QVERIFY(!pager.state.controlsVisible());
        // Two changes: shown once and hidden once; showing again while already visible emits
        // nothing.
        QCOMPARE(changed.count(), 2);
    }

    void lightboxClosesItselfWhenIdle()
    {
        ManualClock clock;
        LightboxState idle;
        idle.setClock(clock);
        QSignalSpy closed(&idle, &LightboxState::idleClosed);
        // Each touch restarts a 45 s idle period: after the second touch, 44 s still fall within
        // it and the 45th closes it.
        idle.touch();
        clock.advance(30s);
        idle.touch();
        clock.advance(44s);
        QCOMPARE(closed.count(), 0);
        clock.advance(1s);
        QCOMPARE(closed.count(), 1);
        // Once closed by idling it is inactive, and more time brings no second close.
        QVERIFY(!idle.active());
        clock.advance(60s);
        QCOMPARE(closed.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPagerState)
#include "test_pager_state.moc"
