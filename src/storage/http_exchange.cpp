#include "storage/http_exchange.h"

#include "storage/player_error.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <functional>

QCoro::Task<HttpAnswer> postOnce(QNetworkRequest request, QByteArray body, std::unique_ptr<QHttpMultiPart> multipart,
                                 std::chrono::milliseconds timeout, qint64 maxBodyBytes)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(multipart ? manager.post(request, multipart.get())
                                                   : manager.post(request, body));
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
        timedOut = true;
        r->abort();
    });
    timer.start(timeout);

    // The body is taken as it arrives, straight into one buffer (reserved at the announced
    // length), a bounded amount per turn of the event loop: a body past the limit is cut off
    // early instead of filling memory, and a large answer never stalls the calling (UI)
    // thread in one go.
    constexpr qint64 readChunk = 256 * 1024;
    reply->setReadBufferSize(readChunk);
    QByteArray received;
    bool tooLarge = false;
    const auto refuse = [&tooLarge, &received, r = reply.get()] {
        tooLarge = true;
        received = QByteArray();
        r->abort();
    };
    // Takes at most one chunk; true when more is waiting.
    const auto takeSome = [&, r = reply.get()] {
        const qint64 available = tooLarge ? 0 : r->bytesAvailable();
        if (available <= 0)
            return false;
        if (maxBodyBytes > 0 && received.size() + available > maxBodyBytes) {
            refuse();
            return false;
        }
        const qint64 wanted = std::min(available, readChunk);
        const qsizetype before = received.size();
        received.resize(before + qsizetype(wanted));
        const qint64 n = r->read(received.data() + before, wanted);
        received.resize(before + qsizetype(std::max<qint64>(n, 0)));
        return n > 0 && r->bytesAvailable() > 0;
    };
    // Takes a chunk, and the next one in a later turn while more is waiting.
    bool drainQueued = false;
    std::function<void()> drain;
    drain = [&, r = reply.get()] {
        drainQueued = false;
        if (takeSome() && !drainQueued) {
            drainQueued = true;
            QMetaObject::invokeMethod(r, drain, Qt::QueuedConnection);
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&, r = reply.get()] {
        const QVariant announced = r->header(QNetworkRequest::ContentLengthHeader);
        if (!announced.isValid() || tooLarge)
            return;
        const qint64 length = announced.toLongLong();
        if (maxBodyBytes > 0 && length > maxBodyBytes) {
            refuse();
            return;
        }
        // One allocation of the announced size instead of repeated growth.
        if (maxBodyBytes > 0 && length > received.capacity())
            received.reserve(qsizetype(length));
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&drain, &drainQueued] {
        if (!drainQueued)
            drain();
    });

    co_await reply.get();
    timer.stop();
    QObject::disconnect(reply.get(), &QNetworkReply::readyRead, nullptr, nullptr);
    QObject::disconnect(reply.get(), &QNetworkReply::metaDataChanged, nullptr, nullptr);
    // The wait can end inside the reply's own code (abort() emits finished() synchronously).
    // Step back to the event loop once before the reply and its manager go away with this frame;
    // then take what is still waiting, one chunk per turn.
    do {
        QCoro::Task<void> settle = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await std::move(settle);
    } while (takeSome());

    if (timedOut)
        throw PlayerError(QStringLiteral("keine Antwort innerhalb von %1 s")
                            .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
    HttpAnswer answer;
    if (tooLarge) {
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.tooLarge = true;
        co_return answer;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw PlayerError(reply->errorString());
    answer.status = status.toInt();
    answer.body = std::move(received);
    if (reply->error() != QNetworkReply::NoError)
        answer.error = reply->errorString();
    co_return answer;
}
