#pragma once
// The engine the engine's fuzz targets drive: a driver block, a setup record, a profile and
// the engine over them, six axes enabled, in a working folder of its own under the
// temporary folder that goes when the fuzzer exits.
#include "engine/MotionEngine.h"
#include "platform/core/Files.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace engine_fuzz
{

struct FuzzMachine
{
    explicit FuzzMachine(const std::string& tag)
    {
        namespace fs = std::filesystem;
        folder = (fs::temp_directory_path() / (tag + "-" + std::to_string(::getpid()))).string();
        fs::create_directories(folder);
        Folder() = folder;
        std::atexit([] { std::error_code ec; std::filesystem::remove_all(Folder(), ec); });
        platform::SetWorkingFolder(folder);
        block = std::make_unique<DriverBlock>();
        setup = std::make_unique<InterpSetup>();
        profile = std::make_unique<XmlProfile>(folder + "/Fuzz.xml");
        engine = std::make_unique<MotionEngine>(*block, *setup, *profile);
        for (int i = 0; i < 6; ++i)
        {
            block->Axes[i].Enabled = 1;
            engine->StepsPerUnit[i] = 1000.0;
        }
    }
    std::string Path(const std::string& name) const { return folder + "/" + name; }
    // Writes the fuzzer's input as the file name in the folder; its path.
    std::string Input(const std::string& name, const uint8_t* data, size_t size) const
    {
        platform::WriteFileWhole(Path(name), std::string(reinterpret_cast<const char*>(data), size));
        return Path(name);
    }

    std::string folder;
    std::unique_ptr<DriverBlock> block;
    std::unique_ptr<InterpSetup> setup;
    std::unique_ptr<XmlProfile> profile;
    std::unique_ptr<MotionEngine> engine;

  private:
    static std::string& Folder()
    {
        static std::string f;
        return f;
    }
};

// Fails the input loudly: the fuzzer keeps it as a crash.
[[noreturn]] inline void Finding()
{
    __builtin_trap();
}

} // namespace engine_fuzz
