// The Windows probes: the kernel32 calls of system_probes_win32 behind SystemProbes.
#include "support/system_probes.h"

#include "support/windows/process_stats_win32.h"
#include "support/windows/system_probes_win32.h"

#include <QDir>

namespace {

// Adapts the win32_probes calls to the SystemProbes interface: each override reads into
// zero-initialised locals and turns a false answer into std::nullopt. Otherwise it wraps the
// numbers in the system_probes struct or quint64 that the interface returns.
class WindowsProbes final : public SystemProbes
{
public:
    std::optional<system_probes::CpuTimes> systemCpu() override
    {
        system_probes::CpuTimes times;
        std::uint64_t idle = 0, total = 0;
        if (!win32_probes::systemTimes(idle, total))
            return std::nullopt;
        times.idle = idle;
        times.total = total;
        return times;
    }
    std::optional<quint64> processCpu() override
    {
        std::uint64_t total = 0;
        if (!win32_probes::processTimes(total))
            return std::nullopt;
        return quint64(total);
    }
    std::optional<system_probes::Memory> memory() override
    {
        std::uint64_t total = 0, available = 0;
        if (!win32_probes::memory(total, available))
            return std::nullopt;
        return system_probes::Memory{total, available};
    }
    std::optional<quint64> processRssBytes() override
    {
        std::uint64_t bytes = 0;
        if (!win32_probes::workingSet(bytes))
            return std::nullopt;
        return quint64(bytes);
    }
    std::optional<system_probes::IoCounters> processIo() override
    {
        std::uint64_t read = 0, written = 0;
        if (!win32_probes::ioCounters(read, written))
            return std::nullopt;
        return system_probes::IoCounters{read, written};
    }
    // Process and thread counts cover the whole machine, while the handle count covers only this
    // process; a refused handle count still yields a value, with handles at 0.
    std::optional<system_probes::ProcessStats> processStats() override
    {
        std::uint64_t processes = 0, threads = 0, handles = 0;
        if (!win32_probes::processStats(processes, threads, handles))
            return std::nullopt;
        return system_probes::ProcessStats{processes, threads, handles};
    }
    std::optional<system_probes::DiskSpace> diskSpace(const QString &path) override
    {
        std::uint64_t free = 0, total = 0;
        // The Qt path gets Windows separators ("C:/data" becomes "C:\data") and is handed over as
        // UTF-16; an empty path yields nullopt.
        if (!win32_probes::diskSpace(QDir::toNativeSeparators(path).toStdWString(), free, total))
            return std::nullopt;
        return system_probes::DiskSpace{free, total};
    }
};

} // namespace

// Each call makes a new WindowsProbes; the class holds no fields, so any two instances behave
// alike.
std::shared_ptr<SystemProbes> SystemProbes::platform()
{
    return std::make_shared<WindowsProbes>();
}
