/*
 * Tests the streamed GET against loopback servers. Each case builds a canned HTTP answer and runs
 * getToFile through the get helper with a fresh QNetworkAccessManager. It then inspects the
 * returned StreamedBody and the part file on disk. A success must match the digest and bytes of
 * the generated body. Failures must give no digest, a reason text and no file.
 */
#include "storage/http_exchange.h"
#include "support/await_task.h"
#include "support/canned_server.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// The streamed GET against a loopback server: the body lands in the ".part" file with its
// digest, or nothing is left when the answer is not a complete 200 within the bounds.
class TestHttpExchange : public QObject
{
    Q_OBJECT

    static QByteArray body()
    {
        QByteArray bytes;
        // char(i * 7) wraps modulo 256, so the 300000 bytes cycle through every byte value, zero
        // included; that length reappears in the expected Content-Length reason.
        for (int i = 0; i < 300000; ++i)
            bytes.append(char(i * 7));
        return bytes;
    }

    static StreamedBody get(const QString &url, const QString &part, BodyHash hash, StreamLimits limits)
    {
        QNetworkAccessManager manager;
        // Waits at most 30000 ms. An exception inside getToFile arrives as r.error with no value,
        // and qFatal then aborts the whole run, not just this case.
        Awaited<StreamedBody> r = awaitTask(getToFile(manager, QUrl(url), part, hash, limits), 30000);
        if (!r.value)
            qFatal("getToFile threw: %s", qPrintable(r.error));
        return *r.value;
    }

private slots:
    void hashesTheStreamedBody_data()
    {
        QTest::addColumn<BodyHash>("hash");
        QTest::addColumn<QCryptographicHash::Algorithm>("algorithm");
        QTest::newRow("MD5") << BodyHash::md5 << QCryptographicHash::Md5;
        QTest::newRow("SHA-256") << BodyHash::sha256 << QCryptographicHash::Sha256;
    }
    void hashesTheStreamedBody()
    {
        QFETCH(BodyHash, hash);
        QFETCH(QCryptographicHash::Algorithm, algorithm);
        CannedServer server(httpResponse(200, body()));
        QTemporaryDir dir;
        const QString part = dir.filePath("neu/datei.bin.part"); // the folder is made
        const StreamedBody got = get(server.url("/datei.bin"), part, hash, StreamLimits{});
        // The expected digest is Qt's own lowercase hex hash of the same body, computed
        // independently for each algorithm row.
        QCOMPARE(got.hash, QString::fromLatin1(QCryptographicHash::hash(body(), algorithm).toHex()));
        QVERIFY(got.why.isEmpty());
        QFile file(part);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), body());
    }

    void failuresLeaveNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<bool>("tooBig");
        QTest::addColumn<QString>("why");
        QTest::newRow("not found") << 404 << (qint64(1) << 30) << false << "HTTP 404";
        // A limit of 1000 is far below the 300000-byte body, so the announced length alone must
        // reject it. The 404 row's 1 GiB limit never trips, which is why tooBig separates the two
        // rows.
        QTest::newRow("announced length past the limit") << 200 << qint64(1000) << true << "Content-Length 300000";
    }
    void failuresLeaveNothing()
    {
        QFETCH(int, status);
        QFETCH(qint64, maxBytes);
        QFETCH(bool, tooBig);
        QFETCH(QString, why);
        CannedServer server(httpResponse(status, body()));
        QTemporaryDir dir;
        const QString part = dir.filePath("x.part");
        StreamLimits limits;
        limits.maxBytes = maxBytes;
        const StreamedBody got = get(server.url("/x"), part, BodyHash::md5, limits);
        QVERIFY(!got.hash);
        QCOMPARE(got.tooBig, tooBig);
        QCOMPARE(got.why, why);
        QVERIFY(!QFile::exists(part));
    }

    // A server that accepts and then says nothing: the wait ends after the inactivity bound.
    void silentServerTimesOut()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QTemporaryDir dir;
        StreamLimits limits;
        // One second keeps the case short. Nothing is ever sent, so only this bound can end the
        // wait before get's 30000 ms.
        limits.inactivity = std::chrono::seconds(1);
        const StreamedBody got =
            get(QStringLiteral("http://127.0.0.1:%1/x").arg(silent.serverPort()), dir.filePath("x.part"), BodyHash::sha256, limits);
        QVERIFY(!got.hash);
        QVERIFY(!got.tooBig);
        QCOMPARE(got.why, QStringLiteral("Zeitüberschreitung"));
    }
};

QTEST_GUILESS_MAIN(TestHttpExchange)
#include "test_http_exchange.moc"
