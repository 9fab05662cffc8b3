// Positions, axis access and the modal status texts: the machine's true position
// lives in the step counts of the driver block; these turn it into the numbers the
// operator sees.

#include "engine/MotionEngine.h"

#include "platform/core/Joystick.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace
{
// The joystick throttle sets the jog speed ("ThrottleFunc" 0) or the feed override
// (1) while joystick jogging is on. It acts only when it moves, so the override
// buttons and DROs keep the last word while the throttle rests. No joystick: nothing.
void ServiceThrottle(MotionEngine& e)
{
    platform::JoystickPosition stick;
    if (!platform::ReadJoystick(0, stick)) return;
    const double throttle = stick.Z / 65535.0;
    if (throttle == e.Throttle) return;
    e.Throttle = throttle;
    if (!e.Block.JoyOn) return;

    if (e.ThrottleFunc == 0)
    {
        // Never quite 0: a jog must still move.
        const double rate = std::max(throttle, 0.01);
        e.Setup.JogSpeed = rate;
    }
    else if (e.ThrottleFunc == 1)
    {
        e.SetFeedOverride(e.ThrottleBaseOverride * throttle);
    }
}
} // namespace

int32_t MotionEngine::GetAxisPosition(short axis) const
{
    if (axis < 0 || axis > AxisSpindle) return 0;
    return Block.Axes[axis].Position;
}

void MotionEngine::SetAxisPosition(short axis, int steps)
{
    if (axis < 0 || axis > AxisSpindle) return;
    Block.Axes[axis].Position = steps;
}

// A motion driver samples every axis' steps over 5000 of its kernel periods into
// PositionDelta, from which the velocities are shown. A driver that keeps no sample
// of its own (the virtual motion device) gets it taken here, on the driver's own
// period counter, whenever 5000 periods or more have passed: the steps of the window,
// scaled to 5000 periods.
void MotionEngine::SampleDriverVelocity()
{
    DriverBlock& b = Block;
    const uint32_t now = static_cast<uint32_t>(b.DriverCounter.Load());
    const uint32_t periods = now - static_cast<uint32_t>(VelocitySampleStart); // wraps safely
    if (periods < VelocitySamplePeriods) return;
    const double scale = static_cast<double>(VelocitySamplePeriods) / periods;
    for (int a = 0; a < 6; ++a)
    {
        const int32_t position = b.Axes[a].Position;
        b.PositionDelta[a] = static_cast<int32_t>(std::lround((position - b.SampledPosition[a]) * scale));
        b.SampledPosition[a] = position;
    }
    VelocitySampleStart = static_cast<int32_t>(now);
}

void MotionEngine::UpdatePositions()
{
    // Executing position and distance to go: what the planner recorded for the slot the
    // driver works on. At rest there is nothing left to go.
    if (!RingEmpty(Block))
    {
        const int32_t at = LoadRingIndex(Block.RingRead) & (MotionRingSlots - 1);
        for (int i = 0; i < 6; ++i)
        {
            ExecutingPosition[i] = SlotPositions[at][i];
            DistanceToGo[i] = SlotDistanceToGo[at][i];
        }
    }
    else if (Planner.IsDone())
    {
        for (double& d : DistanceToGo)
            d = 0.0;
        if (!KeepExecutingPosition)
            for (double& p : ExecutingPosition)
                p = 0.0;
    }
    if (DriverPresent) SampleDriverVelocity();

    // Steps to units. An axis whose steps per unit are not set yet reads 0 rather
    // than infinity.
    auto units = [this](int axis, double steps)
    { return StepsPerUnit[axis] > 0 ? steps / StepsPerUnit[axis] : 0.0; };
    double machine[6];
    for (int i = 0; i < 6; ++i)
        machine[i] = Block.Axes[i].Slaved && i >= AxisA ? 0.0 : units(i, Block.Axes[i].Position);

    double planned[6];
    Planner.CurrentPoint(planned);

    // The offsets in force are the machine's: a drawing run's record holds the program's
    // (its unit, its G92 and G10), which no axis follows, so the readouts keep the record
    // of the moment the drawing began.
    const InterpSetup& s = ToolPathRegenerating ? LoadSetup : Setup;

    // Work positions: machine position less the work offset (fixture and G92 shift) and
    // the tool offsets. The no-G92 display (the driver block's byte of button code 18)
    // adds the G92 shifts back, so the axes read from the fixture's origin, and leaves
    // the nose radius out.
    const bool noG92 = Block.ToolPathOffline != 0;
    const double axisShift[6] = {s.ShiftX, s.ShiftY, s.ShiftZ, s.ShiftA, s.ShiftB, s.ShiftC};
    double work[6];
    double plannedWork[4];
    for (int i = 0; i < 6; ++i)
        work[i] = machine[i] - s.TotalOffset[i] + (noG92 ? axisShift[i] : 0.0);
    for (int i = 0; i < 4; ++i)
        plannedWork[i] = planned[i] - s.TotalOffset[i] + (noG92 ? axisShift[i] : 0.0);
    const double toolX = s.ToolOffsetX + (noG92 ? 0.0 : Comp.NoseRadiusOffsetX());
    const double toolZ = s.ToolLengthZ + (noG92 ? 0.0 : Comp.NoseRadiusOffsetZ());
    work[AxisX] -= toolX;
    plannedWork[AxisX] -= toolX;
    work[AxisZ] -= toolZ;
    plannedWork[AxisZ] -= toolZ;
    if (s.DiameterMode && !MillMachine)
    {
        work[AxisX] *= 2;
        plannedWork[AxisX] *= 2;
    }
    for (int i = AxisA; i <= AxisC; ++i)
        if (Block.Axes[i].Slaved) work[i] = 0.0;

    // Screw map: the correction the driver applies is taken out again.
    if (MapOn[0]) work[AxisX] += ScrewMap[0].Inverse(machine[AxisX]);
    if (MapOn[1]) work[AxisY] += ScrewMap[1].Inverse(machine[AxisY]);
    if (MapOn[2]) work[AxisZ] -= ScrewMap[2].Inverse(-machine[AxisZ]);

    // Show the configured unit whatever G20/G21 the program chose.
    if (ShowConfiguredUnits && s.Units != SetupUnits)
    {
        double factor = SetupUnits == 0 ? 25.4 : 1.0 / 25.4;
        for (int i = 0; i < 6; ++i)
        {
            work[i] *= factor;
            machine[i] *= factor;
        }
        for (double& p : plannedWork)
            p *= factor;
    }

    // Rotary roll-over: A, B and C within [0, 360).
    if (RotaryRollover)
        for (int i = AxisA; i <= AxisC; ++i)
        {
            work[i] -= std::floor(work[i] / 360.0) * 360.0;
            machine[i] -= std::floor(machine[i] / 360.0) * 360.0;
        }

    // X and Y as seen in the program's rotated frame.
    double angle = -s.RotationAngle * 0.017453293;
    double dx = work[AxisX] - s.RotationX, dy = work[AxisY] - s.RotationY;
    RotatedXY[0] = dx * std::cos(angle) - dy * std::sin(angle);
    RotatedXY[1] = dx * std::sin(angle) + dy * std::cos(angle);

    for (int i = 0; i < 6; ++i)
    {
        MachinePosition[i] = machine[i];
        WorkPosition[i] = ShowMachineCoords ? machine[i] : work[i];
    }
    DROs.SettleAxisDisplays();
    for (int i = 0; i < 4; ++i)
        PlannedWorkPosition[i] = ShowMachineCoords ? machine[i] : plannedWork[i];

    // Velocities from the steps of the last sample window. The simulated driver
    // samples less often, hence the further tenth without a driver.
    static const int factors[7] = {5, 7, 9, 12, 13, 15, 20};
    if (PulseSpeed >= 0 && PulseSpeed <= 6) VelocityFactor = factors[PulseSpeed];
    double sum = 0.0;
    for (int i = 0; i < 6; ++i)
    {
        double v = units(i, static_cast<double>(Block.PositionDelta[i]) * VelocityFactor * 60.0);
        if (!DriverPresent) v /= 10.0;
        AxisVelocity[i] = Block.Axes[i].Slaved && i >= AxisA ? 0.0 : v;
        sum += AxisVelocity[i] * AxisVelocity[i];
    }
    PathVelocity = std::sqrt(sum);
    Block.ActualFeed = static_cast<int32_t>(PathVelocity);
    ThcOffsetUnits = units(AxisZ, Block.ThcOffset);

    ServiceThrottle(*this);
}

bool MotionEngine::IsMachineBusy() const
{
    if (SimulationFlag || ToolPathRegenerating || Block.Emergency) return false;
    if (Block.ProbeMoveActive || Block.ResyncRequest || Block.MotionInhibit) return true;
    bool idle = Planner.IsDone() && Commands.OpCount == 0 && Actions.Empty() && RingEmpty(Block) &&
                Lines.Empty() && !Cursors.PendingMove && !GeneratorBusy && DeviceIdle &&
                Block.DwellCount == 0 && Block.ScriptWaitMask == 0 && WaitMask == 0 &&
                !Homing.VerifyPending && !Homing.VerifyDone;
    return !idle;
}

namespace
{
// The status texts are rebuilt every tick and rarely change: a text is written only when
// it differs, into the room the string already has, so a tick allocates nothing for them.
void SetText(std::string& text, std::string_view now)
{
    if (text != now) text.assign(now.data(), now.size());
}

// Appends to a text being built in a fixed buffer; what does not fit is cut off.
struct TextBuilder
{
    char Text[256];
    size_t Length = 0;
    TextBuilder& operator<<(std::string_view text)
    {
        const size_t n = std::min(text.size(), sizeof Text - Length);
        std::memcpy(Text + Length, text.data(), n);
        Length += n;
        return *this;
    }
    TextBuilder& operator<<(int value)
    {
        Length = static_cast<size_t>(std::to_chars(Text + Length, Text + sizeof Text, value).ptr - Text);
        return *this;
    }
    std::string_view View() const { return {Text, Length}; }
};
} // namespace

void MotionEngine::UpdateModalStatus()
{
    Setup.ActiveG[9] = Setup.ToolLengthZ == 0.0 ? G49 : G43;

    TextBuilder line;
    line << (MillMachine ? "Mill->" : " Lathe -> ") << (Setup.PolarOn ? "G16 " : "G15 ");
    for (int i = 1; i <= 12; ++i)
    {
        // Entry 2 holds the last block's code of the non-modal group (G4, G10, G28, G53,
        // G92 ...), which held for that block alone: the line shows only what is in force.
        if (i == 2) continue;
        int code = Setup.ActiveG[i] / 10;
        if (i == 8 && Setup.FixtureIndex > 6)
            line << " G59P" << Setup.FixtureIndex;
        else if (code != 0)
            line << " G" << code;
    }
    SetText(ModalLine, line.View());

    TextBuilder fixture;
    if (Setup.FixtureIndex >= 0 && Setup.FixtureIndex <= 6)
        fixture << "G5" << 3 + Setup.FixtureIndex;
    else
        fixture << "G59P" << Setup.FixtureIndex;
    SetText(FixtureText, fixture.View());

    const ToolRecord* tool = Tools.Find(Setup.SpindleTool);
    SetText(ToolText, tool != nullptr ? std::string_view(tool->Description) : std::string_view());
    TextBuilder units;
    units << (Setup.Units == 1 ? "Inches " : "MM's ") << (Setup.FeedKind == 2 ? " Rev" : " Min ");
    SetText(UnitsText, units.View());
    SetText(RadiusModeText, Setup.DiameterMode ? "Diameter Mode" : "Radius Mode");
    SetText(ProfileText, ProfileName);
    SetText(FileNameText, Job.LoadedFileName);
}
