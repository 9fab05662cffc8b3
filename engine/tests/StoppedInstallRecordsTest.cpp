// Corvane's start finds the record of an install Brevond left half done and takes it back
// before it reads a screen, with the same code and the same rules as Brevond's next run: the
// same records (claims no install makes, the machine's own files named before the placing,
// ways through links, names holding a NUL byte, damaged records, records larger than any
// install writes, records another user could have written, records the user starting Corvane
// may not act on, the record's own temporary) remove only what the install made, nothing
// outside the program folder, and the operator is told in a box what was done or why nothing
// was, each sentence judged against the program folder. Each record is tried with Corvane
// started by the test's user and, where the tests run as root, by a user of no rights
// (nobody), whose files the folders then are.

#include "EngineRig.h"

#include "platform/core/InstallJournal.h"
#include "platform/core/MessageBox.h"
#include "platform/core/tests/StoppedInstallRecords.h"
#include "platform/core/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
namespace records = stopped_install_records;

// Runs work on a thread of its own that has the user's ids and no others, as a process that
// user started has: the system's calls change the calling thread's ids alone (the C library's
// wrappers would change every thread's), and the threads work starts have them too. The
// error that kept the thread from taking them, or 0.
template <class Work> int AsUser(uid_t uid, gid_t gid, Work work)
{
    int error = 0;
    std::thread as(
        [&]
        {
            if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, gid, gid, gid) != 0 ||
                ::syscall(SYS_setresuid, uid, uid, uid) != 0)
            {
                error = errno;
                return;
            }
            work();
        });
    as.join();
    return error;
}

class CorvanesStart : public ::testing::TestWithParam<std::tuple<records::Case, records::RunAs>>
{
};

TEST_P(CorvanesStart, TakesBackOnlyWhatTheInstallMade)
{
    const records::Case& c = std::get<0>(GetParam());
    const bool asNobody = std::get<1>(GetParam()) == records::RunAs::Nobody;
    testing_support::TempFolder dir;
    const records::LaidOut laid(c, std::get<1>(GetParam()), dir.File("program"), dir.File("outside"));
    if (!laid.Skip.empty()) GTEST_SKIP() << laid.Skip;
    const std::string& program = laid.Program;
    const records::Expect& e = c.For(laid.Uid);
    const auto& before = laid.Before;

    const std::string previousProgramFolder = ProgramFolder;
    ProgramFolder = program;
    std::vector<platform::ScriptedResponder::Shown> shown;
    const auto start = [&]
    {
        testing_support::EngineRig m(testing_support::EngineRig::Options().InFolder(program));
        platform::ScriptedResponder boxes;
        m.E().StartUp();
        m.E().Update();
        shown = boxes.Boxes();
    };
    if (asNobody)
    {
        ASSERT_EQ(AsUser(laid.Uid, laid.Gid, start), 0) << "cannot take the ids of the user nobody";
    }
    else
        start();
    ProgramFolder = previousProgramFolder;
    ::chmod(program.c_str(), 0755);

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Caption, "Brevond");
    EXPECT_TRUE(records::Says(shown[0].Text, e.Said)) << e.Said << "\n" << shown[0].Text;
    if (!e.Finished())
    {
        EXPECT_EQ(shown[0].Flags, platform::MB_OK | platform::MB_ICONERROR);
    }
    // What the start writes of its own (its profile, its error log) is new; everything the
    // folder held stays as it was but what the install made.
    const auto after = records::Hashes(program);
    for (const auto& [name, hash] : records::Without(before, e))
    {
        ASSERT_TRUE(after.count(name)) << name << " went";
        EXPECT_EQ(after.at(name), hash) << name;
    }
    for (const std::string& gone : e.Gone)
        EXPECT_FALSE(after.count(gone)) << gone;
    EXPECT_EQ(after.count(platform::InstallJournalName),
              e.Finished() ? 0u : before.count(platform::InstallJournalName));
    for (const std::string& fault : records::Judge(shown[0].Text, e.What, laid.Uid, program, before, after))
        ADD_FAILURE() << "said, and not so: " << fault << "\n" << shown[0].Text;
    EXPECT_EQ(records::Hashes(laid.Outside), laid.Elsewhere);
}

INSTANTIATE_TEST_SUITE_P(Records, CorvanesStart, ::testing::ValuesIn(records::Runs()),
                         [](const auto& info) { return records::RunName(info.param); });

} // namespace
