// Context help with its balloon and speech, the screen-set toggle, the profile's macro
// folder and the regeneration of a loaded program's tool path.

#include "RunRig.h"

#include "platform/core/Files.h"
#include "platform/core/HelpContext.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Speech.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

using testing_support::RunRig;

namespace
{
struct HelpRig
{
    HelpRig()
    {
        previousBalloon = platform::SetHelpBalloonHandler(
            [this](platform::HelpPoint at, const std::string& text, bool hide)
            {
                if (!hide) Balloons.push_back({at, text});
            });
        previousSink = platform::SetSpeechSink(
            [this](const std::string& text, const std::vector<int16_t>&, int)
            {
                std::lock_guard guard(lock);
                Spoken.push_back(text);
            });
    }
    ~HelpRig()
    {
        platform::SetHelpBalloonHandler(previousBalloon);
        platform::SetSpeechSink(previousSink);
    }
    void Help(const std::string& file)
    {
        std::filesystem::create_directories(rig.dir.File("Help"));
        rig.Write("Help/help.txt", file);
    }
    bool Ask(int number)
    {
        rig.E().HelpRequest = 1;
        return rig.E().ShowHelp(number);
    }
    std::vector<std::string> Heard()
    {
        platform::WaitForSpeech();
        std::lock_guard guard(lock);
        return Spoken;
    }
    struct Balloon
    {
        platform::HelpPoint At;
        std::string Text;
    };
    RunRig rig;
    std::vector<Balloon> Balloons;
    std::mutex lock;
    std::vector<std::string> Spoken;
    platform::HelpBalloonHandler previousBalloon;
    platform::SpeechSink previousSink;
};
} // namespace

// The entry for the number, stripped of its brackets and digits, in a balloon at the
// click and spoken; CRLF files read the same; a missing entry has its own text.
TEST(Help, TheEntryIsShownAtTheClickAndSpoken)
{
    HelpRig h;
    h.Help("0x0409\r\n[6000]Cycle Start runs the program.\r\n[6001]Feed Hold stops it.\r\n");
    platform::SetHelpPoint({120, 340});
    EXPECT_TRUE(h.Ask(6001));
    ASSERT_EQ(h.Balloons.size(), 1u);
    EXPECT_EQ(h.Balloons[0].Text, "Feed Hold stops it.");
    EXPECT_EQ(h.Balloons[0].At.X, 120);
    EXPECT_EQ(h.Balloons[0].At.Y, 340);
    EXPECT_EQ(h.rig.E().HelpRequest, 0);

    EXPECT_TRUE(h.Ask(-1));
    EXPECT_EQ(h.Balloons.back().Text, "No Help Available for function 99999.");
    EXPECT_EQ(h.Heard(), (std::vector<std::string>{"Feed Hold stops it.", "No Help Available for function 99999."}));

    // Without a request, or while a program runs, nothing.
    EXPECT_FALSE(h.rig.E().ShowHelp(6000));
    h.rig.B().RunState = RunRunning;
    EXPECT_FALSE(h.Ask(6000));
    EXPECT_EQ(h.rig.E().HelpRequest, 1) << "kept for later";
    h.rig.B().RunState = RunIdle;
    EXPECT_EQ(h.Balloons.size(), 2u);
}

TEST(Help, LanguageCodesAndMissingFiles)
{
    struct Case
    {
        const char* first;
        bool result;
        const char* status;
    };
    const Case cases[] = {
        {"0409", true, "No Language Code in Help File"},
        {"0xZZ", true, "Illegal Code in Help File"},
    };
    for (const Case& c : cases)
    {
        HelpRig h;
        h.Help(std::string(c.first) + "\n[6000]Cycle Start.\n");
        EXPECT_EQ(h.Ask(6000), c.result) << c.first;
        EXPECT_EQ(h.rig.E().StatusLine(), c.status) << c.first;
        EXPECT_TRUE(h.Balloons.empty());
    }
    EXPECT_EQ(MotionEngine::ParseLanguageCode("0x0409"), 1033);
    EXPECT_EQ(MotionEngine::ParseLanguageCode("0X0c0a rest"), 0xC0A);
    HelpRig none;
    EXPECT_FALSE(none.Ask(6000)) << "no help file";
}

TEST(RandomNumbers, UniformInTheHalfOpenUnitInterval)
{
    RunRig rig;
    MotionEngine& e = rig.E();
    double sum = 0, low = 1, high = 0;
    int tiny = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const double r = e.Random();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        sum += r;
        low = std::min(low, r);
        high = std::max(high, r);
        tiny += r < 0.01;
    }
    EXPECT_NEAR(sum / 20000, 0.5, 0.02);
    EXPECT_LT(low, 0.001);
    EXPECT_GT(high, 0.999);
    EXPECT_NEAR(tiny, 200, 80) << "not biased towards small values";
}

TEST(ScreenSets, TheToggleAlternatesAndTheReloadIsAsked)
{
    RunRig rig;
    MotionEngine& e = rig.E();
    int reloads = 0;
    auto previous = g_View.ReloadScreenSet;
    g_View.ReloadScreenSet = [&] { ++reloads; };
    auto layout = [&] { return rig.profile->GetString("Preferences", "Layout", "(none)"); };

    // Without the other set nothing changes, and no reload empties the screen.
    e.ToggleScreenSet();
    EXPECT_EQ(layout(), "(none)");
    EXPECT_EQ(reloads, 0);
    EXPECT_NE(e.StatusLine().find("1024.sset"), std::string::npos) << e.StatusLine();

    rig.Write("1024.set", "");
    rig.Write("1024.sset", "");
    e.ToggleScreenSet(); // a missing setting stands for 1024.set
    EXPECT_EQ(layout(), "1024.sset");
    e.ToggleScreenSet();
    EXPECT_EQ(layout(), "1024.set");
    EXPECT_EQ(reloads, 2);
    g_View.ReloadScreenSet = previous;
}

// The default macro folder is copied into a profile that has none; a profile with its own
// FeedRate.m1s is left alone; a missing default folder says so.
TEST(ProfileMacros, CopiedOnceAndLeftAloneAfterwards)
{
    RunRig rig;
    MotionEngine& e = rig.E();
    namespace fs = std::filesystem;
    // A profile of its own name (the folder of an unnamed one would be Macros itself).
    struct NamedProfile
    {
        std::string Before = ProfileName;
        NamedProfile() { ProfileName = "Bench"; }
        ~NamedProfile() { ProfileName = Before; }
    } named;
    const fs::path macros = fs::path(ProgramFolder) / "Macros";
    const fs::path mine = macros / ProfileName;
    // Every folder removed here lies in the rig's own temporary folder.
    const auto removeInside = [&rig](const fs::path& path)
    {
        const fs::path own = fs::path(rig.dir.Path()).lexically_normal();
        const fs::path below = path.lexically_normal().lexically_relative(own);
        ASSERT_TRUE(path.is_absolute() && !below.empty() && *below.begin() != "." && *below.begin() != "..")
            << path << " is not inside " << own;
        fs::remove_all(path);
    };
    removeInside(mine);
    platform::ScriptedResponder boxes;
    e.EnsureProfileMacros();
    EXPECT_TRUE(boxes.Boxes().empty()) << "no default folder: the error log says so";
    EXPECT_FALSE(fs::exists(mine));

    fs::create_directories(macros / "Corvane");
    rig.Write("Macros/Corvane/FeedRate.m1s", "' default\n");
    rig.Write("Macros/Corvane/M3.m1s", "DoSpinCW()\n");
    e.EnsureProfileMacros();
    EXPECT_TRUE(fs::exists(mine / "M3.m1s"));
    rig.Write("Macros/" + ProfileName + "/M3.m1s", "' mine\n");
    rig.Write("Macros/Corvane/M4.m1s", "DoSpinCCW()\n");
    e.EnsureProfileMacros();
    EXPECT_FALSE(fs::exists(mine / "M4.m1s")) << "copied once";
    std::string m3;
    platform::ReadFileWhole((mine / "M3.m1s").string(), m3);
    EXPECT_EQ(m3, "' mine\n");
    EXPECT_TRUE(boxes.Boxes().empty());

    // A profile folder without FeedRate.m1s keeps its own files, in whatever case they are
    // named, and gets every default it lacks; nothing lands beside its own as a copy.
    fs::remove(mine / "FeedRate.m1s");
    fs::rename(mine / "M3.m1s", mine / "m3.M1S");
    e.EnsureProfileMacros();
    platform::ReadFileWhole((mine / "m3.M1S").string(), m3);
    EXPECT_EQ(m3, "' mine\n");
    EXPECT_FALSE(fs::exists(mine / "M3.m1s"));
    EXPECT_TRUE(fs::exists(mine / "FeedRate.m1s"));
    EXPECT_TRUE(fs::exists(mine / "M4.m1s"));
    EXPECT_EQ(std::distance(fs::directory_iterator(mine), fs::directory_iterator()), 3)
        << "no \"Copy of\" files";
    EXPECT_TRUE(boxes.Boxes().empty());

    // A folder a screen-set package started with a macro of its own, before the profile's
    // first start: the macro stays and every default comes, in the folders they lie in.
    removeInside(mine);
    fs::create_directories(mine);
    fs::create_directories(macros / "Corvane" / "Probing");
    rig.Write("Macros/" + ProfileName + "/M901.m1s", "' the package's\n");
    rig.Write("Macros/Corvane/Probing/Probe.m1s", "' probing\n");
    e.EnsureProfileMacros();
    for (const char* name : {"M901.m1s", "FeedRate.m1s", "M3.m1s", "M4.m1s", "Probing/Probe.m1s"})
        EXPECT_TRUE(fs::is_regular_file(mine / name)) << name;
    std::string m901;
    platform::ReadFileWhole((mine / "M901.m1s").string(), m901);
    EXPECT_EQ(m901, "' the package's\n");
    EXPECT_TRUE(boxes.Boxes().empty());
    removeInside(macros / "Corvane" / "Probing");

    // A file where the profile's folder belongs: the copy's error in a box.
    removeInside(mine);
    rig.Write("Macros/" + ProfileName, "not a folder");
    e.EnsureProfileMacros();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Text, "Wrong operation");
    EXPECT_EQ(boxes.Boxes()[0].Caption, "Error");
    fs::remove(mine);
}

// Paused in the middle of a program: the display list is rebuilt and the program goes
// back to the line it was at; while running nothing happens.
TEST(ToolPath, RegenerationWhilePausedRebuildsAndReturnsToTheLine)
{
    RunRig rig;
    MotionEngine& e = rig.E();
    ASSERT_TRUE(rig.Load(rig.Write("p.tap", "G0 X1\nG1 X2 F60\nG1 Y2\nG1 X0\nM30\n")));
    const int32_t records = e.DisplayRecordCount;
    ASSERT_GT(records, 0);
    rig.B().RunState = RunRunning;
    e.RegenerateToolPath();
    EXPECT_EQ(e.ToolPathRegenerating, 0) << "not while running";

    rig.B().RunState = RunPaused;
    rig.B().ProgramLine = 2;
    e.RegenerateToolPath();
    EXPECT_EQ(e.ToolPathRegenerating, 1);
    for (int i = 0; i < 1000 && e.ToolPathRegenerating; ++i)
        rig.Tick();
    EXPECT_EQ(e.ToolPathRegenerating, 0);
    EXPECT_EQ(e.DisplayRecordCount, records);
    EXPECT_EQ(rig.B().ProgramLine, 2);
    EXPECT_EQ(rig.B().CurrentLine, 2);
}

// A script's wizard reaches the view's add-on table on the user-interface thread, with
// the name as given; without a view nothing is chosen.
TEST(Wizards, TheNameGoesToTheViewFromAnyThread)
{
    RunRig r;
    MotionEngine& e = r.E();
    EXPECT_FALSE(e.LoadWizard("Marvosh Engrave"));
    std::vector<std::string> asked;
    g_View.LoadWizard = [&](const std::string& name)
    {
        asked.push_back(name);
        return name == "Marvosh Engrave";
    };
    bool fromScript = false;
    std::thread script([&] { fromScript = e.LoadWizard("Marvosh Engrave"); });
    script.join();
    EXPECT_TRUE(fromScript);
    EXPECT_FALSE(e.LoadWizard("marvosh engrave"));
    EXPECT_EQ(asked, (std::vector<std::string>{"Marvosh Engrave", "marvosh engrave"}));
}
