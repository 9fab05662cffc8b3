#pragma once
// The engine the engine's fuzz targets drive: the engine rig of the tests in a working
// folder of its own under the temporary folder that goes when the fuzzer exits (profile
// "Fuzz.xml"), six axes enabled at 1000 steps per unit.
#include "engine/tests/EngineRig.h"

#include "platform/core/Files.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace engine_fuzz
{

struct FuzzMachine : testing_support::EngineRig
{
    explicit FuzzMachine(const std::string& tag) : EngineRig(Options().InFolder(MakeFolder(tag)).ProfileIn("Fuzz.xml"))
    {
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

  private:
    // The fuzzer's folder, made now and removed when the process exits.
    static std::string MakeFolder(const std::string& tag)
    {
        namespace fs = std::filesystem;
        Folder() = (fs::temp_directory_path() / (tag + "-" + std::to_string(::getpid()))).string();
        fs::create_directories(Folder());
        std::atexit([] { std::error_code ec; std::filesystem::remove_all(Folder(), ec); });
        return Folder();
    }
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
