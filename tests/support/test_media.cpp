/*
 * Makes test media in the object's temporary folder by running ffmpeg on lavfi-generated sources:
 * a solid colour picture and a 440 Hz sine tone. Each maker builds an argument list ending in
 * path(name), hands it to _ffmpeg, and returns that path only when ffmpeg succeeded. corruptMp4
 * reuses h264 and then cuts up its result, and png draws with QImage instead of ffmpeg.
 */
#include "test_media.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

namespace {

QString lavfiColour(const QColor &colour, double seconds, QSize size)
{
    // QColor::name gives "#rrggbb" and mid(1) drops the '#'. For example, red for 3 s at 320x240
    // gives "color=c=0xff0000:s=320x240:d=3:r=25".
    return QStringLiteral("color=c=0x%1:s=%2x%3:d=%4:r=25")
        .arg(colour.name(QColor::HexRgb).mid(1))
        .arg(size.width())
        .arg(size.height())
        .arg(seconds);
}

} // namespace

QString TestMedia::ffmpegPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

bool TestMedia::_ffmpeg(const QStringList &args) const
{
    QProcess ffmpeg;
    // ffmpeg's error messages reach the test's own stderr, and "-y" lets a rerun overwrite a file
    // of the same name.
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(ffmpegPath(), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                           QStringLiteral("error"), QStringLiteral("-y")}
                                   + args);
    // False when ffmpeg could not start (an empty ffmpegPath included), ran past 60 s, crashed or
    // exited non-zero.
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

QString TestMedia::h264(const QString &name, const QColor &colour, double seconds, bool withAudio, QSize size) const
{
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     lavfiColour(colour, seconds, size)};
    if (withAudio)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:duration=%1").arg(seconds);
    args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    if (withAudio)
        args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-shortest");
    args << path(name);
    return _ffmpeg(args) ? path(name) : QString();
}

QString TestMedia::vp9(const QString &name, const QColor &colour, double seconds, QSize size) const
{
    const QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           lavfiColour(colour, seconds, size), QStringLiteral("-c:v"), QStringLiteral("libvpx-vp9"),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path(name)};
    return _ffmpeg(args) ? path(name) : QString();
}

QString TestMedia::h264TwoColours(const QString &name, const QColor &first, double firstSeconds, const QColor &then,
                                  double thenSeconds, QSize size) const
{
    const QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           lavfiColour(first, firstSeconds, size), QStringLiteral("-f"), QStringLiteral("lavfi"),
                           QStringLiteral("-i"), lavfiColour(then, thenSeconds, size), QStringLiteral("-filter_complex"),
                           QStringLiteral("[0:v][1:v]concat=n=2:v=1[v]"), QStringLiteral("-map"), QStringLiteral("[v]"),
                           QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                           QStringLiteral("yuv420p"), path(name)};
    return _ffmpeg(args) ? path(name) : QString();
}

QString TestMedia::audioOnly(const QString &name, double seconds) const
{
    const QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), QStringLiteral("-c:a"),
                           QStringLiteral("libvorbis"), path(name)};
    return _ffmpeg(args) ? path(name) : QString();
}

QString TestMedia::corruptMp4(const QString &name) const
{
    // A separate name keeps the intact clip beside the corrupt one instead of having it
    // overwritten.
    const QString whole = h264(name + QStringLiteral(".whole.mp4"), Qt::white, 2);
    if (whole.isEmpty())
        return {};
    QFile in(whole);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    // The file type box and a little more, then bytes that are no box at all.
    QByteArray bytes = in.read(64);
    // The bytes follow a fixed arithmetic pattern, so the corrupt file is the same on every run.
    for (int i = 0; i < 4096; ++i)
        bytes.append(char((i * 131 + 7) & 0xff));
    QFile out(path(name));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        return {};
    return path(name);
}

QString TestMedia::png(const QString &name, const QColor &colour, QSize size) const
{
    // QImage writes the picture directly, so this result does not depend on ffmpeg.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path(name), "PNG") ? path(name) : QString();
}
