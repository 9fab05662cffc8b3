/*
 * Answers whether the condition behind a numbered LED holds at this moment. Conditions are written
 * as rows of code ranges, each with a small function; the first lookup spreads the rows into an
 * array indexed by code, so later lookups cost one index and one call. GetLedState checks the
 * range, bundles engine, view services and code into an Ask, and hands that to the function found.
 * The user LEDs from 1000 up bypass the rows and are read straight from the engine.
 */
#include "app/LedCodes.h"

#include "app/CodeServices.h"
#include "engine/MotionEngine.h"

#include <array>

namespace corvane
{
namespace
{

// What a condition gets to look at, built anew for each query and gone when it returns. It refers
// to the live engine and copies none of its state. The code travels along so that one function can
// serve a whole range.
struct Ask
{
    const MotionEngine& e;
    const CodeServices* ui;
    int code;

    const DriverBlock& b() const { return e.Block; }
    const InterpSetup& s() const { return e.Setup; }
    bool Jogging() const { return e.Encoders.JogActive != 0; }
    bool MpgJog() const { return Jogging() && e.Jog.Mode == 2; }
    // Without view services no key counts as held, so conditions may ask without testing ui
    // themselves.
    bool Shift() const { return ui && ui->ShiftHeld(); }
    bool Ctrl() const { return ui && ui->CtrlHeld(); }
    // The id indexes the signal array unchecked: a condition that takes it from a variable must
    // test its range first, as the row for code 116 does.
    bool Input(int id) const { return b().Inputs[id].State != 0; }
    bool Output(int id) const { return b().Outputs[id].Activate != 0; }
    // Output looks at Activate alone; this one also wants the signal's Active flag, so an output
    // not marked Active stays dark.
    bool EnabledActive(int id) const { return b().Outputs[id].Active && Output(id); }
};

using Condition = bool (*)(const Ask&);

// Both ends are included, so a single code has First equal to Last.
struct LedRow
{
    int First, Last;
    Condition Holds;
};

// The MPG channels start at index 4: mpg 1 reads channel 5, mpg 2 channel 6.
bool MpgOn(const Ask& a, int mpg)
{
    return a.b().EncoderChannels[4 + mpg].Active != 0;
}
// Outside MPG jogging this is false for every axis, whatever axis EncJogAxis still holds.
bool MpgAxisIs(const Ask& a, int mpg, int axis)
{
    return a.MpgJog() && a.e.Encoders.EncJogAxis[mpg] == axis;
}
double FixtureSum(const Ask& a)
{
    double sum = 0.0;
    for (int axis = 0; axis < 6; ++axis)
        sum += a.e.Fixtures.CurrentOffset(axis);
    return sum;
}

// The lambda captures nothing, which lets it convert to the plain function pointer in LedRow; all
// it needs must come through a, the name each expression has to use. A comma in the expression
// must stand inside parentheses, or the preprocessor takes it for a further argument.
#define LED(first, last, expr)                                                                               \
    LedRow                                                                                                   \
    {                                                                                                        \
        first, last,                                                                                         \
            [](const Ask& a) -> bool                                                                         \
        {                                                                                                    \
            (void)a;                                                                                         \
            return (expr);                                                                                   \
        }                                                                                                    \
    }

// A range row subtracts its first code to get an index: code 22 in the row 20-22 reads
// RotaryRadius[2], and code 78 reads output OutOutput1 + 4. When a range is moved, the number
// subtracted in its expression must move with it. Codes 137 to 161 test bits 0 to 24 of InputBits,
// cast to unsigned before the shift. The ranges do not overlap; if two did, the later row would
// win. Numbers left out, such as 76 and 171, stay off.
const LedRow LedRows[] = {
    LED(10, 10, !a.e.ShowMachineCoords && !a.b().ToolPathOffline),
    LED(11, 11, a.e.Spindle.On),
    LED(12, 12, a.e.Spindle.Mist),
    LED(13, 13, a.e.Spindle.Flood),
    LED(14, 14, a.Jogging() && (a.e.Jog.Mode == 0 || (a.e.Jog.Mode == 1 && a.Shift()))),
    LED(15, 15, a.Jogging() && (a.e.Jog.Mode == 1 || (a.e.Jog.Mode == 0 && a.Ctrl()))),
    LED(16, 16, a.e.ShowMachineCoords),
    LED(17, 17, a.s().OverridesOn != 0 && a.e.FeedOverride != 100.0),
    LED(18, 18, a.b().SimulationRun != 0),
    LED(19, 19, a.Input(InEStop)),
    LED(20, 22, a.e.RotaryRadius[a.code - 20] != 0.0),
    LED(23, 23, a.b().SoftLimitsOn != 0),
    LED(24, 24, a.b().ThcOn != 0),
    LED(25, 25, a.b().DriverFlags[0] != 0),
    LED(26, 26, a.b().DriverFlags[1] != 0),
    LED(27, 27, !a.e.Modes.ToolPathOff),
    LED(28, 28, a.s().ToolLengthZ != 0.0 || a.s().ToolOffsetX != 0.0),
    LED(29, 29, a.s().FixtureIndex != 0),
    LED(30, 31, a.e.ThrottleFunc == a.code - 30),
    LED(32, 32, a.e.Modes.GaugeOn != 0),
    LED(33, 33, a.e.AutoLimit),
    LED(34, 34, a.b().LimitInputActive != 0),
    LED(35, 35, a.e.Input4Step),
    LED(36, 38, a.Input(InThcOn + (a.code - 36))),
    LED(39, 39, a.s().FeedKind == 2),
    LED(40, 40, a.s().FeedKind == 0),
    LED(41, 46, a.s().Scale[a.code - 41] != 1.0),
    LED(47, 47, a.s().JogFollow == 1),
    LED(48, 48, a.s().Incremental == 0),
    LED(49, 49, a.s().Incremental != 0),
    LED(50, 50, a.b().LayoutToggle != 0),
    LED(51, 51, a.b().OemToggle != 0),
    LED(52, 52, a.e.ZInhibitOn != 0),
    LED(53, 53, a.e.IgnoreToolChange),
    LED(54, 54, a.s().PathMode == 2),
    LED(55, 55, a.e.Run.LoopCount > 1.0),
    LED(56, 56, a.s().PathMode != 2),
    LED(57, 57, a.MpgJog()),
    LED(58, 58, a.Jogging() && a.Shift() && a.e.Jog.Mode == 0),
    LED(59, 64, MpgAxisIs(a, 0, a.code - 59)),
    LED(65, 65, a.s().OptStop == 1),
    LED(66, 66, a.e.BlockDelete == 1),
    LED(67, 67, a.e.SimulatedSpindleFeedback == 1),
    LED(68, 68, a.e.SpinActual),
    LED(69, 69, a.e.SpindleSyncActive),
    LED(70, 70, a.b().NoPlunge != 0),
    LED(71, 71, a.b().SpindleAtSpeed != 0),
    LED(72, 72, a.e.Modes.ArcCentreMode == 0),
    LED(73, 73, a.e.Modes.ArcCentreMode != 0),
    LED(74, 74, a.e.Teach.Open),
    LED(75, 75,
        a.s().ShiftX + a.s().ShiftY + a.s().ShiftZ + a.s().ShiftA + a.s().ShiftB + a.s().ShiftC != 0.0),
    LED(77, 79, a.Output(OutOutput1 + 3 + (a.code - 77))),
    // Paused, or a program held: by Feed hold, or with its motion paused in the planner.
    LED(80, 80,
        a.b().RunState == RunPaused || a.e.Run.Held ||
            (a.e.Planner.IsPaused() && a.e.Planner.QueueDepth() > 0)),
    LED(81, 81, a.e.TangentialControl),
    LED(82, 82, a.e.Run.SingleStep != 0),
    LED(83, 83, a.Jogging()),
    LED(84, 84, a.e.Planning.CVFeedOn),
    LED(85, 85, a.b().SlowMode != 0),
    LED(86, 91, !a.b().Axes[a.code - 86].Enabled),
    LED(92, 92, a.s().DiameterMode != 0),
    LED(93, 93, a.Input(InTiming)),
    LED(94, 94, a.ui&& a.ui->HotKeysActive()),
    LED(95, 95, a.s().FeedKind == 0),
    LED(96, 96, a.s().FeedKind == 2),
    LED(97, 97, a.e.Run.ReverseRun != 0),
    LED(98, 103, MpgOn(a, 1) && MpgAxisIs(a, 1, a.code - 98)),
    LED(104, 104, a.e.Modes.MpgOption&& a.MpgJog() && a.e.Encoders.TwoMPGs),
    LED(105, 105, a.e.Encoders.TwoMPGs&& a.MpgJog()),
    LED(106, 106, a.e.JogModeOverride),
    LED(107, 107, a.s().SpindleMode == 960),
    LED(108, 108, a.s().RotationAngle != 0.0),
    LED(109, 109, a.e.RapidOverride),
    LED(110, 110, a.e.Planning.FormulasOn),
    LED(111, 111, a.e.Run.RunFromHereActive != 0),
    LED(112, 112, a.e.Run.ReverseRun != 0),
    LED(113, 113, a.e.BypassFeedOn),
    LED(114, 114, a.e.ToolPost),
    LED(115, 115, !a.e.ToolPost),
    LED(116, 116,
        a.e.Spindle.On&& a.b().SpinCCWOutput >= 0 && a.b().SpinCCWOutput < OutputSignalCount &&
            a.Output(a.b().SpinCCWOutput)),
    LED(117, 120, a.e.Encoders.VelMode == a.code - 117),
    LED(121, 128, a.b().Inputs[InJogXPlus + (a.code - 121)].Active&& a.Input(InJogXPlus + (a.code - 121))),
    LED(129, 130, a.e.Modes.ToolPathOption[a.code - 129] != 0),
    LED(131, 136, MpgOn(a, 2) && MpgAxisIs(a, 2, a.code - 131)),
    LED(137, 161, ((static_cast<uint32_t>(a.b().InputBits) >> (a.code - 137)) & 1u) != 0),
    LED(162, 162, a.e.Modes.MacroRecording != 0),
    LED(163, 163, a.e.ShowDistanceToGo),
    LED(164, 164, a.e.Spindle.On&& a.e.Spindle.Direction == 0),
    LED(165, 165, a.e.Spindle.On&& a.e.Spindle.Direction == 1),
    LED(166, 166, a.ui && !a.ui->AllNormal()),
    LED(167, 167, a.e.Modes.EncoderZeroing != 0),
    LED(168, 168, a.e.Planning.NoAngleOn),
    LED(169, 169, a.e.SpindleStartInhibit),
    LED(170, 170, !a.b().Axes[3].Slaved && !a.b().Axes[4].Slaved && !a.b().Axes[5].Slaved),
    LED(172, 172, a.e.FileLoaded != 0),
    LED(173, 173, a.e.Scripting.RunningScripts() == 0),
    LED(174, 174, a.b().Axes[0].GeneratorMode == 2),
    LED(800, 800, a.b().Emergency != 0),
    LED(801, 801, a.s().Units == 1),
    LED(802, 802, a.s().Units != 1),
    LED(803, 803, a.b().RunState != RunIdle),
    // Running: the program's run lasts until its last moves have been made.
    LED(804, 804, a.e.RunUnderWay()),
    LED(805, 805, a.e.Planner.IsPaused() != 0),
    LED(806, 806, a.e.Run.ToolChangeWait != 0),
    LED(807, 812, !a.b().Referenced[a.code - 807]),
    LED(813, 813, a.b().DwellCount > 0),
    LED(814, 814, !a.b().JoyOn),
    LED(815, 815, a.b().SoftLimitsOn != 0),
    LED(816, 816, a.b().ToolPathOffline != 0 && !a.e.ShowMachineCoords),
    LED(817, 817, a.s().PathMode == 2),
    LED(818, 818, FixtureSum(a) != 0.0),
    LED(819, 819, a.e.Jog.Mode == 1),
    LED(820, 820, a.e.Jog.Mode != 1),
    LED(821, 824, a.Input(InInput1 + (a.code - 821))),
    LED(825, 827, a.Input(InProbe + (a.code - 825))),
    LED(828, 845, a.Input(InXPlus + (a.code - 828))),
    LED(846, 851, a.EnabledActive(OutEnable1 + (a.code - 846))),
    LED(852, 854, a.Output(OutOutput1 + (a.code - 852))),
    LED(855, 855, a.Output(OutDigitTrig)),
    LED(999, 999, a.e.IsMachineBusy()),
};
#undef LED

// Sizes the lookup array and bounds GetLedState. A row reaching past it would write outside the
// array, so it must grow with the highest code.
constexpr int LastTableCode = 999;

// One condition per code 0-999, built once; codes without one stay null (off).
const std::array<Condition, LastTableCode + 1>& LedDispatch()
{
    // Filled on the first call; C++ makes other threads wait until it is complete.
    static const auto table = []
    {
        std::array<Condition, LastTableCode + 1> t{};
        // The row 20-22 puts the same function into slots 20, 21 and 22; only Ask's code tells
        // them apart later.
        for (const LedRow& row : LedRows)
            for (int c = row.First; c <= row.Last; ++c)
                t[size_t(c)] = row.Holds;
        return t;
    }();
    return table;
}

} // namespace

bool LEDConditions::GetLedState(int code) const
{
    // Code 1000 is UserLeds[0] and 1254 is UserLeds[254]. This comes first because the next test
    // turns away everything above 999.
    if (code >= 1000 && code <= 1254) return engine_.UserLeds[code - 1000];
    if (code < 0 || code > LastTableCode) return false;
    // Screen numbers must have gone through ScreenLedCode already: a raw 11 asks for the spindle,
    // while screen LED 11 means code 811.
    const Condition holds = LedDispatch()[size_t(code)];
    // The null test must come before the call, as codes without a row have no function.
    return holds && holds(Ask{engine_, ui_, code});
}

} // namespace corvane
