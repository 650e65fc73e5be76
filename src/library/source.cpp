/*
 * Supplies library content from either a data root on disk or an HTTP base. ContentSource builds
 * json() and text() on a concrete source's bytes(), and hands decoding to the worker pool through
 * onWorker so that only the wait happens on the calling thread. LocalSource maps slash paths under
 * its root, refuses files that path_safety does not place inside it, and does file reads and
 * directory listings on workers using copies of itself. HttpSource joins paths to its base and
 * fetches them with a shared QNetworkAccessManager. Transport failures become ContentFileError and
 * unexpected HTTP statuses become ContentError.
 */
#include "source.h"

#include "storage/path_safety.h"
#include "storage/screen_layout.h"
#include "storage/worker_pool.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUtf8StringView>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <exception>

namespace {

// Runs `work` on the worker pool and gives its value back on the calling thread, or throws the
// exception it threw there (a ContentError keeps its type and text). The UI thread goes on
// with its events meanwhile.
template<typename T, typename Work>
QCoro::Task<T> onWorker(Work work)
{
    QCoro::Task<worker_pool::Outcome<T>> running = worker_pool::run<T>(std::move(work));
    worker_pool::Outcome<T> outcome = co_await std::move(running);
    co_return worker_pool::valueOrThrow(std::move(outcome));
}

} // namespace

// Read failures come from bytes() and decode failures from decodeJsonObject, both surfacing as
// exceptions from the awaited task.
QCoro::Task<Json> ContentSource::json(QString path) const
{
    QCoro::Task<QByteArray> reading = bytes(path);
    QByteArray data = co_await std::move(reading);
    // Decoded on a worker: a playlist document can be tens of MB.
    QCoro::Task<Json> decoding =
        onWorker<Json>([data = std::move(data), path] { return decodeJsonObject(data, path); });
    Json value = co_await std::move(decoding);
    co_return value;
}

QCoro::Task<QString> ContentSource::text(QString path) const
{
    QCoro::Task<QByteArray> reading = bytes(path);
    QByteArray data = co_await std::move(reading);
    // QString::fromUtf8 replaces invalid sequences rather than failing, so text() never rejects
    // what json() would reject as invalid UTF-8.
    QCoro::Task<QString> decoding = onWorker<QString>([data = std::move(data)] { return QString::fromUtf8(data); });
    QString value = co_await std::move(decoding);
    co_return value;
}

// The base version finds nothing, so a suffix lookup yields none unless a source defines its own,
// as LocalSource does.
QCoro::Task<std::optional<QString>> ContentSource::newestPlaylistWithSuffix(QString) const
{
    co_return std::nullopt;
}

Json ContentSource::decodeJsonObject(const QByteArray &bytes, const QString &path)
{
    // UTF-8 is checked before parsing so that such a file gets its own message. Empty bytes are
    // valid UTF-8 but still fail as invalid JSON.
    if (!QUtf8StringView(bytes).isValidUtf8())
        throw ContentError(QStringLiteral("Kein gültiges UTF-8: %1").arg(path));
    Json value;
    try {
        value = Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception &e) {
        throw ContentError(QStringLiteral("Ungültiges JSON in %1: %2").arg(path, QString::fromUtf8(e.what())));
    }
    // A well-formed array, number or string at the top level is refused as well.
    if (!value.is_object())
        throw ContentError(QStringLiteral("JSON ist kein Objekt: %1").arg(path));
    return value;
}

const QByteArray &transparentPixelPng()
{
    // Built once from the fixed PNG bytes and shared by every caller.
    static const QByteArray png = QByteArray::fromHex(
        "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
        "0000000b4944415478da636000020000050001e9fadcd80000000049454e44ae426082");
    return png;
}

const QUrl &transparentPixel()
{
    // The same bytes, base64-encoded into a data URL, so an image fallback needs no file at all.
    static const QUrl url(QStringLiteral("data:image/png;base64,")
                          + QString::fromLatin1(transparentPixelPng().toBase64()));
    return url;
}

// ---------------------------------------------------------------------------------------------

LocalSource::LocalSource(QString root)
    : _root(QDir::fromNativeSeparators(std::move(root)))
{
    // Trailing slashes are removed but a lone "/" is kept, so "data//" becomes "data" while "/"
    // stays a usable root.
    while (_root.size() > 1 && _root.endsWith(u'/'))
        _root.chop(1);
}

QString LocalSource::localFile(const QString &path) const
{
    // One leading slash is dropped, so "/playlists/a.json" and "playlists/a.json" map to the same
    // file under the root.
    const QString rel = path.startsWith(u'/') ? path.mid(1) : path;
    return _root + u'/' + rel;
}

bool LocalSource::_inside(const QString &file) const
{
    return path_safety::isWithinRoot(_root, file);
}

QByteArray LocalSource::readFile(const QString &path) const
{
    const QString file = localFile(path);
    if (!_inside(file))
        throw ContentFileError(QStringLiteral("Pfad außerhalb des Datenordners: %1").arg(path));
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw ContentFileError(QStringLiteral("Datei nicht lesbar: %1 (%2)").arg(path, f.errorString()));
    QByteArray data = f.readAll();
    // The stream is checked again after readAll because a read can fail after the file opened
    // successfully.
    if (f.error() != QFileDevice::NoError)
        throw ContentFileError(QStringLiteral("Datei nicht lesbar: %1 (%2)").arg(path, f.errorString()));
    return data;
}

QCoro::Task<QByteArray> LocalSource::bytes(QString path) const
{
    // The worker reads through its own copy: this source may be gone when the read ends.
    QCoro::Task<QByteArray> reading =
        onWorker<QByteArray>([source = *this, path = std::move(path)] { return source.readFile(path); });
    QByteArray data = co_await std::move(reading);
    co_return data;
}

QUrl LocalSource::imageOf(const QString &path) const
{
    const QString file = localFile(path);
    // A file outside the root, a missing file, a non-file or an empty file all give the data URL,
    // so the caller always receives something displayable.
    if (!_inside(file))
        return transparentPixel();
    const QFileInfo info(file);
    if (info.isFile() && info.size() > 0)
        return QUrl::fromLocalFile(file);
    return transparentPixel();
}

std::optional<QString> LocalSource::newestPlaylistWithSuffixHere(const QString &suffix) const
{
    const QDir dir(ScreenLayout{_root}.playlists());
    if (!dir.exists())
        return std::nullopt;
    std::optional<QString> best;
    QDateTime bestTime;
    // Hidden and system files are listed too, and the listing is unsorted.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo &info : entries) {
        // The suffix is matched case-sensitively against the whole file name.
        if (!info.isFile() || !info.fileName().endsWith(suffix, Qt::CaseSensitive))
            continue;
        const QDateTime modified = info.lastModified();
        if (!modified.isValid())
            continue;
        // Strictly newer wins, so among files with the same modification time the first one listed
        // is kept.
        if (!best || modified > bestTime) {
            best = info.fileName();
            bestTime = modified;
        }
    }
    return best;
}

QCoro::Task<std::optional<QString>> LocalSource::newestPlaylistWithSuffix(QString suffix) const
{
    QCoro::Task<std::optional<QString>> listing = onWorker<std::optional<QString>>(
        [source = *this, suffix = std::move(suffix)] { return source.newestPlaylistWithSuffixHere(suffix); });
    std::optional<QString> newest = co_await std::move(listing);
    co_return newest;
}

// ---------------------------------------------------------------------------------------------

HttpSource::HttpSource(QString base, std::shared_ptr<QNetworkAccessManager> network)
    : _base(std::move(base)), _network(std::move(network))
{
    // Every trailing slash goes, so with base "root/" trimmed to "root", both "a.json" and
    // "/a.json" resolve to "root/a.json".
    while (_base.endsWith(u'/'))
        _base.chop(1);
    // Without a given manager, this source and all its copies share one of their own.
    if (!_network)
        _network = std::make_shared<QNetworkAccessManager>();
}

QString HttpSource::urlOf(const QString &path) const
{
    // Any path beginning with "http" is taken as a complete URL and is not joined to the base.
    if (path.startsWith(QLatin1String("http")))
        return path;
    return path.startsWith(u'/') ? _base + path : _base + u'/' + path;
}

QCoro::Task<QByteArray> HttpSource::bytes(QString path) const
{
    // Everything needed after the wait is copied first: the source may be gone by then.
    const std::shared_ptr<QNetworkAccessManager> network = _network;
    const QNetworkRequest request{QUrl(urlOf(path))};
    // The reply is owned here and deleted on return as well as when an exception is thrown.
    std::unique_ptr<QNetworkReply> reply(network->get(request));
    co_await reply.get();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // With no HTTP status no response arrived at all, so this is reported as a transport failure
    // with Qt's error text.
    if (!status.isValid())
        throw ContentFileError(QStringLiteral("%1: %2").arg(reply->errorString(), path));
    // Any status other than 200, including other 2xx codes, fails as a ContentError.
    if (status.toInt() != 200)
        throw ContentError(QStringLiteral("HTTP %1: %2").arg(QString::number(status.toInt()), path));
    co_return reply->readAll();
}

// Unlike LocalSource, neither imageOf nor uriOf checks that anything exists; each only builds the
// URL.
QUrl HttpSource::imageOf(const QString &path) const
{
    return QUrl(urlOf(path));
}

QUrl HttpSource::uriOf(const QString &path) const
{
    return QUrl(urlOf(path));
}
