/*
 * Wraps QApplication::notify in a catch-all. An exception escaping event delivery is reported
 * through unhandled::report, and the event counts as not handled (false) instead of ending the
 * program.
 */
#include "player_application.h"

#include "storage/unhandled.h"
#include "ui/error_hooks.h"

#include <exception>

PlayerApplication::PlayerApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool PlayerApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        unhandled::report(QString::fromUtf8(e.what()));
    } catch (...) {
        unhandled::report(QStringLiteral("unknown error"));
    }
    return false;
}
