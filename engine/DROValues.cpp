// The DRO registry: what each DRO number reads and what a write to it does.

#include "engine/DROValues.h"

#include "engine/MotionEngine.h"
#include "engine/SettingsTable.h"
#include "engine/detail/SetupAxes.h"
#include "platform/core/NumberText.h"

#include <algorithm>
#include <cmath>

namespace
{
// A quotient whose divisor is a setting or a measurement: 0 while the divisor is 0.
double Ratio(double numerator, double divisor)
{
    return divisor != 0.0 ? numerator / divisor : 0.0;
}

int PulleyOf(const MotionEngine& e)
{
    return std::clamp(e.Pulley, 0, 24);
}

// The display list widens its extents from an empty box (minimum above maximum) with
// every point of the path; until a path is drawn there is none.
bool HasPathExtents(const MotionEngine& e, int axis)
{
    return e.Job.ExtentsMin[axis] <= e.Job.ExtentsMax[axis];
}

// Smallest or largest value of one axis on the loaded program's path; 0 without a path.
double PathExtent(const MotionEngine& e, bool max, int axis)
{
    if (!HasPathExtents(e, axis)) return 0.0;
    return max ? e.Job.ExtentsMax[axis] : e.Job.ExtentsMin[axis];
}

// A DRO that shows a setting of the engine's table takes what the set-up dialogs take: a
// value outside the setting's limits is refused aloud and the setting stays.
bool SettingTakes(MotionEngine& e, const char* key, const char* name, double v)
{
    const EngineSetting* row = FindEngineSetting(key);
    if (!row || row->Accepts(v)) return true;
    e.SetStatus(std::string(name) + " " + platform::FormatShortest(v) + " refused: it must be " +
                row->LimitsText() + ".");
    return false;
}
} // namespace

double DROValues::GetDROValue(int number) const
{
    const MotionEngine& e = m_Engine;
    if (number >= 1 && number <= 218) return GetSystemValue(number);
    if (number >= 800 && number <= 841) return GetScreenValue(number);
    if (number >= 901 && number <= 963) return e.ModbusInputWords[number - 900];
    if (number >= 1000 && number <= 1254) return e.UserValues[number - 1000];
    return 0.0; // 601-606 and every number outside the ranges
}

void DROValues::SetDROValue(double value, int number)
{
    // No row has a use for NaN; stored, it would poison a setting, an offset or a
    // tool for good.
    if (std::isnan(value)) return;
    if (number >= 1 && number <= 218)
        SetSystemValue(value, number);
    else if (number >= 800 && number <= 841)
        SetScreenValue(value, number);
    else if (number >= 1000 && number <= 1254)
        m_Engine.UserValues[number - 1000] = value;
    if (StoresInForce(number) != InForce::Nothing) m_Engine.TakeStoredOffsets();
}

DROValues::InForce DROValues::StoresInForce(int n)
{
    if ((n >= 47 && n <= 52) || (n >= 205 && n <= 207) || (n >= 800 && n <= 805) || (n >= 830 && n <= 835))
        return InForce::FixtureOffset;
    switch (n)
    {
    case 41:  // X offset
    case 42:  // height
    case 43:  // diameter
    case 44:  // tip radius
    case 105: // diameter
    case 107: // tip radius
    case 108: // X offset
    case 109: // height
    case 110: // diameter (X) wear
    case 111: // height (Z) wear
    case 822: // diameter
    case 823: // height
        return InForce::ToolValue;
    default:
        return InForce::Nothing;
    }
}

double DROValues::FeedPerRevolution() const
{
    const MotionEngine& e = m_Engine;
    if (!e.Spindle.On) return 0.0;
    double speed = e.SpinActual ? e.Spindle.MeasuredSpeed : e.Spindle.RequestedSpeed;
    double perRev = Ratio(e.PathVelocity, speed + 0.00001);
    return perRev > 10000.0 ? 0.0 : perRev;
}

// ---------------------------------------------------------------------------
// System values 1-218
// ---------------------------------------------------------------------------

double DROValues::GetSystemValue(int n) const
{
    const MotionEngine& e = m_Engine;
    InterpSetup& s = e.Setup;
    const DriverBlock& b = e.Block;
    const int tool = s.SpindleTool;
    const double diameterFactor = s.DiameterMode ? 2.0 : 1.0;

    if (n >= 4 && n <= 15) return PathExtent(e, n >= 10, (n - 4) % 6);
    if (n >= 16 && n <= 21) return ShiftOf(s, n - 16);
    if (n >= 29 && n <= 31)
    {
        // Encoders 1-3 follow X, Y, Z; with the built-in driver they are shown in work
        // coordinates like the axes.
        int axis = n - 29;
        double position = e.Encoders.Position[axis];
        if (!e.BuiltInDriver) return position;
        position -= s.TotalOffset[axis];
        if (axis == AxisX) position -= s.ToolOffsetX + e.Comp.NoseRadiusOffsetX();
        if (axis == AxisZ) position -= s.ToolLengthZ + e.Comp.NoseRadiusOffsetZ();
        return position;
    }
    if (n >= 33 && n <= 38) return e.Homing.HomePosition[n - 33];
    if (n >= 47 && n <= 52) return s.FixtureIndex == 0 ? 0.0 : e.Fixtures.CurrentOffset(n - 47);
    if (n >= 59 && n <= 64) return s.Scale[n - 59];
    if (n >= 83 && n <= 88) return e.MachinePosition[n - 83];
    if (n >= 94 && n <= 96) return e.Fixtures.Offset(n - 94, 253);
    if (n >= 127 && n <= 129) return e.Encoders.Position[n - 127] - e.MachinePosition[n - 127];
    if (n >= 134 && n <= 139) return e.GetAxisPosition(static_cast<short>(n - 134));
    if (n >= 140 && n <= 145) return b.EncoderChannels[n - 140].Count;
    if (n >= 146 && n <= 149) return e.ModbusInputWords[n - 146];
    if (n >= 150 && n <= 155) return e.SoftMaxConfig[n - 150];
    if (n >= 156 && n <= 161) return e.SoftMinConfig[n - 156];
    if (n >= 170 && n <= 173) return e.EncoderWorkPosition[n - 170];
    if (n >= 178 && n <= 189)
    {
        int axis = (n - 178) % 6;
        double position = e.MachinePosition[axis] - WorkOffsetOf(s, axis);
        if (axis == AxisZ) position -= s.ToolLengthZ;
        if (n >= 184) position -= ShiftOf(s, axis);
        return position;
    }
    // The G28 home is kept in the native unit; its lengths read in the unit in force, as
    // the G28 move takes them.
    if (n >= 190 && n <= 192) return NativeToCurrent(e.G28Home[n - 190], e.SetupUnits, e.CurrentUnits);
    if (n >= 193 && n <= 195) return e.G28Home[n - 190];
    if (n >= 196 && n <= 201) return e.DistanceToGo[n - 196];
    if (n >= 205 && n <= 210)
    {
        int axis = (n - 205) % 3;
        double encoder = e.Encoders.Position[axis];
        if (n <= 207 && e.ShowRawEncoders) return encoder;
        return WorkOffsetOf(s, axis) + encoder;
    }
    if (n >= 211 && n <= 216)
    {
        // The path's extents widened by where the machine stood when the program was
        // loaded: the whole room the run will take from there.
        const bool max = n >= 214;
        const int axis = (n - 211) % 3;
        const double from = e.Job.PositionAtLoadInExtentUnits(axis);
        if (!HasPathExtents(e, axis)) return from;
        const double extent = PathExtent(e, max, axis);
        return max ? std::max(extent, from) : std::min(extent, from);
    }

    switch (n)
    {
    case 1:
        return e.JogSlide;
    case 2:
        return e.BuiltInDriver ? b.KernelHz : 888888.0;
    case 3:
        return e.Jog.SlowJogPercent();
    case 22:
        return e.Planner.QueueDepth();
    case 23:
        return e.Planner.GetRequestedScale();
    case 24:
        return e.PwmBaseHz;
    case 25:
        return e.ThcSpeed;
    case 26:
        return Ratio(b.ThcOffset, e.StepsPerUnit[AxisZ]);
    case 27:
        return e.ThcHighLimit;
    case 28:
        return e.Fill.SlotsWrittenLastTick / 4000.0 * 100.0;
    case 32:
        return s.ToolLengthZ;
    case 39:
        return e.Spindle.MeasuredSpeed;
    case 40:
        return e.BuiltInDriver ? Ratio(b.DroSettableValue, b.CpuHz) : 0.0;
    case 41:
        return e.Tools.GetXOffset(tool);
    case 42:
        return e.Tools.GetHeight(tool);
    case 43:
        return e.Tools.GetDiameter(tool);
    case 44:
        return e.Tools.GetTipRadius(tool);
    case 45:
        return e.OffsetOptionValue;
    case 46:
        return s.FixtureIndex;
    case 53:
        return e.CpuMHz;
    case 54:
        return e.SafeZHeight;
    case 55:
        return e.FeedRate * 60.0 * e.FeedOverride / 100.0;
    case 56:
        return PulleyOf(e) + 1;
    case 57:
        return e.PulleyMaxSpeed[PulleyOf(e)];
    case 58:
        return FeedPerRevolution();
    case 65:
        return e.ThcLowLimit;
    case 66:
        return e.IndexAngle;
    case 67:
        return b.DriverReportB[0];
    case 69:
        return b.IndexDelay;
    case 70:
        return b.DriverReportB[1];
    case 71:
        return b.SpindleIndexCount;
    case 72:
        return b.DriverReportA;
    case 73:
        return b.DriverReportB[2];
    case 74:
        return e.SpindleOverride * 100.0;
    case 75:
        return s.ToolPathDroValue;
    case 76:
        return e.LaserGrid[0];
    case 77:
        return e.LaserGrid[1];
    case 78:
        return e.Run.LoopCount - 1.0;
    case 79:
        return e.Run.LoopZStep;
    case 80:
        return e.InhibitDepth;
    case 81:
        return b.OemSignedValue;
    case 82:
        return e.PlungeLimit;
    case 89:
        return e.Planning.BlendFactor;
    case 90:
        return b.SpindleIndexValue;
    case 91:
        return s.G73Pullback;
    case 92:
        return e.LiftAngle;
    case 93:
        return e.LiftLevel;
    case 97:
        return e.Planning.CVFeedRate;
    case 98:
        return e.FeedInc;
    case 99:
        return e.Spindle.OutputRatio;
    case 100:
        return e.Encoders.Position[3];
    case 101:
        return e.Encoders.Position[4];
    case 102:
        return e.Encoders.Position[5];
    case 104:
        return e.RapidFeed;
    case 105:
        return e.Tools.GetDiameter(tool);
    case 106:
        return e.Tools.Find(tool) ? e.Tools.Find(tool)->TipDirection : 0.0;
    case 107:
        return e.Tools.GetTipRadius(tool);
    case 108:
        return e.Tools.GetXOffset(tool) * diameterFactor;
    case 109:
        return e.Tools.GetHeight(tool);
    case 110:
        return e.Tools.GetDiameterWear(tool) * diameterFactor;
    case 111:
        return e.Tools.GetHeightWear(tool);
    case 112:
        return e.Tools.Find(tool) ? e.Tools.Find(tool)->TurretAngle : 0.0;
    case 116:
        return e.TaperRatio;
    case 117:
        return e.Spindle.SurfaceSpeed;
    case 118:
        return s.RotationAngle;
    case 119:
        return e.LaserGrid[2];
    case 120:
        return e.IncBuffer;
    case 121:
        return e.PulleyMinSpeed[PulleyOf(e)];
    case 122:
        return e.ByPassFeed;
    case 123:
        return e.ToolPostOffset;
    case 124:
        return e.Encoders.VelPer[0];
    case 125:
        return e.Encoders.VelPer[1];
    case 126:
        return e.Encoders.MPGFeed;
    case 130:
        return Ratio(b.DriverStatusValue, e.CpuMHz);
    case 131:
        return e.SerialMonitorValue;
    case 132:
        return b.Axes[AxisSpindle].ProbeTarget;
    case 133:
        return b.PlannerFillLimit;
    case 162:
        return e.FrontRear;
    case 164:
        return s.PosX;
    case 165:
        return s.PosZ;
    case 166:
        return e.Planner.CurrentX();
    case 167:
        return e.Planner.CurrentY();
    case 168:
        return e.TorchVolts;
    case 169:
        return s.SpindleSpeed;
    case 174:
        return e.Encoders.VelPer[2];
    case 175:
        return e.TouchX;
    case 176:
        return e.TouchZ;
    case 177:
        return e.PierceDelay;
    case 202:
        return s.SpindleSpeed * e.SpindleOverride;
    case 203:
        return e.PulleyReversed[PulleyOf(e)] ? 1.0 : 0.0;
    case 204:
        return s.ToolOffsetX;
    case 217:
        return e.SpinDelayCW;
    case 218:
        return 999.9;
    default:
        return 0.0; // 68, 103, 113-115, 163: no value kept
    }
}

void DROValues::SetSystemValue(double v, int n)
{
    MotionEngine& e = m_Engine;
    InterpSetup& s = e.Setup;
    DriverBlock& b = e.Block;
    const int tool = s.SpindleTool;

    if (n >= 29 && n <= 31) return e.Encoders.SetPosition(static_cast<short>(n - 29), v);
    if (n >= 33 && n <= 38)
    {
        int axis = n - 33;
        e.SetHomePosition(axis, v);
        return;
    }
    if (n >= 47 && n <= 52)
    {
        e.SetFixtureOffset(n - 47, v);
        e.FixturesChanged = true;
        return;
    }
    if (n >= 59 && n <= 64)
    {
        s.Scale[n - 59] = v;
        return;
    }
    if (n >= 83 && n <= 88)
    {
        e.MachinePosition[n - 83] = v; // the next position update overwrites it
        return;
    }
    if (n >= 150 && n <= 155)
    {
        e.SoftMaxConfig[n - 150] = e.SoftMaxUnits[n - 150] = v;
        return;
    }
    if (n >= 156 && n <= 161)
    {
        e.SoftMinConfig[n - 156] = e.SoftMinUnits[n - 156] = v;
        return;
    }
    if (n >= 190 && n <= 195)
    {
        e.G28Home[n - 190] = n <= 192 ? CurrentToNative(v, e.SetupUnits, e.CurrentUnits) : v;
        return;
    }
    if (n >= 205 && n <= 207)
    {
        // Raw display: the encoder count is set. Work display: the current fixture's offset
        // moves so that the encoder shows v, stored as the offset DROs store it.
        int axis = n - 205;
        double countsPerUnit = e.Encoders.CountsPerUnit[axis];
        if (e.ShowRawEncoders)
            b.EncoderChannels[axis].Count = platform::SaturatedCast<int32_t>(v * countsPerUnit);
        else if (countsPerUnit != 0.0)
            e.SetFixtureOffset(axis, v - b.EncoderChannels[axis].Count / countsPerUnit);
        return;
    }

    // Writes to a tool's lengths that change the offsets in force apply them again.
    auto toolWrite = [&](void (ToolTable::*set)(int, double), double value, bool apply)
    {
        (e.Tools.*set)(tool, value);
        if (apply) e.ApplyToolOffsets();
    };
    const double diameterFactor = s.DiameterMode ? 2.0 : 1.0;

    switch (n)
    {
    case 1:
        e.JogSlide = v;
        break;
    case 3:
        if (v > 0.0 && v <= 100.0) e.Jog.SetSlowJogPercent(v);
        break;
    case 24:
        e.SetPwmBaseFrequency(v);
        break;
    case 25:
        e.SetTHCSpeed(std::clamp(v, 5.0, 100.0));
        break;
    case 27:
        e.SetTHCLimits(v, -999.0);
        break;
    case 39:
        if (e.ExternalSpindleSpeed) e.Spindle.MeasuredSpeed = v;
        break;
    case 40:
        b.DroSettableValue = 0;
        break;
    case 41:
        toolWrite(&ToolTable::SetXOffset, v, true);
        break;
    case 42:
        toolWrite(&ToolTable::SetHeight, v, true);
        break;
    case 43:
        toolWrite(&ToolTable::SetDiameter, v, false);
        break;
    case 44:
        toolWrite(&ToolTable::SetTipRadius, v, false);
        break;
    case 45:
        e.OffsetOptionValue = v;
        break;
    case 46:
        // Fixtures 254 and 255 exist but are not kept in the file: not selectable here.
        if (v >= 1.0 && v <= 253.0) e.Fixtures.Select(platform::SaturatedCast<int32_t>(v));
        break;
    case 54:
        e.SetSafeZHeight(v);
        e.Profile.WriteString("Preferences", "m_SafeZ", platform::FormatExponentOrFixed(e.SafeZConfig, 8));
        break;
    case 56:
        // 0 < v < 1 would make pulley index -1.
        if (v >= 1.0 && v <= 15.0) e.SelectPulley(platform::SaturatedCast<int32_t>(v) - 1);
        break;
    case 65:
        e.SetTHCLimits(-999.0, v);
        break;
    case 66:
        if (v >= 0.0 && v <= 359.0) e.IndexAngle = platform::SaturatedCast<int32_t>(v);
        break;
    case 74:
        if (e.MillMachine) e.SetSpindleOverride(v / 100.0);
        break;
    case 75:
        s.ToolPathDroValue = v;
        e.RegenerateToolPath();
        break;
    case 76:
        e.LaserGrid[0] = v;
        b.AxisScaledValue[0] = platform::SaturatedCast<int32_t>(v * e.StepsPerUnit[AxisX]);
        break;
    case 77:
        e.LaserGrid[1] = v;
        b.AxisScaledValue[1] = platform::SaturatedCast<int32_t>(v * e.StepsPerUnit[AxisY]);
        break;
    case 119:
        e.LaserGrid[2] = v;
        b.AxisScaledValue[2] = platform::SaturatedCast<int32_t>(v * e.StepsPerUnit[AxisA]);
        break;
    case 78:
        e.Run.LoopCount = v + 1.0;
        break;
    case 79:
        e.Run.LoopZStep = v;
        break;
    case 80:
        if (SettingTakes(e, "InhibitDepth", "Z inhibit depth", v)) e.InhibitDepth = v;
        break;
    case 82:
        e.PlungeLimit = std::clamp(v, 0.0, 100.0);
        break;
    case 89:
        if (v >= 0.0 && v <= 180.0) e.Planning.BlendFactor = v;
        break;
    case 91:
        if (SettingTakes(e, "G73PullBack", "G73 pull-back", v)) s.G73Pullback = v;
        break;
    case 92:
        e.LiftAngle = v;
        break;
    case 93:
        e.LiftLevel = v;
        break;
    case 97:
        e.Planning.CVFeedRate = v;
        break;
    case 98:
        if (v > 0.0) e.FeedInc = v;
        break;
    case 100:
        e.Encoders.SetPosition(3, v);
        break;
    case 101:
        e.Encoders.SetPosition(4, v);
        break;
    case 104:
        e.RapidFeed = platform::SaturatedCast<int32_t>(v);
        break;
    case 105:
        toolWrite(&ToolTable::SetDiameter, v, false);
        break;
    case 106:
    case 112:
        if (ToolRecord* record = e.Tools.Find(tool))
        {
            (n == 106 ? record->TipDirection : record->TurretAngle) = v;
            e.ToolsChanged = true;
        }
        break;
    case 107:
        toolWrite(&ToolTable::SetTipRadius, v, false);
        break;
    case 108:
        toolWrite(&ToolTable::SetXOffset, v / diameterFactor, true);
        break;
    case 109:
        toolWrite(&ToolTable::SetHeight, v, true);
        break;
    case 110:
        toolWrite(&ToolTable::SetDiameterWear, v / diameterFactor, true);
        break;
    case 111:
        toolWrite(&ToolTable::SetHeightWear, v, true);
        break;
    case 116:
        e.TaperRatio = v;
        break;
    case 117:
        e.Spindle.SurfaceSpeed = v;
        break; // the next tick recomputes it
    case 118:
        s.RotationAngle = v;
        break;
    case 120:
        e.IncBuffer = platform::SaturatedCast<int32_t>(v);
        break;
    case 122:
        e.ByPassFeed = v;
        break;
    case 123:
        e.ToolPostOffset = v;
        break;
    case 124:
        e.Encoders.VelPer[0] = v;
        break;
    case 125:
        e.Encoders.VelPer[1] = v;
        break;
    case 126:
        e.Encoders.MPGFeed = v;
        break;
    case 132:
        b.Axes[AxisSpindle].ProbeTarget = platform::SaturatedCast<int32_t>(v);
        break;
    case 133:
        // The planner needs room for at least one move; the driver block shows the
        // limit in force.
        e.LookAhead = std::clamp(platform::SaturatedCast<int32_t>(v), 1, 199);
        b.PlannerFillLimit = e.LookAhead;
        break;
    case 162:
        e.FrontRear = v;
        break;
    case 168:
        e.TorchVolts = platform::SaturatedCast<int32_t>(v);
        break;
    case 174:
        e.Encoders.VelPer[2] = v;
        break;
    case 175:
        e.TouchX = v;
        break;
    case 176:
        e.TouchZ = v;
        break;
    case 177:
        e.PierceDelay = v;
        break;
    case 202:
        if (s.SpindleSpeed != 0.0) e.SetSpindleOverride(v / s.SpindleSpeed);
        break;
    case 203:
        e.PulleyReversed[PulleyOf(e)] = v == 1.0;
        break;
    case 217:
        e.SpinDelayCW = v;
        break;
    default:
        break; // read-only rows
    }
}

// ---------------------------------------------------------------------------
// Screen DROs 800-841
// ---------------------------------------------------------------------------

double DROValues::GetScreenValue(int n) const
{
    const MotionEngine& e = m_Engine;
    InterpSetup& s = e.Setup;
    if (n >= 800 && n <= 805)
    {
        int axis = n - 800;
        if (e.ShowDistanceToGo) return e.DistanceToGo[axis];
        if (axis <= AxisY && s.RotationAngle != 0.0 && !e.ShowUnrotated) return e.RotatedXY[axis];
        // Written a moment ago: where the axis stands against the offset on its way.
        if (e.AxisDisplayPending[axis] && !e.ShowMachineCoords)
            return e.OriginAtMachinePosition(axis) - e.AxisDisplayOffset[axis];
        return e.WorkPosition[axis];
    }
    if (n >= 806 && n <= 811) return e.AxisVelocity[n - 806];
    if (n >= 825 && n <= 827) return e.RotaryRadius[n - 825];
    if (n >= 830 && n <= 835) return WorkOffsetOf(s, n - 830);
    if (n >= 836 && n <= 841) return e.Block.Axes[n - 836].ProbeLatch;

    switch (n)
    {
    case 813:
        return e.PathVelocity;
    case 816:
        return e.Block.CurrentLine;
    case 817:
        return e.MillMachine ? s.SpindleSpeed : s.SpindleSpeed * e.SpindleOverride;
    case 818:
        if (e.MillMachine || e.Planner.QueueDepth() == 0) return e.FeedRate * 60.0;
        if (s.FeedKind == 2 && e.Spindle.On) return FeedPerRevolution();
        return e.PathVelocity;
    case 819:
        return s.ActiveMotion / 10.0;
    case 821:
        return e.FeedOverride;
    case 822:
        return e.Tools.GetDiameter(s.SpindleTool);
    case 823:
        return e.Tools.GetHeight(s.SpindleTool);
    case 824:
        return s.SpindleTool;
    case 828:
        return e.Jog.Increment;
    default:
        return 0.0; // 812, 814, 815 (clocks on the screen), 820, 829
    }
}

void DROValues::SetScreenValue(double v, int n)
{
    MotionEngine& e = m_Engine;
    InterpSetup& s = e.Setup;
    if (n >= 800 && n <= 805) return SetAxisDisplay(n - 800, v);
    if (n >= 825 && n <= 827)
    {
        e.RotaryRadius[n - 825] = v;
        return;
    }
    // The work origin in force is the current fixture's offset: stored there, as the offset
    // DROs 47-52 store it, or the next selection of the fixture would take it back.
    if (n >= 830 && n <= 835) return e.SetFixtureOffset(n - 830, v);

    switch (n)
    {
    case 816:
        e.ChooseListLine(platform::SaturatedCast<int32_t>(v));
        break;
    case 817:
        s.SpindleSpeed = v;
        e.AskSpindleSpeed(v);
        break;
    case 818:
        e.SetFeedRate(v / 60.0);
        e.FeedSet = true;
        break;
    case 819:
    {
        int32_t code = platform::SaturatedCast<int32_t>(v);
        if (code > -214748364 && code < 214748364) s.ActiveMotion = code * 10;
        break;
    }
    case 821:
        // The maximum itself is refused. During a rapid an override above 100 % is kept
        // for the next feed move but not applied to the rapid.
        if (v >= 0.01 && v < e.MaxFeedOverride)
            e.SetFeedOverride(v);
        else
            // Refused aloud: the operator sees why the override did not change.
            e.SetStatus("Feed override " + platform::FormatShortest(v) + " % refused: it must be from 0.01 % to below " +
                        std::to_string(e.MaxFeedOverride) + " %");
        break;
    case 822:
        e.Tools.SetDiameter(s.SpindleTool, v);
        break;
    case 823:
        e.Tools.SetHeight(s.SpindleTool, v);
        break;
    case 824:
        SetToolNumber(v);
        break;
    case 828:
        if (v > 0.0) e.Jog.Increment = v;
        break;
    default:
        break;
    }
}

// Setting the displayed position of an axis moves the work origin, not the machine:
// the current fixture is rewritten through G10 L2 so that the axis reads v.
void DROValues::SetAxisDisplay(int axis, double v)
{
    MotionEngine& e = m_Engine;
    InterpSetup& s = e.Setup;
    if (s.Scale[axis] == 0.0) return;
    const double p = e.OriginAtMachinePosition(axis);

    const bool taken = e.StoreWorkOffset(e.MachineSetup().FixtureIndex, axis, p - v, 8);
    e.FixturesChanged = true;
    // A macro that sets an axis and at once reads it back (a touch-off that moves
    // relative to the new zero) reads what it wrote, not the old position.
    if (taken)
    {
        e.AxisDisplayPending[axis] = 1;
        e.AxisDisplayOffset[axis] = p - v;
    }
}

void DROValues::SettleAxisDisplays()
{
    MotionEngine& e = m_Engine;
    if (!e.Actions.Empty() || !e.Lines.Empty() || e.Commands.OpCount != 0) return;
    for (uint8_t& pending : e.AxisDisplayPending)
        pending = 0;
}

// Tool number 824: the tool becomes the current one. A lathe also takes the tool's
// nose orientation and radius for its compensation.
void DROValues::SetToolNumber(double v)
{
    MotionEngine& e = m_Engine;
    InterpSetup& s = e.Setup;
    int32_t tool = platform::SaturatedCast<int32_t>(v);
    if (!ToolTable::Valid(tool)) return;
    if (e.MillMachine)
    {
        s.SelectedTool = s.SpindleTool = tool;
    }
    else
    {
        s.SpindleTool = tool;
        s.TipCode = platform::SaturatedCast<int32_t>(e.Tools.Find(tool)->TipDirection);
        s.CompRadius = s.NoseRadius = e.Tools.GetTipRadius(tool);
        s.SelectedTool = s.LengthOffsetTool = tool;
    }
    e.ApplyToolOffsets();
}
