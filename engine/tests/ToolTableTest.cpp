#include "engine/tests/TableMachine.h"

#include "platform/core/Archive.h"
#include "platform/core/ErrorLog.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using testing_support::TableMachine;
using testing_support::TempFolder;

double DoubleAt(const std::string& bytes, size_t offset)
{
    double v = 0;
    if (offset + 8 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 8);
    return v;
}

// A table with something different in every field of a few tools.
void FillTools(ToolTable& tools)
{
    for (int t : {0, 1, 2, 254})
    {
        ToolRecord& r = *tools.Find(t);
        r.Description = "Tool " + std::to_string(t);
        r.Type = static_cast<int16_t>(-t - 1);
        r.TipDirection = t + 0.1;
        r.Diameter = t + 0.2;
        r.TipRadius = t + 0.3;
        r.TurretAngle = t + 0.4;
        r.XOffset = t + 0.5;
        r.DiameterWear = t + 0.6;
        r.Height = t + 0.7;
        r.HeightWear = t + 0.8;
        r.Post = 0;
    }
    tools.Find(1)->Description = std::string(300, 'd');
}

TEST(ToolTable, AMissingFileGivesEmptyTools)
{
    TempFolder dir;
    TableMachine m(dir.Path());
    m.engine->Tools.Find(5)->Diameter = 3.0;
    m.engine->Tools.Load();
    for (int t : {0, 5, 254})
    {
        const ToolRecord& r = *m.engine->Tools.Find(t);
        EXPECT_EQ(r.Description, "Empty");
        EXPECT_EQ(r.Diameter, 0.0);
        EXPECT_EQ(r.Type, 0);
        EXPECT_EQ(r.Post, 1);
    }
}

TEST(ToolTable, FileLayoutIsRecordsThenPostBytes)
{
    TempFolder dir;
    TableMachine m(dir.Path());
    FillTools(m.engine->Tools);
    ASSERT_TRUE(m.engine->Tools.Save());
    std::string bytes = m.FileBytes("tools3.dat");

    // Tool 0: "Tool 0" with a one-byte length, then tip direction, diameter, tip
    // radius, the type word, turret angle, X offset, diameter wear, height, height wear.
    ASSERT_GE(bytes.size(), 76u);
    EXPECT_EQ(bytes.substr(0, 7), std::string("\x06Tool 0", 7));
    const double before[] = {0.1, 0.2, 0.3};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(DoubleAt(bytes, 7 + 8 * i), before[i]) << i;
    EXPECT_EQ(bytes.substr(31, 2), std::string("\xFF\xFF", 2)); // type -1
    const double after[] = {0.4, 0.5, 0.6, 0.7, 0.8};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(DoubleAt(bytes, 33 + 8 * i), after[i]) << i;

    // Tool 1's 300-character description takes the 0xFF marker and a 16-bit length.
    EXPECT_EQ(bytes.substr(73, 3), std::string("\xFF\x2C\x01", 3));

    // 251 "Empty"-less tools of 1 + 8 x 8 + 2 bytes, four filled ones, 255 post bytes.
    size_t expected = 73 + (3 + 300 + 66) + (7 + 66) + 251 * 67 + (9 + 66) + 255;
    EXPECT_EQ(bytes.size(), expected);
    EXPECT_EQ(bytes[bytes.size() - 255], 0); // tool 0's post
    EXPECT_EQ(bytes[bytes.size() - 254], 0); // tool 1's post
    EXPECT_EQ(bytes[bytes.size() - 253], 0);
    EXPECT_EQ(bytes[bytes.size() - 252], 1); // tool 3: a new tool stands at the front
}

TEST(ToolTable, SurvivesARestartByteForByte)
{
    TempFolder dir;
    std::string first;
    {
        TableMachine m(dir.Path(), {{"ToolPost", "0"}});
        FillTools(m.engine->Tools);
        ASSERT_TRUE(m.engine->Tools.Save());
        first = m.FileBytes("tools3.dat");
    }
    TableMachine m(dir.Path(), {{"ToolPost", "0"}});
    m.engine->Tools.Load();
    const ToolRecord& r = *m.engine->Tools.Find(254);
    EXPECT_EQ(r.Description, "Tool 254");
    EXPECT_EQ(r.Type, -255);
    EXPECT_EQ(r.HeightWear, 254.8);
    EXPECT_EQ(r.Post, 0);
    EXPECT_EQ(m.engine->Tools.Find(1)->Description, std::string(300, 'd'));
    EXPECT_FALSE(m.engine->ToolsChanged);

    ASSERT_TRUE(m.engine->Tools.Save());
    EXPECT_EQ(m.FileBytes("tools3.dat"), first);
}

TEST(ToolTable, ToolZeroTakesThePostSetting)
{
    TempFolder dir;
    {
        TableMachine m(dir.Path());
        m.engine->Tools.Find(0)->Post = 0;
        ASSERT_TRUE(m.engine->Tools.Save());
    }
    TableMachine m(dir.Path()); // "ToolPost" defaults to 1
    m.engine->Tools.Load();
    EXPECT_EQ(m.engine->Tools.Find(0)->Post, 1);

    // A file that ends inside the post bytes: tool 0 still takes the setting, not the
    // byte the file held, so the table saves and loads back as it was.
    TableMachine rear(dir.Path(), {{"ToolPost", "0"}});
    rear.engine->Tools.Find(0)->Post = 1;
    rear.engine->Tools.Find(1)->Post = 1;
    ASSERT_TRUE(rear.engine->Tools.Save());
    const std::string whole = rear.FileBytes("tools3.dat");
    platform::ArchiveWriter cut;
    cut.WriteBytes(whole.substr(0, whole.size() - 200));
    ASSERT_TRUE(platform::WriteFileWhole(ProgramFolder + "/Macros/Mill/tools3.dat", cut.Bytes()));
    rear.engine->Tools.Load();
    EXPECT_EQ(rear.engine->Tools.Find(0)->Post, 0);
    EXPECT_EQ(rear.engine->Tools.Find(1)->Post, 1);
}

TEST(ToolTable, AShortFileKeepsWhatItHeldAndStops)
{
    TempFolder dir;
    TableMachine m(dir.Path());
    FillTools(m.engine->Tools);
    ASSERT_TRUE(m.engine->Tools.Save());
    std::string bytes = m.FileBytes("tools3.dat");

    // Cut the file inside tool 2's record: tools 0 and 1 come from the file, tool 2
    // and the rest keep what the table held, and the post bytes are not reached.
    platform::ArchiveWriter cut;
    cut.WriteBytes(bytes.substr(0, 73 + 369 + 20));
    ASSERT_TRUE(platform::WriteFileWhole(ProgramFolder + "/Macros/Mill/tools3.dat", cut.Bytes()));
    for (int t : {0, 1, 2})
        m.engine->Tools.Find(t)->Diameter = 99.0;
    m.engine->Tools.Find(2)->Description = "kept";

    m.engine->Tools.Load();
    EXPECT_EQ(m.engine->Tools.Find(0)->Diameter, 0.2);
    EXPECT_EQ(m.engine->Tools.Find(1)->Diameter, 1.2);
    EXPECT_EQ(m.engine->Tools.Find(1)->Post, 1); // set before reading, posts never reached
    EXPECT_EQ(m.engine->Tools.Find(2)->Diameter, 99.0);
    EXPECT_EQ(m.engine->Tools.Find(2)->Description, "kept");
    EXPECT_EQ(m.engine->Tools.Find(254)->Post, 0);
}

TEST(ToolTable, AccessorsConvertUnitsAndGuardTheToolNumber)
{
    TempFolder dir;
    TableMachine m(dir.Path(), {{"Units", "1"}}); // native inch
    ToolTable& tools = m.engine->Tools;
    m.setup->Units = 0; // G21

    tools.Find(3)->Diameter = 0.5;
    EXPECT_NEAR(tools.GetDiameter(3), 12.7, 1e-12);
    tools.SetHeight(3, 25.4);
    EXPECT_NEAR(tools.Find(3)->Height, 1.0, 1e-12);
    EXPECT_NEAR(tools.GetHeight(3), 25.4, 1e-12);
    EXPECT_TRUE(m.engine->ToolsChanged);

    m.setup->Units = 1; // G20: no conversion
    EXPECT_EQ(tools.GetDiameter(3), 0.5);

    // Tool 0 is no tool: no offsets, but its diameter and tip radius read as stored.
    ToolRecord& zero = *tools.Find(0);
    zero.Height = zero.XOffset = zero.DiameterWear = zero.HeightWear = 1.0;
    zero.Diameter = 2.0;
    zero.TipRadius = 3.0;
    EXPECT_EQ(tools.GetHeight(0), 0.0);
    EXPECT_EQ(tools.GetXOffset(0), 0.0);
    EXPECT_EQ(tools.GetDiameterWear(0), 0.0);
    EXPECT_EQ(tools.GetHeightWear(0), 0.0);
    EXPECT_EQ(tools.GetDiameter(0), 2.0);
    EXPECT_EQ(tools.GetTipRadius(0), 3.0);

    // Outside 0-254: reads 0, writes change nothing.
    m.engine->ToolsChanged = false;
    for (int t : {-1, 255, 100000})
    {
        tools.SetDiameter(t, 5.0);
        tools.SetHeightWear(t, 5.0);
        EXPECT_EQ(tools.GetDiameter(t), 0.0) << t;
        EXPECT_EQ(tools.Find(t), nullptr) << t;
        EXPECT_EQ(tools.Description(t), "") << t;
    }
    EXPECT_FALSE(m.engine->ToolsChanged);
}

TEST(ToolTable, AFailedSaveIsLoggedAndReported)
{
    TempFolder dir;
    TableMachine m(dir.Path());
    // A file where the folder should be: nothing can be written below it.
    ASSERT_TRUE(platform::WriteFileWhole(dir.File("blocker"), "x"));
    EXPECT_FALSE(m.engine->Tools.SaveTo(dir.File("blocker/tools3.dat")));
    std::string log;
    platform::ReadFileWhole(platform::ErrorLogPath(), log);
    EXPECT_NE(log.find("Tool table not saved"), std::string::npos) << log;
}

} // namespace
