// The QR code item rendered offscreen: the picture decodes (with zbarimg) to the text it was
// given, the quiet zone is background, and modules sit without gaps.
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestQrCode : public QObject
{
    Q_OBJECT

private slots:
    // Each row is one run of decodesToItsText, giving the text to draw and the item's side in
    // scene units. The 120-unit row checks that a small code still decodes, and the umlaut row
    // checks that non-ASCII text comes back intact through zbarimg's UTF-8 output.
    void decodesToItsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("side");
        QTest::newRow("an upper-case GUID Kennung at 300 units")
            << QStringLiteral("9C1F0D3E-5B7A-4E21-8D44-0A6B2C3D4E5F") << 300;
        QTest::newRow("a short Kennung, small") << QStringLiteral("ABC-1") << 120;
        QTest::newRow("umlauts travel as UTF-8") << QStringLiteral("FILIALE MÜNCHEN 7") << 300;
    }
    void decodesToItsText()
    {
        QFETCH(QString, text);
        QFETCH(int, side);
        // Skips rather than fails where zbarimg is missing, so the pixel checks below also go
        // unchecked on such machines.
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            QSKIP("zbarimg is not installed (scripts/install-deps installs zbar-tools)");

        QQuickView view;
        // Qiro.Ui is looked up under qrc:/, so the import in the inline source resolves from
        // resources.
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        // Set before setSource so that the root's code and side already hold these values when the
        // QrCode binds to them.
        view.setInitialProperties({{"code", text}, {"side", side}});
        // The white rectangle is 40 larger than the code, leaving a 20-unit margin on each side;
        // with side 300 the window is 340 × 340 and the item spans 20 to 320.
        view.setSource(QUrl(QStringLiteral("data:text/plain,import QtQuick\nimport Qiro.Ui\n"
                                           "Rectangle { color: 'white'; width: side + 40; height: side + 40\n"
                                           "property string code; property int side\n"
                                           "QrCode { objectName: 'qr'; x: 20; y: 20; width: side; height: side;"
                                           " quietZone: 10; text: code } }")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *qr = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("qr"));
        QVERIFY(qr);
        // 21 is the module count of the smallest QR version, so fewer means the item built no
        // code.
        QVERIFY(qr->property("modules").toInt() >= 21);

        // Pixel 24 lies 4 units inside the item, within the 10-unit quiet zone; pixel 31 lies one
        // unit past it.
        const QImage frame = view.grabWindow();
        // Quiet zone: background colour right inside the item's edge.
        QCOMPARE(frame.pixelColor(20 + 4, 20 + 4), QColor(0xFC, 0xFD, 0xFD));
        // The top-left finder pattern starts right after the quiet zone.
        QCOMPARE(frame.pixelColor(20 + 11, 20 + 11), QColor(0x12, 0x14, 0x15));

        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("qr.png"));
        QVERIFY(frame.save(png));
        QProcess zbar;
        // --raw prints only the decoded text and -q drops the summary, so the trimmed output
        // should equal the input text.
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
        QVERIFY(zbar.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), text);
    }

    // With empty text no modules are drawn, so the centre pixel keeps the same background colour
    // the quiet zone shows above.
    void emptyTextDrawsOnlyTheBackground()
    {
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setSource(QUrl(QStringLiteral("data:text/plain,import QtQuick\nimport Qiro.Ui\n"
                                           "QrCode { width: 100; height: 100; text: '' }")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage frame = view.grabWindow();
        QCOMPARE(frame.pixelColor(50, 50), QColor(0xFC, 0xFD, 0xFD));
    }
};

QTEST_MAIN(TestQrCode)
#include "test_qr_code.moc"
