#pragma once

// The readers open paths through QFile; a fuzz input is handed to them as a file in memory-backed
// temporary storage, rewritten for every run.

#include "scene/PointCloud.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace fuzzinput {

inline QString writeTemp(const std::uint8_t* data, std::size_t size, const char* suffix)
{
    static const QString path = QStringLiteral("%1/vastrel-fuzz-%2%3")
                                    .arg(QFile::exists(QStringLiteral("/dev/shm")) ? QStringLiteral("/dev/shm")
                                                                                   : QStringLiteral("/tmp"))
                                    .arg(::getpid())
                                    .arg(QLatin1String(suffix));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}

// Every reader ends with a cloud of finite points, with a full colour array or none, or with a
// message; anything else aborts so the fuzzer keeps the input.
inline void requireCloudOrMessage(const std::optional<PointCloud>& cloud, const QString& message)
{
    if (!cloud) {
        if (message.isEmpty()) std::abort();
        return;
    }
    if (cloud->pointCount() == 0 || !(cloud->colors.isEmpty() || cloud->hasFullColors())) std::abort();
    for (float v : cloud->positions)
        if (!std::isfinite(v)) std::abort();
}

}  // namespace fuzzinput
