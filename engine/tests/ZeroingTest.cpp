// Zeroing: the current work offset rewritten through G10 L2 so that the axis DROs read
// 0 where the machine stands, with the G92 shift and the distance mode kept.
#include "RunRig.h"

#include "engine/DROValues.h"

#include <gtest/gtest.h>

#include <filesystem>

using testing_support::RunRig;

namespace
{
// A machine whose fixtures are kept at once ("OffPersist" without the shutdown question)
// in the profile's folder, standing at X12 Y7 Z-3.
struct ZeroRig
{
    ZeroRig()
    {
        ::ProfileName = "Mill";
        rig = std::make_unique<RunRig>(RunRig::Driver::Simulated, 100.0,
                                       [](XmlProfile& p)
                                       {
                                           p.WriteString("Preferences", "OffPersist", "1");
                                           p.WriteString("Preferences", "OffDialogs", "0");
                                       });
        std::filesystem::create_directories(rig->dir.File("Macros/Mill"));
        Run("G21 G90 G0 X12 Y7 Z-3");
    }
    ~ZeroRig() { ::ProfileName.clear(); }

    void Run(const std::string& line)
    {
        ASSERT_TRUE(rig->E().ExecuteLine(line, 0)) << line;
        ASSERT_TRUE(rig->RunToEnd());
    }
    // Ticks until what the zeroing queued has run and the readouts are fresh.
    void Settle()
    {
        ASSERT_TRUE(rig->RunToEnd());
        for (int i = 0; i < 3; ++i)
            rig->Tick();
    }
    double Dro(int axis) { return rig->E().DROs.GetDROValue(800 + axis); }
    std::vector<std::string> Lines() const { return rig->Executed; }

    std::unique_ptr<RunRig> rig;
};
} // namespace

// Zero All: every axis reads 0, by absolute offsets of the current fixture; in G91 the
// line runs between "G90" and "G91", and zeroing twice gives the same offsets.
TEST(Zeroing, ZeroAllMakesEveryAxisReadZero)
{
    for (const bool incremental : {false, true})
    {
        ZeroRig z;
        if (incremental) z.Run("G91");
        z.rig->Executed.clear();
        z.rig->E().ZeroAll();
        z.Settle();
        const std::string g10 = "G10L2P1X12.00000000Y7.00000000Z-3.00000000A0.00000000B0.00000000C0.00000000";
        const std::vector<std::string> expected =
            incremental ? std::vector<std::string>{"G90", g10, "G91"} : std::vector<std::string>{g10};
        EXPECT_EQ(z.Lines(), expected) << incremental;
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(z.Dro(axis), 0.0, 1e-9) << incremental << " axis " << axis;
        EXPECT_EQ(z.rig->E().Setup.Incremental, incremental ? 1 : 0);
        EXPECT_TRUE(z.rig->E().FixturesChanged);

        z.rig->Executed.clear();
        z.rig->E().ZeroAll();
        z.Settle();
        EXPECT_EQ(z.Lines(), expected) << "absolute offsets, never added to the old ones";
    }
}

// Zero Y with G92 Y1 in force: the fixture takes the rest, the shift stays, Y reads 0.
TEST(Zeroing, ZeroAxisKeepsTheG92Shift)
{
    ZeroRig z;
    z.Run("G92 Y1");
    z.Settle();
    EXPECT_NEAR(z.Dro(AxisY), 1.0, 1e-9);
    const double shift = z.rig->E().Setup.ShiftY;
    EXPECT_NEAR(shift, 6.0, 1e-9);
    z.rig->Executed.clear();
    z.rig->E().ZeroAxis(AxisY);
    z.Settle();
    EXPECT_EQ(z.Lines(), (std::vector<std::string>{"G10L2P1Y1.00000000"}));
    EXPECT_NEAR(z.Dro(AxisY), 0.0, 1e-9);
    EXPECT_NEAR(z.Dro(AxisX), 12.0, 1e-9) << "the other axes keep their readings";
    EXPECT_EQ(z.rig->E().Setup.ShiftY, shift);
}

// With the no-G92 display on (G92 X2 at X12 shifts X by 10, the DRO leaves that out):
// an X entry and Zero X act on the reading shown, at once and once their line has run.
TEST(Zeroing, TheNoG92DisplayEntersAndZeroesWhatItShows)
{
    ZeroRig z;
    z.Run("G92 X2");
    z.Settle();
    EXPECT_NEAR(z.Dro(AxisX), 2.0, 1e-9);
    z.rig->B().ToolPathOffline = 1; // the no-G92 display
    z.Settle();
    EXPECT_NEAR(z.Dro(AxisX), 12.0, 1e-9);
    z.rig->E().DROs.SetDROValue(10.0, 800);
    EXPECT_NEAR(z.Dro(AxisX), 10.0, 1e-9) << "read back at once";
    z.Settle();
    EXPECT_NEAR(z.Dro(AxisX), 10.0, 1e-9);
    z.rig->E().ZeroAxis(AxisX);
    z.Settle();
    EXPECT_NEAR(z.Dro(AxisX), 0.0, 1e-9);
    EXPECT_NEAR(z.rig->E().Setup.ShiftX, 10.0, 1e-9) << "the shift is kept";
    z.rig->B().ToolPathOffline = 0;
    z.Settle();
    EXPECT_NEAR(z.Dro(AxisX), -10.0, 1e-9) << "with the shift shown again";
}

// A lathe in diameter mode: X words are diameters, so the offset line carries twice
// the radius and X reads 0.
TEST(Zeroing, ALatheInDiameterModeZeroesItsDiameter)
{
    ZeroRig z;
    MotionEngine& e = z.rig->E();
    e.MillMachine = 0;
    e.Setup.DiameterMode = 1;
    z.rig->Executed.clear();
    e.ZeroAxis(AxisX);
    z.Settle();
    EXPECT_EQ(z.Lines(), (std::vector<std::string>{"G10L2P1X24.00000000"}));
    EXPECT_NEAR(z.Dro(AxisX), 0.0, 1e-9);
}

// With "OffPersist" the offsets are in "fixtures.dat" at once and a restart reads them.
TEST(Zeroing, OffsetsSurviveARestart)
{
    ZeroRig z;
    z.rig->E().ZeroAll();
    z.Settle();
    DriverBlock block;
    InterpSetup setup;
    ::InitInterpreter(setup);
    MotionEngine restarted(block, setup, *z.rig->profile);
    restarted.LoadFixtures();
    EXPECT_NEAR(restarted.Fixtures.Offset(AxisX, 1), 12.0, 1e-9);
    EXPECT_NEAR(restarted.Fixtures.Offset(AxisY, 1), 7.0, 1e-9);
    EXPECT_NEAR(restarted.Fixtures.Offset(AxisZ, 1), -3.0, 1e-9);
}

// Not while the machine runs: the status says so and no line is run.
TEST(Zeroing, NotWhileRunning)
{
    ZeroRig z;
    z.rig->Executed.clear();
    z.rig->B().RunState = RunRunning;
    z.rig->E().ZeroAll();
    EXPECT_EQ(z.rig->E().StatusLine(), "No Zeroing while Running. ");
    z.rig->E().SetStatus(" ");
    z.rig->E().ZeroAxis(AxisZ);
    EXPECT_EQ(z.rig->E().StatusLine(), "No Zeroing while Running. ");
    EXPECT_TRUE(z.Lines().empty());
    z.rig->B().RunState = RunIdle;
}

// A value written into an axis DRO reads back at once, before its G10 has gone through
// the queues, and stays so after it has: a touch-off macro that sets Z and then moves
// relative to the new reading moves from the new zero. The same while a move is still
// planned ahead of the G10.
TEST(Zeroing, AnAxisReadsWhatWasWrittenAtOnce)
{
    ZeroRig z;
    MotionEngine& e = z.rig->E();
    e.DROs.SetDROValue(5.0, 802);
    EXPECT_DOUBLE_EQ(z.Dro(2), 5.0);
    z.rig->Tick();
    EXPECT_DOUBLE_EQ(z.Dro(2), 5.0);
    z.Run("G0 Z" + std::to_string(z.Dro(2) + 2.0));
    z.Settle();
    EXPECT_NEAR(z.Dro(2), 7.0, 1e-9);
    EXPECT_NEAR(e.MachinePosition[2], -1.0, 1e-3) << "two units above where Z was set";

    // Behind a move still to run: the write is read back at once, and the move ends
    // where the program sent it, in the old frame.
    ASSERT_TRUE(e.ExecuteLine("G0 X20", 0));
    e.DROs.SetDROValue(0.0, 800);
    EXPECT_NEAR(z.Dro(0), 0.0, 1e-9);
    z.Settle();
    EXPECT_NEAR(e.MachinePosition[0], 20.0, 1e-3);
    EXPECT_NEAR(z.Dro(0), 8.0, 1e-3) << "the zero stays where X stood when it was set";
}
