#pragma once

#include <QByteArray>
#include <QString>
#include <QVector3D>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class QIODevice;

// Compact JSON written straight to a device through a bounded buffer, so documents holding
// hundreds of megabytes of numbers never exist in memory as a whole. The caller emits members in
// the order it wants them in the file; the writer only places commas and colons.
// Doubles and floats are each written in the shortest form that reads back to the same value of
// their own type; values that are not finite become null (JSON has no NaN or infinity).
class JsonWriter {
public:
    explicit JsonWriter(QIODevice* device);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // Writes the member name; the next value call gives its value.
    void key(const char* name);

    void writeInt(std::int64_t v);
    void writeDouble(double v);
    void writeFloat(float v);
    void writeBool(bool v);
    void writeString(const QString& s);
    void writeVec3(const QVector3D& v);
    void writeDouble3(const std::array<double, 3>& v);

    // Whole numeric arrays in one call: the hot paths of point data.
    void writeFloatArray(const float* v, std::size_t n);
    void writeByteArray(const std::uint8_t* v, std::size_t n);
    void writeUInt32Array(const std::uint32_t* v, std::size_t n);
    void writeInt32Array(const std::int32_t* v, std::size_t n);

    // Hands the buffered rest to the device. False once any write has failed.
    bool finish();
    bool ok() const { return m_ok; }

private:
    template <typename Int>
    void writeIntegerArray(const Int* v, std::size_t n);
    void separate();
    void put(char c);
    void put(const char* s, std::size_t n);
    char* reserve(std::size_t n);  // room for n bytes at the end of the buffer
    void flush();

    QIODevice* m_device;
    std::vector<char> m_buf;
    std::size_t m_used = 0;
    bool m_ok = true;
    // One entry per open container: true until its first element has been written.
    std::vector<bool> m_first;
    bool m_afterKey = false;
};
