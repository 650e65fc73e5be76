#include "support/pin_pad.h"

#include <QStringList>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;

class TestPinPad : public QObject
{
    Q_OBJECT

private:
    // Presses every key of `keys` (one character each, "<" for ⌫); true when one opened.
    static bool type(PinPad &pad, const QString &keys)
    {
        bool opened = false;
        for (const QChar key : keys)
            opened = pad.press(key == u'<' ? QStringLiteral("⌫") : QString(key)) || opened;
        return opened;
    }

private slots:
    void keys_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<int>("digitsLeft");
        QTest::addColumn<QString>("error");

        QTest::newRow("right PIN opens") << "8492" << true << 0 << "";
        QTest::newRow("wrong PIN is refused and cleared") << "8493" << false << 0 << "Falscher PIN";
        QTest::newRow("delete corrects a digit") << "84<492" << true << 0 << "";
        QTest::newRow("clear starts again") << "12C8492" << true << 0 << "";
        QTest::newRow("delete on nothing does nothing") << "<<849" << false << 3 << "";
        QTest::newRow("other keys are ignored") << "8x4 9-2" << true << 0 << "";
        QTest::newRow("a key after a wrong PIN clears the error") << "00001" << false << 1 << "";
    }

    void keys()
    {
        QFETCH(QString, keys);
        QFETCH(bool, opened);
        QFETCH(int, digitsLeft);
        QFETCH(QString, error);
        ManualClock clock;
        PinPad pad(QStringLiteral("8492"), clock);
        QCOMPARE(type(pad, keys), opened);
        QCOMPARE(pad.digitCount(), digitsLeft);
        QCOMPARE(pad.error(), error);
    }

    // Five wrong PINs in a row lock the pad for 60 s, even for the right PIN; the lock is logged
    // once, without any digit; afterwards the right PIN opens again.
    void fiveWrongPinsLockForAMinute()
    {
        ManualClock clock;
        QStringList lines;
        PinPad pad(QStringLiteral("8492"), clock, [&](const QString &line) { lines << line; });

        QVERIFY(!type(pad, QStringLiteral("1111222233334444")));
        QVERIFY(!pad.locked());
        QVERIFY(!type(pad, QStringLiteral("5555")));
        QVERIFY(pad.locked());
        QCOMPARE(lines.size(), 1);
        for (const QString &digits : {QStringLiteral("8492"), QStringLiteral("5555"), QStringLiteral("1111")})
            QVERIFY2(!lines.first().contains(digits), qPrintable(lines.first()));

        QVERIFY(!type(pad, QStringLiteral("8492")));
        QCOMPARE(pad.digitCount(), 0);
        QVERIFY(pad.error().startsWith(QStringLiteral("Gesperrt")));

        clock.advance(59s);
        QVERIFY(!type(pad, QStringLiteral("8492")));
        clock.advance(1s);
        QVERIFY(type(pad, QStringLiteral("8492")));
        QCOMPARE(lines.size(), 1);
    }

    // A right PIN ends a run of wrong ones: four wrong, one right, four wrong do not lock.
    void aRightPinResetsTheCount()
    {
        ManualClock clock;
        PinPad pad(QStringLiteral("8492"), clock);
        QVERIFY(!type(pad, QStringLiteral("0000000000000000")));
        QVERIFY(type(pad, QStringLiteral("8492")));
        QVERIFY(!type(pad, QStringLiteral("0000000000000000")));
        QVERIFY(!pad.locked());
    }
};

QTEST_GUILESS_MAIN(TestPinPad)
#include "test_pin_pad.moc"
