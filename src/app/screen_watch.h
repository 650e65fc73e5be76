#pragma once

// The screen's self-check. Once a minute it takes a small picture of what the window shows and
// compares it with the one before. When content that should move (a region with several
// spots, a video, a ticker, a clock) has not changed for three minutes, or the window stays
// uniformly black while content should show, it logs at error and has the stage rebuilt; when
// the same fault is still there at the next verdict, it asks for a restart (the slot launcher
// starts the player again). UI thread only.

#include "storage/clock.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace screen_watch {

// A coarse grey picture of the screen: 32 × 18 cells, the mean luminance of each.
struct Fingerprint
{
    QByteArray cells;
    bool black = false; // every cell darker than blackLevel

    bool isNull() const { return cells.isEmpty(); }
};

inline constexpr int columns = 32;
inline constexpr int rows = 18;
inline constexpr int blackLevel = 8;   // of 255
inline constexpr int changeLevel = 3;  // a cell that moved more than this counts as a change

Fingerprint fingerprint(const QImage &image);
// True when no cell differs by more than changeLevel (a null print never equals anything).
bool unchanged(const Fingerprint &a, const Fingerprint &b);

enum class Fault { none, frozen, blank };

// What one check at `at` found. `stillSince` is when the screen last changed; `blankSince` when
// it turned black (none while it is not). Black while content should show is a fault once it
// lasted `blankAfter`; no change while content should move, once it lasted `frozenAfter`.
Fault judge(bool expectsContent, bool expectsMotion, const Fingerprint &now, const QDateTime &stillSince,
            const std::optional<QDateTime> &blankSince, const QDateTime &at, std::chrono::milliseconds frozenAfter,
            std::chrono::milliseconds blankAfter);

} // namespace screen_watch

class ScreenWatch : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        // A small picture of the window; a null image when none could be taken.
        std::function<QCoro::Task<QImage>()> grab;
        // Content is on show (running, a stage with a page, no blackout, no boot overlay).
        std::function<bool()> expectsContent;
        // What is on show should change by itself.
        std::function<bool()> expectsMotion;
        std::function<void(const QString &)> logError;
        std::function<void()> rebuildStage;
        std::function<void()> restart;
    };

    static constexpr std::chrono::minutes checkEvery{1};
    static constexpr std::chrono::minutes faultAfter{3};
    // A black screen is judged after two checks: a fade through black is not a fault.
    static constexpr std::chrono::minutes blankAfter{1};

    ScreenWatch(Hooks hooks, Clock &clock, QObject *parent = nullptr);
    ~ScreenWatch() override;

    void start();
    void stop();
    bool running() const { return _active; }
    // One check now (the timer calls it).
    QCoro::Task<void> check();

    // A check is waiting for its grab.
    bool checking() const { return _checking; }
    int rebuilds() const { return _rebuilds; }
    int restarts() const { return _restarts; }

private:
    void _arm();
    void _reset(const QDateTime &now);

    Hooks _hooks;
    Clock &_clock;
    ClockTimer _timer;
    screen_watch::Fingerprint _last;
    QDateTime _stillSince;
    std::optional<QDateTime> _blankSince;
    bool _healed = false; // the stage was rebuilt for the fault still being watched
    bool _checking = false;
    bool _active = false;
    int _rebuilds = 0;
    int _restarts = 0;
};
