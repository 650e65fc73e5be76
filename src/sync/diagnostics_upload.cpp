/*
 * Builds and posts the diagnostics report the server asks for. upload first rejects a forced
 * Kennung or an upload already running, then sets busy. It gets the report text from the hook or
 * the sync log, zips it and resolves the endpoint from the outcome's SendLogUrl; any failure there
 * is logged and clears busy. It then posts a multipart form with the Kennung, the secret where
 * allowed and the ZIP, and logs the HTTP status or error before clearing busy.
 */
#include "diagnostics_upload.h"

#include "storage/http_exchange.h"
#include "storage/zip_archive.h"
#include "sync/sync_error.h"
#include "sync/sync_logic.h"

#include <QHttpMultiPart>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>


#include <memory>
#include <stdexcept>

namespace diagnostics_upload {

QString logUploadEndpoint(const QString &sendLogUrl)
{
    QString base = sendLogUrl;
    if (base.endsWith(u'/'))
        base.chop(1);
    return base + QStringLiteral("/uploadlog");
}

QByteArray buildDiagnosticsZip(const QString &text, const QDateTime &modified)
{
    return zip_archive::buildInMemory({{QStringLiteral("diagnose.txt"), text.toUtf8(), 0644, modified}});
}

} // namespace diagnostics_upload

DiagnosticsUpload::DiagnosticsUpload(DeviceIdentity identity, SyncLog &log, Clock &clock, Settings settings,
                                     QObject *parent)
    : QObject(parent), _identity(std::move(identity)), _log(log), _clock(clock), _settings(std::move(settings))
{
}

// Emits changed on every call, even when the value does not change.
void DiagnosticsUpload::_setBusy(bool busy)
{
    _busy = busy;
    emit changed();
}

QCoro::Task<void> DiagnosticsUpload::upload(SyncOutcome outcome, DiagnosticsText diagnosticsText)
{
    // Checked before busy, so a suppressed request never flips busy or emits changed.
    if (_identity.useForceKennung && !_identity.forceKennung.isEmpty()) {
        _log.add(QStringLiteral("Diagnose-Upload angefordert — bei ForceKennung unterdrückt (fremder Screen)."),
                  LogLevel::info);
        co_return;
    }
    if (_busy)
        co_return;

    // The object may be destroyed while the coroutine waits, so after each co_await the guard is
    // checked before any member is touched; done is skipped in that case because it uses this.
    QPointer<DiagnosticsUpload> guard(this);
    _setBusy(true);
    const auto done = [this] { _setBusy(false); };

    QString text;
    QByteArray zip;
    QUrl endpoint;
    try {
        if (diagnosticsText) {
            const DiagnosticsText hook = diagnosticsText;
            QCoro::Task<QString> building = hook();
            text = co_await std::move(building);
            if (!guard)
                co_return;
        } else {
            text = QStringLiteral("QiroBoard Player — Diagnose (Minimal, kein Anzeige-Kontext)\n\n")
                   + _log.lines().join(u'\n') + u'\n';
        }
        // The entry's time comes from the injected clock, not the system time.
        zip = diagnostics_upload::buildDiagnosticsZip(text, _clock.now());
        const std::optional<QUrl> address =
            sync_logic::serverAddress(diagnostics_upload::logUploadEndpoint(outcome.sendLogUrl));
        if (!address)
            throw SyncError(QStringLiteral("ungültige Adresse vom Server"));
        endpoint = *address;
    } catch (const std::exception &e) {
        if (!guard)
            co_return;
        _log.add(QStringLiteral("Diagnose-Upload fehlgeschlagen: ") + errorText(e), LogLevel::warn);
        done();
        co_return;
    }

    // The server names the upload address. The secret goes only to the service's own host or
    // over https; anywhere else the upload goes without it, so the operator still sees it.
    const bool withSecret = sync_logic::logUploadSecretAllowed(endpoint, QUrl(_settings.serviceUrl));
    if (!withSecret)
        _log.add(QStringLiteral("Diagnose-Upload: ApiSecret nicht gesendet — Ziel %1 ist weder der Service-Host "
                                 "noch https.")
                      .arg(endpoint.host()),
                  LogLevel::warn);
    _log.add(QStringLiteral("Diagnose-Upload läuft (%1 KB → %2) …").arg(qRound(zip.size() / 1024.0)).arg(endpoint.host()),
              LogLevel::info);

    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    const auto field = [&multipart](const char *name, const QByteArray &value) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=\"") + name + '"');
        part.setBody(value);
        multipart->append(part);
    };
    // The Kennung always goes; ApiSecret goes only when the check above allowed it.
    field("Kennung", _identity.effectiveKennung().toUtf8());
    if (withSecret)
        field("ApiSecret", _settings.logUploadSecret.toUtf8());
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArrayLiteral("form-data; name=\"LogFile\"; filename=\"logs.zip\""));
    file.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    file.setBody(zip);
    multipart->append(file);

    try {
        // Ownership of the form passes to postOnce together with the configured timeout.
        QCoro::Task<HttpAnswer> sending = postOnce(QNetworkRequest(endpoint), {}, std::move(multipart),
                                                   _settings.timeout);
        const HttpAnswer answer = co_await std::move(sending);
        if (!guard)
            co_return;
        // Any 2xx status counts as success; any other status is only logged as a warning, with no
        // retry.
        if (answer.status >= 200 && answer.status <= 299)
            _log.add(QStringLiteral("Diagnose-Upload OK (HTTP %1).").arg(answer.status), LogLevel::info);
        else
            _log.add(QStringLiteral("Diagnose-Upload fehlgeschlagen: HTTP %1.").arg(answer.status), LogLevel::warn);
    } catch (const std::exception &e) {
        if (!guard)
            co_return;
        _log.add(QStringLiteral("Diagnose-Upload fehlgeschlagen: ") + errorText(e), LogLevel::warn);
    }
    done();
}
