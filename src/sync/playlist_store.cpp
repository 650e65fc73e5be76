#include "playlist_store.h"

#include "storage/atomic_file.h"
#include "sync/sync_error.h"
#include "sync/sync_logic.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <chrono>
#include <filesystem>
#include <system_error>

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

fs::path fsPath(const QString &path)
{
    return fs::path(path.toStdU16String());
}

QString fromFsName(const fs::path &name)
{
    return QString::fromStdU16String(name.u16string());
}

QDateTime toDateTime(fs::file_time_type time)
{
    const auto sys = std::chrono::file_clock::to_sys(time);
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count(), Qt::UTC);
}

// The value under `key` as text; none when missing or null.
std::optional<QString> nameValue(const json &playlist, const char *key)
{
    const auto it = playlist.find(key);
    if (it == playlist.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get_ref<const std::string &>());
    return QString::fromStdString(it->dump(-1, ' ', false, json::error_handler_t::replace));
}

// Writes through "<path>.tmp", a sync to disk and a rename, so a reader never sees a
// half-written playlist, not even after a power cut.
void writeAtomically(const QString &path, const QByteArray &bytes, const QString &name)
{
    const QString error = atomic_file::write(path, bytes);
    if (!error.isEmpty())
        throw SyncError(QStringLiteral("Playlist %1 nicht schreibbar: %2").arg(name, error));
}

// Deletes the stale ".json" files that selectPlaylistGarbage picks. Throws on a listing failure.
void removeStale(const QString &folder, const QSet<QString> &writtenLower)
{
    QList<QPair<QString, QDateTime>> stale;
    for (const fs::directory_entry &entry : fs::directory_iterator(fsPath(folder))) {
        if (!entry.is_regular_file())
            continue;
        const QString name = fromFsName(entry.path().filename());
        if (!name.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive) || writtenLower.contains(name.toLower()))
            continue;
        stale.append({name, toDateTime(entry.last_write_time())});
    }
    for (const QString &name : sync_logic::selectPlaylistGarbage(stale))
        QFile::remove(folder + u'/' + name);
}

} // namespace

namespace playlist_store {

QString playlistFileName(const json &playlist)
{
    static const QRegularExpression reserved(QStringLiteral("[<>:\"/\\\\|?*]"));
    QString name;
    if (playlist.is_object()) {
        if (auto dynamic = nameValue(playlist, "DynamicName"))
            name = *dynamic;
        else
            name = nameValue(playlist, "EinteilungName").value_or(QStringLiteral("playlist"));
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

int writePlaylists(const QString &dataRoot, const std::vector<json> &playlists,
                   const std::function<void(const QString &, LogLevel)> &log)
{
    if (playlists.empty()) {
        if (log)
            log(QStringLiteral("Update ohne inline-Playlists — bestehende bleiben unangetastet."), LogLevel::info);
        return 0;
    }

    const QString folder = dataRoot + QStringLiteral("/playlists");
    if (!QDir().mkpath(folder))
        throw SyncError(QStringLiteral("Playlist-Ordner nicht anlegbar: %1").arg(folder));

    // Names present before this run, by lower case, to find spellings that differ only in case.
    QHash<QString, QStringList> present;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        present[name.toLower()].append(name);

    QSet<QString> written;
    for (const json &playlist : playlists) {
        const QString name = playlistFileName(playlist);
        const QString lower = name.toLower();
        const QString path = folder + u'/' + name;
        const std::string text = playlist.dump(2, ' ', false, json::error_handler_t::replace);
        writeAtomically(path, QByteArray::fromStdString(text), name);

        // On a case-sensitive file system another spelling would stay beside the new file.
        // The same file under a case-insensitive one is left alone.
        for (const QString &other : present.value(lower)) {
            std::error_code ec;
            if (other != name && !fs::equivalent(fsPath(folder + u'/' + other), fsPath(path), ec) && !ec)
                QFile::remove(folder + u'/' + other);
        }
        present[lower] = QStringList{name};
        written.insert(lower);
    }

    try {
        removeStale(folder, written);
    } catch (const std::exception &e) {
        if (log)
            log(QStringLiteral("Playlist-Hygiene unvollständig: ") + QString::fromLocal8Bit(e.what()), LogLevel::warn);
    }
    return int(written.size());
}

} // namespace playlist_store
