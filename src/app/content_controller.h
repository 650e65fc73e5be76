#pragma once

// What plays: the content library read from the screen data root, the stage made from it, and
// the bookkeeping of reloads (a full resync or a reload still under way keeps the splash).
// A new library or a changed warm-pool setting makes a new stage; replaced image files raise
// the image epoch so that decoded copies are read again. UI thread only.

#include "library/model.h"
#include "stage/stage_screen.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <qcoro/qcorotask.h>

#include <optional>

class IdentityController;

class ContentController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the player shell")

    Q_PROPERTY(bool hasLibrary READ hasLibrary NOTIFY changed)
    Q_PROPERTY(int libraryGeneration READ libraryGeneration NOTIFY changed)
    Q_PROPERTY(bool warmPool READ warmPool NOTIFY changed)
    // Raised whenever decoded images must be read from disk again (files were replaced).
    Q_PROPERTY(int imageEpoch READ imageEpoch NOTIFY changed)
    // The stage of the loaded library; a new library or a changed warm-pool setting makes a new one.
    Q_PROPERTY(StageScreen *stage READ stage NOTIFY changed)
    Q_PROPERTY(StageStatus *stageStatus READ stageStatus CONSTANT)

public:
    // The screen data root, the settings and the engine are those of `identity` at the time of use.
    explicit ContentController(IdentityController *identity, QObject *parent = nullptr);

    // Builds the library from the screen data root once no sync is writing to it; true when one
    // was taken. A store that cannot be read keeps the library that plays and logs a warning.
    QCoro::Task<bool> tryLoadLocal();
    // Takes a library (or drops it) and makes the stage that plays it.
    void setLibrary(std::optional<Library> library);
    void setWarmPool(bool enabled);
    // A fresh stage for the same library (the screen's self-check found it frozen or black).
    void rebuildStage();
    // Replaced images keep their names: decoded copies are dropped and read again.
    void forgetDecodedImages();
    // Ends the stage's spot on show; no stage is made after this.
    void dispose();

    const std::optional<Library> &library() const { return _library; }
    bool hasLibrary() const { return _library.has_value(); }
    int libraryGeneration() const { return _libraryGeneration; }
    int imageEpoch() const { return _imageEpoch; }
    bool warmPool() const;
    StageScreen *stage() const { return _stage; }
    StageStatus *stageStatus() const { return _stageStatus; }

    // Reloads and a full resync in flight: while any runs, the splash waits for its say.
    void beginReload() { ++_reloadsRunning; }
    void endReload() { --_reloadsRunning; }
    int reloadsRunning() const { return _reloadsRunning; }
    bool fullResyncRunning() const { return _fullResyncRunning; }
    void setFullResyncRunning(bool running) { _fullResyncRunning = running; }

signals:
    void changed();

private:
    void _renewStage();
    void _recordProofOfPlay(const PlayerEvent &event);

    IdentityController *_identity;
    std::optional<Library> _library;
    QPointer<StageScreen> _stage;
    StageStatus *_stageStatus = nullptr;
    int _libraryGeneration = 0;
    int _imageEpoch = 0;
    int _reloadsRunning = 0;
    bool _fullResyncRunning = false;
    bool _disposed = false;
};
