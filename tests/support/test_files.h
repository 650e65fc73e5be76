#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QUuid>

// Small file helpers for tests that work on real folders.
namespace test_files {

// A fresh Kennung as the server knows them: an upper-case GUID.
inline QString newKennung()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A content path of a navigation page ("…/Navigation/<id>.html").
inline bool isNavigation(const QString &rel)
{
    return rel.contains(QLatin1String("/Navigation/"));
}

// The whole file; empty when it cannot be read.
inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the file, creating missing parent folders; false when anything fails.
[[nodiscard]] inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Files under `root` (all depths) whose names end in one of `suffixes`.
inline QStringList filesEndingIn(const QString &root, const QStringList &suffixes)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        for (const QString &suffix : suffixes)
            if (path.endsWith(suffix))
                found << path;
    }
    return found;
}

} // namespace test_files
