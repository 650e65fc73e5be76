#pragma once
// Raw load values of the machine and of the player process, read once a second by the metrics
// sampler. The operating system's side sits behind SystemProbes, so tests feed fixed texts;
// the parsing of the Linux /proc texts is pure and lives here. No probe throws: a value that
// cannot be read is absent (or -1 / zeros where the sample's field says so).
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <chrono>
#include <memory>
#include <optional>

namespace system_probes {

// Cumulative CPU time of the whole machine, in the system's ticks: idle and the total of
// all states (idle included).
struct CpuTimes
{
    quint64 idle = 0;
    quint64 total = 0;
};

// Physical memory in bytes.
struct Memory
{
    quint64 totalBytes = 0;
    quint64 availableBytes = 0;
};

// Cumulative bytes read and written by the process.
struct IoCounters
{
    quint64 readBytes = 0;
    quint64 writeBytes = 0;
};

// (free, total) of a volume in bytes.
struct DiskSpace
{
    quint64 freeBytes = 0;
    quint64 totalBytes = 0;
};

// Counts of processes, threads and open handles, as the HUD's "Prozesse" row shows them. On
// Linux: the processes of the machine, the player's threads and its open file descriptors; on
// Windows: the processes and threads of the machine and the player's handles.
struct ProcessStats
{
    quint64 processes = 0;
    quint64 threads = 0;
    quint64 handles = 0;
};

// The first "cpu " line of /proc/stat: idle = idle + iowait, total = the sum of all fields.
std::optional<CpuTimes> parseProcStat(QByteArrayView text);
// MemTotal and MemAvailable of /proc/meminfo (kB in the text, bytes in the result).
std::optional<Memory> parseMeminfo(QByteArrayView text);
// utime + stime (fields 14 and 15) of /proc/self/stat, in ticks; the command name in
// parentheses may hold spaces and parentheses itself.
std::optional<quint64> parseSelfStatCpuTicks(QByteArrayView text);
// The resident set (field 24) of /proc/self/stat, in pages.
std::optional<quint64> parseSelfStatRssPages(QByteArrayView text);
// rchar and wchar of /proc/self/io: every byte the process read or wrote, cache or not.
std::optional<IoCounters> parseSelfIo(QByteArrayView text);

// The "Threads:" line of /proc/<pid>/status.
std::optional<quint64> parseStatusThreads(QByteArrayView text);
// How many of the names of a folder listing are process ids (only digits), as in /proc.
quint64 countProcessIds(const QStringList &names);
// The open descriptors of a /proc/<pid>/fd listing: every name that is a number (so "." and
// ".." of a listing that kept them do not count).
quint64 countDescriptors(const QStringList &names);

// Whole-machine CPU load in percent between two readings; absent when no time passed.
std::optional<int> cpuLoadPct(const CpuTimes &previous, const CpuTimes &current);
// The process's share of all processors' time between two readings, in percent (a process
// saturating one of eight cores shows about 12); absent when no time passed.
std::optional<int> appCpuLoadPct(quint64 previousProcess, quint64 currentProcess,
                                 const CpuTimes &previous, const CpuTimes &current);

// Bytes of all files under `path`, walking every sub-folder without following links; a file
// whose length cannot be read is skipped. -1 when the folder does not exist. Any thread.
qint64 dirSizeBytes(const QString &path);

// "1d 2h 5m" from a day on, "1h 0m" from an hour on, else "0m 42s".
QString formatSpan(std::chrono::milliseconds span);

} // namespace system_probes

// The operating system's side of the probes. The sampler calls the synchronous ones on the UI
// thread once a second; diskSpace and dirSizeBytes run on a worker thread.
class SystemProbes
{
public:
    virtual ~SystemProbes() = default;
    virtual std::optional<system_probes::CpuTimes> systemCpu() = 0;
    // The process's CPU time in the same ticks as systemCpu().
    virtual std::optional<quint64> processCpu() = 0;
    virtual std::optional<system_probes::Memory> memory() = 0;
    // The process's resident set in bytes.
    virtual std::optional<quint64> processRssBytes() = 0;
    virtual std::optional<system_probes::IoCounters> processIo() = 0;
    // Called on a worker thread.
    virtual std::optional<system_probes::DiskSpace> diskSpace(const QString &path) = 0;
    virtual qint64 dirSizeBytes(const QString &path) { return system_probes::dirSizeBytes(path); }
    // Process, thread and handle counts (see ProcessStats); none where they cannot be read.
    virtual std::optional<system_probes::ProcessStats> processStats() { return std::nullopt; }

    // The probes of the system being built for (an empty set where there are none).
    static std::shared_ptr<SystemProbes> platform();
};
