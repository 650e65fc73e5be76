// The design overlay's geometry and texts: grid lines every 120 canvas units (stronger every
// 480) up to and including the canvas edge, region outlines by kind and opacity, region labels
// with their skip and naming rules, the readout bar's parts, and the pixel read of a grabbed
// stage with its rounding and edge clamping.
#include "stage/design_overlay.h"

#include <QImage>
#include <QTest>

using namespace design_overlay;


class TestDesignOverlay : public QObject
{
    Q_OBJECT

private slots:
    // Lines fall every 120 canvas units, converted to pixels by the scale. For example 1920 at 0.5
    // gives a 60 px step and 1920/120 = 16 gaps, so 17 lines ending at 960. 3840 at a third gives
    // 33 lines at a 40 px step. For 1000, only multiples up to 960 are drawn (9 lines), and no
    // extra line is added at the edge.
    void gridLinesUpToTheCanvasEdge_data()
    {
        QTest::addColumn<double>("canvas");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("step");     // pixels between lines
        QTest::addColumn<double>("last");     // pixel position of the last line
        QTest::newRow("1920 at 0.5: every 60 px, strong every 240, last at the right edge")
            << 1920.0 << 0.5 << 17 << 60.0 << 960.0;
        QTest::newRow("1080 at 0.5: last at the bottom edge") << 1080.0 << 0.5 << 10 << 60.0 << 540.0;
        QTest::newRow("3840 at a third") << 3840.0 << 1.0 / 3 << 33 << 40.0 << 1280.0;
        QTest::newRow("a canvas off the step ends on the last multiple") << 1000.0 << 1.0 << 9 << 120.0 << 960.0;
        QTest::newRow("an empty canvas has the line at 0") << 0.0 << 1.0 << 1 << 0.0 << 0.0;
    }
    void gridLinesUpToTheCanvasEdge()
    {
        QFETCH(double, canvas);
        QFETCH(double, scale);
        QFETCH(int, count);
        QFETCH(double, step);
        QFETCH(double, last);
        const std::vector<GridLine> lines = gridLines(canvas, scale);
        QCOMPARE(int(lines.size()), count);
        for (int i = 0; i < count; ++i) {
            // One is added to both sides because qFuzzyCompare cannot compare against zero, and
            // the first line is at 0.
            QVERIFY2(qFuzzyCompare(1 + lines[i].at, 1 + i * step), qPrintable(QString::number(i)));
            // Every fourth line (canvas 0, 480, 960, …) is a strong one.
            QCOMPARE(lines[i].strong, i % 4 == 0);
        }
        QVERIFY(qFuzzyCompare(1 + lines.back().at, 1 + last));
    }

    // The outline is the region box times the scale: (200, 100, 400, 300) at 0.5 gives (100, 50,
    // 200, 150). SektorTyp 8 switches the colour to paleBlue. An opacity of 0 or below gives the
    // faint, thin style, while 0.5 is drawn as fully visible. The text "0" is read as the number
    // 0.
    void outlineByKindAndOpacity_data()
    {
        QTest::addColumn<QVariantMap>("region");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("opacity");
        const QVariantMap box{{"Left", 200}, {"Top", 100}, {"Width", 400}, {"Height", 300}};
        // Copies the ordinary region and sets one key, so each row differs from the first row in
        // exactly one field.
        auto with = [&](const char *key, QVariant value) {
            QVariantMap map = box;
            map.insert(QLatin1String(key), value);
            return map;
        };
        QTest::newRow("ordinary region: accent, 1.5, 0.9") << box << accent << 1.5 << 0.9;
        QTest::newRow("navigation button: pale blue") << with("SektorTyp", 8) << paleBlue << 1.5 << 0.9;
        QTest::newRow("opacity 0: faint and thin") << with("Opacity", 0) << accent << 1.0 << 0.35;
        QTest::newRow("negative opacity: faint and thin") << with("Opacity", -1) << accent << 1.0 << 0.35;
        QTest::newRow("half opacity is drawn in full") << with("Opacity", 0.5) << accent << 1.5 << 0.9;
        QTest::newRow("opacity as text") << with("Opacity", "0") << accent << 1.0 << 0.35;
    }
    void outlineByKindAndOpacity()
    {
        QFETCH(QVariantMap, region);
        QFETCH(QColor, colour);
        QFETCH(double, width);
        QFETCH(double, opacity);
        const Outline outline = regionOutline(regionFromMap(region), 0.5);
        QCOMPARE(outline.rect, QRectF(100, 50, 200, 150));
        QCOMPARE(outline.color, colour);
        QCOMPARE(outline.width, width);
        QCOMPARE(outline.opacity, opacity);
    }

    // Rows 1 and 2 differ only in width: 100 units at 0.5 is 50 px and gets no label, 120 units is
    // 60 px and is labelled even though its height is 50 px. A label is name, two spaces,
    // "left,top", two spaces, "W×H", all rounded to nearest (10.6 gives 11, 333.5 gives 334). The
    // name is the trimmed SektorName, or the Id when that is blank, or "?" when both are missing.
    // A GUID Id is cut to its first eight characters.
    void regionLabels_data()
    {
        QTest::addColumn<QVariantMap>("region");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("label"); // empty: no label
        const QString guid = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
        QTest::newRow("100 units at 0.5 (50 px): no label")
            << QVariantMap{{"Id", "A"}, {"Width", 100}, {"Height", 100}} << 0.5 << QString();
        QTest::newRow("120 units at 0.5 (60 px): labelled")
            << QVariantMap{{"Id", "A"}, {"Width", 120}, {"Height", 100}} << 0.5 << QStringLiteral("A  0,0  120×100");
        QTest::newRow("opacity 0: no label")
            << QVariantMap{{"Id", "A"}, {"Width", 2000}, {"Height", 100}, {"Opacity", 0}} << 1.0 << QString();
        QTest::newRow("GUID Id without name: its first eight characters")
            << QVariantMap{{"Id", guid}, {"Left", 40}, {"Top", 20}, {"Width", 800}, {"Height", 600}} << 0.5
            << QStringLiteral("3F2504E0  40,20  800×600");
        QTest::newRow("name trimmed, before the Id")
            << QVariantMap{{"Id", guid}, {"SektorName", "  Kasse 1 "}, {"Width", 800}, {"Height", 600}} << 1.0
            << QStringLiteral("Kasse 1  0,0  800×600");
        QTest::newRow("blank name: the Id")
            << QVariantMap{{"Id", guid}, {"SektorName", "   "}, {"Width", 800}, {"Height", 600}} << 1.0
            << QStringLiteral("3F2504E0  0,0  800×600");
        QTest::newRow("short Id whole") << QVariantMap{{"Id", "Kopf"}, {"Width", 800}, {"Height", 60}} << 1.0
                                        << QStringLiteral("Kopf  0,0  800×60");
        QTest::newRow("no name, no Id: ?") << QVariantMap{{"Width", 800}, {"Height", 60}} << 1.0
                                           << QStringLiteral("?  0,0  800×60");
        QTest::newRow("geometry rounded")
            << QVariantMap{{"Id", "A"}, {"Left", 10.4}, {"Top", 10.6}, {"Width", 333.5}, {"Height", 100.2}} << 1.0
            << QStringLiteral("A  10,11  334×100");
        QTest::newRow("missing numbers count as 0") << QVariantMap{{"Id", "A"}, {"Width", 200}} << 1.0
                                                    << QStringLiteral("A  0,0  200×0");
    }
    void regionLabels()
    {
        QFETCH(QVariantMap, region);
        QFETCH(double, scale);
        QFETCH(QString, label);
        // value_or turns "no label" into an empty string, matching the empty expectation in the
        // rows.
        QCOMPARE(regionLabel(regionFromMap(region), scale).value_or(QString()), label);
    }

    // Parts are joined by three spaces, a middle dot and three spaces. For example 3840×2160 at
    // 0.5 fills 1920×1080, so a 1920×1200 window leaves (1200 − 1080) / 2 = 60 px bars, shown as
    // "0/60 px". A 1921 px window leaves 0.5 px per side and shows no letterbox. The hover point
    // is divided by the scale and rounded: 100.4 / 0.5 = 200.8 gives 201. The picked colour is
    // shown as upper-case #AARRGGBB, zero-padded, after the cursor part.
    void readoutText_data()
    {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("dpr");
        QTest::addColumn<QPointF>("hover");    // (-1,-1): none
        QTest::addColumn<QColor>("picked");    // invalid: none
        QTest::addColumn<QString>("text");
        const QPointF none(-1, -1);
        const QString head = QStringLiteral("Start   ·   Canvas 3840×2160   ·   ");
        QTest::newRow("stage fills the window: no Letterbox")
            << QSizeF(1920, 1080) << 0.5 << 1.0 << none << QColor()
            << head + QStringLiteral("Scale 50.0 %   ·   Fenster 1920×1080 @1.00×");
        QTest::newRow("bars above and below")
            << QSizeF(1920, 1200) << 0.5 << 1.0 << none << QColor()
            << head + QStringLiteral("Scale 50.0 %   ·   Fenster 1920×1200 @1.00×   ·   Letterbox 0/60 px");
        QTest::newRow("a margin under one pixel is no letterbox")
            << QSizeF(1921, 1080) << 0.5 << 1.0 << none << QColor()
            << head + QStringLiteral("Scale 50.0 %   ·   Fenster 1921×1080 @1.00×");
        QTest::newRow("scale with one decimal, pixel ratio with two")
            << QSizeF(1280, 720) << 1.0 / 3 << 1.25 << none << QColor()
            << head + QStringLiteral("Scale 33.3 %   ·   Fenster 1280×720 @1.25×");
        QTest::newRow("hover in canvas units")
            << QSizeF(1920, 1080) << 0.5 << 1.0 << QPointF(100.4, 50) << QColor()
            << head + QStringLiteral("Scale 50.0 %   ·   Fenster 1920×1080 @1.00×   ·   Cursor 201,100");
        QTest::newRow("picked white")
            << QSizeF(1920, 1080) << 0.5 << 1.0 << none << QColor(Qt::white)
            << head + QStringLiteral("Scale 50.0 %   ·   Fenster 1920×1080 @1.00×   ·   ⬛ #FFFFFFFF @ 1001,500");
        QTest::newRow("picked colour zero-padded, after the cursor")
            << QSizeF(1920, 1080) << 0.5 << 1.0 << QPointF(0, 0) << QColor(0, 0x0A, 0x0B, 0x05)
            << head + QStringLiteral("Scale 50.0 %   ·   Fenster 1920×1080 @1.00×   ·   Cursor 0,0   ·   ⬛ #05000A0B @ 1001,500");
    }
    void readoutText()
    {
        QFETCH(QSizeF, window);
        QFETCH(double, scale);
        QFETCH(double, dpr);
        QFETCH(QPointF, hover);
        QFETCH(QColor, picked);
        QFETCH(QString, text);
        Readout r;
        r.target = QStringLiteral("Start");
        r.canvasW = 3840;
        r.canvasH = 2160;
        r.scale = scale;
        r.window = window;
        r.devicePixelRatio = dpr;
        // The table uses (-1,-1) and an invalid colour to mean "none", which leaves hover and
        // picked unset. pickedAt is always set, but it only appears next to a picked colour,
        // rounded as given: (1000.6, 499.5) shows as 1001,500.
        if (hover != QPointF(-1, -1))
            r.hover = hover;
        r.pickedAt = QPointF(1000.6, 499.5);
        if (picked.isValid())
            r.picked = picked;
        QCOMPARE(design_overlay::readoutText(r), text);
    }

    // The point is rounded to the nearest pixel and then clamped into the 4×3 image. So 1.6 gives
    // 2 and 0.4 gives 0, while (4, 3) and (100, 100) both give the corner (3, 2) and negative
    // values give 0.
    void pixelReadRoundsAndClamps_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<QPoint>("pixel");
        QTest::newRow("inside") << QPointF(1, 1) << QPoint(1, 1);
        QTest::newRow("rounded") << QPointF(1.6, 0.4) << QPoint(2, 0);
        QTest::newRow("right and bottom edge") << QPointF(4, 3) << QPoint(3, 2);
        QTest::newRow("far outside right and below") << QPointF(100, 100) << QPoint(3, 2);
        QTest::newRow("outside left and above") << QPointF(-5, -0.6) << QPoint(0, 0);
    }
    void pixelReadRoundsAndClamps()
    {
        QFETCH(QPointF, at);
        QFETCH(QPoint, pixel);
        QImage image(4, 3, QImage::Format_ARGB32_Premultiplied);
        // Each pixel's red and green encode its own x and y, so the colour returned tells which
        // pixel was read. Full alpha keeps premultiplication from changing the values.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                image.setPixelColor(x, y, QColor(x * 60, y * 100, 7, 255));
        const std::optional<QColor> colour = pixelAt(image, at);
        QVERIFY(colour);
        QCOMPARE(*colour, QColor(pixel.x() * 60, pixel.y() * 100, 7, 255));
    }

    // A premultiplied image at alpha 128 stores scaled-down RGB, so pixelAt must hand back the
    // straight colour. The round trip loses precision, which is why a difference of up to 2 is
    // allowed. A null image yields no colour at all.
    void pixelReadKeepsStraightColourAndNeedsAnImage()
    {
        QImage image(2, 2, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(200, 100, 50, 128));
        const std::optional<QColor> colour = pixelAt(image, QPointF(0, 0));
        QVERIFY(colour);
        QCOMPARE(colour->alpha(), 128);
        QVERIFY2(qAbs(colour->red() - 200) <= 2 && qAbs(colour->green() - 100) <= 2,
                 qPrintable(hexArgb(*colour)));
        QVERIFY(!pixelAt(QImage(), QPointF(0, 0)));
    }
};

QTEST_APPLESS_MAIN(TestDesignOverlay)
#include "test_design_overlay.moc"
