#pragma once

#include <QString>

// Where the player keeps its files. Paths use "/" separators; nothing here creates a folder.
namespace data_root {

// The per-user player data root: "$APPDATA/QIROPlayer/data" when APPDATA is set and not empty,
// otherwise "<documents folder>/qiro-data".
QString playerDataRoot();

// The folder of one identity: "{playerDataRoot}/screens/{name}", where name is the Kennung in
// lower case with every character other than a-z, 0-9 and "-" replaced by "_".
QString screenDataRoot(const QString &playerDataRoot, const QString &kennung);

} // namespace data_root
