#include "common/LimitedChild.h"
#include "output/AtomicFileWrite.h"
#include "output/JsonCursor.h"
#include "metrology/MetadataSummary.h"
#include "output/ProjectFile.h"
#include "scene/Scene.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstring>
#include <limits>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

QByteArray bytesOf(const Scene& s, units::Length unit)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    writeProjectTo(buf, s, unit);
    return buf.data();
}

bool readBytes(const QByteArray& json, Scene& s, QString* error = nullptr, units::Length* unit = nullptr)
{
    return readProjectData(json.constData(), std::size_t(json.size()), s, unit, error);
}

PointCloud cloudOf(const QVector<float>& xyz, const QVector<std::uint8_t>& rgb = {})
{
    PointCloud c;
    c.positions = xyz;
    c.colors = rgb;
    c.updateBounds();
    return c;
}

// Walks a document and checks that every object lists its members in strictly ascending order.
bool keysAscending(JsonCursor& c, QString* where)
{
    switch (c.peek()) {
    case JsonCursor::Kind::Object: {
        c.enterObject();
        std::string prev;
        std::string_view k;
        bool first = true;
        while (c.nextMember(k)) {
            const std::string key(k);
            if (!first && !(prev < key)) {
                *where = QString::fromStdString(prev + " before " + key);
                return false;
            }
            first = false;
            prev = key;
            if (!keysAscending(c, where)) return false;
        }
        return true;
    }
    case JsonCursor::Kind::Array:
        c.enterArray();
        while (c.nextElement())
            if (!keysAscending(c, where)) return false;
        return true;
    default: c.skip(); return true;
    }
}

// One scene holding every kind of record, with file ids that the reader must renumber.
Scene fullScene()
{
    Scene s;
    const std::int32_t plain = s.addFrame("Fixture", {10, 20, 30}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
    s.frames.last().visible = false;
    s.frames.last().crs.name = "lost on save";  // not georeferenced: settings are not kept
    s.nextFrameId = 4;
    const std::int32_t geo = s.addFrame("Site", {1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    Frame& g = s.frames.last();
    g.georeferenced = true;
    g.crs.name = "Pulkovo 1942 / GK zone 7";
    g.crs.code = "EPSG:28407";
    g.crs.kind = CrsDefinition::TransverseMercator;
    g.crs.a = 6378245.0;
    g.crs.f = 1.0 / 298.3;
    g.crs.hasToWgs84 = true;
    g.crs.dx = 23.57;
    g.crs.rz = -0.22;
    g.crs.positionVector = false;
    g.geodeticOrigin = {{55.75, 37.625, 151.5}};
    Q_UNUSED(plain);
    s.activeFrame = geo;

    // The child is listed before its parent: it must come back top-level.
    s.nextGroupId = 5;
    const std::int32_t child = s.addGroup("Holes", 8);
    s.nextGroupId = 8;
    const std::int32_t parent = s.addGroup("Part", -1);
    s.groups.last().visible = false;

    s.nextObjectId = 3;
    s.addObject("Plate", cloudOf({0.1f, 0.2f, 0.3f, 1, 2, 3, -4, 5, 6}, {255, 0, 7, 1, 2, 3, 9, 8, 7}), 3,
                {0, 1, 2});
    SceneObject& a = s.objects.last();
    a.groupId = child;
    a.colorMode = 2;
    a.details = "line 1\n\"quoted\" \\ é";
    a.fit.type = FitResult::Plane;
    a.fit.p0 = {1, 2, 3};
    a.fit.dir = {0, 0.6f, 0.8f};
    a.fit.radius = 4.5f;
    a.fit.rms = 0.0123;
    a.fitPoints = {0.5f, 0, 0, 1, 1, 0};
    a.measured = std::numeric_limits<double>::quiet_NaN();  // a failed measurement
    a.tol = {true, 10.0, 0.1, 0.05};
    a.unc = {true, 0.01, 0.02, 0.03, 2.5};
    a.metadata.instrument = "Arm";
    a.metadata.operator_ = "Ivanov";
    a.metadata.temperatureC = 20.5;
    s.nextObjectId = 7;
    s.addObject("Boss", cloudOf({1, 1, 1, 2, 2, 2}), 0);
    s.objects.last().groupId = parent;
    s.objects.last().visible = false;
    s.nextObjectId = 9;
    s.addObject("Marker", cloudOf({kNaN, 0, 1}), 2);

    s.addPointGroup("Rim", 7, {1, 0}, {0.1f, 0.5f, 1.0f});
    s.addAnnotation("Datum A", {5, 6, 7});
    s.annotations.last().visible = false;
    s.addRelationship("Distance", "Plate to boss", {3, 7, 42}, "Marker");

    UncertaintyRecord r;
    r.timestamp = "2024-05-01T10:00:00";
    r.object = "Plate";
    r.instrument = "Arm";
    r.instrumentU = 0.01;
    r.fitU = 0.02;
    r.environmentU = 0.03;
    r.combined = 0.0374;
    r.expanded = 0.0748;
    r.coverage = 2.0;
    s.uncertaintyLog.append(r);
    s.measurementDefaults.operator_ = "Ivanov";
    s.measurementDefaults.pressureHpa = 1013.25;
    s.revision = 6;
    s.auditLog.append({"2024-05-01T10:00:00", "Ivanov", "import", "plate.ply"});
    return s;
}

}  // namespace

class TestProjectFile : public QObject {
    Q_OBJECT

private slots:
    void roundTripRenumbersAndRescales();
    void exactBytes();
    void damagedInput_data();
    void damagedInput();
    void failedReadLeavesTarget_data();
    void failedReadLeavesTarget();
    void saveRecordsItselfAndTakesBackOnFailure();
    void failedWriteGivesTheSystemsReason_data();
    void failedWriteGivesTheSystemsReason();
    void elementEstimateCountsValues_data();
    void elementEstimateCountsValues();
    void keptFitPointsAreWholePoints();
    void recordedZerosRoundTrip_data();
    void recordedZerosRoundTrip();
    void floatsShortestAndExact_data();
    void floatsShortestAndExact();
    void byteOrderMarkSkipped();
    void progressByBytesAndCancel();
    void examplesLoad_data();
    void examplesLoad();
};

void TestProjectFile::roundTripRenumbersAndRescales()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("full.sav");
    const Scene saved = fullScene();
    QString error;
    QVERIFY2(writeProjectFile(path, saved, units::M, &error), qPrintable(error));

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    JsonCursor c(bytes.constData(), std::size_t(bytes.size()));
    QString where;
    QVERIFY2(keysAscending(c, &where), qPrintable(where));
    c.expectEnd();
    QVERIFY(!c.failed());
    QVERIFY(!bytes.contains("lost on save"));

    const std::optional<Scene> loaded = loadProjectScene(path, units::MM, &error);
    QVERIFY2(loaded, qPrintable(error));
    const Scene& s = *loaded;

    QCOMPARE(s.frames.size(), 3);
    QCOMPARE(s.frames[1].id, 1);
    QCOMPARE(s.frames[1].name, QString("Fixture"));
    QCOMPARE(s.frames[1].origin, QVector3D(10000, 20000, 30000));
    QCOMPARE(s.frames[1].xAxis, QVector3D(0, 1, 0));
    QVERIFY(!s.frames[1].visible);
    QVERIFY(!s.frames[1].georeferenced);
    QCOMPARE(s.frames[1].crs.name, QString());
    const Frame& geo = s.frames[2];
    QCOMPARE(geo.id, 2);
    QCOMPARE(s.activeFrame, 2);
    QVERIFY(geo.georeferenced);
    QCOMPARE(geo.crs.code, QString("EPSG:28407"));
    QCOMPARE(geo.crs.kind, 1);
    QCOMPARE(geo.crs.f, 1.0 / 298.3);
    QCOMPARE(geo.crs.dx, 23.57);
    QCOMPARE(geo.crs.rz, -0.22);
    QVERIFY(geo.crs.hasToWgs84);
    QVERIFY(!geo.crs.positionVector);
    QCOMPARE(geo.geodeticOrigin[2], 151.5);  // metres whatever the scene unit

    QCOMPARE(s.groups.size(), 2);
    QCOMPARE(s.groups[0].id, 1);
    QCOMPARE(s.groups[0].parent, -1);  // its parent came later in the file
    QCOMPARE(s.groups[1].id, 2);
    QVERIFY(!s.groups[1].visible);

    QCOMPARE(s.objects.size(), 3);
    QCOMPARE(s.objects[0].id, 1);
    QCOMPARE(s.objects[1].id, 2);
    QCOMPARE(s.objects[2].id, 3);
    QCOMPARE(s.nextObjectId, 4);
    const SceneObject& a = s.objects[0];
    QCOMPARE(a.name, QString("Plate"));
    QCOMPARE(a.groupId, 1);
    QCOMPARE(a.renderMode, 3);
    QCOMPARE(a.colorMode, 2);
    QCOMPARE(a.details, QString("line 1\n\"quoted\" \\ é"));
    QCOMPARE(a.cloud.positions[0], 0.1f * 1000.0f);
    QCOMPARE(a.cloud.positions[6], -4000.0f);
    QCOMPARE(a.cloud.boundsMin, QVector3D(-4000, 200, 300));
    QCOMPARE(a.cloud.colors, saved.objects[0].cloud.colors);
    QCOMPARE(a.indices, QVector<std::uint32_t>({0, 1, 2}));
    QCOMPARE(a.selectionMask, QVector<std::uint8_t>(3, 0));
    QCOMPARE(a.fit.type, 1);
    QCOMPARE(a.fit.dir, QVector3D(0, 0.6f, 0.8f));
    QCOMPARE(a.fit.radius, 4500.0f);
    QCOMPARE(a.fitPoints, QVector<float>({500, 0, 0, 1000, 1000, 0}));
    QVERIFY(s.objects[1].fitPoints.isEmpty());  // the optional member is absent there
    QVERIFY(!bytes.contains(R"("fitPoints":[])"));
    QVERIFY(std::isnan(a.measured));  // not 0: a failed measurement must not pass
    QCOMPARE(a.tol.nominal, 10000.0);
    QCOMPARE(a.tol.minus, 50.0);
    QCOMPARE(a.unc.environment, 30.0);
    QCOMPARE(a.unc.coverage, 2.5);
    QCOMPARE(a.metadata.operator_, QString("Ivanov"));
    QCOMPARE(a.metadata.temperatureC, 20.5);
    QCOMPARE(s.objects[1].groupId, 2);
    QVERIFY(!s.objects[1].visible);
    QVERIFY(s.objects[1].cloud.colors.isEmpty());
    QVERIFY(std::isnan(s.objects[2].cloud.positions[0]));

    QCOMPARE(s.pointGroups.size(), 1);
    QCOMPARE(s.pointGroups[0].objectId, 2);
    QCOMPARE(s.pointGroups[0].indices, QVector<std::int32_t>({1, 0}));
    QCOMPARE(s.pointGroups[0].color, QVector3D(0.1f, 0.5f, 1.0f));
    QCOMPARE(s.annotations.size(), 1);
    QCOMPARE(s.annotations[0].position, QVector3D(5000, 6000, 7000));
    QVERIFY(!s.annotations[0].visible);
    QCOMPARE(s.relationships.size(), 1);
    // Object references follow the objects' new ids; one naming no object becomes none.
    QCOMPARE(s.relationships[0].refs, QVector<std::int32_t>({1, 2, -1}));
    QCOMPARE(s.relationships[0].target, QString("Marker"));
    QCOMPARE(s.uncertaintyLog.size(), 1);
    QCOMPARE(s.uncertaintyLog[0].expanded, 74.8);
    QCOMPARE(s.uncertaintyLog[0].coverage, 2.0);
    QCOMPARE(s.measurementDefaults.pressureHpa, 1013.25);
    QCOMPARE(s.revision, 6);
    QCOMPARE(s.auditLog.size(), 1);
    QCOMPARE(s.auditLog[0].details, QString("plate.ply"));

    // The renumbered scene is a fixed point: saving and reading it again changes nothing.
    Scene again;
    units::Length unit = units::MM;
    QVERIFY(readProjectFile(path, again, &unit, &error));
    QCOMPARE(unit, units::M);
    const QByteArray first = bytesOf(again, units::M);
    Scene twice;
    QVERIFY(readBytes(first, twice, &error));
    QCOMPARE(bytesOf(twice, units::M), first);
}

void TestProjectFile::exactBytes()
{
    Scene s;
    s.addFrame("Site", {1, 2, 0.5f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    s.frames.last().georeferenced = true;
    s.frames.last().crs.name = "GK";
    s.frames.last().crs.code = "EPSG:28407";
    s.frames.last().crs.kind = 1;
    s.frames.last().geodeticOrigin = {{55.75, 37.625, 150}};
    s.activeFrame = 1;
    s.addObject("Plate", cloudOf({0.1f, 1, -2.5f, 3, 0, 10}, {255, 0, 7, 1, 2, 3}), 0);
    s.objects.last().measured = std::numeric_limits<double>::infinity();
    s.objects.last().details = "a \"b\"\n";
    s.objects.last().tol = {true, 10.0, 0.1, 0.05};
    s.objects.last().metadata.operator_ = "Ivanov";
    s.revision = 3;
    s.auditLog.append({"2024-05-01T10:00:00", "Ivanov", "save project", "/tmp/p.sav"});

    const QByteArray expected = R"({"activeFrame":1,"annotations":[],"auditLog":[{"details":"/tmp/p.sav",)"
        R"("operation":"save project","operator":"Ivanov","timestamp":"2024-05-01T10:00:00"}],"frames":[)"
        R"({"id":0,"name":"World","origin":[0,0,0],"visible":true,"xAxis":[1,0,0],"yAxis":[0,1,0],)"
        R"("zAxis":[0,0,1]},{"crs":{"a":6378137,"centralMeridian":39,"code":"EPSG:28407",)"
        R"("f":0.0033528106647474805,"falseEasting":7500000,"falseNorthing":0,"hasToWgs84":false,)"
        R"("helmert":{"ds":0,"dx":0,"dy":0,"dz":0,"positionVector":true,"rx":0,"ry":0,"rz":0},"kind":1,)"
        R"("latOrigin":0,"name":"GK","scale":1},"geodeticOrigin":[55.75,37.625,150],"georeferenced":true,)"
        R"("id":1,"name":"Site","origin":[1,2,0.5],"visible":true,"xAxis":[1,0,0],"yAxis":[0,1,0],)"
        R"("zAxis":[0,0,1]}],"groups":[],"measurementDefaults":{"calibrationCertificate":"",)"
        R"("humidityPct":0,"instrument":"","notes":"","operator":"","pressureHpa":0,"serial":"",)"
        R"("temperatureC":0,"timestamp":""},"objects":[{"colorMode":0,"colors":[255,0,7,1,2,3],)"
        R"("details":"a \"b\"\n","fit":{"dir":[0,0,1],"p0":[0,0,0],"radius":0,"rms":0,"type":0},)"
        R"("groupId":-1,"id":1,"indices":[],"measured":null,"metadata":{"calibrationCertificate":"",)"
        R"("humidityPct":0,"instrument":"","notes":"","operator":"Ivanov","pressureHpa":0,"serial":"",)"
        R"("temperatureC":0,"timestamp":""},"name":"Plate","positions":[0.1,1,-2.5,3,0,10],)"
        R"("renderMode":0,"tol":{"has":true,"minus":0.05,"nominal":10,"plus":0.1},"unc":{"coverage":2,)"
        R"("environment":0,"fit":0,"has":false,"instrument":0},"visible":true}],"pointGroups":[],)"
        R"("relationships":[],"revision":3,"uncertaintyLog":[],"units":"mm","version":1})";
    QCOMPARE(bytesOf(s, units::MM), expected);
}

// Each row loads what is sound; `probe` names the part of the scene compared with `expected`.
void TestProjectFile::damagedInput_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("expected");

    QTest::newRow("wrong types take defaults")
        << QByteArray(R"({"objects":[{"id":"1","name":5,"visible":0,"renderMode":"3","details":[],)"
                      R"("positions":{"x":1},"fit":7,"measured":"2"}],"revision":"4"})")
        << "objects" << "1 '' vis=1 rm=0 cm=0 n=0 fit=0 dir=0,0,0 m=0 rev=0";
    QTest::newRow("visible as string reads true")
        << QByteArray(R"({"objects":[{"visible":"false","positions":[1,2,3]}]})")
        << "objects" << "1 '' vis=1 rm=0 cm=0 n=1 fit=0 dir=0,0,0 m=0 rev=0";
    QTest::newRow("id 2.5 reads 0")
        << QByteArray(R"({"objects":[{"id":2.5,"positions":[1,2,3,4,5,6]}],)"
                      R"("pointGroups":[{"objectId":0,"indices":[1,0,-1,2,1.5]}]})")
        << "pointGroups" << "1:1,0";
    QTest::newRow("point group of a missing object dropped")
        << QByteArray(R"({"objects":[{"id":4,"positions":[1,2,3]}],"pointGroups":[{"objectId":5},{"objectId":4}]})")
        << "pointGroups" << "1:";
    QTest::newRow("index equal to the point count drops its triangle")
        << QByteArray(R"({"objects":[{"positions":[0,0,0,1,0,0,0,1,0],"indices":[0,1,2,0,1,3,2,1,0]}]})")
        << "indices" << "0,1,2,2,1,0";
    QTest::newRow("negative, fractional or mistyped index drops its triangle")
        << QByteArray(R"({"objects":[{"positions":[0,0,0,1,0,0,0,1,0],)"
                      R"("indices":[0,-1,2,1,1.5,0,"2",0,1,2,2,1,2147483648,0,1]}]})")
        << "indices" << "2,2,1";
    QTest::newRow("index list cut to whole triangles")
        << QByteArray(R"({"objects":[{"positions":[0,0,0,1,0,0,0,1,0],"indices":[0,1,2,1]}]})")
        << "indices" << "0,1,2";
    QTest::newRow("colours not three per point dropped")
        << QByteArray(R"({"objects":[{"positions":[0,0,0,1,1,1],"colors":[1,2,3,4]}]})")
        << "colors" << "";
    QTest::newRow("colour bytes keep their low eight bits")
        << QByteArray(R"({"objects":[{"positions":[0,0,0],"colors":[256,-1,300]}]})")
        << "colors" << "0,255,44";
    QTest::newRow("codes out of range set to defaults")
        << QByteArray(R"({"objects":[{"renderMode":7,"colorMode":-1,"fit":{"type":9,"radius":2}}]})")
        << "objects" << "1 '' vis=1 rm=0 cm=0 n=0 fit=0 dir=0,0,0 m=0 rev=0";
    QTest::newRow("null reads as NaN, not 0")
        << QByteArray(R"({"objects":[{"measured":null,"positions":[null,1,2]}]})")
        << "nan" << "measured positions";
    QTest::newRow("group parent cycle broken")
        << QByteArray(R"({"groups":[{"id":1,"parent":2},{"id":2,"parent":1}],"objects":[{"groupId":9}]})")
        << "groups" << "1:-1 2:1 obj:-1";
    QTest::newRow("duplicate group id: the later one is mapped")
        << QByteArray(R"({"groups":[{"id":1},{"id":1},{"id":3,"parent":1}]})")
        << "groups" << "1:-1 2:-1 3:2";
    QTest::newRow("frame 0 updates World, unknown active frame keeps it")
        << QByteArray(R"({"activeFrame":5,"frames":[{"id":0,"name":"Base","visible":false,"origin":[1,2]}]})")
        << "frames" << "0 Base vis=0 o=0,0,0 active=0";
    QTest::newRow("vec3 ignores extra elements, bad ones read 0")
        << QByteArray(R"({"frames":[{"id":3,"name":"F","origin":[1,"x",3,4]}],"activeFrame":3})")
        << "frames" << "0 World vis=1 o=0,0,0 active=1|1 F vis=1 o=1,0,3";
    QTest::newRow("huge numbers stay in range")
        << QByteArray(R"({"revision":1e400,"activeFrame":2147483648,"objects":[{"measured":-1e999,)"
                      R"("positions":[1e-400,0.0000000001,12345678901234567890123]}]})")
        << "objects" << "1 '' vis=1 rm=0 cm=0 n=1 fit=0 dir=0,0,0 m=-inf rev=0";
    QTest::newRow("unknown members and units fall back")
        << QByteArray(R"({"units":"furlong","extra":{"deep":[[[{"a":null}]]]},"version":99})")
        << "units" << "mm";
    QTest::newRow("micro sign accepted as micrometres")
        << QByteArray("{\"units\":\"\xC2\xB5m\"}") << "units" << "um";
    QTest::newRow("origin offset read in double")
        << QByteArray(R"({"originOffset":[290000,4321000.5,-0.25]})") << "originOffset" << "290000,4321000.5,-0.25";
    QTest::newRow("no origin offset reads zero") << QByteArray("{}") << "originOffset" << "0,0,0";
    QTest::newRow("short origin offset reads zero")
        << QByteArray(R"({"originOffset":[290000,4321000]})") << "originOffset" << "0,0,0";
    QTest::newRow("origin offset beyond any float coordinate reads zero")
        << QByteArray(R"({"originOffset":[1e300,0,0]})") << "originOffset" << "0,0,0";
    QTest::newRow("origin offset with null reads zero")
        << QByteArray(R"({"originOffset":[null,1000,0]})") << "originOffset" << "0,0,0";
}

namespace {

QString join(const QVector<float>& v)
{
    QStringList s;
    for (float f : v) s << QString::number(f);
    return s.join(',');
}

template <class T>
QString joinInts(const QVector<T>& v)
{
    QStringList s;
    for (T x : v) s << QString::number(x);
    return s.join(',');
}

QString vec(const QVector3D& v) { return join({v.x(), v.y(), v.z()}); }

QString probeScene(const Scene& s, const QString& probe, units::Length unit)
{
    if (probe == "objects") {
        if (s.objects.isEmpty()) return "none";
        const SceneObject& o = s.objects[0];
        return QString("%1 '%2' vis=%3 rm=%4 cm=%5 n=%6 fit=%7 dir=%8 m=%9 rev=%10")
            .arg(o.id).arg(o.name).arg(int(o.visible)).arg(o.renderMode).arg(o.colorMode)
            .arg(o.cloud.pointCount()).arg(o.fit.type).arg(vec(o.fit.dir))
            .arg(QString::number(o.measured)).arg(s.revision);
    }
    if (probe == "pointGroups") {
        QStringList out;
        for (const PointGroup& g : s.pointGroups) out << QString("%1:%2").arg(g.objectId).arg(joinInts(g.indices));
        return out.join(' ');
    }
    if (probe == "indices") return joinInts(s.objects.value(0).indices);
    if (probe == "colors") return joinInts(s.objects.value(0).cloud.colors);
    if (probe == "nan") {
        QStringList out;
        if (std::isnan(s.objects[0].measured)) out << "measured";
        if (std::isnan(s.objects[0].cloud.positions[0])) out << "positions";
        return out.join(' ');
    }
    if (probe == "groups") {
        QStringList out;
        for (const SceneGroup& g : s.groups) out << QString("%1:%2").arg(g.id).arg(g.parent);
        if (!s.objects.isEmpty()) out << QString("obj:%1").arg(s.objects[0].groupId);
        return out.join(' ');
    }
    if (probe == "frames") {
        QStringList out;
        for (const Frame& f : s.frames)
            out << QString("%1 %2 vis=%3 o=%4").arg(f.id).arg(f.name).arg(int(f.visible)).arg(vec(f.origin));
        out[0] += QString(" active=%1").arg(s.activeFrame);
        return out.join('|');
    }
    if (probe == "units") return units::toCode(unit);
    if (probe == "originOffset")
        return QString("%1,%2,%3").arg(s.originOffset[0], 0, 'g', 17).arg(s.originOffset[1], 0, 'g', 17)
            .arg(s.originOffset[2], 0, 'g', 17);
    return "unknown probe";
}

}  // namespace

void TestProjectFile::damagedInput()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, probe);
    QFETCH(QString, expected);
    Scene s;
    QString error;
    units::Length unit = units::M;
    QVERIFY2(readBytes(json, s, &error, &unit), qPrintable(error));
    QCOMPARE(probeScene(s, probe, unit), expected);
}

void TestProjectFile::failedReadLeavesTarget_data()
{
    QTest::addColumn<QByteArray>("json");

    const QByteArray valid = bytesOf(fullScene(), units::MM);
    QTest::newRow("truncated file") << valid.left(valid.size() / 2);
    QTest::newRow("last byte missing") << valid.left(valid.size() - 1);
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("syntax error") << QByteArray(R"({"objects":[{"id":1,}]})");
    QTest::newRow("top level is an array") << QByteArray("[1,2,3]");
    QTest::newRow("garbage after the document") << QByteArray("{} x");
    QTest::newRow("unterminated string") << QByteArray("{\"name");
    QTest::newRow("bad escape") << QByteArray(R"({"units":"\q"})");
    QTest::newRow("leading plus") << QByteArray(R"({"revision":+1})");
    QTest::newRow("NaN literal") << QByteArray(R"({"objects":[{"measured":NaN}]})");
    // A small file whose positions array announces far more data than the file holds.
    QByteArray huge = R"({"objects":[{"positions":[)";
    huge += QByteArray("0,").repeated(1000);
    huge += "1e" + QByteArray::number(std::numeric_limits<int>::max());
    QTest::newRow("2 GB declared array in a small file") << huge;
    QTest::newRow("nesting deep enough to exhaust the stack") << "{\"x\":" + QByteArray(200000, '[');
}

void TestProjectFile::failedReadLeavesTarget()
{
    QFETCH(QByteArray, json);
    Scene s;
    s.addObject("keep", cloudOf({1, 2, 3}), 0);
    s.revision = 11;
    units::Length unit = units::FT;
    QString error;
    QVERIFY(!readBytes(json, s, &error, &unit));
    QVERIFY(!error.isEmpty());
    QCOMPARE(s.objects.size(), 1);
    QCOMPARE(s.objects[0].name, QString("keep"));
    QCOMPARE(s.revision, 11);
    QCOMPARE(unit, units::FT);
}

void TestProjectFile::saveRecordsItselfAndTakesBackOnFailure()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.sav");
    Scene s = fullScene();
    QString error;
    QVERIFY2(saveProjectWithRecord(path, s, units::MM, "save project", &error), qPrintable(error));
    QVERIFY(saveProjectWithRecord(path, s, units::MM, "save project", &error));
    Scene back;
    QVERIFY(readProjectFile(path, back, nullptr, &error));
    QCOMPARE(back.revision, 8);
    QCOMPARE(back.auditLog.size(), 3);
    QCOMPARE(back.auditLog[1].operation, QString("save project"));
    QCOMPARE(back.auditLog[2].details, path);
    QCOMPARE(back.auditLog[2].operator_, QString("Ivanov"));

    // A target that cannot be written reports failure and leaves no claim of a save behind.
    error.clear();
    QVERIFY(!saveProjectWithRecord(dir.filePath("missing/p.sav"), s, units::MM, "save project", &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(s.revision, 8);
    QCOMPARE(s.auditLog.size(), 3);
    QVERIFY(!writeProjectFile(dir.path(), s, units::MM, &error));  // a folder, not a file
}

// A disk that fills up takes part of a write and refuses the rest; a file-size limit does the
// same in a child process without a full disk. The save names the system's reason and leaves the
// earlier file as it was, for the project and for the exports' whole-file write alike.
void TestProjectFile::failedWriteGivesTheSystemsReason_data()
{
    QTest::addColumn<bool>("project");
    QTest::newRow("project save") << true;
    QTest::newRow("export") << false;
}

void TestProjectFile::failedWriteGivesTheSystemsReason()
{
    QFETCH(bool, project);
    QTemporaryDir dir;
    const QString path = dir.filePath("p.sav");
    {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    Scene s;
    QVector<float> xyz;
    for (int i = 0; i < 30000; ++i) xyz << float(i) * 0.25f << 1.5f << -2.0f;
    s.addObject("cloud", cloudOf(xyz), 0);
    const limitedchild::Outcome out = limitedchild::run(RLIMIT_FSIZE, 64 * 1024, [&]() {
        QString error;
        const bool written = project ? writeProjectFile(path, s, units::MM, &error)
                                     : writeFileAtomically(path, QByteArray(256 * 1024, 'x'), &error);
        return written ? QStringLiteral("written") : error;
    });
    if (!out.ran) QSKIP("no child process can be started here");
    QVERIFY(out.exited);
    QCOMPARE(out.text, QString::fromLocal8Bit(std::strerror(EFBIG)));
    QFile earlier(path);
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("earlier"));
}

// The reservation of an array is its values up to the first closing bracket: damage such as a run
// of commas reserves nothing.
void TestProjectFile::elementEstimateCountsValues_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("estimate");
    QTest::newRow("numbers") << QByteArray("[1,2.5,-3]") << 3;
    QTest::newRow("white space") << QByteArray("[ 1 ,\n 2 ,\t3 ]") << 3;
    QTest::newRow("empty") << QByteArray("[ ]") << 0;
    QTest::newRow("commas only") << QByteArray("[") + QByteArray(10000, ',') + "]" << 0;
    QTest::newRow("doubled commas") << QByteArray("[1,,2,,,3]") << 3;
    QTest::newRow("no closing bracket") << QByteArray("[1,2,3") << 0;
    // Long enough for the wide path, with values and gaps of every length across its blocks.
    QByteArray mixed("[");
    int values = 0;
    for (int i = 0; i < 500; ++i, ++values)
        mixed += QByteArray(1 + i % 7, '5') + QByteArray(1 + i % 5, i % 3 ? ' ' : ',');
    QTest::newRow("long, uneven") << mixed + "]" << values;
}

void TestProjectFile::elementEstimateCountsValues()
{
    QFETCH(QByteArray, json);
    QFETCH(int, estimate);
    JsonCursor c(json.constData(), std::size_t(json.size()));
    QVERIFY(c.enterArray());
    QCOMPARE(int(c.elementEstimate()), estimate);
}

void TestProjectFile::recordedZerosRoundTrip_data()
{
    QTest::addColumn<QByteArray>("metadata");  // a metadata member as a file holds it; empty: written here
    QTest::addColumn<QString>("summary");
    QTest::newRow("0 °C and 0 % written and read") << QByteArray() << QString::fromUtf8("0.00 °C, 0.0 %");
    QTest::newRow("older file: zeros are unset")
        << QByteArray(R"({"humidityPct":0,"pressureHpa":1010,"temperatureC":0})") << QStringLiteral("1010.0 hPa");
    QTest::newRow("flag read")
        << QByteArray(R"({"humidityPct":0,"temperatureC":0,"temperatureSet":true})") << QString::fromUtf8("0.00 °C");
}

// 0 °C and 0 % are measurements: they survive the project file; a file without the flags reads
// as before them, its zeros unset.
void TestProjectFile::recordedZerosRoundTrip()
{
    QFETCH(QByteArray, metadata);
    QFETCH(QString, summary);
    Scene s;
    s.addObject("Gauge", cloudOf({1, 2, 3}, {}), 2);
    s.measurementDefaults.operator_ = "Ivanova";
    MeasurementMetadata& m = s.objects.last().metadata;
    m.temperatureSet = m.humiditySet = true;
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(writeProjectTo(buffer, s, units::MM));
    QByteArray bytes = buffer.data();
    const QByteArray written = R"("metadata":{"calibrationCertificate":"","humidityPct":0,"humiditySet":true,)";
    QVERIFY(bytes.contains(written));
    // No flag is written for a number left unset: older readers see the file they know.
    QVERIFY(!bytes.contains("pressureSet"));
    if (!metadata.isEmpty()) {
        const qsizetype at = bytes.indexOf(R"("metadata":)") + 11;
        bytes.replace(at, bytes.indexOf('}', at) + 1 - at, metadata);
    }
    Scene back;
    QString error;
    QVERIFY2(readProjectData(bytes.constData(), std::size_t(bytes.size()), back, nullptr, &error), qPrintable(error));
    QCOMPARE(back.objects.size(), 1);
    QCOMPARE(metadataSummary(back.objects[0].metadata), summary);
    // The defaults had no number recorded and get none.
    QVERIFY(!back.measurementDefaults.hasTemperature() && !back.measurementDefaults.hasHumidity());
}

void TestProjectFile::floatsShortestAndExact_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("0.1f") << 0.1f << "0.1";
    QTest::newRow("scanner micrometres") << -123.456f << "-123.456";
    QTest::newRow("largest float") << std::numeric_limits<float>::max() << "3.4028235e+38";
    QTest::newRow("smallest normal") << std::numeric_limits<float>::min() << "1.1754944e-38";
    QTest::newRow("smallest subnormal") << std::numeric_limits<float>::denorm_min() << "1e-45";
    QTest::newRow("negative zero") << -0.0f << "-0";
    QTest::newRow("survey coordinate") << 4320978.5f << "4320978.5";
}

// Each float is written as the shortest text that reads back to it, and reads back bit for bit;
// the widened double text older versions wrote reads to the same float.
void TestProjectFile::floatsShortestAndExact()
{
    QFETCH(float, value);
    QFETCH(QString, text);
    Scene s;
    s.addObject(QStringLiteral("p"), cloudOf({value, 1.0f, 2.0f}), 0);
    const QByteArray json = bytesOf(s, units::MM);
    QVERIFY2(json.contains("\"positions\":[" + text.toLatin1() + ",1,2]"), json.constData());
    auto bitsOfFirst = [](const Scene& scene) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, scene.objects.value(0).cloud.positions.constData(), 4);
        return bits;
    };
    std::uint32_t want = 0;
    std::memcpy(&want, &value, 4);
    Scene back;
    QVERIFY(readBytes(json, back));
    QCOMPARE(bitsOfFirst(back), want);
    char widened[32];
    const auto end = std::to_chars(widened, widened + sizeof widened, double(value)).ptr;
    const QByteArray older = QByteArray(R"({"objects":[{"positions":[)") + QByteArray(widened, end - widened) + ",1,2]}]}";
    Scene old;
    QVERIFY(readBytes(older, old));
    QCOMPARE(bitsOfFirst(old), want);
}

void TestProjectFile::byteOrderMarkSkipped()
{
    const QByteArray json = QByteArray("\xEF\xBB\xBF") + bytesOf(fullScene(), units::MM);
    Scene s;
    QString error;
    QVERIFY2(readBytes(json, s, &error), qPrintable(error));
    QCOMPARE(s.objects.size(), fullScene().objects.size());
}

// Progress comes by bytes up to the whole file; a callback that says stop half way ends the read
// with "Import cancelled" and leaves the target as it was.
void TestProjectFile::progressByBytesAndCancel()
{
    QVector<float> xyz(3 * 400000);
    for (qsizetype i = 0; i < xyz.size(); ++i) xyz[i] = float(i % 1000) * 0.125f;
    Scene big;
    big.addObject(QStringLiteral("cloud"), cloudOf(xyz), 0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.sav"));
    QVERIFY(writeProjectFile(path, big, units::MM));
    const qint64 size = QFileInfo(path).size();

    QVector<qint64> seen;
    Scene all;
    QVERIFY(readProjectFile(path, all, nullptr, nullptr, [&](qint64 done, qint64 total) {
        if (total != size) return false;
        seen.append(done);
        return true;
    }));
    QVERIFY(seen.size() >= 2);
    QCOMPARE(seen.last(), size);
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    QCOMPARE(all.objects.value(0).cloud.positions, xyz);

    Scene target;
    target.addObject(QStringLiteral("kept"), cloudOf({1, 2, 3}), 0);
    QString error;
    QVERIFY(!readProjectFile(path, target, nullptr, &error, [&](qint64 done, qint64 total) { return done < total / 2; }));
    QCOMPARE(error, QStringLiteral("Import cancelled"));
    QCOMPARE(target.objects.size(), qsizetype(1));
    QCOMPARE(target.objects[0].name, QStringLiteral("kept"));
}

void TestProjectFile::keptFitPointsAreWholePoints()
{
    Scene s;
    QVERIFY(readBytes(R"({"objects":[{"fitPoints":[1,2,3,4,"x"]},{"fitPoints":{"a":1}}]})", s));
    QCOMPARE(s.objects[0].fitPoints, QVector<float>({1, 2, 3}));
    QVERIFY(s.objects[1].fitPoints.isEmpty());
}

void TestProjectFile::examplesLoad_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("plate") << ":/demo/lesson_01_plate.sav";
    QTest::newRow("groups") << ":/demo/lesson_03_groups.sav";
    QTest::newRow("frames") << ":/demo/lesson_04_frames.sav";
    QTest::newRow("metrology") << ":/demo/lesson_05_metrology.sav";
}

void TestProjectFile::examplesLoad()
{
    QFETCH(QString, path);
    QString error;
    const std::optional<Scene> s = loadProjectScene(path, units::MM, &error);
    QVERIFY2(s, qPrintable(error));
    QVERIFY(!s->objects.isEmpty());
    QVERIFY(s->objects[0].cloud.pointCount() >= 1000);
    QVERIFY(s->objects[0].cloud.hasFullColors());
    QCOMPARE(projectDisplayName(path), path.mid(7));
    QCOMPARE(projectDisplayName("/tmp/x.sav"), QString("/tmp/x.sav"));
    QVERIFY(QFile::exists(":/demo/part_semicolon.csv"));
    QVERIFY(QFile::exists(":/demo/boss_outliers.xyz"));
}

QTEST_MAIN(TestProjectFile)
#include "tst_project_file.moc"
