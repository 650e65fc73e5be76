#include "screen_housekeeping.h"

#include "storage/sync_log.h"
#include "sync/sync_logic.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString cleaned(const QString &path)
{
    QString c = QDir::cleanPath(path);
    while (c.size() > 1 && c.endsWith(u'/'))
        c.chop(1);
    return c;
}

// Absolute against the working folder, so that differently spelled paths of one folder compare.
QString absolute(const QString &path)
{
    return QDir::current().absoluteFilePath(path);
}

} // namespace

namespace screen_housekeeping {

bool _sameEntry(const QString &a, const QString &b, Qt::CaseSensitivity rule)
{
    return cleaned(a).compare(cleaned(b), rule) == 0;
}

bool _isAtOrBelow(const QString &path, const QString &folder, Qt::CaseSensitivity rule)
{
    const QString p = cleaned(path);
    const QString f = cleaned(folder);
    if (p.compare(f, rule) == 0)
        return true;
    const QString prefix = f.endsWith(u'/') ? f : f + u'/';
    return p.startsWith(prefix, rule);
}

void _migrateFlatLayout(const QString &playerDataRoot, const QString &screenDataRoot, Qt::CaseSensitivity rule)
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
        // The flat entry holds the screen data root ("Screens" where letter case is ignored):
        // it stays where it is.
        if (_isAtOrBelow(absolute(screenDataRoot), absolute(from), rule))
            continue;
        const QFileInfo info(from);
        // A rename (never a copy) keeps this instant; both roots share one volume. QDir::rename
        // refuses to replace an existing target, so nothing in the screen root is lost.
        if (info.isDir() || info.isFile())
            dir.rename(from, to);
    }
}

int _gcOldScreens(const QString &playerDataRoot, const QString &currentScreenRoot, SyncLog *log,
                  const QDateTime &nowUtc, Qt::CaseSensitivity rule)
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
        if (_sameEntry(absolute(path), absolute(currentScreenRoot), rule))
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
