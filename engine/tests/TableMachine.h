#pragma once
// An engine over its own zeroed records, working in a temporary program folder with
// the profile "Mill", so that "Macros/Mill/fixtures.dat" and "tools3.dat" land there.
// A second engine over the same folder stands for a restart.

#include "engine/MotionEngine.h"
#include "platform/core/Files.h"
#include "platform/core/tests/TempFolder.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testing_support
{
struct TableMachine
{
    explicit TableMachine(const std::string& folder, const std::map<std::string, std::string>& prefs = {})
        : block(std::make_unique<DriverBlock>()), setup(std::make_unique<InterpSetup>()),
          profile(std::make_unique<XmlProfile>(folder + "/Mill.xml"))
    {
        // The interpreter's initialisation and the start-up leave unit scales and the
        // full jog rate in the record.
        for (double& scale : setup->Scale)
            scale = 1.0;
        setup->JogSpeed = 1.0;
        platform::SetWorkingFolder(folder);
        ProfileName = "Mill";
        std::filesystem::create_directories(folder + "/Macros/Mill");
        for (const auto& [key, value] : prefs)
            profile->WriteString("Preferences", key, value);
        engine = std::make_unique<MotionEngine>(*block, *setup, *profile);
        engine->OnExecuteLine = [this](const std::string& line, int32_t) { ExecutedLines.push_back(line); };
        for (int axis = 0; axis < 6; ++axis)
        {
            block->Axes[axis].Enabled = 1;
            engine->StepsPerUnit[axis] = 1000.0;
        }
    }
    ~TableMachine()
    {
        engine.reset();
        ProfileName.clear();
        platform::SetWorkingFolder("");
    }

    std::string FileBytes(const std::string& name) const
    {
        std::string bytes;
        platform::ReadFileWhole(ProgramFolder + "/Macros/Mill/" + name, bytes);
        return bytes;
    }

    std::unique_ptr<DriverBlock> block;
    std::unique_ptr<InterpSetup> setup;
    std::unique_ptr<XmlProfile> profile;
    std::unique_ptr<MotionEngine> engine;
    std::vector<std::string> ExecutedLines; // every line handed to ExecuteLine
};
} // namespace testing_support
