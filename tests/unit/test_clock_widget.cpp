// The seven-segment clock's geometry: the text it shows, the unit it is drawn at for a region
// and a stage scale, where it sits, and which segments of a digit are lit where.
#include "stage/clock_widget.h"

#include <QTest>

#include <algorithm>

namespace {

// The lit segments of one digit drawn alone at unit 1 in a box that puts it at x = 10, as
// letters a–g, found by comparing each rectangle with the segment places.
QString litLetters(const stage::ClockFace &face, qreal x0)
{
    struct Place
    {
        char letter;
        QRectF rect;
    };
    const qreal top = 10;
    const Place places[] = {
        {'a', QRectF(x0 + 12, top + 0, 51, 12)},      {'b', QRectF(x0 + 63, top + 14, 12, 47.5)},
        {'c', QRectF(x0 + 63, top + 77.5, 12, 47.5)}, {'d', QRectF(x0 + 12, top + 127, 51, 12)},
        {'e', QRectF(x0 + 0, top + 77.5, 12, 47.5)},  {'f', QRectF(x0 + 0, top + 14, 12, 47.5)},
        {'g', QRectF(x0 + 12, top + 63.5, 51, 12)},
    };
    QString letters;
    for (const Place &p : places) {
        for (const QRectF &r : face.segments) {
            if (r == p.rect)
                letters += QLatin1Char(p.letter);
        }
    }
    return letters;
}

} // namespace

class TestClockWidget : public QObject
{
    Q_OBJECT

private slots:
    void text_data()
    {
        QTest::addColumn<int>("secondOfDay");
        QTest::addColumn<QString>("text");
        QTest::newRow("five past seven and nine seconds") << (7 * 3600 + 5 * 60 + 9) << "07:05:09";
        QTest::newRow("midnight") << 0 << "00:00:00";
        QTest::newRow("last second of the day") << 86399 << "23:59:59";
        QTest::newRow("afternoon on the 24-hour clock") << (15 * 3600 + 30 * 60) << "15:30:00";
    }

    void text()
    {
        QFETCH(int, secondOfDay);
        QFETCH(QString, text);
        QCOMPARE(stage::clockText(secondOfDay), text);
    }

    void unitAndPlace_data()
    {
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("unit");
        QTest::addColumn<qreal>("firstLeft"); // left edge of the first digit's segment a
        QTest::newRow("1088 x 318 at scale 1: design size, centred")
            << QSizeF(1088, 318) << 1.0 << 1.0 << (1088 - 524) / 2.0 + 12;
        // 544 wide still fits the design size; a quarter of 1088 halves it.
        QTest::newRow("just the design width: design size") << QSizeF(544, 318) << 1.0 << 1.0 << 10.0 + 12;
        QTest::newRow("272 wide: half size") << QSizeF(272, 318) << 1.0 << 0.5 << 5.0 + 6;
        QTest::newRow("never larger than the stage scale") << QSizeF(1088, 318) << 0.25 << 0.25
                                                           << (1088 - 131) / 2.0 + 3;
        QTest::newRow("low region: the height decides") << QSizeF(1088, 79.5) << 1.0 << 0.5 << (1088 - 262) / 2.0 + 6;
        QTest::newRow("box of the design size: 10 units from the left") << QSizeF(544, 159) << 1.0 << 1.0 << 10.0 + 12;
    }

    void unitAndPlace()
    {
        QFETCH(QSizeF, box);
        QFETCH(qreal, scale);
        QFETCH(qreal, unit);
        QFETCH(qreal, firstLeft);
        // "00:00:00": every digit lights a first, so the first rectangle is the first digit's a.
        const stage::ClockFace face = stage::clockFace(QStringLiteral("00:00:00"), box, scale);
        QCOMPARE(face.unit, unit);
        QCOMPARE(face.cornerRadius, 6 * unit);
        QCOMPARE(face.dotRadius, 7.5 * unit);
        QCOMPARE(face.segments.front().left(), firstLeft);
        QCOMPARE(face.segments.front().top(), 10 * unit);
        QCOMPARE(face.segments.front().size(), QSizeF(51 * unit, 12 * unit));
        // 6 digits × 77 + 2 colons × 32 = 526 units from the first digit to the end of the last.
        const qreal x0 = firstLeft - 12 * unit;
        QCOMPARE(face.dots.size(), size_t(4));
        QCOMPARE(face.dots[0], QPointF(x0 + (2 * 77 + 16.5) * unit, (10 + 47.5) * unit));
        QCOMPARE(face.dots[1], QPointF(x0 + (2 * 77 + 16.5) * unit, (10 + 91.5) * unit));
        QCOMPARE(face.dots[2].x(), x0 + (4 * 77 + 32 + 16.5) * unit);
        qreal right = 0;
        for (const QRectF &r : face.segments)
            right = std::max(right, r.right());
        QCOMPARE(right, x0 + 524 * unit);
    }

    void segmentsOfADigit_data()
    {
        QTest::addColumn<QString>("digit");
        QTest::addColumn<QString>("lit");
        const char *table[] = {"abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"};
        for (int d = 0; d < 10; ++d)
            QTest::addRow("%d", d) << QString::number(d) << QString::fromLatin1(table[d]);
    }

    void segmentsOfADigit()
    {
        QFETCH(QString, digit);
        QFETCH(QString, lit);
        const stage::ClockFace face = stage::clockFace(digit, QSizeF(544, 159), 1);
        QCOMPARE(litLetters(face, 10), lit);
        QCOMPARE(face.segments.size(), size_t(lit.size()));
    }

    void sevenOFiveONine()
    {
        const stage::ClockFace face = stage::clockFace(stage::clockText(7 * 3600 + 5 * 60 + 9), QSizeF(1088, 318), 1);
        // 0 7 : 0 5 : 0 9 → 6 + 3 + 6 + 5 + 6 + 6 segments.
        QCOMPARE(face.segments.size(), size_t(32));
        QCOMPARE(face.dots.size(), size_t(4));
    }
};

QTEST_APPLESS_MAIN(TestClockWidget)
#include "test_clock_widget.moc"
