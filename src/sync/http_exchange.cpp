/*
 * Sends one HTTP POST as a coroutine and turns the outcome into an HttpAnswer or a SyncError. A
 * single-shot timer aborts the reply and sets a flag when the limit passes. After the reply
 * finishes, a zero-length sleep returns to the event loop before the reply and its manager are
 * destroyed with the frame. A time-out or a reply without an HTTP status is thrown. Any status is
 * returned along with the body and the transport's error text.
 */
#include "http_exchange.h"

#include "sync/sync_error.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

QCoro::Task<HttpAnswer> postOnce(QNetworkRequest request, QByteArray body, std::unique_ptr<QHttpMultiPart> multipart,
                                 std::chrono::milliseconds timeout)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(multipart ? manager.post(request, multipart.get())
                                                   : manager.post(request, body));
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    // Using the reply as the connection context ties the connection to the reply's lifetime.
    QObject::connect(&timer, &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
        timedOut = true;
        r->abort();
    });
    timer.start(timeout);

    co_await reply.get();
    timer.stop();
    // The wait can end inside the reply's own code (abort() emits finished() synchronously).
    // Step back to the event loop once before the reply and its manager go away with this frame.
    QCoro::Task<void> settle = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(settle);

    if (timedOut)
        throw SyncError(QStringLiteral("keine Antwort innerhalb von %1 s")
                            .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A missing status attribute means no HTTP response header ever arrived.
    if (!status.isValid())
        throw SyncError(reply->errorString());
    HttpAnswer answer;
    answer.status = status.toInt();
    answer.body = reply->readAll();
    // A reply can carry a status and still report a transport error; both are passed on instead of
    // thrown.
    if (reply->error() != QNetworkReply::NoError)
        answer.error = reply->errorString();
    co_return answer;
}
