// The sync engine's support functions the server switches on: screenshot sessions and the
// diagnostics upload.
#include "sync/sync_engine.h"

#include "storage/unhandled.h"
#include "storage/http_exchange.h"
#include "sync/sync_error.h"
#include "sync/sync_logic.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include <nlohmann/json.hpp>

#include <zip.h>

#include <memory>
#include <stdexcept>

namespace {

// Addresses from the server are used only when they are absolute http(s) URLs with a host.
QUrl checkedServerUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw SyncError(QStringLiteral("ungültige Adresse vom Server"));
    return url;
}

} // namespace

namespace sync_engine {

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
    // An empty in-memory source; the finished archive is written into it.
    zip_source_t *archive = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!archive) {
        zip_error_fini(&error);
        throw std::runtime_error("ZIP: Puffer nicht anlegbar");
    }
    // ZIP_TRUNCATE starts an empty archive. If opening fails, the source is still ours and is
    // freed here.
    zip_t *zip = zip_open_from_source(archive, ZIP_TRUNCATE, &error);
    if (!zip) {
        zip_source_free(archive);
        zip_error_fini(&error);
        throw std::runtime_error("ZIP: Archiv nicht anlegbar");
    }
    zip_error_fini(&error);
    zip_source_keep(archive); // the bytes are read after zip_close

    // Discards the unwritten archive, releases the reference taken by zip_source_keep, and throws.
    const auto fail = [&](const char *what) {
        zip_discard(zip);
        zip_source_free(archive);
        throw std::runtime_error(what);
    };
    // With freep 0, libzip reads content without copying or freeing it, so content must stay alive
    // until zip_close; as a local of this function, it does.
    zip_source_t *entry = zip_source_buffer(zip, content.constData(), zip_uint64_t(content.size()), 0);
    if (!entry)
        fail("ZIP: Eintrag nicht anlegbar");
    const zip_int64_t index = zip_file_add(zip, "diagnose.txt", entry, ZIP_FL_ENC_UTF_8);
    // zip_file_add takes the entry only on success, so on failure the entry is freed here.
    if (index < 0) {
        zip_source_free(entry);
        fail("ZIP: Eintrag nicht anlegbar");
    }
    const zip_uint32_t mode = 0100644; // regular file, rw-r--r--
    // The Unix mode goes into the high 16 bits of the external attributes, and the entry's time is
    // `modified` as seconds since the epoch.
    if (zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, mode << 16) < 0
        || zip_file_set_mtime(zip, zip_uint64_t(index), time_t(modified.toSecsSinceEpoch()), 0) < 0)
        fail("ZIP: Attribute nicht setzbar");
    // zip_close writes the archive into `archive`; if it fails, fail discards the archive.
    if (zip_close(zip) < 0)
        fail("ZIP: Archiv nicht schreibbar");

    QByteArray bytes;
    // The source is reopened to read back the bytes zip_close wrote.
    if (zip_source_open(archive) < 0) {
        zip_source_free(archive);
        throw std::runtime_error("ZIP: Archiv nicht lesbar");
    }
    char buffer[8192];
    zip_int64_t n = 0;
    // Reads 8 KiB chunks until 0 (end) or a negative value (error); the source is closed and freed
    // in both cases before the error is thrown.
    while ((n = zip_source_read(archive, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, qsizetype(n));
    zip_source_close(archive);
    zip_source_free(archive);
    if (n < 0)
        throw std::runtime_error("ZIP: Archiv nicht lesbar");
    return bytes;
}

} // namespace sync_engine

void SyncEngine::_startScreenshots(const SyncOutcome &outcome)
{
    // With a forced Kennung nothing is sent, and a running session is left untouched.
    if (_usingForceKennung())
        return;
    // The same session id keeps its sequence and failure counts.
    if (_screenshotTimer && _screenshotSessionId == outcome.screenshotSessionId)
        return; // the session goes on
    _stopScreenshots();
    if (!captureStage) {
        _log->add(QStringLiteral("Screenshot-Anforderung erhalten — kein Anzeige-Provider (Headless?)."),
                  LogLevel::warn);
        return;
    }
    // A zero or negative interval falls back to 10 seconds.
    const int interval = outcome.screenshotIntervalSeconds > 0 ? outcome.screenshotIntervalSeconds : 10;
    _screenshotSessionId = outcome.screenshotSessionId;
    _screenshotSeq = 0;
    _screenshotFailures = 0;
    // The session ends at the first tick after this deadline.
    _screenshotSessionEnd = _nowLocal().addSecs(outcome.screenshotLifetimeSeconds);
    _log->add(QStringLiteral("Screenshot-Session gestartet (alle %1s, %2s lang).")
                  .arg(interval)
                  .arg(outcome.screenshotLifetimeSeconds),
              LogLevel::info);

    _screenshotTimer = new QTimer(this);
    _screenshotTimer->setInterval(_timerDelay(interval));
    // outcome is captured by value, so each tick carries its own session id.
    connect(_screenshotTimer, &QTimer::timeout, this, [this, outcome] { unhandled::spawn(_sendScreenshot(outcome)); });
    _screenshotTimer->start();
    emit changed();
    unhandled::spawn(_sendScreenshot(outcome));
}

void SyncEngine::_stopScreenshots()
{
    if (_screenshotTimer) {
        _screenshotTimer->stop();
        // deleteLater is used because _stopScreenshots can run inside this timer's timeout
        // emission, through the spawned send.
        _screenshotTimer->deleteLater();
        _screenshotTimer = nullptr;
    }
    _screenshotSessionId.clear();
    emit changed();
}

QCoro::Task<void> SyncEngine::_sendScreenshot(SyncOutcome outcome)
{
    // A tick of a session that has ended or been replaced meanwhile sends nothing.
    if (!_screenshotTimer || _screenshotSessionId != outcome.screenshotSessionId)
        co_return;
    if (_screenshotBusy)
        co_return; // dropped, not queued
    // The message names the lifetime unless the failure limit has been reached.
    if (_screenshotFailures >= maxScreenshotFailures || _nowLocal() > _screenshotSessionEnd) {
        _log->add(QStringLiteral("Screenshot-Session beendet (%1).")
                      .arg(_screenshotFailures < maxScreenshotFailures ? QStringLiteral("Lebenszeit erreicht")
                                                                       : QStringLiteral("Fehlerlimit")),
                  LogLevel::info);
        _stopScreenshots();
        co_return;
    }

    QPointer<SyncEngine> guard(this);
    _screenshotBusy = true;
    emit changed();
    QString failure;
    bool failed = false;
    try {
        // The copy keeps the hook alive across the await even if captureStage is replaced.
        const CaptureStage capture = captureStage;
        QCoro::Task<QByteArray> capturing = capture();
        const QByteArray png = co_await std::move(capturing);
        // The engine may have been destroyed during the capture.
        if (!guard)
            co_return;
        if (png.isEmpty())
            throw SyncError(QStringLiteral("Anzeige nicht erfassbar"));

        // The number is taken before the upload, so a failed upload still uses it up.
        ++_screenshotSeq;
        nlohmann::ordered_json message;
        message["SessionId"] = outcome.screenshotSessionId.toStdString();
        message["MandantId"] = outcome.mandantId.toStdString();
        message["PlayerId"] = _identity.effectiveKennung().toStdString();
        message["ScreenshotBase64"] = "data:image/png;base64," + png.toBase64().toStdString();
        message["SequenceNo"] = _screenshotSeq;
        const std::string dumped = message.dump();

        // An invalid address throws inside the try and counts as a failed upload.
        QNetworkRequest request(checkedServerUrl(outcome.screenshotUrl));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
        request.setRawHeader("Accept", "application/json");
        QCoro::Task<HttpAnswer> sending = postOnce(request, QByteArray::fromStdString(dumped), nullptr,
                                                   _options.screenshotTimeout);
        const HttpAnswer answer = co_await std::move(sending);
        if (!guard)
            co_return;
        if (answer.status != 200)
            throw SyncError(QStringLiteral("HTTP %1").arg(answer.status));
        // Only HTTP 200 resets the count; a bad body afterwards still counts as a failure.
        _screenshotFailures = 0;

        const nlohmann::json json = nlohmann::json::parse(answer.body.constBegin(), answer.body.constEnd(), nullptr, false);
        if (json.is_discarded() || !json.is_object())
            throw SyncError(QStringLiteral("Antwort ist kein JSON-Objekt"));
        const auto payload = json.find("payload");
        if (payload != json.end() && payload->is_array() && !payload->empty() && payload->front().is_object()) {
            const auto stop = payload->front().find("stopUpload");
            if (stop != payload->front().end() && stop->is_boolean() && stop->get<bool>()) {
                _log->add(QStringLiteral("Screenshot-Session vom Server beendet (stopUpload)."), LogLevel::info);
                _stopScreenshots();
            }
        }
    } catch (const std::exception &e) {
        failed = true;
        failure = errorText(e);
    }
    if (!guard)
        co_return;
    if (failed) {
        // Reaching the limit ends the session at the next tick's check.
        ++_screenshotFailures;
        _log->add(QStringLiteral("Screenshot-Upload fehlgeschlagen (%1/%2): %3")
                      .arg(_screenshotFailures)
                      .arg(maxScreenshotFailures)
                      .arg(failure),
                  LogLevel::warn);
    }
    // The flag is cleared even after a stop, so a later session can send.
    _screenshotBusy = false;
    emit changed();
}

QCoro::Task<void> SyncEngine::_uploadDiagnostics(SyncOutcome outcome)
{
    // The request is logged but not carried out for a foreign screen.
    if (_usingForceKennung()) {
        _log->add(QStringLiteral("Diagnose-Upload angefordert — bei ForceKennung unterdrückt (fremder Screen)."),
                  LogLevel::info);
        co_return;
    }
    // A second request while an upload runs is dropped without a log line.
    if (_uploadBusy)
        co_return;

    QPointer<SyncEngine> guard(this);
    _uploadBusy = true;
    emit changed();
    // Clears the busy flag. It is called on every exit where the engine still exists.
    const auto done = [this] {
        _uploadBusy = false;
        emit changed();
    };

    QString text;
    QByteArray zip;
    QUrl endpoint;
    try {
        // Without a hook, a minimal text is used instead: a header line, a blank line, then the
        // log lines, each ending in a newline.
        if (diagnosticsText) {
            const DiagnosticsText hook = diagnosticsText;
            QCoro::Task<QString> building = hook();
            text = co_await std::move(building);
            if (!guard)
                co_return;
        } else {
            text = QStringLiteral("QiroBoard Player — Diagnose (Minimal, kein Anzeige-Kontext)\n\n")
                   + _log->lines().join(u'\n') + u'\n';
        }
        zip = sync_engine::buildDiagnosticsZip(text, _nowLocal());
        // The endpoint is built and checked inside the try, so a bad sendLogUrl is logged as a
        // failed upload.
        endpoint = checkedServerUrl(sync_engine::logUploadEndpoint(outcome.sendLogUrl));
    } catch (const std::exception &e) {
        // After the awaited hook the engine may be gone, so nothing more is touched.
        if (!guard)
            co_return;
        _log->add(QStringLiteral("Diagnose-Upload fehlgeschlagen: ") + errorText(e), LogLevel::warn);
        done();
        co_return;
    }

    // The server names the upload address. The secret goes only to the service's own host or
    // over https; anywhere else the upload goes without it, so the operator still sees it.
    const bool withSecret = sync_logic::logUploadSecretAllowed(endpoint, QUrl(_options.serviceUrl));
    if (!withSecret)
        _log->add(QStringLiteral("Diagnose-Upload: ApiSecret nicht gesendet — Ziel %1 ist weder der Service-Host "
                                 "noch https.")
                      .arg(endpoint.host()),
                  LogLevel::warn);
    // The size is rounded to whole KB: 1536 bytes give 2.
    _log->add(QStringLiteral("Diagnose-Upload läuft (%1 KB → %2) …").arg(qRound(zip.size() / 1024.0)).arg(endpoint.host()),
              LogLevel::info);

    // The unique_ptr owns the multipart until it is moved into postOnce.
    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    const auto field = [&multipart](const char *name, const QByteArray &value) {
        QHttpPart part;
        // Each field is a form-data part named by `name`, with the value as its body.
        part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=\"") + name + '"');
        part.setBody(value);
        multipart->append(part);
    };
    field("Kennung", _identity.effectiveKennung().toUtf8());
    if (withSecret)
        field("ApiSecret", _options.logUploadSecret.toUtf8());
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArrayLiteral("form-data; name=\"LogFile\"; filename=\"logs.zip\""));
    file.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    file.setBody(zip);
    multipart->append(file);

    try {
        // The body is empty because the content goes in the multipart, whose ownership moves to
        // postOnce.
        QCoro::Task<HttpAnswer> sending = postOnce(QNetworkRequest(endpoint), {}, std::move(multipart),
                                                   _options.uploadTimeout);
        const HttpAnswer answer = co_await std::move(sending);
        if (!guard)
            co_return;
        // Any 2xx status counts as success; other statuses are logged as warnings, not thrown.
        if (answer.status >= 200 && answer.status <= 299)
            _log->add(QStringLiteral("Diagnose-Upload OK (HTTP %1).").arg(answer.status), LogLevel::info);
        else
            _log->add(QStringLiteral("Diagnose-Upload fehlgeschlagen: HTTP %1.").arg(answer.status), LogLevel::warn);
    } catch (const std::exception &e) {
        // A failure that arrives after the engine is gone is not logged.
        if (!guard)
            co_return;
        _log->add(QStringLiteral("Diagnose-Upload fehlgeschlagen: ") + errorText(e), LogLevel::warn);
    }
    // Reached after both a successful and a failed send, so the busy flag is always cleared while
    // the engine exists.
    done();
}
