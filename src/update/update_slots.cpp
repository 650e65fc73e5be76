#include "update/update_slots.h"

#include "storage/atomic_file.h"
#include "storage/path_safety.h"
#include "storage/player_error.h"
#include "storage/zip_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <zip.h>

#include <optional>

namespace update_slots {
namespace {

// The Unix permission bits stored with each entry (by index); entries made elsewhere are
// missing. Read through libzip directly, since the reader does not hand out the attributes.
QHash<quint64, quint32> unixModes(const QString &archivePath)
{
    QHash<quint64, quint32> modes;
#ifdef Q_OS_WIN
    Q_UNUSED(archivePath);
#else
    int openError = 0;
    zip_t *archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &openError);
    if (!archive)
        return modes; // the reader reports the real problem
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &system, &attributes) == 0
            && system == ZIP_OPSYS_UNIX)
            modes.insert(quint64(i), (attributes >> 16) & 07777);
    }
    zip_discard(archive);
#endif
    return modes;
}

QFileDevice::Permissions withExecute(QFileDevice::Permissions permissions, quint32 mode)
{
    if (mode & 0100)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (mode & 0010)
        permissions |= QFileDevice::ExeGroup;
    if (mode & 0001)
        permissions |= QFileDevice::ExeOther;
    return permissions;
}

} // namespace

ExtractResult extractArchive(const QString &archivePath, const QString &targetDir)
{
    const QString root = QDir::cleanPath(QFileInfo(targetDir).absoluteFilePath());
    if (!QDir().mkpath(root))
        throw PlayerError(QStringLiteral("Slot-Ordner %1 kann nicht angelegt werden").arg(root));

    std::optional<zip_archive::ZipReader> reader;
    std::vector<zip_archive::EntryInfo> entries;
    try {
        reader.emplace(archivePath);
        entries = reader->entries();
    } catch (const zip_archive::ZipError &e) {
        throw PlayerError(QStringLiteral("Archiv nicht lesbar: %1").arg(e.message()));
    }
    const QHash<quint64, quint32> modes = unixModes(archivePath);

    ExtractResult result;
    for (const zip_archive::EntryInfo &entry : entries) {
        QString name = entry.name;
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (name.endsWith(QLatin1Char('/')))
            continue; // a folder entry; folders come with their files
        const QString target = QDir::cleanPath(root + QLatin1Char('/') + name);
        // The slot folder itself is no file: only what lies strictly inside it is written.
        if (!path_safety::isWithinRoot(root, target) || QDir::cleanPath(target) == root
            || QFileInfo(target).fileName().isEmpty()) {
            result.refused << entry.name;
            continue;
        }
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            throw PlayerError(QStringLiteral("Ordner für %1 kann nicht angelegt werden").arg(name));
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw PlayerError(QStringLiteral("%1 nicht schreibbar: %2").arg(name, file.errorString()));
        try {
            reader->readEntry(entry.index, [&file, &name](const char *data, qint64 size) {
                if (file.write(data, size) != size)
                    throw PlayerError(QStringLiteral("%1 nicht schreibbar: %2").arg(name, file.errorString()));
            });
        } catch (const zip_archive::ZipError &e) {
            throw PlayerError(QStringLiteral("Archiv-Eintrag %1 nicht lesbar: %2").arg(name, e.message()));
        }
        // On disk before the slot is marked pending, so a power cut cannot leave a pending slot
        // with empty files.
        if (!file.flush() || !atomic_file::syncToDisk(file))
            throw PlayerError(QStringLiteral("%1 nicht schreibbar: %2").arg(name, file.errorString()));
        file.close();
        const auto mode = modes.constFind(entry.index);
        if (mode != modes.cend() && (*mode & 0111))
            file.setPermissions(withExecute(file.permissions(), *mode));
        ++result.files;
    }
    return result;
}

} // namespace update_slots
