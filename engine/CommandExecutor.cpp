// The command-list executor: turns the canonical commands the interpreter appended
// for a line into planned motion, immediate effects and queued machine actions.
//
// It is resumable. After each command that must wait for the machine it returns with
// its cursors where they are; the run service calls it again once the action queue
// is empty, and it carries on with the next command. A move that must wait for a
// mode switch, or for room in the planner, is retried without consuming its values.

#include "engine/MotionEngine.h"
#include "platform/core/Saturate.h"

#include <cmath>

namespace
{
// Room a straight move may take in the planner: lift, knife turn, plunge and the move.
constexpr int SegmentsPerMove = 4;

constexpr const char* BufferError = "command killed due to buffer error.";

// The action of an op that hands its work to the action queue whole (only those
// ops ask).
ActionCode ActionOf(int32_t op)
{
    switch (op)
    {
    case CmdSpindleCW:
        return ActSpindleCW;
    case CmdSpindleCCW:
        return ActSpindleCCW;
    case CmdSpindleStop:
        return ActSpindleStop;
    case CmdFloodOff:
        return ActFloodOff;
    case CmdFloodOn:
        return ActFloodOn;
    case CmdMistOn:
        return ActMistOn;
    case CmdMistOff:
        return ActMistOff;
    case CmdCssOn:
        return ActCssOn;
    case CmdCssOff:
        return ActCssOff;
    case CmdEndCannedCycle:
    default:
        return ActEndCannedCycle;
    }
}

bool AllFinite(const double* v, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}
} // namespace

void MotionEngine::EmptyCommandList()
{
    Commands.OpCount = Commands.ValueCount = 0;
    Cursors.CommandNextOp = Cursors.CommandValueRead = 0;
}

bool MotionEngine::RunCommandList()
{
    CommandList& list = Commands;
    auto clearList = [&] { EmptyCommandList(); };

    if (Cursors.CommandNextOp == 1 && list.OpCount == 0)
    {
        LogError(BufferError);
        Cursors.CommandNextOp = 0;
    }
    if (list.OpCount <= 0)
    {
        clearList();
        return true;
    }
    if (HomingActive) return false;
    if (list.OpCount > kCommandOpCapacity || list.ValueCount < 0 || list.ValueCount > kCommandValueCapacity ||
        Cursors.CommandNextOp < 0)
    {
        LogError(BufferError);
        clearList();
        return true;
    }

    const bool generating = ToolPathRegenerating != 0;
    bool unknownLogged = false;
    PublishFormulaVariables(); // the offsets an action set since the last list
    while (Cursors.CommandNextOp < list.OpCount)
    {
        const int index = Cursors.CommandNextOp;
        if (Cursors.CommandValueRead < 0) Cursors.CommandValueRead = 0;
        Cursors.CommandNextOp = index + 1;
        const int op = list.Ops[index];
        const int count = CommandValueCount(op);

        // Every value an op reads must be in the list: a short list is dropped whole.
        if (Cursors.CommandValueRead + count > list.ValueCount)
        {
            LogError(BufferError);
            clearList();
            return true;
        }
        const double* v = list.Values + Cursors.CommandValueRead;
        // A value that is not a number would poison the positions, feeds or offsets
        // it reaches; running on without the command could cut where no one meant to.
        // The block is dropped and the run stops.
        if (!AllFinite(v, count))
        {
            std::string text = "command killed: value is not a number (op " + std::to_string(op) + ", line " +
                               std::to_string(Run.ExecLine) + ")";
            LogError(text);
            SetStatus(text);
            if (!generating) Block.RunState = RunIdle;
            clearList();
            return true;
        }
        // A code the interpreter never emits points to a damaged list: said once.
        if (CommandName(op) == nullptr && !unknownLogged)
        {
            LogError("command list: unknown op code " + std::to_string(op) + " skipped, line " +
                     std::to_string(Run.ExecLine));
            unknownLogged = true;
        }
        auto consume = [&] { Cursors.CommandValueRead += count; };
        auto retry = [&] { Cursors.CommandNextOp = index; };

        // Rapids and feeds never share the planner: the switch waits in the action
        // queue until the motion before it has ended, then the move is retried.
        auto mustSwitch = [&](bool rapid, bool runFromHereSkips)
        {
            if (generating || SimulationFlag) return false;
            if (runFromHereSkips && Run.RunFromHereActive) return false;
            if (RapidMode == rapid) return false;
            PendingRapidMode = rapid;
            QueueAction(ActModeSwitch, Run.ExecLine, 0.0);
            return true;
        };
        // A move waits while the planner has no room for it.
        auto plannerFull = [&]
        {
            return !generating && !Run.RunFromHereActive &&
                   Planner.QueueDepth() > TrajectoryPlanner::StorageCapacity - SegmentsPerMove;
        };
        // A feed per spindle turn (G95, or a feed the driver synchronises) is planned only
        // while its spindle can be followed, and marked so that it stops should the spindle
        // stop under it. It waits for a spindle start under way; refused, the run has ended.
        auto spindleFeed = [&]
        {
            if (Setup.FeedKind != 2 && !SyncFeedActive) return true;
            const SpindleFollow follow = FollowSpindleForFeed();
            if (follow == SpindleFollow::Starting)
            {
                retry();
                return false;
            }
            if (follow != SpindleFollow::Turning)
            {
                RefuseSpindleFeed(follow, false);
                return false;
            }
            Planner.SetSpindleSynced(!generating && !SimulationFlag && !Block.SimulationRun &&
                                     !Run.RunFromHereActive);
            return true;
        };

        switch (op)
        {
        case CmdStraightFeed:
            if (mustSwitch(false, true) || plannerFull())
            {
                retry();
                return true;
            }
            if (!spindleFeed()) return true;
            consume();
            StraightFeed(v[0], v[1], v[2], v[3], v[4], v[5]);
            Planner.SetSpindleSynced(false);
            break;
        case CmdStraightTraverse:
            if (mustSwitch(true, true) || plannerFull())
            {
                retry();
                return true;
            }
            consume();
            SpindleSyncActive = false;
            StraightTraverse(v[0], v[1], v[2], v[3], v[4], v[5]);
            break;
        case CmdSetFeedRate:
            consume();
            // Nothing waits for the machine here: the moves after it go on at once. (A
            // stop here would leave the line's move to the next tick, so a program with
            // an F word on every line would be fed one line a tick.)
            if (!generating)
            {
                SetFeedRate(v[0] / 60.0);
                ProgrammedFeed = FeedRate; // what single step and a resumed hold restore
                Recovery.FeedSetBy(Run.ExecLine, ProgrammedFeed);
            }
            break;
        case CmdArcFeed:
            if (mustSwitch(false, false) || plannerFull())
            {
                retry();
                return true;
            }
            if (!spindleFeed()) return true;
            consume();
            ArcFeed(v[0], v[1], v[2], v[3], platform::SaturatedCast<int32_t>(v[4]), v[5], v[6], v[7], v[8]);
            Planner.SetSpindleSynced(false);
            break;
        case CmdSetTraverseRate:
            consume();
            if (!generating)
            {
                QueueAction(ActTraverseRate, Run.ExecLine, v[0]);
                return true;
            }
            break;
        case CmdDwell:
        {
            consume();
            // Kernel periods with the built-in driver, seconds with a device plug-in.
            double seconds = v[0];
            int64_t periods = 0;
            if (BuiltInDriver)
            {
                double p = seconds * KernelFrequency;
                periods = p > 0.0 ? (p >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(p)) : 0;
                if (DwellInMilli) periods /= 1000;
            }
            else
                periods = seconds > 0.0 ? (seconds >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(seconds)) : 0;
            if (!generating && !Block.SimulationRun)
            {
                // The count rides in the code; one too long for it goes in the value.
                if (periods <= (INT32_MAX >> 8))
                    QueueAction(static_cast<int>((periods << 8) | ActDwell), Run.ExecLine, 0.0);
                else
                    QueueAction(ActDwell, Run.ExecLine, static_cast<double>(periods));
                return true;
            }
            break;
        }
        case CmdSpindleCW:
        case CmdSpindleCCW:
        case CmdSpindleStop:
            if (!generating && !SimulationFlag)
            {
                QueueAction(ActionOf(op), Run.ExecLine, 0.0);
                return true;
            }
            break;
        case CmdSetMotionControlMode:
            consume();
            if (!generating)
            {
                QueueAction(v[0] == 2.0 ? ActBlendedMode : ActExactStopMode, Run.ExecLine, 0.0);
                return true;
            }
            break;
        case CmdUseLengthUnits:
            consume();
            QueueAction(ActUnits, Run.ExecLine, v[0]);
            if (!generating) return true;
            // A drawing switches at once: the moves after it on the same line (G20 G0 X1)
            // are drawn with the offsets of the new unit, as the machine runs them.
            DispatchDrawingActions();
            break;
        case CmdSelectPlane:
            consume();
            // The plane in force: nothing to wait for, the list goes on (G17 on every line).
            if (platform::SaturatedCast<int32_t>(v[0]) == ActivePlane) break;
            QueueAction(ActPlane, Run.ExecLine, v[0]);
            if (!generating) return true;
            // A drawing takes the plane at once: the arc after it on the same line
            // (G18 G2 X.. Z.. I.. K..) lies in the new plane, as the machine cuts it.
            DispatchDrawingActions();
            break;
        case CmdChangeTool:
            consume();
            QueueToolChange(v[0]);
            break;
        case CmdUseToolLengthOffset:
            consume();
            ToolLengthArgs[0] = v[0];
            ToolLengthArgs[1] = v[1];
            QueueAction(ActToolLengthOffset, Run.ExecLine, 0.0);
            return true;
        case CmdSetOriginOffsets:
            QueueAction(ActOriginOffsets, Run.ExecLine, 0.0);
            return true;
        case CmdProgramStop:
        case CmdOptionalStop:
            if (op == CmdOptionalStop && (!Setup.OptStop || generating)) break;
            if (!generating && !Block.SimulationRun)
            {
                Block.RunState = RunIdle;
                Block.CurrentLine = Block.ProgramLine;
                if (RunInForce.CommandsOfRun) StandRun(RunPhase::ProgramStop);
            }
            break;
        case CmdProgramEnd:
            Block.RunState = RunIdle;
            Run.EndOfRun = 1;
            if (Run.DebugThisRun) SetStatus("Program End Reached");
            Block.CurrentLine = Block.ProgramLine;
            break;
        case CmdCallSubroutine:
            consume();
            SubroutineLabel = platform::SaturatedCast<int32_t>(v[0]);
            SubroutineRepeats = platform::SaturatedCast<int32_t>(v[1]);
            SubroutineFileName = InterpHost.SubroutineName; // a call of a subroutine file names it
            CallSubroutine(SubroutineLabel, SubroutineRepeats);
            break;
        case CmdReturnFromSubroutine:
            ReturnFromSubroutine();
            break;
        case CmdRunMacro:
            consume();
            QueueAction(ActMacro, Run.ExecLine, platform::SaturatedCast<int32_t>(v[0]));
            MacroArgs[0] = v[1];
            MacroArgs[1] = v[2];
            MacroArgs[2] = v[3];
            break;
        case CmdStraightProbe:
            consume();
            if (!generating)
            {
                QueueProbe(v[0], v[1], v[2], v[3], v[4], v[5]);
                return true;
            }
            break;
        case CmdFloodOff:
        case CmdFloodOn:
        case CmdMistOn:
        case CmdMistOff:
            if (!generating)
            {
                QueueAction(ActionOf(op), Run.ExecLine, 0.0);
                return true;
            }
            break;
        case CmdSetSpindleSpeed:
            consume();
            if (!generating)
            {
                QueueAction(ActSpindleSpeed, Run.ExecLine, platform::SaturatedCast<int32_t>(v[0]));
                return true;
            }
            break;
        case CmdCycleStep:
        case CmdPeckStep:
            Planner.SetNextLineId(Run.ExecLine);
            break;
        case CmdHomeAxis:
            consume();
            HomeAxisNumber = platform::SaturatedCast<int32_t>(v[0]);
            if (!generating)
            {
                QueueAction(ActHomeAxis, Run.ExecLine, 0.0);
                return true;
            }
            break;
        case CmdCircleCW:
        case CmdCircleCCW:
            if (RapidMode && !generating && !SimulationFlag)
            {
                RapidMode = false;
                PendingRapidMode = false;
                QueueAction(ActModeSwitch, Run.ExecLine, 0.0);
                retry();
                return true;
            }
            consume();
            if (op == CmdCircleCW)
                CutCircleG12(v[0]);
            else
                CutCircleG13(v[0]);
            break;
        case CmdThreadMove:
            if ((SimulationFlag || generating) && plannerFull())
            {
                retry();
                return true;
            }
            consume();
            if (SimulationFlag || generating)
                StraightFeed(v[0], v[1], v[2], v[3], v[4], v[5]);
            else
            {
                QueueAction(ActThreadMove, Run.ExecLine, 0.0);
                std::copy(v, v + 6, ThreadTarget);
            }
            break;
        case CmdCssOn:
        case CmdCssOff:
        case CmdEndCannedCycle:
            if (!generating)
            {
                QueueAction(ActionOf(op), Run.ExecLine, 0.0);
                return true;
            }
            break;
        case CmdNoseCompOff:
            QueueAction(ActNoseCompOff, Run.ExecLine, 0.0);
            break;
        case CmdNoseCompOn:
            consume();
            NoseCompRadius = v[0];
            NoseCompTool = platform::SaturatedCast<int32_t>(v[1]);
            NoseCompSide = platform::SaturatedCast<int32_t>(v[2]);
            QueueAction(ActNoseCompOn, Run.ExecLine, 0.0);
            break;
        default:
            break; // not ours: skipped without values
        }
    }
    clearList();
    return true;
}
