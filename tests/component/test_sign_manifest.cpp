// The publisher's signing tool as a real program: a key pair made by it, a manifest signed by
// it verifies in the player's check and in the tool's own verify, a changed manifest does not;
// the secret key file is private and its content is never printed.
#include "update/update_logic.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace update_logic;

namespace {

// The result of one tool run. exitCode stays -1 when the process times out or does not exit
// normally, so exit-code checks then fail.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run runTool(const QStringList &arguments)
{
    QProcess process;
    // The tool's path comes from the QIRO_SIGN_MANIFEST macro.
    process.start(QStringLiteral(QIRO_SIGN_MANIFEST), arguments);
    Run run;
    // Waits at most 30 s; a hang or crash leaves -1 and empty output.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Returns an empty array for a missing or unreadable file, so comparisons against it fail instead
// of aborting.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only if the whole buffer was written. Truncate drops earlier content, which matters
    // because verify reuses presented.json for every row.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

const QByteArray unsignedManifest = "{\n"
    R"(  "schema": 1, "version": "0.2.0", "channel": "stable", "released": "2026-12-16",)" "\n"
    R"(  "artifacts": {"linux-x64": {"url": "http://127.0.0.1:8080/update/p.zip", "sha256": "0a1b", "size": 1024}},)" "\n"
    R"(  "rollout": {"percent": 100, "ring": "stable"}, "notes": "Größere Schrift \u00e0 la carte", "weight": 1.0)" "\n"
    "}";

} // namespace

class TestSignManifest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keysAndSignature();
    void verify_data();
    void verify();
    void refusals_data();
    void refusals();

private:
    // One folder for the whole case: initTestCase makes the keys and the signed manifest once, and
    // every test shares them.
    QTemporaryDir _dir;
    QString _secret;
    QString _public;
    QString _signed;
    // The public key text as the tool wrote it, without its trailing line break.
    QByteArray _publicKey;

    QString path(const QString &name) const { return _dir.filePath(name); }
};

void TestSignManifest::initTestCase()
{
    QVERIFY(_dir.isValid());
    _secret = path("publisher.key");
    _public = path("publisher.pub");
    _signed = path("manifest.json");
    QVERIFY(writeAll(path("unsigned.json"), unsignedManifest));

    const Run keygen = runTool({"keygen", _secret, _public});
    QCOMPARE(keygen.exitCode, 0);
    _publicKey = readAll(_public).trimmed();
    // keygen also prints the public key on stdout, identical to the file's content.
    QCOMPARE(keygen.out.trimmed(), _publicKey);

    // The signed manifest goes to the -o path; on failure the tool's stderr becomes the test
    // message.
    const Run sign = runTool({"sign", _secret, path("unsigned.json"), "-o", _signed});
    QVERIFY2(sign.exitCode == 0, sign.err.constData());
}

void TestSignManifest::keysAndSignature()
{
    // The secret key: private to its owner, and in no output of any command.
    const QFile::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther;
    // No read or write bits for group or others.
    QCOMPARE(QFile::permissions(_secret) & others, QFile::Permissions());
    const QByteArray secretText = readAll(_secret).trimmed();
    // The key file is base64 text that decodes to 64 bytes.
    QCOMPARE(QByteArray::fromBase64(secretText).size(), 64);
    const Run pubkey = runTool({"pubkey", _secret});
    QCOMPARE(pubkey.exitCode, 0);
    QCOMPARE(pubkey.out.trimmed(), _publicKey);
    const Run toStdout = runTool({"sign", _secret, path("unsigned.json")});
    QCOMPARE(toStdout.exitCode, 0);
    // Neither stdout nor stderr of pubkey or of sign to stdout contains the secret key text.
    for (const Run &run : {pubkey, toStdout})
        QVERIFY(!run.out.contains(secretText) && !run.err.contains(secretText));

    // The signed file: the same manifest plus its signature, which the player's check accepts
    // with the public key from the file.
    const QByteArray signedText = readAll(_signed);
    // Without -o the signed manifest is printed, byte for byte the same as the file.
    QCOMPARE(toStdout.out, signedText);
    const auto manifest = UpdateManifest::parse(signedText);
    QVERIFY(manifest);
    QVERIFY(manifest->signature.startsWith("ed25519:"));
    QCOMPARE(manifest->version, "0.2.0");
    // weight stays a float after signing and is not rewritten as the integer 1.
    QVERIFY(manifest->raw.at("weight").is_number_float());
    // The canonical bytes of the signed manifest equal those of the unsigned input, so the
    // signature field is not among the signed bytes and nothing else changed.
    QCOMPARE(canonicalSignedBytes(manifest->raw), canonicalSignedBytes(*UpdateManifest::parseObject(unsignedManifest)));
    QVERIFY(verifyManifestSignature(*manifest, decodePublicKeys({QString::fromLatin1(_publicKey)})));
}

void TestSignManifest::verify_data()
{
    QTest::addColumn<QByteArray>("from");   // replaced in the signed file …
    QTest::addColumn<QByteArray>("to");     // … by this
    QTest::addColumn<bool>("keyAsText");    // the key on the command line, else its file
    QTest::addColumn<bool>("otherKey");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("as signed, key file") << QByteArray() << QByteArray() << false << false << 0;
    QTest::newRow("as signed, key as text") << QByteArray() << QByteArray() << true << false << 0;
    // Only whitespace changes, so the canonical bytes and the signature stay valid.
    QTest::newRow("reindented") << QByteArray("\n  ") << QByteArray("\n\t \t") << false << false << 0;
    QTest::newRow("one byte of the version changed") << QByteArray("0.2.0") << QByteArray("0.2.1") << false << false
                                                     << 1;
    // ": 1.0" occurs only at weight; writing it as 1 turns a float into an integer, which the
    // canonical form keeps apart, so verification fails.
    QTest::newRow("1.0 written as 1") << QByteArray(": 1.0") << QByteArray(": 1") << false << false << 1;
    // Renaming the key leaves the manifest without a signature.
    QTest::newRow("signature removed") << QByteArray("\"signature\"") << QByteArray("\"removed\"") << false << false
                                       << 1;
    // A freshly made key pair whose public key did not sign this manifest.
    QTest::newRow("another publisher's key") << QByteArray() << QByteArray() << false << true << 1;
}

void TestSignManifest::verify()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(bool, keyAsText);
    QFETCH(bool, otherKey);
    QFETCH(int, exitCode);

    const QString presented = path("presented.json");
    QByteArray text = readAll(_signed);
    if (!from.isEmpty()) {
        QVERIFY(text.contains(from));
        // replace changes every occurrence of from.
        text.replace(from, to);
    }
    QVERIFY(writeAll(presented, text));

    QString key = keyAsText ? QString::fromLatin1(_publicKey) : _public;
    if (otherKey) {
        key = path("other.pub");
        // keygen refuses an existing key file, so any earlier one is removed first.
        QFile::remove(path("other.key"));
        QCOMPARE(runTool({"keygen", path("other.key"), key}).exitCode, 0);
    }
    const Run run = runTool({"verify", key, presented});
    QCOMPARE(run.exitCode, exitCode);
    // verify prints something whether the check passes or fails.
    QVERIFY(!run.out.isEmpty());
}

void TestSignManifest::refusals_data()
{
    QTest::addColumn<QStringList>("arguments"); // "@" stands for the temp folder
    QTest::addColumn<QByteArray>("manifest");   // written to @/in.json
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");

    // publisher.key already exists from initTestCase, so keygen must refuse without touching it.
    QTest::newRow("keygen never overwrites a key") << QStringList{"keygen", "@/publisher.key", "@/new.pub"}
                                                   << QByteArray() << 1 << QByteArray("publisher.key");
    QTest::newRow("no manifest signed without a version")
        << QStringList{"sign", "@/publisher.key", "@/in.json", "-o", "@/out.json"} << QByteArray(R"({"schema":1})")
        << 1 << QByteArray("\"version\"");
    QTest::newRow("no manifest signed with a wrongly typed field")
        << QStringList{"sign", "@/publisher.key", "@/in.json", "-o", "@/out.json"}
        << QByteArray(R"({"version":"1","rollout":{"percent":"50"}})") << 1 << QByteArray("rollout.percent");
    QTest::newRow("a public key is no secret key")
        << QStringList{"sign", "@/publisher.pub", "@/in.json", "-o", "@/out.json"} << QByteArray(R"({"version":"1"})")
        << 1 << QByteArray("publisher.pub");
    QTest::newRow("verify without a valid public key") << QStringList{"verify", "bm90IGEga2V5", "@/manifest.json"}
                                                        << QByteArray() << 1 << QByteArray("Schl");
    // Usage errors exit with 2, unlike the refusals of valid commands, which exit with 1.
    QTest::newRow("unknown command") << QStringList{"resign", "@/publisher.key"} << QByteArray() << 2
                                     << QByteArray("Aufruf");
    QTest::newRow("missing argument") << QStringList{"sign", "@/publisher.key"} << QByteArray() << 2
                                      << QByteArray("Aufruf");
}

void TestSignManifest::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, manifest);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);

    // A snapshot of the key, used to show that no refusal changes it.
    const QByteArray keyBefore = readAll(_secret);
    if (!manifest.isEmpty())
        QVERIFY(writeAll(path("in.json"), manifest));
    // Removed before each run, so the check below sees only what this run produced.
    QFile::remove(path("out.json"));
    // Every "@" in every argument becomes the temp folder path.
    arguments.replaceInStrings("@", _dir.path());
    const Run run = runTool(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message), run.err.constData());
    // A refused command leaves no output file behind.
    QVERIFY(!QFile::exists(path("out.json")));
    QCOMPARE(readAll(_secret), keyBefore);
}

QTEST_GUILESS_MAIN(TestSignManifest)
#include "test_sign_manifest.moc"
