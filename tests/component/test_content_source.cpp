/*
 * Component tests for the content sources: LocalSource reading files below a data root, HttpSource
 * fetching below a base URL, and Library reading a named playlist through a source. Each
 * asynchronous call goes through await, which runs a QCoro task in a local event loop and turns a
 * ContentFileError or ContentError into an Outcome holding the message. HTTP cases talk to
 * CannedHttpServer, a loopback HTTP/1.0 server that answers each request path from a map and
 * closes the connection. The cases cover leading-slash handling, paths climbing out of the root,
 * the transparent-pixel fallback, strict JSON versus lenient text, the newest playlist by
 * modification time, HTTP status and connection errors, and that a large playlist read keeps the
 * event loop turning.
 */
#include "library/model.h"
#include "library/source.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>

#include "support/test_files.h"

using test_files::readAll;
using test_files::writeFile;

namespace {


// The result of one awaited task: a value on success, otherwise the exception's message.
template<typename T>
struct Outcome
{
    std::optional<T> value;
    QString error;
    // Set only when the ContentFileError handler ran; it is caught before ContentError, so the
    // flag tells the two apart.
    bool fileError = false;
};

// Runs a task inside a local event loop, 10 s at most.
template<typename T>
Outcome<T> await(QCoro::Task<T> task)
{
    Outcome<T> out;
    QEventLoop loop;
    bool done = false;
    // Captures by reference, so out, done and loop must outlive the coroutine; the 10 s wait below
    // guarantees that or aborts.
    auto wrapper = [&]() -> QCoro::Task<void> {
        try {
            out.value.emplace(co_await std::move(task));
        } catch (const ContentFileError &e) {
            out.error = e.message();
            out.fileError = true;
        } catch (const ContentError &e) {
            out.error = e.message();
        }
        done = true;
        loop.quit();
    };
    // A task that finishes without suspending has already set done here, so the loop is skipped;
    // entering it anyway would wait the full 10 s, since quit() ran before exec().
    auto running = wrapper();
    if (!done) {
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Aborting the whole test binary avoids returning a half-filled Outcome while the wrapper
    // still holds references to this frame.
    if (!done)
        qFatal("asynchronous operation did not finish within 10 s");
    return out;
}

// A tiny HTTP/1.0 server on 127.0.0.1 with canned answers per path; everything else is 404.
class CannedHttpServer : public QObject
{
public:
    struct Answer
    {
        int status;
        QByteArray body;
    };

    // Port 0 lets the system pick a free port; base() reads the chosen one.
    CannedHttpServer()
    {
        if (!_server.listen(QHostAddress::LocalHost, 0))
            qFatal("cannot listen on 127.0.0.1");
        // One signal can stand for several queued connections, so all of them are drained.
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection())
                serve(socket);
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }
    // Keyed by the path exactly as it appears in the request line, with its leading slash and
    // without host.
    std::map<QByteArray, Answer> answers;
    QList<QByteArray> requested;

private:
    void serve(QTcpSocket *socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes are collected per socket until the blank line ending the headers; the path is the
        // second space-separated token, so "GET /screen/content/B/a.txt HTTP/1.1" yields
        // "/screen/content/B/a.txt", and a line without one yields an empty path and a 404.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray &buffer = _buffers[socket];
            buffer += socket->readAll();
            if (!buffer.contains("\r\n\r\n"))
                return;
            const QByteArray path = buffer.split(' ').value(1);
            requested.append(path);
            const auto it = answers.find(path);
            const Answer answer = it != answers.end() ? it->second : Answer{404, "nicht da"};
            socket->write("HTTP/1.0 " + QByteArray::number(answer.status) + " X\r\nContent-Length: "
                          + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body);
            // Connection: close plus the disconnect ends each exchange, and the disconnected
            // signal then deletes the socket.
            socket->disconnectFromHost();
            _buffers.remove(socket);
        });
    }

    QTcpServer _server;
    QHash<QTcpSocket *, QByteArray> _buffers;
};

// Valid JSON except for one Latin-1 byte 0xFC; the literal is split after it because "\xfcc" would
// read the c as another hex digit.
const QByteArray invalidUtf8 = "{\"EinteilungName\": \"K\xfc" "che\"}";

} // namespace

class TestContentSource : public QObject
{
    Q_OBJECT

private slots:
    void localPathWithAndWithoutLeadingSlash();
    void localPathOutsideTheRootIsRefused();
    void imageOf_data();
    void imageOf();
    void transparentPixelIsOneClearPixel();
    void jsonStrictTextLenient_data();
    void jsonStrictTextLenient();
    void newestPlaylistWithSuffix_data();
    void newestPlaylistWithSuffix();
    void httpBytesAndFailures();
    void httpJsonAndText();
    void httpUnreachableServer();
    void bigPlaylistIsReadWhileTheLoopRuns();
};

// A root with a trailing slash and a path with or without a leading slash must name the same file;
// a missing file is a file error whose message starts with the path as given.
void TestContentSource::localPathWithAndWithoutLeadingSlash()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.path() + "/content/Bündel/seite 1.txt", "inhalt"));
    const LocalSource source(dir.path() + u'/');
    QCOMPARE(source.localFile("/content/Bündel/seite 1.txt"), dir.path() + "/content/Bündel/seite 1.txt");
    QCOMPARE(source.localFile("content/Bündel/seite 1.txt"), source.localFile("/content/Bündel/seite 1.txt"));
    const auto with = await(source.bytes("/content/Bündel/seite 1.txt"));
    const auto without = await(source.bytes("content/Bündel/seite 1.txt"));
    QCOMPARE(with.value, std::optional<QByteArray>("inhalt"));
    QCOMPARE(without.value, with.value);

    const auto missing = await(source.bytes("/content/Bündel/fehlt.txt"));
    QVERIFY(!missing.value);
    QVERIFY(missing.fileError);
    QVERIFY2(missing.error.startsWith("Datei nicht lesbar: /content/Bündel/fehlt.txt"), qPrintable(missing.error));
}

void TestContentSource::localPathOutsideTheRootIsRefused()
{
    // Names in a playlist (a background image, a sector id) come from the server: one that
    // climbs out of the data root must not read whatever lies there.
    QTemporaryDir dir;
    const QString root = dir.path() + "/screens/abc";
    QVERIFY(writeFile(dir.path() + "/geheim.txt", "geheim"));
    QVERIFY(writeFile(dir.path() + "/geheim.png", "png-bytes"));
    const LocalSource source(root);
    // From root dir/screens/abc the three ".." steps undo Screens, abc and screens, landing on
    // dir/geheim.txt, a file that exists outside the root.
    const auto out = await(source.bytes(QStringLiteral("/Screens/../../../geheim.txt")));
    QVERIFY(!out.value);
    QCOMPARE(out.error, QStringLiteral("Pfad außerhalb des Datenordners: /Screens/../../../geheim.txt"));
    // An image path refused this way falls back to the transparent pixel rather than a file URL.
    QCOMPARE(source.imageOf(QStringLiteral("/Screens/../../../geheim.png")), transparentPixel());
}

// Only an existing, non-empty file yields its file URL; missing, empty and folder paths all yield
// the transparent pixel.
void TestContentSource::imageOf_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isFile");
    QTest::newRow("present, not empty: the file") << "/content/B/bild.png" << true;
    QTest::newRow("without leading slash") << "content/B/bild.png" << true;
    QTest::newRow("missing file: transparent pixel") << "/content/B/fehlt.png" << false;
    QTest::newRow("empty file: transparent pixel") << "/content/B/leer.png" << false;
    QTest::newRow("a folder: transparent pixel") << "/content/B" << false;
}

void TestContentSource::imageOf()
{
    QFETCH(QString, path);
    QFETCH(bool, isFile);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.path() + "/content/B/bild.png", "png"));
    QVERIFY(writeFile(dir.path() + "/content/B/leer.png", ""));
    const LocalSource source(dir.path());
    const QUrl url = source.imageOf(path);
    if (isFile)
        QCOMPARE(url, QUrl::fromLocalFile(dir.path() + "/content/B/bild.png"));
    else
        QCOMPARE(url, transparentPixel());
}

void TestContentSource::transparentPixelIsOneClearPixel()
{
    // The payload after the comma of the data URL must equal transparentPixelPng and decode to a
    // 1×1 image with alpha 0.
    const QString url = transparentPixel().toString();
    QVERIFY(url.startsWith("data:image/png;base64,"));
    const QByteArray png = QByteArray::fromBase64(url.mid(url.indexOf(u',') + 1).toLatin1());
    QCOMPARE(png, transparentPixelPng());
    const QImage image = QImage::fromData(png, "PNG");
    QCOMPARE(image.size(), QSize(1, 1));
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
}

void TestContentSource::jsonStrictTextLenient_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // text always succeeds, replacing a bad byte with U+FFFD; json fails on the same bytes.
    QTest::addColumn<QString>("jsonError"); // prefix; empty: json succeeds
    QTest::addColumn<QString>("text");
    QTest::newRow("invalid UTF-8: text replaces, json fails")
        << invalidUtf8 << "Kein gültiges UTF-8: /p.json" << QStringLiteral("{\"EinteilungName\": \"K\uFFFDche\"}");
    QTest::newRow("array at top level") << QByteArray("[1, 2]") << "JSON ist kein Objekt: /p.json" << "[1, 2]";
    QTest::newRow("malformed JSON") << QByteArray("{\"a\": ") << "Ungültiges JSON in /p.json: " << "{\"a\": ";
    QTest::newRow("object with umlaut") << QByteArray("{\"a\": \"ä\"}") << "" << "{\"a\": \"ä\"}";
}

void TestContentSource::jsonStrictTextLenient()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, jsonError);
    QFETCH(QString, text);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.path() + "/p.json", bytes));
    const LocalSource source(dir.path());
    const auto asText = await(source.text("/p.json"));
    QCOMPARE(asText.value, std::optional<QString>(text));
    const auto asJson = await(source.json("/p.json"));
    if (jsonError.isEmpty()) {
        QVERIFY2(asJson.value, qPrintable(asJson.error));
        QCOMPARE(QString::fromStdString((*asJson.value)["a"].get<std::string>()), QStringLiteral("ä"));
    } else {
        QVERIFY(!asJson.value);
        // A JSON failure is a ContentError, not a file error, since the file itself was read.
        QVERIFY(!asJson.fileError);
        QVERIFY2(asJson.error.startsWith(jsonError), qPrintable(asJson.error));
    }
}

void TestContentSource::newestPlaylistWithSuffix_data()
{
    // name → age in seconds (negative: a folder of that name)
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("ages");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("expected"); // "" for none
    QTest::newRow("newer of two matching files")
        << QStringList{"A_Start.json", "B_Start.json", "C_Info.json"} << QList<int>{100, 10, 1} << "_Start.json" << "B_Start.json";
    QTest::newRow("suffix is case-sensitive")
        << QStringList{"A_Start.json", "B_start.json"} << QList<int>{100, 10} << "_Start.json" << "A_Start.json";
    QTest::newRow("a folder with a matching name is not a file")
        << QStringList{"A_Start.json", "B_Start.json"} << QList<int>{100, -1} << "_Start.json" << "A_Start.json";
    QTest::newRow("no matching file") << QStringList{"A_Info.json"} << QList<int>{5} << "_Start.json" << "";
    QTest::newRow("no playlists folder") << QStringList{} << QList<int>{} << "_Start.json" << "";
}

void TestContentSource::newestPlaylistWithSuffix()
{
    QFETCH(QStringList, names);
    QFETCH(QList<int>, ages);
    QFETCH(QString, suffix);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTime();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString path = dir.path() + "/playlists/" + names[i];
        // A negative age makes a folder of that name instead of a file.
        if (ages[i] < 0) {
            QDir().mkpath(path);
            continue;
        }
        QVERIFY(writeFile(path, "{}"));
        QFile f(path);
        // setFileTime needs an open file; an age of 100 sets the modification time 100 s before
        // now, so the smaller age is the newer file.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(now.addSecs(-ages[i]), QFileDevice::FileModificationTime));
    }
    // The outer optional is set when no error was thrown; the inner one is empty when no file
    // matches, compared as "".
    const auto out = await(LocalSource(dir.path()).newestPlaylistWithSuffix(suffix));
    QVERIFY(out.value);
    QCOMPARE(out.value->value_or(QString()), expected);
}

void TestContentSource::httpBytesAndFailures()
{
    CannedHttpServer server;
    server.answers["/screen/content/B/a.txt"] = {200, "hallo"};
    server.answers["/screen/content/B/kaputt.txt"] = {500, "Fehler"};
    server.answers["/anders/x.txt"] = {200, "absolut"};
    // A base ending in "/" takes relative paths with or without a leading slash, while a full URL
    // is fetched as given.
    const HttpSource source(server.base() + "/screen/");

    QCOMPARE(source.urlOf("content/B/a.txt"), server.base() + "/screen/content/B/a.txt");
    const auto ok = await(source.bytes("/content/B/a.txt"));
    QCOMPARE(ok.value, std::optional<QByteArray>("hallo"));
    const auto noSlash = await(source.bytes("content/B/a.txt"));
    QCOMPARE(noSlash.value, std::optional<QByteArray>("hallo"));
    const auto absolute = await(source.bytes(server.base() + "/anders/x.txt"));
    QCOMPARE(absolute.value, std::optional<QByteArray>("absolut"));

    const auto missing = await(source.bytes("/content/B/fehlt.txt"));
    QVERIFY(!missing.value);
    // Errors name the HTTP status and the path as passed in, not the full URL.
    QCOMPARE(missing.error, QStringLiteral("HTTP 404: /content/B/fehlt.txt"));
    const auto failing = await(source.bytes("/content/B/kaputt.txt"));
    QCOMPARE(failing.error, QStringLiteral("HTTP 500: /content/B/kaputt.txt"));

    QCOMPARE(source.imageOf("/Screens/bg.jpg"), QUrl(server.base() + "/screen/Screens/bg.jpg"));
    QCOMPARE(source.uriOf("content/V/clip.mp4"), QUrl(server.base() + "/screen/content/V/clip.mp4"));
    // The HTTP source succeeds here with no playlist at all.
    const auto newest = await(source.newestPlaylistWithSuffix("_Start.json"));
    QVERIFY(newest.value && !*newest.value);
}

void TestContentSource::httpJsonAndText()
{
    CannedHttpServer server;
    server.answers["/playlists/p.json"] = {200, invalidUtf8};
    server.answers["/playlists/ok.json"] = {200, "{\"EinteilungName\": \"Küche.xml\"}"};
    // A base without a trailing slash; paths starting with "/" still join to a single slash.
    const HttpSource source(server.base());

    const auto text = await(source.text("/playlists/p.json"));
    QVERIFY(text.value && text.value->contains(QChar(0xFFFD)));
    const auto strict = await(source.json("/playlists/p.json"));
    QVERIFY(!strict.value);
    QCOMPARE(strict.error, QStringLiteral("Kein gültiges UTF-8: /playlists/p.json"));
    const auto good = await(source.json("/playlists/ok.json"));
    QVERIFY2(good.value, qPrintable(good.error));
    QCOMPARE(QString::fromStdString((*good.value)["EinteilungName"].get<std::string>()), QStringLiteral("Küche.xml"));
}

void TestContentSource::httpUnreachableServer()
{
    // A port that was just free on 127.0.0.1: the connection is refused.
    quint16 port = 0;
    {
        // The probe closes when the block ends, freeing the port so the connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const HttpSource source(QStringLiteral("http://127.0.0.1:%1").arg(port));
    const auto out = await(source.bytes("/content/a.txt"));
    QVERIFY(!out.value);
    // A refused connection counts as a file error, and its message ends with the requested path.
    QVERIFY(out.fileError);
    QVERIFY2(out.error.endsWith(": /content/a.txt"), qPrintable(out.error));
}

void TestContentSource::bigPlaylistIsReadWhileTheLoopRuns()
{
    // A playlist of about 30 MB: reading, checking, parsing and copying it take a while, and
    // the thread that asked must keep serving its events all along (a page start must not
    // freeze the screen).
    constexpr int spots = 200000;
    QByteArray document = "{\"EinteilungName\": \"Groß.xml\", \"Spots\": [";
    // About 150 bytes per spot, so the document grows without repeated reallocation.
    document.reserve(spots * 150);
    const QByteArray filler(100, 'x');
    for (int i = 0; i < spots; ++i) {
        if (i > 0)
            document += ',';
        document += "{\"Source\": \"Bündel " + QByteArray::number(i) + "\", \"Text\": \"" + filler + "\"}";
    }
    document += "]}";
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.path() + "/playlists/gross.json", document));
    // The Library maps the playlist name "Groß" to the file gross.json in the playlists folder.
    Library library(LocalSource(dir.path()), Json{{"playlists", {{"Groß", "gross.json"}}}});

    int ticks = 0;
    qint64 longestGapMs = 0;
    QElapsedTimer sinceTick;
    QTimer timer;
    // A 1 ms timer counts ticks while the read is awaited; the longest gap is only logged, not
    // asserted.
    timer.setInterval(1);
    connect(&timer, &QTimer::timeout, this, [&] {
        ++ticks;
        longestGapMs = std::max(longestGapMs, sinceTick.restart());
    });
    // The first read parses the file, the second copies the cached document.
    for (const char *round : {"read", "cached"}) {
        ticks = 0;
        longestGapMs = 0;
        timer.start();
        sinceTick.start();
        const auto out = await(library.playlist(QStringLiteral("Groß")));
        timer.stop();
        QVERIFY2(out.value, qPrintable(out.error));
        const Json &list = (*out.value)["Spots"];
        // The last spot's Source checks that the whole array arrived, not just a prefix.
        QCOMPARE(list.size(), size_t(spots));
        QCOMPARE(QString::fromStdString(list.back()["Source"].get<std::string>()),
                 QStringLiteral("Bündel %1").arg(spots - 1));
        QCOMPARE(QString::fromStdString((*out.value)["EinteilungName"].get<std::string>()), QStringLiteral("Groß.xml"));
        qInfo("%s: %d ticks, longest gap %lld ms", round, ticks, longestGapMs);
        // At least one tick in each round shows the event loop ran while the playlist was read or
        // copied.
        QVERIFY2(ticks > 0, round);
    }
}

QTEST_GUILESS_MAIN(TestContentSource)
#include "test_content_source.moc"
