#pragma once

// The shell's side of the support tools: it owns the one metrics sampler (its content folder
// follows the screen data root; it gets the window's frame timings and a server round-trip
// every ten seconds while the console or the HUD is shown), creates the support console and
// the diagnostics HUD while their flags are set and hands them what they show, builds the
// information rows, the diagnostics report and the customer menu's rows. UI thread only.

#include "storage/clock.h"
#include "support/diagnostics_hud.h"
#include "support/info_rows.h"
#include "support/metrics_sampler.h"
#include "support/support_console.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ConsoleActions;
class ContentController;
class DeviceController;
class IdentityController;
class QNetworkReply;
class QQuickWindow;
class ScreenState;

class SupportController : public QObject
{
    Q_OBJECT

public:
    struct Parts
    {
        ScreenState *screen = nullptr;
        IdentityController *identity = nullptr;
        ContentController *content = nullptr;
        DeviceController *device = nullptr;
        ConsoleActions *actions = nullptr;
        const Clock *clock = nullptr;           // default: Clock::system()
        std::chrono::milliseconds second{1000}; // one second on the ping and network timers
        QString serviceUrl;                     // the signage server; its scheme and host are pinged
        QString referenceUrl;                   // the reference site of the reachability report
        QString desktopFolder;                  // where reports and recordings go; default: the user's Desktop
        QStringList extraSecrets;               // kept out of every report (besides the build's secrets)
        std::shared_ptr<SystemProbes> probes;   // default: SystemProbes::platform()
        std::function<void(const QString &)> activateForce;
        std::function<void()> deactivateForce;
        std::function<std::optional<QString>()> resetKennung;
    };

    explicit SupportController(Parts parts, QObject *parent = nullptr);
    ~SupportController() override;

    MetricsSampler *sampler() const { return _sampler; }
    SupportConsole *console() const { return _console; }
    DiagnosticsHud *hud() const { return _hud; }

    // The item whose window draws the frames the sampler counts (the window may come later).
    void setCaptureItem(QQuickItem *item);

    // The console's and the report's information rows (spacers included).
    QList<system_info::InfoRow> infoRows();
    SupportConsoleInputs consoleInputs();
    HudFacts hudFacts() const;
    // The customer menu's rows ({label, value} maps) and whether the last sync succeeded.
    QVariantList customerInfoRows();
    bool online() const;
    // The network interfaces' summary: "—" until the console was first opened.
    QString networkSummary() const { return _networkSummary; }

    // The complete diagnostics report (the console's file and the server's request).
    QCoro::Task<QString> buildDiagnosticsText();
    // "Diagnose auf Desktop": the report as a file; the message for the console.
    QCoro::Task<QString> saveDiagnostics();
    // Ends the metrics recording and writes its CSV; the summary for the console.
    QString saveRecording();
    // Where reports and recordings go: the Desktop, else the player data root, else the
    // temporary folder.
    QString outputFolder() const;
    // One server round-trip now (the 10 s timer calls it while a view is shown).
    void pingNow();

    // The views close, the timers stop, the frame feed ends. Safe to call twice.
    void stop();

signals:
    void consoleChanged();
    void hudChanged();
    void customerInfoChanged();

private:
    void _syncViews();
    void _updateFeeds();
    void _connectWindow(QQuickWindow *window);
    void _refreshNetwork();
    void _checkCustomerInfo();
    const system_info::SystemFacts &_systemFacts();
    std::optional<QList<system_info::DisplayFact>> _displays() const;
    QString _serverBase() const;

    Parts _parts;
    MetricsSampler *_sampler = nullptr;
    QPointer<SupportConsole> _console;
    QPointer<DiagnosticsHud> _hud;
    QPointer<QQuickItem> _captureItem;
    QPointer<QQuickWindow> _window;
    QList<QMetaObject::Connection> _frameConnections;
    QMetaObject::Connection _windowWatch;
    QNetworkAccessManager _network;
    QPointer<QNetworkReply> _pingReply;
    QTimer _pingTimer;
    QTimer _networkTimer;
    QString _networkSummary = QStringLiteral("—");
    std::optional<system_info::SystemFacts> _facts;
    QDateTime _createdAt;
    bool _menuWasOpen = false;
    QVariantList _lastCustomerRows;
    bool _lastOnline = false;
    bool _stopped = false;
};
