#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// What the boot overlay tells a technician about the connection: this machine's name, its
// first usable IP address, whether there is a network at all and whether the signage server
// answers. While `running`, it refreshes at once and then every `interval`. Logs nothing.
class NetProbe : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasNetwork READ hasNetwork NOTIFY changed)
    Q_PROPERTY(bool serverReachable READ serverReachable NOTIFY changed)
    Q_PROPERTY(QString hostName READ hostName NOTIFY changed)
    Q_PROPERTY(QString ipAddress READ ipAddress NOTIFY changed)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY changed)
    Q_PROPERTY(QString serviceUrl READ serviceUrl WRITE setServiceUrl NOTIFY changed)

public:
    explicit NetProbe(QObject *parent = nullptr);

    bool hasNetwork() const { return _hasNetwork; }
    bool serverReachable() const { return _serverReachable; }
    QString hostName() const { return _hostName; }
    QString ipAddress() const { return _ipAddress; }
    bool running() const { return _running; }
    void setRunning(bool running);
    QString serviceUrl() const { return _serviceUrl; }
    void setServiceUrl(const QString &url);

    // One look at host, interfaces and server; updates the properties and emits changed().
    // Never throws.
    QCoro::Task<void> refresh();

    // The first address that is neither loopback nor link-local (IPv4 or IPv6), as text.
    static std::optional<QString> firstAddress(const QList<QHostAddress> &addresses);

    // Whether `url` gives any HTTP answer below 500 within `timeout` (redirects not followed).
    static QCoro::Task<bool> answersBelow500(QString url, std::chrono::milliseconds timeout);

    std::chrono::milliseconds interval{5000}; // between refreshes while running
    std::chrono::milliseconds timeout{4000};  // for the whole HTTP exchange

signals:
    void changed();

private:
    void _kick();
    QCoro::Task<void> _runOnce();

    bool _hasNetwork = false;
    bool _serverReachable = false;
    QString _hostName = QStringLiteral("—");
    QString _ipAddress = QStringLiteral("—");
    bool _running = false;
    QString _serviceUrl;
    QTimer _timer;
    bool _busy = false;      // a refresh is in flight
    bool _runAgain = false;  // started again while one was in flight: run once more after it
};
