#include "io/pointcloud/PtxReader.h"

#include "io/pointcloud/ChunkedLineReader.h"
#include "io/pointcloud/PointArrays.h"
#include "io/pointcloud/TextNumbers.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace {

// No line of a real file comes near this; a longer one is damage.
constexpr qsizetype kMaxLine = qsizetype(16) << 20;

void setError(QString* error, const QString& message)
{
    if (error) *error = message;
}

// Numbers of the scan headers, which may be spread over lines in any way.
struct NumberStream {
    ChunkedLineReader& reader;
    const char* p = nullptr;
    const char* end = nullptr;

    // Skips white space and blank lines; false at the end of the file.
    bool skipToData()
    {
        for (;;) {
            p = textnumbers::skipSpace(p, end);
            if (p < end) return true;
            std::string_view line;
            if (!reader.nextLine(line)) return false;
            p = line.data();
            end = p + line.size();
        }
    }
    bool number(double& v) { return skipToData() && textnumbers::parseLeadingDouble(p, end, v) && std::isfinite(v); }
    bool integer(std::int64_t& v) { return skipToData() && textnumbers::parseLeadingInt64(p, end, v); }
    bool numbers(double* v, int n)
    {
        for (int i = 0; i < n; ++i)
            if (!number(v[i])) return false;
        return true;
    }
    // The next line that holds anything, from where the header left off; false at the end.
    bool nextDataLine(const char*& b, const char*& e)
    {
        if (!skipToData()) return false;
        b = p;
        e = end;
        p = end = nullptr;
        return true;
    }
    void dropRestOfLine() { p = end = nullptr; }
};

struct Scan {
    std::int64_t points = 0;
    double m[4][4] = {};
};

// Reads one scan header; an empty message means the file simply ended before it.
bool readScanHeader(NumberStream& in, Scan& scan, QString& message)
{
    message.clear();
    std::int64_t cols = 0, rows = 0;
    if (!in.skipToData()) return false;
    if (!in.integer(cols) || !in.integer(rows) || cols <= 0 || rows <= 0
        || cols > std::numeric_limits<std::int64_t>::max() / rows) {
        message = QStringLiteral("Bad PTX header");
        return false;
    }
    scan.points = cols * rows;
    double position[3], axes[9];
    if (!in.numbers(position, 3)) {
        message = QStringLiteral("Bad PTX scanner position");
        return false;
    }
    if (!in.numbers(axes, 9)) {
        message = QStringLiteral("Bad PTX axes");
        return false;
    }
    if (!in.numbers(&scan.m[0][0], 16)) {
        message = QStringLiteral("Bad PTX transform");
        return false;
    }
    in.dropRestOfLine();
    return true;
}

// Scanners write the matrix for row vectors: [x y z 1] * M, the rotation's columns in the first
// three lines and the translation in the fourth. A matrix whose fourth line is 0 0 0 1 while its
// fourth column carries a translation was written for column vectors and is applied that way.
struct Transform {
    double a[3][4];

    explicit Transform(const double (&m)[4][4])
    {
        const bool columnVectors = m[3][0] == 0.0 && m[3][1] == 0.0 && m[3][2] == 0.0 && m[3][3] == 1.0
                                   && (m[0][3] != 0.0 || m[1][3] != 0.0 || m[2][3] != 0.0);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j) a[i][j] = columnVectors ? m[i][j] : m[j][i];
    }
    void apply(const double* p, double* q) const
    {
        for (int i = 0; i < 3; ++i) q[i] = a[i][0] * p[0] + a[i][1] * p[1] + a[i][2] * p[2] + a[i][3];
    }
};

bool toFloat(double v, float& out)
{
    if (!(std::fabs(v) <= double(std::numeric_limits<float>::max()))) return false;
    out = float(v);
    return true;
}

std::uint8_t colorByte(double v)
{
    if (v >= 255.0) return 255;
    if (!(v > 0.0)) return 0;
    return std::uint8_t(int(v));
}

}  // namespace

std::optional<PointCloud> readPtx(const QString& path, QString* error, CoordinateShift* shift,
                                  const ProgressCallback& progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        setError(error, QStringLiteral("Cannot open file"));
        return std::nullopt;
    }
    ChunkedLineReader reader(file, kMaxLine);
    reader.setProgress(progress);
    NumberStream in{reader};
    PointCloud cloud;
    bool colorsComplete = true;
    bool first = true;
    std::int64_t declared = 0;  // points the scan headers read so far announce
    std::int64_t read = 0;      // point lines read, kept or not
    for (;;) {
        Scan scan;
        QString message;
        if (!readScanHeader(in, scan, message)) {
            if (reader.failed()) {
                setError(error, reader.error());
                return std::nullopt;
            }
            // A damaged header after complete scans ends the file like damaged point data does.
            if (first) {
                setError(error, message.isEmpty() ? QStringLiteral("Bad PTX header") : message);
                return std::nullopt;
            }
            break;
        }
        first = false;
        declared = scan.points > std::numeric_limits<std::int64_t>::max() - declared
                       ? std::numeric_limits<std::int64_t>::max()
                       : declared + scan.points;
        const Transform t(scan.m);
        // A point line takes at least six bytes ("0 0 0\n"), which bounds the reservation by the
        // file rather than by the header.
        const qint64 fit = std::max<qint64>(reader.remaining(), 0) / 6 + 1;
        const qsizetype wanted = cloud.positions.size() + qsizetype(std::min<std::int64_t>(scan.points, fit)) * 3;
        pointarrays::reserveAsHint(cloud.positions, wanted);
        if (colorsComplete) pointarrays::reserveAsHint(cloud.colors, wanted);
        for (std::int64_t k = 0; k < scan.points; ++k) {
            const char* p;
            const char* end;
            // The end of the file, or a line that is no point, before the scan is complete: the
            // read fails rather than hand over part of the scan as the whole.
            if (!in.nextDataLine(p, end)) {
                setError(error, reader.failed() ? reader.error() : pointarrays::endsEarly(read, declared));
                return std::nullopt;
            }
            double v[7];
            int n = 0;
            const char* floor = p;
            while (n < 7 && textnumbers::nextDouble(p, end, v[n], floor)) ++n;
            if (n < 3) {
                setError(error, pointarrays::endsEarly(read, declared));
                return std::nullopt;
            }
            ++read;
            if (v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0) continue;  // no return
            double w[3];
            t.apply(v, w);
            if (shift) shift->apply(w[0], w[1], w[2]);
            float f[3];
            if (!toFloat(w[0], f[0]) || !toFloat(w[1], f[1]) || !toFloat(w[2], f[2]) || !std::isfinite(f[0])
                || !std::isfinite(f[1]) || !std::isfinite(f[2]))
                continue;
            if (!pointarrays::roomFor(cloud.positions, 3) || (colorsComplete && !pointarrays::roomFor(cloud.colors, 3))) {
                setError(error, pointarrays::notEnoughMemory(read));
                return std::nullopt;
            }
            cloud.positions.append(f[0]);
            cloud.positions.append(f[1]);
            cloud.positions.append(f[2]);
            if (!colorsComplete) continue;
            if (n < 7 || !std::isfinite(v[4]) || !std::isfinite(v[5]) || !std::isfinite(v[6])) {
                colorsComplete = false;
                cloud.colors = QVector<std::uint8_t>();
                continue;
            }
            cloud.colors.append(colorByte(v[4]));
            cloud.colors.append(colorByte(v[5]));
            cloud.colors.append(colorByte(v[6]));
        }
    }
    if (reader.failed()) {
        setError(error, reader.error());
        return std::nullopt;
    }
    if (cloud.positions.isEmpty()) {
        setError(error, QStringLiteral("No points parsed"));
        return std::nullopt;
    }
    if (!colorsComplete) cloud.colors = QVector<std::uint8_t>();
    pointarrays::releaseSlack(cloud.positions);
    pointarrays::releaseSlack(cloud.colors);
    cloud.updateBounds();
    return cloud;
}
