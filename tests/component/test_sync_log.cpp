/*
 * Checks the sync log: level labels, names and order, the two time formats of an entry, a ring
 * that keeps the newest 250 entries, and a log file that each add appends to, that rotates above a
 * size limit, and whose write errors never stop logging. Each test builds its own SyncLog, mostly
 * on a file in a fresh temporary folder, so no state passes between tests. The level helpers are
 * free functions and are tested without a log.
 */
#include "storage/sync_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "support/test_files.h"

using test_files::readAll;
using test_files::writeFile;

namespace {



} // namespace

class TestSyncLog : public QObject
{
    Q_OBJECT

private slots:
    void levels_data();
    void levels();
    void levelByNameIsExact_data();
    void levelByNameIsExact();
    void levelOrder();
    void entryFormats_data();
    void entryFormats();
    void ringKeepsLast250();
    void addTracesAndAppendsLine();
    void rotation_data();
    void rotation();
    void fileErrorsAreIgnored_data();
    void fileErrorsAreIgnored();
};

void TestSyncLog::levels_data()
{
    // Each row pairs a level with its three-letter label and its lower-case name, and the levels
    // test reads every pairing back in both directions.
    QTest::addColumn<LogLevel>("level");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");
    QTest::newRow("trace") << LogLevel::trace << "TRC" << "trace";
    QTest::newRow("info") << LogLevel::info << "INF" << "info";
    QTest::newRow("warn") << LogLevel::warn << "WRN" << "warn";
    QTest::newRow("error") << LogLevel::error << "ERR" << "error";
}

void TestSyncLog::levels()
{
    QFETCH(LogLevel, level);
    QFETCH(QString, name);
    QTEST(logLevelLabel(level), "label");
    QCOMPARE(logLevelName(level), name);
    // The fallback always differs from the expected level (error for trace, trace otherwise), so
    // the comparison passes only when the name itself was matched.
    QCOMPARE(logLevelByName(name, LogLevel::trace == level ? LogLevel::error : LogLevel::trace),
             level);
}

void TestSyncLog::levelByNameIsExact_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("upper case") << "WARN";
    QTest::newRow("unknown name") << "debug";
    QTest::newRow("surrounding blank") << " info";
    QTest::newRow("label instead of name") << "ERR";
    QTest::newRow("empty") << "";
}

void TestSyncLog::levelByNameIsExact()
{
    QFETCH(QString, name);
    // Without an explicit fallback, any name that isn't an exact lower-case name yields warn; the
    // next line shows that a given fallback replaces that default.
    QCOMPARE(logLevelByName(name), LogLevel::warn);
    QCOMPARE(logLevelByName(name, LogLevel::trace), LogLevel::trace);
}

void TestSyncLog::levelOrder()
{
    const QList<LogLevel> order{LogLevel::trace, LogLevel::info, LogLevel::warn, LogLevel::error};
    // Compares every pair by position: warn is at least info (2 ≥ 1), info is not at least warn,
    // and each level is at least itself.
    for (qsizetype a = 0; a < order.size(); ++a)
        for (qsizetype b = 0; b < order.size(); ++b)
            QCOMPARE(logLevelAtLeast(order[a], order[b]), a >= b);
}

void TestSyncLog::entryFormats_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<int>("microsecond");
    QTest::addColumn<LogLevel>("level");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("iso");
    // 125 ms and 407 µs give the fraction .125407 in the ISO time, while the short line shows
    // whole seconds only.
    QTest::newRow("two-digit fields with leading zeros")
        << QTime(8, 5, 9, 125) << 407 << LogLevel::info << "08:05:09 [INF] Hallo Welt"
        << "2026-03-01T08:05:09.125407";
    // With a zero microsecond part, the ISO time stops after the three millisecond digits.
    QTest::newRow("no microseconds: milliseconds only")
        << QTime(23, 59, 58, 125) << 0 << LogLevel::error << "23:59:58 [ERR] Hallo Welt"
        << "2026-03-01T23:59:58.125";
    // 0 ms and 7 µs give .000007, so the microseconds are padded to three digits behind the
    // milliseconds.
    QTest::newRow("small microseconds padded")
        << QTime(0, 0, 0, 0) << 7 << LogLevel::warn << "00:00:00 [WRN] Hallo Welt"
        << "2026-03-01T00:00:00.000007";
}

void TestSyncLog::entryFormats()
{
    QFETCH(QTime, time);
    QFETCH(int, microsecond);
    QFETCH(LogLevel, level);
    const LogEntry entry{QDateTime(QDate(2026, 3, 1), time), microsecond, level,
                         QStringLiteral("Hallo Welt")};
    QTEST(entry.format(), "line");
    QTEST(entry.isoTime(), "iso");
}

void TestSyncLog::ringKeepsLast250()
{
    SyncLog log;
    QSignalSpy changed(&log, &SyncLog::changed);
    // Adds 251 entries, m0 to m250, which is one more than the ring holds.
    for (int i = 0; i <= 250; ++i)
        log.add(QStringLiteral("m%1").arg(i), LogLevel::trace);
    // Every add signals a change, including the one that pushes the oldest entry out.
    QCOMPARE(changed.size(), 251);
    QCOMPARE(log.entries().size(), 250);
    // m0 was dropped first, so the oldest entry kept is m1.
    QCOMPARE(log.entries().first().message, QStringLiteral("m1"));
    QCOMPARE(log.entries().last().message, QStringLiteral("m250"));
    const QStringList lines = log.lines();
    QCOMPARE(lines.size(), 250);
    QVERIFY(lines.first().endsWith(QStringLiteral(" [TRC] m1")));
    QCOMPARE(lines.first(), log.entries().first().format());
}

void TestSyncLog::addTracesAndAppendsLine()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("log.txt"));
    SyncLog log(file);
    QCOMPARE(log.file(), file);

    // Each add must also write a debug line with the prefix, label and message, and QTest fails
    // the test if either of these two lines is missing.
    QTest::ignoreMessage(QtDebugMsg, "qiro/sync: [ERR] Übertragung fehlgeschlagen");
    QTest::ignoreMessage(QtDebugMsg, "qiro/sync: [INF] zweite Zeile");
    // One millisecond of slack on each side allows for clock granularity when the entry's
    // timestamp is checked.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    log.add(QStringLiteral("Übertragung fehlgeschlagen"), LogLevel::error);
    log.add(QStringLiteral("zweite Zeile"));
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1);

    const LogEntry &first = log.entries().first();
    QCOMPARE(first.level, LogLevel::error);
    QVERIFY(first.time >= before && first.time <= after);
    // The microsecond part is only the remainder below a millisecond, so it lies between 0 and
    // 999.
    QVERIFY(first.microsecond >= 0 && first.microsecond <= 999);
    QCOMPARE(log.entries().last().level, LogLevel::info); // the default level

    const QStringList fileLines = QString::fromUtf8(readAll(file)).split(u'\n');
    // Splitting on line feeds leaves an empty last element after the final feed, hence three
    // elements for two lines.
    QCOMPARE(fileLines.size(), 3); // two lines, each ended by a line feed
    QCOMPARE(fileLines.at(0), first.isoTime() + QStringLiteral(" [ERR] Übertragung fehlgeschlagen"));
    // The second entry's microsecond part may be zero, and then its fraction has only three
    // digits, so the pattern makes the last three optional.
    QVERIFY(QRegularExpression(QStringLiteral(
                R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})? \[INF\] zweite Zeile$)"))
                .match(fileLines.at(1))
                .hasMatch());
    QCOMPARE(fileLines.at(2), QString());
}

void TestSyncLog::rotation_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("oldExists");
    QTest::addColumn<bool>("rotates");
    // rotateAbove is the limit itself: a file of exactly that size gets the new line appended,
    // while one byte more is moved aside to log.txt.old by the time the first add returns.
    QTest::newRow("exactly 2 MiB stays") << SyncLog::rotateAbove << false << false;
    QTest::newRow("one byte more rotates") << SyncLog::rotateAbove + 1 << false << true;
    QTest::newRow("rotation replaces an older generation") << SyncLog::rotateAbove + 1 << true << true;
}

void TestSyncLog::rotation()
{
    QFETCH(qint64, size);
    QFETCH(bool, oldExists);
    QFETCH(bool, rotates);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("log.txt"));
    const QString old = file + QStringLiteral(".old");
    const QByteArray original(size, 'x');
    QVERIFY(writeFile(file, original));
    if (oldExists)
        QVERIFY(writeFile(old, QByteArrayLiteral("vorvorige Generation\n")));

    SyncLog log(file);
    log.add(QStringLiteral("neu"));
    const QByteArray newLine = (log.entries().last().isoTime() + QStringLiteral(" [INF] neu\n")).toUtf8();

    if (rotates) {
        // After rotation the file holds just the new line, and .old holds the previous content
        // byte for byte, even when an older .old stood there.
        QCOMPARE(readAll(file), newLine);
        QCOMPARE(readAll(old), original);
    } else {
        // The existing file is appended to, not rewritten, so its size grows by exactly one line.
        QCOMPARE(QFileInfo(file).size(), size + newLine.size());
        QVERIFY(readAll(file).endsWith(newLine));
        QVERIFY(!QFileInfo::exists(old));
    }
}

void TestSyncLog::fileErrorsAreIgnored_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("a folder stands where the file should be") << "folder";
    QTest::newRow("parent is a regular file") << "underFile";
    QTest::newRow("parent folder missing") << "missingFolder";
}

void TestSyncLog::fileErrorsAreIgnored()
{
    QFETCH(QString, setup);
    QTemporaryDir dir;
    QString file;
    // These are three ways the log file cannot be opened: a folder stands at its path, its parent
    // is a regular file, or its parent folder doesn't exist.
    if (setup == QLatin1String("folder")) {
        file = dir.filePath(QStringLiteral("log.txt"));
        QVERIFY(QDir().mkpath(file + QStringLiteral("/keep")));
    } else if (setup == QLatin1String("underFile")) {
        QVERIFY(writeFile(dir.filePath(QStringLiteral("plain")), QByteArrayLiteral("data")));
        file = dir.filePath(QStringLiteral("plain/log.txt"));
    } else {
        file = dir.filePath(QStringLiteral("gone/log.txt"));
    }

    SyncLog log(file);
    QSignalSpy changed(&log, &SyncLog::changed);
    log.add(QStringLiteral("eins"), LogLevel::warn);
    log.add(QStringLiteral("zwei"), LogLevel::warn);
    // Failed file writes change nothing in memory: both entries are kept and each add still
    // signals.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(log.lines().size(), 2);
    QVERIFY(log.lines().last().endsWith(QStringLiteral("[WRN] zwei")));
    // Nothing that was there is harmed.
    if (setup == QLatin1String("folder"))
        QVERIFY(QFileInfo(file + QStringLiteral("/keep")).isDir());
    if (setup == QLatin1String("underFile"))
        QCOMPARE(readAll(dir.filePath(QStringLiteral("plain"))), QByteArrayLiteral("data"));
}

QTEST_GUILESS_MAIN(TestSyncLog)
#include "test_sync_log.moc"
