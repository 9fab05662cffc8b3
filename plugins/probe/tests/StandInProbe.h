#pragma once
// A machine builder's stand-in probe and the judge of what a scan over it wrote.
//
// The part is a profile along X (the same at every Y): a floor at Z -3 with a wall at X 2.5
// up to a chosen top, a slope, or a flat floor. The tip presses once it is on or inside the
// part and lets go only 0.3 outside it (and, beside the wall's foot, only above the wall), so
// a retract by a 0.1 clearance leaves it pressed. The input follows the tip late by a time
// drawn afresh for each change. The device calls it every kernel period, on its own thread on
// the real clock, and the lag is counted in those periods: a thread that catches up on a busy
// machine lags no more.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace probe_test
{

struct Surface
{
    std::string Name;
    std::function<double(double x)> Top;            // height of the part at X
    std::function<bool(double x, double z)> Free;   // the pressed probe lets go here
    std::vector<std::pair<double, double>> Outline; // the profile in X, Z, as a polyline

    bool Inside(double x, double z) const { return z <= Top(x); }

    // How far (X, Z) lies from the part's outline.
    double Distance(double x, double z) const
    {
        double best = INFINITY;
        for (size_t i = 1; i < Outline.size(); ++i)
        {
            const auto [ax, az] = Outline[i - 1];
            const auto [bx, bz] = Outline[i];
            const double dx = bx - ax, dz = bz - az;
            if (dx == 0.0 && dz == 0.0) continue;
            const double t = std::clamp(((x - ax) * dx + (z - az) * dz) / (dx * dx + dz * dz), 0.0, 1.0);
            best = std::min(best, std::hypot(x - (ax + t * dx), z - (az + t * dz)));
        }
        return best;
    }

    // A floor at Z -3 and from X 2.5 on a wall up to top (the wall faces -X).
    static Surface Wall(double top)
    {
        Surface s;
        s.Name = top > -3 ? "wall up to Z " + std::to_string(top) : "flat floor";
        s.Top = [top](double x) { return x >= 2.5 ? top : -3.0; };
        s.Free = [top](double x, double z)
        {
            const double h = x >= 2.5 ? top : -3.0;
            return (z > h + 0.3 && (x < 2.2 || x >= 2.5)) || z > std::max(top, -3.0) + 0.3;
        };
        s.Outline = {{-50, -3}, {2.5, -3}, {2.5, top}, {50, top}};
        return s;
    }

    // Z = -3 + slope X.
    static Surface Slope(double slope)
    {
        Surface s;
        s.Name = "slope " + std::to_string(slope);
        s.Top = [slope](double x) { return -3.0 + slope * x; };
        s.Free = [slope](double x, double z) { return z > -3.0 + slope * x + 0.3; };
        s.Outline = {{-50, -3.0 - 50 * slope}, {50, -3.0 + 50 * slope}};
        return s;
    }
};

class StandInProbe
{
  public:
    // The input shows each change lagMinMs to lagMaxMs late.
    StandInProbe(double kernelHz, Surface surface, int lagMinMs = 10, int lagMaxMs = 30, unsigned seed = 68)
        : Part(std::move(surface)), PeriodsPerMs(kernelHz / 1000.0), LagMin(lagMinMs), LagMax(lagMaxMs),
          Random(seed)
    {
        Lag = NextLag();
    }

    bool operator()(double x, double, double z)
    {
        if (!Pressed && Part.Inside(x, z))
            Pressed = true;
        else if (Pressed && !Part.Inside(x, z) && Part.Free(x, z))
            Pressed = false;
        ++Period;
        if (Changes.empty() ? Pressed != Shown : Changes.back().second != Pressed)
            Changes.push_back({Period, Pressed});
        while (!Changes.empty() && Changes.front().first + Lag <= Period)
        {
            Shown = Changes.front().second;
            Changes.pop_front();
            Lag = NextLag();
        }
        return Shown;
    }

    const Surface Part;

  private:
    int64_t NextLag()
    {
        const int ms = LagMin + int(Random() % unsigned(LagMax - LagMin + 1));
        return int64_t(ms * PeriodsPerMs);
    }

    double PeriodsPerMs;
    int LagMin, LagMax;
    std::minstd_rand Random;
    bool Pressed = false, Shown = false;
    int64_t Period = 0, Lag = 0;
    std::deque<std::pair<int64_t, bool>> Changes;
};

// What a digitise file holds against the part it was taken from: every point where the tip
// can have touched it (on the outline, at most tolerance inside, as a late input lets the tip
// go on; never outside by more than a motor step), no touch written twice, and every grid
// point (a touch on the way down; a lateral touch may meet the part right at a grid point as
// well). Returns the faults found, one line each.
inline std::vector<std::string> JudgeScan(const std::string& file, const Surface& part,
                                          const std::vector<std::pair<double, double>>& grid,
                                          double tolerance, double step)
{
    std::vector<std::string> faults;
    std::vector<std::array<double, 3>> points;
    std::istringstream in(file);
    for (std::string line; std::getline(in, line);)
    {
        std::array<double, 3> p{};
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &p[0], &p[1], &p[2]) != 3)
        {
            faults.push_back("not a point: " + line);
            continue;
        }
        points.push_back(p);
        if (!part.Inside(p[0], p[2] - step))
            faults.push_back(line + " lies outside the part");
        else if (const double d = part.Distance(p[0], p[2]); d > tolerance)
            faults.push_back(line + " lies " + std::to_string(d) + " inside the part");
    }
    for (size_t i = 0; i < points.size(); ++i)
        for (size_t j = i + 1; j < points.size(); ++j)
            if (std::abs(points[i][0] - points[j][0]) < step / 2 &&
                std::abs(points[i][1] - points[j][1]) < step / 2 &&
                std::abs(points[i][2] - points[j][2]) < step / 2)
                faults.push_back("written twice: " + std::to_string(points[i][0]) + "," +
                                 std::to_string(points[i][1]) + "," + std::to_string(points[i][2]));
    for (const auto& g : grid)
    {
        const double gx = g.first, gy = g.second;
        const bool found =
            std::any_of(points.begin(), points.end(),
                        [&](const std::array<double, 3>& p)
                        { return std::abs(p[0] - gx) <= 2 * step && std::abs(p[1] - gy) <= 2 * step; });
        if (!found)
            faults.push_back("grid point " + std::to_string(gx) + "," + std::to_string(gy) + " missing");
    }
    return faults;
}

// The grid points of a scan from X, Y 0 over length x width with grid steps gx, gy about its
// centre.
inline std::vector<std::pair<double, double>> GridOf(double length, double width, double gx, double gy)
{
    std::vector<std::pair<double, double>> grid;
    const int nx = int(std::floor(length / 2 / gx + 1e-9)), ny = int(std::floor(width / 2 / gy + 1e-9));
    for (int i = -nx; i <= nx; ++i)
        for (int j = -ny; j <= ny; ++j)
            grid.push_back({length / 2 + i * gx, width / 2 + j * gy});
    return grid;
}

} // namespace probe_test
