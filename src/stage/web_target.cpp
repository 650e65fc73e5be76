#include "web_target.h"

#include "library/web_bundle_server.h"

#include <QDir>

namespace stage {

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
    WebBundleServer *server = WebBundleServer::forRoot(source.root());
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

} // namespace stage
