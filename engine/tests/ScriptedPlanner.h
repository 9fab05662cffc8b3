#pragma once
// A planner that walks a scripted path, for the slot writer and fill loop tests:
// each Advance (one planner step, one ring slot) moves the current point to the
// next scripted point and makes its line the executing one; after the last point
// it is done.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support
{
struct ScriptedPlanner
{
    struct Point
    {
        double Pos[6];
        int32_t Line;
    };
    explicit ScriptedPlanner(std::vector<Point> points = {}) : Script(std::move(points)) {}

    void CurrentPoint(double out[6]) const
    {
        for (int i = 0; i < 6; ++i)
            out[i] = Current[i];
    }
    int Advance()
    {
        ++Advances;
        if (Paused || Next >= Script.size()) return 0;
        const Point& p = Script[Next++];
        for (int i = 0; i < 6; ++i)
            Current[i] = p.Pos[i];
        ExecLine = p.Line;
        return 0;
    }
    int32_t GetExecLineId() const { return ExecLine; }
    bool IsDone() const { return Next >= Script.size(); }
    bool IsPaused() const { return Paused; }
    int StopAtSegmentEndPending() const { return 0; }
    void FirstSegmentEndPose(double out[6]) const { CurrentPoint(out); }

    std::vector<Point> Script;
    size_t Next = 0;
    int32_t ExecLine = 0;
    double Current[6] = {};
    bool Paused = false;
    int Advances = 0;
};
} // namespace testing_support
