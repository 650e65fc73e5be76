/*
 * Builds the support console's diagnostic texts: one-line summaries of OS, RAM, uptime, monitors
 * and network, a full multi-section report, and a saved diagnostics file. collectSystemFacts
 * gathers values from Qt, /proc files (or the Windows helpers) and a walk of each data folder, and
 * collectSystemFactsInBackground runs that blocking work on the worker pool. fullReport turns
 * console rows, facts and network sections into text in which every line ends with a line feed.
 * diagnosticsText appends display modes and log lines and then masks secrets, and
 * saveDiagnosticsReport chains report building with an atomic write. A missing single value shows
 * as a dash; a missing whole block shows the "not readable" placeholder.
 */
#include "support/system_info.h"
#include "support/system_probes.h"

#include "device/display_mode.h"
#include "storage/atomic_file.h"
#include "storage/build_settings.h"
#include "storage/worker_pool.h"

#ifdef Q_OS_WIN
#include "support/windows/system_info_win32.h"
#endif

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <exception>

namespace system_info {

namespace {

const QString dash = QStringLiteral("—");
const QString notReadable = QStringLiteral("(nicht ermittelbar)");

QString orDash(const QString &value)
{
    return value.isEmpty() ? dash : value;
}

// Reads at most 1 MiB (1 << 20 bytes) and decodes it as UTF-8. A file that cannot be opened, such
// as a /proc path on Windows, yields an empty string, which callers treat as "no data".
QString readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(1 << 20));
}

// "key: value" lines (/proc/meminfo, /proc/cpuinfo, /proc/self/status) as a map of the first
// occurrence of each key.
QHash<QString, QString> colonFields(const QString &text)
{
    QHash<QString, QString> fields;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // A line with no colon, or with one at position 0, has no key and is skipped.
        if (colon <= 0)
            continue;
        const QString key = line.left(colon).trimmed();
        // The first occurrence wins. /proc/cpuinfo repeats "model name" once per core, so the
        // first core's value is used.
        if (!fields.contains(key))
            fields.insert(key, line.mid(colon + 1).trimmed());
    }
    return fields;
}

// "123456 kB" → bytes; -1 when not a number.
qint64 kibField(const QString &value)
{
    bool ok = false;
    // Only the first space-separated token is parsed: "123456 kB" → 123456 → 126418944 bytes. An
    // empty or missing field fails the parse and gives -1.
    const qint64 kib = value.section(QLatin1Char(' '), 0, 0).toLongLong(&ok);
    return ok ? kib * 1024 : -1;
}

qint64 folderBytes(const QString &path)
{
    const QFileInfo root(path);
    // A missing path gives -1, which formatBytes shows as a dash. A plain file reports its own
    // size.
    if (!root.exists())
        return -1;
    if (root.isFile())
        return root.size();
    qint64 total = 0;
    // Counts hidden and system files in all subdirectories but skips symlinks, so linked trees add
    // nothing to the total.
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// Unlike join, this also ends the last line with a line feed, so the text fullReport appends after
// it starts on a fresh line.
QString lineFeedJoined(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    return text;
}

// A section text from another module: every line ends with a line feed.
QString sectionBody(const QString &text)
{
    // Whitespace-only text counts as empty and becomes the placeholder line.
    if (text.trimmed().isEmpty())
        return notReadable + QLatin1Char('\n');
    return text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n');
}

// A real number that always shows it is one: 1 → "1.0", 1.25 → "1.25".
QString realNumber(double value)
{
    // 'g' with 6 significant digits drops trailing zeros, so 2.0 prints "2" and gets ".0"
    // appended. An exponent form such as "1e-07" is left as is, and so are infinity and NaN.
    QString text = QString::number(value, 'g', 6);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && std::isfinite(value))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

QString windowsCaption(const QString &versionText)
{
    // With no "Build N" in the text, build is 0. Since 0 < 22000, that yields the bare "Windows
    // 10".
    static const QRegularExpression buildPattern(QStringLiteral("Build (\\d+)"));
    const QRegularExpressionMatch match = buildPattern.match(versionText);
    const qint64 build = match.hasMatch() ? match.captured(1).toLongLong() : 0;
    const QString name = build < 22000 ? QStringLiteral("Windows 10") : QStringLiteral("Windows 11");
    static const QHash<qint64, QString> releases = {
        {19041, QStringLiteral("2004")}, {19042, QStringLiteral("20H2")}, {19043, QStringLiteral("21H1")},
        {19044, QStringLiteral("21H2")}, {19045, QStringLiteral("22H2")}, {22000, QStringLiteral("21H2")},
        {22621, QStringLiteral("22H2")}, {22631, QStringLiteral("23H2")}, {26100, QStringLiteral("24H2")},
        {26200, QStringLiteral("25H2")},
    };
    // Known builds get a release label, e.g. 22631 → "Windows 11 23H2". An unknown build shows its
    // number, e.g. 22635 → "Windows 11 (Build 22635)".
    if (releases.contains(build))
        return name + QLatin1Char(' ') + releases.value(build);
    if (build == 0)
        return name;
    return name + QStringLiteral(" (Build %1)").arg(build);
}

QString linuxCaption(const QString &osRelease)
{
    QHash<QString, QString> fields;
    for (const QString &line : osRelease.split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips comment lines and lines whose '=' is missing or comes first.
        if (eq <= 0 || line.startsWith(QLatin1Char('#')))
            continue;
        QString value = line.mid(eq + 1).trimmed();
        // Strips one pair of matching quotes: "\"Debian\"" → Debian. A value whose opening and
        // closing characters differ is kept whole.
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\'')))
            && value.endsWith(value.front()))
            value = value.mid(1, value.size() - 2);
        // insert replaces, so a later duplicate key overrides an earlier one.
        fields.insert(line.left(eq).trimmed(), value);
    }
    if (!fields.value(QStringLiteral("PRETTY_NAME")).isEmpty())
        return fields.value(QStringLiteral("PRETTY_NAME"));
    // Falls back to NAME plus VERSION, trimmed so that a missing half leaves no stray space. If
    // both are empty, the result is "linux".
    const QString joined =
        (fields.value(QStringLiteral("NAME")) + QLatin1Char(' ') + fields.value(QStringLiteral("VERSION"))).trimmed();
    return joined.isEmpty() ? QStringLiteral("linux") : joined;
}

QString formatUptime(std::chrono::seconds duration)
{
    // Negative durations clamp to 0. 3725 s → "1h 2m" (seconds dropped once an hour is reached),
    // 125 s → "2m 5s", 42 s → "42s".
    const qint64 s = std::max<qint64>(0, duration.count());
    const qint64 m = s / 60;
    const qint64 h = m / 60;
    if (h >= 1)
        return QStringLiteral("%1h %2m").arg(h).arg(m % 60);
    if (m >= 1)
        return QStringLiteral("%1m %2s").arg(m).arg(s % 60);
    return QStringLiteral("%1s").arg(s);
}

QString ramSummary(const RamFact &ram)
{
    // A total of zero or less means RAM was not measured.
    if (ram.totalBytes <= 0)
        return dash;
    constexpr double gib = 1024.0 * 1024.0 * 1024.0;
    // GiB with one decimal; loadPct is printed as given. Used 3221225472 of 8589934592 bytes with
    // load 38 gives "3.0 / 8.0 GB (38 %)".
    return QStringLiteral("%1 / %2 GB (%3 %)")
        .arg(double(ram.usedBytes) / gib, 0, 'f', 1)
        .arg(double(ram.totalBytes) / gib, 0, 'f', 1)
        .arg(ram.loadPct);
}

QString monitorsSummary(const std::optional<QList<DisplayFact>> &displays)
{
    // Null (not readable) and empty (no displays) both show a dash.
    if (!displays || displays->isEmpty())
        return dash;
    const DisplayFact &first = displays->front();
    // Count plus the first display's rounded size. For three displays with the first at 1920×1080:
    // "3× · 1920×1080 +2".
    QString text = QStringLiteral("%1× · %2×%3")
                       .arg(displays->size())
                       .arg(qRound64(first.width))
                       .arg(qRound64(first.height));
    if (displays->size() >= 2)
        text += QStringLiteral(" +%1").arg(displays->size() - 1);
    return text;
}

QString nicsSummaryFrom(const QList<QStringList> &interfaceAddresses)
{
    int active = 0;
    QString first;
    for (const QStringList &addresses : interfaceAddresses) {
        bool counts = false;
        for (const QString &address : addresses) {
            const QHostAddress parsed(address);
            if (parsed.isLoopback() || address.startsWith(QLatin1String("169.254.")))
                continue;
            counts = true;
            if (first.isEmpty())
                first = address;
            break;
        }
        if (counts)
            ++active;
    }
    return active == 0 ? dash : QStringLiteral("%1 aktiv · %2").arg(active).arg(first);
}

QString nicsSummary()
{
    QList<QStringList> interfaces;
    for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces()) {
        // Loopback and down interfaces are dropped first. Addresses are passed as text, so an IPv6
        // address can count and be the one shown.
        if (nic.type() == QNetworkInterface::Loopback || !(nic.flags() & QNetworkInterface::IsUp))
            continue;
        QStringList addresses;
        for (const QNetworkAddressEntry &entry : nic.addressEntries())
            addresses << entry.ip().toString();
        interfaces << addresses;
    }
    return nicsSummaryFrom(interfaces);
}

QString formatBytes(qint64 bytes)
{
    // Negative (unknown) → dash. Below 1 MiB, whole KB rounded: 1536 → "2 KB". Below 1 GiB, MB
    // with one decimal: 5242880 → "5.0 MB".
    if (bytes < 0)
        return dash;
    constexpr double kib = 1024.0;
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(qRound64(double(bytes) / kib));
    if (bytes < 1024LL * 1024 * 1024)
        return QStringLiteral("%1 MB").arg(double(bytes) / (kib * kib), 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(double(bytes) / (kib * kib * kib), 0, 'f', 1);
}

QString keyLine(const QString &label, const QString &value)
{
    // Pads labels to 22 characters so the colons line up. Longer labels are not cut and push their
    // colon right.
    return label.leftJustified(22, QLatin1Char(' ')) + QStringLiteral(": ") + value;
}

QString fullReport(const QList<InfoRow> &rows, const SystemFacts &facts, const NetworkSections &network,
                   const QDateTime &now)
{
    QStringList lines;
    lines << QStringLiteral("==== QiroBoard Player — Diagnose-Report ====");
    lines << keyLine(QStringLiteral("Erzeugt"), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    for (const InfoRow &row : rows) {
        // A row with both label and value empty is left out.
        if (row.first.isEmpty() && row.second.isEmpty())
            continue;
        lines << keyLine(row.first, row.second);
    }

    // The empty string becomes a blank separator line once lineFeedJoined adds its line feed.
    lines << QString() << QStringLiteral("---- System ----");
    // Hostname and player RSS lines appear only when measured. The other facts always get a line,
    // with a dash when empty.
    if (facts.hostName && !facts.hostName->isEmpty())
        lines << keyLine(QStringLiteral("Hostname"), *facts.hostName);
    lines << keyLine(QStringLiteral("System"), orDash(facts.osCaption));
    lines << keyLine(QStringLiteral("Prozessoren"), facts.processors > 0 ? QString::number(facts.processors) : dash);
    lines << keyLine(QStringLiteral("RAM (physisch)"), ramSummary(facts.ram));
    if (facts.playerRssMb)
        lines << keyLine(QStringLiteral("RAM (Player-RSS)"), QStringLiteral("%1 MB").arg(*facts.playerRssMb));
    lines << keyLine(QStringLiteral("System-Uptime"), facts.systemUptime ? system_probes::formatSpan(*facts.systemUptime) : dash);
    // Facts beyond the console's rows that help a technician on Linux devices.
    lines << keyLine(QStringLiteral("Kernel (uname)"), orDash(facts.kernel));
    lines << keyLine(QStringLiteral("CPU-Modell"), orDash(facts.cpuModel));
    lines << keyLine(QStringLiteral("Player-Version"), orDash(facts.playerVersion));
    lines << keyLine(QStringLiteral("Qt-Version"), orDash(facts.qtVersion));
    lines << keyLine(QStringLiteral("Renderer"), orDash(facts.renderer));
    for (const DataFolderFact &folder : facts.dataFolders)
        lines << keyLine(QStringLiteral("Datenordner"), folder.path + QStringLiteral(" (") + formatBytes(folder.bytes)
                                                            + QLatin1Char(')'));

    lines << QString() << QStringLiteral("---- Bildschirme ----");
    // Three cases: null → placeholder, empty → "(keine erkannt)", otherwise one line per display,
    // e.g. "1920×1080 @1.0×".
    if (!facts.displays) {
        lines << notReadable;
    } else if (facts.displays->isEmpty()) {
        lines << QStringLiteral("(keine erkannt)");
    } else {
        for (const DisplayFact &display : *facts.displays)
            lines << keyLine(QStringLiteral("Display ") + display.id,
                             QStringLiteral("%1×%2 @%3×")
                                 .arg(qRound64(display.width))
                                 .arg(qRound64(display.height))
                                 .arg(realNumber(display.pixelRatio)));
    }

    QString text = lineFeedJoined(lines);
    // The network texts come from outside and are appended after joining. sectionBody ends each
    // one with a line feed, and each header's leading "\n" leaves a blank line before it.
    text += QStringLiteral("\n---- Netzwerk-Konfiguration ----\n") + sectionBody(network.configuration);
    text += QStringLiteral("\n---- Erreichbarkeit (gestaffelt: DNS → TCP → TLS → HTTP) ----\n")
            + sectionBody(network.reachability);
    text += QStringLiteral("\n---- Firewall-Freigaben (QIR-Endpunkte, für den Kunden-Admin) ----\n")
            + sectionBody(network.firewall);
    return text;
}

QString redactSecrets(QString text, const QStringList &extra)
{
    // The caller's extra secrets are joined by the build's support PIN, upload secret and update
    // keys.
    QStringList secrets = extra;
    secrets << build_settings::supportPin() << build_settings::logUploadSecret() << build_settings::updatePublicKeys();
    // Longest first, so a secret that contains another is replaced whole.
    std::sort(secrets.begin(), secrets.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // Replacement is case-sensitive. Empty or whitespace-only entries are skipped, so an unset
    // setting masks nothing.
    for (const QString &secret : secrets) {
        if (!secret.trimmed().isEmpty())
            text.replace(secret, QStringLiteral("***"));
    }
    return text;
}

QString diagnosticsText(const QString &report, const std::optional<ModeFacts> &modes, const QStringList &logLines,
                        const QStringList &extraSecrets)
{
    // Modes and log lines are appended to the report before redaction, so secrets in rows, network
    // sections and log entries are all masked. Null modes show dashes.
    QString text = report;
    text += QLatin1Char('\n');
    text += QStringLiteral("---- Anzeige-Modi ----\n");
    text += keyLine(QStringLiteral("Aktuell"), modes ? orDash(modes->current) : dash) + QLatin1Char('\n');
    text += keyLine(QStringLiteral("Verfügbar"), modes ? orDash(modes->available) : dash) + QLatin1Char('\n');
    text += QLatin1Char('\n');
    text += QStringLiteral("---- Log (RAM-Ring, jüngste zuletzt) ----\n");
    text += logLines.join(QLatin1Char('\n'));
    text += QLatin1Char('\n');
    return redactSecrets(text, extraSecrets);
}

QString diagnosticsFileName(const QString &kennung, const QDateTime &localNow)
{
    // An empty identifier becomes "unbekannt". Every character other than ASCII letters, digits
    // and '-' becomes '_', including umlauts: "AB 12/x" → "AB_12_x", then '_', the local time
    // stamp and ".txt".
    QString name = kennung.isEmpty() ? QStringLiteral("unbekannt") : kennung;
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-';
        if (!keep)
            c = QLatin1Char('_');
    }
    return name + QLatin1Char('_') + localNow.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".txt");
}

QString diagnosticsFolder(const QString &desktop, const QString &dataRoot)
{
    // The desktop is used only if it exists as a directory. The data root is taken without an
    // existence check (saveDiagnostics creates it). The temp folder is the last resort.
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir())
        return desktop;
    if (!dataRoot.isEmpty())
        return dataRoot;
    return QDir::tempPath();
}

QString desktopFolder()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // With no writable desktop location, the home folder is used.
    return desktop.isEmpty() ? QDir::homePath() : desktop;
}

SaveResult saveDiagnostics(const QString &text, const QString &kennung, const QDateTime &localNow,
                           const QString &desktop, const QString &dataRoot)
{
    SaveResult result;
    const QString folder = diagnosticsFolder(desktop, dataRoot);
    // The path is set even when the write fails, and the failure message carries the writer's
    // error text.
    result.path = QDir(folder).filePath(diagnosticsFileName(kennung, localNow));
    // mkpath's result is not checked; a folder that could not be made surfaces as the write error.
    QDir().mkpath(folder);
    const QString error = atomic_file::write(result.path, text.toUtf8());
    result.ok = error.isEmpty();
    result.message = result.ok ? QStringLiteral("Diagnose abgelegt: ") + QDir::toNativeSeparators(result.path)
                               : QStringLiteral("Diagnose nicht gespeichert: ") + error;
    return result;
}

SystemFacts collectSystemFacts(const std::optional<QList<DisplayFact>> &displays, const QStringList &dataFolders,
                               const QString &renderer)
{
    // Blocking: it reads files and walks every data folder, which is why
    // collectSystemFactsInBackground runs it on the worker pool.
    SystemFacts facts;
    facts.displays = displays;
    facts.renderer = renderer;
    facts.playerVersion = build_settings::playerVersion();
    facts.qtVersion = QString::fromLatin1(qVersion());
    facts.processors = QThread::idealThreadCount();

    const QString host = QSysInfo::machineHostName();
    // An empty host name leaves the field unset, so the report omits the Hostname line.
    if (!host.isEmpty())
        facts.hostName = host;

#ifdef Q_OS_WIN
    facts.osCaption = windowsCaption(QString::fromStdString(win32_sysinfo::versionText()));
    // Milliseconds since boot are truncated to whole seconds.
    facts.systemUptime =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::milliseconds(win32_sysinfo::uptimeMilliseconds()));
#else
    const QString osRelease = readSmallFile(QStringLiteral("/etc/os-release"));
    // If /etc/os-release is missing or empty, Qt's product name is used instead.
    facts.osCaption = osRelease.isEmpty() ? QSysInfo::prettyProductName() : linuxCaption(osRelease);
#endif
    // Trimmed so that empty parts leave no edge spaces.
    facts.kernel = (QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion() + QLatin1Char(' ')
                    + QSysInfo::currentCpuArchitecture())
                       .trimmed();

    const QHash<QString, QString> cpu = colonFields(readSmallFile(QStringLiteral("/proc/cpuinfo")));
    // "model name" is preferred, with "Model" as the fallback. When neither is present (e.g. no
    // /proc), the value is empty and shows as a dash.
    facts.cpuModel = cpu.value(QStringLiteral("model name"), cpu.value(QStringLiteral("Model")));

    const QHash<QString, QString> mem = colonFields(readSmallFile(QStringLiteral("/proc/meminfo")));
    const qint64 total = kibField(mem.value(QStringLiteral("MemTotal")));
    const qint64 available = kibField(mem.value(QStringLiteral("MemAvailable")));
    // RAM is set only when both fields parse. Used = total − available, clamped at 0. 8 GiB total
    // with 5 GiB available → 3 GiB used, 37.5 % → 38 (lround rounds half away from zero).
    if (total > 0 && available >= 0) {
        facts.ram.totalBytes = total;
        facts.ram.usedBytes = std::max<qint64>(0, total - available);
        facts.ram.loadPct = int(std::lround(100.0 * double(facts.ram.usedBytes) / double(total)));
    }

    const QHash<QString, QString> status = colonFields(readSmallFile(QStringLiteral("/proc/self/status")));
    const qint64 rss = kibField(status.value(QStringLiteral("VmRSS")));
    // kibField returns bytes, so dividing by 1024² gives whole MB.
    if (rss >= 0)
        facts.playerRssMb = qRound64(double(rss) / (1024.0 * 1024.0));

#ifndef Q_OS_WIN
    // The Linux counterpart of the Windows tick count: seconds since boot from /proc/uptime.
    bool ok = false;
    // Only the first field of /proc/uptime is used; its fractional seconds are truncated.
    const double uptime =
        readSmallFile(QStringLiteral("/proc/uptime")).section(QLatin1Char(' '), 0, 0).toDouble(&ok);
    if (ok && uptime >= 0)
        facts.systemUptime = std::chrono::seconds(qint64(uptime));
#endif

    for (const QString &folder : dataFolders)
        facts.dataFolders.append({folder, folderBytes(folder)});
    return facts;
}

QCoro::Task<SystemFacts> collectSystemFactsInBackground(std::optional<QList<DisplayFact>> displays,
                                                        QStringList dataFolders, QString renderer)
{
    // The lambda holds its own copies of the arguments, so the worker pool's job does not depend
    // on the coroutine's frame.
    auto work = [displays, dataFolders, renderer] { return collectSystemFacts(displays, dataFolders, renderer); };
    auto running = worker_pool::run<SystemFacts>(std::move(work));
    worker_pool::Outcome<SystemFacts> outcome = co_await std::move(running);
    if (auto *facts = std::get_if<SystemFacts>(&outcome))
        co_return std::move(*facts);
    // If the pool yields no facts, collection runs again here but without walking folders. Each
    // folder is listed with -1 so the report shows a dash rather than blocking this thread.
    SystemFacts facts = collectSystemFacts(displays, {}, renderer);
    for (const QString &folder : dataFolders)
        facts.dataFolders.append({folder, -1});
    co_return facts;
}

QCoro::Task<QString> buildDiagnosticsReport(ReportInput input)
{
    QString report;
    try {
        report = fullReport(input.rows, input.facts, input.network, QDateTime::currentDateTime());
    } catch (...) {
        // If the report throws, a header plus placeholder stands in, so the modes and log sections
        // still follow.
        report = QStringLiteral("==== QiroBoard Player — Diagnose-Report ====\n") + notReadable + QLatin1Char('\n');
    }
    std::optional<ModeFacts> modes;
    if (input.modes) {
        try {
            // Modes are queried only when a source is given. Any exception leaves them unset,
            // which diagnosticsText shows as dashes.
            auto query = input.modes->query();
            const DisplayModeInfo info = co_await std::move(query);
            // No current mode gives an empty string, shown as a dash.
            modes = ModeFacts{info.current ? info.current->toString() : QString(),
                              availableModesSummary(info.modes)};
        } catch (...) {
            modes.reset();
        }
    }
    co_return diagnosticsText(report, modes, input.logLines, input.extraSecrets);
}

QCoro::Task<SaveResult> saveDiagnosticsReport(ReportInput input, QString kennung, QString dataRoot, QString desktop)
{
    auto build = buildDiagnosticsReport(std::move(input));
    const QString text = co_await std::move(build);
    // The time is taken after the report is built, so the file name may be slightly later than the
    // report's "Erzeugt" line. An empty desktop argument falls back to desktopFolder().
    co_return saveDiagnostics(text, kennung, QDateTime::currentDateTime(),
                              desktop.isEmpty() ? desktopFolder() : desktop, dataRoot);
}

} // namespace system_info
