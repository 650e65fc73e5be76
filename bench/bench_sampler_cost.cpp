// The metrics sampler's own cost while the support console or the HUD shows it: the process's CPU
// time over a stretch without the sampler, then over a stretch of the same length with it
// attached (the platform's probes once a second, the content folder measured every 30 s, a frame
// reported 60 times a second as the window does). Both stretches run the same 60 Hz timer, so
// the difference is the sampler's. Prints both as % of one core and the difference.
//   bench_sampler_cost [--seconds=N] [--files=N]   (defaults: 60 s each, 2000 content files)
#include "support/metrics_sampler.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int argValue(const QStringList &args, const QString &name, int fallback)
{
    for (const QString &arg : args)
        if (arg.startsWith(name + u'='))
            return arg.mid(name.size() + 1).toInt();
    return fallback;
}

// Runs the event loop for `seconds` with a 60 Hz tick; returns % of one core used.
double stretch(int seconds, const std::function<void()> &tick)
{
    QTimer frames;
    frames.setTimerType(Qt::PreciseTimer);
    frames.setInterval(16);
    QObject::connect(&frames, &QTimer::timeout, tick);
    frames.start();
    const double cpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    frames.stop();
    return 100.0 * (processCpuSeconds() - cpu0) / (double(wall.nsecsElapsed()) / 1e9);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = argValue(args, QStringLiteral("--seconds"), 60);
    const int files = argValue(args, QStringLiteral("--files"), 2000);

    QTemporaryDir content;
    for (int i = 0; i < files; ++i) {
        const QString dir = content.filePath(QStringLiteral("bundle%1").arg(i / 50));
        QDir().mkpath(dir);
        QFile file(dir + QStringLiteral("/f%1.bin").arg(i));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(1024, 'x'));
    }

    QElapsedTimer since;
    since.start();
    const double without = stretch(seconds, [] {});

    MetricsSampler sampler;
    sampler.setContentDir(content.path());
    sampler.attach();
    const double with = stretch(seconds, [&] {
        const qint64 now = since.nsecsElapsed() / 1000;
        sampler.frameDrawn(now, 16.7);
    });
    const int samples = int(sampler.samples().size());
    sampler.detach();

    std::printf("stretches of %d s, %d content files\n", seconds, files);
    std::printf("  without the sampler: %6.3f %% of a core\n", without);
    std::printf("  with the sampler:    %6.3f %% of a core (%d samples)\n", with, samples);
    std::printf("  added by the sampler: %+.3f %% of a core (goal < 1)\n", with - without);
    return 0;
}
