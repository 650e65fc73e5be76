// One sync run in a process of its own, so that a test can kill it in the middle:
//   qiro_sync_once <data root> <service URL> <service namespace> <Kennung>
// Prints the run's log lines and, at the end, "done: <downloaded> <skipped> <failed>".
// Exits 0 when the run completed, 1 when it failed, 2 on wrong arguments.
#include "storage/identity.h"
#include "sync/qir_sync.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace {

QCoro::Task<void> runOnce(QirSync &sync)
{
    int code = 1;
    try {
        QCoro::Task<SyncOutcome> running = sync.run();
        const SyncOutcome outcome = co_await std::move(running);
        std::printf("done: %d %d %d\n", outcome.downloaded, outcome.skipped, outcome.failed);
        code = 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
    }
    std::fflush(stdout);
    QCoreApplication::exit(code);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: qiro_sync_once <data root> <service URL> <service namespace> <Kennung>\n");
        return 2;
    }
    DeviceIdentity identity;
    identity.kennung = args[4];
    identity.name = QStringLiteral("sync-once");
    QirSync sync(identity);
    sync.dataRoot = args[1];
    sync.serviceUrl = args[2];
    sync.serviceNamespace = args[3];
    sync.log = [](const QString &text, LogLevel) {
        std::printf("%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    };

    // Started from the running loop, so that exit() always finds it running.
    QCoro::Task<void> run;
    QTimer::singleShot(0, &app, [&] { run = runOnce(sync); });
    return app.exec();
}
