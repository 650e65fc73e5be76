#include "downloads.h"

#include "storage/atomic_file.h"
#include "storage/bundle_folder.h"
#include "storage/debug_log.h"
#include "storage/http_exchange.h"
#include "storage/own_thread.h"
#include "storage/path_safety.h"
#include "storage/screen_layout.h"
#include "storage/thread_relay.h"
#include "storage/worker_pool.h"
#include "storage/zip_archive.h"
#include "sync/sync_error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSet>
#include <QScopeGuard>
#include <QUrl>


#include <algorithm>
#include <limits>
#include <vector>

// Coroutines here never co_await a temporary that has a destructor (a task or future returned
// by a call in the same expression): GCC 12 destroys such temporaries twice. The awaited object
// is always a named local.

namespace {

// How often a download or an unpack looks at the free space again, in bytes written.
constexpr qint64 spaceCheckEvery = 4 * 1024 * 1024;
// The compression ratio is judged only past this many inflated bytes: small files of text or
// zeros compress far better than any sane limit and cannot fill a disk.
constexpr qint64 ratioJudgedFrom = 1024 * 1024;

const QString &markerName = bundle_folder::unpackedMarker;
const QString &stagingName = bundle_folder::stagingFolder;

// A path name as the Windows file system reads it, for comparing names the player reserves:
// without a ":stream" suffix and trailing dots and spaces, case-folded.
QString windowsName(QString name)
{
    const qsizetype colon = name.indexOf(u':');
    if (colon >= 0)
        name.truncate(colon);
    while (name.endsWith(u'.') || name.endsWith(u' '))
        name.chop(1);
    return name.toCaseFolded();
}

// Absolute, "/"-separated, "." and ".." collapsed.
QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(QString(path).replace(u'\\', u'/')));
}

// "/abs", "C:/abs", "//server/share" — names that must not be taken relative to the folder.
bool isAbsoluteEntryName(const QString &name)
{
    if (name.startsWith(u'/'))
        return true;
    return name.size() >= 2 && name.at(0).isLetter() && name.at(1) == u':';
}

enum class JobResult { skipped, downloaded, failed };

struct Unpacked
{
    QString error; // empty on success
    bool tooBig = false;
};

QCoro::Task<JobResult> runJob(QNetworkAccessManager &manager, const DownloadJob &job, const DownloadArgs &args, int &bundles)
{
    const QString target = job.target;
    // Navigation pages are fetched every time and never compared with the hash.
    const bool navigation = QString(target).replace(u'\\', u'/').contains(u'/' + ScreenLayout::navigationName + u'/');
    const auto refuseTooBig = [&] {
        if (args.log)
            args.log(QStringLiteral("ABGEWIESEN (zu groß): ") + target, LogLevel::error);
    };

    if (!navigation && !job.hash.isEmpty() && QFileInfo(target).isFile()) {
        QCoro::Task<worker_pool::Outcome<QString>> hashing = worker_pool::run<QString>([target] { return fileMd5Hex(target); });
        worker_pool::Outcome<QString> hashed = co_await std::move(hashing);
        const QString local = worker_pool::valueOrThrow(std::move(hashed));
        // A bundle that was not unpacked whole from this very archive is fetched and unpacked again.
        if (local == job.hash && (!job.isXap || bundleUsable(target, local)))
            co_return JobResult::skipped;
    }

    const QUrl url(job.url);
    if (job.url.isEmpty() || !url.isValid())
        co_return JobResult::failed;

    const QString partPath = target + QStringLiteral(".part");
    QCoro::Task<StreamedBody> fetch =
        getToFile(manager, url, partPath, BodyHash::md5,
                  StreamLimits{std::chrono::seconds(args.timeoutSeconds), args.maxFileBytes, args.freeSpaceReserveBytes});
    const StreamedBody fetched = co_await std::move(fetch);
    if (!fetched.hash) {
        dlog(QStringLiteral("sync"), QStringLiteral("Download fehlgeschlagen: %1 (%2)").arg(url.toString(), fetched.why));
        if (fetched.tooBig)
            refuseTooBig();
        co_return JobResult::failed;
    }
    const QString bodyMd5 = *fetched.hash;
    if (!navigation && !job.hash.isEmpty() && bodyMd5 != job.hash) {
        dlog(QStringLiteral("sync"), QStringLiteral("MD5 weicht ab: %1").arg(target));
        QFile::remove(partPath);
        co_return JobResult::failed;
    }
    // A navigation page that came back byte for byte as it is stays untouched: not a change.
    if (navigation && QFileInfo(target).isFile() && QFileInfo(target).size() == QFileInfo(partPath).size()) {
        QCoro::Task<worker_pool::Outcome<QString>> hashing = worker_pool::run<QString>([target] { return fileMd5Hex(target); });
        worker_pool::Outcome<QString> hashed = co_await std::move(hashing);
        const QString local = worker_pool::valueOrThrow(std::move(hashed));
        if (local == bodyMd5) {
            QFile::remove(partPath);
            co_return JobResult::skipped;
        }
    }
    // A bundle is unpacked from the verified ".part" file, and only an archive that was
    // unpacked whole moves into place. Until then the previous archive and its folder stay,
    // so a failed or interrupted unpack is never taken for a finished one.
    if (job.isXap) {
        const UnpackLimits limits{args.maxUnpackBytes, args.maxUnpackRatio, args.freeSpaceReserveBytes};
        // Unpacking is disk work: off this thread, so the other job loops keep moving.
        QCoro::Task<worker_pool::Outcome<Unpacked>> unpacking = worker_pool::run<Unpacked>(
            [partPath, folder = bundleFolder(target), password = args.zipPassword, limits, bodyMd5]() -> Unpacked {
                try {
                    extractXapSync(partPath, folder, password, limits, bodyMd5);
                    return {};
                } catch (const DlTooBig &e) {
                    return {e.message(), true};
                } catch (const std::exception &e) {
                    return {errorText(e), false};
                }
            });
        worker_pool::Outcome<Unpacked> unpackOutcome = co_await std::move(unpacking);
        const Unpacked unpacked = worker_pool::valueOrThrow(std::move(unpackOutcome));
        if (!unpacked.error.isEmpty()) {
            dlog(QStringLiteral("sync"), unpacked.error);
            QFile::remove(partPath);
            if (unpacked.tooBig)
                refuseTooBig();
            co_return JobResult::failed;
        }
    }
    if (!atomic_file::replaceFile(partPath, target)) {
        dlog(QStringLiteral("sync"), QStringLiteral("Verschieben fehlgeschlagen: %1").arg(target));
        QFile::remove(partPath);
        co_return JobResult::failed;
    }
    if (job.isXap)
        ++bundles;
    co_return JobResult::downloaded;
}

struct RunState
{
    const DownloadArgs &args;
    QNetworkAccessManager &manager;
    int next = 0;
    int lastPercent = -1;
    DownloadCounts counts;
};

// One of the parallel job loops: takes the next job index until none is left.
QCoro::Task<void> jobLoop(RunState &state)
{
    const int total = int(state.args.jobs.size());
    for (;;) {
        const int index = state.next++;
        if (index >= total)
            co_return;
        JobResult result = JobResult::failed;
        try {
            QCoro::Task<JobResult> job = runJob(state.manager, state.args.jobs.at(index), state.args,
                                                state.counts.bundles);
            result = co_await std::move(job);
        } catch (const std::exception &e) {
            dlog(QStringLiteral("sync"), QStringLiteral("Download-Job: %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            dlog(QStringLiteral("sync"), QStringLiteral("Download-Job: unbekannter Fehler"));
        }
        if (result == JobResult::skipped)
            ++state.counts.skipped;
        else if (result == JobResult::failed)
            ++state.counts.failed;
        ++state.counts.done;
        if (progressDue(state.counts.done, total, state.lastPercent) && state.args.progress)
            state.args.progress(state.counts.done, total);
    }
}

// Counts the bytes an unpack inflates and stops it at the limits: total size, compression
// ratio over the whole archive, free-space reserve.
class InflateBudget
{
public:
    InflateBudget(const UnpackLimits &limits, qint64 archiveBytes, QString volumePath, QString bundlePath)
        : _limits(limits), _archiveBytes(std::max<qint64>(archiveBytes, 1)), _volumePath(std::move(volumePath)),
          _bundlePath(std::move(bundlePath))
    {
    }

    // The sizes the archive announces: refused at once when they already pass a limit.
    void announce(qint64 total)
    {
        checkTotal(total);
        checkSpace(total);
    }

    // `n` more bytes inflated, about to be written.
    void add(qint64 n)
    {
        _inflated += n;
        checkTotal(_inflated);
        _sinceSpaceCheck += n;
        if (_sinceSpaceCheck >= spaceCheckEvery) {
            _sinceSpaceCheck = 0;
            checkSpace(0);
        }
    }

private:
    void checkTotal(qint64 total) const
    {
        if (total > _limits.maxBytes) {
            throw DlTooBig(QStringLiteral("Bundle entpackt mehr als %1 Bytes: %2").arg(_limits.maxBytes).arg(_bundlePath));
        }
        if (total > ratioJudgedFrom && double(total) > double(_limits.maxRatio) * double(_archiveBytes)) {
            throw DlTooBig(QStringLiteral("Bundle entpackt mehr als %1:1: %2").arg(_limits.maxRatio).arg(_bundlePath));
        }
    }

    void checkSpace(qint64 more) const
    {
        const qint64 free = atomic_file::freeBytes(_volumePath);
        if (free >= 0 && free - more < _limits.reserveBytes)
            throw DlTooBig(QStringLiteral("Zu wenig freier Speicher zum Entpacken: %1").arg(_bundlePath));
    }

    UnpackLimits _limits;
    qint64 _archiveBytes;
    QString _volumePath;
    QString _bundlePath;
    qint64 _inflated = 0;
    qint64 _sinceSpaceCheck = 0;
};

void writeEntry(const zip_archive::ZipReader &archive, quint64 index, const QString &name, const QString &out,
                InflateBudget &budget)
{
    // The file lies in the private staging folder: written in place, removed with the folder
    // when anything fails.
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw SyncError(QStringLiteral("Datei nicht schreibbar: %1 (%2)").arg(out, file.errorString()));
    try {
        archive.readEntry(index, [&](const char *data, qint64 n) {
            budget.add(n);
            if (file.write(data, n) != n)
                throw SyncError(QStringLiteral("Datei nicht schreibbar: %1 (%2)").arg(out, file.errorString()));
        });
    } catch (const zip_archive::ZipError &e) {
        throw SyncError(QStringLiteral("Bundle-Eintrag nicht lesbar: %1 (%2)").arg(name, e.message()));
    }
    // On disk before the marker that declares the unpack whole.
    if (!file.flush() || !atomic_file::syncToDisk(file))
        throw SyncError(QStringLiteral("Datei nicht schreibbar: %1 (%2)").arg(out, file.errorString()));
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw SyncError(QStringLiteral("Datei nicht schreibbar: %1 (%2)").arg(out, file.errorString()));
}

// Removes a file or a whole folder; true when nothing is left at `path`.
bool removeAll(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else if (info.exists() || info.isSymLink())
        QFile::remove(path);
    return !QFileInfo(path).exists() && !QFileInfo(path).isSymLink();
}

} // namespace

QString targetPath(const QString &dataRoot, const soap::ManifestEntry &entry)
{
    QString path = entry.filePath;
    const ScreenLayout layout{dataRoot};
    path.replace(QLatin1String("#contentroot#"), layout.content(), Qt::CaseInsensitive);
    path.replace(QLatin1String("#playlistroot#"), layout.playlists(), Qt::CaseInsensitive);
    path.replace(QLatin1String("#root#"), dataRoot, Qt::CaseInsensitive);
    path.replace(u'\\', u'/');
    return path + u'/' + entry.fileName.trimmed() + entry.fileExtension.trimmed();
}

bool isXap(const soap::ManifestEntry &entry)
{
    const QString extension = entry.fileExtension.trimmed().toLower();
    if (extension == QLatin1String(".xap"))
        return true;
    return extension.isEmpty() && entry.fileName.trimmed().toLower().endsWith(QLatin1String(".xap"));
}

QString bundleFolder(const QString &bundlePath)
{
    if (bundlePath.endsWith(QLatin1String(".xap"), Qt::CaseInsensitive))
        return bundlePath.chopped(4);
    return bundlePath;
}

bool isPlayerOwnPath(const QString &dataRoot, const QString &target)
{
    if (!path_safety::isWithinRoot(dataRoot, target))
        return false;
    const QString root = cleanAbsolute(dataRoot);
    const QString path = cleanAbsolute(target);
    const QString rootWithSeparator = root.endsWith(u'/') ? root : root + u'/';
    if (!path.startsWith(rootWithSeparator, Qt::CaseInsensitive))
        return false; // the root itself
    QString first = windowsName(path.mid(rootWithSeparator.size()).section(u'/', 0, 0));
    // The temporary siblings: "sync_state.json.tmp", "log.txt.part", …
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const QLatin1String suffix : {QLatin1String(".tmp"), QLatin1String(".part")}) {
            if (first.endsWith(suffix) && first.size() > suffix.size()) {
                first.chop(suffix.size());
                stripped = true;
            }
        }
    }
    static const QStringList own{ScreenLayout::eventsName, QStringLiteral("_webprofile"), ScreenLayout::syncLogName,
                                 ScreenLayout::syncLogName + QStringLiteral(".old"), ScreenLayout::stateFileName};
    return own.contains(first);
}

DownloadArgs planDownloads(const QString &dataRoot, const QList<soap::ManifestEntry> &entries,
                      const QString &mandantId, const DlLog &log)
{
    const auto refuse = [&](const QString &kind, const QString &path) {
        if (log) {
            log(QStringLiteral("ABGEWIESEN (") + kind + QStringLiteral(" außerhalb Content-Root): ") + path,
                LogLevel::error);
        }
    };

    DownloadArgs args;
    args.dataRoot = dataRoot;
    // One job per target file: two jobs must never write the same ".part". Names compare as
    // the Windows file system compares them, ignoring letter case.
    QSet<QString> targets;
    for (const soap::ManifestEntry &entry : entries) {
        const QString target = targetPath(dataRoot, entry);
        // The player's own state is as much out of the server's reach as a path outside.
        const bool inside = path_safety::isWithinRoot(dataRoot, target) && !isPlayerOwnPath(dataRoot, target);
        if (entry.updateTyp == 1) {
            if (inside)
                args.deletePaths.append(target);
            else
                refuse(QStringLiteral("Löschpfad"), target);
            continue;
        }
        if (!inside) {
            refuse(QStringLiteral("Download"), target);
            continue;
        }
        const QString key = cleanAbsolute(target).toCaseFolded();
        if (targets.contains(key)) {
            dlog(QStringLiteral("sync"), QStringLiteral("Doppelter Eintrag im Manifest übergangen: %1").arg(target));
            continue;
        }
        targets.insert(key);
        args.jobs.append(DownloadJob{entry.fileUrl.trimmed(), entry.fileHashKey.trimmed().toLower(), target,
                                entry.fileName.trimmed(), isXap(entry)});
    }
    if (!mandantId.isEmpty())
        args.zipPassword = mandantId.toLower();
    return args;
}

bool progressDue(int done, int total, int &lastPercent)
{
    const int percent = total > 0 ? int(qint64(done) * 100 / total) : 100;
    if (percent == lastPercent && done != total)
        return false;
    lastPercent = percent;
    return true;
}

QString fileMd5Hex(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash md5(QCryptographicHash::Md5);
    if (!md5.addData(&file)) // reads the device in chunks
        return {};
    return QString::fromLatin1(md5.result().toHex());
}

QCoro::Task<DownloadCounts> runDownloadJobs(DownloadArgs args)
{
    DownloadCounts deletions;
    // "clip.mp4" also removes a plain "clip" beside it. Only files: a folder is never deleted here.
    static const QRegularExpression lastExtension(QStringLiteral("\\.[^./\\\\]+$"));
    for (const QString &path : std::as_const(args.deletePaths)) {
        QStringList candidates{path};
        const QString stem = QString(path).remove(lastExtension);
        if (stem != path)
            candidates.append(stem);
        for (const QString &candidate : candidates) {
            // The stripped candidate is a path the server did not name: it must pass the
            // same checks ("log.txt.x" must not reach "log.txt").
            if (!args.dataRoot.isEmpty()
                && (!path_safety::isWithinRoot(args.dataRoot, candidate) || isPlayerOwnPath(args.dataRoot, candidate)))
                continue;
            if (!QFileInfo(candidate).isFile())
                continue;
            QFile file(candidate);
            if (!file.remove()) {
                throw SyncError(QStringLiteral("Datei kann nicht gelöscht werden: %1 (%2)")
                                    .arg(candidate, file.errorString()));
            }
            ++deletions.deleted;
        }
    }

    // One manager for the whole run, so connections to the content host are reused.
    QNetworkAccessManager manager;
    RunState state{args, manager, 0, -1, {}};
    state.counts.deleted = deletions.deleted;

    const int loops = std::clamp(args.parallelism, 1, 16);
    std::vector<QCoro::Task<void>> running;
    running.reserve(loops);
    for (int i = 0; i < loops; ++i)
        running.push_back(jobLoop(state));
    for (QCoro::Task<void> &loop : running)
        co_await std::move(loop);
    co_return state.counts;
}

QCoro::Task<DownloadCounts> spawnDownloadWorker(DownloadArgs args)
{
    // The network manager, the replies, the timers and the job loops all live in that thread.
    std::function<QCoro::Task<DownloadCounts>()> start = [args = std::move(args)]() mutable {
        return runDownloadJobs(std::move(args));
    };
    QCoro::Task<DownloadCounts> running = own_thread::run<DownloadCounts>(
        QStringLiteral("qiro-downloads"), std::move(start), QStringLiteral("Download-Thread ohne Ergebnis beendet"));
    co_return co_await std::move(running);
}

QCoro::Task<DownloadCounts> runDownloads(DownloadArgs args, DlLog log, DlSpawn spawn)
{
    std::optional<DownloadCounts> counts;
    QString workerError;
    try {
        if (!spawn)
            throw SyncError(QStringLiteral("kein Worker"));
        QCoro::Task<DownloadCounts> worker = spawn(args);
        counts = co_await std::move(worker);
    } catch (const SyncError &e) {
        workerError = e.message();
    } catch (const std::exception &e) {
        workerError = QString::fromUtf8(e.what());
    } catch (...) {
        workerError = QStringLiteral("unbekannter Fehler");
    }
    if (!counts) {
        if (log) {
            log(QStringLiteral("Download-Isolate nicht verfügbar (") + workerError
                    + QStringLiteral(") — im Haupt-Isolate."),
                LogLevel::warn);
        }
        QCoro::Task<DownloadCounts> here = runDownloadJobs(args);
        counts = co_await std::move(here);
    }
    if (log) {
        log(QStringLiteral("Downloads: %1 geladen, %2 per Hash übersprungen, %3 fehlgeschlagen, %4 Bundles entpackt.")
                .arg(counts->downloaded())
                .arg(counts->skipped)
                .arg(counts->failed)
                .arg(counts->bundles),
            LogLevel::info);
    }
    co_return *counts;
}


DlProgress progressTo(QObject *context, std::function<void(int, int)> onProgress)
{
    return [relay = thread_relay::to(context), onProgress = std::move(onProgress)](int done, int total) {
        relay([onProgress, done, total] { onProgress(done, total); });
    };
}

QString bundleMarkerName()
{
    return markerName;
}

DlLog logTo(QObject *context, DlLog log)
{
    return [relay = thread_relay::to(context), log = std::move(log)](const QString &message, LogLevel level) {
        relay([log, message, level] { log(message, level); });
    };
}

void extractXapSync(const QString &bundlePath, const QString &folder, const std::optional<QString> &password,
                     const UnpackLimits &limits, const QString &archiveMd5)
{
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    const bool hadFolder = QFileInfo(root).isDir();
    if (!QDir().mkpath(root))
        throw SyncError(QStringLiteral("Bundle-Ordner kann nicht angelegt werden: %1").arg(folder));
    // A staging folder left by an unpack that was cut off goes first.
    const QString staging = root + u'/' + stagingName;
    if (!removeAll(staging) || !QDir().mkpath(staging))
        throw SyncError(QStringLiteral("Bundle-Ordner kann nicht angelegt werden: %1").arg(staging));
    auto cleanUp = qScopeGuard([&] {
        QDir(staging).removeRecursively();
        if (!hadFolder)
            QDir().rmdir(root); // only when empty: a new bundle whose unpack failed leaves no folder
    });

    // The entries to write: (index, name, path below the folder).
    struct Entry
    {
        quint64 index;
        QString name;
        QString relative;
    };
    std::vector<Entry> entries;
    qint64 announced = 0;
    std::optional<zip_archive::ZipReader> archive;
    try {
        archive.emplace(bundlePath);
        if (password)
            archive->setPassword(*password);
        for (const zip_archive::EntryInfo &info : archive->entries()) {
            const QString name = QString(info.name).replace(u'\\', u'/');
            if (name.isEmpty() || name.endsWith(u'/'))
                continue; // directory entry
            // Entries that would land outside the folder are skipped without a word.
            if (isAbsoluteEntryName(name))
                continue;
            const QString out = QDir::cleanPath(root + u'/' + name);
            if (out == root || !path_safety::isWithinRoot(root, out))
                continue;
            const QString relative = out.mid(root.size() + 1);
            // So are entries that would take the unpack's own names.
            const QString first = windowsName(relative.section(u'/', 0, 0));
            if (first == windowsName(markerName) || first == windowsName(stagingName))
                continue;
            if (info.size)
                announced += qint64(std::min<quint64>(*info.size, quint64(std::numeric_limits<qint64>::max() / 4)));
            entries.push_back(Entry{info.index, name, relative});
        }
    } catch (const zip_archive::ZipError &e) {
        throw SyncError(QStringLiteral("Bundle nicht lesbar: %1 (%2)").arg(bundlePath, e.message()));
    }

    // Read the whole archive into the staging folder. The headers' sizes may lie: the budget
    // counts the bytes actually inflated.
    InflateBudget budget(limits, QFileInfo(bundlePath).size(), staging, bundlePath);
    budget.announce(announced);
    QStringList written; // relative paths, each once
    QSet<QString> seen;
    for (const Entry &e : entries) {
        const QString out = staging + u'/' + e.relative;
        if (!QDir().mkpath(QFileInfo(out).absolutePath()))
            throw SyncError(QStringLiteral("Ordner kann nicht angelegt werden: %1").arg(QFileInfo(out).absolutePath()));
        writeEntry(*archive, e.index, e.name, out, budget);
        if (!seen.contains(e.relative)) {
            seen.insert(e.relative);
            written.append(e.relative);
        }
    }
    archive.reset();

    // Swap the files in. From here on the folder changes, so it stops counting as usable until
    // the marker is written again at the end.
    const QString marker = root + u'/' + markerName;
    if (!removeAll(marker))
        throw SyncError(QStringLiteral("Datei kann nicht gelöscht werden: %1").arg(marker));
    for (const QString &relative : std::as_const(written)) {
        const QString from = staging + u'/' + relative;
        const QString to = root + u'/' + relative;
        if (!QDir().mkpath(QFileInfo(to).absolutePath()))
            throw SyncError(QStringLiteral("Ordner kann nicht angelegt werden: %1").arg(QFileInfo(to).absolutePath()));
        if (!atomic_file::replaceFile(from, to))
            throw SyncError(QStringLiteral("Datei nicht schreibbar: %1").arg(to));
    }
    const QString md5 = archiveMd5.isEmpty() ? fileMd5Hex(bundlePath) : archiveMd5.toLower();
    const QString markerError = atomic_file::write(marker, md5.toLatin1());
    if (!markerError.isEmpty())
        throw SyncError(QStringLiteral("Datei nicht schreibbar: %1 (%2)").arg(marker, markerError));
}

bool bundleUsable(const QString &bundlePath, const QString &archiveMd5)
{
    const QString marker = bundleFolder(bundlePath) + u'/' + markerName;
    if (!QFileInfo(marker).isFile())
        return false;
    if (archiveMd5.isEmpty())
        return true;
    QFile file(marker);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return QString::fromLatin1(file.read(64)).trimmed().compare(archiveMd5, Qt::CaseInsensitive) == 0;
}
