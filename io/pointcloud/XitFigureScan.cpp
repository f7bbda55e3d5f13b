/*
 * Extracts named figures and coordinate frames by searching the raw bytes for class names,
 * independently of the class-tag reader. From each class-name hit the scan moves to the next
 * string item for the object name, then to the next seven-unit string, and reads a matrix and
 * sizes at fixed distances from there. Range checks on those numbers decide whether a hit is kept;
 * a rejected hit is skipped and the scan goes on. Figures come out grouped by kind and, within a
 * kind, in file order.
 */
#include "io/pointcloud/XitFigureScan.h"

#include "io/pointcloud/XitArchive.h"

#include <cmath>

namespace {

// Successive "first occurrence at or after" queries with non-decreasing starts: an answer stays
// valid for every later start up to it, so the scan over many class-name hits searches each
// stretch of the file once instead of once per hit.
class ForwardFinder {
public:
    // Holds references, so both arrays have to outlive the finder.
    ForwardFinder(const QByteArray& bytes, const QByteArray& needle) : bytes_(bytes), needle_(needle) {}
    int find(int from)
    {
        // If find(100) returned 500, then find(300) returns 500 without a search, while find(501)
        // searches again. A miss also holds for later starts. A start before the last one forces a
        // new search.
        if (known_ && from >= lastFrom_ && (lastHit_ < 0 || from <= lastHit_))
            return lastHit_;
        known_ = true;
        lastFrom_ = from;
        lastHit_ = xitFind(bytes_, needle_, from, bytes_.size());
        return lastHit_;
    }

private:
    const QByteArray& bytes_;
    const QByteArray& needle_;
    bool known_ = false;
    int lastFrom_ = 0;
    int lastHit_ = -1;
};

// Puts the two-byte length, low byte first, before the name, as in a full class tag: "Ball"
// becomes 04 00 and four letters. The length keeps a longer name with the same beginning from
// matching.
QByteArray classNamePattern(const char* name)
{
    const QByteArray n(name);
    QByteArray p;
    p.append(char(n.size() & 0xFF));
    p.append(char((n.size() >> 8) & 0xFF));
    p.append(n);
    return p;
}

const QByteArray& sevenUnitMarker()
{
    static const QByteArray marker("\xFF\xFE\xFF\x07", 4);
    return marker;
}

QString utf16At(const QByteArray& bytes, int offset, int units)
{
    QString s(units, Qt::Uninitialized);
    const unsigned char* d = reinterpret_cast<const unsigned char*>(bytes.constData()) + offset;
    QChar* out = s.data();
    for (int k = 0; k < units; ++k)
        out[k] = QChar(char16_t(d[2 * k] | (d[2 * k + 1] << 8)));
    return s;
}

// The twelve matrix doubles behind the "Created" entry whose seven-unit string begins at c.
bool readMatrix(const QByteArray& bytes, int c, double a[12])
{
    // The seven-unit string takes 4 + 14 = 18 bytes, so the matrix begins 17 bytes behind it and
    // ends at c + 35 + 96 = c + 131. A failure can leave a partly filled.
    for (int k = 0; k < 12; ++k) {
        if (!readXitDouble(bytes, c + 35 + 8 * k, &a[k]))
            return false;
    }
    return true;
}

// Squares of very large values can become infinite in single precision. Callers therefore negate a
// "less than" test, which rejects infinity and NaN as well.
float lengthF(double x, double y, double z)
{
    const float fx = float(x), fy = float(y), fz = float(z);
    return std::sqrt(fx * fx + fy * fy + fz * fz);
}

bool axesPlausible(const double a[12])
{
    for (int col = 0; col < 3; ++col) {
        const float len = lengthF(a[col], a[col + 4], a[col + 8]);
        if (!(len > 0.5f && len < 1.5f))
            return false;
    }
    return true;
}

QVector3D column(const double a[12], int col)
{
    return QVector3D(float(a[col]), float(a[col + 4]), float(a[col + 8]));
}

// Matches on the unit count 7 alone, without comparing the text, so the callers' matrix checks
// have to filter out other strings of that length.
int createdMarkerAfter(const QByteArray& bytes, qint64 nameEnd)
{
    if (nameEnd > bytes.size())
        return -1;
    return xitFind(bytes, sevenUnitMarker(), int(nameEnd), int(nameEnd) + xitwindow::createdMarker);
}

}  // namespace

QVector<XitFigure> scanXitFigures(const QByteArray& bytes)
{
    QVector<XitFigure> figures;
    const qint64 size = bytes.size();
    const unsigned char* d = reinterpret_cast<const unsigned char*>(bytes.constData());
    static const QByteArray vector2D = classNamePattern("Vector2D");
    for (const char* kindName : {"Ball", "Circle", "Cylinder", "Line", "Plane"}) {
        const QString kind = QLatin1String(kindName);
        const QByteArray pattern = classNamePattern(kindName);
        // Each kind scans from the start of the data again, so it gets its own finder with fresh
        // state.
        ForwardFinder names(bytes, xitStringMarker());
        for (int h = xitFind(bytes, pattern, 0, int(size)); h >= 0; h = xitFind(bytes, pattern, h + 1, int(size))) {
            const int s = names.find(h + int(pattern.size()));
            // No marker behind this hit means none behind later ones either, so the whole kind is
            // done.
            if (s < 0)
                break;
            // A declared name that runs past the end of the data is not read: the hit is skipped.
            if (qint64(s) + 4 > size)
                continue;
            const int n = d[s + 3];
            const qint64 nameEnd = qint64(s) + 4 + 2 * n;
            if (nameEnd > size)
                continue;
            const QString name = utf16At(bytes, s + 4, n);
            const int c = createdMarkerAfter(bytes, nameEnd);
            if (c < 0)
                continue;
            double a[12];
            // The matrix has to be tested before its values are used. The position limit is 1e6
            // here but 1e7 for frames.
            if (!readMatrix(bytes, c, a) || !axesPlausible(a) || !(lengthF(a[3], a[7], a[11]) < 1e6f) ||
                name.contains(QLatin1String("Default")))
                continue;
            // Counted from the string's start, these are the doubles classifyXitObject reads at
            // 128 and 136 from its end. They may be NaN, which fails the comparisons below.
            const double q = xitDoubleOrZero(bytes, c + 146);
            const double r = xitDoubleOrZero(bytes, c + 154);
            XitFigure f;
            f.kind = kind;
            f.name = name;
            f.center = QVector3D(float(a[3]), float(a[7]), float(a[11]));
            f.normal = normalizeXitVector(column(a, 2));
            f.xAxis = normalizeXitVector(column(a, 0));
            f.yAxis = normalizeXitVector(column(a, 1));
            const bool qValid = q > 0.0 && q < 1e6;
            bool keep = false;
            if (kind == QLatin1String("Ball")) {
                f.radius = float(q);
                keep = qValid;
            } else if (kind == QLatin1String("Circle")) {
                f.radius = float(q);
                // The limit slightly above 360 accepts a full circle with rounding error. Outside
                // the range the sweep keeps its initial value and the circle is still kept.
                if (r > 0.0 && r <= 360.1)
                    f.sweepDegrees = float(r);
                keep = qValid;
            } else if (kind == QLatin1String("Cylinder")) {
                f.length = float(q);
                // The second value is used as a diameter: 50 gives radius 25. Its limit of 2e6
                // below thus matches a radius of 1e6.
                f.radius = float(r * 0.5);
                keep = qValid && r > 0.0 && r < 2e6;
            } else if (kind == QLatin1String("Line")) {
                f.length = float(q);
                keep = qValid;
            } else {
                f.halfWidth = 5.0f;
                f.halfHeight = 5.0f;
                // The pattern is 2 + 8 = 10 bytes long, so the two doubles sit at v + 10 and v +
                // 18. Without a plausible pair both halves stay at 5 and the plane is kept anyway.
                const int v = xitFind(bytes, vector2D, c + 35, c + 435);
                double w = 0.0, ht = 0.0;
                if (v >= 0 && readXitDouble(bytes, v + 10, &w) && readXitDouble(bytes, v + 18, &ht)) {
                    const double aw = std::fabs(w), ah = std::fabs(ht);
                    if (aw > 0.001 && aw < 1e6 && ah > 0.001 && ah < 1e6) {
                        f.halfWidth = float(aw);
                        f.halfHeight = float(ah);
                    }
                }
                keep = true;
            }
            if (keep)
                figures.append(f);
        }
    }
    return figures;
}

QVector<XitFrame> scanXitFrames(const QByteArray& bytes)
{
    QVector<XitFrame> frames;
    const qint64 size = bytes.size();
    const unsigned char* d = reinterpret_cast<const unsigned char*>(bytes.constData());
    const QByteArray pattern = classNamePattern("Frame");
    ForwardFinder names(bytes, xitStringMarker());
    for (int h = xitFind(bytes, pattern, 0, int(size)); h >= 0; h = xitFind(bytes, pattern, h + 1, int(size))) {
        const int s = names.find(h + int(pattern.size()));
        if (s < 0)
            break;
        if (qint64(s) + 4 > size)
            continue;
        const int n = d[s + 3];
        const qint64 nameEnd = qint64(s) + 4 + 2 * n;
        // Frames need a name of 1 to 64 units, whereas figures accept whatever the count byte says
        // as long as it fits the data.
        if (n < 1 || n > 64 || nameEnd > size)
            continue;
        const QString name = utf16At(bytes, s + 4, n);
        const int c = createdMarkerAfter(bytes, nameEnd);
        if (c < 0)
            continue;
        double a[12];
        if (!readMatrix(bytes, c, a) || !axesPlausible(a) || !(lengthF(a[3], a[7], a[11]) < 1e7f) || name.isEmpty())
            continue;
        XitFrame f;
        f.name = name;
        f.origin = QVector3D(float(a[3]), float(a[7]), float(a[11]));
        f.xAxis = normalizeXitVector(column(a, 0));
        f.yAxis = normalizeXitVector(column(a, 1));
        f.zAxis = normalizeXitVector(column(a, 2));
        frames.append(f);
    }
    return frames;
}

// Leaves figures untouched when the file cannot be read. True with an empty list means the file
// was read but held no acceptable figure.
bool readXitFigures(const QString& path, QVector<XitFigure>& figures)
{
    QByteArray bytes;
    if (!readXitFileBytes(path, &bytes, nullptr))
        return false;
    figures = scanXitFigures(bytes);
    return true;
}

bool readXitFrames(const QString& path, QVector<XitFrame>& frames)
{
    QByteArray bytes;
    if (!readXitFileBytes(path, &bytes, nullptr))
        return false;
    frames = scanXitFrames(bytes);
    return true;
}
