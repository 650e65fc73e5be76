// One news ticker across the full width of a 1920 x 1080 window, as the stage shows it: a
// generated news file (several styled items and a separator) read by TickerSpotView at the
// stage scale of a 3840 x 2160 canvas. After a warm-up it records the scroll offset at every
// swapped frame for the measured seconds and prints, as key=value lines:
//   frames, seconds, fps, mean_step_px, step_sd_rel (standard deviation of the per-frame step
//   over its mean), still_frames (frames whose offset did not move), renderer.
// run_ticker.sh measures its CPU meanwhile.
//   bench_ticker [--seconds N] [--warmup N] [--direction left|right|up|down]
#include "ui/render_backend.h"
#include "ui/shipped_fonts.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

QString xmlEscaped(QString text)
{
    return text.replace(u'&', QLatin1String("&amp;")).replace(u'<', QLatin1String("&lt;")).replace(u'>', QLatin1String("&gt;"));
}

// Amount 2 with a 20 ms tick: 400 design px/s, 200 screen px/s at half scale.
QByteArray newsFile(const QString &direction)
{
    const QStringList items{
        QStringLiteral("<p><span style=\"font-size: 96px; color: #FFFFFF; background-color: #DD3C17\"><strong>Eilmeldung:</strong>"
                       "</span><span style=\"font-size: 96px; color: #FFFFFF\"> Neue Öffnungszeiten ab Montag</span></p>"),
        QStringLiteral("<p><span style=\"font-size: 96px; color: rgb(11, 187, 216)\">Wetter: sonnig, 21 °C</span></p>"),
        QStringLiteral("<p><span style=\"font-size: 96px; color: #F4F7F8; font-family: Arimo\">Kantine heute: Gemüselasagne "
                       "und Apfelstrudel</span></p>"),
    };
    QString news;
    for (const QString &item : items)
        news += QStringLiteral("<SingleNews><NewsText>%1</NewsText></SingleNews>").arg(xmlEscaped(item));
    const QString separator = QStringLiteral("<p><span style=\"font-size: 96px; color: #E09A3C\">+++</span></p>");
    const QString inner =
        QStringLiteral("<NewsSpot><ScrollingSettings><ScrollDirection>%1</ScrollDirection><ScrollAmount>2</ScrollAmount>"
                       "<TickSpeed><Milliseconds>20</Milliseconds></TickSpeed></ScrollingSettings><NSettings><News>%2"
                       "</News><ShowScrollSeperator>true</ShowScrollSeperator><Settings><Seperator>%3</Seperator>"
                       "</Settings></NSettings></NewsSpot>")
            .arg(direction, news, xmlEscaped(separator));
    return QStringLiteral("<SerialisationObject><SerType>Spots.News</SerType><SerContent>%1</SerContent>"
                          "</SerialisationObject>")
        .arg(xmlEscaped(inner))
        .toUtf8();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser args;
    args.addOption({QStringLiteral("seconds"), QStringLiteral("measured seconds"), QStringLiteral("n"), QStringLiteral("30")});
    args.addOption({QStringLiteral("warmup"), QStringLiteral("seconds before measuring"), QStringLiteral("n"), QStringLiteral("3")});
    args.addOption({QStringLiteral("direction"), QStringLiteral("left, right, up, down"), QStringLiteral("d"), QStringLiteral("left")});
    args.process(app);
    const double seconds = args.value(QStringLiteral("seconds")).toDouble();
    const double warmup = args.value(QStringLiteral("warmup")).toDouble();

    const render_backend::Decision renderer = render_backend::apply();
    shipped_fonts::load();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("news.class"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(newsFile(args.value(QStringLiteral("direction")))) < 0)
        return 1;
    file.close();

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    // A full-width strip of 240 design pixels at the bottom of the screen.
    view.setSource(QUrl(QStringLiteral("data:text/plain,import QtQuick\nimport Qiro.Stage\n"
                                       "Rectangle { color: '#121415'\n"
                                       "TickerSpotView { objectName: 'spot'; stageScale: 0.5; anchors.left: parent.left;"
                                       " anchors.right: parent.right; anchors.bottom: parent.bottom; height: 120 } }")));
    auto *spot = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("spot"));
    auto *ticker = spot->findChild<QQuickItem *>(QStringLiteral("ticker"));
    spot->setProperty("source", QUrl::fromLocalFile(path));
    view.setGeometry(0, 0, 1920, 1080);
    view.setFlag(Qt::FramelessWindowHint);
    view.show();

    std::vector<double> offsets;
    offsets.reserve(size_t(seconds * 240));
    QElapsedTimer clock;
    clock.start();
    bool measuring = false;
    QElapsedTimer measured;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [&] {
        if (measuring)
            offsets.push_back(ticker->property("offset").toDouble());
    });
    QTimer::singleShot(int(warmup * 1000), &app, [&] {
        measuring = true;
        measured.start();
    });
    QTimer::singleShot(int((warmup + seconds) * 1000), &app, [&] {
        measuring = false;
        const double elapsed = measured.elapsed() / 1000.0;
        std::vector<double> steps;
        int still = 0;
        for (size_t i = 1; i < offsets.size(); ++i) {
            steps.push_back(offsets[i] - offsets[i - 1]);
            if (offsets[i] == offsets[i - 1])
                ++still;
        }
        double mean = 0, sd = 0;
        for (double s : steps)
            mean += s;
        mean = steps.empty() ? 0 : mean / double(steps.size());
        for (double s : steps)
            sd += (s - mean) * (s - mean);
        sd = steps.size() > 1 ? std::sqrt(sd / double(steps.size() - 1)) : 0;
        std::printf("frames=%zu\nseconds=%.1f\nfps=%.1f\nmean_step_px=%.3f\nstep_sd_rel=%.4f\nstill_frames=%d\n"
                    "renderer=\"%s\"\n",
                    offsets.size(), elapsed, double(offsets.size()) / elapsed, mean, mean > 0 ? sd / mean : 0.0, still,
                    qPrintable(renderer.reason));
        std::fflush(stdout);
        app.quit();
    });
    return app.exec();
}
