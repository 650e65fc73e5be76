#pragma once

// The stage's policy: which playlist is on show, how its layout maps onto the window, which
// regions play what, when the page flies back to its idle playlist, when the selection must be
// re-evaluated (schedule and ad-hoc boundaries), and which web and video regions are kept alive
// in the warm pool. QML draws what this object says; every decision lives here.

#include "library/model.h"
#include "library/play_event.h"
#include "stage/page.h"
#include "stage/page_switch.h"
#include "stage/region_content.h"
#include "stage/spot_views.h"
#include "stage/stage_models.h"
#include "stage/warm_pool.h"
#include "stage/proof_of_play_gate.h"
#include "storage/clock.h"

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QRectF>
#include <QUrl>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// What the stage shows and how long loading it took; read by the diagnostics HUD.
class StageStatus : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the shell")
    Q_PROPERTY(QString target READ target NOTIFY changed)
    Q_PROPERTY(qint64 elapsedMs READ elapsedMs NOTIFY changed)

public:
    using QObject::QObject;
    QString target() const { return _target; }
    qint64 elapsedMs() const { return _elapsedMs; }
    void publish(const QString &target, qint64 elapsedMs);

signals:
    void changed();

private:
    QString _target;
    qint64 _elapsedMs = 0;
};

namespace stage {

// Delay of the schedule timer: milliseconds to `next` + 250, at least 1000.
std::chrono::milliseconds scheduleDelay(const QDateTime &next, const QDateTime &now);

// The longest the schedule timer waits before it looks at the clock again.
inline constexpr std::chrono::milliseconds scheduleCheckCap = std::chrono::hours(1);

// What the schedule timer is armed with: scheduleDelay, at most scheduleCheckCap.
std::chrono::milliseconds scheduleWait(const QDateTime &next, const QDateTime &now);

} // namespace stage

class StageScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the shell")
    Q_PROPERTY(QString target READ target NOTIFY pageChanged)
    Q_PROPERTY(bool hasPage READ hasPage NOTIFY pageChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(double canvasW READ canvasW CONSTANT)
    Q_PROPERTY(double canvasH READ canvasH CONSTANT)
    Q_PROPERTY(double scale READ scale NOTIFY scaleChanged)
    Q_PROPERTY(QColor layoutColor READ layoutColor NOTIFY pageChanged)
    Q_PROPERTY(QUrl backgroundImage READ backgroundImage NOTIFY pageChanged)
    // The regions of the page on show, in drawing order.
    Q_PROPERTY(stage::RegionListModel *regions READ regions CONSTANT)
    // The warm pool's web and video slots, placed for the page on show.
    Q_PROPERTY(stage::PoolSlotModel *poolSlots READ poolSlots CONSTANT)
    Q_PROPERTY(int pageSerial READ pageSerial NOTIFY pageChanged)
    // The regions of the page on show as the design overlay reads them, in drawing order.
    Q_PROPERTY(QVariantList designRegions READ designRegions NOTIFY pageChanged)
    // While set, a new page is prepared behind the page on show and replaces it once every
    // region of it has drawn its first spot (at the latest after stage::pageReadyAtLatest); set
    // by the view that draws the stage. Unset, a page is shown as soon as it is loaded.
    Q_PROPERTY(bool awaitDrawnPages READ awaitDrawnPages WRITE setAwaitDrawnPages NOTIFY awaitDrawnPagesChanged)

public:
    using ProofOfPlay = std::function<void(const PlayerEvent &)>;

    StageScreen(Library library, bool warmPool, ProofOfPlay onProofOfPlay, StageStatus *status = nullptr,
                Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~StageScreen() override;

    // Navigates to the start playlist and builds the warm pool (both run on their own).
    Q_INVOKABLE void start();
    // Ends the stage at once: each ad-hoc spot that is visible gets its end event now, through
    // the proof-of-play callback, before this returns; timers and loads in flight stop, and no
    // event is reported afterwards (also not when the sequencers go later). The owner calls it
    // before the events' destination changes; the destructor calls it too. Safe to call twice.
    void stop();
    bool stopped() const;
    // The window the stage fills, in window units; sets the scale.
    Q_INVOKABLE void setViewport(double width, double height);

    // The only way the stage changes playlist. Failures keep the page and set `error`. Only the
    // latest navigation counts: one that a later one overtook while it loaded or warmed up ends
    // without touching the page, the error or the timers.
    QCoro::Task<void> navigate(QString name, int flybackSec = 0, std::optional<QString> idle = std::nullopt);
    // A navigation sector was tapped.
    Q_INVOKABLE void tapSector(const QString &regionId);
    // Every pointer-down on the stage restarts the flyback countdown.
    Q_INVOKABLE void resetFlyback();
    // Reads every playlist and keeps its poolable web and video regions in the warm pool.
    QCoro::Task<void> buildPool();

    const Library &library() const { return _library; }
    QString target() const { return _target; }
    bool hasPage() const { return _page.has_value(); }
    QString error() const { return _error; }
    double canvasW() const { return _library.canvasW(); }
    double canvasH() const { return _library.canvasH(); }
    double scale() const { return _scale; }
    QColor layoutColor() const;
    QUrl backgroundImage() const;
    stage::RegionListModel *regions() const { return _regionModel; }
    stage::PoolSlotModel *poolSlots() const { return _poolModel; }
    // The page on show; none before the first navigation succeeded.
    const std::optional<stage::Page> &page() const { return _page; }
    int pageSerial() const { return _pageSerial; }
    // The page on show has a region that changes by itself (stage::viewsMove).
    bool expectsMotion() const;
    // A region of the page on show is held on its spot (its picture viewer is open).
    bool holdsRegion() const;
    QVariantList designRegions() const;
    int flybackSec() const { return _flybackSec; }
    std::optional<QString> idleTarget() const { return _idleTarget; }
    bool flybackArmed() const { return _flybackTimer.active(); }
    bool scheduleArmed() const { return _scheduleTimer.active(); }
    const std::vector<stage::WebSlot> &webSlots() const { return _pool.web; }
    const std::vector<stage::VideoSlot> &videoSlots() const { return _pool.video; }
    // The sequencer of a region on the current page; null when it has none.
    RegionContent *regionContent(const QString &regionId) const;
    // The sequencer of a region on the page being prepared; null when it has none.
    RegionContent *pendingRegionContent(const QString &regionId) const;

    bool awaitDrawnPages() const { return _awaitDrawnPages; }
    void setAwaitDrawnPages(bool on);
    // A page is being prepared behind the page on show.
    bool switching() const { return _pending.has_value(); }
    QString pendingTarget() const { return _pending ? _pending->name : QString(); }
    // What a pooled view of the row `key` shows: kind ("web" or "vid"); for web webTarget (the
    // page, empty for none) and webProfile; for video source (file URL), loop, muted, fit,
    // alignX, alignY and poster (file URL or empty). Empty for an unknown key.
    Q_INVOKABLE QVariantMap slotSpec(const QString &key) const;
    // The pooled view of the row `key` has loaded (its page, its first frame).
    Q_INVOKABLE void poolSlotReady(const QString &key);

signals:
    void pageChanged();
    void errorChanged();
    void scaleChanged();
    void awaitDrawnPagesChanged();
    void pendingChanged();

private:
    using Contents = std::map<QString, QPointer<RegionContent>>;

    // A loaded page waiting behind the page on show for its regions to be drawn.
    struct PendingPage
    {
        stage::Page page;
        QString name;
        int serial = 0;
        int flybackSec = 0;
        std::optional<QString> idle;
        QElapsedTimer stopwatch;
        Contents contents;
        std::shared_ptr<stage::HeldProofOfPlay> held;
        // "region:" + id of each sequencer and "pool:" + key of each pooled view not drawn yet.
        std::set<QString> awaiting;
    };

    void _armScheduleTimer();
    // Re-selects every region's spots for the current moment.
    void _rebuildRegions();
    // The sequencers of `page` shown as `name`: taken from `existing` where a region has one (the
    // rest of `existing` goes), new ones otherwise, their proof of play behind `held` if given.
    Contents _makeContents(const stage::Page &page, const QString &name, Contents existing,
                           const std::shared_ptr<stage::HeldProofOfPlay> &held);
    // Prepares the loaded page; shows it at once when nothing needs to be waited for.
    void _prepare(stage::Page page, const QString &name, int flybackSec, std::optional<QString> idle,
                  QElapsedTimer stopwatch);
    // Replaces the page on show by the prepared one, in one step.
    void _showPending();
    // Forgets the prepared page: its sequencers go without reporting proof of play.
    void _dropPending();
    void _partDrawn(int serial, const QString &part);
    void _fail(const QString &name, const QString &failure);
    void _logLayout(const QString &name);
    void _publishRegions();
    void _appendRegionRows(std::vector<stage::RegionListModel::Row> &rows, const stage::Page &page,
                           const QString &name, int serial, const Contents &contents, bool shown) const;
    void _publishPool();
    // The region of the page shown as `name` is drawn by the warm pool: it has a slot and plays
    // no ad-hoc spot now (an ad-hoc spot plays through the region's sequencer).
    bool _pooledOn(const QString &name, const stage::PageRegion &region) const;

    Library _library;
    bool _warmPool;
    // Shared with the sequencers' callbacks, which may outlive the stage.
    std::shared_ptr<stage::ProofOfPlayGate> _proofOfPlay;
    QPointer<StageStatus> _status;
    Clock &_clock;
    std::optional<stage::Page> _page;
    QString _target;
    QString _error;
    int _pageSerial = 0;
    // Taken by each navigation; a navigation whose ticket is no longer the latest stops.
    quint64 _navigationTicket = 0;
    double _scale = 0;
    int _flybackSec = 0;
    std::optional<QString> _idleTarget;
    ClockTimer _flybackTimer;
    ClockTimer _scheduleTimer;
    stage::WarmPool _pool;
    stage::RegionListModel *_regionModel;
    stage::PoolSlotModel *_poolModel;
    // The sequencers of the current page, by region id; replaced with the page.
    Contents _contents;
    bool _awaitDrawnPages = false;
    std::optional<PendingPage> _pending;
    ClockTimer _pendingTimer;
    // Pooled views that have loaded, by row key.
    std::set<QString> _drawnSlots;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
