#include "update_logic.h"

namespace update_logic {

QString platformKey()
{
#ifdef Q_OS_WIN
    return QStringLiteral("windows-x64");
#else
    return QStringLiteral("linux-x64");
#endif
}

} // namespace update_logic
