#pragma once
// An engine over its own driver block, setup record and profile, in a folder of its
// own under the temporary folder that goes with it.
#include "engine/MotionEngine.h"

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace bench
{
struct BenchMachine
{
    BenchMachine()
    {
        std::filesystem::create_directories(folder);
        // The engine takes the working folder as its program folder and writes its record
        // files (curves, linearity) under it: work in the bench's own folder meanwhile.
        savedWorkingFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        profile = std::make_unique<XmlProfile>((folder / "p.xml").string());
        engine = std::make_unique<MotionEngine>(*block, *setup, *profile);
        engine->EmptySyncOutputQueue();
        // Every axis enabled: the planner keeps a disabled axis where it stands, and a
        // move of none but disabled axes ends at once.
        for (int a = 0; a < 6; ++a)
        {
            block->Axes[a].Enabled = 1;
            engine->StepsPerUnit[a] = 2000.0;
            engine->Fill.QuarterStep[a] = 0.25 / 2000.0;
        }
        engine->PublishPlannerSettings();
    }
    ~BenchMachine()
    {
        engine.reset();
        profile.reset();
        std::filesystem::current_path(savedWorkingFolder);
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("corvane_bench_" + std::to_string(::getpid()));
    std::filesystem::path savedWorkingFolder;
    std::unique_ptr<DriverBlock> block = std::make_unique<DriverBlock>();
    std::unique_ptr<InterpSetup> setup = std::make_unique<InterpSetup>();
    std::unique_ptr<XmlProfile> profile;
    std::unique_ptr<MotionEngine> engine;
};
} // namespace bench
