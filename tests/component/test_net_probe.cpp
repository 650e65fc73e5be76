// The boot overlay's network probe against a tiny HTTP responder on 127.0.0.1: which answers
// count as "server reachable", the time-out, a closed port, the choice of the shown address,
// and the periodic refresh that follows `running`.
#include "app/net_probe.h"
#include "support/await_task.h"

#include <QHostAddress>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {

// Answers every request with `status` and an empty body; status 0 accepts and never answers.
class TinyHttp : public QObject
{
public:
    explicit TinyHttp(int status)
        : _status(status)
    {
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                // Request bytes are gathered per socket in `_seen`, so a head split over several
                // reads is still recognised.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    _seen[socket] += socket->readAll();
                    // Status 0 reads but never writes, which keeps the client waiting until its
                    // time-out.
                    if (_status == 0 || !_seen[socket].contains("\r\n\r\n"))
                        return;
                    socket->write(QStringLiteral("HTTP/1.1 %1 X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                                      .arg(_status)
                                      .toLatin1());
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/QirService.asmx").arg(_server.serverPort()); }

private:
    int _status;
    QTcpServer _server;
    QHash<QTcpSocket *, QByteArray> _seen;
};

// An address on 127.0.0.1 where nothing listens.
QString closedPortUrl()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("http://127.0.0.1:%1/").arg(port);
}

} // namespace

class TestNetProbe : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The probe logs nothing.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }

    void serverReachableByAnswer_data()
    {
        // Every result in this test comes through the single `changed` emission checked below.
        QTest::addColumn<int>("status"); // 0: accepts, never answers; -1: nothing listening
        QTest::addColumn<bool>("reachable");
        QTest::newRow("200 is reachable") << 200 << true;
        QTest::newRow("404 is still an answer") << 404 << true;
        // The rows put the boundary between 499, still reachable, and 503, not reachable.
        QTest::newRow("499 is the last good status") << 499 << true;
        QTest::newRow("503 is not reachable") << 503 << false;
        QTest::newRow("silent server times out") << 0 << false;
        QTest::newRow("closed port") << -1 << false;
    }
    void serverReachableByAnswer()
    {
        QFETCH(int, status);
        QFETCH(bool, reachable);

        NetProbe probe;
        probe.timeout = std::chrono::milliseconds(300);
        // Start from a reachable server so that "not reachable" is really written.
        TinyHttp good(200);
        probe.setServiceUrl(good.url());
        QCOMPARE(awaitVoid(probe.refresh(), 30000), QString());
        QVERIFY(probe.serverReachable());

        std::unique_ptr<TinyHttp> server;
        if (status >= 0) {
            server = std::make_unique<TinyHttp>(status);
            probe.setServiceUrl(server->url());
        } else {
            probe.setServiceUrl(closedPortUrl());
        }
        QSignalSpy changed(&probe, &NetProbe::changed);
        QCOMPARE(awaitVoid(probe.refresh(), 30000), QString());
        QCOMPARE(probe.serverReachable(), reachable);
        // One refresh emits `changed` exactly once, whatever the result.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!probe.hostName().isEmpty());
        QVERIFY(probe.hostName() != QStringLiteral("—"));
        // The address shows "—" exactly when the probe reports no network.
        QCOMPARE(probe.ipAddress() != QStringLiteral("—"), probe.hasNetwork());
    }

    void probeGoneDuringTheWait()
    {
        TinyHttp silent(0);
        auto *probe = new NetProbe;
        probe->timeout = std::chrono::milliseconds(200);
        probe->setServiceUrl(silent.url());
        // The probe is deleted while this refresh waits on a silent server; the task must still
        // finish, with the empty error string `awaitVoid` returns on success.
        QCoro::Task<void> task = probe->refresh();
        delete probe;
        QCOMPARE(awaitVoid(std::move(task), 30000), QString());
    }

    void firstAddress_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("expected"); // "" = none
        // No addresses give an empty optional, not an empty string.
        QTest::newRow("nothing") << QStringList{} << QString();
        QTest::newRow("only loopback")
            << QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("::1")} << QString();
        // Loopback and link-local addresses, IPv4 and IPv6 alike, are passed over; the first
        // remaining one in list order is returned.
        QTest::newRow("link-local skipped")
            << QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("169.254.10.2"), QStringLiteral("fe80::1"),
                           QStringLiteral("192.168.1.20")}
            << QStringLiteral("192.168.1.20");
        QTest::newRow("only link-local") << QStringList{QStringLiteral("169.254.3.3"), QStringLiteral("fe80::2")}
                                         << QString();
        QTest::newRow("global IPv6 chosen")
            << QStringList{QStringLiteral("::1"), QStringLiteral("fe80::abcd"), QStringLiteral("2001:db8::5")}
            << QStringLiteral("2001:db8::5");
        QTest::newRow("first real one wins")
            << QStringList{QStringLiteral("10.0.0.7"), QStringLiteral("2001:db8::5"), QStringLiteral("192.168.1.20")}
            << QStringLiteral("10.0.0.7");
    }
    void firstAddress()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QString, expected);
        QList<QHostAddress> list;
        for (const QString &a : addresses)
            list << QHostAddress(a);
        const std::optional<QString> first = NetProbe::firstAddress(list);
        QCOMPARE(first.has_value(), !expected.isEmpty());
        if (first)
            QCOMPARE(*first, expected);
    }

    void runningControlsTheRefreshes()
    {
        // 404 counts as reachable, so every refresh here reports the server as up.
        TinyHttp good(404);
        NetProbe probe;
        probe.setServiceUrl(good.url());
        QSignalSpy changed(&probe, &NetProbe::changed);

        // Switched on: one refresh at once (the interval is far away).
        probe.interval = std::chrono::hours(1);
        probe.setRunning(true);
        // `setRunning` emits `changed` for the property at once, before the first refresh
        // completes.
        QCOMPARE(changed.count(), 1); // the property itself
        QTRY_COMPARE(changed.count(), 2);
        QVERIFY(probe.serverReachable());

        // Off, then on again with a short interval: it keeps refreshing.
        probe.setRunning(false);
        probe.interval = std::chrono::milliseconds(20);
        changed.clear();
        probe.setRunning(true);
        // One emission for the property plus at least three refreshes at the 20 ms interval.
        QTRY_VERIFY(changed.count() >= 1 + 3);

        // Off: once the refresh in flight is over, nothing more happens.
        probe.setRunning(false);
        // Waits out a refresh that may still be running after switching off, so only later
        // emissions are measured.
        QTest::qWait(300);
        changed.clear();
        QTest::qWait(300);
        QCOMPARE(changed.count(), 0);
    }
};

QTEST_MAIN(TestNetProbe)
#include "test_net_probe.moc"
