#include "output/JsonWriter.h"

#include "output/FileSave.h"

#include <QIODevice>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr std::size_t kBufferSize = std::size_t(1) << 20;
// The longest token one number can produce: "-2.2250738585072014e-308" is 24 characters.
constexpr std::size_t kMaxNumber = 32;

// "0," .. "255," once, so a colour byte costs a table look-up instead of a conversion.
struct ByteTexts {
    char text[256][4];
    std::uint8_t len[256];
    ByteTexts()
    {
        for (int i = 0; i < 256; ++i) {
            const auto r = std::to_chars(text[i], text[i] + 4, i);
            len[i] = std::uint8_t(r.ptr - text[i]);
        }
    }
};

const ByteTexts& byteTexts()
{
    static const ByteTexts t;
    return t;
}

inline char* putDouble(char* p, double v)
{
    if (!std::isfinite(v)) {
        std::memcpy(p, "null", 4);
        return p + 4;
    }
    return std::to_chars(p, p + kMaxNumber, v).ptr;
}

// The shortest text that reads back to the same float: "0.1" for 0.1f, where the widened double
// would need "0.10000000149011612".
inline char* putFloat(char* p, float v)
{
    if (!std::isfinite(v)) {
        std::memcpy(p, "null", 4);
        return p + 4;
    }
    return std::to_chars(p, p + kMaxNumber, v).ptr;
}

}  // namespace

JsonWriter::JsonWriter(QIODevice* device) : m_device(device), m_buf(kBufferSize + 4 * kMaxNumber) {}

char* JsonWriter::reserve(std::size_t n)
{
    if (m_used + n > m_buf.size()) flush();
    if (n > m_buf.size()) m_buf.resize(n);
    return m_buf.data() + m_used;
}

void JsonWriter::flush()
{
    if (m_used == 0) return;
    if (m_ok && !writeAll(*m_device, m_buf.data(), qint64(m_used))) m_ok = false;
    m_used = 0;
}

void JsonWriter::put(char c)
{
    *reserve(1) = c;
    ++m_used;
}

void JsonWriter::put(const char* s, std::size_t n)
{
    std::memcpy(reserve(n), s, n);
    m_used += n;
}

void JsonWriter::separate()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_first.empty()) return;
    if (m_first.back())
        m_first.back() = false;
    else
        put(',');
}

void JsonWriter::beginObject()
{
    separate();
    put('{');
    m_first.push_back(true);
}

void JsonWriter::endObject()
{
    put('}');
    m_first.pop_back();
}

void JsonWriter::beginArray()
{
    separate();
    put('[');
    m_first.push_back(true);
}

void JsonWriter::endArray()
{
    put(']');
    m_first.pop_back();
}

void JsonWriter::key(const char* name)
{
    separate();
    put('"');
    put(name, std::strlen(name));
    put("\":", 2);
    m_afterKey = true;
}

void JsonWriter::writeInt(std::int64_t v)
{
    separate();
    char* p = reserve(kMaxNumber);
    m_used += std::size_t(std::to_chars(p, p + kMaxNumber, v).ptr - p);
}

void JsonWriter::writeFloat(float v)
{
    separate();
    char* p = reserve(kMaxNumber);
    m_used += std::size_t(putFloat(p, v) - p);
}

void JsonWriter::writeDouble(double v)
{
    separate();
    char* p = reserve(kMaxNumber);
    m_used += std::size_t(putDouble(p, v) - p);
}

void JsonWriter::writeBool(bool v)
{
    separate();
    if (v)
        put("true", 4);
    else
        put("false", 5);
}

void JsonWriter::writeString(const QString& s)
{
    separate();
    const QByteArray u = s.toUtf8();
    put('"');
    static const char hex[] = "0123456789abcdef";
    for (const char c : u) {
        const unsigned char b = static_cast<unsigned char>(c);
        switch (c) {
        case '"': put("\\\"", 2); break;
        case '\\': put("\\\\", 2); break;
        case '\b': put("\\b", 2); break;
        case '\f': put("\\f", 2); break;
        case '\n': put("\\n", 2); break;
        case '\r': put("\\r", 2); break;
        case '\t': put("\\t", 2); break;
        default:
            if (b < 0x20) {
                const char esc[6] = {'\\', 'u', '0', '0', hex[b >> 4], hex[b & 15]};
                put(esc, 6);
            } else {
                put(c);
            }
        }
    }
    put('"');
}

void JsonWriter::writeVec3(const QVector3D& v)
{
    beginArray();
    writeFloat(v.x());
    writeFloat(v.y());
    writeFloat(v.z());
    endArray();
}

void JsonWriter::writeDouble3(const std::array<double, 3>& v)
{
    beginArray();
    for (double d : v) writeDouble(d);
    endArray();
}

void JsonWriter::writeFloatArray(const float* v, std::size_t n)
{
    beginArray();
    for (std::size_t i = 0; i < n; ++i) {
        char* p = reserve(kMaxNumber + 1);
        char* q = p;
        if (i) *q++ = ',';
        q = putFloat(q, v[i]);
        m_used += std::size_t(q - p);
    }
    endArray();
}

void JsonWriter::writeByteArray(const std::uint8_t* v, std::size_t n)
{
    const ByteTexts& t = byteTexts();
    beginArray();
    for (std::size_t i = 0; i < n; ++i) {
        char* p = reserve(5);
        char* q = p;
        if (i) *q++ = ',';
        std::memcpy(q, t.text[v[i]], 4);
        q += t.len[v[i]];
        m_used += std::size_t(q - p);
    }
    endArray();
}

template <typename Int>
void JsonWriter::writeIntegerArray(const Int* v, std::size_t n)
{
    beginArray();
    for (std::size_t i = 0; i < n; ++i) {
        char* p = reserve(kMaxNumber + 1);
        char* q = p;
        if (i) *q++ = ',';
        q = std::to_chars(q, q + kMaxNumber, v[i]).ptr;
        m_used += std::size_t(q - p);
    }
    endArray();
}

void JsonWriter::writeUInt32Array(const std::uint32_t* v, std::size_t n) { writeIntegerArray(v, n); }

void JsonWriter::writeInt32Array(const std::int32_t* v, std::size_t n) { writeIntegerArray(v, n); }

bool JsonWriter::finish()
{
    flush();
    return m_ok;
}
