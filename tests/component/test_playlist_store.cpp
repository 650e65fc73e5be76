// Playlist files in a real temp folder: names, the written form, replacement within one update,
// the stale-file hygiene and an update without playlists.

#include "sync/playlist_store.h"
#include "sync/sync_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using json = nlohmann::ordered_json;
// Registering the type lets QTest::addColumn<json> and QFETCH carry json values through the data
// rows of the table-driven tests.
Q_DECLARE_METATYPE(json)

namespace {

// Collects every message and level handed to the sink, so a test can check how many lines were
// logged, their text and their level.
struct Logged
{
    QList<QPair<QString, LogLevel>> lines;
    // The lambda captures this, so the Logged object must outlive every writePlaylists call that
    // uses the sink; each test keeps it as a local for the whole test.
    std::function<void(const QString &, LogLevel)> sink()
    {
        return [this](const QString &m, LogLevel l) { lines.append({m, l}); };
    }
};

// A file that cannot be opened yields an empty array instead of an error, so a missing file shows
// up as empty content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates or truncates the file; when mtime is valid, the modification time is set only after the
// bytes are flushed. The default, an invalid QDateTime, leaves the current time.
void writeFile(const QString &path, const QByteArray &bytes, const QDateTime &mtime = {})
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
    QVERIFY(f.flush()); // a later flush would set the modification time again
    if (mtime.isValid())
        QVERIFY(f.setFileTime(mtime, QFileDevice::FileModificationTime));
}

// Files, folders and hidden entries are all listed, so a leftover temporary file or directory
// makes a comparison fail. The name sort is case-sensitive, so "B.json" sorts before "a.json".
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Marker lets a test see which of several playlists with the same name ended up on disk.
// ordered_json keeps the keys in insertion order, and the written form depends on that order.
json playlist(const char *dynamicName, int marker = 0)
{
    return json{{"DynamicName", dynamicName}, {"Type", "Idle"}, {"Marker", marker}};
}

// Fixed GUID-shaped prefixes for the hygiene tests; their first letters make g1 to g4 sort in that
// order.
const QString g1 = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
const QString g2 = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
const QString g3 = QStringLiteral("cccccccc-0000-4000-8000-000000000003");
const QString g4 = QStringLiteral("dddddddd-0000-4000-8000-000000000004");

} // namespace

class TestPlaylistStore : public QObject
{
    Q_OBJECT

private slots:
    void fileName_data();
    void fileName();
    void writtenForm();
    void sameNameCountsOnce_data();
    void sameNameCountsOnce();
    void hygiene();
    void emptyUpdateLeavesFolderAsItWas();
    void unwritableFolderThrows();
    void badPlaylistIsSkipped_data();
    void badPlaylistIsSkipped();
    void onlyChangedFilesAreWritten();
};

// Each row maps an input playlist to the expected file name. For example, "Lobby/Hall: 1" has its
// slash and colon replaced by underscores, keeps its space and gets ".json" appended.
void TestPlaylistStore::fileName_data()
{
    QTest::addColumn<json>("playlist");
    QTest::addColumn<QString>("name");
    QTest::newRow("reserved characters") << playlist("Lobby/Hall: 1") << "Lobby_Hall_ 1.json";
    QTest::newRow("every reserved character") << playlist("a<b>c:d\"e/f\\g|h?i*j") << "a_b_c_d_e_f_g_h_i_j.json";
    // The dots stay but both backslashes become underscores, so the result names a file inside the
    // playlists folder.
    QTest::newRow("no way out of the folder") << playlist("..\\..\\boot.ini") << ".._.._boot.ini.json";
    // ".xml" is matched without regard to case and replaced; a name that already ends in ".json"
    // in any case is kept unchanged.
    QTest::newRow(".XML becomes .json") << playlist("Plan.XML") << "Plan.json";
    QTest::newRow(".Json stays") << playlist("Plan.Json") << "Plan.Json";
    QTest::newRow(".json appended") << playlist("Start") << "Start.json";
    // Only the final ".xml" is replaced; an earlier one stays part of the name.
    QTest::newRow("only the last .xml") << playlist("a.xml.xml") << "a.xml.json";
    QTest::newRow("GUID-prefixed") << playlist("8C4F2E71-0D3B-4A5E-9F21-77AB10C2D3E4_Start.xml")
                                   << "8C4F2E71-0D3B-4A5E-9F21-77AB10C2D3E4_Start.json";
    // EinteilungName is used when DynamicName is missing or null, and DynamicName wins when both
    // are present.
    QTest::newRow("EinteilungName when DynamicName missing") << json{{"EinteilungName", "Info.xml"}} << "Info.json";
    QTest::newRow("EinteilungName when DynamicName null")
        << json{{"DynamicName", nullptr}, {"EinteilungName", "Info.xml"}} << "Info.json";
    QTest::newRow("DynamicName wins") << json{{"EinteilungName", "Info.xml"}, {"DynamicName", "Start.xml"}}
                                      << "Start.json";
    // A non-string scalar is turned into its text form, so 42 gives "42.json" and false gives
    // "false.json".
    QTest::newRow("number as text") << json{{"DynamicName", 42}} << "42.json";
    QTest::newRow("boolean as text") << json{{"EinteilungName", false}} << "false.json";
    // With no usable name, or when the playlist is not an object, the fallback name
    // "playlist.json" is used.
    QTest::newRow("neither name") << json{{"Type", "Idle"}} << "playlist.json";
    QTest::newRow("both null") << json{{"DynamicName", nullptr}, {"EinteilungName", nullptr}} << "playlist.json";
    QTest::newRow("not a map") << json("Start.xml") << "playlist.json";
    QTest::newRow("non-ASCII kept") << playlist("Café Süd.xml") << "Café Süd.json";
}

void TestPlaylistStore::fileName()
{
    QFETCH(json, playlist);
    // QTEST compares the result with the "name" column of the current row.
    QTEST(playlist_store::playlistFileName(playlist), "name");
}

// The expected text shows the written form: two-space indentation, keys in insertion order,
// non-ASCII written as raw UTF-8, 1.0 kept as 1.0, an empty array as [], and no final newline. The
// file name has the slash replaced, while the content keeps the original DynamicName.
void TestPlaylistStore::writtenForm()
{
    QTemporaryDir root;
    Logged log;
    const json pl = {{"DynamicName", "Café/Süd.xml"},
                     {"Type", 2},
                     {"Head", {{"Ratio", 1.0}, {"Layouts", json::array({json{{"Name", "Foyer"}}})}, {"Leer", json::array()}}}};
    // Only the root is passed; the expected file lies in its "playlists" subfolder, which this
    // call creates.
    QCOMPARE(playlist_store::writePlaylists(root.path(), std::vector<json>{pl}, log.sink()).written, 1);

    const QString folder = root.path() + QStringLiteral("/playlists");
    QCOMPARE(namesIn(folder), QStringList{QStringLiteral("Café_Süd.json")});
    QCOMPARE(QString::fromUtf8(readAll(folder + QStringLiteral("/Café_Süd.json"))),
             QStringLiteral("{\n"
                            "  \"DynamicName\": \"Café/Süd.xml\",\n"
                            "  \"Type\": 2,\n"
                            "  \"Head\": {\n"
                            "    \"Ratio\": 1.0,\n"
                            "    \"Layouts\": [\n"
                            "      {\n"
                            "        \"Name\": \"Foyer\"\n"
                            "      }\n"
                            "    ],\n"
                            "    \"Leer\": []\n"
                            "  }\n"
                            "}"));
    // A successful write logs nothing.
    QVERIFY(log.lines.isEmpty());
}

void TestPlaylistStore::sameNameCountsOnce_data()
{
    // "before" lists files already on disk, "count" the expected written total, "after" the folder
    // listing afterwards, and "survivor" the file whose Marker is checked.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<std::vector<json>>("playlists");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("survivor");
    QTest::addColumn<int>("survivingMarker");

    // Both nameless playlists map to playlist.json; the later one (Marker 2) is the one kept, and
    // the count is 1.
    QTest::newRow("two nameless playlists")
        << QStringList{} << std::vector<json>{json{{"Marker", 1}}, json{{"Marker", 2}}} << 1
        << QStringList{"playlist.json"} << "playlist.json" << 2;
    // "Plan.xml" and "PLAN.XML" collide without regard to case; the last spelling, "PLAN.json", is
    // kept with the later content.
    QTest::newRow("same name in another case within one update")
        << QStringList{} << std::vector<json>{playlist("Plan.xml", 1), playlist("PLAN.XML", 2)} << 1
        << QStringList{"PLAN.json"} << "PLAN.json" << 2;
    // "start.JSON" already on disk is the same name in another case, so it gives way to
    // "Start.json"; "start.json.bak" is a different name and stays.
    QTest::newRow("earlier spelling on disk is replaced")
        << QStringList{"start.JSON", "start.json.bak"} << std::vector<json>{playlist("Start.xml", 3)} << 1
        << QStringList{"Start.json", "start.json.bak"} << "Start.json" << 3;
    // "A.xml" and "a.xml" collide and "B.xml" does not, so the count is 2. A.json is absent and
    // a.json holds Marker 3.
    QTest::newRow("distinct names count each")
        << QStringList{} << std::vector<json>{playlist("A.xml", 1), playlist("B.xml", 2), playlist("a.xml", 3)} << 2
        << QStringList{"B.json", "a.json"} << "a.json" << 3;
}

void TestPlaylistStore::sameNameCountsOnce()
{
    QFETCH(QStringList, before);
    QFETCH(std::vector<json>, playlists);
    QFETCH(QStringList, after);
    QFETCH(QString, survivor);
    QFETCH(int, survivingMarker);

    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/playlists");
    QVERIFY(QDir().mkpath(folder));
    // Every pre-existing file holds Marker 0, so a nonzero marker in the survivor proves it was
    // replaced.
    for (const QString &name : before)
        writeFile(folder + u'/' + name, "{\"Marker\": 0}");

    Logged log;
    // QTEST compares the written count with the "count" column.
    QTEST(playlist_store::writePlaylists(root.path(), playlists, log.sink()).written, "count");
    QCOMPARE(namesIn(folder), after);
    const json kept = json::parse(readAll(folder + u'/' + survivor).toStdString());
    QCOMPARE(kept["Marker"].get<int>(), survivingMarker);
}

// Older files of a playlist whose GUID prefix changed are removed; the newest stale file of a
// suffix survives even when a file of that suffix was written now; other files stay.
void TestPlaylistStore::hygiene()
{
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/playlists");
    QVERIFY(QDir().mkpath(folder));
    // Two days in the past, so the fixed times stay apart from the time of any file written during
    // the call.
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addDays(-2);
    const auto path = [&](const QString &name) { return folder + u'/' + name; };

    // Lobby: the g1 file is an hour older than g2, so g1 is stale and removed while the newer g2
    // file stays.
    writeFile(path(g1 + QStringLiteral("_Lobby.json")), "{}", t0);
    writeFile(path(g2 + QStringLiteral("_Lobby.json")), "{}", t0.addSecs(3600));
    // Start: g4_Start.json is written now, yet g3 (at t0) survives as the newest stale file, and
    // only the older g1 file goes.
    writeFile(path(g3 + QStringLiteral("_Start.json")), "{}", t0);
    writeFile(path(g1 + QStringLiteral("_Start.json")), "{}", t0.addSecs(-3600));
    // Without a GUID prefix, Pause.json is left alone.
    writeFile(path(QStringLiteral("Pause.json")), "{}", t0);
    // Both .xml files stay in the expected listing even though g1 is older, so only .json names
    // are pruned.
    writeFile(path(g1 + QStringLiteral("_Alt.xml")), "<x/>", t0.addSecs(-7200));
    writeFile(path(g2 + QStringLiteral("_Alt.xml")), "<x/>", t0);
    writeFile(path(QStringLiteral("notes.txt")), "x", t0);
    // A ".json.tmp" name and directories named like .json files are kept as well.
    writeFile(path(g1 + QStringLiteral("_Pause.json.tmp")), "{", t0);
    QVERIFY(QDir().mkpath(path(g1 + QStringLiteral("_Ordner.json"))));
    QVERIFY(QDir().mkpath(path(g2 + QStringLiteral("_Ordner.json"))));

    Logged log;
    // qPrintable turns the QString into the const char* that playlist() takes.
    const std::vector<json> playlists{playlist(qPrintable(g4 + QStringLiteral("_Start.xml")))};
    QCOMPARE(playlist_store::writePlaylists(root.path(), playlists, log.sink()).written, 1);

    QStringList expected{g1 + QStringLiteral("_Alt.xml"),          g1 + QStringLiteral("_Ordner.json"),
                         g2 + QStringLiteral("_Alt.xml"),          g2 + QStringLiteral("_Lobby.json"),
                         g2 + QStringLiteral("_Ordner.json"),      g3 + QStringLiteral("_Start.json"),
                         g4 + QStringLiteral("_Start.json"),       g1 + QStringLiteral("_Pause.json.tmp"),
                         QStringLiteral("Pause.json"),             QStringLiteral("notes.txt")};
    // Both lists are sorted the same way, so the check does not depend on the listing order.
    expected.sort();
    QStringList actual = namesIn(folder);
    actual.sort();
    QCOMPARE(actual, expected);
    // Removing stale files logs nothing.
    QVERIFY(log.lines.isEmpty());
}

void TestPlaylistStore::emptyUpdateLeavesFolderAsItWas()
{
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/playlists");
    QVERIFY(QDir().mkpath(folder));
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
    writeFile(folder + u'/' + g1 + QStringLiteral("_Lobby.json"), "{\"a\":1}", old);
    writeFile(folder + u'/' + g2 + QStringLiteral("_Lobby.json"), "{\"a\":2}", old.addSecs(60));
    // Records the name, the modification time to the millisecond and the content of each file, so
    // any rewrite, touch or deletion changes the result.
    const auto state = [&] {
        QStringList s;
        for (const QFileInfo &fi : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
            s << fi.fileName() + u' ' + fi.lastModified().toString(Qt::ISODateWithMs) + u' '
                    + QString::fromUtf8(readAll(fi.filePath()));
        return s;
    };
    const QStringList before = state();

    Logged log;
    // An empty update writes nothing and logs exactly one info line instead.
    QCOMPARE(playlist_store::writePlaylists(root.path(), std::vector<json>{}, log.sink()).written, 0);
    QCOMPARE(state(), before);
    QCOMPARE(log.lines.size(), 1);
    QCOMPARE(log.lines.first().first,
             QStringLiteral("Update ohne inline-Playlists — bestehende bleiben unangetastet."));
    QCOMPARE(log.lines.first().second, LogLevel::info);

    // Without a folder, none is made.
    QTemporaryDir bare;
    // The same log is reused, so its size is not checked again here.
    QCOMPARE(playlist_store::writePlaylists(bare.path(), std::vector<json>{}, log.sink()).written, 0);
    QVERIFY(!QFileInfo::exists(bare.path() + QStringLiteral("/playlists")));
}

void TestPlaylistStore::unwritableFolderThrows()
{
    QTemporaryDir root;
    // A plain file named "playlists" stops the folder from being created.
    writeFile(root.path() + QStringLiteral("/playlists"), "not a folder");
    Logged log;
    // If nothing is thrown, error stays empty and the check fails while printing the empty
    // message.
    QString error;
    try {
        playlist_store::writePlaylists(root.path(), std::vector<json>{playlist("Start.xml")}, log.sink());
    } catch (const SyncError &e) {
        error = e.message();
    }
    QVERIFY2(error.startsWith(QStringLiteral("Playlist-Ordner nicht anlegbar: ")), qPrintable(error));
}

void TestPlaylistStore::badPlaylistIsSkipped_data()
{
    // "obstacle" chooses how the middle playlist fails, and "errorStart" is the expected start of
    // the single error line.
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("errorStart");
    QTest::newRow("a folder stands where the file goes") << "folder" << "Playlist Start.json nicht schreibbar: ";
    // The name is 4000 characters long, so only a prefix of the message is compared.
    QTest::newRow("a name too long for the file system") << "long" << "Playlist LLLL";
    // An Unconvertible entry carries a file name and a reason, and the reason appears after the
    // colon.
    QTest::newRow("not convertible") << "unconvertible" << "Playlist Start.json nicht schreibbar: zu tief";
}

// One playlist that cannot be written costs one error line; the others are written, and the
// stale-file hygiene waits for a complete update, so the failed playlist keeps its old file.
void TestPlaylistStore::badPlaylistIsSkipped()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, errorStart);
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/playlists");
    QVERIFY(QDir().mkpath(folder));
    // A non-empty directory at Start.json blocks writing a file under that name.
    if (obstacle == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/Start.json/inner")));
    // An older file of the same playlist under another GUID, which the hygiene would remove.
    writeFile(folder + u'/' + g1 + QStringLiteral("_Alt.json"), "{}", QDateTime::currentDateTimeUtc().addDays(-1));
    // Written now, so g2 is newer than g1, and g1 would be the stale file.
    writeFile(folder + u'/' + g2 + QStringLiteral("_Alt.json"), "{}");

    // An Entry is built either from a json playlist or from an Unconvertible.
    std::vector<playlist_store::Entry> playlists{playlist("Info.xml", 1)};
    if (obstacle == QLatin1String("long"))
        playlists.emplace_back(playlist(qPrintable(QString(4000, u'L') + QStringLiteral(".xml"))));
    else if (obstacle == QLatin1String("unconvertible"))
        playlists.emplace_back(playlist_store::Unconvertible{QStringLiteral("Start.json"), QStringLiteral("zu tief")});
    else
        playlists.emplace_back(playlist("Start.xml"));
    // Pause follows the failing entry, which shows that writing goes on after a failure.
    playlists.emplace_back(playlist("Pause.xml", 2));

    Logged log;
    const playlist_store::WriteResult result = playlist_store::writePlaylists(root.path(), playlists, log.sink());
    QCOMPARE(result.written, 2);
    QCOMPARE(result.failed, 1);
    QCOMPARE(log.lines.size(), 1);
    // left(120) keeps the failure message short when it carries the 4000-character name.
    QVERIFY2(log.lines[0].first.startsWith(errorStart), qPrintable(log.lines[0].first.left(120)));
    QCOMPARE(log.lines[0].second, LogLevel::error);
    QStringList expected{QStringLiteral("Info.json"), QStringLiteral("Pause.json"), g1 + QStringLiteral("_Alt.json"),
                         g2 + QStringLiteral("_Alt.json")};
    // The blocking directory still stands at Start.json in the listing.
    if (obstacle == QLatin1String("folder"))
        expected << QStringLiteral("Start.json");
    expected.sort();
    QCOMPARE(namesIn(folder), expected); // no temporary file is left behind
    QCOMPARE(json::parse(readAll(folder + QStringLiteral("/Pause.json")).toStdString())["Marker"].get<int>(), 2);
}

// A playlist whose bytes are already on disk is not written again; only real changes count.
void TestPlaylistStore::onlyChangedFilesAreWritten()
{
    // No mkpath here: a call with playlists creates the folder itself.
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/playlists");
    Logged log;
    const std::vector<json> first{playlist("Start.xml", 1), playlist("Info.xml", 1)};
    playlist_store::WriteResult result = playlist_store::writePlaylists(root.path(), first, log.sink());
    // "written" counts playlists that were handled, while "changed" counts files actually altered
    // on disk.
    QCOMPARE(result.written, 2);
    QCOMPARE(result.changed, 2);

    // Mark both files so that a rewrite shows: an old time stamp that a new file would not keep.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-1);
    // The file is opened because QFileDevice::setFileTime works only on an open file.
    for (const char *name : {"/Start.json", "/Info.json"}) {
        QFile f(folder + QLatin1String(name));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // Compares whole seconds in UTC, so a file system that stores coarser times than QDateTime
    // still matches.
    const auto modified = [&](const char *name) {
        return QFileInfo(folder + QLatin1String(name)).lastModified().toUTC().toSecsSinceEpoch();
    };

    // The same answer again: nothing written, nothing changed.
    result = playlist_store::writePlaylists(root.path(), first, log.sink());
    // Both playlists are still counted as written, but neither file is touched.
    QCOMPARE(result.written, 2);
    QCOMPARE(result.changed, 0);
    QCOMPARE(modified("/Start.json"), old.toSecsSinceEpoch());
    QCOMPARE(modified("/Info.json"), old.toSecsSinceEpoch());

    // One playlist changed: only its file is written.
    result = playlist_store::writePlaylists(root.path(), std::vector<json>{playlist("Start.xml", 1), playlist("Info.xml", 2)},
                                            log.sink());
    // Only Info's Marker differs, so only Info.json gets a new time.
    QCOMPARE(result.written, 2);
    QCOMPARE(result.changed, 1);
    QCOMPARE(modified("/Start.json"), old.toSecsSinceEpoch());
    QVERIFY(modified("/Info.json") > old.toSecsSinceEpoch());

    // A stale file removed by the hygiene is a change as well.
    writeFile(folder + u'/' + g1 + QStringLiteral("_Lobby.json"), "{}", old.addSecs(-60));
    writeFile(folder + u'/' + g2 + QStringLiteral("_Lobby.json"), "{}", old);
    result = playlist_store::writePlaylists(root.path(), std::vector<json>{playlist("Start.xml", 1), playlist("Info.xml", 2)},
                                            log.sink());
    // Start and Info are unchanged, so the single change is the removal of g1_Lobby.json.
    QCOMPARE(result.changed, 1);
    QVERIFY(!QFileInfo::exists(folder + u'/' + g1 + QStringLiteral("_Lobby.json")));
    // The log collected over all four calls is still empty.
    QVERIFY(log.lines.isEmpty());
}

// Runs the tests on a QCoreApplication without a GUI. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPlaylistStore)
#include "test_playlist_store.moc"
