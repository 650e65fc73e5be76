#pragma once

// Process, thread and handle counts from kernel32 (Qt-free, plain C++ types).

#include <cstdint>

namespace win32_probes {

// The machine's processes and threads (a Toolhelp snapshot: one entry per process, each with
// its thread count) and the handles this process holds open. False when the snapshot fails;
// a refused handle count leaves `handles` at 0.
bool processStats(std::uint64_t &processes, std::uint64_t &threads, std::uint64_t &handles);

} // namespace win32_probes
