#pragma once

// The stage's policy: which playlist is on show, how its layout maps onto the window, which
// regions play what, when the page flies back to its idle playlist, when the selection must be
// re-evaluated (schedule and ad-hoc boundaries), and which web and video regions are kept alive
// in the warm pool. QML draws what this object says; every decision lives here.

#include "library/model.h"
#include "stage/region_content.h"
#include "stage/spot_views.h"
#include "storage/clock.h"
#include "library/play_event.h"

#include <QColor>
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

// A web region kept alive for the life of the stage.
struct WebSlot
{
    QString playlist;
    QString regionId;
    QRectF rect; // canvas units
    std::optional<QString> entry;
    std::optional<QString> webUrl;
};

// A video region kept alive for the life of the stage.
struct VideoSlot
{
    QString playlist;
    QString regionId;
    QRectF rect; // canvas units
    QString entry;
    bool loop = false;
    bool muted = true;
    FitMode fit = FitMode::contain;
    std::optional<QString> startFrame;
};

// The stage scale: the smaller of the two window-to-canvas ratios (0 for an empty canvas).
double stageScale(double width, double height, double canvasW, double canvasH);

// The layout's "Regionen" as objects, sorted by "ZIndex" (missing = 0), stable.
std::vector<Json> sortedRegions(const Json &layout);

// The region's rectangle from "Left", "Top", "Width", "Height" (missing = 0), canvas units.
QRectF regionRect(const Json &region);

// A navigation sector: "SektorTyp" is 8.
bool isNavSector(const Json &region);

// The only view of a region that may live in the warm pool: the region is no navigation
// sector, has "Rotation" 0, "Opacity" ≥ 1, "Animationsnummer" outside 1–10, and `views` is
// exactly one view that did not come from an ad-hoc block.
std::optional<SpotView> _singlePoolableView(const Json &region, const std::vector<SpotView> &views);

// Delay of the schedule timer: milliseconds to `next` + 250, at least 1000.
std::chrono::milliseconds scheduleDelay(const QDateTime &next, const QDateTime &now);

// Left edge of a pooled view in window units: on screen for the playlist on show, far off
// screen (100000) for every other playlist.
double pooledLeft(const QString &slotPlaylist, const QString &target, const QRectF &rect, double scale);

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
    Q_PROPERTY(QVariantList regions READ regions NOTIFY regionsChanged)
    Q_PROPERTY(QVariantList poolSlots READ poolSlots NOTIFY poolChanged)
    Q_PROPERTY(int pageSerial READ pageSerial NOTIFY pageChanged)

public:
    using ProofOfPlay = std::function<void(const PlayerEvent &)>;

    static constexpr std::chrono::milliseconds warmUpLimit{1500};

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

    // The only way the stage changes playlist. Failures keep the page and set `error`.
    QCoro::Task<void> _navigate(QString name, int flybackSec = 0, std::optional<QString> idle = std::nullopt);
    // A navigation sector was tapped.
    Q_INVOKABLE void tapSector(const QString &regionId);
    // Every pointer-down on the stage restarts the flyback countdown.
    Q_INVOKABLE void _resetFlyback();
    void _armScheduleTimer(const Json &document);
    // Re-selects every region's spots for the current moment.
    void _rebuildRegions();
    // Decodes the pictures the page shows first. `document` is read only before the first wait
    // (it may be tens of MB: not copied).
    QCoro::Task<void> _warmUp(const Json &document);
    void _logLayout(const QString &name, const Json &document);
    QCoro::Task<void> _buildPool();

    const Library &library() const { return _library; }
    QString target() const { return _target; }
    bool hasPage() const { return _playlist.has_value(); }
    QString error() const { return _error; }
    double canvasW() const { return _library.canvasW(); }
    double canvasH() const { return _library.canvasH(); }
    double scale() const { return _scale; }
    QColor layoutColor() const;
    QUrl backgroundImage() const;
    QVariantList regions() const;
    QVariantList poolSlots() const;
    int pageSerial() const { return _pageSerial; }
    int flybackSec() const { return _flybackSec; }
    std::optional<QString> idleTarget() const { return _idleTarget; }
    bool flybackArmed() const { return _flybackTimer.active(); }
    bool scheduleArmed() const { return _scheduleTimer.active(); }
    const std::vector<stage::WebSlot> &webSlots() const { return _webSlots; }
    const std::vector<stage::VideoSlot> &videoSlots() const { return _videoSlots; }
    // The sequencer of a region on the current page; null when it has none.
    RegionContent *regionContent(const QString &regionId) const;

signals:
    void pageChanged();
    void errorChanged();
    void scaleChanged();
    void regionsChanged();
    void poolChanged();

private:
    struct ProofOfPlayGate;

    bool _pooled(const QString &regionId) const;
    // The callback for one new sequencer: it passes the sequencer's events on while the stage
    // runs and keeps the stage's account of the visible ad-hoc spots.
    ProofOfPlay _proofOfPlayFor();

    Library _library;
    bool _warmPool;
    // Shared with the sequencers' callbacks, which may outlive the stage.
    std::shared_ptr<ProofOfPlayGate> _proofOfPlay;
    QPointer<StageStatus> _status;
    Clock &_clock;
    std::optional<Json> _playlist;
    QString _target;
    QString _error;
    int _pageSerial = 0;
    double _scale = 0;
    int _flybackSec = 0;
    std::optional<QString> _idleTarget;
    ClockTimer _flybackTimer;
    ClockTimer _scheduleTimer;
    std::vector<stage::WebSlot> _webSlots;
    std::vector<stage::VideoSlot> _videoSlots;
    // The sequencers of the current page, by region id; replaced with the page.
    std::map<QString, QPointer<RegionContent>> _contents;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
