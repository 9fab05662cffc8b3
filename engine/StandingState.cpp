// The state a program's run stands in, field by field: which fields the comparison at
// Cycle Start reads, why the others cannot change how the remaining lines run, and how a
// difference reads on the status line.

#include "engine/StandingState.h"

#include "interpreter/GCodes.h"
#include "platform/core/NumberText.h"

#include <cmath>
#include <cstring>

namespace
{
// How a field's values are written.
enum Show : uint8_t
{
    Plain,         // a number as it stands
    Units,         // G20 / G21
    Plane,         // G17 / G18 / G19
    Distance,      // G90 / G91
    ArcCentre,     // G90.1 / G91.1
    FeedMode,      // G93 / G94 / G95
    Compensation,  // G40 / G41 / G42
    PathControl,   // G61 / G64
    SpindleSpeeds, // G96 / G97
    Retract,       // G98 / G99
    Overrides,     // M48 / M49
    Polar,         // G15 / G16
    OnOff,         // a flag
    AxisNumbers,   // six doubles X..C
    AxisFlags,     // six flags X..C
    Parameters,    // the numbered parameters, one by one
    // The label alone is reported for these, with no values; the member's name stands in when the
    // label is empty.
    Bytes,         // anything else: compared byte by byte, named by the field
};

// Name, offset and size come from the one member given, so an entry follows the record when a
// field moves or changes its width, and a renamed field stops the build. The show argument is not
// checked against the type: AxisNumbers makes FieldDifferences read six doubles from the offset,
// AxisFlags six bytes, and Plain takes an 8-byte field for a double.
#define FIELD(member, label, rule, show)                                                                     \
    StandField                                                                                               \
    {                                                                                                        \
#member, label, offsetof(InterpSetup, member), sizeof(InterpSetup::member), StandRule::rule, show    \
    }

// Each entry ties a field of InterpSetup to the rule that decides whether a change counts.
// StandingDifferences walks the table from top to bottom, so this order is the order of the
// messages. A field left out would go unreported, while FoldStandingChange works on the whole
// record's bytes and does not consult the table. Being built during static initialisation, it must
// not be read by the static initialisers of other source files.
const std::vector<StandField> Fields = {
    FIELD(ShiftA, "G92 shift A", Offsets, Plain),
    FIELD(PosA, "position A", Position, Plain),
    FIELD(WorkA, "work offset A", Offsets, Plain),
    FIELD(ShiftB, "G92 shift B", Offsets, Plain),
    FIELD(PosB, "position B", Position, Plain),
    FIELD(WorkB, "work offset B", Offsets, Plain),
    FIELD(ShiftC, "G92 shift C", Offsets, Plain),
    FIELD(PosC, "position C", Position, Plain),
    FIELD(WorkC, "work offset C", Offsets, Plain),
    FIELD(ActiveG, "active codes", Display, Bytes),
    FIELD(Reserved0, "", Padding, Bytes),
    FIELD(ShiftX, "G92 shift X", Offsets, Plain),
    FIELD(ShiftY, "G92 shift Y", Offsets, Plain),
    FIELD(ShiftZ, "G92 shift Z", Offsets, Plain),
    FIELD(Block, "block read", Scratch, Bytes),
    FIELD(PreparedLine, "line read", Scratch, Bytes),
    FIELD(PathMode, "path mode", Compared, PathControl),
    FIELD(SpindleTool, "tool in the spindle", Tool, Plain),
    FIELD(OffsetTool, "tool of the lathe offsets", Tool, Plain),
    FIELD(TipCode, "tool tip code", Tool, Plain),
    FIELD(NoseRadius, "tool nose radius", Tool, Plain),
    FIELD(PosX, "position X", Position, Plain),
    FIELD(PosY, "position Y", Position, Plain),
    FIELD(PosZ, "position Z", Position, Plain),
    FIELD(CompRadius, "compensation radius", Compared, Plain),
    FIELD(CompSide, "cutter compensation", Compared, Compensation),
    FIELD(Reserved1, "", Padding, Bytes),
    FIELD(CannedClear, "canned-cycle clear level", Compared, Plain),
    FIELD(CannedI, "canned-cycle I", Compared, Plain),
    FIELD(CannedJ, "canned-cycle J", Compared, Plain),
    FIELD(CannedK, "canned-cycle K", Compared, Plain),
    FIELD(CannedRepeat, "canned-cycle L", Compared, Plain),
    FIELD(Reserved2, "", Padding, Bytes),
    FIELD(CannedDwell, "canned-cycle P", Compared, Plain),
    FIELD(CannedPeck, "canned-cycle Q", Compared, Plain),
    FIELD(CannedR, "canned-cycle R", Compared, Plain),
    FIELD(Incremental, "distance mode", Compared, Distance),
    FIELD(FeedKind, "feed mode", Compared, FeedMode),
    FIELD(SpindleMode, "spindle speed mode", Compared, SpindleSpeeds),
    FIELD(OverridesOn, "feed override", Compared, Overrides),
    // The engine's copy of the feed in force, rewritten from it at every Cycle Start; the
    // feed itself is compared as F.
    FIELD(Feed, "feed copy", Scratch, Plain),
    FIELD(Flood, "flood", Outputs, OnOff),
    FIELD(LengthOffsetTool, "length offset tool", Offsets, Plain),
    FIELD(Units, "units", Compared, Units),
    FIELD(PreparedLength, "line length", Scratch, Plain),
    FIELD(Mist, "mist", Outputs, OnOff),
    FIELD(ActiveMotion, "motion mode", MoveMode, Plain),
    FIELD(FixtureIndex, "work offset in force", Offsets, Plain),
    FIELD(Reserved3, "", Padding, Bytes),
    FIELD(WorkX, "work offset X", Offsets, Plain),
    FIELD(WorkY, "work offset Y", Offsets, Plain),
    FIELD(WorkZ, "work offset Z", Offsets, Plain),
    FIELD(Params, "parameter", Compared, Parameters),
    FIELD(PendingCount, "parameter settings of the line", Scratch, Plain),
    FIELD(PendingNumbers, "parameter settings of the line", Scratch, Bytes),
    FIELD(Reserved4, "", Padding, Bytes),
    FIELD(PendingValues, "parameter settings of the line", Scratch, Bytes),
    FIELD(Plane, "plane", Compared, Plane),
    FIELD(Reserved5, "", Padding, Bytes),
    FIELD(CompPointX, "compensation point X", Compared, Plain),
    FIELD(CompPointY, "compensation point Y", Compared, Plain),
    FIELD(CompPointZ, "compensation point Z", Compared, Plain),
    FIELD(RetractMode, "canned-cycle retract", Compared, Retract),
    FIELD(SelectedTool, "tool selected", Tool, Plain),
    FIELD(SpindleSpeed, "S", Compared, Plain),
    FIELD(FeedSync, "speed-feed synchronisation", Compared, Plain),
    FIELD(SpindleDir, "spindle", Outputs, Plain),
    FIELD(TraceDepth, "error trace", Scratch, Plain),
    FIELD(Reserved6, "", Padding, Bytes),
    FIELD(ToolLengthZ, "tool length", Offsets, Plain),
    FIELD(ToolOffsetX, "tool X offset", Offsets, Plain),
    FIELD(ToolMax, "highest tool number", Compared, Plain),
    FIELD(CompTool, "compensation tool", Compared, Plain),
    FIELD(ArcIncremental, "arc centre mode", Compared, ArcCentre),
    FIELD(Reserved7, "", Padding, Bytes),
    FIELD(TotalOffset, "offsets in force", Offsets, AxisNumbers),
    FIELD(AutoTurnOff, "outputs off at program end", Switch, OnOff),
    FIELD(AutoEStop, "emergency at program end", Switch, OnOff),
    FIELD(CompOffAtEnd, "compensation off at rewind", Switch, OnOff),
    FIELD(LengthOffAtEnd, "tool offsets off at rewind", Switch, OnOff),
    FIELD(OptStop, "optional stop", Switch, OnOff),
    FIELD(M30Seen, "M30 read", Scratch, OnOff),
    FIELD(ProgramSafe, "program safety", Switch, OnOff),
    FIELD(HotKeyCheck, "hot-key check", Switch, OnOff),
    FIELD(JogSpeed, "jog speed", Switch, Plain),
    FIELD(GougeCheckOff, "gouge check off", Compared, OnOff),
    FIELD(Reserved8, "", Padding, Bytes),
    FIELD(Scale, "G51 scale", Compared, AxisNumbers),
    FIELD(Mirror, "G51 mirror", Compared, AxisFlags),
    FIELD(RepeatRequest, "M47 repeat", Scratch, OnOff),
    FIELD(JogFollow, "jog follow", Display, OnOff),
    FIELD(ShiftOffAtEnd, "G92.1 at program end", Switch, OnOff),
    FIELD(OriginsOff, "origins off", Switch, OnOff),
    FIELD(Reserved9, "", Padding, Bytes),
    FIELD(ListedLine, "line listed", Display, Plain),
    FIELD(ListReload, "list reload", Display, OnOff),
    FIELD(Trace, "error trace", Scratch, Bytes),
    FIELD(Reserved10, "", Padding, Bytes),
    FIELD(ToolPathDroValue, "tool-path DRO", Display, Plain),
    FIELD(MillMode, "machine kind", Compared, OnOff),
    FIELD(Reserved11, "", Padding, Bytes),
    // Filled from its block by every turning cycle before its macro reads them.
    FIELD(Turn, "turning-cycle values", Scratch, Bytes),
    FIELD(TurnBlockCopy, "turning-cycle block", Scratch, Bytes),
    FIELD(PolarOn, "polar coordinates", Compared, Polar),
    FIELD(Reserved12, "", Padding, Bytes),
    FIELD(PolarCentreX, "polar centre X", Compared, Plain),
    FIELD(PolarCentreY, "polar centre Y", Compared, Plain),
    FIELD(PolarAngle, "polar angle", Compared, Plain),
    FIELD(PolarRadius, "polar radius", Compared, Plain),
    FIELD(G73Pullback, "G73 pull-back", Compared, Plain),
    FIELD(LastLinearMotion, "G0/G1 kind", MoveMode, Plain),
    FIELD(DiameterMode, "diameter mode", Compared, OnOff),
    FIELD(LathePathRedraw, "lathe path redraw", Display, OnOff),
    FIELD(LengthOffsetMode, "length offset mode", Offsets, Plain),
    FIELD(Reserved13, "", Padding, Bytes),
    FIELD(CutType, "M96 cut type", Compared, Plain),
    FIELD(InfeedType, "M97 infeed type", Compared, Plain),
    FIELD(BlockS, "S of the block", Scratch, Plain),
    FIELD(RotationAngle, "G68 rotation", Compared, Plain),
    FIELD(RotationX, "G68 centre X", Compared, Plain),
    FIELD(RotationY, "G68 centre Y", Compared, Plain),
    FIELD(SpindleLimit, "G48 spindle limit", Compared, Plain),
};
#undef FIELD

// The host's members, in declaration order. A member added to InterpreterHost changes its
// size: it is named here, compared or with its rule, before this builds again.
static_assert(sizeof(InterpreterHost) == 464, "name the new member of InterpreterHost below");

// What the functions below need to treat one host member without knowing its type. The host cannot
// be handled as raw bytes the way InterpSetup is, because some of its members are not plain
// values; each entry therefore carries its own functions to compare, print and copy.
struct HostAccess
{
    StandHostField Field;
    bool (*Equal)(const InterpreterHost&, const InterpreterHost&);
    std::string (*Text)(const InterpreterHost&);
    void (*Copy)(InterpreterHost&, const InterpreterHost&);
};

// Floating-point values get four decimals, so 2.5 reads 2.5000, and integers, bool among them,
// read as numbers. Any other type, such as a structure, gives an empty text: its change is still
// found by SameBytes, but the message shows the label and the arrow without values.
template <typename T> std::string ValueText(const T& v)
{
    if constexpr (std::is_floating_point_v<T>)
        return platform::FormatFixed(v, 4);
    else if constexpr (std::is_integral_v<T>)
        return std::to_string(v);
    else
        return {};
}
template <typename T, size_t N> std::string ValueText(const T (&v)[N])
{
    std::string s;
    for (size_t i = 0; i < N; ++i)
        s += (i ? " " : "") + ValueText(v[i]);
    return s;
}
// Equality of bits, not of values: 0.0 and -0.0 count as different, while a NaN equals another
// with the same bits, where == would say the opposite in both cases.
template <typename T> bool SameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// HostAccess. Use this form only for members that may be copied with memcpy; a std::string or
// std::function copied that way could end with two owners of one buffer.
#define HOST(member, label, rule)                                                                            \
    HostAccess                                                                                               \
    {                                                                                                        \
        {#member, label, StandRule::rule},                                                                   \
            [](const InterpreterHost& a, const InterpreterHost& b)                                           \
        { return SameBytes(a.member, b.member); },                                                           \
            [](const InterpreterHost& h) { return ValueText(h.member); },                                    \
            [](InterpreterHost& to, const InterpreterHost& from)                                             \
        { std::memcpy(&to.member, &from.member, sizeof(to.member)); }                                        \
    }
// Members that are not plain values: never compared, never copied.
#define HOST_KEPT(member, label, rule)                                                                       \
    HostAccess                                                                                               \
    {                                                                                                        \
        {#member, label, StandRule::rule},                                                                   \
            [](const InterpreterHost&, const InterpreterHost&) { return true; },                             \
            [](const InterpreterHost&) { return std::string(); },                                            \
            [](InterpreterHost&, const InterpreterHost&) {}                                                  \
    }

// An entry's place in this table is its bit in the masks of HostMembersChanged and
// CopyHostMembers: MillMachine is bit 0, RotaryWrapA bit 7. Inserting or moving an entry shifts
// the bits after it, so a mask means something only to the build that made it, and the table must
// stay within 64 entries.
const std::vector<HostAccess> Host = {
    HOST(MillMachine, "machine kind", Compared),
    HOST(SimulationFlag, "simulation flag", Scratch),
    HOST(SimulationRun, "simulation run", Scratch),
    HOST(ToolPathRegenerating, "drawing run", Scratch),
    HOST(RawCoordinates, "raw coordinates", Scratch),
    HOST(Resuming, "line taken up", Scratch),
    HOST(ResumeFrom, "line taken up from", Scratch),
    HOST(RotaryWrapA, "A roll-over at 360", Compared),
    HOST(PlasmaHome, "plasma homing", Compared),
    HOST(M30SpinOff, "M30 stops the spindle", Switch),
    HOST(ExecLine, "line executed", Scratch),
    HOST(G28Home, "G28 home", Compared),
    HOST(ProgramLookAhead, "look-ahead line", Scratch),
    HOST(CurrentFeedRate, "feed running", Scratch),
    HOST(Turning, "turning-cycle defaults", Compared),
    HOST(InCannedCycle, "in a canned cycle", Scratch),
    HOST(RapidMode, "rapid", Scratch),
    HOST(StoppedMidRun, "stopped mid run", Scratch),
    HOST(ResumeInSegment, "resume in segment", Scratch),
    HOST(EngineTool, "tool selected before", Scratch),
    HOST(SafeZHeight, "safe Z", Switch),
    HOST(LastTargetZ, "last target Z", Position),
    HOST(ThcOffset, "torch height correction", Position),
    HOST_KEPT(SubroutineName, "M98 file", Scratch),
    HOST(AdvancedCompOn, "advanced compensation", Compared),
    HOST(CornerArcEmitted, "compensation corner arc", Scratch),
    HOST(LengthOffsetCancelled, "G49 in the line", Scratch),
    HOST(HoleApproachOn, "M46 approach", Compared),
    HOST(HoleApproachOffset, "M46 approach offset", Compared),
    HOST(LastDWord, "D word", Tool),
    HOST(LatheOffsetNumber, "lathe offset number", Tool),
    HOST(Corner, "compensation corner", Scratch),
    HOST_KEPT(Setup, "record", Seam),
    HOST_KEPT(Commands, "command list", Seam),
    HOST_KEPT(UserValues, "user values", Seam),
    HOST_KEPT(Context, "context", Seam),
    HOST_KEPT(SetStatus, "hook", Seam),
    HOST_KEPT(ShowComment, "hook", Seam),
    HOST_KEPT(QueueSyncOutput, "hook", Seam),
    HOST_KEPT(ToolValue, "hook", Seam),
    HOST_KEPT(FixtureOffset, "hook", Seam),
    HOST_KEPT(ToSetupUnits, "hook", Seam),
    HOST_KEPT(FirstPathRecord, "hook", Seam),
    HOST_KEPT(ReadPathRecord, "hook", Seam),
    HOST_KEPT(SetFixtureOffset, "hook", Seam),
    HOST_KEPT(SetToolValue, "hook", Seam),
    HOST_KEPT(SetToolDescription, "hook", Seam),
    HOST_KEPT(SaveToolTable, "hook", Seam),
    HOST_KEPT(TriggerInputState, "hook", Seam),
    HOST_KEPT(WaitForTrigger, "hook", Seam),
    HOST_KEPT(SetDebounce, "hook", Seam),
};
#undef HOST
#undef HOST_KEPT

const char* const AxisNames[6] = {"X", "Y", "Z", "A", "B", "C"};

int32_t IntAt(const InterpSetup& s, const StandField& f)
{
    int32_t v = 0;
    // A one-byte field is widened on its own, because copying four bytes would take in its
    // neighbours. The other branch copies four bytes whatever the size says, and so expects a
    // 32-bit field.
    if (f.Size == 1)
        v = reinterpret_cast<const uint8_t*>(&s)[f.Offset];
    else
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(&s) + f.Offset, sizeof v);
    return v;
}

double DoubleAt(const InterpSetup& s, size_t offset)
{
    double v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&s) + offset, sizeof v);
    return v;
}

// Turns a stored mode into the code an operator knows. Several modes single out certain values and
// let one code stand for the rest, so an unexpected value still reads as a code: units of 0 and of
// 7 both give G21.
std::string CodeText(uint8_t show, int32_t v)
{
    switch (show)
    {
    case Units:
        return v == 1 ? "G20" : "G21";
    case Plane:
        // The numbering does not follow the codes: 3 is G18 and 2 is G19. A value outside 1..3 is
        // shown as its number.
        return v == 1 ? "G17" : v == 3 ? "G18" : v == 2 ? "G19" : std::to_string(v);
    case Distance:
        return v == 1 ? "G91" : "G90";
    case ArcCentre:
        return v == 1 ? "G91.1" : "G90.1";
    case FeedMode:
        return v == 1 ? "G93" : v == 2 ? "G95" : "G94";
    case Compensation:
        return v == 1 ? "G42" : v == 2 ? "G41" : "G40";
    case PathControl:
        return v == 1 ? "G61" : v == 2 ? "G64" : std::to_string(v);
    case SpindleSpeeds:
        return v == G96 ? "G96" : "G97";
    case Retract:
        return v == 1 ? "G98" : "G99";
    case Overrides:
        return v ? "M48" : "M49";
    case Polar:
        return v ? "G16" : "G15";
    case OnOff:
        return v ? "on" : "off";
    default:
        return std::to_string(v);
    }
}

std::string Change(const std::string& label, const std::string& was, const std::string& now)
{
    return label + " " + was + " -> " + now;
}

bool Differs(const InterpSetup& a, const InterpSetup& b, size_t offset, size_t size)
{
    return std::memcmp(reinterpret_cast<const uint8_t*>(&a) + offset,
                       reinterpret_cast<const uint8_t*>(&b) + offset, size) != 0;
}

// Appends the messages of one field to out: none when it is unchanged, one for a simple field, and
// one per changed element for the parameters and the axis arrays, so that the operator sees which
// parameter or axis it was.
void FieldDifferences(const StandField& f, const InterpSetup& was, const InterpSetup& now,
                      std::vector<std::string>& out)
{
    if (!Differs(was, now, f.Offset, f.Size)) return;
    switch (f.Show)
    {
    case Parameters:
        // Element 0 is not examined, so numbering starts at #1. Offset parameters are left to the
        // offsets rule: if they alone changed, the field differs but no message is added. Since
        // the comparison is by bits and the text has four decimals, a change of 0.00001 can read
        // the same on both sides.
        for (int n = 1; n < kParamCount; ++n)
            if (!ParameterIsOffset(n) && std::memcmp(&was.Params[n], &now.Params[n], sizeof(double)) != 0)
                out.push_back(Change("#" + std::to_string(n), platform::FormatFixed(was.Params[n], 4),
                                     platform::FormatFixed(now.Params[n], 4)));
        return;
    case AxisNumbers:
        for (size_t a = 0; a < 6; ++a)
        {
            const size_t at = f.Offset + a * sizeof(double);
            if (Differs(was, now, at, sizeof(double)))
                out.push_back(Change(std::string(f.Label) + " " + AxisNames[a],
                                     platform::FormatFixed(DoubleAt(was, at), 4),
                                     platform::FormatFixed(DoubleAt(now, at), 4)));
        }
        return;
    case AxisFlags:
        for (size_t a = 0; a < 6; ++a)
        {
            const uint8_t w = reinterpret_cast<const uint8_t*>(&was)[f.Offset + a];
            const uint8_t n = reinterpret_cast<const uint8_t*>(&now)[f.Offset + a];
            if (w != n)
                out.push_back(
                    Change(std::string(f.Label) + " " + AxisNames[a], w ? "on" : "off", n ? "on" : "off"));
        }
        return;
    case Bytes:
        out.push_back(std::string(f.Label[0] ? f.Label : f.Member) + " changed");
        return;
    case Plain:
        // The size tells the two kinds of plain field apart; smaller ones fall through to be read
        // by IntAt and written as integers.
        if (f.Size == sizeof(double))
        {
            // Every 8-byte field of the record is a double; the int32 and byte fields are shorter.
            out.push_back(Change(f.Label, platform::FormatFixed(DoubleAt(was, f.Offset), 4),
                                 platform::FormatFixed(DoubleAt(now, f.Offset), 4)));
            return;
        }
        [[fallthrough]];
    default:
        out.push_back(Change(f.Label, CodeText(f.Show, IntAt(was, f)), CodeText(f.Show, IntAt(now, f))));
    }
}
} // namespace

// Gives the reason behind a rule as text, empty for Compared, since those fields need no excuse.
// The result is a string literal: the caller neither frees it nor needs to copy it.
const char* StandRuleWhy(StandRule rule)
{
    switch (rule)
    {
    case StandRule::Compared:
        return "";
    case StandRule::Tool:
        return "the tool in force: compared, except while the run waits at its own tool change, whose "
               "macro puts the new tool in force (its offsets then follow the offsets rule)";
    case StandRule::Position:
        return "where the machine stands: a move since the stand is judged on the position at rest, and a "
               "preparation move brings it back (or Cycle Start is refused)";
    case StandRule::Offsets:
        return "the work and tool offsets in force: the offsets rule compares them in millimetres, counts "
               "what the run's own lines store, and lets a tool change of the run take its tool's";
    case StandRule::MoveMode:
        return "set by every move, the engine's own preparation move and Safe Z lift among them: Cycle "
               "Start gives the run the motion mode it stood in";
    case StandRule::Scratch:
        return "the line being read, the error trace, or a value the interpreter, the feeder or the engine "
               "keeps for its own next step: set again before it is read, or read by no line";
    case StandRule::Display:
        return "what the screens and the tool-path view show: it moves nothing";
    case StandRule::Switch:
        return "the operator's switch for stops, program end, jogging, safety or the Safe Z lift: it is "
               "set for what runs next, and moves no axis of the remaining lines";
    case StandRule::Outputs:
        return "spindle and coolant on or off: switched by hand, by Stop and by the buttons while a "
               "program stands; the preparation panel offers the spindle again";
    case StandRule::Padding:
        return "reserved bytes of the layout plug-ins share";
    case StandRule::Seam:
        return "the engine's storage and hooks, set once for its life";
    }
    return "";
}

const std::vector<StandField>& StandFields()
{
    return Fields;
}

// The bounds are 5201 to 10300: 255 fixtures of 20 numbers each, the last block starting at 5201 +
// 20 x 254 = 10281. The numbers of a block that hold no axis count as offsets as well.
// FieldDifferences uses this to keep the offsets out of the parameter comparison.
bool ParameterIsOffset(int number)
{
    // #5201 + 20 x fixture + axis for fixtures 0..254, with the G92 shifts (#5211-#5216) and
    // the fixture in force (#5220) between them.
    return number >= 5201 && number < 5201 + 20 * 255;
}

const std::vector<StandHostField>& StandHostFields()
{
    // Built on the first call and kept, so the returned reference stays valid for the program's
    // life; the initialisation of a local static is also guarded against two threads arriving
    // together. Only the descriptions are copied, which keeps the function pointers private to
    // this file.
    static const std::vector<StandHostField> fields = []
    {
        std::vector<StandHostField> v;
        for (const HostAccess& h : Host)
            v.push_back(h.Field);
        return v;
    }();
    return fields;
}

// Collects the differences in a fixed order: the record's fields, the host's members, then the
// feed F. The record and the host go by their rules, while the feed is compared outright, with a
// tolerance of 1e-9 on the stored rate. The text multiplies that rate by 60, so a stored 10 reads
// F 600.00.
std::vector<std::string> StandingDifferences(const StandingState& taken, const InterpSetup& now,
                                             const InterpreterHost& hostNow,
                                             const StandEngineValues& engineNow, bool atToolChange)
{
    std::vector<std::string> out;
    // Without a state to compare there are no differences, so an empty result does not by itself
    // show that one was taken.
    if (!taken.Taken || !taken.Setup) return out;
    const auto compared = [atToolChange](StandRule rule)
    { return rule == StandRule::Compared || (rule == StandRule::Tool && !atToolChange); };
    for (const StandField& f : Fields)
        if (compared(f.Rule)) FieldDifferences(f, *taken.Setup, now, out);
    for (const HostAccess& h : Host)
        if (compared(h.Field.Rule) && !h.Equal(taken.Host, hostNow))
            out.push_back(Change(h.Field.Label, h.Text(taken.Host), h.Text(hostNow)));
    // The feed in force, per minute.
    if (std::fabs(taken.ProgrammedFeed - engineNow.ProgrammedFeed) > 1e-9)
        out.push_back(Change("F", platform::FormatFixed(taken.ProgrammedFeed * 60.0, 2),
                             platform::FormatFixed(engineNow.ProgrammedFeed * 60.0, 2)));
    return out;
}

// Carries a change into the state taken: bytes that differ between before and after are written to
// taken, and the rest of taken stays. If taken holds 3 where before and after both hold 5, it
// keeps 3; if before is 5 and after 8, it becomes 8. A difference that was there already thus
// survives, to be reported by StandingDifferences.
void FoldStandingChange(InterpSetup& taken, const InterpSetup& before, const InterpSetup& after)
{
    auto* t = reinterpret_cast<uint8_t*>(&taken);
    const auto* b = reinterpret_cast<const uint8_t*>(&before);
    const auto* a = reinterpret_cast<const uint8_t*>(&after);
    for (size_t i = 0; i < sizeof(InterpSetup); ++i)
        if (b[i] != a[i]) t[i] = a[i];
}

// The same merge for the host, but a whole member at a time through the table, since the host
// cannot be walked as bytes. Members listed with HOST_KEPT compare as equal and so keep what taken
// holds.
void FoldStandingHostChange(InterpreterHost& taken, const InterpreterHost& before,
                            const InterpreterHost& after)
{
    for (const HostAccess& h : Host)
        if (!h.Equal(before, after)) h.Copy(taken, after);
}

// Sets one bit for each member whose bytes differ, by its place in Host: a changed RotaryWrapA
// alone gives 1 << 7 = 128. An equal pair gives 0. The mask can be handed to CopyHostMembers with
// other hosts, to move the same members between them.
uint64_t HostMembersChanged(const InterpreterHost& a, const InterpreterHost& b)
{
    uint64_t mask = 0;
    for (size_t i = 0; i < Host.size(); ++i)
        if (!Host[i].Equal(a, b)) mask |= uint64_t{1} << i;
    return mask;
}

// The counterpart of HostMembersChanged: copies the members whose bits are set. Bits beyond the
// table are ignored, and the bit of a HOST_KEPT member does nothing, its copy function being
// empty.
void CopyHostMembers(uint64_t members, InterpreterHost& to, const InterpreterHost& from)
{
    for (size_t i = 0; i < Host.size(); ++i)
        if (members & (uint64_t{1} << i)) Host[i].Copy(to, from);
}

// Undoes, member by member, what made stood differ from kept. With kept 1 and stood 2, a now of 2
// goes back to 1, but a now of 3 was changed since and stays 3; stood becomes 1 either way.
// Members on which kept and stood agree are left alone, whatever now holds.
void PutBackHostMembers(InterpreterHost& now, InterpreterHost& stood, const InterpreterHost& kept)
{
    for (const HostAccess& h : Host)
        if (!h.Equal(kept, stood))
        {
            // This has to look at stood before the next line overwrites it; afterwards there would
            // be no telling whether now had moved on.
            if (h.Equal(now, stood)) h.Copy(now, kept);
            h.Copy(stood, kept);
        }
}

// Copies a single member picked by its name in InterpreterHost, spelled as in the code, not by its
// label. False means that the name is not in the table. True means it was found, not that anything
// moved: for a HOST_KEPT member the copy does nothing. The name must point to a string, because
// strcmp does not take null.
bool CopyStandHostField(const char* member, InterpreterHost& to, const InterpreterHost& from)
{
    for (const HostAccess& h : Host)
        if (std::strcmp(h.Field.Member, member) == 0)
        {
            h.Copy(to, from);
            return true;
        }
    return false;
}
