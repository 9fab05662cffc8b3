// Stand-in for the command-list executor (MotionEngine::RunCommandList) and its
// join to the interpreter, until the executor lands: the engine's command list
// becomes the interpreter's, and the executor turns straight moves, arcs in the
// three planes, feeds, dwells, tool changes, program stops and ends and subroutine
// calls into planner moves and engine calls. Other op codes are stepped over with
// their values. Delete this file when the real executor is in.
#include "engine/MotionEngine.h"

#include <algorithm>

namespace
{
void StandInStatus(void* context, const char* text)
{
    static_cast<MotionEngine*>(context)->SetStatus(text);
}
} // namespace

// Hands the interpreter this engine's command list and the bytes it reads per line.
void MotionEngine::PrepareInterpreter()
{
    InterpHost.Commands = &Commands;
    InterpHost.Context = this;
    InterpHost.SetStatus = StandInStatus;
    InterpHost.MillMachine = MillMachine;
    InterpHost.SimulationFlag = SimulationFlag;
    InterpHost.SimulationRun = Block.SimulationRun;
    InterpHost.ToolPathRegenerating = ToolPathRegenerating;
    InterpHost.M30SpinOff = M30SpinOff;
    InterpHost.ExecLine = ExecLine;
    InterpHost.UserValues = UserValues;
    if (GetInterpreterHost() != &InterpHost) SetInterpreterHost(&InterpHost);
}

bool MotionEngine::RunCommandList()
{
    CommandList& list = Commands;
    int v = 0;
    for (int i = 0; i < list.OpCount; ++i)
    {
        const int32_t op = list.Ops[i];
        const double* value = list.Values + v;
        v += CommandValueCount(op);
        if (v > list.ValueCount) break; // a damaged list: nothing past its values
        switch (op)
        {
        case CmdStraightFeed:
        case CmdStraightTraverse:
        case CmdArcFeed:
        {
            double end[6];
            if (op == CmdArcFeed)
            {
                // (end 1st, end 2nd, centre 1st, centre 2nd, turn, end 3rd, A, B, C) by the plane.
                static const int axes[3][3] = {{0, 1, 2}, {1, 2, 0}, {0, 2, 1}};
                const int plane = std::clamp(Setup.Plane, 1, 3) - 1;
                const int* ax = axes[plane];
                end[ax[0]] = value[0];
                end[ax[1]] = value[1];
                end[ax[2]] = value[5];
                end[3] = value[6], end[4] = value[7], end[5] = value[8];
                double centre[3] = {Block.LastTarget[0], Block.LastTarget[1], Block.LastTarget[2]};
                centre[ax[0]] = value[2];
                centre[ax[1]] = value[3];
                double normal[3] = {0, 0, 0};
                normal[ax[2]] = 1;
                if (!ToolPathRegenerating)
                {
                    Planner.SetMaxVelocity(FeedRate);
                    Planner.AddArc(end[0], end[1], end[2], end[3], end[4], end[5],
                                   PoseCart{centre[0], centre[1], centre[2]},
                                   PoseCart{normal[0], normal[1], normal[2]}, static_cast<int>(value[4]));
                }
            }
            else
            {
                std::copy(value, value + 6, end);
                if (!ToolPathRegenerating)
                {
                    Planner.SetMaxVelocity(op == CmdStraightFeed ? FeedRate : RapidFeed / 60.0);
                    Planner.AddLine(end[0], end[1], end[2], end[3], end[4], end[5]);
                }
            }
            if (ToolPathRegenerating)
                // The display list widens the drawn extents with every end point.
                for (int a = 0; a < 6; ++a)
                {
                    ExtentsMax[a] = std::max(ExtentsMax[a], end[a]);
                    ExtentsMin[a] = std::min(ExtentsMin[a], end[a]);
                }
            std::copy(end, end + 6, Block.LastTarget);
            break;
        }
        case CmdSetFeedRate:
            SetFeedRate(value[0] / 60.0);
            ProgrammedFeed = FeedRate;
            LineFeedHistory[ExecLine & 63] = FeedRate;
            break;
        case CmdDwell:
            if (!ToolPathRegenerating) StartDwell(value[0] * KernelFrequency);
            break;
        case CmdChangeTool:
            QueueToolChange(value[0]);
            break;
        case CmdProgramStop:
        case CmdOptionalStop:
            if (ToolPathRegenerating || Block.SimulationRun || (op == CmdOptionalStop && !Setup.OptStop))
                break;
            Block.RunState = RunIdle;
            Block.CurrentLine = Block.ProgramLine;
            break;
        case CmdProgramEnd:
            Block.RunState = RunIdle;
            EndOfRun = 1;
            Block.CurrentLine = Block.ProgramLine;
            break;
        case CmdCallSubroutine:
            SubroutineFileName = InterpHost.SubroutineName;
            CallSubroutine(static_cast<int32_t>(value[0]), static_cast<int32_t>(value[1]));
            break;
        case CmdReturnFromSubroutine:
            ReturnFromSubroutine();
            break;
        default:
            break;
        }
    }
    list.OpCount = list.ValueCount = 0;
    return true;
}
