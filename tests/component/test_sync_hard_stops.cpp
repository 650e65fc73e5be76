// Sync runs that stop the hard way, against the signage simulator over 127.0.0.1: a player
// process killed with SIGKILL in the middle of its downloads, and a data root on a file system
// that runs full. Afterwards no target path holds a half-written file, nothing stored before is
// damaged, and the next run completes the store.
#include "support/await_task.h"
#include "support/signage_sim.h"

#include "storage/identity.h"
#include "sync/downloads.h"
#include "sync/qir_sync.h"
#include "sync/sync_state.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <memory>

#include "support/test_files.h"

using test_files::isNavigation;
using test_files::newKennung;
using test_files::readAll;
using test_files::filesEndingIn;
using test_files::writeFile;

namespace {

// Runs a command to its end; its exit code, or -1 when it could not run.
int execute(const QString &program, const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(30000))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll()).trimmed();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The file entries of a ZIP archive, listed by Python's zipfile (names need no password).
QStringList archiveFiles(const QString &path)
{
    QString out;
    const int rc = execute(QStringLiteral("python3"),
                           {QStringLiteral("-c"),
                            QStringLiteral("import sys, zipfile\n"
                                           "for n in zipfile.ZipFile(sys.argv[1]).namelist():\n"
                                           "    n = n.replace('\\\\', '/')\n"
                                           "    if not n.endswith('/'): print(n)"),
                            path},
                           &out);
    return rc == 0 ? out.split(u'\n', Qt::SkipEmptyParts) : QStringList();
}

} // namespace

class TestSyncHardStops : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString error = _sim.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QJsonObject files = _sim.state().value(QStringLiteral("contents")).toObject().value(QStringLiteral("demo")).toObject().value(QStringLiteral("files")).toObject();
        for (auto it = files.begin(); it != files.end(); ++it)
            _demo.insert(it.key(), it.value().toObject().value(QStringLiteral("md5")).toString().toLower());
        QVERIFY(_demo.size() > 6);
    }
    void cleanup()
    {
        _sim.admin(QStringLiteral("/admin/faults/clear"));
        _lines.clear();
    }

    void killedMidDownloadLeavesOnlyCompleteTargets();
    void fullDiskDamagesNothingStored();

private:
    std::unique_ptr<QirSync> client(const QString &root, const QString &kennung)
    {
        DeviceIdentity id;
        id.kennung = kennung;
        id.name = QStringLiteral("Testgerät");
        auto sync = std::make_unique<QirSync>(id);
        sync->serviceUrl = _sim.serviceUrl();
        sync->serviceNamespace = SignageSim::serviceNamespace();
        sync->dataRoot = root;
        sync->log = [this](const QString &text, LogLevel) { _lines.append(text); };
        return sync;
    }
    // Targets (relative paths) that hold the complete served file.
    QStringList completeTargets(const QString &root) const
    {
        QStringList complete;
        for (auto it = _demo.begin(); it != _demo.end(); ++it)
            if (QFileInfo::exists(root + u'/' + it.key()) && fileMd5Hex(root + u'/' + it.key()) == it.value())
                complete << it.key();
        return complete;
    }
    QMap<QString, int> fileGets() const
    {
        QMap<QString, int> out;
        const QJsonObject gets = _sim.state()["fileGets"].toObject();
        for (const QString &rel : _demo.keys())
            out.insert(rel, gets[QStringLiteral("demo/") + rel].toInt());
        return out;
    }

    SignageSim _sim;
    QMap<QString, QString> _demo; // relative path below the data root → MD5
    QStringList _lines;
};

void TestSyncHardStops::killedMidDownloadLeavesOnlyCompleteTargets()
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/screen");
    const QString kennung = newKennung();

    // Each file takes a second to start, so the run is still downloading when the first ones
    // have landed.
    QVERIFY(_sim.admin(QStringLiteral("/admin/fault"),
                       {{"kind", "slow"}, {"target", "files"}, {"count", 0}, {"seconds", 1.0}})["ok"]
                .toBool());
    QProcess player;
    player.setProcessChannelMode(QProcess::MergedChannels);
    player.start(QStringLiteral(QIRO_SYNC_ONCE),
                 {root, _sim.serviceUrl(), SignageSim::serviceNamespace(), kennung});
    QVERIFY2(player.waitForStarted(10000), qPrintable(player.errorString()));
    auto reap = qScopeGuard([&player] {
        player.kill();
        player.waitForFinished(5000);
    });

    // Kill as soon as the first file has landed at a target or the first bundle has begun to
    // unpack: the moment where a half-done step is most likely.
    QElapsedTimer clock;
    clock.start();
    bool landed = false;
    while (!landed && player.state() == QProcess::Running && clock.elapsed() < 30000) {
        QThread::msleep(1);
        for (const QString &rel : _demo.keys())
            if (rel.endsWith(QLatin1String(".xap")))
                landed = landed || !QDir(root + u'/' + bundleFolder(rel)).isEmpty(QDir::Files);
    }
    QVERIFY2(landed, player.readAll().constData());
    QVERIFY2(player.state() == QProcess::Running, "the run ended before it could be killed");
    player.kill(); // SIGKILL
    QVERIFY(player.waitForFinished(5000));
    QCOMPARE(player.exitStatus(), QProcess::CrashExit);
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/sync_state.json")));

    // Whatever stands at a target right after the kill is the complete file.
    const QStringList complete = completeTargets(root);
    for (const QString &rel : _demo.keys())
        QVERIFY2(complete.contains(rel) || !QFileInfo::exists(root + u'/' + rel), qPrintable(rel));
    QVERIFY(complete.size() < _demo.size());
    // Files the next run may skip: complete, and for a bundle with a folder that counts as usable.
    QStringList kept;
    for (const QString &rel : complete)
        if (!isNavigation(rel) && (!rel.endsWith(QLatin1String(".xap")) || bundleUsable(root + u'/' + rel)))
            kept << rel;

    // The next run keeps what arrived and fetches the rest.
    _sim.admin(QStringLiteral("/admin/faults/clear"));
    const QMap<QString, int> getsBefore = fileGets();
    // The disk itself runs full here, not the player's free-space reserve.
    auto sync = client(root, kennung);
    sync->freeSpaceReserveBytes = 0;
    const Awaited<SyncOutcome> result = awaitTask(sync->run(), 60000);
    QVERIFY2(result.value, qPrintable(result.error + u'\n' + _lines.join(u'\n')));
    QVERIFY(result.value->update);
    QCOMPARE(result.value->failed, 0);
    QCOMPARE(completeTargets(root), _demo.keys());
    const QMap<QString, int> getsAfter = fileGets();
    for (const QString &rel : _demo.keys()) {
        // (A request the killed process had sent may still arrive after the snapshot; it can
        // only be for a file that had not landed.)
        const int fetched = getsAfter[rel] - getsBefore[rel];
        if (kept.contains(rel))
            QVERIFY2(fetched == 0, qPrintable(rel));
        else
            QVERIFY2(fetched >= 1, qPrintable(rel));
    }
    // Every bundle folder holds every file of its archive: an unpack cut short by the kill
    // must not pass for a finished one.
    for (const QString &rel : _demo.keys()) {
        if (!rel.endsWith(QLatin1String(".xap")))
            continue;
        const QStringList entries = archiveFiles(root + u'/' + rel);
        QVERIFY2(!entries.isEmpty(), qPrintable(rel));
        for (const QString &entry : entries)
            QVERIFY2(QFileInfo::exists(root + u'/' + bundleFolder(rel) + u'/' + entry), qPrintable(rel + u' ' + entry));
    }
    // A leftover ".part" file is harmless, but never one that a target path would name.
    for (const QString &part : filesEndingIn(root, {".part"}))
        QVERIFY2(!_demo.contains(QDir(root).relativeFilePath(part)), qPrintable(part));
}

void TestSyncHardStops::fullDiskDamagesNothingStored()
{
    QTemporaryDir dir;
    const QString mountPoint = dir.path() + QStringLiteral("/small");
    QVERIFY(QDir().mkpath(mountPoint));
    QString why;
    if (execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=3m", "tmpfs", mountPoint}, &why) != 0)
        QSKIP(qPrintable(QStringLiteral("a 3 MB tmpfs cannot be mounted here (needs root): ") + why));
    auto unmount = qScopeGuard([&mountPoint] {
        if (execute(QStringLiteral("umount"), {mountPoint}) != 0)
            execute(QStringLiteral("umount"), {QStringLiteral("-l"), mountPoint});
    });

    // A screen that already holds a state, a playlist, files of its own and an outdated copy
    // of every file the server will offer.
    const QString root = mountPoint + QStringLiteral("/screen");
    const QString kennung = newKennung();
    QMap<QString, QByteArray> before;
    before.insert("sync_state.json",
                  R"({"Version":0,"MandantId":"","BildschirmName":"Vorher","MandantName":"Alt","Kennung":"K",)"
                  R"("FirstSyncComplete":true,"LastSync":"2026-01-01T00:00:00"})");
    before.insert("playlists/Eigene.json", "{\n  \"EinteilungName\": \"Eigene.xml\"\n}");
    before.insert("content/notes.txt", QByteArray(20000, 'n'));
    for (const QString &rel : _demo.keys())
        before.insert(rel, "outdated copy of " + rel.toUtf8());
    for (auto it = before.begin(); it != before.end(); ++it)
        QVERIFY(writeFile(root + u'/' + it.key(), it.value()));

    // Leave room for the small files only: the bundles cannot all fit.
    const qint64 leave = 160 * 1024;
    const qint64 fill = QStorageInfo(mountPoint).bytesAvailable() - leave;
    QVERIFY(fill > 0);
    QVERIFY(writeFile(mountPoint + QStringLiteral("/filler"), QByteArray(fill, 'f')));

    // The disk itself runs full here, not the player's free-space reserve.
    auto sync = client(root, kennung);
    sync->freeSpaceReserveBytes = 0;
    const Awaited<SyncOutcome> result = awaitTask(sync->run(), 60000);
    const QString log = result.error + u'\n' + _lines.join(u'\n');
    QVERIFY2(result.value ? result.value->failed > 0 : !result.error.isEmpty(), qPrintable(log));

    // Every file that stood before is unchanged or, at a target, replaced by the complete file.
    for (auto it = before.begin(); it != before.end(); ++it) {
        const QString path = root + u'/' + it.key();
        const bool replaced = _demo.contains(it.key()) && fileMd5Hex(path) == _demo[it.key()];
        const bool stateRewritten = it.key() == QLatin1String("sync_state.json") && result.value;
        if (!replaced && !stateRewritten)
            QVERIFY2(readAll(path) == it.value(), qPrintable(it.key() + u'\n' + log));
    }
    if (result.value) {
        qint64 offered = -1;
        const QJsonObject screens = _sim.state()["kennungen"].toObject();
        for (auto it = screens.begin(); it != screens.end(); ++it)
            if (it.key().compare(kennung, Qt::CaseInsensitive) == 0)
                offered = it.value().toObject().value(QStringLiteral("version")).toInteger();
        // Files failed, so the version stays where it was and the server offers the update again.
        QVERIFY(offered > 0);
        QCOMPARE(result.value->failed > 0, true);
        QVERIFY(SyncState::read(root).version != std::optional<qint64>(offered));
    }
    // Failed writes clean up after themselves: no ".part" or ".tmp" file keeps the disk full.
    QCOMPARE(filesEndingIn(root, {".part", ".tmp"}), QStringList());

    // With room again, a forced run completes the store.
    QVERIFY(QFile::remove(mountPoint + QStringLiteral("/filler")));
    _lines.clear();
    auto again = client(root, kennung);
    again->forceUpdate = true;
    again->freeSpaceReserveBytes = 0;
    const Awaited<SyncOutcome> second = awaitTask(again->run(), 60000);
    QVERIFY2(second.value, qPrintable(second.error + u'\n' + _lines.join(u'\n')));
    QCOMPARE(second.value->failed, 0);
    QCOMPARE(completeTargets(root), _demo.keys());
    QCOMPARE(readAll(root + "/playlists/Eigene.json"), before["playlists/Eigene.json"]);
    QCOMPARE(readAll(root + "/content/notes.txt"), before["content/notes.txt"]);
}

QTEST_GUILESS_MAIN(TestSyncHardStops)
#include "test_sync_hard_stops.moc"
