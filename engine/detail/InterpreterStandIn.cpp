// Stand-ins for the G-code interpreter (rs274ngc_execute) and the command-list
// executor (MotionEngine::RunCommandList) until interpreter/ and the executor land.
// They understand only a handful of words, enough to run simple straight-line
// programs through the line feeder, the run states and the subroutine calls:
//   G0 G1 G20 G21 G90 G91, X Y Z F T P L N, M0 M2 M3 M5 M6 M30 M47 M98 M99,
//   "O" label lines, a comment "(name)" naming an M98 file.
// Anything else that is not a letter with a number is refused with status 4.
// Delete this file when the real interpreter and executor are in.
#include "engine/MotionEngine.h"

#include "platform/core/NumberText.h"

#include <cctype>
#include <cstring>

namespace
{
int g_Motion = 0; // 0 rapid, 1 feed

void Append(CommandList& list, int32_t op, std::initializer_list<double> values)
{
    if (list.OpCount >= static_cast<int32_t>(std::size(list.Ops))) return;
    list.Ops[list.OpCount++] = op;
    for (double v : values)
        if (list.ValueCount < static_cast<int32_t>(std::size(list.Values)))
            list.Values[list.ValueCount++] = v;
}
} // namespace

int rs274ngc_execute(const char* line)
{
    MotionEngine* e = g_Engine;
    if (e == nullptr || line == nullptr) return 4;
    InterpSetup& s = e->Setup;
    std::string comment;
    bool hasAxis[3] = {}, hasF = false, hasP = false, hasL = false;
    double axis[3] = {}, f = 0, p = 0, l = 0, t = -1;
    int motion = -1;
    std::vector<int> m;

    // A label line ("O100", "N5 O100") is only a place to jump to.
    int32_t label = 0;
    if (GCodeFile::ParseLabel(line, label)) return 0;

    const char* c = line;
    if (*c == '/') ++c; // block delete is the line reader's business
    while (*c)
    {
        unsigned char ch = static_cast<unsigned char>(*c);
        if (std::isspace(ch) || ch == '%')
        {
            ++c;
            continue;
        }
        if (ch == '(')
        {
            const char* end = std::strchr(c, ')');
            if (end == nullptr) return 4;
            comment.assign(c + 1, end);
            c = end + 1;
            continue;
        }
        if (ch == ';') break;
        if (!std::isalpha(ch)) return 4;
        char letter = static_cast<char>(std::toupper(ch));
        ++c;
        const char* numStart = c;
        while (*c && (std::isdigit(static_cast<unsigned char>(*c)) || *c == '.' || *c == '-' || *c == '+'))
            ++c;
        double v = 0;
        if (!platform::ParseDouble(std::string_view(numStart, c - numStart), v)) return 4;
        switch (letter)
        {
        case 'G':
            if (v == 0 || v == 1)
                motion = static_cast<int>(v);
            else if (v == 20 || v == 21)
                s.Units = v == 20 ? 1 : 0;
            else if (v == 90 || v == 91)
                s.Incremental = v == 91 ? 1 : 0;
            break;
        case 'X':
        case 'Y':
        case 'Z':
            hasAxis[letter - 'X'] = true;
            axis[letter - 'X'] = v;
            break;
        case 'F':
            hasF = true;
            f = v;
            break;
        case 'T':
            t = v;
            break;
        case 'P':
            hasP = true;
            p = v;
            break;
        case 'L':
            hasL = true;
            l = v;
            break;
        case 'M':
            m.push_back(static_cast<int>(v));
            break;
        default:
            break;
        }
    }

    CommandList& list = e->Commands;
    if (hasF)
    {
        s.Feed = f;
        Append(list, 3, {f});
    }
    if (t >= 0) s.SelectedTool = static_cast<int32_t>(t);
    for (int code : m)
        if (code == 6) Append(list, 13, {static_cast<double>(s.SelectedTool)});
    if (motion >= 0) g_Motion = motion;
    if (hasAxis[0] || hasAxis[1] || hasAxis[2])
    {
        double* pos[3] = {&s.PosX, &s.PosY, &s.PosZ};
        for (int a = 0; a < 3; ++a)
            if (hasAxis[a]) *pos[a] = s.Incremental ? *pos[a] + axis[a] : axis[a];
        Append(list, g_Motion == 0 ? 2 : 1, {s.PosX, s.PosY, s.PosZ, s.PosA, s.PosB, s.PosC});
    }
    int status = 0;
    for (int code : m)
    {
        if (code == 0) Append(list, 19, {});
        if (code == 47) s.RepeatRequest = 1;
        if (code == 98)
        {
            if (!hasP) e->SubroutineFileName = comment;
            Append(list, 26, {hasP ? p : -1.0, hasL ? l : -1.0});
        }
        if (code == 99) Append(list, 27, {});
        if (code == 2 || code == 30)
        {
            if (code == 30) s.M30Seen = 1;
            Append(list, 21, {});
            status = 1;
        }
    }
    return status;
}

bool MotionEngine::RunCommandList()
{
    CommandList& list = Commands;
    int v = 0;
    for (int i = 0; i < list.OpCount; ++i)
    {
        const double* value = list.Values + v;
        switch (list.Ops[i])
        {
        case 1:
        case 2:
            v += 6;
            if (ToolPathRegenerating)
            {
                // The display list widens the drawn extents with every end point.
                for (int a = 0; a < 3; ++a)
                {
                    ExtentsMax[a] = std::max(ExtentsMax[a], value[a]);
                    ExtentsMin[a] = std::min(ExtentsMin[a], value[a]);
                }
                break;
            }
            for (int a = 0; a < 6; ++a)
                Block.LastTarget[a] = value[a];
            Planner.SetMaxVelocity(list.Ops[i] == 1 ? FeedRate : RapidFeed / 60.0);
            Planner.AddLine(value[0], value[1], value[2], value[3], value[4], value[5]);
            break;
        case 3:
            v += 1;
            SetFeedRate(value[0] / 60.0);
            ProgrammedFeed = FeedRate;
            break;
        case 13:
            v += 1;
            QueueToolChange(value[0]);
            break;
        case 19:
            if (!ToolPathRegenerating && !Block.SimulationRun)
            {
                Block.RunState = RunIdle;
                Block.CurrentLine = Block.ProgramLine;
            }
            break;
        case 21:
            Block.RunState = RunIdle;
            EndOfRun = 1;
            Block.CurrentLine = Block.ProgramLine;
            break;
        case 26:
            v += 2;
            CallSubroutine(static_cast<int32_t>(value[0]), static_cast<int32_t>(value[1]));
            break;
        case 27:
            ReturnFromSubroutine();
            break;
        default:
            break;
        }
    }
    list.OpCount = list.ValueCount = 0;
    return true;
}
