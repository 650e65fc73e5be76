#include "web_target.h"

#include "library/web_bundle_server.h"
#include "storage/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace stage {
namespace {

// The port of the last run, kept in the profile folder (which the bundle server never serves):
// a page's local storage belongs to its origin, port included.
const QString portFileName = QStringLiteral("bundle_port");

// Roots whose server port is on disk already, with that port.
QHash<QString, quint16> &rememberedPorts()
{
    static QHash<QString, quint16> ports;
    return ports;
}

quint16 readPort(const QString &profileDir)
{
    QFile file(QDir(profileDir).filePath(portFileName));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const uint port = QString::fromLatin1(file.read(16)).trimmed().toUInt(&ok);
    return ok && port > 0 && port <= 65535 ? quint16(port) : 0;
}

// The running server of the source's root: started on the port of the last run when that is
// free, and the port it got written back for the next run.
WebBundleServer *serverFor(const LocalSource &source)
{
    const QString root = QFileInfo(source.root()).absoluteFilePath();
    if (rememberedPorts().contains(root))
        return WebBundleServer::forRoot(root);
    const QString profileDir = webProfileDir(source);
    const quint16 last = readPort(profileDir);
    WebBundleServer *server = WebBundleServer::forRoot(root, last);
    if (!server)
        return nullptr;
    if (server->port() != last) {
        // Not fatal when it cannot be written: the next run then gets some other port.
        QDir().mkpath(profileDir);
        atomic_file::write(QDir(profileDir).filePath(portFileName), QByteArray::number(server->port()));
    }
    rememberedPorts().insert(root, server->port());
    return server;
}

} // namespace

std::optional<QUrl> webTarget(const std::optional<QString> &webUrl, const std::optional<QString> &entry,
                              const LocalSource &source)
{
    if (webUrl && !webUrl->trimmed().isEmpty()) {
        const QUrl url(webUrl->trimmed());
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
            return url;
        return std::nullopt;
    }
    if (!entry || entry->trimmed().isEmpty())
        return std::nullopt;
    WebBundleServer *server = serverFor(source);
    if (!server)
        return std::nullopt;
    QString path = entry->trimmed();
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    // Set as a decoded path, so a "#" or "?" in a file name stays part of the path.
    QUrl url(server->baseUrl());
    url.setPath(path, QUrl::DecodedMode);
    return url;
}

QString webProfileDir(const LocalSource &source)
{
    return QDir(source.root()).filePath(QStringLiteral("_webprofile"));
}

quint16 rememberedBundlePort(const LocalSource &source)
{
    return readPort(webProfileDir(source));
}

} // namespace stage
