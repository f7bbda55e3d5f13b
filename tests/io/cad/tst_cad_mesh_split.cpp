#include "io/cad/CadMeshSplit.h"

#include <QtTest/QtTest>
#include <limits>

Q_DECLARE_METATYPE(CadMesh)
Q_DECLARE_METATYPE(QVector<CadObjectArrays>)

class TestCadMeshSplit : public QObject {
    Q_OBJECT
private slots:
    void freshMeshIsEmpty();
    void split_data();
    void split();
};

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
using Kind = CadObjectArrays::Kind;

// Vertex i sits at (i, i + 0.5, -i) and is coloured (i, 2i, 3i), so any slice shows where it came from.
QVector<float> verts(int first, int count)
{
    QVector<float> v;
    for (int i = first; i < first + count; ++i) v << float(i) << float(i) + 0.5f << float(-i);
    return v;
}

QVector<std::uint8_t> cols(int first, int count)
{
    QVector<std::uint8_t> c;
    for (int i = first; i < first + count; ++i) c << std::uint8_t(i) << std::uint8_t(2 * i) << std::uint8_t(3 * i);
    return c;
}

CadPart part(const QString& name, std::uint64_t ps, std::uint64_t pc, std::uint64_t ls, std::uint64_t lc,
             std::uint64_t ms, std::uint64_t mc, std::uint64_t ts, std::uint64_t tc)
{
    CadPart p;
    p.name = name;
    p.pointStart = ps;
    p.pointCount = pc;
    p.lineVertexStart = ls;
    p.lineVertexCount = lc;
    p.meshVertexStart = ms;
    p.meshVertexCount = mc;
    p.triangleIndexStart = ts;
    p.triangleIndexCount = tc;
    return p;
}

CadObjectArrays object(const QString& name, Kind kind, QVector<float> positions, QVector<std::uint8_t> colors = {},
                       QVector<std::uint32_t> indices = {})
{
    CadObjectArrays o;
    o.name = name;
    o.kind = kind;
    o.positions = std::move(positions);
    o.colors = std::move(colors);
    o.indices = std::move(indices);
    return o;
}

}  // namespace

void TestCadMeshSplit::freshMeshIsEmpty()
{
    const CadMesh mesh;
    QCOMPARE(mesh.unitScale, 1.0);
    QVERIFY(mesh.points.isEmpty() && mesh.lineVertices.isEmpty() && mesh.meshVertices.isEmpty());
    QVERIFY(mesh.triangleIndices.isEmpty() && mesh.parts.isEmpty() && mesh.annotations.isEmpty());
    QVERIFY(mesh.pointColors.isEmpty() && mesh.lineColors.isEmpty() && mesh.meshColors.isEmpty());
    QVERIFY(splitCadMesh(mesh, QStringLiteral("f.nbx")).isEmpty());
}

void TestCadMeshSplit::split_data()
{
    QTest::addColumn<CadMesh>("mesh");
    QTest::addColumn<QVector<CadObjectArrays>>("expected");
    const QString file = QStringLiteral("model.stp");

    {
        // Complete point colours are kept while short mesh colours leave the faces uncoloured.
        CadMesh m;
        m.points = verts(0, 2);
        m.pointColors = cols(0, 2);
        m.lineVertices = verts(5, 2);
        m.meshVertices = verts(7, 3);
        m.meshColors = cols(7, 2);
        m.triangleIndices = {2, 1, 0};
        QTest::newRow("whole mesh, three kinds")
            << m
            << QVector<CadObjectArrays>{object(file, Kind::Points, verts(0, 2), cols(0, 2)),
                                        object(file, Kind::Edges, verts(5, 2)),
                                        object(file, Kind::Faces, verts(7, 3), {}, {2, 1, 0})};
    }
    {
        CadMesh m;
        m.meshVertices = verts(0, 3);
        m.meshColors = cols(0, 3);
        QTest::newRow("mesh vertices without indices") << m << QVector<CadObjectArrays>{};
    }
    {
        // Past the end of the whole mesh, and a trailing incomplete triple.
        CadMesh m;
        m.meshVertices = verts(0, 3);
        m.triangleIndices = {0, 1, 2, 0, 1, 3, 2, 2};
        QTest::newRow("whole mesh drops what it cannot address")
            << m << QVector<CadObjectArrays>{object(file, Kind::Faces, verts(0, 3), {}, {0, 1, 2})};
    }
    {
        CadMesh m;
        m.meshVertices = verts(0, 13);
        m.meshColors = cols(0, 13);
        m.triangleIndices = {10, 11, 12, 3, 11, 12, 12, 10, 11};
        m.parts = {part("Lid", 0, 0, 0, 0, 10, 3, 0, 9)};
        QTest::newRow("rebased, an index below the start dropped")
            << m << QVector<CadObjectArrays>{object("Lid", Kind::Faces, verts(10, 3), cols(10, 3), {0, 1, 2, 2, 0, 1})};
    }
    {
        // Each part owns three vertices; a corner in the other part's range is not its own.
        CadMesh m;
        m.meshVertices = verts(0, 6);
        m.triangleIndices = {0, 1, 2, 0, 1, 4, 3, 4, 5, 0, 4, 5};
        m.parts = {part("A", 0, 0, 0, 0, 0, 3, 0, 6), part("B", 0, 0, 0, 0, 3, 3, 6, 6)};
        QTest::newRow("indices outside the part's own range")
            << m
            << QVector<CadObjectArrays>{object("A", Kind::Faces, verts(0, 3), {}, {0, 1, 2}),
                                        object("B", Kind::Faces, verts(3, 3), {}, {0, 1, 2})};
    }
    {
        CadMesh m;
        m.lineVertices = verts(0, 2);
        m.meshVertices = verts(0, 3);
        m.triangleIndices = {5, 5, 5};
        m.parts = {part("", 0, 0, 0, 2, 0, 3, 0, 3)};
        QTest::newRow("no surviving triangle, empty name")
            << m << QVector<CadObjectArrays>{object(file, Kind::Edges, verts(0, 2))};
    }
    {
        CadMesh m;
        m.points = verts(0, 3);
        m.pointColors = cols(0, 3);
        m.lineVertices = verts(0, 2);
        m.lineColors = cols(0, 2);
        m.meshVertices = verts(0, 4);
        m.triangleIndices = {1, 2, 3, 3, 2, 1};
        m.parts = {part("Clamp", 1, 100, 7, 2, 1, kMax, 3, kMax)};
        QTest::newRow("ranges cut at the array ends")
            << m
            << QVector<CadObjectArrays>{object("Clamp", Kind::Points, verts(1, 2), cols(1, 2)),
                                        object("Clamp", Kind::Faces, verts(1, 3), {}, {2, 1, 0})};
    }
    {
        CadMesh m;
        m.points = verts(0, 3);
        m.lineVertices = verts(0, 2);
        m.meshVertices = verts(0, 3);
        m.triangleIndices = {0, 1, 2};
        m.parts = {part("Far", kMax, kMax, kMax, 2, kMax, kMax, kMax, kMax), part("Empty", 0, 0, 0, 0, 0, 0, 0, 0),
                   part("Near", 0, 1, kMax - 1, kMax, 0, 0, 0, 3)};
        QTest::newRow("64-bit extremes")
            << m << QVector<CadObjectArrays>{object("Near", Kind::Points, verts(0, 1))};
    }
}

void TestCadMeshSplit::split()
{
    QFETCH(CadMesh, mesh);
    QFETCH(QVector<CadObjectArrays>, expected);
    const QVector<CadObjectArrays> got = splitCadMesh(mesh, QStringLiteral("model.stp"));
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].name, expected[i].name);
        QCOMPARE(int(got[i].kind), int(expected[i].kind));
        QCOMPARE(got[i].positions, expected[i].positions);
        QCOMPARE(got[i].colors, expected[i].colors);
        QCOMPARE(got[i].indices, expected[i].indices);
        const int modes[] = {0, 1, 3};  // points, line segments, triangles
        QCOMPARE(got[i].renderMode(), modes[got[i].kind]);
        for (std::uint32_t index : got[i].indices) QVERIFY(qsizetype(index) < got[i].positions.size() / 3);
    }
}

QTEST_MAIN(TestCadMeshSplit)
#include "tst_cad_mesh_split.moc"
