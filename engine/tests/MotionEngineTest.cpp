/*
 * Builds engines from small sets of profile keys and checks what construction leaves in three
 * places: the engine itself, the setup record and the driver block. The keys are read while the
 * engine is being built, so a test passes them to the fixture's constructor and afterwards only
 * reads results. Numeric results go through one table of named getters, while strings and second
 * fixtures are checked separately. The last two tests go past construction: one switches the jog
 * mode override on and off, the other calls a static conversion that needs no engine.
 */
#include "engine/MotionEngine.h"
#include "engine/tests/EngineRig.h"

#include "platform/core/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

namespace
{
using testing_support::TempFolder;

// An engine over its own zeroed driver block, setup record and profile, built from
// the given "Preferences" keys.
struct EngineFixture : testing_support::EngineRig
{
    // The base constructor does the building, so the keys have to be complete here. With the
    // default argument the "Preferences" keys are empty and the engine falls back on its defaults.
    explicit EngineFixture(const std::map<std::string, std::string>& prefs = {})
        : EngineRig(Options().ProfileIn("Test.xml").WithPrefs(prefs))
    {
    }
};

// One row of a settings table: a label, a way to read the value and the value it must have.
struct SettingCase
{
    const char* what;
    // Returning double lets integers, flags and reals from the engine, the setup record and the
    // driver block share one table. The lambdas take auto&, which becomes a const fixture here, so
    // a getter cannot change what later rows read.
    std::function<double(const EngineFixture&)> get;
    double expected;
};

// Reads each row from the same finished fixture, so the order of the rows does not matter.
void Check(const EngineFixture& f, const std::vector<SettingCase>& cases)
{
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the label tells
    // which setting failed. The comparison allows a few units in the last place, enough for
    // decimals such as 0.1.
    for (const SettingCase& c : cases)
        EXPECT_DOUBLE_EQ(c.get(f), c.expected) << c.what;
}

TEST(MotionEngineSettings, AnEmptyProfileGivesTheDefaults)
{
    EngineFixture f;
    const MotionEngine& e = *f.engine;
    // Numbers in key names do not map to indexes in one way. EncJogAxis3 is element 2, SPEED25
    // element 24 and OEM15 element 14, counted from one, but M2Max, JogInc3, Encoder6Cal and
    // OEMDRO255 use their number as the index directly.
    Check(f,
          {
              {"LastMode", [](auto& f) { return f.engine->MillMachine; }, 1},
              {"MillMode", [](auto& f) { return f.setup->MillMode; }, 1},
              {"PathMode", [](auto& f) { return f.setup->PathMode; }, 2},
              {"G73PullBack", [](auto& f) { return f.setup->G73Pullback; }, 0.1},
              {"GougeCheck", [](auto& f) { return f.setup->GougeCheckOff; }, 1},
              {"OptStop", [](auto& f) { return f.setup->OptStop; }, 1},
              {"HotKeyCheck", [](auto& f) { return f.setup->HotKeyCheck; }, 1},
              {"ROTSOFT", [](auto& f) { return f.engine->RotSoft; }, 1},
              {"LookAhead", [](auto& f) { return f.block->PlannerFillLimit; }, 20},
              {"BlendFactor", [](auto& f) { return f.engine->Planning.BlendFactor; }, 180},
              {"RapidFeed", [](auto& f) { return f.engine->RapidFeed; }, 1000},
              {"MaxFeedOverRide", [](auto& f) { return f.engine->MaxFeedOverride; }, 300},
              {"PlungeLimit", [](auto& f) { return f.engine->PlungeLimit; }, 60},
              {"M2Max", [](auto& f) { return f.engine->SoftMaxConfig[2]; }, 100},
              {"M5Min", [](auto& f) { return f.engine->SoftMinUnits[5]; }, -100},
              {"HWSAFE", [](auto& f) { return f.engine->Homing.HomeSwitchSafe; }, 1},
              {"DROPERSIST", [](auto& f) { return f.engine->DroPersist; }, 1},
              {"JogInc", [](auto& f) { return f.engine->Jog.Increment; }, 0.001},
              {"JogInc3", [](auto& f) { return f.engine->Jog.IncPresets[3]; }, 0.001},
              {"EncJogAxis3", [](auto& f) { return f.engine->Encoders.EncJogAxis[2]; }, 2},
              {"Encoder6Cal", [](auto& f) { return f.engine->Encoders.CountsPerUnit[6]; }, 1},
              {"SpinCW", [](auto& f) { return f.block->SpinCWOutput; }, 8},
              {"SpinCCW", [](auto& f) { return f.block->SpinCCWOutput; }, 7},
              {"Flood", [](auto& f) { return f.block->FloodOutput; }, 9},
              {"Mist", [](auto& f) { return f.block->MistOutput; }, 10},
              {"NoSpindle", [](auto& f) { return f.block->NoSpindle; }, 1},
              {"PWMBase", [](auto& f) { return f.block->PwmBase; }, 5},
              {"PULLEY", [](auto& f) { return f.engine->Pulley; }, 3},
              {"SPEED25", [](auto& f) { return f.engine->PulleyMaxSpeed[24]; }, 25000},
              {"SPINRATIO1", [](auto& f) { return f.engine->PulleyRatio[0]; }, 1},
              {"SpinP", [](auto& f) { return f.engine->SpinP; }, 0.25},
              {"ModSpindleCal", [](auto& f) { return f.engine->ModSpindleCal; }, 16384},
              {"THCMin", [](auto& f) { return f.engine->ThcMinConfig; }, 0.2},
              {"InFeed", [](auto& f) { return f.engine->TurningCycles.InFeed; }, 29.5},
              {"XCLength", [](auto& f) { return f.engine->CurveLength[0]; }, 1250},
              {"ZCLength", [](auto& f) { return f.engine->CurveLength[2]; }, 1250},
              {"BaudRate", [](auto& f) { return f.engine->BaudRate; }, 9600},
              {"BitPackOutReg", [](auto& f) { return f.engine->BitPackOutReg; }, 16},
              {"WatchDog", [](auto& f) { return f.block->WatchDog; }, 1},
              {"ThrottleFunc", [](auto& f) { return f.engine->ThrottleFunc; }, 2},
              {"OEM15", [](auto& f) { return f.engine->OemTrigCode[14]; }, -1},
              {"OEMDRO255", [](auto& f) { return f.engine->UserValues[255]; }, 0},
              {"M3SoftRamp", [](auto& f) { return f.engine->SoftRamp[3]; }, 1},
              {"DistanceMode", [](auto& f) { return f.setup->Incremental; }, 0},
          });
    // Text settings cannot pass through the double getters, so they are compared here.
    EXPECT_EQ(e.ResetInitLine, "G80");
    EXPECT_EQ(e.Planning.AxisFormula[4], "b");
    EXPECT_EQ(e.DroFont, "Arial");
    EXPECT_EQ(e.LastWizard, "None");
    EXPECT_EQ(e.LaserInit, ">\n");
    EXPECT_EQ(e.DelinChar, "12");
    EXPECT_EQ(e.Job.LoadedFileName, "No File Loaded.");
    // A blank status line is 80 spaces, not an empty string.
    EXPECT_EQ(e.StatusLine(), std::string(80, ' '));
    // A mill's tool-path colours are reset once: the material takes the reset colour.
    EXPECT_DOUBLE_EQ(e.MaterialColour[1], 0.1);
    EXPECT_DOUBLE_EQ(e.ArcColour[0], 0.7);
    // The fallback given is 1, so a result of 0 proves that the key was really written to the
    // profile and is not merely absent.
    EXPECT_EQ(f.profile->GetInt("Preferences", "NewPath", 1), 0);
    // Where the profile was last used from.
    EXPECT_EQ(f.profile->GetString("Preferences", "DefDir", ""), ProgramFolder);
    EXPECT_EQ(g_Engine, f.engine.get());
}

TEST(MotionEngineSettings, StoredValuesAreTakenAndBadOnesCorrected)
{
    // Mixes values to be kept with values to be replaced, often on both sides of a limit:
    // EncJogAxis 5 stays but 6 and -1 become 0, and Flood 12 stays but SpinCW 13 does not.
    EngineFixture f({{"LastMode", "milling"}, // not exactly "Milling": a lathe
                     {"Units", "1"},
                     {"DistanceMode", "2"},
                     {"Diameter", "2"}, // a flag is true only when it is 1
                     {"ToolPersist", "0"},
                     {"Tool", "7"},
                     {"RapidFeed", "1250"},
                     {"PlungeLimit", "150"},
                     {"SpinCW", "13"},
                     {"SpinCCW", "6"},
                     {"Flood", "12"},
                     {"EncJogAxis1", "-1"},
                     {"EncJogAxis2", "6"},
                     {"EncJogAxis3", "5"},
                     {"PULLEY", "30"},
                     {"JogSlide", "0.5"},
                     {"UDP", "1"},
                     {"JogMode", "1"},
                     {"SlaveHome", "1"},
                     {"PWMBase", "0"},
                     {"OEMDRO17", "2.5"},
                     {"M1RefHome", "-1234.9"},
                     {"Formula1", "y*2"},
                     {"INIT", "G80 G40"}});
    // A rejected value does not always return to the default: a missing SpinCW gives 8, but the
    // bad 13 gives 7. PULLEY 30 does fall back to its default 3, while PlungeLimit 150 is cut to
    // 100. M1RefHome drops its fraction toward zero, so -1234.9 gives -1234 and not -1235. Tool 7
    // is ignored because ToolPersist is 0, and with Units 1 the unset curve length is 50 instead
    // of 1250.
    Check(f,
          {
              {"LastMode", [](auto& f) { return f.engine->MillMachine; }, 0},
              {"DistanceMode", [](auto& f) { return f.setup->Incremental; }, 1},
              {"Diameter", [](auto& f) { return f.setup->DiameterMode; }, 0},
              {"Tool", [](auto& f) { return f.setup->SpindleTool; }, 0},
              {"RapidFeed", [](auto& f) { return f.engine->RapidFeed; }, 1250},
              {"PlungeLimit", [](auto& f) { return f.engine->PlungeLimit; }, 100},
              {"SpinCW", [](auto& f) { return f.block->SpinCWOutput; }, 7},
              {"SpinCCW", [](auto& f) { return f.block->SpinCCWOutput; }, 7},
              {"Flood", [](auto& f) { return f.block->FloodOutput; }, 12},
              {"EncJogAxis1", [](auto& f) { return f.engine->Encoders.EncJogAxis[0]; }, 0},
              {"EncJogAxis2", [](auto& f) { return f.engine->Encoders.EncJogAxis[1]; }, 0},
              {"EncJogAxis3", [](auto& f) { return f.engine->Encoders.EncJogAxis[2]; }, 5},
              {"PULLEY", [](auto& f) { return f.engine->Pulley; }, 3},
              {"JogSlide", [](auto& f) { return f.engine->JogSlide; }, 0.1},
              {"UDP", [](auto& f) { return f.engine->UdpOn; }, 0},
              {"JogModeOne", [](auto& f) { return f.block->JogModeOne; }, 1},
              {"SlaveHome", [](auto& f) { return f.block->Axes[0].SlaveHome; }, 1},
              {"PWMBase 0", [](auto& f) { return f.block->PwmBase; }, 5},
              {"OEMDRO17", [](auto& f) { return f.engine->UserValues[17]; }, 2.5},
              {"M1RefHome", [](auto& f) { return f.block->RefHomeSteps[1]; }, -1234},
              {"YCLength inch", [](auto& f) { return f.engine->CurveLength[1]; }, 50},
              {"lathe colours", [](auto& f) { return f.engine->MaterialColour[1]; }, 1.0},
          });
    EXPECT_EQ(f.engine->Planning.AxisFormula[1], "y*2");
    EXPECT_EQ(f.engine->ResetInitLine, "G80 G40");

    // The other side of two rules above: a negative plunge limit rises to 0, making the range 0 to
    // 100, and the stored tool is taken once ToolPersist is 1.
    EngineFixture lower({{"PlungeLimit", "-5"}, {"ToolPersist", "1"}, {"Tool", "7"}});
    EXPECT_DOUBLE_EQ(lower.engine->PlungeLimit, 0.0);
    EXPECT_EQ(lower.setup->SpindleTool, 7);
}

TEST(MotionEngineSettings, KeptPositionsAreRestoredOnlyWithDroPersist)
{
    // DROPERSIST is left out because it defaults to 1. Axis positions go to the driver block as
    // whole numbers, encoder positions to the engine as reals, and the restore raises a resync
    // request.
    EngineFixture kept({{"XStart", "1000"}, {"CStart", "-5"}, {"Enc2", "3.5"}});
    EXPECT_EQ(kept.block->Axes[AxisX].Position, 1000);
    EXPECT_EQ(kept.block->Axes[AxisC].Position, -5);
    EXPECT_DOUBLE_EQ(kept.engine->Encoders.Position[2], 3.5);
    EXPECT_EQ(kept.block->ResyncRequest, 1);

    // The same kind of stored positions with persistence off: they are ignored, and no resync is
    // requested.
    EngineFixture zeroed({{"DROPERSIST", "0"}, {"XStart", "1000"}, {"Enc2", "3.5"}});
    EXPECT_EQ(zeroed.block->Axes[AxisX].Position, 0);
    EXPECT_DOUBLE_EQ(zeroed.engine->Encoders.Position[2], 0.0);
    EXPECT_EQ(zeroed.block->ResyncRequest, 0);
}

TEST(MotionEngineSettings, ConstructionGivesTheDriverBlockAndPlannersTheirStartValues)
{
    EngineFixture f;
    // The block is zeroed before the engine is built, so the nonzero values below must have been
    // written during construction.
    const DriverBlock& b = *f.block;
    EXPECT_EQ(b.RingRead, 0);
    EXPECT_EQ(b.RingWrite, 0);
    EXPECT_EQ(b.KernelHz, 0);
    EXPECT_EQ(b.EmergencyReason, 0);
    EXPECT_EQ(b.PortWriteDone, 1);
    EXPECT_EQ(b.PortReadDone, 1);
    // Separate from PlannerFillLimit, which starts at 20 from the LookAhead default.
    EXPECT_EQ(b.SavedFillLimit, 50);
    EXPECT_EQ(b.IndexDelay, 1);
    EXPECT_EQ(b.Reserved28D3C, 1);
    EXPECT_EQ(b.Reserved28D40, 2);
    EXPECT_EQ(b.Reserved28DD5[2], 1);
    EXPECT_EQ(b.Reserved28D10, 8); // the clockwise spindle output
    // The requested rate is stored here while KernelHz itself is still 0. 25000 is also what
    // KernelFrequencyOf gives for pulse speed 0.
    EXPECT_EQ(b.KernelHzSetting, 25000);
    EXPECT_EQ(b.ThcRate, 25000);

    const MotionEngine& e = *f.engine;
    // The two planners are set up differently: the preview's cycle time of 0.01 is fifty times the
    // 0.0002 used here, and its path mode is 1 instead of 2.
    EXPECT_DOUBLE_EQ(e.Planner.GetCycleTime(), 0.0002);
    EXPECT_DOUBLE_EQ(e.Planner.GetMaxVelocity(), 25.4);
    EXPECT_EQ(e.Planner.GetPathMode(), 2);
    EXPECT_DOUBLE_EQ(e.PreviewPlanner.GetCycleTime(), 0.01);
    EXPECT_EQ(e.PreviewPlanner.GetPathMode(), 1);
    EXPECT_DOUBLE_EQ(f.setup->Feed, 0.1);
    EXPECT_DOUBLE_EQ(f.setup->ToolPathDroValue, 1.0);
    EXPECT_EQ(e.Fill.SyncOutputRead, e.Fill.SyncOutputWrite); // the synchronised-output queue starts empty
}

TEST(MotionEngineSettings, JogModeOverrideSavesAndRestoresTheJogMode)
{
    // Starting in mode 1, which differs from the 2 the override forces, shows that the old mode is
    // brought back.
    EngineFixture f({{"JogMode", "1"}, {"Units", "0"}});
    MotionEngine& e = *f.engine;
    // Switching on saves the current mode before replacing it, so each switch-off relies on an
    // earlier switch-on.
    e.SetJogModeOverride(true);
    EXPECT_EQ(e.Jog.Mode, 2);
    EXPECT_EQ(f.block->JogRateLimit, 0);
    EXPECT_EQ(f.block->JogRateOverride, 1);
    e.SetJogModeOverride(false);
    EXPECT_EQ(e.Jog.Mode, 1);
    EXPECT_EQ(f.block->JogRateLimit, 25000);
    // The override flag is already false when the call returns, but the ending flag is still set,
    // so the two have to be read separately.
    EXPECT_TRUE(e.JogModeOverrideEnding);
    EXPECT_FALSE(e.JogModeOverride);
}

TEST(MotionEngineSettings, KernelFrequencyFollowsPulseSpeed)
{
    // Speeds outside the table, here 7 and -1, give the same 25000 as speed 0 instead of failing.
    const std::pair<int, double> cases[] = {{0, 25000},  {1, 35000}, {3, 60000},
                                            {6, 100000}, {7, 25000}, {-1, 25000}};
    for (auto [speed, hz] : cases)
        EXPECT_DOUBLE_EQ(MotionEngine::KernelFrequencyOf(speed), hz) << speed;
}
} // namespace
