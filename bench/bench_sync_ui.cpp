// How long the UI thread stalls during a sync, and how much memory a large answer takes.
//
//   bench_sync_ui [--answer-mb=20] [--store-mb=2048] [--small-files=4000] [--memory-mb=50] [--root=DIR]
//                 [--memory-only]
//
// A sync engine runs on this (the UI) thread with a 60 fps timer beside it, against an
// answer server in a child process on 127.0.0.1 (the same binary with --serve), so the
// server's work and memory are not measured. Phases:
//   idle          two seconds of nothing: the gaps the machine itself causes (a busy machine
//                 does not run the UI thread on time either), to read the others against
//   sync          a forced sync of an Update answer of --answer-mb (manifest and playlists)
//                 into an empty screen root
//   sync-again    the same answer once more (nothing new)
//   reset         the full reset of a store of --store-mb (sparse files of 1 MiB, quick to
//                 make, plus --small-files small files: deleting costs per entry), followed
//                 by a forced run that fails at once (the server refuses it), so the phase is
//                 the reset's own
//   memory        one sync run (no engine, no timer) of an answer of --memory-mb in a fresh
//                 root: the process's peak resident memory above what it held before, as a
//                 multiple of the answer's size (--memory-only: this phase alone, so that
//                 nothing earlier has left memory behind)
// Prints one line per phase:
//   phase=<name> seconds=<s> max_gap_ms=<ms> ticks=<n> [answer_bytes=<n>]
//   phase=memory answer_bytes=<n> rss_before_kb=<kb> peak_rss_kb=<kb> factor=<x>
// A tick gap is the time between two timer ticks; the goal is at most 50 ms. Nothing is
// asserted; the exit code is 1 only when a phase did not do its work.
//
// The server (the child): bench_sync_ui --serve --answer-mb=N prints "ports <good> <refusing>"
// and answers on <good>: PlayerStart and SendEvents with a short envelope, Update with the
// answer; on <refusing>: HTTP 500 to everything.

#include "device/system_clock.h"
#include "support/canned_server.h"
#include "storage/identity.h"
#include "sync/qir_sync.h"
#include "sync/soap_messages.h"
#include "sync/sync_engine.h"
#include "sync/windows1252.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace {

const QString kNamespace = QStringLiteral("http://qiro.local/signage/");

struct Options
{
    int answerMb = 20;
    int storeMb = 2048;
    int smallFiles = 4000;
    int memoryMb = 50;
    QString root;
    bool serve = false;
    bool memoryOnly = false;
};

std::optional<Options> parseOptions(const QStringList &arguments)
{
    Options o;
    for (const QString &a : arguments.mid(1)) {
        const QString value = a.section(u'=', 1);
        if (a.startsWith(QLatin1String("--answer-mb=")))
            o.answerMb = value.toInt();
        else if (a.startsWith(QLatin1String("--store-mb=")))
            o.storeMb = value.toInt();
        else if (a.startsWith(QLatin1String("--small-files=")))
            o.smallFiles = value.toInt();
        else if (a.startsWith(QLatin1String("--memory-mb=")))
            o.memoryMb = value.toInt();
        else if (a.startsWith(QLatin1String("--root=")))
            o.root = value;
        else if (a == QLatin1String("--serve"))
            o.serve = true;
        else if (a == QLatin1String("--memory-only"))
            o.memoryOnly = true;
        else
            return std::nullopt;
    }
    if (o.answerMb < 0 || o.storeMb < 0 || o.smallFiles < 0 || o.memoryMb < 0)
        return std::nullopt;
    return o;
}

// --- the answer ----------------------------------------------------------------------------

QString playlistXml(int p)
{
    QString s = QStringLiteral("<Playlist><DynamicName>8C4F2E71-0D3B-4A5E-9F21-%1_Bäckerei-%2.xml</DynamicName>"
                               "<EinteilungName>Bäckerei-%2.xml</EinteilungName><Type>Idle</Type><Head><Switch><Layouts>"
                               "<Layout><Name>Foyer</Name><Regionen>")
                    .arg(p, 12, 10, QLatin1Char('0'))
                    .arg(p);
    for (int r = 0; r < 8; ++r) {
        s += QStringLiteral("<Region><Id>a1b2c3d4-0000-4000-8000-%1</Id><Left>%2</Left><Top>0</Top><Width>960.5</Width>"
                            "<Height>1080</Height><ZIndex>%3</ZIndex><SektorTyp>0</SektorTyp>"
                            "<HintergrundFarbe>#FF000000</HintergrundFarbe><Opacity>1</Opacity></Region>")
                 .arg(r, 12, 10, QLatin1Char('0'))
                 .arg(r * 240)
                 .arg(r);
    }
    s += QStringLiteral("</Regionen></Layout></Layouts></Switch></Head><Body><Exclusives><Exclusive><Pars><Par><Sequenzen>");
    for (int q = 0; q < 120; ++q) {
        s += QStringLiteral("<Sequenz><Region>a1b2c3d4-0000-4000-8000-%1</Region><Content><Spot><Source>Spot-%2</Source>"
                            "<TransIn>FadeIn1s</TransIn><Dauer>10</Dauer><Aktiv>true</Aktiv>"
                            "<FileSource>Spot-%2.xap</FileSource></Spot></Content></Sequenz>")
                 .arg(q % 8, 12, 10, QLatin1Char('0'))
                 .arg(q);
    }
    s += QStringLiteral("</Sequenzen></Par></Pars></Exclusive></Exclusives></Body></Playlist>");
    return s;
}

// An Update answer of about `megabytes` MB on the wire: "Update" true, about half of the inner
// document a manifest of delete entries (files that do not exist: cheap for the download
// side), the other half playlists of about 50 KB.
QByteArray updateAnswer(int megabytes)
{
    // Escaping grows the markup by about half, Base64 by a third.
    const qsizetype innerTarget = qsizetype(double(megabytes) * 1024 * 1024 / 2.0);
    QString inner = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<UpdateResponse>"
                                   "<Update>true</Update><BildschirmVersionsnummer>42</BildschirmVersionsnummer>"
                                   "<BildschirmName>Foyer Süd</BildschirmName><UpdateIntervall>300</UpdateIntervall><Files>");
    for (int i = 0; inner.size() < innerTarget / 2; ++i) {
        inner += QStringLiteral("<DataServiceGetUpdateFile><UpdateTyp>1</UpdateTyp><FilePath>#contentroot#\\Alt</FilePath>"
                                "<FileName>Datei-%1</FileName><FileExtension>.jpg</FileExtension><FileUrl />"
                                "<FileHashKey /></DataServiceGetUpdateFile>")
                     .arg(i);
    }
    inner += QStringLiteral("</Files><Playlists>");
    for (int p = 0; inner.size() < innerTarget; ++p)
        inner += playlistXml(p);
    inner += QStringLiteral("</Playlists></UpdateResponse>");

    const QString ser = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<SerialisationObject>"
                                       "<SerType>x</SerType><SerContent>")
        + xml_text::escape(inner) + QStringLiteral("</SerContent></SerialisationObject>");
    inner.clear();
    QByteArray out = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                                       "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                                       "<UpdateResponse xmlns=\"http://qiro.local/signage/\"><UpdateResult>");
    out += windows1252::encode(ser).toBase64();
    out += QByteArrayLiteral("</UpdateResult></UpdateResponse></soap:Body></soap:Envelope>");
    return out;
}

// --- the server (child process) ------------------------------------------------------------

int serve(const Options &options)
{
    const QByteArray update = updateAnswer(options.answerMb);
    const QByteArray envelope = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                                                  "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                                  "<soap:Body><Ok/></soap:Body></soap:Envelope>");
    CannedServer good(httpResponse(200, envelope));
    good.answer(QStringLiteral("Update"), httpResponse(200, update));
    CannedServer refusing(httpResponse(500, "nein"));
    std::printf("ports %d %d %lld\n", good.port(), refusing.port(), static_cast<long long>(update.size()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// --- measuring -----------------------------------------------------------------------------

// A line of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 where there is no such file.
long statusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Ticks every 16 ms on this thread and keeps the longest gap between two ticks.
class TickGaps
{
public:
    TickGaps()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(16);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            if (_last >= 0)
                _maxGapNs = std::max(_maxGapNs, now - _last);
            _last = now;
            ++_ticks;
        });
    }
    void start()
    {
        _maxGapNs = 0;
        _ticks = 0;
        _clock.start();
        _last = 0;
        _timer.start();
    }
    void stop()
    {
        // The gap up to the end of the phase counts too.
        _maxGapNs = std::max(_maxGapNs, _clock.nsecsElapsed() - _last);
        _timer.stop();
    }
    double maxGapMs() const { return double(_maxGapNs) / 1e6; }
    double seconds() const { return double(_clock.nsecsElapsed()) / 1e9; }
    int ticks() const { return _ticks; }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = -1;
    qint64 _maxGapNs = 0;
    int _ticks = 0;
};

class NoClock : public SystemClockSetter
{
public:
    QCoro::Task<ClockSetResult> setUtc(QDateTime) override
    {
        co_return ClockSetResult{ClockSetStatus::unsupported, QStringLiteral("nicht im Benchmark")};
    }
};

std::unique_ptr<SyncEngine> makeEngine(const QString &root, quint16 port)
{
    DeviceIdentity id;
    id.kennung = QStringLiteral("BE000000-0000-4000-8000-000000000001");
    id.name = QStringLiteral("bench");
    SyncEngineOptions options;
    options.serviceUrl = QStringLiteral("http://127.0.0.1:%1/QirService.asmx").arg(port);
    options.serviceNamespace = kNamespace;
    options.clockSetter = std::make_shared<NoClock>();
    options.exchangeTimeout = std::chrono::milliseconds(120000);
    return std::make_unique<SyncEngine>(id, root, options);
}

// Sparse files of 1 MiB up to `megabytes`, and `smallFiles` files of 1 KiB, in folders of 100
// under content/ and Screens/. Returns the number of entries made.
int makeStore(const QString &root, int megabytes, int smallFiles)
{
    int entries = 0;
    const QByteArray kilobyte(1024, 'x');
    for (int i = 0; i < megabytes; ++i) {
        const QString folder = root + QStringLiteral("/content/Video-%1").arg(i / 100);
        if (i % 100 == 0 && QDir().mkpath(folder))
            ++entries;
        QFile f(folder + QStringLiteral("/clip-%1.mp4").arg(i));
        if (f.open(QIODevice::WriteOnly) && f.resize(1024 * 1024))
            ++entries;
    }
    for (int i = 0; i < smallFiles; ++i) {
        const QString folder = root + (i % 2 ? QStringLiteral("/content/Bundle-%1") : QStringLiteral("/Screens/Teil-%1"))
                                          .arg(i / 200);
        if (i % 200 < 2 && QDir().mkpath(folder))
            ++entries;
        QFile f(folder + QStringLiteral("/datei-%1.txt").arg(i));
        if (f.open(QIODevice::WriteOnly) && f.write(kilobyte) == kilobyte.size())
            ++entries;
    }
    return entries;
}

struct Server
{
    QProcess process;
    quint16 good = 0;
    quint16 refusing = 0;
    qint64 answerBytes = 0;

    bool start(int answerMb)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--serve"), QStringLiteral("--answer-mb=%1").arg(answerMb)});
        if (!process.waitForStarted(10000))
            return false;
        while (!process.canReadLine())
            if (!process.waitForReadyRead(120000))
                return false;
        const QList<QByteArray> parts = process.readLine().trimmed().split(' ');
        if (parts.size() != 4 || parts[0] != "ports")
            return false;
        good = quint16(parts[1].toUInt());
        refusing = quint16(parts[2].toUInt());
        answerBytes = parts[3].toLongLong();
        return true;
    }
    ~Server()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

QCoro::Task<int> measure(Options options)
{
    std::unique_ptr<QTemporaryDir> scratch;
    if (options.root.isEmpty()) {
        scratch = std::make_unique<QTemporaryDir>();
        options.root = scratch->path();
    }
    int failures = 0;
    TickGaps gaps;
    const auto report = [&gaps](const char *phase, const QString &extra = {}) {
        std::printf("phase=%s seconds=%.2f max_gap_ms=%.1f ticks=%d%s\n", phase, gaps.seconds(), gaps.maxGapMs(),
                    gaps.ticks(), qPrintable(extra));
        std::fflush(stdout);
    };

    if (!options.memoryOnly) {
        Server server;
        if (!server.start(options.answerMb)) {
            std::fprintf(stderr, "answer server did not start\n");
            co_return 1;
        }
        const QString root = options.root + QStringLiteral("/screen");
        std::unique_ptr<SyncEngine> engine = makeEngine(root, server.good);
        const QString answerBytes = QStringLiteral(" answer_bytes=%1").arg(server.answerBytes);

        gaps.start();
        QCoro::Task<void> idling = QCoro::sleepFor(std::chrono::seconds(2));
        co_await std::move(idling);
        gaps.stop();
        report("idle");

        for (const char *phase : {"sync", "sync-again"}) {
            gaps.start();
            QCoro::Task<void> syncing = engine->syncNow(true, true);
            co_await std::move(syncing);
            gaps.stop();
            report(phase, answerBytes);
            if (!engine->lastOk()) {
                std::fprintf(stderr, "%s failed: %s\n", phase, qPrintable(engine->lastError()));
                ++failures;
            }
        }
        engine.reset();

        // The reset, with the forced run after it refused at once by the server.
        const int entries = makeStore(root, options.storeMb, options.smallFiles);
        std::unique_ptr<SyncEngine> resetting = makeEngine(root, server.refusing);
        gaps.start();
        QCoro::Task<void> purging = resetting->purgeAndResync();
        co_await std::move(purging);
        gaps.stop();
        report("reset", QStringLiteral(" store_mb=%1 entries=%2").arg(options.storeMb).arg(entries));
        if (QFileInfo::exists(root + QStringLiteral("/content"))) {
            std::fprintf(stderr, "reset left content behind\n");
            ++failures;
        }
        resetting.reset();
    }

    // Peak memory of one run: nothing else big is alive in this process.
    if (options.memoryMb > 0) {
        Server server;
        if (!server.start(options.memoryMb)) {
            std::fprintf(stderr, "answer server did not start\n");
            co_return 1;
        }
        DeviceIdentity id;
        id.kennung = QStringLiteral("BE000000-0000-4000-8000-000000000002");
        QirSync sync(id);
        sync.serviceUrl = QStringLiteral("http://127.0.0.1:%1/QirService.asmx").arg(server.good);
        sync.serviceNamespace = kNamespace;
        sync.dataRoot = options.root + QStringLiteral("/memory");
        sync.exchangeTimeout = std::chrono::milliseconds(300000);
        const long before = statusKb("VmRSS");
        QString error;
        try {
            QCoro::Task<SyncOutcome> running = sync.run();
            const SyncOutcome outcome = co_await std::move(running);
            if (outcome.playlistsWritten == 0)
                error = QStringLiteral("no playlists written");
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        const long peak = statusKb("VmHWM");
        std::printf("phase=memory answer_bytes=%lld rss_before_kb=%ld peak_rss_kb=%ld factor=%.1f\n",
                    static_cast<long long>(server.answerBytes), before, peak,
                    double(peak - before) * 1024.0 / double(std::max<qint64>(1, server.answerBytes)));
        std::fflush(stdout);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "memory run failed: %s\n", qPrintable(error));
            ++failures;
        }
    }
    co_return failures > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const std::optional<Options> options = parseOptions(app.arguments());
    if (!options) {
        std::fprintf(stderr, "usage: bench_sync_ui [--answer-mb=N] [--store-mb=N] [--small-files=N] [--memory-mb=N] "
                             "[--root=DIR] [--memory-only]\n");
        return 2;
    }
    if (options->serve)
        return serve(*options);
    // The technicians' log lines would only blur the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));

    int code = 1;
    QCoro::Task<void> run;
    QTimer::singleShot(0, &app, [&] {
        run = [](Options o, int &out) -> QCoro::Task<void> {
            QCoro::Task<int> measuring = measure(std::move(o));
            out = co_await std::move(measuring);
            QCoreApplication::exit(0);
        }(*options, code);
    });
    app.exec();
    return code;
}
