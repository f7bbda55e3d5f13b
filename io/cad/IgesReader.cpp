#include "io/cad/IgesReader.h"

#include "io/cad/CadTransformOps.h"
#include "io/cad/IgesCurves.h"
#include "io/cad/IgesSurfaces.h"
#include "io/cad/IgesTrimmedSurface.h"
#include "io/pointcloud/PointArrays.h"

#include <QFile>

#include <cmath>
#include <vector>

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

bool emitPoint(const IgesModel& model, int key, const IgesParameterList& list, CadMesh& mesh)
{
    double xyz[3];
    if (list.size() < 4 || !igesParamPoint(list, 1, xyz)) return false;
    const CadVec3 p = applyTransform(igesEntityTransform(model, key), {float(xyz[0]), float(xyz[1]), float(xyz[2])});
    mesh.points.push_back(p.x);
    mesh.points.push_back(p.y);
    mesh.points.push_back(p.z);
    if (model.coloursOn) appendColour(mesh.pointColors, igesEntityColor(model, key, true));
    return true;
}

// Appends the polyline's segments (those not shorter than 1e-6) in one colour. False only when
// the memory for them is not there.
bool appendSegments(const IgesModel& model, const CadPolyline& line, const std::array<std::uint8_t, 3>& colour,
                    CadMesh& mesh)
{
    if (line.size() < 2) return true;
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

// False only when the memory for the segments is not there; `complete` is cleared when the curve
// or a member of it could not be read.
bool emitCurve(const IgesModel& model, int key, CadMesh& mesh, bool& complete)
{
    CadPolyline line = tessellateIgesCurve(model, key, 0, &complete);
    if (line.size() < 2) {
        complete = false;
        return true;
    }
    const IgesDirectoryEntry* entry = model.entry(key);
    if (entry && entry->transformPointer > 0) {
        const CadTransform t = igesEntityTransform(model, key);
        for (CadVec3& p : line) p = applyTransform(t, p);
    }
    if (!isFinitePolyline(line)) {
        complete = false;
        return true;
    }
    return appendSegments(model, line, igesEntityColor(model, key, model.coloursOn), mesh);
}

bool emitSurface(const IgesModel& model, int key, const IgesParameterList& list, CadMesh& mesh)
{
    BSplineSurface s;
    if (!parseIgesBSplineSurface(list, s)) return false;
    tessellateBSplineSurface(s, mesh, s.U0, s.U1, s.V0, s.V1, igesEntityColor(model, key, model.coloursOn),
                             model.coloursOn, igesEntityTransform(model, key));
    return true;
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

bool isDrawnType(int type)
{
    switch (type) {
    case 100: case 102: case 110: case 116: case 126: case 128: case 144: return true;
    default: return false;
    }
}

// Entities that hold no geometry of their own: transforms, colours, properties, groups, views and
// drawings, directions, the curve on a surface (read with its trimmed surface) and the vertex,
// edge and loop lists of a B-rep face (whose faces, shells and solids are reported instead).
bool isHelperType(int type)
{
    switch (type) {
    case 0: case 123: case 124: case 142: case 302: case 304: case 310: case 312: case 314: case 316:
    case 322: case 402: case 404: case 406: case 410: case 422: case 502: case 504: case 508: return true;
    default: return false;
    }
}

// Draws what an IGES model shows. An entity is drawn on its own when it is not blanked, not a
// physically dependent part of another entity and not in a surface's parameter space; a group
// draws its members that are not blanked; parts (composite members, boundaries, base surfaces)
// are drawn only through the entity they belong to. Every entity is drawn at most once.
class Emitter {
public:
    Emitter(const IgesModel& model, CadMesh& mesh, qsizetype vertexBudget, long long projectionBudget)
        : model_(model), mesh_(mesh), vertexBudget_(vertexBudget), visited_(std::size_t(model.directory.size()), 0)
    {
        trimBudget_.projections = projectionBudget;
    }

    // False when the memory for the mesh is not there, and when `progress` (directory entries
    // done of all) said stop.
    bool run(IgesReadSummary& summary, const ProgressCallback& progress)
    {
        const qint64 entries = qint64(model_.directory.size());
        ProgressReporter report(progress, entries, entries / 200 + 1);
        qint64 done = 0;
        for (const IgesDirectoryEntry& entry : model_.directory) {
            if (!report.at(done++)) return false;
            if (!standsAlone(entry)) continue;
            if (!drawFrom(entry)) return false;
        }
        summary.unreadable = unreadable_;
        return true;
    }

private:
    bool standsAlone(const IgesDirectoryEntry& e) const
    {
        if (e.blanked() || e.physicallyDependent()) return false;
        // Geometry of a surface's parameter space is not model geometry.
        if (e.useFlag == kUseParameterSpace || model_.parameterCurves.count(e.key)) return false;
        // A logically dependent entity is drawn through its group when it has one.
        return !(e.logicallyDependent() && model_.groupMembers.count(e.key));
    }

    bool firstVisit(int key)
    {
        const std::size_t k = std::size_t(key / 2);
        if (key < 1 || (key & 1) == 0 || k >= visited_.size() || visited_[k]) return false;
        visited_[k] = 1;
        return true;
    }

    // The entity and, for a group, its members and theirs (without recursion: groups may nest
    // deeply).
    bool drawFrom(const IgesDirectoryEntry& top)
    {
        std::vector<int> pending{top.key};
        while (!pending.empty()) {
            const int key = pending.back();
            pending.pop_back();
            if (!firstVisit(key)) continue;
            const IgesDirectoryEntry& e = *model_.entry(key);
            if (isIgesGroup(e)) {
                const IgesParameterList* list = model_.parameters(key);
                if (!list) {
                    ++unreadable_;
                    continue;
                }
                const long long n = std::min<long long>(igesParamInt(*list, 1), (long long)list->size() - 2);
                bool whole = n == igesParamInt(*list, 1);
                for (long long i = n - 1; i >= 0; --i) {
                    const int member = igesParamInt(*list, std::size_t(i) + 2);
                    const IgesDirectoryEntry* m = model_.entry(member);
                    if (!m) whole = false;
                    else if (!m->blanked()) pending.push_back(member);
                }
                if (!whole) ++unreadable_;
                continue;
            }
            if (!isDrawnType(e.entityType)) continue;
            // A base surface is drawn through its trimmed surface, even when its status says
            // it stands alone.
            if (e.entityType == 128 && model_.baseSurfaces.count(key)) continue;
            if (!draw(e)) return false;
        }
        return true;
    }

    // One entity of a drawn type; false only when the memory for the mesh is not there.
    bool draw(const IgesDirectoryEntry& entry)
    {
        const IgesParameterList* list = model_.parameters(entry.key);
        if (!list || vertexCount(mesh_) >= vertexBudget_) {
            ++unreadable_;
            return true;
        }
        if (!roomForEntity(mesh_, entry.entityType, model_.coloursOn)) return false;
        const MeshMark mark(mesh_);
        bool complete = true;
        switch (entry.entityType) {
        case 116: complete = emitPoint(model_, entry.key, *list, mesh_); break;
        case 100:
        case 102:
        case 110:
        case 126:
            if (!emitCurve(model_, entry.key, mesh_, complete)) return false;
            break;
        case 128: complete = emitSurface(model_, entry.key, *list, mesh_); break;
        case 144: {
            // A trimmed surface over a base of a kind the reader does not read is told as that
            // kind, not as a failure.
            const int base = list->size() >= 2 ? igesParamInt(*list, 1) : 0;
            const IgesDirectoryEntry* baseEntry = model_.entry(base);
            if (baseEntry && !isIgesTrimmableBase(baseEntry->entityType) && !isHelperType(baseEntry->entityType))
                return true;
            if (!tessellateIgesTrimmedSurface(model_, entry.key, mesh_, model_.coloursOn, &trimBudget_, &complete))
                break;
            // Its model-space boundaries are its edges, each curve drawn once in the file.
            const std::array<std::uint8_t, 3> colour = igesEntityColor(model_, entry.key, model_.coloursOn);
            for (const IgesEdge& edge : igesTrimmedSurfaceEdges(model_, entry.key))
                if (firstVisit(edge.curve) && !appendSegments(model_, edge.points, colour, mesh_)) return false;
            break;
        }
        default: break;
        }
        if (!mark.addedOnlyFinite(mesh_)) {
            mark.rollBack(mesh_);
            complete = false;
        }
        if (!complete) ++unreadable_;
        return true;
    }

    const IgesModel& model_;
    CadMesh& mesh_;
    qsizetype vertexBudget_;
    IgesTrimBudget trimBudget_;
    std::vector<char> visited_;
    qint64 unreadable_ = 0;
};

}  // namespace

std::map<int, qint64> igesTypesNotRead(const IgesModel& model)
{
    std::map<int, qint64> out;
    for (const IgesDirectoryEntry& e : model.directory) {
        const int type = e.entityType;
        if (isDrawnType(type) || isHelperType(type) || e.useFlag == kUseParameterSpace) continue;
        if (type == 108 || type == 120) {
            // Read as the base of a trimmed surface, nowhere else.
            if (e.blanked() || e.physicallyDependent() || model.baseSurfaces.count(e.key)) continue;
        } else if (e.blanked() && !e.physicallyDependent()) {
            continue;
        }
        ++out[type];
    }
    return out;
}

bool emitIgesGeometry(const IgesModel& model, CadMesh& mesh, qsizetype vertexBudget, long long projectionBudget,
                      IgesReadSummary* summary, const ProgressCallback& progress)
{
    IgesReadSummary local;
    Emitter emitter(model, mesh, vertexBudget, projectionBudget);
    if (!emitter.run(local, progress)) return false;
    local.notRead = igesTypesNotRead(model);
    if (summary) *summary = std::move(local);
    return true;
}

bool readIgesBytes(const QByteArray& bytes, CadMesh& mesh, QString* error, const ProgressCallback& progress)
{
    const qint64 total = std::max<qint64>(bytes.size(), 1);
    const ProgressCallback emitted = progressStage(progress, total, total / 5, total);
    bool cancelled = false;
    const ProgressCallback emitProgress = [&](qint64 done, qint64 of) { return !(cancelled = !emitted(done, of)); };
    const IgesModel model = buildIgesModel(bytes);
    if (model.outOfMemory) {
        if (error) *error = QStringLiteral("Not enough memory to read the file");
        return false;
    }
    if (!model.recognised) {
        if (error) *error = QStringLiteral("Not an IGES file");
        return false;
    }
    CadMesh out;
    out.unitScale = model.global.unitScale;
    // Far above what any real file yields per byte (a surface of 64 x 64 cells takes a few
    // hundred bytes of text, a boundary of a few hundred points a kilobyte), yet bounded by it.
    const qsizetype vertexBudget = (qsizetype(1) << 22) + 64 * bytes.size();
    const long long projectionBudget = 100000 + 4 * (long long)bytes.size();
    IgesReadSummary summary;
    if (!emitIgesGeometry(model, out, vertexBudget, projectionBudget, &summary,
                          progress ? emitProgress : ProgressCallback())) {
        if (error) *error = cancelled ? QStringLiteral("Cancelled") : QStringLiteral("Not enough memory for the geometry of the file");
        return false;
    }
    for (const auto& [type, count] : summary.notRead) out.notRead.push_back({QString::number(type), count});
    out.unreadableCount = summary.unreadable;
    if (out.points.isEmpty() && out.lineVertices.isEmpty() && out.triangleIndices.isEmpty() && !out.notRead.isEmpty()) {
        if (error) {
            QStringList types;
            for (const CadNotRead& n : out.notRead) types << n.kind;
            *error = QStringLiteral("No supported geometry found: the file holds only IGES entities of types %1")
                         .arg(types.join(QStringLiteral(", ")));
            if (summary.unreadable > 0)
                *error += QStringLiteral("; %1 entities could not be read").arg(summary.unreadable);
        }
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
