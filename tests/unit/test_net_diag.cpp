#include "support/net_diag.h"

#include "support/await_task.h"
#include "support/scripted_process_runner.h"

#include <QTest>

using namespace net_diag;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(StepStatus)

class TestNetDiag : public QObject
{
    Q_OBJECT

private slots:
    void latencyIsSlowAbove800WholeMilliseconds_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<StepStatus>("expected");
        QTest::newRow("0") << qint64(0) << StepStatus::Ok;
        QTest::newRow("800 ms") << qint64(800000) << StepStatus::Ok;
        QTest::newRow("800.9 ms truncated") << qint64(800900) << StepStatus::Ok;
        QTest::newRow("801 ms") << qint64(801000) << StepStatus::Slow;
    }
    void latencyIsSlowAbove800WholeMilliseconds()
    {
        QFETCH(qint64, micros);
        QFETCH(StepStatus, expected);
        QCOMPARE(latencyStatus(std::chrono::microseconds(micros)), expected);
    }

    void shortErrorKeepsOneLineOf120_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short") << QStringLiteral("Connection refused") << QStringLiteral("Connection refused");
        QTest::newRow("first line") << QStringLiteral("eins\nzwei") << QStringLiteral("eins");
        QTest::newRow("120 stays") << QString(120, u'x') << QString(120, u'x');
        QTest::newRow("200 cut") << QString(200, u'x') << QString(117, u'x') + QStringLiteral("…");
        QTest::newRow("empty") << QString() << QString();
    }
    void shortErrorKeepsOneLineOf120()
    {
        QFETCH(QString, error);
        QFETCH(QString, expected);
        QCOMPARE(shortError(error), expected);
    }

    void endpointHostFallsBackToTheText_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("https") << QStringLiteral("https://srv.example.net:8443/a/b?c") << QStringLiteral("srv.example.net");
        QTest::newRow("no scheme") << QStringLiteral("just-a-name") << QStringLiteral("just-a-name");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("garbage") << QStringLiteral("http://[::zz]/") << QStringLiteral("http://[::zz]/");
    }
    void endpointHostFallsBackToTheText()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(endpointHost(url), expected);
    }

    void certCnPrefersCnThenO_data()
    {
        QTest::addColumn<QString>("dn");
        QTest::addColumn<QString>("expected");
        QTest::newRow("comma") << QStringLiteral("C=DE, O=Firma, CN=Inspect CA") << QStringLiteral("Inspect CA");
        QTest::newRow("slashes") << QStringLiteral("/C=US/O=Org/CN=Root X1") << QStringLiteral("Root X1");
        QTest::newRow("lower case, quotes") << QStringLiteral("cn=\"Quoted CA\" ;o=x") << QStringLiteral("Quoted CA");
        QTest::newRow("O only") << QStringLiteral("C=DE, O=Nur Org") << QStringLiteral("Nur Org");
        QTest::newRow("empty CN falls to O") << QStringLiteral("CN=\"\", O=Org") << QStringLiteral("Org");
        QTest::newRow("ACN is no CN") << QStringLiteral("ACN=falsch") << QStringLiteral("ACN=falsch");
        QTest::newRow("neither") << QStringLiteral("  irgendwas  ") << QStringLiteral("irgendwas");
        QTest::newRow("empty") << QStringLiteral("   ") << QStringLiteral("(unbekannt)");
    }
    void certCnPrefersCnThenO()
    {
        QFETCH(QString, dn);
        QFETCH(QString, expected);
        QCOMPARE(certCn(dn), expected);
    }

    void prefixToMaskClamps_data()
    {
        QTest::addColumn<int>("prefix");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << 0 << QStringLiteral("0.0.0.0");
        QTest::newRow("negative") << -3 << QStringLiteral("0.0.0.0");
        QTest::newRow("1") << 1 << QStringLiteral("128.0.0.0");
        QTest::newRow("20") << 20 << QStringLiteral("255.255.240.0");
        QTest::newRow("24") << 24 << QStringLiteral("255.255.255.0");
        QTest::newRow("32") << 32 << QStringLiteral("255.255.255.255");
        QTest::newRow("40") << 40 << QStringLiteral("255.255.255.255");
    }
    void prefixToMaskClamps()
    {
        QFETCH(int, prefix);
        QFETCH(QString, expected);
        QCOMPARE(prefixToMask(prefix), expected);
    }

    void registryProxyGivesTheProxyLine_data()
    {
        QTest::addColumn<QString>("reg");
        QTest::addColumn<QString>("expected");
        const QString head = QStringLiteral(
            "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\r\n"
            "    DisableCachingOfSSLPages    REG_DWORD    0x0\r\n");
        QTest::newRow("enabled, no server")
            << head + QStringLiteral("    ProxyEnable    REG_DWORD    0x1\r\n")
            << QStringLiteral("  System-Proxy: aktiv (Server unbekannt)");
        QTest::newRow("enabled with server")
            << head + QStringLiteral("    ProxyEnable    REG_DWORD    0x1\r\n    ProxyServer    REG_SZ    proxy.lan:3128\r\n")
            << QStringLiteral("  System-Proxy: proxy.lan:3128");
        QTest::newRow("server but disabled")
            << head + QStringLiteral("    ProxyEnable    REG_DWORD    0x0\r\n    ProxyServer    REG_SZ    proxy.lan:3128\r\n")
            << QStringLiteral("  System-Proxy: (aus/direkt)");
        QTest::newRow("PAC wins over everything")
            << head + QStringLiteral("    ProxyEnable    REG_DWORD    0x1\r\n    ProxyServer    REG_SZ    p:1\r\n"
                                     "    AutoConfigURL    REG_SZ    http://wpad/wpad.dat\r\n")
            << QStringLiteral("  System-Proxy: automatisch (PAC http://wpad/wpad.dat)");
        QTest::newRow("empty PAC ignored")
            << head + QStringLiteral("    AutoConfigURL    REG_SZ    \r\n") << QStringLiteral("  System-Proxy: (aus/direkt)");
        QTest::newRow("later line wins")
            << head + QStringLiteral("    ProxyEnable    REG_DWORD    0x1\r\n    ProxyEnable    REG_DWORD    0x0\r\n")
            << QStringLiteral("  System-Proxy: (aus/direkt)");
        QTest::newRow("nothing") << QString() << QStringLiteral("  System-Proxy: (aus/direkt)");
    }
    void registryProxyGivesTheProxyLine()
    {
        QFETCH(QString, reg);
        QFETCH(QString, expected);
        QCOMPARE(proxyLine(parseWindowsProxyReg(reg)), expected);
    }

    void proxyLineComesFromRegQuery_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("expected");
        const QByteArray out = "\r\nHKEY_CURRENT_USER\\...\\Internet Settings\r\n"
                               "    ProxyEnable    REG_DWORD    0x1\r\n    ProxyServer    REG_SZ    proxy.lan:8080\r\n";
        QTest::newRow("answer") << 0 << true << out << QStringLiteral("  System-Proxy: proxy.lan:8080");
        QTest::newRow("reg fails") << 1 << true << out << QStringLiteral("  System-Proxy: (nicht ermittelbar)");
        QTest::newRow("no reg") << 0 << false << QByteArray() << QStringLiteral("  System-Proxy: (nicht ermittelbar)");
    }
    void proxyLineComesFromRegQuery()
    {
        QFETCH(int, exitCode);
        QFETCH(bool, starts);
        QFETCH(QByteArray, output);
        QFETCH(QString, expected);
        ScriptedProcessRunner runner;
        if (starts)
            runner.script(QStringLiteral("reg"), ScriptedProcessRunner::finished(exitCode, output));
        else
            runner.refuse(QStringLiteral("reg"));
        const Awaited<QString> done = awaitTask(windowsProxyLine(runner), 10000);
        QVERIFY2(done.value, qPrintable(done.error));
        QCOMPARE(*done.value, expected);
        QCOMPARE(runner.calls().size(), 1);
        QCOMPARE(runner.calls()[0].arguments,
                 (QStringList{"query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"}));
    }

    void speedTestSummaryFormatsMbits_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("expected");
        QTest::newRow("25 MiB in 20 s")
            << qint64(26214400) << qint64(20000)
            << QStringLiteral("Speed-Test [ok]  ·  Durchsatz 10.5 Mbit/s (25.0 MB von speed.test)");
        QTest::newRow("25 MiB in 25 s")
            << qint64(26214400) << qint64(25000)
            << QStringLiteral("Speed-Test [langsam]  ·  Durchsatz 8.4 Mbit/s (25.0 MB von speed.test)");
        QTest::newRow("no bytes") << qint64(0) << qint64(100) << QStringLiteral("Speed-Test: keine Daten");
        QTest::newRow("no time") << qint64(100) << qint64(0) << QStringLiteral("Speed-Test: keine Daten");
    }
    void speedTestSummaryFormatsMbits()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, ms);
        QFETCH(QString, expected);
        QCOMPARE(speedTestSummary(bytes, ms, QStringLiteral("speed.test")), expected);
    }

    void firewallBlockListsTheHosts()
    {
        const QString block = firewallEndpointsBlock(
            QStringLiteral("https://soap.example.net/QirService.asmx"), QStringLiteral("https://dl.example.net/setup.exe"),
            QStringLiteral("https://upd.example.net/qiro-player-downloads/manifest/stable.json"),
            QStringLiteral("https://ref.example.org/"));
        QCOMPARE(block, QStringLiteral("  SOAP/Content-Sync         : soap.example.net  (TCP 443)\n"
                                       "  Onboarding/Downloads      : dl.example.net  (TCP 443)\n"
                                       "  Binär-Update-Kanal        : upd.example.net  (TCP 443)\n"
                                       "  Internet-Referenz (Test)  : ref.example.org  (TCP 443)"));
    }

    // The block of the build's settings names their hosts only: credentials in a URL and the
    // build's secrets never show.
    void firewallBlockOfTheBuildShowsHostsOnly()
    {
        qputenv("QIRO_SERVICE_URL", "https://kunde:geheim1@soap.example.net/QirService.asmx");
        qputenv("QIRO_INSTALLER_URL", "https://dl.example.net/setup.exe");
        qputenv("QIRO_UPDATE_MANIFEST_URL", "https://upd.example.net/qiro-player-downloads/manifest/stable.json");
        qputenv("QIRO_REFERENCE_URL", "https://ref.example.org/");
        qputenv("QIRO_SUPPORT_PIN", "918273");
        qputenv("QIRO_LOG_UPLOAD_SECRET", "upload-secret-xyz");
        const QString block = firewallEndpointsBlock();
        for (const char *host : {"soap.example.net", "dl.example.net", "upd.example.net", "ref.example.org"})
            QVERIFY2(block.contains(QLatin1String(host)), host);
        for (const char *secret : {"geheim1", "kunde", "918273", "upload-secret-xyz"})
            QVERIFY2(!block.contains(QLatin1String(secret)), secret);
        QVERIFY(!networkConfigReport().contains(QLatin1String("geheim1")));
    }

    void stepLinePadsTheLabel()
    {
        QCOMPARE(formatStep({QStringLiteral("TCP :443"), StepStatus::Fail, QStringLiteral("x")}),
                 QStringLiteral("  ✗ TCP :443        : x"));
        QCOMPARE(formatStep({QStringLiteral("DNS-Auflösung"), StepStatus::Slow, QStringLiteral("900 ms → 1.2.3.4")}),
                 QStringLiteral("  ~ DNS-Auflösung   : 900 ms → 1.2.3.4"));
    }

    void linuxFilesGiveGatewaysAndNameServers()
    {
        const QByteArray route = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n"
                                 "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\n"
                                 "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\n"
                                 "wlan0\t00000000\t0100000A\t0003\t0\t0\t600\t00000000\n"
                                 "tun0\t00000000\t00000000\t0001\t0\t0\t50\t00000000\n"
                                 "kaputt\t00000000\n";
        const QHash<QString, QStringList> gateways = parseProcRoute(route);
        QCOMPARE(gateways.size(), 2);
        QCOMPARE(gateways.value("eth0"), QStringList{"192.168.2.1"});
        QCOMPARE(gateways.value("wlan0"), QStringList{"10.0.0.1"});

        const QByteArray resolv = "# generated\nsearch lan\nnameserver 192.168.2.1\n  nameserver   9.9.9.9  \n"
                                  "nameserver fe80::1\nnameserver\nnameservers 1.1.1.1\n";
        QCOMPARE(parseResolvConf(resolv), (QStringList{"192.168.2.1", "9.9.9.9"}));
    }

    // The report of this machine: it ends with the proxy line, and every adapter line belongs
    // to one of the known rows.
    void configReportHasKnownRowsAndEndsWithTheProxy()
    {
        const QString report = networkConfigReport();
        const QStringList lines = report.split(u'\n');
        QVERIFY(lines.constLast().startsWith(QLatin1String("  System-Proxy: ")));
        static const QStringList rows{"• ", "    IPv4      : ", "    Gateway   : ", "    DNS-Server: ",
                                      "    DHCP      : ", "    MAC       : ", "(keine aktiven Adapter)"};
        for (const QString &line : lines.mid(0, lines.size() - 1)) {
            const bool known = std::any_of(rows.cbegin(), rows.cend(), [&](const QString &r) { return line.startsWith(r); });
            QVERIFY2(known, qPrintable(line));
        }
        QVERIFY(!report.contains(QLatin1String("127.0.0.1  Maske")));
    }
};

QTEST_GUILESS_MAIN(TestNetDiag)
#include "test_net_diag.moc"
