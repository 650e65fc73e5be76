/*
 * Checks sync_logic::staleScreenDirs, which picks out of timestamped screen folders the ones old
 * enough to remove. Each data row gives ages in seconds and matching paths. The test turns each
 * age into a timestamp by subtracting it from the fixed instant now, then compares the selection
 * with the expected list. The expected list keeps input order and never holds the current root.
 * initTestCase sets the time zone before any row runs, so local-time handling goes through a zone
 * with daylight-saving changes.
 */
#include "sync/sync_logic.h"

#include <QTest>

#include <ctime>

class TestSyncLogic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void staleScreenDirs_data();
    void staleScreenDirs();
};

namespace {
// Fixed instant used both to build the timestamps and as the call's now, so every age is exact to
// the second whenever the test runs.
const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(8, 15, 30), Qt::UTC);
constexpr qint64 day = 24 * 60 * 60;
} // namespace

void TestSyncLogic::initTestCase()
{
    // Schedules are local time; a zone with daylight-saving changes makes the tests across them real.
    qputenv("TZ", "Europe/Berlin");
    // tzset makes the C runtime read the TZ value just set; without it, local-time functions could
    // keep the zone read at startup.
    tzset();
}

void TestSyncLogic::staleScreenDirs_data()
{
    // Each entry is "age in seconds before now" and a path; the current root is "/d/screens/cur".
    QTest::addColumn<QList<qint64>>("ages");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("expected");

    // The next rows pin the cutoff as inclusive: 30 * day = 2,592,000 seconds is stale, while
    // 2,591,999 is kept.
    QTest::newRow("exactly 30 days is stale") << QList<qint64>{30 * day} << QStringList{"/d/screens/a"}
                                              << QStringList{"/d/screens/a"};
    QTest::newRow("one second short of 30 days is kept")
        << QList<qint64>{30 * day - 1} << QStringList{"/d/screens/a"} << QStringList{};
    QTest::newRow("29 days 23 hours is kept")
        << QList<qint64>{30 * day - 3600} << QStringList{"/d/screens/a"} << QStringList{};
    // An old folder whose text equals the current root is excluded, but an uppercase variant is
    // not treated as equal.
    QTest::newRow("current root is never selected")
        << QList<qint64>{1000 * day} << QStringList{"/d/screens/cur"} << QStringList{};
    QTest::newRow("current root matches by exact text only")
        << QList<qint64>{1000 * day} << QStringList{"/d/screens/CUR"} << QStringList{"/d/screens/CUR"};
    // A negative age puts the timestamp 40 days after now, which must not count as stale.
    QTest::newRow("time in the future is kept")
        << QList<qint64>{-40 * day} << QStringList{"/d/screens/a"} << QStringList{};
    // The 31-day entry is the current root and "fresh" is one day old, so only z and a remain, in
    // their input order.
    QTest::newRow("input order is kept")
        << QList<qint64>{90 * day, day, 31 * day, 400 * day}
        << QStringList{"/d/screens/z", "/d/screens/fresh", "/d/screens/cur", "/d/screens/a"}
        << QStringList{"/d/screens/z", "/d/screens/a"};
}

void TestSyncLogic::staleScreenDirs()
{
    QFETCH(QList<qint64>, ages);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, expected);

    QList<QPair<QDateTime, QString>> entries;
    // Ages and paths are paired by index, so each row gives both lists the same length.
    for (qsizetype i = 0; i < ages.size(); ++i)
        entries.append({now.addSecs(-ages.at(i)), paths.at(i)});
    QCOMPARE(sync_logic::staleScreenDirs(entries, QStringLiteral("/d/screens/cur"), now), expected);
}

QTEST_GUILESS_MAIN(TestSyncLogic)
#include "test_sync_logic.moc"
