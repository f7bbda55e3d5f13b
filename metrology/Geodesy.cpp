/*
 * Converts between geodetic, earth-centred and projected coordinates with closed formulas, series
 * and one short iteration. A read-out first builds a LocalGeodeticOrigin, then passes each local
 * offset to localOffsetToCrs(), which goes to earth-centred coordinates, back to latitude and
 * longitude, and through the projection if the CRS has one. Public latitudes and longitudes are in
 * degrees and are turned into radians inside each function.
 */
#include "metrology/Geodesy.h"

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegToRad = kPi / 180.0;

// Zero flattening gives 0, a sphere; the default ellipsoid in LocalGeodeticOrigin gives about
// 0.00669438.
double firstEccentricitySquared(double f) { return (2.0 - f) * f; }

// Equals a at the equator and grows to a / sqrt(1 - e2) at the poles.
double primeVerticalRadius(double a, double e2, double sinPhi)
{
    return a / std::sqrt(1.0 - e2 * sinPhi * sinPhi);
}

}  // namespace

// Odd in phi, so southern latitudes give negative lengths. At a quarter turn the sine terms vanish
// and only the first remains, about 10,001,966 m on the default ellipsoid.
double meridianArc(double phi, double a, double f)
{
    const double e2 = firstEccentricitySquared(f);
    const double e4 = e2 * e2;
    const double e6 = e4 * e2;
    return a * ((1.0 - e2 / 4.0 - 3.0 * e4 / 64.0 - 5.0 * e6 / 256.0) * phi -
                (3.0 * e2 / 8.0 + 3.0 * e4 / 32.0 + 45.0 * e6 / 1024.0) * std::sin(2.0 * phi) +
                (15.0 * e4 / 256.0 + 45.0 * e6 / 1024.0) * std::sin(4.0 * phi) -
                (35.0 * e6 / 3072.0) * std::sin(6.0 * phi));
}

std::array<double, 3> geodeticToEcef(double latDeg, double lonDeg, double height, double a, double f)
{
    const double e2 = firstEccentricitySquared(f);
    const double phi = latDeg * kDegToRad;
    const double lam = lonDeg * kDegToRad;
    const double sinPhi = std::sin(phi);
    const double cosPhi = std::cos(phi);
    const double n = primeVerticalRadius(a, e2, sinPhi);
    // The factor 1 - e2 applies to z alone and flattens the ellipsoid; height is added along the
    // surface normal.
    return {{(n + height) * cosPhi * std::cos(lam), (n + height) * cosPhi * std::sin(lam),
             (n * (1.0 - e2) + height) * sinPhi}};
}

std::array<double, 3> ecefToGeodetic(double x, double y, double z, double a, double f)
{
    const double e2 = firstEccentricitySquared(f);
    const double p = std::sqrt(x * x + y * y);
    // The height is taken from the polar radius (1 - f) * a. The earth's centre also lands here
    // and yields latitude 90 with a height of minus that radius.
    if (p < 1e-9) {
        // On the polar axis the longitude is undefined and p / cos(phi) degenerates.
        return {{z >= 0.0 ? 90.0 : -90.0, 0.0, std::fabs(z) - (1.0 - f) * a}};
    }
    const double lam = std::atan2(y, x);
    // This start is already exact for a point on the ellipsoid; the loop corrects it for height.
    double phi = std::atan2(z, (1.0 - e2) * p);
    double next = phi;
    for (int step = 0; step < 15; ++step) {
        const double n = primeVerticalRadius(a, e2, std::sin(phi));
        const double h = p / std::cos(phi) - n;
        next = std::atan2(z, p * (1.0 - e2 * n / (n + h)));
        // next holds the newest latitude whether the loop breaks here or runs out of steps, so the
        // lines below read next and not phi.
        if (std::fabs(next - phi) < 1e-14) break;
        phi = next;
    }
    const double n = primeVerticalRadius(a, e2, std::sin(next));
    return {{next / kDegToRad, lam / kDegToRad, p / std::cos(next) - n}};
}

std::array<double, 3> projectTransverseMercator(const CrsDefinition& crs, double latDeg, double lonDeg,
                                                double height)
{
    if (crs.kind != CrsDefinition::TransverseMercator) return {{latDeg, lonDeg, height}};

    const double a = crs.a;
    const double e2 = firstEccentricitySquared(crs.f);
    const double phi = latDeg * kDegToRad;
    const double lam = lonDeg * kDegToRad;
    const double lam0 = crs.centralMeridian * kDegToRad;
    const double k0 = crs.scale;

    const double sinPhi = std::sin(phi);
    const double cosPhi = std::cos(phi);
    const double tanPhi = std::tan(phi);
    const double n = primeVerticalRadius(a, e2, sinPhi);
    const double t = tanPhi * tanPhi;
    const double ep2 = e2 / (1.0 - e2);
    const double c = ep2 * cosPhi * cosPhi;
    // Longitude distance from the central meridian, scaled by cos(phi). The series run in powers
    // of it, so they are accurate only near that meridian. On the meridian it is 0 and the easting
    // is exactly falseEasting.
    const double aa = (lam - lam0) * cosPhi;
    const double a2 = aa * aa;
    const double a3 = a2 * aa;
    const double a4 = a2 * a2;
    const double a5 = a4 * aa;
    const double a6 = a4 * a2;

    const double m = meridianArc(phi, a, crs.f);
    // Subtracting the arc to latOrigin makes the northing equal falseNorthing at that latitude on
    // the central meridian.
    const double m0 = meridianArc(crs.latOrigin * kDegToRad, a, crs.f);

    const double easting = crs.falseEasting +
                           k0 * n * (aa + (1.0 - t + c) * a3 / 6.0 +
                                     (5.0 - 18.0 * t + t * t + 72.0 * c - 58.0 * ep2) * a5 / 120.0);
    const double northing =
        crs.falseNorthing +
        k0 * (m - m0 + n * tanPhi * (a2 / 2.0 + (5.0 - t + 9.0 * c + 4.0 * c * c) * a4 / 24.0 +
                                     (61.0 - 58.0 * t + t * t + 600.0 * c - 330.0 * ep2) * a6 / 720.0));
    return {{easting, northing, height}};
}

LocalGeodeticOrigin makeLocalGeodeticOrigin(const CrsDefinition& crs, const std::array<double, 3>& geodeticOrigin)
{
    LocalGeodeticOrigin o;
    o.a = crs.a;
    o.f = crs.f;
    o.ecef = geodeticToEcef(geodeticOrigin[0], geodeticOrigin[1], geodeticOrigin[2], crs.a, crs.f);
    const double phi = geodeticOrigin[0] * kDegToRad;
    const double lam = geodeticOrigin[1] * kDegToRad;
    const double sp = std::sin(phi), cp = std::cos(phi);
    const double sl = std::sin(lam), cl = std::cos(lam);
    // Unit vectors at right angles to each other. At latitude 0 and longitude 0, east is (0, 1,
    // 0), north (0, 0, 1) and up (1, 0, 0).
    o.east = {{-sl, cl, 0.0}};
    o.north = {{-sp * cl, -sp * sl, cp}};
    o.up = {{cp * cl, cp * sl, sp}};
    return o;
}

// Offsets lie on the flat plane touching the origin, so curvature shows in the result: 10 km east
// with up 0 comes out about 7.8 m higher than the origin. origin must have been built from the
// same crs, because the inverse step uses its ellipsoid and the projection uses that of crs.
std::array<double, 3> localOffsetToCrs(const LocalGeodeticOrigin& origin, const CrsDefinition& crs, double east,
                                       double north, double up)
{
    std::array<double, 3> p{};
    for (int i = 0; i < 3; ++i)
        p[i] = origin.ecef[i] + east * origin.east[i] + north * origin.north[i] + up * origin.up[i];
    const std::array<double, 3> g = ecefToGeodetic(p[0], p[1], p[2], origin.a, origin.f);
    return projectTransverseMercator(crs, g[0], g[1], g[2]);
}
