#include "platform/core/CrashHandler.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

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

// A settings file kept elsewhere and linked in: a plain save puts a file in the link's
// place; a caller that asks writes through every link to the file at the end, which keeps
// its mode, and the links stay as they were.
TEST(WriteFileWhole, ALinkIsReplacedUnlessTheCallerWritesThroughIt)
{
    TempFolder dir;
    fs::create_directories(dir.File("kept/deeper"));
    fs::create_directories(dir.File("config"));
    ASSERT_TRUE(platform::WriteFileWhole(dir.File("kept/deeper/list"), "old"));
    fs::permissions(dir.File("kept/deeper/list"), fs::perms::owner_read | fs::perms::owner_write);
    // config/list -> ../kept/hop -> deeper/list, each relative to its own folder.
    fs::create_symlink("../kept/hop", dir.File("config/list"));
    fs::create_symlink("deeper/list", dir.File("kept/hop"));
    auto entries = [&](const std::string& folder)
    { return std::distance(fs::directory_iterator(dir.File(folder)), fs::directory_iterator()); };

    std::string error;
    ASSERT_TRUE(
        platform::WriteFileWhole(dir.File("config/list"), "through", &error, platform::AtLink::WriteThrough))
        << error;
    EXPECT_EQ(Slurp(dir.File("kept/deeper/list")), "through");
    EXPECT_EQ(fs::status(dir.File("kept/deeper/list")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::read_symlink(dir.File("config/list")), "../kept/hop");
    EXPECT_EQ(fs::read_symlink(dir.File("kept/hop")), "deeper/list");
    // The link, the hop and the folder, and the file.
    EXPECT_EQ(entries("config") + entries("kept") + entries("kept/deeper"), 4) << "no temporary is left";

    // A link to a file not yet there makes the file where it leads.
    fs::create_symlink(dir.File("kept/new"), dir.File("config/absolute"));
    ASSERT_TRUE(
        platform::WriteFileWhole(dir.File("config/absolute"), "made", &error, platform::AtLink::WriteThrough))
        << error;
    EXPECT_EQ(Slurp(dir.File("kept/new")), "made");
    EXPECT_TRUE(fs::is_symlink(dir.File("config/absolute")));

    // Links that lead round in a circle: nothing is written, and the error says why.
    fs::create_symlink("b", dir.File("config/a"));
    fs::create_symlink("a", dir.File("config/b"));
    EXPECT_FALSE(platform::WriteFileWhole(dir.File("config/a"), "x", &error, platform::AtLink::WriteThrough));
    EXPECT_NE(error.find(std::strerror(ELOOP)), std::string::npos) << error;
    EXPECT_TRUE(fs::is_symlink(dir.File("config/a")));

    // Without being asked, the link itself is replaced and what it led to stays.
    ASSERT_TRUE(platform::WriteFileWhole(dir.File("config/list"), "in its place"));
    EXPECT_FALSE(fs::is_symlink(dir.File("config/list")));
    EXPECT_EQ(Slurp(dir.File("config/list")), "in its place");
    EXPECT_EQ(Slurp(dir.File("kept/deeper/list")), "through");
}

TEST(ReadFileWhole, TellsAMissingFileFromOneThatCannotBeReadAndNeverBlocks)
{
    TempFolder dir;
    ASSERT_TRUE(platform::WriteFileWhole(dir.File("plain"), "bytes"));
    fs::create_directories(dir.File("folder"));
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0); // no writer: a blocking read waits for ever
    const struct
    {
        const char* name;
        bool read, missing;
        const char* says;
    } cases[] = {
        {"plain", true, false, ""},
        {"absent", false, true, ""},
        {"absent-folder/x", false, true, ""},
        {"folder", false, false, "is a folder"},
        {"fifo", false, false, "not a regular file"},
    };
    for (const auto& c : cases)
    {
        std::string bytes = "stale", error;
        bool missing = !c.missing;
        EXPECT_EQ(platform::ReadFileWhole(dir.File(c.name), bytes, &error, &missing), c.read) << c.name;
        EXPECT_EQ(missing, c.missing) << c.name;
        EXPECT_EQ(bytes, c.read ? "bytes" : "") << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.empty(), c.read || c.missing) << c.name << ": " << error;
    }
}

TEST(RemoveStaleTemporaries, TakesOnlyOurOwnUnfinishedSavesFromBeforeThisProcess)
{
    TempFolder dir;
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    auto make = [&](const std::string& name, bool old)
    {
        std::ofstream(dir.File(name)) << "x";
        if (old) fs::last_write_time(dir.File(name), hourAgo);
    };
    ASSERT_TRUE(platform::WriteFileWhole(dir.File("p.xml"), "<profile/>"));
    make("p.xml.a1B2c3", true);  // a killed save of p.xml: goes
    make("p.xml.Zz9Zz9", true);  // another one
    make("p.xml.k3Y9q1", false); // written after this process started: a save running now
    make("p.xml.a1B2c", true);   // not the writer's pattern
    make("p.xml.a1B2c34", true);
    make("p.xml.a1-2c3", true);
    make("p.xml.bak", true);
    make("q.xml.a1B2c3", true); // another file's temporary
    make("xp.xml.a1B2c3", true);
    fs::create_directories(dir.File("p.xml.D1r2x3"));
    fs::last_write_time(dir.File("p.xml.D1r2x3"), hourAgo); // a folder is never removed

    EXPECT_EQ(platform::RemoveStaleTemporaries(dir.File("p.xml")), 2);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.Path()))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"p.xml", "p.xml.D1r2x3", "p.xml.a1-2c3", "p.xml.a1B2c",
                                              "p.xml.a1B2c34", "p.xml.bak", "p.xml.k3Y9q1", "q.xml.a1B2c3",
                                              "xp.xml.a1B2c3"}));
    EXPECT_EQ(platform::RemoveStaleTemporaries(dir.File("none/p.xml")), 0); // no folder: nothing to do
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

// A fault logged every tick must not fill the disk: the log stops at its limit with
// one line saying so, and the next start empties it and writes again.
TEST(ErrorLog, StopsAtItsLimitWithOneLineSayingSoUntilTheNextStart)
{
    TempFolder dir;
    platform::SetWorkingFolder(dir.Path());
    const std::string path = dir.File("LastErrors.txt");
    platform::ResetErrorLog();
    platform::AppendErrorLog("Program Startup");
    const std::string text(1000, 'x');
    for (size_t i = 0; i < platform::ErrorLogLimit / text.size() + 50; ++i)
        platform::AppendErrorLog(text);
    const std::string full = Slurp(path);
    EXPECT_LE(full.size(), platform::ErrorLogLimit + 200);
    EXPECT_GT(full.size(), platform::ErrorLogLimit - 2000);
    EXPECT_TRUE(full.substr(0, full.find('\n')).ends_with("---Program Startup")); // the start stays on top
    const size_t notice = full.find(platform::ErrorLogFullText);
    ASSERT_NE(notice, std::string::npos);
    EXPECT_EQ(full.find('\n', notice), full.size() - 1); // the last line, and only once

    // The next start empties it and hands back what it held.
    EXPECT_EQ(platform::ResetErrorLog(), full);
    platform::AppendErrorLog("after the restart");
    EXPECT_NE(Slurp(path).find("---after the restart\n"), std::string::npos);
    platform::SetWorkingFolder("");
}

TEST(ErrorLog, FindsTheFatalSignalLinesOfAnOldLog)
{
    const std::string crash = platform::CrashText(5);
    const std::string log = "Mon - 10:00:00 ---Program Startup\n" + crash +
                            "\r\nMon - 10:00:01 ---Error found\n" + platform::CrashText(-1) + "\r\n" +
                            platform::CrashText(7);
    EXPECT_EQ(platform::FatalSignalLines(log),
              (std::vector<std::string>{crash, platform::CrashText(-1), platform::CrashText(7)}));
    EXPECT_TRUE(platform::FatalSignalLines("Mon - 10:00:00 ---Program Startup\n").empty());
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
