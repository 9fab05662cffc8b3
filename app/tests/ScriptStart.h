#pragma once
// The whole program on the demo profile in a scratch program folder, offscreen, with
// the virtual motion device on a manual clock: a script button on the first page,
// ticks that move the device's clock, and the script threads' calls served between.

#include "AppStart.h"
#include "app/EngineMachine.h"
#include "app/MainApp.h"
#include "app/MdiLine.h"
#include "app/ScreenSetFile.h"
#include "app/ScreenWidgets.h"
#include "app/Vexa4View.h"
#include "engine/MotionEngine.h"
#include "UiTestSupport.h"

#include "platform/core/Files.h"
#include "platform/core/VirtualMotionDevice.h"

#include <QCoreApplication>
#include <QtTest/QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane
{

inline const char* const SafeZScript = "SetParam \"SafeZ\", 12.5";

// A button of the first page that runs an OEM code, as a screen designer lays one out.
inline ScreenControlRecord OemButtonRecord(const std::string& caption, ScreenRect rect, int code, int hotKey = 0)
{
    ScreenControlRecord r;
    r.Kind = KindButton;
    r.Page = 1;
    r.Rect = rect;
    r.Number = CodeOem;
    r.Code = code;
    r.Caption = caption;
    r.HotKey = hotKey;
    return r;
}

// The demo program folder with a script button on the first page (a button of the
// default screen set given function code 34 and a script) and the given files.
struct ScriptStart
{
    explicit ScriptStart(const std::map<std::string, std::string>& files = {},
                         const std::string& buttonScript = SafeZScript)
    {
        TestApp();

        std::string bytes;
        EXPECT_TRUE(platform::ReadFileWhole((folder.dir / "1024.set").string(), bytes));
        ScreenSetFile set;
        ReadScreenSet(bytes, set);
        for (auto it = set.Records.rbegin(); it != set.Records.rend(); ++it)
            if (Use16(it->Kind) == KindButton && Use16(it->Page) == 1 &&
                Use16(it->Number) != CodeCycleStart && Use16(it->Number) != CodeReset &&
                Use16(it->Number) != CodeStop)
            {
                it->Number = CodeScript;
                it->CodeText = buttonScript;
                break;
            }
        EXPECT_TRUE(SaveScreenSetFile((folder.dir / "1024.set").string(), set));
        for (const auto& [name, text] : files)
        {
            std::filesystem::create_directories((folder.dir / name).parent_path());
            std::ofstream((folder.dir / name).string(), std::ios::binary) << text;
        }

        app.ProgramFolder = folder.Path();
        app.StartTimer = false;
        app.UseSessionBus = false;
        app.DeviceManualClock = true;
        app.ChooseProfile = []() -> std::optional<std::string> { return std::string("Vexa3Mill"); };
        app.ShowLegalNotice = [](int& flag)
        {
            flag = 1;
            return 2;
        };
    }

    // The demo profile, with a program to load when one is named.
    bool Start(const std::string& program = {})
    {
        const std::vector<std::string> args = program.empty()
                                                  ? std::vector<std::string>{"/p", Profile}
                                                  : std::vector<std::string>{"/pt", Profile, program};
        if (app.InitInstance(args) != CMainApp::Outcome::Run) return false;
        view = app.View;
        machine = &view->Machine();
        engine = &static_cast<EngineMachine&>(*machine).Engine();
        return true;
    }
    // One main-loop pass: the device's kernel clock a tick on, the view's tick, and the
    // calls the script threads carried over.
    void Tick()
    {
        if (app.MotionDevice) app.MotionDevice->Advance(app.MotionDevice->KernelFrequency() / 10);
        view->ServiceTick();
        QCoreApplication::processEvents();
    }
    bool TickUntil(const std::function<bool()>& condition, int most = 3000)
    {
        for (int i = 0; i < most; ++i)
        {
            if (condition()) return true;
            Tick();
            QTest::qWait(1);
        }
        return condition();
    }
    // The start-up's first script has run and the runner waits for the next.
    bool RunnerFree() const
    {
        const ScriptingHost& host = engine->Scripting;
        return host.ScriptTest.load() == 1 && host.RunningScripts() == 0 && !host.Pending();
    }
    Vexa1Button* ScriptButton()
    {
        for (auto& c : view->Controls)
            if (auto* b = c->As<Vexa1Button>(); b && b->Command.FunctionCode == CodeScript && b->isVisible())
                return b;
        return nullptr;
    }
    Vexa1Button* Button(int code)
    {
        for (auto& c : view->Controls)
            if (auto* b = c->As<Vexa1Button>(); b && b->Command.FunctionCode == code && b->isVisible())
                return b;
        return nullptr;
    }
    // Enter opens the MDI line; the typed block runs on Enter.
    bool Mdi(const std::string& line)
    {
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Return);
        MDI* mdi = nullptr;
        for (auto& c : view->Controls)
            if (auto* w = c->As<MDI>(); w && w->isVisible()) mdi = w;
        if (!mdi || !mdi->Edit()->Active()) return false;
        QTest::keyClicks(mdi->Edit(), QString::fromStdString(line));
        QTest::keyClick(mdi->Edit(), Qt::Key_Return);
        // An empty line leaves the entry (a line the machine refused stays until then).
        mdi->Edit()->clear();
        QTest::keyClick(mdi->Edit(), Qt::Key_Return);
        view->setFocus();
        return true;
    }

    // Started on the virtual device, the start-up's script done, out of the emergency by Reset.
    bool Open(const std::string& program = {})
    {
        if (!Start(program) || !app.MotionDevice || !TickUntil([&] { return RunnerFree(); })) return false;
        view->activateWindow();
        view->setFocus();
        view->PostButtonCode(CodeReset);
        Tick();
        return engine->Block.Emergency == 0;
    }
    bool Resting()
    {
        MotionEngine& e = *engine;
        return RunnerFree() && e.Block.RunState == RunIdle && !e.IsMachineBusy() && e.Lines.Empty() &&
               !e.ToolPathRegenerating;
    }
    // Ticks until nothing has run, waited or moved for a few ticks in a row.
    bool Settle()
    {
        int quiet = 0;
        return TickUntil(
            [&]
            {
                quiet = Resting() ? quiet + 1 : 0;
                return quiet >= 5;
            });
    }
    bool Line(const std::string& text) { return Mdi(text) && Settle(); }

    RuntimeFolder runtime;
    ScratchProgramFolder folder{"scripts"};
    std::string Profile = "Vexa3Mill"; // the profile Start opens
    CMainApp app;
    CVexa4View* view = nullptr;
    MachineLink* machine = nullptr;
    MotionEngine* engine = nullptr;
};

} // namespace corvane
