#pragma once

// Unpacking an update archive into an install slot. Any thread.

#include <QString>
#include <QStringList>

namespace update_slots {

struct ExtractResult
{
    int files = 0;       // files written
    QStringList refused; // entry names (as stored) whose target lies outside the slot
};

// Writes every file entry of the ZIP archive at `archivePath` below `targetDir` (created when
// missing), reading the archive entry by entry and each entry piece by piece, so a large
// artifact is never held in memory. Folder entries are skipped; a backslash in a name counts as
// "/" ("bin\x.dll" lands in bin/x.dll); an entry whose target is not strictly inside
// `targetDir` ("..\x", "a/../../x") is skipped and named in `refused`. Every file is synced to
// disk before the call returns; a file stored with Unix execute bits gets them back.
// Throws PlayerError (German) when the archive cannot be read or a file cannot be written; what
// was written until then stays, the caller discards the slot.
ExtractResult extractArchive(const QString &archivePath, const QString &targetDir);

} // namespace update_slots
