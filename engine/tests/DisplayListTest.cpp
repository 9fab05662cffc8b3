#include "engine/tests/ExecMachine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace
{
using testing_support::ExecMachine;

std::string FileBytes(ExecMachine& m)
{
    std::string bytes;
    platform::ReadFileWhole(m.E().Display.FilePath(), bytes);
    return bytes;
}

DisplayRecord Read(ExecMachine& m, int index)
{
    DisplayRecord r;
    m.E().Display.GetRecord(&r, index);
    return r;
}

TEST(DisplayList, ThreeMovesMakeThreeRecordsReadBackByIndex)
{
    ExecMachine m;
    m.StartGeneration();
    MotionEngine& e = m.E();
    e.ExecLine = 10;
    e.StraightTraverse(1, 2, 3, 0, 0, 0);
    e.ExecLine = 11;
    e.FeedRate = 2.5;
    e.StraightFeed(4, 5, 6, 0, 0, 0);
    e.ExecLine = 12;
    e.ArcFeed(4, 5, 2, 5, 1, 6, 0, 0, 0); // G3 from (4,5) about (2,5): a full circle
    DisplayRecord open = Read(m, 1);
    EXPECT_EQ(open.MoveKind, 1) << "the file is not read while it is written";
    EXPECT_EQ(open.LineNumber, 0);
    e.ToolPathRegenerating = 0; // the display run ends; the first read closes the writer
    DisplayRecord rapid = Read(m, 0);

    std::string bytes = FileBytes(m);
    ASSERT_EQ(bytes.size(), 504u);
    EXPECT_EQ(e.DisplayRecordCount, 3);
    int32_t line;
    std::memcpy(&line, bytes.data() + 168 + 120, 4);
    EXPECT_EQ(line, 11);

    EXPECT_EQ(rapid.MoveKind, 1);
    EXPECT_EQ(rapid.RapidMove, 1);
    EXPECT_DOUBLE_EQ(rapid.EndZ, 3.0);

    DisplayRecord feed = Read(m, 1);
    EXPECT_EQ(feed.RapidMove, 0);
    EXPECT_DOUBLE_EQ(feed.FeedRate, 2.5);
    EXPECT_EQ(feed.AbsoluteDistance, 1);

    DisplayRecord arc = Read(m, 2);
    EXPECT_EQ(arc.MoveKind, 0);
    EXPECT_EQ(arc.RapidMove, 0);
    EXPECT_DOUBLE_EQ(arc.CentreX, 2.0);
    EXPECT_DOUBLE_EQ(arc.CentreY, 5.0);
    EXPECT_DOUBLE_EQ(arc.Normal[2], 1.0);
    EXPECT_DOUBLE_EQ(arc.Turn, 1.0);
    EXPECT_EQ(arc.LineNumber, 12);
    EXPECT_EQ(e.FullCircle, 1);
    EXPECT_DOUBLE_EQ(e.FullCircleRadius, 2.0);
    EXPECT_DOUBLE_EQ(e.ExtentsMin[0], 0.0) << "the full circle widens X to the centre less the radius";
    EXPECT_DOUBLE_EQ(e.ExtentsMax[1], 7.0);

    // Out of range reads record 0; a negative index too.
    EXPECT_EQ(Read(m, 5).RapidMove, 1);
    EXPECT_EQ(Read(m, -1).RapidMove, 1);
}

TEST(DisplayList, RecordsLeaveOutToolOffsetsWhileTheExtentsKeepThem)
{
    ExecMachine m(std::map<std::string, std::string>{{"LastMode", "Turning"}});
    m.StartGeneration();
    MotionEngine& e = m.E();
    m.S().ToolOffsetX = 2.0;
    m.S().ToolLengthZ = 10.0;
    e.StraightFeed(5, 0, 0, 0, 0, 0);
    m.EndGeneration();
    DisplayRecord r = Read(m, 0);
    // The move carries the offsets (5 + 2, 0 + 10); the record holds the program point
    // less the offsets applied once more.
    EXPECT_DOUBLE_EQ(r.EndX, 5.0);
    EXPECT_DOUBLE_EQ(r.EndZ, 0.0);
    EXPECT_DOUBLE_EQ(r.ToolOffset, 2.0);
    EXPECT_DOUBLE_EQ(r.ToolLength, 10.0);
    EXPECT_DOUBLE_EQ(e.ExtentsMax[0], 7.0);
    EXPECT_DOUBLE_EQ(e.ExtentsMax[2], 10.0);
}

TEST(DisplayList, MillRecordsCarryWorkOffsetsAndProgramExtentsDoNot)
{
    ExecMachine m;
    m.StartGeneration();
    MotionEngine& e = m.E();
    m.S().TotalOffset[0] = 100.0;
    e.StraightFeed(5, 0, 0, 0, 0, 0);
    m.EndGeneration();
    EXPECT_DOUBLE_EQ(Read(m, 0).EndX, 105.0);
    EXPECT_DOUBLE_EQ(e.ExtentsMax[0], 105.0);
    EXPECT_DOUBLE_EQ(e.ProgramExtentsMax[0], 5.0);
}

TEST(DisplayList, RotaryMovesFlagNeedsToolRotationsAndANonZeroA)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    e.ToolRotations = true;
    m.StartGeneration();
    e.StraightFeed(1, 0, 0, 0, 0, 0);
    EXPECT_EQ(e.RotaryMoves, 0);
    e.StraightFeed(2, 0, 0, 15, 0, 0);
    e.StraightFeed(3, 0, 0, 0, 0, 0);
    EXPECT_EQ(e.RotaryMoves, 1);
    m.EndGeneration();
}

TEST(DisplayList, TracedArcWidensTheExtentsAlongItsPath)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    e.Tools.SetDiameter(1, 2.0);
    e.ToolsChanged = false;
    m.S().SpindleTool = 1;
    m.StartGeneration();
    e.StraightFeed(10, 0, 0, 0, 0, 0);
    e.ArcFeed(-10, 0, 0, 0, 1, 0, 0, 0, 0); // half circle through (0, 10)
    m.EndGeneration();
    EXPECT_NEAR(e.ExtentsMax[1], 10.0, 0.05);
    EXPECT_NEAR(e.ExtentsMin[0], -10.0, 1e-9);
    EXPECT_GE(e.ExtentsMin[1], -1e-6);
    EXPECT_TRUE(e.PreviewPlanner.IsDone()) << "the preview planner is left empty";
    // The cut grows by the tool radius along the whole traced path.
    EXPECT_NEAR(e.CutExtentsMax[1], 11.0, 0.05);
    EXPECT_NEAR(e.CutExtentsMin[0], -11.0, 1e-9);
}

TEST(DisplayList, ArcTooLongToTraceStillWidensByItsCircle)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    m.StartGeneration();
    e.StraightFeed(5000, 0, 0, 0, 0, 0);
    e.ArcFeed(-5000, 0, 0, 0, 1, 0, 0, 0, 0); // 15,700 units of path: far beyond 3000 cycles
    m.EndGeneration();
    EXPECT_DOUBLE_EQ(e.ExtentsMax[1], 5000.0);
    EXPECT_DOUBLE_EQ(e.ExtentsMin[1], -5000.0);
}

TEST(DisplayList, ManyMovesAreWrittenInBlocksAndAllCounted)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    m.StartGeneration();
    const int moves = DisplayList::BlockRecords * 2 + 7;
    for (int i = 0; i < moves; ++i)
    {
        e.ExecLine = i;
        e.StraightFeed(i, 0, 0, 0, 0, 0);
    }
    m.EndGeneration();
    EXPECT_EQ(FileBytes(m).size(), static_cast<size_t>(moves) * 168);
    EXPECT_EQ(Read(m, moves - 1).LineNumber, moves - 1);
}

TEST(DisplayList, MissingShortAndUnwritableFilesReadSafely)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    // Never written: every record reads all zero.
    DisplayRecord zero{};
    DisplayRecord r = Read(m, 0);
    EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);

    m.StartGeneration();
    for (int i = 1; i <= 3; ++i)
    {
        e.ExecLine = i;
        e.StraightFeed(i, 0, 0, 0, 0, 0);
    }
    m.EndGeneration();
    // Another program cuts the file short: records beyond it read as zero.
    std::filesystem::resize_file(e.Display.FilePath(), 168 + 100);
    e.Display.ReleaseReader();
    EXPECT_EQ(Read(m, 0).LineNumber, 1);
    EXPECT_EQ(Read(m, 2).LineNumber, 0);

    // A "Display.dat" that cannot be created (a folder stands in its place): the status
    // says so, nothing is counted, and the extents are still kept.
    std::filesystem::remove(e.Display.FilePath());
    std::filesystem::create_directory(e.Display.FilePath());
    m.StartGeneration();
    e.StraightFeed(42, 0, 0, 0, 0, 0);
    m.EndGeneration();
    EXPECT_EQ(e.DisplayRecordCount, 0);
    EXPECT_DOUBLE_EQ(e.ExtentsMax[0], 42.0);
    EXPECT_NE(e.StatusLine().find("Display file reinitialized. Error report."), std::string::npos);
    r = Read(m, 0);
    EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);
}

TEST(DisplayList, CutExtentsGrowByTheRadiusOfTheToolInTheSpindle)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    e.Tools.SetDiameter(3, 6.0);
    e.Tools.SetDiameter(4, 1.0);
    e.ToolsChanged = false; // no save question at the end
    m.S().SpindleTool = 3;
    m.StartGeneration(); // the cut extents start at the machine position, here 0
    m.S().TotalOffset[0] = 100.0;
    e.StraightFeed(10, -4, -2, 0, 0, 0);
    EXPECT_DOUBLE_EQ(e.CutExtentsMax[0], 113.0);
    EXPECT_DOUBLE_EQ(e.CutExtentsMin[0], 0.0) << "the position at load stays inside";
    EXPECT_DOUBLE_EQ(e.CutExtentsMin[1], -7.0);
    EXPECT_DOUBLE_EQ(e.CutExtentsMax[1], 0.0);
    EXPECT_DOUBLE_EQ(e.CutExtentsMin[2], -5.0);
    EXPECT_DOUBLE_EQ(e.ExtentsMax[0], 110.0) << "the path extents are not grown";

    // A full circle of radius 2 about (100, 0) with a 1 mm tool: the cutter reaches 2.5.
    m.S().SpindleTool = 4;
    m.S().TotalOffset[0] = 0.0;
    e.StraightFeed(102, 0, 0, 0, 0, 0);
    e.ArcFeed(102, 0, 100, 0, 1, 0, 0, 0, 0);
    EXPECT_DOUBLE_EQ(e.CutExtentsMin[1], -7.0);
    EXPECT_DOUBLE_EQ(e.CutExtentsMax[1], 2.5);
    EXPECT_DOUBLE_EQ(e.CutExtentsMin[0], 0.0);
    m.EndGeneration();
}

TEST(DisplayList, NothingIsRecordedOutsideAGeneration)
{
    ExecMachine m;
    m.E().StraightFeed(1, 2, 3, 0, 0, 0);
    EXPECT_FALSE(platform::FileExists(m.E().Display.FilePath()));
    EXPECT_EQ(m.E().DisplayRecordCount, 0);
}
} // namespace

namespace
{
// A line's first record, as compensation's look-ahead asks for it: from an index built
// once when the records are read back, with the answer a search from record 0 gives.
TEST(DisplayList, FirstRecordOfALineComesFromItsIndex)
{
    ExecMachine m;
    m.StartGeneration();
    MotionEngine& e = m.E();
    const int lines[] = {3, 3, 5, 4, 3, 7, 5};
    double x = 0;
    for (int line : lines)
    {
        e.ExecLine = line;
        e.StraightFeed(++x, 0, 0, 0, 0, 0);
    }
    EXPECT_EQ(e.Display.FirstRecordOfLine(3), -1) << "nothing is read while the list is written";
    e.ToolPathRegenerating = 0;
    for (int line = 0; line < 9; ++line)
    {
        int32_t linear = -1;
        DisplayRecord r;
        for (int i = 0; i < e.DisplayRecordCount && linear < 0; ++i)
            if (e.Display.GetRecord(&r, i)->LineNumber == line) linear = i;
        EXPECT_EQ(e.Display.FirstRecordOfLine(line), linear) << line;
    }
    EXPECT_EQ(e.Display.FirstRecordOfLine(5), 2);
    // Read back again, the records are indexed alike.
    e.Display.ReleaseReader();
    EXPECT_EQ(e.Display.FirstRecordOfLine(7), 5);
    EXPECT_EQ(e.Display.FirstRecordOfLine(4), 3);
    // A new drawing drops the index with the records.
    e.Display.ReleaseReader();
    e.DisplayRecordCount = 0;
    EXPECT_EQ(e.Display.FirstRecordOfLine(3), -1);
}
} // namespace
