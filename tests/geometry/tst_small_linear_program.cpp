#include "geometry/SmallLinearProgram.h"

#include <QtTest/QtTest>
#include <cmath>
#include <vector>

Q_DECLARE_METATYPE(std::vector<double>)

class TestSmallLinearProgram : public QObject {
    Q_OBJECT
private slots:
    void solves_data();
    void solves();
    void refusesWhatHasNoSolution_data();
    void refusesWhatHasNoSolution();
};

void TestSmallLinearProgram::solves_data()
{
    QTest::addColumn<int>("variables");
    QTest::addColumn<std::vector<double>>("cost");
    QTest::addColumn<std::vector<double>>("rows");  // coefficients, then the bound
    QTest::addColumn<std::vector<double>>("expected");
    QTest::newRow("two constraints meet") << 2 << std::vector<double>{-1, -1}
                                          << std::vector<double>{1, 2, 4, 3, 1, 6, -1, 0, 0, 0, -1, 0}
                                          << std::vector<double>{1.6, 1.2};
    // Five rows through the optimal vertex (1, 1): pivots that make no progress.
    QTest::newRow("degenerate vertex") << 2 << std::vector<double>{-1, -1}
                                       << std::vector<double>{1, 0, 1, 0, 1, 1, 1, 1, 2, 2, 1, 3, 1, 2, 3}
                                       << std::vector<double>{1, 1};
    // A Chebyshev line y = a + b x through (0, 0), (1, 1), (2, 0): |y - a - b x| <= t.
    QTest::newRow("minimax line") << 3 << std::vector<double>{0, 0, 1}
                                  << std::vector<double>{-1, 0, -1, 0,  1, 0, -1, 0,  -1, -1, -1, -1,
                                                         1, 1, -1, 1,   -1, -2, -1, 0, 1, 2, -1, 0}
                                  << std::vector<double>{0.5, 0, 0.5};
}

void TestSmallLinearProgram::solves()
{
    QFETCH(int, variables);
    QFETCH(std::vector<double>, cost);
    QFETCH(std::vector<double>, rows);
    QFETCH(std::vector<double>, expected);
    std::vector<double> z(std::size_t(variables), 42.0);
    QVERIFY(solveSmallLinearProgram(variables, cost.data(), rows, z.data()));
    for (int k = 0; k < variables; ++k)
        QVERIFY2(std::fabs(z[std::size_t(k)] - expected[std::size_t(k)]) < 1e-12,
                 qPrintable(QStringLiteral("z%1 = %2").arg(k).arg(z[std::size_t(k)], 0, 'g', 17)));
}

void TestSmallLinearProgram::refusesWhatHasNoSolution_data()
{
    QTest::addColumn<int>("variables");
    QTest::addColumn<std::vector<double>>("cost");
    QTest::addColumn<std::vector<double>>("rows");
    QTest::newRow("infeasible") << 1 << std::vector<double>{1} << std::vector<double>{1, -1, -1, -1};
    QTest::newRow("unbounded") << 1 << std::vector<double>{-1} << std::vector<double>{-1, 0};
    QTest::newRow("a variable no row bounds") << 2 << std::vector<double>{1, 0} << std::vector<double>{1, 0, 1, -1, 0, 1};
    QTest::newRow("rows not whole") << 2 << std::vector<double>{1, 0} << std::vector<double>{1, 0};
    QTest::newRow("not a number") << 1 << std::vector<double>{1} << std::vector<double>{-1, std::nan("")};
    QTest::newRow("too many variables") << 9 << std::vector<double>(9, 0.0) << std::vector<double>(10, 1.0);
}

void TestSmallLinearProgram::refusesWhatHasNoSolution()
{
    QFETCH(int, variables);
    QFETCH(std::vector<double>, cost);
    QFETCH(std::vector<double>, rows);
    std::vector<double> z(std::size_t(variables), 42.0);
    QVERIFY(!solveSmallLinearProgram(variables, cost.data(), rows, z.data()));
    for (double v : z) QCOMPARE(v, 42.0);  // left unchanged
}

QTEST_MAIN(TestSmallLinearProgram)
#include "tst_small_linear_program.moc"
