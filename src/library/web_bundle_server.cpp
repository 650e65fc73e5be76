#include "web_bundle_server.h"

#include "storage/path_safety.h"
#include "storage/screen_layout.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtHttpServer/QHttpServerRequest>
#include <QtHttpServer/QHttpServerResponder>

namespace {

using Status = QHttpServerResponder::StatusCode;

// Sends the rest of an opened file over a socket in bounded chunks: the next chunk is read only
// when the socket's send buffer has drained below the high-water mark, so memory stays flat for
// any file size. Lives as a child of the socket and goes with it when the client hangs up.
class FilePump : public QObject
{
public:
    // Reparents the file to the pump, and the pump is a child of the socket, so the file goes with
    // either. This first _fill starts the writes; every later one is triggered by bytesWritten.
    FilePump(QFile *file, QTcpSocket *socket)
        : QObject(socket)
        , _socket(socket)
    {
        file->setParent(this);
        _file = file;
        connect(socket, &QTcpSocket::bytesWritten, this, &FilePump::_fill);
        _fill();
    }

private:
    static constexpr qint64 chunkSize = 64 * 1024;
    // At most 256 KiB is queued in the socket: a 1 MiB file goes out as 16 reads of 64 KiB, four
    // of them at once from an empty buffer.
    static constexpr qint64 highWater = 4 * chunkSize;

    void _fill()
    {
        while (_socket->bytesToWrite() < highWater) {
            if (_file->atEnd()) {
                // deleteLater waits for the event loop, so disconnecting stops any bytesWritten
                // arriving before then from calling _fill on a finished pump.
                deleteLater();
                disconnect(_socket, nullptr, this, nullptr);
                return;
            }
            const QByteArray chunk = _file->read(chunkSize);
            if (chunk.isEmpty()) { // read error mid-way: the length promised cannot be kept
                _socket->abort();
                return;
            }
            _socket->write(chunk);
        }
    }

    QTcpSocket *_socket;
    QFile *_file = nullptr;
};

// Keyed by absolute root path; entries are never removed, so each server lives for the rest of the
// process.
QHash<QString, WebBundleServer *> &instances()
{
    static QHash<QString, WebBundleServer *> servers;
    return servers;
}

// Bodiless answers carry content-length 0 so the client does not wait for a body; the allow header
// is sent only when given, as for 405.
void answerStatus(QHttpServerResponder &responder, Status status, const QByteArray &allow = {})
{
    responder.writeStatusLine(status);
    responder.writeHeader("content-length", "0");
    responder.writeHeader("cache-control", "no-cache");
    if (!allow.isEmpty())
        responder.writeHeader("allow", allow);
    responder.writeBody(QByteArray());
}

} // namespace

WebBundleServer::WebBundleServer(const QString &root, QObject *parent)
    : QAbstractHttpServer(parent)
    , _root(root)
    , _content(ScreenLayout{root}.content())
{
}

WebBundleServer::~WebBundleServer() = default;

WebBundleServer::Started WebBundleServer::start(quint16 preferredPort)
{
    // Already listening: the current port is kept and preferredPort is ignored.
    if (_listener)
        return {_port, {}};
    auto *listener = new QTcpServer(this);
    // Port 0 skips the first attempt; a busy preferred port, say 8080, falls back to a port the OS
    // chooses.
    bool listening = preferredPort != 0 && listener->listen(QHostAddress::LocalHost, preferredPort);
    if (!listening)
        listening = listener->listen(QHostAddress::LocalHost, 0);
    if (!listening) {
        const QString error = listener->errorString();
        // On failure _listener stays null, so a later start() tries again with a fresh listener.
        delete listener;
        return {0, error};
    }
    _listener = listener;
    _port = listener->serverPort();
    bind(listener);
    return {_port, {}};
}

QString WebBundleServer::baseUrl() const
{
    return _port ? QStringLiteral("http://127.0.0.1:%1").arg(_port) : QString();
}

WebBundleServer *WebBundleServer::forRoot(const QString &root, quint16 preferredPort)
{
    // The absolute path is both the key and the server's root, so the root never depends on later
    // changes of the working directory.
    const QString key = QFileInfo(root).absoluteFilePath();
    if (WebBundleServer *server = instances().value(key))
        return server;
    auto *server = new WebBundleServer(key);
    if (server->start(preferredPort).port == 0) {
        // Nothing is stored for a server that cannot listen, so the next call for that root tries
        // again.
        delete server;
        return nullptr;
    }
    instances().insert(key, server);
    return server;
}

QByteArray WebBundleServer::contentType(const QString &fileName)
{
    static const QHash<QString, QByteArray> types = {
        {QStringLiteral("html"), "text/html; charset=utf-8"},
        {QStringLiteral("htm"), "text/html; charset=utf-8"},
        {QStringLiteral("js"), "application/javascript; charset=utf-8"},
        {QStringLiteral("mjs"), "application/javascript; charset=utf-8"},
        {QStringLiteral("css"), "text/css; charset=utf-8"},
        {QStringLiteral("json"), "application/json; charset=utf-8"},
        {QStringLiteral("png"), "image/png"},
        {QStringLiteral("jpg"), "image/jpeg"},
        {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("svg"), "image/svg+xml"},
        {QStringLiteral("webp"), "image/webp"},
        {QStringLiteral("woff2"), "font/woff2"},
        {QStringLiteral("woff"), "font/woff"},
        {QStringLiteral("ttf"), "font/ttf"},
    };
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const qsizetype slash = fileName.lastIndexOf(u'/');
    // A dot before the last slash belongs to a folder, e.g. "/a.b/readme" gives octet-stream.
    if (dot < 0 || dot < slash)
        return "application/octet-stream";
    return types.value(fileName.mid(dot + 1).toLower(), "application/octet-stream");
}

QString WebBundleServer::decodedRequestPath(const QUrl &url)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8()));
}

QString WebBundleServer::fileFor(const QString &decodedPath) const
{
    if (!decodedPath.startsWith(u'/') || decodedPath.contains(u'\\') || decodedPath.contains(QChar(0)))
        return {};
    const QStringList segments = decodedPath.mid(1).split(u'/');
    for (const QString &segment : segments) {
        // No dot segments and no empty ones: "//etc/passwd" is not a way to an absolute path.
        if (segment.isEmpty() || segment == u'.' || segment == QLatin1String(".."))
            return {};
    }
    // The path already starts with "/": root "/data" plus "/content/Menu/index.html" gives
    // "/data/content/Menu/index.html"; this lexical check refuses "/playlists/x.json".
    const QString candidate = _root + decodedPath;
    if (!path_safety::isWithinRoot(_content, candidate))
        return {};
    // Symlinks inside the content folder must not lead out of it.
    const QFileInfo file(candidate);
    const QString realContent = QFileInfo(_content).canonicalFilePath();
    const QString realFile = file.canonicalFilePath();
    // An empty canonical path means the file or content folder does not exist; equality with the
    // content folder and isFile refuse folders. The resolved path is what gets opened.
    if (realContent.isEmpty() || realFile.isEmpty() || realFile == realContent
        || !path_safety::isWithinRoot(realContent, realFile) || !file.isFile())
        return {};
    return realFile;
}

bool WebBundleServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Every branch returns true, meaning the request was answered here.
    QHttpServerResponder responder = makeResponder(request, socket);
    const auto method = request.method();
    if (method != QHttpServerRequest::Method::Get && method != QHttpServerRequest::Method::Head) {
        answerStatus(responder, Status::MethodNotAllowed, "GET, HEAD");
        return true;
    }
    const QString file = fileFor(decodedRequestPath(request.url()));
    if (file.isEmpty()) {
        answerStatus(responder, Status::NotFound);
        return true;
    }
    // On the heap because the FilePump takes ownership and outlives this call.
    auto *device = new QFile(file);
    if (!device->open(QIODevice::ReadOnly)) {
        delete device;
        answerStatus(responder, Status::InternalServerError);
        return true;
    }
    responder.writeStatusLine(Status::Ok);
    responder.writeHeader("content-type", contentType(file));
    // The length is the size at open time; if the file then yields less, the pump aborts the
    // connection.
    responder.writeHeader("content-length", QByteArray::number(device->size()));
    responder.writeHeader("cache-control", "no-cache");
    responder.writeBody(QByteArray()); // ends the headers
    // HEAD and empty files need no body, so the file is closed here and no pump is made.
    if (method == QHttpServerRequest::Method::Head || device->size() == 0) {
        delete device;
        return true;
    }
    // The pump parents itself to the socket; no pointer to it is kept.
    new FilePump(device, socket);
    return true;
}

void WebBundleServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    answerStatus(responder, Status::NotFound);
}
