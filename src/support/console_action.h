#pragma once

// One operation of the support console: its button text, whether the button is drawn
// highlighted, the group it is listed under ("Inhalt", "Diagnose", "Kennung", "System") and
// the operation itself, which may return a message for the console to show and may fail.

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

struct ConsoleAction
{
    QString label;
    bool primary = false;
    QString group;
    std::function<QCoro::Task<std::optional<QString>>()> run;
};
