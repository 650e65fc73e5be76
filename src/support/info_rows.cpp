/*
 * Formats the console's information rows from the shell's facts and the optional engine facts.
 * Each value helper returns "—" for a missing engine, an invalid time or an empty text. infoRows
 * assembles the rows in a fixed order with two empty label/value pairs as spacers, reading engine
 * text fields through a member-pointer lambda so a null engine yields dashes.
 */
#include "support/info_rows.h"
#include "support/system_probes.h"

#include "hours/hours_logic.h"

#include <cmath>

namespace system_info {

namespace {

const QString dash = QStringLiteral("—");

QString orDash(const QString &value)
{
    return value.isEmpty() ? dash : value;
}

} // namespace

QString formatClockTime(const std::optional<QDateTime> &t)
{
    if (!t || !t->isValid())
        return dash;
    return t->toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

QString formatNextSync(const std::optional<QDateTime> &t, const QDateTime &now)
{
    if (!t || !t->isValid())
        return dash;
    // Division truncates toward zero, so 0.9 s ahead gives 0 and the imminent text, as does any
    // time already past.
    const qint64 d = (t->toMSecsSinceEpoch() - now.toMSecsSinceEpoch()) / 1000; // truncated
    if (d < 1)
        return QStringLiteral("läuft / steht unmittelbar an …");
    // E.g. 99 s gives "in 99 s", 100 s gives "in 1 min", and 179 s gives "in 2 min" because
    // minutes are truncated too.
    const QString ahead = d <= 99 ? QStringLiteral("in %1 s").arg(d) : QStringLiteral("in %1 min").arg(d / 60);
    return formatClockTime(t) + QStringLiteral(" (") + ahead + QLatin1Char(')');
}

QString serverTimeText(const EngineFacts *engine)
{
    if (!engine || !engine->serverTime || !engine->serverTime->isValid())
        return dash;
    const QDateTime local = engine->serverTime->toLocalTime();
    const QDateTime utc = engine->serverTime->toUTC();
    QString text = local.toString(QStringLiteral("yyyy-MM-dd ")) + formatClockTime(local) + QStringLiteral(" (UTC ")
                   + utc.toString(QStringLiteral("HH:mm")) + QLatin1Char(')');
    if (engine->driftSeconds && std::isfinite(*engine->driftSeconds)) {
        // A non-negative drift gets an explicit plus, so 0.04 shows "+0.0 s"; a negative value
        // carries its own minus, and a non-finite drift is left out.
        text += QStringLiteral("  ·  Drift ") + (*engine->driftSeconds >= 0 ? QStringLiteral("+") : QString())
                + QString::number(*engine->driftSeconds, 'f', 1) + QStringLiteral(" s");
    }
    if (!engine->clockStatus.isEmpty())
        text += QStringLiteral("  ·  Uhr: ") + engine->clockStatus;
    return text;
}

QString pollIntervalText(const EngineFacts *engine)
{
    if (!engine)
        return dash;
    // With no update interval yet and not onboarded, only the onboarding poll is shown; once
    // onboarded the poll seconds are shown even if the interval is still below 1.
    if (engine->updateIntervalSeconds < 1 && !engine->onboarded)
        return QStringLiteral("Onboarding: 30s");
    QString text = QString::number(engine->pollSeconds) + QLatin1Char('s');
    if (!engine->onboarded)
        text += QStringLiteral("  ·  Onboarding: 30s");
    return text;
}

QString serverStatusText(const EngineFacts *engine, const QDateTime &now)
{
    if (!engine)
        return dash;
    QString text = orDash(engine->lockStatus);
    // Without a sync outcome there are no switching tables, so only the lock status is shown.
    if (!engine->hasOutcome)
        return text;
    const std::optional<QDateTime> next = hours::nextDisplayBoundaryWith(
        engine->startupTimes, engine->shutDownTimes, engine->signageOsTimes, now.toLocalTime());
    if (next && next->isValid()) {
        // dayOfWeek runs from 1 for Monday to 7, hence the minus one when indexing.
        static const char *const days[7] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
        const QDateTime local = next->toLocalTime();
        text += QStringLiteral("  ·  Schaltung geplant ") + QLatin1String(days[local.date().dayOfWeek() - 1])
                + QLatin1Char(' ') + local.toString(QStringLiteral("HH:mm"));
    }
    return text;
}

QList<InfoRow> infoRows(const ShellFacts &shell, const EngineFacts *engine, const QDateTime &now)
{
    // Takes a pointer to a QString member, so each engine text row is one call that yields "—"
    // both for a null engine and for an empty field.
    const auto e = [engine](QString EngineFacts::*field) { return engine ? orDash(engine->*field) : dash; };
    // An invalid creation time counts as 0 s of app runtime.
    const qint64 appSeconds = shell.shellCreatedAt.isValid() ? shell.shellCreatedAt.secsTo(now) : 0;
    return {
        {QStringLiteral("Kennung"), orDash(shell.kennung.toUpper())},
        {QStringLiteral("Version"), orDash(shell.version)},
        {QStringLiteral("System"), orDash(shell.osCaption)},
        {QStringLiteral("RAM"), ramSummary(shell.ram)},
        {QStringLiteral("App-Laufzeit"), formatUptime(std::chrono::seconds(appSeconds))},
        {QStringLiteral("System-Uptime"), shell.systemUptime ? system_probes::formatSpan(*shell.systemUptime) : dash},
        {QStringLiteral("Bildschirme"), monitorsSummary(shell.displays)},
        {QStringLiteral("Netzwerk"), orDash(shell.networkText)},
        {QStringLiteral("Server"), orDash(shell.serverBase)},
        {QStringLiteral("Letzter Sync"), formatClockTime(engine ? engine->lastSyncAt : std::nullopt)},
        {QStringLiteral("Letzter Fehler"), e(&EngineFacts::lastError)},
        {QStringLiteral("Dateien"), e(&EngineFacts::downloadSummary)},
        {QString(), QString()},
        {QStringLiteral("Bildschirm-Name"), e(&EngineFacts::bildschirmName)},
        {QStringLiteral("Mandant"), e(&EngineFacts::mandantName)},
        {QStringLiteral("Mandant-ID"), e(&EngineFacts::mandantId)},
        {QStringLiteral("Server-Zeit"), serverTimeText(engine)},
        {QStringLiteral("Poll-Intervall"), pollIntervalText(engine)},
        {QStringLiteral("Server-Status"), serverStatusText(engine, now)},
        {QStringLiteral("Nächster Sync"), formatNextSync(engine ? engine->nextSyncAt : std::nullopt, now)},
        {QString(), QString()},
    };
}

} // namespace system_info
