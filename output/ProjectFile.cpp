#include "output/ProjectFile.h"

#include "io/pointcloud/PointArrays.h"
#include "output/FileSave.h"
#include "output/JsonCursor.h"
#include "output/JsonWriter.h"
#include "scene/AuditTrail.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// ---------------------------------------------------------------------------------------------
// Writing. Every object lists its members in ascending key order by character code.

void writeMetadata(JsonWriter& w, const MeasurementMetadata& m)
{
    w.beginObject();
    w.key("calibrationCertificate"); w.writeString(m.calibrationCertificate);
    w.key("humidityPct"); w.writeDouble(m.humidityPct);
    // The flags are written only when on: a file without them reads as one written before them.
    if (m.humiditySet) { w.key("humiditySet"); w.writeBool(true); }
    w.key("instrument"); w.writeString(m.instrument);
    w.key("notes"); w.writeString(m.notes);
    w.key("operator"); w.writeString(m.operator_);
    w.key("pressureHpa"); w.writeDouble(m.pressureHpa);
    if (m.pressureSet) { w.key("pressureSet"); w.writeBool(true); }
    w.key("serial"); w.writeString(m.serial);
    w.key("temperatureC"); w.writeDouble(m.temperatureC);
    if (m.temperatureSet) { w.key("temperatureSet"); w.writeBool(true); }
    w.key("timestamp"); w.writeString(m.timestamp);
    w.endObject();
}

void writeCrs(JsonWriter& w, const CrsDefinition& c)
{
    w.beginObject();
    w.key("a"); w.writeDouble(c.a);
    w.key("centralMeridian"); w.writeDouble(c.centralMeridian);
    w.key("code"); w.writeString(c.code);
    w.key("f"); w.writeDouble(c.f);
    w.key("falseEasting"); w.writeDouble(c.falseEasting);
    w.key("falseNorthing"); w.writeDouble(c.falseNorthing);
    w.key("hasToWgs84"); w.writeBool(c.hasToWgs84);
    w.key("helmert");
    w.beginObject();
    w.key("ds"); w.writeDouble(c.ds);
    w.key("dx"); w.writeDouble(c.dx);
    w.key("dy"); w.writeDouble(c.dy);
    w.key("dz"); w.writeDouble(c.dz);
    w.key("positionVector"); w.writeBool(c.positionVector);
    w.key("rx"); w.writeDouble(c.rx);
    w.key("ry"); w.writeDouble(c.ry);
    w.key("rz"); w.writeDouble(c.rz);
    w.endObject();
    w.key("kind"); w.writeInt(c.kind);
    w.key("latOrigin"); w.writeDouble(c.latOrigin);
    w.key("name"); w.writeString(c.name);
    w.key("scale"); w.writeDouble(c.scale);
    w.endObject();
}

void writeFrame(JsonWriter& w, const Frame& f)
{
    w.beginObject();
    if (f.georeferenced) {
        w.key("crs"); writeCrs(w, f.crs);
        w.key("geodeticOrigin"); w.writeDouble3(f.geodeticOrigin);
        w.key("georeferenced"); w.writeBool(true);
    }
    w.key("id"); w.writeInt(f.id);
    w.key("name"); w.writeString(f.name);
    w.key("origin"); w.writeVec3(f.origin);
    w.key("visible"); w.writeBool(f.visible);
    w.key("xAxis"); w.writeVec3(f.xAxis);
    w.key("yAxis"); w.writeVec3(f.yAxis);
    w.key("zAxis"); w.writeVec3(f.zAxis);
    w.endObject();
}

void writeObject(JsonWriter& w, const SceneObject& o)
{
    w.beginObject();
    w.key("colorMode"); w.writeInt(o.colorMode);
    w.key("colors");
    w.writeByteArray(o.cloud.colors.constData(), std::size_t(o.cloud.colors.size()));
    w.key("details"); w.writeString(o.details);
    w.key("fit");
    w.beginObject();
    w.key("dir"); w.writeVec3(o.fit.dir);
    w.key("p0"); w.writeVec3(o.fit.p0);
    w.key("radius"); w.writeFloat(o.fit.radius);
    w.key("rms"); w.writeDouble(o.fit.rms);
    w.key("type"); w.writeInt(o.fit.type);
    w.endObject();
    // Optional: only objects that keep the points of their fit write them.
    if (!o.fitPoints.isEmpty()) {
        w.key("fitPoints");
        w.writeFloatArray(o.fitPoints.constData(), std::size_t(o.fitPoints.size()));
    }
    w.key("groupId"); w.writeInt(o.groupId);
    w.key("id"); w.writeInt(o.id);
    w.key("indices");
    w.writeUInt32Array(o.indices.constData(), std::size_t(o.indices.size()));
    w.key("measured"); w.writeDouble(o.measured);
    w.key("metadata"); writeMetadata(w, o.metadata);
    w.key("name"); w.writeString(o.name);
    w.key("positions");
    w.writeFloatArray(o.cloud.positions.constData(), std::size_t(o.cloud.positions.size()));
    w.key("renderMode"); w.writeInt(o.renderMode);
    w.key("tol");
    w.beginObject();
    w.key("has"); w.writeBool(o.tol.has);
    w.key("minus"); w.writeDouble(o.tol.minus);
    w.key("nominal"); w.writeDouble(o.tol.nominal);
    w.key("plus"); w.writeDouble(o.tol.plus);
    w.endObject();
    w.key("unc");
    w.beginObject();
    w.key("coverage"); w.writeDouble(o.unc.coverage);
    w.key("environment"); w.writeDouble(o.unc.environment);
    w.key("fit"); w.writeDouble(o.unc.fit);
    w.key("has"); w.writeBool(o.unc.has);
    w.key("instrument"); w.writeDouble(o.unc.instrument);
    w.endObject();
    w.key("visible"); w.writeBool(o.visible);
    w.endObject();
}

void writeAuditRecord(JsonWriter& w, const AuditRecord& r)
{
    w.beginObject();
    w.key("details"); w.writeString(r.details);
    w.key("operation"); w.writeString(r.operation);
    w.key("operator"); w.writeString(r.operator_);
    w.key("timestamp"); w.writeString(r.timestamp);
    w.endObject();
}

void writeJournalRecord(JsonWriter& w, const UncertaintyRecord& r)
{
    w.beginObject();
    w.key("combined"); w.writeDouble(r.combined);
    w.key("coverage"); w.writeDouble(r.coverage);
    w.key("environmentU"); w.writeDouble(r.environmentU);
    w.key("expanded"); w.writeDouble(r.expanded);
    w.key("fitU"); w.writeDouble(r.fitU);
    w.key("instrument"); w.writeString(r.instrument);
    w.key("instrumentU"); w.writeDouble(r.instrumentU);
    w.key("object"); w.writeString(r.object);
    w.key("timestamp"); w.writeString(r.timestamp);
    w.endObject();
}

void writeDocument(JsonWriter& w, const Scene& s, units::Length unit)
{
    w.beginObject();
    w.key("activeFrame"); w.writeInt(s.activeFrame);
    w.key("annotations");
    w.beginArray();
    for (const Annotation& a : s.annotations) {
        w.beginObject();
        w.key("position"); w.writeVec3(a.position);
        w.key("text"); w.writeString(a.text);
        w.key("visible"); w.writeBool(a.visible);
        w.endObject();
    }
    w.endArray();
    w.key("auditLog");
    w.beginArray();
    for (const AuditRecord& r : s.auditLog) writeAuditRecord(w, r);
    w.endArray();
    w.key("frames");
    w.beginArray();
    for (const Frame& f : s.frames) writeFrame(w, f);
    w.endArray();
    w.key("groups");
    w.beginArray();
    for (const SceneGroup& g : s.groups) {
        w.beginObject();
        w.key("id"); w.writeInt(g.id);
        w.key("name"); w.writeString(g.name);
        w.key("parent"); w.writeInt(g.parent);
        w.key("visible"); w.writeBool(g.visible);
        w.endObject();
    }
    w.endArray();
    w.key("measurementDefaults"); writeMetadata(w, s.measurementDefaults);
    w.key("objects");
    w.beginArray();
    for (const SceneObject& o : s.objects) writeObject(w, o);
    w.endArray();
    // Written only when set, so that a scene near its origin saves the same bytes as before.
    if (s.hasOriginOffset()) {
        w.key("originOffset"); w.writeDouble3(s.originOffset);
    }
    w.key("pointGroups");
    w.beginArray();
    for (const PointGroup& g : s.pointGroups) {
        w.beginObject();
        w.key("color"); w.writeVec3(g.color);
        w.key("indices"); w.writeInt32Array(g.indices.constData(), std::size_t(g.indices.size()));
        w.key("name"); w.writeString(g.name);
        w.key("objectId"); w.writeInt(g.objectId);
        w.endObject();
    }
    w.endArray();
    w.key("relationships");
    w.beginArray();
    for (const Relationship& r : s.relationships) {
        w.beginObject();
        w.key("className"); w.writeString(r.className);
        w.key("name"); w.writeString(r.name);
        w.key("refs"); w.writeInt32Array(r.refs.constData(), std::size_t(r.refs.size()));
        w.key("target"); w.writeString(r.target);
        w.endObject();
    }
    w.endArray();
    w.key("revision"); w.writeInt(s.revision);
    w.key("uncertaintyLog");
    w.beginArray();
    for (const UncertaintyRecord& r : s.uncertaintyLog) writeJournalRecord(w, r);
    w.endArray();
    w.key("units"); w.writeString(units::toCode(unit));
    w.key("version"); w.writeInt(1);
    w.endObject();
}

// ---------------------------------------------------------------------------------------------
// Reading. The document is first read into records that still carry the file's ids, since the
// key order puts "objects" before "groups" only by accident of the alphabet and a file may list
// its members in any order; the scene is then built in the fixed order frames, groups, objects,
// point groups, so that every reference can be mapped to the new ids.

// Marks an index that cannot name a point (negative, fractional, mistyped): any point count
// rejects it.
constexpr std::uint32_t kBadIndex = std::numeric_limits<std::uint32_t>::max();

struct FileDocument {
    QString unitCode;
    bool hasUnit = false;
    std::int32_t activeFrame = 0;
    QVector<Frame> frames;
    QVector<SceneGroup> groups;
    QVector<SceneObject> objects;
    QVector<PointGroup> pointGroups;
    QVector<Annotation> annotations;
    QVector<Relationship> relationships;
    QVector<UncertaintyRecord> journal;
    MeasurementMetadata defaults;
    std::int32_t revision = 0;
    QVector<AuditRecord> audit;
    std::array<double, 3> originOffset{{0.0, 0.0, 0.0}};
};

bool is(std::string_view a, const char* b) { return a == std::string_view(b); }

void readVec3(JsonCursor& c, QVector3D& out)
{
    float v[3] = {0.0f, 0.0f, 0.0f};
    int n = 0;
    if (c.enterArray()) {
        while (c.nextElement()) {
            if (n < 3) {
                float f = 0.0f;
                const JsonCursor::Scalar s = c.readScalar(&f);
                if (s.type == JsonCursor::Scalar::Number) v[n] = f;
                else if (s.type == JsonCursor::Scalar::Null) v[n] = std::numeric_limits<float>::quiet_NaN();
            } else {
                c.skip();
            }
            ++n;
        }
    }
    out = n >= 3 ? QVector3D(v[0], v[1], v[2]) : QVector3D(0.0f, 0.0f, 0.0f);
}

void readDouble3(JsonCursor& c, std::array<double, 3>& out)
{
    std::array<double, 3> v{{0.0, 0.0, 0.0}};
    int n = 0;
    if (c.enterArray()) {
        while (c.nextElement()) {
            if (n < 3)
                c.readNumber(v[std::size_t(n)]);
            else
                c.skip();
            ++n;
        }
    }
    out = n >= 3 ? v : std::array<double, 3>{{0.0, 0.0, 0.0}};
}

void readMetadata(JsonCursor& c, MeasurementMetadata& m)
{
    m = MeasurementMetadata();
    if (!c.enterObject()) return;
    std::string_view k;
    while (c.nextMember(k)) {
        if (is(k, "calibrationCertificate")) c.readString(m.calibrationCertificate);
        else if (is(k, "humidityPct")) c.readNumber(m.humidityPct);
        else if (is(k, "humiditySet")) c.readBool(m.humiditySet);
        else if (is(k, "instrument")) c.readString(m.instrument);
        else if (is(k, "notes")) c.readString(m.notes);
        else if (is(k, "operator")) c.readString(m.operator_);
        else if (is(k, "pressureHpa")) c.readNumber(m.pressureHpa);
        else if (is(k, "pressureSet")) c.readBool(m.pressureSet);
        else if (is(k, "serial")) c.readString(m.serial);
        else if (is(k, "temperatureC")) c.readNumber(m.temperatureC);
        else if (is(k, "temperatureSet")) c.readBool(m.temperatureSet);
        else if (is(k, "timestamp")) c.readString(m.timestamp);
        else c.skip();
    }
}

void readCrs(JsonCursor& c, CrsDefinition& d)
{
    d = CrsDefinition();
    if (!c.enterObject()) return;
    std::string_view k;
    while (c.nextMember(k)) {
        if (is(k, "a")) c.readNumber(d.a);
        else if (is(k, "centralMeridian")) c.readNumber(d.centralMeridian);
        else if (is(k, "code")) c.readString(d.code);
        else if (is(k, "f")) c.readNumber(d.f);
        else if (is(k, "falseEasting")) c.readNumber(d.falseEasting);
        else if (is(k, "falseNorthing")) c.readNumber(d.falseNorthing);
        else if (is(k, "hasToWgs84")) c.readBool(d.hasToWgs84);
        else if (is(k, "kind")) c.readInt(d.kind);
        else if (is(k, "latOrigin")) c.readNumber(d.latOrigin);
        else if (is(k, "name")) c.readString(d.name);
        else if (is(k, "scale")) c.readNumber(d.scale);
        else if (is(k, "helmert")) {
            const CrsDefinition plain;
            d.ds = plain.ds; d.dx = plain.dx; d.dy = plain.dy; d.dz = plain.dz;
            d.rx = plain.rx; d.ry = plain.ry; d.rz = plain.rz;
            d.positionVector = plain.positionVector;
            if (!c.enterObject()) continue;
            std::string_view h;
            while (c.nextMember(h)) {
                if (is(h, "ds")) c.readNumber(d.ds);
                else if (is(h, "dx")) c.readNumber(d.dx);
                else if (is(h, "dy")) c.readNumber(d.dy);
                else if (is(h, "dz")) c.readNumber(d.dz);
                else if (is(h, "positionVector")) c.readBool(d.positionVector);
                else if (is(h, "rx")) c.readNumber(d.rx);
                else if (is(h, "ry")) c.readNumber(d.ry);
                else if (is(h, "rz")) c.readNumber(d.rz);
                else c.skip();
            }
        } else {
            c.skip();
        }
    }
}

// Calls read(record) for each element of an array of objects; an element that is not an object
// gives a record with every member at its default.
template <class Record, class Read>
void readRecords(JsonCursor& c, QVector<Record>& out, const Record& defaults, Read read)
{
    out.clear();
    if (!c.enterArray()) return;
    while (c.nextElement()) {
        Record r = defaults;
        if (c.peek() == JsonCursor::Kind::Object) {
            c.enterObject();
            std::string_view k;
            while (c.nextMember(k)) read(k, r);
        } else {
            c.skip();
        }
        out.append(std::move(r));
    }
}

void readFrame(JsonCursor& c, std::string_view k, Frame& f)
{
    if (is(k, "crs")) readCrs(c, f.crs);
    else if (is(k, "geodeticOrigin")) readDouble3(c, f.geodeticOrigin);
    else if (is(k, "georeferenced")) c.readBool(f.georeferenced);
    else if (is(k, "id")) c.readInt(f.id);
    else if (is(k, "name")) c.readString(f.name);
    else if (is(k, "origin")) readVec3(c, f.origin);
    else if (is(k, "visible")) c.readBool(f.visible);
    else if (is(k, "xAxis")) readVec3(c, f.xAxis);
    else if (is(k, "yAxis")) readVec3(c, f.yAxis);
    else if (is(k, "zAxis")) readVec3(c, f.zAxis);
    else c.skip();
}

// Point data: reserved once to the array's length, then filled element by element, every
// allocation checked; without the memory the whole read stops with the reason.
template <class T>
bool reserveElements(JsonCursor& c, QVector<T>& out)
{
    const qsizetype n = qsizetype(std::min<std::size_t>(c.elementEstimate(), std::size_t(1) << 40));
    if (pointarrays::reserveArray(out, n)) return true;
    return c.abandon(pointarrays::notEnoughMemory(std::max<qint64>(1, n / 3)));
}

template <class T>
bool roomForElement(JsonCursor& c, QVector<T>& out)
{
    if (pointarrays::roomFor(out, 1)) return true;
    return c.abandon(pointarrays::notEnoughMemory(out.size() / 3 + 1));
}

void readFloats(JsonCursor& c, QVector<float>& out)
{
    out.clear();
    if (!c.enterArray() || !reserveElements(c, out)) return;
    while (c.nextElement()) {
        if (!roomForElement(c, out)) return;
        float f = 0.0f;
        const JsonCursor::Scalar s = c.readScalar(&f);
        out.append(s.type == JsonCursor::Scalar::Number ? f
                   : s.type == JsonCursor::Scalar::Null ? std::numeric_limits<float>::quiet_NaN()
                                                        : 0.0f);
    }
}

void readBytes(JsonCursor& c, QVector<std::uint8_t>& out)
{
    out.clear();
    if (!c.enterArray() || !reserveElements(c, out)) return;
    while (c.nextElement()) {
        if (!roomForElement(c, out)) return;
        std::int32_t v = 0;
        c.readInt(v);
        out.append(std::uint8_t(std::uint32_t(v) & 0xFFu));
    }
}

// Point indices: a value that is not a whole number from 0 to 2^31 - 1 can name no point.
template <class T>
void readIndices(JsonCursor& c, QVector<T>& out, T bad)
{
    out.clear();
    if (!c.enterArray() || !reserveElements(c, out)) return;
    while (c.nextElement()) {
        if (!roomForElement(c, out)) return;
        std::int32_t v = -1;
        c.readInt(v);
        out.append(v < 0 ? bad : T(v));
    }
}

void readIntegers(JsonCursor& c, QVector<std::int32_t>& out)
{
    out.clear();
    if (!c.enterArray()) return;
    while (c.nextElement()) {
        if (!roomForElement(c, out)) return;
        std::int32_t v = 0;
        c.readInt(v);
        out.append(v);
    }
}

void readObject(JsonCursor& c, std::string_view k, SceneObject& o)
{
    if (is(k, "colorMode")) c.readInt(o.colorMode);
    else if (is(k, "colors")) readBytes(c, o.cloud.colors);
    else if (is(k, "details")) c.readString(o.details);
    else if (is(k, "fit")) {
        o.fit = FitResult();
        o.fit.dir = QVector3D(0.0f, 0.0f, 0.0f);
        if (!c.enterObject()) return;
        std::string_view m;
        while (c.nextMember(m)) {
            if (is(m, "dir")) readVec3(c, o.fit.dir);
            else if (is(m, "p0")) readVec3(c, o.fit.p0);
            else if (is(m, "radius")) {
                float f = 0.0f;
                const JsonCursor::Scalar s = c.readScalar(&f);
                o.fit.radius = s.type == JsonCursor::Scalar::Number ? f
                               : s.type == JsonCursor::Scalar::Null ? std::numeric_limits<float>::quiet_NaN()
                                                                    : 0.0f;
            } else if (is(m, "rms")) c.readNumber(o.fit.rms);
            else if (is(m, "type")) c.readInt(o.fit.type);
            else c.skip();
        }
    } else if (is(k, "fitPoints")) readFloats(c, o.fitPoints);
    else if (is(k, "groupId")) c.readInt(o.groupId);
    else if (is(k, "id")) c.readInt(o.id);
    else if (is(k, "indices")) readIndices(c, o.indices, kBadIndex);
    else if (is(k, "measured")) c.readNumber(o.measured);
    else if (is(k, "metadata")) readMetadata(c, o.metadata);
    else if (is(k, "name")) c.readString(o.name);
    else if (is(k, "positions")) readFloats(c, o.cloud.positions);
    else if (is(k, "renderMode")) c.readInt(o.renderMode);
    else if (is(k, "tol")) {
        o.tol = Tolerance();
        if (!c.enterObject()) return;
        std::string_view m;
        while (c.nextMember(m)) {
            if (is(m, "has")) c.readBool(o.tol.has);
            else if (is(m, "minus")) c.readNumber(o.tol.minus);
            else if (is(m, "nominal")) c.readNumber(o.tol.nominal);
            else if (is(m, "plus")) c.readNumber(o.tol.plus);
            else c.skip();
        }
    } else if (is(k, "unc")) {
        o.unc = UncertaintyBudget();
        if (!c.enterObject()) return;
        std::string_view m;
        while (c.nextMember(m)) {
            if (is(m, "coverage")) c.readNumber(o.unc.coverage);
            else if (is(m, "environment")) c.readNumber(o.unc.environment);
            else if (is(m, "fit")) c.readNumber(o.unc.fit);
            else if (is(m, "has")) c.readBool(o.unc.has);
            else if (is(m, "instrument")) c.readNumber(o.unc.instrument);
            else c.skip();
        }
    } else if (is(k, "visible")) c.readBool(o.visible);
    else c.skip();
}

bool parseDocument(JsonCursor& c, FileDocument& d)
{
    if (c.peek() != JsonCursor::Kind::Object) {
        c.skip();
        return false;
    }
    c.enterObject();
    std::string_view k;
    while (c.nextMember(k)) {
        if (is(k, "activeFrame")) {
            c.readInt(d.activeFrame);
        } else if (is(k, "annotations")) {
            Annotation a;
            a.id = 0;
            readRecords(c, d.annotations, a, [&c](std::string_view m, Annotation& r) {
                if (is(m, "position")) readVec3(c, r.position);
                else if (is(m, "text")) c.readString(r.text);
                else if (is(m, "visible")) c.readBool(r.visible);
                else c.skip();
            });
        } else if (is(k, "auditLog")) {
            readRecords(c, d.audit, AuditRecord(), [&c](std::string_view m, AuditRecord& r) {
                if (is(m, "details")) c.readString(r.details);
                else if (is(m, "operation")) c.readString(r.operation);
                else if (is(m, "operator")) c.readString(r.operator_);
                else if (is(m, "timestamp")) c.readString(r.timestamp);
                else c.skip();
            });
        } else if (is(k, "frames")) {
            Frame f;
            f.id = 0;
            f.xAxis = f.yAxis = f.zAxis = QVector3D(0.0f, 0.0f, 0.0f);
            readRecords(c, d.frames, f,
                        [&c](std::string_view m, Frame& r) { readFrame(c, m, r); });
        } else if (is(k, "groups")) {
            SceneGroup g;
            g.id = 0;
            readRecords(c, d.groups, g, [&c](std::string_view m, SceneGroup& r) {
                if (is(m, "id")) c.readInt(r.id);
                else if (is(m, "name")) c.readString(r.name);
                else if (is(m, "parent")) c.readInt(r.parent);
                else if (is(m, "visible")) c.readBool(r.visible);
                else c.skip();
            });
        } else if (is(k, "measurementDefaults")) {
            readMetadata(c, d.defaults);
        } else if (is(k, "objects")) {
            SceneObject o;
            o.id = 0;
            o.fit.dir = QVector3D(0.0f, 0.0f, 0.0f);
            readRecords(c, d.objects, o,
                        [&c](std::string_view m, SceneObject& r) { readObject(c, m, r); });
        } else if (is(k, "originOffset")) {
            readDouble3(c, d.originOffset);
        } else if (is(k, "pointGroups")) {
            PointGroup g;
            g.color = QVector3D(0.0f, 0.0f, 0.0f);
            readRecords(c, d.pointGroups, g, [&c](std::string_view m, PointGroup& r) {
                if (is(m, "color")) readVec3(c, r.color);
                else if (is(m, "indices")) readIndices(c, r.indices, std::int32_t(-1));
                else if (is(m, "name")) c.readString(r.name);
                else if (is(m, "objectId")) c.readInt(r.objectId);
                else c.skip();
            });
        } else if (is(k, "relationships")) {
            readRecords(c, d.relationships, Relationship(), [&c](std::string_view m, Relationship& r) {
                if (is(m, "className")) c.readString(r.className);
                else if (is(m, "name")) c.readString(r.name);
                else if (is(m, "refs")) readIntegers(c, r.refs);
                else if (is(m, "target")) c.readString(r.target);
                else c.skip();
            });
        } else if (is(k, "revision")) {
            c.readInt(d.revision);
        } else if (is(k, "uncertaintyLog")) {
            readRecords(c, d.journal, UncertaintyRecord(), [&c](std::string_view m, UncertaintyRecord& r) {
                if (is(m, "combined")) c.readNumber(r.combined);
                else if (is(m, "coverage")) c.readNumber(r.coverage);
                else if (is(m, "environmentU")) c.readNumber(r.environmentU);
                else if (is(m, "expanded")) c.readNumber(r.expanded);
                else if (is(m, "fitU")) c.readNumber(r.fitU);
                else if (is(m, "instrument")) c.readString(r.instrument);
                else if (is(m, "instrumentU")) c.readNumber(r.instrumentU);
                else if (is(m, "object")) c.readString(r.object);
                else if (is(m, "timestamp")) c.readString(r.timestamp);
                else c.skip();
            });
        } else if (is(k, "units")) {
            d.hasUnit = c.peek() == JsonCursor::Kind::String;
            c.readString(d.unitCode);
        } else {
            c.skip();
        }
    }
    c.expectEnd();
    return !c.failed();
}

std::int32_t lookUp(const QHash<std::int32_t, std::int32_t>& map, std::int32_t fileId,
                    std::int32_t missing)
{
    const auto it = map.constFind(fileId);
    return it == map.constEnd() ? missing : it.value();
}

// Triangles survive whole or not at all: dropping one bad index would shift every later
// triangle onto the wrong corners. A trailing partial triangle is cut.
QVector<std::uint32_t> wholeTriangles(QVector<std::uint32_t> in, std::size_t pointCount)
{
    const qsizetype n = in.size() - in.size() % 3;
    qsizetype out = 0;
    std::uint32_t* v = in.data();
    for (qsizetype t = 0; t < n; t += 3) {
        if (v[t] >= pointCount || v[t + 1] >= pointCount || v[t + 2] >= pointCount) continue;
        v[out] = v[t];
        v[out + 1] = v[t + 1];
        v[out + 2] = v[t + 2];
        out += 3;
    }
    in.resize(out);
    return in;
}

Scene buildScene(FileDocument& d)
{
    Scene s;
    QHash<std::int32_t, std::int32_t> frameMap{{0, 0}};
    QHash<std::int32_t, std::int32_t> groupMap;
    QHash<std::int32_t, std::int32_t> objectMap;

    for (const Frame& f : d.frames) {
        Frame* target = nullptr;
        if (f.id == 0) {
            target = &s.frames[0];
            target->name = f.name;
            target->origin = f.origin;
            target->xAxis = f.xAxis;
            target->yAxis = f.yAxis;
            target->zAxis = f.zAxis;
        } else {
            const std::int32_t id = s.addFrame(f.name, f.origin, f.xAxis, f.yAxis, f.zAxis);
            frameMap.insert(f.id, id);
            target = &s.frames.last();
        }
        target->visible = f.visible;
        target->georeferenced = f.georeferenced;
        target->crs = f.crs;
        target->geodeticOrigin = f.geodeticOrigin;
    }
    const std::int32_t active = lookUp(frameMap, d.activeFrame, 0);
    if (s.findFrame(active)) s.activeFrame = active;

    // Only groups already read can be parents, so a parent cycle in the file cannot survive.
    for (const SceneGroup& g : d.groups) {
        const std::int32_t parent = g.parent == -1 ? -1 : lookUp(groupMap, g.parent, -1);
        const std::int32_t id = s.addGroup(g.name, parent);
        s.groups.last().visible = g.visible;
        groupMap.insert(g.id, id);
    }

    for (SceneObject& o : d.objects) {
        PointCloud& cloud = o.cloud;
        const std::size_t count = cloud.pointCount();
        if (!cloud.hasFullColors()) cloud.colors.clear();
        if (cloud.positions.size() >= 3) cloud.updateBounds();
        const int renderMode = o.renderMode >= 0 && o.renderMode <= 3 ? o.renderMode : 0;
        const std::int32_t id =
            s.addObject(o.name, std::move(cloud), renderMode, wholeTriangles(std::move(o.indices), count));
        objectMap.insert(o.id, id);
        SceneObject& n = s.objects.last();
        n.visible = o.visible;
        n.colorMode = o.colorMode >= 0 && o.colorMode <= 2 ? o.colorMode : 0;
        n.details = o.details;
        n.measured = o.measured;
        n.groupId = o.groupId == -1 ? -1 : lookUp(groupMap, o.groupId, -1);
        n.metadata = o.metadata;
        n.tol = o.tol;
        n.unc = o.unc;
        n.fit = o.fit;
        // Whole points only; a trailing partial triple is dropped.
        o.fitPoints.resize(o.fitPoints.size() - o.fitPoints.size() % 3);
        n.fitPoints = std::move(o.fitPoints);
        if (n.fit.type < FitResult::None || n.fit.type > FitResult::Circle) n.fit.type = FitResult::None;
    }

    for (PointGroup& g : d.pointGroups) {
        const std::int32_t objectId = lookUp(objectMap, g.objectId, -1);
        const SceneObject* owner = s.findObject(objectId);
        if (!owner) continue;
        const std::size_t count = owner->cloud.pointCount();
        // Filtered in place: the group's array is already there, and a second one would double it.
        QVector<std::int32_t> kept = std::move(g.indices);
        qsizetype n = 0;
        for (qsizetype i = 0; i < kept.size(); ++i)
            if (kept[i] >= 0 && std::size_t(kept[i]) < count) kept[n++] = kept[i];
        kept.resize(n);
        s.addPointGroup(g.name, objectId, std::move(kept), g.color);
    }

    for (const Annotation& a : d.annotations) {
        s.addAnnotation(a.text, a.position);
        s.annotations.last().visible = a.visible;
    }

    // References name objects, so they follow the objects' renumbering; an object that is not
    // in the file becomes "none".
    for (Relationship& r : d.relationships) {
        for (std::int32_t& ref : r.refs) ref = lookUp(objectMap, ref, -1);
        s.addRelationship(r.className, r.name, r.refs, r.target);
    }

    s.uncertaintyLog = std::move(d.journal);
    s.measurementDefaults = d.defaults;
    s.revision = d.revision;
    s.auditLog = std::move(d.audit);
    // An offset no float coordinate could need is damage; the positions then stand as they are.
    bool plausible = true;
    for (double v : d.originOffset) plausible = plausible && std::isfinite(v) && std::fabs(v) <= 1e15;
    if (plausible) s.originOffset = d.originOffset;
    return s;
}

void setError(QString* error, const QString& text)
{
    if (error) *error = text;
}

}  // namespace

bool writeProjectTo(QIODevice& device, const Scene& scene, units::Length sceneUnit)
{
    JsonWriter w(&device);
    writeDocument(w, scene, sceneUnit);
    return w.finish();
}

bool writeProjectFile(const QString& path, const Scene& scene, units::Length sceneUnit, QString* error)
{
    return saveWholeFile(
        path, [&](QIODevice& device) { return writeProjectTo(device, scene, sceneUnit); }, error);
}

namespace {

constexpr std::size_t kProgressStep = std::size_t(4) << 20;

// Reads the document; `consumed`, when given, is told how far the reader has come, so a mapped
// file's pages behind it can be given back.
bool readProjectText(const char* data, std::size_t size, Scene& target, units::Length* fileUnit, QString* error,
                     const ProjectProgress& progress, const std::function<void(std::size_t)>& consumed,
                     const std::function<void(std::size_t, std::size_t)>& scanned)
{
    const std::size_t total = size;
    std::size_t skipped = 0;
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) skipped = 3;
    JsonCursor cursor(data + skipped, size - skipped);
    if (progress || consumed)
        cursor.setProgressHook(
            [&](std::size_t done) {
                if (consumed) consumed(skipped + done);
                return !progress || progress(qint64(skipped + done), qint64(total));
            },
            kProgressStep, QStringLiteral("Import cancelled"));
    if (scanned)
        cursor.setScanRelease([&](std::size_t from, std::size_t to) { scanned(skipped + from, skipped + to); });
    FileDocument doc;
    if (!parseDocument(cursor, doc)) {
        setError(error, cursor.failed() ? cursor.errorText()
                                        : QStringLiteral("Not a project file: the top level is not a JSON object"));
        return false;
    }
    if (progress && !progress(qint64(total), qint64(total))) {
        setError(error, QStringLiteral("Import cancelled"));
        return false;
    }
    if (fileUnit)
        *fileUnit = units::Length(doc.hasUnit ? units::fromCode(doc.unitCode, units::MM) : int(units::MM));
    target = buildScene(doc);
    return true;
}

}  // namespace

bool readProjectData(const char* data, std::size_t size, Scene& target, units::Length* fileUnit,
                     QString* error, const ProjectProgress& progress)
{
    return readProjectText(data, size, target, fileUnit, error, progress, {}, {});
}

bool readProjectFile(const QString& path, Scene& target, units::Length* fileUnit, QString* error,
                     const ProjectProgress& progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return false;
    }
    // A mapped file is read in place; compressed resources and devices that cannot map are read
    // whole instead.
    const qint64 size = file.size();
    if (size > 0) {
        if (const uchar* mapped = file.map(0, size)) {
            const char* text = reinterpret_cast<const char*>(mapped);
            std::function<void(std::size_t)> release;
            std::function<void(std::size_t, std::size_t)> releaseAhead;
#if defined(__unix__)
            // Pages of the text are only dropped from memory: a later look at them reads them from
            // the file (or the page cache) again, so nothing the reader holds can go stale.
            const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
            auto drop = [text, page](std::size_t from, std::size_t to) {
                from = (from + page - 1) / page * page;
                to = to / page * page;
                if (to > from) madvise(const_cast<char*>(text) + from, to - from, MADV_DONTNEED);
            };
            std::size_t released = 0;
            release = [&](std::size_t done) {
                const std::size_t upTo = done > kProgressStep ? done - kProgressStep : 0;
                if (upTo <= released) return;
                drop(released, upTo);
                released = upTo / page * page;
            };
            releaseAhead = drop;
#endif
            const bool ok = readProjectText(text, std::size_t(size), target, fileUnit, error, progress, release,
                                            releaseAhead);
            file.unmap(const_cast<uchar*>(mapped));
            return ok;
        }
    }
    QByteArray bytes;
    if (!pointarrays::readWhole(file, bytes, error)) return false;
    return readProjectData(bytes.constData(), std::size_t(bytes.size()), target, fileUnit, error, progress);
}

std::optional<Scene> loadProjectScene(const QString& path, units::Length sceneUnit, QString* error,
                                      const ProjectProgress& progress)
{
    Scene scene;
    units::Length fileUnit = sceneUnit;
    if (!readProjectFile(path, scene, &fileUnit, error, progress)) return std::nullopt;
    if (fileUnit != sceneUnit) scene.scale(units::factor(fileUnit, sceneUnit));
    return scene;
}

bool saveProjectWithRecord(const QString& path, Scene& scene, units::Length sceneUnit,
                           const QString& operation, QString* error)
{
    const std::int32_t revision = scene.revision;
    const qsizetype records = scene.auditLog.size();
    appendAuditRecord(scene, operation, path);
    scene.revision = revision + 1;
    if (writeProjectFile(path, scene, sceneUnit, error)) return true;
    // The file does not hold this save, so the trail must not claim it.
    scene.auditLog.resize(records);
    scene.revision = revision;
    return false;
}

QString projectDisplayName(const QString& path)
{
    return path.startsWith(QLatin1String(":/")) ? QFileInfo(path).fileName() : path;
}
