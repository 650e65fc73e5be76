#pragma once

#include "storage/clock.h"
#include "storage/identity.h"
#include "storage/screen_layout.h"
#include "storage/sync_log.h"
#include "sync/downloads.h"
#include "sync/playlist_store.h"
#include "hours/week_schedule.h"
#include "sync/soap_messages.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class PlayerEventBuffer;

// Everything one sync run learned from the server, and what it did.
struct SyncOutcome
{
    bool update = false;
    QString bildschirmName;
    QString mandantName;
    QString mandantId;
    std::optional<QDateTime> serverTimeUtc;
    std::optional<qint64> driftMs; // server minus local clock; positive when the server is ahead
    int updateIntervalSeconds = 60;
    bool lock = false;
    std::optional<WeekSchedule> startupTimes;
    std::optional<WeekSchedule> shutDownTimes;
    std::optional<SignageOsSchedule> signageOsTimes;
    int downloaded = 0;
    int skipped = 0;
    int failed = 0;
    int deleted = 0;          // files removed by the manifest's delete entries
    int playlistsWritten = 0;
    int playlistsChanged = 0; // playlist files created, rewritten with other bytes, or removed
    int playlistsFailed = 0;  // playlists skipped because they could not be converted or written
    bool sendScreenshot = false;
    QString screenshotUrl;
    QString screenshotSessionId;
    int screenshotIntervalSeconds = 10;
    int screenshotLifetimeSeconds = 60;
    bool sendLogFiles = false;
    QString sendLogUrl;
    // With an update: the target path of every entry to be present, in manifest order.
    std::optional<QStringList> downloadTargets;
};

// Everything a run reads from the "Update" answer, as plain values: decoded, converted and
// checked on a worker thread, then handed to the run.
struct UpdateAnswer
{
    bool update = false;
    std::optional<qint64> version;          // "BildschirmVersionsnummer" when it is a number
    std::optional<QString> mandantId;       // none when empty or all zero
    std::optional<QString> bildschirmName;  // none when empty
    std::optional<QString> mandantName;     // none when empty
    int updateIntervalSeconds = 60;
    bool lock = false;
    bool sendScreenshot = false;
    QString screenshotUrl;
    QString screenshotSessionId;
    int screenshotIntervalSeconds = 10;
    int screenshotLifetimeSeconds = 60;
    bool sendLogFiles = false;
    QString sendLogUrl;
    std::optional<QDateTime> serverTimeUtc;
    std::optional<WeekSchedule> startupTimes;
    std::optional<WeekSchedule> shutDownTimes;
    std::optional<SignageOsSchedule> signageOsTimes;
    // Only read when `update` is true (otherwise empty): every manifest entry in document
    // order, and every playlist converted to JSON (or the reason it could not be).
    QList<soap::ManifestEntry> manifest;
    std::vector<playlist_store::Entry> playlists;
};

// One sync run against the signage SOAP service: announce the device, ask for changes,
// fetch and delete files, store playlists, record the state, deliver proof-of-play events.
// Also the client underneath: the three operations and the HTTP exchange.
//
// One instance per run (and per full reset). All members run on the UI thread; what reads or
// writes much (decoding the answer, writing playlists and the state, the full reset's
// deletions) is handed to the worker pool as plain values, and its log lines come back to be
// logged here. Failures are thrown as SyncError with the German text.
class QirSync : public QObject
{
    Q_OBJECT

public:
    explicit QirSync(DeviceIdentity identity, QObject *parent = nullptr);

    DeviceIdentity identity;
    QString serviceUrl;        // POSTs go to this URL unchanged
    QString serviceNamespace;  // ends with "/"
    bool forceUpdate = false;  // reported as ForceUpdate in the Update request
    int screenWidth = 0;       // player window, logical pixels
    int screenHeight = 0;
    std::optional<QDateTime> startedAt; // UTC; none when unknown
    qint64 version = 0;        // content version the screen holds

    // The screen data root of the effective Kennung ("/" separators).
    QString dataRoot;
    // Where the technicians' log lines go (the engine's SyncLog::add).
    std::function<void(const QString &, LogLevel)> log = [](const QString &, LogLevel) {};
    // Download progress (done, total), delivered on the UI thread.
    std::function<void(int, int)> onProgress;
    // Proof-of-play events delivered at the end of every run; may be null.
    PlayerEventBuffer *eventBuffer = nullptr;

    // Known from sync_state.json, then from the server.
    QString mandantId;
    QString bildschirmName;
    QString mandantName;
    bool firstSyncComplete = false;

    // Time limit of one whole exchange (request, answer and body).
    std::chrono::milliseconds exchangeTimeout{60000};
    // Largest SOAP answer body read; a longer one is cut off and fails the exchange.
    qint64 maxAnswerBytes = 64LL * 1024 * 1024;
    // Longest silence of one content download (no byte received for this long ends it).
    int downloadTimeoutSeconds = 90;
    // Size bounds of the downloads: the largest file, the free space that must stay on the
    // store's volume, and the most an unpacked bundle may take.
    qint64 maxDownloadBytes = qint64(4) << 30;
    qint64 freeSpaceReserveBytes = qint64(200) << 20;
    qint64 maxUnpackBytes = qint64(4) << 30;
    // Source of "now" for the status record, the drift and the state file. Not owned.
    Clock *clock = &Clock::system();

    // One whole run. Throws on a failure of PlayerStart, Update, the data root, the download
    // set-up, the playlist folder or the state file; single downloads, single playlists,
    // hygiene and event delivery never fail the run. Once PlayerStart was answered, buffered
    // events are delivered even when a later step fails (its error is thrown afterwards),
    // unless the Update exchange got no answer at all (the server is not reachable then).
    QCoro::Task<SyncOutcome> run();

    // The full reset: removes content, playlists, layout assets and temp files (on a worker
    // thread); the state starts again at version 0. Buffered events and the log stay.
    QCoro::Task<void> purgeLocalContent();

    // Announces the device. Returns when the server answered with 200; the answer is not read.
    QCoro::Task<void> playerStart();

    // Sends the status record and the force flag; returns what the answer says, decoded and
    // converted on a worker thread (_readUpdateAnswer).
    QCoro::Task<UpdateAnswer> update();

    // Delivers pre-built PlayerEvent elements; returns the identifiers the server accepted.
    QCoro::Task<QStringList> sendEvents(QStringList eventXml);

    // Takes version, names and the set-up flag from the state file (SyncState::read): in the
    // order Version, MandantId, BildschirmName, MandantName, stopping at a value of the wrong
    // type; FirstSyncComplete when stated, else whether playlists are on disk. A missing file
    // changes nothing but the set-up flag; an unreadable one changes nothing.
    void loadState();

private:
    // Sends one operation and returns the answer body as received (see _checkUtf8). A status
    // other than 200 throws "{operation}: HTTP {status} — {first 200 characters of the body}";
    // a body over maxAnswerBytes is not read further, logged at error "ABGEWIESEN (zu groß): …"
    // and throws "{operation}: Antwort größer als … — abgebrochen".
    QCoro::Task<QByteArray> _post(QString operation, QString bodyXml);

    // Throws "{operation}: Antwort ist kein gültiges UTF-8" unless `body` is strict UTF-8.
    static void _checkUtf8(const QString &operation, const QByteArray &body);

    // Reads an Update answer body (UTF-8 check, all layers, every value; with "Update" true
    // also the manifest and the playlists). A playlist that cannot be converted is kept as
    // Unconvertible. Pure; any thread. Throws SyncError when the answer cannot be read.
    static UpdateAnswer _readUpdateAnswer(QByteArray body);

    // The status record for the current fields and clock.
    QString _bildschirmStatusXml() const;

    QString _playlistRoot() const { return ScreenLayout{dataRoot}.playlists(); }

    // Written on a worker thread; throws when the file cannot be written.
    QCoro::Task<void> _saveState();
    bool _hasLocalPlaylists() const;
    // The content part of a run: Update, downloads, playlists, version, state.
    QCoro::Task<void> _syncContent(SyncOutcome &outcome);
    QCoro::Task<void> _download(QList<soap::ManifestEntry> entries, SyncOutcome &outcome);
    QCoro::Task<playlist_store::WriteResult> _writePlaylists(std::vector<playlist_store::Entry> playlists);
    QCoro::Task<int> _flushEvents();
};
