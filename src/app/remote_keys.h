#pragma once

// Remote-control keys: customers operate the player with an infrared or Bluetooth remote
// whose keys arrive as ordinary logical keys. This table turns them into the actions that
// drive the customer menu and the screen orientation.

#include <QObject>

#include <optional>

namespace remote_keys {
Q_NAMESPACE

enum class RemoteAction { openMenu, up, down, left, right, select, back, portrait, landscape };
Q_ENUM_NS(RemoteAction)

// The buttons of the customer menu, in focus order.
enum class CustomerMenuButton { portrait, landscape, close };
Q_ENUM_NS(CustomerMenuButton)

// The remote action of a logical key (a Qt::Key value); none for any other key.
std::optional<RemoteAction> remoteActionFor(int key);

} // namespace remote_keys
