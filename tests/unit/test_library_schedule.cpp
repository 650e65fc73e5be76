/*
 * Checks three schedule helpers: scheduleBound turns one JSON value into an optional instant,
 * isScheduleActive tests a time against a schedule's start and end, and nextScheduleBoundary picks
 * the earliest bound strictly after a given time from a list of schedules. Each check is
 * data-driven: the _data slot declares columns and rows, and the matching slot fetches a row,
 * parses the JSON text with Json::parse and compares the result. An invalid QDateTime in an
 * expected column stands for "no value".
 */
#include "library/schedule.h"

#include <QTest>

namespace {

// Builds a local-time QDateTime with the omitted fields at zero, so local(2026, 1, 5) is midnight
// of that day.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

} // namespace

class TestLibrarySchedule : public QObject
{
    Q_OBJECT

private slots:
    void scheduleBound_data();
    void scheduleBound();
    void isScheduleActive_data();
    void isScheduleActive();
    void nextScheduleBoundary_data();
    void nextScheduleBoundary();
};

void TestLibrarySchedule::scheduleBound_data()
{
    // The column holds JSON source text, so string rows carry their own quotes, while "20260105"
    // and "null" parse as a number and a null.
    QTest::addColumn<QString>("value"); // JSON
    QTest::addColumn<QDateTime>("expected"); // invalid: none
    QTest::newRow("without zone: local time") << R"("2026-01-05T08:30:00")" << local(2026, 1, 5, 8, 30);
    QTest::newRow("Z: UTC") << R"("2026-01-05T08:30:00Z")" << QDateTime(QDate(2026, 1, 5), QTime(8, 30), Qt::UTC);
    // 08:30 at two hours east of UTC is 06:30 UTC; the slot compares milliseconds since the epoch,
    // so the zone each side is stored in does not matter.
    QTest::newRow("offset") << R"("2026-01-05T08:30:00+02:00")" << QDateTime(QDate(2026, 1, 5), QTime(6, 30), Qt::UTC);
    // 999 ms shows that the extra digits are cut off rather than rounded; rounding .9999999 would
    // carry over into 2100-01-01.
    QTest::newRow("seven fraction digits keep milliseconds") << R"("2099-12-31T23:59:59.9999999")"
                                                            << local(2099, 12, 31, 23, 59, 59, 999);
    QTest::newRow("blank instead of T") << R"("2026-01-05 08:30")" << local(2026, 1, 5, 8, 30);
    QTest::newRow("date only is midnight") << R"("2026-01-05")" << local(2026, 1, 5);
    // The year-1 minimum counts as no bound at all, like an empty string.
    QTest::newRow("platform minimum: none") << R"("0001-01-01T00:00:00")" << QDateTime();
    QTest::newRow("empty: none") << R"("")" << QDateTime();
    QTest::newRow("not a date: none") << R"("bald")" << QDateTime();
    QTest::newRow("impossible date: none") << R"("2026-02-30T00:00:00")" << QDateTime();
    QTest::newRow("number: none") << "20260105" << QDateTime();
    QTest::newRow("null: none") << "null" << QDateTime();
}

void TestLibrarySchedule::scheduleBound()
{
    QFETCH(QString, value);
    QFETCH(QDateTime, expected);
    const auto bound = schedule::scheduleBound(Json::parse(value.toStdString()));
    // A present bound must match a valid expectation and vice versa; the instants are compared
    // only when one exists.
    QCOMPARE(bound.has_value(), expected.isValid());
    if (bound)
        QCOMPARE(bound->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
}

void TestLibrarySchedule::isScheduleActive_data()
{
    QTest::addColumn<QString>("schedule");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("active");
    // A ten-hour window, 08:00 to 18:00 on one day, used by the boundary rows below.
    const QString window = R"({"start": "2026-01-05T08:00:00", "end": "2026-01-05T18:00:00"})";
    // A null schedule is active at any time, even one far outside every other row's dates.
    QTest::newRow("no schedule: always") << "null" << local(1999, 1, 1) << true;
    QTest::newRow("minimum start, no end: always")
        << R"({"start": "0001-01-01T00:00:00", "end": null})" << local(1999, 1, 1) << true;
    // One millisecond before the start is outside, while the rows that follow show that both ends
    // of the window count as inside.
    QTest::newRow("before start") << window << local(2026, 1, 5, 7, 59, 59, 999) << false;
    QTest::newRow("at start") << window << local(2026, 1, 5, 8) << true;
    QTest::newRow("at end") << window << local(2026, 1, 5, 18) << true;
    // One millisecond past the end is outside.
    QTest::newRow("after end") << window << local(2026, 1, 5, 18, 0, 0, 1) << false;
    // With only an end that has passed, the schedule stays inactive; a missing start does not make
    // it active.
    QTest::newRow("only an end") << R"({"end": "2020-01-01T00:00:00"})" << local(2026, 1, 5) << false;
    // A start that does not parse is ignored, so nothing limits the schedule and it is active.
    QTest::newRow("unparsable start is no bound") << R"({"start": "morgen"})" << local(2026, 1, 5) << true;
}

void TestLibrarySchedule::isScheduleActive()
{
    QFETCH(QString, schedule);
    QFETCH(QDateTime, now);
    QFETCH(bool, active);
    QCOMPARE(schedule::isScheduleActive(Json::parse(schedule.toStdString()), now), active);
}

void TestLibrarySchedule::nextScheduleBoundary_data()
{
    QTest::addColumn<QString>("schedules"); // JSON list
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("expected");
    // Of these four entries, only 08:00, 12:00 and 18:00 can be boundaries: null, the year-1
    // minimum and a null start give no bound.
    const QString list = R"([null, {"start": "2026-01-05T08:00:00", "end": "2026-01-05T18:00:00"},
                              {"start": "0001-01-01T00:00:00", "end": "2026-01-05T12:00:00"}, {"start": null}])";
    QTest::newRow("earliest future start") << list << local(2026, 1, 5, 7) << local(2026, 1, 5, 8);
    // A bound equal to now is skipped: at 08:00 the next one is 12:00, not the 08:00 start.
    QTest::newRow("a bound equal to now does not count") << list << local(2026, 1, 5, 8) << local(2026, 1, 5, 12);
    QTest::newRow("end of another schedule") << list << local(2026, 1, 5, 12, 0, 0, 1) << local(2026, 1, 5, 18);
    // At 18:00 no bound lies strictly ahead, so the result is none.
    QTest::newRow("nothing ahead: none") << list << local(2026, 1, 5, 18) << QDateTime();
    QTest::newRow("empty list: none") << "[]" << local(2026, 1, 5) << QDateTime();
}

void TestLibrarySchedule::nextScheduleBoundary()
{
    QFETCH(QString, schedules);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, expected);
    // Collects the elements of the parsed JSON array into a vector to pass to
    // nextScheduleBoundary.
    std::vector<Json> list;
    for (const Json &s : Json::parse(schedules.toStdString()))
        list.push_back(s);
    // value_or maps "none" to an invalid QDateTime so the result can be compared with the expected
    // column directly.
    QCOMPARE(schedule::nextScheduleBoundary(list, now).value_or(QDateTime()), expected);
}

QTEST_GUILESS_MAIN(TestLibrarySchedule)
#include "test_library_schedule.moc"
