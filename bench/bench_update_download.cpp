// One update artifact download, timed once: the streamed GET the update engine uses, which
// writes the body to a file and computes its SHA-256 while it arrives (so the artifact is never
// held in memory).
//   bench_update_download --url=URL --out=FILE [--sha256=HEX]
// Prints one line of key=value pairs:
//   bytes= sha256= seconds= rss_before_kb= peak_rss_kb=
// Exits 1 when the download failed or the digest differs from --sha256; the time is only
// reported (run_update_download.sh compares it with curl + sha256sum).

#include "storage/http_exchange.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <optional>

namespace {

// A line of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 where there is no such file.
long statusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

QCoro::Task<void> fetchAndQuit(QNetworkAccessManager &manager, QUrl url, QString out, StreamedBody &result)
{
    StreamLimits limits;
    limits.maxBytes = qint64(1) << 30;      // the update engine's artifact cap
    limits.readAheadBytes = qint64(1) << 20; // and its read-ahead bound
    QCoro::Task<StreamedBody> fetch = getToFile(manager, std::move(url), std::move(out), BodyHash::sha256, limits);
    result = co_await std::move(fetch);
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString url, out, expected;
    for (const QString &a : app.arguments().mid(1)) {
        if (a.startsWith(QLatin1String("--url=")))
            url = a.mid(6);
        else if (a.startsWith(QLatin1String("--out=")))
            out = a.mid(6);
        else if (a.startsWith(QLatin1String("--sha256=")))
            expected = a.mid(9).toLower();
        else
            url.clear(), out.clear();
    }
    if (url.isEmpty() || out.isEmpty()) {
        std::fprintf(stderr, "usage: bench_update_download --url=URL --out=FILE [--sha256=HEX]\n");
        return 2;
    }

    const long rssBefore = statusKb("VmRSS");
    QNetworkAccessManager manager;
    StreamedBody result;
    std::optional<QCoro::Task<void>> running;
    QElapsedTimer clock;
    clock.start();
    // Started from inside the event loop, so that its quit() cannot come before exec().
    QTimer::singleShot(0, &app, [&] { running.emplace(fetchAndQuit(manager, QUrl(url), out, result)); });
    app.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;

    if (!result.hash) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(result.why));
        return 1;
    }
    std::printf("bytes=%lld sha256=%s seconds=%.3f rss_before_kb=%ld peak_rss_kb=%ld\n",
                static_cast<long long>(QFileInfo(out).size()), qPrintable(*result.hash), seconds, rssBefore,
                statusKb("VmHWM"));
    if (!expected.isEmpty() && *result.hash != expected) {
        std::fprintf(stderr, "digest differs: expected %s\n", qPrintable(expected));
        return 1;
    }
    return 0;
}
