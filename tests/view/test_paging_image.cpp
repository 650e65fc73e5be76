// PagingImage rendered offscreen with real picture files: a page change cross-fades with the
// old page still fully there below the new one; a tap shows the controls, which page; a
// horizontal swipe pages back or forward; the zoom button opens the full-window viewer over
// the whole window and pauses the region; a double tap zooms to 2.5× and back; the close
// button or a tap beside the picture closes the viewer on its page and resumes the region.
// Inside a stage that offers a viewer layer (as the shell's turned stack does), the viewer opens
// in that layer: turned with the stage and below the layers drawn above it.
//
// Saves /tmp/pager-controls.png and /tmp/lightbox.png (or into QIRO_SHOT_DIR) for a look.
#include "stage/pager_state.h"

#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QList<QColor> pageColours{QColor(220, 40, 40), QColor(40, 60, 220), QColor(40, 180, 80)};

// One picture per colour, 160×120, with a lighter band so a screenshot shows a picture.
QVariantList writePages(const QTemporaryDir &dir)
{
    QVariantList pages;
    for (int i = 0; i < pageColours.size(); ++i) {
        QImage image(160, 120, QImage::Format_RGB32);
        image.fill(pageColours[i]);
        QPainter p(&image);
        p.fillRect(0, 50, 160, 20, pageColours[i].lighter(140));
        p.end();
        const QString path = dir.filePath(QStringLiteral("page%1.png").arg(i + 1));
        image.save(path);
        pages << QUrl::fromLocalFile(path);
    }
    return pages;
}

QString shotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("QIRO_SHOT_DIR", QStringLiteral("/tmp"));
    return dir + u'/' + name;
}

struct Shown
{
    std::unique_ptr<QQuickView> view;
    QQuickItem *pager = nullptr;
    PagerState *state = nullptr;
};

Shown showPager(const QVariantList &pages, int fadeMs = 240)
{
    Shown shown;
    shown.view = std::make_unique<QQuickView>();
    shown.view->engine()->addImportPath(QStringLiteral("qrc:/"));
    shown.view->setSource(QUrl(QStringLiteral("data:text/plain,import QtQuick\nimport Qiro.Stage\n"
                                              "Rectangle { width: 640; height: 400; color: 'black'\n"
                                              "PagingImage { objectName: 'pager'; anchors.fill: parent;"
                                              " perPageMs: 600000 } }")));
    shown.pager = shown.view->rootObject()->findChild<QQuickItem *>(QStringLiteral("pager"));
    shown.pager->setProperty("fadeMs", fadeMs);
    shown.pager->setProperty("pages", pages);
    shown.state = qobject_cast<PagerState *>(shown.pager->property("pager").value<QObject *>());
    shown.view->show();
    return shown;
}

QQuickItem *child(QQuickItem *root, const char *name)
{
    return root->findChild<QQuickItem *>(QLatin1String(name));
}

QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

QQuickItem *lightboxOf(const Shown &shown)
{
    return qobject_cast<QQuickItem *>(shown.pager->property("lightbox").value<QObject *>());
}

} // namespace

class TestPagingImage : public QObject
{
    Q_OBJECT

private slots:
    void pageChangeCrossFades()
    {
        QTemporaryDir dir;
        Shown shown = showPager(writePages(dir), 3000);
        QVERIFY(QTest::qWaitForWindowExposed(shown.view.get()));
        QTRY_VERIFY(shown.pager->property("ready").toBool());
        QVERIFY(shown.state);

        shown.state->flip(1);
        QQuickItem *a = child(shown.pager, "pageSlotA");
        QQuickItem *b = child(shown.pager, "pageSlotB");
        // Page 2 fades in above page 1, which stays fully visible below it.
        QTRY_VERIFY(b->opacity() > 0.3);
        QVERIFY(b->opacity() < 0.8);
        QVERIFY(b->z() > a->z());
        QCOMPARE(a->opacity(), 1.0);
        const QColor mid = shown.view->grabWindow().pixelColor(320, 30);
        QVERIFY2(mid.red() > 60 && mid.red() < 200 && mid.blue() > 80 && mid.blue() < 200, qPrintable(mid.name()));

        QTRY_COMPARE_WITH_TIMEOUT(b->opacity(), 1.0, 6000);
        // The old page is gone once covered.
        QTRY_COMPARE(a->property("source").toUrl(), QUrl());
        const QColor after = shown.view->grabWindow().pixelColor(320, 30);
        QVERIFY2(after.blue() > 180 && after.red() < 80, qPrintable(after.name()));
    }

    void tapShowsControlsThatPage()
    {
        QTemporaryDir dir;
        Shown shown = showPager(writePages(dir));
        shown.pager->setProperty("fit", 3); // cover: the controls sit on the picture in the screenshot
        QVERIFY(QTest::qWaitForWindowExposed(shown.view.get()));
        QTRY_VERIFY(shown.pager->property("ready").toBool());
        QQuickItem *controls = child(shown.pager, "pagerControls");
        QCOMPARE(controls->opacity(), 0.0);

        // While hidden, the forward button's place is just part of the picture.
        QQuickItem *forward = child(shown.pager, "pagerForward");
        QTest::mouseClick(shown.view.get(), Qt::LeftButton, {}, centreOf(forward));
        QCOMPARE(shown.state->index(), 0);
        QVERIFY(shown.state->controlsVisible());
        QTRY_COMPARE(controls->opacity(), 1.0);

        QTest::mouseClick(shown.view.get(), Qt::LeftButton, {}, centreOf(forward));
        QCOMPARE(shown.state->index(), 1);
        QQuickItem *indicator = child(shown.pager, "pagerIndicatorText");
        QCOMPARE(indicator->property("text").toString(), QStringLiteral("2 / 3"));
        QTest::mouseClick(shown.view.get(), Qt::LeftButton, {}, centreOf(child(shown.pager, "pagerBack")));
        QTest::mouseClick(shown.view.get(), Qt::LeftButton, {}, centreOf(child(shown.pager, "pagerBack")));
        QCOMPARE(shown.state->index(), 2);
        QCOMPARE(indicator->property("text").toString(), QStringLiteral("3 / 3"));
        QTRY_COMPARE(child(shown.pager, "pageSlotA")->property("source").toUrl(), QUrl()); // settled
        QTest::qWait(300);
        QVERIFY(shown.view->grabWindow().save(shotPath(QStringLiteral("pager-controls.png"))));
    }

    void swipePages_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("index");
        QTest::newRow("towards the left: forward") << -160 << 1;
        QTest::newRow("towards the right: back, wrapping to the last") << 160 << 2;
    }
    void swipePages()
    {
        QFETCH(int, dx);
        QFETCH(int, index);
        QTemporaryDir dir;
        Shown shown = showPager(writePages(dir));
        QVERIFY(QTest::qWaitForWindowExposed(shown.view.get()));
        QTRY_VERIFY(shown.pager->property("ready").toBool());

        const QPoint from(320, 120);
        QTest::mousePress(shown.view.get(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 8; ++step)
            QTest::mouseMove(shown.view.get(), from + QPoint(dx * step / 8, 0), 16);
        QTest::mouseRelease(shown.view.get(), Qt::LeftButton, {}, from + QPoint(dx, 0), 16);
        QCOMPARE(shown.state->index(), index);
        QVERIFY(shown.state->controlsVisible());
        QVERIFY(!shown.pager->property("lightbox").value<QObject *>());
    }

    void lightboxOpensZoomsAndCloses_data()
    {
        QTest::addColumn<QString>("closeBy");
        QTest::newRow("close button") << QStringLiteral("button");
        QTest::newRow("tap beside the picture") << QStringLiteral("beside");
    }
    void lightboxOpensZoomsAndCloses()
    {
        QFETCH(QString, closeBy);
        QTemporaryDir dir;
        Shown shown = showPager(writePages(dir));
        QSignalSpy pause(shown.pager, SIGNAL(pauseRequested()));
        QSignalSpy resume(shown.pager, SIGNAL(resumeRequested()));
        QVERIFY(QTest::qWaitForWindowExposed(shown.view.get()));
        QTRY_VERIFY(shown.pager->property("ready").toBool());

        shown.state->showControls();
        QTRY_COMPARE(child(shown.pager, "pagerControls")->opacity(), 1.0);
        QTest::mouseClick(shown.view.get(), Qt::LeftButton, {}, centreOf(child(shown.pager, "zoomButton")));
        QQuickItem *box = lightboxOf(shown);
        QVERIFY(box);
        QCOMPARE(pause.count(), 1);
        QVERIFY(!shown.state->controlsVisible());
        QCOMPARE(box->mapRectToScene(QRectF(0, 0, box->width(), box->height())), QRectF(0, 0, 640, 400));
        QTRY_COMPARE(box->opacity(), 1.0);

        // Page forward inside the viewer; the pager is not moved by it.
        QTest::mouseClick(shown.view.get(), Qt::LeftButton, {}, centreOf(child(box, "lightboxForward")));
        QCOMPARE(box->property("index").toInt(), 1);
        QCOMPARE(shown.state->index(), 0);
        QCOMPARE(child(box, "lightboxIndicatorText")->property("text").toString(), QStringLiteral("2 / 3"));
        QTest::qWait(400);
        if (closeBy == QLatin1String("button"))
            QVERIFY(shown.view->grabWindow().save(shotPath(QStringLiteral("lightbox.png"))));

        // The picture (160×120 → 533×400, centred) sits at x 53…587.
        QTest::mouseDClick(shown.view.get(), Qt::LeftButton, {}, QPoint(200, 150));
        QTRY_VERIFY(qAbs(box->property("zoom").toReal() - 2.5) < 0.01);
        QTest::qWait(400); // the second tap of a double tap never closes
        QVERIFY(lightboxOf(shown));
        QTest::mouseDClick(shown.view.get(), Qt::LeftButton, {}, QPoint(320, 200));
        QTRY_COMPARE(box->property("zoom").toReal(), 1.0);

        QPointer<QQuickItem> watched(box);
        if (closeBy == QLatin1String("button"))
            QTest::mouseClick(shown.view.get(), Qt::LeftButton, {}, centreOf(child(box, "lightboxClose")));
        else
            QTest::mouseClick(shown.view.get(), Qt::LeftButton, {}, QPoint(30, 20));
        QTRY_COMPARE(resume.count(), 1);
        QCOMPARE(shown.state->index(), 1);
        QVERIFY(shown.state->paging());
        QCOMPARE(lightboxOf(shown), nullptr);
        QTRY_VERIFY(watched.isNull());
    }

    void lightboxOpensInTheStagesLayer()
    {
        QTemporaryDir dir;
        // A portrait stack turned a quarter, as the shell turns its content: the stage offers
        // its viewer layer, and a green band above that layer stands for the player's own
        // layers (blackout, console).
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setSource(QUrl(QStringLiteral(
            "data:text/plain,import QtQuick\nimport Qiro.Stage\n"
            "Rectangle { width: 640; height: 400; color: 'black'\n"
            "Item { anchors.centerIn: parent; width: 400; height: 640; rotation: 90\n"
            "  Item { property Item lightboxHost: layer; anchors.fill: parent\n"
            "    PagingImage { objectName: 'pager'; anchors.fill: parent; perPageMs: 600000 } }\n"
            "  Item { id: layer; objectName: 'layer'; anchors.fill: parent }\n"
            "  Rectangle { width: 100; height: 640; color: 'lime' } } }")));
        QCOMPARE(view.status(), QQuickView::Ready);
        QQuickItem *pager = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("pager"));
        pager->setProperty("pages", writePages(dir));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(pager->property("ready").toBool());

        QVERIFY(QMetaObject::invokeMethod(pager, "openLightbox"));
        auto *box = qobject_cast<QQuickItem *>(pager->property("lightbox").value<QObject *>());
        QVERIFY(box);
        QCOMPARE(box->parentItem(), view.rootObject()->findChild<QQuickItem *>(QStringLiteral("layer")));
        // Portrait, its top-left corner at the window's top-right one.
        QCOMPARE(QSizeF(box->width(), box->height()), QSizeF(400, 640));
        QCOMPARE(box->mapToScene(QPointF(0, 0)), QPointF(640, 0));
        QTRY_COMPARE(box->opacity(), 1.0);
        const QImage frame = view.grabWindow();
        // The first page (red) in the middle; the band above the viewer stays green.
        QVERIFY2(frame.pixelColor(320, 200).red() > 200 && frame.pixelColor(320, 200).green() < 120,
                 qPrintable(frame.pixelColor(320, 200).name()));
        QCOMPARE(frame.pixelColor(320, 50), QColor(0, 255, 0));
    }
};

QTEST_MAIN(TestPagingImage)
#include "test_paging_image.moc"
