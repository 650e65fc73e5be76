/*
 * Runs spotViews, which turns spot items and a library manifest into SpotView records, through
 * data-driven Qt tests. Most cases build a one-bundle manifest over an empty temporary directory
 * and evaluate it at one fixed instant. They then check whether a view is kept, its kind, and the
 * duration, transition, fit, alignment, loop, ad-hoc and colour fields it carries. boxFitFromFill,
 * viewListSignature and viewsMove are checked on their own, with views built by hand and no
 * library.
 */
#include "stage/spot_views.h"

#include <QTemporaryDir>
#include <QTest>

using namespace stage;

// Registering FitMode lets QTest hold it in a data column in boxFit_data and QFETCH it back in
// boxFit.
Q_DECLARE_METATYPE(stage::FitMode)

namespace {

// Single evaluation instant passed to every spotViews call, so the schedule rows are
// deterministic: a start on the following day drops the item, while an end equal to this instant
// still counts as running.
const QDateTime now(QDate(2026, 3, 2), QTime(10, 0));

// Shorthand that parses a JSON literal, used where the text is written in the test itself rather
// than fetched from a data column.
Json j(const char *text)
{
    return Json::parse(text);
}

// The views of one spot item whose "Source" is "B", with `bundle` as the library's bundle "B".
std::vector<SpotView> viewsOf(const Json &bundle, Json item = Json::object())
{
    // Nothing is written into this directory; it only gives LocalSource a path that exists for the
    // length of the call.
    QTemporaryDir dir;
    Json manifest = {{"bundles", {{"B", bundle}}}};
    // Source is set after the caller's keys, so it replaces any Source the caller passed and
    // always binds the spot to bundle "B".
    item["Source"] = "B";
    // The item is wrapped in a one-element list; callers that read at(0) need spotViews to keep
    // it.
    return spotViews(Library(LocalSource(dir.path()), manifest), {Spot::fromJson(item)}, now);
}

} // namespace

class TestSpotViews : public QObject
{
    Q_OBJECT

private slots:
    void moving_data();
    void moving();
    void keptOrDropped_data();
    void keptOrDropped();
    void durations_data();
    void durations();
    void boxFit_data();
    void boxFit();
    void fitAndAlignmentOfImagesAndVideos();
    void loopAndPlayFull_data();
    void loopAndPlayFull();
    void adHocInfoOnlyForAdHocItems();
    void clockColour_data();
    void clockColour();
    void signatureNamesKindAndSource();
};

// Each row gives a bundle's JSON, the spot's Source name and the expected kindName. Rows cover a
// missing bundle, schedules, and each content type both with and without the field it needs, for
// example a video without an entry or an html newsgrid without dataJs.
void TestSpotViews::keptOrDropped_data()
{
    QTest::addColumn<QString>("bundle");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("kind"); // empty: dropped

    // The manifest holds only bundle "B", so a spot whose Source is "Other" finds no bundle and
    // yields no view.
    QTest::newRow("missing bundle") << R"({"type": "image", "pages": ["/content/B/1.png"]})" << "Other" << "";
    QTest::newRow("schedule starting tomorrow")
        << R"({"type": "image", "pages": ["/content/B/1.png"], "schedule": {"start": "2026-03-03T00:00:00", "end": null}})"
        << "B" << "";
    QTest::newRow("schedule running now")
        << R"({"type": "image", "pages": ["/content/B/1.png"], "schedule": {"start": "2026-03-01T00:00:00", "end": "2026-03-02T10:00:00"}})"
        << "B" << "img";
    // A bundle without a type is handled as an image and gets kind img.
    QTest::newRow("no type is an image") << R"({"pages": ["/content/B/1.png"]})" << "B" << "img";
    QTest::newRow("image without pages") << R"({"type": "image", "pages": []})" << "B" << "";
    // A slideshow with pages maps to the same img kind as a plain image.
    QTest::newRow("slideshow") << R"({"type": "slideshow", "pages": ["/content/B/1.png"]})" << "B" << "img";
    QTest::newRow("video without entry") << R"({"type": "video", "entry": null})" << "B" << "";
    QTest::newRow("video") << R"({"type": "video", "entry": "/content/B/v.mp4"})" << "B" << "video";
    QTest::newRow("news without class") << R"({"type": "news"})" << "B" << "";
    QTest::newRow("news") << R"({"type": "news", "newsClass": "/content/B/n.class"})" << "B" << "ticker";
    QTest::newRow("html generic with neither entry nor url")
        << R"({"type": "html", "htmlKind": "generic", "entry": null, "webUrl": ""})" << "B" << "";
    // A generic html item with no entry but a webUrl still gives a web view; it is dropped only
    // when both are absent.
    QTest::newRow("html generic with url only")
        << R"({"type": "html", "htmlKind": "generic", "webUrl": "http://127.0.0.1/x"})" << "B" << "web";
    QTest::newRow("html newsgrid without data") << R"({"type": "html", "htmlKind": "newsgrid", "entry": "/content/B/news.html"})"
                                                << "B" << "";
    QTest::newRow("html newsgrid")
        << R"({"type": "html", "htmlKind": "newsgrid", "entry": "/content/B/news.html", "dataJs": "/content/B/data.js"})"
        << "B" << "newsgrid";
    // A clock needs neither an entry nor any data file to be kept.
    QTest::newRow("html clock") << R"({"type": "html", "htmlKind": "clock"})" << "B" << "clock";
}

void TestSpotViews::keptOrDropped()
{
    QFETCH(QString, bundle);
    QFETCH(QString, source);
    QFETCH(QString, kind);

    QTemporaryDir dir;
    const Json manifest = {{"bundles", {{"B", Json::parse(bundle.toStdString())}}}};
    const Library library(LocalSource(dir.path()), manifest);
    // The spot carries only its Source, so every other field of the view comes from the bundle.
    const SpotList items{Spot::fromJson(Json{{"Source", source.toStdString()}})};

    const auto views = spotViews(library, items, now);
    // A dropped row must give no view and a kept row exactly one, and that view must carry the
    // spot's Source back unchanged.
    QCOMPARE(int(views.size()), kind.isEmpty() ? 0 : 1);
    if (!kind.isEmpty()) {
        QCOMPARE(kindName(views[0].kind), kind);
        QCOMPARE(views[0].source, source);
    }
}

void TestSpotViews::durations_data()
{
    QTest::addColumn<QString>("bundle");
    QTest::addColumn<QString>("transInText");
    QTest::addColumn<int>("durationSec");
    QTest::addColumn<int>("perPageSec");
    QTest::addColumn<int>("transInMs");

    // Shared image bundle for the transition rows, with both durations 7, so that only transIn
    // varies between them.
    const char *image = R"({"type": "image", "pages": ["/content/B/1.png"], "durationSec": 7, "durationPerPageSec": 7})";
    // A durationSec of 0 falls back to 10 seconds while the per-page value 3 is kept as given.
    // Every row without a valid fade expects the default transition of 240 ms.
    QTest::newRow("durationSec 0 gives 10")
        << R"({"type": "image", "pages": ["/content/B/1.png"], "durationSec": 0, "durationPerPageSec": 3})" << "" << 10 << 3 << 240;
    // A numeric string is accepted for durationSec. Without durationPerPageSec, the per-page time
    // takes the spot's duration, 12.
    QTest::newRow("durationSec as text") << R"({"type": "image", "pages": ["/content/B/1.png"], "durationSec": "12"})" << ""
                                         << 12 << 12 << 240;
    // With a per-page value of 0 across five pages, the per-page time becomes the whole
    // durationSec, 20, not 20 divided by 5.
    QTest::newRow("5 pages, per page 0, durationSec 20")
        << R"({"type": "image", "pages": ["/1.png", "/2.png", "/3.png", "/4.png", "/5.png"], "durationSec": 20, "durationPerPageSec": 0})"
        << "" << 20 << 20 << 240;
    // Surrounding spaces and letter case are ignored: "  FadeIn3s " gives 3 seconds, that is 3000
    // ms.
    QTest::newRow("padded mixed-case fade in") << image << "  FadeIn3s " << 7 << 7 << 3000;
    // A fade out is parsed the same way as a fade in: 2 seconds gives 2000 ms.
    QTest::newRow("fade out") << image << "fadeout2s" << 7 << 7 << 2000;
    // A zero-second fade gives 0 ms, not the 240 ms default.
    QTest::newRow("fade of 0 s is no fade") << image << "FadeIn0s" << 7 << 7 << 0;
    // Text that is not fadein or fadeout followed by a count and an "s" falls back to 240 ms. This
    // covers a bare fade, another transition, a missing unit and a count too large to hold.
    QTest::newRow("fade without in/out") << image << "fade3s" << 7 << 7 << 240;
    QTest::newRow("other transition") << image << "slide3s" << 7 << 7 << 240;
    QTest::newRow("no unit") << image << "fadein3" << 7 << 7 << 240;
    QTest::newRow("huge count") << image << "FadeIn99999999999999999999999999s" << 7 << 7 << 240;
}

void TestSpotViews::durations()
{
    QFETCH(QString, bundle);
    QFETCH(QString, transInText);
    QFETCH(int, durationSec);
    QFETCH(int, perPageSec);
    QFETCH(int, transInMs);

    Json item = Json::object();
    // TransIn is set only when the row gives text, so rows with empty text test the default with
    // the key absent altogether.
    if (!transInText.isEmpty())
        item["TransIn"] = transInText.toStdString();
    const auto views = viewsOf(Json::parse(bundle.toStdString()), item);
    QCOMPARE(int(views.size()), 1);
    QCOMPARE(views[0].durationSec, durationSec);
    QCOMPARE(views[0].perPageSec, perPageSec);
    // count() of transIn is compared against the millisecond column.
    QCOMPARE(views[0].transIn.count(), transInMs);
}

// Fill text maps to a FitMode by name or by number: "3" is cover and "5" fitHeight. "stretch"
// gives contain, and empty, unknown and absent text all give contain.
void TestSpotViews::boxFit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("missing");
    QTest::addColumn<stage::FitMode>("fit");

    QTest::newRow("UniformToFill") << "UniformToFill" << false << FitMode::cover;
    QTest::newRow("3") << "3" << false << FitMode::cover;
    QTest::newRow("stretch keeps proportions") << "stretch" << false << FitMode::contain;
    QTest::newRow("padded Fill") << " Fill " << false << FitMode::fill;
    QTest::newRow("None") << "None" << false << FitMode::none;
    QTest::newRow("ParentWidth") << "ParentWidth" << false << FitMode::fitWidth;
    QTest::newRow("5") << "5" << false << FitMode::fitHeight;
    QTest::newRow("empty") << "" << false << FitMode::contain;
    QTest::newRow("unknown") << "zoom" << false << FitMode::contain;
    QTest::newRow("missing") << "" << true << FitMode::contain;
}

void TestSpotViews::boxFit()
{
    QFETCH(QString, text);
    QFETCH(bool, missing);
    QFETCH(stage::FitMode, fit);

    // Missing rows pass nullopt rather than an empty string, so absent and empty text are checked
    // as separate cases.
    QCOMPARE(boxFitFromFill(missing ? std::nullopt : std::optional<QString>(text)), fit);
}

void TestSpotViews::fitAndAlignmentOfImagesAndVideos()
{
    // Bundle settings with odd spacing and case in the alignments and a numeric full-screen fill;
    // they are applied to both an image and a video.
    const Json settings = j(R"({"fill": "UniformToFill", "alignH": " Left", "alignV": "BOTTOM",
                               "fillFullscreen": "2", "alignHFullscreen": "right", "alignVFullscreen": "top"})");
    Json image = j(R"({"type": "image", "pages": ["/content/B/1.png"]})");
    Json video = j(R"({"type": "video", "entry": "/content/B/v.mp4"})");
    // update adds the settings keys to each bundle object.
    image.update(settings);
    video.update(settings);

    const SpotView img = viewsOf(image).at(0);
    QCOMPARE(img.fit, FitMode::cover);
    // Alignment holds the horizontal then the vertical position: Left gives -1 and BOTTOM gives 1.
    QCOMPARE(img.align, (Alignment{-1, 1}));
    // The numeric full-screen fill "2" maps to fill, and right and top give the full-screen
    // alignment {1, -1}.
    QCOMPARE(img.fitFullscreen, FitMode::fill);
    QCOMPARE(img.alignFullscreen, (Alignment{1, -1}));

    // A video takes only its fit; it sits centred and is shown whole in full screen.
    const SpotView vid = viewsOf(video).at(0);
    QCOMPARE(vid.fit, FitMode::cover);
    QCOMPARE(vid.align, (Alignment{0, 0}));
    QCOMPARE(vid.fitFullscreen, FitMode::contain);
    QCOMPARE(vid.alignFullscreen, (Alignment{0, 0}));

    // A setting on the spot item itself wins over its bundle's.
    const SpotView own = viewsOf(image, j(R"({"fill": "none"})")).at(0);
    QCOMPARE(own.fit, FitMode::none);
}

// loop follows autoLoop and defaults to true for a video and false for an image. playFull holds
// only for a video, and a web view neither loops nor plays full whatever flags its bundle sets.
void TestSpotViews::loopAndPlayFull_data()
{
    QTest::addColumn<QString>("bundle");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<bool>("playFull");

    QTest::newRow("video autoLoop false") << R"({"type": "video", "entry": "/v.mp4", "autoLoop": false})" << false << false;
    QTest::newRow("video autoLoop missing") << R"({"type": "video", "entry": "/v.mp4"})" << true << false;
    QTest::newRow("video autoLoop and playFull")
        << R"({"type": "video", "entry": "/v.mp4", "autoLoop": true, "playFull": true})" << true << true;
    QTest::newRow("image autoLoop missing") << R"({"type": "image", "pages": ["/1.png"]})" << false << false;
    QTest::newRow("image autoLoop, playFull ignored")
        << R"({"type": "image", "pages": ["/1.png"], "autoLoop": true, "playFull": true})" << true << false;
    QTest::newRow("web never loops")
        << R"({"type": "html", "htmlKind": "generic", "entry": "/i.html", "autoLoop": true, "playFull": true})" << false << false;
}

void TestSpotViews::loopAndPlayFull()
{
    QFETCH(QString, bundle);
    QFETCH(bool, loop);
    QFETCH(bool, playFull);

    // at(0) throws std::out_of_range if the bundle was dropped, instead of reading past the end.
    const SpotView view = viewsOf(Json::parse(bundle.toStdString())).at(0);
    QCOMPARE(view.loop, loop);
    QCOMPARE(view.playFull, playFull);
}

void TestSpotViews::adHocInfoOnlyForAdHocItems()
{
    QTemporaryDir dir;
    // Both spots share one image bundle, so only their ad-hoc field tells their views apart.
    const Json manifest = j(R"({"bundles": {"B": {"type": "image", "pages": ["/1.png"]}}})");
    AdHocEventInfo ids;
    ids.adHocContentId = QStringLiteral("11111111-2222-3333-4444-555555555555");
    ids.adHocContainerId = QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
    ids.spotId = QStringLiteral("66666666-7777-8888-9999-000000000000");
    Spot adHoc = Spot::fromJson(j(R"({"Source": "B"})"));
    // Ad-hoc info is attached to the Spot after it is parsed, not read from its JSON.
    adHoc.adHoc = ids;
    // A regular spot item never counts as ad-hoc, whatever keys it carries.
    const SpotList items{adHoc, Spot::fromJson(j(R"({"Source": "B", "_adHocContentId": "11111111-2222-3333-4444-555555555555"})"))};

    // Views come out in the order of the items, so index 0 is the ad-hoc spot.
    const auto views = spotViews(Library(LocalSource(dir.path()), manifest), items, now);
    QCOMPARE(int(views.size()), 2);
    QVERIFY(views[0].adHoc.has_value());
    // The ad-hoc info passes through unchanged. Its block id, never set here, equals
    // play_event::zeroGuid.
    QCOMPARE(*views[0].adHoc, ids);
    QCOMPARE(views[0].adHoc->adHocBlockId, play_event::zeroGuid);
    QVERIFY(!views[1].adHoc.has_value());
}

// clockColor sets the view's background. "#RRGGBB" is opaque, and "#AARRGGBB" puts alpha first, so
// "#80FFFFFF" is white at alpha 128. A missing value or a colour name such as "red" gives black.
void TestSpotViews::clockColour_data()
{
    QTest::addColumn<QString>("bundle");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("opaque") << R"({"type": "html", "htmlKind": "clock", "clockColor": "#ff8000"})" << QColor(255, 128, 0);
    QTest::newRow("with alpha") << R"({"type": "html", "htmlKind": "clock", "clockColor": "#80FFFFFF"})"
                                << QColor(255, 255, 255, 128);
    QTest::newRow("missing") << R"({"type": "html", "htmlKind": "clock"})" << QColor(Qt::black);
    QTest::newRow("not a colour") << R"({"type": "html", "htmlKind": "clock", "clockColor": "red"})" << QColor(Qt::black);
}

void TestSpotViews::clockColour()
{
    QFETCH(QString, bundle);
    QFETCH(QColor, colour);

    QCOMPARE(viewsOf(Json::parse(bundle.toStdString())).at(0).background, colour);
}

// The signature is kind:source for each view, joined by commas in list order. Other fields such as
// durationSec do not change it, and an empty list gives an empty string.
void TestSpotViews::signatureNamesKindAndSource()
{
    SpotView a;
    a.kind = SpotKind::img;
    a.source = QStringLiteral("A");
    SpotView b;
    b.kind = SpotKind::video;
    b.source = QStringLiteral("B");
    b.durationSec = 99;
    QCOMPARE(viewListSignature({a, b}), "img:A,video:B");
    QCOMPARE(viewListSignature({}), "");
}

// viewsMove is true when what is shown changes over time: more than one view, a picture spot with
// several pages, or a video, ticker or clock. A single still picture, web page or news grid does
// not move.
void TestSpotViews::moving_data()
{
    QTest::addColumn<QStringList>("kinds"); // one entry per view; "img:N" = a picture spot of N pages
    QTest::addColumn<bool>("moves");

    QTest::newRow("nothing") << QStringList() << false;
    QTest::newRow("one picture") << QStringList{"img:1"} << false;
    QTest::newRow("one web page") << QStringList{"web"} << false;
    QTest::newRow("one news grid") << QStringList{"newsgrid"} << false;
    QTest::newRow("a slideshow") << QStringList{"img:3"} << true;
    QTest::newRow("two pictures in turn") << QStringList{"img:1", "img:1"} << true;
    QTest::newRow("a video") << QStringList{"video"} << true;
    QTest::newRow("a ticker") << QStringList{"ticker"} << true;
    QTest::newRow("a clock") << QStringList{"clock"} << true;
}

void TestSpotViews::moving()
{
    QFETCH(QStringList, kinds);
    QFETCH(bool, moves);
    const std::map<QString, SpotKind> byName{{"img", SpotKind::img},     {"web", SpotKind::web},
                                             {"video", SpotKind::video}, {"ticker", SpotKind::ticker},
                                             {"clock", SpotKind::clock}, {"newsgrid", SpotKind::newsgrid}};
    std::vector<SpotView> views;
    for (const QString &kind : kinds) {
        SpotView view;
        // The text before ':' picks the kind; byName.at throws for a name not in the map.
        view.kind = byName.at(kind.section(u':', 0, 0));
        // The number after ':' sets how many pages the view gets. Names without ':' give an empty
        // section, which toInt turns into 0 pages.
        for (int i = 0; i < kind.section(u':', 1, 1).toInt(); ++i)
            view.pages << QStringLiteral("p%1.png").arg(i);
        views.push_back(view);
    }
    QCOMPARE(viewsMove(views), moves);
}

// Runs the tests under a QCoreApplication, without a GUI application object.
QTEST_GUILESS_MAIN(TestSpotViews)
#include "test_spot_views.moc"
