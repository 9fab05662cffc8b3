// Resuming a held program and running it backwards.
//
// A Feed hold brings the machine to rest inside a move. Cycle Start then finishes
// exactly the rest of that move: the planner's own segment runs on from where it
// stopped, at its own speed and acceleration, and the interpreter goes on from the
// segment's end in the modal state the held line left (the interpreter reads ahead of
// the motion, so at the hold it stands some lines further on). Reverse run walks the
// display list backwards from where the machine stands, one recorded move at a time.
#include "engine/MotionEngine.h"

#include "platform/core/NumberText.h"
#include "platform/core/UiThread.h"

#include "engine/StandingState.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace
{
// How close a recorded end must lie to where the machine stands to be that point
// (current units). The records and the planner come from the same numbers; a display
// list of another program, or of this one under other offsets, misses by far more.
constexpr double SamePoint = 0.0001;
// How far the machine may stand from the record the reverse run expects it on: the
// 4-decimal words of reversed incremental lines add up.
constexpr double OnRecord = 0.01;

// Another program's drawing, or this one's under offsets changed since it was drawn.
constexpr const char* NotOnTheToolPath =
    " Reverse run: the tool path does not match the machine position. Regenerate it. ";

bool Near(const double a[6], const double b[6], double tolerance)
{
    for (int i = 0; i < 6; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tolerance)) return false;
    return true;
}

// The largest axis difference.
double Apart(const double a[6], const double b[6])
{
    double d = 0;
    for (int i = 0; i < 6; ++i)
        d = std::max(d, std::fabs(a[i] - b[i]));
    return std::isfinite(d) ? d : INFINITY;
}
} // namespace

// ---------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------

void RecoveryState::ForgetHold()
{
    Held.clear();
    Forward.clear();
    Backward.clear();
    HeldModesKnown = false;
    HeldBeforeKnown = false;
    HeldState = {};
    HeldBeforeState = {};
    Inside = false;
}

const LineModes* RecoveryState::LineOfSerial(uint64_t serial) const
{
    for (int k = 1; k <= HistoryCount; ++k)
    {
        const LineModes& m = History[static_cast<size_t>((HistoryNext - k + HistorySize) % HistorySize)];
        if (m.FirstSerial <= serial) return &m;
    }
    return nullptr;
}

const LineModes* RecoveryState::NewestOf(int32_t line, const LineModes** before) const
{
    *before = nullptr;
    for (int k = 1; k <= HistoryCount; ++k)
    {
        const LineModes& m = History[static_cast<size_t>((HistoryNext - k + HistorySize) % HistorySize)];
        // Not run since the last Cycle Start: an entry of an earlier run holds the state of
        // another time. A run taken up where it stood goes on from its own lines.
        if (m.Line == -1 && !m.TakenUp) return nullptr;
        // A line typed or handed over while the run stood carries a line number of the
        // program (the one shown), not the program's line.
        if (m.Line != line || !m.OfRun) continue;
        if (k < HistoryCount)
            *before = &History[static_cast<size_t>((HistoryNext - k - 1 + HistorySize) % HistorySize)];
        return &m;
    }
    return nullptr;
}

const LineModes* RecoveryState::BeforeLastRunOf(int32_t line) const
{
    bool seen = false;
    for (int k = 1; k <= HistoryCount; ++k)
    {
        const LineModes& m = History[static_cast<size_t>((HistoryNext - k + HistorySize) % HistorySize)];
        if (m.Line == line)
            seen = true;
        else if (seen)
            return &m;
    }
    return nullptr;
}

int32_t RecoveryState::CompensationStartOf(int32_t line) const
{
    auto entry = [&](int k) -> const LineModes&
    { return History[static_cast<size_t>((HistoryNext - k + HistorySize) % HistorySize)]; };
    int k = 1;
    while (k <= HistoryCount && entry(k).Line != line)
        ++k;
    if (k > HistoryCount || entry(k).CompSide == 0) return -1;
    for (; k < HistoryCount; ++k)
        if (entry(k + 1).CompSide == 0) return entry(k).Line;
    return -1;
}

const LineModes* RecoveryState::EntryBefore(const LineModes* entry) const
{
    const ptrdiff_t at = entry - History.data();
    if (at < 0 || at >= HistorySize) return nullptr;
    // How far back from the newest entry it lies: the entry before it must be kept too.
    const int back = (HistoryNext - static_cast<int>(at) + HistorySize - 1) % HistorySize + 1;
    if (back >= HistoryCount) return nullptr;
    return &History[static_cast<size_t>((at - 1 + HistorySize) % HistorySize)];
}

void RecoveryState::ForgetResume()
{
    ResumeLine = -1;
    ResumeState = {};
    ResumeModesKnown = false;
    ResumeInCompensation = false;
    CompensationFrom = -1;
    ResumeFromMachine = false;
    StartPending = false;
    RestPending = RestKnown = false;
    RestLine = -1;
}

LineModes& RecoveryState::NextEntry()
{
    const size_t at = static_cast<size_t>(HistoryNext);
    LineModes& m = History[at];
    // The oldest entry's change leads back to a record no entry keeps any more.
    ChangeBytes -= Changes[at].Bytes();
    Changes[at] = {};
    HistoryNext = (HistoryNext + 1) % HistorySize;
    if (HistoryCount < HistorySize) ++HistoryCount;
    // The new entry's change is taken at the next look; the entry before it keeps its own.
    if (Looked) ChangesKept = std::min(ChangesKept + 1, HistoryCount - 1);
    KeepChangesWithin();
    return m;
}

void RecoveryState::KeepChangesWithin()
{
    // The oldest change still kept is the first given up. The newest entry's change is
    // still being taken: it stays.
    while (ChangeBytes > ChangeBudget && ChangesKept > 1)
    {
        const int back = ChangesKept - 1;
        const size_t at = static_cast<size_t>((HistoryNext - 1 - back + 2 * HistorySize) % HistorySize);
        ChangeBytes -= Changes[at].Bytes();
        Changes[at] = {};
        --ChangesKept;
    }
}

void RecoveryState::Look(const InterpSetup& now, const InterpreterHost& host)
{
    if (!Looked)
    {
        Looked = std::make_unique<InterpSetup>(now);
        LookedHost = host;
        ChangesKept = 0;
        return;
    }
    if (HistoryCount == 0)
    {
        *Looked = now;
        LookedHost = host;
        return;
    }
    RecordChange& c = Changes[static_cast<size_t>((HistoryNext - 1 + HistorySize) % HistorySize)];
    const size_t before = c.Bytes();
    TakeRecordChange(c.Runs, reinterpret_cast<uint8_t*>(Looked.get()), reinterpret_cast<const uint8_t*>(&now),
                     sizeof(InterpSetup));
    if (const uint64_t members = HostMembersChanged(LookedHost, host))
    {
        // Only the first value of a member since the entry's line was read is its value
        // before; later looks add the members that changed since.
        if (!c.Host) c.Host = std::make_unique<InterpreterHost>(LookedHost);
        CopyHostMembers(members & ~c.HostMembers, *c.Host, LookedHost);
        c.HostMembers |= members;
        CopyHostMembers(members, LookedHost, host);
    }
    ChangeBytes += c.Bytes() - before;
    KeepChangesWithin();
}

KeptState RecoveryState::StateAfter(const LineModes* entry) const
{
    KeptState s;
    const ptrdiff_t at = entry ? entry - History.data() : -1;
    if (at < 0 || at >= HistorySize || !Looked)
    {
        s.Why = "its line is no longer in the history of the last " + std::to_string(HistorySize) + " lines";
        return s;
    }
    s.Line = entry->Line;
    const int back = (HistoryNext - 1 - static_cast<int>(at) + 2 * HistorySize) % HistorySize;
    if (back >= HistoryCount)
    {
        s.Why = "its line is no longer in the history of the last " + std::to_string(HistorySize) + " lines";
        return s;
    }
    if (back > ChangesKept)
    {
        s.Why = "the history keeps the changes of the last " + std::to_string(ChangesKept) + " lines only (" +
                std::to_string(ChangeBudget >> 10) + " kB), and " + std::to_string(back) +
                " lines were read after it";
        return s;
    }
    auto setup = std::make_shared<InterpSetup>(*Looked);
    auto host = std::make_shared<InterpreterHost>(LookedHost);
    // Newest first: a byte two lines changed gets the value from before the older one.
    for (int k = 0; k < back; ++k)
    {
        const RecordChange& c =
            Changes[static_cast<size_t>((HistoryNext - 1 - k + 2 * HistorySize) % HistorySize)];
        UndoRecordChange(c.Runs, reinterpret_cast<uint8_t*>(setup.get()), sizeof(InterpSetup));
        if (c.Host) CopyHostMembers(c.HostMembers, *host, *c.Host);
    }
    s.Setup = std::move(setup);
    s.Host = std::move(host);
    s.ProgrammedFeed = entry->ProgrammedFeed;
    s.Known = true;
    return s;
}

namespace
{
struct RunHead
{
    uint32_t Offset;
    uint32_t Length;
};
// Equal bytes shorter than this between two changed ones join their runs: a run's head
// costs as much.
constexpr size_t JoinGap = sizeof(RunHead);
constexpr size_t LookBlock = 64;
} // namespace

void TakeRecordChange(std::vector<uint8_t>& runs, uint8_t* was, const uint8_t* now, size_t size)
{
    size_t i = 0;
    while (i < size)
    {
        // Whole blocks alike are passed over: most of the record (the parameters) stays.
        const size_t n = std::min(LookBlock, size - i);
        if (std::memcmp(was + i, now + i, n) == 0)
        {
            i += n;
            continue;
        }
        while (was[i] == now[i])
            ++i;
        const size_t start = i;
        size_t end = i + 1, alike = 0;
        for (size_t k = end; k < size && alike < JoinGap; ++k)
        {
            if (was[k] != now[k])
            {
                end = k + 1;
                alike = 0;
            }
            else
                ++alike;
        }
        const RunHead head{static_cast<uint32_t>(start), static_cast<uint32_t>(end - start)};
        const size_t at = runs.size();
        runs.resize(at + sizeof head + head.Length);
        std::memcpy(runs.data() + at, &head, sizeof head);
        std::memcpy(runs.data() + at + sizeof head, was + start, head.Length);
        std::memcpy(was + start, now + start, head.Length);
        i = end;
    }
}

void UndoRecordChange(const std::vector<uint8_t>& runs, uint8_t* record, size_t size)
{
    // The runs of one look are apart; a later look's runs may cover an earlier one's
    // bytes, so the later ones are undone first.
    std::vector<size_t> heads;
    for (size_t at = 0; at + sizeof(RunHead) <= runs.size();)
    {
        RunHead head;
        std::memcpy(&head, runs.data() + at, sizeof head);
        heads.push_back(at);
        at += sizeof head + head.Length;
    }
    for (auto it = heads.rbegin(); it != heads.rend(); ++it)
    {
        RunHead head;
        std::memcpy(&head, runs.data() + *it, sizeof head);
        if (size_t(head.Offset) + head.Length > size || *it + sizeof head + head.Length > runs.size())
            continue;
        std::memcpy(record + head.Offset, runs.data() + *it + sizeof head, head.Length);
    }
}

void RecoveryState::FeedSetBy(int32_t line, double programmedFeed)
{
    if (HistoryCount == 0) return;
    LineModes& m = History[static_cast<size_t>((HistoryNext - 1 + HistorySize) % HistorySize)];
    if (m.Line == line) m.ProgrammedFeed = programmedFeed;
}

int32_t RecoveryState::ProgramIndex(const std::string& path)
{
    if (Programs.empty() || Programs.back() != path)
    {
        for (size_t i = 0; i < Programs.size(); ++i)
            if (Programs[i] == path) return static_cast<int32_t>(i);
        Programs.push_back(path);
    }
    return static_cast<int32_t>(Programs.size() - 1);
}

// ---------------------------------------------------------------------------
// What each line leaves
// ---------------------------------------------------------------------------

bool MotionEngine::KeepsLineHistory() const
{
    // A drawing and a simulation read the program on a record of their own and hold no run
    // to take up: their lines are not the machine's.
    return !ToolPathRegenerating && !Block.SimulationRun;
}

void MotionEngine::LookAtRecord()
{
    if (KeepsLineHistory()) Recovery.Look(Setup, InterpHost);
}

void MotionEngine::RememberLineModes(int32_t line, uint64_t firstSerial, bool takenUp)
{
    if (!KeepsLineHistory()) return;
    // The state where a run starts is the record as it is now: what changed since the last
    // line was read is that line's.
    if (line == -1) LookAtRecord();
    LineModes& m = Recovery.NextEntry();
    m.Line = line;
    m.TakenUp = takenUp ? 1 : 0;
    m.OfRun = RunInForce.CommandsOfRun || line == -1 ? 1 : 0;
    m.FirstSerial = firstSerial;
    m.ActiveMotion = Setup.ActiveMotion;
    m.CompSide = Setup.CompSide;
    m.ProgrammedFeed = ProgrammedFeed;
    m.Program = Recovery.ProgramIndex(Job.ProgramFileName);
    m.CallDepth = std::clamp<int32_t>(CallDepth, 0, MaxCallDepth);
    m.Frames.resize(static_cast<size_t>(m.CallDepth));
    for (int32_t i = 0; i < m.CallDepth; ++i)
        m.Frames[static_cast<size_t>(i)] = {CallStack[static_cast<size_t>(i)].File,
                                            CallStack[static_cast<size_t>(i)].ReturnLine,
                                            CallStack[static_cast<size_t>(i)].IsFile};
}

KeptState MotionEngine::StateAfterEntry(const LineModes* entry)
{
    LookAtRecord();
    return Recovery.StateAfter(entry);
}

void MotionEngine::PutBackRunState(const KeptState& kept, int32_t line)
{
    RecoveryState& r = Recovery;
    if (!kept.Known)
    {
        r.StateMissing = kept.Why;
        r.StateMissingLine = line;
        return;
    }
    // What the run stood in: the copy taken when it stood, else the record as the last line
    // left it. A byte the run's own lines changed since the kept state goes back; one
    // someone else changed since the run stood stays as they left it, for Cycle Start to
    // judge.
    LookAtRecord();
    const bool taken = Standing.Taken && Standing.Setup;
    InterpSetup& stood = taken ? *Standing.Setup : *r.Looked;
    const bool counts = RunInForce.Armed;
    const RunOffsets::Set offsetsBefore = counts ? OffsetsInForceNow() : RunOffsets::Set{};
    auto* now = reinterpret_cast<uint8_t*>(&Setup);
    auto* was = reinterpret_cast<uint8_t*>(&stood);
    const auto* back = reinterpret_cast<const uint8_t*>(kept.Setup.get());
    // The history takes what changed between two lines as the later line's, so an offset
    // stored while the run went on (a DRO, a table) would be put back as if a line had set
    // it: the offsets' bytes go back only while the offsets in force are the ones the run
    // counts on, all its own (a G92 or G10 read ahead of the stand). Otherwise they stay, and
    // the run's offsets rule judges them in millimetres.
    static const std::vector<uint8_t> offsetBytes = []
    {
        std::vector<uint8_t> mask(sizeof(InterpSetup), 0);
        for (const StandField& f : StandFields())
            if (f.Rule == StandRule::Offsets)
                std::fill_n(mask.begin() + ptrdiff_t(f.Offset), f.Size, uint8_t{1});
        const size_t params = offsetof(InterpSetup, Params);
        for (int n = 0; n < kParamCount; ++n)
            if (ParameterIsOffset(n))
                std::fill_n(mask.begin() + ptrdiff_t(params + size_t(n) * sizeof(double)), sizeof(double),
                            uint8_t{1});
        return mask;
    }();
    const bool offsetsOfRun = counts && RunOffsetsChange().empty();
    for (size_t i = 0; i < sizeof(InterpSetup); ++i)
        if (back[i] != was[i] && (!offsetBytes[i] || offsetsOfRun))
        {
            if (now[i] == was[i]) now[i] = back[i];
            if (taken) was[i] = back[i];
        }
    InterpreterHost stoodHost = taken ? Standing.Host : r.LookedHost;
    PutBackHostMembers(InterpHost, stoodHost, *kept.Host);
    if (taken) Standing.Host = stoodHost;
    const double stoodFeed = taken ? Standing.ProgrammedFeed : ProgrammedFeed;
    if (kept.ProgrammedFeed != stoodFeed && ProgrammedFeed == stoodFeed)
    {
        ProgrammedFeed = kept.ProgrammedFeed;
        RestoreProgrammedFeed();
    }
    if (taken) Standing.ProgrammedFeed = kept.ProgrammedFeed;
    // Offsets a line read ahead put in force go with it: the run counts on the ones its
    // line stood in.
    if (counts)
    {
        const RunOffsets::Set after = OffsetsInForceNow();
        for (size_t i = 0; i < after.size(); ++i)
            RunInForce.Expected[i] += after[i] - offsetsBefore[i];
    }
    r.StateMissing.clear();
    r.StateMissingLine = -1;
}

// The program, its subroutine calls and the modal state of the held line come back,
// so that the lines after it run as they would have without the hold.
void MotionEngine::RestoreHeldProgram()
{
    if (!Recovery.HeldModesKnown) return;
    const LineModes& m = Recovery.HeldModes;
    if (m.Program >= 0 && static_cast<size_t>(m.Program) < Recovery.Programs.size())
    {
        const std::string& path = Recovery.Programs[static_cast<size_t>(m.Program)];
        if (path != Job.ProgramFileName && !path.empty())
        {
            const int32_t line = Block.ProgramLine;
            if (!LoadProgramText(path))
            {
                SetStatus("Cannot Load original File");
                Recovery.HeldModesKnown = false;
                return;
            }
            Block.ProgramLine = Block.CurrentLine = line;
        }
    }
    CallDepth = m.CallDepth;
    for (int32_t i = 0; i < m.CallDepth; ++i)
    {
        const LineModes::Frame& f = m.Frames[static_cast<size_t>(i)];
        CallStack[static_cast<size_t>(i)] = {f.File, f.ReturnLine, f.IsFile};
    }
}

void MotionEngine::RestoreHeldLineModes()
{
    if (Recovery.HeldModesKnown) PutBackRunState(Recovery.HeldState, Recovery.HeldModes.Line);
}

// A hold has come to rest (or a Stop ends it): the record goes back to the state the run
// goes on in, whatever the lines read ahead of the motion changed. The held line's rest is
// finished from its own segment and the run goes on after it, in the state it left; a
// canned cycle taken up, or the held line read again, reads the state the line before left.
void MotionEngine::PutBackHeldState(bool lineReadAgain)
{
    RecoveryState& r = Recovery;
    if (Run.HeldInReverse || !RunInForce.Armed) return;
    const int32_t line = MotionHost.StoppedLine;
    if (!r.HeldModesKnown)
    {
        r.StateMissing = "the held line is no longer in the history of the last " +
                         std::to_string(RecoveryState::HistorySize) + " lines";
        r.StateMissingLine = line;
        return;
    }
    if (lineReadAgain || HeldInCycle())
    {
        if (!r.HeldBeforeKnown)
        {
            r.StateMissing = "the line before the held line is no longer in the history";
            r.StateMissingLine = line;
            return;
        }
        PutBackRunState(r.HeldBeforeState, line);
    }
    else
        PutBackRunState(r.HeldState, line);
}

bool MotionEngine::RunsOnFromMachine(int32_t activeMotion) const
{
    const bool cycle = activeMotion == G73 || (activeMotion >= G81 && activeMotion <= G89);
    return activeMotion == G2 || activeMotion == G3 || (cycle && MillMachine);
}

bool MotionEngine::HeldInCycle() const
{
    const RecoveryState& r = Recovery;
    return !Run.HeldInReverse && (MotionHost.ResumeInSegment || Run.StoppedMidRun) && r.HeldModesKnown &&
           r.HeldBeforeKnown && r.HeldModes.ActiveMotion != G2 && r.HeldModes.ActiveMotion != G3 &&
           RunsOnFromMachine(r.HeldModes.ActiveMotion);
}

// A hold inside a canned-cycle block: the rest of the move it stopped in would leave
// the cycle's other moves undone, and its line run again from where the machine stands
// would take that level as the one to return to. The block runs again from where it
// started, in the state the line before it left, leaving the hole the machine stands in
// first (the interpreter, StartResumedLine).
void MotionEngine::TakeUpHeldCycle()
{
    RecoveryState& r = Recovery;
    Block.ProgramLine = Block.CurrentLine = r.HeldModes.Line;
    MotionHost.ResumeInSegment = 0;
    PutBackRunState(r.HeldBeforeState, r.HeldModes.Line);
    if (r.HeldBeforeState.Known)
    {
        const InterpSetup& s = *r.HeldBeforeState.Setup;
        const double start[6] = {s.PosX, s.PosY, s.PosZ, s.PosA, s.PosB, s.PosC};
        std::copy(start, start + 6, r.StartOfLine);
        r.StartPending = true;
    }
    r.ForgetHold();
}

// A Feed hold once everything fed was planned, while the last line read waits to plan
// its moves (a switch between feed and rapid waits for the motion before it to end): the
// line is read again when the run goes on, in the state the line before it left; a
// canned-cycle block goes on from where the machine comes to rest, as after a Stop.
void MotionEngine::KeepLineNotPlanned(int32_t line)
{
    RecoveryState& r = Recovery;
    if (line != Run.ExecLine || line < 0) return;
    const LineModes* before = nullptr;
    const LineModes* own = r.NewestOf(line, &before);
    if (own == nullptr) return;
    r.ForgetResume();
    r.ResumeLine = line;
    r.ResumeState = StateAfterEntry(before);
    r.ResumeModesKnown = r.ResumeState.Known;
    r.ResumeFromMachine =
        own->ActiveMotion != G2 && own->ActiveMotion != G3 && RunsOnFromMachine(own->ActiveMotion);
    PutBackRunState(r.ResumeState, line);
}

// The run starts with a line kept that goes on from where the machine stands: the
// interpreter computes it from the point it started at, as it did the first time.
void MotionEngine::StartResumedLine()
{
    RecoveryState& r = Recovery;
    if (!r.StartPending) return;
    r.StartPending = false;
    if (!Planner.IsDone() || !RingEmpty(Block)) return;
    ResyncPosition();
    ResumeFrom[0] = Setup.PosX, ResumeFrom[1] = Setup.PosY, ResumeFrom[2] = Setup.PosZ;
    ResumingLine = 1;
    Setup.PosX = r.StartOfLine[0], Setup.PosY = r.StartOfLine[1], Setup.PosZ = r.StartOfLine[2];
    Setup.PosA = r.StartOfLine[3], Setup.PosB = r.StartOfLine[4], Setup.PosC = r.StartOfLine[5];
}

// ---------------------------------------------------------------------------
// After a hold
// ---------------------------------------------------------------------------

// The planner has brought a hold to rest: keep the segments it stopped part way and
// the state of the line they belong to.
void MotionEngine::TakeHold()
{
    RecoveryState& r = Recovery;
    r.ForgetHold();
    r.DisplayKnown = false;
    for (int i = 0; i < Planner.HeldSegmentCount(); ++i)
        r.Held.push_back(Planner.HeldSegmentAt(i));
    // Every move stopped short is finished on Cycle Start, however little of it is left.
    MotionHost.ResumeInSegment = r.Held.empty() ? 0 : 1;
    if (const LineModes* m = r.LineOfSerial(Planner.HeldSegment().serial))
    {
        r.HeldModes = *m;
        r.HeldModesKnown = true;
        r.HeldState = StateAfterEntry(m);
        if (const LineModes* before = r.EntryBefore(m))
        {
            r.HeldBefore = *before;
            r.HeldBeforeKnown = true;
            r.HeldBeforeState = StateAfterEntry(before);
        }
    }
    Block.ProgramLine = Block.CurrentLine = MotionHost.StoppedLine;
}

// A record's end in program coordinates: the records hold the machine position less
// the tool offsets, on a mill with the work offsets of X, Y and Z.
void MotionEngine::RecordEnd(const DisplayRecord& r, double out[6]) const
{
    const double end[6] = {r.EndX, r.EndY, r.EndZ, r.EndA, r.EndB, r.EndC};
    for (int i = 0; i < 6; ++i)
        out[i] = end[i] - (MillMachine && i < 3 ? Setup.TotalOffset[i] : 0.0);
}

// A record that can be moved to: read from the file (a missing or short file reads as
// zeros), finite, of this program's lines, and an arc with a plane to turn in.
bool MotionEngine::RecordUsable(int32_t index, DisplayRecord* out)
{
    if (index < 0 || index >= DisplayRecordCount) return false;
    Display.GetRecord(out, index);
    const double v[] = {out->EndX,      out->EndY,      out->EndZ,    out->EndA,    out->EndB,
                        out->EndC,      out->CentreX,   out->CentreY, out->CentreZ, out->Normal[0],
                        out->Normal[1], out->Normal[2], out->Turn};
    for (double x : v)
        if (!std::isfinite(x)) return false;
    if (out->LineNumber < 0 || out->LineNumber > Job.LastLine) return false;
    if (out->MoveKind == 0)
    {
        const double n = std::hypot(out->Normal[0], out->Normal[1], out->Normal[2]);
        if (std::fabs(n - 1.0) > 1e-6 || out->Turn == 0.0) return false;
    }
    return true;
}

// The display list can be walked: drawn to its end, written and read back.
bool MotionEngine::DisplayListReady(std::string* why)
{
    if (ToolPathRegenerating || !ToolPathReady || Display.WriterOpen())
    {
        *why = " Reverse run: the tool path is still being drawn. ";
        return false;
    }
    DisplayRecord r{};
    if (DisplayRecordCount <= 0 || !RecordUsable(0, &r) || !RecordUsable(DisplayRecordCount - 1, &r))
    {
        *why = " Reverse run: the tool path file Display.dat is missing or damaged. Reload the program. ";
        return false;
    }
    return true;
}

// Finds where the machine stands in the display list after a hold (or, with no hold,
// after a run that stopped between lines): inside the record of the held line whose end
// is the end of the held move, or on the end of the record of the line that stopped,
// or of the line before the one to run next.
MotionEngine::Located MotionEngine::LocateInDisplayList(int32_t line)
{
    RecoveryState& r = Recovery;
    r.DisplayKnown = false;
    r.Inside = !r.Forward.empty();
    double target[6];
    if (r.Inside)
    {
        std::copy(r.Forward.back().endPose, r.Forward.back().endPose + 6, target);
        target[AxisX] -= Setup.ToolOffsetX;
        target[AxisZ] -= Setup.ToolLengthZ;
    }
    else
    {
        const double p[6] = {Setup.PosX, Setup.PosY, Setup.PosZ, Setup.PosA, Setup.PosB, Setup.PosC};
        std::copy(p, p + 6, target);
    }
    // Of the line's records, the one that ends nearest the point (moves can be shorter
    // than the tolerance); the first of equals. Only the line's records and the one
    // before each run of them are measured: the search runs in a tick.
    auto atTarget = [&](const DisplayRecord& d, double* apart)
    {
        double end[6];
        RecordEnd(d, end);
        *apart = Apart(end, target);
        return *apart <= SamePoint;
    };
    int32_t found = -1, before = -1;
    double nearest = INFINITY, apart = 0;
    bool lineSeen = false;
    DisplayRecord rec{}, previous{};
    previous.LineNumber = -1;
    for (int32_t i = 0; i < DisplayRecordCount; previous = rec, ++i)
    {
        Display.GetRecord(&rec, i);
        if (rec.LineNumber != line) continue;
        lineSeen = true;
        // Standing on the end of the move before the line's first one: a hold between
        // lines, or a run that stopped before the line.
        if (!r.Inside && before < 0 && i > 0 && previous.LineNumber != line && atTarget(previous, &apart))
            before = i - 1;
        if (atTarget(rec, &apart) && (found < 0 || apart < nearest))
        {
            found = i;
            nearest = apart;
            if (apart == 0.0) break;
        }
    }
    // Failing both, the last move of an earlier line that ends there.
    if (found < 0 && before < 0 && !r.Inside)
        for (int32_t i = DisplayRecordCount - 1; i >= 0 && found < 0; --i)
        {
            Display.GetRecord(&rec, i);
            if (rec.LineNumber < line && atTarget(rec, &apart)) found = i;
        }
    if (!r.Inside && before >= 0 && (found < 0 || Run.HeldInReverse)) found = before;
    DisplayRecord check{};
    if (found < 0 || !RecordUsable(found, &check))
        return lineSeen ? Located::NotWhereTheMachineIs : Located::NoLine;
    r.DisplayIndex = found;
    r.DisplayKnown = true;
    return Located::Found;
}

void MotionEngine::FindRecoveryPoint(int32_t line)
{
    DriverBlock& b = Block;
    PrepareRecovery(0);
    RestoreHeldProgram();
    b.ProgramLine = b.CurrentLine = line;
    if (LocateInDisplayList(line) != Located::Found)
    {
        // The move is still finished from the planner's own segment, and the run goes on
        // as it would: only a reverse run has nothing to go back along, and it says so
        // when it is asked for.
        Run.ReverseRun = 0;
        return;
    }
    if (!Recovery.Inside) Run.StoppedByCommand = 1;
}

// The ways on from the stop point and back: a hold in a reverse run stopped on the way
// back, so its own segments lead back and their reverse on.
void MotionEngine::PrepareRecovery(int32_t)
{
    RecoveryState& r = Recovery;
    r.Forward.clear();
    r.Backward.clear();
    if (r.Held.empty()) return;
    Run.StoppedByCommand = 0;
    std::vector<TrajectorySegment>& same = Run.HeldInReverse ? r.Backward : r.Forward;
    std::vector<TrajectorySegment>& other = Run.HeldInReverse ? r.Forward : r.Backward;
    same = r.Held;
    for (auto it = r.Held.rbegin(); it != r.Held.rend(); ++it)
    {
        TrajectorySegment back;
        if (ReverseSegment(&back, &*it) != 0) continue;
        other.push_back(back);
    }
    for (TrajectorySegment& s : r.Forward)
        TrajectorySegment::RestartFromRest(&s);
    for (TrajectorySegment& s : r.Backward)
        TrajectorySegment::RestartFromRest(&s);
}

int MotionEngine::ReverseSegment(TrajectorySegment* out, const TrajectorySegment* in)
{
    return TrajectorySegment::Reverse(in, out);
}

// Hands segments built from a hold to the planner, standing where the machine stands,
// and leaves the interpreter at their end. False when the planner refused one.
bool MotionEngine::RunHeldSegments(std::vector<TrajectorySegment>& segments, bool rapid)
{
    if (segments.empty()) return true;
    double scale = Planner.GetVelocityScale();
    if (rapid && scale > 1.0) scale = 1.0; // an override never speeds a rapid up
    for (TrajectorySegment& s : segments)
    {
        s.feedScale = scale;
        if (!Planner.Enqueue(s)) return false;
    }
    RapidMode = rapid;
    const double* end = segments.back().endPose;
    SetLastTarget(end[0], end[1], end[2], end[3], end[4], end[5]);
    SetInterpreterPosition(end);
    if (!BuiltInDriver) DeviceIdle = 0;
    return true;
}

// Cycle Start after a hold inside a move: the rest of the move, from where the machine
// stands to where the move ends; the program then goes on from the end of the held line
// in the state that line left.
bool MotionEngine::RecoveryLine(int32_t, std::string* out)
{
    RecoveryState& r = Recovery;
    *out = " ";
    MotionHost.ResumeInSegment = 0;
    RestoreHeldLineModes();
    const bool rapid = r.HeldModesKnown ? r.HeldModes.ActiveMotion == G0 : RapidMode;
    if (!RunHeldSegments(r.Forward, rapid))
    {
        SetStatus("The rest of the held move could not be planned. ");
        Block.RunState = RunIdle;
    }
    r.ForgetHold();
    r.DisplayKnown = false;
    return true;
}

// ---------------------------------------------------------------------------
// Reverse run
// ---------------------------------------------------------------------------

void MotionEngine::StartReverseRun()
{
    if (platform::CarryToUiThread([this] { StartReverseRun(); })) return;
    DriverBlock& b = Block;
    EmptySyncOutputQueue();
    if (!FileLoaded || b.ProgramLine < 0 || b.RunState != RunIdle) return;
    if (Setup.CompSide != 0)
    {
        SetStatus("No Reverse in G41/G42. ");
        return;
    }
    if (b.Emergency)
    {
        Refuse(Refusal::Emergency);
        return;
    }
    std::string why;
    if (!DisplayListReady(&why))
    {
        SetStatus(why);
        return;
    }
    // With no hold to start from, the machine stands between lines (single step, M0):
    // on the end of the last move before the line that runs next.
    if (!Recovery.DisplayKnown)
    {
        const Located where = LocateInDisplayList(b.ProgramLine);
        if (where == Located::NotWhereTheMachineIs)
        {
            SetStatus(NotOnTheToolPath);
            return;
        }
        if (where != Located::Found)
        {
            SetStatus(" Cannot find Recovery points. Solution too complex.");
            return;
        }
    }
    Run.ReverseRun = 1;
    CycleStart();
    if (b.RunState != RunRunning) Run.ReverseRun = 0;
}

// Ends the reverse run where it stands, saying why; the tick clears the reverse flag
// once the machine has come to rest.
void MotionEngine::EndReverse(const std::string& why, std::string* out)
{
    *out = " ";
    Block.RunState = RunIdle;
    Run.EndOfRun = 1;
    SetStatus(why);
}

// Builds the next move back: the rest of a held move back to its start, or the whole
// recorded move the machine stands at the end of, back to the end of the one before.
bool MotionEngine::ReverseLine(int32_t, std::string* out)
{
    DriverBlock& b = Block;
    RecoveryState& r = Recovery;
    *out = " ";
    const int32_t at = r.DisplayIndex;
    DisplayRecord here{};
    if (!r.DisplayKnown || !RecordUsable(at, &here))
    {
        EndReverse(" Cannot find Recovery points. Solution too complex.", out);
        return true;
    }

    // Back out of a held move: its own segments, turned round.
    if (r.Inside)
    {
        const bool rapid = here.RapidMove != 0;
        if (!r.Backward.empty() && !RunHeldSegments(r.Backward, rapid))
        {
            EndReverse("The way back of the held move could not be planned. ", out);
            return true;
        }
        const bool arc = !r.Backward.empty() && r.Backward.back().kind == TrajectorySegment::Circle;
        Setup.ActiveMotion = arc ? (r.Backward.back().circle.turns >= 1 ? G3 : G2) : (rapid ? G0 : G1);
        Setup.Incremental = here.AbsoluteDistance != 0 ? 0 : 1;
        MotionHost.ResumeInSegment = 0;
        r.ForgetHold();
        r.DisplayIndex = at - 1;
        b.ProgramLine = b.CurrentLine = here.LineNumber;
        if (r.DisplayIndex < 1) QueueAction(ActModeSwitch, Run.ExecLine, 0.0);
        if (r.DisplayIndex < 0) r.DisplayKnown = false;
        return true;
    }

    // The first recorded move: nothing before it to go back to.
    if (at < 1)
    {
        EndReverse("File Ended in Reverse. File rewound ", out);
        MotionHost.ResumeInSegment = 0;
        b.ProgramLine = b.CurrentLine = 0;
        return true;
    }
    DisplayRecord before{};
    if (!RecordUsable(at - 1, &before))
    {
        EndReverse(" Reverse run: the tool path file Display.dat is missing or damaged. Reload the program. ",
                   out);
        return true;
    }
    double from[6], to[6];
    RecordEnd(here, from);
    RecordEnd(before, to);
    const double standing[6] = {Setup.PosX, Setup.PosY, Setup.PosZ, Setup.PosA, Setup.PosB, Setup.PosC};
    if (!Near(from, standing, OnRecord))
    {
        EndReverse(NotOnTheToolPath, out);
        return true;
    }

    if (here.MoveKind == 1)
    {
        // A straight move back: an incremental move by its increment negated, an absolute
        // one to the end before it. The line names its distance mode, so that it goes
        // there whatever mode the program left, and leaves the mode the move was cut in
        // for a forward run that starts again from it.
        const bool absolute = here.AbsoluteDistance != 0;
        double word[6];
        for (int i = 0; i < 6; ++i)
            word[i] = absolute ? to[i] : to[i] - from[i];
        if (!MillMachine && Setup.DiameterMode) word[AxisX] *= 2.0;
        static const char Letters[] = "XYZABC";
        std::string text = std::string(absolute ? "G90 " : "G91 ") + (here.RapidMove ? "G0 " : "G1 ");
        for (int i = 0; i < 6; ++i)
            text += std::string(" ") + Letters[i] + platform::FormatFixed(word[i], 4);
        *out = text + " ";
        RawCoordinates = 1; // as recorded: no scaling, mirroring or rotation again
    }
    else if (RapidMode && !Planner.IsDone())
    {
        // Rapids and feeds never share the planner: the arc waits for the rapid to end.
        PendingRapidMode = false;
        QueueAction(ActModeSwitch, Run.ExecLine, 0.0);
        return true;
    }
    else if (!ReverseArc(here, to))
    {
        EndReverse(StatusLine(), out);
        return true;
    }
    r.DisplayIndex = at - 1;
    b.ProgramLine = b.CurrentLine = here.LineNumber;
    if (r.DisplayIndex < 1) QueueAction(ActModeSwitch, Run.ExecLine, 0.0);
    return true;
}

// The recorded arc back from its end to the end before it, about its own centre and
// turned the other way, planned as the arc command plans an arc of its radius. Rapids
// and feeds never share the planner: after a rapid the arc waits for it to end.
bool MotionEngine::ReverseArc(const DisplayRecord& arc, const double to[6])
{
    int plane = PlaneXY;
    const double nx = std::fabs(arc.Normal[0]), ny = std::fabs(arc.Normal[1]), nz = std::fabs(arc.Normal[2]);
    if (nx > ny && nx > nz)
        plane = PlaneYZ;
    else if (ny > nz)
        plane = PlaneXZ;
    double centre[3] = {arc.CentreX, arc.CentreY, arc.CentreZ};
    for (int i = 0; i < 3; ++i)
        centre[i] -= MillMachine ? Setup.TotalOffset[i] : 0.0;
    // The record holds the turn as it was cut; the arc command turns a lathe's arcs round
    // again when it reverses them.
    int turns = -static_cast<int>(arc.Turn);
    if (!MillMachine && ToolPost && TurnRevArc) turns = -turns;

    const int32_t savedPlane = ActivePlane;
    ActivePlane = plane;
    const uint64_t serial = Planner.AppendedCount();
    Planner.SetNextLineId(arc.LineNumber);
    Run.ExecLine = arc.LineNumber;
    bool ok = false;
    switch (plane)
    {
    case PlaneYZ:
        ok = ArcFeed(to[1], to[2], centre[1], centre[2], turns, to[0], to[3], to[4], to[5]);
        break;
    case PlaneXZ:
        ok = ArcFeed(to[0], to[2], centre[0], centre[2], turns, to[1], to[3], to[4], to[5]);
        break;
    default:
        ok = ArcFeed(to[0], to[1], centre[0], centre[1], turns, to[2], to[3], to[4], to[5]);
        break;
    }
    ActivePlane = savedPlane;
    if (!ok) return false;
    Setup.PosX = to[0], Setup.PosY = to[1], Setup.PosZ = to[2];
    Setup.PosA = to[3], Setup.PosB = to[4], Setup.PosC = to[5];
    Setup.ActiveMotion = turns >= 1 ? G3 : G2;
    Setup.Incremental = arc.AbsoluteDistance != 0 ? 0 : 1;
    RememberLineModes(arc.LineNumber, serial);
    return true;
}
