#include "qir_sync.h"

#include "storage/build_settings.h"
#include "storage/worker_pool.h"
#include "storage/http_exchange.h"
#include "sync/player_events.h"
#include "sync/hours_decoding.h"
#include "sync/playlist_store.h"
#include "sync/sync_error.h"
#include "sync/sync_state.h"
#include "storage/screen_layout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace {

const QString kAbortedText = QStringLiteral("Sync abgebrochen");

using LogSink = std::function<void(const QString &, LogLevel)>;

// An exchange that got no HTTP answer at all (refused, time-out, connection lost before the
// status): the server is not reachable.
class NoAnswer : public SyncError
{
public:
    using SyncError::SyncError;
};

// "64 MB", "1.5 MB", "0.5 MB".
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'g', 4) + QStringLiteral(" MB");
}

// The file name a playlist element would be stored under, from its own "DynamicName" and
// "EinteilungName" children (for a playlist that cannot be converted as a whole).
QString playlistFileNameOf(const pugi::xml_node &playlist)
{
    nlohmann::ordered_json names = nlohmann::ordered_json::object();
    for (pugi::xml_node c = playlist.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        const std::string name = soap::localName(c).toStdString();
        if ((name == "DynamicName" || name == "EinteilungName") && !names.contains(name))
            names[name] = soap::xmlScalar(soap::innerText(c));
    }
    return playlist_store::playlistFileName(names);
}

// Runs `work(sink)` on the worker pool and waits for it without blocking this thread. The
// lines `work` gives to `sink` go to `log` here, in order, once it is done; what it returned
// is returned here, what it threw is thrown here (after the lines).
template <typename Work>
auto onWorker(Work work, LogSink log) -> QCoro::Task<std::invoke_result_t<Work &, const LogSink &>>
{
    using Value = std::invoke_result_t<Work &, const LogSink &>;
    struct Done
    {
        std::optional<Value> value;
        std::exception_ptr failure;
        QList<std::pair<QString, LogLevel>> lines;
    };
    // Shared, so that handing the result over copies no payload.
    QCoro::Task<worker_pool::Outcome<std::shared_ptr<Done>>> running =
        worker_pool::run<std::shared_ptr<Done>>([work = std::move(work)]() mutable {
            auto done = std::make_shared<Done>();
            const LogSink sink = [&lines = done->lines](const QString &m, LogLevel l) { lines.append({m, l}); };
            try {
                done->value.emplace(work(sink));
            } catch (...) {
                done->failure = std::current_exception();
            }
            return done;
        });
    // A run that could not start throws here with its reason; the work's own failure comes
    // back inside `done`, after its log lines.
    const std::shared_ptr<Done> done = worker_pool::valueOrThrow(co_await std::move(running));
    if (log)
        for (const auto &[message, level] : std::as_const(done->lines))
            log(message, level);
    if (done->failure)
        std::rethrow_exception(done->failure);
    co_return std::move(*done->value);
}

} // namespace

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
    in.now = clock->now().toUTC();
    in.startedAt = startedAt;
    return soap::bildschirmStatusXml(in);
}

QCoro::Task<QByteArray> QirSync::_post(QString operation, QString bodyXml)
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
    const qint64 cap = maxAnswerBytes;
    const LogSink logLine = log;

    HttpAnswer reply;
    try {
        QCoro::Task<HttpAnswer> exchange = postOnce(request, body, nullptr, timeout, cap);
        reply = co_await std::move(exchange);
    } catch (const SyncError &e) {
        throw NoAnswer(QStringLiteral("%1: %2").arg(operation, e.message()));
    }
    if (reply.tooLarge) {
        if (logLine)
            logLine(QStringLiteral("ABGEWIESEN (zu groß): %1-Antwort über %2").arg(operation, megabytes(cap)),
                    LogLevel::error);
        throw SyncError(QStringLiteral("%1: Antwort größer als %2 — abgebrochen").arg(operation, megabytes(cap)));
    }
    if (reply.status != 200) {
        throw SyncError(QStringLiteral("%1: HTTP %2 — %3")
                            .arg(operation)
                            .arg(reply.status)
                            .arg(QString::fromUtf8(reply.body).left(200)));
    }
    if (!reply.error.isEmpty())
        throw SyncError(QStringLiteral("%1: %2").arg(operation, reply.error));
    co_return std::move(reply.body);
}

void QirSync::_checkUtf8(const QString &operation, const QByteArray &body)
{
    if (!body.isValidUtf8())
        throw SyncError(QStringLiteral("%1: Antwort ist kein gültiges UTF-8").arg(operation));
}

QCoro::Task<void> QirSync::playerStart()
{
    const QString body = soap::playerStartBody(serviceNamespace, identity.kennung, identity.forceKennung,
                                               identity.name);
    QCoro::Task<QByteArray> exchange = _post(QStringLiteral("PlayerStart"), body);
    const QByteArray answer = co_await std::move(exchange);
    _checkUtf8(QStringLiteral("PlayerStart"), answer);
}

QCoro::Task<UpdateAnswer> QirSync::update()
{
    const QString body = soap::updateBody(serviceNamespace, _bildschirmStatusXml(), forceUpdate);
    QByteArray answer;
    {
        // The task goes out of scope before the bytes are handed on, so they are not shared
        // and the decoding can work in their buffer.
        QCoro::Task<QByteArray> exchange = _post(QStringLiteral("Update"), body);
        answer = co_await std::move(exchange);
    }
    // Decoding is pure and touches nothing of `this`.
    QCoro::Task<UpdateAnswer> decoding = onWorker(
        [answer = std::move(answer)](const LogSink &) mutable { return _readUpdateAnswer(std::move(answer)); },
        LogSink());
    UpdateAnswer decoded = co_await std::move(decoding);
    co_return decoded;
}

UpdateAnswer QirSync::_readUpdateAnswer(QByteArray body)
{
    _checkUtf8(QStringLiteral("Update"), body);
    const soap::UpdateResponse response = soap::decodeUpdateAnswer(std::move(body));
    UpdateAnswer a;
    a.update = response.update();
    if (const auto v = response.valueOf(QStringLiteral("BildschirmVersionsnummer"))) {
        bool ok = false;
        const qint64 n = v->toLongLong(&ok);
        if (ok)
            a.version = n;
    }
    a.mandantId = response.mandantId();
    a.bildschirmName = response.bildschirmName();
    a.mandantName = response.mandantName();
    a.updateIntervalSeconds = response.updateIntervalSeconds();
    a.lock = response.lock();
    a.sendScreenshot = response.sendScreenshot();
    a.screenshotUrl = response.screenshotUrl();
    a.screenshotSessionId = response.screenshotSessionId();
    a.screenshotIntervalSeconds = response.screenshotIntervalSeconds();
    a.screenshotLifetimeSeconds = response.screenshotLifetimeSeconds();
    a.sendLogFiles = response.sendLogFiles();
    a.sendLogUrl = response.sendLogUrl();
    a.serverTimeUtc = response.serverTimeUtc();
    a.startupTimes = hours_decoding::weekScheduleFromXml(response.startupTimes());
    a.shutDownTimes = hours_decoding::weekScheduleFromXml(response.shutDownTimes());
    a.signageOsTimes = hours_decoding::signageOsScheduleFromXml(response.signageOsTimes());
    if (!a.update)
        return a;

    a.manifest = response.manifest();
    // Each playlist on its own: one that cannot be converted (nested too deep) is kept with its
    // name and the reason, and the others go on.
    for (const pugi::xml_node &node : response.playlistNodes()) {
        try {
            a.playlists.emplace_back(soap::xmlToJson(node));
        } catch (const SyncError &e) {
            a.playlists.emplace_back(playlist_store::Unconvertible{playlistFileNameOf(node), e.message()});
        }
    }
    return a;
}

QCoro::Task<QStringList> QirSync::sendEvents(QStringList eventXml)
{
    const QString body = soap::sendEventsBody(serviceNamespace, eventXml);
    QCoro::Task<QByteArray> exchange = _post(QStringLiteral("SendEvents"), body);
    const QByteArray answer = co_await std::move(exchange);
    _checkUtf8(QStringLiteral("SendEvents"), answer);
    co_return soap::sendEventsGuids(QString::fromUtf8(answer));
}

// --- the sync run ------------------------------------------------------------------------

namespace {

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
    loadState();

    SyncOutcome outcome;
    outcome.mandantId = mandantId;

    log(QStringLiteral("PlayerStart → ") + serviceUrl, LogLevel::info);
    // Awaited tasks are named locals: GCC 12 can destroy a temporary inside a co_await
    // expression twice.
    QCoro::Task<void> starting = playerStart();
    co_await std::move(starting);
    if (!self)
        throw SyncError(kAbortedText);

    // The server has answered: from here on, proof of play goes out whatever becomes of the
    // content, and the content's error is thrown afterwards.
    std::exception_ptr failure;
    bool reachable = true;
    try {
        QCoro::Task<void> content = _syncContent(outcome);
        co_await std::move(content);
    } catch (const NoAnswer &) {
        failure = std::current_exception();
        reachable = false;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        throw SyncError(kAbortedText);

    if (reachable) {
        QCoro::Task<int> flush = _flushEvents();
        co_await std::move(flush);
        if (!self)
            throw SyncError(kAbortedText);
    }
    if (failure)
        std::rethrow_exception(failure);

    log(QStringLiteral("Sync abgeschlossen (v%1).").arg(version), LogLevel::info);
    co_return outcome;
}

QCoro::Task<void> QirSync::_syncContent(SyncOutcome &outcome)
{
    QPointer<QirSync> self(this);

    log(QStringLiteral("Update-Request (gemeldete Version v%1%2) …")
            .arg(version)
            .arg(forceUpdate ? QStringLiteral(", ForceUpdate") : QString()),
        LogLevel::info);
    QCoro::Task<UpdateAnswer> asking = update();
    UpdateAnswer answer = co_await std::move(asking);
    if (!self)
        throw SyncError(kAbortedText);

    outcome.update = answer.update;
    const qint64 serverVersion = answer.version.value_or(version);
    if (answer.mandantId)
        mandantId = *answer.mandantId;
    if (answer.bildschirmName)
        bildschirmName = *answer.bildschirmName;
    if (answer.mandantName)
        mandantName = *answer.mandantName;
    outcome.bildschirmName = bildschirmName;
    outcome.mandantName = mandantName;
    outcome.mandantId = mandantId;
    outcome.updateIntervalSeconds = answer.updateIntervalSeconds;
    outcome.lock = answer.lock;
    outcome.sendScreenshot = answer.sendScreenshot;
    outcome.screenshotUrl = answer.screenshotUrl;
    outcome.screenshotSessionId = answer.screenshotSessionId;
    outcome.screenshotIntervalSeconds = answer.screenshotIntervalSeconds;
    outcome.screenshotLifetimeSeconds = answer.screenshotLifetimeSeconds;
    outcome.sendLogFiles = answer.sendLogFiles;
    outcome.sendLogUrl = answer.sendLogUrl;

    if (const auto serverTime = answer.serverTimeUtc) {
        outcome.serverTimeUtc = *serverTime;
        const qint64 drift = serverTime->toMSecsSinceEpoch() - clock->now().toMSecsSinceEpoch();
        outcome.driftMs = drift;
        log(QStringLiteral("Serverzeit %1 — Drift %2%3 s.")
                .arg(soap::isoUtc(*serverTime), drift >= 0 ? QStringLiteral("+") : QString(),
                     QString::number(double(drift) / 1000.0, 'f', 1)),
            LogLevel::info);
    }
    if (outcome.lock)
        log(QStringLiteral("WARNUNG: Server meldet Lock=true."), LogLevel::warn);

    outcome.startupTimes = std::move(answer.startupTimes);
    outcome.shutDownTimes = std::move(answer.shutDownTimes);
    outcome.signageOsTimes = std::move(answer.signageOsTimes);

    log(QStringLiteral("Server: Update=%1, v%2, Bildschirm=\"%3\", Mandant=\"%4\"")
            .arg(boolText(outcome.update))
            .arg(serverVersion)
            .arg(bildschirmName, mandantName),
        LogLevel::info);

    if (outcome.update) {
        const QList<soap::ManifestEntry> entries = std::move(answer.manifest);
        log(QStringLiteral("%1 Dateien im Manifest — Hash-Delta-Download …").arg(entries.size()), LogLevel::info);
        QCoro::Task<void> download = _download(entries, outcome);
        co_await std::move(download);
        if (!self)
            throw SyncError(kAbortedText);

        QCoro::Task<playlist_store::WriteResult> writing = _writePlaylists(std::move(answer.playlists));
        const playlist_store::WriteResult written = co_await std::move(writing);
        if (!self)
            throw SyncError(kAbortedText);
        outcome.playlistsWritten = written.written;
        outcome.playlistsChanged = written.changed;
        outcome.playlistsFailed = written.failed;
        log(QStringLiteral("%1 Playlists geschrieben.").arg(outcome.playlistsWritten), LogLevel::info);
        // The version is what the server compares against: it advances only when every file
        // and every playlist arrived, so that the server offers the same update again for what
        // is missing.
        const int missing = outcome.failed + outcome.playlistsFailed;
        if (missing == 0)
            version = serverVersion;
        else
            log(QStringLiteral("Version bleibt v%1: %2 Dateien fehlgeschlagen — der nächste Sync holt sie nach.")
                    .arg(version)
                    .arg(missing),
                LogLevel::warn);
    } else {
        log(QStringLiteral("Kein Update — lokaler Bestand ist aktuell."), LogLevel::info);
    }

    if (!firstSyncComplete && (outcome.playlistsWritten > 0 || _hasLocalPlaylists())) {
        firstSyncComplete = true;
        log(QStringLiteral("Ersteinrichtung abgeschlossen — regulärer Poll-Takt."), LogLevel::info);
    }

    QCoro::Task<void> saving = _saveState();
    co_await std::move(saving);
    if (!self)
        throw SyncError(kAbortedText);
}

QCoro::Task<void> QirSync::_download(QList<soap::ManifestEntry> entries, SyncOutcome &outcome)
{
    // Planning checks every target path: for a manifest of tens of thousands of entries that
    // takes long, so it happens on a worker, with the list of targets to be present.
    QPointer<QirSync> self(this);
    QCoro::Task<std::pair<DownloadArgs, QStringList>> planning = onWorker(
        [root = dataRoot, entries, tenant = mandantId](const LogSink &sink) {
            std::pair<DownloadArgs, QStringList> plan{planDownloads(root, entries, tenant, sink), QStringList()};
            for (const soap::ManifestEntry &entry : entries)
                if (entry.updateTyp != 1)
                    plan.second << targetPath(root, entry);
            return plan;
        },
        log);
    auto [args, targets] = co_await std::move(planning);
    if (!self)
        throw SyncError(kAbortedText);
    outcome.downloadTargets = std::move(targets);
    args.timeoutSeconds = downloadTimeoutSeconds;
    args.maxFileBytes = maxDownloadBytes;
    args.freeSpaceReserveBytes = freeSpaceReserveBytes;
    args.maxUnpackBytes = maxUnpackBytes;
    args.log = logTo(this, log);
    if (onProgress)
        args.progress = progressTo(this, onProgress);
    QCoro::Task<DownloadCounts> running = runDownloads(std::move(args), log);
    const DownloadCounts counts = co_await std::move(running);
    outcome.downloaded = counts.downloaded();
    outcome.skipped = counts.skipped;
    outcome.failed = counts.failed;
    outcome.deleted = counts.deleted;
}

QCoro::Task<playlist_store::WriteResult> QirSync::_writePlaylists(std::vector<playlist_store::Entry> playlists)
{
    QCoro::Task<playlist_store::WriteResult> writing = onWorker(
        [root = dataRoot, playlists = std::move(playlists)](const LogSink &sink) {
            return playlist_store::writePlaylists(root, playlists, sink);
        },
        log);
    const playlist_store::WriteResult result = co_await std::move(writing);
    co_return result;
}

QCoro::Task<int> QirSync::_flushEvents()
{
    const bool usingForce = identity.useForceKennung && !identity.forceKennung.isEmpty();
    QPointer<QirSync> self(this);
    player_events::EventSender send = [self](QStringList eventXml) -> QCoro::Task<QStringList> {
        if (!self)
            throw SyncError(kAbortedText);
        return self->sendEvents(std::move(eventXml));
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

void QirSync::loadState()
{
    const SyncState state = SyncState::read(dataRoot);
    if (state.source == SyncState::Source::unreadable)
        return; // keep what the instance holds
    // Nothing recorded yet: every value keeps its start value; a screen that already holds
    // playlists counts as set up.

    // Values are taken in order; one of the wrong type stops the reading there.
    const auto wrong = [&state](const char *key) { return state.wrongTyped.contains(QLatin1String(key)); };
    if (wrong("Version"))
        return;
    if (state.version)
        version = *state.version;
    for (const auto &[key, value, field] :
         {std::tuple{"MandantId", &state.mandantId, &mandantId},
          std::tuple{"BildschirmName", &state.bildschirmName, &bildschirmName},
          std::tuple{"MandantName", &state.mandantName, &mandantName}}) {
        if (wrong(key))
            return;
        if (*value)
            *field = **value;
    }
    firstSyncComplete = state.firstSyncComplete ? *state.firstSyncComplete : _hasLocalPlaylists();
}

QCoro::Task<void> QirSync::_saveState()
{
    SyncState state;
    state.version = version;
    state.mandantId = mandantId;
    state.bildschirmName = bildschirmName;
    state.mandantName = mandantName;
    state.kennung = identity.effectiveKennung();
    state.firstSyncComplete = firstSyncComplete;
    state.lastSync = clock->now();

    // Written, synced to disk and renamed over: a power cut leaves the old or the new state.
    // The sync to disk can take long, so it happens on a worker.
    QCoro::Task<worker_pool::Outcome<QString>> writing =
        worker_pool::run<QString>([root = dataRoot, state] { return state.write(root); });
    const QString error = worker_pool::valueOrThrow(co_await std::move(writing));
    if (!error.isEmpty())
        throw SyncError(QStringLiteral("%1 nicht schreibbar: %2").arg(ScreenLayout::stateFileName, error));
}

QCoro::Task<void> QirSync::purgeLocalContent()
{
    QPointer<QirSync> self(this);
    // Deleting a large store takes as long as it has entries: on a worker. Its complaints come
    // back as text and are logged here.
    QCoro::Task<worker_pool::Outcome<QStringList>> removing = worker_pool::run<QStringList>([root = dataRoot] {
        QStringList problems;
        const ScreenLayout layout{root};
        for (const QString &path : {layout.content(), layout.playlists(), layout.screens(), layout.temp()}) {
            const QFileInfo info(path);
            if (!info.exists() && !info.isSymLink())
                continue;
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::path(path.toStdU16String()), ec);
            if (ec)
                problems << QStringLiteral("Purge: %1 nicht löschbar: %2").arg(path, QString::fromStdString(ec.message()));
        }
        return problems;
    });
    const QStringList problems = worker_pool::valueOrThrow(co_await std::move(removing));
    if (!self)
        throw SyncError(kAbortedText);
    for (const QString &problem : problems)
        log(problem, LogLevel::warn);

    loadState();
    version = 0;
    firstSyncComplete = false;
    bildschirmName.clear();
    mandantName.clear();
    mandantId.clear();
    QCoro::Task<void> saving = _saveState();
    co_await std::move(saving);
    if (!self)
        throw SyncError(kAbortedText);
    log(QStringLiteral("Vollreset: lokaler Content entfernt, Version=0 — nächster Sync lädt frisch."), LogLevel::info);
}
