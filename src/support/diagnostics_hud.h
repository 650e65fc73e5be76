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
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class MetricsSampler;
class SystemProbes;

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
    // "ok", "warn" or "err": the colour of the title row's dot.
    Q_PROPERTY(QString level READ level NOTIFY changed)
    // One map per row: label, value, level ("ok", "warn", "err").
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // The newest error log lines, at most two.
    Q_PROPERTY(QStringList errorLines READ errorLines NOTIFY changed)

public:
    DiagnosticsHud(MetricsSampler *sampler, std::function<HudFacts()> facts, QObject *parent = nullptr);
    ~DiagnosticsHud() override;

    // The process counts are read from these probes on every rebuild (the platform's unless
    // replaced); the next rebuild uses the new ones.
    void setProbes(std::shared_ptr<SystemProbes> probes);

    void rebuild();

    QString level() const { return _level; }
    QVariantList rows() const { return _rows; }
    QStringList errorLines() const { return _errorLines; }

signals:
    void changed();

private:
    QPointer<MetricsSampler> _sampler;
    std::function<HudFacts()> _facts;
    std::shared_ptr<SystemProbes> _probes;
    QString _level;
    QVariantList _rows;
    QStringList _errorLines;
};
