// The support console's state driven like the view drives it, with a real metrics sampler (fed
// by probes with fixed values), a real log and a clock moved by hand: the PIN pad and its lock,
// the way into the support menu, the Kennung operations, the action groups and running actions,
// the recording, the power and display-mode sections with their busy flags, the log view and
// its re-subscription, and results that arrive after the console was closed.
#include "storage/clock.h"
#include "storage/sync_log.h"
#include "support/metrics_sampler.h"
#include "support/support_console.h"
#include "support/system_probes.h"
#include "support/wait_for.h"

#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include <memory>
#include <stdexcept>

namespace {

// Every probe returns a constant, so each sample the real sampler takes is the same and the metric
// rows can be compared as text; diskSpace reports nothing for any path.
class FixedProbes final : public SystemProbes
{
public:
    std::optional<system_probes::CpuTimes> systemCpu() override { return system_probes::CpuTimes{100, 400}; }
    std::optional<quint64> processCpu() override { return 10; }
    std::optional<system_probes::Memory> memory() override
    {
        // 8ull << 30 and 4ull << 30 are 8 GiB and 4 GiB; rowsFromTheSamplerAndTheShell expects
        // exactly these as the memory row "4.0/8.0 GB (50 %)".
        return system_probes::Memory{8ull << 30, 4ull << 30};
    }
    // 200ull << 20 is 200 MiB of resident memory for the process.
    std::optional<quint64> processRssBytes() override { return 200ull << 20; }
    std::optional<system_probes::IoCounters> processIo() override { return system_probes::IoCounters{}; }
    std::optional<system_probes::DiskSpace> diskSpace(const QString &) override { return std::nullopt; }
};

// Holds an operation open until the test opens it.
class Gate : public QObject
{
    Q_OBJECT
public:
    // True only from the start of wait() until opened arrives. Tests poll it with waitFor before
    // calling open(), because an emission with no coroutine subscribed yet would resume nothing
    // and the operation would stay held.
    bool waiting = false;
    // Emitting opened resumes whatever coroutine is awaiting it at that moment; with none waiting
    // the call has no effect.
    void open() { emit opened(); }
    QCoro::Task<void> wait()
    {
        // Set before subscribing; nothing can emit opened between these two lines on the single
        // test thread, so a poll that sees true means the subscription follows at once.
        waiting = true;
        auto signal = qCoro(this, &Gate::opened);
        co_await std::move(signal);
        waiting = false;
    }
signals:
    void opened();
};

// Wraps a plain body as a console action. With a gate, the coroutine suspends at the gate before
// the body runs, so a test can look at the console while the action is in flight. An exception
// thrown by the body leaves through the returned task, which the "Kaputt" row of runningActions
// relies on.
ConsoleAction action(const QString &label, const QString &group, std::function<std::optional<QString>()> body,
                     Gate *gate = nullptr)
{
    return {label, false, group, [body, gate]() -> QCoro::Task<std::optional<QString>> {
                if (gate) {
                    auto waiting = gate->wait();
                    co_await std::move(waiting);
                }
                // The body runs only after the gate opens, so its result or exception reaches the
                // console only then.
                co_return body();
            }};
}

// One test's world: the console reads everything through the members declared before it. Because
// console is declared last, it is destroyed first, before the gate, log and sampler it refers to.
struct Fixture
{
    ManualClock clock;
    MetricsSampler sampler{std::make_shared<FixedProbes>()};
    SyncLog log;
    SupportConsoleInputs inputs;
    // Records each shell callback as text ("activate <k>", "deactivate", "power <k>") so a test
    // can compare the exact order of calls.
    QStringList calls;
    // Receives the lines the console passes to its fourth constructor argument; five wrong PINs
    // must add exactly one.
    QStringList lockLines;
    Gate gate;
    std::unique_ptr<SupportConsole> console;

    Fixture()
    {
        // The PIN every test types to reach the support menu.
        inputs.supportPin = QStringLiteral("8492");
        inputs.log = &log;
        inputs.ownKennung = QStringLiteral("own-1");
        inputs.effectiveKennung = QStringLiteral("own-1");
        inputs.onActivateForce = [this](const QString &k) { calls << QStringLiteral("activate ") + k; };
        inputs.onDeactivateForce = [this] { calls << QStringLiteral("deactivate"); };
        // Besides recording the call, the new mode is stored back into inputs so the console sees
        // it the next time it reads the inputs; powerSection checks powerMode() right after.
        inputs.onSetPowerMode = [this](const QString &k) {
            calls << QStringLiteral("power ") + k;
            inputs.powerMode = k;
        };
        inputs.onSetLogLevel = [this](LogLevel l) { inputs.logLevel = l; };
        // Held at the gate, then stops the sampler's recording and counts what it returned; after
        // two sampleNow calls this gives "2 Samples gespeichert".
        inputs.onSaveRecording = [this]() -> QCoro::Task<QString> {
            auto waiting = gate.wait();
            co_await std::move(waiting);
            co_return QStringLiteral("%1 Samples gespeichert").arg(sampler.stopRecording().size());
        };
        // Held at the gate like the other long operations, so the busy flag can be checked before
        // the result arrives.
        inputs.onSetDisplayMode = [this](DisplayMode mode) -> QCoro::Task<DisplayModeResult> {
            auto waiting = gate.wait();
            co_await std::move(waiting);
            co_return DisplayModeResult{DisplayModeStatus::ok, QStringLiteral("Umgeschaltet: ") + mode.label()};
        };
        inputs.probePower = [this]() -> QCoro::Task<DisplayPowerProbe> {
            auto waiting = gate.wait();
            co_await std::move(waiting);
            // A probe that reports not ready with a reason; powerSection expects both parts in the
            // status line.
            co_return DisplayPowerProbe{false, QStringLiteral("Ruhezustand gesperrt")};
        };
        inputs.enablePowerPrerequisites = [this]() -> QCoro::Task<DisplayPowerResult> {
            auto waiting = gate.wait();
            co_await std::move(waiting);
            DisplayPowerResult result;
            result.message = QStringLiteral("Voraussetzungen gesetzt");
            co_return result;
        };
    }

    // The inputs provider returns a copy of inputs on each call, so later edits to f.inputs reach
    // the console only when it reads them again, which is why tests call rebuild() after changing
    // them.
    SupportConsole &open()
    {
        console = std::make_unique<SupportConsole>(
            &sampler, [this] { return inputs; }, clock, [this](const QString &line) { lockLines << line; });
        return *console;
    }

    // Sends each character as a separate key, as the pad receives one key per press.
    void type(const QString &keys)
    {
        for (const QChar key : keys)
            console->pressPin(QString(key));
    }
};

// Collects each group's "title" in the order the console gives them, so a test can check the fixed
// group order.
QStringList groupTitles(const SupportConsole &console)
{
    QStringList titles;
    for (const QVariant &group : console.buttonGroups())
        titles << group.toMap().value(QStringLiteral("title")).toString();
    return titles;
}

} // namespace

class TestSupportConsole : public QObject
{
    Q_OBJECT

private slots:
    // Each row is a key sequence and the view, digit count and error text expected afterwards. For
    // example "8","4","9","3" fills four digits, fails, and leaves the pad with 0 digits and
    // "Falscher PIN". In "C clears", 8 and 4 are wiped and only the 9 remains, so 1 digit. In the
    // last row a multi-character key like "12" is ignored rather than split into digits.
    void pinPad_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<SupportConsole::View>("view");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("error");
        using V = SupportConsole::View;
        QTest::newRow("right PIN") << QStringList{"8", "4", "9", "2"} << V::force << 0 << QString();
        QTest::newRow("wrong PIN") << QStringList{"8", "4", "9", "3"} << V::pin << 0 << QStringLiteral("Falscher PIN");
        QTest::newRow("three digits") << QStringList{"8", "4", "9"} << V::pin << 3 << QString();
        QTest::newRow("⌫ after wrong PIN clears the error only")
            << QStringList{"1", "1", "1", "1", "⌫"} << V::pin << 0 << QString();
        QTest::newRow("⌫ then the right digit") << QStringList{"8", "4", "1", "⌫", "9", "2"} << V::force << 0 << QString();
        QTest::newRow("C clears") << QStringList{"8", "4", "C", "9"} << V::pin << 1 << QString();
        QTest::newRow("a digit after a wrong PIN clears the error")
            << QStringList{"0", "0", "0", "0", "8"} << V::pin << 1 << QString();
        QTest::newRow("other keys are ignored") << QStringList{"x", "", "12"} << V::pin << 0 << QString();
    }
    void pinPad()
    {
        QFETCH(QStringList, keys);
        QFETCH(SupportConsole::View, view);
        QFETCH(int, digits);
        QFETCH(QString, error);
        Fixture f;
        SupportConsole &console = f.open();
        // Before openSupportMenu the pad is not shown, so the key must not count.
        console.pressPin(QStringLiteral("8")); // ignored outside the pad
        QCOMPARE(console.pinDigitCount(), 0);
        console.openSupportMenu();
        QCOMPARE(console.view(), SupportConsole::View::pin);
        for (const QString &key : keys)
            console.pressPin(key);
        QCOMPARE(console.view(), view);
        QCOMPARE(console.pinDigitCount(), digits);
        QCOMPARE(console.pinError(), error);
    }

    // After five failed entries exactly one lock line is written, and it contains neither the
    // typed PIN nor the right one. During the lock even the right PIN keeps the pad with a
    // "Gesperrt" error. Moving the manual clock 61 seconds ahead lifts the lock.
    void fiveWrongPinsLockThePadForAMinute()
    {
        Fixture f;
        SupportConsole &console = f.open();
        console.openSupportMenu();
        for (int i = 0; i < 5; ++i)
            f.type(QStringLiteral("1234"));
        QCOMPARE(f.lockLines.size(), 1);
        QVERIFY(!f.lockLines.first().contains(QLatin1String("1234")));
        QVERIFY(!f.lockLines.first().contains(QLatin1String("8492")));
        f.type(QStringLiteral("8492"));
        QCOMPARE(console.view(), SupportConsole::View::pin);
        QVERIFY(console.pinError().startsWith(QLatin1String("Gesperrt")));
        f.clock.advance(std::chrono::seconds(61));
        f.type(QStringLiteral("8492"));
        QCOMPARE(console.view(), SupportConsole::View::force);
    }

    // back() from the pad returns to no view and drops the typed digits, so reopening starts at 0.
    // With forceActive set, the menu opens straight into the force view without a PIN, but only
    // after rebuild() has read the new inputs.
    void backAndForceActiveSkipThePin()
    {
        Fixture f;
        SupportConsole &console = f.open();
        console.openSupportMenu();
        f.type(QStringLiteral("12"));
        console.back();
        QCOMPARE(console.view(), SupportConsole::View::none);
        console.openSupportMenu();
        QCOMPARE(console.pinDigitCount(), 0);
        console.back();

        f.inputs.forceActive = true;
        console.rebuild();
        console.openSupportMenu();
        QCOMPARE(console.view(), SupportConsole::View::force);
    }

    // Covers the Kennung operations. A blank entry is refused with a message and no callback.
    // Surrounding whitespace is trimmed before the callback ("  fremd-7 " becomes "activate
    // fremd-7"). The history shows the Kennung upper-cased ("ABC-1") while activateHistory passes
    // it as stored ("abc-1"). A reset keeps the force view open until its result arrives.
    void kennungOperations()
    {
        Fixture f;
        f.inputs.forceActive = true;
        f.inputs.forceHistory = {{QStringLiteral("abc-1"), 0, QStringLiteral("Foyer"), QString()}};
        f.inputs.onResetKennung = [&f]() -> QCoro::Task<std::optional<QString>> {
            auto waiting = f.gate.wait();
            co_await std::move(waiting);
            co_return QStringLiteral("Neue Kennung: n-2");
        };
        SupportConsole &console = f.open();
        console.openSupportMenu();
        QVERIFY(!console.activateForce(QStringLiteral("  \t ")));
        QCOMPARE(console.statusMessage(), QStringLiteral("Bitte eine Kennung eingeben."));
        QCOMPARE(console.view(), SupportConsole::View::force);
        QVERIFY(f.calls.isEmpty());

        QVERIFY(console.activateForce(QStringLiteral("  fremd-7 ")));
        // A successful activation closes the menu, so each following step reopens it first.
        QCOMPARE(console.view(), SupportConsole::View::none);

        console.openSupportMenu();
        QCOMPARE(console.history().size(), 1);
        QCOMPARE(console.history().first().toMap().value("kennung").toString(), QStringLiteral("ABC-1"));
        console.activateHistory(0);
        QCOMPARE(console.view(), SupportConsole::View::none);

        console.openSupportMenu();
        console.deactivateForce();
        QCOMPARE(console.view(), SupportConsole::View::none);
        QCOMPARE(f.calls, (QStringList{"activate fremd-7", "activate abc-1", "deactivate"}));

        console.openSupportMenu();
        console.resetKennung();
        // Waits until the reset is held at the gate, so the view can be checked while it is still
        // running.
        QVERIFY(waitFor([&] { return f.gate.waiting; }, 5000));
        QCOMPARE(console.view(), SupportConsole::View::force);
        f.gate.open();
        QTRY_COMPARE(console.statusMessage(), QStringLiteral("Neue Kennung: n-2"));
        QCOMPARE(console.view(), SupportConsole::View::none);
    }

    // Each row lists the groups of the actions and the group titles expected. "SUPPORT" always
    // comes first, even with no actions. The rest follow in the order INHALT, DIAGNOSE, KENNUNG,
    // SYSTEM whatever the list order, and duplicate group names share one group. Names must match
    // exactly, so "inhalt" and "Extras" are dropped.
    void actionGroups_data()
    {
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("fixed order, not list order")
            << QStringList{"System", "Kennung", "Inhalt", "Diagnose", "Inhalt"}
            << QStringList{"SUPPORT", "INHALT", "DIAGNOSE", "KENNUNG", "SYSTEM"};
        QTest::newRow("no System actions") << QStringList{"Inhalt", "Diagnose"}
                                           << QStringList{"SUPPORT", "INHALT", "DIAGNOSE"};
        QTest::newRow("unknown groups are left out") << QStringList{"Extras", "inhalt", "Kennung"}
                                                     << QStringList{"SUPPORT", "KENNUNG"};
        QTest::newRow("no actions") << QStringList{} << QStringList{"SUPPORT"};
    }
    void actionGroups()
    {
        QFETCH(QStringList, groups);
        QFETCH(QStringList, titles);
        Fixture f;
        for (int i = 0; i < groups.size(); ++i)
            f.inputs.actions << action(QStringLiteral("A%1").arg(i), groups.at(i), [] { return std::nullopt; });
        SupportConsole &console = f.open();
        QCOMPARE(groupTitles(console), titles);
        int shown = 0;
        for (const QVariant &group : console.buttonGroups())
            shown += group.toMap().value("buttons").toList().size();
        const QStringList known{"Inhalt", "Diagnose", "Kennung", "System"};
        // The button count is one more than the actions in known groups. For "Extras", "inhalt",
        // "Kennung" only "Kennung" is known, so 1 + 1 = 2.
        QCOMPARE(shown, 1 + int(std::count_if(groups.begin(), groups.end(),
                                              [&](const QString &g) { return known.contains(g); })));
    }

    // Index 0 returns a message, index 1 returns none and leaves an empty status, and index 2
    // throws, which shows as "<label>: <what()>", here "Kaputt: Netz weg".
    void runningActions_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("status");
        QTest::newRow("message") << 0 << QStringLiteral("Sync gestartet");
        QTest::newRow("no message") << 1 << QString();
        QTest::newRow("failure") << 2 << QStringLiteral("Kaputt: Netz weg");
    }
    void runningActions()
    {
        QFETCH(int, index);
        QFETCH(QString, status);
        Fixture f;
        f.inputs.actions = {
            action(QStringLiteral("Sync"), QStringLiteral("Inhalt"), [] { return QStringLiteral("Sync gestartet"); }, &f.gate),
            action(QStringLiteral("Leer"), QStringLiteral("Inhalt"), [] { return std::nullopt; }, &f.gate),
            action(QStringLiteral("Kaputt"), QStringLiteral("System"),
                   []() -> std::optional<QString> { throw std::runtime_error("Netz weg"); }, &f.gate),
        };
        SupportConsole &console = f.open();
        console.runAction(index);
        // While an action runs, the status is its label followed by " …", set at once before the
        // action reaches the gate.
        QCOMPARE(console.statusMessage(), f.inputs.actions.at(index).label + QStringLiteral(" …"));
        QVERIFY(waitFor([&] { return f.gate.waiting; }, 5000));
        f.gate.open();
        QTRY_COMPARE(console.statusMessage(), status);
        // An index past the three actions changes nothing, so the finished status stays.
        console.runAction(7); // out of range: nothing
        QCOMPARE(console.statusMessage(), status);
    }

    // Starting goes straight to the sampler, and each sampleNow adds one to the recorded count.
    // Stopping runs onSaveRecording, which is held at the gate, so recordingBusy stays true until
    // the gate opens. A second stop while busy must not start a second save.
    void recordingStartsAndStopsThroughTheShell()
    {
        Fixture f;
        SupportConsole &console = f.open();
        console.startRecording();
        QVERIFY(f.sampler.recording());
        QVERIFY(console.recording());
        QCOMPARE(console.recordingStatus(), QStringLiteral("Aufzeichnung läuft …"));
        f.sampler.sampleNow();
        f.sampler.sampleNow();
        QCOMPARE(console.recordedCount(), 2);
        console.stopRecording();
        QVERIFY(console.recordingBusy());
        console.stopRecording(); // a second tap while busy does nothing
        QVERIFY(waitFor([&] { return f.gate.waiting; }, 5000));
        f.gate.open();
        QTRY_VERIFY(!console.recordingBusy());
        QCOMPARE(console.recordingStatus(), QStringLiteral("2 Samples gespeichert"));
        QVERIFY(!console.recording());
    }

    // Choosing the current mode ("live") or an unknown key calls nothing and leaves the status
    // empty. "suspend" calls the shell once and shows its label "PC-Ruhezustand", and exactly one
    // power button is marked primary afterwards. testPower and enablePower share one busy flag, so
    // the second is refused while the first is held at the gate.
    void powerSection()
    {
        Fixture f;
        SupportConsole &console = f.open();
        console.setPowerMode(QStringLiteral("live")); // the current one: nothing
        console.setPowerMode(QStringLiteral("bogus"));
        QVERIFY(f.calls.isEmpty());
        QCOMPARE(console.powerStatus(), QString());
        console.setPowerMode(QStringLiteral("suspend"));
        QCOMPARE(f.calls, QStringList{"power suspend"});
        QCOMPARE(console.powerStatus(), QStringLiteral("Modus gesetzt: PC-Ruhezustand"));
        QCOMPARE(console.powerMode(), QStringLiteral("suspend"));
        int primaries = 0;
        for (const QVariant &b : console.powerButtons())
            primaries += b.toMap().value("primary").toBool() ? 1 : 0;
        QCOMPARE(primaries, 1);

        console.testPower();
        QVERIFY(console.powerBusy());
        QCOMPARE(console.powerStatus(), QStringLiteral("Teste …"));
        console.enablePower(); // busy: refused
        QCOMPARE(console.powerStatus(), QStringLiteral("Teste …"));
        QVERIFY(waitFor([&] { return f.gate.waiting; }, 5000));
        f.gate.open();
        QTRY_VERIFY(!console.powerBusy());
        // The probe's false result and its reason are joined into this one status line.
        QCOMPARE(console.powerStatus(), QStringLiteral("• noch nicht bereit — Ruhezustand gesperrt"));

        console.enablePower();
        QCOMPARE(console.powerStatus(), QStringLiteral("Aktiviere … (Windows-Admin-Dialog beachten)"));
        QVERIFY(waitFor([&] { return f.gate.waiting; }, 5000));
        f.gate.open();
        QTRY_COMPARE(console.powerStatus(), QStringLiteral("Voraussetzungen gesetzt"));
    }

    // With no modes, the label is "—" and the note falls back to "Aktuelle Auflösung". A note
    // given in the inputs replaces it after rebuild().
    void displayModeSection()
    {
        Fixture f;
        SupportConsole &console = f.open();
        QCOMPARE(console.modes().size(), 0);
        QCOMPARE(console.currentModeLabel(), QStringLiteral("—"));
        QCOMPARE(console.displayNote(), QStringLiteral("Aktuelle Auflösung"));
        f.inputs.displayModes.note = QStringLiteral("Keine Modi vom Treiber gemeldet");
        console.rebuild();
        QCOMPARE(console.displayNote(), QStringLiteral("Keine Modi vom Treiber gemeldet"));

        // The current mode and the first listed mode differ only in their last field (24 against
        // 32), yet the first is flagged current. The second mode has a zero third field, and its
        // label shows only width × height.
        f.inputs.displayModes = {DisplayMode{1920, 1080, 60, 24}, {{1920, 1080, 60, 32}, {1280, 720, 0, 32}}, {}};
        console.rebuild();
        const QVariantList modes = console.modes();
        QCOMPARE(modes.size(), 2);
        QVERIFY(modes.at(0).toMap().value("current").toBool());
        QVERIFY(!modes.at(1).toMap().value("current").toBool());
        QCOMPARE(modes.at(1).toMap().value("label").toString(), QStringLiteral("1280 × 720"));

        console.setDisplayMode(1);
        QVERIFY(console.modeBusy());
        QCOMPARE(console.modeStatus(), QStringLiteral("Schalte auf 1280 × 720 …"));
        // The first switch is still held at the gate, so this request must leave the status
        // unchanged.
        console.setDisplayMode(0); // busy: refused
        QCOMPARE(console.modeStatus(), QStringLiteral("Schalte auf 1280 × 720 …"));
        QVERIFY(waitFor([&] { return f.gate.waiting; }, 5000));
        f.gate.open();
        QTRY_VERIFY(!console.modeBusy());
        QCOMPARE(console.modeStatus(), QStringLiteral("Umgeschaltet: 1280 × 720"));
    }

    // Opening the console attaches it to the sampler and starts it; destroying the console
    // detaches it and stops sampling. Four operations are left held at the gate when the console
    // is destroyed. The test has no check after the reset; it passes if resuming them and writing
    // to the log afterwards touch nothing of the destroyed console.
    void resultsAfterClosingAreDropped()
    {
        Fixture f;
        f.inputs.displayModes = {std::nullopt, {{1280, 720, 60, 32}}, {}};
        f.inputs.actions = {action(QStringLiteral("Sync"), QStringLiteral("Inhalt"),
                                   [] { return QStringLiteral("fertig"); }, &f.gate)};
        QCOMPARE(f.sampler.attachCount(), 0);
        SupportConsole &console = f.open();
        QCOMPARE(f.sampler.attachCount(), 1);
        QVERIFY(f.sampler.running());
        console.runAction(0);
        console.setDisplayMode(0);
        console.testPower();
        console.startRecording();
        console.stopRecording();
        // gate.waiting is one flag shared by all held operations, so this only proves that at
        // least one has reached the gate.
        QVERIFY(waitFor([&] { return f.gate.waiting; }, 5000));
        f.console.reset();
        QCOMPARE(f.sampler.attachCount(), 0);
        QVERIFY(!f.sampler.running());
        f.gate.open();
        // Gives the resumed coroutines time to run to their end with no console left.
        QTest::qWait(50);
        f.log.add(QStringLiteral("nach dem Schließen"), LogLevel::error);
    }

    // At the default level only the error and warning lines show, newest first, and the error line
    // is labelled "ERR". Raising the level to trace shows all four lines, and the chips keep their
    // fixed order with only the chosen one selected.
    void logViewFollowsTheLevelAndTheLogObject()
    {
        Fixture f;
        f.log.add(QStringLiteral("eins"), LogLevel::info);
        f.log.add(QStringLiteral("zwei"), LogLevel::warn);
        f.log.add(QStringLiteral("drei"), LogLevel::error);
        f.log.add(QStringLiteral("vier"), LogLevel::trace);
        SupportConsole &console = f.open();
        const auto messages = [&] {
            QStringList list;
            for (const QVariant &line : console.logLines())
                list << line.toMap().value("message").toString();
            return list;
        };
        QCOMPARE(messages(), (QStringList{"drei", "zwei"}));
        QCOMPARE(console.logLines().first().toMap().value("label").toString(), QStringLiteral("ERR"));
        console.setLogLevel(int(LogLevel::trace));
        QCOMPARE(messages(), (QStringList{"vier", "drei", "zwei", "eins"}));
        QStringList selected;
        for (const QVariant &chip : console.logChips())
            selected << chip.toMap().value("label").toString() + (chip.toMap().value("selected").toBool() ? "*" : "");
        QCOMPARE(selected, (QStringList{"ERR", "WRN", "INF", "TRC*"}));

        QSignalSpy changed(&console, &SupportConsole::changed);
        QSignalSpy linesChanged(&console, &SupportConsole::logLinesChanged);
        QSignalSpy groupsChanged(&console, &SupportConsole::buttonGroupsChanged);
        QSignalSpy infoChanged(&console, &SupportConsole::infoRowsChanged);
        // Rebuilding with nothing new still emits changed once, but the list signals stay silent,
        // so a view bound to the lists keeps its rows.
        console.rebuild(); // nothing new: the lists stay, so the view keeps its rows
        QCOMPARE(changed.size(), 1);
        QCOMPARE(linesChanged.size(), 0);
        QCOMPARE(groupsChanged.size(), 0);
        QCOMPARE(infoChanged.size(), 0);
        changed.clear();
        // A new line in the subscribed log updates the log lines alone; the button groups are not
        // rebuilt.
        f.log.add(QStringLiteral("fünf"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(linesChanged.size(), 1);
        QCOMPARE(groupsChanged.size(), 0);

        // After switching inputs.log and rebuilding, the console listens only to the new log. A
        // line in the old log emits nothing, while one in the new log emits changed and appears.
        SyncLog other;
        f.inputs.log = &other;
        console.rebuild();
        QCOMPARE(messages(), QStringList{});
        changed.clear();
        f.log.add(QStringLiteral("alt"));
        QCOMPARE(changed.size(), 0);
        other.add(QStringLiteral("neu"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(messages(), QStringList{"neu"});

        f.inputs.log = nullptr; // no engine: an empty log
        console.rebuild();
        QCOMPARE(messages(), QStringList{});
    }

    // Of the five info rows the shell gives, only the "Kennung" row is left out, so "Version"
    // comes first and the empty row stays. Of the two "Letzter Fehler" rows, only the one with a
    // value other than "—" is flagged as an error.
    void rowsFromTheSamplerAndTheShell()
    {
        Fixture f;
        f.inputs.infoRows = [] {
            return QList<system_info::InfoRow>{{"Kennung", "OWN-1"}, {"Version", "1.2"}, {"", ""},
                                               {"Letzter Fehler", "—"}, {"Letzter Fehler", "Timeout"}};
        };
        SupportConsole &console = f.open();
        const QVariantList info = console.infoRows();
        QCOMPARE(info.size(), 4);
        QCOMPARE(info.at(0).toMap().value("label").toString(), QStringLiteral("Version"));
        QVERIFY(!info.at(2).toMap().value("error").toBool());
        QVERIFY(info.at(3).toMap().value("error").toBool());

        // Before any sample there are five metric rows, and the fifth reads "idle".
        QCOMPARE(console.metricRows().size(), 5);
        QCOMPARE(console.metricRows().at(4).toMap().value("value").toString(), QStringLiteral("idle"));
        QSignalSpy changed(&console, &SupportConsole::changed);
        // A sample from FixedProbes must notify the console at least once and fill the memory row
        // from the fixed 4 and 8 GiB values.
        f.sampler.sampleNow();
        QVERIFY(changed.size() >= 1);
        QVERIFY(console.metricRows().at(1).toMap().value("value").toString().startsWith(QLatin1String("4.0/8.0 GB (50 %)")));
        QCOMPARE(console.sampler(), &f.sampler);
        QVERIFY(!console.showGraphs());
        console.toggleGraphs();
        QVERIFY(console.showGraphs());
    }
};

// Runs the tests without a GUI but with an event loop, which the coroutines, signal waits and
// QTRY_ checks need.
QTEST_GUILESS_MAIN(TestSupportConsole)
#include "test_support_console.moc"
