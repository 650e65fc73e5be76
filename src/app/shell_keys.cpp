// The shell's keyboard and remote-control handling: remote keys drive the customer menu and
// the orientation, function keys the technicians' tools.
#include "player_shell.h"

#include "storage/unhandled.h"

using remote_keys::CustomerMenuButton;
using remote_keys::RemoteAction;

namespace {

// Log text for a toggled tool: "ein" when on, "aus" when off.
QString onOff(bool on)
{
    return on ? QStringLiteral("ein") : QStringLiteral("aus");
}

// Moves the menu selection one step back: close, landscape, portrait, close; the final return
// covers values outside the enum.
CustomerMenuButton previousButton(CustomerMenuButton button)
{
    switch (button) {
    case CustomerMenuButton::portrait:
        return CustomerMenuButton::close;
    case CustomerMenuButton::landscape:
        return CustomerMenuButton::portrait;
    case CustomerMenuButton::close:
        return CustomerMenuButton::landscape;
    }
    return CustomerMenuButton::close;
}

// One step forward: portrait, landscape, close, portrait.
CustomerMenuButton nextButton(CustomerMenuButton button)
{
    switch (button) {
    case CustomerMenuButton::portrait:
        return CustomerMenuButton::landscape;
    case CustomerMenuButton::landscape:
        return CustomerMenuButton::close;
    case CustomerMenuButton::close:
        return CustomerMenuButton::portrait;
    }
    return CustomerMenuButton::close;
}

} // namespace

// Returns true when the key was consumed. A key mapped to a remote action that _handleRemote
// declines (for example, because the menu is closed) still reaches the function-key switch.
bool PlayerShell::_onKey(int key, int modifiers, bool pressed, bool autoRepeat)
{
    // Key-down only: a held key toggles once.
    if (!pressed || autoRepeat)
        return false;
    if (const auto action = remote_keys::remoteActionFor(key); action && _handleRemote(*action))
        return true;

    const bool control = (modifiers & Qt::ControlModifier) != 0;
    // Logging happens only when a sync engine exists; the toggles themselves do not depend on it.
    SyncLog *log = _syncEngine ? _syncEngine->log() : nullptr;
    switch (key) {
    case Qt::Key_F2:
        // Ctrl+F2 toggles the design overlay and plain F2 the diagnostics HUD; each toggle
        // rebuilds the screen before it is logged.
        if (control) {
            _designOverlay = !_designOverlay;
            _rebuild();
            if (log)
                log->add(QStringLiteral("Design-Overlay %1 (Strg+F2).").arg(onOff(_designOverlay)), LogLevel::info);
        } else {
            _hudVisible = !_hudVisible;
            _rebuild();
            if (log)
                log->add(QStringLiteral("Diagnose-HUD %1 (F2).").arg(onOff(_hudVisible)), LogLevel::info);
        }
        return true;
    case Qt::Key_F3:
        _toggleConsole();
        return true;
    case Qt::Key_F4:
        _exitPlayer();
        return true;
    case Qt::Key_F5:
        // The manual sync runs as a spawned task so the key handler returns at once; Ctrl is
        // passed on to it, and its text result is discarded.
        unhandled::spawn([](QCoro::Task<QString> sync) -> QCoro::Task<void> {
            co_await std::move(sync);
        }(_manualSync(control)));
        return true;
    // Toggles the registration overlay; unlike F2, this is not logged.
    case Qt::Key_F9:
        _showRegistration = !_showRegistration;
        _rebuild();
        return true;
    default:
        return false;
    }
}

// Returns false for actions with nothing to do, so _onKey can try the key otherwise. Opening the
// menu always works and selects its close button; navigation, select and back act only while the
// menu is open.
bool PlayerShell::_handleRemote(RemoteAction action)
{
    switch (action) {
    case RemoteAction::openMenu:
        _menuOpen = !_menuOpen;
        if (_menuOpen)
            _menuSelection = CustomerMenuButton::close;
        _rebuild();
        return true;
    case RemoteAction::up:
    case RemoteAction::left:
        if (!_menuOpen)
            return false;
        _menuSelection = previousButton(_menuSelection);
        _rebuild();
        return true;
    case RemoteAction::down:
    case RemoteAction::right:
        if (!_menuOpen)
            return false;
        _menuSelection = nextButton(_menuSelection);
        _rebuild();
        return true;
    case RemoteAction::select:
        if (!_menuOpen)
            return false;
        _activateMenuButton(_menuSelection);
        return true;
    case RemoteAction::back:
        if (!_menuOpen)
            return false;
        _menuOpen = false;
        _rebuild();
        return true;
    case RemoteAction::portrait:
    case RemoteAction::landscape:
        // While content runs, only the open menu may turn the screen.
        if (!_menuOpen && _shellState == ShellState::running)
            return false;
        _setOrientation(action == RemoteAction::portrait);
        return true;
    }
    return false;
}

// Portrait and landscape turn the screen but leave the menu open; only the close button closes it.
void PlayerShell::_activateMenuButton(CustomerMenuButton button)
{
    switch (button) {
    case CustomerMenuButton::portrait:
        _setOrientation(true);
        break;
    case CustomerMenuButton::landscape:
        _setOrientation(false);
        break;
    case CustomerMenuButton::close:
        _menuOpen = false;
        _rebuild();
        break;
    }
}

void PlayerShell::_setOrientation(bool portrait)
{
    // Portrait is one quarter turn and landscape none; choosing the current orientation again
    // neither rebuilds nor logs.
    const int turns = portrait ? 1 : 0;
    if (_quarterTurns == turns)
        return;
    _quarterTurns = turns;
    _rebuild();
    if (_syncEngine)
        _syncEngine->log()->add(QStringLiteral("Orientierung: %1 (Fernbedienung).")
                                    .arg(portrait ? QStringLiteral("Hochformat") : QStringLiteral("Querformat")),
                                LogLevel::info);
}
