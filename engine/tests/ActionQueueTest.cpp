/*
 * Checks how queued actions reach the driver block, the interpreter's setup and a device plug-in.
 * Each test builds its own ExecMachine, queues actions as code, line and value, and then
 * dispatches either one code or the whole queue. An action that cannot run yet stays in the queue,
 * so several tests dispatch the same code twice and change the blocking condition in between. The
 * plug-in table is global and outlives a machine, so the test that fills it also empties it.
 */
#include "engine/tests/ExecMachine.h"

#include "engine/detail/HostServices.h"

#include <gtest/gtest.h>

namespace
{
using testing_support::Codes;
using testing_support::ExecMachine;

// Only the oldest entry is compared, not the newest: with 30 at the head a further 30 is dropped
// even behind a 23, while with 23 at the head two in a row are both stored.
TEST(ActionQueue, ModeSwitchIsQueuedOnceWhileTheOldestEntryIsOne)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    e.QueueAction(30, 1, 0);
    e.QueueAction(30, 1, 0);
    EXPECT_EQ(Codes(e.Actions), (std::vector<int>{30}));
    e.QueueAction(23, 1, 0);
    e.QueueAction(30, 1, 0);
    EXPECT_EQ(Codes(e.Actions), (std::vector<int>{30, 23})) << "dropped: the oldest entry is 30";
    e.Actions.Clear();
    e.QueueAction(23, 1, 0);
    e.QueueAction(30, 1, 0);
    e.QueueAction(30, 1, 0);
    EXPECT_EQ(Codes(e.Actions), (std::vector<int>{23, 30, 30})) << "stored: the oldest entry is not 30";
}

TEST(ActionQueue, AFullQueueRefusesAndSaysSo)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    // The queue is full at one entry less than its capacity. The loop index serves as the line, so
    // a head line of 0 afterwards shows that the refused entry overwrote nothing.
    for (int i = 0; i < ActionQueue::Capacity - 1; ++i)
        e.QueueAction(41, i, 0);
    EXPECT_EQ(e.Actions.Count(), ActionQueue::Capacity - 1);
    EXPECT_EQ(e.StatusLine().find("action queue full"), std::string::npos);
    e.QueueAction(42, 9999, 0);
    EXPECT_EQ(e.Actions.Count(), ActionQueue::Capacity - 1);
    EXPECT_NE(e.StatusLine().find("action queue full"), std::string::npos);
    EXPECT_NE(m.ErrorLog().find("action queue full"), std::string::npos);
    EXPECT_EQ(e.Actions.HeadLine(), 0) << "nothing queued is lost";
}

TEST(ActionQueue, ToolChangeWaitsForTheRingToEmpty)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    e.QueueAction(15, 7, 3.0);
    // Write index 5 against read index 0 leaves five slots still to be played, so the tool change
    // must stay queued. Moving the read index to 5 makes both equal, which means empty.
    StoreRingIndex(m.B().RingWrite, 5);
    e.DispatchAction(15);
    EXPECT_EQ(e.Actions.Count(), 1);
    EXPECT_EQ(e.ToolChangeNumber, 0);
    StoreRingIndex(m.B().RingRead, 5);
    e.DispatchAction(15);
    EXPECT_TRUE(e.Actions.Empty());
    EXPECT_EQ(e.ToolChangeNumber, 3);
    EXPECT_EQ(m.B().ExecutingLine, 7);
}

// An action of a program's run (a tool change waiting for Cycle Start too) brings the
// G-code lists to its line; one of an idle machine or a drawing pass leaves the line the
// operator chose.
TEST(ActionQueue, ARunsActionShowsItsLineInTheLists)
{
    struct Case
    {
        const char* name;
        int32_t runState;
        bool toolChangeWait, drawing;
        int32_t shown;
    };
    for (const Case& c : {Case{"running", RunRunning, false, false, 7}, Case{"tool change", RunIdle, true, false, 7},
                          Case{"idle", RunIdle, false, false, 40}, Case{"drawing", RunRunning, false, true, 40}})
    {
        ExecMachine m;
        MotionEngine& e = m.E();
        m.B().CurrentLine = 40;
        m.B().RunState = c.runState;
        e.Run.ToolChangeWait = c.toolChangeWait;
        e.ToolPathRegenerating = c.drawing;
        e.QueueAction(14, 7, 1.0);
        e.DispatchAction(14);
        EXPECT_EQ(m.B().ExecutingLine, 7) << c.name;
        EXPECT_EQ(m.B().CurrentLine, c.shown) << c.name;
    }
}

TEST(ActionQueue, DwellCountsRideInTheCodeOrTheValue)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    // The bits above the low byte hold the count: 0x1001 is code 1 with 0x10, so 16. When they are
    // zero, as in the plain code 1 below, the count comes from the value instead.
    e.QueueAction(0x1001, 1, 0);
    e.DispatchAction(0x1001);
    EXPECT_EQ(m.B().DwellCount, 16);
    e.QueueAction(1, 1, 5e9);
    e.DispatchAction(1);
    EXPECT_EQ(m.B().DwellCount, INT32_MAX) << "a count beyond the countdown's range is held at its limit";
    e.StartDwell(250);
    EXPECT_EQ(m.B().DwellCount, 250);
}

TEST(ActionQueue, OutputsAndRingEvents)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    DriverOutput& out1 = m.B().Outputs[OutOutput1];
    DriverOutput& out4 = m.B().Outputs[OutOutput1 + 3];
    out1.Active = 1;
    e.QueueAction(4, 1, 0);  // Output #1 on
    e.QueueAction(35, 1, 0); // Output #4 on, but it is disabled
    m.DispatchAll();
    EXPECT_EQ(out1.Activate, 1);
    EXPECT_EQ(out4.Activate, 0);
    EXPECT_EQ(m.B().RingWrite, 0) << "output pairs never reach the ring";

    // The event takes slot 0 with its code and line, and the write index moves on to 1.
    e.QueueAction(60, 33, 0);
    e.DispatchAction(60);
    EXPECT_EQ(m.B().RingWrite, 1);
    EXPECT_EQ(m.B().Ring[0].OutputEvent, 60);
    EXPECT_EQ(m.B().Ring[0].LineId, 33);

    // Simulated actions must still leave the queue, or the program would stall on them; only their
    // effect on the output and the ring is dropped.
    e.SimulationFlag = 1;
    e.QueueAction(5, 1, 0);
    e.QueueAction(60, 34, 0);
    m.DispatchAll();
    EXPECT_EQ(out1.Activate, 1) << "simulation switches nothing";
    EXPECT_EQ(m.B().RingWrite, 1);
    EXPECT_TRUE(e.Actions.Empty());
}

TEST(ActionQueue, AnEventWaitsWhileTheRingIsFull)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    // One slot always stays free, so that a full ring differs from an empty one, whose indices are
    // equal. Moving the read index to 1 frees a slot, and the waiting event lands in the last one.
    StoreRingIndex(m.B().RingWrite, RingSlotCount - 1); // 4095 slots filled
    e.QueueAction(60, 1, 0);
    e.DispatchAction(60);
    EXPECT_EQ(e.Actions.Count(), 1);
    StoreRingIndex(m.B().RingRead, 1);
    e.DispatchAction(60);
    EXPECT_TRUE(e.Actions.Empty());
    EXPECT_EQ(m.B().Ring[RingSlotCount - 1].OutputEvent, 60);
}

TEST(ActionQueue, HomingAndModalActions)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    // Axes without switches are referenced where they stand.
    for (DriverAxis& axis : m.B().Axes)
        axis.Enabled = 1;
    // The value is a bit mask by axis number: 37 has bits 0, 2 and 5 set, so the first, third and
    // sixth axes are referenced.
    e.QueueAction(34, 1, 1 + 4 + 32);
    // Action 122 takes its axis from this field instead of its value. Axes run from 0 to 5, so 6
    // lies just past the end and must touch none.
    e.HomeAxisNumber = 6;
    e.QueueAction(122, 1, 0);
    m.DispatchAll();
    const DriverShared<uint8_t>* referenced = m.B().Referenced;
    EXPECT_EQ(std::vector<uint8_t>(referenced, referenced + 6), (std::vector<uint8_t>{1, 0, 1, 0, 0, 1}))
        << "axis 6 homes nothing";

    e.QueueAction(11, 21, 0);
    e.QueueAction(14, 22, 3);
    e.QueueAction(18, 23, 600);
    e.QueueAction(126, 24, 0);
    e.QueueAction(41, 25, 0);
    // Action 30 carries no mode of its own; it takes over the pending one when it is dispatched.
    e.PendingRapidMode = true;
    e.QueueAction(30, 26, 0);
    m.DispatchAll();
    // The interpreter's setup and the planner each hold a path mode, and one action must change
    // both.
    EXPECT_EQ(m.S().PathMode, 2);
    EXPECT_EQ(e.Planner.GetPathMode(), 2);
    EXPECT_EQ(e.ActivePlane, 3);
    EXPECT_DOUBLE_EQ(e.RapidFeed, 600.0) << "the rapid rate is kept per minute as given";
    EXPECT_EQ(e.LastModalLine, 23);
    EXPECT_EQ(m.S().SpindleMode, 960);
    EXPECT_TRUE(e.Spindle.Flood);
    EXPECT_TRUE(e.RapidMode);
}

TEST(ActionQueue, NothingRunsDuringAThreadMove)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    e.QueueAction(41, 1, 0);
    // This flag alone holds the queue back: action 41, which would otherwise turn flood on at
    // once, stays queued and has no effect.
    m.B().DwellActive = 1;
    e.DispatchAction(41);
    EXPECT_EQ(e.Actions.Count(), 1);
    EXPECT_FALSE(e.Spindle.Flood);
}

TEST(ActionQueue, NoseCompensationOnAndOff)
{
    ExecMachine m(std::map<std::string, std::string>{{"LastMode", "Turning"}});
    MotionEngine& e = m.E();
    m.S().CompPointX = 3.0;
    // The action's own value is 0, so radius, tool and side must come from these engine fields,
    // which have to be set before the dispatch.
    e.NoseCompRadius = 0.4;
    e.NoseCompTool = 2;
    e.NoseCompSide = 1;
    e.QueueAction(46, 1, 0);
    m.DispatchAll();
    EXPECT_DOUBLE_EQ(m.S().CompRadius, 0.4);
    EXPECT_EQ(m.S().CompTool, 2);
    EXPECT_EQ(m.S().CompSide, 1);
    e.QueueAction(45, 1, 0);
    m.DispatchAll();
    EXPECT_EQ(m.S().CompSide, 0);
    // Switching off replaces the 3.0 with a tiny number, not zero; the comparison is relative, so
    // a plain 0 would fail here.
    EXPECT_DOUBLE_EQ(m.S().CompPointX, 1e-20);
}

// A motion-device plug-in in charge: its purge, home and dwell entries.
TEST(ActionQueue, DevicePluginEntries)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    std::vector<std::string> calls;
    // ActiveDevicePlugin returns a slot only with the built-in driver off and the index below the
    // count, so all three are set together.
    e.BuiltInDriver = false;
    g_Plugins.Count = 1;
    g_Plugins.DeviceIndex = 0;
    PluginSlot& device = g_Plugins.Slots[0];
    device.Enabled = 1;
    device.Purge = [&](int16_t v) { calls.push_back("Purge " + std::to_string(v)); };
    device.Home = [&](int16_t axis) { calls.push_back("Home " + std::to_string(axis)); };
    device.DoDwell = [&](double count)
    { calls.push_back("DoDwell " + std::to_string(static_cast<int>(count))); };

    e.QueueAction(49, 1, 3);
    e.ExternalHoming = true;
    // Mask 5 selects axes 0 and 2, giving one Home call for each in rising order, while axis 1 is
    // left out.
    e.QueueAction(34, 1, 1 + 4);
    // Count 7 sits above the low byte, and the plug-in receives it as its dwell count.
    e.QueueAction((7 << 8) | 1, 1, 0);
    m.DispatchAll();
    EXPECT_EQ(calls, (std::vector<std::string>{"Purge 8", "Home 0", "Home 2", "DoDwell 7"}));
    EXPECT_EQ(m.B().Axes[AxisZ].Homing, 1);
    EXPECT_EQ(m.B().Axes[AxisY].Homing, 0);
    EXPECT_EQ(m.B().DwellCount, 1) << "the device counts the dwell; the engine waits for it";

    e.BuiltInDriver = true;
    g_Plugins.Count = 0;
    g_Plugins.DeviceIndex = -1;
    // The entries capture the local call list by reference, so they must not stay in the global
    // table after this test returns.
    device = PluginSlot{};
}
} // namespace
