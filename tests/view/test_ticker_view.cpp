// The news spot rendered offscreen from real news files: a left ticker and an up ticker each
// move between two grabs in their direction, by what their offset says; a replaced file
// rebuilds the strip and scrolling goes on from where it was; a file with no item valid now
// draws nothing and still reports ready.
//
// The news item is green text on a green background, the separator black on nothing, so a
// row (or column) of the frame is a run of green blocks whose edges show where the strip is.
#include "stage/news_ticker.h"

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QString xmlEscaped(QString text)
{
    return text.replace(u'&', QLatin1String("&amp;")).replace(u'<', QLatin1String("&lt;")).replace(u'>', QLatin1String("&gt;"));
}

QByteArray newsFile(const QString &direction, const QString &text, const QString &colour,
                    const QString &until = QStringLiteral("0001-01-01T00:00:00"))
{
    const QString item = QStringLiteral("<p><span style=\"font-size: 40px; color: %1; background-color: %1\">%2</span></p>")
                             .arg(colour, text);
    const QString separator = QStringLiteral("<p><span style=\"font-size: 40px; color: #000000\">|</span></p>");
    const QString inner =
        QStringLiteral("<NewsSpot><ScrollingSettings><ScrollDirection>%1</ScrollDirection><ScrollAmount>1</ScrollAmount>"
                       "<TickSpeed><Milliseconds>10</Milliseconds></TickSpeed></ScrollingSettings><NSettings><News>"
                       "<SingleNews><NewsText>%2</NewsText><GueltigBis>%3</GueltigBis></SingleNews></News>"
                       "<ShowScrollSeperator>true</ShowScrollSeperator><Settings><Seperator>%4</Seperator></Settings>"
                       "</NSettings></NewsSpot>")
            .arg(direction, xmlEscaped(item), until, xmlEscaped(separator));
    return QStringLiteral("<SerialisationObject><SerType>Spots.News</SerType><SerContent>%1</SerContent>"
                          "</SerialisationObject>")
        .arg(xmlEscaped(inner))
        .toUtf8();
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

bool isColour(QColor c, QColor want)
{
    return qAbs(c.red() - want.red()) < 40 && qAbs(c.green() - want.green()) < 40 && qAbs(c.blue() - want.blue()) < 40;
}

// Where runs of the colour begin along a row (horizontal) or a column (vertical) of the frame.
QList<int> risingEdges(const QImage &frame, bool vertical, int at, QColor colour)
{
    QList<int> edges;
    const int length = vertical ? frame.height() : frame.width();
    bool before = true; // a run cut by the frame's start is no edge
    for (int i = 0; i < length; ++i) {
        const bool inside = isColour(vertical ? frame.pixelColor(at, i) : frame.pixelColor(i, at), colour);
        if (inside && !before)
            edges << i;
        before = inside;
    }
    return edges;
}

bool hasEdgeNear(const QList<int> &edges, double where, double slack)
{
    for (int e : edges)
        if (qAbs(e - where) <= slack)
            return true;
    return false;
}

struct Shown
{
    std::unique_ptr<QQuickView> view;
    QQuickItem *spot = nullptr;
    QQuickItem *ticker = nullptr;
    stage::TickerFile *file = nullptr;
};

Shown showSpot(const QUrl &source, QSize size)
{
    Shown shown;
    shown.view = std::make_unique<QQuickView>();
    shown.view->setResizeMode(QQuickView::SizeRootObjectToView);
    shown.view->engine()->addImportPath(QStringLiteral("qrc:/"));
    shown.view->setSource(QUrl(QStringLiteral("data:text/plain,import QtQuick\nimport Qiro.Stage\n"
                                              "Rectangle { color: 'black'\n"
                                              "TickerSpotView { objectName: 'spot'; anchors.fill: parent } }")));
    shown.view->resize(size);
    shown.spot = shown.view->rootObject()->findChild<QQuickItem *>(QStringLiteral("spot"));
    shown.ticker = shown.spot->findChild<QQuickItem *>(QStringLiteral("ticker"));
    shown.file = shown.spot->findChild<stage::TickerFile *>();
    shown.spot->setProperty("source", source);
    shown.view->show();
    return shown;
}

double offsetOf(const Shown &shown)
{
    return shown.ticker->property("offset").toDouble();
}

} // namespace

class TestTickerView : public QObject
{
    Q_OBJECT

private slots:
    void movesInItsDirection_data();
    void movesInItsDirection();
    void replacedFileScrollsOn();
    void nothingValidDrawsNothing();
};

void TestTickerView::movesInItsDirection_data()
{
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("sign"); // how an edge moves along its axis: −1 left/up, +1 right/down

    QTest::newRow("left") << QStringLiteral("Left") << QSize(800, 100) << -1;
    QTest::newRow("right") << QStringLiteral("right") << QSize(800, 100) << 1;
    QTest::newRow("up") << QStringLiteral("Up") << QSize(300, 400) << -1;
    QTest::newRow("down") << QStringLiteral("down") << QSize(300, 400) << 1;
}

void TestTickerView::movesInItsDirection()
{
    QFETCH(QString, direction);
    QFETCH(QSize, size);
    QFETCH(int, sign);
    const bool vertical = size.height() > size.width();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("news.class"));
    write(path, newsFile(direction, QStringLiteral("MMMMMM"), QStringLiteral("#00FF00")));

    Shown shown = showSpot(QUrl::fromLocalFile(path), size);
    QSignalSpy ready(shown.spot, SIGNAL(ready()));
    QTRY_COMPARE(ready.count(), 1);
    QVERIFY(QTest::qWaitForWindowExposed(shown.view.get()));
    QCOMPARE(shown.ticker->property("direction").toString(), direction.toLower());
    // The separator follows the only piece too.
    QCOMPARE(shown.ticker->property("runs").toList().size(), 2);

    const QColor green(0, 255, 0);
    const int at = vertical ? 8 : size.height() / 2;
    // Both grabs see at least one edge well inside the frame.
    QImage first;
    QList<int> before;
    QTRY_VERIFY((first = shown.view->grabWindow(), before = risingEdges(first, vertical, at, green), !before.isEmpty()));
    const double offset1 = offsetOf(shown);
    QTest::qWait(300);
    const QImage second = shown.view->grabWindow();
    const double moved = offsetOf(shown) - offset1;
    // 100 design px/s at scale 1: about 30 px in 300 ms, however many frames were drawn.
    QVERIFY2(moved > 10 && moved < 2000, qPrintable(QString::number(moved)));
    const QList<int> after = risingEdges(second, vertical, at, green);
    const int length = vertical ? size.height() : size.width();
    for (int e : before) {
        const double landed = e + sign * moved;
        if (landed < 3 || landed > length - 3)
            continue; // moved out of the frame
        QStringList now;
        for (int a : after)
            now << QString::number(a);
        QVERIFY2(hasEdgeNear(after, landed, 3),
                 qPrintable(QStringLiteral("edge %1 moved by %2: edges now %3").arg(e).arg(moved).arg(now.join(u','))));
    }
}

void TestTickerView::replacedFileScrollsOn()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("news.class"));
    write(path, newsFile(QStringLiteral("left"), QStringLiteral("MMMM"), QStringLiteral("#00FF00")));
    const QUrl url = QUrl::fromLocalFile(path);
    Shown shown = showSpot(url, QSize(800, 100));
    QTRY_COMPARE(shown.file->reads(), 1);
    QTRY_VERIFY(offsetOf(shown) > 20);

    // Replaced under its name; the stage marks the URL with a new query.
    write(path, newsFile(QStringLiteral("left"), QStringLiteral("WWWWWWWW"), QStringLiteral("#0000FF")));
    const double beforeRebuild = offsetOf(shown);
    QUrl marked = url;
    marked.setQuery(QStringLiteral("v=2"));
    shown.spot->setProperty("source", marked);
    QTRY_COMPARE(shown.file->reads(), 2);
    QVERIFY(shown.file->hasSpec());
    const double afterRebuild = offsetOf(shown);
    QVERIFY2(afterRebuild >= beforeRebuild, qPrintable(QStringLiteral("%1 → %2").arg(beforeRebuild).arg(afterRebuild)));
    // The new pieces are drawn, and they still move on.
    QTRY_VERIFY(!risingEdges(shown.view->grabWindow(), false, 50, QColor(0, 0, 255)).isEmpty());
    QTRY_VERIFY(offsetOf(shown) > afterRebuild + 10);
    QVERIFY(risingEdges(shown.view->grabWindow(), false, 50, QColor(0, 255, 0)).isEmpty());
}

void TestTickerView::nothingValidDrawsNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("news.class"));
    write(path, newsFile(QStringLiteral("left"), QStringLiteral("MMMM"), QStringLiteral("#00FF00"),
                         QStringLiteral("2001-01-01T00:00:00")));
    Shown shown = showSpot(QUrl::fromLocalFile(path), QSize(400, 100));
    QSignalSpy ready(shown.spot, SIGNAL(ready()));
    QTRY_COMPARE(ready.count(), 1);
    QVERIFY(QTest::qWaitForWindowExposed(shown.view.get()));
    QVERIFY(!shown.file->hasSpec());
    const QImage frame = shown.view->grabWindow();
    for (int x = 0; x < frame.width(); x += 10)
        QCOMPARE(frame.pixelColor(x, 50), QColor(0, 0, 0));

    // A missing file is read (and fails) just the same.
    Shown missing = showSpot(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.class"))), QSize(400, 100));
    QSignalSpy missingReady(missing.spot, SIGNAL(ready()));
    QTRY_COMPARE(missingReady.count(), 1);
}

QTEST_MAIN(TestTickerView)
#include "test_ticker_view.moc"
