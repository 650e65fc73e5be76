/*
 * Loads the content library from the identity's screen data root, keeps it, and builds the playing
 * stage from it. tryLoadLocal waits while the sync engine is busy, builds the library from the
 * local store and hands it to setLibrary, which raises the generation, renews the stage and emits
 * changed. Every stage change goes through _renewStage, which stops the old stage before its
 * deletion so that its last events reach the current engine through _recordProofOfPlay. After
 * dispose no new stage is made.
 */
#include "content_controller.h"

#include "app/identity_controller.h"
#include "library/library_builder.h"
#include "library/source.h"
#include "stage/decoded_images.h"
#include "storage/debug_log.h"
#include "storage/player_error.h"
#include "storage/screen_layout.h"

#include <QFileInfo>

ContentController::ContentController(IdentityController *identity, QObject *parent)
    : QObject(parent)
    , _identity(identity)
{
    // Made once and handed to every StageScreen, which is why the property is CONSTANT.
    _stageStatus = new StageStatus(this);
}

bool ContentController::warmPool() const
{
    SettingsStore *settings = _identity->settingsStore();
    // Without a settings store the warm pool counts as on.
    return settings ? settings->contentWarmPool() : true;
}

QCoro::Task<bool> ContentController::tryLoadLocal()
{
    // An empty screen data root means open has not run yet: there is nothing to read.
    if (_identity->screenDataRoot().isEmpty())
        co_return false;
    // The controller may be destroyed during any await below; the guard is checked after each one.
    QPointer<ContentController> guard(this);
    // A half-written bundle must never be read: let a running sync finish first.
    while (_identity->syncEngine() && _identity->syncEngine()->busy()) {
        QCoro::Task<void> waiting = _identity->syncEngine()->inFlight();
        co_await std::move(waiting);
        if (!guard)
            co_return false;
    }
    const QString root = _identity->screenDataRoot();
    const ScreenLayout layout{root};
    // A root that lacks either folder returns false without a log entry.
    if (!QFileInfo(layout.content()).isDir() || !QFileInfo(layout.playlists()).isDir())
        co_return false;

    QString failure;
    try {
        QCoro::Task<Library> building = library_builder::buildLibrary(LocalSource(root));
        Library library = co_await std::move(building);
        if (!guard)
            co_return false;
        // The identity changed while the library was built: this one belongs to another screen.
        if (root != _identity->screenDataRoot())
            co_return false;
        // A library with no start playlist and no playlists is not taken; the playing one stays.
        if (library.startPlaylist().isEmpty() && library.playlists().empty())
            co_return false;
        setLibrary(std::move(library));
        dlog(QStringLiteral("shell"), QStringLiteral("Library: %1 Playlists, nav-Map=%2, start=\"%3\"")
                                          .arg(_library->playlists().size())
                                          .arg(_library->nav().size())
                                          .arg(_library->startPlaylist()));
        co_return true;
    } catch (const std::exception &e) {
        failure = errorText(e);
    } catch (...) {
        failure = QStringLiteral("unbekannter Fehler");
    }
    if (!guard)
        co_return false;
    const QString text = QStringLiteral("Lokaler Bestand nicht ladbar: ") + failure;
    dlog(QStringLiteral("shell"), text);
    // Without an engine the warning reaches only the debug log.
    if (SyncEngine *engine = _identity->syncEngine())
        engine->log()->add(text, LogLevel::warn);
    co_return false;
}

void ContentController::setLibrary(std::optional<Library> library)
{
    _library = std::move(library);
    // Dropping the library leaves the generation as it is; the stage is renewed either way and is
    // null without a library.
    if (_library)
        ++_libraryGeneration;
    _renewStage();
    emit changed();
}

void ContentController::setWarmPool(bool enabled)
{
    // Compared before saving, since warmPool() reads the stored value.
    const bool differs = warmPool() != enabled;
    if (SettingsStore *settings = _identity->settingsStore())
        settings->saveContentWarmPool(enabled);
    // The stage is keyed by this setting: a change builds a fresh one.
    if (differs)
        _renewStage();
    emit changed();
}

void ContentController::rebuildStage()
{
    _renewStage();
    emit changed();
}

void ContentController::forgetDecodedImages()
{
    // The cache is process-wide; the epoch bump makes bound images read their files again.
    stage::DecodedImageCache::instance().clear();
    ++_imageEpoch;
    emit changed();
}

void ContentController::dispose()
{
    if (_disposed)
        return;
    // The stage is stopped but not deleted; the flag stops _renewStage from making another.
    _disposed = true;
    // The spot on show ends with the program; its end event is buffered before the engine stops.
    if (_stage)
        _stage->stop();
}

void ContentController::_renewStage()
{
    if (_stage) {
        // Ended here, not when it is deleted: its last proof of play belongs to the engine of
        // now, which an identity switch replaces right after.
        _stage->stop();
        _stage->deleteLater();
    }
    _stage = nullptr;
    if (_library && !_disposed) {
        // Events arriving after this controller is gone are dropped by the guard.
        QPointer<ContentController> guard(this);
        _stage = new StageScreen(
            *_library, warmPool(),
            [guard](const PlayerEvent &event) {
                if (guard)
                    guard->_recordProofOfPlay(event);
            },
            _stageStatus, Clock::system(), this);
    }
}

void ContentController::_recordProofOfPlay(const PlayerEvent &event)
{
    // The engine is looked up per event, so proof of play goes to whichever engine is current
    // then.
    SyncEngine *engine = _identity->syncEngine();
    if (!engine)
        return;
    engine->eventBuffer()->add(event);
    engine->log()->add(QStringLiteral("AdHoc-Spot %1 (Spot %2)")
                           .arg(event.eventType == PlayerEvent::start ? QStringLiteral("START")
                                                                      : QStringLiteral("END"),
                                event.eventInfo.spotId),
                       LogLevel::info);
}
