/*
 * Tests SettingsStore against an INI file in a fresh temp folder per test. It covers the device
 * identity, which is created once and kept as compact JSON under "identity"; the one-time import
 * of a legacy kennung.json from the data root; the replacement of damaged stored values; the
 * force-Kennung history; and the typed simple settings with their defaults. Most checks open a
 * second store after the first is gone, so they see only what reached the file. writeRaw plants
 * raw or damaged values, and initTestCase redirects XDG_CONFIG_HOME so the platform-store test
 * stays inside a temp folder.
 */
#include "storage/settings_store.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include "support/test_files.h"

using test_files::readAll;
using test_files::writeFile;

namespace {

// Matches an uppercase version-4 GUID: 8-4-4-4-12 hex digits, with the third group starting with 4
// and the fourth with 8, 9, A or B. Lowercase or braced forms fail, so the tests also fix the case
// of generated Kennungen.
const QRegularExpression upperGuid(
    QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));

// The name a new identity is expected to get: the trimmed host name, or "QIROPlayer" when the host
// reports none. Tests can then compare without knowing the machine.
QString hostNameOrDefault()
{
    const QString host = QSysInfo::machineHostName().trimmed();
    return host.isEmpty() ? QStringLiteral("QIROPlayer") : host;
}



// Keeps only the Kennungen in list order, so history checks test order and deduplication while
// ignoring times and names.
QStringList kennungs(const QList<ForceKennungEntry> &list)
{
    QStringList out;
    for (const auto &e : list)
        out.append(e.kennung);
    return out;
}

} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void platformStoreLocation();
    void firstStartCreatesAndKeepsIdentity();
    void identitySurvivesRestart();
    void legacyImportHappensOnce();
    void badLegacyFileStays_data();
    void badLegacyFileStays();
    void damagedIdentityIsReplaced_data();
    void damagedIdentityIsReplaced();
    void damagedIdentityFallsBackToLegacy();
    void resetIdentity();
    void forceHistoryPersists();
    void damagedForceHistoryReadsEmpty_data();
    void damagedForceHistoryReadsEmpty();
    void simpleSettings();

private:
    // Each call builds a new store over the same file and data root, so a second store sees only
    // what the first one wrote.
    std::unique_ptr<SettingsStore> openStore() const
    {
        return SettingsStore::openFile(_settingsFile, _dataRoot);
    }
    // Writes raw values with a second QSettings on the same file, as another program would.
    void writeRaw(const QString &key, const QVariant &value) const
    {
        // The QSettings is destroyed at the end of this function, which writes the value to the
        // file before the next openStore reads it.
        QSettings raw(_settingsFile, QSettings::IniFormat);
        raw.setValue(key, value);
    }

    // Lives for the whole test case because XDG_CONFIG_HOME points at it for the rest of the
    // process.
    QTemporaryDir _xdg;
    // Replaced in init, which deletes the previous folder, so each test starts with no settings
    // file and an empty data root.
    std::unique_ptr<QTemporaryDir> _dir;
    QString _settingsFile;
    QString _dataRoot;
};

void TestSettingsStore::initTestCase()
{
    // Before the first QSettings: the platform store then lives in a temp folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(_xdg.path()));
}

void TestSettingsStore::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _settingsFile = _dir->filePath(QStringLiteral("settings.ini"));
    _dataRoot = _dir->filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(_dataRoot));
}

void TestSettingsStore::platformStoreLocation()
{
    QString kennung;
    {
        // open picks the platform location instead of a given file; with the redirected
        // XDG_CONFIG_HOME this resolves inside the temp folder. The scope ends the store before
        // the file check below.
        auto store = SettingsStore::open(_dataRoot);
        QCOMPARE(store->settingsFile(), _xdg.path() + QStringLiteral("/QIRO/QIROPlayer.conf"));
        kennung = store->loadOrCreateIdentity().kennung;
    }
    QVERIFY(QFileInfo::exists(_xdg.path() + QStringLiteral("/QIRO/QIROPlayer.conf")));
    // A new store reading the same Kennung shows that the identity was written to the platform
    // file.
    QCOMPARE(SettingsStore::open(_dataRoot)->loadOrCreateIdentity().kennung, kennung);
}

void TestSettingsStore::firstStartCreatesAndKeepsIdentity()
{
    DeviceIdentity first;
    {
        auto store = openStore();
        first = store->loadOrCreateIdentity();
        // A second call on the same store returns the stored identity instead of generating
        // another.
        QCOMPARE(store->loadOrCreateIdentity(), first);
    }
    QVERIFY2(upperGuid.match(first.kennung).hasMatch(), qPrintable(first.kennung));
    QCOMPARE(first.name, hostNameOrDefault());
    QVERIFY(!first.useForceKennung);
    QVERIFY(first.forceKennung.isEmpty());

    // Stored as compact JSON text under "identity".
    QSettings raw(_settingsFile, QSettings::IniFormat);
    // The field order and the lack of spaces are fixed; a new identity has an empty ForceKennung
    // and false UseForceKennung.
    QCOMPARE(raw.value("identity").toString(),
             QStringLiteral(R"({"Kennung":"%1","ForceKennung":"","UseForceKennung":false,"Name":"%2"})")
                 .arg(first.kennung, first.name));

    QCOMPARE(openStore()->loadOrCreateIdentity(), first);
}

void TestSettingsStore::identitySurvivesRestart()
{
    // Commas, quotes, "@" and umlauts must survive the store's text format.
    const DeviceIdentity identity{QStringLiteral("K-1"), QStringLiteral("@Filiale 7, Kasse"), true,
                                  QStringLiteral("Süd \"2\", Eingang")};
    openStore()->saveIdentity(identity);
    QCOMPARE(openStore()->loadOrCreateIdentity(), identity);
    // With useForceKennung true, effectiveKennung yields the forced value, here "@Filiale 7,
    // Kasse", instead of "K-1".
    QCOMPARE(openStore()->loadOrCreateIdentity().effectiveKennung(), identity.forceKennung);
}

void TestSettingsStore::legacyImportHappensOnce()
{
    const QString legacy = _dataRoot + QStringLiteral("/kennung.json");
    // The surrounding spaces in Kennung are trimmed on import. The file has no Name, so the result
    // is "QIROPlayer" rather than the host name.
    const QByteArray legacyBytes = R"({"Kennung":"  ABC-1  ","ForceKennung":"","UseForceKennung":false})";
    QVERIFY(writeFile(legacy, legacyBytes));

    const DeviceIdentity imported = openStore()->loadOrCreateIdentity();
    QCOMPARE(imported.kennung, QStringLiteral("ABC-1"));
    QCOMPARE(imported.name, QStringLiteral("QIROPlayer"));
    // Import renames the file to kennung.json.bak with its bytes unchanged, so it cannot be
    // imported again.
    QVERIFY(!QFileInfo::exists(legacy));
    QCOMPARE(readAll(legacy + QStringLiteral(".bak")), legacyBytes);

    // A later start reads "identity"; a newly appearing legacy file and the backup are left alone.
    QVERIFY(writeFile(legacy, R"({"Kennung":"OTHER"})"));
    QCOMPARE(openStore()->loadOrCreateIdentity(), imported);
    QCOMPARE(readAll(legacy), QByteArray(R"({"Kennung":"OTHER"})"));
    QCOMPARE(readAll(legacy + QStringLiteral(".bak")), legacyBytes);
}

void TestSettingsStore::badLegacyFileStays_data()
{
    // Each row is unusable in a different way: not JSON, a non-string Kennung, a Kennung blank
    // after trimming, a top-level array, or an empty file.
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("Kennung=ABC");
    QTest::newRow("Kennung is a number") << QByteArray(R"({"Kennung":12345})");
    QTest::newRow("blank Kennung") << QByteArray(R"({"Kennung":"  "})");
    QTest::newRow("array") << QByteArray(R"([{"Kennung":"ABC"}])");
    QTest::newRow("empty file") << QByteArray();
}

void TestSettingsStore::badLegacyFileStays()
{
    QFETCH(QByteArray, content);
    const QString legacy = _dataRoot + QStringLiteral("/kennung.json");
    QVERIFY(writeFile(legacy, content));

    // A fresh GUID is created instead; the legacy file is left byte for byte and no backup
    // appears.
    const DeviceIdentity created = openStore()->loadOrCreateIdentity();
    QVERIFY(upperGuid.match(created.kennung).hasMatch());
    QCOMPARE(readAll(legacy), content);
    QVERIFY(!QFileInfo::exists(legacy + QStringLiteral(".bak")));
    // The created identity is stored, so the next start neither generates again nor retries the
    // bad file.
    QCOMPARE(openStore()->loadOrCreateIdentity(), created);
}

void TestSettingsStore::damagedIdentityIsReplaced_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("not JSON") << QVariant(QStringLiteral("{Kennung:"));
    QTest::newRow("JSON array") << QVariant(QStringLiteral(R"(["ABC"])"));
    QTest::newRow("Kennung is a number") << QVariant(QStringLiteral(R"({"Kennung":7})"));
    QTest::newRow("blank Kennung") << QVariant(QStringLiteral(R"({"Kennung":" "})"));
    // A string list is stored as a non-string value, so the store finds something other than JSON
    // text under "identity".
    QTest::newRow("not text") << QVariant(QStringList{"a", "b"});
}

void TestSettingsStore::damagedIdentityIsReplaced()
{
    QFETCH(QVariant, stored);
    // Any of these values counts as no identity: a new GUID is made, stored, and returned again by
    // the next store.
    writeRaw(QStringLiteral("identity"), stored);
    const DeviceIdentity created = openStore()->loadOrCreateIdentity();
    QVERIFY(upperGuid.match(created.kennung).hasMatch());
    QCOMPARE(openStore()->loadOrCreateIdentity(), created);
}

void TestSettingsStore::damagedIdentityFallsBackToLegacy()
{
    // A damaged "identity" counts as absent, so the legacy file is read, including its Name, and
    // the result is stored.
    writeRaw(QStringLiteral("identity"), QStringLiteral(R"({"Kennung":7})"));
    QVERIFY(writeFile(_dataRoot + QStringLiteral("/kennung.json"), R"({"Kennung":"LEG","Name":"Foyer"})"));
    const DeviceIdentity identity = openStore()->loadOrCreateIdentity();
    QCOMPARE(identity.kennung, QStringLiteral("LEG"));
    QCOMPARE(identity.name, QStringLiteral("Foyer"));
    QCOMPARE(openStore()->loadOrCreateIdentity(), identity);
}

void TestSettingsStore::resetIdentity()
{
    auto store = openStore();
    DeviceIdentity old = store->loadOrCreateIdentity();
    old.forceKennung = QStringLiteral("F");
    old.useForceKennung = true;
    store->saveIdentity(old);

    // Reset makes a new GUID, clears forceKennung and useForceKennung, and sets the given name.
    const DeviceIdentity named = store->resetIdentity(QStringLiteral("Kasse 3"));
    QVERIFY(upperGuid.match(named.kennung).hasMatch());
    QVERIFY(named.kennung != old.kennung);
    QCOMPARE(named.name, QStringLiteral("Kasse 3"));
    QVERIFY(!named.useForceKennung);
    QVERIFY(named.forceKennung.isEmpty());
    QCOMPARE(store->loadOrCreateIdentity(), named);

    // Without an argument the name is "QIROPlayer", not the host name.
    const DeviceIdentity unnamed = store->resetIdentity();
    QCOMPARE(unnamed.name, QStringLiteral("QIROPlayer"));
    QVERIFY(unnamed.kennung != named.kennung);
    // The store is destroyed first, so the reread comes from the file rather than from memory.
    store.reset();
    QCOMPARE(openStore()->loadOrCreateIdentity(), unnamed);
}

void TestSettingsStore::forceHistoryPersists()
{
    QVERIFY(openStore()->forceHistory().isEmpty());
    {
        auto store = openStore();
        // The fields in order are kennung, activatedAt, bildschirmName and mandant name; the names
        // start empty.
        store->pushForce({QStringLiteral("ABC"), 1000, {}, {}});
        store->pushForce({QStringLiteral("XYZ"), 2000, {}, {}});
        // "abc" matches "ABC" ignoring case: the old entry goes and the new one comes first,
        // newest first, giving abc, XYZ.
        const auto pushed = store->pushForce({QStringLiteral("abc"), 3000, {}, {}});
        QCOMPARE(kennungs(pushed), (QStringList{"abc", "XYZ"}));
        QCOMPARE(store->forceHistory(), pushed);

        // The match ignores case, so "ABC" names the "abc" entry, which is the newest here.
        store->enrichLatestForce(QStringLiteral("ABC"), QStringLiteral("Foyer"), QStringLiteral("Mandant 1"));
        // An empty bildschirmName keeps "Foyer", while a non-empty mandant name replaces "Mandant
        // 1".
        const auto enriched = store->enrichLatestForce(QStringLiteral("abc"), QString(), QStringLiteral("Mandant 2"));
        QCOMPARE(enriched.first(), (ForceKennungEntry{QStringLiteral("abc"), 3000, QStringLiteral("Foyer"),
                                                      QStringLiteral("Mandant 2")}));
    }
    const auto reread = openStore()->forceHistory();
    QCOMPARE(kennungs(reread), (QStringList{"abc", "XYZ"}));
    QCOMPARE(reread.first().bildschirmName, QStringLiteral("Foyer"));
    QCOMPARE(reread.at(1).activatedAt, qint64(2000));

    // Entries without a Kennung are dropped on reading; the rest stay.
    writeRaw(QStringLiteral("forceHistory"),
             QStringLiteral(R"([{"Kennung":" "},{"Kennung":"B","ActivatedAt":5}])"));
    QCOMPARE(kennungs(openStore()->forceHistory()), QStringList{"B"});
}

void TestSettingsStore::damagedForceHistoryReadsEmpty_data()
{
    // Unlike a blank Kennung, which only drops its entry, any wrongly typed item or a non-array
    // makes the whole history read as empty.
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("not JSON") << QVariant(QStringLiteral("[{"));
    QTest::newRow("object, not an array") << QVariant(QStringLiteral(R"({"Kennung":"A"})"));
    QTest::newRow("one item is a number") << QVariant(QStringLiteral(R"([{"Kennung":"A"},5])"));
    QTest::newRow("Kennung is a number") << QVariant(QStringLiteral(R"([{"Kennung":"A"},{"Kennung":5}])"));
    QTest::newRow("name is a number")
        << QVariant(QStringLiteral(R"([{"Kennung":"A","MandantName":1}])"));
}

void TestSettingsStore::damagedForceHistoryReadsEmpty()
{
    QFETCH(QVariant, stored);
    writeRaw(QStringLiteral("forceHistory"), stored);
    auto store = openStore();
    QVERIFY(store->forceHistory().isEmpty());
    // Reading and an enrichment that finds nothing leave the stored text as it was.
    QVERIFY(store->enrichLatestForce(QStringLiteral("A"), QStringLiteral("s"), QStringLiteral("m")).isEmpty());
    store.reset();
    // The damaged value is still stored exactly as planted.
    QCOMPARE(QSettings(_settingsFile, QSettings::IniFormat).value("forceHistory"), stored);

    // A push starts a fresh history.
    QCOMPARE(kennungs(openStore()->pushForce({QStringLiteral("N"), 1, {}, {}})), QStringList{"N"});
    QCOMPARE(kennungs(openStore()->forceHistory()), QStringList{"N"});
}

void TestSettingsStore::simpleSettings()
{
    {
        auto store = openStore();
        // With nothing stored, the load methods report nullopt while the accessors fall back to
        // warn, "live" and true.
        QCOMPARE(store->loadLogLevel(), std::nullopt);
        QCOMPARE(store->loadDisplayPowerMode(), std::nullopt);
        QCOMPARE(store->loadContentWarmPool(), std::nullopt);
        QCOMPARE(store->logLevel(), LogLevel::warn);
        QCOMPARE(store->displayPowerMode(), QStringLiteral("live"));
        QCOMPARE(store->contentWarmPool(), true);

        store->saveLogLevel(QStringLiteral("error"));
        store->saveDisplayPowerMode(QStringLiteral("suspend"));
        store->saveContentWarmPool(false);
        QCOMPARE(store->logLevel(), LogLevel::error); // visible at once
    }
    {
        auto store = openStore();
        QCOMPARE(store->loadLogLevel(), QStringLiteral("error"));
        QCOMPARE(store->loadDisplayPowerMode(), QStringLiteral("suspend"));
        QCOMPARE(store->loadContentWarmPool(), false);
    }
    // The boolean is written as the plain text false in the INI.
    QVERIFY(readAll(_settingsFile).contains("contentWarmPool=false"));

    writeRaw(QStringLiteral("logLevel"), QStringLiteral("debug"));
    writeRaw(QStringLiteral("contentWarmPool"), QStringLiteral("vielleicht"));
    auto store = openStore();
    // loadLogLevel returns the stored text as is, while logLevel falls back to warn for "debug".
    QCOMPARE(store->loadLogLevel(), QStringLiteral("debug"));
    QCOMPARE(store->logLevel(), LogLevel::warn);
    // "vielleicht" is not a boolean, so load reports nothing and the accessor uses the default
    // true.
    QCOMPARE(store->loadContentWarmPool(), std::nullopt);
    QCOMPARE(store->contentWarmPool(), true);
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settings_store.moc"
