#pragma once

// Small byte-exact input files for the reader tests, written into a temporary folder.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdint>
#include <cstring>

namespace fixtures {

inline QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
    return path;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Little-endian binary record builder.
class Bytes {
public:
    template <typename T>
    Bytes& put(T v)
    {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        if (Q_BYTE_ORDER == Q_BIG_ENDIAN)
            for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
        data.append(reinterpret_cast<const char*>(b), qsizetype(sizeof(T)));
        return *this;
    }
    Bytes& f32(float v) { return put(v); }
    Bytes& f64(double v) { return put(v); }
    Bytes& u8(std::uint8_t v) { return put(v); }
    QByteArray data;
};

}  // namespace fixtures
