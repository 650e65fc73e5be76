#pragma once

// The playlists of an Update answer as JSON files in the folder "playlists" of a screen's data
// root, and the removal of older files that stand for the same playlist under another GUID.

#include "storage/sync_log.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <vector>

namespace playlist_store {

// The file name of a converted playlist: its "DynamicName", else its "EinteilungName" (missing
// or null passes on; numbers and booleans in their text form), else "playlist"; each of
// <>:"/\|?* becomes "_"; a final ".xml" (any case) becomes ".json"; ".json" is appended unless
// the name ends with it in any case.
QString playlistFileName(const nlohmann::ordered_json &playlist);

// Writes each playlist (converted with soap::xmlToJson) to dataRoot + "/playlists/" + its file
// name, pretty-printed with two spaces, UTF-8, through "<name>.tmp" and a rename. Names are
// compared in lower case: a later playlist with the same name replaces the earlier file, and
// a file whose name differs from a written one only in letter case is removed, so the folder
// holds one file per name on every file system. Then deletes the stale ".json" files that
// sync_logic::selectPlaylistGarbage picks; a failure there is logged as a warning and changes
// nothing else. Returns the number of distinct names written.
//
// An empty list logs an info line, touches nothing and returns 0. Throws SyncError when the
// folder or a file cannot be written.
int writePlaylists(const QString &dataRoot, const std::vector<nlohmann::ordered_json> &playlists,
                   const std::function<void(const QString &, LogLevel)> &log);

} // namespace playlist_store
