#include "app/Startup.h"
#include "platform/core/ProfileBackups.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace corvane;
using platform::BackupProfile;
using platform::ListProfileBackups;
namespace fs = std::filesystem;

TEST(CommandLine, ChoosesProfileAndFile)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string profile, file;
        bool chooser;
        std::vector<std::string> dropped;
    } cases[] = {
        {{}, "Vexa3Mill", "", true, {}},
        {{"/p", "Lathe1"}, "Lathe1", "", false, {}},
        {{"/pt", "Lathe1", "part.tap"}, "Lathe1", "part.tap", false, {}},
        {{"-P", "Lathe1"}, "Lathe1", "", false, {}},
        {{"/PT", "Lathe1", "part.tap"}, "Lathe1", "part.tap", false, {}},
        // What follows the switches is taken as it stands, "/" or not.
        {{"/pt", "Mill", "/home/user/part.nc"}, "Mill", "/home/user/part.nc", false, {}},
        {{"/p", "/odd/name"}, "/odd/name", "", false, {}},
        // A plain argument alone: the default profile, the argument dropped, no chooser.
        {{"part.tap"}, "Vexa3Mill", "", false, {"part.tap"}},
        {{"/home/user/part.nc"}, "Vexa3Mill", "", false, {"/home/user/part.nc"}},
        {{"/bogus"}, "Vexa3Mill", "", false, {"/bogus"}},
        {{"/p"}, "Vexa3Mill", "", true, {}},
        {{"/pt", "Mill"}, "Mill", "", false, {}},
        {{"/bogus", "/p", "M", "x"}, "M", "", false, {"/bogus", "x"}},
    };
    for (const auto& c : cases)
    {
        const CommandLine cl = ParseCommandLine(c.args);
        const std::string args = ::testing::PrintToString(c.args);
        EXPECT_EQ(cl.profile, c.profile) << args;
        EXPECT_EQ(cl.gcodeFile, c.file) << args;
        EXPECT_EQ(cl.showChooser, c.chooser) << args;
        EXPECT_EQ(cl.ignored, c.dropped) << args;
    }
}

class BackupTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("corvane-backup-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "xmlbackups");
    }
    void TearDown() override { fs::remove_all(dir); }
    void Touch(const fs::path& p, const std::string& text = "x") { std::ofstream(p) << text; }
    fs::path dir;
};

TEST_F(BackupTest, KeepsAtMost22AndNumbersUpward)
{
    Touch(dir / "My.Mill.xml", "<profile/>");
    for (int n = 1; n <= 22; ++n)
        Touch(dir / "xmlbackups" / ("My.Mill.xb" + std::to_string(n)));
    Touch(dir / "xmlbackups" / "My.Mill.xb5.old"); // not a backup: never counted or deleted
    BackupProfile(dir, "My.Mill");
    auto numbers = ListProfileBackups(dir, "My.Mill");
    ASSERT_EQ(numbers.size(), 22u);
    EXPECT_EQ(numbers.front(), 2);
    EXPECT_EQ(numbers.back(), 23);
    EXPECT_TRUE(fs::exists(dir / "xmlbackups" / "My.Mill.xb5.old"));
    std::ifstream in(dir / "xmlbackups" / "My.Mill.xb23");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "<profile/>");

    // A kill between a copy and the deletion left 23: the next backup ends at 22.
    Touch(dir / "xmlbackups" / "My.Mill.xb24");
    Touch(dir / "My.Mill.xml", "<changed/>");
    BackupProfile(dir, "My.Mill");
    numbers = ListProfileBackups(dir, "My.Mill");
    ASSERT_EQ(numbers.size(), 22u);
    EXPECT_EQ(numbers.front(), 4);
    EXPECT_EQ(numbers.back(), 25);
}

TEST_F(BackupTest, TwentyOneKeepAllAndLowestIsFoundAboveNine99)
{
    Touch(dir / "P.xml", "first");
    for (int n = 1000; n < 1021; ++n)
        Touch(dir / "xmlbackups" / ("P.xb" + std::to_string(n)));
    BackupProfile(dir, "P");
    auto numbers = ListProfileBackups(dir, "P");
    EXPECT_EQ(numbers.size(), 22u);
    EXPECT_EQ(numbers.front(), 1000);
    Touch(dir / "P.xml", "second");
    BackupProfile(dir, "P");
    numbers = ListProfileBackups(dir, "P");
    EXPECT_EQ(numbers.size(), 22u);
    EXPECT_EQ(numbers.front(), 1001); // the real lowest went, not a made-up 999
    EXPECT_EQ(numbers.back(), 1022);
}

// Starts that change nothing (a crash loop, say) keep the good backups: a backup is
// taken only when the profile differs from the newest one.
TEST_F(BackupTest, UnchangedProfileTakesNoBackup)
{
    Touch(dir / "M.xml", "<good/>");
    for (int start = 0; start < 30; ++start)
        BackupProfile(dir, "M");
    EXPECT_EQ(ListProfileBackups(dir, "M"), std::vector<long long>{1});
    Touch(dir / "M.xml", "<changed/>");
    BackupProfile(dir, "M");
    BackupProfile(dir, "M");
    EXPECT_EQ(ListProfileBackups(dir, "M"), (std::vector<long long>{1, 2}));
    // Only the newest counts: going back to an older text is a change.
    Touch(dir / "M.xml", "<good/>");
    BackupProfile(dir, "M");
    EXPECT_EQ(ListProfileBackups(dir, "M"), (std::vector<long long>{1, 2, 3}));
    // The newest is found whatever the case of its name.
    fs::rename(dir / "xmlbackups" / "M.xb3", dir / "xmlbackups" / "m.xb3");
    BackupProfile(dir, "M");
    EXPECT_EQ(ListProfileBackups(dir, "M"), (std::vector<long long>{1, 2, 3}));
}

TEST_F(BackupTest, TemporariesOfAnInterruptedBackupAreRemoved)
{
    Touch(dir / "T.xml", "<t/>");
    const fs::path b = dir / "xmlbackups";
    Touch(b / "T.xb4.Ab3xYz");     // left by a kill during a backup
    Touch(b / "T.xb.tmp");         // the temporary name of earlier versions
    Touch(b / "T.xb4.keep");       // not ours: too short for a temporary
    Touch(b / "Other.xb1.Ab3xYz"); // another profile's
    BackupProfile(dir, "T");
    EXPECT_FALSE(fs::exists(b / "T.xb4.Ab3xYz"));
    EXPECT_FALSE(fs::exists(b / "T.xb.tmp"));
    EXPECT_TRUE(fs::exists(b / "T.xb4.keep"));
    EXPECT_TRUE(fs::exists(b / "Other.xb1.Ab3xYz"));
    EXPECT_EQ(ListProfileBackups(dir, "T"), std::vector<long long>{1});
}

TEST_F(BackupTest, MissingProfileOrFolderIsSilent)
{
    BackupProfile(dir, "Nothing");
    EXPECT_TRUE(ListProfileBackups(dir, "Nothing").empty());
    fs::remove_all(dir / "xmlbackups");
    Touch(dir / "Q.xml");
    BackupProfile(dir, "Q");
    EXPECT_EQ(ListProfileBackups(dir, "Q"), std::vector<long long>{1});
}

TEST(WindowPlacement, FitsStoredRectangleOntoTheWorkArea)
{
    const WindowRect work{0, 0, 1920, 1040}, fallback{10, 10, 810, 610};
    struct Case
    {
        WindowRect stored, fitted;
    } cases[] = {
        {{100, 100, 900, 700}, {100, 100, 900, 700}},     // inside: stays
        {{1500, 100, 2300, 700}, {1120, 100, 1920, 700}}, // half off the right: shifted in
        {{-300, -50, 500, 550}, {0, 0, 800, 600}},        // off the top left
        {{3000, 100, 3800, 700}, fallback},               // wholly off: default placement
        {{-100, 0, 2500, 500}, {0, 0, 1920, 500}},        // wider than the screen: narrowed
        {{900, 700, 100, 100}, {100, 100, 900, 700}},     // stored the wrong way round
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitToWorkArea(c.stored, work, fallback), c.fitted);
}

TEST(WindowPlacement, OpensMaximisedUnlessAStoredWindowFitsTheScreen)
{
    const WindowRect work{0, 0, 1920, 1040}, fallback{10, 10, 810, 610};
    // The work areas of the screen the window was kept on: this one, a 1024 x 768 screen with a
    // 24-pixel panel, and none kept (a placement stored before the screen was).
    const WindowRect here = work, small{0, 0, 1024, 744}, none{};
    struct Case
    {
        bool stored;
        int show;
        WindowRect rect, storedWork;
        bool maximised;
        WindowRect normal;
    } cases[] = {
        // A window that opens maximised takes the work area itself, whether or not a window
        // manager maximises it.
        {false, 1, {100, 100, 900, 700}, here, true, work},                 // first start
        {true, 3, {100, 100, 900, 700}, here, true, work},                  // stored maximised
        {true, 1, {100, 100, 900, 700}, here, false, {100, 100, 900, 700}}, // fits: kept
        {true, 6, {0, 0, 1920, 1040}, here, false, {0, 0, 1920, 1040}},     // minimised: restored
        {true, 1, {1500, 100, 2300, 700}, here, true, work},                // half off: maximised
        {true, 1, {3000, 100, 3800, 700}, here, true, work},                // wholly off
        {true, 1, {5, 5, 5, 700}, here, true, work},                        // no width
        // Kept whole on the small screen, where it was all the screen had: on this one it would
        // hold the screens 24 pixels short of their 768, so it opens as a first start does.
        {true, 1, {0, 0, 1024, 744}, small, true, work},
        {true, 1, {0, 0, 1024, 744}, none, true, work},
    };
    for (const auto& c : cases)
    {
        const WindowPlacement p =
            ChooseWindowPlacement(c.stored, c.show, c.rect, c.storedWork, work, fallback);
        EXPECT_EQ(p.maximised, c.maximised) << c.rect.left << "," << c.rect.top << " show " << c.show;
        EXPECT_EQ(p.normal, c.normal) << c.rect.left << "," << c.rect.top;
    }
}
