#include "io/cad/IgesReader.h"

#include "io/cad/CadTransformOps.h"
#include "io/cad/IgesCurves.h"
#include "io/cad/IgesSurfaces.h"
#include "io/cad/IgesTrimmedSurface.h"
#include "io/pointcloud/PointArrays.h"

#include <QFile>

#include <cmath>

namespace {

constexpr int kUseParameterSpace = 5;
// Mesh vertices one surface may add: a 64 x 64 grid, with room for the cells its boundary cuts.
constexpr qsizetype kSurfaceVertices = 65536;

// Sizes of the mesh arrays, so that an entity's output can be taken back.
struct MeshMark {
    explicit MeshMark(const CadMesh& m)
        : points(m.points.size()), pointColors(m.pointColors.size()), lines(m.lineVertices.size()),
          lineColors(m.lineColors.size()), vertices(m.meshVertices.size()), meshColors(m.meshColors.size()),
          triangles(m.triangleIndices.size())
    {
    }
    qsizetype points, pointColors, lines, lineColors, vertices, meshColors, triangles;

    static bool finiteFrom(const QVector<float>& a, qsizetype from)
    {
        for (qsizetype i = from; i < a.size(); ++i)
            if (!std::isfinite(a[i])) return false;
        return true;
    }
    bool addedOnlyFinite(const CadMesh& m) const
    {
        return finiteFrom(m.points, points) && finiteFrom(m.lineVertices, lines) && finiteFrom(m.meshVertices, vertices);
    }
    void rollBack(CadMesh& m) const
    {
        m.points.resize(points);
        m.pointColors.resize(pointColors);
        m.lineVertices.resize(lines);
        m.lineColors.resize(lineColors);
        m.meshVertices.resize(vertices);
        m.meshColors.resize(meshColors);
        m.triangleIndices.resize(triangles);
    }
};

void appendColour(QVector<std::uint8_t>& colours, const std::array<std::uint8_t, 3>& c)
{
    colours.push_back(c[0]);
    colours.push_back(c[1]);
    colours.push_back(c[2]);
}

void emitPoint(const IgesModel& model, int key, const IgesParameterList& list, CadMesh& mesh)
{
    double xyz[3];
    if (list.size() < 4 || !igesParamPoint(list, 1, xyz)) return;
    const CadVec3 p = applyTransform(igesEntityTransform(model, key), {float(xyz[0]), float(xyz[1]), float(xyz[2])});
    mesh.points.push_back(p.x);
    mesh.points.push_back(p.y);
    mesh.points.push_back(p.z);
    if (model.coloursOn) appendColour(mesh.pointColors, igesEntityColor(model, key, true));
}

// False only when the memory for the segments is not there.
bool emitCurve(const IgesModel& model, int key, CadMesh& mesh)
{
    CadPolyline line = tessellateIgesCurve(model, key, 0);
    if (line.size() < 2) return true;
    const IgesDirectoryEntry* entry = model.entry(key);
    if (entry && entry->transformPointer > 0) {
        const CadTransform t = igesEntityTransform(model, key);
        for (CadVec3& p : line) p = applyTransform(t, p);
    }
    const std::array<std::uint8_t, 3> colour = igesEntityColor(model, key, model.coloursOn);
    const qsizetype vertices = 2 * qsizetype(line.size());
    if (!pointarrays::roomFor(mesh.lineVertices, 3 * vertices) ||
        (model.coloursOn && !pointarrays::roomFor(mesh.lineColors, 3 * vertices)))
        return false;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const CadVec3 a = line[i], b = line[i + 1];
        const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, dz = double(b.z) - a.z;
        if (!(dx * dx + dy * dy + dz * dz >= 1e-12)) continue;
        for (const CadVec3& p : {a, b}) {
            mesh.lineVertices.push_back(p.x);
            mesh.lineVertices.push_back(p.y);
            mesh.lineVertices.push_back(p.z);
            if (model.coloursOn) appendColour(mesh.lineColors, colour);
        }
    }
    return true;
}

void emitSurface(const IgesModel& model, int key, const IgesParameterList& list, CadMesh& mesh)
{
    if (model.baseSurfaces.count(key)) return;  // drawn through its trimmed surface
    BSplineSurface s;
    if (!parseIgesBSplineSurface(list, s)) return;
    tessellateBSplineSurface(s, mesh, s.U0, s.U1, s.V0, s.V1, igesEntityColor(model, key, model.coloursOn),
                             model.coloursOn, igesEntityTransform(model, key));
}

// Room for one entity's output, so that appending cannot run out of memory half-way.
bool roomForEntity(CadMesh& m, int entityType, bool coloursOn)
{
    using pointarrays::roomFor;
    if (entityType == 116)
        return roomFor(m.points, 3) && (!coloursOn || roomFor(m.pointColors, 3));
    if (entityType == 128 || entityType == 144)
        return roomFor(m.meshVertices, 3 * kSurfaceVertices) && roomFor(m.triangleIndices, 3 * kSurfaceVertices) &&
               (!coloursOn || roomFor(m.meshColors, 3 * kSurfaceVertices));
    return true;  // curves ask for their room once their length is known
}

qsizetype vertexCount(const CadMesh& m)
{
    return (m.points.size() + m.lineVertices.size() + m.meshVertices.size()) / 3;
}

}  // namespace

bool emitIgesGeometry(const IgesModel& model, CadMesh& mesh, qsizetype vertexBudget, long long projectionBudget,
                      const ProgressCallback& progress)
{
    IgesTrimBudget trimBudget;
    trimBudget.projections = projectionBudget;
    const qint64 entries = qint64(model.directory.size());
    ProgressReporter report(progress, entries, entries / 200 + 1);
    qint64 done = 0;
    for (const IgesDirectoryEntry& entry : model.directory) {
        if (!report.at(done++)) return false;
        const IgesParameterList* list = model.parameters(entry.key);
        if (!list) continue;
        // Geometry of a surface's parameter space is not model geometry.
        if (entry.useFlag == kUseParameterSpace || model.parameterCurves.count(entry.key)) continue;
        if (vertexCount(mesh) >= vertexBudget) break;
        if (!roomForEntity(mesh, entry.entityType, model.coloursOn)) return false;
        const MeshMark mark(mesh);
        switch (entry.entityType) {
        case 116: emitPoint(model, entry.key, *list, mesh); break;
        case 100:
        case 102:
        case 110:
        case 126:
            if (!emitCurve(model, entry.key, mesh)) return false;
            break;
        case 128: emitSurface(model, entry.key, *list, mesh); break;
        case 144: tessellateIgesTrimmedSurface(model, entry.key, mesh, model.coloursOn, &trimBudget); break;
        default: break;
        }
        if (!mark.addedOnlyFinite(mesh)) mark.rollBack(mesh);
    }
    return true;
}

bool readIgesBytes(const QByteArray& bytes, CadMesh& mesh, QString* error, const ProgressCallback& progress)
{
    const qint64 total = std::max<qint64>(bytes.size(), 1);
    const ProgressCallback emitted = progressStage(progress, total, total / 5, total);
    bool cancelled = false;
    const ProgressCallback emitProgress = [&](qint64 done, qint64 of) { return !(cancelled = !emitted(done, of)); };
    const IgesModel model = buildIgesModel(bytes);
    CadMesh out;
    out.unitScale = model.global.unitScale;
    // Far above what any real file yields per byte (a surface of 64 x 64 cells takes a few
    // hundred bytes of text, a boundary of a few hundred points a kilobyte), yet bounded by it.
    const qsizetype vertexBudget = (qsizetype(1) << 22) + 64 * bytes.size();
    const long long projectionBudget = 100000 + 4 * (long long)bytes.size();
    if (!emitIgesGeometry(model, out, vertexBudget, projectionBudget, progress ? emitProgress : ProgressCallback())) {
        if (error) *error = cancelled ? QStringLiteral("Cancelled") : QStringLiteral("Not enough memory for the geometry of the file");
        return false;
    }
    for (QVector<float>* a : {&out.points, &out.lineVertices, &out.meshVertices}) pointarrays::releaseSlack(*a);
    for (QVector<std::uint8_t>* a : {&out.pointColors, &out.lineColors, &out.meshColors}) pointarrays::releaseSlack(*a);
    pointarrays::releaseSlack(out.triangleIndices);
    mesh = std::move(out);
    return true;
}

bool readIges(const QString& path, CadMesh& mesh, QString* error, const ProgressCallback& progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    QByteArray bytes;
    const qint64 size = std::max<qint64>(file.size(), 1);
    if (!pointarrays::readWhole(file, bytes, error, progressStage(progress, size, 0, size / 5))) return false;
    return readIgesBytes(bytes, mesh, error, progress);
}
