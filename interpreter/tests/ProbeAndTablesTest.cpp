// G31, G10 L1 and L2, G50/G51, M60 and M61 as the interpreter hands them to its host.

#include "InterpFixture.h"

namespace
{

using Names = std::vector<std::string>;

// A host that keeps the tool and fixture writes, the trigger wait and the debounce.
class TablesTest : public InterpTest
{
  protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        Host.SetToolValue = [](void* self, int32_t tool, ToolField field, double value)
        {
            // height, height wear, X offset, diameter wear, diameter, nose radius
            auto& t = static_cast<TablesTest*>(self)->Tools[tool];
            t.resize(6);
            t[static_cast<int>(field)] = value;
        };
        Host.SetToolDescription = [](void* self, int32_t tool, const char* text)
        { static_cast<TablesTest*>(self)->Descriptions[tool] = text; };
        Host.SaveToolTable = [](void* self) { static_cast<TablesTest*>(self)->Saves++; };
        Host.TriggerInputState = [](void* self, int32_t input)
        {
            auto* test = static_cast<TablesTest*>(self);
            test->AskedInput = input;
            return test->TriggerState;
        };
        Host.WaitForTrigger = [](void* self, int32_t input) { static_cast<TablesTest*>(self)->WaitInput = input; };
        Host.SetDebounce = [](void* self, int32_t count) { static_cast<TablesTest*>(self)->Debounce = count; };
    }

    std::map<int, std::string> Descriptions;
    int Saves = 0;
    int TriggerState = 0;
    int AskedInput = -1;
    int WaitInput = -1;
    int Debounce = -1;
};

TEST_F(TablesTest, G31EmitsOneProbeMoveAndLeavesG1)
{
    RunAll({"G0 X1 Y2 Z3", "F10"});
    ASSERT_EQ(Run("G31 Z-1"), 0);
    ASSERT_EQ(Codes(Ops), std::vector<int>{CmdStraightProbe});
    EXPECT_EQ(Ops[0].Values, (std::vector<double>{1, 2, -1, 0, 0, 0}));
    // The position is the machine's to find out; the motion mode is G1.
    EXPECT_EQ(TheSetup.PosZ, 3.0);
    RunAll({"X5"});
    EXPECT_EQ(Codes(Ops), std::vector<int>{CmdStraightFeed});

    const std::pair<const char*, int> refusals[] = {
        {"G31", 192}, {"G31 F10 B1", 192}, {"G93 G31 Z-1 F1", 47}, {"G31 Z-1 B5", 44}, {"G31 Z-1 C5", 44},
    };
    for (const auto& [line, code] : refusals)
    {
        EXPECT_EQ(Run(line), code) << line;
        EXPECT_EQ(TraceNames().front(), "convert_probe") << line;
        EXPECT_TRUE(Ops.empty() || Ops.back().Code != CmdStraightProbe) << line;
        RunAll({"G94"});
    }
    TheSetup.CompSide = 2;
    EXPECT_EQ(Run("G31 Z-1"), 48);
    TheSetup.CompSide = 0;
    RunAll({"F0"});
    EXPECT_EQ(Run("G31 Z-1"), 49);
    // A probe that would turn A under the rollover option says how to probe A.
    RunAll({"F10"});
    EXPECT_EQ(Run("G31 A10"), 0);
    Host.RotaryWrapA = 1;
    EXPECT_EQ(Run("G31 A20"), 44);
    EXPECT_EQ(Status, " A axis probe- turn off 360 rollover option. ");
    EXPECT_TRUE(Ops.empty());
}

TEST_F(TablesTest, G10L2WritesAFixtureAndReExpressesTheActiveOne)
{
    SetFixture(1, 0, 2.0);
    RunAll({"G54", "G0 X10 Y5"});
    // Fixture 1 is active: X becomes 0, the position is re-expressed, one command.
    ASSERT_EQ(Run("G10 L2 P1 X0"), 0);
    EXPECT_EQ(Codes(Ops), std::vector<int>{CmdSetOriginOffsets});
    EXPECT_EQ(TheSetup.Params[5221], 0.0);
    EXPECT_EQ(TheSetup.WorkX, 0.0);
    EXPECT_EQ(TheSetup.PosX, 12.0);
    EXPECT_EQ(TheSetup.TotalOffset[0], 0.0);
    // Another fixture: the table only.
    ASSERT_EQ(Run("G10 L2 P2 X3 Z-1"), 0);
    EXPECT_TRUE(Ops.empty());
    EXPECT_EQ(TheSetup.Params[5241], 3.0);
    EXPECT_EQ(TheSetup.Params[5243], -1.0);
    EXPECT_EQ(TheSetup.PosX, 12.0);
    // G91 adds to the stored offset.
    RunAll({"G91 G10 L2 P1 X1 Y-2", "G91 G10 L2 P1 X1"});
    EXPECT_EQ(TheSetup.Params[5221], 2.0);
    EXPECT_EQ(TheSetup.Params[5222], -2.0);
    EXPECT_EQ(TheSetup.PosX, 10.0);
    EXPECT_EQ(TheSetup.PosY, 7.0);
    EXPECT_EQ(TheSetup.TotalOffset[1], -2.0);
    // The host's table takes the write when it has one.
    std::vector<std::vector<double>> writes;
    Host.Context = &writes;
    Host.SetFixtureOffset = [](void* w, int32_t axis, int32_t fixture, double value)
    { static_cast<std::vector<std::vector<double>>*>(w)->push_back({double(axis), double(fixture), value}); };
    Host.SetStatus = nullptr;
    RunAll({"G90 G10 L2 P255 C7.5"});
    EXPECT_EQ(writes, (std::vector<std::vector<double>>{{5, 255, 7.5}}));
    Host.SetFixtureOffset = nullptr;
    Host.Context = this;
    // A bad L or P is refused before anything is written.
    for (const auto& [line, code] : std::vector<std::pair<const char*, int>>{
             {"G10 L3 P1 X1", 99}, {"G10 L2 P1.5 X1", 138}, {"G10 L2 P0 X1", 139}, {"G10 L2 P256 X1", 139}})
    {
        EXPECT_EQ(Run(line), code) << line;
        EXPECT_EQ(TheSetup.Params[5221], 2.0) << line;
    }
}

TEST_F(TablesTest, G10L1WritesTheToolAndReAppliesTheOffsetInForce)
{
    Tools[3] = {1.0, 0.01, 0.0, 0.0};
    RunAll({"G0 Z0", "G43 H3"});
    EXPECT_DOUBLE_EQ(TheSetup.PosZ, -1.01);
    ASSERT_EQ(Run("G10 L1 P3 Z1.5 X6 A0.2 (DRILL 5MM)"), 0);
    // Height plus wear as G43 H3 would apply it; the position takes up the change.
    ASSERT_EQ(Codes(Ops), std::vector<int>{CmdUseToolLengthOffset});
    EXPECT_DOUBLE_EQ(Ops[0].Values[0], 1.51);
    EXPECT_DOUBLE_EQ(TheSetup.PosZ, -1.51);
    EXPECT_EQ(Descriptions[3], "DRILL 5MM");
    EXPECT_EQ(Tools[3][static_cast<int>(ToolField::Height)], 1.5);
    EXPECT_EQ(Tools[3][static_cast<int>(ToolField::XOffset)], 6.0);
    EXPECT_EQ(Tools[3][static_cast<int>(ToolField::Diameter)], 6.0);
    EXPECT_EQ(Tools[3][static_cast<int>(ToolField::TipRadius)], 0.2);
    EXPECT_EQ(Saves, 1);
    // Another tool, or none in force: the table only.
    RunAll({"G10 L1 P4 Z2"});
    EXPECT_TRUE(Ops.empty());
    RunAll({"G49", "G10 L1 P3 Z1"});
    EXPECT_TRUE(Ops.empty());
    EXPECT_EQ(Saves, 3);
    // G44 in force re-applies negated.
    RunAll({"G44 H3", "G10 L1 P3 Z2"});
    EXPECT_DOUBLE_EQ(Ops[0].Values[0], -2.01);
    // A drawing or simulation run writes nothing.
    for (uint8_t InterpreterHost::*flag :
         {&InterpreterHost::ToolPathRegenerating, &InterpreterHost::SimulationFlag, &InterpreterHost::SimulationRun})
    {
        Host.*flag = 1;
        RunAll({"G10 L1 P3 Z9 (X)"});
        EXPECT_TRUE(Ops.empty());
        EXPECT_EQ(Tools[3][static_cast<int>(ToolField::Height)], 2.0);
        Host.*flag = 0;
    }
    EXPECT_EQ(Saves, 4);
    EXPECT_EQ(Descriptions[3], "DRILL 5MM");

    // A lathe: the spindle tool's offsets, less wear, taken up by the position.
    SetUp();
    Host.MillMachine = 0;
    Tools[2] = {0.0, 0.1, 0.0, 0.05};
    TheSetup.SpindleTool = 2;
    TheSetup.PosX = 1.0;
    RunAll({"G10 L1 P2 X0.5 Z3"});
    EXPECT_TRUE(Ops.empty());
    EXPECT_DOUBLE_EQ(TheSetup.ToolLengthZ, 2.9);
    EXPECT_DOUBLE_EQ(TheSetup.ToolOffsetX, 0.45);
    EXPECT_DOUBLE_EQ(TheSetup.PosZ, -2.9);
    EXPECT_DOUBLE_EQ(TheSetup.PosX, 0.55);
    EXPECT_EQ(Tools[2].size(), 6u);
    EXPECT_EQ(Tools[2][static_cast<int>(ToolField::Diameter)], 0.0); // a lathe's X is no diameter
}

TEST_F(TablesTest, G51SetsFactorsAndG50RestoresThem)
{
    RunAll({"G51 X2", "G51 X3 Z0.5"});
    EXPECT_EQ(TheSetup.Scale[0], 3.0);
    EXPECT_EQ(TheSetup.Scale[2], 0.5);
    RunAll({"G0 X1"});
    EXPECT_EQ(Ops[0].Values[0], 3.0);
    EXPECT_EQ(Run("G51 Y0"), ErrScaleFactorZero);
    EXPECT_EQ(TheSetup.Scale[1], 1.0);
    // A factor of 0 set elsewhere cannot be divided by.
    TheSetup.Scale[4] = 0.0;
    EXPECT_EQ(Run("G51 B2"), ErrScaleFactorZero);
    RunAll({"G50"});
    for (double factor : TheSetup.Scale)
        EXPECT_EQ(factor, 1.0);
    EXPECT_TRUE(Ops.empty());
}

TEST_F(TablesTest, M60WaitsOnItsTriggerAndM61SetsTheDebounce)
{
    RunAll({"M60 P4"});
    EXPECT_EQ(AskedInput, 32);
    EXPECT_EQ(WaitInput, 32);
    RunAll({"M60 P14.9"});
    EXPECT_EQ(WaitInput, 42);

    const std::pair<const char*, const char*> texts[] = {
        {"M60", " No Trigger in P word, ignoring M60"},
        {"M60 P0.5", " M60 trigger set less than 1 or higher than 15, ignoring command."},
        {"M60 P16", " M60 trigger set less than 1 or higher than 15, ignoring command."},
    };
    for (const auto& [line, text] : texts)
    {
        WaitInput = -1;
        EXPECT_EQ(Run(line), 0) << line;
        EXPECT_EQ(Status, text);
        EXPECT_EQ(WaitInput, -1);
    }
    TriggerState = -1;
    RunAll({"M60 P1"});
    EXPECT_EQ(Status, " OEM Trigger not enabled.");
    TriggerState = 1;
    RunAll({"M60 P1"});
    EXPECT_EQ(Status, " M60 trigger already Active, wait cancelled.");
    EXPECT_EQ(WaitInput, -1);
    // A drawing or simulation run waits for nothing and says nothing.
    TriggerState = 0;
    Status.clear();
    for (uint8_t InterpreterHost::*flag : {&InterpreterHost::ToolPathRegenerating, &InterpreterHost::SimulationFlag})
    {
        Host.*flag = 1;
        RunAll({"M60 P2", "M60"});
        EXPECT_EQ(WaitInput, -1);
        EXPECT_EQ(Status, "");
        Host.*flag = 0;
    }

    RunAll({"M61 P7.8"});
    EXPECT_EQ(Debounce, 7);
    RunAll({"M61"});
    EXPECT_EQ(Debounce, 7);
    EXPECT_TRUE(Ops.empty());
}

} // namespace
