/*
 * Runs the simulator script under python3 as a child process that writes into its own temporary
 * folder, and learns the simulator's base URL from the listening line it prints. start fills
 * _base, which serviceUrl and admin build on, so admin is only useful after start has returned an
 * empty string. stop ends the child, and the destructor calls it.
 */
#include "signage_sim.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

SignageSim::~SignageSim()
{
    stop();
}

QString SignageSim::start(const QStringList &extraArgs)
{
    if (!_out.isValid())
        return QStringLiteral("no temporary folder");
    const QString src = QStringLiteral(QIRO_SOURCE_DIR);
    _process.setProcessChannelMode(QProcess::SeparateChannels);
#ifdef Q_OS_LINUX
    // PR_SET_PDEATHSIG is set in the child before python3 starts; it asks the kernel to send the
    // child SIGTERM when the parent dies.
    _process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    // Port 0 leaves the choice of port to the simulator, so the real port is known only from its
    // output.
    QStringList args{src + QStringLiteral("/tools/signage-sim/signage_sim.py"), QStringLiteral("--port"),
                     QStringLiteral("0"), QStringLiteral("--scenario"),
                     src + QStringLiteral("/tools/signage-sim/scenarios/demo"), QStringLiteral("--out"), _out.path()};
    args << extraArgs;
    _process.start(QStringLiteral("python3"), args);
    if (!_process.waitForStarted(10000))
        return _process.errorString();

    const QByteArray marker("signage-sim listening on http://127.0.0.1:");
    QByteArray seen;
    QElapsedTimer clock;
    clock.start();
    while (_base.isEmpty() && clock.elapsed() < 120000) {
        // When no complete line arrives within one second and the child has exited, its stdout so
        // far plus its stderr becomes the error text. Otherwise the loop keeps waiting until the
        // 120 s limit.
        if (!_process.canReadLine() && !_process.waitForReadyRead(1000)) {
            if (_process.state() != QProcess::Running)
                return QString::fromUtf8(seen + _process.readAllStandardError());
            continue;
        }
        while (_process.canReadLine()) {
            const QByteArray line = _process.readLine().trimmed();
            seen += line + '\n';
            if (line.startsWith(marker))
                _base = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(line.mid(marker.size()));
        }
    }
    return _base.isEmpty() ? QString::fromUtf8(seen) : QString();
}

void SignageSim::stop()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.terminate();
    // Gives the simulator 5 s to exit after terminate before it is killed.
    if (!_process.waitForFinished(5000))
        _process.kill();
    _process.waitForFinished(5000);
}

QJsonObject SignageSim::admin(const QString &path, const QJsonObject &body, bool post) const
{
    QNetworkAccessManager nam;
    QNetworkRequest request{QUrl(_base + path)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(post ? nam.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact))
                                              : nam.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // Waits for either finished or the 30 s timer. On timeout, readAll gives whatever has arrived,
    // and fromJson of incomplete or empty text yields an empty object.
    if (!reply->isFinished())
        loop.exec();
    return QJsonDocument::fromJson(reply->readAll()).object();
}
