/*
 * Collects one MetricSample per timer tick from the SystemProbes, keeps the newest ringSize of
 * them and, while a recording runs, a second list of every sample. The metrics namespace turns
 * such lists into min/max/mean summaries, a CSV text and a German report. attach and detach count
 * the views and start or stop the 1 s sample timer and the 30 s disk timer together. Disk volume
 * and folder size are measured on a thread-pool worker and posted back, so sampleNow only copies
 * the last stored values; frame times and latency arrive through frameDrawn and setLatency and are
 * likewise only read at sampling time. CPU and I/O figures are differences against the previous
 * tick's readings, which are kept in members.
 */
#include "support/metrics_sampler.h"

#include "storage/atomic_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

namespace {

// Byte counts are divided by these binary units for the GB and MB figures, so 1 GB here is
// 1,073,741,824 bytes.
constexpr double gib = 1073741824.0;
constexpr double mib = 1048576.0;
// Frames ending more than 2 s before the newest frame are dropped; sampleNow divides the kept
// count by 2 for frames per second.
constexpr qint64 frameWindowUs = 2'000'000;
// A frame longer than this counts as jank; exactly 33.0 ms does not.
constexpr double jankMs = 33.0;
const QString noData = QStringLiteral("Keine Daten aufgezeichnet.");

// An absent value becomes an empty CSV field, not 0, so a gap stays distinguishable from a zero
// reading.
QString optionalInt(const std::optional<int> &value)
{
    return value ? QString::number(*value) : QString();
}

QString optionalFixed(const std::optional<double> &value, int decimals)
{
    return value ? QString::number(*value, 'f', decimals) : QString();
}

// Projects each sample through get and hands the optionals to metrics::summary, which skips the
// absent ones.
template<typename Get>
metrics::Summary summaryOf(const QList<MetricSample> &samples, Get get)
{
    QList<std::optional<double>> values;
    values.reserve(samples.size());
    for (const MetricSample &sample : samples)
        values.append(get(sample));
    return metrics::summary(values);
}

// Microseconds since the first call: the static timer starts then, so the origin is arbitrary but
// the clock never runs backwards.
qint64 monotonicUs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.nsecsElapsed() / 1000;
}

} // namespace

namespace metrics {

Summary summary(const QList<std::optional<double>> &values)
{
    Summary result;
    int count = 0;
    double sum = 0;
    for (const auto &value : values) {
        if (!value)
            continue;
        // The first present value seeds min and max; comparing against the 0 defaults instead
        // would pull min down to 0 for data like {5, 7}.
        result.min = count == 0 ? *value : std::min(result.min, *value);
        result.max = count == 0 ? *value : std::max(result.max, *value);
        sum += *value;
        ++count;
    }
    // With no present value all three stay 0 instead of dividing by zero; {3, none, 5} gives min
    // 3, max 5, mean 4.
    result.mean = count == 0 ? 0.0 : sum / count;
    return result;
}

QString csv(const QList<MetricSample> &samples)
{
    QString text = QStringLiteral("time;cpu_sys_pct;cpu_app_pct;ram_pct;ram_app_mb;disk_free_gb;"
                                  "content_gb;io_read_bps;io_write_bps;fps;jank;worst_ms;latency_ms\n");
    // One line per sample in list order; the fields follow the header's thirteen columns, and
    // ramAppMb is written as -1 when unknown.
    for (const MetricSample &s : samples) {
        const QStringList fields{
            s.time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")),
            optionalInt(s.cpuSysPct),
            optionalInt(s.cpuAppPct),
            QString::number(s.ramPct),
            QString::number(s.ramAppMb),
            optionalFixed(s.diskFreeGb, 2),
            optionalFixed(s.contentGb, 2),
            QString::number(s.ioReadBps),
            QString::number(s.ioWriteBps),
            QString::number(s.fps),
            QString::number(s.jank),
            QString::number(s.worstMs, 'f', 1),
            optionalInt(s.latencyMs),
        };
        text += fields.join(QLatin1Char(';'));
        text += QLatin1Char('\n');
    }
    return text;
}

QString report(const QList<MetricSample> &samples)
{
    if (samples.isEmpty())
        return noData;
    // Whole numbers, rounded half away from zero: 49.5 becomes 50.
    const auto rounded = [](double value) { return QString::number(std::llround(value)); };
    const auto percentLine = [&](const QString &label, const Summary &s) {
        return label + QStringLiteral(": ø") + rounded(s.mean) + QStringLiteral(" % · max ")
               + rounded(s.max) + QStringLiteral(" %");
    };
    // Widens the optional int fields so absent CPU and latency readings are skipped by the summary
    // rather than counted as 0.
    const auto asDouble = [](const std::optional<int> &value) {
        return value ? std::optional<double>(*value) : std::nullopt;
    };
    const Summary cpuSys = summaryOf(samples, [&](const MetricSample &s) { return asDouble(s.cpuSysPct); });
    const Summary cpuApp = summaryOf(samples, [&](const MetricSample &s) { return asDouble(s.cpuAppPct); });
    const Summary ram = summaryOf(samples, [](const MetricSample &s) { return std::optional<double>(s.ramPct); });
    const Summary fps = summaryOf(samples, [](const MetricSample &s) { return std::optional<double>(s.fps); });
    const Summary latency = summaryOf(samples, [&](const MetricSample &s) { return asDouble(s.latencyMs); });
    // Jank is summed over all samples; I/O is reported as the highest rate seen, not an average.
    qint64 jank = 0;
    qint64 readPeak = 0;
    qint64 writePeak = 0;
    for (const MetricSample &s : samples) {
        jank += s.jank;
        readPeak = std::max(readPeak, s.ioReadBps);
        writePeak = std::max(writePeak, s.ioWriteBps);
    }
    // Time from the first to the last sample; a single sample gives 0.
    const auto span = std::chrono::milliseconds(samples.first().time.msecsTo(samples.last().time));
    // Latency shows "—" when its maximum is 0, as it is when no sample carried a round-trip. I/O
    // peaks are divided by 1048576: 5,242,880 B/s prints 5.0.
    const QStringList lines{
        QString::number(samples.size()) + QStringLiteral(" Samples über ") + system_probes::formatSpan(span),
        percentLine(QStringLiteral("CPU gesamt"), cpuSys),
        percentLine(QStringLiteral("CPU App"), cpuApp),
        percentLine(QStringLiteral("RAM"), ram),
        QStringLiteral("FPS: ø") + rounded(fps.mean) + QStringLiteral(" · min ") + rounded(fps.min),
        QStringLiteral("Jank gesamt: ") + QString::number(jank) + QStringLiteral(" Frames"),
        QStringLiteral("IO-Spitze: R ") + QString::number(readPeak / mib, 'f', 1) + QStringLiteral(" MB/s")
            + QStringLiteral(" · W ") + QString::number(writePeak / mib, 'f', 1) + QStringLiteral(" MB/s"),
        QStringLiteral("Latenz: max ")
            + (latency.max == 0 ? QStringLiteral("—") : rounded(latency.max) + QStringLiteral(" ms")),
    };
    return lines.join(QLatin1Char('\n'));
}

} // namespace metrics

// The default clock is monotonicUs; setMonotonicClock replaces it for the I/O rate arithmetic.
MetricsSampler::MetricsSampler(std::shared_ptr<SystemProbes> probes, QObject *parent)
    : QObject(parent), _probes(std::move(probes)), _nowUs(&monotonicUs)
{
    // Sampling every second, disk measurement every 30 s; neither timer runs until the first
    // attach.
    _sampleTimer.setInterval(1000);
    _diskTimer.setInterval(30'000);
    connect(&_sampleTimer, &QTimer::timeout, this, &MetricsSampler::sampleNow);
    connect(&_diskTimer, &QTimer::timeout, this, &MetricsSampler::readDisk);
}

MetricsSampler::~MetricsSampler() = default;

void MetricsSampler::attach()
{
    // Only the step from 0 to 1 starts the timers, so several views share one sampling run.
    if (++_attachCount == 1)
        _start();
}

void MetricsSampler::detach()
{
    // An unmatched detach is ignored, so the count never goes negative.
    if (_attachCount == 0)
        return;
    if (--_attachCount == 0)
        _stop();
}

void MetricsSampler::_start()
{
    _sampleTimer.start();
    _diskTimer.start();
    // Measures the disk and samples at once instead of waiting a full period; the disk result
    // arrives later from the worker, so this first sample still carries the earlier disk values,
    // if any.
    readDisk();
    sampleNow();
}

void MetricsSampler::_stop()
{
    _sampleTimer.stop();
    _diskTimer.stop();
    // Old frame times are dropped so a later start does not count frames from before the pause. A
    // running recording ends here; its samples stay in _recorded.
    _frames.clear();
    if (_recording) {
        _recording = false;
        emit changed();
    }
}

void MetricsSampler::setContentDir(const QString &path)
{
    _contentDir = path;
}

void MetricsSampler::frameDrawn(qint64 endUs, double durationMs)
{
    _frames.append({endUs, durationMs});
    // The window is anchored at the largest end time seen, so a frame reported out of order does
    // not shrink it; with a newest end of 5,000,000 µs, frames ending before 3,000,000 µs are
    // removed.
    qint64 newest = endUs;
    for (const Frame &frame : std::as_const(_frames))
        newest = std::max(newest, frame.endUs);
    _frames.removeIf([newest](const Frame &frame) { return frame.endUs < newest - frameWindowUs; });
}

void MetricsSampler::setLatency(std::optional<int> ms)
{
    _latencyMs = ms;
    // Marked done even for a failed round-trip, so samples stop reporting latencyPending and
    // simply show no latency.
    _latencyDone = true;
}

std::optional<MetricSample> MetricsSampler::latest() const
{
    if (_samples.isEmpty())
        return std::nullopt;
    return _samples.last();
}

void MetricsSampler::startRecording()
{
    // Starting discards the previous recording's samples.
    _recorded.clear();
    _recording = true;
    emit changed();
}

QList<MetricSample> MetricsSampler::stopRecording()
{
    // Returns a copy; the samples remain in _recorded until the next startRecording.
    _recording = false;
    emit changed();
    return _recorded;
}

QString MetricsSampler::recordingFolder() const
{
    // An explicit folder wins; otherwise the Desktop is used only if it exists and is not the home
    // folder itself, else the home folder.
    if (!_recordingFolder.isEmpty())
        return _recordingFolder;
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QDir(desktop).exists() && desktop != QDir::homePath())
        return desktop;
    return QDir::homePath();
}

QString MetricsSampler::saveRecording()
{
    // Stops first, so the recording ends even when nothing is written.
    const QList<MetricSample> samples = stopRecording();
    // Nothing recorded: no file is created and the German no-data text is returned.
    if (samples.isEmpty())
        return noData;
    const QString report = metrics::report(samples);
    // The file name carries the local time to the second in the pattern yyyyMMdd_HHmmss.
    const QString path = QDir(recordingFolder()).filePath(
        QStringLiteral("metrics_%1.csv")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))));
    // A failed write still returns the report, followed by the error text.
    const QString error = atomic_file::write(path, metrics::csv(samples).toUtf8());
    if (!error.isEmpty())
        return report + QStringLiteral("\n\nCSV-Export fehlgeschlagen: ") + error;
    return report + QStringLiteral("\n\nCSV: ") + QDir::toNativeSeparators(path);
}

void MetricsSampler::readDisk()
{
    // One walk at a time: on a large content folder it can take longer than the timer's period.
    if (_contentDir.isEmpty() || _diskBusy)
        return;
    // Set before the worker starts and cleared only in the posted callback, so timer ticks during
    // a long walk are skipped.
    _diskBusy = true;
    // The sampler may be destroyed before the worker finishes; the guard then turns the callback
    // into a no-op.
    const QPointer<MetricsSampler> guard(this);
    // The probes pointer and the folder are captured by value, so the worker reads nothing from
    // the sampler itself.
    QThreadPool::globalInstance()->start([guard, probes = _probes, dir = _contentDir] {
        const auto space = probes->diskSpace(dir);
        const qint64 size = probes->dirSizeBytes(dir);
        // Posted to the application object, so the callback runs on its thread, the UI thread,
        // where the members may be touched.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, dir, space, size] {
                if (!guard)
                    return;
                // Cleared before the folder check so the re-measurement below is not refused as
                // busy.
                guard->_diskBusy = false;
                if (dir != guard->_contentDir) {
                    // The folder changed while it was measured: measure the new one instead.
                    if (guard->running())
                        guard->readDisk();
                    return;
                }
                // A failed volume query keeps the previous _disk; a negative size means unknown
                // and clears contentGb. 5,368,709,120 bytes give 5.0.
                if (space)
                    guard->_disk = space;
                guard->_contentGb = size >= 0 ? std::optional<double>(size / gib) : std::nullopt;
                emit guard->diskRead();
            },
            Qt::QueuedConnection);
    });
}

void MetricsSampler::sampleNow()
{
    MetricSample sample;
    sample.time = QDateTime::currentDateTime();

    // System CPU percent needs two readings; the first tick only stores one, so the first sample
    // has no cpuSysPct.
    const auto cpu = _probes->systemCpu();
    if (cpu && _lastCpu)
        sample.cpuSysPct = system_probes::cpuLoadPct(*_lastCpu, *cpu);
    if (cpu)
        _lastCpu = cpu;

    const auto appCpu = _probes->processCpu();
    // The app's CPU time is compared against the system reading of the same tick, and both are
    // stored together, so a tick where either probe fails yields no value and leaves the baseline
    // unchanged.
    if (cpu && appCpu && _lastAppCpu && _lastCpuForApp)
        sample.cpuAppPct = system_probes::appCpuLoadPct(*_lastAppCpu, *appCpu, *_lastCpuForApp, *cpu);
    if (cpu && appCpu) {
        _lastAppCpu = appCpu;
        _lastCpuForApp = cpu;
    }

    if (const auto memory = _probes->memory()) {
        // Used is total minus available: 16 GiB total and 4 GiB available give 12 GiB and ramPct
        // 75. Without a reading the fields keep their 0 defaults.
        const quint64 used = memory->totalBytes - memory->availableBytes;
        sample.ramUsedGb = used / gib;
        sample.ramTotalGb = memory->totalBytes / gib;
        sample.ramPct = int(std::lround(100.0 * double(used) / double(memory->totalBytes)));
    }
    if (const auto rss = _probes->processRssBytes())
        sample.ramAppMb = int(std::lround(*rss / mib));

    const qint64 now = _nowUs();
    if (const auto io = _probes->processIo()) {
        // A rate needs a previous counter reading and a positive interval; otherwise the last
        // computed rates are repeated.
        if (_lastIo && _lastIoAt > 0) {
            const double seconds = double(now - _lastIoAt) / 1e6;
            if (seconds > 0) {
                const auto rate = [seconds](quint64 current, quint64 previous) {
                    // Bytes per second since the last reading, clamped at 0 if a counter went
                    // backwards: 10,485,760 more bytes over 2 s give 5,242,880.
                    return std::max<qint64>(0, std::llround((double(current) - double(previous)) / seconds));
                };
                _readBps = rate(io->readBytes, _lastIo->readBytes);
                _writeBps = rate(io->writeBytes, _lastIo->writeBytes);
            }
        }
        _lastIo = io;
        _lastIoAt = now;
    }
    // When the I/O probe fails, the previous rates are written again.
    sample.ioReadBps = _readBps;
    sample.ioWriteBps = _writeBps;

    // Jank and the worst frame are taken over every frame still in the window.
    for (const Frame &frame : std::as_const(_frames)) {
        if (frame.durationMs > jankMs)
            ++sample.jank;
        sample.worstMs = std::max(sample.worstMs, frame.durationMs);
    }
    // Frames per second over the 2 s window: 119 frames give 59.5, rounded to 60.
    sample.fps = int(std::lround(_frames.size() / 2.0));

    if (_disk) {
        sample.diskFreeGb = _disk->freeBytes / gib;
        sample.diskTotalGb = _disk->totalBytes / gib;
    }
    sample.contentGb = _contentGb;
    // Until setLatency is first called, the latency stays absent and the sample is marked pending.
    sample.latencyMs = _latencyDone ? _latencyMs : std::nullopt;
    sample.latencyPending = !_latencyDone;

    // Drops as many of the oldest samples as needed so that exactly ringSize remain after the
    // append; at 120 samples, one is dropped.
    if (_samples.size() >= ringSize)
        _samples.remove(0, _samples.size() - ringSize + 1);
    _samples.append(sample);
    if (_recording)
        _recorded.append(sample);
    emit changed();
}
