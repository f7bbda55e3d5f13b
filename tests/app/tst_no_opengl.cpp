// VASTREL_UI_TEST: links the window, but runs it on the offscreen platform, which has no OpenGL.
#include "common/IsolatedSettings.h"
#include "viewer/ViewerSurfaceFormat.h"
#include "app/MainWindow.h"
#include "app/SplashScreen.h"
#include "viewer/GLViewer.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QSurfaceFormat>
#include <QtTest/QtTest>

class TestNoOpenGl : public QObject {
    Q_OBJECT
private slots:
    void windowShowsMessageInsteadOfCrashing()
    {
        testdata::isolateSettings();
        SplashScreen splash;
        splash.show();
        MainWindow w;
        w.show();
        QTest::qWait(200);
        auto* message = qobject_cast<QLabel*>(w.centralWidget());
        QVERIFY(message);
        QVERIFY(message->text().contains("OpenGL 3.3"));
        // Edits still work on the document without a context.
        PointCloud c;
        c.positions = {0, 0, 0, 1, 2, 3};
        c.updateBounds();
        QVERIFY(w.viewer->addObject("cloud", std::move(c), 0) > 0);
        QTest::qWait(50);
    }
};

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setViewerDefaultSurfaceFormat();
    QApplication app(argc, argv);
    TestNoOpenGl test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_no_opengl.moc"
