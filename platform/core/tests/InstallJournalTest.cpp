// The record of an install as Brevond writes it and reads it back: every name, whatever it
// holds, and every mark come back as they were written; and no install writes a record
// larger than a reader takes, so that one that would be is refused before anything of the
// install is written.

#include "platform/core/InstallJournal.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
using testing_support::TempFolder;

TEST(InstallJournal, ReadsBackWhatWasWritten)
{
    TempFolder dir;
    platform::InstallJournal journal;
    journal.Package = "/home/op/dl/Probe[1].kvp";
    journal.Tag = "Zz09aA";
    journal.Placing = journal.Standing = true;
    platform::InstallJournal::File f;
    f.Target = "PlugIns/Probe.so";
    f.Temporary = platform::TemporaryBeside(f.Target, journal.Tag);
    f.Backup = "PlugIns/Probe.so.bak";
    f.Size = 590256;
    f.Replaced = f.Kept = {77, 4000};
    f.Written = {78, 590256};
    journal.Files = {f};
    journal.Temporaries = {platform::TemporaryBeside(f.Backup, journal.Tag)};
    // A screen set's names may hold tabs, line breaks and backslashes.
    platform::InstallJournal screens;
    screens.Package = "/home/op/dl/Mill\tB.kvs";
    screens.Tag = "Ab12Cd";
    screens.Folders = {{"Sub\\dir", {}}, {"Sub\\dir/New\nline", {}}};
    platform::InstallJournal::File s;
    s.Target = "Sub\\dir/New\nline/B\tC.set";
    s.Temporary = platform::TemporaryBeside(s.Target, screens.Tag);
    s.Size = 9;
    screens.Files = {s};

    for (const platform::InstallJournal& written : {journal, screens})
    {
        std::string error;
        ASSERT_TRUE(platform::WriteInstallJournal(dir.Path(), written, error)) << error;
        platform::InstallJournal read;
        bool missing = true;
        ASSERT_TRUE(platform::ReadInstallJournal(dir.Path(), read, error, missing)) << error;
        EXPECT_EQ(read, written);
        EXPECT_EQ(platform::AgainstTheInstallsRules(read), "");
    }
}

TEST(InstallJournal, NoInstallWritesARecordLargerThanAReaderTakes)
{
    TempFolder dir;
    platform::InstallJournal journal;
    journal.Package = "/home/op/dl/Mill.kvs";
    journal.Tag = "Ab12Cd";
    // As many temporaries as a record holds, and one more.
    journal.Temporaries.assign(platform::MostInstallJournalEntries + 1, ".A.set.bak.Ab12Cd");
    std::string error;
    EXPECT_FALSE(platform::WriteInstallJournal(dir.Path(), journal, error));
    EXPECT_EQ(error,
              "it would name 300001 files, folders and temporaries, more than a record holds (300000)");

    // As many files as a screen set may have, each replacing one and named with 200 letters:
    // once the marks of what it wrote and kept are known, the record would be too large.
    journal.Temporaries.clear();
    for (int i = 0; i < 100000; ++i)
    {
        platform::InstallJournal::File f;
        f.Target = "Skins/" + std::string(190, 'a') + std::to_string(100000 + i) + ".bmp";
        f.Temporary = platform::TemporaryBeside(f.Target, journal.Tag);
        f.Backup = f.Target + ".bak";
        f.Size = 1000;
        f.Replaced = {uint64_t(1000000 + i), 1000};
        journal.Files.push_back(f);
    }
    EXPECT_FALSE(platform::WriteInstallJournal(dir.Path(), journal, error));
    EXPECT_EQ(error.rfind("it would grow to ", 0), 0u) << error;
    EXPECT_NE(error.find(" bytes, more than a record may have (67108864)"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir.File(platform::InstallJournalName)));
    EXPECT_FALSE(std::filesystem::exists(dir.File(std::string(platform::InstallJournalName) + ".new")));
}

} // namespace
