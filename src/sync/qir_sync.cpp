#include "qir_sync.h"

#include "storage/atomic_file.h"
#include "storage/build_settings.h"
#include "sync/http_exchange.h"
#include "sync/player_events.h"
#include "sync/playlist_store.h"
#include "sync/sync_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>


#include <cmath>
#include <filesystem>
#include <memory>

QirSync::QirSync(DeviceIdentity identity_, QObject *parent)
    : QObject(parent),
      identity(std::move(identity_)),
      serviceUrl(build_settings::serviceUrl()),
      serviceNamespace(build_settings::serviceNamespace())
{
}

QString QirSync::_bildschirmStatusXml() const
{
    soap::StatusInputs in;
    in.effectiveKennung = identity.effectiveKennung();
    in.deviceName = identity.name;
    in.version = version;
    in.windowWidth = screenWidth;
    in.windowHeight = screenHeight;
    in.now = clock();
    in.startedAt = startedAt;
    return soap::_bildschirmStatusXml(in);
}

QCoro::Task<QString> QirSync::_post(QString operation, QString bodyXml)
{
    // Everything taken from `this` is copied before the first wait; after it only locals are
    // touched, so the exchange ends cleanly even when the client is deleted meanwhile.
    const QByteArray body = soap::envelope(bodyXml).toUtf8();
    QNetworkRequest request{QUrl(serviceUrl)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=utf-8"));
    request.setRawHeader("SOAPAction", (u'"' + serviceNamespace + operation + u'"').toUtf8());
    // A fresh connection per exchange, closed afterwards.
    request.setRawHeader("Connection", "close");
    const auto timeout = exchangeTimeout;

    HttpAnswer reply;
    try {
        QCoro::Task<HttpAnswer> exchange = postOnce(request, body, nullptr, timeout);
        reply = co_await std::move(exchange);
    } catch (const SyncError &e) {
        throw SyncError(QStringLiteral("%1: %2").arg(operation, e.message()));
    }
    const QByteArray answer = reply.body;
    if (reply.status != 200) {
        throw SyncError(QStringLiteral("%1: HTTP %2 — %3")
                            .arg(operation)
                            .arg(reply.status)
                            .arg(QString::fromUtf8(answer).left(200)));
    }
    if (!reply.error.isEmpty())
        throw SyncError(QStringLiteral("%1: %2").arg(operation, reply.error));

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(answer);
    if (decoder.hasError())
        throw SyncError(QStringLiteral("%1: Antwort ist kein gültiges UTF-8").arg(operation));
    co_return text;
}

QCoro::Task<void> QirSync::_playerStart()
{
    const QString body = soap::playerStartBody(serviceNamespace, identity.kennung, identity.forceKennung,
                                               identity.name);
    QCoro::Task<QString> exchange = _post(QStringLiteral("PlayerStart"), body);
    co_await std::move(exchange);
}

QCoro::Task<soap::UpdateResponse> QirSync::_update()
{
    const QString body = soap::updateBody(serviceNamespace, _bildschirmStatusXml(), forceUpdate);
    QCoro::Task<QString> exchange = _post(QStringLiteral("Update"), body);
    const QString answer = co_await std::move(exchange);
    // Decoding is pure and touches nothing of `this`.
    co_return soap::decodeUpdateAnswer(answer);
}

QCoro::Task<QStringList> QirSync::_sendEvents(QStringList eventXml)
{
    const QString body = soap::sendEventsBody(serviceNamespace, eventXml);
    QCoro::Task<QString> exchange = _post(QStringLiteral("SendEvents"), body);
    const QString answer = co_await std::move(exchange);
    co_return soap::sendEventsGuids(answer);
}

// --- the sync run ------------------------------------------------------------------------

namespace {

const QString kAbortedText = QStringLiteral("Sync abgebrochen");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QCoro::Task<SyncOutcome> QirSync::run()
{
    QPointer<QirSync> self(this);

    if (!QDir().mkpath(dataRoot))
        throw SyncError(QStringLiteral("Datenordner nicht anlegbar: %1").arg(dataRoot));
    _loadState();

    SyncOutcome outcome;
    outcome.mandantId = mandantId;

    log(QStringLiteral("PlayerStart → ") + serviceUrl, LogLevel::info);
    // Awaited tasks are named locals: GCC 12 can destroy a temporary inside a co_await
    // expression twice.
    QCoro::Task<void> playerStart = _playerStart();
    co_await std::move(playerStart);
    if (!self)
        throw SyncError(kAbortedText);

    log(QStringLiteral("Update-Request (gemeldete Version v%1%2) …")
            .arg(version)
            .arg(forceUpdate ? QStringLiteral(", ForceUpdate") : QString()),
        LogLevel::info);
    QCoro::Task<soap::UpdateResponse> update = _update();
    soap::UpdateResponse answer = co_await std::move(update);
    if (!self)
        throw SyncError(kAbortedText);

    outcome.update = answer.update();
    const qint64 serverVersion = answer.version(version);
    if (const auto id = answer.mandantId())
        mandantId = *id;
    if (const auto name = answer.bildschirmName())
        bildschirmName = *name;
    if (const auto name = answer.mandantName())
        mandantName = *name;
    outcome.bildschirmName = bildschirmName;
    outcome.mandantName = mandantName;
    outcome.mandantId = mandantId;
    outcome.updateIntervalSeconds = answer.updateIntervalSeconds();
    outcome.lock = answer.lock();
    outcome.sendScreenshot = answer.sendScreenshot();
    outcome.screenshotUrl = answer.screenshotUrl();
    outcome.screenshotSessionId = answer.screenshotSessionId();
    outcome.screenshotIntervalSeconds = answer.screenshotIntervalSeconds();
    outcome.screenshotLifetimeSeconds = answer.screenshotLifetimeSeconds();
    outcome.sendLogFiles = answer.sendLogFiles();
    outcome.sendLogUrl = answer.sendLogUrl();

    if (const auto serverTime = answer.serverTimeUtc()) {
        outcome.serverTimeUtc = *serverTime;
        const qint64 drift = serverTime->toMSecsSinceEpoch() - clock().toMSecsSinceEpoch();
        outcome.driftMs = drift;
        log(QStringLiteral("Serverzeit %1 — Drift %2%3 s.")
                .arg(soap::isoUtc(*serverTime), drift >= 0 ? QStringLiteral("+") : QString(),
                     QString::number(double(drift) / 1000.0, 'f', 1)),
            LogLevel::info);
    }
    if (outcome.lock)
        log(QStringLiteral("WARNUNG: Server meldet Lock=true."), LogLevel::warn);

    outcome.startupTimes = WeekSchedule::fromXml(answer.startupTimes());
    outcome.shutDownTimes = WeekSchedule::fromXml(answer.shutDownTimes());
    outcome.signageOsTimes = SignageOsSchedule::fromXml(answer.signageOsTimes());

    log(QStringLiteral("Server: Update=%1, v%2, Bildschirm=\"%3\", Mandant=\"%4\"")
            .arg(boolText(outcome.update))
            .arg(serverVersion)
            .arg(bildschirmName, mandantName),
        LogLevel::info);

    if (outcome.update) {
        const QList<soap::ManifestEntry> entries = answer.manifest();
        log(QStringLiteral("%1 Dateien im Manifest — Hash-Delta-Download …").arg(entries.size()), LogLevel::info);
        QCoro::Task<void> download = _download(entries, outcome);
        co_await std::move(download);
        if (!self)
            throw SyncError(kAbortedText);

        QStringList targets;
        for (const soap::ManifestEntry &entry : entries)
            if (entry.updateTyp != 1)
                targets << _targetPath(dataRoot, entry);
        outcome.downloadTargets = targets;

        outcome.playlistsWritten = _writePlaylists(answer.playlists());
        log(QStringLiteral("%1 Playlists geschrieben.").arg(outcome.playlistsWritten), LogLevel::info);
        // The version is what the server compares against: it advances only when every file
        // arrived, so that the server offers the same update again for what is missing.
        if (outcome.failed == 0)
            version = serverVersion;
        else
            log(QStringLiteral("Version bleibt v%1: %2 Dateien fehlgeschlagen — der nächste Sync holt sie nach.")
                    .arg(version)
                    .arg(outcome.failed),
                LogLevel::warn);
    } else {
        log(QStringLiteral("Kein Update — lokaler Bestand ist aktuell."), LogLevel::info);
    }

    if (!firstSyncComplete && (outcome.playlistsWritten > 0 || _hasLocalPlaylists())) {
        firstSyncComplete = true;
        log(QStringLiteral("Ersteinrichtung abgeschlossen — regulärer Poll-Takt."), LogLevel::info);
    }

    _saveState();

    QCoro::Task<int> flush = _flushEvents();
    co_await std::move(flush);
    if (!self)
        throw SyncError(kAbortedText);

    log(QStringLiteral("Sync abgeschlossen (v%1).").arg(version), LogLevel::info);
    co_return outcome;
}

QCoro::Task<void> QirSync::_download(QList<soap::ManifestEntry> entries, SyncOutcome &outcome)
{
    _DlArgs args = planDownloads(dataRoot, entries, mandantId, log);
    args.timeoutSeconds = downloadTimeoutSeconds;
    if (onProgress)
        args.progress = progressTo(this, onProgress);
    QCoro::Task<_DlCounts> running = runDownloads(std::move(args), log);
    const _DlCounts counts = co_await std::move(running);
    outcome.downloaded = counts.downloaded();
    outcome.skipped = counts.skipped;
    outcome.failed = counts.failed;
}

int QirSync::_writePlaylists(const std::vector<nlohmann::ordered_json> &playlists)
{
    return playlist_store::writePlaylists(dataRoot, playlists, log);
}

QCoro::Task<int> QirSync::_flushEvents()
{
    const bool usingForce = identity.useForceKennung && !identity.forceKennung.isEmpty();
    QPointer<QirSync> self(this);
    player_events::EventSender send = [self](QStringList eventXml) -> QCoro::Task<QStringList> {
        if (!self)
            throw SyncError(kAbortedText);
        return self->_sendEvents(std::move(eventXml));
    };
    QCoro::Task<int> flushing = player_events::flushEvents(eventBuffer, usingForce, send, log);
    const int acked = co_await std::move(flushing);
    co_return acked;
}

bool QirSync::_hasLocalPlaylists() const
{
    const QDir dir(_playlistRoot());
    if (!dir.exists())
        return false;
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : files)
        if (name.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
            return true;
    return false;
}

nlohmann::ordered_json QirSync::readSyncInfo(const QString &folder)
{
    QFile file(folder + QStringLiteral("/sync_state.json"));
    if (!file.open(QIODevice::ReadOnly))
        return nlohmann::ordered_json::object();
    const QByteArray bytes = file.readAll();
    nlohmann::ordered_json json =
        nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return nlohmann::ordered_json::object();
    return json;
}

void QirSync::_loadState()
{
    nlohmann::ordered_json state;
    if (!QFileInfo::exists(_stateFile())) {
        // Nothing recorded yet: every value keeps its start value; a screen that already holds
        // playlists counts as set up.
        state = nlohmann::ordered_json::object();
    } else {
        state = readSyncInfo(dataRoot);
        if (state.empty())
            return; // unreadable: keep what the instance holds
    }

    // Values are taken in order; one of the wrong type stops the reading there.
    const auto present = [&](const char *key) { return state.contains(key) && !state[key].is_null(); };
    if (present("Version")) {
        if (!state["Version"].is_number())
            return;
        const double v = state["Version"].get<double>();
        version = state["Version"].is_number_integer() ? state["Version"].get<qint64>() : qint64(std::trunc(v));
    }
    for (const auto &[key, field] : {std::pair{"MandantId", &mandantId}, std::pair{"BildschirmName", &bildschirmName},
                                     std::pair{"MandantName", &mandantName}}) {
        if (!present(key))
            continue;
        if (!state[key].is_string())
            return;
        *field = QString::fromStdString(state[key].get<std::string>());
    }
    if (!present("FirstSyncComplete"))
        firstSyncComplete = _hasLocalPlaylists();
    else
        firstSyncComplete = state["FirstSyncComplete"].is_boolean() && state["FirstSyncComplete"].get<bool>();
}

void QirSync::_saveState()
{
    nlohmann::ordered_json state = nlohmann::ordered_json::object();
    state["Version"] = version;
    state["MandantId"] = mandantId.toStdString();
    state["BildschirmName"] = bildschirmName.toStdString();
    state["MandantName"] = mandantName.toStdString();
    state["Kennung"] = identity.effectiveKennung().toStdString();
    state["FirstSyncComplete"] = firstSyncComplete;
    state["LastSync"] = soap::isoLocal(clock().toLocalTime()).toStdString();
    const QByteArray bytes = QByteArray::fromStdString(state.dump());

    // Written, synced to disk and renamed over: a power cut leaves the old or the new state.
    const QString error = atomic_file::write(_stateFile(), bytes);
    if (!error.isEmpty())
        throw SyncError(QStringLiteral("sync_state.json nicht schreibbar: %1").arg(error));
}

void QirSync::purgeLocalContent()
{
    for (const char *name : {"content", "playlists", "Screens", "temp"}) {
        const QString path = dataRoot + u'/' + QLatin1String(name);
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            continue;
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(path.toStdU16String()), ec);
        if (ec)
            log(QStringLiteral("Purge: %1 nicht löschbar: %2").arg(path, QString::fromStdString(ec.message())),
                LogLevel::warn);
    }
    _loadState();
    version = 0;
    firstSyncComplete = false;
    bildschirmName.clear();
    mandantName.clear();
    mandantId.clear();
    _saveState();
    log(QStringLiteral("Vollreset: lokaler Content entfernt, Version=0 — nächster Sync lädt frisch."), LogLevel::info);
}
