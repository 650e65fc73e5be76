/*
 * Maps a Qt key code to a remote action with one switch; several keys share an action, so Key_Info
 * and Key_Menu both open the menu, and Key_Back and Key_Escape both go back.
 */
#include "remote_keys.h"

namespace remote_keys {

std::optional<RemoteAction> remoteActionFor(int key)
{
    switch (key) {
    case Qt::Key_Info:
    case Qt::Key_Menu:
        return RemoteAction::openMenu;
    case Qt::Key_Up:
        return RemoteAction::up;
    case Qt::Key_Down:
        return RemoteAction::down;
    case Qt::Key_Left:
        return RemoteAction::left;
    case Qt::Key_Right:
        return RemoteAction::right;
    // Qt delivers the numeric keypad's Enter as Key_Enter and the main Enter as Key_Return.
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return RemoteAction::select;
    case Qt::Key_Back:
    case Qt::Key_Escape:
        return RemoteAction::back;
    // The channel keys set the orientation: up gives portrait, down gives landscape.
    case Qt::Key_ChannelUp:
        return RemoteAction::portrait;
    case Qt::Key_ChannelDown:
        return RemoteAction::landscape;
    // Any other key, such as a letter, yields no action.
    default:
        return std::nullopt;
    }
}

} // namespace remote_keys
