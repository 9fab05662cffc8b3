#include "app/Startup.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace corvane;
namespace fs = std::filesystem;

TEST(CommandLine, ChoosesProfileAndFile)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string profile, file;
        bool chooser;
    } cases[] = {
        {{}, "Vexa3Mill", "", true},
        {{"/p", "Lathe1"}, "Lathe1", "", false},
        {{"/pt", "Lathe1", "part.tap"}, "Lathe1", "part.tap", false},
        {{"-P", "Lathe1"}, "Lathe1", "", false},
        {{"part.tap"}, "Vexa3Mill", "", false},
        {{"/p"}, "Vexa3Mill", "", true},
        {{"/bogus"}, "Vexa3Mill", "", true},
    };
    for (const auto& c : cases)
    {
        const CommandLine cl = ParseCommandLine(c.args);
        EXPECT_EQ(cl.profile, c.profile);
        EXPECT_EQ(cl.gcodeFile, c.file);
        EXPECT_EQ(cl.showChooser, c.chooser);
    }
    EXPECT_EQ(ParseCommandLine({"/bogus", "/p", "M", "x"}).ignored,
              (std::vector<std::string>{"/bogus", "x"}));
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
}

TEST_F(BackupTest, TwentyOneKeepAllAndLowestIsFoundAboveNine99)
{
    Touch(dir / "P.xml");
    for (int n = 1000; n < 1021; ++n)
        Touch(dir / "xmlbackups" / ("P.xb" + std::to_string(n)));
    BackupProfile(dir, "P");
    auto numbers = ListProfileBackups(dir, "P");
    EXPECT_EQ(numbers.size(), 22u);
    EXPECT_EQ(numbers.front(), 1000);
    BackupProfile(dir, "P");
    numbers = ListProfileBackups(dir, "P");
    EXPECT_EQ(numbers.size(), 22u);
    EXPECT_EQ(numbers.front(), 1001); // the real lowest went, not a made-up 999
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
