// The metrics sampler with probes that report fixed values: the /proc parsing, the CPU shares,
// formatSpan, the sample ring, the frame window, the I/O rates, the recording's CSV and summary.
#include "storage/build_settings.h"
#include "support/metrics_sampler.h"
#include "support/system_probes.h"
#include "support/wait_for.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using system_probes::CpuTimes;

namespace {

// Probes whose values the test sets by hand.
class FixedProbes final : public SystemProbes
{
public:
    // The overrides return these fields unchanged; an empty optional plays a probe that failed to
    // read.
    std::optional<CpuTimes> cpu;
    std::optional<quint64> appCpu;
    std::optional<system_probes::Memory> mem;
    std::optional<quint64> rss;
    std::optional<system_probes::IoCounters> io;
    std::optional<system_probes::DiskSpace> disk;

    std::optional<CpuTimes> systemCpu() override { return cpu; }
    std::optional<quint64> processCpu() override { return appCpu; }
    std::optional<system_probes::Memory> memory() override { return mem; }
    std::optional<quint64> processRssBytes() override { return rss; }
    std::optional<system_probes::IoCounters> processIo() override { return io; }
    // The path is ignored; every volume reports the same space.
    std::optional<system_probes::DiskSpace> diskSpace(const QString &) override { return disk; }
};

MetricSample sampleAt(const QDateTime &time)
{
    MetricSample s;
    s.time = time;
    return s;
}

// The 250 ms make the milliseconds visible in the CSV timestamps.
const QDateTime t0(QDate(2026, 3, 2), QTime(10, 0, 0, 250), Qt::LocalTime);

} // namespace

class TestMetricsSampler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Sets the values that build_settings reads, so saveRecordingWritesTheCsv can check that
        // neither appears in a saved recording.
        qputenv("QIRO_SUPPORT_PIN", "PIN-6Q1Z");
        qputenv("QIRO_LOG_UPLOAD_SECRET", "secret-upload-K7W");
    }

    void procStat_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("present");
        QTest::addColumn<quint64>("idle");
        QTest::addColumn<quint64>("total");
        // Following the /proc/stat field order, idle = idle + iowait = 800 + 20 = 820, and total =
        // the first eight fields, 100 + 5 + 50 + 800 + 20 + 1 + 2 + 3 = 981; guest and guest_nice
        // are not added.
        QTest::newRow("full") << QByteArray("cpu  100 5 50 800 20 1 2 3 7 0\ncpu0 1 2 3 4\n") << true
                              << quint64(820) << quint64(981);
        // With only user, nice, system and idle, the total is 10 + 0 + 10 + 80 = 100 and idle is
        // 80.
        QTest::newRow("old kernel, four fields") << QByteArray("cpu 10 0 10 80\n") << true << quint64(80)
                                                 << quint64(100);
        QTest::newRow("truncated") << QByteArray("cpu  100 5") << false << quint64(0) << quint64(0);
        QTest::newRow("garbage number") << QByteArray("cpu  100 5 x 800 20\n") << false << quint64(0) << quint64(0);
        // Only the aggregate "cpu" line counts; a file with per-core lines alone gives no reading.
        QTest::newRow("per-core line only") << QByteArray("cpu0 1 2 3 4 5\n") << false << quint64(0) << quint64(0);
        QTest::newRow("empty") << QByteArray() << false << quint64(0) << quint64(0);
        QTest::newRow("binary") << QByteArray("\0\xff\x01cpu", 6) << false << quint64(0) << quint64(0);
    }
    void procStat()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, present);
        const auto times = system_probes::parseProcStat(text);
        QCOMPARE(times.has_value(), present);
        if (present) {
            QFETCH(quint64, idle);
            QFETCH(quint64, total);
            QCOMPARE(times->idle, idle);
            QCOMPARE(times->total, total);
        }
    }

    void meminfo_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("present");
        QTest::addColumn<quint64>("total");
        QTest::addColumn<quint64>("available");
        // Values are given in kB and expected in bytes, hence the × 1024.
        QTest::newRow("full") << QByteArray("MemTotal:       16000000 kB\nMemFree:  100 kB\n"
                                            "MemAvailable:    4000000 kB\nBuffers: 1 kB\n")
                              << true << quint64(16000000) * 1024 << quint64(4000000) * 1024;
        QTest::newRow("no MemAvailable") << QByteArray("MemTotal: 100 kB\nMemFree: 50 kB\n") << false
                                         << quint64(0) << quint64(0);
        QTest::newRow("truncated value") << QByteArray("MemTotal: 100 kB\nMemAvailable:") << false
                                         << quint64(0) << quint64(0);
        // "MemTotalX" must not be taken for "MemTotal"; the later, exact key gives 100 kB.
        QTest::newRow("similar key is not the key")
            << QByteArray("MemTotalX: 5 kB\nMemTotal: 100 kB\nMemAvailable: 25 kB\n") << true
            << quint64(100) * 1024 << quint64(25) * 1024;
        // An available amount above the total is rejected as a whole rather than clamped.
        QTest::newRow("available above total") << QByteArray("MemTotal: 10 kB\nMemAvailable: 20 kB\n")
                                               << false << quint64(0) << quint64(0);
        QTest::newRow("garbage") << QByteArray("%%%\n\n::") << false << quint64(0) << quint64(0);
    }
    void meminfo()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, present);
        const auto memory = system_probes::parseMeminfo(text);
        QCOMPARE(memory.has_value(), present);
        if (present) {
            QFETCH(quint64, total);
            QFETCH(quint64, available);
            QCOMPARE(memory->totalBytes, total);
            QCOMPARE(memory->availableBytes, available);
        }
    }

    void selfStat_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("ticks"); // -1 = absent
        QTest::addColumn<qint64>("rssPages");
        // Counting from pid as field 1, utime 250 and stime 50 are fields 14 and 15 and rss 777 is
        // field 24; the expected ticks are utime + stime = 300.
        const QByteArray tail = " S 1 2 3 4 5 6 7 8 9 10 250 50 0 0 20 0 9 0 100 123456 777 18446744073709551615\n";
        QTest::newRow("plain name") << QByteArray("4242 (qiro-player)") + tail << qint64(300) << qint64(777);
        // The name holds spaces and parentheses, so the fields must be counted from the last ")"
        // for the same values to come out.
        QTest::newRow("name with spaces and parentheses")
            << QByteArray("4242 (a) b (c))") + tail << qint64(300) << qint64(777);
        // Text cut after stime still gives the ticks but no rss; the two parsers read
        // independently.
        QTest::newRow("cut after the times") << QByteArray("4242 (p) S 1 2 3 4 5 6 7 8 9 10 250 50 0")
                                             << qint64(300) << qint64(-1);
        QTest::newRow("cut before the times") << QByteArray("4242 (p) S 1 2 3") << qint64(-1) << qint64(-1);
        QTest::newRow("no name") << QByteArray("4242 p S 1 2 3 4 5 6 7 8 9 10 250 50") << qint64(-1) << qint64(-1);
        // A bad utime loses the ticks, yet field 24 ("3") is still read as rss.
        QTest::newRow("garbage time") << QByteArray("1 (p) S 1 2 3 4 5 6 7 8 9 10 x 50 0 0 20 0 9 0 1 2 3")
                                      << qint64(-1) << qint64(3);
        QTest::newRow("empty") << QByteArray() << qint64(-1) << qint64(-1);
    }
    void selfStat()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, ticks);
        QFETCH(qint64, rssPages);
        const auto cpu = system_probes::parseSelfStatCpuTicks(text);
        const auto rss = system_probes::parseSelfStatRssPages(text);
        // −1 encodes an absent value so that both cases compare with the same column.
        QCOMPARE(cpu ? qint64(*cpu) : -1, ticks);
        QCOMPARE(rss ? qint64(*rss) : -1, rssPages);
    }

    void selfIo_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("read"); // -1 = absent
        QTest::addColumn<qint64>("written");
        // The expected byte counts are rchar and wchar (5000 and 700), not read_bytes and
        // write_bytes.
        QTest::newRow("full") << QByteArray("rchar: 5000\nwchar: 700\nsyscr: 3\nsyscw: 2\nread_bytes: 4096\n"
                                            "write_bytes: 0\ncancelled_write_bytes: 0\n")
                              << qint64(5000) << qint64(700);
        QTest::newRow("truncated") << QByteArray("rchar: 5000\nwch") << qint64(-1) << qint64(-1);
        // A negative counter invalidates the whole reading, including the valid wchar.
        QTest::newRow("negative") << QByteArray("rchar: -5\nwchar: 1\n") << qint64(-1) << qint64(-1);
        QTest::newRow("empty (not permitted to read)") << QByteArray() << qint64(-1) << qint64(-1);
    }
    void selfIo()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, read);
        QFETCH(qint64, written);
        const auto io = system_probes::parseSelfIo(text);
        QCOMPARE(io ? qint64(io->readBytes) : -1, read);
        QCOMPARE(io ? qint64(io->writeBytes) : -1, written);
    }

    void cpuShares_data()
    {
        QTest::addColumn<quint64>("dIdle");
        QTest::addColumn<quint64>("dTotal");
        QTest::addColumn<quint64>("dProcess");
        QTest::addColumn<int>("system"); // -1 = absent
        QTest::addColumn<int>("app");
        // Busy share = (800 − 600) / 800 = 25 %; the process used 100 of the 800 machine ticks,
        // 12.5 %, which is expected as 13.
        QTest::newRow("quarter busy, one of eight cores") << quint64(600) << quint64(800) << quint64(100) << 25 << 13;
        QTest::newRow("idle") << quint64(800) << quint64(800) << quint64(0) << 0 << 0;
        // A zero total delta gives no value instead of dividing by zero.
        QTest::newRow("no time passed") << quint64(0) << quint64(0) << quint64(0) << -1 << -1;
        // 150 process ticks against 100 machine ticks would be 150 %, but the share is capped at
        // 100.
        QTest::newRow("process above the machine is clamped") << quint64(0) << quint64(100) << quint64(150) << 100 << 100;
    }
    void cpuShares()
    {
        QFETCH(quint64, dIdle);
        QFETCH(quint64, dTotal);
        QFETCH(quint64, dProcess);
        QFETCH(int, system);
        QFETCH(int, app);
        // Only differences between the readings matter; the fixed bases just keep the counters
        // non-zero.
        const CpuTimes before{1000, 5000};
        const CpuTimes after{before.idle + dIdle, before.total + dTotal};
        QCOMPARE(system_probes::cpuLoadPct(before, after).value_or(-1), system);
        QCOMPARE(system_probes::appCpuLoadPct(40, 40 + dProcess, before, after).value_or(-1), app);
        // A counter that went backwards (a reset) gives no value rather than a wrapped one.
        QVERIFY(!system_probes::cpuLoadPct(after, before));
    }

    void formatSpan_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        // Under an hour, minutes and seconds are shown with the seconds cut off (59 999 ms → 59
        // s); from an hour on, seconds are dropped; from a day on, days, hours and minutes are
        // shown (26 h 5 min → 1d 2h 5m).
        QTest::newRow("zero") << qint64(0) << "0m 0s";
        QTest::newRow("59 s") << qint64(59'999) << "0m 59s";
        QTest::newRow("90 s") << qint64(90'000) << "1m 30s";
        QTest::newRow("one hour") << qint64(3'600'000) << "1h 0m";
        QTest::newRow("23h 59m") << qint64((23 * 60 + 59) * 60'000LL + 59'000) << "23h 59m";
        QTest::newRow("26 h 5 min") << qint64((26 * 60 + 5) * 60'000LL) << "1d 2h 5m";
        QTest::newRow("three days") << qint64(3 * 86'400'000LL) << "3d 0h 0m";
    }
    void formatSpan()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(system_probes::formatSpan(std::chrono::milliseconds(ms)), text);
    }

    void summaryIgnoresAbsentValues()
    {
        // Only 4, 10 and 1 count: min 1, max 10, mean 15 / 3 = 5.
        const auto s = metrics::summary({std::nullopt, 4.0, 10.0, std::nullopt, 1.0});
        QCOMPARE(s.min, 1.0);
        QCOMPARE(s.max, 10.0);
        QCOMPARE(s.mean, 5.0);
        // Nothing present gives zeros rather than infinities or NaN.
        const auto none = metrics::summary({std::nullopt});
        QCOMPARE(none.min, 0.0);
        QCOMPARE(none.max, 0.0);
        QCOMPARE(none.mean, 0.0);
    }

    void reportFirstLine_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("spacingS");
        QTest::addColumn<QString>("first");
        QTest::newRow("none") << 0 << 0 << "Keine Daten aufgezeichnet.";
        QTest::newRow("one sample") << 1 << 0 << "1 Samples über 0m 0s";
        // The span runs from the first to the last sample's time; a single sample spans 0m 0s.
        QTest::newRow("two samples 90 s apart") << 2 << 90 << "2 Samples über 1m 30s";
    }
    void reportFirstLine()
    {
        QFETCH(int, count);
        QFETCH(int, spacingS);
        QFETCH(QString, first);
        QList<MetricSample> samples;
        for (int i = 0; i < count; ++i)
            samples.append(sampleAt(t0.addSecs(i * spacingS)));
        QCOMPARE(metrics::report(samples).split('\n').first(), first);
    }

    void reportAndCsvOfARecording()
    {
        MetricSample a = sampleAt(t0);
        a.cpuSysPct = 10;
        a.cpuAppPct = std::nullopt;
        a.ramPct = 40;
        a.ramAppMb = 210;
        a.diskFreeGb = 12.345;
        a.contentGb = std::nullopt;
        a.ioReadBps = 3 * 1048576;
        a.ioWriteBps = 0;
        a.fps = 60;
        a.jank = 1;
        a.worstMs = 41.26;
        a.latencyMs = std::nullopt;
        // 3 h 1 min 1 s after a, which the report's first line shows as "3h 1m".
        MetricSample b = sampleAt(t0.addSecs(3 * 3600 + 61));
        b.cpuSysPct = 31;
        b.cpuAppPct = 7;
        b.ramPct = 45;
        b.ramAppMb = -1;
        b.diskFreeGb = 12.0;
        b.contentGb = 0.5;
        b.ioReadBps = 100;
        b.ioWriteBps = 1572864;
        b.fps = 49;
        b.jank = 4;
        b.latencyMs = 88;

        // Expected values: CPU (10 + 31) / 2 = 20.5 → 21; App only from b, 7; RAM 42.5 → 43; FPS
        // 54.5 → 55 with min 49; jank 1 + 4; read peak 3145728 / 1048576 = 3.0, write peak 1572864
        // / 1048576 = 1.5; latency only from b.
        QCOMPARE(metrics::report({a, b}),
                 QStringLiteral("2 Samples über 3h 1m\n"
                                "CPU gesamt: ø21 % · max 31 %\n"
                                "CPU App: ø7 % · max 7 %\n"
                                "RAM: ø43 % · max 45 %\n"
                                "FPS: ø55 · min 49\n"
                                "Jank gesamt: 5 Frames\n"
                                "IO-Spitze: R 3.0 MB/s · W 1.5 MB/s\n"
                                "Latenz: max 88 ms"));
        // Fields are separated by semicolons and an absent value leaves an empty field; the disk
        // and content columns get two decimals (12.345 → 12.35), worst_ms one, b's unset worstMs
        // is written as 0.0, and ramAppMb −1 is written as it is.
        QCOMPARE(metrics::csv({a, b}),
                 QStringLiteral("time;cpu_sys_pct;cpu_app_pct;ram_pct;ram_app_mb;disk_free_gb;content_gb;"
                                "io_read_bps;io_write_bps;fps;jank;worst_ms;latency_ms\n"
                                "2026-03-02T10:00:00.250;10;;40;210;12.35;;3145728;0;60;1;41.3;\n"
                                "2026-03-02T13:01:01.250;31;7;45;-1;12.00;0.50;100;1572864;49;4;0.0;88\n"));

        // No server reached: every latency absent, the report shows a dash.
        QVERIFY(metrics::report({a}).endsWith(QStringLiteral("\nLatenz: max —")));
    }

    void attachCountsViews()
    {
        auto probes = std::make_shared<FixedProbes>();
        MetricsSampler sampler(probes);
        // Attaches are counted: sampling runs while the count is above zero, and the first attach
        // takes a sample at once.
        QVERIFY(!sampler.running());
        sampler.attach();
        QVERIFY(sampler.running());
        QCOMPARE(sampler.samples().size(), 1); // one sample at once
        sampler.attach();
        sampler.detach();
        QVERIFY(sampler.running());
        sampler.startRecording();
        sampler.detach();
        QVERIFY(!sampler.running());
        // Dropping to zero attaches stops sampling and ends the recording that was started.
        QVERIFY(!sampler.recording()); // stopping sampling ends a recording
        sampler.detach();
        // A detach with the count already at zero leaves it at zero, so the next attach brings it
        // to 1.
        QCOMPARE(sampler.attachCount(), 0);
        sampler.attach();
        QCOMPARE(sampler.attachCount(), 1);
        QVERIFY(sampler.running());
        QCOMPARE(sampler.samples().size(), 2); // the ring survives the pause
    }

    void firstSampleHasNoCpuAndLaterOnesCoverThePause()
    {
        auto probes = std::make_shared<FixedProbes>();
        // With no earlier CPU reading, the first sample has no CPU shares, and its latency stays
        // pending until setLatency is called.
        probes->cpu = CpuTimes{1000, 2000};
        probes->appCpu = 100;
        // 8 GiB total with 2 GiB available gives 6 GiB used, 75 %; the RSS of 300 MiB + 600000
        // bytes ≈ 300.57 MiB is expected as 301.
        probes->mem = system_probes::Memory{8 * 1073741824ULL, 2 * 1073741824ULL};
        probes->rss = 300 * 1048576ULL + 600000;
        MetricsSampler sampler(probes);
        sampler.sampleNow();
        MetricSample first = *sampler.latest();
        QVERIFY(!first.cpuSysPct);
        QVERIFY(!first.cpuAppPct);
        QVERIFY(!first.diskFreeGb);
        QVERIFY(!first.contentGb);
        QVERIFY(first.latencyPending);
        QVERIFY(!first.latencyMs);
        QCOMPARE(first.ramTotalGb, 8.0);
        QCOMPARE(first.ramUsedGb, 6.0);
        QCOMPARE(first.ramPct, 75);
        QCOMPARE(first.ramAppMb, 301);

        // Idle rose by 300 of 1000 total ticks, so 70 % busy; the process used 50 of those 1000, 5
        // %.
        probes->cpu = CpuTimes{1300, 3000}; // 70 % busy
        probes->appCpu = 150;               // 5 % of all processors
        // Reporting a failed round-trip ends the pending state without giving a latency value.
        sampler.setLatency(std::nullopt);   // a failed round-trip
        sampler.sampleNow();
        MetricSample second = *sampler.latest();
        QCOMPARE(second.cpuSysPct.value_or(-1), 70);
        QCOMPARE(second.cpuAppPct.value_or(-1), 5);
        QVERIFY(!second.latencyPending);
        QVERIFY(!second.latencyMs);
        sampler.setLatency(42);
        sampler.sampleNow();
        QCOMPARE(sampler.latest()->latencyMs.value_or(-1), 42);

        // A probe that fails: no value, no crash, the old reading stays the base.
        probes->cpu.reset();
        probes->mem.reset();
        probes->rss.reset();
        sampler.sampleNow();
        QVERIFY(!sampler.latest()->cpuSysPct);
        // Failed memory probes show up as a 0.0 total and −1 MB for the app, not as empty
        // optionals.
        QCOMPARE(sampler.latest()->ramTotalGb, 0.0);
        QCOMPARE(sampler.latest()->ramAppMb, -1);
        // Compared with the last good reading (1300, 3000): 100 idle out of 1000 gives 90 % busy.
        probes->cpu = CpuTimes{1400, 4000};
        sampler.sampleNow();
        QCOMPARE(sampler.latest()->cpuSysPct.value_or(-1), 90); // over the whole gap
    }

    void ringHoldsTheNewest120()
    {
        MetricsSampler sampler(std::make_shared<FixedProbes>());
        QSignalSpy changed(&sampler, &MetricsSampler::changed);
        for (int i = 0; i < 121; ++i)
            sampler.sampleNow();
        // Each sampleNow emits changed once, including the one whose sample pushes the oldest out
        // of the ring.
        QCOMPARE(changed.size(), 121);
        QCOMPARE(sampler.samples().size(), 120);
        sampler.startRecording();
        for (int i = 0; i < 130; ++i)
            sampler.sampleNow();
        QCOMPARE(sampler.samples().size(), 120);
        // The ring keeps the newest 120 while the recording keeps all 130 samples taken since
        // startRecording.
        QCOMPARE(sampler.recorded().size(), 130); // a recording is not bounded
        QCOMPARE(sampler.stopRecording().size(), 130);
        sampler.sampleNow();
        // After stopRecording, new samples no longer go into the recording, but recorded() still
        // returns the last 130.
        QCOMPARE(sampler.recorded().size(), 130);
    }

    void frameWindow_data()
    {
        QTest::addColumn<QList<double>>("durations"); // one frame every 16 ms
        QTest::addColumn<int>("jank");
        QTest::addColumn<double>("worst");
        QTest::newRow("none") << QList<double>{} << 0 << 0.0;
        // A frame counts as jank only above 33 ms: 33.0 does not, 33.1 and 50.0 do, and the worst
        // is 50.0.
        QTest::newRow("33 ms is not jank, 33.1 is") << QList<double>{16.6, 33.0, 33.1, 50.0} << 2 << 50.0;
    }
    void frameWindow()
    {
        QFETCH(QList<double>, durations);
        QFETCH(int, jank);
        QFETCH(double, worst);
        MetricsSampler sampler(std::make_shared<FixedProbes>());
        // Frame end times are in microseconds, one frame every 16000 µs.
        qint64 end = 5'000'000;
        for (double d : durations)
            sampler.frameDrawn(end += 16'000, d);
        sampler.sampleNow();
        QCOMPARE(sampler.latest()->jank, jank);
        QCOMPARE(sampler.latest()->worstMs, worst);
        // The expected FPS is the number of frames divided by the two-second window: 4 frames give
        // 2.
        QCOMPARE(sampler.latest()->fps, int(std::lround(durations.size() / 2.0)));
    }

    void framesOlderThanTwoSecondsDrop()
    {
        MetricsSampler sampler(std::make_shared<FixedProbes>());
        // The last of the 120 frames ends at 1 000 000 + 120 × 16 666 = 2 999 920 µs, so all 121
        // frames lie within 2 s and 121 / 2 = 60.5 is expected as 61.
        sampler.frameDrawn(1'000'000, 80.0); // a long frame, then 120 frames at 60 Hz
        for (int i = 1; i <= 120; ++i)
            sampler.frameDrawn(1'000'000 + i * 16'666, 16.0);
        sampler.sampleNow();
        QCOMPARE(sampler.latest()->fps, 61); // 121 frames within 2 s
        QCOMPARE(sampler.latest()->jank, 1);
        // At 3 000 001 µs the long frame is 2 000 001 µs old, just past the window, so its jank
        // and its 80 ms worst drop out.
        sampler.frameDrawn(3'000'001, 16.0); // the long frame is now more than 2 s old
        sampler.sampleNow();
        QCOMPARE(sampler.latest()->jank, 0);
        QCOMPARE(sampler.latest()->worstMs, 16.0);
        // Nothing drawn for a while: the last window stays.
        sampler.sampleNow();
        QCOMPARE(sampler.latest()->fps, 61);
    }

    void ioRates()
    {
        auto probes = std::make_shared<FixedProbes>();
        qint64 nowUs = 10'000'000;
        MetricsSampler sampler(probes);
        // The clock is injected in microseconds so that rates are exact: 4096 bytes over 2 s =
        // 2048 B/s, and 1000 bytes = 500 B/s.
        sampler.setMonotonicClock([&] { return nowUs; });
        probes->io = system_probes::IoCounters{1000, 5000};
        sampler.sampleNow();
        // The first reading has no earlier counter to compare with, so its rate is 0.
        QCOMPARE(sampler.latest()->ioReadBps, 0);
        nowUs += 2'000'000;
        probes->io = system_probes::IoCounters{1000 + 4096, 5000 + 1000};
        sampler.sampleNow();
        QCOMPARE(sampler.latest()->ioReadBps, 2048);
        QCOMPARE(sampler.latest()->ioWriteBps, 500);
        // Counters unreadable: the previous rates remain.
        probes->io.reset();
        nowUs += 1'000'000;
        sampler.sampleNow();
        QCOMPARE(sampler.latest()->ioReadBps, 2048);
        // A counter that went down gives 0, never a negative rate.
        probes->io = system_probes::IoCounters{10, 7000};
        nowUs += 1'000'000;
        sampler.sampleNow();
        QCOMPARE(sampler.latest()->ioReadBps, 0);
    }

    void diskReadRunsOnAWorkerAndShowsInTheNextSample()
    {
        QTemporaryDir content;
        QFile file(content.filePath("clip.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 1 MiB of content, which is 1/1024 GiB in contentGb.
        file.write(QByteArray(1 << 20, 'x'));
        file.close();
        auto probes = std::make_shared<FixedProbes>();
        probes->disk = system_probes::DiskSpace{5 * 1073741824ULL, 20 * 1073741824ULL};
        MetricsSampler sampler(probes);
        QSignalSpy read(&sampler, &MetricsSampler::diskRead);
        // Without a content folder no read starts, so the spy counts only the one read that
        // follows.
        sampler.readDisk(); // no content folder yet: nothing to measure
        sampler.setContentDir(content.path());
        sampler.readDisk();
        // The read runs off the calling thread and ends with diskRead; only the next sampleNow
        // carries its values.
        QVERIFY(read.wait(10000));
        QCOMPARE(read.size(), 1);
        sampler.sampleNow();
        QCOMPARE(sampler.latest()->diskFreeGb.value_or(-1), 5.0);
        QCOMPARE(sampler.latest()->diskTotalGb.value_or(-1), 20.0);
        QCOMPARE(sampler.latest()->contentGb.value_or(-1), 1.0 / 1024);

        // The volume becomes unreadable: its last values stay; a vanished folder has no size.
        probes->disk.reset();
        sampler.setContentDir(content.filePath("gone"));
        sampler.readDisk();
        QVERIFY(read.wait(10000));
        sampler.sampleNow();
        QCOMPARE(sampler.latest()->diskFreeGb.value_or(-1), 5.0);
        QVERIFY(!sampler.latest()->contentGb);
    }

    void saveRecordingWritesTheCsv()
    {
        QTemporaryDir desktop;
        auto probes = std::make_shared<FixedProbes>();
        probes->cpu = CpuTimes{1, 2};
        MetricsSampler sampler(probes);
        sampler.setRecordingFolder(desktop.path());
        // With nothing recorded, the no-data text is returned and no file is written.
        QCOMPARE(sampler.saveRecording(), QStringLiteral("Keine Daten aufgezeichnet."));
        QVERIFY(QDir(desktop.path()).isEmpty());

        sampler.startRecording();
        for (int i = 0; i < 3; ++i)
            sampler.sampleNow();
        const QList<MetricSample> recorded = sampler.recorded();
        const QString text = sampler.saveRecording();
        QVERIFY(!sampler.recording());
        const QStringList files = QDir(desktop.path()).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        // The file name carries an 8-digit date and a 6-digit time.
        QVERIFY2(QRegularExpression(QStringLiteral("^metrics_\\d{8}_\\d{6}\\.csv$")).match(files.first()).hasMatch(),
                 qPrintable(files.first()));
        const QString path = QDir(desktop.path()).filePath(files.first());
        // The returned text is the report, a blank line, then "CSV: " and the file's path in
        // native separators.
        QCOMPARE(text, metrics::report(recorded) + QStringLiteral("\n\nCSV: ") + QDir::toNativeSeparators(path));
        QFile csv(path);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray written = csv.readAll();
        QCOMPARE(written, metrics::csv(recorded).toUtf8());
        // One header line plus three rows, each ending in a newline.
        QCOMPARE(written.count('\n'), 4);

        // Neither of the values set in initTestCase may appear in the returned text or in the
        // file.
        for (const QString &secret : {build_settings::supportPin(), build_settings::logUploadSecret()}) {
            QVERIFY(!text.contains(secret));
            QVERIFY(!written.contains(secret.toUtf8()));
        }
    }

    void recordingFolderIsTheDesktopElseHome()
    {
        QTemporaryDir home;
        // HOME and XDG_CONFIG_HOME are saved and restored so that later tests see the old
        // environment; an XDG_CONFIG_HOME that was empty before is unset again rather than left
        // set to an empty value.
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
        MetricsSampler sampler(std::make_shared<FixedProbes>());
        const QString withoutDesktop = sampler.recordingFolder();
        QVERIFY(QDir(home.path()).mkdir("Desktop"));
        // The folder is looked up on each call: before Desktop exists the result is home, and
        // afterwards it is home/Desktop.
        const QString withDesktop = sampler.recordingFolder();
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
        if (oldConfig.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        // Canonical paths are compared so that symlinks or trailing separators in the temporary
        // paths do not matter.
        QCOMPARE(QDir(withoutDesktop).canonicalPath(), QDir(home.path()).canonicalPath());
        QCOMPARE(QDir(withDesktop).canonicalPath(), QDir(home.filePath("Desktop")).canonicalPath());
    }

    void diskReadsDoNotOverlap()
    {
        QTemporaryDir first;
        QTemporaryDir second;
        QFile file(second.filePath("a.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'x'));
        file.close();
        MetricsSampler sampler(std::make_shared<FixedProbes>());
        QSignalSpy read(&sampler, &MetricsSampler::diskRead);
        sampler.setContentDir(first.path());
        // Attaching starts a read, and readDisk while it runs starts no second one even after the
        // folder changes.
        sampler.attach(); // starts a read
        sampler.readDisk(); // still busy: no second walk
        sampler.setContentDir(second.path()); // the running walk's result is for the old folder
        QVERIFY(read.wait(10000));
        // The extra wait gives a second read time to report, so a count of 1 shows that none ran.
        QTest::qWait(100);
        QCOMPARE(read.size(), 1);
        sampler.sampleNow();
        // 2048 bytes in GiB: the content size expected is that of the second folder's file.
        QCOMPARE(sampler.latest()->contentGb.value_or(-1), 2048 / 1073741824.0);
    }

    void saveRecordingReportsAWriteFailure()
    {
        QTemporaryDir dir;
        MetricsSampler sampler(std::make_shared<FixedProbes>());
        // A nested folder that does not exist makes the CSV write fail.
        sampler.setRecordingFolder(dir.filePath("no/such/folder"));
        sampler.startRecording();
        sampler.sampleNow();
        const QString text = sampler.saveRecording();
        QVERIFY2(text.startsWith(metrics::report(sampler.recorded())
                                 + QStringLiteral("\n\nCSV-Export fehlgeschlagen: ")),
                 qPrintable(text));
        // The failure prefix is 29 characters long, so more than 30 extra characters means at
        // least two characters of reason follow it.
        QVERIFY(text.size() > metrics::report(sampler.recorded()).size() + 30); // the reason follows
    }
};

QTEST_GUILESS_MAIN(TestMetricsSampler)
#include "test_metrics_sampler.moc"
