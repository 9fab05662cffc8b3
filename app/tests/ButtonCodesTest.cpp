/*
 * Checks what RunButtonCode does with a button's function code: the machine operations it calls,
 * what it refuses, and the state it leaves on the button and the screen. A Runner holds one fake
 * machine, one state and one button; each Run sets the codes, makes the call and hands back the
 * operations recorded, so the tests compare lists of strings. State and button outlive a Run, and
 * the script and password tests build on that.
 */
#include "app/ButtonCodes.h"
#include "platform/core/MessageLibrary.h"
#include "FakeMachine.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace
{
struct Runner
{
    FakeMachine m;
    ButtonState state;
    ButtonCommand b;
    // Calls is cleared first, so the result holds this run's operations alone, while Status,
    // Requested and the script state stay from the run before.
    std::vector<std::string> Run(int code, int runState = 0, int oem = 0)
    {
        m.Calls.clear();
        m.Run = runState;
        b.FunctionCode = code;
        b.OemCode = oem;
        RunButtonCode(b, state, m);
        return m.Calls;
    }
};
using V = std::vector<std::string>;
} // namespace

TEST(ButtonCodes, EachCodeRunsItsOperation)
{
    Runner r;
    r.m.Line = 17;
    r.b.CodeText = "G0 X1";
    struct Case
    {
        int code;
        // An empty list means that no machine operation ran. The axis codes count from 8, so 13
        // gives axis 5; code 27 sends 32, which is 1 shifted left by 27 - 22. The 17 in two of the
        // texts is m.Line.
        V calls;
    } cases[] = {
        {0, {"CycleStart"}},
        {1, {"FeedHold"}},
        {2, {"Param Repeats=1", "Rewind"}},
        {3, {"Stop"}},
        {4, {"SingleStep"}},
        {5, {"Resume"}},
        {6, {}},
        {7, {"ZeroAll"}},
        {8, {"ZeroAxis 0"}},
        {13, {"ZeroAxis 5"}},
        {14, {"Feed100"}},
        {15, {"Simulate"}},
        {16, {"RunFromHere 17"}},
        {17, {"GotoZero"}},
        {18, {"NoG92"}},
        {19, {}},
        {20, {"Verify 0"}},
        {21, {"Reset"}},
        {22, {"Action 34 0 1"}},
        {27, {"Action 34 0 32"}},
        {28, {"JoyToggle", "JoyCheck"}},
        {29, {"SoftLimits"}},
        {30, {}},
        {33, {"Execute G0 X1 @17"}},
        {35, {}},
        {-1, {}},
    };
    for (const auto& c : cases)
    {
        // Both are reset so that the checks below prove this run and not the one before.
        r.state.EndEntryRequest = false;
        r.state.CurrentButton = nullptr;
        EXPECT_EQ(r.Run(c.code), c.calls) << c.code;
        // Every run, even of an unknown code, marks the button and ends keyboard entry.
        EXPECT_EQ(r.state.CurrentButton, &r.b);
        EXPECT_TRUE(r.state.EndEntryRequest);
    }
}

TEST(ButtonCodes, RefusalsWhileRunning)
{
    platform::Messages().Bind(std::string(CORVANE_PROGRAM_DIR) + "/" + platform::MessageLibraryFile);
    Runner r;
    for (int state : {1, 2})
    {
        EXPECT_EQ(r.Run(2, state), V{}) << state;
        EXPECT_EQ(r.m.Status, platform::Messages().Text(207));
        EXPECT_EQ(r.Run(16, state), V{});
        EXPECT_EQ(r.m.Status, platform::Messages().Text(208));
        // A marker text: a refusal that wrote any status would replace it.
        r.m.Status = "unchanged";
        EXPECT_EQ(r.Run(22, state), V{}); // silent
        EXPECT_EQ(r.m.Status, "unchanged");
    }
    // The drawing runs the program too: it is the cause named, not a program run.
    r.m.Drawing = true;
    EXPECT_EQ(r.Run(2, 1), V{});
    EXPECT_EQ(r.m.Status, "drawing refuses Rewind");
    EXPECT_EQ(r.Run(16, 1), V{});
    EXPECT_EQ(r.m.Status, "drawing refuses Simulate or run from here");
}

TEST(ButtonCodes, ScriptRunsOnceUntilItEnds)
{
    Runner r;
    r.b.CodeText = "Sub Main\nEnd Sub";
    EXPECT_EQ(r.Run(34), V{"Script Sub Main\nEnd Sub"});
    EXPECT_EQ(r.Run(34), V{}); // still running
    // The fake's Stop clears EditedButton, which lets the script run again. The "Stop" it records
    // is gone once Run clears Calls, so one call is left to count.
    r.m.Stop();
    EXPECT_EQ(r.Run(34).size(), 1u);
}

TEST(ButtonCodes, ScriptEditModeAndPassword)
{
    Runner r;
    r.b.CodeText = "x";
    r.state.ScriptEditMode = true;
    EXPECT_EQ(r.Run(0), V{"CycleStart"}); // other codes run, the mode stays
    EXPECT_TRUE(r.state.ScriptEditMode);

    r.state.ScriptEditLocked = true;
    r.state.ScriptEditPassword = "Secret";
    std::optional<std::string> typed = "secret";
    // Captures by reference, so each later assignment to typed changes the next answer; nullopt is
    // an answer without a password.
    r.state.AskPassword = [&] { return typed; };
    r.state.EndEntryRequest = false;
    EXPECT_EQ(r.Run(34), V{}); // wrong (case matters): nothing changes
    EXPECT_TRUE(r.state.ScriptEditMode);
    // A refused password returns before keyboard entry is ended, unlike the runs in the table
    // test.
    EXPECT_FALSE(r.state.EndEntryRequest);
    typed = std::nullopt;
    EXPECT_EQ(r.Run(34), V{});
    typed = "Secret";
    EXPECT_EQ(r.Run(34), V{"Edit x"});
    EXPECT_FALSE(r.state.ScriptEditMode);
    EXPECT_TRUE(r.b.ResetTextColour);
    EXPECT_EQ(r.m.EditedButton, &r.b);
}

TEST(ButtonCodes, OemCodesPagesAndFunctionRange)
{
    Runner r;
    r.m.CurrentPage = 1;
    EXPECT_EQ(r.Run(32, 0, 3), V{});
    EXPECT_EQ(r.m.Requested, 3);
    EXPECT_EQ(r.m.PreviousPage, 1);
    EXPECT_EQ(r.Run(32, 0, 1000), V{"CycleStart"}); // 1000-1034: function codes
    EXPECT_EQ(r.b.FunctionCode, 0);
    r.Run(32, 0, 555);
    EXPECT_NE(r.m.Status.find("OEM code 555"), std::string::npos);
    // Negative pages and page 0 are pages too; 1032 inside 1032 stops at once.
    for (int page : {-3, 0, 99})
    {
        EXPECT_EQ(r.Run(32, 0, page), V{});
        EXPECT_EQ(r.m.Requested, page);
    }
    // Emptied so that a message from the nested 1032 would show.
    r.m.Status.clear();
    EXPECT_EQ(r.Run(32, 0, 1032), V{});
    EXPECT_EQ(r.b.FunctionCode, 32);
    EXPECT_EQ(r.m.Status, "");
    EXPECT_EQ(r.Run(32, 0, 1005), V{"Resume"}); // and leaves the function code changed
    EXPECT_EQ(r.b.FunctionCode, 5);
    for (int c : {307, 314, 329, 332, 352, 355})
        EXPECT_TRUE(IsJogOemCode(c)) << c;
    for (int c : {306, 315, 328, 333, 351, 356})
        EXPECT_FALSE(IsJogOemCode(c)) << c;
}
