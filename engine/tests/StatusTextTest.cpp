// What the operator reads on the status line when a line or a command is refused:
// every result the interpreter can give a line, through the engine, and the commands
// the machine's state refuses.
#include "RunRig.h"

#include "interpreter/Interpreter.h"
#include "platform/core/MessageLibrary.h"

#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

using testing_support::RunRig;

namespace
{
void BindMessageLibrary()
{
    static const bool bound =
        platform::Messages().Bind(std::string(CORVANE_PROGRAM_DIR) + "/" + platform::MessageLibraryFile) ==
        platform::MessageLibrary::BindResult::Ok;
    ASSERT_TRUE(bound) << "the message library is built into the program folder";
}

// The text the status line shows for an interpreter result.
std::string ResultText(int code)
{
    if (code == -1) return "No Rotation out of XY Plane.";
    if (const char* own = InterpreterErrorText(code)) return own;
    return platform::Messages().Text(code);
}

// Compensation on at the origin: side, radius, the gouging checks on, and a first
// move along X already made (the tool r to the left of its end at the origin).
void Compensating(RunRig& r, int side, double radius, bool checks = false, bool moved = false)
{
    InterpSetup& s = r.E().Setup;
    s.CompSide = side;
    s.CompRadius = radius;
    s.GougeCheckOff = checks ? 0 : 1;
    s.PosX = s.PosY = 0.0;
    if (moved) s.CompPointX = s.CompPointY = 0.0, s.PosY = radius;
}

struct Row
{
    int Code;
    std::string Line;
    std::function<void(RunRig&)> Prepare = nullptr; // engine state the line needs
};

// One line for every result a line can get. Results no line can reach:
// 15, 21, 22, 23, 25, 26, 27, 28 (every code of their modal group has a converter),
// 16, 17, 18, 19, 20 (the converters are only called with their own codes), 32 (the
// reader table sends each letter to its own reader), 37 (the operator table has no
// other code), 210 (a line cannot make 10001 commands).
const Row Rows[] = {
    // Reading the line.
    {12, "G1 N10"},
    {13, "N G1"},
    {66, std::string(300, 'x')},
    {84, "G1.23"},
    {84, "G1000"},
    {98, "N10000000"},
    {100, "M100000"},
    {102, "A1 U2"},
    {103, "B1 B2"},
    {104, "C1 W2"},
    {105, "D1 D2"},
    {106, "F1 F2"},
    {107, "H1 H2"},
    {108, "I1 I2"},
    {109, "J1 J2"},
    {110, "K1 K2"},
    {111, "L1 L2"},
    {112, "P1 P2"},
    {113, "Q1 Q2"},
    {114, "R1 R2"},
    {115, "S1 S2"},
    {116, "T1 T2"},
    {117, "X1 X2"},
    {118, "Y1 Y2"},
    {119, "Z1 Z2"},
    {205, "E1 (again) E2"}, // "E1E2" would read as one E of 1e2
    {122, "D-1"},
    {123, "F-1"},
    {124, "G-1"},
    {125, "H-1"},
    {127, "M-3"},
    {131, "T-1"},
    {132, "G1 (a (b)"},
    {136, "G1 X1\nY2"},
    {161, "X-e5"},
    {164, "H255"},
    {166, "D255"},
    {166, "E256"},
    {169, "M3 M4"},
    {171, "G1 (not closed"},
    {173, "G6"},
    // Values and expressions.
    {8, "X[acos[2]]"},
    {9, "X[asin[2]]"},
    {10, "X[1/0]"},
    {11, "X[-8**0.5]"},
    {14, "X$"},
    {77, "#1X5"},
    {96, "X[atan[1]/2]"},
    {156, "X[atan[1]]"},
    {97, "Xsin1"},
    {121, "X[sqrt[-1]]"},
    {133, "G1 X10 Q"},
    {134, "X-"},
    {135, "M3.5"},
    {142, "X#0"},
    {142, "X#15256"},
    {172, "X[1+2"},
    {175, "X[1?2]"},
    {176, "X[1an2]"},
    {177, "X[1mo2]"},
    {178, "X[1oa2]"},
    {179, "X[1xa2]"},
    {180, "X[ax[1]]"},
    {181, "X[cx[1]]"},
    {182, "X[ex[1]]"},
    {183, "X[fx[1]]"},
    {184, "X[lx[1]]"},
    {185, "X[rx[1]]"},
    {186, "X[sx[1]]"},
    {187, "X[tx[1]]"},
    {188, "Xz[1]"},
    {196, "X[ln[0]]"},
    {ErrValueNotFinite, "X1e999"},
    {ErrTooManyParameterSettings,
     "#1=0#2=0#3=0#4=0#5=0#6=0#7=0#8=0#9=0#10=0#11=0#12=0#13=0#14=0#15=0#16=0#17=0#18=0#19=0#20=0"
     "#21=0#22=0#23=0#24=0#25=0#26=0#27=0#28=0#29=0#30=0#31=0#32=0#33=0#34=0#35=0#36=0#37=0#38=0"
     "#39=0#40=0#41=0#42=0#43=0#44=0#45=0#46=0#47=0#48=0#49=0#50=0#51=0"},
    // Checking and running the block.
    {5, "G92"},
    {24, "G61.1"},
    {29, "G59.1"},
    {29, "G59 P-5"},
    {29, "G59 P0.5"},
    {34, "G2 X1 Y1 I1 F10", [](RunRig& r) { r.E().Setup.Plane = 0; }}, // a record a plug-in damaged
    {36, "G38.2 X1 F10"},
    {38, "G92 X0", [](RunRig& r) { r.E().Setup.CompSide = 1; }}, // compensation set by a plug-in
    {39, "G20", [](RunRig& r) { r.E().Setup.CompSide = 1; }},
    {41, "G1 X10 F0"},
    {43, "G2 X10 Y0 I5 F0"},
    {56, "G80 X1"},
    {60, "G28 X0", [](RunRig& r) { r.E().Setup.CompSide = 1; }},
    {61, "G91 G53 X1"},
    {62, "G53 G1 X1 F10",
     [](RunRig& r)
     {
         r.E().Setup.CompSide = 1;
         r.E().Setup.CompRadius = 1;
     }},
    {63, "G1 X1 G28"},
    {64, "G18", [](RunRig& r) { r.E().Setup.CompSide = 1; }},
    {65, "G19", [](RunRig& r) { r.E().Setup.CompSide = 1; }},
    {69, "G2 R1 F10"},
    {72, "G4"},
    {78, "G93 G2 X1 Y1 R1"},
    {79, "G93 G1 X1"},
    {86, "G19 G2 Y1 Z1 I1 F10"},
    {89, "G18 G2 X1 Z1 J1 F10"},
    {92, "G17 G2 X1 Y1 K1 F10"},
    {99, "G10 P1 X0"},
    {101, "G2 X1 Y1 R1 I1 F10"},
    {137, "G43", [](RunRig& r) { r.E().Setup.SpindleTool = 300; }}, // a "Tool" setting past the table
    // Canned cycles, probing and the table-writing codes.
    {31, "G81 X1 Y1 Z-1 R0", [](RunRig& r) { r.E().Setup.Incremental = 2; }},
    {32, "G83.1 X1 Y1 Z-1 R0"},
    {44, "G31 Z-1 B1 F10"},
    {44, "G31 A10 F10", [](RunRig& r) { r.E().RotaryWrapA = 1; }},
    {47, "G93 G31 Z-1 F1"},
    {48, "G31 Z-1 F10", [](RunRig& r) { r.E().Setup.CompSide = 1; }},
    {49, "G31 Z-1 F0"},
    {73, "G19 G82 X-1 R0"},
    {74, "G19 G86 X-1 R0"},
    {75, "G19 G88 X-1 R0"},
    {76, "G19 G89 X-1 R0"},
    {87, "G19 G87 X-1 R0 J1 K1"},
    {90, "G19 G87 X-1 R0 I1 K1"},
    {93, "G19 G87 X-1 R0 I1 J1"},
    {143, "G19 G83 X-1 R0"},
    {148, "G19 G81 X1 R0"},
    {149, "G18 G81 Y1 R0"},
    {150, "G81 Z1 R0"},
    {157, "G84 X1 Y1 Z-1 R0"},
    {158, "G86 X1 Y1 Z-1 R0 P1"},
    {159, "G87 X1 Y1 Z-1 R0 I1 J1 K1"},
    {160, "G88 X1 Y1 Z-1 R0 P1"},
    {191, "G19 G81 Y1 Z1 R0"},
    {192, "G31 F10"},
    {194, "G18 G81 X1 Z1 R0"},
    {ErrPeckDepth, "G73 X1 Y1 Z-1 R0 Q0"},
    {ErrRepeatNegative, "G81 X1 Y1 Z-1 R0 L-1"},
    {ErrScaleFactorZero, "G51 X0"},
    {138, "G10 L2 P1.5 X0"},
    {139, "G10 L2 P0 X0"},
    {147, "G2 X1 Y1 F10"},
    {152, "G2 X40 Y0 I1 J0 F10"}, // radii 1 and 39: more than the tolerance apart
    {155, "T255"},
    {163, "M0 M3 M6 M8 M48"},
    {197, "G2 X1 Y1 I0 J0 F10"},
    {199, "M98"},
    {200, "G96"},
    {201, "G97"},
    {202, "G68"},
    {-1, "G18 G68 R10"},
    {ErrArcRadiusZero, "G2 X1 Y1 R0 F10"},
    // Cutter compensation: plain (G40.2) with the gouging checks on where they matter.
    {33, "G3 X0.5 Y0 R5 F10", [](RunRig& r) { Compensating(r, 2, 4.0); }},
    {35, "G1 X5 Y5 F10", [](RunRig& r) { Compensating(r, 3, 1.0); }},
    {53, "G18 G41 P1"},
    {67, "G40.2 G1 X0 Y5 F10", [](RunRig& r) { Compensating(r, 2, 1.0, true, true); }},
    {70, "G40.2 G1 X0.5 Y0 F10", [](RunRig& r) { Compensating(r, 2, 1.0, true); }},
    {153, "G2 X10 Y0 R1 F10", [](RunRig& r) { Compensating(r, 2, 1.0); }},
    {167, "G3 X3 Y0 R1 F10", [](RunRig& r) { Compensating(r, 2, 2.0); }},
    {ErrPolarArcPlane, "G18 G2 X1 Z1 R5 F10", [](RunRig& r) { r.E().Setup.PolarOn = 1; }},
    {ErrSyncOutputFull, "M11 P1",
     [](RunRig& r)
     {
         r.E().Fill.SyncOutputRead = 0;
         r.E().Fill.SyncOutputWrite = 15; // fifteen switches wait for their lines
     }},
};
} // namespace

// Each line is refused, nothing of it is left to run, and the status line says what
// is wrong with it in the message library's words.
TEST(StatusText, EveryInterpreterResultReadsOnTheStatusLine)
{
    BindMessageLibrary();
    RunRig rig;
    MotionEngine& e = rig.E();
    const InterpSetup start = e.Setup;
    std::map<std::string, int> seen; // text -> code: one text per result
    for (const Row& row : Rows)
    {
        e.Setup = start;
        e.Fill.SyncOutputRead = e.Fill.SyncOutputWrite = 0;
        e.EmptyRunQueues();
        e.Planner.Clear();
        e.SetStatus("");
        if (row.Prepare) row.Prepare(rig);
        const std::string expected = ResultText(row.Code);
        EXPECT_FALSE(e.ExecuteLine(row.Line, 0)) << row.Code << " " << row.Line;
        EXPECT_EQ(e.StatusLine(), expected) << row.Code << " " << row.Line;
        EXPECT_EQ(e.Commands.OpCount, 0) << row.Code;
        EXPECT_EQ(expected.rfind("G-code error", 0), std::string::npos)
            << row.Code << " has no text of its own";
        auto [it, fresh] = seen.emplace(expected, row.Code);
        EXPECT_TRUE(fresh || it->second == row.Code) << row.Code << " reads like " << it->second;
    }
    // A lathe's turning cycle that misses a word names it.
    e.Setup = start;
    e.MillMachine = 0;
    EXPECT_FALSE(e.ExecuteLine("G77 Z-1", 0));
    EXPECT_EQ(e.StatusLine(), "Missing X (End X) on Turn Cycle");
    EXPECT_EQ(e.Commands.OpCount, 0);
    e.MillMachine = 1;
    // The line the operator first met: the missing value is named, not a number.
    e.Setup = start;
    e.ExecuteLine("G1 X10 Q", 0);
    EXPECT_EQ(e.StatusLine(), "Line ends where a value is expected.");

    // Compensated first moves that have nowhere to go say so in their own words.
    struct Refusal
    {
        std::string Line;
        bool Lathe;
        std::string Text;
    };
    const Refusal refusals[] = {
        {"G1 X0 Y0 Z0 F10", false, "Tool Radius greater than approach"},
        {"G2 X0 Y0 I1 J0 F10", false,
         "Cutter compensation cannot start on a full circle: lead in with a straight move first"},
        {"G2 X1 Z1 R1 F10", true, " No G41/G42 Arc Leadins "},
    };
    for (const Refusal& r : refusals)
    {
        e.Setup = start;
        e.EmptyRunQueues();
        e.AdvancedCompOn = true;
        e.MillMachine = r.Lathe ? 0 : 1;
        Compensating(rig, 2, 0.5);
        if (r.Lathe) e.Setup.Plane = PlaneXZ;
        e.SetStatus("");
        EXPECT_FALSE(e.ExecuteLine(r.Line, 0)) << r.Line;
        EXPECT_EQ(e.StatusLine(), r.Text) << r.Line;
        EXPECT_EQ(e.Commands.OpCount, 0) << r.Line;
        EXPECT_EQ(e.Setup.CompPointX, 1e-20) << r.Line;
    }
    e.MillMachine = 1;
}

// A program line that fails says which line it was, and the run stops there.
TEST(StatusText, AFailingProgramLineNamesItsLine)
{
    BindMessageLibrary();
    RunRig rig;
    ASSERT_TRUE(rig.Load(rig.Write("bad.nc", "G21 G90\nG1 X1 F100\nG1 X2 Q\nG1 X3\n")));
    rig.E().CycleStart();
    ASSERT_TRUE(rig.RunToEnd());
    EXPECT_EQ(rig.E().StatusLine(), "Line ends where a value is expected.Line 2 ");
    EXPECT_EQ(rig.B().CurrentLine, 2);
}

TEST(StatusText, MessagesOfTheEngineComeFromTheLibrary)
{
    BindMessageLibrary();
    EXPECT_EQ(MessageText(133), "Line ends where a value is expected.");
    // The engine shows 216 when the driver did not start: it never reads as a success.
    EXPECT_EQ(MessageText(216).find("started."), std::string::npos);
    EXPECT_NE(MessageText(216).find("did not start"), std::string::npos);
}

// A command the machine's state refuses changes nothing and says why: the
// emergency (and its cause), an open dialog, motion still running.
TEST(StatusText, RefusedCommandsSayWhy)
{
    BindMessageLibrary();
    RunRig rig(RunRig::Driver::VirtualDevice, 100.0,
               [](XmlProfile& p)
               {
                   for (int a = 0; a < 6; ++a)
                       p.WriteInt("Preferences", "Motor" + std::to_string(a) + "Active", 1);
               });
    MotionEngine& e = rig.E();
    DriverBlock& b = rig.B();
    ASSERT_TRUE(rig.Load(rig.Write("p.nc", "G21 G90\nG1 X5 F600\n")));

    // The ports-and-pins page confirmed: the I/O load puts the machine in emergency.
    e.LoadIoConfig();
    rig.Tick();
    EXPECT_EQ(e.StatusLine(), "ReConfiguration Estop. Press Reset to Continue.");
    e.SetStatus("");
    e.CycleStart();
    EXPECT_EQ(e.StatusLine(), "ReConfiguration Estop. Press Reset to Continue.");
    EXPECT_EQ(b.RunState, RunIdle);
    e.SetStatus("");
    EXPECT_FALSE(e.ExecuteLine("G0 X1", 0)); // an MDI line or a G-code button
    EXPECT_EQ(e.StatusLine(), "ReConfiguration Estop. Press Reset to Continue.");
    EXPECT_TRUE(e.Planner.IsDone());

    // Out of it, then the E-stop input: an emergency with no cause code of its own.
    b.Emergency = 0;
    rig.Tick();
    b.Inputs[InEStop].State = 1;
    rig.Tick();
    ASSERT_EQ(b.Emergency, 1);
    e.CycleStart();
    EXPECT_EQ(e.StatusLine(), "Emergency Mode Active. Press Reset to Continue.");
    b.Inputs[InEStop].State = 0;
    b.Emergency = 0;
    rig.Tick();

    // A modal dialog holds the machine: Cycle Start would only wait for it to close.
    b.DialogOpen = 1;
    e.CycleStart();
    EXPECT_EQ(e.StatusLine(), "A dialog is open. Close it first.");
    EXPECT_EQ(b.RunState, RunIdle);
    b.DialogOpen = 0;

    // A line run by hand still moving.
    ASSERT_TRUE(e.ExecuteLine("G1 X20 F600", 0));
    rig.Tick();
    ASSERT_FALSE(e.Planner.IsDone());
    e.CycleStart();
    EXPECT_EQ(e.StatusLine(), "Machine busy. Wait for the motion to stop.");
    EXPECT_EQ(b.RunState, RunIdle);
    for (int i = 0; i < 200 && !rig.AtRest(); ++i)
        rig.Tick();

    // At rest Cycle Start runs the program; pressed again while it runs, it has
    // nothing to say.
    e.SetStatus("");
    e.CycleStart();
    EXPECT_EQ(b.RunState, RunRunning);
    rig.Tick();
    e.CycleStart();
    EXPECT_EQ(e.StatusLine(), "");
    EXPECT_TRUE(rig.RunToEnd());
}

// A status text that reports a passing state goes when that state ends: the pause of a run
// that only pauses (near its end) when Cycle Start resumes it or Stop or Reset ends it, and
// the comments that a drawing or a simulation read ahead when that drawing or simulation is
// over. A comment read by the real run stays while that run lasts: it is the program's word to
// the operator.
TEST(StatusText, NotesGoWhenWhatTheyReportEnds)
{
    const std::string program = "G21 G90\n(first comment)\nG1 X5 F600\n(last comment)\nG1 X100 F60\n";
    const std::pair<const char*, std::function<void(MotionEngine&)>> endings[] = {
        {"Cycle Start", [](MotionEngine& e) { e.CycleStart(); }},
        {"Stop", [](MotionEngine& e) { e.Stop(); }},
        {"Reset", [](MotionEngine& e) { e.Reset(); }},
    };
    for (const auto& [ending, end] : endings)
    {
        SCOPED_TRACE(ending);
        RunRig rig(RunRig::Driver::VirtualDevice, 100.0);
        MotionEngine& e = rig.E();
        ASSERT_TRUE(rig.Load(rig.Write("p.nc", program)));
        EXPECT_NE(e.StatusLine(), "last comment") << "the drawing read it";

        e.SimulateRun();
        for (int i = 0; i < 2000 && rig.B().SimulationRun; ++i)
            rig.Tick();
        ASSERT_EQ(rig.B().SimulationRun, 0);
        EXPECT_NE(e.StatusLine(), "last comment") << "the simulation read it";

        e.Rewind();
        e.CycleStart();
        for (int i = 0; i < 400 && !(e.Run.EndOfRun && !e.Planner.IsDone()); ++i)
            rig.Tick();
        ASSERT_TRUE(e.Run.EndOfRun) << "all lines read, the last move under way";
        EXPECT_EQ(e.StatusLine(), "last comment") << "the run read it";
        e.FeedHold();
        const std::string pause = e.StatusLine();
        ASSERT_NE(pause.find("No jogging or Reverse"), std::string::npos) << pause;
        for (int i = 0; i < 5; ++i)
            rig.Tick();
        EXPECT_EQ(e.StatusLine(), pause) << "still paused";
        end(e);
        EXPECT_NE(e.StatusLine(), pause);
        for (int i = 0; i < 2000 && !(rig.B().RunState == RunIdle && !e.Run.EndOfRun && rig.AtRest()); ++i)
            rig.Tick();
        EXPECT_NE(e.StatusLine(), pause) << "after the end";
    }
}

// A text that reports a state goes as soon as that state has ended, read after each action
// that follows: the soft-limit abort once the machine moves again, the jog step too short
// for a motor step once another increment is chosen or a jog moved, "Machine busy" once the
// motion it waited for has ended, a program's comment once the run has ended at its M30.
TEST(StatusText, TextsGoWhenWhatTheyReportHasEnded)
{
    RunRig rig(RunRig::Driver::VirtualDevice, 100.0);
    MotionEngine& e = rig.E();
    DriverBlock& b = rig.B();
    // Until everything is at rest, and the tick after, which reads what has ended.
    auto settle = [&]
    {
        for (int i = 0;
             i < 2000 && !(b.RunState == RunIdle && !e.Run.EndOfRun && rig.AtRest() && !e.IsMachineBusy());
             ++i)
            rig.Tick();
        rig.Tick();
    };
    const std::string aborted = "Softlimits System Movement Aborted";
    // X referenced, its maximum at 10 mm: a move to X20 stops on it.
    b.SoftLimitsOn = 1;
    b.Referenced[0] = 1;
    b.SoftMax[0] = 1000;
    b.SoftMin[0] = -100000;
    ASSERT_TRUE(e.ExecuteLine("G21 G90 G1 X20 F600", 0));
    settle();
    ASSERT_EQ(b.Axes[0].Position, 1000);
    EXPECT_EQ(e.StatusLine(), aborted);
    for (int i = 0; i < 5; ++i)
        rig.Tick();
    EXPECT_EQ(e.StatusLine(), aborted) << "nothing has moved since";
    ASSERT_TRUE(e.ExecuteLine("G1 X5 F600", 0));
    settle();
    EXPECT_EQ(b.Axes[0].Position, 500);
    EXPECT_NE(e.StatusLine(), aborted) << "a later move went through";

    // A jog step shorter than a motor step (0.001 mm at 100 steps per mm).
    e.Jog.Mode = 1;
    e.Jog.Increment = 0.001;
    e.JogOn(AxisY, 0);
    const std::string tooShort = e.StatusLine();
    ASSERT_NE(tooShort.find("less than one motor step"), std::string::npos) << tooShort;
    for (int i = 0; i < 5; ++i)
        rig.Tick();
    EXPECT_EQ(e.StatusLine(), tooShort) << "the increment is still too short";
    e.DROs.SetDROValue(0.1, 828);
    rig.Tick();
    EXPECT_NE(e.StatusLine(), tooShort) << "another increment was chosen";
    e.Jog.Increment = 0.001;
    e.JogOn(AxisY, 0);
    ASSERT_EQ(e.StatusLine(), tooShort);
    ASSERT_TRUE(e.ExecuteLine("G1 Y1 F600", 0));
    settle();
    EXPECT_EQ(b.Axes[1].Position, 100);
    EXPECT_NE(e.StatusLine(), tooShort) << "the machine moved";
    e.Jog.Mode = 0;

    // Cycle Start while a line run by hand still moves.
    ASSERT_TRUE(rig.Load(rig.Write("p.nc", "G21 G90\n(cut the square)\nG1 X6 F600\nM30\n")));
    ASSERT_TRUE(e.ExecuteLine("G1 X8 F600", 0));
    rig.Tick();
    e.CycleStart();
    const std::string busy = "Machine busy. Wait for the motion to stop.";
    EXPECT_EQ(e.StatusLine(), busy);
    rig.Tick();
    EXPECT_EQ(e.StatusLine(), busy) << "still moving";
    settle();
    EXPECT_NE(e.StatusLine(), busy) << "the motion has ended";

    // The program's comment stands while its run lasts, and goes at its M30.
    e.CycleStart();
    for (int i = 0; i < 50 && e.StatusLine() != "cut the square"; ++i)
        rig.Tick();
    EXPECT_EQ(e.StatusLine(), "cut the square");
    settle();
    EXPECT_EQ(b.Axes[0].Position, 600);
    EXPECT_NE(e.StatusLine(), "cut the square") << "the run has ended";
}

namespace
{
// The ways a run's waiting or holding ends, each of which must take the text that reported
// it off the line: the run going on, the operator's commands, and the emergency, entered by
// the Reset key or by the E-stop input and left again by Reset.
enum class Ending
{
    CycleStart,
    Stop,
    Rewind,
    ResetKey,
    EStopInput,
};

const std::pair<Ending, const char*> Endings[] = {
    {Ending::CycleStart, "Cycle Start"},
    {Ending::Stop, "Stop"},
    {Ending::Rewind, "Rewind"},
    {Ending::ResetKey, "the Reset key"},
    {Ending::EStopInput, "the E-stop input"},
};

// Ends the wait or the hold the one way, and brings the machine out of any emergency.
void End(RunRig& rig, Ending how)
{
    MotionEngine& e = rig.E();
    DriverBlock& b = rig.B();
    switch (how)
    {
    case Ending::CycleStart:
        e.CycleStart();
        break;
    case Ending::Stop:
        e.Stop();
        break;
    case Ending::Rewind:
        e.Rewind();
        break;
    case Ending::ResetKey:
        e.Reset();
        break;
    case Ending::EStopInput:
        b.Inputs[InEStop].State = 1;
        b.EmergencyReason = 1;
        b.Emergency = 1;
        break;
    }
    for (int i = 0; i < 3; ++i)
        rig.Tick();
    if (how == Ending::ResetKey || how == Ending::EStopInput)
    {
        b.Inputs[InEStop].State = 0;
        ASSERT_EQ(b.Emergency, 1);
        e.Reset();
        for (int i = 0; i < 3; ++i)
            rig.Tick();
        ASSERT_EQ(b.Emergency, 0);
    }
}
} // namespace

// The tool change's prompt, Feed Hold's "coming to a stop" and its held text stand while
// what they report lasts and go with each way it ends; Feed Hold at the tool change's prompt
// and Cycle Start go on with the run without a word about recovery points.
TEST(StatusText, RunTextsGoWithEachWayTheirStateEnds)
{
    const std::string prompt = "Press CycleStart after Tool Change";
    const std::string stopping = MotionEngine::StoppingStatus, held = MotionEngine::HeldStatus;
    const std::string noRecovery = " Cannot find Recovery points. Solution too complex.";
    for (const auto& [how, name] : Endings)
    {
        SCOPED_TRACE(name);
        RunRig rig(RunRig::Driver::VirtualDevice, 100.0);
        MotionEngine& e = rig.E();
        DriverBlock& b = rig.B();
        // A long move, and more lines after it than the run reads ahead.
        std::string program = "G21 G90\nG1 X2 F600\nM6 T1\nG1 X4 F600\nG1 X60 F300\n";
        for (int i = 1; i <= 60; ++i)
            program += "G1 Y" + std::to_string(i % 2) + "\n";
        ASSERT_TRUE(rig.Load(rig.Write("t.nc", program + "M30\n")));

        // At the tool change the prompt stands while the change waits, and goes with its end.
        e.CycleStart();
        for (int i = 0; i < 2000 && !(e.Run.ToolChangeWait && rig.AtRest() && e.StatusLine() == prompt); ++i)
            rig.Tick();
        ASSERT_EQ(e.StatusLine(), prompt);
        for (int i = 0; i < 5; ++i)
            rig.Tick();
        EXPECT_EQ(e.StatusLine(), prompt) << "the change still waits";
        End(rig, how);
        EXPECT_NE(e.StatusLine(), prompt);
        EXPECT_FALSE(e.Run.ToolChangeWait);

        // Into the long move (from the start unless the run went on), the tool change answered.
        auto intoTheLongMove = [&](bool fromTheStart)
        {
            if (fromTheStart)
            {
                e.Rewind();
                e.CycleStart();
                for (int i = 0; i < 2000 && !(e.Run.ToolChangeWait && rig.AtRest()); ++i)
                    rig.Tick();
                e.CycleStart();
            }
            for (int i = 0; i < 4000 && b.Axes[0].Position < 2000; ++i)
                rig.Tick();
            return b.Axes[0].Position >= 2000;
        };

        // Feed Hold in the long move: coming to a stop while the machine still moves, then held.
        ASSERT_TRUE(intoTheLongMove(how != Ending::CycleStart));
        e.FeedHold();
        ASSERT_EQ(e.StatusLine(), stopping);
        // The tick that finds the machine at rest shows the held text (the device runs its
        // last slots after a tick has read the line).
        int movingTicks = 0, restingTicks = 0;
        for (int i = 0; i < 2000 && e.StatusLine() == stopping; ++i)
        {
            const int32_t at = b.Axes[0].Position;
            rig.Tick();
            if (b.Axes[0].Position != at) ++movingTicks;
            if (e.StatusLine() == stopping && !e.IsMachineBusy()) ++restingTicks;
        }
        EXPECT_LE(restingTicks, 1) << "at rest, and still coming to a stop";
        EXPECT_GT(movingTicks, 0) << "the machine moved on after Feed Hold";
        EXPECT_EQ(e.StatusLine(), held);
        const int32_t stoodAt = b.Axes[0].Position;
        for (int i = 0; i < 5; ++i)
            rig.Tick();
        EXPECT_EQ(b.Axes[0].Position, stoodAt) << "held, and moving";
        EXPECT_EQ(e.StatusLine(), held) << "still held";
        End(rig, how);
        EXPECT_NE(e.StatusLine(), held);
        EXPECT_NE(e.StatusLine(), stopping);

        // Ended while it was still coming to a stop, the held text never comes.
        if (how != Ending::CycleStart)
        {
            ASSERT_TRUE(intoTheLongMove(true));
            e.FeedHold();
            ASSERT_EQ(e.StatusLine(), stopping);
            End(rig, how);
            for (int i = 0; i < 2000 && e.IsMachineBusy(); ++i)
                rig.Tick();
            rig.Tick();
            EXPECT_NE(e.StatusLine(), held);
            EXPECT_NE(e.StatusLine(), stopping);
        }
    }

    // Feed Hold at the tool change's prompt (the program's first move still to come), then
    // Cycle Start: the run goes on to its end exactly, and nothing says recovery failed.
    RunRig rig(RunRig::Driver::VirtualDevice, 100.0);
    MotionEngine& e = rig.E();
    DriverBlock& b = rig.B();
    ASSERT_TRUE(rig.Load(rig.Write("t.nc", "G21 G90\nM6 T1\nG1 X4 F600\nG1 X8 F600\nM30\n")));
    e.CycleStart();
    for (int i = 0; i < 2000 && !e.Run.ToolChangeWait; ++i)
        rig.Tick();
    ASSERT_TRUE(e.Run.ToolChangeWait);
    e.FeedHold();
    std::vector<std::string> shown;
    for (int i = 0; i < 20; ++i)
    {
        rig.Tick();
        shown.push_back(e.StatusLine());
    }
    e.CycleStart();
    for (int i = 0; i < 4000 && !(b.RunState == RunIdle && !e.Run.EndOfRun && rig.AtRest()); ++i)
    {
        rig.Tick();
        if (e.Run.ToolChangeWait && rig.AtRest()) e.CycleStart();
        shown.push_back(e.StatusLine());
    }
    EXPECT_EQ(b.Axes[0].Position, 800) << "the run went on to its end";
    for (const std::string& text : shown)
        EXPECT_NE(text, noRecovery);
}
