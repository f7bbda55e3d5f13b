#pragma once

#include "scene/SceneRecords.h"

#include <array>

// Conversions on one ellipsoid (semi-major axis a in metres, flattening f). Angles in the
// interfaces are degrees, except the meridian arc, which takes radians like the projection series
// that use it. No datum shift is applied anywhere: a frame's seven-parameter shift is kept for
// the record only. All functions are pure.

// Length of the meridian from the equator to latitude phi (radians), series to e^6.
double meridianArc(double phi, double a, double f);

// (latitude, longitude in degrees, ellipsoidal height in metres) -> earth-centred X, Y, Z.
std::array<double, 3> geodeticToEcef(double latDeg, double lonDeg, double height, double a, double f);

// Earth-centred X, Y, Z -> (latitude, longitude in degrees, height in metres); fixed-point
// iteration on the latitude, at most 15 steps. A point on the polar axis gives +/-90, 0.
std::array<double, 3> ecefToGeodetic(double x, double y, double z, double a, double f);

// For a transverse Mercator definition: (easting, northing, height); for any other kind the
// input comes back unchanged.
std::array<double, 3> projectTransverseMercator(const CrsDefinition& crs, double latDeg, double lonDeg,
                                                double height);

// A georeferenced frame's origin on its CRS's ellipsoid, with the local east, north and up axes
// in earth-centred coordinates. Built once per read-out so that each point costs only the
// inverse conversion and the projection.
struct LocalGeodeticOrigin {
    double a = 6378137.0;
    double f = 1.0 / 298.257223563;
    std::array<double, 3> ecef{{0.0, 0.0, 0.0}};
    std::array<double, 3> east{{0.0, 0.0, 0.0}};
    std::array<double, 3> north{{0.0, 0.0, 0.0}};
    std::array<double, 3> up{{0.0, 0.0, 0.0}};
};

// geodeticOrigin holds latitude, longitude (degrees) and height (metres), as a Frame keeps it.
LocalGeodeticOrigin makeLocalGeodeticOrigin(const CrsDefinition& crs, const std::array<double, 3>& geodeticOrigin);

// East, north and up offsets in metres from the origin -> the values shown for the frame's CRS:
// easting, northing, height for a projected CRS; latitude, longitude, height otherwise.
std::array<double, 3> localOffsetToCrs(const LocalGeodeticOrigin& origin, const CrsDefinition& crs, double east,
                                       double north, double up);
