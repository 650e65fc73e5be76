#include "ui/render_backend.h"

#include <QTest>

using render_backend::Renderer;

class TestRenderBackend : public QObject
{
    Q_OBJECT
private slots:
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
        QVERIFY(!d.reason.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRenderBackend)
#include "test_render_backend.moc"
