#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The signage simulator (tools/signage-sim) as a child process of a test: started on a free
// loopback port with the demo scenario, stopped with the test (also when the test crashes).
class SignageSim
{
public:
    SignageSim() = default;
    ~SignageSim();
    SignageSim(const SignageSim &) = delete;
    SignageSim &operator=(const SignageSim &) = delete;

    // Starts the simulator and waits until it listens. `extraArgs` go to its command line
    // (default: every Kennung that asks gets the demo content). Returns "" or what went wrong.
    QString start(const QStringList &extraArgs = {QStringLiteral("--assign-all")});
    void stop();

    QString base() const { return _base; } // http://127.0.0.1:PORT
    QString serviceUrl() const { return _base + QStringLiteral("/QirService.asmx"); }
    static QString serviceNamespace() { return QStringLiteral("http://qiro.local/signage/"); }
    QString outDir() const { return _out.path(); }

    // One call of the admin API (POST with a JSON body, or GET); the JSON answer.
    QJsonObject admin(const QString &path, const QJsonObject &body = {}, bool post = true) const;
    QJsonObject state() const { return admin(QStringLiteral("/admin/state"), {}, false); }

private:
    QTemporaryDir _out;
    QProcess _process;
    QString _base;
};
