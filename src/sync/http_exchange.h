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
    QByteArray body;
    QString error;      // the transport's complaint (e.g. a cut-off body); empty when none
};

// One POST with a limit on the whole exchange (request, answer and body). A fresh network
// manager per call, so no pooled connection outlives it; redirects are not followed, so the
// body goes only to the address given. Sends `multipart` when given, else `body`.
// Throws SyncError "keine Antwort innerhalb von N s" on time-out, or the transport's error text
// when no HTTP answer arrived at all; any HTTP status is an answer.
QCoro::Task<HttpAnswer> postOnce(QNetworkRequest request, QByteArray body, std::unique_ptr<QHttpMultiPart> multipart,
                                 std::chrono::milliseconds timeout);
