#pragma once

// The playlists of an Update answer as JSON files in the folder "playlists" of a screen's data
// root, and the removal of older files that stand for the same playlist under another GUID.

#include "storage/sync_log.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <variant>
#include <vector>

namespace playlist_store {

// A playlist of the answer that could not be converted to JSON: the file name it would have
// had and why it could not be converted.
struct Unconvertible
{
    QString name;
    QString reason;
};

// One playlist as the answer delivered it: converted, or not convertible.
using Entry = std::variant<nlohmann::ordered_json, Unconvertible>;

// What writePlaylists did.
struct WriteResult
{
    int written = 0; // distinct names now on disk with this answer's content (written or already equal)
    int changed = 0; // files created, rewritten with other bytes, or removed (other spellings, stale files)
    int failed = 0;  // playlists skipped because they could not be converted or written
};

// The file name of a converted playlist: its "DynamicName", else its "EinteilungName" (missing
// or null passes on; numbers and booleans in their text form), else "playlist"; each of
// <>:"/\|?* becomes "_"; a final ".xml" (any case) becomes ".json"; ".json" is appended unless
// the name ends with it in any case.
QString playlistFileName(const nlohmann::ordered_json &playlist);

// Writes each playlist (converted with soap::xmlToJson) to dataRoot + "/playlists/" + its file
// name, pretty-printed with two spaces, UTF-8, through "<name>.tmp", a sync to disk and a
// rename. A file that already holds exactly these bytes is left as it is. Names are compared
// in lower case: a later playlist with the same name replaces the earlier file, and a file
// whose name differs from a written one only in letter case is removed, so the folder holds
// one file per name on every file system.
//
// A playlist that cannot be converted or written is skipped with one error line
// "Playlist <name> nicht schreibbar: <reason>"; the others are written. Only when none failed
// are the stale ".json" files deleted that sync_logic::selectPlaylistGarbage picks (so a
// playlist that failed keeps its older file); a failure there is logged as a warning and
// changes nothing else.
//
// An empty list logs an info line, touches nothing and returns zeros. Throws SyncError when the
// folder cannot be made. Any thread; `log` is called on the calling thread.
WriteResult writePlaylists(const QString &dataRoot, const std::vector<Entry> &playlists,
                           const std::function<void(const QString &, LogLevel)> &log);
WriteResult writePlaylists(const QString &dataRoot, const std::vector<nlohmann::ordered_json> &playlists,
                           const std::function<void(const QString &, LogLevel)> &log);

} // namespace playlist_store
