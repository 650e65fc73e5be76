#pragma once

#include <QStringList>

namespace player_config {

// The process's command-line arguments (without the program path), stored verbatim by the
// entry point so that a restart starts the program again with the same arguments.
inline QStringList launchArgs;

// True when the arguments contain exactly "--windowed"; otherwise the player runs as a kiosk.
bool isWindowed(const QStringList &args);

} // namespace player_config
