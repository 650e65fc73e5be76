#pragma once

// Which action a key press asks for. Remote-control keys drive the customer menu and the
// orientation; function keys the technicians' tools. Pure: the shell passes the bits of screen
// state the decision needs and carries the action out.

#include "app/remote_keys.h"

#include <QObject>

namespace key_router {
Q_NAMESPACE

enum class KeyAction {
    none,                // not the shell's key
    toggleHud,           // F2
    toggleDesignOverlay, // Ctrl+F2
    toggleConsole,       // F3
    exitPlayer,          // F4
    manualSync,          // F5
    fullResync,          // Ctrl+F5
    toggleRegistration,  // F9
    toggleMenu,          // the remote's menu key
    menuPrevious,        // up or left in the open menu
    menuNext,            // down or right in the open menu
    closeMenu,           // back, or select on the close button
    portrait,            // channel up, or select on the portrait button
    landscape,           // channel down, or select on the landscape button
};
Q_ENUM_NS(KeyAction)

// The screen state a key's meaning depends on.
struct KeyContext
{
    bool menuOpen = false;
    remote_keys::CustomerMenuButton menuSelection = remote_keys::CustomerMenuButton::close;
    bool running = false; // content plays (not the splash or the registration screen)
};

// The action of a key event; key-down only, so a held key acts once (auto-repeat and key-up
// give `none`).
KeyAction route(int key, int modifiers, bool pressed, bool autoRepeat, const KeyContext &context);

} // namespace key_router
