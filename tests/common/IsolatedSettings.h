#pragma once

// Tests never touch a user's settings, and test programs that run at the same time never touch each
// other's: test-mode paths, and an application name of the test program's own.

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace testdata {

inline void isolateSettings()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("VastrelTest"));
    QCoreApplication::setApplicationName(QFileInfo(QCoreApplication::applicationFilePath()).baseName());
}

}  // namespace testdata
