// qiro-launcher: owns the A/B install slots and starts the player from the right one.
//
//   qiro-launcher [--root <installation folder>] [options] [-- <player arguments>]
//
// Without --root the installation is the folder of this executable (the installer puts the
// launcher next to the slots a/ and b/). The service manager (Linux) or the autostart entry
// (Windows) starts it; it ends with the player's code 0, or when asked to end.

#include "launcher/launcher_core.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
#include "launcher/windows/console_stop_win32.h"
#endif

namespace {

#ifdef Q_OS_UNIX
// SIGTERM and SIGINT are written into a pipe by the handler and read on the event loop, where
// the launcher can end its player in order.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void watchStopSignals(LauncherCore *core)
{
    if (::pipe(signalPipe) != 0)
        return;
    for (const int fd : signalPipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, core);
    QObject::connect(notifier, &QSocketNotifier::activated, core, [core] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        core->stop();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
#endif

#ifdef Q_OS_WIN
// Ctrl+C, closing the console and the like: queued to the launcher's thread.
LauncherCore *stopTarget = nullptr;

void watchStopSignals(LauncherCore *core)
{
    stopTarget = core;
    win32::watchConsoleStop([] { QMetaObject::invokeMethod(stopTarget, &LauncherCore::stop, Qt::QueuedConnection); },
                            5'000);
}
#endif

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const auto parsed = parseLauncherArguments(app.arguments().mid(1));
    if (const QString *error = std::get_if<QString>(&parsed)) {
        const QByteArray text = (*error + QLatin1Char('\n') + launcherUsage()).toUtf8();
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
        return 2;
    }
    LauncherOptions options = std::get<LauncherOptions>(parsed);
    options.root = QDir::cleanPath(QFileInfo(options.root.isEmpty() ? QCoreApplication::applicationDirPath() : options.root)
                                       .absoluteFilePath());

    LauncherLog log(options.root + QStringLiteral("/launcher.log"));
    LauncherCore core(options, &log);
    QObject::connect(&core, &LauncherCore::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    watchStopSignals(&core);
    QTimer::singleShot(0, &core, &LauncherCore::start);
    return app.exec();
}
