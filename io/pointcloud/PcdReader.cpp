#include "io/pointcloud/PcdReader.h"

#include "io/pointcloud/ChunkedLineReader.h"
#include "io/pointcloud/FiniteBounds.h"
#include "io/pointcloud/Lzf.h"
#include "io/pointcloud/PointArrays.h"
#include "io/pointcloud/TextNumbers.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

using ChunkReader = ChunkedLineReader;

namespace {

void setError(QString* error, const QString& message)
{
    if (error) *error = message;
}

// A FIELDS line with more names than this is not a point record anyone writes; refusing it keeps
// the per-point field walk bounded.
constexpr int kMaxFields = 4096;
// Record strides beyond this cannot be summed safely and no file holds them.
constexpr std::int64_t kMaxStride = std::int64_t(1) << 40;
// No header or data line of a real file comes near this; a longer one is damage.
constexpr qsizetype kMaxLine = qsizetype(16) << 20;
// The most bytes of points one byte of a compressed body may make (see readCompressed).
constexpr std::uint64_t kMaxPointBytesPerPackedByte = 32;

struct Field {
    std::string name;
    std::int64_t size = 4;
    char type = 'F';
    std::int64_t count = 1;
};

enum Role { Other, X, Y, Z, Rgb, R, G, B, RoleCount };

struct Header {
    std::vector<Field> fields;
    std::int64_t points = 0;
    std::string dataType;
    bool bad = false;
};

void tokenize(std::string_view line, std::vector<std::string_view>& out)
{
    textnumbers::splitTokens(line.data(), line.data() + line.size(), out);
}

// Numbers of the data section: the token must begin with one; what trails it is ignored.
bool tokenToDouble(std::string_view token, double& value)
{
    const char* p = token.data();
    return textnumbers::parseLeadingDouble(p, p + token.size(), value);
}

bool tokenToInt64(std::string_view token, std::int64_t& value)
{
    const char* p = token.data();
    return textnumbers::parseLeadingInt64(p, p + token.size(), value);
}

bool headerInt(std::string_view token, std::int64_t lo, std::int64_t hi, std::int64_t& out)
{
    std::int64_t v = 0;
    if (!tokenToInt64(token, v) || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Reads header lines up to and including DATA (or to the end of the file).
bool readHeader(ChunkReader& reader, Header& h)
{
    std::vector<std::string_view> tokens;
    std::string_view line;
    constexpr std::int64_t intMax = std::numeric_limits<int>::max();
    while (reader.nextLine(line)) {
        tokenize(line, tokens);
        if (tokens.size() < 2) continue;
        const std::string_view key = tokens[0];
        const size_t given = tokens.size() - 1;
        if (key == "FIELDS") {
            if (given > size_t(kMaxFields)) {
                h.bad = true;
                return true;
            }
            h.fields.assign(given, Field());
            for (size_t i = 0; i < given; ++i) h.fields[i].name = std::string(tokens[i + 1]);
        } else if (key == "SIZE" || key == "COUNT") {
            const bool isSize = key == "SIZE";
            const size_t n = std::min(given, h.fields.size());
            for (size_t i = 0; i < n; ++i) {
                // Negative sizes and counts would move field offsets backwards out of the record.
                if (!headerInt(tokens[i + 1], 0, intMax, isSize ? h.fields[i].size : h.fields[i].count)) {
                    h.bad = true;
                    return true;
                }
            }
        } else if (key == "TYPE") {
            const size_t n = std::min(given, h.fields.size());
            for (size_t i = 0; i < n; ++i) h.fields[i].type = tokens[i + 1].empty() ? 'F' : tokens[i + 1][0];
        } else if (key == "POINTS") {
            if (!headerInt(tokens[1], std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max(), h.points)) {
                h.bad = true;
                return true;
            }
        } else if (key == "DATA") {
            h.dataType = std::string(tokens[1]);
            return true;
        }
    }
    return !reader.failed();
}

bool sameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char ca = (a[i] >= 'A' && a[i] <= 'Z') ? char(a[i] + 32) : a[i];
        if (ca != b[i]) return false;
    }
    return true;
}

// The names each role answers to. A packed colour with an alpha byte (rgba) is read like rgb;
// the alpha is not kept. Files converted from PLY name the components as PLY does.
struct RoleNames {
    int role;
    std::string_view names[4];  // unused places stay empty
};
const RoleNames kRoleNames[] = {
    {X, {"x"}}, {Y, {"y"}}, {Z, {"z"}}, {Rgb, {"rgb", "rgba"}}, {R, {"r", "red"}}, {G, {"g", "green"}}, {B, {"b", "blue"}},
};

// The first field carrying one of the role's names; writers that spell the names in capitals
// (X Y Z, RGB) are matched when no field carries an exact lower-case name.
void findRoles(const std::vector<Field>& fields, int (&index)[RoleCount])
{
    for (int& i : index) i = -1;
    for (const RoleNames& entry : kRoleNames) {
        int& found = index[entry.role];
        for (int pass = 0; pass < 2 && found < 0; ++pass)
            for (size_t i = 0; i < fields.size() && found < 0; ++i)
                for (std::string_view name : entry.names)
                    if (!name.empty() && (pass == 0 ? fields[i].name == name : sameNoCase(fields[i].name, name))) {
                        found = int(i);
                        break;
                    }
    }
}

bool toFloat(double v, float& out)
{
    if (!(std::fabs(v) <= double(std::numeric_limits<float>::max()))) return false;
    out = float(v);
    return true;
}

// Collects accepted points into pre-sized arrays; colours survive only when every point had one.
struct Output {
    PointCloud cloud;
    float* pos = nullptr;
    std::uint8_t* col = nullptr;
    qsizetype kept = 0;
    bool colorsComplete = true;
    CoordinateShift* shift = nullptr;  // what the import subtracts, when it subtracts anything
    // Bounds gathered while decoding (binary data), so that finish() needs no pass of its own;
    // the same strict comparisons as PointCloud::updateBounds over the same finite points.
    bool boundsTracked = false;
    pointarrays::Bounds bounds;

    // Room for `capacity` points, written from the start; false with the message when the memory
    // is not there.
    bool size(qsizetype capacity, bool withColors, QString* error)
    {
        cloud.positions = pointarrays::uninitialisedArray<float>(capacity * 3);
        if (withColors) cloud.colors = pointarrays::uninitialisedArray<std::uint8_t>(capacity * 3);
        if (capacity > 0 && (cloud.positions.isEmpty() || (withColors && cloud.colors.isEmpty()))) {
            cloud = PointCloud();
            setError(error, pointarrays::notEnoughMemory(capacity));
            return false;
        }
        pos = cloud.positions.data();
        if (withColors && capacity > 0)
            col = cloud.colors.data();
        else
            colorsComplete = false;
        return true;
    }
    // Room for n more points behind those kept.
    bool roomFor(qsizetype n, QString* error)
    {
        const qsizetype need = (kept + n) * 3;
        if (need <= cloud.positions.size() && (!col || need <= cloud.colors.size())) return true;
        if (!pointarrays::resizeArray(cloud.positions, need) || (col && !pointarrays::resizeArray(cloud.colors, need))) {
            setError(error, pointarrays::notEnoughMemory(kept + n));
            return false;
        }
        pos = cloud.positions.data();
        if (col) col = cloud.colors.data();
        return true;
    }
    void finish()
    {
        cloud.positions.resize(kept * 3);
        if (colorsComplete)
            cloud.colors.resize(kept * 3);
        else
            cloud.colors = QVector<std::uint8_t>();
        pointarrays::releaseSlack(cloud.positions);
        pointarrays::releaseSlack(cloud.colors);
        if (boundsTracked && kept > 0) {
            cloud.boundsMin = QVector3D(bounds.lo[0], bounds.lo[1], bounds.lo[2]);
            cloud.boundsMax = QVector3D(bounds.hi[0], bounds.hi[1], bounds.hi[2]);
        } else {
            cloud.updateBounds();
        }
    }
};

// Where one field's first element lies for point i: block + offset + i * step.
struct Slot {
    int kind = 0;  // coordinates: 1 float32, 2 float64; rgb: 1 packed 32 bits; r/g/b: 1 one byte
    std::int64_t offset = 0;
    std::int64_t step = 0;
};

struct BinaryLayout {
    Slot slot[RoleCount];
    bool hasColor = false;
};

BinaryLayout binaryLayout(const std::vector<Field>& fields, const int (&index)[RoleCount])
{
    BinaryLayout l;
    for (int role = X; role < RoleCount; ++role) {
        const int i = index[role];
        if (i < 0 || fields[size_t(i)].count < 1) continue;
        const Field& f = fields[size_t(i)];
        if (role <= Z)
            l.slot[role].kind = (f.size == 4 && f.type == 'F') ? 1 : f.size == 8 ? 2 : 0;
        else if (role == Rgb)
            l.slot[role].kind = f.size == 4 ? 1 : 0;
        else
            l.slot[role].kind = f.size == 1 ? 1 : 0;
    }
    l.hasColor = l.slot[Rgb].kind || (l.slot[R].kind && l.slot[G].kind && l.slot[B].kind);
    return l;
}

template <int Kind>
double coord(const char* p)
{
    if constexpr (Kind == 1) {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    } else if constexpr (Kind == 2) {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    } else {
        (void)p;
        return 0.0;
    }
}

double coord(int kind, const char* p)
{
    return kind == 1 ? coord<1>(p) : kind == 2 ? coord<2>(p) : 0.0;
}

// Float32 coordinates, the common case, get their own loop; other kinds go through the switch.
template <bool Float32, bool Shifted>
void decodeBinary(const char* block, std::int64_t n, const BinaryLayout& l, Output& out)
{
    const Slot& sx = l.slot[X];
    const Slot& sy = l.slot[Y];
    const Slot& sz = l.slot[Z];
    float* pos = out.pos + out.kept * 3;
    std::uint8_t* col = out.col ? out.col + out.kept * 3 : nullptr;
    const bool packed = l.slot[Rgb].kind != 0;
    float lo[3] = {out.bounds.lo[0], out.bounds.lo[1], out.bounds.lo[2]};
    float hi[3] = {out.bounds.hi[0], out.bounds.hi[1], out.bounds.hi[2]};
    qsizetype kept = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        float x, y, z;
        if constexpr (Float32 && !Shifted) {
            std::memcpy(&x, block + sx.offset + i * sx.step, 4);
            std::memcpy(&y, block + sy.offset + i * sy.step, 4);
            std::memcpy(&z, block + sz.offset + i * sz.step, 4);
        } else {
            double d[3];
            if constexpr (Float32) {
                d[0] = coord<1>(block + sx.offset + i * sx.step);
                d[1] = coord<1>(block + sy.offset + i * sy.step);
                d[2] = coord<1>(block + sz.offset + i * sz.step);
            } else {
                d[0] = coord(sx.kind, block + sx.offset + i * sx.step);
                d[1] = coord(sy.kind, block + sy.offset + i * sy.step);
                d[2] = coord(sz.kind, block + sz.offset + i * sz.step);
            }
            if constexpr (Shifted) out.shift->apply(d[0], d[1], d[2]);
            if (!toFloat(d[0], x) || !toFloat(d[1], y) || !toFloat(d[2], z)) continue;
        }
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) continue;
        pos[0] = x;
        pos[1] = y;
        pos[2] = z;
        pos += 3;
        ++kept;
        if (x < lo[0]) lo[0] = x;
        if (y < lo[1]) lo[1] = y;
        if (z < lo[2]) lo[2] = z;
        if (x > hi[0]) hi[0] = x;
        if (y > hi[1]) hi[1] = y;
        if (z > hi[2]) hi[2] = z;
        if (!col) continue;
        int rgb[3] = {-1, -1, -1};
        if (packed) {
            std::uint32_t v;
            std::memcpy(&v, block + l.slot[Rgb].offset + i * l.slot[Rgb].step, 4);
            rgb[0] = int((v >> 16) & 0xff);
            rgb[1] = int((v >> 8) & 0xff);
            rgb[2] = int(v & 0xff);
        }
        for (int c = 0; c < 3; ++c) {
            const Slot& s = l.slot[R + c];
            if (s.kind) rgb[c] = std::uint8_t(block[s.offset + i * s.step]);
        }
        if (rgb[0] < 0 || rgb[1] < 0 || rgb[2] < 0) {
            out.colorsComplete = false;
        } else {
            col[0] = std::uint8_t(rgb[0]);
            col[1] = std::uint8_t(rgb[1]);
            col[2] = std::uint8_t(rgb[2]);
        }
        col += 3;
    }
    for (int a = 0; a < 3; ++a) {
        out.bounds.lo[a] = lo[a];
        out.bounds.hi[a] = hi[a];
    }
    out.boundsTracked = true;
    out.kept += kept;
}

// The colours a contiguous copy takes along: none, or one packed rgb field.
enum class Colours { None, Packed };

// Records whose x y z are three consecutive float32 fields: each point's coordinates are
// copied as they are and the block's copy is then checked and bounded at once. False, with
// nothing kept, when a point is not finite: the block is then decoded point by point.
template <Colours C>
bool copyContiguous(const char* block, std::int64_t n, const BinaryLayout& l, Output& out)
{
    const std::int64_t stride = l.slot[X].step;
    const char* xyz = block + l.slot[X].offset;
    float* pos = out.pos + out.kept * 3;
    std::uint8_t* col = out.col ? out.col + out.kept * 3 : nullptr;
    // Every point but the block's last is copied with one 16-byte move when the record holds
    // 16 bytes from x on, and its colour with one 4-byte move: the bytes beyond the point land
    // where the next point goes and are overwritten by it.
    const char* rgb = block + l.slot[Rgb].offset;
    const std::int64_t rgbStep = l.slot[Rgb].step;
    const bool wide = stride - l.slot[X].offset >= 16;
    std::int64_t i = 0;
    for (; i + 1 < n; ++i) {
        if (wide) std::memcpy(pos + 3 * i, xyz + i * stride, 16);
        else std::memcpy(pos + 3 * i, xyz + i * stride, 12);
        if constexpr (C == Colours::Packed) {
            std::uint32_t v;
            std::memcpy(&v, rgb + i * rgbStep, 4);
            const std::uint8_t bytes[4] = {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), 0};
            std::memcpy(col + 3 * i, bytes, 4);
        }
    }
    if (i < n) {
        std::memcpy(pos + 3 * i, xyz + i * stride, 12);
        if constexpr (C == Colours::Packed) {
            std::uint32_t v;
            std::memcpy(&v, rgb + i * rgbStep, 4);
            col[3 * i] = std::uint8_t(v >> 16);
            col[3 * i + 1] = std::uint8_t(v >> 8);
            col[3 * i + 2] = std::uint8_t(v);
        }
    }
    if (!pointarrays::finiteBounds(pos, qsizetype(n), out.bounds)) return false;
    out.boundsTracked = true;
    out.kept += qsizetype(n);
    return true;
}

void decodeBinary(const char* block, std::int64_t n, const BinaryLayout& l, Output& out)
{
    const bool float32 = l.slot[X].kind == 1 && l.slot[Y].kind == 1 && l.slot[Z].kind == 1;
    // The first finite point settles the import's offset; a cloud that needs none keeps the
    // plain loads.
    for (std::int64_t i = 0; out.shift && out.shift->pending() && i < n; ++i) {
        double d[3];
        for (int a = 0; a < 3; ++a) d[a] = coord(l.slot[X + a].kind, block + l.slot[X + a].offset + i * l.slot[X + a].step);
        out.shift->apply(d[0], d[1], d[2]);
    }
    if (out.shift && out.shift->shifted()) {
        float32 ? decodeBinary<true, true>(block, n, l, out) : decodeBinary<false, true>(block, n, l, out);
        return;
    }
    const bool packedOnly = l.slot[Rgb].kind != 0 && !l.slot[R].kind && !l.slot[G].kind && !l.slot[B].kind;
    const bool contiguous = float32 && l.slot[Y].offset == l.slot[X].offset + 4
                            && l.slot[Z].offset == l.slot[X].offset + 8 && l.slot[Y].step == l.slot[X].step
                            && l.slot[Z].step == l.slot[X].step;
    if (contiguous && !out.col && copyContiguous<Colours::None>(block, n, l, out)) return;
    if (contiguous && out.col && packedOnly && copyContiguous<Colours::Packed>(block, n, l, out)) return;
    float32 ? decodeBinary<true, false>(block, n, l, out) : decodeBinary<false, false>(block, n, l, out);
}

bool readBinary(ChunkReader& reader, const Header& h, const int (&idx)[RoleCount], std::int64_t stride,
                const BinaryLayout& layout, Output& out, QString* error)
{
    // The records must all be there before anything is allocated: a file cut short fails, and
    // the arrays are never sized by a POINTS the file cannot back.
    const qint64 remaining = std::max<qint64>(reader.remaining(), 0);
    if (remaining / stride < h.points) {
        setError(error, pointarrays::endsEarly(remaining / stride, h.points));
        return false;
    }
    const std::int64_t n = h.points;
    if (!out.size(qsizetype(n), layout.hasColor, error)) return false;
    BinaryLayout chunk = layout;
    std::int64_t offset = 0;
    for (int role = X; role < RoleCount; ++role) chunk.slot[role].step = stride;
    // Field offsets inside the record.
    std::vector<std::int64_t> fieldOffset(h.fields.size());
    for (size_t i = 0; i < h.fields.size(); ++i) {
        fieldOffset[i] = offset;
        offset += h.fields[i].size * h.fields[i].count;
    }
    for (int role = X; role < RoleCount; ++role)
        if (idx[role] >= 0) chunk.slot[role].offset = fieldOffset[size_t(idx[role])];

    std::int64_t left = n;
    while (left > 0) {
        if (!reader.fill(qsizetype(stride))) {
            setError(error, reader.error());
            return false;
        }
        const std::int64_t whole = std::min<std::int64_t>(left, reader.available() / stride);
        if (whole == 0) break;
        decodeBinary(reader.data(), whole, chunk, out);
        reader.consume(qsizetype(whole * stride));
        left -= whole;
    }
    return true;
}

// Points kept from a decompressed block, counted before the arrays are made so that they are
// made once, at their final size.
std::int64_t countKept(const char* block, std::int64_t n, const BinaryLayout& l)
{
    const Slot* s[3] = {&l.slot[X], &l.slot[Y], &l.slot[Z]};
    std::int64_t kept = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        bool ok = true;
        for (int a = 0; a < 3 && ok; ++a) {
            float v;
            ok = toFloat(coord(s[a]->kind, block + s[a]->offset + i * s[a]->step), v) && std::isfinite(v);
        }
        kept += ok;
    }
    return kept;
}

// A block whose x y z are float32 columns is decoded window by window and spread straight into
// the cloud's arrays, so that the unpacked block is never held whole. Read as it comes from the
// file, points are written at their index and those the binary decoding would drop (a
// coordinate that is not finite) are taken out in one pass at the end, when there are any; a
// block whose points must be counted first is held packed and decoded twice instead.
namespace streamed {

// The farthest an LZF reference reaches back, which the window keeps of what it decoded.
constexpr std::size_t kReach = 8192;
// Decoded bytes spread into the arrays at a time: the window stays in the core's own cache.
constexpr std::size_t kStep = std::size_t(128) << 10;
// Room for one instruction begun just before the step's end, with the decoder's overshoot.
constexpr std::size_t kWindow = kReach + kStep + 512;
// Packed bytes asked of the file at a time.
constexpr std::int64_t kInputStep = std::int64_t(1) << 20;

struct Column {
    int role = Other;
    std::uint64_t start = 0;  // where the field's values begin in the block
    std::uint64_t step = 0;   // bytes from one point's value to the next
    std::uint64_t bytes = 0;  // bytes of the first element, which is the one read
    std::int64_t next = 0;    // the first point not yet spread
};

// Spreads the values of points [first, last) from `src` (the first one's value) into the arrays.
void spread(const Column& c, const unsigned char* src, std::int64_t first, std::int64_t last, const BinaryLayout& l,
            Output& out)
{
    const std::size_t step = std::size_t(c.step);
    const std::int64_t n = last - first;
    if (c.role <= Z) {
        float* pos = out.pos + first * 3 + (c.role - X);
        for (std::int64_t i = 0; i < n; ++i) std::memcpy(pos + 3 * i, src + std::size_t(i) * step, 4);
    } else if (c.role == Rgb) {
        // A component field of its own wins over the packed value, whichever comes first.
        std::uint8_t* col = out.col + first * 3;
        const bool keep[3] = {!l.slot[R].kind, !l.slot[G].kind, !l.slot[B].kind};
        if (keep[0] && keep[1] && keep[2]) {
            for (std::int64_t i = 0; i < n; ++i) {
                std::uint32_t v;
                std::memcpy(&v, src + std::size_t(i) * step, 4);
                col[3 * i] = std::uint8_t(v >> 16);
                col[3 * i + 1] = std::uint8_t(v >> 8);
                col[3 * i + 2] = std::uint8_t(v);
            }
        } else {
            for (std::int64_t i = 0; i < n; ++i) {
                std::uint32_t v;
                std::memcpy(&v, src + std::size_t(i) * step, 4);
                for (int k = 0; k < 3; ++k)
                    if (keep[k]) col[3 * i + k] = std::uint8_t(v >> (16 - 8 * k));
            }
        }
    } else {
        std::uint8_t* col = out.col + first * 3 + (c.role - R);
        for (std::int64_t i = 0; i < n; ++i) col[3 * i] = src[std::size_t(i) * step];
    }
}

// Points [first, last) have all three coordinates: they are shifted and bounded as the binary
// decoding does it, in order; those it would drop are counted, and a shifted point that would
// no longer be a float is made not finite so that the final pass drops it too.
void settle(std::int64_t first, std::int64_t last, Output& out, std::int64_t& dropped)
{
    float* p = out.pos + first * 3;
    const std::int64_t n = last - first;
    for (std::int64_t i = 0; out.shift && out.shift->pending() && i < n; ++i) {
        double d[3] = {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
        out.shift->apply(d[0], d[1], d[2]);
    }
    const bool shifted = out.shift && out.shift->shifted();
    if (!shifted && pointarrays::finiteBounds(p, qsizetype(n), out.bounds)) return;
    float lo[3] = {out.bounds.lo[0], out.bounds.lo[1], out.bounds.lo[2]};
    float hi[3] = {out.bounds.hi[0], out.bounds.hi[1], out.bounds.hi[2]};
    for (std::int64_t i = 0; i < n; ++i) {
        float* q = p + 3 * i;
        if (shifted) {
            double d[3] = {q[0], q[1], q[2]};
            out.shift->apply(d[0], d[1], d[2]);
            float f[3];
            if (!toFloat(d[0], f[0]) || !toFloat(d[1], f[1]) || !toFloat(d[2], f[2])) {
                q[0] = std::numeric_limits<float>::quiet_NaN();
                ++dropped;
                continue;
            }
            q[0] = f[0];
            q[1] = f[1];
            q[2] = f[2];
        }
        if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2])) {
            ++dropped;
            continue;
        }
        for (int a = 0; a < 3; ++a) {
            if (q[a] < lo[a]) lo[a] = q[a];
            if (q[a] > hi[a]) hi[a] = q[a];
        }
    }
    for (int a = 0; a < 3; ++a) {
        out.bounds.lo[a] = lo[a];
        out.bounds.hi[a] = hi[a];
    }
}

// Moves the points kept to the front of the arrays, in order.
qsizetype dropNonFinite(std::int64_t n, Output& out)
{
    qsizetype kept = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const float* q = out.pos + 3 * i;
        if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2])) continue;
        if (kept != i) {
            std::memmove(out.pos + 3 * kept, q, 12);
            if (out.col) std::memmove(out.col + 3 * kept, out.col + 3 * i, 3);
        }
        ++kept;
    }
    return kept;
}

// The columns read (colours only into arrays that take them), in the order the block holds
// them, and which of them completes each point: the coordinate column that comes last.
std::vector<Column> columnsInOrder(const BinaryLayout& columns, bool withColours, int& completing)
{
    std::vector<Column> order;
    for (int role = X; role < RoleCount; ++role) {
        const Slot& s = columns.slot[role];
        if (!s.kind || (role > Z && !withColours)) continue;
        Column c;
        c.role = role;
        c.start = std::uint64_t(s.offset);
        c.step = std::uint64_t(s.step);
        c.bytes = role <= Rgb ? 4 : 1;
        order.push_back(c);
    }
    std::sort(order.begin(), order.end(), [](const Column& a, const Column& b) { return a.start < b.start; });
    completing = -1;
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i].role <= Z) completing = int(i);
    return order;
}

// Points [first, last) of a column whose values the window holds whole, once decoding reached
// `decoded` bytes of the block; false when there are none yet.
bool decodedPoints(const Column& c, std::uint64_t decoded, std::int64_t n, std::int64_t& last)
{
    if (c.next >= n || decoded < c.start + c.bytes) return false;
    last = std::min<std::int64_t>(n, std::int64_t((decoded - c.start - c.bytes) / c.step) + 1);
    return last > c.next;
}

// Decodes the packed block window by window, calling step(window, base, decoded) after each:
// the window then holds the block's bytes from `base` up to `decoded`, and at least the last
// kReach of them again after the next step. With `inMemory` the whole packed block is at
// reader.data() and stays there; otherwise it is read and consumed piece by piece.
template <typename Step>
bool decodeBlock(ChunkReader& reader, bool inMemory, std::uint64_t packed, std::uint64_t unpacked,
                 std::int64_t points, unsigned char* window, Step&& step, QString* error)
{
    std::uint64_t base = 0;  // where window[0] lies in the block
    std::size_t op = 0;      // bytes decoded into the window
    std::uint64_t left = packed;  // packed bytes not yet decoded
    for (;;) {
        const std::int64_t want = std::int64_t(std::min<std::uint64_t>(left, kInputStep));
        if (!inMemory && reader.available() < want && !reader.fill(qsizetype(want))) {
            setError(error, reader.error());
            return false;
        }
        const std::size_t avail =
            inMemory ? std::size_t(packed) : std::size_t(std::min<std::uint64_t>(std::uint64_t(reader.available()), left));
        const bool last = avail == left;
        if (!last && std::int64_t(avail) < want) {  // the file shrank while it was read
            setError(error, pointarrays::endsEarly(0, points));
            return false;
        }
        const auto* in = reinterpret_cast<const unsigned char*>(reader.data());
        std::size_t ip = 0;
        LzfStop stop;
        for (;;) {
            const std::size_t end = std::size_t(std::min<std::uint64_t>(kWindow, unpacked - base));
            stop = lzfDecompressSome(in, avail, last, ip, window, end, kReach + kStep, op);
            if (stop == LzfStop::Damaged) {
                setError(error, QStringLiteral("Bad PCD compressed data"));
                return false;
            }
            step(window, base, base + op);
            if (stop != LzfStop::OutputStop) break;
            std::memmove(window, window + op - kReach, kReach);
            base += op - kReach;
            op = kReach;
        }
        if (!inMemory) reader.consume(qsizetype(ip));
        left -= ip;
        if (stop == LzfStop::End) break;
    }
    if (base + op != unpacked) {
        setError(error, QStringLiteral("Bad PCD compressed data"));
        return false;
    }
    return true;
}

std::unique_ptr<unsigned char[]> newWindow() { return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[kWindow]); }

// Reads the packed block (its sizes already read and checked) into arrays made for every point,
// as it comes from the file.
bool read(ChunkReader& reader, const Header& h, const BinaryLayout& columns, std::uint64_t packed,
          std::uint64_t unpacked, Output& out, QString* error)
{
    int completing = -1;
    std::vector<Column> order = columnsInOrder(columns, out.col != nullptr, completing);
    const auto window = newWindow();
    if (!window) {
        setError(error, pointarrays::notEnoughMemory(h.points));
        return false;
    }
    const std::int64_t n = h.points;
    std::int64_t dropped = 0;
    auto step = [&](const unsigned char* w, std::uint64_t base, std::uint64_t decoded) {
        for (size_t k = 0; k < order.size(); ++k) {
            Column& c = order[k];
            std::int64_t last = 0;
            if (!decodedPoints(c, decoded, n, last)) continue;
            spread(c, w + (c.start + std::uint64_t(c.next) * c.step - base), c.next, last, columns, out);
            if (int(k) == completing) settle(c.next, last, out, dropped);
            c.next = last;
        }
    };
    if (!decodeBlock(reader, false, packed, unpacked, n, window.get(), step, error)) return false;
    out.kept = dropped ? dropNonFinite(n, out) : qsizetype(n);
    out.boundsTracked = true;
    return true;
}

// Whether bit i of a point set is set.
bool marked(const unsigned char* bits, std::int64_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }

// The points kept from a packed block held whole in the reader (reader.data(), `packed` bytes),
// which are not finite marked in `dropped` (one bit per point); -1 with the message when the
// block is damaged.
std::int64_t countKept(ChunkReader& reader, const Header& h, const BinaryLayout& columns, std::uint64_t packed,
                       std::uint64_t unpacked, unsigned char* window, unsigned char* dropped, QString* error)
{
    int completing = -1;
    std::vector<Column> order = columnsInOrder(columns, false, completing);
    const std::int64_t n = h.points;
    std::int64_t kept = 0;
    auto step = [&](const unsigned char* w, std::uint64_t base, std::uint64_t decoded) {
        for (size_t k = 0; k < order.size(); ++k) {
            Column& c = order[k];
            std::int64_t last = 0;
            if (!decodedPoints(c, decoded, n, last)) continue;
            const unsigned char* src = w + (c.start + std::uint64_t(c.next) * c.step - base);
            for (std::int64_t i = c.next; i < last; ++i, src += c.step) {
                float v;
                std::memcpy(&v, src, 4);
                if (!std::isfinite(v)) dropped[i >> 3] |= static_cast<unsigned char>(1u << (i & 7));
                if (int(k) == completing && !marked(dropped, i)) ++kept;
            }
            c.next = last;
        }
    };
    if (!decodeBlock(reader, true, packed, unpacked, n, window, step, error)) return -1;
    return kept;
}

// Decodes the block held whole in the reader a second time into arrays made for the points
// kept, each value straight to its kept place.
void readKept(ChunkReader& reader, const Header& h, const BinaryLayout& columns, std::uint64_t packed,
              std::uint64_t unpacked, unsigned char* window, const unsigned char* dropped, Output& out)
{
    int completing = -1;
    std::vector<Column> order = columnsInOrder(columns, out.col != nullptr, completing);
    const std::int64_t n = h.points;
    std::vector<std::int64_t> placed(order.size(), 0);  // kept points each column has written
    std::int64_t lost = 0;
    auto step = [&](const unsigned char* w, std::uint64_t base, std::uint64_t decoded) {
        for (size_t k = 0; k < order.size(); ++k) {
            Column& c = order[k];
            std::int64_t last = 0;
            if (!decodedPoints(c, decoded, n, last)) continue;
            const unsigned char* src = w + (c.start + std::uint64_t(c.next) * c.step - base);
            const std::int64_t first = placed[k];
            for (std::int64_t i = c.next; i < last; ++i, src += c.step) {
                if (marked(dropped, i)) continue;
                spread(c, src, placed[k], placed[k] + 1, columns, out);
                ++placed[k];
            }
            if (int(k) == completing) settle(first, placed[k], out, lost);
            c.next = last;
        }
    };
    QString ignored;  // the same bytes decoded without damage a moment ago
    decodeBlock(reader, true, packed, unpacked, n, window, step, &ignored);
    const std::int64_t kept = completing >= 0 ? placed[size_t(completing)] : 0;
    out.kept = lost ? dropNonFinite(kept, out) : qsizetype(kept);
    out.boundsTracked = true;
}

}  // namespace streamed

bool readCompressed(ChunkReader& reader, const Header& h, const int (&idx)[RoleCount], std::int64_t stride,
                    const BinaryLayout& layout, Output& out, QString* error)
{
    const QString bad = QStringLiteral("Bad PCD compressed data");
    if (!reader.fill(8)) {
        setError(error, reader.error());
        return false;
    }
    if (reader.available() < 8) {
        setError(error, pointarrays::endsEarly(0, h.points));
        return false;
    }
    std::uint32_t sizes[2];
    std::memcpy(sizes, reader.data(), 8);
    reader.consume(8);
    const std::uint64_t packed = sizes[0];
    const std::uint64_t unpacked = sizes[1];
    // The block holds every field of every point; an LZF back reference of three bytes yields at
    // most 264, which bounds what a block of this size can expand to.
    if (std::uint64_t(h.points) > unpacked / std::uint64_t(stride)
        || unpacked != std::uint64_t(h.points) * std::uint64_t(stride) || unpacked > packed * 88) {
        setError(error, bad);
        return false;
    }
    if (packed > std::uint64_t(reader.remaining())) {
        setError(error, pointarrays::endsEarly(0, h.points));
        return false;
    }
    // Field-major: all points' values of the first field, then of the second, and so on.
    BinaryLayout columns = layout;
    std::int64_t start = 0;
    for (size_t i = 0; i < h.fields.size(); ++i) {
        const std::int64_t width = h.fields[i].size * h.fields[i].count;
        for (int role = X; role < RoleCount; ++role) {
            if (idx[role] == int(i)) {
                columns.slot[role].offset = start;
                columns.slot[role].step = width;
            }
        }
        start += width * h.points;
    }
    // Float32 coordinates are spread straight from the stream when even every point the header
    // declares stays within the bound on points per packed byte below, so that nothing needs
    // counting first. Blocks that might break the bound, and arrays for every declared point that
    // the memory refuses, are decoded twice from the packed block held whole: counted, then
    // placed into arrays made for the points kept. Other coordinate types are unpacked whole once
    // the points they declare passed that bound.
    const bool float32 = layout.slot[X].kind == 1 && layout.slot[Y].kind == 1 && layout.slot[Z].kind == 1;
    // Narrow fields of repeated values compress to almost nothing, and each point costs 12 or 15
    // bytes however narrow its fields are: unchecked, a file of a megabyte would make hundreds of
    // megabytes of points. Real clouds, even organised ones full of holes, keep far fewer points
    // per byte of the file than this bound allows.
    auto tooLarge = [&](std::int64_t kept) {
        const std::uint64_t pointBytes = std::uint64_t(kept) * (layout.hasColor ? 15u : 12u);
        if (pointBytes <= kMaxPointBytesPerPackedByte * (packed + 8)) return false;
        setError(error, QStringLiteral("Compressed PCD data too large for its file: %1 points from %2 bytes")
                            .arg(kept)
                            .arg(packed + 8));
        return true;
    };
    // Only float32 holes are counted without unpacking the block; for every other coordinate type
    // the declared count settles the bound before anything is read or allocated, so that a bomb
    // costs neither its unpacked size nor the time to unpack it.
    if (!float32 && tooLarge(h.points)) return false;
    if (float32 && std::uint64_t(h.points) * (layout.hasColor ? 15u : 12u) <= kMaxPointBytesPerPackedByte * (packed + 8)
        && out.size(qsizetype(h.points), layout.hasColor, nullptr))
        return streamed::read(reader, h, columns, packed, unpacked, out, error);
    if (!reader.fill(qsizetype(packed))) {
        setError(error, reader.error());
        return false;
    }
    if (float32) {
        // Decoded twice from the packed block: once to count the points kept (a bit for each
        // point marks those dropped), once to place them.
        QByteArray droppedBits;
        const auto window = streamed::newWindow();
        if (!window || !pointarrays::uninitialisedBytes(droppedBits, qsizetype((h.points + 7) / 8))) {
            setError(error, pointarrays::notEnoughMemory(h.points));
            return false;
        }
        auto* bits = reinterpret_cast<unsigned char*>(droppedBits.data());
        std::memset(bits, 0, std::size_t(droppedBits.size()));
        const std::int64_t kept = streamed::countKept(reader, h, columns, packed, unpacked, window.get(), bits, error);
        if (kept < 0 || tooLarge(kept) || !out.size(qsizetype(kept), layout.hasColor, error)) return false;
        streamed::readKept(reader, h, columns, packed, unpacked, window.get(), bits, out);
        reader.consume(qsizetype(packed));
        return true;
    }
    QByteArray block;
    if (!pointarrays::uninitialisedBytes(block, qsizetype(unpacked))) {
        setError(error, pointarrays::notEnoughMemory(h.points));
        return false;
    }
    const size_t got = lzfDecompress(reinterpret_cast<const unsigned char*>(reader.data()), size_t(packed),
                                     reinterpret_cast<unsigned char*>(block.data()), size_t(unpacked));
    if (got != unpacked) {
        setError(error, bad);
        return false;
    }
    reader.consume(qsizetype(packed));

    const std::int64_t kept = countKept(block.constData(), h.points, columns);
    if (!out.size(qsizetype(kept), layout.hasColor, error)) return false;
    // In slices, each with room checked first: the count above and the decoder apply the same
    // rule, and should they ever part, the arrays grow instead of being overrun.
    constexpr std::int64_t kSlice = 65536;
    for (std::int64_t first = 0; first < h.points; first += kSlice) {
        const std::int64_t n = std::min(kSlice, h.points - first);
        if (!out.roomFor(qsizetype(n), error)) return false;
        BinaryLayout slice = columns;
        for (int role = X; role < RoleCount; ++role) slice.slot[role].offset += first * slice.slot[role].step;
        decodeBinary(block.constData(), n, slice, out);
    }
    return true;
}

// Tokens of the ascii data section; line ends are white space like any other. Commas count as
// separators too: some writers put them between the values, and no number contains one.
struct TokenStream {
    ChunkReader& reader;
    const char* p = nullptr;
    const char* end = nullptr;

    static bool separator(char c) { return textnumbers::isSpace(static_cast<unsigned char>(c)) || c == ','; }

    bool next(std::string_view& token)
    {
        for (;;) {
            while (p < end && separator(*p)) ++p;
            if (p < end) {
                const char* start = p;
                while (p < end && !separator(*p)) ++p;
                token = std::string_view(start, size_t(p - start));
                return true;
            }
            std::string_view line;
            if (!reader.nextLine(line)) return false;
            p = line.data();
            end = p + line.size();
        }
    }
};

bool readAscii(ChunkReader& reader, const Header& h, const int (&index)[RoleCount], Output& out,
               QString* error)
{
    std::vector<int> roles(h.fields.size(), Other);
    std::int64_t tokensPerPoint = 0;
    for (size_t i = 0; i < h.fields.size(); ++i) tokensPerPoint += std::max<std::int64_t>(h.fields[i].count, 0);
    for (int role = X; role < RoleCount; ++role)
        if (index[role] >= 0 && roles[size_t(index[role])] == Other) roles[size_t(index[role])] = role;
    const bool rgbFloat = index[Rgb] >= 0 && h.fields[size_t(index[Rgb])].type == 'F';
    const bool withColor = index[Rgb] >= 0 || (index[R] >= 0 && index[G] >= 0 && index[B] >= 0);

    // A point needs at least one byte and one separator per token.
    const qint64 remaining = std::max<qint64>(reader.remaining(), 0);
    const std::int64_t fit = remaining / std::max<std::int64_t>(2 * tokensPerPoint - 1, 1) + 1;
    const qsizetype reserve = qsizetype(std::min(h.points, fit));
    pointarrays::reserveAsHint(out.cloud.positions, reserve * 3);
    if (withColor) pointarrays::reserveAsHint(out.cloud.colors, reserve * 3);
    else out.colorsComplete = false;

    TokenStream tokens{reader};
    std::string_view tok;
    for (std::int64_t pt = 0; pt < h.points; ++pt) {
        double xyz[3] = {0.0, 0.0, 0.0};
        std::int64_t rgb[3] = {-1, -1, -1};
        bool colorBad = false;
        for (size_t f = 0; f < h.fields.size(); ++f) {
            const int role = roles[f];
            for (std::int64_t c = 0; c < h.fields[f].count; ++c) {
                if (!tokens.next(tok)) {
                    setError(error, reader.failed() ? reader.error() : pointarrays::endsEarly(pt, h.points));
                    return false;
                }
                if (role == Other) continue;
                bool ok = true;
                if (role <= Z) {
                    ok = tokenToDouble(tok, xyz[role - X]);
                } else if (role == Rgb) {
                    std::uint32_t packed = 0;
                    if (rgbFloat) {
                        double d = 0.0;
                        float v = 0.0f;
                        ok = tokenToDouble(tok, d) && (std::isnan(d) || toFloat(d, v));
                        if (std::isnan(d)) v = std::numeric_limits<float>::quiet_NaN();
                        std::memcpy(&packed, &v, 4);
                    } else {
                        std::int64_t v = 0;
                        ok = tokenToInt64(tok, v);
                        packed = std::uint32_t(std::uint64_t(v) & 0xffffffffu);
                    }
                    rgb[0] = (packed >> 16) & 0xff;
                    rgb[1] = (packed >> 8) & 0xff;
                    rgb[2] = packed & 0xff;
                } else {
                    double d = 0.0;
                    ok = tokenToDouble(tok, d);
                    if (ok && std::isnan(d)) {
                        colorBad = true;
                    } else if (ok) {
                        // Truncation of anything beyond the int range is undefined; such a value is
                        // no colour at all.
                        ok = std::fabs(d) < 2147483648.0;
                        if (ok) rgb[role - R] = std::int64_t(d);
                    }
                }
                if (!ok) {
                    setError(error, QStringLiteral("Bad PCD data: field %1 of point %2 is not a number in range")
                                        .arg(QString::fromStdString(h.fields[f].name))
                                        .arg(pt + 1));
                    return false;
                }
            }
        }
        if (out.shift) out.shift->apply(xyz[0], xyz[1], xyz[2]);
        float p[3];
        if (!toFloat(xyz[0], p[0]) || !toFloat(xyz[1], p[1]) || !toFloat(xyz[2], p[2]) || !std::isfinite(p[0])
            || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            continue;
        if (!pointarrays::roomFor(out.cloud.positions, 3) || (withColor && !pointarrays::roomFor(out.cloud.colors, 3))) {
            setError(error, pointarrays::notEnoughMemory(out.kept + 1));
            return false;
        }
        out.cloud.positions.append(p[0]);
        out.cloud.positions.append(p[1]);
        out.cloud.positions.append(p[2]);
        ++out.kept;
        if (!withColor) continue;
        if (colorBad || rgb[0] < 0 || rgb[1] < 0 || rgb[2] < 0) {
            out.colorsComplete = false;
            continue;
        }
        for (int c = 0; c < 3; ++c) out.cloud.colors.append(std::uint8_t(rgb[c] & 0xff));
    }
    return true;
}

}  // namespace

std::optional<PointCloud> readPcd(const QString& path, QString* error, CoordinateShift* shift,
                                  const ProgressCallback& progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        setError(error, file.errorString());
        return std::nullopt;
    }
    ChunkReader reader(file, kMaxLine);
    reader.setProgress(progress);
    Header h;
    if (!readHeader(reader, h)) {
        setError(error, reader.error());
        return std::nullopt;
    }
    if (h.bad || h.fields.empty() || h.points <= 0) {
        setError(error, QStringLiteral("Bad PCD header"));
        return std::nullopt;
    }
    int index[RoleCount];
    findRoles(h.fields, index);
    if (index[X] < 0 || index[Y] < 0 || index[Z] < 0) {
        setError(error, QStringLiteral("PCD has no x/y/z fields"));
        return std::nullopt;
    }
    // A coordinate field without elements would make every point the origin without reading a
    // byte, for as many points as the header claims.
    if (h.fields[size_t(index[X])].count < 1 || h.fields[size_t(index[Y])].count < 1
        || h.fields[size_t(index[Z])].count < 1) {
        setError(error, QStringLiteral("Bad PCD header"));
        return std::nullopt;
    }

    Output out;
    out.shift = shift;
    const bool binary = h.dataType == "binary";
    const bool compressed = h.dataType == "binary_compressed";
    if (binary || compressed) {
        std::int64_t stride = 0;
        for (const Field& f : h.fields) {
            const std::int64_t width = f.size * f.count;  // both below 2^31: no overflow
            if (width > kMaxStride || stride > kMaxStride - width) {
                stride = -1;
                break;
            }
            stride += width;
        }
        if (stride <= 0) {
            setError(error, QStringLiteral("Bad PCD stride"));
            return std::nullopt;
        }
        const BinaryLayout layout = binaryLayout(h.fields, index);
        const bool ok = binary ? readBinary(reader, h, index, stride, layout, out, error)
                               : readCompressed(reader, h, index, stride, layout, out, error);
        if (!ok) return std::nullopt;
    } else if (h.dataType == "ascii") {
        if (!readAscii(reader, h, index, out, error)) return std::nullopt;
    } else {
        setError(error, QStringLiteral("Unsupported PCD DATA type: %1").arg(QString::fromStdString(h.dataType)));
        return std::nullopt;
    }
    if (out.kept == 0) {
        setError(error, QStringLiteral("No points parsed"));
        return std::nullopt;
    }
    out.finish();
    return std::move(out.cloud);
}
