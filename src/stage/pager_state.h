#pragma once

// The policy of a paging picture spot: which page shows, when it moves on, when its controls
// hide, and the pause of the region while the full-window viewer is open. The viewer's own
// idle timeout is LightboxState. Both run on a Clock so tests can move time by hand.

#include "storage/clock.h"

#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

class PagerState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int pageCount READ pageCount WRITE setPageCount NOTIFY pageCountChanged)
    Q_PROPERTY(int perPageMs READ perPageMs WRITE setPerPageMs NOTIFY perPageMsChanged)
    Q_PROPERTY(bool soleSpot READ soleSpot WRITE setSoleSpot NOTIFY soleSpotChanged)
    Q_PROPERTY(bool autoLoop READ autoLoop WRITE setAutoLoop NOTIFY autoLoopChanged)
    Q_PROPERTY(int index READ index NOTIFY indexChanged)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY controlsVisibleChanged)
    Q_PROPERTY(bool paging READ paging NOTIFY pagingChanged)
    Q_PROPERTY(bool lightboxOpen READ lightboxOpen NOTIFY lightboxOpenChanged)
    Q_PROPERTY(QList<int> neighbours READ neighbours NOTIFY neighboursChanged)

public:
    static constexpr std::chrono::milliseconds controlsTimeout{20000};

    explicit PagerState(QObject *parent = nullptr);

    // The clock for the page and controls timers (default: Clock::system()).
    void setClock(Clock &clock);

    int pageCount() const { return _pageCount; }
    // A new page count starts over at the first page.
    void setPageCount(int count);
    int perPageMs() const { return _perPageMs; }
    void setPerPageMs(int ms);
    bool soleSpot() const { return _soleSpot; }
    void setSoleSpot(bool sole);
    bool autoLoop() const { return _autoLoop; }
    void setAutoLoop(bool loop);
    int index() const { return _index; }
    bool controlsVisible() const { return _controlsVisible; }
    // The page timer is running.
    bool paging() const { return _pageTimer.active(); }
    bool lightboxOpen() const { return _lightboxOpen; }
    // The pages beside the current one (previous, next; each once), to decode ahead.
    QList<int> neighbours() const;

    // Starts over at the first page with a fresh page timer (a new list of pages).
    Q_INVOKABLE void restart();
    // One page back (−1) or forward (+1), wrapping around; the page timer starts afresh.
    Q_INVOKABLE void flip(int delta);
    Q_INVOKABLE void showControls();
    // The full-window viewer opens: paging and controls stop, the region pauses.
    Q_INVOKABLE void openLightbox();
    // The viewer closed on `pageIndex` (−1: closed by other means, the page stays); paging
    // resumes from there and so does the region.
    Q_INVOKABLE void lightboxClosed(int pageIndex);

    void classBegin() override { _complete = false; }
    void componentComplete() override;

signals:
    void pageCountChanged();
    void perPageMsChanged();
    void soleSpotChanged();
    void autoLoopChanged();
    void indexChanged();
    void controlsVisibleChanged();
    void pagingChanged();
    void lightboxOpenChanged();
    void neighboursChanged();
    void pauseRequested();
    void resumeRequested();

private:
    void _arm();
    void _cancelPaging();
    void _tick();
    void _setIndex(int index);
    void _setControlsVisible(bool visible);

    Clock *_clock;
    ClockTimer _pageTimer;
    ClockTimer _controlsTimer;
    int _pageCount = 0;
    int _perPageMs = 10000;
    bool _soleSpot = false;
    bool _autoLoop = false;
    int _index = 0;
    bool _controlsVisible = false;
    bool _lightboxOpen = false;
    bool _complete = true;
};

// The full-window viewer's idle timeout: every touch restarts it; when it runs out the viewer
// closes itself.
class LightboxState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)

public:
    static constexpr std::chrono::milliseconds idleTimeout{45000};

    explicit LightboxState(QObject *parent = nullptr);
    void setClock(Clock &clock);

    bool active() const { return _timer.active(); }
    // A pointer went down or a button was used: the idle time starts again.
    Q_INVOKABLE void touch();
    Q_INVOKABLE void stop();

signals:
    void activeChanged();
    void idleClosed();

private:
    Clock *_clock;
    ClockTimer _timer;
};
