/*
 * Holds the screen's display state as plain fields and announces every change through the single
 * changed signal that all QML properties share, so each setter assigns first and emits last. The
 * toast is the only timed state: showToast sets the text and starts a single-shot timer whose
 * timeout clears it again.
 */
#include "screen_state.h"

#include "storage/debug_log.h"

using remote_keys::CustomerMenuButton;

namespace {

// Moves the customer menu's selection one step back through the cycle close, landscape, portrait,
// close; the trailing return covers values outside the enum.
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

// One step forward through the same cycle: portrait, landscape, close, portrait.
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

ScreenState::ScreenState(std::chrono::milliseconds second, QObject *parent)
    : QObject(parent)
    , _second(second)
{
    _toastTimer = new QTimer(this);
    _toastTimer->setSingleShot(true);
    // The timeout empties the optional, so toastVisible turns false and the view updates.
    connect(_toastTimer, &QTimer::timeout, this, [this] {
        _toastText.reset();
        emit changed();
    });
}

QString ScreenState::stateName(ShellState state)
{
    switch (state) {
    case ShellState::splash:
        return QStringLiteral("splash");
    case ShellState::onboarding:
        return QStringLiteral("onboarding");
    case ShellState::running:
        return QStringLiteral("running");
    }
    return {};
}

// Onboarding always reports "register"; running content reports it too while showRegistration is
// set, as the overlay over content.
QString ScreenState::bootState() const
{
    switch (_shellState) {
    case ShellState::splash:
        return QStringLiteral("splash");
    case ShellState::onboarding:
        return QStringLiteral("register");
    case ShellState::running:
        return _showRegistration ? QStringLiteral("register") : QStringLiteral("ready");
    }
    return QStringLiteral("splash");
}

QString ScreenState::registerMode() const
{
    return _shellState == ShellState::running ? QStringLiteral("info") : QStringLiteral("onboarding");
}

// Emits changed even when the state is the same; only an actual change is logged.
void ScreenState::setState(ShellState state)
{
    if (_shellState != state)
        dlog(QStringLiteral("shell"), QStringLiteral("Zustand: ") + stateName(state));
    _shellState = state;
    emit changed();
}

void ScreenState::setStatusText(const QString &text)
{
    _statusText = text;
    emit changed();
}

// The fields are set before setState, so its single changed emission carries all of them.
void ScreenState::showSplash(const QString &status)
{
    _statusText = status;
    _showRegistration = false;
    _consoleOpen = false;
    setState(ShellState::splash);
}

void ScreenState::setShowRegistration(bool shown)
{
    _showRegistration = shown;
    emit changed();
}

void ScreenState::toggleHud()
{
    _hudVisible = !_hudVisible;
    emit changed();
}

void ScreenState::toggleDesignOverlay()
{
    _designOverlay = !_designOverlay;
    emit changed();
}

// Emits nothing when the value is unchanged.
void ScreenState::setBlackout(bool blackout)
{
    if (_blackout == blackout)
        return;
    _blackout = blackout;
    emit changed();
}

void ScreenState::setConsoleOpen(bool open)
{
    _consoleOpen = open;
    emit changed();
}

// Closing keeps the last selection; only opening resets it to the close button.
void ScreenState::toggleMenu()
{
    _menuOpen = !_menuOpen;
    if (_menuOpen)
        _menuSelection = CustomerMenuButton::close;
    emit changed();
}

void ScreenState::setMenuOpen(bool open)
{
    _menuOpen = open;
    emit changed();
}

void ScreenState::selectPreviousMenuButton()
{
    _menuSelection = previousButton(_menuSelection);
    emit changed();
}

void ScreenState::selectNextMenuButton()
{
    _menuSelection = nextButton(_menuSelection);
    emit changed();
}

bool ScreenState::setQuarterTurns(int turns)
{
    if (_quarterTurns == turns)
        return false;
    _quarterTurns = turns;
    emit changed();
    return true;
}

// Stopping and restarting gives a replacing toast its full time: with the default second of 1000
// ms, the text clears 2000 ms after the last call.
void ScreenState::showToast(const QString &text)
{
    _toastTimer->stop();
    _toastText = text;
    emit changed();
    _toastTimer->start(_second * toastSeconds);
}

void ScreenState::stop()
{
    _toastTimer->stop();
}
