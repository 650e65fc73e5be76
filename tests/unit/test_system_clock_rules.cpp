// Setting the clock, the pure part: a given time becomes the UTC fields handed to
// SetSystemTime (local times converted, weekday left 0), and system error codes become the
// status and German message the sync engine logs.
#include "device/system_clock.h"

#include <QTest>
#include <QTimeZone>

// Registering ClockSetStatus with the meta-type system lets it be a QTest data column.
Q_DECLARE_METATYPE(ClockSetStatus)

namespace {
// Builds the expected fields from plain numbers and leaves wDayOfWeek alone; systemTimeIsUtc
// checks that field against 0 on its own.
SystemTimeFields fields(int y, int mo, int d, int h, int mi, int s, int ms)
{
    SystemTimeFields f;
    f.wYear = y;
    f.wMonth = mo;
    f.wDay = d;
    f.wHour = h;
    f.wMinute = mi;
    f.wSecond = s;
    f.wMilliseconds = ms;
    return f;
}
} // namespace

class TestSystemClockRules : public QObject
{
    Q_OBJECT

private slots:
    void systemTimeIsUtc_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QByteArray>("expected"); // y-m-d h:mi:s.ms, weekday always 0
        const QTimeZone berlin("Europe/Berlin");
        // Berlin is UTC+1 in winter and UTC+2 in summer, so the same local noon gives 11:00 and
        // 10:00 UTC.
        QTest::newRow("local noon in CET is 11 UTC")
            << QDateTime(QDate(2026, 12, 16), QTime(12, 0), berlin) << QByteArray("2026-12-16 11:00:00.000");
        QTest::newRow("local noon in CEST is 10 UTC")
            << QDateTime(QDate(2026, 7, 1), QTime(12, 0), berlin) << QByteArray("2026-07-01 10:00:00.000");
        // Taking one hour off 00:30:15.250 local on 1 January crosses back into 31 December of the
        // year before.
        QTest::newRow("shortly after local midnight is the previous year in UTC")
            << QDateTime(QDate(2027, 1, 1), QTime(0, 30, 15, 250), berlin)
            << QByteArray("2026-12-31 23:30:15.250");
        QTest::newRow("UTC stays as it is, milliseconds kept")
            << QDateTime(QDate(2026, 2, 28), QTime(23, 59, 59, 999), Qt::UTC) << QByteArray("2026-02-28 23:59:59.999");
        // At an offset of minus five hours, 21:00 local is 02:00 UTC on the next day.
        QTest::newRow("fixed offset west of UTC")
            << QDateTime(QDate(2026, 3, 1), QTime(21, 0), QTimeZone(-5 * 3600)) << QByteArray("2026-03-02 02:00:00.000");
    }

    void systemTimeIsUtc()
    {
        QFETCH(QDateTime, time);
        QFETCH(QByteArray, expected);
        QVERIFY(time.isValid());
        // The expected text is parsed only to split it into parts; only field values are compared,
        // so its time spec does not matter.
        const QDateTime e = QDateTime::fromString(QString::fromLatin1(expected), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        // Conversion runs in two steps: utcTimePartsOf turns the QDateTime into UTC parts, and
        // systemTimeFieldsFor packs those into the structure for SetSystemTime.
        const SystemTimeFields got = systemTimeFieldsFor(utcTimePartsOf(time));
        QCOMPARE(got, fields(e.date().year(), e.date().month(), e.date().day(), e.time().hour(), e.time().minute(),
                             e.time().second(), e.time().msec()));
        QCOMPARE(got.wDayOfWeek, 0);
    }

    void win32Outcome_data()
    {
        QTest::addColumn<bool>("setOk");
        QTest::addColumn<int>("lastError");
        QTest::addColumn<ClockSetStatus>("status");
        QTest::addColumn<QString>("message");
        const QString noRight = QStringLiteral(
            "SeSystemtimePrivilege fehlt (Recht \u201EÄndern der Systemzeit\" per GPO/secpol erteilen)");
        QTest::newRow("set") << true << 0 << ClockSetStatus::ok << QStringLiteral("Systemzeit gesetzt (SetSystemTime)");
        // Codes 1314 and 5 both map to notPrivileged with the same message naming the missing
        // right, while 87 is expected to be failed with the code in the text.
        QTest::newRow("privilege not held") << false << 1314 << ClockSetStatus::notPrivileged << noRight;
        QTest::newRow("access denied") << false << 5 << ClockSetStatus::notPrivileged << noRight;
        QTest::newRow("invalid parameter")
            << false << 87 << ClockSetStatus::failed << QStringLiteral("SetSystemTime Fehler 87");
    }

    void win32Outcome()
    {
        QFETCH(bool, setOk);
        QFETCH(int, lastError);
        QFETCH(ClockSetStatus, status);
        QFETCH(QString, message);
        // The error code passes through int in the data table and is cast to unsigned long for the
        // call; setOk true with code 0 is the success row.
        const ClockSetResult result = clockSetResultOf(win32ClockOutcome(setOk, static_cast<unsigned long>(lastError)));
        QCOMPARE(result.status, status);
        QCOMPARE(result.toString(), message);
        // ok() must agree with status == ok in every row.
        QCOMPARE(result.ok(), status == ClockSetStatus::ok);
    }

    void posixOutcome_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<ClockSetStatus>("status");
        QTest::addColumn<QString>("message");
        const QString noRight =
            QStringLiteral("Recht CAP_SYS_TIME fehlt (Systemzeit setzen nur als root oder mit cap_sys_time)");
        QTest::newRow("set") << 0 << ClockSetStatus::ok << QStringLiteral("Systemzeit gesetzt (clock_settime)");
        QTest::newRow("EPERM: no right") << int(EPERM) << ClockSetStatus::notPrivileged << noRight;
        QTest::newRow("EINVAL: the system's text")
            << int(EINVAL) << ClockSetStatus::failed << QStringLiteral("clock_settime fehlgeschlagen: Invalid argument");
    }

    void posixOutcome()
    {
        QFETCH(int, error);
        QFETCH(ClockSetStatus, status);
        QFETCH(QString, message);
        // The system's error text is passed only when error is non-zero; EINVAL shows it after the
        // prefix, while EPERM gets a fixed message instead.
        const ClockSetResult result = clockSetResultOf(posixClockOutcome(error, error ? "Invalid argument" : ""));
        QCOMPARE(result.status, status);
        QCOMPARE(result.message, message);
    }
};

QTEST_GUILESS_MAIN(TestSystemClockRules)
#include "test_system_clock_rules.moc"
