// Programs run from end to end as the operator runs them, on the demo machine with the
// virtual motion device, compared with the outside reference interpreter rs274: every
// stop point and the end are reached, the path keeps to the program away from the
// corners the look-ahead rounds, and no axis ever leaves its velocity or acceleration.
//
// The corpus runs with 800,000 steps per millimetre instead of the demo's 800, so that
// the velocity and acceleration measured over a millisecond resolve a 1 % excess; the
// path and the stop points are still held to the demo machine's own steps.
#include "engine/XmlProfile.h"
#include "platform/core/MessageBox.h"
#include "tools/MotionReference.h"
#include "tools/MotionRun.h"
#include "tools/tests/ScratchProgram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

const std::string kMillProfile = CORVANE_SOURCE_DIR "/resources/profiles/Vexa3Mill.xml";
const std::string CorpusFolder = CORVANE_SOURCE_DIR "/tools/tests/data/";
constexpr double FineSteps = 800000.0; // steps per mm
constexpr double Window = 0.001;       // s over which velocities and accelerations are taken

// What every run must show: it ended, it met every stop point and its end, it kept to
// the path, and every axis stayed within its limits (plus what the steps resolve). A
// curve of short moves that turn at every junction is rounded all along: comparePath
// false checks no stretch of it against the path.
void ExpectSoundRun(const CorpusFigures& f, const std::string& name, bool comparePath = true)
{
    ASSERT_TRUE(f.Path.Ok) << name << ": " << f.Path.Error;
    ASSERT_TRUE(f.Run.Ended) << name << ": the run did not end; status \"" << f.Run.Status << "\"";
    EXPECT_TRUE(f.Deviation.MissedStops.empty())
        << name << ": " << f.Deviation.MissedStops.size() << " stop points missed, first "
        << f.Deviation.MissedStops[0];
    EXPECT_LE(f.Deviation.FinalError, 1.0) << name;
    const double tolerance = 1.5 / f.Run.ProfileStepsPerUnit[0];
    EXPECT_LE(f.Deviation.WorstDeviation, tolerance)
        << name << ": " << f.Deviation.WorstDeviation << " mm off the path at " << f.Deviation.WorstAtSeconds
        << " s (" << f.Deviation.WorstPoint[0] << ", " << f.Deviation.WorstPoint[1] << ", "
        << f.Deviation.WorstPoint[2] << ")";
    if (comparePath)
    {
        EXPECT_GT(f.Deviation.Checked, f.Run.Slots.size() / 4) << name << ": too little of the path compared";
    }
    static const char Axes[] = "XYZABC";
    for (int a = 0; a < 6; ++a)
    {
        if (f.Run.MaxVelocity[a] <= 0) continue;
        EXPECT_LE(f.Axes.PeakVelocity[a], f.Run.MaxVelocity[a] * 1.01 + f.Axes.VelocityQuantum[a])
            << name << ": " << Axes[a] << " velocity";
        EXPECT_LE(f.Axes.PeakAcceleration[a], f.Run.MaxAcceleration[a] * 1.02 + f.Axes.AccelerationQuantum[a])
            << name << ": " << Axes[a] << " acceleration at " << f.Axes.WorstAccelerationSeconds[a] << " s";
    }
}

CorpusFigures RunFine(const std::string& program)
{
    MotionRunOptions options;
    options.ProfilePath = kMillProfile;
    options.ProgramPath = program;
    options.EditProfile = [](XmlProfile& p)
    {
        for (int a = 0; a < 3; ++a)
            p.WriteString("Preferences", "Steps" + std::to_string(a), "800000");
    };
    return MeasureProgram(options, Window);
}

// Times the driver found the ring empty between two slots of a run: a traverse and a
// feed never share the planner, so each switch between them is one.
int64_t RingGaps(const MotionRunResult& run)
{
    int64_t gaps = 0;
    for (size_t k = 1; k < run.Slots.size(); ++k)
        if (run.Slots[k].Period - run.Slots[k - 1].Period > 5) ++gaps;
    return gaps;
}

class MotionCorpus : public ::testing::TestWithParam<const char*>
{
};

TEST_P(MotionCorpus, RunsWithinTheAxisLimitsAlongTheProgrammedPath)
{
    const std::string name = GetParam();
    const CorpusFigures f = RunFine(CorpusFolder + name);
    ASSERT_EQ(f.Run.StepsPerUnit[0], FineSteps);
    ExpectSoundRun(f, name);
}

// Square pockets with and without exact stop, full circles in all three planes at radii
// of 1, 5 and 20 (tangential and centripetal acceleration together; Z as a plane
// axis), helices (a steep one whose Z sets the pace), drilling by traverses and feed
// moves, a part in inches, feed changes and dwells, overlapping moves that turn back.
INSTANTIATE_TEST_SUITE_P(Programs, MotionCorpus,
                         ::testing::Values("pocket-g61.tap", "pocket-g64.tap", "circles.tap", "helices.tap",
                                           "drilling.tap", "inch.tap", "feeds-dwells.tap", "reversals.tap"),
                         [](const auto& info)
                         {
                             std::string n = info.param;
                             n = n.substr(0, n.find('.'));
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// A CAM curve of 5,000 chords of 0.01 mm: the look-ahead overlaps them without adding
// two decelerations, keeps to the chords, and keeps the feed fed: the machine never
// stops inside the curve for want of moves, and runs it at well over the crawl of a
// look-ahead that cannot blend short moves (about 1 mm/s).
TEST(ShortMoves, AFineChordCurveKeepsMovingWithinTheLimits)
{
    const ScratchProgram program("chords.tap", ChordProgram(0.01, 5000, 20.0, 1200.0));
    const CorpusFigures f = RunFine(program.Path.string());
    ExpectSoundRun(f, "chords");
    // The curve: from the end of the plunge to the retract, slot after slot without a gap.
    EXPECT_LE(RingGaps(f.Run), 2) << "the ring ran empty inside the curve";
    const double curve = 5000 * 0.01; // mm
    EXPECT_LT(f.Run.MotionSeconds(), curve / 2.0) << "slower than 2 mm/s";
}

// A helical ramp of 0.07 mm moves as CAM writes it, every line with X, Y, Z and its own
// F word: a feed rate holds up no move behind it, so the feeder keeps the ring filled
// and the machine never waits inside the ramp (a line a tick would leave it standing
// three quarters of the time), within the limits and on the path.
TEST(ShortMoves, AHelicalRampWithAFeedOnEveryLineIsFedWithoutGaps)
{
    const ScratchProgram program("ramp.tap", HelicalRampProgram(0.07, 3.0, 0.5, 2, 1200.0));
    const CorpusFigures f = RunFine(program.Path.string());
    ExpectSoundRun(f, "ramp", false);
    EXPECT_LE(RingGaps(f.Run), 3) << "the ring ran empty inside the ramp";
    EXPECT_LT(f.Run.WaitSeconds(), 0.05 * f.Run.MotionSeconds());
}

// The tool as a developer runs it: every slot a line of steps and its line id, then the
// summary; the drilling program ends back at the origin.
TEST(MotionRunTool, WritesEverySlotAndTheSummary)
{
    const ScratchProgram out("tool.out", "");
    const std::string command = std::string("'") + MOTION_RUN_TOOL + "' '" + kMillProfile + "' '" +
                                CorpusFolder + "drilling.tap' '" + out.Path.string() +
                                "' --answer no >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out.Path);
    size_t slots = 0;
    std::string last, summary;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("#", 0) == 0)
            summary += line + "\n";
        else
            ++slots, last = line;
    EXPECT_NE(summary.find("# loaded 1 started 1 ended 1\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("# kernel_hz 25000 slots " + std::to_string(slots) + "\n"), std::string::npos)
        << summary;
    EXPECT_NE(summary.find("# status "), std::string::npos) << summary;
    EXPECT_EQ(last.substr(last.find(' ')), " 0 0 0 0 0 0 13") << last;
    EXPECT_NE(std::system(("'" + std::string(MOTION_RUN_TOOL) + "' 2>/dev/null").c_str()), 0);
}

// The demo part on the demo machine as shipped: Cycle Start asks nothing, both tool
// changes wait for Cycle Start, and the path is the part the program draws, corner for
// corner, and the part the tool-path view draws. The reference interpreter gets the demo
// with its peck subroutine written out.
TEST(Demo, CutsThePartItDrawsWithoutAQuestion)
{
    const std::string demo = CORVANE_SOURCE_DIR "/resources/GCode/Demo.tap";
    std::ifstream in(demo);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::vector<std::string> subroutine, main;
    bool inSub = false;
    for (const std::string& line : lines)
    {
        if (line.rfind("O100", 0) == 0)
            inSub = true;
        else if (line.rfind("M99", 0) == 0)
            inSub = false;
        else
            (inSub ? subroutine : main).push_back(line);
    }
    std::string expanded;
    int calls = 0;
    for (const std::string& line : main)
        if (line.rfind("M98 P100", 0) == 0)
        {
            ++calls;
            for (const std::string& s : subroutine)
                expanded += s + "\n";
        }
        else if (line == "G41 P1")
            expanded += "G41.1 D2\n"; // the reference takes the cutter's diameter
        else
            expanded += line + "\n";
    ASSERT_EQ(calls, 3);
    const ScratchProgram reference("demo-reference.tap", expanded);

    MotionRunOptions options;
    options.ProfilePath = kMillProfile;
    options.ProgramPath = demo;
    options.BoxAnswer = platform::IDNO; // a soft-limit question would stop the run
    const CorpusFigures f = MeasureProgram(options, 0.002, reference.Path.string());
    EXPECT_TRUE(f.Run.Boxes.empty()) << f.Run.Boxes.front();
    EXPECT_EQ(f.Run.ToolChanges, 2);
    ASSERT_TRUE(f.Path.Ok) << f.Path.Error;
    ASSERT_TRUE(f.Run.Ended) << f.Run.Status;
    EXPECT_EQ(f.Deviation.Skipped, 0u) << "exact stop: no corner is rounded";
    EXPECT_LE(f.Deviation.WorstDeviation, 1.5 / 800.0)
        << f.Deviation.WorstDeviation << " mm at " << f.Deviation.WorstPoint[0] << ", "
        << f.Deviation.WorstPoint[1] << ", " << f.Deviation.WorstPoint[2];
    EXPECT_TRUE(f.Deviation.MissedStops.empty());
    EXPECT_EQ(f.Deviation.FinalError, 0.0);

    // And the part the tool-path view draws is the part that is cut: the run against
    // the display list the load wrote, move by move. The view draws the finishing
    // pass's wall as programmed (lines 32-41, compensated); the tool runs beside it.
    const ReferencePath drawn = DrawnPath(f.Run);
    ASSERT_TRUE(drawn.Ok) << drawn.Error;
    EXPECT_EQ(drawn.Pieces.size(), f.Path.Pieces.size());
    auto inPass = [](int32_t line) { return line >= 32 && line <= 41; };
    // Before the pass and after it, each stretch of the run against its stretch of the
    // drawing; the stretch after starts where the drawn pass ends.
    for (const bool after : {false, true})
    {
        MotionRunResult part = f.Run;
        part.Slots.clear();
        part.Drawn.clear();
        bool passed = false;
        for (const CompletedSlot& slot : f.Run.Slots)
        {
            passed |= inPass(slot.LineId);
            if (!inPass(slot.LineId) && passed == after) part.Slots.push_back(slot);
        }
        passed = false;
        for (const DisplayRecord& r : f.Run.Drawn)
        {
            if (inPass(r.LineNumber))
            {
                const double end[3] = {r.EndX, r.EndY, r.EndZ};
                for (int a = 0; a < 3 && after; ++a)
                    part.StartSteps[a] = static_cast<int32_t>(std::lround(end[a] * part.StepsPerUnit[a]));
                passed = true;
                continue;
            }
            if (passed == after) part.Drawn.push_back(r);
        }
        const PathFigures cut = ComparePath(part, DrawnPath(part), 0.0, 1.5 / 800.0);
        EXPECT_GT(cut.Checked, part.Slots.size() / 2) << after;
        EXPECT_LE(cut.WorstDeviation, 1.5 / 800.0)
            << cut.WorstDeviation << " mm from the drawing at " << cut.WorstPoint[0] << ", "
            << cut.WorstPoint[1] << ", " << cut.WorstPoint[2];
        EXPECT_TRUE(cut.MissedStops.empty()) << cut.MissedStops.front();
        if (after)
        {
            EXPECT_EQ(cut.FinalError, 0.0);
        }
    }
    // Along the wall (lines 33-41, after the way in) the tool's centre keeps exactly its
    // radius from the drawn wall.
    size_t wall = 0;
    for (const CompletedSlot& slot : f.Run.Slots)
    {
        if (!inPass(slot.LineId) || slot.LineId == 32) continue;
        double p[3];
        for (int a = 0; a < 3; ++a)
            p[a] = slot.Steps[a] / f.Run.StepsPerUnit[a];
        double nearest = HUGE_VAL;
        double at = 0;
        for (const PathPiece& piece : drawn.Pieces)
            if (inPass(piece.sourceLine) && piece.sourceLine != 32)
                nearest = std::min(nearest, piece.Locate(p, 0.0, 0.0, &at));
        EXPECT_NEAR(nearest, 1.0, 1.5 / 800.0) << p[0] << ", " << p[1] << " on line " << slot.LineId;
        ++wall;
    }
    EXPECT_GT(wall, 100u);
}

} // namespace
