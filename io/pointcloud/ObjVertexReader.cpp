#include "io/pointcloud/ObjVertexReader.h"

#include "io/pointcloud/ChunkedLineReader.h"
#include "io/pointcloud/PointArrays.h"
#include "io/pointcloud/TextNumbers.h"

#include <QFile>

#include <cmath>
#include <limits>
#include <string_view>

namespace {

// No line of a real file comes near this; a longer one is damage.
constexpr qsizetype kMaxLine = qsizetype(16) << 20;

bool toFloat(double v, float& out)
{
    if (!(std::fabs(v) <= double(std::numeric_limits<float>::max()))) return false;
    out = float(v);
    return true;
}

// 0-1 components scale to 0-254 below 1 and to 255 only at 1 or above, so that a later switch to
// 0-255 values can recover each earlier byte exactly: 255 meant 1, anything else meant 0.
std::uint8_t unitByte(double v)
{
    if (v >= 1.0) return 255;
    if (!(v > 0.0)) return 0;
    const int b = int(v * 255.0);
    return std::uint8_t(b > 254 ? 254 : b);
}

std::uint8_t fullByte(double v)
{
    if (v >= 255.0) return 255;
    if (!(v > 0.0)) return 0;
    return std::uint8_t(int(v));
}

}  // namespace

std::optional<PointCloud> readObjVertices(const QString& path, QString* error, CoordinateShift* shift,
                                          const ProgressCallback& progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (error) *error = file.errorString();
        return std::nullopt;
    }
    ChunkedLineReader reader(file, kMaxLine);
    reader.setProgress(progress);
    PointCloud cloud;
    bool anyColored = false;
    bool anyUncolored = false;
    bool unitColors = true;  // every colour component so far lies at or below 1
    std::string_view line;
    while (reader.nextLine(line)) {
        // Only "v " starts a vertex: "vn", "vt", "v\t" and indented lines do not.
        if (line.size() < 2 || line[0] != 'v' || line[1] != ' ') continue;
        const char* p = line.data() + 2;
        const char* end = line.data() + line.size();
        double v[3];
        const char* floor = line.data();
        if (!textnumbers::nextDouble(p, end, v[0], floor) || !textnumbers::nextDouble(p, end, v[1], floor)
            || !textnumbers::nextDouble(p, end, v[2], floor))
            continue;
        if (shift) shift->apply(v[0], v[1], v[2]);
        float f[3];
        if (!toFloat(v[0], f[0]) || !toFloat(v[1], f[1]) || !toFloat(v[2], f[2]) || !std::isfinite(f[0])
            || !std::isfinite(f[1]) || !std::isfinite(f[2]))
            continue;
        if (!pointarrays::roomFor(cloud.positions, 3)) {
            if (error) *error = pointarrays::notEnoughMemory(cloud.positions.size() / 3 + 1);
            return std::nullopt;
        }
        cloud.positions.append(f[0]);
        cloud.positions.append(f[1]);
        cloud.positions.append(f[2]);

        double c[3];
        if (!textnumbers::nextDouble(p, end, c[0], floor) || !textnumbers::nextDouble(p, end, c[1], floor)
            || !textnumbers::nextDouble(p, end, c[2], floor) || !std::isfinite(c[0]) || !std::isfinite(c[1])
            || !std::isfinite(c[2])) {
            anyUncolored = true;
            continue;
        }
        if (unitColors && (c[0] > 1.0 || c[1] > 1.0 || c[2] > 1.0)) {
            // The file turns out to hold 0-255 colours: reinterpret what was scaled so far.
            unitColors = false;
            for (std::uint8_t& b : cloud.colors) b = b == 255 ? 1 : 0;
        }
        if (!pointarrays::roomFor(cloud.colors, 3)) {
            if (error) *error = pointarrays::notEnoughMemory(cloud.positions.size() / 3);
            return std::nullopt;
        }
        for (double x : c) cloud.colors.append(unitColors ? unitByte(x) : fullByte(x));
        anyColored = true;
    }
    if (reader.failed()) {
        if (error) *error = reader.error();
        return std::nullopt;
    }
    if (cloud.positions.isEmpty()) {
        if (error) *error = QStringLiteral("No vertices found in .obj");
        return std::nullopt;
    }
    if (!anyColored || anyUncolored || !cloud.hasFullColors()) cloud.colors = QVector<std::uint8_t>();
    pointarrays::releaseSlack(cloud.positions);
    pointarrays::releaseSlack(cloud.colors);
    cloud.updateBounds();
    return cloud;
}
