/*
 * Tests the update logic: how a manifest is turned into canonical bytes, how Ed25519 detached
 * signatures are checked against pinned keys, how pinned keys are decoded, which input the parser
 * refuses, its type rules and the fields it reads, how the rollout percent is clamped, how
 * versions compare, how devices fall into cohorts and rings, and what decide returns. Most checks
 * are Qt data-driven: each *_data slot adds rows of named columns, and the slot of the same name
 * runs once per row, reading them back with QFETCH. initTestCase makes two random key pairs once.
 * Because of that, no expected result depends on particular key bytes. The helpers below sign
 * messages and parse fixture text, and they abort the whole run if a fixture is not a JSON object.
 */
#include "update/update_logic.h"

#include <QTest>

#include <sodium.h>

#include <climits>

using namespace update_logic;
using json = nlohmann::ordered_json;

namespace {

// A raw libsodium Ed25519 key pair; publicKey is what rows pin, secretKey only ever signs test
// messages.
struct KeyPair
{
    QByteArray publicKey;
    QByteArray secretKey;
};

// Allocates zero-filled buffers of exactly the libsodium sizes, then crypto_sign_keypair
// overwrites both with a fresh random pair; sodium_init must already have succeeded.
KeyPair makeKeyPair()
{
    KeyPair pair{QByteArray(crypto_sign_PUBLICKEYBYTES, 0), QByteArray(crypto_sign_SECRETKEYBYTES, 0)};
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(pair.publicKey.data()),
                        reinterpret_cast<unsigned char *>(pair.secretKey.data()));
    return pair;
}

// The Base64 of the detached signature of `message`.
QByteArray signBase64(const QByteArray &message, const KeyPair &pair)
{
    // crypto_sign_BYTES is 64, so the Base64 text is 88 characters ending in "==" (64 = 21·3 + 1);
    // the signature rows cut characters off this text to break it.
    QByteArray signature(crypto_sign_BYTES, 0);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()),
                         reinterpret_cast<const unsigned char *>(pair.secretKey.constData()));
    return signature.toBase64();
}

// A fixture that does not parse to an object is a broken test rather than a failing row, so qFatal
// stops the whole run instead of reporting one row.
json object(const QByteArray &text)
{
    auto parsed = UpdateManifest::parseObject(text);
    if (!parsed)
        qFatal("test manifest is not a JSON object: %s", text.constData());
    return *parsed;
}

// The manifest the signature rows start from: nested objects, an array, non-ASCII text, an
// escaped character and a whole number written with a decimal point.
const QByteArray baseManifest =
    R"({"version":"0.3.0","schema":1.0,"channel":"Straße \u0022stabil\u0022\n",)" "\n"
    R"("rollout":{"percent":50,"ring":"pilot"},"min_upgrade_from":"0.1.0",)" "\n"
    R"("artifacts":{"linux-x64":{"url":"http://127.0.0.1/p.zip","sha256":"ab12","size":1024},"windows-x64":{"url":"http://127.0.0.1/w.zip","sha256":"cd34"}},)" "\n"
    R"("notes":["a",2,{"z":true,"a":null}],"signature":"@SIG@"})";

// The same manifest pretty-printed, keys in another order at every level.
const QByteArray reorderedManifest =
    R"({)" "\n"
    R"(    "signature" : "@SIG@",)" "\n"
    R"(    "notes" : [ "a", 2, { "a" : null, "z" : true } ],)" "\n"
    R"(    "artifacts" : {)" "\n"
    R"(        "windows-x64" : { "sha256" : "cd34", "url" : "http://127.0.0.1/w.zip" },)" "\n"
    R"(        "linux-x64" : { "size" : 1024, "sha256" : "ab12", "url" : "http://127.0.0.1/p.zip" })" "\n"
    R"(    },)" "\n"
    R"(    "min_upgrade_from" : "0.1.0",)" "\n"
    R"(    "rollout" : { "ring" : "pilot", "percent" : 50 },)" "\n"
    R"(    "channel" : "Stra\u00dfe \u0022stabil\u0022\n",)" "\n"
    R"(    "schema" : 1.0,)" "\n"
    R"(    "version" : "0.3.0")" "\n"
    R"(})";

// The canonical bytes of baseManifest, written out by hand.
const QByteArray baseCanonical =
    R"({"artifacts":{"linux-x64":{"sha256":"ab12","size":1024,"url":"http://127.0.0.1/p.zip"},)"
    R"("windows-x64":{"sha256":"cd34","url":"http://127.0.0.1/w.zip"}},)"
    "\"channel\":\"Straße \\\"stabil\\\"\\n\","
    R"("min_upgrade_from":"0.1.0","notes":["a",2,{"a":null,"z":true}],)"
    R"("rollout":{"percent":50,"ring":"pilot"},"schema":1.0,"version":"0.3.0"})";

// Puts depth-1 nested arrays under "deep" inside the top object, so nested(3) yields
// {"version":"1","deep":[[]]}, three levels counting the object itself.
QByteArray nested(int depth)
{
    return QByteArray(depth - 1, '[').prepend(R"({"version":"1","deep":)").append(QByteArray(depth - 1, ']')).append('}');
}

} // namespace

// The two key pairs are members so that every signature row can sign with one pair and pin either
// or both public keys.
class TestUpdateLogic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void canonicalBytes_data();
    void canonicalBytes();
    void signature_data();
    void signature();
    void decodePublicKeys_data();
    void decodePublicKeys();
    void parseObjectRefusals_data();
    void parseObjectRefusals();
    void typeRules_data();
    void typeRules();
    void fieldsRead();
    void percent_data();
    void percent();
    void compareVersions_data();
    void compareVersions();
    void deviceCohort_data();
    void deviceCohort();
    void inRing_data();
    void inRing();
    void decide_data();
    void decide();

private:
    // Signs in rows whose signer column is 0; pinned index 0 pins its public key.
    KeyPair _first;
    // Signs in rows whose signer column is 1; pinned index 1 pins its public key.
    KeyPair _second;
};

// Runs once before all other slots; sodium_init returns 0, or 1 when already initialised, and -1
// on failure, hence the >= 0 check before any key is made.
void TestUpdateLogic::initTestCase()
{
    QVERIFY(sodium_init() >= 0);
    _first = makeKeyPair();
    _second = makeKeyPair();
}

// Each row pairs manifest text with the exact bytes canonicalSignedBytes must produce, compared
// byte for byte.
void TestUpdateLogic::canonicalBytes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    // "B" precedes "b" because upper-case letters have lower code units; the spaces around colons
    // and commas are all dropped.
    QTest::newRow("signature removed, keys sorted, compact")
        << QByteArray(R"({ "version" : "1.0.0", "signature" : "ed25519:x", "b" : { "y" : 1 , "x" : 2 } , "B" : 0 })")
        << QByteArray(R"({"B":0,"b":{"x":2,"y":1},"version":"1.0.0"})");
    // The nested "signature" stays: only the member at the top level is taken out of the signed
    // bytes.
    QTest::newRow("only the top-level signature is removed")
        << QByteArray(R"({"a":{"signature":"s"},"signature":"t"})") << QByteArray(R"({"a":{"signature":"s"}})");
    QTest::newRow("escapes: quote, backslash, control characters, nothing else")
        << QByteArray(R"({"s":"q\" b\\ \b\t\n\f\r \u0000\u0001\u001f\u001F \u007f \/ \u00e9 € 😀"})")
        << QByteArray("{\"s\":\"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u0000\\u0001\\u001f\\u001f \x7f / é € 😀\"}");
    QTest::newRow("escaped keys")
        << QByteArray(R"({"a\tb":1,"\"":2})") << QByteArray(R"({"\"":2,"a\tb":1})");
    // U+FFFD sorts after U+1F600 in UTF-16 (D83D DE00 < FFFD) but before it by code point.
    QTest::newRow("keys in UTF-16 code unit order")
        << QByteArray(R"({"\ufffd":4,"\ud83d\ude00":3,"\u00e9":2,"z":1,"Z":0})")
        << QByteArray(R"({"Z":0,"z":1,"é":2,"😀":3,"�":4})");
    // Element order inside arrays is part of the signed content, so only object keys are
    // reordered, at every depth.
    QTest::newRow("arrays keep their order, objects in them are sorted")
        << QByteArray(R"({"a":[3,1,{"y":1,"x":[true,false,null]}],"e":[],"o":{}})")
        << QByteArray(R"({"a":[3,1,{"x":[true,false,null],"y":1}],"e":[],"o":{}})");
    // Integers print exactly, up to the unsigned 64-bit maximum and down to the signed 64-bit
    // minimum; any other number keeps a decimal point, so 1e2 becomes 100.0 and -1.50 becomes
    // -1.5.
    QTest::newRow("integers plain, other numbers keep a decimal point")
        << QByteArray(R"({"i":1,"f":1.0,"n":-3,"h":0.5,"e":1e2,"neg":-1.50,"big":18446744073709551615,"min":-9223372036854775808})")
        << QByteArray(R"({"big":18446744073709551615,"e":100.0,"f":1.0,"h":0.5,"i":1,"min":-9223372036854775808,"n":-3,"neg":-1.5})");
}

// Parses through object(), so a malformed row aborts instead of comparing.
void TestUpdateLogic::canonicalBytes()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(canonicalSignedBytes(object(text)), expected);
}

// Each row signs one text with one key, splices prefix plus the possibly shortened Base64 into the
// presented text at "@SIG@", pins some keys, and states whether verification must pass.
void TestUpdateLogic::signature_data()
{
    QTest::addColumn<QByteArray>("signedText");   // whose canonical bytes are signed …
    QTest::addColumn<bool>("signAsIs");           // … or its bytes as they are
    QTest::addColumn<QByteArray>("presentedText"); // the manifest checked, "@SIG@" replaced
    QTest::addColumn<int>("signer");              // 0 or 1
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<int>("cut");                 // characters cut off the Base64
    QTest::addColumn<QList<int>>("pinned");       // key pairs pinned; -1 a malformed key
    QTest::addColumn<bool>("valid");

    const QByteArray prefix = "ed25519:";
    // The reference case: the canonical bytes of baseManifest are signed and the same manifest is
    // presented.
    QTest::newRow("valid") << baseManifest << false << baseManifest << 0 << prefix << 0 << QList<int>{0} << true;
    // Signing the hand-written bytes as they are and verifying baseManifest proves that
    // baseCanonical matches what verification computes.
    QTest::newRow("signature over the canonical bytes written by hand")
        << baseCanonical << true << baseManifest << 0 << prefix << 0 << QList<int>{0} << true;
    // Verification recomputes canonical bytes, so a pretty-printed, reordered copy of the same
    // content still verifies.
    QTest::newRow("key order and whitespace changed")
        << baseManifest << false << reorderedManifest << 0 << prefix << 0 << QList<int>{0} << true;
    QTest::newRow("one byte of the manifest changed")
        << baseManifest << false << QByteArray(baseManifest).replace("0.3.0", "0.3.1") << 0 << prefix << 0
        << QList<int>{0} << false;
    QTest::newRow("one byte of a nested value changed")
        << baseManifest << false << QByteArray(baseManifest).replace("\"ab12\"", "\"ab13\"") << 0 << prefix << 0
        << QList<int>{0} << false;
    QTest::newRow("another key's signature")
        << baseManifest << false << baseManifest << 1 << prefix << 0 << QList<int>{0} << false;
    // The canonical form keeps 1.0 and 1 apart, so a signature over "schema":1.0 fails once the
    // value is presented as 1.
    QTest::newRow("1 presented where 1.0 was signed")
        << baseManifest << false << QByteArray(baseManifest).replace("\"schema\":1.0", "\"schema\":1") << 0 << prefix << 0
        << QList<int>{0} << false;
    // Signing and presenting the integer form together verifies, showing the previous failure
    // comes from the changed value alone.
    QTest::newRow("1 signed as 1")
        << QByteArray(baseManifest).replace("\"schema\":1.0", "\"schema\":1") << false << QByteArray(baseManifest).replace("\"schema\":1.0", "\"schema\":1") << 0
        << prefix << 0 << QList<int>{0} << true;
    // The prefix is matched exactly: upper case, a missing prefix and a space after the colon all
    // fail.
    QTest::newRow("prefix in upper case")
        << baseManifest << false << baseManifest << 0 << QByteArray("ED25519:") << 0 << QList<int>{0} << false;
    QTest::newRow("no prefix") << baseManifest << false << baseManifest << 0 << QByteArray() << 0 << QList<int>{0}
                               << false;
    QTest::newRow("space after the prefix")
        << baseManifest << false << baseManifest << 0 << QByteArray("ed25519: ") << 0 << QList<int>{0} << false;
    // Cutting 2 removes the "==" padding; the 86 remaining characters are refused.
    QTest::newRow("Base64 without its padding")
        << baseManifest << false << baseManifest << 0 << prefix << 2 << QList<int>{0} << false;
    // Cutting 4 drops the last Base64 group, leaving 84 characters that decode to 63 bytes, one
    // short of a signature.
    QTest::newRow("Base64 of 63 bytes")
        << baseManifest << false << baseManifest << 0 << prefix << 4 << QList<int>{0} << false;
    // Signed by the second pair while both keys are pinned: each pinned key is tried until one
    // verifies.
    QTest::newRow("the second pinned key verifies")
        << baseManifest << false << baseManifest << 1 << prefix << 0 << QList<int>{0, 1} << true;
    // Index -1 pins a 31-byte key; it is passed over and the valid key after it still verifies.
    QTest::newRow("a malformed pinned key is skipped")
        << baseManifest << false << baseManifest << 0 << prefix << 0 << QList<int>{-1, 0} << true;
    QTest::newRow("no pinned key accepts nothing")
        << baseManifest << false << baseManifest << 0 << prefix << 0 << QList<int>{} << false;
    // The replaced text includes the leading comma, so the manifest stays valid JSON with no
    // signature member at all.
    QTest::newRow("no signature member")
        << baseManifest << false << QByteArray(baseManifest).replace(R"(,"signature":"@SIG@")", "") << 0 << prefix
        << 0 << QList<int>{0} << false;
}

// Runs every row through both verifyObjectSignature on the raw object and verifyManifestSignature
// on the parsed manifest, which must agree.
void TestUpdateLogic::signature()
{
    QFETCH(QByteArray, signedText);
    QFETCH(bool, signAsIs);
    QFETCH(QByteArray, presentedText);
    QFETCH(int, signer);
    QFETCH(QByteArray, prefix);
    QFETCH(int, cut);
    QFETCH(QList<int>, pinned);
    QFETCH(bool, valid);

    const KeyPair &pair = signer == 0 ? _first : _second;
    // The signed text may still hold "@SIG@", but its canonical bytes leave out the top-level
    // signature member, so the placeholder never enters the message.
    const QByteArray message = signAsIs ? signedText : canonicalSignedBytes(object(signedText));
    QByteArray base64 = signBase64(message, pair);
    base64.chop(cut);
    // Replaces into a copy; presentedText is const from QFETCH.
    const QByteArray text = QByteArray(presentedText).replace("@SIG@", prefix + base64);

    QList<QByteArray> keys;
    // Index -1 gives 31 bytes of 'k', one short of a 32-byte Ed25519 public key.
    for (int index : pinned)
        keys.append(index < 0 ? QByteArray(31, 'k') : (index == 0 ? _first : _second).publicKey);

    const json raw = object(text);
    QCOMPARE(verifyObjectSignature(raw, keys), valid);
    const auto manifest = UpdateManifest::fromObject(raw);
    // fromObject must succeed for every row, including the one with no signature member, so a
    // missing signature fails only at verification.
    QVERIFY(manifest);
    QCOMPARE(verifyManifestSignature(*manifest, keys), valid);
}

// Each row lists key texts and how many survive decoding.
void TestUpdateLogic::decodePublicKeys_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("kept");

    // 32 bytes of 0x07 encode to 44 Base64 characters ending in one "=".
    const QString good = QString::fromLatin1(QByteArray(32, '\x07').toBase64());
    QTest::newRow("one key") << QStringList{good} << 1;
    QTest::newRow("several keys, blanks trimmed") << QStringList{" " + good + " ", good} << 2;
    // A 31-byte key, the good key without its "=", the good key with "!" as its first character
    // and an empty string are all left out, leaving one key.
    QTest::newRow("wrong length, bad Base64 and empty left out")
        << QStringList{QString::fromLatin1(QByteArray(31, 'a').toBase64()), good.left(43), "!" + good.mid(1), "",
                       good}
        << 1;
}

// Every key kept must decode back to the same 32 bytes.
void TestUpdateLogic::decodePublicKeys()
{
    QFETCH(QStringList, texts);
    QFETCH(int, kept);
    const auto keys = update_logic::decodePublicKeys(texts);
    QCOMPARE(keys.size(), kept);
    for (const auto &key : keys)
        QCOMPARE(key, QByteArray(32, '\x07'));
}

// Three outcomes: an object, an empty optional for text that is not a JSON object, or an
// UpdateManifestError thrown for size or nesting beyond the limits.
void TestUpdateLogic::parseObjectRefusals_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("outcome"); // "object", "nothing" or "error"

    const QByteArray head = R"({"version":"1","pad":")";
    // 10 << 20 is 10,485,760 bytes of padding.
    QTest::newRow("a manifest of 10 MB") << QByteArray(head + QByteArray(10 << 20, 'a') + "\"}") << "error";
    // head + padding + the closing quote and brace (2 bytes) add up to exactly maxManifestBytes;
    // the next row adds one byte.
    QTest::newRow("exactly the size limit")
        << QByteArray(head + QByteArray(maxManifestBytes - head.size() - 2, 'a') + "\"}") << "object";
    QTest::newRow("one byte over the size limit")
        << QByteArray(head + QByteArray(maxManifestBytes - head.size() - 1, 'a') + "\"}") << "error";
    // 500,000 unclosed '[' throws an error instead of returning nothing, so depth is refused even
    // in text that is not valid JSON.
    QTest::newRow("nesting bomb of arrays") << QByteArray(R"({"a":)" + QByteArray(500000, '[')) << "error";
    QTest::newRow("nesting bomb of objects") << QByteArray(R"({"a":)").repeated(100000) << "error";
    QTest::newRow("nested to the depth limit") << nested(maxManifestDepth) << "object";
    QTest::newRow("one level deeper than the limit") << nested(maxManifestDepth + 1) << "error";
    // The string opens with an escaped quote and ends with an escaped backslash before its closing
    // quote; bracket counting must follow strings and escapes to see only the top object.
    QTest::newRow("brackets inside strings do not count")
        << QByteArray(R"({"version":"1","s":"\")" + QByteArray(1000, '[') + R"(\\","t":"{{{{"})") << "object";
    QTest::newRow("not JSON") << QByteArray("version=1") << "nothing";
    QTest::newRow("empty") << QByteArray() << "nothing";
    QTest::newRow("an array") << QByteArray(R"([{"version":"1"}])") << "nothing";
    QTest::newRow("a string") << QByteArray(R"("version")") << "nothing";
    QTest::newRow("cut off") << QByteArray(R"({"version":"1")") << "nothing";
    QTest::newRow("trailing text") << QByteArray(R"({"version":"1"} x)") << "nothing";
    QTest::newRow("invalid UTF-8") << QByteArray("{\"version\":\"1\xff\"}") << "nothing";
    // 1e400 is beyond the range of a double, so it yields nothing, not an error.
    QTest::newRow("number out of range") << QByteArray(R"({"version":"1","x":1e400})") << "nothing";
}

// An exception counts only for rows expecting "error", and its message must start with the fixed
// text shared by the size and depth refusals.
void TestUpdateLogic::parseObjectRefusals()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, outcome);
    std::optional<json> parsed;
    try {
        parsed = UpdateManifest::parseObject(text);
    } catch (const UpdateManifestError &error) {
        QCOMPARE(outcome, QStringLiteral("error"));
        QVERIFY2(QString::fromUtf8(error.what()).startsWith("Update-Manifest ist zu "), error.what());
        return;
    }
    // A row expecting "error" fails here if parseObject returned normally.
    QCOMPARE(parsed ? QStringLiteral("object") : QStringLiteral("nothing"), outcome);
}

// wrongField is the name the error message quotes between its first pair of double quotes;
// manifest says whether parse returns a value when no error is thrown.
void TestUpdateLogic::typeRules_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("wrongField"); // the field named by the error; empty when none
    QTest::addColumn<bool>("manifest");

    // manifest defaults to false because only two rows expect a manifest.
    const auto row = [](const char *name, const char *text, const char *field, bool manifest = false) {
        QTest::newRow(name) << QByteArray(text) << QString::fromUtf8(field) << manifest;
    };
    // A fractional percent (5.5) and a float size (1.0) pass the type rules.
    row("every field of its type",
        R"({"version":"1","schema":2,"channel":"c","released":"2026-01-01","min_upgrade_from":"0.1",)"
        R"("signature":"s","rollout":{"percent":5.5,"ring":"r"},"artifacts":{"k":{"url":"u","sha256":"h","size":1.0}}})",
        "", true);
    // Artifact entries that are not objects are skipped without any error.
    row("artifact values that are no object are skipped", R"({"version":"1","artifacts":{"a":"x","b":[],"c":1}})",
        "", true);
    // A missing or blank version gives an empty result, while a version of the wrong type, null
    // included, throws.
    row("version missing", R"({"schema":1})", "");
    row("version blank", R"({"version":" \t "})", "");
    row("version a number", R"({"version":2})", "version");
    row("version null", R"({"version":null})", "version");
    row("artifacts an array", R"({"version":"1","artifacts":[]})", "artifacts");
    row("artifact url a number", R"({"version":"1","artifacts":{"k":{"url":1,"sha256":"h"}}})", "url");
    row("artifact sha256 an array", R"({"version":"1","artifacts":{"k":{"url":"u","sha256":[]}}})", "sha256");
    row("artifact size a string", R"({"version":"1","artifacts":{"k":{"url":"u","sha256":"h","size":"1"}}})",
        "size");
    // size is type-checked even on an artifact without url and sha256 that would be skipped
    // anyway.
    row("size checked on a skipped artifact too", R"({"version":"1","artifacts":{"k":{"size":"1"}}})", "size");
    row("rollout a number", R"({"version":"1","rollout":50})", "rollout");
    // Fields inside rollout are named by dotted path in the error.
    row("percent a string", R"({"version":"1","rollout":{"percent":"50"}})", "rollout.percent");
    row("percent null", R"({"version":"1","rollout":{"percent":null}})", "rollout.percent");
    row("ring a number", R"({"version":"1","rollout":{"ring":1}})", "rollout.ring");
    row("min_upgrade_from a number", R"({"version":"1","min_upgrade_from":0.1})", "min_upgrade_from");
    row("signature an object", R"({"version":"1","signature":{}})", "signature");
    row("schema a string", R"({"version":"1","schema":"1"})", "schema");
    row("channel a number", R"({"version":"1","channel":1})", "channel");
    row("released a boolean", R"({"version":"1","released":true})", "released");
}

// An exception must name wrongField; a normal return requires an empty wrongField and the expected
// presence of a manifest.
void TestUpdateLogic::typeRules()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, wrongField);
    QFETCH(bool, manifest);
    try {
        const auto parsed = UpdateManifest::parse(text);
        QVERIFY2(wrongField.isEmpty(), "no error raised");
        QCOMPARE(parsed.has_value(), manifest);
    } catch (const UpdateManifestError &error) {
        QVERIFY2(!wrongField.isEmpty(), error.what());
        // section takes the text between the first and second '"' of the message.
        QCOMPARE(QString::fromUtf8(error.what()).section(u'"', 1, 1), wrongField);
    }
}

// Strings are trimmed, sha256 is lower-cased, percent defaults to 100 without a rollout object,
// artifacts with no url or a blank sha256 are dropped (two of four kept), and raw keeps the object
// untrimmed.
void TestUpdateLogic::fieldsRead()
{
    const auto manifest = UpdateManifest::parse(R"({"version":" 0.2.0 ","min_upgrade_from":" 0.1.0 ",
        "signature":" ed25519:abc ","artifacts":{
          "linux-x64":{"url":" http://127.0.0.1/l.zip ","sha256":" ABCDEF01 ","size":2048},
          "windows-x64":{"url":"http://127.0.0.1/w.zip","sha256":"aa"},
          "no-url":{"sha256":"aa"},"blank-sha":{"url":"u","sha256":"  "}}})");
    QVERIFY(manifest);
    QCOMPARE(manifest->version, "0.2.0");
    QCOMPARE(manifest->minUpgradeFrom, "0.1.0");
    QCOMPARE(manifest->signature, "ed25519:abc");
    QCOMPARE(manifest->percent, 100);
    QCOMPARE(manifest->artifacts.size(), size_t(2));
    const auto artifact = manifest->artifactFor("linux-x64");
    QVERIFY(artifact);
    QCOMPARE(artifact->url, "http://127.0.0.1/l.zip");
    QCOMPARE(artifact->sha256, "abcdef01");
    QCOMPARE(artifact->size.value_or(-1), 2048);
    QVERIFY(!manifest->artifactFor("windows-x64")->size);
    QVERIFY(!manifest->artifactFor("no-url"));
    QVERIFY(!manifest->artifactFor("blank-sha"));
    QVERIFY(manifest->artifactFor()); // this build's own key
    QVERIFY(manifest->raw.at("version") == " 0.2.0 "); // the object as received
}

// Percent is truncated towards zero and left outside 0–100, but clamped to the int range.
void TestUpdateLogic::percent_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("percent");
    QTest::newRow("integer") << QByteArray("50") << 50;
    QTest::newRow("fraction truncated") << QByteArray("49.9") << 49;
    QTest::newRow("negative fraction truncated towards zero") << QByteArray("-5.7") << -5;
    QTest::newRow("above 100 kept") << QByteArray("150") << 150;
    QTest::newRow("huge number clamped") << QByteArray("1e300") << INT_MAX;
    // -99999999999 lies below INT_MIN (-2147483648), so it clamps there.
    QTest::newRow("huge negative clamped") << QByteArray("-99999999999") << INT_MIN;
}

void TestUpdateLogic::percent()
{
    QFETCH(QByteArray, value);
    QFETCH(int, percent);
    // The value is spliced in unquoted, so each row is parsed as a JSON number.
    const auto manifest = UpdateManifest::parse(R"({"version":"1","rollout":{"percent":)" + value + "}}");
    QVERIFY(manifest);
    QCOMPARE(manifest->percent, percent);
}

// sign is the expected sign of compareVersions(a, b); the slot checks the swapped order too.
void TestUpdateLogic::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    QTest::newRow("missing part is 0") << "1.2" << "1.2.0" << 0;
    QTest::newRow("pre-release suffix ignored") << "1.2.3-beta" << "1.2.3" << 0;
    QTest::newRow("build suffix ignored") << "1.2.3+build.7" << "1.2.3" << 0;
    // Cutting at the first '+' leaves "1.4-rc", then cutting at the first '-' leaves "1.4".
    QTest::newRow("text before the first + then before the first -") << "1.4-rc+5.0" << "1.4" << 0;
    QTest::newRow("numeric, not textual") << "1.10.0" << "1.9.9" << 1;
    // "V2" is not a number, so the major part becomes 0 and V2.0.0 equals 0.0.0.
    QTest::newRow("leading letter makes the part 0") << "V2.0.0" << "0" << 0;
    QTest::newRow("V2.0.0 below 0.0.1") << "V2.0.0" << "0.0.1" << -1;
    QTest::newRow("parts after the third ignored") << "1.2.3.9" << "1.2.3" << 0;
    // Blanks around each dotted part are trimmed before it is read.
    QTest::newRow("blanks trimmed") << " 1 . 2 . 3 " << "1.2.3" << 0;
    QTest::newRow("non-number part is 0") << "1.x.3" << "1.0.3" << 0;
    QTest::newRow("empty is 0.0.0") << "" << "0.0.0" << 0;
    QTest::newRow("major decides first") << "2.0.0" << "1.99.99" << 1;
    QTest::newRow("patch decides last") << "0.1.0" << "0.1.1" << -1;
}

// Only the sign is compared, so any positive or negative magnitude passes; swapping the arguments
// must flip it.
void TestUpdateLogic::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    const auto signOf = [](int v) { return (v > 0) - (v < 0); };
    QCOMPARE(signOf(update_logic::compareVersions(a, b)), sign);
    QCOMPARE(signOf(update_logic::compareVersions(b, a)), -sign);
}

// Each row maps a kennung to the cohort deviceCohort must return.
void TestUpdateLogic::deviceCohort_data()
{
    // Expected values from SHA-256 computed outside this program.
    QTest::addColumn<QString>("kennung");
    QTest::addColumn<int>("cohort");
    QTest::newRow("plain") << "player-0" << 58;
    QTest::newRow("top bit of the digest set") << "player-2" << 44;
    // Matching cohorts for "player-2" and "  PLAYER-2\t", and for both spellings of Bäckerei-7,
    // require trimming and case folding, non-ASCII included, before hashing.
    QTest::newRow("upper case and blanks") << "  PLAYER-2\t" << 44;
    QTest::newRow("non-ASCII as UTF-8") << QString::fromUtf8("Bäckerei-7") << 66;
    QTest::newRow("non-ASCII upper case") << QString::fromUtf8("BÄCKEREI-7") << 66;
}

void TestUpdateLogic::deviceCohort()
{
    QFETCH(QString, kennung);
    QFETCH(int, cohort);
    QCOMPARE(update_logic::deviceCohort(kennung), cohort);
}

// Counts how many of 1000 generated kennungs fall inside the ring and bounds that count.
void TestUpdateLogic::inRing_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("atLeast"); // of 1000 Kennungs
    QTest::addColumn<int>("atMost");
    QTest::newRow("0: nobody") << 0 << 0 << 0;
    QTest::newRow("-5: nobody") << -5 << 0 << 0;
    // 420 to 580 allows ±80 around the expected 500 of 1000.
    QTest::newRow("50: about half") << 50 << 420 << 580;
    QTest::newRow("100: everybody") << 100 << 1000 << 1000;
    QTest::newRow("150: everybody") << 150 << 1000 << 1000;
}

// For every kennung the result must ignore case and grow monotonically with the percent; the total
// must fall within the row's bounds.
void TestUpdateLogic::inRing()
{
    QFETCH(int, percent);
    QFETCH(int, atLeast);
    QFETCH(int, atMost);
    int in = 0;
    for (int i = 0; i < 1000; ++i) {
        const QString kennung = QStringLiteral("filiale-%1-kasse").arg(i);
        const bool inside = update_logic::inRing(kennung, percent);
        in += inside;
        QCOMPARE(update_logic::inRing(kennung.toUpper(), percent), inside);
        if (inside) // raising the percentage only ever adds devices
            QVERIFY(update_logic::inRing(kennung, percent + 10));
    }
    QVERIFY2(in >= atLeast && in <= atMost, qPrintable(QString::number(in)));
}

// Each row gives manifest text, the installed version and the artifact key, then the expected
// status name and reason text.
void TestUpdateLogic::decide_data()
{
    QTest::addColumn<QByteArray>("manifestText");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("reason");

    const QByteArray artifacts = R"("artifacts":{"linux-x64":{"url":"http://127.0.0.1/l.zip","sha256":"11"},)"
                                 R"("windows-x64":{"url":"http://127.0.0.1/w.zip","sha256":"22"}})";
    // Wraps the given fields together with both artifacts into one object.
    const auto manifest = [&](const char *fields) { return QByteArray("{") + fields + "," + artifacts + "}"; };

    QTest::newRow("newer version: eligible") << manifest(R"("version":"0.2.0")") << "0.1.0" << "linux-x64"
                                             << "eligible" << "";
    QTest::newRow("the Windows key") << manifest(R"("version":"0.2.0")") << "0.1.0" << "windows-x64" << "eligible"
                                     << "";
    QTest::newRow("same version") << manifest(R"("version":"0.1.0")") << "0.1.0" << "linux-x64" << "none"
                                  << "keine neuere Version";
    QTest::newRow("older version: no downgrade") << manifest(R"("version":"0.0.9")") << "0.1.0" << "linux-x64"
                                                 << "none" << "keine neuere Version";
    // This manifest would also fail min_upgrade_from and the ring, yet the reason is "not newer",
    // so that check comes first.
    QTest::newRow("not newer wins over every other reason")
        << QByteArray(R"({"version":"0.1.0","min_upgrade_from":"9.0","rollout":{"percent":0}})") << "0.1.0"
        << "linux-x64" << "none" << "keine neuere Version";
    // With percent 0 as well, the min_upgrade_from block is still reported, so it is checked
    // before the ring.
    QTest::newRow("installed below min_upgrade_from")
        << manifest(R"("version":"0.3.0","min_upgrade_from":"0.2.0","rollout":{"percent":0})") << "0.1.0"
        << "linux-x64" << "blockedByMinUpgrade" << "installiert 0.3.0 setzt min_upgrade_from 0.2.0 voraus";
    // Installed equal to min_upgrade_from is allowed; the bound is inclusive.
    QTest::newRow("installed equal to min_upgrade_from")
        << manifest(R"("version":"0.3.0","min_upgrade_from":"0.1.0")") << "0.1.0" << "linux-x64" << "eligible"
        << "";
    QTest::newRow("percent 0: not in the ring") << manifest(R"("version":"0.2.0","rollout":{"percent":0})")
                                                << "0.1.0" << "linux-x64" << "notInRing"
                                                << "Gerät nicht im Rollout-Ring";
    // With no rollout the percent defaults to 100, so the ring passes and the missing artifact is
    // what gets reported.
    QTest::newRow("only a version: no artifact")
        << QByteArray(R"({"version":"0.2.0"})") << "0.1.0" << "linux-x64" << "noArtifact"
        << "kein Artefakt für linux-x64";
    QTest::newRow("no artifact under the key looked for")
        << QByteArray(R"({"version":"0.2.0","artifacts":{"linux-x64":{"url":"u","sha256":"1"}}})") << "0.1.0"
        << "windows-x64" << "noArtifact" << "kein Artefakt für windows-x64";
}

// Uses the fixed kennung "filiale-7"; an artifact must be present exactly when the status is
// eligible, and it must be the one artifactFor returns for the same key.
void TestUpdateLogic::decide()
{
    QFETCH(QByteArray, manifestText);
    QFETCH(QString, installed);
    QFETCH(QString, key);
    QFETCH(QString, status);
    QFETCH(QString, reason);

    const auto manifest = UpdateManifest::parse(manifestText);
    QVERIFY(manifest);
    const UpdateDecision decision = update_logic::decide("filiale-7", *manifest, installed, key);
    QCOMPARE(statusName(decision.status), status);
    QCOMPARE(decision.reason, reason);
    QCOMPARE(decision.artifact.has_value(), status == "eligible");
    if (decision.artifact)
        QCOMPARE(decision.artifact->url, manifest->artifactFor(key)->url);
}

// Runs the slots without creating an application object.
QTEST_APPLESS_MAIN(TestUpdateLogic)
#include "test_update_logic.moc"
