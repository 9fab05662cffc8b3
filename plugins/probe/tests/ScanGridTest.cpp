// The grid of a scan as an operator types it (sizes and one grid step, decimals among them),
// judged against the grid points worked out here in whole ten-thousandths of a unit, apart
// from any floating sum: every point once, the walk from the centre outward one grid step at a
// time, and nothing outside the area.

#include "plugins/probe/ScanGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

using probe::ScanGrid;
using probe::SpiralWalk;

namespace
{

// A decimal as typed, in ten-thousandths ("1.2" is 12000).
int64_t TenThousandths(const std::string& typed)
{
    const size_t point = typed.find('.');
    const std::string whole = typed.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : typed.substr(point + 1);
    fraction.resize(4, '0');
    return std::stoll(whole.empty() ? "0" : whole) * 10000 + std::stoll(fraction);
}

struct Typed
{
    const char* Length;
    const char* Width;
    const char* Step;
    int64_t PointsEachWay; // grid points along each axis, as the area's half holds whole steps
};

// The grid points, each as (X, Y) from whole numbers: along the axis with the most steps the
// step typed, along the other the step that gives it as many; points at whole steps about
// the centre, as far as the half size takes whole steps.
std::vector<std::pair<double, double>> Expected(const Typed& t)
{
    const int64_t l = TenThousandths(t.Length), w = TenThousandths(t.Width), g = TenThousandths(t.Step);
    const int64_t longer = std::max(l, w);
    const int64_t reach = longer / (2 * g); // whole steps in half the longer size
    std::vector<std::pair<double, double>> points;
    for (int64_t i = -reach; i <= reach; ++i)
        for (int64_t j = -reach; j <= reach; ++j)
            // Along an axis of size s the step is g x s / longer: the point is
            // s / 2 + k g s / longer = s (longer + 2 k g) / (2 longer).
            points.push_back({double(l * (longer + 2 * i * g)) / double(2 * longer) / 10000.0,
                              double(w * (longer + 2 * j * g)) / double(2 * longer) / 10000.0});
    return points;
}

std::vector<std::pair<double, double>> Walked(const ScanGrid& grid,
                                              std::vector<std::pair<int64_t, int64_t>>* steps)
{
    std::vector<std::pair<double, double>> points{{grid.X(0), grid.Y(0)}};
    SpiralWalk walk;
    if (steps) steps->push_back({0, 0});
    while (walk.Next(grid))
    {
        points.push_back({grid.X(walk.I), grid.Y(walk.J)});
        if (steps) steps->push_back({walk.I, walk.J});
    }
    return points;
}

} // namespace

TEST(ScanGrid, EveryPointOfTheAreaAtTheStepTypedIsWalkedOnce)
{
    const Typed cases[] = {
        // Sizes a whole number of steps (an even number puts the outermost points on the edges).
        {"1", "1", "0.2", 5},
        {"1.2", "1.2", "0.3", 5},
        {"2", "2", "0.2", 11},
        {"3", "3", "0.3", 11},
        {"3", "3", "0.1", 31},
        {"1", "1", "0.25", 5},
        {"5", "5", "0.25", 21},
        {"4", "4", "1", 5},
        {"10", "10", "0.1", 101},
        {"6", "6", "1.2", 5},
        {"2.4", "2.4", "1.2", 3},
        {"7", "7", "0.2", 35},
        // Not a whole number of steps: the grid about the centre stops short of the edges.
        {"1", "1", "0.3", 3},
        {"10", "10", "1.2", 9},
        {"10", "10", "0.3", 33},
        {"1.1", "1.1", "0.2", 5},
        {"1", "1", "1.2", 1},
        {"9.9", "9.9", "0.25", 39},
        // Oblong areas: the shorter side's step shrinks to give it as many steps.
        {"10", "5", "1", 11},
        {"5", "10", "1", 11},
        {"6", "3", "0.3", 21},
        {"2.5", "1", "0.1", 25},
        {"1", "1.2", "0.3", 5},
        {"10", "1", "1.2", 9},
    };
    for (const Typed& t : cases)
    {
        SCOPED_TRACE(std::string(t.Length) + " x " + t.Width + ", grid " + t.Step);
        const double length = std::stod(t.Length), width = std::stod(t.Width);
        const auto [xStep, yStep] = ScanGrid::EqualSteps(length, width, std::stod(t.Step));
        const ScanGrid grid(length, width, xStep, yStep);
        std::vector<std::pair<int64_t, int64_t>> steps;
        const auto walked = Walked(grid, &steps);
        const auto expected = Expected(t);
        ASSERT_EQ(expected.size(), size_t(t.PointsEachWay * t.PointsEachWay)) << "the table's own count";
        EXPECT_EQ(grid.Points(), int64_t(expected.size()));
        ASSERT_EQ(walked.size(), expected.size());

        // Each expected point walked exactly once, and nothing else.
        std::vector<int> times(expected.size(), 0);
        for (const auto& p : walked)
        {
            size_t match = expected.size();
            for (size_t k = 0; k < expected.size(); ++k)
                if (std::abs(p.first - expected[k].first) < 1e-9 &&
                    std::abs(p.second - expected[k].second) < 1e-9)
                    match = k;
            ASSERT_LT(match, expected.size()) << "walked " << p.first << "," << p.second << ", no grid point";
            ++times[match];
            EXPECT_GE(p.first, -1e-9);
            EXPECT_LE(p.first, length + 1e-9);
            EXPECT_GE(p.second, -1e-9);
            EXPECT_LE(p.second, width + 1e-9);
        }
        for (size_t k = 0; k < expected.size(); ++k)
            EXPECT_EQ(times[k], 1) << expected[k].first << "," << expected[k].second;

        // From the centre, one grid step at a time.
        EXPECT_EQ(steps.front(), (std::pair<int64_t, int64_t>{0, 0}));
        for (size_t k = 1; k < steps.size(); ++k)
            EXPECT_EQ(std::abs(steps[k].first - steps[k - 1].first) +
                          std::abs(steps[k].second - steps[k - 1].second),
                      1)
                << "step " << k;
    }
}

// The walk goes round the centre as a square spiral, and a grid that holds more points along
// one axis than the other (never one the scan makes, whose axes have as many steps) is walked
// whole in the spiral's order, without the points outside it.
TEST(ScanGrid, TheWalkIsASquareSpiralFromTheCentre)
{
    std::vector<std::pair<int64_t, int64_t>> steps;
    Walked(ScanGrid(4, 4, 1, 1), &steps);
    const std::vector<std::pair<int64_t, int64_t>> spiral = {
        {0, 0},  {1, 0},   {1, 1},   {0, 1},   {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1},
        {2, -1}, {2, 0},   {2, 1},   {2, 2},   {1, 2},  {0, 2},  {-1, 2},  {-2, 2}, {-2, 1},
        {-2, 0}, {-2, -1}, {-2, -2}, {-1, -2}, {0, -2}, {1, -2}, {2, -2}};
    EXPECT_EQ(steps, spiral);

    steps.clear();
    Walked(ScanGrid(4, 1, 1, 1), &steps);
    EXPECT_EQ(steps, (std::vector<std::pair<int64_t, int64_t>>{{0, 0}, {1, 0}, {-1, 0}, {2, 0}, {-2, 0}}));
    steps.clear();
    Walked(ScanGrid(2, 4, 1, 1), &steps);
    EXPECT_EQ(steps, (std::vector<std::pair<int64_t, int64_t>>{{0, 0},
                                                               {1, 0},
                                                               {1, 1},
                                                               {0, 1},
                                                               {-1, 1},
                                                               {-1, 0},
                                                               {-1, -1},
                                                               {0, -1},
                                                               {1, -1},
                                                               {1, 2},
                                                               {0, 2},
                                                               {-1, 2},
                                                               {-1, -2},
                                                               {0, -2},
                                                               {1, -2}}));

    // No step, or none that is a number: the centre alone.
    for (const double step : {0.0, -1.0, double(NAN)})
        EXPECT_EQ(ScanGrid(4, 4, step, step).Points(), 1) << step;
}
