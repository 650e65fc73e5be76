#include "sync_logic.h"

#include "library/model.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace sync_logic {

QStringList staleScreenDirs(const QList<QPair<QDateTime, QString>> &entries,
                            const QString &currentPath, const QDateTime &nowUtc)
{
    QStringList stale;
    for (const auto &[newest, path] : entries) {
        if (path == currentPath || !newest.isValid())
            continue;
        if (newest.msecsTo(nowUtc) >= staleScreenDirSeconds * 1000)
            stale.append(path);
    }
    return stale;
}

std::optional<qint64> _parseTimeOfDay(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QStringList parts = trimmed.split(QLatin1Char(':'));
    bool ok = false;
    const qint64 hours = parts.at(0).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const auto partOrZero = [&parts](qsizetype index) -> qint64 {
        if (index >= parts.size())
            return 0;
        bool valid = false;
        const qint64 value = parts.at(index).toLongLong(&valid);
        return valid ? value : 0;
    };
    qint64 h = 0;
    qint64 m = 0;
    qint64 total = 0;
    if (__builtin_mul_overflow(hours, qint64(3600), &h) || __builtin_mul_overflow(partOrZero(1), qint64(60), &m)
        || __builtin_add_overflow(h, m, &total) || __builtin_add_overflow(total, partOrZero(2), &total))
        return std::nullopt;
    return total;
}

namespace {

std::optional<QDateTime> lastOf(const std::optional<WeekSchedule> &week, const QDateTime &t)
{
    if (!week || !week->hasAnyTime())
        return std::nullopt;
    return week->lastOccurrence(t);
}

bool windowsDecide(const std::optional<SignageOsSchedule> &signageOs)
{
    return signageOs && signageOs->hasAnyWindow();
}

} // namespace

bool displayShouldBeOn(const std::optional<WeekSchedule> &startup, const std::optional<WeekSchedule> &shutdown,
                       const QDateTime &t)
{
    const std::optional<QDateTime> lastOn = lastOf(startup, t);
    const std::optional<QDateTime> lastOff = lastOf(shutdown, t);
    if (!lastOff)
        return true;
    if (!lastOn)
        return false;
    // A switch-on and a switch-off at the same instant leave the display on.
    return *lastOn >= *lastOff;
}

bool displayShouldBeOnWith(const std::optional<WeekSchedule> &startup, const std::optional<WeekSchedule> &shutdown,
                           const std::optional<SignageOsSchedule> &signageOs, const QDateTime &t)
{
    if (windowsDecide(signageOs))
        return signageOs->displayOnAt(t);
    return displayShouldBeOn(startup, shutdown, t);
}

std::optional<QDateTime> nextDisplayBoundary(const std::optional<WeekSchedule> &startup,
                                             const std::optional<WeekSchedule> &shutdown, const QDateTime &t)
{
    const std::optional<QDateTime> nextOn = startup ? startup->nextOccurrence(t) : std::nullopt;
    const std::optional<QDateTime> nextOff = shutdown ? shutdown->nextOccurrence(t) : std::nullopt;
    if (!nextOn)
        return nextOff;
    if (!nextOff)
        return nextOn;
    return *nextOn < *nextOff ? nextOn : nextOff;
}

std::optional<QDateTime> nextDisplayBoundaryWith(const std::optional<WeekSchedule> &startup,
                                                 const std::optional<WeekSchedule> &shutdown,
                                                 const std::optional<SignageOsSchedule> &signageOs,
                                                 const QDateTime &t)
{
    if (windowsDecide(signageOs))
        return signageOs->nextBoundary(t);
    return nextDisplayBoundary(startup, shutdown, t);
}

std::optional<int> effectiveVolumeAt(const std::optional<SignageOsSchedule> &signageOs, const QDateTime &t)
{
    if (!signageOs)
        return std::nullopt;
    for (const SocOnOffWindow &window : signageOs->windows) {
        if (window.volume && window.covers(t))
            return window.volume;
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> parseDailyTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QStringList parts = trimmed.split(QLatin1Char(':'));
    bool hourOk = false;
    bool minuteOk = true;
    const int hour = parts.at(0).toInt(&hourOk);
    const int minute = parts.size() > 1 ? parts.at(1).toInt(&minuteOk) : 0;
    if (!hourOk || !minuteOk || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    return std::pair{hour, minute};
}

bool shouldDailyRestart(const std::optional<std::pair<int, int>> &dailyTime, qint64 minUptimeSeconds,
                        const QDateTime &now, qint64 uptimeSeconds)
{
    if (!dailyTime)
        return false;
    const QTime local = now.toLocalTime().time();
    return local.hour() == dailyTime->first && local.minute() == dailyTime->second
        && uptimeSeconds >= minUptimeSeconds;
}

// --- playlist files ----------------------------------------------------------------------

std::optional<QString> stablePlaylistSuffix(const QString &name)
{
    // The library finds renamed playlists by the same rule; one definition serves both.
    return model::stablePlaylistSuffix(name);
}

QStringList selectPlaylistGarbage(const QList<QPair<QString, QDateTime>> &files)
{
    QList<QString> order;
    QHash<QString, QList<QPair<QString, QDateTime>>> groups;
    for (const auto &file : files) {
        const QString key = stablePlaylistSuffix(file.first).value_or(file.first);
        auto it = groups.find(key);
        if (it == groups.end()) {
            order.append(key);
            it = groups.insert(key, {});
        }
        it->append(file);
    }
    QStringList garbage;
    for (const QString &key : order) {
        QList<QPair<QString, QDateTime>> group = groups.value(key);
        std::stable_sort(group.begin(), group.end(),
                         [](const auto &a, const auto &b) { return a.second > b.second; });
        for (qsizetype i = 1; i < group.size(); ++i)
            garbage.append(group.at(i).first);
    }
    return garbage;
}

} // namespace sync_logic

namespace sync_logic {

bool shouldReloadNow(bool displayHasContent, const QDateTime &lastReloadAt, bool force, const QDateTime &now)
{
    if (force || !displayHasContent || !lastReloadAt.isValid())
        return true;
    return lastReloadAt.msecsTo(now) >= reloadThrottleSeconds * 1000;
}

bool displayNeedsReload(bool update, bool contentChanged, bool force, bool manualReload, bool displayHasContent)
{
    if (manualReload)
        return true;
    return update && (contentChanged || force || !displayHasContent);
}

qint64 reloadThrottleRemaining(const QDateTime &lastReloadAt, const QDateTime &now)
{
    const qint64 since = lastReloadAt.isValid() ? lastReloadAt.secsTo(now) : reloadThrottleSeconds;
    return reloadThrottleSeconds - since;
}

bool driftExceeds(double driftSeconds)
{
    return std::abs(driftSeconds) >= clockDriftLimitSeconds;
}

bool shouldSetSystemClock(double driftSeconds, const std::optional<QDateTime> &lastClockSetAt, const QDateTime &now)
{
    if (!driftExceeds(driftSeconds))
        return false;
    if (!lastClockSetAt || !lastClockSetAt->isValid())
        return true;
    return lastClockSetAt->msecsTo(now) >= clockSetSpacingSeconds * 1000;
}

int pollSecondsAfterRun(bool onboarded, int updateIntervalSeconds)
{
    if (!onboarded)
        return onboardingPollSeconds;
    return std::max({updateIntervalSeconds, 1, minRegularPollSeconds});
}

QStringList selectNavGarbage(const QList<NavFile> &files, const QSet<QString> &downloaded, const QDateTime &now,
                             const QSet<QString> &referenced)
{
    QStringList garbage;
    for (const NavFile &file : files) {
        if (downloaded.contains(file.path) || referenced.contains(file.path.toLower()))
            continue;
        if (!file.modifiedUtc.isValid())
            continue;
        if (file.modifiedUtc.msecsTo(now) >= navGarbageMinAgeSeconds * 1000)
            garbage.append(file.path);
    }
    return garbage;
}

bool logUploadSecretAllowed(const QUrl &endpoint, const QUrl &serviceUrl)
{
    if (endpoint.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return true;
    const QString host = endpoint.host();
    return !host.isEmpty() && host.compare(serviceUrl.host(), Qt::CaseInsensitive) == 0;
}

} // namespace sync_logic
