#pragma once

// The raw load values of the machine and of this process from kernel32 (Qt-free, plain C++
// types). Every call answers false (or an empty value) when Windows refuses; none throws.

#include <cstdint>
#include <string>

namespace win32_probes {

// Cumulative processor times in 100 ns units: the whole machine's idle and its total (kernel
// time includes idle), and this process's kernel + user.
bool systemTimes(std::uint64_t &idle, std::uint64_t &total);
bool processTimes(std::uint64_t &processTotal);

// Physical memory in bytes (GlobalMemoryStatusEx).
bool memory(std::uint64_t &totalBytes, std::uint64_t &availableBytes);

// This process's working set in bytes.
bool workingSet(std::uint64_t &bytes);

// This process's cumulative read and write transfer counts in bytes.
bool ioCounters(std::uint64_t &readBytes, std::uint64_t &writeBytes);

// Free and total bytes of the volume holding `path` (UTF-16).
bool diskSpace(const std::wstring &path, std::uint64_t &freeBytes, std::uint64_t &totalBytes);

} // namespace win32_probes
