// The machine after a drawing run: loading a program, drawing it again and simulating it
// leave the machine's unit, its offsets, its readouts and its arc plane as they were, and a
// unit switch keeps the length of every offset. Checked by where the next MDI line takes
// the machine, to the step, and again after the program is started anew.
#include "AxisRig.h"

#include "engine/ActionQueue.h"
#include "engine/DROValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

using testing_support::AxisRig;

namespace
{
constexpr int32_t StepsPerMm = static_cast<int32_t>(AxisRig::Steps);

// The inch program of the report: it starts with G20 and moves away from the work zero.
constexpr const char* InchProgram = "G20 G90\nG0 X1 Y1\nG1 X2 F10\nG1 Y2\nM30\n";

// A mill referenced on X, Y and Z, whose work zero the operator set at machine X18 Y16 (mm)
// with Zero X and Zero Y; the fixtures are kept at once and read again at a restart.
struct ZeroedMill
{
    ZeroedMill()
    {
        ::ProfileName = "Mill";
        std::filesystem::create_directories(dir.File("Macros/Mill"));
        Start();
        m->E().QueueAction(ActHomeMask, 0, 7);
        EXPECT_TRUE(m->Settle()) << "referencing";
        Mdi("G21 G90 G0 X18 Y16");
        m->E().ZeroAxis(AxisX);
        m->E().ZeroAxis(AxisY);
        EXPECT_TRUE(m->Settle());
    }
    ~ZeroedMill()
    {
        m.reset();
        ::ProfileName.clear();
    }
    void Start()
    {
        m = std::make_unique<AxisRig>(
            std::initializer_list<std::pair<const char*, const char*>>{{"Motor0Active", "1"},
                                                                       {"Motor1Active", "1"},
                                                                       {"Motor2Active", "1"},
                                                                       {"SoftLimit", "1"},
                                                                       {"M0Max", "100"},
                                                                       {"M1Max", "100"},
                                                                       {"M2Max", "20"},
                                                                       {"M0Min", "-5"},
                                                                       {"M1Min", "-5"},
                                                                       {"M2Min", "-20"},
                                                                       {"OffPersist", "1"},
                                                                       {"OffDialogs", "0"}},
            dir.Path());
    }
    // The program ends and is started again: what it saved is all the new one knows.
    void Restart()
    {
        m.reset();
        Start();
    }
    // An MDI line run to its end; the readouts are refreshed by the tick after.
    void Mdi(const std::string& line)
    {
        EXPECT_TRUE(m->E().ExecuteLine(line, 0)) << line;
        EXPECT_TRUE(m->Settle()) << line;
        m->Tick();
    }
    bool Load(const std::string& text) { return m->rig.Load(m->rig.Write("inch.tap", text)); }
    double Dro(int axis) { return DROValues(m->E()).GetDROValue(800 + axis); }

    // The machine in millimetres with the work zero at machine X18 Y16: the readouts say
    // where the tool stands, and MDI lines go where they say, to the step.
    void ExpectWorkZeroAtX18Y16(const std::string& after)
    {
        SCOPED_TRACE(after);
        MotionEngine& e = m->E();
        EXPECT_EQ(m->B().CurrentUnits, 0);
        EXPECT_EQ(e.Setup.Units, 0);
        EXPECT_NEAR(e.Setup.TotalOffset[AxisX], 18.0, 1e-9);
        EXPECT_NEAR(e.Setup.TotalOffset[AxisY], 16.0, 1e-9);
        EXPECT_NEAR(e.Fixtures.Offset(AxisX, 1), 18.0, 1e-9) << "the stored offset keeps its length";
        EXPECT_NEAR(e.Fixtures.Offset(AxisY, 1), 16.0, 1e-9);
        Mdi("G0 X10 Y5");
        EXPECT_EQ(m->Count(AxisX), 28 * StepsPerMm);
        EXPECT_EQ(m->Count(AxisY), 21 * StepsPerMm);
        EXPECT_NEAR(Dro(AxisX), 10.0, 1e-9);
        EXPECT_NEAR(Dro(AxisY), 5.0, 1e-9);
        Mdi("G0 X0 Y0");
        EXPECT_EQ(m->Count(AxisX), 18 * StepsPerMm);
        EXPECT_EQ(m->Count(AxisY), 16 * StepsPerMm);
        EXPECT_NEAR(Dro(AxisX), 0.0, 1e-9);
        EXPECT_NEAR(Dro(AxisY), 0.0, 1e-9);
        EXPECT_EQ(m->B().SoftLimitHit, 0);
    }

    testing_support::TempFolder dir;
    std::unique_ptr<AxisRig> m;
};
} // namespace

// Load, the drawing again (Regenerate) and Simulate each run the inch program without
// moving the machine: the machine stays in millimetres with its work zero where it was,
// and so it is after a restart.
TEST(WorkZero, DrawingOrSimulatingAnInchProgramLeavesTheWorkZeroWhereItWas)
{
    enum class After
    {
        Load,
        Redraw,
        Simulate
    };
    for (const After after : {After::Load, After::Redraw, After::Simulate})
    {
        const std::string name = after == After::Load     ? "load"
                                 : after == After::Redraw ? "redraw"
                                                          : "simulate";
        SCOPED_TRACE(name);
        ZeroedMill z;
        ASSERT_TRUE(z.Load(InchProgram));
        MotionEngine& e = z.m->E();
        if (after == After::Load)
        {
            // A drawing that takes many ticks: the readouts stay on the work zero at each.
            std::string longer = "G20 G90\n";
            for (int i = 0; i < 6000; ++i)
                longer += "G1 X1 Y1 F10\nG1 X2 Y2\n";
            ASSERT_TRUE(e.LoadFile(z.m->rig.Write("long.tap", longer + "M30\n")));
            int ticks = 0;
            for (; ticks < 1000 && e.ToolPathRegenerating; ++ticks)
            {
                z.m->Tick();
                ASSERT_NEAR(z.Dro(AxisX), 0.0, 1e-9) << "tick " << ticks;
                ASSERT_NEAR(z.Dro(AxisY), 0.0, 1e-9) << "tick " << ticks;
                ASSERT_EQ(z.m->B().CurrentUnits, 0) << "tick " << ticks;
            }
            EXPECT_GT(ticks, 2);
            ASSERT_EQ(e.ToolPathRegenerating, 0);
        }
        if (after == After::Redraw)
        {
            e.RegenerateToolPath();
            ASSERT_TRUE(z.m->TickUntil([&] { return e.ToolPathRegenerating == 0; }));
        }
        if (after == After::Simulate)
        {
            e.SimulateRun();
            ASSERT_TRUE(z.m->TickUntil([&] { return z.m->B().SimulationRun == 0 && z.m->AtRest(); }, 3000));
            EXPECT_EQ(z.m->Count(AxisX), 18 * StepsPerMm) << "a simulation moves nothing";
        }
        z.ExpectWorkZeroAtX18Y16(name);
        z.Restart();
        z.ExpectWorkZeroAtX18Y16(name + ", restarted");
    }
}

// The inch program run for real leaves the machine in inches at its end (X2 Y2 from the
// work zero, to the step). Then either G21 brings back millimetres with the offsets of the
// same length, which a restart finds so; or the program is started anew at once and comes
// up in its configured millimetres with the offsets as they were set.
TEST(WorkZero, AnInchRunKeepsTheOffsetsLengthThroughG21AndARestart)
{
    for (const bool g21First : {true, false})
    {
        SCOPED_TRACE(g21First ? "G21, then a restart" : "a restart at once");
        ZeroedMill z;
        ASSERT_TRUE(z.Load(InchProgram));
        MotionEngine& e = z.m->E();
        e.CycleStart();
        ASSERT_TRUE(z.m->TickUntil(
            [&] { return z.m->B().RunState == RunIdle && !e.Run.EndOfRun && z.m->AtRest(); }, 3000));
        EXPECT_EQ(z.m->B().CurrentUnits, 1);
        // 18 mm + 2 inch and 16 mm + 2 inch, to the step.
        EXPECT_EQ(z.m->Count(AxisX), 18 * StepsPerMm + static_cast<int32_t>(2 * 25.4 * StepsPerMm));
        EXPECT_EQ(z.m->Count(AxisY), 16 * StepsPerMm + static_cast<int32_t>(2 * 25.4 * StepsPerMm));
        z.m->Tick();
        EXPECT_NEAR(z.Dro(AxisX), 2.0, 1e-9);
        EXPECT_NEAR(e.Setup.TotalOffset[AxisX], 18.0 / 25.4, 1e-9);
        EXPECT_NEAR(e.Fixtures.Offset(AxisX, 1), 18.0 / 25.4, 1e-9) << "read in the program's unit";
        if (g21First)
        {
            z.Mdi("G21");
            z.ExpectWorkZeroAtX18Y16("G21 after the inch run");
        }
        z.Restart();
        z.ExpectWorkZeroAtX18Y16("restarted");
    }
}

// A loaded program that ends in G18 leaves the plane of the machine as it was (G17): an MDI
// arc after the load turns in XY, where the interpreter reads it, and Z stays put.
TEST(ArcPlane, AnMdiArcAfterLoadingAProgramInG18TurnsInXy)
{
    using testing_support::RunRig;
    RunRig m;
    ASSERT_TRUE(m.Load(m.Write("g18.tap", "G21 G90 G91.1\nG18\nG2 X10 Z0 I5 K0 F600\nM2\n")));
    EXPECT_EQ(m.E().ActivePlane, PlaneXY);
    m.SlotSteps.clear();
    ASSERT_TRUE(m.E().ExecuteLine("G21 G91.1 G2 X10 Y0 I5 J0 F600", 0));
    ASSERT_TRUE(m.RunToEnd());
    ASSERT_FALSE(m.SlotSteps.empty());
    int32_t highestY = 0, furthestZ = 0;
    for (const auto& s : m.SlotSteps)
    {
        highestY = std::max(highestY, s[AxisY]);
        furthestZ = std::max(furthestZ, std::abs(s[AxisZ]));
    }
    EXPECT_NEAR(highestY, 500, 2) << "clockwise from X0 over the top of the circle about X5, radius 5";
    EXPECT_EQ(furthestZ, 0);
    EXPECT_EQ(m.SlotSteps.back()[AxisX], 1000);
}
