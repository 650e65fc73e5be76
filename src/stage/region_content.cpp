/*
 * Sequences one region's spot views as a stack of layers. The constructor shows the first view;
 * advance adds a hidden layer for the next; reveal, reached from layerReady or the 3 s fallback,
 * makes that layer current, rearms the duration timer and schedules removal of the older layers
 * after its fade-in. Each change to _layers reaches the QML model through _publish.
 * ProofOfPlaySequencer turns each change of the visible view into end and start events, and a hold
 * tied to a layer ends when that layer is removed.
 */
#include "region_content.h"

#include "stage/web_target.h"

#include <QColor>
#include <QUrl>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// How long a loading layer may take before it is revealed anyway.
constexpr auto revealAtLatest = 3s;

std::chrono::milliseconds durationOf(const stage::SpotView &spot)
{
    // Anything under one second becomes 1 s: durationSec 0 gives 1000 ms.
    return std::max(std::chrono::milliseconds(std::chrono::seconds(spot.durationSec)), std::chrono::milliseconds(1s));
}

} // namespace

void ProofOfPlaySequencer::show(const std::optional<AdHocEventInfo> &info)
{
    // Showing the same ad-hoc info again sends nothing, so the open start is not repeated.
    if (info == current)
        return;
    if (current && onEvent)
        onEvent(PlayerEvent::end, *current);
    current = info;
    if (current && onEvent)
        onEvent(PlayerEvent::start, *current);
}

RegionContent::RegionContent(std::vector<stage::SpotView> views, double scale, LocalSource source, bool soundOn,
                             ProofOfPlay onProofOfPlay, Clock &clock, QObject *parent)
    : QObject(parent),
      _views(std::move(views)),
      _scale(scale),
      _source(std::move(source)),
      _soundOn(soundOn),
      _onProofOfPlay(std::move(onProofOfPlay)),
      _layerModel(new stage::LayerListModel(this)),
      _advanceTimer(clock),
      _revealTimer(clock),
      _clock(clock)
{
    _pop.onEvent = [this](int eventType, const AdHocEventInfo &info) {
        if (_onProofOfPlay)
            _onProofOfPlay(PlayerEvent(info, eventType));
    };
    _currentLayerId = _nextLayerId;
    // The first layer is created ready and visible, so it needs no reveal.
    _layers.push_back(Layer{_nextLayerId++, 0, true, true});
    _shownAt = _clock.now();
    _publish();
    _arm();
    _pop.show(_adHocAt(_index));
}

RegionContent::~RegionContent()
{
    _pop.end();
    _advanceTimer.cancel();
    _revealTimer.cancel();
    _cancelCleanups();
}

int RegionContent::_wrapped(int index) const
{
    const int n = int(_views.size());
    // Wraps any index, negative ones too: −1 with 3 views gives ((−1 % 3) + 3) % 3 = 2. An empty
    // list gives 0.
    return n == 0 ? 0 : ((index % n) + n) % n;
}

std::optional<AdHocEventInfo> RegionContent::_adHocAt(int index) const
{
    if (_views.empty())
        return std::nullopt;
    return _views[size_t(_wrapped(index))].adHoc;
}

RegionContent::Layer *RegionContent::_layer(int layerId)
{
    const auto it = std::find_if(_layers.begin(), _layers.end(), [layerId](const Layer &l) { return l.id == layerId; });
    // Null for an id no longer in _layers; every caller checks for it.
    return it == _layers.end() ? nullptr : &*it;
}

void RegionContent::setConfiguration(std::vector<stage::SpotView> views, double scale)
{
    // Compared before the move, because _views is replaced on the next line.
    const bool same = stage::viewListSignature(_views) == stage::viewListSignature(views);
    _views = std::move(views);
    _scale = scale;
    if (!same)
        _restart();
}

void RegionContent::_restart()
{
    _advanceTimer.cancel();
    _revealTimer.cancel();
    _cancelCleanups();
    _switching = false;
    _index = 0;
    // Every layer, a loading one included, is dropped. A fresh visible layer for view 0 with a new
    // id takes their place, so later reports for old ids find no layer.
    _layers.clear();
    _currentLayerId = _nextLayerId;
    _layers.push_back(Layer{_nextLayerId++, 0, true, true});
    _shownAt = _clock.now();
    // The spot that held the region is gone with its layer.
    if (_pausedBy >= 0) {
        _paused = false;
        _pausedBy = -1;
    }
    _arm();
    _pop.show(_adHocAt(0));
    _publish();
}

void RegionContent::_arm()
{
    _advanceTimer.cancel();
    // A single view or a paused region gets no timer and never moves on.
    if (_views.size() <= 1 || _paused)
        return;
    // A play-full video that shows its frames moves on with videoCompleted() (or ends through
    // videoFailed() when it stalls).
    if (_playsToItsEnd())
        return;
    // The duration counts from now, so after resume the full duration runs again.
    _advanceTimer.start(durationOf(_views[size_t(_wrapped(_index))]), [this] { advance(); });
}

bool RegionContent::_playsToItsEnd() const
{
    if (_views.empty())
        return false;
    const stage::SpotView &spot = _views[size_t(_wrapped(_index))];
    if (spot.kind != stage::SpotKind::video || !spot.playFull)
        return false;
    const auto it = std::find_if(_layers.begin(), _layers.end(),
                                 [this](const Layer &l) { return l.id == _currentLayerId; });
    // A current layer that was revealed late, that failed, or that has not reported its first
    // frame falls back to the duration timer.
    return it != _layers.end() && it->reportedReady && !it->revealedLate && !it->videoFailed;
}

void RegionContent::advance()
{
    // Only one switch at a time: a call while a layer is loading is ignored.
    if (_switching || _paused || _views.size() <= 1)
        return;
    _advanceTimer.cancel();
    const int next = _wrapped(_index + 1);
    _switching = true;
    const int id = _nextLayerId++;
    _layers.push_back(Layer{id, next, false, false});
    _publish();
    // Fallback: a layer that has not reported ready within 3 s is revealed anyway.
    _revealTimer.start(revealAtLatest, [this, id] { _revealLate(id); });
}

void RegionContent::_revealLate(int layerId)
{
    // Only a layer that is still hidden is marked late; reveal ignores a visible or removed one.
    if (Layer *layer = _layer(layerId); layer && !layer->visible)
        layer->revealedLate = true;
    reveal(layerId);
}

void RegionContent::layerReady(int layerId)
{
    // firstDrawn fires once, on the first report for any layer still present.
    if (!_drawn && _layer(layerId)) {
        _drawn = true;
        emit firstDrawn();
    }
    Layer *layer = _layer(layerId);
    if (!layer || layer->reportedReady)
        return;
    layer->reportedReady = true;
    // For a hidden layer, its report is what reveals it.
    if (!layer->visible) {
        layer->ready = true;
        reveal(layerId);
        return;
    }
    // A layer revealed late kept the layers below it; now that it has drawn, they can go after its
    // fade.
    if (layer->revealedLate)
        _removeBelowAfterFade(layerId);
    // Shown before it reported (the region's first layer): a play-full video that now shows its
    // frames plays to its end instead of its duration.
    if (layerId == _currentLayerId && !_paused && !_switching && _playsToItsEnd())
        _advanceTimer.cancel();
}

void RegionContent::reveal(int layerId)
{
    Layer *layer = _layer(layerId);
    if (!layer || layer->visible)
        return;
    _revealTimer.cancel();
    layer->ready = true;
    layer->visible = true;
    // drawn is false only for a late reveal without a report; the lower layers then stay until
    // layerReady.
    const bool drawn = !layer->revealedLate || layer->reportedReady;
    _index = _wrapped(layer->index);
    _currentLayerId = layerId;
    _shownAt = _clock.now();
    _switching = false;
    _publish();
    // The previous ad-hoc spot ends and the new one starts only now, when the view is visible.
    _pop.show(_adHocAt(_index));
    // This runs after _currentLayerId is set and _switching is cleared, because _playsToItsEnd
    // reads the new layer.
    _arm();
    // A layer shown by the fallback before its content drew (a page still loading) would show
    // the bare region once the layers below it went: they stay until it reports ready, or until
    // the next spot takes over.
    if (drawn)
        _removeBelowAfterFade(layerId);
}

void RegionContent::_removeBelowAfterFade(int layerId)
{
    // The layers shown before this one go once it has faded in. A layer added after it (a short
    // spot under a long fade) stays: it is the one loading next.
    const Layer *layer = _layer(layerId);
    // The delay is the fade-in of that layer's view: a transIn of 500 ms removes the older layers
    // 500 ms after the reveal. Without views or the layer, the delay is zero.
    const auto fadeIn = _views.empty() || !layer ? 0ms : _views[size_t(_wrapped(layer->index))].transIn;
    // Finished timers are pruned first, so the map holds only pending removals.
    std::erase_if(_cleanupTimers, [](const auto &entry) { return !entry.second->active(); });
    auto &cleanup = _cleanupTimers[layerId];
    cleanup = std::make_unique<ClockTimer>(_clock);
    cleanup->start(fadeIn, [this, layerId] {
        const auto before = _layers.size();
        // Ids only grow, so l.id < layerId selects exactly the layers made before this one.
        std::erase_if(_layers, [layerId](const Layer &l) { return l.id < layerId; });
        if (_layers.size() != before) {
            _publish();
            // Removing the layer that opened the viewer ends its hold.
            _resumeIfHolderGone();
        }
    });
}

void RegionContent::_cancelCleanups()
{
    _cleanupTimers.clear();
}

void RegionContent::videoCompleted()
{
    // Ignored while paused, while a layer is loading, or when there is only one view.
    if (_paused || _switching || _views.size() <= 1)
        return;
    advance();
}

void RegionContent::videoFailed(int layerId)
{
    Layer *layer = _layer(layerId);
    if (!layer || layer->videoFailed)
        return;
    // Read before the layer is marked failed, because afterwards _playsToItsEnd returns false.
    const bool wasPlayingToItsEnd = layerId == _currentLayerId && _playsToItsEnd();
    layer->videoFailed = true;
    // Only the visible play-full video lacks a timer; every other case already runs on its
    // duration or does not move on.
    if (!wasPlayingToItsEnd || _paused || _switching || _views.size() <= 1)
        return;
    // It ends like any spot: after its duration, counted from when it was revealed.
    const auto shownFor = std::chrono::milliseconds(std::max<qint64>(_shownAt.msecsTo(_clock.now()), 0));
    // Example: a 30 s duration shown for 12 s before the failure leaves 18 s on the timer.
    const auto remaining = durationOf(_views[size_t(_wrapped(_index))]) - shownFor;
    if (remaining <= 0ms)
        advance();
    else
        _advanceTimer.start(remaining, [this] { advance(); });
}

void RegionContent::pause(int layerId)
{
    // The visible spot stays until resume, which rearms it with its full duration.
    _paused = true;
    _pausedBy = layerId;
    _advanceTimer.cancel();
}

void RegionContent::resume()
{
    _paused = false;
    _pausedBy = -1;
    _arm();
}

void RegionContent::_resumeIfHolderGone()
{
    // Only a hold tied to a layer, and only once that layer is no longer in _layers.
    if (_paused && _pausedBy >= 0 && !_layer(_pausedBy))
        resume();
}

void RegionContent::_publish()
{
    std::vector<stage::LayerListModel::Row> rows;
    rows.reserve(_layers.size());
    for (const Layer &layer : _layers) {
        // Each row carries its view's fade-in; with no views it is 0.
        const int transInMs = _views.empty() ? 0 : int(_views[size_t(_wrapped(layer.index))].transIn.count());
        rows.push_back({layer.id, layer.index, layer.visible, transInMs});
    }
    _layerModel->update(rows);
    emit layersChanged();
}

QVariantMap RegionContent::spotFor(int layerIndex) const
{
    if (_views.empty())
        return {};
    const stage::SpotView &spot = _views[size_t(_wrapped(layerIndex))];
    const auto fileUrl = [this](const std::optional<QString> &path) {
        // A missing path gives an empty URL.
        return path ? QUrl::fromLocalFile(_source.localFile(*path)) : QUrl();
    };
    QVariantList pages;
    for (const QString &page : spot.pages)
        pages << _source.imageOf(page);
    // soleSpot, videoLoop and videoCompletes depend on whether the region has at least two views.
    const bool several = _views.size() >= 2;
    const std::optional<QUrl> web =
        spot.kind == stage::SpotKind::web ? stage::webTarget(spot.webUrl, spot.entry, _source) : std::nullopt;

    return QVariantMap{
        {QStringLiteral("kind"), stage::kindName(spot.kind)},
        {QStringLiteral("source"), spot.source},
        {QStringLiteral("durationSec"), spot.durationSec},
        {QStringLiteral("pages"), pages},
        {QStringLiteral("perPageSec"), spot.perPageSec},
        {QStringLiteral("loop"), spot.loop},
        {QStringLiteral("entry"), fileUrl(spot.entry)},
        {QStringLiteral("webUrl"), spot.webUrl ? QUrl(*spot.webUrl) : QUrl()},
        {QStringLiteral("newsClass"), fileUrl(spot.newsClass)},
        {QStringLiteral("dataJs"), fileUrl(spot.dataJs)},
        {QStringLiteral("background"), spot.background},
        {QStringLiteral("transInMs"), int(spot.transIn.count())},
        {QStringLiteral("fit"), int(spot.fit)},
        {QStringLiteral("alignX"), spot.align.x},
        {QStringLiteral("alignY"), spot.align.y},
        {QStringLiteral("fitFullscreen"), int(spot.fitFullscreen)},
        {QStringLiteral("alignFullscreenX"), spot.alignFullscreen.x},
        {QStringLiteral("alignFullscreenY"), spot.alignFullscreen.y},
        {QStringLiteral("playFull"), spot.playFull},
        {QStringLiteral("startFrame"), fileUrl(spot.startFrame)},
        {QStringLiteral("soleSpot"), !several},
        // A play-full video among others ends so that the region can move on.
        {QStringLiteral("videoLoop"), spot.loop && !(spot.playFull && several)},
        {QStringLiteral("videoCompletes"), spot.playFull && several},
        {QStringLiteral("muted"), !_soundOn},
        // "web": the page to open (empty: nothing to show) and the data root's browser profile.
        {QStringLiteral("webTarget"), web ? web->toString() : QString()},
        {QStringLiteral("webProfile"), spot.kind == stage::SpotKind::web ? stage::webProfileDir(_source) : QString()},
    };
}

QDateTime RegionContent::now() const
{
    return _clock.now();
}
