// The diagnostics HUD's rules: the level of each metric at its thresholds, the overall level
// with and without an engine error, the rows' texts for missing, present and failed values,
// and the process counts read from /proc texts and listings (and once from this machine).
#include "support/hud_rows.h"
#include "support/system_probes.h"

#include <QFile>
#include <QTest>

using hud::Level;

// Registers hud::Level so it can serve as a QTest column type and a QFETCH target.
Q_DECLARE_METATYPE(hud::Level)

namespace {

// A quiet machine: every level ok.
MetricSample quietSample()
{
    // Every value here stays within the ok ranges that metricLevels tests, so changing one field
    // affects only its own row.
    MetricSample s;
    s.time = QDateTime(QDate(2026, 3, 1), QTime(8, 15, 30));
    s.cpuSysPct = 12;
    s.cpuAppPct = 3;
    // Shown with one decimal: 3.25 appears as "3.3".
    s.ramUsedGb = 3.25;
    s.ramTotalGb = 15.6;
    s.ramPct = 21;
    s.ramAppMb = 412;
    // 120.44 appears as "120.4", and contentGb 1.26 as "1.3".
    s.diskFreeGb = 120.44;
    s.diskTotalGb = 237.0;
    s.contentGb = 1.26;
    // 10 × 1024 = 10240 bytes per second, shown as "R 10 KB/s".
    s.ioReadBps = 10 * 1024;
    // 3 × 1048576 + 524288 = 3670016 bytes per second, shown as "W 3.5 MB/s".
    s.ioWriteBps = 3 * 1048576 + 1048576 / 2;
    s.fps = 60;
    s.jank = 0;
    // Rounded for display: 17.6 appears as "max 18 ms".
    s.worstMs = 17.6;
    s.latencyMs = 42;
    s.latencyPending = false;
    return s;
}

HudEngineFacts healthyEngine()
{
    // The last sync succeeded and has a time, so the Sync row is ok. Its times and 300 s poll give
    // "08:10:05 → 08:15:05 · 300s", and openEvents 7 gives "7 offen".
    HudEngineFacts e;
    e.lastOk = true;
    e.lastSyncAt = QDateTime(QDate(2026, 3, 1), QTime(8, 10, 5));
    e.nextSyncAt = QDateTime(QDate(2026, 3, 1), QTime(8, 15, 5));
    e.pollSeconds = 300;
    e.openEvents = 7;
    return e;
}

// The second becomes part of the line's time text, so errorLines can tell entries apart by it.
LogEntry logEntry(LogLevel level, const QString &message, int second)
{
    LogEntry entry;
    entry.time = QDateTime(QDate(2026, 3, 1), QTime(8, 0, second));
    entry.level = level;
    entry.message = message;
    return entry;
}

// A missing row yields a marker naming the label, so a failing QCOMPARE shows which row was
// missing.
QString rowValue(const hud::Content &content, const QString &label)
{
    for (const hud::Row &row : content.rows)
        if (row.label == label)
            return row.value;
    return QStringLiteral("<no row %1>").arg(label);
}

// A missing row reads as ok, so expecting ok here cannot detect a missing row; labels() checks
// presence and order.
Level rowLevel(const hud::Content &content, const QString &label)
{
    for (const hud::Row &row : content.rows)
        if (row.label == label)
            return row.level;
    return Level::ok;
}

QStringList labels(const hud::Content &content)
{
    QStringList out;
    for (const hud::Row &row : content.rows)
        out.append(row.label);
    return out;
}

} // namespace

// Slots are defined inline, and each _data slot feeds the slot of the same name without _data.
class TestHudRows : public QObject
{
    Q_OBJECT

private slots:
    // Each metric's row level and the overall dot, changed one metric at a time from a quiet
    // sample.
    void metricLevels_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<std::function<void(MetricSample &)>>("change");
        QTest::addColumn<Level>("level");
        using Change = std::function<void(MetricSample &)>;
        // CPU rows: 64 is ok, warn runs from 65 through 84, and err starts at 85. An absent value
        // is ok.
        QTest::newRow("cpu 64 ok") << "CPU" << Change([](MetricSample &s) { s.cpuSysPct = 64; }) << Level::ok;
        QTest::newRow("cpu 65 warn") << "CPU" << Change([](MetricSample &s) { s.cpuSysPct = 65; }) << Level::warn;
        QTest::newRow("cpu 84 warn") << "CPU" << Change([](MetricSample &s) { s.cpuSysPct = 84; }) << Level::warn;
        QTest::newRow("cpu 85 err") << "CPU" << Change([](MetricSample &s) { s.cpuSysPct = 85; }) << Level::err;
        QTest::newRow("cpu absent ok") << "CPU" << Change([](MetricSample &s) { s.cpuSysPct.reset(); }) << Level::ok;
        // RAM rows: 74 is ok, warn runs from 75 through 89, and err starts at 90.
        QTest::newRow("ram 74 ok") << "RAM" << Change([](MetricSample &s) { s.ramPct = 74; }) << Level::ok;
        QTest::newRow("ram 75 warn") << "RAM" << Change([](MetricSample &s) { s.ramPct = 75; }) << Level::warn;
        QTest::newRow("ram 89 warn") << "RAM" << Change([](MetricSample &s) { s.ramPct = 89; }) << Level::warn;
        QTest::newRow("ram 90 err") << "RAM" << Change([](MetricSample &s) { s.ramPct = 90; }) << Level::err;
        // Disk uses free space, so the level rises as the value falls. Exactly 5.0 is ok, exactly
        // 1.0 is warn, and 0.99 is err.
        QTest::newRow("disk 5.0 ok") << "Speicher" << Change([](MetricSample &s) { s.diskFreeGb = 5.0; }) << Level::ok;
        QTest::newRow("disk 4.99 warn") << "Speicher" << Change([](MetricSample &s) { s.diskFreeGb = 4.99; }) << Level::warn;
        QTest::newRow("disk 1.0 warn") << "Speicher" << Change([](MetricSample &s) { s.diskFreeGb = 1.0; }) << Level::warn;
        QTest::newRow("disk 0.99 err") << "Speicher" << Change([](MetricSample &s) { s.diskFreeGb = 0.99; }) << Level::err;
        QTest::newRow("disk absent ok") << "Speicher" << Change([](MetricSample &s) { s.diskFreeGb.reset(); }) << Level::ok;
        // At 60 fps, jank 0 is ok, 11 is warn and 12 is err.
        QTest::newRow("60 fps 0 jank ok") << "Frames" << Change([](MetricSample &s) { s.jank = 0; }) << Level::ok;
        QTest::newRow("60 fps 11 jank warn") << "Frames" << Change([](MetricSample &s) { s.jank = 11; }) << Level::warn;
        QTest::newRow("60 fps 12 jank err") << "Frames" << Change([](MetricSample &s) { s.jank = 12; }) << Level::err;
        // 0 fps counts as idle, so jank 3 raises nothing.
        QTest::newRow("0 fps with jank idle ok") << "Frames" << Change([](MetricSample &s) { s.fps = 0; s.jank = 3; }) << Level::ok;
        // Latency: 299 is ok, warn runs from 300 through 999, and err starts at 1000.
        QTest::newRow("ping 299 ok") << "Latenz" << Change([](MetricSample &s) { s.latencyMs = 299; }) << Level::ok;
        QTest::newRow("ping 300 warn") << "Latenz" << Change([](MetricSample &s) { s.latencyMs = 300; }) << Level::warn;
        QTest::newRow("ping 999 warn") << "Latenz" << Change([](MetricSample &s) { s.latencyMs = 999; }) << Level::warn;
        QTest::newRow("ping 1000 err") << "Latenz" << Change([](MetricSample &s) { s.latencyMs = 1000; }) << Level::err;
        // No latency with nothing pending counts as a failed measurement, which is err.
        QTest::newRow("ping failed after success err")
            << "Latenz" << Change([](MetricSample &s) { s.latencyMs.reset(); }) << Level::err;
        // No latency while a measurement is pending stays ok.
        QTest::newRow("ping pending ok")
            << "Latenz" << Change([](MetricSample &s) { s.latencyMs.reset(); s.latencyPending = true; }) << Level::ok;
    }
    void metricLevels()
    {
        QFETCH(QString, row);
        QFETCH(std::function<void(MetricSample &)>, change);
        QFETCH(Level, level);
        MetricSample s = quietSample();
        change(s);
        // No process stats and empty facts, so only the changed metric can raise a level.
        const hud::Content content = hud::build(s, std::nullopt, HudFacts{});
        QCOMPARE(rowLevel(content, row), level);
        // With one metric changed, the overall level must equal that row's level, and every other
        // row must stay ok.
        QCOMPARE(content.level, level);
        for (const hud::Row &other : content.rows)
            if (other.label != row)
                QCOMPARE(other.level, Level::ok);
    }

    // The worst level wins the dot: a warning does not hide an error elsewhere.
    void overallLevelIsTheWorst()
    {
        MetricSample s = quietSample();
        s.cpuSysPct = 70;
        QCOMPARE(hud::build(s, std::nullopt, HudFacts{}).level, Level::warn);
        // RAM 95 is err while CPU 70 is still warn, so the dot turns red.
        s.ramPct = 95;
        QCOMPARE(hud::build(s, std::nullopt, HudFacts{}).level, Level::err);
    }

    // Before the first sample: every metric row has its placeholder, the dot is green; an
    // engine error alone turns it red.
    void beforeTheFirstSample()
    {
        const hud::Content content = hud::build(std::nullopt, std::nullopt, HudFacts{});
        QCOMPARE(content.level, Level::ok);
        // Without engine facts there are exactly these eight rows, in this order.
        QCOMPARE(labels(content), (QStringList{"Seite", "Frames", "CPU", "RAM", "Speicher", "IO", "Prozesse", "Latenz"}));
        // With no target and no elapsed time, the page row shows "—" and "Nav 0 ms".
        QCOMPARE(rowValue(content, "Seite"), QStringLiteral("— · Nav 0 ms"));
        QCOMPARE(rowValue(content, "Frames"), QStringLiteral("idle"));
        for (const char *label : {"CPU", "RAM", "Speicher", "IO", "Prozesse"})
            QCOMPARE(rowValue(content, label), QStringLiteral("—"));
        QCOMPARE(rowValue(content, "Latenz"), QStringLiteral("messe …"));
        QVERIFY(content.errorLines.isEmpty());

        HudFacts facts;
        // An engine with only lastError set, and no sample, still makes the dot err.
        facts.engine = HudEngineFacts{};
        facts.engine->lastError = QStringLiteral("Server antwortet nicht");
        QCOMPARE(hud::build(std::nullopt, std::nullopt, facts).level, Level::err);
    }

    // The rows of a full sample, with and without an engine.
    void rowTexts()
    {
        HudFacts facts;
        facts.target = QStringLiteral("Angebote");
        facts.elapsedMs = 184;
        // The fields are processes, threads and handles in that order; 152345 handles appear as
        // "152.3k".
        system_probes::ProcessStats stats{312, 4187, 152345};
        hud::Content content = hud::build(quietSample(), stats, facts);
        QCOMPARE(content.rows.size(), 8);
        QVERIFY(content.errorLines.isEmpty());
        QCOMPARE(rowValue(content, "Seite"), QStringLiteral("Angebote · Nav 184 ms"));
        QCOMPARE(rowValue(content, "Frames"), QStringLiteral("60/s · Jank 0 · max 18 ms"));
        QCOMPARE(rowValue(content, "CPU"), QStringLiteral("12 % · Player 3 %"));
        QCOMPARE(rowValue(content, "RAM"), QStringLiteral("3.3/15.6 GB (21 %) · Player 412 MB"));
        QCOMPARE(rowValue(content, "Speicher"), QStringLiteral("frei 120.4/237.0 GB · Content 1.3 GB"));
        QCOMPARE(rowValue(content, "IO"), QStringLiteral("R 10 KB/s · W 3.5 MB/s"));
        QCOMPARE(rowValue(content, "Prozesse"), QStringLiteral("312 · 4187 Threads · 152.3k Handles"));
        QCOMPARE(rowValue(content, "Latenz"), QStringLiteral("42 ms"));

        // Engine facts add the Sync, Proof-of-Play and Fehler rows after the eight metric rows.
        // busy adds "läuft" to the Sync row.
        facts.engine = healthyEngine();
        facts.engine->busy = true;
        content = hud::build(quietSample(), stats, facts);
        QCOMPARE(labels(content).mid(8), (QStringList{"Sync", "Proof-of-Play", "Fehler"}));
        QCOMPARE(rowValue(content, "Sync"), QStringLiteral("08:10:05 → 08:15:05 · 300s · läuft"));
        QCOMPARE(rowValue(content, "Proof-of-Play"), QStringLiteral("7 offen"));
        QCOMPARE(rowValue(content, "Fehler"), QStringLiteral("—"));
        QCOMPARE(content.level, Level::ok);
    }

    // The values that are missing within a sample.
    void partialSampleTexts()
    {
        MetricSample s = quietSample();
        // Without an app share, the CPU row shows only the system percentage.
        s.cpuAppPct.reset();
        // A total of 0 turns the whole RAM row into the placeholder.
        s.ramTotalGb = 0;
        // An absent disk total prints as 0.0, and an absent content size drops the Content part.
        s.diskTotalGb.reset();
        s.contentGb.reset();
        // 1048575 is one byte under 1 MiB, so it stays in KB: about 1023.999, shown as 1024.
        // 1048576 switches to "1.0 MB/s".
        s.ioReadBps = 1048575;
        s.ioWriteBps = 1048576;
        // With no latency and nothing pending, the row reads as unreachable, which makes the
        // overall level err.
        s.latencyMs.reset();
        // Zero threads and zero handles are left out, leaving just "97".
        const hud::Content content = hud::build(s, system_probes::ProcessStats{97, 0, 0}, HudFacts{});
        QCOMPARE(rowValue(content, "CPU"), QStringLiteral("12 %"));
        QCOMPARE(rowValue(content, "RAM"), QStringLiteral("—"));
        QCOMPARE(rowValue(content, "Speicher"), QStringLiteral("frei 120.4/0.0 GB"));
        QCOMPARE(rowValue(content, "IO"), QStringLiteral("R 1024 KB/s · W 1.0 MB/s"));
        QCOMPARE(rowValue(content, "Prozesse"), QStringLiteral("97"));
        QCOMPARE(rowValue(content, "Latenz"), QStringLiteral("Server nicht erreichbar"));
        QCOMPARE(content.level, Level::err);

        s = quietSample();
        // A negative app RAM value shows "Player —" while the rest of the row stays.
        s.ramAppMb = -1;
        QCOMPARE(rowValue(hud::build(s, std::nullopt, HudFacts{}), "RAM"), QStringLiteral("3.3/15.6 GB (21 %) · Player —"));
    }

    // Sync: a failure before any success is no sync fault, one after a success is; an engine
    // error always shows in "Fehler" and on the dot.
    void syncAndErrorRows_data()
    {
        // everSynced false clears lastSyncAt, so the engine looks as if it never synced.
        QTest::addColumn<bool>("lastOk");
        QTest::addColumn<bool>("everSynced");
        QTest::addColumn<QString>("error");
        QTest::addColumn<Level>("sync");
        QTest::addColumn<Level>("fehler");
        QTest::addColumn<Level>("overall");
        QTest::newRow("healthy") << true << true << "" << Level::ok << Level::ok << Level::ok;
        // A failure before any success leaves Sync ok, but the error text alone makes the Fehler
        // row and the dot err.
        QTest::newRow("failed before any success")
            << false << false << "Server antwortet nicht" << Level::ok << Level::err << Level::err;
        QTest::newRow("failed after a success")
            << false << true << "Server antwortet nicht" << Level::err << Level::err << Level::err;
        // Without error text the Fehler row is ok, yet the Sync failure after a success still
        // makes the dot err.
        QTest::newRow("failed after a success, no text") << false << true << "" << Level::err << Level::ok << Level::err;
    }
    void syncAndErrorRows()
    {
        QFETCH(bool, lastOk);
        QFETCH(bool, everSynced);
        QFETCH(QString, error);
        QFETCH(Level, sync);
        QFETCH(Level, fehler);
        QFETCH(Level, overall);
        HudFacts facts;
        facts.engine = healthyEngine();
        facts.engine->lastOk = lastOk;
        if (!everSynced)
            facts.engine->lastSyncAt.reset();
        facts.engine->lastError = error;
        const hud::Content content = hud::build(quietSample(), std::nullopt, facts);
        QCOMPARE(rowLevel(content, "Sync"), sync);
        QCOMPARE(rowLevel(content, "Fehler"), fehler);
        QCOMPARE(rowValue(content, "Fehler"), error.isEmpty() ? QStringLiteral("—") : error);
        QCOMPARE(content.level, overall);
        // A missing last sync time shows as "—" before the arrow.
        if (!everSynced)
            QVERIFY(rowValue(content, "Sync").startsWith(QStringLiteral("— → 08:15:05")));
    }

    // The two newest error entries in the log's one-line form; other levels never show.
    void errorLines()
    {
        HudFacts facts;
        facts.engine = healthyEngine();
        // Entries are listed newest first. The warning at :35 is skipped, and the oldest error
        // drops out because only two are kept.
        facts.engine->errorEntries = {logEntry(LogLevel::error, "Download fehlgeschlagen", 40),
                                      logEntry(LogLevel::warn, "nur eine Warnung", 35),
                                      logEntry(LogLevel::error, "Server antwortet nicht", 30),
                                      logEntry(LogLevel::error, "ältester Fehler", 20)};
        const hud::Content content = hud::build(quietSample(), std::nullopt, facts);
        QCOMPARE(content.errorLines, (QStringList{"08:00:40 [ERR] Download fehlgeschlagen",
                                                  "08:00:30 [ERR] Server antwortet nicht"}));
    }

    void processTexts_data()
    {
        QTest::addColumn<quint64>("processes");
        QTest::addColumn<quint64>("threads");
        QTest::addColumn<quint64>("handles");
        QTest::addColumn<QString>("text");
        // 1460 handles appear as "1.5k", with one decimal in thousands.
        QTest::newRow("all three") << quint64(250) << quint64(31) << quint64(1460) << "250 · 31 Threads · 1.5k Handles";
        // 64 handles are left out of the text entirely.
        QTest::newRow("few handles") << quint64(250) << quint64(31) << quint64(64) << "250 · 31 Threads";
        // Zero threads are left out, and 1000 handles appear as "1.0k".
        QTest::newRow("no threads") << quint64(250) << quint64(0) << quint64(1000) << "250 · 1.0k Handles";
        QTest::newRow("processes only") << quint64(250) << quint64(0) << quint64(0) << "250";
    }
    void processTexts()
    {
        QFETCH(quint64, processes);
        QFETCH(quint64, threads);
        QFETCH(quint64, handles);
        QFETCH(QString, text);
        QCOMPARE(hud::processText(system_probes::ProcessStats{processes, threads, handles}), text);
    }

    void statusThreads_data()
    {
        // Input is the text of a process status file, where the count sits on the "Threads:" line.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("threads"); // -1: none
        QTest::newRow("status text") << QByteArray("Name:\tqiro-player\nState:\tS (sleeping)\nTgid:\t4242\n"
                                                   "VmRSS:\t  204800 kB\nThreads:\t17\nSigQ:\t0/63378\n")
                                     << qint64(17);
        // The last line counts even without a trailing newline.
        QTest::newRow("last line without newline") << QByteArray("Name:\tx\nThreads:\t3") << qint64(3);
        QTest::newRow("no threads line") << QByteArray("Name:\tx\nState:\tR\n") << qint64(-1);
        QTest::newRow("not a number") << QByteArray("Threads:\tmany\n") << qint64(-1);
        // The key must match exactly, not as a prefix.
        QTest::newRow("a longer key is not it") << QByteArray("ThreadsMax:\t9\n") << qint64(-1);
        QTest::newRow("empty") << QByteArray() << qint64(-1);
    }
    void statusThreads()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, threads);
        const auto parsed = system_probes::parseStatusThreads(text);
        // nullopt maps to -1 to match the column's marker.
        QCOMPARE(parsed ? qint64(*parsed) : qint64(-1), threads);
    }

    void listingCounts()
    {
        // Only names made entirely of digits count: "1", "17" and "4242" give 3. "self", "12a" and
        // the empty name are excluded.
        const QStringList proc{".", "..", "1", "17", "4242", "self", "thread-self", "sys", "cpuinfo", "12a", ""};
        QCOMPARE(system_probes::countProcessIds(proc), quint64(3));
        // Only numeric entries count as descriptors: 0, 1, 2 and 19 give 4, and the dot entries
        // are left out.
        QCOMPARE(system_probes::countDescriptors(QStringList{".", "..", "0", "1", "2", "19"}), quint64(4));
        QCOMPARE(system_probes::countProcessIds({}), quint64(0));
    }

#ifdef Q_OS_LINUX
    // This process: many processes on the machine, this test's threads, its descriptors
    // (a file opened here adds one).
    void processStatsOfThisMachine()
    {
        // Uses the real platform probes; processStats may return nullopt, which QVERIFY rejects.
        auto probes = SystemProbes::platform();
        const auto before = probes->processStats();
        QVERIFY(before);
        QVERIFY(before->processes >= 1);
        QVERIFY(before->threads >= 1);
        QVERIFY(before->handles >= 3); // stdin, stdout, stderr
        // The file stays open until the function returns, so the second sample must see exactly
        // one more descriptor. This holds only if nothing else in the process opens or closes a
        // descriptor between the two calls.
        QFile file(QStringLiteral("/proc/self/status"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto after = probes->processStats();
        QVERIFY(after);
        QCOMPARE(after->handles, before->handles + 1);
    }
#endif
};

// QCoreApplication only; the moc include follows because the Q_OBJECT class lives in this .cpp.
QTEST_GUILESS_MAIN(TestHudRows)
#include "test_hud_rows.moc"
