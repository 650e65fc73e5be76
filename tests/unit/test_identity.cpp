/*
 * Unit tests for the device identity and the forced-Kennung history helpers. They cover JSON
 * reading and writing of DeviceIdentity and ForceKennungEntry, the choice of the effective
 * Kennung, GUID generation, and the history push and enrich functions. Table-driven slots fill
 * columns in a _data method, and the matching slot fetches each row, parses its JSON text with
 * nlohmann ordered_json and compares the result field by field. Two local helpers build entries
 * and reduce a list to its Kennung strings, so a whole list can be checked in one QCOMPARE.
 */
#include "storage/identity.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <stdexcept>

using json = nlohmann::ordered_json;

namespace {

// Builds an entry in aggregate order: kennung, activation time, screen name, tenant name. The
// defaults let a row give only what it tests, so entry("X", 1) has an empty screen and tenant.
ForceKennungEntry entry(const QString &kennung, qint64 at = 0, const QString &screen = {},
                        const QString &tenant = {})
{
    return ForceKennungEntry{kennung, at, screen, tenant};
}

// Reduces a history to its Kennung strings in list order, so both order and letter case after a
// push can be checked with one QStringList comparison.
QStringList kennungs(const QList<ForceKennungEntry> &list)
{
    QStringList out;
    for (const auto &e : list)
        out.append(e.kennung);
    return out;
}

} // namespace

// Each private slot is one Qt Test case; a slot with a _data twin runs once for each row added
// there.
class TestIdentity : public QObject
{
    Q_OBJECT

private slots:
    void identityFromJson_data();
    void identityFromJson();
    void identityJsonRoundTrip();
    void effectiveKennung_data();
    void effectiveKennung();
    void forceEntryFromJson_data();
    void forceEntryFromJson();
    void newGuidIsRandomVersion4();
    void pushForceHistory();
    void enrichForceHistory();
};

// Each row gives raw JSON text and the fields expected after reading; in invalid rows the other
// columns are placeholders that are never fetched. The rows require that text fields are trimmed
// and that a blank or absent Name becomes the default name. UseForceKennung counts only when it is
// a real JSON boolean, and null text counts as missing. A wrong JSON kind in any text field, or a
// value that is not an object, rejects the whole record.
void TestIdentity::identityFromJson_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("kennung");
    QTest::addColumn<QString>("forceKennung");
    QTest::addColumn<bool>("useForce");
    QTest::addColumn<QString>("name");

    QTest::newRow("complete record")
        << R"({"Kennung":"K1","ForceKennung":"F1","UseForceKennung":true,"Name":"Kasse"})" << true
        << "K1" << "F1" << true << "Kasse";
    QTest::newRow("fields trimmed, missing ones defaulted")
        << R"({"Kennung":"  ABC-1 \t"})" << true << "ABC-1" << "" << false << "QIROPlayer";
    QTest::newRow("blank name becomes QIROPlayer")
        << R"({"Kennung":"K","Name":"   ","ForceKennung":" F "})" << true << "K" << "F" << false
        << "QIROPlayer";
    QTest::newRow("force flag as string is off")
        << R"({"Kennung":"K","UseForceKennung":"true"})" << true << "K" << "" << false << "QIROPlayer";
    QTest::newRow("force flag as number is off")
        << R"({"Kennung":"K","UseForceKennung":1})" << true << "K" << "" << false << "QIROPlayer";
    QTest::newRow("null text fields count as missing")
        << R"({"Kennung":"K","ForceKennung":null,"Name":null})" << true << "K" << "" << false
        << "QIROPlayer";
    QTest::newRow("missing Kennung") << R"({"Name":"x"})" << false << "" << "" << false << "";
    QTest::newRow("blank Kennung") << R"({"Kennung":"  "})" << false << "" << "" << false << "";
    QTest::newRow("Kennung is a number") << R"({"Kennung":42})" << false << "" << "" << false << "";
    QTest::newRow("ForceKennung is a number")
        << R"({"Kennung":"K","ForceKennung":7})" << false << "" << "" << false << "";
    QTest::newRow("Name is an object")
        << R"({"Kennung":"K","Name":{}})" << false << "" << "" << false << "";
    QTest::newRow("not an object") << R"(["K"])" << false << "" << "" << false << "";
}

// fromJson returns an optional, and the four fields are compared only when a value is expected,
// because dereferencing an empty optional is undefined.
void TestIdentity::identityFromJson()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto identity = DeviceIdentity::fromJson(json::parse(text.toStdString()));
    QCOMPARE(identity.has_value(), valid);
    if (!valid)
        return;
    QTEST(identity->kennung, "kennung");
    QTEST(identity->forceKennung, "forceKennung");
    QTEST(identity->useForceKennung, "useForce");
    QTEST(identity->name, "name");
}

// Checks both the exact serialised text and that reading it back gives an equal identity.
// ordered_json keeps insertion order, so the key order Kennung, ForceKennung, UseForceKennung,
// Name is part of what is checked. The name's comma, umlaut and quotes test escaping, with the
// umlaut kept as raw UTF-8.
void TestIdentity::identityJsonRoundTrip()
{
    const DeviceIdentity identity{QStringLiteral("K-1"), QStringLiteral("Filiale 7/Kasse"), true,
                                  QStringLiteral("Kasse, Süd \"2\"")};
    const json encoded = identity.toJson();
    const QString expected = QString::fromUtf8(
        R"({"Kennung":"K-1","ForceKennung":"Filiale 7/Kasse","UseForceKennung":true,)"
        R"("Name":"Kasse, Süd \"2\""})");
    QCOMPARE(QString::fromStdString(encoded.dump()), expected);
    // An optional compared with a plain identity is equal only when it holds an equal value, so a
    // failed read also fails this line.
    QCOMPARE(DeviceIdentity::fromJson(json::parse(encoded.dump())), identity);
}

// The forced Kennung wins only when the flag is on and the forced text is non-empty; in every
// other row the own Kennung OWN is returned.
void TestIdentity::effectiveKennung_data()
{
    QTest::addColumn<QString>("forceKennung");
    QTest::addColumn<bool>("useForce");
    QTest::addColumn<QString>("expected");
    QTest::newRow("force on") << "F" << true << "F";
    QTest::newRow("force on but empty uses own") << "" << true << "OWN";
    QTest::newRow("force off uses own") << "F" << false << "OWN";
}

void TestIdentity::effectiveKennung()
{
    QFETCH(QString, forceKennung);
    QFETCH(bool, useForce);
    const DeviceIdentity identity{QStringLiteral("OWN"), forceKennung, useForce, QStringLiteral("n")};
    QTEST(identity.effectiveKennung(), "expected");
}

// An ActivatedAt that is not an integer within qint64 reads as 0 instead of failing: a fraction
// like 1.5, a quoted number, or a value above the qint64 range. A wrong kind in Kennung or the
// screen name, or an item that is not an object, throws std::invalid_argument, while a blank or
// missing Kennung only drops that entry.
void TestIdentity::forceEntryFromJson_data()
{
    // outcome: "entry", "dropped" (nullopt) or "throws" (discard the whole history)
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("kennung");
    QTest::addColumn<qint64>("activatedAt");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("tenant");

    QTest::newRow("complete entry")
        << R"({"Kennung":" abc ","ActivatedAt":1772352930125,"BildschirmName":" Foyer ","MandantName":"M"})"
        << "entry" << "abc" << qint64(1772352930125) << "Foyer" << "M";
    QTest::newRow("fractional time reads as 0")
        << R"({"Kennung":"A","ActivatedAt":1.5})" << "entry" << "A" << qint64(0) << "" << "";
    QTest::newRow("time as text reads as 0")
        << R"({"Kennung":"A","ActivatedAt":"1772352930125"})" << "entry" << "A" << qint64(0) << ""
        << "";
    QTest::newRow("time beyond 64 bits reads as 0")
        << R"({"Kennung":"A","ActivatedAt":18446744073709551615})" << "entry" << "A" << qint64(0)
        << "" << "";
    QTest::newRow("blank Kennung is dropped")
        << R"({"Kennung":"  ","ActivatedAt":5})" << "dropped" << "" << qint64(0) << "" << "";
    QTest::newRow("missing Kennung is dropped")
        << R"({"MandantName":"M"})" << "dropped" << "" << qint64(0) << "" << "";
    QTest::newRow("item is a number") << "5" << "throws" << "" << qint64(0) << "" << "";
    QTest::newRow("Kennung is a number") << R"({"Kennung":5})" << "throws" << "" << qint64(0) << ""
                                         << "";
    QTest::newRow("screen name is a number")
        << R"({"Kennung":"A","BildschirmName":1})" << "throws" << "" << qint64(0) << "" << "";
}

// Throwing rows are handled first, because a plain call on them outside the exception check would
// end the test with an uncaught exception.
void TestIdentity::forceEntryFromJson()
{
    QFETCH(QString, text);
    QFETCH(QString, outcome);
    const json value = json::parse(text.toStdString());
    if (outcome == QLatin1String("throws")) {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ForceKennungEntry::fromJson(value));
        return;
    }
    const auto read = ForceKennungEntry::fromJson(value);
    QCOMPARE(read.has_value(), outcome == QLatin1String("entry"));
    if (!read)
        return;
    QTEST(read->kennung, "kennung");
    QTEST(read->activatedAt, "activatedAt");
    QTEST(read->bildschirmName, "screen");
    QTEST(read->mandantName, "tenant");
    // For every kept entry, writing it and reading it back must give the same entry, so toJson
    // stays the inverse of fromJson for trimmed values.
    QCOMPARE(ForceKennungEntry::fromJson(read->toJson()), read);
}

// Checks 500 GUIDs against the lower-case 8-4-4-4-12 hex form, with version nibble 4 and a variant
// nibble of 8, 9, a or b.
void TestIdentity::newGuidIsRandomVersion4()
{
    static const QRegularExpression shape(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 500; ++i) {
        const QString guid = identity::newGuid();
        QVERIFY2(shape.match(guid).hasMatch(), qPrintable(guid));
        seen.insert(guid);
    }
    // A set size of 500 means none of the generated values repeated.
    QCOMPARE(seen.size(), 500);
}

// pushForceHistory returns a new list with the pushed entry first. A matching Kennung is found
// regardless of case, so pushing "abc" removes "ABC" together with its screen name, and the list
// is capped at ten.
void TestIdentity::pushForceHistory()
{
    // Same Kennung in another case replaces the old entry and moves to the front.
    const auto replaced = identity::pushForceHistory(
        {entry("X", 1), entry("ABC", 2, "Foyer"), entry("Y", 3)}, entry("abc", 9));
    QCOMPARE(kennungs(replaced), (QStringList{"abc", "X", "Y"}));
    QCOMPARE(replaced.first(), entry("abc", 9));

    // full runs from K10 down to K1 with times 10 to 1, newest first, so the oldest entry sits at
    // the end.
    QList<ForceKennungEntry> full;
    for (int i = 10; i >= 1; --i)
        full.append(entry(QStringLiteral("K%1").arg(i), i));
    // An eleventh distinct Kennung pushed onto ten entries drops the last one, giving K11, K10 …
    // K2.
    const auto eleventh = identity::pushForceHistory(full, entry("K11", 11));
    QCOMPARE(eleventh.size(), 10);
    QCOMPARE(eleventh.first().kennung, QStringLiteral("K11"));
    QCOMPARE(eleventh.last().kennung, QStringLiteral("K2")); // K1, the oldest, is gone

    // Re-activating one of ten keeps all ten.
    const auto again = identity::pushForceHistory(full, entry("k1", 12));
    QCOMPARE(again.size(), 10);
    QCOMPARE(kennungs(again).first(), QStringLiteral("k1"));
    QCOMPARE(again.last().kennung, QStringLiteral("K2"));
}

// enrichForceHistory writes the screen and tenant names into the first entry whose Kennung matches
// regardless of case. That entry keeps its stored Kennung and time, and later matches and all
// other entries stay as they were.
void TestIdentity::enrichForceHistory()
{
    const QList<ForceKennungEntry> history{entry("X", 1, "sx", "mx"), entry("Abc", 2, "Foyer", "M1"),
                                           entry("ABC", 3, "old", "old")};

    const auto both = identity::enrichForceHistory(history, "aBC", "Lobby", "M2");
    QCOMPARE(both.at(0), history.at(0));
    QCOMPARE(both.at(1), entry("Abc", 2, "Lobby", "M2")); // Kennung and time as stored
    QCOMPARE(both.at(2), history.at(2));                  // only the first match changes

    // An empty screen name keeps the stored one (Foyer), while the tenant name is still replaced.
    const auto emptyScreen = identity::enrichForceHistory(history, "ABC", "", "M3");
    QCOMPARE(emptyScreen.at(1), entry("Abc", 2, "Foyer", "M3"));

    // With no matching Kennung the history comes back unchanged.
    QCOMPARE(identity::enrichForceHistory(history, "nope", "s", "m"), history);
}

// The GUI-less main creates only a QCoreApplication, which is all these tests need.
QTEST_GUILESS_MAIN(TestIdentity)
#include "test_identity.moc"
