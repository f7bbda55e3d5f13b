#include "geometry/SmallLinearProgram.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxVariables = 8;
constexpr double kPriceTolerance = 1e-11;
constexpr double kPivotTolerance = 1e-11;

// Solves the n x n system m x = r (row-major, both overwritten) by elimination with partial
// pivoting; false when it is singular.
bool solveSquare(int n, double* m, double* r, double* x)
{
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int row = col + 1; row < n; ++row)
            if (std::fabs(m[row * n + col]) > std::fabs(m[pivot * n + col])) pivot = row;
        if (!(std::fabs(m[pivot * n + col]) > 1e-300)) return false;
        if (pivot != col) {
            for (int k = 0; k < n; ++k) std::swap(m[col * n + k], m[pivot * n + k]);
            std::swap(r[col], r[pivot]);
        }
        for (int row = col + 1; row < n; ++row) {
            const double f = m[row * n + col] / m[col * n + col];
            if (f == 0.0) continue;
            for (int k = col; k < n; ++k) m[row * n + k] -= f * m[col * n + k];
            r[row] -= f * r[col];
        }
    }
    for (int row = n - 1; row >= 0; --row) {
        double s = r[row];
        for (int k = row + 1; k < n; ++k) s -= m[row * n + k] * x[k];
        x[row] = s / m[row * n + row];
    }
    return true;
}

class DualSimplex {
public:
    DualSimplex(int n, const double* cost, const std::vector<double>& rows)
        : n(n), m(int(rows.size() / std::size_t(n + 1))), rows(rows)
    {
        for (int k = 0; k < n; ++k) {
            q[k] = -cost[k];
            sign[k] = q[k] < 0.0 ? -1.0 : 1.0;
            basis[k] = m + k;  // the artificial column of equation k
        }
        refactor();
    }

    bool solve(double* z)
    {
        if (!run(true)) return false;
        double infeasibility = 0.0, scale = 0.0;
        for (int k = 0; k < n; ++k) {
            scale += std::fabs(q[k]);
            if (basis[k] >= m) infeasibility += xB[k];
        }
        if (infeasibility > 1e-9 * (1.0 + scale)) return false;
        if (!driveOutArtificials()) return false;
        if (!run(false)) return false;
        // The vertex: the basis rows taken as equations.
        double a[kMaxVariables * kMaxVariables], r[kMaxVariables], x[kMaxVariables];
        for (int k = 0; k < n; ++k) {
            const double* row = rowAt(basis[k]);
            std::copy(row, row + n, a + k * n);
            r[k] = row[n];
        }
        if (!solveSquare(n, a, r, x)) return false;
        std::copy(x, x + n, z);
        return true;
    }

private:
    const double* rowAt(int j) const { return rows.data() + std::size_t(j) * std::size_t(n + 1); }

    double costOf(int j, bool phaseOne) const
    {
        if (j >= m) return phaseOne ? 1.0 : 0.0;
        return phaseOne ? 0.0 : rowAt(j)[n];
    }

    // Column j of the standard-form matrix (Aᵀ's column j, or an artificial unit column).
    void columnOf(int j, double* col) const
    {
        if (j >= m) {
            std::fill(col, col + n, 0.0);
            col[j - m] = sign[j - m];
            return;
        }
        std::copy(rowAt(j), rowAt(j) + n, col);
    }

    // The basis inverse and the basic values afresh from the basis columns.
    bool refactor()
    {
        double b[kMaxVariables * kMaxVariables];
        for (int k = 0; k < n; ++k) {
            double col[kMaxVariables];
            columnOf(basis[k], col);
            for (int i = 0; i < n; ++i) b[i * n + k] = col[i];
        }
        for (int k = 0; k < n; ++k) {
            double e[kMaxVariables] = {}, x[kMaxVariables], copy[kMaxVariables * kMaxVariables];
            e[k] = 1.0;
            std::copy(b, b + n * n, copy);
            if (!solveSquare(n, copy, e, x)) return false;
            for (int i = 0; i < n; ++i) inverse[i * n + k] = x[i];
        }
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            for (int k = 0; k < n; ++k) s += inverse[i * n + k] * q[k];
            xB[i] = std::max(0.0, s);
        }
        sincePivot = 0;
        return true;
    }

    void pivot(int r, int entering, const double* w)
    {
        const double theta = xB[r] / w[r];
        for (int k = 0; k < n; ++k) xB[k] -= theta * w[k];
        xB[r] = theta;
        for (int k = 0; k < n; ++k) xB[k] = std::max(0.0, xB[k]);
        double* pr = inverse + r * n;
        for (int c = 0; c < n; ++c) pr[c] /= w[r];
        for (int k = 0; k < n; ++k) {
            if (k == r || w[k] == 0.0) continue;
            double* pk = inverse + k * n;
            for (int c = 0; c < n; ++c) pk[c] -= w[k] * pr[c];
        }
        basis[r] = entering;
        if (++sincePivot >= 32) refactor();
    }

    bool run(bool phaseOne)
    {
        const int limit = 50 * (m + n) + 200;
        bool bland = false;
        int degenerate = 0;
        for (int iteration = 0; iteration < limit; ++iteration) {
            double pi[kMaxVariables] = {};
            for (int k = 0; k < n; ++k) {
                const double cb = costOf(basis[k], phaseOne);
                if (cb == 0.0) continue;
                for (int c = 0; c < n; ++c) pi[c] += inverse[k * n + c] * cb;
            }
            // A reduced cost counts as negative beyond the rounding of the terms it is made of.
            int entering = -1;
            double best = 0.0;
            for (int j = 0; j < m; ++j) {
                const double* row = rowAt(j);
                const double cj = costOf(j, phaseOne);
                double d = cj, size = std::fabs(cj);
                for (int c = 0; c < n; ++c) {
                    d -= row[c] * pi[c];
                    size += std::fabs(row[c] * pi[c]);
                }
                if (d < -kPriceTolerance * (1.0 + size) && d < best) {
                    entering = j;
                    if (bland) break;
                    best = d;
                }
            }
            if (entering < 0) return true;
            double col[kMaxVariables], w[kMaxVariables];
            columnOf(entering, col);
            for (int k = 0; k < n; ++k) {
                double s = 0.0;
                for (int c = 0; c < n; ++c) s += inverse[k * n + c] * col[c];
                w[k] = s;
            }
            double largestW = 0.0;
            for (int k = 0; k < n; ++k) largestW = std::max(largestW, std::fabs(w[k]));
            const double pivotTolerance = kPivotTolerance * std::max(1.0, largestW);
            int leave = -1;
            double ratio = 0.0;
            for (int k = 0; k < n; ++k) {
                if (!(w[k] > pivotTolerance)) continue;
                const double t = xB[k] / w[k];
                const bool better = leave < 0 || t < ratio - 1e-15 ||
                                    (t <= ratio + 1e-15 && (bland ? basis[k] < basis[leave] : w[k] > w[leave]));
                if (better) {
                    leave = k;
                    ratio = t;
                }
            }
            if (leave < 0) {
                // A ray: the primal has no feasible point, or the updated inverse has drifted.
                if (sincePivot == 0) {
                    return false;
                }
                if (!refactor()) return false;
                continue;
            }
            // Bland's rule while pivots make no progress, and for good once they keep stalling.
            if (ratio <= 0.0) ++degenerate;
            bland = ratio <= 0.0 || degenerate > 2 * (n + 8);
            pivot(leave, entering, w);
        }
        return false;
    }

    // After the first phase an artificial column may stay in the basis at level 0: a real column
    // with a non-zero entry in its row takes its place, else the rows leave a variable unbounded.
    bool driveOutArtificials()
    {
        for (int r = 0; r < n; ++r) {
            if (basis[r] < m) continue;
            int found = -1;
            double w[kMaxVariables];
            double largest = 1e-9;
            for (int j = 0; j < m; ++j) {
                if (std::find(basis, basis + n, j) != basis + n) continue;
                double col[kMaxVariables];
                columnOf(j, col);
                double s = 0.0;
                for (int c = 0; c < n; ++c) s += inverse[r * n + c] * col[c];
                if (std::fabs(s) > largest) {
                    largest = std::fabs(s);
                    found = j;
                }
            }
            if (found < 0) return false;
            double col[kMaxVariables];
            columnOf(found, col);
            for (int k = 0; k < n; ++k) {
                double s = 0.0;
                for (int c = 0; c < n; ++c) s += inverse[k * n + c] * col[c];
                w[k] = s;
            }
            pivot(r, found, w);
            refactor();
        }
        return true;
    }

    int n, m;
    const std::vector<double>& rows;
    double q[kMaxVariables] = {}, sign[kMaxVariables] = {};
    int basis[kMaxVariables] = {};
    double inverse[kMaxVariables * kMaxVariables] = {};
    double xB[kMaxVariables] = {};
    int sincePivot = 0;
};

}  // namespace

bool solveSmallLinearProgram(int variables, const double* cost, const std::vector<double>& rows, double* z)
{
    if (variables < 1 || variables > kMaxVariables) return false;
    if (rows.empty() || rows.size() % std::size_t(variables + 1) != 0) return false;
    for (double v : rows)
        if (!std::isfinite(v)) return false;
    DualSimplex simplex(variables, cost, rows);
    return simplex.solve(z);
}
