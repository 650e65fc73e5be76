#include "downloads.h"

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
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QSaveFile>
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
#include <memory>
#include <system_error>
#include <vector>

// Coroutines here never co_await a temporary that has a destructor (a task or future returned
// by a call in the same expression): GCC 12 destroys such temporaries twice. The awaited object
// is always a named local.

namespace {

constexpr qint64 chunkSize = 64 * 1024;

// Moves `from` over `to`, replacing an existing file (QFile::rename refuses to replace).
// Atomic on POSIX; on Windows a replacing move.
bool replaceFile(const QString &from, const QString &to)
{
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), ec);
    return !ec;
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

// GETs `url` into `partPath`, streaming the body to the file while hashing it. Returns the MD5
// of the body as lower-case hex, or none when the answer is not a complete 200 (status, time-out,
// connection error, cut-off body) or the file cannot be written; the ".part" file is then removed.
QCoro::Task<std::optional<QString>> fetchToPart(QNetworkAccessManager &manager, QUrl url,
                                                QString partPath, int timeoutSeconds)
{
    QFile part(partPath);
    QCryptographicHash md5(QCryptographicHash::Md5);
    bool refused = false;
    bool timedOut = false;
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
            if (!QDir().mkpath(QFileInfo(partPath).absolutePath())
                || !part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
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
            md5.addData(chunk);
            if (part.write(chunk) != chunk.size()) {
                refused = true;
                why = part.errorString();
                abortSoon();
                return;
            }
        }
    };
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
        if (!ok)
            part.remove();
    }
    if (!ok) {
        dlog(QStringLiteral("sync"), QStringLiteral("Download fehlgeschlagen: %1 (%2)").arg(url.toString(), why));
        co_return std::nullopt;
    }
    co_return QString::fromLatin1(md5.result().toHex());
}

QCoro::Task<JobResult> runJob(QNetworkAccessManager &manager, const _DlJob &job,
                              const std::optional<QString> &password, int timeoutSeconds, int &bundles)
{
    const QString target = job.target;
    // Navigation pages are fetched every time and never compared with the hash.
    const bool navigation = QString(target).replace(u'\\', u'/').contains(QLatin1String("/Navigation/"));

    if (!navigation && !job.hash.isEmpty() && QFileInfo(target).isFile()) {
        QFuture<QString> hashing = QtConcurrent::run(&worker_pool::instance(), _fileMd5Hex, target);
        const QString local = co_await hashing;
        // A bundle whose folder is broken is fetched and unpacked again.
        if (local == job.hash && (!job.isXap || _bundleUsable(target)))
            co_return JobResult::skipped;
    }

    const QUrl url(job.url);
    if (job.url.isEmpty() || !url.isValid())
        co_return JobResult::failed;

    const QString partPath = target + QStringLiteral(".part");
    QCoro::Task<std::optional<QString>> fetch = fetchToPart(manager, url, partPath, timeoutSeconds);
    const std::optional<QString> bodyMd5 = co_await std::move(fetch);
    if (!bodyMd5)
        co_return JobResult::failed;
    if (!navigation && !job.hash.isEmpty() && *bodyMd5 != job.hash) {
        dlog(QStringLiteral("sync"), QStringLiteral("MD5 weicht ab: %1").arg(target));
        QFile::remove(partPath);
        co_return JobResult::failed;
    }
    // A bundle is unpacked from the verified ".part" file before it moves into place. If the
    // process dies while unpacking, no complete bundle stands at the target, so the next run
    // fetches and unpacks it again instead of taking a half-filled folder for a finished one.
    QString unpackError;
    if (job.isXap) {
        // Unpacking is disk work: off this thread, so the other job loops keep moving.
        QFuture<QString> unpacking = QtConcurrent::run(&worker_pool::instance(), [partPath, folder = _bundleFolder(target), password]() -> QString {
            try {
                _extractXapSync(partPath, folder, password);
                return {};
            } catch (const SyncError &e) {
                return e.message();
            } catch (const std::exception &e) {
                return QString::fromUtf8(e.what());
            }
        });
        unpackError = co_await unpacking;
    }
    if (!replaceFile(partPath, target)) {
        dlog(QStringLiteral("sync"), QStringLiteral("Verschieben fehlgeschlagen: %1").arg(target));
        QFile::remove(partPath);
        co_return JobResult::failed;
    }
    if (job.isXap) {
        // A bundle that cannot be unpacked still stays in place; the next run fetches it
        // again only when its folder is not usable.
        if (!unpackError.isEmpty()) {
            dlog(QStringLiteral("sync"), unpackError);
            co_return JobResult::failed;
        }
        ++bundles;
    }
    co_return JobResult::downloaded;
}

struct RunState
{
    const _DlArgs &args;
    QNetworkAccessManager &manager;
    int next = 0;
    int lastPercent = -1;
    _DlCounts counts;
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
            QCoro::Task<JobResult> job = runJob(state.manager, state.args.jobs.at(index), state.args.zipPassword,
                                                state.args.timeoutSeconds, state.counts.bundles);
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

void writeEntry(zip_t *archive, zip_uint64_t index, const zip_stat_t &stat, const QString &name, const QString &out)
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

    QSaveFile file(out);
    if (!file.open(QIODevice::WriteOnly))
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
            const QString reason = QString::fromUtf8(zip_file_strerror(entry));
            file.cancelWriting();
            throw SyncError(QStringLiteral("Bundle-Eintrag nicht lesbar: %1 (%2)").arg(name, reason));
        }
        if (n == 0)
            break;
        bytesRead += n;
        if (file.write(buffer.data(), n) != n) {
            const QString reason = file.errorString();
            file.cancelWriting();
            throw SyncError(QStringLiteral("Datei nicht schreibbar: %1 (%2)").arg(out, reason));
        }
    }
    zip_fclose(entry); // its only error would be the one zip_fread reported already
    entry = nullptr;
    if (!file.commit())
        throw SyncError(QStringLiteral("Datei nicht schreibbar: %1 (%2)").arg(out, file.errorString()));
}

struct WorkerOutcome
{
    std::optional<_DlCounts> counts;
    std::exception_ptr error;
    bool over = false;
};

// Runs the jobs and records the result or the error, then stops `loop`. (QCoro::waitFor
// never returns when the awaited task throws, so the worker uses this instead.)
QCoro::Task<void> runCatching(_DlArgs args, WorkerOutcome &outcome, QEventLoop &loop)
{
    try {
        QCoro::Task<_DlCounts> run = _runDownloadJobs(std::move(args));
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

_DlArgs planDownloads(const QString &dataRoot, const QList<soap::ManifestEntry> &entries,
                      const QString &mandantId, const DlLog &log)
{
    const auto refuse = [&](const QString &kind, const QString &path) {
        if (log) {
            log(QStringLiteral("ABGEWIESEN (") + kind + QStringLiteral(" außerhalb Content-Root): ") + path,
                LogLevel::error);
        }
    };

    _DlArgs args;
    for (const soap::ManifestEntry &entry : entries) {
        const QString target = _targetPath(dataRoot, entry);
        const bool inside = path_safety::isWithinRoot(dataRoot, target);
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
        args.jobs.append(_DlJob{entry.fileUrl.trimmed(), entry.fileHashKey.trimmed().toLower(), target,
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

QCoro::Task<_DlCounts> _runDownloadJobs(_DlArgs args)
{
    _DlCounts deletions;
    // "clip.mp4" also removes a plain "clip" beside it. Only files: a folder is never deleted here.
    static const QRegularExpression lastExtension(QStringLiteral("\\.[^./\\\\]+$"));
    for (const QString &path : std::as_const(args.deletePaths)) {
        QStringList candidates{path};
        const QString stem = QString(path).remove(lastExtension);
        if (stem != path)
            candidates.append(stem);
        for (const QString &candidate : candidates) {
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

QCoro::Task<_DlCounts> _spawnDownloadWorker(_DlArgs args)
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

QCoro::Task<_DlCounts> runDownloads(_DlArgs args, DlLog log, DlSpawn spawn)
{
    std::optional<_DlCounts> counts;
    QString workerError;
    try {
        if (!spawn)
            throw SyncError(QStringLiteral("kein Worker"));
        QCoro::Task<_DlCounts> worker = spawn(args);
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
        QCoro::Task<_DlCounts> here = _runDownloadJobs(args);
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
    return [context, onProgress = std::move(onProgress)](int done, int total) {
        QMetaObject::invokeMethod(
            context, [onProgress, done, total] { onProgress(done, total); }, Qt::QueuedConnection);
    };
}

void _extractXapSync(const QString &bundlePath, const QString &folder, const std::optional<QString> &password)
{
    if (!QDir().mkpath(folder))
        throw SyncError(QStringLiteral("Bundle-Ordner kann nicht angelegt werden: %1").arg(folder));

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

    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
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
        if (!QDir().mkpath(QFileInfo(out).absolutePath()))
            throw SyncError(QStringLiteral("Ordner kann nicht angelegt werden: %1").arg(QFileInfo(out).absolutePath()));
        writeEntry(archive, zip_uint64_t(i), stat, name, out);
    }
}

bool _bundleUsable(const QString &bundlePath)
{
    const QDir dir(_bundleFolder(bundlePath));
    if (!dir.exists())
        return false;
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    return std::any_of(files.cbegin(), files.cend(), [](const QString &name) {
        return !name.endsWith(QLatin1String(".class"), Qt::CaseInsensitive);
    });
}
