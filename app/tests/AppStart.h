#pragma once
// A start of the whole program in a scratch program folder, with the profile chooser
// and the legal notice answered: what the start-up and main-window tests drive.

#include "app/MainApp.h"
#include "UiTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <unistd.h>

namespace corvane
{

// Each start gets a run-time folder of its own, so the single-instance lock of one
// start does not refuse the next. It lies in the test's own folder and goes with the
// start; the registered run-time folder comes back afterwards.
struct RuntimeFolder
{
    std::filesystem::path dir;
    std::string registered;
    RuntimeFolder()
    {
        static int n = 0;
        const char* before = std::getenv("XDG_RUNTIME_DIR");
        registered = before ? before : "";
        dir = std::filesystem::temp_directory_path() /
              ("corvane-run-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    ~RuntimeFolder()
    {
        if (registered.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", registered.c_str(), 1);
        std::filesystem::remove_all(dir);
    }
};

struct Start
{
    RuntimeFolder runtime;
    ScratchProgramFolder folder{"start"};
    CMainApp app;
    std::vector<std::string> chooserCalls;
    int noticeShown = 0;
    Start(int noticeResult, int dontAsk)
    {
        TestApp();
        app.ProgramFolder = folder.Path();
        app.StartTimer = false;
        app.UseSessionBus = false;
        app.ChooseProfile = [this]() -> std::optional<std::string>
        {
            chooserCalls.push_back("chooser");
            return std::string("Vexa3Mill");
        };
        app.ShowLegalNotice = [this, noticeResult, dontAsk](int& flag)
        {
            ++noticeShown;
            flag = dontAsk;
            return noticeResult;
        };
    }
};

} // namespace corvane
