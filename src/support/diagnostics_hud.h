#pragma once

// The diagnostics HUD's content: one traffic-light level and a dozen one-line rows (page
// navigation, frames, CPU, memory, disk, I/O, processes, server latency, sync, unsent
// proof-of-play events, last error) and the two newest error log lines. Built from the
// sampler's newest sample and the facts the shell hands in, on every sampler change and
// whenever the shell calls rebuild() (a new navigation). Created when the HUD is shown and
// deleted when it is hidden: creating it attaches to the metrics sampler, deleting it detaches.
// UI thread only.

#include "storage/sync_log.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class MetricsSampler;

// The sync engine's state as the HUD shows it.
struct HudEngineFacts
{
    bool lastOk = false;                 // the last sync run succeeded
    std::optional<QDateTime> lastSyncAt; // the last successful sync
    std::optional<QDateTime> nextSyncAt;
    int pollSeconds = 0;
    bool busy = false;                   // a sync run is in progress
    int openEvents = 0;                  // proof-of-play events waiting to be sent
    QString lastError;
    QList<LogEntry> errorEntries;        // the log's error entries, newest first (at most two used)
};

struct HudFacts
{
    QString target;      // the playlist of the last navigation, may be empty
    qint64 elapsedMs = 0; // how long that navigation took
    std::optional<HudEngineFacts> engine; // none before boot
};

class DiagnosticsHud : public QObject
{
    Q_OBJECT

public:
    DiagnosticsHud(MetricsSampler *sampler, std::function<HudFacts()> facts, QObject *parent = nullptr);
    ~DiagnosticsHud() override;

    void rebuild();

signals:
    void changed();
};
