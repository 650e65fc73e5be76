// The sync engine against the signage simulator over 127.0.0.1: the poll cadence with real
// (shortened) timers, the reload decision and its throttle under a controlled clock, the clock
// check through a test double of the clock setter, navigation hygiene on real files, failures
// of the server, the full reset ordered after a run in flight, and disposal during a run.
#include "support/await_task.h"
#include "support/signage_sim.h"

#include "device/system_clock.h"
#include "storage/clock.h"
#include "support/running_clock.h"
#include "storage/identity.h"
#include "sync/soap_messages.h"
#include "sync/sync_engine.h"
#include "sync/sync_state.h"
#include "support/wait_for.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using TestClock = RunningClock;

// The clock setter at the device boundary: records what it was asked and answers as told.
class FakeClockSetter : public SystemClockSetter
{
public:
    QList<QDateTime> calls;
    ClockSetResult answer{ClockSetStatus::ok, QStringLiteral("Systemzeit gesetzt (Test)")};
    QCoro::Task<ClockSetResult> setUtc(QDateTime time) override
    {
        calls.append(time);
        co_return answer;
    }
};

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QTest::qWait(10);
}

// Path → MD5 of every file under root.
QMap<QString, QByteArray> treeOf(const QString &root)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            tree.insert(QDir(root).relativeFilePath(path), QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5));
    }
    return tree;
}

void makeAged(const QString &path, qint64 ageSeconds)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    if (f.size() == 0)
        f.write("<html></html>");
    f.flush(); // a write pending at close would stamp the file again
    QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
}

} // namespace

class TestSyncEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Devices stay unassigned until a test assigns them.
        const QString error = _sim.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    void cleanup()
    {
        _sim.admin(QStringLiteral("/admin/faults/clear"));
        _engine.reset();
    }

    void onboardingThenRegularCadence();
    void reloadThrottleAndManualSync();
    void clockIsSetWithSpacingAndRetriedAfterFailure();
    void failingFileCostsNoReload_data();
    void failingFileCostsNoReload();
    void navigationHygiene();
    void serverFailures_data();
    void serverFailures();
    void fullResetWaitsForTheRunInFlight();
    void fastPollAfterFullResetWithoutContent();
    void disposeDuringRun();

private:
    SyncEngine &makeEngine(const QString &kennung, TestClock *clock, std::chrono::milliseconds second,
                           std::shared_ptr<SystemClockSetter> setter = {})
    {
        DeviceIdentity id;
        id.kennung = kennung;
        id.name = QStringLiteral("Testgerät");
        SyncEngineOptions options;
        options.clock = clock;
        options.second = second;
        options.serviceUrl = _sim.serviceUrl();
        options.serviceNamespace = SignageSim::serviceNamespace();
        options.clockSetter = setter ? setter : std::make_shared<FakeClockSetter>();
        options.exchangeTimeout = std::chrono::milliseconds(3000);
        _dirs.push_back(std::make_unique<QTemporaryDir>());
        _engine = std::make_unique<SyncEngine>(id, _dirs.back()->path() + QStringLiteral("/screen"), options);
        return *_engine;
    }
    void assign(const QString &kennung)
    {
        QVERIFY(_sim.admin(QStringLiteral("/admin/assign"), {{"kennung", kennung}}).value("ok").toBool());
    }
    int updatesOf(const QString &kennung) const
    {
        return _sim.state()["kennungen"].toObject()[kennung].toObject()["requests"].toObject()["Update"].toInt();
    }
    QStringList lines() const
    {
        QStringList out;
        for (const LogEntry &e : _engine->log()->entries())
            out << e.message;
        return out;
    }
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
    // Runs syncNow to its end; fails the test on a time-out.
    void sync(bool force = false, bool manual = false)
    {
        const QString error = awaitVoid(_engine->syncNow(force, manual), 20000);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    qint64 secondsUntilNext(const TestClock &clock) const
    {
        return clock.now().secsTo(_engine->nextSyncAt().toUTC());
    }

    SignageSim _sim;
    std::vector<std::unique_ptr<QTemporaryDir>> _dirs;
    std::unique_ptr<SyncEngine> _engine;
};

void TestSyncEngine::onboardingThenRegularCadence()
{
    // One engine second is 10 ms and the clock runs 100 times as fast: 30 s take 0.3 s.
    TestClock clock(100);
    const QString kennung = QStringLiteral("A0000000-0000-4000-8000-000000000001");
    SyncEngine &engine = makeEngine(kennung, &clock, std::chrono::milliseconds(10));
    QSignalSpy ticks(&engine, &SyncEngine::reloadTickChanged);

    QCOMPARE(awaitVoid(engine.start(false)), QString());
    QVERIFY(lines().contains(QStringLiteral("Sync-Engine gestartet (Onboarding-Takt 30s).")));
    QVERIFY(engine.lastOk());
    QVERIFY(!engine.onboarded());
    QCOMPARE(engine.pollSeconds(), 30);
    QVERIFY(qAbs(secondsUntilNext(clock) - 30) <= 2);

    // Unassigned: the timer keeps polling on the onboarding cadence, without reloading.
    QVERIFY(waitFor([&] { return updatesOf(kennung) >= 3; }, 5000));
    QCOMPARE(ticks.count(), 0);

    // Content arrives: one reload, then the regular period (the scenario says 300).
    assign(kennung);
    QVERIFY(waitFor([&] { return engine.reloadTick() == 1 && !engine.busy(); }, 10000));
    QVERIFY(engine.onboarded());
    QCOMPARE(engine.pollSeconds(), 300);
    QVERIFY(qAbs(secondsUntilNext(clock) - 300) <= 5);
    QCOMPARE(count(QStringLiteral("Anzeige-Refresh ausgelöst.")), 1);
    QVERIFY(engine.downloadSummary().endsWith(QStringLiteral(" aktuell · 0 Fehler")));

    // Nothing runs before the period is over (1.5 s = 150 engine seconds), then the next
    // run comes and brings no second reload.
    const int afterReload = updatesOf(kennung);
    spin(1500);
    QCOMPARE(updatesOf(kennung), afterReload);
    QVERIFY(waitFor([&] { return updatesOf(kennung) == afterReload + 1 && !engine.busy(); }, 5000));
    QCOMPARE(ticks.count(), 1);
    QCOMPARE(engine.reloadTick(), 1);
}

void TestSyncEngine::reloadThrottleAndManualSync()
{
    TestClock clock; // stands still; timers are an hour away
    const QString kennung = QStringLiteral("A0000000-0000-4000-8000-000000000002");
    assign(kennung);
    SyncEngine &engine = makeEngine(kennung, &clock, std::chrono::seconds(10));

    QCOMPARE(awaitVoid(engine.start(false)), QString());
    QCOMPARE(engine.reloadTick(), 1); // first content reloads at once
    QVERIFY(engine.displayHasContent());

    // A content update ten minutes later that brings a changed file: on disk, but the display
    // waits.
    clock.advance(600);
    QVERIFY(_sim.admin(QStringLiteral("/admin/bump"), {{"kennung", kennung}}).value("ok").toBool());
    {
        QFile changed(engine.dataRoot() + QStringLiteral("/Screens/background.jpg"));
        QVERIFY(changed.open(QIODevice::WriteOnly | QIODevice::Truncate));
        changed.write("an older picture");
    }
    sync();
    QVERIFY(engine.lastOutcome() && engine.lastOutcome()->update && engine.lastOutcome()->downloaded > 0);
    QCOMPARE(engine.reloadTick(), 1);
    QVERIFY2(lines().contains(QStringLiteral("Update geladen — Anzeige-Refresh gedrosselt (nächster in ~300s).")),
             qPrintable(lines().join(u'\n')));

    // A run without new content neither reloads nor logs the throttle.
    sync();
    QCOMPARE(engine.reloadTick(), 1);
    QCOMPARE(count(QStringLiteral("Update geladen — Anzeige-Refresh gedrosselt")), 1);

    // The manual sync one minute later reloads, without new content.
    clock.advance(60);
    sync(true, true);
    QCOMPARE(engine.reloadTick(), 2);
    QCOMPARE(engine.lastReloadAt(), clock.now());
    QCOMPARE(count(QStringLiteral("Anzeige-Refresh ausgelöst.")), 2);
}

void TestSyncEngine::clockIsSetWithSpacingAndRetriedAfterFailure()
{
    TestClock clock;
    const QString kennung = QStringLiteral("A0000000-0000-4000-8000-000000000003");
    auto setter = std::make_shared<FakeClockSetter>();
    SyncEngine &engine = makeEngine(kennung, &clock, std::chrono::seconds(10), setter);
    const auto serverAhead = [&](int seconds) {
        _sim.admin(QStringLiteral("/admin/settings"), {{"kennung", kennung}, {"serverTimeOffset", seconds}});
    };

    // The local clock 40 s behind the server: set, to the server's time as received.
    clock.offsetMs = -40000;
    sync();
    QCOMPARE(setter->calls.size(), 1);
    QCOMPARE(setter->calls[0], *engine.serverTime());
    QVERIFY(engine.driftSeconds() && qAbs(*engine.driftSeconds() - 40.0) < 2.0);
    QCOMPARE(engine.clockStatus(), QStringLiteral("gesetzt ") + soap::isoUtc(*engine.serverTime()));
    QCOMPARE(engine.lastClockSetAt(), std::optional<QDateTime>(clock.now()));
    QCOMPARE(count(QStringLiteral("Systemuhr stellen (Drift +40.")), 1);
    QVERIFY(lines().contains(QStringLiteral("Systemuhr: Systemzeit gesetzt (Test)")));

    // Four minutes later, 40 s again: too soon after the last setting.
    clock.advance(240);
    serverAhead(240);
    sync();
    QCOMPARE(setter->calls.size(), 1);

    // Five minutes after the setting the clock is set again; this time the setter refuses.
    clock.advance(60);
    serverAhead(300);
    setter->answer = {ClockSetStatus::notPrivileged, QStringLiteral("Recht fehlt")};
    const std::optional<QDateTime> lastSet = engine.lastClockSetAt();
    sync();
    QCOMPARE(setter->calls.size(), 2);
    QCOMPARE(engine.clockStatus(), QStringLiteral("Recht fehlt"));
    QCOMPARE(engine.lastClockSetAt(), lastSet);
    QVERIFY(lines().contains(QStringLiteral("Systemuhr NICHT gesetzt: Recht fehlt")));
    QVERIFY(engine.lastOk()); // the clock never fails the run

    // The failure is retried by the next run.
    setter->answer = {ClockSetStatus::ok, QStringLiteral("ok")};
    sync();
    QCOMPARE(setter->calls.size(), 3);

    // A server behind the local clock: the sign shows.
    clock.advance(400);
    serverAhead(400 - 80);
    sync();
    QCOMPARE(setter->calls.size(), 4);
    QCOMPARE(count(QStringLiteral("Systemuhr stellen (Drift -")), 1);
}

void TestSyncEngine::failingFileCostsNoReload_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("kennung");
    // The demo content has navigation pages, which are fetched at every update.
    QTest::newRow("demo content, with navigation pages") << "demo" << "A0000000-0000-4000-8000-00000000000A";
    QTest::newRow("content without navigation pages") << "mini" << "A0000000-0000-4000-8000-00000000000B";
}

// A file that keeps failing holds the version back, so every poll gets the same update again;
// as long as nothing on disk changes, the display is not rebuilt for it.
void TestSyncEngine::failingFileCostsNoReload()
{
    QFETCH(QString, content);
    QFETCH(QString, kennung);
    TestClock clock;
    QVERIFY(_sim.admin(QStringLiteral("/admin/assign"), {{"kennung", kennung}, {"content", content}})
                .value("ok")
                .toBool());
    SyncEngine &engine = makeEngine(kennung, &clock, std::chrono::seconds(10));
    QCOMPARE(awaitVoid(engine.start(false)), QString());
    QCOMPARE(engine.reloadTick(), 1); // the first content
    const qint64 version = SyncState::read(engine.dataRoot()).version.value_or(-1);

    // A new version whose manifest hashes never match what the server sends: every file
    // fails, every time, and nothing on disk changes.
    QVERIFY(_sim.admin(QStringLiteral("/admin/bump"), {{"kennung", kennung}}).value("ok").toBool());
    QVERIFY(_sim.admin(QStringLiteral("/admin/fault"), {{"kind", "wrongmd5"}, {"target", "Update"}, {"count", 0}})
                .value("ok")
                .toBool());

    // Three polls, each past the reload throttle: the update comes every time, the files fail
    // every time, the display is built once in all.
    for (int poll = 0; poll < 3; ++poll) {
        clock.advance(sync_logic::reloadThrottleSeconds + 1);
        sync();
        QVERIFY(engine.lastOk());
        QVERIFY(engine.lastOutcome()->update);
        QVERIFY(engine.lastOutcome()->failed > 0);
    }
    QCOMPARE(engine.reloadTick(), 1);
    QCOMPARE(count(QStringLiteral("Anzeige-Refresh ausgelöst.")), 1);
    QCOMPARE(count(QStringLiteral("Update geladen — Anzeige-Refresh gedrosselt")), 0);
    QCOMPARE(count(QStringLiteral("Version bleibt v%1: ").arg(version)), 3);

    // Once a file really changes, the display shows it.
    _sim.admin(QStringLiteral("/admin/faults/clear"));
    {
        QFile stale(engine.dataRoot() + QStringLiteral("/Screens/background.jpg"));
        QVERIFY(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
        stale.write("an older picture");
    }
    clock.advance(sync_logic::reloadThrottleSeconds + 1);
    sync();
    QCOMPARE(engine.lastOutcome()->failed, 0);
    QCOMPARE(engine.reloadTick(), 2);
}

void TestSyncEngine::navigationHygiene()
{
    TestClock clock(1);
    const QString kennung = QStringLiteral("A0000000-0000-4000-8000-000000000004");
    assign(kennung);
    SyncEngine &engine = makeEngine(kennung, &clock, std::chrono::seconds(10));
    sync();
    const QString nav = engine.dataRoot() + QStringLiteral("/content/Navigation/");
    const QString delivered = nav + QStringLiteral("7a3e9c21-5b4d-4f10-9e8a-2c6b1d0f4e31.html");
    QVERIFY(QFile::exists(delivered));
    QVERIFY(sync_engine::referencedNavHtmlPaths(engine.dataRoot()).contains(delivered.toLower()));

    // Orphans: one an hour old, one 29 minutes old; the delivered page made old as well.
    const QString old = nav + QStringLiteral("Verwaist.html");
    const QString young = nav + QStringLiteral("Jung.html");
    makeAged(old, 3600);
    makeAged(young, 29 * 60);
    makeAged(delivered, 7200);

    // A run without new content leaves everything.
    sync();
    QVERIFY(QFile::exists(old));

    // A run with new content removes only the old orphan.
    QVERIFY(_sim.admin(QStringLiteral("/admin/bump"), {{"kennung", kennung}}).value("ok").toBool());
    sync();
    QVERIFY(engine.lastOutcome()->update);
    QVERIFY2(!QFile::exists(old), qPrintable(lines().join(u'\n')));
    QVERIFY(QFile::exists(young));
    QVERIFY(QFile::exists(delivered));
    QVERIFY2(lines().contains(QStringLiteral("Nav-Hygiene: 1 verwaiste Dateien entfernt.")),
             qPrintable(lines().join(u'\n')));

    // A page referenced by a navigation sector survives even when the run did not deliver it.
    QCOMPARE(sync_engine::computeNavGarbage(engine.dataRoot(), {}, QDateTime::currentDateTimeUtc()), QStringList());
}

void TestSyncEngine::serverFailures_data()
{
    QTest::addColumn<QString>("fault");  // JSON body for /admin/fault, "" = server down
    QTest::newRow("server down") << QString();
    QTest::newRow("HTTP 500 on Update") << QStringLiteral(R"({"kind":"http500","target":"Update"})");
    QTest::newRow("garbage envelope") << QStringLiteral(R"({"kind":"malformed","target":"Update"})");
    QTest::newRow("garbage inside the Base64") << QStringLiteral(R"({"kind":"malformed","target":"Update","layer":"base64"})");
    QTest::newRow("answer cut off") << QStringLiteral(R"({"kind":"cutoff","target":"Update"})");
    QTest::newRow("too slow") << QStringLiteral(R"({"kind":"slow","target":"Update","seconds":5})");
}

void TestSyncEngine::serverFailures()
{
    QFETCH(QString, fault);
    TestClock clock;
    const QString kennung = QStringLiteral("A0000000-0000-4000-8000-000000000005");
    assign(kennung);
    SyncEngine &engine = makeEngine(kennung, &clock, std::chrono::seconds(10));
    sync();
    QVERIFY(engine.lastOk());
    const QMap<QString, QByteArray> before = treeOf(engine.dataRoot() + QStringLiteral("/content"));
    const QByteArray stateBefore = [&] {
        QFile f(engine.dataRoot() + QStringLiteral("/sync_state.json"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    int period = engine.pollSeconds();
    QVERIFY(_sim.admin(QStringLiteral("/admin/bump"), {{"kennung", kennung}}).value("ok").toBool());

    std::unique_ptr<SyncEngine> downEngine;
    if (fault.isEmpty()) {
        // A port that nobody listens on.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        SyncEngineOptions options;
        options.clock = &clock;
        options.second = std::chrono::seconds(10);
        options.serviceUrl = QStringLiteral("http://127.0.0.1:%1/QirService.asmx").arg(port);
        options.serviceNamespace = SignageSim::serviceNamespace();
        options.clockSetter = std::make_shared<FakeClockSetter>();
        SyncEngine *previous = _engine.release();
        _engine = std::make_unique<SyncEngine>(previous->identity(), previous->dataRoot(), options);
        delete previous;
        period = _engine->pollSeconds();
    } else {
        const QJsonObject body = QJsonDocument::fromJson(fault.toUtf8()).object();
        QVERIFY(_sim.admin(QStringLiteral("/admin/fault"), body).value("ok").toBool());
    }
    const int errorsBefore = count(QStringLiteral("SYNC-FEHLER: "));
    sync();
    SyncEngine &e = *_engine;
    QCOMPARE(count(QStringLiteral("SYNC-FEHLER: ")), errorsBefore + 1);
    QVERIFY(!e.lastOk());
    QVERIFY(!e.lastError().isEmpty());
    QVERIFY(!e.busy());
    QCOMPARE(e.progress(), -1.0);
    // The next run is armed at the same period as after a good run.
    QCOMPARE(e.pollSeconds(), period);
    QCOMPARE(secondsUntilNext(clock), qint64(e.pollSeconds()));
    QCOMPARE(treeOf(e.dataRoot() + QStringLiteral("/content")), before);
    QFile state(e.dataRoot() + QStringLiteral("/sync_state.json"));
    QVERIFY(state.open(QIODevice::ReadOnly));
    QCOMPARE(state.readAll(), stateBefore);

    // The server is back: the next run is good again.
    _sim.admin(QStringLiteral("/admin/faults/clear"));
    if (!fault.isEmpty()) {
        sync();
        QVERIFY(e.lastOk());
        QCOMPARE(e.lastError(), QString());
    }
}

void TestSyncEngine::fullResetWaitsForTheRunInFlight()
{
    TestClock clock;
    const QString kennung = QStringLiteral("A0000000-0000-4000-8000-000000000006");
    assign(kennung);
    SyncEngine &engine = makeEngine(kennung, &clock, std::chrono::seconds(10));
    sync();
    QCOMPARE(engine.reloadTick(), 1);

    // A slow run is under way when the reset is asked for.
    QVERIFY(_sim.admin(QStringLiteral("/admin/fault"), {{"kind", "slow"}, {"target", "Update"}, {"seconds", 1}})
                .value("ok")
                .toBool());
    auto running = std::make_shared<QCoro::Task<void>>(engine.syncNow());
    QVERIFY(engine.busy());
    const QString error = awaitVoid(engine.purgeAndResync(), 20000);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // The reset came after the slow run, and the forced run was not dropped: it fetched the
    // content again and reloaded the display.
    const QStringList log = lines();
    int completedBeforeReset = 0;
    bool resetSeen = false;
    for (const QString &line : log) {
        if (line.startsWith(QStringLiteral("Vollreset"))) {
            resetSeen = true;
            break;
        }
        completedBeforeReset += line.startsWith(QStringLiteral("Sync abgeschlossen")) ? 1 : 0;
    }
    QVERIFY2(resetSeen, qPrintable(log.join(u'\n')));
    QCOMPARE(completedBeforeReset, 2); // the first run and the slow one
    QCOMPARE(count(QStringLiteral("Sync abgeschlossen")), 3);
    QVERIFY(engine.lastOk());
    QVERIFY(engine.lastOutcome()->update && engine.lastOutcome()->downloaded > 0);
    QCOMPARE(engine.reloadTick(), 2);
    QVERIFY(SyncState::read(engine.dataRoot()).firstSyncComplete.value_or(false));
}

void TestSyncEngine::fastPollAfterFullResetWithoutContent()
{
    TestClock clock;
    const QString kennung = QStringLiteral("A0000000-0000-4000-8000-000000000007");
    assign(kennung);
    SyncEngine &engine = makeEngine(kennung, &clock, std::chrono::seconds(10));
    sync();
    QCOMPARE(engine.pollSeconds(), 300);

    // The forced run after the reset fails, so the display has nothing: poll every 5 s.
    QVERIFY(_sim.admin(QStringLiteral("/admin/fault"), {{"kind", "http500"}, {"target", "Update"}, {"count", 0}})
                .value("ok")
                .toBool());
    QCOMPARE(awaitVoid(engine.purgeAndResync(), 20000), QString());
    QVERIFY(!engine.displayHasContent());
    QCOMPARE(engine.bildschirmName(), QString());
    QCOMPARE(secondsUntilNext(clock), qint64(5));
    clock.advance(100);
    sync();
    QCOMPARE(secondsUntilNext(clock), qint64(5));

    // 120 s after the reset the period is back to normal.
    clock.advance(21);
    sync();
    QCOMPARE(secondsUntilNext(clock), qint64(300));

    // Within the window, a run that shows content again ends the fast polling too.
    QCOMPARE(awaitVoid(engine.purgeAndResync(), 20000), QString());
    QCOMPARE(secondsUntilNext(clock), qint64(5));
    _sim.admin(QStringLiteral("/admin/faults/clear"));
    sync();
    QVERIFY(engine.displayHasContent());
    QCOMPARE(secondsUntilNext(clock), qint64(300));
}

void TestSyncEngine::disposeDuringRun()
{
    TestClock clock;
    const QString kennung = QStringLiteral("A0000000-0000-4000-8000-000000000008");
    assign(kennung);
    // Engine seconds of 1 ms: a run armed after the slow one would come at once.
    SyncEngine &engine = makeEngine(kennung, &clock, std::chrono::milliseconds(1));
    QVERIFY(_sim.admin(QStringLiteral("/admin/fault"),
                       {{"kind", "slow"}, {"target", "Update"}, {"seconds", 1}, {"count", 0}})
                .value("ok")
                .toBool());

    auto running = std::make_shared<QCoro::Task<void>>(engine.syncNow());
    QVERIFY(engine.busy());
    engine.dispose();
    QVERIFY(waitFor([&] { return !engine.busy(); }, 10000));
    const int updates = updatesOf(kennung);
    spin(500);
    QCOMPARE(updatesOf(kennung), updates);
    QVERIFY(!engine.nextSyncAt().isValid());

    // The engine is deleted while its run waits for the server: the run ends quietly, and a
    // waiter on the run in flight is released.
    SyncEngine &second = makeEngine(QStringLiteral("A0000000-0000-4000-8000-000000000009"), &clock,
                                    std::chrono::milliseconds(1));
    auto secondRun = std::make_shared<QCoro::Task<void>>(second.syncNow());
    auto waiting = std::make_shared<Awaited<int>>();
    auto waiter = [](SyncEngine *engine, std::shared_ptr<Awaited<int>> out) -> QCoro::Task<void> {
        QCoro::Task<void> inFlight = engine->inFlight();
        co_await std::move(inFlight);
        out->done = true;
    };
    auto waiterTask = std::make_shared<QCoro::Task<void>>(waiter(&second, waiting));
    _engine.reset();
    QVERIFY(waitFor([&] { return waiting->done; }, 5000));
    spin(1500); // the server answers the abandoned exchange meanwhile
}

QTEST_GUILESS_MAIN(TestSyncEngine)
#include "test_sync_engine.moc"
