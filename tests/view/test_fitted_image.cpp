// FittedImage rendered offscreen: a picture with one colour per quadrant in a 200×100 box for
// each fit mode and a few alignments, checked at a few pixels; a missing file and a corrupt
// JPEG draw nothing and still report ready; a 16000×16000 picture is decoded at the size it
// is drawn, not at its own, and shows.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Magenta differs from all four quadrant colours, so a probe can tell an empty bar from the
// picture.
const QColor background(255, 0, 255);
const QColor topLeft(255, 0, 0);
const QColor topRight(0, 255, 0);
const QColor bottomLeft(0, 0, 255);
const QColor bottomRight(255, 255, 0);

// A window point and the colour expected there after rendering.
struct Probe
{
    QPoint at;
    QColor colour;
};

// A picture of `size` whose quadrants are red, green (top), blue, yellow (bottom).
QString writeQuadrants(const QTemporaryDir &dir, QSize size)
{
    // Format_RGB32 has no alpha, so every pixel is opaque.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    // Halves round down, and the right and bottom quadrants take the rest. For example, a width of
    // 25 gives 12 and 13, so odd sizes are fully covered.
    const int w = size.width() / 2;
    const int h = size.height() / 2;
    p.fillRect(0, 0, w, h, topLeft);
    p.fillRect(w, 0, size.width() - w, h, topRight);
    p.fillRect(0, h, w, size.height() - h, bottomLeft);
    p.fillRect(w, h, size.width() - w, size.height() - h, bottomRight);
    p.end();
    // The size is part of the file name. An empty string is returned when saving fails, and
    // callers check for it.
    const QString path = dir.filePath(QStringLiteral("q%1x%2.png").arg(size.width()).arg(size.height()));
    return image.save(path) ? path : QString();
}

// The box colour '#ff00ff' matches `background`. The FittedImage fills the box and is found later
// by its objectName.
std::unique_ptr<QQuickView> showBox(QSize box)
{
    auto view = std::make_unique<QQuickView>();
    view->engine()->addImportPath(QStringLiteral("qrc:/"));
    view->setSource(QUrl(QStringLiteral("data:text/plain,import QtQuick\nimport Qiro.Stage\n"
                                        "Rectangle { width: %1; height: %2; color: '#ff00ff'\n"
                                        "FittedImage { objectName: 'fitted'; anchors.fill: parent } }")
                             .arg(box.width())
                             .arg(box.height())));
    view->show();
    return view;
}

QQuickItem *fitted(QQuickView &view)
{
    return view.rootObject()->findChild<QQuickItem *>(QStringLiteral("fitted"));
}

// Allows 24 per channel, so smoothing at scaled edges still matches the expected colour.
bool near(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) <= 24 && qAbs(a.green() - b.green()) <= 24 && qAbs(a.blue() - b.blue()) <= 24;
}

} // namespace

// Registers the list type so it can be used as a data column.
Q_DECLARE_METATYPE(QList<Probe>)

class TestFittedImage : public QObject
{
    Q_OBJECT

private slots:
    // Fit codes 0 to 5 follow the row titles (none, contain, fill, cover, fitWidth, fitHeight);
    // -1, 0 and 1 align to the left or top, the centre, and the right or bottom.
    void drawsPerFitAndAlignment_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("fit");
        QTest::addColumn<int>("alignX");
        QTest::addColumn<int>("alignY");
        QTest::addColumn<QList<Probe>>("probes");

        // For example, contain scales the tall picture by 2 to 50×100 at x 75..125, so (70,50) is
        // background and (80,10) is red. Cover scales it by 8 to 200×400, and only the top or
        // bottom part fits.
        const QSize tall(25, 50);
        const QSize wide(100, 25);
        // Box 200×100 throughout.
        QTest::newRow("none: natural size, centred")
            << tall << 0 << 0 << 0
            << QList<Probe>{{{80, 50}, background}, {{100, 20}, background}, {{95, 40}, topLeft}, {{105, 60}, bottomRight}};
        QTest::newRow("none: natural size, top left")
            << tall << 0 << -1 << -1
            << QList<Probe>{{{5, 5}, topLeft}, {{20, 45}, bottomRight}, {{30, 10}, background}, {{10, 60}, background}};
        QTest::newRow("contain, tall picture: bars left and right")
            << tall << 1 << 0 << 0
            << QList<Probe>{{{70, 50}, background}, {{130, 50}, background}, {{80, 10}, topLeft}, {{120, 90}, bottomRight}};
        QTest::newRow("contain, wide picture: at the bottom")
            << wide << 1 << 0 << 1
            << QList<Probe>{{{100, 25}, background}, {{50, 60}, topLeft}, {{150, 90}, bottomRight}};
        QTest::newRow("fill: stretched over the whole box")
            << tall << 2 << 0 << 0
            << QList<Probe>{{{10, 10}, topLeft}, {{190, 10}, topRight}, {{10, 90}, bottomLeft}, {{190, 90}, bottomRight}};
        QTest::newRow("cover, top aligned: only the top half shows")
            << tall << 3 << 0 << -1 << QList<Probe>{{{10, 90}, topLeft}, {{190, 90}, topRight}};
        QTest::newRow("cover, bottom aligned: only the bottom half shows")
            << tall << 3 << 0 << 1 << QList<Probe>{{{10, 10}, bottomLeft}, {{190, 10}, bottomRight}};
        QTest::newRow("fitWidth, wide picture: bars top and bottom")
            << wide << 4 << 0 << 0
            << QList<Probe>{{{100, 10}, background}, {{100, 90}, background}, {{50, 30}, topLeft}, {{150, 70}, bottomRight}};
        // Height 100 makes the wide picture 400×100. Aligned left, x 0..200 shows only its left
        // half, so (190,10) is still red.
        QTest::newRow("fitHeight, wide picture, left aligned: right half cropped")
            << wide << 5 << -1 << 0
            << QList<Probe>{{{10, 10}, topLeft}, {{190, 10}, topLeft}, {{190, 90}, bottomLeft}};
    }
    void drawsPerFitAndAlignment()
    {
        QFETCH(QSize, picture);
        QFETCH(int, fit);
        QFETCH(int, alignX);
        QFETCH(int, alignY);
        QFETCH(QList<Probe>, probes);

        QTemporaryDir dir;
        const QString path = writeQuadrants(dir, picture);
        QVERIFY(!path.isEmpty());
        auto view = showBox(QSize(200, 100));
        QCOMPARE(view->status(), QQuickView::Ready);
        QQuickItem *image = fitted(*view);
        image->setProperty("fit", fit);
        image->setProperty("alignX", alignX);
        image->setProperty("alignY", alignY);
        // The source is set after fit and alignment, so the first load already uses them.
        image->setProperty("source", QUrl::fromLocalFile(path));
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // The grab must wait for ready, or the probes could see the box before the picture is
        // drawn.
        QTRY_VERIFY(image->property("ready").toBool());

        const QImage frame = view->grabWindow();
        // Each failing probe reports its point, the seen colour and the expected colour.
        for (const Probe &probe : probes) {
            const QColor seen = frame.pixelColor(probe.at);
            QVERIFY2(near(seen, probe.colour), qPrintable(QStringLiteral("at %1,%2: %3, expected %4")
                                                             .arg(probe.at.x())
                                                             .arg(probe.at.y())
                                                             .arg(seen.name(), probe.colour.name())));
        }
    }

    void unreadableDrawsNothing_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing file") << false;
        QTest::newRow("random bytes named .jpg") << true;
    }
    void unreadableDrawsNothing()
    {
        QFETCH(bool, exists);
        QTemporaryDir dir;
        // Named .jpg in both rows. In the "missing file" row the file is never created.
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray junk(4096, Qt::Uninitialized);
            // Seed 7 makes the bytes the same on every run. It fills 4096 / 4 = 1024 words.
            QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(junk.data()), junk.size() / 4);
            junk[0] = char(0xFF); // looks like the start of a JPEG, then garbage
            junk[1] = char(0xD8);
            file.write(junk);
        }
        auto view = showBox(QSize(200, 100));
        QQuickItem *image = fitted(*view);
        image->setProperty("source", QUrl::fromLocalFile(path));
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QTRY_VERIFY(image->property("ready").toBool());
        QCOMPARE(image->property("status").toInt(), 3); // Image.Error
        const QImage frame = view->grabWindow();
        // The centre and two corners all show the box colour, so nothing was drawn.
        for (QPoint at : {QPoint(100, 50), QPoint(5, 5), QPoint(195, 95)})
            QCOMPARE(frame.pixelColor(at), background);
    }

    void hugePictureIsDecodedAtTheDrawnSize()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.png"));
        // A one-colour 16000×16000 PNG written row by row, so the test itself never holds it.
        QProcess python;
        // Needs python3 on the PATH. The picture is one red colour (ff 00 00) and is compressed at
        // level 1.
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"), QStringLiteral(R"(
import struct, sys, zlib
w = h = 16000
def chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)
row = b'\x00' + b'\xff\x00\x00' * w
z = zlib.compressobj(1)
idat = b''.join(z.compress(row) for _ in range(h)) + z.flush()
with open(sys.argv[1], 'wb') as f:
    f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', idat) + chunk(b'IEND', b''))
)"),
                      path});
        // Waits up to two minutes for the file to be written, and expects a clean exit.
        QVERIFY(python.waitForFinished(120000));
        QCOMPARE(python.exitCode(), 0);

        auto view = showBox(QSize(400, 300));
        QQuickItem *image = fitted(*view);
        image->setProperty("source", QUrl::fromLocalFile(path));
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // Decoding and scaling such a picture can be slow, so ready gets up to 60 s.
        QTRY_VERIFY_WITH_TIMEOUT(image->property("ready").toBool(), 60000);

        const QSize decoded = image->property("decodedSize").toSize();
        // The decoded size must be at most the 400×300 box and not empty, rather than 16000×16000.
        QVERIFY2(decoded.width() <= 400 && decoded.height() <= 300 && !decoded.isEmpty(),
                 qPrintable(QStringLiteral("%1x%2").arg(decoded.width()).arg(decoded.height())));
        // The square picture is scaled to the box height, 300×300, and centred in the 400 px
        // width: (400 − 300) / 2 = 50.
        QCOMPARE(image->property("paintedRect").toRectF(), QRectF(50, 0, 300, 300));
        QCOMPARE(image->property("status").toInt(), 1); // Image.Ready
        const QImage frame = view->grabWindow();
        QVERIFY(near(frame.pixelColor(200, 150), QColor(255, 0, 0)));
        // x = 20 lies in the left bar (x < 50), which shows the box colour.
        QCOMPARE(frame.pixelColor(20, 150), background);
    }
};

QTEST_MAIN(TestFittedImage)
#include "test_fitted_image.moc"
