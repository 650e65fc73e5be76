#include "screen_housekeeping.h"

#include "storage/screen_layout.h"
#include "storage/sync_log.h"
#include "sync/sync_logic.h"
#include "sync/sync_state.h"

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

bool sameEntry(const QString &a, const QString &b, Qt::CaseSensitivity rule)
{
    return cleaned(a).compare(cleaned(b), rule) == 0;
}

bool isAtOrBelow(const QString &path, const QString &folder, Qt::CaseSensitivity rule)
{
    const QString p = cleaned(path);
    const QString f = cleaned(folder);
    if (p.compare(f, rule) == 0)
        return true;
    const QString prefix = f.endsWith(u'/') ? f : f + u'/';
    return p.startsWith(prefix, rule);
}

void migrateFlatLayout(const QString &playerDataRoot, const QString &screenDataRoot, Qt::CaseSensitivity rule)
{
    // The flat layout is a screen data root's layout directly in the player data root.
    if (!QFileInfo(ScreenLayout{playerDataRoot}.content()).isDir())
        return;
    if (QFileInfo::exists(ScreenLayout{screenDataRoot}.content()))
        return;
    if (!QDir().mkpath(screenDataRoot))
        return;

    QDir dir;
    for (const QString &name : ScreenLayout::entryNames()) {
        const QString from = playerDataRoot + u'/' + name;
        const QString to = screenDataRoot + u'/' + name;
        // The flat entry holds the screen data root ("Screens" where letter case is ignored):
        // it stays where it is.
        if (isAtOrBelow(absolute(screenDataRoot), absolute(from), rule))
            continue;
        const QFileInfo info(from);
        // A rename (never a copy) keeps this instant; both roots share one volume. QDir::rename
        // refuses to replace an existing target, so nothing in the screen root is lost.
        if (info.isDir() || info.isFile())
            dir.rename(from, to);
    }
}

int gcOldScreens(const QString &playerDataRoot, const QString &currentScreenRoot, SyncLog *log,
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
        const QDateTime stateWritten = SyncState::lastWritten(path);
        QDateTime newest = stateWritten.isValid() ? stateWritten : folder.lastModified();
        newest = newest.isValid() ? newest.toUTC() : nowUtc;
        entries.append({newest, path});
    }

    int removed = 0;
    for (const QString &path : sync_logic::staleScreenDirs(entries, currentScreenRoot, nowUtc)) {
        // The rule compares text; a differently spelled current root must survive as well.
        if (sameEntry(absolute(path), absolute(currentScreenRoot), rule))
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
