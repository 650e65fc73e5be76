#pragma once

// What the last sync run knew, as the file "sync_state.json" in a screen data root holds it:
//
//   {"Version":7,"MandantId":"…","BildschirmName":"…","MandantName":"…","Kennung":"…",
//    "FirstSyncComplete":true,"LastSync":"2026-03-01T09:15:30.000"}
//
// Written whole (always every key, in this order) and atomically; read leniently.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

struct SyncState
{
    enum class Source
    {
        missing,    // no file
        unreadable, // not readable, not JSON, or not a JSON object
        file,       // read from the file
    };
    Source source = Source::missing;

    // A value is present when the file holds it with the right type; absent when the key is
    // missing, null, or of another type (then its key is in `wrongTyped`).
    std::optional<qint64> version;             // a number; a fraction is cut off
    std::optional<QString> mandantId;
    std::optional<QString> bildschirmName;
    std::optional<QString> mandantName;
    std::optional<QString> kennung;            // the effective Kennung of the writer
    // Present whenever the key holds a value: any value other than true reads as false.
    std::optional<bool> firstSyncComplete;
    std::optional<QDateTime> lastSync;         // local time
    // Keys of the fields above whose value had another type, in the file's key order.
    QStringList wrongTyped;

    // The state in `folder` (a screen data root). A missing or unreadable file gives an empty
    // record with `source` saying which. Reads the disk only; any thread; never throws.
    static SyncState read(const QString &folder);

    // The last modification of the state file in `folder` (local time); invalid when there is
    // none. Marks when a screen data root was last synced.
    static QDateTime lastWritten(const QString &folder);

    // The JSON text of the file: every key in the order above; an absent value is written as
    // 0, "", false or (LastSync) an empty text.
    QByteArray toJson() const;

    // Writes the file into `folder` atomically (see storage/atomic_file.h). Returns the reason
    // on failure, empty on success. Any thread; never throws.
    QString write(const QString &folder) const;
};
