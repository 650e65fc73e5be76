#pragma once

// Pure decisions of the sync subsystem. Every function takes the current time and all other
// inputs as arguments and touches no file, socket or clock.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "hours/hours_logic.h"

#include <optional>
#include <utility>

namespace sync_logic {

// A screen data root unused for this long is removed.
constexpr qint64 staleScreenDirSeconds = 30 * 24 * 60 * 60;

// The paths of `entries` (newest use in UTC, path) whose newest use lies
// staleScreenDirSeconds or more before `nowUtc`, in input order. `currentPath` (compared as
// exact text) is never selected; an invalid time counts as fresh.
QStringList staleScreenDirs(const QList<QPair<QDateTime, QString>> &entries,
                            const QString &currentPath, const QDateTime &nowUtc);

} // namespace sync_logic

// --- playlist files ----------------------------------------------------------------------

namespace sync_logic {

// The part of a playlist file name after a leading GUID ("8C4F…-…_Lobby.json" → "_Lobby.json");
// none when the name does not start with a GUID or is only a GUID.
std::optional<QString> stablePlaylistSuffix(const QString &name);

// Stale playlist files to delete, from (file name, last modification) in listing order. Files
// are grouped by stable suffix (a name without one is its own group); in each group the newest
// survives (the earlier listed on equal times) and the rest is garbage, listed group by group
// in order of each group's first entry.
QStringList selectPlaylistGarbage(const QList<QPair<QString, QDateTime>> &files);

} // namespace sync_logic

// --- sync engine: reload, clock, cadence, navigation pages ---------------------------------

namespace sync_logic {

// Polled content refreshes the display at most this often.
constexpr qint64 reloadThrottleSeconds = 900;
// A drift of this size or more (either direction) sets the system clock.
constexpr double clockDriftLimitSeconds = 30.0;
// Two clock settings by one engine are at least this far apart.
constexpr qint64 clockSetSpacingSeconds = 300;
// A navigation page nobody refers to is removed once it is this old.
constexpr qint64 navGarbageMinAgeSeconds = 1800;
// Poll periods: until the screen received content, and the lower bound afterwards.
constexpr int onboardingPollSeconds = 30;
constexpr int minRegularPollSeconds = 300;

// True when the display must reload now: a forced or manual sync, a display without content,
// or at least reloadThrottleSeconds since the last reload (an invalid time counts as long ago).
bool shouldReloadNow(bool displayHasContent, const QDateTime &lastReloadAt, bool force, const QDateTime &now);

// Whether a run asks the display to reload (the throttle of shouldReloadNow still applies): a
// manual reload always does; otherwise only a run whose answer had "Update" true, and then
// only when content on disk changed (`contentChanged`: a file fetched or deleted, a playlist
// file written or removed, or an earlier reload that was throttled), the run was forced, or
// the display shows no content yet. An update that changed nothing (the same failing file
// again) costs no reload.
bool displayNeedsReload(bool update, bool contentChanged, bool force, bool manualReload, bool displayHasContent);

// Seconds until the throttle lets the next reload through: reloadThrottleSeconds minus the
// whole seconds since the last reload (the figure of the throttle line; may be 0 or negative).
qint64 reloadThrottleRemaining(const QDateTime &lastReloadAt, const QDateTime &now);

// True when |drift| >= clockDriftLimitSeconds.
bool driftExceeds(double driftSeconds);

// True when the drift exceeds and the clock was never set by this engine or was set at least
// clockSetSpacingSeconds before `now`.
bool shouldSetSystemClock(double driftSeconds, const std::optional<QDateTime> &lastClockSetAt, const QDateTime &now);

// The poll period after a run: onboardingPollSeconds until onboarded, then the server's
// interval raised to at least `minRegularSeconds` (minRegularPollSeconds unless a test bench
// set another floor; a value below 1 counts as 1).
int pollSecondsAfterRun(bool onboarded, int updateIntervalSeconds, int minRegularSeconds = minRegularPollSeconds);

// One file of the navigation folder: path with "/" separators and last modification (UTC).
struct NavFile
{
    QString path;
    QDateTime modifiedUtc;
};

// The navigation pages to delete, in listing order: a file whose path is not in `downloaded`
// (exact text), whose lower-case path is not in `referenced`, and that was last modified at
// least navGarbageMinAgeSeconds before `now`. A file without a valid time is kept.
QStringList selectNavGarbage(const QList<NavFile> &files, const QSet<QString> &downloaded, const QDateTime &now,
                             const QSet<QString> &referenced);

// --- diagnostics upload ------------------------------------------------------------------

// Whether the API secret may go to the upload `endpoint`: over https, or when its host is the
// host of `serviceUrl` (letter case ignored, any port). The server names the upload address;
// over plain http to another host the secret would follow an unchecked peer.
bool logUploadSecretAllowed(const QUrl &endpoint, const QUrl &serviceUrl);

} // namespace sync_logic

namespace sync_logic {

// An address the server names (screenshot and upload targets) as a URL, when it is an absolute
// http or https URL with a host; none otherwise.
std::optional<QUrl> serverAddress(const QString &text);

} // namespace sync_logic
