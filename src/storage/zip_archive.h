#pragma once

// ZIP archives on libzip: reading the entries of an archive file (also encrypted ones, ZipCrypto
// and AES, with a password) and writing a small archive in memory.

#include "storage/player_error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace zip_archive {

// A failure of libzip. message() is libzip's own text (what went wrong, no file name); the
// caller puts it into its German line.
class ZipError : public PlayerError
{
public:
    using PlayerError::PlayerError;
};

// One entry as the archive's central directory describes it.
struct EntryInfo
{
    quint64 index = 0;
    QString name;               // as stored, read as UTF-8 ("\" not replaced)
    std::optional<quint64> size; // inflated size the header announces; none when not given
};

// An archive file opened for reading. Move-only; closes the archive when it goes.
class ZipReader
{
public:
    // Opens the archive at `path`. Throws ZipError when it cannot be opened (missing file,
    // not a ZIP archive, …).
    explicit ZipReader(const QString &path);
    ZipReader(ZipReader &&other) noexcept;
    ZipReader &operator=(ZipReader &&other) noexcept;
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;
    ~ZipReader();

    // The password for encrypted entries (ZipCrypto and AES), from now on.
    void setPassword(const QString &password);

    // Every entry in archive order, directory entries included. Throws ZipError when an entry
    // header cannot be read.
    std::vector<EntryInfo> entries() const;

    // Reads the entry at `index` from start to end, handing each piece of inflated bytes to
    // `sink` in order. Every read is checked: a wrong ZipCrypto password can pass the opening
    // of an entry and show only while reading, as a decompression or CRC error. Throws ZipError
    // when the entry cannot be opened, decrypted or inflated; what `sink` throws passes through.
    //
    // A WinZip AES entry of version 2 stores no CRC (the field is 0; its HMAC protects the data),
    // yet older libzip (1.7, as shipped by Debian 12) compares the data with that 0 at the end
    // and reports a CRC error. Such an error after exactly the announced size is taken as the
    // regular end: the bytes delivered are complete.
    void readEntry(quint64 index, const std::function<void(const char *data, qint64 size)> &sink) const;

    // readEntry collected into one buffer.
    QByteArray readAll(quint64 index) const;

private:
    struct Handle;
    Handle *_handle = nullptr;
};

// One file of an archive written by buildInMemory.
struct NewEntry
{
    QString name;        // stored as UTF-8
    QByteArray content;  // stored deflated
    quint32 mode = 0644; // Unix permission bits; stored as a regular file's mode
    QDateTime modified;  // the entry's time stamp (libzip stores it in local time)
};

// A whole ZIP archive with `entries` (in order) as bytes. Throws PlayerError "ZIP: …" when
// libzip fails.
QByteArray buildInMemory(const std::vector<NewEntry> &entries);

} // namespace zip_archive
