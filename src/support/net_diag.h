#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// Network diagnostics for technicians and the customer's administrator: this machine's network
// configuration, a staged reachability probe (DNS → TCP → TLS → HTTP) of the signage server and
// of a public reference site, the endpoints a firewall must allow, a quick connection test and
// an Internet throughput test. Every failure ends up as a German text; nothing here throws.
class ProcessRunner;

namespace net_diag {

enum class StepStatus { Ok, Slow, Fail };

// "✓", "~" or "✗".
QString statusMark(StepStatus status);

struct Step
{
    QString label;
    StepStatus status = StepStatus::Fail;
    QString detail;
    bool operator==(const Step &) const = default;
};

struct TlsInfo
{
    QString issuer;  // distinguished name, "" when the peer sent no certificate
    QString subject;
    bool trusted = false;
};

struct ProxySettings
{
    bool enabled = false;
    std::optional<QString> pac;
    std::optional<QString> server;
};

// Time limits of the probe. The defaults are the player's; tests shorten them. The TCP and TLS
// connects get a generous bound of their own so that a black-holed port cannot stall a report.
struct ProbeLimits
{
    std::chrono::milliseconds dns{6000};
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds http{6000};
};

// ok up to 800 whole milliseconds, slow above.
StepStatus latencyStatus(std::chrono::nanoseconds elapsed);

// The error's first line, cut to 117 characters and "…" when longer than 120.
QString shortError(const QString &error);

// The URL's host, or the text itself when it has none or does not parse.
QString endpointHost(const QString &url);

// The CN (else the O) of a distinguished name; else the trimmed name, or "(unbekannt)".
QString certCn(const QString &dn);

// A dotted IPv4 mask for a prefix length (clamped to 0..32).
QString prefixToMask(int prefixLength);

// The proxy settings of the output of "reg query …\Internet Settings".
ProxySettings parseWindowsProxyReg(const QString &text);

// The line a report shows for proxy settings ("  System-Proxy: …").
QString proxyLine(const ProxySettings &settings);

// The steps of one target: one line per step, each as "  ✓ DNS-Auflösung   : 3 ms → 1.2.3.4".
QString formatStep(const Step &step);

// The probe of one URL; a failing DNS or TCP step ends it.
QCoro::Task<QList<Step>> probeTarget(QString url, ProbeLimits limits = {});

// Issuer and subject of the TLS peer at host:port, trusted when the system's validation passes;
// none when no handshake is possible at all.
QCoro::Task<std::optional<TlsInfo>> tlsProbe(QString host, quint16 port, ProbeLimits limits = {});

// The probes of the signage server and of the reference site, one after the other.
QCoro::Task<QString> reachabilityReport(QString serverUrl, QString referenceUrl, ProbeLimits limits = {});
QCoro::Task<QString> reachabilityReport();

// The endpoints the firewall must allow, one line each.
QString firewallEndpointsBlock(const QString &serverUrl, const QString &installerUrl, const QString &manifestUrl,
                               const QString &referenceUrl);
QString firewallEndpointsBlock();

// The IPv4 default gateways per interface of a /proc/net/route table.
QHash<QString, QStringList> parseProcRoute(const QByteArray &text);

// The IPv4 name servers of a resolv.conf.
QStringList parseResolvConf(const QByteArray &text);

// The proxy line of the current user's Internet settings, read with "reg query" (Windows);
// "  System-Proxy: (nicht ermittelbar)" when reg cannot run or fails.
QCoro::Task<QString> windowsProxyLine(ProcessRunner &runner);

// The proxy line for the system proxy that applies to `url`.
QString systemProxyLine(const QString &url);

// Adapters, addresses, masks, gateways, DNS servers, DHCP, MAC addresses and the system proxy.
QString networkConfigReport();

// "Verbindungstest": one GET of the URL within `limit`.
QCoro::Task<QString> connectionTest(QString url, std::chrono::milliseconds limit = std::chrono::milliseconds(8000));

// The result line of a throughput test of `bytes` in `elapsedMs` from `host`.
QString speedTestSummary(qint64 bytes, qint64 elapsedMs, const QString &host);

// "Speed-Test (Internet)": downloads the URL and reports the throughput. `headLimit` bounds the
// wait for the response head, `stallLimit` a pause between two chunks of the body; after
// `maxDuration` of body the download stops and what arrived so far is measured.
QCoro::Task<QString> speedTest(QString url, std::chrono::milliseconds headLimit = std::chrono::milliseconds(30000),
                               std::chrono::milliseconds stallLimit = std::chrono::milliseconds(30000),
                               std::chrono::milliseconds maxDuration = std::chrono::milliseconds(60000));

} // namespace net_diag
