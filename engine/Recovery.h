#pragma once
// What the engine keeps to resume a held program exactly and to run it backwards:
// the segments a Feed hold stopped part way and the ways from their stop points to
// their ends and back to their starts, where the machine stands in the display list,
// and, for every line executed lately, the modal state the program goes on with after
// it (the interpreter reads ahead of the motion, so at a hold its state is that of a
// later line).

#include "motion/planner/TrajectorySegment.h"

#include <cstdint>
#include <string>
#include <vector>

// The state a program line leaves for the lines after it.
struct LineModes
{
    int32_t Line = -1;
    uint64_t FirstSerial = 0; // the planner's serial of the line's first segment
    int32_t ActiveMotion = 0;
    int32_t Incremental = 0;
    double Feed = 0.0;           // the interpreter's
    double ProgrammedFeed = 0.0; // the engine's, units per second
    int32_t CompSide = 0;        // the cutter compensation in force after it
    double End[6] = {};          // the interpreter's position after it, program coordinates
    // The canned-cycle values in force after it: a cycle block with hole words alone
    // takes its levels from them.
    int32_t RetractMode = 0;
    double CannedClear = 0.0, CannedR = 0.0, CannedPeck = 0.0, CannedDwell = 0.0;
    double CannedI = 0.0, CannedJ = 0.0, CannedK = 0.0;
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

struct RecoveryState
{
    // -- After a hold --------------------------------------------------------------
    std::vector<TrajectorySegment> Held;     // stopped part way, in path order
    std::vector<TrajectorySegment> Forward;  // from the stop point on to the ends
    std::vector<TrajectorySegment> Backward; // from the stop point back to the starts
    LineModes HeldModes;                     // the state after the held line
    bool HeldModesKnown = false;
    LineModes HeldBefore; // the state the line before it left
    bool HeldBeforeKnown = false;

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
    LineModes ResumeModes;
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

    // -- The modal state of the lines executed lately -------------------------------
    static constexpr int HistorySize = 4096;
    std::vector<LineModes> History = std::vector<LineModes>(HistorySize);
    int HistoryNext = 0;               // where the next line's state goes
    int HistoryCount = 0;              // how many entries hold a line
    std::vector<std::string> Programs; // the program files the lines came from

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
    // A line's own F word takes effect when its commands run, after its entry was made:
    // the newest entry, when it is that line's, takes the feed it set.
    void FeedSetBy(int32_t line, double programmedFeed);
    int32_t ProgramIndex(const std::string& path);
};
