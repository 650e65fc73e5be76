/*
 * Exercises the screen_housekeeping helpers in temporary directories: path comparison under both
 * letter-case rules, the move of a flat player data layout into one screen's data root, and
 * removal of screen folders left unused for 30 days or more. The helpers take the letter-case rule
 * as a parameter, so data rows can pin the expected result for both rules on any host. The GC
 * tests back-date files and folders with setModified relative to the fixed `now`, then pass that
 * same instant to gcOldScreens. This lets age thresholds be checked to the second without
 * depending on the wall clock.
 */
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

// Seconds in one day (86400). The GC cases state ages as multiples of it; for example, 30 * day -
// 3600 is one hour short of thirty days.
constexpr qint64 day = 24 * 60 * 60;
// Whole seconds, so file times compare exactly.
const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(8, 15, 30), Qt::UTC);



// Sets the modification time of a file or a folder to `when`. Files go through QFile; folders are
// set with utimensat on Unix and skipped elsewhere.
void setModified(const QString &path, const QDateTime &when)
{
    // isFile is false both for folders and for paths that do not exist, so both of these take the
    // folder branch below.
    if (QFileInfo(path).isFile()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Only the modification time is written. setFileTime needs an open file, which is why the
        // file is opened first even though nothing is read or written.
        QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
        return;
    }
#ifdef Q_OS_UNIX
    // QFile cannot open a folder; set its time directly.
    const timespec times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
    // The array holds the access time, then the modification time, and both are set to `when` with
    // zero nanoseconds. With AT_FDCWD, relative paths resolve against the working directory. Flag
    // 0 follows symbolic links.
    QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
#else
    QSKIP("folder times are set only on Unix here");
#endif
}

} // namespace

// Each slot builds its own layout in a fresh QTemporaryDir, so no state carries over between
// tests.
class TestScreenHousekeeping : public QObject
{
    Q_OBJECT

private slots:
    void entryNamesUnderBothCaseRules_data();
    void entryNamesUnderBothCaseRules();
    void migrateFlatLayout_data();
    void migrateFlatLayout();
    void migrationNeverOverwrites();
    void gcRemovesOnlyStaleScreens();
    void gcAtBootWithoutLog();
    void gcWithoutScreensFolder();
    void gcKeepsCurrentRootSpelledDifferently();
    void gcKeepsCurrentRootInAnotherLetterCase_data();
    void gcKeepsCurrentRootInAnotherLetterCase();
    void gcLeavesSymlinkTargetsAlone();
};

// Each row gives two paths, a letter-case rule, and the expected results of sameEntry(a, b) and
// isAtOrBelow(a, b). The test checks sameEntry in both argument orders, so every row also asserts
// that it is symmetric. isAtOrBelow is checked in one direction only.
void TestScreenHousekeeping::entryNamesUnderBothCaseRules_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<Qt::CaseSensitivity>("rule");
    QTest::addColumn<bool>("same");    // sameEntry(a, b)
    QTest::addColumn<bool>("atOrBelow"); // isAtOrBelow(a, b)

    const auto sensitive = Qt::CaseSensitive;
    const auto insensitive = Qt::CaseInsensitive;
    QTest::newRow("Screens and screens: two folders where case counts")
        << "Screens" << "screens" << sensitive << false << false;
    QTest::newRow("Screens and screens: one folder where case is ignored")
        << "Screens" << "screens" << insensitive << true << true;
    QTest::newRow("a screen root is not below the flat Screens where case counts")
        << "/d/data/screens/abc" << "/d/data/Screens" << sensitive << false << false;
    // Ignoring case, "/d/data/screens" equals "/d/data/Screens", so "/d/data/screens/abc" is below
    // it without being the same entry: same is false and atOrBelow is true.
    QTest::newRow("a screen root is below the flat Screens where case is ignored")
        << "/d/data/screens/abc" << "/d/data/Screens" << insensitive << false << true;
    QTest::newRow("the flat Screens is not below a screen root")
        << "/d/data/Screens" << "/d/data/screens/abc" << insensitive << false << false;
    QTest::newRow("current root in another letter case where case is ignored")
        << "/d/data/SCREENS/Abc" << "/d/data/screens/abc" << insensitive << true << true;
    QTest::newRow("current root in another letter case where case counts")
        << "/d/data/SCREENS/Abc" << "/d/data/screens/abc" << sensitive << false << false;
    // Doubled slashes, "." components and a trailing slash are removed before comparing, so both
    // spellings name the same entry even where case counts.
    QTest::newRow("trailing, doubled and dot names are cleaned")
        << "/d/data//screens/./abc/" << "/d/data/screens/abc" << sensitive << true << true;
    // The ".." is resolved first, giving "/d/data/other", which is not inside "/d/data/screens".
    QTest::newRow("a climb out of the folder is not below it")
        << "/d/data/screens/../other" << "/d/data/screens" << insensitive << false << false;
    // Comparison works on whole path components: "Screens2" starts with "screens" as text but is a
    // different folder.
    QTest::newRow("whole names: screens2 is not below screens")
        << "/d/data/Screens2/abc" << "/d/data/screens" << insensitive << false << false;
    // Case folding also covers non-ASCII letters such as umlauts, not only A to Z.
    QTest::newRow("umlauts fold where case is ignored")
        << "/d/data/screens/ÄRGER" << "/d/data/screens/ärger" << insensitive << true << true;
}

// The same expected column is used for both orders of sameEntry.
void TestScreenHousekeeping::entryNamesUnderBothCaseRules()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(Qt::CaseSensitivity, rule);
    QTEST(screen_housekeeping::sameEntry(a, b, rule), "same");
    QTEST(screen_housekeeping::sameEntry(b, a, rule), "same");
    QTEST(screen_housekeeping::isAtOrBelow(a, b, rule), "atOrBelow");
}

// Names containing a dot are created as files; the others are created as folders holding
// inner.bin. `moved` lists the names expected to end up in the screen root afterwards.
void TestScreenHousekeeping::migrateFlatLayout_data()
{
    QTest::addColumn<QStringList>("flat");       // names present in the player data root
    QTest::addColumn<bool>("screenHasContent");  // screen data root already has "content"
    QTest::addColumn<Qt::CaseSensitivity>("rule"); // the file system's letter-case rule
    QTest::addColumn<QStringList>("moved");

    const QStringList all{"content", "playlists", "Screens", "temp", "sync", "sync_state.json", "log.txt"};
    const auto sensitive = Qt::CaseSensitive;
    QTest::newRow("full flat layout moves everything") << all << false << sensitive << all;
    QTest::newRow("only content and log.txt") << QStringList{"content", "log.txt"} << false << sensitive
                                              << QStringList{"content", "log.txt"};
    // When the screen root already has a content folder, nothing moves, even though the whole flat
    // layout is present.
    QTest::newRow("screen root already has content") << all << true << sensitive << QStringList{};
    // Without a flat content folder nothing moves either, although playlists and log.txt are
    // present.
    QTest::newRow("no flat content folder") << QStringList{"playlists", "log.txt"} << false << sensitive
                                            << QStringList{};
    // There "Screens" is the folder that holds the screen data root: it must not move into it.
    QTest::newRow("letter case ignored: the flat Screens stays, the rest moves")
        << all << false << Qt::CaseInsensitive
        << QStringList{"content", "playlists", "temp", "sync", "sync_state.json", "log.txt"};
}

// Builds the flat layout, calls migrateFlatLayout, then checks each name's bytes. Every name
// listed in `moved` must be readable under the screen root and gone from the data root. Every
// other name must still be in the data root.
void TestScreenHousekeeping::migrateFlatLayout()
{
    QFETCH(QStringList, flat);
    QFETCH(bool, screenHasContent);
    QFETCH(Qt::CaseSensitivity, rule);
    QFETCH(QStringList, moved);

    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("data"));
    // The screen root lies under root/screens, so where letter case is ignored the flat "Screens"
    // is the very folder that contains it.
    const QString screen = root + QStringLiteral("/screens/abc");
    for (const QString &name : flat) {
        if (name.contains(u'.'))
            QVERIFY(writeFile(root + u'/' + name, name.toUtf8()));
        else
            QVERIFY(writeFile(root + u'/' + name + QStringLiteral("/inner.bin"), name.toUtf8()));
    }
    if (screenHasContent)
        QVERIFY(writeFile(screen + QStringLiteral("/content/mine.jpg"), "mine"));
    // This file is not one of the flat names, so it must stay put in every row.
    QVERIFY(writeFile(root + QStringLiteral("/settings-unrelated.txt"), "stay"));

    screen_housekeeping::migrateFlatLayout(root, screen, rule);

    for (const QString &name : flat) {
        const bool isFile = name.contains(u'.');
        const QString inner = isFile ? QString() : QStringLiteral("/inner.bin");
        const QString kept = moved.contains(name) ? screen + u'/' + name : root + u'/' + name;
        // An empty `gone` means the name was expected to stay, so there is no vanished path to
        // check.
        const QString gone = moved.contains(name) ? root + u'/' + name : QString();
        QCOMPARE(readAll(kept + inner), name.toUtf8());
        if (!gone.isEmpty())
            QVERIFY2(!QFileInfo::exists(gone), qPrintable(gone));
    }
    if (screenHasContent)
        QCOMPARE(readAll(screen + QStringLiteral("/content/mine.jpg")), QByteArray("mine"));
    // When nothing moves and the screen root had no content, migration must not create the screen
    // root at all.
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

    // Called without a rule argument, so the rule comes from the declaration's default.
    screen_housekeeping::migrateFlatLayout(root, screen);

    QCOMPARE(readAll(screen + QStringLiteral("/content/a.jpg")), QByteArray("a"));
    // Both log.txt files keep their own text: the one already in the screen root was not replaced,
    // and the flat one was not deleted.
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

    // stateAge is the age of sync_state.json and folderAge the age of the screen folder, both in
    // seconds before `now`. `removed` is the expected outcome.
    struct Case { const char *name; bool hasState; qint64 stateAge; qint64 folderAge; bool removed; };
    // The rows pin the rules: state exactly 30 days old is removed, one hour younger is kept, so
    // the limit is inclusive. Without a state file the folder's age decides: 31 days is removed,
    // 10 days is kept. A fresh state file keeps a 400-day-old folder. "current" is kept despite
    // being 400 days old.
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
        // The folder time is set after its files are written, because creating entries inside a
        // folder updates the folder's modification time.
        setModified(path, now.addSecs(-c.folderAge));
    }
    // A plain file directly in the screens folder is not a screen folder, so it survives even at
    // 400 days.
    QVERIFY(writeFile(screens + QStringLiteral("/stray.txt"), "stray"));
    setModified(screens + QStringLiteral("/stray.txt"), now.addSecs(-400 * day));

    SyncLog log;
    // The return value counts removed folders: here state-exactly-30d and no-state-folder-31d, so
    // 2.
    QCOMPARE(screen_housekeeping::gcOldScreens(root, current, &log, now), 2);

    for (const Case &c : cases)
        QVERIFY2(QFileInfo::exists(screens + u'/' + QLatin1String(c.name)) != c.removed, c.name);
    QCOMPARE(readAll(current + QStringLiteral("/content/x.bin")), QByteArray("x"));
    QVERIFY(QFileInfo::exists(screens + QStringLiteral("/stray.txt")));
    // One info entry is logged per removed folder, all with the same text.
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
    // A null log is accepted, so removal works before any log exists. The 60-day-old state is past
    // the limit, so one folder goes.
    QCOMPARE(screen_housekeeping::gcOldScreens(root, root + QStringLiteral("/screens/cur"), nullptr, now), 1);
    QVERIFY(!QFileInfo::exists(old));
}

void TestScreenHousekeeping::gcWithoutScreensFolder()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("data"));
    SyncLog log;
    // No screens folder means nothing to remove and nothing logged, and the data root must not be
    // created.
    QCOMPARE(screen_housekeeping::gcOldScreens(root, root + QStringLiteral("/screens/cur"), &log, now), 0);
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
    // The current root is passed with a trailing slash and then with "//" and "/./". After
    // cleaning, both spellings match the listed folder, so its 90-day-old state does not get it
    // removed.
    QCOMPARE(screen_housekeeping::gcOldScreens(root, current + QStringLiteral("/"), nullptr, now), 0);
    QCOMPARE(screen_housekeeping::gcOldScreens(root, root + QStringLiteral("//screens/./cur"), nullptr, now), 0);
    QVERIFY(QFileInfo::exists(current + QStringLiteral("/sync_state.json")));
}

void TestScreenHousekeeping::gcKeepsCurrentRootInAnotherLetterCase_data()
{
    QTest::addColumn<Qt::CaseSensitivity>("rule");
    QTest::addColumn<int>("removed");
    // Where case counts, "SCREENS/Cur" is another folder than "screens/cur" (which is old).
    QTest::newRow("case counts: another folder, the old one goes") << Qt::CaseSensitive << 1;
    QTest::newRow("case ignored: the current root stays") << Qt::CaseInsensitive << 0;
}

// The folder on disk is "screens/cur", but the current root is given as "SCREENS/Cur". Only the
// rule decides whether these name the same folder.
void TestScreenHousekeeping::gcKeepsCurrentRootInAnotherLetterCase()
{
    QFETCH(Qt::CaseSensitivity, rule);
    QFETCH(int, removed);
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("data"));
    const QString listed = root + QStringLiteral("/screens/cur");
    QVERIFY(writeFile(listed + QStringLiteral("/sync_state.json"), "{}"));
    setModified(listed + QStringLiteral("/sync_state.json"), now.addSecs(-90 * day));
    QCOMPARE(screen_housekeeping::gcOldScreens(root, root + QStringLiteral("/SCREENS/Cur"), nullptr, now, rule),
             removed);
    // The state file survives exactly when the return value is 0.
    QCOMPARE(QFileInfo::exists(listed + QStringLiteral("/sync_state.json")), removed == 0);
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
    // The link target is back-dated 90 days, so it would look stale if gcOldScreens followed the
    // link into it.
    setModified(elsewhere, now.addSecs(-90 * day));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/screens")));
    QVERIFY(QFile::link(elsewhere, root + QStringLiteral("/screens/linked")));

    // The result is 0, so the link itself is not counted as a removed screen, and the target's
    // file is checked to still hold its text.
    QCOMPARE(screen_housekeeping::gcOldScreens(root, root + QStringLiteral("/screens/cur"), nullptr, now), 0);
    QCOMPARE(readAll(elsewhere + QStringLiteral("/precious.txt")), QByteArray("keep"));
}

// The test runs without a GUI application object, because only files and folders are involved.
QTEST_GUILESS_MAIN(TestScreenHousekeeping)
#include "test_screen_housekeeping.moc"
