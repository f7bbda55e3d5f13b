/*
 * Finds and decodes single items of a session file at arbitrary byte offsets, without walking the
 * stream from its start. Bounded number and string readers form the base; readXitClassTag builds
 * on them to recognise an object header, and the searches for log entries, target runs and
 * containers try it at successive offsets. classifyXitObject combines those searches to decide
 * what an object is from its layout. The table of class ids is shared state: it decides which
 * class references are accepted and named, so fill it before reading tags.
 */
#include "io/pointcloud/XitArchive.h"

#include "io/pointcloud/PointArrays.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Bytes are viewed as unsigned because plain char may be signed; a comparison with 0xFF would then
// fail and shifts would drag the sign along.
inline const unsigned char* u8(const QByteArray& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

// True when [offset, offset + width) lies inside the data.
inline bool inside(const QByteArray& bytes, qint64 offset, qint64 width)
{
    // The sum is taken in 64 bits, so an offset near the top of the int range cannot wrap round
    // and pass.
    return offset >= 0 && width >= 0 && offset + width <= qint64(bytes.size());
}

inline bool isMarkerAt(const QByteArray& bytes, qint64 offset)
{
    if (!inside(bytes, offset, 3))
        return false;
    const unsigned char* d = u8(bytes) + offset;
    return d[0] == 0xFF && d[1] == 0xFE && d[2] == 0xFF;
}

bool isClassNameByte(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_';
}

// Name gap of the classes whose object name follows the class name at a fixed distance; 0 for
// any other class.
int fixedNameGap(const char* name, int length)
{
    // The length is compared first because name points into file data without a terminator; it
    // also keeps "Layer" from matching the start of "LayerItem".
    const auto is = [&](const char* s) { return int(std::strlen(s)) == length && std::memcmp(s, name, std::size_t(length)) == 0; };
    for (const char* s : {"Frame", "Container", "Ball", "Circle", "Cylinder", "Line", "Plane", "Cone", "Ellipse",
                          "Paraboloid", "TrimmedSurf", "BSCurve", "VectorContainer", "GVector"}) {
        if (is(s))
            return 9;
    }
    if (is("LogEntry"))
        return 14;
    for (const char* s : {"Collection", "Target", "LayerItem", "Layer", "PresetView", "TextBox"}) {
        if (is(s))
            return 1;
    }
    return 0;
}

bool isNullPoint(const QVector3D& p)
{
    return p.x() == 0.0f && p.y() == 0.0f && p.z() == 0.0f;
}

// Whether a run element is a Target with a readable point. Only an unnamed object with name gap 1
// can classify as a Target, and that test needs no further search, so checking a run never
// re-enters the run search: a crafted chain of nested candidates costs one level, not a stack.
bool isTargetElement(const QByteArray& bytes, const XitObjectHeader& h)
{
    QVector3D p;
    if (h.className.isEmpty()) {
        if (h.nameGap != 1)
            return false;
        if (!readXitPoint(bytes, h.endOffset + 52, &p) || isNullPoint(p))
            return false;
        return true;
    }
    // A Target known by name needs only a readable point, so one at the origin counts here, unlike
    // in the unnamed case above.
    return h.className == QLatin1String("Target") && readXitPoint(bytes, h.endOffset + 52, &p);
}

}  // namespace

const QByteArray& xitStringMarker()
{
    static const QByteArray marker("\xFF\xFE\xFF", 3);
    return marker;
}

// Built as a complete string item: three marker bytes, the unit count 0x14 = 20, then 20
// characters of two bytes each. Including the count keeps a longer string that begins with the
// same words from matching.
const QByteArray& fitResultsMarker()
{
    static const QByteArray marker = [] {
        QByteArray m("\xFF\xFE\xFF\x14", 4);
        for (char c : QByteArray("Geometry Fit Results")) {
            m.append(c);
            m.append('\0');
        }
        return m;
    }();
    return marker;
}

// The same names for which fixedNameGap returns 9.
const QStringList& xitFigureClassNames()
{
    static const QStringList names{"Frame", "Container", "Ball", "Circle", "Cylinder", "Line", "Plane",
                                   "Cone", "Ellipse", "Paraboloid", "TrimmedSurf", "BSCurve", "VectorContainer",
                                   "GVector"};
    return names;
}

QHash<int, QString>& xitClassIds()
{
    static QHash<int, QString> ids;
    return ids;
}

// Ids added since the last reset are dropped, so those of one file do not carry over to the next.
// Indices 32 and 34 both stand for Target.
void resetXitClassIds()
{
    QHash<int, QString>& ids = xitClassIds();
    ids.clear();
    ids.insert(25, QStringLiteral("Frame"));
    ids.insert(27, QStringLiteral("LogEntry"));
    ids.insert(32, QStringLiteral("Target"));
    ids.insert(34, QStringLiteral("Target"));
}

bool readXitInt16(const QByteArray& bytes, int offset, std::uint16_t* value)
{
    if (!inside(bytes, offset, 2))
        return false;
    const unsigned char* d = u8(bytes) + offset;
    *value = std::uint16_t(d[0] | (d[1] << 8));
    return true;
}

// The bytes are joined low byte first as unsigned and then copied into the signed result, which
// avoids shifting into a sign bit. FE FF FF FF gives -2.
bool readXitWord(const QByteArray& bytes, int offset, std::int32_t* value)
{
    if (!inside(bytes, offset, 4))
        return false;
    const unsigned char* d = u8(bytes) + offset;
    const std::uint32_t w = std::uint32_t(d[0]) | (std::uint32_t(d[1]) << 8) | (std::uint32_t(d[2]) << 16) |
                            (std::uint32_t(d[3]) << 24);
    std::memcpy(value, &w, 4);
    return true;
}

// Takes over the word's bits without a finiteness test, so NaN and infinity come through here,
// unlike in readXitDouble.
bool readXitFloat(const QByteArray& bytes, int offset, float* value)
{
    std::int32_t w = 0;
    if (!readXitWord(bytes, offset, &w))
        return false;
    std::memcpy(value, &w, 4);
    return true;
}

bool readXitDouble(const QByteArray& bytes, int offset, double* value)
{
    if (!inside(bytes, offset, 8))
        return false;
    double v = 0.0;
    // Copied with memcpy because the offset need not be aligned for a double.
    std::memcpy(&v, bytes.constData() + offset, 8);
    if (!std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// Zero can mean a stored zero or a position outside the data, and NaN can come through, so a
// caller has to test the range of the result.
double xitDoubleOrZero(const QByteArray& bytes, int offset)
{
    if (!inside(bytes, offset, 8))
        return 0.0;
    double v = 0.0;
    std::memcpy(&v, bytes.constData() + offset, 8);
    return v;
}

std::int32_t readXitInt32(const QByteArray& bytes, int offset)
{
    if (!inside(bytes, offset, 4))
        return 0;
    const unsigned char* d = u8(bytes) + offset;
    const std::uint32_t w = (std::uint32_t(d[0]) << 24) | (std::uint32_t(d[1]) << 16) | (std::uint32_t(d[2]) << 8) |
                            std::uint32_t(d[3]);
    std::int32_t v = 0;
    std::memcpy(&v, &w, 4);
    return v;
}

// The finiteness test and the 1e8 bound let searches use this as a check for real coordinates. The
// output is written only when all three values pass.
bool readXitPoint(const QByteArray& bytes, int offset, QVector3D* point)
{
    if (!inside(bytes, offset, 24))
        return false;
    double v[3];
    std::memcpy(v, bytes.constData() + offset, 24);
    for (double c : v) {
        if (!std::isfinite(c) || std::fabs(c) > 1e8)
            return false;
    }
    *point = QVector3D(float(v[0]), float(v[1]), float(v[2]));
    return true;
}

// An item is the marker, one count byte n and n UTF-16 units, low byte first. For "Created" n is
// 7, so the item takes 4 + 2 * 7 = 18 bytes. Empty strings and those above 64 units are rejected.
// Either output may be null.
bool readXitString(const QByteArray& bytes, int offset, QString* text, int* endOffset)
{
    if (!inside(bytes, offset, 4) || !isMarkerAt(bytes, offset))
        return false;
    const int n = u8(bytes)[offset + 3];
    if (n < 1 || n > 64)
        return false;
    const qint64 end = qint64(offset) + 4 + 2 * n;
    if (end > bytes.size())
        return false;
    if (text) {
        QString s(n, Qt::Uninitialized);
        QChar* out = s.data();
        const unsigned char* d = u8(bytes) + offset + 4;
        for (int k = 0; k < n; ++k)
            out[k] = QChar(char16_t(d[2 * k] | (d[2 * k + 1] << 8)));
        *text = s;
    }
    if (endOffset)
        *endOffset = int(end);
    return true;
}

// beginLimit bounds where a match may begin, not where it ends, so the range is extended by n - 1
// bytes. With a 3-byte needle and beginLimit 10, bytes up to 11 are searched and the last possible
// start is 9.
int xitFind(const QByteArray& bytes, const QByteArray& needle, int from, int beginLimit)
{
    const qint64 n = needle.size();
    const qint64 start = std::max<qint64>(from, 0);
    const qint64 stop = std::min<qint64>(bytes.size(), qint64(beginLimit) + n - 1);
    if (n == 0 || stop - start < n)
        return -1;
    const void* hit = memmem(bytes.constData() + start, std::size_t(stop - start), needle.constData(), std::size_t(n));
    return hit ? int(static_cast<const char*>(hit) - bytes.constData()) : -1;
}

int xitFindLastMarker(const QByteArray& bytes, int at, int floor)
{
    // The marker FF FE FF is found by its middle byte, searched backwards with memrchr.
    const qint64 lo = std::max<qint64>(floor, 0) + 1;         // smallest position of the FE byte
    // Stopping at size - 2 keeps the look-ahead to d[q + 1] inside the data, as lo does for d[q -
    // 1].
    qint64 hi = std::min<qint64>(qint64(at) + 1, qint64(bytes.size()) - 2);  // largest position of FE
    const unsigned char* d = u8(bytes);
    while (hi >= lo) {
        const void* hit = memrchr(d + lo, 0xFE, std::size_t(hi - lo + 1));
        if (!hit)
            return -1;
        const qint64 q = static_cast<const unsigned char*>(hit) - d;
        if (d[q - 1] == 0xFF && d[q + 1] == 0xFF)
            return int(q - 1);
        hi = q - 1;
    }
    return -1;
}

QStringList collectXitStrings(const QByteArray& bytes)
{
    QStringList texts;
    const QByteArray& marker = xitStringMarker();
    int p = xitFind(bytes, marker, 0, bytes.size());
    while (p >= 0) {
        QString text;
        if (readXitString(bytes, p, &text, nullptr))
            texts.append(text);
        // Resumes behind the marker and count byte, not behind the string, so an item inside the
        // payload of a false hit is still found.
        p = xitFind(bytes, marker, p + 4, bytes.size());
    }
    return texts;
}

// Accepts two forms. A full declaration is FF FF, two bytes not looked at, a two-byte name length,
// the name, a gap and the object name's string item. With "Frame" declared at offset 100, the
// length sits at 104, the name covers 106 to 110 and, with gap 9, the string begins at 120. A
// reference is one word with its top bit set. The header is written only after the whole tag has
// been read.
bool readXitClassTag(const QByteArray& bytes, int offset, XitObjectHeader& header)
{
    if (offset < 0)
        return false;
    const qint64 size = bytes.size();
    const unsigned char* d = u8(bytes);
    if (qint64(offset) + 6 <= size && d[offset] == 0xFF && d[offset + 1] == 0xFF) {
        std::uint16_t length = 0;
        if (!readXitInt16(bytes, offset + 4, &length) || length < 1 || length > 40 ||
            qint64(offset) + 6 + length > size)
            return false;
        const char* name = bytes.constData() + offset + 6;
        for (int k = 0; k < length; ++k) {
            if (!isClassNameByte(static_cast<unsigned char>(name[k])))
                return false;
        }
        const int nameEnd = offset + 6 + length;
        int gap = fixedNameGap(name, length);
        if (gap > 0) {
            if (!isMarkerAt(bytes, qint64(nameEnd) + gap))
                return false;
        } else {
            // An unlisted class has no known distance, so the first marker is taken. The limit is
            // exclusive, hence the extra 1 that still admits a gap of exactly 32.
            const int m = xitFind(bytes, xitStringMarker(), nameEnd, nameEnd + xitwindow::unknownClassName + 1);
            if (m < 0)
                return false;
            gap = m - nameEnd;
        }
        QString objectName;
        int end = -1;
        if (!readXitString(bytes, nameEnd + gap, &objectName, &end))
            return false;
        header.className = QString::fromLatin1(name, length);
        header.objectName = objectName;
        header.endOffset = end;
        header.nameGap = gap;
        header.tagOffset = offset;
        return true;
    }
    if (qint64(offset) + 2 > size)
        return false;
    const int w = d[offset] | (d[offset + 1] << 8);
    if (!(w & 0x8000))
        return false;
    // Bytes 19 80 give the word 0x8019 and so index 25, which resetXitClassIds maps to Frame.
    const int index = w & 0x7FFF;
    if (index == 0)
        return false;
    // An unregistered index up to 128 passes and leaves className empty. Higher ones must be
    // registered, otherwise many more chance byte pairs would count as tags.
    if (index > 128 && !xitClassIds().contains(index))
        return false;
    if (qint64(offset) + 2 >= size)
        return false;
    int gap = 0;
    // The byte behind the word selects the distance to the object name, and an unlisted value
    // rejects the tag. The gap counts from the end of the word, so it includes this byte.
    switch (d[offset + 2]) {
    case 0: case 2: case 3: case 10: gap = 1; break;
    case 6: case 12: gap = 9; break;
    case 1: gap = 14; break;
    default: return false;
    }
    QString objectName;
    int end = -1;
    if (!readXitString(bytes, offset + 2 + gap, &objectName, &end))
        return false;
    header.className = xitClassIds().value(index);
    header.classIndex = index;
    header.objectName = objectName;
    header.endOffset = end;
    header.nameGap = gap;
    header.tagOffset = offset;
    return true;
}

// Works from the name gap and the bytes behind the object and ignores className, so it also serves
// references whose index is not registered.
QString classifyXitObject(const QByteArray& bytes, const XitObjectHeader& header)
{
    switch (header.nameGap) {
    case 14:
        return QStringLiteral("LogEntry");
    case 1: {
        QVector3D p;
        if (readXitPoint(bytes, header.endOffset + 52, &p) && !isNullPoint(p))
            return QStringLiteral("Target");
        return QStringLiteral("LayerItem");
    }
    case 9: {
        XitObjectHeader entry;
        if (!findCreatedLogEntry(bytes, header.endOffset, bytes.size(), entry))
            return QStringLiteral("Frame");
        // The offsets below count from the end of the "Created" string. The fit marker is tested
        // before the two doubles, so an object that has one is a Container whatever those doubles
        // hold.
        const int c = entry.endOffset;
        if (findFitResultsMarkerNear(bytes, c, xitwindow::fitMarker) >= 0)
            return QStringLiteral("Container");
        double q = 0.0, r = 0.0;
        if (readXitDouble(bytes, c + 128, &q) && readXitDouble(bytes, c + 136, &r) && q > 0.0 && q < 1e6 &&
            r > 0.0 && r < 1e6)
            return QStringLiteral("Figure");
        // The twelve matrix doubles read by the figure scan begin 17 bytes behind the string and
        // take 96, so the run search starts right after them, at 17 + 96 = 113.
        int count = 0, first = -1;
        return findXitTargetRun(bytes, c + 113, &count, &first) ? QStringLiteral("Container")
                                                                 : QStringLiteral("Frame");
    }
    default:
        return QStringLiteral("Frame");
    }
}

// Tags with another gap or name are passed over byte by byte. The search stops at limit or at the
// end of its window, whichever comes first.
bool findCreatedLogEntry(const QByteArray& bytes, int start, int limit, XitObjectHeader& header)
{
    const qint64 stop = std::min<qint64>(qint64(start) + xitwindow::createdEntry, limit);
    for (qint64 i = std::max(start, 0); i + 4 < stop; ++i) {
        XitObjectHeader h;
        if (readXitClassTag(bytes, int(i), h) && h.nameGap == 14 && h.objectName == QLatin1String("Created")) {
            header = h;
            return true;
        }
    }
    return false;
}

int findNextXitTag(const QByteArray& bytes, int from, XitObjectHeader& header)
{
    const qint64 stop = std::min<qint64>(bytes.size(), qint64(from) + xitwindow::runElement);
    for (qint64 j = std::max(from, 0); j < stop; ++j) {
        XitObjectHeader h;
        if (readXitClassTag(bytes, int(j), h)) {
            header = h;
            return int(j);
        }
    }
    return -1;
}

// A run is a two-byte count, low byte first, directly before the first of that many Target
// objects. Bytes 03 00 before a tag demand three elements, each searched from the end of the
// previous one. The window limits only where the first tag may begin; later elements may lie
// beyond it.
bool findXitTargetRun(const QByteArray& bytes, int start, int* count, int* firstTag)
{
    const qint64 size = bytes.size();
    const qint64 stop = std::min<qint64>(size, qint64(start) + xitwindow::targetRun);
    const unsigned char* d = u8(bytes);
    qint64 i = std::max(start, 0);
    while (i < stop) {
        XitObjectHeader h;
        if (!readXitClassTag(bytes, int(i), h)) {
            ++i;
            continue;
        }
        const int t = h.tagOffset;
        // A tag within the first two bytes has no room for a count and gets 0, which the next test
        // rejects.
        const int n = t >= 2 ? d[t - 2] + 256 * d[t - 1] : 0;
        if (n < 1 || n > 200) {
            ++i;
            continue;
        }
        XitObjectHeader current = h;
        bool complete = true;
        for (int k = 0; k < n; ++k) {
            if (!isTargetElement(bytes, current)) {
                complete = false;
                break;
            }
            if (k + 1 < n) {
                XitObjectHeader next;
                if (findNextXitTag(bytes, current.endOffset, next) < 0) {
                    complete = false;
                    break;
                }
                current = next;
            }
        }
        if (complete) {
            *count = n;
            *firstTag = t;
            return true;
        }
        // Skips to the end of the failed candidate's name, so its own bytes are not tried as
        // further tags.
        i = h.endOffset;
    }
    return false;
}

// Returns the offset of the container's tag. A class name in the tag settles the matter at once;
// the costlier look at the content is kept for unnamed tags with gap 9.
int findNextXitContainer(const QByteArray& bytes, int start, int limit)
{
    const qint64 stop = std::min<qint64>(limit, qint64(start) + xitwindow::nextContainer);
    qint64 i = std::max(start, 0);
    while (i + 4 < stop) {
        XitObjectHeader h;
        if (!readXitClassTag(bytes, int(i), h)) {
            ++i;
            continue;
        }
        if (h.nameGap == 9 && (h.className == QLatin1String("Container") ||
                               (h.className.isEmpty() && classifyXitObject(bytes, h) == QLatin1String("Container"))))
            return h.tagOffset;
        i = h.endOffset;
    }
    return -1;
}

int findFitResultsMarkerNear(const QByteArray& bytes, int from, int window)
{
    return xitFind(bytes, fitResultsMarker(), from, int(std::min<qint64>(qint64(from) + window, bytes.size())));
}

// Four words follow the string item, and the second is the number of bytes behind them. With the
// marker at 1000 the item ends at 1044, and a length of 500 gives 1044 + 16 + 500 = 1560. The end
// is computed from the declared length and not compared with the data size.
int skipXitFitBlob(const QByteArray& bytes, int start, int limit)
{
    const int m = xitFind(bytes, fitResultsMarker(), start, limit);
    if (m < 0)
        return -1;
    int e = -1;
    if (!readXitString(bytes, m, nullptr, &e))
        return -1;
    std::int32_t w[4];
    for (int k = 0; k < 4; ++k) {
        if (!readXitWord(bytes, e + 4 * k, &w[k]))
            return -1;
    }
    if (w[1] < 1 || w[1] > 1048576)
        return -1;
    const qint64 end = qint64(e) + 16 + w[1];
    return end > std::numeric_limits<int>::max() ? -1 : int(end);
}

// Walks backwards from string to string: "Command:" at the start of one answers yes, "Created" and
// the fit title are passed over, and another readable string answers no. Markers that are
// unreadable or whose string reaches past pos also use up one of the six tries.
bool hasPrecedingCommand(const QByteArray& bytes, int pos)
{
    int p = pos;
    for (int k = 0; k < 6; ++k) {
        p = xitFindLastMarker(bytes, p - 1, 0);
        if (p < 0)
            return false;
        QString text;
        int end = -1;
        if (readXitString(bytes, p, &text, &end) && end <= pos) {
            if (text.startsWith(QLatin1String("Command:")))
                return true;
            if (text == QLatin1String("Created") || text == QLatin1String("Geometry Fit Results"))
                continue;
            return false;
        }
    }
    return false;
}

// Takes the nearest earlier string that can be a name. Each step moves p down towards floor, so
// the loop ends; an empty result means the window holds no name.
QString precedingObjectName(const QByteArray& bytes, int pos)
{
    const int floor = int(std::max<qint64>(0, qint64(pos) - xitwindow::precedingName));
    int p = pos;
    while (true) {
        p = xitFindLastMarker(bytes, p - 1, floor);
        if (p < 0)
            return QString();
        QString text;
        int end = -1;
        if (readXitString(bytes, p, &text, &end) && end <= pos && !text.isEmpty() &&
            text != QLatin1String("Created") && text != QLatin1String("Geometry Fit Results") &&
            !text.startsWith(QLatin1String("Command:")) && text.size() <= 48)
            return text;
    }
}

bool isXitRelationClass(const QString& className)
{
    static const QStringList classes{"PointsToObjectsRel", "PointToObjectRel", "GroupToGroupRel", "PointToPointRel",
                                     "GroupAssociation"};
    return classes.contains(className);
}

// Signs are ignored and both bounds are exclusive, so 0 and 100000 fail.
bool isPlausibleSize(double x, double y, double z)
{
    for (double v : {x, y, z}) {
        if (!std::isfinite(v) || !(std::fabs(v) > 0.001 && std::fabs(v) < 100000.0))
            return false;
    }
    return true;
}

bool isPlausibleXitFrame(const double a[12])
{
    for (int k = 0; k < 12; ++k) {
        if (!std::isfinite(a[k]) || std::fabs(a[k]) > 1e7)
            return false;
    }
    // The matrix is stored in rows of four, so an axis is every fourth value from col, and indices
    // 3, 7 and 11 hold the translation. Only axis lengths are tested, not the angles between them.
    for (int col = 0; col < 3; ++col) {
        const double len = std::sqrt(a[col] * a[col] + a[col + 4] * a[col + 4] + a[col + 8] * a[col + 8]);
        if (!(len > 0.5 && len < 1.5))
            return false;
    }
    return true;
}

QVector3D normalizeXitVector(const QVector3D& v)
{
    const float len = std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
    if (std::fabs(len - 1.0f) <= 1e-5f)
        return v;
    // Dividing a zero vector by its length would give NaN.
    if (len <= 1e-5f)
        return QVector3D(0.0f, 0.0f, 0.0f);
    return v / len;
}

void basisFromNormal(const QVector3D& normal, QVector3D* xAxis, QVector3D* yAxis)
{
    const QVector3D n = normalizeXitVector(normal);
    // The helper axis must not be nearly parallel to the normal, or the cross product would
    // vanish. For normal (0, 0, 1) it is the x direction, giving xAxis (0, -1, 0) and yAxis (1, 0,
    // 0), a right-handed set with the normal. A zero normal gives two zero axes.
    const QVector3D h = std::fabs(n.z()) < 0.9f ? QVector3D(0.0f, 0.0f, 1.0f) : QVector3D(1.0f, 0.0f, 0.0f);
    const QVector3D x = normalizeXitVector(QVector3D::crossProduct(h, n));
    *xAxis = x;
    *yAxis = normalizeXitVector(QVector3D::crossProduct(n, x));
}

bool readXitFileBytes(const QString& path, QByteArray* bytes, QString* error, const ProgressCallback& progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // The margin of 1024 leaves room to add small fixed distances to a position inside the data
    // without overflowing int.
    if (file.size() >= qint64(std::numeric_limits<int>::max()) - 1024) {
        if (error)
            *error = QStringLiteral("Session file too large");
        return false;
    }
    return pointarrays::readWhole(file, *bytes, error, progress);
}
