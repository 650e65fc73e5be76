/*
 * Exercises the download stage end to end. planDownloads turns manifest entries into target paths,
 * deletions and jobs, refusing paths outside the data root or owned by the player. runDownloads
 * deletes files, fetches them with MD5 skipping and unpacks ZIP bundles under size limits. Each
 * test gets a fresh temporary data root and a loopback CannedServer from init; some also use the
 * signage simulator, started once and kept. run() plans with a logger that fills _log, lets a test
 * adjust the arguments, and waits through awaitTask.
 */
#include "sync/downloads.h"
#include "sync/sync_error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

#include "support/signage_sim.h"
#include "support/test_files.h"

using test_files::readAll;
using test_files::writeFile;

using namespace std::chrono_literals;

namespace {

// A loopback HTTP/1.1 server with canned answers, one connection per request.
class CannedServer : public QObject
{
public:
    // One canned answer. With sendFirst left at -1, the whole body goes out at once; otherwise the
    // body is split, and either stalled or cut off after the first part.
    struct Route
    {
        int status = 200;
        QByteArray body;
        qint64 sendFirst = -1;  // with stall/cut: bytes of the body sent at once
        int stallMs = 0;        // then wait this long before the rest
        bool cutOff = false;    // then close instead of sending the rest
    };

    // Keyed by the request path exactly as it appears in the request line, e.g. "/f".
    QHash<QString, Route> routes;
    // Counts every request per path, including ones answered with 404, so tests can prove that a
    // URL was never asked for.
    QHash<QString, int> hits;

    // Port 0 lets the system pick a free port; url() reads it back afterwards.
    bool start() { return _server.listen(QHostAddress::LocalHost, 0); }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path);
    }
    // Replaces any earlier route for the path with a plain 200 answer and returns its full URL.
    QString add(const QString &path, const QByteArray &body)
    {
        routes[path] = Route{200, body};
        return url(path);
    }

    // Each accepted socket deletes itself once disconnected. Its reads go to _onRead, which
    // answers one request and then closes.
    CannedServer()
    {
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { _onRead(socket); });
            }
        });
    }

private:
    // Collects bytes per socket until the header ends with a blank line, then answers from the
    // request line alone; any request body is ignored.
    void _onRead(QTcpSocket *socket)
    {
        QByteArray &buffer = _buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        // "GET /f HTTP/1.1" splits into three parts, and value(1) gives "/f"; a malformed line
        // yields an empty path and therefore a 404.
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        // Dropped before answering, since each connection carries only one request.
        _buffers.remove(socket);
        const QString path = requestLine.value(1);
        hits[path] += 1;
        // An unknown path gets status 404 with the body "not found".
        const Route route = routes.value(path, Route{404, "not found"});
        // Content-Length always states the whole body, even when the route cuts it off, so a cut
        // transfer is visibly shorter than announced.
        const QByteArray head = QStringLiteral("HTTP/1.1 %1 X\r\nContent-Type: application/octet-stream\r\n"
                                               "Content-Length: %2\r\nConnection: close\r\n\r\n")
                                    .arg(route.status)
                                    .arg(route.body.size())
                                    .toLatin1();
        if (route.sendFirst < 0) {
            socket->write(head + route.body);
            socket->disconnectFromHost();
            return;
        }
        // The first part goes out at once; the rest follows after the stall or never.
        socket->write(head + route.body.left(route.sendFirst));
        if (route.cutOff) {
            socket->disconnectFromHost();
            return;
        }
        const QByteArray rest = route.body.mid(route.sendFirst);
        // The timer is owned by the socket, so it is dropped if the socket goes away first.
        QTimer::singleShot(route.stallMs, socket, [socket, rest] {
            socket->write(rest);
            socket->disconnectFromHost();
        });
    }

    QTcpServer _server;
    // Partial requests, per socket; an entry lives only until the header is complete.
    QHash<QTcpSocket *, QByteArray> _buffers;
};

// Runs a task inside a local event loop with a time limit; rethrows its error.
template<typename T>
T awaitTask(QCoro::Task<T> task, std::chrono::milliseconds limit = 120s)
{
    // Filled only when the task returns normally.
    std::optional<T> result;
    std::exception_ptr error;
    bool finished = false;
    QEventLoop loop;
    // The coroutine receives everything by reference and signals completion through the flag and
    // the loop.
    const auto wrap = [](QCoro::Task<T> t, std::optional<T> &r, std::exception_ptr &e, bool &f,
                         QEventLoop &l) -> QCoro::Task<void> {
        try {
            r = co_await std::move(t);
        } catch (...) {
            e = std::current_exception();
        }
        f = true;
        l.quit();
    };
    // A task that completes without suspending has already set finished here, so the loop is not
    // entered; a quit before exec would otherwise be lost.
    QCoro::Task<void> running = wrap(std::move(task), result, error, finished, loop);
    if (!finished) {
        // The timer belongs to the loop, so it does not outlive this call.
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // An unfinished wait ends the whole test process rather than failing one test function.
    if (!finished)
        qFatal("download run did not finish in time"); // the task still refers to this frame
    if (error)
        std::rethrow_exception(error);
    // Reached only when the task finished without an error, so result holds a value.
    return std::move(*result);
}

// Used for the manifest's hash field; md5Hex gives the lower-case form compared with bundle
// markers.
QString md5Upper(const QByteArray &bytes)
{
    // The server sends upper-case hex; the player must not care.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()).toUpper();
}


// updateTyp 1 turns an entry into a deletion in the tests below; the default 0 with a URL makes a
// download job.
soap::ManifestEntry entry(const QString &filePath, const QString &name, const QString &ext, const QString &url = {},
                          const QString &hash = {}, int updateTyp = 0)
{
    soap::ManifestEntry e;
    e.updateTyp = updateTyp;
    e.filePath = filePath;
    e.fileName = name;
    e.fileExtension = ext;
    e.fileUrl = url;
    e.fileHashKey = hash;
    return e;
}

// Bytes that compress well and are big enough that a wrong key cannot slip through unnoticed.
QByteArray pageBytes(const QByteArray &seed)
{
    // 2000 numbered lines, so each seed gives different content.
    QByteArray out;
    for (int i = 0; i < 2000; ++i)
        out += seed + QByteArray::number(i) + '\n';
    return out;
}

// A ZIP made by the real tools: "zipcrypto" (zip -P), "aes256" (7z) or "none" (zip).
// `files` maps archive names (relative, "/" separated) to contents.
QByteArray makeBundle(const QString &workDir, const QString &encryption, const QString &password,
                      const QList<QPair<QString, QByteArray>> &files)
{
    // One source folder per encryption kind, emptied first so files from an earlier call cannot
    // end up in the archive.
    const QString src = workDir + "/src-" + encryption;
    QDir(src).removeRecursively();
    QStringList names;
    for (const auto &[name, bytes] : files) {
        if (!writeFile(src + "/" + name, bytes))
            return {};
        names << name;
    }
    const QString out = workDir + "/bundle-" + encryption + ".zip";
    // zip adds to an existing archive, so any older file is removed first.
    QFile::remove(out);
    QProcess p;
    p.setWorkingDirectory(src);
    // Only "aes256" and "zipcrypto" are recognised; any other value makes an unencrypted archive.
    if (encryption == "aes256")
        p.start("7z", QStringList{"a", "-tzip", "-p" + password, "-mem=AES256", out} + names);
    else if (encryption == "zipcrypto")
        p.start("zip", QStringList{"-q", "-P", password, out} + names);
    else
        p.start("zip", QStringList{"-q", out} + names);
    // A missing tool or a failed run yields an empty array, which every caller rejects with
    // QVERIFY.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return readAll(out);
}

// A ZIP with arbitrary entry names, written with libzip (the tools refuse names such as "..\x").
bool makeRawZip(const QString &path, const QList<QPair<QByteArray, QByteArray>> &entries)
{
    // Returns false if the archive cannot be opened or an entry cannot be added; nothing is then
    // written.
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        return false;
    for (const auto &[name, bytes] : entries) {
        // Names ending in "/" become directory entries without content.
        if (name.endsWith('/')) {
            zip_dir_add(za, name.constData(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // One byte more than needed, so an empty entry still gets a non-zero allocation.
        void *copy = malloc(size_t(bytes.size()) + 1); // libzip frees it
        memcpy(copy, bytes.constData(), size_t(bytes.size()));
        // The last argument hands the buffer to libzip, which frees it with the archive.
        zip_source_t *source = zip_source_buffer(za, copy, zip_uint64_t(bytes.size()), 1);
        if (!source || zip_file_add(za, name.constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_discard(za);
            return false;
        }
    }
    // zip_close writes the archive to disk; only then does the file exist.
    return zip_close(za) == 0;
}

// One log call as the downloader made it, so tests can check both text and level.
struct LogLine
{
    QString message;
    LogLevel level;
};

// Every file below `folder` (hidden ones included) with its content, keyed by relative path.
QMap<QString, QByteArray> folderContent(const QString &folder)
{
    // Includes hidden and system files, so the bundle marker and any temporary files count in
    // comparisons.
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are relative: for folder "/t/Spot", the path "/t/Spot/media/clip.bin" becomes
        // "media/clip.bin".
        out.insert(path.mid(folder.size() + 1), readAll(path));
    }
    return out;
}

// Text of `size` bytes that compresses well, but far less than 200:1.
QByteArray bigText(qint64 size)
{
    QByteArray out;
    // Reserved slightly past size, since the last line may overshoot before truncation.
    out.reserve(size + 64);
    for (int i = 0; out.size() < size; ++i)
        out += "line " + QByteArray::number(i * 7919 % 100003) + " of a long page\n";
    // Cut to exactly size bytes, e.g. exactly 3 MiB for the big entries below.
    out.truncate(size);
    return out;
}

// Lower-case hex, the form written into bundle markers and checked by bundleUsable.
QByteArray md5Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// The files of the simulator's demo content: relative path → {"md5", "size"}.
QJsonObject demoFiles(const SignageSim &sim)
{
    // Returns an empty object if the simulator's state lacks any of these keys.
    return sim.state().value("contents").toObject().value("demo").toObject().value("files").toObject();
}

#ifdef Q_OS_UNIX
// While it lives, no file of this process can grow past `bytes`: a write beyond fails as on a
// full disk (EFBIG instead of the signal that would end the process).
class FileSizeLimit
{
public:
    // Saves the current limits, ignores SIGXFSZ for the lifetime of the object, and lowers only
    // the soft limit; the hard limit stays as it was.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &_old);
        _oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _old;
        limit.rlim_cur = bytes;
        // False if the limit could not be set; the test then fails on QVERIFY instead of running
        // without it.
        ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Restores the earlier limits and the earlier signal handler.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &_old);
        std::signal(SIGXFSZ, _oldHandler);
    }
    bool ok = false;

private:
    rlimit _old{};
    void (*_oldHandler)(int) = nullptr;
};
#endif

} // namespace

// Lets QCOMPARE print both DownloadCounts values in field order when they differ.
char *toString(const DownloadCounts &c)
{
    return QTest::toString(QStringLiteral("done %1, skipped %2, failed %3, deleted %4, bundles %5")
                               .arg(c.done).arg(c.skipped).arg(c.failed).arg(c.deleted).arg(c.bundles));
}

class TestDownloads : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void targetPath_data();
    void targetPath();
    void bundleRecognition_data();
    void bundleRecognition();
    void planRefusesPathsOutsideRoot();
    void playerOwnPaths_data();
    void playerOwnPaths();
    void playerOwnFilesOutOfServerReach();
    void duplicateTargetsBecomeOneJob();

    void deletions_data();
    void deletions();
    void failingDeletionEndsRunOnBothPaths();

    void fetchOutcomes_data();
    void fetchOutcomes();
    void hashSkip_data();
    void hashSkip();
    void slowBodyThatNeverStallsArrives();
    void downloadSizeLimits_data();
    void downloadSizeLimits();

    void bundleHashSkipChecksFolder_data();
    void bundleHashSkipChecksFolder();
    void bundleIsUnpacked_data();
    void bundleIsUnpacked();
    void wrongPasswordFailsJobMovesNothing_data();
    void wrongPasswordFailsJobMovesNothing();
    void incompleteUnpackIsRepaired_data();
    void incompleteUnpackIsRepaired();
    void newsBundleSkippedOnSecondRun();
    void unpackLimits_data();
    void unpackLimits();
    void zipBombRefusedInRun();
    void zipCryptoKeyThatPassesOpenStillFails();
    void entriesOutsideFolderAreSkipped();
    void unreadableArchiveThrows();

    void progressPairs_data();
    void progressPairs();
    void emptyManifestSummary();
    void workerAndMainThreadAgree();
    void eventLoopKeepsRunning_data();
    void eventLoopKeepsRunning();

private:
    // Plans the entries against _root, logs into _log, applies timeoutSeconds and then any
    // adjustment, and waits for runDownloads.
    DownloadCounts run(const QList<soap::ManifestEntry> &entries, const QString &mandant = {}, int timeoutSeconds = 90,
                  const std::function<void(DownloadArgs &)> &adjust = {});
    // The signage simulator, started on first use and kept for the other tests.
    SignageSim &sim();
    // Installs a bundle as a finished earlier run leaves it: archive in place, folder unpacked.
    void installBundle(const QString &target, const QByteArray &zip, const QString &password);

    // Empty until sim() is first called; kept across tests once started.
    std::optional<SignageSim> _sim;
    // Recreated by init for every test, which removes the previous test's folder.
    std::optional<QTemporaryDir> _tmp;
    QString _root; // screen data root
    // Replaced by init before every test, so routes and hit counts start empty.
    CannedServer *_server = nullptr;
    // Everything the planner and the run logged during the current test.
    QList<LogLine> _log;
};

void TestDownloads::init()
{
    // Emplacing destroys the previous temporary folder before creating a new one.
    _tmp.emplace();
    QVERIFY(_tmp->isValid());
    _root = _tmp->path() + "/screen";
    QVERIFY(QDir().mkpath(_root));
    delete _server;
    // A new server also gets a new port, so URLs from an earlier test do not reach it.
    _server = new CannedServer;
    QVERIFY(_server->start());
    _log.clear();
}

DownloadCounts TestDownloads::run(const QList<soap::ManifestEntry> &entries, const QString &mandant, int timeoutSeconds,
                             const std::function<void(DownloadArgs &)> &adjust)
{
    // Also passed to planDownloads, so planning refusals land in _log beside the run's messages.
    const DlLog log = [this](const QString &m, LogLevel l) { _log.append({m, l}); };
    DownloadArgs args = planDownloads(_root, entries, mandant, log);
    args.timeoutSeconds = timeoutSeconds;
    args.log = logTo(this, log); // the jobs run on the worker thread
    // Runs after planning, so a test can change limits or sizes that planning set.
    if (adjust)
        adjust(args);
    return awaitTask(runDownloads(args, log));
}

SignageSim &TestDownloads::sim()
{
    if (!_sim) {
        _sim.emplace();
        const QString error = _sim->start();
        // Without the simulator, later tests that need it cannot run, so the whole process stops
        // here.
        if (!error.isEmpty())
            qFatal("signage simulator did not start: %s", qPrintable(error));
    }
    return *_sim;
}

void TestDownloads::installBundle(const QString &target, const QByteArray &zip, const QString &password)
{
    // The bundle is unpacked without limits; the final check requires a folder whose marker
    // matches this archive's MD5.
    QVERIFY(writeFile(target, zip));
    ::extractXapSync(target, ::bundleFolder(target), password);
    QVERIFY(::bundleUsable(target, md5Hex(zip)));
}

// --- planning ----------------------------------------------------------------------------

void TestDownloads::targetPath_data()
{
    QTest::addColumn<QString>("filePath");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("expected"); // "R" stands for the data root

    // The root marker is case-insensitive, and backslashes become forward slashes; the name and
    // extension are appended as they are.
    QTest::newRow("#ROOT#\\Screens") << "#ROOT#\\Screens" << "bg" << ".jpg" << "R/Screens/bg.jpg";
    // Name and extension are trimmed: " 42 " and " .html " give "42.html".
    QTest::newRow("content root, any case, trimmed name")
        << "#ContentRoot#\\Navigation" << " 42 " << " .html " << "R/content/Navigation/42.html";
    QTest::newRow("playlist root") << "#playlistroot#" << "Start" << ".json" << "R/playlists/Start.json";
    // An empty extension leaves the name without a dot.
    QTest::newRow("root then backslashes") << "#root#\\content\\a\\b" << "x" << "" << "R/content/a/b/x";
    // "#contentroot#" becomes R/content, and the remaining "#root#" then becomes R, giving
    // R/content/R/x.y.
    QTest::newRow("content root checked before root")
        << "#contentroot#\\#root#" << "x" << ".y" << "R/content/R/x.y";
}

void TestDownloads::targetPath()
{
    QFETCH(QString, filePath);
    QFETCH(QString, name);
    QFETCH(QString, extension);
    QFETCH(QString, expected);
    const QString root = "C:\\Users\\p\\QIROPlayer\\data\\screens\\abc";
    // Every capital R in expected is replaced, so new rows must not contain another capital R.
    expected.replace("R", "C:/Users/p/QIROPlayer/data/screens/abc");
    // The backslashes of the Windows-style root appear as forward slashes in the result.
    QCOMPARE(::targetPath(root, entry(filePath, name, extension)), expected);
}

void TestDownloads::bundleRecognition_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("isXap");
    QTest::addColumn<QString>("folder");

    // The bundle folder is the target path without its ".xap" ending.
    QTest::newRow(".xap") << "Spot" << ".xap" << true << "R/content/Spot";
    QTest::newRow(".XAP") << "Spot" << " .XAP " << true << "R/content/Spot";
    // A name ending in ".xap" counts only when the extension is empty; the folder then drops that
    // ending.
    QTest::newRow("name ends .Xap, no extension") << "Spot.Xap" << "" << true << "R/content/Spot";
    QTest::newRow("name ends .xap, other extension") << "Spot.xap" << ".jpg" << false << "";
    // Only the exact ".xap" extension counts, not one that merely starts with it.
    QTest::newRow(".xapx") << "Spot" << ".xapx" << false << "";
}

void TestDownloads::bundleRecognition()
{
    QFETCH(QString, name);
    QFETCH(QString, extension);
    QFETCH(bool, isXap);
    QFETCH(QString, folder);
    const soap::ManifestEntry e = entry("#contentroot#", name, extension);
    QCOMPARE(::isXap(e), isXap);
    if (isXap)
        QCOMPARE(::bundleFolder(::targetPath("R", e)), folder);
}

void TestDownloads::planRefusesPathsOutsideRoot()
{
    // Both would land in the temp folder beside the data root.
    const QString victim = _tmp->path() + "/victim.txt";
    QVERIFY(writeFile(victim, "keep me"));
    const QString evilUrl = _server->add("/evil", "evil");
    const QString okUrl = _server->add("/ok", "ok");

    // A deletion that climbs out of the data root, a download that climbs two levels out of the
    // content root, and one allowed download.
    QList<soap::ManifestEntry> entries{
        entry("#root#\\..", "victim", ".txt", {}, {}, 1),
        entry("#contentroot#\\..\\..", "evil", ".txt", evilUrl),
        entry("#contentroot#", "fine", ".txt", okUrl),
    };
    QList<LogLine> lines;
    const DownloadArgs args = planDownloads(_root, entries, "8C4F2E71-AB", [&](const QString &m, LogLevel l) {
        lines.append({m, l});
    });
    QCOMPARE(args.deletePaths, QStringList());
    QCOMPARE(args.jobs.size(), 1);
    QCOMPARE(args.jobs[0].target, _root + "/content/fine.txt");
    // The tenant id becomes the ZIP password in lower case.
    QCOMPARE(args.zipPassword, std::optional<QString>("8c4f2e71-ab"));
    // An empty tenant gives no password at all rather than an empty one.
    QCOMPARE(planDownloads(_root, {}, "", {}).zipPassword, std::nullopt);
    QCOMPARE(lines.size(), 2);
    // The refusal names the path as built, with its ".." still in it.
    QCOMPARE(lines[0].message, "ABGEWIESEN (Löschpfad außerhalb Content-Root): " + _root + "/../victim.txt");
    QCOMPARE(lines[1].message, "ABGEWIESEN (Download außerhalb Content-Root): " + _root + "/content/../../evil.txt");
    QVERIFY(lines[0].level == LogLevel::error && lines[1].level == LogLevel::error);

    // Running the same entries fetches only the allowed file, and the file outside the root is
    // neither written nor deleted.
    const DownloadCounts counts = run(entries);
    QCOMPARE(counts.done, 1);
    QCOMPARE(_server->hits.value("/evil"), 0);
    QCOMPARE(readAll(victim), QByteArray("keep me"));
    QVERIFY(!QFile::exists(_tmp->path() + "/evil.txt"));
}

void TestDownloads::playerOwnPaths_data()
{
    QTest::addColumn<QString>("relative"); // below the data root; "" = the root itself
    QTest::addColumn<bool>("own");

    // Paths below the event buffer "sync" count as the player's own at any depth, in any case and
    // with a trailing dot on the folder.
    QTest::newRow("event buffer folder") << "sync" << true;
    QTest::newRow("file in the event buffer") << "sync/2026-01-05.json" << true;
    QTest::newRow("deep in the event buffer, backslashes") << "sync\\a\\b.json" << true;
    QTest::newRow("event buffer, other case") << "SYNC/x.json" << true;
    QTest::newRow("event buffer, trailing dot (Windows)") << "sync./x.json" << true;
    QTest::newRow("climbing back into the event buffer") << "content/../sync/x.json" << true;
    // The log file, its previous copy and their temp or part siblings count as own in any case.
    QTest::newRow("log") << "log.txt" << true;
    QTest::newRow("log, other case") << "Log.TXT" << true;
    QTest::newRow("log, data stream (Windows)") << "log.txt::$DATA" << true;
    QTest::newRow("previous log") << "log.txt.old" << true;
    QTest::newRow("log temp sibling") << "log.txt.tmp" << true;
    QTest::newRow("log part sibling") << "log.txt.part" << true;
    QTest::newRow("previous log part sibling") << "log.txt.old.part" << true;
    QTest::newRow("sync state") << "sync_state.json" << true;
    QTest::newRow("sync state, other case") << "Sync_State.JSON" << true;
    QTest::newRow("sync state temp sibling") << "sync_state.json.tmp" << true;
    QTest::newRow("sync state part sibling") << "sync_state.json.part" << true;
    // The browser profile folder and everything below it count as own in any case.
    QTest::newRow("browser profile") << "_webprofile" << true;
    QTest::newRow("in the browser profile") << "_WebProfile/Default/Cookies" << true;

    // None of these are own: same names in other folders, similar names, a backup of the state
    // file, and paths outside the root.
    QTest::newRow("the data root itself") << "" << false;
    QTest::newRow("layout asset") << "Screens/bg.jpg" << false;
    QTest::newRow("content file") << "content/x.mp4" << false;
    QTest::newRow("a content folder named sync") << "content/sync/x" << false;
    QTest::newRow("a playlist named log.txt") << "playlists/log.txt" << false;
    QTest::newRow("sync state backup") << "sync_state.json.bak" << false;
    QTest::newRow("similar name") << "synced/x" << false;
    QTest::newRow("similar log name") << "logs.txt" << false;
    QTest::newRow("outside the root (refused as outside, not as own)") << "../sync/x" << false;
}

void TestDownloads::playerOwnPaths()
{
    QFETCH(QString, relative);
    QFETCH(bool, own);
    // An empty relative path tests the root itself.
    QCOMPARE(::isPlayerOwnPath(_root, relative.isEmpty() ? _root : _root + "/" + relative), own);
    // The same with a data root written with backslashes and a trailing separator.
    const QString root = QString(_root).replace(u'/', u'\\') + u'\\';
    QCOMPARE(::isPlayerOwnPath(root, relative.isEmpty() ? root : root + relative), own);
}

void TestDownloads::playerOwnFilesOutOfServerReach()
{
    // Files the player keeps for itself; after the run each must still hold exactly this content.
    const QMap<QString, QByteArray> own{
        {"log.txt", "my log"},
        {"log.txt.old", "my old log"},
        {"sync_state.json", "{\"version\":3}"},
        {"sync/2026-01-05.json", "[unsent events]"},
        {"_webprofile/Default/Cookies", "cookies"},
    };
    for (auto it = own.begin(); it != own.end(); ++it)
        QVERIFY(writeFile(_root + "/" + it.key(), it.value()));
    // Ordinary files whose names merely extend the player's own; the manifest deletes them below.
    QVERIFY(writeFile(_root + "/sync_state.json.bak", "a backup"));
    QVERIFY(writeFile(_root + "/log.txt.x", "a content file beside the log"));
    const QByteArray background("background");

    // Each entry aims at a player-owned path through a different route: a download, a deletion
    // with upper case, a deletion by name and extension, a download into the profile, and a
    // download with a mixed-case temp name.
    const QList<soap::ManifestEntry> entries{
        entry("#root#", "log", ".txt", _server->add("/log", "replaced"), {}),
        entry("#ROOT#\\SYNC", "2026-01-05", ".json", {}, {}, 1),
        entry("#root#", "log.txt", ".old", {}, {}, 1),
        entry("#root#\\_webprofile\\Default", "Cookies", "", _server->add("/c", "x"), {}),
        entry("#root#", "Sync_State", ".json.tmp", _server->add("/s", "x"), {}),
        // Allowed, but their paths without the last extension are the player's own files.
        entry("#root#", "sync_state.json", ".bak", {}, {}, 1),
        entry("#root#", "log.txt", ".x", {}, {}, 1),
        // Layout assets below the data root stay allowed.
        entry("#root#\\Screens", "bg", ".jpg", _server->add("/bg", background), md5Upper(background)),
    };
    const DownloadCounts counts = run(entries);

    for (auto it = own.begin(); it != own.end(); ++it)
        QCOMPARE(readAll(_root + "/" + it.key()), it.value());
    QVERIFY(!QFile::exists(_root + "/sync_state.json.bak"));
    QVERIFY(!QFile::exists(_root + "/log.txt.x"));
    // The refused download into a temp sibling must not create the file under its mixed-case name
    // either.
    QVERIFY(!QFile::exists(_root + "/Sync_State.json.tmp"));
    QCOMPARE(readAll(_root + "/Screens/bg.jpg"), background);
    // One download (the layout asset) and two deletions (the backup and the ".x" file); the five
    // refused entries count nowhere.
    QCOMPARE(counts, (DownloadCounts{1, 0, 0, 2, 0}));
    // Refused downloads never reach the server.
    QCOMPARE(_server->hits.value("/log") + _server->hits.value("/c") + _server->hits.value("/s"), 0);

    QStringList refused;
    for (const LogLine &line : std::as_const(_log)) {
        if (line.message.startsWith("ABGEWIESEN")) {
            QVERIFY(line.level == LogLevel::error);
            refused << line.message;
        }
    }
    // Refusals appear in manifest order, each at error level, with the path as built from the
    // entry.
    QCOMPARE(refused, (QStringList{
                          "ABGEWIESEN (Download außerhalb Content-Root): " + _root + "/log.txt",
                          "ABGEWIESEN (Löschpfad außerhalb Content-Root): " + _root + "/SYNC/2026-01-05.json",
                          "ABGEWIESEN (Löschpfad außerhalb Content-Root): " + _root + "/log.txt.old",
                          "ABGEWIESEN (Download außerhalb Content-Root): " + _root + "/_webprofile/Default/Cookies",
                          "ABGEWIESEN (Download außerhalb Content-Root): " + _root + "/Sync_State.json.tmp",
                      }));
}

void TestDownloads::duplicateTargetsBecomeOneJob()
{
    const QByteArray first("first entry");
    const QByteArray second("second entry");
    const QByteArray other("other file");
    // Entries two to five all resolve to the same target as the first: exact duplicates, different
    // case, and a "." folder.
    const QList<soap::ManifestEntry> entries{
        entry("#contentroot#\\media", "clip", ".mp4", _server->add("/1", first), md5Upper(first)),
        entry("#contentroot#", "other", ".mp4", _server->add("/o", other), md5Upper(other)),
        entry("#contentroot#\\media", "clip", ".mp4", _server->add("/2", second), md5Upper(second)),
        entry("#CONTENTROOT#\\Media", "CLIP", ".MP4", _server->add("/3", second), md5Upper(second)),
        entry("#contentroot#\\media\\.", "clip", ".mp4", _server->add("/4", second), md5Upper(second)),
    };
    const DownloadArgs args = planDownloads(_root, entries, {}, {});
    // Two jobs, in order of first appearance; the later duplicates are dropped.
    QCOMPARE(args.jobs.size(), 2);
    QCOMPARE(args.jobs[0].target, _root + "/content/media/clip.mp4");
    QCOMPARE(args.jobs[1].target, _root + "/content/other.mp4");

    const DownloadCounts counts = run(entries);
    QCOMPARE(counts, (DownloadCounts{2, 0, 0, 0, 0}));
    // Only the first entry's URL is fetched, so its content wins.
    QCOMPARE(_server->hits.value("/1"), 1);
    QCOMPARE(_server->hits.value("/2") + _server->hits.value("/3") + _server->hits.value("/4"), 0);
    QCOMPARE(readAll(_root + "/content/media/clip.mp4"), first);
}

// --- deletions ---------------------------------------------------------------------------

void TestDownloads::deletions_data()
{
    QTest::addColumn<bool>("clipFile");   // content/clip.mp4 exists
    QTest::addColumn<QString>("stemKind"); // content/clip: "file", "folder" or "none"
    QTest::addColumn<int>("deleted");

    // Deleting content/clip.mp4 also deletes a file named content/clip, and each removed file
    // counts.
    QTest::newRow("file and its stem file") << true << "file" << 2;
    // A folder with the stem's name is left in place, with its content; only the file counts.
    QTest::newRow("stem folder is kept") << true << "folder" << 1;
    QTest::newRow("only the stem file exists") << false << "file" << 1;
    // Deleting paths that do not exist is not an error and counts nothing.
    QTest::newRow("nothing there is no error") << false << "none" << 0;
}

void TestDownloads::deletions()
{
    QFETCH(bool, clipFile);
    QFETCH(QString, stemKind);
    QFETCH(int, deleted);
    const QString clip = _root + "/content/clip.mp4";
    const QString stem = _root + "/content/clip";
    QVERIFY(QDir().mkpath(_root + "/content"));
    if (clipFile)
        QVERIFY(writeFile(clip, "video"));
    if (stemKind == "file")
        QVERIFY(writeFile(stem, "stem"));
    if (stemKind == "folder")
        QVERIFY(writeFile(stem + "/inside.txt", "inside"));

    // A single deletion entry with updateTyp 1 and no URL.
    const DownloadCounts counts = run({entry("#contentroot#", "clip", ".mp4", {}, {}, 1)});
    QCOMPARE(counts.deleted, deleted);
    QVERIFY(!QFile::exists(clip));
    QCOMPARE(QFileInfo(stem).isDir(), stemKind == "folder");
    QCOMPARE(QFile::exists(stem + "/inside.txt"), stemKind == "folder");
}

void TestDownloads::failingDeletionEndsRunOnBothPaths()
{
    // A file the system refuses to remove: a procfs entry on Linux even for root; a file in a
    // read-only folder otherwise.
    QString undeletable;
#ifdef Q_OS_LINUX
    // /proc/version cannot be deleted, so the deletion fails on both paths.
    undeletable = "/proc/version";
#endif
    if (undeletable.isEmpty()) {
        undeletable = _root + "/content/locked.txt";
        QVERIFY(writeFile(undeletable, "x"));
        // Leaving only read and execute on the folder stops deletion of its files for most users.
        QFile::setPermissions(_root + "/content", QFile::ReadOwner | QFile::ExeOwner);
        // If the file can still be removed, the test cannot provoke a failure and is skipped.
        if (QFile(undeletable).remove())
            QSKIP("this user can delete in read-only folders");
    }
    const QString url = _server->add("/a", "a");
    // Built by hand rather than planned, so the undeletable path reaches the run unchecked.
    DownloadArgs args;
    args.deletePaths = {undeletable};
    args.jobs = {DownloadJob{url, {}, _root + "/content/a.txt", "a", false}};
    QStringList warnings;
    bool threw = false;
    try {
        // The worker's failure is logged once as a warning and the main-thread run is tried. That
        // run also fails and throws the SyncError, which must name the path.
        awaitTask(runDownloads(args, [&](const QString &m, LogLevel l) {
            if (l == LogLevel::warn)
                warnings << m;
            // A failure here returns from the lambda only, but it still marks the test as failed.
            QVERIFY2(!m.startsWith("Downloads:"), "no summary after a failed run");
        }));
    } catch (const SyncError &e) {
        // Only an error naming the undeletable path counts as the expected one.
        threw = e.message().contains(undeletable);
    }
    QVERIFY(threw);
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings[0].startsWith("Download-Isolate nicht verfügbar ("));
    QVERIFY(warnings[0].endsWith(") — im Haupt-Isolate."));
    QCOMPARE(_server->hits.value("/a"), 0); // no job starts after a failed deletion
}

// --- single jobs -------------------------------------------------------------------------

void TestDownloads::fetchOutcomes_data()
{
    QTest::addColumn<QString>("kind");     // route of the server
    QTest::addColumn<QString>("hash");     // "body", "wrong" or "" (none in the manifest)
    QTest::addColumn<QByteArray>("before"); // target content before the run; null = no file
    QTest::addColumn<bool>("failed");

    const QByteArray old("previous version");
    QTest::newRow("200, hash matches") << "ok" << "body" << QByteArray() << false;
    QTest::newRow("200, hash matches, replaces old file") << "ok" << "body" << old << false;
    QTest::newRow("200, no hash in manifest") << "ok" << "" << old << false;
    QTest::newRow("404") << "404" << "body" << old << true;
    // The server sends 1000 bytes and then pauses 3 s, past the 1 s time-out given to this row's
    // run.
    QTest::newRow("stalls beyond the time-out") << "slow" << "body" << old << true;
    // Half the body and then a close; without a hash, the short length alone must make the job
    // fail.
    QTest::newRow("body cut off, no hash") << "cut" << "" << old << true;
    // The body arrives whole but does not match the manifest's hash.
    QTest::newRow("MD5 differs") << "ok" << "wrong" << old << true;
    // An entry without a URL fails without any request.
    QTest::newRow("no FileUrl") << "nourl" << "body" << QByteArray() << true;
}

void TestDownloads::fetchOutcomes()
{
    QFETCH(QString, kind);
    QFETCH(QString, hash);
    QFETCH(QByteArray, before);
    QFETCH(bool, failed);

    // Around 100 KB more than the page bytes, so the 1000-byte first part of the slow route is a
    // small fraction.
    const QByteArray body = pageBytes("clip ") + QByteArray(100000, 'v');
    CannedServer::Route route{200, body};
    if (kind == "404")
        route.status = 404;
    if (kind == "slow")
        route = CannedServer::Route{200, body, 1000, 3000, false};
    if (kind == "cut")
        route = CannedServer::Route{200, body, body.size() / 2, 0, true};
    _server->routes["/f"] = route;
    const QString url = kind == "nourl" ? QString() : _server->url("/f");
    // "wrong" puts the MD5 of another text in the manifest; an empty string means no hash at all.
    const QString manifestHash = hash == "body" ? md5Upper(body) : hash == "wrong" ? md5Upper("other") : QString();

    const QString target = _root + "/content/sub/clip.mp4";
    if (!before.isNull())
        QVERIFY(writeFile(target, before));

    // A 1 s time-out, well below the slow route's 3 s stall.
    const DownloadCounts counts = run({entry("#contentroot#\\sub", "clip", ".mp4", url, manifestHash)}, {}, 1);
    // A failed job still counts as done.
    QCOMPARE(counts.done, 1);
    QCOMPARE(counts.failed, failed ? 1 : 0);
    // Downloaded stays 0 whenever the job failed.
    QCOMPARE(counts.downloaded(), failed ? 0 : 1);
    // A failed job leaves the earlier file as it was; with no earlier file, the target stays
    // absent.
    QCOMPARE(readAll(target), failed ? before : body);
    QCOMPARE(QFileInfo::exists(target), !failed || !before.isNull());
    // No ".part" file remains after either outcome.
    QVERIFY(!QFile::exists(target + ".part"));
}

void TestDownloads::hashSkip_data()
{
    QTest::addColumn<QString>("folder");    // below the content root
    QTest::addColumn<QByteArray>("local");  // content of the local copy
    QTest::addColumn<QString>("hashOf");    // "body" or "other"
    QTest::addColumn<int>("hits");
    QTest::addColumn<int>("skipped");

    const QByteArray body("<html>page</html>");
    QTest::newRow("local copy matches: not fetched") << "media" << body << "body" << 0 << 1;
    QTest::newRow("local copy differs: fetched") << "media" << QByteArray("old") << "body" << 1 << 0;
    // A navigation page is fetched every time; when it comes back unchanged it is left alone
    // and counts as skipped, so a run that fetched only unchanged pages reports nothing new.
    QTest::newRow("navigation page unchanged: fetched, counted as skipped") << "Navigation" << body << "body" << 1 << 1;
    // A navigation page whose body matches the local copy is skipped even when the manifest's hash
    // names something else.
    QTest::newRow("navigation page unchanged, hash differs: skipped all the same")
        << "Navigation" << body << "other" << 1 << 1;
    QTest::newRow("navigation page changed: body never compared with hash")
        << "Navigation" << QByteArray("old") << "other" << 1 << 0;
    // Same length but different bytes: the content is compared, not only the size.
    QTest::newRow("navigation page changed, same size") << "Navigation" << QByteArray("<html>PAGE</html>") << "body"
                                                         << 1 << 0;
}

void TestDownloads::hashSkip()
{
    QFETCH(QString, folder);
    QFETCH(QByteArray, local);
    QFETCH(QString, hashOf);
    QFETCH(int, hits);
    QFETCH(int, skipped);

    const QByteArray body("<html>page</html>");
    const QString url = _server->add("/p", body);
    const QString target = _root + "/content/" + folder + "/7.html";
    QVERIFY(writeFile(target, local));
    // The modification time is set three days back, so a rewrite of the file can be told from a
    // skip.
    const QDateTime longAgo = QDateTime::currentDateTimeUtc().addDays(-3);
    {
        QFile file(target);
        // Setting the time needs an open file; the scope closes it again before the run.
        QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(longAgo, QFileDevice::FileModificationTime));
    }
    const QString hash = md5Upper(hashOf == "body" ? body : QByteArray("something else"));

    const DownloadCounts counts = run({entry("#contentroot#\\" + folder, "7", ".html", url, hash)});
    QCOMPARE(_server->hits.value("/p"), hits);
    QCOMPARE(counts.skipped, skipped);
    QCOMPARE(counts.failed, 0);
    QCOMPARE(counts.downloaded(), 1 - skipped);
    // After every row the target holds the server's body, whether it was skipped or rewritten.
    QCOMPARE(readAll(target), body);
    // A skipped file is not written at all.
    QCOMPARE(QFileInfo(target).lastModified().toUTC() == longAgo, skipped == 1);
    QVERIFY(!QFile::exists(target + ".part"));
}

void TestDownloads::slowBodyThatNeverStallsArrives()
{
    // The largest plain file (no bundle) of the simulator's demo content, dripped over 4 s in
    // pieces a tenth of a second apart: longer than the 2 s limit in all, but never that long
    // without a byte.
    SignageSim &simulator = sim();
    const QJsonObject files = demoFiles(simulator);
    QString rel;
    // The size recorded by the simulator for a relative path; 0 for a path it does not know.
    const auto size = [&files](const QString &key) { return files.value(key).toObject().value("size").toInteger(); };
    // Keeps the largest file whose name does not end in ".xap".
    for (auto it = files.begin(); it != files.end(); ++it)
        if (!it.key().endsWith(".xap") && (rel.isEmpty() || size(it.key()) > size(rel)))
            rel = it.key();
    QVERIFY(!rel.isEmpty());
    const QString md5 = files.value(rel).toObject().value("md5").toString();
    // Asks the simulator to drip its next file answer over 4 seconds.
    QVERIFY(simulator.admin("/admin/fault", {{"kind", "drip"}, {"target", "files"}, {"seconds", 4}})["ok"].toBool());

    const QString name = QFileInfo(rel).fileName();
    const QString target = _root + "/content/slow/" + name;
    // A 2 s time-out, against 4 s for the whole body; the job succeeds only if the limit applies
    // to pauses between bytes.
    const DownloadCounts counts = run({entry("#contentroot#\\slow", name, {}, simulator.base() + "/files/demo/" + rel, md5)},
                                 {}, 2);
    QCOMPARE(simulator.state().value("faults").toArray().size(), 0); // the fault was used
    QCOMPARE(counts.failed, 0);
    QCOMPARE(counts.downloaded(), 1);
    // The simulator's MD5 is compared in lower case, the form fileMd5Hex returns.
    QCOMPARE(::fileMd5Hex(target), md5.toLower());
}

void TestDownloads::downloadSizeLimits_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("endless body passes the per-file maximum") << "endless";
    QTest::newRow("announced length passes the per-file maximum") << "announced";
    QTest::newRow("free space would fall below the reserve") << "reserve";
}

void TestDownloads::downloadSizeLimits()
{
    QFETCH(QString, kind);
    const QByteArray before("previous version");
    const QString target = _root + "/content/big.bin";
    QVERIFY(writeFile(target, before));

    QString url;
    if (kind == "endless") {
        SignageSim &simulator = sim();
        // Any demo file will do: the fault makes its body endless.
        const QString rel = demoFiles(simulator).keys().value(0);
        QVERIFY(simulator.admin("/admin/fault", {{"kind", "endless"}, {"target", "files"}})["ok"].toBool());
        url = simulator.base() + "/files/demo/" + rel;
    } else {
        // A 2 MiB body whose Content-Length announces that size up front.
        url = _server->add("/big", bigText(2 * 1024 * 1024));
    }
    const DownloadCounts counts = run({entry("#contentroot#", "big", ".bin", url, {})}, {}, 30, [&](DownloadArgs &args) {
        // Endless: the body passes 5 MiB while arriving. Announced: 1 MiB is below the announced 2
        // MiB. Reserve: a reserve of 2^60 bytes can never be met.
        if (kind == "endless")
            args.maxFileBytes = 5 * 1024 * 1024;
        if (kind == "announced")
            args.maxFileBytes = 1024 * 1024;
        if (kind == "reserve")
            args.freeSpaceReserveBytes = qint64(1) << 60; // no disk has that much free
    });
    // One job done and failed; nothing downloaded, skipped, deleted or unpacked.
    QCOMPARE(counts, (DownloadCounts{1, 0, 1, 0, 0}));
    // The refused download leaves the earlier file as it was.
    QCOMPARE(readAll(target), before);
    QVERIFY(!QFile::exists(target + ".part"));
    // Each of the three causes is logged with the same refusal text naming the target.
    const auto refusal = std::find_if(_log.cbegin(), _log.cend(), [&](const LogLine &line) {
        return line.message == "ABGEWIESEN (zu groß): " + target;
    });
    QVERIFY(refusal != _log.cend());
    QVERIFY(refusal->level == LogLevel::error);
    // An empty fault list shows that the endless body was really requested before the refusal.
    if (kind == "endless")
        QCOMPARE(sim().state().value("faults").toArray().size(), 0); // the endless body was really asked for
}

// --- bundles -----------------------------------------------------------------------------

void TestDownloads::bundleHashSkipChecksFolder_data()
{
    QTest::addColumn<QStringList>("folderFiles"); // files in the bundle folder before the run
    QTest::addColumn<QString>("marker");          // "this" archive's MD5, an "other" one, or "" for none
    QTest::addColumn<int>("hits");

    QTest::newRow("no folder: fetched again") << QStringList() << "" << 1;
    // spot.class alone without a marker does not make the folder count as unpacked.
    QTest::newRow("only spot.class, no marker: fetched again") << QStringList{"spot.class"} << "" << 1;
    QTest::newRow("files but no marker (cut off, or unpacked by an older version): fetched again")
        << QStringList{"spot.class", "page1.xps"} << "" << 1;
    // A marker with another archive's MD5 means the folder belongs to a different version.
    QTest::newRow("marker of another archive: fetched again") << QStringList{"spot.class", "page1.xps"} << "other" << 1;
    QTest::newRow("marker of this archive: skipped") << QStringList{"spot.class", "page1.xps"} << "this" << 0;
    // A folder with only the class file, here in upper case, is accepted when its marker matches.
    QTest::newRow("SPOT.CLASS alone with its marker (a news bundle): skipped") << QStringList{"SPOT.CLASS"} << "this"
                                                                                << 0;
}

void TestDownloads::bundleHashSkipChecksFolder()
{
    QFETCH(QStringList, folderFiles);
    QFETCH(QString, marker);
    QFETCH(int, hits);

    // The password is lower case; the tenant "TENANT-1" passed to run lower-cases to match it.
    const QByteArray zip = makeBundle(_tmp->path(), "zipcrypto", "tenant-1",
                                      {{"spot.class", "<Spot/>"}, {"page1.xps", pageBytes("page")}});
    QVERIFY(!zip.isEmpty());
    const QString url = _server->add("/b.xap", zip);
    const QString target = _root + "/content/Spot.xap";
    // The archive already on disk has the same bytes as the manifest's hash, so only the folder's
    // state decides whether it is fetched again.
    QVERIFY(writeFile(target, zip));
    for (const QString &name : folderFiles)
        QVERIFY(writeFile(_root + "/content/Spot/" + name, "x"));
    if (!marker.isEmpty())
        QVERIFY(writeFile(_root + "/content/Spot/" + ::bundleMarkerName(), marker == "this" ? md5Hex(zip) : md5Hex("other")));

    const DownloadCounts counts = run({entry("#contentroot#", "Spot", ".xap", url, md5Upper(zip))}, "TENANT-1");
    QCOMPARE(_server->hits.value("/b.xap"), hits);
    // A skip counts once, and a fetch counts as one unpacked bundle.
    QCOMPARE(counts.skipped, 1 - hits);
    QCOMPARE(counts.bundles, hits);
    QCOMPARE(counts.failed, 0);
    // After either path, the archive and folder must be usable together.
    QVERIFY(::bundleUsable(target, md5Hex(zip)));
    // A fetched bundle overwrites the dummy "x" files with the archive's content.
    if (hits)
        QCOMPARE(readAll(_root + "/content/Spot/page1.xps"), pageBytes("page"));
}

void TestDownloads::bundleIsUnpacked_data()
{
    QTest::addColumn<QString>("encryption");
    QTest::newRow("ZipCrypto") << "zipcrypto";
    QTest::newRow("AES-256") << "aes256";
    QTest::newRow("unencrypted") << "none";
}

void TestDownloads::bundleIsUnpacked()
{
    QFETCH(QString, encryption);
    // The password is the tenant id in lower case; the server sends it in upper case.
    const QByteArray zip = makeBundle(_tmp->path(), encryption, "8c4f2e71-0b1d",
                                      {{"spot.class", "<Spot/>"},
                                       {"page1.xps", pageBytes("one")},
                                       {"media/clip.bin", pageBytes("two")},
                                       {"empty.txt", QByteArray("")}});
    QVERIFY(!zip.isEmpty());
    const QString url = _server->add("/s.xap", zip);
    const QString folder = _root + "/content/Spot";
    // A stale file the archive replaces, and a leftover the archive does not contain.
    QVERIFY(writeFile(folder + "/page1.xps", "stale page"));
    QVERIFY(writeFile(folder + "/leftover.txt", "not in the archive"));

    // The extension is in upper case, and the archive keeps it on disk.
    const DownloadCounts counts = run({entry("#contentroot#", "Spot", ".XAP", url, md5Upper(zip))}, "8C4F2E71-0B1D");
    QCOMPARE(counts.failed, 0);
    QCOMPARE(counts.bundles, 1);
    QCOMPARE(readAll(_root + "/content/Spot.XAP"), zip);
    QCOMPARE(readAll(folder + "/page1.xps"), pageBytes("one"));
    QCOMPARE(readAll(folder + "/media/clip.bin"), pageBytes("two"));
    // An empty entry still becomes a file.
    QVERIFY(QFileInfo(folder + "/empty.txt").isFile());
    // Unpacking overwrites but never removes: the leftover stays.
    QCOMPARE(readAll(folder + "/leftover.txt"), QByteArray("not in the archive"));
    // Nothing but the archive's files, the leftover and the marker of a whole unpack: no
    // temporary files or folders remain.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             (QStringList{::bundleMarkerName(), "empty.txt", "leftover.txt", "page1.xps", "spot.class"}));
    // The only subfolder is the one from the archive; no temporary folders remain.
    QCOMPARE(QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"media"});
    QVERIFY(::bundleUsable(_root + "/content/Spot.XAP", md5Hex(zip)));
    QVERIFY(!QFile::exists(_root + "/content/Spot.XAP.part"));
}

void TestDownloads::wrongPasswordFailsJobMovesNothing_data()
{
    QTest::addColumn<QString>("encryption");
    QTest::newRow("ZipCrypto") << "zipcrypto";
    QTest::newRow("AES-256") << "aes256";
}

void TestDownloads::wrongPasswordFailsJobMovesNothing()
{
    QFETCH(QString, encryption);
    const QByteArray zip = makeBundle(_tmp->path(), encryption, "right",
                                      {{"spot.class", "<Spot/>"}, {"page1.xps", pageBytes("page")}});
    QVERIFY(!zip.isEmpty());
    const QString url = _server->add("/w.xap", zip);

    // An archive that cannot be unpacked does not move into place: the next run fetches it again.
    const DownloadCounts counts = run({entry("#contentroot#", "Spot", ".xap", url, md5Upper(zip))}, "WRONG");
    // The download succeeds, but the failed unpack counts as a failed job and not as a bundle.
    QCOMPARE(counts.failed, 1);
    QCOMPARE(counts.bundles, 0);
    QVERIFY(!QFile::exists(_root + "/content/Spot.xap"));
    QVERIFY(!QFile::exists(_root + "/content/Spot.xap.part"));
    QVERIFY(!QFile::exists(_root + "/content/Spot")); // a new bundle's folder is gone again
    // With no hash given, the bundle is still not usable, since neither archive nor folder exists.
    QVERIFY(!::bundleUsable(_root + "/content/Spot.xap"));

    // The same archive throws when unpacked directly.
    QVERIFY(writeFile(_tmp->path() + "/w.xap", zip));
    QVERIFY_THROWS_EXCEPTION(SyncError, ::extractXapSync(_tmp->path() + "/w.xap", _tmp->path() + "/direct",
                                                        QString("wrong")));
}

void TestDownloads::incompleteUnpackIsRepaired_data()
{
    QTest::addColumn<QString>("cause");
    QTest::newRow("an entry is corrupt") << "corrupt";
#ifdef Q_OS_UNIX
    // Only on Unix, where FileSizeLimit exists to make writes fail part-way.
    QTest::newRow("a write fails half-way (as on a full disk)") << "write";
#endif
}

void TestDownloads::incompleteUnpackIsRepaired()
{
    QFETCH(QString, cause);
    const QString target = _root + "/content/Spot.xap";
    const QString folder = _root + "/content/Spot";

    // Version 1 stands, unpacked whole.
    const QByteArray v1 = makeBundle(_tmp->path(), "none", {}, {{"spot.class", "<Spot/>"}, {"page1.xps", pageBytes("one")}});
    QVERIFY(!v1.isEmpty());
    // An unencrypted archive, unpacked with no password.
    installBundle(target, v1, {});
    // QVERIFY failures inside installBundle return only from the helper, so the test stops here
    // itself.
    if (QTest::currentTestFailed())
        return;
    // Snapshot of version 1's folder, marker included, compared after the failed update.
    const QMap<QString, QByteArray> v1Folder = folderContent(folder);

    // Version 2 cannot be unpacked whole.
    const QString v2Path = _tmp->path() + "/v2.xap";
    // libzip writes the archive, so the offset of the big entry's name can be found in the raw
    // bytes.
    QVERIFY(makeRawZip(v2Path, {{"spot.class", "<Spot v='2'/>"}, {"page1.xps", pageBytes("two")},
                                {"big.bin", bigText(3 * 1024 * 1024)}}));
    const QByteArray v2 = readAll(v2Path);
    QByteArray broken = v2;
    if (cause == "corrupt") {
        // Flip bytes in the middle of the big entry's compressed data.
        const qsizetype at = broken.indexOf("big.bin") + 200;
        // The name must be found and the eight bytes must lie inside the archive.
        QVERIFY(at > 200 && at + 10 < broken.size());
        for (int i = 0; i < 8; ++i)
            broken[at + i] = char(broken[at + i] ^ 0x5a);
    }
    // The archive stays under 1 MiB, so it fits under the file size limit while its 3 MiB big
    // entry does not.
    QVERIFY(v2.size() < 1024 * 1024);
    _server->add("/v2", broken);
    {
#ifdef Q_OS_UNIX
        std::optional<FileSizeLimit> limit;
        if (cause == "write") {
            limit.emplace(1024 * 1024); // the archive fits, its big entry does not
            QVERIFY(limit->ok);
        }
#endif
        // The manifest's hash is that of the broken bytes, so the download succeeds and only the
        // unpack can fail.
        const DownloadCounts counts = run({entry("#contentroot#", "Spot", ".xap", _server->url("/v2"), md5Upper(broken))});
        // The file size limit ends with this scope, before the repair run.
        QCOMPARE(counts, (DownloadCounts{1, 0, 1, 0, 0}));
    }
    // Nothing of version 2 moved in: the archive and the folder of version 1 stand as they were.
    QCOMPARE(readAll(target), v1);
    QVERIFY(!QFile::exists(target + ".part"));
    QCOMPARE(folderContent(folder), v1Folder);
    QVERIFY(::bundleUsable(target, md5Hex(v1)));
    // The marker still names version 1, never the broken archive.
    QVERIFY(!::bundleUsable(target, md5Hex(broken)));

    // The cause is gone (the server sends a sound archive, or the disk has room again): the
    // next run fetches and unpacks version 2.
    _server->add("/v2", v2);
    const DownloadCounts counts = run({entry("#contentroot#", "Spot", ".xap", _server->url("/v2"), md5Upper(v2))});
    // One download and one unpacked bundle, with nothing failed.
    QCOMPARE(counts, (DownloadCounts{1, 0, 0, 0, 1}));
    QCOMPARE(readAll(target), v2);
    QCOMPARE(readAll(folder + "/page1.xps"), pageBytes("two"));
    QCOMPARE(readAll(folder + "/big.bin"), bigText(3 * 1024 * 1024));
    QVERIFY(::bundleUsable(target, md5Hex(v2)));
}

void TestDownloads::newsBundleSkippedOnSecondRun()
{
    // A news bundle holds nothing but its ".class" file.
    const QByteArray zip = makeBundle(_tmp->path(), "zipcrypto", "t-1", {{"news.class", "<News/>"}});
    QVERIFY(!zip.isEmpty());
    const QList<soap::ManifestEntry> entries{
        entry("#contentroot#", "Laufband", ".xap", _server->add("/n", zip), md5Upper(zip))};
    // The first run downloads and unpacks; the second finds archive and marker in place and counts
    // a skip.
    QCOMPARE(run(entries, "T-1"), (DownloadCounts{1, 0, 0, 0, 1}));
    QCOMPARE(run(entries, "T-1"), (DownloadCounts{1, 1, 0, 0, 0}));
    // The second run does not request the archive at all.
    QCOMPARE(_server->hits.value("/n"), 1);
    QCOMPARE(readAll(_root + "/content/Laufband/news.class"), QByteArray("<News/>"));
}

void TestDownloads::unpackLimits_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("compression ratio (50 MB of zeros)") << "ratio";
    QTest::newRow("total size past the maximum") << "total";
    QTest::newRow("free space would fall below the reserve") << "reserve";
    QTest::newRow("headers understate the sizes") << "lying";
}

void TestDownloads::unpackLimits()
{
    QFETCH(QString, kind);
    // The folder holds a finished earlier version and a file of the player's own.
    const QString folder = _tmp->path() + "/content/Spot";
    const QByteArray v1 = makeBundle(_tmp->path(), "none", {}, {{"spot.class", "<Spot/>"}, {"page1.xps", pageBytes("one")}});
    QVERIFY(!v1.isEmpty());
    installBundle(folder + ".xap", v1, {});
    if (QTest::currentTestFailed())
        return;
    // A file the archive does not contain; it must survive the refused unpack.
    QVERIFY(writeFile(folder + "/notes.txt", "kept"));
    const QMap<QString, QByteArray> before = folderContent(folder);

    const QString bomb = _tmp->path() + "/bomb.xap";
    UnpackLimits limits;
    if (kind == "ratio" || kind == "lying") {
        // 50,000,000 zero bytes compress to under 200,000, a ratio of more than 250:1.
        QVERIFY(makeRawZip(bomb, {{"page1.xps", pageBytes("two")}, {"zeros.bin", QByteArray(50 * 1000 * 1000, '\0')}}));
        QVERIFY(QFileInfo(bomb).size() < 200 * 1000);
    } else {
        // 3 MiB of bigText compresses too poorly to trip the ratio check, so only the size and
        // reserve limits can refuse it.
        QVERIFY(makeRawZip(bomb, {{"page1.xps", pageBytes("two")}, {"big.bin", bigText(3 * 1024 * 1024)}}));
    }
    // A 2 MiB maximum, below the 3 MiB entry.
    if (kind == "total")
        limits.maxBytes = 2 * 1024 * 1024;
    // A reserve of 2^60 bytes, which no disk can keep free.
    if (kind == "reserve")
        limits.reserveBytes = qint64(1) << 60;
    if (kind == "lying") {
        // Both size fields of every header claim 1,000 bytes for the 50 MB entry.
        QByteArray bytes = readAll(bomb);
        const quint32 claimed = 1000;
        const quint32 real = 50 * 1000 * 1000;
        // Both four-byte patterns are taken from the values' in-memory bytes.
        const QByteArray realLe(reinterpret_cast<const char *>(&real), 4);
        const QByteArray claimedLe(reinterpret_cast<const char *>(&claimed), 4);
        QCOMPARE(bytes.count(realLe), 2); // local header and central directory
        // Both headers then claim 1000 bytes, so only the data actually unpacked can reveal the
        // real size.
        bytes.replace(realLe, claimedLe);
        QVERIFY(writeFile(bomb, bytes));
    }

    bool tooBig = false;
    // DlTooBig is caught first; any other SyncError fails the test with its message.
    try {
        ::extractXapSync(bomb, folder, std::nullopt, limits);
    } catch (const DlTooBig &) {
        tooBig = true;
    } catch (const SyncError &e) {
        QFAIL(qPrintable("not refused as too big: " + e.message()));
    }
    QVERIFY(tooBig);
    // The earlier version and notes.txt stay exactly as they were.
    QCOMPARE(folderContent(folder), before);
    // No temporary subfolder is left in the bundle folder.
    QCOMPARE(QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestDownloads::zipBombRefusedInRun()
{
    const QString target = _root + "/content/Spot.xap";
    const QByteArray v1 = makeBundle(_tmp->path(), "none", {}, {{"spot.class", "<Spot/>"}, {"page1.xps", pageBytes("one")}});
    QVERIFY(!v1.isEmpty());
    installBundle(target, v1, {});
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QByteArray> before = folderContent(_root + "/content/Spot");

    // One entry of 50,000,000 zero bytes, refused by the run's own limits without any adjustment.
    QVERIFY(makeRawZip(_tmp->path() + "/bomb.xap", {{"zeros.bin", QByteArray(50 * 1000 * 1000, '\0')}}));
    const QByteArray bomb = readAll(_tmp->path() + "/bomb.xap");
    const DownloadCounts counts = run({entry("#contentroot#", "Spot", ".xap", _server->add("/bomb", bomb), md5Upper(bomb))});

    // The download succeeds, but the refused unpack counts as the one failure.
    QCOMPARE(counts, (DownloadCounts{1, 0, 1, 0, 0}));
    QCOMPARE(readAll(target), v1);
    QVERIFY(!QFile::exists(target + ".part"));
    QCOMPARE(folderContent(_root + "/content/Spot"), before);
    QVERIFY(::bundleUsable(target, md5Hex(v1)));
    QStringList refusals;
    for (const LogLine &line : std::as_const(_log))
        if (line.message.startsWith("ABGEWIESEN") && line.level == LogLevel::error)
            refusals << line.message;
    // Exactly one refusal at error level, naming the archive as too big.
    QCOMPARE(refusals, QStringList{"ABGEWIESEN (zu groß): " + target});
}

void TestDownloads::zipCryptoKeyThatPassesOpenStillFails()
{
    // ZipCrypto checks a password against one byte only, so about one wrong password in 256 opens
    // an entry; the garbage then shows only while reading. Find such a password for this archive.
    const QByteArray zip = makeBundle(_tmp->path(), "zipcrypto", "right", {{"page1.xps", pageBytes("page")}});
    QVERIFY(!zip.isEmpty());
    const QString bundle = _tmp->path() + "/lucky.xap";
    QVERIFY(writeFile(bundle, zip));
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(bundle).constData(), ZIP_RDONLY, &error);
    QVERIFY(za);
    QString lucky;
    // At about 1 in 256 per try, missing in all 20,000 tries has a chance near e^-78.
    for (int i = 0; i < 20000 && lucky.isEmpty(); ++i) {
        const QByteArray candidate = "wrong-" + QByteArray::number(i);
        // Opening succeeds only when the one-byte check in the entry's header matches the
        // candidate.
        if (zip_file_t *f = zip_fopen_index_encrypted(za, 0, 0, candidate.constData())) {
            zip_fclose(f);
            lucky = QString::fromLatin1(candidate);
        }
    }
    zip_discard(za);
    QVERIFY(!lucky.isEmpty());

    // The password opens the entry, yet unpacking must still throw.
    QVERIFY_THROWS_EXCEPTION(SyncError, ::extractXapSync(bundle, _tmp->path() + "/lucky", lucky));
    // Nothing may be written from the garbage.
    QVERIFY(!QFile::exists(_tmp->path() + "/lucky/page1.xps"));
}

void TestDownloads::entriesOutsideFolderAreSkipped()
{
    const QString bundle = _tmp->path() + "/work/evil.xap";
    QVERIFY(QDir().mkpath(_tmp->path() + "/work"));
    // An absolute name, in the encoding the file system uses.
    const QByteArray absoluteName = QFile::encodeName(_tmp->path() + "/abs.dll");
    // Three names climb out with ".." using backslashes, slashes or both, and one is absolute.
    // "dir/" is a folder entry; "sub\ok.txt" and "a/../b.txt" stay inside the folder.
    QVERIFY(makeRawZip(bundle, {
                                   {"..\\evil.dll", "MZ1"},
                                   {"../evil2.dll", "MZ2"},
                                   {"sub\\..\\..\\evil3.dll", "MZ3"},
                                   {absoluteName, "MZ4"},
                                   {"dir/", ""},
                                   {"sub\\ok.txt", "ok"},
                                   {"a/../b.txt", "b"},
                               }));
    const QString folder = _tmp->path() + "/work/evil";
    ::extractXapSync(bundle, folder, std::nullopt);

    // A backslash acts as a separator, so "sub\ok.txt" lands in the subfolder "sub".
    QCOMPARE(readAll(folder + "/sub/ok.txt"), QByteArray("ok"));
    // "a/../b.txt" stays inside the folder and resolves to b.txt.
    QCOMPARE(readAll(folder + "/b.txt"), QByteArray("b"));
    for (const QString &name : QStringList{"evil.dll", "evil2.dll", "evil3.dll"}) {
        QVERIFY2(!QFile::exists(_tmp->path() + "/work/" + name), qPrintable(name));
        QVERIFY2(!QFile::exists(_tmp->path() + "/" + name), qPrintable(name));
    }
    QVERIFY(!QFile::exists(_tmp->path() + "/abs.dll"));
    // The absolute name is also not recreated below the target folder.
    QVERIFY(!QFile::exists(folder + _tmp->path() + "/abs.dll"));
}

void TestDownloads::unreadableArchiveThrows()
{
    const QString bundle = _tmp->path() + "/broken.xap";
    QVERIFY(writeFile(bundle, "this is not a zip archive"));
    // Neither text that is not a ZIP nor a missing file may pass silently.
    QVERIFY_THROWS_EXCEPTION(SyncError, ::extractXapSync(bundle, _tmp->path() + "/broken", std::nullopt));
    QVERIFY_THROWS_EXCEPTION(SyncError, ::extractXapSync(_tmp->path() + "/missing.xap", _tmp->path() + "/m",
                                                        std::nullopt));
}

// --- the run -----------------------------------------------------------------------------

void TestDownloads::progressPairs_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<QList<int>>("reportedDone");

    QList<int> every;
    // With 13 jobs, every finished job is reported.
    for (int i = 1; i <= 13; ++i)
        every << i;
    QTest::newRow("13 jobs: after every job") << 13 << every;

    QList<int> percentSteps{1}; // the first finished job is the first report (0 %)
    // With 1000 jobs, the percentage changes every 10 jobs: reports at 1, 10, 20 and so on up to
    // 1000, 101 in all.
    for (int i = 10; i <= 1000; i += 10)
        percentSteps << i;
    QTest::newRow("1000 jobs: when the percentage changes and at the end") << 1000 << percentSteps;
}

void TestDownloads::progressPairs()
{
    QFETCH(int, total);
    QFETCH(QList<int>, reportedDone);

    const QString url = _server->add("/t", "t");
    DownloadArgs args;
    // All jobs fetch the same URL into different targets.
    for (int i = 0; i < total; ++i)
        args.jobs.append(DownloadJob{url, {}, _root + QStringLiteral("/content/t%1").arg(i), {}, false});
    QList<QPair<int, int>> pairs;
    bool allOnMainThread = true;
    QObject receiver;
    // progressTo delivers to the receiver's thread; the lambda checks that this is the main thread
    // for every report.
    args.progress = progressTo(&receiver, [&](int done, int all) {
        allOnMainThread = allOnMainThread && QThread::currentThread() == thread();
        pairs.append({done, all});
    });

    // Calls the worker directly, without planning and without runDownloads' summary line.
    const DownloadCounts counts = awaitTask(::spawnDownloadWorker(args));
    QCOMPARE(counts.done, total);
    QCOMPARE(counts.failed, 0);
    // QTRY waits because queued reports may still arrive after the task has finished.
    QTRY_COMPARE(pairs.size(), reportedDone.size());
    QList<int> done;
    for (const auto &[d, all] : pairs) {
        done << d;
        // Every report states the total number of jobs.
        QCOMPARE(all, total);
    }
    QCOMPARE(done, reportedDone);
    QVERIFY(allOnMainThread);
}

void TestDownloads::emptyManifestSummary()
{
    const DownloadCounts counts = run({});
    QCOMPARE(counts, DownloadCounts());
    // Even an empty manifest logs exactly one summary, with all counts at zero, at info level.
    QCOMPARE(_log.size(), 1);
    QCOMPARE(_log[0].message, "Downloads: 0 geladen, 0 per Hash übersprungen, 0 fehlgeschlagen, 0 Bundles entpackt.");
    QVERIFY(_log[0].level == LogLevel::info);
}

void TestDownloads::workerAndMainThreadAgree()
{
    const QByteArray zip = makeBundle(_tmp->path(), "zipcrypto", "t-9", {{"spot.class", "<Spot/>"}, {"p.xps", "p"}});
    QVERIFY(!zip.isEmpty());
    const QByteArray image("jpeg bytes");
    // A deletion, a new download, a local file that matches its hash, a URL that answers 404, a
    // navigation page and a bundle.
    const QList<soap::ManifestEntry> entries{
        entry("#contentroot#", "gone", ".mp4", {}, {}, 1),
        entry("#root#\\Screens", "bg", ".jpg", _server->add("/bg", image), md5Upper(image)),
        entry("#contentroot#", "same", ".png", _server->add("/same", "same"), md5Upper("same")),
        entry("#contentroot#", "missing", ".png", _server->url("/nothing-here"), {}),
        entry("#contentroot#\\Navigation", "5", ".html", _server->add("/nav", "nav"), {}),
        entry("#contentroot#", "Spot", ".xap", _server->add("/spot", zip), md5Upper(zip)),
    };

    struct Result
    {
        DownloadCounts counts;
        QList<LogLine> log;
        bool onWorker = false;
        QByteArray image;
    };
    // Each run gets its own root, so the worker run and the fallback run start from the same
    // files.
    const auto runOnce = [&](const QString &root, bool failWorker) {
        Result r;
        if (!writeFile(root + "/content/gone.mp4", "old") || !writeFile(root + "/content/same.png", "same"))
            qFatal("cannot prepare %s", qPrintable(root));
        const DlLog log = [&r](const QString &m, LogLevel l) { r.log.append({m, l}); };
        DownloadArgs args = planDownloads(root, entries, "T-9", log);
        QThread *main = QThread::currentThread();
        // Remembers whether the most recent report came from another thread than the main one.
        args.progress = [&r, main](int, int) { r.onWorker = QThread::currentThread() != main; };
        DlSpawn spawn = ::spawnDownloadWorker;
        if (failWorker)
            spawn = [](DownloadArgs) -> QCoro::Task<DownloadCounts> { throw SyncError("Testfehler"); };
        r.counts = awaitTask(runDownloads(args, log, spawn));
        r.image = readAll(root + "/Screens/bg.jpg");
        return r;
    };

    const Result worker = runOnce(_tmp->path() + "/a", false);
    const Result fallback = runOnce(_tmp->path() + "/b", true);

    // Five jobs done, one skipped (same.png), one failed (404), one deletion and one bundle.
    const DownloadCounts expected{5, 1, 1, 1, 1};
    QCOMPARE(worker.counts, expected);
    QCOMPARE(fallback.counts, expected);
    QVERIFY(worker.onWorker);
    QVERIFY(!fallback.onWorker);
    QCOMPARE(worker.image, image);
    QCOMPARE(fallback.image, image);

    // Three downloaded, matching 5 done minus 1 skipped minus 1 failed.
    const QString summary = "Downloads: 3 geladen, 1 per Hash übersprungen, 1 fehlgeschlagen, 1 Bundles entpackt.";
    QCOMPARE(worker.log.size(), 1);
    QCOMPARE(worker.log[0].message, summary);
    // The fallback logs a warning with the spawn's error and then the same summary.
    QCOMPARE(fallback.log.size(), 2);
    QCOMPARE(fallback.log[0].message, "Download-Isolate nicht verfügbar (Testfehler) — im Haupt-Isolate.");
    QVERIFY(fallback.log[0].level == LogLevel::warn);
    QCOMPARE(fallback.log[1].message, summary);
}

void TestDownloads::eventLoopKeepsRunning_data()
{
    QTest::addColumn<bool>("onWorker");
    QTest::newRow("worker thread") << true;
    QTest::newRow("main-thread fallback") << false;
}

void TestDownloads::eventLoopKeepsRunning()
{
    QFETCH(bool, onWorker);
    // Hashing a large local file, unpacking a bundle and waiting for a slow answer must all
    // leave this thread's event loop free.
    const QByteArray big(64 * 1024 * 1024, 'x');
    // 64 MiB to hash locally, long enough to show a loop blocked by hashing.
    QVERIFY(writeFile(_root + "/content/big.bin", big));
    const QByteArray zip = makeBundle(_tmp->path(), "none", {}, {{"page.xps", pageBytes("p")}});
    const QByteArray slowBody("slow");
    // One byte at once, then 800 ms before the rest.
    _server->routes["/slow"] = CannedServer::Route{200, slowBody, 1, 800, false};
    const QList<soap::ManifestEntry> entries{
        entry("#contentroot#", "big", ".bin", _server->add("/big", "never"), md5Upper(big)),
        entry("#contentroot#", "slow", ".txt", _server->url("/slow"), md5Upper(slowBody)),
        entry("#contentroot#", "B", ".xap", _server->add("/b", zip), md5Upper(zip)),
    };
    DownloadArgs args = planDownloads(_root, entries, {}, {});
    DlSpawn spawn = ::spawnDownloadWorker;
    if (!onWorker)
        spawn = [](DownloadArgs) -> QCoro::Task<DownloadCounts> { throw SyncError("aus"); };

    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    // A tick every 20 ms; in the 800 ms stall alone, an idle loop could tick about 40 times.
    ticker.start(20);
    const DownloadCounts counts = awaitTask(runDownloads(args, {}, spawn));
    ticker.stop();

    // Three jobs done, one skipped (the big file) and one bundle unpacked.
    QCOMPARE(counts, (DownloadCounts{3, 1, 0, 0, 1}));
    // The slow answer alone takes 800 ms: a blocked loop would have ticked at most once.
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
}

// A core application is enough: sockets, processes and timers need no GUI.
QTEST_GUILESS_MAIN(TestDownloads)
#include "test_downloads.moc"
