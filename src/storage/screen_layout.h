#pragma once

// The fixed layout of a screen data root: where the sync writes and the library reads. Paths use
// "/" separators; nothing here touches the disk.
//
//   {root}/content/<bundle>/…          content bundles
//   {root}/content/Navigation/<id>.html navigation pages
//   {root}/playlists/<name>.json       playlists of the last Update answer
//   {root}/Screens/<file>              layout backgrounds and navigation images
//   {root}/temp/                       downloads in flight
//   {root}/sync/                       the proof-of-play event buffer
//   {root}/sync_state.json             what the last sync run knew
//   {root}/log.txt                     the sync log technicians read

#include <QString>
#include <QStringList>

struct ScreenLayout
{
    // Names of the entries in a screen data root.
    static inline const QString contentName = QStringLiteral("content");
    static inline const QString navigationName = QStringLiteral("Navigation"); // inside content
    static inline const QString playlistsName = QStringLiteral("playlists");
    static inline const QString screensName = QStringLiteral("Screens");
    static inline const QString tempName = QStringLiteral("temp");
    static inline const QString eventsName = QStringLiteral("sync");
    static inline const QString stateFileName = QStringLiteral("sync_state.json");
    static inline const QString syncLogName = QStringLiteral("log.txt");

    // Every entry a screen data root holds, in the order a move of a whole root takes them.
    static QStringList entryNames()
    {
        return {contentName, playlistsName, screensName, tempName, eventsName, stateFileName, syncLogName};
    }

    QString root;

    QString content() const { return root + u'/' + contentName; }
    QString navigation() const { return content() + u'/' + navigationName; }
    QString playlists() const { return root + u'/' + playlistsName; }
    QString screens() const { return root + u'/' + screensName; }
    QString temp() const { return root + u'/' + tempName; }
    QString events() const { return root + u'/' + eventsName; }
    QString stateFile() const { return root + u'/' + stateFileName; }
    QString syncLog() const { return root + u'/' + syncLogName; }

    // The library's paths inside a root: "/content/<bundle>/<file>", "/Screens/<file>",
    // "/content/Navigation/<id>.html".
    static QString contentPath(const QString &bundle, const QString &file)
    {
        return u'/' + contentName + u'/' + bundle + u'/' + file;
    }
    static QString screensPath(const QString &file) { return u'/' + screensName + u'/' + file; }
    static QString navigationPath(const QString &id)
    {
        return u'/' + contentName + u'/' + navigationName + u'/' + id + QStringLiteral(".html");
    }
};
