#pragma once

#include "storage/identity.h"
#include "sync/soap_messages.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// The client of the signage SOAP service for one sync run: the three operations and the
// HTTP exchange underneath. One instance per run; the run itself builds on these members.
//
// All members run on the UI thread. Failures are thrown as SyncError with the German text.
class QirSync : public QObject
{
    Q_OBJECT

public:
    explicit QirSync(DeviceIdentity identity, QObject *parent = nullptr);

    DeviceIdentity identity;
    QString serviceUrl;        // POSTs go to this URL unchanged
    QString serviceNamespace;  // ends with "/"
    bool forceUpdate = false;  // reported as ForceUpdate in the Update request
    int screenWidth = 0;       // player window, logical pixels
    int screenHeight = 0;
    std::optional<QDateTime> startedAt; // UTC; none when unknown
    qint64 version = 0;        // content version the screen holds

    // Time limit of one whole exchange (request, answer and body).
    std::chrono::milliseconds exchangeTimeout{60000};
    // Source of "now" for the status record.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };

    // Sends one operation and returns the answer body (strict UTF-8). A status other than 200
    // throws "{operation}: HTTP {status} — {first 200 characters of the body}".
    QCoro::Task<QString> _post(QString operation, QString bodyXml);

    // Announces the device. Returns when the server answered with 200; the answer is not read.
    QCoro::Task<void> _playerStart();

    // Sends the status record and the force flag; returns the decoded answer.
    QCoro::Task<soap::UpdateResponse> _update();

    // Delivers pre-built PlayerEvent elements; returns the identifiers the server accepted.
    QCoro::Task<QStringList> _sendEvents(QStringList eventXml);

    // The status record for the current fields and clock.
    QString _bildschirmStatusXml() const;
};
