#pragma once

// Ending the launcher from its console on Windows, without Qt: Ctrl+C, Ctrl+Break, closing the
// console window, logging off and shutting down call `onStop` (on a thread of the system's, so
// it must only queue the request). For the last three Windows ends the process once the handler
// returns, so the handler waits up to `graceMs` for the launcher to end its player first.

namespace win32 {

void watchConsoleStop(void (*onStop)(), unsigned long graceMs);

} // namespace win32
