/*
 * Table-driven Qt tests for the two pure decisions in render_backend. decide takes a forced
 * setting and an OpenGL renderer string and says whether to render in software, always with a
 * reason. planStart takes Qt's Quick backend choice, the forced setting and the renderer kept from
 * the last start, and says whether to probe OpenGL and whether to make the shared context at
 * start. Each _data slot lists rows, and its partner slot fetches one row, calls the function and
 * compares.
 */
#include "ui/render_backend.h"

#include <QTest>

using render_backend::Renderer;

class TestRenderBackend : public QObject
{
    Q_OBJECT
private slots:
    // Rows with an empty forced value test automatic detection: known software rasterizers and an
    // empty renderer string (no OpenGL) count as software, and real GPU strings do not. A forced
    // "software" or "GPU" overrides the detected renderer. An unrecognised word such as "fast"
    // falls back to detection.
    void rendererDecides_data()
    {
        QTest::addColumn<QString>("forced");
        QTest::addColumn<QString>("glRenderer");
        QTest::addColumn<bool>("software");
        QTest::newRow("Mesa llvmpipe") << "" << "llvmpipe (LLVM 15.0.6, 256 bits)" << true;
        QTest::newRow("Mesa softpipe") << "" << "softpipe" << true;
        QTest::newRow("SwiftShader") << "" << "Google SwiftShader" << true;
        QTest::newRow("Windows without driver") << "" << "GDI Generic" << true;
        QTest::newRow("Windows basic adapter") << "" << "Microsoft Basic Render Driver" << true;
        QTest::newRow("no OpenGL at all") << "" << "" << true;
        QTest::newRow("Intel") << "" << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false;
        QTest::newRow("NVIDIA") << "" << "NVIDIA GeForce GTX 1050/PCIe/SSE2" << false;
        QTest::newRow("AMD") << "" << "AMD Radeon(TM) Graphics" << false;
        QTest::newRow("forced software on a GPU") << "software" << "AMD Radeon(TM) Graphics" << true;
        QTest::newRow("forced GPU on llvmpipe") << "GPU" << "llvmpipe" << false;
        QTest::newRow("unknown force is automatic") << "fast" << "llvmpipe" << true;
    }
    void rendererDecides()
    {
        QFETCH(QString, forced);
        QFETCH(QString, glRenderer);
        QFETCH(bool, software);
        const auto d = render_backend::decide(forced, glRenderer);
        QCOMPARE(d.renderer == Renderer::software, software);
        // Every outcome must carry a reason, including the forced and the unrecognised-force rows.
        QVERIFY(!d.reason.isEmpty());
    }

    // Whether a start probes OpenGL and makes the shared context before the application.
    void startPlans_data()
    {
        QTest::addColumn<QString>("quickBackend");
        QTest::addColumn<QString>("forced");
        QTest::addColumn<QVariant>("lastRenderer"); // invalid: none kept
        QTest::addColumn<bool>("probe");
        QTest::addColumn<bool>("shareAtStart");
        // A default-constructed QVariant is invalid, and startPlans maps it to "no renderer kept".
        const QVariant none;
        QTest::newRow("first start") << "" << "" << none << true << true;
        QTest::newRow("llvmpipe last time") << "" << "" << QVariant(QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)")) << false << false;
        QTest::newRow("no OpenGL last time") << "" << "" << QVariant(QString()) << false << false;
        // A software renderer or no OpenGL last time skips both the probe and the early context. A
        // GPU last time is probed again. An explicit force or a Qt backend choice never probes;
        // only the GPU and OpenGL choices still share the context at start.
        QTest::newRow("GPU last time: probed again") << "" << "" << QVariant(QStringLiteral("AMD Radeon(TM) Graphics")) << true << true;
        QTest::newRow("forced software") << "" << "software" << none << false << false;
        QTest::newRow("forced GPU on llvmpipe") << "" << "gpu" << QVariant(QStringLiteral("llvmpipe")) << false << true;
        QTest::newRow("Qt's software backend") << "software" << "" << none << false << false;
        QTest::newRow("Qt's OpenGL backend") << "opengl" << "" << QVariant(QStringLiteral("llvmpipe")) << false << true;
    }
    void startPlans()
    {
        QFETCH(QString, quickBackend);
        QFETCH(QString, forced);
        QFETCH(QVariant, lastRenderer);
        QFETCH(bool, probe);
        QFETCH(bool, shareAtStart);
        // An invalid variant becomes nullopt, but a valid empty string stays an engaged optional.
        // This is what keeps "no OpenGL last time" apart from "first start".
        const std::optional<QString> last = lastRenderer.isValid() ? std::optional(lastRenderer.toString())
                                                                   : std::nullopt;
        const auto plan = render_backend::planStart(quickBackend, forced, last);
        QCOMPARE(plan.probe, probe);
        QCOMPARE(plan.shareGlAtStart, shareAtStart);
    }
};

QTEST_GUILESS_MAIN(TestRenderBackend)
#include "test_render_backend.moc"
