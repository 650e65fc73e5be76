#pragma once

#include "storage/sync_log.h"
#include "sync/soap_messages.h"
#include "sync/sync_error.h"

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

// Where the technicians' log lines go (the sync run passes its SyncLog::add). In DownloadArgs it is
// called on the thread that runs the jobs, so there it must be safe to call from any thread
// (see logTo).
using DlLog = std::function<void(const QString &message, LogLevel level)>;

// A download or an unpack that passed a size limit or would have eaten into the free-space
// reserve. What it wrote is gone again; the job counts as failed.
class DlTooBig : public SyncError
{
public:
    using SyncError::SyncError;
};

// Bounds of one bundle unpack.
struct UnpackLimits
{
    qint64 maxBytes = qint64(4) << 30;        // all files together, as inflated
    int maxRatio = 200;                       // inflated bytes per archive byte, whole archive
                                              // (judged once more than 1 MiB is inflated)
    qint64 reserveBytes = qint64(200) << 20;  // free space left on the folder's volume
};

// One download job.
struct DownloadJob
{
    QString url;      // FileUrl, trimmed
    QString hash;     // FileHashKey, trimmed, lower case; "" when missing
    QString target;   // targetPath of the entry
    QString fileName; // FileName, trimmed
    bool isXap = false;

    bool operator==(const DownloadJob &) const = default;
};

// Everything a download run needs. Plain values only (plus the progress callback), so it can
// be handed whole to a worker thread.
struct DownloadArgs
{
    QList<DownloadJob> jobs;                 // in manifest order
    QStringList deletePaths;            // target paths of the delete entries, in manifest order
    std::optional<QString> zipPassword; // tenant id in lower case; none without a tenant id
    int parallelism = 6;                // clamped to 1..16 when the run starts
    int timeoutSeconds = 90;            // per GET: longest wait for the answer or the next bytes
    DlProgress progress;                // may be empty

    // Size bounds. A download stops when its body passes maxFileBytes or the free space on the
    // target's volume falls below freeSpaceReserveBytes; an unpack stops past maxUnpackBytes,
    // past maxUnpackRatio (inflated bytes per archive byte, over the whole archive) or at the
    // same reserve (the ratio is judged once more than 1 MiB is inflated). Such a job fails,
    // what it wrote is deleted, and `log` gets the error line "ABGEWIESEN (zu groß): <target>".
    qint64 maxFileBytes = qint64(4) << 30;
    qint64 freeSpaceReserveBytes = qint64(200) << 20;
    qint64 maxUnpackBytes = qint64(4) << 30;
    int maxUnpackRatio = 200;
    // Lines about single jobs; may be empty. Called on the thread that runs the jobs (wrap it
    // with logTo).
    DlLog log;
    // The screen data root (set by planDownloads). When set, the deletions never remove the
    // player's own files, also not as the "path without its last extension" candidate.
    QString dataRoot;
};

// The result of one download run.
struct DownloadCounts
{
    int done = 0;    // jobs finished, whatever the result
    int skipped = 0; // local copy matched the hash (nothing fetched), or a navigation page came
                     // back byte for byte as it stood (left untouched)
    int failed = 0;
    int deleted = 0; // files removed by the deletions
    int bundles = 0; // bundles unpacked

    int downloaded() const { return done - skipped - failed; }
    bool operator==(const DownloadCounts &) const = default;
};

// Target path of a manifest entry: FilePath with "#contentroot#" → dataRoot + "/content",
// then "#playlistroot#" → dataRoot + "/playlists", then "#root#" → dataRoot (each ignoring
// letter case), then every "\" → "/", then "/" + FileName + FileExtension (both trimmed).
QString targetPath(const QString &dataRoot, const soap::ManifestEntry &entry);

// A spot bundle: FileExtension ".xap" (any case), or no extension and FileName ending in ".xap".
bool isXap(const soap::ManifestEntry &entry);

// The folder a bundle unpacks into: its path without a final ".xap" (any case).
QString bundleFolder(const QString &bundlePath);

// Whether `target` names one of the player's own files under the screen data root `dataRoot`,
// which the server may neither replace nor delete: the event-buffer folder "sync" and anything
// in it, the browser profile "_webprofile" and anything in it, "log.txt", "log.txt.old" and
// "sync_state.json", and each of these names followed by ".tmp" or ".part" (the temporary
// siblings). Only the names directly in the data root count ("content/sync/x" is content).
// Names compare ignoring letter case, trailing dots and spaces, and a ":stream" suffix, as the
// Windows file system reads them. ".." is collapsed first. False for paths outside `dataRoot`
// (those are refused by the containment test). Pure; never touches the disk.
bool isPlayerOwnPath(const QString &dataRoot, const QString &target);

// The deletions and jobs of a manifest for the screen data root `dataRoot`. Entries whose
// target lies outside the data root or names the player's own files (isPlayerOwnPath) are
// dropped with an error-level line "ABGEWIESEN (Löschpfad|Download außerhalb Content-Root):
// <path>". Download entries naming the same target (also when they differ only in letter
// case) become one job: the first in manifest order. The password is `mandantId` in lower
// case, none when it is empty. `dataRoot` is kept in the result; the other settings keep
// their defaults; `progress` and `log` are left empty.
DownloadArgs planDownloads(const QString &dataRoot, const QList<soap::ManifestEntry> &entries,
                      const QString &mandantId, const DlLog &log);

// The deletions, then the jobs. Usable on any thread that runs an event loop; everything it
// creates (network manager, timers, replies) lives in the calling thread. Touches nothing of
// other threads except through args.progress. Single jobs that fail are counted, never thrown;
// a deletion that fails throws SyncError before any job starts.
QCoro::Task<DownloadCounts> runDownloadJobs(DownloadArgs args);

// Runs runDownloadJobs(args) on a freshly started worker thread with its own event loop and
// returns its counts to the awaiting thread; the awaiting thread keeps running its event loop.
// Throws SyncError when the thread cannot be started; rethrows what the run throws.
QCoro::Task<DownloadCounts> spawnDownloadWorker(DownloadArgs args);

// The whole download step of a sync run: runs the jobs via `spawn` (the worker thread by
// default); when that throws, logs at warn "Download-Isolate nicht verfügbar (<error>) — im
// Haupt-Isolate." and runs them once more on the calling thread, whose error then propagates.
// Ends with the info line "Downloads: … geladen, … per Hash übersprungen, … fehlgeschlagen,
// … Bundles entpackt.". `spawn` exists so that tests can make the worker fail.
using DlSpawn = std::function<QCoro::Task<DownloadCounts>(DownloadArgs)>;
QCoro::Task<DownloadCounts> runDownloads(DownloadArgs args, DlLog log, DlSpawn spawn = spawnDownloadWorker);

// A progress callback for DownloadArgs that may be called from any thread: each pair is handed to
// `onProgress` on `context`'s thread (directly when already there, else queued), in the order
// sent. `context` may be deleted before the run ends: pairs from then on are dropped.
DlProgress progressTo(QObject *context, std::function<void(int done, int total)> onProgress);

// A log callback for DownloadArgs::log that may be called from any thread: called directly on
// `context`'s thread, queued to it from others (in the order sent). Lines still queued when
// `context` is deleted, and lines sent after that, are dropped.
DlLog logTo(QObject *context, DlLog log);

// Whether a finished job is reported: the integer percentage done × 100 ÷ total (100 when
// total is 0) differs from `lastPercent`, or done == total. Updates `lastPercent` when it
// reports. Start with lastPercent = -1 (nothing reported yet).
bool progressDue(int done, int total, int &lastPercent);

// Name of the file that marks a bundle folder as unpacked whole. It is written last, after
// every entry is in place, and holds the MD5 (lower-case hex) of the archive it came from.
// A dot-file without a known extension: the library builder gives it no role.
QString bundleMarkerName();

// Unpacks the bundle at `bundlePath` into `folder` (created with parents), using `password`
// for encrypted entries (ZipCrypto and AES). Entry names use "\" or "/" as separators;
// directory entries are skipped; an entry that would land outside `folder` (climbing with
// "..", or an absolute name) or use the names the unpack reserves for itself (the marker and
// the staging folder) is skipped silently.
//
// All entries are first written into a staging folder inside `folder`; only when the whole
// archive was read does each file move over the one of the same name in `folder` (files the
// archive does not contain stay), and then the marker (bundleMarkerName) is written with
// `archiveMd5` (computed from the file when empty). On any failure the staging folder is
// removed: a failure while reading leaves `folder` as it was; one while moving leaves it
// without a marker, so it is not taken for usable.
//
// Synchronous (run it off the UI thread). Throws DlTooBig when the inflated bytes pass
// `limits` (judged by the bytes actually inflated, the sizes in the archive's headers only
// refuse early) or the free space falls below its reserve; SyncError when the archive cannot
// be opened, an entry cannot be decrypted or decompressed, or a file cannot be written.
void extractXapSync(const QString &bundlePath, const QString &folder,
                     const std::optional<QString> &password, const UnpackLimits &limits = {},
                     const QString &archiveMd5 = {});

// A bundle's folder is usable when it holds the marker of a whole unpack; with `archiveMd5`
// given, the marker must also name that archive. A bundle of only a ".class" file is usable;
// a folder without the marker is not, whatever it holds, and gets unpacked once more.
bool bundleUsable(const QString &bundlePath, const QString &archiveMd5 = {});

// MD5 of a file as lower-case hex, read in chunks; "" when it cannot be read.
QString fileMd5Hex(const QString &path);

