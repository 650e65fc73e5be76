/*
 * Runs the bundle server over real HTTP on localhost against a player root built in a temp folder.
 * `init` writes the content files, the private files beside them and links that lead out, then
 * starts a fresh server, and `cleanup` drops both. The tests reach the server through
 * QNetworkAccessManager or through `raw`, which puts the request on a socket unchanged. The
 * refusal rows also cover folders and missing files, and every one of them expects the same 404.
 */
#include "library/web_bundle_server.h"
#include "storage/screen_layout.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The bundle server over real HTTP on 127.0.0.1: what a page may load comes back with its type
// and "no-cache"; nothing outside the content folder is reachable however the path is spelt.
class TestWebBundleServer : public QObject
{
    Q_OBJECT

    struct RawAnswer
    {
        // Stays 0 when no status line was read, for example after a failed connect, so any status
        // comparison then fails.
        int status = 0;
        QByteArray head;
        QByteArray rest; // bytes after the header block
    };

    // Sends `request` byte for byte (no client normalises the path) and reads the answer.
    RawAnswer raw(const QByteArray &request, int settleMs = 0)
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), _server->port());
        // A connect timeout returns a default answer with status 0 and empty parts.
        if (!waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
            return {};
        socket.write(request);
        QByteArray got;
        RawAnswer answer;
        const bool complete = waitFor(
            [&] {
                got += socket.readAll();
                // Until the blank line that ends the header block arrives, the wait ends only if
                // the server closes the connection.
                const qsizetype end = got.indexOf("\r\n\r\n");
                if (end < 0)
                    return socket.state() != QAbstractSocket::ConnectedState;
                answer.head = got.left(end);
                answer.rest = got.mid(end + 4);
                // A missing Content-Length counts as 0, so a header block alone completes the
                // answer.
                qint64 length = 0;
                for (const QByteArray &line : answer.head.split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                // Done once the declared body length is in. With HEAD and a length of 17 but no
                // body, the wait runs until the server closes or 5 s pass.
                return answer.rest.size() >= length || socket.state() != QAbstractSocket::ConnectedState;
            },
            5000);
        // The extra wait picks up any bytes the server sends beyond the declared length, such as a
        // body after HEAD. After a timeout it is skipped.
        if (complete && settleMs > 0) {
            QTest::qWait(settleMs);
            answer.rest += socket.readAll();
        }
        // The second space-separated token of the head is the code, as in "HTTP/1.1 404 Not Found"
        // giving 404.
        const QList<QByteArray> statusLine = answer.head.split(' ');
        if (statusLine.size() >= 2)
            answer.status = statusLine.at(1).toInt();
        return answer;
    }

    RawAnswer rawGet(const QByteArray &path, const QByteArray &method = "GET")
    {
        // The path goes in as given, with %-escapes, backslashes or NUL bytes untouched.
        return raw(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }

    // A failed QVERIFY only returns from this helper, and the calling `init` goes on.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QNetworkReply *send(QNetworkAccessManager &manager, const QByteArray &verb, const QString &path)
    {
        // The path is appended to the base URL, and QUrl may rewrite it, so the refusal rows use
        // `raw` instead.
        QNetworkRequest request(QUrl(_server->baseUrl() + path));
        QNetworkReply *reply = manager.sendCustomRequest(request, verb);
        // Returns after 10 s even if unfinished. The caller owns the reply.
        waitFor([reply] { return reply->isFinished(); }, 10000);
        return reply;
    }

    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<WebBundleServer> _server;

private slots:
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        const QString root = _dir->filePath(QStringLiteral("root"));
        // The same layout paths the server guards, so the private files land where a path escape
        // would find them.
        const ScreenLayout layout{root};
        writeFile(layout.content() + "/Menu/index.html", "<html>Menu</html>");
        writeFile(layout.content() + "/Menu/app.js", "var a;");
        writeFile(layout.content() + "/Menu/style.css", "body{}");
        writeFile(layout.content() + "/Menu/data.json", "{}");
        writeFile(layout.content() + "/Menu/bild.PNG", "png");
        writeFile(layout.content() + "/Menu/foto.jpeg", "jpg");
        writeFile(layout.content() + "/Menu/logo.svg", "<svg/>");
        writeFile(layout.content() + "/Menu/schrift.woff2", "font");
        writeFile(layout.content() + "/Menu/mit leer.html", "leer");
        writeFile(layout.content() + "/Menu/rohdaten", "raw");
        // "geheim" marks the state file, and the refusal test looks for it in every body.
        writeFile(layout.stateFile(), "{\"geheim\":1}");
        writeFile(layout.syncLog(), "log");
        writeFile(layout.playlists() + "/liste.json", "[]");
        writeFile(layout.events() + "/events.json", "[]");
        writeFile(layout.screens() + "/hintergrund.png", "png");
        writeFile(root + "/_webprofile/Cookies", "cookies");
        // Outside the player root, reachable only by climbing two levels from the content folder.
        writeFile(_dir->filePath("outside.txt"), "outside");
        // Links inside the content folder that lead out of it.
        QVERIFY(QFile::link(layout.stateFile(), layout.content() + "/Menu/state.json"));
        QVERIFY(QFile::link(root, layout.content() + "/Menu/wurzel"));
        // A port of 0 means the start failed, with the reason in `error`.
        _server = std::make_unique<WebBundleServer>(root);
        const WebBundleServer::Started started = _server->start();
        QVERIFY2(started.port != 0, qPrintable(started.error));
        QCOMPARE(_server->baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(started.port));
    }

    void cleanup()
    {
        // The server goes first, while its root folder still exists.
        _server.reset();
        _dir.reset();
    }

    void servesContentWithTypeAndNoCache_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("html") << "/content/Menu/index.html" << QByteArray("text/html; charset=utf-8") << QByteArray("<html>Menu</html>");
        QTest::newRow("js") << "/content/Menu/app.js" << QByteArray("application/javascript; charset=utf-8") << QByteArray("var a;");
        QTest::newRow("css") << "/content/Menu/style.css" << QByteArray("text/css; charset=utf-8") << QByteArray("body{}");
        QTest::newRow("json") << "/content/Menu/data.json" << QByteArray("application/json; charset=utf-8") << QByteArray("{}");
        // Type lookup ignores the case of the ending.
        QTest::newRow("upper-case ending") << "/content/Menu/bild.PNG" << QByteArray("image/png") << QByteArray("png");
        QTest::newRow("jpeg") << "/content/Menu/foto.jpeg" << QByteArray("image/jpeg") << QByteArray("jpg");
        QTest::newRow("svg") << "/content/Menu/logo.svg" << QByteArray("image/svg+xml") << QByteArray("<svg/>");
        QTest::newRow("woff2") << "/content/Menu/schrift.woff2" << QByteArray("font/woff2") << QByteArray("font");
        // A file with no ending falls back to the generic binary type.
        QTest::newRow("no ending") << "/content/Menu/rohdaten" << QByteArray("application/octet-stream") << QByteArray("raw");
        // The path is percent-decoded before the file lookup.
        QTest::newRow("encoded space") << "/content/Menu/mit%20leer.html" << QByteArray("text/html; charset=utf-8") << QByteArray("leer");
        // The query string plays no part in finding the file.
        QTest::newRow("query ignored") << "/content/Menu/app.js?v=3" << QByteArray("application/javascript; charset=utf-8") << QByteArray("var a;");
    }
    void servesContentWithTypeAndNoCache()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, body);
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(send(manager, "GET", path));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->rawHeader("content-type"), type);
        QCOMPARE(reply->rawHeader("cache-control"), QByteArray("no-cache"));
        QCOMPARE(reply->readAll(), body);
    }

    // Raw request lines, so that nothing on the client side collapses the dot segments first.
    void refusesEverythingOutsideContent_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("missing file") << QByteArray("/content/Menu/fehlt.html");
        QTest::newRow("content folder itself") << QByteArray("/content");
        QTest::newRow("bundle folder") << QByteArray("/content/Menu");
        QTest::newRow("root") << QByteArray("/");
        QTest::newRow("sync state") << QByteArray("/sync_state.json");
        QTest::newRow("sync log") << QByteArray("/log.txt");
        QTest::newRow("playlists") << QByteArray("/playlists/liste.json");
        QTest::newRow("event buffer") << QByteArray("/sync/events.json");
        QTest::newRow("browser profile") << QByteArray("/_webprofile/Cookies");
        QTest::newRow("Screens folder") << QByteArray("/Screens/hintergrund.png");
        QTest::newRow("../") << QByteArray("/content/Menu/../../sync_state.json");
        // Dot segments are refused even when they would resolve inside the content folder.
        QTest::newRow("../ staying inside") << QByteArray("/content/Menu/../Menu/index.html");
        QTest::newRow("./") << QByteArray("/content/./Menu/index.html");
        QTest::newRow("%2e%2e/") << QByteArray("/content/%2e%2e/sync_state.json");
        QTest::newRow("%2E%2E/ upper") << QByteArray("/content/%2E%2E/sync_state.json");
        // An encoded slash right after `..` has to be caught too, not just the plain form.
        QTest::newRow("..%2f") << QByteArray("/content/..%2fsync_state.json");
        QTest::newRow("%2e%2e%2f out of root") << QByteArray("/content/%2e%2e%2f%2e%2e%2foutside.txt");
        QTest::newRow("backslash") << QByteArray("/content/..\\sync_state.json");
        QTest::newRow("%5c backslash") << QByteArray("/content/..%5csync_state.json");
        // A double slash must not turn the rest into an absolute file system path.
        QTest::newRow("absolute //") << QByteArray("//etc/passwd");
        QTest::newRow("absolute %2f") << QByteArray("/%2fetc%2fpasswd");
        QTest::newRow("absolute after content") << QByteArray("/content//etc/passwd");
        // An encoded NUL must not cut the name back to `index.html`.
        QTest::newRow("%00") << QByteArray("/content/Menu/index.html%00.png");
        // The length is given because the literal holds a NUL: 24 path bytes, the NUL and ".png"
        // make 29.
        QTest::newRow("NUL byte") << QByteArray("/content/Menu/index.html\0.png", 29);
        QTest::newRow("symlink to a private file") << QByteArray("/content/Menu/state.json");
        // The file lies inside the root but outside content, reached through the directory link
        // set up in `init`.
        QTest::newRow("symlink to the root") << QByteArray("/content/Menu/wurzel/sync_state.json");
    }
    void refusesEverythingOutsideContent()
    {
        QFETCH(QByteArray, path);
        const RawAnswer answer = rawGet(path);
        QCOMPARE(answer.status, 404);
        // Checked apart from the status, so a 404 that still carries the state file's text fails
        // too.
        QVERIFY(!answer.rest.contains("geheim"));
    }

    void refusesOtherMethods_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("POST") << QByteArray("POST");
        QTest::newRow("PUT") << QByteArray("PUT");
        QTest::newRow("DELETE") << QByteArray("DELETE");
        QTest::newRow("OPTIONS") << QByteArray("OPTIONS");
        QTest::newRow("unknown verb") << QByteArray("FOO");
    }
    void refusesOtherMethods()
    {
        QFETCH(QByteArray, method);
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(send(manager, method, QStringLiteral("/content/Menu/index.html")));
        // Any method other than GET and HEAD, known or not, gets 405, still marked no-cache and
        // with an empty body.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 405);
        QCOMPARE(reply->rawHeader("cache-control"), QByteArray("no-cache"));
        QVERIFY(reply->readAll().isEmpty());
    }

    void headAnswersHeadersWithoutBody()
    {
        const RawAnswer answer =
            raw("HEAD /content/Menu/index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 300);
        QCOMPARE(answer.status, 200);
        const QByteArray head = answer.head.toLower();
        QVERIFY2(head.contains("content-type: text/html; charset=utf-8"), head.constData());
        QVERIFY2(head.contains("cache-control: no-cache"), head.constData());
        // 17 is the length of "<html>Menu</html>", the same as a GET would send.
        QVERIFY2(head.contains("content-length: 17"), head.constData());
        QCOMPARE(answer.rest, QByteArray());
    }

    void prefersTheGivenPortWhenFree()
    {
        // The port `init` got, which is free again once that server is reset.
        const quint16 first = _server->port();
        _server.reset();
        WebBundleServer again(_dir->filePath(QStringLiteral("root")));
        QCOMPARE(again.start(first).port, first);
        // Taken now: the OS chooses another one instead of failing.
        WebBundleServer other(_dir->filePath(QStringLiteral("root")));
        // `again` still holds the port, so this start must fall back to another one.
        const WebBundleServer::Started started = other.start(first);
        QVERIFY2(started.port != 0, qPrintable(started.error));
        QVERIFY(started.port != first);
    }

    void oneServerPerRoot()
    {
        const QString root = _dir->filePath(QStringLiteral("root"));
        // `forRoot` hands back one shared, already started server per root folder.
        WebBundleServer *server = WebBundleServer::forRoot(root);
        QVERIFY(server);
        QVERIFY(server->port() != 0);
        // "root/../root" names the same folder, so the root is compared after resolving.
        QCOMPARE(WebBundleServer::forRoot(root + "/../root"), server);
        QVERIFY(WebBundleServer::forRoot(_dir->path()) != server);
    }

    // A page that goes away mid-download leaves the server answering the next request.
    void survivesClientLeavingMidStream()
    {
        const QString path = ScreenLayout{_dir->filePath(QStringLiteral("root"))}.content() + "/Menu/film.bin";
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file is 64 MiB of zeros, far more than one read, so the transfer is still
            // running when the client aborts.
            QVERIFY(file.resize(64LL * 1024 * 1024));
        }
        {
            QTcpSocket socket;
            socket.connectToHost(QStringLiteral("127.0.0.1"), _server->port());
            QVERIFY(waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000));
            socket.write("GET /content/Menu/film.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QByteArray got;
            // Reads just over 1 MiB, then resets the connection while the server is still sending.
            QVERIFY(waitFor([&] { got += socket.readAll(); return got.size() > 1024 * 1024; }, 10000));
            socket.abort();
        }
        // Gives the server time to see the reset before the next request.
        QTest::qWait(100);
        QCOMPARE(rawGet("/content/Menu/index.html").rest, QByteArray("<html>Menu</html>"));
    }

    // A 512 MB (sparse) file goes through in chunks: the process's peak memory barely moves.
    void streamsLargeFilesWithFlatMemory()
    {
        const QString path = ScreenLayout{_dir->filePath(QStringLiteral("root"))}.content() + "/Menu/gross.mp4";
        // 512 MiB. The 64 MiB limit on growth below is an eighth of it.
        constexpr qint64 size = 512LL * 1024 * 1024;
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(size));
        }
        // VmHWM is the peak resident size in kB, read from Linux's /proc. It returns -1 when
        // unreadable, so a growth of 0 passes.
        const auto peakKb = [] {
            QFile status(QStringLiteral("/proc/self/status"));
            if (!status.open(QIODevice::ReadOnly))
                return -1LL;
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("VmHWM:"))
                    return line.mid(6).trimmed().split(' ').first().toLongLong();
            return -1LL;
        };
        {
            QFile clear(QStringLiteral("/proc/self/clear_refs")); // resets the peak to the current size
            // If this fails, the peak stays at its earlier level and the check only gets looser.
            if (clear.open(QIODevice::WriteOnly))
                clear.write("5");
        }
        const qint64 before = peakKb();
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(_server->baseUrl() + "/content/Menu/gross.mp4"));
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        // Caps the client buffer at 256 kB so the test's own copy of the data stays small. The
        // readyRead handler drains it as it fills.
        reply->setReadBufferSize(256 * 1024);
        qint64 received = 0;
        connect(reply.get(), &QNetworkReply::readyRead, this, [&] { received += reply->readAll().size(); });
        QVERIFY(waitFor([&] { return reply->isFinished(); }, 120000));
        // Collects what was left in the buffer when the reply finished.
        received += reply->readAll().size();
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->rawHeader("content-type"), QByteArray("application/octet-stream"));
        QCOMPARE(received, size);
        const qint64 growthKb = peakKb() - before;
        QVERIFY2(growthKb < 64 * 1024, qPrintable(QStringLiteral("peak grew by %1 kB").arg(growthKb)));
    }
};

// The tests open no windows, so the main function needs no GUI.
QTEST_GUILESS_MAIN(TestWebBundleServer)
#include "test_web_bundle_server.moc"
