/*
 * Rebuilds a fitted figure from the compressed text report stored in a session file.
 * parseXitFitResults checks the block's title and size words, inflates the data behind them,
 * collects the strings in it and picks the values out with regular expressions. The figure kind
 * named in the text then decides which values are required and which get a fallback. XitInflater
 * keeps one zlib stream and one buffer across calls, so the text it hands out has to be used up
 * before the next block is inflated.
 */
#include "io/pointcloud/XitFitResults.h"

#include "io/pointcloud/XitArchive.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <zlib.h>

// Defined here so that zlib stays out of the header. `ready` records that inflateInit2 succeeded,
// and only then may the stream be reset or ended.
struct XitInflater::Stream {
    z_stream z;
    bool ready = false;
};

XitInflater::XitInflater() : stream_(new Stream)
{
    // Null allocator fields make zlib use its own default allocation, and inflateInit2 reads them.
    std::memset(&stream_->z, 0, sizeof(stream_->z));
}

XitInflater::~XitInflater()
{
    if (stream_->ready)
        inflateEnd(&stream_->z);
}

bool XitInflater::inflate(const char* input, int inputSize, int capacity, QByteArray* output)
{
    if (inputSize <= 0 || capacity <= 0)
        return false;
    // Output beyond what the input can produce is never needed, so the room asked for by the
    // block's header is capped by that bound before anything is allocated.
    const std::size_t room = std::size_t(std::min<qint64>(capacity, maxInflatedSize(inputSize)));
    // The buffer only grows, so it may be larger than `room`; the limit given to zlib below is
    // therefore `room` and not the buffer size.
    if (buffer_.size() < room)
        buffer_.resize(room);
    z_stream& z = stream_->z;
    if (!stream_->ready) {
        // Negative window bits select raw deflate, without zlib header or checksum, and 15 allows
        // the full 32 KB window.
        if (inflateInit2(&z, -15) != Z_OK)
            return false;
        stream_->ready = true;
    } else if (inflateReset(&z) != Z_OK) {
        return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
    z.avail_in = uInt(inputSize);
    z.next_out = reinterpret_cast<Bytef*>(buffer_.data());
    z.avail_out = uInt(room);
    // With Z_FINISH a single call has to complete the stream. Truncated input or too little room
    // gives another code than Z_STREAM_END, and `output` stays as it was.
    const int rc = ::inflate(&z, Z_FINISH);
    const uLong produced = z.total_out;
    if (rc != Z_STREAM_END || produced == 0)
        return false;
    *output = QByteArray::fromRawData(buffer_.data(), qsizetype(produced));
    return true;
}

namespace {

struct Triple {
    float v[3];
    bool ok = false;
};

// NaN stands for text that is no number, so callers need just one isfinite test for both a missing
// and a malformed value.
double captureDouble(const QRegularExpressionMatch& m, int index)
{
    bool ok = false;
    const double v = m.capturedView(index).toDouble(&ok);
    return ok ? v : std::numeric_limits<double>::quiet_NaN();
}

Triple captureTriple(const QRegularExpression& re, const QString& text)
{
    Triple t;
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return t;
    for (int k = 0; k < 3; ++k) {
        bool ok = false;
        t.v[k] = m.capturedView(k + 1).toFloat(&ok);
        if (!ok)
            return t;
    }
    t.ok = true;
    return t;
}

QRegularExpression fitPattern(const char* pattern)
{
    QRegularExpression re(QLatin1String(pattern), QRegularExpression::CaseInsensitiveOption);
    re.optimize();
    return re;
}

// The character class is loose and also matches text such as "1-2"; the conversion of the capture
// decides whether it is a number. XIT_XYZ yields captures 1 to 3.
#define XIT_NUMBER "([-+0-9.eE]+)"
#define XIT_XYZ "x\\s*=\\s*" XIT_NUMBER "\\s*,\\s*y\\s*=\\s*" XIT_NUMBER "\\s*,\\s*z\\s*=\\s*" XIT_NUMBER

bool isFiniteF(float v) { return std::isfinite(v); }

}  // namespace

bool parseXitFitResults(const QByteArray& bytes, int offset, XitFigure& figure)
{
    XitInflater inflater;
    return parseXitFitResults(bytes, offset, figure, inflater);
}

bool parseXitFitResults(const QByteArray& bytes, int offset, XitFigure& figure, XitInflater& inflater)
{
    // Compiled once: the sweep over a file calls this for every block.
    static const QRegularExpression radiusRe = fitPattern("Radius\\s*=\\s*" XIT_NUMBER);
    static const QRegularExpression lengthRe = fitPattern("Length\\s*=\\s*" XIT_NUMBER);
    static const QRegularExpression translationRe = fitPattern("Translation:\\s*" XIT_XYZ);
    static const QRegularExpression centerRe = fitPattern("Center:\\s*" XIT_XYZ);
    static const QRegularExpression normalRe = fitPattern("Normal:\\s*" XIT_XYZ);
    static const QRegularExpression rotationRe =
        fitPattern("Rotation:\\s*rx\\s*=\\s*" XIT_NUMBER "\\s*,\\s*ry\\s*=\\s*" XIT_NUMBER "\\s*,\\s*rz\\s*=\\s*" XIT_NUMBER);

    QString title;
    int e = -1;
    if (!readXitString(bytes, offset, &title, &e) || title != QLatin1String("Geometry Fit Results"))
        return false;
    std::int32_t w0 = 0, w2 = 0, w3 = 0;
    if (!readXitWord(bytes, e, &w0) || !readXitWord(bytes, e + 8, &w2) || !readXitWord(bytes, e + 12, &w3))
        return false;
    // w3 is the record size including its 46 leading bytes, so it must exceed 46 to leave any
    // data. w2 serves as the inflated size. Both are limited to 1 MiB before they are used for
    // reading or allocating.
    if (w0 == 0 || w3 <= 46 || w3 > 1048576 || w2 < 1 || w2 > 1048576)
        return false;
    const qint64 record = qint64(e) + 16;
    if (record + w3 > bytes.size())
        return false;
    // This is the ZIP central directory signature, whose fixed header is 46 bytes long; the
    // deflate data is read from right behind it.
    if (std::memcmp(bytes.constData() + record, "PK\x01\x02", 4) != 0)
        return false;

    QByteArray inflated;
    if (!inflater.inflate(bytes.constData() + record + 46, w3 - 46, std::max(w2, 4096), &inflated))
        return false;
    const QStringList texts = collectXitStrings(inflated);
    if (texts.isEmpty())
        return false;

    QString kind;
    for (const QString& t : texts) {
        // Searching from index 1 demands at least one character before the phrase: "Cylinder Fit
        // Results" matches at 8 and gives "Cylinder".
        const int at = int(t.indexOf(QLatin1String(" Fit Results"), 1));
        if (at > 0) {
            kind = t.left(at).trimmed();
            break;
        }
    }
    if (kind.isEmpty())
        return false;

    // The patterns allow white space, line breaks included, around the signs, so a label and its
    // number match even when they were separate strings.
    const QString joined = texts.join(QLatin1Char('\n'));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QRegularExpressionMatch rm = radiusRe.match(joined);
    const double radius = rm.hasMatch() ? captureDouble(rm, 1) : nan;
    const QRegularExpressionMatch lm = lengthRe.match(joined);
    const double length = lm.hasMatch() ? captureDouble(lm, 1) : nan;

    Triple translation = captureTriple(translationRe, joined);
    // The NaN has to be filled in before the centre falls back to the translation, or the centre
    // could take over unset values.
    if (!translation.ok)
        translation.v[0] = translation.v[1] = translation.v[2] = std::numeric_limits<float>::quiet_NaN();
    Triple centre = captureTriple(centerRe, joined);
    if (!centre.ok)
        centre = translation;
    Triple normal = captureTriple(normalRe, joined);
    if (!normal.ok)
        normal.v[0] = normal.v[1] = normal.v[2] = 0.0f;

    bool rotationValid = false;
    double angles[3] = {0.0, 0.0, 0.0};
    const QRegularExpressionMatch om = rotationRe.match(joined);
    if (om.hasMatch()) {
        rotationValid = true;
        for (int k = 0; k < 3; ++k) {
            bool ok = false;
            angles[k] = om.capturedView(k + 1).toDouble(&ok);
            rotationValid = rotationValid && ok;
        }
    }
    QVector3D colX(1.0f, 0.0f, 0.0f), colY(0.0f, 1.0f, 0.0f), colZ(0.0f, 0.0f, 1.0f);
    if (rotationValid) {
        const double deg = 0.017453292519943295;
        const double ca = std::cos(angles[0] * deg), sa = std::sin(angles[0] * deg);
        const double cb = std::cos(angles[1] * deg), sb = std::sin(angles[1] * deg);
        const double cc = std::cos(angles[2] * deg), sc = std::sin(angles[2] * deg);
        // The columns of Rz * Ry * Rx with angles in degrees. For rx = 90 and the others 0, colY
        // becomes (0, 0, 1) and colZ (0, -1, 0).
        colX = QVector3D(float(cc * cb), float(sc * cb), float(-sb));
        colY = QVector3D(float(cc * sb * sa - sc * ca), float(sc * sb * sa + cc * ca), float(cb * sa));
        colZ = QVector3D(float(cc * sb * ca + sc * sa), float(sc * sb * ca - cc * sa), float(cb * ca));
    }

    const QVector3D translationV(translation.v[0], translation.v[1], translation.v[2]);
    const QVector3D centreV(centre.v[0], centre.v[1], centre.v[2]);
    const QVector3D normalV(normal.v[0], normal.v[1], normal.v[2]);
    XitFigure f;
    if (kind == QLatin1String("Cylinder") || kind == QLatin1String("Line")) {
        const bool cylinder = kind == QLatin1String("Cylinder");
        // One component stands for all three, because a triple is either fully parsed or NaN
        // throughout. The axis is the rotated Z, so a rotation is required, while a missing length
        // just becomes 0.
        if (!isFiniteF(translation.v[0]) || !rotationValid || (cylinder && !std::isfinite(radius)))
            return false;
        f.kind = kind;
        f.center = translationV;
        f.normal = normalizeXitVector(colZ);
        f.xAxis = normalizeXitVector(colX);
        f.yAxis = normalizeXitVector(colY);
        f.radius = cylinder ? float(radius) : 0.0f;
        f.length = std::isfinite(length) ? float(length) : 0.0f;
    } else if (kind == QLatin1String("Circle")) {
        // An absent normal was set to zero above and is refused here, as a circle has no other
        // source for its direction.
        if (!isFiniteF(centre.v[0]) || !std::isfinite(radius) || normalV.lengthSquared() < 1e-6f)
            return false;
        f.kind = kind;
        f.center = centreV;
        f.normal = normalizeXitVector(normalV);
        basisFromNormal(f.normal, &f.xAxis, &f.yAxis);
        f.radius = float(radius);
        f.sweepDegrees = 360.0f;
    } else if (kind == QLatin1String("Sphere") || kind == QLatin1String("Ball")) {
        if (!isFiniteF(centre.v[0]) || !std::isfinite(radius))
            return false;
        // Both spellings become "Ball", the kind that buildXitFigureObject and the duplicate check
        // compare against.
        f.kind = QStringLiteral("Ball");
        f.center = centreV;
        f.radius = float(radius);
    } else if (kind == QLatin1String("Plane")) {
        const QVector3D point = isFiniteF(translation.v[0]) ? translationV : centreV;
        if (!isFiniteF(point.x()))
            return false;
        f.kind = kind;
        f.center = point;
        // Without a usable normal the rotated Z is taken, which is (0, 0, 1) when there is no
        // rotation either.
        f.normal = normalV.lengthSquared() > 1e-6f ? normalizeXitVector(normalV) : normalizeXitVector(colZ);
        basisFromNormal(f.normal, &f.xAxis, &f.yAxis);
        // No extent is read from the text, so each fitted plane gets a patch of 10 by 10 file
        // units.
        f.halfWidth = 5.0f;
        f.halfHeight = 5.0f;
    } else {
        return false;
    }
    figure = f;
    return true;
}
