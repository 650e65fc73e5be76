/*
 * Checks the launch arguments for the windowed-mode flag.
 */
#include "player_config.h"

namespace player_config {

bool isWindowed(const QStringList &args)
{
    return args.contains(QStringLiteral("--windowed"), Qt::CaseSensitive);
}

} // namespace player_config
