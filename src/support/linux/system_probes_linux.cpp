// The Linux probes: /proc texts parsed by system_probes, statvfs for the volume.
#include "support/system_probes.h"

#include <QFile>
#include <dirent.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// /proc files report a size of 0, so they are read to their end rather than by size.
QByteArray readProc(const char *path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The names in a folder, leaving out the descriptor the listing itself holds open (it shows
// in /proc/self/fd while the folder is read).
QStringList folderNames(const char *path)
{
    QStringList names;
    DIR *dir = ::opendir(path);
    if (!dir)
        return names;
    const QString own = QString::number(::dirfd(dir));
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QString::fromLocal8Bit(entry->d_name);
        if (name != own)
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

class LinuxProbes final : public SystemProbes
{
public:
    std::optional<system_probes::CpuTimes> systemCpu() override
    {
        return system_probes::parseProcStat(readProc("/proc/stat"));
    }
    std::optional<quint64> processCpu() override
    {
        return system_probes::parseSelfStatCpuTicks(readProc("/proc/self/stat"));
    }
    std::optional<system_probes::Memory> memory() override
    {
        return system_probes::parseMeminfo(readProc("/proc/meminfo"));
    }
    std::optional<quint64> processRssBytes() override
    {
        const auto pages = system_probes::parseSelfStatRssPages(readProc("/proc/self/stat"));
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        if (!pages || pageSize <= 0)
            return std::nullopt;
        return *pages * quint64(pageSize);
    }
    std::optional<system_probes::IoCounters> processIo() override
    {
        return system_probes::parseSelfIo(readProc("/proc/self/io"));
    }
    std::optional<system_probes::ProcessStats> processStats() override
    {
        // Processes of the whole machine; threads and descriptors of the player.
        system_probes::ProcessStats stats;
        stats.processes = system_probes::countProcessIds(folderNames("/proc"));
        if (stats.processes == 0)
            return std::nullopt;
        stats.threads = system_probes::parseStatusThreads(readProc("/proc/self/status")).value_or(0);
        stats.handles = system_probes::countDescriptors(folderNames("/proc/self/fd"));
        return stats;
    }
    std::optional<system_probes::DiskSpace> diskSpace(const QString &path) override
    {
        struct statvfs info {};
        if (path.isEmpty() || ::statvfs(QFile::encodeName(path).constData(), &info) != 0)
            return std::nullopt;
        return system_probes::DiskSpace{quint64(info.f_bfree) * info.f_frsize,
                                        quint64(info.f_blocks) * info.f_frsize};
    }
};

} // namespace

std::shared_ptr<SystemProbes> SystemProbes::platform()
{
    return std::make_shared<LinuxProbes>();
}
