#pragma once

#include <vector>

// Linear programmes of few free variables (at most 8) and any number of inequality rows:
// minimise c·z subject to A z <= b. Solved as the dual in standard form (minimise b·y subject to
// Aᵀy = -c, y >= 0) by a revised simplex with the basis inverse kept explicitly; the z returned
// is the vertex of the basis rows, found by solving those rows as equations, so it is as exact
// as the rows are. Dantzig pricing, Bland's rule after a degenerate pivot. All in double.
//
// `rows` holds one row after another: the `variables` coefficients of A, then b.
// Returns false when the programme is infeasible, unbounded or its rows are rank deficient
// (a variable no row bounds); `z` is then left unchanged.
bool solveSmallLinearProgram(int variables, const double* cost, const std::vector<double>& rows, double* z);
