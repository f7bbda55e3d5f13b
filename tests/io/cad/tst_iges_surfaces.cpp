// IGES surfaces: B-spline surface grids, trimmed surfaces over B-spline, plane and revolution
// bases, with holes.
#include "CadMeshMeasures.h"
#include "IgesFixture.h"
#include "io/cad/IgesReader.h"
#include "io/cad/IgesSurfaces.h"

#include <QtTest/QtTest>

using igesfixture::Entity;

// Builds small IGES files in memory and checks what the reader makes of B-spline surfaces (128)
// and of trimmed surfaces (144) over B-spline, plane (108) and revolution (120) bases. Builder
// collects entities and hands out their pointers, so a surface and its curves are added before the
// 142 and 144 that refer to them; read() turns the list into a file and the file into a mesh.
// QtTest runs the slot ending in _data first and then the slot of the same name once per row, each
// time with a fresh Builder. The checks compare area, extent and counts with values known from the
// shape, often a 10 by 10 square whose parameters run over [0, 1], so that 0.1 in parameter space
// is 1 in the model.
class TestIgesSurfaces : public QObject {
    Q_OBJECT
private slots:
    void gridCounts_data();
    void gridCounts();
    void surfaceRanges_data();
    void surfaceRanges();
    void refusedSurfaces_data();
    void refusedSurfaces();
    void trimmedBSpline_data();
    void trimmedBSpline();
    void trimmedAcrossTheSeam_data();
    void trimmedAcrossTheSeam();
    void trimmedPlane_data();
    void trimmedPlane();
    void boundaryDrawnOnce_data();
    void boundaryDrawnOnce();
    void trimmedRevolution_data();
    void trimmedRevolution();
};

namespace {

// Seventeen significant digits bring a double back unchanged after parsing. The default of six
// would shift values such as 2 * pi or the arc ends of the 3000-arc circle, whose neighbours have
// to meet.
QByteArray num(double v) { return QByteArray::number(v, 'g', 17); }

// Puts a comma before each value, the first included, so that the results can be appended to one
// another and directly to the type number that add() writes.
QByteArray join(const QVector<double>& values)
{
    QByteArray out;
    for (double v : values) out += "," + num(v);
    return out;
}

// Entities in file order; add() returns the new entity's DE pointer.
struct Builder {
    // The position in this list fixes an entity's pointer, so entities may only be appended: an
    // insertion or a removal would leave pointers already written into parameters aimed at the
    // wrong entity.
    QVector<Entity> entities;
    // The parameters must begin with a comma, since the type number goes straight in front: type
    // 110 with ",0,0,0,1,0,0" becomes "110,0,0,0,1,0,0;". The transform is the pointer of a 124
    // entity, or 0 for none.
    int add(int type, const QByteArray& parameters, int transform = 0)
    {
        Entity e;
        e.type = type;
        e.parameters = QByteArray::number(type) + parameters + ";";
        e.transform = transform;
        entities << e;
        // A directory entry takes two lines, so pointers are odd: the first entity gets 1, the
        // second 3, the third 5.
        return 2 * int(entities.size()) - 1;
    }
    int line(double x0, double y0, double z0, double x1, double y1, double z1, int transform = 0)
    {
        return add(110, join({x0, y0, z0, x1, y1, z1}), transform);
    }
    // A closed polygon of lines through the points, as one composite.
    int polygon(const QVector<QVector<double>>& points)
    {
        QByteArray members = "," + QByteArray::number(points.size());
        for (int i = 0; i < points.size(); ++i) {
            const QVector<double>& a = points[i];
            // The index wraps, so the last line runs back to the first point and the loop closes
            // without the caller repeating that point.
            const QVector<double>& b = points[(i + 1) % points.size()];
            // line() appends its entity here, before the composite exists, so the members come
            // first in the file and the pointer returned is the composite's. A square therefore
            // adds five entities, which boundaryDrawnOnce() relies on.
            members += "," + QByteArray::number(line(a[0], a[1], a[2], b[0], b[1], b[2]));
        }
        return add(102, members);
    }
    // Runs counter-clockwise in x and y. The same helper serves both spaces: for a parameter-space
    // curve x and y stand for u and v, and z stays 0.
    int square(double x0, double y0, double x1, double y1, double z = 0)
    {
        return polygon({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}});
    }
    // Either curve may be 0 when the boundary is given in one space only. The preference is 1 for
    // the parameter-space curve, 2 for the model-space curve and 0 for unspecified.
    int curveOnSurface(int surface, int parameterCurve, int modelCurve, int preference)
    {
        return add(142, ",0," + QByteArray::number(surface) + "," + QByteArray::number(parameterCurve) + "," +
                            QByteArray::number(modelCurve) + "," + QByteArray::number(preference));
    }
    // An outer pointer of 0 means that the surface's own edge is the outer boundary. The count of
    // holes has to precede the outer pointer, and the hole pointers follow it.
    int trimmed(int surface, int outer, const QVector<int>& inner = {}, int transform = 0)
    {
        QByteArray p = "," + QByteArray::number(surface) + ",1," + QByteArray::number(inner.size()) + "," +
                       QByteArray::number(outer);
        for (int k : inner) p += "," + QByteArray::number(k);
        return add(144, p, transform);
    }
    CadMesh read() const
    {
        CadMesh mesh;
        readIgesBytes(igesfixture::file(entities), mesh);
        return mesh;
    }
};

// A planar grid of nu x nv control points (x = i * 10 / (nu - 1), y likewise), clamped uniform
// knots on [0, 1], all weights 1.
QByteArray gridSurface(int nu, int nv, int pu, int pv, const QVector<double>& range = {0, 1, 0, 1})
{
    // A direction with n control points and degree p has n + p + 1 knots. For n = 4, p = 3 that is
    // four zeros and four ones; for n = 30, p = 1 the inner knots are 1/29, 2/29 and so on. Needs
    // n > p, otherwise the ends overlap.
    auto knots = [](int n, int p) {
        QVector<double> k;
        for (int i = 0; i < n + p + 1; ++i) k << (i <= p ? 0.0 : i >= n ? 1.0 : double(i - p) / (n - p));
        return k;
    };
    // The header holds the highest index in each direction, not the count, so a 2 x 2 grid writes
    // 1,1. The refused rows search for this exact text and for the knots and weights after it; a
    // changed layout would make their replacements miss.
    QByteArray p = join({double(nu - 1), double(nv - 1), double(pu), double(pv), 0, 0, 1, 0, 0});
    p += join(knots(nu, pu)) + join(knots(nv, pv));
    p += join(QVector<double>(nu * nv, 1.0));
    // The u index runs fastest, the order in which a 128 entity lists its control points. Swapping
    // the loops would transpose the grid.
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) p += join({10.0 * i / (nu - 1), 10.0 * j / (nv - 1), 0});
    return p + join(range);
}

// The plane z = 0 over [0, 10]^2 as a bilinear surface with parameters [0, 1]^2.
QByteArray squareSurface() { return gridSurface(2, 2, 1, 1); }

}  // namespace

void TestIgesSurfaces::gridCounts_data()
{
    QTest::addColumn<QVector<int>>("shape");  // control points u, v and degrees u, v
    QTest::addColumn<int>("vertices");
    // The vertex count is cells times 4, as cells do not share corners: 16 * 16 * 4 = 1024.
    QTest::newRow("bicubic 4 x 4: 16 x 16 cells") << QVector<int>{4, 4, 3, 3} << 16 * 16 * 4;
    QTest::newRow("bilinear 2 x 2: at least 8 x 8") << QVector<int>{2, 2, 1, 1} << 8 * 8 * 4;
    // The 29 spans along u end at 64 steps, while v, with a single span, stays at the least count
    // of 8.
    QTest::newRow("30 control points along u: 64 steps") << QVector<int>{30, 2, 1, 1} << 64 * 8 * 4;
}

void TestIgesSurfaces::gridCounts()
{
    QFETCH(QVector<int>, shape);
    QFETCH(int, vertices);
    Builder b;
    b.add(128, gridSurface(shape[0], shape[1], shape[2], shape[3]));
    const CadMesh mesh = b.read();
    QCOMPARE(mesh.meshVertices.size() / 3, vertices);
    // Two triangles to four vertices in each cell, hence half as many triangles as vertices: 512
    // for 1024.
    QCOMPARE(mesh.triangleIndices.size() / 3, vertices / 2);
    QVERIFY(std::fabs(cadmeasures::area(mesh) - 100.0) < 1e-3);
}

void TestIgesSurfaces::surfaceRanges_data()
{
    QTest::addColumn<QVector<double>>("range");
    QTest::addColumn<double>("area");
    QTest::newRow("whole") << QVector<double>{0, 1, 0, 1} << 100.0;
    QTest::newRow("half along u") << QVector<double>{0, 0.5, 0, 1} << 50.0;
    QTest::newRow("U0 equal to U1: the knot domain") << QVector<double>{0.5, 0.5, 0, 1} << 100.0;
    // The range is cut to the domain, leaving u in [0, 0.5] and v in [0.5, 1]: 5 by 5 in the
    // model, area 25.
    QTest::newRow("reaching outside the domain") << QVector<double>{-1, 0.5, 0.5, 3} << 25.0;
}

void TestIgesSurfaces::surfaceRanges()
{
    QFETCH(QVector<double>, range);
    QFETCH(double, area);
    Builder b;
    b.add(128, gridSurface(2, 2, 1, 1, range));
    const CadMesh mesh = b.read();
    QVERIFY2(std::fabs(cadmeasures::area(mesh) - area) < 1e-3, qPrintable(QString::number(cadmeasures::area(mesh))));
}

void TestIgesSurfaces::refusedSurfaces_data()
{
    QTest::addColumn<QByteArray>("parameters");
    const QByteArray good = squareSurface();
    // Only the header changes: it now announces 1002 control points along u, while the knots,
    // weights and points after the ten characters of the flags stay those of the 2 x 2 grid.
    QTest::newRow("K1 = 1001") << QByteArray(",1001,1,1,1,0,0,1,0,0") + good.mid(good.indexOf(",0,0,1,0,0") + 10);
    // Degree 2 over two control points.
    QTest::newRow("fewer control points than the degree needs")
        << QByteArray(",1,1,2,1,0,0,1,0,0,0,0,0,1,1,1,0,0,1,1,1,1,1,1,0,0,0,10,0,0,0,10,0,10,10,0,0,1,0,1");
    QByteArray zeroWeight = good;
    // The three zeros at the end of the pattern are the first control point. They tie the match to
    // the weights, since the four ones of the header are followed by 0,0,1.
    zeroWeight.replace(",1,1,1,1,0,0,0", ",1,0,1,1,0,0,0");
    QTest::newRow("zero weight") << zeroWeight;
    QByteArray decreasing = good;
    // Matches the u knots and the v knots together but changes only those of u, to 0,1,0,1.
    decreasing.replace(",0,0,1,1,0,0,1,1,", ",0,1,0,1,0,0,1,1,");
    QTest::newRow("decreasing knots") << decreasing;
    QByteArray infinite = good;
    // 1E999 does not fit in a double. The replacement acts on every match, and there are two: the
    // x of the second control point, and the y of the fourth, whose zero z is followed by the
    // leading 0 of the range.
    infinite.replace(",10,0,0,", ",1E999,0,0,");
    QTest::newRow("control point beyond range") << infinite;
    // The last eight characters are ",0,1,0,1", so the whole parameter range is missing.
    QTest::newRow("too few tokens") << good.left(good.size() - 8);
}

void TestIgesSurfaces::refusedSurfaces()
{
    QFETCH(QByteArray, parameters);
    Builder b;
    const int s = b.add(128, parameters);
    b.add(128, squareSurface());
    // No outer boundary, so if the refused surface were accepted after all, this 144 would draw it
    // whole and the vertex count below would not hold.
    b.trimmed(s, 0);
    const CadMesh mesh = b.read();
    // Only the valid second surface; the 144 over the refused one adds nothing.
    QCOMPARE(mesh.meshVertices.size() / 3, 8 * 8 * 4);
}

void TestIgesSurfaces::trimmedBSpline_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<double>("area");
    QTest::addColumn<double>("maxX");
    QTest::newRow("no outer boundary: the whole surface") << 0 << 100.0 << 10.0;
    QTest::newRow("quarter by its parameter-space curve") << 1 << 25.0 << 5.0;
    QTest::newRow("quarter by its model-space curve") << 2 << 25.0 << 5.0;
    QTest::newRow("model space preferred") << 3 << 25.0 << 5.0;
    QTest::newRow("parameter-space curve not usable") << 4 << 25.0 << 5.0;
    QTest::newRow("quarter with a hole") << 5 << 24.0 << 5.0;
    QTest::newRow("whole surface with a hole") << 6 << 99.0 << 10.0;
    // The triangle is half the square, 50. The first hole is 0.1 by 0.2 in parameters, 1 by 2 in
    // the model; the second is 1 by 1 and given in model space.
    QTest::newRow("triangle with two holes") << 7 << 50.0 - 2.0 - 1.0 << 10.0;
    // 3000 arcs of 4 segments each: thinned to a few thousand points, still the circle.
    QTest::newRow("boundary of 12000 points") << 8 << 3.14159265358979 * 2.5 * 2.5 << 7.5;
}

void TestIgesSurfaces::trimmedBSpline()
{
    QFETCH(int, variant);
    QFETCH(double, area);
    QFETCH(double, maxX);
    Builder b;
    const int s = b.add(128, squareSurface());
    int outer = 0;
    QVector<int> inner;
    switch (variant) {
    case 1: outer = b.curveOnSurface(s, b.square(0, 0, 0.5, 0.5), b.square(0, 0, 5, 5), 1); break;
    // No parameter-space curve and no preference: the boundary has to be carried from model space
    // back to the surface's parameters.
    case 2: outer = b.curveOnSurface(s, 0, b.square(0, 0, 5, 5), 0); break;
    // The two curves disagree on purpose: the parameter-space one encloses the whole surface and
    // would give 100, the model-space one a quarter, so an area of 25 shows which was used.
    case 3: outer = b.curveOnSurface(s, b.square(0, 0, 1, 1), b.square(0, 0, 5, 5), 2); break;
    case 4: {
        // A composite holding an entity type without tessellation (112) is not used whole.
        const int spline = b.add(112, ",3,0,3,1,0,1");
        const int broken = b.add(102, ",2," + QByteArray::number(b.line(0, 0, 0, 1, 0, 0)) + "," +
                                         QByteArray::number(spline));
        // Preference 1 asks for the broken composite, so the expected quarter can only come from
        // the model-space curve.
        outer = b.curveOnSurface(s, broken, b.square(0, 0, 5, 5), 1);
        break;
    }
    case 5:
        outer = b.curveOnSurface(s, b.square(0, 0, 0.5, 0.5), b.square(0, 0, 5, 5), 1);
        inner << b.curveOnSurface(s, b.square(0.1, 0.1, 0.2, 0.2), 0, 1);
        break;
    case 6: inner << b.curveOnSurface(s, 0, b.square(3, 3, 4, 4), 2); break;
    case 7:
        outer = b.curveOnSurface(s, b.polygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), 0, 1);
        inner << b.curveOnSurface(s, b.square(0.1, 0.1, 0.2, 0.3), 0, 1)
              << b.curveOnSurface(s, 0, b.square(5, 1, 6, 2), 2);
        break;
    case 8: {
        QByteArray members = ",3000";
        const int n = 3000;
        for (int k = 0; k < n; ++k) {
            const double a0 = 2 * 3.14159265358979323846 * k / n, a1 = 2 * 3.14159265358979323846 * (k + 1) / n;
            // Each arc computes its end with the same formula as the next one's start, so
            // neighbours meet. All lie on the circle of radius 2.5 around (5, 5), which reaches x
            // = 7.5.
            members += "," + QByteArray::number(b.add(100, join({0, 5, 5, 5 + 2.5 * std::cos(a0), 5 + 2.5 * std::sin(a0),
                                                                 5 + 2.5 * std::cos(a1), 5 + 2.5 * std::sin(a1)})));
        }
        outer = b.curveOnSurface(s, 0, b.add(102, members), 2);
        break;
    }
    default: break;
    }
    b.trimmed(s, outer, inner);
    const CadMesh mesh = b.read();
    if (variant == 2) {
        // Once the file's budget of boundary points is spent, the surface is drawn untrimmed.
        CadMesh spent;
        // The last argument is the budget of boundary points, here 0. The same entities that give
        // 25 through read() must then give the full 100.
        emitIgesGeometry(buildIgesModel(igesfixture::file(b.entities)), spent, 1 << 20, 0);
        QVERIFY(std::fabs(cadmeasures::area(spent) - 100.0) < 1e-3);
    }
    const double got = cadmeasures::area(mesh);
    // The thinned circle is a polygon and gets 1 %; the boundaries made of straight lines are held
    // to 0.1 %.
    QVERIFY2(std::fabs(got - area) < (variant == 8 ? 1e-2 : 1e-3) * area, qPrintable(QString::number(got, 'g', 10)));
    // The surface is cut along its boundary, not drawn over the boundary's box.
    double x = 0.0;
    for (qsizetype i = 0; i < mesh.meshVertices.size(); i += 3) x = std::max(x, double(mesh.meshVertices[i]));
    QVERIFY2(std::fabs(x - maxX) < (variant == 8 ? 1e-2 : 1e-3), qPrintable(QString::number(x)));
}

void TestIgesSurfaces::trimmedPlane_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<double>("area");
    QTest::addColumn<double>("z");
    QTest::newRow("square") << 0 << 100.0 << 0.0;
    QTest::newRow("square with a hole") << 1 << 96.0 << 0.0;
    QTest::newRow("moved by the trimmed surface's matrix") << 2 << 100.0 << 5.0;
    QTest::newRow("bounded plane, no outer boundary") << 3 << 100.0 << 0.0;
    // An unbounded plane has no extent of its own, so without a boundary there is nothing to draw
    // and the area is 0.
    QTest::newRow("unbounded plane, no outer boundary") << 4 << 0.0 << 0.0;
}

void TestIgesSurfaces::trimmedAcrossTheSeam_data()
{
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QVector<double>>("loop");  // u0, u1 of a loop over the whole v range
    QTest::addColumn<double>("area");
    // A square tube 10 wide and 10 high, u once around it (area 400), v along it.
    QTest::newRow("inside the domain") << true << QVector<double>{0.25, 0.5} << 100.0;
    // Half a turn of u, from 0.75 over the seam to 0.25, covers two of the four sides: 2 * 10 * 10
    // = 200.
    QTest::newRow("across the seam, below the domain") << true << QVector<double>{-0.25, 0.25} << 200.0;
    QTest::newRow("across the seam, above the domain") << true << QVector<double>{0.75, 1.25} << 200.0;
    // One period back this is the loop from 0.25 to 0.5, a single side.
    QTest::newRow("a whole period away") << true << QVector<double>{1.25, 1.5} << 100.0;
    // The same tube left open along one side: nothing to wrap, the loop is cut at the domain.
    QTest::newRow("open surface") << false << QVector<double>{-0.25, 0.25} << 100.0;
}

void TestIgesSurfaces::trimmedAcrossTheSeam()
{
    QFETCH(bool, closed);
    QFETCH(QVector<double>, loop);
    QFETCH(double, area);
    // Five control points along u at degree 1, so the knots at 0.25, 0.5 and 0.75 fall on the
    // tube's corners and a quarter of u is one side. The closed flags stay 0 in both cases, so
    // only the control points tell the closed tube from the open one.
    QByteArray tube = join({4, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 0, 0, 1, 1});
    tube += join(QVector<double>(10, 1.0));
    for (double z : {0.0, 10.0})
        tube += join({0, 0, z, 10, 0, z, 10, 10, z, 0, 10, z, closed ? 0.0 : 1.0, 0, z});
    tube += join({0, 1, 0, 1});
    Builder b;
    const int surface = b.add(128, tube);
    const int parameterLoop = b.square(loop[0], 0, loop[1], 1);
    b.trimmed(surface, b.curveOnSurface(surface, parameterLoop, 0, 1));
    const CadMesh mesh = b.read();
    QVERIFY2(std::fabs(cadmeasures::area(mesh) - area) < 0.01 * area, qPrintable(QString::number(cadmeasures::area(mesh))));
    // A loop outside the domain must not be counted as something unreadable.
    QCOMPARE(mesh.unreadableCount, 0);
}

void TestIgesSurfaces::boundaryDrawnOnce_data()
{
    QTest::addColumn<bool>("dependentParts");
    QTest::addColumn<int>("segments");
    // The square's four lines and their composite are parts of the trimmed surface: its edge,
    // drawn once, moved with it.
    QTest::newRow("parts dependent") << true << 4;
    // Without status numbers the lines stand alone as well, and the composite is drawn once.
    QTest::newRow("no status numbers") << false << 8;
}

void TestIgesSurfaces::boundaryDrawnOnce()
{
    QFETCH(bool, dependentParts);
    QFETCH(int, segments);
    Builder b;
    const int boundary = b.square(0, 0, 10, 10);
    const int plane = b.add(108, ",0,0,1,0,0,0,0,0,0");
    const int outer = b.curveOnSurface(plane, 0, boundary, 2);
    // Three rows of four, the last value in each row being the shift: here 5 along z.
    const int matrix = b.add(124, ",1,0,0,0,0,1,0,0,0,0,1,5");
    b.trimmed(plane, outer, {}, matrix);
    if (dependentParts)
        for (int i = 0; i < b.entities.size() - 2; ++i) b.entities[i].subordinate = 1;
    const CadMesh mesh = b.read();
    QCOMPARE(int(mesh.lineVertices.size() / 6), segments);
    QCOMPARE(mesh.triangleIndices.isEmpty(), false);
    // Checked only with dependent parts, where the moved edge is all that is drawn; lines standing
    // alone have no matrix and stay at z = 0.
    if (dependentParts)
        for (qsizetype i = 2; i < mesh.lineVertices.size(); i += 3) QCOMPARE(mesh.lineVertices[i], 5.0f);
}

void TestIgesSurfaces::trimmedPlane()
{
    QFETCH(int, variant);
    QFETCH(double, area);
    QFETCH(double, z);
    Builder b;
    const int boundary = b.square(0, 0, 10, 10);
    // Variant 3 puts the composite's pointer into the plane itself, which bounds it without any
    // help from the 144.
    const int plane = b.add(108, variant == 3 ? ",0,0,1,0," + QByteArray::number(boundary) + ",0,0,0,0"
                                              : QByteArray(",0,0,1,0,0,0,0,0,0"));
    const int outer = variant >= 3 ? 0 : b.curveOnSurface(plane, 0, boundary, 2);
    QVector<int> inner;
    // The hole is 2 by 2, so 100 - 4 = 96 remains.
    if (variant == 1) inner << b.curveOnSurface(plane, 0, b.square(2, 2, 4, 4), 2);
    const int matrix = variant == 2 ? b.add(124, ",1,0,0,0,0,1,0,0,0,0,1,5") : 0;
    // The matrix belongs to the trimmed surface alone; plane and boundary stay at z = 0, so z = 5
    // in the mesh shows that it was applied to the result.
    b.trimmed(plane, outer, inner, matrix);
    const CadMesh mesh = b.read();
    QVERIFY2(std::fabs(cadmeasures::area(mesh) - area) < 1e-3, qPrintable(QString::number(cadmeasures::area(mesh))));
    for (qsizetype i = 2; i < mesh.meshVertices.size(); i += 3) QCOMPARE(double(mesh.meshVertices[i]), z);
}

void TestIgesSurfaces::trimmedRevolution_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<double>("area");
    const double pi = 3.14159265358979323846;
    QTest::newRow("whole turn") << 0 << 2 * pi * 2 * 10;
    QTest::newRow("half by its boundary") << 1 << pi * 2 * 10;
    QTest::newRow("half a turn of angle range") << 2 << pi * 2 * 10;
    // The side of a cone is pi * radius * slant height, with a slant of sqrt(2^2 + 10^2) from the
    // apex at z = 10 to the rim at z = 0.
    QTest::newRow("cone, whole turn") << 3 << pi * 2 * std::sqrt(4.0 + 100.0);
}

void TestIgesSurfaces::trimmedRevolution()
{
    QFETCH(int, variant);
    QFETCH(double, area);
    const double pi = 3.14159265358979323846;
    Builder b;
    // The axis is z; the generatrix a line at radius 2 from z = 0 to 10 (for the cone, from the
    // apex on the axis).
    const int axis = b.line(0, 0, 0, 0, 0, 1);
    const int generatrix = variant == 3 ? b.line(0, 0, 10, 2, 0, 0) : b.line(2, 0, 0, 2, 0, 10);
    // The last two values are the start and end angle. From 0 to pi the line at x = 2 sweeps
    // through positive y, so variant 2 covers the same half as the boundary of variant 1.
    const int surface = b.add(120, "," + QByteArray::number(axis) + "," + QByteArray::number(generatrix) + ",0," +
                                       num(variant == 2 ? pi : 2 * pi));
    int outer = 0;
    if (variant == 1) {
        // The half y >= 0: the lower arc counter-clockwise, a line up, the upper arc turned half
        // a turn about y (its own matrix) so that it runs back, and a line down.
        const int flip = b.add(124, ",-1,0,0,0,0,1,0,0,0,0,-1,0");
        const QByteArray members = "," + QByteArray::number(b.add(100, ",0,0,0,2,0,-2,0")) + "," +
                                   QByteArray::number(b.line(-2, 0, 0, -2, 0, 10)) + "," +
                                   QByteArray::number(b.add(100, ",-10,0,0,2,0,-2,0", flip)) + "," +
                                   QByteArray::number(b.line(2, 0, 10, 2, 0, 0));
        outer = b.curveOnSurface(surface, 0, b.add(102, ",4" + members), 2);
    }
    b.trimmed(surface, outer);
    const CadMesh mesh = b.read();
    // A 72-sided turn holds 0.13 % less than the circle.
    const double got = cadmeasures::area(mesh);
    QVERIFY2(std::fabs(got - area) < 3e-3 * area, qPrintable(QString::number(got)));
    const cadmeasures::Box box = cadmeasures::box(mesh);
    // The half with y below 0 has the same area, so the area alone would not tell the right half
    // from the wrong one.
    if (variant == 1 || variant == 2) QVERIFY2(box.min[1] > -1e-4, qPrintable(QString::number(box.min[1])));
    QVERIFY(box.max[2] <= 10.0001 && box.min[2] >= -1e-4);
}

// The class with Q_OBJECT is declared in a .cpp, so the .moc file included below has to supply its
// meta-object code; without it the test does not link.
QTEST_MAIN(TestIgesSurfaces)
#include "tst_iges_surfaces.moc"
