#pragma once

// The A/B installation that the launcher and the update engine share:
//
//   <root>/                 a folder named "qiroplayer" (any letter case)
//     a/, b/                two complete program copies (the player is "qiro-player[.exe]")
//     current.txt           the slot the launcher starts: "a" or "b"
//     pending.txt           a freshly installed slot waiting for its health check
//     failed.txt            the newest version whose health check failed (never tried again)
//     update/               the update engine's staging folder
//     <slot>/.version       the version unpacked into that slot
//     <slot>/.healthy       "<local ISO time> <version>\n", written once the slot's player
//                           drew content
//
// Pointer and mark files are written atomically (a reader sees the old or the new text). Qt
// Core only, so the launcher can use it. Any thread; nothing throws.

#include <QDateTime>
#include <QString>

#include <optional>

struct HealthMark
{
    QDateTime at;
    QString version;
};

class SlotLayout
{
public:
    // The layout the executable at `executablePath` runs from: its folder is named "a" or "b"
    // (any case; that is the active slot) inside a folder named "qiroplayer" (any case). None
    // for any other place (a developer build).
    static std::optional<SlotLayout> detect(const QString &executablePath);
    // A layout at `root` with `active` running ("a" or "b"); the launcher uses it with the slot
    // of current.txt.
    SlotLayout(QString root, QString active);

    const QString &root() const { return _root; }
    const QString &active() const { return _active; }
    // "b" for "a" and "a" for "b".
    static QString otherSlot(const QString &slot);
    QString inactive() const { return otherSlot(_active); }

    QString slotDir(const QString &slot) const;
    QString activeDir() const { return slotDir(_active); }
    QString inactiveDir() const { return slotDir(inactive()); }
    QString stagingDir() const;
    QString currentPointerPath() const;
    QString pendingPointerPath() const;
    QString failedVersionPath() const;
    QString healthFilePath(const QString &slot) const;
    QString versionFilePath(const QString &slot) const;
    // The player program inside a slot ("qiro-player", "qiro-player.exe" on Windows).
    QString programPath(const QString &slot) const;

    // "a" or "b" from a pointer file (surrounding blanks and line ends ignored, any case);
    // none when the file is missing or holds anything else.
    static std::optional<QString> readPointer(const QString &path);
    // Writes the slot letter (no line end) atomically; the error text, empty on success.
    static QString writePointer(const QString &path, const QString &slot);

    // The health mark of a slot; none when missing or unreadable.
    std::optional<HealthMark> readHealth(const QString &slot) const;
    // Writes "<at, local ISO 8601> <version>\n" into the slot's mark; the error text, empty
    // on success.
    QString writeHealth(const QString &slot, const QDateTime &at, const QString &version) const;
    // Removes the slot's mark; false when one is still there afterwards.
    bool clearHealth(const QString &slot) const;

    // The version written into a slot by the update engine (trimmed); none when missing.
    std::optional<QString> readSlotVersion(const QString &slot) const;
    QString writeSlotVersion(const QString &slot, const QString &version) const;

    // The version recorded as failed (trimmed); none when nothing failed.
    std::optional<QString> readFailedVersion() const;
    QString writeFailedVersion(const QString &version) const;

private:
    QString _root;
    QString _active;
};
