#include "net_diag.h"

#include "storage/build_settings.h"
#include "storage/process_runner.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QUrl>

#ifdef Q_OS_WIN
#include "support/windows/net_adapters_win32.h"
#endif

// This machine's network configuration as the diagnostics report shows it: adapters with their
// IPv4 addresses and masks, gateways, DNS servers, DHCP and MAC, then the system proxy. On
// Windows the adapters come from iphlpapi (net_adapters_win32), each with its own gateways,
// DNS servers and DHCP state. Elsewhere the gateways, name servers and DHCP leases come from
// the usual Linux files; where those do not exist the rows are left out or read
// "(nicht ermittelbar)".
namespace net_diag {

QHash<QString, QStringList> parseProcRoute(const QByteArray &text)
{
    QHash<QString, QStringList> gateways;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        if (f.size() < 3 || f[1] != "00000000")
            continue;
        bool ok = false;
        const quint32 le = f[2].toUInt(&ok, 16);
        if (!ok || le == 0)
            continue;
        // The kernel writes the address in host (little-endian) byte order.
        gateways[QString::fromLatin1(f[0])] << QStringLiteral("%1.%2.%3.%4").arg(le & 0xFF).arg((le >> 8) & 0xFF)
                                                   .arg((le >> 16) & 0xFF).arg(le >> 24);
    }
    return gateways;
}

QStringList parseResolvConf(const QByteArray &text)
{
    QStringList servers;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 2 && f[0] == "nameserver"
            && QHostAddress(QString::fromLatin1(f[1])).protocol() == QAbstractSocket::IPv4Protocol)
            servers << QString::fromLatin1(f[1]);
    }
    return servers;
}

#ifndef Q_OS_WIN
namespace {

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(1 << 20);
}

// Whether a DHCP client holds a lease for the interface, as far as the usual lease files tell.
QString linuxDhcp(const QNetworkInterface &iface)
{
    const QStringList candidates{
        QStringLiteral("/run/systemd/netif/leases/%1").arg(iface.index()),
        QStringLiteral("/var/lib/dhcp/dhclient.%1.leases").arg(iface.name()),
    };
    for (const QString &path : candidates)
        if (QFile::exists(path))
            return QStringLiteral("aktiv");
    const QDir nm(QStringLiteral("/var/lib/NetworkManager"));
    if (!nm.entryList({QStringLiteral("*-%1.lease").arg(iface.name())}, QDir::Files).isEmpty())
        return QStringLiteral("aktiv");
    return QStringLiteral("(nicht ermittelbar)");
}

} // namespace
#endif

QString systemProxyLine(const QString &url)
{
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(url)));
    ProxySettings settings;
    for (const QNetworkProxy &proxy : proxies) {
        if (proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::DefaultProxy)
            continue;
        settings.enabled = true;
        if (!proxy.hostName().isEmpty())
            settings.server = QStringLiteral("%1:%2").arg(proxy.hostName()).arg(proxy.port());
        break;
    }
    return proxyLine(settings);
}

QCoro::Task<QString> windowsProxyLine(ProcessRunner &runner)
{
    auto query = runner.run(QStringLiteral("reg"),
                            {QStringLiteral("query"),
                             QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings")},
                            std::chrono::seconds(10));
    const ProcessResult result = co_await std::move(query);
    if (!result.ok())
        co_return QStringLiteral("  System-Proxy: (nicht ermittelbar)");
    co_return proxyLine(parseWindowsProxyReg(QString::fromLocal8Bit(result.standardOutput)));
}

#ifdef Q_OS_WIN

QString networkConfigReport()
{
    const win32_netadapters::AdapterList list = win32_netadapters::queryAdapters();
    if (list.unavailable)
        return QStringLiteral("(nicht ermittelbar: ")
               + shortError(QStringLiteral("iphlpapi nicht verfügbar (Code %1)").arg(list.error)) + u')';
    if (list.error != 0)
        return QStringLiteral("(GetAdaptersAddresses-Fehler %1)").arg(list.error);
    // The proxy line is the one Qt reads from the same Internet settings that "reg query" shows
    // (windowsProxyLine), here without waiting for a child process.
    QString text = QString::fromUtf8(win32_netadapters::adapterLines(list.adapters))
                   + systemProxyLine(build_settings::serviceUrl());
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

#else

QString networkConfigReport()
{
    const QHash<QString, QStringList> gateways = parseProcRoute(readSmallFile(QStringLiteral("/proc/net/route")));
    const QStringList dns = parseResolvConf(readSmallFile(QStringLiteral("/etc/resolv.conf")));
    QString text;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (iface.type() == QNetworkInterface::Loopback || iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        QStringList ipv4;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const int prefix = entry.prefixLength();
            ipv4 << QStringLiteral("    IPv4      : %1  Maske %2 (/%3)").arg(entry.ip().toString(), prefixToMask(prefix)).arg(prefix);
        }
        if (ipv4.isEmpty())
            continue;
        const QString name = iface.humanReadableName();
        text += QStringLiteral("• ") + (name.isEmpty() ? QStringLiteral("(Adapter)") : name) + u'\n';
        text += ipv4.join(u'\n') + u'\n';
        if (gateways.contains(iface.name()))
            text += QStringLiteral("    Gateway   : ") + gateways.value(iface.name()).join(QLatin1String(", ")) + u'\n';
        if (!dns.isEmpty())
            text += QStringLiteral("    DNS-Server: ") + dns.join(QLatin1String(", ")) + u'\n';
        text += QStringLiteral("    DHCP      : ") + linuxDhcp(iface) + u'\n';
        const QString mac = iface.hardwareAddress();
        if (!mac.isEmpty() && mac != QLatin1String("00:00:00:00:00:00"))
            text += QStringLiteral("    MAC       : ") + mac.toUpper().replace(u':', u'-') + u'\n';
    }
    if (text.isEmpty())
        text = QStringLiteral("(keine aktiven Adapter)\n");
    text += systemProxyLine(build_settings::serviceUrl());
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

#endif

} // namespace net_diag
