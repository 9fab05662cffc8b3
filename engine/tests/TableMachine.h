#pragma once
// An engine over its own zeroed records, working in a temporary program folder with
// the profile "Mill", so that "Macros/Mill/fixtures.dat" and "tools3.dat" land there.
// A second engine over the same folder stands for a restart.

#include "engine/tests/EngineRig.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testing_support
{
struct TableMachine : EngineRig
{
    explicit TableMachine(const std::string& folder, const std::map<std::string, std::string>& prefs = {})
        : EngineRig(Options()
                        .InFolder(folder)
                        .ProfileIn("Mill.xml")
                        .WithPrefs(prefs)
                        .Before(
                            [](EngineRig& r)
                            {
                                // The interpreter's initialisation and the start-up leave unit
                                // scales and the full jog rate in the record.
                                for (double& scale : r.setup->Scale)
                                    scale = 1.0;
                                r.setup->JogSpeed = 1.0;
                                ProfileName = "Mill";
                                std::filesystem::create_directories(r.folder + "/Macros/Mill");
                            }))
    {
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
    }

    std::string FileBytes(const std::string& name) const
    {
        std::string bytes;
        platform::ReadFileWhole(ProgramFolder + "/Macros/Mill/" + name, bytes);
        return bytes;
    }

    std::vector<std::string> ExecutedLines; // every line handed to ExecuteLine
};
} // namespace testing_support
