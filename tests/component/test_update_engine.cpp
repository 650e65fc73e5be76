/*
 * Runs UpdateEngine end to end against a real slot layout in a fresh temporary folder, with a
 * signed manifest and a ZIP artifact served over loopback HTTP by FileServer. Each test builds the
 * layout with makeLayout, routes the manifest and artifact, creates the engine with makeEngine,
 * awaits one checkNow, and then inspects the pointer files, the slot folders, the staging folder,
 * the SyncLog lines and the restart count. init recreates the temporary folder, the server and the
 * log before every test function and data row, while initTestCase makes both key pairs once, after
 * sodium_init. The data-driven tests share one body per test, which switches on the row's string
 * to inject a single fault.
 */
#include "storage/clock.h"
#include "storage/slot_layout.h"
#include "storage/sync_log.h"
#include "storage/zip_archive.h"
#include "update/update_engine.h"
#include "update/update_logic.h"

#include "support/await_task.h"
#include "support/wait_for.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>

#include <memory>

using namespace update_logic;
using nlohmann::ordered_json;

namespace {

// A small HTTP/1.1 server on 127.0.0.1 with one fixed answer per path; counts the requests.
class FileServer : public QObject
{
public:
    // One canned reply for a path; onData reads every field when it builds the response.
    struct Route
    {
        // The defaults give a 200 with an empty body, and the three-argument form allows brace
        // rows such as {302, "moved", url} for redirects.
        Route(int status = 200, QByteArray body = {}, QByteArray location = {})
            : status(status), body(std::move(body)), location(std::move(location))
        {
        }

        int status = 200;
        QByteArray body;
        QByteArray location;       // sent as Location when not empty
        bool announceLength = true; // false: the body ends with the connection
        bool cutHalfway = false;   // announce the whole body, send half, close
    };

    // listen() with no port picks a free loopback port, which port() then reports. Each accepted
    // socket gets its own readyRead handler and is deleted once it disconnects.
    FileServer()
    {
        _server.listen(QHostAddress::LocalHost);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several queued sockets, so the loop drains
            // them all.
            while (QTcpSocket *s = _server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
                // Using the socket itself as the context ties this connection's lifetime to the
                // socket.
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

    // QHash::insert replaces any earlier route for the same path, so calling serveManifest a
    // second time overrides the first manifest.
    void route(const QByteArray &path, Route r) { _routes.insert(path, std::move(r)); }
    // A path that was never requested yields 0.
    int hits(const QByteArray &path) const { return _hits.value(path); }
    quint16 port() const { return _server.serverPort(); }
    // Always uses the numeric host 127.0.0.1. The redirect tests rely on this, because they point
    // at "localhost" to get a different host name on the same port.
    QString url(const QByteArray &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(QString::fromLatin1(path));
    }

private:
    // Gathers bytes per socket until the blank line that ends the headers, ignores any request
    // body, and answers once. The path is the second space-separated word of the request line, as
    // in "GET /art.zip HTTP/1.1". The hit is counted before the lookup, so unrouted paths are
    // counted too and answered with 404 "not found".
    void onData(QTcpSocket *s)
    {
        QByteArray &buffer = _buffers[s];
        buffer += s->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        // The buffer is dropped once the head is complete, so _buffers keeps no entry for a socket
        // that has been answered.
        _buffers.remove(s);
        const QByteArray path = requestLine.value(1);
        ++_hits[path];
        const Route r = _routes.value(path, Route{404, "not found"});
        // The reason phrase is a fixed placeholder; only the status code carries meaning.
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\n";
        if (!r.location.isEmpty())
            head += "Location: " + r.location + "\r\n";
        // Without Content-Length the client can only find the body's end when the connection
        // closes, which the "Connection: close" header and disconnectFromHost provide.
        if (r.announceLength)
            head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        // With cutHalfway, a 100-byte body is announced as 100 but only 50 bytes are sent before
        // the close, so the client sees the body end early.
        s->write(head + (r.cutHalfway ? r.body.left(r.body.size() / 2) : r.body));
        // disconnectFromHost closes only after the pending write has gone out, so the reply is not
        // lost.
        s->disconnectFromHost();
    }

    QTcpServer _server;
    QHash<QByteArray, Route> _routes;
    QHash<QByteArray, int> _hits;
    // Partial request heads, keyed by socket; an entry lives only until its head is complete.
    QHash<QTcpSocket *, QByteArray> _buffers;
};

// Raw libsodium signing keys, kept as byte arrays of the sizes crypto_sign uses.
struct KeyPair
{
    QByteArray publicKey;
    QByteArray secretKey;
};

// Needs sodium_init to have run first, which initTestCase does before calling this.
KeyPair newKeyPair()
{
    KeyPair k;
    k.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    k.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(k.publicKey.data()),
                        reinterpret_cast<unsigned char *>(k.secretKey.data()));
    return k;
}

// The manifest with a "signature" made with `secretKey` over its canonical bytes.
ordered_json signedWith(ordered_json manifest, const QByteArray &secretKey)
{
    // Removing any old signature keeps it out of the signed bytes, and lets an already signed
    // manifest be signed again over the same content.
    manifest.erase("signature");
    const QByteArray bytes = canonicalSignedBytes(manifest);
    // Holds the detached signature; the nullptr means the signature length is not reported back.
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(bytes.constData()), quint64(bytes.size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    // The signature field is the "ed25519:" prefix followed by the signature in Base64.
    manifest["signature"] = "ed25519:" + signature.toBase64().toStdString();
    return manifest;
}

// Lower-case hex; manifestFor upper-cases it and pads it with spaces.
QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A missing or unreadable file gives an empty array, the same as an empty file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first; returns true only if the file opened and every byte was
// written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Every file below `dir` (hidden ones too) with its bytes.
QMap<QString, QByteArray> snapshot(const QString &dir)
{
    // Keys are paths relative to `dir`, so maps taken from different folders or at different times
    // compare by names and contents. A folder that does not exist gives an empty map, the same as
    // an empty folder.
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(dir).relativeFilePath(path), readFile(path));
    }
    return files;
}

// What the publisher ships: the player program, a library in a sub-folder written the Windows
// way, entries that climb out of the slot, a folder entry and a health mark that must not
// count.
QByteArray playerArchive()
{
    // The 0755 mode on the player entry is what the executable check in
    // stagesUpdateIntoInactiveSlot looks for.
    return zip_archive::buildInMemory({
        {QStringLiteral("qiro-player"), "new player", 0755, {}},
        {QStringLiteral("bin\\x.dll"), "library", 0644, {}},
        {QStringLiteral("..\\evil.txt"), "evil", 0644, {}},
        {QStringLiteral("lib/../../escape.txt"), "escape", 0644, {}},
        {QStringLiteral("docs/"), {}, 0644, {}},
        {QStringLiteral(".healthy"), "2026-03-02T10:00:00 0.2.0\n", 0644, {}},
    });
}

} // namespace

// The update engine against a real slot layout in a temp folder, real HTTP on 127.0.0.1, real
// ZIP archives and manifests signed here with libsodium.
class TestUpdateEngine : public QObject
{
    Q_OBJECT

    KeyPair _publisher;
    // Signs manifests with a key the engine never pins.
    KeyPair _stranger;
    std::unique_ptr<QTemporaryDir> _tmp;
    std::unique_ptr<FileServer> _server;
    std::unique_ptr<SyncLog> _log;
    // Counted by the restart hook that makeEngine installs; init resets it.
    int _restarts = 0;
    QString _manifestUrl;             // the engine's manifest URL when not the test server's
    bool _keysFromEnvironment = false; // the engine reads the pinned keys itself

    // The layout's root folder inside the temporary folder.
    QString root() const { return _tmp->filePath(QStringLiteral("QIROPlayer")); }

    // Slot `active` (as spelled on disk) runs and is current; the other slot holds an old copy.
    SlotLayout makeLayout(const QString &activeFolder)
    {
        // The other slot is derived from the lower-cased name, so "A" and "a" give the same other
        // slot.
        const QString other = SlotLayout::otherSlot(activeFolder.toLower());
        // QVERIFY returns from the function it sits in, and a void lambda lets it do so inside a
        // function that must return a SlotLayout; a failed step marks the test failed and the code
        // goes on.
        [&] {
            QVERIFY(writeFile(root() + "/" + activeFolder + "/qiro-player", "running player"));
            QVERIFY(writeFile(root() + "/" + activeFolder + "/.version", "0.1.0"));
            QVERIFY(writeFile(root() + "/" + other + "/keep.txt", "previous copy"));
            // current.txt holds the lower-case slot name even when the folder on disk is spelled
            // "A".
            QVERIFY(writeFile(root() + "/current.txt", activeFolder.toLower().toLatin1()));
        }();
        // The layout is detected from the path of the running program inside the active slot.
        const std::optional<SlotLayout> layout = SlotLayout::detect(root() + "/" + activeFolder + "/qiro-player");
        // If detection fails, a layout at a path that does not exist keeps the function returning
        // a value, and the test's later comparisons then fail.
        return layout.value_or(SlotLayout(QStringLiteral("/nonexistent"), QStringLiteral("a")));
    }

    // The digest is upper-cased and padded with spaces, so the engine has to normalize it before
    // comparing. A rollout of 100 percent puts every device in the ring, and the single artifact
    // is keyed by platformKey().
    static ordered_json manifestFor(const QString &version, const QString &artifactUrl, const QByteArray &archive)
    {
        ordered_json artifact = {{"url", artifactUrl.toStdString()},
                                 {"sha256", " " + sha256Hex(archive).toUpper().toStdString() + " "}};
        return ordered_json{{"schema", 1},
                            {"version", version.toStdString()},
                            {"rollout", {{"percent", 100}}},
                            {"artifacts", {{platformKey().toStdString(), artifact}}}};
    }

    void serveManifest(const ordered_json &manifest)
    {
        // Served pretty-printed with an indent of 2; the signature covers the canonical bytes, so
        // this layout must not affect verification.
        _server->route("/stable.json", {200, QByteArray::fromStdString(manifest.dump(2))});
    }

    // By default only the publisher's key is pinned, and an explicit empty list gives an engine
    // with no keys. detectSlots is false, so the engine uses only the layout passed in, and
    // nullopt means it has none. maxArtifactBytes defaults to 1 GiB (1 << 30).
    std::unique_ptr<UpdateEngine> makeEngine(std::optional<SlotLayout> layout,
                                             std::optional<QList<QByteArray>> keys = std::nullopt,
                                             qint64 maxArtifactBytes = qint64(1) << 30, Clock *clock = nullptr)
    {
        UpdateEngineOptions options;
        options.kennung = QStringLiteral("7F3C2A10-0000-4000-8000-00000000A001");
        options.log = _log.get();
        options.currentVersion = QStringLiteral("0.1.0");
        // stopsBeforeTheArtifact sets _manifestUrl to point the engine somewhere other than the
        // test server's manifest route.
        options.manifestUrl = _manifestUrl.isEmpty() ? _server->url("/stable.json") : _manifestUrl;
        // When _keysFromEnvironment is set, publicKeys stays unset, so the engine must read the
        // keys itself.
        if (!_keysFromEnvironment)
            options.publicKeys = keys ? *keys : QList<QByteArray>{_publisher.publicKey};
        options.slotLayout = std::move(layout);
        options.detectSlots = false;
        options.maxArtifactBytes = maxArtifactBytes;
        options.clock = clock;
        auto engine = std::make_unique<UpdateEngine>(std::move(options));
        // The hook only counts the restart and completes at once.
        engine->restartHook = [this]() -> QCoro::Task<void> {
            ++_restarts;
            co_return;
        };
        return engine;
    }

    // Messages of exactly that level, in log order.
    QStringList lines(LogLevel level) const
    {
        QStringList out;
        for (const LogEntry &e : _log->entries())
            if (e.level == level)
                out << e.message;
        return out;
    }

    // A prefix match, so a test can check a line whose tail holds variable detail such as an error
    // text.
    bool logged(LogLevel level, const QString &start) const
    {
        for (const QString &line : lines(level))
            if (line.startsWith(start))
                return true;
        return false;
    }

    // Joined log lines, used as the failure message in QVERIFY2.
    QString dump() const { return _log->lines().join(QLatin1Char('\n')); }

    // Nothing was installed: no new pending pointer, both slots as they were, no archive left.
    void verifyNothingStaged(const QMap<QString, QByteArray> &active, const QMap<QString, QByteArray> &inactive,
                             const SlotLayout &layout, const std::optional<QString> &pendingBefore = std::nullopt)
    {
        // The pending pointer must exist exactly when one was expected, and it must still name the
        // slot it named before.
        QVERIFY2(QFileInfo::exists(layout.pendingPointerPath()) == pendingBefore.has_value(), qPrintable(dump()));
        QCOMPARE(SlotLayout::readPointer(layout.pendingPointerPath()), pendingBefore);
        QCOMPARE(snapshot(layout.activeDir()), active);
        QCOMPARE(snapshot(layout.inactiveDir()), inactive);
        // The staging folder must be empty or absent, so no downloaded or partial archive remains.
        QCOMPARE(snapshot(layout.stagingDir()), (QMap<QString, QByteArray>{}));
        QCOMPARE(_restarts, 0);
        // The success line must not appear at all, not even for a check that stopped early.
        QVERIFY(!logged(LogLevel::info, QStringLiteral("Update 0.2.0 in Slot")));
    }

private slots:
    void initTestCase()
    {
        // sodium_init returns 0 on first success and 1 if libsodium was already set up; only a
        // negative value means failure.
        QVERIFY(sodium_init() >= 0);
        _publisher = newKeyPair();
        _stranger = newKeyPair();
    }

    // Runs before every test function and every data row, so each row starts with a new folder,
    // server, log and restart count.
    void init()
    {
        _tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(_tmp->isValid());
        _server = std::make_unique<FileServer>();
        _log = std::make_unique<SyncLog>();
        _restarts = 0;
        _manifestUrl.clear();
        _keysFromEnvironment = false;
    }

    void stagesUpdateIntoInactiveSlot_data()
    {
        QTest::addColumn<QString>("activeFolder");
        QTest::addColumn<QString>("failedVersion");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("withHook");
        QTest::newRow("running from a") << "a" << "" << "0.2.0" << true;
        QTest::newRow("running from upper-case A") << "A" << "" << "0.2.0" << true;
        QTest::newRow("running from b") << "b" << "" << "0.2.0" << true;
        // The failed version 0.2.0 is on record, but 0.3.0 is newer, so it must still be
        // installed.
        QTest::newRow("newer than the failed version") << "a" << "0.2.0" << "0.3.0" << true;
        QTest::newRow("no restart hook") << "a" << "" << "0.2.0" << false;
    }
    void stagesUpdateIntoInactiveSlot()
    {
        QFETCH(QString, activeFolder);
        QFETCH(QString, failedVersion);
        QFETCH(QString, offered);
        QFETCH(bool, withHook);
        const SlotLayout layout = makeLayout(activeFolder);
        QCOMPARE(layout.root(), root());
        QCOMPARE(layout.active(), activeFolder.toLower());
        // writeFailedVersion, like writePointer, signals success with an empty error string.
        if (!failedVersion.isEmpty())
            QCOMPARE(layout.writeFailedVersion(failedVersion), QString());
        const QString slot = layout.inactive();
        // A pointer and an archive left from an earlier, interrupted staging into the same slot.
        QCOMPARE(SlotLayout::writePointer(layout.pendingPointerPath(), slot), QString());
        QVERIFY(writeFile(layout.stagingDir() + "/qiro-0.1.5.zip.part", "half an archive"));
        QVERIFY(writeFile(layout.stagingDir() + "/qiro-0.1.4.zip", "an archive never unpacked"));
        const QByteArray archive = playerArchive();
        _server->route("/art.zip", {200, archive});
        serveManifest(signedWith(manifestFor(offered, _server->url("/art.zip"), archive), _publisher.secretKey));
        const auto activeBefore = snapshot(layout.activeDir());
        auto engine = makeEngine(layout);
        // Without a hook the update is still staged, and a warning says it takes effect at the
        // next restart.
        if (!withHook)
            engine->restartHook = nullptr;
        QSignalSpy finished(engine.get(), &UpdateEngine::checkFinished);

        // The test expects an empty string from awaitVoid here.
        QCOMPARE(awaitVoid(engine->checkNow()), QString());

        QCOMPARE(finished.count(), 1);
        QVERIFY(!engine->busy());
        QCOMPARE(SlotLayout::readPointer(layout.pendingPointerPath()), std::optional<QString>(slot));
        // The pointer file holds just the slot name, with no trailing newline.
        QCOMPARE(readFile(layout.pendingPointerPath()), slot.toLatin1()); // no line end
        QCOMPARE(layout.readSlotVersion(slot), std::optional<QString>(offered));
        const QString slotDir = layout.slotDir(slot);
        QCOMPARE(readFile(slotDir + "/qiro-player"), QByteArray("new player"));
        QVERIFY(QFileInfo(slotDir + "/qiro-player").isExecutable());
        QCOMPARE(readFile(slotDir + "/bin/x.dll"), QByteArray("library"));
        QVERIFY(!QFileInfo::exists(slotDir + "/keep.txt")); // the slot was emptied first
        // The ".healthy" entry in the archive must not mark the new slot healthy.
        QVERIFY(!layout.readHealth(slot)); // the new slot has to earn its mark
        QVERIFY(!QFileInfo::exists(root() + "/evil.txt"));
        // "..\evil.txt" resolved from slot b lands at root/evil.txt, and "lib/../../escape.txt"
        // lands at root/escape.txt; the temp-folder check covers one level further up.
        QVERIFY(!QFileInfo::exists(_tmp->filePath("escape.txt")));
        QVERIFY(!QFileInfo::exists(root() + "/escape.txt"));
        QCOMPARE(snapshot(layout.activeDir()), activeBefore);
        QCOMPARE(snapshot(layout.stagingDir()), (QMap<QString, QByteArray>{})); // the archive is gone
        // Staging leaves current.txt pointing at the running slot; only the pending pointer
        // changes.
        QCOMPARE(SlotLayout::readPointer(layout.currentPointerPath()), std::optional<QString>(layout.active()));

        const QStringList info = lines(LogLevel::info);
        // The log messages must match the engine's German texts exactly, with the offered version
        // and slot filled in.
        QVERIFY2(info.contains(QStringLiteral("Update %1 verfügbar (installiert 0.1.0) — lade …").arg(offered)),
                 qPrintable(dump()));
        QVERIFY2(info.contains(QStringLiteral("Update %1 in Slot %2 bereitgestellt — Neustart zum Health-Gate.")
                                   .arg(offered, slot)),
                 qPrintable(dump()));
        QVERIFY2(logged(LogLevel::warn, QStringLiteral("Update: Archiv-Eintrag außerhalb des Slots übersprungen: ..\\evil.txt")),
                 qPrintable(dump()));
        QVERIFY(logged(LogLevel::warn, QStringLiteral("Update: Archiv-Eintrag außerhalb des Slots übersprungen: lib/../../escape.txt")));
        QCOMPARE(_restarts, withHook ? 1 : 0);
        QCOMPARE(lines(LogLevel::warn).contains(QStringLiteral(
                     "Update bereit, aber kein Neustart-Hook gesetzt — wird beim nächsten Neustart aktiv.")),
                 !withHook);
        QVERIFY(lines(LogLevel::error).isEmpty());
    }

    void followsRedirectWithinHost()
    {
        const SlotLayout layout = makeLayout(QStringLiteral("a"));
        const QByteArray archive = playerArchive();
        _server->route("/art.zip", {200, archive});
        _server->route("/latest.zip", {302, "moved", _server->url("/art.zip").toLatin1()});
        serveManifest(signedWith(manifestFor("0.2.0", _server->url("/latest.zip"), archive), _publisher.secretKey));
        auto engine = makeEngine(layout);

        QCOMPARE(awaitVoid(engine->checkNow()), QString());

        // The redirect target is fetched exactly once.
        QCOMPARE(_server->hits("/art.zip"), 1);
        // The running slot is "a", so the update goes to "b".
        QCOMPARE(SlotLayout::readPointer(layout.pendingPointerPath()), std::optional<QString>("b"));
        QCOMPARE(_restarts, 1);
    }

    void refusesArtifact_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("line");
        const int warn = int(LogLevel::warn);
        const QString failed = QStringLiteral("Update-Prüfung fehlgeschlagen: ");
        QTest::newRow("tampered artifact") << "tampered" << int(LogLevel::error)
                                           << "Update: sha256 des Artefakts stimmt NICHT mit dem (signierten) Manifest — verworfen.";
        QTest::newRow("404") << "404" << warn << failed + "Artefakt HTTP 404 (";
        QTest::newRow("announced size above the cap") << "announcedTooBig" << warn << failed + "Artefakt größer als erlaubt";
        QTest::newRow("body grows past the cap") << "streamedTooBig" << warn << failed + "Artefakt größer als erlaubt";
        // A signed size of 2000000 bytes exceeds the 64 KiB cap, so the artifact is refused before
        // any request is made.
        QTest::newRow("signed size above the cap") << "signedTooBig" << warn << failed + "Artefakt mit 2000000 Bytes";
        QTest::newRow("server gone mid-download") << "cutOff" << warn << failed + "Artefakt-Download fehlgeschlagen: ";
        QTest::newRow("redirect to another host")
            << "foreignRedirect" << warn << failed + "Weiterleitung des Artefakts auf einen anderen Host verweigert";
        QTest::newRow("ftp URL") << "ftp" << warn << failed + "Artefakt-URL ist nicht http(s): ftp://";
        QTest::newRow("file URL") << "file" << warn << failed + "Artefakt-URL ist nicht http(s): file://";
    }
    void refusesArtifact()
    {
        QFETCH(QString, fault);
        QFETCH(int, level);
        QFETCH(QString, line);
        const SlotLayout layout = makeLayout(QStringLiteral("a"));
        // 64 KiB, well below the 1 GiB default, so small test bodies can exceed it.
        const qint64 cap = 64 * 1024;
        QByteArray archive = playerArchive();
        // The route copies the archive, so the tampered row changes only the served body while the
        // manifest keeps the original digest.
        FileServer::Route route{200, archive};
        QString url = _server->url("/art.zip");
        ordered_json manifest;
        if (fault == "tampered") {
            // Changes one byte in the middle of the served body, so its SHA-256 no longer matches.
            route.body[route.body.size() / 2] = char(route.body.at(route.body.size() / 2) ^ 0x55);
        } else if (fault == "404") {
            route.status = 404;
        } else if (fault == "announcedTooBig" || fault == "streamedTooBig") {
            // The manifest's digest matches: only the cap stops it.
            archive = QByteArray(cap * 4, 'x');
            route.body = archive;
            // Without Content-Length the engine can only notice the size while counting the bytes
            // as they arrive.
            route.announceLength = fault == "announcedTooBig";
        } else if (fault == "cutOff") {
            route.cutHalfway = true;
        } else if (fault == "foreignRedirect") {
            // The real body sits at /moved.zip, and /art.zip redirects there via "localhost",
            // which is the same server under another host name; zero hits on /moved.zip prove the
            // redirect was not followed.
            _server->route("/moved.zip", route);
            route = {302, "moved", QStringLiteral("http://localhost:%1/moved.zip").arg(_server->port()).toLatin1()};
        } else if (fault == "ftp") {
            // Points at the test server's port, but the ftp scheme must be refused before any
            // connection.
            url = QStringLiteral("ftp://127.0.0.1:%1/art.zip").arg(_server->port());
        } else if (fault == "file") {
            // The file holds the correct archive, so only the scheme can cause the refusal.
            url = QStringLiteral("file://") + _tmp->filePath("art.zip");
            QVERIFY(writeFile(_tmp->filePath("art.zip"), archive));
        }
        _server->route("/art.zip", route);
        // Built after the fault branches, so its digest follows the possibly replaced archive;
        // only the tampered body differs from it.
        manifest = manifestFor("0.2.0", url, archive);
        if (fault == "signedTooBig")
            manifest["artifacts"][platformKey().toStdString()]["size"] = 2000000;
        serveManifest(signedWith(manifest, _publisher.secretKey));
        const auto active = snapshot(layout.activeDir());
        const auto inactive = snapshot(layout.inactiveDir());
        auto engine = makeEngine(layout, std::nullopt, cap);

        QCOMPARE(awaitVoid(engine->checkNow()), QString());

        QVERIFY2(logged(LogLevel(level), line), qPrintable(dump()));
        // Every refusal leaves both slots, staging and the pointers exactly as they were.
        verifyNothingStaged(active, inactive, layout);
        QVERIFY(!engine->busy());
        if (fault == "foreignRedirect")
            QCOMPARE(_server->hits("/moved.zip"), 0);
        // In these rows the engine must refuse before requesting /art.zip at all.
        if (fault == "signedTooBig" || fault == "ftp" || fault == "file")
            QCOMPARE(_server->hits("/art.zip"), 0);
    }

    // Each of these ends the check before any artifact is fetched.
    void stopsBeforeTheArtifact_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("line");
        const int info = int(LogLevel::info);
        const int warn = int(LogLevel::warn);
        const QString invalid = QStringLiteral("Update: Manifest-Signatur UNGÜLTIG — verworfen (kein gepinnter Key trägt sie).");
        const QString unreachable = QStringLiteral("Update: Manifest nicht erreichbar (");
        QTest::newRow("signed by another key") << "strangerKey" << int(LogLevel::error) << invalid;
        QTest::newRow("changed after signing") << "tampered" << int(LogLevel::error) << invalid;
        QTest::newRow("unsigned") << "unsigned" << int(LogLevel::error) << invalid;
        QTest::newRow("older version (no downgrade)")
            << "older" << info << "Update: keine neuere Version (Manifest 0.0.9, installiert 0.1.0).";
        QTest::newRow("same version") << "same" << info << "Update: keine neuere Version (Manifest 0.1.0, installiert 0.1.0).";
        QTest::newRow("failed version")
            << "failedVersion" << info
            << "Update: 0.2.0 ist am Health-Gate gescheitert — übersprungen bis zu einer neueren Version (installiert 0.1.0).";
        QTest::newRow("not in the ring") << "ring0" << info
                                         << "Update: Gerät nicht im Rollout-Ring (Manifest 0.2.0, installiert 0.1.0).";
        QTest::newRow("no slot layout") << "noLayout" << info
                                        << "Update 0.2.0 verifiziert, aber kein A/B-Layout (Dev) — kein Slot-Swap.";
        QTest::newRow("no current.txt") << "noCurrent" << warn
                                        << "Update: kein current.txt — Installation unvollständig, Swap übersprungen.";
        QTest::newRow("running slot still on trial")
            << "onTrial" << info << "Update: Slot a steht noch im Health-Gate — Installation zurückgestellt.";
        QTest::newRow("running slot still pending")
            << "pendingSelf" << info << "Update: Slot a steht noch im Health-Gate — Installation zurückgestellt.";
        QTest::newRow("manifest 404") << "manifest404" << warn << "Update: Manifest HTTP 404 — übersprungen.";
        QTest::newRow("manifest not JSON") << "notJson" << warn << "Update: Manifest nicht parsbar — übersprungen.";
        QTest::newRow("signed without version") << "noVersion" << warn << "Update: Manifest nicht parsbar — übersprungen.";
        QTest::newRow("signed with a wrongly typed field") << "wrongType" << warn << unreachable;
        QTest::newRow("manifest of 2 MB") << "hugeAnnounced" << warn << unreachable + "größer als 1048576 Bytes).";
        QTest::newRow("manifest of 2 MB without length") << "hugeStreamed" << warn << unreachable + "größer als 1048576 Bytes).";
        QTest::newRow("manifest redirected to another host")
            << "foreignRedirect" << warn << unreachable + "Weiterleitung nach localhost verweigert).";
        QTest::newRow("server not there") << "closedPort" << warn << unreachable;
        QTest::newRow("manifest URL not http(s)") << "fileManifest" << warn << unreachable + "keine http(s)-Adresse).";
    }
    void stopsBeforeTheArtifact()
    {
        QFETCH(QString, situation);
        QFETCH(int, level);
        QFETCH(QString, line);
        // Optional, so the noLayout row can drop it.
        std::optional<SlotLayout> layout = makeLayout(QStringLiteral("a"));
        const QByteArray archive = playerArchive();
        _server->route("/art.zip", {200, archive});
        ordered_json manifest = manifestFor("0.2.0", _server->url("/art.zip"), archive);
        QByteArray secretKey = _publisher.secretKey;
        QString manifestUrl = _server->url("/stable.json");
        // Each branch changes the manifest or the layout before signing; the transport faults are
        // set up after signing, further below.
        if (situation == "strangerKey")
            secretKey = _stranger.secretKey;
        else if (situation == "older")
            manifest["version"] = "0.0.9";
        else if (situation == "same")
            manifest["version"] = "0.1.0";
        else if (situation == "failedVersion")
            QCOMPARE(layout->writeFailedVersion(QStringLiteral("0.2.0")), QString());
        else if (situation == "ring0")
            manifest["rollout"]["percent"] = 0;
        else if (situation == "noLayout")
            layout.reset();
        else if (situation == "noCurrent")
            QVERIFY(QFile::remove(layout->currentPointerPath()));
        else if (situation == "onTrial") // the launcher started a as pending; b is the fallback
            QCOMPARE(SlotLayout::writePointer(layout->currentPointerPath(), QStringLiteral("b")), QString());
        else if (situation == "pendingSelf") // current.txt already names the slot under trial
            QCOMPARE(SlotLayout::writePointer(layout->pendingPointerPath(), QStringLiteral("a")), QString());
        else if (situation == "noVersion")
            manifest.erase("version");
        else if (situation == "wrongType")
            manifest["rollout"]["percent"] = "100";
        // Signs the manifest after any edit above, so a wrong version or type still carries a
        // valid signature.
        serveManifest(signedWith(manifest, secretKey));
        // The signature is made first and a field is changed afterwards, so the signature no
        // longer covers the bytes.
        if (situation == "tampered") {
            ordered_json changed = signedWith(manifest, secretKey);
            changed["rollout"]["percent"] = 99;
            serveManifest(changed);
        } else if (situation == "unsigned") {
            // Served with no signature field at all.
            serveManifest(manifest);
        } else if (situation == "manifest404") {
            _server->route("/stable.json", {404, "missing"});
        } else if (situation == "notJson") {
            _server->route("/stable.json", {200, "<html>not json</html>"});
        } else if (situation == "hugeAnnounced" || situation == "hugeStreamed") {
            // 2 MiB (2 << 20 bytes) of leading spaces followed by a validly signed manifest; the
            // whitespace keeps the JSON valid, so only the 1048576-byte limit rejects it.
            FileServer::Route huge{200, QByteArray(2 << 20, ' ') + QByteArray::fromStdString(signedWith(manifest, secretKey).dump())};
            huge.announceLength = situation == "hugeAnnounced";
            _server->route("/stable.json", huge);
        } else if (situation == "foreignRedirect") {
            // /other.json has no route; zero hits on it prove the redirect to the other host name
            // was not followed.
            _server->route("/stable.json",
                           {302, "moved", QStringLiteral("http://localhost:%1/other.json").arg(_server->port()).toLatin1()});
        } else if (situation == "fileManifest") {
            const QString local = _tmp->filePath("stable.json");
            QVERIFY(writeFile(local, QByteArray::fromStdString(signedWith(manifest, secretKey).dump())));
            manifestUrl = QUrl::fromLocalFile(local).toString();
        } else if (situation == "closedPort") {
            // A port that was free a moment ago: nothing listens there now.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            manifestUrl = QStringLiteral("http://127.0.0.1:%1/stable.json").arg(probe.serverPort());
            probe.close();
        }
        // Snapshots are taken only when a layout exists; the noLayout row checks only the restart
        // count.
        const auto active = layout ? snapshot(layout->activeDir()) : QMap<QString, QByteArray>{};
        const auto inactive = layout ? snapshot(layout->inactiveDir()) : QMap<QString, QByteArray>{};
        // Set before makeEngine, which reads it.
        _manifestUrl = manifestUrl;
        auto engine = makeEngine(layout);

        QCOMPARE(awaitVoid(engine->checkNow()), QString());

        QVERIFY2(logged(LogLevel(level), line), qPrintable(dump()));
        // Every row must end before the artifact is requested.
        QCOMPARE(_server->hits("/art.zip"), 0);
        QCOMPARE(_server->hits("/other.json"), 0);
        QVERIFY(!engine->busy());
        if (layout)
            verifyNothingStaged(active, inactive, *layout,
                                situation == "pendingSelf" ? std::optional<QString>("a") : std::nullopt);
        else
            QCOMPARE(_restarts, 0);
    }

    // A staging that breaks off half-way leaves no pending pointer: not at the emptied slot, and
    // not from an earlier interrupted run.
    void interruptedStagingLeavesNoPendingSlot_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("why");
        // 256 KiB of random bytes from a fixed seed, so every run builds the same damaged archive.
        QByteArray random(256 * 1024, '\0');
        QRandomGenerator generator(18);
        for (char &c : random)
            c = char(generator.bounded(256));
        QByteArray damaged = zip_archive::buildInMemory({
            {QStringLiteral("qiro-player"), "new player", 0755, {}},
            {QStringLiteral("data/blob.bin"), random, 0644, {}},
        });
        // Inside the second entry's (stored, incompressible) data: the first entry is written,
        // the second fails its check while it is being written.
        damaged[damaged.size() / 2] = char(damaged.at(damaged.size() / 2) ^ 0x5a);
        QTest::newRow("not a ZIP") << QByteArray("this is not an archive") << "Archiv nicht lesbar: ";
        // Only the first half of a valid archive.
        QTest::newRow("cut-off ZIP") << playerArchive().left(playerArchive().size() / 2) << "Archiv nicht lesbar: ";
        QTest::newRow("entry damaged half-way") << damaged << "Archiv-Eintrag data/blob.bin nicht lesbar: ";
        // "qiro-player" is written as a file, so the folder that "qiro-player/x" needs cannot be
        // created.
        QTest::newRow("file where a folder must go")
            << zip_archive::buildInMemory({{QStringLiteral("qiro-player"), "new player", 0755, {}},
                                           {QStringLiteral("qiro-player/x"), "clash", 0644, {}}})
            << "Ordner für qiro-player/x kann nicht angelegt werden";
        // The slot's version mark cannot be written: the pending pointer, written after it,
        // never appears.
        QTest::newRow(".version blocked by a folder")
            << zip_archive::buildInMemory({{QStringLiteral("qiro-player"), "new player", 0755, {}},
                                           {QStringLiteral(".version/x"), "in the way", 0644, {}}})
            << ".version in Slot b nicht schreibbar: ";
    }
    void interruptedStagingLeavesNoPendingSlot()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, why);
        const SlotLayout layout = makeLayout(QStringLiteral("a"));
        // A pending pointer at "b" left over from an earlier run; the failed staging must remove
        // it as well.
        QCOMPARE(SlotLayout::writePointer(layout.pendingPointerPath(), QStringLiteral("b")), QString());
        _server->route("/art.zip", {200, archive});
        serveManifest(signedWith(manifestFor("0.2.0", _server->url("/art.zip"), archive), _publisher.secretKey));
        const auto active = snapshot(layout.activeDir());
        auto engine = makeEngine(layout);

        QCOMPARE(awaitVoid(engine->checkNow()), QString());

        QVERIFY2(logged(LogLevel::warn, QStringLiteral("Update-Prüfung fehlgeschlagen: ") + why), qPrintable(dump()));
        QVERIFY(!QFileInfo::exists(layout.pendingPointerPath()));
        // Slot "b" must carry no version mark after the failure.
        QVERIFY(!layout.readSlotVersion(QStringLiteral("b")));
        QCOMPARE(snapshot(layout.activeDir()), active);
        QCOMPARE(snapshot(layout.stagingDir()), (QMap<QString, QByteArray>{}));
        QCOMPARE(_restarts, 0);
        QVERIFY(!engine->busy());
    }

    void emptyKeyListTurnsUpdatesOff_data()
    {
        QTest::addColumn<bool>("fromEnvironment");
        QTest::newRow("no keys given") << false;
        QTest::newRow("malformed pinned key") << true;
    }
    void emptyKeyListTurnsUpdatesOff()
    {
        QFETCH(bool, fromEnvironment);
        const SlotLayout layout = makeLayout(QStringLiteral("a"));
        const QByteArray archive = playerArchive();
        _server->route("/art.zip", {200, archive});
        serveManifest(signedWith(manifestFor("0.2.0", _server->url("/art.zip"), archive), _publisher.secretKey));
        // The variable is set to a malformed key and restored right after the engine is built, so
        // in the environment row the engine must have read it during construction.
        const QByteArray saved = qgetenv("QIRO_UPDATE_PUBLIC_KEYS");
        const bool wasSet = qEnvironmentVariableIsSet("QIRO_UPDATE_PUBLIC_KEYS");
        qputenv("QIRO_UPDATE_PUBLIC_KEYS", "not-a-key");
        _keysFromEnvironment = fromEnvironment;
        // An explicitly empty key list; in the environment row publicKeys stays unset, and the
        // malformed variable leaves no usable key.
        auto engine = makeEngine(layout, QList<QByteArray>{});
        if (wasSet)
            qputenv("QIRO_UPDATE_PUBLIC_KEYS", saved);
        else
            qunsetenv("QIRO_UPDATE_PUBLIC_KEYS");

        // Two checks, yet exactly one warning line follows, so the engine reports the missing keys
        // only once and logs no other warning.
        QCOMPARE(awaitVoid(engine->checkNow()), QString());
        QCOMPARE(awaitVoid(engine->checkNow()), QString());

        QCOMPARE(lines(LogLevel::warn), QStringList{"Update: keine Schlüssel hinterlegt — Updates abgeschaltet."});
        // With no keys the manifest is never requested.
        QCOMPARE(_server->hits("/stable.json"), 0);
        QVERIFY(!QFileInfo::exists(layout.pendingPointerPath()));
    }

    void secondCheckReturnsAtOnce()
    {
        const SlotLayout layout = makeLayout(QStringLiteral("a"));
        const QByteArray archive = playerArchive();
        _server->route("/art.zip", {200, archive});
        serveManifest(signedWith(manifestFor("0.2.0", _server->url("/art.zip"), archive), _publisher.secretKey));
        auto engine = makeEngine(layout);
        QSignalSpy finished(engine.get(), &UpdateEngine::checkFinished);

        // The started task waits for the manifest reply, which needs the event loop, so the engine
        // stays busy.
        QCoro::Task<void> first = engine->checkNow(); // waits for the manifest
        QVERIFY(engine->busy());
        // A check while one is running completes immediately and does not start a second one.
        QCOMPARE(awaitVoid(engine->checkNow(), 0), QString()); // done without waiting
        // The second check emits no checkFinished.
        QCOMPARE(finished.count(), 0);
        QCOMPARE(awaitVoid(std::move(first)), QString());

        QCOMPARE(finished.count(), 1);
        // The overlapping call caused no extra manifest or artifact fetch.
        QCOMPARE(_server->hits("/stable.json"), 1);
        QCOMPARE(_server->hits("/art.zip"), 1);
        QCOMPARE(_restarts, 1);
    }

    void checksAfterFirstDelayThenEveryInterval()
    {
        // A missing manifest ends each check quickly; with no layout nothing can be staged.
        _server->route("/stable.json", {404, "missing"});
        ManualClock clock;
        auto engine = makeEngine(std::nullopt, std::nullopt, qint64(1) << 30, &clock);
        QSignalSpy finished(engine.get(), &UpdateEngine::checkFinished);
        // Lets 100 ms of real time pass so that any check already due on the manual clock would
        // show up as a hit.
        const auto settle = [] { QTest::qWait(100); };

        engine->start();
        // At 59 s no check has run; the first one fires at 60 s.
        clock.advance(std::chrono::seconds(59));
        settle();
        QCOMPARE(_server->hits("/stable.json"), 0);
        clock.advance(std::chrono::seconds(1));
        QVERIFY(waitFor([&] { return finished.count() == 1; }));
        QCOMPARE(_server->hits("/stable.json"), 1);

        // The next check is due 6 hours after the first, and not one second earlier.
        clock.advance(std::chrono::hours(6) - std::chrono::seconds(1));
        settle();
        QCOMPARE(_server->hits("/stable.json"), 1);
        clock.advance(std::chrono::seconds(1));
        QVERIFY(waitFor([&] { return finished.count() == 2; }));

        // After stop no further check runs, even 13 hours later, and the manual clock has no
        // waiting timers left.
        engine->stop();
        clock.advance(std::chrono::hours(13));
        settle();
        QCOMPARE(_server->hits("/stable.json"), 2);
        QCOMPARE(clock.pending(), 0);
    }

    void healthMarkOfTheActiveSlot()
    {
        // The active folder is spelled "A", while the health marks are addressed by the lower-case
        // slot names.
        const SlotLayout layout = makeLayout(QStringLiteral("A"));
        // A local time before the manual clock's current time, used for both stale marks.
        const QDateTime earlier(QDate(2026, 1, 5), QTime(8, 0), Qt::LocalTime);
        QCOMPARE(layout.writeHealth(QStringLiteral("a"), earlier, QStringLiteral("0.0.9")), QString());
        QCOMPARE(layout.writeHealth(QStringLiteral("b"), earlier, QStringLiteral("0.0.8")), QString());
        ManualClock clock;
        auto engine = makeEngine(layout, std::nullopt, qint64(1) << 30, &clock);

        // Removes only the active slot's mark.
        engine->clearStaleHealth();
        QVERIFY(!layout.readHealth(QStringLiteral("a")));
        QVERIFY(layout.readHealth(QStringLiteral("b"))); // the other slot's mark is not ours

        // Writes the active slot's mark with the engine's current version and the clock's current
        // time.
        engine->markHealthyRender();
        const std::optional<HealthMark> mark = layout.readHealth(QStringLiteral("a"));
        QVERIFY(mark);
        QCOMPARE(mark->version, QStringLiteral("0.1.0"));
        QCOMPARE(mark->at, clock.now());
        // The file ends with a space, the version and a newline, in the same form as the
        // ".healthy" entry in playerArchive.
        QVERIFY(readFile(layout.healthFilePath(QStringLiteral("a"))).endsWith(" 0.1.0\n"));
        QCOMPARE(layout.readHealth(QStringLiteral("b"))->version, QStringLiteral("0.0.8"));
    }
};

// Builds a main with a QCoreApplication and no GUI; the moc include supplies the Q_OBJECT code for
// this test class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestUpdateEngine)
#include "test_update_engine.moc"
