// Feeds arbitrary text to the Basic compiler as a module; what compiles also runs
// (a limited number of statements, with the external functions and the recording
// script object) and is stepped a few statements. Whatever the text, the engine
// must answer a status: no crash, no hang, no leak past the memory budget.

#include "platform/core/MessageBox.h"
#include "scripting/ExternalFunctions.h"
#include "scripting/ScriptObject.h"
#include "scripting/basic/BasicModule.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/resource.h>

namespace
{

std::string g_Folder;

void RemoveFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(g_Folder, ec);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Scripts may open files: only plain names, in a folder of the fuzzer's own that
    // goes at exit, and no file may grow past 16 MiB (a write beyond fails instead).
    std::string folder = (std::filesystem::temp_directory_path() / "basic_fuzz-XXXXXX").string();
    if (mkdtemp(folder.data()))
    {
        g_Folder = folder;
        std::atexit(RemoveFolder);
    }
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit fileSize{rlim_t(16) << 20, rlim_t(16) << 20};
    setrlimit(RLIMIT_FSIZE, &fileSize);
    basic::SetMemoryBudget(size_t(256) << 20);
    platform::SetMessageBoxHandler([](const std::string&, const std::string&, unsigned)
                                   { return platform::IDOK; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024) return 0;
    scripting::RecordingScriptObject object;
    object.SetKeepCalls(false);
    basic::Module module("fuzz");
    module.AddObject(object);
    module.AddCode(std::string_view(reinterpret_cast<const char*>(data), size));
    module.SetResolver(scripting::ExternalFunctionResolver());
    module.SetStatementBudget(20000);
    module.SetFileFolder(g_Folder, true);
    if (module.Compile() < 0) return 0;
    module.Run();
    module.Reset();
    for (int i = 0; i < 8 && module.StepInto() == basic::StatusPaused; ++i)
    {
    }
    module.Reset();
    // What the script wrote goes, so that the folder never fills the disk.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(g_Folder, ec))
        std::filesystem::remove_all(entry.path(), ec);
    return 0;
}
