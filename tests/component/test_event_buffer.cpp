// The proof-of-play buffer on real temp folders (loading, the day file, disk failures) and its
// delivery to the signage simulator over 127.0.0.1 (acknowledgements, faults, force Kennung).

#include "storage/clock.h"
#include "storage/worker_pool.h"
#include "support/signage_sim.h"
#include "sync/player_events.h"
#include "sync/qir_sync.h"
#include "sync/sync_error.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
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
#include <QUuid>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotask.h>

#include <QThreadPool>

#include <memory>

#include "support/test_files.h"

using test_files::readAll;
using test_files::writeFile;

using json = nlohmann::ordered_json;

namespace {



// Lists every entry, hidden ones and folders included, sorted by name and without "." and "..", so
// a test can compare the whole folder and catch stray day files, leftover .tmp files or set-aside
// copies.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Collects each event's id, in the order the list holds them.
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
    // Parsing without exceptions turns invalid JSON into a discarded value instead of throwing;
    // that value is not an array, so the marker entry below makes the comparison fail visibly.
    const json doc = json::parse(readAll(path).toStdString(), nullptr, false);
    if (!doc.is_array())
        return {QStringLiteral("(not an array)")};
    for (const json &e : doc)
        ids << QString::fromStdString(e.value("EventId", std::string("(none)")));
    return ids;
}

// Local time matters here because the day file is named after the local date: 23:59 on 7 March
// writes the 07_03 file, and two minutes later the 08_03 file.
QDateTime localAt(int y, int m, int d, int hh, int mm)
{
    return QDateTime(QDate(y, m, d), QTime(hh, mm), Qt::LocalTime);
}

// Builds repeatable events: the same n always gives the same eventId whatever the type, so
// eventNo(1, end) replaces eventNo(1) in the buffer. For n = 7 the id is
// "e007e0000-0000-4000-8000-000000000000". The seconds field takes n directly, so n must stay
// below 60.
PlayerEvent eventNo(int n, int type = PlayerEvent::start)
{
    AdHocEventInfo info;
    info.spotId = QStringLiteral("dddddddd-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
    return PlayerEvent(info, type, QStringLiteral("e%1e0000-0000-4000-8000-000000000000").arg(n, 3, 10, QLatin1Char('0')),
                       QDateTime(QDate(2025, 3, 7), QTime(9, 0, n), Qt::UTC));
}

// `count` events under fresh ids in a buffer file of an earlier day; their ids in order.
QStringList writeBacklog(const QString &folder, int count)
{
    // Passing std::nullopt as the id gives each event a fresh one; start and end alternate, and
    // times rise by one second from 08:00, so list order is also time order.
    QStringList ids;
    json all = json::array();
    for (int n = 0; n < count; ++n) {
        AdHocEventInfo info;
        info.spotId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const PlayerEvent event(info, n % 2 ? PlayerEvent::end : PlayerEvent::start, std::nullopt,
                                QDateTime(QDate(2025, 3, 6), QTime(8, 0), Qt::UTC).addSecs(n));
        ids << event.eventId;
        all.push_back(event.toJson());
    }
    // The file is dated 6 March, before the 7 March the clocks show, so the buffer's first write
    // moves these events into today's file. An empty list signals a failed write, which callers
    // catch through the size check.
    if (!writeFile(folder + QStringLiteral("/PlayerEventData_06_03_2025.json"), QByteArray::fromStdString(all.dump())))
        return {};
    return ids;
}

QByteArray entryText(int n)
{
    // The compact JSON text of one event, used to assemble damaged files byte by byte.
    return QByteArray::fromStdString(eventNo(n).toJson().dump());
}

// Records every log line with its level; the sink captures this, so the Logged must live as long
// as whatever holds the sink.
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
    void damagedFileIsSetAsideAndItsEntriesKept_data();
    void damagedFileIsSetAsideAndItsEntriesKept();
    void largeBufferIsWrittenWhileTheUiThreadRuns();
    void bufferGoneWithWritesPendingLeavesTheNewestState();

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
    // Stays empty when the simulator did not start; init then skips the admin calls.
    QString _base;
};

// --- files ---------------------------------------------------------------------------------

void TestEventBuffer::loadMergesFilesAndDropsBadEntries()
{
    QTemporaryDir dir;
    const QString f = dir.path();
    // The first file holds two sound entries, one without EventId, one that is not an object, and
    // C without EventTime; only A, B and C may survive.
    QVERIFY(writeFile(f + QStringLiteral("/PlayerEventData_06_03_2025.json"),
                      R"([{"EventId":"A","EventTime":"2025-03-06T10:00:00.000Z","EventType":1},
                          {"EventId":"B","EventTime":"2025-03-06T10:00:01.000Z","EventType":1},
                          {"EventTime":"2025-03-06T10:00:02.000Z","EventType":1},
                          "kein Objekt",
                          {"EventId":"C","EventType":2}])"));
    // A repeats here with type 2; the assertions below expect the later file's values to win while
    // A keeps the position it had in the earlier file.
    QVERIFY(writeFile(f + QStringLiteral("/PlayerEventData_07_03_2025.json"),
                      R"([{"EventId":"A","EventTime":"2025-03-06T10:00:00.000Z","EventType":2},
                          {"EventId":"D","EventTime":"2025-03-07T08:00:00.000Z","EventType":1}])"));
    // Neither name matches the day file pattern, so G and H must not be loaded.
    QVERIFY(writeFile(f + QStringLiteral("/other.json"), R"([{"EventId":"G"}])"));
    QVERIFY(writeFile(f + QStringLiteral("/PlayerEventData_10_03_2025.json.tmp"), R"([{"EventId":"H"}])"));
    // The folder listing taken before loading proves afterwards that loading created or removed
    // nothing.
    const QStringList filesBefore = namesIn(f);

    const QDateTime loadTime = localAt(2025, 3, 7, 12, 30);
    ManualClock clock(loadTime);
    PlayerEventBuffer buffer(f, clock);

    const QList<PlayerEvent> events = buffer.snapshot();
    QCOMPARE(idsOf(events), (QStringList{"A", "B", "C", "D"}));
    QCOMPARE(buffer.count(), 4);
    QCOMPARE(events[0].eventType, 2); // the later file's A, in A's first position
    // C carried no EventTime, so it is stamped with the load time, stored in UTC.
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
    // Two missing folder levels: the first write has to create them.
    const QString folder = dir.path() + QStringLiteral("/screen/sync");
    const QDateTime now = localAt(2025, 3, 7, 10, 0);
    ManualClock clock(now);
    PlayerEventBuffer buffer(folder, clock);
    // countChanged fires on a change in the number of buffered events: adding 1 and 2 gives two
    // signals, and replacing 1 leaves the count at 2, hence no third.
    QSignalSpy counted(&buffer, &PlayerEventBuffer::countChanged);
    const QString day = folder + QStringLiteral("/PlayerEventData_07_03_2025.json");

    buffer.add(eventNo(1));
    buffer.add(eventNo(2));
    buffer.add(eventNo(1, PlayerEvent::end)); // same id: replaced where it stood
    buffer.flushPending();
    QCOMPARE(counted.size(), 2);
    QCOMPARE(namesIn(folder), QStringList{QFileInfo(day).fileName()});
    const json expected = json::array({eventNo(1, PlayerEvent::end).toJson(), eventNo(2).toJson()});
    // A byte comparison, so the file must be the compact dump with the replaced event in its
    // original first place.
    QCOMPARE(readAll(day), QByteArray::fromStdString(expected.dump()));

    // A restart reads back the same buffer.
    PlayerEventBuffer again(folder, clock);
    QCOMPARE(again.snapshot(), buffer.snapshot());

    // Acknowledging nothing known writes nothing.
    QVERIFY(QFile::remove(day));
    buffer.removeAcked({QStringLiteral("unbekannt")});
    buffer.flushPending();
    QVERIFY(!QFileInfo::exists(day));
    QCOMPARE(counted.size(), 2);

    // One known id among the unknown removes one event, which changes the count (third signal) and
    // rewrites the file with event 1 alone.
    buffer.removeAcked({eventNo(2).eventId, QStringLiteral("unbekannt")});
    buffer.flushPending();
    QCOMPARE(counted.size(), 3);
    QCOMPARE(idsInFile(day), QStringList{eventNo(1).eventId});
}

// An event stored at 23:59 and a delivery that fails at 00:01: the next write moves everything
// into the new day's file and removes the old one.
void TestEventBuffer::dayChangeMovesEventsToTheNewDaysFile()
{
    QTemporaryDir dir;
    ManualClock clock(localAt(2025, 3, 7, 23, 59));
    PlayerEventBuffer buffer(dir.path(), clock);
    const QString oldDay = dir.path() + QStringLiteral("/PlayerEventData_07_03_2025.json");
    const QString newDay = dir.path() + QStringLiteral("/PlayerEventData_08_03_2025.json");

    buffer.add(eventNo(1));
    buffer.flushPending();
    QVERIFY(QFileInfo::exists(oldDay));
    const QByteArray oldBytes = readAll(oldDay);

    // 23:59 plus two minutes is 00:01 on 8 March.
    clock.advance(std::chrono::minutes(2)); // 00:01 the next day
    Logged log;
    // The throw comes before co_return; the co_return only makes the lambda a coroutine that
    // yields a QCoro::Task.
    const auto failing = [](QStringList) -> QCoro::Task<QStringList> {
        throw SyncError(QStringLiteral("SendEvents: HTTP 500 — Serverfehler"));
        co_return QStringList();
    };
    // A thrown SyncError becomes a warning and a result of 0, not an exception out of flushEvents.
    QCOMPARE(QCoro::waitFor(player_events::flushEvents(&buffer, false, failing, log.sink())), 0);
    QCOMPARE(log.lines.size(), 1);
    QCOMPARE(log.lines.first().first,
             QStringLiteral("SendEvents fehlgeschlagen (Events bleiben gepuffert): SendEvents: HTTP 500 — Serverfehler"));
    QCOMPARE(log.lines.first().second, LogLevel::warn);
    // The failed delivery writes nothing: the old day file keeps its bytes and no 08_03 file
    // appears yet.
    QCOMPARE(namesIn(dir.path()), QStringList{QFileInfo(oldDay).fileName()});
    QCOMPARE(readAll(oldDay), oldBytes);

    buffer.add(eventNo(2));
    buffer.flushPending();
    QCOMPARE(namesIn(dir.path()), QStringList{QFileInfo(newDay).fileName()});
    // The next write after the date change holds both events in one new file and removes the 07_03
    // file.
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
        // A non-empty folder at today's file path blocks the day file; yesterday's file holds
        // event 0, which must not be lost.
        QVERIFY(QDir().mkpath(today + QStringLiteral("/x")));
        QVERIFY(writeFile(yesterday, QByteArray::fromStdString(json::array({eventNo(0).toJson()}).dump())));
        expected << eventNo(0).eventId;
        blocker = today;
    } else {
        // A plain file where the buffer folder belongs keeps the folder from being created at all.
        QVERIFY(writeFile(folder, "kein Ordner"));
        blocker = folder;
    }

    const QDateTime now = localAt(2025, 3, 7, 12, 0);
    ManualClock clock(now);
    PlayerEventBuffer buffer(folder, clock);
    buffer.add(eventNo(1));
    buffer.flushPending();
    expected << eventNo(1).eventId;
    // The failed write leaves the events in memory, event 0 from yesterday's file first.
    QCOMPARE(idsOf(buffer.snapshot()), expected);
    if (obstacle == QLatin1String("dayFileIsFolder")) {
        // The only copy on disk is not removed while today's file cannot be written.
        QCOMPARE(namesIn(folder), (QStringList{QFileInfo(yesterday).fileName(), QFileInfo(today).fileName()}));
        QCOMPARE(idsInFile(yesterday), QStringList{eventNo(0).eventId});
    }

    // Once the obstacle is gone, the next add triggers a write that succeeds and carries
    // everything kept in memory, event 1 from the failed write included.
    QVERIFY(QFileInfo(blocker).isDir() ? QDir(blocker).removeRecursively() : QFile::remove(blocker));
    buffer.add(eventNo(2));
    buffer.flushPending();
    expected << eventNo(2).eventId;
    QCOMPARE(namesIn(folder), QStringList{QFileInfo(today).fileName()});
    QCOMPARE(idsInFile(today), expected);
}

void TestEventBuffer::damagedFileIsSetAsideAndItsEntriesKept_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("readable");

    const QString yesterday = QStringLiteral("PlayerEventData_06_03_2025.json");
    const QString today = QStringLiteral("PlayerEventData_07_03_2025.json");
    const auto id = [](int n) { return eventNo(n).eventId; };
    const QByteArray e1 = entryText(1), e2 = entryText(2), e3 = entryText(3), e4 = entryText(4);
    // Overwrites 40 bytes from offset 20 with NUL bytes, which breaks entry 2 alone; the expected
    // readable ids skip id(2).
    QByteArray zeroed = e2;
    zeroed.replace(20, 40, QByteArray(40, '\0'));

    QTest::newRow("cut inside an entry") << yesterday << '[' + e1 + ',' + e2 + ',' + e3.left(e3.size() / 2)
                                         << QStringList{id(1), id(2)};
    // The damaged file has today's name, so the set-aside copy and the new day file share the base
    // name.
    QTest::newRow("today's file cut after a comma") << today << '[' + e1 + ',' + e2 + ',' << QStringList{id(1), id(2)};
    QTest::newRow("zeros over part of an entry")
        << yesterday << '[' + e1 + ',' + zeroed + ',' + e3 + ',' + e4 + ']' << QStringList{id(1), id(3), id(4)};
    // The loader has to resume after the garbage: all four entries count as readable.
    QTest::newRow("garbage between entries")
        << yesterday << '[' + e1 + ',' + e2 + QByteArray(",{\"x\":\"kaputt\n{{,") + e3 + ',' + e4 + ']'
        << QStringList{id(1), id(2), id(3), id(4)};
    // A lone object without brackets still yields its single entry.
    QTest::newRow("an entry but no array") << yesterday << e3 << QStringList{id(3)};
    // An empty file yields no events but is set aside all the same, since the expected listing
    // always holds both names.
    QTest::newRow("empty file") << yesterday << QByteArray() << QStringList();
}

// A file cut short by a power cut or overwritten in part: every complete entry stays buffered
// and goes into the next file; the damaged file is kept beside it, and no later write removes it.
void TestEventBuffer::damagedFileIsSetAsideAndItsEntriesKept()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, readable);
    QTemporaryDir dir;
    const QString f = dir.path();
    QVERIFY(writeFile(f + QStringLiteral("/PlayerEventData_05_03_2025.json"),
                      QByteArray::fromStdString(json::array({eventNo(0).toJson()}).dump())));
    QVERIFY(writeFile(f + u'/' + name, content));
    // The set-aside suffix comes from this local time: 7 March 2025 12:00:05 gives
    // "-20250307-120005".
    const QDateTime now = QDateTime(QDate(2025, 3, 7), QTime(12, 0, 5), Qt::LocalTime);
    ManualClock clock(now);
    const QString aside = name + QStringLiteral(".defekt-20250307-120005");
    const QString today = QStringLiteral("PlayerEventData_07_03_2025.json");
    // Event 0 comes from the sound 5 March file and loads ahead of the damaged file's entries.
    const QStringList expected = QStringList{eventNo(0).eventId} + readable;
    QStringList names{aside, today};
    // Sorted because namesIn lists by name.
    names.sort();

    {
        Logged log;
        PlayerEventBuffer buffer(f, clock, nullptr, log.sink());
        QCOMPARE(idsOf(buffer.snapshot()), expected);
        QCOMPARE(log.lines.size(), 1);
        // The warning names the set-aside file and counts only the entries read from it.
        QCOMPARE(log.lines.first().first, QStringLiteral("Event-Puffer: Datei beschädigt, beiseitegelegt: %1 (%2 Events gelesen)")
                                              .arg(aside)
                                              .arg(readable.size()));
        QCOMPARE(log.lines.first().second, LogLevel::warn);

        // The rescued entries are written at once; the damaged bytes stay as they were.
        buffer.flushPending();
        // After the first write the 5 March file is gone; only the damaged copy and today's file
        // remain.
        QCOMPARE(namesIn(f), names);
        QCOMPARE(readAll(f + u'/' + aside), content);
        QCOMPARE(idsInFile(f + u'/' + today), expected);

        buffer.add(eventNo(9));
        buffer.flushPending();
        QCOMPARE(namesIn(f), names);
        QCOMPARE(readAll(f + u'/' + aside), content);
        QCOMPARE(idsInFile(f + u'/' + today), expected + QStringList{eventNo(9).eventId});
    }

    // A restart reads the sound file only and has nothing to report.
    Logged log;
    // The restart reads today's file alone: the set-aside copy is neither loaded again nor
    // reported.
    PlayerEventBuffer again(f, clock, nullptr, log.sink());
    QCOMPARE(idsOf(again.snapshot()), expected + QStringList{eventNo(9).eventId});
    QVERIFY(log.lines.isEmpty());
    QCOMPARE(readAll(f + u'/' + aside), content);
}

// Writing a buffer of 20,000 events happens beside the UI thread: its timer keeps ticking while
// the write is under way, and the file that results holds every event in order.
void TestEventBuffer::largeBufferIsWrittenWhileTheUiThreadRuns()
{
    QTemporaryDir dir;
    const QStringList ids = writeBacklog(dir.path(), 20000);
    QCOMPARE(ids.size(), 20000);
    const QDateTime now = localAt(2025, 3, 7, 12, 0);
    ManualClock clock(now);
    PlayerEventBuffer buffer(dir.path(), clock);
    QCOMPARE(buffer.count(), 20000);

    int ticks = 0;
    QTimer ticker;
    // A 1 ms timer only ticks while this thread's event loop runs, so a positive tick count shows
    // the write did not block it.
    ticker.setInterval(1);
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start();
    // The add starts the write of all 20,001 events; written() gives its future.
    buffer.add(eventNo(1));
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    // A safety stop after 120 s keeps a hung write from blocking the test run.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    watcher.setFuture(buffer.written());
    // The loop runs only while the write is still in progress; the ticks counted during it are
    // what the check below examines.
    if (!buffer.written().isFinished())
        loop.exec();
    ticker.stop();

    QVERIFY(buffer.written().isFinished());
    QVERIFY2(ticks > 0, "the UI thread waited for the write");
    // The 6 March backlog file has been folded into today's file and removed.
    QCOMPARE(namesIn(dir.path()), QStringList{QStringLiteral("PlayerEventData_07_03_2025.json")});
    QCOMPARE(idsInFile(dir.path() + QStringLiteral("/PlayerEventData_07_03_2025.json")),
             ids + QStringList{eventNo(1).eventId});
}

// Changes made while a long write is under way are merged into one later write; a buffer that
// goes away meanwhile still leaves its newest state on disk, and no older write lands after it.
void TestEventBuffer::bufferGoneWithWritesPendingLeavesTheNewestState()
{
    QTemporaryDir dir;
    const QStringList ids = writeBacklog(dir.path(), 20000);
    QCOMPARE(ids.size(), 20000);
    const QDateTime now = localAt(2025, 3, 7, 12, 0);
    ManualClock clock(now);
    // The two acknowledged ids drop off the front, and the five added events follow the backlog.
    QStringList expected = ids.mid(2);
    {
        PlayerEventBuffer buffer(dir.path(), clock);
        for (int n = 1; n <= 5; ++n) {
            buffer.add(eventNo(n));
            expected << eventNo(n).eventId;
        }
        // Leaving this scope destroys the buffer while writes from the adds and the removal may
        // still be pending.
        buffer.removeAcked({ids[0], ids[1]});
    }
    const QString day = dir.path() + QStringLiteral("/PlayerEventData_07_03_2025.json");
    // Right after destruction the file already holds the newest state.
    QCOMPARE(idsInFile(day), expected);
    // Waiting for every pool task and checking again proves that no older queued write lands
    // afterwards and overwrites it.
    worker_pool::instance().waitForDone();
    QCOMPARE(idsInFile(day), expected);
    QCOMPARE(namesIn(dir.path()), QStringList{QFileInfo(day).fileName()});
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
    // Every test starts from a simulator without faults, without received events and with its
    // settings reset.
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
    // State is read with a GET, so post is false.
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
    // With force in use, flushEvents is expected to send nothing, as flushSendsNothing checks for
    // the "force" row.
    const bool usingForce = sync->identity.effectiveKennung() != sync->identity.kennung;
    return player_events::flushEvents(
        buffer, usingForce, [sync](QStringList xml) { return sync->sendEvents(std::move(xml)); }, log.sink());
}

void TestEventBuffer::flushRemovesAcknowledged_data()
{
    // With -1 the settings call is skipped and the simulator acknowledges all five.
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
        // Odd n are starts and even n ends; the ids match eventNo(n) whatever the type.
        buffer.add(eventNo(n, n % 2 ? PlayerEvent::start : PlayerEvent::end));
        ids << eventNo(n).eventId;
    }
    const auto sync = client();
    Logged log;
    // waitFor runs the coroutine, and the event loop with it, until the flush returns the number
    // acknowledged.
    QCOMPARE(QCoro::waitFor(flushThrough(sync.get(), &buffer, log)), acked);

    QCOMPARE(log.lines.size(), 1);
    QCOMPARE(log.lines.first().first, QStringLiteral("SendEvents: %1/5 bestätigt.").arg(acked));
    QCOMPARE(log.lines.first().second, LogLevel::info);
    // The server acknowledges from the front, so what stays is the tail: for "three of five" the
    // ids of events 4 and 5.
    const QStringList remaining = ids.mid(acked);
    QCOMPARE(idsOf(buffer.snapshot()), remaining);
    buffer.flushPending();
    // This buffer uses the default clock, hence the real current date for the file name.
    const QString day = dir.path() + u'/' + PlayerEventBuffer::dayFileName(QDate::currentDate());
    QCOMPARE(idsInFile(day), remaining);

    // The server got all five, in buffer order, in the form it expects.
    const QJsonArray received = receivedEvents();
    QStringList receivedIds;
    for (const QJsonValue &e : received)
        receivedIds << e.toObject().value(QStringLiteral("EventId")).toString();
    QCOMPARE(receivedIds, ids);
    // Event 2 is an end event and reaches the server as the string "2".
    QCOMPARE(received.at(1).toObject().value(QStringLiteral("EventType")).toString(), QStringLiteral("2"));
    QCOMPARE(received.at(1).toObject().value(QStringLiteral("EventInfo")).toObject().value(QStringLiteral("SpotId")).toString(),
             eventNo(2).eventInfo.spotId);
    // The simulator records no problem with the form of any request.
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
    // Writing before reading makes the file hold both events, so an unchanged file after the
    // failure means nothing was removed.
    buffer.flushPending();
    const QString day = dir.path() + u'/' + PlayerEventBuffer::dayFileName(QDate::currentDate());
    const QByteArray fileBefore = readAll(day);

    const auto sync = client();
    Logged log;
    QCOMPARE(QCoro::waitFor(flushThrough(sync.get(), &buffer, log)), 0);
    QCOMPARE(log.lines.size(), 1);
    QVERIFY2(log.lines.first().first.startsWith(QStringLiteral("SendEvents fehlgeschlagen (Events bleiben gepuffert): ")),
             qPrintable(log.lines.first().first));
    // The prefix alone is 54 characters, so the length check requires some reason text after it.
    QVERIFY(log.lines.first().first.size() > 56);
    QCOMPARE(log.lines.first().second, LogLevel::warn);
    QCOMPARE(buffer.snapshot(), before);
    buffer.flushPending();
    QCOMPARE(readAll(day), fileBefore);
    // One request only: a failure is not retried within the same run.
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
    // The "none" row passes a null buffer, which must yield 0 with no log line and no request.
    QCOMPARE(QCoro::waitFor(flushThrough(sync.get(), situation == QLatin1String("none") ? nullptr : &buffer, log)), 0);
    QVERIFY(log.lines.isEmpty());
    QCOMPARE(buffer.snapshot(), before);
    QCOMPARE(sendEventsRequests(), 0);
    QVERIFY(receivedEvents().isEmpty());
}

// An event stored while the request is under way is not part of it and stays buffered.
void TestEventBuffer::eventAddedDuringFlushStays()
{
    // Each SendEvents answer is delayed by one second.
    admin(QStringLiteral("/admin/fault"), {{"kind", "slow"}, {"target", "SendEvents"}, {"seconds", 1}});
    QTemporaryDir dir;
    PlayerEventBuffer buffer(dir.path());
    buffer.add(eventNo(1));
    buffer.add(eventNo(2));

    const auto sync = client();
    Logged log;
    // 200 ms into the delayed request, event 3 is added on the buffer's thread while waitFor keeps
    // the event loop running.
    QTimer::singleShot(200, &buffer, [&] { buffer.add(eventNo(3)); });
    // Only the two events sent are acknowledged and removed; event 3 was not in the request and
    // stays.
    QCOMPARE(QCoro::waitFor(flushThrough(sync.get(), &buffer, log)), 2);
    QCOMPARE(log.lines.value(0).first, QStringLiteral("SendEvents: 2/2 bestätigt."));
    QCOMPARE(idsOf(buffer.snapshot()), QStringList{eventNo(3).eventId});
    QCOMPARE(receivedEvents().size(), 2);
    buffer.flushPending();
    const QString day = dir.path() + u'/' + PlayerEventBuffer::dayFileName(QDate::currentDate());
    QCOMPARE(idsInFile(day), QStringList{eventNo(3).eventId});
}

QTEST_GUILESS_MAIN(TestEventBuffer)
#include "test_event_buffer.moc"
