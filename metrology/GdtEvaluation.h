#pragma once

#include "scene/SceneRecords.h"

#include <QString>
#include <QVector>
#include <QVector3D>
#include <array>

// The GD&T check without its dialog: which characteristics an object supports and what each
// measures on it. All lengths are in the scene unit; messages are English and not translated.

enum GdtCharacteristic : int {
    GdtStraightness = 0,
    GdtFlatness = 1,
    GdtCircularity = 2,
    GdtCylindricity = 3,
    GdtPosition = 4,
    GdtPerpendicularity = 5,
    GdtParallelism = 6,
    GdtAngularity = 7,
    GdtRadialRunout = 8,
    GdtAxialRunout = 9,
    GdtProfileOfSurface = 10,
};

struct GdtResult {
    bool valid = false;
    double measured = 0.0;
    double angleDeviation = 0.0;  // degrees; orientation only
    QString message;
};

// What the characteristics read besides the object.
struct GdtInputs {
    int characteristic = GdtStraightness;
    QVector3D datumAxis{0.0f, 0.0f, 1.0f};  // orientation and runouts
    double targetAngle = 45.0;              // degrees, angularity
    // Position: the nominal point in the user's coordinates (what the read-outs show and the user
    // types), and the scene's origin offset that takes scene positions there. Both double: a
    // survey coordinate does not fit a float.
    std::array<double, 3> nominal{{0.0, 0.0, 0.0}};
    std::array<double, 3> originOffset{{0.0, 0.0, 0.0}};
};

// The one-character symbol of a characteristic (straightness's for unknown ids).
QString gdtCharacteristicSymbol(int id);
// The English name, the source text that the dialog translates in the context "GdtDialog".
const char* gdtCharacteristicName(int id);

// The points a check measures: the points the object was fitted to when it keeps them, else its
// own points (a fitted object without kept points, for example from an older file, included).
PointCloud gdtMeasuredPoints(const SceneObject& object);

// The characteristics the object offers, in list order.
QVector<int> gdtCharacteristicsFor(const SceneObject& object);

// The mean of the points; (0, 0, 0) for none.
QVector3D centroid(const PointCloud& cloud);

// Measures one characteristic. Orientation compares the feature direction with the datum axis
// without regard to either's sign (the angle is folded into 0..90 degrees, the target alike);
// for a plane or circle, whose direction is a normal, the target is taken from the normal's side.
GdtResult evaluateGdt(const SceneObject& object, const GdtInputs& inputs);

// Whether a measured value lies within a zone of ±zone, by the stored tolerances' own rule.
bool gdtPasses(double measured, double zone);
