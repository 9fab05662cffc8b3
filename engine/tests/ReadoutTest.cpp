// The readouts of a real run: a program loaded and run on the virtual motion device,
// on its manual clock at real time (one tick of 100 ms runs 2500 kernel periods at
// 25 kHz), read through the DRO registry as the screens read them.
#include "RunRig.h"

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

using testing_support::RunRig;

namespace
{
constexpr int64_t PeriodsPerTick = 2500; // 100 ms at 25 kHz

struct Reading
{
    int Dro;
    std::function<double(MotionEngine&)> Expected; // from what the machine does
    double Tolerance;
};

void ReadAll(MotionEngine& e, const char* when, std::initializer_list<Reading> readings)
{
    for (const Reading& r : readings)
        EXPECT_NEAR(e.DROs.GetDROValue(r.Dro), r.Expected(e), r.Tolerance) << "DRO " << r.Dro << " " << when;
}
} // namespace

TEST(Readouts, ReadDuringARunOnTheVirtualDevice)
{
    RunRig rig(RunRig::Driver::VirtualDevice, 100.0,
               [](XmlProfile& p)
               {
                   for (int a = 0; a < 6; ++a)
                   {
                       const std::string n = std::to_string(a);
                       p.WriteInt("Preferences", "Motor" + n + "Active", 1);
                       p.WriteString("Preferences", "Steps" + n, "100");
                   }
                   p.WriteInt("Preferences", "M0RefHome", 1234); // steps
                   p.WriteInt("Preferences", "M2RefHome", -500);
               });
    MotionEngine& e = rig.E();
    DriverBlock& b = rig.B();
    for (int a = 0; a < 6; ++a)
    {
        e.AxisMaxVelocity[a] = 100.0;
        e.AxisAcceleration[a] = 1000.0;
    }
    // The machine stands at X -5 when the program is loaded.
    b.Axes[AxisX].Position = -500;
    b.ResyncRequest = 1;
    rig.Tick();
    ASSERT_TRUE(rig.Load(rig.Write("p.nc", "G21 G90 G17\nG1 X20 F600\nG1 Y5\nG0 X-3 Y0\n")));
    ASSERT_TRUE(rig.AtRest());

    // Loaded: the path's extents (end points X -3..20, Y 0..5, Z, A, B, C 0), the same
    // widened by where the machine stands, and the home positions the start-up read.
    auto is = [](double v) { return [v](MotionEngine&) { return v; }; };
    ReadAll(e, "after loading",
            {{4, is(-3), 1e-9},
             {5, is(0), 1e-9},
             {6, is(0), 1e-9},
             {7, is(0), 1e-9},
             {10, is(20), 1e-9},
             {11, is(5), 1e-9},
             {12, is(0), 1e-9},
             {15, is(0), 1e-9},
             {211, is(-5), 1e-9},
             {212, is(0), 1e-9},
             {214, is(20), 1e-9},
             {215, is(5), 1e-9},
             {33, is(12.34), 1e-9},
             {35, is(-5), 1e-9},
             {196, is(0), 1e-9},
             {806, is(0), 1e-9}});

    // Running the first move at 600 units per minute, in real time: the ring holds
    // what the device has still to run.
    e.ShowDistanceToGo = false;
    e.CycleStart();
    for (int tick = 0; tick < 12; ++tick)
    {
        e.Update();
        rig.device->Advance(PeriodsPerTick);
    }
    ASSERT_FALSE(RingEmpty(b));
    e.UpdatePositions();
    const double x = e.WorkPosition[AxisX];
    ASSERT_GT(x, 0.0);
    ASSERT_LT(x, 19.0);
    auto toGoX = [](MotionEngine& m) { return 20.0 - m.WorkPosition[AxisX]; };
    ReadAll(e, "in the first move",
            {{196, toGoX, 0.01},
             {197, is(0), 1e-9},
             {806, is(600), 6},
             {807, is(0), 1e-9},
             {808, is(0), 1e-9},
             {813, is(600), 6},
             {800, [](MotionEngine& m) { return m.WorkPosition[AxisX]; }, 1e-9}});
    e.ShowDistanceToGo = true; // the screen's distance-to-go switch
    ReadAll(e, "showing the distance to go", {{800, toGoX, 0.01}, {801, is(0), 1e-9}});
    e.ShowDistanceToGo = false;

    // To the end of the program, still in real time: nothing left to go, nothing moving.
    for (int tick = 0; tick < 400 && !(b.RunState == RunIdle && rig.AtRest() && !e.Run.EndOfRun); ++tick)
    {
        e.Update();
        rig.device->Advance(PeriodsPerTick);
    }
    ASSERT_TRUE(rig.AtRest());
    for (int tick = 0; tick < 3; ++tick)
    {
        e.Update();
        rig.device->Advance(PeriodsPerTick);
    }
    ReadAll(e, "at the end",
            {{196, is(0), 1e-9},
             {197, is(0), 1e-9},
             {806, is(0), 1e-9},
             {807, is(0), 1e-9},
             {813, is(0), 1e-9},
             {800, is(-3), 0.01},
             {801, is(0), 0.01}});
}
