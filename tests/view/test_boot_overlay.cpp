// The boot overlay rendered offscreen: the registration screen shows the Kennung in upper case
// as text that fits its card and as a QR code that decodes (zbarimg), arranged side by side in
// landscape and stacked in portrait; the texts per mode; the splash status line and its late
// intro; a long Kennung shrinks; and in "ready" the overlay fades out and lets clicks through.
//
// With QIRO_SHOT_DIR set, the registration frames are saved there for a look.
#include "ui/shipped_fonts.h"

#include <QJSValue>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Builds a view of BootOverlay.qml with the given properties and window size and shows it; callers
// check the load status and wait for exposure themselves, because the view is returned even if the
// QML failed to load.
std::unique_ptr<QQuickView> showOverlay(const QVariantMap &properties, QSize size)
{
    auto view = std::make_unique<QQuickView>();
    // The Qiro.App module and its QML live in the resources, so qrc:/ has to be on the import path
    // before the source is set.
    view->engine()->addImportPath(QStringLiteral("qrc:/"));
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    // The properties are set before setSource so that they are already present when the root
    // object is created, rather than being assigned after it exists.
    view->setInitialProperties(properties);
    view->setSource(QUrl(QStringLiteral("qrc:/Qiro/App/BootOverlay.qml")));
    view->resize(size);
    view->show();
    return view;
}

// Looks up a descendant of the root object by objectName through the QObject tree, and returns
// nullptr when no object has that name.
QQuickItem *item(QQuickView &view, const char *name)
{
    return view.rootObject()->findChild<QQuickItem *>(QLatin1String(name));
}

QRectF sceneRect(QQuickItem *i)
{
    // Maps the item's own bounds into window coordinates so that items under different parents can
    // be compared by edge.
    return i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
}

int pixelSizeShown(QQuickItem *text)
{
    // fontInfo holds the size the text is actually drawn at after any fitting, unlike the
    // requested font size; a missing value converts to 0, which kennungShrinksToFit rejects.
    return text->property("fontInfo").value<QJSValue>().property(QStringLiteral("pixelSize")).toInt();
}

} // namespace

class TestBootOverlay : public QObject
{
    Q_OBJECT

private slots:
    // Metrics and QR rendering depend on the shipped fonts, so the test case fails at the start if
    // loading them yields nothing.
    void initTestCase() { QVERIFY(!shipped_fonts::load().isEmpty()); }

    // One row per orientation; the portrait Kennung is lower case with an umlaut, so its
    // upper-case form "FILIALE-MÜNCHEN-7" also checks that the ü is mapped.
    void registrationShowsTheKennung_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("kennung");
        QTest::addColumn<QString>("shot");
        QTest::newRow("landscape, lower-case GUID")
            << QSize(1920, 1080) << QStringLiteral("9c1f0d3e-5b7a-4e21-8d44-0a6b2c3d4e5f")
            << QStringLiteral("overlay-landscape.png");
        QTest::newRow("portrait, lower-case force Kennung with umlaut")
            << QSize(1080, 1920) << QStringLiteral("filiale-münchen-7") << QStringLiteral("overlay-portrait.png");
    }
    void registrationShowsTheKennung()
    {
        QFETCH(QSize, size);
        QFETCH(QString, kennung);
        QFETCH(QString, shot);

        auto view = showOverlay({{"bootState", "register"},
                                 {"mode", "onboarding"},
                                 {"kennung", kennung},
                                 {"waitText", QStringLiteral("Warte auf die Zuweisung einer Playlist …")}},
                                size);
        QCOMPARE(view->status(), QQuickView::Ready);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // Both the text and the QR payload are expected in upper case, whatever case the Kennung
        // was given in.
        const QString upper = kennung.toUpper();

        QQuickItem *text = item(*view, "kennungText");
        QQuickItem *card = item(*view, "kennungCard");
        QQuickItem *column = item(*view, "registrationColumn");
        QQuickItem *qr = item(*view, "qrCard");
        QVERIFY(text && card && column && qr);
        QCOMPARE(text->property("text").toString(), upper);
        // The card keeps 34 px of padding on each side, so a 600 px card leaves at most 532 px for
        // the painted text.
        QVERIFY(text->property("paintedWidth").toReal() <= card->width() - 2 * 34);
        // The half pixel of slack absorbs rounding in the scene mapping.
        QVERIFY(sceneRect(card).right() <= sceneRect(column).right() + 0.5);

        const QRectF c = sceneRect(column);
        const QRectF q = sceneRect(qr);
        // A window wider than it is high counts as landscape: the QR card must start right of the
        // column. Otherwise it must start below it, and in both cases it must stay within the
        // window.
        if (size.width() > size.height()) {
            QVERIFY(q.left() >= c.right());
            QVERIFY(q.right() <= size.width());
        } else {
            QVERIFY(q.top() >= c.bottom());
            QVERIFY(q.bottom() <= size.height());
        }

        const QImage frame = view->grabWindow();
        QCOMPARE(frame.size(), size);
        const QString shotDir = qEnvironmentVariable("QIRO_SHOT_DIR");
        if (!shotDir.isEmpty())
            QVERIFY(frame.save(shotDir + u'/' + shot));

        // The layout checks above have already run, so a missing zbarimg skips only the decode
        // step.
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            QSKIP("zbarimg is not installed (scripts/install-deps installs zbar-tools)");
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("frame.png"));
        QVERIFY(frame.save(png));
        QProcess zbar;
        // --raw prints only the decoded payload and -q suppresses the scan summary, so the trimmed
        // output is the payload alone.
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
        QVERIFY(zbar.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), upper);
    }

    void textsPerMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QVariant>("progress");
        QTest::addColumn<QString>("eyebrow");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("hint");
        // An empty expected string means the wait line must be hidden; any other value is the text
        // it must show.
        QTest::addColumn<QString>("waitLine"); // "" = not shown

        const QString onboardingHint =
            QStringLiteral("Diese Kennung im QiroBoard-Portal unter „Geräte\" eintragen und eine Playlist zuweisen.");
        const QString infoHint = QStringLiteral("Die Kennung-Info lässt sich über die Support-Konsole wieder ausblenden.");
        QTest::newRow("onboarding, waiting") << QStringLiteral("onboarding") << QVariant() << QStringLiteral("Geräteeinrichtung")
                                             << QStringLiteral("Dieses Display ist noch keiner Playlist zugewiesen.")
                                             << onboardingHint << QStringLiteral("Warte auf den Server");
        QTest::newRow("onboarding, with progress") << QStringLiteral("onboarding") << QVariant(0.42)
                                                   << QStringLiteral("Geräteeinrichtung")
                                                   << QStringLiteral("Dieses Display ist noch keiner Playlist zugewiesen.")
                                                   << onboardingHint << QStringLiteral("Inhalte werden geladen: 42 %");
        // In info mode the wait line appears only when there is progress, and it then shows
        // progressText, the same as in onboarding.
        QTest::newRow("info, no progress: no wait line")
            << QStringLiteral("info") << QVariant() << QStringLiteral("Geräte-Kennung")
            << QStringLiteral("Kennung dieses Displays.") << infoHint << QString();
        QTest::newRow("info, with progress") << QStringLiteral("info") << QVariant(0.42) << QStringLiteral("Geräte-Kennung")
                                             << QStringLiteral("Kennung dieses Displays.") << infoHint
                                             << QStringLiteral("Inhalte werden geladen: 42 %");
    }
    void textsPerMode()
    {
        QFETCH(QString, mode);
        QFETCH(QVariant, progress);
        QFETCH(QString, eyebrow);
        QFETCH(QString, headline);
        QFETCH(QString, hint);
        QFETCH(QString, waitLine);

        auto view = showOverlay({{"bootState", "register"},
                                 {"mode", mode},
                                 {"kennung", "abc-1"},
                                 {"waitText", "Warte auf den Server"},
                                 {"progress", progress},
                                 {"progressText", "Inhalte werden geladen: 42 %"}},
                                QSize(1920, 1080));
        QCOMPARE(view->status(), QQuickView::Ready);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QVERIFY(item(*view, "registration")->isVisible());
        QVERIFY(!item(*view, "splash")->isVisible());
        QCOMPARE(item(*view, "eyebrow")->property("text").toString(), eyebrow);
        QCOMPARE(item(*view, "headline")->property("text").toString(), headline);
        QCOMPARE(item(*view, "hint")->property("text").toString(), hint);
        QQuickItem *wait = item(*view, "waitLine");
        // Visibility must match whether a wait line is expected, and its text is checked only when
        // one is.
        QCOMPARE(wait->isVisible(), !waitLine.isEmpty());
        if (!waitLine.isEmpty())
            QCOMPARE(wait->property("text").toString(), waitLine);
        // The network and server lines are not compared to fixed text; they only have to be
        // filled.
        for (const char *line : {"networkLine", "serverLine"})
            QVERIFY(!item(*view, line)->property("text").toString().isEmpty());
    }

    void splashStatusLine_data()
    {
        QTest::addColumn<QVariant>("progress");
        QTest::addColumn<QString>("shown");
        // Without progress the splash shows the status; with progress it shows progressText
        // instead.
        QTest::newRow("no progress: the status") << QVariant() << QStringLiteral("Player startet");
        QTest::newRow("with progress: the progress text") << QVariant(0.42) << QStringLiteral("42 % geladen");
    }
    void splashStatusLine()
    {
        QFETCH(QVariant, progress);
        QFETCH(QString, shown);
        auto view = showOverlay(
            {{"bootState", "splash"}, {"status", "Player startet"}, {"progress", progress}, {"progressText", "42 % geladen"}},
            QSize(1280, 720));
        QCOMPARE(view->status(), QQuickView::Ready);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QVERIFY(item(*view, "splash")->isVisible());
        QVERIFY(!item(*view, "registration")->isVisible());
        QCOMPARE(item(*view, "splashStatus")->property("text").toString(), shown);
    }

    // The splash's logo and status come in only after a short wait, so that a start that has
    // its page ready at once goes from the plain background straight to the content; leaving
    // the splash before then never shows them, and coming back waits anew.
    void splashComesInAfterAShortWait()
    {
        auto view = showOverlay({{"bootState", "splash"}, {"status", "Player startet"}}, QSize(1280, 720));
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QQuickItem *column = item(*view, "splashColumn");
        // Right after exposure the logo and status column is still hidden, and its opacity must
        // reach 1 within three seconds.
        QVERIFY(!column->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(column->opacity(), 1.0, 3000);
        QVERIFY(column->isVisible());

        // Leaving the splash hides the column at once. On return it is still hidden both
        // immediately and 200 ms later, so the delay starts over instead of resuming where it left
        // off.
        view->rootObject()->setProperty("bootState", "ready");
        QVERIFY(!column->isVisible());
        view->rootObject()->setProperty("bootState", "splash");
        QVERIFY(!column->isVisible());
        QTest::qWait(200);
        QVERIFY(!column->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(column->isVisible(), 3000);
    }

    void kennungShrinksToFit_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("kennung");
        QTest::addColumn<bool>("shrunk");
        // The long Kennung is far too wide for the card at full size in either orientation.
        const QString longOne = QStringLiteral("filiale-hauptbahnhof-nord-untergeschoss-eingang-west-display-0042");
        QTest::newRow("short, landscape: full size") << QSize(1920, 1080) << QStringLiteral("abc-1") << false;
        QTest::newRow("short, small window: full size") << QSize(640, 360) << QStringLiteral("abc-1") << false;
        QTest::newRow("long, landscape") << QSize(1920, 1080) << longOne << true;
        QTest::newRow("long, portrait") << QSize(1080, 1920) << longOne << true;
    }
    void kennungShrinksToFit()
    {
        QFETCH(QSize, size);
        QFETCH(QString, kennung);
        QFETCH(bool, shrunk);
        auto view = showOverlay({{"bootState", "register"}, {"mode", "info"}, {"kennung", kennung}}, size);
        QCOMPARE(view->status(), QQuickView::Ready);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QQuickItem *text = item(*view, "kennungText");
        QQuickItem *column = item(*view, "registrationColumn");
        const int pixelSize = pixelSizeShown(text);
        QVERIFY(pixelSize > 0);
        // 54 px is the full size: short Kennungen must keep it even in a 640 × 360 window, long
        // ones must be drawn smaller, and none may exceed it.
        QCOMPARE(pixelSize < 54, shrunk);
        QVERIFY(pixelSize <= 54);
        QVERIFY(text->property("paintedWidth").toReal() <= text->width());
        // After shrinking, the text has to fit its box, and the box has to fit the column less its
        // 34 px padding on each side.
        QVERIFY(text->width() <= column->width() - 2 * 34);
    }

    // In "ready" the overlay goes and lets clicks through: from the registration screen it
    // fades out, from the splash (the first page is drawn by then) it goes at once.
    void readyGoesAndLetsClicksThrough_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("fades");
        QTest::newRow("registration fades out") << QStringLiteral("register") << true;
        QTest::newRow("splash goes at once") << QStringLiteral("splash") << false;
    }
    void readyGoesAndLetsClicksThrough()
    {
        QFETCH(QString, from);
        QFETCH(bool, fades);
        // An inline QML scene stacks the overlay over a MouseArea that counts clicks, so the test
        // can tell whether the overlay swallows input. `from` is a required property and so is
        // supplied through the initial properties.
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setInitialProperties({{QStringLiteral("from"), from}});
        view.setSource(QUrl(QStringLiteral("data:text/plain,import QtQuick\nimport Qiro.App\n"
                                           "Item { width: 800; height: 450; required property string from\n"
                                           "MouseArea { objectName: 'below'; anchors.fill: parent;"
                                           " property int clicks: 0; onClicked: clicks++ }\n"
                                           "BootOverlay { objectName: 'overlay'; anchors.fill: parent;"
                                           " bootState: parent.from; kennung: 'abc-1' } }")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QQuickItem *below = item(view, "below");
        QQuickItem *overlay = item(view, "overlay");

        // A click at the centre of the 800 × 450 scene hits the overlay while it is up, so the
        // area below must not count it.
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(400, 225));
        QCOMPARE(below->property("clicks").toInt(), 0);
        QCOMPARE(overlay->opacity(), 1.0);

        overlay->setProperty("bootState", "ready");
        // Right after switching to ready, the registration screen is still partly opaque while it
        // fades, whereas the splash is already at 0.
        QCOMPARE(overlay->opacity() > 0.0, fades);
        QTRY_COMPARE(overlay->opacity(), 0.0);
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(400, 225));
        // Once the overlay is fully transparent, the same click must reach the area below.
        QCOMPARE(below->property("clicks").toInt(), 1);

        // Back to the registration screen (F9 over running content): it fades in.
        overlay->setProperty("bootState", "register");
        // Returning to register starts a fade-in rather than a jump, so the opacity is still below
        // 1 at first.
        QVERIFY(overlay->opacity() < 1.0);
        QTRY_COMPARE(overlay->opacity(), 1.0);
    }
};

// QTEST_MAIN creates the application object and runs each slot, calling each _data slot first to
// supply its rows.
QTEST_MAIN(TestBootOverlay)
#include "test_boot_overlay.moc"
