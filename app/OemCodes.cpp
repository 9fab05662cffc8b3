/*
 * Carries out numbered button codes on the motion engine. RunEngineOemCode looks the code up
 * through RowOf in a table that Dispatch builds from Rows, wraps engine, screen services and code
 * in a Run, and calls the row's function. Where a row spans several codes, its function works out
 * the axis, direction or mode from the code number itself, so row ranges and that arithmetic must
 * change together. Press-and-hold jogs need a second call, ReleaseEngineOemCode, which stops the
 * axes and, for paired jogs, restores the jog mode saved at the press. Fixtures 252 and 253 double
 * as storage for points that several codes share.
 */
#include "app/OemCodes.h"

#include "engine/MotionEngine.h"
#include "platform/core/MessageLibrary.h"
#include "platform/core/NumberText.h"
#include "platform/core/Programs.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane
{

// Supplies the subject of the status text that Run::Dialog builds when a dialog cannot be opened,
// so each name has to read well before "is not available yet."
const char* DialogName(CodeDialog d)
{
    switch (d)
    {
    case CodeDialog::ToolTable:
        return "The tool table";
    case CodeDialog::FixtureTable:
        return "The fixture table";
    case CodeDialog::ToolPathConfig:
        return "The tool-path settings";
    case CodeDialog::WizardChooser:
        return "The wizard chooser";
    case CodeDialog::MakerWizard:
        return "The wizard maker";
    case CodeDialog::Formulas:
        return "The formulas dialog";
    case CodeDialog::ScrewMap:
        return "The screw map";
    case CodeDialog::ServoTune:
        return "The servo frequency generator";
    case CodeDialog::RecentFiles:
        return "The recent-files dialog";
    case CodeDialog::ErrorLog:
        return "The error log";
    case CodeDialog::TorchVoltage:
        return "The torch voltage display";
    case CodeDialog::MpgCalibration:
        return "The MPG calibration";
    }
    // Reached by a value that has no case above. Without a default label, a compiler that checks
    // enum switches can warn when a new dialog is added but not named here.
    return "The dialog";
}

namespace
{

// One run of one code: the engine, the screens' services and the code itself.
struct Run
{
    // Both services are held by reference, so the const methods below can still change the engine
    // and the screens. A Run lives for one call of RunEngineOemCode and must not be kept by a
    // handler.
    MotionEngine& e;
    CodeServices& ui;
    int code;

    DriverBlock& b() const { return e.Block; }
    InterpSetup& s() const { return e.Setup; }
    bool Idle() const { return e.Block.RunState == RunIdle; }
    bool Jogging() const { return e.Encoders.JogActive != 0; }
    bool MpgMode() const { return e.Jog.Mode == 2; }
    // The jog-mode override holds the jog mode and the MPG axes: message 209.
    bool OverrideRefuses() const
    {
        // A refusal has a side effect, the status message, so where a handler places this test
        // decides whether the operator sees the message or the code ends silently on another
        // condition first.
        if (!e.Block.JogRateOverride) return false;
        e.SetStatus(platform::Messages().Text(MsgJogModeOverride));
        return true;
    }
    void Line(const std::string& text) const { e.ExecuteLine(text, 0); }
    void Dialog(CodeDialog d) const
    {
        // A false result from OpenDialog becomes a status line, for example "The screw map is not
        // available yet."
        if (!ui.OpenDialog(d)) e.SetStatus(std::string(DialogName(d)) + " is not available yet.");
    }
};

using RowFunction = void (*)(Run&);

struct OemRow
{
    // Both ends are inclusive. A row for a single code has First equal to Last.
    int First, Last;
    const char* Name;
    RowFunction Act;
};

// Works on integer-like flags: any nonzero value becomes 0 and zero becomes 1, so a value such as
// 2 does not survive two toggles.
template <typename T> void Toggle(T& v)
{
    v = v ? 0 : 1;
}
void ToggleBool(bool& v)
{
    v = !v;
}

// -- Program and file control ---------------------------------------------------

void FeedOverrideStep(Run& r)
{
    MotionEngine& e = r.e;
    // Steps are coarse above ten and fine below. Going up, 8 gives 9, 9 gives 10, and 10 gives 20;
    // going down, 20 gives 10 and 10 gives 9. A value of 1 is not lowered, and one below 1 is
    // changed in neither direction.
    double o = e.FeedOverride;
    if (r.code == 108)
    {
        if (o < e.MaxFeedOverride)
        {
            if (o > 9)
                o += 10;
            else if (o >= 1)
                o += 1;
        }
    }
    else if (o > 10)
        o -= 10;
    else if (o > 1)
        o -= 1;
    e.SetFeedOverride(o);
}

// The rate keys step the slow-jog rate in percent: by 5 above 4.9 %, by 0.1 below,
// never above 100 % nor below 0.1 %.
void SlowJogStep(Run& r)
{
    double v = r.e.Jog.SlowJogPercent();
    if (r.code == 111)
    {
        // At exactly 100 both tests fail and the rate stays. From 4.9 the fine step gives about
        // 5.0, and the next press gives about 10.
        if (v > 4.9 && v < 100)
            v = std::min(v + 5, 100.0);
        else if (v < 5)
            v += 0.1;
    }
    else
    {
        // At exactly 5 the fine step applies and gives 4.9, so stepping down never jumps from 5
        // straight to the floor.
        v -= v > 5 ? 5 : 0.1;
        if (v < 0.1) v = 0.1;
    }
    r.e.Jog.SetSlowJogPercent(v);
}

void JogIncrementSlide(Run& r)
{
    // Code 100 adds the slide amount and 101 subtracts it. The increment stops at zero, so a jog
    // step cannot turn negative and reverse its direction.
    double& inc = r.e.Jog.Increment;
    inc += r.code == 100 ? r.e.JogSlide : -r.e.JogSlide;
    if (inc < 0) inc = 0;
}

void ToggleUnits(Run& r)
{
    // Units equal to 1 stands for inches here, since that state is left with G21 and entered with
    // G20. The change goes through an executed line instead of writing Units directly.
    r.Line(r.s().Units == 1 ? "G21" : "G20");
    r.b().PositionRebased = 1;
}

void ToolLengthOffset(Run& r)
{
    // An offset counts as on when either the Z or the X value is nonzero, and G49 then cancels it.
    // With both at zero, the tool in the spindle supplies the H number: tool 5 gives "G43H5".
    if (r.s().ToolLengthZ == 0.0 && r.s().ToolOffsetX == 0.0)
        r.Line("G43H" + std::to_string(r.s().SpindleTool));
    else
        r.Line("G49");
}

void ToggleFeedMode(Run& r)
{
    // Value 2 goes to 0 and every other value goes to 2, so a mode that was neither is not brought
    // back by a second press.
    r.s().FeedKind = r.s().FeedKind == 2 ? 0 : 2;
}

void ToggleDistanceMode(Run& r)
{
    r.Line(r.s().Incremental == 0 ? "G91" : "G90");
}

void ToggleBlockDelete(Run& r)
{
    if (!r.Idle() || r.b().ProgramLine != 0)
    {
        r.e.SetStatus(platform::Messages().Text(MsgBlockDeleteBusy));
        return;
    }
    Toggle(r.e.BlockDelete);
    // The displayed path depends on which lines are skipped, so it has to be rebuilt after the
    // toggle.
    r.e.RegenerateToolPath();
}

void Reload(Run& r)
{
    if (r.e.FileLoaded && !r.e.Job.ProgramPath.empty()) r.e.LoadFile(r.e.Job.ProgramPath);
}

void StopEverything(Run& r)
{
    // The stop is a request flag in the driver block, set before the slower clean-up of the entry
    // field, the MDI state and any running script.
    r.b().StopAllRequest = 1;
    r.ui.EndEntry();
    r.e.Run.MdiLineRunning = 0;
    if (r.e.Scripting.RunningScripts() > 0) r.e.TerminateScript();
}

// -- Feeds and spindle --------------------------------------------------------------

void FeedRateStep(Run& r)
{
    MotionEngine& e = r.e;
    // The increment is divided by 60 before it is applied: a FeedInc of 6 changes FeedRate by 0.1.
    // A result below zero is replaced by 0.01, so the rate never stays negative.
    if (r.code == 277)
        e.FeedRate += e.FeedInc / 60.0;
    else
    {
        e.FeedRate -= e.FeedInc / 60.0;
        if (e.FeedRate < 0) e.FeedRate = 0.01;
    }
}

void VelModeStep(Run& r)
{
    int32_t& m = r.e.Encoders.VelMode;
    // Code 302 cycles through 0, 1, 2, 3 and back to 0. Codes 303 to 306 select 0 to 3 directly.
    m = r.code == 302 ? (m + 1) % 4 : r.code - 303;
    // The remainder of a negative number is negative or zero in C++, so a stored value such as -3
    // would give -2 on code 302. This brings it back to 0.
    if (m < 0) m = 0;
}

void SpindleSpeedStep(Run& r)
{
    double speed = r.s().SpindleSpeed + (r.code == 350 ? r.e.SpinInc : -r.e.SpinInc);
    // A step that would reach or pass zero gives 1.0, so repeated presses of 351 never ask for a
    // stopped or negative speed.
    if (speed <= 0) speed = 1.0;
    r.s().SpindleSpeed = speed;
    r.e.AskSpindleSpeed(speed);
}

void SpindleToggle(Run& r)
{
    MotionEngine& e = r.e;
    DriverBlock& b = r.b();
    // With torch volts on, the key does nothing and gives no message.
    if (e.TorchVoltsOn) return;
    if (!RingEmpty(b))
    {
        // Motion is still queued: the relay switches directly, the controller is left alone.
        const int out = b.SpinCWOutput;
        // The output number comes from the configuration in the driver block, so it is checked
        // before it is used as an index. An output outside the range leaves the key without effect
        // while motion is queued.
        if (out >= 0 && out < OutputSignalCount) b.Outputs[out].Activate = b.Outputs[out].Activate ? 0 : 1;
        return;
    }
    if (!e.Spindle.On)
    {
        e.SpindleCW(); // in the pulley's own direction
        return;
    }
    e.Spindle.Stop();
    // With torch height control on, Z may have been moved away from the programmed height. The
    // correction is dropped, and both the driver's last target and the interpreter's Z are set to
    // the present work position, so the next move is planned from there.
    if (b.ThcOn)
    {
        b.ThcOffset = 0;
        const double z = e.WorkPosition[2];
        b.LastTarget[2] = z;
        r.s().PosZ = z;
    }
}

void SpindleToggleReversed(Run& r)
{
    MotionEngine& e = r.e;
    if (e.Spindle.On)
        e.Spindle.Stop();
    else
        e.SpindleCCW(); // in the pulley's own direction
}

void SpindleOverrideStep(Run& r)
{
    // OvSpinInc is in percent while the override is a factor: an increment of 10 takes 1.0 to 1.1
    // on code 163 and to 0.9 on 164. The floor of 0.01 keeps the factor above zero.
    const double step = r.e.OvSpinInc / 100.0;
    r.e.SetSpindleOverride(std::max(r.e.SpindleOverrideAsked() + (r.code == 163 ? step : -step), 0.01));
}

void SpindleOverrideReset(Run& r)
{
    r.e.SetSpindleOverride(1.0);
    r.e.RunSpindleSpeedMacro();
    // Read after the macro call, so it takes the speed as it stands then. The cast drops the
    // fraction: 99.9 gives 99.
    r.e.TorchVolts = static_cast<int>(r.s().SpindleSpeed);
}

void ZeroThc(Run& r)
{
    r.e.ZeroTHC();
}

// -- System ---------------------------------------------------------------------------

void ButtonMessage(Run& r)
{
    r.ui.SendButtonMessage(r.code);
}

void ShutDown(Run& r)
{
    std::string error;
    if (!platform::PowerOff(&error)) r.e.SetStatus("Shutdown failed: " + error);
}

void QuitWithoutSaving(Run& r)
{
    // Both flags are set before the frame is told to close, so whatever runs during closing
    // already finds them.
    r.e.Modes.QuitWithoutSaving = 1;
    r.e.ProfileRestored = 1; // the settings save at shutdown stops early
    r.ui.CloseFrame();
}

void ServoGenerator(Run& r)
{
    if (!r.e.BuiltInDriver)
    {
        r.e.SetStatus("Printer port operation only!");
        return;
    }
    r.Dialog(CodeDialog::ServoTune);
}

// -- Jogging and MPGs -------------------------------------------------------------------

// The next enabled axis after `from`, X..C wrapping; `from` itself when none is enabled
// (six tries, then the search gives up and nothing changes).
int NextEnabledAxis(const DriverBlock& b, int from)
{
    for (int i = 1; i <= 6; ++i)
    {
        // From axis 5 the first candidate is (5 + 1) % 6 = 0. The sixth try lands on the starting
        // axis itself, so a sole enabled axis is found again.
        const int a = (from + i) % 6;
        if (b.Axes[a].Enabled) return a;
    }
    return from;
}

bool MpgEnabled(const DriverBlock& b, int mpg)
{
    // The handwheels are numbered from 0 and use encoder channels 4 and up, so handwheel 1 is
    // channel 5.
    return b.EncoderChannels[4 + mpg].Active != 0;
}

void SetMpgAxis(Run& r, int mpg, int axis)
{
    int32_t& a = r.e.Encoders.EncJogAxis[mpg];
    if (a == axis) return;
    // The old axis is stopped before the wheel is handed over, since later wheel movement no
    // longer goes to it. The range test allows for an unassigned or invalid stored axis. The new
    // axis is not checked here, so callers must pass 0 to 5.
    if (a >= 0 && a < 6) r.e.JogOff(a);
    a = axis;
}

void MpgNextAxis(Run& r)
{
    // Codes 175, 281 and 328 stand for handwheels 0, 1 and 2. The second and third also need their
    // encoder channel to be active.
    const int mpg = r.code == 175 ? 0 : r.code == 281 ? 1 : 2;
    if (mpg > 0 && !MpgEnabled(r.b(), mpg)) return;
    // For the first handwheel this comes before the override test, so with jogging off the key
    // ends without the override message.
    if (r.code == 175 && !r.Jogging()) return;
    if (r.OverrideRefuses()) return;
    if (!r.Jogging() || !r.MpgMode()) return;
    // A stored axis outside 0 to 5 is pulled into range, so the search starts from a valid index;
    // -1 starts from X.
    const int from = std::clamp(r.e.Encoders.EncJogAxis[mpg], 0, 5);
    const int next = NextEnabledAxis(r.b(), from);
    // When the search returns its starting axis, that axis may be the sole enabled one or nothing
    // may be enabled. Only the first case is passed on, which also repairs an out-of-range stored
    // axis: with -1 stored and just X enabled, the wheel gets axis 0.
    if (next != from || r.b().Axes[from].Enabled) SetMpgAxis(r, mpg, next);
}

void MpgAxisIfJogging(Run& r) // 185-190
{
    if (r.Jogging()) SetMpgAxis(r, 0, r.code - 185);
}

void MpgAxisChecked(Run& r) // 259-261, 264
{
    if (r.OverrideRefuses()) return;
    if (!r.Jogging() || !r.MpgMode()) return;
    // Codes 259 to 261 give X, Y and Z as 0 to 2; 264 gives C as 5. The two codes between them
    // belong to MpgAxisAB.
    SetMpgAxis(r, 0, r.code == 264 ? 5 : r.code - 259);
}

void MpgAxisAB(Run& r) // 262, 263: no override test
{
    // Gives axis 3 for 262 and axis 4 for 263.
    if (r.Jogging() && r.MpgMode()) SetMpgAxis(r, 0, r.code - 262 + 3);
}

void MpgAxisUnchecked(Run& r) // 290-295
{
    // Neither jogging, the jog mode nor the override is tested, so this assignment also works
    // while jogging is off.
    SetMpgAxis(r, 0, r.code - 290);
}

void ToggleMpgMode(Run& r) // 174
{
    if (!r.Jogging()) return;
    if (r.OverrideRefuses()) return;
    if (!MpgEnabled(r.b(), 0)) return;
    // Any mode other than 2 goes to 2, and 2 goes back to 0, so a previous mode 1 is not restored.
    r.e.Jog.Mode = r.e.Jog.Mode == 2 ? 0 : 2;
}

void JogModeStep(Run& r) // 245
{
    if (r.OverrideRefuses() || !r.Jogging()) return;
    int m = (r.e.Jog.Mode + 1) % 3;
    // Mode 2 is the handwheel mode and is skipped when the first handwheel is inactive; the cycle
    // is then 0, 1, 0.
    if (m == 2 && !MpgEnabled(r.b(), 0)) m = 0;
    r.e.Jog.Mode = m;
}

void JogModeSet(Run& r) // 204, 205, 275, 276, 327
{
    if (r.OverrideRefuses()) return;
    int mode = 0;
    switch (r.code)
    {
    case 204:
        mode = 0;
        break;
    case 205:
        mode = 1;
        break;
    case 275:
        mode = 1;
        break;
    case 276:
        mode = 0;
        break;
    default:
        mode = 2;
        break;
    }
    // Codes 275 and 276 may change the mode while jogging is off; 204, 205 and 327 need jogging to
    // be on. The mode order also differs: 204 gives 0 and 205 gives 1, but 275 gives 1 and 276
    // gives 0.
    if (r.code != 275 && r.code != 276 && !r.Jogging()) return;
    r.e.Jog.Mode = mode;
}

void ThrottleStep(Run& r)
{
    int& t = r.e.ThrottleFunc;
    // Cycles 0, 1, 2 and back to 0. A value outside that range is left as it is, and ThrottleSet
    // can bring it back in.
    if (t >= 0 && t <= 2) t = (t + 1) % 3;
}

void ThrottleSet(Run& r)
{
    r.e.ThrottleFunc = r.code - 201;
}

void JoystickOff(Run& r)
{
    r.b().JoyOn = 0;
}
void JoystickOn(Run& r)
{
    r.b().JoyOn = 1;
}

void CycleIncrement(Run& r)
{
    if (r.Jogging()) r.e.CycleJogIncrement();
}

void IncrementPreset(Run& r) // 191-200
{
    // The ten codes 191 to 200 index presets 0 to 9, so widening the row in the table would read
    // past the tenth preset.
    if (r.Jogging()) r.e.Jog.Increment = r.e.Jog.IncPresets[r.code - 191];
}

void SelectIncrement(Run& r) // 265-274
{
    r.e.SelectJogIncrement(r.code - 265);
}

void JogOverrideToggle(Run& r) // 284
{
    // The override is not switched while any axis is still being moved by its generator. One
    // active axis is enough to refuse, without a message.
    for (int a = 0; a < 6; ++a)
        if (r.b().Axes[a].GeneratorActive) return;
    r.e.SetJogModeOverride(!r.e.JogModeOverride);
}

// Press-and-release jogs: the axis and direction of codes 307-314 and 329-332.
struct JogTarget
{
    int Axis, Direction;
};
// Codes run in pairs per axis, with the remainder as the direction: 307 is axis 0 direction 0, 308
// is axis 0 direction 1, and 314 is axis 3 direction 1. The second range continues with axes 4 and
// 5, so 332 is axis 5 direction 1. The code must belong to one of the two ranges, as any other
// falls into the second formula.
JogTarget JogOf(int code)
{
    if (code >= 307 && code <= 314) return {(code - 307) / 2, (code - 307) % 2};
    return {4 + (code - 329) / 2, (code - 329) % 2};
}

void JogPress(Run& r)
{
    JogTarget t = JogOf(r.code);
    // The engine turns X round on a lathe without "ToolPost": the two turns cancel.
    if (t.Axis == 0 && !r.e.MillMachine && !r.e.ToolPost) t.Direction ^= 1;
    r.e.JogOn(t.Axis, t.Direction);
}

void PairedJogPress(Run& r) // 352-355
{
    // Codes 352 and 353 move X with A, and 354 and 355 move Y with B; the even code uses direction
    // 0. ReleaseEngineOemCode repeats this pairing as the first axis plus 3, so both places must
    // agree.
    static constexpr int axes[4][2] = {{0, 3}, {0, 3}, {1, 4}, {1, 4}};
    const int i = r.code - 352;
    // The mode is saved before it is forced to 0, and both jogs then start in mode 0. The release
    // puts the saved mode back.
    r.e.Modes.SavedJogMode = r.e.Jog.Mode;
    r.e.Jog.Mode = 0;
    r.e.JogOn(axes[i][0], i % 2);
    r.e.JogOn(axes[i][1], i % 2);
}

void JogStop(Run& r) // 334-339
{
    r.e.JogOff(r.code - 334);
}

// -- Homing, zeroing, offsets and encoders --------------------------------------------

void ReferenceAll(Run& r)
{
    // Idle is tested once, before the first axis, and not again between axes. Z is asked for first
    // and the rotary axes last.
    if (!r.Idle()) return;
    MotionEngine& e = r.e;
    e.HomeZ();
    e.HomeX();
    e.HomeY();
    e.HomeA();
    e.HomeB();
    e.HomeC();
}

void ReferenceXZ(Run& r)
{
    if (!r.Idle()) return;
    r.e.HomeX();
    r.e.HomeZ();
}

double GaugeOrZero(const MotionEngine& e)
{
    // The gauge value counts only while the gauge is switched on, so callers can subtract this
    // result without testing the switch.
    return e.Modes.GaugeOn ? e.Modes.Gauge : 0.0;
}

void ZeroAxisWithGauge(Run& r) // 139-144
{
    const int axis = r.code - 139;
    if (r.e.ZeroingRefused()) return;
    // Taking the gauge off the offset makes the axis read the gauge length instead of zero: if the
    // zeroing offset is 50 and the gauge is 10, the offset stored is 40.
    r.e.SetFixtureOffset(axis, r.e.ZeroOffsetFor(axis) - GaugeOrZero(r.e));
}

void ZeroXZ(Run& r) // 161
{
    const double g = GaugeOrZero(r.e);
    // The positions are refreshed first, because the offsets are computed from MachinePosition and
    // would otherwise be set from an older reading.
    r.e.UpdatePositions();
    r.e.SetFixtureOffset(0, r.e.MachinePosition[0] - g);
    r.e.SetFixtureOffset(2, r.e.MachinePosition[2] - g);
}

void TouchOffX(Run& r) // 145
{
    MotionEngine& e = r.e;
    if (e.MillMachine || e.TouchOffRefused()) return;
    e.UpdatePositions();
    double p = e.WorkPosition[0];
    if (!e.ToolPost) p = -p;
    p -= GaugeOrZero(e);
    InterpSetup& s = r.s();
    // The reading is added to the offset already in force, since the work position already
    // includes that offset.
    e.StoreToolOffsetInForce(AxisX, s.ToolOffsetX + p);
    s.PosX = -s.ToolOffsetX;
    r.b().LastTarget[0] = s.ToolOffsetX;
    e.ToolsChanged = true;
    // The program position comes from where the machine stands: an incremental move next
    // goes from there.
    r.b().ResyncRequest = 1;
}

void TouchOffZ(Run& r) // 146
{
    MotionEngine& e = r.e;
    if (e.TouchOffRefused()) return;
    e.UpdatePositions();
    const double p = e.WorkPosition[2] - GaugeOrZero(e);
    InterpSetup& s = r.s();
    // The new length is the one in force plus what the reading differs from the gauge: length 5,
    // work Z 3 and gauge 1 store 7.
    e.StoreToolOffsetInForce(AxisZ, s.ToolLengthZ + p);
    const double g = GaugeOrZero(e);
    s.PosZ = g;
    // ToolLengthZ is read again after the store, so the target uses the length then in force.
    // Program Z becomes the gauge value, and the driver's target is that value plus the length.
    r.b().LastTarget[2] = s.ToolLengthZ + g;
    e.ToolsChanged = true;
}

// The interpreter's record back to its defaults, which select G54 with no offsets: G54's
// stored offsets are taken into force, as the start-up's G54 does after its own reset.
void InitInterpreter(Run& r) // 102
{
    r.e.InitInterpreter();
    r.e.TakeStoredOffsets();
}

// The length offset cleared where it was: the program position takes it up, and a mill's
// length offset is off as after G49, so that no later store of its tool puts it back.
void ClearToolLength(Run& r) // 208
{
    InterpSetup& s = r.s();
    // The sum of program Z and length stays the same: Z 10 with length 5 becomes Z 15 with length
    // 0. The position must be changed before the length is cleared.
    s.PosZ += s.ToolLengthZ;
    s.ToolLengthZ = 0.0;
    if (!r.e.MillMachine) return;
    s.PosX += s.ToolOffsetX;
    s.ToolOffsetX = 0.0;
    s.LengthOffsetMode = 0;
}

void EncoderFromAxis(Run& r) // 125, 127, 129
{
    // The codes for the two directions alternate, so 125, 127 and 129 halve to 0, 1 and 2. Encoder
    // and axis share that number.
    const int n = (r.code - 125) / 2;
    r.e.EncoderFromAxis(n, n);
}
void AxisFromEncoder(Run& r) // 126, 128, 130
{
    const int n = (r.code - 126) / 2;
    r.e.AxisFromEncoder(n, n);
}
void EncoderToOffset(Run& r) // 133-135
{
    const int n = r.code - 133;
    r.e.Encoders.SetPosition(static_cast<short>(n), r.s().TotalOffset[n]);
}
void EncoderZero(Run& r) // 152-154
{
    r.e.Encoders.SetPosition(static_cast<short>(r.code - 152), 0.0);
}

void StepSnapshot(Run& r) // 166
{
    // The driver reads them where it reads its other per-axis values.
    int32_t* snapshot = r.b().AxisOemValue;
    snapshot[0] = r.e.GetAxisPosition(0);
    snapshot[1] = r.e.GetAxisPosition(1);
    snapshot[2] = r.e.GetAxisPosition(3);
}

void StorePoint(Run& r) // 242
{
    r.e.UpdatePositions();
    for (int a = 0; a < 3; ++a)
        r.e.Fixtures.SetOffset(a, 253, r.e.MachinePosition[a]);
    r.e.TakeStoredOffsets(); // G59 P253 may be the fixture in force
}

std::string G53Line(const char* g, const MotionEngine& e, int fixture, int axes)
{
    static const char letters[] = "XYZA";
    std::string text = std::string(g) + "G53";
    for (int a = 0; a < axes; ++a)
        text += letters[a] + platform::FormatFixed(e.Fixtures.Offset(a, fixture), 4);
    return text;
}

void GotoStoredPoint(Run& r) // 243
{
    if (r.Idle()) r.e.ExecuteLine(G53Line("G0", r.e, 253, 3), r.b().CurrentLine);
}

void MidpointMoves(Run& r) // 244
{
    if (!r.Idle()) return;
    MotionEngine& e = r.e;
    std::array<double, 4> start{};
    for (int a = 0; a < 4; ++a)
        start[size_t(a)] = e.Fixtures.Offset(a, 253);
    r.b().DialogOpen = 1;
    const auto entered = r.ui.AskCoordinates("Enter Midpoint Coords", start);
    r.b().DialogOpen = 0;
    if (!entered) return;
    for (int a = 0; a < 4; ++a)
        e.Fixtures.SetOffset(a, 252, (*entered)[size_t(a)]);
    e.TakeStoredOffsets(); // G59 P252 may be the fixture in force
    e.ExecuteLine(G53Line("G1", e, 252, 4), r.b().CurrentLine);
    e.ExecuteLine(G53Line("G1", e, 253, 4), r.b().CurrentLine);
}

void ToggleToolPost(Run& r) // 300: front/rear of the current tool
{
    const int tool = r.s().SpindleTool;
    if (tool < 0 || tool > 254) return;
    ToolRecord* t = r.e.Tools.Find(tool);
    if (!t) return;
    t->Post = t->Post ? 0 : 1;
    r.e.ToolsChanged = true;
}

void EncoderZeroOrOffset(Run& r) // 344-346
{
    const int n = r.code - 344;
    MotionEngine& e = r.e;
    if (e.Modes.EncoderZeroing)
    {
        e.Block.EncoderChannels[n].Count = 0;
        return;
    }
    const int fixture = r.s().FixtureIndex == 0 ? 1 : r.s().FixtureIndex;
    e.Fixtures.SetOffset(n, fixture, -e.Encoders.Position[n]);
    e.FixturesChanged = true;
    e.TakeStoredOffsets();
}

void ReferencedAll(Run& r) // 240, 246
{
    for (int a = 0; a < 6; ++a)
        r.b().Referenced[a] = r.code == 246 ? 1 : 0;
}

// -- Outputs, axes, modes ---------------------------------------------------------------

void SetOutput(Run& r) // 233-238
{
    const int out = OutOutput1 + 3 + (r.code - 233) / 2; // outputs #4-#6
    r.b().Outputs[out].Activate = (r.code - 233) % 2 == 0 ? 1 : 0;
}

void ToggleGenerator(Run& r) // 250-255
{
    Toggle(r.b().Axes[r.code - 250].Enabled);
}

void Reslave(Run& r) // 358
{
    for (int slot = 0; slot < 3; ++slot)
    {
        const int i = r.e.Modes.ConfiguredSlaves[slot];
        if (i >= 0 && i <= 2) r.b().Axes[3 + i].Slaved = 1;
    }
}

void ProbeModeSet(Run& r) // 360-362
{
    // The driver's jog-probe mode of X: a jog that runs into the probe latches the point.
    DriverShared<int32_t>& m = r.b().Axes[0].GeneratorMode;
    if (r.code == 360)
        m = m == 0 ? 2 : 0;
    else
        m = r.code == 361 ? 0 : 2;
    r.e.Modes.PointCapture = m == 2 ? 1 : 0;
}

// The table: one named row per live code or run of codes, in code order. Rows with a
// lambda are one statement on the engine.
#define ROW(first, last, name, body)                                                                         \
    OemRow                                                                                                   \
    {                                                                                                        \
        first, last, name,                                                                                   \
            [](Run& r)                                                                                       \
        {                                                                                                    \
            (void)r;                                                                                         \
            body;                                                                                            \
        }                                                                                                    \
    }
#define FN(first, last, name, fn)                                                                            \
    OemRow                                                                                                   \
    {                                                                                                        \
        first, last, name, fn                                                                                \
    }

const OemRow Rows[] = {
    FN(100, 101, "JogIncrementSlide", JogIncrementSlide),
    FN(102, 102, "InitInterpreter", InitInterpreter),
    ROW(103, 103, "ToggleJogActive", Toggle(r.e.Encoders.JogActive)),
    ROW(104, 104, "GotoSafeZ", r.e.GotoSafeZ()),
    FN(105, 105, "ReferenceAll", ReferenceAll),
    FN(106, 106, "ToggleUnits", ToggleUnits),
    ROW(107, 107, "ToggleMachineCoordinates", ToggleBool(r.e.ShowMachineCoords)),
    FN(108, 109, "FeedOverrideStep", FeedOverrideStep),
    FN(110, 110, "SpindleToggle", SpindleToggle),
    FN(111, 112, "SlowJogStep", SlowJogStep),
    ROW(113, 113, "ToggleFlood", r.e.ToggleFlood()),
    ROW(114, 114, "ToggleMist", r.e.ToggleMist()),
    ROW(115, 115, "EditProgram", r.e.EditProgram()),
    ROW(116, 118, "ClearRotaryRadius", r.e.RotaryRadius[r.code - 116] = 0.0),
    ROW(119, 119, "ToggleSoftLimits", r.e.ToggleSoftLimits()),
    FN(120, 120, "TouchOffToolHeight", TouchOffZ),
    ROW(121, 121, "ShowToolTable", r.Dialog(CodeDialog::ToolTable)),
    ROW(122, 122, "ShowFixtureTable", r.Dialog(CodeDialog::FixtureTable)),
    ROW(123, 123, "ToggleThc", Toggle(r.b().ThcOn)),
    FN(124, 124, "ZeroThc", ZeroThc),
    FN(125, 125, "EncoderFromAxisX", EncoderFromAxis),
    FN(126, 126, "AxisFromEncoderX", AxisFromEncoder),
    FN(127, 127, "EncoderFromAxisY", EncoderFromAxis),
    FN(128, 128, "AxisFromEncoderY", AxisFromEncoder),
    FN(129, 129, "EncoderFromAxisZ", EncoderFromAxis),
    FN(130, 130, "AxisFromEncoderZ", AxisFromEncoder),
    ROW(131, 131, "ToggleMachineType", Toggle(r.e.MillMachine)),
    ROW(132, 132, "ToggleToolPathDisplay", Toggle(r.e.Modes.ToolPathOff)),
    FN(133, 135, "EncoderToOffset", EncoderToOffset),
    FN(136, 136, "ToolLengthOffset", ToolLengthOffset),
    ROW(138, 138, "GotoHome", r.e.GotoHome()),
    FN(139, 144, "ZeroAxis", ZeroAxisWithGauge),
    FN(145, 145, "TouchOffLatheX", TouchOffX),
    FN(146, 146, "TouchOffZ", TouchOffZ),
    FN(147, 147, "ThrottleStep", ThrottleStep),
    ROW(148, 148, "ToggleGauge", Toggle(r.e.Modes.GaugeOn)),
    ROW(149, 149, "ToggleAutoLimit", r.e.SetAutoLimit(!r.e.AutoLimit)),
    ROW(150, 150, "LimitOverrideOn", r.b().LimitInputActive = 1),
    ROW(151, 151, "ToggleSingleBlockInput", ToggleBool(r.e.Input4Step)),
    FN(152, 154, "EncoderZero", EncoderZero),
    FN(155, 155, "ToggleFeedMode", ToggleFeedMode),
    ROW(156, 156, "NextLineIsCurrent", r.b().ProgramLine = r.b().CurrentLine),
    ROW(157, 157, "ToggleJogFollow", Toggle(r.s().JogFollow)),
    FN(158, 158, "JoystickOff", JoystickOff),
    FN(159, 159, "JoystickOn", JoystickOn),
    ROW(160, 160, "RegenerateToolPath", r.e.RegenerateToolPath()),
    FN(161, 161, "ZeroXZ", ZeroXZ),
    FN(162, 162, "ToggleDistanceMode", ToggleDistanceMode),
    FN(163, 164, "SpindleOverrideStep", SpindleOverrideStep),
    ROW(165, 165, "ToggleDriverOption", Toggle(r.b().OemToggle)),
    FN(166, 166, "StepSnapshot", StepSnapshot),
    ROW(167, 167, "ToggleZInhibit", Toggle(r.e.ZInhibitOn)),
    ROW(168, 168, "ToggleToolChange", ToggleBool(r.e.IgnoreToolChange)),
    ROW(169, 169, "CloseFile", r.e.CloseFile()),
    FN(170, 170, "Reload", Reload),
    FN(171, 171, "CycleJogIncrement", CycleIncrement),
    ROW(172, 172, "ClearStatus", r.e.Modes.ClearStatusRequest = 1),
    FN(173, 173, "SpindleToggleReversed", SpindleToggleReversed),
    FN(174, 174, "ToggleMpgMode", ToggleMpgMode),
    FN(175, 175, "Mpg1NextAxis", MpgNextAxis),
    FN(176, 176, "ToggleBlockDelete", ToggleBlockDelete),
    ROW(177, 177, "ToggleOptStop", Toggle(r.s().OptStop)),
    ROW(178, 178, "ToggleSpindleFeedbackSimulation", Toggle(r.e.SimulatedSpindleFeedback)),
    ROW(179, 179, "MachineCoordinatesOn", r.e.ShowMachineCoords = true),
    // The axis DROs in work coordinates, with (180) or without (181) the G92 offsets.
    ROW(180, 181, "WorkCoordinates", (r.e.ShowMachineCoords = false, r.b().ToolPathOffline = r.code == 181)),
    ROW(182, 182, "ToggleSpinActual", ToggleBool(r.e.SpinActual)),
    FN(183, 183, "SpindleOverrideReset", SpindleOverrideReset),
    FN(184, 184, "ReferenceXZ", ReferenceXZ),
    FN(185, 190, "Mpg1Axis", MpgAxisIfJogging),
    FN(191, 200, "JogIncrementPreset", IncrementPreset),
    FN(201, 203, "ThrottleSet", ThrottleSet),
    FN(204, 205, "JogModeSet", JogModeSet),
    FN(206, 206, "JoystickOn", JoystickOn),
    FN(207, 207, "JoystickOff", JoystickOff),
    FN(208, 208, "ClearToolLength", ClearToolLength),
    ROW(209, 209, "ClearToolX", r.s().ToolOffsetX = 0.0),
    ROW(210, 210, "ClearGauge", r.e.Modes.Gauge = 0.0),
    ROW(211, 211, "GotoHome", r.e.GotoHome()),
    ROW(212, 212, "GotoHomeX", r.e.GotoHomeAxis(0)),
    ROW(213, 213, "GotoHomeZ", r.e.GotoHomeAxis(2)),
    ROW(214, 214, "LoadRecentFile", r.e.LoadRecentFile()),
    ROW(215, 215, "ShowErrorLog", r.e.ShowErrorLog()),
    ROW(216, 216, "LoadFileDialog", r.e.LoadFileDialog()),
    ROW(217, 217, "ToggleToolFlip", ToggleBool(r.e.ToolFlip)),
    ROW(218, 218, "ZInhibitOn", r.e.ZInhibitOn = 1),
    ROW(219, 219, "ZInhibitOff", r.e.ZInhibitOn = 0),
    ROW(220, 220, "DriverStatusMinusOne", r.b().OemSignedValue = -1),
    ROW(221, 221, "ToggleNoPlunge", Toggle(r.b().NoPlunge)),
    ROW(222, 223, "NoPlunge", r.b().NoPlunge = r.code == 223),
    ROW(224, 224, "FloodOn", r.e.Spindle.FloodOn()),
    ROW(225, 225, "FloodOff", r.e.Spindle.FloodOff()),
    ROW(226, 226, "MistOn", r.e.Spindle.MistOn()),
    ROW(227, 227, "MistOff", r.e.Spindle.MistOff()),
    ROW(228, 228, "LoadTeachFile", r.e.LoadTeachFile()),
    ROW(229, 229, "ShowToolPathConfig", r.Dialog(CodeDialog::ToolPathConfig)),
    ROW(230, 230, "ShowWizardChooser", r.Dialog(CodeDialog::WizardChooser)),
    ROW(231, 231, "RequestStandardLayout", r.ui.RequestStandardLayout()),
    ROW(232, 232, "ToggleScreenSet", r.ui.ToggleScreenSet()),
    FN(233, 238, "Output4To6", SetOutput),
    ROW(239, 239, "SetHelpRequest", r.e.HelpRequest = 1),
    FN(240, 240, "ClearReferenced", ReferencedAll),
    ROW(241, 241, "ToggleTangentialControl", ToggleBool(r.e.TangentialControl)),
    FN(242, 242, "StorePoint", StorePoint),
    FN(243, 243, "GotoStoredPoint", GotoStoredPoint),
    FN(244, 244, "MidpointMoves", MidpointMoves),
    FN(245, 245, "JogModeStep", JogModeStep),
    FN(246, 246, "SetReferenced", ReferencedAll),
    ROW(247, 247, "ToggleCVFeed", r.e.Planning.CVFeedOn = !r.e.Planning.CVFeedOn),
    ROW(248, 249, "CVFeed", r.e.Planning.CVFeedOn = r.code == 249),
    FN(250, 255, "ToggleAxisEnabled", ToggleGenerator),
    ROW(256, 256, "ToggleMachineCoordinates", ToggleBool(r.e.ShowMachineCoords)),
    ROW(257, 258, "SpindleFeedbackSimulation", r.e.SimulatedSpindleFeedback = r.code == 258),
    FN(259, 261, "Mpg1AxisXYZ", MpgAxisChecked),
    FN(262, 263, "Mpg1AxisAB", MpgAxisAB),
    FN(264, 264, "Mpg1AxisC", MpgAxisChecked),
    FN(265, 274, "SelectJogIncrement", SelectIncrement),
    FN(275, 276, "JogModeSet", JogModeSet),
    FN(277, 278, "FeedRateStep", FeedRateStep),
    ROW(279, 279, "ReverseRun", r.e.StartReverseRun()),
    ROW(280, 280, "AddonScreen", r.e.Modes.AddonScreenRequest = 1),
    FN(281, 281, "Mpg2NextAxis", MpgNextAxis),
    ROW(282, 282, "ToggleMpgOption", Toggle(r.e.Modes.MpgOption)),
    ROW(283, 283, "ToggleTwoMpgs", Toggle(r.e.Encoders.TwoMPGs)),
    FN(284, 284, "ToggleJogModeOverride", JogOverrideToggle),
    ROW(285, 285, "ReturnToSavedPosition", r.e.ReturnToSavedPosition()),
    ROW(286, 286, "SavePlannerPosition", r.e.SavePlannerPosition()),
    ROW(287, 287, "ToggleRapidOverride", ToggleBool(r.e.RapidOverride)),
    ROW(288, 288, "CancelDwell", if (r.b().DwellCount > 0) r.e.StartDwell(0.0)),
    ROW(289, 289, "ShowFormulas", r.Dialog(CodeDialog::Formulas)),
    FN(290, 295, "Mpg1AxisDirect", MpgAxisUnchecked),
    ROW(296, 296, "ShowScrewMap", r.Dialog(CodeDialog::ScrewMap)),
    ROW(297, 297, "EndDwell", r.e.StartDwell(0.0)),
    ROW(299, 299, "ToggleFixedOverrideFeed", ToggleBool(r.e.BypassFeedOn)),
    FN(300, 300, "ToggleToolPost", ToggleToolPost),
    ROW(301, 301, "RunMCode", r.Line("M" + std::to_string(static_cast<int>(r.e.Modes.MCodeNumber)))),
    FN(302, 306, "VelMode", VelModeStep),
    FN(307, 314, "JogWhilePressed", JogPress),
    ROW(315, 315, "MpgCalibration", r.Dialog(CodeDialog::MpgCalibration)),
    ROW(316, 316, "SaveToolTable", r.e.SaveToolTable()),
    ROW(317, 317, "SaveFixtures", r.e.SaveFixtures()),
    ROW(318, 319, "ToggleToolPathOption", Toggle(r.e.Modes.ToolPathOption[r.code - 318])),
    ROW(320, 320, "ShowWizardChooser", r.Dialog(CodeDialog::WizardChooser)),
    ROW(321, 321, "StartMakerWizard", r.Dialog(CodeDialog::MakerWizard)),
    FN(322, 322, "StopEverything", StopEverything),
    ROW(323, 323, "ToggleSidePanel", r.ui.ToggleSidePanel()),
    ROW(324, 324, "TouchOffToolX", if (!r.e.MillMachine) r.e.TouchOffToolX()),
    ROW(325, 325, "ShowTorchVoltage", r.e.ShowTorchVoltage()),
    ROW(326, 326, "TouchOffToolZ", if (!r.e.MillMachine) r.e.TouchOffToolZ()),
    FN(327, 327, "JogModeMpg", JogModeSet),
    FN(328, 328, "Mpg3NextAxis", MpgNextAxis),
    FN(329, 332, "JogWhilePressed", JogPress),
    ROW(333, 333, "ToggleDistanceToGo", ToggleBool(r.e.ShowDistanceToGo)),
    FN(334, 339, "JogOff", JogStop),
    ROW(340, 340, "SoftMinFromPosition", r.e.SetSoftMinFromPosition()),
    ROW(341, 341, "SoftMaxFromPosition", r.e.SetSoftMaxFromPosition()),
    ROW(342, 342, "RestoreSoftLimits", r.e.RestoreSoftLimits()),
    ROW(343, 343, "ToggleEncoderZeroing", Toggle(r.e.Modes.EncoderZeroing)),
    FN(344, 346, "EncoderZeroOrOffset", EncoderZeroOrOffset),
    ROW(347, 347, "ToggleNoAngle", r.e.Planning.NoAngleOn = !r.e.Planning.NoAngleOn),
    ROW(348, 348, "HideMenuBar", r.ui.HideMenuBar()),
    ROW(349, 349, "ShowMenuBar", r.ui.ShowMenuBar()),
    FN(350, 351, "SpindleSpeedStep", SpindleSpeedStep),
    FN(352, 355, "PairedJogWhilePressed", PairedJogPress),
    ROW(356, 356, "ToggleM3Macro", ToggleBool(r.e.SpindleStartInhibit)),
    ROW(357, 357, "Unslave", for (int a = 3; a < 6; ++a) r.b().Axes[a].Slaved = 0),
    FN(358, 358, "Reslave", Reslave),
    FN(359, 359, "ServoGenerator", ServoGenerator),
    FN(360, 362, "ProbeMode", ProbeModeSet),
    FN(700, 704, "ButtonMessage", ButtonMessage),
    FN(705, 705, "ShutDown", ShutDown),
    FN(706, 706, "QuitWithoutSaving", QuitWithoutSaving),
};
#undef ROW
#undef FN

constexpr int FirstCode = 100, LastCode = 706;

// One row pointer per code 100-706, built once.
const std::array<const OemRow*, LastCode - FirstCode + 1>& Dispatch()
{
    static const auto table = []
    {
        std::array<const OemRow*, LastCode - FirstCode + 1> t{};
        for (const OemRow& row : Rows)
            for (int c = row.First; c <= row.Last; ++c)
                t[size_t(c - FirstCode)] = &row;
        return t;
    }();
    return table;
}

const OemRow* RowOf(int code)
{
    if (code < FirstCode || code > LastCode) return nullptr;
    return Dispatch()[size_t(code - FirstCode)];
}

} // namespace

bool IsLiveOemCode(int code)
{
    return RowOf(code) != nullptr;
}

const char* OemCodeName(int code)
{
    const OemRow* row = RowOf(code);
    return row ? row->Name : nullptr;
}

bool RunEngineOemCode(MotionEngine& engine, CodeServices& ui, int code)
{
    const OemRow* row = RowOf(code);
    if (!row) return false;
    Run r{engine, ui, code};
    row->Act(r);
    return true;
}

void ReleaseEngineOemCode(MotionEngine& engine, int code)
{
    if ((code >= 307 && code <= 314) || (code >= 329 && code <= 332))
    {
        engine.JogOff(JogOf(code).Axis);
        return;
    }
    if (code >= 352 && code <= 355)
    {
        const int first = code <= 353 ? 0 : 1;
        engine.JogOff(first);
        engine.JogOff(first + 3);
        engine.Jog.Mode = engine.Modes.SavedJogMode;
    }
}

} // namespace corvane
