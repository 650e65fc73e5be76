// The support console's texts as tables: the metric rows, the I/O rates, the display-mode
// labels and equality, the history cards, the log time, the power buttons and the order and
// filter of the action groups.
#include "support/console_texts.h"

#include <QTest>

using namespace console_texts;

namespace {

// Every field is set, with values chosen so rounding shows in the texts: 5.25 of 15.94 GB becomes
// "5.3/15.9", 120.46 becomes "120.5", 2.04 becomes "2.0" and 41.6 ms becomes "42". The write rate
// of 3 MiB plus 300 KiB (3452928 B/s) becomes 3.3 MB/s.
MetricSample fullSample()
{
    MetricSample s;
    s.time = QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::LocalTime);
    s.cpuSysPct = 37;
    s.cpuAppPct = 4;
    s.ramUsedGb = 5.25;
    s.ramTotalGb = 15.94;
    s.ramPct = 33;
    s.ramAppMb = 412;
    s.diskFreeGb = 120.46;
    s.contentGb = 2.04;
    s.ioReadBps = 512 * 1024;
    s.ioWriteBps = 3 * 1024 * 1024 + 300 * 1024;
    s.fps = 59;
    s.jank = 2;
    s.worstMs = 41.6;
    return s;
}

} // namespace

class TestConsoleTexts : public QObject
{
    Q_OBJECT

private slots:
    // Each row lists the five value texts in label order: CPU, RAM, Speicher, IO, FPS. A dash
    // marks an unknown value, and the FPS row reads "idle" in place of numbers.
    void metricRows_data()
    {
        QTest::addColumn<std::optional<MetricSample>>("sample");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("no sample") << std::optional<MetricSample>() << QStringList{"—", "—", "—", "—", "idle"};
        QTest::newRow("everything known")
            << std::optional<MetricSample>(fullSample())
            << QStringList{"37 % gesamt · 4 % Player", "5.3/15.9 GB (33 %) · 412 MB Player",
                           "frei 120.5 GB · Content 2.0 GB", "R 512 KB/s · W 3.3 MB/s",
                           "59/s · Jank 2 · max 42 ms"};
        // A default sample with only cpuAppPct set to 0 shows that 0 counts as measured ("0 %
        // Player") while the unset system share shows as a dash. With no content size the storage
        // row drops its Content part and keeps "frei —", and the IO rates show their zero
        // defaults.
        MetricSample sparse;
        sparse.cpuAppPct = 0;
        QTest::newRow("nothing measured yet")
            << std::optional<MetricSample>(sparse)
            << QStringList{"— gesamt · 0 % Player", "—", "frei —", "R 0 KB/s · W 0 KB/s", "idle"};
        // Starts from the full sample and removes the player facts. A ramAppMb of -1 counts as
        // unknown ("— MB Player"), a reset contentGb drops the Content part entirely, and fps 0
        // yields "idle" even though jank and worstMs are still set.
        MetricSample noApp = fullSample();
        noApp.ramAppMb = -1;
        noApp.contentGb.reset();
        noApp.cpuAppPct.reset();
        noApp.fps = 0;
        QTest::newRow("player facts missing")
            << std::optional<MetricSample>(noApp)
            << QStringList{"37 % gesamt · — Player", "5.3/15.9 GB (33 %) · — MB Player", "frei 120.5 GB",
                           "R 512 KB/s · W 3.3 MB/s", "idle"};
    }
    // The labels are compared as well, so every case also pins the fixed row order.
    void metricRows()
    {
        QFETCH(std::optional<MetricSample>, sample);
        QFETCH(QStringList, values);
        const auto rows = console_texts::metricRows(sample);
        QStringList labels, shown;
        for (const auto &row : rows) {
            labels << row.label;
            shown << row.value;
        }
        QCOMPARE(labels, (QStringList{"CPU", "RAM", "Speicher", "IO", "FPS"}));
        QCOMPARE(shown, values);
    }

    // Below exactly 1 MiB the rate is given in whole KB rounded to nearest: 700 B gives 1 KB, and
    // 1048575 B gives 1024 KB with no switch of unit yet. From 1048576 B the rate is given in MB
    // with one decimal, so 250 MiB plus 512 KiB gives 250.5.
    void ioRate_data()
    {
        QTest::addColumn<qint64>("bps");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 KB/s";
        QTest::newRow("below a KB rounds") << qint64(700) << "1 KB/s";
        QTest::newRow("just below a MiB") << qint64(1048575) << "1024 KB/s";
        QTest::newRow("one MiB") << qint64(1048576) << "1.0 MB/s";
        QTest::newRow("large") << qint64(250) * 1048576 + 524288 << "250.5 MB/s";
    }
    void ioRate()
    {
        QFETCH(qint64, bps);
        QFETCH(QString, text);
        QCOMPARE(console_texts::ioRate(bps), text);
    }

    // A rate of 0 drops the "@ … Hz" part, while rate 1 is still shown. sameMode is checked
    // against 1920×1080 @ 60 with depth 32: a different depth still counts as the same mode, but a
    // different rate or swapped width and height do not.
    void modes_data()
    {
        QTest::addColumn<DisplayMode>("mode");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("sameAsCurrent");
        QTest::newRow("current, other depth") << DisplayMode{1920, 1080, 60, 24} << "1920 × 1080 @ 60 Hz" << true;
        QTest::newRow("other rate") << DisplayMode{1920, 1080, 30, 32} << "1920 × 1080 @ 30 Hz" << false;
        QTest::newRow("driver default rate") << DisplayMode{1280, 720, 0, 32} << "1280 × 720" << false;
        QTest::newRow("rate 1 is shown") << DisplayMode{800, 600, 1, 0} << "800 × 600 @ 1 Hz" << false;
        QTest::newRow("swapped sides") << DisplayMode{1080, 1920, 60, 32} << "1080 × 1920 @ 60 Hz" << false;
    }
    void modes()
    {
        QFETCH(DisplayMode, mode);
        QFETCH(QString, label);
        QFETCH(bool, sameAsCurrent);
        QCOMPARE(modeLabel(mode), label);
        QCOMPARE(sameMode(mode, DisplayMode{1920, 1080, 60, 32}), sameAsCurrent);
    }

    // Times are cut to the minute, not rounded, so 08:05:59 shows as 08:05. The parts are joined
    // by two spaces, a middle dot and two spaces, empty names are skipped, and the year is not
    // zero-padded (987).
    void historyLine_data()
    {
        QTest::addColumn<QDateTime>("used");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("tenant");
        QTest::addColumn<QString>("line");
        const QDateTime morning(QDate(2026, 3, 2), QTime(8, 5, 59), Qt::LocalTime);
        QTest::newRow("both names") << morning << "Foyer" << "Bäckerei Nord" << "2026-03-02 08:05  ·  Foyer  ·  Bäckerei Nord";
        QTest::newRow("tenant only") << morning << "" << "Bäckerei Nord" << "2026-03-02 08:05  ·  Bäckerei Nord";
        QTest::newRow("no names") << morning << "" << "" << "2026-03-02 08:05";
        QTest::newRow("year not padded") << QDateTime(QDate(987, 11, 23), QTime(23, 59), Qt::LocalTime) << "S" << ""
                                         << "987-11-23 23:59  ·  S";
    }
    void historyLine()
    {
        QFETCH(QDateTime, used);
        QFETCH(QString, screen);
        QFETCH(QString, tenant);
        QFETCH(QString, line);
        // The time goes in as milliseconds since the epoch, so the expected line only holds if
        // historyLine turns it back into local time.
        const ForceKennungEntry entry{QStringLiteral("abc"), used.toMSecsSinceEpoch(), screen, tenant};
        QCOMPARE(console_texts::historyLine(entry), line);
    }

    // Milliseconds are cut off, so 999 ms does not round up to the next second. A UTC time is
    // shown in local time, and its expectation is computed from toLocalTime so the test does not
    // depend on the machine's time zone.
    void logTime()
    {
        QCOMPARE(console_texts::logTime(QDateTime(QDate(2026, 1, 5), QTime(7, 3, 9, 999), Qt::LocalTime)),
                 QStringLiteral("07:03:09"));
        const QDateTime utc(QDate(2026, 1, 5), QTime(12, 0, 1), Qt::UTC);
        QCOMPARE(console_texts::logTime(utc), utc.toLocalTime().time().toString(QStringLiteral("HH:mm:ss")));
    }

    // Each button is flattened to "key=label" so one comparison checks the four keys, their labels
    // and their order. powerLabel falls back to the key itself for an unknown key.
    void powerButtons()
    {
        QStringList shown;
        for (const auto &button : console_texts::powerButtons())
            shown << button.key + "=" + button.label;
        QCOMPARE(shown, (QStringList{"off=Aus (extern)", "live=Nur Display", "suspend=PC-Ruhezustand",
                                     "hwtimer=Samsung-Panel"}));
        QCOMPARE(powerLabel(QStringLiteral("suspend")), QStringLiteral("PC-Ruhezustand"));
        QCOMPARE(powerLabel(QStringLiteral("odd")), QStringLiteral("odd"));
    }

    // Groups come out in a fixed order (Inhalt, Diagnose, Kennung, System) whatever the input
    // order, with upper-case titles. Each group holds the input positions of its actions in list
    // order. Names are matched case-sensitively, so "inhalt" is dropped like unknown or empty
    // names, and a group with no actions is left out.
    void actionGroups_data()
    {
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QStringList>("expected"); // "TITLE:indexes"
        QTest::newRow("fixed order, list order within")
            << QStringList{"System", "Inhalt", "Kennung", "Inhalt", "Diagnose"}
            << QStringList{"INHALT:1,3", "DIAGNOSE:4", "KENNUNG:2", "SYSTEM:0"};
        QTest::newRow("empty groups left out") << QStringList{"Diagnose"} << QStringList{"DIAGNOSE:0"};
        QTest::newRow("other names not shown") << QStringList{"inhalt", "Sonstiges", "", "Kennung"}
                                               << QStringList{"KENNUNG:3"};
        QTest::newRow("none") << QStringList{} << QStringList{};
    }
    void actionGroups()
    {
        QFETCH(QStringList, groups);
        QFETCH(QStringList, expected);
        QList<ConsoleAction> actions;
        // The actions differ only in their group name, so the grouping can depend on nothing else.
        for (const QString &group : groups)
            actions << ConsoleAction{QStringLiteral("x"), false, group, {}};
        QStringList shown;
        for (const auto &group : console_texts::actionGroups(actions)) {
            QStringList indexes;
            for (int i : group.actions)
                indexes << QString::number(i);
            shown << group.title + ":" + indexes.join(',');
        }
        QCOMPARE(shown, expected);
    }
};

QTEST_GUILESS_MAIN(TestConsoleTexts)
#include "test_console_texts.moc"
