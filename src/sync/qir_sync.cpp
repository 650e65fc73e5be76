#include "qir_sync.h"

#include "storage/build_settings.h"
#include "sync/sync_error.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

QirSync::QirSync(DeviceIdentity identity_, QObject *parent)
    : QObject(parent),
      identity(std::move(identity_)),
      serviceUrl(build_settings::serviceUrl()),
      serviceNamespace(build_settings::serviceNamespace())
{
}

QString QirSync::_bildschirmStatusXml() const
{
    soap::StatusInputs in;
    in.effectiveKennung = identity.effectiveKennung();
    in.deviceName = identity.name;
    in.version = version;
    in.windowWidth = screenWidth;
    in.windowHeight = screenHeight;
    in.now = clock();
    in.startedAt = startedAt;
    return soap::_bildschirmStatusXml(in);
}

QCoro::Task<QString> QirSync::_post(QString operation, QString bodyXml)
{
    // Everything taken from `this` is copied before the first wait; after it only locals are
    // touched, so the exchange ends cleanly even when the client is deleted meanwhile.
    const QByteArray body = soap::envelope(bodyXml).toUtf8();
    QNetworkRequest request{QUrl(serviceUrl)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=utf-8"));
    request.setRawHeader("SOAPAction", (u'"' + serviceNamespace + operation + u'"').toUtf8());
    // A fresh connection per exchange, closed afterwards.
    request.setRawHeader("Connection", "close");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const auto timeout = exchangeTimeout;

    QNetworkAccessManager manager; // per exchange: no pooled connection outlives it
    std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
        timedOut = true;
        r->abort();
    });
    timer.start(timeout);

    co_await reply.get();
    timer.stop();

    if (timedOut) {
        throw SyncError(QStringLiteral("%1: keine Antwort innerhalb von %2 s")
                            .arg(operation)
                            .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
    }
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid())
        throw SyncError(QStringLiteral("%1: %2").arg(operation, reply->errorString()));

    const QByteArray answer = reply->readAll();
    const int status = statusAttr.toInt();
    if (status != 200) {
        throw SyncError(QStringLiteral("%1: HTTP %2 — %3")
                            .arg(operation)
                            .arg(status)
                            .arg(QString::fromUtf8(answer).left(200)));
    }
    if (reply->error() != QNetworkReply::NoError)
        throw SyncError(QStringLiteral("%1: %2").arg(operation, reply->errorString()));

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(answer);
    if (decoder.hasError())
        throw SyncError(QStringLiteral("%1: Antwort ist kein gültiges UTF-8").arg(operation));
    co_return text;
}

QCoro::Task<void> QirSync::_playerStart()
{
    const QString body = soap::playerStartBody(serviceNamespace, identity.kennung, identity.forceKennung,
                                               identity.name);
    co_await _post(QStringLiteral("PlayerStart"), body);
}

QCoro::Task<soap::UpdateResponse> QirSync::_update()
{
    const QString body = soap::updateBody(serviceNamespace, _bildschirmStatusXml(), forceUpdate);
    const QString answer = co_await _post(QStringLiteral("Update"), body);
    // Decoding is pure and touches nothing of `this`.
    co_return soap::decodeUpdateAnswer(answer);
}

QCoro::Task<QStringList> QirSync::_sendEvents(QStringList eventXml)
{
    const QString body = soap::sendEventsBody(serviceNamespace, eventXml);
    const QString answer = co_await _post(QStringLiteral("SendEvents"), body);
    co_return soap::sendEventsGuids(answer);
}
