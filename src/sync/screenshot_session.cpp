/*
 * Runs one screenshot session at a time on a QTimer: start arms the timer and sends a first
 * picture, and each tick starts send as a detached coroutine. The timer pointer and the session id
 * together mark the current session, and send checks them first, so ticks of a stopped or replaced
 * session do nothing. _busy allows only one picture on its way at a time. Before each picture,
 * send checks the consecutive failure count and the deadline _end. A QPointer guard is checked
 * after each await, because the object may be destroyed while send is suspended.
 */
#include "screenshot_session.h"

#include "storage/http_exchange.h"
#include "storage/unhandled.h"
#include "sync/sync_error.h"
#include "sync/sync_logic.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <nlohmann/json.hpp>

ScreenshotSession::ScreenshotSession(DeviceIdentity identity, SyncLog &log, Clock &clock, Settings settings,
                                     QObject *parent)
    : QObject(parent), _identity(std::move(identity)), _log(log), _clock(clock), _settings(settings)
{
}

void ScreenshotSession::start(const SyncOutcome &outcome, CaptureStage capture)
{
    // This returns before stop, so a session that is already running is left as it is.
    if (_identity.useForceKennung && !_identity.forceKennung.isEmpty())
        return;
    // Sequence and failure counts keep going for the same session id.
    if (_timer && _sessionId == outcome.screenshotSessionId)
        return; // the session goes on
    stop();
    if (!capture) {
        _log.add(QStringLiteral("Screenshot-Anforderung erhalten — kein Anzeige-Provider (Headless?)."),
                 LogLevel::warn);
        return;
    }
    _capture = std::move(capture);
    // A zero or negative interval falls back to 10 seconds.
    const int interval = outcome.screenshotIntervalSeconds > 0 ? outcome.screenshotIntervalSeconds : 10;
    _sessionId = outcome.screenshotSessionId;
    _sequence = 0;
    _failures = 0;
    // The session ends at the first tick after this instant, not at the instant itself.
    _end = _clock.now().addSecs(outcome.screenshotLifetimeSeconds);
    _log.add(QStringLiteral("Screenshot-Session gestartet (alle %1s, %2s lang).")
                 .arg(interval)
                 .arg(outcome.screenshotLifetimeSeconds),
             LogLevel::info);

    _timer = new QTimer(this);
    // The interval in seconds times the configured length of one second: 10 × 1000 ms gives 10 s.
    _timer->setInterval(std::chrono::milliseconds(interval * _settings.second.count()));
    // outcome is captured by value, so every tick carries the session id it was started for.
    connect(_timer, &QTimer::timeout, this, [this, outcome] { unhandled::spawn(send(outcome)); });
    _timer->start();
    emit changed();
    // The first picture goes out at once instead of after one interval.
    unhandled::spawn(send(outcome));
}

void ScreenshotSession::stop()
{
    if (_timer) {
        _timer->stop();
        // deleteLater is used because stop can run inside this timer's own timeout emission,
        // through send reaching its end check before any await.
        _timer->deleteLater();
        _timer = nullptr;
    }
    _sessionId.clear();
    emit changed();
}

QCoro::Task<void> ScreenshotSession::send(SyncOutcome outcome)
{
    // A tick of a session that has ended or been replaced meanwhile sends nothing.
    if (!_timer || _sessionId != outcome.screenshotSessionId)
        co_return;
    if (_busy)
        co_return; // dropped, not queued
    // The message names the lifetime unless the failure limit has been reached.
    if (_failures >= maxFailures || _clock.now() > _end) {
        _log.add(QStringLiteral("Screenshot-Session beendet (%1).")
                     .arg(_failures < maxFailures ? QStringLiteral("Lebenszeit erreicht")
                                                  : QStringLiteral("Fehlerlimit")),
                 LogLevel::info);
        stop();
        co_return;
    }

    QPointer<ScreenshotSession> guard(this);
    _busy = true;
    emit changed();
    QString failure;
    bool failed = false;
    try {
        // A local copy keeps the callable alive across the await even if a new start replaces
        // _capture.
        const CaptureStage capture = _capture;
        QCoro::Task<QByteArray> capturing = capture();
        const QByteArray png = co_await std::move(capturing);
        // The object may have been destroyed while the capture was awaited.
        if (!guard)
            co_return;
        if (png.isEmpty())
            throw SyncError(QStringLiteral("Anzeige nicht erfassbar"));

        // The number is taken before the upload, so a failed upload still uses it up.
        ++_sequence;
        nlohmann::ordered_json message;
        message["SessionId"] = outcome.screenshotSessionId.toStdString();
        message["MandantId"] = outcome.mandantId.toStdString();
        message["PlayerId"] = _identity.effectiveKennung().toStdString();
        message["ScreenshotBase64"] = "data:image/png;base64," + png.toBase64().toStdString();
        message["SequenceNo"] = _sequence;
        const std::string dumped = message.dump();

        const std::optional<QUrl> target = sync_logic::serverAddress(outcome.screenshotUrl);
        if (!target)
            throw SyncError(QStringLiteral("ungültige Adresse vom Server"));
        QNetworkRequest request(*target);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
        request.setRawHeader("Accept", "application/json");
        QCoro::Task<HttpAnswer> sending = postOnce(request, QByteArray::fromStdString(dumped), nullptr,
                                                   _settings.timeout);
        const HttpAnswer answer = co_await std::move(sending);
        if (!guard)
            co_return;
        if (answer.status != 200)
            throw SyncError(QStringLiteral("HTTP %1").arg(answer.status));
        // Only HTTP 200 resets the count; a bad body after that still counts as a failure.
        _failures = 0;

        const nlohmann::json json = nlohmann::json::parse(answer.body.constBegin(), answer.body.constEnd(), nullptr, false);
        if (json.is_discarded() || !json.is_object())
            throw SyncError(QStringLiteral("Antwort ist kein JSON-Objekt"));
        const auto payload = json.find("payload");
        // The session is stopped only when the first payload element holds stopUpload set to true.
        if (payload != json.end() && payload->is_array() && !payload->empty() && payload->front().is_object()) {
            const auto stopUpload = payload->front().find("stopUpload");
            if (stopUpload != payload->front().end() && stopUpload->is_boolean() && stopUpload->get<bool>()) {
                _log.add(QStringLiteral("Screenshot-Session vom Server beendet (stopUpload)."), LogLevel::info);
                stop();
            }
        }
    } catch (const std::exception &e) {
        failed = true;
        failure = errorText(e);
    }
    if (!guard)
        co_return;
    if (failed) {
        // Failures count in a row. Reaching maxFailures ends the session at the next tick's check,
        // not here.
        ++_failures;
        _log.add(QStringLiteral("Screenshot-Upload fehlgeschlagen (%1/%2): %3")
                     .arg(_failures)
                     .arg(maxFailures)
                     .arg(failure),
                 LogLevel::warn);
    }
    // The flag is cleared even after stop, so a later session can send.
    _busy = false;
    emit changed();
}
