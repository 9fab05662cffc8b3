// Corvane's start finds the record of an install Brevond left half done and takes it back
// before it reads a screen, with the same code and the same rules as Brevond's next run: the
// same records (claims no install makes, the machine's own files named before the placing,
// ways through links, names holding a NUL byte, damaged records, records larger than any
// install writes, records another user could have written) remove only what the install
// made, nothing outside the program folder, and the operator is told in a box what was done
// or why nothing was.

#include "EngineRig.h"

#include "platform/core/InstallJournal.h"
#include "platform/core/MessageBox.h"
#include "platform/core/tests/StoppedInstallRecords.h"
#include "platform/core/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
namespace fs = std::filesystem;
namespace records = stopped_install_records;

class CorvanesStart : public ::testing::TestWithParam<records::Case>
{
};

TEST_P(CorvanesStart, TakesBackOnlyWhatTheInstallMade)
{
    const records::Case& c = GetParam();
    if (c.Trust.NeedsRoot() && ::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user takes root, and the tests do not run as root";
    testing_support::TempFolder dir;
    const std::string program = dir.File("program"), outside = dir.File("outside");
    fs::create_directories(outside);
    records::MakeMachine(program);
    fs::create_directory_symlink(outside, program + "/Ext");
    c.Make(program, outside);
    records::Give(program, c.Trust, ::geteuid());
    const auto before = records::Hashes(program), elsewhere = records::Hashes(outside);

    const std::string previousProgramFolder = ProgramFolder;
    ProgramFolder = program;
    std::vector<platform::ScriptedResponder::Shown> shown;
    {
        testing_support::EngineRig m(testing_support::EngineRig::Options().InFolder(program));
        platform::ScriptedResponder boxes;
        m.E().StartUp();
        m.E().Update();
        shown = boxes.Boxes();
    }
    ProgramFolder = previousProgramFolder;

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Caption, "Brevond");
    EXPECT_NE(shown[0].Text.find(c.Said), std::string::npos) << shown[0].Text;
    if (!c.Finished)
    {
        EXPECT_EQ(shown[0].Flags, platform::MB_OK | platform::MB_ICONERROR);
    }
    // What the start writes of its own (its profile, its error log) is new; everything the
    // folder held stays as it was but what the install made.
    const auto after = records::Hashes(program);
    for (const auto& [name, hash] : records::Without(before, c))
    {
        ASSERT_TRUE(after.count(name)) << name << " went";
        EXPECT_EQ(after.at(name), hash) << name;
    }
    for (const std::string& gone : c.Gone)
        EXPECT_FALSE(after.count(gone)) << gone;
    EXPECT_EQ(after.count(platform::InstallJournalName), c.Finished ? 0u : 1u);
    EXPECT_EQ(records::Hashes(outside), elsewhere);
}

INSTANTIATE_TEST_SUITE_P(Records, CorvanesStart, ::testing::ValuesIn(records::Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
