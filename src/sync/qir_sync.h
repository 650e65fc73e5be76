#pragma once

#include "storage/identity.h"
#include "storage/sync_log.h"
#include "sync/downloads.h"
#include "sync/schedule_types.h"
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
    int playlistsWritten = 0;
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

// One sync run against the signage SOAP service: announce the device, ask for changes,
// fetch and delete files, store playlists, record the state, deliver proof-of-play events.
// Also the client underneath: the three operations and the HTTP exchange.
//
// One instance per run (and per full reset). All members run on the UI thread. Failures are
// thrown as SyncError with the German text.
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
    // Time limit of one content download (request, answer and whole body).
    int downloadTimeoutSeconds = 90;
    // Source of "now" for the status record.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };

    // Sends one operation and returns the answer body (strict UTF-8). A status other than 200
    // throws "{operation}: HTTP {status} — {first 200 characters of the body}".
    QCoro::Task<QString> _post(QString operation, QString bodyXml);

    // Announces the device. Returns when the server answered with 200; the answer is not read.
    QCoro::Task<void> _playerStart();

    // Sends the status record and the force flag; returns the decoded answer.
    QCoro::Task<soap::UpdateResponse> _update();

    // Delivers pre-built PlayerEvent elements; returns the identifiers the server accepted.
    QCoro::Task<QStringList> _sendEvents(QStringList eventXml);

    // The status record for the current fields and clock.
    QString _bildschirmStatusXml() const;

    // One whole run. Throws on a failure of PlayerStart, Update, the data root, the download
    // set-up, a playlist file or the state file; single downloads, hygiene and event delivery
    // never fail the run.
    QCoro::Task<SyncOutcome> run();

    // The full reset: removes content, playlists, layout assets and temp files; the state
    // starts again at version 0. Buffered events and the log stay.
    void purgeLocalContent();

    // The JSON object of sync_state.json in `folder`; empty when missing or unreadable.
    static nlohmann::ordered_json readSyncInfo(const QString &folder);

    QString _stateFile() const { return dataRoot + QStringLiteral("/sync_state.json"); }
    QString _playlistRoot() const { return dataRoot + QStringLiteral("/playlists"); }
    QString _contentRoot() const { return dataRoot + QStringLiteral("/content"); }

    void _loadState();
    void _saveState();
    bool _hasLocalPlaylists() const;
    QCoro::Task<void> _download(QList<soap::ManifestEntry> entries, SyncOutcome &outcome);
    int _writePlaylists(const std::vector<nlohmann::ordered_json> &playlists);
    QCoro::Task<int> _flushEvents();
};
