#include "screen_housekeeping.h"

#include "storage/sync_log.h"
#include "sync/sync_logic.h"

#include <QDir>
#include <QFileInfo>

namespace {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity pathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity pathCase = Qt::CaseSensitive;
#endif

// Same folder as far as the file system is concerned, whatever the spelling of the path.
bool sameFolder(const QString &a, const QString &b)
{
    const QString ca = QDir::cleanPath(QDir::current().absoluteFilePath(a));
    const QString cb = QDir::cleanPath(QDir::current().absoluteFilePath(b));
    return ca.compare(cb, pathCase) == 0;
}

} // namespace

namespace screen_housekeeping {

void _migrateFlatLayout(const QString &playerDataRoot, const QString &screenDataRoot)
{
    if (!QFileInfo(playerDataRoot + QStringLiteral("/content")).isDir())
        return;
    if (QFileInfo::exists(screenDataRoot + QStringLiteral("/content")))
        return;
    if (!QDir().mkpath(screenDataRoot))
        return;

    static const char *const names[] = {"content", "playlists",       "Screens", "temp",
                                        "sync",    "sync_state.json", "log.txt"};
    QDir dir;
    for (const char *name : names) {
        const QString from = playerDataRoot + u'/' + QLatin1String(name);
        const QString to = screenDataRoot + u'/' + QLatin1String(name);
        const QFileInfo info(from);
        // A rename (never a copy) keeps this instant; both roots share one volume. QDir::rename
        // refuses to replace an existing target, so nothing in the screen root is lost.
        if (info.isDir() || info.isFile())
            dir.rename(from, to);
    }
}

int _gcOldScreens(const QString &playerDataRoot, const QString &currentScreenRoot, SyncLog *log,
                  const QDateTime &nowUtc)
{
    const QString screens = playerDataRoot + QStringLiteral("/screens");
    if (!QFileInfo(screens).isDir())
        return 0;

    QList<QPair<QDateTime, QString>> entries;
    // Symbolic links are not screen data roots of ours; they are left alone.
    const QFileInfoList folders = QDir(screens).entryInfoList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &folder : folders) {
        const QString path = screens + u'/' + folder.fileName();
        const QFileInfo state(path + QStringLiteral("/sync_state.json"));
        QDateTime newest = state.exists() ? state.lastModified() : folder.lastModified();
        newest = newest.isValid() ? newest.toUTC() : nowUtc;
        entries.append({newest, path});
    }

    int removed = 0;
    for (const QString &path : sync_logic::staleScreenDirs(entries, currentScreenRoot, nowUtc)) {
        // The rule compares text; a differently spelled current root must survive as well.
        if (sameFolder(path, currentScreenRoot))
            continue;
        if (!QDir(path).removeRecursively())
            continue;
        ++removed;
        if (log)
            log->add(QStringLiteral("Screen-Cache: >30d ungenutzter Baum entfernt."),
                     LogLevel::info);
    }
    return removed;
}

} // namespace screen_housekeeping
