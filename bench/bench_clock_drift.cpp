// How late the clock spot's drawn second changes after the true second boundary, over a run of
// a few minutes: the clock view (DigitalClockView on the real time) in a window of its own; each
// time its face is painted with a new second, the time since that second began is recorded.
// Prints one line per second and a summary (mean, max, and the trend: the means of the first
// and the last third, and the least-squares slope in ms per minute, which stays near 0 when the
// timer does not drift). Nothing is asserted.
//   bench_clock_drift [--seconds=N]   (default 180)
// The face reports a paint through a queued signal, so a figure includes the hop back to the
// UI thread but not the buffer swap after it.
#include "stage/clock_widget.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Sample
{
    double t;    // seconds since the start of the run
    qint64 late; // ms after the boundary of the second shown
};

double mean(const std::vector<Sample> &s, size_t from, size_t to)
{
    if (to <= from)
        return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(s[i].late);
    return sum / double(to - from);
}

// Least-squares slope of lateness over time, in ms per minute.
double slopePerMinute(const std::vector<Sample> &s)
{
    if (s.size() < 2)
        return 0;
    double mt = 0, ml = 0;
    for (const Sample &x : s) {
        mt += x.t;
        ml += double(x.late);
    }
    mt /= double(s.size());
    ml /= double(s.size());
    double num = 0, den = 0;
    for (const Sample &x : s) {
        num += (x.t - mt) * (double(x.late) - ml);
        den += (x.t - mt) * (x.t - mt);
    }
    return den > 0 ? num / den * 60 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    int seconds = 180;
    for (const QString &arg : app.arguments().mid(1)) {
        if (arg.startsWith(QLatin1String("--seconds=")))
            seconds = std::max(2, arg.mid(10).toInt());
    }

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setSource(QUrl(QStringLiteral("data:text/plain,import QtQuick\nimport Qiro.Stage\n"
                                       "Rectangle { width: 1088; height: 318; color: 'white'\n"
                                       "DigitalClockView { anchors.fill: parent; color: 'black' } }")));
    auto *face = view.rootObject() ? view.rootObject()->findChild<SevenSegmentClock *>(QStringLiteral("clockFace"))
                                   : nullptr;
    if (!face) {
        std::fprintf(stderr, "clock view not loaded\n");
        return 1;
    }
    view.show();

    std::vector<Sample> samples;
    int lastShown = -1;
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    QObject::connect(face, &SevenSegmentClock::painted, &app, [&] {
        const QDateTime now = QDateTime::currentDateTime();
        const int shown = face->secondOfDay();
        if (shown == lastShown)
            return;
        const bool first = lastShown < 0;
        lastShown = shown;
        if (first) // the first paint comes when the window opens, not on a boundary
            return;
        const int nowSecond = now.time().msecsSinceStartOfDay() / 1000;
        const int behind = ((nowSecond - shown) % 86400 + 86400) % 86400;
        const qint64 late = qint64(behind) * 1000 + now.time().msec();
        const double t = double(now.toMSecsSinceEpoch() - start) / 1000.0;
        samples.push_back({t, late});
        std::printf("%7.1f s  %s  late %4lld ms\n", t, qPrintable(face->text()), static_cast<long long>(late));
        std::fflush(stdout);
    });
    QTimer::singleShot(seconds * 1000, &app, &QGuiApplication::quit);
    app.exec();

    if (samples.empty()) {
        std::printf("no second change drawn\n");
        return 0;
    }
    qint64 worst = 0;
    for (const Sample &s : samples)
        worst = std::max(worst, s.late);
    const size_t third = samples.size() / 3;
    std::printf("\nchanges %zu in %d s (expected about %d)\n", samples.size(), seconds, seconds - 1);
    std::printf("late mean %.1f ms, max %lld ms\n", mean(samples, 0, samples.size()), static_cast<long long>(worst));
    std::printf("trend: first third mean %.1f ms, last third mean %.1f ms, slope %+.2f ms/min\n",
                mean(samples, 0, third), mean(samples, samples.size() - third, samples.size()), slopePerMinute(samples));
    return 0;
}
