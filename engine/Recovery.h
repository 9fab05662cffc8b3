#pragma once
// What the engine keeps to resume a held program exactly and to run it backwards:
// the segments a Feed hold stopped part way and the ways from their stop points to
// their ends and back to their starts, where the machine stands in the display list,
// and, for every line executed lately, the state the program goes on with after it: the
// interpreter reads ahead of the motion, so at a hold its record is that of a later line.
// The history keeps, per line, the bytes of the interpreter's record the line changed
// with their values before it; the record as it stood after any kept line is the newest
// record with the later lines' changes undone.

#include "interpreter/InterpreterHost.h"
#include "motion/planner/TrajectorySegment.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One executed line of the history. Its state is the record the history rebuilds for it
// (RecoveryState::StateAfter); what is kept here finds lines and the program they ran in.
struct LineModes
{
    int32_t Line = -1;        // -1: where a Cycle Start began or took up a run
    uint8_t TakenUp = 0;      // a -1 entry of a run taken up where it stood
    uint8_t OfRun = 0;        // a line of the run's own (not one typed or handed over)
    uint64_t FirstSerial = 0; // the planner's serial of the line's first segment
    // What the line did, to tell lines apart: its motion mode and the compensation in
    // force after it.
    int32_t ActiveMotion = 0;
    int32_t CompSide = 0;
    double ProgrammedFeed = 0.0; // the engine's feed after it, units per second
    int32_t Program = 0;         // index into RecoveryState::Programs
    int32_t CallDepth = 0;
    struct Frame
    {
        std::string File;
        int32_t ReturnLine = 0;
        uint8_t IsFile = 0;
    };
    std::vector<Frame> Frames; // the subroutine calls in force, outermost first
};

// A state the run stood in, rebuilt whole from the history: the interpreter's record, its
// values beside the record and the engine's feed. Known false: the history no longer
// reaches it, and Why says so.
struct KeptState
{
    bool Known = false;
    int32_t Line = -1; // the entry it was rebuilt for
    std::string Why;
    std::shared_ptr<const InterpSetup> Setup;
    std::shared_ptr<const InterpreterHost> Host;
    double ProgrammedFeed = 0.0;
};

// The bytes of the record that changed between two looks at it, with the values they
// held at the first: runs of (offset, length, old bytes), in the order they were taken.
struct RecordChange
{
    std::vector<uint8_t> Runs;
    uint64_t HostMembers = 0;              // the host's members that changed, one bit each
    std::unique_ptr<InterpreterHost> Host; // their values before
    size_t Bytes() const { return Runs.size() + (Host ? sizeof(InterpreterHost) : 0); }
};
// Adds to change every byte in which now differs from was, with was's value, and makes
// was equal to now.
void TakeRecordChange(std::vector<uint8_t>& runs, uint8_t* was, const uint8_t* now, size_t size);
// Writes the old values of the runs back into a record of that size.
void UndoRecordChange(const std::vector<uint8_t>& runs, uint8_t* record, size_t size);

struct RecoveryState
{
    // -- After a hold --------------------------------------------------------------
    std::vector<TrajectorySegment> Held;     // stopped part way, in path order
    std::vector<TrajectorySegment> Forward;  // from the stop point on to the ends
    std::vector<TrajectorySegment> Backward; // from the stop point back to the starts
    LineModes HeldModes;                     // the held line
    bool HeldModesKnown = false;
    KeptState HeldState;  // the state after it
    LineModes HeldBefore; // the line before it
    bool HeldBeforeKnown = false;
    KeptState HeldBeforeState; // the state after that one: the held line read again reads it

    // -- Where the machine stands in the display list ---------------------------------
    // The record the next move backwards goes back over: the machine stands on its end,
    // or inside it when Inside is set (Backward then leads to its start).
    int32_t DisplayIndex = -1;
    bool DisplayKnown = false;
    bool Inside = false;

    // -- After a Stop or an emergency -------------------------------------------------
    // The run goes on with ResumeLine, the line the machine was executing, in the state
    // the line before it left (known when that line is still in the history), not in the
    // state of the lines read ahead of the motion. A line that ran under compensation
    // cannot go on uncompensated: Cycle Start refuses it while the program stands there.
    int32_t ResumeLine = -1;
    KeptState ResumeState;
    bool ResumeModesKnown = false;
    bool ResumeInCompensation = false;
    int32_t CompensationFrom = -1; // the line that turned that compensation on, -1 unknown
    // The line kept is an arc or a canned-cycle block: it goes on from where the machine
    // stands, computed from where it started (StartOfLine, the end of the line before).
    bool ResumeFromMachine = false;
    // Where the machine came to rest once the Stop or the emergency had done all it asks
    // (the ring run out, a Safe Z lift made), or where a Feed hold the Stop ended had left
    // it: the program goes on with RestLine from there only. Steps of each axis;
    // RestPending until the machine is at rest.
    bool RestPending = false;
    bool RestKnown = false;
    int32_t RestSteps[6] = {};
    int32_t RestLine = -1;
    // Where the machine came to rest under a Feed hold of the program, until the hold ends.
    bool HeldRestKnown = false;
    int32_t HeldRestSteps[6] = {};
    void ForgetResume();
    bool StartPending = false;
    double StartOfLine[6] = {};

    // -- The state of the lines executed lately ---------------------------------------
    static constexpr int HistorySize = 4096;
    std::vector<LineModes> History = std::vector<LineModes>(HistorySize);
    int HistoryNext = 0;               // where the next line's state goes
    int HistoryCount = 0;              // how many entries hold a line
    std::vector<std::string> Programs; // the program files the lines came from
    // Per entry, what changed of the record from the look before the entry's line was read
    // to the look before the next one (its commands and the actions they started count to
    // it): undone newest first, they lead back from the record looked at last.
    std::vector<RecordChange> Changes = std::vector<RecordChange>(HistorySize);
    std::unique_ptr<InterpSetup> Looked; // the record at the last look
    InterpreterHost LookedHost;
    // How many of the newest entries keep their change: the record after an entry further
    // back cannot be rebuilt. Bounded by ChangeBudget bytes, the oldest given up first.
    int ChangesKept = 0;
    size_t ChangeBytes = 0;
    size_t ChangeBudget = size_t{16} << 20;
    // A run that cannot be taken up: the state it stands in was not to be rebuilt (why),
    // and the line it would go on with. Said at Cycle Start until the run is given up.
    std::string StateMissing;
    int32_t StateMissingLine = -1;

    // The hold's data is spent: Cycle Start has used it, or a new run began.
    void ForgetHold();
    // The newest line whose segments include the one with this serial; null when the
    // line has left the history.
    const LineModes* LineOfSerial(uint64_t serial) const;
    // The newest entry of a line since the last Cycle Start and the entry before it (null
    // when the line has not run since).
    const LineModes* NewestOf(int32_t line, const LineModes** before) const;
    // The entry of what ran just before the line's last run, all the lines a macro of it
    // issued (they carry its number) counted in: its end is where the line began. Null
    // when the history does not reach back so far.
    const LineModes* BeforeLastRunOf(int32_t line) const;
    // The entry kept before one of the history's entries, null when none is kept.
    const LineModes* EntryBefore(const LineModes* entry) const;
    // The line that turned on the compensation in force after the newest entry of a
    // line: the first of the unbroken run of compensated entries ending there; -1 when
    // the history does not reach back to it.
    int32_t CompensationStartOf(int32_t line) const;
    // Keeps what a line left; the program's path is stored once while it stays the same.
    LineModes& NextEntry();
    // A look at the record: what changed since the last look goes to the newest entry.
    void Look(const InterpSetup& now, const InterpreterHost& host);
    // The state after a kept entry (look first: the newest entry's state is the record now).
    KeptState StateAfter(const LineModes* entry) const;
    // Keeps the changes within the budget, the oldest given up first.
    void KeepChangesWithin();
    // A line's own F word takes effect when its commands run, after its entry was made:
    // the newest entry, when it is that line's, takes the feed it set.
    void FeedSetBy(int32_t line, double programmedFeed);
    int32_t ProgramIndex(const std::string& path);
};
