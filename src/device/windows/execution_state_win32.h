#pragma once

// The calling thread's execution state (kernel32 SetThreadExecutionState): whether Windows
// keeps the system and the display awake for it. Qt-free, plain C++ types.

#include <cstdint>

namespace win32_power {

inline constexpr std::uint32_t esContinuous = 0x80000000u;
inline constexpr std::uint32_t esSystemRequired = 0x00000001u;
inline constexpr std::uint32_t esDisplayRequired = 0x00000002u;

// Sets the flags for the calling thread (they last until it changes them or ends); returns the
// state before, 0 when Windows refused.
std::uint32_t setExecutionState(std::uint32_t flags);

} // namespace win32_power
