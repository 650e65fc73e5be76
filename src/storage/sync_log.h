#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// Levels of the technicians' log, in ascending order of severity.
enum class LogLevel { trace, info, warn, error };

// Three-letter label: "TRC", "INF", "WRN", "ERR".
QString logLevelLabel(LogLevel level);
// Stored name: "trace", "info", "warn", "error".
QString logLevelName(LogLevel level);
// The level whose name equals `name` exactly (case-sensitive), otherwise `fallback`.
LogLevel logLevelByName(const QString &name, LogLevel fallback = LogLevel::warn);
// True when `a` is `b` or more severe.
bool logLevelAtLeast(LogLevel a, LogLevel b);

struct LogEntry
{
    QDateTime time;      // local time, millisecond precision
    int microsecond = 0; // 0..999 below the millisecond of `time`
    LogLevel level = LogLevel::info;
    QString message;

    // "HH:MM:SS [LBL] message"
    QString format() const;
    // Local time without zone: "2026-03-01T08:15:30.125407", or "…30.125" when microsecond is 0.
    QString isoTime() const;
};

// The operational log that technicians see: a ring of the last 250 entries, mirrored to a
// file with a one-generation rotation at 2 MiB. Used on the UI thread only.
class SyncLog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList lines READ lines NOTIFY changed)

public:
    static constexpr int capacity = 250;
    static constexpr qint64 rotateAbove = 2 * 1024 * 1024;

    // With an empty `file` the log lives in memory only.
    explicit SyncLog(const QString &file = {}, QObject *parent = nullptr);

    // Records the entry whatever its level (the level setting only filters the display),
    // traces it, appends it to the file and emits changed(). File errors are ignored.
    void add(const QString &message, LogLevel level = LogLevel::info);

    const QList<LogEntry> &entries() const { return _entries; }
    // Every entry formatted with LogEntry::format, oldest first.
    QStringList lines() const;
    QString file() const { return _file; }

signals:
    void changed();

private:
    void _appendToFile(const LogEntry &entry);

    QString _file;
    QList<LogEntry> _entries;
};
