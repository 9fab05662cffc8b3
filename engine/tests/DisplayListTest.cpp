#include "engine/tests/ArcReference.h"
#include "engine/tests/ExecMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace
{
using testing_support::ExecMachine;

std::string FileContents(ExecMachine& m)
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
    e.Run.ExecLine = 10;
    e.StraightTraverse(1, 2, 3, 0, 0, 0);
    e.Run.ExecLine = 11;
    e.FeedRate = 2.5;
    e.StraightFeed(4, 5, 6, 0, 0, 0);
    e.Run.ExecLine = 12;
    e.ArcFeed(4, 5, 2, 5, 1, 6, 0, 0, 0); // G3 from (4,5) about (2,5): a full circle
    DisplayRecord open = Read(m, 1);
    EXPECT_EQ(open.MoveKind, 1) << "the file is not read while it is written";
    EXPECT_EQ(open.LineNumber, 0);
    e.ToolPathRegenerating = 0; // the display run ends; the first read closes the writer
    DisplayRecord rapid = Read(m, 0);

    std::string bytes = FileContents(m);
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
    EXPECT_DOUBLE_EQ(e.Job.ExtentsMin[0], 0.0) << "the full circle widens X to the centre less the radius";
    EXPECT_DOUBLE_EQ(e.Job.ExtentsMax[1], 7.0);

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
    EXPECT_DOUBLE_EQ(e.Job.ExtentsMax[0], 7.0);
    EXPECT_DOUBLE_EQ(e.Job.ExtentsMax[2], 10.0);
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
    EXPECT_DOUBLE_EQ(e.Job.ExtentsMax[0], 105.0);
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

TEST(DisplayList, AnArcWidensTheExtentsByThePointsItReaches)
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
    EXPECT_NEAR(e.Job.ExtentsMax[1], 10.0, 1e-9);
    EXPECT_NEAR(e.Job.ExtentsMin[0], -10.0, 1e-9);
    EXPECT_NEAR(e.Job.ExtentsMin[1], 0.0, 1e-9) << "the arc never goes below its ends";
    // The cut grows by the tool radius along the whole path.
    EXPECT_NEAR(e.Job.CutExtentsMax[1], 11.0, 1e-9);
    EXPECT_NEAR(e.Job.CutExtentsMin[0], -11.0, 1e-9);
}

TEST(DisplayList, ALongArcWidensByItsOwnPathNotItsWholeCircle)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    m.StartGeneration();
    e.StraightFeed(5000, 0, 0, 0, 0, 0);
    e.ArcFeed(-5000, 0, 0, 0, 1, 0, 0, 0, 0); // 15,700 units of path, over the top
    m.EndGeneration();
    EXPECT_NEAR(e.Job.ExtentsMax[1], 5000.0, 1e-9);
    EXPECT_NEAR(e.Job.ExtentsMin[1], 0.0, 1e-9);
}

TEST(DisplayList, ManyMovesAreWrittenInBlocksAndAllCounted)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    m.StartGeneration();
    const int moves = DisplayList::BlockRecords * 2 + 7;
    for (int i = 0; i < moves; ++i)
    {
        e.Run.ExecLine = i;
        e.StraightFeed(i, 0, 0, 0, 0, 0);
    }
    m.EndGeneration();
    EXPECT_EQ(FileContents(m).size(), static_cast<size_t>(moves) * 168);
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
        e.Run.ExecLine = i;
        e.StraightFeed(i, 0, 0, 0, 0, 0);
    }
    m.EndGeneration();
    // Another program cuts the file short: it is refused whole, and the operator reads why.
    std::filesystem::resize_file(e.Display.FilePath(), 168 + 100);
    e.Display.ReleaseReader();
    r = Read(m, 0);
    EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);
    EXPECT_TRUE(e.Display.Records().empty());
    EXPECT_NE(e.StatusLine().find(DisplayList::CutShortText), std::string::npos);

    // A "Display.dat" that cannot be created (a folder stands in its place): the status
    // says so, nothing is counted, and the extents are still kept.
    std::filesystem::remove(e.Display.FilePath());
    std::filesystem::create_directory(e.Display.FilePath());
    m.StartGeneration();
    e.StraightFeed(42, 0, 0, 0, 0, 0);
    m.EndGeneration();
    EXPECT_EQ(e.DisplayRecordCount, 0);
    EXPECT_DOUBLE_EQ(e.Job.ExtentsMax[0], 42.0);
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
    EXPECT_DOUBLE_EQ(e.Job.CutExtentsMax[0], 113.0);
    EXPECT_DOUBLE_EQ(e.Job.CutExtentsMin[0], 0.0) << "the position at load stays inside";
    EXPECT_DOUBLE_EQ(e.Job.CutExtentsMin[1], -7.0);
    EXPECT_DOUBLE_EQ(e.Job.CutExtentsMax[1], 0.0);
    EXPECT_DOUBLE_EQ(e.Job.CutExtentsMin[2], -5.0);
    EXPECT_DOUBLE_EQ(e.Job.ExtentsMax[0], 110.0) << "the path extents are not grown";

    // A full circle of radius 2 about (100, 0) with a 1 mm tool: the cutter reaches 2.5.
    m.S().SpindleTool = 4;
    m.S().TotalOffset[0] = 0.0;
    e.StraightFeed(102, 0, 0, 0, 0, 0);
    e.ArcFeed(102, 0, 100, 0, 1, 0, 0, 0, 0);
    EXPECT_DOUBLE_EQ(e.Job.CutExtentsMin[1], -7.0);
    EXPECT_DOUBLE_EQ(e.Job.CutExtentsMax[1], 2.5);
    EXPECT_DOUBLE_EQ(e.Job.CutExtentsMin[0], 0.0);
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
// A generation of five moves on lines 1 to 5, the writer closed.
void FiveMoves(ExecMachine& m)
{
    m.StartGeneration();
    for (int i = 1; i <= 5; ++i)
    {
        m.E().Run.ExecLine = i;
        m.E().StraightFeed(i, 0, 0, 0, 0, 0);
    }
    m.EndGeneration();
}
} // namespace

// The view hands every record over at once, read straight from the file: as many
// records as were written, held once, the same as GetRecord reads them.
TEST(DisplayList, TheViewHoldsEveryRecordOnce)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    m.StartGeneration();
    EXPECT_TRUE(e.Display.Records().empty()) << "nothing is read while the writer is open";
    for (int i = 0; i < 3000; ++i)
    {
        e.Run.ExecLine = i;
        e.StraightFeed(i % 17, i % 5, 0, 0, 0, 0);
    }
    m.EndGeneration();
    const std::span<const DisplayRecord> records = e.Display.Records();
    ASSERT_EQ(records.size(), 3000u);
    EXPECT_EQ(records.size_bytes(), FileContents(m).size());
    for (int i : {0, 1, 1024, 2999})
    {
        DisplayRecord r = Read(m, i);
        EXPECT_EQ(std::memcmp(&r, &records[static_cast<size_t>(i)], sizeof r), 0) << i;
        EXPECT_EQ(records[static_cast<size_t>(i)].LineNumber, i);
    }
    EXPECT_EQ(e.Display.Records().data(), records.data()) << "read once, not on every call";
}

// "Display.dat" is ours while the program is loaded, but nothing stops another program
// from cutting it short, removing it or putting another file in its place. The reader
// never reads past the end of what is there: it refuses the file whole, every record
// reads all zero, and the status line says why. Records read before the change stay.
TEST(DisplayList, AFileChangedByAnotherProgramIsRefusedWhole)
{
    struct Case
    {
        const char* Name;
        std::function<void(const std::string& path)> Change;
        const char* Says;
    } cases[] = {
        {"cut short", [](const std::string& path) { std::filesystem::resize_file(path, 168 * 3 + 10); },
         DisplayList::CutShortText},
        {"emptied", [](const std::string& path) { std::filesystem::resize_file(path, 0); },
         DisplayList::CutShortText},
        {"removed", [](const std::string& path) { std::filesystem::remove(path); }, DisplayList::RemovedText},
        {"replaced by a file as long",
         [](const std::string& path)
         {
             std::string other(168 * 5, '\x7f');
             platform::WriteFileWhole(path + ".new", other);
             std::filesystem::rename(path + ".new", path);
         },
         DisplayList::ReplacedText},
        {"replaced by a folder",
         [](const std::string& path)
         {
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         },
         DisplayList::ReplacedText},
    };
    for (const Case& c : cases)
    {
        ExecMachine m;
        MotionEngine& e = m.E();
        FiveMoves(m);
        c.Change(e.Display.FilePath());
        DisplayRecord zero{};
        DisplayRecord r = Read(m, 4);
        EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0) << c.Name;
        EXPECT_TRUE(e.Display.Records().empty()) << c.Name;
        EXPECT_NE(e.StatusLine().find(c.Says), std::string::npos) << c.Name << ": " << e.StatusLine();
        EXPECT_NE(m.ErrorLog().find(c.Says), std::string::npos) << c.Name;
        if (std::filesystem::is_directory(e.Display.FilePath()))
            std::filesystem::remove(e.Display.FilePath());
    }

    // Replaced while the drawing was still being written: the records go to the file
    // the writer holds, which is no longer "Display.dat".
    {
        ExecMachine m;
        MotionEngine& e = m.E();
        m.StartGeneration();
        e.StraightFeed(1, 0, 0, 0, 0, 0);
        platform::WriteFileWhole(e.Display.FilePath() + ".new", std::string(168 * 10, '\0'));
        std::filesystem::rename(e.Display.FilePath() + ".new", e.Display.FilePath());
        e.StraightFeed(2, 0, 0, 0, 0, 0);
        m.EndGeneration();
        EXPECT_TRUE(e.Display.Records().empty());
        EXPECT_NE(e.StatusLine().find(DisplayList::ReplacedText), std::string::npos);
    }

    // Cut short after it was read: the records read are a copy of our own.
    {
        ExecMachine m;
        MotionEngine& e = m.E();
        FiveMoves(m);
        EXPECT_EQ(Read(m, 4).LineNumber, 5);
        std::filesystem::resize_file(e.Display.FilePath(), 0);
        EXPECT_EQ(Read(m, 4).LineNumber, 5);
        EXPECT_EQ(e.Display.Records().size(), 5u);
    }
}

namespace
{
using testing_support::ArcCase;
using testing_support::Box;
using testing_support::ExactExtents;

// How the display list used to find an arc's extents: stepping the preview planner
// along it in 10 ms cycles (at most 3000) and widening by every point it stepped to.
// False when the arc was too long to step to its end.
bool SteppedExtents(TrajectoryPlanner& preview, const ArcCase& arc, Box& box)
{
    preview.Clear();
    preview.SetPosition(arc.Start[0], arc.Start[1], arc.Start[2], 0, 0, 0);
    if (preview.AddArc(arc.End[0], arc.End[1], arc.End[2], 0, 0, 0, arc.Centre, arc.Normal, arc.Turns) != 0)
        return false;
    for (int cycles = 0; cycles < 3000 && !preview.IsDone(); ++cycles)
    {
        if (preview.Advance() < 0) break;
        double p[6];
        preview.CurrentPoint(p);
        box.Add(p);
    }
    const bool done = preview.IsDone();
    preview.Clear();
    box.Add(arc.End);
    return done;
}
} // namespace

// Every arc widens the extents exactly as far as its path reaches, in all three
// planes, clockwise and counter-clockwise, over full circles, helices, arcs of
// several turns, spirals and arcs about a slanted axis; and never less far than
// stepping the preview planner along it did, nor further than the sag of that
// stepping's chords (at most one unit of path a cycle) between its points.
TEST(DisplayList, ArcExtentsInClosedFormMatchThePathTheyTrace)
{
    const PoseCart xy{0, 0, 1}, yz{1, 0, 0}, xz{0, 1, 0};
    const double s = std::sqrt(1.0 / 3.0);
    const ArcCase corpus[] = {
        {"XY quarter, counter-clockwise", {10, 0, -1}, {0, 10, -1}, {0, 0, -1}, xy, 1},
        {"XY three quarters, clockwise", {10, 0, 0}, {0, 10, 0}, {0, 0, 0}, xy, -1},
        {"XY from 30 to 200 degrees",
         {8.660254037844387, 5, 2},
         {-9.396926207859083, -3.420201433256687, 2},
         {0, 0, 2},
         xy,
         1},
        {"XY small off-centre", {5.3, 2.1, 0}, {4.9, 2.5, 0}, {5.1, 2.3, 0}, xy, -1},
        {"XY full circle", {12, 3, 0}, {12, 3, 0}, {7, 3, 0}, xy, 1},
        {"XY full circle, clockwise", {7, 8, 0}, {7, 8, 0}, {7, 3, 0}, xy, -1},
        {"XY helix down one turn", {3, 0, 0}, {3, 0, -4}, {0, 0, 0}, xy, -1},
        {"XY helix of three turns", {0, 6, 5}, {-6, 0, -7}, {0, 0, 0}, xy, 3},
        {"XY spiral outward", {10, 0, 0}, {-10.4, 0, 0}, {0, 0, 0}, xy, 1},
        {"XY spiral inward over four turns", {20, 0, 0}, {0, -18, 1}, {0, 0, 0}, xy, -4},
        {"YZ half, counter-clockwise", {0, 4, 1}, {0, -4, 1}, {0, 0, 1}, yz, 1},
        {"YZ quarter, clockwise", {-2, 0, 6}, {-2, 6, 0}, {-2, 0, 0}, yz, -1},
        {"YZ full circle with rise along X", {1, 0, 5}, {3, 0, 5}, {1, 0, 0}, yz, 1},
        {"XZ half, clockwise", {-5, 3, 0}, {5, 3, 0}, {0, 3, 0}, xz, -1},
        {"XZ most of a circle", {0, 0, 7}, {7, 0, 0}, {0, 0, 0}, xz, 1},
        {"XZ helix of two turns", {4, 1, 0}, {0, -3, 4}, {0, 0, 0}, xz, 2},
        {"slanted axis, one turn rising", {5, 0, 0}, {5 + 3 * s, 3 * s, 3 * s}, {0, 0, 0}, {s, s, s}, 1},
        {"slanted axis, rising faster than it turns",
         {1, -1, 0},
         {1 + 40 * s, -1 + 40 * s, 40 * s},
         {0, 0, 0},
         {s, s, s},
         -1},
        {"large radius, long arc", {400, 0, 0}, {-400, 0, 0}, {0, 0, 0}, xy, -1},
    };
    ExecMachine m;
    MotionEngine& e = m.E();
    m.StartGeneration();
    for (const ArcCase& arc : corpus)
    {
        for (int i = 0; i < 6; ++i)
        {
            e.Job.ExtentsMax[i] = e.ProgramExtentsMax[i] = -9999.0;
            e.Job.ExtentsMin[i] = e.ProgramExtentsMin[i] = 9999.0;
        }
        std::copy(arc.Start, arc.Start + 3, e.Block.LastTarget);
        e.FullCircle = 0;
        e.Display.AddMove(false, arc.End[0], arc.End[1], arc.End[2], 0, 0, 0, arc.Centre, arc.Normal,
                          arc.Turns, false);
        const Box exact = ExactExtents(arc);
        Box stepped;
        const bool steppedToTheEnd = SteppedExtents(e.PreviewPlanner, arc, stepped);
        const double radius =
            std::hypot(arc.Start[0] - arc.Centre.x, arc.Start[1] - arc.Centre.y, arc.Start[2] - arc.Centre.z);
        const double sag = 1.0 / (8.0 * radius) + 0.01; // and up to the first cycle's way from the start
        for (int axis = 0; axis < 3; ++axis)
        {
            SCOPED_TRACE(std::string(arc.Name) + ", axis " + "XYZ"[axis]);
            EXPECT_NEAR(e.Job.ExtentsMax[axis], exact.Max[axis], 1e-9);
            EXPECT_NEAR(e.Job.ExtentsMin[axis], exact.Min[axis], 1e-9);
            EXPECT_NEAR(e.ProgramExtentsMax[axis], exact.Max[axis], 1e-9);
            if (!steppedToTheEnd) continue;
            EXPECT_GE(e.Job.ExtentsMax[axis], stepped.Max[axis] - 1e-9);
            EXPECT_LE(e.Job.ExtentsMin[axis], stepped.Min[axis] + 1e-9);
            EXPECT_LE(e.Job.ExtentsMax[axis] - stepped.Max[axis], sag);
            EXPECT_LE(stepped.Min[axis] - e.Job.ExtentsMin[axis], sag);
        }
        std::copy(arc.End, arc.End + 3, e.Block.LastTarget);
    }
    m.EndGeneration();
    EXPECT_EQ(e.DisplayRecordCount, static_cast<int32_t>(std::size(corpus)));
}

// A write the system refuses (here: past the largest file this process may write)
// ends the writing: the file is cut back to the whole records it holds, only those are
// counted and read back, and the operator reads why. The extents are still kept.
TEST(DisplayList, AFailedWriteKeepsTheWholeRecordsThatReachedTheFile)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    const int fit = DisplayList::BlockRecords + 300;
    struct rlimit saved
    {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved;
    limit.rlim_cur = static_cast<rlim_t>(fit) * sizeof(DisplayRecord) + 50; // a torn record after them
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    m.StartGeneration();
    for (int i = 0; i < DisplayList::BlockRecords * 4; ++i)
    {
        e.Run.ExecLine = i;
        e.StraightFeed(i, 0, 0, 0, 0, 0);
    }
    m.EndGeneration();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(e.DisplayRecordCount, fit);
    EXPECT_EQ(FileContents(m).size(), static_cast<size_t>(fit) * sizeof(DisplayRecord));
    EXPECT_EQ(e.Display.Records().size(), static_cast<size_t>(fit));
    EXPECT_EQ(Read(m, fit - 1).LineNumber, fit - 1);
    EXPECT_NE(e.StatusLine().find("Display file write error"), std::string::npos);
    EXPECT_NE(m.ErrorLog().find("Display.dat write failed"), std::string::npos);
    EXPECT_DOUBLE_EQ(e.Job.ExtentsMax[0], DisplayList::BlockRecords * 4 - 1);
}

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
        e.Run.ExecLine = line;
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
