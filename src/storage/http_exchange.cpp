#include "storage/http_exchange.h"

#include "storage/atomic_file.h"
#include "storage/body_digest.h"
#include "storage/player_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <memory>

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

namespace {

constexpr qint64 chunkSize = 64 * 1024;
// How often a streamed GET looks at the free space again, in bytes written.
constexpr qint64 spaceCheckEvery = 4 * 1024 * 1024;

// Deletes the reply from its own thread's event loop: a reply must not be deleted inside its
// own finished() emission, which is where an awaiting coroutine resumes.
struct DeleteLater
{
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

} // namespace

QCoro::Task<StreamedBody> getToFile(QNetworkAccessManager &manager, QUrl url, QString partPath, BodyHash hash,
                                    StreamLimits limits)
{
    QFile part(partPath);
    BodyDigest digest(hash == BodyHash::sha256 ? BodyDigest::Kind::sha256 : BodyDigest::Kind::md5);
    bool refused = false;
    bool timedOut = false;
    bool tooBig = false;
    qint64 written = 0;
    qint64 sinceSpaceCheck = 0;
    QString why;
    QObject context; // receiver of this fetch's connections; gone with the frame
    QTimer timer;
    timer.setSingleShot(true);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(manager.get(QNetworkRequest(url)));
    QNetworkReply *r = reply.get();
    if (limits.readAheadBytes > 0)
        r->setReadBufferSize(limits.readAheadBytes);
    // Aborting from inside a handler would resume this coroutine in the middle of it.
    const auto abortSoon = [r] {
        QMetaObject::invokeMethod(
            r, [r] {
                if (!r->isFinished())
                    r->abort();
            },
            Qt::QueuedConnection);
    };
    const auto refuseTooBig = [&](const QString &reason) {
        refused = true;
        tooBig = true;
        why = reason;
        abortSoon();
    };
    // Whether the volume keeps its reserve when `more` bytes are still to come.
    const auto keepsReserve = [&](qint64 more) {
        const qint64 free = atomic_file::freeBytes(QFileInfo(partPath).absolutePath());
        return free < 0 || free - more >= limits.reserveBytes;
    };

    const auto drain = [&] {
        if (refused)
            return;
        if (!part.isOpen()) {
            const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status != 200) {
                refused = true;
                why = QStringLiteral("HTTP %1").arg(status);
                abortSoon();
                return;
            }
            const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
            const qint64 announced = length.isValid() ? length.toLongLong() : 0;
            if (announced > limits.maxBytes) {
                refuseTooBig(QStringLiteral("Content-Length %1").arg(announced));
                return;
            }
            if (!QDir().mkpath(QFileInfo(partPath).absolutePath())) {
                refused = true;
                why = QStringLiteral("Ordner kann nicht angelegt werden");
                abortSoon();
                return;
            }
            if (!keepsReserve(announced)) {
                refuseTooBig(QStringLiteral("zu wenig freier Speicher"));
                return;
            }
            if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                refused = true;
                why = part.errorString();
                abortSoon();
                return;
            }
        }
        while (r->bytesAvailable() > 0) {
            const QByteArray chunk = r->read(chunkSize);
            if (chunk.isEmpty())
                break;
            written += chunk.size();
            if (written > limits.maxBytes) {
                refuseTooBig(QStringLiteral("mehr als %1 Bytes").arg(limits.maxBytes));
                return;
            }
            digest.addData(chunk);
            if (part.write(chunk) != chunk.size()) {
                refused = true;
                why = part.errorString();
                abortSoon();
                return;
            }
            sinceSpaceCheck += chunk.size();
            if (sinceSpaceCheck >= spaceCheckEvery) {
                sinceSpaceCheck = 0;
                if (!keepsReserve(0)) {
                    refuseTooBig(QStringLiteral("zu wenig freier Speicher"));
                    return;
                }
            }
        }
    };
    // Every sign of life from the server starts the wait anew.
    const auto alive = [&timer] { timer.start(); };
    QObject::connect(r, &QNetworkReply::metaDataChanged, &context, alive);
    QObject::connect(r, &QNetworkReply::downloadProgress, &context, alive);
    QObject::connect(r, &QIODevice::readyRead, &context, alive);
    QObject::connect(r, &QIODevice::readyRead, &context, drain);
    QObject::connect(&timer, &QTimer::timeout, &context, [&] {
        timedOut = true;
        abortSoon();
    });
    timer.start(limits.inactivity);

    co_await r;
    timer.stop();
    // The wait above resumes inside the reply's finished() emission (for an abort, inside
    // abort()). Continue from the event loop instead, so that whatever this run does next,
    // down to deleting the network manager with its replies, happens outside the reply's code.
    QTimer hop;
    hop.setSingleShot(true);
    hop.start(0);
    co_await &hop;

    if (!refused && !timedOut && r->error() == QNetworkReply::NoError)
        drain(); // the rest of the body; opens the file for an empty 200 body
    bool ok = !refused && !timedOut && r->error() == QNetworkReply::NoError && part.isOpen();
    if (!ok && why.isEmpty())
        why = timedOut ? QStringLiteral("Zeitüberschreitung") : r->errorString();
    if (part.isOpen()) {
        ok = part.flush() && ok;
        part.close();
        ok = ok && part.error() == QFileDevice::NoError;
    }
    if (!ok) {
        part.remove();
        co_return StreamedBody{std::nullopt, tooBig, why};
    }
    co_return StreamedBody{digest.hexResult(), false, {}};
}
