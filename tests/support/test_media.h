#pragma once

#include <QColor>
#include <QSize>
#include <QStringList>
#include <QString>
#include <QTemporaryDir>

// Media files made for a test with ffmpeg, in a temporary folder that goes with the object:
// short clips of one solid colour (every frame, the first included, shows it), a file that is
// no video at all, and a sound without a picture.
class TestMedia
{
public:
    TestMedia() = default;

    // False when the folder cannot be made or ffmpeg is missing.
    bool isValid() const { return _dir.isValid() && !ffmpegPath().isEmpty(); }
    QString path(const QString &name) const { return _dir.filePath(name); }

    // An H.264 MP4 (yuv420p, 25 fps) of `seconds` in `colour`; with a sine tone as AAC track
    // when `withAudio`. Returns the file path, empty when ffmpeg failed.
    QString h264(const QString &name, const QColor &colour, double seconds = 3, bool withAudio = false,
                 QSize size = QSize(320, 240)) const;
    // A VP9 WebM of `seconds` in `colour`, without sound.
    QString vp9(const QString &name, const QColor &colour, double seconds = 3, QSize size = QSize(320, 240)) const;
    // A clip whose colour changes over time: `first` for `firstSeconds`, then `then` for
    // `thenSeconds` (H.264, no sound).
    QString h264TwoColours(const QString &name, const QColor &first, double firstSeconds, const QColor &then,
                           double thenSeconds, QSize size = QSize(320, 240)) const;
    // An Ogg Vorbis sound of `seconds` (no video track).
    QString audioOnly(const QString &name, double seconds = 3) const;
    // A file named like an MP4 that holds the start of a real one followed by garbage: it cannot
    // be played.
    QString corruptMp4(const QString &name) const;
    // A PNG of one colour (a poster picture).
    QString png(const QString &name, const QColor &colour, QSize size = QSize(320, 240)) const;

    static QString ffmpegPath();

private:
    bool _ffmpeg(const QStringList &args) const;

    QTemporaryDir _dir;
};
