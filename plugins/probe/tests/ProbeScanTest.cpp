// Probe Object judged by what it writes: over the stand-in probe on parts it meets in a shop
// (a wall, a wall taller than a grid step, a slope, a late probe input), and with Feed Hold
// and Cycle Start pressed at moments through the scan, every point in the digitise file must
// be where the tip touched the part and each grid point must be there once.

#include "ProbeRig.h"
#include "StandInProbe.h"

#include "app/MdiLine.h"
#include "engine/tests/SanitizedBuild.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace probe_test;

namespace
{

constexpr const char* Complete = "Sequence complete..!";
constexpr const char* ScanHeld = "Probe sequence held: Cycle Start goes on with it, Stop cancels it.";
constexpr const char* MoveHeld = "Probe move held: Cycle Start goes on with it, Stop ends it.";
constexpr const char* NoJogWhileHeld =
    "No jogging while a probe move is held: Cycle Start goes on with it, Stop ends it.";

std::shared_ptr<StandInProbe> PlaceStandIn(ProbeRig& r, const Surface& part, int lagMinMs, int lagMaxMs)
{
    auto probe =
        std::make_shared<StandInProbe>(double(r.device->KernelFrequency()), part, lagMinMs, lagMaxMs);
    Place(r, [probe](double x, double y, double z) { return (*probe)(x, y, z); });
    return probe;
}

bool Ended(const ProbeRig& r)
{
    return !r.boxes.empty() && r.boxes.back().rfind("Sequence", 0) == 0;
}

// The scan's point of the digitise file, judged; the wall rows must each hold a touch of the
// wall's face.
void ExpectScanRight(ProbeRig& r, const Surface& part, const Scan& scan, double tolerance,
                     const std::vector<double>& wallRows = {})
{
    const double step = 1.0 / r.engine->StepsPerUnit[0];
    const std::string file = ReadFile(r.digitiseFile);
    const auto faults = JudgeScan(
        file, part,
        GridOf(scan.Length, scan.Width, scan.Grid, scan.Grid * std::min(1.0, scan.Width / scan.Length)),
        tolerance, step);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults) << "\n" << file;
    for (const double row : wallRows)
    {
        bool met = false;
        std::istringstream in(file);
        for (std::string line; std::getline(in, line) && !met;)
        {
            double x, y, z;
            met = std::sscanf(line.c_str(), "%lf,%lf,%lf", &x, &y, &z) == 3 &&
                  std::abs(y - row) <= 2 * step && x >= 2.5 && x <= 2.5 + tolerance && z < part.Top(3.0);
        }
        EXPECT_TRUE(met) << "no touch of the wall in the row at Y " << row << "\n" << file;
    }
}

} // namespace

// Over each part, with the input late as a probe on a macro pump is (10-30 ms, and 50-80 ms
// more), every touch is written where the tip was on every axis when the input said so:
// the lateral touches on a slope and a wall with their own Z, not the Z of the touch before.
TEST(ProbeScan, EveryPointIsWhereTheProbeTouched)
{
    struct Case
    {
        Surface Part;
        Scan Grid;
        int LagMin, LagMax;
        std::vector<double> WallRows;
    };
    const Case cases[] = {
        {Surface::Wall(-2.0), {}, 10, 30, {0, 2}},    {Surface::Wall(-2.0), {}, 60, 110, {0, 2}},
        {Surface::Wall(-0.5), {}, 10, 30, {0, 2}},    {Surface::Wall(-0.5), {6, 3, 2}, 60, 110, {0.5}},
        {Surface::Slope(0.5), {}, 10, 30, {}},        {Surface::Slope(0.5), {}, 60, 110, {}},
        {Surface::Slope(0.5), {6, 3, 2}, 10, 30, {}}, {Surface::Wall(-3.0), {}, 60, 110, {}},
    };
    ProbeRig r;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Part.Name + ", " + std::to_string(c.Grid.Length) + " x " +
                     std::to_string(c.Grid.Width) + ", input " + std::to_string(c.LagMin) + "-" +
                     std::to_string(c.LagMax) + " ms late");
        auto probe = PlaceStandIn(r, c.Part, c.LagMin, c.LagMax);
        StartScan(r, c.Grid);
        ASSERT_TRUE(r.TickUntil([&] { return Ended(r); }, 6000)) << Dump(r);
        EXPECT_EQ(r.boxes.back(), Complete);
        // The tip goes on at 1 unit a second while the input is late.
        ExpectScanRight(r, c.Part, c.Grid, c.LagMax / 1000.0 + 3.0 / r.engine->StepsPerUnit[0], c.WallRows);
        BackToStart(r);
    }
}

// Grids of decimal steps an operator types, over a flat floor: the scan probes every point of
// the area at the grid step, out to its edges, and the end box says so only then. The grid
// points are those of GridOf, worked out from whole numbers of steps.
TEST(ProbeScan, ADecimalGridIsScannedToItsEdges)
{
    const Scan scans[] = {{1, 1, 0.2}, {1.2, 1.2, 0.3}, {2, 2, 0.2}};
    const Surface floor = Surface::Wall(-3.0);
    ProbeRig r;
    for (const Scan& scan : scans)
    {
        SCOPED_TRACE(std::to_string(scan.Length) + " x " + std::to_string(scan.Width) + ", grid " +
                     std::to_string(scan.Grid));
        PlaceStandIn(r, floor, 10, 30);
        StartScan(r, scan);
        ASSERT_TRUE(r.TickUntil([&] { return Ended(r); }, 20000)) << Dump(r);
        EXPECT_EQ(r.boxes.back(), Complete);
        ExpectScanRight(r, floor, scan, 0.03 + 3.0 / r.engine->StepsPerUnit[0]);
        // Each grid point is touched once, on the floor: as many lines as grid points.
        const std::string file = ReadFile(r.digitiseFile);
        EXPECT_EQ(size_t(std::count(file.begin(), file.end(), '\n')),
                  GridOf(scan.Length, scan.Width, scan.Grid, scan.Grid).size())
            << file;
        BackToStart(r);
    }
}

// Cycle Start, or Feed Hold and a Cycle Start a while later, at moments all through a scan
// over the wall: while held nothing moves, no jog starts and the status line says the scan is
// held; after Cycle Start the scan goes on and ends with every grid point, each touch where the
// tip was. A Cycle Start while the scan runs takes nothing from it.
TEST(ProbeScan, FeedHoldAndCycleStartAtMomentsThroughAScan)
{
    const Surface part = Surface::Wall(-2.0);
    const Scan scan;
    const double lag = 0.03;
    ProbeRig r;
    // An undisturbed scan first: its length sets the moments.
    PlaceStandIn(r, part, 10, 30);
    StartScan(r, scan);
    int length = 0;
    ASSERT_TRUE(r.TickUntil([&] { return ++length, Ended(r); }, 6000)) << Dump(r);
    ASSERT_EQ(r.boxes.back(), Complete);
    BackToStart(r);

    const int moments = testing_support::SanitizedBuild ? 4 : 18;
    for (const bool hold : {false, true})
        for (int k = 1; k <= moments; ++k)
        {
            const int at = length * k / (moments + 1) + k % 3;
            SCOPED_TRACE(std::string(hold ? "Feed Hold, then Cycle Start" : "Cycle Start") + " at tick " +
                         std::to_string(at) + " of " + std::to_string(length));
            PlaceStandIn(r, part, 10, 30);
            StartScan(r, scan);
            for (int i = 0; i < at && !Ended(r); ++i)
                r.Tick();
            if (Ended(r)) continue;
            if (hold)
            {
                r.engine->FeedHold();
                EXPECT_EQ(r.engine->StatusLine(), ScanHeld);
                // Slowing down to rest, then standing.
                for (int i = 0; i < 5; ++i)
                    r.Tick();
                int32_t stood[6];
                for (int a = 0; a < 6; ++a)
                    stood[a] = r.engine->Block.Axes[a].Position;
                for (int i = 0; i < 8; ++i)
                    r.Tick();
                EXPECT_EQ(r.engine->StatusLine(), ScanHeld);
                r.engine->JogOn(0, 0);
                EXPECT_EQ(r.engine->StatusLine(), NoJogWhileHeld);
                for (int i = 0; i < 3; ++i)
                    r.Tick();
                r.engine->JogOff(0);
                for (int a = 0; a < 6; ++a)
                    EXPECT_EQ(r.engine->Block.Axes[a].Position.Load(), stood[a])
                        << "axis " << a << " moved while held";
                EXPECT_FALSE(Ended(r)) << "the held scan went on";
            }
            r.engine->CycleStart();
            ASSERT_TRUE(r.TickUntil([&] { return Ended(r); }, 6000)) << Dump(r);
            EXPECT_EQ(r.boxes.back(), Complete);
            EXPECT_NE(r.engine->StatusLine(), ScanHeld);
            ExpectScanRight(r, part, scan, lag + 3.0 / r.engine->StepsPerUnit[0], {0, 2});
            BackToStart(r);
        }
}

// Center of Hole held at moments through it and taken up again ends in the bore's centre.
TEST(ProbeScan, CenterOfHoleHeldAndTakenUpEndsInTheCentre)
{
    ProbeRig r;
    Place(r, [](double x, double y, double) { return std::hypot(x - 3.0, y + 2.0) >= 7.0; });
    const std::string centre = " X/Y Axis are now in center of hole.";
    auto start = [&]
    {
        r.boxes.clear();
        r.dialogs["OkayToMove"] = Press(6);
        r.Choose(1);
        r.engine->CycleStart();
    };
    auto back = [&]
    {
        r.engine->ExecuteLine("G90G0X0Y0", 0);
        ASSERT_TRUE(r.TickUntil(
            [&] { return r.engine->EngineIdle && std::abs(r.Program(0)) + std::abs(r.Program(1)) < 1e-6; },
            400));
    };
    // Undisturbed first: its length sets the moments.
    start();
    int length = 0;
    ASSERT_TRUE(r.TickUntil([&] { return ++length, r.boxes.back() == centre; }, 4000)) << Dump(r);
    back();
    const int moments = testing_support::SanitizedBuild ? 2 : 6;
    const double unit = 1.0 / r.engine->StepsPerUnit[0];
    for (int k = 1; k <= moments; ++k)
    {
        const int at = length * k / (moments + 1);
        SCOPED_TRACE("Feed Hold at tick " + std::to_string(at) + " of " + std::to_string(length));
        start();
        for (int i = 0; i < at; ++i)
            r.Tick();
        r.engine->FeedHold();
        for (int i = 0; i < 15; ++i)
            r.Tick();
        EXPECT_EQ(r.boxes.size(), 1u) << "the held sequence went on" << Dump(r);
        r.engine->CycleStart();
        ASSERT_TRUE(r.TickUntil([&] { return r.boxes.size() >= 2; }, 4000)) << Dump(r);
        EXPECT_EQ(r.boxes.back(), " X/Y Axis are now in center of hole.");
        for (int i = 0; i < 10; ++i)
            r.Tick();
        EXPECT_NEAR(r.Program(0), 3.0, 2 * unit);
        EXPECT_NEAR(r.Program(1), -2.0, 2 * unit);
        back();
    }
}

// Center of Hole where the hole is not closed on every side: the box names the step that failed
// and how its probing move ended, beside what the engine said (a soft limit's text stays on the
// status line); the machine stops there.
TEST(ProbeScan, CenterOfHoleThatCannotFindItsCentreSaysWhichStepFailed)
{
    struct Case
    {
        const char* Name;
        std::function<bool(double x, double y)> Part; // the part is where this holds
        bool SoftLimitAtX5;
        int Axis;                // the axis whose probing move failed
        std::string Box, Status; // the end box ("{at}": where that axis stands) and the status line then
    };
    const std::string stands = ". The machine stands where it stopped";
    const Case cases[] = {
        {"open towards +X, the X soft limit at 5", [](double x, double) { return x <= -4.0; }, true, 0,
         "Center of Hole canceled while probing towards +X for the hole's first X edge: a soft limit held "
         "the "
         "probing move at X {at} before it touched an edge (no wall that way within the machine's travel)" +
             stands + "; no centre was found.",
         "Softlimits System Movement Aborted"},
        {"open towards +X, no soft limit", [](double x, double) { return x <= -4.0; }, false, 0,
         "Could not find hole edge\nCenter of Hole stopped while probing towards +X for the hole's first X "
         "edge: the probing move went its whole way (100.0000) to X {at} without touching an edge" +
             stands + ".",
         ""},
        {"open towards -X", [](double x, double) { return x >= 4.0; }, false, 0,
         "Could not find hole edge\nCenter of Hole stopped while probing towards -X for the hole's second X "
         "edge: the probing move went its whole way (100.0000) to X {at} without touching an edge" +
             stands + ".",
         ""},
        {"open towards -Y", [](double x, double y) { return std::abs(x) >= 4.0 || y >= 3.0; }, false, 1,
         "Could not find Y hole edge #2\nCenter of Hole stopped while probing towards -Y for the hole's "
         "second Y "
         "edge: the probing move went its whole way (100.0000) to Y {at} without touching an edge" +
             stands + ".",
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        ProbeRig r;
        Place(r, [part = c.Part](double x, double y, double) { return part(x, y); });
        if (c.SoftLimitAtX5)
        {
            DriverBlock& b = r.engine->Block;
            b.Referenced[0] = 1;
            b.SoftMin[0] = INT32_MIN / 2;
            b.SoftMax[0] = int32_t(std::lround(5.0 * r.engine->StepsPerUnit[0]));
            b.SoftLimitsOn = 1;
        }
        r.dialogs["OkayToMove"] = Press(6);
        r.Choose(1);
        r.engine->CycleStart();
        ASSERT_TRUE(r.TickUntil([&] { return r.boxes.size() >= 2; }, 6000)) << Dump(r);
        char at[32];
        std::snprintf(at, sizeof at, "%.4f", r.Program(c.Axis));
        std::string box = c.Box;
        box.replace(box.find("{at}"), 4, at);
        EXPECT_EQ(r.boxes.back(), box);
        if (!c.Status.empty())
        {
            EXPECT_EQ(r.statusAtBoxes.back(), c.Status);
        }
        // Nothing moves after the end.
        const double x = r.Program(0), y = r.Program(1);
        for (int i = 0; i < 20; ++i)
            r.Tick();
        EXPECT_EQ(r.Program(0), x);
        EXPECT_EQ(r.Program(1), y);
        EXPECT_EQ(r.boxes.size(), 2u) << Dump(r);
    }
}

// Center of Hole stopped while a probing move runs fast, the device on its own thread and the
// Stop between two ticks: its box waits for the machine to come to rest and names the place
// where it stands then, which nothing moves from afterwards; not a place it passed while it
// still ran (the position the last tick read).
TEST(ProbeScan, CenterOfHoleStoppedNamesWhereTheMachineCameToRest)
{
    ProbeRig r(true, ProbeRig::Clock::Real);
    Place(r, [](double x, double y, double) { return std::hypot(x - 3.0, y + 2.0) >= 70.0; });
    ASSERT_TRUE(r.engine->ExecuteLine("G1 F3000", 0));
    for (int i = 0; i < 5; ++i)
        r.Tick();
    r.dialogs["OkayToMove"] = Press(6);
    r.Choose(1);
    r.engine->CycleStart();
    ASSERT_TRUE(r.TickUntil([&] { return r.Program(0) > 5.0; }, 400)) << Dump(r);
    const size_t boxes = r.boxes.size();
    // Half a tick on: the machine goes on past what the last tick read.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents();
    r.engine->Stop();
    ASSERT_TRUE(r.TickUntil([&] { return r.boxes.size() > boxes; }, 400)) << Dump(r);
    const std::string box = r.boxes.back();
    const std::string said = "Stop ended the probing move at X ";
    const size_t at = box.find(said);
    ASSERT_NE(at, std::string::npos) << box;
    const double named = std::stod(box.substr(at + said.size()));
    for (int i = 0; i < 20; ++i)
        r.Tick();
    EXPECT_NEAR(named, r.Program(0), 1e-4) << box;
}

// A G31 held at each tick of its way down to the part, typed on the MDI line or a line of a
// program: it stands, Cycle Start takes it on, #2002 holds where the tip met the top at Z -1
// and a program goes on with its next line.
TEST(ProbeScan, AProbeMoveHeldIsTakenUpWhereItStood)
{
    ProbeRig r;
    Place(r, [](double, double, double z) { return z <= -1.0; });
    const std::filesystem::path program = r.start.folder.dir / "probe.tap";
    std::ofstream(program) << "G90G31Z-2F60\nG0Z0.5\nM30\n";
    const double unit = 1.0 / r.engine->StepsPerUnit[2];
    for (const bool fromProgram : {false, true})
    {
        if (fromProgram)
        {
            // Off the part first: a G31 that begins with the probe pressed does not move.
            r.engine->ExecuteLine("G90G0Z0", 0);
            ASSERT_TRUE(
                r.TickUntil([&] { return r.engine->EngineIdle && std::abs(r.Program(2)) < 1e-6; }, 400));
            ASSERT_TRUE(r.engine->LoadFile(program.string()));
            ASSERT_TRUE(r.TickUntil(
                [&] { return r.engine->ToolPathRegenerating == 0 && r.engine->EngineIdle; }, 400));
        }
        int held = 0;
        for (int at = 0; at <= 12; ++at)
        {
            SCOPED_TRACE(std::string(fromProgram ? "program" : "MDI line") + ": Feed Hold " +
                         std::to_string(at) + " ticks into the move");
            if (fromProgram)
            {
                r.engine->CycleStart();
                ASSERT_TRUE(r.TickUntil([&] { return (r.engine->WaitMask & ProbeWaitMask) != 0; }, 100))
                    << Dump(r);
            }
            else
                r.engine->ExecuteLine("G90G31Z-2F60", 0);
            for (int i = 0; i < at; ++i)
                r.Tick();
            // The tip met the part: nothing left to hold.
            if (!(r.engine->WaitMask & ProbeWaitMask) && !r.engine->ProbeActionQueued()) break;
            r.engine->FeedHold();
            ++held;
            EXPECT_EQ(r.engine->StatusLine(), MoveHeld);
            for (int i = 0; i < 6; ++i)
                r.Tick();
            const int32_t stood = r.engine->Block.Axes[2].Position;
            for (int i = 0; i < 6; ++i)
                r.Tick();
            EXPECT_EQ(r.engine->Block.Axes[2].Position.Load(), stood) << "Z moved while held";
            r.engine->CycleStart();
            const double after =
                fromProgram ? 0.5 : r.engine->Block.Axes[2].Position / r.engine->StepsPerUnit[2];
            ASSERT_TRUE(r.TickUntil(
                [&]
                {
                    return r.engine->EngineIdle && r.engine->WaitMask == 0 &&
                           r.engine->Block.RunState == RunIdle &&
                           (!fromProgram || std::abs(r.Program(2) - after) < 1e-6);
                },
                400))
                << Dump(r);
            EXPECT_NEAR(r.engine->Setup.Params[2002], -1.0, 3 * unit);
            EXPECT_NE(r.engine->StatusLine(), MoveHeld);
            r.engine->ExecuteLine("G90G0Z0", 0);
            ASSERT_TRUE(
                r.TickUntil([&] { return r.engine->EngineIdle && std::abs(r.Program(2)) < 1e-6; }, 400));
        }
        EXPECT_GE(held, 8) << "the move was held at fewer moments than it takes ticks";
    }
}

// Texts that report a state leave the status line when the state is over: a line typed on the
// MDI line waits behind the probe move only until it runs; a soft limit that stopped a depth
// probe is history once the scan moves on; the scan then names the grid points it could not
// measure instead of saying it is complete.
TEST(ProbeScan, TextsGoWithWhatTheyReport)
{
    {
        SCOPED_TRACE("a line typed during a probe move");
        ProbeRig r;
        Place(r, [](double, double, double z) { return z <= -1.0; });
        corvane::MdiEdit* mdi = MdiLineOf(r);
        ASSERT_NE(mdi, nullptr);
        r.engine->ExecuteLine("G90G31Z-2F60", 0);
        r.Tick();
        mdi->setText("G0 Z-0.25");
        mdi->Submit();
        const std::string waits = "MDI line waits for the probe move under way (Stop drops it): G0 Z-0.25";
        EXPECT_EQ(r.engine->StatusLine(), waits);
        ASSERT_TRUE(r.TickUntil([&] { return std::abs(r.Program(2) + 0.25) < 1e-6; }, 400)) << Dump(r);
        r.Tick();
        EXPECT_NE(r.engine->StatusLine(), waits);
    }
    {
        SCOPED_TRACE("the digitise file's prompt for Cycle Start, in a scan that goes on by itself");
        ProbeRig r;
        PlaceStandIn(r, Surface::Wall(-2.0), 10, 30);
        StartScan(r, {});
        ASSERT_TRUE(r.TickUntil([&] { return r.engine->Digitise.IsOpen(); }, 100));
        EXPECT_EQ(r.engine->StatusLine(), "Press CycleStart to Run Job...");
        ASSERT_TRUE(r.TickUntil([&] { return std::abs(r.Program(0)) > 0.1; }, 100));
        r.Tick();
        EXPECT_NE(r.engine->StatusLine(), "Press CycleStart to Run Job...");
    }
    {
        SCOPED_TRACE("a scan held, then stopped");
        ProbeRig r;
        PlaceStandIn(r, Surface::Wall(-2.0), 10, 30);
        StartScan(r, {});
        for (int i = 0; i < 40; ++i)
            r.Tick();
        r.engine->FeedHold();
        EXPECT_EQ(r.engine->StatusLine(), ScanHeld);
        for (int i = 0; i < 5; ++i)
            r.Tick();
        r.engine->Stop();
        EXPECT_EQ(r.engine->StatusLine(), "Probe Sequence Canceled.");
        for (int i = 0; i < 5; ++i)
            r.Tick();
        // Nothing is held any more: a jog and a line typed move the machine.
        const int32_t x = r.engine->Block.Axes[0].Position;
        r.engine->JogOn(0, 0);
        for (int i = 0; i < 3; ++i)
            r.Tick();
        r.engine->JogOff(0);
        EXPECT_NE(r.engine->Block.Axes[0].Position.Load(), x) << r.engine->StatusLine();
        ASSERT_TRUE(r.TickUntil([&] { return r.engine->EngineIdle; }, 100));
        r.engine->ExecuteLine("G90G0Z1", 0);
        EXPECT_TRUE(r.TickUntil([&] { return std::abs(r.Program(2) - 1.0) < 1e-6; }, 100)) << Dump(r);
    }
    {
        SCOPED_TRACE("a soft limit above the floor");
        ProbeRig r;
        auto probe = PlaceStandIn(r, Surface::Wall(-2.0), 10, 30);
        // Z may go no lower than -2.5: the floor at -3 is out of reach, the wall's top is not.
        DriverBlock& b = r.engine->Block;
        b.Referenced[2] = 1;
        b.SoftMin[2] = int32_t(std::lround(-2.5 * r.engine->StepsPerUnit[2]));
        b.SoftMax[2] = INT32_MAX / 2;
        b.SoftLimitsOn = 1;
        StartScan(r, {});
        bool softShown = false;
        ASSERT_TRUE(r.TickUntil(
            [&]
            {
                softShown = softShown || r.engine->StatusLine() == "Softlimits System Movement Aborted";
                return Ended(r);
            },
            6000))
            << Dump(r);
        EXPECT_TRUE(softShown);
        EXPECT_NE(r.engine->StatusLine(), "Softlimits System Movement Aborted");
        const std::string& end = r.boxes.back();
        EXPECT_EQ(
            end.rfind("Sequence ended, but the scan is not complete: the digitise file holds 3 of 9 grid "
                      "points.\nThe probe could not measure 6 grid points (X,Y):",
                      0),
            0u)
            << end;
        for (const char* point : {"2.0000,2.0000", "2.0000,4.0000", "0.0000,4.0000", "0.0000,2.0000",
                                  "0.0000,0.0000", "2.0000,0.0000"})
            EXPECT_NE(end.find(point), std::string::npos) << point << " in " << end;
        // The three points on the wall's top are written, each once.
        const std::string file = ReadFile(r.digitiseFile);
        const auto faults =
            JudgeScan(file, probe->Part, {{4.0, 0.0}, {4.0, 2.0}, {4.0, 4.0}},
                      0.03 + 3.0 / r.engine->StepsPerUnit[0], 1.0 / r.engine->StepsPerUnit[0]);
        EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults) << "\n" << file;
    }
}
