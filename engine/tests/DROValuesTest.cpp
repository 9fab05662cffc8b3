/*
 * Checks the numbered DRO registry from both sides: what a number reads once machine state is set
 * directly, and what state a write to it leaves behind. The table tests go through CheckReads and
 * CheckWrites, which build a fresh DroMachine in its own temporary folder for each row, so no row
 * depends on an earlier one. Later tests follow a value through a units change, compare the G-code
 * lines that a write issues, and check the wording with which a typed value is refused. The last
 * test instead keeps one RunRig for all its numbers and compares the readings before and after
 * each write.
 */
#include "engine/tests/RunRig.h"
#include "engine/tests/TableMachine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
using testing_support::TableMachine;
using testing_support::TempFolder;

// A mill with tool 3 in the spindle, fixture 2 current and a few values set that
// several rows read.
struct DroMachine : TableMachine
{
    // LastMode is handed to the base class, so the choice of mill or lathe is in place before the
    // body below touches the engine.
    explicit DroMachine(const std::string& folder, bool mill = true)
        : TableMachine(folder, {{"LastMode", mill ? "Milling" : "Turn"}})
    {
        // The values set from here on are the baseline of the tables below. Rows without a prepare
        // step read them straight back: DRO 41 gives the X offset 0.25, 42 the height 2.0, 46 the
        // fixture 2. A change here changes those expected numbers.
        InterpSetup& s = *setup;
        s.SpindleTool = 3;
        s.FixtureIndex = 2;
        s.Units = engine->SetupUnits;
        // The pointer from Find is dereferenced at once, so a new machine must already have a
        // record for tool 3.
        ToolRecord& t = *engine->Tools.Find(3);
        t.Diameter = 0.5;
        t.Height = 2.0;
        t.XOffset = 0.25;
        t.DiameterWear = 0.01;
        t.HeightWear = 0.02;
        t.TipRadius = 0.03;
        t.TipDirection = 3.0;
        t.TurretAngle = 45.0;
        engine->Fixtures.SetOffset(AxisX, 2, 1.5);
        // 253 is the highest fixture number the registry takes, as the refused 254 below shows.
        // DRO 95 reads this Y offset back as -4.
        engine->Fixtures.SetOffset(AxisY, 253, -4.0);
    }
    double Get(int n) const { return engine->DROs.GetDROValue(n); }
    // The arguments are turned round here: the number comes first, as in Get, while SetDROValue
    // wants the value first. Both convert to each other silently, so a swapped pair would still
    // compile.
    void Set(int n, double v) { engine->DROs.SetDROValue(v, n); }
};
using Prepare = std::function<void(DroMachine&)>;

// Moves waiting in the motion planner.
void QueueMoves(DroMachine& m, int count)
{
    // Each line ends one unit further along the first axis than the one before, so no two queued
    // moves share an end point.
    for (int i = 1; i <= count; ++i)
        m.engine->Planner.AddLine(i, 0, 0, 0, 0, 0);
    // A failed ASSERT leaves only this helper. The row that called it still runs on to its own
    // check, with the failure already recorded.
    ASSERT_EQ(m.engine->Planner.QueueDepth(), count);
}
using Result = std::function<double(DroMachine&)>;

// One reading: the state to set up, then the value the DRO must show.
struct ReadCase
{
    int number;
    // May be nullptr when the DroMachine baseline is all the row needs. It stands before the
    // expected value, so a row has to spell the nullptr out.
    Prepare prepare;
    double expected;
};

// Runs each row on its own machine. A failed row is reported by its DRO number and the rest still
// run, because the check is an EXPECT.
void CheckReads(const std::vector<ReadCase>& cases, bool mill = true)
{
    for (const ReadCase& c : cases)
    {
        // Declared before the machine, so the folder outlives it: locals are destroyed in reverse
        // order.
        TempFolder dir;
        DroMachine m(dir.Path(), mill);
        if (c.prepare) c.prepare(m);
        // The tolerance is absolute. It absorbs rounding in derived values such as a quotient, and
        // is far smaller than any difference between the expected numbers that matters here.
        EXPECT_NEAR(m.Get(c.number), c.expected, 1e-9) << "DRO " << c.number;
    }
}

// One write: the value sent to a DRO, and a look at the state it should have changed or left
// alone.
struct WriteCase
{
    const char* what;
    int number;
    double value;
    // Reads the outcome from wherever it lands, such as the engine, the driver block, the
    // interpreter setup or the list of executed lines. This is how a row catches a write that
    // reads back well but never reaches the driver.
    Result result;
    double expected;
    // Last and defaulted, so rows that start from the baseline can leave it out.
    Prepare prepare = nullptr;
};

// The order within a row matters: the machine is prepared, then the value is written, then the
// result is taken. A refused write is tested by expecting the value that stood before it.
void CheckWrites(const std::vector<WriteCase>& cases, bool mill = true)
{
    for (const WriteCase& c : cases)
    {
        TempFolder dir;
        DroMachine m(dir.Path(), mill);
        if (c.prepare) c.prepare(m);
        m.Set(c.number, c.value);
        EXPECT_NEAR(c.result(m), c.expected, 1e-9) << "DRO " << c.number << ": " << c.what;
    }
}

// Rows 1 to 218. A number listed twice shows two branches of the same row, typically the plain
// value and the case where a divisor or a mode switch makes it read something else.
TEST(DROValues, SystemRowsRead)
{
    CheckReads({
        {1, [](auto& m) { m.engine->JogSlide = 0.3; }, 0.3},
        {2, [](auto& m) { m.block->KernelHz = 45000; }, 45000},
        {2, [](auto& m) { m.engine->BuiltInDriver = false; }, 888888},
        {3, [](auto& m) { m.setup->JogSpeed = 0.5; }, 50},
        {4,
         [](auto& m)
         {
             // DRO 4 gives the minimum, -1. The maximum is set too, so that the pair describes a
             // real extent, unlike the inverted pair below.
             m.engine->Job.ExtentsMin[0] = -1;
             m.engine->Job.ExtentsMax[0] = 5;
         },
         -1},
        {15, [](auto& m) { m.engine->Job.ExtentsMax[5] = 7; }, 7},
        // A loaded program whose path is not drawn yet has no extents.
        {10,
         [](auto& m)
         {
             // A minimum above its maximum marks an extent that nothing has been added to. DRO 10
             // must turn that into 0 and not show -9999.
             m.engine->Job.ExtentsMin[0] = 9999;
             m.engine->Job.ExtentsMax[0] = -9999;
         },
         0},
        {16, [](auto& m) { m.setup->ShiftX = 0.5; }, 0.5},
        {21, [](auto& m) { m.setup->ShiftC = 9; }, 9},
        {22, [](auto& m) { QueueMoves(m, 2); }, 2},
        {23, [](auto& m) { m.engine->Planner.SetVelocityScale(0.8); }, 0.8},
        {24, [](auto& m) { m.engine->PwmBaseHz = 5000; }, 5000}, // Hz, as the spindle page shows it
        {24, [](auto& m) { m.engine->PwmBaseHz = 0; }, 0},
        {25, [](auto& m) { m.engine->ThcSpeed = 40; }, 40},
        {26, [](auto& m) { m.block->ThcOffset = 500; }, 0.5},
        {26,
         [](auto& m)
         {
             m.block->ThcOffset = 500;
             // The row above divides 500 steps by 1000 steps per unit and reads 0.5. With no steps
             // per unit there is nothing to divide by, and the DRO reads 0.
             m.engine->StepsPerUnit[AxisZ] = 0;
         },
         0},
        {27, [](auto& m) { m.engine->ThcHighLimit = 1.5; }, 1.5},
        {28, [](auto& m) { m.engine->Fill.SlotsWrittenLastTick = 2000; }, 50},
        // Encoder 1 in work coordinates with the built-in driver, raw without it.
        {29,
         [](auto& m)
         {
             // The encoder position less the total offset and the tool's X offset: 10 - 2 - 0.5 =
             // 7.5.
             m.engine->Encoders.Position[0] = 10;
             m.setup->TotalOffset[0] = 2;
             m.setup->ToolOffsetX = 0.5;
         },
         7.5},
        {31,
         [](auto& m)
         {
             // On Z the tool length takes the place of the X tool offset: 10 - 1 = 9.
             m.engine->Encoders.Position[2] = 10;
             m.setup->ToolLengthZ = 1;
         },
         9},
        {30,
         [](auto& m)
         {
             // Without the built-in driver the offset of 2 is left out, so the reading is 10 and
             // not 8.
             m.engine->BuiltInDriver = false;
             m.engine->Encoders.Position[1] = 10;
             m.setup->TotalOffset[1] = 2;
         },
         10},
        {32, [](auto& m) { m.setup->ToolLengthZ = 1.25; }, 1.25},
        {38, [](auto& m) { m.engine->Homing.HomePosition[5] = 3; }, 3},
        {39, [](auto& m) { m.engine->Spindle.MeasuredSpeed = 990; }, 990},
        {40,
         [](auto& m)
         {
             // The driver's word is divided by the clock value: 3000 / 1000 = 3. The next row
             // leaves the clock at its starting value and must read 0.
             m.block->DroSettableValue = 3000;
             m.block->CpuHz = 1000;
         },
         3},
        {40, [](auto& m) { m.block->DroSettableValue = 3000; }, 0}, // no clock value yet
        {41, nullptr, 0.25},
        {42, nullptr, 2.0},
        {43, nullptr, 0.5},
        {44, nullptr, 0.03},
        {45, [](auto& m) { m.engine->OffsetOptionValue = 0.1; }, 0.1},
        {46, nullptr, 2},
        {47, nullptr, 1.5},
        {47, [](auto& m) { m.setup->FixtureIndex = 0; }, 0},
        {53, [](auto& m) { m.engine->CpuMHz = 2400; }, 2400},
        {54, [](auto& m) { m.engine->SafeZHeight = 1; }, 1},
        {55,
         [](auto& m)
         {
             // FeedRate is kept per second and the DRO shows it per minute with the override
             // applied: 0.5 * 60 * 150 / 100 = 45.
             m.engine->FeedRate = 0.5;
             m.engine->FeedOverride = 150;
         },
         45},
        {56, [](auto& m) { m.engine->Pulley = 3; }, 4},
        {57, [](auto& m) { m.engine->PulleyMaxSpeed[3] = 2400; }, 2400},
        {58,
         [](auto& m)
         {
             // Path velocity over requested speed gives the feed per revolution. The 0.00001 added
             // to the speed keeps the divisor above zero, and the expected value has to carry it
             // because it shifts the result by about 1e-9.
             m.engine->Spindle.On = true;
             m.engine->Spindle.RequestedSpeed = 1000;
             m.engine->PathVelocity = 100;
         },
         100 / (1000 + 0.00001)},
        {58, [](auto& m) { m.engine->PathVelocity = 100; }, 0}, // spindle off
        {58,
         [](auto& m)
         {
             // With the speed at 0 the quotient is 100 / 0.00001, or ten million. The row reads 0
             // for such a figure.
             m.engine->Spindle.On = true;
             m.engine->PathVelocity = 100; // speed 0: far above 10000 per revolution
         },
         0},
        {59, [](auto& m) { m.setup->Scale[0] = 2; }, 2},
        {65, [](auto& m) { m.engine->ThcLowLimit = -0.5; }, -0.5},
        {66, [](auto& m) { m.engine->IndexAngle = 90; }, 90},
        {67, [](auto& m) { m.block->DriverReportB[0] = 11; }, 11},
        {68, nullptr, 0},
        {69, [](auto& m) { m.block->IndexDelay = 12; }, 12},
        {70, [](auto& m) { m.block->DriverReportB[1] = 13; }, 13},
        {71, [](auto& m) { m.block->SpindleIndexCount = 14; }, 14},
        {72, [](auto& m) { m.block->DriverReportA = 15; }, 15},
        {73, [](auto& m) { m.block->DriverReportB[2] = 16; }, 16},
        {74, [](auto& m) { m.engine->SpindleOverride = 1.2; }, 120},
        {75, [](auto& m) { m.setup->ToolPathDroValue = 4; }, 4},
        {77, [](auto& m) { m.engine->LaserGrid[1] = 0.2; }, 0.2},
        {78, [](auto& m) { m.engine->Run.LoopCount = 3; }, 2},
        {79, [](auto& m) { m.engine->Run.LoopZStep = 0.1; }, 0.1},
        {80, [](auto& m) { m.engine->InhibitDepth = -1; }, -1},
        {81, [](auto& m) { m.block->OemSignedValue = -1; }, -1},
        {82, nullptr, 60},
        {85, [](auto& m) { m.engine->MachinePosition[2] = -3; }, -3},
        {89, nullptr, 180},
        {90, [](auto& m) { m.block->SpindleIndexValue = -5; }, -5},
        {95, nullptr, -4},
        {99, [](auto& m) { m.engine->Spindle.OutputRatio = 0.7; }, 0.7},
        {100, [](auto& m) { m.engine->Encoders.Position[3] = 4; }, 4},
        {101, [](auto& m) { m.engine->Encoders.Position[4] = 5; }, 5},
        {102, [](auto& m) { m.engine->Encoders.Position[5] = 6; }, 6},
        {103, nullptr, 0},
        {104, nullptr, 1000},
        {106, nullptr, 3},
        {108, [](auto& m) { m.setup->DiameterMode = 1; }, 0.5},
        {110, [](auto& m) { m.setup->DiameterMode = 1; }, 0.02},
        {111, nullptr, 0.02},
        {112, nullptr, 45},
        {114, nullptr, 0},
        {118, [](auto& m) { m.setup->RotationAngle = 30; }, 30},
        {119, [](auto& m) { m.engine->LaserGrid[2] = 0.3; }, 0.3},
        {121, [](auto& m) { m.engine->PulleyMinSpeed[3] = 100; }, 100},
        {128,
         [](auto& m)
         {
             // The difference between encoder and machine position: 5 - 4.5 = 0.5.
             m.engine->Encoders.Position[1] = 5;
             m.engine->MachinePosition[1] = 4.5;
         },
         0.5},
        {130,
         [](auto& m)
         {
             // Divided by the clock in MHz: 2000 / 1000 = 2. As with DRO 40, the row after this
             // one has no clock value and reads 0.
             m.block->DriverStatusValue = 2000;
             m.engine->CpuMHz = 1000;
         },
         2},
        {130, [](auto& m) { m.block->DriverStatusValue = 2000; }, 0},
        {132, [](auto& m) { m.block->Axes[AxisSpindle].ProbeTarget = 77; }, 77},
        {133, nullptr, 20},
        {136, [](auto& m) { m.block->Axes[AxisZ].Position = -1234; }, -1234},
        {145, [](auto& m) { m.block->EncoderChannels[5].Count = 321; }, 321},
        {146, [](auto& m) { m.engine->ModbusInputWords[0] = -3; }, -3},
        {150, nullptr, 100},
        {161, nullptr, -100},
        {163, nullptr, 0},
        {164, [](auto& m) { m.setup->PosX = 1.1; }, 1.1},
        {165, [](auto& m) { m.setup->PosZ = 2.2; }, 2.2},
        {166, [](auto& m) { m.engine->Planner.SetPositionRaw(3.3, 4.4, 0, 0, 0, 0); }, 3.3},
        {167, [](auto& m) { m.engine->Planner.SetPositionRaw(3.3, 4.4, 0, 0, 0, 0); }, 4.4},
        {169, [](auto& m) { m.setup->SpindleSpeed = 1200; }, 1200},
        {173, [](auto& m) { m.engine->EncoderWorkPosition[3] = 8; }, 8},
        {178,
         [](auto& m)
         {
             m.engine->MachinePosition[0] = 5;
             m.setup->WorkX = 2;
         },
         3},
        {180,
         [](auto& m)
         {
             // Machine position less work origin and tool length: 5 - 1 - 0.5 = 3.5.
             m.engine->MachinePosition[2] = 5;
             m.setup->WorkZ = 1;
             m.setup->ToolLengthZ = 0.5;
         },
         3.5},
        {186,
         [](auto& m)
         {
             // The same figures as for DRO 180, with the shift taken off as well: 3.5 - 0.25 =
             // 3.25.
             m.engine->MachinePosition[2] = 5;
             m.setup->WorkZ = 1;
             m.setup->ToolLengthZ = 0.5;
             m.setup->ShiftZ = 0.25;
         },
         3.25},
        {192, [](auto& m) { m.engine->G28Home[2] = 1; }, 1},
        {199, [](auto& m) { m.engine->DistanceToGo[3] = 2; }, 2},
        {202,
         [](auto& m)
         {
             // The speed asked for times the override: 1000 * 1.2 = 1200. Writing this DRO works
             // the other way and sets the override.
             m.setup->SpindleSpeed = 1000;
             m.engine->SpindleOverride = 1.2;
         },
         1200},
        {203, [](auto& m) { m.engine->PulleyReversed[3] = true; }, 1},
        {204, [](auto& m) { m.setup->ToolOffsetX = 0.1; }, 0.1},
        {205,
         [](auto& m)
         {
             // Here the work origin is added to the encoder position, 3 + 1 = 4, where the
             // position rows above subtract it. The write to DRO 206 further down relies on the
             // same sign.
             m.engine->Encoders.Position[0] = 3;
             m.setup->WorkX = 1;
         },
         4},
        {205,
         [](auto& m)
         {
             m.engine->Encoders.Position[0] = 3;
             m.setup->WorkX = 1;
             // The raw switch drops the origin from the reading, so 3 comes back in place of 4.
             m.engine->ShowRawEncoders = true;
         },
         3},
        {209,
         [](auto& m)
         {
             m.engine->Encoders.Position[1] = 3;
             m.setup->WorkY = 1;
             // DRO 209 does not follow the raw switch: it reads 3 + 1 = 4 with the switch on.
             m.engine->ShowRawEncoders = true;
         },
         4},
        // The path's extents widened by the position at load.
        {211,
         [](auto& m)
         {
             // The position at load, 1, already lies between -2 and 4, so the minimum stays at -2.
             m.engine->Job.PositionAtLoad[0] = 1;
             m.engine->Job.ExtentsMin[0] = -2;
             m.engine->Job.ExtentsMax[0] = 4;
         },
         -2},
        {214,
         [](auto& m)
         {
             // The position at load, 6, lies beyond the path's maximum of 4 and becomes the
             // maximum.
             m.engine->Job.PositionAtLoad[0] = 6;
             m.engine->Job.ExtentsMin[0] = -2;
             m.engine->Job.ExtentsMax[0] = 4;
         },
         6},
        {216,
         [](auto& m)
         {
             // With an empty path extent only the position at load counts, so the result is 2 and
             // the -9999 does not show through.
             m.engine->Job.PositionAtLoad[2] = 2;
             m.engine->Job.ExtentsMin[2] = 9999;
             m.engine->Job.ExtentsMax[2] = -9999;
         },
         2},
        {217, nullptr, 1},
        {218, nullptr, 999.9},
    });
}

// Rows 800 to 841. The axis rows choose between several sources, so the tests give each source a
// different value and switch between them.
TEST(DROValues, ScreenRowsRead)
{
    CheckReads({
        {800, [](auto& m) { m.engine->WorkPosition[0] = 1.5; }, 1.5},
        {801,
         [](auto& m)
         {
             // A rotation angle other than 0 makes the axis row read RotatedXY. The plain work
             // position is set to a different value so that a wrong source shows up.
             m.engine->WorkPosition[1] = 1.5;
             m.engine->RotatedXY[1] = 2.5;
             m.setup->RotationAngle = 30;
         },
         2.5},
        {801,
         [](auto& m)
         {
             m.engine->WorkPosition[1] = 1.5;
             m.engine->RotatedXY[1] = 2.5;
             m.setup->RotationAngle = 30;
             // ShowUnrotated wins over the angle and brings back the plain work position, 1.5.
             m.engine->ShowUnrotated = true;
         },
         1.5},
        {805,
         [](auto& m)
         {
             m.engine->DistanceToGo[5] = 9;
             // In this mode the axis row shows the distance to go in place of the position.
             m.engine->ShowDistanceToGo = true;
         },
         9},
        {808, [](auto& m) { m.engine->AxisVelocity[2] = 60; }, 60},
        {812, nullptr, 0},
        {813, [](auto& m) { m.engine->PathVelocity = 33; }, 33},
        {814, nullptr, 0},
        {816, [](auto& m) { m.block->CurrentLine = 42; }, 42},
        {817,
         [](auto& m)
         {
             // On a mill DRO 817 shows the speed as programmed, 1000, and ignores the override.
             // The lathe test below expects 1500 from the same two settings.
             m.setup->SpindleSpeed = 1000;
             m.engine->SpindleOverride = 1.5;
         },
         1000},
        {818, [](auto& m) { m.engine->FeedRate = 0.5; }, 30},
        {819, [](auto& m) { m.setup->ActiveMotion = 810; }, 81},
        {820, nullptr, 0},
        {821, [](auto& m) { m.engine->FeedOverride = 80; }, 80},
        {822, nullptr, 0.5},
        {823, nullptr, 2.0},
        {824, nullptr, 3},
        {826, [](auto& m) { m.engine->RotaryRadius[1] = 2; }, 2},
        {828, nullptr, 0.001},
        {829, nullptr, 0},
        {831, [](auto& m) { m.setup->WorkY = 0.7; }, 0.7},
        {841, [](auto& m) { m.block->Axes[AxisC].ProbeLatch = -99; }, -99},
    });
}

// The rows that read differently on a lathe. The trailing false builds each machine in Turn mode.
TEST(DROValues, LatheRowsRead)
{
    CheckReads(
        {
            // Spindle speed with the override on a lathe.
            {817,
             [](auto& m)
             {
                 m.setup->SpindleSpeed = 1000;
                 m.engine->SpindleOverride = 1.5;
             },
             1500},
            // Feed: programmed while nothing is queued, else actual, per revolution in
            // G95 with the spindle on.
            {818, [](auto& m) { m.engine->FeedRate = 0.5; }, 30},
            {818,
             [](auto& m)
             {
                 // One queued move is enough to switch DRO 818 from the programmed feed to the
                 // measured path velocity.
                 QueueMoves(m, 1);
                 m.engine->PathVelocity = 12;
             },
             12},
            {818,
             [](auto& m)
             {
                 // All four conditions are needed for a feed per revolution: a queued move, a path
                 // velocity, FeedKind 2 and a running spindle. The result is 12 / 600, about 0.02,
                 // with the same small term in the divisor as DRO 58.
                 QueueMoves(m, 1);
                 m.engine->PathVelocity = 12;
                 m.setup->FeedKind = 2;
                 m.engine->Spindle.On = true;
                 m.engine->Spindle.RequestedSpeed = 600;
             },
             12 / (600 + 0.00001)},
        },
        false);
}

// Covers the edges of the number ranges: the first and last number that work, their neighbours
// outside, and numbers far from any range.
TEST(DROValues, NumbersOutsideTheRangesReadZeroAndIgnoreWrites)
{
    TempFolder dir;
    DroMachine m(dir.Path());
    // Each entry holds its own index plus a half, so a reading off by one entry cannot pass: 1254
    // has to give 254.5.
    for (int i = 0; i < 256; ++i)
        m.engine->UserValues[i] = i + 0.5;
    // Negative words show whether the sign survives. Read as unsigned, the -3 in entry 3 would
    // come out as 65533.
    for (int i = 0; i < 64; ++i)
        m.engine->ModbusInputWords[i] = static_cast<int16_t>(-i);

    EXPECT_EQ(m.Get(1000), 0.5);
    EXPECT_EQ(m.Get(1254), 254.5);
    EXPECT_EQ(m.Get(903), -3.0); // signed
    EXPECT_EQ(m.Get(963), -63.0);
    for (int n : {-5, 0, 219, 600, 601, 606, 799, 842, 900, 964, 999, 1255, 70000})
        EXPECT_EQ(m.Get(n), 0.0) << n;

    m.Set(1254, 7.25);
    EXPECT_EQ(m.engine->UserValues[254], 7.25);
    m.Set(1255, 7.25); // the script function reaches entry 255, the registry does not
    EXPECT_EQ(m.engine->UserValues[255], 255.5);
    // The input words can be read through these numbers but not written, so entry 3 keeps its -3.
    m.Set(903, 100);
    EXPECT_EQ(m.engine->ModbusInputWords[3], -3);
    // A NaN is dropped before it reaches the table, and entry 0 keeps 0.5.
    m.Set(1000, std::nan(""));
    EXPECT_EQ(m.engine->UserValues[0], 0.5);
}

// The rows tell three answers apart. Some settings pull a bad value to the nearest limit (THC
// speed 200 becomes 100), some refuse it and keep the old one (jog 101 leaves 1.0), and some cut
// off the fraction (index angle 45.7 becomes 45). Pulley 15.5 is refused although it would
// truncate to 15, so there the range is checked before the fraction goes.
TEST(DROValues, SystemRowsWrite)
{
    // Wraps an accessor as a Result, which turns the int, bool or size_t it returns into the
    // double that CheckWrites compares.
    auto e = [](auto get) { return Result(get); };
    // Several rows work in converted units. 1000 Hz PWM is 25 kernel periods, which puts the
    // kernel at 25000 Hz: the cap is 25000 / 6 = 4166 and the 5 Hz floor is 5000 periods. The
    // upper THC limit goes to the driver in steps with the Z offset added, (2 + 0.5) * 1000 =
    // 2500. Pulleys count from 1 outside and from 0 inside, so writing 5 stores 4, and 2 repeats
    // store a LoopCount of 3.
    CheckWrites({
        {"stores", 1, 0.2, e([](auto& m) { return m.engine->JogSlide; }), 0.2},
        {"jog percent", 3, 50, e([](auto& m) { return m.setup->JogSpeed; }), 0.5},
        {"jog 0 refused", 3, 0, e([](auto& m) { return m.setup->JogSpeed; }), 1.0},
        {"jog above 100 refused", 3, 101, e([](auto& m) { return m.setup->JogSpeed; }), 1.0},
        {"read-only", 2, 5, e([](auto& m) { return m.block->KernelHz; }), 0},
        {"PWM 1000 Hz", 24, 1000, e([](auto& m) { return m.engine->PwmBaseHz; }), 1000},
        {"PWM 1000 Hz: 25 kernel periods a cycle", 24, 1000, e([](auto& m) { return m.block->PwmBase; }), 25},
        {"PWM capped at kernel / 6", 24, 1e9, e([](auto& m) { return m.engine->PwmBaseHz; }), 4166},
        {"PWM at least 5 Hz", 24, 1, e([](auto& m) { return m.block->PwmBase; }), 5000},
        {"THC speed clamped", 25, 200, e([](auto& m) { return m.engine->ThcSpeed; }), 100},
        {"THC speed at least 5", 25, 1, e([](auto& m) { return m.engine->ThcSpeed; }), 5},
        {"THC high in steps", 27, 2, e([](auto& m) { return m.block->ThcMax; }), 2500,
         [](auto& m) { m.setup->TotalOffset[AxisZ] = 0.5; }},
        {"THC high leaves low", 27, 2, e([](auto& m) { return m.block->ThcMin; }), -7,
         [](auto& m) { m.block->ThcMin = -7; }},
        {"THC low", 65, -1, e([](auto& m) { return m.engine->ThcLowLimit; }), -1},
        {"encoder 2", 30, 4, e([](auto& m) { return m.engine->Encoders.Position[1]; }), 4},
        {"home X to steps", 33, 1.5, e([](auto& m) { return m.block->RefHomeSteps[0]; }), 1500},
        {"measured speed refused", 39, 900, e([](auto& m) { return m.engine->Spindle.MeasuredSpeed; }), 0},
        {"measured speed with a script measuring", 39, 900,
         e([](auto& m) { return m.engine->Spindle.MeasuredSpeed; }), 900,
         [](auto& m) { m.engine->ExternalSpindleSpeed = true; }},
        {"any value clears", 40, 5, e([](auto& m) { return m.block->DroSettableValue; }), 0,
         [](auto& m) { m.block->DroSettableValue = 9; }},
        {"X offset and G43", 41, 0.75, e([](auto& m) { return m.engine->Tools.Find(3)->XOffset; }), 0.75},
        {"height applies offsets", 42, 3,
         e([](auto& m) { return m.ExecutedLines == std::vector<std::string>{"G43H3"}; }), 1},
        {"diameter does not", 43, 0.6, e([](auto& m) { return m.ExecutedLines.size(); }), 0},
        {"tip radius", 44, 0.04, e([](auto& m) { return m.engine->Tools.Find(3)->TipRadius; }), 0.04},
        {"select fixture", 46, 5, e([](auto& m) { return m.setup->FixtureIndex; }), 5},
        {"fixture 254 refused", 46, 254, e([](auto& m) { return m.setup->FixtureIndex; }), 2},
        {"fixture 0 refused", 46, 0, e([](auto& m) { return m.setup->FixtureIndex; }), 2},
        {"fixture offset by G10", 48, 0.5,
         e([](auto& m) { return m.ExecutedLines == std::vector<std::string>{"G10L2P2Y0.5000"}; }), 1},
        {"fixture offset marks changed", 48, 0.5, e([](auto& m) { return m.engine->FixturesChanged; }), 1},
        {"pulley", 56, 5, e([](auto& m) { return m.engine->Pulley; }), 4},
        {"pulley 15", 56, 15, e([](auto& m) { return m.engine->Pulley; }), 14},
        {"pulley 15.5 refused", 56, 15.5, e([](auto& m) { return m.engine->Pulley; }), 3},
        {"pulley 0.5 refused", 56, 0.5, e([](auto& m) { return m.engine->Pulley; }), 3},
        {"scale", 61, 2, e([](auto& m) { return m.setup->Scale[2]; }), 2},
        {"index angle", 66, 45.7, e([](auto& m) { return m.engine->IndexAngle; }), 45},
        {"index angle 360 refused", 66, 360, e([](auto& m) { return m.engine->IndexAngle; }), 0},
        {"spindle override", 74, 150, e([](auto& m) { return m.engine->SpindleOverride; }), 1.5},
        {"override re-applies the speed asked", 74, 150,
         e([](auto& m) { return m.engine->Spindle.RequestedSpeed; }), 1200,
         [](auto& m) { m.engine->AskSpindleSpeed(m.setup->SpindleSpeed = 800); }},
        {"tool path value rebuilds", 75, 2, e([](auto& m) { return m.engine->ToolPathRegenerations; }), 1},
        {"laser grid Y in steps", 77, 0.25, e([](auto& m) { return m.block->AxisScaledValue[1]; }), 250},
        {"laser grid A in steps", 119, 0.5, e([](auto& m) { return m.block->AxisScaledValue[2]; }), 500},
        {"repeats", 78, 2, e([](auto& m) { return m.engine->Run.LoopCount; }), 3},
        {"plunge clamped", 82, 150, e([](auto& m) { return m.engine->PlungeLimit; }), 100},
        {"machine position", 84, 2, e([](auto& m) { return m.engine->MachinePosition[1]; }), 2},
        {"blend 200 refused", 89, 200, e([](auto& m) { return m.engine->Planning.BlendFactor; }), 180},
        {"Z inhibit depth", 80, -2.5, e([](auto& m) { return m.engine->InhibitDepth; }), -2.5},
        {"Z inhibit depth 1e300 refused", 80, 1e300, e([](auto& m) { return m.engine->InhibitDepth; }), 0},
        {"G73 rise", 91, 0.5, e([](auto& m) { return m.setup->G73Pullback; }), 0.5},
        {"G73 rise into the hole refused", 91, -0.5, e([](auto& m) { return m.setup->G73Pullback; }), 0.1},
        {"a refused G73 rise says why on the status line", 91, 1e300,
         e([](auto& m)
           {
               // CheckWrites compares doubles, so the text comparison is folded into 1 or 0. The
               // whole message must match, including the way the number is printed and the full
               // stop.
               return m.engine->StatusLine() == "G73 pull-back 1e+300 refused: it must be from 0 to 2147483647."
                          ? 1.0
                          : 0.0;
           }),
         1},
        {"feed increment 0 refused", 98, 0, e([](auto& m) { return m.engine->FeedInc; }), 5},
        {"encoder 5", 101, 3, e([](auto& m) { return m.engine->Encoders.Position[4]; }), 3},
        {"no encoder 6", 102, 3, e([](auto& m) { return m.engine->Encoders.Position[5]; }), 0},
        {"rapid feed whole", 104, 12.7, e([](auto& m) { return m.engine->RapidFeed; }), 12},
        {"tip direction marks changed", 106, 2, e([](auto& m) { return m.engine->ToolsChanged; }), 1},
        {"X offset halved in diameter mode", 108, 1,
         e([](auto& m) { return m.engine->Tools.Find(3)->XOffset; }), 0.5,
         [](auto& m) { m.setup->DiameterMode = 1; }},
        {"diameter wear halved", 110, 0.04, e([](auto& m) { return m.engine->Tools.Find(3)->DiameterWear; }),
         0.02, [](auto& m) { m.setup->DiameterMode = 1; }},
        {"turret angle", 112, 90, e([](auto& m) { return m.engine->Tools.Find(3)->TurretAngle; }), 90},
        {"look-ahead at most 199", 133, 500, e([](auto& m) { return m.engine->LookAhead; }), 199},
        {"look-ahead at least 1", 133, 0, e([](auto& m) { return m.block->PlannerFillLimit; }), 1},
        {"soft max", 151, 50, e([](auto& m) { return m.engine->SoftMaxUnits[1]; }), 50},
        {"torch volts whole", 168, 120.9, e([](auto& m) { return m.engine->TorchVolts; }), 120},
        {"effective speed", 202, 500, e([](auto& m) { return m.engine->SpindleOverride; }), 0.5,
         [](auto& m) { m.setup->SpindleSpeed = 1000; }},
        {"effective speed without S", 202, 500, e([](auto& m) { return m.engine->SpindleOverride; }), 1},
        {"reversed only on exactly 1", 203, 0.5, e([](auto& m) { return m.engine->PulleyReversed[3]; }), 0,
         [](auto& m) { m.engine->PulleyReversed[3] = true; }},
        {"raw encoder count", 205, 2, e([](auto& m) { return m.block->EncoderChannels[0].Count; }), 2000,
         [](auto& m)
         {
             // In raw mode the written position becomes a count: 2 units * 1000 counts per unit =
             // 2000.
             m.engine->ShowRawEncoders = true;
             m.engine->Encoders.CountsPerUnit[0] = 1000;
         }},
        {"work origin from encoder", 206, 2, e([](auto& m) { return m.setup->WorkY; }), 1.5,
         [](auto& m)
         {
             // The encoder stands at 500 / 1000 = 0.5. For the display to read 2 as encoder plus
             // origin, the origin has to become 2 - 0.5 = 1.5.
             m.block->EncoderChannels[1].Count = 500;
             m.engine->Encoders.CountsPerUnit[1] = 1000;
         }},
        {"work origin from encoder, stored", 206, 2,
         e([](auto& m) { return m.engine->Fixtures.Offset(AxisY, 2); }), 1.5,
         [](auto& m)
         {
             // The same write seen in the fixture table: the new origin must also be stored in
             // fixture 2, the current one, and not only in the origin in force.
             m.block->EncoderChannels[1].Count = 500;
             m.engine->Encoders.CountsPerUnit[1] = 1000;
         }},
        {"no counts per unit: ignored", 206, 2,
         e([](auto& m) { return m.engine->Fixtures.Offset(AxisY, 2); }), 0.25,
         [](auto& m)
         {
             // The offset starts at a value the write could not produce. With 0 counts per unit
             // the count has no position, so the write must leave this 0.25 alone.
             m.engine->Fixtures.SetOffset(AxisY, 2, 0.25);
             m.engine->Encoders.CountsPerUnit[1] = 0;
         }},
        {"read-only", 218, 1, e([](auto& m) { return m.Get(218); }), 999.9},
    });
}

TEST(DROValues, SafeZIsWrittenToTheProfile)
{
    TempFolder dir;
    DroMachine m(dir.Path());
    m.Set(54, 1.25);
    EXPECT_EQ(m.engine->SafeZHeight, 1.25);
    // The write reaches the profile at once and as text, with no separate save step.
    EXPECT_EQ(m.profile->GetString("Preferences", "m_SafeZ", ""), "1.25");
}

// One safe Z height: a DRO 54 write, a script or G99.1 P in the unit in force, the
// setup-unit copy the profile keeps and the units change all agree.
TEST(DROValues, SafeZHeightStaysOneFactThroughAUnitsChange)
{
    TempFolder dir;
    DroMachine m(dir.Path());
    MotionEngine& e = *m.engine;
    // The figures below are worked out for a millimetre setup, so the test stops here if the rig
    // starts in another unit.
    ASSERT_EQ(e.SetupUnits, 0); // millimetres
    m.Set(54, 25.4);
    EXPECT_EQ(e.SafeZConfig, 25.4);

    // The unit in the block is changed first and RescaleForUnits then brings the engine's values
    // over to it. 25.4 mm must then read as 1 inch.
    m.block->CurrentUnits = 1; // G20
    e.RescaleForUnits();
    EXPECT_DOUBLE_EQ(m.Get(54), 1.0);
    // Typed in inches, kept in millimetres: 2 * 25.4 = 50.8, both in SafeZConfig and in the
    // profile text.
    m.Set(54, 2.0); // inch
    EXPECT_DOUBLE_EQ(e.SafeZConfig, 50.8);
    EXPECT_EQ(m.profile->GetString("Preferences", "m_SafeZ", ""), "50.8");

    // What the interpreter hands back (G99.1 P) is taken the same way.
    e.InterpHost.SafeZHeight = 0.5;
    // TakeInterpreterState has to treat the 0.5 as inches, the unit in force, and store 0.5 * 25.4
    // = 12.7.
    e.TakeInterpreterState();
    EXPECT_DOUBLE_EQ(e.SafeZConfig, 12.7);

    m.block->CurrentUnits = 0; // G21
    e.RescaleForUnits();
    // Back in millimetres the height given by the interpreter reads 12.7, so neither the 25.4 nor
    // the 50.8 written earlier has come back.
    EXPECT_DOUBLE_EQ(m.Get(54), 12.7);
}

// The G28 home is kept in the machine's unit; in G20 its X, Y and Z read and are written
// in inches, as the G28 move takes them, and A stays in degrees.
TEST(DROValues, G28HomeStandsInTheUnitInForce)
{
    TempFolder dir;
    DroMachine m(dir.Path());
    MotionEngine& e = *m.engine;
    ASSERT_EQ(e.SetupUnits, 0); // millimetres
    // Three lengths and one angle. The lengths are chosen to come out as round inches, and the 90
    // must come through the units change untouched.
    const double home[4] = {25.4, 50.8, -12.7, 90.0};
    std::copy(home, home + 4, e.G28Home);
    EXPECT_DOUBLE_EQ(m.Get(190), 25.4);
    m.block->CurrentUnits = 1; // G20
    e.RescaleForUnits();
    const double inches[4] = {1.0, 2.0, -0.5, 90.0};
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(m.Get(190 + i), inches[i]) << 190 + i;
    // Written in inches and kept in millimetres, -1 * 25.4. The A value after it is an angle and
    // is stored as typed.
    m.Set(192, -1.0);
    EXPECT_DOUBLE_EQ(e.G28Home[2], -25.4);
    m.Set(193, 45.0);
    EXPECT_DOUBLE_EQ(e.G28Home[3], 45.0);
    m.block->CurrentUnits = 0; // G21
    e.RescaleForUnits();
    // The stored value never moved, only the unit it is shown in, so the Z written in inches reads
    // -25.4 here.
    EXPECT_DOUBLE_EQ(m.Get(192), -25.4);
}

// The same write gives 1.5 on a mill, in SystemRowsWrite. On a lathe it has to leave the override
// at 1.
TEST(DROValues, SpindleOverrideIsMillOnly)
{
    TempFolder dir;
    DroMachine lathe(dir.Path(), false);
    lathe.Set(74, 150);
    EXPECT_EQ(lathe.engine->SpindleOverride, 1.0);
}

// Writes undo what the reading rows do: 30 per minute is stored as 0.5 per second, and motion 1 as
// 10. The rapid rows separate the override that is stored from the scale the planner is asked for:
// during a rapid, 150 is stored but not passed on, while 50 slows the planner at once.
TEST(DROValues, ScreenRowsWrite)
{
    auto e = [](auto get) { return Result(get); };
    CheckWrites({
        {"current line", 816, 17.9, e([](auto& m) { return m.block->CurrentLine; }), 17},
        {"spindle speed", 817, 1500, e([](auto& m) { return m.engine->Spindle.RequestedSpeed; }), 1500},
        {"feed per second", 818, 30, e([](auto& m) { return m.engine->FeedRate; }), 0.5},
        {"feed set flag", 818, 30, e([](auto& m) { return m.engine->FeedSet; }), 1},
        {"motion mode", 819, 1, e([](auto& m) { return m.setup->ActiveMotion; }), 10},
        {"override", 821, 150, e([](auto& m) { return m.engine->Planner.GetRequestedScale(); }), 1.5},
        {"override 0 refused", 821, 0, e([](auto& m) { return m.engine->FeedOverride; }), 100},
        {"override at the maximum refused", 821, 300, e([](auto& m) { return m.engine->FeedOverride; }), 100},
        {"a refused override says why on the status line", 821, 300,
         e([](auto& m)
           {
               // This message has no full stop at the end, and the comparison covers the whole
               // line, so the two must change together.
               return m.engine->StatusLine() == "Feed override 300 % refused: it must be from 0.01 % to below 300 %"
                          ? 1.0
                          : 0.0;
           }),
         1},
        {"override during a rapid stored", 821, 150, e([](auto& m) { return m.engine->FeedOverride; }), 150,
         [](auto& m) { m.engine->RapidMode = true; }},
        {"but not applied", 821, 150, e([](auto& m) { return m.engine->Planner.GetRequestedScale(); }), 1,
         [](auto& m) { m.engine->RapidMode = true; }},
        {"lowering during a rapid applies", 821, 50,
         e([](auto& m) { return m.engine->Planner.GetRequestedScale(); }), 0.5,
         [](auto& m) { m.engine->RapidMode = true; }},
        {"second override mode stores only", 821, 150,
         e([](auto& m) { return m.engine->Planner.GetRequestedScale(); }), 1,
         [](auto& m) { m.engine->OverMode2 = true; }},
        {"diameter", 822, 0.7, e([](auto& m) { return m.engine->Tools.Find(3)->Diameter; }), 0.7},
        {"height", 823, 1.7, e([](auto& m) { return m.engine->Tools.Find(3)->Height; }), 1.7},
        {"rotary radius", 827, 3, e([](auto& m) { return m.engine->RotaryRadius[2]; }), 3},
        {"jog increment", 828, 0.01, e([](auto& m) { return m.engine->Jog.Increment; }), 0.01},
        {"jog increment 0 refused", 828, 0, e([](auto& m) { return m.engine->Jog.Increment; }), 0.001},
        // The origin in force is stored in the current fixture, which keeps it.
        {"origin in force", 832, 0.3, e([](auto& m) { return m.setup->WorkZ; }), 0.3},
        {"origin stored in the current fixture", 832, 0.3,
         e([](auto& m) { return m.engine->Fixtures.Offset(AxisZ, 2); }), 0.3},
        {"read-only", 836, 5, e([](auto& m) { return m.block->Axes[0].ProbeLatch; }), 0},
    });
}

// Writing an axis DRO does not move the machine. It works out the fixture offset that makes the
// display read the typed value and issues it as a G10 line, so the tests compare the lines
// themselves.
TEST(DROValues, AxisWriteMovesTheWorkOriginThroughG10)
{
    struct Case
    {
        const char* what;
        Prepare prepare;
        std::vector<std::string> lines;
    };
    // The plain case is 5 - 2 = 3. With a shift of 1 and a scale of 2 it is 5 - 2 * 2 - 1 = 0. In
    // diameter mode the 7 equals 2 * (5 - 0.5) - 2. A scale of 0 gives no usable offset, and
    // nothing is issued.
    const Case cases[] = {
        {"G90: the G10 line only", nullptr, {"G10L2P2X3.00000000"}},
        {"G91: framed by G90 and G91",
         [](auto& m) { m.setup->Incremental = 1; },
         {"G90", "G10L2P2X3.00000000", "G91"}},
        {"G92 shift and scale",
         [](auto& m)
         {
             m.setup->ShiftX = 1;
             m.setup->Scale[0] = 2;
         },
         {"G10L2P2X0.00000000"}},
        {"lathe X offset in diameter mode",
         [](auto& m)
         {
             // This machine was built as a mill and is turned into a lathe here, after its
             // construction.
             m.engine->MillMachine = 0;
             m.setup->ToolOffsetX = 0.5;
             m.setup->DiameterMode = 1;
         },
         {"G10L2P2X7.00000000"}},
        {"scale 0: nothing", [](auto& m) { m.setup->Scale[0] = 0; }, {}},
    };
    for (const Case& c : cases)
    {
        TempFolder dir;
        DroMachine m(dir.Path());
        m.engine->MachinePosition[AxisX] = 5.0;
        if (c.prepare) c.prepare(m);
        m.Set(800, 2.0); // the machine stays at X 5 and the display shall read 2
        EXPECT_EQ(m.ExecutedLines, c.lines) << c.what;
        // The changed flag must go with the lines: set when a G10 line went out, clear when the
        // write came to nothing.
        EXPECT_EQ(m.engine->FixturesChanged, !c.lines.empty()) << c.what;
    }

    TempFolder dir;
    DroMachine m(dir.Path());
    // The tool length is taken off on Z: 5 - 1 - 0 = 4.
    m.engine->MachinePosition[AxisZ] = 5.0;
    m.setup->ToolLengthZ = 1.0;
    m.Set(802, 0.0);
    EXPECT_EQ(m.ExecutedLines, std::vector<std::string>{"G10L2P2Z4.00000000"});
}

TEST(DROValues, ToolNumberWriteMakesTheToolCurrent)
{
    {
        TempFolder dir;
        DroMachine m(dir.Path());
        // The fraction is cut off, not rounded: 7.6 selects tool 7. On a mill the length offset
        // then follows through a G43 line.
        m.Set(824, 7.6);
        EXPECT_EQ(m.setup->SpindleTool, 7);
        EXPECT_EQ(m.setup->SelectedTool, 7);
        EXPECT_EQ(m.ExecutedLines, std::vector<std::string>{"G43H7"});
        // Just outside the range, and far outside what an int can hold. Converting 1e12 to int is
        // undefined in C++, so the range has to be checked on the double first.
        for (double out : {255.0, -1.0, 1e12, -1e12})
            m.Set(824, out);
        EXPECT_EQ(m.setup->SpindleTool, 7);
    }
    TempFolder dir;
    // On the lathe the checks are on the interpreter's tool fields: number, tip code, the two
    // radii and the offsets.
    DroMachine m(dir.Path(), false);
    m.Set(824, 3);
    EXPECT_EQ(m.setup->SpindleTool, 3);
    EXPECT_EQ(m.setup->SelectedTool, 3);
    EXPECT_EQ(m.setup->LengthOffsetTool, 3);
    EXPECT_EQ(m.setup->TipCode, 3);
    EXPECT_EQ(m.setup->CompRadius, 0.03);
    EXPECT_EQ(m.setup->NoseRadius, 0.03);
    // The lathe applies the tool's offsets less their wear.
    EXPECT_NEAR(m.setup->ToolOffsetX, 0.24, 1e-12);
    // The height 2.0 less its wear 0.02. The X offset above is 0.25 less the diameter wear 0.01.
    EXPECT_NEAR(m.setup->ToolLengthZ, 1.98, 1e-12);
}

} // namespace

// A number typed into a DRO and entered: the DRO's setting takes it, or the status line refuses
// it aloud, naming the setting, what was typed and the values it takes, and the value in force
// stays. The limits are the registry's own rows and those of the windows that set the same thing (the
// fixture and tool tables hold a million either way; a feed, an increment or a speed is never
// below 0; the override stops short of the machine's maximum).
TEST(DROValues, ATypedValueTheSettingCannotHoldIsRefusedAloudAndTheValueStays)
{
    struct Case
    {
        int number;
        double typed;
        // The start of the status line expected on a refusal. A row may give the whole message or
        // only its beginning.
        const char* says; // empty: taken
    };
    const Case cases[] = {
        {818, 12.5, ""},
        {818, -5, "Feed rate: \"-5\" is refused; it must be a number above 0 up to 600000000 per minute."},
        {818, 0, "Feed rate: \"0\" is refused"},
        {818, 6.00000001e8, "Feed rate: \"600000001\" is refused"},
        {828, 0.5, ""},
        {828, 0, "Jog increment: \"0\" is refused; it must be a number above 0 up to 1000000."},
        {828, -1, "Jog increment: \"-1\" is refused"},
        {828, 1000001, "Jog increment: \"1000001\" is refused"},
        {821, 249.99, ""},
        {821, 250, "Feed override %: \"250\" is refused; it must be a number from 0.01 to below 250"},
        {821, 0, "Feed override %: \"0\" is refused"},
        {817, 12.5, ""},
        {817, -5, "Spindle speed: \"-5\" is refused; it must be a number from 0 to 2147483647."},
        {800, -999990, ""},
        {800, 3e6,
         "X: \"3000000\" is refused; it must be a number from -999997 to 1000003 (the work offset it "
         "gives is held to 1000000 either way, as the fixture table holds it)."},
        {47, -1000001,
         "X fixture offset: \"-1000001\" is refused; it must be a number from -1000000 to 1000000 "
         "(as the fixture table holds it)."},
        {823, 1e6, ""},
        {46, 254, "Fixture: \"254\" is refused; it must be a whole number from 1 to 253."},
        {46, 2.5, "Fixture: \"2.5\" is refused"},
        {816, 5,
         "Current line: \"5\" is refused; it must be a whole number from 0 to 0 (a line of the program "
         "loaded)."},
        {83, 12.5, "Machine X: \"12.5\" is not taken; this DRO shows it, typing does not set it."},
        {813, 1, "Actual feed rate: \"1\" is not taken"},
        {1254, -1e200, ""},
    };
    for (const Case& c : cases)
    {
        TempFolder dir;
        DroMachine m(dir.Path());
        // Set to a figure of its own so that the refusal text has to quote this machine's maximum,
        // not a fixed number: 249.99 is taken and 250 is not.
        m.engine->MaxFeedOverride = 250;
        // X stands at 3 in machine coordinates: a typed X gives the offset 3 less it.
        m.engine->MachinePosition[AxisX] = 3.0;
        // Read after the preparation and before the typing, as the value a refusal has to leave in
        // place.
        const double before = m.Get(c.number);
        // A marker: a value that is taken must leave the status line as it was, and a refusal must
        // replace it.
        m.engine->SetStatus(" ");
        const bool taken = m.engine->DROs.EnterTyped(c.typed, c.number);
        const std::string status = m.engine->StatusLine();
        // Tags the checks below with the row, since one loop body serves the whole table.
        SCOPED_TRACE("DRO " + std::to_string(c.number) + " typed " + std::to_string(c.typed));
        if (*c.says == 0)
        {
            EXPECT_TRUE(taken) << status;
            EXPECT_EQ(status, " ");
            continue;
        }
        EXPECT_FALSE(taken);
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(status.rfind(c.says, 0), 0u) << status;
        EXPECT_EQ(m.Get(c.number), before) << "the value in force stays";
        EXPECT_TRUE(m.ExecutedLines.empty()) << "no offset was written";
    }
}

// Every DRO number, written: a number whose entry says the DRO only shows its value changes
// nothing any DRO reads when written, so refusing what is typed into it drops nothing; every
// other number changes what some DRO reads (or is named here). So no DRO takes a typed number
// in silence and no typed number is refused that the registry would have set.
TEST(DROValues, ADroThatOnlyShowsItsValueIsOneWhoseWriteChangesNothing)
{
    // Writes whose effect no DRO reads back at once: the next position update or tick sets the
    // value again, or it lands where no row reads it.
    const std::map<int, const char*> unread = {
        {40, "clears a word of the driver, which reads 0 without the built-in driver"},
        {24, "the frequency reads back through the whole divider it sets: one more hertz may read as before"},
        {816, "with no program loaded the only line is line 0"},
    };
    testing_support::RunRig m;
    MotionEngine& e = *m.engine;
    // Without counts per unit a write to an encoder's work origin is ignored, and those numbers
    // would wrongly appear to set nothing.
    for (int axis = 0; axis < 3; ++axis)
        e.Encoders.CountsPerUnit[axis] = 1000.0;
    std::vector<int> numbers;
    for (int n = 1; n <= 218; ++n)
        numbers.push_back(n);
    for (int n = 800; n <= 841; ++n)
        numbers.push_back(n);
    // Numbers with no row behind them are included as well: they too must have an entry and must
    // change nothing when written.
    for (int n : {601, 606, 901, 963, 1000, 1254, 1255, 70000})
        numbers.push_back(n);
    // What every DRO reads once the machine is at rest: an offset goes through a G10 line,
    // which takes effect once the engine's queues reach it.
    const auto readAll = [&]
    {
        // The queues have to run empty before anything is read. Otherwise the effect of one write
        // could show up in the comparison made for the next number.
        EXPECT_TRUE(m.RunToEnd());
        std::vector<double> v;
        for (int n : numbers)
            v.push_back(e.DROs.GetDROValue(n));
        return v;
    };
    // With no tool in the spindle the tool's lengths read 0, and with tool 1 they read its own.
    for (int tool : {0, 1})
        for (int n : numbers)
        {
            // Set again for each number, because an earlier write, such as the one to DRO 824, may
            // have changed the tool. The rig is shared and its state carries over, which is also
            // why the readings to compare with are taken anew each time.
            e.Setup.SpindleTool = tool;
            const DROValues::Entry entry = e.DROs.EntryOf(n);
            // Holds for numbers without a row too, so a refusal always has a name to give.
            EXPECT_FALSE(entry.Name.empty()) << n;
            const std::vector<double> before = readAll();
            // A value the row takes, unlike the one it reads.
            const double now = e.DROs.GetDROValue(n);
            // One above the present reading guarantees a change if the range allows it. At the top
            // of a range, as with a blend factor of 180 whose limit is 180, it falls back to one
            // above the lower limit.
            const double v = entry.Takes.Accepts(now + 1) ? now + 1 : entry.Takes.Low + 1;
            e.DROs.SetDROValue(v, n);
            // Compared exactly over all the numbers, so a write counts even when it shows only in
            // another DRO. A NaN among the readings would also count as a change.
            const bool changed = readAll() != before;
            if (entry.Sets)
            {
                // A settable number passes by changing a reading, or by being named in the unread
                // table with its reason.
                EXPECT_TRUE(changed || unread.count(n))
                    << "DRO " << n << " (" << entry.Name << ") sets nothing";
            }
            else if ((n < 83 || n > 88) && n != 117) // the next position update or tick sets these again
            {
                EXPECT_FALSE(changed)
                    << "DRO " << n << " (" << entry.Name << ") says it only shows, but a write "
                    << "changed what the DROs read";
            }
        }
}
