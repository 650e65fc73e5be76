// The screen's self-check with a real shell, stage and window. The stage's spots follow the
// shell's clock; holding that clock still freezes the stage for real, while the self-check runs
// on a clock of its own. A frozen stage is rebuilt, and when the new one stands still too the
// player restarts through the launcher; a stage that moves is left alone.
#include "support/recording_device.h"
#include "support/test_files.h"

#include "app/player_shell.h"
#include "storage/clock.h"
#include "ui/shipped_fonts.h"

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

class TestScreenWatchShell : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { shipped_fonts::load(); }

    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        _shellClock = std::make_unique<ManualClock>();
        _watchClock = std::make_unique<ManualClock>();
        _exits.clear();
        PlayerShellOptions options;
        options.clock = _shellClock.get();
        options.screenWatchClock = _watchClock.get();
        options.device = RecordingDevice::create()->control();
        options.playerDataRoot = _dir->filePath(QStringLiteral("data"));
        options.settingsFile = _dir->filePath(QStringLiteral("settings.ini"));
        options.dailyRestart = QStringLiteral("");
        options.underLauncher = true;
        options.updates = false;
        options.exitProcess = [this](int code) { _exits << code; };
        _shell = std::make_unique<PlayerShell>(options);
        playTwoPictures();
    }

    void cleanup()
    {
        _view.reset();
        _shell.reset();
        _dir.reset();
    }

    void frozenStageIsRebuiltThenRestarted()
    {
        ScreenWatch *watch = _shell->screenWatch();
        QVERIFY(watch);
        watch->start();
        StageScreen *first = _shell->content()->stage();
        QVERIFY(first && first->expectsMotion());

        minutes(4);
        QCOMPARE(watch->rebuilds(), 1);
        QTRY_VERIFY(_shell->content()->stage() && _shell->content()->stage() != first);
        QVERIFY(_exits.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(stageDrawn(), 10000);

        // The new stage stands still as well: the launcher is asked to start the player again.
        minutes(5);
        QCOMPARE(watch->restarts(), 1);
        QCOMPARE(_exits, QList<int>{Restarter::launcherRestartCode});
    }

    void movingStageIsLeftAlone()
    {
        ScreenWatch *watch = _shell->screenWatch();
        watch->start();
        for (int i = 0; i < 6; ++i) {
            // Each minute of the check, the next spot of the region comes up.
            const QColor before = centre();
            for (int s = 0; s < 20 && centre() == before; ++s) {
                _shellClock->advance(1s);
                QTest::qWait(150);
            }
            QTRY_VERIFY(centre() != before);
            QTest::qWait(400); // the cross-fade ends
            minutes(1);
        }
        QCOMPARE(watch->rebuilds(), 0);
        QVERIFY(_exits.isEmpty());
    }

    void consoleOverAFrozenStageIsNoFault()
    {
        ScreenWatch *watch = _shell->screenWatch();
        watch->start();
        _shell->screen()->setConsoleOpen(true);
        minutes(6);
        QCOMPARE(watch->rebuilds(), 0);
    }

private:
    // One region over the whole canvas takes turns between a red and a blue picture, 5 s each.
    void playTwoPictures()
    {
        for (const auto &[name, colour] : {std::pair{"Rot", Qt::red}, std::pair{"Blau", Qt::blue}}) {
            QImage picture(320, 180, QImage::Format_RGB32);
            picture.fill(colour);
            QVERIFY(QDir().mkpath(_dir->filePath(QStringLiteral("lib/content/%1").arg(name))));
            QVERIFY(picture.save(_dir->filePath(QStringLiteral("lib/content/%1/a.png").arg(name))));
        }
        QVERIFY(test_files::writeFile(_dir->filePath(QStringLiteral("lib/playlists/start.json")), R"({
          "Head": {"Switch": {"Layouts": {"Backcolor": "#FF000000", "Regionen": [
            {"Id": "A", "Left": 0, "Top": 0, "Width": 1280, "Height": 720}]}}},
          "Body": {"Exclusives": {"Pars": {"Sequenzen": [{"Region": "A",
            "Content": [{"Source": "Rot"}, {"Source": "Blau"}]}]}}}})"));
        const Json manifest = Json::parse(R"({"startPlaylist": "Start", "playlists": {"Start": "start.json"},
            "canvas": [1280, 720],
            "bundles": {"Rot": {"type": "image", "durationSec": 5, "pages": ["/content/Rot/a.png"]},
                        "Blau": {"type": "image", "durationSec": 5, "pages": ["/content/Blau/a.png"]}}})");
        _shell->screen()->setState(ScreenState::ShellState::running);
        _shell->content()->setLibrary(Library(LocalSource(_dir->filePath(QStringLiteral("lib"))), manifest));
        show();
        QTRY_VERIFY_WITH_TIMEOUT(stageDrawn(), 10000);
    }

    QColor centre() const { return _view->grabWindow().pixelColor(640, 360); }
    bool stageDrawn() const { return centre().red() > 200 || centre().blue() > 200; }

    // Minutes of the self-check, each check's grab taken before the next.
    void minutes(int n)
    {
        for (int i = 0; i < n; ++i) {
            _watchClock->advance(1min);
            QTRY_VERIFY(!_shell->screenWatch()->checking());
        }
    }

    void show()
    {
        _view = std::make_unique<QQuickView>();
        _view->engine()->addImportPath(QStringLiteral("qrc:/"));
        _view->setResizeMode(QQuickView::SizeRootObjectToView);
        _view->setInitialProperties({{QStringLiteral("shell"), QVariant::fromValue(_shell.get())}});
        _view->setSource(QUrl(QStringLiteral("qrc:/Qiro/App/PlayerShellView.qml")));
        QVERIFY(_view->status() == QQuickView::Ready);
        _view->resize(1280, 720);
        _view->show();
        QVERIFY(QTest::qWaitForWindowExposed(_view.get()));
    }

    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<ManualClock> _shellClock;
    std::unique_ptr<ManualClock> _watchClock;
    std::unique_ptr<PlayerShell> _shell;
    std::unique_ptr<QQuickView> _view;
    QList<int> _exits;
};

QTEST_MAIN(TestScreenWatchShell)
#include "test_screen_watch_shell.moc"
