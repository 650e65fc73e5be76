/*
 * Detects a frozen or black screen from periodic grabs: fingerprint reduces a picture to 32 × 18
 * grey cells, unchanged compares two prints, and judge turns the times since the last change and
 * since turning black into a verdict. ScreenWatch re-arms its clock timer after each check, keeps
 * the previous print and both times, rebuilds the stage on a first fault and asks for a restart on
 * a repeated one.
 */
#include "screen_watch.h"

#include "storage/unhandled.h"

#include <QPointer>

#include <algorithm>
#include <cstdlib>

namespace screen_watch {

// A null image yields a null print (no cells, not black), which check skips.
Fingerprint fingerprint(const QImage &image)
{
    Fingerprint print;
    if (image.isNull())
        return print;
    // Smooth scaling averages each cell's pixels; grey is enough to see change and black.
    const QImage small = image.convertToFormat(QImage::Format_RGB32)
                             .scaled(columns, rows, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_Grayscale8);
    print.cells.reserve(columns * rows);
    bool black = true;
    for (int y = 0; y < small.height(); ++y) {
        const uchar *line = small.constScanLine(y);
        for (int x = 0; x < small.width(); ++x) {
            print.cells.append(char(line[x]));
            // The print is black only when every one of the 576 cells is below blackLevel; a
            // single cell at 8 or more makes it not black.
            black = black && line[x] < blackLevel;
        }
    }
    print.black = black;
    return print;
}

bool unchanged(const Fingerprint &a, const Fingerprint &b)
{
    if (a.isNull() || b.isNull() || a.cells.size() != b.cells.size())
        return false;
    // Any cell moving by more than changeLevel counts: 100 against 103 is unchanged, 100 against
    // 104 is a change.
    for (qsizetype i = 0; i < a.cells.size(); ++i)
        if (std::abs(int(uchar(a.cells[i])) - int(uchar(b.cells[i]))) > changeLevel)
            return false;
    return true;
}

Fault judge(bool expectsContent, bool expectsMotion, const Fingerprint &now, const QDateTime &stillSince,
            const std::optional<QDateTime> &blankSince, const QDateTime &at, std::chrono::milliseconds frozenAfter,
            std::chrono::milliseconds blankAfter)
{
    if (!expectsContent || now.isNull())
        return Fault::none;
    // Blank is tested before frozen, so a black screen that also stands still reports blank. Black
    // first seen at one check and again a minute later gives 60000 ms, which meets blankAfter.
    if (now.black && blankSince && blankSince->msecsTo(at) >= blankAfter.count())
        return Fault::blank;
    if (expectsMotion && stillSince.isValid() && stillSince.msecsTo(at) >= frozenAfter.count())
        return Fault::frozen;
    return Fault::none;
}

} // namespace screen_watch

using screen_watch::Fault;

ScreenWatch::ScreenWatch(Hooks hooks, Clock &clock, QObject *parent)
    : QObject(parent)
    , _hooks(std::move(hooks))
    , _clock(clock)
    , _timer(clock)
{
}

ScreenWatch::~ScreenWatch() = default;

void ScreenWatch::start()
{
    _reset(_clock.now());
    _active = true;
    _arm();
}

void ScreenWatch::stop()
{
    _active = false;
    _timer.cancel();
}

void ScreenWatch::_arm()
{
    QPointer<ScreenWatch> guard(this);
    // The guard drops a tick that fires after the watch is gone; the next tick is armed only once
    // the check completes, so ticks never overlap.
    _timer.start(checkEvery, [guard] {
        if (!guard)
            return;
        unhandled::spawn([](QPointer<ScreenWatch> watch) -> QCoro::Task<void> {
            QCoro::Task<void> checking = watch->check();
            co_await std::move(checking);
            if (watch && watch->_active)
                watch->_arm();
        }(guard));
    });
}

void ScreenWatch::_reset(const QDateTime &now)
{
    _last = {};
    _stillSince = now;
    _blankSince.reset();
    _healed = false;
}

QCoro::Task<void> ScreenWatch::check()
{
    // _checking refuses a second check while one still waits for its grab.
    if (_checking || !_hooks.grab)
        co_return;
    _checking = true;
    QPointer<ScreenWatch> guard(this);
    QCoro::Task<QImage> grabbing = _hooks.grab();
    const QImage image = co_await std::move(grabbing);
    if (!guard)
        co_return;
    _checking = false;
    const QDateTime now = _clock.now();
    const bool content = _hooks.expectsContent && _hooks.expectsContent();
    if (!content) {
        // Nothing of ours should show (blackout, boot screen): start watching afresh later.
        _reset(now);
        co_return;
    }
    const screen_watch::Fingerprint print = screen_watch::fingerprint(image);
    // A failed grab changes nothing: the times and the last print stay as they were.
    if (print.isNull())
        co_return;
    // A null _last counts as a change, so the first check after start or a rebuild restarts the
    // still time. With checks about 1, 2, 3 and 4 minutes after start, a frozen verdict comes at
    // the fourth at the earliest.
    if (!screen_watch::unchanged(print, _last)) {
        if (!_last.isNull() && !print.black)
            _healed = false; // the screen moves again: a later fault starts from a rebuild
        _stillSince = now;
    }
    if (print.black) {
        if (!_blankSince)
            _blankSince = now;
    } else {
        _blankSince.reset();
    }
    _last = print;

    const bool motion = _hooks.expectsMotion && _hooks.expectsMotion();
    const Fault fault = screen_watch::judge(content, motion, print, _stillSince, _blankSince, now, faultAfter,
                                            blankAfter);
    if (fault == Fault::none)
        co_return;
    const QString what = fault == Fault::blank ? QStringLiteral("Bildschirm bleibt schwarz, obwohl Inhalte laufen")
                                               : QStringLiteral("Bildschirm steht seit %1 min still, obwohl Inhalte "
                                                                "sich bewegen sollten")
                                                     .arg(_stillSince.secsTo(now) / 60);
    // The first fault rebuilds the stage. _healed then stays set until a non-black picture differs
    // from a previous print, or content stops being expected, so the same fault at the next
    // verdict leads to a restart instead.
    if (!_healed) {
        _healed = true;
        ++_rebuilds;
        if (_hooks.logError)
            _hooks.logError(what + QStringLiteral(": Bühne wird neu aufgebaut"));
        // The next verdict needs the full time again.
        _stillSince = now;
        _blankSince = print.black ? std::optional<QDateTime>(now) : std::nullopt;
        _last = {};
        if (_hooks.rebuildStage)
            _hooks.rebuildStage();
        co_return;
    }
    ++_restarts;
    if (_hooks.logError)
        _hooks.logError(what + QStringLiteral(" (auch nach Neuaufbau): Player wird neu gestartet"));
    stop();
    if (_hooks.restart)
        _hooks.restart();
}
