// A G-code line handed to the machine from outside the program's run (a script's Code,
// the codes a script, a plug-in or the key-commands pipe runs, a plug-in's line) takes
// effect where it is asked, or is refused aloud: never later, after the lines the running
// program has read ahead. Swept over the ways in and the states a run stands in, on the
// demo mill, offscreen, with the virtual motion device on a manual clock.

#include "ScriptStart.h"

#include "platform/core/MessageBox.h"
#include "scripting/PlugInManager.h"

#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

using namespace corvane;

namespace handed_lines
{
constexpr double StepsPerMm = 800.0;
constexpr int GCodeKey = 0x78; // F9: the hot key of the G-code button

// Three hundred short moves to X30 (the planner cannot read them all ahead: the run stays
// running while they move), a program stop, a tool change, the end.
std::string Program()
{
    std::string text = "G21 G90 G94 G54 G17\nG0 X0 Y0 Z0\n";
    for (int i = 1; i <= 300; ++i)
        text += "G1 X" + std::to_string(i / 10) + "." + std::to_string(i % 10) + " F300\n";
    return text + "M0\nG1 X35\nT2 M6\nG1 X40\nM30\n";
}

// The demo mill with the program loaded, a script button that hands "G92 X100" over, and a
// screen button with hot key F9 that runs the line "G92 X100".
struct LineShop : ScriptStart
{
    LineShop()
        : ScriptStart(std::map<std::string, std::string>{{"GCode/job.tap", Program()}}, "Code \"G92 X100\"")
    {
        std::string bytes;
        EXPECT_TRUE(platform::ReadFileWhole((folder.dir / "1024.set").string(), bytes));
        ScreenSetFile set;
        EXPECT_EQ(ReadScreenSet(bytes, set), ScreenSetStatus::Ok);
        ScreenControlRecord r;
        r.Kind = KindButton;
        r.Page = 1;
        r.Rect = {780, 700, 880, 730};
        r.Number = CodeGCode;
        r.CodeText = "G92 X100";
        r.Caption = "G92";
        r.HotKey = GCodeKey;
        set.Records.push_back(r);
        EXPECT_TRUE(SaveScreenSetFile((folder.dir / "1024.set").string(), set));
    }
    ~LineShop()
    {
        platform::ScriptedResponder boxes;
        if (view) app.ExitInstance();
    }
    double MachineX() const { return engine->Block.Axes[AxisX].Position / StepsPerMm; }
    double DroX() const { return machine->GetDROValue(800); }
    // Runs the main loop until the machine is at rest (it has stood still for some ticks).
    bool AtRest()
    {
        int still = 0;
        return TickUntil(
            [&]
            {
                still = !engine->IsMachineBusy() && RunnerFree() ? still + 1 : 0;
                return still >= 5;
            });
    }
};

// The key-commands pipe's server, as an outside program would run it, sending F9.
struct KeyPipeServer
{
    explicit KeyPipeServer(const std::filesystem::path& runtime)
    {
        const std::string pipe = (runtime / "Vexa2KeyComms").string();
        server = ::popen(("exec socat -u STDIN UNIX-LISTEN:" + pipe).c_str(), "w");
    }
    ~KeyPipeServer()
    {
        if (server) ::pclose(server);
    }
    void Key(int32_t command, int32_t value)
    {
        unsigned char bytes[8];
        for (int i = 0; i < 4; ++i)
        {
            bytes[i] = static_cast<unsigned char>((uint32_t(command) >> (8 * i)) & 0xFF);
            bytes[4 + i] = static_cast<unsigned char>((uint32_t(value) >> (8 * i)) & 0xFF);
        }
        std::fwrite(bytes, 1, 8, server);
        std::fflush(server);
    }
    FILE* server = nullptr;
};

// How a line reaches the machine, and what shows that it took effect.
struct HandWay
{
    const char* Name;
    std::function<void(LineShop&, KeyPipeServer&)> Hand;
    // G92 X100 (the X DRO then reads 100 where the machine stands), or a toggle of the unit.
    bool SetsX;
};

// Every way in x every state a run stands in. While the program runs (its lines fed, or its
// last read moves still running out towards an M0 it has read), each is refused: the status
// line says why, a script gets the error, and nothing of it happens, then or later. Where
// the run stands still (held, stopped, at M0, in single step, at its tool change, and with
// no run under way), each takes effect at once, where the machine stands.
TEST(HandedLines, TakeEffectWhereAskedOrAreRefusedAloud)
{
    const std::vector<HandWay> ways = {
        {"a script's Code",
         [](LineShop& s, KeyPipeServer&) { QTest::mouseClick(s.ScriptButton(), Qt::LeftButton); }, true},
        {"a script's DoOEMButton (units)",
         [](LineShop& s, KeyPipeServer&) { s.engine->RunButtonScript("DoOEMButton 106\n"); }, false},
        {"a plug-in's line", [](LineShop&, KeyPipeServer&) { PlugInManager::RunCodeCallback("G92 X100"); },
         true},
        {"a plug-in's button (units)",
         [](LineShop&, KeyPipeServer&) { PlugInManager::PressButtonCallback(106); }, false},
        {"the key pipe's hot key",
         [](LineShop&, KeyPipeServer& pipe)
         {
             pipe.Key(1, GCodeKey);
             pipe.Key(2, GCodeKey);
         },
         true},
    };

    struct State
    {
        const char* Name;
        bool Refused;
        std::function<bool(LineShop&)> Reach;
    };
    auto cycleStart = [](LineShop& s) { s.view->PostButtonCode(CodeCycleStart); };
    // Cycle Start, then the button pressed once the run has moved X a little.
    auto pressMidway = [&](LineShop& s, int code)
    {
        cycleStart(s);
        if (!s.TickUntil([&] { return s.MachineX() > 2.0; })) return false;
        s.view->PostButtonCode(code);
        return s.AtRest();
    };
    const std::vector<State> states = {
        {"idle", false, [](LineShop&) { return true; }},
        {"running", true,
         [&](LineShop& s)
         {
             cycleStart(s);
             return s.TickUntil([&] { return s.MachineX() > 2.0 && s.engine->Block.RunState == RunRunning; });
         }},
        {"its moves running out to an M0 it has read", true,
         [&](LineShop& s)
         {
             cycleStart(s);
             return s.TickUntil([&] { return s.engine->Block.RunState == RunIdle && s.MachineX() > 2.0; }) &&
                    s.MachineX() < 25.0;
         }},
        {"held", false, [&](LineShop& s) { return pressMidway(s, CodeFeedHold); }},
        {"stopped", false, [&](LineShop& s) { return pressMidway(s, CodeStop); }},
        {"at M0", false,
         [&](LineShop& s)
         {
             cycleStart(s);
             return s.TickUntil([&] { return std::abs(s.MachineX() - 30.0) < 1e-9; }, 6000) && s.AtRest();
         }},
        {"in single step", false,
         [&](LineShop& s)
         {
             // One line a Cycle Start: the modes, the rapid to the start, the first move.
             s.view->PostButtonCode(CodeSingleStep);
             for (int line = 0; line < 3; ++line)
             {
                 cycleStart(s);
                 if (!s.AtRest()) return false;
             }
             return std::abs(s.MachineX() - 0.1) < 1e-9 && s.engine->Run.SingleStep != 0;
         }},
        {"at its tool change", false,
         [&](LineShop& s)
         {
             cycleStart(s);
             if (!s.TickUntil([&] { return std::abs(s.MachineX() - 30.0) < 1e-9; }, 6000) || !s.AtRest())
                 return false;
             cycleStart(s);
             return s.TickUntil([&] { return s.engine->Run.ToolChangeWait != 0; }, 3000) && s.AtRest();
         }},
    };

    for (const State& state : states)
    {
        SCOPED_TRACE(state.Name);
        LineShop s;
        // The pipe's server is there before the program starts: its client connects at once.
        KeyPipeServer pipe(s.runtime.dir);
        ASSERT_NE(pipe.server, nullptr);
        ASSERT_TRUE(s.Open("GCode/job.tap")) << s.machine->StatusLine();
        ASSERT_TRUE(
            s.TickUntil([&] { return s.machine->LoadedFile().find("job.tap") != std::string::npos; }));
        ASSERT_TRUE(s.Settle()) << s.machine->StatusLine();
        platform::ScriptedResponder boxes;
        ASSERT_TRUE(state.Reach(s));
        for (const HandWay& way : ways)
        {
            SCOPED_TRACE(way.Name);
            const double shiftBefore = s.engine->Setup.ShiftX;
            const int unitsBefore = s.engine->Setup.Units;
            const double askedAt = s.MachineX();
            s.engine->SetStatus(" ");
            way.Hand(s, pipe);
            // The script runner's and the pipe's threads hand it over in their own time: the
            // machine's clock stands meanwhile, so that it is judged where it was asked.
            bool said = false;
            for (int i = 0; i < 10000 && !said; ++i)
            {
                QCoreApplication::processEvents();
                QTest::qWait(1);
                const bool took =
                    way.SetsX ? s.engine->Setup.ShiftX != shiftBefore : s.engine->Setup.Units != unitsBefore;
                said = took || s.machine->StatusLine().find("not run") != std::string::npos;
            }
            EXPECT_TRUE(said) << s.machine->StatusLine();
            if (state.Refused)
            {
                EXPECT_NE(s.machine->StatusLine().find("not run: the program"), std::string::npos)
                    << s.machine->StatusLine();
                if (way.SetsX)
                    EXPECT_EQ(s.engine->Setup.ShiftX, shiftBefore);
                else
                    EXPECT_EQ(s.engine->Setup.Units, unitsBefore);
            }
            else if (way.SetsX)
            {
                ASSERT_TRUE(s.AtRest());
                EXPECT_NEAR(s.MachineX(), askedAt, 1e-9) << "nothing moved";
                EXPECT_NEAR(s.DroX(), 100.0, 1.5 / StepsPerMm) << s.machine->StatusLine();
                // Back to no shift for the next way in; the MDI line's entry ended first, so
                // that no key of the pipe goes into it.
                ASSERT_TRUE(s.Mdi("G92.1"));
                ASSERT_TRUE(s.TickUntil([&] { return !s.view->EntryActive; }) && s.AtRest());
            }
            else
            {
                ASSERT_TRUE(s.AtRest());
                EXPECT_NE(s.engine->Setup.Units, unitsBefore) << s.machine->StatusLine();
            }
        }
        if (state.Refused)
        {
            // Nothing of them happens later either: at the M0 the run reaches, X reads where
            // the machine stands, in millimetres.
            ASSERT_TRUE(s.TickUntil([&] { return std::abs(s.MachineX() - 30.0) < 1e-9; }, 6000));
            ASSERT_TRUE(s.AtRest());
            EXPECT_EQ(s.engine->Setup.ShiftX, 0.0);
            EXPECT_EQ(s.engine->Setup.Units, 0);
            EXPECT_NEAR(s.DroX(), 30.0, 1.5 / StepsPerMm);
        }
        EXPECT_TRUE(boxes.Texts().empty());
    }
}

} // namespace handed_lines
