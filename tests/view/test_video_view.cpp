// VideoView rendered with real clips made by ffmpeg: an H.264 and a VP9 clip show their colour
// where the fit puts them and report ready once, also with an audio track on a machine without
// a sound device; a corrupt file, a sound without a picture and a missing file show the poster
// and report failed, then ready; a clip played once ends on its last frame and reports its end;
// a pooled view waits paused at its start and plays from there when it becomes active; a
// playback that stands still is reported.
//
// The renderer is chosen per run: Qt Quick's software renderer (the frames drawn by
// VideoFrameView) by default, OpenGL with QIRO_RENDERER=gpu (VideoOutput; skipped without an
// OpenGL context). CTest runs both.
#include "support/media_test_main.h"
#include "support/test_media.h"

#include "stage/video_frame_image.h"
#include "stage/video_frame_view.h"
#include "ui/render_backend.h"

#include <QAudioOutput>
#include <QGuiApplication>
#include <QImage>
#include <QMediaPlayer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>

namespace {

const QColor background(Qt::black);
const QColor poster(255, 0, 255);

// Decoded video passes through YUV: a channel may be a few steps off.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 16 && std::abs(a.green() - b.green()) <= 16
        && std::abs(a.blue() - b.blue()) <= 16;
}

QString describe(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// The order in which a view's signals came.
class SignalOrder : public QObject
{
    Q_OBJECT
public:
    QStringList names;
public slots:
    void ready() { names << QStringLiteral("ready"); }
    void failed() { names << QStringLiteral("failed"); }
    void completed() { names << QStringLiteral("completed"); }
};

// One VideoView in a black window of `box` size, with the signals it emitted.
struct Shown
{
    std::unique_ptr<QQuickView> view;
    QQuickItem *video = nullptr;
    std::unique_ptr<QSignalSpy> ready, failed, completed;
    SignalOrder signalOrder;
    const QStringList &order() const { return signalOrder.names; }

    QMediaPlayer *player() const { return video->findChild<QMediaPlayer *>(); }
    QColor at(QPoint p) const { return view->grabWindow().pixelColor(p); }
};

std::unique_ptr<Shown> show(const QVariantMap &properties, QSize box = QSize(320, 240))
{
    auto shown = std::make_unique<Shown>();
    shown->view = std::make_unique<QQuickView>();
    QQuickView &view = *shown->view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setColor(background);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties(properties);
    view.setSource(QUrl(QStringLiteral("qrc:/Qiro/Stage/VideoView.qml")));
    if (view.status() != QQuickView::Ready)
        return nullptr;
    shown->video = view.rootObject();
    shown->ready = std::make_unique<QSignalSpy>(shown->video, SIGNAL(ready()));
    shown->failed = std::make_unique<QSignalSpy>(shown->video, SIGNAL(failed()));
    shown->completed = std::make_unique<QSignalSpy>(shown->video, SIGNAL(completed()));
    QObject::connect(shown->video, SIGNAL(ready()), &shown->signalOrder, SLOT(ready()));
    QObject::connect(shown->video, SIGNAL(failed()), &shown->signalOrder, SLOT(failed()));
    QObject::connect(shown->video, SIGNAL(completed()), &shown->signalOrder, SLOT(completed()));
    view.resize(box);
    view.show();
    return shown;
}

QVariantMap clip(const QString &path, bool loop = true, bool muted = true)
{
    return {{QStringLiteral("source"), QUrl::fromLocalFile(path)},
            {QStringLiteral("loop"), loop},
            {QStringLiteral("muted"), muted}};
}

} // namespace

class TestVideoView : public QObject
{
    Q_OBJECT

    TestMedia _media;
    QString _posterPath;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("QIRO_RENDERER") == QLatin1String("gpu")) {
            if (render_backend::probeGlRenderer().isEmpty())
                QSKIP("No OpenGL context here (the OpenGL drawing path needs a display with GLX, e.g. Xvfb)");
            QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        } else {
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        }
        QVERIFY2(_media.isValid(), "ffmpeg is needed to make the test clips");
        _posterPath = _media.png(QStringLiteral("poster.png"), poster);
        QVERIFY(!_posterPath.isEmpty());
    }

    // The frame conversion of the software path, drawn at the video's own width (the row loops
    // written for speed), agrees with Qt's own conversion, also for a part that starts on an odd
    // column and for interleaved chroma.
    void framesConvertLikeQt_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QRect>("part");
        const QRect whole(0, 0, 64, 48);
        const QRect odd(3, 5, 41, 30);
        QTest::newRow("YUV420P whole") << int(QVideoFrameFormat::Format_YUV420P) << whole;
        QTest::newRow("YUV420P odd part") << int(QVideoFrameFormat::Format_YUV420P) << odd;
        QTest::newRow("NV12 whole") << int(QVideoFrameFormat::Format_NV12) << whole;
        QTest::newRow("NV12 odd part") << int(QVideoFrameFormat::Format_NV12) << odd;
    }

    void framesConvertLikeQt()
    {
        QFETCH(int, format);
        QFETCH(QRect, part);
        const auto pixelFormat = QVideoFrameFormat::PixelFormat(format);
        QVideoFrame frame(QVideoFrameFormat(QSize(64, 48), pixelFormat));
        QVERIFY(frame.map(QVideoFrame::WriteOnly));
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                frame.bits(0)[y * frame.bytesPerLine(0) + x] = uchar(16 + (x * 3 + y * 2) % 220);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x) {
                const uchar u = uchar(40 + x * 5), v = uchar(200 - y * 6);
                if (pixelFormat == QVideoFrameFormat::Format_NV12) {
                    frame.bits(1)[y * frame.bytesPerLine(1) + 2 * x] = u;
                    frame.bits(1)[y * frame.bytesPerLine(1) + 2 * x + 1] = v;
                } else {
                    frame.bits(1)[y * frame.bytesPerLine(1) + x] = u;
                    frame.bits(2)[y * frame.bytesPerLine(2) + x] = v;
                }
            }
        frame.unmap();

        QImage converted;
        QVERIFY(stage::convertVideoFrame(frame, part, part.size(), converted));
        const QImage reference = frame.toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(converted.size(), part.size());
        int worst = 0;
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x) {
                const QRgb a = converted.pixel(x, y), b = reference.pixel(part.x() + x, part.y() + y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        QVERIFY2(worst <= 6, qPrintable(QStringLiteral("largest difference %1").arg(worst)));
    }

    void playsAndShowsItsColour_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("muted");

        QTest::newRow("H.264") << _media.h264(QStringLiteral("red.mp4"), Qt::red, 2) << QColor(Qt::red) << true;
        QTest::newRow("VP9") << _media.vp9(QStringLiteral("blue.webm"), Qt::blue, 2) << QColor(Qt::blue) << true;
        // No sound device on the machine: the picture plays with the sound on or off.
        QTest::newRow("with sound, muted") << _media.h264(QStringLiteral("green-a.mp4"), Qt::green, 2, true)
                                           << QColor(Qt::green) << true;
        QTest::newRow("with sound, sound on") << _media.h264(QStringLiteral("yellow-a.mp4"), Qt::yellow, 2, true)
                                              << QColor(Qt::yellow) << false;
    }

    void playsAndShowsItsColour()
    {
        QFETCH(QString, file);
        QFETCH(QColor, colour);
        QFETCH(bool, muted);
        QVERIFY(!file.isEmpty());

        auto shown = show(clip(file, true, muted));
        QVERIFY(shown);
        QTRY_COMPARE_WITH_TIMEOUT(shown->ready->count(), 1, 15000);
        QCOMPARE(shown->failed->count(), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(near(shown->at(QPoint(160, 120)), colour), qPrintable(describe(shown->at(QPoint(160, 120)))), 5000);

        auto *sound = shown->video->findChild<QAudioOutput *>(QStringLiteral("videoSound"));
        QVERIFY(sound);
        QCOMPARE(sound->volume(), muted ? 0.0f : 1.0f);

        // It loops on past its end and reports ready only once.
        QTRY_VERIFY_WITH_TIMEOUT(shown->player()->position() > 1500, 10000);
        QTest::qWait(1000);
        QCOMPARE(shown->player()->playbackState(), QMediaPlayer::PlayingState);
        QCOMPARE(shown->order(), QStringList{QStringLiteral("ready")});
        QVERIFY(near(shown->at(QPoint(160, 120)), colour));
    }

    // A 320 × 240 clip in a 640 × 240 box, placed by its fit and alignment.
    void fitsLikeAPicture_data()
    {
        QTest::addColumn<int>("fit");
        QTest::addColumn<int>("alignX");
        QTest::addColumn<QPoint>("coloured");
        QTest::addColumn<QPoint>("empty");

        QTest::newRow("contain, left") << 1 << -1 << QPoint(100, 120) << QPoint(500, 120);
        QTest::newRow("contain, right") << 1 << 1 << QPoint(500, 120) << QPoint(100, 120);
        QTest::newRow("fitWidth, centre (overflow cropped)") << 4 << 0 << QPoint(620, 20) << QPoint(-1, -1);
        QTest::newRow("none, centre") << 0 << 0 << QPoint(320, 120) << QPoint(140, 120);
    }

    void fitsLikeAPicture()
    {
        QFETCH(int, fit);
        QFETCH(int, alignX);
        QFETCH(QPoint, coloured);
        QFETCH(QPoint, empty);
        const QString file = _media.path(QStringLiteral("red.mp4"));
        QVERIFY(QFileInfo::exists(file) || !_media.h264(QStringLiteral("red.mp4"), Qt::red, 2).isEmpty());

        QVariantMap properties = clip(file);
        properties.insert(QStringLiteral("fit"), fit);
        properties.insert(QStringLiteral("alignX"), alignX);
        auto shown = show(properties, QSize(640, 240));
        QVERIFY(shown);
        QTRY_COMPARE_WITH_TIMEOUT(shown->ready->count(), 1, 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(near(shown->at(coloured), Qt::red), qPrintable(describe(shown->at(coloured))), 5000);
        if (empty.x() >= 0)
            QCOMPARE(shown->at(empty), background);
    }

    // Cannot be played: the poster shows (or nothing), failed comes before ready, each once.
    void failureShowsThePoster_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("withPoster");

        QTest::newRow("corrupt MP4, poster") << _media.corruptMp4(QStringLiteral("corrupt.mp4")) << true;
        QTest::newRow("corrupt MP4, no poster") << _media.corruptMp4(QStringLiteral("corrupt2.mp4")) << false;
        // A sound without a picture counts as a video that cannot be played.
        QTest::newRow("sound only") << _media.audioOnly(QStringLiteral("sound.ogg")) << true;
        QTest::newRow("missing file") << _media.path(QStringLiteral("gone.mp4")) << true;
    }

    void failureShowsThePoster()
    {
        QFETCH(QString, file);
        QFETCH(bool, withPoster);
        QVERIFY(!file.isEmpty());

        QVariantMap properties = clip(file);
        if (withPoster)
            properties.insert(QStringLiteral("poster"), QUrl::fromLocalFile(_posterPath));
        auto shown = show(properties);
        QVERIFY(shown);
        // GStreamer now and then hangs on a broken file instead of failing: the view gives up
        // after 10 s of opening.
        QTRY_COMPARE_WITH_TIMEOUT(shown->ready->count(), 1, 20000);
        QCOMPARE(shown->order(), (QStringList{QStringLiteral("failed"), QStringLiteral("ready")}));
        const QColor expected = withPoster ? poster : background;
        QTRY_COMPARE_WITH_TIMEOUT(shown->at(QPoint(160, 120)), expected, 5000);
        QTest::qWait(500);
        QCOMPARE(shown->order(), (QStringList{QStringLiteral("failed"), QStringLiteral("ready")}));
    }

    // Played once: it reports its end once and keeps its last frame on screen.
    void playedOnceEndsOnItsLastFrame()
    {
        const QString file = _media.h264TwoColours(QStringLiteral("red-blue.mp4"), Qt::red, 1, Qt::blue, 0.6);
        QVERIFY(!file.isEmpty());
        auto shown = show(clip(file, false));
        QVERIFY(shown);
        QTRY_COMPARE_WITH_TIMEOUT(shown->ready->count(), 1, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(shown->completed->count(), 1, 15000);
        QTest::qWait(300);
        QVERIFY2(near(shown->at(QPoint(160, 120)), Qt::blue), qPrintable(describe(shown->at(QPoint(160, 120)))));
        QTest::qWait(1500);
        QCOMPARE(shown->completed->count(), 1);
        QCOMPARE(shown->failed->count(), 0);
        QVERIFY(near(shown->at(QPoint(160, 120)), Qt::blue));
    }

    // A pooled view waits at its first frame (and is ready there); active, it plays from the
    // start; inactive again, it waits at the start.
    void inactiveWaitsAtTheStart()
    {
        const QString file = _media.h264TwoColours(QStringLiteral("green-red.mp4"), Qt::green, 1, Qt::red, 3);
        QVERIFY(!file.isEmpty());
        QVariantMap properties = clip(file);
        properties.insert(QStringLiteral("active"), false);
        auto shown = show(properties);
        QVERIFY(shown);
        QTRY_COMPARE_WITH_TIMEOUT(shown->ready->count(), 1, 15000);
        QTest::qWait(800);
        QCOMPARE(shown->player()->position(), 0);
        QVERIFY(shown->player()->playbackState() != QMediaPlayer::PlayingState);
        QTRY_VERIFY2_WITH_TIMEOUT(near(shown->at(QPoint(160, 120)), Qt::green), qPrintable(describe(shown->at(QPoint(160, 120)))), 5000);

        shown->video->setProperty("active", true);
        QTRY_COMPARE_WITH_TIMEOUT(shown->player()->playbackState(), QMediaPlayer::PlayingState, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(shown->player()->position() > 1500, 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(near(shown->at(QPoint(160, 120)), Qt::red), qPrintable(describe(shown->at(QPoint(160, 120)))), 5000);

        shown->video->setProperty("active", false);
        QTRY_COMPARE_WITH_TIMEOUT(shown->player()->position(), 0, 5000);
        QVERIFY(shown->player()->playbackState() != QMediaPlayer::PlayingState);
        QTRY_VERIFY2_WITH_TIMEOUT(near(shown->at(QPoint(160, 120)), Qt::green), qPrintable(describe(shown->at(QPoint(160, 120)))), 5000);
        QTest::qWait(500);
        QCOMPARE(shown->player()->position(), 0);

        shown->video->setProperty("active", true);
        QTRY_COMPARE_WITH_TIMEOUT(shown->player()->playbackState(), QMediaPlayer::PlayingState, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(shown->player()->position() > 200, 5000);
        QVERIFY(shown->player()->position() < 2500); // from the start, not from where it was
        QCOMPARE(shown->ready->count(), 1);
        QCOMPARE(shown->failed->count(), 0);
    }

    // The stall watch on a sink fed by hand: frames that keep coming are progress; once they
    // stop for the stall time while the video should play, it reports a stall once.
    void stallIsReported()
    {
        QVideoSink sink;
        VideoFrameWatch watch;
        watch.setStallMs(300);
        watch.setVideoSink(&sink);
        QSignalSpy first(&watch, &VideoFrameWatch::firstFrame);
        QSignalSpy stalled(&watch, &VideoFrameWatch::stalled);
        watch.setWatching(true);

        // No frame yet: a video that never showed one is not watched.
        QTest::qWait(700);
        QCOMPARE(stalled.count(), 0);

        const QVideoFrameFormat format(QSize(8, 6), QVideoFrameFormat::Format_BGRX8888);
        for (int i = 0; i < 8; ++i) {
            sink.setVideoFrame(QVideoFrame(format));
            QTest::qWait(100);
        }
        QCOMPARE(first.count(), 1);
        QCOMPARE(watch.frameSize(), QSize(8, 6));
        QCOMPARE(stalled.count(), 0);

        // Paused on purpose: no stall.
        watch.setWatching(false);
        QTest::qWait(700);
        QCOMPARE(stalled.count(), 0);

        watch.setWatching(true);
        QTRY_COMPARE_WITH_TIMEOUT(stalled.count(), 1, 3000);
        QTest::qWait(700);
        QCOMPARE(stalled.count(), 1);
    }
};

QIRO_MEDIA_TEST_MAIN(TestVideoView)
#include "test_video_view.moc"
