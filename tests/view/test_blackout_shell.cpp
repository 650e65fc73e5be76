// The black layer of the shell's screen outside operating hours, rendered with a real shell
// whose sync engine got its schedule from the signage simulator: a window that ended a minute
// ago leaves the frame black over the running stage; a window that starts in three seconds
// shows the stage at its boundary; the console slot still draws above the black.
#include "support/await_task.h"
#include "support/recording_device.h"
#include "support/running_clock.h"
#include "support/signage_sim.h"
#include "support/test_files.h"
#include "support/wait_for.h"

#include "app/player_shell.h"
#include "storage/settings_store.h"
#include "ui/shipped_fonts.h"

#include <QJsonArray>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// One white region over the top-left quarter of a 1280 × 720 canvas.
const char *const whitePlaylist = R"({
  "Head": {"Switch": {"Layouts": {"Backcolor": "#FF000000", "Regionen": [
    {"Id": "A", "Left": 0, "Top": 0, "Width": 640, "Height": 360, "HintergrundFarbe": "#FFFFFFFF"}]}}},
  "Body": {"Exclusives": {"Pars": {"Sequenzen": []}}}})";
const char *const libraryManifest = R"({"startPlaylist": "Start", "playlists": {"Start": "start.json"},
  "canvas": [1280, 720], "bundles": {}})";

} // namespace

class TestBlackoutShell : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        shipped_fonts::load();
        const QString error = _sim.start({});
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cleanup()
    {
        _view.reset();
        _shell.reset();
        _clock.reset();
        _dir.reset();
    }

    void endedWindowLeavesTheFrameBlackBelowTheConsole()
    {
        // The window ended a minute ago.
        QVERIFY(makeRunningShell(QTime(18, 1), "08:00:00", "18:00:00"));
        QVERIFY(_shell->screen()->blackout());
        show();
        QTRY_VERIFY(isBlack(_view->grabWindow().pixelColor(320, 180)));
        QVERIFY(isBlack(_view->grabWindow().pixelColor(1000, 600)));

        // Whatever the console slot holds is drawn over the black.
        _shell->screen()->setConsoleOpen(true);
        QQuickItem *slot = _view->rootObject()->findChild<QQuickItem *>(QStringLiteral("consoleSlot"));
        QVERIFY(slot);
        QQmlComponent panel(_view->engine());
        panel.setData("import QtQuick\nRectangle { width: 200; height: 200; color: \"red\" }", QUrl());
        auto *content = qobject_cast<QQuickItem *>(panel.create());
        QVERIFY(content);
        content->setParentItem(slot);
        QTRY_COMPARE(_view->grabWindow().pixelColor(100, 100), QColor(Qt::red));
        // The white region stays covered.
        QVERIFY(_view->grabWindow().pixelColor(320, 300).lightness() < 100);
        delete content;
    }

    void stageAppearsAtTheBoundary()
    {
        // The window opens three seconds from now.
        QVERIFY(makeRunningShell(QTime(10, 0), "10:00:03", "18:00:00"));
        show();
        QTRY_VERIFY(isBlack(_view->grabWindow().pixelColor(320, 180)));
        // One second after the boundary the layer fades out over the white region.
        QTRY_VERIFY_WITH_TIMEOUT(!_shell->screen()->blackout(), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(_view->grabWindow().pixelColor(320, 180).lightness() > 240, 2000);
    }

private:
    static bool isBlack(const QColor &color) { return color.lightness() < 12; }

    // A shell whose engine synced the schedule (one window every day, from `on` to `off`)
    // with its clock at `time` today, then showing a library with a white region over the
    // top-left quarter, in state running.
    bool makeRunningShell(QTime time, const char *on, const char *off)
    {
        _dir = std::make_unique<QTemporaryDir>();
        _device = RecordingDevice::create();
        QString kennung;
        {
            auto settings = SettingsStore::openFile(_dir->filePath("settings.ini"), _dir->filePath("data"));
            kennung = settings->loadOrCreateIdentity().kennung;
        }
        _sim.admin(QStringLiteral("/admin/assign"), {{"kennung", kennung}, {"content", "mini"}});
        _sim.admin(QStringLiteral("/admin/schedule"),
                   {{"kennung", kennung},
                    {"signageOsTimes", QJsonArray{QJsonObject{{"weekdays", "all"}, {"timeOn", on}, {"timeOff", off}}}}});

        auto clock = std::make_unique<RunningClock>(1.0);
        clock->base = QDateTime(QDate::currentDate(), time, Qt::LocalTime);
        _clock = std::move(clock);

        PlayerShellOptions options;
        options.clock = _clock.get();
        options.playerDataRoot = _dir->filePath("data");
        options.settingsFile = _dir->filePath("settings.ini");
        options.dailyRestart = QStringLiteral("");
        options.exitProcess = [](int) {};
        options.engineOptions.serviceUrl = _sim.serviceUrl();
        options.engineOptions.serviceNamespace = SignageSim::serviceNamespace();
        options.engineOptions.exchangeTimeout = 5000ms;
        options.device = _device->control();
        _shell = std::make_unique<PlayerShell>(options);

        _shell->identity()->open();
        SyncEngine *engine = _shell->identity()->syncEngine();
        if (!engine || !awaitVoid(engine->syncNow(), 30000).isEmpty() || !engine->lastOutcome())
            return false;
        // The reload of the synced content has had its say; the test's own library plays.
        if (!waitFor([&] { return _shell->content()->reloadsRunning() == 0; }, 20000))
            return false;
        if (!test_files::writeFile(_dir->filePath("lib/playlists/start.json"), whitePlaylist)
            || !QDir().mkpath(_dir->filePath("lib/content")))
            return false;
        const Json manifest = Json::parse(libraryManifest);
        _shell->content()->setLibrary(Library(LocalSource(_dir->filePath("lib")), manifest));
        _shell->screen()->setState(ScreenState::ShellState::running);
        return true;
    }

    void show()
    {
        _view = std::make_unique<QQuickView>();
        _view->engine()->addImportPath(QStringLiteral("qrc:/"));
        _view->setResizeMode(QQuickView::SizeRootObjectToView);
        _view->setInitialProperties({{QStringLiteral("shell"), QVariant::fromValue(_shell.get())}});
        _view->setSource(QUrl(QStringLiteral("qrc:/Qiro/App/PlayerShellView.qml")));
        QVERIFY2(_view->status() == QQuickView::Ready,
                 qPrintable(_view->errors().isEmpty() ? QString() : _view->errors().first().toString()));
        _view->resize(1280, 720);
        _view->show();
        QVERIFY(QTest::qWaitForWindowExposed(_view.get()));
    }

    SignageSim _sim;
    std::unique_ptr<QTemporaryDir> _dir;
    std::shared_ptr<RecordingDevice> _device;
    std::unique_ptr<Clock> _clock; // outlives the shell
    std::unique_ptr<PlayerShell> _shell;
    std::unique_ptr<QQuickView> _view;
};

QTEST_MAIN(TestBlackoutShell)
#include "test_blackout_shell.moc"
