#pragma once

// The operations behind the support console and its action table: manual and full sync, the
// file manager on the content folder and the logs, the connection and speed tests, the
// diagnostics report, the overlays, the Kennung, restart and exit. Running the player under another identity is the shell's (it touches every part of
// the screen); the console reaches it through `switchIdentity`. UI thread only.

#include "storage/clock.h"
#include "storage/process_runner.h"
#include "storage/sync_log.h"
#include "support/console_action.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class ContentController;
class IdentityController;
class Restarter;
class ScreenState;


class ConsoleActions : public QObject
{
    Q_OBJECT

public:
    static constexpr int manualSyncPauseSeconds = 3;

    struct Parts
    {
        ScreenState *screen = nullptr;
        IdentityController *identity = nullptr;
        ContentController *content = nullptr;
        Restarter *restarter = nullptr;
        ProcessRunner *processRunner = nullptr; // default: ProcessRunner::system()
        const Clock *clock = nullptr;           // default: Clock::system()
        QString fileManager;                    // the program that opens a folder
        QString serviceUrl;                     // the signage server ("Verbindungstest"); default: build settings
        QString speedTestUrl;                   // the throughput download; default: build settings
        // "Diagnose auf Desktop": writes the report and returns the message.
        std::function<QCoro::Task<QString>()> saveDiagnostics;
    };

    explicit ConsoleActions(Parts parts, QObject *parent = nullptr);

    // The console's entries in their groups and order. Every run checks that the console's
    // owner still exists: the console may outlive it.
    QList<ConsoleAction> actions();

    // An update check (or, `full`, a purge and full download through the splash); refused
    // with a toast within three seconds of the last one. The text shown.
    QCoro::Task<QString> manualSync(bool full = false);
    // The file manager on the screen data root, or on the folder of the log; an error text
    // when there is none or the file manager could not be started.
    std::optional<QString> openContentFolder();
    std::optional<QString> openLogs();
    void setLogLevel(LogLevel level);
    // "Verbindungstest": one GET of the server's scheme and host; "Speed-Test (Internet)": the
    // throughput of the speed-test download (not without a sync engine).
    QCoro::Task<QString> connectionTest();
    QCoro::Task<QString> speedTest();

private:
    std::optional<QString> _startFileManager(const QString &argument, const QString &failurePrefix);

    Parts _parts;
    QDateTime _lastManualSyncAt;
};
