#include "player_events.h"

#include "storage/atomic_file.h"
#include "storage/debug_log.h"
#include "storage/identity.h"
#include "storage/worker_pool.h"
#include "sync/sync_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

using json = nlohmann::ordered_json;

namespace {

const QString filePrefix = QStringLiteral("PlayerEventData_");
const QString fileSuffix = QStringLiteral(".json");

bool isBufferFile(const QString &name)
{
    return name.startsWith(filePrefix) && name.endsWith(fileSuffix);
}

// An array of every complete JSON object at the outermost level of a damaged buffer file, in
// file order: the entries before a cut, and those on both sides of garbage. Braces are
// counted outside strings; a candidate that does not parse (it holds part of the garbage),
// grows deeper or longer than any entry, or never closes is given up, and the search goes on
// from the next "{" after its start, so the first sound entry after the garbage is found again.
json completeObjects(const QByteArray &bytes)
{
    constexpr int maxDepth = 16;
    constexpr qsizetype maxLength = 64 * 1024;
    json found = json::array();
    const qsizetype n = bytes.size();
    const char *data = bytes.constData();
    qsizetype i = 0;
    while (i < n) {
        if (data[i] != '{') {
            ++i;
            continue;
        }
        const qsizetype start = i;
        const qsizetype stop = std::min(n, start + maxLength);
        qsizetype end = -1;
        int depth = 0;
        bool inString = false;
        bool escaped = false;
        for (qsizetype j = start; j < stop; ++j) {
            const char c = data[j];
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{') {
                if (++depth > maxDepth)
                    break;
            } else if (c == '}') {
                if (--depth == 0) {
                    end = j;
                    break;
                }
            }
        }
        if (end >= 0) {
            json object = json::parse(data + start, data + end + 1, nullptr, false);
            if (!object.is_discarded()) {
                found.push_back(std::move(object));
                i = end + 1;
                continue;
            }
        }
        i = start + 1;
    }
    return found;
}

// One complete state of the buffer, as it is to stand on disk.
struct BufferImage
{
    QString folder;
    QString dayName;
    std::vector<PlayerEvent> events;
    QStringList keep; // buffer files that must not be removed
};

// Writes the image as today's file (synced to disk before it replaces the old one), then
// removes the other days' files. Runs on a worker; failures are traced and swallowed.
void writeImage(const BufferImage &image)
{
    try {
        if (!QDir().mkpath(image.folder)) {
            dlog(QStringLiteral("sync"), QStringLiteral("event buffer not written: folder %1").arg(image.folder));
            return;
        }
        json all = json::array();
        for (const PlayerEvent &e : image.events)
            all.push_back(e.toJson());
        const std::string text = all.dump(-1, ' ', false, json::error_handler_t::replace);
        const QDir dir(image.folder);
        const QString error = atomic_file::write(dir.filePath(image.dayName), QByteArray::fromStdString(text));
        if (!error.isEmpty()) {
            dlog(QStringLiteral("sync"), QStringLiteral("event buffer not written: %1").arg(error));
            return;
        }
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
            if (name != image.dayName && isBufferFile(name) && !image.keep.contains(name))
                QFile::remove(dir.filePath(name));
        }
    } catch (const std::exception &e) {
        dlog(QStringLiteral("sync"), QStringLiteral("event buffer not written: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace

// --- PlayerEventBuffer ---------------------------------------------------------------------

// The hand-over between the UI thread and the worker that writes: the newest image not yet
// taken, and whether a worker is draining. At most one worker drains at a time, so writes
// reach the disk in the order they were asked for, and an image that is replaced before a
// worker takes it is simply never written (the newer one is complete).
struct PlayerEventBuffer::Writer
{
    QMutex mutex;
    std::optional<BufferImage> next;
    bool draining = false;

    static void drain(const std::shared_ptr<Writer> &writer)
    {
        for (;;) {
            BufferImage image;
            {
                QMutexLocker lock(&writer->mutex);
                if (!writer->next) {
                    writer->draining = false;
                    return;
                }
                image = std::move(*writer->next);
                writer->next.reset();
            }
            writeImage(image);
        }
    }
};

PlayerEventBuffer::PlayerEventBuffer(QString folder, Clock &clock, QObject *parent, LogSink log)
    : QObject(parent),
      _folder(std::move(folder)),
      _clock(clock),
      _log(std::move(log)),
      _writer(std::make_shared<Writer>()),
      _writing(QtFuture::makeReadyFuture())
{
    _load();
}

PlayerEventBuffer::~PlayerEventBuffer()
{
    flushPending();
}

void PlayerEventBuffer::flushPending()
{
    _writing.waitForFinished();
}

QString PlayerEventBuffer::dayFileName(const QDate &d)
{
    return filePrefix + QStringLiteral("%1_%2_%3")
                            .arg(d.day(), 2, 10, QLatin1Char('0'))
                            .arg(d.month(), 2, 10, QLatin1Char('0'))
                            .arg(d.year())
        + fileSuffix;
}

void PlayerEventBuffer::add(const PlayerEvent &event)
{
    const int before = count();
    _store(event);
    _persistAll();
    if (count() != before)
        emit countChanged();
}

QList<PlayerEvent> PlayerEventBuffer::snapshot() const
{
    return QList<PlayerEvent>(_events.begin(), _events.end());
}

void PlayerEventBuffer::removeAcked(const QStringList &ids)
{
    const QSet<QString> acked(ids.begin(), ids.end());
    const auto removed = std::erase_if(_events, [&](const PlayerEvent &e) { return acked.contains(e.eventId); });
    if (removed == 0)
        return;
    _index.clear();
    for (qsizetype i = 0; i < qsizetype(_events.size()); ++i)
        _index.insert(_events[size_t(i)].eventId, i);
    _persistAll();
    emit countChanged();
}

void PlayerEventBuffer::_store(const PlayerEvent &event)
{
    const auto it = _index.constFind(event.eventId);
    if (it != _index.constEnd()) {
        _events[size_t(*it)] = event;
        return;
    }
    _index.insert(event.eventId, qsizetype(_events.size()));
    _events.push_back(event);
}

QString PlayerEventBuffer::_setAside(const QString &name)
{
    const QDir dir(_folder);
    const QString stamp = _clock.now().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString stem = name + QStringLiteral(".defekt-") + stamp;
    for (int n = 1; n < 100; ++n) {
        const QString candidate = n == 1 ? stem : stem + QStringLiteral("-%1").arg(n);
        if (QFileInfo::exists(dir.filePath(candidate)))
            continue;
        if (QFile::rename(dir.filePath(name), dir.filePath(candidate)))
            return candidate;
        break;
    }
    return {};
}

void PlayerEventBuffer::_load()
{
    bool rescued = false;
    try {
        const QDir dir(_folder);
        if (_folder.isEmpty() || !dir.exists())
            return;
        const QDateTime now = _clock.now().toUTC();
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
            if (!isBufferFile(name))
                continue;
            QFile file(dir.filePath(name));
            QByteArray bytes;
            bool readable = file.open(QIODevice::ReadOnly);
            if (readable) {
                bytes = file.readAll();
                readable = file.error() == QFileDevice::NoError;
                file.close();
            }
            int taken = 0;
            const auto take = [&](const json &entries) {
                for (const json &entry : entries) {
                    if (!entry.is_object())
                        continue;
                    if (auto event = PlayerEvent::fromJson(entry, now)) {
                        _store(*event);
                        ++taken;
                    }
                }
            };
            const json doc = readable ? json::parse(bytes.begin(), bytes.end(), nullptr, false) : json();
            if (readable && doc.is_array()) {
                take(doc);
                continue;
            }
            take(completeObjects(bytes));

            const QString aside = _setAside(name);
            const QString line = aside.isEmpty()
                ? QStringLiteral("Event-Puffer: Datei beschädigt, bleibt unverändert liegen: %1 (%2 Events gelesen)")
                      .arg(name)
                      .arg(taken)
                : QStringLiteral("Event-Puffer: Datei beschädigt, beiseitegelegt: %1 (%2 Events gelesen)")
                      .arg(aside)
                      .arg(taken);
            dlog(QStringLiteral("sync"), line);
            if (_log)
                _log(line, LogLevel::warn);
            if (aside.isEmpty())
                _stuck.append(name);
            rescued = true;
        }
    } catch (const std::exception &e) {
        dlog(QStringLiteral("sync"), QStringLiteral("event buffer load: %1").arg(QString::fromUtf8(e.what())));
    }
    // The rescued entries now stand only in a file that is no longer loaded.
    if (rescued)
        _persistAll();
}

void PlayerEventBuffer::_persistAll()
{
    if (_folder.isEmpty())
        return;
    BufferImage image{_folder, dayFileName(_clock.now().toLocalTime().date()), _events, _stuck};
    bool start = false;
    {
        QMutexLocker lock(&_writer->mutex);
        _writer->next = std::move(image);
        start = !_writer->draining;
        _writer->draining = true;
    }
    if (start)
        _writing = QtConcurrent::run(&worker_pool::instance(), &Writer::drain, _writer);
}

// --- module functions ----------------------------------------------------------------------

namespace player_events {

QCoro::Task<int> flushEvents(PlayerEventBuffer *buffer, bool usingForceKennung, EventSender send, LogSink log,
                             int batchSize)
{
    if (!buffer || usingForceKennung)
        co_return 0;
    const QList<PlayerEvent> events = buffer->snapshot();
    if (events.isEmpty())
        co_return 0;
    batchSize = std::max(1, batchSize);

    const auto warn = [&log](const QString &error) {
        if (log)
            log(QStringLiteral("SendEvents fehlgeschlagen (Events bleiben gepuffert): ") + error, LogLevel::warn);
    };

    QPointer<PlayerEventBuffer> guard(buffer);
    qsizetype sent = 0;
    qsizetype acknowledged = 0;
    for (qsizetype from = 0; from < events.size(); from += batchSize) {
        const qsizetype to = std::min(events.size(), from + batchSize);
        QStringList eventXml;
        eventXml.reserve(to - from);
        for (qsizetype i = from; i < to; ++i)
            eventXml.append(events[i].toXmlString());

        QStringList acked;
        bool failed = false;
        try {
            QCoro::Task<QStringList> sending = send(eventXml);
            acked = co_await std::move(sending);
        } catch (const SyncError &e) {
            warn(e.message());
            failed = true;
        } catch (const std::exception &e) {
            warn(QString::fromUtf8(e.what()));
            failed = true;
        }
        if (failed)
            break;
        sent += eventXml.size();
        acknowledged += acked.size();
        if (!guard)
            break;
        guard->removeAcked(acked);
        // The removal reaches the disk before the next request: a kill at any point repeats at
        // most the request that was under way.
        QFuture<void> saving = guard->written();
        co_await saving;
        if (!guard || acked.isEmpty())
            break;
    }

    if (sent > 0 && log)
        log(QStringLiteral("SendEvents: %1/%2 bestätigt.").arg(acknowledged).arg(sent), LogLevel::info);
    co_return int(acknowledged);
}

} // namespace player_events
