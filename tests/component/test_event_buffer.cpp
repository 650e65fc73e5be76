// The proof-of-play buffer on real temp folders (loading, the day file, disk failures) and its
// delivery to the signage simulator over 127.0.0.1 (acknowledgements, faults, force Kennung).

#include "support/signage_sim.h"
#include "sync/player_events.h"
#include "sync/qir_sync.h"
#include "sync/sync_error.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotask.h>

#include <memory>

#include "support/test_files.h"

using test_files::readAll;
using test_files::writeFile;

using json = nlohmann::ordered_json;

namespace {



QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

QStringList idsOf(const QList<PlayerEvent> &events)
{
    QStringList ids;
    for (const PlayerEvent &e : events)
        ids << e.eventId;
    return ids;
}

// The ids stored in a buffer file, in file order.
QStringList idsInFile(const QString &path)
{
    QStringList ids;
    const json doc = json::parse(readAll(path).toStdString(), nullptr, false);
    if (!doc.is_array())
        return {QStringLiteral("(not an array)")};
    for (const json &e : doc)
        ids << QString::fromStdString(e.value("EventId", std::string("(none)")));
    return ids;
}

QDateTime localAt(int y, int m, int d, int hh, int mm)
{
    return QDateTime(QDate(y, m, d), QTime(hh, mm), Qt::LocalTime);
}

PlayerEvent eventNo(int n, int type = PlayerEvent::start)
{
    AdHocEventInfo info;
    info.spotId = QStringLiteral("dddddddd-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
    return PlayerEvent(info, type, QStringLiteral("e%1e0000-0000-4000-8000-000000000000").arg(n, 3, 10, QLatin1Char('0')),
                       QDateTime(QDate(2025, 3, 7), QTime(9, 0, n), Qt::UTC));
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

class TestEventBuffer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void loadMergesFilesAndDropsBadEntries();
    void writesOneCompactDayFile();
    void dayChangeMovesEventsToTheNewDaysFile();
    void diskFailureKeepsEventsUntilTheNextWrite_data();
    void diskFailureKeepsEventsUntilTheNextWrite();

    void flushRemovesAcknowledged_data();
    void flushRemovesAcknowledged();
    void flushFailureKeepsBuffer_data();
    void flushFailureKeepsBuffer();
    void flushSendsNothing_data();
    void flushSendsNothing();
    void eventAddedDuringFlushStays();

private:
    QJsonObject admin(const QString &path, const QJsonObject &body = {}, bool post = true);
    QJsonArray receivedEvents();
    int sendEventsRequests();
    std::unique_ptr<QirSync> client(bool useForce = false);

    SignageSim _sim;
    QString _base;
};

// --- files ---------------------------------------------------------------------------------

void TestEventBuffer::loadMergesFilesAndDropsBadEntries()
{
    QTemporaryDir dir;
    const QString f = dir.path();
    writeFile(f + QStringLiteral("/PlayerEventData_06_03_2025.json"),
              R"([{"EventId":"A","EventTime":"2025-03-06T10:00:00.000Z","EventType":1},
                  {"EventId":"B","EventTime":"2025-03-06T10:00:01.000Z","EventType":1},
                  {"EventTime":"2025-03-06T10:00:02.000Z","EventType":1},
                  "kein Objekt",
                  {"EventId":"C","EventType":2}])");
    writeFile(f + QStringLiteral("/PlayerEventData_07_03_2025.json"),
              R"([{"EventId":"A","EventTime":"2025-03-06T10:00:00.000Z","EventType":2},
                  {"EventId":"D","EventTime":"2025-03-07T08:00:00.000Z","EventType":1}])");
    QVERIFY(writeFile(f + QStringLiteral("/PlayerEventData_08_03_2025.json"), R"([{"EventId":"E"},)"));
    QVERIFY(writeFile(f + QStringLiteral("/PlayerEventData_09_03_2025.json"), R"({"EventId":"F"})"));
    QVERIFY(writeFile(f + QStringLiteral("/other.json"), R"([{"EventId":"G"}])"));
    QVERIFY(writeFile(f + QStringLiteral("/PlayerEventData_10_03_2025.json.tmp"), R"([{"EventId":"H"}])"));
    const QStringList filesBefore = namesIn(f);

    const QDateTime loadTime = localAt(2025, 3, 7, 12, 30);
    PlayerEventBuffer buffer(f, [&] { return loadTime; });

    const QList<PlayerEvent> events = buffer.snapshot();
    QCOMPARE(idsOf(events), (QStringList{"A", "B", "C", "D"}));
    QCOMPARE(buffer.count(), 4);
    QCOMPARE(events[0].eventType, 2); // the later file's A, in A's first position
    QCOMPARE(events[2].eventTime, loadTime.toUTC());
    QCOMPARE(events[2].eventTime.timeSpec(), Qt::UTC);
    QCOMPARE(namesIn(f), filesBefore); // loading writes nothing

    // A folder that does not exist loads as empty and is not created.
    PlayerEventBuffer none(f + QStringLiteral("/missing"));
    QCOMPARE(none.count(), 0);
    QVERIFY(!QFileInfo::exists(f + QStringLiteral("/missing")));
}

void TestEventBuffer::writesOneCompactDayFile()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/screen/sync");
    const QDateTime now = localAt(2025, 3, 7, 10, 0);
    PlayerEventBuffer buffer(folder, [&] { return now; });
    QSignalSpy counted(&buffer, &PlayerEventBuffer::countChanged);
    const QString day = folder + QStringLiteral("/PlayerEventData_07_03_2025.json");

    buffer.add(eventNo(1));
    buffer.add(eventNo(2));
    buffer.add(eventNo(1, PlayerEvent::end)); // same id: replaced where it stood
    QCOMPARE(counted.size(), 2);
    QCOMPARE(namesIn(folder), QStringList{QFileInfo(day).fileName()});
    const json expected = json::array({eventNo(1, PlayerEvent::end).toJson(), eventNo(2).toJson()});
    QCOMPARE(readAll(day), QByteArray::fromStdString(expected.dump()));

    // A restart reads back the same buffer.
    PlayerEventBuffer again(folder, [&] { return now; });
    QCOMPARE(again.snapshot(), buffer.snapshot());

    // Acknowledging nothing known writes nothing.
    QVERIFY(QFile::remove(day));
    buffer.removeAcked({QStringLiteral("unbekannt")});
    QVERIFY(!QFileInfo::exists(day));
    QCOMPARE(counted.size(), 2);

    buffer.removeAcked({eventNo(2).eventId, QStringLiteral("unbekannt")});
    QCOMPARE(counted.size(), 3);
    QCOMPARE(idsInFile(day), QStringList{eventNo(1).eventId});
}

// An event stored at 23:59 and a delivery that fails at 00:01: the next write moves everything
// into the new day's file and removes the old one.
void TestEventBuffer::dayChangeMovesEventsToTheNewDaysFile()
{
    QTemporaryDir dir;
    QDateTime now = localAt(2025, 3, 7, 23, 59);
    PlayerEventBuffer buffer(dir.path(), [&] { return now; });
    const QString oldDay = dir.path() + QStringLiteral("/PlayerEventData_07_03_2025.json");
    const QString newDay = dir.path() + QStringLiteral("/PlayerEventData_08_03_2025.json");

    buffer.add(eventNo(1));
    QVERIFY(QFileInfo::exists(oldDay));
    const QByteArray oldBytes = readAll(oldDay);

    now = localAt(2025, 3, 8, 0, 1);
    Logged log;
    const auto failing = [](QStringList) -> QCoro::Task<QStringList> {
        throw SyncError(QStringLiteral("SendEvents: HTTP 500 — Serverfehler"));
        co_return QStringList();
    };
    QCOMPARE(QCoro::waitFor(player_events::flushEvents(&buffer, false, failing, log.sink())), 0);
    QCOMPARE(log.lines.size(), 1);
    QCOMPARE(log.lines.first().first,
             QStringLiteral("SendEvents fehlgeschlagen (Events bleiben gepuffert): SendEvents: HTTP 500 — Serverfehler"));
    QCOMPARE(log.lines.first().second, LogLevel::warn);
    QCOMPARE(namesIn(dir.path()), QStringList{QFileInfo(oldDay).fileName()});
    QCOMPARE(readAll(oldDay), oldBytes);

    buffer.add(eventNo(2));
    QCOMPARE(namesIn(dir.path()), QStringList{QFileInfo(newDay).fileName()});
    QCOMPARE(idsInFile(newDay), (QStringList{eventNo(1).eventId, eventNo(2).eventId}));
}

void TestEventBuffer::diskFailureKeepsEventsUntilTheNextWrite_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("folder in place of the day file") << "dayFileIsFolder";
    QTest::newRow("file in place of the buffer folder") << "folderIsFile";
}

void TestEventBuffer::diskFailureKeepsEventsUntilTheNextWrite()
{
    QFETCH(QString, obstacle);
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/sync");
    const QString yesterday = folder + QStringLiteral("/PlayerEventData_06_03_2025.json");
    const QString today = folder + QStringLiteral("/PlayerEventData_07_03_2025.json");
    QStringList expected;
    QString blocker;
    if (obstacle == QLatin1String("dayFileIsFolder")) {
        QVERIFY(QDir().mkpath(today + QStringLiteral("/x")));
        QVERIFY(writeFile(yesterday, QByteArray::fromStdString(json::array({eventNo(0).toJson()}).dump())));
        expected << eventNo(0).eventId;
        blocker = today;
    } else {
        QVERIFY(writeFile(folder, "kein Ordner"));
        blocker = folder;
    }

    const QDateTime now = localAt(2025, 3, 7, 12, 0);
    PlayerEventBuffer buffer(folder, [&] { return now; });
    buffer.add(eventNo(1));
    expected << eventNo(1).eventId;
    QCOMPARE(idsOf(buffer.snapshot()), expected);
    if (obstacle == QLatin1String("dayFileIsFolder")) {
        // The only copy on disk is not removed while today's file cannot be written.
        QCOMPARE(namesIn(folder), (QStringList{QFileInfo(yesterday).fileName(), QFileInfo(today).fileName()}));
        QCOMPARE(idsInFile(yesterday), QStringList{eventNo(0).eventId});
    }

    QVERIFY(QFileInfo(blocker).isDir() ? QDir(blocker).removeRecursively() : QFile::remove(blocker));
    buffer.add(eventNo(2));
    expected << eventNo(2).eventId;
    QCOMPARE(namesIn(folder), QStringList{QFileInfo(today).fileName()});
    QCOMPARE(idsInFile(today), expected);
}

// --- delivery against the simulator --------------------------------------------------------

void TestEventBuffer::initTestCase()
{
    const QString error = _sim.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    _base = _sim.base();
}

void TestEventBuffer::cleanupTestCase()
{
    _sim.stop();
}

void TestEventBuffer::init()
{
    if (_base.isEmpty())
        return;
    admin(QStringLiteral("/admin/faults/clear"));
    admin(QStringLiteral("/admin/received/clear"));
    admin(QStringLiteral("/admin/settings"), {{"all", true}, {"clear", true}});
}

QJsonObject TestEventBuffer::admin(const QString &path, const QJsonObject &body, bool post)
{
    return _sim.admin(path, body, post);
}

QJsonArray TestEventBuffer::receivedEvents()
{
    return admin(QStringLiteral("/admin/state"), {}, false).value(QStringLiteral("events")).toArray();
}

int TestEventBuffer::sendEventsRequests()
{
    int n = 0;
    for (const QJsonValue &r : admin(QStringLiteral("/admin/state"), {}, false).value(QStringLiteral("requests")).toArray())
        n += r.toObject().value(QStringLiteral("kind")).toString() == QLatin1String("SendEvents");
    return n;
}

std::unique_ptr<QirSync> TestEventBuffer::client(bool useForce)
{
    auto sync = std::make_unique<QirSync>(DeviceIdentity{QStringLiteral("1F0C2B7A-5D3E-4C1B-9A8F-0E6D5C4B3A21"),
                                                          QStringLiteral("7E2D4C6B-0000-4000-8000-00000000F0CE"),
                                                          useForce, QStringLiteral("Kasse")});
    sync->serviceUrl = _base + QStringLiteral("/QirService.asmx");
    sync->serviceNamespace = QStringLiteral("http://qiro.local/signage/");
    sync->exchangeTimeout = std::chrono::milliseconds(15000);
    return sync;
}

// The sync run's delivery step: the client's SendEvents through the flush.
static QCoro::Task<int> flushThrough(QirSync *sync, PlayerEventBuffer *buffer, Logged &log)
{
    const bool usingForce = sync->identity.effectiveKennung() != sync->identity.kennung;
    return player_events::flushEvents(
        buffer, usingForce, [sync](QStringList xml) { return sync->_sendEvents(std::move(xml)); }, log.sink());
}

void TestEventBuffer::flushRemovesAcknowledged_data()
{
    QTest::addColumn<int>("ackLimit"); // -1: no limit
    QTest::addColumn<int>("acked");
    QTest::newRow("all acknowledged") << -1 << 5;
    QTest::newRow("three of five") << 3 << 3;
    QTest::newRow("none acknowledged") << 0 << 0;
}

void TestEventBuffer::flushRemovesAcknowledged()
{
    QFETCH(int, ackLimit);
    QFETCH(int, acked);
    if (ackLimit >= 0)
        admin(QStringLiteral("/admin/settings"), {{"all", true}, {"ackLimit", ackLimit}});

    QTemporaryDir dir;
    PlayerEventBuffer buffer(dir.path());
    QStringList ids;
    for (int n = 1; n <= 5; ++n) {
        buffer.add(eventNo(n, n % 2 ? PlayerEvent::start : PlayerEvent::end));
        ids << eventNo(n).eventId;
    }
    const auto sync = client();
    Logged log;
    QCOMPARE(QCoro::waitFor(flushThrough(sync.get(), &buffer, log)), acked);

    QCOMPARE(log.lines.size(), 1);
    QCOMPARE(log.lines.first().first, QStringLiteral("SendEvents: %1/5 bestätigt.").arg(acked));
    QCOMPARE(log.lines.first().second, LogLevel::info);
    const QStringList remaining = ids.mid(acked);
    QCOMPARE(idsOf(buffer.snapshot()), remaining);
    const QString day = dir.path() + u'/' + PlayerEventBuffer::dayFileName(QDate::currentDate());
    QCOMPARE(idsInFile(day), remaining);

    // The server got all five, in buffer order, in the form it expects.
    const QJsonArray received = receivedEvents();
    QStringList receivedIds;
    for (const QJsonValue &e : received)
        receivedIds << e.toObject().value(QStringLiteral("EventId")).toString();
    QCOMPARE(receivedIds, ids);
    QCOMPARE(received.at(1).toObject().value(QStringLiteral("EventType")).toString(), QStringLiteral("2"));
    QCOMPARE(received.at(1).toObject().value(QStringLiteral("EventInfo")).toObject().value(QStringLiteral("SpotId")).toString(),
             eventNo(2).eventInfo.spotId);
    for (const QJsonValue &r : admin(QStringLiteral("/admin/state"), {}, false).value(QStringLiteral("requests")).toArray())
        QCOMPARE(r.toObject().value(QStringLiteral("problems")).toArray(), QJsonArray());
}

void TestEventBuffer::flushFailureKeepsBuffer_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("HTTP 500") << "http500";
    QTest::newRow("unreadable answer") << "malformed";
    QTest::newRow("connection cut") << "cutoff";
}

void TestEventBuffer::flushFailureKeepsBuffer()
{
    QFETCH(QString, kind);
    admin(QStringLiteral("/admin/fault"), {{"kind", kind}, {"target", "SendEvents"}});

    QTemporaryDir dir;
    PlayerEventBuffer buffer(dir.path());
    buffer.add(eventNo(1));
    buffer.add(eventNo(2));
    const QList<PlayerEvent> before = buffer.snapshot();
    const QString day = dir.path() + u'/' + PlayerEventBuffer::dayFileName(QDate::currentDate());
    const QByteArray fileBefore = readAll(day);

    const auto sync = client();
    Logged log;
    QCOMPARE(QCoro::waitFor(flushThrough(sync.get(), &buffer, log)), 0);
    QCOMPARE(log.lines.size(), 1);
    QVERIFY2(log.lines.first().first.startsWith(QStringLiteral("SendEvents fehlgeschlagen (Events bleiben gepuffert): ")),
             qPrintable(log.lines.first().first));
    QVERIFY(log.lines.first().first.size() > 56);
    QCOMPARE(log.lines.first().second, LogLevel::warn);
    QCOMPARE(buffer.snapshot(), before);
    QCOMPARE(readAll(day), fileBefore);
    QCOMPARE(sendEventsRequests(), 1);
}

void TestEventBuffer::flushSendsNothing_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("force Kennung") << "force";
    QTest::newRow("empty buffer") << "empty";
    QTest::newRow("no buffer") << "none";
}

void TestEventBuffer::flushSendsNothing()
{
    QFETCH(QString, situation);
    QTemporaryDir dir;
    PlayerEventBuffer buffer(dir.path());
    if (situation != QLatin1String("empty"))
        buffer.add(eventNo(1));
    const QList<PlayerEvent> before = buffer.snapshot();

    const auto sync = client(situation == QLatin1String("force"));
    Logged log;
    QCOMPARE(QCoro::waitFor(flushThrough(sync.get(), situation == QLatin1String("none") ? nullptr : &buffer, log)), 0);
    QVERIFY(log.lines.isEmpty());
    QCOMPARE(buffer.snapshot(), before);
    QCOMPARE(sendEventsRequests(), 0);
    QVERIFY(receivedEvents().isEmpty());
}

// An event stored while the request is under way is not part of it and stays buffered.
void TestEventBuffer::eventAddedDuringFlushStays()
{
    admin(QStringLiteral("/admin/fault"), {{"kind", "slow"}, {"target", "SendEvents"}, {"seconds", 1}});
    QTemporaryDir dir;
    PlayerEventBuffer buffer(dir.path());
    buffer.add(eventNo(1));
    buffer.add(eventNo(2));

    const auto sync = client();
    Logged log;
    QTimer::singleShot(200, &buffer, [&] { buffer.add(eventNo(3)); });
    QCOMPARE(QCoro::waitFor(flushThrough(sync.get(), &buffer, log)), 2);
    QCOMPARE(log.lines.value(0).first, QStringLiteral("SendEvents: 2/2 bestätigt."));
    QCOMPARE(idsOf(buffer.snapshot()), QStringList{eventNo(3).eventId});
    QCOMPARE(receivedEvents().size(), 2);
    const QString day = dir.path() + u'/' + PlayerEventBuffer::dayFileName(QDate::currentDate());
    QCOMPARE(idsInFile(day), QStringList{eventNo(3).eventId});
}

QTEST_GUILESS_MAIN(TestEventBuffer)
#include "test_event_buffer.moc"
