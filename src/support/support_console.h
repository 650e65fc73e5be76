#pragma once

// The state of the support console while it is shown: which view is up (main view, PIN pad,
// support menu), the status line, the PIN pad, the busy flags and result boxes of the menu's
// sections, and the graphs switch. Everything it shows or changes comes from the shell through
// `SupportConsoleInputs`, asked for again on every rebuild (once a second, and whenever the
// log or the sampler changes). The console owns no persistent data. Created when the console
// opens and deleted when it closes: creating it attaches to the metrics sampler, deleting it
// detaches. Results of operations that finish after the console was deleted are dropped. UI
// thread only.

#include "device/display_mode.h"
#include "device/display_power.h"
#include "storage/clock.h"
#include "storage/identity.h"
#include "storage/sync_log.h"
#include "support/console_action.h"
#include "support/info_rows.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class MetricsSampler;

// What the shell hands the console on each rebuild.
struct SupportConsoleInputs
{
    QString effectiveKennung = QStringLiteral("—");
    std::function<QList<system_info::InfoRow>()> infoRows;
    QList<ConsoleAction> actions;
    SyncLog *log = nullptr; // the engine's log; null: an empty log
    LogLevel logLevel = LogLevel::warn;
    std::function<void(LogLevel)> onSetLogLevel;
    QString supportPin; // four digits
    QString ownKennung = QStringLiteral("—");
    bool forceActive = false;
    QList<ForceKennungEntry> forceHistory; // newest first
    std::function<void(const QString &)> onActivateForce;
    std::function<void()> onDeactivateForce;
    std::function<QCoro::Task<std::optional<QString>>()> onResetKennung;
    std::function<QCoro::Task<QString>()> onSaveRecording;
    QString powerMode = QStringLiteral("live");
    std::function<void(const QString &)> onSetPowerMode;
    // The PC-suspend driver's probe and prerequisites ("Test", "Aktivieren (Admin)").
    std::function<QCoro::Task<DisplayPowerProbe>()> probePower;
    std::function<QCoro::Task<DisplayPowerResult>()> enablePowerPrerequisites;
    bool warmPool = true;
    std::function<void(bool)> onSetWarmPool;
    DisplayModeInfo displayModes;
    std::function<QCoro::Task<DisplayModeResult>(DisplayMode)> onSetDisplayMode;
    // The content folder's size shown in the metrics table is the sampler's; nothing else here.
};

class SupportConsole : public QObject
{
    Q_OBJECT

public:
    enum class View { none, pin, force };
    Q_ENUM(View)

    // `inputs` is called on every rebuild; `clock` gives the PIN lock its "now"; `log`
    // receives the PIN pad's lock line.
    SupportConsole(MetricsSampler *sampler, std::function<SupportConsoleInputs()> inputs, const Clock &clock,
                   std::function<void(const QString &)> log = {}, QObject *parent = nullptr);
    ~SupportConsole() override;

    // Asks the shell for fresh inputs and tells the view (the refresh timer, the log and the
    // sampler call it; the shell calls it after it changed something the console shows).
    void rebuild();

signals:
    void changed();
};
