// The customer menu rendered on the virtual display (offscreen without one): the texts, the
// "—" rows and "Offline" before the first sync, the QR code of the Kennung in upper case, the
// focus and the active dot per orientation, and a card that shrinks as a whole to fit a small
// window without anything leaving it.
//
// With QIRO_SHOT_DIR set, the frames are saved there for a look.
#include "ui/shipped_fonts.h"

#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString hintLine = QStringLiteral("Fernbedienung:  ▲▼◀▶ bewegen  ·  OK wählen  ·  Zurück/Info schließt  ·  "
                                        "CH+ Hochformat  ·  CH− Querformat");

QVariantMap row(const QString &label, const QString &value)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

// The rows the shell hands in before the first sync.
QVariantList rowsBeforeFirstSync()
{
    return {row(QStringLiteral("Kunde"), QStringLiteral("—")), row(QStringLiteral("Bildschirm"), QStringLiteral("—")),
            row(QStringLiteral("Version"), QStringLiteral("0.1.0")),
            row(QStringLiteral("System"), QStringLiteral("Debian GNU/Linux 12 (bookworm)")),
            row(QStringLiteral("Netzwerk"), QStringLiteral("—")),
            row(QStringLiteral("Letzte Aktualisierung"), QStringLiteral("—"))};
}

std::unique_ptr<QQuickView> showMenu(const QVariantMap &properties, QSize size)
{
    auto view = std::make_unique<QQuickView>();
    view->engine()->addImportPath(QStringLiteral("qrc:/"));
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setInitialProperties(properties);
    view->setSource(QUrl(QStringLiteral("qrc:/Qiro/App/CustomerMenu.qml")));
    view->resize(size);
    view->show();
    return view;
}

// Searches the visual tree, in drawing order: items made by repeaters have no QObject parent
// to find them by.
void collect(QQuickItem *from, const QString &name, QList<QQuickItem *> &found)
{
    if (from->objectName() == name)
        found << from;
    for (QQuickItem *child : from->childItems())
        collect(child, name, found);
}

QList<QQuickItem *> items(QQuickView &view, const QString &name)
{
    QList<QQuickItem *> found;
    collect(view.rootObject(), name, found);
    return found;
}

QQuickItem *item(QQuickView &view, const QString &name)
{
    const QList<QQuickItem *> found = items(view, name);
    return found.isEmpty() ? nullptr : found.first();
}

QRectF sceneRect(QQuickItem *i)
{
    return i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
}

// The dot before a button's label, when it shows.
bool hasActiveDot(QQuickItem *button)
{
    auto *dot = button->findChild<QQuickItem *>(QStringLiteral("activeDot"));
    return dot && dot->isVisible();
}

} // namespace

class TestCustomerMenuView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(!shipped_fonts::load().isEmpty()); }

    void showsThePlayerBeforeTheFirstSync_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("portrait");
        QTest::addColumn<int>("selected");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("full HD landscape, close focused") << QSize(1920, 1080) << false << 2 << 1.0;
        // 1080 wide: the card with its 32 px margins leaves 1016 px.
        QTest::newRow("full HD portrait, portrait focused") << QSize(1080, 1920) << true << 0 << 1016.0 / 1080;
        QTest::newRow("narrow window, landscape focused") << QSize(800, 600) << false << 1 << 736.0 / 1080;
        // -1: the height decides (the window less its margins over the card's height).
        QTest::newRow("wide low window") << QSize(1920, 500) << false << 2 << -1.0;
    }
    void showsThePlayerBeforeTheFirstSync()
    {
        QFETCH(QSize, size);
        QFETCH(bool, portrait);
        QFETCH(int, selected);
        QFETCH(qreal, scale);

        const QString kennung = QStringLiteral("9c1f0d3e-5b7a-4e21-8d44-0a6b2c3d4e5f");
        auto view = showMenu({{"kennung", kennung},
                              {"online", false},
                              {"infoRows", rowsBeforeFirstSync()},
                              {"selected", selected},
                              {"portrait", portrait}},
                             size);
        QCOMPARE(view->status(), QQuickView::Ready);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));

        // The whole Kennung in its 300 px box, on two lines rather than cut.
        QQuickItem *kennungText = item(*view, "kennungText");
        QCOMPARE(kennungText->property("text").toString(), kennung.toUpper());
        QVERIFY(!kennungText->property("truncated").toBool());
        QCOMPARE(kennungText->property("lineCount").toInt(), 2);
        QVERIFY(kennungText->property("contentWidth").toReal() <= 300);
        QCOMPARE(item(*view, "menuQrCode")->property("text").toString(), kennung.toUpper());
        QCOMPARE(item(*view, "onlineText")->property("text").toString(), QStringLiteral("Offline"));
        QCOMPARE(item(*view, "onlineText")->property("color").value<QColor>(), QColor(QStringLiteral("#FFDD3C17")));
        QCOMPARE(item(*view, "hintLine")->property("text").toString(), hintLine);

        const QList<QQuickItem *> labels = items(*view, QStringLiteral("infoLabel"));
        const QList<QQuickItem *> values = items(*view, QStringLiteral("infoValue"));
        QCOMPARE(labels.size(), 6);
        QCOMPARE(values.size(), 6);
        QStringList shown;
        for (int i = 0; i < labels.size(); ++i)
            shown << labels[i]->property("text").toString() + u'=' + values[i]->property("text").toString();
        QCOMPARE(shown, (QStringList{"Kunde=—", "Bildschirm=—", "Version=0.1.0", "System=Debian GNU/Linux 12 (bookworm)",
                                     "Netzwerk=—", "Letzte Aktualisierung=—"}));
        // Rows are stacked, not side by side, and every label fits its 210 px box on one line.
        for (int i = 1; i < labels.size(); ++i)
            QVERIFY(sceneRect(labels[i]).top() > sceneRect(labels[i - 1]).bottom());
        for (QQuickItem *label : labels)
            QVERIFY2(!label->property("truncated").toBool(), qPrintable(label->property("text").toString()));

        // The focus follows `selected`; the dot names the orientation, never "Schließen".
        QQuickItem *buttons[] = {item(*view, "portraitButton"), item(*view, "landscapeButton"),
                                 item(*view, "closeButton")};
        for (int i = 0; i < 3; ++i) {
            QVERIFY(buttons[i]);
            QTRY_COMPARE(buttons[i]->property("border").value<QObject *>()->property("width").toReal(),
                         i == selected ? 2.0 : 1.0);
        }
        QCOMPARE(hasActiveDot(buttons[0]), portrait);
        QCOMPARE(hasActiveDot(buttons[1]), !portrait);
        QVERIFY(!hasActiveDot(buttons[2]));
        // "Schließen" sits at the right end of the row, the two orientation buttons at its left.
        QVERIFY(sceneRect(buttons[1]).right() < sceneRect(buttons[2]).left());
        QVERIFY(sceneRect(buttons[0]).right() < sceneRect(buttons[1]).left());

        // The whole card scales to fit, never above 1, and stays in the window with its margin.
        QQuickItem *card = item(*view, "customerMenuCard");
        QCOMPARE(card->width(), 1080.0);
        const qreal expected = scale > 0 ? scale : (size.height() - 64) / card->height();
        QVERIFY2(qAbs(card->scale() - expected) < 0.001, qPrintable(QString::number(card->scale())));
        const QRectF window(0, 0, size.width(), size.height());
        const QRectF c = sceneRect(card);
        QVERIFY2(window.adjusted(31.5, 31.5, -31.5, -31.5).contains(c), qPrintable(QStringLiteral("%1,%2 %3x%4")
                     .arg(c.x()).arg(c.y()).arg(c.width()).arg(c.height())));
        // Nothing in the card reaches past its inner margins: no line is wider than the card.
        const QRectF inner = c.adjusted(44 * card->scale() - 0.5, 0, -44 * card->scale() + 0.5, 0);
        for (const char *name : {"hintLine", "identityColumn", "infoColumn", "closeButton", "eyebrow"}) {
            QQuickItem *part = item(*view, QLatin1String(name));
            QVERIFY2(part, name);
            QVERIFY2(inner.left() <= sceneRect(part).left() && sceneRect(part).right() <= inner.right(), name);
            QVERIFY2(part->implicitWidth() <= part->width() + 0.5 || part->width() == 0, name);
        }
        QVERIFY(sceneRect(item(*view, "hintLine")).bottom() <= c.bottom());

        const QImage frame = view->grabWindow();
        QCOMPARE(frame.size(), size);
        const QString shotDir = qEnvironmentVariable("QIRO_SHOT_DIR");
        if (!shotDir.isEmpty())
            QVERIFY(frame.save(shotDir + QStringLiteral("/customer-menu-%1x%2.png").arg(size.width()).arg(size.height())));

        // The QR code on screen names the Kennung, even on the shrunken card.
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            QSKIP("zbarimg is not installed (scripts/install-deps installs zbar-tools)");
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("frame.png"));
        QVERIFY(frame.save(png));
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
        QVERIFY(zbar.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), kennung.toUpper());
    }

    void onlineAndLongValuesStayOnOneLine()
    {
        auto view = showMenu({{"kennung", QStringLiteral("filiale-7")},
                              {"online", true},
                              {"infoRows", QVariantList{row(QStringLiteral("Netzwerk"), QString(200, u'x'))}}},
                             QSize(1280, 720));
        QCOMPARE(view->status(), QQuickView::Ready);
        QCOMPARE(item(*view, "onlineText")->property("text").toString(), QStringLiteral("Online"));
        QCOMPARE(item(*view, "onlineText")->property("color").value<QColor>(), QColor(QStringLiteral("#FF49C451")));
        // A value too long for its column is cut, never wrapped onto a second line.
        QQuickItem *value = item(*view, "infoValue");
        QVERIFY(value);
        QVERIFY(value->property("truncated").toBool());
        QCOMPARE(value->property("lineCount").toInt(), 1);
        QVERIFY(sceneRect(value).right() <= sceneRect(item(*view, "infoColumn")).right() + 0.5);
    }
};

QTEST_MAIN(TestCustomerMenuView)
#include "test_customer_menu_view.moc"
