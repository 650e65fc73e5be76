/*
 * Pure decisions for the sync run: which screen data roots, playlist files and navigation pages to
 * delete, when to reload the display or set the clock, how long to wait before the next poll, and
 * which server-named addresses to accept. Each function derives its answer only from its
 * arguments, so callers pass in listings, times and flags and act on the returned list or flag.
 */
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
        // The comparison is inclusive, so a path last used exactly 2,592,000 seconds before nowUtc
        // is selected; a newest use later than nowUtc gives a negative span and the path stays.
        if (newest.msecsTo(nowUtc) >= staleScreenDirSeconds * 1000)
            stale.append(path);
    }
    return stale;
}

// --- playlist files ----------------------------------------------------------------------

std::optional<QString> stablePlaylistSuffix(const QString &name)
{
    // The library finds renamed playlists by the same rule; one definition serves both.
    return model::stablePlaylistSuffix(name);
}

QStringList selectPlaylistGarbage(const QList<QPair<QString, QDateTime>> &files)
{
    // QHash iterates in no fixed order, so this list records each key at its first appearance and
    // fixes the output order.
    QList<QString> order;
    QHash<QString, QList<QPair<QString, QDateTime>>> groups;
    for (const auto &file : files) {
        // A name without a GUID prefix is keyed by the whole name.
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
        // Newest first; the stable sort keeps listing order on equal times, so index 0, the
        // survivor, is the earlier listed. Example: two files with different GUIDs and the suffix
        // "_Lobby.json", modified at 10:00 and 11:00, leave the 10:00 one as garbage.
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
    // Example: after a reload at 10:00 this stays false until 10:15:00, when 900,000 ms have
    // passed.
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
    // An invalid time counts as a full throttle span and gives 0; with 600 whole seconds since the
    // last reload the result is 300.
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

int pollSecondsAfterRun(bool onboarded, int updateIntervalSeconds, int minRegularSeconds)
{
    if (!onboarded)
        return onboardingPollSeconds;
    // Example: a server interval of 60 with a floor of 300 gives 300; an interval of 0 with a
    // floor of 0 gives 1.
    return std::max({updateIntervalSeconds, 1, minRegularSeconds});
}

QStringList selectNavGarbage(const QList<NavFile> &files, const QSet<QString> &downloaded, const QDateTime &now,
                             const QSet<QString> &referenced)
{
    QStringList garbage;
    for (const NavFile &file : files) {
        // downloaded is matched on the exact path text, referenced on the lower-cased path.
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
    // A plain http endpoint passes only with a non-empty host equal to the service host, so two
    // host-less URLs never match.
    return !host.isEmpty() && host.compare(serviceUrl.host(), Qt::CaseInsensitive) == 0;
}

} // namespace sync_logic

namespace sync_logic {

std::optional<QUrl> serverAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

} // namespace sync_logic
