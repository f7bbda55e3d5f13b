#include "io/pointcloud/PlyReader.h"

#include "io/pointcloud/ChunkedLineReader.h"
#include "io/pointcloud/FiniteBounds.h"
#include "io/pointcloud/LinePieces.h"
#include "io/pointcloud/PointArrays.h"
#include "io/pointcloud/TextNumbers.h"
#include "geometry/WorkerTeam.h"

#include <QFile>
#include <QtEndian>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using pointarrays::Bounds;
using pointarrays::finiteBounds;

constexpr qint64 kMaxHeaderLine = 64 * 1024;
constexpr qint64 kMaxHeaderBytes = 16 * 1024 * 1024;
constexpr qsizetype kMaxDataLine = 1024 * 1024;
constexpr qint64 kBlockBytes = 1048576;
constexpr qsizetype kAsciiBatch = 65536;  // points added to the arrays at a time
// Elements stored before the vertices are stepped over with a progress report (and a chance to
// cancel) about every this many bytes: a large mesh before its vertices takes a while.
constexpr qint64 kSkipReportBytes = qint64(4) << 20;

using Tokens = std::vector<std::string_view>;

struct ScalarType {
    std::int32_t size = 0;
    bool isFloat = false;
    bool isSigned = false;
};

bool scalarType(std::string_view kw, ScalarType& t)
{
    static const struct {
        const char* keyword;
        ScalarType type;
    } table[] = {
        {"char", {1, false, true}},    {"int8", {1, false, true}},     {"uchar", {1, false, false}},
        {"uint8", {1, false, false}},  {"short", {2, false, true}},    {"int16", {2, false, true}},
        {"ushort", {2, false, false}}, {"uint16", {2, false, false}},  {"int", {4, false, true}},
        {"int32", {4, false, true}},   {"uint", {4, false, false}},    {"uint32", {4, false, false}},
        {"float", {4, true, false}},   {"float32", {4, true, false}},  {"double", {8, true, false}},
        {"float64", {8, true, false}},
    };
    for (const auto& row : table)
        if (kw == row.keyword) {
            t = row.type;
            return true;
        }
    return false;
}

QString tokenText(std::string_view t) { return QString::fromUtf8(t.data(), qsizetype(t.size())); }

// One header line into buf (line feed and carriage returns kept; tokenizing drops them).
enum class HeaderRead { Line, End, TooLong };

HeaderRead readHeaderLine(QIODevice& dev, std::vector<char>& buf, qint64& len)
{
    const qint64 n = dev.readLine(buf.data(), qint64(buf.size()));
    if (n <= 0) return HeaderRead::End;
    if (buf[std::size_t(n - 1)] != '\n' && n >= qint64(buf.size()) - 1 && !dev.atEnd()) return HeaderRead::TooLong;
    len = n;
    return HeaderRead::Line;
}

// Reads the binary body through one buffer; take() hands out contiguous bytes without copying.
class BinaryCursor {
public:
    BinaryCursor(QIODevice& dev, qint64 offset, qint64 size, qsizetype capacity)
        : m_dev(dev), m_offset(offset), m_size(size), m_capacity(capacity),
          m_buffer(new (std::nothrow) unsigned char[std::size_t(capacity)])
    {
    }
    bool valid() const { return m_buffer != nullptr; }
    qint64 offset() const { return m_offset; }
    qint64 remaining() const { return m_size - m_offset; }
    qsizetype capacity() const { return m_capacity; }

    const unsigned char* take(qsizetype n)
    {
        if (n > m_capacity || !m_buffer) return nullptr;
        if (m_len - m_pos < n) {
            const qsizetype avail = m_len - m_pos;
            if (avail > 0 && m_pos > 0) std::memmove(m_buffer.get(), m_buffer.get() + m_pos, std::size_t(avail));
            m_len = avail;
            m_pos = 0;
            while (m_len < n) {
                const qint64 got = m_dev.read(reinterpret_cast<char*>(m_buffer.get()) + m_len, m_capacity - m_len);
                if (got <= 0) return nullptr;
                m_len += qsizetype(got);
            }
        }
        const unsigned char* p = m_buffer.get() + m_pos;
        m_pos += n;
        m_offset += n;
        return p;
    }

    bool skip(qint64 n)
    {
        if (n < 0 || n > remaining()) return false;
        const qsizetype buffered = m_len - m_pos;
        if (n <= buffered) {
            m_pos += qsizetype(n);
        } else {
            const qint64 beyond = n - buffered;
            m_pos = m_len = 0;
            if (!m_dev.seek(m_dev.pos() + beyond)) return false;
        }
        m_offset += n;
        return true;
    }

private:
    QIODevice& m_dev;
    qint64 m_offset;
    qint64 m_size;
    qsizetype m_capacity;
    std::unique_ptr<unsigned char[]> m_buffer;
    qsizetype m_pos = 0;
    qsizetype m_len = 0;
};

double integerValue(const unsigned char* b, int size, bool isSigned)
{
    std::uint64_t u = 0;
    for (int i = 0; i < size; ++i) u |= std::uint64_t(b[i]) << (8 * i);
    if (isSigned) {
        if (size < 8 && (u >> (8 * size - 1)) & 1u) u |= ~std::uint64_t(0) << (8 * size);
        return double(std::int64_t(u));
    }
    return double(u);
}

enum class Kind { F32, F64, U8, Other };

Kind kindOf(const PlyProperty& p)
{
    if (p.isFloat && p.size == 4) return Kind::F32;
    if (p.isFloat && p.size == 8) return Kind::F64;
    if (!p.isFloat && !p.isSigned && p.size == 1) return Kind::U8;
    return Kind::Other;
}

// Running bounds of the points kept; the same result as PointCloud::updateBounds for finite points,
// without a second pass over the cloud.

inline bool finiteBits(float f)
{
    quint32 bits;
    std::memcpy(&bits, &f, 4);
    return (bits & 0x7f800000u) != 0x7f800000u;
}

// The common layouts (float or double coordinates, uchar colours) decoded with fixed loads. Every
// record is written; a non-finite one is simply overwritten by the next. `Shifted` subtracts the
// import's settled offset `shift` in double first.
template <typename Coord, bool Colours, bool Shifted = false>
qsizetype decodeFixed(const unsigned char* rec, qsizetype n, qsizetype stride, const int* off, float* pos,
                      std::uint8_t* col, Bounds& bounds, const double* shift = nullptr)
{
    qsizetype k = 0;
    // Locals, not the struct, so the running minima and maxima stay in registers.
    float lx = bounds.lo[0], ly = bounds.lo[1], lz = bounds.lo[2];
    float hx = bounds.hi[0], hy = bounds.hi[1], hz = bounds.hi[2];
    for (qsizetype i = 0; i < n; ++i, rec += stride) {
        Coord c[3];
        std::memcpy(&c[0], rec + off[0], sizeof(Coord));
        std::memcpy(&c[1], rec + off[1], sizeof(Coord));
        std::memcpy(&c[2], rec + off[2], sizeof(Coord));
        float f[3] = {0.0f, 0.0f, 0.0f};
        bool ok;
        if constexpr (sizeof(Coord) == 4 && !Shifted) {
            f[0] = c[0];
            f[1] = c[1];
            f[2] = c[2];
            // Bitwise on purpose: no branch per coordinate.
            ok = (int(finiteBits(f[0])) & int(finiteBits(f[1])) & int(finiteBits(f[2]))) != 0;
        } else {
            double d[3] = {double(c[0]), double(c[1]), double(c[2])};
            if constexpr (Shifted) {
                d[0] -= shift[0];
                d[1] -= shift[1];
                d[2] -= shift[2];
            }
            ok = (int(textnumbers::toFiniteFloat(d[0], f[0])) & int(textnumbers::toFiniteFloat(d[1], f[1]))
                  & int(textnumbers::toFiniteFloat(d[2], f[2])))
                 != 0;
            if (!ok) continue;
        }
        pos[3 * k] = f[0];
        pos[3 * k + 1] = f[1];
        pos[3 * k + 2] = f[2];
        if constexpr (Colours) {
            col[3 * k] = rec[off[3]];
            col[3 * k + 1] = rec[off[4]];
            col[3 * k + 2] = rec[off[5]];
        }
        if (ok) {
            lx = std::min(lx, f[0]);
            ly = std::min(ly, f[1]);
            lz = std::min(lz, f[2]);
            hx = std::max(hx, f[0]);
            hy = std::max(hy, f[1]);
            hz = std::max(hz, f[2]);
            ++k;
        }
    }
    bounds.lo[0] = lx;
    bounds.lo[1] = ly;
    bounds.lo[2] = lz;
    bounds.hi[0] = hx;
    bounds.hi[1] = hy;
    bounds.hi[2] = hz;
    return k;
}

// The usual layout, float x y z side by side and the colour bytes side by side, is copied as it
// stands; a second pass over the copied chunk, still in the cache, checks and bounds it. When a
// point is not finite the chunk is left to decodeFixed, which drops it.
template <bool Colours>
void copyPacked(const unsigned char* rec, qsizetype n, qsizetype stride, int xyz, int rgb, float* pos,
                std::uint8_t* col)
{
    // Every record but the last is copied with one 16-byte and one 4-byte move; the bytes they
    // carry beyond the point land where the next point goes and are overwritten by it.
    qsizetype i = 0;
    for (; i + 1 < n; ++i, rec += stride) {
        std::memcpy(pos + 3 * i, rec + xyz, 16);
        if constexpr (Colours) std::memcpy(col + 3 * i, rec + rgb, 4);
    }
    if (i < n) {
        std::memcpy(pos + 3 * i, rec + xyz, 12);
        if constexpr (Colours) std::memcpy(col + 3 * i, rec + rgb, 3);
    }
}

// Any layout; also the road of an import that subtracts an offset (`shift` not null).
qsizetype decodeGeneric(const unsigned char* rec, qsizetype n, qsizetype stride, const QList<int>& offsets,
                        const PlyElement& el, const int* idx, bool colours, float* pos, std::uint8_t* col,
                        Bounds& bounds, CoordinateShift* shift = nullptr)
{
    qsizetype k = 0;
    for (qsizetype i = 0; i < n; ++i, rec += stride) {
        double d[3] = {readPlyBinaryValue(rec, offsets, el, idx[0]), readPlyBinaryValue(rec, offsets, el, idx[1]),
                       readPlyBinaryValue(rec, offsets, el, idx[2])};
        if (shift) shift->apply(d[0], d[1], d[2]);
        float f[3];
        if (!textnumbers::toFiniteFloat(d[0], f[0]) || !textnumbers::toFiniteFloat(d[1], f[1])
            || !textnumbers::toFiniteFloat(d[2], f[2]))
            continue;
        pos[3 * k] = f[0];
        pos[3 * k + 1] = f[1];
        pos[3 * k + 2] = f[2];
        if (colours)
            for (int c = 0; c < 3; ++c)
                col[3 * k + c] = textnumbers::lowByteOfTruncated(readPlyBinaryValue(rec, offsets, el, idx[3 + c]));
        bounds.add(f);
        ++k;
    }
    return k;
}

struct Failure {
    QString* error;
    std::optional<PointCloud> operator()(const QString& message) const
    {
        if (error) *error = message;
        return std::nullopt;
    }
};

std::optional<PointCloud> readBinaryBody(QFile& file, const QList<PlyElement>& elements, int vi, const int* idx,
                                         bool colours, const ProgressCallback& progress, const Failure& fail,
                                         CoordinateShift* shift)
{
    const PlyElement& vertex = elements[vi];
    QList<int> offsets;
    qint64 recordSize = 0;
    for (const PlyProperty& p : vertex.properties) {
        if (p.size == 0) return fail(QStringLiteral("List property in vertex unsupported"));
        offsets.append(int(recordSize));
        recordSize += p.size;
    }
    if (recordSize <= 0 || recordSize > std::numeric_limits<int>::max()) return fail(QStringLiteral("Invalid vertex record"));
    const qint64 chunk = std::max<qint64>(1, kBlockBytes / recordSize);
    const qsizetype chunkBytes = qsizetype(chunk * recordSize);

    BinaryCursor cursor(file, file.pos(), file.size(), std::max<qsizetype>(chunkBytes, 64 * 1024));
    if (!cursor.valid()) return fail(pointarrays::notEnoughMemory(chunk));
    qint64 nextReport = cursor.offset() + kSkipReportBytes;

    // Elements stored before the vertices are stepped over record by record (lists) or at once;
    // a file that ends among them holds none of its points.
    const QString cutBefore = pointarrays::endsEarly(0, vertex.count);
    for (int e = 0; e < vi; ++e) {
        const PlyElement& el = elements[e];
        if (el.count < 0) return fail(QStringLiteral("Invalid PLY element count"));
        qint64 fixedSize = 0;
        bool hasList = false;
        for (const PlyProperty& p : el.properties) {
            if (p.size == 0) {
                if (p.listCountSize == 0 || p.listItemSize == 0)
                    return fail(QStringLiteral("Unknown property type: %1").arg(p.listTypes));
                hasList = true;
                fixedSize += p.listCountSize;
            } else {
                fixedSize += p.size;
            }
        }
        if (fixedSize == 0) continue;
        if (el.count > cursor.remaining() / fixedSize) return fail(cutBefore);
        if (!hasList) {
            if (!cursor.skip(el.count * fixedSize)) return fail(cutBefore);
            continue;
        }
        for (qint64 r = 0; r < el.count; ++r) {
            if (cursor.offset() >= nextReport) {
                if (progress && !progress(cursor.offset(), file.size())) return fail(QStringLiteral("Cancelled"));
                nextReport = cursor.offset() + kSkipReportBytes;
            }
            for (const PlyProperty& p : el.properties) {
                if (p.size != 0) {
                    if (!cursor.skip(p.size)) return fail(cutBefore);
                    continue;
                }
                const unsigned char* c = cursor.take(p.listCountSize);
                if (!c) return fail(cutBefore);
                double n = 0;
                if (p.listCountFloat) {
                    if (p.listCountSize == 4) {
                        float f;
                        const quint32 bits = qFromLittleEndian<quint32>(c);
                        std::memcpy(&f, &bits, 4);
                        n = f;
                    } else {
                        const quint64 bits = qFromLittleEndian<quint64>(c);
                        std::memcpy(&n, &bits, 8);
                    }
                } else {
                    n = integerValue(c, p.listCountSize, p.listCountSigned);
                }
                if (!(n >= 0)) return fail(QStringLiteral("Invalid PLY list count"));
                if (n > double(cursor.remaining() / p.listItemSize)) return fail(cutBefore);
                if (!cursor.skip(qint64(n) * p.listItemSize)) return fail(cutBefore);
            }
        }
    }

    const qint64 count = vertex.count;
    if (count > cursor.remaining() / recordSize)
        return fail(pointarrays::endsEarly(cursor.remaining() / recordSize, count));

    // Every slot up to the last point kept is written; the arrays are cut to that at the end.
    PointCloud cloud;
    cloud.positions = pointarrays::uninitialisedArray<float>(qsizetype(3 * count));
    if (colours) cloud.colors = pointarrays::uninitialisedArray<std::uint8_t>(qsizetype(3 * count));
    if (cloud.positions.isEmpty() || (colours && cloud.colors.isEmpty())) return fail(pointarrays::notEnoughMemory(count));

    int off[6] = {0, 0, 0, 0, 0, 0};
    Kind kinds[6] = {Kind::Other, Kind::Other, Kind::Other, Kind::U8, Kind::U8, Kind::U8};
    for (int c = 0; c < (colours ? 6 : 3); ++c) {
        off[c] = offsets[idx[c]];
        kinds[c] = kindOf(vertex.properties[idx[c]]);
    }
    const bool colourBytes = !colours || (kinds[3] == Kind::U8 && kinds[4] == Kind::U8 && kinds[5] == Kind::U8);
    const bool allF32 = kinds[0] == Kind::F32 && kinds[1] == Kind::F32 && kinds[2] == Kind::F32;
    const bool allF64 = kinds[0] == Kind::F64 && kinds[1] == Kind::F64 && kinds[2] == Kind::F64;
    const bool littleHost = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    const bool packed = littleHost && allF32 && colourBytes && off[1] == off[0] + 4 && off[2] == off[0] + 8
                        && (!colours || (off[4] == off[3] + 1 && off[5] == off[3] + 2));

    qint64 done = 0;
    qsizetype kept = 0;
    Bounds bounds;
    while (done < count) {
        const qsizetype n = qsizetype(std::min(chunk, count - done));
        const unsigned char* rec = cursor.take(qsizetype(n * recordSize));
        if (!rec) return fail(pointarrays::endsEarly(done, count));
        float* pos = cloud.positions.data() + 3 * kept;
        std::uint8_t* col = colours ? cloud.colors.data() + 3 * kept : nullptr;
        qsizetype k;
        // The first finite vertex settles the import's offset; a cloud that needs none keeps the
        // fixed-load roads below.
        for (qsizetype i = 0; shift && shift->pending() && i < n; ++i) {
            const unsigned char* r = rec + i * qsizetype(recordSize);
            double d[3] = {readPlyBinaryValue(r, offsets, vertex, idx[0]), readPlyBinaryValue(r, offsets, vertex, idx[1]),
                           readPlyBinaryValue(r, offsets, vertex, idx[2])};
            shift->apply(d[0], d[1], d[2]);
        }
        if (shift && shift->shifted()) {
            const double* s = shift->subtracted().data();
            if (littleHost && allF32 && colourBytes)
                k = colours ? decodeFixed<float, true, true>(rec, n, qsizetype(recordSize), off, pos, col, bounds, s)
                            : decodeFixed<float, false, true>(rec, n, qsizetype(recordSize), off, pos, col, bounds, s);
            else if (littleHost && allF64 && colourBytes)
                k = colours ? decodeFixed<double, true, true>(rec, n, qsizetype(recordSize), off, pos, col, bounds, s)
                            : decodeFixed<double, false, true>(rec, n, qsizetype(recordSize), off, pos, col, bounds, s);
            else
                k = decodeGeneric(rec, n, qsizetype(recordSize), offsets, vertex, idx, colours, pos, col, bounds, shift);
        } else if (packed) {
            if (colours)
                copyPacked<true>(rec, n, qsizetype(recordSize), off[0], off[3], pos, col);
            else
                copyPacked<false>(rec, n, qsizetype(recordSize), off[0], off[3], pos, col);
            k = n;
            if (!finiteBounds(pos, n, bounds))
                k = colours ? decodeFixed<float, true>(rec, n, qsizetype(recordSize), off, pos, col, bounds)
                            : decodeFixed<float, false>(rec, n, qsizetype(recordSize), off, pos, col, bounds);
        } else if (littleHost && allF32 && colourBytes)
            k = colours ? decodeFixed<float, true>(rec, n, qsizetype(recordSize), off, pos, col, bounds)
                        : decodeFixed<float, false>(rec, n, qsizetype(recordSize), off, pos, col, bounds);
        else if (littleHost && allF64 && colourBytes)
            k = colours ? decodeFixed<double, true>(rec, n, qsizetype(recordSize), off, pos, col, bounds)
                        : decodeFixed<double, false>(rec, n, qsizetype(recordSize), off, pos, col, bounds);
        else
            k = decodeGeneric(rec, n, qsizetype(recordSize), offsets, vertex, idx, colours, pos, col, bounds);
        kept += k;
        done += n;
        if (progress && !progress(done, count)) return fail(QStringLiteral("Cancelled"));
    }
    if (kept == 0) return fail(QStringLiteral("No finite vertex coordinates"));
    if (kept != count) {
        cloud.positions.resize(3 * kept);
        if (colours) cloud.colors.resize(3 * kept);
    }
    cloud.boundsMin = QVector3D(bounds.lo[0], bounds.lo[1], bounds.lo[2]);
    cloud.boundsMax = QVector3D(bounds.hi[0], bounds.hi[1], bounds.hi[2]);
    return cloud;
}

// A vertex line without lists whose values in use are all plain decimals, one token per
// property and nothing after the last, read in one pass. False leaves the line to the token
// rules, which give the same values for every line read here.
bool plainVertexLine(const char* b, const char* e, const int* role, int props, double* v)
{
    const char* s = b;
    for (int p = 0; p < props; ++p) {
        s = textnumbers::skipGap(s, e);
        const int ro = role[p];
        if (ro < 0) {
            if (s == e) return false;
            while (s < e && !textnumbers::isSpace(static_cast<unsigned char>(*s))) ++s;
            continue;
        }
        const char* q = nullptr;
        if (!textnumbers::shortDecimal(s, e, b, v[ro], q) || (q < e && !textnumbers::isSpace(static_cast<unsigned char>(*q))))
            return false;
        s = q;
    }
    return textnumbers::skipSpace(s, e) == e;
}

// The values of a vertex line by the token rules. False when its tokens do not match the
// properties (one per plain property, a count and as many items per list, nothing more): such a
// line is not a vertex, typically the first face of a file whose vertex count is too large.
bool vertexLineByTokens(const char* b, const char* e, const int* role, const char* isList, int props, double* v)
{
    const char* s = b;
    const char* tb = nullptr;
    const char* te = nullptr;
    for (int p = 0; p < props; ++p) {
        const int ro = role[p];
        if (ro >= 0 && !isList[p]) {
            // Most fields are plain decimals: read them where they start, in the pass that finds
            // their end. Anything else is a whole token for parseDouble.
            s = textnumbers::skipSpace(s, e);
            if (s == e) return false;
            const char* q = nullptr;
            if (textnumbers::shortDecimal(s, e, b, v[ro], q)
                && (q == e || textnumbers::isSpace(static_cast<unsigned char>(*q)))) {
                s = q;
                continue;
            }
            textnumbers::nextToken(s, e, tb, te);
            if (!textnumbers::parseDouble(tb, te, v[ro])) v[ro] = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        if (!textnumbers::nextToken(s, e, tb, te)) return false;
        if (isList[p]) {
            std::int64_t n = 0;
            if (!textnumbers::parseInt64(tb, te, n) || n < 0) return false;
            for (std::int64_t j = 0; j < n; ++j)
                if (!textnumbers::nextToken(s, e, tb, te)) return false;
        }
    }
    return textnumbers::skipSpace(s, e) == e;
}

// What a vertex line that does not match the properties says about itself: how many values it
// holds, and how many the properties ask for (a list asks for its own count and that many items).
QString wrongValueCount(qint64 lineNumber, const char* b, const char* e, const char* isList, int props)
{
    const char* tb = nullptr;
    const char* te = nullptr;
    qint64 found = 0;
    for (const char* s = b; textnumbers::nextToken(s, e, tb, te);) ++found;
    qint64 expected = 0;
    const char* s = b;
    for (int p = 0; p < props; ++p) {
        ++expected;
        if (!textnumbers::nextToken(s, e, tb, te)) continue;
        std::int64_t n = 0;
        if (!isList[p] || !textnumbers::parseInt64(tb, te, n) || n < 0) continue;
        expected += n;
        for (std::int64_t j = 0; j < n && textnumbers::nextToken(s, e, tb, te); ++j) {
        }
    }
    return QStringLiteral("Line %1: %2 values where the vertex has %3").arg(lineNumber).arg(found).arg(expected);
}

// Steps over the lines of the elements stored before the vertices, reporting progress by the
// bytes of the file as it goes.
bool skipAsciiElements(ChunkedLineReader& lines, const QList<PlyElement>& elements, int vi, qint64 fileSize,
                       const ProgressCallback& progress, QString& message)
{
    const qint64 remaining = lines.remaining();
    const char* b = nullptr;
    const char* e = nullptr;
    qint64 nextReport = fileSize - remaining + kSkipReportBytes;
    for (int k = 0; k < vi; ++k) {
        const PlyElement& el = elements[k];
        if (el.count < 0) {
            message = QStringLiteral("Invalid PLY element count");
            return false;
        }
        if (el.count > remaining) {
            message = pointarrays::endsEarly(0, elements[vi].count);
            return false;
        }
        for (qint64 r = 0; r < el.count; ++r) {
            switch (lines.next(&b, &e)) {
            case ChunkedLineReader::Result::Line: break;
            case ChunkedLineReader::Result::TooLong: message = QStringLiteral("Line too long"); return false;
            case ChunkedLineReader::Result::End:
            case ChunkedLineReader::Result::Failed: message = pointarrays::endsEarly(0, elements[vi].count); return false;
            }
            // The line count is a cheap gate; the byte position is only worked out now and then.
            if ((r & 0xfff) == 0 && progress) {
                const qint64 at = fileSize - lines.remaining();
                if (at >= nextReport) {
                    if (!progress(at, fileSize)) {
                        message = QStringLiteral("Cancelled");
                        return false;
                    }
                    nextReport = at + kSkipReportBytes;
                }
            }
        }
    }
    return true;
}

// Vertex lines are parsed in pieces on all cores once the first finite vertex settled the shift:
// the bytes up to the last line end are cut into slices at line ends, the lines of each slice
// counted first so that every slice knows the number of its first line, then parsed, and the
// slices' vertices appended in file order. A slice stops at its first bad line, and the first in
// file order gives the message: the vertices and the message are those of reading line by line.
// Knowing its lines, each slice writes its vertices straight into the cloud's arrays at the place
// its first line would take; the gaps that vertices left out open are closed afterwards. The
// threads take the slices as they come free, and the calling thread reads the next piece while
// they parse (sizes as for the delimited text).
constexpr qsizetype kAsciiPiece = qsizetype(8) << 20;
constexpr qsizetype kAsciiSlice = qsizetype(256) << 10;

struct VertexSlice {
    qsizetype begin = 0;  // where its first line starts in the piece
    qint64 lines = 0;     // lines that start in it
    qint64 first = 0;     // index of its first line among the vertex lines
    float* pos = nullptr;          // room for a vertex per line
    std::uint8_t* col = nullptr;   // likewise, when the cloud has colours
    qsizetype kept = 0;            // vertices written
    QString error;
};

struct VertexLineRules {
    const int* role;
    const char* isList;
    int props;
    bool plain;
    bool colours;
    const CoordinateShift* shift;  // settled: only read
    qint64 headerLines;            // lines before the first vertex line
};

// Parses the vertex lines [slice.first, stop) of a slice starting at d + slice.begin.
void parseVertexSlice(const char* d, qsizetype size, qint64 stop, const VertexLineRules& r, VertexSlice& slice)
{
    slice.kept = 0;
    slice.error.clear();
    const qint64 n = std::min(slice.lines, std::max<qint64>(stop - slice.first, 0));
    qsizetype s = slice.begin;
    for (qint64 k = 0; k < n; ++k) {
        const void* nl = std::memchr(d + s, '\n', std::size_t(size - s));
        const qsizetype e = nl ? static_cast<const char*>(nl) - d : size;
        const char* b = d + s;
        const char* end = d + e;
        s = e + 1;
        if (end - b > kMaxDataLine) {
            slice.error = QStringLiteral("Line too long");
            return;
        }
        double v[6];
        for (double& x : v) x = std::numeric_limits<double>::quiet_NaN();
        if ((!r.plain || !plainVertexLine(b, end, r.role, r.props, v))
            && !vertexLineByTokens(b, end, r.role, r.isList, r.props, v)) {
            slice.error = wrongValueCount(r.headerLines + slice.first + k + 1, b, end, r.isList, r.props);
            return;
        }
        if (r.shift) {
            const double* t = r.shift->subtracted().data();
            v[0] -= t[0];
            v[1] -= t[1];
            v[2] -= t[2];
        }
        float f[3];
        if (!textnumbers::toFiniteFloat(v[0], f[0]) || !textnumbers::toFiniteFloat(v[1], f[1])
            || !textnumbers::toFiniteFloat(v[2], f[2]))
            continue;
        float* p = slice.pos + 3 * slice.kept;
        p[0] = f[0];
        p[1] = f[1];
        p[2] = f[2];
        if (r.colours)
            for (int c = 0; c < 3; ++c) slice.col[3 * slice.kept + c] = textnumbers::lowByteOfTruncated(v[3 + c]);
        ++slice.kept;
    }
}

std::optional<PointCloud> readAsciiBody(QFile& file, const QList<PlyElement>& elements, int vi, const int* idx,
                                        bool colours, const ProgressCallback& progress, const Failure& fail,
                                        CoordinateShift* shift, qint64 headerLines)
{
    const qint64 remaining = file.size() - file.pos();
    // Lines before the vertex pieces are read one by one: a small buffer does.
    ChunkedLineReader lines(file, kMaxDataLine, qsizetype(256) << 10);
    const char* b = nullptr;
    const char* e = nullptr;

    QString message;
    if (!skipAsciiElements(lines, elements, vi, file.size(), progress, message)) return fail(message);

    const PlyElement& vertex = elements[vi];
    const qint64 count = vertex.count;
    const int props = int(vertex.properties.size());
    // Every property takes at least one character and one separator, so the bytes left bound how
    // many vertex lines can follow whatever the header declares.
    const qint64 possible = std::min(count, remaining / (2 * qint64(props)) + 1);

    std::vector<int> role(std::size_t(props), -1);
    std::vector<char> isList(std::size_t(props), 0);
    for (int p = 0; p < props; ++p) isList[std::size_t(p)] = vertex.properties[p].size == 0;
    for (int c = (colours ? 5 : 2); c >= 0; --c) role[std::size_t(idx[c])] = c;

    PointCloud cloud;
    pointarrays::reserveAsHint(cloud.positions, qsizetype(3 * possible));
    if (colours) pointarrays::reserveAsHint(cloud.colors, qsizetype(3 * possible));
    qsizetype kept = 0;

    bool plain = true;
    for (int p = 0; p < props; ++p) plain = plain && !isList[std::size_t(p)];

    const qint64 interval = count / 50 + 1;
    qint64 nextProgress = 0;
    // Reports every interval-th vertex line up to (not including) `upTo`, before it is read.
    const auto reportBefore = [&](qint64 upTo) {
        for (; progress && nextProgress < upTo; nextProgress += interval)
            if (!progress(nextProgress, count)) return false;
        return true;
    };
    qint64 before = 0;  // lines of the elements stored before the vertices
    for (int k = 0; k < vi; ++k) before += elements[k].count;
    qint64 linesRead = 0;
    qint64 i = 0;
    // One by one while the shift is not settled: the first finite vertex settles it.
    for (; i < count && shift && shift->pending(); ++i) {
        if (!reportBefore(i + 1)) return fail(QStringLiteral("Cancelled"));
        const ChunkedLineReader::Result r = lines.next(&b, &e);
        if (r == ChunkedLineReader::Result::TooLong) return fail(QStringLiteral("Line too long"));
        if (r == ChunkedLineReader::Result::Failed) return fail(lines.error());
        if (r != ChunkedLineReader::Result::Line) break;

        double v[6];
        for (double& x : v) x = std::numeric_limits<double>::quiet_NaN();
        if ((!plain || !plainVertexLine(b, e, role.data(), props, v))
            && !vertexLineByTokens(b, e, role.data(), isList.data(), props, v))
            return fail(wrongValueCount(headerLines + before + i + 1, b, e, isList.data(), props));
        ++linesRead;
        shift->apply(v[0], v[1], v[2]);
        float f[3];
        if (!textnumbers::toFiniteFloat(v[0], f[0]) || !textnumbers::toFiniteFloat(v[1], f[1])
            || !textnumbers::toFiniteFloat(v[2], f[2]))
            continue;
        if (!pointarrays::resizeArray(cloud.positions, 3 * (kept + 1))
            || (colours && !pointarrays::resizeArray(cloud.colors, 3 * (kept + 1))))
            return fail(pointarrays::notEnoughMemory(count));
        for (int c = 0; c < 3; ++c) cloud.positions[3 * kept + c] = f[c];
        if (colours)
            for (int c = 0; c < 3; ++c) cloud.colors[3 * kept + c] = textnumbers::lowByteOfTruncated(v[3 + c]);
        ++kept;
    }

    const VertexLineRules rules{role.data(), isList.data(), props, plain, colours, shift, headerLines + before};
    std::vector<VertexSlice> slices;
    std::optional<WorkerTeam> team;
    std::vector<std::pair<qsizetype, qint64>> ahead;  // where the next piece's slices begin, and their lines
    if (i < count && i == linesRead) {
        LinePieces pieces(lines, kAsciiPiece);
        LinePieces::Result piece = pieces.first();
        // One thread per core, the calling one among them, kept for all the pieces.
        const std::size_t firstSlices = std::size_t((pieces.size() + kAsciiSlice - 1) / kAsciiSlice);
        team.emplace(std::min(usableCores(), std::max<std::size_t>(firstSlices, 1)) - 1);
        for (; piece == LinePieces::Result::Piece; piece = pieces.advance()) {
            const char* d = pieces.data();
            const qsizetype take = pieces.size();
            const std::size_t sliceCount = std::size_t((take + kAsciiSlice - 1) / kAsciiSlice);
            if (slices.size() < sliceCount) slices.resize(sliceCount);
            // The lines that start in each slice: counted while the piece before was parsed,
            // or now on every core.
            if (ahead.size() == sliceCount) {
                for (std::size_t k = 0; k < sliceCount; ++k) {
                    slices[k].begin = ahead[k].first;
                    slices[k].lines = ahead[k].second;
                }
            } else {
                team->run(sliceCount, [&](std::size_t k) {
                    LinePieces::sliceLines(d, take, kAsciiSlice, k, slices[k].begin, slices[k].lines);
                });
            }
            ahead.clear();
            qint64 inPiece = 0;
            for (std::size_t k = 0; k < sliceCount; ++k) {
                slices[k].first = i + inPiece;
                inPiece += slices[k].lines;
            }
            const qint64 vertexLines = std::min(inPiece, count - i);
            if (!reportBefore(i + vertexLines)) return fail(QStringLiteral("Cancelled"));
            // Never past the declared count, which the reservation already holds. The slices
            // write the new room themselves, each where its vertices go.
            if (!pointarrays::resizeUninitialised(cloud.positions, 3 * (kept + vertexLines))
                || (colours && !pointarrays::resizeUninitialised(cloud.colors, 3 * (kept + vertexLines))))
                return fail(pointarrays::notEnoughMemory(count));
            for (std::size_t k = 0; k < sliceCount; ++k) {
                const qsizetype at = kept + qsizetype(std::min(slices[k].first - i, vertexLines));
                slices[k].pos = cloud.positions.data() + 3 * at;
                slices[k].col = colours ? cloud.colors.data() + 3 * at : nullptr;
            }
            const auto parseSlice = [&](std::size_t k) { parseVertexSlice(d, take, count, rules, slices[k]); };
            // The next piece is read (and its slices' lines counted) only when the vertices go on
            // past this one.
            const auto readAhead = [&pieces, &ahead]() {
                pieces.readNext();
                if (!pieces.nextReady()) return;
                ahead.resize(std::size_t((pieces.nextSize() + kAsciiSlice - 1) / kAsciiSlice));
                for (std::size_t k = 0; k < ahead.size(); ++k)
                    LinePieces::sliceLines(pieces.nextData(), pieces.nextSize(), kAsciiSlice, k, ahead[k].first,
                                           ahead[k].second);
            };
            if (pieces.last() || i + inPiece >= count)
                team->run(sliceCount, parseSlice);
            else
                team->run(sliceCount, parseSlice, readAhead);
            for (std::size_t k = 0; k < sliceCount; ++k) {
                const VertexSlice& slice = slices[k];
                if (!slice.error.isEmpty()) return fail(slice.error);
                float* to = cloud.positions.data() + 3 * kept;
                if (slice.kept > 0 && slice.pos != to) {
                    std::memmove(to, slice.pos, std::size_t(3 * slice.kept) * sizeof(float));
                    if (colours) std::memmove(cloud.colors.data() + 3 * kept, slice.col, std::size_t(3 * slice.kept));
                }
                kept += slice.kept;
            }
            i += vertexLines;
            linesRead += vertexLines;
            if (i >= count) break;
        }
        if (piece == LinePieces::Result::TooLong) return fail(QStringLiteral("Line too long"));
        if (piece == LinePieces::Result::Failed) return fail(pieces.error());
    }
    // A file cut short fails like the binary form does: part of a cloud is not handed over as if
    // it were the whole.
    if (linesRead < count) return fail(pointarrays::endsEarly(linesRead, count));
    cloud.positions.resize(3 * kept);
    if (colours) cloud.colors.resize(3 * kept);
    if (kept == 0) return fail(QStringLiteral("No finite vertex coordinates"));
    // Every vertex kept is finite; the team, when the vertices came in pieces, bounds them.
    pointarrays::Bounds bounds;
    if (team && pointarrays::finiteBounds(cloud.positions.constData(), kept, bounds, *team)) {
        cloud.boundsMin = QVector3D(bounds.lo[0], bounds.lo[1], bounds.lo[2]);
        cloud.boundsMax = QVector3D(bounds.hi[0], bounds.hi[1], bounds.hi[2]);
    } else {
        cloud.updateBounds();
    }
    return cloud;
}

}  // namespace

int plyPropertyIndex(const PlyElement& element, const QString& name)
{
    for (int i = 0; i < element.properties.size(); ++i)
        if (element.properties[i].name == name) return i;
    return -1;
}

double readPlyBinaryValue(const unsigned char* record, const QList<int>& offsets, const PlyElement& element, int index)
{
    const PlyProperty& p = element.properties[index];
    const unsigned char* b = record + offsets[index];
    if (p.isFloat) {
        if (p.size == 4) {
            const quint32 bits = qFromLittleEndian<quint32>(b);
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        if (p.size == 8) {
            const quint64 bits = qFromLittleEndian<quint64>(b);
            double d;
            std::memcpy(&d, &bits, 8);
            return d;
        }
        return 0.0;
    }
    return integerValue(b, p.size, p.isSigned);
}

std::optional<PointCloud> readPly(const QString& path, QString* error, const ProgressCallback& progress,
                                  CoordinateShift* shift)
{
    const Failure fail{error};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return fail(QStringLiteral("Cannot open file"));

    std::vector<char> buf(std::size_t(kMaxHeaderLine + 2));
    qint64 len = 0;
    if (readHeaderLine(file, buf, len) != HeaderRead::Line) return fail(QStringLiteral("Not a PLY file"));
    qint64 lineLen = len;
    if (buf[std::size_t(lineLen - 1)] == '\n') --lineLen;
    if (lineLen < 3 || std::memcmp(buf.data(), "ply", 3) != 0) return fail(QStringLiteral("Not a PLY file"));

    bool ascii = false;
    bool binary = false;
    QList<PlyElement> elements;
    Tokens tokens;
    qint64 headerBytes = len;
    qint64 headerLines = 1;  // to number the body's lines in messages
    for (;;) {
        const HeaderRead hr = readHeaderLine(file, buf, len);
        if (hr == HeaderRead::End) break;
        ++headerLines;
        headerBytes += len;
        if (hr == HeaderRead::TooLong || headerBytes > kMaxHeaderBytes) return fail(QStringLiteral("PLY header too long"));
        textnumbers::splitTokens(buf.data(), buf.data() + len, tokens);
        if (tokens.empty()) continue;
        const std::string_view key = tokens[0];
        if (key == "end_header") break;
        if (key == "format") {
            const std::string_view f = tokens.size() > 1 ? tokens[1] : std::string_view();
            ascii = f == "ascii";
            binary = f.substr(0, 6) == "binary";
            if (binary && f.find("big") != std::string_view::npos)
                return fail(QStringLiteral("Big-endian PLY not supported"));
        } else if (key == "element") {
            PlyElement el;
            if (tokens.size() > 1) el.name = tokenText(tokens[1]);
            std::int64_t n = 0;
            if (tokens.size() > 2) {
                if (!textnumbers::parseInt64(tokens[2].data(), tokens[2].data() + tokens[2].size(), n) || n < 0) n = -1;
            }
            el.count = n;
            elements.append(el);
        } else if (key == "property") {
            if (elements.isEmpty()) continue;
            const std::string_view type = tokens.size() > 1 ? tokens[1] : std::string_view();
            PlyProperty prop;
            if (type == "list") {
                prop.name = QStringLiteral("__list__");
                ScalarType ct, it;
                const std::string_view cts = tokens.size() > 2 ? tokens[2] : std::string_view();
                const std::string_view its = tokens.size() > 3 ? tokens[3] : std::string_view();
                prop.listTypes = (tokenText(cts) + QLatin1Char(' ') + tokenText(its)).trimmed();
                if (scalarType(cts, ct) && scalarType(its, it)) {
                    prop.listCountSize = ct.size;
                    prop.listCountFloat = ct.isFloat;
                    prop.listCountSigned = ct.isSigned;
                    prop.listItemSize = it.size;
                }
            } else {
                ScalarType t;
                if (!scalarType(type, t)) return fail(QStringLiteral("Unknown property type: %1").arg(tokenText(type)));
                prop.isFloat = t.isFloat;
                prop.size = t.size;
                prop.isSigned = t.isSigned;
                if (tokens.size() > 2) prop.name = tokenText(tokens[2]);
            }
            elements.last().properties.append(prop);
        }
    }

    int vi = -1;
    for (int i = 0; i < elements.size(); ++i)
        if (elements[i].name == QLatin1String("vertex")) {
            vi = i;
            break;
        }
    if (vi >= 0 && elements[vi].count < 0) return fail(QStringLiteral("Invalid vertex count"));
    if (vi < 0 || elements[vi].count < 1) return fail(QStringLiteral("No vertex element"));
    const PlyElement& vertex = elements[vi];
    int idx[6] = {plyPropertyIndex(vertex, QStringLiteral("x")), plyPropertyIndex(vertex, QStringLiteral("y")),
                  plyPropertyIndex(vertex, QStringLiteral("z")), plyPropertyIndex(vertex, QStringLiteral("red")),
                  plyPropertyIndex(vertex, QStringLiteral("green")), plyPropertyIndex(vertex, QStringLiteral("blue"))};
    if (idx[0] < 0 || idx[1] < 0 || idx[2] < 0) return fail(QStringLiteral("Missing x/y/z properties"));
    if (idx[3] < 0) idx[3] = plyPropertyIndex(vertex, QStringLiteral("r"));
    if (idx[4] < 0) idx[4] = plyPropertyIndex(vertex, QStringLiteral("g"));
    if (idx[5] < 0) idx[5] = plyPropertyIndex(vertex, QStringLiteral("b"));
    const bool colours = idx[3] >= 0 && idx[4] >= 0 && idx[5] >= 0;
    if (!ascii && !binary) return fail(QStringLiteral("Unknown PLY format"));

    if (binary) return readBinaryBody(file, elements, vi, idx, colours, progress, fail, shift);
    return readAsciiBody(file, elements, vi, idx, colours, progress, fail, shift, headerLines);
}
