/*
 * Exercises the network diagnosis functions against local test servers and checks their German
 * report lines by pattern. Each data-driven test builds every server it might need, picks one URL
 * by the row's kind, awaits the coroutine under a 30 s bound and matches the result. `RawServer`
 * and `TrickleServer` cover behaviours a canned reply cannot: silence, unsolicited bytes and a
 * slow endless body. `initTestCase` makes a self-signed certificate with the openssl tool. If that
 * fails, the certificate and key stay null and the self-signed row skips rather than fails.
 */
#include "support/net_diag.h"

#include "support/await_task.h"
#include "support/canned_server.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace net_diag;
using namespace std::chrono_literals;

namespace {

// Accepts connections and answers with `greeting` at once (then closes), or never says a word
// when the greeting is empty.
class RawServer : public QObject
{
public:
    explicit RawServer(QByteArray greeting = {}) : _greeting(std::move(greeting))
    {
        // Port 0 by default, so each instance gets its own free ephemeral port and parallel
        // servers never clash.
        _server.listen(QHostAddress::LocalHost);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = _server.nextPendingConnection()) {
                // Sockets are kept until the server dies, so a silent server holds the connection
                // open and the client has to run into its own time-out.
                _held.emplace_back(s);
                if (!_greeting.isEmpty()) {
                    s->write(_greeting);
                    // Queued bytes are still sent before the close, so the greeting reaches the
                    // client without any request being read.
                    s->disconnectFromHost();
                }
            }
        });
    }
    quint16 port() const { return _server.serverPort(); }

private:
    QTcpServer _server;
    QByteArray _greeting;
    std::vector<std::unique_ptr<QTcpSocket>> _held;
};

// Answers every request with a 200 head promising 10 MiB and then sends 1 KiB every 20 ms.
class TrickleServer : public QObject
{
public:
    TrickleServer()
    {
        _server.listen(QHostAddress::LocalHost);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = _server.nextPendingConnection()) {
                // Answers only once a read chunk holds the blank line that ends a request head;
                // the body is never sent in full.
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    s->write("HTTP/1.1 200 OK\r\nContent-Length: 10485760\r\n\r\n");
                    // Parented to the socket, so the timer stops and dies with it when the client
                    // disconnects and `deleteLater` runs.
                    auto *timer = new QTimer(s);
                    connect(timer, &QTimer::timeout, s, [s] { s->write(QByteArray(1024, 'x')); });
                    // 1 KiB per 20 ms is about 50 KiB per second, so a sub-second download
                    // collects only some tens of KiB, far short of the promised 10 MiB.
                    timer->start(20);
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/__down").arg(_server.serverPort()); }

private:
    QTcpServer _server;
};

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    // The system picks a free port, which is then released, so a connect soon after is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

QByteArray redirect(const QByteArray &location)
{
    // `Connection: close` and an empty body let the client finish at once instead of waiting for
    // more data.
    return "HTTP/1.1 301 Moved Permanently\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

ProbeLimits shortLimits()
{
    ProbeLimits limits;
    limits.dns = 3000ms;
    limits.connect = 3000ms;
    // The HTTP limit of 600 ms is what the silent-server row expects as "0.6 s".
    limits.http = 600ms;
    return limits;
}

QStringList probeLines(const QString &url)
{
    // On failure the list holds one "error:" line, so the caller's size check fails and prints the
    // reason.
    const Awaited<QList<Step>> done = awaitTask(probeTarget(url, shortLimits()), 30000);
    if (!done.value)
        return {QStringLiteral("error: ") + done.error};
    QStringList lines;
    for (const Step &step : *done.value)
        lines << formatStep(step);
    return lines;
}

} // namespace

class TestNetDiagProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A self-signed certificate stands for a TLS-inspecting gateway.
        QVERIFY(_dir.isValid());
        // An EC P-256 key with `-nodes` is written unencrypted, so `QSslKey` can read it without a
        // passphrase.
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
                       "2", "-subj", "/O=Pruefhaus/CN=Test Inspect CA", "-keyout", _dir.filePath("key.pem"), "-out",
                       _dir.filePath("cert.pem")});
        // Returning early leaves `_cert` and `_key` null, which the self-signed row turns into a
        // skip.
        if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0)
            return;
        QFile cert(_dir.filePath("cert.pem"));
        QFile key(_dir.filePath("key.pem"));
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return;
        _cert = QSslCertificate(cert.readAll());
        // The key type must match the `ec` key that openssl was asked for.
        _key = QSslKey(key.readAll(), QSsl::Ec);
    }

    // Each step of the chain and where a failing one ends it; one pattern per expected line.
    void probeClassifiesEachStep_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("expected");
        // DNS and TCP lines accept either mark, ✓ or ~, since only the failing step's ✗ is fixed.
        const QString dns = QStringLiteral("^  [✓~] DNS-Auflösung   : \\d+ ms → 127\\.0\\.0\\.1$");
        const QString tcp = QStringLiteral("^  [✓~] TCP :\\d+ +: \\d+ ms$");
        // An unknown name yields a single line: a failed step ends the chain, so no TCP or HTTP
        // line follows.
        QTest::newRow("unknown host") << "unknown" << QStringList{"^  ✗ DNS-Auflösung   : \\S.*$"};
        QTest::newRow("closed port")
            << "closed" << QStringList{dns, "^  ✗ TCP :\\d+ +: .+ \\(Firewall/Proxy blockt\\?\\)$"};
        QTest::newRow("HTTP 500") << "500" << QStringList{dns, tcp, "^  [✓~] HTTP-Antwort    : HTTP 500 \\(\\d+ ms\\)$"};
        QTest::newRow("redirect")
            << "301"
            << QStringList{dns, tcp, "^  [✓~] HTTP-Antwort    : HTTP 301 → http://127\\.0\\.0\\.1/neu \\(\\d+ ms\\)$"};
        QTest::newRow("silent server")
            << "silent" << QStringList{dns, tcp, "^  ✗ HTTP-Antwort    : keine Antwort innerhalb von 0\\.6 s$"};
        // `plain` sends plaintext bytes into the handshake, so TLS fails and the HTTP step is
        // still reported, as a failure too.
        QTest::newRow("no TLS spoken on https")
            << "plain-as-https"
            << QStringList{dns, tcp, "^  ✗ TLS-Zertifikat  : Handshake fehlgeschlagen$", "^  ✗ HTTP-Antwort    : \\S.*$"};
        // An untrusted certificate is reported with its issuer's CN from `initTestCase`, yet the
        // chain goes on and HTTP 200 is still expected.
        QTest::newRow("self-signed TLS")
            << "self-signed"
            << QStringList{dns, tcp,
                           "^  ✗ TLS-Zertifikat  : NICHT vertrauenswürdig · Aussteller: Test Inspect CA → "
                           "SSL-Inspection/Proxy oder falsche Systemuhr prüfen$",
                           "^  [✓~] HTTP-Antwort    : HTTP 200 \\(\\d+ ms\\)$"};
    }
    void probeClassifiesEachStep()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, expected);

        // All servers are created for every row; only the one whose URL is chosen gets traffic.
        CannedServer status500(httpResponse(500, "kaputt"));
        CannedServer moved(redirect("http://127.0.0.1/neu"));
        RawServer silent;
        RawServer plain("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        QSslServer tls;

        QString url;
        if (kind == "unknown")
            url = QStringLiteral("http://no-such-host.invalid/");
        else if (kind == "closed")
            url = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort());
        else if (kind == "500")
            url = status500.url();
        else if (kind == "301")
            url = moved.url();
        else if (kind == "silent")
            url = QStringLiteral("http://127.0.0.1:%1/").arg(silent.port());
        else if (kind == "plain-as-https")
            url = QStringLiteral("https://127.0.0.1:%1/").arg(plain.port());
        else if (kind == "self-signed") {
            if (_cert.isNull() || _key.isNull())
                QSKIP("no openssl to make a test certificate");
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(_cert);
            config.setPrivateKey(_key);
            // The server does not ask the client for a certificate; only the client's view of the
            // server's certificate is under test.
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            tls.setSslConfiguration(config);
            QVERIFY(tls.listen(QHostAddress::LocalHost));
            // `QSslServer` signals `pendingConnectionAvailable` for sockets that have finished
            // their handshake.
            connect(&tls, &QTcpServer::pendingConnectionAvailable, &tls, [&tls] {
                while (QTcpSocket *s = tls.nextPendingConnection()) {
                    connect(s, &QTcpSocket::readyRead, s, [s] {
                        if (!s->readAll().contains("\r\n\r\n"))
                            return;
                        s->write(httpResponse(200, "ok"));
                        s->disconnectFromHost();
                    });
                    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                }
            });
            url = QStringLiteral("https://127.0.0.1:%1/").arg(tls.serverPort());
        }

        const QStringList lines = probeLines(url);
        // Comparing counts first keeps the indexed loop inside both lists and shows a missing or
        // extra step.
        QCOMPARE(lines.size(), expected.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            QVERIFY2(QRegularExpression(expected[i]).match(lines[i]).hasMatch(), qPrintable(lines[i]));
    }

    void reportHasBothTargetsInOrder()
    {
        CannedServer ok(httpResponse(200, "ok"));
        const Awaited<QString> done = awaitTask(
            reachabilityReport(ok.url(), QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()), shortLimits()), 30000);
        QVERIFY2(done.value, qPrintable(done.error));
        const QStringList lines = done.value->split(u'\n');
        // Eight lines: header, DNS, TCP and HTTP for the good target, a blank separator, then
        // header, DNS and the failed TCP of the closed one.
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines[0], QStringLiteral("[QIR-Content-Server — 127.0.0.1]"));
        // The first target gets through all three steps, so its HTTP line is index 3.
        QVERIFY2(lines[3].startsWith(QStringLiteral("  ✓ HTTP-Antwort    : HTTP 200 (")), qPrintable(*done.value));
        QCOMPARE(lines[4], QString());
        QCOMPARE(lines[5], QStringLiteral("[Internet (Referenz) — 127.0.0.1]"));
        QVERIFY(lines[7].startsWith(QStringLiteral("  ✗ TCP :")));
    }

    void connectionTestReportsAnswerOrError_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("200") << "200" << "^Server erreichbar \\(HTTP 200, \\d+ ms\\)\\.$";
        // Unlike the boot probe, any HTTP answer, even 500, counts as reachable here.
        QTest::newRow("500 is an answer too") << "500" << "^Server erreichbar \\(HTTP 500, \\d+ ms\\)\\.$";
        QTest::newRow("refused") << "closed" << "^Server nicht erreichbar: \\S.*$";
        // The 500 ms time-out passed to `connectionTest` appears as "0.5 s" in the message.
        QTest::newRow("silent") << "silent" << "^Server nicht erreichbar: keine Antwort innerhalb von 0\\.5 s$";
    }
    void connectionTestReportsAnswerOrError()
    {
        QFETCH(QString, kind);
        QFETCH(QString, pattern);
        CannedServer ok(httpResponse(200, "ok"));
        CannedServer failing(httpResponse(500, "x"));
        RawServer silent;
        const QString url = kind == "200"   ? ok.url()
                          : kind == "500"   ? failing.url()
                          : kind == "silent" ? QStringLiteral("http://127.0.0.1:%1/").arg(silent.port())
                                            : QStringLiteral("http://127.0.0.1:%1/").arg(closedPort());
        const Awaited<QString> done = awaitTask(connectionTest(url, 500ms), 30000);
        QVERIFY2(done.value, qPrintable(done.error));
        QVERIFY2(QRegularExpression(pattern).match(*done.value).hasMatch(), qPrintable(*done.value));
    }

    void speedTestMeasuresTheDownload_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("2 MiB")
            << "200" << "^Speed-Test \\[(ok|langsam)\\]  ·  Durchsatz \\d+\\.\\d Mbit/s \\(2\\.0 MB von 127\\.0\\.0\\.1\\)$";
        QTest::newRow("slow line stops after the cap")
            << "trickle" << "^Speed-Test \\[langsam\\]  ·  Durchsatz 0\\.\\d Mbit/s \\(0\\.0 MB von 127\\.0\\.0\\.1\\)$";
        QTest::newRow("404") << "404" << "^Speed-Test: HTTP 404$";
        // A 200 with an empty body is its own case, not a zero throughput.
        QTest::newRow("empty body") << "empty" << "^Speed-Test: keine Daten$";
        QTest::newRow("refused") << "closed" << "^Speed-Test fehlgeschlagen: \\S.*$";
        QTest::newRow("silent") << "silent" << "^Speed-Test fehlgeschlagen: keine Antwort innerhalb von 0\\.5 s$";
    }
    void speedTestMeasuresTheDownload()
    {
        QFETCH(QString, kind);
        QFETCH(QString, pattern);
        CannedServer file(httpResponse(200, QByteArray(2 * 1024 * 1024, 'x')));
        CannedServer missing(httpResponse(404, "nein"));
        CannedServer empty(httpResponse(200, {}));
        RawServer silent;
        TrickleServer trickle;
        // The `bytes` query matches the canned body size of 2097152.
        const QString url = kind == "200"    ? file.url(QStringLiteral("/__down?bytes=2097152"))
                          : kind == "trickle" ? trickle.url()
                          : kind == "404"    ? missing.url()
                          : kind == "empty"  ? empty.url()
                          : kind == "silent" ? QStringLiteral("http://127.0.0.1:%1/").arg(silent.port())
                                             : QStringLiteral("http://127.0.0.1:%1/").arg(closedPort());
        const Awaited<QString> done = awaitTask(speedTest(url, 500ms, 500ms, 800ms), 30000);
        QVERIFY2(done.value, qPrintable(done.error));
        QVERIFY2(QRegularExpression(pattern).match(*done.value).hasMatch(), qPrintable(*done.value));
    }

private:
    // Holds the key and certificate files for the whole run.
    QTemporaryDir _dir;
    // Null when openssl was missing or failed.
    QSslCertificate _cert;
    QSslKey _key;
};

QTEST_GUILESS_MAIN(TestNetDiagProbe)
#include "test_net_diag_probe.moc"
