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
#include <charconv>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

    // Flat steps: from each X on, the top the step gives (the first from the far left). The
    // pressed tip lets go once it is 0.3 above every top within 0.3 of it.
    static Surface Steps(std::string name, std::vector<std::pair<double, double>> steps)
    {
        Surface s;
        s.Name = std::move(name);
        auto top = [steps](double x)
        {
            double h = steps.front().second;
            for (const auto& [from, height] : steps)
                if (x >= from) h = height;
            return h;
        };
        s.Top = top;
        s.Free = [steps, top](double x, double z)
        {
            double highest = std::max(top(x - 0.3), top(x + 0.3));
            for (const auto& step : steps)
                if (step.first > x - 0.3 && step.first < x + 0.3) highest = std::max(highest, step.second);
            return z > highest + 0.3;
        };
        s.Outline.push_back({-50, steps.front().second});
        for (size_t i = 1; i < steps.size(); ++i)
        {
            s.Outline.push_back({steps[i].first, steps[i - 1].second});
            s.Outline.push_back({steps[i].first, steps[i].second});
        }
        s.Outline.push_back({50, steps.back().second});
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

namespace probe_test
{

// The grid points a scan's end text names, line by line: each line after the first names
// points as "(X,Y): x,y; x,y" or, for many, "by rows: Y y: X x, x to x; Y ..." where "a to b"
// stands for every grid point of the row from a to b.
struct NamedLine
{
    std::string Text;
    std::vector<std::pair<double, double>> Points;
};

inline std::vector<NamedLine> PointsNamed(const std::string& text,
                                          const std::vector<std::pair<double, double>>& grid)
{
    std::vector<NamedLine> named;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line); // the first line says what ended and counts
    // Probe writes its numbers in the C locale, whatever the user's is.
    auto number = [](const std::string& s, size_t& at)
    {
        double v = 0;
        const auto read = std::from_chars(s.data() + at, s.data() + s.size(), v);
        at = size_t(read.ptr - s.data()) + (read.ec == std::errc() ? 0 : 1);
        return v;
    };
    auto starts = [](const std::string& s, size_t at, const char* word)
    { return s.compare(at, std::strlen(word), word) == 0; };
    while (std::getline(in, line))
    {
        NamedLine n{line, {}};
        if (size_t at = line.find("(X,Y): "); at != std::string::npos)
        {
            at += 7;
            while (at < line.size())
            {
                const double x = number(line, at);
                ++at; // ','
                const double y = number(line, at);
                n.Points.push_back({x, y});
                if (!starts(line, at, "; ")) break;
                at += 2;
            }
        }
        else if (size_t at = line.find("by rows: "); at != std::string::npos)
        {
            at += 9;
            while (at < line.size() && starts(line, at, "Y "))
            {
                at += 2;
                const double y = number(line, at);
                at += 4; // ": X "
                for (;;)
                {
                    const double from = number(line, at);
                    double to = from;
                    if (starts(line, at, " to "))
                    {
                        at += 4;
                        to = number(line, at);
                    }
                    for (const auto& g : grid)
                        if (std::abs(g.second - y) < 1e-3 && g.first > from - 1e-3 && g.first < to + 1e-3)
                            n.Points.push_back(g);
                    if (!starts(line, at, ", ")) break;
                    at += 2;
                }
                if (!starts(line, at, "; ")) break;
                at += 2;
            }
        }
        named.push_back(n);
    }
    return named;
}

// A scan's digitise file and its end text judged together. depthTouches are the points the
// scan's probes down to the depth wrote (the engine's record, as each was taken): each must be
// a line of the file at a grid point. Every grid point has such a line or is named by the text,
// never both and never twice; the text's count of the grid points in the file is right; only a
// text that names none says the scan is complete. With positions, every point of the file is
// judged against the part as JudgeScan does.
inline std::vector<std::string> JudgeFileAndText(const std::string& file, const std::string& text,
                                                 const Surface& part,
                                                 const std::vector<std::pair<double, double>>& grid,
                                                 const std::vector<std::array<double, 3>>& depthTouches,
                                                 double tolerance, double step, bool positions)
{
    std::vector<std::string> faults;
    if (positions) faults = JudgeScan(file, part, {}, tolerance, step);
    std::vector<std::array<double, 3>> lines;
    {
        std::istringstream in(file);
        for (std::string line; std::getline(in, line);)
        {
            std::array<double, 3> p{};
            if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &p[0], &p[1], &p[2]) == 3) lines.push_back(p);
        }
    }
    auto near = [](double a, double b) { return std::abs(a - b) < 1e-3; };
    auto atGrid = [&](const std::array<double, 3>& p, const std::pair<double, double>& g)
    { return std::abs(p[0] - g.first) <= 2 * step && std::abs(p[1] - g.second) <= 2 * step; };
    for (const auto& t : depthTouches)
    {
        const std::string at = std::to_string(t[0]) + "," + std::to_string(t[1]) + "," + std::to_string(t[2]);
        if (std::none_of(lines.begin(), lines.end(),
                         [&](const auto& l) {
                             return std::abs(l[0] - t[0]) + std::abs(l[1] - t[1]) + std::abs(l[2] - t[2]) <
                                    1e-4;
                         }))
            faults.push_back("the touch down to the depth at " + at + " is not in the file");
        if (std::none_of(grid.begin(), grid.end(), [&](const auto& g) { return atGrid(t, g); }))
            faults.push_back("the touch down to the depth at " + at + " is at no grid point");
    }
    const auto named = PointsNamed(text, grid);
    size_t inFile = 0;
    for (const auto& g : grid)
    {
        const bool there = std::any_of(depthTouches.begin(), depthTouches.end(),
                                       [&](const auto& t) { return atGrid(t, g); });
        int times = 0;
        for (const NamedLine& n : named)
            times += int(std::count_if(n.Points.begin(), n.Points.end(),
                                       [&](const auto& p)
                                       { return near(p.first, g.first) && near(p.second, g.second); }));
        const std::string at = std::to_string(g.first) + "," + std::to_string(g.second);
        inFile += there;
        if (there && times > 0)
            faults.push_back("grid point " + at + " is in the file and named by the text");
        if (!there && times == 0) faults.push_back("grid point " + at + " is neither in the file nor named");
        if (times > 1) faults.push_back("grid point " + at + " is named " + std::to_string(times) + " times");
    }
    for (const NamedLine& n : named)
        for (const auto& p : n.Points)
            if (std::none_of(grid.begin(), grid.end(),
                             [&](const auto& g)
                             { return near(p.first, g.first) && near(p.second, g.second); }))
                faults.push_back("named " + std::to_string(p.first) + "," + std::to_string(p.second) +
                                 ", no grid point");
    // Only a whole scan is called complete; any other end counts the file's grid points.
    const std::string first = text.substr(0, text.find('\n'));
    const bool complete = text == "Sequence complete..!";
    const bool notComplete = first.find("not complete") != std::string::npos;
    if ((complete || !notComplete) != (inFile == grid.size()))
        faults.push_back("the text \"" + first + "\" for a file with " + std::to_string(inFile) + " of " +
                         std::to_string(grid.size()) + " grid points");
    const std::string holds = "the digitise file holds " + std::to_string(inFile) + " of " +
                              std::to_string(grid.size()) + " grid points.";
    if (!complete && first.find(holds) == std::string::npos)
        faults.push_back("the text does not say \"" + holds + "\": " + first);
    return faults;
}

} // namespace probe_test
