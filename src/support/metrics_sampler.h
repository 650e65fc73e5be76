#pragma once
// Once a second, while a view looks (the support console, the HUD, the graphs), the load of
// the machine and of the player: CPU, memory, disk, the player's I/O rates, frame rate and
// jank, the server round-trip. Keeps the newest 120 samples for the live views and, while a
// recording runs, every sample of it; stopping a recording writes a semicolon CSV for the
// technician and returns a German summary. UI thread only.
#include "support/system_probes.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

struct MetricSample
{
    QDateTime time;                  // local time the sample was taken
    std::optional<int> cpuSysPct;    // whole machine, since the previous sample
    std::optional<int> cpuAppPct;    // the player's share of all processors
    double ramUsedGb = 0;
    double ramTotalGb = 0;           // 0 when not available
    int ramPct = 0;
    int ramAppMb = -1;               // the player's resident set, -1 when not available
    std::optional<double> diskFreeGb; // the content folder's volume
    std::optional<double> diskTotalGb;
    std::optional<double> contentGb;  // all files under the content folder
    qint64 ioReadBps = 0;
    qint64 ioWriteBps = 0;
    int fps = 0;                     // over the 2 s frame window
    int jank = 0;                    // frames in the window longer than 33 ms
    double worstMs = 0;              // the longest frame in the window, 0 when none
    std::optional<int> latencyMs;    // last server round-trip; absent when none or failed
    bool latencyPending = true;      // no round-trip has finished yet
};

namespace metrics {

struct Summary
{
    double min = 0;
    double max = 0;
    double mean = 0;
};

// Minimum, maximum and mean over the present values; all 0 when none is present.
Summary summary(const QList<std::optional<double>> &values);
// The header line, then one line per sample, each ended by a line feed.
QString csv(const QList<MetricSample> &samples);
// The German summary of a recording ("Keine Daten aufgezeichnet." when empty).
QString report(const QList<MetricSample> &samples);

} // namespace metrics

class MetricsSampler : public QObject
{
    Q_OBJECT
public:
    static constexpr int ringSize = 120;

    explicit MetricsSampler(std::shared_ptr<SystemProbes> probes = SystemProbes::platform(),
                            QObject *parent = nullptr);
    ~MetricsSampler() override;

    // Views count themselves in and out; sampling runs while at least one is attached.
    void attach();
    void detach();
    int attachCount() const { return _attachCount; }
    bool running() const { return _sampleTimer.isActive(); }

    // The folder whose volume and size are measured (the screen data root); empty before boot.
    void setContentDir(const QString &path);
    QString contentDir() const { return _contentDir; }

    // One drawn frame: when it finished (µs, any monotonic origin) and how long it took (ms).
    // Frames more than 2 s older than the newest are dropped.
    void frameDrawn(qint64 endUs, double durationMs);
    // The result of a server round-trip: its milliseconds, or absent when it failed.
    void setLatency(std::optional<int> ms);

    std::optional<MetricSample> latest() const;
    const QList<MetricSample> &samples() const { return _samples; }
    bool recording() const { return _recording; }
    const QList<MetricSample> &recorded() const { return _recorded; }

    void startRecording();
    // Ends the recording and returns its samples (they stay until the next start).
    QList<MetricSample> stopRecording();
    // Ends the recording, writes its CSV into the recording folder as
    // metrics_YYYYMMDD_HHMMSS.csv and returns the summary with the file's path (or the reason
    // the file could not be written).
    QString saveRecording();
    // Where saveRecording writes: the Desktop, or the home folder when there is none.
    void setRecordingFolder(const QString &folder) { _recordingFolder = folder; }
    QString recordingFolder() const;

    // Takes one sample now (the 1 s timer calls it).
    void sampleNow();
    // Starts measuring the content folder's volume and size on a worker; the result is stored
    // when it arrives and shows in the following samples (the 30 s timer calls it).
    void readDisk();
    // The monotonic clock of the I/O rates, in µs (tests replace it).
    void setMonotonicClock(std::function<qint64()> nowUs) { _nowUs = std::move(nowUs); }

signals:
    void changed();
    // A disk read finished (its values are in the following samples).
    void diskRead();

private:
    void _start();
    void _stop();

    std::shared_ptr<SystemProbes> _probes;
    std::function<qint64()> _nowUs;
    QTimer _sampleTimer;
    QTimer _diskTimer;
    QString _contentDir;
    QString _recordingFolder;
    int _attachCount = 0;
    QList<MetricSample> _samples;
    QList<MetricSample> _recorded;
    bool _recording = false;

    struct Frame
    {
        qint64 endUs;
        double durationMs;
    };
    QList<Frame> _frames;

    std::optional<system_probes::DiskSpace> _disk;
    std::optional<double> _contentGb;
    bool _diskBusy = false;
    std::optional<int> _latencyMs;
    bool _latencyDone = false;

    std::optional<system_probes::CpuTimes> _lastCpu;
    std::optional<quint64> _lastAppCpu;
    std::optional<system_probes::CpuTimes> _lastCpuForApp;
    std::optional<system_probes::IoCounters> _lastIo;
    qint64 _lastIoAt = 0;
    qint64 _readBps = 0;
    qint64 _writeBps = 0;
};
