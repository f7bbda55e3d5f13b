// Real window on the display: VASTREL_UI_TEST
// The driver is told to offer only OpenGL 3.0, so that the view meets a context it cannot use.
#include "scene/PointCloud.h"
#include "viewer/GLViewer.h"

#include <QApplication>
#include <QLabel>
#include <QSurfaceFormat>
#include <QtTest/QtTest>

class TestGLViewerFallback : public QObject {
    Q_OBJECT
private slots:
    void messageInsteadOfCrash();
};

void TestGLViewerFallback::messageInsteadOfCrash()
{
    GLViewer viewer;
    PointCloud cloud;
    cloud.positions = {0, 0, 0, 1, 1, 1};
    cloud.updateBounds();
    QVERIFY(viewer.addObject(QStringLiteral("before"), cloud, 0) > 0);
    viewer.resize(320, 200);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    viewer.grab();
    const QSurfaceFormat got = viewer.context() ? viewer.context()->format() : QSurfaceFormat();
    if (got.majorVersion() > 3 || (got.majorVersion() == 3 && got.minorVersion() >= 3))
        QSKIP("the driver ignores MESA_GL_VERSION_OVERRIDE");
    QVERIFY(viewer.openGlUnavailable());
    QVERIFY(!viewer.glReady);
    auto* label = viewer.findChild<QLabel*>(QStringLiteral("openGlMessage"));
    QVERIFY(label && label->isVisible());
    QVERIFY(label->text().contains(QStringLiteral("OpenGL 3.3")));
    // The document keeps working without a GPU copy being drawn.
    QVERIFY(viewer.addObject(QStringLiteral("after"), cloud, 0) > 0);
    QCOMPARE(viewer.gpuObjects.size(), std::size_t(2));
    viewer.grab();
    QTest::qWait(50);
}

int main(int argc, char** argv)
{
    qputenv("MESA_GL_VERSION_OVERRIDE", "3.0");
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication app(argc, argv);
    TestGLViewerFallback test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_gl_viewer_fallback.moc"
