#include "ScanGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace probe
{

namespace
{

// No axis takes more steps than a 32-bit step count holds, and a grid step is at least one
// motor step: a reach beyond this is no grid a machine can walk.
constexpr int64_t MostReach = int64_t{1} << 31;

// Whole grid steps from the centre to the outermost grid point along an axis.
int64_t Reach(double size, double step)
{
    if (!(step > 0.0) || !std::isfinite(step) || !(size > 0.0) || !std::isfinite(size)) return 0;
    const double half = size / (2.0 * step);
    // A ratio a hair below a whole number is that number: the last grid point lies on the edge
    // (1.2 / 0.6 is 1.9999999999999998 in binary fractions).
    const double k = std::floor(half + 1e-9 * std::max(1.0, half));
    return k >= double(MostReach) ? MostReach : int64_t(k);
}

} // namespace

std::pair<double, double> ScanGrid::EqualSteps(double length, double width, double step)
{
    double x = step, y = step;
    if (width / y < length / x) y = width / (length / x);
    if (length / x < width / y) x = length / (width / y);
    return {x, y};
}

ScanGrid::ScanGrid(double length, double width, double xStep, double yStep)
    : CentreX(length / 2.0), CentreY(width / 2.0), XStep(xStep), YStep(yStep), XReach(Reach(length, xStep)),
      YReach(Reach(width, yStep))
{
}

int64_t ScanGrid::Points() const
{
    const int64_t columns = 2 * XReach + 1, rows = 2 * YReach + 1;
    int64_t points = 0;
    if (__builtin_mul_overflow(columns, rows, &points)) return std::numeric_limits<int64_t>::max();
    return points;
}

bool ScanGrid::Holds(int64_t i, int64_t j) const
{
    return i >= -XReach && i <= XReach && j >= -YReach && j <= YReach;
}

void SpiralWalk::Step(const ScanGrid& grid)
{
    // Along the leg towards its turning point; a row or column the grid does not reach is
    // crossed at once, and so is the part of a leg beyond the grid's edge.
    auto along = [](int64_t at, int dir, int64_t turn, int64_t reach, bool lineInside)
    {
        const int64_t end = dir > 0 ? turn : -turn;
        const int64_t next = at + dir;
        if (!lineInside) return end;
        if (next >= -reach && next <= reach) return next;
        const int64_t near = dir > 0 ? -reach : reach;
        const bool ahead = dir > 0 ? next < near : next > near;
        if (!ahead) return end;
        return dir > 0 ? std::min(near, end) : std::max(near, end);
    };
    if (Leg == 0)
    {
        I = along(I, XDir, XTurn, grid.XReach, J >= -grid.YReach && J <= grid.YReach);
        if (I >= XTurn)
        {
            Leg = 1;
            XDir = -1;
        }
        else if (I <= -XTurn)
        {
            Leg = 1;
            XDir = 1;
            ++XTurn;
        }
    }
    else
    {
        J = along(J, YDir, YTurn, grid.YReach, I >= -grid.XReach && I <= grid.XReach);
        if (J >= YTurn)
        {
            Leg = 0;
            YDir = -1;
        }
        else if (J <= -YTurn)
        {
            Leg = 0;
            YDir = 1;
            ++YTurn;
        }
    }
}

bool SpiralWalk::Next(const ScanGrid& grid)
{
    const int64_t outer = std::max(grid.XReach, grid.YReach);
    for (;;)
    {
        Step(grid);
        if (std::max(std::abs(I), std::abs(J)) > outer) return false;
        if (grid.Holds(I, J)) return true;
    }
}

std::vector<std::pair<double, double>> SpiralWalk::Rest(const ScanGrid& grid) const
{
    std::vector<std::pair<double, double>> rest;
    SpiralWalk walk = *this;
    while (walk.Next(grid))
        rest.push_back({grid.X(walk.I), grid.Y(walk.J)});
    return rest;
}

} // namespace probe
