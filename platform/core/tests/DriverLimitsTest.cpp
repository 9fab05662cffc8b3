// The limits both drivers hold the axes to: the soft-limit clamp of one move and the
// generator's velocity ceiling.
#include "platform/core/DriverLimits.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using platform::ClampToSoftLimits;
using platform::GeneratorTarget;

TEST(DriverLimits, SoftLimitClampOfOneMove)
{
    struct Case
    {
        const char* what;
        int32_t from, to;
        int32_t result;
        uint8_t hit, emergency;
        std::function<void(DriverBlock&)> set;
    } cases[] = {
        {"inside", 0, 990, 990, 0, 0, nullptr},
        {"onto the maximum", 0, 1000, 1000, 0, 0, nullptr},
        {"3 steps past the maximum", 990, 1003, 1000, 1, 0, nullptr},
        {"5 steps past the maximum", 990, 1005, 1000, 1, 0, nullptr},
        {"6 steps past the maximum", 990, 1006, 1000, 1, 1, nullptr},
        {"6 steps past the minimum", -990, -1006, -1000, 1, 1, nullptr},
        {"one step from the minimum", -1000, -1001, -1000, 1, 0, nullptr},
        {"outside, further out", 1200, 1201, 1200, 1, 1, nullptr},
        {"outside, back towards the limit", 1200, 1150, 1150, 0, 0, nullptr},
        {"outside, standing", 1200, 1200, 1200, 0, 0, nullptr},
        {"soft limits off", 0, 5000, 5000, 0, 0, [](DriverBlock& b) { b.SoftLimitsOn = 0; }},
        {"not referenced", 0, 5000, 5000, 0, 0, [](DriverBlock& b) { b.Referenced[AxisZ] = 0; }},
        {"reference move", 0, 5000, 5000, 0, 0, [](DriverBlock& b) { b.Axes[AxisZ].Homing = 1; }},
        {"back-off move", 0, -5000, -5000, 0, 0, [](DriverBlock& b) { b.Axes[AxisZ].HomingBackOff = 1; }},
    };
    for (const Case& c : cases)
    {
        auto block = std::make_unique<DriverBlock>();
        DriverBlock& b = *block;
        b.SoftLimitsOn = 1;
        b.Referenced[AxisZ] = 1;
        b.SoftMax[AxisZ] = 1000;
        b.SoftMin[AxisZ] = -1000;
        b.Axes[AxisZ].Velocity = 5000;
        if (c.set) c.set(b);
        EXPECT_EQ(ClampToSoftLimits(b, AxisZ, c.from, c.to), c.result) << c.what;
        EXPECT_EQ(b.SoftLimitHit, c.hit) << c.what;
        EXPECT_EQ(b.Axes[AxisZ].StopRequest, c.hit) << c.what;
        EXPECT_EQ(b.ResyncRequest, c.hit) << c.what;
        EXPECT_EQ(b.Axes[AxisZ].Velocity, c.hit ? 0 : 5000) << c.what;
        EXPECT_EQ(b.Emergency, c.emergency) << c.what;
        EXPECT_EQ(b.EmergencyReason, c.emergency ? 7 : 0) << c.what;
    }

    // The spindle channel and numbers outside the axes are never limited; an emergency
    // already raised keeps its own cause.
    auto block = std::make_unique<DriverBlock>();
    DriverBlock& b = *block;
    b.SoftLimitsOn = 1;
    EXPECT_EQ(ClampToSoftLimits(b, AxisSpindle, 0, 5000), 5000);
    EXPECT_EQ(ClampToSoftLimits(b, -1, 0, 5000), 5000);
    b.Referenced[AxisX] = 1;
    b.Emergency = 1;
    b.EmergencyReason = 4;
    EXPECT_EQ(ClampToSoftLimits(b, AxisX, 0, 100), 0);
    EXPECT_EQ(b.EmergencyReason, 4);
}

// The slot held behind a hit is judged, never taken: Z on its maximum, the slot asking
// 3 steps past raises nothing, 6 steps past raises the emergency; an axis its generator
// drives (a jog) is left alone, its jog not stopped.
TEST(DriverLimits, AHeldSlotIsJudgedWithoutMoving)
{
    struct Case
    {
        const char* what;
        int32_t asked;
        bool jogging;
        uint8_t emergency;
    } cases[] = {
        {"3 steps past", 1003, false, 0},
        {"6 steps past", 1006, false, 1},
        {"6 steps past, Z jogging", 1006, true, 0},
    };
    for (const Case& c : cases)
    {
        auto block = std::make_unique<DriverBlock>();
        DriverBlock& b = *block;
        b.SoftLimitsOn = 1;
        b.Referenced[AxisZ] = 1;
        b.SoftMax[AxisZ] = 1000;
        b.SoftLimitHit = 1;
        b.Axes[AxisZ].Position = 1000;
        b.Axes[AxisZ].GeneratorActive = c.jogging;
        int32_t target[6] = {};
        target[AxisZ] = c.asked;
        platform::JudgeHeldSlot(b, target);
        EXPECT_EQ(b.Axes[AxisZ].Position, 1000) << c.what;
        EXPECT_EQ(b.Emergency, c.emergency) << c.what;
        EXPECT_EQ(b.EmergencyReason, c.emergency ? 7 : 0) << c.what;
        EXPECT_EQ(b.Axes[AxisZ].StopRequest, c.jogging ? 0 : 1) << c.what;
    }
}

TEST(DriverLimits, GeneratorsRunNoFasterThanTheirVelocityLimit)
{
    DriverAxis axis{};
    axis.TargetVelocity = 300000;
    axis.VelocityLimit = 200000;
    EXPECT_EQ(GeneratorTarget(axis, AxisX), 200000);
    EXPECT_EQ(GeneratorTarget(axis, AxisSpindle), 300000); // the spindle channel has its own unit
    axis.TargetVelocity = 150000;
    EXPECT_EQ(GeneratorTarget(axis, AxisC), 150000);
    axis.VelocityLimit = 0; // none handed over
    axis.TargetVelocity = 300000;
    EXPECT_EQ(GeneratorTarget(axis, AxisY), 300000);
}
