// The default macros as the program folder gets them: where each lies, that every name
// in them is bound (the script object's methods, the prelude's constants, the library and
// the external functions), and the spindle-speed macro end to end on the script runner.

#include "ScriptMachine.h"

#include "scripting/ExternalFunctions.h"
#include "scripting/ScriptObject.h"
#include "scripting/ScriptPrelude.h"
#include "scripting/basic/BasicModule.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace scripting::test
{
namespace
{

const std::string Resources = std::string(SCRIPTING_TEST_DATA) + "/../../../resources";

TEST(DefaultMacros, EveryNameInThemIsBound)
{
    const std::vector<std::string> files = {
        "Macros/Corvane/M3.m1s",      "Macros/Corvane/M4.m1s",     "Macros/Corvane/M5.m1s",
        "Macros/Corvane/M6Start.m1s", "Macros/Corvane/M6End.m1s",  "Macros/Corvane/M40.m1s",
        "Macros/Corvane/M41.m1s",     "Macros/Corvane/SpindleSpeed.m1s", "M1076.m1s",
    };
    for (const std::string& file : files)
    {
        SCOPED_TRACE(file);
        const std::string text = ReadText(Resources + "/" + file);
        ASSERT_FALSE(text.empty());
        ScriptObject object;
        basic::Module module("macro");
        module.AddObject(object);
        module.AddCode(ScriptPrelude());
        module.AddCode(text);
        module.SetResolver(ExternalFunctionResolver());
        EXPECT_GE(module.Compile(), 0) << module.LastError().Description << " line " << module.LastError().Line;
    }
}

TEST(DefaultMacros, AnSWordRunsTheSpindleSpeedMacroWhichHandsTheSpeedOn)
{
    ScriptMachineOptions options;
    options.RecordRunner = false;
    ScriptMachine m(options);
    std::filesystem::copy_file(Resources + "/Macros/Corvane/SpindleSpeed.m1s", m.MacroFile("SpindleSpeed.m1s"));
    MotionEngine& e = m.E();
    e.Spindle.RequestedSpeed = 0;
    e.PulleyMaxSpeed[e.Pulley] = 3000;
    e.SpindleOverride = 1.0;
    e.SpindleSpeedRequest = 1500;
    e.RunSpindleSpeedMacro();
    ASSERT_TRUE(m.RunUntil([&] { return e.Spindle.RequestedSpeed != 0; }, true));
    EXPECT_DOUBLE_EQ(e.Spindle.RequestedSpeed, 1500.0);
    EXPECT_EQ(e.StatusLine().find("rror"), std::string::npos) << e.StatusLine();
}

} // namespace
} // namespace scripting::test
