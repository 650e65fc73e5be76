#pragma once

// The information rows the support console lists and the diagnostics report starts with: the
// player's identity, the system summaries, and the sync engine's state. Pure functions over
// plain facts the shell gathers; every missing or empty value is shown as "—".

#include "hours/week_schedule.h"
#include "support/system_info.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace system_info {

// The sync engine's state as the rows show it.
struct EngineFacts
{
    std::optional<QDateTime> lastSyncAt;
    QString lastError;
    QString downloadSummary;
    QString bildschirmName;
    QString mandantName;
    QString mandantId;
    std::optional<QDateTime> serverTime;
    std::optional<double> driftSeconds;
    QString clockStatus;
    int updateIntervalSeconds = 0;
    int pollSeconds = 0;
    bool onboarded = false;
    QString lockStatus;
    std::optional<QDateTime> nextSyncAt;
    // The switching tables of the last sync outcome; hasOutcome false = no outcome yet.
    bool hasOutcome = false;
    std::optional<WeekSchedule> startupTimes;
    std::optional<WeekSchedule> shutDownTimes;
    std::optional<SignageOsSchedule> signageOsTimes;
};

struct ShellFacts
{
    QString kennung;         // effective Kennung
    QString version;         // application version text
    QString osCaption;
    RamFact ram;
    QDateTime shellCreatedAt;
    std::optional<std::chrono::seconds> systemUptime;
    std::optional<QList<DisplayFact>> displays;
    QString networkText;     // nicsSummary's last result, "" until the first refresh
    QString serverBase;      // scheme and host of the signage server
};

// "HH:MM:SS" in local time, "—" for none.
QString formatClockTime(const std::optional<QDateTime> &t);
// "—"; "läuft / steht unmittelbar an …" when less than a second ahead; else the time and
// " (in N s)" up to 99 s, " (in N min)" beyond.
QString formatNextSync(const std::optional<QDateTime> &t, const QDateTime &now);
// The "Server-Zeit", "Poll-Intervall" and "Server-Status" values ("—" without an engine).
QString serverTimeText(const EngineFacts *engine);
QString pollIntervalText(const EngineFacts *engine);
QString serverStatusText(const EngineFacts *engine, const QDateTime &now);

// The 21 rows in the console's order (two of them spacers). `engine` may be null.
QList<InfoRow> infoRows(const ShellFacts &shell, const EngineFacts *engine, const QDateTime &now);

} // namespace system_info
