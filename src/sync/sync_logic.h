#pragma once

// Pure decisions of the sync subsystem. Every function takes the current time and all other
// inputs as arguments and touches no file, socket or clock.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace sync_logic {

// A screen data root unused for this long is removed.
constexpr qint64 staleScreenDirSeconds = 30 * 24 * 60 * 60;

// The paths of `entries` (newest use in UTC, path) whose newest use lies
// staleScreenDirSeconds or more before `nowUtc`, in input order. `currentPath` (compared as
// exact text) is never selected; an invalid time counts as fresh.
QStringList staleScreenDirs(const QList<QPair<QDateTime, QString>> &entries,
                            const QString &currentPath, const QDateTime &nowUtc);

} // namespace sync_logic
