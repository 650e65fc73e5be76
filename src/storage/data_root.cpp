/*
 * Builds the player's storage paths as plain strings from the environment and the standard
 * folders.
 */
#include "data_root.h"

#include <QDir>
#include <QStandardPaths>

namespace data_root {

QString playerDataRoot()
{
    const QString appData = qEnvironmentVariable("APPDATA");
    // An empty APPDATA is treated as unset.
    if (!appData.isEmpty())
        return QDir::fromNativeSeparators(appData) + QStringLiteral("/QIROPlayer/data");

    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath(); // never fall through to the file-system root
    return QDir::fromNativeSeparators(documents) + QStringLiteral("/qiro-data");
}

QString screenDataRoot(const QString &playerDataRoot, const QString &kennung)
{
    // For example, "Screen 1/Ä" becomes "screen_1__", so an identity cannot leave the screens
    // folder.
    QString name = kennung.toLower();
    for (QChar &c : name) {
        const bool keep = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-';
        if (!keep)
            c = u'_';
    }
    return playerDataRoot + QStringLiteral("/screens/") + name;
}

} // namespace data_root
