#include "app/screen_housekeeping.h"
#include "storage/sync_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>

#include "support/test_files.h"

using test_files::readAll;
using test_files::writeFile;
#endif

namespace {

constexpr qint64 day = 24 * 60 * 60;
// Whole seconds, so file times compare exactly.
const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(8, 15, 30), Qt::UTC);



void setModified(const QString &path, const QDateTime &when)
{
    if (QFileInfo(path).isFile()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
        return;
    }
#ifdef Q_OS_UNIX
    // QFile cannot open a folder; set its time directly.
    const timespec times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
    QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
#else
    QSKIP("folder times are set only on Unix here");
#endif
}

} // namespace

class TestScreenHousekeeping : public QObject
{
    Q_OBJECT

private slots:
    void migrateFlatLayout_data();
    void migrateFlatLayout();
    void migrationNeverOverwrites();
    void gcRemovesOnlyStaleScreens();
    void gcAtBootWithoutLog();
    void gcWithoutScreensFolder();
    void gcKeepsCurrentRootSpelledDifferently();
    void gcLeavesSymlinkTargetsAlone();
};

void TestScreenHousekeeping::migrateFlatLayout_data()
{
    QTest::addColumn<QStringList>("flat");       // names present in the player data root
    QTest::addColumn<bool>("screenHasContent");  // screen data root already has "content"
    QTest::addColumn<QStringList>("moved");

    const QStringList all{"content", "playlists", "Screens", "temp", "sync", "sync_state.json", "log.txt"};
    QTest::newRow("full flat layout moves everything") << all << false << all;
    QTest::newRow("only content and log.txt") << QStringList{"content", "log.txt"} << false
                                              << QStringList{"content", "log.txt"};
    QTest::newRow("screen root already has content") << all << true << QStringList{};
    QTest::newRow("no flat content folder") << QStringList{"playlists", "log.txt"} << false
                                            << QStringList{};
}

void TestScreenHousekeeping::migrateFlatLayout()
{
    QFETCH(QStringList, flat);
    QFETCH(bool, screenHasContent);
    QFETCH(QStringList, moved);

    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("data"));
    const QString screen = root + QStringLiteral("/screens/abc");
    for (const QString &name : flat) {
        if (name.contains(u'.'))
            QVERIFY(writeFile(root + u'/' + name, name.toUtf8()));
        else
            QVERIFY(writeFile(root + u'/' + name + QStringLiteral("/inner.bin"), name.toUtf8()));
    }
    if (screenHasContent)
        QVERIFY(writeFile(screen + QStringLiteral("/content/mine.jpg"), "mine"));
    QVERIFY(writeFile(root + QStringLiteral("/settings-unrelated.txt"), "stay"));

    screen_housekeeping::_migrateFlatLayout(root, screen);

    for (const QString &name : flat) {
        const bool isFile = name.contains(u'.');
        const QString inner = isFile ? QString() : QStringLiteral("/inner.bin");
        const QString kept = moved.contains(name) ? screen + u'/' + name : root + u'/' + name;
        const QString gone = moved.contains(name) ? root + u'/' + name : QString();
        QCOMPARE(readAll(kept + inner), name.toUtf8());
        if (!gone.isEmpty())
            QVERIFY2(!QFileInfo::exists(gone), qPrintable(gone));
    }
    if (screenHasContent)
        QCOMPARE(readAll(screen + QStringLiteral("/content/mine.jpg")), QByteArray("mine"));
    if (moved.isEmpty() && !screenHasContent)
        QVERIFY(!QFileInfo::exists(screen));
    QCOMPARE(readAll(root + QStringLiteral("/settings-unrelated.txt")), QByteArray("stay"));
}

void TestScreenHousekeeping::migrationNeverOverwrites()
{
    // The screen root has its own log and playlists but no content yet: content moves, the
    // flat log and playlists stay where they are, nothing in the screen root is replaced.
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("data"));
    const QString screen = root + QStringLiteral("/screens/abc");
    QVERIFY(writeFile(root + QStringLiteral("/content/a.jpg"), "a"));
    QVERIFY(writeFile(root + QStringLiteral("/log.txt"), "flat log"));
    QVERIFY(writeFile(root + QStringLiteral("/playlists/p.xml"), "flat"));
    QVERIFY(writeFile(screen + QStringLiteral("/log.txt"), "screen log"));
    QVERIFY(writeFile(screen + QStringLiteral("/playlists/q.xml"), "screen"));

    screen_housekeeping::_migrateFlatLayout(root, screen);

    QCOMPARE(readAll(screen + QStringLiteral("/content/a.jpg")), QByteArray("a"));
    QCOMPARE(readAll(screen + QStringLiteral("/log.txt")), QByteArray("screen log"));
    QCOMPARE(readAll(root + QStringLiteral("/log.txt")), QByteArray("flat log"));
    QCOMPARE(readAll(screen + QStringLiteral("/playlists/q.xml")), QByteArray("screen"));
    QCOMPARE(readAll(root + QStringLiteral("/playlists/p.xml")), QByteArray("flat"));
}

void TestScreenHousekeeping::gcRemovesOnlyStaleScreens()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("data"));
    const QString screens = root + QStringLiteral("/screens");
    const QString current = screens + QStringLiteral("/current");

    struct Case { const char *name; bool hasState; qint64 stateAge; qint64 folderAge; bool removed; };
    const Case cases[] = {
        {"state-exactly-30d", true, 30 * day, 0, true},
        {"state-29d23h", true, 30 * day - 3600, 0, false},
        {"no-state-folder-31d", false, 0, 31 * day, true},
        {"no-state-folder-10d", false, 0, 10 * day, false},
        {"fresh-state-old-folder", true, day, 400 * day, false},
        {"current", true, 400 * day, 400 * day, false},
    };
    for (const Case &c : cases) {
        const QString path = screens + u'/' + QLatin1String(c.name);
        QVERIFY(writeFile(path + QStringLiteral("/content/x.bin"), "x"));
        if (c.hasState) {
            QVERIFY(writeFile(path + QStringLiteral("/sync_state.json"), "{}"));
            setModified(path + QStringLiteral("/sync_state.json"), now.addSecs(-c.stateAge));
        }
        setModified(path, now.addSecs(-c.folderAge));
    }
    QVERIFY(writeFile(screens + QStringLiteral("/stray.txt"), "stray"));
    setModified(screens + QStringLiteral("/stray.txt"), now.addSecs(-400 * day));

    SyncLog log;
    QCOMPARE(screen_housekeeping::_gcOldScreens(root, current, &log, now), 2);

    for (const Case &c : cases)
        QVERIFY2(QFileInfo::exists(screens + u'/' + QLatin1String(c.name)) != c.removed, c.name);
    QCOMPARE(readAll(current + QStringLiteral("/content/x.bin")), QByteArray("x"));
    QVERIFY(QFileInfo::exists(screens + QStringLiteral("/stray.txt")));
    QCOMPARE(log.entries().size(), 2);
    for (const LogEntry &entry : log.entries()) {
        QCOMPARE(entry.level, LogLevel::info);
        QCOMPARE(entry.message, QStringLiteral("Screen-Cache: >30d ungenutzter Baum entfernt."));
    }
}

void TestScreenHousekeeping::gcAtBootWithoutLog()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("data"));
    const QString old = root + QStringLiteral("/screens/old");
    QVERIFY(writeFile(old + QStringLiteral("/sync_state.json"), "{}"));
    setModified(old + QStringLiteral("/sync_state.json"), now.addSecs(-60 * day));
    QCOMPARE(screen_housekeeping::_gcOldScreens(root, root + QStringLiteral("/screens/cur"), nullptr, now), 1);
    QVERIFY(!QFileInfo::exists(old));
}

void TestScreenHousekeeping::gcWithoutScreensFolder()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("data"));
    SyncLog log;
    QCOMPARE(screen_housekeeping::_gcOldScreens(root, root + QStringLiteral("/screens/cur"), &log, now), 0);
    QVERIFY(!QFileInfo::exists(root));
    QVERIFY(log.entries().isEmpty());
}

void TestScreenHousekeeping::gcKeepsCurrentRootSpelledDifferently()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("data"));
    const QString current = root + QStringLiteral("/screens/cur");
    QVERIFY(writeFile(current + QStringLiteral("/sync_state.json"), "{}"));
    setModified(current + QStringLiteral("/sync_state.json"), now.addSecs(-90 * day));
    QCOMPARE(screen_housekeeping::_gcOldScreens(root, current + QStringLiteral("/"), nullptr, now), 0);
    QCOMPARE(screen_housekeeping::_gcOldScreens(root, root + QStringLiteral("//screens/./cur"), nullptr, now), 0);
    QVERIFY(QFileInfo::exists(current + QStringLiteral("/sync_state.json")));
}

void TestScreenHousekeeping::gcLeavesSymlinkTargetsAlone()
{
#ifndef Q_OS_UNIX
    QSKIP("symbolic links are made only on Unix here");
#endif
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("data"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(writeFile(elsewhere + QStringLiteral("/precious.txt"), "keep"));
    setModified(elsewhere, now.addSecs(-90 * day));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/screens")));
    QVERIFY(QFile::link(elsewhere, root + QStringLiteral("/screens/linked")));

    QCOMPARE(screen_housekeeping::_gcOldScreens(root, root + QStringLiteral("/screens/cur"), nullptr, now), 0);
    QCOMPARE(readAll(elsewhere + QStringLiteral("/precious.txt")), QByteArray("keep"));
}

QTEST_GUILESS_MAIN(TestScreenHousekeeping)
#include "test_screen_housekeeping.moc"
