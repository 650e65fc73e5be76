#pragma once

#include <QString>

// Developer trace: writes "qiro/{tag}: {message}" to the debug output. Never fails, never
// stored. Tags in use: "boot", "error", "shell", "stage", "nav", "lib", "sync", "info", "warn".
void dlog(const QString &tag, const QString &message);
