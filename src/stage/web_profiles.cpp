#include "web_profiles.h"

#include "ui/render_backend.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

Q_LOGGING_CATEGORY(lcWebProfiles, "qiro.stage.web")

WebProfiles::WebProfiles(QQmlEngine *engine)
    : _engine(engine)
{
}

WebProfiles *WebProfiles::create(QQmlEngine *engine, QJSEngine *)
{
    return new WebProfiles(engine);
}

void WebProfiles::prepareEngine()
{
    render_backend::ensureGlShareContext();
}

QObject *WebProfiles::profileFor(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    prepareEngine();
    const QString folder = QFileInfo(path).absoluteFilePath();
    if (QObject *known = _profiles.value(folder))
        return known;

    QQmlComponent component(_engine);
    component.setData("import QtWebEngine\nWebEngineProfile {}\n", QUrl());
    QObject *profile = component.beginCreate(_engine->rootContext());
    if (!profile) {
        qCWarning(lcWebProfiles).noquote() << "web profile:" << component.errorString();
        return nullptr;
    }
    // A profile with a storage name is kept on disk; without one it would be off the record.
    // The name only tells profiles apart; where the data goes is the path set after it.
    const QByteArray id = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    profile->setProperty("storageName", QStringLiteral("root-%1").arg(QString::fromLatin1(id)));
    profile->setProperty("offTheRecord", false);
    profile->setProperty("persistentStoragePath", folder);
    profile->setProperty("cachePath", QDir(folder).filePath(QStringLiteral("cache")));
    component.completeCreate();
    profile->setParent(this);
    QQmlEngine::setObjectOwnership(profile, QQmlEngine::CppOwnership);
    _profiles.insert(folder, profile);
    return profile;
}
