#pragma once

// Locates the read-only reference data (../shared beside the checkout). A user's clone has none,
// so tests that need it skip with a message instead of failing.

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QtTest/QTest>

namespace testdata {

inline QString sharedDir()
{
    const QString env = qEnvironmentVariable("VASTREL_SHARED_DIR");
    if (!env.isEmpty()) return QDir(env).absolutePath();
    return QDir(QStringLiteral(VASTREL_SOURCE_DIR "/../shared")).absolutePath();
}

inline QString sharedPath(const QString& relative) { return sharedDir() + QLatin1Char('/') + relative; }

inline bool haveShared(const QString& relative = QString())
{
    return QFileInfo::exists(relative.isEmpty() ? sharedDir() : sharedPath(relative));
}

inline QString sourcePath(const QString& relative)
{
    return QStringLiteral(VASTREL_SOURCE_DIR "/") + relative;
}

}  // namespace testdata

// Skips the current test function when the shared reference data is absent.
#define VASTREL_REQUIRE_SHARED(relative)                                                        \
    do {                                                                                        \
        if (!testdata::haveShared(relative))                                                    \
            QSKIP(qPrintable(QStringLiteral("reference data not found at %1 (it lies beside "   \
                                            "the checkout in a developer's tree)")              \
                                 .arg(testdata::sharedPath(relative))));                        \
    } while (0)
