#include "launcher_log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

const char *label(LauncherLog::Level level)
{
    switch (level) {
    case LauncherLog::Level::warn:
        return "WRN";
    case LauncherLog::Level::error:
        return "ERR";
    case LauncherLog::Level::info:
        break;
    }
    return "INF";
}

} // namespace

LauncherLog::LauncherLog(QString filePath, qint64 capBytes, bool echo)
    : _filePath(std::move(filePath))
    , _capBytes(capBytes)
    , _echo(echo)
{
}

void LauncherLog::write(Level level, const QString &text)
{
    const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + " ["
        + label(level) + "] " + text.toUtf8() + '\n';
    if (_echo) {
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
        std::fflush(stderr);
    }
    if (_filePath.isEmpty())
        return;
    // Opened per line and closed at once, so a crash loses nothing and another reader (the
    // support console, a technician's editor) always sees whole lines.
    if (QFileInfo(_filePath).size() + line.size() > _capBytes) {
        const QString old = _filePath + QStringLiteral(".1");
        QFile::remove(old);
        QFile::rename(_filePath, old);
    }
    QFile file(_filePath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line);
}
