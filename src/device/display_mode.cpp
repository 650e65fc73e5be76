/*
 * Normalises, labels and sums up display modes, and turns driver answers into results. Driver
 * entries pass through displayModeFromDriver; displayModeInfoFrom drops zero sizes, then removes
 * duplicates by size and rate and sorts in descending order. availableModesSummary groups the
 * rates of each size, and mapChangeDisplayResult words the answer to an apply.
 */
#include "display_mode.h"

#include <QHash>
#include <QHashFunctions>

#include <algorithm>

namespace {

const QChar times(0x00D7);

QString sizeKey(const DisplayMode &mode)
{
    return QString::number(mode.width) + times + QString::number(mode.height);
}

} // namespace

QString DisplayMode::label() const
{
    QString text = QString::number(width) + QLatin1Char(' ') + times + QLatin1Char(' ') + QString::number(height);
    // Any rate below 1, negative ones included, leaves out the " @ … Hz" part.
    if (refreshHz >= 1)
        text += QStringLiteral(" @ %1 Hz").arg(refreshHz);
    return text;
}

QString DisplayMode::toString() const
{
    if (bitsPerPixel >= 1)
        return label() + QStringLiteral(" · %1bpp").arg(bitsPerPixel);
    return label();
}

size_t qHash(const DisplayMode &mode, size_t seed)
{
    // Hashes the same four fields that the defaulted operator== compares, so equal modes hash
    // equally.
    return qHashMulti(seed, mode.width, mode.height, mode.refreshHz, mode.bitsPerPixel);
}

QList<DisplayMode> dedupeDisplayModes(const QList<DisplayMode> &modes)
{
    QList<DisplayMode> kept;
    QHash<QString, qsizetype> slotOfKey;
    for (const DisplayMode &mode : modes) {
        // The key ignores bitsPerPixel, so modes that differ only in depth collapse into one.
        // Because the test below is a strict >, the earlier mode wins on equal depth. For example,
        // 1920x1080@60 seen at 24 bpp and then at 32 bpp keeps the 32 bpp mode in the first one's
        // slot.
        const QString key = QStringLiteral("%1x%2@%3").arg(mode.width).arg(mode.height).arg(mode.refreshHz);
        const auto slot = slotOfKey.constFind(key);
        if (slot == slotOfKey.constEnd()) {
            slotOfKey.insert(key, kept.size());
            kept.append(mode);
        } else if (mode.bitsPerPixel > kept[*slot].bitsPerPixel) {
            kept[*slot] = mode;
        }
    }
    return kept;
}

QList<DisplayMode> sortDisplayModes(const QList<DisplayMode> &modes)
{
    QList<DisplayMode> sorted = modes;
    // A stable sort on width, height and rate only: modes equal in all three keep their input
    // order, and bitsPerPixel plays no part.
    std::stable_sort(sorted.begin(), sorted.end(), [](const DisplayMode &a, const DisplayMode &b) {
        if (a.width != b.width)
            return a.width > b.width;
        if (a.height != b.height)
            return a.height > b.height;
        return a.refreshHz > b.refreshHz;
    });
    return sorted;
}

QList<DisplayMode> normalizeDisplayModes(const QList<DisplayMode> &modes)
{
    return sortDisplayModes(dedupeDisplayModes(modes));
}

QString availableModesSummary(const QList<DisplayMode> &modes)
{
    if (modes.isEmpty())
        return QStringLiteral("—");
    QStringList sizes;
    QHash<QString, QStringList> ratesOfSize;
    for (const DisplayMode &mode : modes) {
        const QString size = sizeKey(mode);
        // Sizes are kept in order of first appearance, an order the QHash alone would lose.
        if (!ratesOfSize.contains(size)) {
            sizes.append(size);
            ratesOfSize.insert(size, {});
        }
        // A rate of 0 adds nothing, and rates are not deduplicated here. For example, 1920×1080 at
        // 60 and 50 plus 1280×720 at 0 gives "1920×1080 @60/50 · 1280×720".
        if (mode.refreshHz > 0)
            ratesOfSize[size].append(QString::number(mode.refreshHz));
    }
    QStringList groups;
    for (const QString &size : std::as_const(sizes)) {
        const QStringList &rates = ratesOfSize[size];
        groups.append(rates.isEmpty() ? size : size + QStringLiteral(" @") + rates.join(QLatin1Char('/')));
    }
    return groups.join(QStringLiteral(" · "));
}

DisplayModeResult mapChangeDisplayResult(int code, const DisplayMode &mode)
{
    switch (code) {
    case 0:
        return {DisplayModeStatus::ok, QStringLiteral("Umgeschaltet auf ") + mode.label()};
    case 1:
        return {DisplayModeStatus::needsRestart, mode.label() + QStringLiteral(" gesetzt — erst nach Neustart aktiv")};
    case -2:
        return {DisplayModeStatus::failed, QStringLiteral("Modus vom Treiber abgelehnt (BADMODE): ") + mode.label()};
    case -4:
    case -5:
        return {DisplayModeStatus::failed, QStringLiteral("Ungültige Umschalt-Parameter")};
    default:
        // Any other code appears with its number in the message.
        return {DisplayModeStatus::failed, QStringLiteral("Umschalten fehlgeschlagen (Code %1)").arg(code)};
    }
}

DisplayMode displayModeFromDriver(int width, int height, int bitsPerPixel, int frequency)
{
    // Frequencies of 1 or less, negatives included, become 0: 0 and 1 → 0, 60 → 60.
    return DisplayMode{width, height, frequency > 1 ? frequency : 0, bitsPerPixel};
}

DisplayModeInfo displayModeInfoFrom(std::optional<DisplayMode> current, const QList<DisplayMode> &enumerated)
{
    QList<DisplayMode> usable;
    for (const DisplayMode &mode : enumerated) {
        // Only exact zeros are dropped; the current mode is passed through unchanged even when it
        // is not among the listed modes.
        if (mode.width != 0 && mode.height != 0)
            usable.append(mode);
    }
    DisplayModeInfo info{current, normalizeDisplayModes(usable), QString()};
    if (info.modes.isEmpty())
        info.note = QStringLiteral("Keine Modi vom Treiber gemeldet");
    return info;
}
