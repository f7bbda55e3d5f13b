#pragma once

// Knot vectors and B-spline basis values, shared by the STEP and IGES surface and curve samplers.

#include <vector>

// The knot vector of `expectedCount` values: the knots as they stand when they already number
// that many, else each knot repeated by its multiplicity; empty when neither gives the count (or
// a multiplicity is negative or absurdly large).
std::vector<double> expandKnots(const std::vector<double>& knots, const std::vector<int>& multiplicities,
                                int expectedCount);

// The clamped uniform knot vector of n + p + 1 values on [0, 1]; empty for n < 1, p < 0 or n < p + 1.
std::vector<double> uniformKnots(int n, int p);

// The n basis values of degree p at u over the knot vector U (n + p + 1 values). Arguments a caller
// should not pass are still safe: u is brought into [U[p], U[n]] (a non-finite u counts as U[p]),
// and with n < p + 1, a short knot vector, p < 0 or p > 32 every value is 0. N is resized to n.
void bsplineBasis(int n, int p, const std::vector<double>& U, double u, std::vector<double>& N);

// The same values without the zeros: values[0..p] are N[first..first + p], and every other value
// is 0; returns first, or -1 (nothing written) when bsplineBasis would give all zeros. `values`
// holds at least p + 1 doubles. This is what an evaluation needs (de Boor's p + 1 terms).
int bsplineBasisSpan(int n, int p, const std::vector<double>& U, double u, double* values);

// As bsplineBasisSpan, with the first derivatives of the same p + 1 functions in `derivatives`.
int bsplineBasisSpanDerivatives(int n, int p, const std::vector<double>& U, double u, double* values,
                                double* derivatives);
