#include "sync_logic.h"

namespace sync_logic {

QStringList staleScreenDirs(const QList<QPair<QDateTime, QString>> &entries,
                            const QString &currentPath, const QDateTime &nowUtc)
{
    QStringList stale;
    for (const auto &[newest, path] : entries) {
        if (path == currentPath || !newest.isValid())
            continue;
        if (newest.msecsTo(nowUtc) >= staleScreenDirSeconds * 1000)
            stale.append(path);
    }
    return stale;
}

} // namespace sync_logic
