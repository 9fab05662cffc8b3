// Axis tuning, reference moves and the verification pass on the virtual motion device,
// through the engine's tick.

#include "AxisRig.h"

#include "engine/ActionQueue.h"
#include "platform/core/MessageBox.h"

#include <gtest/gtest.h>

#include <climits>

using testing_support::AxisRig;

namespace
{
// The referencing speed: RefSpeed % of 25 mm/s x 800 steps x 2048.
constexpr int32_t JogVelocity = 25 * 800 * 2048;

void QueueRef(AxisRig& m, int mask)
{
    m.E().QueueAction(ActHomeMask, 0, mask);
}
} // namespace

TEST(AxisTuning, VelocitiesAndAccelerationsInDriverUnits)
{
    AxisRig m({{"Vel1", "2.5"},
               {"Steps1", "0"},
               {"Vel2", "1e9"},
               {"Steps2", "1000"},
               {"Acc3", "-4"},
               {"RefSpeed4", "0"},
               {"RefSpeed5", "-7"}});
    MotionEngine& e = m.E();
    Referencing& r = e.Homing;
    // 25 kHz: Acc 500 x 800 x 2048 / 25000.
    EXPECT_EQ(r.JogVelocity[0], JogVelocity);
    EXPECT_EQ(r.JogAccel[0], 32768);
    EXPECT_DOUBLE_EQ(r.MotorVel[0], 25.0);
    // The start-up takes 0 steps as 1; a reload gives 0.
    EXPECT_EQ(r.JogVelocity[1], 2.5 * 2048);
    e.LoadMotorTuning(1);
    EXPECT_EQ(r.JogVelocity[1], 0);
    EXPECT_EQ(r.JogAccel[1], 0);
    // A velocity beyond the driver's range saturates; a negative one gives 0.
    EXPECT_EQ(r.JogVelocity[2], INT32_MAX);
    EXPECT_EQ(r.JogAccel[3], 0);
    // A referencing speed of 0 or less is 1 %.
    EXPECT_EQ(r.RefSpeed[4], 1);
    EXPECT_EQ(r.RefSpeed[5], 1);
    EXPECT_EQ(r.RefSpeed[0], 20);
    // DRO 33-38 set the reference position in the current unit and in steps.
    e.SetHomePosition(AxisY, 1.25);
    EXPECT_EQ(m.B().RefHomeSteps[AxisY], 1000);
    EXPECT_DOUBLE_EQ(r.HomePosition[AxisY], 1.25);
}

// Ref X: the generator runs towards the switch at the referencing speed, backs off,
// stops; the axis is referenced at its reference count and a program then runs.
TEST(Referencing, RefXFindsTheSwitchBacksOffAndTakesTheReferenceCount)
{
    AxisRig m({{"RefSpeed0", "25"}, {"M0RefHome", "400"}});
    MotionEngine& e = m.E();
    DriverAxis& x = m.B().Axes[AxisX];
    QueueRef(m, 1);
    int32_t fastest = 0, lowest = INT32_MAX;
    int reversals = 0, lastDirection = -1;
    int64_t step = 0, worstRamp = 0;
    int32_t lastVelocity = 0;
    for (int i = 0; i < 100 && (i == 0 || x.GeneratorActive || x.Homing); ++i)
        m.Tick(
            [&]
            {
                if (!x.GeneratorActive) return;
                fastest = std::max<int32_t>(fastest, x.Velocity);
                lowest = std::min<int32_t>(lowest, x.Position);
                if (lastDirection >= 0 && x.Direction != lastDirection) ++reversals;
                lastDirection = x.Direction;
                worstRamp = std::max<int64_t>(worstRamp, int64_t(x.Velocity) - lastVelocity);
                lastVelocity = x.Velocity;
                ++step;
            });
    EXPECT_EQ(fastest, JogVelocity / 4); // 25 % of the jog velocity
    EXPECT_EQ(worstRamp, e.Homing.JogAccel[AxisX]);
    EXPECT_EQ(lowest, -1601); // the switch pressed one step past it
    EXPECT_EQ(reversals, 1);  // and backed off
    EXPECT_EQ(x.Homing, 0);
    EXPECT_EQ(m.B().Referenced[AxisX], 1);
    EXPECT_EQ(m.B().Referenced[AxisY], 0);
    EXPECT_EQ(m.Count(AxisX), 400);
    ASSERT_TRUE(m.Settle());
    EXPECT_EQ(m.B().MotionInhibit, 0);
    EXPECT_DOUBLE_EQ(e.MachinePosition[AxisX], 0.5);

    // A program now runs as always, from the referenced position.
    const std::string path = m.rig.Write("p.nc", "G0 X10\nG1 Y-1 F600\nM30\n");
    ASSERT_TRUE(m.rig.Load(path));
    e.CycleStart();
    const int32_t firstSlot = m.B().RingWrite;
    ASSERT_TRUE(m.TickUntil([&] { return m.B().RunState == RunIdle && m.AtRest(); }, 2000));
    EXPECT_NEAR(m.B().Ring[firstSlot].AxisSteps[AxisX], 400, 20) << "no jump at the start";
    EXPECT_EQ(m.Count(AxisX), 8000);
    EXPECT_EQ(m.Count(AxisY), -800);
}

// An axis already on its switch: "HWSAFE" refuses it; without it the axis moves off
// the switch first and then references as usual.
TEST(Referencing, AnAxisOnItsSwitchIsRefusedOrBacksOffFirst)
{
    AxisRig m({{"M1RefHome", "-80"}});
    MotionEngine& e = m.E();
    m.Device().HomeSwitch[AxisY] = 800; // Y stands on it
    m.Tick();
    ASSERT_EQ(m.B().Inputs[HomeInputOf(AxisY)].State, 1);
    QueueRef(m, 2);
    m.Tick();
    EXPECT_EQ(e.StatusLine(), "Requested home axis home switch is active..please fix, then home..");
    EXPECT_EQ(m.B().Axes[AxisY].GeneratorActive, 0);
    EXPECT_EQ(m.Count(AxisY), 0);

    e.Homing.HomeSwitchSafe = 0;
    QueueRef(m, 2);
    int32_t highest = 0;
    for (int i = 0; i < 100 && m.B().Referenced[AxisY] == 0; ++i)
        m.Tick([&] { highest = std::max<int32_t>(highest, m.Count(AxisY)); });
    ASSERT_EQ(m.B().Referenced[AxisY], 1);
    EXPECT_GE(highest, 800); // off the switch first
    EXPECT_EQ(m.Count(AxisY), -80);
    EXPECT_TRUE(m.Settle());
}

// No switch: the axis is referenced where it stands, taking its reference count only
// with auto-zero; a disabled axis is skipped.
TEST(Referencing, AnAxisWithoutASwitchIsReferencedInPlace)
{
    AxisRig m({{"M3RefHome", "1234"}, {"M4RefHome", "99"}, {"M4AutoZero", "0"}});
    m.E().JogOn(AxisC, 0);
    m.Tick();
    m.E().JogOff(AxisC);
    ASSERT_TRUE(m.Settle());
    m.B().Axes[AxisC].Enabled = 0;
    const int32_t cStands = m.Count(AxisC);
    m.B().Axes[AxisB].Position = 77;
    QueueRef(m, 8 | 16 | 32);
    ASSERT_TRUE(m.Settle());
    EXPECT_EQ(m.B().Referenced[AxisA], 1);
    EXPECT_EQ(m.Count(AxisA), 1234);
    EXPECT_EQ(m.B().Referenced[AxisB], 1);
    EXPECT_EQ(m.Count(AxisB), 77);
    EXPECT_EQ(m.B().Referenced[AxisC], 0);
    EXPECT_EQ(m.Count(AxisC), cStands);
    EXPECT_EQ(m.B().MotionInhibit, 0);
}

// A slaved to X: Ref X references X and then A, unless the driver moves A with X.
TEST(Referencing, ASlavedAxisIsReferencedAfterItsMasterUnlessTheDriverMovesIt)
{
    for (const char* slaveHome : {"0", "1"})
    {
        AxisRig m({{"Slave0", "0"}, {"SlaveHome", slaveHome}, {"Input11Active", "1"}, {"Input11Port", "1"}});
        ASSERT_EQ(m.B().Axes[AxisA].Slaved, 1);
        ASSERT_EQ(m.B().Axes[AxisA].Master, AxisX);
        EXPECT_EQ(m.B().Axes[AxisX].SlaveHome, slaveHome[0] - '0');
        QueueRef(m, 1);
        m.Tick();
        EXPECT_EQ(m.B().Axes[AxisX].Homing, 1);
        EXPECT_EQ(m.B().Axes[AxisA].Homing, slaveHome[0] == '0' ? 1 : 0) << "SlaveHome " << slaveHome;
        ASSERT_TRUE(m.Settle());
        EXPECT_EQ(m.B().Referenced[AxisX], 1);
        EXPECT_EQ(m.B().Referenced[AxisA], slaveHome[0] == '0' ? 1 : 0);
    }
}

// The driver asks to reference everything: the operator is asked first; No references
// nothing, and the request is taken either way.
TEST(Referencing, AReferenceAllRequestAsksTheOperatorFirst)
{
    platform::ScriptedResponder answers;
    answers.Answer(platform::IDNO);
    answers.Answer(platform::IDYES);
    AxisRig m;
    m.B().DriverRequest = 22;
    m.Tick();
    EXPECT_EQ(m.B().DriverRequest, 0);
    ASSERT_EQ(answers.Boxes().size(), 1u);
    EXPECT_EQ(answers.Boxes()[0].Text, " Safety Check...Are you sure?");
    EXPECT_EQ(answers.Boxes()[0].Caption, "Hot Key Monitor");
    EXPECT_EQ(m.B().DialogOpen, 0);
    m.Settle();
    for (int a = 0; a < 6; ++a)
        EXPECT_EQ(m.B().Referenced[a], 0) << a;

    m.B().DriverRequest = 22;
    ASSERT_TRUE(m.Settle());
    for (int a = 0; a < 6; ++a)
        EXPECT_EQ(m.B().Referenced[a], 1) << a;

    // Request 2 toggles step jogging.
    m.B().DriverRequest = 2;
    m.Tick();
    EXPECT_EQ(m.E().Jog.Mode, 1);
    EXPECT_EQ(m.B().DriverRequest, 0);
}

// A home input that never trips keeps the move going until the operator stops it:
// the axis is then not referenced, and the machine is free to move again.
TEST(Referencing, ASwitchThatNeverTripsEndsWithStop)
{
    AxisRig m({{"Input2Port", "0"}}); // X's switch is not wired to the driver
    QueueRef(m, 1);
    for (int i = 0; i < 20; ++i)
        m.Tick();
    EXPECT_EQ(m.B().Axes[AxisX].GeneratorActive, 1);
    EXPECT_LT(m.Count(AxisX), -7000); // 2 s at 20 % of 20000 steps/s
    m.E().Stop();
    ASSERT_TRUE(m.Settle());
    EXPECT_EQ(m.B().Referenced[AxisX], 0);
    EXPECT_EQ(m.B().MotionInhibit, 0);
    EXPECT_FALSE(m.E().IsMachineBusy());
}

// ---------------------------------------------------------------------------
// Verification
// ---------------------------------------------------------------------------

namespace
{
// X, Y and Z referenced, then moved away from their switches.
void ReferenceAndMoveAway(AxisRig& m)
{
    QueueRef(m, 7);
    ASSERT_TRUE(m.Settle());
    ASSERT_TRUE(m.E().ExecuteLine("G0 X5 Y4 Z1", 0));
    ASSERT_TRUE(m.Settle());
}
} // namespace

TEST(Verification, ReportsTheDriftOfEachAxisAndReturnsToWhereItStood)
{
    AxisRig m({{"SoftLimit", "1"}});
    MotionEngine& e = m.E();
    ReferenceAndMoveAway(m);
    const uint8_t softLimits = m.B().SoftLimitsOn;
    ASSERT_EQ(softLimits, 1);
    const int32_t start[3] = {m.Count(AxisX), m.Count(AxisY), m.Count(AxisZ)};
    m.Device().LoseSteps(AxisX, 4);

    e.BeginAxisVerify(0);
    EXPECT_EQ(m.B().SoftLimitsOn, 0);
    int32_t lowestX = INT32_MAX;
    for (int i = 0; i < 300 && (i == 0 || !m.AtRest()); ++i)
        m.Tick([&] { lowestX = std::min(lowestX, m.Count(AxisX)); });
    ASSERT_TRUE(m.AtRest());
    EXPECT_EQ(lowestX, 3) << "X went to its switch, 4 steps further on than before";
    EXPECT_EQ(m.Count(AxisX), start[0]);
    EXPECT_EQ(m.Count(AxisY), start[1]);
    EXPECT_EQ(m.Count(AxisZ), start[2]);
    EXPECT_EQ(m.B().SoftLimitsOn, softLimits);
    EXPECT_EQ(e.StatusLine(), "X = 0.0050, Y = 0.0000, Z = 0.0000 \n A = 0.0000, B = 0.0000, C = 0.0000 ");
    for (int a = 0; a < 6; ++a)
        EXPECT_EQ(m.B().AutoZero[a], 1) << "auto-zero back on axis " << a;
}

// On a mill the pass first lifts Z to the safe height, and only then do the axes go
// to their switches (Z's above it, as mills have it); at its end Z comes down to where
// it was, last.
TEST(Verification, OpensWithTheSafeZMove)
{
    AxisRig m(
        {{"UseSafeZ", "1"}, {"SafeZType", "0"}, {"m_SafeZ", "3"}, {"M2Neg", "0"}, {"M2RefHome", "4000"}});
    m.Device().HomeSwitch[AxisZ] = 4000;
    m.Device().HomeFromPositive[AxisZ] = true;
    ReferenceAndMoveAway(m); // Z at 1 mm below its switch: 800 counts
    const int32_t startX = m.Count(AxisX);
    m.E().BeginAxisVerify(0);
    int32_t zWhenXLeft = INT32_MIN;
    bool zDownWhileXAway = false;
    for (int i = 0; i < 400 && (i == 0 || !m.AtRest()); ++i)
        m.Tick(
            [&]
            {
                const bool xAway = m.Count(AxisX) != startX;
                if (xAway && zWhenXLeft == INT32_MIN) zWhenXLeft = m.Count(AxisZ);
                if (xAway && m.Count(AxisZ) < 2400) zDownWhileXAway = true;
            });
    ASSERT_TRUE(m.AtRest());
    EXPECT_GE(zWhenXLeft, 2400); // 3 mm
    EXPECT_FALSE(zDownWhileXAway);
    EXPECT_EQ(m.Count(AxisX), startX);
    EXPECT_EQ(m.Count(AxisZ), 800);
    EXPECT_EQ(m.E().StatusLine(), " Position Verified Sucessfully");
}

TEST(Verification, WithoutDriftOrQuietOrForOneAxis)
{
    AxisRig m;
    MotionEngine& e = m.E();
    ReferenceAndMoveAway(m);
    e.SetStatus("before");
    e.BeginAxisVerify(0);
    ASSERT_TRUE(m.Settle());
    EXPECT_EQ(e.StatusLine(), " Position Verified Sucessfully");

    // An axis standing on its switch cannot be verified: though X and Y verify, no
    // success is claimed.
    ASSERT_TRUE(e.ExecuteLine("G0 Z-0.5", 0));
    ASSERT_TRUE(m.Settle());
    e.BeginAxisVerify(0);
    ASSERT_TRUE(m.Settle());
    EXPECT_EQ(e.StatusLine(), "Requested home axis homeswitch is active..please fix then home..");
    ASSERT_TRUE(e.ExecuteLine("G0 Z1", 0));
    ASSERT_TRUE(m.Settle());

    // A quiet pass moves the same and says nothing, even about a drift.
    m.Device().LoseSteps(AxisY, -8);
    e.BeginAxisVerify(1);
    e.SetStatus("before"); // after the safe-Z move's own word
    ASSERT_TRUE(m.Settle());
    EXPECT_EQ(e.StatusLine(), "before");
    EXPECT_EQ(m.B().VerifyResult[AxisY], -8);

    // One axis alone.
    e.Homing.BeginSingleAxisVerify(AxisZ, 0);
    ASSERT_TRUE(m.Settle());
    EXPECT_EQ(e.StatusLine(), " Position Verified Sucessfully");
}

// Nothing referenced with a switch: only the way back runs, and no report.
TEST(Verification, WithNothingToMeasureOnlyTheWayBackRuns)
{
    AxisRig fresh({{"SoftLimit", "1"}});
    ASSERT_TRUE(fresh.E().ExecuteLine("G0 X2", 0));
    ASSERT_TRUE(fresh.Settle());
    fresh.E().BeginAxisVerify(0);
    fresh.E().SetStatus("before"); // after the safe-Z move's own word
    int32_t lowestX = INT32_MAX;
    ASSERT_TRUE(fresh.TickUntil(
        [&]
        {
            lowestX = std::min(lowestX, fresh.Count(AxisX));
            return fresh.AtRest();
        }));
    EXPECT_EQ(lowestX, 1600);
    EXPECT_EQ(fresh.E().StatusLine(), "before");
    EXPECT_EQ(fresh.B().SoftLimitsOn, 1);
}

// A pass stopped half way gives back what it set aside: auto-zero and soft limits.
TEST(Verification, AStopGivesBackAutoZeroAndSoftLimits)
{
    AxisRig m({{"SoftLimit", "1"}});
    ReferenceAndMoveAway(m);
    m.E().BeginAxisVerify(0);
    m.Tick();
    m.Tick();
    ASSERT_EQ(m.B().AutoZero[AxisX], 0);
    m.E().Stop();
    ASSERT_TRUE(m.Settle());
    for (int a = 0; a < 6; ++a)
        EXPECT_EQ(m.B().AutoZero[a], 1) << a;
    EXPECT_EQ(m.B().SoftLimitsOn, 1);
    EXPECT_EQ(m.E().WaitMask, 0u);
    // In an emergency no pass begins.
    m.B().Emergency = 1;
    m.E().BeginAxisVerify(0);
    EXPECT_FALSE(m.E().Homing.VerifyBusy());
}
