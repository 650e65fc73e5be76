// Decisions on operating hours: whether the display is on, when that changes next, the volume
// of a window and the daily restart, on tables decoded from the server's XML form.

#include "hours/hours_logic.h"
#include "sync/hours_decoding.h"

#include <QTest>

#include <ctime>

#include "support/schedule_time.h"

using schedule_time::at;
using schedule_time::dayNumber;
using schedule_time::iso;
using schedule_time::longDayNames;
using schedule_time::shortDayNames;

// Each private slot runs once under QTest in declaration order. A slot ending in _data fills a
// table of named columns and rows, and the slot of the same name without _data then runs once per
// row, reading the columns through QFETCH and QTEST.
class TestHoursLogic : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any other slot, so every later row is evaluated in the zone it sets.
    void initTestCase();

    void parseTimeOfDay_data();
    void parseTimeOfDay();
    void displayDecision_data();
    void displayDecision();
    void displayDecisionAcrossDaylightSaving_data();
    void displayDecisionAcrossDaylightSaving();
    void windowsOrTables_data();
    void windowsOrTables();
    void effectiveVolume_data();
    void effectiveVolume();
    void parseDailyTime_data();
    void parseDailyTime();
    void shouldDailyRestart_data();
    void shouldDailyRestart();
};

void TestHoursLogic::initTestCase()
{
    // Schedules are local time; a zone with daylight-saving changes makes the tests across them real.
    qputenv("TZ", "Europe/Berlin");
    // tzset makes the C runtime reread TZ after qputenv; without it, local conversions could keep
    // the zone the process started with, and the daylight-saving rows would test nothing.
    tzset();
}

namespace {

using schedule_time::fromXmlText;

// "none" for no table, else "Mon-Fri=07:00 Sat=nie": a weekly table read from its XML form.
std::optional<WeekSchedule> week(const QString &spec)
{
    // "none" gives nullopt, which the hours functions take as no table at all. This differs from a
    // decoded table whose days are all never, though the rows at 154 and 158 expect both cases to
    // act alike.
    if (spec == QLatin1String("none"))
        return std::nullopt;
    QString xml = QStringLiteral("<StartupTimes>");
    // Each space-separated entry is "days=value". The days are one short name or an inclusive
    // range such as "Mon-Fri", and the value is "hh:mm" or "nie".
    for (const QString &entry : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList kv = entry.split(QLatin1Char('='));
        const QStringList range = kv.at(0).split(QLatin1Char('-'));
        // For a single day, range.first() and range.last() are the same name, so the loop runs
        // once; d - 1 indexes longDayNames, so dayNumber counts from 1.
        for (int d = dayNumber(range.first()); d <= dayNumber(range.last()); ++d) {
            const QString name = QString::fromLatin1(longDayNames[d - 1]);
            // value() gives an empty string for a missing part, so "7" would write an empty
            // Minutes element instead of failing here.
            const QStringList hm = kv.at(1).split(QLatin1Char(':'));
            // "nie" writes only IsNever true with no Hours or Minutes; any other value writes
            // IsNever false plus its hour and minute.
            xml += kv.at(1) == QLatin1String("nie")
                ? QStringLiteral("<%1><IsNever>true</IsNever></%1>").arg(name)
                : QStringLiteral("<%1><IsNever>false</IsNever><Hours>%2</Hours><Minutes>%3</Minutes></%1>")
                      .arg(name, hm.value(0), hm.value(1));
        }
    }
    // The whole text goes through fromXmlText with the week decoder, so these tests exercise the
    // same decoding path as data from the server.
    return fromXmlText(xml + QStringLiteral("</StartupTimes>"), hours_decoding::weekScheduleFromXml);
}

// One window element; "" leaves a child out. Days like "Mon,Tue".
QString window(const QString &days, const QString &on, const QString &off, const QString &volume = {})
{
    // Builds one window element from its pieces. The rows at 217, 222 and 256 expect a window
    // without Weekdays to be inactive.
    QString xml = QStringLiteral("<SignageOsOnOffTime>");
    if (!days.isEmpty()) {
        xml += QStringLiteral("<Weekdays>");
        for (const QString &d : days.split(QLatin1Char(',')))
            xml += QStringLiteral("<string>%1</string>").arg(d);
        xml += QStringLiteral("</Weekdays>");
    }
    // TimeOn and TimeOff are always written, even when given as empty strings.
    xml += QStringLiteral("<TimeOn>%1</TimeOn><TimeOff>%2</TimeOff>").arg(on, off);
    // Volume is written only when one is given; the volume rows rely on a window that has none.
    if (!volume.isEmpty())
        xml += QStringLiteral("<Volume>%1</Volume>").arg(volume);
    return xml + QStringLiteral("</SignageOsOnOffTime>");
}

// "none" for no element, else the window elements inside one SignageOsTimes element.
std::optional<SignageOsSchedule> windows(const QString &windowElements)
{
    // "none" means no SignageOsTimes element at all. An empty string still yields an empty
    // SignageOsTimes element, and row 219 checks that case separately.
    if (windowElements == QLatin1String("none"))
        return std::nullopt;
    return fromXmlText(QStringLiteral("<SignageOsTimes>") + windowElements + QStringLiteral("</SignageOsTimes>"),
                       hours_decoding::signageOsScheduleFromXml);
}

// A default QDateTime is invalid. It is the expected boundary when there is none, and it matches
// value_or(QDateTime()) in the test slots.
const QDateTime noInstant;
// An invalid QVariant stands for "no result" in the QVariant columns.
const QVariant noValue;

} // namespace

void TestHoursLogic::parseTimeOfDay_data()
{
    QTest::addColumn<QString>("text");
    // A QVariant column lets one row expect a number and another expect none. Numbers are wrapped
    // as qint64 to match the type that QVariant(*result) carries.
    QTest::addColumn<QVariant>("seconds");

    // 22 × 3600 = 79200 seconds.
    QTest::newRow("hours and minutes") << "22:00" << QVariant(qint64(22 * 3600));
    QTest::newRow("hours only") << "7" << QVariant(qint64(7 * 3600));
    // 1 × 3600 + 2 × 60 + 3 = 3723.
    QTest::newRow("hours, minutes and seconds") << "1:02:03" << QVariant(qint64(3723));
    QTest::newRow("blanks around are trimmed") << " 06:30 " << QVariant(qint64(6 * 3600 + 30 * 60));
    // Parts are not limited to a clock's range: 25:75:90 gives 90000 + 4500 + 90 = 94590 seconds,
    // more than a day.
    QTest::newRow("no range checks") << "25:75:90" << QVariant(qint64(25 * 3600 + 75 * 60 + 90));
    // A bad minutes part counts as 0 while the seconds still count, giving 25215. A bad hours
    // part, as at 119, makes the whole result none.
    QTest::newRow("unparsable minutes count as 0") << "7:xx:15" << QVariant(qint64(7 * 3600 + 15));
    QTest::newRow("empty minutes count as 0") << "8:" << QVariant(qint64(8 * 3600));
    QTest::newRow("blank is none") << "   " << noValue;
    QTest::newRow("empty is none") << "" << noValue;
    QTest::newRow("unparsable hours are none") << "x:30" << noValue;
    // The hour count times 3600 exceeds qint64, so the expected result is none rather than a
    // wrapped value.
    QTest::newRow("seconds beyond 64 bits are none, not wrapped") << "9223372036854775807:00" << noValue;
}

void TestHoursLogic::parseTimeOfDay()
{
    QFETCH(QString, text);
    const std::optional<qint64> result = hours::parseTimeOfDay(text);
    // nullopt becomes an invalid QVariant, so it compares with noValue.
    QTEST(result ? QVariant(*result) : QVariant(), "seconds");
}

// The tables use week() notation. at() gives a local moment, and "nextMon" is the Monday a week
// after "Mon", as the rows after 19:00 show.
void TestHoursLogic::displayDecision_data()
{
    QTest::addColumn<QString>("startup");
    QTest::addColumn<QString>("shutdown");
    QTest::addColumn<QDateTime>("t");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QDateTime>("nextBoundary");

    // The rows expect the state set by whichever switch came last at or before t, and a boundary
    // at the next switch strictly after t.
    QTest::newRow("Monday 07-19: noon is on") << "Mon=07:00" << "Mon=19:00" << at("Mon 12:00") << true
                                               << at("Mon 19:00");
    QTest::newRow("Monday 07-19: 20:00 is off") << "Mon=07:00" << "Mon=19:00" << at("Mon 20:00") << false
                                                 << at("nextMon 07:00");
    // Going back from Tuesday, the latest switch is Monday 19:00, so the display is off until the
    // next Monday's switch-on.
    QTest::newRow("Monday 07-19: Tuesday is off, the switch-off came last")
        << "Mon=07:00" << "Mon=19:00" << at("Tue 10:00") << false << at("nextMon 07:00");
    QTest::newRow("Monday 07-19: the next Monday 06:59 is still off")
        << "Mon=07:00" << "Mon=19:00" << at("nextMon 06:59") << false << at("nextMon 07:00");
    // Boundaries are inclusive for the switch they name: at exactly 07:00 the display is on, and
    // the next boundary is the 19:00 switch-off, not 07:00 itself.
    QTest::newRow("on exactly at the switch-on") << "Mon=07:00" << "Mon=19:00" << at("Mon 07:00") << true
                                                 << at("Mon 19:00");
    QTest::newRow("off exactly at the switch-off") << "Mon=07:00" << "Mon=19:00" << at("Mon 19:00") << false
                                                   << at("nextMon 07:00");
    QTest::newRow("weekdays 07-19: Saturday off until Monday")
        << "Mon-Fri=07:00" << "Mon-Fri=19:00" << at("Sat 10:00") << false << at("nextMon 07:00");
    // With no switch-on table, nothing ever turns the display on, yet Monday 19:00 is still
    // reported as a boundary.
    QTest::newRow("only switch-off times: off even before the day's switch-off")
        << "none" << "Mon=19:00" << at("Mon 18:00") << false << at("Mon 19:00");
    // A switch-on table whose days are all "nie" behaves like no table, so Monday noon is off.
    QTest::newRow("switch-on table with only never days counts as none")
        << "Mon-Sun=nie" << "Wed=19:00" << at("Mon 12:00") << false << at("Wed 19:00");
    // With no switch-off table the display is on even before the switch-on, which is still
    // reported as the next boundary.
    QTest::newRow("only switch-on times: always on") << "Mon=07:00" << "none" << at("Mon 06:00") << true
                                                     << at("Mon 07:00");
    QTest::newRow("switch-off table with only never days: on")
        << "Mon=07:00" << "Mon-Fri=nie" << at("Sat 12:00") << true << at("nextMon 07:00");
    // No tables at all: on, and nullopt, seen here as the invalid noInstant.
    QTest::newRow("no tables: on, no boundary") << "none" << "none" << at("Wed 12:00") << true << noInstant;
    // When a switch-on and a switch-off fall on the same instant, the display is on.
    QTest::newRow("switch-on and switch-off at the same instant: on")
        << "Mon=07:00" << "Mon=07:00" << at("Mon 12:00") << true << at("nextMon 07:00");
    // The week is treated as a cycle. Wednesday 07:00 is the latest switch before Thursday, so the
    // display is on, and the next switch is Monday 19:00 of the following week.
    QTest::newRow("switch-on later in the week wins over an earlier switch-off")
        << "Wed=07:00" << "Mon=19:00" << at("Thu 12:00") << true << at("nextMon 19:00");
}

void TestHoursLogic::displayDecision()
{
    QFETCH(QString, startup);
    QFETCH(QString, shutdown);
    QFETCH(QDateTime, t);
    QTEST(hours::displayShouldBeOn(week(startup), week(shutdown), t), "on");
    // value_or(QDateTime()) turns nullopt into an invalid QDateTime so that it compares with
    // noInstant.
    QTEST(hours::nextDisplayBoundary(week(startup), week(shutdown), t).value_or(QDateTime()), "nextBoundary");
}

void TestHoursLogic::displayDecisionAcrossDaylightSaving_data()
{
    // Weekdays 07:00 to 19:00 around 30 March and 26 October 2025. A moment's own day starts at
    // local midnight; day starts reached across a change by 24 h steps are an hour off it.
    QTest::addColumn<QDateTime>("t");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QDateTime>("nextBoundary");

    // Saturday 29 March is in winter time. Days reached from it by 24-hour steps start at 01:00
    // summer time after the change, so Monday's 07:00 lands at 08:00+02:00.
    QTest::newRow("spring: Saturday expects Monday's switch-on an hour late")
        << iso("2025-03-29T12:00:00+01:00") << false << iso("2025-03-31T08:00:00+02:00");
    // Monday's own day starts at local midnight, so its 07:00 switch-on is 07:00 summer time, and
    // 06:59 is still off.
    QTest::newRow("spring: Monday 06:59 summer time is off")
        << iso("2025-03-31T06:59:00+02:00") << false << iso("2025-03-31T07:00:00+02:00");
    QTest::newRow("spring: Monday 07:00 summer time is on")
        << iso("2025-03-31T07:00:00+02:00") << true << iso("2025-03-31T19:00:00+02:00");
    // The expected boundary is an hour before Tuesday's local 07:00 in winter time, matching the
    // day-start drift from Saturday's summer time.
    QTest::newRow("autumn: Saturday's next boundary skips to Tuesday 06:00")
        << iso("2025-10-25T12:00:00+02:00") << false << iso("2025-10-28T06:00:00+01:00");
    // Evaluated from Monday itself, both switch times fall on local 07:00 and 19:00 in winter
    // time.
    QTest::newRow("autumn: Monday 07:00 winter time is on")
        << iso("2025-10-27T07:00:00+01:00") << true << iso("2025-10-27T19:00:00+01:00");
    // From Monday 19:00 the next boundary is Tuesday 07:00, one 24-hour step later with no change
    // between, so there is no drift.
    QTest::newRow("autumn: Monday 19:00 winter time is off")
        << iso("2025-10-27T19:00:00+01:00") << false << iso("2025-10-28T07:00:00+01:00");
}

void TestHoursLogic::displayDecisionAcrossDaylightSaving()
{
    QFETCH(QDateTime, t);
    // Every row uses the same weekday tables, decoded again in each run.
    const auto startup = week("Mon-Fri=07:00");
    const auto shutdown = week("Mon-Fri=19:00");
    QTEST(hours::displayShouldBeOn(startup, shutdown, t), "on");
    QTEST(hours::nextDisplayBoundary(startup, shutdown, t).value_or(QDateTime()), "nextBoundary");
}

// signageOs holds window elements built with window(), or "none".
void TestHoursLogic::windowsOrTables_data()
{
    // The tables say Monday 07:00 to 19:00.
    QTest::addColumn<QString>("signageOs");
    QTest::addColumn<QDateTime>("t");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QDateTime>("nextBoundary");

    // The Monday window runs 22:00 to 06:00. At noon it turns the display off despite the tables,
    // and the next boundary is its own 22:00 rather than the tables' 19:00.
    QTest::newRow("an active window replaces the tables")
        << window("Mon", "22:00", "06:00") << at("Mon 12:00") << false << at("Mon 22:00");
    // Both windows lack Weekdays, so neither counts. The tables decide: on at noon, next boundary
    // 19:00.
    QTest::newRow("windows without Weekdays leave it to the tables")
        << window("", "22:00", "06:00") + window("", "08:00", "09:00") << at("Mon 12:00") << true << at("Mon 19:00");
    // QString() gives an empty SignageOsTimes element rather than none; the result is still the
    // tables' off after 19:00.
    QTest::newRow("an empty window list leaves it to the tables") << QString() << at("Mon 20:00") << false
                                                                   << at("nextMon 07:00");
    QTest::newRow("no window list leaves it to the tables") << "none" << at("Mon 12:00") << true << at("Mon 19:00");
    // The first window has no Weekdays and is skipped. The Tuesday 08:00 to 09:00 window covers
    // 08:30, and its 09:00 end is the next boundary.
    QTest::newRow("one active window among inactive ones decides")
        << window("", "00:00", "23:00") + window("Tue", "08:00", "09:00") << at("Tue 08:30") << true
        << at("Tue 09:00");
}

void TestHoursLogic::windowsOrTables()
{
    QFETCH(QString, signageOs);
    QFETCH(QDateTime, t);
    const auto startup = week("Mon=07:00");
    const auto shutdown = week("Mon=19:00");
    const auto schedule = windows(signageOs);
    // The "With" variants take the window list as well as the two tables.
    QTEST(hours::displayShouldBeOnWith(startup, shutdown, schedule, t), "on");
    QTEST(hours::nextDisplayBoundaryWith(startup, shutdown, schedule, t).value_or(QDateTime()),
          "nextBoundary");
}

void TestHoursLogic::effectiveVolume_data()
{
    QTest::addColumn<QString>("signageOs");
    QTest::addColumn<QDateTime>("t");
    QTest::addColumn<QVariant>("volume");

    // Two Monday windows overlap from 12:00 to 18:00, with volumes 30 and 60.
    const QString overlapping = window("Mon", "08:00", "18:00", "30") + window("Mon", "12:00", "20:00", "60");
    // At 13:00 both are active, and the first one listed wins with 30.
    QTest::newRow("overlap: the window listed first wins") << overlapping << at("Mon 13:00") << QVariant(30);
    // 18:00 is the first window's end, which no longer counts, so only the second applies: 60.
    QTest::newRow("overlap: the second alone") << overlapping << at("Mon 18:00") << QVariant(60);
    // 20:00 is the second window's end, so no window covers it.
    QTest::newRow("overlap: outside both") << overlapping << at("Mon 20:00") << noValue;
    // The first window covers 13:00 but has no volume, so the second window's 60 is used.
    QTest::newRow("a window without volume does not decide the volume")
        << window("Mon", "08:00", "18:00") + window("Mon", "12:00", "20:00", "60") << at("Mon 13:00")
        << QVariant(60);
    // At 09:00 only the volume-less window is active, so the result is none even though a window
    // is on.
    QTest::newRow("a window without volume gives none even while on")
        << window("Mon", "08:00", "18:00") + window("Mon", "12:00", "20:00", "60") << at("Mon 09:00") << noValue;
    // Monday's 22:00 to 06:00 window still covers Tuesday 03:00, after midnight.
    QTest::newRow("yesterday's window running past midnight")
        << window("Mon", "22:00", "06:00", "40") << at("Tue 03:00") << QVariant(40);
    // A window without Weekdays never supplies its volume, even one spanning 00:00 to 00:00.
    QTest::newRow("an inactive window's volume never applies")
        << window("", "00:00", "00:00", "50") << at("Tue 03:00") << noValue;
    QTest::newRow("no window list") << "none" << at("Tue 03:00") << noValue;
}

void TestHoursLogic::effectiveVolume()
{
    QFETCH(QString, signageOs);
    QFETCH(QDateTime, t);
    // nullopt becomes an invalid QVariant, and a value becomes QVariant(int) like the expected
    // values.
    const std::optional<int> volume = hours::effectiveVolumeAt(windows(signageOs), t);
    QTEST(volume ? QVariant(*volume) : QVariant(), "volume");
}

// hour and minute are read only for valid rows; the zeros in invalid rows are placeholders.
void TestHoursLogic::parseDailyTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");

    QTest::newRow("3:05") << "3:05" << true << 3 << 5;
    QTest::newRow("hour only means minute 0") << "7" << true << 7 << 0;
    QTest::newRow("last minute of the day, trimmed") << " 23:59 " << true << 23 << 59;
    QTest::newRow("midnight") << "0:00" << true << 0 << 0;
    // Accepted ranges are hours 0 to 23 and minutes 0 to 59, as the rows on both sides of each
    // limit show.
    QTest::newRow("24:00 is out of range") << "24:00" << false << 0 << 0;
    QTest::newRow("minute 60 is out of range") << "12:60" << false << 0 << 0;
    QTest::newRow("negative hour") << "-1:00" << false << 0 << 0;
    // Unlike parseTimeOfDay at 116, an empty minute here makes the whole text invalid.
    QTest::newRow("empty minute is not a number") << "7:" << false << 0 << 0;
    QTest::newRow("not a number") << "drei" << false << 0 << 0;
    // Empty or blank text gives nullopt, which at 314 means no daily restart.
    QTest::newRow("empty disables") << "" << false << 0 << 0;
    QTest::newRow("blank disables") << "  " << false << 0 << 0;
}

void TestHoursLogic::parseDailyTime()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const std::optional<std::pair<int, int>> result = hours::parseDailyTime(text);
    // Presence is compared first, and the placeholder hour and minute of invalid rows are never
    // compared.
    QCOMPARE(result.has_value(), valid);
    if (valid) {
        QTEST(result->first, "hour");
        QTEST(result->second, "minute");
    }
}

void TestHoursLogic::shouldDailyRestart_data()
{
    QTest::addColumn<QString>("dailyTime");
    QTest::addColumn<QDateTime>("now");
    // Uptime is compared against the minimum of 600 passed at 322.
    QTest::addColumn<qint64>("uptime");
    QTest::addColumn<bool>("restart");

    // A restart is due anywhere within the configured minute, from 03:05:00 up to 03:05:59 as the
    // next row shows.
    QTest::newRow("start of the minute, long uptime") << "3:05" << at("Tue 03:05") << 86400LL << true;
    QTest::newRow("end of the minute") << "3:05" << at("Tue 03:05:59") << 86400LL << true;
    // Uptime equal to the minimum qualifies, and 599 at 311 does not, even inside the right
    // minute.
    QTest::newRow("uptime exactly the minimum") << "3:05" << at("Tue 03:05") << 600LL << true;
    QTest::newRow("uptime below the minimum") << "3:05" << at("Tue 03:05:30") << 599LL << false;
    // 03:06 is outside the minute, so the answer is no even with a long uptime.
    QTest::newRow("the next minute") << "3:05" << at("Tue 03:06") << 86400LL << false;
    // The hour must match as well; 15:05 does not count as 3:05.
    QTest::newRow("same minute, other hour") << "3:05" << at("Tue 15:05") << 86400LL << false;
    // The empty text parses to nullopt, so no time ever matches.
    QTest::newRow("no daily time") << "" << at("Tue 00:00") << 86400LL << false;
}

void TestHoursLogic::shouldDailyRestart()
{
    QFETCH(QString, dailyTime);
    QFETCH(QDateTime, now);
    QFETCH(qint64, uptime);
    // 600 is the minimum uptime that rows 310 and 311 test on either side.
    QTEST(hours::shouldDailyRestart(hours::parseDailyTime(dailyTime), 600, now, uptime), "restart");
}

// Creates a QCoreApplication without a GUI and runs every slot. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestHoursLogic)
#include "test_hours_logic.moc"
