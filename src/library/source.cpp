#include "source.h"

#include "storage/path_safety.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUtf8StringView>

#include <qcoro/qcoronetworkreply.h>

QCoro::Task<Json> ContentSource::json(QString path) const
{
    const QByteArray data = co_await bytes(path);
    co_return _decodeJsonObject(data, path);
}

QCoro::Task<QString> ContentSource::text(QString path) const
{
    const QByteArray data = co_await bytes(path);
    co_return QString::fromUtf8(data);
}

QCoro::Task<std::optional<QString>> ContentSource::newestPlaylistWithSuffix(QString) const
{
    co_return std::nullopt;
}

Json ContentSource::_decodeJsonObject(const QByteArray &bytes, const QString &path)
{
    if (!QUtf8StringView(bytes).isValidUtf8())
        throw ContentError(QStringLiteral("Kein gültiges UTF-8: %1").arg(path));
    Json value;
    try {
        value = Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception &e) {
        throw ContentError(QStringLiteral("Ungültiges JSON in %1: %2").arg(path, QString::fromUtf8(e.what())));
    }
    if (!value.is_object())
        throw ContentError(QStringLiteral("JSON ist kein Objekt: %1").arg(path));
    return value;
}

const QByteArray &_transparentPixelPng()
{
    static const QByteArray png = QByteArray::fromHex(
        "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
        "0000000b4944415478da636000020000050001e9fadcd80000000049454e44ae426082");
    return png;
}

const QUrl &_transparentPixel()
{
    static const QUrl url(QStringLiteral("data:image/png;base64,")
                          + QString::fromLatin1(_transparentPixelPng().toBase64()));
    return url;
}

// ---------------------------------------------------------------------------------------------

LocalSource::LocalSource(QString root)
    : _root(QDir::fromNativeSeparators(std::move(root)))
{
    while (_root.size() > 1 && _root.endsWith(u'/'))
        _root.chop(1);
}

QString LocalSource::_file(const QString &path) const
{
    const QString rel = path.startsWith(u'/') ? path.mid(1) : path;
    return _root + u'/' + rel;
}

bool LocalSource::_inside(const QString &file) const
{
    return path_safety::isWithinRoot(_root, file);
}

QByteArray LocalSource::_readFile(const QString &path) const
{
    const QString file = _file(path);
    if (!_inside(file))
        throw ContentFileError(QStringLiteral("Pfad außerhalb des Datenordners: %1").arg(path));
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw ContentFileError(QStringLiteral("Datei nicht lesbar: %1 (%2)").arg(path, f.errorString()));
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw ContentFileError(QStringLiteral("Datei nicht lesbar: %1 (%2)").arg(path, f.errorString()));
    return data;
}

QCoro::Task<QByteArray> LocalSource::bytes(QString path) const
{
    co_return _readFile(path);
}

QUrl LocalSource::imageOf(const QString &path) const
{
    const QString file = _file(path);
    if (!_inside(file))
        return _transparentPixel();
    const QFileInfo info(file);
    if (info.isFile() && info.size() > 0)
        return QUrl::fromLocalFile(file);
    return _transparentPixel();
}

std::optional<QString> LocalSource::_newestPlaylistWithSuffix(const QString &suffix) const
{
    const QDir dir(_root + QStringLiteral("/playlists"));
    if (!dir.exists())
        return std::nullopt;
    std::optional<QString> best;
    QDateTime bestTime;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo &info : entries) {
        if (!info.isFile() || !info.fileName().endsWith(suffix, Qt::CaseSensitive))
            continue;
        const QDateTime modified = info.lastModified();
        if (!modified.isValid())
            continue;
        if (!best || modified > bestTime) {
            best = info.fileName();
            bestTime = modified;
        }
    }
    return best;
}

QCoro::Task<std::optional<QString>> LocalSource::newestPlaylistWithSuffix(QString suffix) const
{
    co_return _newestPlaylistWithSuffix(suffix);
}

// ---------------------------------------------------------------------------------------------

HttpSource::HttpSource(QString base, std::shared_ptr<QNetworkAccessManager> network)
    : _base(std::move(base)), _network(std::move(network))
{
    while (_base.endsWith(u'/'))
        _base.chop(1);
    if (!_network)
        _network = std::make_shared<QNetworkAccessManager>();
}

QString HttpSource::_url(const QString &path) const
{
    if (path.startsWith(QLatin1String("http")))
        return path;
    return path.startsWith(u'/') ? _base + path : _base + u'/' + path;
}

QCoro::Task<QByteArray> HttpSource::bytes(QString path) const
{
    // Everything needed after the wait is copied first: the source may be gone by then.
    const std::shared_ptr<QNetworkAccessManager> network = _network;
    const QNetworkRequest request{QUrl(_url(path))};
    std::unique_ptr<QNetworkReply> reply(network->get(request));
    co_await reply.get();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw ContentFileError(QStringLiteral("%1: %2").arg(reply->errorString(), path));
    if (status.toInt() != 200)
        throw ContentError(QStringLiteral("HTTP %1: %2").arg(QString::number(status.toInt()), path));
    co_return reply->readAll();
}

QUrl HttpSource::imageOf(const QString &path) const
{
    return QUrl(_url(path));
}

QUrl HttpSource::uriOf(const QString &path) const
{
    return QUrl(_url(path));
}
