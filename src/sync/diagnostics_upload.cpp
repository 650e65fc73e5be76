#include "diagnostics_upload.h"

#include "storage/http_exchange.h"
#include "sync/sync_error.h"
#include "sync/sync_logic.h"

#include <QHttpMultiPart>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <zip.h>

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
    const QByteArray content = text.toUtf8();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *archive = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!archive) {
        zip_error_fini(&error);
        throw std::runtime_error("ZIP: Puffer nicht anlegbar");
    }
    zip_t *zip = zip_open_from_source(archive, ZIP_TRUNCATE, &error);
    if (!zip) {
        zip_source_free(archive);
        zip_error_fini(&error);
        throw std::runtime_error("ZIP: Archiv nicht anlegbar");
    }
    zip_error_fini(&error);
    zip_source_keep(archive); // the bytes are read after zip_close

    const auto fail = [&](const char *what) {
        zip_discard(zip);
        zip_source_free(archive);
        throw std::runtime_error(what);
    };
    zip_source_t *entry = zip_source_buffer(zip, content.constData(), zip_uint64_t(content.size()), 0);
    if (!entry)
        fail("ZIP: Eintrag nicht anlegbar");
    const zip_int64_t index = zip_file_add(zip, "diagnose.txt", entry, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(entry);
        fail("ZIP: Eintrag nicht anlegbar");
    }
    const zip_uint32_t mode = 0100644; // regular file, rw-r--r--
    if (zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, mode << 16) < 0
        || zip_file_set_mtime(zip, zip_uint64_t(index), time_t(modified.toSecsSinceEpoch()), 0) < 0)
        fail("ZIP: Attribute nicht setzbar");
    if (zip_close(zip) < 0)
        fail("ZIP: Archiv nicht schreibbar");

    QByteArray bytes;
    if (zip_source_open(archive) < 0) {
        zip_source_free(archive);
        throw std::runtime_error("ZIP: Archiv nicht lesbar");
    }
    char buffer[8192];
    zip_int64_t n = 0;
    while ((n = zip_source_read(archive, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, qsizetype(n));
    zip_source_close(archive);
    zip_source_free(archive);
    if (n < 0)
        throw std::runtime_error("ZIP: Archiv nicht lesbar");
    return bytes;
}

} // namespace diagnostics_upload

DiagnosticsUpload::DiagnosticsUpload(DeviceIdentity identity, SyncLog &log, Clock &clock, Settings settings,
                                     QObject *parent)
    : QObject(parent), _identity(std::move(identity)), _log(log), _clock(clock), _settings(std::move(settings))
{
}

void DiagnosticsUpload::_setBusy(bool busy)
{
    _busy = busy;
    emit changed();
}

QCoro::Task<void> DiagnosticsUpload::upload(SyncOutcome outcome, DiagnosticsText diagnosticsText)
{
    if (_identity.useForceKennung && !_identity.forceKennung.isEmpty()) {
        _log.add(QStringLiteral("Diagnose-Upload angefordert — bei ForceKennung unterdrückt (fremder Screen)."),
                  LogLevel::info);
        co_return;
    }
    if (_busy)
        co_return;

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
        QCoro::Task<HttpAnswer> sending = postOnce(QNetworkRequest(endpoint), {}, std::move(multipart),
                                                   _settings.timeout);
        const HttpAnswer answer = co_await std::move(sending);
        if (!guard)
            co_return;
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
