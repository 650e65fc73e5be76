/*
 * Turns one metrics sample, the process counts and the shell's facts into the HUD's rows and
 * overall level. Each metric has a level function with fixed thresholds and a text function that
 * falls back to "—", "idle" or "messe …" when the sample or field is absent. build calls both for
 * every metric, takes the worst level unless the engine reports an error, and appends the engine
 * rows and error lines only when engine facts are present.
 */
#include "support/hud_rows.h"

#include <algorithm>
#include <cmath>

namespace hud {

namespace {

const QString dash = QStringLiteral("—");

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

QString clockText(const std::optional<QDateTime> &time)
{
    return time && time->isValid() ? time->toLocalTime().toString(QStringLiteral("HH:mm:ss")) : dash;
}

// An fps of 0 reads as idle, the same as a missing sample; worstMs is rounded to whole
// milliseconds, so 33.4 shows as "33".
QString framesText(const std::optional<MetricSample> &s)
{
    if (!s || s->fps == 0)
        return QStringLiteral("idle");
    return QStringLiteral("%1/s · Jank %2 · max %3 ms")
        .arg(s->fps)
        .arg(s->jank)
        .arg(QString::number(std::llround(s->worstMs)));
}

QString cpuText(const std::optional<MetricSample> &s)
{
    if (!s || !s->cpuSysPct)
        return dash;
    QString text = QString::number(*s->cpuSysPct) + QStringLiteral(" %");
    if (s->cpuAppPct)
        text += QStringLiteral(" · Player ") + QString::number(*s->cpuAppPct) + QStringLiteral(" %");
    return text;
}

QString ramText(const std::optional<MetricSample> &s)
{
    // A total of zero or NaN counts as no memory reading, since !(x > 0) is true for both.
    if (!s || !(s->ramTotalGb > 0))
        return dash;
    // The player's resident set is -1 when it could not be read: shown as "—" like every
    // other missing value.
    const QString app = s->ramAppMb >= 0 ? QString::number(s->ramAppMb) + QStringLiteral(" MB") : dash;
    return QStringLiteral("%1/%2 GB (%3 %) · Player %4")
        .arg(oneDecimal(s->ramUsedGb), oneDecimal(s->ramTotalGb), QString::number(s->ramPct), app);
}

QString diskText(const std::optional<MetricSample> &s)
{
    if (!s || !s->diskFreeGb)
        return dash;
    // A missing total shows as "0.0" while the free amount is present.
    QString text = QStringLiteral("frei %1/%2 GB").arg(oneDecimal(*s->diskFreeGb), oneDecimal(s->diskTotalGb.value_or(0)));
    if (s->contentGb)
        text += QStringLiteral(" · Content %1 GB").arg(oneDecimal(*s->contentGb));
    return text;
}

QString ioText(const std::optional<MetricSample> &s)
{
    if (!s)
        return dash;
    return QStringLiteral("R ") + rateText(s->ioReadBps) + QStringLiteral(" · W ") + rateText(s->ioWriteBps);
}

QString latencyText(const std::optional<MetricSample> &s)
{
    if (!s || s->latencyPending)
        return QStringLiteral("messe …");
    if (!s->latencyMs)
        return QStringLiteral("Server nicht erreichbar");
    return QString::number(*s->latencyMs) + QStringLiteral(" ms");
}

QString syncText(const HudEngineFacts &e)
{
    QString text = clockText(e.lastSyncAt) + QStringLiteral(" → ") + clockText(e.nextSyncAt) + QStringLiteral(" · ")
        + QString::number(e.pollSeconds) + QStringLiteral("s");
    if (e.busy)
        text += QStringLiteral(" · läuft");
    return text;
}

} // namespace

QString levelName(Level level)
{
    switch (level) {
    case Level::ok:
        return QStringLiteral("ok");
    case Level::warn:
        return QStringLiteral("warn");
    case Level::err:
        return QStringLiteral("err");
    }
    // Reached only for a value outside the three enumerators.
    return QStringLiteral("ok");
}

Level cpuLevel(std::optional<int> cpuSysPct)
{
    if (!cpuSysPct || *cpuSysPct < 65)
        return Level::ok;
    return *cpuSysPct < 85 ? Level::warn : Level::err;
}

Level ramLevel(int ramPct)
{
    if (ramPct < 75)
        return Level::ok;
    return ramPct < 90 ? Level::warn : Level::err;
}

Level diskLevel(std::optional<double> diskFreeGb)
{
    if (!diskFreeGb || *diskFreeGb >= 5)
        return Level::ok;
    return *diskFreeGb >= 1 ? Level::warn : Level::err;
}

Level latencyLevel(const std::optional<MetricSample> &s)
{
    if (!s || s->latencyPending)
        return Level::ok;
    if (!s->latencyMs) // a ping finished and failed: the server is not reachable
        return Level::err;
    if (*s->latencyMs < 300)
        return Level::ok;
    return *s->latencyMs < 1000 ? Level::warn : Level::err;
}

Level framesLevel(const std::optional<MetricSample> &s)
{
    if (!s || s->fps <= 0 || s->jank <= 0)
        return Level::ok;
    // The 64-bit product keeps a large jank count from overflowing; e.g. 12 janky of 60 frames
    // gives 60 ≥ 60, so err, and 11 of 60 gives 55 < 60, so warn.
    return 5 * qint64(s->jank) >= s->fps ? Level::err : Level::warn;
}

Level syncLevel(const std::optional<HudEngineFacts> &e)
{
    // A failure before the first success is no sync fault yet: the "Fehler" row shows it.
    if (!e || e->lastOk || !e->lastSyncAt)
        return Level::ok;
    return Level::err;
}

QString rateText(qint64 bytesPerSecond)
{
    constexpr double mib = 1048576.0;
    // Compared against a whole MiB; below it the division by 1024 is rounded, so 1536 B/s gives "2
    // KB/s" and 1048575 gives "1024 KB/s", while 1572864 gives "1.5 MB/s".
    if (bytesPerSecond < 1048576)
        return QString::number(std::llround(double(bytesPerSecond) / 1024.0)) + QStringLiteral(" KB/s");
    return oneDecimal(double(bytesPerSecond) / mib) + QStringLiteral(" MB/s");
}

QString processText(const std::optional<system_probes::ProcessStats> &p)
{
    if (!p)
        return dash;
    QString text = QString::number(p->processes);
    if (p->threads >= 1)
        text += QStringLiteral(" · ") + QString::number(p->threads) + QStringLiteral(" Threads");
    // Handles count in thousands; fewer than a thousand would read "0.0k" and say nothing.
    if (p->handles >= 1000)
        text += QStringLiteral(" · ") + oneDecimal(double(p->handles) / 1000.0) + QStringLiteral("k Handles");
    return text;
}

Content build(const std::optional<MetricSample> &s, const std::optional<system_probes::ProcessStats> &stats,
              const HudFacts &facts)
{
    const Level cpu = cpuLevel(s ? s->cpuSysPct : std::nullopt);
    // A missing sample passes 0 % memory, which is ok.
    const Level ram = ramLevel(s ? s->ramPct : 0);
    const Level disk = diskLevel(s ? s->diskFreeGb : std::nullopt);
    const Level latency = latencyLevel(s);
    const Level frames = framesLevel(s);
    const Level sync = syncLevel(facts.engine);
    const bool errorFlag = facts.engine && !facts.engine->lastError.isEmpty();

    Content content;
    // std::max works because Level's order is its severity; a non-empty lastError forces err
    // whatever the metrics say.
    content.level = errorFlag ? Level::err : std::max({cpu, ram, disk, latency, frames, sync});

    const QString target = facts.target.isEmpty() ? dash : facts.target;
    // The eight base rows in display order; Seite, IO and Prozesse are never coloured.
    content.rows = {
        {QStringLiteral("Seite"), target + QStringLiteral(" · Nav ") + QString::number(facts.elapsedMs) + QStringLiteral(" ms"),
         Level::ok},
        {QStringLiteral("Frames"), framesText(s), frames},
        {QStringLiteral("CPU"), cpuText(s), cpu},
        {QStringLiteral("RAM"), ramText(s), ram},
        {QStringLiteral("Speicher"), diskText(s), disk},
        {QStringLiteral("IO"), ioText(s), Level::ok},
        {QStringLiteral("Prozesse"), processText(stats), Level::ok},
        {QStringLiteral("Latenz"), latencyText(s), latency},
    };
    // Without engine facts the Sync, Proof-of-Play and Fehler rows and the error lines are left
    // out.
    if (!facts.engine)
        return content;

    const HudEngineFacts &e = *facts.engine;
    content.rows.append({QStringLiteral("Sync"), syncText(e), sync});
    content.rows.append({QStringLiteral("Proof-of-Play"), QString::number(e.openEvents) + QStringLiteral(" offen"), Level::ok});
    content.rows.append({QStringLiteral("Fehler"), errorFlag ? e.lastError : dash, errorFlag ? Level::err : Level::ok});
    // Entries of any other level are skipped, so the two lines may come from further down the list
    // than its first two entries.
    for (const LogEntry &entry : e.errorEntries) {
        if (content.errorLines.size() == 2)
            break;
        if (entry.level == LogLevel::error)
            content.errorLines.append(entry.format());
    }
    return content;
}

} // namespace hud
