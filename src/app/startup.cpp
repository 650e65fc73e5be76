#include "startup.h"

#include "player_application.h"
#include "player_config.h"
#include "player_shell.h"
#include "stage/decoded_images.h"
#include "stage/media_engines.h"
#include "storage/atomic_file.h"
#include "storage/data_root.h"
#include "storage/debug_log.h"
#include "storage/unhandled.h"
#include "ui/error_hooks.h"
#include "ui/render_backend.h"
#include "ui/shipped_fonts.h"

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QSysInfo>

#include <exception>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

Q_IMPORT_QML_PLUGIN(Qiro_UiPlugin)
Q_IMPORT_QML_PLUGIN(Qiro_StagePlugin)
Q_IMPORT_QML_PLUGIN(Qiro_AppPlugin)

namespace startup {
namespace {

const QColor pageBackground(0x12, 0x14, 0x15);

// A window of its own when the root view cannot be built at all: the screen stays dark.
std::unique_ptr<QQuickWindow> fallbackWindow()
{
    auto w = std::make_unique<QQuickWindow>();
    w->setTitle(QStringLiteral("QIRO Player"));
    return w;
}

// glibc's heap, tuned for a process that builds and drops video pipelines, web views and
// decoded pictures all day. By default a freed block above 128 KiB raises the mmap threshold
// (up to 32 MiB), so later frame and picture buffers come from the heap, and every streaming
// thread gets an arena of its own; freed memory then stays in the process, and RSS swung by
// 300 MiB on a cycling screen. A fixed threshold hands large buffers back to the system when
// they are freed; two arenas keep the threads' leftovers in few places. GLIBC_TUNABLES, when
// set, has the last word (benchmarks compare both).
void tuneHeap()
{
#if defined(__GLIBC__)
    if (qEnvironmentVariableIsSet("GLIBC_TUNABLES"))
        return;
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_ARENA_MAX, 2);
#endif
}

// The OpenGL renderer string found at an earlier start on this machine, kept beside the data
// root, so that a PC without a GPU starts without loading OpenGL at all. Trusted for a week
// (a driver installed since then is found at the next probe); none when missing or older.
QString rendererFile()
{
    return data_root::playerDataRoot() + QStringLiteral("/gl_renderer.txt");
}

std::optional<QString> lastRenderer()
{
    const QFileInfo info(rendererFile());
    if (!info.isFile() || qAbs(info.lastModified().secsTo(QDateTime::currentDateTime())) > 7 * 24 * 3600)
        return std::nullopt;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.read(1024)).trimmed();
}

void keepRenderer(const QString &renderer)
{
    const QString path = rendererFile();
    if (QDir().mkpath(QFileInfo(path).path()))
        atomic_file::write(path, renderer.toUtf8());
}

} // namespace

QString platformName()
{
    const QString kernel = QSysInfo::kernelType();
    if (kernel == QLatin1String("winnt"))
        return QStringLiteral("windows");
    if (kernel == QLatin1String("darwin"))
        return QStringLiteral("macos");
    return kernel.isEmpty() ? QSysInfo::productType() : kernel;
}

void prepareWindow(QQuickWindow &window, bool windowed)
{
    window.setColor(pageBackground);
    if (windowed) {
        window.setFlag(Qt::WindowStaysOnTopHint, false);
        window.resize(1280, 720);
        window.show();
    } else {
        window.setFlag(Qt::WindowStaysOnTopHint, true);
        // Cover the screen even where no window manager honours the full-screen request.
        if (QScreen *screen = window.screen())
            window.setGeometry(screen->geometry());
        window.show();
        window.showFullScreen();
        window.requestActivate();
    }
}

int run(int argc, char **argv)
{
    tuneHeap();
    error_hooks::installProcessHooks();
    try {
        const std::optional<QString> knownRenderer = lastRenderer();
        stage::prepareMediaEngines(render_backend::planStart(knownRenderer).shareGlAtStart);
        PlayerApplication app(argc, argv);
        app.setApplicationName(QStringLiteral("QIROPlayer"));
        app.setOrganizationName(QStringLiteral("QIRO"));
        app.setApplicationDisplayName(QStringLiteral("QIRO Player"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

        stage::DecodedImageCache::instance().setBudget(imageCacheBytes);

        QStringList args = app.arguments();
        if (!args.isEmpty())
            args.removeFirst();
        player_config::launchArgs = args;
        const bool windowed = player_config::isWindowed(args);

        // Before the first window: every window takes the backend chosen here.
        const render_backend::Decision graphics = render_backend::apply(knownRenderer);
        if (graphics.probed)
            keepRenderer(*graphics.probed);
        shipped_fonts::load();
        QFont font(QStringLiteral("Montserrat"));
        app.setFont(font);
        QQuickStyle::setStyle(QStringLiteral("Material"));

        // The shell outlives the views that show it.
        PlayerShell shell;
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &shell, &PlayerShell::dispose);

        dlog(QStringLiteral("boot"), QStringLiteral("Start: %1, kiosk=%2")
                                         .arg(platformName(), windowed ? QStringLiteral("false")
                                                                       : QStringLiteral("true")));
        dlog(QStringLiteral("boot"), QStringLiteral("Grafik: %1").arg(graphics.reason));
        // The boot starts before the window is built: the local library is read on a worker
        // while the views load, and its first page is on its way when the event loop starts.
        // The views take the shell's state as they find it.
        shell.initState();

        QQmlApplicationEngine engine;
        error_hooks::attach(engine);
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.setInitialProperties({{QStringLiteral("kiosk"), !windowed},
                                     {QStringLiteral("shell"), QVariant::fromValue(&shell)}});
        engine.load(QUrl(QStringLiteral("qrc:/Qiro/App/QiroPlayerApp.qml")));

        std::unique_ptr<QQuickWindow> fallback;
        QQuickWindow *window = nullptr;
        if (!engine.rootObjects().isEmpty())
            window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        if (!window) {
            error_hooks::reportComponentFailed(QStringLiteral("QiroPlayerApp could not be built"));
            fallback = fallbackWindow();
            window = fallback.get();
        }
        prepareWindow(*window, windowed);
        return app.exec();
    } catch (const std::exception &e) {
        unhandled::report(QString::fromUtf8(e.what()));
    } catch (...) {
        unhandled::report(QStringLiteral("unknown error"));
    }
    return 1;
}

} // namespace startup
