/*
 * Thin wrappers over kernel32 calls: each one fills its output references only when the call
 * succeeds and returns false otherwise, so on failure the outputs keep whatever the caller put
 * there.
 */
#include "support/windows/system_probes_win32.h"

#include "device/windows/platform_win32.h"

#include <psapi.h>

namespace win32_probes {

namespace {

// Joins the two 32-bit halves into one count of 100 ns units; a high half of 1 and a low half of 5
// give 4294967301.
std::uint64_t count(const FILETIME &time)
{
    return (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

} // namespace

bool systemTimes(std::uint64_t &idle, std::uint64_t &total)
{
    FILETIME idleTime{}, kernelTime{}, userTime{};
    if (!GetSystemTimes(&idleTime, &kernelTime, &userTime))
        return false;
    idle = count(idleTime);
    total = count(kernelTime) + count(userTime);
    return true;
}

bool processTimes(std::uint64_t &processTotal)
{
    FILETIME creation{}, exit{}, kernelTime{}, userTime{};
    if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernelTime, &userTime))
        return false;
    processTotal = count(kernelTime) + count(userTime);
    return true;
}

bool memory(std::uint64_t &totalBytes, std::uint64_t &availableBytes)
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    // A reported total of zero counts as failure too.
    if (!GlobalMemoryStatusEx(&status) || status.ullTotalPhys == 0)
        return false;
    totalBytes = status.ullTotalPhys;
    availableBytes = status.ullAvailPhys;
    return true;
}

bool workingSet(std::uint64_t &bytes)
{
    // The kernel32 entry of the process-status call, so no extra import library is needed.
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        return false;
    // WorkingSetSize is a SIZE_T, widened here to 64 bits.
    bytes = counters.WorkingSetSize;
    return true;
}

bool ioCounters(std::uint64_t &readBytes, std::uint64_t &writeBytes)
{
    IO_COUNTERS counters{};
    if (!GetProcessIoCounters(GetCurrentProcess(), &counters))
        return false;
    readBytes = counters.ReadTransferCount;
    writeBytes = counters.WriteTransferCount;
    return true;
}

bool diskSpace(const std::wstring &path, std::uint64_t &freeBytes, std::uint64_t &totalBytes)
{
    ULARGE_INTEGER available{}, total{}, totalFree{};
    // An empty path returns false without calling Windows.
    if (path.empty() || !GetDiskFreeSpaceExW(path.c_str(), &available, &total, &totalFree))
        return false;
    // The free value is the volume's total free bytes, not `available`, which is the part open to
    // this caller's quota.
    freeBytes = totalFree.QuadPart;
    totalBytes = total.QuadPart;
    return true;
}

} // namespace win32_probes
