#pragma once

// The launcher's log: one line per decision, "<local ISO time> [INF|WRN|ERR] <text>", to stderr
// (the service manager's journal) and appended to "<root>/launcher.log". The file is kept
// small: past its cap it moves to "launcher.log.1" (replacing an older one) and starts anew.

#include <QString>

class LauncherLog
{
public:
    enum class Level { info, warn, error };

    // `filePath` empty: stderr only; `echo` false: the file only.
    explicit LauncherLog(QString filePath, qint64 capBytes = 1024 * 1024, bool echo = true);

    void info(const QString &text) { write(Level::info, text); }
    void warn(const QString &text) { write(Level::warn, text); }
    void error(const QString &text) { write(Level::error, text); }
    void write(Level level, const QString &text);

    const QString &filePath() const { return _filePath; }

private:
    QString _filePath;
    qint64 _capBytes;
    bool _echo;
};
