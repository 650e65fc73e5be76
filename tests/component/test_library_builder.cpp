/*
 * Component tests for the library builder. Each test copies the fixture store or writes small
 * folders into a temporary directory, then runs buildLibrary, buildManifest or scanBundle and
 * checks the manifest JSON, single bundle entries, or playlist documents read through
 * Library::playlist. Asynchronous tasks go through runInLoop, which drives a local QEventLoop
 * until the coroutine ends and keeps either its value or its error text; build wraps that and
 * aborts the run on failure. compareManifest checks top-level key order exactly but compares
 * section entries by key, because section order follows the disk listing. Data-driven rows encode
 * files as short strings that the test slots decode.
 */
#include "library/library_builder.h"
#include "library/model.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <map>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>

#include "support/test_files.h"

using test_files::readAll;
using test_files::writeFile;
#endif

using namespace library_builder;

namespace {

// Tests copy this tree into a temporary directory before changing anything, so the fixture itself
// is never altered.
const QString storeFixture = QStringLiteral(QIRO_FIXTURES_DIR "/library/store");

// Recursive copy that also includes hidden entries. Directories are created as the iterator meets
// them and files are copied to the same relative path under `to`.
void copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    // NoDotAndDotDot keeps the walk from climbing into parent folders. Hidden brings in
    // dot-entries such as bookkeeping markers. Without FollowSymlinks, linked folders are not
    // descended.
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Example: from "/fx/store" and entry "/fx/store/content/A/x.jpg" give target to +
        // "/content/A/x.jpg".
        const QString target = to + u'/' + QDir(from).relativeFilePath(it.filePath());
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else
            QFile::copy(it.filePath(), target);
    }
}


// Opens the file ReadWrite because QFileDevice::setFileTime works on an open file. Any failure
// ends the whole run with qFatal, because playlistFollowsANewGuidPrefix depends on these times
// being in a known order.
void setModified(const QString &path, const QDateTime &time)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.setFileTime(time, QFileDevice::FileModificationTime))
        qFatal("cannot set the time of %s", qPrintable(path));
}

// Builds a spot.class document: the inner XML is escaped and embedded as text in SerContent, and
// the type is placed inside SerType. Example: type "Image" with "<I/>" gives SerContent
// "&lt;I/&gt;". "&" is replaced first so the ampersands added by "&lt;" and "&gt;" are not escaped
// a second time.
QByteArray classFile(const QByteArray &type, const QByteArray &innerXml)
{
    QByteArray escaped = innerXml;
    escaped.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;");
    return "<SerialisationObject><SerType>Signage.Spots." + type + ", Signage.Spots</SerType><SerContent>"
           + escaped + "</SerContent></SerialisationObject>";
}

// Runs a task inside a local event loop (30 s at most) while a 1 ms timer ticks, so a test can
// tell that the loop kept running during the wait.
template<typename T>
struct LoopRun
{
    // Set only when the task returned. Otherwise `error` holds the caught message, and `ticks`
    // counts the 1 ms timer timeouts.
    std::optional<T> value;
    QString error;
    int ticks = 0;
};

// The wrapper coroutine catches the task's exception and turns it into `error`. If the task
// finishes without suspending, `done` is already true after the call and the loop is skipped.
// Otherwise the loop runs until the wrapper quits it or the 30 s single shot fires.
template<typename T>
LoopRun<T> runInLoop(QCoro::Task<T> task)
{
    LoopRun<T> run;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&run] { ++run.ticks; });
    tick.start();
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<void> {
        try {
            // ContentError is caught first to use its message(). Any other std::exception gives
            // what() decoded as UTF-8.
            run.value.emplace(co_await std::move(task));
        } catch (const ContentError &e) {
            run.error = e.message();
        } catch (const std::exception &e) {
            run.error = QString::fromUtf8(e.what());
        }
        // `done` is set before quit, so the check after exec can tell completion apart from the 30
        // s timeout.
        done = true;
        loop.quit();
    };
    // `running` holds the wrapper task so its coroutine frame, which captures `run`, `done` and
    // `loop` by reference, stays alive while the loop runs.
    auto running = wrapper();
    if (!done) {
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done)
        qFatal("asynchronous operation did not finish within 30 s");
    return run;
}

// Used where a build must succeed. Tests that expect a build failure call runInLoop directly so
// they can read the error.
Library build(const QString &root)
{
    auto run = runInLoop(buildLibrary(LocalSource(root)));
    if (!run.value)
        qFatal("build failed: %s", qPrintable(run.error));
    return *run.value;
}

QString dump(const Json &value)
{
    return QString::fromStdString(value.dump());
}

// Copies an object into a std::map, so the keys come out sorted by byte order and the original
// listing order is dropped. Sections can then be compared regardless of the order the disk listed
// them in.
std::map<std::string, Json> asMap(const Json &object)
{
    std::map<std::string, Json> m;
    for (auto it = object.begin(); it != object.end(); ++it)
        m[it.key()] = it.value();
    return m;
}

// The first of `names` that a listing of `folder` meets.
QString firstListed(const QString &folder, const QStringList &names)
{
    // directory_iterator yields entries in the file system's listing order, which is not sorted.
    // Returns an empty string when none of `names` is present.
    for (const auto &e : std::filesystem::directory_iterator(folder.toStdString())) {
        const QString name = QString::fromStdString(e.path().filename().string());
        if (names.contains(name))
            return name;
    }
    return {};
}

// The demo store as the manifest must describe it; key order inside each entry matters.
const char *expectedDemoManifest = R"({
  "canvas": [3840, 2160],
  "startPlaylist": "Start",
  "playlists": {
    "Start.xml": "8C4F2E71-3B5A-4D9E-A1C2-7F6E5D4C3B2A_Start.json",
    "Start": "8C4F2E71-3B5A-4D9E-A1C2-7F6E5D4C3B2A_Start.json",
    "Info.xml": "5E0B7A19-2C4D-4E8F-9A1B-3C5D7E9F1A2B_Info.json",
    "Info": "5E0B7A19-2C4D-4E8F-9A1B-3C5D7E9F1A2B_Info.json"
  },
  "bundles": {
    "Willkommen": {"type": "slideshow", "entry": null,
      "pages": ["/content/Willkommen/slide1.jpg", "/content/Willkommen/slide3.jpg", "/content/Willkommen/slide2.jpg"],
      "durationSec": 24, "durationPerPageSec": 8, "autoLoop": true,
      "fill": "UniformToFill", "alignH": "Center", "alignV": "Center",
      "fillFullscreen": "Stretch", "alignHFullscreen": null, "alignVFullscreen": null,
      "playFull": false, "startFrame": null, "schedule": {"start": null, "end": null}},
    "Preisliste": {"type": "xps", "entry": null,
      "pages": ["/content/Preisliste/Preisliste_1.png", "/content/Preisliste/Preisliste_2.png", "/content/Preisliste/Preisliste_10.png"],
      "durationSec": 18, "durationPerPageSec": 6, "autoLoop": false,
      "fill": "Stretch", "alignH": null, "alignV": null,
      "fillFullscreen": "Stretch", "alignHFullscreen": null, "alignVFullscreen": null,
      "playFull": false, "startFrame": null, "schedule": {"start": null, "end": null}},
    "Imagefilm": {"type": "video", "entry": "/content/Imagefilm/imagefilm.mp4", "pages": [],
      "durationSec": 12, "durationPerPageSec": 12, "autoLoop": true,
      "fill": "Stretch", "alignH": null, "alignV": null,
      "fillFullscreen": null, "alignHFullscreen": null, "alignVFullscreen": null,
      "playFull": false, "startFrame": "/content/Imagefilm/imagefilm_start.jpg", "schedule": {"start": null, "end": null}},
    "Webseite": {"type": "html", "entry": "/content/Webseite/index.html", "pages": [],
      "durationSec": 20, "durationPerPageSec": 20, "autoLoop": false,
      "fill": null, "alignH": null, "alignV": null,
      "fillFullscreen": null, "alignHFullscreen": null, "alignVFullscreen": null,
      "playFull": false, "startFrame": null,
      "schedule": {"start": "2024-01-01T00:00:00", "end": "2099-12-31T23:59:59"},
      "htmlKind": "generic"},
    "Uhr": {"type": "html", "entry": "/content/Uhr/index.html", "pages": [],
      "durationSec": 3600, "durationPerPageSec": 3600, "autoLoop": false,
      "fill": null, "alignH": null, "alignV": null,
      "fillFullscreen": null, "alignHFullscreen": null, "alignVFullscreen": null,
      "playFull": false, "startFrame": null, "schedule": {"start": null, "end": null},
      "htmlKind": "clock", "clockColor": "#CC0BBBD8"},
    "Nachrichten": {"type": "html", "entry": "/content/Nachrichten/news.html", "pages": [],
      "durationSec": 60, "durationPerPageSec": 60, "autoLoop": false,
      "fill": null, "alignH": null, "alignV": null,
      "fillFullscreen": null, "alignHFullscreen": null, "alignVFullscreen": null,
      "playFull": false, "startFrame": null, "schedule": {"start": null, "end": null},
      "htmlKind": "newsgrid", "dataJs": "/content/Nachrichten/data.js"},
    "Laufband": {"type": "news", "entry": null, "pages": [],
      "durationSec": 60, "durationPerPageSec": 60, "autoLoop": false,
      "fill": null, "alignH": null, "alignV": null,
      "fillFullscreen": null, "alignHFullscreen": null, "alignVFullscreen": null,
      "playFull": false, "startFrame": null, "schedule": {"start": null, "end": null},
      "newsClass": "/content/Laufband/spot.class"},
    "Aktion": {"type": "image", "entry": null, "pages": ["/content/Aktion/aktion.jpg"],
      "durationSec": 8, "durationPerPageSec": 8, "autoLoop": false,
      "fill": "UniformToFill", "alignH": null, "alignV": null,
      "fillFullscreen": null, "alignHFullscreen": null, "alignVFullscreen": null,
      "playFull": false, "startFrame": null, "schedule": {"start": null, "end": null}}
  },
  "nav": {
    "7a3e9c21-5b4d-4f10-9e8a-2c6b1d0f4e31": {"target": "Info", "flyback": 30, "idle": "Start.xml"},
    "7a3e9c21-5b4d-4f10-9e8a-2c6b1d0f4e32": {"target": "Start", "flyback": 0, "idle": null}
  }
})";

// canvas and startPlaylist are compared by their dump text. Comparing dump text for each section
// entry also makes the key order inside every entry part of the check.
void compareManifest(const Json &actual, const Json &expected)
{
    // Collects the actual top-level keys in iteration order, so an extra, missing or reordered key
    // fails the comparison below.
    Json topKeys = Json::array();
    for (auto it = actual.begin(); it != actual.end(); ++it)
        topKeys.push_back(it.key());
    QCOMPARE(QString::fromStdString(topKeys.dump()),
             QStringLiteral(R"(["canvas","startPlaylist","playlists","bundles","nav"])"));
    QCOMPARE(QString::fromStdString(actual["canvas"].dump()), QString::fromStdString(expected["canvas"].dump()));
    QCOMPARE(QString::fromStdString(actual["startPlaylist"].dump()),
             QString::fromStdString(expected["startPlaylist"].dump()));
    for (const char *section : {"playlists", "bundles", "nav"}) {
        // Sections follow the listing order of the disk; their entries are compared by key.
        const auto a = asMap(actual[section]);
        const auto e = asMap(expected[section]);
        QStringList aKeys, eKeys;
        for (const auto &[k, v] : a)
            aKeys << QString::fromStdString(k);
        for (const auto &[k, v] : e)
            eKeys << QString::fromStdString(k);
        // Both key lists come from sorted maps, so this checks that the key sets are equal. After
        // it passes, a.at(k) cannot throw for any expected key.
        QCOMPARE(aKeys, eKeys);
        for (const auto &[k, v] : e)
            QCOMPARE(QString::fromStdString(a.at(k).dump()), QString::fromStdString(v.dump()));
    }
}

} // namespace

// Qt Test runs each private slot as one test. A slot ending in _data supplies the rows for the
// slot of the same name without the suffix.
class TestLibraryBuilder : public QObject
{
    Q_OBJECT

private slots:
    void demoStore();
    void brokenPiecesOnlyShrinkTheLibrary();
    void eventLoopRunsWhileTheWorkerBuilds();
    void listingErrorReachesTheCaller();
    void startPlaylist_data();
    void startPlaylist();
    void firstIdlePlaylistInListingOrder();
    void scanBundle_data();
    void scanBundle();
    void unpackBookkeepingIsNotContent();
    void playlistReadAndCache();
    void playlistFollowsANewGuidPrefix();
    void playlistFailures();
    void malformedPlaylistFailsOnlyItsSelection();
};

// Builds from a fresh copy of the demo store and compares the whole manifest. On failure the
// manifest is printed indented so the difference can be read.
void TestLibraryBuilder::demoStore()
{
    QTemporaryDir dir;
    copyTree(storeFixture, dir.path());
    const Library lib = build(dir.path());
    compareManifest(lib.manifest(), Json::parse(expectedDemoManifest));
    if (QTest::currentTestFailed())
        qInfo().noquote() << QString::fromStdString(lib.manifest().dump(2));

    // The selection of the start playlist reads its file through the library.
    Library copy = lib;
    // playlist() is called on a non-const copy because `lib` is const. It resolves the short name
    // "Start" through the manifest's playlists map.
    const auto run = runInLoop(copy.playlist(lib.startPlaylist()));
    QVERIFY2(run.value, qPrintable(run.error));
    // contentByRegion groups the playlist's spots by region id. The demo has 3 regions, and its
    // main region holds 2 spots.
    const RegionSpots content = model::contentByRegion(*run.value);
    QCOMPARE(content.size(), size_t(3));
    const SpotList &main = content.at(QStringLiteral("b1f0c6de-0001-4a51-8c3e-5f2a9d7e0001"));
    QCOMPARE(main.size(), size_t(2));
    for (const Spot &spot : main)
        QVERIFY2(lib.bundle(spot.source),
                 "every spot of the demo playlist names a bundle of the manifest");
}

void TestLibraryBuilder::brokenPiecesOnlyShrinkTheLibrary()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    copyTree(storeFixture, root);
    // Playlists: not UTF-8, not JSON, an array at top level, no name, not a .json file.
    QVERIFY(writeFile(root + "/playlists/Latin1.json", "{\"EinteilungName\": \"K\xfc" "che.xml\", \"Type\": \"Idle\"}"));
    QVERIFY(writeFile(root + "/playlists/Kaputt.json", "{\"EinteilungName\": \"Kaputt.xml\", "));
    QVERIFY(writeFile(root + "/playlists/Liste.json", "[{\"EinteilungName\": \"Liste.xml\"}]"));
    QVERIFY(writeFile(root + "/playlists/OhneName.json", "{\"Type\": \"Idle\"}"));
    QVERIFY(writeFile(root + "/playlists/notiz.txt", "{\"EinteilungName\": \"Notiz.xml\"}"));
    QVERIFY(QDir().mkpath(root + "/playlists/Ordner.json"));
    // Bundle folders that cannot be read as folders. Tests run as root, for whom permissions do
    // not stop reads, so "unreadable" is a file where a folder belongs, a dangling link and a
    // link loop.
    QVERIFY(writeFile(root + "/content/Streuner", "kein Ordner"));
    QVERIFY(QFile::link(root + "/content/gibt-es-nicht", root + "/content/Verwaist"));
    QVERIFY(QFile::link(root + "/content/Schleife", root + "/content/Schleife"));
    QVERIFY(QDir().mkpath(root + "/content/Leer"));
    // A class file of 0 bytes, and a 0-byte image among pages.
    QVERIFY(writeFile(root + "/content/Nullklasse/spot.class", ""));
    QVERIFY(writeFile(root + "/content/Nullklasse/bild.jpg", "jpg"));
    QVERIFY(writeFile(root + "/content/Seiten/doc.xps", "xps"));
    QVERIFY(writeFile(root + "/content/Seiten/doc_1.png", ""));
    QVERIFY(writeFile(root + "/content/Seiten/doc_2.png", "png"));
    // Navigation: a folder and a dangling link with page names.
    QVERIFY(QDir().mkpath(root + "/content/Navigation/ordner.html"));
    QVERIFY(QFile::link(root + "/content/Navigation/weg.txt", root + "/content/Navigation/weg.html"));

    // None of the broken pieces may fail the build. They only drop out of the manifest.
    const Library lib = build(root);
    const Json &m = lib.manifest();

    QCOMPARE(lib.startPlaylist(), QStringLiteral("Start"));
    // 4 entries: the fixture's two playlists, each listed under its full and its short name. None
    // of the six broken playlist files adds an entry.
    QCOMPARE(m["playlists"].size(), size_t(4));
    QCOMPARE(m["nav"].size(), size_t(2));
    for (const char *gone : {"Streuner", "Verwaist", "Schleife", "Leer"})
        QVERIFY2(!lib.bundle(QLatin1String(gone)), gone);
    // 10 = the 8 demo bundles plus Nullklasse and Seiten. The unreadable folders, the empty folder
    // and the Navigation page tricks add nothing.
    QCOMPARE(m["bundles"].size(), size_t(10));

    // The 0-byte class file does not stop the folder from becoming a bundle. It falls back to an
    // image bundle of its files with a 10 s duration.
    const Json *nullClass = lib.bundle(QStringLiteral("Nullklasse"));
    QVERIFY(nullClass);
    QCOMPARE(QString::fromStdString((*nullClass)["type"].get<std::string>()), QStringLiteral("image"));
    QCOMPARE((*nullClass)["durationSec"].get<int>(), 10);
    QCOMPARE(QString::fromStdString((*nullClass)["pages"].dump()), QStringLiteral(R"(["/content/Nullklasse/bild.jpg"])"));

    const Json *pages = lib.bundle(QStringLiteral("Seiten"));
    QVERIFY(pages);
    // doc_1.png has 0 bytes, so only doc_2.png remains as a page.
    QCOMPARE(QString::fromStdString((*pages)["pages"].dump()), QStringLiteral(R"(["/content/Seiten/doc_2.png"])"));
}

// Builds 600 bundles, each with a two-image slideshow class file, and checks that all are scanned
// while the loop kept ticking.
void TestLibraryBuilder::eventLoopRunsWhileTheWorkerBuilds()
{
    // Big enough that building takes many milliseconds on any machine.
    QTemporaryDir dir;
    const QByteArray cls = classFile("ImageSlideShow", "<S><FileNameList><string>b.jpg</string><string>a.jpg</string></FileNameList>"
                                                       "<Duration><Seconds>9</Seconds></Duration></S>");
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    // The class file is written as UTF-16LE behind the FF FE byte-order mark, so the builder has
    // to decode that encoding for the bundles to count as slideshows.
    const QByteArray cls16 = "\xFF\xFE" + QByteArray(utf16.encode(QString::fromUtf8(cls)));
    for (int i = 0; i < 600; ++i) {
        const QString b = dir.path() + QStringLiteral("/content/B%1/").arg(i);
        QVERIFY(writeFile(b + "spot.class", cls16));
        QVERIFY(writeFile(b + "a.jpg", "jpg"));
        QVERIFY(writeFile(b + "b.jpg", "jpg"));
    }
    const auto run = runInLoop(buildLibrary(LocalSource(dir.path())));
    QVERIFY2(run.value, qPrintable(run.error));
    QCOMPARE(run.value->manifest()["bundles"].size(), size_t(600));
    // ticks rises only if the event loop handled the timer during the wait, meaning the build did
    // not block the calling thread the whole time.
    QVERIFY2(run.ticks > 0, "the event loop must keep running while the manifest is built");
}

void TestLibraryBuilder::listingErrorReachesTheCaller()
{
#ifndef Q_OS_UNIX
    QSKIP("uses the descriptor limit to make listing fail");
#else
    // As root no permission stops a listing; running out of file descriptors does. The limit
    // is set to the lowest free descriptor, so opening the "playlists" folder fails (EMFILE)
    // on the worker and again on the calling thread.
    QTemporaryDir dir;
    copyTree(storeFixture, dir.path());
    // QTest fails the test if this expected debug message is never logged, so the fallback from
    // the worker to the calling thread is part of what is checked.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral(
        "^qiro/lib: Manifest-Isolate nicht verfügbar \\(Ordner nicht lesbar: .*playlists.*\\) — im Haupt-Isolate\\.$")));

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup(0) returns the lowest free descriptor number. Example: with 0..9 open it returns 10, and
    // once 10 is closed, a soft limit of 10 makes every further open fail with EMFILE.
    const int lowestFree = dup(0);
    QVERIFY(lowestFree > 0);
    close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(lowestFree);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &tight), 0);
    auto run = runInLoop(buildLibrary(LocalSource(dir.path())));
    // The limit is restored right after the build and before any check. A failing QVERIFY returns
    // early and would otherwise leave the process unable to open files.
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &saved), 0);

    QVERIFY(!run.value);
    QVERIFY2(run.error.startsWith(QStringLiteral("Ordner nicht lesbar: ")), qPrintable(run.error));
#endif
}

void TestLibraryBuilder::startPlaylist_data()
{
    // file name → playlist document, all written to "playlists"
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("playlists"); // expected map, compared by key

    // The start playlist is the one with Type 2. The short name drops the ".XML" suffix regardless
    // of case, so "Pause.XML" becomes "Pause".
    QTest::newRow("Type 2 marks the start playlist")
        << QStringList{"a.json", R"({"EinteilungName": "Aaa.xml"})", "b.json", R"({"EinteilungName": "Pause.XML", "Type": 2})"}
        << "Pause" << R"({"Aaa.xml": "a.json", "Aaa": "a.json", "Pause.XML": "b.json", "Pause": "b.json"})";
    // "idle" in lowercase does not count as Idle, so the start is the smallest key in ordinal
    // order. "S" (0x53) sorts before "a" (0x61), and "Start" sorts before "Start.xml".
    QTest::newRow("Type text is case-sensitive; smallest key in ordinal order, short names included")
        << QStringList{"z.json", R"({"EinteilungName": "Start.xml", "Type": "idle"})",
                       "y.json", R"({"EinteilungName": "alpha"})"}
        << "Start" << R"({"Start.xml": "z.json", "Start": "z.json", "alpha": "y.json"})";
    // "Info" is already taken by x.json, so y.JSON adds only its full name. The upper-case
    // extension still counts as a JSON file.
    QTest::newRow("a short name already used keeps its file")
        << QStringList{"x.json", R"({"EinteilungName": "Info"})", "y.JSON", R"({"EinteilungName": "Info.xml"})"}
        << "Info" << R"({"Info": "x.json", "Info.xml": "y.JSON"})";
    // The number 2024 is used as its text.
    QTest::newRow("numeric playlist name is its text")
        << QStringList{"n.json", R"({"EinteilungName": 2024, "Type": "Idle"})"} << "2024" << R"({"2024": "n.json"})";
    // Without a "playlists" folder the manifest still has an empty start and an empty map.
    QTest::newRow("no playlists: empty start") << QStringList{} << "" << "{}";
}

void TestLibraryBuilder::startPlaylist()
{
    QFETCH(QStringList, files);
    QFETCH(QString, start);
    QFETCH(QString, playlists);
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/playlists");
    // Elements alternate between file name and content. An odd element left at the end is ignored.
    for (qsizetype i = 0; i + 1 < files.size(); i += 2)
        QVERIFY(writeFile(dir.path() + "/playlists/" + files[i], files[i + 1].toUtf8()));
    // buildManifest runs synchronously on this thread, without Library or an event loop.
    const Json manifest = library_builder::buildManifest(dir.path());
    QCOMPARE(QString::fromStdString(manifest["startPlaylist"].get<std::string>()), start);
    // Compared with sorted keys: the listing order of the disk decides the map's order.
    QCOMPARE(QString::fromStdString(nlohmann::json(manifest["playlists"]).dump()),
             QString::fromStdString(nlohmann::json::parse(playlists.toStdString()).dump()));
}

// Both files are Idle, so the winner depends on listing order. The test asks the file system which
// one comes first instead of assuming an order.
void TestLibraryBuilder::firstIdlePlaylistInListingOrder()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.path() + "/playlists/one.json", R"({"EinteilungName": "Eins.xml", "Type": "Idle"})"));
    QVERIFY(writeFile(dir.path() + "/playlists/two.json", R"({"EinteilungName": "Zwei.xml", "Type": "Idle"})"));
    const QString first = firstListed(dir.path() + "/playlists", {"one.json", "two.json"});
    const Json manifest = library_builder::buildManifest(dir.path());
    QCOMPARE(QString::fromStdString(manifest["startPlaylist"].get<std::string>()),
             first == QLatin1String("one.json") ? QStringLiteral("Eins") : QStringLiteral("Zwei"));
}

void TestLibraryBuilder::scanBundle_data()
{
    // files: "name" (4 bytes), "name:0" (empty) or "name=text"; class: inner XML of spot.class
    // ("" for none) after its SerType; expected: the keys to check ("<absent>": key missing).
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");

    QTest::newRow("only preview and thumbnail: an image without pages")
        << QStringList{"preview.png", "thumbnail.jpg"} << R"({"type": "image", "pages": []})";
    // Pages follow the number after the document stem, so 10 comes after 2. Other_3.png does not
    // match the Doc stem and is left out.
    QTest::newRow("document pages in numeric order, not text order")
        << QStringList{"Doc.xps", "Doc_10.png", "Doc_2.png", "Doc_1.png", "Other_3.png"}
        << R"({"type": "xps", "entry": null, "pages": ["/content/B/Doc_1.png", "/content/B/Doc_2.png", "/content/B/Doc_10.png"]})";
    // preview.png takes the place of Doc_1.png as the first page.
    QTest::newRow("a preview stands in for page 1")
        << QStringList{"Doc.xps", "Doc_1.png", "Doc_2.png", "Doc_10.png", "preview.png"}
        << R"({"pages": ["/content/B/preview.png", "/content/B/Doc_2.png", "/content/B/Doc_10.png"]})";
    // Only Doc.xps is chosen, and only its pages are listed. Atemp_1.png stays out.
    QTest::newRow("a temp document is not picked as the document")
        << QStringList{"Atemp.xps", "Doc.xps", "Atemp_1.png", "Doc_1.png"}
        << R"({"type": "xps", "pages": ["/content/B/Doc_1.png"]})";
    // The class lists a.jpg and c.jpg. a.jpg has 0 bytes and drops out, and b.jpg is not listed,
    // so c.jpg is the only page.
    QTest::newRow("0-byte images are never pages")
        << QStringList{"a.jpg:0", "b.jpg", "c.jpg", "spot.class=ImageSlideShow|<S><FileNameList><string>a.jpg</string><string>c.jpg</string></FileNameList></S>"}
        << R"({"type": "slideshow", "pages": ["/content/B/c.jpg"]})";
    // With no FileNameList, pages are sorted by lowercased name ("a.jpg" before "b.jpg"), and the
    // preview image is left out.
    QTest::newRow("slideshow without list: content images by lowercased name")
        << QStringList{"B.jpg", "a.jpg", "preview.jpg"} << R"({"type": "slideshow", "pages": ["/content/B/a.jpg", "/content/B/B.jpg"]})";
    // An unknown SerType falls back to the files. A duration of 0 seconds becomes the default of
    // 10.
    QTest::newRow("unknown class type with a video: video, entry that file")
        << QStringList{"clip.MP4", "spot.class=Weather|<W><Duration><Seconds>0</Seconds></Duration></W>"}
        << R"({"type": "video", "entry": "/content/B/clip.MP4", "durationSec": 10, "durationPerPageSec": 10})";
    // StartFileName "z.JPG" matches Z.jpg, which becomes the only page. DurationPerPage sets 4
    // while durationSec stays 10.
    QTest::newRow("start file matched in any case")
        << QStringList{"a.jpg", "Z.jpg", "spot.class=Image|<I><StartFileName>z.JPG</StartFileName><DurationPerPage><Seconds>4</Seconds></DurationPerPage></I>"}
        << R"({"type": "image", "pages": ["/content/B/Z.jpg"], "durationSec": 10, "durationPerPageSec": 4})";
    // INDEX.html is chosen as the entry over a.html, even though "a" sorts first.
    QTest::newRow("html entry: index.html before other pages")
        << QStringList{"a.html=<p>", "INDEX.html=<p>"} << R"({"type": "html", "entry": "/content/B/INDEX.html", "htmlKind": "generic", "webUrl": "<absent>"})";
    // The PageUrl text is trimmed of surrounding spaces.
    QTest::newRow("page URL without entry: generic with web URL")
        << QStringList{"spot.class=Url|<U><PageUrl> https://example.org/a?b=1 </PageUrl></U>"}
        << R"({"type": "html", "entry": null, "htmlKind": "generic", "webUrl": "https://example.org/a?b=1"})";
    QTest::newRow("no entry and no page URL: no html kind")
        << QStringList{"spot.class=Html|<H/>"} << R"({"type": "html", "htmlKind": "<absent>"})";
    // The "dot" class marks a clock, but "color: #fff" in this form is not taken as a declared
    // colour.
    QTest::newRow("clock by dot class, no colour declared")
        << QStringList{"index.html=<i class=\"dot\"></i> color: #fff"} << R"({"htmlKind": "clock", "clockColor": "<absent>"})";
    // A clock page with a PageUrl still counts as a clock, and its colour comes from the quoted
    // value.
    QTest::newRow("clock takes precedence over a web URL")
        << QStringList{"index.html=<b class='handV'></b>{color:'#ff0000'}", "spot.class=Html|<H><PageUrl>http://x</PageUrl></H>"}
        << R"({"htmlKind": "clock", "clockColor": "#ff0000", "webUrl": "<absent>"})";
    // index.html wins as the entry, so news.html and data.js do not make this a news grid.
    QTest::newRow("news grid needs news.html as the entry")
        << QStringList{"index.html=<p>", "data.js=var n;", "news.html=<p>"} << R"({"htmlKind": "generic", "dataJs": "<absent>"})";
    // Upper-case "News.html" still counts as a news grid, and its data file is recorded under its
    // exact name.
    QTest::newRow("news grid data file under its own name")
        << QStringList{"News.html=<p>", "Data.JS=var n;"} << R"({"htmlKind": "newsgrid", "dataJs": "/content/B/Data.JS"})";
    // A News class makes a news bundle that records its class file. The preview image does not
    // become a page.
    QTest::newRow("news bundle names its class file")
        << QStringList{"preview.png", "Spot.CLASS=News|<N/>"} << R"({"type": "news", "newsClass": "/content/B/Spot.CLASS", "pages": []})";
    // The start frame is matched regardless of case even at 0 bytes. 0001-01-01 maps to a null
    // start, and the end date is trimmed.
    QTest::newRow("start frame and schedule")
        << QStringList{"v.webm", "still.png:0", "spot.class=Video|<V><StartFrameImageFileName>STILL.png</StartFrameImageFileName>"
                                              "<StartDate>0001-01-01T00:00:00</StartDate><EndDate> 2030-05-01T12:00:00 </EndDate></V>"}
        << R"({"entry": "/content/B/v.webm", "startFrame": "/content/B/still.png", "schedule": {"start": null, "end": "2030-05-01T12:00:00"}})";
}

void TestLibraryBuilder::unpackBookkeepingIsNotContent()
{
    // A folder that holds only the sync's marker of a whole unpack (an archive without usable
    // entries) is no bundle; beside content the marker is not one of the bundle's files.
    QTemporaryDir dir;
    const QString folder = dir.path() + "/B";
    QDir().mkpath(folder + "/.qiro-unpacking");
    QVERIFY(writeFile(folder + "/.qiro-unpacked", "0123456789abcdef0123456789abcdef"));
    // scanBundle yields nothing for a folder whose only entries are the unpack markers.
    QVERIFY(!library_builder::scanBundle(folder, QStringLiteral("B")));

    // Once real content exists, the markers are ignored and the folder scans as a plain video
    // bundle.
    QVERIFY(writeFile(folder + "/clip.mp4", "data"));
    const auto entry = library_builder::scanBundle(folder, QStringLiteral("B"));
    QVERIFY(entry);
    QCOMPARE(QString::fromStdString(entry->value("type", "")), QStringLiteral("video"));
    QCOMPARE(QString::fromStdString(entry->value("entry", "")), QStringLiteral("/content/B/clip.mp4"));
}

void TestLibraryBuilder::scanBundle()
{
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString folder = dir.path() + "/B";
    QDir().mkpath(folder);
    for (const QString &item : files) {
        const qsizetype eq = item.indexOf(u'=');
        // The text after the first "=" is the content, so the content itself may contain "=". A
        // "=" at position 0 does not count as a separator.
        if (eq > 0) {
            QString text = item.mid(eq + 1);
            QByteArray bytes = text.toUtf8();
            // A .class file's content is split at "|" into the SerType and the inner XML, then
            // wrapped by classFile.
            if (item.left(eq).endsWith(QLatin1String(".class"), Qt::CaseInsensitive)) {
                const QStringList parts = text.split(u'|');
                bytes = classFile(parts[0].toUtf8(), parts[1].toUtf8());
            }
            QVERIFY(writeFile(folder + u'/' + item.left(eq), bytes));
        } else if (item.endsWith(QLatin1String(":0"))) {
            QVERIFY(writeFile(folder + u'/' + item.chopped(2), ""));
        } else {
            // Plain names get the 4 bytes "data", so they are not treated as empty files.
            QVERIFY(writeFile(folder + u'/' + item, "data"));
        }
    }
    const auto entry = library_builder::scanBundle(folder, QStringLiteral("B"));
    QVERIFY(entry);
    const Json want = Json::parse(expected.toStdString());
    for (auto it = want.begin(); it != want.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        // "<absent>" is a marker in the expected JSON: the key must not appear in the entry at
        // all.
        if (it.value() == "<absent>") {
            QVERIFY2(!entry->contains(it.key()), qPrintable(key + " should be absent: " + QString::fromStdString(entry->dump())));
            continue;
        }
        QVERIFY2(entry->contains(it.key()), qPrintable(key + " missing: " + QString::fromStdString(entry->dump())));
        // The key is prefixed on both sides so a mismatch report names the key that differed.
        QCOMPARE(key + " = " + QString::fromStdString((*entry)[it.key()].dump()),
                 key + " = " + QString::fromStdString(it.value().dump()));
    }
}

void TestLibraryBuilder::playlistReadAndCache()
{
    QTemporaryDir dir;
    copyTree(storeFixture, dir.path());
    Library lib = build(dir.path());

    // The short name "Info" resolves to the file listed for "Info.xml", and the document read is
    // that playlist.
    const auto byShortName = runInLoop(lib.playlist(QStringLiteral("Info")));
    QVERIFY2(byShortName.value, qPrintable(byShortName.error));
    QCOMPARE(QString::fromStdString((*byShortName.value)["EinteilungName"].get<std::string>()), QStringLiteral("Info.xml"));

    // Once read, a document is served from the cache, even when its file is gone.
    QVERIFY(QFile::remove(dir.path() + "/playlists/5E0B7A19-2C4D-4E8F-9A1B-3C5D7E9F1A2B_Info.json"));
    const auto again = runInLoop(lib.playlist(QStringLiteral("Info")));
    QVERIFY2(again.value, qPrintable(again.error));
    QCOMPARE(dump(*again.value), dump(*byShortName.value));
    // The cache is per name: the full name was never read and now fails.
    const auto fullName = runInLoop(lib.playlist(QStringLiteral("Info.xml")));
    QVERIFY(!fullName.value);
    // The error names the path relative to the store root, and the failure shows that each name
    // has its own cache entry.
    QVERIFY2(fullName.error.startsWith(QStringLiteral("Datei nicht lesbar: /playlists/5E0B7A19")), qPrintable(fullName.error));
}

// Replaces the start playlist file with two files that have GUID prefixes and one without a
// prefix, each given a different modification time.
void TestLibraryBuilder::playlistFollowsANewGuidPrefix()
{
    QTemporaryDir dir;
    copyTree(storeFixture, dir.path());
    Library lib = build(dir.path());
    const QString pl = dir.path() + "/playlists/";
    QVERIFY(QFile::remove(pl + "8C4F2E71-3B5A-4D9E-A1C2-7F6E5D4C3B2A_Start.json"));
    QVERIFY(writeFile(pl + "00000000-1111-2222-3333-444444444444_Start.json", R"({"EinteilungName": "Start.xml", "Version": "alt"})"));
    QVERIFY(writeFile(pl + "99999999-1111-2222-3333-444444444444_Start.json", R"({"EinteilungName": "Start.xml", "Version": "neu"})"));
    QVERIFY(writeFile(pl + "Start.json", R"({"EinteilungName": "Start.xml", "Version": "ohne GUID"})"));
    const QDateTime now = QDateTime::currentDateTime();
    setModified(pl + "00000000-1111-2222-3333-444444444444_Start.json", now.addSecs(-60));
    setModified(pl + "99999999-1111-2222-3333-444444444444_Start.json", now);
    setModified(pl + "Start.json", now.addSecs(60));

    const auto run = runInLoop(lib.playlist(QStringLiteral("Start")));
    QVERIFY2(run.value, qPrintable(run.error));
    // "neu" wins: it is the newer of the two prefixed files. Start.json is newest of all but has
    // no GUID prefix and is not chosen.
    QCOMPARE(QString::fromStdString((*run.value)["Version"].get<std::string>()), QStringLiteral("neu"));
}

void TestLibraryBuilder::playlistFailures()
{
    QTemporaryDir dir;
    copyTree(storeFixture, dir.path());
    Library lib = build(dir.path());
    const QString pl = dir.path() + "/playlists/";

    const auto unknown = runInLoop(lib.playlist(QStringLiteral("Nirgendwo.xml")));
    QVERIFY(!unknown.value);
    // An unknown name fails with this exact message, without touching the disk.
    QCOMPARE(unknown.error, QStringLiteral("Playlist unbekannt: Nirgendwo.xml"));

    // Malformed content is not a missing file: no fallback, the error is passed on, nothing
    // is cached, and a repaired file is read on the next call.
    const QString startFile = pl + "8C4F2E71-3B5A-4D9E-A1C2-7F6E5D4C3B2A_Start.json";
    // The valid file is moved aside so it can be restored later. The newer 9999… file with the
    // same suffix shows that malformed content does not fall back to another file.
    QFile::rename(startFile, startFile + ".bak");
    QVERIFY(writeFile(startFile, "{\"EinteilungName\": "));
    QVERIFY(writeFile(pl + "99999999-1111-2222-3333-444444444444_Start.json", R"({"EinteilungName": "Start.xml"})"));
    const auto broken = runInLoop(lib.playlist(QStringLiteral("Start")));
    QVERIFY(!broken.value);
    QVERIFY2(broken.error.startsWith(QStringLiteral("Ungültiges JSON in /playlists/8C4F2E71")), qPrintable(broken.error));
    QFile::remove(startFile);
    QFile::rename(startFile + ".bak", startFile);
    QFile::remove(pl + "99999999-1111-2222-3333-444444444444_Start.json");
    // Succeeds only because the earlier failure was not cached, so the restored file is read
    // again.
    const auto repaired = runInLoop(lib.playlist(QStringLiteral("Start")));
    QVERIFY2(repaired.value, qPrintable(repaired.error));

    // A missing file with no newer file of the same suffix fails with the file error.
    QFile::remove(pl + "5E0B7A19-2C4D-4E8F-9A1B-3C5D7E9F1A2B_Info.json");
    // After the 9999… file was removed, no other file ends in _Info.json, so the missing file
    // fails with the read error.
    const auto gone = runInLoop(lib.playlist(QStringLiteral("Info")));
    QVERIFY(!gone.value);
    QVERIFY2(gone.error.startsWith(QStringLiteral("Datei nicht lesbar: /playlists/5E0B7A19")), qPrintable(gone.error));
}

// A document whose "Body" is not an object still counts as a playlist and can be read. The error
// appears only when contentByRegion interprets it, and other playlists stay usable.
void TestLibraryBuilder::malformedPlaylistFailsOnlyItsSelection()
{
    QTemporaryDir dir;
    copyTree(storeFixture, dir.path());
    writeFile(dir.path() + "/playlists/Kaputt.json",
              R"({"EinteilungName": "Kaputt.xml", "Head": {"Switch": {"Layouts": []}}, "Body": "Text statt Objekt"})");
    Library lib = build(dir.path());
    QVERIFY(lib.hasPlaylist(QStringLiteral("Kaputt")));

    // playlist() only reads and parses JSON, so the structural problem passes here.
    const auto doc = runInLoop(lib.playlist(QStringLiteral("Kaputt")));
    QVERIFY2(doc.value, qPrintable(doc.error));
    QString error;
    try {
        model::contentByRegion(*doc.value);
    } catch (const ContentError &e) {
        error = e.message();
    }
    QCOMPARE(error, QStringLiteral("Playlist fehlerhaft: \"Body\" ist kein Objekt"));

    // Start still yields its 3 regions after the broken playlist failed.
    const auto start = runInLoop(lib.playlist(QStringLiteral("Start")));
    QVERIFY2(start.value, qPrintable(start.error));
    QCOMPARE(model::contentByRegion(*start.value).size(), size_t(3));
}

// Runs the tests with a QCoreApplication and no GUI. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestLibraryBuilder)
#include "test_library_builder.moc"
