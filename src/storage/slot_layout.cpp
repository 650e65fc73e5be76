/*
 * Builds the paths of the A/B installation under one cleaned root and reads and writes its small
 * pointer and mark files. Reads go through readSmallFile and slotLetter, so a missing or malformed
 * file comes back as none instead of an error, while writes go through atomic_file::write and
 * return its error text. detect derives the root and the active slot from the executable's own
 * location, whereas the constructor takes any root and normalises the active letter.
 */
#include "slot_layout.h"

#include "storage/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

std::optional<QString> slotLetter(const QString &text)
{
    // Trimming and lower-casing let "B\n" or " a " in a pointer file read as "b" or "a"; anything
    // else, including "ab" or empty text, is none.
    const QString letter = text.trimmed().toLower();
    if (letter == QLatin1String("a") || letter == QLatin1String("b"))
        return letter;
    return std::nullopt;
}

std::optional<QByteArray> readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Pointer and mark files hold a few bytes; anything larger is not one of ours.
    return file.read(4096);
}

} // namespace

SlotLayout::SlotLayout(QString root, QString active)
    : _root(QDir::cleanPath(std::move(root)))
    , _active(slotLetter(active).value_or(QStringLiteral("a")))
{
}

std::optional<SlotLayout> SlotLayout::detect(const QString &executablePath)
{
    // Resolving to an absolute, cleaned path first makes relative paths and ".." segments reach
    // the real folders before their names are checked.
    const QFileInfo program(QDir::cleanPath(QFileInfo(executablePath).absoluteFilePath()));
    const QDir slot = program.dir();
    const std::optional<QString> active = slotLetter(slot.dirName());
    // slotLetter trims, so the size check is what rejects folder names such as " a".
    if (!active || slot.dirName().size() != 1)
        return std::nullopt;
    // The root is the slot folder's parent, e.g. "/opt/QiroPlayer/B/qiro-player" gives root
    // "/opt/QiroPlayer" and active slot "b".
    const QFileInfo root(slot.absolutePath() + QStringLiteral("/.."));
    const QString rootPath = QDir::cleanPath(root.absoluteFilePath());
    if (QFileInfo(rootPath).fileName().toLower() != QLatin1String("qiroplayer"))
        return std::nullopt;
    return SlotLayout(rootPath, *active);
}

QString SlotLayout::otherSlot(const QString &slot)
{
    // Anything other than exactly "a", including "A", maps to "a".
    return slot == QLatin1String("a") ? QStringLiteral("b") : QStringLiteral("a");
}

QString SlotLayout::slotDir(const QString &slot) const
{
    // The folder as it exists on disk ("A" is found as "a" where names are case-sensitive).
    const QString lower = _root + QLatin1Char('/') + slot;
    // The lower-case folder wins; the upper-case one is used only when it exists and the
    // lower-case one does not, so with neither present the lower-case path is returned.
    if (!QFileInfo::exists(lower) && QFileInfo::exists(_root + QLatin1Char('/') + slot.toUpper()))
        return _root + QLatin1Char('/') + slot.toUpper();
    return lower;
}

QString SlotLayout::stagingDir() const
{
    return _root + QStringLiteral("/update");
}

QString SlotLayout::currentPointerPath() const
{
    return _root + QStringLiteral("/current.txt");
}

QString SlotLayout::pendingPointerPath() const
{
    return _root + QStringLiteral("/pending.txt");
}

QString SlotLayout::failedVersionPath() const
{
    return _root + QStringLiteral("/failed.txt");
}

QString SlotLayout::healthFilePath(const QString &slot) const
{
    return slotDir(slot) + QStringLiteral("/.healthy");
}

QString SlotLayout::versionFilePath(const QString &slot) const
{
    return slotDir(slot) + QStringLiteral("/.version");
}

QString SlotLayout::programPath(const QString &slot) const
{
#ifdef Q_OS_WIN
    return slotDir(slot) + QStringLiteral("/qiro-player.exe");
#else
    return slotDir(slot) + QStringLiteral("/qiro-player");
#endif
}

std::optional<QString> SlotLayout::readPointer(const QString &path)
{
    const std::optional<QByteArray> bytes = readSmallFile(path);
    if (!bytes)
        return std::nullopt;
    return slotLetter(QString::fromUtf8(*bytes));
}

QString SlotLayout::writePointer(const QString &path, const QString &slot)
{
    // The letter is written exactly as given, without checking it against "a" or "b".
    return atomic_file::write(path, slot.toUtf8());
}

std::optional<HealthMark> SlotLayout::readHealth(const QString &slot) const
{
    const std::optional<QByteArray> bytes = readSmallFile(healthFilePath(slot));
    if (!bytes)
        return std::nullopt;
    const QString text = QString::fromUtf8(*bytes).trimmed();
    // The text was trimmed, so no blank (index -1) is the only way to fail here;
    // "2026-03-01T08:15:30.125 1.4.2" splits into the time and version "1.4.2".
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank <= 0)
        return std::nullopt;
    HealthMark mark{QDateTime::fromString(text.left(blank), Qt::ISODateWithMs), text.mid(blank + 1).trimmed()};
    // A time written without milliseconds gets a second try with plain ISO; if that fails too, the
    // mark is still returned with an invalid time.
    if (!mark.at.isValid())
        mark.at = QDateTime::fromString(text.left(blank), Qt::ISODate);
    return mark;
}

QString SlotLayout::writeHealth(const QString &slot, const QDateTime &at, const QString &version) const
{
    // Converted to local time first, so the mark holds the local clock reading that readHealth
    // parses back.
    const QString line = at.toLocalTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + version + QLatin1Char('\n');
    return atomic_file::write(healthFilePath(slot), line.toUtf8());
}

bool SlotLayout::clearHealth(const QString &slot) const
{
    const QString path = healthFilePath(slot);
    // The result of remove is ignored; success is judged by absence afterwards, so a mark that was
    // never there counts as cleared.
    QFile::remove(path);
    return !QFileInfo::exists(path);
}

std::optional<QString> SlotLayout::readSlotVersion(const QString &slot) const
{
    const std::optional<QByteArray> bytes = readSmallFile(versionFilePath(slot));
    if (!bytes)
        return std::nullopt;
    const QString version = QString::fromUtf8(*bytes).trimmed();
    // A file holding only blanks or a line end counts as no version.
    return version.isEmpty() ? std::nullopt : std::optional<QString>(version);
}

QString SlotLayout::writeSlotVersion(const QString &slot, const QString &version) const
{
    // The trailing line end is dropped again by the trimming read.
    return atomic_file::write(versionFilePath(slot), version.toUtf8() + '\n');
}

std::optional<QString> SlotLayout::readFailedVersion() const
{
    const std::optional<QByteArray> bytes = readSmallFile(failedVersionPath());
    if (!bytes)
        return std::nullopt;
    const QString version = QString::fromUtf8(*bytes).trimmed();
    return version.isEmpty() ? std::nullopt : std::optional<QString>(version);
}

QString SlotLayout::writeFailedVersion(const QString &version) const
{
    return atomic_file::write(failedVersionPath(), version.toUtf8() + '\n');
}
