#pragma once

// Proof-of-play events of ad-hoc spots (the record is library/play_event.h): the buffer that keeps every event until the server acknowledges it, and the
// delivery step of a sync run.

#include "library/play_event.h"
#include "storage/clock.h"
#include "storage/sync_log.h"

#include <QDate>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Every event the server has not acknowledged yet, in memory and in one file per day in
// `folder`. Insertion-ordered by id: re-adding an id replaces the event in its old position.
// Used on the UI thread only; the file is written on the worker pool. Nothing here throws: disk
// failures leave the events in memory, and the next write tries again.
class PlayerEventBuffer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // Source of "now" (UTC); the local date of it names the day file, and it stamps loaded
    // entries that have no time.
    // Where lines for the technicians go (the engine's SyncLog::add). Called on the UI thread.
    using LogSink = std::function<void(const QString &, LogLevel)>;

    // Remembers the folder and loads its buffer files at once. Without `log`, what loading
    // reports goes to the developer trace only.
    explicit PlayerEventBuffer(QString folder, Clock &clock = Clock::system(), QObject *parent = nullptr,
                               LogSink log = {});
    // Waits for the last write, so the newest state is on disk when the buffer is gone.
    ~PlayerEventBuffer() override;

    QString folder() const { return _folder; }

    // Stores the event under its id, then writes the buffer.
    void add(const PlayerEvent &event);
    int count() const { return int(_events.size()); }
    // The buffered events in buffer order.
    QList<PlayerEvent> snapshot() const;
    // Removes every event whose id is listed; writes the buffer when one was removed.
    void removeAcked(const QStringList &ids);

    // Finishes once every change made so far is on disk (or its write failed). Awaitable on the
    // UI thread; never carries an exception.
    QFuture<void> written() const { return _writing; }
    // Blocks until every change made so far is on disk (or its write failed). For shutdown and
    // tests; the UI thread otherwise awaits written().
    void flushPending();

    // "PlayerEventData_DD_MM_YYYY.json" for a local date.
    static QString dayFileName(const QDate &localDate);

signals:
    void countChanged();

private:
    struct Writer;

    // Reads every "PlayerEventData_*.json" directly in the folder, in listing order. An entry
    // that fromJson refuses is dropped. A file that cannot be read or is not a complete JSON
    // array is damaged: every complete entry in it is still taken, and the file is renamed to
    // "<name>.defekt-<yyyyMMdd-HHmmss>" (kept for inspection, never loaded or removed again)
    // with a warning in the log; the buffer is then written at once, so the rescued entries
    // stand in a sound file.
    void _load();
    // Starts writing all events as a compact JSON array to today's file and then removing the
    // other days' files, on the worker pool. Writes happen one at a time in the order asked for;
    // a request made while one is under way is merged into the next write, which takes the
    // newest state. When a write fails, the other files stay.
    void _persistAll();
    void _store(const PlayerEvent &event);
    // Renames a damaged buffer file out of the way; the new name, or empty when it stays.
    QString _setAside(const QString &name);

    QString _folder;
    Clock &_clock;
    LogSink _log;
    std::vector<PlayerEvent> _events;
    QHash<QString, qsizetype> _index; // eventId → position in _events
    QStringList _stuck; // damaged files that could not be renamed: never removed by a write
    std::shared_ptr<Writer> _writer;
    QFuture<void> _writing;
};

namespace player_events {

// Sends a list of PlayerEvent elements and returns the acknowledged ids; throws on failure.
using EventSender = std::function<QCoro::Task<QStringList>(QStringList)>;
using LogSink = PlayerEventBuffer::LogSink;

// Events per SendEvents request: small enough that one request stays well inside the exchange
// time limit on a slow line, large enough that a week's backlog goes out in one run.
inline constexpr int eventsPerRequest = 250;

// Delivers the buffered events in requests of `batchSize`, oldest first, and removes the
// acknowledged ones after each answer; the removal is on disk before the next request goes
// out, so a process killed at any point sends at most one request's events twice. Continues
// while the server acknowledges: stops at the first failure (logged as a warning; the rest stays
// buffered) and after an answer that acknowledges nothing. Logs the acknowledged and sent totals
// once at the end when at least one answer came. Returns the number of ids the server
// acknowledged. Sends and logs nothing when there is no buffer, the player runs under a force
// Kennung, or the buffer is empty. Events added while the delivery is under way are not part of
// it and stay for the next run. Never throws.
QCoro::Task<int> flushEvents(PlayerEventBuffer *buffer, bool usingForceKennung, EventSender send, LogSink log,
                             int batchSize = eventsPerRequest);

} // namespace player_events
