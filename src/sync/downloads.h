#pragma once

#include "storage/sync_log.h"
#include "sync/soap_messages.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QObject;

// The download side of a sync run: turns the server's file manifest into deletions and
// download jobs, runs the jobs (six at a time, MD5-verified, skipped when the local copy
// already matches) and unpacks spot bundles (".xap" ZIP archives) into folders beside them.
// Nothing outside the screen data root is ever written or deleted.

// Receives (done, total) after finished jobs. Called on the thread that runs the jobs, which
// is a worker thread in the normal case: it must be safe to call from any thread (see
// progressTo).
using DlProgress = std::function<void(int done, int total)>;

// Where the technicians' log lines go (the sync run passes its SyncLog::add).
using DlLog = std::function<void(const QString &message, LogLevel level)>;

// One download job.
struct _DlJob
{
    QString url;      // FileUrl, trimmed
    QString hash;     // FileHashKey, trimmed, lower case; "" when missing
    QString target;   // _targetPath of the entry
    QString fileName; // FileName, trimmed
    bool isXap = false;

    bool operator==(const _DlJob &) const = default;
};

// Everything a download run needs. Plain values only (plus the progress callback), so it can
// be handed whole to a worker thread.
struct _DlArgs
{
    QList<_DlJob> jobs;                 // in manifest order
    QStringList deletePaths;            // target paths of the delete entries, in manifest order
    std::optional<QString> zipPassword; // tenant id in lower case; none without a tenant id
    int parallelism = 6;                // clamped to 1..16 when the run starts
    int timeoutSeconds = 90;            // per GET: request, answer and whole body
    DlProgress progress;                // may be empty
};

// The result of one download run.
struct _DlCounts
{
    int done = 0;    // jobs finished, whatever the result
    int skipped = 0; // local copy matched the hash, nothing fetched
    int failed = 0;
    int deleted = 0; // files removed by the deletions
    int bundles = 0; // bundles unpacked

    int downloaded() const { return done - skipped - failed; }
    bool operator==(const _DlCounts &) const = default;
};

// Target path of a manifest entry: FilePath with "#contentroot#" → dataRoot + "/content",
// then "#playlistroot#" → dataRoot + "/playlists", then "#root#" → dataRoot (each ignoring
// letter case), then every "\" → "/", then "/" + FileName + FileExtension (both trimmed).
QString _targetPath(const QString &dataRoot, const soap::ManifestEntry &entry);

// A spot bundle: FileExtension ".xap" (any case), or no extension and FileName ending in ".xap".
bool _isXap(const soap::ManifestEntry &entry);

// The folder a bundle unpacks into: its path without a final ".xap" (any case).
QString _bundleFolder(const QString &bundlePath);

// The deletions and jobs of a manifest for the screen data root `dataRoot`. Entries whose
// target lies outside the data root are dropped with an error-level line
// "ABGEWIESEN (Löschpfad|Download außerhalb Content-Root): <path>". The password is
// `mandantId` in lower case, none when it is empty. Parallelism and time-out keep their
// defaults; `progress` is left empty.
_DlArgs planDownloads(const QString &dataRoot, const QList<soap::ManifestEntry> &entries,
                      const QString &mandantId, const DlLog &log);

// The deletions, then the jobs. Usable on any thread that runs an event loop; everything it
// creates (network manager, timers, replies) lives in the calling thread. Touches nothing of
// other threads except through args.progress. Single jobs that fail are counted, never thrown;
// a deletion that fails throws SyncError before any job starts.
QCoro::Task<_DlCounts> _runDownloadJobs(_DlArgs args);

// Runs _runDownloadJobs(args) on a freshly started worker thread with its own event loop and
// returns its counts to the awaiting thread; the awaiting thread keeps running its event loop.
// Throws SyncError when the thread cannot be started; rethrows what the run throws.
QCoro::Task<_DlCounts> _spawnDownloadWorker(_DlArgs args);

// The whole download step of a sync run: runs the jobs via `spawn` (the worker thread by
// default); when that throws, logs at warn "Download-Isolate nicht verfügbar (<error>) — im
// Haupt-Isolate." and runs them once more on the calling thread, whose error then propagates.
// Ends with the info line "Downloads: … geladen, … per Hash übersprungen, … fehlgeschlagen,
// … Bundles entpackt.". `spawn` exists so that tests can make the worker fail.
using DlSpawn = std::function<QCoro::Task<_DlCounts>(_DlArgs)>;
QCoro::Task<_DlCounts> runDownloads(_DlArgs args, DlLog log, DlSpawn spawn = _spawnDownloadWorker);

// A progress callback for _DlArgs that may be called from any thread: each pair is queued to
// `context`'s thread and handed to `onProgress` there, in the order sent. `context` must outlive
// the download run; pairs still queued when it is deleted are dropped.
DlProgress progressTo(QObject *context, std::function<void(int done, int total)> onProgress);

// Whether a finished job is reported: the integer percentage done × 100 ÷ total (100 when
// total is 0) differs from `lastPercent`, or done == total. Updates `lastPercent` when it
// reports. Start with lastPercent = -1 (nothing reported yet).
bool _progressDue(int done, int total, int &lastPercent);

// Unpacks the bundle at `bundlePath` into `folder` (created with parents), using `password`
// for encrypted entries (ZipCrypto and AES). Entry names use "\" or "/" as separators;
// directory entries are skipped; an entry that would land outside `folder` (climbing with
// "..", or an absolute name) is skipped silently. Each file is written under a temporary name
// and then moved over an existing file of the same name; files the archive does not contain
// stay. Synchronous (run it off the UI thread). Throws SyncError when the archive cannot be
// opened, an entry cannot be decrypted or decompressed, or a file cannot be written.
void _extractXapSync(const QString &bundlePath, const QString &folder,
                     const std::optional<QString> &password);

// A bundle's folder is usable when it exists and directly holds at least one file whose name
// does not end in ".class" (any case).
bool _bundleUsable(const QString &bundlePath);

// MD5 of a file as lower-case hex, read in chunks; "" when it cannot be read.
QString _fileMd5Hex(const QString &path);
