// The operator codes on the whole program (the demo mill, offscreen, the virtual motion
// device on a manual clock): each code is pressed through the view's own button, as a
// screen button, a hot key or a plug-in presses it, and then the machine's answer is
// read back: a DRO, a move, the driver's switches, the status line, the spindle, a
// tool-path view. Beside them: the driver restart of the keys, the view's clocks, a
// plug-in's button press, one log line per status event, and the MDI line teaching.

#include "ScriptStart.h"

#include "app/MdiLine.h"
#include "engine/Referencing.h"
#include "engine/XmlProfile.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/MessageBox.h"
#include "scripting/PlugInManager.h"
#include "toolpath/ToolPath.h"

#include <QtTest/QTest>

#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

using namespace corvane;
namespace fs = std::filesystem;

namespace
{
using Keys = std::vector<std::pair<std::string, std::string>>;
constexpr double kStepsPerMm = 800.0; // the demo mill's steps per millimetre

void EditProfile(ScriptStart& s, const Keys& keys)
{
    XmlProfile p((s.folder.dir / (s.Profile + ".xml")).string());
    for (const auto& [key, value] : keys)
        p.WriteString("Preferences", key, value);
    p.Save();
}

// An input the device serves, on its first port.
Keys Wired(int input, int pin)
{
    const std::string in = "Input" + std::to_string(input);
    return {{in + "Active", "1"}, {in + "Port", "1"}, {in + "Pin", std::to_string(pin)}};
}

std::string ReadWholeFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program started on the demo mill and out of the start-up emergency, with what a
// test presses and reads.
struct Machine
{
    explicit Machine(const Keys& profile = {}, const std::map<std::string, std::string>& files = {},
                     const std::string& buttonScript = SafeZScript)
        : s(files, buttonScript)
    {
        EditProfile(s, profile);
        started = s.Start();
        if (!started) return;
        started = s.app.MotionDevice && s.TickUntil([&] { return s.RunnerFree(); });
        Reset();
        started = started && s.engine->Block.Emergency == 0;
    }
    ~Machine()
    {
        platform::ScriptedResponder boxes;
        if (started) s.app.ExitInstance();
    }
    MotionEngine& E() { return *s.engine; }
    DriverBlock& B() { return s.engine->Block; }
    platform::VirtualMotionDevice& Device() { return *s.app.MotionDevice; }
    // An OEM code, and one tick for what it asked of the tick.
    void Oem(int code)
    {
        s.view->PostButtonCode(CodeOem, code);
        s.Tick();
    }
    void Function(int code)
    {
        s.view->PostButtonCode(code);
        s.Tick();
    }
    void Reset() { Function(CodeReset); }
    double Dro(int number) { return s.machine->GetDROValue(number); }
    bool Led(int code) { return s.machine->GetLedState(code); }
    double X() { return B().Axes[AxisX].Position / kStepsPerMm; }
    bool Resting()
    {
        return s.RunnerFree() && B().RunState == RunIdle && !E().IsMachineBusy() && E().Lines.Empty();
    }
    bool Settle(int most = 3000)
    {
        int quiet = 0;
        return s.TickUntil(
            [&]
            {
                quiet = Resting() ? quiet + 1 : 0;
                return quiet >= 5;
            },
            most);
    }
    // A block typed on the MDI line, run to its end.
    bool Mdi(const std::string& text) { return s.machine->IssueMdiLine(text, 0) && Settle(); }
    bool Load(const std::string& name, const std::string& text)
    {
        const fs::path path = s.folder.dir / "GCode" / name;
        std::ofstream(path) << text;
        return s.machine->LoadFile(path.string()) && s.TickUntil([&] { return !E().ToolPathRegenerating; });
    }

    ScriptStart s;
    bool started = false;
};

struct CodeCase
{
    const char* what;
    Keys profile; // settings of the profile before the start
    std::function<void(Machine&)> run;
};
} // namespace

// Each code that once only changed a byte an LED reads, pressed and then watched.
TEST(OperatorCodes, EachCodeActsOnTheMachine)
{
    const CodeCase cases[] = {
        {"18, 181 and 180: the axis DROs with or without the G92 offsets",
         {},
         [](Machine& m)
         {
             // Fixture X 1 and a G92 shift that makes X read 5 and Y -2; without the
             // shift X reads -1 (the fixture stays), Y 0.
             ASSERT_TRUE(m.Mdi("G10 L2 P1 X1"));
             ASSERT_TRUE(m.Mdi("G92 X5 Y-2"));
             m.s.Tick();
             EXPECT_NEAR(m.Dro(800), 5.0, 1e-9);
             EXPECT_NEAR(m.Dro(801), -2.0, 1e-9);
             EXPECT_TRUE(m.Led(10));
             m.Function(18);
             EXPECT_NEAR(m.Dro(800), -1.0, 1e-9);
             EXPECT_NEAR(m.Dro(801), 0.0, 1e-9);
             EXPECT_TRUE(m.Led(816));
             EXPECT_FALSE(m.Led(10));
             m.Function(18);
             EXPECT_NEAR(m.Dro(800), 5.0, 1e-9);
             m.Oem(179); // machine coordinates
             EXPECT_NEAR(m.Dro(800), 0.0, 1e-9);
             m.Oem(181);
             EXPECT_NEAR(m.Dro(800), -1.0, 1e-9);
             m.Oem(180);
             EXPECT_NEAR(m.Dro(800), 5.0, 1e-9);
             EXPECT_FALSE(m.Led(816));
         }},
        {"150: the limit override lets the machine off the switch it stands on", Wired(InXPlus, 10),
         [](Machine& m)
         {
             DriverBlock& b = m.B();
             ASSERT_TRUE(m.Mdi("G0 X50")); // clear of the soft limits' slow zone
             m.Device().LimitPlus[AxisX] = b.Axes[AxisX].Position + 400; // half a millimetre on
             auto jog = [&](int code, const std::function<bool()>& until)
             {
                 m.Oem(code);
                 const bool reached = m.s.TickUntil(until, 600);
                 m.s.machine->ReleaseOem(code);
                 m.s.TickUntil([&] { return !b.Axes[AxisX].GeneratorActive; }, 600);
                 return reached;
             };
             ASSERT_TRUE(jog(307, [&] { return b.Emergency == 1; }));
             EXPECT_EQ(m.s.machine->StatusLine(), "Limit Switch Triggered. Press Reset to Continue.");
             // Standing on the switch, Reset alone cannot leave the emergency.
             m.Reset();
             m.s.Tick();
             EXPECT_EQ(b.Emergency, 1);
             m.Oem(150);
             EXPECT_TRUE(m.Led(34));
             m.Reset();
             for (int i = 0; i < 5; ++i)
                 m.s.Tick();
             ASSERT_EQ(b.Emergency, 0) << m.s.machine->StatusLine();
             // Off the switch at the referencing speed; clear of it the override ends.
             m.Oem(308);
             m.s.Tick();
             EXPECT_EQ(b.Axes[AxisX].TargetVelocity,
                       DriverUnits(m.E().Homing.JogVelocity[AxisX] * m.E().Homing.RefSpeed[AxisX] / 100.0));
             ASSERT_TRUE(m.s.TickUntil([&] { return !m.Led(34); }, 600));
             m.s.machine->ReleaseOem(308);
             m.s.TickUntil([&] { return !b.Axes[AxisX].GeneratorActive; }, 600);
             EXPECT_EQ(b.Emergency, 0);
             // The next time the switch presses, it trips again.
             EXPECT_TRUE(jog(307, [&] { return b.Emergency == 1; }));
         }},
        {"151: input #4 switches single block, and a run stops after its first block",
         {{"Input21Active", "1"}, {"Input21Emulated", "1"}, {"Input21EmuKey", "123"}},
         [](Machine& m)
         {
             ASSERT_TRUE(m.Load("steps.tap", "G0 X1\nG0 X2\nG0 X3\nM30\n"));
             auto pressInput4 = [&]
             {
                 QTest::keyPress(m.s.view, Qt::Key_F12);
                 m.s.Tick();
                 QTest::keyRelease(m.s.view, Qt::Key_F12);
                 m.s.Tick();
             };
             pressInput4(); // not yet an option: nothing
             EXPECT_EQ(m.E().Run.SingleStep, 0);
             m.Oem(151);
             EXPECT_TRUE(m.Led(35));
             pressInput4();
             m.Function(CodeCycleStart);
             ASSERT_TRUE(m.Settle());
             EXPECT_NEAR(m.X(), 1.0, 1e-9);
         }},
        {"165: the driver's option byte, cleared when Reset leaves the emergency",
         {},
         [](Machine& m)
         {
             m.Oem(165);
             EXPECT_EQ(m.B().OemToggle, 1);
             EXPECT_TRUE(m.Led(51));
             m.Reset(); // into the emergency: kept
             EXPECT_EQ(m.B().OemToggle, 1);
             m.Reset();
             EXPECT_EQ(m.B().Emergency, 0);
             EXPECT_EQ(m.B().OemToggle, 0);
             EXPECT_FALSE(m.Led(51));
         }},
        {"172: the status line goes blank",
         {},
         [](Machine& m)
         {
             m.s.machine->SetStatus("Coolant low");
             m.s.Tick();
             m.Oem(172);
             m.s.Tick();
             EXPECT_EQ(m.s.machine->StatusLine(), " ");
         }},
        {"299: the feed-rate command takes the fixed override feed",
         {{"ByPassFeed", "0.5"}},
         [](Machine& m)
         {
             // 1 mm at F600 takes a tenth of a second; at the fixed 0.5 mm/s two seconds.
             auto ticksFor = [&](const std::string& line, double x)
             {
                 EXPECT_TRUE(m.s.machine->IssueMdiLine(line, 0));
                 int ticks = 0;
                 while (std::abs(m.X() - x) > 1e-9 && ticks < 400)
                 {
                     m.s.Tick();
                     ++ticks;
                 }
                 m.Settle();
                 return ticks;
             };
             EXPECT_LE(ticksFor("G1 X1 F600", 1.0), 5);
             m.Oem(299);
             EXPECT_TRUE(m.Led(113));
             EXPECT_GE(ticksFor("G1 X2 F600", 2.0), 19);
             EXPECT_NEAR(m.Dro(818), 30.0, 1e-6);
         }},
        {"318 and 319: a drag on the tool path zooms, or pans",
         {},
         [](Machine& m)
         {
             ToolPath* path = nullptr;
             for (auto& c : m.s.view->Controls)
                 if (auto* t = c->As<ToolPath>()) path = t;
             ASSERT_NE(path, nullptr);
             auto drag = [&]
             {
                 const QPoint from(path->width() / 2, path->height() / 2);
                 QTest::mousePress(path, Qt::LeftButton, {}, from);
                 QTest::mouseMove(path, from + QPoint(20, -40));
                 QTest::mouseRelease(path, Qt::LeftButton, {}, from + QPoint(20, -40));
                 m.s.Tick();
             };
             path->RenderFrame(); // the matrices a drag un-projects through
             const double zoom = path->Zoom();
             m.Oem(318);
             EXPECT_TRUE(m.Led(129));
             drag();
             EXPECT_NEAR(path->Zoom(), zoom + 0.4, 1e-9);
             m.Oem(318);
             m.Oem(319);
             const double panX = path->Pan()[0];
             drag();
             EXPECT_NEAR(path->Zoom(), zoom + 0.4, 1e-9);
             EXPECT_NE(path->Pan()[0], panX);
         }},
        {"356: M3 does not start the spindle",
         {{"NoSpindle", "0"},
          {"SpinCW", "8"},
          {"Output8Active", "1"},
          {"Output8Port", "1"},
          {"Output8Pin", "1"}},
         [](Machine& m)
         {
             m.Oem(356);
             EXPECT_TRUE(m.Led(169));
             ASSERT_TRUE(m.Mdi("M3"));
             EXPECT_FALSE(m.E().Spindle.IsOn());
             EXPECT_EQ(m.B().Outputs[m.B().SpinCWOutput].Activate, 0);
             m.Oem(356);
             ASSERT_TRUE(m.Mdi("M3"));
             EXPECT_TRUE(m.E().Spindle.IsOn());
             ASSERT_TRUE(m.Mdi("M5"));
         }},
        {"360 and 362: a jog that touches the probe latches and stops; 361 jogs on", Wired(InProbe, 11),
         [](Machine& m)
         {
             DriverBlock& b = m.B();
             auto jogIntoProbe = [&]
             {
                 m.Device().ProbeContact = false;
                 m.Oem(307);
                 m.s.Tick();
                 m.s.Tick();
                 m.Device().ProbeContact = true;
                 m.s.Tick();
                 m.s.Tick();
                 const bool stopped = !b.Axes[AxisX].GeneratorActive;
                 m.s.machine->ReleaseOem(307);
                 m.s.TickUntil([&] { return !b.Axes[AxisX].GeneratorActive; }, 600);
                 m.Device().ProbeContact = false;
                 m.s.Tick();
                 return stopped;
             };
             m.Oem(362);
             EXPECT_TRUE(m.Led(174));
             b.Axes[AxisX].ProbeLatch = 0;
             EXPECT_TRUE(jogIntoProbe());
             EXPECT_NE(b.Axes[AxisX].ProbeLatch, 0);
             m.Oem(361);
             EXPECT_FALSE(jogIntoProbe());
             m.Oem(360);
             EXPECT_TRUE(jogIntoProbe());
         }},
        {"166: the step counts of X, Y and A for the driver",
         {},
         [](Machine& m)
         {
             ASSERT_TRUE(m.Mdi("G0 X2 Y1"));
             m.Oem(166);
             EXPECT_EQ(m.B().AxisOemValue[0], 1600);
             EXPECT_EQ(m.B().AxisOemValue[1], 800);
             EXPECT_EQ(m.B().AxisOemValue[2], m.B().Axes[AxisA].Position);
         }},
        {"357 and 358: A unslaved and slaved again to X",
         {{"Slave0", "0"}},
         [](Machine& m)
         {
             ASSERT_EQ(m.B().Axes[AxisA].Slaved, 1);
             m.Oem(357);
             EXPECT_EQ(m.B().Axes[AxisA].Slaved, 0);
             m.Oem(358);
             EXPECT_EQ(m.B().Axes[AxisA].Slaved, 1);
             EXPECT_EQ(m.B().Axes[AxisB].Slaved, 0);
         }},
    };
    for (const CodeCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        Machine m(c.profile);
        ASSERT_TRUE(m.started) << m.s.machine->StatusLine();
        c.run(m);
    }
}

// Grave accent, then Backspace: the view's next tick runs the driver's start again, and a
// kernel that had stopped moves the machine once more.
TEST(OperatorCodes, GraveBackspaceRestartsTheDriver)
{
    Machine m;
    ASSERT_TRUE(m.started);
    m.E().StopDriverTimer();
    ASSERT_FALSE(m.Device().Started());
    ASSERT_TRUE(m.s.machine->IssueMdiLine("G0 X1", 0));
    for (int i = 0; i < 20; ++i)
        m.s.Tick();
    EXPECT_EQ(m.X(), 0.0);
    QTest::keyClick(m.s.view, Qt::Key_QuoteLeft);
    QTest::keyClick(m.s.view, Qt::Key_Backspace);
    EXPECT_EQ(m.B().DriverStartPending, 1);
    m.s.Tick();
    EXPECT_EQ(m.B().DriverStartPending, 0);
    EXPECT_TRUE(m.Device().Started());
    ASSERT_TRUE(m.Settle());
    EXPECT_NEAR(m.X(), 1.0, 1e-9);
}

// The engine's tick feeds the view's two clocks: the run time and the time the last
// simulation took.
TEST(OperatorCodes, TheViewsClocksFollowTheRunAndTheSimulation)
{
    Machine m;
    ASSERT_TRUE(m.started);
    EXPECT_EQ(m.s.view->RunClockText, "0:00:00:00");
    EXPECT_EQ(m.s.view->SimClockText, "0:00:00:00");
    ASSERT_TRUE(m.Load("ten.tap", "G1 X10 F60\nM30\n")); // ten seconds at 1 mm/s
    m.Function(CodeSimulate);
    ASSERT_TRUE(m.s.TickUntil([&] { return m.B().SimulationRun == 0 && m.Resting(); }));
    m.s.Tick();
    EXPECT_EQ(m.s.view->SimClockText.left(8), "0:00:00:") << m.s.view->SimClockText.toStdString();
    EXPECT_NEAR(m.s.view->SimClockText.mid(8).toInt(), 10, 1);
}

// A plug-in presses its buttons from inside the engine's tick: the code runs after the
// tick has returned, never inside it.
TEST(OperatorCodes, APlugInsButtonRunsAfterTheTick)
{
    Machine m;
    ASSERT_TRUE(m.started);
    const uint8_t jogActive = m.E().Encoders.JogActive;
    int pressed = 0;
    const int slot = g_Plugins.Count;
    PluginSlot& plugin = g_Plugins.Slots[slot];
    plugin.DisplayName = "Presser";
    plugin.Enabled = 1;
    plugin.Update = [&]
    {
        if (pressed++ == 0) PlugInManager::PressButtonCallback(103); // jogging on or off
    };
    g_Plugins.Count = slot + 1;
    m.s.view->ServiceTick();
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(m.E().Encoders.JogActive, jogActive);
    QCoreApplication::processEvents();
    EXPECT_NE(m.E().Encoders.JogActive, jogActive);
    g_Plugins.Count = slot;
    plugin = PluginSlot();
}

// A tool change that waits for Cycle Start says so on the status line every tick; the
// error log gets one line for it, however long the wait.
TEST(OperatorCodes, AWaitingToolChangeIsLoggedOnce)
{
    Machine m; // the demo mill pauses at a tool change ("IGNORETOOL" 1)
    ASSERT_TRUE(m.started);
    ASSERT_TRUE(m.Load("change.tap", "T1 M6\nG0 X1\nM30\n"));
    m.Function(CodeCycleStart);
    ASSERT_TRUE(m.s.TickUntil([&] { return m.E().Run.ToolChangeWait && m.Resting(); }));
    for (int i = 0; i < 60; ++i)
        m.s.Tick();
    EXPECT_EQ(m.s.machine->StatusLine(), "Press CycleStart after Tool Change");
    const std::string log = ReadWholeFile(platform::ErrorLogPath());
    size_t lines = 0;
    for (size_t at = log.find("Press CycleStart after Tool Change"); at != std::string::npos;
         at = log.find("Press CycleStart after Tool Change", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    m.Function(CodeCycleStart);
    ASSERT_TRUE(m.Settle());
}

// While a teach file records, each block typed on the MDI line runs as well; a text of
// several blocks is recorded whole, once.
TEST(OperatorCodes, TheMdiLineTeachesByDoing)
{
    Machine m({}, {}, "r = OpenTeachFile(\"taught.tap\")\n");
    ASSERT_TRUE(m.started);
    QTest::mouseClick(m.s.ScriptButton(), Qt::LeftButton);
    ASSERT_TRUE(m.s.TickUntil([&] { return m.E().Teach.Open && m.s.RunnerFree(); }));
    MdiEdit* mdi = nullptr;
    for (auto& c : m.s.view->Controls)
        if (auto* line = c->As<MDI>()) mdi = line->Edit();
    ASSERT_NE(mdi, nullptr);
    for (const char* typed : {"g0 x1", "g0 x2:g0 y1"})
    {
        mdi->setText(typed);
        mdi->Submit();
        ASSERT_TRUE(m.Settle());
    }
    EXPECT_NEAR(m.X(), 2.0, 1e-9);
    EXPECT_NEAR(m.B().Axes[AxisY].Position / kStepsPerMm, 1.0, 1e-9);
    m.Oem(228); // the teach file closed and loaded as the program
    EXPECT_EQ(ReadWholeFile(m.s.folder.dir / "GCode" / "taught.tap"), "G0 X1\nG0 X2:G0 Y1\n");
}

// A run-time folder so deep that the key-commands pipe's socket cannot lie in it: the
// operator reads why on the status line and in the error log, once.
TEST(OperatorCodes, AnUnreachableKeyPipeSaysWhy)
{
    ScriptStart s;
    const fs::path deep = s.runtime.dir / std::string(60, 'd') / std::string(60, 'e');
    fs::create_directories(deep);
    fs::permissions(deep, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.TickUntil(
        [&] { return s.machine->StatusLine().find("key-commands pipe") != std::string::npos; }, 200));
    EXPECT_NE(s.machine->StatusLine().find(deep.string()), std::string::npos);
    for (int i = 0; i < 5; ++i) // the status label takes its turn
        s.Tick();
    const std::string log = ReadWholeFile(platform::ErrorLogPath());
    const std::string said = "The key-commands pipe " + deep.string();
    const size_t first = log.find(said);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(said, first + 1), std::string::npos) << log;
    platform::ScriptedResponder boxes;
    s.app.ExitInstance();
}
