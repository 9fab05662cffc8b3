#pragma once
// A machine for the tick, ring and start-up tests: an engine over its own driver
// block, setup record and profile, with the process-wide host stand-ins reset.

#include "engine/MotionEngine.h"

#include "platform/core/Files.h"
#include "platform/core/tests/TempFolder.h"

#include <memory>
#include <vector>

namespace testing_support
{
// The process-wide host stand-ins as a fresh program has them.
inline void ResetHostStandIns()
{
    g_View = ViewHooks{};
    g_Plugins.Count = 0;
    g_Plugins.DeviceOffered = 0;
    g_Plugins.LoadPlugins = nullptr;
    g_ModBusThread = ModBusThreadState{};
}

struct RunMachine
{
    RunMachine()
    {
        // The error log and the program folder live in the test's own folder.
        previousFolder = platform::WorkingFolder();
        platform::SetWorkingFolder(dir.Path());
        ResetHostStandIns();
        block = std::make_unique<DriverBlock>();
        setup = std::make_unique<InterpSetup>();
        profile = std::make_unique<XmlProfile>(dir.File("p.xml"));
        engine = std::make_unique<MotionEngine>(*block, *setup, *profile);
        engine->EmptySyncOutputQueue();
        for (double& s : engine->StepsPerUnit)
            s = 1000.0;
    }
    ~RunMachine() { platform::SetWorkingFolder(previousFolder); }
    // A straight move of the motion planner from where it stands.
    void Move(double x, double y, double z = 0) { engine->Planner.AddLine(x, y, z, 0, 0, 0); }
    MotionEngine& E() { return *engine; }
    DriverBlock& B() { return *block; }

    TempFolder dir;
    std::string previousFolder;
    std::unique_ptr<DriverBlock> block;
    std::unique_ptr<InterpSetup> setup;
    std::unique_ptr<XmlProfile> profile;
    std::unique_ptr<MotionEngine> engine;
};
} // namespace testing_support
