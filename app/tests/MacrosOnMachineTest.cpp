// The default macros and a machinist's own on the whole program, offscreen on the demo
// profiles, with the virtual motion device on a manual clock: the spindle macros switch
// the device's spindle, a script references the axes on their home switches, a probing
// macro touches off Z, M40/M41 around probe moves write the digitise file, G76 on a
// lathe cuts its passes through the threading macro; and an add-on screen's script
// saves its values and brings the main screens back.

#include "ScriptStart.h"

#include "app/MdiLine.h"
#include "engine/XmlProfile.h"
#include "platform/core/MessageBox.h"
#include "platform/core/OperatorDialogs.h"

#include "scripting/ui/AddonDlg.h"
#include "scripting/ui/ScriptEditorWindow.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

using namespace corvane;
namespace fs = std::filesystem;

namespace
{
using Files = std::map<std::string, std::string>;
constexpr double Steps = 800.0; // the demo machines' steps per millimetre

// Settings a machine builder gives the profile before the program starts.
void EditProfile(ScriptStart& s, std::initializer_list<std::pair<std::string, std::string>> keys)
{
    XmlProfile p((s.folder.dir / (s.Profile + ".xml")).string());
    for (const auto& [key, value] : keys)
        p.WriteString("Preferences", key, value);
    p.Save();
}

// An input wired to the device's first port.
void WireInput(ScriptStart& s, int input, int pin)
{
    const std::string in = "Input" + std::to_string(input);
    EditProfile(s, {{in + "Active", "1"}, {in + "Port", "1"}, {in + "Pin", std::to_string(pin)}});
}

// Started, out of the start-up emergency, the runner's first script over.
void StartAndReset(ScriptStart& s, const std::string& program = {})
{
    ASSERT_TRUE(s.Start(program));
    ASSERT_NE(s.app.MotionDevice, nullptr);
    ASSERT_TRUE(s.TickUntil([&] { return s.RunnerFree(); }));
    s.view->PostButtonCode(CodeReset);
    s.Tick();
    ASSERT_EQ(s.engine->Block.Emergency, 0) << s.machine->StatusLine();
}

// Nothing runs, waits, moves or is queued now.
bool Resting(ScriptStart& s)
{
    MotionEngine& e = *s.engine;
    return s.RunnerFree() && e.Block.RunState == RunIdle && !e.IsMachineBusy() && e.Lines.Empty();
}

// Ticks until the machine has rested for a few ticks in a row: what a script's last
// lines queued has reached the machine by then.
bool Settle(ScriptStart& s, int most = 3000)
{
    int quiet = 0;
    return s.TickUntil(
        [&]
        {
            quiet = Resting(s) ? quiet + 1 : 0;
            return quiet >= 5;
        },
        most);
}

// The program ends; the questions its end asks (changed tables) get their safe answer.
void Exit(ScriptStart& s)
{
    platform::ScriptedResponder boxes;
    s.app.ExitInstance();
}

double MachineZ(ScriptStart& s)
{
    return s.engine->Block.Axes[AxisZ].Position / Steps;
}

std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// M3 from the MDI line runs the profile's M3 macro, which starts the spindle: the
// device's spindle, wired to the clockwise relay, turns and the engine measures its
// speed from the index pulses. M5 stops it.
TEST(MacrosOnMachine, M3TurnsTheDevicesSpindleAndM5StopsIt)
{
    ScriptStart s;
    // The spindle on relays, clockwise on Output #2.
    EditProfile(s, {{"NoSpindle", "0"},
                    {"SpinCW", "8"},
                    {"Output8Active", "1"},
                    {"Output8Port", "1"},
                    {"Output8Pin", "1"}});
    StartAndReset(s);
    DriverBlock& b = s.engine->Block;
    const int cw = b.SpinCWOutput;
    ASSERT_GE(cw, 0);
    ASSERT_LT(cw, int(OutputSignalCount));
    s.app.MotionDevice->SpindleResponse = [cw](const DriverBlock& block)
    { return block.Outputs[cw].Activate != 0 ? 1200.0 : 0.0; };

    ASSERT_TRUE(s.machine->IssueMdiLine("M3", 0));
    ASSERT_TRUE(s.TickUntil([&] { return std::abs(s.engine->Spindle.MeasuredSpeed - 1200.0) < 1.0; }))
        << "measured " << s.engine->Spindle.MeasuredSpeed << ", " << s.machine->StatusLine();
    EXPECT_TRUE(s.engine->Spindle.IsOn());
    ASSERT_TRUE(Settle(s));

    ASSERT_TRUE(s.machine->IssueMdiLine("M5", 0));
    ASSERT_TRUE(Settle(s)) << s.machine->StatusLine();
    EXPECT_EQ(int(b.Outputs[cw].Activate), 0);
    EXPECT_FALSE(s.engine->Spindle.IsOn());
    ASSERT_TRUE(s.TickUntil([&] { return s.engine->Spindle.MeasuredSpeed == 0.0; }))
        << "the device's spindle stopped: " << s.engine->Spindle.MeasuredSpeed;
    s.app.MotionDevice->SpindleResponse = nullptr;
    Exit(s);
}

// A script's RefCombination 7 references X, Y and Z on their home switches (X and Y
// below, Z above where the machine was switched on), and leaves A alone.
TEST(MacrosOnMachine, RefCombinationSevenReferencesXYZOnTheirHomeSwitches)
{
    ScriptStart s({}, "RefCombination 7\nWhile IsMoving()\nWend\nSetUserDRO 1000, 1\n");
    for (int a = 0; a < 3; ++a)
        WireInput(s, HomeInputOf(a), 10 + a);
    EditProfile(s, {{"M0Neg", "1"}, {"M1Neg", "1"}, {"M2Neg", "0"}});
    StartAndReset(s);
    platform::VirtualMotionDevice& device = *s.app.MotionDevice;
    DriverBlock& b = s.engine->Block;
    const int32_t switches[3] = {-2400, -1600, 800}; // -3, -2 and +1 mm
    for (int a = 0; a < 3; ++a)
        device.HomeSwitch[a] = switches[a];
    device.HomeFromPositive[AxisZ] = true;
    s.Tick();

    QTest::mouseClick(s.ScriptButton(), Qt::LeftButton);
    ASSERT_TRUE(s.TickUntil([&] { return s.machine->GetDROValue(1000) == 1.0 && Resting(s); }))
        << s.machine->StatusLine();
    for (int a = 0; a < 3; ++a)
    {
        SCOPED_TRACE(a);
        EXPECT_EQ(int(b.Referenced[a]), 1);
        // Renumbered to its reference count where the switch released: the switch
        // (renumbered with it, it stays where it is) lies within a step of the axis.
        EXPECT_EQ(int32_t(b.Axes[a].Position), int32_t(b.RefHomeSteps[a]));
        EXPECT_LE(std::abs(device.HomeSwitch[a] - int32_t(b.Axes[a].Position)), 1)
            << "the switch at " << device.HomeSwitch[a];
        EXPECT_EQ(int(b.Inputs[HomeInputOf(a)].State), 0) << "clear of its switch";
    }
    EXPECT_EQ(int(b.Referenced[AxisA]), 0);
    Exit(s);
}

// A machinist's touch-off macro (M900): G31 down onto a 1.5 mm plate whose top lies at
// Z -12.5, back to the touch point, Z DRO := the plate's height, then clear by 10. The
// probe touched within a step of the surface and the DRO reads the plate's height at it.
TEST(MacrosOnMachine, AProbingMacroTouchesOffZOnThePlate)
{
    const std::string macro =
        ReadWhole(fs::path(CORVANE_SOURCE_DIR) / "scripting/tests/data/macros/Probe.m1s");
    ASSERT_FALSE(macro.empty());
    ScriptStart s({{"Macros/Vexa3Mill/M900.m1s", macro}});
    WireInput(s, InProbe, 15);
    StartAndReset(s);
    s.app.MotionDevice->ProbeSurface[AxisZ] = static_cast<int32_t>(-12.5 * Steps);

    ASSERT_TRUE(s.machine->IssueMdiLine("M900", 0));
    ASSERT_TRUE(
        s.TickUntil([&] { return s.machine->StatusLine().find("Z touched off") != std::string::npos; }))
        << s.machine->StatusLine();
    ASSERT_TRUE(Settle(s));
    EXPECT_NEAR(s.engine->Setup.Params[2002], -12.5, 1.0 / Steps) << "the touch point";
    // Cleared by 10 above the touch point; the DRO counts from the plate's top.
    EXPECT_NEAR(MachineZ(s), -12.5 + 10.0, 1.0 / Steps);
    EXPECT_NEAR(s.machine->GetDROValue(802) - (MachineZ(s) + 12.5), 1.5, 1.0 / Steps);
    Exit(s);
}

// M40 asks for the digitise file (answered here), the probe moves between write a line
// per hit and none for a miss, M41 closes the file.
TEST(MacrosOnMachine, M40AndM41AroundProbeMovesWriteTheDigitiseFile)
{
    ScriptStart s(Files{{"GCode/dig.tap", "M40\nG0 Z0\nG31 Z-20 F300\nG0 Z0\nG0 X10\nG31 Z-20 F300\nG0 Z0\n"
                                          "G31 Z-5 F300\nG0 Z0\nM41\nG0 X0\nM30\n"}});
    WireInput(s, InProbe, 15);
    StartAndReset(s, "GCode/dig.tap");
    ASSERT_TRUE(s.TickUntil([&] { return s.machine->LoadedFile().find("dig.tap") != std::string::npos; }));
    ASSERT_TRUE(s.TickUntil([&] { return s.engine->ToolPathRegenerating == 0; }));
    ASSERT_TRUE(Settle(s));
    // A step in the part: its top at Z -12.5 left of X5, at -10 right of it.
    s.app.MotionDevice->ProbedPart = [](const int32_t steps[6])
    {
        const double x = steps[AxisX] / Steps, z = steps[AxisZ] / Steps;
        return z <= (x < 5.0 ? -12.5 : -10.0);
    };
    const fs::path file = s.folder.dir / "points.txt";
    int asked = 0;
    const platform::SaveFileHandler previous = platform::SetSaveFileHandler(
        [&](platform::SaveFileChoice& c)
        {
            ++asked;
            c.Path = file.string();
            return true;
        });
    platform::ScriptedResponder boxes;
    s.view->PostButtonCode(CodeCycleStart);
    s.Tick();
    ASSERT_TRUE(Settle(s, 8000)) << s.machine->StatusLine();
    EXPECT_EQ(int32_t(s.engine->Block.Axes[AxisX].Position), 0) << "the program ran to its end";
    EXPECT_FALSE(s.engine->Digitise.IsOpen());
    platform::SetSaveFileHandler(previous);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ReadWhole(file), "0.00000,0.00000,-12.50000 \n10.00000,0.00000,-10.00000 \n");
    EXPECT_TRUE(boxes.Texts().empty());
    Exit(s);
}

// A threading program on the demo lathe as shipped: started with it, Reset, drawn, Cycle
// Start. The device's kernel clock then runs period by period, each period shown to the
// watcher, until the machine rests at X30 (where both programs end) or the ticks run out;
// false then. The boxes the run showed, in asked.
bool RunThreadProgram(const std::string& program, int ticks,
                      const std::function<void(const DriverBlock&)>& watch,
                      const std::function<void(ScriptStart&)>& ended, std::vector<std::string>* asked,
                      const std::function<void(ScriptStart&)>& before = {})
{
    ScriptStart s(Files{{"GCode/thread.tap", program}});
    s.Profile = "Vexa3Lathe";
    bool started = false;
    [&]
    {
        ASSERT_NO_FATAL_FAILURE(StartAndReset(s, "GCode/thread.tap"));
        ASSERT_TRUE(
            s.TickUntil([&] { return s.machine->LoadedFile().find("thread.tap") != std::string::npos; }));
        ASSERT_TRUE(s.TickUntil([&] { return s.engine->ToolPathRegenerating == 0; }));
        ASSERT_TRUE(Settle(s));
        started = true;
    }();
    if (!started) return false;
    if (before) before(s);
    platform::ScriptedResponder boxes;
    s.view->PostButtonCode(CodeCycleStart);
    platform::VirtualMotionDevice& device = *s.app.MotionDevice;
    bool done = false;
    for (int tick = 0; tick < ticks && !done; ++tick)
    {
        for (int64_t p = 0; p < device.KernelFrequency() / 10; ++p)
        {
            device.Advance(1);
            watch(s.engine->Block);
        }
        s.view->ServiceTick();
        QCoreApplication::processEvents();
        QTest::qWait(1);
        done = Resting(s) && std::abs(s.machine->GetDROValue(800) - 30.0) < 0.002;
    }
    if (done) ended(s);
    *asked = boxes.Texts();
    Exit(s);
    return done;
}

// On the lathe G76 runs "M1076.m1s" from the program folder: every pass cuts along Z to
// the cycle's end, each as deep or deeper than the one before, the last ones at the
// line's end X; the program goes on after it. The lead is per revolution (G95). Seen by
// the device period by period, so a macro line that overtook one queued before it (a
// pass cut before its infeed, a pass lost) shows.
TEST(MacrosOnMachine, G76OnALatheRunsTheThreadingMacroToTheCyclesEnd)
{
    // Where X stood each time Z arrived at the cycle's end (the axes' step counts at 800 a
    // millimetre; the work offsets are 0).
    const int32_t end = -15 * 800;
    std::vector<double> passes;
    bool atEnd = false;
    std::vector<std::string> asked;
    ASSERT_TRUE(RunThreadProgram(
        "G95 S600\nG0 X20 Z2\nG76 X18.8 Z-15 P1.5 H0.4 J0.1 Q1 C1\nG94\nG0 X30 Z10\nM30\n", 20000,
        [&](const DriverBlock& b)
        {
            const bool nowAtEnd = b.Axes[AxisZ].Position == end;
            if (nowAtEnd && !atEnd) passes.push_back(b.Axes[AxisX].Position / 800.0);
            atEnd = nowAtEnd;
        },
        [](ScriptStart& s)
        { EXPECT_NEAR(s.machine->GetDROValue(802), 10.0, 0.002) << "the program went on"; },
        &asked));
    std::string seen;
    for (double x : passes)
        seen += " " + std::to_string(x);
    SCOPED_TRACE("X at the end of each pass:" + seen);
    ASSERT_GE(passes.size(), 3u);
    EXPECT_NEAR(passes.front(), 19.6, 0.002) << "the first pass at its depth";
    for (size_t i = 1; i < passes.size(); ++i)
        EXPECT_LE(passes[i], passes[i - 1] + 1e-9) << "each pass as deep as the last or deeper";
    EXPECT_NEAR(passes.back(), 18.8, 0.002) << "the last passes at the end X";
    EXPECT_EQ(passes.size(), 7u) << "six passes down to it and a spring pass";
    EXPECT_TRUE(asked.empty());
}

// The lathe starts in G94, feed per minute; a G76 there cuts every pass at the lead per
// spindle turn all the same: 1.5 mm a turn at 400 rpm is 10 mm/s along Z, timed by the device
// between Z-4 and Z-11 of each pass, and so at a feed override of 50 % too (the spindle does
// not slow with it). After the cycle the program's own feed mode and feed rate are back: G94
// and F100, not the lead as a feed.
TEST(MacrosOnMachine, G76InTheStartUpFeedModeCutsAtTheLeadPerTurn)
{
    for (const double feedOverride : {100.0, 50.0})
    {
        SCOPED_TRACE("feed override " + std::to_string(int(feedOverride)) + " %");
        const int32_t near = -4 * 800, far = -11 * 800; // Z in steps
        std::vector<double> speeds;                     // mm/s of each pass between Z-4 and Z-11
        int64_t period = 0, passedNear = -1;
        int32_t lastZ = 0;
        std::vector<std::string> asked;
        // A pass at the lead per minute would take ten minutes: the run ends long before.
        ASSERT_TRUE(RunThreadProgram(
            "S400\nG0 X21 Z2\nG1 X20 F100\nG76 X18.8 Z-15 P1.5 H0.4 J0.1 Q1 C1\nG0 X30 Z10\nM30\n", 3000,
            [&](const DriverBlock& b)
            {
                const int32_t z = b.Axes[AxisZ].Position;
                if (z <= near && lastZ > near) passedNear = period;
                if (z <= far && lastZ > far && passedNear >= 0)
                    speeds.push_back(7.0 / (double(period - passedNear) / b.KernelHz));
                lastZ = z;
                ++period;
            },
            [](ScriptStart& s)
            {
                EXPECT_EQ(s.engine->Setup.FeedKind, 0) << "G94 still";
                EXPECT_NEAR(s.engine->FeedRate * 60.0, 100.0, 1e-9) << "the program's feed rate back";
            },
            &asked,
            // The operator's feed override DRO.
            [&](ScriptStart& s) { s.machine->SetDROValue(feedOverride, 821); }));
        std::string seen;
        for (double v : speeds)
            seen += " " + std::to_string(v);
        SCOPED_TRACE("mm/s of each pass:" + seen);
        ASSERT_EQ(speeds.size(), 7u) << "six passes and a spring pass";
        for (double v : speeds)
            EXPECT_NEAR(v, 1.5 * 400 / 60, 0.1);
        EXPECT_TRUE(asked.empty());
    }
}

// The add-on chooser is a window of its own: the menu command returns at once, the
// program runs and its DROs follow while the operator chooses, a second opening
// replaces the first, and Run shows the chosen add-on's screen.
TEST(MacrosOnMachine, TheAddonChooserLeavesTheMachineRunningWhileItIsOpen)
{
    ScreenSetFile wizard;
    ScreenControlRecord label;
    label.Kind = KindLabel;
    label.Page = 1;
    label.Rect = {0, 0, 100, 20};
    label.CodeText = "Desc: tapping cycles";
    wizard.Records = {label};
    ScriptStart s(
        {{"Addons/Tapping/tap.set", WriteScreenSet(wizard)}, {"GCode/move.tap", "G1 X12 F600\nM30\n"}});
    StartAndReset(s, "GCode/move.tap");
    ASSERT_TRUE(s.TickUntil([&] { return s.engine->ToolPathRegenerating == 0; }));
    ASSERT_TRUE(Settle(s));

    // A modal chooser would hold the menu command until it closed: a guard closes any
    // modal window, so that such a failure shows as a failure, not a hang.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout,
                     []
                     {
                         if (QWidget* w = QApplication::activeModalWidget()) w->close();
                     });
    guard.start(3000);
    const auto choosers = []
    {
        std::vector<AddonDlg*> open;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<AddonDlg*>(w); d && d->isVisible()) open.push_back(d);
        return open;
    };
    QAction* command = s.app.Frame->menuBar()->findChild<QAction*>("32816");
    ASSERT_NE(command, nullptr);
    command->trigger();
    ASSERT_EQ(choosers().size(), 1u) << "the chooser is still open after the command returned";
    AddonDlg* chooser = choosers()[0];
    EXPECT_FALSE(chooser->isModal());
    EXPECT_EQ(chooser->windowTitle(), "Cam Function Addons");
    EXPECT_EQ(s.engine->Block.DialogOpen, 0);

    s.view->PostButtonCode(CodeCycleStart);
    ASSERT_TRUE(s.TickUntil([&] { return std::abs(s.machine->GetDROValue(800) - 12.0) < 0.002; }))
        << "the program runs while the chooser is open: " << s.machine->StatusLine();

    command->trigger();
    ASSERT_EQ(choosers().size(), 1u);
    chooser = choosers()[0];
    QPushButton* run = nullptr;
    for (QPushButton* b : chooser->findChildren<QPushButton*>())
        if (b->text() == "Run") run = b;
    ASSERT_NE(run, nullptr);
    QTest::mouseClick(run, Qt::LeftButton);
    ASSERT_TRUE(s.TickUntil([&] { return s.view->Addon.Active; }));
    EXPECT_TRUE(choosers().empty());
    EXPECT_EQ(s.engine->Block.DialogOpen, 0);
    guard.stop();
    Exit(s);
}

// On an add-on screen a button script changes a user value and calls SaveWizard: the
// screen's ".def" file holds it at once. A button with OEM code 231 and a script
// calling LoadStandardLayout bring the main screen set back, with its own values.
TEST(MacrosOnMachine, AnAddonSavesItsValuesAndTheStandardScreensComeBack)
{
    ScreenSetFile wizard;
    auto button = [](int page, ScreenRect rect, int code, const std::string& text, int oem = 0)
    {
        ScreenControlRecord r;
        r.Kind = KindButton;
        r.Page = page;
        r.Rect = rect;
        r.Number = code;
        r.CodeText = text;
        r.Code = oem;
        r.Caption = text.empty() ? "Main" : "Save";
        return r;
    };
    wizard.Records = {button(1, {10, 10, 110, 40}, CodeScript, "SetUserDRO 1007, 7.25\nSaveWizard\n"),
                      button(1, {10, 50, 110, 80}, CodeOem, "", 231)};
    ScriptStart s({{"Addons/Tapping/tap.set", WriteScreenSet(wizard)}},
                  "SaveWizard\nLoadWizard \"Tapping\"\n");
    StartAndReset(s);
    const fs::path def = s.folder.dir / "Addons" / "Tapping" / "tap.set.def";
    s.machine->SetDROValue(3.5, 1007);

    // SaveWizard on the main screens saves nothing; the script then shows the add-on.
    QTest::mouseClick(s.ScriptButton(), Qt::LeftButton);
    ASSERT_TRUE(s.TickUntil([&] { return s.view->Addon.Active && s.RunnerFree(); }))
        << s.machine->StatusLine();
    ASSERT_TRUE(fs::exists(def)) << "the add-on's values file is made when it first shows";
    std::vector<UserValueRecord> stored;
    ASSERT_TRUE(ReadUserValues(ReadWhole(def), 1000, stored));
    ASSERT_GT(stored.size(), 7u);
    EXPECT_EQ(stored[7].Value, 3.5);

    auto buttonNamed = [&](const QString& caption) -> Vexa1Button*
    {
        for (auto& c : s.view->Controls)
            if (auto* b = c->As<Vexa1Button>(); b && b->text() == caption && b->isVisible()) return b;
        return nullptr;
    };
    ASSERT_NE(buttonNamed("Save"), nullptr);
    QTest::mouseClick(buttonNamed("Save"), Qt::LeftButton);
    ASSERT_TRUE(s.TickUntil(
        [&]
        {
            std::vector<UserValueRecord> now;
            return ReadUserValues(ReadWhole(def), 1000, now) && now.size() > 7 && now[7].Value == 7.25;
        }))
        << "SaveWizard writes the add-on's values while it is shown";
    EXPECT_TRUE(s.view->Addon.Active);

    // OEM code 231: the main screen set comes back at the next tick, with its values.
    ASSERT_NE(buttonNamed("Main"), nullptr);
    QTest::mouseClick(buttonNamed("Main"), Qt::LeftButton);
    ASSERT_TRUE(s.TickUntil([&] { return !s.view->Addon.Active; }));
    EXPECT_EQ(s.view->CurrentScreenFile, "1024.set");
    EXPECT_NE(s.ScriptButton(), nullptr);
    EXPECT_EQ(s.machine->GetDROValue(1007), 3.5);

    // And LoadStandardLayout from a script: the add-on again, then back.
    s.engine->Modes.AddonScreenRequest = 0;
    ASSERT_TRUE(s.TickUntil([&] { return s.RunnerFree(); }));
    QTest::mouseClick(s.ScriptButton(), Qt::LeftButton);
    ASSERT_TRUE(s.TickUntil([&] { return s.view->Addon.Active && s.RunnerFree(); }));
    s.engine->Scripting.HandOver("LoadStandardLayout\n");
    ASSERT_TRUE(s.TickUntil([&] { return !s.view->Addon.Active && s.RunnerFree(); }))
        << s.machine->StatusLine();
    EXPECT_EQ(s.view->CurrentScreenFile, "1024.set");
    Exit(s);
}

// A machinist's macro that fails, typed again and again on the MDI line: its error is on the
// status line and in the error log at each run, and its editor opens once and is shown again,
// never one more window a run.
TEST(MacrosOnMachine, AMacroFailingAtEveryRunFromTheMdiLineOpensOneEditor)
{
    ScriptStart s(Files{{"Macros/Vexa3Mill/M908.m1s", "a = 1\r\nb = a / 0\r\n"}});
    StartAndReset(s);
    MdiEdit* mdi = nullptr;
    for (auto& c : s.view->Controls)
        if (auto* line = c->As<MDI>()) mdi = line->Edit();
    ASSERT_NE(mdi, nullptr);
    const auto editors = []
    {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += qobject_cast<ScriptEditorWindow*>(w) != nullptr && w->isVisible();
        return n;
    };
    const std::string said = "Script error 11 on line 2 of M908.m1s: Division by zero";
    const auto logged = [&]
    {
        const std::string log = ReadWhole(s.folder.dir / "LastErrors.txt");
        int n = 0;
        for (size_t at = log.find("---" + said); at != std::string::npos; at = log.find("---" + said, at + 1))
            ++n;
        return n;
    };
    for (int run = 1; run <= 6; ++run)
    {
        SCOPED_TRACE("run " + std::to_string(run));
        s.engine->SetStatus(" ");
        mdi->setText("M908");
        mdi->Submit();
        ASSERT_TRUE(s.TickUntil([&] { return s.machine->StatusLine() == said && Settle(s, 50); }))
            << s.machine->StatusLine();
        EXPECT_EQ(editors(), 1);
        EXPECT_EQ(logged(), run);
    }
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<ScriptEditorWindow*>(w)) w->close();
    Exit(s);
}
