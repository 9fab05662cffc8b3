// Go-to moves, zeroing, work-offset lines, coolant toggles and the G12/G13 circles.
// Each is a few G-code lines run like any other line, so the interpreter keeps its
// position, its work offsets and its modal state consistent, and a move asked for
// while the machine is busy waits its turn behind the motion before it.
#include "engine/MotionEngine.h"

#include "interpreter/Interpreter.h"
#include "platform/core/NumberText.h"
#include "platform/core/UiThread.h"

#include <cmath>

namespace
{
constexpr const char Letters[] = "XYZABC";

std::string Fixed4(double v)
{
    return platform::FormatFixed(v, 4);
}
} // namespace

// ---------------------------------------------------------------------------
// Go-to moves
// ---------------------------------------------------------------------------

// Lifts Z to the safe height: in machine coordinates (type 0, never above the Z soft
// limit and never down), in work coordinates (type 1), or above the current work Z
// (type 2). Every line runs through ExecuteLine, so it waits behind running motion.
void MotionEngine::GotoSafeZ()
{
    ResyncPosition();
    UpdatePositions();
    const bool incremental = Setup.Incremental == 1;
    if (!UseSafeZ)
    {
        SetStatus("Safe Z turned off. Ignoring Safe_Z move");
        return;
    }
    if (std::fabs(Setup.RotationAngle) >= 0.001)
    {
        SetStatus("No safe_Z in rotated coordinate mode. Ignoring Safe_Z move");
        return;
    }
    double z = SafeZHeight;
    switch (SafeZType)
    {
    case 0:
        if (z > SoftMaxUnits[AxisZ] && Block.SoftLimitsOn)
        {
            z = SoftMaxUnits[AxisZ];
            SetStatus(" Safe_Z moved down to softlimit minimum. ");
        }
        if (z < MachinePosition[AxisZ])
        {
            SetStatus(" Safe_Z ignored, Z already higher than Safe_Z setting.");
            return;
        }
        ExecuteLine("G53G0Z" + Fixed4(z), 0);
        break;
    case 1:
        ExecuteLine("G0G90Z" + Fixed4(z), 0);
        break;
    case 2:
        ExecuteLine("G90G0Z" + Fixed4(z + WorkPosition[AxisZ]), 0);
        break;
    default:
        SetStatus("Safe Z type " + std::to_string(SafeZType) + " is not 0, 1 or 2. Ignoring Safe_Z move");
        return;
    }
    if (incremental) ExecuteLine("G91", 0);
}

// To the reference positions of the referenced axes: a mill lifts Z first and never
// moves A, B, C; a lathe moves X, then Z. X words are diameters on a lathe in diameter
// mode, so its reference position is sent doubled.
void MotionEngine::GotoHome()
{
    const bool diameter = !MillMachine && Setup.DiameterMode;
    auto line = [this](int axis, double value)
    { ExecuteLine(std::string("G0G53") + Letters[axis] + Fixed4(value), 0); };
    if (!MillMachine)
    {
        if (Block.Referenced[AxisX])
            line(AxisX, diameter ? 2.0 * Homing.HomePosition[AxisX] : Homing.HomePosition[AxisX]);
        if (Block.Referenced[AxisZ]) line(AxisZ, Homing.HomePosition[AxisZ]);
        return;
    }
    GotoSafeZ();
    for (int axis : {AxisX, AxisY, AxisZ})
        if (Block.Referenced[axis]) line(axis, Homing.HomePosition[axis]);
}

// One lathe axis to its reference position, as a rapid whatever the modal motion.
void MotionEngine::GotoHomeAxis(int axis)
{
    if (axis == AxisX && Block.Referenced[AxisX])
    {
        const double x = Setup.DiameterMode ? 2.0 * Homing.HomePosition[AxisX] : Homing.HomePosition[AxisX];
        ExecuteLine("G0G53X" + Fixed4(x), 0);
    }
    else if (axis == AxisZ && Block.Referenced[AxisZ])
        ExecuteLine("G0G53Z" + Fixed4(Homing.HomePosition[AxisZ]), 0);
}

double MotionEngine::GetFixtureOffset(int axis)
{
    if (Setup.FixtureIndex == 0) return 0.0;
    return Fixtures.Offset(axis, Setup.FixtureIndex);
}

void MotionEngine::ExecuteImmediate(const std::string& line)
{
    PrepareInterpreter();
    rs274ngc_execute(line.c_str());
    TakeInterpreterState();
}

// To the program zero: in G90, a mill lifts to the safe height first and comes down
// last; the machine stays in G90. A program standing in G91 (held, stopped, at M0...) only
// lent its distance mode for the moves: it gets it back, so Cycle Start goes on with it.
void MotionEngine::GotoZero()
{
    if (platform::CarryToUiThread([this] { GotoZero(); })) return;
    if (Block.Emergency)
    {
        Refuse(Refusal::Emergency);
        return;
    }
    if (Block.RunState != RunIdle)
    {
        RefusedForHandedWork("Goto Zero");
        return;
    }
    const bool runLendsG91 = Setup.Incremental == 1 && RunCanBeTakenUp();
    ExecuteLine("G90", 0);
    if (MillMachine) GotoSafeZ();
    ExecuteLine("G0X0Y0A0B0C0", 0);
    ExecuteLine("G0X0Y0Z0A0B0C0", 0);
    if (runLendsG91) ExecuteLine("G91", 0);
}

// ---------------------------------------------------------------------------
// The G12/G13 circles
// ---------------------------------------------------------------------------

// A full circle of radius r about the current X, Y, cut from the centre out and back
// in: its lines join the command list being executed. Every coordinate has four
// decimals, so the circle closes on its start; in G91 they run in G90, in another plane
// in G17, and the program's mode comes back after them.
void MotionEngine::CutCircle(double r, bool clockwise)
{
    if (!std::isfinite(r) || r == 0.0)
    {
        SetStatus(std::string(clockwise ? "G12" : "G13") + " circle of radius 0: no circle cut. ");
        Block.RunState = RunIdle;
        return;
    }
    const double x0 = Setup.PosX, y0 = Setup.PosY;
    const bool incremental = Setup.Incremental == 1;
    const std::string arc = clockwise ? "G2X" : "G3X";
    const std::string sep = clockwise ? "" : " "; // the counter-clockwise form keeps its blanks
    const int32_t plane = Setup.Plane;
    const char* planeCode = plane == PlaneYZ ? "G19" : plane == PlaneXZ ? "G18" : nullptr;
    std::vector<std::string> lines;
    if (planeCode) lines.push_back("G17");
    if (incremental) lines.push_back("G90");
    lines.push_back("G1X" + Fixed4(x0 + r));
    if (Setup.ArcIncremental == 0)
        lines.push_back(arc + Fixed4(x0 + r) + "I" + sep + Fixed4(x0) + sep + "J" + Fixed4(y0));
    else
        lines.push_back(arc + Fixed4(x0 + r) + "I" + sep + Fixed4(-r));
    lines.push_back("G1X" + Fixed4(x0));
    if (incremental) lines.push_back("G91");
    if (planeCode) lines.push_back(planeCode);
    for (const std::string& line : lines)
    {
        if (OnExecuteLine) OnExecuteLine(line, Run.ExecLine);
        // Where the tool stands, as the words are: no scaling or rotation again.
        RawCoordinates = 1;
        PrepareInterpreter();
        const int status = rs274ngc_execute(line.c_str());
        TakeInterpreterState();
        if (!InterpreterSucceeded(status))
        {
            RefuseLine(status);
            if (incremental) Setup.Incremental = 1;
            if (planeCode) Setup.Plane = plane;
            return;
        }
    }
}

void MotionEngine::CutCircleG12(double radius)
{
    CutCircle(radius, true);
}

void MotionEngine::CutCircleG13(double radius)
{
    CutCircle(radius, false);
}

// ---------------------------------------------------------------------------
// Zeroing and coolant
// ---------------------------------------------------------------------------

// The work offset of the current fixture that makes the axis read 0 where the machine
// stands, with the G92 shift and the tool offsets still in force.
double MotionEngine::ZeroOffsetFor(int axis)
{
    if (axis < 0 || axis > 5) return 0.0;
    UpdatePositions();
    return OriginAtMachinePosition(axis);
}

// The same from the machine position as last updated: the axis position with its screw
// map, G92 shift, tool offset (and, in diameter mode, as a diameter), in program scale.
// The no-G92 display shows the axes without their G92 shift, so there the origin is
// taken without it too: a DRO entry or a zeroing acts on the reading the operator sees.
double MotionEngine::OriginAtMachinePosition(int axis) const
{
    const InterpSetup& s = Setup;
    const double m = MachinePosition[axis];
    const bool noG92 = Block.ToolPathOffline != 0;
    const double shift[6] = {noG92 ? 0.0 : s.ShiftX, noG92 ? 0.0 : s.ShiftY, noG92 ? 0.0 : s.ShiftZ,
                             noG92 ? 0.0 : s.ShiftA, noG92 ? 0.0 : s.ShiftB, noG92 ? 0.0 : s.ShiftC};
    double p = m;
    switch (axis)
    {
    case AxisX:
        if (MapOn[AxisX]) p += ScrewMap[AxisX].Inverse(m);
        p -= shift[AxisX];
        if (!MillMachine)
        {
            p -= s.ToolOffsetX;
            if (s.DiameterMode) p *= 2.0;
        }
        break;
    case AxisY:
        if (MapOn[AxisY]) p += ScrewMap[AxisY].Inverse(m);
        p -= shift[AxisY];
        break;
    case AxisZ:
        if (MapOn[AxisZ]) p -= ScrewMap[AxisZ].Inverse(-m);
        p -= shift[AxisZ] + s.ToolLengthZ;
        break;
    default:
        p -= shift[axis];
        break;
    }
    const double scale = s.Scale[axis];
    return scale != 0.0 ? p / scale : p;
}

bool MotionEngine::ZeroingRefused()
{
    if (!RingEmpty(Block) || Block.RunState != RunIdle)
    {
        SetStatus("No Zeroing while Running. ");
        return true;
    }
    return false;
}

void MotionEngine::ZeroAll()
{
    if (platform::CarryToUiThread([this] { ZeroAll(); })) return;
    if (ZeroingRefused()) return;
    FixturesChanged = true;
    if (Run.DebugThisRun) SetStatus("Zero All Commanded.");
    double offset[6];
    for (int axis = 5; axis >= 0; --axis)
        offset[axis] = ZeroOffsetFor(axis);
    const int fixture = Setup.FixtureIndex == 0 ? 1 : Setup.FixtureIndex;
    StoreWorkOffsets(fixture, offset, 8);
    SaveFixturesIfPersistent();
}

void MotionEngine::ZeroAxis(int axis)
{
    if (platform::CarryToUiThread([this, axis] { ZeroAxis(axis); })) return;
    if (axis < 0 || axis > 5 || ZeroingRefused()) return;
    const int fixture = Setup.FixtureIndex == 0 ? 1 : Setup.FixtureIndex;
    FixturesChanged = true;
    StoreWorkOffset(fixture, axis, ZeroOffsetFor(axis), 8);
    SaveFixturesIfPersistent();
}

// With "OffPersist" on and no question at shutdown, a changed work offset is saved at
// once: it survives a crash or a power cut.
void MotionEngine::SaveFixturesIfPersistent()
{
    if (OffPersist && !OffDialogs) Fixtures.Save();
}

void MotionEngine::ToggleMist()
{
    if (Spindle.Mist)
        Spindle.MistOff();
    else
        Spindle.MistOn();
}

void MotionEngine::ToggleFlood()
{
    if (Spindle.Flood)
        Spindle.FloodOff();
    else
        Spindle.FloodOn();
}
