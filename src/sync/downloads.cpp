#include "downloads.h"

#include "storage/atomic_file.h"
#include "storage/atomic_file.h"
#include "storage/bundle_folder.h"
#include "storage/debug_log.h"
#include "storage/path_safety.h"
#include "storage/worker_pool.h"
#include "sync/sync_error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QSet>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

// Coroutines here never co_await a temporary that has a destructor (a task or future returned
// by a call in the same expression): GCC 12 destroys such temporaries twice. The awaited object
// is always a named local.

namespace {

constexpr qint64 chunkSize = 64 * 1024;
// How often a download or an unpack looks at the free space again, in bytes written.
constexpr qint64 spaceCheckEvery = 4 * 1024 * 1024;
// The compression ratio is judged only past this many inflated bytes: small files of text or
// zeros compress far better than any sane limit and cannot fill a disk.
constexpr qint64 ratioJudgedFrom = 1024 * 1024;

const QString &markerName = bundle_folder::unpackedMarker;
const QString &stagingName = bundle_folder::stagingFolder;

// Moves `from` over `to`, replacing an existing file (QFile::rename refuses to replace).
// Atomic on POSIX; on Windows a replacing move.
bool replaceFile(const QString &from, const QString &to)
{
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), ec);
    return !ec;
}

// Bytes this process may still write on the volume holding `path` (an existing file or
// folder); -1 when that cannot be found out (then no limit is applied).
qint64 freeBytes(const QString &path)
{
    std::error_code ec;
    const std::filesystem::space_info info = std::filesystem::space(std::filesystem::path(path.toStdU16String()), ec);
    if (ec || info.available == static_cast<std::uintmax_t>(-1))
        return -1;
    return qint64(std::min<std::uintmax_t>(info.available, std::uintmax_t(std::numeric_limits<qint64>::max())));
}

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

// File name in the encoding libzip expects: UTF-8 on Windows, the local 8-bit encoding elsewhere.
QByteArray zipFileName(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

// "/abs", "C:/abs", "//server/share" — names that must not be taken relative to the folder.
bool isAbsoluteEntryName(const QString &name)
{
    if (name.startsWith(u'/'))
        return true;
    return name.size() >= 2 && name.at(0).isLetter() && name.at(1) == u':';
}

// Deletes the reply from its own thread's event loop: a reply must not be deleted inside its
// own finished() emission, which is where an awaiting coroutine resumes.
struct DeleteLater
{
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

enum class JobResult { skipped, downloaded, failed };

struct FetchLimits
{
    qint64 maxBytes = 0;
    qint64 reserveBytes = 0;
};

struct Fetched
{
    std::optional<QString> md5; // of the body, lower-case hex; none when the fetch failed
    bool tooBig = false;        // it failed on a size limit or the free-space reserve
};

// GETs `url` into `partPath`, streaming the body to the file while hashing it. The answer
// must keep coming: `timeoutSeconds` bounds the wait for the answer and for each next piece
// of the body, not the whole transfer. Returns the MD5 of the body as lower-case hex, or none
// when the answer is not a complete 200 (status, time-out, connection error, cut-off body),
// the file cannot be written, or the body passes `limits` (then with tooBig set); the ".part"
// file is then removed.
QCoro::Task<Fetched> fetchToPart(QNetworkAccessManager &manager, QUrl url, QString partPath, int timeoutSeconds,
                                 FetchLimits limits)
{
    QFile part(partPath);
    QCryptographicHash md5(QCryptographicHash::Md5);
    bool refused = false;
    bool timedOut = false;
    bool tooBig = false;
    qint64 written = 0;
    qint64 sinceSpaceCheck = 0;
    QString why;
    QObject context; // receiver of this fetch's connections; gone with the frame
    QTimer timer;
    timer.setSingleShot(true);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(manager.get(QNetworkRequest(url)));
    QNetworkReply *r = reply.get();
    // Aborting from inside a handler would resume this coroutine in the middle of it.
    const auto abortSoon = [r] {
        QMetaObject::invokeMethod(
            r, [r] {
                if (!r->isFinished())
                    r->abort();
            },
            Qt::QueuedConnection);
    };
    const auto refuseTooBig = [&](const QString &reason) {
        refused = true;
        tooBig = true;
        why = reason;
        abortSoon();
    };
    // Whether the volume keeps its reserve when `more` bytes are still to come.
    const auto keepsReserve = [&](qint64 more) {
        const qint64 free = freeBytes(QFileInfo(partPath).absolutePath());
        return free < 0 || free - more >= limits.reserveBytes;
    };

    const auto drain = [&] {
        if (refused)
            return;
        if (!part.isOpen()) {
            const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status != 200) {
                refused = true;
                why = QStringLiteral("HTTP %1").arg(status);
                abortSoon();
                return;
            }
            const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
            const qint64 announced = length.isValid() ? length.toLongLong() : 0;
            if (announced > limits.maxBytes) {
                refuseTooBig(QStringLiteral("Content-Length %1").arg(announced));
                return;
            }
            if (!QDir().mkpath(QFileInfo(partPath).absolutePath())) {
                refused = true;
                why = QStringLiteral("Ordner kann nicht angelegt werden");
                abortSoon();
                return;
            }
            if (!keepsReserve(announced)) {
                refuseTooBig(QStringLiteral("zu wenig freier Speicher"));
                return;
            }
            if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                refused = true;
                why = part.errorString();
                abortSoon();
                return;
            }
        }
        while (r->bytesAvailable() > 0) {
            const QByteArray chunk = r->read(chunkSize);
            if (chunk.isEmpty())
                break;
            written += chunk.size();
            if (written > limits.maxBytes) {
                refuseTooBig(QStringLiteral("mehr als %1 Bytes").arg(limits.maxBytes));
                return;
            }
            md5.addData(chunk);
            if (part.write(chunk) != chunk.size()) {
                refused = true;
                why = part.errorString();
                abortSoon();
                return;
            }
            sinceSpaceCheck += chunk.size();
            if (sinceSpaceCheck >= spaceCheckEvery) {
                sinceSpaceCheck = 0;
                if (!keepsReserve(0)) {
                    refuseTooBig(QStringLiteral("zu wenig freier Speicher"));
                    return;
                }
            }
        }
    };
    // Every sign of life from the server starts the wait anew.
    const auto alive = [&timer] { timer.start(); };
    QObject::connect(r, &QNetworkReply::metaDataChanged, &context, alive);
    QObject::connect(r, &QNetworkReply::downloadProgress, &context, alive);
    QObject::connect(r, &QIODevice::readyRead, &context, alive);
    QObject::connect(r, &QIODevice::readyRead, &context, drain);
    QObject::connect(&timer, &QTimer::timeout, &context, [&] {
        timedOut = true;
        abortSoon();
    });
    timer.start(std::chrono::seconds(timeoutSeconds));

    co_await r;
    timer.stop();
    // The wait above resumes inside the reply's finished() emission (for an abort, inside
    // abort()). Continue from the event loop instead, so that whatever this run does next,
    // down to deleting the network manager with its replies, happens outside the reply's code.
    QTimer hop;
    hop.setSingleShot(true);
    hop.start(0);
    co_await &hop;

    if (!refused && !timedOut && r->error() == QNetworkReply::NoError)
        drain(); // the rest of the body; opens the file for an empty 200 body
    bool ok = !refused && !timedOut && r->error() == QNetworkReply::NoError && part.isOpen();
    if (!ok && why.isEmpty())
        why = timedOut ? QStringLiteral("Zeitüberschreitung") : r->errorString();
    if (part.isOpen()) {
        ok = part.flush() && ok;
        part.close();
        ok = ok && part.error() == QFileDevice::NoError;
    }
    if (!ok) {
        part.remove();
        dlog(QStringLiteral("sync"), QStringLiteral("Download fehlgeschlagen: %1 (%2)").arg(url.toString(), why));
        co_return Fetched{std::nullopt, tooBig};
    }
    co_return Fetched{QString::fromLatin1(md5.result().toHex()), false};
}

struct Unpacked
{
    QString error; // empty on success
    bool tooBig = false;
};

QCoro::Task<JobResult> runJob(QNetworkAccessManager &manager, const DownloadJob &job, const DownloadArgs &args, int &bundles)
{
    const QString target = job.target;
    // Navigation pages are fetched every time and never compared with the hash.
    const bool navigation = QString(target).replace(u'\\', u'/').contains(QLatin1String("/Navigation/"));
    const auto refuseTooBig = [&] {
        if (args.log)
            args.log(QStringLiteral("ABGEWIESEN (zu groß): ") + target, LogLevel::error);
    };

    if (!navigation && !job.hash.isEmpty() && QFileInfo(target).isFile()) {
        QFuture<QString> hashing = QtConcurrent::run(&worker_pool::instance(), _fileMd5Hex, target);
        const QString local = co_await hashing;
        // A bundle that was not unpacked whole from this very archive is fetched and unpacked again.
        if (local == job.hash && (!job.isXap || _bundleUsable(target, local)))
            co_return JobResult::skipped;
    }

    const QUrl url(job.url);
    if (job.url.isEmpty() || !url.isValid())
        co_return JobResult::failed;

    const QString partPath = target + QStringLiteral(".part");
    QCoro::Task<Fetched> fetch = fetchToPart(manager, url, partPath, args.timeoutSeconds,
                                             FetchLimits{args.maxFileBytes, args.freeSpaceReserveBytes});
    const Fetched fetched = co_await std::move(fetch);
    if (!fetched.md5) {
        if (fetched.tooBig)
            refuseTooBig();
        co_return JobResult::failed;
    }
    const QString bodyMd5 = *fetched.md5;
    if (!navigation && !job.hash.isEmpty() && bodyMd5 != job.hash) {
        dlog(QStringLiteral("sync"), QStringLiteral("MD5 weicht ab: %1").arg(target));
        QFile::remove(partPath);
        co_return JobResult::failed;
    }
    // A navigation page that came back byte for byte as it is stays untouched: not a change.
    if (navigation && QFileInfo(target).isFile() && QFileInfo(target).size() == QFileInfo(partPath).size()) {
        QFuture<QString> hashing = QtConcurrent::run(&worker_pool::instance(), _fileMd5Hex, target);
        const QString local = co_await hashing;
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
        QFuture<Unpacked> unpacking = QtConcurrent::run(
            &worker_pool::instance(),
            [partPath, folder = _bundleFolder(target), password = args.zipPassword, limits, bodyMd5]() -> Unpacked {
                try {
                    _extractXapSync(partPath, folder, password, limits, bodyMd5);
                    return {};
                } catch (const DlTooBig &e) {
                    return {e.message(), true};
                } catch (const std::exception &e) {
                    return {errorText(e), false};
                }
            });
        const Unpacked unpacked = co_await unpacking;
        if (!unpacked.error.isEmpty()) {
            dlog(QStringLiteral("sync"), unpacked.error);
            QFile::remove(partPath);
            if (unpacked.tooBig)
                refuseTooBig();
            co_return JobResult::failed;
        }
    }
    if (!replaceFile(partPath, target)) {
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
        if (_progressDue(state.counts.done, total, state.lastPercent) && state.args.progress)
            state.args.progress(state.counts.done, total);
    }
}

// True for the end of a WinZip AES entry of version 2 (7-Zip writes these). Such an entry stores no
// CRC (the field is 0; its HMAC protects the data instead), yet older libzip (1.7, as shipped by Debian 12) compares the
// data against that 0 once everything has been read and reports a CRC error. The bytes delivered
// up to then are complete, and the bundle's own MD5 was verified before unpacking.
bool isAes2CrcQuirk(zip_file_t *entry, const zip_stat_t &stat, qint64 bytesRead)
{
    const bool aes = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD)
                     && (stat.encryption_method == ZIP_EM_AES_128 || stat.encryption_method == ZIP_EM_AES_192
                         || stat.encryption_method == ZIP_EM_AES_256);
    return aes && (stat.valid & ZIP_STAT_CRC) && stat.crc == 0 && (stat.valid & ZIP_STAT_SIZE)
           && zip_uint64_t(bytesRead) == stat.size && zip_error_code_zip(zip_file_get_error(entry)) == ZIP_ER_CRC;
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
        const qint64 free = freeBytes(_volumePath);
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

void writeEntry(zip_t *archive, zip_uint64_t index, const zip_stat_t &stat, const QString &name, const QString &out,
                InflateBudget &budget)
{
    zip_file_t *entry = zip_fopen_index(archive, index, 0);
    if (!entry) {
        throw SyncError(QStringLiteral("Bundle-Eintrag nicht lesbar: %1 (%2)")
                            .arg(name, QString::fromUtf8(zip_strerror(archive))));
    }
    auto closeEntry = qScopeGuard([&entry] {
        if (entry)
            zip_fclose(entry);
    });

    // The file lies in the private staging folder: written in place, removed with the folder
    // when anything fails.
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw SyncError(QStringLiteral("Datei nicht schreibbar: %1 (%2)").arg(out, file.errorString()));
    std::vector<char> buffer(chunkSize);
    qint64 bytesRead = 0;
    for (;;) {
        // Every read is checked: a wrong ZipCrypto password can get past zip_fopen and show
        // only here, as a decompression or CRC error.
        const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
        if (n < 0 && isAes2CrcQuirk(entry, stat, bytesRead))
            break;
        if (n < 0) {
            throw SyncError(QStringLiteral("Bundle-Eintrag nicht lesbar: %1 (%2)")
                                .arg(name, QString::fromUtf8(zip_file_strerror(entry))));
        }
        if (n == 0)
            break;
        bytesRead += n;
        budget.add(n);
        if (file.write(buffer.data(), n) != n)
            throw SyncError(QStringLiteral("Datei nicht schreibbar: %1 (%2)").arg(out, file.errorString()));
    }
    zip_fclose(entry); // its only error would be the one zip_fread reported already
    entry = nullptr;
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

struct WorkerOutcome
{
    std::optional<DownloadCounts> counts;
    std::exception_ptr error;
    bool over = false;
};

// Runs the jobs and records the result or the error, then stops `loop`. (QCoro::waitFor
// never returns when the awaited task throws, so the worker uses this instead.)
QCoro::Task<void> runCatching(DownloadArgs args, WorkerOutcome &outcome, QEventLoop &loop)
{
    try {
        QCoro::Task<DownloadCounts> run = _runDownloadJobs(std::move(args));
        outcome.counts = co_await std::move(run);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    outcome.over = true;
    loop.quit();
}

} // namespace

QString _targetPath(const QString &dataRoot, const soap::ManifestEntry &entry)
{
    QString path = entry.filePath;
    path.replace(QLatin1String("#contentroot#"), dataRoot + QStringLiteral("/content"), Qt::CaseInsensitive);
    path.replace(QLatin1String("#playlistroot#"), dataRoot + QStringLiteral("/playlists"), Qt::CaseInsensitive);
    path.replace(QLatin1String("#root#"), dataRoot, Qt::CaseInsensitive);
    path.replace(u'\\', u'/');
    return path + u'/' + entry.fileName.trimmed() + entry.fileExtension.trimmed();
}

bool _isXap(const soap::ManifestEntry &entry)
{
    const QString extension = entry.fileExtension.trimmed().toLower();
    if (extension == QLatin1String(".xap"))
        return true;
    return extension.isEmpty() && entry.fileName.trimmed().toLower().endsWith(QLatin1String(".xap"));
}

QString _bundleFolder(const QString &bundlePath)
{
    if (bundlePath.endsWith(QLatin1String(".xap"), Qt::CaseInsensitive))
        return bundlePath.chopped(4);
    return bundlePath;
}

bool _isPlayerOwnPath(const QString &dataRoot, const QString &target)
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
    static const QStringList own{QStringLiteral("sync"), QStringLiteral("_webprofile"), QStringLiteral("log.txt"),
                                 QStringLiteral("log.txt.old"), QStringLiteral("sync_state.json")};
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
        const QString target = _targetPath(dataRoot, entry);
        // The player's own state is as much out of the server's reach as a path outside.
        const bool inside = path_safety::isWithinRoot(dataRoot, target) && !_isPlayerOwnPath(dataRoot, target);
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
                                entry.fileName.trimmed(), _isXap(entry)});
    }
    if (!mandantId.isEmpty())
        args.zipPassword = mandantId.toLower();
    return args;
}

bool _progressDue(int done, int total, int &lastPercent)
{
    const int percent = total > 0 ? int(qint64(done) * 100 / total) : 100;
    if (percent == lastPercent && done != total)
        return false;
    lastPercent = percent;
    return true;
}

QString _fileMd5Hex(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash md5(QCryptographicHash::Md5);
    if (!md5.addData(&file)) // reads the device in chunks
        return {};
    return QString::fromLatin1(md5.result().toHex());
}

QCoro::Task<DownloadCounts> _runDownloadJobs(DownloadArgs args)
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
                && (!path_safety::isWithinRoot(args.dataRoot, candidate) || _isPlayerOwnPath(args.dataRoot, candidate)))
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

QCoro::Task<DownloadCounts> _spawnDownloadWorker(DownloadArgs args)
{
    // Hand-over between the worker and the awaiting thread. The promise only signals the end;
    // the mutex inside it orders the writes in the worker before the reads after the wait.
    auto outcome = std::make_shared<WorkerOutcome>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> ended = promise->future();
    promise->start();

    QThread *thread = QThread::create([args = std::move(args), outcome, promise]() mutable {
        // The network manager, the replies, the timers and the job loops all live in this
        // thread; the loop runs until the run is over.
        QEventLoop loop;
        QCoro::Task<void> run = runCatching(std::move(args), *outcome, loop);
        if (!outcome->over)
            loop.exec();
        promise->finish();
    });
    thread->setObjectName(QStringLiteral("qiro-downloads"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    if (!thread->isRunning() && !thread->isFinished()) {
        delete thread;
        throw SyncError(QStringLiteral("Thread konnte nicht gestartet werden"));
    }

    co_await ended;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if (!outcome->counts)
        throw SyncError(QStringLiteral("Download-Thread ohne Ergebnis beendet"));
    co_return *outcome->counts;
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
        QCoro::Task<DownloadCounts> here = _runDownloadJobs(args);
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

namespace {

// The object that calls from a download run are handed to, for as long as it lives. The run
// may outlive it (the shell can drop a sync engine while its downloads go on): its `destroyed`
// handler clears the target under the lock, and a call posted before that is removed together
// with the object's pending events, so nothing reaches a deleted object.
struct RelayTarget
{
    QMutex mutex;
    QObject *target = nullptr;
};

std::shared_ptr<RelayTarget> relayTo(QObject *context)
{
    auto relay = std::make_shared<RelayTarget>();
    relay->target = context;
    QObject::connect(context, &QObject::destroyed, [weak = std::weak_ptr<RelayTarget>(relay)] {
        if (const auto r = weak.lock()) {
            QMutexLocker lock(&r->mutex);
            r->target = nullptr;
        }
    });
    return relay;
}

// Runs `call` on the target's thread: at once when already there, otherwise queued. Dropped
// when the target is gone.
void relayCall(RelayTarget &relay, std::function<void()> call)
{
    QMutexLocker lock(&relay.mutex);
    if (!relay.target)
        return;
    if (QThread::currentThread() == relay.target->thread()) {
        lock.unlock();
        call();
        return;
    }
    QMetaObject::invokeMethod(relay.target, std::move(call), Qt::QueuedConnection);
}

} // namespace

DlProgress progressTo(QObject *context, std::function<void(int, int)> onProgress)
{
    return [relay = relayTo(context), onProgress = std::move(onProgress)](int done, int total) {
        relayCall(*relay, [onProgress, done, total] { onProgress(done, total); });
    };
}

QString _bundleMarkerName()
{
    return markerName;
}

DlLog logTo(QObject *context, DlLog log)
{
    return [relay = relayTo(context), log = std::move(log)](const QString &message, LogLevel level) {
        relayCall(*relay, [log, message, level] { log(message, level); });
    };
}

void _extractXapSync(const QString &bundlePath, const QString &folder, const std::optional<QString> &password,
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

    int openError = 0;
    zip_t *archive = zip_open(zipFileName(bundlePath).constData(), ZIP_RDONLY, &openError);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw SyncError(QStringLiteral("Bundle nicht lesbar: %1 (%2)").arg(bundlePath, reason));
    }
    auto closeArchive = qScopeGuard([archive] { zip_discard(archive); });
    if (password)
        zip_set_default_password(archive, password->toUtf8().constData());

    // The entries to write: (index, name, path below the folder).
    struct Entry
    {
        zip_uint64_t index;
        zip_stat_t stat;
        QString name;
        QString relative;
    };
    std::vector<Entry> entries;
    qint64 announced = 0;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            throw SyncError(QStringLiteral("Bundle nicht lesbar: %1 (%2)")
                                .arg(bundlePath, QString::fromUtf8(zip_strerror(archive))));
        }
        const QString name = QString::fromUtf8(stat.name).replace(u'\\', u'/');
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
        if (stat.valid & ZIP_STAT_SIZE)
            announced += qint64(std::min<zip_uint64_t>(stat.size, zip_uint64_t(std::numeric_limits<qint64>::max() / 4)));
        entries.push_back(Entry{zip_uint64_t(i), stat, name, relative});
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
        writeEntry(archive, e.index, e.stat, e.name, out, budget);
        if (!seen.contains(e.relative)) {
            seen.insert(e.relative);
            written.append(e.relative);
        }
    }
    closeArchive.dismiss();
    zip_discard(archive);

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
        if (!replaceFile(from, to))
            throw SyncError(QStringLiteral("Datei nicht schreibbar: %1").arg(to));
    }
    const QString md5 = archiveMd5.isEmpty() ? _fileMd5Hex(bundlePath) : archiveMd5.toLower();
    const QString markerError = atomic_file::write(marker, md5.toLatin1());
    if (!markerError.isEmpty())
        throw SyncError(QStringLiteral("Datei nicht schreibbar: %1 (%2)").arg(marker, markerError));
}

bool _bundleUsable(const QString &bundlePath, const QString &archiveMd5)
{
    const QString marker = _bundleFolder(bundlePath) + u'/' + markerName;
    if (!QFileInfo(marker).isFile())
        return false;
    if (archiveMd5.isEmpty())
        return true;
    QFile file(marker);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return QString::fromLatin1(file.read(64)).trimmed().compare(archiveMd5, Qt::CaseInsensitive) == 0;
}
