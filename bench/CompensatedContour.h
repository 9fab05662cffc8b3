#pragma once
// A closed contour of n short lines round a circle of radius 50 about the origin, cut
// inside with cutter radius compensation of 2 after a way in from the middle.
// radiusWord is how the program turns compensation on: "G41 P2" (Corvane's radius) or
// "G41.1 D4" (the reference interpreter's diameter).
#include <cmath>
#include <cstdio>
#include <string>

inline std::string CompensatedContour(int n, const char* radiusWord = "G41 P2")
{
    std::string text = std::string("G21 G90 G17 F1000\nG0 X0 Y0\n") + radiusWord + "\nG1 X50 Y0\n";
    char line[64];
    for (int i = 1; i <= n; ++i)
    {
        const double a = 6.283185307179586 * i / n;
        std::snprintf(line, sizeof line, "X%.4f Y%.4f\n", 50 * std::cos(a), 50 * std::sin(a));
        text += line;
    }
    return text + "G40\nG0 X0 Y0\nM2\n";
}
