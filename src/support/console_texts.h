#pragma once

// The support console's text rules, kept apart from its state so that they can be checked as
// tables: the metric rows, the I/O rates, the display-mode buttons and their equality, the
// history cards, the log line's time, the power-saving buttons and the order of the action
// groups.

#include "device/display_mode.h"
#include "storage/identity.h"
#include "support/console_action.h"
#include "support/metrics_sampler.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace console_texts {

struct MetricRow
{
    QString label;
    QString value;
};

// "CPU", "RAM", "Speicher", "IO" and "FPS" from the newest sample; without a sample every value
// is "—" and the frame row "idle".
QList<MetricRow> metricRows(const std::optional<MetricSample> &sample);

// Below 1 MiB/s "N KB/s" (no decimals), else "N.N MB/s".
QString ioRate(qint64 bytesPerSecond);

// "1920 × 1080", then " @ 60 Hz" when the refresh rate is at least 1.
QString modeLabel(const DisplayMode &mode);
// Width, height and refresh rate equal (the bit depth does not count).
bool sameMode(const DisplayMode &a, const DisplayMode &b);

// "2026-03-02 10:05" (local time of the use) followed by the screen and tenant names that are
// not empty, joined by "  ·  ".
QString historyLine(const ForceKennungEntry &entry);

// "HH:MM:SS" of a log entry's local time.
QString logTime(const QDateTime &time);

struct PowerButton
{
    QString key;
    QString label;
};

// The off-hours power modes in the order of their buttons.
QList<PowerButton> powerButtons();
// The button text of a mode key; the key itself when it is not one of the four.
QString powerLabel(const QString &key);

struct ActionGroup
{
    QString title;      // the group name in upper case
    QList<int> actions; // indexes into the action list, in list order
};

// "Inhalt", "Diagnose", "Kennung", "System" in this order; empty groups and actions of any
// other group are left out.
QList<ActionGroup> actionGroups(const QList<ConsoleAction> &actions);

} // namespace console_texts
