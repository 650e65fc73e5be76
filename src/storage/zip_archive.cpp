/*
 * Wraps libzip for reading archive files and for building an archive in memory. ZipReader keeps
 * the zip_t behind a private Handle, so libzip stays out of the header. entries lists the central
 * directory, readEntry streams one entry to a sink, and readAll collects that into a buffer.
 * buildInMemory writes into a buffer source and reads the finished bytes back.
 */
#include "storage/zip_archive.h"

#include <QFile>
#include <QScopeGuard>

#include <zip.h>

#include <utility>

namespace zip_archive {
namespace {

// Each zip_fread asks for at most 64 KiB, so the sink gets pieces of that size or smaller.
constexpr qint64 readChunk = 64 * 1024;

// File name in the encoding libzip expects: UTF-8 on Windows, the local 8-bit encoding elsewhere.
QByteArray zipFileName(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

// Every condition must hold: an AES method, a stored CRC of 0, the announced size fully read, and
// libzip reporting a CRC error. Any stat field that is not valid makes it false.
bool isAes2CrcQuirk(zip_file_t *entry, const zip_stat_t &stat, qint64 bytesRead)
{
    const bool aes = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD)
                     && (stat.encryption_method == ZIP_EM_AES_128 || stat.encryption_method == ZIP_EM_AES_192
                         || stat.encryption_method == ZIP_EM_AES_256);
    return aes && (stat.valid & ZIP_STAT_CRC) && stat.crc == 0 && (stat.valid & ZIP_STAT_SIZE)
           && zip_uint64_t(bytesRead) == stat.size && zip_error_code_zip(zip_file_get_error(entry)) == ZIP_ER_CRC;
}

} // namespace

struct ZipReader::Handle
{
    zip_t *archive = nullptr;
};

ZipReader::ZipReader(const QString &path)
{
    int openError = 0;
    zip_t *archive = zip_open(zipFileName(path).constData(), ZIP_RDONLY, &openError);
    if (!archive) {
        zip_error_t error;
        // zip_open gives only a numeric code; wrapping it in a zip_error_t yields libzip's text
        // for it.
        zip_error_init_with_code(&error, openError);
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw ZipError(reason);
    }
    _handle = new Handle{archive};
}

ZipReader::ZipReader(ZipReader &&other) noexcept : _handle(std::exchange(other._handle, nullptr)) {}

ZipReader &ZipReader::operator=(ZipReader &&other) noexcept
{
    if (this != &other) {
        // Releases this reader's own archive before taking the other's; the other is left empty.
        this->~ZipReader();
        _handle = std::exchange(other._handle, nullptr);
    }
    return *this;
}

ZipReader::~ZipReader()
{
    if (_handle) {
        zip_discard(_handle->archive); // read only: nothing to write back
        delete _handle;
        _handle = nullptr;
    }
}

void ZipReader::setPassword(const QString &password)
{
    zip_set_default_password(_handle->archive, password.toUtf8().constData());
}

std::vector<EntryInfo> ZipReader::entries() const
{
    std::vector<EntryInfo> out;
    const zip_int64_t count = zip_get_num_entries(_handle->archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // One unreadable entry header ends the listing with ZipError; nothing gathered before it
        // is returned.
        if (zip_stat_index(_handle->archive, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
            throw ZipError(QString::fromUtf8(zip_strerror(_handle->archive)));
        EntryInfo info;
        info.index = quint64(i);
        info.name = QString::fromUtf8(stat.name);
        if (stat.valid & ZIP_STAT_SIZE)
            info.size = quint64(stat.size);
        out.push_back(std::move(info));
    }
    return out;
}

void ZipReader::readEntry(quint64 index, const std::function<void(const char *, qint64)> &sink) const
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Stat first, so the quirk check has the stored CRC, size and encryption method.
    if (zip_stat_index(_handle->archive, index, 0, &stat) != 0)
        throw ZipError(QString::fromUtf8(zip_strerror(_handle->archive)));
    zip_file_t *entry = zip_fopen_index(_handle->archive, index, 0);
    if (!entry)
        throw ZipError(QString::fromUtf8(zip_strerror(_handle->archive)));
    // Its only error would be the one zip_fread reported already.
    auto closeEntry = qScopeGuard([entry] { zip_fclose(entry); });

    std::vector<char> buffer(readChunk);
    qint64 bytesRead = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
        // Checked before the generic error, so that case ends the loop instead of throwing.
        if (n < 0 && isAes2CrcQuirk(entry, stat, bytesRead))
            break;
        if (n < 0)
            throw ZipError(QString::fromUtf8(zip_file_strerror(entry)));
        if (n == 0)
            break;
        // Counts the delivered bytes for the quirk check. If the sink throws, the guard still
        // closes the entry.
        bytesRead += n;
        sink(buffer.data(), qint64(n));
    }
}

QByteArray ZipReader::readAll(quint64 index) const
{
    QByteArray out;
    readEntry(index, [&out](const char *data, qint64 size) { out.append(data, qsizetype(size)); });
    return out;
}

QByteArray buildInMemory(const std::vector<NewEntry> &entries)
{
    zip_error_t error;
    zip_error_init(&error);
    // An empty, growing buffer source that zip_close writes the archive into.
    zip_source_t *archive = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!archive) {
        zip_error_fini(&error);
        throw PlayerError(QStringLiteral("ZIP: Puffer nicht anlegbar"));
    }
    zip_t *zip = zip_open_from_source(archive, ZIP_TRUNCATE, &error);
    if (!zip) {
        zip_source_free(archive);
        zip_error_fini(&error);
        throw PlayerError(QStringLiteral("ZIP: Archiv nicht anlegbar"));
    }
    zip_error_fini(&error);
    // Without this, zip_close would free the source together with the archive, and its bytes could
    // not be read back.
    zip_source_keep(archive); // the bytes are read after zip_close

    // Clean-up for every later failure: discards the unfinished archive, frees the kept source,
    // and throws.
    const auto fail = [&](const char *what) {
        zip_discard(zip);
        zip_source_free(archive);
        throw PlayerError(QString::fromUtf8(what));
    };
    for (const NewEntry &e : entries) {
        // The contents must stay valid until zip_close: they are read from `entries`.
        zip_source_t *source = zip_source_buffer(zip, e.content.constData(), zip_uint64_t(e.content.size()), 0);
        if (!source)
            fail("ZIP: Eintrag nicht anlegbar");
        const zip_int64_t index = zip_file_add(zip, e.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        // Also fails for a name already added, since no overwrite flag is passed. The source was
        // not taken over, so it is freed here.
        if (index < 0) {
            zip_source_free(source);
            fail("ZIP: Eintrag nicht anlegbar");
        }
        // Keeps only the permission bits and sets the regular-file type. For example, 0644 becomes
        // 0100644, and shifted into the upper 16 bits this is 0x81A40000.
        const zip_uint32_t mode = 0100000 | (e.mode & 07777); // a regular file
        if (zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, mode << 16) < 0
            || zip_file_set_mtime(zip, zip_uint64_t(index), time_t(e.modified.toSecsSinceEpoch()), 0) < 0)
            fail("ZIP: Attribute nicht setzbar");
    }
    // zip_close writes every entry into the buffer source; only now are the entry contents read.
    if (zip_close(zip) < 0)
        fail("ZIP: Archiv nicht schreibbar");

    QByteArray bytes;
    if (zip_source_open(archive) < 0) {
        zip_source_free(archive);
        throw PlayerError(QStringLiteral("ZIP: Archiv nicht lesbar"));
    }
    char buffer[8192];
    zip_int64_t n = 0;
    // Reads the finished archive in 8 KiB pieces until zip_source_read returns 0, or less than 0
    // on error.
    while ((n = zip_source_read(archive, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, qsizetype(n));
    zip_source_close(archive);
    zip_source_free(archive);
    if (n < 0)
        throw PlayerError(QStringLiteral("ZIP: Archiv nicht lesbar"));
    return bytes;
}

} // namespace zip_archive
