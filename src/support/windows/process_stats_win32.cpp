/*
 * Counts the machine's processes and the sum of their thread counts by walking a Toolhelp process
 * snapshot, then asks for this process's own handle count.
 */
#include "support/windows/process_stats_win32.h"

#include "device/windows/platform_win32.h"

#include <tlhelp32.h>

namespace win32_probes {

bool processStats(std::uint64_t &processes, std::uint64_t &threads, std::uint64_t &handles)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    std::uint64_t processCount = 0;
    std::uint64_t threadCount = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        ++processCount;
        threadCount += entry.cntThreads;
    }
    CloseHandle(snapshot);
    // An empty walk counts as failure, so the outputs are left untouched rather than set to zero.
    if (processCount == 0)
        return false;
    processes = processCount;
    threads = threadCount;
    DWORD handleCount = 0;
    handles = GetProcessHandleCount(GetCurrentProcess(), &handleCount) ? handleCount : 0;
    return true;
}

} // namespace win32_probes
