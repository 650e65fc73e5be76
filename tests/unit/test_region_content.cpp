#include "stage/region_content.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using stage::SpotView;

namespace {

SpotView image(const QString &source, int durationSec = 5, std::chrono::milliseconds transIn = 240ms)
{
    SpotView view;
    view.kind = stage::SpotKind::img;
    view.source = source;
    view.durationSec = durationSec;
    view.pages = {QStringLiteral("/content/%1/1.png").arg(source)};
    view.transIn = transIn;
    return view;
}

SpotView playFullVideo(const QString &source, int durationSec = 5)
{
    SpotView view;
    view.kind = stage::SpotKind::video;
    view.source = source;
    view.durationSec = durationSec;
    view.entry = QStringLiteral("/content/%1/v.mp4").arg(source);
    view.loop = true;
    view.playFull = true;
    return view;
}

AdHocEventInfo adHoc(const QString &spotId)
{
    AdHocEventInfo info;
    info.adHocContentId = QStringLiteral("11111111-1111-1111-1111-111111111111");
    info.spotId = spotId;
    return info;
}

// A region on a hand-moved clock that records its proof-of-play events.
struct Fixture
{
    QTemporaryDir dir;
    ManualClock clock;
    std::vector<PlayerEvent> events;
    std::unique_ptr<RegionContent> region;

    explicit Fixture(std::vector<SpotView> views)
    {
        region = std::make_unique<RegionContent>(
            std::move(views), 1.0, LocalSource(dir.path()), false,
            [this](const PlayerEvent &event) { events.push_back(event); }, clock);
    }

    int newestLayer() const { return region->layers().back().id; }
    int layerCount() const { return int(region->layers().size()); }
};

} // namespace

class TestRegionContent : public QObject
{
    Q_OBJECT

private slots:
    void singleSpotNeverMovesOn();
    void revealAndNextAdvance_data();
    void revealAndNextAdvance();
    void playFullVideoMovesOnAtItsEnd();
    void playFullVideoEndsByDurationUnlessItPlays_data();
    void playFullVideoEndsByDurationUnlessItPlays();
    void pauseHoldsTheSpot();
    void holdEndsWhenItsSpotGoes();
    void proofOfPlayFollowsTheVisibleSpot();
    void setConfiguration_data();
    void setConfiguration();
    void layersBelowGoAfterTheFadeIn();
    void lateLayerKeepsTheOneBelowUntilItDraws();
    void manySpotsCycleOnTwoLayers();
    void fadesLongerThanTheSpotsStillRemoveOldLayers();
    void layerRowsKeepTheirIdentity();
};

void TestRegionContent::singleSpotNeverMovesOn()
{
    Fixture f({image(QStringLiteral("A"), 1)});
    f.clock.advance(1h);
    f.region->videoCompleted();
    QCOMPARE(f.layerCount(), 1);
    QCOMPARE(f.region->index(), 0);
    QVERIFY(!f.region->switching());
    QCOMPARE(f.clock.pending(), 0);
}

void TestRegionContent::revealAndNextAdvance_data()
{
    QTest::addColumn<int>("durationSec");
    QTest::addColumn<int>("readyAfterMs"); // -1: the layer never reports ready
    QTest::addColumn<int>("revealAfterMs");
    QTest::addColumn<int>("nextAdvanceAfterMs"); // counted from the reveal

    QTest::newRow("ready 2 s after the advance") << 5 << 2000 << 2000 << 5000;
    QTest::newRow("ready at once") << 5 << 0 << 0 << 5000;
    QTest::newRow("never ready: revealed after 3 s") << 5 << -1 << 3000 << 5000;
    QTest::newRow("duration 0 counts as 1 s") << 0 << 0 << 0 << 1000;
}

void TestRegionContent::revealAndNextAdvance()
{
    QFETCH(int, durationSec);
    QFETCH(int, readyAfterMs);
    QFETCH(int, revealAfterMs);
    QFETCH(int, nextAdvanceAfterMs);

    Fixture f({image(QStringLiteral("A"), durationSec), image(QStringLiteral("B"), durationSec)});
    const auto first = std::chrono::milliseconds(std::max(durationSec * 1000, 1000));
    f.clock.advance(first - 1ms);
    QCOMPARE(f.layerCount(), 1);
    f.clock.advance(1ms);
    QVERIFY(f.region->switching());
    QCOMPARE(f.layerCount(), 2);
    const int loading = f.newestLayer();
    QVERIFY(!f.region->layers().back().visible);

    if (readyAfterMs >= 0) {
        f.clock.advance(std::chrono::milliseconds(readyAfterMs));
        f.region->layerReady(loading);
    } else {
        f.clock.advance(std::chrono::milliseconds(revealAfterMs) - 1ms);
        QVERIFY(f.region->switching());
        f.clock.advance(1ms);
    }
    QVERIFY(!f.region->switching());
    QCOMPARE(f.region->index(), 1);
    QVERIFY(f.region->layers().back().visible);

    f.clock.advance(std::chrono::milliseconds(nextAdvanceAfterMs) - 1ms);
    QVERIFY(!f.region->switching());
    f.clock.advance(1ms);
    QVERIFY(f.region->switching());
    QCOMPARE(f.region->layers().back().index, 0);
}

void TestRegionContent::playFullVideoMovesOnAtItsEnd()
{
    Fixture f({playFullVideo(QStringLiteral("V"), 5), image(QStringLiteral("B"))});
    const QVariantMap spot = f.region->spotFor(0);
    QCOMPARE(spot.value(QStringLiteral("videoLoop")).toBool(), false);
    QCOMPARE(spot.value(QStringLiteral("videoCompletes")).toBool(), true);

    // Once it shows its first frame, the stated duration does not end it; its end does, once.
    f.region->layerReady(f.newestLayer());
    f.clock.advance(5s);
    QVERIFY(!f.region->switching());
    f.region->videoCompleted();
    QVERIFY(f.region->switching());
    f.region->videoCompleted();
    QCOMPARE(f.layerCount(), 2);

    // A video that never shows a frame moves on after its duration.
    Fixture stuck({playFullVideo(QStringLiteral("V"), 5), image(QStringLiteral("B"))});
    stuck.clock.advance(5s - 1ms);
    QVERIFY(!stuck.region->switching());
    stuck.clock.advance(1ms);
    QVERIFY(stuck.region->switching());

    // Alone in its region it loops and never has to end.
    Fixture alone({playFullVideo(QStringLiteral("V"), 5)});
    QCOMPARE(alone.region->spotFor(0).value(QStringLiteral("videoLoop")).toBool(), true);
    QCOMPARE(alone.region->spotFor(0).value(QStringLiteral("videoCompletes")).toBool(), false);
}

void TestRegionContent::playFullVideoEndsByDurationUnlessItPlays_data()
{
    QTest::addColumn<QString>("shown");     // "first" layer, revealed on "ready", by the 3 s "fallback",
                                            // or "failedThenReady" (poster shown, then ready)
    QTest::addColumn<int>("readyAfterMs");  // layerReady after it became visible (-1: none)
    QTest::addColumn<int>("failAfterMs");   // videoFailed after it became visible (-1: none)
    QTest::addColumn<int>("endsAfterMs");   // when the next spot starts loading (-1: only at its end)

    QTest::newRow("revealed on its first frame: plays to its end") << "ready" << -1 << -1 << -1;
    QTest::newRow("revealed on its first frame, stalls in time: ends at its duration") << "ready" << -1 << 2000 << 5000;
    QTest::newRow("revealed on its first frame, stalls late: ends at once") << "ready" << -1 << 8000 << 8000;
    QTest::newRow("revealed by the fallback: ends at its duration") << "fallback" << -1 << -1 << 5000;
    QTest::newRow("revealed by the fallback, first frame later: still its duration") << "fallback" << 1000 << -1 << 5000;
    QTest::newRow("failed (poster), then ready: ends at its duration") << "failedThenReady" << -1 << -1 << 5000;
    QTest::newRow("first layer without a frame: ends at its duration") << "first" << -1 << -1 << 5000;
    QTest::newRow("first layer, first frame after 1 s: plays to its end") << "first" << 1000 << -1 << -1;
    QTest::newRow("first layer, first frame, then stalls: ends at its duration") << "first" << 1000 << 3000 << 5000;
}

void TestRegionContent::playFullVideoEndsByDurationUnlessItPlays()
{
    QFETCH(QString, shown);
    QFETCH(int, readyAfterMs);
    QFETCH(int, failAfterMs);
    QFETCH(int, endsAfterMs);

    const bool first = shown == QLatin1String("first");
    std::vector<SpotView> views;
    if (!first)
        views.push_back(image(QStringLiteral("A"), 5));
    views.push_back(playFullVideo(QStringLiteral("V"), 5));
    views.push_back(image(QStringLiteral("B"), 5));
    Fixture f(std::move(views));
    const int videoIndex = first ? 0 : 1;

    if (!first) {
        f.clock.advance(5s); // V loads
        const int id = f.newestLayer();
        if (shown == QLatin1String("ready")) {
            f.region->layerReady(id);
        } else if (shown == QLatin1String("failedThenReady")) {
            f.region->videoFailed(id);
            f.region->layerReady(id);
        } else {
            f.clock.advance(3s);
        }
    }
    QCOMPARE(f.region->index(), videoIndex);
    QVERIFY(!f.region->switching());
    const int video = f.newestLayer();

    // Step through the first 12 s it is visible, a millisecond at a time.
    int endedAt = -1;
    for (int ms = 0; ms <= 12000 && endedAt < 0; ++ms) {
        if (ms == readyAfterMs)
            f.region->layerReady(video);
        if (ms == failAfterMs)
            f.region->videoFailed(video);
        if (f.region->switching())
            endedAt = ms;
        else
            f.clock.advance(1ms);
    }
    QCOMPARE(endedAt, endsAfterMs);
    if (endsAfterMs < 0) {
        f.clock.advance(10min);
        QVERIFY(!f.region->switching());
        f.region->videoCompleted();
        QVERIFY(f.region->switching());
        QCOMPARE(f.region->layers().back().index, videoIndex + 1);
    }
}

void TestRegionContent::pauseHoldsTheSpot()
{
    Fixture f({image(QStringLiteral("A"), 5), image(QStringLiteral("B"), 5)});
    f.clock.advance(4s);
    f.region->pause();
    f.clock.advance(1min);
    f.region->videoCompleted();
    QVERIFY(!f.region->switching());
    QCOMPARE(f.layerCount(), 1);

    f.region->resume();
    f.clock.advance(5s - 1ms);
    QVERIFY(!f.region->switching());
    f.clock.advance(1ms);
    QVERIFY(f.region->switching());
}

void TestRegionContent::holdEndsWhenItsSpotGoes()
{
    // The spot holding the region is dropped by a new configuration: the region plays on.
    Fixture f({image(QStringLiteral("A"), 5), image(QStringLiteral("B"), 5)});
    f.clock.advance(4s);
    f.region->pause(f.newestLayer());
    f.region->setConfiguration({image(QStringLiteral("C"), 5), image(QStringLiteral("D"), 5)}, 1.0);
    QVERIFY(!f.region->paused());
    f.clock.advance(5s);
    QVERIFY(f.region->switching());

    // The held spot fades out under the next one (it was tapped while that one loaded): the
    // hold ends when its layer is removed.
    Fixture g({image(QStringLiteral("A"), 5, 1s), image(QStringLiteral("B"), 5, 1s)});
    const int holder = g.newestLayer();
    g.clock.advance(5s);
    g.region->pause(holder);
    g.region->layerReady(g.newestLayer());
    QVERIFY(g.region->paused());
    g.clock.advance(1s);
    QCOMPARE(g.layerCount(), 1);
    QVERIFY(!g.region->paused());
    g.clock.advance(5s);
    QVERIFY(g.region->switching());

    // A hold not tied to a layer stays until resume().
    Fixture h({image(QStringLiteral("A"), 5), image(QStringLiteral("B"), 5)});
    h.region->pause();
    h.region->setConfiguration({image(QStringLiteral("C"), 5), image(QStringLiteral("D"), 5)}, 1.0);
    h.clock.advance(1min);
    QVERIFY(h.region->paused());
    QVERIFY(!h.region->switching());
}

void TestRegionContent::proofOfPlayFollowsTheVisibleSpot()
{
    const QString a = QStringLiteral("aaaaaaaa-0000-0000-0000-000000000000");
    const QString b = QStringLiteral("bbbbbbbb-0000-0000-0000-000000000000");
    SpotView spotA = image(QStringLiteral("A"));
    spotA.adHoc = adHoc(a);
    SpotView spotB = image(QStringLiteral("B"));
    spotB.adHoc = adHoc(b);
    Fixture f({spotA, spotB});

    const auto seen = [&f] {
        QStringList out;
        for (const PlayerEvent &e : f.events)
            out << QStringLiteral("%1:%2").arg(e.eventType).arg(e.eventInfo.spotId.left(8));
        return out.join(u' ');
    };
    QCOMPARE(seen(), "1:aaaaaaaa");
    f.clock.advance(5s); // B loads, A still shows
    QCOMPARE(seen(), "1:aaaaaaaa");
    f.clock.advance(1s);
    f.region->layerReady(f.newestLayer());
    QCOMPARE(seen(), "1:aaaaaaaa 2:aaaaaaaa 1:bbbbbbbb");
    f.region.reset();
    QCOMPARE(seen(), "1:aaaaaaaa 2:aaaaaaaa 1:bbbbbbbb 2:bbbbbbbb");
    QCOMPARE(f.clock.pending(), 0);
}

void TestRegionContent::setConfiguration_data()
{
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("changedKind"); // of the second spot, empty: unchanged
    QTest::addColumn<bool>("restarts");

    QTest::newRow("only durations change") << QStringList{"A", "B"} << "" << false;
    QTest::newRow("a spot added") << QStringList{"A", "B", "C"} << "" << true;
    QTest::newRow("a source changed") << QStringList{"A", "X"} << "" << true;
    QTest::newRow("a kind changed") << QStringList{"A", "B"} << "video" << true;
}

void TestRegionContent::setConfiguration()
{
    QFETCH(QStringList, sources);
    QFETCH(QString, changedKind);
    QFETCH(bool, restarts);

    Fixture f({image(QStringLiteral("A"), 5), image(QStringLiteral("B"), 5)});
    f.clock.advance(5s);
    f.region->layerReady(f.newestLayer());
    f.clock.advance(1s);
    QCOMPARE(f.region->index(), 1);
    const int shown = f.newestLayer();

    std::vector<SpotView> views;
    for (const QString &source : sources)
        views.push_back(image(source, 20));
    if (!changedKind.isEmpty())
        views[1].kind = stage::SpotKind::video;
    QSignalSpy changed(f.region.get(), &RegionContent::layersChanged);
    f.region->setConfiguration(views, 2.0);

    QCOMPARE(f.region->scale(), 2.0);
    QCOMPARE(f.layerCount(), 1);
    QVERIFY(f.region->layers().front().visible);
    QCOMPARE(f.region->index(), restarts ? 0 : 1);
    QCOMPARE(f.region->layers().front().id == shown, !restarts);
    QCOMPARE(changed.count(), restarts ? 1 : 0);

    // Either way the new durations rule from the spot shown next on; a restart counts afresh.
    const auto remaining = restarts ? 20s : 4s;
    f.clock.advance(remaining - 1ms);
    QVERIFY(!f.region->switching());
    f.clock.advance(1ms);
    QVERIFY(f.region->switching());
}

void TestRegionContent::layersBelowGoAfterTheFadeIn()
{
    Fixture f({image(QStringLiteral("A"), 5, 1s), image(QStringLiteral("B"), 5, 1s)});
    f.clock.advance(5s);
    f.region->layerReady(f.newestLayer());
    QCOMPARE(f.layerCount(), 2);
    f.clock.advance(1s - 1ms);
    QCOMPARE(f.layerCount(), 2);
    f.clock.advance(1ms);
    QCOMPARE(f.layerCount(), 1);
    QCOMPARE(f.region->layers().front().index, 1);

    // A fade longer than the spot: the layer loading next survives the removal of the old ones.
    Fixture slow({image(QStringLiteral("A"), 1, 3s), image(QStringLiteral("B"), 1, 3s)});
    slow.clock.advance(1s);
    slow.region->layerReady(slow.newestLayer());
    slow.clock.advance(1s); // the next spot starts loading while the fade still runs
    QCOMPARE(slow.layerCount(), 3);
    const int loading = slow.newestLayer();
    slow.clock.advance(2s);
    QCOMPARE(slow.layerCount(), 2);
    QCOMPARE(slow.newestLayer(), loading);
    slow.region->layerReady(loading);
    QCOMPARE(slow.region->index(), 0);
    QVERIFY(!slow.region->switching());
}

void TestRegionContent::lateLayerKeepsTheOneBelowUntilItDraws()
{
    // A page still loading when the 3 s fallback shows its layer: the spot below stays visible
    // under it (no bare region) until the page draws, then goes after the fade-in.
    Fixture f({image(QStringLiteral("A"), 5, 1s), image(QStringLiteral("B"), 5, 1s)});
    const int first = f.newestLayer();
    f.clock.advance(5s);
    const int late = f.newestLayer();
    f.clock.advance(3s);
    QVERIFY(f.region->layers().back().visible);
    f.clock.advance(2s);
    QCOMPARE(f.layerCount(), 2);
    QCOMPARE(f.region->layers().front().id, first);
    f.region->layerReady(late);
    f.clock.advance(1s);
    QCOMPARE(f.layerCount(), 1);
    QCOMPARE(f.region->layers().front().id, late);

    // One that never draws is covered by the next spot, which removes both below it.
    Fixture g({image(QStringLiteral("A"), 2, 1s), image(QStringLiteral("B"), 2, 1s), image(QStringLiteral("C"), 2, 1s)});
    g.clock.advance(2s);
    g.clock.advance(3s); // B revealed late, never ready
    g.clock.advance(2s); // B's time is up: C loads
    QCOMPARE(g.layerCount(), 3);
    const int next = g.newestLayer();
    g.region->layerReady(next);
    g.clock.advance(1s);
    QCOMPARE(g.layerCount(), 1);
    QCOMPARE(g.region->layers().front().id, next);
}

void TestRegionContent::manySpotsCycleOnTwoLayers()
{
    std::vector<SpotView> views;
    for (int i = 0; i < 200; ++i)
        views.push_back(image(QString::number(i), 1));
    Fixture f(std::move(views));

    for (int step = 1; step <= 400; ++step) {
        f.clock.advance(1s);
        QVERIFY(f.region->switching());
        QVERIFY(f.layerCount() <= 2);
        f.region->layerReady(f.newestLayer());
        QCOMPARE(f.region->index(), step % 200);
        QVERIFY(f.layerCount() <= 2);
    }
    f.clock.advance(1s - 1ms);
    QCOMPARE(f.layerCount(), 1);
}

void TestRegionContent::fadesLongerThanTheSpotsStillRemoveOldLayers()
{
    // One-second spots under a three-second fade: every reveal comes while earlier fades still
    // run, and each of them must still remove the layers below its own layer.
    Fixture f({image(QStringLiteral("A"), 1, 3s), image(QStringLiteral("B"), 1, 3s), image(QStringLiteral("C"), 1, 3s)});
    for (int step = 1; step <= 30; ++step) {
        f.clock.advance(1s);
        f.region->layerReady(f.newestLayer());
        QVERIFY2(f.layerCount() <= 5, qPrintable(QString::number(f.layerCount())));
    }
    // Once the region holds its spot and the fades have run out, only the current layer is left.
    f.region->pause();
    const int current = f.newestLayer();
    f.clock.advance(3s);
    QCOMPARE(f.layerCount(), 1);
    QCOMPARE(f.region->layers().front().id, current);
    QCOMPARE(f.region->layerModel()->rowCount(), 1);
}

void TestRegionContent::layerRowsKeepTheirIdentity()
{
    // What QML draws from: a layer keeps its row (and so its view) from its arrival to its
    // removal; it changes only by being shown.
    Fixture f({image(QStringLiteral("A"), 5, 1s), image(QStringLiteral("B"), 5, 2s)});
    stage::LayerListModel *rows = f.region->layerModel();
    QCOMPARE(rows->rowCount(), 1);
    const QPersistentModelIndex first = rows->index(0);
    QCOMPARE(first.data(stage::LayerListModel::shownRole).toBool(), true);
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(rows, &QAbstractItemModel::modelReset);

    f.clock.advance(5s);
    QCOMPARE(rows->rowCount(), 2);
    const QPersistentModelIndex second = rows->index(1);
    QCOMPARE(second.data(stage::LayerListModel::layerIdRole).toInt(), f.newestLayer());
    QCOMPARE(second.data(stage::LayerListModel::spotIndexRole).toInt(), 1);
    QCOMPARE(second.data(stage::LayerListModel::shownRole).toBool(), false);
    QCOMPARE(second.data(stage::LayerListModel::fadeMsRole).toInt(), 2000);

    f.region->layerReady(f.newestLayer());
    QCOMPARE(second.data(stage::LayerListModel::shownRole).toBool(), true);
    QCOMPARE(changed.count(), 1);
    QVERIFY(first.isValid());
    f.clock.advance(2s);
    QVERIFY(!first.isValid());
    QVERIFY(second.isValid());
    QCOMPARE(second.row(), 0);
    QCOMPARE(reset.count(), 0);
}

QTEST_GUILESS_MAIN(TestRegionContent)
#include "test_region_content.moc"
