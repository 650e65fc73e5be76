/*
 * Turns one key event into a KeyAction with no side effects. route() drops key-up and auto-repeat
 * events, then asks remote_keys::remoteActionFor whether the key is a remote-control key and, if
 * so, lets remote() decide from the menu and running state. Only when that yields none does it try
 * the function keys, where the Control modifier picks between two actions for F2 and F5.
 */
#include "key_router.h"

using remote_keys::CustomerMenuButton;
using remote_keys::RemoteAction;

namespace key_router {

namespace {

// The arrow, select and back buttons act only while the menu is open; otherwise they give none,
// and route() still tries the key as a function key.
KeyAction remote(RemoteAction action, const KeyContext &context)
{
    switch (action) {
    case RemoteAction::openMenu:
        return KeyAction::toggleMenu;
    case RemoteAction::up:
    case RemoteAction::left:
        return context.menuOpen ? KeyAction::menuPrevious : KeyAction::none;
    case RemoteAction::down:
    case RemoteAction::right:
        return context.menuOpen ? KeyAction::menuNext : KeyAction::none;
    case RemoteAction::select:
        if (!context.menuOpen)
            return KeyAction::none;
        switch (context.menuSelection) {
        case CustomerMenuButton::portrait:
            return KeyAction::portrait;
        case CustomerMenuButton::landscape:
            return KeyAction::landscape;
        case CustomerMenuButton::close:
            return KeyAction::closeMenu;
        }
        // Reached only for a menuSelection value that the inner switch does not list.
        return KeyAction::none;
    case RemoteAction::back:
        return context.menuOpen ? KeyAction::closeMenu : KeyAction::none;
    case RemoteAction::portrait:
    case RemoteAction::landscape:
        // While content runs, only the open menu may turn the screen.
        if (!context.menuOpen && context.running)
            return KeyAction::none;
        return action == RemoteAction::portrait ? KeyAction::portrait : KeyAction::landscape;
    }
    return KeyAction::none;
}

} // namespace

KeyAction route(int key, int modifiers, bool pressed, bool autoRepeat, const KeyContext &context)
{
    if (!pressed || autoRepeat)
        return KeyAction::none;
    if (const auto action = remote_keys::remoteActionFor(key)) {
        // A remote action with no meaning in this context does not end the routing: the key is
        // still checked against the function keys below.
        if (const KeyAction routed = remote(*action, context); routed != KeyAction::none)
            return routed;
    }
    const bool control = (modifiers & Qt::ControlModifier) != 0;
    switch (key) {
    case Qt::Key_F2:
        return control ? KeyAction::toggleDesignOverlay : KeyAction::toggleHud;
    case Qt::Key_F3:
        return KeyAction::toggleConsole;
    case Qt::Key_F4:
        return KeyAction::exitPlayer;
    case Qt::Key_F5:
        return control ? KeyAction::fullResync : KeyAction::manualSync;
    case Qt::Key_F9:
        return KeyAction::toggleRegistration;
    default:
        return KeyAction::none;
    }
}

} // namespace key_router
