#pragma once

// The short system descriptions shown to technicians (system, memory, uptime, monitors), the
// diagnostics report text and the file "Diagnose auf Desktop" writes. The report is built by
// pure functions over plain facts; collectSystemFacts() gathers the facts on Linux. Nothing
// here throws: a fact that cannot be read becomes "—", "(nicht ermittelbar)" or a left-out
// line, and the report is always produced.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <utility>

class DisplayModes;

namespace system_info {

// One info row (label, value); an empty label and value is a spacer.
using InfoRow = std::pair<QString, QString>;

struct DisplayFact
{
    QString id;             // the platform's name of the display
    double width = 0;       // physical pixels
    double height = 0;
    double pixelRatio = 1.0;
};

struct RamFact
{
    qint64 totalBytes = 0;
    qint64 usedBytes = 0;
    int loadPct = 0;
};

struct DataFolderFact
{
    QString path;
    qint64 bytes = -1; // -1 = could not be read
};

// What the report says about the machine. Optional facts that are missing are left out or
// shown as "—" as each line states.
struct SystemFacts
{
    QString osCaption;                       // "" → "—"
    QString kernel;                          // uname: system, release, machine
    std::optional<QString> hostName;         // line left out when missing
    QString cpuModel;
    int processors = 0;                      // logical processors
    RamFact ram;
    std::optional<qint64> playerRssMb;       // line left out when missing
    std::optional<std::chrono::seconds> systemUptime;
    QString playerVersion;
    QString qtVersion;
    QString renderer;
    QList<DataFolderFact> dataFolders;
    // Displays as the platform reports them; std::nullopt = they could not be read.
    std::optional<QList<DisplayFact>> displays;
};

// The report's sections that other modules write (network configuration, staged
// reachability, firewall endpoints); an empty text becomes "(nicht ermittelbar)".
struct NetworkSections
{
    QString configuration;
    QString reachability;
    QString firewall;
};

// The system caption from a Windows version text ("… Build 22631 …" → "Windows 11 23H2");
// "Windows 10" without a build number.
QString windowsCaption(const QString &versionText);
// The system caption from the text of /etc/os-release: PRETTY_NAME, else NAME and VERSION;
// "linux" when neither is there.
QString linuxCaption(const QString &osRelease);

// "3h 5m", "1m 1s", "59s".
QString formatUptime(std::chrono::seconds duration);

// "3.2 / 7.8 GB (41 %)", or "—" when the total is not known.
QString ramSummary(const RamFact &ram);
// "2× · 3840×2160 +1", "1× · 1920×1080", "—" for none or when not readable.
QString monitorsSummary(const std::optional<QList<DisplayFact>> &displays);
// "2 aktiv · 192.168.1.20": the interfaces (one list of addresses each, loopback interfaces
// already left out) that have an address which is neither loopback nor starts with
// "169.254."; the first such address. "—" when none counts.
QString nicsSummaryFrom(const QList<QStringList> &interfaceAddresses);
// nicsSummaryFrom() over this machine's running interfaces.
QString nicsSummary();
// Human-readable size: "812 KB", "3.4 MB", "1.2 GB"; "—" for a negative size.
QString formatBytes(qint64 bytes);

// Label padded with blanks to 22 characters (never cut), ": ", value.
QString keyLine(const QString &label, const QString &value);

// The report without the display-mode and log sections: title, "Erzeugt", the given rows
// (spacers left out), system, displays, network sections. Every line ends with "\n".
QString fullReport(const QList<InfoRow> &rows, const SystemFacts &facts, const NetworkSections &network,
                   const QDateTime &now);

// The complete report: `report` (from fullReport), the display-mode block (std::nullopt or a
// failed query → "—" rows), the log lines oldest first. Every secret of the build and every
// string in `extraSecrets` is replaced by "***" throughout.
struct ModeFacts
{
    QString current;   // text form of the current mode, "" = unknown
    QString available; // summary of the offered modes
};
QString diagnosticsText(const QString &report, const std::optional<ModeFacts> &modes, const QStringList &logLines,
                        const QStringList &extraSecrets = {});

// Replaces each occurrence of each non-empty secret (PIN, upload secret, update keys, and
// `extra`) in `text` by "***".
QString redactSecrets(QString text, const QStringList &extra = {});

// "<kennung>_YYYYMMDD_HHMMSS.txt": every character of the Kennung other than ASCII letters,
// digits and "-" becomes "_"; "unbekannt" when the Kennung is empty.
QString diagnosticsFileName(const QString &kennung, const QDateTime &localNow);

// The folder "Diagnose auf Desktop" writes to: `desktop` when that folder exists, else
// `dataRoot` when not empty, else the temporary folder.
QString diagnosticsFolder(const QString &desktop, const QString &dataRoot);
// The user's Desktop as the platform names it (QStandardPaths), else the home folder. It may not
// exist; diagnosticsFolder() then falls back to the data root.
QString desktopFolder();

struct SaveResult
{
    bool ok = false;
    QString path;
    QString message; // "Diagnose abgelegt: <path>" or "Diagnose nicht gespeichert: <reason>"
};

// Writes `text` as UTF-8 atomically into diagnosticsFolder(desktop, dataRoot) under
// diagnosticsFileName(kennung, localNow), replacing a file of that name.
SaveResult saveDiagnostics(const QString &text, const QString &kennung, const QDateTime &localNow,
                           const QString &desktop, const QString &dataRoot);

// The facts of this machine. On Linux: /etc/os-release, uname, host name, /proc/cpuinfo,
// /proc/meminfo, /proc/uptime, /proc/self/status. `displays` is handed in by the caller that
// has the screens (std::nullopt = not readable); `dataFolders` are measured recursively.
SystemFacts collectSystemFacts(const std::optional<QList<DisplayFact>> &displays, const QStringList &dataFolders,
                               const QString &renderer = {});

// collectSystemFacts() on the player's worker pool, so measuring large data folders never
// blocks the UI thread. When the pool cannot run it, the facts are read here without the
// folder sizes (each shown as unknown).
QCoro::Task<SystemFacts> collectSystemFactsInBackground(std::optional<QList<DisplayFact>> displays,
                                                        QStringList dataFolders, QString renderer = {});

// What a shell hands to buildDiagnosticsReport().
struct ReportInput
{
    QList<InfoRow> rows;
    SystemFacts facts;
    NetworkSections network;
    QStringList logLines;        // oldest first, formatted
    DisplayModes *modes = nullptr; // queried when given; must outlive the report's task
    QStringList extraSecrets;
};

// The complete report text for the console and the server's diagnostics request. Never
// throws; UI thread.
QCoro::Task<QString> buildDiagnosticsReport(ReportInput input);

// "Diagnose auf Desktop": builds the report and saves it as saveDiagnostics() does; the
// German result text. `desktop` defaults to desktopFolder().
QCoro::Task<SaveResult> saveDiagnosticsReport(ReportInput input, QString kennung, QString dataRoot,
                                              QString desktop = {});

} // namespace system_info
