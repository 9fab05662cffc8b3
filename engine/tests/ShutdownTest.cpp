// Shutdown: workers stopped first, then the settings written back without drift.
#include "RunMachine.h"

#include "platform/core/MessageBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

using testing_support::ResetHostStandIns;
using testing_support::TempFolder;

namespace
{
// The engine saves while a Machine is being destroyed, so a Store has to be declared before its
// Machine and outlive it; otherwise the temporary folder would be gone when the file is written.
struct Store
{
    TempFolder dir;
    std::string Path() const { return dir.File("p.xml"); }
    // An engine over the profile file; the store writes the file when it goes.
    struct Machine : testing_support::EngineRig
    {
        // The options take folder and file name separately, so the one path is split: a path
        // ending in "/p.xml" gives its parent folder and "p.xml".
        explicit Machine(const std::string& path)
            : EngineRig(Options()
                            .InFolder(std::filesystem::path(path).parent_path().string())
                            .ProfileIn(std::filesystem::path(path).filename().string()))
        {
        }
    };
    Store()
    {
        ResetHostStandIns();
        // This flag is global and shortens the save, so a value left over from another test would
        // change what gets written.
        g_ExitRequested = 0;
    }
};
} // namespace

TEST(Shutdown, SettingsWrittenAtExitReadBackUnchanged)
{
    Store s;
    {
        // The inner scope destroys this machine, and so writes the file, before the second machine
        // below opens the same path.
        Store::Machine m(s.Path());
        MotionEngine& e = *m.engine;
        e.RapidFeed = 1250.0;
        // The sum is 0.30000000000000004 as a double, so it survives only if 17 significant digits
        // are written; a shorter form would read back as 0.3.
        e.FeedInc = 0.1 + 0.2; // not a short decimal
        e.SoftMaxConfig[1] = 123.456789012345;
        e.SoftMinConfig[5] = -1e-7;
        e.UserValues[17] = 2.0 / 3.0;
        e.Jog.IncPresets[3] = 0.0125;
        e.SpinP = 2.5e-5; // written with an exponent
        e.Encoders.MaxVelocity[6] = 33.3;
        e.PulleyRatio[24] = 7.25;
        e.SoftRampConfig[2] = 0.05;
        // A "<" has to be escaped in XML text and turned back on reading.
        e.LaserInit = "A<B";
        e.G28Home[5] = -45.5;
        e.SafeZHeight = 12.7;
    }
    Store::Machine again(s.Path());
    const MotionEngine& e = *again.engine;
    // These comparisons are exact on purpose: a tolerance would hide the drift being tested for.
    EXPECT_EQ(e.RapidFeed, 1250.0);
    EXPECT_EQ(e.FeedInc, 0.1 + 0.2);
    EXPECT_EQ(e.SoftMaxConfig[1], 123.456789012345);
    EXPECT_EQ(e.SoftMinConfig[5], -1e-7);
    EXPECT_EQ(e.UserValues[17], 2.0 / 3.0);
    EXPECT_EQ(e.Jog.IncPresets[3], 0.0125);
    EXPECT_EQ(e.SpinP, 2.5e-5);
    EXPECT_EQ(e.Encoders.MaxVelocity[6], 33.3);
    EXPECT_EQ(e.PulleyRatio[24], 7.25);
    EXPECT_EQ(e.SoftRampConfig[2], 0.05);
    EXPECT_EQ(e.LaserInit, "A<B");
    EXPECT_EQ(e.G28Home[5], -45.5);
    EXPECT_EQ(again.profile->GetString("Preferences", "RapidFeed", ""), "1250");
    EXPECT_EQ(again.profile->GetString("Preferences", "m_SafeZ", ""), "12.7");
    // No line above sets this key, so it shows that untouched settings are written too; the empty
    // fallback would reveal a missing one.
    EXPECT_EQ(again.profile->GetString("Preferences", "AxisToMotor6", ""), "6");
}

TEST(Shutdown, RestoredProfileAndQuickExitWriteLess)
{
    {
        Store s;
        {
            Store::Machine m(s.Path());
            m.engine->ProfileRestored = 1;
            m.engine->RapidFeed = 777;
        }
        XmlProfile p(s.Path());
        // The fallback "none" tells a key that was never written from one holding a value.
        EXPECT_EQ(p.GetString("Preferences", "RapidFeed", "none"), "none");
        EXPECT_EQ(p.GetString("Preferences", "m_SafeZ", "none"), "none");
    }
    {
        Store s;
        {
            Store::Machine m(s.Path());
            // Must still be set when the scope closes, since the save happens there.
            g_ExitRequested = 1; // the exit-without-question code: the first group only
            m.engine->RapidFeed = 777;
        }
        g_ExitRequested = 0;
        XmlProfile p(s.Path());
        EXPECT_EQ(p.GetString("Preferences", "RapidFeed", "none"), "none");
        // Finding this key proves that a save did run, so the missing RapidFeed means a shorter
        // save and not none at all.
        EXPECT_EQ(p.GetString("Preferences", "DROFont", "none"), "Arial");
    }
}

TEST(Shutdown, WorkersAreJoinedBeforeTheSaveAndTheAxesSwitchedOff)
{
    Store s;
    // The error log lands in the test's own folder, not wherever the test runs.
    platform::SetWorkingFolder(s.dir.Path());
    std::atomic<bool> stop{false};
    // Starts as true so that the check at the end also fails if the engine never calls the
    // callback.
    std::atomic<bool> savedWhileRunning{true};
    {
        Store::Machine m(s.Path());
        MotionEngine& e = *m.engine;
        // Switched on by hand so that the 0 expected after shutdown can only come from the engine.
        m.block->Outputs[OutEnable1 + 2].Activate = 1;
        std::thread worker(
            [&]
            {
                while (!stop)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        // The callback itself ends and joins the thread, then returns true to report it finished;
        // the captured locals must therefore outlive the engine.
        e.AddWorkerThread({"test", [&](int)
                           {
                               stop = true;
                               worker.join();
                               // Nothing of the save has happened yet.
                               savedWhileRunning =
                                   m.profile->GetString("Preferences", "AxisToMotor0", "") != "";
                               return true;
                           }});
        // A worker that does not end in time is logged and left.
        e.AddWorkerThread({"stuck", [](int) { return false; }});
        DriverBlock* block = m.block.get();
        // Destroys only the engine; the block stays with the rig, so its outputs can still be read
        // afterwards.
        m.engine.reset();
        EXPECT_EQ(block->Outputs[OutEnable1 + 2].Activate, 0);
        EXPECT_FALSE(worker.joinable());
    }
    EXPECT_FALSE(savedWhileRunning);
    std::string log;
    platform::ReadFileWhole(platform::JoinPath(platform::WorkingFolder(), "LastErrors.txt"), log);
    EXPECT_NE(log.find("The stuck thread did not end at shutdown."), std::string::npos);
    // Has to follow the log check, which builds its path from the working folder.
    platform::SetWorkingFolder("");
}

TEST(Shutdown, ChangedTablesAreSavedAsTheSettingsSay)
{
    struct Case
    {
        bool offPersist, offDialogs;
        // 0 means that no message box is expected, so no answer is scripted.
        int answer;
        bool saved;
    };
    // With offPersist alone the table is saved silently; with offDialogs as well a box asks first,
    // and IDNO leaves the file unwritten. With both off there is neither box nor file.
    for (Case c : {Case{true, false, 0, true}, Case{true, true, platform::IDYES, true},
                   Case{true, true, platform::IDNO, false}, Case{false, false, 0, false}})
    {
        TempFolder dir;
        ResetHostStandIns();
        platform::SetWorkingFolder(dir.Path());
        ProfileName = "Mill";
        std::filesystem::create_directories(dir.File("Macros/Mill"));
        // Declared outside the machine's scope because the question comes up while the machine is
        // being destroyed.
        platform::ScriptedResponder boxes;
        if (c.answer) boxes.Answer(c.answer);
        {
            Store::Machine m(dir.File("Mill.xml"));
            m.engine->OffPersist = c.offPersist;
            m.engine->OffDialogs = c.offDialogs;
            m.engine->ToolsChanged = true;
        }
        EXPECT_EQ(platform::FileExists(dir.File("Macros/Mill/tools3.dat")), c.saved)
            << c.offPersist << c.offDialogs << c.answer;
        EXPECT_EQ(boxes.Texts().empty(), !c.offPersist || !c.offDialogs);
        // The profile name and working folder are global, so each pass puts them back before the
        // next case.
        ProfileName.clear();
        platform::SetWorkingFolder("");
    }
}
