/*
 * Drives a paging picture spot: a page timer moves the index on, a controls timer hides the
 * controls, and the lightbox stops paging. Paging starts only through _arm, which refuses until
 * componentComplete has run, while the lightbox is open, or with fewer than two pages. _tick
 * restarts the page timer after each page, wrapping to the first page or stopping on the last.
 * LightboxState has one idle timer; each touch restarts it, and when it runs out the viewer
 * closes.
 */
#include "pager_state.h"

#include <algorithm>
#include <memory>

PagerState::PagerState(QObject *parent)
    : QObject(parent), _clock(&Clock::system()), _pageTimer(*_clock), _controlsTimer(*_clock)
{
}

void PagerState::setClock(Clock &clock)
{
    const bool wasPaging = paging();
    _pageTimer.cancel();
    _controlsTimer.cancel();
    _clock = &clock;
    // ClockTimer keeps its clock for life; rebuild both slots on the new one.
    std::destroy_at(&_pageTimer);
    std::construct_at(&_pageTimer, clock);
    std::destroy_at(&_controlsTimer);
    std::construct_at(&_controlsTimer, clock);
    // The controls timer was cancelled above, so the controls are hidden rather than left without
    // a timeout.
    _setControlsVisible(false);
    // A running page timer restarts with a full period on the new clock.
    if (wasPaging)
        _arm();
    else if (wasPaging != paging())
        emit pagingChanged();
}

void PagerState::setPageCount(int count)
{
    // Negative counts become zero.
    count = std::max(0, count);
    if (count == _pageCount)
        return;
    _pageCount = count;
    emit pageCountChanged();
    emit neighboursChanged();
    restart();
}

void PagerState::setPerPageMs(int ms)
{
    if (ms == _perPageMs)
        return;
    _perPageMs = ms;
    emit perPageMsChanged();
}

void PagerState::setSoleSpot(bool sole)
{
    if (sole == _soleSpot)
        return;
    _soleSpot = sole;
    emit soleSpotChanged();
}

void PagerState::setAutoLoop(bool loop)
{
    if (loop == _autoLoop)
        return;
    _autoLoop = loop;
    emit autoLoopChanged();
}

QList<int> PagerState::neighbours() const
{
    if (_pageCount < 2)
        return {};
    // Example: index 0 of 3 pages gives previous 2 and next 1. With 2 pages both are 1, so it is
    // listed once.
    const int previous = (_index - 1 + _pageCount) % _pageCount;
    const int next = (_index + 1) % _pageCount;
    if (previous == next)
        return {next};
    return {previous, next};
}

void PagerState::restart()
{
    _setIndex(0);
    _arm();
}

void PagerState::flip(int delta)
{
    if (_pageCount < 2 || delta == 0)
        return;
    // The double modulo keeps the result non-negative: index 0, delta −1 and 4 pages give ((−1 %
    // 4) + 4) % 4 = 3.
    _setIndex(((_index + delta) % _pageCount + _pageCount) % _pageCount);
    _arm();
}

void PagerState::showControls()
{
    _setControlsVisible(true);
    // Each call restarts the timeout, so repeated use keeps the controls up.
    _controlsTimer.start(controlsTimeout, [this] { _setControlsVisible(false); });
}

void PagerState::openLightbox()
{
    _cancelPaging();
    _controlsTimer.cancel();
    _setControlsVisible(false);
    if (!_lightboxOpen) {
        _lightboxOpen = true;
        emit lightboxOpenChanged();
    }
    emit pauseRequested();
}

void PagerState::lightboxClosed(int pageIndex)
{
    if (_lightboxOpen) {
        _lightboxOpen = false;
        emit lightboxOpenChanged();
    }
    // −1 keeps the current page; any other index out of range is clamped.
    if (pageIndex >= 0 && _pageCount > 0)
        _setIndex(std::clamp(pageIndex, 0, _pageCount - 1));
    // _arm refuses while there are fewer than two pages, but the region is still asked to resume.
    _arm();
    emit resumeRequested();
}

void PagerState::componentComplete()
{
    _complete = true;
    // Properties set during QML construction called _arm while _complete was false and were
    // refused; paging starts here.
    _arm();
}

void PagerState::_arm()
{
    _cancelPaging();
    if (!_complete || _lightboxOpen || _pageCount < 2)
        return;
    // A zero or negative perPageMs still gives a 1 ms period.
    _pageTimer.start(std::chrono::milliseconds(std::max(1, _perPageMs)), [this] { _tick(); });
    emit pagingChanged();
}

void PagerState::_cancelPaging()
{
    if (!_pageTimer.active())
        return;
    _pageTimer.cancel();
    emit pagingChanged();
}

void PagerState::_tick()
{
    // The slot has just fired, so it is idle here.
    if (_index + 1 < _pageCount) {
        _setIndex(_index + 1);
    } else if (!_soleSpot || _autoLoop) {
        _setIndex(0);
    } else {
        // The only spot of its region, not looping: it stays on its last page.
        emit pagingChanged();
        return;
    }
    _pageTimer.start(std::chrono::milliseconds(std::max(1, _perPageMs)), [this] { _tick(); });
}

void PagerState::_setIndex(int index)
{
    // Setting the same index emits nothing.
    if (index == _index)
        return;
    _index = index;
    emit indexChanged();
    emit neighboursChanged();
}

void PagerState::_setControlsVisible(bool visible)
{
    if (visible == _controlsVisible)
        return;
    _controlsVisible = visible;
    emit controlsVisibleChanged();
}

LightboxState::LightboxState(QObject *parent) : QObject(parent), _clock(&Clock::system()), _timer(*_clock) {}

void LightboxState::setClock(Clock &clock)
{
    const bool wasActive = active();
    _clock = &clock;
    std::destroy_at(&_timer);
    std::construct_at(&_timer, clock);
    // An idle countdown that was running restarts with the full timeout on the new clock.
    if (wasActive)
        touch();
}

void LightboxState::touch()
{
    const bool was = active();
    _timer.start(idleTimeout, [this] {
        // The timer has just fired, so active reads false when this is emitted.
        emit activeChanged();
        emit idleClosed();
    });
    // Restarting a running timer leaves active unchanged, so nothing is emitted.
    if (!was)
        emit activeChanged();
}

void LightboxState::stop()
{
    if (!active())
        return;
    _timer.cancel();
    emit activeChanged();
}
