// The support console drawn offscreen at 1920 × 1080 and 1080 × 1920 over a real console state
// (a real sampler with fixed probes, a real log): the view builds without QML warnings, shows
// its header, sections and button groups, and the PIN pad clicked key by key refuses a wrong PIN
// and opens the support menu on the right one; a tap on the Kennung copies it.
#include "storage/clock.h"
#include "storage/sync_log.h"
#include "support/metrics_sampler.h"
#include "support/support_console.h"
#include "support/system_probes.h"
#include "ui/shipped_fonts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace {

// Gives the sampler constant readings on every call, with no disk space for any path, so the
// values it feeds the view are the same in every run.
class FixedProbes final : public SystemProbes
{
public:
    std::optional<system_probes::CpuTimes> systemCpu() override { return system_probes::CpuTimes{100, 400}; }
    std::optional<quint64> processCpu() override { return 10; }
    // The shifts give 8 GiB and 4 GiB here and 200 MiB for the process RSS on the next line.
    std::optional<system_probes::Memory> memory() override { return system_probes::Memory{8ull << 30, 4ull << 30}; }
    std::optional<quint64> processRssBytes() override { return 200ull << 20; }
    std::optional<system_probes::IoCounters> processIo() override { return system_probes::IoCounters{}; }
    std::optional<system_probes::DiskSpace> diskSpace(const QString &) override { return std::nullopt; }
};

// The first visible item showing exactly `text` (a button comes before its label).
QQuickItem *itemWithText(QQuickItem *from, const QString &text)
{
    // A hidden item and its whole subtree are skipped, so text on a page that is not shown is
    // never found. A parent is tested before its children, so a button whose own text matches wins
    // over the label inside it.
    if (!from->isVisible())
        return nullptr;
    // An item without a text property yields an empty string, so a search for "" would return the
    // first visible item of that kind.
    if (from->property("text").toString() == text)
        return from;
    for (QQuickItem *child : from->childItems())
        if (QQuickItem *found = itemWithText(child, text))
            return found;
    return nullptr;
}

// Members are built in declaration order and destroyed in reverse, so the view goes before the
// console, and the console goes before the log and sampler it was handed.
struct Fixture
{
    ManualClock clock;
    MetricsSampler sampler{std::make_shared<FixedProbes>()};
    SyncLog log;
    SupportConsoleInputs inputs;
    std::unique_ptr<SupportConsole> console;
    std::unique_ptr<QQuickView> view;
    // Collects QML engine warnings and load errors; each test fails if any were seen.
    QStringList warnings;

    // Meant to be called once per Fixture, since each call adds the two log entries again. Returns
    // false when the QML fails to load, with its errors in warnings, or when the window is never
    // exposed.
    bool open(QSize window)
    {
        log.add(QStringLiteral("Sync fehlgeschlagen: <Zeitüberschreitung> & mehr"), LogLevel::error);
        log.add(QStringLiteral("Playlist übersprungen"), LogLevel::warn);
        // The test types 8493 first, which differs only in the last digit, and then this PIN.
        inputs.supportPin = QStringLiteral("8492");
        inputs.log = &log;
        // Effective and own Kennung are equal and lower-case: the test expects the menu to show
        // "ForceKennung inaktiv" and no "AKTIV" banner, and the clipboard to get this lower-case
        // form while the header shows the upper-case info row.
        inputs.effectiveKennung = QStringLiteral("3f2a-own");
        inputs.ownKennung = QStringLiteral("3f2a-own");
        // Includes an empty row and a Kennung row; the test checks that no item reads exactly
        // "Kennung".
        inputs.infoRows = [] {
            return QList<system_info::InfoRow>{{"Kennung", "3F2A-OWN"}, {"Version", "4.2.0"}, {"", ""},
                                               {"Letzter Fehler", "Zeitüberschreitung"}};
        };
        // An action coroutine that finishes at once with no message.
        const auto nothing = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        // The group names come back upper-cased in the view as INHALT and DIAGNOSE.
        inputs.actions = {{QStringLiteral("Force-Reload (Strg+F5)"), true, QStringLiteral("Inhalt"), nothing},
                          {QStringLiteral("Logs öffnen"), false, QStringLiteral("Diagnose"), nothing}};
        // The second list holds the selectable modes; index 1 is the 1280 × 720 mode that
        // setDisplayMode(1) picks in the keyboard test.
        inputs.displayModes = {DisplayMode{1920, 1080, 60, 32}, {{1920, 1080, 60, 32}, {1280, 720, 60, 32}}, {}};
        inputs.forceHistory = {{QStringLiteral("abcd-1234"), 1767225600000, QStringLiteral("Foyer"), QString()}};
        // The lambda returns a copy of inputs on each call. Edits made to inputs later, such as
        // onSetDisplayMode, therefore reach the console only when it asks again, as after
        // rebuild().
        console = std::make_unique<SupportConsole>(&sampler, [this] { return inputs; }, clock);

        view = std::make_unique<QQuickView>();
        // Lets the Qiro modules compiled into the resources resolve.
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        QObject::connect(view->engine(), &QQmlEngine::warnings, [this](const QList<QQmlError> &list) {
            for (const QQmlError &e : list)
                warnings << e.toString();
        });
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        // Set before setSource so the root object already has the console when it is created.
        view->setInitialProperties({{QStringLiteral("console"), QVariant::fromValue(console.get())}});
        view->resize(window);
        view->setSource(QUrl(QStringLiteral("qrc:/Qiro/Support/SupportConsoleView.qml")));
        if (view->status() != QQuickView::Ready) {
            for (const QQmlError &e : view->errors())
                warnings << e.toString();
            return false;
        }
        view->show();
        // Grabs and clicks need a window that has been drawn.
        return QTest::qWaitForWindowExposed(view.get());
    }

    // Feeds digits straight to the console, one pressPin per character, without touching the pad.
    void type(const QString &keys)
    {
        for (const QChar key : keys)
            console->pressPin(QString(key));
    }

    QQuickItem *find(const QString &text) const { return itemWithText(view->rootObject(), text); }

    // Clicks the centre of the item showing `text`; false when there is none or it lies outside
    // the window.
    bool click(const QString &text)
    {
        QQuickItem *item = find(text);
        if (!item)
            return false;
        // The column that holds it, scrolled to its end when the item lies outside, as a
        // technician would.
        QQuickItem *flickable = item->parentItem();
        // inherits() also matches subclasses such as ListView, so this finds the nearest
        // scrollable ancestor of any kind.
        while (flickable && !flickable->inherits("QQuickFlickable"))
            flickable = flickable->parentItem();
        // Recomputed on each call because scrolling moves the item.
        const auto centre = [item] { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)); };
        const auto shownIn = [](QQuickItem *area, QPointF at) {
            return area->mapRectToScene(QRectF(0, 0, area->width(), area->height())).contains(at);
        };
        if (flickable && !shownIn(flickable, centre())) {
            // For example, contentHeight 1500 and height 900 give contentY 600. Content shorter
            // than the column gives a negative value, which is clamped to 0.
            const double bottom = flickable->property("contentHeight").toDouble() - flickable->height();
            flickable->setProperty("contentY", std::max(0.0, bottom));
            // Gives the scene a moment to apply the new position before it is measured again.
            QTest::qWait(50);
            if (!shownIn(flickable, centre()))
                return false;
        }
        const QPoint at = centre().toPoint();
        // Rejects a centre below or beside the window, as can happen in the portrait layout.
        if (!QRect(QPoint(0, 0), view->size()).contains(at))
            return false;
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, at);
        return true;
    }
};

} // namespace

class TestSupportConsoleView : public QObject
{
    Q_OBJECT

private slots:
    // The shipped fonts are loaded before any view is made, so text is laid out with them.
    void initTestCase() { shipped_fonts::load(); }

    void pinPadOpensTheSupportMenu_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("landscape") << QSize(1920, 1080);
        QTest::newRow("portrait") << QSize(1080, 1920);
    }
    void pinPadOpensTheSupportMenu()
    {
        QFETCH(QSize, window);
        Fixture f;
        QVERIFY2(f.open(window), qPrintable(f.warnings.join('\n')));

        for (const char *text : {"SUPPORT-KONSOLE", "3F2A-OWN", "Kennung · tippen zum Kopieren", "METRIKEN", "Graphen",
                                 "ANZEIGE", "1920 × 1080 @ 60 Hz", "LOG", "ERR", "SUPPORT", "INHALT", "DIAGNOSE",
                                 "Force-Reload (Strg+F5)", "Letzter Fehler"})
            QVERIFY2(f.find(QString::fromUtf8(text)), text);
        // Only an exact match counts, so the label "Kennung · tippen zum Kopieren" does not trip
        // this.
        QVERIFY(!f.find(QStringLiteral("Kennung")));   // the Kennung row is left out
        QVERIFY(!f.find(QStringLiteral("KENNUNG")));   // no action of that group
        QVERIFY(!f.find(QStringLiteral("· FORCEKENNUNG AKTIV")));

        // The panel is drawn at the canvas margin (72 or 48 units, scaled to the window).
        const QImage frame = f.view->grabWindow();
        // With these two sizes the scale is 1 either way, for example 1080 / 1080 landscape. The
        // margin is then 72 in landscape and 48 in portrait, so the probes sit at x 84 and 60, or
        // 60 and 36.
        const double scale = window.height() / (window.height() > window.width() ? 1920.0 : 1080.0);
        const int margin = int((window.height() > window.width() ? 48 : 72) * scale);
        // One probe 12 units inside the margin must show the panel colour, and one 12 units
        // outside must not.
        QCOMPARE(frame.pixelColor(margin + int(12 * scale), frame.height() / 2).name(), QStringLiteral("#121415"));
        QCOMPARE(frame.pixelColor(margin - int(12 * scale), frame.height() / 2).name() == QStringLiteral("#121415"), false);

        // A tap on the Kennung copies it as handed in, not upper-cased.
        QVERIFY(f.click(QStringLiteral("3F2A-OWN")));
        // QTRY because the copy may land after the click returns.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("3f2a-own"));

        QVERIFY(f.click(QStringLiteral("Support-Menü")));
        QTRY_VERIFY(f.find(QStringLiteral("SUPPORT-MENÜ · PIN")));
        for (const char *key : {"8", "4", "9", "3"})
            QVERIFY(f.click(QString::fromLatin1(key)));
        QTRY_VERIFY(f.find(QStringLiteral("Falscher PIN")));
        // After the wrong PIN the console stays on the pad, and the next four digits start a fresh
        // entry.
        QCOMPARE(f.console->view(), SupportConsole::View::pin);

        for (const char *key : {"8", "4", "9", "2"})
            QVERIFY(f.click(QString::fromLatin1(key)));
        QTRY_VERIFY(f.find(QStringLiteral("SUPPORT-MENÜ")));
        QCOMPARE(f.console->view(), SupportConsole::View::force);
        for (const char *text : {"Eigen-Kennung", "ForceKennung inaktiv (Eigen-Kennung)", "Aktivieren",
                                 "Kennung zurücksetzen", "AUFZEICHNUNG (SPIKE-SUCHE)", "Aufzeichnung starten",
                                 "Nur Display", "Ein (vorwärmen)", "BILDSCHIRM-AUFLÖSUNG", "1280 × 720 @ 60 Hz",
                                 "ZULETZT VERWENDET", "ABCD-1234"})
            QVERIFY2(f.find(QString::fromUtf8(text)), text);
        // No deactivate button is shown while the own Kennung is in effect.
        QVERIFY(!f.find(QStringLiteral("ForceKennung deaktivieren")));

        // Pressing activate with an empty entry gives a prompt instead of a change.
        QVERIFY(f.click(QStringLiteral("Aktivieren")));
        QTRY_VERIFY(f.find(QStringLiteral("Bitte eine Kennung eingeben.")));

        QVERIFY(f.click(QStringLiteral("‹ Zurück")));
        QTRY_VERIFY(f.find(QStringLiteral("SUPPORT-KONSOLE")) && f.find(QStringLiteral("METRIKEN")));
        QVERIFY2(f.warnings.isEmpty(), qPrintable(f.warnings.join('\n')));
    }

    // A focused button runs on Enter and Space; a button without an operation (a mode switch
    // running) is disabled and ignores both.
    void buttonsRunFromTheKeyboardAndOnlyWithAnOperation()
    {
        Fixture f;
        QVERIFY2(f.open(QSize(1920, 1080)), qPrintable(f.warnings.join('\n')));
        // Opens the PIN pad directly instead of by a click.
        f.console->openSupportMenu();
        QQuickItem *five = nullptr;
        QTRY_VERIFY((five = f.find(QStringLiteral("5"))));
        five->forceActiveFocus();
        // Space and then Return each press the focused 5, so the count goes 1, then 2.
        QTest::keyClick(f.view.get(), Qt::Key_Space);
        QCOMPARE(f.console->pinDigitCount(), 1);
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QCOMPARE(f.console->pinDigitCount(), 2);
        f.console->back();

        // The mode switch below waits for this object's objectNameChanged, so it stays pending
        // until setObjectName is called further down.
        QObject gate;
        f.inputs.onSetDisplayMode = [&gate](DisplayMode) -> QCoro::Task<DisplayModeResult> {
            auto signal = qCoro(&gate, &QObject::objectNameChanged);
            co_await std::move(signal);
            co_return DisplayModeResult{DisplayModeStatus::ok, QStringLiteral("Umgeschaltet")};
        };
        // Makes the console fetch inputs again so it picks up the new callback.
        f.console->rebuild();
        f.console->openSupportMenu();
        f.type(QStringLiteral("8492"));
        QQuickItem *mode = nullptr;
        QTRY_VERIFY((mode = f.find(QStringLiteral("1280 × 720 @ 60 Hz"))));
        QVERIFY(mode->isEnabled());
        f.console->setDisplayMode(1);
        QTRY_VERIFY(!mode->isEnabled());
        QVERIFY(f.find(QStringLiteral("Schalte auf 1280 × 720 @ 60 Hz …")));
        mode->forceActiveFocus();
        // The disabled button ignores Return, so the pending status text is unchanged.
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QCOMPARE(f.console->modeStatus(), QStringLiteral("Schalte auf 1280 × 720 @ 60 Hz …"));
        // Emits objectNameChanged, which resumes the coroutine and completes the switch.
        gate.setObjectName(QStringLiteral("offen"));
        QTRY_VERIFY(mode->isEnabled());
        QCOMPARE(f.console->modeStatus(), QStringLiteral("Umgeschaltet"));
        QVERIFY2(f.warnings.isEmpty(), qPrintable(f.warnings.join('\n')));
    }

    void logKeepsItsScrollPositionWhenAnEntryArrives()
    {
        Fixture f;
        // 120 entries here plus the two that open() adds make 122; the entry added below brings
        // the count to 123.
        for (int i = 0; i < 120; ++i)
            f.log.add(QStringLiteral("Eintrag %1").arg(i), LogLevel::warn);
        QVERIFY2(f.open(QSize(1920, 1080)), qPrintable(f.warnings.join('\n')));
        QQuickItem *list = nullptr;
        QTRY_VERIFY((list = f.view->rootObject()->findChild<QQuickItem *>(QStringLiteral("logList"))));
        QTRY_VERIFY(list->property("contentHeight").toDouble() > 2 * list->height());
        // Content taller than two list heights leaves room for 600 to sit inside the scroll range.
        list->setProperty("contentY", 600.0);
        f.log.add(QStringLiteral("neu"), LogLevel::error);
        QTest::qWait(50);
        // The new entry must not move the list from where it was scrolled.
        QCOMPARE(list->property("contentY").toDouble(), 600.0);
        QCOMPARE(list->property("count").toInt(), 123);
        QVERIFY2(f.warnings.isEmpty(), qPrintable(f.warnings.join('\n')));
    }
};

QTEST_MAIN(TestSupportConsoleView)
#include "test_support_console_view.moc"
