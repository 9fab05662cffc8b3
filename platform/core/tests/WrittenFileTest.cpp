// A file written piece by piece, and a file written whole, on a disk that fails under them:
// each way a disk fails, through the fault hook and (as root) on small file systems of their
// own, judged by what the writer said and by the bytes on the disk afterwards.

#include "platform/core/Files.h"
#include "platform/core/WrittenFile.h"
#include "platform/core/tests/DiskFaults.h"
#include "platform/core/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace testing_support;
namespace fs = std::filesystem;

namespace
{

const std::string Records[] = {"X1.00000,Y2.00000\n", "X3.00000,Y4.00000\n", "X5.00000,Y6.00000\n"};

// Three records written and the file closed; what the writer said.
struct Said
{
    int FailedWrite = 0; // 1-3: the record whose write failed; 0 none
    bool Closed = false;
    int Error = 0;
    platform::FilePlace Place = platform::FilePlace::AtName;
    std::string Text;
};

Said WriteRecords(platform::WrittenFile& f, const std::string& path)
{
    Said said;
    if (!f.Open(path, O_WRONLY | O_CREAT | O_TRUNC))
    {
        said.Error = f.Error();
        said.Text = f.ErrorText();
        return said;
    }
    for (int i = 0; i < 3 && !said.FailedWrite; ++i)
        if (!f.Write(Records[i]) || !f.AtName()) said.FailedWrite = i + 1;
    said.Closed = f.Close();
    said.Error = f.Error();
    said.Place = f.Place();
    said.Text = f.ErrorText();
    return said;
}
} // namespace

// Each fault from the second record on: the writer names it where it struck, and the file on
// the disk ends on its last whole record.
TEST(WrittenFile, EachDiskFaultIsToldWhereItStrikesAndTheFileEndsOnAWholeRecord)
{
    for (const DiskFault fault : AllDiskFaults)
    {
        SCOPED_TRACE(NameOf(fault));
        TempFolder dir;
        const fs::path folder = fs::path(dir.Path()) / "jobs";
        fs::create_directories(folder);
        const std::string path = (folder / "scan.txt").string();
        platform::WrittenFile f;
        Said said;
        bool struck = false;
        int writes = 0;
        {
            // From the second record on; the disk has room for half of it.
            DiskFaultOn on(fault, folder, 2, Records[1].size() / 2);
            said = WriteRecords(f, path);
            struck = on.Struck();
            writes = on.Writes();
        }
        ASSERT_TRUE(struck) << writes << " writes";
        EXPECT_FALSE(f.Cut());
        const int cause = CauseOf(fault);
        const bool atTheWrite = fault == DiskFault::NoRoomPartWay || fault == DiskFault::ReadOnlyRemount;
        // A failed write was told by the write; the close of what the file then holds is sound
        // unless the disk fails that too.
        EXPECT_EQ(said.Closed, fault == DiskFault::NoRoomPartWay);
        if (!LosesTheFile(fault))
        {
            EXPECT_EQ(said.Error, cause);
            EXPECT_EQ(said.Text, std::strerror(cause));
            EXPECT_EQ(said.Place, platform::FilePlace::AtName);
            EXPECT_EQ(said.FailedWrite, atTheWrite ? 2 : 0);
            // Written up to the record that failed, none of it after: a cut record is taken off.
            EXPECT_EQ(FileBytes(path), atTheWrite ? Records[0] : Records[0] + Records[1] + Records[2]);
            continue;
        }
        // Lost: the write that found the file gone says so, the close again.
        EXPECT_EQ(said.FailedWrite, 2);
        EXPECT_EQ(said.Error, ENOENT);
        if (fault == DiskFault::FolderRenamed)
        {
            const std::string now = (folder.string() + ".moved/scan.txt");
            EXPECT_EQ(said.Place, platform::FilePlace::Moved);
            EXPECT_EQ(said.Text,
                      "it was moved to " + now + " (it or its folder was renamed) while it was written");
            EXPECT_EQ(FileBytes(now), Records[0] + Records[1]);
        }
        else
        {
            EXPECT_EQ(said.Place, platform::FilePlace::Deleted);
            EXPECT_EQ(said.Text, "it was deleted (it or its folder was removed) while it was written");
        }
        EXPECT_FALSE(fs::exists(path));
    }
}

// A file written whole keeps the old one in its place, whatever fails, and says why.
TEST(WriteFileWhole, KeepsTheOldFileOnEveryDiskFault)
{
    for (const DiskFault fault : AllDiskFaults)
    {
        SCOPED_TRACE(NameOf(fault));
        TempFolder dir;
        const fs::path folder = fs::path(dir.Path()) / "tables";
        fs::create_directories(folder);
        const std::string path = (folder / "tools3.dat").string();
        ASSERT_TRUE(platform::WriteFileWhole(path, "old table"));
        std::string error;
        bool written = true;
        {
            DiskFaultOn on(fault, folder, 1, 4);
            written = platform::WriteFileWhole(path, "the new table, longer", &error);
            EXPECT_TRUE(on.Struck());
        }
        EXPECT_FALSE(written);
        if (CauseOf(fault) != 0)
        {
            EXPECT_NE(error.find(std::strerror(CauseOf(fault))), std::string::npos) << error;
        }
        const fs::path now = fault == DiskFault::FolderRenamed
                                 ? fs::path(folder.string() + ".moved") / "tools3.dat"
                                 : fs::path(path);
        if (fault == DiskFault::FolderRemoved)
            EXPECT_FALSE(fs::exists(now));
        else
            EXPECT_EQ(FileBytes(now), "old table");
        // No temporary is left behind (but where the folder went, out of the writer's reach).
        if (fault != DiskFault::FolderRenamed && fault != DiskFault::FolderRemoved)
        {
            for (const auto& e : fs::directory_iterator(now.parent_path()))
                EXPECT_EQ(e.path().filename(), "tools3.dat");
        }
    }
}

// A device has no disk to wait for: the close of one that took everything is sound.
TEST(WrittenFile, ADeviceClosesSoundAndAFullOneRefusesTheWrite)
{
    platform::WrittenFile sink;
    ASSERT_TRUE(sink.Open("/dev/null", O_WRONLY));
    EXPECT_TRUE(sink.Write(Records[0]));
    EXPECT_TRUE(sink.Close());
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "this machine has no /dev/full";
    platform::WrittenFile full;
    ASSERT_TRUE(full.Open("/dev/full", O_WRONLY));
    EXPECT_FALSE(full.Write(Records[0]));
    EXPECT_EQ(full.Error(), ENOSPC);
    EXPECT_FALSE(full.Cut());
}

// The same faults on real disks of their own, judged by what is on them after a remount.
TEST(WrittenFile, RealDisksThatFillOrRefuseWriteBackAreTold)
{
    TempFolder dir;
    // A 64 KiB tmpfs fills part-way through a record: the file ends on its last whole record.
    {
        const fs::path at = fs::path(dir.Path()) / "small";
        SmallDisk disk = SmallDisk::Tmpfs(at, 64 * 1024);
        if (!disk.Made()) GTEST_SKIP() << disk.Why();
        const std::string record(1000, 'r');
        platform::WrittenFile f;
        ASSERT_TRUE(f.Open((at / "scan.txt").string(), O_WRONLY | O_CREAT | O_TRUNC));
        int whole = 0;
        while (whole < 1000 && f.Write(record.substr(0, 999) + "\n"))
            ++whole;
        EXPECT_EQ(f.Error(), ENOSPC);
        f.Close();
        EXPECT_GT(whole, 10);
        EXPECT_EQ(fs::file_size(at / "scan.txt"), size_t(whole) * 1000);
        // A read-only disk refuses the file at its open.
        ASSERT_TRUE(disk.MakeReadOnly());
        platform::WrittenFile ro;
        EXPECT_FALSE(ro.Open((at / "other.txt").string(), O_WRONLY | O_CREAT | O_TRUNC));
        EXPECT_EQ(ro.Error(), EROFS);
    }
    // ext2 over a backing disk with 4 KiB left: 40 KiB of writes are taken, the disk refuses
    // them at write-back, and the close says so. After a remount the file is not what was
    // written: had the close been believed, the data would be lost unsaid.
    {
        const fs::path at = fs::path(dir.Path()) / "ext2";
        SmallDisk disk = SmallDisk::Ext2OverFullDisk(at, 4096);
        if (!disk.Made()) GTEST_SKIP() << disk.Why();
        const std::string record = std::string(1023, 'w') + "\n";
        platform::WrittenFile f;
        ASSERT_TRUE(f.Open((at / "script.txt").string(), O_WRONLY | O_CREAT | O_TRUNC));
        std::string written;
        for (int i = 0; i < 40; ++i)
        {
            ASSERT_TRUE(f.Write(record)) << f.ErrorText();
            written += record;
        }
        EXPECT_FALSE(f.Close());
        EXPECT_TRUE(f.Error() == EIO || f.Error() == ENOSPC) << f.ErrorText();
        ASSERT_TRUE(disk.Remount()) << disk.Why();
        const std::string after = FileBytes(at / "script.txt");
        EXPECT_NE(after, written) << after.size() << " bytes";
    }
}
