#pragma once

// The command lines that keep the operating system's notification pop-ups off the screen, and
// the German answers to how they ran. Windows switches the user's toasts off in the registry;
// on Linux the notification service of the desktop is paused, if there is one.

#include "device/tool_command.h"

namespace os_notifications {

// reg add …\PushNotifications /v ToastEnabled /t REG_DWORD /d 0 /f
ToolCommand windowsToastCommand();
// The answer to that run: done, the reg exit code with its error text, or not startable.
QString windowsToastAnswer(const ProcessResult &result);

// The Linux services in the order they are tried: dunst (paused), then GNOME's banners.
QList<ToolCommand> linuxPauseCommands();
// The verdict on one of them. GNOME's setting without GNOME's schema counts as missing, and a
// setting that only reached gsettings' in-memory stand-in (no session settings store) failed.
ToolAnswer judgeLinuxPause(const ToolCommand &command, const ProcessResult &result);
// The text for the log once the tools were tried.
QString linuxPauseSummary(const QList<ToolAnswer> &answers);

} // namespace os_notifications
