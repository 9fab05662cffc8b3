#pragma once
// Probe's sequence object: turns the "&3d Probing" commands into probing sequences
// (a digitising scan, the centre of a hole, three jogged points and the circle
// through them) and advances them one step per host tick. It moves the machine only
// by handing G-code lines to the host and reads the host's fields to follow them.

#include "ProbeHost.h"
#include "ScanGrid.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace probe
{

struct ProbeSettings
{
    double Length = 10, Width = 10, XGrid = 1, YGrid = 1;
    double ProbeDepth = -1, Clearance = 0.1, FeedRate = 60, ProbeDia = 0, ProbeStuck = 0;
};

// The dialogs the sequences open (Qt in the plug-in, stand-ins in tests).
struct ProbeDialogs
{
    // The scan settings; false on Cancel. grid is the one grid increment shown.
    virtual bool ScanSettings(ProbeSettings& s, double& grid) = 0;
    // The start confirmation; true on Yes.
    virtual bool OkayToMove(const ProbeHost& host) = 0;
    // The circle's centre and radius; true when "Move Directly to x,y" closed it
    // (x and y then hold the values as the dialog holds them).
    virtual bool Center(double& x, double& y, double radius) = 0;
    // Runs work once the button codes handed to the host before it have run (the host runs a
    // plug-in's button after the call that pressed it).
    virtual void AfterHostButtons(std::function<void()> work) = 0;
    virtual ~ProbeDialogs() = default;
};

class MenuHandler
{
  public:
    static constexpr int ReservedIds = 10;
    static constexpr const char* MenuText = "&3d Probing";

    MenuHandler(const ProbeHost& host, ProbeDialogs& dialogs) : Host(host), Dialogs(dialogs) {}
    ~MenuHandler();
    MenuHandler(const MenuHandler&) = delete;
    MenuHandler& operator=(const MenuHandler&) = delete;

    // Builds the menu on the reserved ids; false (after the box) when there were none.
    bool BuildMenu();
    // A menu command (an id in the reserved range).
    void OnCommand(int id);
    // Notify(-1).
    void Cancel();
    // Feed Hold while a sequence moves the machine (the host's Notify 8): nothing more is handed
    // over until Cycle Start (Notify 9) takes the sequence up again.
    void Hold();
    void Resume();
    // One step of the running sequence (the plug-in's Update).
    void Step();

    int State = 0;
    int FirstId = -1;
    ProbeSettings Settings;

    double TargetX = 0, TargetY = 0;
    double BackX = 0, BackY = 0;
    int BackCount = 0;
    // The scan's grid, and where its walk stands (the target); the walk is done once it has
    // left the grid.
    ScanGrid Grid;
    SpiralWalk Walk;
    bool WalkDone = false;
    double Point[3][3] = {};
    bool Recorded[3] = {};
    int PointIndex = 0;
    double HoleStart = 0, FirstEdge = 0, SecondEdge = 0, HoleCentre = 0;

    // Steps (host ticks) a probe move may wait with the machine standing still before the
    // status line says that it does not end.
    static constexpr int StillTicksBeforeNotice = 50;
    static constexpr const char* MoveNotEndingText =
        "Probe move has not ended and the machine stands still: Stop cancels the sequence.";
    static constexpr const char* StuckText =
        "Probe stuck above the stuck height: the scan goes on once the probe is free. Stop cancels it.";
    static constexpr const char* HeldText =
        "Probe sequence held: Cycle Start goes on with it, Stop cancels it.";
    // A grid move that ends short of where it was sent (a soft limit held it) is sent again
    // this many times before its grid point is given up as not measured.
    static constexpr int MostRetries = 2;
    // A list of grid points longer than this is named by rows.
    static constexpr size_t MostListed = 12;
    using GridPoint = std::pair<double, double>; // X, Y
    // The grid points of the last scan that have no point in the digitise file: those the
    // probe could not measure, those where it found nothing down to the probe depth, and
    // those the scan did not reach (it was cancelled).
    std::vector<GridPoint> NotMeasured, NoSurface, NotReached;
    // The grid points the probe touched down on, in the order it did; and those of them the
    // digitise file lacks, as the file itself showed at the scan's end.
    std::vector<GridPoint> Measured, Lacking;
    int64_t GridTotal = 0; // grid points of the last scan
    bool Held = false;

  private:
    const ProbeHost& Host;
    ProbeDialogs& Dialogs;
    // The wait for the machine: where it stood, for how many steps, and whether the
    // status line has said so; whether it has said that the probe is stuck.
    double StillAt[6] = {};
    int StillTicks = 0;
    bool StillShown = false, StuckShown = false;
    // The sequence has taken over Feed Hold and Cycle Start from the host.
    bool CycleClaimed = false;
    // A command waits for the close of the G-code file it pressed for.
    bool StartWaiting = false;
    // Ends with the object: work left for later runs only while it is there.
    std::shared_ptr<int> Life = std::make_shared<int>(0);
    // The box that ends a scan a stop cancelled, shown at the next step (not inside the stop).
    std::string PendingEnd;
    int Retries = 0;       // of the grid move under way
    bool Climbing = false; // the probing move handed over last climbs over a wall
    // The feed the sequence moves at (units per second), given back to the engine after a
    // Cycle Start took the sequence up again (the host restores the programmed feed then).
    double SequenceFeed = 0;
    bool Resumed = false;

    void FollowCycleControl();
    // Where the axes stand against the grid point and the probing depth, within half the
    // clearance (at least two motor steps).
    bool AtTarget() const;
    bool AtDepth() const;
    // The depth probe that ended as end went down to the depth and touched nothing.
    bool DownToDepth(int end) const;
    double Within(int axis) const;
    // A probing move (G31) with one or two values; the engine's word on how it ends is read
    // after it (MoveEnd).
    void Probing(const char* format, double a, double b = NAN);
    // A probing move of the scan at the scan's feed (Cycle Start restores the programmed one).
    void ScanProbe(const char* format, double a, double b = NAN);
    // How the probing move handed over last ended (CV_PROBE_END_*; none when it never ran).
    int MoveEnd() const;
    // The next grid point of the spiral, or the end of the scan.
    void NextGridPoint(bool touchedDown);
    // The move to the grid point did not get there, or its depth probe ended short: sent
    // again, or the point is given up.
    void RetryOrGiveUp();
    // The grid points of the spiral from the one after the target on, to the area's end.
    std::vector<GridPoint> SpiralRest() const;
    // The target has left the area: the spiral is done.
    bool TargetOutside() const;
    // The scan ended by itself, was cancelled, or the emergency ended it.
    enum class ScanEnd
    {
        Ran,
        Canceled,
        Emergency
    };
    // The scan has walked its grid: M41 closes the digitise file, and the end is told once
    // it has (state 14).
    void EndScan();
    void TellScanEnd();
    // A stop or the emergency ends the sequence; a scan's depth probe that ended meanwhile
    // counts, and its end box (shown at the next step) names the grid points not reached.
    // A digitise file the host could not write is named in it, and the point whose line it
    // lost is not counted.
    void CancelBy(ScanEnd how);
    // fault: the host's words on a digitise file it could not write (empty: none).
    std::string ScanEndText(ScanEnd how, const std::string& fault = {}) const;
    // The scan has ended: the digitise file is read where it stands, and what it holds is what
    // the end text counts: a grid point the probe touched down on counts when the file holds
    // its line, and is named as lacking when not. Without a file to read (deleted, a device,
    // refused by the disk) the scan's own count stands.
    void CountFromFile();
    bool FileRead = false;
    int64_t InFile = 0; // grid points the file holds, when it was read
    // The grid point a line of the file stands at; false for a line between grid points (a
    // wall the scan met) or no point at all.
    bool GridPointOf(const std::string& line, std::pair<int64_t, int64_t>& at) const;
    bool GridIndexOf(const GridPoint& p, std::pair<int64_t, int64_t>& at) const;
    // Center of Hole: what its state was doing, and how the probing move of that state ended.
    std::string HoleStep(int state) const;
    std::string HoleMoveEnd(int state) const;
    // The box that ends Center of Hole when a stop or the emergency cancelled it, shown at the
    // next step, once the engine has said how its probing move ended.
    int HoleCanceledIn = 0;
    ScanEnd HoleCanceledBy = ScanEnd::Canceled;
    std::string HoleCanceledCause; // the host's words, when the host stopped it itself
    // The machine has come to rest since the last step: the engine found it idle and it stood
    // where it stood a step before, or it has stood still for RestSteps steps. A box that says
    // where a stop or the emergency left the machine waits for it, so that it names the place
    // where the machine stands, not one it passed while it slowed down.
    bool MachineAtRest();
    static constexpr int RestSteps = 3;
    double RestAt[6] = {};
    int RestTicks = 0;
    std::string NamePoints(std::vector<GridPoint> points) const;
    // Probe Object and Center of Hole start once the G-code file is closed.
    void StartAfterClose(int command);

    bool WaitIdle();
    bool AtCentre(int axis) const; // the axis (0 X, 1 Y) stands at the hole's centre
    void ClearMotion();
    void BackOffFor(double tx, double ty);
    void SpiralStep();
    void StartProbeObject();
    void StartCenterOfHole();
    void StartCapture(int k);
    void MarkPoint(int k, bool recorded);
    void CenterThreePoints();
    void Fail(const std::string& text);
    // The sequences' lines give where the probe goes, not by how much: neither starts in G91,
    // and one under way ends, saying why, once G91 is in force.
    bool RefusedInIncremental(const char* sequence);
    std::string ModeCause; // why the sequence's own check ended it
    void Line(const char* format, double a);
    void Line(const char* format, double a, double b);
    void StepProbeObject();
    void StepCenterOfHole();
    void StepCapture();
};

} // namespace probe
