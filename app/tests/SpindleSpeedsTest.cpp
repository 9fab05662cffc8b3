// The spindle's override and speed on the whole program, offscreen on the virtual motion
// device: the override changes only by the operator's or a script's act on it, and the speed
// sent to the spindle is the speed asked (S, or the surface speed under G96 at the tool's
// radius) times the override, held to the pulley's range. The pulley's range limits what is
// sent; it never writes the override or S, so the next speed asked is taken at its word (a
// surface speed once became an override of 500 %, and a later S1000 ran the spindle at the
// pulley's top). And a check of whether a move can run changes nothing of it.
//
// One sweep crosses every writer of the override and of the speed (the operator's buttons, the
// DROs, the script calls, the key pipe, the spindle's starts, G96's regulation, the refusal
// checks, Reset) with G96 and G97, the spindle on its relays, on its motor channel and by PWM,
// and a speed asked above the pulley's top or below its least. After each it judges the
// override, and the speed sent (the motor's velocity or the PWM duty read back as a speed),
// against the test's own figures. The members come from the program's own tables (the OEM
// codes, the script functions and parameters, the DROs) and from the callers of the writers in
// its sources: one added later fails here until it is swept or named.

#include "ScriptStart.h"

#include "app/ButtonCodes.h"
#include "app/KeyCommands.h"
#include "app/OemCodes.h"
#include "engine/DROValues.h"
#include "engine/XmlProfile.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "scripting/ScriptMethods.h"
#include "scripting/ScriptParams.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace corvane;

// The acts of the thread-pass sweep (SpindleFeedsTest.cpp).
namespace spindle_feeds
{
std::vector<std::string> ThreadPassChangeNames();
}

// A namespace of its own: the unity build joins this file with others.
namespace spindle_speeds
{
// The pulleys of the sweep: the shipped current pulley (4) from 200 to 2000 rpm, and pulley 2
// from 100 to 1000 rpm, which DRO 56 and SetPulley choose.
constexpr int PulleyIndex = 3;
constexpr double Top[25] = {25000, 1000, 25000, 2000};
constexpr double Least[25] = {0, 100, 0, 200};
constexpr double OvStep = 0.1;  // "OVSpinInc" 10 %
constexpr double SpinInc = 100; // "SpinInc"

enum class Drive
{
    Relays, // "NoSpindle" 0: the speed asked is what the feeds follow
    Motor,  // the spindle's motor channel: its velocity
    Pwm,    // the motor channel by PWM: the duty
};
const char* const DriveNames[] = {"relays", "motor", "PWM"};

// What the machinist expects of the spindle: the speed asked (a surface speed when asked under
// G96), the override and the pulley in use, as the acts of the sweep leave them.
struct Expect
{
    double asked = 0;
    bool surface = false;
    double override = 1.0;
    int pulley = PulleyIndex;
    double radius = 25; // mm: where X stands (the shipped lathe counts X as a radius)

    double Rpm() const
    {
        double rpm = asked * override;
        if (surface) rpm = rpm * 1000.0 / (2 * std::numbers::pi * radius);
        return std::clamp(rpm, Least[pulley], Top[pulley]);
    }
};

// The lathe (or the mill) with its spindle as the drive says, on the manual clock.
class Machine
{
  public:
    Machine(Drive drive, bool lathe = true) : drive_(drive)
    {
        s.Profile = lathe ? "Vexa3Lathe" : "Vexa3Mill";
        XmlProfile p((s.folder.dir / (s.Profile + ".xml")).string());
        auto set = [&](const char* key, const std::string& value)
        { p.WriteString("Preferences", key, value); };
        set("NoSpindle", drive == Drive::Relays ? "0" : "1");
        set("Motor6Active", drive == Drive::Relays ? "0" : "1");
        set("PWM", drive == Drive::Pwm ? "1" : "0");
        set("PWMBase", "50"); // a PWM cycle of 500 kernel periods: fine enough to read back
        set("PULLEY", std::to_string(PulleyIndex));
        for (int i : {1, PulleyIndex})
        {
            set(("SPEED" + std::to_string(i + 1)).c_str(), platform::FormatShortest(Top[i]));
            set(("LSPEED" + std::to_string(i + 1)).c_str(), platform::FormatShortest(Least[i]));
        }
        set("OVSpinInc", "10");
        set("SpinInc", "100");
        for (const char* key : {"SpinDelayCW", "SpinDelayCCW", "SpinDownCW", "SpinDownCCW"})
            set(key, "0");
        p.Save();
    }
    ~Machine()
    {
        if (!started_) return;
        platform::ScriptedResponder boxes;
        s.app.ExitInstance();
    }
    bool Start() { return started_ = s.Open() && s.Settle(); }

    MotionEngine& E() { return *s.engine; }
    bool Line(const std::string& text) { return s.Line(text); }
    bool Script(const std::string& text)
    {
        s.machine->RunButtonScript(text);
        return s.Settle();
    }
    bool Oem(int code)
    {
        s.view->PostButtonCode(CodeOem, code);
        return s.Settle();
    }

    // The speed sent to the spindle, read back from what drives it.
    double SpeedSent()
    {
        MotionEngine& e = E();
        const double top = Top[e.Pulley], least = Least[e.Pulley];
        switch (drive_)
        {
        case Drive::Relays:
            break;
        case Drive::Motor:
            return e.Block.Axes[AxisSpindle].TargetVelocity /
                   (e.Spindle.MotorMaxVelocity * e.SpindleVelocityUnit) * top;
        case Drive::Pwm:
            return least + double(e.Block.SpindlePwmValue) / e.Block.PwmBase * (top - least);
        }
        return e.Spindle.RequestedSpeed;
    }
    // How near the read-back comes: a motor step of velocity, a PWM count, or the least
    // velocity the motor channel is given (100).
    double Resolution(double rpm)
    {
        MotionEngine& e = E();
        const double top = Top[e.Pulley], least = Least[e.Pulley];
        // The duty stops three counts short of the whole cycle.
        if (drive_ == Drive::Pwm) return (top - least) / e.Block.PwmBase * 3.01;
        if (drive_ == Drive::Motor)
        {
            const double unit = e.Spindle.MotorMaxVelocity * e.SpindleVelocityUnit / top; // per rpm
            return rpm * unit < 100 ? 100 / unit : 1 / unit * 1.01;
        }
        return 1e-6;
    }

    // The rule after an act: the override as expected, the speed sent that asked times the
    // override held to the pulley, and the spindle still on.
    void Judge(const Expect& x, const std::string& act)
    {
        SCOPED_TRACE(act);
        MotionEngine& e = E();
        EXPECT_NEAR(e.SpindleOverride, x.override, 1e-9) << "the override";
        EXPECT_EQ(e.Pulley, x.pulley);
        EXPECT_NEAR(e.Spindle.RequestedSpeed, x.Rpm(), x.Rpm() * 1e-9 + 1e-6)
            << "the speed the spindle is asked to turn at, as feeds and plug-ins read it";
        EXPECT_NEAR(SpeedSent(), x.Rpm(), Resolution(x.Rpm())) << "the speed sent";
        EXPECT_TRUE(e.Spindle.IsOn());
    }

    ScriptStart s;

  private:
    Drive drive_;
    bool started_ = false;
};

// One act of the sweep: what the operator, a script or the program does, and what the
// machinist expects of it.
struct Act
{
    std::string name;
    std::function<bool(Machine&, Expect&)> run;
};

std::string N(double v)
{
    return platform::FormatShortest(v);
}

// The acts, in the order the sweep runs them; each leaves the spindle on.
std::vector<Act> Acts(bool css)
{
    std::vector<Act> acts;
    auto add = [&](std::string name, std::function<bool(Machine&, Expect&)> run) {
        acts.push_back({std::move(name), std::move(run)});
    };
    // An act that asks a new speed: rpm under G97, a surface speed (m/min) under G96.
    auto asks = [&](std::string name, double g97, double g96, std::function<bool(Machine&, double)> act)
    {
        const double speed = css ? g96 : g97;
        add(std::move(name),
            [speed, act](Machine& m, Expect& x)
            {
                x.asked = speed;
                return act(m, speed);
            });
    };
    // The override's buttons.
    add("OEM 163, override up",
        [](Machine& m, Expect& x)
        {
            x.override += OvStep;
            return m.Oem(163);
        });
    add("OEM 164 twice, override down",
        [](Machine& m, Expect& x)
        {
            for (int i = 0; i < 2; ++i)
                x.override = std::max(x.override - OvStep, 0.01);
            return m.Oem(164) && m.Oem(164);
        });
    add("OEM 183, override back to 100 %",
        [](Machine& m, Expect& x)
        {
            x.override = 1.0;
            return m.Oem(183);
        });
    // The speed's buttons.
    add("OEM 350, speed up",
        [](Machine& m, Expect& x)
        {
            x.asked = m.E().Setup.SpindleSpeed + SpinInc;
            return m.Oem(350);
        });
    add("OEM 351, speed down",
        [](Machine& m, Expect& x)
        {
            x.asked = std::max(m.E().Setup.SpindleSpeed - SpinInc, 1.0);
            return m.Oem(351);
        });
    // The spindle buttons: off and on again (the start applies the speed again).
    add("OEM 110 twice, the spindle button", [](Machine& m, Expect&) { return m.Oem(110) && m.Oem(110); });
    add("OEM 173 twice, the reversed spindle button",
        [](Machine& m, Expect&) { return m.Oem(173) && m.Oem(173); });
    // The DROs, as a script writes them.
    asks("DRO 817, the spindle speed", 700, 30,
         [](Machine& m, double v) { return m.Script("SetDRO 17, " + N(v)); });
    add("DRO 202, the speed with the override",
        [](Machine& m, Expect& x)
        {
            const double S = m.E().Setup.SpindleSpeed;
            x.override = 1.2;
            return m.Script("SetOEMDRO 202, " + N(S * 1.2));
        });
    add("DRO 56, pulley 2",
        [](Machine& m, Expect& x)
        {
            x.pulley = 1;
            return m.Script("SetOEMDRO 56, 2");
        });
    add("DRO 56, the pulley back",
        [](Machine& m, Expect& x)
        {
            x.pulley = PulleyIndex;
            return m.Script("SetOEMDRO 56, " + N(PulleyIndex + 1));
        });
    add("DRO 74 on a lathe: the override is shown only",
        [](Machine& m, Expect&) { return m.Script("SetOEMDRO 74, 250"); });
    // The script calls.
    asks("SetSpinSpeed above the top", 5000, 400,
         [](Machine& m, double v) { return m.Script("SetSpinSpeed " + N(v)); });
    asks("SetParam \"SpindleSpeed\" below the least", 50, 10,
         [](Machine& m, double v) { return m.Script("SetParam \"SpindleSpeed\", " + N(v)); });
    add("SetPulley 2 and back",
        [](Machine& m, Expect& x)
        {
            x.pulley = 1;
            if (!m.Script("SetPulley 2")) return false;
            m.Judge(x, "SetPulley 2");
            x.pulley = PulleyIndex;
            return m.Script("SetPulley " + N(PulleyIndex + 1));
        });
    add("DoSpinStop, DoSpinCW", [](Machine& m, Expect&) { return m.Script("DoSpinStop\nDoSpinCW"); });
    add("SetParam \"RPMOverRide\" 1: a switch no spindle reads",
        [](Machine& m, Expect&) { return m.Script("SetParam \"RPMOverRide\", 1"); });
    // The key-commands pipe's spindle speed.
    asks("the key pipe's speed", 900, 60,
         [](Machine& m, double v)
         {
             ServeKeyCommand(m.E(), KeyCommandSpindle, static_cast<int32_t>(v), nullptr);
             return m.s.Settle();
         });
    // The program's own.
    asks("an S word above the top", 3000, 700, [](Machine& m, double v) { return m.Line("S" + N(v)); });
    asks("an S word below the least", 20, 5, [](Machine& m, double v) { return m.Line("S" + N(v)); });
    add("M3 again", [](Machine& m, Expect&) { return m.Line("M3"); });
    if (css)
        add("G96 follows X: to radius 10 and back",
            [](Machine& m, Expect& x)
            {
                x.asked = 50;
                if (!m.Line("S50") || !m.Line("G0 X10")) return false;
                x.radius = 10;
                m.Judge(x, "at radius 10");
                x.radius = 25;
                return m.Line("G0 X25");
            });
    // A check of whether a move can run changes nothing: refused before they move.
    add(css ? "a refused G96 facing to the centre" : "a refused thread pass",
        [css](Machine& m, Expect&)
        {
            return m.Line(css ? "G95 G1 X0 F1" : "G32 Z-20 F20") &&
                   m.s.machine->StatusLine().find("refused") != std::string::npos;
        });
    // Then a constant speed above the top: the top, at the override the operator left.
    add("then G97 S5000",
        [](Machine& m, Expect& x)
        {
            x = Expect{5000, false, x.override, x.pulley, x.radius};
            return m.Line("G97 S5000");
        });
    add("Reset twice, M3",
        [](Machine& m, Expect&)
        {
            m.s.view->PostButtonCode(CodeReset);
            m.s.Tick();
            m.s.view->PostButtonCode(CodeReset);
            m.s.Tick();
            return m.E().Block.Emergency == 0 && m.s.Settle() && m.Line("M3");
        });
    return acts;
}

// The members of the sweep: what it runs as an act, by the name the program gives it in its
// tables, and what it names with why it need not be run.
const std::set<std::string> SweptOem = {"SpindleOverrideStep", "SpindleOverrideReset", "SpindleSpeedStep",
                                        "SpindleToggle", "SpindleToggleReversed"};
const std::map<std::string, std::string> NamedOem = {
    {"FeedOverrideStep", "the feed override"},
    {"LimitOverrideOn", "the limit switches' override"},
    {"ToggleSpindleFeedbackSimulation", "what a feed per turn takes as measured, not the speed asked"},
    {"SpindleFeedbackSimulation", "as ToggleSpindleFeedbackSimulation"},
    {"ToggleSpinActual", "whether a feed per turn follows the measured speed, not the speed asked"},
    {"ToggleJogModeOverride", "the jog mode"},
    {"ToggleRapidOverride", "the feed override of rapids"},
    {"ToggleFixedOverrideFeed", "the feed rate"},
};
const std::set<std::string> SweptMethods = {"SetSpinSpeed", "SetPulley", "DoSpinCW", "DoSpinStop",
                                            "SetDRO",       "SetOEMDRO", "SetParam"};
const std::map<std::string, std::string> NamedMethods = {
    {"GetRPM", "reads the speed asked"},
    {"DoSpinCCW", "a start as DoSpinCW, the other way round"},
    {"GetDRO", "reads"},
    {"GetOEMDRO", "reads"},
    {"GetParam", "reads"},
    {"LoadLinTable",
     "the linearity curve: how an output ratio turns the spindle, judged by the Spindle tests"},
};
const std::set<std::string> SweptParams = {"SpindleSpeed", "RPMOverRide"};
// DROs that take a number and name the spindle, its speed, its override or its pulley.
const std::set<int> SweptDros = {56, 74, 202, 817};
const std::map<int, std::string> NamedDros = {
    {25, "the torch-height speed"},
    {132, "where a probe move sends the spindle's tool: a position"},
    {168, "the torch voltage: the override rides it only in torch-voltage mode, as Overrides tests"},
    {203, "a reversed pulley turns its starts round: the direction, not the speed"},
    {821, "the feed override"},
    {217, "the spindle's delay: a time"},
};

bool NamesSpindle(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* word : {"spin", "rpm", "pulley", "override", "speed", "torch volt"})
        if (name.find(word) != std::string::npos) return true;
    return false;
}

class SpindleSpeedSweep : public testing::TestWithParam<Drive>
{
};

TEST_P(SpindleSpeedSweep, TheSpeedSentIsTheSpeedAskedTimesTheOverrideHeldToThePulley)
{
    const Drive drive = GetParam();
    Machine m(drive);
    ASSERT_TRUE(m.Start());
    platform::ScriptedResponder boxes;
    MotionEngine& e = m.E();
    // A profile loaded: the override at 100 %, nothing asked of the spindle yet.
    EXPECT_EQ(e.SpindleOverride, 1.0);
    EXPECT_EQ(e.Spindle.RequestedSpeed, 0.0);

    struct Start
    {
        const char* name;
        bool css;
        double asked; // S: rpm, or m/min under G96 (x 6.37 at radius 25)
    };
    const Start starts[] = {
        {"G97 above the top", false, 5000},
        {"G97 below the least", false, 50},
        {"G96 above the top", true, 500},
        {"G96 below the least", true, 20},
    };
    for (const Start& start : starts)
    {
        SCOPED_TRACE(std::string(DriveNames[int(drive)]) + ", " + start.name);
        ASSERT_TRUE(m.Line("M5"));
        ASSERT_TRUE(m.Line("G0 X25 Z5"));
        ASSERT_TRUE(m.Oem(183));
        ASSERT_TRUE(m.Line(std::string(start.css ? "G96 S" : "G97 S") + N(start.asked)));
        ASSERT_TRUE(m.Line("M3"));
        Expect x{start.asked, start.css};
        m.Judge(x, "the start");
        for (const Act& act : Acts(start.css))
        {
            ASSERT_TRUE(act.run(m, x)) << act.name << ": " << m.s.machine->StatusLine();
            m.Judge(x, act.name);
        }
    }
    ASSERT_TRUE(m.Line("M5"));
    EXPECT_TRUE(boxes.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(SpindleSpeeds, SpindleSpeedSweep,
                         testing::Values(Drive::Relays, Drive::Motor, Drive::Pwm),
                         [](const testing::TestParamInfo<Drive>& info)
                         {
                             return std::string(info.param == Drive::Relays  ? "Relays"
                                                : info.param == Drive::Motor ? "Motor"
                                                                             : "Pwm");
                         });

// On a mill the override has a DRO of its own (74): typing into it sets the override, which the
// speed asked then takes; S stays.
TEST(SpindleSpeeds, TheMillsOverrideDroSetsTheOverrideOnly)
{
    Machine m(Drive::Motor, false);
    ASSERT_TRUE(m.Start());
    platform::ScriptedResponder boxes;
    ASSERT_TRUE(m.Line("S3000 M3"));
    Expect x{3000};
    m.Judge(x, "S3000: the top");
    x.override = 0.5;
    ASSERT_TRUE(m.Script("SetOEMDRO 74, 50"));
    m.Judge(x, "DRO 74 at 50 %");
    EXPECT_EQ(m.E().Setup.SpindleSpeed, 3000);
    x.override = 0.05;
    ASSERT_TRUE(m.Script("SetOEMDRO 74, 5"));
    m.Judge(x, "DRO 74 at 5 %: below the least");
    x.asked = 1000;
    ASSERT_TRUE(m.Line("S1000"));
    m.Judge(x, "S1000 at 5 %");
    ASSERT_TRUE(m.Line("M5"));
}

// A drawing of a loaded program works on a record of the interpreter's own: its unit (G20) and
// its G96 limit (G48) are the program's, not the machine's. The spindle turning under G96
// meanwhile keeps to the machine's: it once took the drawing's inch and limit for its own.
TEST(SpindleSpeeds, ADrawingLeavesTheSpindleAtTheMachinesSurfaceSpeed)
{
    Machine m(Drive::Relays);
    ASSERT_TRUE(m.Start());
    platform::ScriptedResponder boxes;
    ASSERT_TRUE(m.Line("G0 X25 Z5"));
    ASSERT_TRUE(m.Line("G96 S300 M3"));
    const Expect x{300, true};
    m.Judge(x, "G96 S300 at radius 25");
    std::string text = "G20 G48 S500\n";
    for (int i = 0; i < 60000; ++i)
        text += i % 2 ? "G1 X1 Z0 F10\n" : "G1 X2 Z-1\n";
    const std::string path = (m.s.folder.dir / "GCode" / "long.tap").string();
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_TRUE(m.s.machine->LoadFile(path));
    int drawing = 0;
    for (; m.E().ToolPathRegenerating && drawing < 3000; ++drawing)
    {
        m.s.Tick();
        m.Judge(x, "while the program is drawn");
    }
    EXPECT_GT(drawing, 2) << "the drawing took a few ticks";
    EXPECT_EQ(m.E().ToolPathRegenerating, 0);
    m.Judge(x, "after the drawing");
    ASSERT_TRUE(m.Line("M5"));
}

// Every member the program has: the rows of its OEM code table, its script functions and
// parameters and its DROs that name the spindle, its speed, override or pulley, are swept or
// named.
TEST(SpindleSpeeds, EveryControlOfTheSpindlesSpeedIsSweptOrNamed)
{
    for (int code = 100; code <= 706; ++code)
    {
        const char* name = IsLiveOemCode(code) ? OemCodeName(code) : nullptr;
        if (name == nullptr || !NamesSpindle(name)) continue;
        EXPECT_TRUE(SweptOem.count(name) || NamedOem.count(name))
            << "OEM code " << code << " \"" << name << "\": sweep it, or name it with why not";
    }
    for (const scripting::ScriptMethod& method : scripting::ScriptMethods())
    {
        const std::string name(method.Name());
        if (!NamesSpindle(name) && !SweptMethods.count(name) && !NamedMethods.count(name)) continue;
        EXPECT_TRUE(SweptMethods.count(name) || NamedMethods.count(name))
            << "script function " << name << ": sweep it, or name it with why not";
    }
    for (std::string_view name : scripting::ScriptParameterNames())
    {
        if (!NamesSpindle(std::string(name)) || !scripting::ScriptParameterSettable(name)) continue;
        EXPECT_TRUE(SweptParams.count(std::string(name))) << "script parameter " << name;
    }

    std::set<int> found;
    for (const bool lathe : {true, false})
    {
        ScriptStart s;
        s.Profile = lathe ? "Vexa3Lathe" : "Vexa3Mill";
        ASSERT_TRUE(s.Start());
        s.engine->Setup.SpindleSpeed = 1000; // DRO 202 takes a number only with an S to set it of
        for (int n = 1; n <= 1254; ++n)
        {
            const DROValues::Entry entry = s.engine->DROs.EntryOf(n);
            if (!entry.Sets || !NamesSpindle(entry.Name)) continue;
            found.insert(n);
            EXPECT_TRUE(SweptDros.count(n) || NamedDros.count(n))
                << "DRO " << n << " \"" << entry.Name << "\": sweep it, or name it with why not";
        }
        platform::ScriptedResponder boxes;
        s.app.ExitInstance();
    }
    for (int n : SweptDros)
        EXPECT_TRUE(found.count(n)) << "DRO " << n << " is swept but takes nothing of the spindle";
    for (const auto& [n, why] : NamedDros)
        EXPECT_TRUE(found.count(n)) << "DRO " << n << " is named but takes nothing of the spindle";
}

// The writers in the program's sources: each function that writes the override, asks a speed
// of the spindle, chooses its pulley or writes S, by file and function, with how many writes.
// Each is swept above (through the member that reaches it) or named; a new one fails here.
// Under a thread pass each also waits for the pass's end: the act of
// SpindleFeeds.EveryChangeOfTheSpindlesSpeedUnderAThreadPassWaitsForItsEnd that reaches it, or
// (after "none: ") why no act need.
struct Writer
{
    const char* why;
    const char* underPass;
};
const char* const OneAsker = "none: asks through AskSpindleSpeed or SelectPulley, the one asker and chooser, "
                             "whose wait the acts sweep";
const std::map<std::string, Writer> Writers = {
    // The override: its one writer, and who calls it.
    {"engine/ProbeMoves.cpp SetSpindleOverride override",
     {"the one writer of the override", "OEM 163, override up"}},
    {"engine/ProbeMoves.cpp SpindleOverrideUp override",
     {"as OEM 163 (the engine's own step, no bound)", "none: through SetSpindleOverride, as OEM 163"}},
    {"engine/ProbeMoves.cpp SpindleOverrideDown override",
     {"as OEM 164", "none: through SetSpindleOverride, as OEM 164"}},
    {"engine/ProbeMoves.cpp ResetOverrides override",
     {"as OEM 183; the action no line queues", "none: through SetSpindleOverride, as OEM 183"}},
    {"engine/ProbeMoves.cpp ApplySpindleAfterPass override",
     {"a change that waited for a thread pass's end",
      "none: it applies what waited, once the pass has ended"}},
    {"engine/ProbeMoves.cpp ApplySpindleAfterPass asks",
     {"a speed that waited for a thread pass's end",
      "none: it applies what waited, once the pass has ended"}},
    {"engine/ProbeMoves.cpp ApplySpindleAfterPass pulley",
     {"a pulley that waited for a thread pass's end",
      "none: it applies what waited, once the pass has ended"}},
    {"app/OemCodes.cpp SpindleOverrideStep override", {"OEM 163, 164", "OEM 164, override down"}},
    {"app/OemCodes.cpp SpindleOverrideReset override",
     {"OEM 183", "OEM 163 then OEM 183, the override reset"}},
    {"engine/DROValues.cpp SetSystemValue override",
     {"DROs 74, 202", "DRO 202, the speed with the override"}},
    // The speed asked.
    {"engine/ProbeMoves.cpp AskSpindleSpeed asks",
     {"the one asker: every speed asked below", "SetSpinSpeed"}},
    {"engine/ProbeMoves.cpp AskSpindleSpeed request",
     {"the one asker keeps what GetRPM answers", "SetSpinSpeed"}},
    {"engine/Actions.cpp ApplySpindleSpeed asks",
     {"an S word through its macro, SetSpinSpeed", "SetSpinSpeed"}},
    {"engine/DROValues.cpp SetScreenValue asks", {"DRO 817", "DRO 817, the spindle speed"}},
    {"app/OemCodes.cpp SpindleSpeedStep asks", {"OEM 350, 351", "OEM 350, speed up"}},
    {"scripting/ScriptParams.cpp BuildTable asks",
     {"SetParam \"SpindleSpeed\"", "SetParam \"SpindleSpeed\""}},
    {"dialogs/SpindleDialogs.cpp OnTimer asks",
     {"the calibration's steps: an operator's test run", OneAsker}},
    {"dialogs/SpindleDialogs.cpp OnSpindle asks", {"the calibration's spindle button", OneAsker}},
    {"dialogs/SpindleDialogs.cpp OnUpdateGains asks",
     {"the calibration's gains: its test speed again", OneAsker}},
    {"dialogs/SpindleDialogs.cpp OnCalibrate asks", {"the calibration's start", OneAsker}},
    // The pulley.
    {"engine/ProbeMoves.cpp SelectPulley pulley",
     {"the one writer of the pulley in use", "DRO 56, pulley 2"}},
    {"engine/DROValues.cpp SetSystemValue pulley", {"DRO 56", "DRO 56, pulley 2"}},
    {"scripting/ToolMethods.cpp SetPulleyMethod pulley", {"SetPulley", "SetPulley 2"}},
    {"dialogs/SpindleDialogs.cpp OnSpindle pulley", {"the calibration's pulley: as DRO 56", OneAsker}},
    {"dialogs/SpindleDialogs.cpp OnCalibrate pulley", {"the calibration's pulley: as DRO 56", OneAsker}},
    {"dialogs/SpindleDialogs.cpp Store pulley", {"the pulleys' window: as DRO 56", OneAsker}},
    {"engine/SettingsTable.cpp BuildTable pulley",
     {"a profile loaded: the sweep starts on it", "none: the profile is read before anything moves"}},
    // S, the program's speed word.
    {"interpreter/MachineCodes.cpp apply_spindle_speed S", {"an S word", "an S word from a script's Code"}},
    {"engine/PlannerLink.cpp ConnectMotionPlanner S",
     {"the planner's callback that reads the spindle's speed", "none: it reads"}},
    {"engine/DROValues.cpp SetScreenValue S", {"DRO 817", "DRO 817, the spindle speed"}},
    {"app/OemCodes.cpp SpindleSpeedStep S", {"OEM 350, 351", "OEM 351, speed down"}},
    {"app/KeyCommands.cpp ServeKeyCommand S", {"the key pipe's speed", "the key pipe's speed"}},
    {"app/KeyCommands.cpp ServeKeyCommand request",
     {"the key pipe's speed, asked through the speed macro", "the key pipe's speed"}},
    {"engine/Actions.cpp DispatchAction request", {"an S word's action", "an S word from a plug-in"}},
    {"engine/Simulation.cpp LendPlanner request",
     {"a reading run keeps the speed asked before it", "none: a reading run moves nothing; no pass runs"}},
    {"engine/Simulation.cpp TakeBackPlanner request",
     {"a reading run's end gives back the speed asked before it",
      "none: it gives back what GetRPM answered, and asks the spindle nothing"}},
    {"engine/Simulation.cpp AskSpindleFromHere request",
     {"run from here's lines asked for their speed: as an S word's action "
      "(SpindleFeeds.RunFromHereIntoAG96Line...)",
      "none: run from here is refused while anything moves, and asks through the S word's macro"}},
    {"scripting/ToolMethods.cpp SetSpinSpeedMethod request", {"SetSpinSpeed", "SetSpinSpeed"}},
};

// The file's functions, as this code base writes them: a definition starts at the line's
// first column with its name before the first parenthesis.
std::string FunctionAt(const std::vector<std::string>& lines, size_t at)
{
    static const std::regex header(R"(^[A-Za-z_][^;=]*?\b([A-Za-z_]\w*)\s*\()");
    for (size_t i = at + 1; i-- > 0;)
    {
        std::smatch m;
        if (std::regex_search(lines[i], m, header) && lines[i].find(';') == std::string::npos) return m[1];
    }
    return "?";
}

TEST(SpindleSpeeds, EveryWriterInTheSourcesIsSweptOrNamed)
{
    struct Pattern
    {
        const char* kind;
        std::regex re;
    };
    const Pattern patterns[] = {
        {"override", std::regex(R"(\bSpindleOverride\s*[-+*/]?=[^=]|\bSetSpindleOverride\()")},
        {"asks", std::regex(R"(\bAskSpindleSpeed\(|\.SetSpeed\()")},
        {"pulley", std::regex(R"(\bPulley\s*=[^=]|\bSelectPulley\()")},
        {"S", std::regex(R"((\.|->)SpindleSpeed\s*=[^=])")},
        {"request", std::regex(R"(\bSpindleSpeedRequest\s*=[^=])")},
    };
    std::map<std::string, int> found;
    const std::filesystem::path root(CORVANE_SOURCE_DIR);
    for (const char* folder : {"engine", "app", "scripting", "dialogs", "devices", "plugins", "interpreter"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder))
        {
            const std::string rel = std::filesystem::relative(entry.path(), root).generic_string();
            if (entry.path().extension() != ".cpp" || rel.find("/tests/") != std::string::npos) continue;
            std::ifstream in(entry.path());
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            for (size_t i = 0; i < lines.size(); ++i)
            {
                const std::string& line = lines[i];
                const size_t comment = line.find("//");
                const std::string code = comment == std::string::npos ? line : line.substr(0, comment);
                if (code.find("Spindle") == std::string::npos && code.find("Pulley") == std::string::npos &&
                    code.find("SetSpeed") == std::string::npos)
                    continue;
                for (const Pattern& p : patterns)
                    if (std::regex_search(code, p.re))
                    {
                        const std::string function = FunctionAt(lines, i);
                        // Their own definitions and declarations are not writers.
                        if (function == "SetSpindleOverride" && std::string(p.kind) == "override" &&
                            code.find("void ") != std::string::npos)
                            continue;
                        ++found[rel + " " + function + " " + p.kind];
                    }
            }
        }
    for (const auto& [writer, count] : found)
        EXPECT_TRUE(Writers.count(writer))
            << writer << " (" << count << " writes): sweep it, or name it with why not";
    const std::vector<std::string> acts = spindle_feeds::ThreadPassChangeNames();
    for (const auto& [writer, w] : Writers)
    {
        EXPECT_TRUE(found.count(writer)) << writer << " is named but the sources hold no such writer";
        const std::string under = w.underPass;
        EXPECT_TRUE(under.rfind("none: ", 0) == 0 || std::find(acts.begin(), acts.end(), under) != acts.end())
            << writer << ": under a thread pass \"" << under << "\" is no act of the pass sweep";
    }
}

} // namespace spindle_speeds
