// The bundle server of a data root keeps its port across runs when it can: a page's local
// storage belongs to its origin, port included. The port is written in the root's profile folder
// (which the server never serves) and taken again by the next start when it is free.
#include "support/test_files.h"

#include "library/source.h"
#include "library/web_bundle_server.h"
#include "stage/web_target.h"

#include <QDir>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace test_files;

namespace {

// A port that was free a moment ago.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestWebTarget : public QObject
{
    Q_OBJECT

private slots:
    void portOfTheLastRun_data()
    {
        QTest::addColumn<bool>("written");
        QTest::addColumn<bool>("taken");
        QTest::newRow("first run: the port is written down") << false << false;
        QTest::newRow("last port free: taken again") << true << false;
        QTest::newRow("last port taken by another program: a new one, written down") << true << true;
    }

    void portOfTheLastRun()
    {
        QFETCH(bool, written);
        QFETCH(bool, taken);
        QTemporaryDir dir;
        const LocalSource source(dir.path());
        const QString portFile = QDir(stage::webProfileDir(source)).filePath(QStringLiteral("bundle_port"));
        const quint16 last = freePort();
        QTcpServer other;
        if (written)
            QVERIFY(writeFile(portFile, QByteArray::number(last)));
        if (taken)
            QVERIFY(other.listen(QHostAddress::LocalHost, last));

        const std::optional<QUrl> url = stage::webTarget(std::nullopt, QStringLiteral("content/Menu/index.html"), source);
        QVERIFY(url);
        WebBundleServer *server = WebBundleServer::forRoot(dir.path());
        QVERIFY(server);
        QCOMPARE(url->toString(), server->baseUrl() + QStringLiteral("/content/Menu/index.html"));
        if (written && !taken)
            QCOMPARE(server->port(), last);
        if (taken)
            QVERIFY(server->port() != last);
        QCOMPARE(readAll(portFile), QByteArray::number(server->port()));
        QCOMPARE(stage::rememberedBundlePort(source), server->port());
    }
};

QTEST_GUILESS_MAIN(TestWebTarget)
#include "test_web_target.moc"
