/*
 * Checks the fixture table of work offsets through a test machine built on a temporary folder.
 * Offsets go in by one-based fixture number and axis, land in the interpreter's numbered
 * parameters, and reach fixtures.dat through a save; a load brings them back and also sets the
 * work origin from fixture 1. Several tests build the file's bytes by hand, so the layout on disk
 * is checked independently of the code that writes it. The later tests cover unit conversion,
 * selecting a fixture, and when a change reaches the disk.
 */
#include "engine/tests/TableMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace
{
using testing_support::TableMachine;
using testing_support::TempFolder;

double Param(const TableMachine& m, int number)
{
    return m.setup->Params[number];
}

// Six plain names and G59P7 to G59P253 make 253 lines, one for each stored row.
std::string DefaultNames()
{
    std::string names = "G54\nG55\nG56\nG57\nG58\nG59\n";
    for (int f = 7; f <= 253; ++f)
        names += "G59P" + std::to_string(f) + "\n";
    return names;
}

// Each row is copied as the raw memory of its six doubles, 6 * 8 = 48 bytes, with no header or
// separator. Passing empty names gives a file that stops right after the rows.
std::string FixtureFile(const std::vector<std::array<double, 6>>& rows, const std::string& names)
{
    std::string bytes;
    for (const auto& row : rows)
        bytes.append(reinterpret_cast<const char*>(row.data()), 48);
    return bytes + names;
}

// The mill's fixtures.dat with every offset zero and these name lines first, the rest
// "N<i>" up to the 253 stored names.
bool WriteNamedFixtures(const std::string& firstNames)
{
    std::string names = firstNames;
    // Counting the lines already given makes each filler's number equal its zero-based name index:
    // after two names the fillers run from N2 to N252.
    for (auto i = std::count(names.begin(), names.end(), '\n'); i < 253; ++i)
        names += "N" + std::to_string(i) + "\n";
    std::vector<std::array<double, 6>> rows(253, std::array<double, 6>{});
    return platform::WriteFileWhole(ProgramFolder + "/Macros/Mill/fixtures.dat", FixtureFile(rows, names));
}

TEST(FixtureTable, OffsetsLiveInTheInterpretersParameters)
{
    TempFolder dir;
    TableMachine m(dir.Path());
    FixtureTable& t = m.engine->Fixtures;
    // The parameter number is 5221 + 20 * (fixture - 1) + axis, so Y of fixture 255 is 5221 + 5080
    // + 1 = 10302.
    t.SetOffset(AxisX, 1, 1.5);   // G54 X: #5221
    t.SetOffset(AxisC, 6, -2.0);  // G59 C: #5326
    t.SetOffset(AxisY, 255, 7.0); // G59 P255 Y: #10302
    EXPECT_EQ(Param(m, 5221), 1.5);
    EXPECT_EQ(Param(m, 5326), -2.0);
    EXPECT_EQ(Param(m, 10302), 7.0);
    EXPECT_EQ(t.Offset(AxisY, 255), 7.0);

    // Outside the rows and axes nothing is read or written.
    t.SetOffset(6, 1, 9.0);
    t.SetOffset(AxisX, 256, 9.0);
    t.SetOffset(AxisX, -1, 9.0);
    EXPECT_EQ(t.Offset(AxisX, 256), 0.0);
    EXPECT_EQ(Param(m, 5227), 0.0); // where axis 6 of fixture 1 would be
}

TEST(FixtureTable, G54ToG59AndG59PSurviveARestartByteForByte)
{
    TempFolder dir;
    std::string first;
    {
        // The inner scope ends the first machine before a second one is built on the same folder,
        // so what the second loads has to come from the file.
        TableMachine m(dir.Path());
        FixtureTable& t = m.engine->Fixtures;
        t.SetOffset(AxisX, 1, 1.25);
        t.SetOffset(AxisZ, 6, -3.5);
        t.SetOffset(AxisA, 7, 90.0);
        t.SetOffset(AxisC, 253, 4.0);
        t.SetOffset(AxisX, 254, 5.0); // in memory only
        t.SetOffset(AxisY, 255, 6.0);
        ASSERT_TRUE(t.Save());
        first = m.FileBytes("fixtures.dat");
    }

    // The layout: 253 rows of six doubles, then 253 names, each ending in a line feed.
    ASSERT_EQ(first.size(), 12144 + DefaultNames().size());
    // Rows count from zero, so fixture n sits in rows[n - 1]. All rows together take 253 * 48 =
    // 12144 bytes, which is where the names begin.
    std::vector<std::array<double, 6>> rows(253, std::array<double, 6>{});
    rows[0][AxisX] = 1.25;
    rows[5][AxisZ] = -3.5;
    rows[6][AxisA] = 90.0;
    rows[252][AxisC] = 4.0;
    EXPECT_EQ(first, FixtureFile(rows, DefaultNames()));

    TableMachine m(dir.Path());
    FixtureTable& t = m.engine->Fixtures;
    t.Load();
    EXPECT_EQ(t.Offset(AxisX, 1), 1.25);
    EXPECT_EQ(t.Offset(AxisZ, 6), -3.5);
    EXPECT_EQ(t.Offset(AxisA, 7), 90.0);
    EXPECT_EQ(t.Offset(AxisC, 253), 4.0);
    // Fixtures 254 and 255 were set before the save, but the file has no rows for them, so they
    // come back as zero.
    EXPECT_EQ(t.Offset(AxisX, 254), 0.0);
    EXPECT_EQ(t.Offset(AxisY, 255), 0.0);
    // Name takes a zero-based index while Offset takes the fixture number: Name(6) belongs to
    // fixture 7.
    EXPECT_EQ(t.Name(0), "G54");
    EXPECT_EQ(t.Name(6), "G59P7");
    EXPECT_EQ(t.Name(254), "G59P255");
    // Fixture 1 becomes the work origin as stored.
    EXPECT_EQ(m.setup->WorkX, 1.25);

    ASSERT_TRUE(t.Save());
    EXPECT_EQ(m.FileBytes("fixtures.dat"), first);
}

TEST(FixtureTable, NamesComeFromTheFileButFixtureOneIsAlwaysG54)
{
    TempFolder dir;
    TableMachine m(dir.Path());
    ASSERT_TRUE(WriteNamedFixtures("Vise\r\nChuck\n"));
    m.engine->Fixtures.Load();
    EXPECT_EQ(m.engine->Fixtures.Name(0), "G54");
    EXPECT_EQ(m.engine->Fixtures.Name(1), "Chuck");
    EXPECT_EQ(m.engine->Fixtures.Name(252), "N252");
    EXPECT_EQ(m.engine->Fixtures.Name(253), "G59P254"); // not stored: the default
}

// A name line holding carriage returns of its own (the file ends its lines with CR LF or
// LF) loads without them, and saves and loads back the same: no save takes one away.
TEST(FixtureTable, StrayCarriageReturnsInANameGoAtLoadAndNameAndFileStayPut)
{
    TempFolder dir;
    TableMachine m(dir.Path());
    // The carriage returns stand at the end, the start and the middle of a name, so trimming only
    // the line end would not be enough.
    ASSERT_TRUE(WriteNamedFixtures("G54\nVise\r\r\r\n\rChuck\rB\r\n"));
    const std::string path = ProgramFolder + "/Macros/Mill/fixtures.dat";
    FixtureTable& t = m.engine->Fixtures;
    t.Load();
    EXPECT_EQ(t.Name(1), "Vise");
    EXPECT_EQ(t.Name(2), "ChuckB");
    std::string saved;
    // The first round only records the bytes, since the handwritten file still held the stray
    // carriage returns; the second must reproduce them exactly.
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE(t.Save());
        t.Load();
        EXPECT_EQ(t.Name(1), "Vise");
        EXPECT_EQ(t.Name(2), "ChuckB");
        std::string bytes;
        ASSERT_TRUE(platform::ReadFileWhole(path, bytes));
        if (round == 1)
        {
            EXPECT_EQ(bytes, saved);
        }
        saved = bytes;
    }
}

TEST(FixtureTable, AShortFileLoadsTheRowsItHoldsAndZerosTheRest)
{
    TempFolder dir;
    TableMachine m(dir.Path());
    std::vector<std::array<double, 6>> rows(3, std::array<double, 6>{1, 2, 3, 4, 5, 6});
    // The 20 extra bytes are nonzero but fall short of a 48-byte row. They would fill X of fixture
    // 4 with a tiny nonzero number if a partial row were accepted.
    std::string bytes = FixtureFile(rows, "") + std::string(20, '\x01'); // and part of a fourth
    ASSERT_TRUE(platform::WriteFileWhole(ProgramFolder + "/Macros/Mill/fixtures.dat", bytes));
    FixtureTable& t = m.engine->Fixtures;
    // Nonzero values set beforehand show that the load clears rows the file lacks instead of
    // leaving them as they were.
    t.SetOffset(AxisX, 4, 8.0);
    t.SetOffset(AxisX, 200, 8.0);

    t.Load();
    EXPECT_EQ(t.Offset(AxisB, 3), 5.0);
    EXPECT_EQ(t.Offset(AxisX, 4), 0.0);
    EXPECT_EQ(t.Offset(AxisX, 200), 0.0);
    EXPECT_EQ(t.Name(0), "G54");
    // A file that ends before its names gives empty ones, not the defaults used when the file is
    // missing; fixture 1 still reads G54.
    EXPECT_EQ(t.Name(1), "");
    EXPECT_EQ(t.Name(252), "");
}

TEST(FixtureTable, AMissingFileGivesZerosAndDefaultNames)
{
    TempFolder dir;
    TableMachine m(dir.Path());
    m.engine->Fixtures.SetOffset(AxisX, 1, 3.0);
    m.setup->WorkX = 3.0;
    m.engine->Fixtures.Load();
    EXPECT_EQ(m.engine->Fixtures.Offset(AxisX, 1), 0.0);
    EXPECT_EQ(m.setup->WorkX, 0.0);
    EXPECT_EQ(m.engine->Fixtures.Name(5), "G59");
    EXPECT_EQ(m.engine->Fixtures.Name(7), "G59P8");
}

TEST(FixtureTable, G54BackRestoresFixtureOneFromItsBackupParameters)
{
    TempFolder dir;
    TableMachine m(dir.Path(), {{"G54Back", "1"}});
    // #10261-#10266 are the row of fixture 253, which the file fills.
    std::vector<std::array<double, 6>> rows(253, std::array<double, 6>{});
    // The nines differ from every backup value, so reading 1 to 6 afterwards proves that fixture 1
    // was replaced.
    rows[0] = {9, 9, 9, 9, 9, 9};
    rows[252] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(platform::WriteFileWhole(ProgramFolder + "/Macros/Mill/fixtures.dat", FixtureFile(rows, "")));
    m.engine->Fixtures.Load();
    for (int axis = 0; axis < 6; ++axis)
        EXPECT_EQ(m.engine->Fixtures.Offset(axis, 1), axis + 1.0) << axis;
    // The work origin follows the restored row, not the 9 the file holds for fixture 1.
    EXPECT_EQ(m.setup->WorkC, 6.0);
}

TEST(FixtureTable, OffsetsEnteredInMillimetresAreStoredInInches)
{
    TempFolder dir;
    TableMachine m(dir.Path(), {{"Units", "1"}});
    m.setup->Units = 0; // G21
    m.engine->Fixtures.SetOffset(AxisY, 2, 50.8);
    // 50.8 mm / 25.4 = 2 inches, stored at 5221 + 20 + 1 = 5242. Reading the offset converts it
    // back, hence the small tolerance.
    EXPECT_NEAR(Param(m, 5242), 2.0, 1e-12);
    EXPECT_NEAR(m.engine->Fixtures.Offset(AxisY, 2), 50.8, 1e-12);
}

TEST(FixtureTable, SelectingCarriesTheCurrentPointToTheNewOrigin)
{
    TempFolder dir;
    TableMachine m(dir.Path());
    InterpSetup& s = *m.setup;
    m.engine->Fixtures.SetOffset(AxisX, 1, 2.0);
    m.engine->Fixtures.SetOffset(AxisZ, 1, -1.0);
    s.PosX = 10.0;
    s.WorkX = 0.0;
    s.ShiftX = 0.5;

    m.engine->Fixtures.Select(1);
    // The point keeps its place while the origin moves: 10.0 + 0.0 - 2.0 = 8.0. The shift of 0.5
    // leaves this unchanged and enters only the total, 2.0 + 0.5 = 2.5.
    EXPECT_EQ(s.PosX, 8.0);
    EXPECT_EQ(s.PosZ, 1.0);
    EXPECT_EQ(s.WorkX, 2.0);
    EXPECT_EQ(s.TotalOffset[AxisX], 2.5);
    EXPECT_EQ(s.FixtureIndex, 1);
    EXPECT_EQ(Param(m, 5220), 1.0);
    EXPECT_EQ(m.block->ResyncRequest, 1);

    // An axis that is not enabled shows no offset.
    m.block->Axes[AxisZ].Enabled = 0;
    // Z was given -1.0 above, so the zero comes from the Enabled flag and not from the stored
    // offset.
    EXPECT_EQ(m.engine->Fixtures.CurrentOffset(AxisZ), 0.0);
    EXPECT_EQ(m.engine->Fixtures.CurrentOffset(AxisX), 2.0);
}

TEST(FixtureTable, SelectSavesAtOnceOnlyWithoutTheShutdownQuestion)
{
    struct Case
    {
        const char* offPersist;
        const char* offDialogs;
        bool saved;
    };
    // Saving at once needs OffPersist on and OffDialogs off; changing either one leaves no file.
    for (const Case& c : {Case{"1", "0", true}, Case{"1", "1", false}, Case{"0", "0", false}})
    {
        // A fresh folder for each case keeps the file saved by the first from being found by the
        // next.
        TempFolder dir;
        TableMachine m(dir.Path(), {{"OffPersist", c.offPersist}, {"OffDialogs", c.offDialogs}});
        m.engine->Fixtures.Select(2);
        EXPECT_EQ(platform::FileExists(ProgramFolder + "/Macros/Mill/fixtures.dat"), c.saved)
            << c.offPersist << c.offDialogs;
    }
}

TEST(FixtureTable, SetFixtureOffsetWritesTheCurrentFixtureThroughG10)
{
    TempFolder dir;
    TableMachine m(dir.Path(), {{"OffDialogs", "0"}});
    m.setup->FixtureIndex = 0; // none selected: fixture 1
    m.engine->SetFixtureOffset(AxisY, -1.23456);
    ASSERT_EQ(m.ExecutedLines.size(), 1u);
    // Index 0 becomes P1, and the value is rounded to four decimals: -1.23456 is sent as -1.2346.
    EXPECT_EQ(m.ExecutedLines[0], "G10L2P1Y-1.2346");
    EXPECT_TRUE(m.engine->FixturesChanged);
    EXPECT_TRUE(platform::FileExists(ProgramFolder + "/Macros/Mill/fixtures.dat"));

    m.block->Axes[AxisB].Enabled = 0;
    m.engine->SetFixtureOffset(AxisB, 1.0);
    // The count stays at one because a disabled axis runs no G10 line.
    EXPECT_EQ(m.ExecutedLines.size(), 1u);
}

} // namespace
