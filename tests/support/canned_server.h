#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

// A complete HTTP answer with a text/xml body, as a SOAP service sends it.
inline QByteArray httpResponse(int status, const QByteArray &body, bool keepAlive = false)
{
    return QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(status) + QByteArrayLiteral(" X\r\n")
        + QByteArrayLiteral("Content-Type: text/xml; charset=utf-8\r\nContent-Length: ")
        + QByteArray::number(body.size()) + (keepAlive ? "\r\nConnection: keep-alive" : "\r\nConnection: close")
        + QByteArrayLiteral("\r\n\r\n") + body;
}

// Serves one canned answer to every request on 127.0.0.1 and remembers what it received.
// With keepAlive it leaves the connection open after answering. For tests and benchmarks that
// need a SOAP peer whose answer is fixed byte for byte.
class CannedServer : public QObject
{
public:
    explicit CannedServer(QByteArray response, bool keepAlive = false)
        : _response(std::move(response)), _keepAlive(keepAlive)
    {
        _server.listen(QHostAddress::LocalHost);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = _server.nextPendingConnection()) {
                ++connections;
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

    bool listening() const { return _server.isListening(); }
    quint16 port() const { return _server.serverPort(); }

    // Answers requests whose SOAPAction names `operation` with `response` instead.
    void answer(const QString &operation, QByteArray response) { _byOperation.insert(operation, std::move(response)); }

    QString url(const QString &path = QStringLiteral("/QirService.asmx")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path);
    }

    int connections = 0;
    QList<QByteArray> requests; // head and body, as received

private:
    void onData(QTcpSocket *s)
    {
        QByteArray &buf = _buffers[s];
        buf += s->readAll();
        const qsizetype headEnd = buf.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        qsizetype length = 0;
        for (const QByteArray &line : buf.left(headEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (buf.size() < headEnd + 4 + length)
            return;
        const QByteArray request = buf.left(headEnd + 4 + length);
        requests << request;
        buf.remove(0, headEnd + 4 + length);
        QByteArray response = _response;
        for (auto it = _byOperation.cbegin(); it != _byOperation.cend(); ++it)
            if (request.left(headEnd).contains("/" + it.key().toUtf8() + "\""))
                response = it.value();
        if (response.isEmpty()) { // drop the connection without an answer
            s->abort();
            return;
        }
        s->write(response);
        if (!_keepAlive)
            s->disconnectFromHost();
    }

    QTcpServer _server;
    QByteArray _response;
    bool _keepAlive;
    QHash<QTcpSocket *, QByteArray> _buffers;
    QHash<QString, QByteArray> _byOperation;
};
