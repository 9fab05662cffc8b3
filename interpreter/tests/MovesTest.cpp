// Moves, arcs, work offsets, home moves and tool codes. The golden traces go
// through gcode-trace's printer; every expected number was worked out by hand.

#include "InterpFixture.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

std::string Trace(const char* program, TraceOptions options = {})
{
    std::istringstream in(program);
    std::ostringstream out;
    TraceProgram(in, out, options);
    return out.str();
}

TEST(GcodeTrace, StraightMovesAndInverseTimeFeed)
{
    const char* program = "G21 G90 G17 G94\n"
                          "F100\n"
                          "G1 X1 Y2\n"
                          "G91 X1 Y-1 Z-0.5\n"
                          "G90 G0 Z5\r\n"
                          "G93 G1 X4 Y1 F2\n"
                          "G1 A90 F2\n"
                          "G1 X4.005 F1\n"
                          "G94 G1 X5 F60\n"
                          "G53 G0 X0\n"
                          "M2\n"
                          "G0 X99\n";
    EXPECT_EQ(Trace(program),
              "1 CanonSelectPlane 1.000000\n"
              "1 CanonUseLengthUnits 0.000000\n"
              "2 CanonSetFeedRate 100.000000\n"
              "3 CanonStraightFeed 1.000000 2.000000 0.000000 0.000000 0.000000 0.000000\n"
              "4 CanonStraightFeed 2.000000 1.000000 -0.500000 0.000000 0.000000 0.000000\n"
              "5 CanonStraightTraverse 2.000000 1.000000 5.000000 0.000000 0.000000 0.000000\n"
              // length 2 in 1/2 minute
              "6 CanonSetFeedRate 4.000000\n"
              "6 CanonStraightFeed 4.000000 1.000000 5.000000 0.000000 0.000000 0.000000\n"
              // only A turns: 90 degrees in 1/2 minute
              "7 CanonSetFeedRate 180.000000\n"
              "7 CanonStraightFeed 4.000000 1.000000 5.000000 90.000000 0.000000 0.000000\n"
              // 0.005 in one minute is below the floor of 0.1
              "8 CanonSetFeedRate 0.100000\n"
              "8 CanonStraightFeed 4.005000 1.000000 5.000000 90.000000 0.000000 0.000000\n"
              "9 CanonSetFeedRate 60.000000\n"
              "9 CanonStraightFeed 5.000000 1.000000 5.000000 90.000000 0.000000 0.000000\n"
              "10 CanonStraightTraverse 0.000000 1.000000 5.000000 90.000000 0.000000 0.000000\n"
              "11 CanonProgramEnd\n"
              "11 program-end\n");
}

TEST(GcodeTrace, ArcsInAllThreePlanes)
{
    const char* program = "G21 G17 G91.1 F10\n"
                          "G2 X1 Y0 I0.5\n"
                          "G0 X0 Y0\n"
                          "G2 I1\n"
                          "G3 X1 Y0 R0.25\n"
                          "G0 X0 Y0 Z0\n"
                          "G2 X2 Y0 R1.5\n"
                          "G0 X0 Y0\n"
                          "G2 X1 Y0 Z-1 I0.5\n"
                          "G18 G0 X0 Y0 Z0\n"
                          "G2 X2 Z0 R1.5\n"
                          "G3 X0 Z0 I-1 K0 Y3\n"
                          "G19 G0 X0 Y0 Z0\n"
                          "G2 Y2 Z0 J1 K0 X1\n"
                          "G17 G93 G0 X0 Y0 Z0\n"
                          "G2 X1 Y0 I0.5 F2\n"
                          "G94 G2 X2 Y0 R0\n"
                          "G0 X5\n";
    EXPECT_EQ(
        Trace(program),
        // the feed word comes before the G codes
        "1 CanonSetFeedRate 10.000000\n"
        "1 CanonSelectPlane 1.000000\n"
        "1 CanonUseLengthUnits 0.000000\n"
        // half circle of radius 0.5 about (0.5, 0)
        "2 CanonArcFeed 1.000000 0.000000 0.500000 0.000000 -1.000000 0.000000 0.000000 0.000000 0.000000\n"
        "3 CanonStraightTraverse 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n"
        // full circle back to the start about (1, 0)
        "4 CanonArcFeed 0.000000 0.000000 1.000000 0.000000 -1.000000 0.000000 0.000000 0.000000 0.000000\n"
        // R too short for the chord: half circle about the chord's middle
        "5 CanonArcFeed 1.000000 0.000000 0.500000 0.000000 1.000000 0.000000 0.000000 0.000000 0.000000\n"
        "6 CanonStraightTraverse 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n"
        // G2 with R > 0 in XY: centre below the chord, sqrt(1.5^2 - 1^2) away
        "7 CanonArcFeed 2.000000 0.000000 1.000000 -1.118034 -1.000000 0.000000 0.000000 0.000000 0.000000\n"
        "8 CanonStraightTraverse 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n"
        // helix: Z falls by 1 over the half circle
        "9 CanonArcFeed 1.000000 0.000000 0.500000 0.000000 -1.000000 -1.000000 0.000000 0.000000 0.000000\n"
        "10 CanonSelectPlane 3.000000\n"
        "10 CanonStraightTraverse 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n"
        // XZ: the side rule is mirrored, the centre lies on the other side
        "11 CanonArcFeed 2.000000 0.000000 1.000000 1.118034 -1.000000 0.000000 0.000000 0.000000 0.000000\n"
        // (X, Z) from (2, 0) about (1, 0) to (0, 0), Y rising to 3
        "12 CanonArcFeed 0.000000 0.000000 1.000000 0.000000 1.000000 3.000000 0.000000 0.000000 0.000000\n"
        "13 CanonSelectPlane 2.000000\n"
        "13 CanonStraightTraverse 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n"
        // (Y, Z) about (1, 0), X moving to 1
        "14 CanonArcFeed 2.000000 0.000000 1.000000 0.000000 -1.000000 1.000000 0.000000 0.000000 0.000000\n"
        "15 CanonSelectPlane 1.000000\n"
        "15 CanonStraightTraverse 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n"
        // length pi x 0.5 in 1/2 minute
        "16 CanonSetFeedRate 3.141593\n"
        "16 CanonArcFeed 1.000000 0.000000 0.500000 0.000000 -1.000000 0.000000 0.000000 0.000000 0.000000\n"
        "17 error 213 \"Arc radius R is zero\" trace: arc_data_r convert_arc2 convert_arc convert_motion "
        "convert_g execute_block rs274ngc_execute\n");
}

TEST(GcodeTrace, OffsetsAndHomeMovesWithAProfile)
{
    const char* program = "G21 G90\n"
                          "G0 X1 Y2 Z3\n"
                          "G92 X0\n"
                          "G28 Z0\n"
                          "G28\n"
                          "G30 X1\n"
                          "G92.1\n"
                          "G28.1 X1 Z1\n"
                          "#5241=10\n"
                          "G55\n"
                          "G53 G0 X0\n"
                          "G0 A350\n"
                          "G0 A10\n";
    TraceOptions options;
    options.ProfilePath = CORVANE_SOURCE_DIR "/interpreter/tests/data/mill.xml";
    EXPECT_EQ(Trace(program, options),
              "1 CanonUseLengthUnits 0.000000\n"
              "2 CanonStraightTraverse 1.000000 2.000000 3.000000 0.000000 0.000000 0.000000\n"
              "3 CanonSetOriginOffsets\n"
              "3 work-offsets 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 shift 1.000000 "
              "0.000000 0.000000 0.000000 0.000000 0.000000\n"
              // to the block's end point, then Z alone to its home (machine 30)
              "4 CanonStraightTraverse 0.000000 2.000000 0.000000 0.000000 0.000000 0.000000\n"
              "4 CanonStraightTraverse 0.000000 2.000000 30.000000 0.000000 0.000000 0.000000\n"
              // no axis named: the current point, Z home, then all home (X 10 less the shift 1)
              "5 CanonStraightTraverse 0.000000 2.000000 30.000000 0.000000 0.000000 0.000000\n"
              "5 CanonStraightTraverse 0.000000 2.000000 30.000000 0.000000 0.000000 0.000000\n"
              "5 CanonStraightTraverse 9.000000 20.000000 30.000000 0.000000 0.000000 0.000000\n"
              // to X1, then machine zero, which is X -1 in program coordinates
              "6 CanonStraightTraverse 1.000000 20.000000 30.000000 0.000000 0.000000 0.000000\n"
              "6 CanonStraightTraverse -1.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n"
              "7 CanonSetOriginOffsets\n"
              "7 work-offsets 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 shift 0.000000 "
              "0.000000 0.000000 0.000000 0.000000 0.000000\n"
              // G28.1: end point, then X and Z referenced; positions stay
              "8 CanonStraightTraverse 1.000000 0.000000 1.000000 0.000000 0.000000 0.000000\n"
              "8 CanonHomeAxis 0.000000\n"
              "8 CanonHomeAxis 2.000000\n"
              "10 CanonSetOriginOffsets\n"
              "10 work-offsets 10.000000 0.000000 0.000000 0.000000 0.000000 0.000000 shift 0.000000 "
              "0.000000 0.000000 0.000000 0.000000 0.000000\n"
              // G55 moves X by 10: machine 0 is program -10
              "11 CanonStraightTraverse -10.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n"
              "12 CanonStraightTraverse -10.000000 0.000000 0.000000 350.000000 0.000000 0.000000\n"
              // "Rot360": 20 degrees on the positive way
              "13 CanonStraightTraverse -10.000000 0.000000 0.000000 370.000000 0.000000 0.000000\n");
}

TEST(GcodeTrace, LatheToolWordAndMissingProfile)
{
    TraceOptions options;
    options.Lathe = true;
    EXPECT_EQ(Trace("T0305\nG43 H1\nT10001\n", options),
              "1 CanonChangeTool 3.000000\n"
              "1 tool-offsets X 0.000000 Z 0.000000\n"
              "3 error 155 trace: convert_tool_select execute_block rs274ngc_execute\n");
    options.ProfilePath = "/nonexistent/profile.xml";
    EXPECT_EQ(Trace("G0 X1\n", options), "cannot read profile /nonexistent/profile.xml\n");
}

// The tool file is in inches, as the reference interpreter reads its own; G10 L1
// writes into it.
TEST(GcodeTrace, ToolFileReadByG43AndKeptByG10L1)
{
    const std::string path = std::filesystem::temp_directory_path() / "trace-tools.tbl";
    std::ofstream(path) << "T1 P1 D0.25 Z1 ;drill\nT2 P2 D0.5 Z2 ;\n";
    TraceOptions options;
    options.ToolsPath = path;
    EXPECT_EQ(Trace("G21\nG43 H1\nG10 L1 P2 Z12.7 (long drill)\nG43 H2\n", options),
              "1 CanonUseLengthUnits 0.000000\n"
              "2 CanonUseToolLengthOffset 25.400000 0.000000\n"
              "3 status long drill\n"
              "4 CanonUseToolLengthOffset 12.700000 0.000000\n");
    std::string kept;
    std::getline(std::ifstream(path), kept, '\0');
    EXPECT_EQ(kept, "T1 P1 D0.250000 Z1.000000 ;drill\nT2 P2 D0.500000 Z0.500000 ;long drill\n");
    std::filesystem::remove(path);
    options.ToolsPath = "/nonexistent/tools.tbl";
    EXPECT_EQ(Trace("G0 X1\n", options), "cannot read tool file /nonexistent/tools.tbl\n");
}

// The fixture table keeps its offsets in the machine's unit (millimetres here): a work
// offset of -20 mm is -0.7874 inch after G20, so G53 Z0 is program Z 0.7874, as on the
// machine; a G92 shift follows the unit too.
TEST(GcodeTrace, WorkOffsetsKeepTheirLengthAcrossAUnitSwitch)
{
    EXPECT_EQ(
        Trace("G21 G10 L2 P1 Z-20\nG20\nG53 G0 Z0\nG92 Z1\nG21\nG0 Z0\n"),
        "1 CanonUseLengthUnits 0.000000\n"
        "1 CanonSetOriginOffsets\n"
        "1 work-offsets 0.000000 0.000000 -20.000000 0.000000 0.000000 0.000000 shift 0.000000 0.000000 "
        "0.000000 0.000000 0.000000 0.000000\n"
        "2 CanonUseLengthUnits 1.000000\n"
        "3 CanonStraightTraverse 0.000000 0.000000 0.787402 0.000000 0.000000 0.000000\n"
        "4 CanonSetOriginOffsets\n"
        "4 work-offsets 0.000000 0.000000 -0.787402 0.000000 0.000000 0.000000 shift 0.000000 0.000000 "
        "-0.212598 0.000000 0.000000 0.000000\n"
        "5 CanonUseLengthUnits 0.000000\n"
        "6 CanonStraightTraverse 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n");
}

// On a lathe the T word changes the tool as the machine runs it: its offsets, nose
// radius (the file's D is the nose's diameter, in inches) and tip orientation (Q) come
// into force, so G41 without a D word takes the nose radius, and moves both tool offsets
// by the tip's shift (orientation 3: -R in X and Z); G40 takes it back.
TEST(GcodeTrace, LatheToolChangeBringsItsNoseRadius)
{
    const std::string path = std::filesystem::temp_directory_path() / "trace-lathe-tools.tbl";
    std::ofstream(path) << "T1 P1 D0.0314961 Q3 X0.1 ;nose 0.4 mm\n";
    TraceOptions options;
    options.Lathe = true;
    options.ToolsPath = path;
    const std::string trace = Trace("G21 G18\nT0101\nG41\nG40\nT0\n", options);
    std::filesystem::remove(path);
    EXPECT_NE(trace.find("2 tool-offsets X 2.540000 Z 0.000000\n"), std::string::npos) << trace;
    EXPECT_NE(
        trace.find("3 CanonNoseCompOn 0.400000 0.000000 2.000000\n3 tool-offsets X 2.140000 Z -0.400000\n"),
        std::string::npos)
        << trace;
    EXPECT_NE(trace.find("4 CanonNoseCompOff\n4 tool-offsets X 2.540000 Z 0.000000\n"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("5 tool-offsets X 0.000000 Z 0.000000\n"), std::string::npos) << trace;
}

// An arc taken up again where the machine stopped on it: the setup stands at the arc's
// start, so its centre (G91.1: I and J from the start) and its end stay those
// programmed; the machine stands on it. Standing at its end, within a step's rounding
// before or past it, the rest is a straight feed to the end, never a turn round again.
TEST_F(InterpTest, ResumedArcsKeepTheirCentreAndEnd)
{
    const double pi = 3.14159265358979323846;
    auto onCircle = [](double angle) {
        return std::array<double, 2>{50 + 5 * std::cos(angle), 25 + 5 * std::sin(angle)};
    };
    struct Case
    {
        const char* line;
        double angle; // where the machine stands on the circle about X50 Y25
        int code;     // the command the rest becomes
    };
    const Case cases[] = {
        {"G3 X55 Y25 I0 J5", -pi / 4, CmdArcFeed},             // half way
        {"G3 X55 Y25 I0 J5", -0.035 / 5, CmdArcFeed},          // 0.035 mm short of its end
        {"G3 X55 Y25 I0 J5", -0.005 / 5, CmdStraightFeed},     // 0.005 mm short
        {"G3 X55 Y25 I0 J5", 0.004 / 5, CmdStraightFeed},      // past it by the rounding
        {"G3 X55 Y25 I0 J5", -pi / 2 - 0.004 / 5, CmdArcFeed}, // at its start, short of it by the rounding
        {"G3 I0 J5", -pi / 2, CmdArcFeed},                     // a full circle, at its start and end
        {"G3 I0 J5", -pi / 2 + 0.004 / 5, CmdArcFeed},
    };
    for (const Case& c : cases)
    {
        SetUp();
        RunAll({"G21 G17 G91.1 F600", "G0 X50 Y20 Z-12"});
        const std::array<double, 2> at = onCircle(c.angle);
        Host.Resuming = 1;
        Host.ResumeFrom[0] = at[0], Host.ResumeFrom[1] = at[1], Host.ResumeFrom[2] = -12;
        ASSERT_EQ(Run(c.line), 0) << c.line;
        const EmittedOp* move = nullptr;
        for (const EmittedOp& op : Ops)
            if (op.Code == CmdArcFeed || op.Code == CmdStraightFeed) move = &op;
        ASSERT_NE(move, nullptr) << c.line;
        EXPECT_EQ(move->Code, c.code) << c.line << " at " << c.angle;
        const bool full = std::string(c.line) == "G3 I0 J5";
        EXPECT_NEAR(move->Values[0], full ? 50 : 55, 1e-9);
        EXPECT_NEAR(move->Values[1], full ? 20 : 25, 1e-9);
        if (move->Code == CmdArcFeed)
        {
            EXPECT_NEAR(move->Values[2], 50, 1e-9) << "centre X";
            EXPECT_NEAR(move->Values[3], 25, 1e-9) << "centre Y";
            EXPECT_EQ(move->Values[4], 1.0) << "counter-clockwise";
        }
        else
            EXPECT_EQ(move->Values[2], -12);
        EXPECT_EQ(Host.Resuming, 0);
    }
}

TEST_F(InterpTest, ArcErrors)
{
    const std::pair<const char*, int> cases[] = {
        {"G2 X1", 147},       {"G2 X1 R1 I1", 101},           {"G17 G2 X1 K1", 92},
        {"G19 G2 Y1 I1", 86}, {"G18 G2 X1 J1", 89},           {"G2 X1 I0 J0", 197},
        {"G2 R1", 69},        {"G2 X1 R0", ErrArcRadiusZero}, {"G93 G2 X1 R1", 78},
    };
    for (const auto& [line, code] : cases)
    {
        SetUp();
        RunAll({"F10"});
        EXPECT_EQ(Run(line), code) << line;
        EXPECT_EQ(TheSetup.PosX, 0.0) << line;
    }
    SetUp();
    EXPECT_EQ(Run("G2 X1 R1"), 43); // no feed rate yet
    Host.MillMachine = 1;
    TheSetup.Plane = 7;
    RunAll({"F10"});
    EXPECT_EQ(Run("G2 X1 I1"), 34);
}

TEST_F(InterpTest, ArcRadiusToleranceByUnit)
{
    // Centre (-1, 0) from the origin: start radius 1.
    const struct
    {
        int Units;
        const char* Line;
        int Status;
    } cases[] = {
        {1, "G2 X0.4 Y0 I-1 J0", 0},
        {1, "G2 X0.6 Y0 I-1 J0", 152},
        {0, "G2 X12 Y0 I-1 J0", 0},
        {0, "G2 X13 Y0 I-1 J0", 152},
    };
    for (const auto& c : cases)
    {
        SetUp();
        TheSetup.Units = c.Units;
        TheSetup.ArcIncremental = 1;
        RunAll({"F10"});
        EXPECT_EQ(Run(c.Line), c.Status) << c.Line;
    }
}

TEST_F(InterpTest, ArcCentreModesAndScaling)
{
    RunAll({"F10", "G90.1 G0 X1 Y1", "G2 X2 Y0 I2 J1"});
    EXPECT_EQ(Ops[0].Values[2], 2.0); // absolute centre
    RunAll({"G91.1 G0 X1 Y1", "G2 X2 Y0 I1 J0"});
    EXPECT_EQ(Ops[0].Values[2], 2.0); // centre (1 + 1, 1 + 0)
    EXPECT_EQ(Ops[0].Values[3], 1.0);
    // G51 X2 doubles X and I words, except for a raw line from the reverse run.
    TheSetup.Scale[0] = 2.0;
    RunAll({"G0 X0 Y0", "G2 X1 Y0 I0.5 J0"});
    EXPECT_EQ(Ops[0].Values[0], 2.0);
    EXPECT_EQ(Ops[0].Values[2], 1.0);
    RunAll({"G0 X0 Y0"});
    Host.RawCoordinates = 1;
    RunAll({"G2 X1 Y0 I0.5 J0"});
    EXPECT_EQ(Ops[0].Values[2], 0.5);
    EXPECT_EQ(Host.RawCoordinates, 0); // for one line only
}

TEST_F(InterpTest, WorkOffsetSelection)
{
    SetFixture(1, 0, 5);
    SetFixture(2, 0, 15);
    SetFixture(7, 0, 70);
    SetFixture(253, 0, 2530);
    RunAll({"G54", "G0 X0"});
    EXPECT_EQ(TheSetup.WorkX, 5.0);
    RunAll({"G55"});
    EXPECT_EQ(Codes(Ops), std::vector<int>{CmdSetOriginOffsets});
    EXPECT_EQ(TheSetup.PosX, -10.0); // the machine stays at 5
    RunAll({"G59 P7"});
    EXPECT_EQ(TheSetup.FixtureIndex, 7);
    EXPECT_EQ(TheSetup.Params[5220], 7.0);
    EXPECT_EQ(TheSetup.PosX, -65.0);
    RunAll({"G59 P300"});
    EXPECT_EQ(TheSetup.FixtureIndex, 253);
    RunAll({"G59 P0"});
    EXPECT_EQ(TheSetup.FixtureIndex, 1);
    RunAll({"G59"});
    EXPECT_EQ(TheSetup.FixtureIndex, 6);
    EXPECT_EQ(Run("G59 P0.5"), 29);
    EXPECT_EQ(TheSetup.FixtureIndex, 6); // a refused code changes nothing
}

TEST_F(InterpTest, LatheWorkOffsetsLeaveTheRotaryAxes)
{
    Host.MillMachine = 0;
    SetFixture(2, 3, 40);
    TheSetup.WorkA = 1;
    TheSetup.PosA = 7;
    RunAll({"G55"});
    EXPECT_EQ(TheSetup.WorkA, 1.0);
    EXPECT_EQ(TheSetup.PosA, 7.0);
}

TEST_F(InterpTest, AxisOffsetFamily)
{
    RunAll({"G0 X4", "G92 X10"});
    EXPECT_EQ(TheSetup.ShiftX, -6.0);
    EXPECT_EQ(TheSetup.PosX, 10.0);
    EXPECT_EQ(TheSetup.Params[5211], -6.0);
    RunAll({"G92.1"});
    EXPECT_EQ(TheSetup.PosX, 4.0);
    EXPECT_EQ(TheSetup.Params[5211], 0.0);
    RunAll({"G92 X10", "G92.2"});
    EXPECT_EQ(TheSetup.PosX, 4.0);
    EXPECT_EQ(TheSetup.Params[5211], -6.0);
    RunAll({"G92.3"});
    EXPECT_EQ(TheSetup.ShiftX, -6.0);
    EXPECT_EQ(TheSetup.PosX, 10.0);
    RunAll({"G92.1", "G52 X5"});
    EXPECT_EQ(TheSetup.ShiftX, 5.0);
    EXPECT_EQ(TheSetup.PosX, 4.0);
    TheSetup.CompSide = 2;
    EXPECT_EQ(Run("G92 X0"), 38);
    EXPECT_EQ(Run("G28"), 60);
}

TEST_F(InterpTest, HomeMovesUseTheConfiguredUnitForLengthsOnly)
{
    Host.G28Home[0] = 1.0;
    Host.G28Home[3] = 90.0;
    Host.ToSetupUnits = [](void*, double length) { return length * 25.4; };
    RunAll({"G28 X0 A0"});
    ASSERT_EQ(Ops.size(), 2u);
    EXPECT_EQ(Ops[1].Values[0], 25.4);
    EXPECT_EQ(Ops[1].Values[3], 90.0);
    // G49 in the line takes the length off the driver's target before the move.
    TheSetup.ToolLengthZ = 2.0;
    Host.LastTargetZ = 10.0;
    RunAll({"G49 G28 Z0"});
    EXPECT_EQ(Host.LastTargetZ, 12.0);
    EXPECT_EQ(TheSetup.ToolLengthZ, 0.0);
}

TEST_F(InterpTest, RotaryRollover)
{
    Host.RotaryWrapA = 1;
    const struct
    {
        double From;
        const char* Line;
        double To;
    } cases[] = {{350, "G0 A10", 370}, {350, "G0 A-10", 10},   {350, "G0 A350", 350},
                 {0, "G0 A360", 0},    {-30, "G0 A-90", -270}, {720, "G0 A90", 810}};
    for (const auto& c : cases)
    {
        TheSetup.PosA = c.From;
        RunAll({c.Line});
        EXPECT_EQ(TheSetup.PosA, c.To) << c.From << " " << c.Line;
    }
    // Incremental words are never rolled over.
    TheSetup.PosA = 350;
    RunAll({"G91 G0 A20"});
    EXPECT_EQ(TheSetup.PosA, 370.0);
}

TEST_F(InterpTest, StraightMoveRefusals)
{
    EXPECT_EQ(Run("G1 X1"), 41); // F0 in units per minute
    EXPECT_EQ(Run("G0 X1"), 0);
    EXPECT_EQ(Run("G32 Z-1"), 41);
    EXPECT_EQ(Run("G93 G1 X2"), 79);
    RunAll({"G94 F10", "G32 Z-1"});
    EXPECT_EQ(Codes(Ops), std::vector<int>{CmdThreadMove});
    EXPECT_EQ(Host.RapidMode, 1);
    EXPECT_EQ(TheSetup.ActiveMotion, 0); // a thread move leaves the motion mode alone
}

TEST_F(InterpTest, PolarCoordinates)
{
    RunAll({"F10", "G0 X1 Y1", "G16", "G1 X2 Y90"});
    EXPECT_NEAR(Ops[0].Values[0], 0.99999991, 1e-8);
    EXPECT_NEAR(Ops[0].Values[1], 3.0, 1e-9);
    EXPECT_EQ(TheSetup.PolarRadius, 2.0);
    EXPECT_EQ(TheSetup.PolarAngle, 90.0);
    // A missing word keeps the last radius or angle.
    RunAll({"G1 Y0"});
    EXPECT_NEAR(Ops[0].Values[0], 3.0, 1e-9);
    EXPECT_NEAR(Ops[0].Values[1], 1.0, 1e-9);
    // Incremental words step on from the last radius and angle.
    RunAll({"G91 G1 Y90"});
    EXPECT_NEAR(Ops[0].Values[0], 1.0, 1e-6);
    EXPECT_NEAR(Ops[0].Values[1], 3.0, 1e-6);
    EXPECT_EQ(TheSetup.PolarAngle, 90.0);
    RunAll({"G90 G15", "G1 X5 Y5"});
    EXPECT_EQ(Ops[0].Values[0], 5.0);
    EXPECT_EQ(Run("G16 G18 G2 X1 Z1 R5"), ErrPolarArcPlane);
}

TEST_F(InterpTest, MillToolCodes)
{
    Tools[2] = {1.0, 0.01, 5.0, 0.5};
    RunAll({"T7 M6"});
    EXPECT_EQ(Codes(Ops), std::vector<int>{CmdChangeTool});
    EXPECT_EQ(Ops[0].Values[0], 7.0);
    EXPECT_EQ(TheSetup.SpindleTool, 7);
    EXPECT_EQ(Host.LastDWord, 7);
    EXPECT_EQ(Run("T255"), 155);
    RunAll({"T254"});

    RunAll({"G0 Z0", "G43 H2"});
    EXPECT_EQ(Ops[0].Values, (std::vector<double>{1.01, 0.0}));
    EXPECT_DOUBLE_EQ(TheSetup.PosZ, -1.01);
    RunAll({"G44 H2"});
    EXPECT_EQ(Ops[0].Values[0], -1.01);
    EXPECT_DOUBLE_EQ(TheSetup.PosZ, 1.01);
    RunAll({"G49"});
    EXPECT_EQ(Ops[0].Values[0], 0.0);
    EXPECT_DOUBLE_EQ(TheSetup.PosZ, 0.0);
    EXPECT_EQ(TheSetup.LengthOffsetTool, 0);
    TheSetup.SpindleTool = -1;
    EXPECT_EQ(Run("G44"), 137);
    EXPECT_EQ(Run("G43"), 137);
    TheSetup.SpindleTool = 255;
    EXPECT_EQ(Run("G43"), 137);
}

TEST_F(InterpTest, LatheToolCodes)
{
    Host.MillMachine = 0;
    RunAll({"T0101"});
    EXPECT_EQ(Codes(Ops), std::vector<int>{CmdChangeTool});
    EXPECT_EQ(Host.LatheOffsetNumber, 1);
    EXPECT_EQ(Run("T10001"), 155);
    EXPECT_EQ(Run("T1e20"), 155);
    RunAll({"G43 H1"});
    EXPECT_TRUE(Ops.empty());
    // In a turning cycle's block T is the taper: no tool change comes before the cycle.
    RunAll({"G77 X1 Z-1 T5"});
    EXPECT_EQ(Codes(Ops), (std::vector<int>{CmdRunMacro, CmdEndCannedCycle}));
}

TEST_F(InterpTest, G53MovesInMachineCoordinates)
{
    SetFixture(1, 0, 10);
    RunAll({"G54", "F10", "G1 X3", "G53"});
    ASSERT_EQ(Codes(Ops), std::vector<int>{CmdStraightFeed});
    EXPECT_EQ(Ops[0].Values[0], 3.0);
    RunAll({"G53 G0 X0"});
    EXPECT_EQ(Ops[0].Values[0], -10.0);
}

} // namespace
