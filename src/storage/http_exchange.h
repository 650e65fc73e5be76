#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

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
