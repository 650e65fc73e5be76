#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtHttpServer/QAbstractHttpServer>

class QTcpServer;

// The loopback web server that local web spots load their pages from, so that a bundle's page,
// its scripts and its relative links load as from a web server.
//
// What it serves: only regular files inside the content folder of one screen data root
// (`ScreenLayout{root}.content()`), addressed by the URL path relative to the root, e.g.
// "/content/Menu/index.html". Everything else of the root (playlists, Screens, the browser
// profile, the proof-of-play buffer, the sync state, logs) is never reachable.
//
// Answers:
//   GET  200 with the file streamed in chunks (never read whole), HEAD 200 with the same headers
//        and no body; both carry the content type of the file's ending and "cache-control: no-cache".
//   404  for a missing file, a folder, a path with a dot segment, an empty segment, a backslash or
//        a NUL (literal or percent-encoded), and any path that resolves outside the content folder,
//        symlinks included. Nothing tells why.
//   405  for every method other than GET and HEAD (with "allow: GET, HEAD").
//   500  when an existing file cannot be opened.
//
// Listens on 127.0.0.1 only. Lives on the thread that created it (the UI thread) and handles
// requests asynchronously on that thread's event loop; not thread-safe.
class WebBundleServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    explicit WebBundleServer(const QString &root, QObject *parent = nullptr);
    ~WebBundleServer() override;

    struct Started
    {
        quint16 port = 0; // 0 when it could not listen
        QString error;    // why it could not listen; empty when it listens
    };

    // Starts listening on 127.0.0.1. `preferredPort` (e.g. the port of the last run, so a page's
    // local storage survives a restart) is taken when free, otherwise the OS chooses. Calling it
    // again while listening returns the current port.
    Started start(quint16 preferredPort = 0);

    quint16 port() const { return _port; }
    // "http://127.0.0.1:<port>", empty until started.
    QString baseUrl() const;
    QString root() const { return _root; }

    // The running server of a data root, created and started on first use (one per root for the
    // process, never destroyed). Nullptr when it cannot listen. UI thread only.
    static WebBundleServer *forRoot(const QString &root, quint16 preferredPort = 0);

    // Content type for a file name, by its lower-cased ending.
    static QByteArray contentType(const QString &fileName);

    // The path of a request URL, percent-decoded from its encoded form (so "%2e%2e" and "%00"
    // are judged as what they name); the query is not part of it.
    static QString decodedRequestPath(const QUrl &url);

    // The file a decoded URL path names below `root`, or empty when the path is not acceptable
    // (dot or empty segments, backslash, NUL, outside the content folder, not an existing file).
    QString fileFor(const QString &decodedPath) const;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    QString _root;
    QString _content;
    QTcpServer *_listener = nullptr;
    quint16 _port = 0;
};
