/*
 * Turns script calls into reads and writes of the engine's setup and tool table, or into engine
 * calls for the spindle, pulleys and torch height control. The handlers keep nothing themselves:
 * what one stores in the engine another reads back, as SetSpinSpeed and GetRPM do. Tool parameters
 * pass through one map from item number to record field, which differs between mill and lathe.
 * Where a write affects the offsets in force, the engine is told to take them again after the
 * write. The turning values share two handlers that choose by the method's name.
 */
#include "scripting/ToolMethods.h"

#include "engine/MotionEngine.h"
#include "engine/detail/HostServices.h"
#include "platform/core/Saturate.h"
#include "scripting/MethodSupport.h"
#include "scripting/ScreenMethods.h"

#include <cmath>
#include <string_view>

namespace scripting
{
using detail::AnswerDouble;
using detail::AnswerInt;
using detail::InRange;

namespace
{
// Tools a script reaches: 1-254 (0 is no tool, 255 lies outside the table).
constexpr int FirstTool = 1, LastTool = 254;

// The field of a tool record an item number names, by machine kind; null for none.
double ToolRecord::*ToolItem(bool mill, int item)
{
    // Returning a pointer to the member lets the read and the write share one map. The same number
    // differs by machine: item 2 is Height on a mill but TipRadius on a lathe, where Height is
    // item 4.
    if (mill)
    {
        switch (item)
        {
        case 1:
            return &ToolRecord::Diameter;
        case 2:
            return &ToolRecord::Height;
        case 3:
            return &ToolRecord::DiameterWear;
        case 4:
            return &ToolRecord::HeightWear;
        default:
            return nullptr;
        }
    }
    switch (item)
    {
    case 2:
        return &ToolRecord::TipRadius;
    case 3:
        return &ToolRecord::XOffset;
    case 4:
        return &ToolRecord::Height;
    case 5:
        return &ToolRecord::DiameterWear;
    case 6:
        return &ToolRecord::HeightWear;
    case 7:
        return &ToolRecord::TurretAngle;
    default:
        return nullptr; // item 1, the tool type, is a 16-bit field of its own
    }
}

// The axis DRO set as SetDRO sets it (the fixture table marked changed), then the
// status line's note.
void SetToolAxis(ScriptObject& object, basic::HostCall& call, int axis)
{
    MotionEngine* e = object.Engine();
    const double value = call.Double(0);
    // An infinite or NaN value ends here, so neither the DRO nor the status line changes.
    if (!e || !std::isfinite(value)) return;
    SetScreenDRO(*e, axis, value);
    e->SetStatus(MessageText(219));
}
} // namespace

void SetCurrentToolMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    const int tool = call.Int(0);
    // Tool 0 is accepted here, as the way to say no tool is loaded; the parameter methods start at
    // 1.
    if (!e || !InRange(tool, 0, LastTool)) return;
    // The three fields move together so the spindle, the selection and the current record name the
    // same tool. They are set before TakeStoredOffsets, which is given no tool number and has to
    // find it in the engine.
    e->Setup.SpindleTool = tool;
    e->Setup.SelectedTool = tool;
    e->CurrentToolRecord = tool;
    // A lathe's current tool is the tool whose offsets are in force: they follow it.
    if (!e->MillMachine) e->TakeStoredOffsets();
}

void GetCurrentToolMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    // The script's result is 16 bits wide, so a larger number is clamped rather than wrapped:
    // 40000 would answer 32767.
    AnswerInt(call, e ? platform::SaturatedCast<int16_t>(e->Setup.SpindleTool) : 0);
}

void GetSelectedToolMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    AnswerInt(call, e ? platform::SaturatedCast<int16_t>(e->Setup.SelectedTool) : 0);
}

void GetToolChangeStartMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    const int axis = call.Int(0);
    // Axes run from 0 to 5; another number answers 0, which a script can't tell from a stored
    // zero.
    AnswerDouble(call, e && InRange(axis, 0, 5) ? e->Block.ToolChangeStart[axis] : 0.0);
}

void ToolLengthOffsetMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    // This is the length offset held in the setup, not the Height stored in a tool's record.
    AnswerDouble(call, e ? e->Setup.ToolLengthZ : 0.0);
}

void GetToolParamMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    const int tool = call.Int(0), item = call.Int(1);
    double value = 0.0;
    if (e && InRange(tool, FirstTool, LastTool))
    {
        // The record is used below without a null test, so the range check above has to stay in
        // front of this lookup.
        const ToolRecord* record = e->Tools.Find(tool);
        // The lathe's item 1 is tested first because ToolItem answers null for it. An item with no
        // field leaves the answer at 0.
        if (!e->MillMachine && item == 1)
            value = record->Type;
        else if (double ToolRecord::*field = ToolItem(e->MillMachine != 0, item))
            value = record->*field;
    }
    AnswerDouble(call, value);
}

void SetToolParamMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    const int tool = call.Int(0), item = call.Int(1);
    const double value = call.Double(2);
    // A tool out of range is ignored silently, while a bad value for a valid tool is logged below.
    if (!e || !InRange(tool, FirstTool, LastTool)) return;
    // Checked before the record is touched, so NaN or infinity can reach neither the table nor the
    // offsets taken from it.
    if (!std::isfinite(value))
    {
        e->LogError("SetToolParam: tool " + std::to_string(tool) + " item " + std::to_string(item) +
                    " must be a number; the value is kept");
        return;
    }
    ToolRecord* record = e->Tools.Find(tool);
    // The type is cut toward zero and then clamped to 16 bits: 3.9 becomes 3 and 100000 becomes
    // 32767. The other items are stored as given, and an unknown item stores nothing.
    if (!e->MillMachine && item == 1)
        record->Type = platform::SaturatedCast<int16_t>(std::trunc(value));
    else if (double ToolRecord::*field = ToolItem(e->MillMachine != 0, item))
        record->*field = value;
    // The tool in force works from its stored values at once.
    e->TakeStoredOffsets();
}

void GetTurretAngMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    // No range check guards the spindle's tool number here, so the lookup's result is tested for
    // null before the angle is read.
    const ToolRecord* record = e ? e->Tools.Find(e->Setup.SpindleTool) : nullptr;
    AnswerDouble(call, record ? record->TurretAngle : 0.0);
}

void SetToolXMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    // Axis 0 is X and axis 2, used by SetToolZ, is Z.
    SetToolAxis(object, call, 0);
}

void SetToolZMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    SetToolAxis(object, call, 2);
}

void DoSpinCWMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall&)
{
    if (MotionEngine* e = object.Engine()) e->SpindleCW();
}

void DoSpinCCWMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall&)
{
    if (MotionEngine* e = object.Engine()) e->SpindleCCW();
}

void DoSpinStopMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall&)
{
    if (MotionEngine* e = object.Engine()) e->SpindleStop();
}

void SetSpinSpeedMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    const double rpm = call.Double(0);
    if (!e) return;
    // NaN compares false with 0, so the sign test alone would let it through; the finite test has
    // to stand beside it.
    if (!std::isfinite(rpm) || rpm < 0.0)
    {
        e->LogError("SetSpinSpeed: a spindle speed must be a number of 0 or more; the speed is kept");
        return;
    }
    // Stored first, because ApplySpindleSpeed takes no argument and works from the engine's
    // request.
    e->SpindleSpeedRequest = rpm;
    e->ApplySpindleSpeed();
}

void GetRPMMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    // Answers the requested speed, the same field SetSpinSpeed writes, and not a measured one.
    AnswerDouble(call, e ? e->SpindleSpeedRequest : 0.0);
}

void SetPulleyMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    const int n = call.Int(0);
    // Scripts count pulleys from 1 and the engine from 0, so 1 selects 0 and 25 selects 24; other
    // numbers are ignored.
    if (e && InRange(n, 1, 25)) e->SelectPulley(n - 1);
}

void LoadLinTableMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall&)
{
    if (MotionEngine* e = object.Engine()) e->LoadLinearity();
}

void THCOnMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall&)
{
    if (MotionEngine* e = object.Engine()) e->THCOn();
}

void THCOffMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall&)
{
    if (MotionEngine* e = object.Engine()) e->THCOff();
}

void ZeroTHCMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall&)
{
    if (MotionEngine* e = object.Engine()) e->ZeroTHC();
}

void TurningValueMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    if (!e)
    {
        // Even the empty answer must have the type the method declares, so the signature decides
        // between an integer and a double zero.
        call.SetResult(method.Signature.Result == basic::HostType::Short ? basic::Value::Integer(0)
                                                                         : basic::Value::Double(0.0));
        return;
    }
    const TurnParams& t = e->Setup.Turn;
    const std::string_view name = method.Name();
    // The three integer values are answered before the table, since its entries are all doubles
    // and leave through AnswerDouble.
    if (name == "tSpring")
        return AnswerInt(call, platform::SaturatedCast<int16_t>(t.SpringPasses));
    if (name == "tGetCutType")
        return AnswerInt(call, platform::SaturatedCast<int16_t>(e->Setup.CutType));
    if (name == "tGetInfeedType")
        return AnswerInt(call, platform::SaturatedCast<int16_t>(e->Setup.InfeedType));
    struct Entry
    {
        std::string_view Name;
        double Value;
    };
    // Built anew on each call because it copies the current values. A new double value needs a row
    // here under its script name; tMinDepth and GetMinPass show that two names may share one
    // field.
    const Entry values[] = {
        {"tXStart", t.XStart},       {"tZStart", t.ZStart},       {"tEndX", t.EndX},
        {"tEndZ", t.EndZ},           {"tClearX", t.ClearX},       {"tZClear", t.ClearZ},
        {"tLead", t.Lead},           {"tFirstPass", t.FirstPass}, {"tCutDepth", t.CutDepth},
        {"tDepthLastPass", t.DepthLastPass}, {"tMinDepth", t.MinDepth}, {"GetMinPass", t.MinDepth},
        {"tChamfer", t.Chamfer},     {"tTaper", t.Taper[0]},      {"tInFeed", t.InFeed},
    };
    // A name found in no row answers 0.
    double value = 0.0;
    for (const Entry& entry : values)
        if (entry.Name == name) value = entry.Value;
    AnswerDouble(call, value);
}

void TurningTableMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = object.Engine();
    const int pass = call.Int(0);
    double value = 0.0;
    // Passes count from 1, so element 0 is out of reach here; for the taper, tTaper reads that
    // element.
    if (e && InRange(pass, 1, 255))
    {
        const TurnParams& t = e->Setup.Turn;
        const std::string_view name = method.Name();
        // Only two names are compared, so a method under another name reads the taper table.
        value = name == "InFeeds" ? t.InFeedPerPass[pass] : name == "ThreadDepth" ? t.ThreadDepthPerPass[pass] : t.Taper[pass];
    }
    AnswerDouble(call, value);
}

void tSetCutTypeMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    // Stored without a range check; tGetCutType clamps to 16 bits when it reads the value back.
    if (MotionEngine* e = object.Engine()) e->Setup.CutType = call.Int(0);
}

void tSetInFeedTypeMethod(ScriptObject& object, const ScriptMethod&, basic::HostCall& call)
{
    // Kept as given in the same way, with the clamp left to tGetInfeedType.
    if (MotionEngine* e = object.Engine()) e->Setup.InfeedType = call.Int(0);
}
} // namespace scripting
