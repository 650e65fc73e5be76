/*
 * Writes whole files through a ".tmp" sibling that is synced and then renamed over the target, so
 * a reader sees either the old file or the new one. write() runs its steps in order: write, flush,
 * sync, close, rename, then sync the folder. syncToDisk is the same sync step, offered to callers
 * that hold their own open file. replaceFile and freeBytes are standalone helpers built on
 * std::filesystem.
 */
#include "atomic_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Makes a rename inside `folder` durable (POSIX keeps directory entries in the folder's own
// data). Windows has no such step: its rename is journaled with the file system's metadata.
void syncFolder(const QString &folder)
{
#ifndef Q_OS_WIN
    // A folder that cannot be opened is skipped silently; the rename has already happened, and
    // write() still reports success.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

} // namespace

namespace atomic_file {

bool syncToDisk(QFile &file)
{
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

QString write(const QString &path, const QByteArray &bytes)
{
    const QString tmp = path + QStringLiteral(".tmp");
    QString error;
    {
        QFile file(tmp);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return file.errorString();
        // A short write counts as a failure. The flush moves Qt's buffer to the OS before the
        // sync, so the sync covers every byte.
        if (file.write(bytes) != bytes.size() || !file.flush())
            error = file.errorString();
        else if (!syncToDisk(file))
            error = QStringLiteral("Sync auf Datenträger fehlgeschlagen");
        file.close();
        // close() can fail as well; only the first error found is kept.
        if (error.isEmpty() && file.error() != QFileDevice::NoError)
            error = file.errorString();
    }
    std::error_code ec;
    if (error.isEmpty()) {
        // Replaces an existing target; the UTF-16 path keeps non-ASCII names intact on Windows.
        std::filesystem::rename(std::filesystem::path(tmp.toStdU16String()),
                                std::filesystem::path(path.toStdU16String()), ec);
        if (ec)
            error = QString::fromLocal8Bit(ec.message().c_str());
    }
    if (!error.isEmpty()) {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(tmp.toStdU16String()), ignored);
        return error;
    }
    syncFolder(QFileInfo(path).absolutePath());
    return {};
}

bool replaceFile(const QString &from, const QString &to)
{
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), ec);
    return !ec;
}

qint64 freeBytes(const QString &path)
{
    std::error_code ec;
    const std::filesystem::space_info info = std::filesystem::space(std::filesystem::path(path.toStdU16String()), ec);
    // The non-throwing overload sets every field to all bits set on error, so that value also
    // means unknown.
    if (ec || info.available == static_cast<std::uintmax_t>(-1))
        return -1;
    return qint64(std::min<std::uintmax_t>(info.available, std::uintmax_t(std::numeric_limits<qint64>::max())));
}

} // namespace atomic_file
