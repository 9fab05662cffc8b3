// The script functions of G-code, the program and its files on a real engine.

#include "MethodRig.h"

#include "scripting/ProgramMethods.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace scripting::test
{
namespace
{

using basic::Value;

// Each case gets a rig of its own, so nothing one script sets reaches the next. Outputs are
// compared whole: semicolons join values with nothing between them, so "2.51700" from the GetVar
// case is 2.5, 1, 7, then 0 for each of the two numbers out of range.
std::vector<MethodCase> ProgramMethodsCases()
{
    // The first output splits as 1 for IsStopped, 0 for IsLoading, 0 for QueueDepth, then the text
    // FileName gives with no program loaded.
    return {
        {"Print IsStopped(); IsLoading(); QueueDepth(); FileName()", nullptr, "100No File Loaded.\n",
         nullptr},
        {"Print IsStopped(); IsLoading()",
         [](MethodRig& r)
         {
             // Both flags move away from the values a fresh rig shows, so "10" in the case above
             // turns into "01".
             r.B().RunState = RunRunning;
             r.E().ToolPathRegenerating = 1;
         },
         "01\n", nullptr},
        // The moving flag as the tick and the feed keep it: 0 at rest, 1 once a line is fed.
        {"Print IsMoving()", nullptr, "0\n", nullptr},
        {"Print IsMoving()", [](MethodRig& r) { r.E().ScriptsMoving = 1; }, "1\n", nullptr},
        // The wait mask takes bit n alone; HOMING is bit 53, not the input 21.
        {"SystemWaitFor HOMING", nullptr, "",
         [](MethodRig& r) { return r.B().ScriptWaitMask == int64_t(1) << 53; }},
        {"SystemWaitFor 64\nSystemWaitFor -1", nullptr, "",
         [](MethodRig& r) { return r.B().ScriptWaitMask == 0; }},
        {"SystemWaitFor 63", nullptr, "",
         [](MethodRig& r) { return uint64_t(r.B().ScriptWaitMask) == uint64_t(1) << 63; }},
        {"Print Param1(); \" \"; Param2(); \" \"; Param3()",
         [](MethodRig& r)
         {
             // The script names count from 1 and the engine's array from 0. Three different values
             // show up any mix-up of the two.
             r.E().MacroArgs[0] = 1.5;
             r.E().MacroArgs[1] = -2;
             r.E().MacroArgs[2] = 3000;
         },
         "1.5 -2 3000\n", nullptr},
        // Parameters #0-#14999; outside, 0.0 and nothing set.
        {"SetVar 100, 2.5\nSetVar 0, 1\nSetVar 14999, 7\nSetVar 15000, 9\nSetVar -1, 9\n"
         "Print GetVar(100); GetVar(0); GetVar(14999); GetVar(15000); GetVar(-32768)",
         nullptr, "2.51700\n",
         [](MethodRig& r) { return r.E().Setup.Params[100] == 2.5 && r.E().Setup.Params[14999] == 7.0; }},
        {"Print IsFirst(); IsFirst()", nullptr, "FalseTrue\n", nullptr},
        {"SetTriggerMacro 12", nullptr, "", [](MethodRig& r) { return r.E().ScriptKept.TriggerMacro == 12; }},
        {"SetIJMode 1\nPrint GetIJMode(); RetractMode(); IsDiameter()",
         [](MethodRig& r)
         {
             // RetractMode prints the engine's value inverted: 0 here gives 1, and 1 in the next
             // case gives 0. DiameterMode comes through unchanged.
             r.E().Setup.RetractMode = 0;
             r.E().Setup.DiameterMode = 1;
         },
         "111\n", [](MethodRig& r) { return r.E().Setup.ArcIncremental == 1; }},
        {"Print RetractMode()", [](MethodRig& r) { r.E().Setup.RetractMode = 1; }, "0\n", nullptr},
        {"Print MinX(); \" \"; MaxX(); \" \"; MinY(); \" \"; MaxY()",
         [](MethodRig& r)
         {
             // Index 0 is X and 1 is Y; four different numbers tell a swapped axis from a swapped
             // limit.
             r.E().Job.ExtentsMin[0] = -1;
             r.E().Job.ExtentsMax[0] = 2;
             r.E().Job.ExtentsMin[1] = -3;
             r.E().Job.ExtentsMax[1] = 4.5;
         },
         "-1 2 -3 4.5\n", nullptr},
        {"SetFormula \"x*2\", 0\nSetFormula \"q\", 6\nSetFormula \"q\", -1", nullptr, "",
         [](MethodRig& r)
         { return r.E().Planning.AxisFormula[0] == "x*2" && r.E().Planning.AxisFormula[5] == "c"; }},
        {"RunProgram \"G0 X1\"", nullptr, "", [](MethodRig& r) { return r.E().Lines.Empty(); }},
    };
}

TEST(ProgramMethods, ScriptsReadAndSetTheProgramsState)
{
    // A script that fails to compile or run ends RunCases at once, so the cases after it are not
    // tried.
    RunCases(ProgramMethodsCases());
}

TEST(ProgramMethods, IsFirstIsFalseOnceMoreAfterAReset)
{
    // Run builds a new module each time, but the engine and script object stay, so both runs must
    // share this rig.
    MethodRig r;
    EXPECT_EQ(r.Run("Print IsFirst(); IsFirst()").Output, "FalseTrue\n");
    r.E().Reset();
    EXPECT_EQ(r.Run("Print IsFirst(); IsFirst()").Output, "FalseTrue\n");
}

TEST(ProgramMethods, CodeRunsALineOrRecordsItAndMarksMotion)
{
    MethodRig r;
    std::vector<std::string> executed;
    r.E().OnExecuteLine = [&](const std::string& line, int32_t) { executed.push_back(line); };
    r.Call("Code", {Value::String("G0 X1")});
    EXPECT_EQ(executed, std::vector<std::string>{"G0 X1"});
    // This is the flag IsMoving prints in the table above.
    EXPECT_EQ(r.E().ScriptsMoving, 1);

    // With a teach file open the line goes into it and does not run.
    executed.clear();
    // The teach file is opened by its bare name and read back from GCode, so that folder is made
    // first.
    std::filesystem::create_directories(r.machine.File("GCode"));
    EXPECT_EQ(r.Number("OpenTeachFile", {Value::String("taught.tap")}), 1.0);
    r.Call("Code", {Value::String("G1 X2 F100")});
    // Closing comes before the read, so the check sees the finished file.
    r.Call("CloseTeachFile");
    EXPECT_TRUE(executed.empty());
    EXPECT_NE(ReadText(r.machine.File("GCode/taught.tap")).find("G1 X2 F100\n"), std::string::npos);
}

TEST(ProgramMethods, CodeWithLoadAnywhereLoadsTheFileNamedAfterIt)
{
    MethodRig r;
    const std::string file = r.machine.Write("GCode/part.tap", "G0 X1\nG1 X2 F100\nM30\n");
    std::vector<std::string> executed;
    r.E().OnExecuteLine = [&](const std::string& line, int32_t) { executed.push_back(line); };
    // The path is whatever follows "LOAD:"; the "open " before it is ignored, and the text is not
    // executed as a line.
    r.Call("Code", {Value::String("open LOAD:" + file)});
    EXPECT_TRUE(executed.empty());
    EXPECT_EQ(r.E().Job.ProgramPath, file);
    EXPECT_EQ(r.Text("FileName"), r.E().Job.LoadedFileName);

    // A missing file leaves the program as it was and says why.
    r.Call("Code", {Value::String("LOAD:" + r.machine.File("GCode/missing.tap"))});
    EXPECT_EQ(r.E().Job.ProgramPath, file);
    // Only the presence of a message is checked, not its wording.
    EXPECT_FALSE(r.E().StatusLine().empty());
}

TEST(ProgramMethods, LoadFileAndLoadRunStopFeedingAndSayWhetherToRun)
{
    MethodRig r;
    const std::string file = r.machine.Write("GCode/part.tap", "G0 X1\nM30\n");
    r.Call("LoadRun", {Value::String(file)});
    EXPECT_EQ(r.E().Job.ProgramPath, file);
    EXPECT_EQ(r.E().Run.RunAfterLoad, 1);
    // A second rig starts without the run request LoadRun left in the first. It is destroyed
    // first, which hands the screen hooks back in reverse order.
    MethodRig q;
    // The NUL is added as a one-character string because a literal "\0junk" would be cut at its
    // start and never reach the method.
    q.Call("LoadFile", {Value::String(file + std::string(1, '\0') + "junk")});
    EXPECT_EQ(q.E().Job.ProgramPath, file) << "a name ends at its NUL";
    EXPECT_EQ(q.E().Run.RunAfterLoad, 0);
}

} // namespace
} // namespace scripting::test
