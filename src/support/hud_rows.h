#pragma once

// The rules of the diagnostics HUD: the traffic-light level of each metric, the overall level,
// and the rows and error lines it shows, from the sampler's newest sample, the process counts
// and the facts the shell hands in. Pure functions; a missing input shows as "—", "idle" or
// "messe …" and counts as ok unless a rule says otherwise.

#include "support/diagnostics_hud.h"
#include "support/metrics_sampler.h"
#include "support/system_probes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace hud {

// Severity rises with the order.
enum class Level { ok, warn, err };

// "ok", "warn", "err".
QString levelName(Level level);

struct Row
{
    QString label;
    QString value;
    Level level = Level::ok;
};

struct Content
{
    Level level = Level::ok;
    QList<Row> rows;
    QStringList errorLines; // the newest error log lines, at most two
};

// System CPU: below 65 ok, up to 84 warn, from 85 err.
Level cpuLevel(std::optional<int> cpuSysPct);
// Memory in use: below 75 ok, up to 89 warn, from 90 err.
Level ramLevel(int ramPct);
// Free disk in GiB: from 5 ok, from 1 warn, below 1 err.
Level diskLevel(std::optional<double> diskFreeGb);
// Server round-trip: ok while none finished or below 300 ms, warn up to 999 ms, err from 1000 ms
// or when the last ping failed.
Level latencyLevel(const std::optional<MetricSample> &sample);
// Janky frames j of f frames: ok when idle or j = 0, err when 5 × j ≥ f, else warn.
Level framesLevel(const std::optional<MetricSample> &sample);
// err only when a sync run failed after an earlier success.
Level syncLevel(const std::optional<HudEngineFacts> &engine);

// A byte rate: below 1 MiB/s as whole "KB/s", else "MB/s" with one decimal.
QString rateText(qint64 bytesPerSecond);
// The "Prozesse" value, "—" without counts.
QString processText(const std::optional<system_probes::ProcessStats> &stats);

// Everything the HUD shows: eight rows, three more with an engine, and its error lines.
Content build(const std::optional<MetricSample> &sample, const std::optional<system_probes::ProcessStats> &stats,
              const HudFacts &facts);

} // namespace hud
