// "ModBus.cfg" against an independent writer and reader of the format (tests/data/modbus_cfg.py,
// Python's struct module), and the slot table's locking rule.
#include "devices/ModbusCfg.h"

#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using testing_support::TempFolder;

// One record as the Python side reads and writes it.
struct Rec
{
    // The order of these fields is a contract: the case tables fill a Rec by position, and
    // PythonWrite and PythonRead put the same order on each text line. Moving one field means
    // changing all of them.
    int32_t address = 0;
    int32_t count = 1;
    int32_t function = 0;
    int32_t port = 1;
    int32_t slave = 1;
    int32_t refresh = 50;
    // An int and not a bool, because the file's byte can hold more than 0 and 1; one load case
    // puts a 2 here.
    int enabled = 0;
    std::string comment;

    bool operator==(const Rec&) const = default;
};

// Keeps a comment in one piece on a line whose fields are split at spaces: "a b" goes out as
// 612062. An empty comment becomes "-", since an empty field would vanish and leave the reader one
// field short.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a byte of 128 or more held in a signed char would shift to a
    // negative index into the digits.
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

// The inverse of Hex, "-" included. Digits are taken in pairs, so an odd one at the end is
// dropped, and std::stoi throws when a pair does not begin with a hex digit.
std::string Unhex(const std::string& hex)
{
    if (hex == "-") return {};
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string Script()
{
    return std::string(CORVANE_SOURCE_DIR) + "/devices/tests/data/modbus_cfg.py";
}

// A missing interpreter is recorded as a failure, but the path is still returned, so the caller
// goes on and then also sees a non-zero status from the shell.
std::string Python()
{
    if (::access("/usr/bin/python3", X_OK) != 0)
        ADD_FAILURE() << "/usr/bin/python3 is missing: install the Debian package python3";
    return "/usr/bin/python3";
}

// Runs a shell command; its standard output, and its exit status in status.
std::string Run(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
    {
        status = -1;
        return out;
    }
    char buf[4096];
    size_t got = 0;
    // A pipe can hand over its data in pieces, so this reads until nothing more comes; appending
    // by length keeps zero bytes too.
    while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, got);
    // This is the wait status as pclose gives it, not the bare exit code: on Linux an exit code of
    // 1 arrives as 256. Comparing with 0 is the only test that needs no decoding.
    status = ::pclose(pipe);
    return out;
}

// The Python writer makes the file from 64 records.
void PythonWrite(const std::string& path, const std::vector<Rec>& records, const TempFolder& dir)
{
    const std::string input = dir.File("records.txt");
    {
        // The inner block closes the stream, and so flushes it, before the script opens the same
        // file.
        std::ofstream in(input);
        for (const Rec& r : records)
            in << r.address << ' ' << r.count << ' ' << r.function << ' ' << r.port << ' ' << r.slave << ' '
               << r.refresh << ' ' << r.enabled << ' ' << Hex(r.comment) << '\n';
    }
    int status = 0;
    Run(Python() + " " + Script() + " write '" + path + "' < '" + input + "'", status);
    // A fatal assertion leaves only this helper. The calling test carries on, and its own checks
    // on the file then fail as well.
    ASSERT_EQ(status, 0) << "the Python writer failed";
}

// The Python reader's view of a file: its 64 records, or none when it is not exactly that.
std::vector<Rec> PythonRead(const std::string& path)
{
    int status = 0;
    std::istringstream lines(Run(Python() + " " + Script() + " read '" + path + "'", status));
    std::vector<Rec> records;
    if (status != 0) return records;
    std::string line;
    // The number of lines is not checked here; callers compare the size or the whole vector.
    while (std::getline(lines, line))
    {
        std::istringstream f(line);
        Rec r;
        std::string hex;
        f >> r.address >> r.count >> r.function >> r.port >> r.slave >> r.refresh >> r.enabled >> hex;
        r.comment = Unhex(hex);
        records.push_back(r);
    }
    return records;
}

// Records whose values all lie inside the grid's ranges, so loading changes none of them and
// storing gives the same bytes back. Record 20, for example, has address 1020, count 1, function
// 2, port 1, slave 21, refresh 125 and is off.
std::vector<Rec> PlainRecords()
{
    std::vector<Rec> records(ModbusConfiguredSlots);
    for (int i = 0; i < ModbusConfiguredSlots; ++i)
    {
        Rec& r = records[i];
        r.address = 1000 + i;
        r.count = 1 + i % 10;
        r.function = i % 6;
        r.port = 1 + i % 10;
        r.slave = 1 + i % 25;
        r.refresh = 25 * (1 + i % 8);
        r.enabled = i % 3 == 0 ? 1 : 0;
        r.comment = "Device " + std::to_string(i);
    }
    return records;
}

std::string FileBytes(const std::string& path)
{
    std::string bytes;
    platform::ReadFileWhole(path, bytes);
    return bytes;
}

// GoogleTest makes a new fixture for each test, so the folder, the table and the grid rows start
// afresh every time.
struct CfgFixture : ::testing::Test
{
    TempFolder dir;
    std::string path;
    ModbusTable table;
    ModbusGridRows rows;

    void SetUp() override
    {
        platform::SetWorkingFolder(dir.Path());
        platform::ResetErrorLog();
        // The profile's folder has to exist before the path is asked for, because ModbusCfgPath
        // answers with the folder's name as it is spelled on disk.
        std::filesystem::create_directories(dir.File("Macros/Mill"));
        path = ModbusCfgPath(dir.Path(), "Mill");
    }
    std::string ErrorLog() { return FileBytes(platform::ErrorLogPath()); }
};

// The same call is made before and after the folder is renamed; the second answer must follow the
// new spelling, or on a case-sensitive file system the file would not be found.
TEST_F(CfgFixture, ThePathIsInTheProfilesFolderWhateverItsCase)
{
    EXPECT_EQ(path, dir.File("Macros/Mill/ModBus.cfg"));
    std::filesystem::rename(dir.File("Macros"), dir.File("macros"));
    EXPECT_EQ(ModbusCfgPath(dir.Path(), "Mill"), dir.File("macros/Mill/ModBus.cfg"));
}

// Each case replaces one record and is checked twice. The slot takes the numbers as they are in
// the file, except that a negative function becomes 0 and the comment is cut to 79 characters; the
// grid row takes them limited to what it can show.
TEST_F(CfgFixture, LoadTakesTheFileIntoSlotsAsReadAndIntoTheGridClamped)
{
    const std::string hundred(100, 'c');
    const std::string long300(300, 'L'); // a string with the three-byte length prefix
    struct Case
    {
        const char* what;
        Rec file;
        int32_t slotCount, slotFunction, slotPort, slotSlave;
        uint8_t slotEnabled;
        std::string slotComment;
        int32_t gridCount, gridPort, gridSlave;
        bool gridEnabled;
    };
    // The grid treats the ranges differently: a count goes to the nearest limit (300 shows 128, -5
    // shows 1), while a port outside 1 to 10 or a slave outside 1 to 25 falls back to 1, so port
    // 11 shows 1 and not 10.
    const std::vector<Case> cases = {
        {"count 300 shows 128", {7, 300, 1, 2, 3, 100, 1, "a"}, 300, 1, 2, 3, 1, "a", 128, 2, 3, true},
        {"count 0 shows 1", {7, 0, 1, 2, 3, 100, 1, ""}, 0, 1, 2, 3, 1, "", 1, 2, 3, true},
        {"count -5 shows 1", {7, -5, 1, 2, 3, 100, 0, ""}, -5, 1, 2, 3, 0, "", 1, 2, 3, false},
        {"count 128 stays", {7, 128, 1, 2, 3, 100, 0, ""}, 128, 1, 2, 3, 0, "", 128, 2, 3, false},
        {"function -3 is 0", {7, 4, -3, 2, 3, 100, 0, ""}, 4, 0, 2, 3, 0, "", 4, 2, 3, false},
        {"function 5 stays", {7, 4, 5, 2, 3, 100, 0, ""}, 4, 5, 2, 3, 0, "", 4, 2, 3, false},
        {"comment of 100 keeps 79",
         {7, 4, 1, 2, 3, 100, 0, hundred},
         4,
         1,
         2,
         3,
         0,
         hundred.substr(0, 79),
         4,
         2,
         3,
         false},
        {"comment of 300 keeps 79",
         {7, 4, 1, 2, 3, 100, 0, long300},
         4,
         1,
         2,
         3,
         0,
         long300.substr(0, 79),
         4,
         2,
         3,
         false},
        {"port 0 shows 1", {7, 4, 1, 0, 3, 100, 0, ""}, 4, 1, 0, 3, 0, "", 4, 1, 3, false},
        {"port 11 shows 1", {7, 4, 1, 11, 3, 100, 0, ""}, 4, 1, 11, 3, 0, "", 4, 1, 3, false},
        {"port 10 stays", {7, 4, 1, 10, 3, 100, 0, ""}, 4, 1, 10, 3, 0, "", 4, 10, 3, false},
        {"slave 0 shows 1", {7, 4, 1, 2, 0, 100, 0, ""}, 4, 1, 2, 0, 0, "", 4, 2, 1, false},
        {"slave 26 shows 1", {7, 4, 1, 2, 26, 100, 0, ""}, 4, 1, 2, 26, 0, "", 4, 2, 1, false},
        {"slave 25 stays", {7, 4, 1, 2, 25, 100, 0, ""}, 4, 1, 2, 25, 0, "", 4, 2, 25, false},
        {"enabled 2 runs, unchecked", {7, 4, 1, 2, 3, 100, 2, ""}, 4, 1, 2, 3, 2, "", 4, 2, 3, false},
    };
    std::vector<Rec> records = PlainRecords();
    for (size_t i = 0; i < cases.size(); ++i)
        records[i] = cases[i].file;
    PythonWrite(path, records, dir);

    // What the last run left: results, ticks, texts and an armed plug-in slot.
    for (int s = 0; s < ModbusSlotCount; ++s)
    {
        // Every slot is made dirty, those past the file's 64 included, so that the checks after
        // the load can tell a slot that was reset from one that was left alone.
        table.Slot(s).Ticks = 9;
        table.Slot(s).Result = 4;
        table.SetStatus(s, "Slave Device Failure");
        table.Slot(s).Enabled = 1;
    }

    const ModbusCfgLoadResult loaded = LoadModbusCfg(path, table, rows);
    ASSERT_EQ(loaded.Outcome, ModbusCfgLoad::Loaded);
    EXPECT_EQ(loaded.RecordsRead, 64);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const ModbusSlot s = table.Snapshot(static_cast<int>(i));
        EXPECT_EQ(s.Address, 7);
        EXPECT_EQ(s.Count, c.slotCount);
        EXPECT_EQ(s.Function, c.slotFunction);
        EXPECT_EQ(s.PortAddress, c.slotPort);
        EXPECT_EQ(s.Slave, c.slotSlave);
        EXPECT_EQ(s.Refresh, 100);
        EXPECT_EQ(s.Enabled, c.slotEnabled);
        EXPECT_EQ(std::string(s.Comment), c.slotComment);
        const ModbusGridRow& g = rows[i];
        EXPECT_EQ(g.Address, 7);
        EXPECT_EQ(g.Count, c.gridCount);
        EXPECT_EQ(g.Function, c.slotFunction);
        EXPECT_EQ(g.PortAddress, c.gridPort);
        EXPECT_EQ(g.Slave, c.gridSlave);
        EXPECT_EQ(g.Refresh, 100);
        // Only a stored 1 shows as checked. A 2 stays 2 in the slot but leaves the grid's box
        // empty.
        EXPECT_EQ(g.Enabled, c.gridEnabled);
        EXPECT_EQ(g.Comment, c.file.comment); // the grid shows the comment whole
    }
    for (int s = 0; s < ModbusConfiguredSlots; ++s)
    {
        EXPECT_EQ(table.Slot(s).Ticks, 0);
        EXPECT_EQ(table.Slot(s).Result, ModbusResultNotRun);
        EXPECT_EQ(table.Status(s), "Initialising..");
    }
    // The load disarms the plug-in slot although the file holds no record for it; the slot's
    // status text stays.
    EXPECT_EQ(table.Slot(ModbusPluginSlot).Enabled, 0);
    EXPECT_EQ(std::string(table.Slot(ModbusPluginSlot).Status), "Slave Device Failure"); // not a file slot
}

// A round trip judged byte by byte against the other writer, so a mistake made the same way in
// both the loading and the storing code would still show.
TEST_F(CfgFixture, StoringTheLoadedGridWritesTheWritersBytes)
{
    std::vector<Rec> records = PlainRecords();
    records[5].comment = std::string(300, 'x'); // three-byte length prefix
    records[6].comment = std::string(254, 'y'); // the longest one-byte prefix
    records[7].comment = std::string(255, 'z'); // the shortest three-byte prefix
    records[8].address = -1;
    PythonWrite(path, records, dir);
    // Taken before the store, which writes over the same path.
    const std::string written = FileBytes(path);
    ASSERT_EQ(LoadModbusCfg(path, table, rows).Outcome, ModbusCfgLoad::Loaded);

    ASSERT_TRUE(StoreModbusCfg(path, rows, table));
    EXPECT_EQ(FileBytes(path), written);
    // The slot keeps 79 characters of the comment; the grid and the file keep it whole.
    EXPECT_EQ(table.Comment(5), std::string(79, 'x'));
}

// The store writes what the grid holds, not what the file held, so limits applied on loading reach
// the file: record 0 goes in with count 300 and comes back with 128.
TEST_F(CfgFixture, StoringTakesTheGridAsItShowsAndEmptyCellsAsTheirDefaults)
{
    std::vector<Rec> records = PlainRecords();
    records[0].count = 300;
    records[1].function = -3;
    PythonWrite(path, records, dir);
    ASSERT_EQ(LoadModbusCfg(path, table, rows).Outcome, ModbusCfgLoad::Loaded);
    rows[2] = ModbusGridRow{}; // a row the operator emptied
    rows[3].Enabled = false;
    rows[3].Function = ModbusOutputCoils;

    ASSERT_TRUE(StoreModbusCfg(path, rows, table));
    std::vector<Rec> expected = records;
    expected[0].count = 128;
    expected[1].function = 0;
    // Spelled out in full because an emptied row is stored with count 0, while a default Rec has
    // count 1. Port and slave become 1 and the refresh 50.
    expected[2] = Rec{0, 0, 0, 1, 1, 50, 0, ""};
    expected[3].enabled = 0;
    expected[3].function = 5;
    // All 64 records are compared, so a row that nobody touched must come back unchanged too.
    EXPECT_EQ(PythonRead(path), expected);
    // The slots take what was stored.
    EXPECT_EQ(table.Slot(0).Count, 128);
    EXPECT_EQ(table.Slot(2).Refresh, 50);
    EXPECT_EQ(table.Slot(2).Count, 0);
    EXPECT_EQ(table.Slot(3).Function, ModbusOutputCoils);
    EXPECT_EQ(table.Slot(3).Enabled, 0);
}

// The opposite direction to the store above: the slots are the source, and both file and grid take
// their numbers without any limiting.
TEST_F(CfgFixture, SavingOnRequestWritesTheSlotsAsTheyStand)
{
    // What a plug-in left in the slots: values outside the grid's ranges too.
    for (int s = 0; s < ModbusSlotCount; ++s)
    {
        ModbusSlot& slot = table.Slot(s);
        slot.Address = 40001 + s;
        slot.Count = s == 0 ? 300 : 1 + s;
        slot.Function = s % 6;
        slot.PortAddress = s == 1 ? 0 : 3;
        slot.Slave = s == 2 ? 99 : 4;
        slot.Refresh = 25 * s;
        slot.Enabled = s == 3 ? 2 : s % 2;
        table.SetComment(s, "Slot " + std::to_string(s));
    }
    ASSERT_TRUE(SaveModbusCfgFromSlots(path, table, rows));

    const std::vector<Rec> read = PythonRead(path);
    ASSERT_EQ(read.size(), 64u); // slot 64 is never stored
    EXPECT_EQ(read[0], (Rec{40001, 300, 0, 3, 4, 0, 0, "Slot 0"}));
    EXPECT_EQ(read[1].port, 0);
    EXPECT_EQ(read[2].slave, 99);
    EXPECT_EQ(read[3].enabled, 1); // a running slot is stored as on
    // Traced from the loop for slot 63: address 40001 + 63, count 1 + 63, function 63 % 6 = 3, and
    // on because 63 is odd.
    EXPECT_EQ(read[63], (Rec{40064, 64, 3, 3, 4, 25 * 63, 1, "Slot 63"}));
    // The grid takes the numbers as they stand.
    EXPECT_EQ(rows[0].Count, 300);
    EXPECT_EQ(rows[2].Slave, 99);
    // Here a slot value of 2 checks the box, unlike a 2 loaded from the file, which leaves it
    // unchecked.
    EXPECT_EQ(rows[3].Enabled, true);
    EXPECT_EQ(rows[63].Comment, "Slot 63");
}

// A missing file is an outcome of its own, not damage: nothing is set aside, and even the plug-in
// slot stays armed, which a successful load would switch off.
TEST_F(CfgFixture, AMissingFileLeavesGridAndSlotsAlone)
{
    table.Slot(ModbusPluginSlot).Enabled = 1;
    table.Slot(3).Result = 4;
    rows[3].Comment = "kept";
    const ModbusCfgLoadResult loaded = LoadModbusCfg(path, table, rows);
    EXPECT_EQ(loaded.Outcome, ModbusCfgLoad::Missing);
    EXPECT_EQ(table.Slot(ModbusPluginSlot).Enabled, 1);
    EXPECT_EQ(table.Slot(3).Result, 4);
    EXPECT_EQ(rows[3].Comment, "kept");
    EXPECT_FALSE(platform::FileExists(path + ".unreadable"));
}

TEST_F(CfgFixture, ADamagedFileKeepsItsWholeRecordsAndIsSetAside)
{
    std::vector<Rec> records = PlainRecords();
    records[20].comment = std::string(400, 'q');
    PythonWrite(path, records, dir);
    const std::string whole = FileBytes(path);
    // Where each record starts in the file.
    std::vector<size_t> starts;
    size_t at = 0;
    for (const Rec& r : records)
    {
        starts.push_back(at);
        // A record is six 4-byte numbers, the length prefix, the comment and one enabled byte.
        // "Device 0" gives 24 + 1 + 8 + 1 = 34, so record 1 starts at byte 34; the comment of 400
        // makes record 20 take 428 bytes.
        at += 24 + (r.comment.size() < 255 ? 1 : 3) + r.comment.size() + 1;
    }
    // Proves the computed layout against the real file before the cuts below rely on these
    // offsets.
    ASSERT_EQ(at, whole.size());

    struct Case
    {
        const char* what;
        std::string bytes;
        int whole;
    };
    std::string lyingPrefix = whole.substr(0, starts[4] + 24);
    lyingPrefix += static_cast<char>(200); // a comment of 200 bytes that are not there
    lyingPrefix += "short";
    // The last number in each case is how many records are complete before the cut. Cutting 13
    // bytes into record 10 lands in its fourth number, so records 0 to 9 count and 10 does not.
    const std::vector<Case> cases = {
        {"empty file", "", 0},
        {"one byte", whole.substr(0, 1), 0},
        {"inside the numbers of record 10", whole.substr(0, starts[10] + 13), 10},
        {"inside a long comment", whole.substr(0, starts[20] + 24 + 3 + 100), 20},
        {"the comment's prefix promises more than is left", lyingPrefix, 4},
        {"only the last enabled byte missing", whole.substr(0, whole.size() - 1), 63},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ModbusTable fresh;
        ModbusGridRows grid;
        // What the slots and the grid held before: the records that cannot be read keep it.
        for (int s = 0; s < ModbusConfiguredSlots; ++s)
        {
            fresh.Slot(s).Address = -7;
            fresh.Slot(s).Enabled = 1;
            grid[s].Comment = "before";
        }
        ASSERT_TRUE(platform::WriteFileWhole(path, c.bytes));
        // The copy set aside by the case before must go, or the check on it could pass without
        // this load having made one. Removing a file that is not there is no error, as in the
        // first case.
        std::filesystem::remove(path + ".unreadable");
        platform::ResetErrorLog();

        const ModbusCfgLoadResult loaded = LoadModbusCfg(path, fresh, grid);
        EXPECT_EQ(loaded.Outcome, ModbusCfgLoad::Damaged);
        EXPECT_EQ(loaded.RecordsRead, c.whole);
        for (int s = 0; s < ModbusConfiguredSlots; ++s)
        {
            const bool taken = s < c.whole;
            EXPECT_EQ(fresh.Slot(s).Address, taken ? records[s].address : -7) << s;
            EXPECT_EQ(grid[s].Comment, taken ? records[s].comment : "before") << s;
            EXPECT_EQ(fresh.Slot(s).Result, ModbusResultNotRun) << s;
        }
        EXPECT_EQ(loaded.SetAsideAs, path + ".unreadable");
        EXPECT_EQ(FileBytes(path + ".unreadable"), c.bytes);
        EXPECT_EQ(FileBytes(path), c.bytes); // the file itself waits for the next store
        // The log names the broken record counting from 0, which is the same number as the count
        // of whole records.
        EXPECT_NE(ErrorLog().find("ModBus.cfg is damaged: " + path + " ends inside transfer " +
                                  std::to_string(c.whole)),
                  std::string::npos)
            << ErrorLog();
    }
}

TEST_F(CfgFixture, AFileThatCannotBeWrittenKeepsTheOldOneAndTellsTheOperator)
{
    // Stands in for the operator and collects the message texts; it has to exist before the first
    // failing store.
    platform::ScriptedResponder operatorAnswers;
    PythonWrite(path, PlainRecords(), dir);
    const std::string old = FileBytes(path);
    ASSERT_EQ(LoadModbusCfg(path, table, rows).Outcome, ModbusCfgLoad::Loaded);
    rows[0].Address = 5;

    // A folder in the file's place cannot be replaced by the rename.
    const std::string blocked = dir.File("Macros/Mill/Blocked.cfg");
    std::filesystem::create_directories(blocked + "/inside");
    // Both directions must fail without half a result: the store may not pass the grid's 5 on to
    // the slot, and the save may not put the slot's 1000 into the grid.
    EXPECT_FALSE(StoreModbusCfg(blocked, rows, table));
    EXPECT_FALSE(SaveModbusCfgFromSlots(blocked, table, rows));
    EXPECT_EQ(table.Slot(0).Address, 1000); // nothing was stored
    EXPECT_EQ(rows[0].Address, 5);
    EXPECT_EQ(FileBytes(path), old);
    EXPECT_EQ(operatorAnswers.Texts(), (std::vector<std::string>{"Error in creating ModBus cfg file.",
                                                                 "Error in creating ModBus cfg file."}));
    EXPECT_NE(ErrorLog().find("ModBus.cfg not saved, the old file is kept: " + blocked), std::string::npos);
}

// One thread keeps switching slot 7 between two known texts while this one reads them; any other
// text seen means a read overlapped a write.
TEST(ModbusTable, TextsAreNeverSeenHalfWritten)
{
    ModbusTable table;
    // The longest text the comment field keeps, in a single letter, so that any mixture of the two
    // is recognised.
    const std::string a(79, 'A');
    const std::string b(79, 'B');
    std::atomic<bool> stop{false};
    std::thread writer(
        [&]
        {
            for (int i = 0; !stop; ++i)
            {
                table.SetComment(7, i % 2 ? a : b);
                table.SetStatus(7, i % 2 ? "Receive Timeout" : "No error");
            }
        });
    int torn = 0;
    for (int i = 0; i < 20000; ++i)
    {
        // Comment and status come from two separate calls and may belong to different rounds of
        // the writer, so each is judged by itself.
        const std::string comment = table.Comment(7);
        const std::string status = table.Snapshot(7).Status;
        // Empty counts as whole, because the reader may get here before the writer's first round.
        if ((comment != a && comment != b && !comment.empty()) ||
            (status != "Receive Timeout" && status != "No error" && !status.empty()))
            ++torn;
    }
    stop = true;
    // The writer must be joined before its thread object goes away, or the program is terminated;
    // that is why no fatal assertion stands between its start and this point.
    writer.join();
    EXPECT_EQ(torn, 0);
    // A text longer than its field keeps what fits, terminated.
    table.SetStatus(1, std::string(60, 's'));
    EXPECT_EQ(table.Status(1), std::string(39, 's'));
    // Of the 60 letters the first 39 stay, at indexes 0 to 38, and the terminator follows them at
    // 39.
    EXPECT_EQ(table.Slot(1).Status[39], '\0');
}

} // namespace
