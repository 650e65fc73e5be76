#pragma once

// The sequencer of one region: which of its spot views is shown, when the next one is loaded,
// when it is revealed and when the previous one goes. It is a policy only: QML draws one layer
// per row of `layerModel` (the newest on top) and reports back when a layer has loaded, a video
// has ended, or the region is paused. Every timer runs on the given Clock. UI thread only.
//
// Playing order: the first view is shown at once. After a view's duration (counted from the
// moment it became visible) the next view gets a new, hidden layer; it is revealed as soon as
// QML reports it ready, or after 3 s at the latest. The layers below it are removed once its
// fade-in has run. A region with one view never moves on.
//
// A play-full video among others is not cut: once it reported its first frame it plays to its
// end (videoCompleted). One that showed no frame (revealed after 3 s, or the first layer before
// it reported) or that failed ends after its duration like any spot.

#include "library/play_event.h"
#include "library/source.h"
#include "stage/spot_views.h"
#include "stage/stage_models.h"
#include "storage/clock.h"

#include <QDateTime>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// Turns "which ad-hoc spot is visible now" into start and end events: each change ends the
// previous spot (when there was one) and starts the new one (when there is one).
class ProofOfPlaySequencer
{
public:
    // Called with PlayerEvent::start (1) or PlayerEvent::end (2). ("emit" would be Qt's keyword.)
    std::function<void(int eventType, const AdHocEventInfo &)> onEvent;
    std::optional<AdHocEventInfo> current;

    // Nothing when `info` equals the current spot's info.
    void show(const std::optional<AdHocEventInfo> &info);
    void end() { show(std::nullopt); }
};

class RegionContent : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the stage")
    // The layers, the oldest first: layerId, spotIndex, shown, fadeMs.
    Q_PROPERTY(stage::LayerListModel *layerModel READ layerModel CONSTANT)
    Q_PROPERTY(int index READ index NOTIFY layersChanged)
    Q_PROPERTY(int viewCount READ viewCount NOTIFY layersChanged)
    Q_PROPERTY(double scale READ scale NOTIFY layersChanged)
    Q_PROPERTY(bool soundOn READ soundOn CONSTANT)

public:
    using ProofOfPlay = std::function<void(const PlayerEvent &)>;

    struct Layer
    {
        int id;
        int index; // into views()
        bool ready;
        bool visible;
        bool reportedReady = false; // QML reported its content ready (a video: its first frame)
        bool revealedLate = false;  // revealed because it did not report ready in time
        bool videoFailed = false;   // its video cannot be played or stalled
    };

    // Shows views[0] at once (and starts its proof of play when it is ad-hoc).
    RegionContent(std::vector<stage::SpotView> views, double scale, LocalSource source, bool soundOn,
                  ProofOfPlay onProofOfPlay, Clock &clock = Clock::system(), QObject *parent = nullptr);
    // Ends the proof of play of the visible spot.
    ~RegionContent() override;

    // A region whose views keep their kinds and sources (viewListSignature) keeps playing and
    // uses the new views and scale from its next layer on; any other change starts over at the
    // first view.
    void setConfiguration(std::vector<stage::SpotView> views, double scale);

    const std::vector<stage::SpotView> &views() const { return _views; }
    const std::vector<Layer> &layers() const { return _layers; }
    int index() const { return _index; }
    int viewCount() const { return int(_views.size()); }
    double scale() const { return _scale; }
    bool soundOn() const { return _soundOn; }
    bool paused() const { return _paused; }
    // A new layer is loading and not revealed yet.
    bool switching() const { return _switching; }
    stage::LayerListModel *layerModel() const { return _layerModel; }

    // What QML needs to draw the view at `layerIndex` (a layer's index): kind, source,
    // durationSec, pages (image URLs), perPageSec, loop, entry (file URL or empty), webUrl,
    // newsClass, dataJs, background, transInMs, fit, alignX, alignY, fitFullscreen,
    // alignFullscreenX, alignFullscreenY, playFull, startFrame, soleSpot, videoLoop,
    // videoCompletes, muted, webTarget (the page a web spot opens, empty for none), webProfile
    // (the browser profile folder). Empty when the region has no views.
    Q_INVOKABLE QVariantMap spotFor(int layerIndex) const;
    // The layer has loaded its content and may be revealed. The first such report of the region
    // (its first spot drawn) also emits firstDrawn.
    Q_INVOKABLE void layerReady(int layerId);
    // QML has reported a layer of this region drawn.
    bool drawn() const { return _drawn; }
    // A play-full video reached its end.
    Q_INVOKABLE void videoCompleted();
    // The video of the layer cannot be played (it shows its poster) or stopped delivering frames:
    // a play-full video then ends after its duration (at once when that has passed).
    Q_INVOKABLE void videoFailed(int layerId);
    // The region holds its spot (a picture is open in full screen) until resume(). When the
    // hold comes from a layer (`layerId`, the spot that opened the viewer), it also ends when
    // that layer goes, so a viewer whose spot was removed never holds the region for good.
    Q_INVOKABLE void pause(int layerId = -1);
    Q_INVOKABLE void resume();
    // The local time of the region's clock (what a clock spot shows).
    Q_INVOKABLE QDateTime now() const;

    // Loads the next view in a hidden layer (what the visible view's timer does).
    void advance();
    // Shows the layer and makes its view the current one.
    void reveal(int layerId);

signals:
    void layersChanged();
    // Once: QML drew the region's first spot (what a page being prepared waits for).
    void firstDrawn();

private:
    // Starts the visible view's timer; none for a play-full video that plays to its end.
    void _arm();
    // The visible view is a play-full video that showed its first frame and has not failed.
    bool _playsToItsEnd() const;
    // The fallback: reveals a layer that did not report ready in time.
    void _revealLate(int layerId);
    // Tells QML that the layers changed.
    void _publish();
    int _wrapped(int index) const;
    std::optional<AdHocEventInfo> _adHocAt(int index) const;
    Layer *_layer(int layerId);
    void _restart();
    void _cancelCleanups();
    // Removes the layers below `layerId` once its fade-in has run.
    void _removeBelowAfterFade(int layerId);
    // Ends a hold whose layer is gone.
    void _resumeIfHolderGone();

    std::vector<stage::SpotView> _views;
    double _scale;
    LocalSource _source;
    bool _soundOn;
    ProofOfPlay _onProofOfPlay;
    std::vector<Layer> _layers;
    int _index = 0;
    int _nextLayerId = 0;
    bool _paused = false;
    // The layer whose spot holds the region; -1 for a hold not tied to a layer.
    int _pausedBy = -1;
    bool _switching = false;
    bool _drawn = false;
    // The layer of the visible view (the one revealed last) and when it became visible.
    int _currentLayerId = 0;
    QDateTime _shownAt;
    ProofOfPlaySequencer _pop;
    stage::LayerListModel *_layerModel;
    ClockTimer _advanceTimer; // the visible view's duration
    ClockTimer _revealTimer;  // the latest moment a loading layer is revealed
    Clock &_clock;
    // Per revealed layer (by id): the removal of the layers below it after its own fade-in. Each
    // layer keeps its own timer, so a reveal never delays or drops the removal a previous one set.
    std::map<int, std::unique_ptr<ClockTimer>> _cleanupTimers;
};
