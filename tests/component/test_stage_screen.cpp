// The stage's policy on a real library in a temp folder under a hand-moved clock: scale and
// letter-boxing, ZIndex order, navigation with its failure text, only the latest navigation
// winning (also against the flyback), flyback with its exclusions, the schedule timer's delay,
// the region rows QML draws, the warm pool's choice of regions and their placement (one slot set
// per playlist file, a cap on live web pages, ad-hoc spots in pooled regions), the regions'
// sequencers, a page switch that waits until the new page has been drawn, and a layout of
// thousands of regions (only the first 500 are drawn).
#include "support/await_task.h"
#include "support/test_files.h"

#include "stage/stage_screen.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace test_files;
using namespace std::chrono_literals;

namespace {

Json j(const char *text)
{
    return Json::parse(text);
}

// A playlist with the given regions (layout) and sequences (body).
std::string playlist(const std::string &regions, const std::string &sequences)
{
    return R"({"Head": {"Switch": {"Layouts": {"Backcolor": "#FF102030", "Regionen": )" + regions
         + R"(}}}, "Body": {"Exclusives": {"Pars": {"Sequenzen": )" + sequences + "}}}}";
}

// A wall clock that can jump (time sync, a changed time zone) while its timers keep counting,
// as real timers do; it records every wait it is asked for.
class JumpingClock : public Clock
{
public:
    explicit JumpingClock(QDateTime start) : timers(std::move(start)) {}

    QDateTime now() const override { return timers.now().addMSecs(jumpMs); }
    int start(std::chrono::milliseconds delay, Callback callback) override
    {
        waits.push_back(delay);
        return timers.start(delay, std::move(callback));
    }
    void cancel(int id) override { timers.cancel(id); }

    ManualClock timers;
    qint64 jumpMs = 0;
    std::vector<std::chrono::milliseconds> waits;
};

} // namespace

class TestStageScreen : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void scaleAndOrder_data();
    void scaleAndOrder();
    void regionsInZIndexOrder();
    void navigationFailureKeepsThePage();
    void malformedBodyKeepsThePage();
    void overlappingNavigationsLatestWins();
    void tapRacingTheFlybackWins();
    void flybackReturnsToTheIdlePage();
    void flybackExclusions_data();
    void flybackExclusions();
    void scheduleDelay_data();
    void scheduleDelay();
    void scheduleBoundaryRebuildsTheRegions();
    void farScheduleBoundaryIsCheckedHourly();
    void regionRowsStayWhileThePageStays();
    void poolableRegions_data();
    void poolableRegions();
    void warmPoolPlacesSlots();
    void thousandsOfRegionsShowTheFirst500();
    void playlistAliases_data();
    void playlistAliases();
    void oneSlotSetPerPlaylist();
    void liveWebPagesAreCapped();
    void adHocSpotPlaysInAPooledRegion();
    void pageSwitchWaitsUntilDrawn();
    void pageSwitchHoldsProofOfPlay();

private:
    std::unique_ptr<StageScreen> makeStage(bool warmPool = false);
    void navigate(StageScreen &stage, const QString &name, int flyback = 0,
                  std::optional<QString> idle = std::nullopt);
    // "Big": Info's layout in a playlist large enough that reading it takes far longer than
    // showing a page read before.
    void writeBigPlaylist();
    // The library of the temp folder, with "Bald" scheduled to start at `baldStart`.
    void makeLibrary(const QDateTime &baldStart);

    std::unique_ptr<QTemporaryDir> _dir;
    std::optional<Library> _library;
    ManualClock _clock;
    // Outlives the test's stage and the sequencers it leaves for deferred deletion.
    JumpingClock _jumping{_clock.now()};
    QList<PlayerEvent> _events;
};

void TestStageScreen::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    _events.clear();
    const QString root = _dir->path();
    QVERIFY(writeFile(root + "/playlists/start.json",
              QByteArray::fromStdString(playlist(
                  R"([{"Id": "B", "ZIndex": 2, "Left": 100, "Top": 0, "Width": 1000, "Height": 500},
                      {"Id": "N", "SektorTyp": 8, "Left": 0, "Top": 0, "Width": 100, "Height": 100},
                      {"Id": "A", "Left": 0, "Top": 500, "Width": 3840, "Height": 1660, "ZIndex": 1}])",
                  R"([{"Region": "A", "Content": [{"Source": "Bild"}, {"Source": "Bald"}]},
                      {"Region": "B", "Content": {"Source": "Bild"}}])"))));
    QVERIFY(writeFile(root + "/playlists/info.json",
              QByteArray::fromStdString(playlist(
                  R"([{"Id": "W", "Left": 0, "Top": 0, "Width": 1920, "Height": 1080},
                      {"Id": "R", "Rotation": 90, "Left": 1920, "Top": 0, "Width": 1920, "Height": 1080}])",
                  R"([{"Region": "W", "Content": {"Source": "Web"}},
                      {"Region": "R", "Content": {"Source": "Web"}}])"))));
    // Web region W with an ad-hoc picture from one to two minutes from now; region Z plays only
    // that picture.
    const QDateTime from = _clock.now().addSecs(60);
    const QDateTime to = _clock.now().addSecs(120);
    const std::string adHoc = QStringLiteral(R"({"AdHocContainerId": "K", "Year": %1, "Month": %2, "Day": %3,
        "CanStartTime": {"Hours": %4, "Minutes": %5, "Seconds": %6, "Milliseconds": %7},
        "NeedStartTime": {"Hours": %8, "Minutes": %9, "Seconds": %10, "Milliseconds": %11},
        "Containers": {"Id": "C", "ContentList": {"Id": "E", "Xap": {"Source": "Bild", "FileSource": "F"}}}})")
        .arg(from.date().year()).arg(from.date().month()).arg(from.date().day())
        .arg(from.time().hour()).arg(from.time().minute()).arg(from.time().second()).arg(from.time().msec())
        .arg(to.time().hour()).arg(to.time().minute()).arg(to.time().second()).arg(to.time().msec())
        .toStdString();
    QVERIFY(writeFile(root + "/playlists/aktion.json",
              QByteArray::fromStdString(playlist(
                  R"([{"Id": "W", "Left": 0, "Top": 0, "Width": 1920, "Height": 1080},
                      {"Id": "Z", "Left": 0, "Top": 1080, "Width": 100, "Height": 100}])",
                  R"([{"Region": "W", "Content": {"Source": "Web"}, "AdHocContent": )" + adHoc + R"(},
                      {"Region": "Z", "AdHocContent": )" + adHoc + "}]"))));
    QVERIFY(writeFile(root + "/content/Bild/a.png", QByteArray("png")));
    makeLibrary(_clock.now().addSecs(600));
}

void TestStageScreen::makeLibrary(const QDateTime &baldStart)
{
    const QString root = _dir->path();
    const QString soon = baldStart.toString(Qt::ISODate);
    const Json manifest = Json::parse(QStringLiteral(R"({
        "startPlaylist": "Start",
        "playlists": {"Start": "start.json", "Start.xml": "start.json", "Info.xml": "info.json", "Info": "info.json",
                      "Big": "big.json", "Kaputt": "broken.json", "Aktion": "aktion.json"},
        "bundles": {
          "Bild": {"type": "image", "durationSec": 5, "pages": ["/content/Bild/a.png"]},
          "Bald": {"type": "image", "durationSec": 5, "pages": ["/content/Bild/a.png"],
                   "schedule": {"start": "%1"}},
          "Web": {"type": "html", "htmlKind": "generic", "webUrl": "http://127.0.0.1:9/"}
        },
        "nav": {"N": {"target": "Info", "flyback": 30, "idle": "Start.xml"}}
    })").arg(soon).toStdString());
    _library.emplace(LocalSource(root), manifest);
}

std::unique_ptr<StageScreen> TestStageScreen::makeStage(bool warmPool)
{
    return std::make_unique<StageScreen>(
        *_library, warmPool, [this](const PlayerEvent &e) { _events << e; }, nullptr, _clock);
}

void TestStageScreen::navigate(StageScreen &stage, const QString &name, int flyback, std::optional<QString> idle)
{
    const QString error = awaitVoid(stage.navigate(name, flyback, idle), 20000);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestStageScreen::writeBigPlaylist()
{
    std::string pad = "[0";
    pad.reserve(12'000'000);
    for (int i = 1; i < 2'500'000; ++i)
        pad += ',' + std::to_string(i % 1000);
    pad += ']';
    std::string text = playlist(R"([{"Id": "W", "Left": 0, "Top": 0, "Width": 1920, "Height": 1080}])",
                                R"([{"Region": "W", "Content": {"Source": "Bild"}}])");
    text.insert(1, R"("Pad": )" + pad + ",");
    QVERIFY(writeFile(_dir->path() + "/playlists/big.json", QByteArray::fromStdString(text)));
}

void TestStageScreen::scaleAndOrder_data()
{
    QTest::addColumn<QSizeF>("window");
    QTest::addColumn<double>("scale");
    QTest::newRow("1920 × 1200 shows the 4K canvas at half size, bars above and below") << QSizeF(1920, 1200) << 0.5;
    QTest::newRow("portrait 1080 × 1920 is limited by the width") << QSizeF(1080, 1920) << 1080.0 / 3840.0;
    QTest::newRow("an empty window gives nothing") << QSizeF(0, 720) << 0.0;
}

void TestStageScreen::scaleAndOrder()
{
    QFETCH(QSizeF, window);
    QFETCH(double, scale);
    QCOMPARE(stage::stageScale(window.width(), window.height(), 3840, 2160), scale);
}

void TestStageScreen::regionsInZIndexOrder()
{
    const Json layout = j(R"({"Regionen": [{"Id": "two", "ZIndex": 2}, {"Id": "none"}, {"Id": "one", "ZIndex": "1"},
                                           {"Id": "none2"}]})");
    QStringList ids;
    for (const Json &r : stage::sortedRegions(layout))
        ids << QString::fromStdString(r["Id"].get<std::string>());
    QCOMPARE(ids, (QStringList{"none", "none2", "one", "two"}));

    auto stage = makeStage();
    stage->setViewport(1920, 1200);
    navigate(*stage, "Start");
    QCOMPARE(stage->target(), QStringLiteral("Start"));
    QCOMPARE(stage->layoutColor(), QColor(0x10, 0x20, 0x30));
    QStringList drawn;
    for (const auto &row : stage->regions()->rows())
        drawn << row.regionId;
    QCOMPARE(drawn, (QStringList{"N", "A", "B"}));
    // Region A plays one spot now (the other starts in ten minutes), B its one spot.
    QVERIFY(stage->regionContent("A"));
    QCOMPARE(int(stage->regionContent("A")->views().size()), 1);
    QVERIFY(stage->regionContent("B"));
    QVERIFY(!stage->regionContent("N"));
}

void TestStageScreen::navigationFailureKeepsThePage()
{
    auto stage = makeStage();
    navigate(*stage, "Start");
    QTest::ignoreMessage(QtDebugMsg, "qiro/nav: navigate -> \"Nirgendwo\" (flyback=0s, idle=null)");
    QTest::ignoreMessage(QtDebugMsg, "qiro/nav: navigate \"Nirgendwo\" FEHLER: Playlist unbekannt: Nirgendwo");
    navigate(*stage, "Nirgendwo");
    QCOMPARE(stage->target(), QStringLiteral("Start"));
    QCOMPARE(stage->error(), QStringLiteral("Navigation Nirgendwo: Playlist unbekannt: Nirgendwo"));
    // The next success clears the message.
    navigate(*stage, "Info");
    QCOMPARE(stage->error(), QString());
}

void TestStageScreen::malformedBodyKeepsThePage()
{
    // A layout whose body is not an object: the playlist cannot be read.
    QVERIFY(writeFile(_dir->path() + "/playlists/broken.json",
              QByteArray(R"({"Head": {"Switch": {"Layouts": {"Backcolor": "#FF00FF00", "Regionen":
                             [{"Id": "X", "Left": 0, "Top": 0, "Width": 100, "Height": 100}]}}},
                             "Body": 5})")));
    auto stage = makeStage();
    navigate(*stage, "Start");
    RegionContent *a = stage->regionContent("A");
    const int serial = stage->pageSerial();
    const QColor colour = stage->layoutColor();
    QSignalSpy pageChanged(stage.get(), &StageScreen::pageChanged);

    navigate(*stage, "Kaputt");
    QCOMPARE(stage->target(), QStringLiteral("Start"));
    QCOMPARE(stage->pageSerial(), serial);
    QCOMPARE(stage->layoutColor(), colour);
    QCOMPARE(pageChanged.count(), 0);
    QCOMPARE(stage->regions()->rowCount(), 3);
    QCOMPARE(stage->regions()->index(0).data(stage::RegionListModel::regionIdRole).toString(), QStringLiteral("N"));
    QCOMPARE(stage->regionContent("A"), a);
    QVERIFY(stage->regionContent("B"));
    QCOMPARE(stage->error(), QStringLiteral("Navigation Kaputt: Playlist fehlerhaft: \"Body\" ist kein Objekt"));
}

void TestStageScreen::overlappingNavigationsLatestWins()
{
    writeBigPlaylist();
    auto stage = makeStage();
    navigate(*stage, "Start");
    navigate(*stage, "Info");
    const int serial = stage->pageSerial();
    QSignalSpy pages(stage.get(), &StageScreen::pageChanged);

    // The first request reads the large playlist; the second, for a page read before, is done
    // long before it. The first one's late result must not replace the page.
    QCoro::Task<void> first = stage->navigate("Big");
    QCoro::Task<void> second = stage->navigate("Start");
    QCOMPARE(awaitVoid(std::move(second), 20000), QString());
    QCOMPARE(stage->target(), QStringLiteral("Start"));
    QCOMPARE(awaitVoid(std::move(first), 20000), QString());
    QVERIFY(stage->library().playlistCache().count("Big"));

    QCOMPARE(stage->target(), QStringLiteral("Start"));
    QCOMPARE(stage->pageSerial(), serial + 1);
    QCOMPARE(pages.count(), 1);
    QVERIFY(stage->regionContent("A"));
    QVERIFY(!stage->regionContent("W"));
}

void TestStageScreen::tapRacingTheFlybackWins()
{
    writeBigPlaylist();
    auto stage = makeStage();
    navigate(*stage, "Start");
    navigate(*stage, "Info", 30, QStringLiteral("Big.xml"));
    QVERIFY(stage->flybackArmed());
    const int serial = stage->pageSerial();

    // The flyback starts reading its idle page; before that is done a finger comes down on the
    // navigation sector (the pointer-down restarts the countdown, the tap navigates).
    _clock.advance(30s);
    QVERIFY(!stage->flybackArmed());
    stage->resetFlyback();
    stage->tapSector("N");
    QTRY_COMPARE(stage->pageSerial(), serial + 1);
    QCOMPARE(stage->target(), QStringLiteral("Info"));
    // The flyback's page arrives later and is dropped.
    QTRY_VERIFY_WITH_TIMEOUT(stage->library().playlistCache().count("Big"), 20000);
    QTest::qWait(1500);
    QCOMPARE(stage->target(), QStringLiteral("Info"));
    QCOMPARE(stage->pageSerial(), serial + 1);
    QCOMPARE(stage->idleTarget(), std::optional<QString>(QStringLiteral("Start")));
    QVERIFY(stage->flybackArmed());
}

void TestStageScreen::flybackReturnsToTheIdlePage()
{
    // With the warm pool, which reads every playlist once more.
    auto stage = makeStage(true);
    navigate(*stage, "Start");
    QVERIFY(awaitVoid(stage->buildPool(), 20000).isEmpty());
    stage->tapSector("N");
    QTRY_COMPARE(stage->target(), QStringLiteral("Info"));
    QCOMPARE(stage->idleTarget(), std::optional<QString>(QStringLiteral("Start")));
    QVERIFY(stage->flybackArmed());

    // A touch at 20 s restarts the 30 s.
    _clock.advance(20s);
    stage->resetFlyback();
    _clock.advance(25s);
    QTest::qWait(50);
    QCOMPARE(stage->target(), QStringLiteral("Info"));
    _clock.advance(5s);
    QTRY_COMPARE(stage->target(), QStringLiteral("Start"));
    // The idle page itself never flies back; it shows its regions again.
    QVERIFY(!stage->flybackArmed());
    QCOMPARE(stage->regions()->rowCount(), 3);
    QVERIFY(stage->regionContent("A"));
}

void TestStageScreen::flybackExclusions_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("flyback");
    QTest::addColumn<QString>("idle");
    QTest::addColumn<bool>("armed");
    QTest::newRow("idle page with .xml in any case") << "Info" << 30 << "Start.XML" << true;
    QTest::newRow("idle page is the page on show") << "Start" << 30 << "Start.xml" << false;
    QTest::newRow("idle page missing from the library") << "Info" << 30 << "Weg.xml" << false;
    QTest::newRow("no flyback time") << "Info" << 0 << "Start.xml" << false;
}

void TestStageScreen::flybackExclusions()
{
    QFETCH(QString, page);
    QFETCH(int, flyback);
    QFETCH(QString, idle);
    QFETCH(bool, armed);
    auto stage = makeStage();
    navigate(*stage, page, flyback, idle);
    QCOMPARE(stage->flybackArmed(), armed);
}

void TestStageScreen::scheduleDelay_data()
{
    QTest::addColumn<qint64>("inMs");
    QTest::addColumn<qint64>("delayMs");
    QTest::newRow("ten minutes → ten minutes and 250 ms") << qint64(600000) << qint64(600250);
    QTest::newRow("half a second → the one-second floor") << qint64(500) << qint64(1000);
    QTest::newRow("just passed → the floor") << qint64(-20) << qint64(1000);
}

void TestStageScreen::scheduleDelay()
{
    QFETCH(qint64, inMs);
    QFETCH(qint64, delayMs);
    const QDateTime now = _clock.now();
    QCOMPARE(stage::scheduleDelay(now.addMSecs(inMs), now).count(), delayMs);
}

void TestStageScreen::scheduleBoundaryRebuildsTheRegions()
{
    auto stage = makeStage();
    navigate(*stage, "Start");
    QVERIFY(stage->scheduleArmed());
    RegionContent *a = stage->regionContent("A");
    QCOMPARE(int(a->views().size()), 1);
    // At ten minutes and 250 ms the scheduled spot joins; the region restarts with both.
    _clock.advance(600s);
    QCOMPARE(int(stage->regionContent("A")->views().size()), 1);
    _clock.advance(250ms);
    QCOMPARE(int(stage->regionContent("A")->views().size()), 2);
    QCOMPARE(stage->regionContent("A"), a);
}

void TestStageScreen::farScheduleBoundaryIsCheckedHourly()
{
    JumpingClock &clock = _jumping;
    makeLibrary(clock.now().addDays(40));
    StageScreen stage(*_library, false, [this](const PlayerEvent &e) { _events << e; }, nullptr, clock);
    navigate(stage, "Start");
    QVERIFY(stage.scheduleArmed());
    QVERIFY(!clock.waits.empty());
    QVERIFY(clock.waits.back() <= 1h);

    // At the hour the boundary is still 40 days ahead: nothing changes, the timer waits again.
    clock.timers.advance(1h);
    QCOMPARE(int(stage.regionContent("A")->views().size()), 1);
    QVERIFY(stage.scheduleArmed());
    QVERIFY(clock.waits.back() <= 1h);

    // The wall clock jumps past the boundary; the next check re-selects.
    clock.jumpMs = qint64(40) * 24 * 3600 * 1000 + 1000;
    clock.timers.advance(1h);
    QCOMPARE(int(stage.regionContent("A")->views().size()), 2);
}

void TestStageScreen::regionRowsStayWhileThePageStays()
{
    auto stage = makeStage();
    navigate(*stage, "Start");
    stage::RegionListModel *rows = stage->regions();
    const QPersistentModelIndex a = rows->index(1);
    QCOMPARE(a.data(stage::RegionListModel::regionIdRole).toString(), QStringLiteral("A"));
    QCOMPARE(a.data(stage::RegionListModel::contentRole).value<QObject *>(), stage->regionContent("A"));
    QCOMPARE(a.data(stage::RegionListModel::tappableRole).toBool(), false);
    QCOMPARE(rows->index(0).data(stage::RegionListModel::tappableRole).toBool(), true);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(rows, &QAbstractItemModel::modelReset);

    // A schedule boundary re-selects the spots: every row stays the same row.
    _clock.advance(600250ms);
    QVERIFY(a.isValid());
    QCOMPARE(a.row(), 1);
    QCOMPARE(removed.count() + reset.count(), 0);

    // A new page replaces them all.
    navigate(*stage, "Info");
    QVERIFY(!a.isValid());
    QCOMPARE(rows->rowCount(), 2);
    QCOMPARE(rows->index(0).data(stage::RegionListModel::regionIdRole).toString(), QStringLiteral("W"));
}

void TestStageScreen::poolableRegions_data()
{
    QTest::addColumn<QString>("region");
    QTest::addColumn<int>("views");
    QTest::addColumn<bool>("adHoc");
    QTest::addColumn<bool>("pooled");
    QTest::newRow("plain region, one view") << R"({"Id": "W"})" << 1 << false << true;
    QTest::newRow("rotated 90") << R"({"Id": "W", "Rotation": 90})" << 1 << false << false;
    QTest::newRow("half opaque") << R"({"Id": "W", "Opacity": 0.5})" << 1 << false << false;
    QTest::newRow("entry animation 3") << R"({"Id": "W", "Animationsnummer": 3})" << 1 << false << false;
    QTest::newRow("animation number 11 is none") << R"({"Id": "W", "Animationsnummer": 11})" << 1 << false << true;
    QTest::newRow("navigation sector") << R"({"Id": "W", "SektorTyp": 8})" << 1 << false << false;
    QTest::newRow("two views") << R"({"Id": "W"})" << 2 << false << false;
    QTest::newRow("an ad-hoc view") << R"({"Id": "W"})" << 1 << true << false;
}

void TestStageScreen::poolableRegions()
{
    QFETCH(QString, region);
    QFETCH(int, views);
    QFETCH(bool, adHoc);
    QFETCH(bool, pooled);
    std::vector<stage::SpotView> list(views);
    for (auto &v : list)
        v.kind = stage::SpotKind::web;
    if (adHoc)
        list.front().adHoc = AdHocEventInfo{};
    const Json document = Json::parse(playlist("[" + region.toStdString() + "]", "[]"));
    const stage::Page page = stage::makePage(*_library, "P", document, _clock.now());
    QCOMPARE(int(page.regions.size()), 1);
    QCOMPARE(stage::singlePoolableView(page.regions.front(), list).has_value(), pooled);
}

void TestStageScreen::warmPoolPlacesSlots()
{
    auto stage = makeStage(true);
    stage->setViewport(1920, 1080);
    navigate(*stage, "Start");
    const QString error = awaitVoid(stage->buildPool(), 20000);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Info's plain web region is pooled, the rotated one is not.
    QCOMPARE(std::count_if(stage->webSlots().begin(), stage->webSlots().end(),
                           [](const auto &slot) { return slot.playlist == "Info"; }), 1);
    QCOMPARE(stage->webSlots().front().playlist, QStringLiteral("Info"));
    QCOMPARE(stage->webSlots().front().regionId, QStringLiteral("W"));
    const QPersistentModelIndex slot = stage->poolSlots()->index(0);
    QCOMPARE(slot.data(stage::PoolSlotModel::leftRole).toDouble(), 100000.0);
    QCOMPARE(slot.data(stage::PoolSlotModel::activeRole).toBool(), false);
    navigate(*stage, "Info");
    // The same row moves on screen.
    QVERIFY(slot.isValid());
    QCOMPARE(slot.data(stage::PoolSlotModel::leftRole).toDouble(), 0.0);
    QCOMPARE(slot.data(stage::PoolSlotModel::activeRole).toBool(), true);
    // The pooled region draws no content of its own; the other one has its sequencer.
    QVERIFY(!stage->regionContent("W"));
    QVERIFY(stage->regionContent("R"));
}

void TestStageScreen::thousandsOfRegionsShowTheFirst500()
{
    // 4,000 regions, the later ones written higher in ZIndex order: even ones play a picture,
    // odd ones are navigation sectors with a target each.
    constexpr int count = 4000;
    std::string regions = "[";
    std::string sequences = "[";
    Json nav = Json::object();
    for (int i = 0; i < count; ++i) {
        const std::string id = "R" + std::to_string(i);
        regions += std::string(i ? "," : "") + R"({"Id": ")" + id + R"(", "ZIndex": )" + std::to_string(count - i)
                 + R"(, "Left": )" + std::to_string(i % 64 * 60) + R"(, "Top": )" + std::to_string(i / 64 * 30)
                 + R"(, "Width": 60, "Height": 30)" + (i % 2 ? R"(, "SektorTyp": 8})" : "}");
        if (i % 2)
            nav[id] = {{"target", "Start"}};
        else
            sequences += std::string(sequences.size() > 1 ? "," : "") + R"({"Region": ")" + id
                       + R"(", "Content": {"Source": "Bild"}})";
    }
    QVERIFY(writeFile(_dir->path() + "/playlists/viele.json",
                      QByteArray::fromStdString(playlist(regions + "]", sequences + "]"))));
    Json manifest = Json::parse(R"({"startPlaylist": "Start", "playlists": {"Start": "start.json", "Viele": "viele.json"},
        "bundles": {"Bild": {"type": "image", "durationSec": 5, "pages": ["/content/Bild/a.png"]}}})");
    manifest["nav"] = nav;
    StageScreen stage(Library(LocalSource(_dir->path()), manifest), false, [](const PlayerEvent &) {}, nullptr, _clock);
    stage.setViewport(1920, 1080);
    navigate(stage, "Start");

    stage::RegionListModel *rows = stage.regions();
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    QTest::ignoreMessage(QtDebugMsg, "qiro/stage: Layout Viele: 4000 Regionen, nur die ersten 500 werden gezeigt");
    navigate(stage, "Viele");
    QCOMPARE(stage.target(), QStringLiteral("Viele"));
    QCOMPARE(stage.page()->layoutRegionCount, size_t(count));
    // The first 500 as written, drawn in ZIndex order; the rest are not drawn.
    QCOMPARE(rows->rowCount(), 500);
    QCOMPARE(rows->index(0).data(stage::RegionListModel::regionIdRole).toString(), QStringLiteral("R499"));
    QCOMPARE(rows->index(499).data(stage::RegionListModel::regionIdRole).toString(), QStringLiteral("R0"));
    QCOMPARE(rows->index(0).data(stage::RegionListModel::tappableRole).toBool(), true);
    QVERIFY(stage.regionContent(QStringLiteral("R498")));
    QVERIFY(!stage.regionContent(QStringLiteral("R500")));
    QCOMPARE(stage.page()->regions.front().navTarget, QStringLiteral("Start"));
    // The old page's rows go and the new page's arrive each as one range.
    QCOMPARE(removed.count(), 1);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.front().at(2).toInt(), 499);

    // A new window size selects the spots again: every row stays (and each row's view).
    const QPersistentModelIndex first = rows->index(0);
    QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
    removed.clear();
    stage.setViewport(1280, 720);
    QVERIFY(first.isValid());
    QCOMPARE(first.row(), 0);
    QCOMPARE(removed.count() + reset.count(), 0);
}

void TestStageScreen::playlistAliases_data()
{
    QTest::addColumn<QString>("playlists");
    QTest::addColumn<QStringList>("kept"); // name=kept, in name order
    QTest::newRow("X.xml and X read one file: both are X")
        << R"({"Info.xml": "i.json", "Info": "i.json"})" << QStringList{"Info=Info", "Info.xml=Info"};
    QTest::newRow("X of another file stays apart")
        << R"({"Info.xml": "i.json", "Info": "j.json"})" << QStringList{"Info=Info", "Info.xml=Info.xml"};
    QTest::newRow("equal length: the first") << R"({"B": "f.json", "A": "f.json"})" << QStringList{"A=B", "B=B"};
    QTest::newRow("no playlists") << R"(null)" << QStringList{};
}

void TestStageScreen::playlistAliases()
{
    QFETCH(QString, playlists);
    QFETCH(QStringList, kept);
    QStringList got;
    for (const auto &[name, slot] : stage::playlistAliases(Json::parse(playlists.toStdString())))
        got << name + "=" + slot;
    QCOMPARE(got, kept);
}

void TestStageScreen::oneSlotSetPerPlaylist()
{
    auto stage = makeStage(true);
    stage->setViewport(1920, 1080);
    navigate(*stage, "Start");
    QVERIFY(awaitVoid(stage->buildPool(), 20000).isEmpty());
    // Info is reachable as "Info" and "Info.xml"; its web region is pooled once.
    QCOMPARE(int(stage->webSlots().size()), 2); // Info's W and Aktion's W
    QCOMPARE(stage->poolSlots()->rowCount(), 2);
    const QPersistentModelIndex slot = stage->poolSlots()->index(0);
    QCOMPARE(slot.data(stage::PoolSlotModel::keyRole).toString(), QStringLiteral("web:Info|W"));
    for (const QString name : {"Info.xml", "Start", "Info"}) {
        navigate(*stage, name);
        const bool info = name.startsWith("Info");
        QVERIFY(slot.isValid());
        QCOMPARE(slot.data(stage::PoolSlotModel::activeRole).toBool(), info);
        QCOMPARE(slot.data(stage::PoolSlotModel::leftRole).toDouble(), info ? 0.0 : 100000.0);
        if (info) {
            QVERIFY(!stage->regionContent("W"));
            QVERIFY(stage->regions()->index(0).data(stage::RegionListModel::pooledRole).toBool());
        }
    }
    // What the view of the row shows.
    const QVariantMap spec = stage->slotSpec(QStringLiteral("web:Info|W"));
    QCOMPARE(spec.value("kind").toString(), QStringLiteral("web"));
    QCOMPARE(spec.value("webTarget").toString(), QStringLiteral("http://127.0.0.1:9/"));
    QVERIFY(spec.value("webProfile").toString().endsWith("_webprofile"));
    QVERIFY(stage->slotSpec(QStringLiteral("web:Weg|W")).isEmpty());
}

void TestStageScreen::liveWebPagesAreCapped()
{
    stage::WarmPool pool;
    for (int i = 1; i <= 6; ++i) {
        const QString p = QStringLiteral("P%1").arg(i);
        pool.web.push_back({p, "W", QRectF(10, 20, 100, 50), std::nullopt, QStringLiteral("http://127.0.0.1:9/")});
        pool.aliases[p] = p;
        pool.aliases[p + ".xml"] = p;
    }
    pool.video.push_back({"P1", "V", QRectF(0, 0, 100, 100), "/content/Film/a.mp4", true, true, stage::FitMode::contain,
                          std::nullopt});
    pool.video.push_back({"P5", "V", QRectF(0, 0, 100, 100), "/content/Film/a.mp4", true, true, stage::FitMode::contain,
                          std::nullopt});
    const auto playlists = [&](const QString &target, const QString &pending) {
        QStringList out;
        for (size_t i : pool.liveWeb(target, pending))
            out << pool.web[i].playlist;
        return out;
    };
    // Before any use: the page on show and the first others in pool order.
    QCOMPARE(playlists("P6", ""), (QStringList{"P1", "P2", "P3", "P6"}));
    // Then by last use; the page being prepared is loaded too, beyond the others.
    pool.touch("P5.xml");
    pool.touch("P4");
    QCOMPARE(playlists("P6.xml", ""), (QStringList{"P1", "P4", "P5", "P6"}));
    QCOMPARE(playlists("P6", "P2.xml"), (QStringList{"P2", "P4", "P5", "P6"}));

    // Rows: four web pages, every video; only the page on show is on screen and plays.
    stage::PoolPlacement placement;
    placement.target = "P5.xml";
    placement.scale = 0.5;
    const auto rows = pool.rows(placement);
    QCOMPARE(int(rows.size()), 6);
    int active = 0;
    for (const auto &row : rows) {
        QCOMPARE(row.active, row.playlist == "P5");
        QCOMPARE(row.rect.left(), row.active ? row.rect.left() : stage::pooledOffScreen);
        active += row.active;
    }
    QCOMPARE(active, 2);
    QCOMPARE(rows.back().key, QStringLiteral("vid:P5|V"));
    QCOMPARE(rows.back().rect, QRectF(0, 0, 50, 50));
}

void TestStageScreen::adHocSpotPlaysInAPooledRegion()
{
    auto stage = makeStage(true);
    stage->setViewport(1920, 1080);
    navigate(*stage, "Aktion");
    QVERIFY(awaitVoid(stage->buildPool(), 20000).isEmpty());
    const auto slotRow = [&] {
        for (int i = 0; i < stage->poolSlots()->rowCount(); ++i)
            if (stage->poolSlots()->rows()[size_t(i)].key == "web:Aktion|W")
                return QPersistentModelIndex(stage->poolSlots()->index(i));
        return QPersistentModelIndex();
    };
    const QPersistentModelIndex slot = slotRow();
    QVERIFY(slot.isValid());
    QVERIFY(slot.data(stage::PoolSlotModel::activeRole).toBool());
    QVERIFY(!stage->regionContent("W"));

    // After a minute (and the schedule timer's 250 ms) the ad-hoc picture plays through the region;
    // the pooled page waits off screen, paused.
    _clock.advance(60s + 250ms);
    RegionContent *content = stage->regionContent("W");
    QVERIFY(content);
    QVERIFY(std::any_of(content->views().begin(), content->views().end(), [](const auto &v) { return v.adHoc; }));
    QVERIFY(slot.isValid());
    QVERIFY(!slot.data(stage::PoolSlotModel::activeRole).toBool());
    QCOMPARE(slot.data(stage::PoolSlotModel::leftRole).toDouble(), stage::pooledOffScreen);
    QVERIFY(!stage->regions()->index(0).data(stage::RegionListModel::pooledRole).toBool());

    // A minute later the ad-hoc block ends: the pooled page is back, the same row.
    _clock.advance(60s);
    QVERIFY(!stage->regionContent("W"));
    QVERIFY(slot.isValid());
    QVERIFY(slot.data(stage::PoolSlotModel::activeRole).toBool());
    QCOMPARE(slot.data(stage::PoolSlotModel::leftRole).toDouble(), 0.0);
}

// QML's report that the region drew its first layer, made as QML makes it: through the
// object's own method table.
static void drawn(RegionContent *content)
{
    QVERIFY(content);
    QVERIFY(QMetaObject::invokeMethod(content, "layerReady", Q_ARG(int, content->layers().front().id)));
}

void TestStageScreen::pageSwitchWaitsUntilDrawn()
{
    auto stage = makeStage();
    stage->setAwaitDrawnPages(true);
    stage->setViewport(1920, 1080);

    // The first page waits too: nothing is on show until its regions have drawn.
    navigate(*stage, "Start");
    QVERIFY(stage->switching());
    QCOMPARE(stage->target(), QString());
    QCOMPARE(stage->regions()->rowCount(), 3);
    QVERIFY(!stage->regions()->index(1).data(stage::RegionListModel::shownRole).toBool());
    const QPersistentModelIndex rowA = stage->regions()->index(1);
    RegionContent *a = stage->pendingRegionContent("A");
    drawn(a);
    QVERIFY(stage->switching());
    drawn(stage->pendingRegionContent("B"));
    QVERIFY(!stage->switching());
    QCOMPARE(stage->target(), QStringLiteral("Start"));
    // The same sequencer and the same row, now on show.
    QCOMPARE(stage->regionContent("A"), a);
    QVERIFY(rowA.isValid());
    QVERIFY(rowA.data(stage::RegionListModel::shownRole).toBool());
    QVERIFY(stage->scheduleArmed());

    // The next page is drawn behind the page on show: both pages' rows, the old one's first.
    navigate(*stage, "Info");
    QVERIFY(stage->switching());
    QCOMPARE(stage->target(), QStringLiteral("Start"));
    QCOMPARE(stage->regions()->rowCount(), 5);
    QVERIFY(rowA.isValid());
    QPointer<RegionContent> oldA = stage->regionContent("A");
    QVERIFY(oldA);
    // A region that never draws holds the switch 1500 ms at most.
    drawn(stage->pendingRegionContent("W"));
    _clock.advance(1499ms);
    QCOMPARE(stage->target(), QStringLiteral("Start"));
    _clock.advance(1ms);
    QCOMPARE(stage->target(), QStringLiteral("Info"));
    QVERIFY(!rowA.isValid());
    QCOMPARE(stage->regions()->rowCount(), 2);
    QTRY_VERIFY(!oldA);

    // A later navigation drops a page still being prepared.
    navigate(*stage, "Start");
    QPointer<RegionContent> preparedA = stage->pendingRegionContent("A");
    QVERIFY(preparedA);
    QTest::ignoreMessage(QtDebugMsg, "qiro/nav: navigate -> \"Nirgendwo\" (flyback=0s, idle=null)");
    QTest::ignoreMessage(QtDebugMsg, "qiro/nav: navigate \"Nirgendwo\" FEHLER: Playlist unbekannt: Nirgendwo");
    navigate(*stage, "Nirgendwo");
    QVERIFY(!stage->switching());
    QCOMPARE(stage->target(), QStringLiteral("Info"));
    QCOMPARE(stage->regions()->rowCount(), 2);
    QTRY_VERIFY(!preparedA);
}

void TestStageScreen::pageSwitchHoldsProofOfPlay()
{
    // The ad-hoc picture is on after a minute; Aktion is prepared 90 s from now, without the pool.
    _clock.advance(90s);
    auto stage = makeStage();
    stage->setAwaitDrawnPages(true);
    stage->setViewport(1920, 1080);
    navigate(*stage, "Start");
    _clock.advance(1500ms);
    QCOMPARE(stage->target(), QStringLiteral("Start"));

    // Z's ad-hoc picture is not seen while its page is prepared: no start event yet.
    navigate(*stage, "Aktion");
    QVERIFY(stage->pendingRegionContent("Z"));
    QCOMPARE(_events.size(), 0);
    drawn(stage->pendingRegionContent("W"));
    drawn(stage->pendingRegionContent("Z"));
    QCOMPARE(stage->target(), QStringLiteral("Aktion"));
    QCOMPARE(_events.size(), 1);
    QCOMPARE(_events.front().eventType, PlayerEvent::start);

    // A prepared page that is dropped reports nothing, also not when its sequencers go.
    navigate(*stage, "Start");
    navigate(*stage, "Aktion");
    QPointer<RegionContent> prepared = stage->pendingRegionContent("Z");
    QVERIFY(prepared);
    QTest::ignoreMessage(QtDebugMsg, "qiro/nav: navigate -> \"Nirgendwo\" (flyback=0s, idle=null)");
    QTest::ignoreMessage(QtDebugMsg, "qiro/nav: navigate \"Nirgendwo\" FEHLER: Playlist unbekannt: Nirgendwo");
    navigate(*stage, "Nirgendwo");
    QTRY_VERIFY(!prepared);
    QCOMPARE(_events.size(), 1);
    QCOMPARE(stage->target(), QStringLiteral("Aktion"));

    // The page on show ends its spot as before.
    stage->stop();
    QCOMPARE(_events.size(), 2);
    QCOMPARE(_events.back().eventType, PlayerEvent::end);
}

QTEST_MAIN(TestStageScreen)
#include "test_stage_screen.moc"
