// The adapter lines of the Windows network report, from the facts of the adapter query: names
// in UTF-16 (umlauts, characters beyond the BMP), addresses with masks, gateways and DNS
// servers joined, DHCP, the hardware address cut to 8 bytes, and the line for no adapter.
#include "support/windows/net_adapters_text.h"

#include <QTest>

using win32_netadapters::Adapter;

Q_DECLARE_METATYPE(std::vector<Adapter>)

class TestNetAdaptersText : public QObject
{
    Q_OBJECT

private slots:
    void adapterLines_data()
    {
        QTest::addColumn<std::vector<Adapter>>("adapters");
        QTest::addColumn<QString>("expected");

        Adapter office;
        office.friendlyName = u"Ethernet 2 – Büro";
        office.ipv4 = {{"192.168.10.23", 24}, {"10.0.0.5", 8}};
        office.gateways = {"192.168.10.1", "192.168.10.254"};
        office.dnsServers = {"192.168.10.1", "9.9.9.9"};
        office.dhcpEnabled = true;
        office.hardwareAddress = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xef};
        QTest::newRow("dhcp adapter with everything")
            << std::vector<Adapter>{office}
            << QStringLiteral("• Ethernet 2 – Büro\n"
                              "    IPv4      : 192.168.10.23  Maske 255.255.255.0 (/24)\n"
                              "    IPv4      : 10.0.0.5  Maske 255.0.0.0 (/8)\n"
                              "    Gateway   : 192.168.10.1, 192.168.10.254\n"
                              "    DNS-Server: 192.168.10.1, 9.9.9.9\n"
                              "    DHCP      : aktiv\n"
                              "    MAC       : 00-1A-2B-3C-4D-EF\n");

        Adapter bare;
        bare.ipv4 = {{"172.16.0.2", 0}, {"172.16.0.3", 33}};
        QTest::newRow("static, unnamed, no gateway, DNS or MAC; masks clamped")
            << std::vector<Adapter>{bare}
            << QStringLiteral("• (Adapter)\n"
                              "    IPv4      : 172.16.0.2  Maske 0.0.0.0 (/0)\n"
                              "    IPv4      : 172.16.0.3  Maske 255.255.255.255 (/33)\n"
                              "    DHCP      : statisch\n");

        Adapter wide;
        wide.friendlyName = u"WLAN \U0001F4F6";
        wide.ipv4 = {{"10.1.2.3", 25}};
        wide.hardwareAddress = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        QTest::newRow("two adapters; long hardware address cut to 8 bytes")
            << std::vector<Adapter>{bare, wide}
            << QStringLiteral("• (Adapter)\n"
                              "    IPv4      : 172.16.0.2  Maske 0.0.0.0 (/0)\n"
                              "    IPv4      : 172.16.0.3  Maske 255.255.255.255 (/33)\n"
                              "    DHCP      : statisch\n"
                              "• WLAN \U0001F4F6\n"
                              "    IPv4      : 10.1.2.3  Maske 255.255.255.128 (/25)\n"
                              "    DHCP      : statisch\n"
                              "    MAC       : 01-02-03-04-05-06-07-08\n");

        QTest::newRow("no adapter") << std::vector<Adapter>{} << QStringLiteral("(keine aktiven Adapter)\n");
    }
    void adapterLines()
    {
        QFETCH(std::vector<Adapter>, adapters);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(win32_netadapters::adapterLines(adapters)), expected);
    }

    void brokenUtf16BecomesReplacementCharacters()
    {
        const std::u16string lone{u'A', char16_t(0xD800), u'B', char16_t(0xDC00)};
        QCOMPARE(QString::fromStdString(win32_netadapters::utf8(lone)), QStringLiteral("A\uFFFDB\uFFFD"));
    }
};

QTEST_MAIN(TestNetAdaptersText)
#include "test_net_adapters_text.moc"
