/*
 * Turns values into text for the support console: metric rows from one sample, I/O rates, display
 * modes, ForceKennungEntry history lines, log times, power-button labels, and the grouping of
 * console actions. A missing or unusable value mostly shows as a dash; an absent sample shows its
 * frame rate as "idle".
 */
#include "support/console_texts.h"

#include <QStringList>

namespace console_texts {

namespace {

const QString dash = QStringLiteral("—");

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

QString percentOrDash(const std::optional<int> &value)
{
    // An unset percentage becomes the dash, so a sample with only the system CPU gives "37 %
    // gesamt · — Player".
    return value ? QStringLiteral("%1 %").arg(*value) : dash;
}

QString cpuRow(const MetricSample &s)
{
    return percentOrDash(s.cpuSysPct) + QStringLiteral(" gesamt · ") + percentOrDash(s.cpuAppPct)
           + QStringLiteral(" Player");
}

QString ramRow(const MetricSample &s)
{
    // Written as a negation, so a NaN total yields the dash as well as 0 or less.
    if (!(s.ramTotalGb > 0))
        return dash;
    // A negative figure marks the player's RAM as unknown. For example, 3.24 of 7.8 GB at 42 %
    // with 512 MB gives "3.2/7.8 GB (42 %) · 512 MB Player".
    const QString app = s.ramAppMb >= 0 ? QString::number(s.ramAppMb) : dash;
    return QStringLiteral("%1/%2 GB (%3 %) · %4 MB Player")
        .arg(oneDecimal(s.ramUsedGb), oneDecimal(s.ramTotalGb), QString::number(s.ramPct), app);
}

QString diskRow(const MetricSample &s)
{
    QString text = QStringLiteral("frei ") + (s.diskFreeGb ? oneDecimal(*s.diskFreeGb) + QStringLiteral(" GB") : dash);
    // An unset content size is left out entirely, while unset free space shows as "frei —".
    if (s.contentGb)
        text += QStringLiteral(" · Content ") + oneDecimal(*s.contentGb) + QStringLiteral(" GB");
    return text;
}

QString frameRow(const MetricSample &s)
{
    // Zero fps shows "idle" instead of the jank figures; the worst frame time is rounded to whole
    // ms.
    if (s.fps == 0)
        return QStringLiteral("idle");
    return QStringLiteral("%1/s · Jank %2 · max %3 ms")
        .arg(QString::number(s.fps), QString::number(s.jank), QString::number(s.worstMs, 'f', 0));
}

} // namespace

QList<MetricRow> metricRows(const std::optional<MetricSample> &sample)
{
    // Without a sample, the same five rows keep their labels and order.
    if (!sample)
        return {{QStringLiteral("CPU"), dash},
                {QStringLiteral("RAM"), dash},
                {QStringLiteral("Speicher"), dash},
                {QStringLiteral("IO"), dash},
                {QStringLiteral("FPS"), QStringLiteral("idle")}};
    const MetricSample &s = *sample;
    return {{QStringLiteral("CPU"), cpuRow(s)},
            {QStringLiteral("RAM"), ramRow(s)},
            {QStringLiteral("Speicher"), diskRow(s)},
            {QStringLiteral("IO"), QStringLiteral("R ") + ioRate(s.ioReadBps) + QStringLiteral(" · W ") + ioRate(s.ioWriteBps)},
            {QStringLiteral("FPS"), frameRow(s)}};
}

QString ioRate(qint64 bytesPerSecond)
{
    constexpr qint64 mib = 1024 * 1024;
    // Below 1 MiB the rate is whole KB/s, otherwise one decimal of MB/s: 512000 gives "500 KB/s",
    // and 2621440 gives "2.5 MB/s".
    if (bytesPerSecond < mib)
        return QString::number(double(bytesPerSecond) / 1024.0, 'f', 0) + QStringLiteral(" KB/s");
    return oneDecimal(double(bytesPerSecond) / double(mib)) + QStringLiteral(" MB/s");
}

QString modeLabel(const DisplayMode &mode)
{
    QString text = QStringLiteral("%1 × %2").arg(mode.width).arg(mode.height);
    // A rate below 1 is left out, giving "1920 × 1080" instead of "1920 × 1080 @ 60 Hz".
    if (mode.refreshHz >= 1)
        text += QStringLiteral(" @ %1 Hz").arg(mode.refreshHz);
    return text;
}

bool sameMode(const DisplayMode &a, const DisplayMode &b)
{
    return a.width == b.width && a.height == b.height && a.refreshHz == b.refreshHz;
}

QString historyLine(const ForceKennungEntry &entry)
{
    // activatedAt is milliseconds since the epoch, shown in local time as year-month-day
    // hours:minutes with zero padding.
    const QDateTime used = QDateTime::fromMSecsSinceEpoch(entry.activatedAt, Qt::LocalTime);
    const QDate d = used.date();
    const QTime t = used.time();
    QStringList parts{QStringLiteral("%1-%2-%3 %4:%5")
                          .arg(d.year())
                          .arg(d.month(), 2, 10, QLatin1Char('0'))
                          .arg(d.day(), 2, 10, QLatin1Char('0'))
                          .arg(t.hour(), 2, 10, QLatin1Char('0'))
                          .arg(t.minute(), 2, 10, QLatin1Char('0'))};
    // Empty names are skipped, so no empty field sits between separators.
    for (const QString &name : {entry.bildschirmName, entry.mandantName})
        if (!name.isEmpty())
            parts << name;
    return parts.join(QStringLiteral("  ·  "));
}

QString logTime(const QDateTime &time)
{
    const QTime t = time.toLocalTime().time();
    return QStringLiteral("%1:%2:%3")
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'));
}

QList<PowerButton> powerButtons()
{
    return {{QStringLiteral("off"), QStringLiteral("Aus (extern)")},
            {QStringLiteral("live"), QStringLiteral("Nur Display")},
            {QStringLiteral("suspend"), QStringLiteral("PC-Ruhezustand")},
            {QStringLiteral("hwtimer"), QStringLiteral("Samsung-Panel")}};
}

QString powerLabel(const QString &key)
{
    for (const PowerButton &button : powerButtons())
        if (button.key == key)
            return button.label;
    // An unknown key is shown as it is.
    return key;
}

QList<ActionGroup> actionGroups(const QList<ConsoleAction> &actions)
{
    QList<ActionGroup> groups;
    for (const QString &name : {QStringLiteral("Inhalt"), QStringLiteral("Diagnose"), QStringLiteral("Kennung"),
                                QStringLiteral("System")}) {
        ActionGroup group{name.toUpper(), {}};
        // Stores indices into `actions`, in a group order fixed by the list above. Groups System,
        // Inhalt, System give INHALT [1] and SYSTEM [0, 2]; actions of any other group appear
        // nowhere.
        for (int i = 0; i < actions.size(); ++i)
            if (actions.at(i).group == name)
                group.actions << i;
        if (!group.actions.isEmpty())
            groups << group;
    }
    return groups;
}

} // namespace console_texts
