// The Linux fact collector against the real machine: /etc/os-release, /proc and data folders
// of known size in a temporary folder, and a report built from what it found.

#include "support/system_info.h"

#include "support/await_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

using namespace system_info;

namespace {

// Creates the parent folders, then writes size bytes of 'x'. A failing QVERIFY or QCOMPARE only
// returns from this helper, so the calling test goes on.
void writeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(QByteArray(size, 'x')), size);
}

} // namespace

class TestSystemInfoLinux : public QObject
{
    Q_OBJECT

private slots:
    void readsTheMachine()
    {
        // No displays and no data folders are given, so only the machine itself is read.
        const SystemFacts facts = collectSystemFacts(std::nullopt, {});

        QFile osRelease(QStringLiteral("/etc/os-release"));
        QVERIFY(osRelease.open(QIODevice::ReadOnly));
        // The caption must equal what linuxCaption() makes of the same file content, and it must
        // not be the bare "linux".
        QCOMPARE(facts.osCaption, linuxCaption(QString::fromUtf8(osRelease.readAll())));
        QVERIFY(facts.osCaption != QLatin1String("linux"));
        QVERIFY(facts.kernel.startsWith(QLatin1String("linux ")));
        QVERIFY(facts.processors >= 1);
        QVERIFY(facts.ram.totalBytes > 0);
        // Used memory must be above zero and at most the total.
        QVERIFY(facts.ram.usedBytes > 0 && facts.ram.usedBytes <= facts.ram.totalBytes);
        QVERIFY(facts.ram.loadPct >= 0 && facts.ram.loadPct <= 100);
        QVERIFY(facts.systemUptime && facts.systemUptime->count() > 0);
        QVERIFY(facts.playerRssMb && *facts.playerRssMb > 0);
        QVERIFY(!facts.qtVersion.isEmpty());
        QVERIFY(!facts.playerVersion.isEmpty());
    }

    void networkSummaryOfThisMachine()
    {
        const QString text = nicsSummary();
        QVERIFY(text == QStringLiteral("—") || text.contains(QStringLiteral(" aktiv · ")));
        QVERIFY(!text.contains(QStringLiteral("127.0.0.1")));
    }

    void residentSetFollowsThePlayer()
    {
        const qint64 before = *collectSystemFacts(std::nullopt, {}).playerRssMb;
        // 96u << 20 is 100,663,296 bytes. Requiring only 64 MB of growth leaves room for pages
        // that are not counted yet.
        constexpr size_t size = 96u << 20;
        std::unique_ptr<char[]> block(new char[size]);
        std::memset(block.get(), 1, size); // touch every page so it is resident
        const qint64 after = *collectSystemFacts(std::nullopt, {}).playerRssMb;
        QVERIFY2(after >= before + 64, qPrintable(QStringLiteral("%1 → %2 MB").arg(before).arg(after)));
        // The block is read once more after the second measurement.
        QCOMPARE(block[size - 1], char(1));
    }

    void measuresDataFolders()
    {
        QTemporaryDir tmp;
        writeFile(tmp.filePath(QStringLiteral("library/a.bin")), 1000);
        writeFile(tmp.filePath(QStringLiteral("library/deep/er/b.bin")), 2500);
        writeFile(tmp.filePath(QStringLiteral("library/.hidden")), 7);
        // The link points to a.bin inside the same folder, so a walk that followed links would
        // count those 1000 bytes twice.
        QVERIFY(QFile::link(tmp.filePath(QStringLiteral("library/a.bin")), tmp.filePath(QStringLiteral("library/link"))));
        QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("empty"))));

        const QStringList folders = {tmp.filePath(QStringLiteral("library")), tmp.filePath(QStringLiteral("empty")),
                                     tmp.filePath(QStringLiteral("missing"))};
        const SystemFacts facts = collectSystemFacts(std::nullopt, folders);
        QCOMPARE(facts.dataFolders.size(), 3);
        // 1000 + 2500 + 7 = 3507: the hidden file counts, the link does not.
        QCOMPARE(facts.dataFolders[0].bytes, qint64(3507)); // the symbolic link is not counted twice
        QCOMPARE(facts.dataFolders[1].bytes, qint64(0));
        // A folder that does not exist gives -1, while an empty one gives 0.
        QCOMPARE(facts.dataFolders[2].bytes, qint64(-1));

        const QString report = fullReport({}, facts, {}, QDateTime::currentDateTime());
        // 3507 bytes are shown as "3 KB", and the missing folder (-1) is shown as "—".
        QVERIFY(report.contains(keyLine(QStringLiteral("Datenordner"), folders[0] + QStringLiteral(" (3 KB)"))));
        QVERIFY(report.contains(keyLine(QStringLiteral("Datenordner"), folders[2] + QStringLiteral(" (—)"))));
        QVERIFY(report.contains(keyLine(QStringLiteral("Prozessoren"), QString::number(facts.processors))));
        // With no display facts passed, the Bildschirme section says "(nicht ermittelbar)".
        QVERIFY(report.contains(QStringLiteral("---- Bildschirme ----\n(nicht ermittelbar)\n")));

        // The same measured on the worker pool, with the displays handed through.
        const QList<DisplayFact> screens = {{QStringLiteral("X-1"), 1280, 720, 1.0}};
        // Waits up to 30 s. The display list and the renderer name passed in must come back in the
        // result.
        const Awaited<SystemFacts> background =
            awaitTask(collectSystemFactsInBackground(screens, folders, QStringLiteral("software")), 30000);
        QVERIFY2(background.value, qPrintable(background.error));
        QCOMPARE(background.value->dataFolders[0].bytes, qint64(3507));
        QCOMPARE(background.value->dataFolders[2].bytes, qint64(-1));
        QCOMPARE(background.value->displays->size(), 1);
        QCOMPARE(background.value->renderer, QStringLiteral("software"));
    }
};

QTEST_GUILESS_MAIN(TestSystemInfoLinux)
#include "test_system_info_linux.moc"
