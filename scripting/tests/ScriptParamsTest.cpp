// GetParam and SetParam, name by name, on a real engine: what each reads, what each
// changes, and the names that only read.

#include "ScriptMachine.h"

#include "engine/DROValues.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/NumberText.h"
#include "scripting/ScriptParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <type_traits>

namespace scripting::test
{
namespace
{

// One row of the parameter table: which value goes in, which must come back, and what the engine
// must hold afterwards. The two numbers differ where a name truncates, offsets or ignores what it
// is given. A name may have several rows, since the test builds a new engine for each row. Prepare
// and Done may be null, and the test then skips them.
struct ParamCase
{
    std::string Name;
    double Set;                                 // what SetParam is given
    double Reads;                               // what GetParam answers afterwards
    std::function<void(MotionEngine&)> Prepare; // a state to read, made before
    std::function<bool(MotionEngine&)> Done;    // what SetParam must have left
};

// Reads a motor setting back from the profile text. The fallback holds no number, so a key that
// was never written cannot pass for the expected value.
double Key(MotionEngine& e, const std::string& key)
{
    return platform::LeadingDouble(e.Profile.GetString("Preferences", key, "nothing"));
}

std::vector<ParamCase> ScriptParamsCases()
{
    std::vector<ParamCase> c;
    const std::string letters = "XYZABC";
    for (int i = 0; i < 6; ++i)
    {
        // The letter forms the script name and the digit the profile key: for i = 0, StepsPerAxisX
        // is kept under Steps0.
        const std::string l(1, letters[size_t(i)]), n = std::to_string(i);
        // Only X, Y and Z have this name. It is read-only: the 9.0 must leave the prepared
        // position alone, so YMachine still reads 2.5.
        if (i < 3)
            c.push_back({l + "Machine", 9.0, 1.5 + i,
                         [i](MotionEngine& e) { e.MachinePosition[i] = 1.5 + i; },
                         [i](MotionEngine& e) { return e.MachinePosition[i] == 1.5 + i; }});
        c.push_back(
            {l + "Scale", 2.5, 2.5, nullptr, [i](MotionEngine& e) { return e.Setup.Scale[i] == 2.5; }});
        // Motor settings reach the profile as text that reads back to the same number,
        // and the axis works with them at once.
        c.push_back({"StepsPerAxis" + l, 2000.0 / 3.0, 2000.0 / 3.0, nullptr, [i, n](MotionEngine& e) {
                         // Exact equality is intended. 2000/3 has no short decimal form, so a
                         // profile text cut to 666.667 would fail here.
                         return Key(e, "Steps" + n) == 2000.0 / 3.0 && e.StepsPerUnit[i] == 2000.0 / 3.0;
                     }});
        c.push_back({"Velocities" + l, 12.3456789, 12.3456789, nullptr, [i, n](MotionEngine& e) {
                         return Key(e, "Vel" + n) == 12.3456789 && e.AxisMaxVelocity[i] == 12.3456789;
                     }});
        c.push_back({"Acceleration" + l, 0.1234567891, 0.1234567891, nullptr, [i, n](MotionEngine& e) {
                         return Key(e, "Acc" + n) == 0.1234567891 && e.AxisAcceleration[i] == 0.1234567891;
                     }});
        // The 0.0 is not compared; the test checks these names against the DRO registry. Done
        // shows that the 9.0 did not shift the axis offset.
        c.push_back({l + "DRO", 9.0, 0.0, [i](MotionEngine& e) { e.Setup.TotalOffset[i] = -(4.0 + i); },
                     [i](MotionEngine& e) { return e.Setup.TotalOffset[i] == -(4.0 + i); }});
        // The fraction is dropped, not rounded: 45.8 is stored and read as 45.
        c.push_back(
            {l + "RefPer", 45.8, 45.0, nullptr, [i](MotionEngine& e) { return e.Homing.RefSpeed[i] == 45; }});
    }
    // Encoders 1-4 and the MPGs are the encoder set's entries 0-3 and 4-6.
    constexpr size_t kept = std::extent_v<decltype(EncoderSet::Position)>;
    // i = 0 to 3 gives Encoder1 to Encoder4, and i = 4 to 6 gives MPG1 to MPG3. An entry beyond
    // the end of the Position array must read 0. Done is null because the value read after the 9.0
    // already shows that nothing was stored.
    for (int i = 0; i < 7; ++i)
        c.push_back({i < 4 ? "Encoder" + std::to_string(i + 1) : "MPG" + std::to_string(i - 3), 9.0,
                     size_t(i) < kept ? 0.5 + i : 0.0,
                     [i](MotionEngine& e)
                     {
                         if (size_t(i) < kept) e.Encoders.Position[i] = 0.5 + i;
                     },
                     nullptr});
    c.push_back({"FeedRate", 3.5, 3.5, nullptr, [](MotionEngine& e) { return e.FeedRate == 3.5; }});
    c.push_back({"Units", 1.9, 1.0, nullptr, [](MotionEngine& e) { return e.SetupUnits == 1; }});
    c.push_back({"SpindleSpeed", 1200.0, 1200.0, nullptr,
                 [](MotionEngine& e) { return e.Spindle.RequestedSpeed == 1200.0; }});
    c.push_back({"ZInhibitOn", 1.0, 1.0, nullptr, [](MotionEngine& e) { return e.ZInhibitOn == 1; }});
    // Starts switched on so that the change shows: 0.5 truncates to 0 and switches it off.
    c.push_back({"ZInhibitOn", 0.5, 0.0, [](MotionEngine& e) { e.ZInhibitOn = 1; },
                 [](MotionEngine& e) { return e.ZInhibitOn == 0; }});
    c.push_back(
        {"ZInhibitDepth", -0.75, -0.75, nullptr, [](MotionEngine& e) { return e.InhibitDepth == -0.75; }});
    c.push_back(
        {"SafeZ", 12.5, 12.5, nullptr, [](MotionEngine& e) { return DROValues(e).GetDROValue(54) == 12.5; }});
    // The engine keeps one less than the number given, and reading returns the kept count: 3 in, 2
    // out.
    c.push_back({"Repeats", 3.0, 2.0, nullptr, [](MotionEngine& e) { return e.Run.LoopCount == 2.0; }});
    // Besides keeping the whole part, setting this name raises a resync request.
    c.push_back({"Boundry", 3.9, 3.0, nullptr,
                 [](MotionEngine& e) { return e.Scripting.ResyncRequest.load() == 1; }});
    // 7200 seconds make 2 hours. The test checks a range for this name, not the 2.0 given here.
    c.push_back({"TotalHours", 9.0, 2.0, [](MotionEngine& e) { e.SecondsOn = 7200.0; }, nullptr});
    c.push_back({"RPMOverRide", 1.0, 0.0, nullptr, [](MotionEngine& e) { return e.Spindle.RpmOverride; }});
    // Not truncated, unlike ADirActive below: 1.0 switches the override on, but 1.5 switches it
    // off. Reading answers 0 either way.
    c.push_back({"RPMOverRide", 1.5, 0.0, [](MotionEngine& e) { e.Spindle.RpmOverride = true; },
                 [](MotionEngine& e) { return !e.Spindle.RpmOverride; }});
    // 1.9 counts as 1 and sets the direction flag, while 2.0 in the next row clears it. Reading
    // gives 0 in both cases.
    c.push_back(
        {"ADirActive", 1.9, 0.0, nullptr, [](MotionEngine& e) { return e.Block.Axes[AxisA].DirNeg == 1; }});
    c.push_back({"ADirActive", 2.0, 0.0, [](MotionEngine& e) { e.Block.Axes[AxisA].DirNeg = 1; },
                 [](MotionEngine& e) { return e.Block.Axes[AxisA].DirNeg == 0; }});
    return c;
}

TEST(ScriptParams, EveryNameReadsAndSetsItsValue)
{
    std::set<std::string> covered;
    for (const ParamCase& c : ScriptParamsCases())
    {
        ScriptMachineOptions options;
        options.Attach = false;
        ScriptMachine m(options);
        MotionEngine& e = m.E();
        if (c.Prepare) c.Prepare(e);
        const bool settable = ScriptParameterSettable(c.Name);
        // Taken after Prepare and before the set, so that a read-only name can be compared with
        // itself.
        const double before = GetScriptParameter(e, c.Name);
        // Cleared first, so that finding it true afterwards can only be the work of
        // SetScriptParameter, even for a name that ignores its value.
        e.ExternalSpindleSpeed = false;
        SetScriptParameter(e, c.Name, c.Set);
        EXPECT_TRUE(e.ExternalSpindleSpeed) << c.Name << ": every call tells the DRO registry";
        if (c.Name == "TotalHours")
        {
            // The hours of earlier runs and those since this one started.
            EXPECT_GE(GetScriptParameter(e, c.Name), 2.0);
            // A stored 9.0 would break this bound, so it also shows that the name only reads. The
            // half hour leaves room for the time since the start.
            EXPECT_LT(GetScriptParameter(e, c.Name), 2.5);
        }
        else if (c.Name.size() == 4 && c.Name.substr(1) == "DRO")
        {
            EXPECT_FALSE(settable) << c.Name;
            // The position in the string is the axis index, so CDRO is compared with DRO 805.
            const int axis = int(std::string("XYZABC").find(c.Name[0]));
            EXPECT_EQ(GetScriptParameter(e, c.Name), DROValues(e).GetDROValue(800 + axis)) << c.Name;
            EXPECT_EQ(GetScriptParameter(e, c.Name), before) << c.Name << " only reads";
        }
        else
        {
            EXPECT_EQ(GetScriptParameter(e, c.Name), c.Reads) << c.Name;
        }
        if (c.Done)
        {
            EXPECT_TRUE(c.Done(e)) << c.Name;
        }
        covered.insert(c.Name);
    }
    // A name added to the parameter list without a row in the table fails here.
    for (std::string_view name : ScriptParameterNames())
        EXPECT_TRUE(covered.count(std::string(name))) << name << " has no case";
}

// An unknown or wrongly cased name reads 0 and sets nothing. The position and the safe height
// start at other values, so a loose match would show.
TEST(ScriptParams, NamesCompareExactly)
{
    ScriptMachineOptions options;
    options.Attach = false;
    ScriptMachine m(options);
    MotionEngine& e = m.E();
    e.MachinePosition[0] = 4.0;
    EXPECT_EQ(GetScriptParameter(e, "XMachine"), 4.0);
    EXPECT_EQ(GetScriptParameter(e, "xmachine"), 0.0);
    EXPECT_EQ(GetScriptParameter(e, "NoSuchName"), 0.0);
    e.SafeZHeight = 1.0;
    SetScriptParameter(e, "safez", 7.0);
    SetScriptParameter(e, "", 7.0);
    EXPECT_EQ(e.SafeZHeight, 1.0);
    // A motor setting that cannot drive an axis changes nothing, and the error log
    // says why.
    for (double bad : {0.0, -2000.0, std::nan("")})
    {
        // NaN is tried as well because it compares false with everything: a plain test for zero or
        // less would let it through.
        SetScriptParameter(e, "StepsPerAxisX", bad);
        SetScriptParameter(e, "VelocitiesY", bad);
    }
    // Getting the fallback back means the key was never written; the next two checks show that the
    // values in memory stayed too.
    EXPECT_EQ(e.Profile.GetString("Preferences", "Steps0", "none"), "none");
    EXPECT_EQ(e.ConfiguredSteps[0], 1000.0);
    EXPECT_EQ(e.ConfiguredVelocity[1], 2.0);
    std::string log;
    platform::ReadFileWhole(platform::ErrorLogPath(), log);
    // The message names the profile key, not the script name StepsPerAxisX.
    EXPECT_NE(log.find("SetParam: Steps0 = 0 cannot drive an axis; the setting is kept"), std::string::npos);
}

TEST(ScriptParams, ScriptsReachThemByBareName)
{
    ScriptMachineOptions options;
    options.RecordRunner = false;
    ScriptMachine m(options);
    MotionEngine& e = m.E();
    e.MachinePosition[2] = -3.25;
    // Each line leaves a trace: -3.25 + 10 makes a safe height of 6.75, 4 repeats are kept as 3,
    // and any other count divides by zero and ends the script before VBTest sets its flag.
    e.RunButtonScript("SetParam \"SafeZ\", GetParam(\"ZMachine\") + 10\nSetParam \"Repeats\", 4\n"
                      "If GetParam(\"Repeats\") <> 3 Then x = 1 / 0\nVBTest\n");
    ASSERT_TRUE(m.RunScripts(1));
    EXPECT_EQ(e.SafeZHeight, 6.75);
    EXPECT_EQ(e.Run.LoopCount, 3.0);
    EXPECT_EQ(m.Host().ScriptTest.load(), 1);
    EXPECT_EQ(e.StatusLine().find("error"), std::string::npos) << e.StatusLine();
}

} // namespace
} // namespace scripting::test
