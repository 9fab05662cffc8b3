// The OEM codes and the LED codes on a real engine: each row of the tables acts on
// the machine as the operator expects, refuses what it must, and the LEDs read the
// machine back.
#include "app/KeyCommands.h"
#include "app/LedCodes.h"
#include "app/OemCodes.h"
#include "engine/tests/RunRig.h"
#include "platform/core/MessageLibrary.h"
#include "platform/core/Programs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>

using namespace corvane;
using testing_support::RunRig;

namespace
{
// A scripted screen side: records what the codes asked of it.
struct RecordingServices : CodeServices
{
    std::vector<std::string> Calls;
    std::optional<std::array<double, 4>> Coordinates;
    bool Shift = false, Ctrl = false;
    bool OpenDialog(CodeDialog d) override
    {
        Calls.push_back(DialogName(d));
        return true;
    }
    std::optional<std::array<double, 4>> AskCoordinates(const std::string& title,
                                                        const std::array<double, 4>&) override
    {
        Calls.push_back(title);
        return Coordinates;
    }
    void EndEntry() override { Calls.push_back("EndEntry"); }
    void CloseFrame() override { Calls.push_back("CloseFrame"); }
    bool ShiftHeld() const override { return Shift; }
    bool CtrlHeld() const override { return Ctrl; }
};

struct CodeRig
{
    explicit CodeRig(RunRig::Driver driver = RunRig::Driver::Simulated,
                     const std::function<void(XmlProfile&)>& settings = nullptr)
        : rig(driver, 100.0, settings)
    {
        platform::Messages().Bind(std::string(CORVANE_PROGRAM_DIR) + "/" + platform::MessageLibraryFile);
    }
    MotionEngine& E() { return rig.E(); }
    DriverBlock& B() { return rig.B(); }
    InterpSetup& S() { return *rig.setup; }
    bool Run(int code) { return RunEngineOemCode(E(), ui, code); }
    bool Led(int code) { return LEDConditions(E(), &ui).GetLedState(code); }
    void Settle()
    {
        ASSERT_TRUE(rig.RunToEnd());
        for (int i = 0; i < 3; ++i)
            rig.Tick();
    }
    double Dro(int axis) { return DROValues(E()).GetDROValue(800 + axis); }

    RunRig rig;
    RecordingServices ui;
};
} // namespace

// The live codes are exactly 100-136, 138-297, 299-362 and 700-706, each with a named
// row; the rest, pages and function codes aside, do nothing.
TEST(OemCodes, LiveCodesAndInertCodes)
{
    int live = 0;
    for (int c = -200; c < 2000; ++c)
        if (IsLiveOemCode(c))
        {
            ++live;
            EXPECT_NE(OemCodeName(c), nullptr) << c;
        }
    EXPECT_EQ(live, 268);
    CodeRig r;
    r.E().FeedOverride = 100.0;
    for (int c : {137, 298, 363, 400, 699, 707, 99, 1000})
    {
        EXPECT_FALSE(r.Run(c)) << c;
        EXPECT_FALSE(IsLiveOemCode(c)) << c;
    }
    EXPECT_TRUE(r.ui.Calls.empty());
    EXPECT_EQ(r.E().FeedOverride, 100.0);
}

// The stepping codes: each row's rule, its floor and its ceiling.
TEST(OemCodes, SteppedValues)
{
    struct Case
    {
        const char* what;
        int code;
        std::function<void(MotionEngine&)> before;
        std::function<double(MotionEngine&)> read;
        double expected;
    };
    auto override = [](double v, int max = 120)
    {
        return [v, max](MotionEngine& e)
        {
            e.FeedOverride = v;
            e.MaxFeedOverride = max;
        };
    };
    auto fo = [](MotionEngine& e) { return e.FeedOverride; };
    // The slow-jog rate in percent as DRO 3 shows it; the engine keeps the fraction.
    auto slow = [](double percent)
    { return [percent](MotionEngine& e) { e.Setup.JogSpeed = percent / 100; }; };
    auto js = [](MotionEngine& e) { return e.DROs.GetDROValue(3); };
    const Case cases[] = {
        {"override up by 10 may pass the maximum", 108, override(115), fo, 125},
        {"override up by 1 below 10", 108, override(5), fo, 6},
        {"override below 1 stays", 108, override(0.5), fo, 0.5},
        {"override at the maximum stays", 108, override(120), fo, 120},
        {"override down by 10", 109, override(50), fo, 40},
        {"override down by 1 up to 10", 109, override(10), fo, 9},
        {"override 1 stays", 109, override(1), fo, 1},
        {"slow jog up by 5", 111, slow(4.95), js, 9.95},
        {"slow jog up by 0.1", 111, slow(2), js, 2.1},
        {"slow jog 100 stays", 111, slow(100), js, 100},
        {"slow jog up stops at 100", 111, slow(97), js, 100},
        {"slow jog down to the floor", 112, slow(0.15), js, 0.1},
        {"slow jog down by 5", 112, slow(20), js, 15},
        {"feed up by FeedInc/60", 277, [](MotionEngine& e) { e.FeedRate = 1, e.FeedInc = 60; },
         [](MotionEngine& e) { return e.FeedRate; }, 2},
        {"feed below 0 becomes 0.01", 278, [](MotionEngine& e) { e.FeedRate = 0.005, e.FeedInc = 60; },
         [](MotionEngine& e) { return e.FeedRate; }, 0.01},
        {"spindle speed below 0 becomes 1", 351,
         [](MotionEngine& e) { e.Setup.SpindleSpeed = 50, e.SpinInc = 100; },
         [](MotionEngine& e) { return e.Spindle.RequestedSpeed; }, 1.0},
        {"spindle speed up", 350, [](MotionEngine& e) { e.Setup.SpindleSpeed = 50, e.SpinInc = 100; },
         [](MotionEngine& e) { return e.Spindle.RequestedSpeed; }, 150},
        {"jog increment never below 0", 101,
         [](MotionEngine& e) { e.Jog.Increment = 0.05, e.JogSlide = 0.1; },
         [](MotionEngine& e) { return e.Jog.Increment; }, 0},
        {"velocity mode wraps", 302, [](MotionEngine& e) { e.Encoders.VelMode = 3; },
         [](MotionEngine& e) { return double(e.Encoders.VelMode); }, 0},
        {"velocity mode set", 305, [](MotionEngine& e) { e.Encoders.VelMode = 0; },
         [](MotionEngine& e) { return double(e.Encoders.VelMode); }, 2},
    };
    for (const Case& c : cases)
    {
        CodeRig r;
        c.before(r.E());
        EXPECT_TRUE(r.Run(c.code));
        EXPECT_NEAR(c.read(r.E()), c.expected, 1e-9) << c.what;
    }

    // The slow-jog rate walked by the keys, as the operator presses them: down from
    // 100 % to 5 % and on by 0.1 %, up from the floor by 0.1 % to 5 % and on by 5 %.
    CodeRig r;
    r.E().Setup.JogSpeed = 1.0;
    for (int i = 0; i < 19; ++i)
        r.Run(112);
    EXPECT_EQ(js(r.E()), 5.0);
    r.Run(112);
    EXPECT_NEAR(js(r.E()), 4.9, 1e-9);
    r.E().Setup.JogSpeed = 0.001;
    for (int i = 0; i < 49; ++i)
        r.Run(111);
    EXPECT_EQ(js(r.E()), 5.0);
    r.Run(111);
    EXPECT_EQ(js(r.E()), 10.0);
}

// The override passes to the planner, unless "OverMode2", and a traverse only slows.
TEST(OemCodes, FeedOverrideReachesThePlanner)
{
    CodeRig r;
    r.E().FeedOverride = 90;
    r.Run(108);
    EXPECT_NEAR(r.E().Planner.GetVelocityScale(), 1.0, 1e-9);
    r.Run(108);
    EXPECT_NEAR(r.E().Planner.GetVelocityScale(), 1.1, 1e-9);
    r.E().RapidMode = true;
    r.Run(108);
    EXPECT_NEAR(r.E().Planner.GetVelocityScale(), 1.1, 1e-9);
    r.Run(109);
    r.Run(109);
    EXPECT_NEAR(r.E().Planner.GetVelocityScale(), 1.0, 1e-9);
    r.E().OverMode2 = true;
    r.Run(109);
    EXPECT_NEAR(r.E().Planner.GetVelocityScale(), 1.0, 1e-9);
    EXPECT_EQ(r.E().FeedOverride, 90);
}

// Message 209 while the jog-mode override holds, except for 262 and 263; message 210
// for block delete away from the first line; the silent idle test.
TEST(OemCodes, Refusals)
{
    CodeRig r;
    r.B().EncoderChannels[4].Active = 1; // MPG 1
    r.E().Jog.Mode = 2;
    r.E().Encoders.EncJogAxis[0] = 0;
    r.B().JogRateOverride = 1;
    for (int c : {259, 174, 175, 204, 245, 275, 327})
    {
        r.E().SetStatus("");
        r.Run(c);
        EXPECT_EQ(r.E().StatusLine(), platform::Messages().Text(209)) << c;
        EXPECT_EQ(r.E().Encoders.EncJogAxis[0], 0) << c;
        EXPECT_EQ(r.E().Jog.Mode, 2) << c;
    }
    r.E().SetStatus("");
    r.Run(263);
    EXPECT_EQ(r.E().Encoders.EncJogAxis[0], 4);
    EXPECT_EQ(r.E().StatusLine(), "");

    r.B().ProgramLine = 12;
    r.Run(176);
    EXPECT_EQ(r.E().StatusLine(), platform::Messages().Text(210));
    EXPECT_EQ(r.E().BlockDelete, 0);
    r.B().ProgramLine = 0;
    r.Run(176);
    EXPECT_EQ(r.E().BlockDelete, 1);

    r.B().RunState = RunRunning;
    r.Run(243); // go to the stored point: only when idle
    EXPECT_TRUE(r.rig.Executed.empty());
    r.B().RunState = RunIdle;
}

// The MPG's next enabled axis wraps from C to X; with no axis enabled nothing changes.
TEST(OemCodes, MpgNextAxisAndJogModeSteps)
{
    CodeRig r;
    r.B().EncoderChannels[4].Active = 1;
    r.E().Jog.Mode = 2;
    for (int a = 0; a < 6; ++a)
        r.B().Axes[a].Enabled = a == 0 || a == 2;
    r.E().Encoders.EncJogAxis[0] = 5;
    r.Run(175);
    EXPECT_EQ(r.E().Encoders.EncJogAxis[0], 0);
    r.E().Encoders.EncJogAxis[0] = 1;
    r.Run(175);
    EXPECT_EQ(r.E().Encoders.EncJogAxis[0], 2);
    for (int a = 0; a < 6; ++a)
        r.B().Axes[a].Enabled = 0;
    r.Run(175);
    EXPECT_EQ(r.E().Encoders.EncJogAxis[0], 2);

    // 245 with MPG 1 not enabled skips MPG mode.
    r.B().EncoderChannels[4].Active = 0;
    r.E().Jog.Mode = 1;
    r.Run(245);
    EXPECT_EQ(r.E().Jog.Mode, 0);
    r.Run(245);
    EXPECT_EQ(r.E().Jog.Mode, 1);
    // Not jogging: the jog-mode codes do nothing.
    r.E().Encoders.JogActive = 0;
    r.Run(204);
    EXPECT_EQ(r.E().Jog.Mode, 1);
}

// 282 toggles the MPG option and 283 the two-MPG flag, whatever the jog mode; LED 104
// lights for the option while two MPGs jog, LED 105 for the two MPGs.
TEST(OemCodes, MpgOptionAndTwoMpgs)
{
    CodeRig r;
    r.E().Encoders.JogActive = 1;
    r.E().Jog.Mode = 2;
    r.E().JogModeOverride = true; // no refusal for these two
    EXPECT_TRUE(r.Run(282));
    EXPECT_EQ(r.E().Modes.MpgOption, 1);
    EXPECT_FALSE(r.Led(104));
    EXPECT_TRUE(r.Run(283));
    EXPECT_TRUE(r.Led(104));
    EXPECT_TRUE(r.Led(105));
    r.E().Jog.Mode = 0;
    EXPECT_FALSE(r.Led(104));
    r.Run(282);
    EXPECT_EQ(r.E().Modes.MpgOption, 0);
    r.E().Jog.Mode = 2;
    EXPECT_FALSE(r.Led(104));
    EXPECT_TRUE(r.Led(105));
}

// Zeroing in the current fixture leaves the axis reading the gauge; touch-off of Z moves
// the tool length by what the Z DRO read.
TEST(OemCodes, ZeroingWithGauge)
{
    CodeRig r;
    ASSERT_TRUE(r.E().ExecuteLine("G21 G90 G0 X12 Y7 Z-3", 0));
    r.Settle();
    r.E().Modes.GaugeOn = 1;
    r.E().Modes.Gauge = 0.25;
    r.Run(139);
    r.Settle();
    EXPECT_NEAR(r.Dro(0), 0.25, 1e-6);
    r.E().Modes.GaugeOn = 0;
    r.Run(140);
    r.Settle();
    EXPECT_NEAR(r.Dro(1), 0.0, 1e-6);
    EXPECT_NEAR(r.Dro(0), 0.25, 1e-6);
}

// Slaves, probe mode, outputs, referenced flags and the tool's post.
TEST(OemCodes, MachineSwitches)
{
    CodeRig r;
    r.E().Modes.ConfiguredSlaves[0] = 1;
    r.E().Modes.ConfiguredSlaves[1] = 3;
    r.E().Modes.ConfiguredSlaves[2] = 3;
    r.Run(357);
    r.Run(358);
    EXPECT_EQ(r.B().Axes[3].Slaved, 0);
    EXPECT_EQ(r.B().Axes[4].Slaved, 1);
    EXPECT_EQ(r.B().Axes[5].Slaved, 0);
    EXPECT_FALSE(r.Led(170));

    r.Run(360);
    EXPECT_EQ(r.B().Axes[0].GeneratorMode, 2);
    EXPECT_TRUE(r.Led(174));
    EXPECT_TRUE(r.Led(174)); // reading it changes nothing
    r.Run(360);
    EXPECT_EQ(r.B().Axes[0].GeneratorMode, 0);
    EXPECT_FALSE(r.Led(174));

    r.Run(235);
    EXPECT_EQ(r.B().Outputs[OutOutput1 + 4].Activate, 1);
    EXPECT_TRUE(r.Led(78));
    r.Run(236);
    EXPECT_FALSE(r.Led(78));

    r.Run(240);
    for (int led = 807; led <= 812; ++led)
        EXPECT_TRUE(r.Led(led)) << led;
    r.Run(246);
    for (int led = 807; led <= 812; ++led)
        EXPECT_FALSE(r.Led(led)) << led;

    // A tool outside the table changes nothing.
    r.S().SpindleTool = 300;
    EXPECT_TRUE(r.Run(300));
    r.S().SpindleTool = 3;
    const uint8_t post = r.E().Tools.Find(3)->Post;
    r.Run(300);
    EXPECT_NE(r.E().Tools.Find(3)->Post, post);
}

// With the engine's own simulated driver standing in for the motion driver, the limit
// override lasts while a limit input is pressed and ends once it is clear.
TEST(OemCodes, LimitOverrideLastsWhileALimitIsPressed)
{
    CodeRig r;
    DriverInput& limit = r.B().Inputs[InXPlus];
    limit.Active = 1;
    limit.State = 1;
    r.Run(150);
    r.rig.Tick();
    EXPECT_TRUE(r.Led(34));
    limit.State = 0;
    r.rig.Tick();
    EXPECT_FALSE(r.Led(34));
}

// 239 arms the help request that the help display takes: without it nothing is shown.
TEST(OemCodes, HelpRequestArmsTheHelp)
{
    CodeRig r;
    std::filesystem::create_directories(r.rig.dir.File("Help"));
    r.rig.Write("Help/help.txt", "a help file without its language line\n");
    r.E().SetStatus(" ");
    EXPECT_FALSE(r.E().ShowHelp(2005));
    EXPECT_EQ(r.E().StatusLine(), " ");
    r.Run(239);
    EXPECT_TRUE(r.E().ShowHelp(2005));
    EXPECT_EQ(r.E().StatusLine(), "No Language Code in Help File");
}

// Press-and-release jogs: X- runs negative on a mill and on a lathe without "ToolPost";
// a paired jog hands "JogMode" back at its release.
TEST(OemCodes, JogWhilePressed)
{
    for (const bool mill : {true, false})
    {
        CodeRig r;
        r.E().MillMachine = mill;
        r.E().ToolPost = false;
        r.E().Jog.Mode = 0;
        r.Run(308);
        EXPECT_EQ(r.B().Axes[0].Direction.Load(), 1) << mill;
        ReleaseEngineOemCode(r.E(), 308);
    }
    CodeRig r;
    r.E().Jog.Mode = 1;
    r.Run(354);
    EXPECT_EQ(r.E().Jog.Mode, 0);
    EXPECT_EQ(r.E().Modes.SavedJogMode, 1);
    ReleaseEngineOemCode(r.E(), 354);
    EXPECT_EQ(r.E().Jog.Mode, 1);
}

// The spindle toggle switches the relay directly while motion is queued, and 173 turns
// the other way.
TEST(OemCodes, SpindleToggles)
{
    CodeRig r;
    r.B().SpinCWOutput = OutOutput1;
    r.B().RingWrite = 5; // motion still queued
    r.Run(110);
    EXPECT_EQ(r.B().Outputs[OutOutput1].Activate, 1);
    EXPECT_FALSE(r.E().Spindle.On);
    r.B().RingWrite = r.B().RingRead.Load();
    r.Run(110);
    EXPECT_TRUE(r.E().Spindle.On);
    EXPECT_TRUE(r.Led(11));
    r.Run(110);
    EXPECT_FALSE(r.E().Spindle.On);
    r.Run(173);
    EXPECT_EQ(r.E().Spindle.Direction, -1);
    r.E().TorchVoltsOn = true;
    const bool on = r.E().Spindle.On;
    const int direction = r.E().Spindle.Direction;
    r.Run(110);
    // A torch-volts machine keeps the spindle as it is.
    EXPECT_EQ(r.E().Spindle.On, on);
    EXPECT_EQ(r.E().Spindle.Direction, direction);
}

// Dialogs, the midpoint prompt, the power-off and quitting without saving reach the
// screen side; Cancel of the prompt moves nothing.
TEST(OemCodes, ScreenSideAndSystem)
{
    CodeRig r;
    r.Run(121);
    r.Run(244);
    EXPECT_EQ(r.ui.Calls, (std::vector<std::string>{"The tool table", "Enter Midpoint Coords"}));
    EXPECT_TRUE(r.rig.Executed.empty());
    EXPECT_EQ(r.B().DialogOpen, 0);
    r.ui.Coordinates = std::array<double, 4>{1, 2, 3, 4};
    r.Run(244);
    ASSERT_EQ(r.rig.Executed.size(), 2u);
    EXPECT_EQ(r.rig.Executed[0], "G1G53X1.0000Y2.0000Z3.0000A4.0000");

    int powerOffs = 0;
    platform::SetPowerOffHandler([&](std::string*) { return ++powerOffs, true; });
    r.Run(705);
    platform::SetPowerOffHandler(nullptr);
    EXPECT_EQ(powerOffs, 1);

    r.ui.Calls.clear();
    r.Run(706);
    EXPECT_EQ(r.ui.Calls, std::vector<std::string>{"CloseFrame"});
    EXPECT_EQ(r.E().Modes.QuitWithoutSaving, 1);

    // A screen side that has no dialogs says so on the status line.
    CodeServices none;
    RunEngineOemCode(r.E(), none, 122);
    EXPECT_NE(r.E().StatusLine().find("not available"), std::string::npos);
}

// The LED table: edge rows of each group.
TEST(LedCodes, Conditions)
{
    CodeRig r;
    for (int c : {-1, 0, 9, 76, 175, 500, 799, 856, 998, 1255, 5000})
        EXPECT_FALSE(r.Led(c)) << c;
    r.E().UserLeds[254] = true;
    EXPECT_TRUE(r.Led(1254));
    EXPECT_FALSE(r.Led(1253));

    r.S().OverridesOn = 1;
    r.E().FeedOverride = 100.0;
    EXPECT_FALSE(r.Led(17));
    r.E().FeedOverride = 110.0;
    EXPECT_TRUE(r.Led(17));

    r.S().ShiftX = 1;
    r.S().ShiftY = -1;
    EXPECT_FALSE(r.Led(75));
    r.S().ShiftY = 0;
    EXPECT_TRUE(r.Led(75));

    // Jog-mode LEDs follow Shift and Ctrl, and all are off while jogging is off.
    r.E().Encoders.JogActive = 1;
    r.E().Jog.Mode = 1;
    EXPECT_FALSE(r.Led(14));
    r.ui.Shift = true;
    EXPECT_TRUE(r.Led(14));
    EXPECT_TRUE(r.Led(15));
    r.E().Jog.Mode = 2;
    r.B().EncoderChannels[5].Active = 1;
    r.E().Encoders.EncJogAxis[1] = 1;
    EXPECT_TRUE(r.Led(57));
    EXPECT_TRUE(r.Led(99));
    r.E().Encoders.JogActive = 0;
    for (int c = 14; c <= 15; ++c)
        EXPECT_FALSE(r.Led(c)) << c;
    for (int c = 57; c <= 64; ++c)
        EXPECT_FALSE(r.Led(c)) << c;
    for (int c = 98; c <= 105; ++c)
        EXPECT_FALSE(r.Led(c)) << c;

    // Screen numbers below 56 stand for 800 + n.
    r.S().Units = 1;
    EXPECT_TRUE(r.Led(ScreenLedCode(1)));
    EXPECT_EQ(ScreenLedCode(56), 56);
}

// Busy: on while motion is queued, off in emergency even then.
TEST(LedCodes, BusyIsOffInEmergency)
{
    CodeRig r;
    EXPECT_FALSE(r.Led(999));
    r.B().RingWrite = 3;
    EXPECT_TRUE(r.Led(999));
    r.B().Emergency = 1;
    EXPECT_FALSE(r.Led(999));
    EXPECT_TRUE(r.Led(800));
}

namespace
{
// Every writer of the feed override, as the source names them: the one writer's callers. A
// new caller fails the sweep below until it is swept or named here with why.
struct OverrideWriter
{
    const char* file; // where it calls the one writer
    const char* name;
    // Sets the override to 150 % (or, for a step, one step from 100 %); null when it cannot
    // be driven here, with why in name.
    std::function<void(MotionEngine&, CodeServices&)> set;
    double percent; // what it sets
};
const std::vector<OverrideWriter>& OverrideWriters()
{
    static const std::vector<OverrideWriter> writers{
        {"engine/DROValues.cpp", "the Feed override % DRO (SetOEMDRO 821 from a script)",
         [](MotionEngine& e, CodeServices&) { DROValues(e).SetDROValue(150, 821); }, 150},
        {"app/OemCodes.cpp", "OEM code 108",
         [](MotionEngine& e, CodeServices& ui) { RunEngineOemCode(e, ui, 108); }, 110},
        {"app/OemCodes.cpp", "OEM code 109",
         [](MotionEngine& e, CodeServices& ui) { RunEngineOemCode(e, ui, 109); }, 90},
        {"app/KeyCommands.cpp", "the key pipe's override command",
         [](MotionEngine& e, CodeServices&) { ServeKeyCommand(e, KeyCommandOverride, 150, nullptr); }, 150},
        {"engine/ProbeMoves.cpp", "the reset of the overrides (its OEM code and action)",
         [](MotionEngine& e, CodeServices&)
         {
             e.FeedOverride = 150; // as a plug-in writes the shared record
             e.ResetOverrides();
         },
         100},
        {"app/EngineMachine.cpp",
         "the Reset button's override reset: EngineMachine::ResetFeedOverride, as the reset above", nullptr,
         100},
        {"engine/RunStates.cpp", "Stop and Reset without \"OvPersist\": 100 % with the machine at rest",
         nullptr, 100},
        {"engine/Positions.cpp", "the joystick throttle: no joystick on a test machine", nullptr, 0},
    };
    return writers;
}

// The axis' fastest stretch between two ticks from the tick after start on (mm/s), and how
// far it went.
double FastestBetweenTicks(RunRig& rig, int axis, const std::function<void()>& after, double* travelled)
{
    DriverBlock& b = rig.B();
    const double steps = rig.E().StepsPerUnit[axis];
    int32_t lastPos = b.Axes[axis].Position, firstPos = lastPos;
    int32_t lastCount = b.DriverCounter;
    double fastest = 0;
    for (int tick = 0; tick < 3000 && !(rig.AtRest() && tick > 2); ++tick)
    {
        if (tick == 3 && after) after();
        rig.Tick();
        const int32_t pos = b.Axes[axis].Position, count = b.DriverCounter;
        if (tick > 5 && count != lastCount)
            fastest = std::max(fastest,
                               std::abs(pos - lastPos) / steps / ((count - lastCount) / double(b.KernelHz)));
        lastPos = pos;
        lastCount = count;
    }
    *travelled = std::abs(b.Axes[axis].Position - firstPos) / steps;
    return fastest;
}
} // namespace

// M48/M49 gate every writer of the feed override: under M49 a feed keeps its F whatever a
// writer sets while it runs, and the value set is kept and moves the feeds after M48; a thread
// pass keeps its lead under every writer. Judged by the axis' speed on the virtual device.
TEST(OemCodes, EveryFeedOverrideWriterIsGatedByM48AndM49)
{
    // The writers are read from the sources: every caller of the one writer is in the table.
    {
        std::set<std::string> named;
        for (const OverrideWriter& w : OverrideWriters())
            named.insert(w.file);
        const std::filesystem::path top = CORVANE_SOURCE_DIR;
        for (const char* folder : {"engine", "app", "scripting", "plugins", "devices", "dialogs"})
            for (const auto& entry : std::filesystem::recursive_directory_iterator(top / folder))
            {
                const std::string rel = std::filesystem::relative(entry.path(), top).generic_string();
                if (!entry.is_regular_file() || rel.find("/tests/") != std::string::npos) continue;
                if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
                std::ifstream in(entry.path());
                const std::string text((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
                const bool calls =
                    text.find("SetFeedOverride(") != std::string::npos && !(rel == "engine/MotionEngine.h");
                EXPECT_TRUE(!calls || named.count(rel)) << rel << " writes the feed override: sweep it";
                // Nothing but the one writer stores the override (and the member's declaration).
                static const std::regex store(R"(\bFeedOverride\s*=[^=])");
                const auto stores = std::distance(std::sregex_iterator(text.begin(), text.end(), store),
                                                  std::sregex_iterator());
                const long allowed = rel == "engine/ProbeMoves.cpp" || rel == "engine/MotionEngine.h" ? 1 : 0;
                EXPECT_EQ(stores, allowed) << rel << " sets the feed override past its one writer";
            }
    }

    enum class Mode
    {
        M48,
        M49,
        ThreadPass,
    };
    for (const OverrideWriter& w : OverrideWriters())
        for (const Mode mode : {Mode::M48, Mode::M49, Mode::ThreadPass})
        {
            if (!w.set) continue;
            SCOPED_TRACE(std::string(w.name) + (mode == Mode::M48   ? ", M48"
                                                : mode == Mode::M49 ? ", M49"
                                                                    : ", a thread pass"));
            CodeRig r(RunRig::Driver::VirtualDevice,
                      [](XmlProfile& p)
                      {
                          // The spindle is up to speed at once: the thread pass need not wait.
                          p.WriteString("Preferences", "SpinDelayCW", "0");
                      });
            MotionEngine& e = r.E();
            auto mdi = [&](const std::string& line)
            {
                ASSERT_TRUE(e.ExecuteLine(line, 0)) << line;
                ASSERT_TRUE(r.rig.RunToEnd()) << line;
            };
            mdi("G21 G90 G94 G0 X0 Z0");
            e.SetFeedOverride(100);
            double travelled = 0;
            if (mode == Mode::ThreadPass)
            {
                e.AskSpindleSpeed(100); // 1 mm a turn within the rig's top speed of 2 mm/s
                e.SpindleCW();
                for (int i = 0; i < 10; ++i)
                    r.rig.Tick();
                ASSERT_TRUE(e.ExecuteLine("G32 Z-30 F1", 0));
                const double fastest = FastestBetweenTicks(
                    r.rig, AxisZ, [&] { w.set(e, r.ui); }, &travelled);
                EXPECT_GT(travelled, 29.0) << e.StatusLine();
                EXPECT_NEAR(fastest, 100.0 / 60.0, 100.0 / 60.0 * 0.03) << "the lead per turn at 100 rpm";
                continue;
            }
            mdi(mode == Mode::M49 ? "M49" : "M48");
            ASSERT_TRUE(e.ExecuteLine("G1 X30 F60", 0));
            const double fastest = FastestBetweenTicks(
                r.rig, AxisX, [&] { w.set(e, r.ui); }, &travelled);
            EXPECT_GT(travelled, 29.0);
            const double expected = mode == Mode::M49 ? 1.0 : w.percent / 100.0;
            EXPECT_NEAR(fastest, expected, expected * 0.03) << "mm/s at F60";
            EXPECT_NEAR(e.FeedOverride, w.percent, 1e-9) << "the value set is kept";
            if (mode == Mode::M49)
            {
                // M48: the value kept moves the feeds from now on.
                mdi("M48");
                ASSERT_TRUE(e.ExecuteLine("G1 X0", 0));
                const double after = FastestBetweenTicks(r.rig, AxisX, nullptr, &travelled);
                EXPECT_GT(travelled, 29.0);
                EXPECT_NEAR(after, w.percent / 100.0, w.percent / 100.0 * 0.03) << "mm/s after M48";
            }
        }
}
