#pragma once

// Builds session-file (.xit) byte streams for the tests and the fuzz seeds: string items,
// new-class records, class references, doubles, big-endian ids and deflated fit-results blocks.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <zlib.h>

namespace xitbuild {

inline QByteArray rawDeflate(const QByteArray& input)
{
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(input.size()))) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    z.avail_in = uInt(input.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

// The string items of `texts`, one after another (the inflated content of a fit-results block).
QByteArray stringItems(const QStringList& texts);

struct FitBlockOptions {
    std::int32_t w0 = 1;
    std::int32_t w2 = -1;            // inflated size; -1: the real size
    int w3Delta = 0;                 // added to the true record length
    QByteArray signature = QByteArray("PK\x01\x02", 4);
};

class XitBuilder {
public:
    QByteArray data;

    int size() const { return int(data.size()); }

    XitBuilder& raw(const QByteArray& b) { data.append(b); return *this; }
    XitBuilder& zeros(int n) { data.append(QByteArray(n, '\0')); return *this; }
    XitBuilder& u8(int v) { data.append(char(v & 0xFF)); return *this; }
    XitBuilder& u16(int v) { u8(v); return u8(v >> 8); }
    XitBuilder& i32(std::int32_t v) { u16(v & 0xFFFF); return u16((v >> 16) & 0xFFFF); }
    XitBuilder& i32be(std::int32_t v) { u8(v >> 24); u8(v >> 16); u8(v >> 8); return u8(v); }
    XitBuilder& f64(double v)
    {
        char b[8];
        std::memcpy(b, &v, 8);
        data.append(b, 8);
        return *this;
    }
    XitBuilder& f64s(std::initializer_list<double> vs)
    {
        for (double v : vs)
            f64(v);
        return *this;
    }
    // A string item: FF FE FF, the unit count, the UTF-16LE units. `count` < 0 writes the real count.
    XitBuilder& string(const QString& s, int count = -1)
    {
        raw(QByteArray("\xFF\xFE\xFF", 3));
        u8(count < 0 ? int(s.size()) : count);
        for (QChar c : s)
            u16(c.unicode());
        return *this;
    }
    // A new-class record: FF FF, schema, name length, name.
    XitBuilder& newClass(const QByteArray& name)
    {
        raw(QByteArray("\xFF\xFF", 2));
        u16(1);
        u16(int(name.size()));
        return raw(name);
    }
    XitBuilder& classRef(int index) { return u16(0x8000 | index); }

    // An archived object introduced by a new-class record, its name `gap` bytes behind the class name.
    XitBuilder& object(const QByteArray& className, const QString& name, int gap)
    {
        newClass(className);
        zeros(gap);
        return string(name);
    }
    // An archived object introduced by a class reference; `selector` is the byte that picks the gap.
    XitBuilder& refObject(int index, int selector, const QString& name)
    {
        classRef(index);
        u8(selector);
        const int gap = selector == 1 ? 14 : (selector == 6 || selector == 12) ? 9 : 1;
        zeros(gap - 1);
        return string(name);
    }
    // A Target (class index 32) with its point 52 bytes behind the name.
    XitBuilder& target(const QString& name, double x, double y, double z)
    {
        refObject(32, 0, name);
        zeros(52);
        return f64s({x, y, z});
    }
    // A "Created" log entry (class index 27); returns its end offset through `end` when given.
    XitBuilder& created(int* end = nullptr)
    {
        refObject(27, 1, QStringLiteral("Created"));
        if (end)
            *end = size();
        return *this;
    }
    // A "Created" entry followed by its 3 x 4 matrix (rows) and the two size values at +128, +136.
    XitBuilder& createdWithMatrix(const std::array<double, 12>& rows, double q, double r)
    {
        created();
        zeros(17);
        for (double v : rows)
            f64(v);
        zeros(15);
        return f64s({q, r});
    }
    // A fit-results block whose inflated content is the string items of `texts`.
    XitBuilder& fitBlock(const QStringList& texts, const FitBlockOptions& o = FitBlockOptions())
    {
        const QByteArray inflated = stringItems(texts);
        const QByteArray deflated = rawDeflate(inflated);
        const std::int32_t w3 = std::int32_t(46 + deflated.size());
        string(QStringLiteral("Geometry Fit Results"));
        i32(o.w0);
        i32(w3);
        i32(o.w2 < 0 ? std::int32_t(inflated.size()) : o.w2);
        i32(w3 + o.w3Delta);
        raw(o.signature);
        zeros(46 - int(o.signature.size()));
        return raw(deflated);
    }
};

inline QByteArray stringItems(const QStringList& texts)
{
    XitBuilder b;
    for (const QString& t : texts)
        b.string(t);
    return b.data;
}

// An axis-aligned frame at (x, y, z) with every axis `scale` long, as the twelve row-major doubles.
inline std::array<double, 12> frameRows(double x, double y, double z, double scale = 1.0)
{
    return {scale, 0, 0, x, 0, scale, 0, y, 0, 0, scale, z};
}

}  // namespace xitbuild
