// One sync run against the signage simulator over 127.0.0.1: an empty screen data root
// becomes a complete local store, a second run changes nothing, a forced run fetches nothing
// that is already there; the state file's read rules, failures and the full reset.
#include "support/await_task.h"
#include "support/signage_sim.h"

#include "storage/identity.h"
#include "sync/player_events.h"
#include "sync/qir_sync.h"
#include "sync/sync_state.h"
#include "sync/sync_error.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "support/test_files.h"

using test_files::readAll;
using test_files::writeFile;

namespace {

// One call of the client's log callback; the tests match only on text, through texts() and
// indexOf(), and never check the level.
struct LoggedLine
{
    QString text;
    LogLevel level;
};

// Path (relative to the root) → MD5 of every file under the root, without the run's own
// bookkeeping files.
QMap<QString, QByteArray> treeOf(const QString &root)
{
    QMap<QString, QByteArray> tree;
    // Hidden makes dot-files part of the comparison, and Subdirectories walks the whole tree; only
    // files are yielded, never folders.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        // Only the state file at the root itself is skipped; a file of that name in a subfolder is
        // still hashed and compared.
        if (rel == QLatin1String("sync_state.json"))
            continue;
        QFile f(path);
        // A file that cannot be opened is left out of the map instead of failing, so it drops out
        // of both trees being compared.
        if (f.open(QIODevice::ReadOnly))
            tree.insert(rel, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
    }
    // Keyed by relative path in a QMap, so two trees compare equal exactly when the same paths
    // carry the same MD5, whatever order the iterator used.
    return tree;
}



} // namespace

class TestSyncRun : public QObject
{
    Q_OBJECT

private slots:
    // The simulator is started once and shared by every test function and data row, which is why
    // faults and counts can carry over between them.
    void initTestCase()
    {
        const QString error = _sim.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // Runs after each test function and each data row: faults set with /admin/fault stay active
    // until this clears them, and clearing _lines makes indexOf() see only the next test's log.
    void cleanup()
    {
        _sim.admin(QStringLiteral("/admin/faults/clear"));
        _lines.clear();
    }

    void emptyRootBecomesACompleteStore();
    void stateFileReadRules_data();
    void stateFileReadRules();
    void failedPlayerStartKeepsTheState();
    void failedSendEventsStillCompletesTheRun();
    void eventsGoOutWhenTheContentFails_data();
    void eventsGoOutWhenTheContentFails();
    void fullResetKeepsEventsAndLog();

private:
    // Each run gets a new QirSync, so nothing in memory carries over between runs; only the files
    // under root do. The log lambda captures this and appends to _lines.
    std::unique_ptr<QirSync> client(const QString &root, const QString &kennung)
    {
        DeviceIdentity id;
        id.kennung = kennung;
        id.name = QStringLiteral("Testgerät");
        auto sync = std::make_unique<QirSync>(id);
        sync->serviceUrl = _sim.serviceUrl();
        sync->serviceNamespace = SignageSim::serviceNamespace();
        sync->dataRoot = root;
        sync->screenWidth = 1920;
        sync->screenHeight = 1080;
        sync->log = [this](const QString &text, LogLevel level) { _lines.append({text, level}); };
        return sync;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const LoggedLine &l : _lines)
            out << l.text;
        return out;
    }
    // Returns the first line that starts with the prefix, or -1 when none does; a step that is
    // never logged therefore also fails the order check below.
    int indexOf(const QString &prefix) const
    {
        for (int i = 0; i < _lines.size(); ++i)
            if (_lines[i].text.startsWith(prefix))
                return i;
        return -1;
    }

    SignageSim _sim;
    QList<LoggedLine> _lines;
};

void TestSyncRun::emptyRootBecomesACompleteStore()
{
    // root is a nested path that does not exist yet, so the run itself has to create /screens/abc;
    // QTemporaryDir removes everything when the test ends.
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/screens/abc");
    const QString kennung = QStringLiteral("9C1F0D3E-5B7A-4E21-8D44-0A6B2C3D4E5F");

    // First run: everything is fetched.
    auto first = client(root, kennung);
    QList<QPair<int, int>> progress;
    // Records every progress callback; the last one must be (downloaded, downloaded), since
    // nothing was skipped or failed on an empty root.
    first->onProgress = [&](int done, int total) { progress.append({done, total}); };
    const Awaited<SyncOutcome> one = awaitTask(first->run());
    QVERIFY2(one.error.isEmpty(), qPrintable(one.error + u'\n' + texts().join(u'\n')));
    const SyncOutcome &a = *one.value;
    QVERIFY(a.update);
    QCOMPARE(a.failed, 0);
    QVERIFY(a.downloaded > 0);
    QCOMPARE(a.skipped, 0);
    QCOMPARE(a.playlistsWritten, 2);
    QVERIFY(!a.bildschirmName.isEmpty());
    QVERIFY(!a.mandantId.isEmpty());
    QVERIFY(a.serverTimeUtc.has_value() && a.driftMs.has_value());
    // Every downloaded file must appear once among the reported download targets.
    QVERIFY(a.downloadTargets.has_value() && a.downloadTargets->size() == a.downloaded);
    QVERIFY(a.signageOsTimes.has_value() && a.startupTimes.has_value());
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last(), qMakePair(a.downloaded, a.downloaded));

    // The steps in their order.
    const QStringList order{QStringLiteral("PlayerStart → ") + _sim.serviceUrl(),
                            QStringLiteral("Update-Request (gemeldete Version v0) …"),
                            QStringLiteral("Serverzeit "),
                            QStringLiteral("Server: Update=true, v"),
                            QStringLiteral("%1 Dateien im Manifest — Hash-Delta-Download …").arg(a.downloaded),
                            QStringLiteral("Downloads: %1 geladen, 0 per Hash übersprungen, 0 fehlgeschlagen, ")
                                .arg(a.downloaded),
                            QStringLiteral("2 Playlists geschrieben."),
                            QStringLiteral("Ersteinrichtung abgeschlossen — regulärer Poll-Takt."),
                            QStringLiteral("Sync abgeschlossen (v")};
    // Each step must appear after the one before it. Example: if "Serverzeit " is found at index 5
    // and "Server: Update=true, v" at index 4, the check fails at 4 > 5. A missing step gives -1,
    // and the first step fails too, since -1 > -1 is false.
    int last = -1;
    for (const QString &step : order) {
        const int at = indexOf(step);
        QVERIFY2(at > last, qPrintable(step + u'\n' + texts().join(u'\n')));
        last = at;
    }

    // The store: playlists, bundles with usable folders, layout assets, navigation pages.
    QCOMPARE(QDir(root + "/playlists").entryList({"*.json"}, QDir::Files).size(), 2);
    const QStringList bundles = QDir(root + "/content").entryList({"*.xap"}, QDir::Files);
    QVERIFY(!bundles.isEmpty());
    for (const QString &b : bundles)
        QVERIFY2(bundleUsable(root + "/content/" + b), qPrintable(b));
    QVERIFY(!QDir(root + "/Screens").entryList(QDir::Files).isEmpty());
    const QStringList navPages = QDir(root + "/content/Navigation").entryList({"*.html"}, QDir::Files);
    QVERIFY(!navPages.isEmpty());

    // The state file: seven keys in order, no whitespace, the version of the server.
    const QByteArray stateBytes = readAll(root + "/sync_state.json");
    // Compact serialization: it opens with the Version key, has no space after a colon and no line
    // break.
    QVERIFY(stateBytes.startsWith("{\"Version\":") && !stateBytes.contains("\": ") && !stateBytes.contains('\n'));
    // ordered_json keeps the keys in the order of the text, so the key list below checks the order
    // in the file and not just the set of keys.
    const auto state = nlohmann::ordered_json::parse(stateBytes.toStdString());
    QStringList keys;
    for (auto it = state.begin(); it != state.end(); ++it)
        keys << QString::fromStdString(it.key());
    QCOMPARE(keys, (QStringList{"Version", "MandantId", "BildschirmName", "MandantName", "Kennung",
                                "FirstSyncComplete", "LastSync"}));
    QVERIFY(state["Version"].get<qint64>() > 0);
    QCOMPARE(state["FirstSyncComplete"].get<bool>(), true);
    QCOMPARE(QString::fromStdString(state["Kennung"].get<std::string>()), kennung);
    // The temporary state file must not be left behind after the run.
    QVERIFY(!QFile::exists(root + "/sync_state.json.tmp"));
    const qint64 version = state["Version"].get<qint64>();
    // A snapshot without sync_state.json; the second and the forced run must reproduce it exactly.
    const auto tree = treeOf(root);

    // Second run: the server has nothing new; nothing on disk changes.
    _lines.clear();
    auto second = client(root, kennung);
    const Awaited<SyncOutcome> two = awaitTask(second->run());
    QVERIFY2(two.error.isEmpty(), qPrintable(two.error));
    QVERIFY(!two.value->update);
    QVERIFY(!two.value->downloadTargets.has_value());
    QVERIFY(texts().contains(QStringLiteral("Kein Update — lokaler Bestand ist aktuell.")));
    QCOMPARE(indexOf(QStringLiteral("Ersteinrichtung")), -1);
    QCOMPARE(treeOf(root), tree);
    // The state file still holds the version written by the first run.
    QCOMPARE(SyncState::read(root).version, std::optional<qint64>(version));

    // A forced run fetches only what is never compared by hash, the navigation pages; they come
    // back with the same bytes, so nothing counts as downloaded and nothing on disk changes.
    _lines.clear();
    auto forced = client(root, kennung);
    // With forceUpdate the request reports the stored version with ForceUpdate (checked in the
    // log), but files whose hash matches are still skipped.
    forced->forceUpdate = true;
    const Awaited<SyncOutcome> three = awaitTask(forced->run());
    QVERIFY2(three.error.isEmpty(), qPrintable(three.error));
    QVERIFY(indexOf(QStringLiteral("Update-Request (gemeldete Version v%1, ForceUpdate) …").arg(version)) >= 0);
    QCOMPARE(three.value->downloaded, 0);
    // The forced run counts as skipped the same number of files that the first run downloaded.
    QCOMPARE(three.value->skipped, a.downloaded);
    QCOMPARE(three.value->failed, 0);
    QCOMPARE(treeOf(root), tree);
}

void TestSyncRun::stateFileReadRules_data()
{
    // The last three columns are what loadState() must leave in version, bildschirmName and
    // firstSyncComplete.
    QTest::addColumn<QByteArray>("state"); // "-" = no file
    QTest::addColumn<bool>("playlistsOnDisk");
    QTest::addColumn<qint64>("version");
    QTest::addColumn<QString>("bildschirmName");
    QTest::addColumn<bool>("firstSyncComplete");

    // Without a state file, version and name stay at 0 and empty, and firstSyncComplete follows
    // only whether a playlist file exists.
    QTest::newRow("no file, playlists on disk: set up") << QByteArray("-") << true << qint64(0) << "" << true;
    QTest::newRow("no file, nothing on disk") << QByteArray("-") << false << qint64(0) << "" << false;
    // 12.7 is truncated toward zero to 12; the other keys are still read.
    QTest::newRow("a real version is truncated")
        << QByteArray(R"({"Version":12.7,"BildschirmName":"Foyer","FirstSyncComplete":true})") << false << qint64(12)
        << "Foyer" << true;
    // A wrong type ends the reading with nothing taken: the name stays empty, and
    // firstSyncComplete is false although playlists exist, so the disk is not asked.
    QTest::newRow("a version as text stops the reading")
        << QByteArray(R"({"Version":"12","BildschirmName":"Foyer","FirstSyncComplete":true})") << true << qint64(0)
        << "" << false;
    // Keys read before the bad one are kept (version 5), the bad one and all later ones stay at
    // their defaults.
    QTest::newRow("a name of the wrong type stops the reading")
        << QByteArray(R"({"Version":5,"MandantId":"M","BildschirmName":7,"FirstSyncComplete":true})") << false
        << qint64(5) << "" << false;
    QTest::newRow("stated false stays false although playlists exist")
        << QByteArray(R"({"Version":3,"FirstSyncComplete":false})") << true << qint64(3) << "" << false;
    QTest::newRow("null asks the disk") << QByteArray(R"({"Version":3,"FirstSyncComplete":null})") << true
                                        << qint64(3) << "" << true;
    QTest::newRow("another value is false") << QByteArray(R"({"FirstSyncComplete":"yes"})") << true << qint64(0)
                                            << "" << false;
    // Truncated JSON: nothing is taken and the disk is not asked, even with playlists present.
    QTest::newRow("not JSON: nothing is taken") << QByteArray("{\"Version\":") << true << qint64(0) << "" << false;
    // An object without the flag falls back to the disk check, like a missing file or an explicit
    // null.
    QTest::newRow("an empty object asks the disk") << QByteArray("{}") << true << qint64(0) << "" << true;
    QTest::newRow("an empty object without playlists") << QByteArray("{}") << false << qint64(0) << "" << false;
}

void TestSyncRun::stateFileReadRules()
{
    QFETCH(QByteArray, state);
    QFETCH(bool, playlistsOnDisk);
    QFETCH(qint64, version);
    QFETCH(QString, bildschirmName);
    QFETCH(bool, firstSyncComplete);

    QTemporaryDir dir;
    if (state != "-")
        QVERIFY(writeFile(dir.path() + "/sync_state.json", state));
    // The extension is upper case, so rows that expect true need the playlist check to match .json
    // in any case.
    if (playlistsOnDisk)
        QVERIFY(writeFile(dir.path() + "/playlists/Start.JSON", "{}"));
    auto sync = client(dir.path(), QStringLiteral("K-1"));
    // Only reads the state; no request goes to the simulator.
    sync->loadState();
    QCOMPARE(sync->version, version);
    QCOMPARE(sync->bildschirmName, bildschirmName);
    QCOMPARE(sync->firstSyncComplete, firstSyncComplete);
}

void TestSyncRun::failedPlayerStartKeepsTheState()
{
    QTemporaryDir dir;
    const QByteArray before(R"({"Version":7,"MandantId":"","BildschirmName":"A","MandantName":"B","Kennung":"K","FirstSyncComplete":true,"LastSync":"x"})");
    QVERIFY(writeFile(dir.path() + "/sync_state.json", before));
    // From here on the simulator answers PlayerStart with HTTP 500 until cleanup clears the fault.
    _sim.admin(QStringLiteral("/admin/fault"), {{"kind", "http500"}, {"target", "PlayerStart"}});

    auto sync = client(dir.path(), QStringLiteral("K-FAIL"));
    const Awaited<SyncOutcome> result = awaitTask(sync->run());
    QVERIFY(!result.value);
    QVERIFY2(result.error.startsWith(QStringLiteral("PlayerStart: HTTP 500 — ")), qPrintable(result.error));
    // The run stops at its first step: no Update request is logged.
    QCOMPARE(indexOf(QStringLiteral("Update-Request")), -1);
    // The state file stays byte for byte as it was before the run.
    QCOMPARE(readAll(dir.path() + "/sync_state.json"), before);
}

void TestSyncRun::failedSendEventsStillCompletesTheRun()
{
    QTemporaryDir dir;
    // The buffer lives under the data root's sync folder and starts with exactly one event.
    PlayerEventBuffer buffer(dir.path() + "/sync");
    buffer.add(PlayerEvent(AdHocEventInfo{}, PlayerEvent::start));
    _sim.admin(QStringLiteral("/admin/fault"), {{"kind", "http500"}, {"target", "SendEvents"}});

    auto sync = client(dir.path(), QStringLiteral("K-EVENTS"));
    // A plain pointer to a buffer on the stack, which must outlive the run.
    sync->eventBuffer = &buffer;
    const Awaited<SyncOutcome> result = awaitTask(sync->run());
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QVERIFY(indexOf(QStringLiteral("SendEvents fehlgeschlagen (Events bleiben gepuffert): ")) >= 0);
    QVERIFY(indexOf(QStringLiteral("Sync abgeschlossen (v")) >= 0);
    // The event stays buffered, because the server never accepted it.
    QCOMPARE(buffer.count(), 1);
}

void TestSyncRun::eventsGoOutWhenTheContentFails_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("error");   // start of the run's error
    QTest::addColumn<bool>("delivered");  // the buffered event reached the server

    QTest::newRow("Update answered with HTTP 500")
        << QJsonObject{{"kind", "http500"}, {"target", "Update"}} << "Update: HTTP 500 — " << true;
    QTest::newRow("unreadable answer")
        << QJsonObject{{"kind", "malformed"}, {"target", "Update"}, {"layer", "inner"}}
        << "Update-Antwort (Inhalt): XML nicht lesbar: " << true;
    // The 3 s delay is longer than the 1 s exchangeTimeout set below, so the error names 1 s and
    // no event goes out.
    QTest::newRow("Update without any answer: server not reachable")
        << QJsonObject{{"kind", "slow"}, {"target", "Update"}, {"seconds", 3}} << "Update: keine Antwort innerhalb von 1 s"
        << false;
    QTest::newRow("PlayerStart fails: server not reachable")
        << QJsonObject{{"kind", "http500"}, {"target", "PlayerStart"}} << "PlayerStart: HTTP 500 — " << false;
}

// Proof of play does not wait for content: once the server has answered, buffered events go
// out even when the content part of the run fails, and the run still reports its error.
void TestSyncRun::eventsGoOutWhenTheContentFails()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QString, error);
    QFETCH(bool, delivered);

    QTemporaryDir dir;
    PlayerEventBuffer buffer(dir.path() + "/sync");
    buffer.add(PlayerEvent(AdHocEventInfo{}, PlayerEvent::start));
    QCOMPARE(buffer.count(), 1);
    // The simulator's event list is shared with earlier tests, so only the growth from this count
    // is checked.
    const int eventsBefore = _sim.state()["events"].toArray().size();
    // The test goes on only if the admin reply contains a "fault" key.
    QVERIFY(_sim.admin(QStringLiteral("/admin/fault"), fault).contains(QStringLiteral("fault")));

    // The data tag makes the Kennung differ per row, so each row appears as a different device in
    // the shared simulator.
    auto sync = client(dir.path(), QStringLiteral("K-EVENTS-%1").arg(QTest::currentDataTag()));
    sync->eventBuffer = &buffer;
    // Keeps the slow row at about 1 s instead of the simulator's 3 s delay.
    sync->exchangeTimeout = std::chrono::seconds(1);
    const Awaited<SyncOutcome> result = awaitTask(sync->run());
    QVERIFY(!result.value);
    QVERIFY2(result.error.startsWith(error), qPrintable(result.error));
    QCOMPARE(indexOf(QStringLiteral("Sync abgeschlossen")), -1);
    // Delivered means the buffer is empty and the simulator holds exactly one more event;
    // otherwise the event stays in the buffer and the simulator gains none.
    QCOMPARE(buffer.count(), delivered ? 0 : 1);
    QCOMPARE(_sim.state()["events"].toArray().size(), eventsBefore + (delivered ? 1 : 0));
}

void TestSyncRun::fullResetKeepsEventsAndLog()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    auto sync = client(root, QStringLiteral("K-RESET"));
    const Awaited<SyncOutcome> result = awaitTask(sync->run());
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    // Both files are written after the run and must survive the reset.
    QVERIFY(writeFile(root + "/sync/PlayerEventData_01_01_2026.json", "[]"));
    QVERIFY(writeFile(root + "/log.txt", "line\n"));
    // No "temp" folder: the other three go anyway.
    QVERIFY(!QFileInfo::exists(root + "/temp"));

    _lines.clear();
    auto reset = client(root, QStringLiteral("K-RESET"));
    // awaitVoid yields an empty string when the purge succeeded.
    QCOMPARE(awaitVoid(reset->purgeLocalContent()), QString());
    for (const char *gone : {"content", "playlists", "Screens"})
        QVERIFY2(!QFileInfo::exists(root + '/' + gone), gone);
    QVERIFY(QFileInfo::exists(root + "/sync/PlayerEventData_01_01_2026.json"));
    QVERIFY(QFileInfo::exists(root + "/log.txt"));
    // The state is rewritten with version 0, first sync not complete and an empty name.
    const SyncState state = SyncState::read(root);
    QCOMPARE(state.version, std::optional<qint64>(0));
    QCOMPARE(state.firstSyncComplete, std::optional<bool>(false));
    QCOMPARE(state.bildschirmName, std::optional<QString>(QString()));
    // The reset logs exactly one line.
    QCOMPARE(texts(), QStringList{QStringLiteral("Vollreset: lokaler Content entfernt, Version=0 — nächster Sync lädt frisch.")});

    // The next run loads everything afresh.
    _lines.clear();
    auto again = client(root, QStringLiteral("K-RESET"));
    const Awaited<SyncOutcome> fresh = awaitTask(again->run());
    QVERIFY2(fresh.error.isEmpty(), qPrintable(fresh.error));
    QVERIFY(fresh.value->update);
    // The run after the reset reports an update again and writes both playlists anew.
    QCOMPARE(fresh.value->playlistsWritten, 2);
}

QTEST_GUILESS_MAIN(TestSyncRun)
#include "test_sync_run.moc"
