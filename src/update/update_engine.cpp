#include "update_engine.h"

#include "storage/atomic_file.h"
#include "storage/build_settings.h"
#include "storage/http_exchange.h"
#include "storage/player_error.h"
#include "storage/unhandled.h"
#include "storage/worker_pool.h"
#include "update/update_slots.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <memory>

using namespace update_logic;

namespace {

constexpr std::chrono::seconds manifestTimeout{60};
constexpr std::chrono::seconds artifactTimeout{90};
constexpr qint64 artifactReadAheadBytes = qint64(1) << 20;
constexpr int maxRedirects = 5;

// Where a redirect may lead: the same host over http(s), never from https down to http. The
// manifest is signed and the artifact hashed, but a foreign host still gets no request from
// the fleet.
bool redirectAllowed(const QUrl &from, const QUrl &to)
{
    const QString scheme = to.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (from.scheme().toLower() == QLatin1String("https") && scheme != QLatin1String("https"))
        return false;
    return !to.host().isEmpty() && to.host().compare(from.host(), Qt::CaseInsensitive) == 0;
}

bool isHttpUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Deletes a reply from the event loop: it must not go inside its own finished() emission,
// which is where an awaiting coroutine resumes.
struct DeleteLater
{
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

// What a bounded GET of a small document gave.
struct SmallAnswer
{
    int status = 0;     // 0 when no HTTP answer arrived
    QByteArray body;
    QString error;      // the transport's complaint; empty when none
    bool timedOut = false;
    bool tooLarge = false;
};

} // namespace

// The engine's HTTP client: follows a redirect only where redirectAllowed says so and
// remembers the one it refused.
class UpdateNetwork : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

    QUrl refusedRedirect; // of the last request; empty when none was refused

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &original, QIODevice *data) override
    {
        QNetworkRequest request(original);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setMaximumRedirectsAllowed(maxRedirects);
        QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, data);
        connect(reply, &QNetworkReply::redirected, reply, [this, reply, from = original.url()](const QUrl &to) {
            if (redirectAllowed(from, to)) {
                emit reply->redirectAllowed();
                return;
            }
            refusedRedirect = to;
            // Not from inside the reply's own signal: an awaiting coroutine would resume there.
            QMetaObject::invokeMethod(
                reply, [reply] {
                    if (!reply->isFinished())
                        reply->abort();
                },
                Qt::QueuedConnection);
        });
        return reply;
    }
};

namespace {

// GETs `url` and keeps its body, at most `maxBytes` of it (announced or received: past that the
// reply is aborted and tooLarge set), waiting at most `timeout` for the whole exchange.
QCoro::Task<SmallAnswer> getSmall(UpdateNetwork &network, QUrl url, std::chrono::milliseconds timeout, qint64 maxBytes)
{
    SmallAnswer answer;
    QObject context; // receiver of this exchange's connections; gone with the frame
    std::unique_ptr<QNetworkReply, DeleteLater> reply(network.get(QNetworkRequest(url)));
    QNetworkReply *r = reply.get();
    const auto abortSoon = [r] {
        QMetaObject::invokeMethod(
            r, [r] {
                if (!r->isFinished())
                    r->abort();
            },
            Qt::QueuedConnection);
    };
    const auto take = [&] {
        if (answer.tooLarge || !r->isOpen())
            return;
        const QVariant announced = r->header(QNetworkRequest::ContentLengthHeader);
        if ((announced.isValid() && announced.toLongLong() > maxBytes)
            || answer.body.size() + r->bytesAvailable() > maxBytes) {
            answer.tooLarge = true;
            answer.body.clear();
            abortSoon();
            return;
        }
        answer.body += r->readAll();
    };
    QObject::connect(r, &QNetworkReply::metaDataChanged, &context, take);
    QObject::connect(r, &QIODevice::readyRead, &context, take);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &context, [&] {
        answer.timedOut = true;
        abortSoon();
    });
    timer.start(timeout);

    co_await r;
    timer.stop();
    // Continue from the event loop, outside the reply's finished() emission.
    QTimer hop;
    hop.setSingleShot(true);
    hop.start(0);
    co_await &hop;

    take();
    answer.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (r->error() != QNetworkReply::NoError)
        answer.error = r->errorString();
    co_return answer;
}

// The version as part of a file name: only letters, digits and ".-+_" survive.
QString fileSafe(const QString &version)
{
    QString safe = version;
    safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.+_-]")), QStringLiteral("_"));
    return safe.replace(QStringLiteral(".."), QStringLiteral("__"));
}

} // namespace

UpdateEngine::UpdateEngine(Options options, QObject *parent)
    : QObject(parent)
    , _options(std::move(options))
    , _network(new UpdateNetwork(this))
{
    if (_options.currentVersion.isEmpty())
        _options.currentVersion = build_settings::playerVersion();
    if (_options.manifestUrl.isEmpty())
        _options.manifestUrl = build_settings::updateManifestUrl();
    _keys = _options.publicKeys ? *_options.publicKeys : decodePublicKeys(build_settings::updatePublicKeys());
    if (!_options.slotLayout && _options.detectSlots)
        _options.slotLayout = SlotLayout::detect(QCoreApplication::applicationFilePath());
}

UpdateEngine::~UpdateEngine()
{
    stop();
}

Clock &UpdateEngine::_clock() const
{
    return _options.clock ? *_options.clock : Clock::system();
}

void UpdateEngine::_log(const QString &message, LogLevel level) const
{
    if (_options.log)
        _options.log->add(message, level);
}

void UpdateEngine::start()
{
    stop();
    _scheduleCheck(_options.firstCheckDelay);
}

void UpdateEngine::stop()
{
    if (_timerId != 0)
        _clock().cancel(_timerId);
    _timerId = 0;
}

void UpdateEngine::_scheduleCheck(std::chrono::milliseconds delay)
{
    _timerId = _clock().start(delay, [this] {
        // The next tick first: a check that ends the process never comes back to schedule it.
        _scheduleCheck(_options.interval);
        unhandled::spawn(checkNow());
    });
}

QCoro::Task<void> UpdateEngine::checkNow()
{
    if (_busy)
        co_return;
    _busy = true;
    QPointer<UpdateEngine> self(this);
    QCoro::Task<void> checking = _check();
    co_await std::move(checking);
    if (!self)
        co_return;
    _busy = false;
    emit checkFinished();
}

QCoro::Task<void> UpdateEngine::_check()
{
    QPointer<UpdateEngine> self(this);
    try {
        if (_keys.isEmpty()) {
            // Without a pinned key nothing can be trusted: updates are off, never "accept all".
            if (!_keysMissingLogged)
                _log(QStringLiteral("Update: keine Schlüssel hinterlegt — Updates abgeschaltet."), LogLevel::warn);
            _keysMissingLogged = true;
            co_return;
        }
        QCoro::Task<std::optional<UpdateManifest>> fetching = _fetchVerifiedManifest();
        std::optional<UpdateManifest> manifest = co_await std::move(fetching);
        if (!self || !manifest)
            co_return;

        const UpdateDecision decision = decide(_options.kennung, *manifest, _options.currentVersion);
        if (decision.status != UpdateStatus::eligible || !decision.artifact) {
            const QString reason = decision.reason.isEmpty() ? statusName(decision.status) : decision.reason;
            _log(QStringLiteral("Update: %1 (Manifest %2, installiert %3).")
                     .arg(reason, manifest->version, _options.currentVersion),
                 LogLevel::info);
            co_return;
        }
        if (_options.slotLayout) {
            const std::optional<QString> failed = _options.slotLayout->readFailedVersion();
            if (failed && compareVersions(manifest->version, *failed) <= 0) {
                _log(QStringLiteral("Update: %1 ist am Health-Gate gescheitert — übersprungen bis zu einer neueren "
                                    "Version (installiert %2).")
                         .arg(manifest->version, _options.currentVersion),
                     LogLevel::info);
                co_return;
            }
        }
        _log(QStringLiteral("Update %1 verfügbar (installiert %2) — lade …").arg(manifest->version, _options.currentVersion),
             LogLevel::info);
        QCoro::Task<void> applying = _apply(*manifest, *decision.artifact);
        co_await std::move(applying);
    } catch (const std::exception &e) {
        if (self)
            _log(QStringLiteral("Update-Prüfung fehlgeschlagen: ") + errorText(e), LogLevel::warn);
    } catch (...) {
        if (self)
            _log(QStringLiteral("Update-Prüfung fehlgeschlagen: unbekannter Fehler"), LogLevel::warn);
    }
}

QCoro::Task<std::optional<UpdateManifest>> UpdateEngine::_fetchVerifiedManifest()
{
    QPointer<UpdateEngine> self(this);
    const auto unreachable = [this](const QString &why) {
        _log(QStringLiteral("Update: Manifest nicht erreichbar (%1).").arg(why), LogLevel::warn);
    };
    const QUrl url(_options.manifestUrl);
    if (!isHttpUrl(url)) {
        unreachable(QStringLiteral("keine http(s)-Adresse"));
        co_return std::nullopt;
    }
    _network->refusedRedirect.clear();
    QCoro::Task<SmallAnswer> getting = getSmall(*_network, url, manifestTimeout, maxManifestBytes);
    const SmallAnswer answer = co_await std::move(getting);
    if (!self)
        co_return std::nullopt;
    _network->clearConnectionCache(); // no idle connection stays open for six hours
    if (answer.timedOut) {
        unreachable(QStringLiteral("keine Antwort innerhalb von %1 s").arg(manifestTimeout.count()));
        co_return std::nullopt;
    }
    if (!_network->refusedRedirect.isEmpty()) {
        unreachable(QStringLiteral("Weiterleitung nach %1 verweigert").arg(_network->refusedRedirect.host()));
        co_return std::nullopt;
    }
    if (answer.tooLarge) {
        unreachable(QStringLiteral("größer als %1 Bytes").arg(maxManifestBytes));
        co_return std::nullopt;
    }
    if (answer.status == 0) {
        unreachable(answer.error);
        co_return std::nullopt;
    }
    if (answer.status != 200) {
        _log(QStringLiteral("Update: Manifest HTTP %1 — übersprungen.").arg(answer.status), LogLevel::warn);
        co_return std::nullopt;
    }
    if (!answer.error.isEmpty()) { // a 200 whose body was cut off
        unreachable(answer.error);
        co_return std::nullopt;
    }

    // The signature first: nothing of an unsigned manifest is looked at, not even its version.
    try {
        const std::optional<nlohmann::ordered_json> object = UpdateManifest::parseObject(answer.body);
        if (!object) {
            _log(QStringLiteral("Update: Manifest nicht parsbar — übersprungen."), LogLevel::warn);
            co_return std::nullopt;
        }
        QString signature;
        const auto field = object->find("signature");
        if (field != object->end() && field->is_string())
            signature = QString::fromStdString(field->get<std::string>()).trimmed();
        if (!verifySignature(*object, signature, _keys)) {
            _log(QStringLiteral("Update: Manifest-Signatur UNGÜLTIG — verworfen (kein gepinnter Key trägt sie)."),
                 LogLevel::error);
            co_return std::nullopt;
        }
        std::optional<UpdateManifest> manifest = UpdateManifest::fromObject(*object);
        if (!manifest)
            _log(QStringLiteral("Update: Manifest nicht parsbar — übersprungen."), LogLevel::warn);
        co_return manifest;
    } catch (const UpdateManifestError &e) {
        unreachable(QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<void> UpdateEngine::_apply(UpdateManifest manifest, UpdateArtifact artifact)
{
    QPointer<UpdateEngine> self(this);
    const QUrl url(artifact.url);
    if (!isHttpUrl(url))
        throw PlayerError(QStringLiteral("Artefakt-URL ist nicht http(s): %1").arg(artifact.url));
    if (!_options.slotLayout) {
        _log(QStringLiteral("Update %1 verifiziert, aber kein A/B-Layout (Dev) — kein Slot-Swap.").arg(manifest.version),
             LogLevel::info);
        co_return;
    }
    const SlotLayout &layout = *_options.slotLayout;
    if (!QFileInfo::exists(layout.currentPointerPath())) {
        _log(QStringLiteral("Update: kein current.txt — Installation unvollständig, Swap übersprungen."),
             LogLevel::warn);
        co_return;
    }
    // A slot still on trial (started as pending, not yet made current) must not overwrite the
    // slot the launcher falls back to.
    const std::optional<QString> current = SlotLayout::readPointer(layout.currentPointerPath());
    if (current != layout.active() || SlotLayout::readPointer(layout.pendingPointerPath()) == layout.active()) {
        _log(QStringLiteral("Update: Slot %1 steht noch im Health-Gate — Installation zurückgestellt.")
                 .arg(layout.active()),
             LogLevel::info);
        co_return;
    }
    if (artifact.size && *artifact.size > _options.maxArtifactBytes)
        throw PlayerError(QStringLiteral("Artefakt mit %1 Bytes über der Grenze von %2 Bytes")
                              .arg(*artifact.size)
                              .arg(_options.maxArtifactBytes));

    if (!QDir().mkpath(layout.stagingDir()))
        throw PlayerError(QStringLiteral("Ordner %1 kann nicht angelegt werden").arg(layout.stagingDir()));
    const QString archivePath =
        layout.stagingDir() + QStringLiteral("/qiro-%1.zip").arg(fileSafe(manifest.version));
    // Archives left by a run that was killed during its download only take space.
    const QDir stagingDir(layout.stagingDir());
    const QStringList leftovers{QStringLiteral("qiro-*.zip"), QStringLiteral("qiro-*.zip.part")};
    for (const QString &stale : stagingDir.entryList(leftovers, QDir::Files | QDir::Hidden))
        QFile::remove(stagingDir.filePath(stale));

    QCoro::Task<void> downloading = _download(artifact, archivePath);
    co_await std::move(downloading);
    if (!self)
        co_return;
    if (!QFileInfo::exists(archivePath))
        co_return; // the digest did not match: logged and deleted

    QCoro::Task<void> staging = _stage(manifest.version, archivePath);
    co_await std::move(staging);
    if (!self)
        co_return;

    _log(QStringLiteral("Update %1 in Slot %2 bereitgestellt — Neustart zum Health-Gate.")
             .arg(manifest.version, layout.inactive()),
         LogLevel::info);
    if (!restartHook) {
        _log(QStringLiteral("Update bereit, aber kein Neustart-Hook gesetzt — wird beim nächsten Neustart aktiv."),
             LogLevel::warn);
        co_return;
    }
    QCoro::Task<void> restarting = restartHook();
    co_await std::move(restarting);
}

QCoro::Task<void> UpdateEngine::_download(UpdateArtifact artifact, QString archivePath)
{
    QPointer<UpdateEngine> self(this);
    const QUrl url(artifact.url);
    StreamLimits limits;
    limits.inactivity = artifactTimeout;
    limits.maxBytes = _options.maxArtifactBytes;
    // The signed size bounds the download too: a server sending more is cut off early.
    if (artifact.size && *artifact.size > 0)
        limits.maxBytes = std::min(limits.maxBytes, *artifact.size);
    // The artifact is one large download: memory stays bounded whatever the server's speed.
    limits.readAheadBytes = artifactReadAheadBytes;
    // Into a ".part" file that becomes the archive only once its digest matched.
    const QString partPath = archivePath + QStringLiteral(".part");
    _network->refusedRedirect.clear();
    QCoro::Task<StreamedBody> getting = getToFile(*_network, url, partPath, BodyHash::sha256, limits);
    const StreamedBody body = co_await std::move(getting);
    if (!self)
        co_return;
    _network->clearConnectionCache();
    // Named in the log without query or user info, where a storage token may sit.
    const QString shown = url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    if (!body.hash) {
        QFile::remove(partPath);
        if (!_network->refusedRedirect.isEmpty())
            throw PlayerError(QStringLiteral("Weiterleitung des Artefakts auf einen anderen Host verweigert (%1 → %2)")
                                  .arg(url.host(), _network->refusedRedirect.host()));
        if (body.tooBig)
            throw PlayerError(QStringLiteral("Artefakt größer als erlaubt (%1), Download abgebrochen").arg(body.why));
        if (body.why.startsWith(QLatin1String("HTTP ")))
            throw PlayerError(QStringLiteral("Artefakt %1 (%2)").arg(body.why, shown));
        throw PlayerError(QStringLiteral("Artefakt-Download fehlgeschlagen: %1 (%2)").arg(body.why, shown));
    }
    if (*body.hash != artifact.sha256.trimmed().toLower()) {
        _log(QStringLiteral("Update: sha256 des Artefakts stimmt NICHT mit dem (signierten) Manifest — verworfen."),
             LogLevel::error);
        QFile::remove(partPath);
        co_return;
    }
    if (!atomic_file::replaceFile(partPath, archivePath)) {
        QFile::remove(partPath);
        throw PlayerError(QStringLiteral("Archiv %1 nicht anlegbar").arg(archivePath));
    }
}

QCoro::Task<void> UpdateEngine::_stage(QString version, QString archivePath)
{
    QPointer<UpdateEngine> self(this);
    const SlotLayout layout = *_options.slotLayout;
    const QString slot = layout.inactive();
    const QString slotDir = layout.inactiveDir();

    // A pending pointer at the slot about to be emptied would start a half slot after a crash.
    if (SlotLayout::readPointer(layout.pendingPointerPath()) == slot) {
        QFile::remove(layout.pendingPointerPath());
        if (QFileInfo::exists(layout.pendingPointerPath()))
            throw PlayerError(QStringLiteral("pending.txt kann nicht entfernt werden"));
    }
    if (QFileInfo::exists(slotDir) && !QDir(slotDir).removeRecursively())
        throw PlayerError(QStringLiteral("Slot %1 kann nicht geleert werden").arg(slot));
    if (!QDir().mkpath(slotDir))
        throw PlayerError(QStringLiteral("Slot %1 kann nicht angelegt werden").arg(slot));

    const auto discard = [&] {
        QDir(slotDir).removeRecursively();
        QDir().mkpath(slotDir);
        QFile::remove(archivePath);
    };
    QCoro::Task<worker_pool::Outcome<update_slots::ExtractResult>> extracting =
        worker_pool::run<update_slots::ExtractResult>(
            [archivePath, slotDir] { return update_slots::extractArchive(archivePath, slotDir); });
    worker_pool::Outcome<update_slots::ExtractResult> extracted = co_await std::move(extracting);
    if (!self)
        co_return;
    update_slots::ExtractResult result;
    try {
        result = worker_pool::valueOrThrow(std::move(extracted));
    } catch (...) {
        discard();
        throw;
    }
    for (const QString &name : std::as_const(result.refused))
        _log(QStringLiteral("Update: Archiv-Eintrag außerhalb des Slots übersprungen: %1").arg(name), LogLevel::warn);

    // The new slot proves its health itself: a mark that came with the archive would let it
    // pass the gate without ever drawing a frame.
    if (!layout.clearHealth(slot)) {
        discard();
        throw PlayerError(QStringLiteral(".healthy in Slot %1 nicht entfernbar").arg(slot));
    }
#ifndef Q_OS_WIN
    // The launcher starts this file: it must be executable even from an archive made without
    // Unix modes.
    QFile program(layout.programPath(slot));
    if (program.exists())
        program.setPermissions(program.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
#endif

    const QString versionError = layout.writeSlotVersion(slot, version);
    if (!versionError.isEmpty()) {
        discard();
        throw PlayerError(QStringLiteral(".version in Slot %1 nicht schreibbar: %2").arg(slot, versionError));
    }
    QFile::remove(archivePath);
    // Last, and atomically: until here a crash leaves no pointer at a half slot.
    const QString pendingError = SlotLayout::writePointer(layout.pendingPointerPath(), slot);
    if (!pendingError.isEmpty())
        throw PlayerError(QStringLiteral("pending.txt nicht schreibbar: %1").arg(pendingError));
}

void UpdateEngine::clearStaleHealth()
{
    if (_options.slotLayout)
        _options.slotLayout->clearHealth(_options.slotLayout->active());
}

void UpdateEngine::markHealthyRender()
{
    if (_options.slotLayout)
        _options.slotLayout->writeHealth(_options.slotLayout->active(), _clock().now(), _options.currentVersion);
}
