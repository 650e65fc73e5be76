// The entry animations of regions as numbers: each number's effect at the moments its table
// names (the start, turning points of the curves and wobbles, the end), the numbers that are
// no animation, the durations, and the keyframe helper at and between its keyframes.
#include "stage/sector_animation.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace stage;

// Needed so that EntryFx can serve as a QTest column type and be fetched with QFETCH.
Q_DECLARE_METATYPE(stage::EntryFx)

namespace {

// A region 1000 units wide at (500, 400) on the 3840-unit canvas.
const EntryGeom geom{3840, 1000, 500, 400};

// Used only in failure messages, so that a mismatch shows both effects in full.
QString describe(const EntryFx &fx)
{
    return QStringLiteral("opacity %1 scale %2×%3 d(%4, %5) rot %6")
        .arg(fx.opacity)
        .arg(fx.scaleX)
        .arg(fx.scaleY)
        .arg(fx.dx)
        .arg(fx.dy)
        .arg(fx.rotationDeg);
}

bool same(const EntryFx &a, const EntryFx &b)
{
    // A tolerance of 1e-6 absorbs rounding in the curve and keyframe arithmetic, which exact
    // comparison would flag.
    const auto eq = [](double x, double y) { return std::abs(x - y) < 1e-6; };
    return eq(a.opacity, b.opacity) && eq(a.scaleX, b.scaleX) && eq(a.scaleY, b.scaleY) && eq(a.dx, b.dx)
           && eq(a.dy, b.dy) && eq(a.rotationDeg, b.rotationDeg);
}

EntryFx fx(double opacity, double scale, double dx, double dy, double rotation)
{
    // One value sets both scale axes; the tests only use uniform scaling.
    return EntryFx{opacity, scale, scale, dx, dy, rotation};
}

EntryFx offset(double dx, double dy = 0, double rotation = 0)
{
    // Fully opaque and unscaled, moved and turned only, the form of every sliding entry.
    return fx(1, 1, dx, dy, rotation);
}

} // namespace

class TestSectorAnimation : public QObject
{
    Q_OBJECT

private slots:
    void effectAtMoment_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("ms");
        QTest::addColumn<EntryFx>("expected");

        // Number 1 fades: over 4000 ms, 2000 ms is t ½ and gives opacity 0.5.
        QTest::newRow("1 starts invisible") << 1 << 0 << fx(0, 1, 0, 0, 0);
        QTest::newRow("1 half faded in at 2 s") << 1 << 2000 << fx(0.5, 1, 0, 0, 0);
        // Number 2 scales from zero: 500 ms of 2000 is t ¼ and gives scale 0.25.
        QTest::newRow("2 grows from nothing") << 2 << 0 << fx(1, 0, 0, 0, 0);
        QTest::newRow("2 a quarter grown at 500 ms") << 2 << 500 << fx(1, 0.25, 0, 0, 0);
        // 2340 = 3840 − 500 − 1000, which puts the region's right edge on the canvas's right edge;
        // half way is linear at 1170.
        QTest::newRow("3 starts at the right edge") << 3 << 0 << offset(2340);
        QTest::newRow("3 half way") << 3 << 1000 << offset(1170);
        // Curve from the right: o = (3840 − 500)/4 = 835; B(½) = (3840 + 3·3005 + 3·1335 + 500)/8 = 2170.
        QTest::newRow("4 starts off the right, upside down") << 4 << 0 << offset(3340, 0, 180);
        // dx is the curve point minus the region's x: 2170 − 500 = 1670. The dip of 150 and the
        // turn of 90° are both half their start values.
        QTest::newRow("4 half way: deepest dip, quarter turn") << 4 << 1500 << offset(1670, 150, 90);
        // Number 5 slides in over 750 ms and then wobbles through the keyframes at 1000, 1500 and
        // 2000 ms.
        QTest::newRow("5 starts a canvas width right") << 5 << 0 << offset(3840);
        QTest::newRow("5 in place at 750 ms") << 5 << 750 << offset(0);
        QTest::newRow("5 50 left at 1000 ms") << 5 << 1000 << offset(-50);
        // 1125 ms is a quarter of the way from 1000 ms (−50) to 1500 ms (+50): −50 + 0.25 · 100 =
        // −25.
        QTest::newRow("5 between keyframes at 1125 ms") << 5 << 1125 << offset(-25);
        QTest::newRow("5 50 right at 1500 ms") << 5 << 1500 << offset(50);
        QTest::newRow("5 in place at 2000 ms") << 5 << 2000 << offset(0);
        // Number 6 runs the number-4 curve in its first 2000 ms of 4000 and then wobbles.
        QTest::newRow("6 starts off the right, upside down") << 6 << 0 << offset(3340, 0, 180);
        // 1000 ms is t ¼ of 4000 but the midpoint of the curve half, hence the same values as
        // number 4 at its middle.
        QTest::newRow("6 at 1000 ms: quarter turn, deepest dip") << 6 << 1000 << offset(1670, 150, 90);
        QTest::newRow("6 flown in at 2000 ms") << 6 << 2000 << offset(0);
        QTest::newRow("6 wobble 50 right at 3000 ms") << 6 << 3000 << offset(50);
        QTest::newRow("6 wobble through the middle at 3250 ms") << 6 << 3250 << offset(0);
        QTest::newRow("6 wobble 50 left at 3500 ms") << 6 << 3500 << offset(-50);
        // −1500 = −(500 + 1000) moves the region's right edge onto the canvas's left edge.
        QTest::newRow("7 starts wholly left of the canvas") << 7 << 0 << offset(-1500);
        QTest::newRow("7 half way") << 7 << 1000 << offset(-750);
        // Curve from the left: o = −375; B(½) = (−1000 + 3·(−1375) + 3·875 + 500)/8 = −250.
        QTest::newRow("8 starts off the left, upside down") << 8 << 0 << offset(-1500, 0, 180);
        // −250 − 500 = −750, from the curve point worked out above.
        QTest::newRow("8 half way") << 8 << 1500 << offset(-750, 150, 90);
        QTest::newRow("9 starts off the left") << 9 << 0 << offset(-1500);
        QTest::newRow("9 50 right at 1000 ms") << 9 << 1000 << offset(50);
        QTest::newRow("9 50 left at 1500 ms") << 9 << 1500 << offset(-50);
        // From x = 0: b = −125; B(½) = (0 + 3·125 + 3·375 + 500)/8 = 250.
        QTest::newRow("10 starts at the canvas's left edge") << 10 << 0 << offset(-500, 0, 180);
        // 250 − 500 = −250, from the curve point worked out above.
        QTest::newRow("10 at 1000 ms") << 10 << 1000 << offset(-250, 150, 90);
        QTest::newRow("10 wobble at 3000 ms") << 10 << 3000 << offset(50);
    }

    void effectAtMoment()
    {
        QFETCH(int, number);
        QFETCH(int, ms);
        QFETCH(EntryFx, expected);
        // The moment becomes a progress value, for example number 5 at 1125 ms: 1125 / 2000 =
        // 0.5625.
        const EntryFx actual = sectorEntryFx(number, geom, double(ms) / entryDurationMs(number));
        QVERIFY2(same(actual, expected), qPrintable(describe(actual) + " != " + describe(expected)));
    }

    void everyAnimationEndsInPlace()
    {
        // Numbers 1 to 10 are the whole animated range; at t 1 every one of them must leave the
        // region untouched.
        for (int number = 1; number <= 10; ++number) {
            const EntryFx end = sectorEntryFx(number, geom, 1);
            // A default EntryFx is the in-place state that every animation must end on.
            QVERIFY2(same(end, EntryFx{}), qPrintable(QString::number(number) + ": " + describe(end)));
        }
    }

    void otherNumbersAreNoAnimation_data()
    {
        QTest::addColumn<int>("number");
        // Both neighbours of the range 1 to 10, plus a negative number.
        QTest::newRow("0") << 0;
        QTest::newRow("11") << 11;
        QTest::newRow("-1") << -1;
    }

    void otherNumbersAreNoAnimation()
    {
        QFETCH(int, number);
        QCOMPARE(entryDurationMs(number), 0);
        // Neutral at the start, the middle and the end alike.
        for (double t : {0.0, 0.5, 1.0})
            QVERIFY(sectorEntryFx(number, geom, t).isNeutral());
    }

    void durations()
    {
        // Indexed by number − 1 for the numbers 1 to 10.
        const int expected[] = {4000, 2000, 2000, 3000, 2000, 4000, 2000, 3000, 2000, 4000};
        for (int number = 1; number <= 10; ++number)
            QCOMPARE(entryDurationMs(number), expected[number - 1]);
    }

    void keyframesOutsideAndBetween_data()
    {
        QTest::addColumn<double>("ms");
        QTest::addColumn<double>("expected");
        // Before the first keyframe the value is clamped to the first value.
        QTest::newRow("before the first") << -5.0 << 10.0;
        QTest::newRow("at the first") << 100.0 << 10.0;
        // 150 ms is half way from 100 (value 10) to 200 (value 20), which gives 15.
        QTest::newRow("between first and second") << 150.0 << 15.0;
        QTest::newRow("at a middle keyframe") << 200.0 << 20.0;
        // 300 ms is half way from 200 (value 20) to 400 (value 0), which gives 10.
        QTest::newRow("between second and third") << 300.0 << 10.0;
        QTest::newRow("at the last") << 400.0 << 0.0;
        // After the last keyframe the value is clamped to the last value.
        QTest::newRow("after the last") << 9000.0 << 0.0;
    }

    void keyframesOutsideAndBetween()
    {
        QFETCH(double, ms);
        QFETCH(double, expected);
        QCOMPARE(keyframes({100, 200, 400}, {10, 20, 0}, ms), expected);
    }

    void curvesEndWhereTheyShould()
    {
        // The start is 3840 − 500 = 3340, which places the region's left edge at the canvas's
        // right edge; the end is 0.
        QCOMPARE(curveDx(3840, 3000, 1300, 500, 0), 3340.0);
        QCOMPARE(curveDx(3840, 3000, 1300, 500, 1), 0.0);
        QCOMPARE(curveDy(400, 0), 0.0);
        // A y of 400 gives the 150 dip that the animation rows expect at half way.
        QCOMPARE(curveDy(400, 0.5), 150.0);
        QCOMPARE(curveDy(400, 1), 0.0);
    }

    // The QML face: neutral once the progress is at its end, the formula before it.
    void qmlFaceIsNeutralAtTheEnd()
    {
        SectorEntryFx face;
        face.setNumber(6);
        face.setCanvasW(3840);
        face.setRegionRect(QRectF(500, 400, 1000, 300));
        // After the number, canvas width and rectangle are set, number 6 counts as animated, with
        // number 6's 4000 ms duration.
        QVERIFY(face.animated());
        QCOMPARE(face.durationMs(), 4000);
        QCOMPARE(face.rotationDeg(), 180.0);
        QSignalSpy changed(&face, &SectorEntryFx::inputsChanged);
        // Each setT emits inputsChanged exactly once.
        face.setT(0.25);
        QCOMPARE(changed.count(), 1);
        // t 0.25 of number 6 matches the 1000 ms row of the table.
        QCOMPARE(face.rotationDeg(), 90.0);
        QCOMPARE(face.dy(), 150.0);
        // Progress past the end is clamped to 1, where every output is neutral.
        face.setT(1.5);
        QCOMPARE(face.t(), 1.0);
        QCOMPARE(face.rotationDeg(), 0.0);
        QCOMPARE(face.dx(), 0.0);
        QCOMPARE(face.dy(), 0.0);

        // A number outside 1 to 10 switches the animation off and sets the duration to 0.
        face.setNumber(11);
        QVERIFY(!face.animated());
        QCOMPARE(face.durationMs(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSectorAnimation)
#include "test_sector_animation.moc"
