// The canonical machining functions: the only way the interpreter asks anything
// of the machine. Each appends one op and its values to the engine's command list;
// a few act at once. The list's capacity is checked before anything is written, so
// a line whose commands do not fit fails whole rather than running off the end.

#include "interpreter/detail/Interp.h"

#include <cmath>
#include <initializer_list>

namespace
{

// One row ties an op code to the number of values that travel with it and to the name used when an
// error is traced.
struct CommandInfo
{
    int32_t Code;
    // Must equal the number of values the matching Canon function passes to Append. Nothing here
    // compares the two, so change them together.
    int ValueCount;
    const char* Name;
};

// FindCommand searches by code, so row order is free. Every code handed to Append needs a row,
// because its error branches read the name without testing for null.
constexpr CommandInfo kCommands[] = {
    {CmdStraightFeed, 6, "CanonStraightFeed"},
    {CmdStraightTraverse, 6, "CanonStraightTraverse"},
    {CmdSetFeedRate, 1, "CanonSetFeedRate"},
    {CmdArcFeed, 9, "CanonArcFeed"},
    {CmdSetTraverseRate, 1, "CanonSetTraverseRate"},
    {CmdDwell, 1, "CanonDwell"},
    {CmdSpindleCW, 0, "CanonSpindleCW"},
    {CmdSpindleCCW, 0, "CanonSpindleCCW"},
    {CmdSpindleStop, 0, "CanonSpindleStop"},
    {CmdSetMotionControlMode, 1, "CanonSetMotionControlMode"},
    {CmdUseLengthUnits, 1, "CanonUseLengthUnits"},
    {CmdSelectPlane, 1, "CanonSelectPlane"},
    {CmdChangeTool, 1, "CanonChangeTool"},
    {CmdUseToolLengthOffset, 2, "CanonUseToolLengthOffset"},
    {CmdSetOriginOffsets, 0, "CanonSetOriginOffsets"},
    {CmdProgramStop, 0, "CanonProgramStop"},
    {CmdOptionalStop, 0, "CanonOptionalStop"},
    {CmdProgramEnd, 0, "CanonProgramEnd"},
    {CmdCallSubroutine, 2, "CanonCallSubroutine"},
    {CmdReturnFromSubroutine, 0, "CanonReturnFromSubroutine"},
    {CmdRunMacro, 4, "CanonRunMacro"},
    {CmdStraightProbe, 6, "CanonStraightProbe"},
    {CmdDisableOverrides, 0, "CanonDisableOverrides"},
    {CmdFloodOff, 0, "CanonFloodOff"},
    {CmdFloodOn, 0, "CanonFloodOn"},
    {CmdMistOn, 0, "CanonMistOn"},
    {CmdMistOff, 0, "CanonMistOff"},
    {CmdSetSpindleSpeed, 1, "CanonSetSpindleSpeed"},
    {CmdCycleStep, 0, "CanonCycleStep"},
    {CmdPeckStep, 0, "CanonPeckStep"},
    {CmdHomeAxis, 1, "CanonHomeAxis"},
    {CmdCircleCW, 1, "CanonCircleCW"},
    {CmdCircleCCW, 1, "CanonCircleCCW"},
    {CmdThreadMove, 6, "CanonThreadMove"},
    {CmdCssOn, 0, "CanonCssOn"},
    {CmdCssOff, 0, "CanonCssOff"},
    {CmdNoseCompOff, 0, "CanonNoseCompOff"},
    {CmdNoseCompOn, 3, "CanonNoseCompOn"},
    {CmdEndCannedCycle, 0, "CanonEndCannedCycle"},
};

// Linear search in which the first matching row wins; an unknown code gives null, which
// CommandValueCount and CommandName turn into their own defaults.
const CommandInfo* FindCommand(int32_t code)
{
    for (const CommandInfo& info : kCommands)
        if (info.Code == code) return &info;
    return nullptr;
}

// Appends one op with its values, or refuses with nothing written when either
// array would overflow.
int Append(CommandCode code, std::initializer_list<double> values)
{
    CommandList* list = Host().Commands;
    const int count = static_cast<int>(values.size());
    // Taking count from the capacity, rather than adding it to ValueCount, keeps the sum from
    // overflowing. An exact fit is accepted: a six-value move passes when ValueCount is
    // kCommandValueCapacity - 6 and fails one higher. An op without values still needs a free op
    // place. A missing list or a negative count is reported with the same error as a full list.
    if (list == nullptr || list->OpCount < 0 || list->ValueCount < 0 || list->OpCount >= kCommandOpCapacity ||
        list->ValueCount > kCommandValueCapacity - count)
        return TraceError(&CurrentSetup(), FindCommand(code)->Name, ErrCommandListFull);
    // Offsets and positions far out of range must never hand the machine an
    // infinite or undefined coordinate.
    for (double value : values)
        if (!std::isfinite(value)) return TraceError(&CurrentSetup(), FindCommand(code)->Name, ErrValueNotFinite);
    // Writing starts only after both checks have passed, so a refused command leaves the two
    // counts unchanged. Values lie end to end with no marker between ops: after a feed rate (1
    // value) and a straight feed (6), the next op's values begin 7 places further on.
    list->Ops[list->OpCount++] = code;
    for (double value : values)
        list->Values[list->ValueCount++] = value;
    return 0;
}

} // namespace

// An unknown code yields 0, the same answer as a known op without values; CommandName tells them
// apart by returning null for the unknown one.
int CommandValueCount(int32_t code)
{
    const CommandInfo* info = FindCommand(code);
    return info != nullptr ? info->ValueCount : 0;
}

const char* CommandName(int32_t code)
{
    const CommandInfo* info = FindCommand(code);
    return info != nullptr ? info->Name : nullptr;
}

int CanonStraightFeed(double x, double y, double z, double a, double b, double c)
{
    return Append(CmdStraightFeed, {x, y, z, a, b, c});
}

int CanonStraightTraverse(double x, double y, double z, double a, double b, double c)
{
    return Append(CmdStraightTraverse, {x, y, z, a, b, c});
}

int CanonSetFeedRate(double rate)
{
    return Append(CmdSetFeedRate, {rate});
}

// The order of the nine values is fixed by this call: turn sits fifth, between the centre and
// end3, and is widened to double because the value array holds only doubles.
int CanonArcFeed(double end1, double end2, double centre1, double centre2, int turn, double end3, double a,
                 double b, double c)
{
    return Append(CmdArcFeed, {end1, end2, centre1, centre2, static_cast<double>(turn), end3, a, b, c});
}

int CanonDwell(double seconds)
{
    return Append(CmdDwell, {seconds});
}
int CanonSpindleCW()
{
    return Append(CmdSpindleCW, {});
}
int CanonSpindleCCW()
{
    return Append(CmdSpindleCCW, {});
}
int CanonSpindleStop()
{
    return Append(CmdSpindleStop, {});
}
int CanonSetMotionControlMode(int mode)
{
    return Append(CmdSetMotionControlMode, {double(mode)});
}
int CanonUseLengthUnits(int units)
{
    return Append(CmdUseLengthUnits, {double(units)});
}
int CanonSelectPlane(int plane)
{
    return Append(CmdSelectPlane, {double(plane)});
}

// The op carries the tool argument, while on a lathe EngineTool takes SelectedTool, so the two can
// differ. EngineTool is set before the append and keeps its new value even if the append is
// refused.
int CanonChangeTool(int tool)
{
    // On a lathe the T word changes the tool at once, so the engine learns of the
    // new tool here rather than from the selection.
    if (!Host().MillMachine) Host().EngineTool = CurrentSetup().SelectedTool;
    return Append(CmdChangeTool, {double(tool)});
}

// Both values are sent even on a mill, where X becomes 0, so the op keeps its fixed count of two.
int CanonUseToolLengthOffset(double z, double x)
{
    // A mill has no X tool offset, whatever the caller worked out.
    return Append(CmdUseToolLengthOffset, {z, Host().MillMachine ? 0.0 : x});
}

// The executor takes the offsets from the record itself, so no values travel.
int CanonSetOriginOffsets()
{
    return Append(CmdSetOriginOffsets, {});
}
int CanonProgramStop()
{
    return Append(CmdProgramStop, {});
}
int CanonOptionalStop()
{
    return Append(CmdOptionalStop, {});
}
int CanonProgramEnd()
{
    return Append(CmdProgramEnd, {});
}
int CanonCallSubroutine(int label, int repeats)
{
    return Append(CmdCallSubroutine, {double(label), double(repeats)});
}

// Shares its op with CanonCallSubroutine, with -1 in the label's place and the name left in the
// host. There is one name field, so a second call by file replaces the first name, and a refused
// append does not restore it.
int CanonCallSubroutineFile(const char* name, int repeats)
{
    Host().SubroutineName = name;
    return Append(CmdCallSubroutine, {-1.0, double(repeats)});
}

int CanonReturnFromSubroutine()
{
    return Append(CmdReturnFromSubroutine, {});
}
int CanonRunMacro(int macro, double p, double q, double s)
{
    return Append(CmdRunMacro, {double(macro), p, q, s});
}
int CanonDisableOverrides()
{
    return Append(CmdDisableOverrides, {});
}
int CanonFloodOff()
{
    return Append(CmdFloodOff, {});
}
int CanonFloodOn()
{
    return Append(CmdFloodOn, {});
}
int CanonMistOn()
{
    return Append(CmdMistOn, {});
}
int CanonMistOff()
{
    return Append(CmdMistOff, {});
}

// Returns 0 while simulating, so the caller sees success although no op was added.
int CanonSetSpindleSpeed(double speed)
{
    // A simulation must not change the real spindle's speed.
    if (Host().SimulationFlag || Host().SimulationRun) return 0;
    return Append(CmdSetSpindleSpeed, {speed});
}

// Skipped with a success status, like the spindle speed, but the second flag tested is
// ToolPathRegenerating, not SimulationRun.
int CanonHomeAxis(int axis)
{
    if (Host().SimulationFlag || Host().ToolPathRegenerating) return 0;
    return Append(CmdHomeAxis, {double(axis)});
}

int CanonCircleCW(double radius)
{
    return Append(CmdCircleCW, {radius});
}
int CanonCircleCCW(double radius)
{
    return Append(CmdCircleCCW, {radius});
}

// RapidMode is raised only once the op is in the list; a refused move leaves the flag as it was.
int CanonThreadMove(double x, double y, double z, double a, double b, double c)
{
    const int status = Append(CmdThreadMove, {x, y, z, a, b, c});
    if (status == 0) Host().RapidMode = 1;
    return status;
}

int CanonCssOn()
{
    return Append(CmdCssOn, {});
}
int CanonCssOff()
{
    return Append(CmdCssOff, {});
}
int CanonNoseCompOff()
{
    return Append(CmdNoseCompOff, {});
}
int CanonNoseCompOn(double radius, int tool, int side)
{
    return Append(CmdNoseCompOn, {radius, double(tool), double(side)});
}
int CanonEndCannedCycle()
{
    return Append(CmdEndCannedCycle, {});
}
int CanonStraightProbe(double x, double y, double z, double a, double b, double c)
{
    return Append(CmdStraightProbe, {x, y, z, a, b, c});
}
int CanonCycleStep()
{
    return Append(CmdCycleStep, {});
}
int CanonPeckStep()
{
    return Append(CmdPeckStep, {});
}

// The order matters: EngineTool receives the previous selection before it is overwritten. With
// tool 3 selected, a call for 5 leaves EngineTool at 3 and SelectedTool at 5. No op is appended;
// on a lathe a following CanonChangeTool then brings EngineTool to 5.
void CanonSelectTool(InterpSetup* setup, int tool)
{
    Host().EngineTool = setup->SelectedTool;
    setup->SelectedTool = tool;
}

// Goes straight to the host callback rather than through the command list, so it is not ordered
// with queued motion. Without a callback the text is dropped.
void CanonComment(const char* text)
{
    if (Host().SetStatus != nullptr) Host().SetStatus(Host().Context, text);
}

void CanonMessage(const char* text)
{
    CanonComment(text);
}

// Prefers the host's ShowComment and falls back to the status callback; with neither set, the text
// is lost without an error.
void CanonProgramComment(const char* text)
{
    if (Host().ShowComment != nullptr)
        Host().ShowComment(Host().Context, text);
    else
        CanonComment(text);
}

// Stored at once in the host, bypassing Append and therefore its check for finite values.
void CanonSetG991Value(double value)
{
    Host().SafeZHeight = value;
}
