#include "io/cad/BsplineBasis.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kMaxDegree = 32;
constexpr long long kMaxKnots = 1 << 20;
}  // namespace

std::vector<double> expandKnots(const std::vector<double>& knots, const std::vector<int>& multiplicities,
                                int expectedCount)
{
    if (expectedCount < 0) return {};
    if (knots.size() == std::size_t(expectedCount)) return knots;
    if (multiplicities.size() != knots.size()) return {};
    long long total = 0;
    for (int m : multiplicities) {
        if (m < 0) return {};
        total += m;
        if (total > kMaxKnots) return {};
    }
    if (total != expectedCount) return {};
    std::vector<double> out;
    out.reserve(std::size_t(total));
    for (std::size_t i = 0; i < knots.size(); ++i) out.insert(out.end(), std::size_t(multiplicities[i]), knots[i]);
    return out;
}

std::vector<double> uniformKnots(int n, int p)
{
    if (n < 1 || p < 0 || n < p + 1 || n > kMaxKnots) return {};
    std::vector<double> U(std::size_t(n + p + 1));
    for (int i = 0; i < n + p + 1; ++i) {
        if (i <= p) U[std::size_t(i)] = 0.0;
        else if (i >= n) U[std::size_t(i)] = 1.0;
        else U[std::size_t(i)] = double(i - p) / double(n - p);
    }
    return U;
}

namespace {

// The knot span [U[span], U[span + 1]) of non-zero length that holds u (brought into the range
// as bsplineBasis does); -1 when the arguments give no basis.
int knotSpan(int n, int p, const std::vector<double>& U, double& u)
{
    if (n < 1 || p < 0 || p > kMaxDegree || n < p + 1 || U.size() < std::size_t(n) + std::size_t(p) + 1) return -1;
    const double lo = U[std::size_t(p)];
    const double hi = U[std::size_t(n)];
    if (!(lo <= hi)) return -1;  // decreasing or non-finite ends
    if (!std::isfinite(u) || u < lo) u = lo;
    if (u > hi) u = hi;

    int span;
    if (u >= hi) {
        span = n - 1;
        // A clamped end repeats its knot; step back to the last span of non-zero length.
        while (span > p && !(U[std::size_t(span)] < U[std::size_t(span) + 1])) --span;
    } else {
        int low = p;
        int high = n;
        span = (low + high) / 2;
        // The interval [U[low], U[high]) holds u and halves every round, so this ends; the cap only
        // guards against knot vectors that are not sorted.
        for (int guard = 0; guard < 64 && !(U[std::size_t(span)] <= u && u < U[std::size_t(span) + 1]); ++guard) {
            if (u < U[std::size_t(span)]) high = span;
            else low = span;
            const int next = (low + high) / 2;
            if (next == span) break;
            span = next;
        }
    }
    return std::clamp(span, p, n - 1);
}

}  // namespace

int bsplineBasisSpan(int n, int p, const std::vector<double>& U, double u, double* value)
{
    const int span = knotSpan(n, p, U, u);
    if (span < 0) return -1;
    double left[kMaxDegree + 1];
    double right[kMaxDegree + 1];
    value[0] = 1.0;
    for (int j = 1; j <= p; ++j) {
        left[j] = u - U[std::size_t(span + 1 - j)];
        right[j] = U[std::size_t(span + j)] - u;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double sum = right[r + 1] + left[j - r];
            const double temp = std::fabs(sum) > 1e-12 ? value[r] / sum : 0.0;
            value[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        value[j] = saved;
    }
    return span - p;
}

int bsplineBasisSpanDerivatives(int n, int p, const std::vector<double>& U, double u, double* value, double* derivative)
{
    const int span = knotSpan(n, p, U, u);
    if (span < 0) return -1;
    // The triangle of the lower degrees' values (ndu[r][j]: degree j) and the knot differences
    // below its diagonal (ndu[j][r], r < j), as the derivative needs both.
    double ndu[kMaxDegree + 1][kMaxDegree + 1];
    double left[kMaxDegree + 1];
    double right[kMaxDegree + 1];
    ndu[0][0] = 1.0;
    for (int j = 1; j <= p; ++j) {
        left[j] = u - U[std::size_t(span + 1 - j)];
        right[j] = U[std::size_t(span + j)] - u;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            ndu[j][r] = right[r + 1] + left[j - r];
            const double temp = std::fabs(ndu[j][r]) > 1e-12 ? ndu[r][j - 1] / ndu[j][r] : 0.0;
            ndu[r][j] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        ndu[j][j] = saved;
    }
    for (int r = 0; r <= p; ++r) {
        value[r] = ndu[r][p];
        double d = 0.0;
        if (p > 0) {
            if (r >= 1 && std::fabs(ndu[p][r - 1]) > 1e-12) d += ndu[r - 1][p - 1] / ndu[p][r - 1];
            if (r <= p - 1 && std::fabs(ndu[p][r]) > 1e-12) d -= ndu[r][p - 1] / ndu[p][r];
        }
        derivative[r] = p * d;
    }
    return span - p;
}

void bsplineBasis(int n, int p, const std::vector<double>& U, double u, std::vector<double>& N)
{
    N.assign(std::size_t(std::max(n, 0)), 0.0);
    double value[kMaxDegree + 1];
    const int first = bsplineBasisSpan(n, p, U, u, value);
    if (first < 0) return;
    for (int j = 0; j <= p; ++j) N[std::size_t(first + j)] = value[j];
}
