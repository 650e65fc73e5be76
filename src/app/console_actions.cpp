/*
 * Builds the console's list of labelled actions and runs them for the console. Each action is a
 * callable that starts a coroutine, is wrapped so it first checks that this object still exists,
 * and yields an optional message text. The two sync actions share one pause through
 * `_lastManualSyncAt` and the clock. A full sync clears the library, shows the splash and spawns a
 * purge-and-resync, which may send the screen back to onboarding when it ends. Folder and log
 * actions start the file manager through the process runner, and the network tests go through
 * `net_diag`.
 */
#include "console_actions.h"

#include "app/content_controller.h"
#include "app/identity_controller.h"
#include "app/restarter.h"
#include "app/screen_state.h"
#include "storage/build_settings.h"
#include "storage/unhandled.h"
#include "support/net_diag.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

namespace {

using Result = std::optional<QString>;

// Wraps a value that is already known in a finished task, so plain actions and coroutine actions
// share the same return type.
QCoro::Task<Result> message(Result text)
{
    co_return text;
}

// Turns a `Task<QString>` into a `Task<Result>`; the result always holds the awaited text.
QCoro::Task<Result> messageOf(QCoro::Task<QString> running)
{
    co_return co_await std::move(running);
}

} // namespace

// Fills in defaults only for parts left empty or null, so a caller can supply its own runner,
// clock or URLs.
ConsoleActions::ConsoleActions(Parts parts, QObject *parent)
    : QObject(parent)
    , _parts(std::move(parts))
{
    if (!_parts.processRunner)
        _parts.processRunner = &ProcessRunner::system();
    if (!_parts.clock)
        _parts.clock = &Clock::system();
    if (_parts.serviceUrl.isEmpty())
        _parts.serviceUrl = build_settings::serviceUrl();
    if (_parts.speedTestUrl.isEmpty())
        _parts.speedTestUrl = build_settings::speedTestUrl();
    // With the last manual sync set to 1970, the first `manualSync` passes the pause check as long
    // as the clock reads later than 1970 plus the pause.
    _lastManualSyncAt = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime);
}

// Each entry holds a label, a flag that is true only for Force-Reload, a group name and the action
// to run.
QList<ConsoleAction> ConsoleActions::actions()
{
    // The `QPointer` becomes null once this object is destroyed, which every wrapped action checks
    // when it runs.
    QPointer<ConsoleActions> guard(this);
    const auto act = [guard](auto body) {
        return [guard, body]() -> QCoro::Task<Result> {
            // If the console is gone when the action runs, the action yields no message and does
            // not touch the object.
            if (!guard)
                return message(std::nullopt);
            return body(guard.data());
        };
    };
    // Maps both sync entries onto `manualSync`; they differ only in `full`.
    const auto sync = [](bool full) {
        return [full](ConsoleActions *console) { return messageOf(console->manualSync(full)); };
    };

    const QString content = QStringLiteral("Inhalt");
    const QString diagnosis = QStringLiteral("Diagnose");
    const QString kennung = QStringLiteral("Kennung");
    const QString system = QStringLiteral("System");
    return {
        {QStringLiteral("Force-Reload (Strg+F5)"), true, content, act(sync(true))},
        {QStringLiteral("Update-Prüfung (F5)"), false, content, act(sync(false))},
        {QStringLiteral("Content-Pfad öffnen"), false, content,
         act([](ConsoleActions *c) { return message(c->openContentFolder()); })},
        {QStringLiteral("Verbindungstest"), false, diagnosis,
         act([](ConsoleActions *c) { return messageOf(c->connectionTest()); })},
        {QStringLiteral("Speed-Test (Internet)"), false, diagnosis,
         act([](ConsoleActions *c) { return messageOf(c->speedTest()); })},
        {QStringLiteral("Diagnose auf Desktop"), false, diagnosis, act([](ConsoleActions *c) {
             // Without a `saveDiagnostics` part this action does nothing and returns no message.
             if (!c->_parts.saveDiagnostics)
                 return message(std::nullopt);
             return messageOf(c->_parts.saveDiagnostics());
         })},
        {QStringLiteral("Logs öffnen"), false, diagnosis, act([](ConsoleActions *c) { return message(c->openLogs()); })},
        {QStringLiteral("Diagnose-HUD (F2)"), false, diagnosis, act([](ConsoleActions *c) {
             // The console is closed after the toggle, so the HUD is not covered by it.
             c->_parts.screen->toggleHud();
             c->_parts.screen->setConsoleOpen(false);
             return message(std::nullopt);
         })},
        {QStringLiteral("Design-Overlay (Strg+F2)"), false, diagnosis, act([](ConsoleActions *c) {
             c->_parts.screen->toggleDesignOverlay();
             c->_parts.screen->setConsoleOpen(false);
             return message(std::nullopt);
         })},
        {QStringLiteral("Kennung kopieren"), false, kennung, act([](ConsoleActions *c) {
             // With no clipboard, nothing is copied. With no current identity, an empty string is
             // copied. The message is returned in either case.
             if (QClipboard *clipboard = QGuiApplication::clipboard()) {
                 const auto &identity = c->_parts.identity->current();
                 clipboard->setText(identity ? identity->effectiveKennung() : QString());
             }
             return message(QStringLiteral("Kennung kopiert."));
         })},
        {QStringLiteral("Kennung anzeigen (F9)"), false, kennung, act([](ConsoleActions *c) {
             c->_parts.screen->toggleRegistration();
             c->_parts.screen->setConsoleOpen(false);
             return message(std::nullopt);
         })},
        {QStringLiteral("Neustart"), false, system,
         act([](ConsoleActions *c) { return message(c->_parts.restarter->restartPlayer()); })},
        {QStringLiteral("Beenden (F4)"), false, system, act([](ConsoleActions *c) {
             c->_parts.restarter->exitPlayer();
             return message(std::nullopt);
         })},
    };
}

// A call within `manualSyncPauseSeconds` of the last accepted one shows and returns a wait toast
// without updating the time, so repeated presses do not push the pause further out.
QCoro::Task<QString> ConsoleActions::manualSync(bool full)
{
    ScreenState *screen = _parts.screen;
    const QDateTime now = _parts.clock->now();
    if (_lastManualSyncAt.msecsTo(now) < manualSyncPauseSeconds * 1000) {
        const QString wait = QStringLiteral("Bitte kurz warten …");
        screen->showToast(wait);
        co_return wait;
    }
    // The time is recorded before the engine check, so an attempt in dev mode also starts the
    // pause.
    _lastManualSyncAt = now;
    SyncEngine *engine = _parts.identity->syncEngine();
    if (!engine)
        co_return QStringLiteral("Sync im Dev-Modus nicht verfügbar.");

    if (full) {
        const QString text = QStringLiteral("Inhalte werden neu vom Server geladen …");
        ContentController *content = _parts.content;
        // The library is cleared and the splash shown before the resync starts, so the old content
        // is not shown meanwhile.
        content->setLibrary(std::nullopt);
        screen->showSplash(text);
        screen->showToast(text);
        content->setFullResyncRunning(true);
        // The objects go in as coroutine parameters, not lambda captures. Parameters are kept in
        // the coroutine frame, while captures would dangle once the temporary lambda is destroyed.
        // As `QPointer`s they also show whether an object was deleted during the await.
        unhandled::spawn([](QPointer<ContentController> content, QPointer<ScreenState> screen,
                            QPointer<IdentityController> identity, QPointer<SyncEngine> engine) -> QCoro::Task<void> {
            QCoro::Task<void> resync = engine->purgeAndResync();
            co_await std::move(resync);
            // Any of these may have been destroyed while the resync ran; in that case nothing is
            // updated.
            if (!content || !screen || !identity)
                co_return;
            content->setFullResyncRunning(false);
            // A reload that brought content has set running already; one still reading the
            // store decides itself.
            if (engine == identity->syncEngine() && !content->library() && content->reloadsRunning() == 0)
                screen->setState(ScreenState::ShellState::onboarding);
        }(content, screen, _parts.identity, engine));
        co_return text;
    }

    const QString text = QStringLiteral("Suche nach Updates …");
    screen->showToast(text);
    // The update check is spawned, not awaited, so the toast text comes back at once.
    unhandled::spawn(engine->syncNow(true, true));
    co_return text;
}

// Returns no value when the start succeeds; otherwise returns the runner's error text behind the
// given prefix.
std::optional<QString> ConsoleActions::_startFileManager(const QString &argument, const QString &failurePrefix)
{
    if (const std::optional<QString> error = _parts.processRunner->startDetached(_parts.fileManager, {argument}))
        return failurePrefix + *error;
    return std::nullopt;
}

std::optional<QString> ConsoleActions::openContentFolder()
{
    const QString root = _parts.identity->screenDataRoot();
    // An empty root and a path that is not a directory give the same message, and no process is
    // started.
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return QStringLiteral("Kein Content-Ordner vorhanden.");
    return _startFileManager(QDir::toNativeSeparators(root), QStringLiteral("Ordner öffnen fehlgeschlagen: "));
}

std::optional<QString> ConsoleActions::openLogs()
{
    // Without a sync engine there is no log file, which gives the same message as a file that does
    // not exist.
    SyncEngine *engine = _parts.identity->syncEngine();
    const QString file = engine ? engine->log()->file() : QString();
    if (file.isEmpty() || !QFileInfo::exists(file))
        return QStringLiteral("Noch keine Log-Datei vorhanden.");
#ifdef Q_OS_WIN
    // Explorer opens the folder with the file selected.
    const QString argument = QStringLiteral("/select,") + QDir::toNativeSeparators(file);
#else
    // Desktop file managers opened by URL cannot select a file: open its folder.
    const QString argument = QFileInfo(file).absolutePath();
#endif
    return _startFileManager(argument, QStringLiteral("Logs öffnen fehlgeschlagen: "));
}

QCoro::Task<QString> ConsoleActions::connectionTest()
{
    // The server's scheme and host, as the metrics ping asks them.
    const QUrl service(_parts.serviceUrl);
    const QString base = service.isValid() && !service.host().isEmpty()
                             ? service.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment
                                                | QUrl::RemoveUserInfo)
                                       .toString()
                                   + QLatin1Char('/')
                             : _parts.serviceUrl;
    return net_diag::connectionTest(base);
}

QCoro::Task<QString> ConsoleActions::speedTest()
{
    // Dev mode is detected here, as in `manualSync`, by the lack of a sync engine.
    if (!_parts.identity->syncEngine()) {
        const QString devMode = QStringLiteral("Im Dev-Modus nicht verfügbar.");
        co_return devMode;
    }
    auto running = net_diag::speedTest(_parts.speedTestUrl);
    co_return co_await std::move(running);
}

void ConsoleActions::setLogLevel(LogLevel level)
{
    // Without a settings store the level is not saved, and no message is given.
    if (SettingsStore *settings = _parts.identity->settingsStore())
        settings->saveLogLevel(logLevelName(level));
}
