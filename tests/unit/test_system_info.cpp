// System information: the captions and short summaries, the report's lines and sections in
// their order, the secrets kept out of the report, and the file "Diagnose auf Desktop" writes.

#include "support/system_info.h"
#include "support/system_probes.h"

#include "device/display_mode.h"

#include "support/await_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using namespace system_info;

namespace {

// Display modes answering from a fixed info, or failing with an exception.
class FixedDisplayModes : public DisplayModes
{
public:
    // An empty optional makes query throw instead of answering.
    explicit FixedDisplayModes(std::optional<DisplayModeInfo> info) : _info(std::move(info)) {}
    // Because query is a coroutine, the exception is stored in the task and rethrown to whoever
    // awaits it, which exercises the report builder's handling of a failing query.
    QCoro::Task<DisplayModeInfo> query() override
    {
        if (!_info)
            throw std::runtime_error("driver gone");
        co_return *_info;
    }
    // apply answers with a default-constructed result.
    QCoro::Task<DisplayModeResult> apply(DisplayMode) override { co_return DisplayModeResult{}; }

private:
    std::optional<DisplayModeInfo> _info;
};

// Fills every fact the report reads: 8 GiB total, 3 GiB used and 38 percent. The uptime of 26 h 5
// min is expected to print as 1d 2h 5m.
SystemFacts sampleFacts()
{
    SystemFacts facts;
    facts.osCaption = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    facts.hostName = QStringLiteral("kiosk-7");
    facts.processors = 4;
    facts.ram = {8LL << 30, 3LL << 30, 38};
    facts.playerRssMb = 212;
    facts.systemUptime = 26h + 5min;
    facts.displays = QList<DisplayFact>{{QStringLiteral("HDMI-1"), 1920, 1080, 1.0},
                                        {QStringLiteral("DP-2"), 3840, 2160, 1.5}};
    return facts;
}

// ISO text without an offset parses as local time; milliseconds are kept.
QDateTime at(const QString &iso)
{
    return QDateTime::fromString(iso, Qt::ISODateWithMs);
}

} // namespace

class TestSystemInfo : public QObject
{
    Q_OBJECT

private slots:
    // The caption comes from the number after the word Build; without a number it falls back to
    // Windows 10, even for text naming Windows 11. Listed builds map to a release name, and
    // anything after a dot is ignored. Unlisted builds keep their number: 25000 reads as Windows
    // 11 and 18363 as Windows 10.
    void windowsCaptionFromBuild_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("caption");
        QTest::newRow("no build") << "Microsoft Windows 11 Pro" << "Windows 10";
        QTest::newRow("build word without number") << "Build abc" << "Windows 10";
        QTest::newRow("19045") << "10.0 (Build 19045)" << "Windows 10 22H2";
        QTest::newRow("22000") << "Build 22000" << "Windows 11 21H2";
        QTest::newRow("22631") << "Build 22631.1" << "Windows 11 23H2";
        QTest::newRow("26200") << "Build 26200" << "Windows 11 25H2";
        QTest::newRow("unknown 11") << "Build 25000" << "Windows 11 (Build 25000)";
        QTest::newRow("unknown 10") << "Build 18363" << "Windows 10 (Build 18363)";
    }
    void windowsCaptionFromBuild()
    {
        QFETCH(QString, version);
        QFETCH(QString, caption);
        QCOMPARE(windowsCaption(version), caption);
    }

    void linuxCaptionFromOsRelease_data()
    {
        QTest::addColumn<QString>("osRelease");
        QTest::addColumn<QString>("caption");
        // PRETTY_NAME wins when present; otherwise NAME and VERSION are joined with a space and
        // their quotes, double or single, are stripped. Text with neither gives "linux".
        QTest::newRow("pretty name") << "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                     << "Debian GNU/Linux 12 (bookworm)";
        QTest::newRow("name and version") << "NAME=Ubuntu\nVERSION='24.04 LTS'\n" << "Ubuntu 24.04 LTS";
        QTest::newRow("empty") << "" << "linux";
        QTest::newRow("garbage") << "\x01\x02 no fields" << "linux";
    }
    void linuxCaptionFromOsRelease()
    {
        QFETCH(QString, osRelease);
        QFETCH(QString, caption);
        QCOMPARE(linuxCaption(osRelease), caption);
    }

    // formatUptime and formatSpan differ. At 26 h 5 min uptime shows 26h 5m but span shows 1d 2h
    // 5m. Under a minute, uptime shows only seconds (59s), while span always shows minutes (0m
    // 59s). From one hour on, both drop seconds, and negative input counts as zero in both.
    void durations_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("uptime");
        QTest::addColumn<QString>("span");
        QTest::newRow("0") << qint64(0) << "0s" << "0m 0s";
        QTest::newRow("59 s") << qint64(59) << "59s" << "0m 59s";
        QTest::newRow("61 s") << qint64(61) << "1m 1s" << "1m 1s";
        QTest::newRow("1 h") << qint64(3600) << "1h 0m" << "1h 0m";
        QTest::newRow("3 h 5 min") << qint64(3 * 3600 + 5 * 60) << "3h 5m" << "3h 5m";
        QTest::newRow("26 h 5 min") << qint64(26 * 3600 + 5 * 60) << "26h 5m" << "1d 2h 5m";
        QTest::newRow("negative") << qint64(-5) << "0s" << "0m 0s";
    }
    void durations()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, uptime);
        QFETCH(QString, span);
        QCOMPARE(formatUptime(std::chrono::seconds(seconds)), uptime);
        QCOMPARE(system_probes::formatSpan(std::chrono::seconds(seconds)), span);
    }

    void summaries()
    {
        // 3.5 GiB over 8 GiB prints with one decimal, and the percentage is the third field as
        // given, 44; a default-constructed value prints a dash.
        QCOMPARE(ramSummary({8LL << 30, (3LL << 30) + (1LL << 29), 44}), QStringLiteral("3.5 / 8.0 GB (44 %)"));
        QCOMPARE(ramSummary({}), QStringLiteral("—"));
        // The summary gives the count, then the first display's size, then +1 for the one further
        // display; 1919.6×1080.2 rounds to 1920×1080, and an empty list or no list prints a dash.
        QCOMPARE(monitorsSummary(QList<DisplayFact>{{"a", 3840, 2160, 1}, {"b", 1920, 1080, 1}}),
                 QStringLiteral("2× · 3840×2160 +1"));
        QCOMPARE(monitorsSummary(QList<DisplayFact>{{"a", 1919.6, 1080.2, 1}}), QStringLiteral("1× · 1920×1080"));
        QCOMPARE(monitorsSummary(QList<DisplayFact>{}), QStringLiteral("—"));
        QCOMPARE(monitorsSummary(std::nullopt), QStringLiteral("—"));
    }

    void networkSummary_data()
    {
        QTest::addColumn<QList<QStringList>>("interfaces");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QList<QStringList>{} << "—";
        // Link-local 169.254 and loopback addresses are ignored, so an interface holding only
        // those is not active.
        QTest::newRow("only link-local and loopback")
            << QList<QStringList>{{"169.254.3.4"}, {"127.0.0.2", "::1"}} << "—";
        QTest::newRow("two active, first address after a link-local one")
            << QList<QStringList>{{"169.254.1.1", "192.168.1.20"}, {}, {"10.0.0.7", "fe80::1"}}
            << "2 aktiv · 192.168.1.20";
        QTest::newRow("IPv6 only") << QList<QStringList>{{"2001:db8::5"}} << "1 aktiv · 2001:db8::5";
        QTest::newRow("garbage address counts as text") << QList<QStringList>{{"not an ip"}} << "1 aktiv · not an ip";
    }
    void networkSummary()
    {
        QFETCH(QList<QStringList>, interfaces);
        QFETCH(QString, text);
        QCOMPARE(nicsSummaryFrom(interfaces), text);
    }

    // keyLine pads the label to 22 characters before ": ", and a longer label is kept whole with
    // no padding.
    void keyLinePadsToTwentyTwo()
    {
        QCOMPARE(keyLine(QStringLiteral("RAM"), QStringLiteral("x")), QStringLiteral("RAM                   : x"));
        const QString longLabel = QStringLiteral("A label longer than twenty-two");
        QCOMPARE(keyLine(longLabel, QStringLiteral("v")), longLabel + QStringLiteral(": v"));
    }

    void reportHasEverySectionInOrder()
    {
        // A row with an empty label and value is a spacer and is left out of the report.
        const QList<InfoRow> rows = {{QStringLiteral("Kennung"), QStringLiteral("ABC-1")},
                                     {QString(), QString()},
                                     {QStringLiteral("Version"), QStringLiteral("0.1.0")}};
        // The first part goes under the network configuration heading and the second under
        // reachability; the empty third is expected to show as "(nicht ermittelbar)" in the
        // closing firewall section.
        const NetworkSections network{QStringLiteral("eth0 10.0.0.5\n"), QStringLiteral("DNS ok"), QString()};
        const QString report = fullReport(rows, sampleFacts(), network, at(QStringLiteral("2026-03-04T05:06:07.089")));

        // Because the report ends in a newline, split leaves an empty last item. Lines are checked
        // by index: header, timestamp, the rows without the spacer, a blank line, then the System
        // section.
        QVERIFY(report.endsWith(QLatin1Char('\n')));
        const QStringList lines = report.split(QLatin1Char('\n'));
        QCOMPARE(lines[0], QStringLiteral("==== QiroBoard Player — Diagnose-Report ===="));
        // The timestamp prints as yyyy-MM-dd HH:mm:ss.zzz, milliseconds included.
        QCOMPARE(lines[1], keyLine(QStringLiteral("Erzeugt"), QStringLiteral("2026-03-04 05:06:07.089")));
        QCOMPARE(lines[2], keyLine(QStringLiteral("Kennung"), QStringLiteral("ABC-1")));
        QCOMPARE(lines[3], keyLine(QStringLiteral("Version"), QStringLiteral("0.1.0"))); // spacer left out
        QCOMPARE(lines[4], QString());
        QCOMPARE(lines[5], QStringLiteral("---- System ----"));
        QCOMPARE(lines.mid(6, 6),
                 QStringList({keyLine("Hostname", "kiosk-7"), keyLine("System", "Debian GNU/Linux 12 (bookworm)"),
                              keyLine("Prozessoren", "4"), keyLine("RAM (physisch)", "3.0 / 8.0 GB (38 %)"),
                              keyLine("RAM (Player-RSS)", "212 MB"), keyLine("System-Uptime", "1d 2h 5m")}));

        // Each section is a heading framed by blank lines; display lines give width×height and
        // scale with one decimal.
        QVERIFY(report.contains(QStringLiteral("\n\n---- Bildschirme ----\n") + keyLine("Display HDMI-1", "1920×1080 @1.0×")
                                + QLatin1Char('\n') + keyLine("Display DP-2", "3840×2160 @1.5×") + QStringLiteral("\n\n")));
        QVERIFY(report.contains(QStringLiteral("\n\n---- Netzwerk-Konfiguration ----\neth0 10.0.0.5\n\n")));
        QVERIFY(report.contains(
            QStringLiteral("\n\n---- Erreichbarkeit (gestaffelt: DNS → TCP → TLS → HTTP) ----\nDNS ok\n\n")));
        QVERIFY(report.endsWith(QStringLiteral(
            "\n\n---- Firewall-Freigaben (QIR-Endpunkte, für den Kunden-Admin) ----\n(nicht ermittelbar)\n")));
        // The order of the first three sections is checked by their positions in the text.
        const qsizetype system = report.indexOf(QStringLiteral("---- System"));
        const qsizetype displays = report.indexOf(QStringLiteral("---- Bildschirme"));
        const qsizetype net = report.indexOf(QStringLiteral("---- Netzwerk"));
        QVERIFY(system < displays && displays < net);
    }

    // With default facts, the Hostname and Player-RSS lines are dropped entirely, while System and
    // System-Uptime show a dash. Unknown displays print "(nicht ermittelbar)", while an empty list
    // prints "(keine erkannt)".
    void missingFactsDegrade()
    {
        SystemFacts facts; // nothing known
        QString report = fullReport({}, facts, {}, at(QStringLiteral("2026-03-04T05:06:07.000")));
        QVERIFY(!report.contains(QStringLiteral("Hostname")));
        QVERIFY(!report.contains(QStringLiteral("Player-RSS")));
        QVERIFY(report.contains(keyLine("System", "—") + QLatin1Char('\n')));
        QVERIFY(report.contains(keyLine("System-Uptime", "—") + QLatin1Char('\n')));
        QVERIFY(report.contains(QStringLiteral("---- Bildschirme ----\n(nicht ermittelbar)\n\n")));

        facts.displays = QList<DisplayFact>{};
        report = fullReport({}, facts, {}, at(QStringLiteral("2026-03-04T05:06:07.000")));
        QVERIFY(report.contains(QStringLiteral("---- Bildschirme ----\n(keine erkannt)\n\n")));
    }

    void completeReportAddsModesAndLog_data()
    {
        QTest::addColumn<int>("modesKind"); // 0 none handed, 1 answering, 2 throwing
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("available");
        // The current mode prints with spaces and bit depth, and the available modes are joined
        // compactly by " · ". With no modes object or a failing query, both show a dash and the
        // report still completes.
        QTest::newRow("answering") << 1 << "1920 × 1080 @ 60 Hz · 32bpp" << "1920×1080 @60 · 1280×720 @60";
        QTest::newRow("no modes object") << 0 << "—" << "—";
        QTest::newRow("query throws") << 2 << "—" << "—";
    }
    void completeReportAddsModesAndLog()
    {
        QFETCH(int, modesKind);
        QFETCH(QString, current);
        QFETCH(QString, available);

        DisplayModeInfo info;
        info.current = DisplayMode{1920, 1080, 60, 32};
        info.modes = {DisplayMode{1920, 1080, 60, 32}, DisplayMode{1280, 720, 60, 32}};
        // Row 2 hands an empty optional so query throws; row 0 passes no pointer at all.
        FixedDisplayModes modes(modesKind == 2 ? std::nullopt : std::optional(info));

        ReportInput input;
        input.rows = {{QStringLiteral("Kennung"), QStringLiteral("K")}};
        input.facts = sampleFacts();
        input.logLines = {QStringLiteral("12:00:00 erste"), QStringLiteral("12:00:01 zweite")};
        input.modes = modesKind == 0 ? nullptr : &modes;
        // awaitTask drives the task to completion with a limit of 10000 and yields either a value
        // or an error text, which becomes the failure message.
        const Awaited<QString> result = awaitTask(buildDiagnosticsReport(input), 10000);
        QVERIFY2(result.value, qPrintable(result.error));
        const QString text = *result.value;

        QVERIFY(text.startsWith(QStringLiteral("==== QiroBoard Player — Diagnose-Report ====\n")));
        // The display-mode section follows right after a section reading "(nicht ermittelbar)",
        // since no network parts are given, and comes before the log. The log lines are written as
        // given, oldest first.
        QVERIFY(text.contains(QStringLiteral("(nicht ermittelbar)\n\n---- Anzeige-Modi ----\n") + keyLine("Aktuell", current)
                              + QLatin1Char('\n') + keyLine("Verfügbar", available)
                              + QStringLiteral("\n\n---- Log (RAM-Ring, jüngste zuletzt) ----\n"
                                               "12:00:00 erste\n12:00:01 zweite\n")));
        QVERIFY(text.endsWith(QStringLiteral("zweite\n")));
    }

    void emptyLogLeavesAnEmptySection()
    {
        // With an empty log list, the log heading is still written, followed by a blank line.
        const QString text = diagnosticsText(QStringLiteral("R\n"), std::nullopt, {});
        QVERIFY(text.endsWith(QStringLiteral("---- Log (RAM-Ring, jüngste zuletzt) ----\n\n")));
    }

    void reportNeverCarriesSecrets()
    {
        // Secrets come from three environment variables; the keys variable holds a comma-separated
        // list, and each key in it must be masked on its own.
        qputenv("QIRO_SUPPORT_PIN", "4711");
        qputenv("QIRO_LOG_UPLOAD_SECRET", "s3cr3t-upload-token");
        qputenv("QIRO_UPDATE_PUBLIC_KEYS", "S2V5T25lQUFBQQ==,S2V5VHdvQkJCQg==");
        const QStringList secrets = {QStringLiteral("4711"), QStringLiteral("s3cr3t-upload-token"),
                                     QStringLiteral("S2V5T25lQUFBQQ=="), QStringLiteral("S2V5VHdvQkJCQg==")};

        ReportInput input;
        input.rows = {{QStringLiteral("Server"), QStringLiteral("https://x/?secret=s3cr3t-upload-token")}};
        input.facts = sampleFacts();
        input.facts.hostName = QStringLiteral("pin4711");
        input.network.configuration = QStringLiteral("key S2V5VHdvQkJCQg==\n");
        // Secrets sit in a row value, the host name, the network configuration and the log lines.
        // Each occurrence must become ***, even inside a word such as pin4711 or a query string.
        input.logLines = {QStringLiteral("Upload mit s3cr3t-upload-token"), QStringLiteral("PIN 4711 eingegeben"),
                          QStringLiteral("Schlüssel S2V5T25lQUFBQQ== geladen"), QStringLiteral("mein token XYZ")};
        // extraSecrets adds caller-supplied strings to the ones masked.
        input.extraSecrets = {QStringLiteral("XYZ")};
        const Awaited<QString> result = awaitTask(buildDiagnosticsReport(input), 10000);
        QVERIFY2(result.value, qPrintable(result.error));
        const QString text = *result.value;

        for (const QString &secret : secrets)
            QVERIFY2(!text.contains(secret), qPrintable(secret));
        QVERIFY(!text.contains(QStringLiteral("XYZ")));
        QVERIFY(text.contains(QStringLiteral("Upload mit ***\n")));
        QVERIFY(text.contains(QStringLiteral("PIN *** eingegeben\n")));

        // The variables are removed so later tests do not see them.
        qunsetenv("QIRO_SUPPORT_PIN");
        qunsetenv("QIRO_LOG_UPLOAD_SECRET");
        qunsetenv("QIRO_UPDATE_PUBLIC_KEYS");
    }

    void fileName_data()
    {
        QTest::addColumn<QString>("kennung");
        QTest::addColumn<QString>("name");
        // The name is the Kennung with each character other than an ASCII letter, digit or hyphen
        // replaced by _, then _yyyyMMdd_HHmmss.txt. Milliseconds are dropped, and an empty Kennung
        // becomes "unbekannt".
        QTest::newRow("guid") << "3F2504E0-4F89-11D3-9A0C-0305E82C3301"
                              << "3F2504E0-4F89-11D3-9A0C-0305E82C3301_20260304_050607.txt";
        QTest::newRow("path characters") << "..\\C:/x y" << "___C__x_y_20260304_050607.txt";
        QTest::newRow("umlaut") << "Büro" << "B_ro_20260304_050607.txt";
        QTest::newRow("none") << "" << "unbekannt_20260304_050607.txt";
    }
    void fileName()
    {
        QFETCH(QString, kennung);
        QFETCH(QString, name);
        QCOMPARE(diagnosticsFileName(kennung, at(QStringLiteral("2026-03-04T05:06:07.999"))), name);
    }

    // The folder falls back in order: the Desktop if it exists, else the data root if one is
    // given, else the system temporary folder.
    void savesIntoTheChosenFolder_data()
    {
        QTest::addColumn<bool>("desktopExists");
        QTest::addColumn<bool>("dataRootGiven");
        QTest::addColumn<QString>("expectedFolder"); // "desktop", "data" or "temp"
        QTest::newRow("desktop") << true << true << "desktop";
        QTest::newRow("no desktop") << false << true << "data";
        QTest::newRow("neither") << false << false << "temp";
    }
    void savesIntoTheChosenFolder()
    {
        QFETCH(bool, desktopExists);
        QFETCH(bool, dataRootGiven);
        QFETCH(QString, expectedFolder);

        QTemporaryDir tmp;
        const QString desktop = tmp.filePath(QStringLiteral("Desktop"));
        const QString data = tmp.filePath(QStringLiteral("data"));
        if (desktopExists)
            QVERIFY(QDir().mkpath(desktop));
        QVERIFY(QDir().mkpath(data));
        const QString folder = expectedFolder == QLatin1String("desktop") ? desktop
                               : expectedFolder == QLatin1String("data")  ? data
                                                                          : QDir::tempPath();
        // A unique Kennung so the temporary-folder case finds its own file.
        const QString kennung = QStringLiteral("t-") + QString::number(QCoreApplication::applicationPid());
        const QDateTime now = at(QStringLiteral("2026-03-04T05:06:07.000"));
        const QString text = QStringLiteral("Bericht äöü —\n");

        // A second save of the same second replaces the first.
        saveDiagnostics(QStringLiteral("alt"), kennung, now, desktop, dataRootGiven ? data : QString());
        const SaveResult result = saveDiagnostics(text, kennung, now, desktop, dataRootGiven ? data : QString());
        // The expected name is built as in fileName: the Kennung, then the timestamp to the
        // second.
        const QString expected = QDir(folder).filePath(kennung + QStringLiteral("_20260304_050607.txt"));
        QVERIFY(result.ok);
        // Absolute paths are compared because result.path may be written differently from the one
        // QDir::filePath gives.
        QCOMPARE(QFileInfo(result.path).absoluteFilePath(), QFileInfo(expected).absoluteFilePath());
        // The message carries the path with native separators.
        QCOMPARE(result.message, QStringLiteral("Diagnose abgelegt: ") + QDir::toNativeSeparators(result.path));
        QFile file(expected);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file holds the text as UTF-8, with the umlauts and the dash intact.
        QCOMPARE(QString::fromUtf8(file.readAll()), text);
        file.close();
        // Only the temp case removes its file; the other files vanish together with tmp.
        if (expectedFolder == QLatin1String("temp"))
            QFile::remove(expected);
    }

    void desktopActionBuildsAndSaves()
    {
        QTemporaryDir tmp;
        ReportInput input;
        input.rows = {{QStringLiteral("Kennung"), QStringLiteral("AB:CD")}};
        input.logLines = {QStringLiteral("letzte Zeile")};
        // The Desktop named does not exist: the file goes to the data root.
        const Awaited<SaveResult> result = awaitTask(
            saveDiagnosticsReport(input, QStringLiteral("AB:CD"), tmp.path(), tmp.filePath(QStringLiteral("Desktop"))),
            10000);
        QVERIFY2(result.value, qPrintable(result.error));
        QVERIFY2(result.value->ok, qPrintable(result.value->message));
        // The colon in the Kennung is replaced, giving the AB_CD_ prefix; the file holds a full
        // report ending in the log.
        QCOMPARE(QFileInfo(result.value->path).absolutePath(), QFileInfo(tmp.path()).absoluteFilePath());
        QVERIFY(QFileInfo(result.value->path).fileName().startsWith(QStringLiteral("AB_CD_")));
        QFile file(result.value->path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.startsWith(QStringLiteral("==== QiroBoard Player — Diagnose-Report ====\n")));
        QVERIFY(text.endsWith(QStringLiteral("---- Log (RAM-Ring, jüngste zuletzt) ----\nletzte Zeile\n")));
    }

    void saveFailureIsAMessage()
    {
        QTemporaryDir tmp;
        // The data root is a file, so nothing can be written beneath it.
        const QString blocker = tmp.filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A data root that is given but unusable does not fall back to the temporary folder; the
        // save fails, and the message starts with the fixed prefix.
        const SaveResult result = saveDiagnostics(QStringLiteral("x"), QStringLiteral("K"), QDateTime::currentDateTime(),
                                                  QString(), blocker);
        QVERIFY(!result.ok);
        QVERIFY2(result.message.startsWith(QStringLiteral("Diagnose nicht gespeichert: ")), qPrintable(result.message));
    }
};

QTEST_GUILESS_MAIN(TestSystemInfo)
#include "test_system_info.moc"
