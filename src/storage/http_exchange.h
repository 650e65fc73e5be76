#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

#include <QHttpMultiPart>

// What came back from one HTTP exchange.
struct HttpAnswer
{
    int status = 0;     // the HTTP status
    QByteArray body;    // empty when tooLarge
    QString error;      // the transport's complaint (e.g. a cut-off body); empty when none
    bool tooLarge = false; // the body passed the limit: reading stopped and the reply was aborted
};

// One POST with a limit on the whole exchange (request, answer and body). A fresh network
// manager per call, so no pooled connection outlives it; redirects are not followed, so the
// body goes only to the address given. Sends `multipart` when given, else `body`.
// With `maxBodyBytes` above 0 the answer body is read as it arrives and the reply is aborted
// as soon as its announced length or the bytes received pass that limit (tooLarge, no body).
// Throws PlayerError "keine Antwort innerhalb von N s" on time-out, or the transport's error text
// when no HTTP answer arrived at all; any HTTP status is an answer.
QCoro::Task<HttpAnswer> postOnce(QNetworkRequest request, QByteArray body, std::unique_ptr<QHttpMultiPart> multipart,
                                 std::chrono::milliseconds timeout, qint64 maxBodyBytes = 0);

class QNetworkAccessManager;
class QUrl;

// The digest a streamed GET computes over the body.
enum class BodyHash { md5, sha256 };

// Bounds of a streamed GET.
struct StreamLimits
{
    std::chrono::seconds inactivity{90}; // longest wait for the answer and for each next piece of the body
    qint64 maxBytes = qint64(4) << 30;    // the body, announced or received
    qint64 reserveBytes = 0;              // free space the target's volume must keep
    // How far the network layer may read ahead of what was written to the file; 0 = no bound.
    // Without a bound, a server faster than the disk and the digest fills memory with the body.
    // Meant for a single large download: with a bound, a cut-off answer ended the other
    // downloads running in parallel on the same manager on busy machines.
    qint64 readAheadBytes = 0;
};

// What a streamed GET gave.
struct StreamedBody
{
    std::optional<QString> hash; // of the body, lower-case hex; none when the GET failed
    bool tooBig = false;         // it failed on maxBytes or the free-space reserve
    QString why;                 // why it failed (German, for a trace); empty on success
};

// GETs `url` with `manager` into `partPath` (its folder created when missing), streaming the body
// to the file while hashing it, so no whole body is held in memory. The answer must keep coming:
// limits.inactivity bounds the wait for the answer and for each next piece of the body, not
// the whole transfer. Fails (no hash, the ".part" file removed) when the answer is not a
// complete 200 (status, time-out, connection error, cut-off body), the file cannot be written,
// or the body passes limits.maxBytes or eats into limits.reserveBytes (then with tooBig set).
// Usable on any thread with an event loop; the reply is deleted from that loop. Never throws.
QCoro::Task<StreamedBody> getToFile(QNetworkAccessManager &manager, QUrl url, QString partPath, BodyHash hash,
                                    StreamLimits limits);
