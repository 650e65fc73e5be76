/*
 * Converts log levels to labels and names, and keeps SyncLog's bounded ring, which add fills with
 * a timestamped entry, mirrors to the debug trace and, with a file set, to disk before emitting
 * changed. The timestamp is split into a millisecond QDateTime plus a microsecond remainder;
 * isoTime joins them for the file line, while format shows only seconds.
 */
#include "sync_log.h"

#include "debug_log.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>

QString logLevelLabel(LogLevel level)
{
    switch (level) {
    case LogLevel::trace:
        return QStringLiteral("TRC");
    case LogLevel::info:
        return QStringLiteral("INF");
    case LogLevel::warn:
        return QStringLiteral("WRN");
    case LogLevel::error:
        return QStringLiteral("ERR");
    }
    // Reached only for a value outside the enum, such as a cast integer.
    return QStringLiteral("INF");
}

QString logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::trace:
        return QStringLiteral("trace");
    case LogLevel::info:
        return QStringLiteral("info");
    case LogLevel::warn:
        return QStringLiteral("warn");
    case LogLevel::error:
        return QStringLiteral("error");
    }
    return QStringLiteral("info");
}

LogLevel logLevelByName(const QString &name, LogLevel fallback)
{
    // The comparison is exact and case-sensitive, so "Warn" yields the fallback.
    for (LogLevel level : {LogLevel::trace, LogLevel::info, LogLevel::warn, LogLevel::error}) {
        if (name == logLevelName(level))
            return level;
    }
    return fallback;
}

bool logLevelAtLeast(LogLevel a, LogLevel b)
{
    // Relies on the declaration order trace < info < warn < error, e.g. logLevelAtLeast(error,
    // warn) is true.
    return static_cast<int>(a) >= static_cast<int>(b);
}

QString LogEntry::format() const
{
    return QStringLiteral("%1 [%2] %3")
        .arg(time.toString(QStringLiteral("HH:mm:ss")), logLevelLabel(level), message);
}

QString LogEntry::isoTime() const
{
    QString text = time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    // The remainder is padded to three digits, e.g. 7 appends "007" to give "…30.125007"; 0
    // appends nothing.
    if (microsecond != 0)
        text += QStringLiteral("%1").arg(microsecond, 3, 10, QLatin1Char('0'));
    return text;
}

SyncLog::SyncLog(const QString &file, QObject *parent)
    : QObject(parent)
    , _file(file)
{
}

void SyncLog::add(const QString &message, LogLevel level)
{
    using namespace std::chrono;
    const qint64 micros =
        duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // E.g. a clock value ending in …125407 µs gives millis ending in …125 and microsecond 407.
    const qint64 millis = micros / 1000;

    LogEntry entry;
    entry.time = QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime);
    entry.microsecond = int(micros - millis * 1000);
    entry.level = level;
    entry.message = message;

    dlog(QStringLiteral("sync"), QStringLiteral("[%1] %2").arg(logLevelLabel(level), message));

    // When full, the oldest entries are removed so that exactly one slot is free, keeping the ring
    // at most capacity long.
    if (_entries.size() >= capacity)
        _entries.remove(0, _entries.size() - capacity + 1);
    _entries.append(entry);

    if (!_file.isEmpty())
        _appendToFile(entry);

    emit changed();
}

QStringList SyncLog::lines() const
{
    QStringList out;
    out.reserve(_entries.size());
    for (const LogEntry &entry : _entries)
        out.append(entry.format());
    return out;
}

void SyncLog::_appendToFile(const LogEntry &entry)
{
    // Every failure here is ignored on purpose: the entry is already in the ring.
    const QFileInfo info(_file);
    // Rotation is checked before each append: an oversized file becomes ".old", replacing the
    // previous one, and the open below starts a fresh file.
    if (info.isFile() && info.size() > rotateAbove) {
        const QString old = _file + QStringLiteral(".old");
        if (QFileInfo::exists(old))
            QFile::remove(old);
        QFile::rename(_file, old);
    }

    QFile out(_file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    // The file line carries the full isoTime instead of format's HH:mm:ss.
    out.write(QStringLiteral("%1 [%2] %3\n")
                  .arg(entry.isoTime(), logLevelLabel(entry.level), entry.message)
                  .toUtf8());
    out.close();
}
