#pragma once
// The probe move's own record and the digitise file: where a G31 goes, where it
// started and in which direction, and the points recorded while a digitise file is
// open (those where the probe touched and those where it did not).

#include "engine/LineFile.h"
#include "platform/core/PlugInInterface.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The engine's wait-mask bit that holds the program while a probe move runs; the
// position resync clears it once the move has ended and its point is recorded.
inline constexpr uint64_t ProbeWaitMask = uint64_t{1} << CV_WAIT_PROBE_MOVE_BIT;
// An axis' probe latch before the driver latched it in this move (the plug-in interface's
// "none"): such an axis stood where it stands now when the probe touched.
inline constexpr int32_t ProbeNotLatched = -9999;

struct ProbeMove
{
    double EndPoint[6] = {};      // as programmed, work coordinates
    double MachineTarget[6] = {}; // the same point in machine coordinates
    int32_t Start[3] = {};        // X, Y, Z counts at the start
    double Direction[3] = {};     // target - start, steps
    double Theta = 0, Phi = 0;    // spherical angles of Direction
    double TipDiameter = 0;       // non-zero: the recorded point is corrected by half of it
    unsigned Moving = 0;          // bit per axis that the move drove (and the driver latches)

    // Feed Hold during a probe move: the move slows to rest (or does not begin) and waits for
    // Cycle Start, which starts it again from where it stands towards the same end point.
    // A touch while it slows down is its end, as in any probe move.
    enum class HoldState : uint8_t
    {
        None,
        Holding,  // held: slowing down, or at rest (Parked) waiting for Cycle Start
        Resuming, // Cycle Start came while it still slowed down: it starts again at rest
    };
    HoldState Hold = HoldState::None;
    // Between its start and its end (MotionEngine::EndProbeMove, which says how it ended).
    bool UnderWay = false;
    bool SoftLimitMet = false; // a soft limit held an axis of it
    bool Parked = false;       // held and at rest
    bool Restart = false;      // the next start takes a held move up again, at its own feed
    double Feed = 0;           // the feed the move runs at, units per second
};

// The digitise file and the points recorded while it is open. What became of the file
// (CV_DIGITISE_FILE_* of the plug-in header) is kept with the words the operator reads on it,
// from an open that failed or a write or close that failed until the next open.
class Digitiser
{
  public:
    using Point = std::array<double, 6>; // X, Y, Z and the work A, B, C

    // Creates the file for writing; false when it cannot be created.
    bool Open(const std::string& path);
    // Closes the file; false when what was written did not all reach the disk.
    bool Close();
    bool IsOpen() const { return File.IsOpen(); }
    // One point's line; false when it did not reach the file.
    bool Write(const std::string& line);
    const std::string& Path() const { return File.Path(); }
    int Error() const { return File.Error(); }
    std::string ErrorText() const { return File.ErrorText(); }
    bool Lost() const { return File.Place() != platform::FilePlace::AtName; }
    bool Deleted() const { return File.Place() == platform::FilePlace::Deleted; }
    // Where the file stands now, and the lines it holds there counted from the file (see
    // LineFile); also once it is closed.
    std::string WhereNow() const { return File.WhereNow(); }
    int64_t LinesOnDisk() const { return File.LinesOnDisk(); }
    void Clear();
    void Add(const Point& p, bool hit);

    std::vector<Point> Points, Misses;
    double Max[3] = {-9999, -9999, -9999};
    double Min[3] = {9999, 9999, 9999};
    int64_t Written = 0;    // lines in the file since it was opened
    bool Made = false;      // the last one asked for was made
    bool NotOnDisk = false; // its close failed: the disk may not hold what it seems to
    uint8_t Fault = CV_DIGITISE_FILE_SOUND;
    std::string FaultText;
    // The end of a program's run that can still be taken up (Stop, the emergency) closed the
    // file the run recorded into: the rest of it, from wherever it is taken up (the line kept,
    // run from here), has none until one is opened again. Forgotten when the run is given up
    // (Rewind, a run from the first line, a load or a close).
    bool ClosedUnderRun = false;

  private:
    LineFile File;
};
