// Rebuilds the example files of Help > Examples: simulated measurements of small machined parts
// with sensor noise, written as projects and as the two text formats the import road reads.
//   make_examples <output folder>
// The noise comes from a fixed-seed generator with its own normal transform, so every run and
// every standard library gives the same files.
#include "output/ProjectFile.h"
#include "scene/Scene.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

constexpr double kPi = 3.14159265358979323846;

class Noise {
public:
    explicit Noise(unsigned seed) : m_rng(seed) {}
    double uniform() { return (double(m_rng()) + 0.5) / 4294967296.0; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    double gauss(double sigma)
    {
        const double u = uniform(), v = uniform();
        return sigma * std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * kPi * v);
    }

private:
    std::mt19937 m_rng;
};

// Scanners report coordinates to the micrometre.
float micro(double v) { return float(std::round(v * 1000.0) / 1000.0); }

void addPoint(PointCloud& c, double x, double y, double z, int r, int g, int b)
{
    c.positions << micro(x) << micro(y) << micro(z);
    c.colors << std::uint8_t(std::clamp(r, 0, 255)) << std::uint8_t(std::clamp(g, 0, 255))
             << std::uint8_t(std::clamp(b, 0, 255));
}

// Machined aluminium: light grey with a little speckle.
void addMetalPoint(PointCloud& c, Noise& n, double x, double y, double z, int base = 178)
{
    const int shade = base + int(n.gauss(6.0));
    addPoint(c, x, y, z, shade, shade + 2, shade + 6);
}

// Line-set circle (point pairs) of 96 segments in the plane z = const.
void addCircle(PointCloud& c, double cx, double cy, double cz, double r, int segments = 96)
{
    for (int i = 0; i < segments; ++i) {
        const double a0 = 2.0 * kPi * i / segments, a1 = 2.0 * kPi * (i + 1) / segments;
        addPoint(c, cx + r * std::cos(a0), cy + r * std::sin(a0), cz, 0, 200, 255);
        addPoint(c, cx + r * std::cos(a1), cy + r * std::sin(a1), cz, 0, 200, 255);
    }
}

MeasurementMetadata armMetadata(const QString& timestamp)
{
    MeasurementMetadata m;
    m.instrument = "Portable CMM arm, laser line probe";
    m.serial = "PCA-20417";
    m.calibrationCertificate = "CAL-2024-0815";
    m.operator_ = "A. Petrov";
    m.timestamp = timestamp;
    m.temperatureC = 20.4;
    m.pressureHpa = 1008.0;
    m.humidityPct = 46.0;
    m.notes = "Part clamped on the granite table, 2 h acclimatisation.";
    return m;
}

struct Hole {
    double x, y, r;
};
const Hole kHoles[] = {{20, 20, 5.0}, {100, 20, 5.0}, {20, 60, 5.0}, {100, 60, 5.0}, {60, 40, 8.0}};

// Top face of a 120 x 80 x 10 mm plate with five bores, slightly tilted and wavy, and one band
// of points down the front edge.
PointCloud plateScan(Noise& n, int points)
{
    PointCloud c;
    while (int(c.pointCount()) < points) {
        const double x = n.uniform(0.0, 120.0), y = n.uniform(0.0, 80.0);
        bool inHole = false;
        for (const Hole& h : kHoles) inHole = inHole || std::hypot(x - h.x, y - h.y) < h.r;
        if (inHole) continue;
        const double z = 10.0 + 0.00015 * x - 0.0001 * y + 0.004 * std::sin(x / 9.0) + n.gauss(0.006);
        addMetalPoint(c, n, x, y, z);
    }
    for (int i = 0; i < points / 12; ++i) {
        const double x = n.uniform(0.0, 120.0), z = n.uniform(0.5, 9.5);
        addMetalPoint(c, n, x, n.gauss(0.008), z, 150);
    }
    c.updateBounds();
    return c;
}

Scene baseScene(const QString& timestamp)
{
    Scene s;
    s.measurementDefaults = armMetadata(timestamp);
    return s;
}

void addImportRecord(Scene& s, const QString& timestamp, const QString& file, std::size_t points)
{
    s.auditLog.append({timestamp, s.measurementDefaults.operator_, "import",
                       QString("%1 (%2 points)").arg(file).arg(points)});
}

Scene lessonPlate()
{
    const QString ts = "2024-05-14T09:12:31";
    Scene s = baseScene(ts);
    Noise n(101);
    PointCloud c = plateScan(n, 3200);
    const std::size_t count = c.pointCount();
    const std::int32_t id = s.addObject("Plate scan", std::move(c), SceneObject::Points);
    s.findObject(id)->metadata = armMetadata(ts);
    addImportRecord(s, ts, "plate_scan.ply", count);
    s.revision = 1;
    return s;
}

Scene lessonGroups()
{
    const QString ts = "2024-05-14T10:02:08";
    Scene s = baseScene(ts);
    Noise n(303);
    PointCloud c = plateScan(n, 3000);
    const PointCloud scan = c;
    const std::int32_t part = s.addGroup("Plate 120x80", -1);
    const std::int32_t datums = s.addGroup("Datums", part);
    const std::int32_t holes = s.addGroup("Holes", part);
    const std::int32_t scanId = s.addObject("Plate scan", std::move(c), SceneObject::Points);
    s.findObject(scanId)->groupId = part;
    s.findObject(scanId)->metadata = armMetadata(ts);
    addImportRecord(s, ts, "plate_scan.ply", scan.pointCount());

    // Datum A: the plane of the top face, shown as its outline.
    double sumZ = 0.0, sumZ2 = 0.0;
    int top = 0;
    for (std::size_t i = 0; i < scan.pointCount(); ++i) {
        const double z = scan.positions[qsizetype(3 * i + 2)];
        if (z < 9.9) continue;
        sumZ += z;
        sumZ2 += z * z;
        ++top;
    }
    const double meanZ = sumZ / top;
    const double rms = std::sqrt(std::max(0.0, sumZ2 / top - meanZ * meanZ));
    PointCloud outline;
    const double corners[5][2] = {{0, 0}, {120, 0}, {120, 80}, {0, 80}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        addPoint(outline, corners[i][0], corners[i][1], meanZ, 0, 200, 255);
        addPoint(outline, corners[i + 1][0], corners[i + 1][1], meanZ, 0, 200, 255);
    }
    outline.updateBounds();
    const std::int32_t datumId = s.addObject("Datum A (plane)", std::move(outline), SceneObject::Lines);
    SceneObject& datum = *s.findObject(datumId);
    datum.groupId = datums;
    datum.fit.type = FitResult::Plane;
    datum.fit.p0 = QVector3D(60.0f, 40.0f, float(meanZ));
    datum.fit.dir = QVector3D(0.0f, 0.0f, 1.0f);
    datum.fit.rms = rms;
    datum.measured = 0.0214;
    datum.details = QString("Plane fit: %1 points, RMS %2, max deviation 0.0214")
                        .arg(top).arg(rms, 0, 'f', 4);

    // The four corner bores: their rim points as point groups, their fitted circles as objects.
    QVector<std::int32_t> holeIds;
    for (int h = 0; h < 4; ++h) {
        const Hole& hole = kHoles[h];
        QVector<std::int32_t> rim;
        for (std::size_t i = 0; i < scan.pointCount(); ++i) {
            const double x = scan.positions[qsizetype(3 * i)], y = scan.positions[qsizetype(3 * i + 1)];
            const double z = scan.positions[qsizetype(3 * i + 2)];
            if (z > 9.9 && std::hypot(x - hole.x, y - hole.y) < hole.r + 1.5) rim.append(std::int32_t(i));
        }
        const QString name = QString("Hole %1").arg(h + 1);
        s.addPointGroup(name + " rim", scanId, rim, QVector3D(1.0f, 0.8f - 0.15f * h, 0.2f));
        const double r = hole.r + 0.012 + 0.004 * h;
        PointCloud circle;
        addCircle(circle, hole.x + 0.003 * h, hole.y - 0.002 * h, meanZ, r);
        circle.updateBounds();
        const std::int32_t cid = s.addObject(name + " (circle)", std::move(circle), SceneObject::Lines);
        SceneObject& o = *s.findObject(cid);
        o.groupId = holes;
        o.fit.type = FitResult::Circle;
        o.fit.p0 = QVector3D(float(hole.x + 0.003 * h), float(hole.y - 0.002 * h), float(meanZ));
        o.fit.dir = QVector3D(0.0f, 0.0f, 1.0f);
        o.fit.radius = float(r);
        o.fit.rms = 0.0061 + 0.0007 * h;
        o.measured = 2.0 * r;
        o.details = QString("Circle fit: %1 rim points, diameter %2").arg(rim.size()).arg(2.0 * r, 0, 'f', 4);
        holeIds.append(cid);
    }
    s.addAnnotation("Datum A", QVector3D(2.0f, 2.0f, float(meanZ) + 1.0f));
    s.addAnnotation("4x Ø10 H7", QVector3D(60.0f, 22.0f, float(meanZ) + 1.0f));
    s.addRelationship("Pattern", "Bore pattern 80x40", holeIds, "Datum A (plane)");
    s.revision = 4;
    return s;
}

Scene lessonFrames()
{
    const QString ts = "2024-05-15T14:40:55";
    Scene s = baseScene(ts);
    Noise n(404);
    // A 60 x 40 x 30 mm block standing in a fixture turned 30 degrees on the table.
    const double angle = 30.0 * kPi / 180.0, ox = 250.0, oy = 120.0;
    const double ca = std::cos(angle), sa = std::sin(angle);
    PointCloud c;
    auto put = [&](double x, double y, double z, int shade) {
        addMetalPoint(c, n, ox + ca * x - sa * y, oy + sa * x + ca * y, z, shade);
    };
    for (int i = 0; i < 1500; ++i) put(n.uniform(0, 60), n.uniform(0, 40), 30.0 + n.gauss(0.006), 185);
    for (int i = 0; i < 700; ++i) put(n.uniform(0, 60), n.gauss(0.007), n.uniform(0, 30), 160);
    for (int i = 0; i < 500; ++i) put(n.gauss(0.007), n.uniform(0, 40), n.uniform(0, 30), 140);
    c.updateBounds();
    const std::size_t count = c.pointCount();
    const std::int32_t id = s.addObject("Block scan", std::move(c), SceneObject::Points);
    s.findObject(id)->metadata = armMetadata(ts);
    addImportRecord(s, ts, "block_scan.ply", count);

    const std::int32_t fixture = s.addFrame("Fixture", QVector3D(float(ox), float(oy), 0.0f),
                                            QVector3D(float(ca), float(sa), 0.0f),
                                            QVector3D(float(-sa), float(ca), 0.0f), QVector3D(0.0f, 0.0f, 1.0f));
    const std::int32_t site = s.addFrame("Site (GK zone 7)", QVector3D(-1500.0f, 800.0f, -950.0f),
                                         QVector3D(1.0f, 0.0f, 0.0f), QVector3D(0.0f, 1.0f, 0.0f),
                                         QVector3D(0.0f, 0.0f, 1.0f));
    Frame& geo = s.frames.last();
    Q_ASSERT(geo.id == site);
    geo.georeferenced = true;
    geo.crs.name = "Pulkovo 1942 / Gauss-Kruger zone 7";
    geo.crs.code = "EPSG:28407";
    geo.crs.kind = CrsDefinition::TransverseMercator;
    geo.crs.a = 6378245.0;
    geo.crs.f = 1.0 / 298.3;
    geo.crs.centralMeridian = 39.0;
    geo.crs.falseEasting = 7500000.0;
    geo.crs.hasToWgs84 = true;
    geo.crs.dx = 23.57;
    geo.crs.dy = -140.95;
    geo.crs.dz = -79.8;
    geo.crs.rx = 0.0;
    geo.crs.ry = 0.35;
    geo.crs.rz = 0.79;
    geo.crs.ds = -0.22;
    geo.crs.positionVector = true;
    geo.geodeticOrigin = {{55.751244, 37.618423, 156.2}};
    s.activeFrame = fixture;
    s.addAnnotation("Fixture origin", QVector3D(float(ox), float(oy), 1.0f));
    s.revision = 2;
    return s;
}

// Cylinder wireframe: end circles and 12 generators.
PointCloud cylinderWire(double cx, double cy, double z0, double z1, double r)
{
    PointCloud w;
    addCircle(w, cx, cy, z0, r);
    addCircle(w, cx, cy, z1, r);
    for (int i = 0; i < 12; ++i) {
        const double a = 2.0 * kPi * i / 12;
        addPoint(w, cx + r * std::cos(a), cy + r * std::sin(a), z0, 0, 200, 255);
        addPoint(w, cx + r * std::cos(a), cy + r * std::sin(a), z1, 0, 200, 255);
    }
    w.updateBounds();
    return w;
}

// Sphere wireframe: 8 rings of latitude and 12 meridians.
PointCloud sphereWire(double cx, double cy, double cz, double r)
{
    PointCloud w;
    for (int k = 1; k <= 8; ++k) {
        const double lat = -kPi / 2 + kPi * k / 9;
        addCircle(w, cx, cy, cz + r * std::sin(lat), r * std::cos(lat), 72);
    }
    for (int m = 0; m < 12; ++m) {
        const double lon = 2.0 * kPi * m / 12;
        for (int i = 0; i < 72; ++i) {
            const double a0 = kPi * i / 72 - kPi / 2, a1 = kPi * (i + 1) / 72 - kPi / 2;
            for (double a : {a0, a1})
                addPoint(w, cx + r * std::cos(a) * std::cos(lon), cy + r * std::cos(a) * std::sin(lon),
                         cz + r * std::sin(a), 0, 200, 255);
        }
    }
    w.updateBounds();
    return w;
}

UncertaintyRecord journalEntry(const QString& ts, const QString& object, const UncertaintyBudget& b)
{
    UncertaintyRecord r;
    r.timestamp = ts;
    r.object = object;
    r.instrument = "Portable CMM arm, laser line probe";
    r.instrumentU = b.instrument;
    r.fitU = b.fit;
    r.environmentU = b.environment;
    r.combined = b.combined();
    r.expanded = b.expanded();
    r.coverage = b.coverage;
    return r;
}

Scene lessonMetrology()
{
    const QString ts = "2024-05-16T11:25:10";
    Scene s = baseScene(ts);
    Noise n(505);
    const double bx = 40.0, by = 30.0, bossR = 10.021, bossH = 15.0;
    const double sx = 100.0, sy = 30.0, sphereR = 12.7012, sz = 12.7 + 5.0;
    PointCloud c;
    // Base face around the boss and under the sphere stand.
    while (c.pointCount() < 1400) {
        const double x = n.uniform(10, 130), y = n.uniform(0, 60);
        if (std::hypot(x - bx, y - by) < bossR || std::hypot(x - sx, y - sy) < 6.0) continue;
        addMetalPoint(c, n, x, y, n.gauss(0.006), 165);
    }
    // Boss mantle, slightly elliptic from turning, and its top face.
    for (int i = 0; i < 1300; ++i) {
        const double a = n.uniform(0, 2 * kPi), z = n.uniform(0.3, bossH);
        const double r = bossR + 0.004 * std::cos(2 * a) + n.gauss(0.006);
        addMetalPoint(c, n, bx + r * std::cos(a), by + r * std::sin(a), z, 190);
    }
    for (int i = 0; i < 400; ++i) {
        const double a = n.uniform(0, 2 * kPi), r = bossR * std::sqrt(n.uniform());
        addMetalPoint(c, n, bx + r * std::cos(a), by + r * std::sin(a), bossH + n.gauss(0.006), 200);
    }
    // Upper part of a matt ceramic reference sphere on its stand.
    for (int i = 0; i < 1200; ++i) {
        const double zed = n.uniform(-0.35, 1.0), a = n.uniform(0, 2 * kPi);
        const double ring = std::sqrt(1.0 - zed * zed), r = sphereR + n.gauss(0.004);
        const int shade = 225 + int(n.gauss(4.0));
        addPoint(c, sx + r * ring * std::cos(a), sy + r * ring * std::sin(a), sz + r * zed, shade, shade, shade - 8);
    }
    c.updateBounds();
    const std::size_t count = c.pointCount();
    const std::int32_t scanId = s.addObject("Boss and sphere scan", std::move(c), SceneObject::Points);
    s.findObject(scanId)->metadata = armMetadata(ts);
    addImportRecord(s, ts, "boss_sphere.ply", count);

    const std::int32_t bossId = s.addObject("Boss Ø20 (cylinder)", cylinderWire(bx, by, 0.3, bossH, bossR),
                                            SceneObject::Lines);
    SceneObject& boss = *s.findObject(bossId);
    boss.fit.type = FitResult::Cylinder;
    boss.fit.p0 = QVector3D(float(bx), float(by), 0.0f);
    boss.fit.dir = QVector3D(0.0f, 0.0f, 1.0f);
    boss.fit.radius = float(bossR);
    boss.fit.rms = 0.0068;
    boss.measured = 2.0 * bossR;
    boss.tol = {true, 20.0, 0.02, 0.02};
    boss.unc = {true, 0.010, 0.0042, 0.0030, 2.0};
    boss.metadata = armMetadata(ts);
    boss.details = "Cylinder fit: 1300 points, diameter 20.0420, RMS 0.0068";

    const std::int32_t sphereId = s.addObject("Reference sphere Ø25.4", sphereWire(sx, sy, sz, sphereR),
                                              SceneObject::Lines);
    SceneObject& sphere = *s.findObject(sphereId);
    sphere.fit.type = FitResult::Sphere;
    sphere.fit.p0 = QVector3D(float(sx), float(sy), float(sz));
    sphere.fit.radius = float(sphereR);
    sphere.fit.rms = 0.0041;
    sphere.measured = 2.0 * sphereR;
    sphere.tol = {true, 25.4, 0.005, 0.005};
    sphere.unc = {true, 0.010, 0.0012, 0.0030, 2.0};
    sphere.metadata = armMetadata(ts);
    sphere.details = "Sphere fit: 1200 points, diameter 25.4024, RMS 0.0041";

    s.uncertaintyLog.append(journalEntry("2024-05-16T11:31:02", boss.name, boss.unc));
    s.uncertaintyLog.append(journalEntry("2024-05-16T11:33:47", sphere.name, sphere.unc));
    s.auditLog.append({"2024-05-16T11:31:02", "A. Petrov", "uncertainty budget", boss.name});
    s.auditLog.append({"2024-05-16T11:33:47", "A. Petrov", "uncertainty budget", sphere.name});
    s.revision = 5;
    return s;
}

QString decimalComma(double v) { return QString::number(v, 'f', 3).replace('.', ','); }

// An L-bracket scanned with a colour camera: blue anodised faces, a red-marked datum edge.
QByteArray semicolonCsv()
{
    Noise n(606);
    QByteArray out = "X;Y;Z;R;G;B\n";
    auto row = [&](double x, double y, double z, int r, int g, int b) {
        out += (decimalComma(x) + ';' + decimalComma(y) + ';' + decimalComma(z) + ';' + QString::number(r) + ';' +
                QString::number(g) + ';' + QString::number(b) + '\n')
                   .toUtf8();
    };
    for (int i = 0; i < 1200; ++i) {
        const double x = n.uniform(0, 80), y = n.uniform(0, 40);
        const int s = int(n.gauss(5.0));
        if (x < 4.0)
            row(x, y, 6.0 + n.gauss(0.008), 200 + s, 40 + s, 35 + s);
        else
            row(x, y, 6.0 + n.gauss(0.008), 40 + s, 90 + s, 170 + s);
    }
    for (int i = 0; i < 800; ++i) {
        const int s = int(n.gauss(5.0));
        row(80.0 + n.gauss(0.008), n.uniform(0, 40), n.uniform(6.0, 50.0), 35 + s, 80 + s, 160 + s);
    }
    return out;
}

// A turned boss Ø30 x 20 mm, mantle only, with stray returns from coolant drops and the chuck.
QByteArray outlierXyz()
{
    Noise n(707);
    QByteArray out;
    auto row = [&](double x, double y, double z) {
        out += QByteArray::number(x, 'f', 4) + ' ' + QByteArray::number(y, 'f', 4) + ' ' +
               QByteArray::number(z, 'f', 4) + '\n';
    };
    for (int i = 0; i < 2600; ++i) {
        const double a = n.uniform(0, 2 * kPi), z = n.uniform(0.5, 20.0);
        double r = 15.0 + n.gauss(0.008);
        if (i % 43 == 7) r += (n.uniform() < 0.7 ? 1.0 : -1.0) * n.uniform(0.25, 2.5);
        row(r * std::cos(a), r * std::sin(a), z);
    }
    return out;
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(f.errorString()));
        return false;
    }
    return true;
}

bool writeProject(const QString& path, const Scene& s)
{
    QString error;
    if (!writeProjectFile(path, s, units::MM, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(error));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_examples <output folder>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    bool ok = writeProject(dir.filePath("lesson_01_plate.sav"), lessonPlate());
    ok = writeBytes(dir.filePath("part_semicolon.csv"), semicolonCsv()) && ok;
    ok = writeProject(dir.filePath("lesson_03_groups.sav"), lessonGroups()) && ok;
    ok = writeProject(dir.filePath("lesson_04_frames.sav"), lessonFrames()) && ok;
    ok = writeProject(dir.filePath("lesson_05_metrology.sav"), lessonMetrology()) && ok;
    ok = writeBytes(dir.filePath("boss_outliers.xyz"), outlierXyz()) && ok;
    return ok ? 0 : 1;
}
