#pragma once

// Trimming loops in the parameter space of a surface closed in u, v or both (a B-spline cylinder,
// sphere or torus), found by inverting points of the loops' edges: each point's parameters lie in
// the surface's range, so a loop that crosses the seam jumps by a whole period there. The loops
// are unwrapped, and the region they bound is given as one outer loop and holes over a window of
// parameters that may reach past the range; the surface is evaluated there modulo its period.

#include "io/cad/CadGeometry.h"

#include <vector>

struct PeriodicFrame {
    bool closed[2] = {false, false};  // u, v
    double start[2] = {0.0, 0.0};     // the range's start in each direction
    double period[2] = {1.0, 1.0};    // the range's length in each direction
};

// One loop, unwrapped, and how many periods it advances by in each direction when followed
// round once (0 for a loop that closes on itself).
struct PeriodicLoop {
    CadLoop2 pts;
    int wind[2] = {0, 0};
    int leftSign = 1;  // +1 when the face lies on the loop's left in (u, v), -1 when on its right
};

// Unwraps direction d (period `period`) of `pts` in place and returns how many periods the loop
// advances by. Points whose `valid` is 0 lie on a pole, where d has no value (a sphere's pole, a
// cone's apex): steps across a pole are not measured on the surface, so the loop winds only when
// the rest of it does, else it closes along the pole; past two poles it goes round on the side
// that leaves the face on its left (`leftSign`: +1 for a counter-clockwise loop in (u, v), -1 for
// a clockwise one, 0: either). At a pole passed within the loop a point is added, so that the loop
// runs along the pole's line to the value it leaves by. `valid` empty: no point lies on a pole.
int unwrapAcrossPoles(CadLoop2& pts, int d, double period, const std::vector<char>& valid, int leftSign);

// Unwraps `pts` in place in each closed direction: a step of more than half the period is taken
// across the seam. Fills `wind`.
void unwrapPeriodicLoop(const PeriodicFrame& frame, CadLoop2& pts, int wind[2]);

// The same with the points on a pole (valid 0) of the direction `poleDir` (-1: none).
void unwrapPeriodicLoop(const PeriodicFrame& frame, CadLoop2& pts, int wind[2], const std::vector<char>& valid,
                        int poleDir, int leftSign);

// The region the loops bound: `outer` (the loops that go round the surface joined at the seam
// into one, or else the first loop) and `holes`, within the window [lo, hi] in each direction,
// which is one period long in a closed direction and the range elsewhere. False when the loops do
// not bound a region this can tell (more than two loops round the surface, or loops going round
// it in both directions); the caller then draws the surface whole.
bool periodicRegion(const PeriodicFrame& frame, const std::vector<PeriodicLoop>& loops, const double rangeEnd[2],
                    CadLoop2& outer, std::vector<CadLoop2>& holes, double lo[2], double hi[2]);

// x brought into [start, start + period) (a closed direction's range).
double wrapIntoPeriod(double x, double start, double period);
