#pragma once
// A start of the whole program in a scratch program folder, with the profile chooser
// and the legal notice answered: what the start-up and main-window tests drive.

#include "app/MainApp.h"
#include "UiTestSupport.h"
#include "platform/core/tests/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <unistd.h>

namespace corvane
{

// Each start gets a run-time folder of its own, so the single-instance lock of one
// start does not refuse the next. It is a private folder that the key-commands pipe's
// socket fits in (the test's own temporary folder when short enough) and goes with the
// start; the registered run-time folder comes back afterwards.
struct RuntimeFolder
{
    testing_support::SocketFolder folder;
    std::filesystem::path dir{folder.Path()};
    std::string registered;
    RuntimeFolder()
    {
        const char* before = std::getenv("XDG_RUNTIME_DIR");
        registered = before ? before : "";
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    ~RuntimeFolder()
    {
        if (registered.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", registered.c_str(), 1);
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
