#pragma once

#include <QByteArray>
#include <QString>

class QFile;

// Files that must never be seen half-written, not even after a power cut: the sync state, the
// playlists, the proof-of-play buffer. A reader finds either the old complete file or the new
// complete file at `path`.
namespace atomic_file {

// Writes `bytes` to `path` + ".tmp" (truncating a leftover), flushes it and syncs it to disk,
// then renames it over `path` and syncs the folder, so the rename itself survives a power cut.
// On failure the ".tmp" file is removed, `path` keeps its previous content, and the reason (the
// file system's error text) is returned; on success the result is empty. Any thread; never throws.
QString write(const QString &path, const QByteArray &bytes);

// Pushes what the operating system holds for the open file down to the disk. False on failure.
bool syncToDisk(QFile &file);

// Moves `from` over `to`, replacing an existing file (QFile::rename refuses to replace). Atomic
// on POSIX; on Windows a replacing move. False on failure. Does not sync.
bool replaceFile(const QString &from, const QString &to);

// Bytes this process may still write on the volume holding `path` (an existing file or
// folder); -1 when that cannot be found out.
qint64 freeBytes(const QString &path);

} // namespace atomic_file
