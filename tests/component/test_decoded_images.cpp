// The stage's decoded-image cache on real picture files: pictures are decoded at the asked
// size and kept, a replaced file is decoded again, the byte budget drops the least recently
// used, unreadable files are never kept; the provider's URLs carry any local path intact.
#include "support/test_files.h"

#include "stage/decoded_images.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using stage::DecodedImageCache;

namespace {

// Writes a one-colour picture and returns its path, or an empty string when saving fails, so
// callers can check with isEmpty.
QString savePicture(const QString &path, QSize size, QColor colour, const char *format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, format) ? path : QString();
}

} // namespace

class TestDecodedImages : public QObject
{
    Q_OBJECT

private slots:
    void keepsDecodedPicturesPerSizeAndFileState()
    {
        QTemporaryDir dir;
        const QString path = savePicture(dir.filePath("a.jpg"), QSize(400, 200), Qt::red, "JPG");
        QVERIFY(!path.isEmpty());
        // Built with its default budget, which must hold both decoded sizes of the 400×200 file
        // used below.
        DecodedImageCache cache;

        const QImage small = cache.image(path, QSize(100, 50));
        QCOMPARE(small.size(), QSize(100, 50));
        // An equal cacheKey means the same image data was handed out again, so no second decode
        // took place.
        QCOMPARE(cache.image(path, QSize(100, 50)).cacheKey(), small.cacheKey()); // kept, not decoded again
        QCOMPARE(cache.image(path, QSize()).size(), QSize(400, 200));             // own size
        QCOMPARE(cache.count(), 2);
        // Two entries for one file: the size-less request is kept apart from the 100×50 one, and
        // bytes is the sum of both decoded sizes.
        QCOMPARE(cache.bytes(), small.sizeInBytes() + QImage(400, 200, QImage::Format_RGB32).sizeInBytes());

        // Replaced under the same name (a sync downloaded a new version): decoded again.
        QVERIFY(!savePicture(path, QSize(400, 200), Qt::blue, "PNG").isEmpty());
        // The same path and size now give a new image, so the cache must notice that the file
        // changed rather than key on path and size alone.
        const QImage replaced = cache.image(path, QSize(100, 50));
        QVERIFY(replaced.cacheKey() != small.cacheKey());
        QCOMPARE(QColor(replaced.pixel(50, 25)), QColor(Qt::blue));

        cache.clear();
        QCOMPARE(cache.count(), 0);
        QCOMPARE(cache.bytes(), 0);
    }

    void budgetDropsTheLeastRecentlyUsed()
    {
        QTemporaryDir dir;
        QStringList paths;
        for (int i = 0; i < 3; ++i)
            paths << savePicture(dir.filePath(QStringLiteral("p%1.png").arg(i)), QSize(100, 100), Qt::green);
        const qint64 one = QImage(100, 100, QImage::Format_RGB32).sizeInBytes();
        // The budget holds exactly two 100×100 pictures in 32 bits, so a third one forces one out.
        DecodedImageCache cache(2 * one);

        // p0's cacheKey is kept to prove later that p0 was neither dropped nor decoded again.
        const qint64 first = cache.image(paths[0], QSize()).cacheKey();
        cache.image(paths[1], QSize());
        QCOMPARE(cache.image(paths[0], QSize()).cacheKey(), first); // p0 is now the most recent
        cache.image(paths[2], QSize());                             // p1 goes
        QCOMPARE(cache.count(), 2);
        QCOMPARE(cache.image(paths[0], QSize()).cacheKey(), first);
        QCOMPARE(cache.bytes(), 2 * one);

        // A picture larger than the whole budget is handed out but not kept.
        const QString big = savePicture(dir.filePath("big.png"), QSize(300, 300), Qt::green);
        // The 300×300 picture needs nine times one, which is more than the budget of two, so it is
        // returned while count and the kept p0 stay as before.
        QVERIFY(!cache.image(big, QSize()).isNull());
        QCOMPARE(cache.count(), 2);
        QCOMPARE(cache.image(paths[0], QSize()).cacheKey(), first);

        cache.setBudget(one);
        // Lowering the budget trims at once, here from two entries to one.
        QCOMPARE(cache.count(), 1);
    }

    void unreadableFilesGiveNothingAndAreNotKept_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing file") << QByteArray() << false;
        QTest::newRow("not a picture") << QByteArray("hello") << true;
        QTest::newRow("cut-off JPEG") << QByteArray::fromHex("ffd8ffe000104a464946000101") << true;
    }
    void unreadableFilesGiveNothingAndAreNotKept()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, exists);
        QTemporaryDir dir;
        const QString path = dir.filePath("x.jpg");
        if (exists)
            QVERIFY(test_files::writeFile(path, bytes));
        DecodedImageCache cache;
        // Both the direct request and preload must report failure, and neither may leave an entry
        // behind.
        QVERIFY(cache.image(path, QSize(10, 10)).isNull());
        QVERIFY(!cache.preload(path, QSize(10, 10)));
        QCOMPARE(cache.count(), 0);
    }

    // Transparent pictures come premultiplied, opaque ones in 32 bits; 16-bit PNGs too, at
    // their own size or scaled, with their colour kept.
    void picturesComeIn32BitsAtTheAskedSize_data()
    {
        QTest::addColumn<QImage::Format>("stored");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<QSize>("size");
        const QSize natural(40, 30);
        QTest::newRow("8-bit transparent, own size") << QImage::Format_ARGB32 << 128 << QSize() << QImage::Format_ARGB32_Premultiplied << natural;
        QTest::newRow("8-bit transparent, scaled") << QImage::Format_ARGB32 << 128 << QSize(20, 15) << QImage::Format_ARGB32_Premultiplied << QSize(20, 15);
        QTest::newRow("16-bit transparent, own size") << QImage::Format_RGBA64 << 128 << QSize() << QImage::Format_ARGB32_Premultiplied << natural;
        QTest::newRow("16-bit transparent, scaled") << QImage::Format_RGBA64 << 128 << QSize(20, 15) << QImage::Format_ARGB32_Premultiplied << QSize(20, 15);
        // Opaque 16-bit input is expected as RGB32 rather than premultiplied ARGB.
        QTest::newRow("16-bit opaque, scaled") << QImage::Format_RGBX64 << 255 << QSize(20, 15) << QImage::Format_RGB32 << QSize(20, 15);
    }
    void picturesComeIn32BitsAtTheAskedSize()
    {
        QFETCH(QImage::Format, stored);
        QFETCH(int, alpha);
        QFETCH(QSize, asked);
        QFETCH(QImage::Format, format);
        QFETCH(QSize, size);
        QTemporaryDir dir;
        QImage image(40, 30, stored);
        // Red at alpha 128; even in premultiplied storage, pixelColor must still report red as
        // 255.
        image.fill(QColor(255, 0, 0, alpha));
        const QString path = dir.filePath("t.png");
        QVERIFY(image.save(path));
        // decodeImage is called directly, outside any cache; an empty asked size means the
        // picture's own size.
        const QImage decoded = stage::decodeImage(path, asked);
        QCOMPARE(decoded.format(), format);
        QCOMPARE(decoded.size(), size);
        const QColor centre = decoded.pixelColor(size.width() / 2, size.height() / 2);
        QCOMPARE(centre.red(), 255);
        QCOMPARE(centre.green(), 0);
        // One step of tolerance allows for rounding in the 16-to-8-bit and premultiply
        // conversions.
        QVERIFY(qAbs(centre.alpha() - alpha) <= 1);
    }

    void providerUrlsCarryEveryPath_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("plain") << "a.png";
        QTest::newRow("blank and umlaut") << "Preisliste März/Seite 1.png";
        QTest::newRow("hash and percent") << "#1 100%.png";
        QTest::newRow("question mark") << "was?.png";
    }
    void providerUrlsCarryEveryPath()
    {
        QFETCH(QString, relative);
        QTemporaryDir dir;
        // filePath only joins the names; the folder in "Preisliste März/..." is never created,
        // since only the path string is tested.
        const QString path = dir.filePath(relative);
        const QUrl url = stage::imageProviderUrl(QUrl::fromLocalFile(path));
        QCOMPARE(url.scheme(), QStringLiteral("image"));
        QCOMPARE(url.host(), QStringLiteral("stage"));
        // The URL path starts with a slash before the id, hence mid(1); decoding the id must give
        // back the exact local path.
        QCOMPARE(stage::fileOfImageId(url.path().mid(1)), path);

        // A query (the image epoch) makes a new URL for the same file.
        QUrl withEpoch = QUrl::fromLocalFile(path);
        withEpoch.setQuery(QStringLiteral("v=2"));
        // The query must change the URL while fileOfImageId still recovers the same file, so one
        // file can be asked for under a fresh URL.
        const QUrl epochUrl = stage::imageProviderUrl(withEpoch);
        QVERIFY(epochUrl != url);
        QCOMPARE(stage::fileOfImageId(epochUrl.path().mid(1)), path);
    }

    void otherUrlsAndBadIds()
    {
        const QUrl qrc(QStringLiteral("qrc:/branding/logo.png"));
        // URLs that are not local files pass through unchanged.
        QCOMPARE(stage::imageProviderUrl(qrc), qrc);
        const QUrl web(QStringLiteral("http://127.0.0.1/a.png"));
        QCOMPARE(stage::imageProviderUrl(web), web);
        QCOMPARE(stage::fileOfImageId(QStringLiteral("not base64 !")), QString());
        const QString httpId = QString::fromLatin1(QByteArray("http://127.0.0.1/a.png").toBase64(QByteArray::Base64UrlEncoding));
        // Well-formed base64 that names a non-file URL still gives an empty path.
        QCOMPARE(stage::fileOfImageId(httpId), QString());
    }
};

QTEST_GUILESS_MAIN(TestDecodedImages)
#include "test_decoded_images.moc"
