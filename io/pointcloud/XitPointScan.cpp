/*
 * Recovers named points from the raw bytes of a session file by pattern alone. forEachCandidate
 * walks the string items and hands on the short ones that could be point names. scanXitPoints runs
 * it twice, first to vote on how far behind the name the coordinates lie, then to collect the
 * points at the winning distance. Both passes have to see the same candidates, so the name filter
 * belongs in forEachCandidate and not in a visitor.
 */
#include "io/pointcloud/XitPointScan.h"

#include "io/pointcloud/XitArchive.h"
#include "io/pointcloud/PointArrays.h"

#include <QStringList>
#include <QStringView>
#include <cmath>
#include <cstring>

namespace {

const QStringList& xitPointNameStopList()
{
    static const QStringList names{"undefined", "Oblique", "WORLD",  "Main",    "Group",  "Target", "Created",
                                   "Default",   "Arial",   "Courier", "inches", "Top",    "Front",  "Side"};
    return names;
}

// `offset` is where the string marker starts, not the text; `units` counts UTF-16 units, two bytes
// each.
struct Candidate {
    int offset = 0;
    int units = 0;
    bool numeric = false;
};

// Visits the candidates in file order without keeping them: the scan runs twice (vote, then
// points), so a file of millions of names costs no per-candidate memory.
template <typename Visit>
void forEachCandidate(const QByteArray& bytes, Visit visit)
{
    const qint64 size = bytes.size();
    const unsigned char* d = reinterpret_cast<const unsigned char*>(bytes.constData());
    char16_t units[16];
    for (int p = xitFind(bytes, xitStringMarker(), 0, int(size)); p >= 0;
         p = xitFind(bytes, xitStringMarker(), p + 4, int(size))) {
        if (qint64(p) + 4 > size)
            continue;
        const int n = d[p + 3];
        if (n < 1 || n > 16 || qint64(p) + 4 + 2 * n > size)
            continue;
        if (n > 10)
            continue;
        bool valid = true;
        bool numeric = true;
        for (int k = 0; k < n && valid; ++k) {
            // Units are put together low byte first, whatever the byte order of the machine.
            // "P_1.2" passes the test below, "P-1" does not, and "12.5" also counts as numeric.
            const char16_t u = char16_t(d[p + 4 + 2 * k] | (d[p + 5 + 2 * k] << 8));
            units[k] = u;
            const QChar c(u);
            if (c == QLatin1Char(' ') || !(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('_')))
                valid = false;
            if (!(c.isDigit() || c == QLatin1Char('.')))
                numeric = false;
        }
        if (!valid)
            continue;
        // The view points into `units`, which the next candidate overwrites. The comparison is
        // case-sensitive: "Main" is dropped, "main" is kept.
        const QStringView name(units, n);
        bool stopped = false;
        for (const QString& s : xitPointNameStopList()) {
            if (name == s) {
                stopped = true;
                break;
            }
        }
        if (stopped)
            continue;
        visit(Candidate{p, n, numeric});
    }
}

double rawDouble(const unsigned char* d)
{
    double v;
    // The coordinates can start at any byte, so they are copied instead of read through a double
    // pointer.
    std::memcpy(&v, d, 8);
    return v;
}

// Reads 24 bytes without a bounds check; callers test the range first, hence the limits 56 + 24 =
// 80 and 45 + 24 = 69 below.
bool plausibleAt(const QByteArray& bytes, qint64 at)
{
    const unsigned char* d = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return isPlausibleSize(rawDouble(d), rawDouble(d + 8), rawDouble(d + 16));
}

}  // namespace

std::optional<PointCloud> scanXitPoints(const QByteArray& bytes, QString* error)
{
    const qint64 size = bytes.size();
    qint64 votesA = 0, votesB = 0;
    forEachCandidate(bytes, [&](const Candidate& c) {
        // q leaves out the 4 bytes of marker and count. For "P12" at 100, q is 106 and the text
        // ends at 110, so distance 56 reads at 162, 52 bytes behind the text.
        const qint64 q = qint64(c.offset) + 2 * c.units;
        if (q + 80 <= size && plausibleAt(bytes, q + 56))
            ++votesB;
        if (q + 69 <= size && plausibleAt(bytes, q + 45))
            ++votesA;
    });
    // A tie, including no votes at all, goes to 56.
    const int distance = votesA > votesB ? 45 : 56;

    PointCloud cloud;
    bool outOfMemory = false;
    forEachCandidate(bytes, [&](const Candidate& c) {
        if (outOfMemory)
            return;
        const qint64 at = qint64(c.offset) + 2 * c.units + distance;
        if (at + 24 > size)
            return;
        const unsigned char* d = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
        const double x = rawDouble(d), y = rawDouble(d + 8), z = rawDouble(d + 16);
        for (double v : {x, y, z}) {
            if (!std::isfinite(v) || !(std::fabs(v) < 100000.0))
                return;
        }
        // A point exactly at the origin is also taken when its name is numeric, such as "12"; for
        // "P12" isPlausibleSize alone decides.
        if (isPlausibleSize(x, y, z) || (c.numeric && x == 0.0 && y == 0.0 && z == 0.0)) {
            if (!pointarrays::roomFor(cloud.positions, 3)) {
                outOfMemory = true;
                return;
            }
            cloud.positions.append(float(x));
            cloud.positions.append(float(y));
            cloud.positions.append(float(z));
        }
    });
    if (outOfMemory) {
        // One more than the points held: the count at which memory ran out.
        if (error)
            *error = pointarrays::notEnoughMemory(cloud.pointCount() + 1);
        return std::nullopt;
    }
    if (cloud.positions.isEmpty()) {
        if (error)
            *error = QStringLiteral("No points found in .xit");
        return std::nullopt;
    }
    cloud.updateBounds();
    return cloud;
}

std::optional<PointCloud> readXitPoints(const QString& path, QString* error, const ProgressCallback& progress)
{
    QByteArray bytes;
    if (!readXitFileBytes(path, &bytes, error, progress))
        return std::nullopt;
    return scanXitPoints(bytes, error);
}
