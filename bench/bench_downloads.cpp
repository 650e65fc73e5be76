// One whole download run of the sync, timed once (a 1 GB run is one measurement, so this is a
// plain main rather than a repeating benchmark loop).
//   bench_downloads --root=DIR --list=FILE [--base-url=URL] [--jobs=6]
// FILE lists the files in md5sum's output format ("<md5>  <name>" per line), so the baseline
// tools read the very same list. Every name becomes a manifest entry for DIR/content/<name>
// with the URL <base-url><name> (default http://127.0.0.1:1/, which is never contacted when
// every local copy matches).
//   resync:   DIR/content already holds every file with its hash: the hash-skip pass only.
//   download: DIR is a fresh folder and the names are served under --base-url.
// The run goes through planDownloads and runDownloads, worker thread included, exactly as a
// sync run does. Prints one line of key=value pairs:
//   files= bytes= done= skipped= failed= seconds= rss_before_kb= peak_rss_kb=
// Exits 1 when a job failed or the list cannot be read; the time is only reported.

#include "sync/downloads.h"
#include "sync/soap_messages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <optional>

namespace {

struct Options
{
    QString root;
    QString list;
    QString baseUrl = QStringLiteral("http://127.0.0.1:1/");
    int jobs = 6;
};

std::optional<Options> parseOptions(const QStringList &arguments)
{
    Options options;
    for (const QString &a : arguments.mid(1)) {
        if (a.startsWith(QLatin1String("--root=")))
            options.root = a.mid(7);
        else if (a.startsWith(QLatin1String("--list=")))
            options.list = a.mid(7);
        else if (a.startsWith(QLatin1String("--base-url=")))
            options.baseUrl = a.mid(11);
        else if (a.startsWith(QLatin1String("--jobs=")))
            options.jobs = a.mid(7).toInt();
        else
            return std::nullopt;
    }
    if (options.root.isEmpty() || options.list.isEmpty() || options.jobs < 1)
        return std::nullopt;
    return options;
}

// "<md5>  <name>" lines → manifest entries; none when the file cannot be read or a line is
// malformed.
std::optional<QList<soap::ManifestEntry>> readList(const Options &options)
{
    QFile file(options.list);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QList<soap::ManifestEntry> entries;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.trimmed().isEmpty())
            continue;
        const qsizetype gap = line.indexOf(QLatin1String("  "));
        if (gap != 32)
            return std::nullopt;
        const QString name = line.mid(gap + 2);
        const QFileInfo info(name);
        const QString suffix = info.suffix();
        soap::ManifestEntry entry;
        entry.filePath = QStringLiteral("#contentroot#");
        entry.fileName = suffix.isEmpty() ? name : name.chopped(suffix.size() + 1);
        entry.fileExtension = suffix.isEmpty() ? QString() : u'.' + suffix;
        entry.fileUrl = options.baseUrl + name;
        entry.fileHashKey = line.left(gap);
        entries.append(entry);
    }
    return entries;
}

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

struct Outcome
{
    std::optional<DownloadCounts> counts;
    QString error;
};

QCoro::Task<void> runAndQuit(DownloadArgs args, Outcome &outcome)
{
    const DlLog log = [](const QString &message, LogLevel) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    };
    try {
        QCoro::Task<DownloadCounts> run = runDownloads(std::move(args), log);
        outcome.counts = co_await std::move(run);
    } catch (const std::exception &e) {
        outcome.error = QString::fromUtf8(e.what());
    } catch (...) {
        outcome.error = QStringLiteral("unknown error");
    }
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<Options> options = parseOptions(app.arguments());
    if (!options) {
        std::fprintf(stderr, "usage: bench_downloads --root=DIR --list=FILE [--base-url=URL] [--jobs=N]\n");
        return 2;
    }
    const std::optional<QList<soap::ManifestEntry>> entries = readList(*options);
    if (!entries) {
        std::fprintf(stderr, "cannot read the list %s\n", qPrintable(options->list));
        return 1;
    }

    const long rssBefore = statusKb("VmRSS");
    QElapsedTimer clock;
    clock.start();
    DownloadArgs args = planDownloads(options->root, *entries, QString(), {});
    args.parallelism = options->jobs;

    Outcome outcome;
    std::optional<QCoro::Task<void>> running;
    // Started from inside the event loop, so that its quit() cannot come before exec().
    QTimer::singleShot(0, &app, [&] { running.emplace(runAndQuit(std::move(args), outcome)); });
    app.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;

    if (!outcome.counts) {
        std::fprintf(stderr, "download run failed: %s\n", qPrintable(outcome.error));
        return 1;
    }
    qint64 bytes = 0;
    for (const soap::ManifestEntry &entry : *entries)
        bytes += QFileInfo(targetPath(options->root, entry)).size();
    const DownloadCounts &c = *outcome.counts;
    std::printf("files=%lld bytes=%lld done=%d skipped=%d failed=%d seconds=%.3f rss_before_kb=%ld peak_rss_kb=%ld\n",
                static_cast<long long>(entries->size()), static_cast<long long>(bytes), c.done, c.skipped,
                c.failed, seconds, rssBefore, statusKb("VmHWM"));
    return c.failed == 0 && c.done == entries->size() ? 0 : 1;
}
