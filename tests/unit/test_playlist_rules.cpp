// The pure rules behind the playlist folder: the stable part of a GUID-prefixed file name and
// which stale files the hygiene deletes.

#include "sync/sync_logic.h"

#include <QTest>

using Files = QList<QPair<QString, QDateTime>>;
// QTest needs this to use std::optional<QString> as the expected-suffix column.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestPlaylistRules : public QObject
{
    Q_OBJECT

private slots:
    void stablePlaylistSuffix_data();
    void stablePlaylistSuffix();
    void selectPlaylistGarbage_data();
    void selectPlaylistGarbage();
};

void TestPlaylistRules::stablePlaylistSuffix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<QString>>("suffix");
    const QString g = QStringLiteral("8C4F2E71-0d3b-4a5e-9f21-77AB10c2d3e4");
    // The suffix is everything after the 36-character GUID, keeping the leading underscore.
    QTest::newRow("GUID prefix") << g + QStringLiteral("_Lobby.json") << std::optional<QString>(QStringLiteral("_Lobby.json"));
    QTest::newRow("suffix may be one character") << g + QStringLiteral("x") << std::optional<QString>(QStringLiteral("x"));
    // With nothing after the GUID there is no suffix, so a suffix needs at least one character.
    QTest::newRow("only a GUID") << g << std::optional<QString>();
    QTest::newRow("GUID not at the start") << QStringLiteral("a") + g + QStringLiteral("_Lobby.json")
                                           << std::optional<QString>();
    // A brace before the GUID means it does not begin the name, just as in the row above.
    QTest::newRow("GUID in braces") << QStringLiteral("{") + g + QStringLiteral("}.json") << std::optional<QString>();
    QTest::newRow("no GUID") << QStringLiteral("Start.json") << std::optional<QString>();
    // The last group has eleven digits, so "_" would take the twelfth place; the name does not
    // count as GUID-prefixed.
    QTest::newRow("last group too short") << QStringLiteral("8C4F2E71-0d3b-4a5e-9f21-77AB10c2d3e_Lobby.json")
                                          << std::optional<QString>();
}

void TestPlaylistRules::stablePlaylistSuffix()
{
    QFETCH(QString, name);
    QTEST(sync_logic::stablePlaylistSuffix(name), "suffix");
}

void TestPlaylistRules::selectPlaylistGarbage_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("garbage");

    const QDateTime t0(QDate(2025, 3, 7), QTime(8, 0), Qt::UTC);
    const QString a = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
    const QString b = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
    const QString c = QStringLiteral("cccccccc-0000-4000-8000-000000000003");
    const QString lobby = QStringLiteral("_Lobby.json");
    const QString start = QStringLiteral("_Start.json");

    QTest::newRow("empty") << Files{} << QStringList{};
    QTest::newRow("one per suffix: nothing")
        << Files{{a + lobby, t0}, {b + start, t0.addSecs(-60)}} << QStringList{};
    // Which file survives depends only on its time, not on where it is listed.
    QTest::newRow("older of two is garbage, in either listing order")
        << Files{{b + lobby, t0}, {a + lobby, t0.addSecs(-60)}} << QStringList{a + lobby};
    QTest::newRow("newest listed last still survives")
        << Files{{a + lobby, t0.addSecs(-120)}, {b + lobby, t0.addSecs(-60)}, {c + lobby, t0}}
        << QStringList{b + lobby, a + lobby};
    // On a tie, the first file listed survives and the rest keep their listing order.
    QTest::newRow("equal times: the first listed survives")
        << Files{{b + lobby, t0}, {a + lobby, t0}, {c + lobby, t0}} << QStringList{a + lobby, c + lobby};
    // _Start's group comes first because a+start is listed first, so its stale file leads the
    // result.
    QTest::newRow("groups in order of their first entry")
        << Files{{a + start, t0.addSecs(-10)}, {a + lobby, t0.addSecs(-10)}, {b + lobby, t0}, {b + start, t0}}
        << QStringList{a + start, a + lobby};
    // Without a GUID prefix, the whole name is the group key, so two different plain names never
    // replace each other.
    QTest::newRow("names without GUID group by whole name")
        << Files{{QStringLiteral("Start.json"), t0}, {QStringLiteral("Pause.json"), t0.addSecs(-60)}}
        << QStringList{};
    // "_Lobby.json" and "_LOBBY.json" form separate groups, so neither file is garbage.
    QTest::newRow("suffix is case-sensitive")
        << Files{{a + lobby, t0.addSecs(-60)}, {b + QStringLiteral("_LOBBY.json"), t0}} << QStringList{};
}

void TestPlaylistRules::selectPlaylistGarbage()
{
    QFETCH(Files, files);
    QTEST(sync_logic::selectPlaylistGarbage(files), "garbage");
}

QTEST_GUILESS_MAIN(TestPlaylistRules)
#include "test_playlist_rules.moc"
