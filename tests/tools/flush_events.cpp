// The delivery of buffered proof-of-play events in a process of its own, so that a test can
// kill it in the middle:
//   qiro_flush_events <buffer folder> <service URL> <service namespace> <Kennung>
// Loads the buffer folder, delivers it through the sync run's SendEvents, prints the log lines
// and, at the end, "done: <acknowledged> <left in the buffer>". Exits 0 when the delivery ran,
// 2 on wrong arguments.
#include "storage/identity.h"
#include "sync/player_events.h"
#include "sync/qir_sync.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

void print(const QString &text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

QCoro::Task<void> flushOnce(QirSync &sync, PlayerEventBuffer &buffer)
{
    QirSync *client = &sync;
    player_events::EventSender send = [client](QStringList eventXml) { return client->sendEvents(std::move(eventXml)); };
    QCoro::Task<int> flushing = player_events::flushEvents(&buffer, false, send, sync.log);
    const int acked = co_await std::move(flushing);
    buffer.flushPending();
    print(QStringLiteral("done: %1 %2").arg(acked).arg(buffer.count()));
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: qiro_flush_events <buffer folder> <service URL> <service namespace> <Kennung>\n");
        return 2;
    }
    DeviceIdentity identity;
    identity.kennung = args[4];
    identity.name = QStringLiteral("flush-events");
    QirSync sync(identity);
    sync.serviceUrl = args[2];
    sync.serviceNamespace = args[3];
    sync.log = [](const QString &text, LogLevel) { print(text); };
    PlayerEventBuffer buffer(args[1], Clock::system(), nullptr, sync.log);

    // Started from the running loop, so that exit() always finds it running.
    QCoro::Task<void> run;
    QTimer::singleShot(0, &app, [&] { run = flushOnce(sync, buffer); });
    return app.exec();
}
