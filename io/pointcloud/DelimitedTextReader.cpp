#include "io/pointcloud/DelimitedTextReader.h"

#include "io/pointcloud/ChunkedLineReader.h"
#include "io/pointcloud/FiniteBounds.h"
#include "io/pointcloud/LinePieces.h"
#include "io/pointcloud/PointArrays.h"
#include "io/pointcloud/TextNumbers.h"
#include "geometry/WorkerTeam.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr qsizetype kBatch = 65536;  // points added to the arrays at a time
constexpr int kFastFields = 8;       // columns in use up to which the plain-line path applies

struct Span {
    const char* b;
    const char* e;
    double value;  // valid when known
    bool known;    // the field was read as a number while it was split
};

// A split ASCII line: every field is counted, only those up to the last column in use are kept.
struct ByteFields {
    std::vector<Span> spans;
    int count = 0;
};

// Both line paths (bytes for ASCII lines, QString for the rest) reduce a split line to these.
int fieldCount(const ByteFields& f) { return f.count; }
int fieldCount(const QStringList& f) { return int(f.size()); }
// Fields not read while splitting (blanks, decimal commas, long forms) are rare: kept out of line
// so that the common case stays small enough to inline.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline))
#endif
bool parseSpan(const Span& s, double& v)
{
    return textnumbers::parseNumberField(s.b, s.e, v);
}

inline bool fieldNumber(const ByteFields& f, int i, double& v)
{
    const Span& s = f.spans[std::size_t(i)];
    if (s.known) {
        v = s.value;
        return true;
    }
    return parseSpan(s, v);
}
bool fieldNumber(const QStringList& f, int i, double& v) { return parseNumberField(f.at(i), &v); }

template <typename Fields>
bool coordinates(const Fields& f, const int* cols, int m, double* xyz)
{
    if (m >= fieldCount(f)) return false;
    return fieldNumber(f, cols[0], xyz[0]) && fieldNumber(f, cols[1], xyz[1]) && fieldNumber(f, cols[2], xyz[2]);
}

template <typename Fields>
bool colourValues(const Fields& f, const int* cols, double* rgb)
{
    const int mc = std::max({cols[0], cols[1], cols[2]});
    if (mc >= fieldCount(f)) return false;
    return fieldNumber(f, cols[0], rgb[0]) && fieldNumber(f, cols[1], rgb[1]) && fieldNumber(f, cols[2], rgb[2]);
}

class DelimitedParser {
public:
    void setShift(CoordinateShift* shift) { m_shift = shift; }
    explicit DelimitedParser(const DelimitedImportOptions& o) : m_options(o)
    {
        m_xyzCols[0] = o.x;
        m_xyzCols[1] = o.y;
        m_xyzCols[2] = o.z;
        m_rgbCols[0] = o.r;
        m_rgbCols[1] = o.g;
        m_rgbCols[2] = o.b;
        // No field lies before the first: a negative coordinate column reads no line.
        m_maxCoord = std::min({o.x, o.y, o.z}) < 0 ? -1 : std::max({o.x, o.y, o.z});
        m_readColours = o.r >= 0 && o.g >= 0 && o.b >= 0;
        m_skipHeader = o.hasHeader;
        m_spaceDelimiter = o.delimiter == QLatin1Char(' ');
        m_byteDelimiter = o.delimiter.unicode() < 0x80;
        m_delimiter = char(o.delimiter.unicode() & 0x7F);
        const int keep = std::max({o.x, o.y, o.z, m_readColours ? std::max({o.r, o.g, o.b}) : 0}) + 1;
        m_keep = keep;
        const char d = m_delimiter;
        const bool plainDelimiter = m_byteDelimiter && (d == ',' || d == ';' || d == '|');
        if (m_maxCoord >= 0 && keep <= kFastFields && o.x >= 0 && o.y >= 0 && o.z >= 0)
            m_fast = m_spaceDelimiter ? Fast::Blanks : plainDelimiter ? Fast::Delimiter : Fast::None;
        m_fields.spans.resize(std::size_t(std::clamp(keep, 1, kMaxDelimitedColumns)));
        for (int c = 0; c < 256; ++c) {
            const bool blank = textnumbers::isSpace(static_cast<unsigned char>(c));
            m_separators[0][c] = blank;
            m_separators[1][c] = blank || c == ';';
            m_separators[2][c] = blank || c == ';' || c == ',';
        }
    }

    // False when the line breaks a limit; the message is then in *error.
    bool line(const char* b, const char* e, QString* error)
    {
        if (m_fast != Fast::None && !m_skipHeader) {
            double v[kFastFields];
            if (m_fast == Fast::Blanks ? plainLine<true>(b, e, v) : plainLine<false>(b, e, v)) {
                const double xyz[3] = {v[m_xyzCols[0]], v[m_xyzCols[1]], v[m_xyzCols[2]]};
                if (m_readColours) {
                    const double rgb[3] = {v[m_rgbCols[0]], v[m_rgbCols[1]], v[m_rgbCols[2]]};
                    accept(xyz, rgb);
                } else {
                    accept(xyz, nullptr);
                }
                return true;
            }
        }
        if (!m_byteDelimiter || textnumbers::hasNonAscii(b, e)) return textLine(QString::fromUtf8(b, e - b), error);

        const char* tb = b;
        const char* te = e;
        textnumbers::trim(tb, te);
        if (tb == te || *tb == '#' || (te - tb >= 2 && tb[0] == '/' && tb[1] == '/')) return true;
        if (m_skipHeader) {
            m_skipHeader = false;
            return true;
        }
        if (m_maxCoord < 0) return true;

        if (!(m_spaceDelimiter ? splitRuns(b, e, Runs::Blanks) : splitDelimiter(b, e))) return tooMany(error);
        double xyz[3];
        bool ok = coordinates(m_fields, m_xyzCols, m_maxCoord, xyz);
        if (!ok) {
            // Mixed delimiters: blanks, tabs and ';' first, so that decimal commas stay whole;
            // only then commas as separators too.
            if (!splitRuns(b, e, Runs::BlanksSemicolons)) return tooMany(error);
            ok = coordinates(m_fields, m_xyzCols, m_maxCoord, xyz);
            if (!ok) {
                if (!splitRuns(b, e, Runs::BlanksSemicolonsCommas)) return tooMany(error);
                ok = coordinates(m_fields, m_xyzCols, m_maxCoord, xyz);
            }
        }
        if (ok) acceptFields(m_fields, xyz);
        return true;
    }

    // Set once the arrays could not grow; every later point is dropped, and the read fails.
    bool outOfMemory() const { return m_outOfMemory; }
    qsizetype count() const { return m_count; }

    // Whether the next line may still change what every later line means: the header to skip,
    // or the first point that settles the shift. Such lines are read one by one, in order.
    bool settling() const { return m_skipHeader || (m_shift && m_shift->pending()); }

    // Makes this parser, new from the same options, read a later piece of the file as `main`
    // would go on reading it, writing its points straight into `main`'s arrays from point `at`
    // on, where room for `room` points was made (one per line it reads). The shift is settled by
    // then, so reading it from several threads writes nothing.
    void continueFrom(DelimitedParser& main, qsizetype at, qsizetype room)
    {
        m_count = 0;
        m_skipHeader = false;
        m_shift = main.m_shift;
        m_readColours = main.m_readColours;
        m_unitRange = main.m_unitRange;
        m_startedInUnitRange = main.m_unitRange;
        m_inPlace = true;
        m_room = room;
        m_pos = main.m_pos + 3 * at;
        m_col = m_readColours ? main.m_col + 3 * at : nullptr;
    }

    // Address space for as many points as `bytes` more of the file could hold at most (a point
    // takes six bytes at least), as far as the system gives it: the arrays then grow in place,
    // piece by piece, instead of moving (and, while they are small, being copied) as they grow.
    // Untouched room costs no memory; finish() gives back what is left.
    void reserveFor(qint64 bytes)
    {
        const qsizetype possible = qsizetype(std::min<qint64>(bytes / 6 + 1, std::numeric_limits<qsizetype>::max() / 8));
        pointarrays::reserveAsHint(m_cloud.positions, 3 * (m_count + possible));
        if (m_readColours) pointarrays::reserveAsHint(m_cloud.colors, 3 * (m_count + possible));
        m_pos = m_cloud.positions.data();
        m_col = m_readColours ? m_cloud.colors.data() : nullptr;
    }

    // Room behind the points read so far for `extra` more, left unwritten: the parsers of the
    // next piece write it, each where its lines go.
    bool roomFor(qsizetype extra)
    {
        const qsizetype n = m_count + extra;
        if (!pointarrays::resizeUninitialised(m_cloud.positions, 3 * n)
            || (m_readColours && !pointarrays::resizeUninitialised(m_cloud.colors, 3 * n)))
            return false;
        m_room = n;
        m_pos = m_cloud.positions.data();
        m_col = m_readColours ? m_cloud.colors.data() : nullptr;
        return true;
    }

    // Appending the points of parsers that read the pieces after everything this one read, in
    // file order: take() settles, part by part, how the part's colours join (and turns what this
    // one holds to 0-255 readings when the part saw the first value above 1); place() then moves
    // each part's points down to where they follow the ones before (lines without a point leave
    // gaps) and turns its colours when asked.
    enum class Colours { Keep, Convert };
    Colours take(const DelimitedParser& part)
    {
        if (m_readColours && !part.m_readColours) {
            m_readColours = false;
            m_cloud.colors = QVector<std::uint8_t>();
            m_col = nullptr;
        }
        if (!m_readColours) return Colours::Keep;
        if (m_unitRange && !part.m_unitRange) {
            // The part saw the first value above 1: what came before it was 0-255 too.
            for (qsizetype i = 0; i < 3 * m_count; ++i) m_col[i] = m_col[i] == 255 ? 1 : 0;
            m_unitRange = false;
        }
        // A part that began while the range was 0-1 and saw no larger value scaled its bytes as
        // 0-1 values; an earlier part (or this parser) has seen one since.
        return !m_unitRange && part.m_startedInUnitRange && part.m_unitRange ? Colours::Convert : Colours::Keep;
    }
    // Parts are placed in file order, each at or below where it wrote, so no move overwrites
    // points not placed yet.
    void place(const DelimitedParser& part, qsizetype at, Colours colours)
    {
        const qsizetype n = part.m_count;
        if (n == 0) return;
        float* to = m_pos + 3 * at;
        if (to != part.m_pos) std::memmove(to, part.m_pos, std::size_t(3 * n) * sizeof(float));
        if (!m_col) return;
        std::uint8_t* c = m_col + 3 * at;
        if (c != part.m_col) std::memmove(c, part.m_col, std::size_t(3 * n));
        if (colours == Colours::Convert)
            for (qsizetype i = 0; i < 3 * n; ++i) c[i] = c[i] == 255 ? 1 : 0;
    }
    void setCount(qsizetype count) { m_count = count; }
    bool unitRange() const { return m_unitRange; }
    // `team`, when given, works the bounds out on its threads.
    std::optional<PointCloud> finish(QString* error, WorkerTeam* team = nullptr)
    {
        m_cloud.positions.resize(3 * m_count);
        if (m_readColours) m_cloud.colors.resize(3 * m_count);
        pointarrays::releaseSlack(m_cloud.positions);
        pointarrays::releaseSlack(m_cloud.colors);
        if (m_count == 0) {
            if (error) *error = QStringLiteral("No points parsed");
            return std::nullopt;
        }
        // Every point kept is finite.
        pointarrays::Bounds bounds;
        if (team && pointarrays::finiteBounds(m_cloud.positions.constData(), m_count, bounds, *team)) {
            m_cloud.boundsMin = QVector3D(bounds.lo[0], bounds.lo[1], bounds.lo[2]);
            m_cloud.boundsMax = QVector3D(bounds.hi[0], bounds.hi[1], bounds.hi[2]);
        } else {
            m_cloud.updateBounds();
        }
        return std::move(m_cloud);
    }

private:
    enum class Fast { None, Blanks, Delimiter };

    // Nearly every line is the columns in use as plain decimals and nothing after them but
    // blanks: those are read in one pass with no field table. True only when the full rules below
    // would give the same fields and values (such a line is ASCII, neither blank nor a comment,
    // holds no quotes and has exactly the columns in use); false sends the line to them.
    template <bool Blanks>
    bool plainLine(const char* b, const char* e, double* v) const
    {
        const char* p = b;
        for (int i = 0; i < m_keep; ++i) {
            if (!Blanks && i > 0) {
                if (p == e || *p != m_delimiter) return false;
                ++p;
            }
            p = textnumbers::skipGap(p, e);
            const char* q = nullptr;
            if (!textnumbers::shortDecimal(p, e, b, v[i], q)) return false;
            p = q;
            if (Blanks) {
                if (p < e && !textnumbers::isSpace(static_cast<unsigned char>(*p))) return false;
            } else {
                p = textnumbers::skipSpace(p, e);
            }
        }
        return textnumbers::skipSpace(p, e) == e;
    }

    bool tooMany(QString* error)
    {
        if (error) *error = QStringLiteral("Too many columns");
        return false;
    }

    // Lines with non-ASCII text go through the QString rules, which know every Unicode blank.
    bool textLine(const QString& text, QString* error)
    {
        if (isCommentLine(text)) return true;
        if (m_skipHeader) {
            m_skipHeader = false;
            return true;
        }
        if (m_maxCoord < 0) return true;
        QStringList f = splitDelimitedLine(text, m_options.delimiter);
        if (f.size() > kMaxDelimitedColumns) return tooMany(error);
        double xyz[3];
        bool ok = coordinates(f, m_xyzCols, m_maxCoord, xyz);
        if (!ok) {
            QString copy = text;
            copy.replace(QLatin1Char(';'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
            f = splitDelimitedLine(copy, QLatin1Char(' '));
            ok = coordinates(f, m_xyzCols, m_maxCoord, xyz);
            if (!ok) {
                copy.replace(QLatin1Char(','), QLatin1Char(' '));
                f = splitDelimitedLine(copy, QLatin1Char(' '));
                ok = coordinates(f, m_xyzCols, m_maxCoord, xyz);
            }
            if (f.size() > kMaxDelimitedColumns) return tooMany(error);
        }
        if (ok) acceptFields(f, xyz);
        return true;
    }

    bool push(const char* b, const char* e, double value = 0.0, bool known = false)
    {
        if (m_fields.count >= kMaxDelimitedColumns) return false;
        if (std::size_t(m_fields.count) < m_fields.spans.size())
            m_fields.spans[std::size_t(m_fields.count)] = {b, e, value, known};
        ++m_fields.count;
        return true;
    }

    enum class Runs { Blanks, BlanksSemicolons, BlanksSemicolonsCommas };

    // Fields separated by runs of blanks (and of ';' and ',' when asked).
    bool splitRuns(const char* b, const char* e, Runs mode)
    {
        m_fields.count = 0;
        const bool* sep = m_separators[int(mode)];
        const char* line = b;
        while (b < e) {
            while (b < e && sep[static_cast<unsigned char>(*b)]) ++b;
            if (b == e) break;
            // Most fields are plain numbers: read them in the same pass that finds their end.
            const char* s = b;
            double v = 0;
            const char* numberEnd = nullptr;
            bool exact = textnumbers::shortDecimal(s, e, line, v, numberEnd);
            if (!exact) numberEnd = textnumbers::scanDecimal(s, e, v, exact, line);
            b = numberEnd;
            while (b < e && !sep[static_cast<unsigned char>(*b)]) ++b;
            if (!push(s, b, v, exact && numberEnd == b)) return false;
        }
        return true;
    }

    bool pushTrimmed(const char* b, const char* e)
    {
        textnumbers::trim(b, e);
        return push(b, e);
    }

    bool splitDelimiter(const char* b, const char* e)
    {
        m_fields.count = 0;
        const std::size_t n = std::size_t(e - b);
        if (!std::memchr(b, '"', n)) {
            const char d = m_delimiter;
            const char* s = b;
            for (;;) {
                const char* t = s;
                while (t < e && *t != d && textnumbers::isSpace(static_cast<unsigned char>(*t))) ++t;
                double v = 0;
                const char* numberEnd = nullptr;
                bool exact = textnumbers::shortDecimal(t, e, b, v, numberEnd);
                if (!exact) numberEnd = textnumbers::scanDecimal(t, e, v, exact, b);
                const char* p = numberEnd;
                while (p < e && *p != d) ++p;
                const char* te = p;
                while (te > t && textnumbers::isSpace(static_cast<unsigned char>(te[-1]))) --te;
                if (!push(t, te, v, exact && numberEnd == te)) return false;
                if (p == e) return true;
                s = p + 1;
            }
        }
        // Quoted fields are rebuilt in a scratch buffer (doubled quotes become one). The buffer
        // never outgrows the line, so the spans stay valid.
        m_scratch.resize(n);
        char* out = m_scratch.data();
        std::size_t len = 0;
        std::size_t start = 0;
        bool inQuotes = false;
        bool nonBlank = false;
        for (const char* p = b; p < e; ++p) {
            const char c = *p;
            if (inQuotes) {
                if (c == '"') {
                    if (p + 1 < e && p[1] == '"') {
                        out[len++] = '"';
                        nonBlank = true;
                        ++p;
                    } else {
                        inQuotes = false;
                    }
                } else {
                    out[len++] = c;
                    nonBlank = nonBlank || !textnumbers::isSpace(static_cast<unsigned char>(c));
                }
                continue;
            }
            if (c == '"' && !nonBlank) {
                len = start;
                inQuotes = true;
            } else if (c == m_delimiter) {
                if (!pushTrimmed(out + start, out + len)) return false;
                start = len;
                nonBlank = false;
            } else {
                out[len++] = c;
                nonBlank = nonBlank || !textnumbers::isSpace(static_cast<unsigned char>(c));
            }
        }
        return pushTrimmed(out + start, out + len);
    }

    template <typename Fields>
    void acceptFields(const Fields& f, const double* xyz)
    {
        double rgb[3];
        const bool hasRgb = m_readColours && colourValues(f, m_rgbCols, rgb);
        accept(xyz, hasRgb ? rgb : nullptr);
    }

    // rgb is null when the line has no readable colour.
    void accept(const double* xyz, const double* rgb)
    {
        double d[3] = {xyz[0], xyz[1], xyz[2]};
        if (m_shift) m_shift->apply(d[0], d[1], d[2]);
        float p[3];
        if (!textnumbers::toFiniteFloat(d[0], p[0]) || !textnumbers::toFiniteFloat(d[1], p[1])
            || !textnumbers::toFiniteFloat(d[2], p[2]))
            return;
        if (m_count == m_room) {
            if (m_inPlace) {  // a line more than were counted: cannot happen, but never past the room
                m_outOfMemory = true;
                return;
            }
            const qsizetype room = m_room + std::clamp<qsizetype>(m_count, 1024, kBatch);
            if (!pointarrays::resizeArray(m_cloud.positions, 3 * room)
                || (m_readColours && !pointarrays::resizeArray(m_cloud.colors, 3 * room))) {
                m_outOfMemory = true;
                return;
            }
            m_room = room;
            m_pos = m_cloud.positions.data();
            if (m_readColours) m_col = m_cloud.colors.data();
        }
        m_pos[3 * m_count] = p[0];
        m_pos[3 * m_count + 1] = p[1];
        m_pos[3 * m_count + 2] = p[2];
        if (m_readColours) {
            if (rgb) {
                storeColour(rgb);
            } else {
                // One point without colour: the cloud has colours for every point or for none.
                m_readColours = false;
                m_cloud.colors = QVector<std::uint8_t>();
                m_col = nullptr;
            }
        }
        ++m_count;
    }

    // The 0-1 or 0-255 range is a property of the file: it is 0-1 while no value above 1 has been
    // seen. The first larger value turns the bytes stored so far back into 0-255 readings (a
    // value of at most 1 read as 0-255 is 1 exactly when it was 1, that is when it became 255).
    void storeColour(const double* rgb)
    {
        if (m_unitRange && (rgb[0] > 1.0 || rgb[1] > 1.0 || rgb[2] > 1.0)) {
            m_unitRange = false;
            std::uint8_t* c = m_col;
            for (qsizetype i = 0, n = 3 * m_count; i < n; ++i) c[i] = c[i] == 255 ? 1 : 0;
        }
        const double scale = m_unitRange ? 255.0 : 1.0;
        for (int k = 0; k < 3; ++k) m_col[3 * m_count + k] = textnumbers::clampToByte(rgb[k] * scale);
    }

    DelimitedImportOptions m_options;
    int m_xyzCols[3];
    int m_rgbCols[3];
    int m_maxCoord = 0;
    bool m_readColours = false;
    bool m_skipHeader = false;
    bool m_spaceDelimiter = false;
    bool m_byteDelimiter = true;
    bool m_unitRange = true;
    bool m_startedInUnitRange = true;
    char m_delimiter = ',';
    int m_keep = 1;
    Fast m_fast = Fast::None;
    ByteFields m_fields;
    bool m_separators[3][256];
    std::string m_scratch;

    PointCloud m_cloud;
    qsizetype m_count = 0;
    qsizetype m_room = 0;
    bool m_outOfMemory = false;
    bool m_inPlace = false;  // writes into another parser's arrays, which it may not grow
    float* m_pos = nullptr;
    std::uint8_t* m_col = nullptr;
    CoordinateShift* m_shift = nullptr;
};

// A piece of the file is parsed on all cores once the first lines settled what the rest means:
// the piece (whole lines) is cut into slices, the lines that start in each slice are counted,
// and one parser per slice writes the slice's points straight into the cloud's arrays at the
// place its first line would take; the slices are taken by the threads as they come free, and
// the gaps that lines without a point left are closed afterwards, in file order. A slice stops
// at its first bad line, and the first slice in file order that stopped gives the message, so the
// result and the message are what reading the lines one by one gives. While the slices are
// parsed, the calling thread reads the next piece. Pieces of 8 MB: few enough that starting the
// threads costs little, small enough that the two buffers cost little memory; slices of 256 KB
// even out threads the machine holds back.
constexpr qsizetype kPiece = qsizetype(8) << 20;
constexpr qsizetype kSlice = qsizetype(256) << 10;

// The lines of a slice of the next piece, counted ahead.
struct SliceLines {
    qsizetype begin = 0;
    qint64 lines = 0;
};

struct Slice {
    std::unique_ptr<DelimitedParser> parser;
    qsizetype begin = 0;  // where its first line starts in the piece
    qsizetype lines = 0;  // lines that start in it
    QString error;        // empty while the slice read on
};

// Parses the current piece into slices and appends their points to `main`; the message of the
// first slice that failed, or an empty text.
QString parsePiece(LinePieces& pieces, const DelimitedImportOptions& options, DelimitedParser& main,
                   std::vector<Slice>& kept, std::vector<SliceLines>& ahead, WorkerTeam& team)
{
    const char* d = pieces.data();
    const qsizetype size = pieces.size();
    const std::size_t count = std::size_t((size + kSlice - 1) / kSlice);
    // The slices' parsers live from piece to piece, so that they are not made anew each time.
    if (kept.size() < count) kept.resize(count);
    // The lines of each slice: counted while the piece before was parsed, or now on every core.
    if (ahead.size() == count) {
        for (std::size_t k = 0; k < count; ++k) {
            kept[k].begin = ahead[k].begin;
            kept[k].lines = qsizetype(ahead[k].lines);
        }
    } else {
        team.run(count, [&](std::size_t k) {
            qint64 n = 0;
            LinePieces::sliceLines(d, size, kSlice, k, kept[k].begin, n);
            kept[k].lines = qsizetype(n);
        });
    }
    ahead.clear();
    qsizetype lines = 0;
    for (std::size_t k = 0; k < count; ++k) lines += kept[k].lines;
    if (!main.roomFor(lines)) return pointarrays::notEnoughMemory(main.count() + lines);
    qsizetype at = main.count();
    for (std::size_t k = 0; k < count; ++k) {
        Slice& s = kept[k];
        if (!s.parser) s.parser = std::make_unique<DelimitedParser>(options);
        s.parser->continueFrom(main, at, s.lines);
        s.error.clear();
        at += s.lines;
    }
    const auto parseSlice = [&](std::size_t k) {
        Slice& slice = kept[k];
        DelimitedParser& parser = *slice.parser;
        qsizetype s = slice.begin;
        for (qsizetype j = 0; j < slice.lines; ++j) {
            const void* nl = std::memchr(d + s, '\n', std::size_t(size - s));
            const qsizetype e = nl ? static_cast<const char*>(nl) - d : size;
            if (e - s > kMaxDelimitedLine) {
                slice.error = QStringLiteral("Line too long");
                return;
            }
            if (!parser.line(d + s, d + e, &slice.error)) {
                if (slice.error.isEmpty()) slice.error = QStringLiteral("Cannot read file");
                return;
            }
            if (parser.outOfMemory()) {
                slice.error = pointarrays::notEnoughMemory(main.count() + parser.count() + 1);
                return;
            }
            s = e + 1;
        }
    };
    // The calling thread reads the next piece meanwhile and counts its slices' lines.
    const auto readAhead = [&pieces, &ahead]() {
        pieces.readNext();
        if (!pieces.nextReady()) return;
        ahead.resize(std::size_t((pieces.nextSize() + kSlice - 1) / kSlice));
        for (std::size_t k = 0; k < ahead.size(); ++k)
            LinePieces::sliceLines(pieces.nextData(), pieces.nextSize(), kSlice, k, ahead[k].begin, ahead[k].lines);
    };
    if (pieces.last())
        team.run(count, parseSlice);
    else
        team.run(count, parseSlice, readAhead);
    // A bad line ends the read: the first in file order gives its message.
    for (std::size_t k = 0; k < count; ++k)
        if (!kept[k].error.isEmpty()) return kept[k].error;
    std::vector<DelimitedParser::Colours> colours(count);
    std::vector<qsizetype> place(count);
    qsizetype total = main.count();
    for (std::size_t k = 0; k < count; ++k) {
        const bool unitBefore = main.unitRange();
        colours[k] = main.take(*kept[k].parser);
        // The earlier slices of the piece are not placed yet: their bytes turn now as well.
        if (unitBefore && !main.unitRange())
            for (std::size_t j = 0; j < k; ++j) colours[j] = DelimitedParser::Colours::Convert;
        place[k] = total;
        total += kept[k].parser->count();
    }
    for (std::size_t k = 0; k < count; ++k) main.place(*kept[k].parser, place[k], colours[k]);
    main.setCount(total);
    return QString();
}

}  // namespace

std::optional<PointCloud> readDelimitedPoints(const QString& path, const DelimitedImportOptions& options, QString* error,
                                              CoordinateShift* shift, const ProgressCallback& progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("Cannot open file");
        return std::nullopt;
    }
    // A small buffer for the first lines, which are read one by one; the pieces have their own.
    ChunkedLineReader lines(file, kMaxDelimitedLine, qsizetype(256) << 10);
    lines.setProgress(progress);
    lines.skipUtf8Bom();
    DelimitedParser parser(options);
    parser.setShift(shift);
    const auto readFailure = [&lines, error]() {
        if (error) *error = lines.failed() && lines.cancelled() ? lines.error() : QStringLiteral("Cannot read file");
        return std::nullopt;
    };
    const char* b = nullptr;
    const char* e = nullptr;
    while (parser.settling()) {
        const ChunkedLineReader::Result r = lines.next(&b, &e);
        if (r == ChunkedLineReader::Result::End) return parser.finish(error);
        if (r == ChunkedLineReader::Result::TooLong) {
            if (error) *error = QStringLiteral("Line too long");
            return std::nullopt;
        }
        if (r == ChunkedLineReader::Result::Failed) return readFailure();
        if (!parser.line(b, e, error)) return std::nullopt;
        if (parser.outOfMemory()) {
            if (error) *error = pointarrays::notEnoughMemory(parser.count() + 1);
            return std::nullopt;
        }
    }
    // What the line reader holds beyond the settled lines begins the first piece.
    parser.reserveFor(std::max<qint64>(lines.remaining(), 0));
    LinePieces pieces(lines, kPiece);
    std::vector<Slice> slices;
    std::vector<SliceLines> ahead;
    LinePieces::Result r = pieces.first();
    // One thread per core, the calling one among them, kept for all the pieces; fewer when the
    // file is a few slices long.
    const std::size_t firstSlices = std::size_t((pieces.size() + kSlice - 1) / kSlice);
    WorkerTeam team(std::min(usableCores(), std::max<std::size_t>(firstSlices, 1)) - 1);
    for (; r == LinePieces::Result::Piece; r = pieces.advance()) {
        const QString message = parsePiece(pieces, options, parser, slices, ahead, team);
        if (!message.isEmpty()) {
            if (error) *error = message;
            return std::nullopt;
        }
    }
    if (r == LinePieces::Result::TooLong) {
        if (error) *error = QStringLiteral("Line too long");
        return std::nullopt;
    }
    if (r == LinePieces::Result::Failed) {
        if (error) *error = pieces.cancelled() ? pieces.error() : QStringLiteral("Cannot read file");
        return std::nullopt;
    }
    return parser.finish(error, &team);
}
