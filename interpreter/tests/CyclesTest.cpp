// Canned cycles G73 and G81-G89 in the three planes, their refusals, and the lathe's
// turning-cycle set-up. Paths are written as the moves the cycle emits:
// "R x y z" rapid, "F x y z" feed, "D p" dwell, "f v" feed rate, spindle words and M0.

#include "InterpFixture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace
{

using Names = std::vector<std::string>;

constexpr double kDegToRad = 0.017453293; // the interpreter's own factor

std::string Number(double v)
{
    if (std::fabs(v) < 1e-9) v = 0.0;
    std::ostringstream out;
    out.precision(6);
    out << v;
    return out.str();
}

// The moves and machine calls of a line, stamps and mode switches left out.
std::string Path(const std::vector<EmittedOp>& ops)
{
    std::string path;
    auto add = [&](const std::string& item) { path += (path.empty() ? "" : "; ") + item; };
    for (const EmittedOp& op : ops)
    {
        const auto& v = op.Values;
        switch (op.Code)
        {
        case CmdStraightFeed:
        case CmdStraightTraverse:
        case CmdStraightProbe:
        {
            std::string item = op.Code == CmdStraightFeed ? "F" : op.Code == CmdStraightTraverse ? "R" : "P";
            for (int i = 0; i < 3; ++i)
                item += " " + Number(v[i]);
            if (v[3] != 0.0) item += " A" + Number(v[3]);
            add(item);
            break;
        }
        case CmdDwell:
            add("D " + Number(v[0]));
            break;
        case CmdSetFeedRate:
            add("f " + Number(v[0]));
            break;
        case CmdSpindleCW:
            add("CW");
            break;
        case CmdSpindleCCW:
            add("CCW");
            break;
        case CmdSpindleStop:
            add("STOP");
            break;
        case CmdProgramStop:
            add("M0");
            break;
        default:
            break;
        }
    }
    return path;
}

int CountOf(const std::vector<EmittedOp>& ops, int code)
{
    int n = 0;
    for (const EmittedOp& op : ops)
        n += op.Code == code;
    return n;
}

class CycleTest : public InterpTest
{
  protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        RunAll({"G21 F600", "G0 X0 Y0 Z1"});
    }
    std::string PathOf(const char* line)
    {
        EXPECT_EQ(Run(line), 0) << line;
        return Path(Ops);
    }
};

TEST_F(CycleTest, RetractLevelsAndTheRiseToR)
{
    EXPECT_EQ(PathOf("G90 G99 G81 X1 Y1 Z-0.5 R0.1"), "R 1 1 1; R 1 1 0.1; F 1 1 -0.5; R 1 1 0.1");
    EXPECT_EQ(TheSetup.PosZ, 0.1);
    // In exact stop, then back to the blended path; the end of the cycle follows.
    EXPECT_EQ(Ops.front().Code, CmdSetMotionControlMode);
    EXPECT_EQ(Ops.front().Values[0], 1.0);
    EXPECT_EQ(Ops[Ops.size() - 2].Values[0], 2.0);
    EXPECT_EQ(Ops.back().Code, CmdEndCannedCycle);
    EXPECT_EQ(TheSetup.ActiveMotion, G81);

    RunAll({"G80", "G0 X0 Y0 Z1"});
    EXPECT_EQ(PathOf("G98 G81 X1 Y1 Z-0.5 R0.1"), "R 1 1 1; R 1 1 0.1; F 1 1 -0.5; R 1 1 1");
    // Axis words alone repeat the cycle; R comes from the last cycle block.
    EXPECT_EQ(PathOf("X2"), "R 2 1 1; R 2 1 0.1; F 2 1 -0.5; R 2 1 1");
    RunAll({"G80"});
    EXPECT_EQ(PathOf("G81 X3 Z-0.5"), "R 3 1 1; R 3 1 0.1; F 3 1 -0.5; R 3 1 1");

    // From below R the tool first rises to R where it stands.
    RunAll({"G80", "G0 X0 Y0 Z-1"});
    EXPECT_EQ(PathOf("G98 G81 X1 Y1 Z-1.5 R0.1"), "R 0 0 0.1; R 1 1 0.1; F 1 1 -1.5; R 1 1 0.1");
}

TEST_F(CycleTest, IncrementalRowsKeepTheXYLevelsAbsolute)
{
    EXPECT_EQ(PathOf("G91 G99 G81 X1 Z-0.5 R0.1 L3"),
              "R 1 0 1; R 1 0 0.1; F 1 0 -0.5; R 1 0 0.1; "
              "R 2 0 0.1; F 2 0 -0.5; R 2 0 0.1; "
              "R 3 0 0.1; F 3 0 -0.5; R 3 0 0.1");
    EXPECT_EQ(TheSetup.PosX, 3.0);
    EXPECT_EQ(TheSetup.CannedRepeat, 3);

    // In YZ, R is above the start and the bottom below R: X (drilling) from 1.
    SetUp();
    RunAll({"G0 X1", "G19"});
    EXPECT_EQ(PathOf("G91 G98 G81 Y1 X-0.5 R0.1 L2"),
              "R 1.1 0 1; R 1.1 1 1; F 0.6 1 1; R 1.1 1 1; R 1.1 2 1; F 0.6 2 1; R 1.1 2 1");
    // In XZ: Y drills, the holes step along Z and X.
    SetUp();
    RunAll({"G18"});
    EXPECT_EQ(PathOf("G91 G99 G81 Z2 X1 Y-1 R0"), "R 1 0 3; F 1 -1 3; R 1 0 3");
}

TEST_F(CycleTest, PeckDepthsAndClearances)
{
    // Q0 in XY pecks 1.0 at a time; each peck rapids back down to 0.254 mm above.
    EXPECT_EQ(PathOf("G99 G83 X0 Y0 Z-2.5 R0 Q0"),
              "R 0 0 1; R 0 0 0; F 0 0 -1; R 0 0 0; R 0 0 -0.746; F 0 0 -2; R 0 0 0; R 0 0 -1.746; "
              "F 0 0 -2.5; R 0 0 0");
    // Every step of the pecks starts a new line id.
    EXPECT_EQ(CountOf(Ops, CmdPeckStep), 8);
    EXPECT_EQ(TheSetup.CannedPeck, 1.0);
    // Q-0.25 pecks 1.25.
    EXPECT_EQ(PathOf("G83 X0 Y0 Z-2.5 R0 Q-0.25"), "R 0 0 0; F 0 0 -1.25; R 0 0 0; R 0 0 -0.996; F 0 0 -2.5; R 0 0 0");
    // G73 breaks the chip by "G73PullBack" and pecks on from just above.
    EXPECT_EQ(PathOf("G73 X0 Y0 Z-2.5 R0 Q-1"),
              "R 0 0 0; F 0 0 -1; R 0 0 -0.9; R 0 0 -0.746; F 0 0 -2; R 0 0 -1.9; R 0 0 -1.746; F 0 0 -2.5; "
              "R 0 0 0");
    // In inches the clearance is 0.01.
    RunAll({"G80", "G20", "G0 Z1"});
    EXPECT_EQ(PathOf("G99 G83 X0 Y0 Z-1.5 R0 Q1"), "R 0 0 1; R 0 0 0; F 0 0 -1; R 0 0 0; R 0 0 -0.99; F 0 0 -1.5; R 0 0 0");
}

TEST_F(CycleTest, DwellSpindleAndBoringBodies)
{
    RunAll({"M3"});
    EXPECT_EQ(PathOf("G99 G82 X1 Y1 Z-1 R0 P0.5"), "R 1 1 1; R 1 1 0; F 1 1 -1; D 0.5; R 1 1 0");
    EXPECT_EQ(CountOf(Ops, CmdCycleStep), 1);
    EXPECT_EQ(PathOf("G84 X1 Y1 Z-1 R0"), "R 1 1 0; F 1 1 -1; STOP; CCW; F 1 1 0; STOP; CW");
    EXPECT_EQ(PathOf("G85 X1 Y1 Z-1 R0"), "R 1 1 0; F 1 1 -1; F 1 1 0");
    EXPECT_EQ(PathOf("G89 X1 Y1 Z-1 R0"), "R 1 1 0; F 1 1 -1; D 0.5; F 1 1 0");
    RunAll({"M4"});
    EXPECT_EQ(PathOf("G86 X1 Y1 Z-1 R0"), "R 1 1 0; F 1 1 -1; D 0.5; STOP; R 1 1 0; CCW");
    EXPECT_EQ(PathOf("G88 X1 Y1 Z-1 R0"), "R 1 1 0; F 1 1 -1; D 0.5; STOP; M0; CCW");
    RunAll({"M3", "G80", "G0 X0 Y0 Z1"});
    EXPECT_EQ(PathOf("G98 G87 X1 Y1 Z-3 R0.5 I0.5 J0 K-1"),
              "R 1 1 1; R 1 1 0.5; R 1.5 1 0.5; STOP; R 1.5 1 -3; R 1 1 -3; CW; F 1 1 -1; F 1 1 -3; STOP; "
              "R 1.5 1 -3; R 1.5 1 1; R 1 1 1; CW");
}

TEST_F(CycleTest, RepeatsRotaryWordsAndTheApproach)
{
    // L0 only positions: at the start level, or at R after rising to it.
    EXPECT_EQ(PathOf("G99 G81 X1 Y1 Z-0.5 R0.1 L0"), "R 1 1 1");
    EXPECT_EQ(TheSetup.CannedClear, -0.5);
    RunAll({"G80", "G0 Z-1"});
    EXPECT_EQ(PathOf("G99 G81 X2 Y2 Z-0.5 R0.1 L0"), "R 1 1 0.1; R 2 2 0.1");

    // A90: a rapid for G81, a feed for the other cycles, before the holes.
    RunAll({"G80", "G0 X0 Y0 Z1"});
    EXPECT_EQ(Run("G81 X1 Y1 Z-0.5 R0.1 A90"), 0);
    EXPECT_EQ(Path({Ops[0]}), "R 0 0 1 A90");
    EXPECT_EQ(Run("G82 X1 Y1 Z-0.5 R0.1 A45 P0"), 0);
    EXPECT_EQ(Path({Ops[0]}), "F 1 1 0.1 A45");

    // M46: in from the negative side at the clear level, the last stretch at a tenth
    // of the feed in force.
    RunAll({"G80", "G0 X0 Y0 Z1 A0", "M46 P0.05"});
    Host.CurrentFeedRate = 10.0; // units per second
    EXPECT_EQ(PathOf("G99 G81 X1 Y1 Z-0.5 R0.1"),
              "R 1 1 1; R 1 1 0.1; F 0.95 0.95 0.1; f 60; R 1 1 0.1; f 600; F 1 1 -0.5; R 1 1 0.1");
    // Over the same hole again there is nothing to approach.
    EXPECT_EQ(PathOf("X1"), "R 1 1 0.1; F 1 1 -0.5; R 1 1 0.1");
    // An F word in the block is the feed in force.
    EXPECT_EQ(PathOf("X2 F300"), "f 300; R 2 1 0.1; F 1.95 0.95 0.1; f 30; R 2 1 0.1; f 300; F 2 1 -0.5; R 2 1 0.1");
    // In YZ the approach comes from the negative side of Y and Z.
    RunAll({"G80", "G19", "G0 X1 Y0 Z0"});
    Host.CurrentFeedRate = 5.0;
    EXPECT_EQ(PathOf("G99 G81 X-1 Y1 Z1 R0.5"),
              "R 1 1 1; R 0.5 1 1; F 0.5 0.95 0.95; f 30; R 0.5 1 1; f 300; F -1 1 1; R 0.5 1 1");
}

TEST_F(CycleTest, PolarHoles)
{
    // A bolt circle: G91 G16 and L8 step 45 degrees round the polar centre (10, 10).
    RunAll({"G0 X10 Y10", "G16", "G0 X5 Y0"});
    ASSERT_EQ(Run("G91 G99 G81 Y45 Z-1 R0.5 L8"), 0);
    std::vector<std::pair<double, double>> holes;
    for (const EmittedOp& op : Ops)
        if (op.Code == CmdStraightFeed) holes.emplace_back(op.Values[0], op.Values[1]);
    ASSERT_EQ(holes.size(), 8u);
    for (int i = 0; i < 8; ++i)
    {
        const double a = (i + 1) * 45.0 * kDegToRad;
        EXPECT_NEAR(holes[i].first, 10.0 + 5.0 * std::cos(a), 1e-6) << i;
        EXPECT_NEAR(holes[i].second, 10.0 + 5.0 * std::sin(a), 1e-6) << i;
    }
    EXPECT_NEAR(TheSetup.PolarAngle, 360.0, 1e-9);
    // Absolute: a missing word keeps the last radius, as a move does.
    ASSERT_EQ(Run("G90 G81 Y90 Z-1 R0.5"), 0);
    EXPECT_EQ(Path({Ops[1]}), "R 10 15 0.5");
    EXPECT_EQ(TheSetup.PolarRadius, 5.0);
}

// A block taken up again after the run was cut short inside it: the setup stands where
// the block started, the machine somewhere on its path. The tool leaves along the
// drilling axis up to the level the cycle travels at to the hole it stands in, then that
// hole is drilled again whole and the rest follow, at the levels the block had: G98
// returns to the level the block started at, not to where the machine stood.
TEST_F(CycleTest, ResumedBlocksLeaveTheHoleAndKeepTheirLevels)
{
    struct Case
    {
        std::vector<const char*> before;
        const char* line;
        double start[3], at[3];
        const char* path;
    };
    const Case cases[] = {
        // Held in the second peck.
        {{},
         "G98 G83 X0 Y0 Z-2.5 R0 Q1",
         {0, 0, 1},
         {0, 0, -1.5},
         "R 0 0 1; R 0 0 1; R 0 0 0; F 0 0 -1; R 0 0 0; R 0 0 -0.746; F 0 0 -2; R 0 0 0; R 0 0 -1.746; "
         "F 0 0 -2.5; R 0 0 1"},
        // Standing where the block starts, below R: the block as it first ran.
        {{},
         "G98 G81 X1 Y1 Z-1.5 R0.1",
         {0, 0, -1},
         {0, 0, -1},
         "R 0 0 0.1; R 1 1 0.1; F 1 1 -1.5; R 1 1 0.1"},
        // On the way to the first hole.
        {{}, "G98 G81 X2 Y2 Z-0.5 R0.1", {0, 0, 1}, {1, 1, 1}, "R 2 2 1; R 2 2 0.1; F 2 2 -0.5; R 2 2 1"},
        // In the second hole of a row: the first is not drilled again; G99 travels at R.
        {{},
         "G91 G99 G81 X1 Z-0.5 R0.1 L3",
         {0, 0, 1},
         {2, 0, -0.3},
         "R 2 0 0.1; R 2 0 0.1; F 2 0 -0.5; R 2 0 0.1; R 3 0 0.1; F 3 0 -0.5; R 3 0 0.1"},
        // A hole of a modal cycle on a line of its own.
        {{"G98 G81 X1 Y1 Z-0.5 R0.1"},
         "X2",
         {1, 1, 1},
         {2, 1, -0.2},
         "R 2 1 1; R 2 1 1; R 2 1 0.1; F 2 1 -0.5; R 2 1 1"},
        // A bore is left at its feed, a tap turning backwards.
        {{"M3"},
         "G99 G85 X0 Y0 Z-1 R0",
         {0, 0, 1},
         {0, 0, -0.5},
         "F 0 0 1; R 0 0 1; R 0 0 0; F 0 0 -1; F 0 0 0"},
        {{"M3"},
         "G99 G84 X0 Y0 Z-1 R0",
         {0, 0, 1},
         {0, 0, -0.5},
         "STOP; CCW; F 0 0 1; STOP; CW; R 0 0 1; R 0 0 0; F 0 0 -1; STOP; CCW; F 0 0 0; STOP; CW"},
        // Back boring under the work: out to the offset point it came in by, then up.
        {{"M3"},
         "G98 G87 X1 Y1 Z-3 R0.5 I0.5 J0 K-1",
         {0, 0, 1},
         {1, 1, -2},
         "R 1.5 1 -2; R 1.5 1 1; R 1 1 1; R 1 1 0.5; R 1.5 1 0.5; STOP; R 1.5 1 -3; R 1 1 -3; CW; F 1 1 -1; "
         "F 1 1 -3; STOP; R 1.5 1 -3; R 1.5 1 1; R 1 1 1; CW"},
    };
    for (const Case& c : cases)
    {
        SetUp();
        for (const char* line : c.before)
            ASSERT_EQ(Run(line), 0) << line;
        TheSetup.PosX = c.start[0], TheSetup.PosY = c.start[1], TheSetup.PosZ = c.start[2];
        Host.Resuming = 1;
        std::copy(c.at, c.at + 3, Host.ResumeFrom);
        EXPECT_EQ(PathOf(c.line), c.path) << c.line;
        EXPECT_EQ(Host.Resuming, 0) << "for one line only";
    }
}

// Every refusal: status, trace, and nothing emitted or changed.
TEST_F(CycleTest, RefusedBlocksLeaveEverythingAsItWas)
{
    struct Case
    {
        std::vector<const char*> setup;
        const char* line;
        int code;
        const char* where;
    };
    const Case cases[] = {
        {{}, "G81 Z0.2 R0.1", 150, "convert_cycle_xy"},
        {{"G19"}, "G81 X0.2 R0.1", 148, "convert_cycle_yz"},
        {{"G18"}, "G81 Y0.2 R0.1", 149, "convert_cycle_zx"},
        {{"G19"}, "G81 Y1 Z1 R0.1", 191, "convert_cycle_yz"},
        {{"G18"}, "G81 X1 Z1 R0.1", 194, "convert_cycle_zx"},
        {{"G19"}, "G83 X-1 R0.1", 143, "convert_cycle_yz"},
        {{"G18"}, "G73 Y-1 R0.1", 143, "convert_cycle_zx"},
        {{"G19"}, "G82 X-1 R0.1", 73, "convert_cycle_yz"},
        {{"G19"}, "G86 X-1 R0.1", 74, "convert_cycle_yz"},
        {{"G18"}, "G88 Y-1 R0.1", 75, "convert_cycle_zx"},
        {{"G19"}, "G89 X-1 R0.1", 76, "convert_cycle_yz"},
        {{"G19"}, "G87 X-1 R0.1 J1 K1", 87, "convert_cycle_yz"},
        {{"G19"}, "G87 X-1 R0.1 I1 K1", 90, "convert_cycle_yz"},
        {{"G19"}, "G87 X-1 R0.1 I1 J1", 93, "convert_cycle_yz"},
        {{}, "G84 X1 Y1 Z-1 R0.5", 157, "convert_cycle_g84"},
        {{"M4"}, "G84 X1 Y1 Z-1 R0.5", 157, "convert_cycle_g84"},
        {{}, "G86 X1 Y1 Z-1 R0.5 P1", 158, "convert_cycle_g86"},
        {{}, "G87 X1 Y1 Z-1 R0.5 I1 J1 K1", 159, "convert_cycle_g87"},
        {{}, "G88 X1 Y1 Z-1 R0.5 P1", 160, "convert_cycle_g88"},
        {{}, "G83.1 X1 Y1 Z-1 R0.5", 32, "convert_cycle_xy"},
        {{"F0"}, "G81 X1 Y1 Z-1 R0.5", 41, "convert_cycle"},
        {{}, "G73 X1 Y1 Z-1 R0.5 Q0", ErrPeckDepth, "convert_cycle_xy"},
        {{"G19"}, "G83 X-1 R0.1 Q-1", ErrPeckDepth, "convert_cycle_yz"},
        {{"G18"}, "G73 Y-1 R0.1 Q0", ErrPeckDepth, "convert_cycle_zx"},
        {{}, "G81 X1 Y1 Z-1 R0.5 L-1", ErrRepeatNegative, "convert_cycle"},
        // a row of pecks too long for the command list is refused whole
        {{}, "G83 X1 Y1 Z-100 R0 Q0.001 A5", ErrCommandListFull, "CanonStraightFeed"},
        // a body error takes back the rapids to the hole before it
        {{"M3", "G81 X1 Y1 Z-1 R0.5 L0 G90"}, "G91 G84 X1 Z-1 R0.5 L2 M5", 157, "convert_cycle_g84"},
        {{"G16"}, "G81 X2 Y30 Z0.2 R0.1", 150, "convert_cycle_xy"},
    };
    for (const Case& c : cases)
    {
        SetUp();
        for (const char* line : c.setup)
            ASSERT_EQ(Run(line), 0) << line;
        const InterpSetup before = TheSetup;
        const uint8_t inCycle = Host.InCannedCycle;
        EXPECT_EQ(Run(c.line), c.code) << c.line;
        ASSERT_GE(TheSetup.TraceDepth, 1) << c.line;
        EXPECT_STREQ(TheSetup.Trace[0], c.where) << c.line;
        for (const EmittedOp& op : Ops)
            EXPECT_TRUE(op.Code == CmdSpindleStop || op.Code == CmdSetFeedRate) << c.line << " emitted " << op.Code;
        const double InterpSetup::*kept[] = {&InterpSetup::PosX,       &InterpSetup::PosY,
                                             &InterpSetup::PosZ,       &InterpSetup::PosA,
                                             &InterpSetup::CannedR,    &InterpSetup::CannedClear,
                                             &InterpSetup::CannedPeck, &InterpSetup::PolarAngle,
                                             &InterpSetup::PolarRadius};
        for (auto field : kept)
            EXPECT_EQ(TheSetup.*field, before.*field) << c.line;
        EXPECT_EQ(TheSetup.ActiveMotion, before.ActiveMotion) << c.line;
        EXPECT_EQ(Host.InCannedCycle, inCycle) << c.line;
    }
    // The full trace of a body error.
    SetUp();
    EXPECT_EQ(Run("G84 X1 Y1 Z-1 R0.5"), 157);
    EXPECT_EQ(TraceNames(), (Names{"convert_cycle_g84", "convert_cycle_xy", "convert_cycle", "convert_motion",
                                   "convert_g", "execute_block", "rs274ngc_execute"}));
    // A plane the record does not know.
    SetUp();
    TheSetup.Plane = 0;
    EXPECT_EQ(Run("G81 X1 Y1 Z-1 R0.5"), 34);
    TheSetup.Plane = PlaneXY;
    TheSetup.Incremental = 2;
    EXPECT_EQ(Run("G81 X1 Y1 Z-1 R0.5"), 31);
}

TEST_F(CycleTest, LatheG73IsATurningCycleInXZ)
{
    Host.MillMachine = 0;
    RunAll({"G18"});
    ASSERT_EQ(Run("G73 X1 Z-1 Q0.2"), 0);
    EXPECT_EQ(Path(Ops), "");
    const auto macro = std::find_if(Ops.begin(), Ops.end(), [](auto& op) { return op.Code == CmdRunMacro; });
    ASSERT_NE(macro, Ops.end());
    EXPECT_EQ(macro->Values[0], 1073.0);
    EXPECT_EQ(Ops.back().Code, CmdEndCannedCycle);
    EXPECT_EQ(TheSetup.CannedPeck, 0.2);
    EXPECT_EQ(TheSetup.PosZ, 1.0);
    // A set-up that fails stops the run with its message.
    EXPECT_EQ(Run("G73 Z-1"), InterpRefused);
    EXPECT_EQ(Status, "Missing X (End X) on Turn Cycle");
    EXPECT_TRUE(Ops.empty());
    // In XY a lathe pecks like a mill.
    RunAll({"G17"});
    EXPECT_EQ(PathOf("G99 G73 X0 Y0 Z-0.5 R0 Q1"), "R 0 0 1; R 0 0 0; F 0 0 -0.5; R 0 0 0");
}

// The turning set-up: the words a block gives, the machine's defaults for the rest.
TEST_F(InterpTest, TurningCycleSetUp)
{
    Host.MillMachine = 0;
    Host.Turning = {3.0, 0.11, 0.12, 0.13, 0.14, 0.15, 0.16, 0.17, 0.18};
    TheSetup.PosX = 0.75;
    TheSetup.PosZ = 2.0;
    TheSetup.FeedKind = 2;
    struct Case
    {
        const char* line;
        bool diameter;
        std::vector<std::pair<double TurnParams::*, double>> values;
        int macro;
    };
    using T = TurnParams;
    const Case cases[] = {
        // the reader halves the diameter word and the set-up doubles it back
        {"G76 X0.8 Z-1 P0.0625", true,
         {{&T::EndX, 0.8}, {&T::EndZ, -1}, {&T::Lead, 0.0625}, {&T::FirstPass, 0.11}, {&T::XStart, 1.5},
          {&T::ClearX, 0.15}, {&T::ClearZ, 0.16}, {&T::InFeed, 0.13}, {&T::MinDepth, 0.18}, {&T::ZStart, 2.0},
          {&T::Chamfer, 0.14}, {&T::DepthLastPass, 0.17}},
         1076},
        {"G76 X0.8 Z-1 P0.1 C0.3 H0.02 I29 J0.001 K1 L1.5 B0.01 R1", false,
         {{&T::ClearX, 0.3}, {&T::ClearZ, 0.3}, {&T::FirstPass, 0.02}, {&T::InFeed, 29}, {&T::MinDepth, 0.001},
          {&T::ZStart, 1}, {&T::Chamfer, 1.5}, {&T::DepthLastPass, 0.01}, {&T::XStart, 1}},
         1076},
        {"G83 Z-1 Q0.1", false, {{&T::EndX, 0}, {&T::InFeed, 0.1}, {&T::ClearZ, 0}, {&T::ClearX, 0}}, 1083},
        {"G83 Z-1 Q0.1 R0.2 C0.4", false, {{&T::ClearZ, 0.2}, {&T::ClearX, 0.4}}, 1083},
        // Q sets the spring passes and the Z clearance
        {"G77 X1 Z-1 Q2.7", false, {{&T::ClearZ, 2.7}, {&T::CutDepth, 0.12}, {&T::Lead, -1}}, 1077},
        {"G77 X1 Z-1 H0.05", false, {{&T::ClearZ, 0.16}, {&T::CutDepth, 0.05}}, 1077},
        {"G81 X1 Z-1", false, {}, 1081},
        {"G100 X1 Z-1", false, {}, 1100},
    };
    for (const Case& c : cases)
    {
        TheSetup.DiameterMode = c.diameter;
        TheSetup.Turn = TurnParams{};
        ASSERT_EQ(Run(c.line), 0) << c.line;
        ASSERT_EQ(Codes(Ops), (std::vector<int>{CmdRunMacro, CmdEndCannedCycle})) << c.line;
        EXPECT_EQ(Ops[0].Values, (std::vector<double>{double(c.macro), 0, 0, 0})) << c.line;
        for (const auto& [field, value] : c.values)
            EXPECT_NEAR(TheSetup.Turn.*field, value, 1e-12) << c.line;
        EXPECT_EQ(TheSetup.TurnBlockCopy.Motion, TheSetup.Block.Motion) << c.line;
    }
    TheSetup.DiameterMode = 0;
    RunAll({"G77 X1 Z-1 Q2.7"});
    EXPECT_EQ(TheSetup.Turn.SpringPasses, 2);
    RunAll({"G77 X1 Z-1 Q-3"});
    EXPECT_EQ(TheSetup.Turn.SpringPasses, 0);
    RunAll({"G77 X1 Z-1"});
    EXPECT_EQ(TheSetup.Turn.SpringPasses, 3);
    EXPECT_EQ(TheSetup.Turn.Taper[0], 0.0);
    RunAll({"G77 X1 Z-1 T5"});
    EXPECT_EQ(TheSetup.Turn.Taper[0], 5.0);

    const std::pair<const char*, const char*> missing[] = {
        {"G76 X0.8 Z-1", "No Lead Pitch specified in G76"},
        {"G83 Z-1", "Missing Q (peck depth) on G83 Turn Cycle"},
        {"G77 Z-1", "Missing X (End X) on Turn Cycle"},
        {"G77 Q1", "Missing X (End X) on Turn Cycle"},
        {"G77 X1", "Missing Z (EndZ) on Turn Cycle"},
    };
    for (const auto& [line, text] : missing)
    {
        EXPECT_EQ(Run(line), InterpRefused) << line;
        EXPECT_EQ(Status, text);
        EXPECT_TRUE(Ops.empty()) << line;
        EXPECT_EQ(TraceNames(), (Names{"prepare_turn_cycle", "convert_motion", "convert_g", "execute_block",
                                       "rs274ngc_execute"}));
    }
}

} // namespace

// The turning macros are told apart from any action code, the extremes of an int included.
TEST(TurningMacros, AreToldApartFromAnyCode)
{
    EXPECT_TRUE(IsTurningMacro(1076));
    EXPECT_TRUE(IsTurningMacro(1073));
    EXPECT_FALSE(IsTurningMacro(76));
    for (int code : {std::numeric_limits<int>::min(), -1, 0, 2000, std::numeric_limits<int>::max()})
        EXPECT_FALSE(IsTurningMacro(code)) << code;
}
