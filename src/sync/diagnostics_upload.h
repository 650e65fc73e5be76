#pragma once

// The diagnostics upload the server asks for in an Update answer: the shell's report text as
// a ZIP, posted as a form to "{SendLogUrl}/uploadlog". One upload at a time. UI thread only.

#include "storage/clock.h"
#include "storage/identity.h"
#include "storage/sync_log.h"
#include "sync/qir_sync.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace diagnostics_upload {

// A ZIP archive (in memory) with the single entry "diagnose.txt" (mode 0644, modified at
// `modified`) holding `text` in UTF-8. Throws std::runtime_error when libzip fails.
QByteArray buildDiagnosticsZip(const QString &text, const QDateTime &modified = QDateTime::currentDateTime());

// The upload endpoint: `sendLogUrl` without one trailing "/", followed by "/uploadlog".
QString logUploadEndpoint(const QString &sendLogUrl);

} // namespace diagnostics_upload

class DiagnosticsUpload : public QObject
{
    Q_OBJECT

public:
    // The shell's diagnostics report text.
    using DiagnosticsText = std::function<QCoro::Task<QString>()>;

    struct Settings
    {
        QString serviceUrl;      // the secret goes only to its host (or over https)
        QString logUploadSecret;
        std::chrono::milliseconds timeout{60000};
    };

    // `log` and `clock` must outlive the upload.
    DiagnosticsUpload(DeviceIdentity identity, SyncLog &log, Clock &clock, Settings settings,
                      QObject *parent = nullptr);

    // Uploads the report (`text`, or without it a minimal report of the sync log) to the
    // address `outcome` names. Nothing for a forced Kennung or while an upload runs. Every
    // outcome is logged; never throws.
    QCoro::Task<void> upload(SyncOutcome outcome, DiagnosticsText text);

    bool busy() const { return _busy; }

signals:
    void changed();

private:
    void _setBusy(bool busy);

    DeviceIdentity _identity;
    SyncLog &_log;
    Clock &_clock;
    Settings _settings;
    bool _busy = false;
};
