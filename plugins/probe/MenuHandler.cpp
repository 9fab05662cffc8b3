#include "MenuHandler.h"

#include "platform/core/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <set>
#include <tuple>

namespace probe
{

namespace
{

constexpr int32_t NoLatch = -9999;
constexpr uint64_t ProbeWaitBit = uint64_t{1} << CV_WAIT_PROBE_MOVE_BIT;
// How far Center of Hole probes either way, in program units.
constexpr double HoleReach = 100.0;

// Four decimals in the C locale; what rounds to zero is written without a sign.
std::string F(double v)
{
    if (std::abs(v) < 0.00005) v = 0.0;
    return platform::FormatFixed(v, 4);
}

} // namespace

bool MenuHandler::RefusedInIncremental(const char* sequence)
{
    if (!Host.Incremental()) return false;
    Host.Box(std::string(sequence) +
             " works in absolute distance mode: the machine is in G91 (incremental), and the probe's "
             "moves give where it goes. Type G90 and start it again.");
    return true;
}

void MenuHandler::Line(const char* format, double a)
{
    // format is "<letters>%" + suffix: the value goes where the one placeholder is.
    std::string f = format;
    const size_t at = f.find('%');
    Host.RunCode(f.substr(0, at) + F(a) + f.substr(at + 1));
}

void MenuHandler::Line(const char* format, double a, double b)
{
    std::string f = format;
    const size_t first = f.find('%');
    const size_t second = f.find('%', first + 1);
    Host.RunCode(f.substr(0, first) + F(a) + f.substr(first + 1, second - first - 1) + F(b) +
                 f.substr(second + 1));
}

bool MenuHandler::BuildMenu()
{
    if (FirstId == -1)
    {
        Host.Box(" Error in Adding Menus ");
        return false;
    }
    static const char* const items[] = {
        "&Probe Object",    "&Center of Hole",        "-", "&Get Point1", "&Get Point2", "&Get Point3", "-",
        "&Center 3-points", "&Rotate system 3-points"};
    const PlugInViewRecord* view = Host.View;
    if (view && view->AppendPopup) view->AppendPopup(MenuText, items, 9, FirstId);
    const int popup = view && view->FindPopup ? view->FindPopup(MenuText) : -1;
    if (popup < 0)
    {
        Host.Status("Internal Error");
        return true;
    }
    if (view->EnableMenuItem)
    {
        view->EnableMenuItem(popup, 7, CV_MENU_GRAYED);
        view->EnableMenuItem(popup, 8, CV_MENU_GRAYED);
    }
    return true;
}

void MenuHandler::OnCommand(int id)
{
    if (State != 0 || StartWaiting)
    {
        Host.Box("Previous SEQ not yet complete. ");
        return;
    }
    switch (id - FirstId)
    {
    case 0:
    case 1:
        Host.Press(169);
        StartAfterClose(id - FirstId);
        break;
    case 3:
    case 4:
    case 5:
        StartCapture(id - FirstId - 3);
        break;
    case 7:
        CenterThreePoints();
        break;
    case 8:
        if (!(Recorded[0] && Recorded[1] && Recorded[2]))
            Host.Status("Fill Three Jog Points First!");
        else
            Host.Status("Function not yet implemented.");
        break;
    default:
        break;
    }
}

// The close of the G-code file (button 169) runs once the host gets to it, after this call:
// Probe Object judges whether a file is loaded, and either sequence starts, only after it.
void MenuHandler::StartAfterClose(int command)
{
    StartWaiting = true;
    Dialogs.AfterHostButtons(
        [this, life = std::weak_ptr<int>(Life), command]
        {
            if (life.expired()) return;
            StartWaiting = false;
            if (State != 0) return;
            if (command == 0)
                StartProbeObject();
            else
                StartCenterOfHole();
        });
}

MenuHandler::~MenuHandler()
{
    State = 0;
    FollowCycleControl();
}

void MenuHandler::Cancel()
{
    CancelBy(ScanEnd::Canceled);
    // With no sequence running the jog-probe mode is still cleared.
    Host.SetJogProbeMode(0);
}

// While a sequence moves the machine it takes Feed Hold and Cycle Start from the host: Feed
// Hold holds the sequence (and its move), Cycle Start takes it up again. Center of Hole waits
// for the operator's own Cycle Start before it moves, and a point capture only watches a jog.
void MenuHandler::FollowCycleControl()
{
    if (!Host.Engine) return;
    const bool moving = State != 0 && State != 17 && State != 27;
    if (moving == CycleClaimed) return;
    CycleClaimed = moving;
    Host.Engine->PlugInCycleControl = moving ? 1 : 0;
    if (moving) return;
    Host.Engine->PlugInCycleRequest = 0;
    Held = false;
}

void MenuHandler::Hold()
{
    if (!CycleClaimed || State == 0 || !Host.Engine) return;
    Held = true;
    Host.Engine->PlugInCycleRequest = 1; // the next Cycle Start comes here
    Host.Note(HeldText, CV_NOTE_WHILE_CYCLE_HELD);
}

void MenuHandler::Resume()
{
    Resumed = Held;
    Held = false;
}

bool MenuHandler::WaitIdle()
{
    if (!Host.Engine) return false;
    PlugInEngineRecord& e = *Host.Engine;
    if (e.EngineIdle)
    {
        e.EngineIdle = 0;
        StillTicks = 0;
        StillShown = false;
        return true;
    }
    // A probe move the engine still waits for while no axis moves any more would hold the
    // sequence for good, and the operator would see nothing but a machine at rest: the
    // status line says so (once), and Stop cancels.
    const bool probing = (e.WaitMask & ProbeWaitBit) != 0;
    const bool still = std::equal(std::begin(StillAt), std::end(StillAt), std::begin(e.MachinePosition));
    std::copy(std::begin(e.MachinePosition), std::end(e.MachinePosition), std::begin(StillAt));
    StillTicks = probing && still ? StillTicks + 1 : 0;
    if (StillTicks < StillTicksBeforeNotice)
        StillShown = false;
    else if (!StillShown)
    {
        StillShown = true;
        Host.Note(MoveNotEndingText, CV_NOTE_WHILE_STILL);
    }
    return false;
}

bool MenuHandler::MachineAtRest()
{
    const PlugInEngineRecord& e = *Host.Engine;
    const bool still = std::equal(std::begin(RestAt), std::end(RestAt), std::begin(e.MachinePosition));
    std::copy(std::begin(e.MachinePosition), std::end(e.MachinePosition), std::begin(RestAt));
    RestTicks = still ? RestTicks + 1 : 0;
    return (e.EngineIdle && still) || RestTicks >= RestSteps;
}

double MenuHandler::Within(int axis) const
{
    const double steps = std::abs(Host.Engine->StepsPerUnit[axis]);
    return std::max(std::abs(Settings.Clearance) / 2.0, steps > 0.0 ? 2.0 / steps : 0.0);
}

bool MenuHandler::AtTarget() const
{
    return std::abs(Host.Interp(0) - TargetX) <= Within(0) && std::abs(Host.Interp(1) - TargetY) <= Within(1);
}

bool MenuHandler::AtDepth() const
{
    return std::abs(Host.Interp(2) - Settings.ProbeDepth) <= Within(2);
}

bool MenuHandler::DownToDepth(int end) const
{
    const bool ran = end != CV_PROBE_END_NONE && end != CV_PROBE_END_TOUCH &&
                     end != CV_PROBE_END_PRESSED_AT_START && end != CV_PROBE_END_STOPPED &&
                     end != CV_PROBE_END_EMERGENCY;
    return ran && !Host.ProbeHit() && AtDepth();
}

// Before each probing move the end of the last one is forgotten: the engine says how this
// one ended, and a move that never ran (dropped on its way) says nothing.
void MenuHandler::Probing(const char* format, double a, double b)
{
    Host.Engine->ProbeMoveEnd = CV_PROBE_END_NONE;
    if (std::isnan(b))
        Line(format, a);
    else
        Line(format, a, b);
}

void MenuHandler::ScanProbe(const char* format, double a, double b)
{
    Host.Engine->FeedRate = SequenceFeed = Settings.FeedRate / 60.0;
    Probing(format, a, b);
}

int MenuHandler::MoveEnd() const
{
    return Host.Engine ? Host.Engine->ProbeMoveEnd : CV_PROBE_END_NONE;
}

bool MenuHandler::AtCentre(int axis) const
{
    const PlugInEngineRecord& e = *Host.Engine;
    const double steps = std::abs(e.StepsPerUnit[axis]);
    const double within = steps > 0.0 ? 2.0 / steps : 1e-6;
    return std::abs(e.WorkPosition[axis] - HoleCentre) <= within;
}

void MenuHandler::ClearMotion()
{
    if (Host.Engine) Host.Engine->WaitMask = 0;
}

void MenuHandler::BackOffFor(double tx, double ty)
{
    const double dx = tx - Host.Engine->WorkPosition[0];
    const double dy = ty - Host.Engine->WorkPosition[1];
    if (dx == 0.0 && dy == 0.0)
    {
        BackX = 0.0;
        BackY = -Settings.Clearance;
        return;
    }
    const double d = std::hypot(dx, dy);
    BackX = -Settings.Clearance * dx / d;
    BackY = -Settings.Clearance * dy / d;
}

void MenuHandler::SpiralStep()
{
    WalkDone = !Walk.Next(Grid);
    TargetX = Grid.X(Walk.I);
    TargetY = Grid.Y(Walk.J);
}

bool MenuHandler::TargetOutside() const
{
    return WalkDone;
}

std::vector<MenuHandler::GridPoint> MenuHandler::SpiralRest() const
{
    if (WalkDone) return {};
    return Walk.Rest(Grid);
}

void MenuHandler::Fail(const std::string& text)
{
    const int failedIn = State;
    State = 0;
    FollowCycleControl();
    // Center of Hole's words say what failed; the line after them says at which step, and how.
    const std::string end = HoleMoveEnd(failedIn);
    Host.Box(text + "\nCenter of Hole stopped while " + HoleStep(failedIn) + (end.empty() ? "" : ": " + end) +
             ". The machine stands where it stopped.");
}

std::string MenuHandler::HoleStep(int state) const
{
    switch (state)
    {
    case 19:
        return "probing towards +X for the hole's first X edge";
    case 20:
        return "moving back off the first X edge";
    case 21:
        return "probing towards -X for the hole's second X edge";
    case 22:
        return "moving to the centre in X (X " + F(HoleCentre) + ")";
    case 23:
        return "probing towards +Y for the hole's first Y edge";
    case 24:
        return "moving back off the first Y edge";
    case 25:
        return "probing towards -Y for the hole's second Y edge";
    case 26:
        return "moving to the centre in Y (Y " + F(HoleCentre) + ")";
    default:
        return "waiting for Cycle Start, before it moved";
    }
}

std::string MenuHandler::HoleMoveEnd(int state) const
{
    const bool probing = state == 19 || state == 21 || state == 23 || state == 25;
    const int axis = state < 23 ? 0 : 1;
    const std::string at =
        std::string(axis == 0 ? "X " : "Y ") + (Host.Engine ? F(Host.Engine->WorkPosition[axis]) : "?");
    if (!probing) return Host.ProbeHit() ? "the probe is still pressed at " + at : "";
    switch (MoveEnd())
    {
    case CV_PROBE_END_TOUCH:
        return "";
    case CV_PROBE_END_NO_TOUCH:
        return "the probing move went its whole way (" + F(HoleReach) + ") to " + at +
               " without touching an edge";
    case CV_PROBE_END_SOFT_LIMIT:
        return "a soft limit held the probing move at " + at +
               " before it touched an edge (no wall that way within the machine's travel)";
    case CV_PROBE_END_STOPPED:
        return "Stop ended the probing move at " + at + " before it touched an edge";
    case CV_PROBE_END_EMERGENCY:
        return "the emergency stop ended the probing move at " + at;
    case CV_PROBE_END_PRESSED_AT_START:
        return "the probe was pressed as the probing move began, at " + at;
    case CV_PROBE_END_WAIT_TAKEN:
        return "the probing move's wait was taken away at " + at;
    default:
        return "the probing move did not run (at " + at + ")";
    }
}

// ---------------------------------------------------------------------------
// Starting the sequences
// ---------------------------------------------------------------------------

void MenuHandler::StartProbeObject()
{
    if (RefusedInIncremental("Probe Object"))
    {
        State = 0;
        return;
    }
    const PlugInEngineRecord& e = *Host.Engine;
    if (std::abs(e.WorkPosition[0]) > 0.01 || std::abs(e.WorkPosition[1]) > 0.01)
    {
        State = 0;
        Host.Box("X and Y Axis must be zeroed to proceed!");
        return;
    }
    if (e.FileLoaded)
    {
        State = 0;
        Host.Box("Please close current Gcode file before probing!");
        return;
    }
    ProbeSettings s = Settings;
    double grid = Settings.XGrid;
    if (!Dialogs.ScanSettings(s, grid)) return;
    s.XGrid = s.YGrid = grid;
    Settings = s;
    const double most = Host.Inches() ? 0.25 : 5.0;
    if (Settings.Clearance * 5.0 > most)
    {
        Host.Box(" Probe Clearance too high, should be less than 1mm or .05 inches.");
        return;
    }
    // The same number of steps along both axes: the coarser one is shrunk.
    std::tie(Settings.XGrid, Settings.YGrid) = ScanGrid::EqualSteps(Settings.Length, Settings.Width, grid);
    const bool go = Dialogs.OkayToMove(Host);
    Host.Engine->ProbeBallDiameter = Settings.ProbeDia;
    if (!go) return;
    // The grid: the spiral from the centre, every point of it still to measure.
    Grid = ScanGrid(Settings.Length, Settings.Width, Settings.XGrid, Settings.YGrid);
    Walk = SpiralWalk{};
    WalkDone = false;
    TargetX = Grid.X(0);
    TargetY = Grid.Y(0);
    NotMeasured.clear();
    NoSurface.clear();
    NotReached.clear();
    Measured.clear();
    Lacking.clear();
    FileRead = false;
    GridTotal = Grid.Points();
    State = 9;
}

void MenuHandler::StartCenterOfHole()
{
    State = 0;
    if (RefusedInIncremental("Center of Hole")) return;
    // Yes leads to the moves: only a deliberate Yes gives it.
    if (Host.Box("Probe should now be IN the hole and ready to measure X&Y..Continue?",
                 CV_MB_YESNO | CV_MB_DEFBUTTON2) != CV_ID_YES)
        return;
    const bool go = Dialogs.OkayToMove(Host);
    Host.Engine->ProbeBallDiameter = Settings.ProbeDia;
    if (go) State = 17;
}

void MenuHandler::StartCapture(int k)
{
    if (!Host.ProbeEnabled() || Host.ProbeHit())
    {
        Host.Status(" Probe Activated or Disabled. Command Ignored");
        return;
    }
    PointIndex = k;
    Host.SetJogProbeMode(2);
    Host.Status("Jog Probe Active->Jog till probe finds Point #" + std::to_string(k + 1));
    for (int a = 0; a < 6; ++a)
        Host.SetLatch(a, NoLatch);
    State = 27;
}

void MenuHandler::MarkPoint(int k, bool recorded)
{
    const PlugInViewRecord* view = Host.View;
    const int popup = view && view->FindPopup ? view->FindPopup(MenuText) : -1;
    if (popup < 0)
    {
        Host.Status("Internal Error");
        return;
    }
    if (view->CheckMenuItem) view->CheckMenuItem(popup, k + 3, recorded ? 1 : 0);
    Recorded[k] = recorded;
    if (recorded) Host.Status("Point #" + std::to_string(k + 1) + " Recorded");
    const bool all = Recorded[0] && Recorded[1] && Recorded[2];
    if (view->EnableMenuItem)
    {
        view->EnableMenuItem(popup, 7, all ? CV_MENU_ENABLED : CV_MENU_GRAYED);
        view->EnableMenuItem(popup, 8, all ? CV_MENU_ENABLED : CV_MENU_GRAYED);
    }
}

void MenuHandler::CenterThreePoints()
{
    if (!(Recorded[0] && Recorded[1] && Recorded[2]))
    {
        Host.Status("Fill Three Jog Points First!");
        return;
    }
    const double x1 = Point[0][0], y1 = Point[0][1];
    const double x2 = Point[1][0], y2 = Point[1][1];
    const double x3 = Point[2][0], y3 = Point[2][1];
    const double a = (x1 * x1 + y1 * y1 - x2 * x2 - y2 * y2) / 2.0;
    const double b = (x2 * x2 + y2 * y2 - x3 * x3 - y3 * y3) / 2.0;
    const double det = (x1 - x2) * (y2 - y3) - (x2 - x3) * (y1 - y2);
    if (det == 0.0)
    {
        Host.Status("Radius is Zero, points not on circle");
        for (int k = 0; k < 3; ++k)
            MarkPoint(k, false);
        return;
    }
    double cx = ((y2 - y3) * a - (y1 - y2) * b) / det;
    double cy = ((x1 - x2) * b - (x2 - x3) * a) / det;
    const double radius = std::hypot(x1 - cx, y1 - cy);
    if (Dialogs.Center(cx, cy, radius)) Line("G90G01X%Y%", cx, cy);
}

// ---------------------------------------------------------------------------
// The state machine
// ---------------------------------------------------------------------------

void MenuHandler::Step()
{
    if (!Host.Engine || !Host.Block || !Host.Setup) return;
    // A scan a stop cancelled says what it did not measure, now that the stop is over;
    // Center of Hole says at which step it was cancelled, and how its probing move ended.
    if (!PendingEnd.empty()) Host.Box(std::exchange(PendingEnd, std::string()));
    if (HoleCanceledIn != 0 && MachineAtRest())
    {
        const int in = std::exchange(HoleCanceledIn, 0);
        const std::string end = HoleMoveEnd(in);
        const std::string cause = std::exchange(HoleCanceledCause, std::string());
        Host.Box(std::string(HoleCanceledBy == ScanEnd::Emergency
                                 ? "Center of Hole canceled by the machine's "
                                   "emergency stop"
                                 : "Center of Hole canceled") +
                 (cause.empty() ? "" : ": " + cause + "\nIt was canceled") +
                 (in == 17 ? " before it moved."
                           : " while " + HoleStep(in) + (end.empty() ? "" : ": " + end) +
                                 ". The machine stands where it stopped; no centre was found."));
    }
    if (State == 0) return;
    Host.SetCurrentLine(0);
    // The emergency has stopped the machine: the sequence ends with it, and nothing it would
    // hand over moves the machine once the emergency is reset.
    if (Host.Emergency())
    {
        CancelBy(ScanEnd::Emergency);
        if (!PendingEnd.empty()) Host.Box(std::exchange(PendingEnd, std::string()));
        return;
    }
    // Held: nothing more is handed over until Cycle Start (a host stop that took the hold
    // away without one ends the hold as well).
    if (Held && Host.Engine->PlugInCycleRequest) return;
    Held = false;
    if (std::exchange(Resumed, false) && SequenceFeed > 0.0) Host.Engine->FeedRate = SequenceFeed;
    // A point the host could not write into the digitise file ends the scan (the host stops
    // the job as well): it does not go on measuring into a file that does not keep them.
    if (State >= 10 && State <= 15 && State != 14 && Host.DigitiseFault() == CV_DIGITISE_FILE_NOT_WRITTEN)
    {
        CancelBy(ScanEnd::Canceled);
        if (!PendingEnd.empty()) Host.Box(std::exchange(PendingEnd, std::string()));
        return;
    }
    // A G91 typed while the sequence stood would send each of its moves elsewhere: it ends
    // before it hands over another line.
    if (State != 27 && Host.Incremental())
    {
        ModeCause = "the machine was put in G91 (incremental), and the sequence's moves give where "
                    "the probe goes. Type G90 and start it again";
        CancelBy(ScanEnd::Canceled);
        if (!PendingEnd.empty()) Host.Box(std::exchange(PendingEnd, std::string()));
        return;
    }
    if (State == 27)
        StepCapture();
    else if (State >= 17)
        StepCenterOfHole();
    else
        StepProbeObject();
    FollowCycleControl();
}

void MenuHandler::NextGridPoint(bool touchedDown)
{
    Retries = 0;
    SpiralStep();
    if (TargetOutside())
    {
        EndScan();
        return;
    }
    if (touchedDown)
    {
        Line("G0Z% ", Host.Interp(2) + std::abs(Settings.Clearance));
        BackCount = 0;
        State = 15;
        return;
    }
    BackOffFor(TargetX, TargetY);
    ScanProbe("G31X% Y% ", TargetX, TargetY);
    State = 10;
}

void MenuHandler::RetryOrGiveUp()
{
    if (++Retries > MostRetries)
    {
        NotMeasured.push_back({TargetX, TargetY});
        NextGridPoint(Host.ProbeHit());
        return;
    }
    // Sent again: a probe still pressed is lifted off whatever presses it first (the climb's
    // wait for a free probe follows); then back to the grid point and down again.
    if (Host.ProbeHit())
    {
        Line("G0Z% ", Host.Engine->WorkPosition[2] + std::abs(Settings.Clearance));
        BackCount = 0;
        State = 15;
        return;
    }
    BackOffFor(TargetX, TargetY);
    ScanProbe("G31X%Y% ", TargetX, TargetY);
    State = 10;
}

void MenuHandler::EndScan()
{
    Host.RunCode("M41");
    Host.Engine->Digitising = 0;
    State = 14;
}

// The digitise file is closed: the end is told, and a close that lost what was written is
// told instead of success.
void MenuHandler::TellScanEnd()
{
    State = 0;
    FollowCycleControl();
    CountFromFile();
    std::string fault;
    if (Host.DigitiseFault(&fault) != CV_DIGITISE_FILE_NOT_WRITTEN) fault.clear();
    Host.Box(ScanEndText(ScanEnd::Ran, fault));
}

bool MenuHandler::GridPointOf(const std::string& line, std::pair<int64_t, int64_t>& at) const
{
    // "x,y,z " or, with axis letters, "xX yY zZ aA": the engine writes numbers in the C locale.
    double v[2] = {};
    const char* p = line.data();
    const char* const end = line.data() + line.size();
    for (double& value : v)
    {
        while (p < end && (*p == ' ' || *p == ',' || *p == 'x' || *p == 'y' || *p == 'X' || *p == 'Y'))
            ++p;
        const auto read = std::from_chars(p, end, value);
        if (read.ec != std::errc() || !std::isfinite(value)) return false;
        p = read.ptr;
    }
    return GridIndexOf({v[0], v[1]}, at);
}

bool MenuHandler::GridIndexOf(const GridPoint& p, std::pair<int64_t, int64_t>& at) const
{
    auto nearest = [](double value, double centre, double step)
    {
        if (!(step > 0.0)) return int64_t{0};
        const double k = std::round((value - centre) / step);
        return std::abs(k) < 9.0e15 ? int64_t(k) : int64_t{0};
    };
    at = {nearest(p.first, Grid.CentreX, Grid.XStep), nearest(p.second, Grid.CentreY, Grid.YStep)};
    // Where the scan takes a point as at its grid point, and the file's fifth decimal.
    constexpr double written = 1e-5;
    return Grid.Holds(at.first, at.second) && std::abs(p.first - Grid.X(at.first)) <= Within(0) + written &&
           std::abs(p.second - Grid.Y(at.second)) <= Within(1) + written;
}

void MenuHandler::CountFromFile()
{
    FileRead = false;
    InFile = 0;
    Lacking.clear();
    std::string path;
    if (Host.DigitiseFile(path) == CV_DIGITISE_AT_NONE) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::set<std::pair<int64_t, int64_t>> held;
    std::pair<int64_t, int64_t> at;
    for (std::string line; std::getline(in, line);)
        if (GridPointOf(line, at)) held.insert(at);
    FileRead = true;
    // Only the grid points the probe touched down on count: a line at another grid point is
    // none of the scan's measurements (the input pressed as a move began there).
    for (const GridPoint& p : Measured)
    {
        std::pair<int64_t, int64_t> g;
        if (GridIndexOf(p, g) && held.count(g) > 0)
            ++InFile;
        else
            Lacking.push_back(p);
    }
}

void MenuHandler::CancelBy(ScanEnd how)
{
    if (State == 0) return;
    // A digitise file the host could not write (once this scan's file is open, states 10 to
    // 15): its words stay on the status line. The host closes the file as the scan ends, if
    // the stop did not: a file lost meanwhile is told now.
    std::string fault, path;
    if (State >= 10 && State <= 15) Host.DigitiseFile(path);
    const int file = State >= 10 && State <= 15 ? Host.DigitiseFault(&fault) : CV_DIGITISE_FILE_SOUND;
    if (file != CV_DIGITISE_FILE_NOT_WRITTEN) fault.clear();
    // The host stopped the sequence itself (a line it refused, a file that failed): its words
    // say why and the way on, here and on the status line.
    const std::string own = std::exchange(ModeCause, std::string());
    const std::string cause = !fault.empty() ? std::string() : !own.empty() ? own : Host.StopCause();
    if (fault.empty() && cause.empty()) Host.Status("Probe Sequence Canceled.");
    if (State < 17)
    {
        // The depth probe that ended before the stop counts: a touch was measured (whether its
        // line is in the file, the file shows), and a probe down to the depth found nothing there.
        const int end = MoveEnd();
        if (State == 12 && end == CV_PROBE_END_TOUCH)
        {
            Measured.push_back({TargetX, TargetY});
            SpiralStep();
        }
        else if (State == 12 && DownToDepth(end))
        {
            NoSurface.push_back({TargetX, TargetY});
            SpiralStep();
        }
        NotReached.clear();
        if (!TargetOutside()) NotReached.push_back({TargetX, TargetY});
        for (const GridPoint& p : SpiralRest())
            NotReached.push_back(p);
        Host.Engine->Digitising = 0;
        // Once this scan's file is open, it is judged from the disk as the scan ends.
        const bool fileOpen = State >= 10 && State <= 15;
        if (fileOpen)
            CountFromFile();
        else
            FileRead = false;
        if (!fileOpen && !cause.empty())
            PendingEnd = "Probe Sequence Canceled: " + cause + "\nNothing was probed.";
        else
            PendingEnd = ScanEndText(how, fault.empty() ? cause : fault);
    }
    else if (State <= 26)
    {
        HoleCanceledIn = State;
        HoleCanceledBy = how;
        HoleCanceledCause = cause;
    }
    State = 0;
    Host.SetJogProbeMode(0);
    FollowCycleControl();
}

std::string MenuHandler::ScanEndText(ScanEnd how, const std::string& fault) const
{
    const size_t missing = NotMeasured.size() + NoSurface.size() + NotReached.size() + Lacking.size();
    if (how == ScanEnd::Ran && missing == 0 && fault.empty()) return "Sequence complete..!";
    auto count = [](size_t n) { return std::to_string(n) + (n == 1 ? " grid point" : " grid points"); };
    // Read from the file, every grid point not in it is named below.
    const std::string measured =
        std::to_string(GridTotal - int64_t(missing)) + " of " + std::to_string(GridTotal);
    std::string text = how == ScanEnd::Ran ? "Sequence ended, but"
                       : how == ScanEnd::Canceled
                           ? "Probe Sequence Canceled:"
                           : "Probe Sequence Canceled by the machine's emergency stop:";
    if (!fault.empty() && FileRead)
        // The host's words say what became of the file; the file, where it stands, what it holds.
        text += " " + fault + "\n" + (missing > 0 ? "The scan is not complete: the" : "The") +
                " digitise file holds " + measured + " grid points" +
                (fault.find(" is lost: ") != std::string::npos ? " there." : ".");
    else if (!fault.empty() && how == ScanEnd::Ran)
        // The close lost what was written: what the file holds is not known.
        text +=
            " " + fault + "\nThe probe measured " + measured + " grid points; the file may not hold them.";
    else if (!fault.empty())
        // The host's words say what the file holds, or what became of it.
        text += " " + fault + "\nThe scan is not complete: the probe measured " + measured + " grid points.";
    else
    {
        // Cancelled once the last grid point was measured, the scan is whole all the same.
        if (missing > 0) text += " the scan is not complete:";
        text += " the digitise file holds " + measured + " grid points.";
    }
    if (!NoSurface.empty())
        text += "\nThe probe found no surface down to the probe depth (Z " + F(Settings.ProbeDepth) +
                ") at " + count(NoSurface.size()) + " " + NamePoints(NoSurface);
    if (!NotMeasured.empty())
        text += "\nThe probe could not measure " + count(NotMeasured.size()) + " " + NamePoints(NotMeasured);
    if (!NotReached.empty())
        text += "\nThe scan did not reach " + count(NotReached.size()) + " " + NamePoints(NotReached);
    if (!Lacking.empty())
        text += "\nThe digitise file lacks " + count(Lacking.size()) + " the probe measured " +
                NamePoints(Lacking);
    return text;
}

// A few points one by one; more in rows of Y, with a run of three or more grid columns as
// its first and last X.
std::string MenuHandler::NamePoints(std::vector<GridPoint> points) const
{
    std::string text;
    if (points.size() <= MostListed)
    {
        text = "(X,Y):";
        for (size_t i = 0; i < points.size(); ++i)
            text += (i ? "; " : " ") + F(points[i].first) + "," + F(points[i].second);
        return text;
    }
    std::sort(points.begin(), points.end(),
              [this](const GridPoint& a, const GridPoint& b)
              {
                  if (std::abs(a.second - b.second) > Settings.YGrid / 2) return a.second < b.second;
                  return a.first < b.first;
              });
    text = "by rows:";
    for (size_t i = 0; i < points.size();)
    {
        size_t rowEnd = i;
        while (rowEnd < points.size() &&
               std::abs(points[rowEnd].second - points[i].second) <= Settings.YGrid / 2)
            ++rowEnd;
        text += (i ? "; Y " : " Y ") + F(points[i].second) + ": X";
        for (size_t j = i; j < rowEnd;)
        {
            size_t runEnd = j + 1;
            while (runEnd < rowEnd && points[runEnd].first - points[runEnd - 1].first <= Settings.XGrid * 1.5)
                ++runEnd;
            text += (j == i ? " " : ", ") + F(points[j].first);
            if (runEnd - j >= 3)
                text += " to " + F(points[runEnd - 1].first);
            else if (runEnd - j == 2)
                text += ", " + F(points[j + 1].first);
            j = runEnd;
        }
        i = rowEnd;
    }
    return text;
}

void MenuHandler::StepProbeObject()
{
    PlugInEngineRecord& e = *Host.Engine;
    switch (State)
    {
    case 9:
        if (!Host.ProbeEnabled() || Host.ProbeHit())
        {
            State = 0;
            e.Digitising = 0;
            Host.Box("Error in Probe Condition. No Probe, or Probe active! ");
            return;
        }
        Retries = 0;
        Climbing = false;
        Host.SetRunState(0);
        e.Digitising = 1;
        Host.RunCode("M40");
        State = 16;
        return;
    case 16:
        // M40 has run once the engine is idle (a macro still running keeps it busy): the
        // scan moves only with its file chosen, and a prompt cancelled ends it.
        if (!WaitIdle()) return;
        if (!e.Digitising)
        {
            State = 0;
            // A file that could not be made: the host's words (which file, and why) stay on the
            // status line, and the box says so as well.
            std::string why;
            if (Host.DigitiseFault(&why) == CV_DIGITISE_FILE_NOT_CREATED)
            {
                FollowCycleControl();
                Host.Box("Probe Sequence Canceled: " + why + "\nNothing was probed.");
                return;
            }
            Host.Status("Probe Sequence Canceled.");
            return;
        }
        e.FeedRate = Settings.FeedRate / 60.0;
        BackOffFor(TargetX, TargetY);
        ScanProbe("G31X%Y% ", TargetX, TargetY);
        e.DigitiseGridStep = std::min(Settings.XGrid, Settings.YGrid);
        State = 10;
        return;
    case 10:
    {
        if (!WaitIdle()) return;
        BackCount = 0;
        const int end = MoveEnd();
        if (end == CV_PROBE_END_TOUCH || end == CV_PROBE_END_PRESSED_AT_START || Host.ProbeHit())
        {
            // The move ran into a wall (or began against one): back away from it.
            State = 13;
            ClearMotion();
            Host.ClearAxisFlags();
            Line("G0X%Y% ", Host.Interp(0) + BackX, Host.Interp(1) + BackY);
            return;
        }
        // Not touched: the grid point is reached, unless the move ended short of it.
        if (!AtTarget())
        {
            RetryOrGiveUp();
            return;
        }
        ScanProbe("G31Z% ", Settings.ProbeDepth);
        State = 12;
        return;
    }
    case 12:
    {
        if (!WaitIdle()) return;
        // The point is measured where the probe touched on its way down (the engine wrote it),
        // or the probe went down to the depth and found nothing; a depth probe that ended
        // short of both, or began pressed, measured nothing.
        const int end = MoveEnd();
        if (end == CV_PROBE_END_TOUCH)
        {
            Measured.push_back({TargetX, TargetY});
            NextGridPoint(true);
            return;
        }
        if (DownToDepth(end))
        {
            NoSurface.push_back({TargetX, TargetY});
            NextGridPoint(false);
            return;
        }
        RetryOrGiveUp();
        return;
    }
    case 13:
        if (!WaitIdle()) return;
        if (Host.ProbeHit())
        {
            if (++BackCount > 5)
            {
                BackCount = 0;
                State = 15;
                return;
            }
            ClearMotion();
            Line("G0X%Y% ", e.WorkPosition[0] + BackX, e.WorkPosition[1] + BackY);
            return;
        }
        BackCount = 0;
        ScanProbe("G31Z% ", e.WorkPosition[2] + Settings.XGrid); // climb by one grid step
        Climbing = true;
        State = 15;
        return;
    case 14:
        if (!WaitIdle()) return;
        TellScanEnd();
        return;
    case 15:
        if (!WaitIdle()) return;
        if (Host.ProbeHit())
        {
            if (e.WorkPosition[2] < Settings.ProbeStuck)
            {
                ClearMotion();
                Host.ClearAxisFlags();
                Line("G00Z% ", e.WorkPosition[2] + Settings.Clearance);
            }
            else
            {
                // Stuck high: nothing is recorded and nothing moves until the probe is free;
                // the operator reads why the scan stands.
                e.Digitising = 0;
                if (!StuckShown) Host.Note(StuckText, CV_NOTE_WHILE_PROBE_PRESSED);
                StuckShown = true;
            }
            return;
        }
        StuckShown = false;
        BackCount = 0;
        e.Digitising = 1; // the rest of the scan is recorded again
        // A climb a soft limit held cannot get over the wall: the grid point is given up (tried
        // again from the side, it would meet the wall where it did).
        if (std::exchange(Climbing, false) && MoveEnd() == CV_PROBE_END_SOFT_LIMIT)
        {
            NotMeasured.push_back({TargetX, TargetY});
            NextGridPoint(false);
            return;
        }
        BackOffFor(TargetX, TargetY);
        ScanProbe("G31X%Y% ", TargetX, TargetY);
        State = 10;
        return;
    default:
        State = 0;
        return;
    }
}

void MenuHandler::StepCenterOfHole()
{
    PlugInEngineRecord& e = *Host.Engine;
    if (State == 17)
    {
        if (Host.RunState() == 0) return; // waits for Cycle Start
        if (!Host.ProbeEnabled() || Host.ProbeHit())
        {
            State = 0;
            e.Digitising = 0;
            Host.Box("Error in Probe Condition. No Probe, or Probe active! ");
            return;
        }
        HoleStart = e.WorkPosition[0];
        SequenceFeed = e.FeedRate;
        ClearMotion();
        Probing("G31X%", HoleStart + HoleReach);
        State = 19;
        return;
    }
    if (!WaitIdle()) return;
    // A centring move has ended once its axis stands at the centre: the idle flag can
    // come while the last of the move still runs out, and the next step (the Y probing,
    // the message that the machine is in the centre) waits for the machine.
    if ((State == 22 || State == 26) && !AtCentre(State == 22 ? 0 : 1)) return;
    // A move off the edge still presses the probe; a probing move found the edge when the
    // engine says it touched (not when it began pressed, or the input pressed after it ended).
    const bool hit = Host.ProbeHit();
    const bool touched = MoveEnd() == CV_PROBE_END_TOUCH;
    switch (State)
    {
    case 19:
        if (!touched) return Fail("Could not find hole edge");
        FirstEdge = Host.Interp(0);
        Line("G1X%", HoleStart);
        State = 20;
        return;
    case 20:
        if (hit) return Fail("Could not exit hole edge");
        ClearMotion();
        Probing("G31X%", e.WorkPosition[0] - HoleReach);
        State = 21;
        return;
    case 21:
        if (!touched) return Fail("Could not find hole edge");
        SecondEdge = Host.Interp(0);
        HoleCentre = (FirstEdge - SecondEdge) / 2.0 + SecondEdge;
        Line("G1X%", HoleCentre);
        State = 22;
        return;
    case 22:
        if (hit) return Fail("Could not move to X center");
        HoleStart = e.WorkPosition[1];
        ClearMotion();
        Probing("G31Y%", HoleStart + HoleReach);
        State = 23;
        return;
    case 23:
        if (!touched) return Fail("Could not fine Y hole edge");
        FirstEdge = Host.Interp(1);
        ClearMotion();
        Line("G1Y%", HoleStart);
        State = 24;
        return;
    case 24:
        if (hit) return Fail("Could not exit Y hole edge");
        ClearMotion();
        Probing("G31Y%", e.WorkPosition[1] - HoleReach);
        State = 25;
        return;
    case 25:
        if (!touched) return Fail("Could not find Y hole edge #2");
        SecondEdge = Host.Interp(1);
        ClearMotion();
        HoleCentre = (FirstEdge - SecondEdge) / 2.0 + SecondEdge;
        Line("G1Y%", HoleCentre);
        State = 26;
        return;
    case 26:
        if (hit) return Fail("Could not find center without probe hit");
        State = 0;
        FollowCycleControl();
        Host.Box(" X/Y Axis are now in center of hole.");
        Host.SetRunState(0);
        Host.Press(1003);
        return;
    default:
        State = 0;
        return;
    }
}

void MenuHandler::StepCapture()
{
    if (!Host.ProbeHit()) return;
    const PlugInEngineRecord& e = *Host.Engine;
    // Every axis takes the position where the probe tripped; the point keeps X, Y, Z.
    for (int a = 0; a < 6; ++a)
    {
        const int32_t latch = Host.Latch(a);
        const double steps = e.StepsPerUnit[a];
        const double machine = latch != NoLatch && steps != 0.0 ? latch / steps : e.MachinePosition[a];
        Host.SetInterp(a, machine - Host.Offset(a));
    }
    for (int a = 0; a < 3; ++a)
        Point[PointIndex][a] = Host.Interp(a);
    Host.SetJogProbeMode(0);
    State = 0;
    MarkPoint(PointIndex, true);
}

} // namespace probe
