// The sync engine's pure rules: when the display reloads, when the system clock is set, the
// poll period after a run, which navigation pages are garbage, and where the upload secret
// may go.
#include "storage/build_settings.h"
#include "sync/sync_logic.h"

#include <QTest>

using namespace sync_logic;

// Registered so QTest can keep these types in data columns.
Q_DECLARE_METATYPE(NavFile)
Q_DECLARE_METATYPE(std::optional<QDateTime>)

namespace {
// Fixed UTC instant shared by every row, so all relative times in the rows are measured against
// it.
const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(8, 15, 30), Qt::UTC);
} // namespace

class TestSyncEngineRules : public QObject
{
    Q_OBJECT

private slots:
    // The reload throttle is 900 s: remaining is 900 minus the seconds since the last reload, so
    // 600 s ago leaves 300. Display without content, or a forced run, reloads despite the
    // throttle. A reload stamped in the future stays throttled, and its remaining time exceeds
    // 900: 120 s ahead gives 1020.
    void reload_data()
    {
        QTest::addColumn<bool>("hasContent");
        QTest::addColumn<QDateTime>("lastReload");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<qint64>("remaining");

        QTest::newRow("first content reloads at once") << false << now.addSecs(-10) << false << true << qint64(890);
        QTest::newRow("10 minutes after a reload is throttled, ~300s left")
            << true << now.addSecs(-600) << false << false << qint64(300);
        QTest::newRow("exactly 900 s counts") << true << now.addSecs(-900) << false << true << qint64(0);
        // 899.999 s gives a whole-second remainder of 1, not 0, so the throttle still holds.
        QTest::newRow("899.999 s is still throttled") << true << now.addMSecs(-899999) << false << false << qint64(1);
        QTest::newRow("manual or forced sync one minute later reloads")
            << true << now.addSecs(-60) << true << true << qint64(840);
        // The remaining value is not clamped at zero; for an epoch stamp it is a large negative
        // number, and the reload still happens.
        QTest::newRow("never reloaded (epoch) reloads")
            << true << QDateTime::fromMSecsSinceEpoch(0, Qt::UTC) << false << true
            << 900 - QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).secsTo(now);
        QTest::newRow("reload stamped in the future (clock set back) is throttled")
            << true << now.addSecs(120) << false << false << qint64(1020);
    }
    void reload()
    {
        QFETCH(bool, hasContent);
        QFETCH(QDateTime, lastReload);
        QFETCH(bool, force);
        QFETCH(bool, expected);
        QFETCH(qint64, remaining);
        // Both functions see the same lastReload and now; hasContent and force affect only
        // shouldReloadNow.
        QCOMPARE(shouldReloadNow(hasContent, lastReload, force, now), expected);
        QCOMPARE(reloadThrottleRemaining(lastReload, now), remaining);
    }

    // Without an update, only a manual reload asks for one. With an update, a content change, a
    // forced run, or a display that is still empty is enough.
    void reloadWanted_data()
    {
        QTest::addColumn<bool>("update");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<bool>("hasContent");
        QTest::addColumn<bool>("expected");

        QTest::newRow("update with changed content") << true << true << false << false << true << true;
        QTest::newRow("update that changed nothing (a file keeps failing)")
            << true << false << false << false << true << false;
        QTest::newRow("update, nothing changed, display still empty: first content shows")
            << true << false << false << false << false << true;
        QTest::newRow("forced run with an update") << true << false << true << false << true << true;
        QTest::newRow("manual reload without an update") << false << false << false << true << true << true;
        QTest::newRow("no update: changes are not looked at") << false << true << false << false << true << false;
        QTest::newRow("no update, empty display, not manual") << false << false << false << false << false << false;
    }
    void reloadWanted()
    {
        QFETCH(bool, update);
        QFETCH(bool, changed);
        QFETCH(bool, force);
        QFETCH(bool, manual);
        QFETCH(bool, hasContent);
        // QTEST compares the result directly against the row's "expected" column.
        QTEST(displayNeedsReload(update, changed, force, manual, hasContent), "expected");
    }

    // The upload secret may go to the service's own host under any port, with the host compared
    // without regard to letter case, or to any host over https. A sub-domain, or an IP address for
    // the same name, counts as another host when the scheme is http.
    void uploadSecret_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("service");
        QTest::addColumn<bool>("expected");

        // Service URL whose host each endpoint is compared against.
        const QString service = QStringLiteral("http://signage.example.com/QirService.asmx");
        QTest::newRow("service host over http") << "http://signage.example.com/uploadlog" << service << true;
        QTest::newRow("service host on another port") << "http://signage.example.com:8080/uploadlog" << service << true;
        QTest::newRow("service host in other letter case") << "http://Signage.Example.COM/uploadlog" << service << true;
        QTest::newRow("another host over http") << "http://logs.example.net/uploadlog" << service << false;
        QTest::newRow("another host over https") << "https://logs.example.net/uploadlog" << service << true;
        QTest::newRow("a sub-domain is another host") << "http://x.signage.example.com/uploadlog" << service << false;
        QTest::newRow("an address for the same name is another host")
            << "http://127.0.0.1/uploadlog" << QStringLiteral("http://localhost/QirService.asmx") << false;
    }
    void uploadSecret()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, service);
        QTEST(logUploadSecretAllowed(QUrl(endpoint), QUrl(service)), "expected");
    }

    // The drift threshold is 30 s and inclusive in both directions. After a setting, a new one
    // waits until at least 300 s have passed, that limit also inclusive; with no earlier setting
    // there is no wait.
    void clock_data()
    {
        QTest::addColumn<double>("drift");
        QTest::addColumn<std::optional<QDateTime>>("lastSet");
        QTest::addColumn<bool>("exceeds");
        QTest::addColumn<bool>("expected");

        const std::optional<QDateTime> never;
        QTest::newRow("exactly +30.0 s sets") << 30.0 << never << true << true;
        QTest::newRow("exactly -30.0 s sets") << -30.0 << never << true << true;
        QTest::newRow("29.9 s does not") << 29.9 << never << false << false;
        QTest::newRow("-29.9 s does not") << -29.9 << never << false << false;
        QTest::newRow("40 s 4 minutes after a setting waits")
            << 40.0 << std::optional<QDateTime>(now.addSecs(-240)) << true << false;
        QTest::newRow("40 s exactly 300 s after a setting sets")
            << 40.0 << std::optional<QDateTime>(now.addSecs(-300)) << true << true;
        QTest::newRow("small drift long after a setting does not")
            << 5.0 << std::optional<QDateTime>(now.addSecs(-3600)) << false << false;
    }
    void clock()
    {
        QFETCH(double, drift);
        QFETCH(std::optional<QDateTime>, lastSet);
        QFETCH(bool, exceeds);
        QFETCH(bool, expected);
        // driftExceeds checks only the size of the drift; shouldSetSystemClock also applies the
        // wait after the last setting.
        QCOMPARE(driftExceeds(drift), exceeds);
        QCOMPARE(shouldSetSystemClock(drift, lastSet, now), expected);
    }

    // Before onboarding the poll period is 30 s whatever interval the server sends. After it, the
    // server's interval is raised to a floor, 300 s when nothing is set. The environment value can
    // lower that floor: with 5, an interval of 3 becomes 5 and 8 stays 8.
    void pollPeriod_data()
    {
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<int>("interval");
        QTest::addColumn<QByteArray>("floorSetting"); // QIRO_MIN_POLL_SECONDS; null = not set
        QTest::addColumn<int>("expected");

        QTest::newRow("not onboarded: 30 s whatever the server says") << false << 900 << QByteArray() << 30;
        QTest::newRow("UpdateIntervall 60 gives 300") << true << 60 << QByteArray() << 300;
        QTest::newRow("UpdateIntervall 900 gives 900") << true << 900 << QByteArray() << 900;
        QTest::newRow("UpdateIntervall 0 gives 300") << true << 0 << QByteArray() << 300;
        QTest::newRow("negative UpdateIntervall gives 300") << true << -5 << QByteArray() << 300;
        QTest::newRow("UpdateIntervall 300 stays") << true << 300 << QByteArray() << 300;
        QTest::newRow("floor setting 5: UpdateIntervall 3 gives 5") << true << 3 << QByteArray("5") << 5;
        QTest::newRow("floor setting 5: UpdateIntervall 8 stays") << true << 8 << QByteArray("5") << 8;
        QTest::newRow("a floor that is no number keeps 300") << true << 8 << QByteArray("fast") << 300;
    }
    void pollPeriod()
    {
        QFETCH(bool, onboarded);
        QFETCH(int, interval);
        QFETCH(QByteArray, floorSetting);
        QFETCH(int, expected);
        // The variable is set or cleared before it is read, so each row sees only its own setting.
        if (floorSetting.isNull())
            qunsetenv("QIRO_MIN_POLL_SECONDS");
        else
            qputenv("QIRO_MIN_POLL_SECONDS", floorSetting);
        // A value that is not a number gives no result from minPollSeconds, so the floor falls
        // back to minRegularPollSeconds and 8 becomes 300.
        const auto floor = build_settings::minPollSeconds().value_or(minRegularPollSeconds);
        // Cleared again at once so that no later row or test sees this row's value.
        qunsetenv("QIRO_MIN_POLL_SECONDS");
        QCOMPARE(pollSecondsAfterRun(onboarded, interval, floor), expected);
    }

    // A navigation file is garbage when its time is valid and at least 1800 s old, its path is not
    // among this run's downloads, and no sector references it. Downloads are matched by exact text
    // and references in lower case, and the result keeps the listing order.
    void navGarbage_data()
    {
        QTest::addColumn<QList<NavFile>>("files");
        QTest::addColumn<QStringList>("downloaded");
        QTest::addColumn<QStringList>("referenced");
        QTest::addColumn<QStringList>("expected");

        const QString a = QStringLiteral("/d/content/Navigation/A.html");
        const QString b = QStringLiteral("/d/content/Navigation/B.html");
        const QString c = QStringLiteral("/d/content/Navigation/C.html");
        const QDateTime old = now.addSecs(-3600);

        QTest::newRow("old, not downloaded, not referenced: garbage")
            << QList<NavFile>{{a, old}} << QStringList{} << QStringList{} << QStringList{a};
        QTest::newRow("modified 29 minutes ago survives")
            << QList<NavFile>{{a, now.addSecs(-29 * 60)}} << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("exactly 1800 s counts")
            << QList<NavFile>{{a, now.addSecs(-1800)}} << QStringList{} << QStringList{} << QStringList{a};
        QTest::newRow("in this run's downloads survives")
            << QList<NavFile>{{a, old}} << QStringList{a} << QStringList{} << QStringList{};
        QTest::newRow("download set compares exact text")
            << QList<NavFile>{{a, old}} << QStringList{a.toLower()} << QStringList{} << QStringList{a};
        QTest::newRow("referenced by a sector compares in lower case")
            << QList<NavFile>{{a, old}} << QStringList{} << QStringList{a.toLower()} << QStringList{};
        // b was modified at the current instant and survives, so only c and then a are returned.
        QTest::newRow("listing order is kept")
            << QList<NavFile>{{c, old}, {b, now}, {a, old}} << QStringList{} << QStringList{} << QStringList{c, a};
        // A file whose time is invalid is never selected, however old it might be.
        QTest::newRow("a file without a time is kept")
            << QList<NavFile>{{a, QDateTime()}} << QStringList{} << QStringList{} << QStringList{};
    }
    void navGarbage()
    {
        QFETCH(QList<NavFile>, files);
        QFETCH(QStringList, downloaded);
        QFETCH(QStringList, referenced);
        QFETCH(QStringList, expected);
        // The lists become sets for selectNavGarbage; any duplicate paths collapse into one entry.
        const QSet<QString> down(downloaded.begin(), downloaded.end());
        const QSet<QString> ref(referenced.begin(), referenced.end());
        QCOMPARE(selectNavGarbage(files, down, now, ref), expected);
    }
};

// Runs the tests under a QCoreApplication, without a GUI application object.
QTEST_GUILESS_MAIN(TestSyncEngineRules)
#include "test_sync_engine_rules.moc"
