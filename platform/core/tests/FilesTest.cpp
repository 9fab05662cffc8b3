#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace
{
using testing_support::TempFolder;
namespace fs = std::filesystem;

std::string Slurp(const std::string& path)
{
    std::string s;
    platform::ReadFileWhole(path, s);
    return s;
}

TEST(WriteFileWhole, ReplacesTheFileAndLeavesNoTemporaryBehind)
{
    TempFolder dir;
    std::string path = dir.File("profile.xml");
    ASSERT_TRUE(platform::WriteFileWhole(path, "old"));
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(platform::WriteFileWhole(path, "new contents"));
    EXPECT_EQ(Slurp(path), "new contents");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(WriteFileWhole, AFailedWriteKeepsWhatWasThereAndSaysWhy)
{
    TempFolder dir;
    // A folder in the way cannot be replaced, not even by root: the rename fails.
    fs::create_directories(dir.File("tools3.dat/inside"));
    std::string error;
    EXPECT_FALSE(platform::WriteFileWhole(dir.File("tools3.dat"), "lost", &error));
    EXPECT_NE(error.find("tools3.dat"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(dir.File("tools3.dat/inside")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1); // no temporary

    EXPECT_FALSE(platform::WriteFileWhole(dir.File("no/such/folder/x"), "x", &error));
    EXPECT_FALSE(error.empty());
}

TEST(FindFileNoCase, MatchesEveryComponentWithoutRegardToCase)
{
    TempFolder dir;
    fs::create_directories(dir.File("Macros/Vexa3Mill"));
    std::ofstream(dir.File("Macros/Vexa3Mill/M6Start.m1s")) << "x";
    std::ofstream(dir.File("macros.txt")) << "x";
    std::ofstream(dir.File("MACROS.TXT")) << "y";

    EXPECT_EQ(platform::FindFileNoCase(dir.File("macros/VEXA3MILL/m6start.M1S")),
              dir.File("Macros/Vexa3Mill/M6Start.m1s"));
    EXPECT_EQ(platform::FindFileNoCase(dir.File("MACROS.TXT")), dir.File("MACROS.TXT")); // exact wins
    EXPECT_EQ(platform::FindFileNoCase(dir.File("macros/missing.m1s")), dir.File("macros/missing.m1s"));
    EXPECT_EQ(platform::FindFileNoCase(""), "");
}

TEST(WorkingFolder, TakesPathsOfAnyLength)
{
    std::string longFolder = "/" + std::string(300, 'w') + "/corvane/";
    platform::SetWorkingFolder(longFolder);
    EXPECT_EQ(platform::WorkingFolder(), "/" + std::string(300, 'w') + "/corvane");
    EXPECT_EQ(platform::JoinPath(platform::WorkingFolder(), "Vexa3Mill.xml"),
              "/" + std::string(300, 'w') + "/corvane/Vexa3Mill.xml");
    platform::SetWorkingFolder("");
    EXPECT_FALSE(platform::WorkingFolder().empty());
}

TEST(ErrorLog, WritesDayTimeAndTextOneLinePerEvent)
{
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 12; // a Saturday
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    t.tm_isdst = -1;
    EXPECT_EQ(platform::FormatErrorLogLine(std::mktime(&t), "Limit Switch Triggered"),
              "Sat - 14:05:09 ---Limit Switch Triggered");
    EXPECT_EQ(platform::FormatErrorLogLine(std::mktime(&t), "two\r\nlines\n"),
              "Sat - 14:05:09 ---two  lines");

    TempFolder dir;
    platform::SetWorkingFolder(dir.Path());
    platform::AppendErrorLog("first");
    platform::AppendErrorLog("second");
    platform::SetWorkingFolder("");
    std::string log = Slurp(dir.File("LastErrors.txt"));
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
    EXPECT_NE(log.find("---first\n"), std::string::npos);
    EXPECT_NE(log.find("---second\n"), std::string::npos);
}

TEST(MessageBoxHook, ScriptedResponderRecordsAndAnswers)
{
    {
        platform::ScriptedResponder responder;
        responder.Answer(platform::IDYES);
        EXPECT_EQ(platform::MessageBox("Soft limits. Continue?", "Warning", platform::MB_YESNO),
                  platform::IDYES);
        EXPECT_EQ(platform::MessageBox("Again?", "", platform::MB_YESNO), platform::IDNO); // script used up
        responder.AnswerAlways(platform::IDOK);
        EXPECT_EQ(platform::MessageBox("Done"), platform::IDOK);
        ASSERT_EQ(responder.Boxes().size(), 3u);
        EXPECT_EQ(responder.Boxes()[0].Caption, "Warning");
        EXPECT_EQ(responder.Texts()[1], "Again?");
    }
    // Nobody to ask: the safe answer.
    EXPECT_EQ(platform::MessageBox("headless", "", platform::MB_YESNOCANCEL), platform::IDCANCEL);
    EXPECT_EQ(platform::MessageBox("headless", "", platform::MB_YESNO), platform::IDNO);
}
} // namespace
