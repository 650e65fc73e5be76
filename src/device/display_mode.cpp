#include "display_mode.h"

#include <QHashFunctions>

QString DisplayMode::label() const
{
    return QString();
}

QString DisplayMode::toString() const
{
    return label();
}

size_t qHash(const DisplayMode &mode, size_t seed)
{
    return qHashMulti(seed, mode.width, mode.height, mode.refreshHz, mode.bitsPerPixel);
}

QList<DisplayMode> dedupeDisplayModes(const QList<DisplayMode> &modes)
{
    return modes;
}

QList<DisplayMode> sortDisplayModes(const QList<DisplayMode> &modes)
{
    return modes;
}

QList<DisplayMode> normalizeDisplayModes(const QList<DisplayMode> &modes)
{
    return sortDisplayModes(dedupeDisplayModes(modes));
}

QString availableModesSummary(const QList<DisplayMode> &)
{
    return QString();
}

DisplayModeResult mapChangeDisplayResult(int, const DisplayMode &)
{
    return {};
}
