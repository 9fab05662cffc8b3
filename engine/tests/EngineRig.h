#pragma once
// The engine rig of the tests: a driver block, an interpreter record and a profile of the
// rig's own, an engine over them, the working folder set to the rig's folder and the
// process-wide host stand-ins as a fresh program has them. The machines of the tests build
// on it; when it goes, the engine goes first and the working folder is put back.

#include "engine/MotionEngine.h"

#include "platform/core/Files.h"
#include "platform/core/tests/TempFolder.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace testing_support
{
// The process-wide host stand-ins as a fresh program has them.
inline void ResetHostStandIns()
{
    g_View = ViewHooks{};
    g_Plugins.Count = 0;
    g_Plugins.DeviceOffered = 0;
    g_Plugins.LoadPlugins = nullptr;
    g_ExitRequested = 0;
}

struct EngineRig;

// What a test asks of its rig.
struct EngineRigOptions
{
    std::string Folder;                           // empty: a temporary folder of the rig's own
    std::string ProfileFile = "p.xml";            // in the folder
    std::map<std::string, std::string> Prefs;     // "Preferences" keys the engine reads
    std::function<void(EngineRig&)> BeforeEngine; // the record and the profile, before the engine reads them

    EngineRigOptions& InFolder(std::string folder)
    {
        Folder = std::move(folder);
        return *this;
    }
    EngineRigOptions& ProfileIn(std::string file)
    {
        ProfileFile = std::move(file);
        return *this;
    }
    EngineRigOptions& WithPrefs(std::map<std::string, std::string> prefs)
    {
        Prefs = std::move(prefs);
        return *this;
    }
    EngineRigOptions& Before(std::function<void(EngineRig&)> prepare)
    {
        BeforeEngine = std::move(prepare);
        return *this;
    }
};

struct EngineRig
{
    using Options = EngineRigOptions;

    explicit EngineRig(const Options& o = Options())
        : folder(o.Folder.empty() ? dir.Path() : o.Folder), previousFolder(platform::WorkingFolder())
    {
        platform::SetWorkingFolder(folder);
        ResetHostStandIns();
        block = std::make_unique<DriverBlock>();
        setup = std::make_unique<InterpSetup>();
        profile = std::make_unique<XmlProfile>(folder + "/" + o.ProfileFile);
        for (const auto& [key, value] : o.Prefs)
            profile->WriteString("Preferences", key, value);
        if (o.BeforeEngine) o.BeforeEngine(*this);
        engine = std::make_unique<MotionEngine>(*block, *setup, *profile);
    }
    ~EngineRig()
    {
        engine.reset();
        profile.reset();
        platform::SetWorkingFolder(previousFolder);
    }
    EngineRig(const EngineRig&) = delete;
    EngineRig& operator=(const EngineRig&) = delete;

    MotionEngine& E() { return *engine; }
    DriverBlock& B() { return *block; }
    InterpSetup& S() { return *setup; }

    TempFolder dir;
    std::string folder;
    std::string previousFolder;
    std::unique_ptr<DriverBlock> block;
    std::unique_ptr<InterpSetup> setup;
    std::unique_ptr<XmlProfile> profile;
    std::unique_ptr<MotionEngine> engine;
};
} // namespace testing_support
