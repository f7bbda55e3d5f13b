#pragma once

// main() for tests that show an OpenGL view: the default surface format must be set before the
// QApplication exists, which QTEST_MAIN cannot do.

#include "viewer/ViewerSurfaceFormat.h"

#include <QApplication>
#include <QtTest/QtTest>

#define VASTREL_GL_TEST_MAIN(TestClass)          \
    int main(int argc, char** argv)              \
    {                                            \
        setViewerDefaultSurfaceFormat();         \
        QApplication app(argc, argv);            \
        TestClass test;                          \
        return QTest::qExec(&test, argc, argv);  \
    }
