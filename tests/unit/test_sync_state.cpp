// The sync state record: what a missing, broken or oddly typed file reads as, and that a
// written record is the file format byte for byte and reads back the same.

#include "sync/sync_state.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSyncState : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void writeIsTheFileFormatAndReadsBack();
    void writeIntoAMissingFolderFailsWithAReason();
};

namespace {

// Succeeds only if the file opens and every byte is written; a short write counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

void TestSyncState::read_data()
{
    QTest::addColumn<QByteArray>("bytes"); // "-" = no file
    QTest::addColumn<int>("source");
    QTest::addColumn<QVariant>("version");
    QTest::addColumn<QVariant>("bildschirmName");
    QTest::addColumn<QVariant>("firstSyncComplete");
    QTest::addColumn<QStringList>("wrongTyped");

    // An invalid QVariant stands for an unset optional, matching how read() converts the fields
    // below.
    const QVariant none;
    const int missing = int(SyncState::Source::missing);
    const int unreadable = int(SyncState::Source::unreadable);
    const int file = int(SyncState::Source::file);
    // A missing file, text that is not JSON, and JSON whose top level is not an object all give no
    // values and differ only in source.
    QTest::newRow("no file") << QByteArray("-") << missing << none << none << none << QStringList();
    QTest::newRow("not JSON") << QByteArray("{\"Version\":") << unreadable << none << none << none << QStringList();
    QTest::newRow("an array is not a state") << QByteArray("[1]") << unreadable << none << none << none
                                             << QStringList();
    QTest::newRow("every value") << QByteArray("{\"Version\":7,\"BildschirmName\":\"Foyer\",\"FirstSyncComplete\":true}")
                                 << file << QVariant(qint64(7)) << QVariant(QStringLiteral("Foyer"))
                                 << QVariant(true) << QStringList();
    // 7.9 is expected to read as 7, so the fraction is dropped, not rounded.
    QTest::newRow("a fraction is cut off") << QByteArray("{\"Version\":7.9}") << file << QVariant(qint64(7))
                                           << none << none << QStringList();
    // JSON null counts as absent rather than as a wrong type, so nothing is listed in wrongTyped.
    QTest::newRow("null is absent") << QByteArray("{\"Version\":null,\"FirstSyncComplete\":null}") << file << none
                                    << none << none << QStringList();
    // A string Version and a numeric BildschirmName are listed and left unset, while the string
    // "yes" for FirstSyncComplete reads as false without being listed.
    QTest::newRow("wrong types are named, the others still read")
        << QByteArray("{\"Version\":\"12\",\"BildschirmName\":7,\"MandantName\":\"M\",\"FirstSyncComplete\":\"yes\"}") << file
        << none << none << QVariant(false) << QStringList{"Version", "BildschirmName"};
}

void TestSyncState::read()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    // Only rows other than "-" create sync_state.json; otherwise the temporary folder stays empty.
    if (bytes != "-")
        QVERIFY(writeFile(dir.path() + QStringLiteral("/sync_state.json"), bytes));
    const SyncState state = SyncState::read(dir.path());
    QTEST(int(state.source), "source");
    // Each unset optional becomes an invalid QVariant, so one column checks both presence and
    // value.
    QTEST(state.version ? QVariant(*state.version) : QVariant(), "version");
    QTEST(state.bildschirmName ? QVariant(*state.bildschirmName) : QVariant(), "bildschirmName");
    QTEST(state.firstSyncComplete ? QVariant(*state.firstSyncComplete) : QVariant(), "firstSyncComplete");
    QTEST(state.wrongTyped, "wrongTyped");
    // lastWritten must give a valid time whenever a file exists, even an unreadable one, and an
    // invalid time when there is none.
    QCOMPARE(SyncState::lastWritten(dir.path()).isValid(), bytes != "-");
}

void TestSyncState::writeIsTheFileFormatAndReadsBack()
{
    QTemporaryDir dir;
    SyncState state;
    state.version = 42;
    state.mandantId = QStringLiteral("M-1");
    state.bildschirmName = QStringLiteral("Foyer \"Süd\"");
    state.mandantName = QStringLiteral("Mandant");
    state.kennung = QStringLiteral("K-1");
    state.firstSyncComplete = true;
    // 120 milliseconds and local time are chosen so the round trip has to keep both; the file
    // stores LastSync as ISO text with milliseconds and no offset.
    state.lastSync = QDateTime(QDate(2026, 3, 1), QTime(9, 15, 30, 120), Qt::LocalTime);
    // An empty string means success; any other text is the reason for failure.
    QCOMPARE(state.write(dir.path()), QString());

    QFile file(dir.path() + QStringLiteral("/sync_state.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Keys come in this fixed order, compact and without spaces; the quotes in the name are
    // escaped with backslashes, and the non-ASCII character is written as is rather than as an
    // escape.
    QCOMPARE(file.readAll(),
             QByteArray("{\"Version\":42,\"MandantId\":\"M-1\",\"BildschirmName\":\"Foyer \\\"Süd\\\"\",\"MandantName\":\"Mandant\","
                        "\"Kennung\":\"K-1\",\"FirstSyncComplete\":true,\"LastSync\":\"2026-03-01T09:15:30.120\"}"));
    // After a successful write, no sync_state.json.tmp may be left behind.
    QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/sync_state.json.tmp")));

    const SyncState back = SyncState::read(dir.path());
    QCOMPARE(back.source, SyncState::Source::file);
    QCOMPARE(back.version, state.version);
    QCOMPARE(back.mandantId, state.mandantId);
    QCOMPARE(back.bildschirmName, state.bildschirmName);
    QCOMPARE(back.mandantName, state.mandantName);
    QCOMPARE(back.kennung, state.kennung);
    QCOMPARE(back.firstSyncComplete, state.firstSyncComplete);
    QCOMPARE(back.lastSync, state.lastSync);
}

void TestSyncState::writeIntoAMissingFolderFailsWithAReason()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/missing");
    // Writing into a folder that does not exist must return a non-empty reason and must not create
    // the folder.
    QVERIFY(!SyncState().write(folder).isEmpty());
    QVERIFY(!QDir(folder).exists());
}

QTEST_GUILESS_MAIN(TestSyncState)
#include "test_sync_state.moc"
