// Web spots drawn for real: bundle pages from a temp data root, served by the root's loopback
// bundle server and shown by the web engine in spot views of one window. A page becomes ready and
// shows its colours (painted by its relative image and script); a page whose image never arrives
// shows after the image wait; a missing page and a page that is not http(s) show nothing and are
// ready all the same; views of one root share one server and one browser profile. The web engine
// is loaded only for a spot that has a page, and the pages also draw under the software renderer
// (checked in a second run of this program, since the renderer is chosen once per process).
#include "support/test_files.h"

#include "library/source.h"
#include "library/web_bundle_server.h"
#include "stage/media_engines.h"
#include "stage/web_target.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <unistd.h>

using namespace test_files;

namespace {

const QColor background(0xff, 0x00, 0xff);
const char *softwareRunVariable = "QIRO_TEST_WEB_SOFTWARE";

// A window of spot views side by side, each 200 × 200 on the background colour; `targets` are
// the pages ("" for none), the probe hears when each view is ready.
const QByteArray harnessQml = R"(
import QtQuick
import Qiro.Stage

Rectangle {
    id: root
    required property var targets
    required property string profile
    required property QtObject probe
    color: "#ff00ff"
    width: 800
    height: 200
    Row {
        Repeater {
            model: root.targets.length
            SpotView {
                required property int index
                objectName: "spot" + index
                width: 200
                height: 200
                spot: ({kind: "web", webTarget: root.targets[index], webProfile: root.profile})
                onReady: root.probe.ready(index)
            }
        }
    }
}
)";

// Hears the spot views' ready signals and when each came.
class ReadyProbe : public QObject
{
    Q_OBJECT
public:
    explicit ReadyProbe(int views) : readyAtMs(views, -1) { clock.start(); }
    Q_INVOKABLE void ready(int index)
    {
        ++reports[index];
        if (readyAtMs[index] < 0)
            readyAtMs[index] = clock.elapsed();
    }
    bool allReady() const { return !readyAtMs.contains(-1); }

    QElapsedTimer clock;
    QList<qint64> readyAtMs;
    QHash<int, int> reports;
};

// Accepts connections on 127.0.0.1 and never answers: an image from here never arrives.
class SilentServer : public QObject
{
public:
    explicit SilentServer(const QElapsedTimer &clock)
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this, &clock] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                socket->setParent(this);
                if (firstRequestAtMs < 0)
                    firstRequestAtMs = clock.elapsed();
            }
        });
    }
    QTcpServer server;
    qint64 firstRequestAtMs = -1;
};

std::unique_ptr<QQuickView> showHarness(const QString &dir, const QStringList &targets, const QString &profile,
                                        ReadyProbe &probe)
{
    const QString file = QDir(dir).filePath(QStringLiteral("harness.qml"));
    if (!writeFile(file, harnessQml))
        return nullptr;
    auto view = std::make_unique<QQuickView>();
    view->setColor(background);
    view->engine()->addImportPath(QStringLiteral("qrc:/"));
    view->setInitialProperties({{QStringLiteral("targets"), targets},
                                {QStringLiteral("profile"), profile},
                                {QStringLiteral("probe"), QVariant::fromValue(&probe)}});
    view->setSource(QUrl::fromLocalFile(file));
    if (view->status() != QQuickView::Ready) {
        qWarning() << view->errors();
        return nullptr;
    }
    view->resize(800, 200);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    return view;
}

// The first item at or below `item` that is the web engine's view, or null.
QQuickItem *pageBelow(QQuickItem *item)
{
    if (!item)
        return nullptr;
    if (item->metaObject()->indexOfProperty("zoomFactor") >= 0)
        return item;
    const auto children = item->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *page = pageBelow(child))
            return page;
    return nullptr;
}

// The page item inside spot view `index`, or null.
QQuickItem *pageOf(QQuickView &view, int index)
{
    const QString name = QStringLiteral("spot%1").arg(index);
    QList<QQuickItem *> rows = view.rootObject()->childItems();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i)->objectName() == name)
            return pageBelow(rows.at(i));
        rows << rows.at(i)->childItems();
    }
    return nullptr;
}

bool webEngineMapped()
{
    return readAll(QStringLiteral("/proc/self/maps")).contains("libQt6WebEngineCore");
}

// The processes below this one (children, grandchildren, …).
QList<qint64> descendants()
{
    QHash<qint64, qint64> parentOf;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool ok = false;
        const qint64 id = pid.toLongLong(&ok);
        if (!ok)
            continue;
        const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(id));
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1)
            parentOf.insert(id, fields.at(1).toLongLong());
    }
    QList<qint64> found{getpid()};
    for (qsizetype i = 0; i < found.size(); ++i)
        for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it)
            if (it.value() == found.at(i))
                found << it.key();
    found.removeFirst();
    return found;
}

bool webEngineProcessRuns()
{
    for (qint64 pid : descendants())
        if (readAll(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains("QtWebEngineProcess"))
            return true;
    return false;
}

// Resident memory of this process and all below it, in KiB.
qint64 treeRssKiB()
{
    qint64 sum = 0;
    QList<qint64> pids = descendants();
    pids.prepend(getpid());
    for (qint64 pid : pids) {
        const QByteArray status = readAll(QStringLiteral("/proc/%1/status").arg(pid));
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+)")).match(QString::fromLatin1(status));
        if (m.hasMatch())
            sum += m.captured(1).toLongLong();
    }
    return sum;
}

// Colours as drawn, give or take the rounding of the page's colour conversion.
bool near(const QColor &actual, const QColor &expected)
{
    return qAbs(actual.red() - expected.red()) <= 4 && qAbs(actual.green() - expected.green()) <= 4
        && qAbs(actual.blue() - expected.blue()) <= 4;
}

#define QCOMPARE_COLOUR(actual, expected)                                                                    \
    QVERIFY2(near(actual, expected), qPrintable(actual.name() + QStringLiteral(" instead of ") + QColor(expected).name()))

QByteArray solidPng(const QColor &colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestWebSpotView : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Qt prints this when the engine is loaded without the settings it needs at start-up.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("initialized from a plugin")));
    }

    // First, while nothing in this process has shown a page yet.
    void withoutPageNoWebEngine()
    {
        if (qEnvironmentVariableIsSet(softwareRunVariable))
            QSKIP("the software run checks the pages only");
        QTemporaryDir dir;
        const LocalSource source(dir.path());
        // An ftp page is no page, and the entry is then not considered either.
        const std::optional<QUrl> ftp = stage::webTarget(QStringLiteral("ftp://127.0.0.1/seite.html"),
                                                         QStringLiteral("Farbe/index.html"), source);
        QVERIFY(!ftp);

        ReadyProbe probe(2);
        auto view = showHarness(dir.path(), {QString(), QString()}, stage::webProfileDir(source), probe);
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(probe.allReady(), 5000);
        const QImage frame = view->grabWindow();
        QCOMPARE(frame.pixelColor(100, 100), background);
        QCOMPARE(frame.pixelColor(300, 100), background);
        QVERIFY(!pageOf(*view, 0));

        QVERIFY(!webEngineMapped());
        QVERIFY(!webEngineProcessRuns());
        QVERIFY(!QDir(stage::webProfileDir(source)).exists());
        qInfo("RSS of the process tree without a web page: %lld KiB", treeRssKiB());
    }

    void pagesShow()
    {
        QTemporaryDir &dir = _pagesRoot;
        const LocalSource source(dir.path());
        const QString content = dir.filePath(QStringLiteral("content"));
        // Left half: a relative image (green); the rest: the page colour its relative script sets (blue).
        QVERIFY(writeFile(content + "/Farbe/index.html",
                          "<!doctype html><html><head><style>html,body{margin:0;height:100%;overflow:hidden}</style>"
                          "</head><body><img src=\"links.png\" style=\"position:absolute;left:0;top:0;width:50%;height:100%\">"
                          "<script src=\"js/farbe.js\"></script></body></html>"));
        QVERIFY(writeFile(content + "/Farbe/links.png", solidPng(Qt::green)));
        QVERIFY(writeFile(content + "/Farbe/js/farbe.js",
                          "document.body.style.background = 'rgb(0, 0, 255)';\n"
                          "localStorage.setItem('besuche', String(Number(localStorage.getItem('besuche') || 0) + 1));\n"));
        QVERIFY(writeFile(content + "/Zweite/index.html",
                          "<!doctype html><html><body style=\"margin:0;background:rgb(255,0,0)\"></body></html>"));
        // An image whose server takes the connection and never answers.
        ReadyProbe probe(4);
        SilentServer silent(probe.clock);
        QVERIFY(silent.server.isListening());
        QVERIFY(writeFile(content + "/Langsam/index.html",
                          QStringLiteral("<!doctype html><html><body style=\"margin:0;background:rgb(255,255,0)\">"
                                         "<img src=\"http://127.0.0.1:%1/nie.png\" width=\"10\" height=\"10\"></body></html>")
                              .arg(silent.server.serverPort())
                              .toUtf8()));

        QStringList targets;
        for (const char *entry : {"/content/Farbe/index.html", "/content/Zweite/index.html",
                                     "/content/Langsam/index.html", "/content/Fehlt/index.html"}) {
            const std::optional<QUrl> url = stage::webTarget(std::nullopt, QString::fromLatin1(entry), source);
            QVERIFY(url);
            targets << url->toString();
        }
        // One server for the root, its port written down for the next run.
        WebBundleServer *server = WebBundleServer::forRoot(dir.path());
        QVERIFY(server);
        for (const QString &target : targets)
            QCOMPARE(QUrl(target).port(), int(server->port()));
        QCOMPARE(stage::rememberedBundlePort(source), server->port());

        const QString profileDir = stage::webProfileDir(source);
        auto view = showHarness(dir.path(), targets, profileDir, probe);
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(probe.allReady(), 60000);
        // Let the last fade (300 ms) end.
        QTest::qWait(600);

        const QImage frame = view->grabWindow();
        QCOMPARE_COLOUR(frame.pixelColor(50, 100), Qt::green); // the page's image
        QCOMPARE_COLOUR(frame.pixelColor(150, 100), Qt::blue); // the colour its script set
        QCOMPARE_COLOUR(frame.pixelColor(300, 100), Qt::red);
        QCOMPARE_COLOUR(frame.pixelColor(500, 150), Qt::yellow);
        QCOMPARE(frame.pixelColor(700, 100), background); // 404: nothing drawn

        // The page with the silent image was shown only after the image wait, counted from
        // when its document asked for the image.
        QVERIFY(silent.firstRequestAtMs >= 0);
        const qint64 waited = probe.readyAtMs[2] - silent.firstRequestAtMs;
        qInfo("page with a silent image: ready %lld ms after it asked for the image", waited);
        QVERIFY2(waited >= 1000, qPrintable(QString::number(waited)));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(probe.reports.value(i), 1);

        // One browser profile for the root, kept on disk in the root's profile folder.
        QQuickItem *first = pageOf(*view, 0);
        QQuickItem *second = pageOf(*view, 1);
        QVERIFY(first && second);
        auto *profile = first->property("profile").value<QObject *>();
        QVERIFY(profile);
        QCOMPARE(second->property("profile").value<QObject *>(), profile);
        QCOMPARE(profile->property("offTheRecord").toBool(), false);
        QCOMPARE(profile->property("persistentStoragePath").toString(), profileDir);
        QTRY_VERIFY_WITH_TIMEOUT(QDir(profileDir).exists(QStringLiteral("Local Storage")), 15000);

        // Ctrl + wheel does not zoom the page.
        QWheelEvent wheel(QPointF(50, 100), QPointF(view->mapToGlobal(QPoint(50, 100))), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(view.get(), &wheel);
        QTest::qWait(300);
        QCOMPARE(first->property("zoomFactor").toReal(), 1.0);

        // Now the engine is there.
        QVERIFY(webEngineMapped());
        QVERIFY(webEngineProcessRuns());
        qInfo("RSS of the process tree with web pages: %lld KiB", treeRssKiB());
    }

    // The same pages under Qt Quick's software renderer, in a second run of this program.
    void pagesShowWithSoftwareRenderer()
    {
        if (qEnvironmentVariableIsSet(softwareRunVariable))
            QSKIP("this is the software run");
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(softwareRunVariable), QStringLiteral("1"));
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("pagesShow")});
        QVERIFY(run.waitForFinished(180000));
        const QByteArray output = run.readAll();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
    }

private:
    // The web engine writes into its profile folder until it shuts down with the application:
    // the root of the pages goes after that.
    QTemporaryDir _pagesRoot;
};

int main(int argc, char **argv)
{
    // The software run starts as a PC without a GPU does: no OpenGL until the first page
    // makes the context the web engine shares.
    const bool software = qEnvironmentVariableIsSet(softwareRunVariable);
    stage::prepareMediaEngines(!software);
    if (software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    TestWebSpotView test; // outlives the application, see _pagesRoot
    QGuiApplication app(argc, argv);
    return QTest::qExec(&test, argc, argv);
}

#include "test_web_spot_view.moc"
