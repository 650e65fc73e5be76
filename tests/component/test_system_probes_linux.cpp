// The Linux probes on this machine: /proc and statvfs give values, the folder walk counts
// files and leaves links alone, and a running sampler fills its samples from them.
#include "support/metrics_sampler.h"
#include "support/system_probes.h"

#include <QFile>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Does not create folders, so the parent must exist; that is why the folder test makes a/b/c
// before writing into it.
void writeFile(const QString &path, qsizetype bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(QByteArray(bytes, 'q')), qint64(bytes));
}

} // namespace

class TestSystemProbesLinux : public QObject
{
    Q_OBJECT

private slots:
    void probesReadThisMachine()
    {
        auto probes = SystemProbes::platform();
        const auto cpu = probes->systemCpu();
        QVERIFY(cpu);
        // Total CPU time must exceed idle time, so some non-idle time has been counted.
        QVERIFY(cpu->total > cpu->idle);
        QVERIFY(probes->processCpu());
        const auto memory = probes->memory();
        QVERIFY(memory);
        QVERIFY(memory->totalBytes > memory->availableBytes);
        const auto rss = probes->processRssBytes();
        QVERIFY(rss);
        QVERIFY(*rss > 1024 * 1024); // a Qt process holds more than a MiB
        QVERIFY(*rss < memory->totalBytes);

        // Reading a file of our own moves the read counter by at least its size.
        QTemporaryDir dir;
        writeFile(dir.filePath("data"), 256 * 1024);
        // Read counter taken before reading the file and again after it; the difference must be at
        // least the file's 262,144 bytes.
        const auto before = probes->processIo();
        QVERIFY(before);
        QFile file(dir.filePath("data"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().size(), 256 * 1024);
        const auto after = probes->processIo();
        QVERIFY(after);
        QVERIFY(after->readBytes >= before->readBytes + 256 * 1024);
        QVERIFY(after->writeBytes >= before->writeBytes);

        const auto disk = probes->diskSpace(dir.path());
        QVERIFY(disk);
        // The total must match QStorageInfo for the same path.
        QCOMPARE(qint64(disk->totalBytes), QStorageInfo(dir.path()).bytesTotal());
        QVERIFY(disk->freeBytes <= disk->totalBytes);
        // A path that does not exist gives an empty result, not zero.
        QVERIFY(!probes->diskSpace(dir.filePath("no/such/folder")));
    }

    void folderSizeCountsFilesNotLinks()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("a/b/c"));
        writeFile(dir.filePath("top.bin"), 1000);
        writeFile(dir.filePath("a/b/c/deep.bin"), 300);
        writeFile(dir.filePath("a/.hidden"), 20);
        writeFile(dir.filePath("a/b/empty"), 0);
        QTemporaryDir outside;
        writeFile(outside.filePath("big.bin"), 50'000);
        QVERIFY(QFile::link(outside.filePath("big.bin"), dir.filePath("link-to-file")));
        QVERIFY(QFile::link(outside.path(), dir.filePath("link-to-folder")));
        // 1000 + 300 + 20 + 0 = 1320: hidden and empty files count, while the 50,000-byte file
        // behind the link and the linked folder do not.
        QCOMPARE(system_probes::dirSizeBytes(dir.path()), qint64(1320));
        QCOMPARE(system_probes::dirSizeBytes(dir.filePath("a/b/c")), qint64(300));
        QCOMPARE(system_probes::dirSizeBytes(dir.filePath("missing")), qint64(-1));
        // A path to a file, like an empty path, gives -1 rather than the file's size.
        QCOMPARE(system_probes::dirSizeBytes(dir.filePath("top.bin")), qint64(-1));
        QCOMPARE(system_probes::dirSizeBytes(QString()), qint64(-1));
    }

    void runningSamplerFillsItsSamples()
    {
        QTemporaryDir content;
        // One MiB, so contentGb must be exactly 1/1024.
        writeFile(content.filePath("clip.bin"), 1 << 20);
        MetricsSampler sampler;
        sampler.setContentDir(content.path());
        QSignalSpy disk(&sampler, &MetricsSampler::diskRead);
        QSignalSpy changed(&sampler, &MetricsSampler::changed);
        sampler.attach();
        // diskRead may already have fired during attach(), so a single emission counts as well;
        // otherwise the test waits up to 10 s.
        QVERIFY(disk.size() == 1 || disk.wait(10000));
        QVERIFY(changed.wait(3000)); // the 1 s timer's sample
        sampler.detach();
        // After detach() the sampler no longer runs, but its last sample is still available.
        const MetricSample sample = *sampler.latest();
        QVERIFY(sample.cpuSysPct);
        QVERIFY(sample.cpuAppPct);
        QVERIFY(sample.ramTotalGb > 0);
        QVERIFY(sample.ramPct > 0 && sample.ramPct <= 100);
        QVERIFY(sample.ramAppMb > 0);
        QVERIFY(sample.diskTotalGb.value_or(0) > 0);
        QCOMPARE(sample.contentGb.value_or(-1), 1.0 / 1024);
        QVERIFY(sample.latencyPending);
        QVERIFY(!sampler.running());
    }
};

QTEST_GUILESS_MAIN(TestSystemProbesLinux)
#include "test_system_probes_linux.moc"
