#pragma once
// Probe's sequence object: turns the "&3d Probing" commands into probing sequences
// (a digitising scan, the centre of a hole, three jogged points and the circle
// through them) and advances them one step per host tick. It moves the machine only
// by handing G-code lines to the host and reads the host's fields to follow them.

#include "ProbeHost.h"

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
    double XDir = 1, YDir = 1, XLimit = 0, YLimit = 0;
    int Leg = 0;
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
    // The grid points of the last scan that could not be measured (X, Y).
    std::vector<std::pair<double, double>> NotMeasured;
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
    int Retries = 0; // of the grid move under way
    // The feed the sequence moves at (units per second), given back to the engine after a
    // Cycle Start took the sequence up again (the host restores the programmed feed then).
    double SequenceFeed = 0;
    bool Resumed = false;

    void FollowCycleControl();
    // Where the axes stand against the grid point and the probing depth, within half the
    // clearance (at least two motor steps).
    bool AtTarget() const;
    bool AtDepth() const;
    double Within(int axis) const;
    // A probing move of the scan at the scan's feed (Cycle Start restores the programmed one).
    void ScanProbe(const char* format, double a, double b);
    void ScanProbe(const char* format, double a);
    // The next grid point of the spiral, or the end of the scan.
    void NextGridPoint(bool touchedDown);
    // The move to the grid point did not get there, or its depth probe ended short: sent
    // again, or the point is given up.
    void RetryOrGiveUp();
    void EndScan();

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
    void Line(const char* format, double a);
    void Line(const char* format, double a, double b);
    void StepProbeObject();
    void StepCenterOfHole();
    void StepCapture();
};

} // namespace probe
