// The script functions of readouts, indicators, buttons and screens on a real engine:
// a table of scripts with the state they start from, what they print and what they
// leave.

#include "MethodRig.h"

#include "engine/DROValues.h"
#include "scripting/ScreenMethods.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace scripting::test
{
namespace
{

std::vector<MethodCase> ScreenMethodsCases()
{
    return {
        // DRO n of a script is DRO 800 + n; setting one marks the fixtures changed.
        {"SetDRO 25, 12.5\nPrint GetDRO(25)", nullptr, "12.5\n",
         [](MethodRig& r) { return r.E().FixturesChanged && r.E().RotaryRadius[0] == 12.5; }},
        {"SetOEMDRO 1003, 2.5\nPrint GetOEMDRO(1003); \" \"; GetUserDRO(1003)", nullptr, "2.5 2.5\n",
         [](MethodRig& r) { return r.E().UserValues[3] == 2.5; }},
        // User DROs and LEDs are 1000-1254; outside, nothing is read or set.
        {"SetUserDRO 1254, 4\nSetUserDRO 1255, 9\nSetUserDRO 999, 9\nPrint GetUserDRO(1254); "
         "GetUserDRO(1255); "
         "GetUserDRO(-1)",
         nullptr, "400\n", [](MethodRig& r) { return r.E().UserValues[254] == 4.0; }},
        {"SetUserLED 1000, 2\nSetUserLED 1001, 1\nSetUserLED 1255, 1\nPrint GetUserLED(1000); "
         "GetUserLED(1001); "
         "GetUserLED(5); GetUserLED(-32768)",
         [](MethodRig& r) { r.E().UserLeds[0] = true; }, "0100\n",
         [](MethodRig& r) { return !r.E().UserLeds[0] && r.E().UserLeds[1]; }},
        // Screen LEDs 0-55 are LED codes 800-855; outside, False without asking.
        {"Print GetLED(56); GetLED(-1); GetLED(3); GetLED(55)", [](MethodRig& r) { r.ledsOn = {803}; },
         "FalseFalseTrueFalse\n",
         [](MethodRig& r) {
             return r.ledsAsked == std::vector<int>{803, 855};
         }},
        {"Print GetOEMLed(999); GetOEMLed(-5)", [](MethodRig& r) { r.ledsOn = {999}; }, "TrueFalse\n",
         [](MethodRig& r) {
             return r.ledsAsked == std::vector<int>{999, -5};
         }},
        // Codes 31-34 are not a script's: nothing runs and nothing moves.
        {"DoButton 31\nDoButton -1\nDoButton 34", nullptr, "",
         [](MethodRig& r) { return r.buttonCodes.empty() && r.E().ScriptsMoving == 0; }},
        {"DoButton 3\nDoButton 30", nullptr, "",
         [](MethodRig& r)
         {
             return r.buttonCodes == std::vector<int>{3, 30} && r.E().ScriptsMoving == 1 &&
                    r.E().Run.SavedRunState == 0;
         }},
        // Cycle start also leaves the run state the runner gives back at the script's end.
        {"DoButton 0", nullptr, "",
         [](MethodRig& r) { return r.buttonCodes == std::vector<int>{0} && r.E().Run.SavedRunState == 1; }},
        {"DoOEMButton 2000\nDoOEMButton -3", nullptr, "",
         [](MethodRig& r) {
             return r.oemCodes == std::vector<int>{2000, -3} && r.E().ScriptsMoving == 1;
         }},
        {"SetButtonText \"Spindle On\"", nullptr, "",
         [](MethodRig& r) { return r.buttonText == "Spindle On"; }},
        {"SetTicker 3, \"Hot\"\nSetTicker 256, \"x\"\nSetTicker -1, \"x\"\nSetUserLabel 255, \"Probe\"",
         nullptr, "",
         [](MethodRig& r)
         {
             return r.E().ScriptKept.Ticker(3) == "Hot" && r.E().ScriptKept.UserLabel(255) == "Probe" &&
                    r.E().ScriptKept.Ticker(255).empty();
         }},
        // SetPage remembers a page; it switches none.
        {"SetPage 7\nPrint GetPage()", [](MethodRig& r) { r.page = 4; }, "4\n",
         [](MethodRig& r) { return r.rememberedPage == 7 && r.page == 4; }},
        {"LoadStandardLayout\nSaveWizard\nPrint IsWiz()", nullptr, "0\n",
         [](MethodRig& r) { return r.standardLayouts == 1 && r.E().ScriptKept.SaveWizardRequest == 1; }},
        {"ToggleScreens", [](MethodRig& r) { r.machine.Write("1024.sset", "x"); }, "",
         [](MethodRig& r) { return r.E().Profile.GetString("Preferences", "Layout", "") == "1024.sset"; }},
    };
}

TEST(ScreenMethods, ScriptsReadAndSetReadoutsIndicatorsButtonsAndPages)
{
    RunCases(ScreenMethodsCases());
}

TEST(ScreenMethods, LoadWizardChoosesTheAddonOfExactlyThatName)
{
    MethodRig r;
    namespace fs = std::filesystem;
    const std::string lower = r.machine.File("Addons/probe"), upper = r.machine.File("Addons/Probe"),
                      empty = r.machine.File("Addons/Empty");
    r.machine.Write("Addons/probe/lower.set", "x");
    r.machine.Write("Addons/Probe/Screen.SET", "x");
    r.machine.Write("Addons/Probe/notes.txt", "x");
    fs::create_directories(empty);
    r.addons = {{"probe", lower}, {"Empty", empty}, {"Probe", upper}};

    r.Call("LoadWizard", {basic::Value::String("PROBE")});
    EXPECT_EQ(r.shownAddon, "") << "the name compares with its case";
    r.Call("LoadWizard", {basic::Value::String("Empty")});
    EXPECT_EQ(r.shownAddon, "") << "an add-on without a screen is not shown";
    r.Call("LoadWizard", {basic::Value::String("Probe")});
    EXPECT_EQ(r.shownAddon, "2 " + upper + "/Screen.SET " + upper + "/Init.m1s");
    EXPECT_EQ(r.Number("IsWiz"), 1.0);
}

// Without a screen (a tool, the macro pump before the view) the functions do
// nothing and answer off, 0 or the page 0.
TEST(ScreenMethods, WithoutScreensNothingRunsAndEverythingReadsOff)
{
    MethodRig r;
    const ScriptScreenHooks rigs = SetScriptScreens({});
    const ScriptRun run = r.Run("DoButton 3\nDoOEMButton 5\nSetButtonText \"x\"\nLoadWizard \"x\"\n"
                                "Print GetLED(1); GetOEMLed(1); GetPage(); IsWiz()");
    SetScriptScreens(rigs);
    EXPECT_EQ(run.Status, basic::StatusOk) << run.Error.Description;
    EXPECT_EQ(run.Output, "FalseFalse00\n");
}

} // namespace
} // namespace scripting::test

namespace scripting::test
{
namespace
{

// A button script's cycle start: the program does not run while the script does, and
// runs once it ends.
TEST(ScreenMethods, DoButtonZeroStartsTheProgramWhenTheScriptEnds)
{
    ScriptMachine m(ScriptMachineOptions{.RecordRunner = false});
    ScriptScreenHooks h;
    h.RunButtonCode = [&](int code)
    {
        if (code == 0) m.E().CycleStart();
    };
    const ScriptScreenHooks previous = SetScriptScreens(std::move(h));
    const std::string file = m.Write("GCode/part.tap", "G1 X1 F100\nM30\n");
    m.E().LoadFile(file);
    ASSERT_TRUE(m.RunUntil(
        [&]
        {
            m.E().Update();
            return !m.E().ToolPathRegenerating;
        }));
    m.E().RunButtonScript("DoButton 0\nSetUserDRO 1000, IsStopped()\n");
    ASSERT_TRUE(m.RunScripts(1));
    SetScriptScreens(previous);
    EXPECT_EQ(m.E().UserValues[0], 1.0) << "stopped while the script ran";
    EXPECT_EQ(m.B().RunState, RunRunning);
}

} // namespace
} // namespace scripting::test
