// Sync runs against the signage simulator over 127.0.0.1 when things go wrong: a local file
// that no longer matches its hash, delete entries, content files that fail in every way the
// simulator can fail them, and a server that goes away in the middle of the downloads. In
// every case no target path holds a half-written file, files that were there stay as they
// were, and a later run completes the store.
#include "support/await_task.h"
#include "support/signage_sim.h"

#include "storage/identity.h"
#include "sync/downloads.h"
#include "sync/qir_sync.h"
#include "sync/sync_state.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <memory>

#include "support/test_files.h"

using test_files::isNavigation;
using test_files::newKennung;
using test_files::readAll;
using test_files::filesEndingIn;
using test_files::writeFile;

namespace {

QByteArray staleBytes(const QString &rel)
{
    return "stale copy of " + rel.toUtf8();
}

} // namespace

class TestSyncFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString error = _sim.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        _demo = manifest(_sim, QStringLiteral("demo"));
        QVERIFY(_demo.size() > 6);
    }
    void cleanup()
    {
        _sim.admin(QStringLiteral("/admin/faults/clear"));
        _lines.clear();
    }

    void changedFileIsFetchedAgain_data();
    void changedFileIsFetchedAgain();
    void deleteEntriesRemoveFiles_data();
    void deleteEntriesRemoveFiles();
    void fileFaultsLeaveNoPartialFile_data();
    void fileFaultsLeaveNoPartialFile();
    void serverGoneMidRun();

private:
    std::unique_ptr<QirSync> client(const SignageSim &sim, const QString &root, const QString &kennung)
    {
        DeviceIdentity id;
        id.kennung = kennung;
        id.name = QStringLiteral("Testgerät");
        auto sync = std::make_unique<QirSync>(id);
        sync->serviceUrl = sim.serviceUrl();
        sync->serviceNamespace = SignageSim::serviceNamespace();
        sync->dataRoot = root;
        sync->screenWidth = 1920;
        sync->screenHeight = 1080;
        sync->log = [this](const QString &text, LogLevel) { _lines.append(text); };
        return sync;
    }
    SyncOutcome runOk(QirSync &sync)
    {
        const Awaited<SyncOutcome> result = awaitTask(sync.run(), 60000);
        if (!result.value)
            qWarning().noquote() << result.error << '\n' << _lines.join(u'\n');
        return result.value.value_or(SyncOutcome{});
    }

    // Relative path below the data root → MD5 (lower-case hex) of every file of a content set.
    static QMap<QString, QString> manifest(const SignageSim &sim, const QString &content)
    {
        QMap<QString, QString> out;
        const QJsonObject files = sim.state()["contents"][content]["files"].toObject();
        for (auto it = files.begin(); it != files.end(); ++it)
            out.insert(it.key(), it.value().toObject().value(QStringLiteral("md5")).toString().toLower());
        return out;
    }
    // How often the simulator served each file of the demo content.
    QMap<QString, int> fileGets() const
    {
        QMap<QString, int> out;
        const QJsonObject gets = _sim.state()["fileGets"].toObject();
        for (const QString &rel : _demo.keys())
            out.insert(rel, gets[QStringLiteral("demo/") + rel].toInt());
        return out;
    }
    static qint64 serverVersion(const SignageSim &sim, const QString &kennung)
    {
        const QJsonObject screens = sim.state()["kennungen"].toObject();
        for (auto it = screens.begin(); it != screens.end(); ++it)
            if (it.key().compare(kennung, Qt::CaseInsensitive) == 0)
                return it.value().toObject().value(QStringLiteral("version")).toInteger();
        return -1;
    }
    static qint64 savedVersion(const QString &root)
    {
        return SyncState::read(root).version.value_or(-1);
    }
    // Every target must hold either the complete served file or exactly what stood there
    // before (`before`: relative path → bytes; absent = nothing stood there).
    struct TargetCheck
    {
        QStringList notReplaced; // targets that do not hold the served file
        QStringList problems;    // a damaged earlier file, or something else at a target
    };
    static TargetCheck checkTargets(const QString &root, const QMap<QString, QString> &files,
                                    const QMap<QString, QByteArray> &before)
    {
        TargetCheck check;
        for (auto it = files.begin(); it != files.end(); ++it) {
            const QString path = root + u'/' + it.key();
            if (QFileInfo::exists(path) && fileMd5Hex(path) == it.value())
                continue;
            check.notReplaced << it.key();
            if (before.contains(it.key()) ? readAll(path) != before[it.key()] : QFileInfo::exists(path))
                check.problems << it.key();
        }
        return check;
    }

    SignageSim _sim;
    QMap<QString, QString> _demo;
    QStringList _lines;
};

void TestSyncFaults::changedFileIsFetchedAgain_data()
{
    QTest::addColumn<QString>("rel");
    QTest::newRow("picture") << QStringLiteral("Screens/background.jpg");
    QTest::newRow("bundle") << QStringLiteral("content/Uhr.xap");
}

void TestSyncFaults::changedFileIsFetchedAgain()
{
    QFETCH(QString, rel);
    QTemporaryDir dir;
    const QString root = dir.path();
    const QString kennung = newKennung();

    auto first = client(_sim, root, kennung);
    const SyncOutcome fresh = runOk(*first);
    QVERIFY(fresh.update);
    QCOMPARE(fresh.failed, 0);
    QVERIFY(writeFile(root + u'/' + rel, "edited on the device"));
    const QMap<QString, int> getsBefore = fileGets();

    auto forced = client(_sim, root, kennung);
    forced->forceUpdate = true;
    const SyncOutcome again = runOk(*forced);
    QVERIFY(again.update);
    QCOMPARE(again.failed, 0);

    // Exactly the changed file and the navigation pages (never compared with the hash) went
    // over the wire; the pages came back with the same bytes, so only the changed file counts
    // as downloaded.
    const QMap<QString, int> getsAfter = fileGets();
    for (const QString &r : _demo.keys()) {
        const int expected = (r == rel || isNavigation(r)) ? 1 : 0;
        QVERIFY2(getsAfter[r] - getsBefore[r] == expected, qPrintable(r));
    }
    QCOMPARE(again.downloaded, 1);
    QCOMPARE(again.skipped, int(_demo.size()) - 1);
    QCOMPARE(fileMd5Hex(root + u'/' + rel), _demo[rel]);
    if (rel.endsWith(QLatin1String(".xap")))
        QVERIFY(bundleUsable(root + u'/' + rel));
}

void TestSyncFaults::deleteEntriesRemoveFiles_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("content"); // what the screen holds afterwards; "" = nothing
    QTest::newRow("unassigned with wipe") << QStringLiteral("/admin/unassign") << QString();
    QTest::newRow("other content with wipe") << QStringLiteral("/admin/assign") << QStringLiteral("mini");
}

void TestSyncFaults::deleteEntriesRemoveFiles()
{
    QFETCH(QString, action);
    QFETCH(QString, content);
    QTemporaryDir dir;
    const QString root = dir.path();
    const QString kennung = newKennung();

    auto first = client(_sim, root, kennung);
    QCOMPARE(runOk(*first).failed, 0);
    QCOMPARE(QDir(root + "/playlists").entryList({"*.json"}, QDir::Files).size(), 2);
    // A file of the player's own beside the content stays.
    QVERIFY(writeFile(root + "/content/notes.txt", "mine"));

    QJsonObject body{{"kennung", kennung}, {"wipe", true}};
    if (!content.isEmpty())
        body.insert("content", content);
    QVERIFY(_sim.admin(action, body)["ok"].toBool());

    auto second = client(_sim, root, kennung);
    const SyncOutcome wiped = runOk(*second);
    QVERIFY2(wiped.update, qPrintable(_lines.join(u'\n')));
    QCOMPARE(wiped.failed, 0);

    const QMap<QString, QString> now = content.isEmpty() ? QMap<QString, QString>() : manifest(_sim, content);
    for (const QString &rel : _demo.keys())
        if (!now.contains(rel))
            QVERIFY2(!QFileInfo::exists(root + u'/' + rel), qPrintable(rel));
    for (auto it = now.begin(); it != now.end(); ++it)
        QVERIFY2(fileMd5Hex(root + u'/' + it.key()) == it.value(), qPrintable(it.key()));
    const int playlists = content.isEmpty() ? 0 : 1;
    QCOMPARE(QDir(root + "/playlists").entryList({"*.json"}, QDir::Files).size(), playlists);
    QCOMPARE(readAll(root + "/content/notes.txt"), QByteArray("mine"));
    QCOMPARE(filesEndingIn(root, {".part", ".tmp"}), QStringList());
}

void TestSyncFaults::fileFaultsLeaveNoPartialFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count"); // 0 = every file
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("timeoutSeconds");

    QTest::newRow("HTTP 500") << "http500" << 1 << 0.0 << 90;
    QTest::newRow("connection closed after half the body") << "cutoff" << 1 << 0.0 << 90;
    QTest::newRow("served bytes differ from the hash") << "wrongmd5" << 2 << 0.0 << 90;
    QTest::newRow("complete answer with a short body") << "malformed" << 1 << 0.0 << 90;
    QTest::newRow("answer slower than the time-out") << "slow" << 1 << 4.0 << 1;
    QTest::newRow("every file cut off") << "cutoff" << 0 << 0.0 << 90;
}

void TestSyncFaults::fileFaultsLeaveNoPartialFile()
{
    QFETCH(QString, kind);
    QFETCH(int, count);
    QFETCH(double, seconds);
    QFETCH(int, timeoutSeconds);

    QTemporaryDir dir;
    const QString root = dir.path();
    const QString kennung = newKennung();
    // Every target holds an outdated copy, so every job fetches and a failed one must leave
    // the old copy as it was.
    QMap<QString, QByteArray> before;
    for (const QString &rel : _demo.keys()) {
        before.insert(rel, staleBytes(rel));
        QVERIFY(writeFile(root + u'/' + rel, before[rel]));
    }
    QVERIFY(writeFile(root + "/content/notes.txt", "mine"));

    QJsonObject fault{{"kind", kind}, {"target", "files"}, {"count", count}};
    if (seconds > 0)
        fault.insert("seconds", seconds);
    QVERIFY(_sim.admin(QStringLiteral("/admin/fault"), fault)["ok"].toBool());

    auto sync = client(_sim, root, kennung);
    sync->downloadTimeoutSeconds = timeoutSeconds;
    const SyncOutcome outcome = runOk(*sync);
    QVERIFY(outcome.update);

    // The fault hits the first requests, which are bundles: all of them are checked by hash.
    const int expectedFailed = count == 0 ? int(_demo.size()) : count;
    QCOMPARE(outcome.failed, expectedFailed);
    QCOMPARE(outcome.skipped, 0);
    QCOMPARE(outcome.downloaded, int(_demo.size()) - expectedFailed);
    const TargetCheck targets = checkTargets(root, _demo, before);
    QCOMPARE(targets.problems, QStringList());
    QCOMPARE(targets.notReplaced.size(), expectedFailed);
    int bundles = 0;
    for (const QString &rel : _demo.keys()) {
        if (rel.endsWith(QLatin1String(".xap")) && !targets.notReplaced.contains(rel)) {
            ++bundles;
            QVERIFY2(bundleUsable(root + u'/' + rel), qPrintable(rel));
        }
    }
    const QString summary = QStringLiteral("Downloads: %1 geladen, 0 per Hash übersprungen, %2 fehlgeschlagen, "
                                           "%3 Bundles entpackt.")
                                .arg(outcome.downloaded)
                                .arg(outcome.failed)
                                .arg(bundles);
    QVERIFY2(_lines.contains(summary), qPrintable(_lines.join(u'\n')));
    QCOMPARE(readAll(root + "/content/notes.txt"), QByteArray("mine"));
    QCOMPARE(filesEndingIn(root, {".part", ".tmp"}), QStringList());

    // Single failed files do not fail the run, but the version stays, so the server offers the
    // same update again.
    QVERIFY(serverVersion(_sim, kennung) > 0);
    QCOMPARE(savedVersion(root), qint64(0));
    QVERIFY(_lines.contains(QStringLiteral("Version bleibt v0: %1 Dateien fehlgeschlagen — der nächste Sync holt sie nach.")
                                .arg(outcome.failed)));

    // The next ordinary run gets the update again: what failed is fetched, what arrived is skipped.
    _sim.admin(QStringLiteral("/admin/faults/clear"));
    _lines.clear();
    auto repair = client(_sim, root, kennung);
    const SyncOutcome repaired = runOk(*repair);
    QVERIFY(repaired.update);
    QCOMPARE(savedVersion(root), serverVersion(_sim, kennung));
    QCOMPARE(repaired.failed, 0);
    // Navigation pages that arrived the first time come back with the same bytes: not counted.
    QCOMPARE(repaired.downloaded, int(targets.notReplaced.size()));
    QCOMPARE(checkTargets(root, _demo, {}).notReplaced, QStringList());
}

void TestSyncFaults::serverGoneMidRun()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    const QString kennung = newKennung();
    QMap<QString, QByteArray> before;
    for (const QString &rel : _demo.keys()) {
        before.insert(rel, staleBytes(rel));
        QVERIFY(writeFile(root + u'/' + rel, before[rel]));
    }

    // Every file takes a second; the server is stopped as soon as the first one has arrived,
    // while the next ones are still waiting for their answers.
    SignageSim dying;
    const QString error = dying.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(dying.admin(QStringLiteral("/admin/fault"), {{"kind", "slow"}, {"target", "files"}, {"count", 0},
                                                          {"seconds", 1.0}})["ok"].toBool());
    auto sync = client(dying, root, kennung);
    bool stopping = false;
    sync->onProgress = [&](int, int) {
        if (stopping)
            return;
        stopping = true;
        QTimer::singleShot(0, [&dying] { dying.stop(); });
    };
    const SyncOutcome outcome = runOk(*sync);
    QVERIFY(stopping);
    QVERIFY(outcome.update);
    QVERIFY2(outcome.failed > 0, qPrintable(_lines.join(u'\n')));
    QCOMPARE(outcome.downloaded + outcome.failed, int(_demo.size()));
    const TargetCheck targets = checkTargets(root, _demo, before);
    QCOMPARE(targets.problems, QStringList());
    QCOMPARE(targets.notReplaced.size(), outcome.failed);
    QCOMPARE(filesEndingIn(root, {".part", ".tmp"}), QStringList());

    // A server back on another port: a forced run completes the store.
    SignageSim back;
    const QString error2 = back.start();
    QVERIFY2(error2.isEmpty(), qPrintable(error2));
    _lines.clear();
    auto again = client(back, root, kennung);
    again->forceUpdate = true;
    const SyncOutcome done = runOk(*again);
    QVERIFY(done.update);
    QCOMPARE(done.failed, 0);
    QCOMPARE(checkTargets(root, _demo, {}).notReplaced, QStringList());
    for (const QString &rel : _demo.keys())
        if (rel.endsWith(QLatin1String(".xap")))
            QVERIFY2(bundleUsable(root + u'/' + rel), qPrintable(rel));
}

QTEST_GUILESS_MAIN(TestSyncFaults)
#include "test_sync_faults.moc"
