// The SOAP client against real HTTP on 127.0.0.1: the signage simulator for the three
// operations and its fault injection, and a tiny in-test server for answers the simulator
// does not produce (exact bodies, non-UTF-8, very large and very deep answers).

#include "support/signage_sim.h"
#include "sync/qir_sync.h"
#include "sync/sync_state.h"
#include "sync/sync_error.h"
#include "sync/windows1252.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <variant>

#include "support/await_task.h"
#include "support/canned_server.h"
#include "support/test_files.h"

using test_files::readAll;
using test_files::writeFile;

namespace {

// Used as the client's serviceNamespace. The SOAPAction header is this namespace followed by the
// operation name, as checked in requestHeadersAndFreshConnections.
const QString kNs = QStringLiteral("http://qiro.local/signage/");

// Turns a task's outcome into a value or a message, so a failing exchange can be compared as a
// string instead of an exception escaping the test.
template <typename T>
struct Result
{
    std::optional<T> value;
    QString error; // "" when the task succeeded
};

// Awaits the task and converts a SyncError into its message. Any other std::exception gets a "(not
// a SyncError) " prefix, so a test that expects an exact SyncError message fails visibly instead
// of matching.
template <typename T>
QCoro::Task<Result<T>> capture(QCoro::Task<T> task)
{
    try {
        T value = co_await std::move(task);
        Result<T> result;
        result.value = std::move(value);
        co_return result;
    } catch (const SyncError &e) {
        co_return Result<T>{std::nullopt, e.message()};
    } catch (const std::exception &e) {
        co_return Result<T>{std::nullopt, QStringLiteral("(not a SyncError) ") + QString::fromUtf8(e.what())};
    }
}

// Only SyncError is caught here, so other exceptions leave through QCoro::waitFor. An empty string
// means the task completed.
QCoro::Task<QString> captureVoid(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
        co_return QString();
    } catch (const SyncError &e) {
        co_return e.message();
    }
}

// QCoro::waitFor runs an event loop until the wrapped task finishes, so the network I/O proceeds
// while the test blocks.
template <typename T>
Result<T> wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(capture(std::move(task)));
}

QString waitVoid(QCoro::Task<void> task) { return QCoro::waitFor(captureVoid(std::move(task))); }

// The parameter order is kennung, name, force, useForce, but DeviceIdentity is built as kennung,
// force, useForce, name.
DeviceIdentity identityOf(const QString &kennung, const QString &name = QStringLiteral("Kasse"),
                          const QString &force = {}, bool useForce = false)
{
    return DeviceIdentity{kennung, force, useForce, name};
}

// Wraps a body in a SOAP 1.1 envelope with a UTF-8 declaration. The result is a QString, and
// callers encode it with toUtf8().
QString envelopeAround(const QString &body)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                          "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>")
        + body + QStringLiteral("</soap:Body></soap:Envelope>");
}

// Builds the layered Update answer that the client must unwrap. The inner document is escaped as
// text inside SerContent of a SerialisationObject that declares utf-16. That object is encoded as
// Windows-1252, Base64-encoded, and placed in UpdateResult inside the envelope. The simulator
// faults target these same layers.
QByteArray updateAnswerWithInner(const QString &inner)
{
    const QString ser = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<SerialisationObject>"
                                       "<SerType>x</SerType><SerContent>")
        + xml_text::escape(inner) + QStringLiteral("</SerContent></SerialisationObject>");
    return envelopeAround(QStringLiteral("<UpdateResponse xmlns=\"http://qiro.local/signage/\"><UpdateResult>")
                          + QString::fromLatin1(windows1252::encode(ser).toBase64())
                          + QStringLiteral("</UpdateResult></UpdateResponse>"))
        .toUtf8();
}

} // namespace

// The first group of tests talks to the shared simulator. The second group uses a CannedServer per
// test to send exact bytes back.
class TestQirSyncSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void playerStartRoundTrip();
    void updateRoundTrip();
    void sendEventsRoundTrip();
    void simulatorFaults_data();
    void simulatorFaults();
    void clientDeletedDuringExchange();

    void requestHeadersAndFreshConnections();
    void cannedBadAnswers_data();
    void cannedBadAnswers();
    void largeAnswerDecodes();
    void deepPlaylistIsAClearError();
    void answerOverTheCapIsRefused_data();
    void answerOverTheCapIsRefused();
    void badPlaylistsAreSkipped();

private:
    // Builds a QirSync that points at the simulator's QirService.asmx unless a URL is given, with
    // a 20 s exchange limit that single tests may shorten.
    std::unique_ptr<QirSync> client(const DeviceIdentity &id, const QString &url = {});
    QJsonObject admin(const QString &path, const QJsonObject &body = {}, bool post = true);
    QJsonObject kennungState(const QString &kennung);

    // Started once in initTestCase and shared by all tests. Its state builds up across tests, so
    // assertions look only at the Kennung each test uses.
    SignageSim _sim;
    QString _base; // http://127.0.0.1:PORT
};

void TestQirSyncSim::initTestCase()
{
    // A non-empty string means the simulator did not start, and the whole test case is aborted.
    const QString error = _sim.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    _base = _sim.base();
}

void TestQirSyncSim::cleanupTestCase()
{
    _sim.stop();
}

void TestQirSyncSim::cleanup()
{
    // _base stays empty when initTestCase failed. Otherwise the faults are cleared, so a fault
    // injected by one row cannot affect the next test.
    if (!_base.isEmpty())
        admin(QStringLiteral("/admin/faults/clear"));
}

std::unique_ptr<QirSync> TestQirSyncSim::client(const DeviceIdentity &id, const QString &url)
{
    auto s = std::make_unique<QirSync>(id);
    s->serviceUrl = url.isEmpty() ? _base + QStringLiteral("/QirService.asmx") : url;
    s->serviceNamespace = kNs;
    s->exchangeTimeout = std::chrono::seconds(20);
    return s;
}

QJsonObject TestQirSyncSim::admin(const QString &path, const QJsonObject &body, bool post)
{
    return _sim.admin(path, body, post);
}

QJsonObject TestQirSyncSim::kennungState(const QString &kennung)
{
    // Fetches the simulator state with a GET and picks this Kennung's entry. An unknown Kennung
    // yields an empty object, so later field checks fail instead of crashing.
    return admin(QStringLiteral("/admin/state"), {}, false)[QStringLiteral("kennungen")].toObject()[kennung].toObject();
}

void TestQirSyncSim::playerStartRoundTrip()
{
    // The name and force values contain & and <, so the round trip checks XML escaping in both
    // directions.
    auto sync = client(identityOf(QStringLiteral("PS-1"), QStringLiteral("Kasse & <Foyer>"), QStringLiteral("F&1")));
    QCOMPARE(waitVoid(sync->playerStart()), QString());

    const QJsonObject last = kennungState(QStringLiteral("PS-1"))[QStringLiteral("lastPlayerStart")].toObject();
    QCOMPARE(last[QStringLiteral("name")].toString(), QStringLiteral("Kasse & <Foyer>"));
    QCOMPARE(last[QStringLiteral("forcekennung")].toString(), QStringLiteral("F&1"));
    QCOMPARE(last[QStringLiteral("problems")].toArray(), QJsonArray());
}

void TestQirSyncSim::updateRoundTrip()
{
    const QString kennung = QStringLiteral("UPD-1");
    // The identity's own Kennung is OWN-1, but with useForce set the force value UPD-1 is the
    // effective one, and the simulator files the state under it. The name contains ü and €, which
    // Windows-1252 can both encode.
    auto sync = client(identityOf(QStringLiteral("OWN-1"), QStringLiteral("Büro & Lager €"), kennung, true));
    sync->forceUpdate = true;
    sync->screenWidth = 1920;
    sync->screenHeight = 1080;
    sync->startedAt = QDateTime::currentDateTimeUtc().addSecs(-30);

    const auto r = wait(sync->update());
    QVERIFY2(r.value, qPrintable(r.error));
    const UpdateAnswer &answer = *r.value;

    // What the simulator read from the request: the effective Kennung, the name through both
    // escaping layers and Windows-1252, the force flag, no format problems.
    const QJsonObject last = kennungState(kennung)[QStringLiteral("lastUpdate")].toObject();
    const QJsonObject status = last[QStringLiteral("status")].toObject();
    QCOMPARE(status[QStringLiteral("ComLocalHostname")].toString(), QStringLiteral("Büro & Lager €"));
    QCOMPARE(status[QStringLiteral("AufloesungBreite")].toString(), QStringLiteral("1920"));
    QCOMPARE(last[QStringLiteral("forceUpdate")].toBool(), true);
    QCOMPARE(last[QStringLiteral("problems")].toArray(), QJsonArray());
    // In the decoded request file, & appears as &amp;amp;. It is escaped once inside the inner
    // document and once more when that document becomes text of the outer layer.
    QDir requests(_sim.outDir() + QStringLiteral("/requests"));
    const QStringList decoded = requests.entryList({QStringLiteral("*_Update.decoded.xml")}, QDir::Files, QDir::Name);
    QVERIFY(!decoded.isEmpty());
    QFile f(requests.filePath(decoded.last()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(f.readAll()).contains(QStringLiteral("Büro &amp;amp; Lager")));

    // What the client read from the answer: new content for a screen at version 0.
    const QJsonObject demo = admin(QStringLiteral("/admin/state"), {}, false)[QStringLiteral("contents")]
                                 .toObject()[QStringLiteral("demo")].toObject();
    QVERIFY(answer.update);
    // A screen that reports version 0 is offered new content, so the answer carries version 1 or
    // higher.
    QVERIFY(answer.version.value_or(0) >= 1);
    QCOMPARE(answer.manifest.size(), demo[QStringLiteral("files")].toObject().size());
    for (const soap::ManifestEntry &e : answer.manifest) {
        QVERIFY2(e.fileUrl.startsWith(_base), qPrintable(e.fileUrl));
        QCOMPARE(e.fileHashKey.size(), 32);
    }
    QCOMPARE(qsizetype(answer.playlists.size()), demo[QStringLiteral("playlists")].toArray().size());
    // Every playlist in the demo content converts to JSON, so none of them may be Unconvertible.
    for (const playlist_store::Entry &p : answer.playlists)
        QVERIFY(std::holds_alternative<nlohmann::ordered_json>(p));
    QVERIFY(answer.startupTimes || answer.signageOsTimes);
    const auto serverTime = answer.serverTimeUtc;
    QVERIFY(serverTime);
    // The server time must be within a minute of the local UTC clock, because both run on the same
    // machine.
    QVERIFY(qAbs(serverTime->secsTo(QDateTime::currentDateTimeUtc())) < 60);
}

void TestQirSyncSim::sendEventsRoundTrip()
{
    auto sync = client(identityOf(QStringLiteral("EV-1")));
    QVERIFY(wait(sync->update()).value); // the simulator files events under the last Update's Kennung
    // Builds a PlayerEvent with the given id and the zero GUID in all four ad-hoc fields.
    const auto event = [](const QString &id) {
        return QStringLiteral("<PlayerEvent><EventId>%1</EventId><EventTime>2025-03-01T07:05:09.120Z</EventTime>"
                              "<EventType>1</EventType><EventInfo><AdHocContentId>%2</AdHocContentId>"
                              "<AdHocContainerId>%2</AdHocContainerId><AdHocBlockId>%2</AdHocBlockId>"
                              "<SpotId>%2</SpotId></EventInfo></PlayerEvent>")
            .arg(id, QLatin1String(soap::zeroGuid));
    };
    const QString a = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    const QString b = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
    const auto r = wait(sync->sendEvents({event(a), event(b)}));
    QVERIFY2(r.value, qPrintable(r.error));
    // sendEvents yields the acknowledged event ids, expected here in the order they were sent.
    QCOMPARE(*r.value, (QStringList{a, b}));
}

// Each row names an operation, the fault object posted to /admin/fault and the expected message
// start. "layer" selects which wrapping layer the fault corrupts and defaults to the envelope.
void TestQirSyncSim::simulatorFaults_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("errorStart"); // "" = the call succeeds

    const auto f = [](const char *kind, const char *target, const char *layer = "envelope") {
        return QJsonObject{{"kind", kind}, {"target", target}, {"layer", layer}};
    };
    QTest::newRow("HTTP 500") << "Update" << f("http500", "Update") << "Update: HTTP 500 — ";
    QTest::newRow("malformed envelope") << "Update" << f("malformed", "Update")
                                        << "Update-Antwort (SOAP): XML nicht lesbar: ";
    QTest::newRow("invalid Base64") << "Update" << f("malformed", "Update", "base64")
                                    << "Update: UpdateResult ist kein gültiges Base64";
    QTest::newRow("malformed serialisation object")
        << "Update" << f("malformed", "Update", "serialisation")
        << "Update-Antwort (SerialisationObject): XML nicht lesbar: ";
    QTest::newRow("malformed inner document") << "Update" << f("malformed", "Update", "inner")
                                              << "Update-Antwort (Inhalt): XML nicht lesbar: ";
    QTest::newRow("answer cut off") << "Update" << f("cutoff", "Update") << "Update: ";
    // The PlayerStart answer body is never parsed, so a malformed answer still counts as success.
    QTest::newRow("PlayerStart answer is not read") << "PlayerStart" << f("malformed", "PlayerStart") << "";
    QTest::newRow("PlayerStart HTTP 500") << "PlayerStart" << f("http500", "PlayerStart")
                                          << "PlayerStart: HTTP 500 — ";
    QTest::newRow("malformed SendEvents answer") << "SendEvents" << f("malformed", "SendEvents")
                                                 << "SendEvents-Antwort: XML nicht lesbar: ";
    QJsonObject slow = f("slow", "Update");
    slow["seconds"] = 3;
    // The simulator delays the Update answer by 3 s while the client waits only 1 s (see
    // simulatorFaults).
    QTest::newRow("no answer within the time limit") << "Update" << slow << "Update: keine Antwort innerhalb von 1 s";
}

void TestQirSyncSim::simulatorFaults()
{
    QFETCH(QString, operation);
    QFETCH(QJsonObject, fault);
    QFETCH(QString, errorStart);

    auto sync = client(identityOf(QStringLiteral("FAULT-1")));
    // The limit is shortened only for the slow row, so it expires before the 3 s delay. The other
    // rows keep 20 s.
    if (fault[QStringLiteral("kind")] == QStringLiteral("slow"))
        sync->exchangeTimeout = std::chrono::seconds(1);
    // SendEvents needs an earlier Update, because the simulator files events under that Kennung.
    // The Update runs before the fault is installed so that it succeeds.
    if (operation == QStringLiteral("SendEvents"))
        QVERIFY(wait(sync->update()).value);
    // The simulator's reply contains "fault" only when it accepted the injection, so a rejected
    // fault object stops the row here.
    QVERIFY(admin(QStringLiteral("/admin/fault"), fault).contains(QStringLiteral("fault")));

    QString error;
    if (operation == QStringLiteral("PlayerStart"))
        error = waitVoid(sync->playerStart());
    else if (operation == QStringLiteral("Update"))
        error = wait(sync->update()).error;
    else
        error = wait(sync->sendEvents({QStringLiteral("<PlayerEvent><EventId>x</EventId></PlayerEvent>")})).error;

    if (errorStart.isEmpty()) {
        QCOMPARE(error, QString());
        return;
    }
    QVERIFY2(error.startsWith(errorStart) && error.size() > errorStart.size() - 1, qPrintable(error));
    if (errorStart.contains(QStringLiteral("HTTP 500")))
        QCOMPARE(error.size() - errorStart.size(), 200); // the simulator's fault body is longer than 200
}

void TestQirSyncSim::clientDeletedDuringExchange()
{
    // The Update answer is delayed by 1 s, which leaves the exchange in flight while the client is
    // destroyed.
    QVERIFY(admin(QStringLiteral("/admin/fault"), {{"kind", "slow"}, {"target", "Update"}, {"seconds", 1}})
                .contains(QStringLiteral("fault")));
    auto sync = client(identityOf(QStringLiteral("GONE-1")));
    QCoro::Task<UpdateAnswer> task = sync->update();
    // The client is destroyed after update() has returned its task but before that task is
    // awaited.
    sync.reset();
    const auto r = wait(std::move(task));
    QVERIFY2(r.value, qPrintable(r.error)); // the exchange ends normally without its client
}

// The canned server answers every request with the same envelope and leaves the connection open.
// The client is still expected to open a new connection for each request.
void TestQirSyncSim::requestHeadersAndFreshConnections()
{
    CannedServer server(httpResponse(200, envelopeAround(QStringLiteral("<SendEventsResponse/>")).toUtf8()),
                        /*keepAlive=*/true);
    QVERIFY(server.listening());
    auto sync = client(identityOf(QStringLiteral("K")), server.url(QStringLiteral("/svc.asmx?x=1")));
    QVERIFY(waitVoid(sync->playerStart()).isEmpty());
    // Sending no events puts an empty <req></req> in the body, as the last check shows.
    QVERIFY(wait(sync->sendEvents({})).value);

    QCOMPARE(server.connections, 2); // no connection is reused, although the server keeps it open
    QCOMPARE(server.requests.size(), 2);
    const QByteArray first = server.requests[0];
    // The query string of the service URL is kept in the request line.
    QVERIFY2(first.startsWith("POST /svc.asmx?x=1 HTTP/1.1\r\n"), first.constData());
    // Header names and values are lowercased here because their case may vary. SOAPAction is
    // checked in exact case on the original bytes.
    const QByteArray lower = first.toLower();
    QVERIFY(lower.contains("\r\ncontent-type: text/xml; charset=utf-8\r\n"));
    QVERIFY(lower.contains("\r\nconnection: close\r\n"));
    QVERIFY(first.contains("\r\nSOAPAction: \"http://qiro.local/signage/PlayerStart\"\r\n"));
    QVERIFY(server.requests[1].contains("\r\nSOAPAction: \"http://qiro.local/signage/SendEvents\"\r\n"));
    QVERIFY(server.requests[1].endsWith(
        "<soap:Body><SendEvents xmlns=\"http://qiro.local/signage/\"><req></req></SendEvents></soap:Body>"
        "</soap:Envelope>"));
}

// Each row is a raw HTTP response served as is, and the whole expected message, or its start when
// marked with "…".
void TestQirSyncSim::cannedBadAnswers_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QString>("error"); // the whole message, or its start when it ends with "…"

    // The piece is repeated 100 times, giving 1000 characters and 1100 bytes. Twenty pieces give
    // the first 200 characters, which are 220 bytes, so a cut made by bytes would not match.
    QByteArray thousand;
    for (int i = 0; i < 100; ++i)
        thousand += "Fehler-" + QByteArray::number(i % 10) + "ä|"; // 10 characters, 11 bytes
    QTest::newRow("status 500 shows exactly the first 200 characters")
        << httpResponse(500, thousand) << QStringLiteral("Update: HTTP 500 — ") + QString::fromUtf8(thousand).left(200);
    QTest::newRow("short error body in full") << httpResponse(404, "nicht da") << "Update: HTTP 404 — nicht da";
    // A 302 with an empty body is reported as an error with nothing after the dash, instead of
    // being followed.
    QTest::newRow("redirect is not followed") << httpResponse(302, "") << "Update: HTTP 302 — ";
    // The bytes 0xFF and 0xFE never occur in valid UTF-8, so the whole answer is rejected before
    // any XML parsing.
    QTest::newRow("body that is not UTF-8")
        << httpResponse(200, updateAnswerWithInner(QStringLiteral("<R/>")).replace("<soap:Body>", "<soap:Body>\xff\xfe"))
        << "Update: Antwort ist kein gültiges UTF-8";
    // 0xC3 starts a two-byte UTF-8 sequence, and here the body ends before its second byte.
    QTest::newRow("UTF-8 cut inside a character")
        << httpResponse(200, "<a>\xc3") << "Update: Antwort ist kein gültiges UTF-8";
    QTest::newRow("no UpdateResult") << httpResponse(200, envelopeAround("<UpdateResponse/>").toUtf8())
                                     << "Update: kein UpdateResult in der Antwort";
    // This message has no "Update:" prefix, and the row compares it in full.
    QTest::newRow("empty SerContent")
        << httpResponse(200, envelopeAround(QStringLiteral("<UpdateResponse><UpdateResult>")
                                            + QString::fromLatin1(QByteArray("<SerialisationObject><SerContent>"
                                                                             "</SerContent></SerialisationObject>")
                                                                      .toBase64())
                                            + QStringLiteral("</UpdateResult></UpdateResponse>"))
                                 .toUtf8())
        << "SerialisationObject ohne SerContent";
    // A 20-million-character pad must be read through without an UpdateResult. It gives the same
    // message as the small case.
    QTest::newRow("20 MB answer without UpdateResult")
        << httpResponse(200, envelopeAround(QStringLiteral("<UpdateResponse><Pad>") + QString(20'000'000, u'x')
                                            + QStringLiteral("</Pad></UpdateResponse>"))
                                 .toUtf8())
        << "Update: kein UpdateResult in der Antwort";
    // The XML is well-formed but 200,000 levels deep. The expected message is the
    // missing-UpdateResult one, not a parse error.
    QTest::newRow("200,000 nested elements")
        << httpResponse(200, envelopeAround(QStringLiteral("<a>").repeated(200'000) + QStringLiteral("</a>").repeated(200'000))
                                 .toUtf8())
        << "Update: kein UpdateResult in der Antwort";
    // Unclosed elements give an envelope parse error. The text after the prefix is not fixed, so
    // the row ends with "…".
    QTest::newRow("200,000 unclosed elements")
        << httpResponse(200, QStringLiteral("<a>").repeated(200'000).toUtf8())
        << "Update-Antwort (SOAP): XML nicht lesbar: …";
    // An empty response means the server closes without sending anything. Only "Update: " is
    // fixed.
    QTest::newRow("connection dropped without answer") << QByteArray() << "Update: …";
}

void TestQirSyncSim::cannedBadAnswers()
{
    QFETCH(QByteArray, response);
    QFETCH(QString, error);
    CannedServer server(response);
    QVERIFY(server.listening());
    auto sync = client(identityOf(QStringLiteral("K")), server.url());
    const auto r = wait(sync->update());
    QVERIFY(!r.value);
    // For patterns ending in "…", only the part before it must match. The size check requires at
    // least one more character after that prefix.
    if (error.endsWith(u'…'))
        QVERIFY2(r.error.startsWith(error.chopped(1)) && r.error.size() >= error.size(), qPrintable(r.error));
    else
        QCOMPARE(r.error, error);
}

// There are 50,000 manifest entries of several hundred characters each, and maxAnswerBytes is left
// at its default. An answer of over 20 MB must decode completely and in order.
void TestQirSyncSim::largeAnswerDecodes()
{
    QString inner = QStringLiteral("<R><Update>true</Update><Files>");
    const QString entry = QStringLiteral(
        "<DataServiceGetUpdateFile><UpdateTyp>0</UpdateTyp><FilePath>#contentroot#</FilePath><FileName>f%1</FileName>"
        "<FileExtension>.jpg</FileExtension><FileUrl>http://127.0.0.1/files/f%1.jpg</FileUrl>"
        "<FileHashKey>0123456789abcdef0123456789abcdef</FileHashKey></DataServiceGetUpdateFile>");
    const int count = 50'000;
    for (int i = 0; i < count; ++i)
        inner += entry.arg(i);
    inner += QStringLiteral("</Files></R>");
    const QByteArray body = updateAnswerWithInner(inner);
    // Confirms the body really exceeds 20 MB after the Windows-1252 and Base64 layers, so the test
    // checks what it claims.
    QVERIFY(body.size() > 20'000'000);

    CannedServer server(httpResponse(200, body));
    QVERIFY(server.listening());
    auto sync = client(identityOf(QStringLiteral("K")), server.url());
    const auto r = wait(sync->update());
    QVERIFY2(r.value, qPrintable(r.error));
    const auto &manifest = r.value->manifest;
    QCOMPARE(manifest.size(), count);
    QCOMPARE(manifest.last().fileName, QStringLiteral("f%1").arg(count - 1));
}

void TestQirSyncSim::deepPlaylistIsAClearError()
{
    // 50,000 nested <n> elements inside one playlist exceed soap::xmlToJsonMaxDepth. Only that
    // playlist becomes Unconvertible, and the rest of the answer still parses.
    const QString deep = QStringLiteral("<R><Update>true</Update><Playlists><Playlist>") + QStringLiteral("<n>").repeated(50'000)
        + QStringLiteral("</n>").repeated(50'000) + QStringLiteral("</Playlist></Playlists></R>");
    CannedServer server(httpResponse(200, updateAnswerWithInner(deep)));
    QVERIFY(server.listening());
    auto sync = client(identityOf(QStringLiteral("K")), server.url());
    const auto r = wait(sync->update());
    QVERIFY2(r.value, qPrintable(r.error)); // the answer itself is readable
    QCOMPARE(r.value->playlists.size(), size_t(1));
    const auto *bad = std::get_if<playlist_store::Unconvertible>(&r.value->playlists.front());
    QVERIFY(bad);
    // This playlist has no DynamicName, and the reported file name is playlist.json.
    QCOMPARE(bad->name, QStringLiteral("playlist.json"));
    QCOMPARE(bad->reason, QStringLiteral("Playlist: XML tiefer als %1 Ebenen verschachtelt").arg(soap::xmlToJsonMaxDepth));
}

// With a Content-Length the answer is refused before the body is read. Without one, the body is
// read until the cap is passed.
void TestQirSyncSim::answerOverTheCapIsRefused_data()
{
    QTest::addColumn<bool>("announced"); // the answer says its length up front
    QTest::newRow("length announced: refused before the body is read") << true;
    QTest::newRow("length unknown: reading stops past the cap") << false;
}

// An answer over the cap fails the run with the error logged, and leaves the store as it was.
void TestQirSyncSim::answerOverTheCapIsRefused()
{
    QFETCH(bool, announced);
    // The 3,000,000-character pad grows further through Base64, so the answer is well over the 1
    // MB cap set below.
    QString inner = QStringLiteral("<R><Update>true</Update><BildschirmVersionsnummer>9</BildschirmVersionsnummer>"
                                   "<Playlists><Playlist><DynamicName>Neu.xml</DynamicName><Pad>");
    inner += QString(3'000'000, u'x');
    inner += QStringLiteral("</Pad></Playlist></Playlists></R>");
    QByteArray big = updateAnswerWithInner(inner);
    QByteArray response = httpResponse(200, big);
    if (!announced) // no Content-Length: the body ends when the connection closes
        response = QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nConnection: close\r\n\r\n")
            + big;
    // Operations other than Update get a small <Ok/> envelope. answer() gives Update the oversized
    // response.
    CannedServer server(httpResponse(200, envelopeAround(QStringLiteral("<Ok/>")).toUtf8()));
    QVERIFY(server.listening());
    server.answer(QStringLiteral("Update"), response);

    QTemporaryDir dir;
    // A stored state at version 7 and an existing playlist are set up first. After the failed run,
    // both must be byte-identical and no new playlist file may appear.
    const QByteArray state(R"({"Version":7,"MandantId":"","BildschirmName":"A","MandantName":"B","Kennung":"K","FirstSyncComplete":true,"LastSync":"x"})");
    QVERIFY(writeFile(dir.path() + "/sync_state.json", state));
    QVERIFY(writeFile(dir.path() + "/playlists/Alt.json", "{\"alt\": true}"));

    auto sync = client(identityOf(QStringLiteral("K")), server.url());
    sync->dataRoot = dir.path();
    // The cap of 1,048,576 bytes appears as "1 MB" in both the error and the log line.
    sync->maxAnswerBytes = 1024 * 1024;
    QList<QPair<QString, LogLevel>> lines;
    // Records every log message with its level, so the test can check for one error line and one
    // warning line.
    sync->log = [&lines](const QString &m, LogLevel l) { lines.append({m, l}); };
    // run() performs the whole sync and writes below dataRoot, unlike update(), which only returns
    // the answer.
    const auto r = wait(sync->run());
    QVERIFY(!r.value);
    QCOMPARE(r.error, QStringLiteral("Update: Antwort größer als 1 MB — abgebrochen"));
    QVERIFY(lines.contains(qMakePair(QStringLiteral("ABGEWIESEN (zu groß): Update-Antwort über 1 MB"), LogLevel::error)));
    QCOMPARE(readAll(dir.path() + "/sync_state.json"), state);
    QCOMPARE(QDir(dir.path() + "/playlists").entryList(QDir::Files), QStringList{QStringLiteral("Alt.json")});
    QCOMPARE(readAll(dir.path() + "/playlists/Alt.json"), QByteArray("{\"alt\": true}"));
}

// A playlist that cannot be written or converted is skipped with one error line; the others
// are written, the run completes, and the version stays back so the server offers it again.
void TestQirSyncSim::badPlaylistsAreSkipped()
{
    // Start and Info are valid. The second playlist has a 4000-character name, which is expected
    // to fail on writing. Tief nests 300 levels, which exceeds soap::xmlToJsonMaxDepth.
    const QString playlists = QStringLiteral("<Playlist><DynamicName>Start.xml</DynamicName><Dauer>10</Dauer></Playlist>")
        + QStringLiteral("<Playlist><DynamicName>%1.xml</DynamicName></Playlist>").arg(QString(4000, u'L'))
        + QStringLiteral("<Playlist><DynamicName>Tief.xml</DynamicName>") + QStringLiteral("<n>").repeated(300)
        + QStringLiteral("</n>").repeated(300) + QStringLiteral("</Playlist>")
        + QStringLiteral("<Playlist><DynamicName>Info.xml</DynamicName><Dauer>20</Dauer></Playlist>");
    const QString inner = QStringLiteral("<R><Update>true</Update><BildschirmVersionsnummer>9</BildschirmVersionsnummer>"
                                         "<Playlists>%1</Playlists></R>")
                              .arg(playlists);
    CannedServer server(httpResponse(200, envelopeAround(QStringLiteral("<Ok/>")).toUtf8()));
    QVERIFY(server.listening());
    server.answer(QStringLiteral("Update"), httpResponse(200, updateAnswerWithInner(inner)));

    QTemporaryDir dir;
    auto sync = client(identityOf(QStringLiteral("K")), server.url());
    sync->dataRoot = dir.path();
    QList<QPair<QString, LogLevel>> lines;
    sync->log = [&lines](const QString &m, LogLevel l) { lines.append({m, l}); };
    const auto r = wait(sync->run());
    QVERIFY2(r.value, qPrintable(r.error));
    // Two playlists are written and two fail, yet run() still returns a value.
    QCOMPARE(r.value->playlistsWritten, 2);
    QCOMPARE(r.value->playlistsFailed, 2);
    QStringList names = QDir(dir.path() + "/playlists").entryList(QDir::Files);
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("Info.json"), QStringLiteral("Start.json")}));

    QStringList errors;
    // Only error-level lines are collected. The version warning is a warn line and is checked on
    // its own below.
    for (const auto &[message, level] : lines)
        if (level == LogLevel::error)
            errors << message;
    QCOMPARE(errors.size(), 2);
    // Only the first 100 characters are printed on failure, because the message contains the
    // 4000-character name.
    QVERIFY2(errors[0].startsWith(QStringLiteral("Playlist %1.json nicht schreibbar: ").arg(QString(4000, u'L'))),
             qPrintable(errors[0].left(100)));
    QCOMPARE(errors[1], QStringLiteral("Playlist Tief.json nicht schreibbar: Playlist: XML tiefer als %1 Ebenen verschachtelt")
                            .arg(soap::xmlToJsonMaxDepth));
    QCOMPARE(SyncState::read(dir.path()).version, std::optional<qint64>(0)); // was never saved as 9
    QVERIFY(lines.contains(qMakePair(
        QStringLiteral("Version bleibt v0: 2 Dateien fehlgeschlagen — der nächste Sync holt sie nach."), LogLevel::warn)));
}

// QTEST_GUILESS_MAIN uses a QCoreApplication, which is enough because these tests need networking
// and an event loop but no GUI.
QTEST_GUILESS_MAIN(TestQirSyncSim)
#include "test_qir_sync_sim.moc"
