/*
 * Writes the playlist JSON documents of an update into the layout's playlists folder, one file per
 * playlist, named from the playlist's own fields. A file that already holds identical bytes is
 * left untouched. Other files are replaced through atomic_file, and spellings of the same name
 * that differ only in letter case are removed. Failures are counted and logged per playlist. Only
 * when none failed are stale ".json" files chosen by sync_logic::selectPlaylistGarbage deleted. An
 * empty list touches nothing.
 */
#include "playlist_store.h"

#include "storage/atomic_file.h"
#include "storage/json_fields.h"
#include "storage/screen_layout.h"
#include "sync/sync_error.h"
#include "sync/sync_logic.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <chrono>
#include <optional>
#include <filesystem>
#include <system_error>

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

fs::path fsPath(const QString &path)
{
    // Going through UTF-16 keeps non-ASCII file names intact on every platform.
    return fs::path(path.toStdU16String());
}

QString fromFsName(const fs::path &name)
{
    return QString::fromStdU16String(name.u16string());
}

QDateTime toDateTime(fs::file_time_type time)
{
    // file_clock::to_sys converts the file system's time into system-clock time, which is then
    // given as UTC milliseconds.
    const auto sys = std::chrono::file_clock::to_sys(time);
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count(), Qt::UTC);
}

// The bytes of the file at `path` when it exists and holds exactly `size` bytes; none otherwise.
std::optional<QByteArray> existingBytes(const QString &path, qsizetype size)
{
    QFile file(path);
    // The size is checked before reading, so a file of a different length is rejected without
    // reading it; a file that cannot be opened also gives none.
    if (!file.open(QIODevice::ReadOnly) || file.size() != size)
        return std::nullopt;
    return file.readAll();
}

// Deletes the stale ".json" files that selectPlaylistGarbage picks; returns how many went.
// Throws on a listing failure.
int removeStale(const QString &folder, const QSet<QString> &writtenLower)
{
    QList<QPair<QString, QDateTime>> stale;
    // directory_iterator throws std::filesystem::filesystem_error when the folder cannot be
    // listed; writePlaylists catches it.
    for (const fs::directory_entry &entry : fs::directory_iterator(fsPath(folder))) {
        if (!entry.is_regular_file())
            continue;
        const QString name = fromFsName(entry.path().filename());
        // The lower-case comparison protects a file written in this run under any spelling. Files
        // that do not end in ".json" are never candidates.
        if (!name.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive) || writtenLower.contains(name.toLower()))
            continue;
        stale.append({name, toDateTime(entry.last_write_time())});
    }
    int removed = 0;
    // selectPlaylistGarbage decides which stale files go, based on their modification times; a
    // file that fails to delete is simply not counted.
    for (const QString &name : sync_logic::selectPlaylistGarbage(stale))
        removed += QFile::remove(folder + u'/' + name) ? 1 : 0;
    return removed;
}

} // namespace

namespace playlist_store {

QString playlistFileName(const json &playlist)
{
    // Each character in this class is replaced by an underscore, e.g. EinteilungName "Mo/Di.xml"
    // becomes "Mo_Di.json".
    static const QRegularExpression reserved(QStringLiteral("[<>:\"/\\\\|?*]"));
    QString name;
    if (playlist.is_object()) {
        // DynamicName takes precedence; otherwise EinteilungName is used, and "playlist" when that
        // is also absent or the value is not an object.
        if (auto dynamic = json_fields::valueText(playlist, "DynamicName"))
            name = *dynamic;
        else
            name = json_fields::valueText(playlist, "EinteilungName").value_or(QStringLiteral("playlist"));
    } else {
        name = QStringLiteral("playlist");
    }
    name.replace(reserved, QStringLiteral("_"));
    if (name.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive))
        name = name.left(name.size() - 4) + QStringLiteral(".json");
    if (!name.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive))
        name += QStringLiteral(".json");
    return name;
}

WriteResult writePlaylists(const QString &dataRoot, const std::vector<Entry> &playlists,
                           const std::function<void(const QString &, LogLevel)> &log)
{
    WriteResult result;
    // Returns zero counts and skips even the stale pruning, so an answer without inline playlists
    // keeps every existing file.
    if (playlists.empty()) {
        if (log)
            log(QStringLiteral("Update ohne inline-Playlists — bestehende bleiben unangetastet."), LogLevel::info);
        return result;
    }

    const QString folder = ScreenLayout{dataRoot}.playlists();
    // An uncreatable folder fails the whole run, unlike a single playlist's write error, which is
    // only counted.
    if (!QDir().mkpath(folder))
        throw SyncError(QStringLiteral("Playlist-Ordner nicht anlegbar: %1").arg(folder));

    const auto skip = [&](const QString &name, const QString &reason) {
        ++result.failed;
        if (log)
            log(QStringLiteral("Playlist %1 nicht schreibbar: %2").arg(name, reason), LogLevel::error);
    };

    // Names present before this run, by lower case, to find spellings that differ only in case.
    QHash<QString, QStringList> present;
    // Maps each lower-case name to all spellings present in the folder.
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        present[name.toLower()].append(name);

    QSet<QString> written;
    for (const Entry &entry : playlists) {
        // An entry that could not be converted counts as failed, which also prevents the stale
        // pruning below.
        if (const auto *bad = std::get_if<Unconvertible>(&entry)) {
            skip(bad->name, bad->reason);
            continue;
        }
        const json &playlist = std::get<json>(entry);
        const QString name = playlistFileName(playlist);
        const QString lower = name.toLower();
        const QString path = folder + u'/' + name;
        // The replace error handler turns invalid UTF-8 into replacement characters instead of
        // throwing.
        const QByteArray bytes =
            QByteArray::fromStdString(playlist.dump(2, ' ', false, json::error_handler_t::replace));

        // A file that already holds these bytes stays as it is: nothing changed, nothing to sync.
        const bool same = present.value(lower).contains(name) && existingBytes(path, bytes.size()) == bytes;
        // Only the exact spelling counts as the same file, so a case-only rename is rewritten;
        // existingBytes gives none on a size mismatch, which never compares equal.
        if (!same) {
            const QString error = atomic_file::write(path, bytes);
            if (!error.isEmpty()) {
                skip(name, error);
                continue;
            }
            // changed counts files written or removed, not playlists.
            ++result.changed;
        }

        // On a case-sensitive file system another spelling would stay beside the new file.
        // The same file under a case-insensitive one is left alone.
        for (const QString &other : present.value(lower)) {
            std::error_code ec;
            // When ec is set, equivalence is unknown and the other spelling is kept; a name that
            // refers to the same file on a case-insensitive file system is not removed.
            if (other != name && !fs::equivalent(fsPath(folder + u'/' + other), fsPath(path), ec) && !ec)
                result.changed += QFile::remove(folder + u'/' + other) ? 1 : 0;
        }
        // A later playlist with the same lower-case name compares against this file. With "A.json"
        // followed by "a.json", the second one is written and, on a case-sensitive file system,
        // "A.json" is removed.
        present[lower] = QStringList{name};
        written.insert(lower);
    }
    // Counts distinct lower-case names, so two playlists that map to one name count once.
    result.written = int(written.size());
    if (result.failed > 0)
        return result; // a playlist that failed keeps whatever file it had

    try {
        // A listing failure is only logged as a warning; the counts so far are still returned.
        result.changed += removeStale(folder, written);
    } catch (const std::exception &e) {
        if (log)
            log(QStringLiteral("Playlist-Hygiene unvollständig: ") + QString::fromLocal8Bit(e.what()), LogLevel::warn);
    }
    return result;
}

WriteResult writePlaylists(const QString &dataRoot, const std::vector<json> &playlists,
                           const std::function<void(const QString &, LogLevel)> &log)
{
    // Each json becomes the json alternative of Entry, so none of them counts as unconvertible.
    return writePlaylists(dataRoot, std::vector<Entry>(playlists.begin(), playlists.end()), log);
}

} // namespace playlist_store
