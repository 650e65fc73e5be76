// Display modes on Linux through xrandr: the tool's answers scripted (listings of real PCs,
// refusals, failures), and the real tool against the X display of the test run.

#include "device/display_mode.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include "support/await_task.h"
#include "support/scripted_process_runner.h"

namespace {

using Call = ScriptedProcessRunner::Call;

// Reads a saved xrandr listing from the fixtures folder set at build time; a missing file aborts
// the whole run rather than failing a single row.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(QIRO_FIXTURES_DIR "/xrandr/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture %s missing", qPrintable(name));
    return file.readAll();
}

const QString xrandr = QStringLiteral("xrandr");
// The only arguments used to read modes; the apply script tells the listing call from the switch
// call by comparing against this list.
const QStringList listing{QStringLiteral("--current")};

// The result the runner gives when the program cannot be launched, with the message that the
// expected notes and apply texts quote.
ProcessResult notStarted()
{
    ProcessResult result;
    result.status = ProcessResult::Status::couldNotStart;
    result.message = QStringLiteral("Programm xrandr nicht startbar: No such file or directory");
    return result;
}

// Real processes, each call recorded.
class RecordingRunner : public QProcessRunner
{
public:
    // Each call stored as the program followed by its arguments, in call order; the test clears it
    // between steps.
    QList<QStringList> calls;

    QCoro::Task<ProcessResult> run(const QString &program, const QStringList &arguments,
                                   std::chrono::milliseconds timeout) override
    {
        calls.append(QStringList{program} + arguments);
        // The real process still runs, so recording does not change what the tool sees.
        return QProcessRunner::run(program, arguments, timeout);
    }
};

// What `xrandr --current` prints on the display of the test run.
QByteArray currentListing()
{
    // Run directly rather than through the backend, so the listings before and after a switch can
    // be compared byte for byte.
    QProcess tool;
    tool.start(xrandr, listing);
    // A timeout or a nonzero exit yields an empty listing, which the real-display test takes as
    // its reason to skip.
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return {};
    return tool.readAllStandardOutput();
}

} // namespace

class TestDisplayModeLinux : public QObject
{
    Q_OBJECT

private slots:
    void query_data();
    void query();
    void apply_data();
    void apply();

    void realDisplay();
};

void TestDisplayModeLinux::query_data()
{
    QTest::addColumn<ProcessResult>("answer");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("note");
    // The summary separates sizes with a centred dot; each size is followed by one @ and its
    // rates, separated by slashes.
    QTest::newRow("laptop and HDMI") << ScriptedProcessRunner::finished(0, fixture(QStringLiteral("laptop_hdmi.txt")))
                                     << "1920 × 1080 @ 30 Hz"
                                     << "1920×1080 @60/50/30/25/24 · 1680×1050 @60 · 1280×1024 @75/60 · "
                                        "1280×720 @60/50 · 1024×768 @75/70/60 · 800×600 @75/72/60/56 · "
                                        "720×576 @50 · 720×400 @70 · 640×480 @75/73/67/60"
                                     << "";
    // This listing carries no rate, so the current label has no @ part.
    QTest::newRow("xvfb") << ScriptedProcessRunner::finished(0, fixture(QStringLiteral("xvfb.txt"))) << "1920 × 1080"
                          << "1920×1080" << "";
    // Unreadable output still exits 0 but yields no mode, so the summary shows a dash and the note
    // reports that no connected screen was found.
    QTest::newRow("garbage") << ScriptedProcessRunner::finished(0, "Segmentation fault\n\x01\x02 1920x1080*\n") << ""
                             << "—" << "Kein angeschlossener Bildschirm von xrandr gemeldet";
    QTest::newRow("empty") << ScriptedProcessRunner::finished(0) << "" << "—"
                           << "Kein angeschlossener Bildschirm von xrandr gemeldet";
    // A nonzero exit puts the code and the trimmed stderr into the note; with no stderr only the
    // code appears, as the next row shows.
    QTest::newRow("no display") << ScriptedProcessRunner::finished(1, {}, "Can't open display :0\n") << "" << "—"
                                << "Anzeige-Modi nicht lesbar (xrandr Code 1): Can't open display :0";
    QTest::newRow("exit without a word") << ScriptedProcessRunner::finished(255) << "" << "—"
                                         << "Anzeige-Modi nicht lesbar (xrandr Code 255)";
    QTest::newRow("no xrandr") << notStarted() << "" << "—"
                               << "xrandr nicht verfügbar: Programm xrandr nicht startbar: No such file or directory";
}

void TestDisplayModeLinux::query()
{
    QFETCH(ProcessResult, answer);
    QFETCH(QString, current);
    QFETCH(QString, summary);
    QFETCH(QString, note);
    ScriptedProcessRunner runner;
    runner.script(xrandr, answer);
    const auto modes = makeDisplayModes(runner);
    const Awaited<DisplayModeInfo> info = awaitTask(modes->query());
    QVERIFY2(info.value, qPrintable(info.error));
    QCOMPARE(info.value->current ? info.value->current->label() : QString(), current);
    QCOMPARE(availableModesSummary(info.value->modes), summary);
    QCOMPARE(info.value->note, note);
    // query runs xrandr exactly once, with --current.
    QCOMPARE(runner.calls(), (QList<Call>{{xrandr, listing, false}}));
}

void TestDisplayModeLinux::apply_data()
{
    QTest::addColumn<ProcessResult>("listed");
    QTest::addColumn<ProcessResult>("switched");
    QTest::addColumn<DisplayMode>("requested");
    QTest::addColumn<DisplayModeStatus>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("switchArguments"); // empty: the mode was not switched
    const ProcessResult laptop = ScriptedProcessRunner::finished(0, fixture(QStringLiteral("laptop_hdmi.txt")));
    const ProcessResult fine = ScriptedProcessRunner::finished(0);
    // The expected switch names the output HDMI-1 and gives the rate with two decimals.
    const QStringList hdmi60{"--output", "HDMI-1", "--mode", "1920x1080", "--rate", "60.00"};
    QTest::newRow("30 to 60 Hz") << laptop << fine << DisplayMode{1920, 1080, 60, 32} << DisplayModeStatus::ok
                                 << "Umgeschaltet auf 1920 × 1080 @ 60 Hz" << hdmi60;
    // A rate of 0 takes the first rate listed for the size, here 60 as hdmi60 shows, and the
    // message then leaves the rate out.
    QTest::newRow("any rate takes the first listed") << laptop << fine << DisplayMode{1920, 1080, 0, 0}
                                                     << DisplayModeStatus::ok << "Umgeschaltet auf 1920 × 1080" << hdmi60;
    // 24 Hz matches a listed rate after rounding and is passed on as 24.00.
    QTest::newRow("rounded rate") << laptop << fine << DisplayMode{1920, 1080, 24, 0} << DisplayModeStatus::ok
                                  << "Umgeschaltet auf 1920 × 1080 @ 24 Hz"
                                  << QStringList{"--output", "HDMI-1", "--mode", "1920x1080", "--rate", "24.00"};
    // xvfb's listing gives no rate, so the switch call carries no --rate, and the output is named
    // screen.
    QTest::newRow("default rate of xvfb") << ScriptedProcessRunner::finished(0, fixture(QStringLiteral("xvfb.txt")))
                                          << fine << DisplayMode{1920, 1080, 0, 24} << DisplayModeStatus::ok
                                          << "Umgeschaltet auf 1920 × 1080"
                                          << QStringList{"--output", "screen", "--mode", "1920x1080"};
    // A mode missing from the listing fails before any switch call, so switchArguments stays empty
    // and the calls hold only the listing.
    QTest::newRow("not offered") << laptop << fine << DisplayMode{1920, 1080, 75, 32} << DisplayModeStatus::failed
                                 << "Modus vom Treiber nicht (mehr) angeboten: 1920 × 1080 @ 75 Hz" << QStringList();
    // Modes are matched against the output that would be switched; a size listed only for another
    // output is refused.
    QTest::newRow("offered by another output only")
        << laptop << fine << DisplayMode{1600, 900, 60, 32} << DisplayModeStatus::failed
        << "Modus vom Treiber nicht (mehr) angeboten: 1600 × 900 @ 60 Hz" << QStringList();
    QTest::newRow("garbage listing") << ScriptedProcessRunner::finished(0, "\x7f" "ELF\x02\x01") << fine
                                     << DisplayMode{1920, 1080, 60, 32} << DisplayModeStatus::failed
                                     << "Modus vom Treiber nicht (mehr) angeboten: 1920 × 1080 @ 60 Hz" << QStringList();
    // A failing switch is still recorded with its arguments; the leading blanks and the newline of
    // its stderr are trimmed in the message.
    QTest::newRow("tool refuses") << laptop
                                  << ScriptedProcessRunner::finished(1, {}, "  xrandr: Configure crtc 0 failed\n")
                                  << DisplayMode{1920, 1080, 60, 32} << DisplayModeStatus::failed
                                  << "Umschalten fehlgeschlagen (xrandr Code 1): xrandr: Configure crtc 0 failed"
                                  << hdmi60;
    // When listing fails, apply stops with the listing's error and never tries a switch.
    QTest::newRow("no display") << ScriptedProcessRunner::finished(1, {}, "Can't open display \n") << fine
                                << DisplayMode{1920, 1080, 60, 32} << DisplayModeStatus::failed
                                << "Anzeige-Modi nicht lesbar (xrandr Code 1): Can't open display" << QStringList();
    QTest::newRow("no xrandr") << notStarted() << fine << DisplayMode{1920, 1080, 60, 32} << DisplayModeStatus::failed
                               << "xrandr nicht verfügbar: Programm xrandr nicht startbar: No such file or directory"
                               << QStringList();
}

void TestDisplayModeLinux::apply()
{
    QFETCH(ProcessResult, listed);
    QFETCH(ProcessResult, switched);
    QFETCH(DisplayMode, requested);
    QFETCH(DisplayModeStatus, status);
    QFETCH(QString, message);
    QFETCH(QStringList, switchArguments);
    ScriptedProcessRunner runner;
    // One script answers both calls: the listing arguments get listed, and any other arguments get
    // switched.
    runner.script(xrandr, [&](const QStringList &arguments) { return arguments == listing ? listed : switched; });
    const auto modes = makeDisplayModes(runner);
    const Awaited<DisplayModeResult> result = awaitTask(modes->apply(requested));
    QVERIFY2(result.value, qPrintable(result.error));
    QCOMPARE(result.value->status, status);
    QCOMPARE(result.value->message, message);
    // The expected calls always begin with the listing; the switch is added only when the row
    // expects one.
    QList<Call> calls{{xrandr, listing, false}};
    if (!switchArguments.isEmpty())
        calls.append({xrandr, switchArguments, false});
    QCOMPARE(runner.calls(), calls);
}

void TestDisplayModeLinux::realDisplay()
{
    // Runs only against a reachable X display; both skips leave the system untouched.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("no X display (DISPLAY is not set)");
    const QByteArray before = currentListing();
    if (before.isEmpty())
        QSKIP(qPrintable(QStringLiteral("xrandr cannot read the X display %1").arg(qEnvironmentVariable("DISPLAY"))));

    RecordingRunner runner;
    const auto modes = makeDisplayModes(runner);
    const Awaited<DisplayModeInfo> info = awaitTask(modes->query());
    QVERIFY2(info.value, qPrintable(info.error));
    QVERIFY2(info.value->note.isEmpty(), qPrintable(info.value->note));
    QVERIFY(info.value->current);
    const DisplayMode current = *info.value->current;
    // The virtual display of the test runs is 1920×1080.
    QCOMPARE(QSize(current.width, current.height), QSize(1920, 1080));
    // The current mode must itself be among the listed modes, because apply refuses any mode that
    // is not listed.
    QVERIFY(info.value->modes.contains(current));

    // Switching to the mode in use succeeds and leaves the display as it was.
    runner.calls.clear();
    const Awaited<DisplayModeResult> same = awaitTask(modes->apply(current));
    QVERIFY2(same.value, qPrintable(same.error));
    QCOMPARE(same.value->status, DisplayModeStatus::ok);
    QCOMPARE(same.value->message, QStringLiteral("Umgeschaltet auf ") + current.label());
    // Two calls: the listing and the switch, with the second naming an output.
    QCOMPARE(runner.calls.size(), 2);
    QVERIFY(runner.calls[1].contains(QStringLiteral("--output")));
    // Byte-equal listings show that re-applying the current mode changed nothing on the display.
    QCOMPARE(currentListing(), before);

    // A size the display does not offer is refused before xrandr is asked to switch.
    DisplayMode unoffered{1024, 600, 60, 0};
    QVERIFY(!info.value->modes.contains(unoffered));
    runner.calls.clear();
    const Awaited<DisplayModeResult> refused = awaitTask(modes->apply(unoffered));
    QVERIFY2(refused.value, qPrintable(refused.error));
    QCOMPARE(refused.value->status, DisplayModeStatus::failed);
    QCOMPARE(refused.value->message, QStringLiteral("Modus vom Treiber nicht (mehr) angeboten: 1024 × 600 @ 60 Hz"));
    // Only the listing ran, so the refusal came from the backend and not from xrandr.
    QCOMPARE(runner.calls, (QList<QStringList>{QStringList{xrandr} + listing}));
    QCOMPARE(currentListing(), before);
}

QTEST_GUILESS_MAIN(TestDisplayModeLinux)
#include "test_display_mode_linux.moc"
