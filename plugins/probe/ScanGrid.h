#pragma once
// The grid of a digitising scan and the walk over it. The grid points lie about the area's
// centre at whole grid steps, as far out as the area reaches: with n = size / step along an
// axis, the points are the centre plus k steps for every whole k from -n/2 to n/2. A size
// that is not a whole even number of steps leaves less than a step beyond the outermost
// points unprobed at each edge. The counts are whole numbers taken from the sizes once, so a
// grid of decimal steps (0.1, 0.3, ...) reaches its edge however the sums of steps round.
//
// The walk starts at the centre and goes outward in a square spiral, one grid step at a time:
// in grid steps from the centre (1,0), (1,1), (0,1), (-1,1), (-1,0), (-1,-1), (0,-1), (1,-1),
// (2,-1), (2,0), (2,1), (2,2), (1,2), ... and ends once every grid point has been walked.

#include <cstdint>
#include <utility>
#include <vector>

namespace probe
{

struct ScanGrid
{
    // The scan's grid steps for the one grid step typed: both axes get the same number of
    // steps, the axis with fewer at the step typed having its step shrunk to match the other.
    static std::pair<double, double> EqualSteps(double length, double width, double step);

    // The grid of an area length x width from (0,0), at the grid steps xStep and yStep. A step
    // that is not above 0 (or not a number) gives a grid of the centre alone along its axis.
    ScanGrid(double length, double width, double xStep, double yStep);
    ScanGrid() = default;

    double CentreX = 0, CentreY = 0, XStep = 0, YStep = 0;
    // Whole grid steps from the centre to the outermost points, either way along each axis.
    int64_t XReach = 0, YReach = 0;

    // The grid points, (2 x XReach + 1) x (2 x YReach + 1); the largest number a 64-bit count
    // holds for a grid larger still.
    int64_t Points() const;
    double X(int64_t i) const { return CentreX + double(i) * XStep; }
    double Y(int64_t j) const { return CentreY + double(j) * YStep; }
    bool Holds(int64_t i, int64_t j) const;
};

// Where the walk stands, in grid steps from the centre, with the spiral's leg (0 along X, 1
// along Y), directions and turning points.
struct SpiralWalk
{
    int64_t I = 0, J = 0;
    int Leg = 0;
    int XDir = 1, YDir = 1;
    int64_t XTurn = 1, YTurn = 1;

    // To the next grid point of the spiral; false (standing outside the grid) when every grid
    // point has been walked.
    bool Next(const ScanGrid& grid);
    // The grid points after this one, in the walk's order.
    std::vector<std::pair<double, double>> Rest(const ScanGrid& grid) const;

  private:
    // One step along the current leg, past grid points the grid does not hold (a rectangular
    // grid leaves whole legs and their ends outside).
    void Step(const ScanGrid& grid);
};

} // namespace probe
