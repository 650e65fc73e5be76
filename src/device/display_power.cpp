/*
 * Matches the setting text exactly and case-sensitively, so "Off" or " off" select applyLive.
 */
#include "display_power.h"

DisplayPowerAction displayPowerActionFor(const QString &mode)
{
    if (mode == QLatin1String("hwtimer"))
        return DisplayPowerAction::programTimer;
    if (mode == QLatin1String("suspend"))
        return DisplayPowerAction::suspendSystem;
    if (mode == QLatin1String("off"))
        return DisplayPowerAction::none;
    return DisplayPowerAction::applyLive;
}
