#pragma once

#include <QLoggingCategory>
#include <QString>

// Developer traces, one Qt logging category per subsystem. A category can be switched off
// without a rebuild, e.g. QT_LOGGING_RULES="qiro.nav.debug=false" or "qiro.*=false".
Q_DECLARE_LOGGING_CATEGORY(lcBoot)  // "qiro.boot": start-up
Q_DECLARE_LOGGING_CATEGORY(lcError) // "qiro.error": errors nobody caught, broken views
Q_DECLARE_LOGGING_CATEGORY(lcShell) // "qiro.shell": the shell's state changes
Q_DECLARE_LOGGING_CATEGORY(lcStage) // "qiro.stage": what the stage plays
Q_DECLARE_LOGGING_CATEGORY(lcNav)   // "qiro.nav": navigation between playlists
Q_DECLARE_LOGGING_CATEGORY(lcLib)   // "qiro.lib": building the library
Q_DECLARE_LOGGING_CATEGORY(lcSync)  // "qiro.sync": sync runs, downloads, the sync log
Q_DECLARE_LOGGING_CATEGORY(lcInfo)  // "qiro.info"
Q_DECLARE_LOGGING_CATEGORY(lcWarn)  // "qiro.warn"
Q_DECLARE_LOGGING_CATEGORY(lcOther) // "qiro.other": any other tag

namespace debug_log {

// The category of a tag ("sync" → qiro.sync); qiro.other for a tag not listed above.
const QLoggingCategory &category(const QString &tag);

} // namespace debug_log

// Developer trace: writes "qiro/{tag}: {message}" as a debug message when the tag's category
// (debug_log::category) is enabled. The text is exactly that, without a category prefix (the
// e2e scripts and the log file read it). Never fails, never stored. Tags in use: "boot",
// "error", "shell", "stage", "nav", "lib", "sync", "info", "warn".
void dlog(const QString &tag, const QString &message);
