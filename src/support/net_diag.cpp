/*
 * Probes whether this machine reaches a server and the internet and formats the answers as German
 * report lines. probeTarget walks DNS, TCP, TLS and HTTP for one URL and stops after a failed DNS
 * or TCP step; reachabilityReport runs it for the content server and the reference URL. Every
 * asynchronous wait goes through a Latch: Qt signals post a zero-delay wake, a limit timer marks a
 * timeout, and the coroutine suspends until the wake fires. Sockets, managers and replies live in
 * the coroutine frames, so each probe aborts its connection and passes once through the event loop
 * before returning. connectionTest and speedTest are separate single-request checks.
 */
#include "net_diag.h"

#include "storage/build_settings.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <memory>

namespace net_diag {

namespace {

using std::chrono::milliseconds;

// Wakes a waiting coroutine when any of the signals connected to it fires, or when its time
// limit passes (then `timedOut` is set). The wake-up is posted, so it never runs inside the
// code that emitted the signal.
struct Latch
{
    // waitFor awaits this timer's timeout; it is only ever started with 0 ms, so the resumption
    // comes from the event loop.
    QTimer wake;
    // The overall deadline; restartLimit moves it, which turns it into a stall timer in speedTest.
    QTimer limit;
    // Set by the limit and never cleared by the latch itself; speedTest resets it by hand.
    bool timedOut = false;

    explicit Latch(milliseconds timeout)
    {
        wake.setSingleShot(true);
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &wake, [this] {
            timedOut = true;
            wake.start(0);
        });
        // A negative timeout leaves the limit off, so only a signal can wake the waiter.
        if (timeout.count() >= 0)
            limit.start(timeout);
    }
    // Several fires before the wake runs collapse into one timeout, because restarting a pending
    // single-shot timer only reschedules it.
    void fire() { wake.start(0); }
    void restartLimit(milliseconds timeout) { limit.start(timeout); }
};

// Resumes on the next timeout of wake; callers connect their signals to fire() before awaiting.
QCoro::Task<void> waitFor(Latch &latch)
{
    auto signal = qCoro(&latch.wake, &QTimer::timeout);
    co_await std::move(signal);
}

qint64 wholeMs(const QElapsedTimer &timer)
{
    return timer.elapsed();
}

QString timeoutText(milliseconds limit)
{
    // Seconds with up to three significant digits: 5000 ms prints 5, 2500 ms prints 2.5.
    return QStringLiteral("keine Antwort innerhalb von %1 s").arg(QString::number(limit.count() / 1000.0, 'g', 3));
}

// Host names under ".invalid" never resolve; they are not sent to any resolver.
bool reservedInvalid(const QString &host)
{
    // Also matches the bare name, case-insensitively; probeTarget fails these without any lookup.
    return host.compare(QLatin1String("invalid"), Qt::CaseInsensitive) == 0
        || host.endsWith(QLatin1String(".invalid"), Qt::CaseInsensitive);
}

// Builds "ATTR=value" pairs in the certificate's attribute order, one per value, joined by commas,
// from the issuer or the subject depending on the flag.
QString distinguishedName(const QSslCertificate &cert, bool issuer)
{
    QStringList parts;
    const QList<QByteArray> attributes = issuer ? cert.issuerInfoAttributes() : cert.subjectInfoAttributes();
    for (const QByteArray &attribute : attributes) {
        const QStringList values = issuer ? cert.issuerInfo(attribute) : cert.subjectInfo(attribute);
        for (const QString &value : values)
            parts << QString::fromLatin1(attribute) + u'=' + value;
    }
    return parts.join(QLatin1String(", "));
}

QString padRight(const QString &text, int width)
{
    // Pads with spaces to the width but never truncates, so a longer label just pushes the colon
    // to the right.
    return text.leftJustified(width, u' ', false);
}

QString trimEnd(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

// One TLS handshake; none when it fails. With `verify` the system's validation applies.
QCoro::Task<std::optional<TlsInfo>> handshake(QString host, quint16 port, bool verify, milliseconds limit)
{
    QSslSocket socket;
    // QueryPeer still asks for the certificate but does not fail the handshake on validation
    // errors, which lets the unverified pass read an untrusted issuer.
    if (!verify)
        socket.setPeerVerifyMode(QSslSocket::QueryPeer);
    Latch latch(limit);
    // Success, error, disconnect or the time limit all end the wait; isEncrypted then tells which
    // it was.
    QObject::connect(&socket, &QSslSocket::encrypted, &latch.wake, [&latch] { latch.fire(); });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &latch.wake, [&latch] { latch.fire(); });
    QObject::connect(&socket, &QAbstractSocket::disconnected, &latch.wake, [&latch] { latch.fire(); });
    socket.connectToHostEncrypted(host, port);
    {
        auto woken = waitFor(latch);
        co_await std::move(woken);
    }
    if (!socket.isEncrypted()) {
        socket.abort();
        co_return std::nullopt;
    }
    const QSslCertificate cert = socket.peerCertificate();
    TlsInfo info;
    // Trust is only what the handshake mode implies: a completed verified handshake counts as
    // trusted.
    info.trusted = verify;
    // Without a certificate, issuer and subject stay empty, and certCn later shows "(unbekannt)".
    if (!cert.isNull()) {
        info.issuer = distinguishedName(cert, true);
        info.subject = distinguishedName(cert, false);
    }
    socket.abort();
    co_return info;
}

QString httpDetail(const QNetworkReply &reply, int status, qint64 ms)
{
    QString detail = QStringLiteral("HTTP %1").arg(status);
    const QByteArray location = reply.rawHeader("Location");
    // Redirects are not followed, so for a 3xx the target is shown: "HTTP 301 → <Location> (120
    // ms)".
    if (status >= 300 && status <= 399 && !location.isEmpty())
        detail += QStringLiteral(" → ") + QString::fromUtf8(location);
    return detail + QStringLiteral(" (%1 ms)").arg(ms);
}

QCoro::Task<Step> httpStep(QString url, milliseconds limit)
{
    const QString label = QStringLiteral("HTTP-Antwort");
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    // Manual redirects keep the first answer's status; HEAD fetches no body.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QNetworkReply> reply(manager.head(request));
    // Behind a TLS-inspecting gateway the answer is still worth seeing.
    QObject::connect(reply.get(), &QNetworkReply::sslErrors, reply.get(),
                     [r = reply.get()](const QList<QSslError> &) { r->ignoreSslErrors(); });
    Latch latch(limit);
    // Time to the first headers; -1 until metaDataChanged fires.
    qint64 headMs = -1;
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &latch.wake, [&] {
        if (headMs < 0)
            headMs = wholeMs(clock);
    });
    // Only finished wakes the waiter; header arrival just records the time.
    QObject::connect(reply.get(), &QNetworkReply::finished, &latch.wake, [&latch] { latch.fire(); });
    {
        auto woken = waitFor(latch);
        co_await std::move(woken);
    }
    // A timeout is the limit passing before the reply finished, or Qt reporting the reply as
    // cancelled or timed out.
    const bool timedOut = (latch.timedOut && !reply->isFinished())
        || reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError;
    if (!reply->isFinished())
        reply->abort();
    // abort() finishes the reply from inside its own code; step back to the event loop once
    // before the reply and its manager go away with this frame.
    auto settle = QCoro::sleepFor(milliseconds(0));
    co_await std::move(settle);

    // Any valid status passes here, 4xx and 5xx included; the step is then Ok or Slow by header
    // time.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!timedOut && status.isValid()) {
        // Falls back to the total time when no headers were seen; 650 ms gives Ok, 900 ms Slow.
        const qint64 ms = headMs >= 0 ? headMs : wholeMs(clock);
        co_return Step{label, latencyStatus(milliseconds(ms)), httpDetail(*reply, status.toInt(), ms)};
    }
    // No status: a timeout text for the limit, or the first line of Qt's error.
    co_return Step{label, StepStatus::Fail, timedOut ? timeoutText(limit) : shortError(reply->errorString())};
}

} // namespace

QString statusMark(StepStatus status)
{
    // Any value other than Ok and Slow falls through to ✗.
    switch (status) {
    case StepStatus::Ok:
        return QStringLiteral("✓");
    case StepStatus::Slow:
        return QStringLiteral("~");
    case StepStatus::Fail:
        break;
    }
    return QStringLiteral("✗");
}

StepStatus latencyStatus(std::chrono::nanoseconds elapsed)
{
    // Truncates to whole milliseconds first, so 800.9 ms counts as 800 and is Ok. Never returns
    // Fail.
    return std::chrono::duration_cast<milliseconds>(elapsed).count() <= 800 ? StepStatus::Ok : StepStatus::Slow;
}

QString shortError(const QString &error)
{
    // Keeps the first line only; more than 120 characters are cut to 117 plus an ellipsis, 118 in
    // all.
    QString line = error.section(u'\n', 0, 0);
    if (line.size() > 120)
        line = line.left(117) + QStringLiteral("…");
    return line;
}

QString endpointHost(const QString &url)
{
    // Strict parsing; an unparsable address or one without a host is returned unchanged, so the
    // report still shows something.
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.host().isEmpty())
        return parsed.host();
    return url;
}

QString certCn(const QString &dn)
{
    // CN is preferred, O is the fallback. The key must start the string or follow a separator, so
    // "XCN=" does not match; the value runs to the next slash, comma or semicolon. "O=Org, CN=Root
    // X" gives "Root X".
    for (const char *key : {"CN", "O"}) {
        const QRegularExpression pattern(QStringLiteral("(?:^|[/,;\\s])") + QLatin1String(key) + QStringLiteral("=([^/,;]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = pattern.match(dn);
        if (!match.hasMatch())
            continue;
        const QString value = match.captured(1).trimmed().remove(u'"');
        if (!value.isEmpty())
            return value;
    }
    // Neither CN nor O: the whole name trimmed, or "(unbekannt)" when that is empty.
    const QString trimmed = dn.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("(unbekannt)") : trimmed;
}

QString prefixToMask(int prefixLength)
{
    const int n = std::clamp(prefixLength, 0, 32);
    const quint32 mask = n == 0 ? 0u : quint32(0xFFFFFFFFu << (32 - n));
    return QStringLiteral("%1.%2.%3.%4").arg(mask >> 24).arg((mask >> 16) & 0xFF).arg((mask >> 8) & 0xFF).arg(mask & 0xFF);
}

ProxySettings parseWindowsProxyReg(const QString &text)
{
    // Matches reg query rows of the form "Name  REG_TYPE  value" and skips other lines; a later
    // row of the same name overwrites an earlier one.
    static const QRegularExpression line(QStringLiteral("^(\\S+)\\s+REG_\\w+\\s+(.*)$"));
    ProxySettings settings;
    for (const QString &raw : text.split(u'\n')) {
        const QRegularExpressionMatch match = line.match(raw.trimmed());
        if (!match.hasMatch())
            continue;
        const QString name = match.captured(1);
        const QString value = match.captured(2).trimmed();
        // ProxyEnable counts as on only for 0x1 or 1; empty ProxyServer or AutoConfigURL values
        // are treated as absent.
        if (name == QLatin1String("ProxyEnable"))
            settings.enabled = value == QLatin1String("0x1") || value == QLatin1String("1");
        else if (name == QLatin1String("ProxyServer"))
            settings.server = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        else if (name == QLatin1String("AutoConfigURL"))
            settings.pac = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    }
    return settings;
}

QString proxyLine(const ProxySettings &settings)
{
    // A PAC address wins even when ProxyEnable is off; next a fixed server if enabled, then
    // enabled without a server, else off.
    if (settings.pac)
        return QStringLiteral("  System-Proxy: automatisch (PAC %1)").arg(*settings.pac);
    if (settings.enabled && settings.server)
        return QStringLiteral("  System-Proxy: ") + *settings.server;
    if (settings.enabled)
        return QStringLiteral("  System-Proxy: aktiv (Server unbekannt)");
    return QStringLiteral("  System-Proxy: (aus/direkt)");
}

QString formatStep(const Step &step)
{
    // Two spaces, the mark, the label padded to 16 columns, then ": " and the detail.
    return QStringLiteral("  ") + statusMark(step.status) + u' ' + padRight(step.label, 16) + QStringLiteral(": ")
        + step.detail;
}

QCoro::Task<std::optional<TlsInfo>> tlsProbe(QString host, quint16 port, ProbeLimits limits)
{
    // An exception from either handshake ends in no result instead of escaping.
    try {
        // A verified handshake first; if it fails, an unverified one still reads the issuer and is
        // marked untrusted. Any failure, not only a certificate one, leads to the second try; both
        // failing give none.
        auto trusted = handshake(host, port, true, limits.connect);
        std::optional<TlsInfo> info = co_await std::move(trusted);
        if (info)
            co_return info;
        auto untrusted = handshake(host, port, false, limits.connect);
        info = co_await std::move(untrusted);
        if (info)
            info->trusted = false;
        co_return info;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<QList<Step>> probeTarget(QString url, ProbeLimits limits)
{
    QList<Step> steps;
    const QUrl parsed(url);
    const QString host = parsed.host();
    // Only "http" defaults to port 80; every other scheme, none included, defaults to 443.
    const bool http = parsed.scheme() == QLatin1String("http");
    const quint16 port = quint16(parsed.port(http ? 80 : 443));

    // 1. DNS
    const QString dnsLabel = QStringLiteral("DNS-Auflösung");
    QHostInfo found;
    bool timedOut = false;
    qint64 dnsMs = 0;
    // Empty and .invalid hosts fail as not found without a lookup.
    if (reservedInvalid(host) || host.isEmpty()) {
        found.setError(QHostInfo::HostNotFound);
        found.setErrorString(host.isEmpty() ? QStringLiteral("kein Host in der Adresse") : QStringLiteral("Host nicht gefunden"));
    } else {
        Latch latch(limits.dns);
        QElapsedTimer clock;
        clock.start();
        bool answered = false;
        // The callback's context is latch.wake, so a result arriving after this block has ended is
        // not delivered.
        const int id = QHostInfo::lookupHost(host, &latch.wake, [&](const QHostInfo &info) {
            found = info;
            answered = true;
            latch.fire();
        });
        {
            auto woken = waitFor(latch);
            co_await std::move(woken);
        }
        dnsMs = wholeMs(clock);
        // Not answered means the limit passed; the pending lookup is aborted.
        if (!answered) {
            QHostInfo::abortHostLookup(id);
            timedOut = true;
        }
    }
    // Each failing DNS case ends the probe with this single step.
    if (timedOut) {
        steps << Step{dnsLabel, StepStatus::Fail, timeoutText(limits.dns)};
        co_return steps;
    }
    if (found.error() != QHostInfo::NoError) {
        steps << Step{dnsLabel, StepStatus::Fail, shortError(found.errorString())};
        co_return steps;
    }
    if (found.addresses().isEmpty()) {
        steps << Step{dnsLabel, StepStatus::Fail, QStringLiteral("kein Ergebnis (DNS antwortet nicht?)")};
        co_return steps;
    }
    // Only the first resolved address is tried for TCP.
    const QHostAddress address = found.addresses().constFirst();
    steps << Step{dnsLabel, latencyStatus(milliseconds(dnsMs)),
                  QStringLiteral("%1 ms → %2").arg(dnsMs).arg(address.toString())};

    // 2. TCP
    {
        const QString label = QStringLiteral("TCP :%1").arg(port);
        QTcpSocket socket;
        Latch latch(limits.connect);
        QObject::connect(&socket, &QAbstractSocket::connected, &latch.wake, [&latch] { latch.fire(); });
        QObject::connect(&socket, &QAbstractSocket::errorOccurred, &latch.wake, [&latch] { latch.fire(); });
        QElapsedTimer clock;
        clock.start();
        socket.connectToHost(address, port);
        {
            auto woken = waitFor(latch);
            co_await std::move(woken);
        }
        const qint64 ms = wholeMs(clock);
        // Success is read from the socket state, not from which signal fired.
        const bool connected = socket.state() == QAbstractSocket::ConnectedState;
        // After a time-out the socket's own error text would not say so, hence the timeout text.
        const QString error = latch.timedOut && !connected ? timeoutText(limits.connect) : socket.errorString();
        socket.abort();
        if (!connected) {
            // A failed TCP step ends the probe; TLS and HTTP are not tried.
            steps << Step{label, StepStatus::Fail, shortError(error) + QStringLiteral(" (Firewall/Proxy blockt?)")};
            co_return steps;
        }
        steps << Step{label, latencyStatus(milliseconds(ms)), QStringLiteral("%1 ms").arg(ms)};
    }

    // 3. TLS
    if (port == 443 || parsed.scheme() == QLatin1String("https")) {
        // TLS is checked for port 443 or an https URL; its outcome does not stop the HTTP step.
        const QString label = QStringLiteral("TLS-Zertifikat");
        auto probe = tlsProbe(host, port, limits);
        const std::optional<TlsInfo> tls = co_await std::move(probe);
        if (!tls)
            steps << Step{label, StepStatus::Fail, QStringLiteral("Handshake fehlgeschlagen")};
        else if (tls->trusted)
            steps << Step{label, StepStatus::Ok, QStringLiteral("Aussteller: ") + certCn(tls->issuer)};
        else
            steps << Step{label, StepStatus::Fail,
                          QStringLiteral("NICHT vertrauenswürdig · Aussteller: ") + certCn(tls->issuer)
                              + QStringLiteral(" → SSL-Inspection/Proxy oder falsche Systemuhr prüfen")};
    }

    // 4. HTTP
    auto http4 = httpStep(url, limits.http);
    // HTTP runs whenever TCP succeeded, whatever TLS gave.
    Step httpResult = co_await std::move(http4);
    steps << httpResult;
    co_return steps;
}

QCoro::Task<QString> reachabilityReport(QString serverUrl, QString referenceUrl, ProbeLimits limits)
{
    const QList<std::pair<QString, QString>> targets{
        {QStringLiteral("QIR-Content-Server"), serverUrl},
        {QStringLiteral("Internet (Referenz)"), referenceUrl},
    };
    QString text;
    // Each target gets a header with its label and host, its steps, then a blank line; the last
    // trailing blank is trimmed.
    for (const auto &[label, url] : targets) {
        text += QStringLiteral("[%1 — %2]\n").arg(label, endpointHost(url));
        // A throwing probe only marks its own target; the next target is still probed.
        try {
            auto probe = probeTarget(url, limits);
            const QList<Step> steps = co_await std::move(probe);
            for (const Step &step : steps)
                text += formatStep(step) + u'\n';
        } catch (const std::exception &e) {
            text += QStringLiteral("  ✗ (Probe fehlgeschlagen: %1)\n").arg(shortError(QString::fromUtf8(e.what())));
        } catch (...) {
            text += QStringLiteral("  ✗ (Probe fehlgeschlagen: unbekannter Fehler)\n");
        }
        text += u'\n';
    }
    co_return trimEnd(text);
}

QCoro::Task<QString> reachabilityReport()
{
    // Uses the configured URLs and the default probe limits.
    auto report = reachabilityReport(build_settings::serviceUrl(), build_settings::referenceUrl());
    co_return co_await std::move(report);
}

QString firewallEndpointsBlock(const QString &serverUrl, const QString &installerUrl, const QString &manifestUrl,
                               const QString &referenceUrl)
{
    // The port column always reads TCP 443.
    const QList<std::pair<QString, QString>> rows{
        {QStringLiteral("SOAP/Content-Sync"), endpointHost(serverUrl)},
        {QStringLiteral("Onboarding/Downloads"), endpointHost(installerUrl)},
        {QStringLiteral("Binär-Update-Kanal"), endpointHost(manifestUrl)},
        {QStringLiteral("Internet-Referenz (Test)"), endpointHost(referenceUrl)},
    };
    QString text;
    for (const auto &[label, host] : rows)
        text += QStringLiteral("  ") + padRight(label, 26) + QStringLiteral(": ") + host + QStringLiteral("  (TCP 443)\n");
    return trimEnd(text);
}

QString firewallEndpointsBlock()
{
    return firewallEndpointsBlock(build_settings::serviceUrl(), build_settings::installerUrl(),
                                  build_settings::updateManifestUrl(), build_settings::referenceUrl());
}

QCoro::Task<QString> connectionTest(QString url, milliseconds limit)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    // A GET whose first answer is judged as it comes; redirects are not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    Latch latch(limit);
    QObject::connect(reply.get(), &QNetworkReply::finished, &latch.wake, [&latch] { latch.fire(); });
    {
        auto woken = waitFor(latch);
        co_await std::move(woken);
    }
    // Taken after the wake, so after a timeout it is about the limit.
    const qint64 ms = wholeMs(clock);
    const bool timedOut = !reply->isFinished();
    if (timedOut)
        reply->abort();
    auto settle = QCoro::sleepFor(milliseconds(0));
    co_await std::move(settle);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Any HTTP status, 404 included, counts as reachable; only a missing status or a timeout
    // counts as not reachable.
    if (!timedOut && status.isValid())
        co_return QStringLiteral("Server erreichbar (HTTP %1, %2 ms).").arg(status.toInt()).arg(ms);
    co_return QStringLiteral("Server nicht erreichbar: ") + (timedOut ? timeoutText(limit) : reply->errorString());
}

QString speedTestSummary(qint64 bytes, qint64 elapsedMs, const QString &host)
{
    // Zero or negative bytes or time give no rate instead of dividing by zero.
    if (bytes <= 0 || elapsedMs <= 0)
        return QStringLiteral("Speed-Test: keine Daten");
    // 12,500,000 bytes in 5000 ms: 100,000,000 bits over 5 s are 20.0 Mbit/s, "ok", shown as 11.9
    // MB. Below 10 Mbit/s it reads "langsam".
    const double mbits = double(bytes) * 8.0 / (double(elapsedMs) / 1000.0) / 1e6;
    const QString verdict = mbits >= 10.0 ? QStringLiteral("ok") : QStringLiteral("langsam");
    return QStringLiteral("Speed-Test [%1]  ·  Durchsatz %2 Mbit/s (%3 MB von %4)")
        .arg(verdict, QString::number(mbits, 'f', 1), QString::number(double(bytes) / 1048576.0, 'f', 1), host);
}

QCoro::Task<QString> speedTest(QString url, milliseconds headLimit, milliseconds stallLimit, milliseconds maxDuration)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // This first limit covers the wait for the response headers.
    Latch latch(headLimit);
    bool head = false;
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &latch.wake, [&] {
        head = true;
        latch.fire();
    });
    // readyRead and finished also wake the loop below, which keeps waiting until headers arrive or
    // the reply ends.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &latch.wake, [&latch] { latch.fire(); });
    QObject::connect(reply.get(), &QNetworkReply::finished, &latch.wake, [&latch] { latch.fire(); });

    QString result;
    // First phase: headers, end of reply, or headLimit.
    while (!head && !reply->isFinished() && !latch.timedOut)
        {
            auto woken = waitFor(latch);
            co_await std::move(woken);
        }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Only status 200 goes on to measure; a timeout, a missing status or any other status ends
    // with a message.
    if (latch.timedOut && !head && !reply->isFinished()) {
        result = QStringLiteral("Speed-Test fehlgeschlagen: ") + timeoutText(headLimit);
    } else if (!status.isValid()) {
        result = QStringLiteral("Speed-Test fehlgeschlagen: ") + reply->errorString();
    } else if (status.toInt() != 200) {
        result = QStringLiteral("Speed-Test: HTTP %1").arg(status.toInt());
    } else {
        QElapsedTimer clock;
        // The clock starts after the headers, so the rate leaves out the header wait.
        clock.start();
        qint64 bytes = 0;
        bool capped = false;
        QTimer cap;
        cap.setSingleShot(true);
        // The cap timer makes sure of a wake at maxDuration even when no data arrives.
        QObject::connect(&cap, &QTimer::timeout, &latch.wake, [&latch] { latch.fire(); });
        cap.start(maxDuration);
        // The header phase's timeout flag is cleared and the limit becomes a stall timer,
        // restarted by every chunk that arrives.
        latch.timedOut = false;
        latch.restartLimit(stallLimit);
        for (;;) {
            // Data is read and discarded; only its size counts.
            const qint64 chunk = reply->readAll().size();
            bytes += chunk;
            if (chunk > 0)
                latch.restartLimit(stallLimit);
            // Done only when the reply finished and nothing is left unread.
            if (reply->isFinished() && reply->bytesAvailable() == 0)
                break;
            if (clock.elapsed() >= maxDuration.count()) { // a slow line: the part read so far tells enough
                capped = true;
                break;
            }
            // No data arrived for stallLimit.
            if (latch.timedOut)
                break;
            {
                auto woken = waitFor(latch);
                co_await std::move(woken);
            }
        }
        const qint64 ms = wholeMs(clock);
        // A capped run reports the rate of the part read; a stall before the end is a failure.
        if (capped)
            result = speedTestSummary(bytes, ms, endpointHost(url));
        else if (latch.timedOut && !reply->isFinished())
            result = QStringLiteral("Speed-Test fehlgeschlagen: ") + timeoutText(stallLimit);
        else if (reply->error() != QNetworkReply::NoError)
            result = QStringLiteral("Speed-Test fehlgeschlagen: ") + reply->errorString();
        else
            result = speedTestSummary(bytes, ms, endpointHost(url));
    }
    // A short error body is let finish rather than aborted over an error already recorded.
    latch.timedOut = !status.isValid() || status.toInt() == 200;
    // Final phase: for a non-200 answer the body is drained until it finishes or stallLimit
    // passes; for 200 and for no status the flag set above skips this loop.
    latch.restartLimit(stallLimit);
    while (!reply->isFinished() && !latch.timedOut) {
        reply->readAll();
        {
            auto woken = waitFor(latch);
            co_await std::move(woken);
        }
    }
    // Anything unfinished is aborted, then the same zero-delay pause as in httpStep follows.
    if (!reply->isFinished())
        reply->abort();
    auto settle = QCoro::sleepFor(milliseconds(0));
    co_await std::move(settle);
    co_return result;
}

} // namespace net_diag
