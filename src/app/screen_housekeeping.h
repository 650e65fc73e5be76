#pragma once

// Boot-time and identity-switch hygiene of the player data root: moving an old flat layout
// into its screen data root and removing screen data roots nobody used for 30 days.
// Both swallow every error; neither may fail the boot.

#include <QDateTime>
#include <QString>

class SyncLog;

namespace screen_housekeeping {

// When "{playerDataRoot}/content" is a folder and "{screenDataRoot}/content" does not exist,
// creates the screen data root and renames content, playlists, Screens, temp, sync,
// sync_state.json and log.txt into it. Missing names are skipped, a failed rename is ignored,
// nothing already in the screen data root is overwritten. Logs nothing.
void _migrateFlatLayout(const QString &playerDataRoot, const QString &screenDataRoot);

// Deletes every folder under "{playerDataRoot}/screens" whose sync_state.json (or, without
// one, the folder itself) was last modified 30 days or more before `nowUtc`, except
// `currentScreenRoot`. Each successful deletion is logged to `log` when it is not null.
// Returns the number of folders removed.
int _gcOldScreens(const QString &playerDataRoot, const QString &currentScreenRoot, SyncLog *log,
                  const QDateTime &nowUtc);

} // namespace screen_housekeeping
