#pragma once

#include <QStringList>

namespace shipped_fonts {

// Registers the shipped fonts (Montserrat, IBM Plex Mono, Arimo) with the application and
// returns the families that were registered. Needs a QGuiApplication.
QStringList load();

} // namespace shipped_fonts
