#pragma once

// Boot-time and identity-switch hygiene of the player data root: moving an old flat layout
// into its screen data root and removing screen data roots nobody used for 30 days.
// Both swallow every error; neither may fail the boot.

#include <QDateTime>
#include <QString>

class SyncLog;

namespace screen_housekeeping {

// The letter-case rule of the file system the data roots live on: Windows folders ignore it,
// so there the flat layout's "Screens" and the folder "screens" of the screen data roots are
// one and the same folder.
#ifdef Q_OS_WIN
inline constexpr Qt::CaseSensitivity fileSystemCase = Qt::CaseInsensitive;
#else
inline constexpr Qt::CaseSensitivity fileSystemCase = Qt::CaseSensitive;
#endif

// True when the paths (or plain names) `a` and `b` name the same entry under `rule`. Both are
// cleaned first ("." and ".." collapsed, doubled and trailing "/" dropped). Text only: the
// file system is not asked.
bool sameEntry(const QString &a, const QString &b, Qt::CaseSensitivity rule);

// True when `path` is `folder` or lies below it under `rule`, compared by whole names
// ("/d/screens2" is not below "/d/screens"). Text only, like sameEntry.
bool isAtOrBelow(const QString &path, const QString &folder, Qt::CaseSensitivity rule);

// When "{playerDataRoot}/content" is a folder and "{screenDataRoot}/content" does not exist,
// creates the screen data root and renames content, playlists, Screens, temp, sync,
// sync_state.json and log.txt into it. Missing names are skipped, a failed rename is ignored,
// nothing already in the screen data root is overwritten. A name that holds the screen data
// root under `rule` is skipped too: where letter case is ignored the flat "Screens" is the
// folder "screens" of all screen data roots, and moving it would move them into themselves.
// Logs nothing.
void migrateFlatLayout(const QString &playerDataRoot, const QString &screenDataRoot,
                        Qt::CaseSensitivity rule = fileSystemCase);

// Deletes every folder under "{playerDataRoot}/screens" whose sync_state.json (or, without
// one, the folder itself) was last modified 30 days or more before `nowUtc`, except
// `currentScreenRoot` (compared under `rule`, however it is spelled). Each successful deletion
// is logged to `log` when it is not null. Returns the number of folders removed.
int gcOldScreens(const QString &playerDataRoot, const QString &currentScreenRoot, SyncLog *log,
                  const QDateTime &nowUtc, Qt::CaseSensitivity rule = fileSystemCase);

} // namespace screen_housekeeping
