// NewsGridSpotView rendered offscreen with a real data file and real pictures: the first
// article's picture covers the spot with its text block at the bottom, the next article (one
// without a picture: only the dark background behind its text) follows after the first one's
// time, then the first comes round again. A broken or missing file shows nothing and still
// reports ready.
//
// Saves /tmp/news-grid.png (or into QIRO_SHOT_DIR) for a look.
#include "ui/shipped_fonts.h"

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QString shotPath(const QString &name)
{
    return qEnvironmentVariable("QIRO_SHOT_DIR", QStringLiteral("/tmp")) + u'/' + name;
}

struct Shown
{
    std::unique_ptr<QQuickView> view;
    QQuickItem *spot = nullptr;
    std::unique_ptr<QSignalSpy> ready;
};

// The spot in a 640 × 400 window on magenta (so that "nothing shown" is visible), at scale 0.5.
Shown showSpot(const QUrl &source)
{
    Shown shown;
    shown.view = std::make_unique<QQuickView>();
    shown.view->engine()->addImportPath(QStringLiteral("qrc:/"));
    shown.view->setSource(QUrl(QStringLiteral("data:text/plain,import QtQuick\nimport Qiro.Stage\n"
                                              "Rectangle { width: 640; height: 400; color: 'magenta'\n"
                                              "NewsGridSpotView { objectName: 'spot'; anchors.fill: parent;"
                                              " stageScale: 0.5 } }")));
    shown.spot = shown.view->rootObject()->findChild<QQuickItem *>(QStringLiteral("spot"));
    shown.ready = std::make_unique<QSignalSpy>(shown.spot, SIGNAL(ready()));
    shown.spot->setProperty("source", source);
    shown.view->show();
    return shown;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
}

// The slot that is on top and fully shown, or null.
QQuickItem *shownArticle(QQuickItem *spot)
{
    QQuickItem *best = nullptr;
    for (const char *name : {"newsGridSlotA", "newsGridSlotB"}) {
        auto *slot = spot->findChild<QQuickItem *>(QLatin1String(name));
        if (slot && slot->isVisible() && slot->opacity() == 1 && (!best || slot->z() > best->z()))
            best = slot;
    }
    return best;
}

QString shownHeadline(QQuickItem *spot)
{
    QQuickItem *article = shownArticle(spot);
    if (!article)
        return {};
    auto *headline = article->findChild<QQuickItem *>(QStringLiteral("newsGridHeadline"));
    return headline ? headline->property("text").toString() : QString();
}

} // namespace

class TestNewsGridView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { shipped_fonts::load(); }

    void articlesRotate()
    {
        QTemporaryDir dir;
        QImage red(320, 200, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(dir.filePath(QStringLiteral("rot.png"))));
        writeFile(dir.filePath(QStringLiteral("data.js")),
                  R"(var data = [{"headline":"Erste Meldung","subline":"Lokal","textmessage":"Ein Text.",)"
                  R"("source":"Quelle A","image":"rot.png","spotDuration":1.9},)"
                  R"({"headline":"Zweite Meldung","textmessage":"Ohne Bild.","source":"Quelle B","image":"","spotDuration":1}];)");
        QUrl url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("data.js")));
        url.setQuery(QStringLiteral("v=2"));
        Shown shown = showSpot(url);
        QVERIFY(QTest::qWaitForWindowExposed(shown.view.get()));
        QTRY_COMPARE(shown.ready->count(), 1);

        // The first article: its picture over the spot, the texts on the gradient at the bottom.
        QTRY_COMPARE(shownHeadline(shown.spot), QStringLiteral("Erste Meldung"));
        QTRY_COMPARE(shown.view->grabWindow().pixelColor(320, 20), QColor(Qt::red));
        QQuickItem *first = shownArticle(shown.spot);
        auto *block = first->findChild<QQuickItem *>(QStringLiteral("newsGridTextBlock"));
        QVERIFY(block);
        QCOMPARE(block->y() + block->height(), 400.0);
        auto *subline = first->findChild<QQuickItem *>(QStringLiteral("newsGridSubline"));
        QVERIFY(subline->isVisible());
        QCOMPARE(subline->property("font").value<QFont>().pixelSize(), 22);
        QCOMPARE(subline->property("font").value<QFont>().family(), QStringLiteral("Arimo"));
        QImage frame = shown.view->grabWindow();
        frame.save(shotPath(QStringLiteral("news-grid.png")));
        // Bottom of the block: the picture under 80 % black.
        const QColor bottom = frame.pixelColor(5, 398);
        QVERIFY2(bottom.red() < 90 && bottom.green() < 10, qPrintable(bottom.name()));
        // Some text is drawn in the block (light pixels among the dark ones).
        bool light = false;
        for (int y = int(block->y()); y < 400 && !light; ++y)
            for (int x = 24; x < 400 && !light; x += 2)
                light = frame.pixelColor(x, y).lightness() > 200 && frame.pixelColor(x, y).green() > 150;
        QVERIFY(light);

        // After its 1 s: the second article, which has no picture: the dark background.
        QTRY_COMPARE_WITH_TIMEOUT(shownHeadline(shown.spot), QStringLiteral("Zweite Meldung"), 3000);
        QTRY_COMPARE(shown.view->grabWindow().pixelColor(320, 20), QColor(0x10, 0x15, 0x1A));
        QQuickItem *second = shownArticle(shown.spot);
        QVERIFY(!second->findChild<QQuickItem *>(QStringLiteral("newsGridSubline"))->isVisible());
        // And round again to the first.
        QTRY_COMPARE_WITH_TIMEOUT(shownHeadline(shown.spot), QStringLiteral("Erste Meldung"), 3000);
        QTRY_COMPARE(shown.view->grabWindow().pixelColor(320, 20), QColor(Qt::red));
        QCOMPARE(shown.ready->count(), 1);
    }

    void brokenFileShowsNothing_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::newRow("missing file") << QByteArray();
        QTest::newRow("no array") << QByteArray("var data = {};");
        QTest::newRow("empty list") << QByteArray("var data = [];");
        QTest::newRow("headline as a number") << QByteArray(R"(var data = [{"headline": 3}];)");
    }

    void brokenFileShowsNothing()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.js"));
        if (!content.isEmpty())
            writeFile(path, content);
        Shown shown = showSpot(QUrl::fromLocalFile(path));
        QVERIFY(QTest::qWaitForWindowExposed(shown.view.get()));
        QTRY_COMPARE(shown.ready->count(), 1);
        const QImage frame = shown.view->grabWindow();
        QCOMPARE(frame.pixelColor(320, 20), QColor(Qt::magenta));
        QCOMPARE(frame.pixelColor(320, 390), QColor(Qt::magenta));
    }
};

QTEST_MAIN(TestNewsGridView)
#include "test_news_grid_view.moc"
