#include "geometry/LinearAlgebra.h"

#include <QtTest/QtTest>
#include <cmath>
#include <random>

namespace {

// Residual of A·V = V·Λ, the property that defines an eigen-decomposition.
double eigenResidual(const Mat3& a, const EigenDecomposition& e)
{
    double worst = 0;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            double av = 0;
            for (int m = 0; m < 3; ++m) av += a[3 * r + m] * e.vectors[3 * m + k];
            worst = std::max(worst, std::fabs(av - e.vectors[3 * r + k] * e.values[k]));
        }
    return worst;
}

double orthonormalityError(const Mat3& v)
{
    double worst = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double d = 0;
            for (int r = 0; r < 3; ++r) d += v[3 * r + i] * v[3 * r + j];
            worst = std::max(worst, std::fabs(d - (i == j ? 1.0 : 0.0)));
        }
    return worst;
}

}  // namespace

class TestLinearAlgebra : public QObject {
    Q_OBJECT
private slots:
    void crossProductIsRightHanded();
    void centroidCovariance();
    void centroidOfSinglePoint();
    void jacobiSatisfiesEigenEquation_data();
    void jacobiSatisfiesEigenEquation();
    void jacobiDiagonalMakesNoRotation();
    void solversSolveKnownSystems();
    void solverPivotThresholds_data();
    void solverPivotThresholds();
    void solveLinearSmallWithZeroUnknowns();
    void orthonormalBasis_data();
    void orthonormalBasis();
    void principalAxesOrder();
    void principalAxesTieOrder();
};

void TestLinearAlgebra::crossProductIsRightHanded()
{
    QCOMPARE(crossProduct({1, 0, 0}, {0, 1, 0}), QVector3D(0, 0, 1));
    QCOMPARE(crossProduct({0, 1, 0}, {0, 0, 1}), QVector3D(1, 0, 0));
}

void TestLinearAlgebra::centroidCovariance()
{
    PointCloud c;
    c.positions = {1, 0, 0, -1, 0, 0, 0, 2, 0, 0, -2, 0, 7};  // trailing float ignored
    const CentroidCovariance cc = computeCentroidCovariance(c);
    QCOMPARE(cc.count, std::uint64_t(4));
    QCOMPARE(cc.centroid[0], 0.0);
    QCOMPARE(cc.covariance[0], 0.5);  // divided by n, not n - 1
    QCOMPARE(cc.covariance[4], 2.0);
    QCOMPARE(cc.covariance[1], 0.0);
    QCOMPARE(cc.covariance[8], 0.0);
}

void TestLinearAlgebra::centroidOfSinglePoint()
{
    PointCloud c;
    c.positions = {3.5f, -2, 1e6f};
    const CentroidCovariance cc = computeCentroidCovariance(c);
    QCOMPARE(cc.centroid[2], 1e6);
    for (double v : cc.covariance) QCOMPARE(v, 0.0);
}

void TestLinearAlgebra::jacobiSatisfiesEigenEquation_data()
{
    QTest::addColumn<int>("seed");
    for (int seed = 1; seed <= 6; ++seed) QTest::newRow(qPrintable(QString("random %1").arg(seed))) << seed;
    QTest::newRow("repeated eigenvalue") << -1;
}

void TestLinearAlgebra::jacobiSatisfiesEigenEquation()
{
    QFETCH(int, seed);
    Mat3 a;
    if (seed < 0) {
        a = {{2, 1, 0, 1, 2, 0, 0, 0, 3}};  // eigenvalues 1, 3, 3
    } else {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> d(-10, 10);
        for (int r = 0; r < 3; ++r)
            for (int c = r; c < 3; ++c) a[3 * r + c] = a[3 * c + r] = d(rng);
    }
    const EigenDecomposition e = jacobiEigen3(a);
    QVERIFY2(eigenResidual(a, e) < 1e-9, qPrintable(QString::number(eigenResidual(a, e))));
    QVERIFY(orthonormalityError(e.vectors) < 1e-12);
    const double trace = a[0] + a[4] + a[8];
    QVERIFY(std::fabs(e.values[0] + e.values[1] + e.values[2] - trace) < 1e-9);
}

void TestLinearAlgebra::jacobiDiagonalMakesNoRotation()
{
    const Mat3 a = {{3, 5e-13, 0, 5e-13, -1, 0, 0, 0, 2}};
    const EigenDecomposition e = jacobiEigen3(a);
    QCOMPARE(e.values[0], 3.0);
    QCOMPARE(e.values[1], -1.0);
    QCOMPARE(e.values[2], 2.0);
    const Mat3 identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    QCOMPARE(e.vectors, identity);
}

void TestLinearAlgebra::solversSolveKnownSystems()
{
    // A well-conditioned n x n system with known solution 1..n, built for each solver.
    auto build = [](int n, int stride, std::vector<double>& a, std::vector<double>& b) {
        a.assign(size_t(n) * stride, 0.0);
        b.assign(size_t(n), 0.0);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) a[size_t(r) * stride + c] = (r == c ? 10.0 : 1.0 / (1 + r + 2 * c));
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) b[size_t(r)] += a[size_t(r) * stride + c] * (c + 1);
    };
    std::vector<double> a, b, out(6, 0.0);
    build(4, 4, a, b);
    QVERIFY(solveLinearSmall(4, a.data(), b.data(), out.data()));
    for (int i = 0; i < 4; ++i) QVERIFY(std::fabs(out[size_t(i)] - (i + 1)) < 1e-12);

    build(5, 5, a, b);
    QVERIFY(solveLinear5(a.data(), b.data()));
    for (int i = 0; i < 5; ++i) QVERIFY(std::fabs(b[size_t(i)] - (i + 1)) < 1e-12);

    build(5, 5, a, b);
    QVERIFY(solveLinear5Dense(a.data(), b.data(), out.data()));
    for (int i = 0; i < 5; ++i) QVERIFY(std::fabs(out[size_t(i)] - (i + 1)) < 1e-12);

    build(6, 6, a, b);
    QVERIFY(solveLinear6(a.data(), b.data(), out.data()));
    for (int i = 0; i < 6; ++i) QVERIFY(std::fabs(out[size_t(i)] - (i + 1)) < 1e-12);

    // Three right-hand sides at once; the zero first pivot forces a row exchange.
    std::vector<double> m = {0, 2, 1, 1, 1, 0, 2, 0, 3};
    std::vector<double> rhs(9);
    const double sol[3][3] = {{1, 2, 3}, {-1, 0, 1}, {4, 4, 4}};  // [unknown][column]
    for (int r = 0; r < 3; ++r)
        for (int w = 0; w < 3; ++w) {
            double s = 0;
            for (int c = 0; c < 3; ++c) s += m[size_t(3 * r + c)] * sol[c][w];
            rhs[size_t(3 * r + w)] = s;
        }
    QVERIFY(solveDenseSystem(m.data(), 3, rhs.data()));
    for (int r = 0; r < 3; ++r)
        for (int w = 0; w < 3; ++w) QVERIFY(std::fabs(rhs[size_t(3 * r + w)] - sol[r][w]) < 1e-12);
}

void TestLinearAlgebra::solverPivotThresholds_data()
{
    QTest::addColumn<double>("pivot");
    QTest::addColumn<bool>("five");
    QTest::addColumn<bool>("six");
    QTest::newRow("5e-13: only the 6x6 solver") << 5e-13 << false << true;
    QTest::newRow("2e-12: both") << 2e-12 << true << true;
    QTest::newRow("5e-15: neither") << 5e-15 << false << false;
}

void TestLinearAlgebra::solverPivotThresholds()
{
    QFETCH(double, pivot);
    QFETCH(bool, five);
    QFETCH(bool, six);
    // Diagonal systems whose last pivot is `pivot`: the thresholds decide alone.
    auto diag = [pivot](int n) {
        std::vector<double> a(size_t(n * n), 0.0);
        for (int i = 0; i < n; ++i) a[size_t(i * n + i)] = (i == n - 1) ? pivot : 1.0;
        return a;
    };
    std::vector<double> b(6, 1.0), out(6);
    auto a5 = diag(5);
    QCOMPARE(solveLinear5(a5.data(), b.data()), five);
    a5 = diag(5);
    b.assign(6, 1.0);
    QCOMPARE(solveLinear5Dense(a5.data(), b.data(), out.data()), five);
    auto a6 = diag(6);
    b.assign(6, 1.0);
    QCOMPARE(solveLinear6(a6.data(), b.data(), out.data()), six);
    std::vector<double> small(16, 0.0);
    for (int i = 0; i < 4; ++i) small[size_t(i * 4 + i)] = (i == 3) ? pivot : 1.0;
    b.assign(6, 1.0);
    QCOMPARE(solveLinearSmall(4, small.data(), b.data(), out.data()), five);
}

void TestLinearAlgebra::solveLinearSmallWithZeroUnknowns()
{
    double out[1] = {42};
    QVERIFY(solveLinearSmall(0, nullptr, nullptr, out));
    QCOMPARE(out[0], 42.0);
}

void TestLinearAlgebra::orthonormalBasis_data()
{
    QTest::addColumn<QVector3D>("n");
    QTest::addColumn<QVector3D>("u");
    QTest::addColumn<QVector3D>("v");
    QTest::newRow("z") << QVector3D(0, 0, 1) << QVector3D(0, 1, 0) << QVector3D(-1, 0, 0);
    QTest::newRow("x uses Y") << QVector3D(1, 0, 0) << QVector3D(0, 0, 1) << QVector3D(0, -1, 0);
    QTest::newRow("zero") << QVector3D(0, 0, 0) << QVector3D(0, 0, 0) << QVector3D(0, 0, 0);
}

void TestLinearAlgebra::orthonormalBasis()
{
    QFETCH(QVector3D, n);
    QFETCH(QVector3D, u);
    QFETCH(QVector3D, v);
    QVector3D gu, gv;
    makeOrthonormalBasis(n, gu, gv);
    QCOMPARE(gu, u);
    QCOMPARE(gv, v);

    // x exactly 0.9f is not strictly below 0.9, so Y is the auxiliary axis.
    const QVector3D tilted = QVector3D(0.9f, std::sqrt(1.0f - 0.81f), 0.0f);
    makeOrthonormalBasis(tilted, gu, gv);
    QCOMPARE(gu, crossProduct(tilted, QVector3D(0, 1, 0)).normalized());
    QVERIFY(std::fabs(QVector3D::dotProduct(gu, gv)) < 1e-6f);
}

void TestLinearAlgebra::principalAxesOrder()
{
    QVector<QVector3D> pts;
    for (int i = -50; i <= 50; ++i) pts.append(QVector3D(float(i), 0.01f * float(i % 3), 0.001f * float(i % 2)));
    const PrincipalAxes pa = principalAxes(pts);
    QVERIFY(std::fabs(std::fabs(pa.axes[0]) - 1.0) < 1e-6);  // first column along x (either sign)
    QVERIFY(std::fabs(pa.centroid.x()) < 1e-5f);
}

void TestLinearAlgebra::principalAxesTieOrder()
{
    // Diagonal covariance with variances (1, 1, 3) at positions (0, 1, 2): order 2, 1, 0.
    QVector<QVector3D> pts = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0},
                              {0, 0, std::sqrt(3.0f)}, {0, 0, -std::sqrt(3.0f)}};
    // Scale so that each variance is exactly as wanted: x and y get 2/6, z gets 6/6.
    const PrincipalAxes pa = principalAxes(pts);
    QCOMPARE(std::fabs(pa.axes[6]), 1.0);  // column 0 = z axis
    QCOMPARE(std::fabs(pa.axes[4]), 1.0);  // column 1 = y axis (position 1)
    QCOMPARE(std::fabs(pa.axes[2]), 1.0);  // column 2 = x axis (position 0)
}

QTEST_MAIN(TestLinearAlgebra)
#include "tst_linear_algebra.moc"
