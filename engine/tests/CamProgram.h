#pragma once
// A milling program such as CAM software writes, generated to any length for tests and
// benchmarks: a header, a tool change, then passes of short feed moves mixed with
// centre-format and radius-format arcs, helical ramps, full circles, arcs in the XZ
// and YZ planes, parameters and expressions, rapids between passes, and M30. Every
// arc ends on its circle (to four decimals), so both Corvane's interpreter and other
// rs274 interpreters run it. The same lines come out for the same length.

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>

namespace testing_support
{
class CamProgramWriter
{
  public:
    explicit CamProgramWriter(int lines) : lines_(lines) {}

    std::string Text()
    {
        Line("%%");
        Line("(corvane test part: pocket and contour passes)");
        Line("G21 G90 G94 G17 G91.1 G40 G49 G80");
        Line("T1 M6");
        Line("S12000 M3");
        Line("#100=0.0");
        Line("G0 Z5.0000");
        Line("G0 X%.4f Y%.4f", x_, y_);
        Line("G1 Z%.4f F300", z_);
        Line("G1 F1200");
        while (count_ < lines_ - 3)
            Step();
        Line("G0 Z5.0000");
        Line("M5");
        Line("M30");
        return text_;
    }

  private:

    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char buffer[160];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        text_ += buffer;
        text_ += '\n';
        ++count_;
    }

    // Deterministic numbers in [0, 1).
    double Next()
    {
        seed_ = seed_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(seed_ >> 11) / 9007199254740992.0;
    }

    // Keeps the tool over the part: a point outside 0..200 turns the walk back.
    double Steer(double v, double step) { return v + ((v + step < 0 || v + step > 200) ? -step : step); }

    // The arc's end on its circle, as the post rounds it; the position follows the
    // rounded end so that the next arc starts where this one ended.
    void Round(double& v) { v = std::round(v * 10000.0) / 10000.0; }

    void Step()
    {
        const double pick = Next();
        if (pick < 0.55)
        {
            x_ = Steer(x_, (Next() - 0.5) * 4.0);
            y_ = Steer(y_, (Next() - 0.5) * 4.0);
            Round(x_), Round(y_);
            if (Next() < 0.2)
            {
                z_ = -0.5 - Next() * 2.0;
                Round(z_);
                Line("G1 X%.4f Y%.4f Z%.4f", x_, y_, z_);
            }
            else
                Line("G1 X%.4f Y%.4f", x_, y_);
        }
        else if (pick < 0.83)
            Arc(Next() < 0.7 ? 0 : 1);
        else if (pick < 0.88)
            Helix();
        else if (pick < 0.895)
            FullCircle();
        else if (pick < 0.93)
            PlaneArc();
        else if (pick < 0.96)
        {
            Line("#100=[#100+0.0125]");
            x_ = Steer(x_, 1.0);
            Round(x_);
            Line("G1 X[%.4f+#100-#100] Y%.4f", x_, y_);
        }
        else if (pick < 0.98)
        {
            Line("G0 Z5.0000");
            x_ = 20 + Next() * 160, y_ = 20 + Next() * 160;
            Round(x_), Round(y_);
            Line("G0 X%.4f Y%.4f", x_, y_);
            Line("G1 Z%.4f F300", z_);
            Line("G1 F%d", 800 + static_cast<int>(Next() * 800));
        }
        else
            Line("G1 X%.4f Y%.4f F%d", x_, y_, 900 + static_cast<int>(Next() * 600));
    }

    // An arc in XY from the current point: centre format (I, J) or radius format (R).
    void Arc(int radiusFormat)
    {
        const double r = 1.0 + Next() * 9.0;
        const double start = Next() * 2 * std::numbers::pi;
        const double cx = x_ - r * std::cos(start), cy = y_ - r * std::sin(start);
        if (cx - r < 0 || cx + r > 200 || cy - r < 0 || cy + r > 200)
        {
            Line("G1 X%.4f Y%.4f", x_ = 100.0, y_ = 100.0);
            return;
        }
        const bool clockwise = Next() < 0.5;
        // Radius format stays below a half circle, as posts write it.
        const double sweep = (radiusFormat ? 0.2 + Next() * 2.5 : 0.2 + Next() * 5.5) * (clockwise ? -1 : 1);
        double ex = cx + r * std::cos(start + sweep), ey = cy + r * std::sin(start + sweep);
        Round(ex), Round(ey);
        if (radiusFormat)
            Line("G%d X%.4f Y%.4f R%.4f", clockwise ? 2 : 3, ex, ey, r);
        else
            Line("G%d X%.4f Y%.4f I%.4f J%.4f", clockwise ? 2 : 3, ex, ey, cx - x_, cy - y_);
        x_ = ex, y_ = ey;
    }

    // A helical ramp: one turn and a quarter down about a centre beside the tool.
    void Helix()
    {
        const double r = 2.0 + Next() * 3.0;
        if (x_ - 2 * r < 0 || y_ < r || y_ > 200 - r)
        {
            Line("G1 X%.4f Y%.4f", x_ = 100.0, y_ = 100.0);
            return;
        }
        const double zEnd = std::round((-0.5 - Next() * 2.0) * 10000.0) / 10000.0;
        // A half turn ends opposite the start, then a whole turn back to it.
        Line("G2 X%.4f Y%.4f Z%.4f I%.4f J0.0000", x_ - 2 * r, y_, (z_ + zEnd) / 2, -r);
        Line("G2 X%.4f Y%.4f Z%.4f I%.4f J0.0000", x_ - 2 * r, y_, zEnd, r);
        x_ -= 2 * r;
        Round(x_);
        z_ = zEnd;
    }

    void FullCircle()
    {
        const double r = 0.5 + Next() * 4.0;
        Line("G3 X%.4f Y%.4f I%.4f J0.0000", x_, y_, x_ + r > 200 ? -r : r);
    }

    // A quarter arc in the XZ or YZ plane (a fillet of a 3D finishing pass), and back.
    void PlaneArc()
    {
        const double r = 0.5 + Next() * 1.5;
        if (Next() < 0.5)
        {
            Line("G18");
            Line("G2 X%.4f Z%.4f I%.4f K0.0000", x_ + r, z_ + r, r);
            x_ += r;
        }
        else
        {
            Line("G19");
            Line("G3 Y%.4f Z%.4f J%.4f K0.0000", y_ + r, z_ + r, r);
            y_ += r;
        }
        z_ += r;
        Line("G17");
        z_ = -0.5 - Next() * 2.0;
        Round(z_);
        Line("G1 Z%.4f", z_);
    }

    int lines_;
    int count_ = 0;
    uint64_t seed_ = 0x5eed;
    double x_ = 100.0, y_ = 100.0, z_ = -1.0;
    std::string text_;
};

// About lines lines of the program (the last pass may run a few lines over).
inline std::string CamProgram(int lines)
{
    return CamProgramWriter(lines).Text();
}
} // namespace testing_support
