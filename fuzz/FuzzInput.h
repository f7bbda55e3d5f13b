#pragma once

// The readers open paths through QFile; a fuzz input is handed to them as a file in memory-backed
// temporary storage, rewritten for every run.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>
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

}  // namespace fuzzinput
