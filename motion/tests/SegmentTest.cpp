// One segment's velocity profile, its limits and the segment ring.
#include "motion/planner/TrajectorySegment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// The rotation is always the identity, so only the three coordinates differ between poses. The
// rotary lines below reuse it with axis angles in the x, y and z places.
Pose At(double x, double y, double z)
{
    return {{x, y, z}, {1, 0, 0, 0}};
}

// A line segment from the origin with the given limits, ready to run.
TrajectorySegment LineSegment(PoseCart end, PoseCart rotaryEnd, double v, double a, double rotaryV = 0,
                              double rotaryA = 0, double dt = 0.01)
{
    // The limits go in before SetLine, which receives the two geometries. The velocity limit of
    // 1000 lies far above every feed the tests pass, so it never decides the speed.
    TrajectorySegment seg{};
    TrajectorySegment::Init(&seg);
    TrajectorySegment::SetCycleTime(&seg, dt);
    TrajectorySegment::SetLinearVelocity(&seg, v);
    TrajectorySegment::SetLinearAcceleration(&seg, a);
    TrajectorySegment::SetRotaryVelocity(&seg, rotaryV);
    TrajectorySegment::SetRotaryAcceleration(&seg, rotaryA);
    TrajectorySegment::SetVelocityLimit(&seg, 1000);
    // Both lines start at zero and are run by one progress value, which is how the rotary axes
    // reach their end together with the linear ones.
    PoseLine linear, rotary;
    PoseLineInit(&linear, At(0, 0, 0), At(end.x, end.y, end.z));
    PoseLineInit(&rotary, At(0, 0, 0), At(rotaryEnd.x, rotaryEnd.y, rotaryEnd.z));
    TrajectorySegment::SetLine(&seg, linear, rotary);
    return seg;
}
} // namespace

// dt 0.01 s, a 10 units/s^2, feed 1 unit/s, a line of 1 unit from rest.
TEST(SegmentStep, TrapezoidRunsCycleByCycle)
{
    // The expected profile follows from v^2 / 2a = 0.05 units to speed up and as much to brake.
    // That leaves 0.9 units at 0.01 per cycle, about 90 cycles of cruising.
    TrajectorySegment seg = LineSegment({1, 0, 0}, {0, 0, 0}, 1, 10);
    std::vector<double> v;
    std::vector<int> state;
    double lastProgress = 0;
    while (!TrajectorySegment::IsDone(&seg))
    {
        ASSERT_EQ(TrajectorySegment::RunCycle(&seg), 0);
        v.push_back(seg.currentVelocity);
        state.push_back(seg.state);
        // Progress may stand still but must not step back, and it must not pass the length of 1
        // even in the landing cycle.
        ASSERT_GE(seg.progress, lastProgress);
        ASSERT_LE(seg.progress, 1.0);
        lastProgress = seg.progress;
        // Ends the test when the segment never reports done; about 110 cycles are expected, so 200
        // leaves ample room.
        ASSERT_LT(v.size(), 200u);
    }
    // Ten cycles of acceleration capped at 10: 0.1, 0.2, ... 1.0.
    for (int k = 0; k < 10; ++k)
    {
        EXPECT_NEAR(v[k], 0.1 * (k + 1), 1e-12) << k;
        EXPECT_EQ(state[k], TrajectorySegment::Accelerating) << k;
    }
    // Cruise at exactly 1, then brake by at most 0.1 per cycle.
    size_t k = 10;
    size_t cruising = 0;
    // Stops at the first braking cycle. A cycle before it that is not reported as cruising still
    // has to hold velocity 1; it is just not counted.
    for (; k < v.size() && state[k] != TrajectorySegment::Decelerating; ++k)
    {
        EXPECT_NEAR(v[k], 1.0, 1e-12) << k;
        cruising += state[k] == TrajectorySegment::Cruising;
    }
    // Looser than the calculated 90, so a cycle more or less at either ramp does not matter.
    EXPECT_GT(cruising, 80u);
    // Skips the first braking cycle, so that each drop checked below lies between two braking
    // cycles. The loop also leaves out the last cycle, which lands on the end and is checked on
    // its own.
    ++k;
    for (; k + 1 < v.size(); ++k)
    {
        EXPECT_EQ(state[k], TrajectorySegment::Decelerating) << k;
        EXPECT_LE(v[k - 1] - v[k], 0.1 + 1e-12) << k;
        EXPECT_GE(v[k - 1] - v[k], 0.0) << k;
    }
    // The last cycle lands exactly on the end, at rest.
    EXPECT_EQ(seg.progress, 1.0);
    EXPECT_EQ(seg.currentVelocity, 0.0);
    EXPECT_EQ(state.back(), TrajectorySegment::Done);
    // The whole move takes 1 / 1 + 1 / 10 = 1.1 s, which is 110 cycles of 0.01 s; the tolerance
    // covers rounding to whole cycles at the ramps.
    EXPECT_NEAR(static_cast<double>(v.size()), 110, 2);

    // A done segment only has its velocity and acceleration zeroed.
    seg.currentVelocity = 5;
    EXPECT_EQ(TrajectorySegment::RunCycle(&seg), 0);
    EXPECT_EQ(seg.currentVelocity, 0);
    EXPECT_EQ(seg.progress, 1.0);
}

TEST(SegmentStep, RefusesToRunWithoutLimits)
{
    // A feed of zero can be set, but a segment with it cannot be run: RunCycle returns -1 and does
    // not advance.
    TrajectorySegment seg = LineSegment({2, 0, 0}, {0, 0, 0}, 0, 10);
    EXPECT_EQ(TrajectorySegment::RunCycle(&seg), -1);
    EXPECT_EQ(seg.progress, 0);
    // After the refusal the step distance holds the full length of the line, 2, although nothing
    // has been travelled.
    EXPECT_EQ(seg.stepDistance, 2);
    EXPECT_EQ(TrajectorySegment::RunCycle(nullptr), -1);
}

TEST(SegmentStep, ZeroFeedScaleBrakesToRestAndResumes)
{
    // The line is long enough that the end plays no part: twenty cycles at no more than 1 unit/s
    // cover at most 0.2 of its 100 units. Ten cycles accelerate and the rest cruise.
    TrajectorySegment seg = LineSegment({100, 0, 0}, {0, 0, 0}, 1, 10);
    for (int k = 0; k < 20; ++k)
        TrajectorySegment::RunCycle(&seg);
    ASSERT_EQ(seg.state, TrajectorySegment::Cruising);
    TrajectorySegment::SetFeedScale(&seg, 0);
    int k = 0;
    // The count of 20 only keeps a segment that never stops from hanging the test.
    while (seg.currentVelocity > 0 && k < 20)
    {
        TrajectorySegment::RunCycle(&seg);
        ++k;
        // Braking for the override uses the same 0.1 per cycle as accelerating, so the velocity
        // runs 0.9, 0.8 and so on down to 0 at the tenth cycle.
        if (k <= 10)
        {
            EXPECT_NEAR(seg.currentVelocity, 1 - 0.1 * k, 1e-12);
        }
        EXPECT_EQ(seg.state,
                  TrajectorySegment::Accelerating); // slowed by the override, not braking for the end
    }
    // Ten subtractions of 0.1 can leave a tiny positive rest instead of zero, so one further cycle
    // is allowed for it.
    EXPECT_LE(k, 11);
    // Paused is reported by a cycle that begins at rest with the feed scaled to zero; the cycles
    // that slowed down to rest still reported Accelerating.
    TrajectorySegment::RunCycle(&seg);
    EXPECT_EQ(seg.state, TrajectorySegment::Paused);
    EXPECT_EQ(seg.currentVelocity, 0);
    const double held = seg.progress;
    TrajectorySegment::RunCycle(&seg);
    EXPECT_EQ(seg.progress, held);
    // Restoring the scale is enough to resume. The ramp begins again from rest, so the first cycle
    // reaches 10 * 0.01 = 0.1.
    TrajectorySegment::SetFeedScale(&seg, 1);
    TrajectorySegment::RunCycle(&seg);
    EXPECT_EQ(seg.state, TrajectorySegment::Accelerating);
    EXPECT_NEAR(seg.currentVelocity, 0.1, 1e-12);
}

// With radius 0.01 and acceleration 10 the centripetal limit is sqrt(10 * 0.01) = sqrt(0.1), about
// 0.316 units/s, far below the feed of 50.
TEST(SegmentStep, TightArcRunsNoFasterThanItsCentripetalLimit)
{
    TrajectorySegment seg{};
    TrajectorySegment::Init(&seg);
    TrajectorySegment::SetCycleTime(&seg, 0.001);
    TrajectorySegment::SetLinearVelocity(&seg, 50);
    TrajectorySegment::SetLinearAcceleration(&seg, 10);
    TrajectorySegment::SetVelocityLimit(&seg, 1000);
    PoseCircle circle;
    // Start and end are the same point, so the turns argument makes this a path of full circles
    // rather than one of no length.
    PoseCircleInit(&circle, At(0.01, 0, 0), At(0.01, 0, 0), {0, 0, 0}, {0, 0, 1}, 3);
    PoseLine rotary;
    PoseLineInit(&rotary, At(0, 0, 0), At(0, 0, 0));
    TrajectorySegment::SetCircle(&seg, circle, rotary);
    double fastest = 0;
    while (!TrajectorySegment::IsDone(&seg))
    {
        TrajectorySegment::RunCycle(&seg);
        fastest = std::max(fastest, seg.currentVelocity);
    }
    EXPECT_LE(fastest, std::sqrt(0.1) + 1e-12);
    // The lower bound shows that the arc gets close to its limit; a segment that merely crept
    // along would pass the upper bound too.
    EXPECT_GT(fastest, 0.3);
}

// The blend share of 2 equals the feed of 2, so no velocity is left for this segment at either
// scale. The state tells the cases apart: a scale below 0.0001 counts as paused even though it is
// not zero, while at full scale the segment reports cruising with velocity 0.
TEST(SegmentStep, FullyTakenBudgetHoldsTheSegmentAtRest)
{
    for (double scale : {0.00005, 1.0})
    {
        TrajectorySegment seg = LineSegment({5, 0, 0}, {0, 0, 0}, 2, 10);
        TrajectorySegment::SetFeedScale(&seg, scale);
        TrajectorySegment::SetBlendShare(&seg, 2, 0);
        TrajectorySegment::RunCycle(&seg);
        EXPECT_EQ(seg.currentVelocity, 0);
        EXPECT_EQ(seg.state, scale < 0.0001 ? TrajectorySegment::Paused : TrajectorySegment::Cruising);
    }
}

TEST(SegmentSetup, LimitsResolveForRotaryMotion)
{
    // Only A moves: the path runs in degrees at the linear feed.
    TrajectorySegment a = LineSegment({0, 0, 0}, {90, 0, 0}, 5, 8);
    // No rotary velocity was given, so the linear feed of 5 is taken over. With no linear travel
    // the length is the 90 degrees of the rotary line.
    EXPECT_EQ(a.rotaryVelocity, 5);
    EXPECT_EQ(a.targetLength, 90);
    EXPECT_EQ(a.maxVelocity, 5);
    EXPECT_TRUE(TrajectorySegment::IsRotaryOnly(&a));

    // The rotary axes bound the path acceleration when they would otherwise overrun.
    TrajectorySegment slow = LineSegment({10, 0, 0}, {20, 0, 0}, 5, 8, 0, 4);
    // 20 degrees over 10 units make 2 degrees per unit of path, so a rotary limit of 4 allows a
    // path acceleration of 4 / 2 = 2, below the linear 8.
    EXPECT_EQ(slow.maxAcceleration, 2);
    TrajectorySegment fast = LineSegment({10, 0, 0}, {20, 0, 0}, 5, 8, 0, 40);
    // Here the rotary axis would allow 40 / 2 = 20, so the linear limit of 8 decides.
    EXPECT_EQ(fast.maxAcceleration, 8);

    // A and X arrive together.
    TrajectorySegment both = LineSegment({10, 0, 0}, {20, 0, 0}, 5, 8);
    // Half of the 10 units puts X at 5 and A at half of its 20 degrees. EndPose gives the end
    // values although progress still stands at half way.
    both.progress = 5;
    double pose[6];
    TrajectorySegment::CurrentPose(&both, pose);
    EXPECT_EQ(pose[0], 5);
    EXPECT_EQ(pose[3], 10);
    TrajectorySegment::EndPose(&both, pose);
    EXPECT_EQ(pose[0], 10);
    EXPECT_EQ(pose[3], 20);
}

TEST(SegmentSetup, SettersRejectBadValues)
{
    TrajectorySegment seg{};
    TrajectorySegment::Init(&seg);
    // A rejected value must leave the old one in place: the mode stays at 2 as Init set it, and
    // below the feed scale stays at 1.
    EXPECT_EQ(TrajectorySegment::SetPathMode(&seg, 3), -1);
    EXPECT_EQ(TrajectorySegment::GetPathMode(&seg), 2);
    EXPECT_EQ(TrajectorySegment::SetCycleTime(&seg, 0), -1);
    EXPECT_EQ(TrajectorySegment::SetLinearAcceleration(&seg, 0), -1);
    EXPECT_EQ(TrajectorySegment::SetLinearVelocity(&seg, -1), -1);
    // NaN compares false with everything, so a range check written as "less than the minimum"
    // would let it through.
    EXPECT_EQ(TrajectorySegment::SetFeedScale(&seg, std::nan("")), -1);
    EXPECT_EQ(seg.feedScale, 1.0);
    // Zero is a valid velocity but not a valid acceleration or cycle time.
    EXPECT_EQ(TrajectorySegment::SetLinearVelocity(&seg, 0), 0);
    // Null is answered with a value rather than a crash: -1 from the getters, and false from
    // IsDone, so a loop waiting for done must not be given a null segment.
    EXPECT_EQ(TrajectorySegment::GetLineId(nullptr), -1);
    EXPECT_EQ(TrajectorySegment::GetState(nullptr), -1);
    EXPECT_FALSE(TrajectorySegment::IsDone(nullptr));
    EXPECT_EQ(TrajectorySegment::ProgressAfterNextCycle(nullptr), -1.0);
}

TEST(SegmentQueue, RingBehaviour)
{
    std::vector<TrajectorySegment> storage(200);
    SegmentQueue q{};
    ASSERT_EQ(SegmentQueue::Init(&q, 200, storage.data()), 0);
    TrajectorySegment seg{};
    // A ring of 200 slots reports full at 190 entries, ten before the storage runs out; 189 is the
    // last count that is not full.
    for (int n = 0; n < 189; ++n)
        SegmentQueue::Put(&q, seg);
    EXPECT_EQ(SegmentQueue::IsFull(&q), 0);
    SegmentQueue::Put(&q, seg);
    EXPECT_EQ(SegmentQueue::IsFull(&q), 1);

    // Indices wrap through the end of the storage.
    SegmentQueue::Clear(&q);
    // Starting at slot 198, the five entries land in slots 198, 199, 0, 1 and 2, so item 3 counted
    // from the oldest is storage[1].
    q.start = q.end = 198;
    for (int n = 0; n < 5; ++n)
    {
        seg.lineId = n;
        SegmentQueue::Put(&q, seg);
    }
    int status = 0;
    EXPECT_EQ(SegmentQueue::Item(&q, 3, &status), &storage[1]);
    EXPECT_EQ(status, 0);
    // Item 5 would be one past the newest of five entries, so it gives null and status -1.
    EXPECT_EQ(SegmentQueue::Item(&q, 5, &status), nullptr);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(SegmentQueue::Last(&q, nullptr)->lineId, 4);
    // Get takes out the oldest entry, which is why four of the five remain.
    EXPECT_EQ(SegmentQueue::Get(&q, &status).lineId, 0);
    EXPECT_EQ(SegmentQueue::Length(&q), 4);

    EXPECT_EQ(SegmentQueue::Init(&q, 0, storage.data()), -1);
    EXPECT_EQ(SegmentQueue::Init(&q, 4, nullptr), -1);
    // The queue had working storage before, yet after the refused Init calls it accepts no entry.
    EXPECT_EQ(SegmentQueue::Put(&q, seg), -1);
}

TEST(SegmentQueue, SmallRingFillsAndRemoves)
{
    TrajectorySegment storage[8];
    SegmentQueue q{};
    SegmentQueue::Init(&q, 8, storage);
    TrajectorySegment seg{};
    // Removing nothing succeeds even on an empty ring; removing more than it holds fails.
    EXPECT_EQ(SegmentQueue::Remove(&q, 0), 0);
    EXPECT_EQ(SegmentQueue::Remove(&q, 1), -1);
    int status = 0;
    SegmentQueue::Get(&q, &status);
    EXPECT_EQ(status, -1);
    SegmentQueue::Put(&q, seg);
    SegmentQueue::Put(&q, seg);
    // The request is refused as a whole: the two entries present stay where they are.
    EXPECT_EQ(SegmentQueue::Remove(&q, 3), -1);
    EXPECT_EQ(SegmentQueue::Length(&q), 2);
    for (int n = 2; n < 7; ++n)
        SegmentQueue::Put(&q, seg);
    // The early full report of the large ring does not apply at this size: seven of eight entries
    // are not yet full.
    EXPECT_EQ(SegmentQueue::IsFull(&q), 0);
    EXPECT_EQ(SegmentQueue::Put(&q, seg), 0);
    EXPECT_EQ(SegmentQueue::IsFull(&q), 1);
    // All eight slots can be used. Wrapped indices meet both at zero and at eight entries, so they
    // cannot tell empty from full by themselves.
    EXPECT_EQ(SegmentQueue::Put(&q, seg), -1);
    EXPECT_EQ(SegmentQueue::Length(&q), 8);
    EXPECT_EQ(SegmentQueue::Remove(&q, 1), 0);
    EXPECT_EQ(SegmentQueue::Put(&q, seg), 0);
}

// A segment turned round part way stands where it stood, runs back over the same path
// to where it started, and turning it round again gives the segment back: a line with
// a rotary axis, a helix whose radius grows, and a clockwise arc of more than one turn.
TEST(SegmentReverse, BackOverTheSamePathFromWhereItStands)
{
    std::vector<TrajectorySegment> segments;
    // The line is 5 units long and turns A by 90 degrees, so both parts must be reversed in step.
    segments.push_back(LineSegment({3, 4, 0}, {90, 0, 0}, 1, 10));
    for (int turns : {1, -2})
    {
        TrajectorySegment arc{};
        TrajectorySegment::Init(&arc);
        TrajectorySegment::SetCycleTime(&arc, 0.01);
        TrajectorySegment::SetLinearVelocity(&arc, 1);
        TrajectorySegment::SetLinearAcceleration(&arc, 10);
        PoseCircle circle;
        // About the Z axis from (5, 0, 0); the counter-clockwise one ends higher and wider.
        const Pose end = turns > 0 ? At(0, 6, 2) : At(0, -5, 0);
        ASSERT_EQ(PoseCircleInit(&circle, At(5, 0, 0), end, {0, 0, 0}, {0, 0, 1}, turns), PoseOk);
        PoseLine rotary;
        PoseLineInit(&rotary, At(0, 0, 0), At(0, 0, 0));
        TrajectorySegment::SetCircle(&arc, circle, rotary);
        segments.push_back(arc);
    }
    for (const TrajectorySegment& forward : segments)
    {
        // Works on a copy, because the untouched original is compared with the reversed arc at the
        // end.
        TrajectorySegment seg = forward;
        seg.progress = 0.3 * seg.targetLength;
        double here[6], start[6], end[6];
        TrajectorySegment::CurrentPose(&seg, here);
        // CurrentPose evaluates the path at the stored progress, so progress is set to 0 to read
        // the start and then put back before the segment is reversed.
        seg.progress = 0;
        TrajectorySegment::CurrentPose(&seg, start);
        TrajectorySegment::EndPose(&seg, end);
        seg.progress = 0.3 * seg.targetLength;

        TrajectorySegment back;
        ASSERT_EQ(TrajectorySegment::Reverse(&seg, &back), 0);
        double there[6], backEnd[6], backStart[6];
        TrajectorySegment::CurrentPose(&back, there);
        TrajectorySegment::EndPose(&back, backEnd);
        // The same detour reads the start of the reversed segment. Its own progress has to be
        // kept, since Remaining and the second Reverse depend on it.
        const double kept = back.progress;
        back.progress = 0;
        TrajectorySegment::CurrentPose(&back, backStart);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(there[k], here[k], 1e-9) << k;
            EXPECT_NEAR(backEnd[k], start[k], 1e-9) << k;
            EXPECT_NEAR(back.endPose[k], start[k], 1e-9) << k;
            EXPECT_NEAR(backStart[k], end[k], 1e-9) << k;
        }
        EXPECT_NEAR(back.endPose[3], start[3], 1e-9);
        // The way back is what is left behind it; turned round again, the way on.
        back.progress = kept;
        // For the 5 unit line, 1.5 units were run, so the reversed segment stands at 3.5 with 1.5
        // left.
        EXPECT_NEAR(TrajectorySegment::Remaining(&back), 0.3 * back.targetLength, 1e-9);
        TrajectorySegment again;
        ASSERT_EQ(TrajectorySegment::Reverse(&back, &again), 0);
        double againHere[6], againEnd[6];
        TrajectorySegment::CurrentPose(&again, againHere);
        TrajectorySegment::EndPose(&again, againEnd);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(againHere[k], here[k], 1e-9) << k;
            EXPECT_NEAR(againEnd[k], end[k], 1e-9) << k;
        }
        if (forward.kind == TrajectorySegment::Circle)
        {
            // Reversing leaves the sweep as it is; the direction is carried by turns, which must
            // move to the other side of 1.
            EXPECT_NEAR(back.circle.sweep, forward.circle.sweep, 1e-12);
            EXPECT_NE(back.circle.turns >= 1, forward.circle.turns >= 1) << "turned the other way";
        }
    }
}
