/*
 * Feeds raw machine state to the engine by hand and checks what its periodic services make of it.
 * A test writes step counts, flags or codes into the driver block, the interpreter setup or the
 * engine itself, calls one service such as UpdatePositions, UpdateModalStatus or
 * ServiceDriverEvents, and reads back positions, speeds, overrides and display texts. Nothing runs
 * between those calls, so the order of the writes and the call decides the result. The position,
 * throttle and busy tables build a fresh machine per row, so no row inherits state; the other
 * tests keep one machine on purpose, to see what carries over from one call to the next.
 */
#include "engine/MotionEngine.h"
#include "engine/tests/EngineRig.h"

#include "platform/core/Joystick.h"
#include "platform/core/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace
{
using testing_support::TempFolder;

// With 1000 steps per unit a step count reads as thousandths: 12345 steps are 12.345 units.
struct Machine : testing_support::EngineRig
{
    Machine()
    {
        // Taken by reference, so that the assignment reaches the engine's own array and not a
        // copy.
        for (double& s : engine->StepsPerUnit)
            s = 1000.0;
    }
};

TEST(Positions, StepCountsBecomeMachineAndWorkPositions)
{
    struct Case
    {
        const char* what;
        int axis;
        int32_t steps;
        // Runs after the step count is stored and before UpdatePositions, so a row can change
        // whatever the conversion reads.
        std::function<void(Machine&)> set;
        double work;
        double machine;
    };
    // The offsets are subtracted from the machine position to give the work position: 12.345 - 2.0
    // = 10.345, and on Z -5.0 - 1.5 = -6.5, while the machine position stays as counted. Roll-over
    // brings a rotary axis into one turn in both values: -30 becomes 330 and 720 becomes 0. An
    // axis with 0 steps per unit must read 0 and not the result of a division by zero.
    const Case cases[] = {
        {"work offset", AxisX, 12345, [](Machine& m) { m.setup->TotalOffset[0] = 2.0; }, 10.345, 12.345},
        {"tool length on Z", AxisZ, -5000, [](Machine& m) { m.setup->ToolLengthZ = 1.5; }, -6.5, -5.0},
        {"tool X offset", AxisX, 1000, [](Machine& m) { m.setup->ToolOffsetX = 0.25; }, 0.75, 1.0},
        {"lathe diameter mode doubles X", AxisX, 1000,
         [](Machine& m)
         {
             // Diameter mode needs the lathe setting too. 1000 steps are a radius of 1.0; the work
             // position shows the diameter 2.0 and the machine position keeps 1.0.
             m.engine->MillMachine = 0;
             m.setup->DiameterMode = 1;
         },
         2.0, 1.0},
        {"diameter mode on a mill does nothing", AxisX, 1000, [](Machine& m) { m.setup->DiameterMode = 1; },
         1.0, 1.0},
        {"slaved A shows 0", AxisA, 9000, [](Machine& m) { m.block->Axes[AxisA].Slaved = 1; }, 0.0, 0.0},
        {"G20 program shown in millimetres", AxisY, 1000,
         [](Machine& m)
         {
             // The conversion applies to both displays: 1000 steps are 1.0, times 25.4. The next
             // row goes the other way, 25400 steps being 25.4, divided by 25.4.
             m.engine->ShowConfiguredUnits = true;
             m.setup->Units = 1;
             m.engine->SetupUnits = 0;
         },
         25.4, 25.4},
        {"G21 program shown in inches", AxisY, 25400,
         [](Machine& m)
         {
             m.engine->ShowConfiguredUnits = true;
             m.setup->Units = 0;
             m.engine->SetupUnits = 1;
         },
         1.0, 1.0},
        {"roll-over of -30", AxisA, -30000, [](Machine& m) { m.engine->RotaryRollover = true; }, 330.0,
         330.0},
        {"roll-over of 720", AxisA, 720000, [](Machine& m) { m.engine->RotaryRollover = true; }, 0.0, 0.0},
        {"roll-over leaves X alone", AxisX, -30000, [](Machine& m) { m.engine->RotaryRollover = true; },
         -30.0, -30.0},
        {"machine coordinates shown", AxisX, 12345,
         [](Machine& m)
         {
             // The offset is set to show that it is ignored: with machine coordinates shown, the
             // work position is also 12.345 and not 10.345.
             m.setup->TotalOffset[0] = 2.0;
             m.engine->ShowMachineCoords = true;
         },
         12.345, 12.345},
        {"no-G92 display: the fixture's offset alone", AxisY, 4000,
         [](Machine& m)
         {
             // Only WorkY comes off here: 4.0 - 1.0 = 3.0. Had the total offset of 1.5 been used,
             // which includes the shift of 0.5, the result would be 2.5.
             m.block->ToolPathOffline = 1;
             m.setup->WorkY = 1.0;
             m.setup->ShiftY = 0.5;
             m.setup->TotalOffset[1] = 1.5;
         },
         3.0, 4.0},
        {"steps per unit not set yet", AxisB, 5000, [](Machine& m) { m.engine->StepsPerUnit[AxisB] = 0; },
         0.0, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Machine m;
        m.block->Axes[c.axis].Position = c.steps;
        c.set(m);
        m.engine->UpdatePositions();
        EXPECT_NEAR(m.engine->WorkPosition[c.axis], c.work, 1e-9);
        EXPECT_NEAR(m.engine->MachinePosition[c.axis], c.machine, 1e-9);
    }
}

TEST(Positions, VelocitiesComeFromTheLastSampleWindow)
{
    Machine m;
    // 100 steps are 0.1 unit in the sample window; the expected 3.0 means a factor of 30 to get a
    // speed.
    m.block->PositionDelta[AxisX] = 100;
    m.engine->UpdatePositions(); // no driver: the simulated driver samples ten times slower
    EXPECT_DOUBLE_EQ(m.engine->AxisVelocity[AxisX], 3.0);

    // With a driver present the factor follows PulseSpeed: the same 0.1 unit now gives 120, a
    // factor of 1200. X still has its delta of 100 from above, so both axes count in the path
    // speed.
    m.engine->DriverPresent = true;
    m.engine->PulseSpeed = 6;
    m.block->PositionDelta[AxisY] = 100;
    m.engine->UpdatePositions();
    EXPECT_DOUBLE_EQ(m.engine->AxisVelocity[AxisX], 120.0);
    EXPECT_NEAR(m.engine->PathVelocity, std::sqrt(2.0) * 120.0, 1e-9);
    // The path speed is about 169.7; the integer feed drops the fraction instead of rounding to
    // 170.
    EXPECT_EQ(m.block->ActualFeed, 169);

    m.engine->PulseSpeed = 9; // unknown: the last factor stays
    m.engine->UpdatePositions();
    EXPECT_DOUBLE_EQ(m.engine->AxisVelocity[AxisX], 120.0);
}

TEST(Positions, ExecutingPositionFollowsTheSlotTheDriverWorksOn)
{
    Machine m;
    // Read and write index differ, so the ring holds slots, and the position is taken from the
    // slot at the read index.
    m.block->RingRead = 7;
    m.block->RingWrite = 9;
    m.engine->SlotPositions[7][2] = -1.25;
    m.engine->UpdatePositions();
    EXPECT_DOUBLE_EQ(m.engine->ExecutingPosition[2], -1.25);

    // Equal indices mean an empty ring, so there is no slot to take the position from. The flag
    // then decides whether the last value is kept or replaced, here by 0.
    m.block->RingRead = 9; // empty ring, planner done
    m.engine->KeepExecutingPosition = true;
    m.engine->UpdatePositions();
    EXPECT_DOUBLE_EQ(m.engine->ExecutingPosition[2], -1.25);
    m.engine->KeepExecutingPosition = false;
    m.engine->UpdatePositions();
    EXPECT_DOUBLE_EQ(m.engine->ExecutingPosition[2], 0.0);
}

TEST(Positions, AxisAccessChecksTheIndex)
{
    Machine m;
    // Index 6 is the last one accepted. Outside 0 to 6 a write is dropped and a read gives 0, so
    // the checks below also look at the neighbouring memory a stray write could have hit.
    m.engine->SetAxisPosition(6, 77);
    EXPECT_EQ(m.engine->GetAxisPosition(6), 77);
    m.engine->SetAxisPosition(7, 5);
    m.engine->SetAxisPosition(-1, 5);
    EXPECT_EQ(m.engine->GetAxisPosition(7), 0);
    EXPECT_EQ(m.engine->GetAxisPosition(-1), 0);
    EXPECT_EQ(m.block->Axes[0].Position, 0);
    EXPECT_EQ(m.block->Inputs[0].Active, 0); // nothing written past the axis records
}

// A machine whose joystick is on and whose feed runs at 100 % with overrides allowed.
struct ThrottleMachine : Machine
{
    ThrottleMachine()
    {
        block->JoyOn = 1;
        setup->OverridesOn = 1;
        setup->JogSpeed = 1.0;
        // Starting from a known scale of 1.0 lets a case tell a scale that was left alone from one
        // set to 0.75 or 1.5.
        engine->Planner.SetVelocityScale(1.0);
    }
    // The tests move the throttle through this object, and the engine's reading follows it. As a
    // member of the derived struct it is built after the engine and destroyed before it.
    platform::FakeJoystick stick;
};

TEST(Throttle, SetsTheJogSpeedOrTheFeedOverrideUnlessPrevented)
{
    struct Case
    {
        const char* what;
        int func;
        uint32_t z;
        std::function<void(ThrottleMachine&)> set;
        double jogSpeed;     // percent
        double feedOverride; // percent
        bool scaled;         // the planner's scale became feedOverride / 100
    };
    const auto none = [](ThrottleMachine&) {};
    // The throttle is the raw value over 65535, so 49151 is about 0.75. Function 0 turns it into
    // jog speed, with a floor of 1 %; function 1 multiplies it by the base override, so full
    // throttle on a base of 150 gives 150 %. The override shown and the planner's scale are judged
    // apart, because some states change the first and leave the second.
    const Case cases[] = {
        {"jog speed at three quarters", 0, 49151, none, 75.0, 100.0, false},
        {"jog speed never below 1 %", 0, 0, none, 1.0, 100.0, false},
        {"feed override at three quarters", 1, 49151, none, 100.0, 75.0, true},
        {"feed override at zero throttle", 1, 0, none, 100.0, 0.0, true},
        {"full throttle gives the base override", 1, 65535,
         [](ThrottleMachine& m) { m.engine->ThrottleBaseOverride = 150.0; }, 100.0, 150.0, true},
        // Held, the planner keeps the value for Cycle Start (its scale stays 0 until then).
        {"feed held by the run state", 1, 49151, [](ThrottleMachine& m) { m.block->RunState = RunPaused; },
         100.0, 75.0, true},
        {"planner paused", 1, 49151, [](ThrottleMachine& m) { m.engine->Planner.Pause(); }, 100.0, 75.0,
         true},
        {"spindle-synchronised feed", 1, 49151,
         [](ThrottleMachine& m) { m.engine->SpindleSyncActive = true; }, 100.0, 75.0, false},
        // Under M49 the planner keeps the value for the moves after M48: those planned under M49
        // are never scaled (OemCodes.EveryFeedOverrideWriterIsGatedByM48AndM49 judges the speed).
        {"overrides off (M49)", 1, 49151, [](ThrottleMachine& m) { m.setup->OverridesOn = 0; }, 100.0, 75.0,
         true},
        {"second override mode", 1, 49151, [](ThrottleMachine& m) { m.engine->OverMode2 = true; }, 100.0,
         75.0, false},
        {"rapid not sped up", 1, 65535,
         [](ThrottleMachine& m)
         {
             // A rapid may be slowed by the override but not sped up: 150 % is recorded and shown,
             // yet the planner's scale stays, while the 75 % of the next row goes through.
             m.engine->ThrottleBaseOverride = 150.0;
             m.engine->RapidMode = true;
         },
         100.0, 150.0, false},
        {"rapid slowed", 1, 49151, [](ThrottleMachine& m) { m.engine->RapidMode = true; }, 100.0, 75.0, true},
        {"throttle doing nothing", 2, 49151, none, 100.0, 100.0, false},
        {"joystick off", 1, 49151, [](ThrottleMachine& m) { m.block->JoyOn = 0; }, 100.0, 100.0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ThrottleMachine m;
        m.engine->ThrottleFunc = c.func;
        m.stick.Position.Z = c.z;
        c.set(m);
        // Read after the case's own set-up, so that only a change made by UpdatePositions counts.
        const double scaleBefore = m.engine->Planner.GetRequestedScale();
        m.engine->UpdatePositions();
        EXPECT_NEAR(m.engine->Throttle, c.z / 65535.0, 1e-12);
        EXPECT_NEAR(m.setup->JogSpeed * 100.0, c.jogSpeed, 0.01);
        EXPECT_NEAR(m.engine->FeedOverride, c.feedOverride, 0.01);
        EXPECT_NEAR(m.engine->Planner.GetRequestedScale(), c.scaled ? c.feedOverride / 100.0 : scaleBefore,
                    1e-4);
        // The requested scale already holds the new value, but the scale in effect must stay 0, or
        // moving the throttle would restart a paused machine.
        if (m.engine->Planner.IsPaused())
        {
            EXPECT_EQ(m.engine->Planner.GetVelocityScale(), 0.0) << "still held";
        }
    }
}

TEST(Throttle, ActsOnlyWhenItMovesAndNotAtAllWithoutAJoystick)
{
    ThrottleMachine m;
    m.engine->ThrottleFunc = 1;
    m.stick.Position.Z = 49151;
    m.engine->UpdatePositions();
    EXPECT_NEAR(m.engine->FeedOverride, 75.0, 0.01);

    // The operator turns the override up by hand; a resting throttle leaves it so.
    m.engine->FeedOverride = 120.0;
    // The displayed override and the planner's scale are separate values, so the operator's change
    // has to be made in both.
    m.engine->Planner.SetVelocityScale(1.2);
    m.engine->UpdatePositions();
    EXPECT_EQ(m.engine->FeedOverride, 120.0);
    EXPECT_EQ(m.engine->Planner.GetRequestedScale(), 1.2);

    // Moved while the joystick is off: remembered, not applied; switching the
    // joystick on does not apply it either until the throttle moves again.
    m.block->JoyOn = 0;
    // Half throttle would give 50 %. Because the reading is stored even while the joystick is off,
    // the update after switching on sees no movement and leaves 120 %.
    m.stick.Position.Z = 32767;
    m.engine->UpdatePositions();
    m.block->JoyOn = 1;
    m.engine->UpdatePositions();
    EXPECT_EQ(m.engine->FeedOverride, 120.0);
    m.stick.Position.Z = 65535;
    m.engine->UpdatePositions();
    EXPECT_NEAR(m.engine->FeedOverride, 100.0, 1e-9);

    // Unplugged: the last reading stays and nothing changes.
    m.stick.Present = false;
    m.engine->FeedOverride = 80.0;
    m.engine->UpdatePositions();
    EXPECT_EQ(m.engine->Throttle, 1.0);
    EXPECT_EQ(m.engine->FeedOverride, 80.0);
    // Shows that the engine really asked this joystick; otherwise the unchanged values above would
    // prove nothing.
    EXPECT_GT(m.stick.Reads, 0);
}

TEST(MachineBusy, IdleOnlyWhenNothingIsPending)
{
    struct Case
    {
        const char* what;
        std::function<void(Machine&)> set;
        bool busy;
    };
    // Most rows raise a single condition on an otherwise idle machine, so each is shown to be
    // enough by itself. The last two set a second flag that overrides the pending work and makes
    // the machine count as idle.
    const Case cases[] = {
        {"idle", [](Machine&) {}, false},
        {"ring holds slots", [](Machine& m) { m.block->RingWrite = 1; }, true},
        {"planner not done", [](Machine& m) { ASSERT_EQ(m.engine->Planner.AddLine(1, 0, 0, 0, 0, 0), 0); },
         true},
        {"line queued", [](Machine& m) { m.engine->Lines.Write = 1; }, true},
        {"dwell", [](Machine& m) { m.block->DwellCount = 10; }, true},
        {"script waits", [](Machine& m) { m.block->ScriptWaitMask = 1; }, true},
        {"wait mask", [](Machine& m) { m.engine->WaitMask = 1ull << 53; }, true},
        {"device busy", [](Machine& m) { m.engine->DeviceIdle = 0; }, true},
        {"resync pending", [](Machine& m) { m.block->ResyncRequest = 1; }, true},
        {"emergency wins over a full ring",
         [](Machine& m) { m.block->Emergency = 1, m.block->RingWrite = 1; }, false},
        {"simulation wins over a probe move",
         [](Machine& m) { m.engine->SimulationFlag = 1, m.block->ProbeMoveActive = 1; }, false},
    };
    for (const Case& c : cases)
    {
        Machine m;
        // Left standing, the request would make the idle row busy. It is cleared before the row's
        // own set-up, since one row raises it again.
        m.block->ResyncRequest = 0; // raised by the kept positions at construction
        c.set(m);
        EXPECT_EQ(m.engine->IsMachineBusy(), c.busy) << c.what;
    }
}

TEST(ModalStatus, TextsFollowTheInterpreterState)
{
    Machine m;
    InterpSetup& s = *m.setup;
    // A code is ten times its G number, 170 being G17, and -1 shows nothing. Slot 9 starts at 0
    // because UpdateModalStatus derives it from the tool length.
    const int32_t active[13] = {0, 10, -1, 170, 400, 210, 900, 940, 540, 0, 980, 640, 970};
    std::copy(std::begin(active), std::end(active), s.ActiveG);
    s.FixtureIndex = 1;
    s.ToolLengthZ = 1e-12; // any offset at all is G43
    m.engine->UpdateModalStatus();
    EXPECT_EQ(m.engine->ModalLine, "Mill->G15  G1 G17 G40 G21 G90 G94 G54 G43 G98 G64 G97");
    EXPECT_EQ(m.engine->FixtureText, "G54");
    EXPECT_EQ(m.engine->UnitsText, "MM's  Min ");
    EXPECT_EQ(m.engine->RadiusModeText, "Radius Mode");
    EXPECT_EQ(m.engine->FileNameText, "No File Loaded.");
    // The codes of the block that last ran which hold for that block alone (a dwell, an
    // offset setting, a return home, a machine-coordinate move, G92) are no modes.
    for (const int32_t once : {40, 100, 280, 300, 530, 920})
    {
        // Slot 2 was -1 in the first check, so the line must come out exactly the same.
        s.ActiveG[2] = once;
        m.engine->UpdateModalStatus();
        EXPECT_EQ(m.engine->ModalLine, "Mill->G15  G1 G17 G40 G21 G90 G94 G54 G43 G98 G64 G97") << once;
    }

    m.engine->MillMachine = 0;
    s.PolarOn = 1;
    s.ActiveG[1] = 0; // G0 never shows
    s.FixtureIndex = 9;
    s.ActiveG[8] = 9;
    s.ToolLengthZ = 0.0;
    // The units text follows Units and FeedKind, while the modal line follows the active codes.
    // Those were not touched, so the line still says G21 and G94 beside "Inches  Rev".
    s.Units = 1;
    s.FeedKind = 2;
    s.DiameterMode = 1;
    m.engine->UpdateModalStatus();
    EXPECT_EQ(m.engine->ModalLine, " Lathe -> G16  G17 G40 G21 G90 G94 G59P9 G49 G98 G64 G97");
    // The update writes back into the interpreter's state: a tool length of exactly 0 puts G49
    // into slot 9.
    EXPECT_EQ(s.ActiveG[9], 490);
    EXPECT_EQ(m.engine->FixtureText, "G59P9");
    EXPECT_EQ(m.engine->UnitsText, "Inches  Rev");
    EXPECT_EQ(m.engine->RadiusModeText, "Diameter Mode");

    s.FixtureIndex = 0;
    m.engine->UpdateModalStatus();
    EXPECT_EQ(m.engine->FixtureText, "G53");

    // The tool text follows the spindle tool's description as it changes, longer or
    // shorter; a number outside the table has none.
    s.SpindleTool = 3;
    m.engine->Tools.Find(3)->Description = std::string(40, 'e');
    m.engine->UpdateModalStatus();
    EXPECT_EQ(m.engine->ToolText, std::string(40, 'e'));
    m.engine->Tools.Find(3)->Description = "short";
    m.engine->UpdateModalStatus();
    EXPECT_EQ(m.engine->ToolText, "short");
    s.SpindleTool = -1;
    m.engine->UpdateModalStatus();
    EXPECT_EQ(m.engine->ToolText, "");
}

TEST(DriverEvents, EachEmergencyCauseIsReportedOnce)
{
    // Causes without a text of their own, negative ones included, share the unknown-cause message.
    const std::pair<int, const char*> cases[] = {
        {1, "Application Watchdog Triggered"},
        {2, "EStop Button Pressed."},
        {7, "Software limits!"},
        {8, "ReConfiguration Estop."},
        {11, " Estop due to Servo Drive disable."},
        {12, " External ComLink Timeout."},
        {42, " Unknown Cause of Estop. Contact Author."},
        {-3, " Unknown Cause of Estop. Contact Author."},
    };
    // One machine serves all rows, so a cause that was not cleared would show up in the row after
    // it.
    Machine m;
    for (auto [reason, text] : cases)
    {
        m.engine->StatusChanged = 0;
        m.block->EmergencyReason = reason;
        m.engine->ServiceDriverEvents();
        EXPECT_EQ(m.engine->StatusLine(), text) << reason;
        EXPECT_EQ(m.block->EmergencyReason, 0);
        EXPECT_EQ(m.engine->StatusChanged, 1);

        // Served: the next tick says nothing more.
        m.engine->SetStatus("next");
        m.engine->ServiceDriverEvents();
        EXPECT_EQ(m.engine->StatusLine(), "next");
    }
    // A cause that leaves the machine in emergency is reported with the way out of it.
    m.block->Emergency = 1;
    m.block->EmergencyReason = 2;
    m.engine->ServiceDriverEvents();
    EXPECT_EQ(m.engine->StatusLine(), "EStop Button Pressed. Press Reset to Continue.");
}

TEST(ScreenCommands, PageRequestAndEditRefusalWhilePaused)
{
    Machine m;
    // The page number travels with a separate request flag, so both must be set.
    m.engine->RequestScreenPage(3);
    EXPECT_EQ(m.block->RequestedPage, 3);
    EXPECT_EQ(m.block->PageChangeRequest, 1);

    // The pause alone is enough to refuse editing, even with no move waiting; after Resume the
    // same call opens the editor.
    m.engine->Planner.Pause(); // paused with nothing queued
    m.engine->EditProgram();
    EXPECT_EQ(m.engine->StatusLine(), " Stop program before editing.");
    EXPECT_DOUBLE_EQ(m.engine->EditProgress, 0.0);
    m.engine->Planner.Resume();
    m.engine->EditProgram();
    EXPECT_FALSE(m.engine->EditorClosed);
    EXPECT_DOUBLE_EQ(m.engine->EditProgress, 1.0);
}
} // namespace
