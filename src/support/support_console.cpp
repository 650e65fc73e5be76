/*
 * Backs the support console view by turning a snapshot of SupportConsoleInputs, the metrics
 * sampler and a sync log into QVariantList properties. Every state change ends in _publish, which
 * rebuilds each list and signals only the lists whose contents changed. rebuild re-reads the
 * inputs through the supplied function and is triggered by a one-second timer, sampler changes,
 * log changes and completed actions. Long operations run as spawned coroutines that guard against
 * the console being destroyed during the await. Busy flags stop a second recording save, power
 * operation or mode switch from starting while one is running.
 */
#include "support/support_console.h"

#include "storage/unhandled.h"
#include "support/console_texts.h"
#include "support/metrics_sampler.h"
#include "support/pin_pad.h"

#include <QVariantMap>

#include <exception>

namespace {

// Rethrowing the captured exception is how its message is recovered. A std::exception yields its
// what() text; anything else becomes "unbekannter Fehler".
QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unbekannter Fehler");
    }
}

} // namespace

SupportConsole::SupportConsole(MetricsSampler *sampler, std::function<SupportConsoleInputs()> inputs,
                               const Clock &clock, std::function<void(const QString &)> log, QObject *parent)
    : QObject(parent)
    , _sampler(sampler)
    , _inputsFn(std::move(inputs))
{
    // The inputs are pulled once here so that the PIN pad, the log connection and the first
    // publish all see real values. Without an inputs function, the default-constructed inputs are
    // used.
    if (_inputsFn)
        _inputs = _inputsFn();
    if (_inputs.infoRows)
        _shellRows = _inputs.infoRows();
    _pinPad = std::make_unique<PinPad>(_inputs.supportPin, clock, std::move(log));
    _listenTo(_inputs.log);
    if (_sampler) {
        // The sampler is attached for the console's lifetime; the destructor detaches it.
        _sampler->attach();
        connect(_sampler, &MetricsSampler::changed, this, &SupportConsole::rebuild);
    }
    _refreshTimer.setInterval(1000);
    connect(&_refreshTimer, &QTimer::timeout, this, &SupportConsole::rebuild);
    _refreshTimer.start();
    // Publishing at the end lets the view read complete lists and emits the first change signals.
    _publish();
}

SupportConsole::~SupportConsole()
{
    _refreshTimer.stop();
    disconnect(_logConnection);
    if (_sampler) {
        // Disconnecting before detach means no queued changed signal reaches a console that is
        // being torn down.
        disconnect(_sampler, nullptr, this, nullptr);
        _sampler->detach();
    }
}

void SupportConsole::rebuild()
{
    if (_inputsFn)
        _inputs = _inputsFn();
    // When no infoRows callback is set, the rows are cleared here, whereas the constructor leaves
    // them untouched.
    _shellRows = _inputs.infoRows ? _inputs.infoRows() : QList<system_info::InfoRow>{};
    // A new inputs snapshot may carry a different log object, so the connection is re-pointed on
    // every rebuild.
    _listenTo(_inputs.log);
    _publish();
}

void SupportConsole::_publish()
{
    // Each list is replaced and its signal emitted only when the fresh build differs. For example,
    // an unchanged log leaves logLinesChanged silent, while changed() below fires on every
    // publish.
    const auto update = [this](QVariantList &list, QVariantList fresh, void (SupportConsole::*signal)()) {
        if (list == fresh)
            return;
        list = std::move(fresh);
        emit(this->*signal)();
    };
    update(_infoRows, _buildInfoRows(), &SupportConsole::infoRowsChanged);
    update(_metricRows, _buildMetricRows(), &SupportConsole::metricRowsChanged);
    update(_modes, _buildModes(), &SupportConsole::modesChanged);
    update(_logChips, _buildLogChips(), &SupportConsole::logChipsChanged);
    update(_logLines, _buildLogLines(), &SupportConsole::logLinesChanged);
    update(_buttonGroups, _buildButtonGroups(), &SupportConsole::buttonGroupsChanged);
    update(_powerButtons, _buildPowerButtons(), &SupportConsole::powerButtonsChanged);
    update(_history, _buildHistory(), &SupportConsole::historyChanged);
    emit changed();
}

void SupportConsole::_listenTo(SyncLog *log)
{
    // A missing log falls back to the member _emptyLog, so after the constructor _log always
    // points at a live object.
    SyncLog *wanted = log ? log : &_emptyLog;
    // This returns early when the same log is already connected, so the roughly once-a-second
    // rebuilds do not stack duplicate connections.
    if (_log == wanted && _logConnection)
        return;
    disconnect(_logConnection);
    _log = wanted;
    _logConnection = connect(wanted, &SyncLog::changed, this, &SupportConsole::rebuild);
}

void SupportConsole::_setView(View view)
{
    _view = view;
    // Switching views clears the PIN pad's digits and error, so a half-typed PIN never reappears.
    _pinPad->reset();
}

// ---- what the view shows

QVariantList SupportConsole::_buildInfoRows() const
{
    QVariantList rows;
    for (const auto &[label, value] : _shellRows) {
        // The "Kennung" row is left out of the info rows.
        if (label == QLatin1String("Kennung"))
            continue;
        // A row is marked as an error only when it is "Letzter Fehler" and its value is not the
        // "—" placeholder.
        rows << QVariantMap{{QStringLiteral("label"), label},
                            {QStringLiteral("value"), value},
                            {QStringLiteral("error"),
                             label == QLatin1String("Letzter Fehler") && value != QStringLiteral("—")}};
    }
    return rows;
}

QVariantList SupportConsole::_buildMetricRows() const
{
    QVariantList rows;
    // With no sampler, metricRows receives an empty sample.
    const auto sample = _sampler ? _sampler->latest() : std::nullopt;
    for (const auto &row : console_texts::metricRows(sample))
        rows << QVariantMap{{QStringLiteral("label"), row.label}, {QStringLiteral("value"), row.value}};
    return rows;
}

QObject *SupportConsole::sampler() const
{
    return _sampler.data();
}

QString SupportConsole::currentModeLabel() const
{
    const auto &current = _inputs.displayModes.current;
    return current ? current->label() : QStringLiteral("—");
}

QString SupportConsole::displayNote() const
{
    const QString &note = _inputs.displayModes.note;
    return note.isEmpty() ? QStringLiteral("Aktuelle Auflösung") : note;
}

QVariantList SupportConsole::_buildModes() const
{
    QVariantList list;
    const auto &current = _inputs.displayModes.current;
    for (const DisplayMode &mode : _inputs.displayModes.modes)
        list << QVariantMap{{QStringLiteral("label"), console_texts::modeLabel(mode)},
                            {QStringLiteral("current"), current && console_texts::sameMode(mode, *current)}};
    return list;
}

QVariantList SupportConsole::_buildLogChips() const
{
    QVariantList chips;
    for (LogLevel level : {LogLevel::error, LogLevel::warn, LogLevel::info, LogLevel::trace})
        chips << QVariantMap{{QStringLiteral("level"), int(level)},
                             {QStringLiteral("label"), logLevelLabel(level)},
                             {QStringLiteral("selected"), level == _inputs.logLevel}};
    return chips;
}

QVariantList SupportConsole::_buildLogLines() const
{
    QVariantList lines;
    if (!_log)
        return lines;
    const QList<LogEntry> &entries = _log->entries();
    // The entries are walked from the end, so the view lists the newest lines first. Entries below
    // the selected level are skipped.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (!logLevelAtLeast(it->level, _inputs.logLevel))
            continue;
        lines << QVariantMap{{QStringLiteral("time"), console_texts::logTime(it->time)},
                             {QStringLiteral("label"), logLevelLabel(it->level)},
                             {QStringLiteral("level"), int(it->level)},
                             {QStringLiteral("message"), it->message}};
    }
    return lines;
}

QVariantList SupportConsole::_buildButtonGroups() const
{
    const auto button = [](int index, const QString &label, bool primary) {
        return QVariantMap{{QStringLiteral("index"), index},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("primary"), primary}};
    };
    // The fixed SUPPORT group comes first. Its button carries index -1, which lies outside the
    // range runAction accepts, so pressing it never runs a console action through runAction.
    QVariantList groups{QVariantMap{{QStringLiteral("title"), QStringLiteral("SUPPORT")},
                                    {QStringLiteral("buttons"),
                                     QVariantList{button(-1, QStringLiteral("Support-Menü"), false)}}}};
    for (const auto &group : console_texts::actionGroups(_inputs.actions)) {
        QVariantList buttons;
        // The group's indices are used directly with at(), so actionGroups must return indices
        // that are valid in the same actions list.
        for (int index : group.actions) {
            const ConsoleAction &action = _inputs.actions.at(index);
            buttons << button(index, action.label, action.primary);
        }
        groups << QVariantMap{{QStringLiteral("title"), group.title}, {QStringLiteral("buttons"), buttons}};
    }
    return groups;
}

int SupportConsole::pinDigitCount() const
{
    return _pinPad->digitCount();
}

QString SupportConsole::pinError() const
{
    return _pinPad->error();
}

bool SupportConsole::recording() const
{
    return _sampler && _sampler->recording();
}

int SupportConsole::recordedCount() const
{
    return _sampler ? int(_sampler->recorded().size()) : 0;
}

QVariantList SupportConsole::_buildPowerButtons() const
{
    QVariantList list;
    for (const auto &button : console_texts::powerButtons())
        list << QVariantMap{{QStringLiteral("key"), button.key},
                            {QStringLiteral("label"), button.label},
                            {QStringLiteral("primary"), button.key == _inputs.powerMode}};
    return list;
}

QVariantList SupportConsole::_buildHistory() const
{
    QVariantList list;
    for (const ForceKennungEntry &entry : _inputs.forceHistory)
        list << QVariantMap{{QStringLiteral("kennung"), entry.kennung.toUpper()},
                            {QStringLiteral("line"), console_texts::historyLine(entry)}};
    return list;
}

// ---- what the view does

void SupportConsole::openSupportMenu()
{
    // With a force already active, the PIN step is skipped and the force view opens directly.
    _setView(_inputs.forceActive ? View::force : View::pin);
    _publish();
}

void SupportConsole::back()
{
    _setView(View::none);
    _publish();
}

void SupportConsole::pressPin(const QString &key)
{
    // Keys arriving while the PIN view is not shown are dropped, so they cannot build up a PIN.
    if (_view != View::pin)
        return;
    if (_pinPad->press(key))
        _setView(View::force);
    _publish();
}

void SupportConsole::runAction(int index)
{
    // Indices out of range and actions without a run callback are ignored.
    if (index < 0 || index >= _inputs.actions.size() || !_inputs.actions.at(index).run)
        return;
    // The action is copied because the coroutine awaits past later rebuilds, and each rebuild
    // replaces _inputs.actions.
    const ConsoleAction action = _inputs.actions.at(index);
    // The "…" status is published before the coroutine starts, so the view shows progress at once.
    _statusMessage = action.label + QStringLiteral(" …");
    _publish();
    unhandled::spawn(_runAction(action));
}

QCoro::Task<void> SupportConsole::_runAction(ConsoleAction action)
{
    // The guard goes null if the console is destroyed while the task is suspended. The check after
    // the await then stops any write to freed members.
    QPointer<SupportConsole> guard(this);
    QString text;
    try {
        auto running = action.run();
        const std::optional<QString> result = co_await std::move(running);
        // An action that yields no text clears the status message.
        text = result.value_or(QString());
    } catch (...) {
        // A thrown error is prefixed with the action label, so the status line shows which action
        // failed.
        text = action.label + QStringLiteral(": ") + errorText(std::current_exception());
    }
    if (!guard)
        co_return;
    _statusMessage = text;
    rebuild();
}

void SupportConsole::toggleGraphs()
{
    _showGraphs = !_showGraphs;
    _publish();
}

void SupportConsole::setLogLevel(int level)
{
    // Only integers from trace to error are accepted. Anything else is ignored, and no rebuild
    // happens.
    if (level < int(LogLevel::trace) || level > int(LogLevel::error))
        return;
    if (_inputs.onSetLogLevel)
        _inputs.onSetLogLevel(LogLevel(level));
    rebuild();
}

bool SupportConsole::activateForce(const QString &text)
{
    // The identifier is trimmed, so text made only of whitespace counts as empty and keeps the
    // view open with a hint.
    const QString kennung = text.trimmed();
    if (kennung.isEmpty()) {
        _statusMessage = QStringLiteral("Bitte eine Kennung eingeben.");
        _publish();
        return false;
    }
    if (_inputs.onActivateForce)
        _inputs.onActivateForce(kennung);
    _setView(View::none);
    rebuild();
    return true;
}

void SupportConsole::activateHistory(int index)
{
    if (index < 0 || index >= _inputs.forceHistory.size())
        return;
    // The stored identifier is passed to onActivateForce as recorded; only the history display
    // upper-cases it.
    const QString kennung = _inputs.forceHistory.at(index).kennung;
    if (_inputs.onActivateForce)
        _inputs.onActivateForce(kennung);
    _setView(View::none);
    rebuild();
}

void SupportConsole::deactivateForce()
{
    if (_inputs.onDeactivateForce)
        _inputs.onDeactivateForce();
    _setView(View::none);
    rebuild();
}

void SupportConsole::resetKennung()
{
    // Without an onResetKennung callback, the call does nothing at all, and the view is not reset.
    if (!_inputs.onResetKennung)
        return;
    unhandled::spawn(_resetKennung(_inputs.onResetKennung));
}

QCoro::Task<void> SupportConsole::_resetKennung(std::function<QCoro::Task<std::optional<QString>>()> reset)
{
    QPointer<SupportConsole> guard(this);
    std::optional<QString> text;
    try {
        auto running = reset();
        text = co_await std::move(running);
    } catch (...) {
        text = QStringLiteral("Kennung zurücksetzen: ") + errorText(std::current_exception());
    }
    if (!guard)
        co_return;
    // The view closes only after the reset completes. When the reset yields no text, the previous
    // status message stays.
    _setView(View::none);
    if (text)
        _statusMessage = *text;
    rebuild();
}

void SupportConsole::startRecording()
{
    // A start is refused while a save is still running or a recording is already in progress.
    if (!_sampler || _recordingBusy || _sampler->recording())
        return;
    _sampler->startRecording();
    _recordingStatus = QStringLiteral("Aufzeichnung läuft …");
    _publish();
}

void SupportConsole::stopRecording()
{
    if (!_sampler || _recordingBusy || !_sampler->recording())
        return;
    // The fallback save holds the sampler through a QPointer and returns an empty status if the
    // sampler is gone by the time it runs.
    QPointer<MetricsSampler> sampler = _sampler;
    auto save = _inputs.onSaveRecording;
    if (!save)
        save = [sampler]() -> QCoro::Task<QString> {
            co_return sampler ? sampler->saveRecording() : QString();
        };
    // The busy flag is set before the coroutine starts, and only _saveRecording clears it.
    _recordingBusy = true;
    _publish();
    unhandled::spawn(_saveRecording(std::move(save)));
}

QCoro::Task<void> SupportConsole::_saveRecording(std::function<QCoro::Task<QString>()> save)
{
    QPointer<SupportConsole> guard(this);
    QString text;
    try {
        auto running = save();
        text = co_await std::move(running);
    } catch (...) {
        text = errorText(std::current_exception());
    }
    if (!guard)
        co_return;
    _recordingBusy = false;
    _recordingStatus = text;
    rebuild();
}

void SupportConsole::setPowerMode(const QString &key)
{
    if (key == _inputs.powerMode)
        return;
    bool known = false;
    // Keys not offered by powerButtons are rejected, as is a key equal to the current mode.
    for (const auto &button : console_texts::powerButtons())
        known = known || button.key == key;
    if (!known)
        return;
    if (_inputs.onSetPowerMode)
        _inputs.onSetPowerMode(key);
    _powerStatus = QStringLiteral("Modus gesetzt: ") + console_texts::powerLabel(key);
    rebuild();
}

void SupportConsole::testPower()
{
    // A test or enable that is still running blocks both testPower and enablePower, because they
    // share _powerBusy.
    if (_powerBusy || !_inputs.probePower)
        return;
    _powerBusy = true;
    _powerStatus = QStringLiteral("Teste …");
    _publish();
    unhandled::spawn(_probePower(_inputs.probePower));
}

QCoro::Task<void> SupportConsole::_probePower(std::function<QCoro::Task<DisplayPowerProbe>()> probe)
{
    QPointer<SupportConsole> guard(this);
    QString text;
    try {
        auto running = probe();
        const DisplayPowerProbe result = co_await std::move(running);
        // The probe result is shown as a ready or not-ready mark followed by the probe's message.
        text = (result.ready ? QStringLiteral("✓ bereit") : QStringLiteral("• noch nicht bereit"))
               + QStringLiteral(" — ") + result.message;
    } catch (...) {
        text = errorText(std::current_exception());
    }
    if (!guard)
        co_return;
    _powerBusy = false;
    _powerStatus = text;
    rebuild();
}

void SupportConsole::enablePower()
{
    if (_powerBusy || !_inputs.enablePowerPrerequisites)
        return;
    _powerBusy = true;
    _powerStatus = QStringLiteral("Aktiviere … (Windows-Admin-Dialog beachten)");
    _publish();
    unhandled::spawn(_enablePower(_inputs.enablePowerPrerequisites));
}

QCoro::Task<void> SupportConsole::_enablePower(std::function<QCoro::Task<DisplayPowerResult>()> enable)
{
    QPointer<SupportConsole> guard(this);
    QString text;
    try {
        auto running = enable();
        const DisplayPowerResult result = co_await std::move(running);
        text = result.message;
    } catch (...) {
        text = errorText(std::current_exception());
    }
    if (!guard)
        co_return;
    _powerBusy = false;
    _powerStatus = text;
    rebuild();
}

void SupportConsole::setWarmPool(bool on)
{
    // A request that matches the current warm-pool state does nothing.
    if (on == _inputs.warmPool)
        return;
    if (_inputs.onSetWarmPool)
        _inputs.onSetWarmPool(on);
    rebuild();
}

void SupportConsole::setDisplayMode(int index)
{
    const auto &offered = _inputs.displayModes.modes;
    // Besides the busy flag, the index must fall inside the offered modes and an apply callback
    // must exist.
    if (_modeBusy || index < 0 || index >= offered.size() || !_inputs.onSetDisplayMode)
        return;
    // The mode is copied so that the coroutine keeps it even if a rebuild replaces the offered
    // list.
    const DisplayMode mode = offered.at(index);
    _modeBusy = true;
    _modeStatus = QStringLiteral("Schalte auf ") + console_texts::modeLabel(mode) + QStringLiteral(" …");
    _publish();
    unhandled::spawn(_switchMode(_inputs.onSetDisplayMode, mode));
}

QCoro::Task<void> SupportConsole::_switchMode(std::function<QCoro::Task<DisplayModeResult>(DisplayMode)> apply,
                                              DisplayMode mode)
{
    QPointer<SupportConsole> guard(this);
    QString text;
    try {
        auto running = apply(mode);
        const DisplayModeResult result = co_await std::move(running);
        text = result.message;
    } catch (...) {
        text = errorText(std::current_exception());
    }
    if (!guard)
        co_return;
    _modeBusy = false;
    _modeStatus = text;
    rebuild();
}
