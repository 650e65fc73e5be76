/*
 * Parses the Linux /proc texts into the load values behind SystemProbes and turns pairs of
 * readings into percentages, without touching the file system except in dirSizeBytes. Each parser
 * copies the view into a QByteArray, splits it on runs of whitespace and reads numbers through
 * number(), so a missing or non-numeric field makes the whole result absent rather than zero. The
 * load functions take an earlier and a later cumulative reading, so the sampler must keep the
 * previous CpuTimes and process ticks between calls.
 */
#include "support/system_probes.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QList>
#include <cmath>

namespace system_probes {

namespace {

std::optional<quint64> number(QByteArrayView field)
{
    bool ok = false;
    // Only a whole unsigned decimal parses; a sign, a unit or an empty field gives nullopt.
    const quint64 value = QByteArray(field.data(), field.size()).toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

QList<QByteArray> fields(QByteArrayView line)
{
    return QByteArray(line.data(), line.size()).simplified().split(' ');
}

// The value of "Key:" at the start of a line in a "Key: value [unit]" text.
std::optional<quint64> keyedValue(QByteArrayView text, QByteArrayView key)
{
    const QByteArray all(text.data(), text.size());
    for (const QByteArray &line : all.split('\n')) {
        // The ':' check right after the key keeps "MemTotal" from matching a longer key that
        // starts with it.
        if (!line.startsWith(key) || line.size() <= key.size() || line.at(key.size()) != ':')
            continue;
        const QList<QByteArray> parts = fields(QByteArrayView(line).sliced(key.size() + 1));
        // Only the first matching line is used: "MemTotal:  16318412 kB" gives 16318412, with the
        // unit dropped.
        return parts.isEmpty() ? std::nullopt : number(parts.first());
    }
    return std::nullopt;
}

// The fields of /proc/self/stat after the command name: index 0 is field 3 (the state).
QList<QByteArray> statFieldsAfterName(QByteArrayView text)
{
    const QByteArray all(text.data(), text.size());
    // The last ')' is taken because the command name may hold ')' itself: "12 (a) b) S 1"
    // continues after "b)" with "S".
    const qsizetype close = all.lastIndexOf(')');
    if (close < 0)
        return {};
    return fields(QByteArrayView(all).sliced(close + 1));
}

std::optional<int> clampedPercent(double share)
{
    // A 0/0 share is NaN and becomes absent; otherwise 0.414 rounds to 41 and results are held to
    // 0..100.
    if (!std::isfinite(share))
        return std::nullopt;
    return int(std::clamp<long>(std::lround(share * 100.0), 0, 100));
}

} // namespace

std::optional<CpuTimes> parseProcStat(QByteArrayView text)
{
    const QByteArray all(text.data(), text.size());
    const qsizetype end = all.indexOf('\n');
    const QByteArray line = all.left(end < 0 ? all.size() : end);
    const QList<QByteArray> parts = fields(line);
    // user nice system idle [iowait irq softirq steal]; guest time is already in user.
    if (parts.size() < 5 || parts.first() != "cpu")
        return std::nullopt;
    CpuTimes times;
    // At most eight values are summed, so the guest columns after steal are not counted twice.
    for (qsizetype i = 1; i < parts.size() && i <= 8; ++i) {
        const auto value = number(parts.at(i));
        if (!value)
            return std::nullopt;
        times.total += *value;
        // Value 4 is idle and value 5 is iowait; both count as idle.
        if (i == 4 || i == 5)
            times.idle += *value;
    }
    return times;
}

std::optional<Memory> parseMeminfo(QByteArrayView text)
{
    const auto total = keyedValue(text, "MemTotal");
    const auto available = keyedValue(text, "MemAvailable");
    // A zero total or more available than total is treated as unreadable, not as a reading.
    if (!total || !available || *total == 0 || *available > *total)
        return std::nullopt;
    // The text is in kB; 16318412 kB becomes 16710053888 bytes.
    return Memory{*total * 1024, *available * 1024};
}

std::optional<quint64> parseSelfStatCpuTicks(QByteArrayView text)
{
    const QList<QByteArray> parts = statFieldsAfterName(text);
    if (parts.size() < 13)
        return std::nullopt;
    // Index 11 and 12 are fields 14 and 15, since index 0 is field 3.
    const auto user = number(parts.at(11));
    const auto system = number(parts.at(12));
    if (!user || !system)
        return std::nullopt;
    return *user + *system;
}

std::optional<quint64> parseSelfStatRssPages(QByteArrayView text)
{
    const QList<QByteArray> parts = statFieldsAfterName(text);
    if (parts.size() < 22)
        return std::nullopt;
    // Index 21 is field 24.
    return number(parts.at(21));
}

std::optional<IoCounters> parseSelfIo(QByteArrayView text)
{
    const auto read = keyedValue(text, "rchar");
    const auto written = keyedValue(text, "wchar");
    if (!read || !written)
        return std::nullopt;
    return IoCounters{*read, *written};
}

std::optional<quint64> parseStatusThreads(QByteArrayView text)
{
    return keyedValue(text, "Threads");
}

quint64 countProcessIds(const QStringList &names)
{
    quint64 count = 0;
    for (const QString &name : names) {
        if (name.isEmpty())
            continue;
        bool digitsOnly = true;
        // Any non-digit, such as "." or "self", disqualifies the name; empty names were skipped
        // above.
        for (const QChar c : name)
            digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        count += digitsOnly ? 1 : 0;
    }
    return count;
}

quint64 countDescriptors(const QStringList &names)
{
    return countProcessIds(names);
}

std::optional<int> cpuLoadPct(const CpuTimes &previous, const CpuTimes &current)
{
    // The machine total must advance by at least one tick and idle must not run backwards, else
    // the counters were reset or read out of order.
    if (current.total < previous.total + 1 || current.idle < previous.idle)
        return std::nullopt;
    const double total = double(current.total - previous.total);
    const double idle = double(current.idle - previous.idle);
    // Total 1000→1200 and idle 800→950 give (200−150)/200 = 25 %.
    return clampedPercent((total - idle) / total);
}

std::optional<int> appCpuLoadPct(quint64 previousProcess, quint64 currentProcess,
                                 const CpuTimes &previous, const CpuTimes &current)
{
    if (current.total <= previous.total || currentProcess < previousProcess)
        return std::nullopt;
    // 24 process ticks over 200 machine ticks give 12 %; the share is of all processors together.
    return clampedPercent(double(currentProcess - previousProcess)
                          / double(current.total - previous.total));
}

qint64 dirSizeBytes(const QString &path)
{
    const QFileInfo root(path);
    // -1 tells "no such folder" apart from an empty folder's 0.
    if (path.isEmpty() || !root.isDir())
        return -1;
    qint64 bytes = 0;
    QDirIterator it(path, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || !info.isFile())
            continue; // links are neither followed nor counted; folders are walked by the iterator
        const qint64 size = info.size();
        // Zero or negative sizes add nothing.
        if (size > 0)
            bytes += size;
    }
    return bytes;
}

QString formatSpan(std::chrono::milliseconds span)
{
    // A negative span shows as "0m 0s". 90061000 ms gives 90061 s, 1501 m, 25 h, 1 d, shown as "1d
    // 1h 1m".
    const qint64 seconds = std::max<qint64>(0, span.count() / 1000);
    const qint64 minutes = seconds / 60;
    const qint64 hours = minutes / 60;
    const qint64 days = hours / 24;
    if (days >= 1)
        return QStringLiteral("%1d %2h %3m").arg(days).arg(hours % 24).arg(minutes % 60);
    if (hours < 1)
        return QStringLiteral("%1m %2s").arg(minutes).arg(seconds % 60);
    return QStringLiteral("%1h %2m").arg(hours).arg(minutes % 60);
}

} // namespace system_probes

#if !defined(Q_OS_LINUX) && !defined(Q_OS_WIN)
namespace {
// Where the system has no probes yet: every value absent.
class NoProbes final : public SystemProbes
{
public:
    std::optional<system_probes::CpuTimes> systemCpu() override { return std::nullopt; }
    std::optional<quint64> processCpu() override { return std::nullopt; }
    std::optional<system_probes::Memory> memory() override { return std::nullopt; }
    std::optional<quint64> processRssBytes() override { return std::nullopt; }
    std::optional<system_probes::IoCounters> processIo() override { return std::nullopt; }
    std::optional<system_probes::DiskSpace> diskSpace(const QString &) override { return std::nullopt; }
};
} // namespace

// Used only on builds that are neither Linux nor Windows; processStats and dirSizeBytes keep the
// base class's behaviour there.
std::shared_ptr<SystemProbes> SystemProbes::platform()
{
    return std::make_shared<NoProbes>();
}
#endif
