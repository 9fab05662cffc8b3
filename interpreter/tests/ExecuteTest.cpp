// Status codes, the error trace, block checks, modal groups and the order in which
// a block is carried out.

#include "InterpFixture.h"

namespace
{

using Names = std::vector<std::string>;

TEST_F(InterpTest, ErrorTraceNamesEachFunctionInnermostFirst)
{
    // The division fails while the line is still being read, so the chain runs through
    // rs274ngc_read. A failure during execution passes through execute_block instead, as in the G2
    // case below.
    ASSERT_EQ(Run("G1 X[1/0]"), 10);
    EXPECT_EQ(TraceNames(),
              (Names{"execute_binary1", "execute_binary", "read_real_expression", "read_real_value", "read_x",
                     "read_one_item", "read_items", "parse_line", "rs274ngc_read", "rs274ngc_execute"}));
    // TraceDepth counts the names, and the entry just past the last one is an empty string that
    // ends the list.
    EXPECT_EQ(TheSetup.Trace[TheSetup.TraceDepth][0], '\0');

    // A parameter number above the user values leaves the older names in place.
    ASSERT_EQ(Run("X#15256"), 142);
    const Names names = TraceNames();
    // The ten names of the first failure stay at 0 to 9 and this one adds seven, from
    // read_real_value at 10 to rs274ngc_execute at 16.
    ASSERT_EQ(names.size(), 17u);
    EXPECT_EQ(names[0], "execute_binary1");
    EXPECT_EQ(names[10], "read_real_value");
    EXPECT_EQ(names[16], "rs274ngc_execute");

    // F1 gives the arc a feed rate, so that a zero feed cannot be what refuses the G2.
    ASSERT_EQ(Run("F1"), 0);
    ASSERT_EQ(Run("G2 X1"), 147);
    EXPECT_EQ(TraceNames(),
              (Names{"convert_arc", "convert_motion", "convert_g", "execute_block", "rs274ngc_execute"}));
}

TEST_F(InterpTest, ErrorTraceHoldsAtMostFortyEightNames)
{
    // Each bracket level passes through read_real_expression and read_real_value, so thirty levels
    // would give about 68 names, well over the limit.
    const std::string line = "X" + std::string(30, '[') + "1/0" + std::string(30, ']');
    ASSERT_EQ(Run(line.c_str()), 10);
    EXPECT_EQ(TheSetup.TraceDepth, 48);
    EXPECT_EQ(TheSetup.Trace[48][0], '\0');
    // When the trace is full the outer callers are dropped; the innermost name, where the error
    // arose, is kept.
    EXPECT_STREQ(TheSetup.Trace[0], "execute_binary1");
}

TEST_F(InterpTest, EmptyLinesAndActiveCodes)
{
    // A value no G code produces, so any refresh of the active codes would show.
    TheSetup.ActiveG[1] = 12345;
    for (const char* line : {"", "   \t", "/", "\r\n"})
    {
        EXPECT_EQ(Run(line), 0) << line;
        EXPECT_TRUE(Ops.empty());
    }
    EXPECT_EQ(TheSetup.ActiveG[1], 12345);
    // A reading failure leaves the active codes alone; an execution failure still
    // refreshes them.
    EXPECT_EQ(Run("G1 X1X2"), 117);
    EXPECT_EQ(TheSetup.ActiveG[1], 12345);
    // G20 is carried out before the move is refused for want of a feed rate, so a refused block
    // can still leave part of its effect: entry 5 shows G20 while the motion entry still shows
    // G80.
    EXPECT_EQ(Run("G20 G1 X1"), 41);
    EXPECT_EQ(TheSetup.ActiveG[5], 200);
    EXPECT_EQ(TheSetup.ActiveG[1], 800);
    RunAll({"G18 G91 G93 G59 P9 G61 G99"});
    // Entries are G codes times ten, such as 180 for G18, except entry 8, which holds the plain
    // number from G59 P9.
    const int expected[13] = {0, 800, -1, 180, 400, 200, 910, 930, 9, 490, 990, 610, 970};
    for (int i = 1; i < 13; ++i)
        EXPECT_EQ(TheSetup.ActiveG[i], expected[i]) << i;
}

TEST_F(InterpTest, InitInterpreterKeepsALathesFeedMode)
{
    // Set only once: the lathe pass has to leave the 2 in place for the mill pass to clear.
    TheSetup.FeedKind = 2;
    Host.MillMachine = 0;
    InitInterpreter();
    EXPECT_EQ(TheSetup.FeedKind, 2);
    Host.MillMachine = 1;
    InitInterpreter();
    EXPECT_EQ(TheSetup.FeedKind, 0);
    EXPECT_EQ(TheSetup.ActiveMotion, 800);
    EXPECT_EQ(TheSetup.ToolMax, 255);
    EXPECT_EQ(TheSetup.CompPointX, 1e-20);
}

TEST_F(InterpTest, InferredMotionFollowsTheLastStraightMove)
{
    // Ops holds the commands of the last line only, here the bare X2. After G80 such a line takes
    // up the last straight move, G1 here and G0 below, whereas axis words in the same block as G80
    // are refused.
    RunAll({"F10", "G1 X1", "G80", "X2"});
    EXPECT_EQ(Codes(Ops), (std::vector<int>{CmdStraightFeed}));
    RunAll({"G0 X0", "G80", "X3"});
    EXPECT_EQ(Codes(Ops), (std::vector<int>{CmdStraightTraverse}));
    // A motion mode stays in force for following axis words.
    RunAll({"G1 X1", "Y1"});
    EXPECT_EQ(Codes(Ops), (std::vector<int>{CmdStraightFeed}));
}

TEST_F(InterpTest, BlockRefusals)
{
    // Number limits are tried from just outside: G10 L2 turns down P0 and P256, and a fractional P
    // with a code of its own.
    const std::pair<const char*, int> cases[] = {
        {"G1 X1 G28", 63},
        {"G80 X1", 56},
        {"G92", 5},
        {"G80 G92", 5},
        {"G2 G68 R1", 63},
        {"G91 G53 X1", 61},
        {"G96", 200},
        {"G97", 201},
        {"G4", 72},
        {"G10 L3 P1", 99},
        {"G10 L2 P1.5", 138},
        {"G10 L2 P0", 139},
        {"G10 L2 P256", 139},
        {"G10 L1 P255", 139},
        {"G61.1", 24},
        {"M0 M3 M6 M8 M48", 163},
        {"G38.2 Z-1", 36},
        {"G77 X1", 36},
        {"G100 X1", 36},
        {"G68 X1", 202},
        {"G59.1", 29},
        {"G59 P0.5", 29},
        {"G59 P-0.5", 29},
        {"M98", 199},
    };
    for (const auto& [line, code] : cases)
    {
        // A fresh setup for each line keeps modes such as G91 or G68 from reaching the next case,
        // and F10 rules out a missing feed rate as the cause.
        SetUp();
        ASSERT_EQ(Run("F10"), 0);
        EXPECT_EQ(Run(line), code) << line;
    }
    // On a lathe G38.2 stays refused.
    SetUp();
    // G77 and G100 get the same 36 on a mill but run on a lathe, so G38.2 has to be tried there
    // separately.
    Host.MillMachine = 0;
    EXPECT_EQ(Run("G38.2 Z-1"), 36);
}

TEST_F(InterpTest, RotationOutsideTheXYPlaneSetsTheStatusText)
{
    // The G18 in the same block already counts when G68 is carried out.
    EXPECT_EQ(Run("G18 G68 R90"), -1);
    EXPECT_EQ(Status, "No Rotation out of XY Plane.");
    EXPECT_EQ(TheSetup.RotationAngle, 0.0);
}

TEST_F(InterpTest, RotationTurnsAbsoluteAndIncrementalWords)
{
    RunAll({"G68 A10 B0 R90", "G0 X20 Y0"});
    ASSERT_EQ(Ops.size(), 1u);
    // Turning (20, 0) through 90 degrees about zero gives (0, 20), and adding A10 and B0 gives
    // (10, 20). The tolerance leaves room for the interpreter's rounded degree factor, which puts
    // X off by almost 1e-6.
    EXPECT_NEAR(Ops[0].Values[0], 10.0, 1e-6);
    EXPECT_NEAR(Ops[0].Values[1], 20.0, 1e-6);
    // Incremental: X1 becomes Y1.
    RunAll({"G91 G0 X1"});
    EXPECT_NEAR(Ops[0].Values[0], 10.0, 1e-6);
    // Only the step (1, 0) is turned, into (0, 1), and added to the last position; A10 is not
    // added again.
    EXPECT_NEAR(Ops[0].Values[1], 21.0, 1e-6);
    RunAll({"G90 G69", "G0 X0 Y0"});
    // With the rotation still on, this X would come out as 10.
    EXPECT_EQ(Ops[0].Values[0], 0.0);
}

TEST_F(InterpTest, ExecutionOrderWithinABlock)
{
    TheSetup.SpindleTool = 0;
    // The words are deliberately out of order: feed and speed come first, then the spindle, then
    // the move, and M0 stops only after the move. T2 emits no command and just updates the record.
    RunAll({"M0 G1 X1 M3 T2 S1000 F100 (note)"});
    EXPECT_EQ(Codes(Ops), (std::vector<int>{CmdSetFeedRate, CmdSetSpindleSpeed, CmdSpindleCW, CmdStraightFeed,
                                            CmdProgramStop}));
    EXPECT_EQ(Status, "note");
    EXPECT_EQ(TheSetup.SelectedTool, 2);
    EXPECT_EQ(TheSetup.SpindleDir, 2);

    RunAll({"G96 S200"});
    EXPECT_EQ(Codes(Ops), (std::vector<int>{CmdCssOn, CmdSetSpindleSpeed, CmdSetSpindleSpeed}));
    EXPECT_EQ(Ops[1].Values[0], 200.0);
    EXPECT_EQ(TheSetup.SpindleMode, 960); // set when the command executes

    // G93 in the block leaves F to the move.
    RunAll({"G93 G1 X2 F2"});
    // If F were also set as an ordinary feed rate, a second CmdSetFeedRate would appear here.
    EXPECT_EQ(Codes(Ops), (std::vector<int>{CmdSetFeedRate, CmdStraightFeed}));
    EXPECT_EQ(Ops[0].Values[0], 2.0); // length 1 x F2
}

TEST_F(InterpTest, ModalCodesEmitTheirCommands)
{
    struct Case
    {
        const char* Line;
        std::vector<int> Codes;
        // Values of the first command only; left empty, they are not checked.
        std::vector<double> FirstValues;
    };
    const Case cases[] = {
        {"M9", {CmdMistOff, CmdFloodOff}, {}},
        {"M7 M3", {CmdSpindleCW, CmdMistOn}, {}},
        {"M8 M4", {CmdSpindleCCW, CmdFloodOn}, {}},
        {"M5", {CmdSpindleStop}, {}},
        {"G4 P2.5", {CmdDwell}, {2.5}},
        {"G61", {CmdSetMotionControlMode}, {1}},
        {"G64", {CmdSetMotionControlMode}, {2}},
        {"G19", {CmdSelectPlane}, {2}},
        {"G18", {CmdSelectPlane}, {3}},
        {"G65 P5", {CmdRunMacro}, {1005, 0, 0, 0}},
        {"G65", {}, {}},
        {"M49", {CmdDisableOverrides}, {}},
        {"M48", {}, {}},
        {"M98 P100 L3", {CmdCallSubroutine}, {100, 3}},
        {"M98 P100 Q2 L3", {CmdCallSubroutine}, {100, 2}},
        {"M98 (sub.tap)", {CmdCallSubroutine}, {-1, -1}},
        {"M99", {CmdReturnFromSubroutine}, {}},
        {"M50 P1 Q2 S3", {CmdSetSpindleSpeed, CmdRunMacro}, {3}},
        {"M1", {CmdOptionalStop}, {}},
        {"M96 P2", {}, {}},
        {"G12 I2", {CmdCircleCW}, {2}},
        {"G13 I2", {CmdCircleCCW}, {2}},
        {"G80", {CmdEndCannedCycle}, {}},
        {"G40", {CmdNoseCompOff}, {}},
        {"G20", {CmdUseLengthUnits}, {1}},
        {"G21", {CmdUseLengthUnits}, {0}},
    };
    // The lines share one setup and run in table order, so modes carry over from case to case, and
    // the checks after the loop read what M98 (sub.tap) and M96 P2 left behind.
    for (const Case& c : cases)
    {
        ASSERT_EQ(Run(c.Line), 0) << c.Line;
        EXPECT_EQ(Codes(Ops), c.Codes) << c.Line;
        if (!c.FirstValues.empty())
        {
            EXPECT_EQ(Ops[0].Values, c.FirstValues) << c.Line;
        }
    }
    EXPECT_EQ(Host.SubroutineName, "sub.tap");
    EXPECT_EQ(TheSetup.CutType, 2);
    RunAll({"M97"});
    EXPECT_EQ(Status, " No Infeed type specified in M97");
    RunAll({"G99.1 P5"});
    EXPECT_EQ(Host.SafeZHeight, 5.0);
    RunAll({"M47"});
    EXPECT_EQ(TheSetup.RepeatRequest, 1);
}

// G65 P n runs M(1000 + n); a P whose macro no M word could name is refused, never
// wrapped round into another macro number.
TEST_F(InterpTest, G65RefusesMacroNumbersNoMCodeCanName)
{
    // P98999 gives 99999, the highest number accepted, and P0.5 loses its fraction and gives 1000.
    // The last two values are too large for a 32-bit int, and 1e20 for a 64-bit one too, so the
    // range has to be checked before any conversion to an integer.
    const struct
    {
        const char* Line;
        int Status;
        double Macro; // 0: nothing emitted
    } cases[] = {
        {"G65 P98999", 0, 99999},     {"G65 P0.5", 0, 1000},        {"G65 P99000", 100, 0},
        {"G65 P10000000000", 100, 0}, {"G65 P[1e10*1e10]", 100, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Run(c.Line), c.Status) << c.Line;
        if (c.Macro == 0)
        {
            EXPECT_TRUE(Ops.empty()) << c.Line;
        }
        else
        {
            ASSERT_EQ(Codes(Ops), std::vector<int>{CmdRunMacro}) << c.Line;
            EXPECT_EQ(Ops[0].Values[0], c.Macro) << c.Line;
        }
    }
}

TEST_F(InterpTest, UnitsChangeConvertsPositionsAndOffsets)
{
    // G92 X0 at 25.4 mm leaves a shift of 25.4, which G20 turns into 1 inch, just as Y50.8 becomes
    // 2.
    RunAll({"G21", "G0 X25.4 Y50.8", "G92 X0", "G20"});
    EXPECT_EQ(Codes(Ops), (std::vector<int>{CmdUseLengthUnits}));
    EXPECT_NEAR(TheSetup.PosY, 2.0, 1e-12);
    EXPECT_NEAR(TheSetup.ShiftX, 1.0, 1e-12);
    RunAll({"G20"}); // again: the command, nothing else
    EXPECT_EQ(Codes(Ops), (std::vector<int>{CmdUseLengthUnits}));
    EXPECT_NEAR(TheSetup.PosY, 2.0, 1e-12);
    TheSetup.CompSide = 2;
    EXPECT_EQ(Run("G21"), 39);
}

TEST_F(InterpTest, UserOutputsFollowTheMotion)
{
    Host.SimulationFlag = 1;
    RunAll({"M10 P3", "M11 P3"});
    ASSERT_EQ(Sync.size(), 2u);
    EXPECT_EQ(Sync[0].Output, 3);
    EXPECT_EQ(Sync[0].On, 0);
    EXPECT_EQ(Sync[1].On, 1);
    // Unlike Ops, Sync keeps its entries from line to line, so the two already there fill it and
    // M11 P4 finds no room.
    SyncCapacity = 2;
    EXPECT_EQ(Run("M11 P4"), ErrSyncOutputFull);
}

TEST_F(InterpTest, SpindleSpeedInASimulationOnlyUpdatesTheRecord)
{
    Host.SimulationFlag = 1;
    RunAll({"S1000"});
    EXPECT_TRUE(Ops.empty());
    EXPECT_EQ(TheSetup.SpindleSpeed, 1000.0);
    // With G48 the S word sets the limit and leaves the speed at 1000.
    RunAll({"G48 S3000"});
    EXPECT_EQ(TheSetup.SpindleLimit, 3000.0);
    EXPECT_EQ(TheSetup.SpindleSpeed, 1000.0);
}

TEST_F(InterpTest, ProgramEnds)
{
    // A program end returns 1 rather than 0, so callers must not take every non-zero status for an
    // error.
    EXPECT_EQ(Run("M2"), 1);
    EXPECT_EQ(Codes(Ops), (std::vector<int>{CmdProgramEnd}));
    Host.M30SpinOff = 1;
    TheSetup.ShiftOffAtEnd = 1;
    RunAll({"M3 M7", "M8", "G0 X4", "G92 X10"});
    EXPECT_EQ(Run("M30"), 1);
    EXPECT_EQ(Codes(Ops), (std::vector<int>{CmdSetOriginOffsets, CmdSpindleStop, CmdMistOff, CmdFloodOff,
                                            CmdProgramEnd}));
    // G92 X10 renamed the position X4 as X10; dropping the shift at the end brings back 4.
    EXPECT_EQ(TheSetup.PosX, 4.0);
    EXPECT_EQ(TheSetup.Params[5211], 0.0);
    EXPECT_EQ(TheSetup.M30Seen, 1);
    // 10 stands for G1: the end of the program resets the motion mode, although the last move was
    // a G0.
    EXPECT_EQ(TheSetup.ActiveMotion, 10);
}

TEST_F(InterpTest, FullCommandListRefusesTheLineAndWritesNothing)
{
    RunAll({"G0 X1"});
    // The counts are set by hand and the interpreter is called directly, so the line meets a list
    // that is already full.
    Commands.OpCount = kCommandOpCapacity;
    Commands.ValueCount = 0;
    Commands.Ops[kCommandOpCapacity - 1] = 77;
    EXPECT_EQ(rs274ngc_execute("G0 X5"), ErrCommandListFull);
    EXPECT_EQ(Commands.OpCount, kCommandOpCapacity);
    EXPECT_EQ(TheSetup.PosX, 1.0); // the move did not happen
    Commands.OpCount = 10;
    // Now there are command slots to spare but only five value slots, fewer than the move needs;
    // running out of either is enough to refuse the line.
    Commands.ValueCount = kCommandValueCapacity - 5;
    EXPECT_EQ(rs274ngc_execute("G0 X5"), ErrCommandListFull);
    EXPECT_EQ(Commands.ValueCount, kCommandValueCapacity - 5);
    EXPECT_EQ(rs274ngc_execute("M5"), 0); // no values: still fits
    EXPECT_EQ(Commands.OpCount, 11);
}

TEST_F(InterpTest, PositionsBeyondTheDoublesNeverReachTheMachine)
{
    RunAll({"G91 G0 X1e308"});
    // G91 is still in force, so the target would be 2e308, beyond the largest double of about
    // 1.8e308. The sum becomes infinite and the line is refused with the position unchanged.
    EXPECT_EQ(Run("G0 X1e308"), ErrValueNotFinite);
    EXPECT_TRUE(Ops.empty());
    EXPECT_EQ(TheSetup.PosX, 1e308);
}

} // namespace
