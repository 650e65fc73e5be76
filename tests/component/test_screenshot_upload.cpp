// Screenshot sessions and the diagnostics upload of the sync engine against the signage
// simulator over 127.0.0.1: pictures received with their sequence numbers, the end of a
// session by lifetime, failures and the server's stop, the ZIP that arrives with the report,
// the force Kennung, and the API secret that never reaches the log.
#include "support/await_task.h"
#include "support/signage_sim.h"

#include "device/system_clock.h"
#include "support/running_clock.h"
#include "storage/build_settings.h"
#include "sync/sync_engine.h"
#include "support/wait_for.h"

#include <QBuffer>
#include <QElapsedTimer>

#include <list>
#include <memory>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A clock setter that always reports unsupported, so no test ever changes the host's system time.
class NoClock : public SystemClockSetter
{
public:
    QCoro::Task<ClockSetResult> setUtc(QDateTime) override
    {
        co_return ClockSetResult{ClockSetStatus::unsupported, QStringLiteral("nicht unterstützt")};
    }
};

// Renders a 32 by 18 solid-colour image into PNG bytes in memory. It stands in for the captured
// stage picture.
QByteArray smallPng()
{
    QImage image(32, 18, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

// One signage simulator is started once for all tests. Each test builds a fresh engine through
// makeEngine, and cleanup clears injected faults and destroys that engine before the next test.
class TestScreenshotUpload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // start() returns an error text, which is empty on success.
        const QString error = _sim.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    void cleanup()
    {
        // Clearing faults keeps an injected error, such as the HTTP 500 for screenshots, from
        // leaking into later tests.
        _sim.admin(QStringLiteral("/admin/faults/clear"));
        _engine.reset();
    }

    void sessionSendsPicturesUntilItsLifetimeEnds();
    void fiveFailedSendsEndTheSession();
    void serverStopsTheSession();
    void sameSessionGoesOnAcrossRuns();
    void withoutCaptureHookOnlyAWarning();
    void forceKennungSuppressesBoth();
    void uploadArrivesAsZipWithTheReport_data();
    void uploadArrivesAsZipWithTheReport();
    void uploadSecretGoesOnlyWhereItBelongs_data();
    void uploadSecretGoesOnlyWhereItBelongs();
    void diagnosticsZipEntry();
    void logUploadEndpoint_data();
    void logUploadEndpoint();

private:
    // Builds and stores a new engine, replacing and destroying any previous one. Its clock and
    // temporary folder go into containers that live as long as the test object. Because _engine is
    // declared after them, it is destroyed before the clock and folder it points at.
    SyncEngine &makeEngine(const QString &kennung, bool useForce = false, const QString &secret = {},
                           const QString &serviceUrl = {})
    {
        DeviceIdentity id;
        id.kennung = kennung;
        id.name = QStringLiteral("Testgerät");
        if (useForce) {
            // With useForce, the engine's effective Kennung differs from `kennung`. Tests that
            // address the server by it must use identity().effectiveKennung().
            id.forceKennung = QStringLiteral("F0000000-0000-4000-8000-00000000000F");
            id.useForceKennung = true;
        }
        // One engine second is 100 ms and the clock runs ten times as fast.
        SyncEngineOptions options;
        // std::list keeps each clock at a stable address, so the raw pointer handed to the options
        // stays valid as more clocks are added.
        options.clock = _clocks.emplace_back(std::make_unique<RunningClock>(10)).get();
        options.second = std::chrono::milliseconds(100);
        // An empty serviceUrl falls back to the simulator's own service address.
        options.serviceUrl = serviceUrl.isEmpty() ? _sim.serviceUrl() : serviceUrl;
        options.serviceNamespace = SignageSim::serviceNamespace();
        options.clockSetter = std::make_shared<NoClock>();
        // An empty secret falls back to the shared test secret.
        options.logUploadSecret = secret.isEmpty() ? _secret : secret;
        options.screenshotTimeout = std::chrono::milliseconds(2000);
        _dirs.push_back(std::make_unique<QTemporaryDir>());
        _engine = std::make_unique<SyncEngine>(id, _dirs.back()->path() + QStringLiteral("/screen"), options);
        return *_engine;
    }
    void sync()
    {
        // awaitVoid returns an error text, empty on success, within 20000 ms. A completed run must
        // also have set lastOk.
        const QString error = awaitVoid(_engine->syncNow(), 20000);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(_engine->lastOk(), qPrintable(_engine->lastError()));
    }
    // Returns the messages of the engine's log entries in log order.
    QStringList lines() const
    {
        QStringList out;
        for (const LogEntry &e : _engine->log()->entries())
            out << e.message;
        return out;
    }
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
    // Reads the simulator's current state on every call, so it can be polled inside waitFor. Each
    // test uses its own Kennung, which keeps results from other tests in the shared simulator out.
    QList<QJsonObject> shotsOf(const QString &kennung) const
    {
        QList<QJsonObject> out;
        for (const QJsonValue &v : _sim.state()["screenshots"].toArray())
            if (v.toObject()["kennung"].toString() == kennung)
                out << v.toObject();
        return out;
    }
    QList<QJsonObject> uploadsOf(const QString &kennung) const
    {
        QList<QJsonObject> out;
        for (const QJsonValue &v : _sim.state()["uploads"].toArray())
            if (v.toObject()["kennung"].toString() == kennung)
                out << v.toObject();
        return out;
    }
    // Queues a screenshot request in the simulator. `extra` carries fields such as interval,
    // lifetime or sessionId, and the Kennung is added here.
    void requestShots(const QString &kennung, QJsonObject extra)
    {
        extra["kennung"] = kennung;
        QVERIFY(_sim.admin(QStringLiteral("/admin/screenshot"), extra).value("ok").toBool());
    }

    SignageSim _sim;
    std::list<std::unique_ptr<RunningClock>> _clocks; // one per engine, started with it
    const QString _secret = QStringLiteral("7e1d3f60-5c2b-4a8e-9f07-c3d6e2a15b94");
    std::vector<std::unique_ptr<QTemporaryDir>> _dirs;
    std::unique_ptr<SyncEngine> _engine;
};

// With a 3-second interval and a 10-second lifetime, pictures are taken at 0, 3, 6 and 9 s, which
// gives 4 uploads numbered 1 to 4.
void TestScreenshotUpload::sessionSendsPicturesUntilItsLifetimeEnds()
{
    const QString kennung = QStringLiteral("B0000000-0000-4000-8000-000000000001");
    SyncEngine &engine = makeEngine(kennung);
    int captures = 0;
    // Counts capture calls, so the test can show that each capture produced exactly one upload.
    engine.captureStage = [&captures]() -> QCoro::Task<QByteArray> {
        ++captures;
        co_return smallPng();
    };
    requestShots(kennung, {{"interval", 3}, {"lifetime", 10}, {"sessionId", "11111111-2222-4333-8444-555555555555"}});
    sync();
    QVERIFY(lines().contains(QStringLiteral("Screenshot-Session gestartet (alle 3s, 10s lang).")));

    // Pictures at once and at about 3, 6 and 9 s; the tick at about 12 s ends the session.
    QVERIFY(waitFor([&] { return !engine.screenshotSessionRunning(); }, 5000));
    QVERIFY2(lines().contains(QStringLiteral("Screenshot-Session beendet (Lebenszeit erreicht).")),
             qPrintable(lines().join(u'\n')));
    const QList<QJsonObject> shots = shotsOf(kennung);
    QCOMPARE(shots.size(), 4);
    for (int i = 0; i < shots.size(); ++i) {
        // Sequence numbers start at 1 and rise by one per picture within the session.
        QCOMPARE(shots[i]["sequenceNo"].toInt(), i + 1);
        QCOMPARE(shots[i]["sessionId"].toString(), QStringLiteral("11111111-2222-4333-8444-555555555555"));
        QCOMPARE(shots[i]["mandantId"].toString(), engine.mandantId());
        QVERIFY2(shots[i]["problems"].toArray().isEmpty(), qPrintable(QJsonDocument(shots[i]).toJson()));
        // Each picture the simulator received was stored as a file under its output folder.
        QVERIFY(QFile::exists(_sim.outDir() + QStringLiteral("/screenshots/") + shots[i]["file"].toString()));
    }
    QCOMPARE(captures, 4);
    QCOMPARE(count(QStringLiteral("Screenshot-Upload fehlgeschlagen")), 0);
}

void TestScreenshotUpload::fiveFailedSendsEndTheSession()
{
    const QString kennung = QStringLiteral("B0000000-0000-4000-8000-000000000002");
    SyncEngine &engine = makeEngine(kennung);
    engine.captureStage = []() -> QCoro::Task<QByteArray> { co_return smallPng(); };
    // Screenshot uploads are made to fail with HTTP 500. The test expects every attempt to fail
    // until the session gives up.
    QVERIFY(_sim.admin(QStringLiteral("/admin/fault"), {{"kind", "http500"}, {"target", "screenshot"}, {"count", 0}})
                .value("ok")
                .toBool());
    requestShots(kennung, {{"interval", 1}, {"lifetime", 60}});
    sync();

    QVERIFY(waitFor([&] { return !engine.screenshotSessionRunning(); }, 5000));
    const QStringList log = lines();
    // Each failure is logged with a running count out of 5, so exactly five such lines appear.
    for (int i = 1; i <= 5; ++i)
        QVERIFY2(log.contains(QStringLiteral("Screenshot-Upload fehlgeschlagen (%1/5): HTTP 500").arg(i)),
                 qPrintable(log.join(u'\n')));
    QCOMPARE(count(QStringLiteral("Screenshot-Upload fehlgeschlagen")), 5);
    // The session's end is logged after the fifth failure, and nothing follows it.
    QVERIFY(log.last() == QStringLiteral("Screenshot-Session beendet (Fehlerlimit)."));
    QVERIFY(engine.lastOk()); // the session never touches the run's state
}

void TestScreenshotUpload::serverStopsTheSession()
{
    const QString kennung = QStringLiteral("B0000000-0000-4000-8000-000000000003");
    SyncEngine &engine = makeEngine(kennung);
    engine.captureStage = []() -> QCoro::Task<QByteArray> { co_return smallPng(); };
    // The simulator tells the engine to stop after two pictures, so exactly two arrive.
    requestShots(kennung, {{"interval", 1}, {"lifetime", 60}, {"stopAfter", 2}});
    sync();
    QVERIFY(waitFor([&] { return !engine.screenshotSessionRunning(); }, 5000));
    QVERIFY(lines().contains(QStringLiteral("Screenshot-Session vom Server beendet (stopUpload).")));
    QTest::qWait(300); // three more intervals: nothing further is sent
    QCOMPARE(shotsOf(kennung).size(), 2);
}

void TestScreenshotUpload::sameSessionGoesOnAcrossRuns()
{
    const QString kennung = QStringLiteral("B0000000-0000-4000-8000-000000000004");
    SyncEngine &engine = makeEngine(kennung);
    engine.captureStage = []() -> QCoro::Task<QByteArray> { co_return smallPng(); };
    requestShots(kennung, {{"interval", 2}, {"lifetime", 60}, {"answers", 0}, {"sessionId", "S-1"}});
    sync();
    // The interval is 2 engine seconds, or 200 ms, so the sequence passes 2 well within the 3000
    // ms wait.
    QVERIFY(waitFor([&] { return engine.screenshotSeq() >= 2; }, 3000));
    // The second run receives the same session id, so the running session continues instead of
    // restarting. The start message stays at one and the sequence goes on to 3.
    sync(); // asks for the same session again
    QVERIFY(waitFor([&] { return engine.screenshotSeq() >= 3; }, 3000));
    QCOMPARE(count(QStringLiteral("Screenshot-Session gestartet")), 1);

    // Another id replaces the session; its numbers start at 1.
    requestShots(kennung, {{"interval", 2}, {"lifetime", 60}, {"answers", 0}, {"sessionId", "S-2"}});
    sync();
    QCOMPARE(engine.screenshotSessionId(), QStringLiteral("S-2"));
    QVERIFY(waitFor([&] { return shotsOf(kennung).last()["sessionId"].toString() == QStringLiteral("S-2"); }, 3000));
    // The new session's first picture is numbered 1.
    QCOMPARE(shotsOf(kennung).last()["sequenceNo"].toInt(), 1);
    QCOMPARE(count(QStringLiteral("Screenshot-Session gestartet")), 2);

    // dispose stops the session at once, and the 500 ms wait confirms that no further pictures
    // arrive.
    engine.dispose();
    QVERIFY(!engine.screenshotSessionRunning());
    const int sent = shotsOf(kennung).size();
    QTest::qWait(500);
    QCOMPARE(shotsOf(kennung).size(), sent);
    // The cancel request is sent to the simulator for this Kennung after the checks.
    requestShots(kennung, {{"cancel", true}});
}

// No captureStage is set, so a request only produces a logged warning. No session starts and
// nothing is sent.
void TestScreenshotUpload::withoutCaptureHookOnlyAWarning()
{
    const QString kennung = QStringLiteral("B0000000-0000-4000-8000-000000000005");
    SyncEngine &engine = makeEngine(kennung);
    requestShots(kennung, {{"interval", 1}, {"lifetime", 5}});
    sync();
    QVERIFY(lines().contains(QStringLiteral("Screenshot-Anforderung erhalten — kein Anzeige-Provider (Headless?).")));
    QVERIFY(!engine.screenshotSessionRunning());
    QTest::qWait(300);
    QCOMPARE(shotsOf(kennung).size(), 0);
}

void TestScreenshotUpload::forceKennungSuppressesBoth()
{
    const QString kennung = QStringLiteral("B0000000-0000-4000-8000-000000000006");
    SyncEngine &engine = makeEngine(kennung, true);
    const QString effective = engine.identity().effectiveKennung();
    engine.captureStage = []() -> QCoro::Task<QByteArray> { co_return smallPng(); };
    // Both requests are addressed to the effective Kennung, which is the one the engine reports to
    // the server.
    requestShots(effective, {{"interval", 1}, {"lifetime", 5}});
    QVERIFY(_sim.admin(QStringLiteral("/admin/logupload"), {{"kennung", effective}}).value("ok").toBool());
    sync();
    // Waits until exactly one line with this prefix exists. The check below then requires it to be
    // the suppressed variant.
    QVERIFY(waitFor([&] { return count(QStringLiteral("Diagnose-Upload angefordert")) == 1; }, 3000));
    QVERIFY(lines().contains(
        QStringLiteral("Diagnose-Upload angefordert — bei ForceKennung unterdrückt (fremder Screen).")));
    QTest::qWait(300);
    QVERIFY(!engine.screenshotSessionRunning());
    QCOMPARE(shotsOf(effective).size(), 0);
    QCOMPARE(uploadsOf(effective).size(), 0);
}

void TestScreenshotUpload::uploadArrivesAsZipWithTheReport_data()
{
    QTest::addColumn<bool>("withHook");
    QTest::addColumn<bool>("trailingSlash");
    QTest::addColumn<bool>("wrongSecret");
    QTest::newRow("report from the shell's hook") << true << false << false;
    QTest::newRow("minimal report without a hook, base URL with a trailing slash") << false << true << false;
    QTest::newRow("refused secret is a logged failure") << true << false << true;
}

void TestScreenshotUpload::uploadArrivesAsZipWithTheReport()
{
    QFETCH(bool, withHook);
    QFETCH(bool, trailingSlash);
    QFETCH(bool, wrongSecret);
    static int n = 0;
    // The static counter gives each data row its own Kennung, so uploadsOf sees only this row's
    // upload in the shared simulator.
    const QString kennung = QStringLiteral("B0000000-0000-4000-8000-00000000010%1").arg(n++);
    const QString secret = wrongSecret ? QStringLiteral("0badc0de-0000-4000-8000-000000000000") : _secret;
    SyncEngine &engine = makeEngine(kennung, false, secret);
    const QString report = QStringLiteral("Bericht für Technik — Zeile 1\nÄÖÜ äöü ß\n");
    // Without the hook, the engine builds a minimal report itself; the else branch below checks
    // its heading, a log line and the final newline.
    if (withHook)
        engine.diagnosticsText = [report]() -> QCoro::Task<QString> { co_return report; };
    QVERIFY(_sim.admin(QStringLiteral("/admin/logupload"), {{"kennung", kennung}, {"trailingSlash", trailingSlash}})
                .value("ok")
                .toBool());
    sync();
    // Two lines with the prefix are expected: the running line and the result line. uploadBusy
    // must also be false, so the upload has fully finished.
    QVERIFY(waitFor([&] { return !engine.uploadBusy() && count(QStringLiteral("Diagnose-Upload ")) >= 2; }, 10000));

    const QList<QJsonObject> uploads = uploadsOf(kennung);
    QCOMPARE(uploads.size(), 1);
    const QJsonObject up = uploads[0];
    // The archive holds a single entry, diagnose.txt, and the report text arrives unchanged,
    // including umlauts.
    QCOMPARE(up["entries"].toArray(), QJsonArray{QStringLiteral("diagnose.txt")});
    QCOMPARE(up["filename"].toString(), QStringLiteral("logs.zip"));
    QCOMPARE(up["contentType"].toString(), QStringLiteral("application/octet-stream"));
    QCOMPARE(up["secretOk"].toBool(), !wrongSecret);
    const QString text = up["text"].toString();
    if (withHook) {
        QCOMPARE(text, report);
    } else {
        QVERIFY(text.startsWith(QStringLiteral("QiroBoard Player — Diagnose (Minimal, kein Anzeige-Kontext)\n\n")));
        QVERIFY(text.contains(QStringLiteral("[INF] Sync abgeschlossen")));
        QVERIFY(text.endsWith(u'\n'));
    }

    // "… (N KB → 127.0.0.1) …", then the answer.
    const QStringList log = lines();
    const auto running = std::find_if(log.begin(), log.end(), [](const QString &l) {
        return l.startsWith(QStringLiteral("Diagnose-Upload läuft ("));
    });
    QVERIFY(running != log.end());
    // The running line ends with the size in KB and the target host.
    QVERIFY2(running->endsWith(QStringLiteral(" KB → 127.0.0.1) …")), qPrintable(*running));
    if (wrongSecret)
        QVERIFY(log.contains(QStringLiteral("Diagnose-Upload fehlgeschlagen: HTTP 401.")));
    else
        QVERIFY(log.contains(QStringLiteral("Diagnose-Upload OK (HTTP 200).")));

    // The secret is in no line and not in the log file.
    for (const QString &line : log)
        QVERIFY(!line.contains(secret));
    // The secret must also be absent from the log file on disk, not only from the in-memory
    // entries.
    QFile file(engine.log()->file());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(secret.toUtf8()));
}

void TestScreenshotUpload::uploadSecretGoesOnlyWhereItBelongs_data()
{
    // The upload always goes to the simulator; what differs is the service URL the engine
    // talks SOAP to (never contacted here), so the upload's host is or is not the service host.
    QTest::addColumn<QString>("serviceUrl"); // "" = the simulator's own
    QTest::addColumn<bool>("withSecret");
    QTest::newRow("service host, same port") << QString() << true;
    // Same host as the upload but port 1. The secret is still sent, so only the host is compared,
    // not the port.
    QTest::newRow("service host, another port") << QStringLiteral("http://127.0.0.1:1/QirService.asmx") << true;
    QTest::newRow("another host over http") << QStringLiteral("http://signage.invalid/QirService.asmx") << false;
}

// The server names the upload address; the API secret follows it only to the service's own
// host (or over https, see the engine rules). Elsewhere the upload goes without the field
// and the log says why.
void TestScreenshotUpload::uploadSecretGoesOnlyWhereItBelongs()
{
    QFETCH(QString, serviceUrl);
    QFETCH(bool, withSecret);
    static int n = 0;
    const QString kennung = QStringLiteral("B0000000-0000-4000-8000-00000000020%1").arg(n++);
    // The service URL decides which host counts as the service host; the upload address always
    // points at the simulator.
    SyncEngine &engine = makeEngine(kennung, false, {}, serviceUrl);
    // Builds the server outcome directly and calls uploadDiagnostics, skipping a sync run.
    SyncOutcome outcome;
    outcome.sendLogFiles = true;
    outcome.sendLogUrl = _sim.base();
    // The call returns an empty error text even when the server answers 401, because that answer
    // is only logged.
    QCOMPARE(awaitVoid(engine.uploadDiagnostics(outcome)), QString());

    const QList<QJsonObject> uploads = uploadsOf(kennung);
    QCOMPARE(uploads.size(), 1);
    const QJsonArray fields = uploads[0]["fields"].toArray();
    QCOMPARE(fields.contains(QStringLiteral("ApiSecret")), withSecret);
    QVERIFY(fields.contains(QStringLiteral("Kennung")));
    const QString warning =
        QStringLiteral("Diagnose-Upload: ApiSecret nicht gesendet — Ziel 127.0.0.1 ist weder der Service-Host noch https.");
    // The simulator answers 401 when the secret field is missing, so withholding the secret shows
    // up as a logged failure.
    QCOMPARE(lines().contains(warning), !withSecret);
    QVERIFY(lines().contains(withSecret ? QStringLiteral("Diagnose-Upload OK (HTTP 200).")
                                        : QStringLiteral("Diagnose-Upload fehlgeschlagen: HTTP 401.")));
    // The withheld-secret message is logged at warning level.
    for (const LogEntry &e : engine.log()->entries())
        if (e.message == warning)
            QCOMPARE(e.level, LogLevel::warn);
}

void TestScreenshotUpload::diagnosticsZipEntry()
{
    // The archive as another tool sees it: one entry, mode 0644, the text in UTF-8.
    const QString text = QStringLiteral("Zeile mit Umlauten: äöü\n");
    // The external zipinfo and unzip tools must be on the path. They check the archive as a
    // separate implementation reads it.
    const QByteArray zip = diagnostics_upload::buildDiagnosticsZip(text, QDateTime(QDate(2026, 3, 1), QTime(8, 15, 30)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logs.zip"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(zip);
    f.close();

    QProcess info;
    info.start(QStringLiteral("zipinfo"), {path});
    QVERIFY(info.waitForFinished(10000));
    const QString listing = QString::fromUtf8(info.readAllStandardOutput());
    QVERIFY2(listing.contains(QStringLiteral("-rw-r--r--")) && listing.contains(QStringLiteral("diagnose.txt"))
                 && listing.contains(QStringLiteral("1 file")),
             qPrintable(listing));
    // zipinfo must show the entry's stored date and time as it was given to buildDiagnosticsZip.
    QVERIFY2(listing.contains(QStringLiteral("26-Mar-01 08:15")), qPrintable(listing));

    QProcess unzip;
    // unzip -p writes the entry's bytes to standard output, which must equal the UTF-8 text.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("diagnose.txt")});
    QVERIFY(unzip.waitForFinished(10000));
    QCOMPARE(unzip.exitCode(), 0);
    QCOMPARE(unzip.readAllStandardOutput(), text.toUtf8());
}

void TestScreenshotUpload::logUploadEndpoint_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");
    QTest::newRow("without slash") << "http://h:1/logs" << "http://h:1/logs/uploadlog";
    QTest::newRow("one trailing slash is dropped") << "http://h:1/logs/" << "http://h:1/logs/uploadlog";
    // Exactly one trailing slash is removed before "/uploadlog" is appended, so "//" leaves one
    // slash and the result contains "//uploadlog".
    QTest::newRow("only one slash is dropped") << "http://h:1//" << "http://h:1//uploadlog";
}

void TestScreenshotUpload::logUploadEndpoint()
{
    QFETCH(QString, base);
    QFETCH(QString, expected);
    QCOMPARE(diagnostics_upload::logUploadEndpoint(base), expected);
}

QTEST_MAIN(TestScreenshotUpload)
#include "test_screenshot_upload.moc"
