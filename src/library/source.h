#pragma once

// Content sources: everything playback reads from a screen's content (playlist documents,
// navigation pages, news files, images, videos) goes through a ContentSource, addressed by
// content paths such as "/content/<bundle>/<file>", "/playlists/<file>", "/Screens/<file>"
// or "/content/Navigation/<id>.html", always with "/".

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

using Json = nlohmann::ordered_json;

// A content read that failed; message() is the German text a navigation can show.
class ContentError : public std::runtime_error
{
public:
    explicit ContentError(const QString &message)
        : std::runtime_error(message.toStdString()), _message(message)
    {
    }
    QString message() const { return _message; }

private:
    QString _message;
};

// The file itself is missing or cannot be read (as opposed to content that is malformed).
class ContentFileError : public ContentError
{
public:
    using ContentError::ContentError;
};

class ContentSource
{
public:
    virtual ~ContentSource() = default;

    // The content's bytes. Fails (ContentError) when it cannot be read.
    virtual QCoro::Task<QByteArray> bytes(QString path) const = 0;

    // Where an image view loads the picture from: a URL that Qt Quick's image loading accepts
    // (file, http(s) or data URL). Never fails for a local source.
    virtual QUrl imageOf(const QString &path) const = 0;

    // A JSON object: the bytes as strict UTF-8, parsed (on a worker). Fails on malformed UTF-8,
    // malformed JSON or a top-level value that is not an object.
    QCoro::Task<Json> json(QString path) const;

    // The bytes as UTF-8 (decoded on a worker), malformed sequences replaced by U+FFFD.
    QCoro::Task<QString> text(QString path) const;

    // The newest file in the playlists folder whose name ends with `suffix`; none here, see
    // LocalSource. Never fails.
    virtual QCoro::Task<std::optional<QString>> newestPlaylistWithSuffix(QString suffix) const;

    // The strict decoding behind json(); `path` only names the content in the error text.
    static Json decodeJsonObject(const QByteArray &bytes, const QString &path);

protected:
    ContentSource() = default;
    ContentSource(const ContentSource &) = default;
    ContentSource &operator=(const ContentSource &) = default;
};

// A standard 1 × 1 fully transparent RGBA PNG, the stand-in for a missing local image.
const QByteArray &transparentPixelPng();
// The same picture as a data URL, built once.
const QUrl &transparentPixel();

// Content below a screen's data root folder.
class LocalSource : public ContentSource
{
public:
    explicit LocalSource(QString root);
    LocalSource(const LocalSource &) = default;
    LocalSource &operator=(const LocalSource &) = default;

    QString root() const { return _root; }

    // The local file of a content path: one leading "/" removed, joined to the root with "/".
    QString localFile(const QString &path) const;

    // Reads the whole file on a worker. A path that leads outside the root (".." in a name that
    // came from a playlist) is refused like a missing file.
    QCoro::Task<QByteArray> bytes(QString path) const override;

    // A file URL when the file exists and is not empty, else the transparent pixel.
    QUrl imageOf(const QString &path) const override;

    // Lists the playlists folder on a worker.
    QCoro::Task<std::optional<QString>> newestPlaylistWithSuffix(QString suffix) const override;

    // The synchronous parts of the operations above, for callers that are already on a worker.
    QByteArray readFile(const QString &path) const;
    std::optional<QString> newestPlaylistWithSuffixHere(const QString &suffix) const;

private:
    bool _inside(const QString &file) const;

    QString _root;
};

// The same layout over HTTP below a base URL.
class HttpSource : public ContentSource
{
public:
    // `network` may be shared; without one the source makes its own (on the calling thread).
    explicit HttpSource(QString base, std::shared_ptr<QNetworkAccessManager> network = {});

    QString base() const { return _base; }

    // A path starting with "http" unchanged; otherwise base + path ("/" put in front if missing).
    QString urlOf(const QString &path) const;

    // GET; status 200 gives the body, any other status fails with "HTTP {code}: {path}".
    QCoro::Task<QByteArray> bytes(QString path) const override;

    QUrl imageOf(const QString &path) const override;
    QUrl uriOf(const QString &path) const;

private:
    QString _base;
    std::shared_ptr<QNetworkAccessManager> _network;
};
