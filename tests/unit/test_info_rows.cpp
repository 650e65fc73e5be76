// The support console's information rows: their order and German labels, "—" for every
// missing value, the clock and next-sync texts, the server time, poll interval and status.

#include "support/info_rows.h"

#include <QTest>

#include <ctime>

using namespace std::chrono_literals;
using namespace system_info;

namespace {

// Local time (the tests run in Europe/Berlin, see initTestCase).
QDateTime local(int y, int mo, int d, int h, int mi, int s)
{
    // Qt::LocalTime makes these values follow the TZ set in initTestCase, so the expected clock
    // texts do not depend on the machine's own zone.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

// Returns the label column in row order, including the empty labels of separator rows.
QStringList labels(const QList<InfoRow> &rows)
{
    QStringList list;
    for (const InfoRow &row : rows)
        list << row.first;
    return list;
}

// Returns the text of the first row with that label. The "<missing>" marker makes an absent label
// fail the comparison visibly, instead of matching an empty value.
QString value(const QList<InfoRow> &rows, const QString &label)
{
    for (const InfoRow &row : rows) {
        if (row.first == label)
            return row.second;
    }
    return QStringLiteral("<missing>");
}

} // namespace

class TestInfoRows : public QObject
{
    Q_OBJECT

private slots:
    // Setting TZ and then calling tzset makes the C library reread the zone before any local time
    // is built. Every slot therefore formats in Europe/Berlin, including the summer offset that
    // engineRows depends on.
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    // Without engine facts (a null pointer), every value except Kennung and App-Laufzeit is the
    // dash, and the two empty labels are separators with empty text. App-Laufzeit is now minus
    // shellCreatedAt: 10:00:00 to 13:05:30 gives 3h 5m, with the seconds dropped.
    void rowsInOrderWithoutEngine()
    {
        ShellFacts shell;
        shell.kennung = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
        shell.version = QStringLiteral("0.1.0");
        shell.shellCreatedAt = local(2026, 3, 4, 10, 0, 0);
        const QList<InfoRow> rows = infoRows(shell, nullptr, local(2026, 3, 4, 13, 5, 30));

        QCOMPARE(labels(rows),
                 QStringList({"Kennung", "Version", "System", "RAM", "App-Laufzeit", "System-Uptime", "Bildschirme",
                              "Netzwerk", "Server", "Letzter Sync", "Letzter Fehler", "Dateien", "", "Bildschirm-Name",
                              "Mandant", "Mandant-ID", "Server-Zeit", "Poll-Intervall", "Server-Status",
                              "Nächster Sync", ""}));
        // The Kennung is shown in upper case.
        QCOMPARE(value(rows, "Kennung"), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
        QCOMPARE(value(rows, "App-Laufzeit"), QStringLiteral("3h 5m"));
        // The loop starts at index 2, skipping Kennung and Version, whose values this test sets.
        for (int i = 2; i < rows.size(); ++i) {
            if (rows[i].first.isEmpty())
                QCOMPARE(rows[i].second, QString());
            else if (rows[i].first != QLatin1String("App-Laufzeit"))
                QVERIFY2(rows[i].second == QStringLiteral("—"), qPrintable(rows[i].first + ": " + rows[i].second));
        }
    }

    // These rows fix the thresholds. From 100 s upward the remaining time shows in whole minutes
    // (100 s gives 1 min, 3600 s gives 60 min). Below that it shows in whole seconds, truncated
    // (99.9 s gives 99 s). Under 1 s, or in the past, the fixed running/imminent text replaces the
    // time.
    void nextSync_data()
    {
        QTest::addColumn<int>("aheadMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("100 s") << 100000 << "12:01:40 (in 1 min)";
        QTest::newRow("99.9 s") << 99900 << "12:01:39 (in 99 s)";
        QTest::newRow("1 s") << 1000 << "12:00:01 (in 1 s)";
        QTest::newRow("0.9 s") << 900 << "läuft / steht unmittelbar an …";
        QTest::newRow("past") << -5000 << "läuft / steht unmittelbar an …";
        QTest::newRow("an hour") << 3600000 << "13:00:00 (in 60 min)";
    }
    void nextSync()
    {
        QFETCH(int, aheadMs);
        QFETCH(QString, text);
        const QDateTime now = local(2026, 3, 4, 12, 0, 0);
        // nullopt, meaning no sync is planned, is always the dash.
        QCOMPARE(formatNextSync(now.addMSecs(aheadMs), now), text);
        QCOMPARE(formatNextSync(std::nullopt, now), QStringLiteral("—"));
    }

    // Times are shown as local HH:mm:ss. The server time 06:05:04 UTC in July becomes 08:05:04
    // under summer time (UTC+2), followed by the UTC hours and minutes, the signed drift with one
    // decimal and the clock status, joined by " · ". Rows for which the facts hold no data, such
    // as Dateien and Server-Status here, stay the dash.
    void engineRows()
    {
        EngineFacts e;
        e.lastSyncAt = local(2026, 3, 4, 9, 8, 7);
        e.lastError = QStringLiteral("Zeitüberschreitung");
        e.mandantName = QStringLiteral("Bäckerei");
        e.serverTime = QDateTime(QDate(2026, 7, 1), QTime(6, 5, 4), Qt::UTC); // summer: local = UTC+2
        e.driftSeconds = 1.5;
        e.clockStatus = QStringLiteral("gestellt");
        e.pollSeconds = 300;
        e.updateIntervalSeconds = 300;
        e.onboarded = true;
        const QDateTime now = local(2026, 3, 4, 12, 0, 0);
        e.nextSyncAt = now.addSecs(30);
        const QList<InfoRow> rows = infoRows({}, &e, now);

        QCOMPARE(value(rows, "Letzter Sync"), QStringLiteral("09:08:07"));
        QCOMPARE(value(rows, "Letzter Fehler"), QStringLiteral("Zeitüberschreitung"));
        QCOMPARE(value(rows, "Dateien"), QStringLiteral("—"));
        QCOMPARE(value(rows, "Mandant"), QStringLiteral("Bäckerei"));
        QCOMPARE(value(rows, "Server-Zeit"),
                 QStringLiteral("2026-07-01 08:05:04 (UTC 06:05)  ·  Drift +1.5 s  ·  Uhr: gestellt"));
        QCOMPARE(value(rows, "Poll-Intervall"), QStringLiteral("300s"));
        QCOMPARE(value(rows, "Server-Status"), QStringLiteral("—"));
        QCOMPARE(value(rows, "Nächster Sync"), QStringLiteral("12:00:30 (in 30 s)"));

        // An empty clock status drops its part, and a reset drift drops the drift part; a negative
        // drift keeps its minus sign.
        e.driftSeconds = -0.5;
        e.clockStatus.clear();
        QCOMPARE(serverTimeText(&e), QStringLiteral("2026-07-01 08:05:04 (UTC 06:05)  ·  Drift -0.5 s"));
        e.driftSeconds.reset();
        QCOMPARE(serverTimeText(&e), QStringLiteral("2026-07-01 08:05:04 (UTC 06:05)"));
    }

    // Before onboarding the text carries an "Onboarding: 30s" part, preceded by the update
    // interval when that is non-zero. Once onboarded, it is only the plain seconds value (60s).
    void pollInterval_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("poll");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<QString>("text");
        QTest::newRow("onboarding, no interval") << 0 << 30 << false << "Onboarding: 30s";
        QTest::newRow("onboarding with interval") << 120 << 120 << false << "120s  ·  Onboarding: 30s";
        QTest::newRow("onboarded") << 0 << 60 << true << "60s";
    }
    void pollInterval()
    {
        QFETCH(int, interval);
        QFETCH(int, poll);
        QFETCH(bool, onboarded);
        QFETCH(QString, text);
        EngineFacts e;
        e.updateIntervalSeconds = interval;
        e.pollSeconds = poll;
        e.onboarded = onboarded;
        QCOMPARE(pollIntervalText(&e), text);
        QCOMPARE(pollIntervalText(nullptr), QStringLiteral("—"));
    }

    // The next switching is appended only when hasOutcome is set. Every day switches off at 22:30,
    // so at Wednesday noon the next switch is Mi 22:30. On Sunday 2026-03-08 at 23:00, after that
    // day's time has passed, it is Mo 22:30.
    void serverStatusNamesTheNextSwitching()
    {
        // Wednesday 2026-03-04 12:00; switched off daily at 22:30, no switch-on table.
        EngineFacts e;
        e.lockStatus = QStringLiteral("frei");
        WeekSchedule shutdown;
        for (auto &day : shutdown.days)
            day = DayTime{false, 22, 30, 0};
        e.shutDownTimes = shutdown;
        const QDateTime now = local(2026, 3, 4, 12, 0, 0);
        QCOMPARE(serverStatusText(&e, now), QStringLiteral("frei")); // no outcome yet
        e.hasOutcome = true;
        QCOMPARE(serverStatusText(&e, now), QStringLiteral("frei  ·  Schaltung geplant Mi 22:30"));
        QCOMPARE(serverStatusText(&e, local(2026, 3, 8, 23, 0, 0)),
                 QStringLiteral("frei  ·  Schaltung geplant Mo 22:30"));
        e.lockStatus.clear();
        e.shutDownTimes.reset();
        // With no lock status and no schedule there is nothing to show, so the dash appears even
        // though hasOutcome is set.
        QCOMPARE(serverStatusText(&e, now), QStringLiteral("—"));
    }
};

QTEST_GUILESS_MAIN(TestInfoRows)
#include "test_info_rows.moc"
