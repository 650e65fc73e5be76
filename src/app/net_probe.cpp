/*
 * Reports the connection state for display. refresh() reads the host name and the first routable
 * interface address at once, then awaits an HTTP GET against the service URL and stores whether it
 * answered below 500. setRunning drives periodic refreshes through _timer. Each tick goes through
 * _kick(), which either starts the _runOnce() loop or, while a refresh is in flight, only sets
 * _runAgain, so the loop makes one more pass afterwards. All properties share the single changed()
 * signal.
 */
#include "net_probe.h"

#include "storage/build_settings.h"

#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <memory>

NetProbe::NetProbe(QObject *parent)
    : QObject(parent)
    , _serviceUrl(build_settings::serviceUrl())
{
    connect(&_timer, &QTimer::timeout, this, &NetProbe::_kick);
}

void NetProbe::setRunning(bool running)
{
    if (running == _running)
        return;
    _running = running;
    if (_running) {
        _timer.start(interval);
        // The first refresh runs at once, not after the first interval.
        _kick();
    } else {
        _timer.stop();
        // With no rerun pending, a loop still in flight ends after its current pass.
        _runAgain = false;
    }
    emit changed();
}

void NetProbe::setServiceUrl(const QString &url)
{
    if (url == _serviceUrl)
        return;
    _serviceUrl = url;
    emit changed();
}

void NetProbe::_kick()
{
    if (_busy) {
        _runAgain = true;
        return;
    }
    // The task runs on by itself; it guards its own lifetime.
    QCoro::Task<void> task = _runOnce();
    Q_UNUSED(task);
}

QCoro::Task<void> NetProbe::_runOnce()
{
    QPointer<NetProbe> self(this);
    do {
        _busy = true;
        _runAgain = false;
        QCoro::Task<void> one = refresh();
        co_await std::move(one);
        // The object may have been deleted while refresh() was suspended; nothing else is touched
        // then.
        if (!self)
            co_return;
        // Kicks that arrive during this pass only set _runAgain, so any number of them causes one
        // extra pass.
        _busy = false;
    } while (_runAgain && _running);
}

QCoro::Task<void> NetProbe::refresh()
{
    QPointer<NetProbe> self(this);
    const QString url = _serviceUrl;
    const std::chrono::milliseconds limit = timeout;

    _hostName = QHostInfo::localHostName();
    if (_hostName.isEmpty())
        _hostName = QStringLiteral("—");
    const std::optional<QString> address = firstAddress(QNetworkInterface::allAddresses());
    _hasNetwork = address.has_value();
    _ipAddress = address.value_or(QStringLiteral("—"));

    QCoro::Task<bool> check = answersBelow500(url, limit);
    const bool reachable = co_await std::move(check);
    if (!self)
        co_return;
    _serverReachable = reachable;
    emit changed();
}

std::optional<QString> NetProbe::firstAddress(const QList<QHostAddress> &addresses)
{
    for (const QHostAddress &a : addresses) {
        if (a.isNull() || a.isLoopback() || a.isLinkLocal())
            continue;
        return a.toString();
    }
    return std::nullopt;
}

QCoro::Task<bool> NetProbe::answersBelow500(QString url, std::chrono::milliseconds timeout)
{
    try {
        QNetworkRequest request{QUrl(url)};
        // A 3xx counts as an answer and is not followed.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        QTimer timer;
        timer.setSingleShot(true);
        // On timeout, the reply is aborted. With no response received, it carries no status code
        // and counts as unreachable.
        QObject::connect(&timer, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
        timer.start(timeout);

        co_await reply.get();
        timer.stop();
        // abort() finishes the reply from inside its own code; step back to the event loop once
        // before the reply and its manager go away with this frame.
        QCoro::Task<void> settle = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await std::move(settle);

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // For example, 404 gives true and 503 gives false; a network error with no status gives
        // false.
        co_return status.isValid() && status.toInt() < 500;
    } catch (...) {
        co_return false;
    }
}
