#pragma once

#include "scene/PointCloud.h"

#include <QString>
#include <QVector>
#include <QVector3D>
#include <array>
#include <cstdint>

// The value records a Scene is made of. Geometry is float, metrology values are double, and every
// length is in the current scene unit. Field names double as the project file's keys.

struct FitResult {
    enum Type : int { None = 0, Plane = 1, Sphere = 2, Cylinder = 3, Circle = 4 };
    int type = None;
    QVector3D p0{0.0f, 0.0f, 0.0f};
    QVector3D dir{0.0f, 0.0f, 1.0f};
    float radius = 0.0f;
    double rms = 0.0;
};

struct Tolerance {
    bool has = false;
    double nominal = 0.0;
    double plus = 0.0;
    double minus = 0.0;  // lower deviation as a positive magnitude
};

// The one pass rule of every panel, colouring, report and certificate (NaN fails).
bool tolerancePasses(const Tolerance& tol, double measured);
// "-", "± 0.1000" or "0.1000 / -0.0500"; not translated, nominal not included.
QString toleranceText(const Tolerance& tol, int decimals = 4);

struct UncertaintyBudget {
    bool has = false;
    double instrument = 0.0;
    double fit = 0.0;
    double environment = 0.0;
    double coverage = 2.0;

    double combined() const;
    double expanded() const { return coverage * combined(); }
};

struct MeasurementMetadata {
    QString instrument;
    QString serial;
    QString calibrationCertificate;
    QString operator_;  // "operator" in files and interfaces
    QString timestamp;  // free text
    double temperatureC = 0.0;
    double pressureHpa = 0.0;
    double humidityPct = 0.0;
    QString notes;
    // Whether each number was recorded, kept apart from its value so that 0 °C and 0 % can be. A
    // value other than 0 counts as recorded whatever its flag (records filled in code, files
    // written before the flags).
    bool temperatureSet = false;
    bool pressureSet = false;
    bool humiditySet = false;

    // `!(x == 0)` so that NaN counts as recorded.
    bool hasTemperature() const { return temperatureSet || !(temperatureC == 0.0); }
    bool hasPressure() const { return pressureSet || !(pressureHpa == 0.0); }
    bool hasHumidity() const { return humiditySet || !(humidityPct == 0.0); }
    bool hasData() const;
};

struct SceneObject {
    enum RenderMode : int { Points = 0, Lines = 1, Marker = 2, Mesh = 3 };
    enum ColorMode : int { StoredColors = 0, HeightRamp = 1, CoordinateColors = 2 };

    std::int32_t id = -1;
    QString name;
    PointCloud cloud;
    bool visible = true;
    std::int32_t colorMode = StoredColors;
    std::int32_t renderMode = Points;
    QString details;
    FitResult fit;
    // The points a fit was computed from (x, y, z each), empty for objects without a fit or
    // from older files; form checks measure these, not the drawn wireframe.
    QVector<float> fitPoints;
    double measured = 0.0;
    Tolerance tol;
    UncertaintyBudget unc;
    MeasurementMetadata metadata;
    std::int32_t groupId = -1;
    QVector<std::uint8_t> selectionMask;  // not saved; non-zero = selected
    QVector<std::uint32_t> indices;        // three per triangle for meshes
};

struct SceneGroup {
    std::int32_t id = -1;
    QString name;
    std::int32_t parent = -1;
    bool visible = true;
};

struct PointGroup {
    std::int32_t id = -1;
    QString name;
    std::int32_t objectId = -1;
    QVector<std::int32_t> indices;
    QVector3D color{1.0f, 0.8f, 0.2f};
};

struct Annotation {
    std::int32_t id = -1;
    QString text;
    QVector3D position{0.0f, 0.0f, 0.0f};
    bool visible = true;
};

struct Relationship {
    std::int32_t id = -1;
    QString className;
    QString name;
    QString target;
    QVector<std::int32_t> refs;  // object ids
};

struct CrsDefinition {
    enum Kind : int { Geographic = 0, TransverseMercator = 1 };
    QString name;
    QString code;
    std::int32_t kind = Geographic;
    double a = 6378137.0;
    double f = 1.0 / 298.257223563;
    double centralMeridian = 39.0;
    double falseEasting = 7500000.0;
    double falseNorthing = 0.0;
    double scale = 1.0;
    double latOrigin = 0.0;
    bool hasToWgs84 = false;
    double dx = 0.0, dy = 0.0, dz = 0.0;  // metres
    double rx = 0.0, ry = 0.0, rz = 0.0;  // arc seconds
    double ds = 0.0;                      // ppm
    bool positionVector = true;
};

struct Frame {
    std::int32_t id = -1;
    QString name;
    QVector3D origin{0.0f, 0.0f, 0.0f};
    QVector3D xAxis{1.0f, 0.0f, 0.0f};
    QVector3D yAxis{0.0f, 1.0f, 0.0f};
    QVector3D zAxis{0.0f, 0.0f, 1.0f};
    bool visible = true;
    bool georeferenced = false;
    CrsDefinition crs;
    std::array<double, 3> geodeticOrigin{{0.0, 0.0, 0.0}};  // lat, lon (degrees), height (m)
};

struct AuditRecord {
    QString timestamp;
    QString operator_;
    QString operation;
    QString details;
};

struct UncertaintyRecord {
    QString timestamp;
    QString object;
    QString instrument;
    double instrumentU = 0.0;
    double fitU = 0.0;
    double environmentU = 0.0;
    double combined = 0.0;
    double expanded = 0.0;
    double coverage = 2.0;
};
