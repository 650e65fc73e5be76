// Delivering a long backlog of proof-of-play events to the signage simulator over 127.0.0.1:
// requests of a bounded size one after another, each acknowledged batch removed from the
// buffer before the next goes out, a failing server that keeps the rest buffered, and a
// delivering process killed in the middle that loses nothing and repeats at most one request.
#include "support/await_task.h"
#include "support/signage_sim.h"

#include "sync/player_events.h"
#include "sync/qir_sync.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <memory>

#include "support/test_files.h"

using test_files::readAll;
using test_files::writeFile;

using json = nlohmann::ordered_json;

namespace {

constexpr int batch = player_events::eventsPerRequest;

// `count` events under fresh ids in a buffer file of an earlier day; their ids, oldest first.
QStringList writeBacklog(const QString &folder, int count)
{
    QStringList ids;
    json all = json::array();
    for (int n = 0; n < count; ++n) {
        AdHocEventInfo info;
        info.adHocContentId = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
        info.spotId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const PlayerEvent event(info, n % 2 ? PlayerEvent::end : PlayerEvent::start, std::nullopt,
                                QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC).addSecs(n));
        ids << event.eventId;
        all.push_back(event.toJson());
    }
    if (!writeFile(folder + QStringLiteral("/PlayerEventData_01_03_2025.json"), QByteArray::fromStdString(all.dump())))
        return {};
    return ids;
}

QStringList idsOf(const QList<PlayerEvent> &events)
{
    QStringList ids;
    for (const PlayerEvent &e : events)
        ids << e.eventId;
    return ids;
}

// What a buffer loaded from the folder holds now.
QStringList bufferedIn(const QString &folder)
{
    const PlayerEventBuffer buffer(folder);
    return idsOf(buffer.snapshot());
}

struct Logged
{
    QList<QPair<QString, LogLevel>> lines;
    player_events::LogSink sink()
    {
        return [this](const QString &m, LogLevel l) { lines.append({m, l}); };
    }
};

} // namespace

class TestEventBacklog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void slowLinkDeliversLongBacklogExactlyOnce();
    void failureAfterSecondRequestKeepsTheRest();
    void deliveryStopsOnlyWhenNothingIsAcknowledged_data();
    void deliveryStopsOnlyWhenNothingIsAcknowledged();
    void killedBetweenRequestsLosesNothing();

private:
    std::unique_ptr<QirSync> client();
    QCoro::Task<int> flush(PlayerEventBuffer *buffer, Logged &log,
                           std::chrono::milliseconds exchangeTimeout = std::chrono::milliseconds(15000));
    // EventIds the simulator received, in arrival order (repeats included).
    QStringList received() const;
    // Events carried by each SendEvents request, in order.
    QList<int> requestSizes() const;

    SignageSim _sim;
    std::unique_ptr<QirSync> _client;
};

void TestEventBacklog::initTestCase()
{
    const QString error = _sim.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestEventBacklog::init()
{
    _sim.admin(QStringLiteral("/admin/faults/clear"));
    _sim.admin(QStringLiteral("/admin/received/clear"));
    _sim.admin(QStringLiteral("/admin/settings"), {{"all", true}, {"clear", true}});
}

std::unique_ptr<QirSync> TestEventBacklog::client()
{
    auto sync = std::make_unique<QirSync>(DeviceIdentity{QStringLiteral("3C5A1E90-7B2D-4F6E-8A1C-5D9B0E2F4A63"),
                                                          QString(), false, QStringLiteral("Lager")});
    sync->serviceUrl = _sim.serviceUrl();
    sync->serviceNamespace = SignageSim::serviceNamespace();
    return sync;
}

// The sync run's delivery step: the client's SendEvents through the flush.
QCoro::Task<int> TestEventBacklog::flush(PlayerEventBuffer *buffer, Logged &log,
                                         std::chrono::milliseconds exchangeTimeout)
{
    _client = client();
    _client->exchangeTimeout = exchangeTimeout;
    QirSync *sync = _client.get();
    return player_events::flushEvents(
        buffer, false, [sync](QStringList xml) { return sync->sendEvents(std::move(xml)); }, log.sink());
}

QStringList TestEventBacklog::received() const
{
    QStringList ids;
    for (const QJsonValue &e : _sim.state().value(QStringLiteral("events")).toArray())
        ids << e.toObject().value(QStringLiteral("EventId")).toString();
    return ids;
}

QList<int> TestEventBacklog::requestSizes() const
{
    QList<int> sizes;
    for (const QJsonValue &r : _sim.state().value(QStringLiteral("requests")).toArray())
        if (r.toObject().value(QStringLiteral("kind")).toString() == QLatin1String("SendEvents"))
            sizes << r.toObject().value(QStringLiteral("events")).toInt();
    return sizes;
}

// A week offline: 20,000 events, and a line so slow that the whole delivery takes longer than
// one exchange may. Each request stays small and inside the limit; everything arrives once,
// oldest first, and the buffer ends empty.
void TestEventBacklog::slowLinkDeliversLongBacklogExactlyOnce()
{
    QTemporaryDir dir;
    const QStringList ids = writeBacklog(dir.path(), 20000);
    QCOMPARE(ids.size(), 20000);
    _sim.admin(QStringLiteral("/admin/fault"), {{"kind", "slow"}, {"target", "SendEvents"}, {"seconds", 3}, {"count", 3}});

    PlayerEventBuffer buffer(dir.path());
    Logged log;
    const Awaited<int> result = awaitTask(flush(&buffer, log, std::chrono::milliseconds(8000)), 240000);
    QVERIFY2(result.value, qPrintable(result.error));
    QCOMPARE(*result.value, 20000);
    QCOMPARE(log.lines.size(), 1);
    QCOMPARE(log.lines.first().first, QStringLiteral("SendEvents: 20000/20000 bestätigt."));
    QCOMPARE(log.lines.first().second, LogLevel::info);

    QCOMPARE(received(), ids);
    QCOMPARE(requestSizes(), QList<int>(20000 / batch, batch));
    QCOMPARE(buffer.count(), 0);
    buffer.flushPending();
    QCOMPARE(bufferedIn(dir.path()), QStringList());
}

// The server fails from the third request on: the two acknowledged batches are gone, everything
// else stays buffered and goes out with the next run.
void TestEventBacklog::failureAfterSecondRequestKeepsTheRest()
{
    QTemporaryDir dir;
    const QStringList ids = writeBacklog(dir.path(), 4 * batch);
    QVERIFY(_sim.admin(QStringLiteral("/admin/fault"),
                       {{"kind", "http500"}, {"target", "SendEvents"}, {"after", 2}, {"count", 0}})
                .value(QStringLiteral("ok"))
                .toBool());

    PlayerEventBuffer buffer(dir.path());
    Logged log;
    const Awaited<int> result = awaitTask(flush(&buffer, log));
    QVERIFY2(result.value, qPrintable(result.error));
    QCOMPARE(*result.value, 2 * batch);
    QCOMPARE(log.lines.size(), 2);
    QVERIFY2(log.lines[0].first.startsWith(QStringLiteral("SendEvents fehlgeschlagen (Events bleiben gepuffert): SendEvents: HTTP 500")),
             qPrintable(log.lines[0].first));
    QCOMPARE(log.lines[0].second, LogLevel::warn);
    QCOMPARE(log.lines[1].first, QStringLiteral("SendEvents: %1/%1 bestätigt.").arg(2 * batch));
    QCOMPARE(log.lines[1].second, LogLevel::info);
    QCOMPARE(requestSizes(), (QList<int>{batch, batch, batch})); // the fourth never went out
    QCOMPARE(idsOf(buffer.snapshot()), ids.mid(2 * batch));
    buffer.flushPending();
    QCOMPARE(bufferedIn(dir.path()), ids.mid(2 * batch));

    _sim.admin(QStringLiteral("/admin/faults/clear"));
    Logged next;
    const Awaited<int> again = awaitTask(flush(&buffer, next));
    QCOMPARE(again.value.value_or(-1), 2 * batch);
    QCOMPARE(buffer.count(), 0);
}

void TestEventBacklog::deliveryStopsOnlyWhenNothingIsAcknowledged_data()
{
    QTest::addColumn<int>("ackLimit");
    QTest::addColumn<QList<int>>("requests");
    QTest::addColumn<QList<int>>("kept"); // ranges of the backlog left buffered: from, to, from, to …
    QTest::addColumn<QString>("line");

    // 600 events: requests of 250, 250 and 100.
    QTest::newRow("part of each request acknowledged")
        << 100 << QList<int>{batch, batch, 100} << QList<int>{100, 250, 350, 500}
        << QStringLiteral("SendEvents: 300/600 bestätigt.");
    QTest::newRow("nothing acknowledged: one request only")
        << 0 << QList<int>{batch} << QList<int>{0, 600} << QStringLiteral("SendEvents: 0/250 bestätigt.");
}

// A server that acknowledges only some events is asked again with the next batch; one that
// acknowledges nothing is not asked again in the same run.
void TestEventBacklog::deliveryStopsOnlyWhenNothingIsAcknowledged()
{
    QFETCH(int, ackLimit);
    QFETCH(QList<int>, requests);
    QFETCH(QList<int>, kept);
    QFETCH(QString, line);
    _sim.admin(QStringLiteral("/admin/settings"), {{"all", true}, {"ackLimit", ackLimit}});
    QTemporaryDir dir;
    const QStringList ids = writeBacklog(dir.path(), 600);

    PlayerEventBuffer buffer(dir.path());
    Logged log;
    const Awaited<int> result = awaitTask(flush(&buffer, log));
    QVERIFY2(result.value, qPrintable(result.error));
    QCOMPARE(log.lines.size(), 1);
    QCOMPARE(log.lines.first().first, line);
    QCOMPARE(requestSizes(), requests);
    QStringList left;
    for (int i = 0; i + 1 < kept.size(); i += 2)
        left << ids.mid(kept[i], kept[i + 1] - kept[i]);
    QCOMPARE(idsOf(buffer.snapshot()), left);
    buffer.flushPending();
    QCOMPARE(bufferedIn(dir.path()), left);
}

// The delivering process is killed with SIGKILL while the server works on its third request.
// The buffer on disk has lost exactly the acknowledged requests; a new process delivers the
// rest. Every event arrives, and no more than one request's events arrive twice.
void TestEventBacklog::killedBetweenRequestsLosesNothing()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/sync");
    const int total = 8 * batch;
    const QStringList ids = writeBacklog(folder, total);
    QCOMPARE(ids.size(), total);
    _sim.admin(QStringLiteral("/admin/fault"), {{"kind", "slow"}, {"target", "SendEvents"}, {"seconds", 0.5}, {"count", 0}});
    const QStringList args{folder, _sim.serviceUrl(), SignageSim::serviceNamespace(),
                           QStringLiteral("3C5A1E90-7B2D-4F6E-8A1C-5D9B0E2F4A63")};

    QProcess player;
    player.setProcessChannelMode(QProcess::MergedChannels);
    player.start(QStringLiteral(QIRO_FLUSH_EVENTS), args);
    QVERIFY2(player.waitForStarted(10000), qPrintable(player.errorString()));
    auto reap = qScopeGuard([&player] {
        player.kill();
        player.waitForFinished(5000);
    });
    QElapsedTimer clock;
    clock.start();
    qsizetype arrived = 0;
    while (arrived <= 2 * batch && player.state() == QProcess::Running && clock.elapsed() < 60000) {
        QThread::msleep(20);
        arrived = received().size();
    }
    QVERIFY2(arrived > 2 * batch, player.readAll().constData());
    QVERIFY2(player.state() == QProcess::Running, "the delivery ended before it could be killed");
    player.kill(); // SIGKILL
    QVERIFY(player.waitForFinished(5000));
    QCOMPARE(player.exitStatus(), QProcess::CrashExit);

    // What stands on disk is a whole buffer: the newest events, every one the server has not
    // seen among them, and at most one request's worth that it has.
    const QStringList left = bufferedIn(folder);
    const qsizetype seen = received().size();
    QCOMPARE(left, ids.mid(total - left.size()));
    QVERIFY2(left.size() % batch == 0, qPrintable(QString::number(left.size())));
    QVERIFY2(left.size() >= total - seen, qPrintable(QStringLiteral("%1 left, %2 seen").arg(left.size()).arg(seen)));
    QVERIFY2(left.size() <= total - seen + batch, qPrintable(QStringLiteral("%1 left, %2 seen").arg(left.size()).arg(seen)));

    // A new process delivers the rest.
    _sim.admin(QStringLiteral("/admin/faults/clear"));
    QProcess restarted;
    restarted.setProcessChannelMode(QProcess::MergedChannels);
    restarted.start(QStringLiteral(QIRO_FLUSH_EVENTS), args);
    QVERIFY(restarted.waitForFinished(60000));
    const QString output = QString::fromUtf8(restarted.readAll());
    QCOMPARE(restarted.exitCode(), 0);
    QVERIFY2(output.contains(QStringLiteral("done: %1 0").arg(left.size())), qPrintable(output));
    QCOMPARE(bufferedIn(folder), QStringList());

    const QStringList all = received();
    const QSet<QString> distinct(all.begin(), all.end());
    QCOMPARE(distinct, QSet<QString>(ids.begin(), ids.end()));
    QVERIFY2(all.size() - distinct.size() <= batch, qPrintable(QString::number(all.size() - distinct.size())));
}

QTEST_GUILESS_MAIN(TestEventBacklog)
#include "test_event_backlog.moc"
