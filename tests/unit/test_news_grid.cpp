// The news-grid data file: the article array cut out of a "data.js" script as the server
// writes it, the fields and their defaults, the files that yield nothing, the rotation rule
// and where an article's picture may come from. NewsGridFile reads a real file on a worker.
#include "stage/news_grid.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

using stage::NewsGridItem;

namespace {

// A data file as the server writes it: an assignment of the article array to a variable.
QString dataJs(const QString &array)
{
    return QStringLiteral("var data = %1;\n").arg(array);
}

QString describe(const NewsGridItem &item)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(item.headline, item.subline, item.source, item.textmessage,
             item.image ? *item.image : QStringLiteral("<none>"))
        .arg(item.spotDuration);
}

QStringList describe(const std::vector<NewsGridItem> &items)
{
    QStringList rows;
    for (const NewsGridItem &item : items)
        rows << describe(item);
    return rows;
}

} // namespace

class TestNewsGrid : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");

        QTest::newRow("assignment of two articles, all fields, in array order")
            << dataJs(QStringLiteral(
                   R"([{"headline":"Erste","subline":"Lokal","source":"dpa","textmessage":"Text eins","image":"a.jpg","spotDuration":12},)"
                   R"( {"headline":"Zweite","subline":"","source":"AP","textmessage":"Text zwei","image":"img/b.png","spotDuration":5}])"))
            << QStringList{QStringLiteral("Erste|Lokal|dpa|Text eins|a.jpg|12"),
                           QStringLiteral("Zweite||AP|Text zwei|img/b.png|5")};
        QTest::newRow("missing fields: empty texts, no picture, 20 s")
            << dataJs(QStringLiteral(R"([{}])")) << QStringList{QStringLiteral("||||<none>|20")};
        QTest::newRow("null values count as missing")
            << dataJs(QStringLiteral(R"([{"headline":null,"image":null,"spotDuration":null}])"))
            << QStringList{QStringLiteral("||||<none>|20")};
        QTest::newRow("empty picture name: no picture")
            << dataJs(QStringLiteral(R"([{"headline":"H","image":""}])")) << QStringList{QStringLiteral("H||||<none>|20")};
        QTest::newRow("picture name of another type: no picture, article kept")
            << dataJs(QStringLiteral(R"([{"headline":"H","image":7}])")) << QStringList{QStringLiteral("H||||<none>|20")};
        QTest::newRow("7.9 s truncated to 7, 0 and negative kept as written")
            << dataJs(QStringLiteral(R"([{"spotDuration":7.9},{"spotDuration":0},{"spotDuration":-3.5}])"))
            << QStringList{QStringLiteral("||||<none>|7"), QStringLiteral("||||<none>|0"),
                           QStringLiteral("||||<none>|-3")};
        QTest::newRow("huge duration capped instead of overflowing")
            << dataJs(QStringLiteral(R"([{"spotDuration":1e300},{"spotDuration":99999999999}])"))
            << QStringList{QStringLiteral("||||<none>|%1").arg(INT_MAX), QStringLiteral("||||<none>|%1").arg(INT_MAX)};
        QTest::newRow("entries that are not objects are skipped")
            << dataJs(QStringLiteral(R"([1, "x", null, [], {"headline":"H"}])")) << QStringList{QStringLiteral("H||||<none>|20")};
        QTest::newRow("a [ before the array (in a comment) spoils the cut")
            << QStringLiteral("// [Nachrichten]\nvar data = [{\"headline\":\"[Eil] Meldung\"}];")
            << QStringList{};
        QTest::newRow("non-ASCII texts")
            << dataJs(QStringLiteral(R"([{"headline":"Größte Übung","textmessage":"Straße \u00e9"}])"))
            << QStringList{QString::fromUtf8("Größte Übung|||Straße é|<none>|20")};

        // Files that yield no article at all.
        QTest::newRow("empty list") << dataJs(QStringLiteral("[]")) << QStringList{};
        QTest::newRow("no [ at all") << QStringLiteral("var data = {};") << QStringList{};
        QTest::newRow("] before [") << QStringLiteral("] var data = [") << QStringList{};
        QTest::newRow("empty file") << QString() << QStringList{};
        QTest::newRow("not an array between the brackets")
            << QStringLiteral(R"(var data = [1]; var other = {"a": [2]};)") << QStringList{};
        QTest::newRow("malformed JSON") << dataJs(QStringLiteral(R"([{"headline":"H",}])")) << QStringList{};
        QTest::newRow("headline given as a number")
            << dataJs(QStringLiteral(R"([{"headline":"Gut"},{"headline":42}])")) << QStringList{};
        QTest::newRow("body text given as an object")
            << dataJs(QStringLiteral(R"([{"textmessage":{"de":"x"}}])")) << QStringList{};
        QTest::newRow("duration given as a text")
            << dataJs(QStringLiteral(R"([{"spotDuration":"20"}])")) << QStringList{};
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QCOMPARE(describe(stage::parseNewsDataJs(text)), items);
    }

    void rotation_data()
    {
        QTest::addColumn<int>("spotDuration");
        QTest::addColumn<int>("dwellMs");
        QTest::newRow("default 20 s") << 20 << 20000;
        QTest::newRow("7 s") << 7 << 7000;
        QTest::newRow("0 stays 10 s") << 0 << 10000;
        QTest::newRow("negative stays 10 s") << -3 << 10000;
        QTest::newRow("beyond what a timer waits: capped") << INT_MAX << INT_MAX;
    }

    void rotation()
    {
        QFETCH(int, spotDuration);
        QFETCH(int, dwellMs);
        QCOMPARE(stage::newsGridDwellMs(spotDuration), dwellMs);
    }

    void nextIndexWraps()
    {
        QCOMPARE(stage::nextNewsGridIndex(0, 3), 1);
        QCOMPARE(stage::nextNewsGridIndex(1, 3), 2);
        QCOMPARE(stage::nextNewsGridIndex(2, 3), 0);
        QCOMPARE(stage::nextNewsGridIndex(0, 1), 0);
        QCOMPARE(stage::nextNewsGridIndex(0, 0), 0);
        QCOMPARE(stage::nextNewsGridIndex(7, 3), 0);
    }

    void picturePath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain name") << "a.jpg" << "/data/content/news/a.jpg";
        QTest::newRow("sub folder") << "img/b.png" << "/data/content/news/img/b.png";
        QTest::newRow("dots inside a name are fine") << "a..b.jpg" << "/data/content/news/a..b.jpg";
        QTest::newRow("parent folder") << "../other/a.jpg" << "";
        QTest::newRow("parent folder in the middle") << "img/../../a.jpg" << "";
        QTest::newRow("absolute path") << "/etc/passwd" << "";
        QTest::newRow("drive") << "C:/Windows/a.jpg" << "";
        QTest::newRow("backslash") << "img\\a.jpg" << "";
        QTest::newRow("empty") << "" << "";
    }

    void picturePath()
    {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(stage::newsGridImagePath(QStringLiteral("/data/content/news"), name), path);
    }

    // A real data file with a "?v=N" query on its URL: read on a worker, pictures as file URLs
    // beside it (or none), durations as milliseconds; the rotation follows the items.
    void fileReadsArticles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("data.js"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QByteArray bytes = dataJs(QStringLiteral(
                                      R"([{"headline":"Eins","image":"a.jpg","spotDuration":7.9},)"
                                      R"({"headline":"Zwei","image":"../b.jpg"},{"headline":"Drei","spotDuration":0}])"))
                               .toUtf8();
        bytes.replace("Drei", "Dr\xff" "ei"); // a malformed byte is replaced, not fatal
        out.write(bytes);
        out.close();

        NewsGridFile file;
        QSignalSpy loaded(&file, &NewsGridFile::loadedChanged);
        QUrl url = QUrl::fromLocalFile(path);
        url.setQuery(QStringLiteral("v=3"));
        file.setSource(url);
        QVERIFY(!file.loaded()); // not read on the calling thread
        QVERIFY(loaded.wait(5000));
        QVERIFY(file.loaded());
        const QVariantList items = file.items();
        QCOMPARE(items.size(), 3);
        const QVariantMap first = items[0].toMap();
        QCOMPARE(first.value("headline").toString(), QStringLiteral("Eins"));
        QCOMPARE(first.value("image").toString(), QUrl::fromLocalFile(dir.filePath("a.jpg")).toString());
        QCOMPARE(first.value("dwellMs").toInt(), 7000);
        QCOMPARE(items[1].toMap().value("image").toString(), QString());
        QCOMPARE(items[2].toMap().value("headline").toString(), QString::fromUtf8("Dr\uFFFDei"));
        QCOMPARE(file.dwellMs(1), 20000);
        QCOMPARE(file.dwellMs(2), 10000);
        QCOMPARE(file.nextIndex(2), 0);
    }

    void fileMissingOrBrokenIsLoadedAndEmpty_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("missing file") << QByteArray();
        QTest::newRow("no array") << QByteArray("var data = 1;");
        QTest::newRow("wrongly typed headline") << QByteArray(R"(var data = [{"headline": 1}];)");
    }

    void fileMissingOrBrokenIsLoadedAndEmpty()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.js"));
        if (!content.isEmpty()) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        NewsGridFile file;
        QSignalSpy loaded(&file, &NewsGridFile::loadedChanged);
        file.setSource(QUrl::fromLocalFile(path));
        QVERIFY(loaded.wait(5000));
        QVERIFY(file.loaded());
        QVERIFY(file.items().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestNewsGrid)
#include "test_news_grid.moc"
