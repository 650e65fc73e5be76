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
#include <QTimer>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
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

class PinPad;

class SupportConsole : public QObject
{
    Q_OBJECT
    Q_PROPERTY(View view READ view NOTIFY changed)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY changed)
    Q_PROPERTY(QString effectiveKennung READ effectiveKennung NOTIFY changed)
    Q_PROPERTY(QString ownKennung READ ownKennung NOTIFY changed)
    Q_PROPERTY(bool forceActive READ forceActive NOTIFY changed)
    Q_PROPERTY(QVariantList infoRows READ infoRows NOTIFY infoRowsChanged)
    Q_PROPERTY(QVariantList metricRows READ metricRows NOTIFY metricRowsChanged)
    Q_PROPERTY(bool showGraphs READ showGraphs NOTIFY changed)
    Q_PROPERTY(QObject *sampler READ sampler CONSTANT)
    Q_PROPERTY(QString currentModeLabel READ currentModeLabel NOTIFY changed)
    Q_PROPERTY(QString displayNote READ displayNote NOTIFY changed)
    Q_PROPERTY(QVariantList modes READ modes NOTIFY modesChanged)
    Q_PROPERTY(int logLevel READ logLevel NOTIFY changed)
    Q_PROPERTY(QVariantList logChips READ logChips NOTIFY logChipsChanged)
    Q_PROPERTY(QVariantList logLines READ logLines NOTIFY logLinesChanged)
    Q_PROPERTY(QVariantList buttonGroups READ buttonGroups NOTIFY buttonGroupsChanged)
    Q_PROPERTY(int pinDigitCount READ pinDigitCount NOTIFY changed)
    Q_PROPERTY(QString pinError READ pinError NOTIFY changed)
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    Q_PROPERTY(int recordedCount READ recordedCount NOTIFY changed)
    Q_PROPERTY(bool recordingBusy READ recordingBusy NOTIFY changed)
    Q_PROPERTY(QString recordingStatus READ recordingStatus NOTIFY changed)
    Q_PROPERTY(QString powerMode READ powerMode NOTIFY changed)
    Q_PROPERTY(QVariantList powerButtons READ powerButtons NOTIFY powerButtonsChanged)
    Q_PROPERTY(bool powerBusy READ powerBusy NOTIFY changed)
    Q_PROPERTY(QString powerStatus READ powerStatus NOTIFY changed)
    Q_PROPERTY(bool warmPool READ warmPool NOTIFY changed)
    Q_PROPERTY(bool modeBusy READ modeBusy NOTIFY changed)
    Q_PROPERTY(QString modeStatus READ modeStatus NOTIFY changed)
    Q_PROPERTY(QVariantList history READ history NOTIFY historyChanged)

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

    View view() const { return _view; }
    QString statusMessage() const { return _statusMessage; }
    QString effectiveKennung() const { return _inputs.effectiveKennung; }
    QString ownKennung() const { return _inputs.ownKennung; }
    bool forceActive() const { return _inputs.forceActive; }
    // {label, value, error}: the info rows without "Kennung"; `error` marks a "Letzter Fehler"
    // other than "—".
    QVariantList infoRows() const { return _infoRows; }
    // {label, value} from the sampler's newest sample.
    QVariantList metricRows() const { return _metricRows; }
    bool showGraphs() const { return _showGraphs; }
    QObject *sampler() const;
    QString currentModeLabel() const;
    QString displayNote() const;
    // {label, current} per offered mode.
    QVariantList modes() const { return _modes; }
    int logLevel() const { return int(_inputs.logLevel); }
    // {level, label, selected}: error, warn, info, trace.
    QVariantList logChips() const { return _logChips; }
    // {time, label, level, message}: the entries at or above the level, newest first.
    QVariantList logLines() const { return _logLines; }
    // {title, buttons: [{index, label, primary}]}: "SUPPORT" (index -1: the support menu), then
    // the action groups.
    QVariantList buttonGroups() const { return _buttonGroups; }
    int pinDigitCount() const;
    QString pinError() const;
    bool recording() const;
    int recordedCount() const;
    bool recordingBusy() const { return _recordingBusy; }
    QString recordingStatus() const { return _recordingStatus; }
    QString powerMode() const { return _inputs.powerMode; }
    // {key, label, primary}.
    QVariantList powerButtons() const { return _powerButtons; }
    bool powerBusy() const { return _powerBusy; }
    QString powerStatus() const { return _powerStatus; }
    bool warmPool() const { return _inputs.warmPool; }
    bool modeBusy() const { return _modeBusy; }
    QString modeStatus() const { return _modeStatus; }
    // {kennung (upper case), line}.
    QVariantList history() const { return _history; }

    Q_INVOKABLE void openSupportMenu();
    Q_INVOKABLE void back();
    Q_INVOKABLE void pressPin(const QString &key);
    Q_INVOKABLE void runAction(int index);
    Q_INVOKABLE void toggleGraphs();
    Q_INVOKABLE void setLogLevel(int level);
    // False (and the status line asks for one) when the trimmed text is empty.
    Q_INVOKABLE bool activateForce(const QString &text);
    Q_INVOKABLE void activateHistory(int index);
    Q_INVOKABLE void deactivateForce();
    Q_INVOKABLE void resetKennung();
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void setPowerMode(const QString &key);
    Q_INVOKABLE void testPower();
    Q_INVOKABLE void enablePower();
    Q_INVOKABLE void setWarmPool(bool on);
    Q_INVOKABLE void setDisplayMode(int index);

signals:
    // Every property but the lists below, which tell their own change only when their content
    // changed (so that the view keeps its rows, their focus and the log's scroll position).
    void changed();
    void infoRowsChanged();
    void metricRowsChanged();
    void modesChanged();
    void logChipsChanged();
    void logLinesChanged();
    void buttonGroupsChanged();
    void powerButtonsChanged();
    void historyChanged();

private:
    void _listenTo(SyncLog *log);
    // Recomputes the lists, tells those that changed, then emits changed().
    void _publish();
    QVariantList _buildInfoRows() const;
    QVariantList _buildMetricRows() const;
    QVariantList _buildModes() const;
    QVariantList _buildLogChips() const;
    QVariantList _buildLogLines() const;
    QVariantList _buildButtonGroups() const;
    QVariantList _buildPowerButtons() const;
    QVariantList _buildHistory() const;
    void _setView(View view);
    QCoro::Task<void> _runAction(ConsoleAction action);
    QCoro::Task<void> _resetKennung(std::function<QCoro::Task<std::optional<QString>>()> reset);
    QCoro::Task<void> _saveRecording(std::function<QCoro::Task<QString>()> save);
    QCoro::Task<void> _probePower(std::function<QCoro::Task<DisplayPowerProbe>()> probe);
    QCoro::Task<void> _enablePower(std::function<QCoro::Task<DisplayPowerResult>()> enable);
    QCoro::Task<void> _switchMode(std::function<QCoro::Task<DisplayModeResult>(DisplayMode)> apply, DisplayMode mode);

    QPointer<MetricsSampler> _sampler;
    std::function<SupportConsoleInputs()> _inputsFn;
    SupportConsoleInputs _inputs;
    QList<system_info::InfoRow> _shellRows;
    std::unique_ptr<PinPad> _pinPad;
    SyncLog _emptyLog;
    QPointer<SyncLog> _log;
    QMetaObject::Connection _logConnection;
    QTimer _refreshTimer;

    View _view = View::none;
    QString _statusMessage;
    QString _powerStatus;
    bool _powerBusy = false;
    QString _modeStatus;
    bool _modeBusy = false;
    bool _showGraphs = false;
    QString _recordingStatus;
    bool _recordingBusy = false;

    QVariantList _infoRows;
    QVariantList _metricRows;
    QVariantList _modes;
    QVariantList _logChips;
    QVariantList _logLines;
    QVariantList _buttonGroups;
    QVariantList _powerButtons;
    QVariantList _history;
};
