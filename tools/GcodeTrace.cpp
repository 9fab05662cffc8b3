#include "tools/GcodeTrace.h"

#include "interpreter/Interpreter.h"
#include "platform/core/Files.h"
#include "platform/core/NumberText.h"
#include "tools/TraceDrawing.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

constexpr double kMmPerInch = 25.4;

// One tool of the tool file, lengths in inches as the file holds them.
struct TraceTool
{
    int Pocket = 0;
    int Orientation = 0; // a lathe tool's tip orientation, 1 to 8 (Q)
    double Diameter = 0, Height = 0, XOffset = 0, HeightWear = 0, DiameterWear = 0, TipRadius = 0;
    std::string Description;
};

// One line of the trace built in a buffer of its own and handed to the stream whole:
// a large program writes millions of numbers.
class TraceText
{
  public:
    void Int(int64_t v)
    {
        Room(24);
        end_ = std::to_chars(end_, end_ + 24, v).ptr;
    }
    void Fixed(double v)
    {
        Room(platform::kFixedTextMax);
        end_ = platform::WriteFixed(end_, end_ + platform::kFixedTextMax, v, 6);
    }
    void Text(const char* text) { Text(text, std::strlen(text)); }
    void Text(const char* text, size_t n)
    {
        Room(n);
        std::memcpy(end_, text, n);
        end_ += n;
    }
    void Char(char c)
    {
        Room(1);
        *end_++ = c;
    }
    void WriteTo(std::ostream& out)
    {
        out.write(buffer_.data(), end_ - buffer_.data());
        end_ = buffer_.data();
    }

  private:
    void Room(size_t n)
    {
        const size_t used = static_cast<size_t>(end_ - buffer_.data());
        if (buffer_.size() - used >= n) return;
        buffer_.resize(std::max(buffer_.size() * 2, used + n));
        end_ = buffer_.data() + used;
    }
    std::vector<char> buffer_ = std::vector<char>(4096);
    char* end_ = buffer_.data();
};

struct TraceMachine
{
    CommandList Commands;
    double UserValues[256] = {};
    InterpreterHost Host;
    std::ostream* Out = nullptr;
    int Line = 0;
    TraceDrawing* Drawing = nullptr; // what the drawing run recorded, or records now
    bool DrawingRun = false;
    std::string ToolsPath;
    std::map<int, TraceTool> Tools;
    TraceText Text;
    int NativeUnits = 0;          // the machine's unit, which the fixture table keeps its offsets in
    double NoseShift[2] = {0, 0}; // X, Z: the lathe's nose shift now in its tool offsets
};

// The tool file's inches and the program's current unit.
double FromInches(double v)
{
    return TheSetup.Units == 1 ? v : v * kMmPerInch;
}
double ToInches(double v)
{
    return TheSetup.Units == 1 ? v : v / kMmPerInch;
}

double TraceTool::*ToolMember(ToolField field)
{
    switch (field)
    {
    case ToolField::Height:
        return &TraceTool::Height;
    case ToolField::HeightWear:
        return &TraceTool::HeightWear;
    case ToolField::XOffset:
        return &TraceTool::XOffset;
    case ToolField::DiameterWear:
        return &TraceTool::DiameterWear;
    case ToolField::Diameter:
        return &TraceTool::Diameter;
    case ToolField::TipRadius:
        break;
    }
    return &TraceTool::TipRadius;
}

// "T1 P1 D6 Z10 ;description": the words the reference interpreter's tool table uses
// that mean something here (T, P, D, Z, X), the rest skipped.
bool ReadToolFile(TraceMachine& machine, std::ostream& out)
{
    std::string text;
    if (!platform::ReadFileWhole(machine.ToolsPath, text))
    {
        out << "cannot read tool file " << machine.ToolsPath << '\n';
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        std::string description;
        if (const size_t semicolon = line.find(';'); semicolon != std::string::npos)
        {
            description = line.substr(semicolon + 1);
            line.resize(semicolon);
        }
        std::istringstream words(line);
        std::string word;
        TraceTool tool;
        int number = -1;
        while (words >> word)
        {
            double v = 0;
            if (word.size() < 2 || !platform::ParseDouble(word.substr(1), v)) continue;
            switch (word[0] | 0x20)
            {
            case 't':
                number = static_cast<int>(v);
                break;
            case 'p':
                tool.Pocket = static_cast<int>(v);
                break;
            case 'd':
                // A lathe tool's D is its nose's diameter.
                tool.Diameter = v;
                tool.TipRadius = v / 2.0;
                break;
            case 'z':
                tool.Height = v;
                break;
            case 'x':
                tool.XOffset = v;
                break;
            case 'q':
                tool.Orientation = static_cast<int>(v);
                break;
            }
        }
        if (number < 0) continue;
        while (!description.empty() && (description.back() == '\r' || description.back() == ' '))
            description.pop_back();
        tool.Description = description;
        machine.Tools[number] = tool;
    }
    return true;
}

void WriteToolFile(const TraceMachine& machine)
{
    std::string text;
    for (const auto& [number, tool] : machine.Tools)
    {
        text += "T" + std::to_string(number) + " P" + std::to_string(tool.Pocket > 0 ? tool.Pocket : number);
        text += " D" + platform::FormatFixed(tool.Diameter, 6) + " Z" + platform::FormatFixed(tool.Height, 6);
        if (tool.XOffset != 0) text += " X" + platform::FormatFixed(tool.XOffset, 6);
        if (tool.Orientation != 0) text += " Q" + std::to_string(tool.Orientation);
        text += " ;" + tool.Description + "\n";
    }
    if (!platform::WriteFileWhole(machine.ToolsPath, text))
        *machine.Out << machine.Line << " status cannot write tool file " << machine.ToolsPath << '\n';
}

void ConnectToolFile(TraceMachine& machine)
{
    InterpreterHost& host = machine.Host;
    host.ToolValue = [](void* context, int32_t number, ToolField field)
    {
        const auto& tools = static_cast<TraceMachine*>(context)->Tools;
        const auto it = tools.find(number);
        return it == tools.end() ? 0.0 : FromInches(it->second.*ToolMember(field));
    };
    host.SetToolValue = [](void* context, int32_t number, ToolField field, double value)
    { static_cast<TraceMachine*>(context)->Tools[number].*ToolMember(field) = ToInches(value); };
    host.SetToolDescription = [](void* context, int32_t number, const char* text)
    { static_cast<TraceMachine*>(context)->Tools[number].Description = text; };
    host.SaveToolTable = [](void* context) { WriteToolFile(*static_cast<TraceMachine*>(context)); };
}

// The work offsets as the machine's fixture table keeps them: in the machine's own unit,
// the lengths read and written in the program's current one (A, B and C are degrees).
void ConnectFixtureTable(TraceMachine& machine)
{
    InterpreterHost& host = machine.Host;
    host.FixtureOffset = [](void* context, int32_t axis, int32_t fixture)
    {
        if (fixture < 1 || fixture > 255 || axis < 0 || axis > 5) return 0.0;
        const double native = TheSetup.Params[5221 + 20 * (fixture - 1) + axis];
        const int units = static_cast<TraceMachine*>(context)->NativeUnits;
        if (axis > 2 || units == TheSetup.Units) return native;
        return units == 1 ? native * kMmPerInch : native / kMmPerInch;
    };
    host.SetFixtureOffset = [](void* context, int32_t axis, int32_t fixture, double value)
    {
        if (fixture < 1 || fixture > 255 || axis < 0 || axis > 5) return;
        const int units = static_cast<TraceMachine*>(context)->NativeUnits;
        if (axis <= 2 && units != TheSetup.Units)
            value = units == 1 ? value / kMmPerInch : value * kMmPerInch;
        TheSetup.Params[5221 + 20 * (fixture - 1) + axis] = value;
    };
}

void PrintStatus(void* context, const char* text)
{
    auto* machine = static_cast<TraceMachine*>(context);
    *machine->Out << machine->Line << " status " << text << '\n';
}

bool AcceptSyncOutput(void* context, int32_t line, int32_t output, int32_t on)
{
    auto* machine = static_cast<TraceMachine*>(context);
    *machine->Out << machine->Line << " sync-output " << line << ' ' << output << ' ' << on << '\n';
    return true;
}

// The settings of the profile's Preferences section that the interpreter reads.
bool ApplyProfile(const std::string& path, InterpreterHost& host, TraceDrawing& drawing, std::ostream& out)
{
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str()))
    {
        out << "cannot read profile " << path << '\n';
        return false;
    }
    const pugi::xml_node prefs = doc.child("profile").child("Preferences");
    auto number = [&](const char* key, double fallback)
    {
        const pugi::xml_node node = prefs.child(key);
        double value = fallback;
        if (node) platform::ParseDouble(node.text().get(), value);
        return value;
    };
    if (prefs.child("LastMode"))
        host.MillMachine = std::strcmp(prefs.child("LastMode").text().get(), "Milling") == 0;
    TheSetup.Units = number("Units", 0) != 0 ? 1 : 0;
    TheSetup.PathMode = static_cast<int32_t>(number("PathMode", 2));
    TheSetup.Incremental = number("DistanceMode", 0) != 0 ? 1 : 0;
    TheSetup.FeedKind = static_cast<int32_t>(number("FeedMode", 0));
    TheSetup.ArcIncremental = static_cast<int32_t>(number("IJMode", 0));
    TheSetup.DiameterMode = number("Diameter", 0) != 0;
    TheSetup.SpindleTool = static_cast<int32_t>(number("Tool", 0));
    TheSetup.ShiftOffAtEnd = number("G92Off", 0) != 0;
    TheSetup.CompOffAtEnd = number("RadiusCompOff", 0) != 0;
    TheSetup.GougeCheckOff = number("GougeCheck", 1) == 1;
    host.M30SpinOff = number("M30SpinOff", 1) != 0;
    host.RotaryWrapA = number("Rot360", 0) != 0;
    host.PlasmaHome = number("PlasmaHome", 0) != 0;
    drawing.ReverseArcs = number("ToolPost", 1) == 1 && number("TurnRevArc", 1) == 1;
    const char* homeKeys[6] = {"G20X", "G20Y", "G20Z", "G20A", "G20B", "G20C"};
    for (int i = 0; i < 6; ++i)
        host.G28Home[i] = number(homeKeys[i], 0);
    return true;
}

} // namespace

void RunCommandEffects(int32_t op, const double* values)
{
    switch (op)
    {
    case CmdSetFeedRate:
        TheSetup.Feed = values[0] / 60.0;
        break;
    case CmdUseToolLengthOffset:
        TheSetup.ToolLengthZ = values[0];
        TheSetup.ToolOffsetX = values[1];
        break;
    case CmdUseLengthUnits: // the offsets in force, the same lengths in the new unit
    case CmdSetOriginOffsets:
    {
        const double work[6] = {TheSetup.WorkX, TheSetup.WorkY, TheSetup.WorkZ,
                                TheSetup.WorkA, TheSetup.WorkB, TheSetup.WorkC};
        const double shift[6] = {TheSetup.ShiftX, TheSetup.ShiftY, TheSetup.ShiftZ,
                                 TheSetup.ShiftA, TheSetup.ShiftB, TheSetup.ShiftC};
        for (int i = 0; i < 6; ++i)
            TheSetup.TotalOffset[i] = work[i] + shift[i];
        break;
    }
    case CmdCssOn:
        TheSetup.SpindleMode = G96;
        break;
    case CmdCssOff:
        TheSetup.SpindleMode = G97;
        break;
    case CmdNoseCompOff:
        TheSetup.CompSide = 0;
        TheSetup.CompPointX = 1e-20;
        break;
    case CmdNoseCompOn:
        TheSetup.CompRadius = values[0];
        TheSetup.CompTool = static_cast<int32_t>(values[1]);
        TheSetup.CompSide = static_cast<int32_t>(values[2]);
        break;
    }
}

namespace
{

// A lathe's T word changes the tool when the machine runs it: the program position
// follows the new tool's offsets (the tip stays put), and its nose radius and tip
// orientation come into force for G41/G42.
void ChangeLatheTool(TraceMachine& machine, int number)
{
    TraceTool tool;
    if (const auto it = machine.Tools.find(number); number != 0 && it != machine.Tools.end())
        tool = it->second;
    const double z = FromInches(tool.Height - tool.HeightWear),
                 x = FromInches(tool.XOffset - tool.DiameterWear);
    TheSetup.SpindleTool = number;
    TheSetup.PosZ += TheSetup.ToolLengthZ - z;
    TheSetup.PosX += TheSetup.ToolOffsetX - x;
    TheSetup.ToolLengthZ = z;
    TheSetup.ToolOffsetX = x;
    TheSetup.NoseRadius = FromInches(tool.TipRadius);
    TheSetup.TipCode = tool.Orientation;
    if (number == 0) TheSetup.CompRadius = 0.0;
}

// G41/G42 on a lathe move the tool offsets by the nose shift of the tool's tip
// orientation when they execute, and G40 takes it back (never two shifts at once). A
// drawing run shows the programmed path and shifts nothing.
void ApplyNoseShift(TraceMachine& machine)
{
    double* shift = machine.NoseShift;
    TheSetup.ToolOffsetX += shift[0];
    TheSetup.ToolLengthZ += shift[1];
    shift[0] = shift[1] = 0;
    if (TheSetup.CompSide == 0 || machine.DrawingRun) return;
    NoseTipOffsets(TheSetup.TipCode, TheSetup.NoseRadius, &shift[0], &shift[1]);
    TheSetup.ToolOffsetX -= shift[0];
    TheSetup.ToolLengthZ -= shift[1];
}

// What the machine adds to the lathe's moves after a tool change or a nose-compensation
// command: the X and Z tool offsets in force, nose shift included.
void PrintToolOffsets(TraceMachine& machine)
{
    TraceText& text = machine.Text;
    text.Int(machine.Line);
    text.Text(" tool-offsets X ");
    text.Fixed(TheSetup.ToolOffsetX);
    text.Text(" Z ");
    text.Fixed(TheSetup.ToolLengthZ);
    text.Char('\n');
}

void PrintCommands(TraceMachine& machine, std::ostream& out)
{
    CommandList& list = machine.Commands;
    TraceText& text = machine.Text;
    int value = 0;
    // The engine turns compensation on and off once the line's moves are planned: all
    // of them are drawn with the side the line began with.
    const int32_t side = TheSetup.CompSide;
    for (int i = 0; i < list.OpCount; ++i)
    {
        const int32_t op = list.Ops[i];
        if (machine.DrawingRun)
            machine.Drawing->Record(machine.Line, op, &list.Values[value], TheSetup, side);
        const int count = CommandValueCount(op);
        const char* name = CommandName(op);
        text.Int(machine.Line);
        text.Char(' ');
        text.Text(name != nullptr ? name : "op");
        if (name == nullptr) text.Int(op);
        for (int k = 0; k < count && value + k < list.ValueCount; ++k)
        {
            text.Char(' ');
            text.Fixed(list.Values[value + k]);
        }
        text.Char('\n');
        RunCommandEffects(op, &list.Values[value]);
        if (machine.Host.MillMachine == 0 &&
            (op == CmdChangeTool || op == CmdNoseCompOn || op == CmdNoseCompOff))
        {
            if (op == CmdChangeTool)
            {
                machine.NoseShift[0] = machine.NoseShift[1] = 0; // the new tool's own offsets
                ChangeLatheTool(machine, static_cast<int>(list.Values[value]));
                ApplyNoseShift(machine);
                TheSetup.PosX += machine.NoseShift[0]; // the tip stays where it is
                TheSetup.PosZ += machine.NoseShift[1];
            }
            else
                ApplyNoseShift(machine);
            PrintToolOffsets(machine);
        }
        if (op == CmdSetOriginOffsets)
        {
            const double offsets[12] = {TheSetup.WorkX,  TheSetup.WorkY,  TheSetup.WorkZ,  TheSetup.WorkA,
                                        TheSetup.WorkB,  TheSetup.WorkC,  TheSetup.ShiftX, TheSetup.ShiftY,
                                        TheSetup.ShiftZ, TheSetup.ShiftA, TheSetup.ShiftB, TheSetup.ShiftC};
            text.Int(machine.Line);
            text.Text(" work-offsets");
            for (int k = 0; k < 12; ++k)
            {
                text.Text(k == 6 ? " shift " : " ");
                text.Fixed(offsets[k]);
            }
            text.Char('\n');
        }
        value += count;
    }
    if (list.OpCount > 0) text.WriteTo(out);
    list.OpCount = 0;
    list.ValueCount = 0;
}

void PrintError(int line, int status, std::ostream& out)
{
    out << line << " error " << status;
    if (const char* text = InterpreterErrorText(status)) out << " \"" << text << '"';
    out << " trace:";
    for (int i = 0; i < TheSetup.TraceDepth && i < 48; ++i)
        out << ' ' << TheSetup.Trace[i];
    out << '\n';
}

} // namespace

namespace
{

// One run of the program's lines: a drawing run records the display list (and shows
// nothing), the run after it looks ahead into what was drawn.
int RunPass(const std::vector<const char*>& lines, std::ostream& out, const TraceOptions& options,
            TraceDrawing& drawing, bool drawingRun)
{
    auto machine = std::make_unique<TraceMachine>();
    InterpreterHost& host = machine->Host;
    host.Commands = &machine->Commands;
    host.UserValues = machine->UserValues;
    host.Context = machine.get();
    host.SetStatus = PrintStatus;
    host.QueueSyncOutput = AcceptSyncOutput;
    host.MillMachine = options.Lathe ? 0 : 1;
    machine->Out = &out;
    machine->Drawing = &drawing;
    machine->DrawingRun = drawingRun;
    // Look-ahead compensation sees the drawing of every line; without it the plain
    // converters run.
    host.AdvancedCompOn = options.AdvancedComp ? 1 : 0;
    host.ToolPathRegenerating = drawingRun ? 1 : 0;
    host.ProgramLookAhead = 1;
    if (options.AdvancedComp && !drawingRun)
    {
        host.FirstPathRecord = [](void* c, int32_t line)
        { return static_cast<TraceMachine*>(c)->Drawing->First(line); };
        host.ReadPathRecord = [](void* c, int32_t index, PathRecord* r)
        { static_cast<TraceMachine*>(c)->Drawing->Read(index, r); };
    }

    std::memset(&TheSetup, 0, sizeof(TheSetup));
    TheSetup.PathMode = 2;
    TheSetup.Plane = PlaneXY;
    TheSetup.SpindleDir = 1;
    TheSetup.MillMode = host.MillMachine;
    TheSetup.GougeCheckOff = 1;
    host.M30SpinOff = 1;
    SetInterpreterHost(&host);
    if (!options.ProfilePath.empty() && !ApplyProfile(options.ProfilePath, host, drawing, out))
    {
        SetInterpreterHost(nullptr);
        return 2;
    }
    machine->NativeUnits = TheSetup.Units;
    ConnectFixtureTable(*machine);
    if (options.Lathe) host.MillMachine = 0;
    if (options.GougeCheck) TheSetup.GougeCheckOff = 0;
    drawing.Lathe = host.MillMachine == 0;
    TheSetup.MillMode = host.MillMachine;
    if (!options.ToolsPath.empty())
    {
        machine->ToolsPath = options.ToolsPath;
        ConnectToolFile(*machine);
        if (!ReadToolFile(*machine, out))
        {
            SetInterpreterHost(nullptr);
            return 2;
        }
        // A drawing run writes no table file.
        if (drawingRun) host.SaveToolTable = nullptr;
    }
    InitInterpreter();
    // The engine starts every machine in the first work offset.
    rs274ngc_execute("G54");
    machine->Commands.OpCount = machine->Commands.ValueCount = 0;

    int result = 0;
    for (const char* line : lines)
    {
        machine->Line++;
        host.ExecLine = machine->Line;
        host.CurrentFeedRate = TheSetup.Feed; // what the machine's executor would run at
        const int status = rs274ngc_execute(line);
        PrintCommands(*machine, out);
        if (status == 1)
        {
            out << machine->Line << " program-end\n";
            break;
        }
        if (status != 0)
        {
            PrintError(machine->Line, status, out);
            result = 1;
            // A drawing ends at a line that fails, as the engine's does.
            if (!options.KeepGoing || drawingRun) break;
        }
    }
    SetInterpreterHost(nullptr);
    return result;
}

} // namespace

int TraceProgram(std::istream& program, std::ostream& out, const TraceOptions& options)
{
    // The whole program in one piece, each line ended in place (a carriage return
    // before its newline dropped), as reading it line by line would give them.
    std::string text;
    {
        char chunk[1 << 16];
        while (program.read(chunk, sizeof chunk) || program.gcount() > 0)
            text.append(chunk, static_cast<size_t>(program.gcount()));
    }
    std::vector<const char*> lines;
    lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    for (size_t at = 0; at < text.size();)
    {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at && text[end - 1] == '\r') text[end - 1] = '\0';
        if (end < text.size()) text[end] = '\0';
        lines.push_back(text.data() + at);
        at = end + 1;
    }
    TraceDrawing drawing;
    if (options.AdvancedComp)
    {
        std::ostringstream unseen;
        const int drawn = RunPass(lines, unseen, options, drawing, true);
        if (drawn == 2)
        {
            out << unseen.str();
            return 2;
        }
    }
    return RunPass(lines, out, options, drawing, false);
}
