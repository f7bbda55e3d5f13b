/*
 * Measures GD&T characteristics on an object's points and reports one length, or a message when
 * the input does not allow it. gdtCharacteristicsFor() decides what an object offers, and
 * evaluateGdt() takes one id, picks the points through gdtMeasuredPoints() and branches to a zone
 * search, a position distance, or the orientation, runout and profile helpers. Those helpers
 * reduce the points to a spread or a largest deviation. Points are stored as floats, while the
 * arithmetic that decides the result is mostly done in double. No state is kept between calls.
 */
#include "metrology/GdtEvaluation.h"

#include "geometry/PlaneLineFits.h"
#include "metrology/MinimumZoneSearch.h"

#include <QtGlobal>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

struct Characteristic {
    const char16_t* symbol;
    const char* name;
};

// Indexed directly by GdtCharacteristic, so the rows must stay in enum order. The macro only marks
// the names for translation, in the same context the dialog uses when it looks them up.
const Characteristic kCharacteristics[] = {
    {u"\u23E4", QT_TRANSLATE_NOOP("GdtDialog", "Straightness")},
    {u"\u23E5", QT_TRANSLATE_NOOP("GdtDialog", "Flatness")},
    {u"\u25CB", QT_TRANSLATE_NOOP("GdtDialog", "Circularity")},
    {u"\u232D", QT_TRANSLATE_NOOP("GdtDialog", "Cylindricity")},
    {u"\u2316", QT_TRANSLATE_NOOP("GdtDialog", "Position")},
    {u"\u27C2", QT_TRANSLATE_NOOP("GdtDialog", "Perpendicularity")},
    {u"\u2225", QT_TRANSLATE_NOOP("GdtDialog", "Parallelism")},
    {u"\u2220", QT_TRANSLATE_NOOP("GdtDialog", "Angularity")},
    {u"\u2197", QT_TRANSLATE_NOOP("GdtDialog", "Radial runout")},
    {u"\u21BB", QT_TRANSLATE_NOOP("GdtDialog", "Axial runout")},
    {u"\u2313", QT_TRANSLATE_NOOP("GdtDialog", "Profile of surface")},
};
constexpr int kCharacteristicCount = int(sizeof kCharacteristics / sizeof kCharacteristics[0]);

// Leaves valid false and the numbers at zero, so callers must test valid before using measured.
GdtResult failure(const char* message)
{
    GdtResult r;
    r.message = QString::fromLatin1(message);
    return r;
}

GdtResult success(double measured, double angleDeviation = 0.0)
{
    GdtResult r;
    r.valid = true;
    r.measured = measured;
    r.angleDeviation = angleDeviation;
    return r;
}

// Positions are packed x, y, z floats, so point i starts at element 3 * i. The index is not
// checked.
inline QVector3D pointAt(const PointCloud& c, std::size_t i)
{
    const float* p = c.positions.constData() + 3 * i;
    return QVector3D(p[0], p[1], p[2]);
}

// Largest minus smallest of f over the points, in double precision.
template <class F>
double spread(const PointCloud& c, const F& f)
{
    // The starting values are replaced by the first point. With no points the difference is
    // meaningless, so callers check the count first.
    double hi = -DBL_MAX, lo = DBL_MAX;
    const std::size_t n = c.pointCount();
    for (std::size_t i = 0; i < n; ++i) {
        const double v = f(pointAt(c, i));
        if (v > hi) hi = v;
        if (v < lo) lo = v;
    }
    return hi - lo;
}

// Twice the largest |f| over the points.
template <class F>
double twiceLargest(const PointCloud& c, const F& f)
{
    // Gives the width of a zone centred on the nominal surface. Deviations of +0.03 and -0.01
    // yield 0.06, whereas their spread would be 0.04. No points yield 0.
    double hi = 0.0;
    const std::size_t n = c.pointCount();
    for (std::size_t i = 0; i < n; ++i) hi = std::max(hi, std::fabs(f(pointAt(c, i))));
    return 2.0 * hi;
}

// Removes the part of p - origin that runs along the axis and returns the length of what is left.
// The axis must have unit length, otherwise t is scaled wrongly.
double axisDistance(const QVector3D& p, const QVector3D& origin, const QVector3D& unitAxis)
{
    const double wx = double(p.x()) - origin.x(), wy = double(p.y()) - origin.y(), wz = double(p.z()) - origin.z();
    const double t = wx * unitAxis.x() + wy * unitAxis.y() + wz * unitAxis.z();
    const double ex = wx - t * unitAxis.x(), ey = wy - t * unitAxis.y(), ez = wz - t * unitAxis.z();
    return std::sqrt(ex * ex + ey * ey + ez * ez);
}

double dot(const QVector3D& a, const QVector3D& b)
{
    return double(a.x()) * b.x() + double(a.y()) * b.y() + double(a.z()) * b.z();
}

// Diagonal of the axis-aligned box around the points, which orientation() takes as the feature's
// length.
double boxDiagonal(const PointCloud& c)
{
    const std::size_t n = c.pointCount();
    if (n == 0) return 0.0;
    double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    const float* p = c.positions.constData();
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], double(p[3 * i + k]));
            hi[k] = std::max(hi[k], double(p[3 * i + k]));
        }
    const double dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Turns an angular error into a length: the angle between feature and datum is compared with the
// target, and the sine of the difference is multiplied by the box diagonal. A diagonal of 100 with
// 0.5 degrees of error measures about 0.873.
GdtResult orientation(const SceneObject& object, const PointCloud& points, const GdtInputs& in)
{
    const std::size_t n = points.pointCount();
    QVector3D feature = object.fit.dir;
    // Without a fit the direction comes from a line through the points, which needs two of them.
    // If that fails, feature stays null and is rejected below.
    if (object.fit.type == FitResult::None) {
        feature = QVector3D();
        if (n >= 2) {
            const LineFit line = fitLinePca(points);
            if (line.valid) feature = line.direction;
        }
    }
    const QVector3D d = feature.normalized();
    const QVector3D a = in.datumAxis.normalized();
    if (n < 2 || d.isNull() || a.isNull()) return failure("Not enough points or invalid direction");

    // The direction of a plane or circle is its normal, so targets swap. A plane perpendicular to
    // the datum has its normal along the datum, hence target 0 instead of 90. For angularity, 120
    // typed folds to 60, and for a plane becomes 30.
    const bool normalLike = object.fit.type == FitResult::Plane || object.fit.type == FitResult::Circle;
    double target = 0.0;
    if (in.characteristic == GdtPerpendicularity) target = normalLike ? 0.0 : 90.0;
    else if (in.characteristic == GdtParallelism) target = normalLike ? 90.0 : 0.0;
    else {
        // A direction has no sign: angles are taken within 0..90 degrees.
        target = std::min(in.targetAngle, 180.0 - in.targetAngle);
        // A normal stands at 90 degrees minus the feature's own angle to the datum.
        if (normalLike) target = 90.0 - target;
    }
    // Rounding can push the product of two unit vectors slightly above 1, where acos returns NaN.
    // The absolute value keeps theta within 0 to 90 degrees.
    const double c = std::clamp(std::fabs(dot(d, a)), 0.0, 1.0);
    const double theta = std::acos(c) * 180.0 / M_PI;
    const double delta = std::fabs(theta - target);
    return success(boxDiagonal(points) * std::sin(delta * M_PI / 180.0), delta);
}

GdtResult runout(const SceneObject& object, const PointCloud& points, const GdtInputs& in)
{
    const QVector3D axis = in.datumAxis.normalized();
    if (points.pointCount() < 3 || axis.isNull()) return failure("Not enough points or invalid axis");
    // The reference is a point on the cylinder's axis, or the centroid for anything else. The
    // direction is always the datum's, even for a cylinder.
    const QVector3D ref = object.fit.type == FitResult::Cylinder ? object.fit.p0 : centroid(points);
    if (in.characteristic == GdtRadialRunout)
        return success(spread(points, [&](const QVector3D& p) { return axisDistance(p, ref, axis); }));
    // Moving ref shifts every value equally and cancels in the spread; subtracting it only keeps
    // the numbers small.
    return success(spread(points, [&](const QVector3D& p) { return dot(p - ref, axis); }));
}

// Measures against the object's own fitted surface, using signed distances from the plane, or from
// the radius for sphere and cylinder. A sphere needs no direction, so dir is not tested there.
GdtResult profile(const SceneObject& object, const PointCloud& points)
{
    const FitResult& fit = object.fit;
    const bool enough = points.pointCount() >= 3;
    const QVector3D dir = fit.dir.normalized();
    switch (fit.type) {
    case FitResult::Plane:
        if (!enough || dir.isNull()) return failure("Not enough points or invalid plane");
        return success(twiceLargest(points, [&](const QVector3D& p) { return dot(p - fit.p0, dir); }));
    case FitResult::Sphere:
        if (!enough) return failure("Not enough points");
        return success(twiceLargest(points, [&](const QVector3D& p) {
            const double dx = double(p.x()) - fit.p0.x(), dy = double(p.y()) - fit.p0.y(),
                         dz = double(p.z()) - fit.p0.z();
            return std::sqrt(dx * dx + dy * dy + dz * dz) - double(fit.radius);
        }));
    case FitResult::Cylinder:
        if (!enough || dir.isNull()) return failure("Not enough points or invalid cylinder");
        return success(twiceLargest(points, [&](const QVector3D& p) {
            return axisDistance(p, fit.p0, dir) - double(fit.radius);
        }));
    // Other fit types give an invalid result with no message. gdtCharacteristicsFor() does not
    // offer profile for them.
    default: return GdtResult();
    }
}

}  // namespace

QString gdtCharacteristicSymbol(int id)
{
    if (id < 0 || id >= kCharacteristicCount) id = GdtStraightness;
    return QString::fromUtf16(kCharacteristics[id].symbol);
}

const char* gdtCharacteristicName(int id)
{
    if (id < 0 || id >= kCharacteristicCount) id = GdtStraightness;
    return kCharacteristics[id].name;
}

PointCloud gdtMeasuredPoints(const SceneObject& object)
{
    // The size counts floats, not points: fewer than three cannot hold a single x, y, z.
    if (object.fitPoints.size() < 3) return object.cloud;
    PointCloud kept;
    kept.positions = object.fitPoints;  // shared, not copied
    return kept;
}

// The order here is the order of the dialog's combo, so the first id is its initial choice. The
// point minimums match those in evaluateGdt(): two for orientation, three for straightness and
// runouts. An unfitted object with two points that is no marker offers only the three
// orientations, and one with fewer offers nothing.
QVector<int> gdtCharacteristicsFor(const SceneObject& object)
{
    const std::size_t n = gdtMeasuredPoints(object).pointCount();
    const int type = object.fit.type;
    QVector<int> ids;
    if (type == FitResult::Plane) ids << GdtFlatness;
    else if (type == FitResult::Circle) ids << GdtCircularity;
    else if (type == FitResult::Cylinder) ids << GdtCylindricity;
    if (n >= 3) ids << GdtStraightness;
    if (n >= 2) ids << GdtPerpendicularity << GdtParallelism << GdtAngularity;
    if (type != FitResult::None || object.renderMode == SceneObject::Marker) ids << GdtPosition;
    if (n >= 3) ids << GdtRadialRunout << GdtAxialRunout;
    if (type == FitResult::Plane || type == FitResult::Sphere || type == FitResult::Cylinder)
        ids << GdtProfileOfSurface;
    return ids;
}

QVector3D centroid(const PointCloud& cloud)
{
    const std::size_t n = cloud.pointCount();
    if (n == 0) return QVector3D(0.0f, 0.0f, 0.0f);
    // Summed in double because a float total would lose small coordinates once it grows large over
    // many points.
    double sx = 0.0, sy = 0.0, sz = 0.0;
    const float* p = cloud.positions.constData();
    for (std::size_t i = 0; i < n; ++i) {
        sx += p[3 * i];
        sy += p[3 * i + 1];
        sz += p[3 * i + 2];
    }
    return QVector3D(float(sx / double(n)), float(sy / double(n)), float(sz / double(n)));
}

GdtResult evaluateGdt(const SceneObject& object, const GdtInputs& in)
{
    const PointCloud points = gdtMeasuredPoints(object);
    const std::size_t n = points.pointCount();
    const QVector3D fitDir = object.fit.dir.normalized();
    switch (in.characteristic) {
    case GdtFlatness:
        if (n < 3 || fitDir.isNull()) return failure("Not enough points or invalid plane");
        return success(minimumFlatness(points, object.fit.p0, fitDir));
    case GdtCircularity:
        if (n < 3 || fitDir.isNull()) return failure("Not enough points or invalid circle");
        return success(minimumCircularity(points, object.fit.p0, fitDir));
    case GdtCylindricity:
        if (n < 3 || fitDir.isNull()) return failure("Not enough points or invalid cylinder");
        return success(minimumCylindricity(points, object.fit.p0, fitDir));
    // Has no minimum point count, as a fit's p0 is enough. The distance is doubled to give the
    // diameter of the zone. With offset 500000, feature 1.25 and nominal 500001.20 on one axis and
    // no error on the others, the distance is 0.05 and the result 0.1.
    case GdtPosition: {
        const QVector3D feature = object.fit.type != FitResult::None ? object.fit.p0 : centroid(object.cloud);
        // Compared in the user's coordinates, in double; the offset is added before the nominal
        // is taken away, so that a survey coordinate loses nothing to the float scene position.
        double squared = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double d = (double(feature[k]) + in.originOffset[std::size_t(k)]) - in.nominal[std::size_t(k)];
            squared += d * d;
        }
        return success(2.0 * std::sqrt(squared));
    }
    case GdtPerpendicularity:
    case GdtParallelism:
    case GdtAngularity: return orientation(object, points, in);
    case GdtRadialRunout:
    case GdtAxialRunout: return runout(object, points, in);
    case GdtProfileOfSurface: return profile(object, points);
    // Straightness, and also any unknown id, matching the fallback of the name and symbol lookups.
    default: {
        if (n < 3) return failure("Not enough points");
        const LineFit line = fitLinePca(points);
        if (!line.valid) return failure("Line fit failed");
        return success(minimumStraightness(points, line.point, line.direction));
    }
    }
}

// Wraps the zone in a temporary symmetric Tolerance, so a change to tolerancePasses() also changes
// the verdict here.
bool gdtPasses(double measured, double zone)
{
    Tolerance tol;
    tol.has = true;
    tol.plus = tol.minus = zone;
    return tolerancePasses(tol, measured);
}
