#pragma once

// The support layer's C++ types as QML sees them: created by the shell, never by QML.

#include "support/diagnostics_hud.h"
#include "support/support_console.h"

#include <QQmlEngine>

struct SupportConsoleForeign
{
    Q_GADGET
    QML_FOREIGN(SupportConsole)
    QML_NAMED_ELEMENT(SupportConsole)
    QML_UNCREATABLE("created by the player shell")
};

struct DiagnosticsHudForeign
{
    Q_GADGET
    QML_FOREIGN(DiagnosticsHud)
    QML_NAMED_ELEMENT(DiagnosticsHud)
    QML_UNCREATABLE("created by the player shell")
};
