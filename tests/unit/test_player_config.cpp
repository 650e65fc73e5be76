/*
 * Checks that player_config::isWindowed turns on windowed mode only when some argument equals
 * "--windowed" exactly, wherever it stands in the list; in every other case the player stays in
 * kiosk mode.
 */
#include "app/player_config.h"

#include <QTest>

class TestPlayerConfig : public QObject
{
    Q_OBJECT
private slots:
    void windowedNeedsTheExactArgument_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("windowed");
        QTest::newRow("no arguments: kiosk") << QStringList{} << false;
        QTest::newRow("--windowed") << QStringList{"--windowed"} << true;
        QTest::newRow("among others") << QStringList{"-x", "--windowed", "y"} << true;
        // This row and the next three each differ from the flag only by case, dash count or an
        // appended value, and all expect false, so the match is exact rather than a prefix or
        // case-insensitive test.
        QTest::newRow("upper case is not it") << QStringList{"--Windowed"} << false;
        QTest::newRow("one dash is not it") << QStringList{"-windowed"} << false;
        QTest::newRow("three dashes are not it") << QStringList{"---windowed"} << false;
        QTest::newRow("with a value is not it") << QStringList{"--windowed=1"} << false;
    }
    void windowedNeedsTheExactArgument()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, windowed);
        QCOMPARE(player_config::isWindowed(args), windowed);
    }
};

QTEST_GUILESS_MAIN(TestPlayerConfig)
#include "test_player_config.moc"
