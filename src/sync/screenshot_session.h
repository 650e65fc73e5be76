#pragma once

// A screenshot session the server asks for in an Update answer: a picture of the stage every
// few seconds, posted as JSON to the server's address, until the session's lifetime is over,
// the server says stop, five uploads in a row failed, or the engine stops it. UI thread only.

#include "storage/clock.h"
#include "storage/identity.h"
#include "storage/sync_log.h"
#include "sync/qir_sync.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class ScreenshotSession : public QObject
{
    Q_OBJECT

public:
    // The shell's picture of the stage as PNG bytes; empty when there is nothing to capture.
    using CaptureStage = std::function<QCoro::Task<QByteArray>()>;

    static constexpr int maxFailures = 5;

    struct Settings
    {
        std::chrono::milliseconds second{1000}; // the length of one second on the interval timer
        std::chrono::milliseconds timeout{30000}; // per picture
    };

    // `log` and `clock` must outlive the session.
    ScreenshotSession(DeviceIdentity identity, SyncLog &log, Clock &clock, Settings settings,
                      QObject *parent = nullptr);

    // Starts the session `outcome` names, unless it runs already (then it goes on) or the
    // player shows a forced Kennung (a foreign screen: nothing is sent). Another session
    // running is stopped first. Without `capture` only a warning is logged. The first picture
    // goes out at once.
    void start(const SyncOutcome &outcome, CaptureStage capture);
    // One picture of the session `outcome` names; nothing when that session is not the one
    // running or a picture is on its way. Never throws.
    QCoro::Task<void> send(SyncOutcome outcome);
    void stop();

    bool running() const { return _timer != nullptr; }
    QString sessionId() const { return _sessionId; }
    int sequence() const { return _sequence; }
    int failures() const { return _failures; }
    bool busy() const { return _busy; }

signals:
    void changed();

private:
    DeviceIdentity _identity;
    SyncLog &_log;
    Clock &_clock;
    Settings _settings;
    CaptureStage _capture;
    QTimer *_timer = nullptr;
    QDateTime _end; // local
    QString _sessionId;
    int _sequence = 0;
    int _failures = 0;
    bool _busy = false;
};
