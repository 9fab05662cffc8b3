#include "tools/MotionReference.h"

#include "motion/planner/ArcLimits.h"
#include "platform/core/NumberText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <sstream>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr double InchMm = 25.4;

double Dot3(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Cross3(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double Distance3(const double a[3], const double b[3])
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(Dot3(d, d));
}

bool FindOnPath(const char* program)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::stringstream list(dirs);
    std::string dir;
    while (std::getline(list, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// The values between the parentheses of "NAME(v1, v2, ...)".
std::vector<double> Arguments(const std::string& call)
{
    std::vector<double> values;
    const size_t open = call.find('('), close = call.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return values;
    std::string inside = call.substr(open + 1, close - open - 1);
    for (char& ch : inside)
        if (ch == ',') ch = ' ';
    std::istringstream in(inside);
    std::string word;
    while (in >> word)
    {
        double v = 0;
        if (platform::ParseDouble(word, v)) values.push_back(v);
    }
    return values;
}

// An arc from start to end about the centre, turning about the unit normal: counter-
// clockwise for positive turns, clockwise for negative ones, |turns| - 1 whole turns
// more. The centre may lie off the start's plane (it is taken into it); the helix
// rises along the normal.
PathPiece ArcPiece(const double start[6], const double end[6], const double centre[3], const double axis[3],
                   int turns, double feed)
{
    PathPiece p;
    p.kind = PathPiece::Arc;
    p.feed = feed;
    std::copy(start, start + 6, p.start);
    std::copy(end, end + 6, p.end);
    const double sign = turns >= 0 ? 1.0 : -1.0;
    const double normal[3] = {axis[0] * sign, axis[1] * sign, axis[2] * sign};
    const double off[3] = {centre[0] - start[0], centre[1] - start[1], centre[2] - start[2]};
    const double lift = Dot3(off, normal);
    for (int k = 0; k < 3; ++k)
    {
        p.centre[k] = centre[k] - lift * normal[k];
        p.normal[k] = normal[k];
    }
    double radial[3] = {start[0] - p.centre[0], start[1] - p.centre[1], start[2] - p.centre[2]};
    std::copy(radial, radial + 3, p.radial);
    p.radius = std::sqrt(Dot3(radial, radial));
    double e[3] = {end[0] - p.centre[0], end[1] - p.centre[1], end[2] - p.centre[2]};
    p.rise = Dot3(e, normal);
    for (int k = 0; k < 3; ++k)
        e[k] -= p.rise * normal[k];
    p.endRadius = std::sqrt(Dot3(e, e));
    double perp[3];
    Cross3(normal, radial, perp);
    double angle = std::atan2(Dot3(e, perp), Dot3(e, radial));
    if (angle < 0) angle += 2 * std::numbers::pi;
    if (angle < 1e-9) angle = 2 * std::numbers::pi; // ends where it starts: a whole turn
    const int extra = std::abs(turns) > 1 ? std::abs(turns) - 1 : 0;
    p.sweep = angle + 2 * std::numbers::pi * extra;
    return p;
}

// The reference interpreter's state while its output is read.
struct Reader
{
    ReferencePath& out;
    double scale = 1.0;       // program units to native units
    double feed = 0;          // native units per second
    int plane = 1;            // 1 XY, 2 YZ, 3 XZ
    bool exactStop = false;   // exact stop or exact path mode
    double position[6] = {};  // native units, machine coordinates
    double origin[6] = {};    // work offset
    double shift[6] = {};     // G92 shift
    bool stopPending = false; // something that stops the machine came after the last move
    double dwellPending = 0;

    explicit Reader(ReferencePath& path) : out(path) {}

    void EndLastPieceWithStop()
    {
        if (!out.Pieces.empty()) out.Pieces.back().stopsAtEnd = true;
    }

    void Point(const std::vector<double>& v, size_t from, double target[6]) const
    {
        for (int a = 0; a < 6; ++a)
        {
            const double value = from + a < v.size() ? v[from + a] : 0.0;
            const double s = a < 3 ? scale : 1.0; // rotary axes stay in degrees
            target[a] = value * s + (origin[a] + shift[a]) * s;
        }
    }

    void Add(PathPiece piece, int line)
    {
        piece.sourceLine = line;
        if (!out.Pieces.empty())
        {
            PathPiece& last = out.Pieces.back();
            // The machine stops between a traverse and a feed move, at a traverse's end,
            // in exact stop, and wherever a command waited for the motion to finish.
            if (stopPending || last.kind == PathPiece::Traverse || piece.kind == PathPiece::Traverse ||
                exactStop)
                last.stopsAtEnd = true;
            last.dwellAfter += dwellPending;
        }
        else
            out.DwellSeconds += dwellPending;
        dwellPending = 0;
        stopPending = false;
        std::copy(piece.end, piece.end + 6, position);
        out.Pieces.push_back(piece);
    }

    void Straight(const std::vector<double>& v, bool traverse, int line)
    {
        PathPiece p;
        p.kind = traverse ? PathPiece::Traverse : PathPiece::Feed;
        std::copy(position, position + 6, p.start);
        Point(v, 0, p.end);
        p.feed = traverse ? 0 : feed;
        Add(p, line);
    }

    void Arc(const std::vector<double>& v, int line)
    {
        if (v.size() < 6) return;
        // The plane's first and second axis and its normal, as the reference orders them.
        int first = 0, second = 1, axis = 2;
        if (plane == 2) first = 1, second = 2, axis = 0;
        if (plane == 3) first = 2, second = 0, axis = 1;
        double end[6], centre[3] = {position[0], position[1], position[2]};
        std::copy(position, position + 6, end);
        const double o[3] = {(origin[0] + shift[0]) * scale, (origin[1] + shift[1]) * scale,
                             (origin[2] + shift[2]) * scale};
        end[first] = v[0] * scale + o[first];
        end[second] = v[1] * scale + o[second];
        end[axis] = v[5] * scale + o[axis];
        for (int a = 3; a < 6; ++a)
            end[a] = (6 + a - 3 < static_cast<int>(v.size()) ? v[6 + a - 3] : 0.0) + (origin[a] + shift[a]);
        const int rotation = static_cast<int>(v[4]);
        centre[first] = v[2] * scale + o[first];
        centre[second] = v[3] * scale + o[second];
        double normal[3] = {0, 0, 0};
        normal[axis] = 1.0;
        Add(ArcPiece(position, end, centre, normal, rotation, feed), line);
    }
};
} // namespace

double PathPiece::Length() const
{
    if (kind != Arc) return Distance3(start, end);
    // Numerically: the radius may change along the arc.
    const int n = 64;
    double length = 0;
    double prev[3];
    PointAt(0, prev);
    for (int i = 1; i <= n; ++i)
    {
        double p[3];
        PointAt(double(i) / n, p);
        length += Distance3(prev, p);
        std::copy(p, p + 3, prev);
    }
    return length;
}

void PathPiece::PointAt(double f, double out[3]) const
{
    if (kind != Arc)
    {
        for (int a = 0; a < 3; ++a)
            out[a] = start[a] + (end[a] - start[a]) * f;
        return;
    }
    const double phi = f * sweep;
    const double rho = radius + (endRadius - radius) * f;
    double perp[3];
    Cross3(normal, radial, perp);
    const double c = std::cos(phi), s = std::sin(phi);
    for (int a = 0; a < 3; ++a)
        out[a] = centre[a] + rho * (c * radial[a] + s * perp[a]) / radius + normal[a] * rise * f;
}

void PathPiece::TangentAt(double f, double out[3]) const
{
    double a[3], b[3];
    const double h = 1e-6;
    PointAt(std::max(0.0, f - h), a);
    PointAt(std::min(1.0, f + h), b);
    double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double n = std::sqrt(Dot3(d, d));
    for (int k = 0; k < 3; ++k)
        out[k] = n > 0 ? d[k] / n : 0.0;
}

double PathPiece::Locate(const double p[3], double hint, double slack, double* fraction) const
{
    if (kind != Arc)
    {
        double d[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
        const double dd = Dot3(d, d);
        double f = 1.0; // a move without length is over as soon as it starts
        if (dd > 0)
        {
            const double w[3] = {p[0] - start[0], p[1] - start[1], p[2] - start[2]};
            f = std::clamp(Dot3(w, d) / dd, 0.0, 1.0);
        }
        double q[3];
        PointAt(f, q);
        if (fraction) *fraction = f;
        return Distance3(p, q);
    }
    // The angle of the point about the centre; an arc of more than a turn (or a full
    // circle, whose start is its end) passes that angle more than once: of the places
    // that are nearly as close as the closest, the one nearest the hint.
    double d[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
    const double h = Dot3(d, normal);
    for (int k = 0; k < 3; ++k)
        d[k] -= h * normal[k];
    double perp[3];
    Cross3(normal, radial, perp);
    double angle = std::atan2(Dot3(d, perp), Dot3(d, radial));
    if (angle < 0) angle += 2 * std::numbers::pi;
    struct Candidate
    {
        double f, distance;
    };
    Candidate candidates[16];
    int n = 0;
    // On a helix or a spiral the nearest point lies a little off the point's own
    // angle: look for it nearby.
    const bool flat = std::fabs(rise) < 1e-12 && std::fabs(endRadius - radius) < 1e-12;
    auto distanceAt = [&](double f)
    {
        double q[3];
        PointAt(f, q);
        return Distance3(p, q);
    };
    auto add = [&](double phi)
    {
        if (n == 16) return;
        double f = std::clamp(phi / sweep, 0.0, 1.0);
        if (!flat)
        {
            double lo = std::max(0.0, f - 0.1 / sweep), hi = std::min(1.0, f + 0.1 / sweep);
            for (int i = 0; i < 60; ++i)
            {
                const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
                if (distanceAt(m1) < distanceAt(m2))
                    hi = m2;
                else
                    lo = m1;
            }
            f = (lo + hi) / 2;
        }
        candidates[n++] = {f, distanceAt(f)};
    };
    for (double phi = angle; phi <= sweep + 1e-12 && n < 14; phi += 2 * std::numbers::pi)
        add(phi);
    add(0);
    add(sweep);
    // Candidates less than half a turn apart are the same place: the nearer one stands.
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k)
            if (k != i && std::fabs(candidates[i].f - candidates[k].f) * sweep < std::numbers::pi &&
                candidates[k].distance < candidates[i].distance)
            {
                candidates[i].distance = HUGE_VAL;
                break;
            }
    double closest = HUGE_VAL;
    for (int i = 0; i < n; ++i)
        closest = std::min(closest, candidates[i].distance);
    Candidate best{0, HUGE_VAL};
    for (int i = 0; i < n; ++i)
        if (candidates[i].distance <= closest + slack &&
            (best.distance == HUGE_VAL || std::fabs(candidates[i].f - hint) < std::fabs(best.f - hint)))
            best = candidates[i];
    if (fraction) *fraction = best.f;
    return best.distance;
}

// Two copies of rs274 running at once may crash one of them: runs take turns through a
// lock on the temporary folder itself (nothing is left behind), and a run that crashed
// or failed is tried again (a program with another temporary folder may run its own
// copy).
bool RunReferenceInterpreter(const std::string& programPath, std::vector<std::string>* output,
                             const std::string& toolTable)
{
    auto quote = [](const std::string& path)
    {
        std::string quoted = "'";
        for (char ch : path)
            quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        return quoted + "'";
    };
    const std::string quoted = (toolTable.empty() ? "" : "-t " + quote(toolTable) + " ") + quote(programPath);
    const std::string folder = std::filesystem::temp_directory_path().string();
    const int lock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    bool ok = false;
    for (int attempt = 0; attempt < 5 && !ok; ++attempt)
    {
        if (output != nullptr) output->clear();
        // In the C locale, so that its numbers read "1.5" whatever the user's language.
        const std::string command =
            "LC_ALL=C rs274 -g " + quoted + (output != nullptr ? " 2>&1" : " >/dev/null 2>&1");
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) break;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            if (output != nullptr) output->push_back(buffer);
        const int status = ::pclose(pipe);
        ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (lock >= 0) ::close(lock); // and with it the lock
    return ok;
}

ReferencePath ReadReferencePath(const std::string& programPath, int nativeUnits)
{
    ReferencePath path;
    if (!FindOnPath("rs274"))
    {
        path.Error = "rs274 not found: install the Debian package linuxcnc-uspace";
        return path;
    }
    std::vector<std::string> output;
    if (!RunReferenceInterpreter(programPath, &output))
    {
        path.Error =
            "rs274 failed on " + programPath + (output.empty() ? std::string() : ": " + output.back());
        return path;
    }
    Reader r(path);
    bool ended = false;
    int line = 0;
    for (const std::string& text : output)
    {
        ++line;
        const size_t name = text.find("N..... ");
        if (name == std::string::npos) continue;
        const std::string call = text.substr(name + 7);
        const std::vector<double> v = Arguments(call);
        auto is = [&](const char* n) { return call.rfind(n, 0) == 0; };
        if (is("USE_LENGTH_UNITS"))
        {
            const bool inch = call.find("INCHES") != std::string::npos;
            r.scale = inch == (nativeUnits == 1) ? 1.0 : (inch ? InchMm : 1.0 / InchMm);
        }
        else if (is("SET_FEED_RATE"))
            r.feed = (v.empty() ? 0.0 : v[0]) * r.scale / 60.0;
        else if (is("SELECT_PLANE"))
        {
            const int plane = call.find("_XY") != std::string::npos   ? 1
                              : call.find("_YZ") != std::string::npos ? 2
                                                                      : 3;
            if (plane != r.plane) r.stopPending = true;
            r.plane = plane;
        }
        else if (is("SET_MOTION_CONTROL_MODE"))
            r.exactStop = call.find("EXACT") != std::string::npos;
        else if (is("SET_G5X_OFFSET") && v.size() >= 7)
            std::copy(v.begin() + 1, v.begin() + 7, r.origin);
        else if (is("SET_G92_OFFSET") && v.size() >= 6)
            std::copy(v.begin(), v.begin() + 6, r.shift);
        else if (is("STRAIGHT_TRAVERSE"))
            r.Straight(v, true, line);
        else if (is("STRAIGHT_FEED"))
            r.Straight(v, false, line);
        else if (is("ARC_FEED"))
            r.Arc(v, line);
        else if (is("DWELL"))
        {
            r.dwellPending += v.empty() ? 0.0 : v[0];
            r.stopPending = true;
        }
        else if (is("PROGRAM_END") || is("PROGRAM_STOP"))
            ended = true;
        else if (is("COMMENT") || is("SET_NAIVECAM_TOLERANCE") || is("SET_FEED_REFERENCE") ||
                 is("ON_RESET") || is("SET_XY_ROTATION") || is("SET_FEED_MODE") || is("MESSAGE"))
            ;
        else
            r.stopPending = true; // a command the machine carries out between motions
        if (ended) break;
    }
    if (!path.Pieces.empty())
    {
        path.Pieces.back().stopsAtEnd = true;
        path.Pieces.back().dwellAfter += r.dwellPending;
    }
    path.Ok = !path.Pieces.empty();
    if (!path.Ok) path.Error = "rs274 gave no moves for " + programPath;
    return path;
}

ReferencePath DrawnPath(const MotionRunResult& run)
{
    ReferencePath path;
    double at[6];
    for (int a = 0; a < 6; ++a)
        at[a] = run.StepsPerUnit[a] != 0 ? run.StartSteps[a] / run.StepsPerUnit[a] : 0.0;
    for (const DisplayRecord& r : run.Drawn)
    {
        if (r.ToolLength != 0 || r.ToolOffset != 0)
        {
            path.Error = "the drawing of line " + std::to_string(r.LineNumber) + " carries a tool offset";
            return path;
        }
        const double end[6] = {r.EndX, r.EndY, r.EndZ, r.EndA, r.EndB, r.EndC};
        PathPiece p;
        if (r.MoveKind == 1)
        {
            p.kind = r.RapidMove ? PathPiece::Traverse : PathPiece::Feed;
            p.feed = r.RapidMove ? 0.0 : r.FeedRate;
            std::copy(at, at + 6, p.start);
            std::copy(end, end + 6, p.end);
        }
        else
        {
            const double centre[3] = {r.CentreX, r.CentreY, r.CentreZ};
            p = ArcPiece(at, end, centre, r.Normal, static_cast<int>(std::lround(r.Turn)), r.FeedRate);
        }
        p.stopsAtEnd = true;
        p.sourceLine = r.LineNumber;
        path.Pieces.push_back(p);
        std::copy(end, end + 6, at);
    }
    path.Ok = !path.Pieces.empty();
    if (!path.Ok) path.Error = "nothing was drawn";
    return path;
}

namespace
{
// The machine's position at every slot boundary from the slot record: each slot moves
// the device during its five kernel periods; between slots (an empty ring, a dwell)
// it stands.
std::vector<std::array<double, 6>> Positions(const MotionRunResult& run, int64_t* spacing)
{
    *spacing = 5;
    std::vector<std::array<double, 6>> out;
    if (run.Slots.empty()) return out;
    auto units = [&](const int32_t steps[6])
    {
        std::array<double, 6> p{};
        for (int a = 0; a < 6; ++a)
            p[a] = run.StepsPerUnit[a] != 0 ? steps[a] / run.StepsPerUnit[a] : 0.0;
        return p;
    };
    const int64_t end = run.Slots.back().Period;
    out.reserve(static_cast<size_t>(end / 5 + 2));
    std::array<double, 6> last = units(run.StartSteps);
    size_t next = 0;
    for (int64_t t = 0; t <= end; t += 5)
    {
        while (next < run.Slots.size() && run.Slots[next].Period <= t)
            last = units(run.Slots[next++].Steps);
        std::array<double, 6> p = last;
        if (next < run.Slots.size())
        {
            // Inside the slot under way: part of the way from where the last one left
            // the machine to its own end.
            const CompletedSlot& s = run.Slots[next];
            const int64_t begins = s.Period - 5;
            if (t > begins)
            {
                const std::array<double, 6> target = units(s.Steps);
                const double f = double(t - begins) / 5.0;
                for (int a = 0; a < 6; ++a)
                    p[a] = last[a] + (target[a] - last[a]) * f;
            }
        }
        out.push_back(p);
    }
    return out;
}
} // namespace

AxisFigures MeasureAxes(const MotionRunResult& run, double windowSeconds)
{
    AxisFigures f;
    int64_t spacing = 5;
    const std::vector<std::array<double, 6>> p = Positions(run, &spacing);
    if (run.KernelFrequency <= 0 || p.size() < 3) return f;
    const double dt = double(spacing) / run.KernelFrequency; // s between samples
    int w = static_cast<int>(std::lround(windowSeconds / dt));
    if (w < 1) w = 1;
    const int h = std::max(1, w / 2);
    const double W = w * dt, H = 2 * h * dt;
    for (int a = 0; a < 6; ++a)
    {
        if (run.StepsPerUnit[a] == 0) continue;
        const double step = 1.0 / std::fabs(run.StepsPerUnit[a]);
        f.VelocityQuantum[a] = 2 * step / H;
        f.AccelerationQuantum[a] = 4 * step / (W * W);
    }
    for (size_t i = static_cast<size_t>(w); i + static_cast<size_t>(w) < p.size(); ++i)
        for (int a = 0; a < 6; ++a)
        {
            const double v = std::fabs(p[i + h][a] - p[i - h][a]) / H;
            const double acc = std::fabs(p[i + w][a] - 2 * p[i][a] + p[i - w][a]) / (W * W);
            f.PeakVelocity[a] = std::max(f.PeakVelocity[a], v);
            if (acc > f.PeakAcceleration[a])
            {
                f.PeakAcceleration[a] = acc;
                f.WorstAccelerationSeconds[a] = double(i) * dt;
            }
        }
    for (int a = 0; a < 6; ++a)
    {
        if (run.MaxVelocity[a] > 0) f.VelocityShare[a] = f.PeakVelocity[a] / run.MaxVelocity[a];
        if (run.MaxAcceleration[a] > 0)
            f.AccelerationShare[a] = f.PeakAcceleration[a] / run.MaxAcceleration[a];
    }
    return f;
}

PathFigures ComparePath(const MotionRunResult& run, const ReferencePath& path, double blendReach,
                        double tolerance)
{
    PathFigures f;
    const std::vector<PathPiece>& pieces = path.Pieces;
    if (pieces.empty() || run.Slots.empty()) return f;

    // Junctions the look-ahead may round off: the program does not stop there and the
    // path turns, or its curvature changes.
    std::vector<std::array<double, 3>> corners;
    for (size_t i = 0; i + 1 < pieces.size(); ++i)
    {
        const PathPiece& a = pieces[i];
        const PathPiece& b = pieces[i + 1];
        if (a.stopsAtEnd) continue;
        double ta[3], tb[3];
        a.TangentAt(1.0, ta);
        b.TangentAt(0.0, tb);
        const double turn = std::acos(std::clamp(Dot3(ta, tb), -1.0, 1.0));
        bool curvature = a.kind != b.kind;
        if (a.kind == PathPiece::Arc && b.kind == PathPiece::Arc)
            curvature = Distance3(a.centre, b.centre) > 1e-9 || std::fabs(a.endRadius - b.radius) > 1e-9 ||
                        Dot3(a.normal, b.normal) < 0.999999;
        // A blend overlaps the two moves at most over their lengths: a slight turn
        // between short moves leaves the path by less than the tolerance.
        const double overlap = std::min(blendReach, a.Length() + b.Length());
        if (turn * overlap > tolerance || curvature) corners.push_back({a.end[0], a.end[1], a.end[2]});
    }

    size_t j = 0;
    double along = 0; // how far along piece j the machine has come, 0..1
    for (size_t k = 0; k < run.Slots.size(); ++k)
    {
        const CompletedSlot& s = run.Slots[k];
        double p[3];
        for (int a = 0; a < 3; ++a)
            p[a] = run.StepsPerUnit[a] != 0 ? s.Steps[a] / run.StepsPerUnit[a] : 0.0;
        // Follow the program piece by piece: the machine stays on its piece until it
        // has come to the end of it; it may then go on to the next one. Where it lies
        // on neither (a rounded corner), the nearest of the pieces a little further on.
        double at = 0;
        double best = pieces[j].Locate(p, along, tolerance, &at);
        const double left = (1.0 - at) * pieces[j].Length();
        if (left <= tolerance && j + 1 < pieces.size())
        {
            double g = 0;
            const double next = pieces[j + 1].Locate(p, 0.0, tolerance, &g);
            if (next <= best || best > tolerance)
            {
                ++j;
                best = next;
                at = g;
            }
        }
        // A full circle ends where it starts, where the next piece may start too: the
        // follower can take the circle's start for its end and move on too soon. The
        // machine still on the piece before is on the path.
        if (best > tolerance && j > 0)
        {
            double g = 0;
            const double d = pieces[j - 1].Locate(p, 0.0, tolerance, &g);
            if (d <= tolerance)
            {
                best = d;
                --j;
                at = g;
            }
        }
        if (best > tolerance)
        {
            for (size_t i = j + 1; i < pieces.size() && i <= j + 64; ++i)
            {
                double g = 0;
                const double d = pieces[i].Locate(p, 0.0, tolerance, &g);
                if (d <= tolerance)
                {
                    best = d;
                    j = i;
                    at = g;
                    break;
                }
            }
        }
        along = at;
        bool nearCorner = false;
        for (const auto& c : corners)
            if (Distance3(p, c.data()) < blendReach)
            {
                nearCorner = true;
                break;
            }
        if (nearCorner)
        {
            ++f.Skipped;
            continue;
        }
        ++f.Checked;
        if (best > f.WorstDeviation)
        {
            f.WorstDeviation = best;
            f.WorstAtSeconds = run.KernelFrequency > 0 ? double(s.Period) / run.KernelFrequency : 0.0;
            std::copy(p, p + 3, f.WorstPoint);
        }
    }

    // Every point where the program stops is reached, in order, within one of the
    // machine's own steps. (The move after an exact stop starts in the slot in which
    // the one before it lands, so the stop itself may fall inside a slot.)
    size_t from = 0;
    auto reached = [&](const double target[6], size_t at)
    {
        for (int a = 0; a < 6; ++a)
        {
            const double want = target[a] * run.StepsPerUnit[a];
            double step = 1.0;
            if (run.ProfileStepsPerUnit[a] != 0)
                step = std::max(step, std::fabs(run.StepsPerUnit[a] / run.ProfileStepsPerUnit[a]));
            if (std::fabs(run.Slots[at].Steps[a] - want) > step + 1e-6) return false;
        }
        return true;
    };
    for (const PathPiece& piece : pieces)
    {
        if (!piece.stopsAtEnd) continue;
        size_t at = from;
        while (at < run.Slots.size() && !reached(piece.end, at))
            ++at;
        if (at == run.Slots.size())
        {
            char text[160];
            std::snprintf(text, sizeof text, "stop at %.4f %.4f %.4f (reference line %d)", piece.end[0],
                          piece.end[1], piece.end[2], piece.sourceLine);
            f.MissedStops.push_back(text);
        }
        else
            from = at;
    }
    const PathPiece& last = pieces.back();
    for (int a = 0; a < 6; ++a)
        f.FinalError =
            std::max(f.FinalError, std::fabs(run.Slots.back().Steps[a] - last.end[a] * run.StepsPerUnit[a]));
    return f;
}

namespace
{
struct Kinematics
{
    double length = 0;       // along the piece's own parameter
    double velocity = 0;     // largest speed on it
    double acceleration = 0; // along it
};

Kinematics PieceKinematics(const PathPiece& p, const MotionRunResult& limits)
{
    Kinematics k;
    if (p.kind != PathPiece::Arc)
    {
        k.length = p.Length();
        double v = p.feed > 0 ? p.feed : HUGE_VAL, a = HUGE_VAL;
        if (k.length <= 0) return k;
        for (int axis = 0; axis < 3; ++axis)
        {
            const double share = std::fabs(p.end[axis] - p.start[axis]) / k.length;
            if (share < 1e-12) continue;
            v = std::min(v, limits.MaxVelocity[axis] / share);
            a = std::min(a, limits.MaxAcceleration[axis] / share);
        }
        k.velocity = v;
        k.acceleration = a;
        return k;
    }
    // An arc: its progress (start radius x angle), with the same axis bounds the planner
    // uses, and the centripetal bound at full acceleration.
    PoseCircle c{};
    c.centre = {p.centre[0], p.centre[1], p.centre[2]};
    c.normal = {p.normal[0], p.normal[1], p.normal[2]};
    c.radial = {p.radial[0], p.radial[1], p.radial[2]};
    PoseCartCross(c.normal, c.radial, &c.perpendicular);
    c.rise = {p.normal[0] * p.rise, p.normal[1] * p.rise, p.normal[2] * p.rise};
    c.radius = p.radius;
    c.sweep = p.sweep;
    c.radiusChange = p.endRadius - p.radius;
    const ArcLimits l = ArcAxisLimits(c, limits.MaxVelocity, limits.MaxAcceleration);
    k.length = p.radius * p.sweep;
    if (!l.Valid) return k;
    k.velocity = std::min({p.feed / l.Stretch, l.Velocity, std::sqrt(l.Total * l.Bend)});
    k.acceleration = l.Total;
    return k;
}

// Time to run a length from speed in to speed out, at most vmax, accelerating at a.
double TrapezoidSeconds(double length, double in, double out, double vmax, double a)
{
    if (length <= 0) return 0;
    const double peak = std::min(vmax, std::sqrt((2 * a * length + in * in + out * out) / 2));
    const double up = (peak * peak - in * in) / (2 * a), down = (peak * peak - out * out) / (2 * a);
    const double cruise = std::max(0.0, length - up - down);
    return (peak - in) / a + (peak - out) / a + (peak > 0 ? cruise / peak : 0.0);
}
} // namespace

double IdealSeconds(const ReferencePath& path, const MotionRunResult& limits, double tolerance)
{
    const std::vector<PathPiece>& pieces = path.Pieces;
    const size_t n = pieces.size();
    std::vector<Kinematics> k(n);
    for (size_t i = 0; i < n; ++i)
        k[i] = PieceKinematics(pieces[i], limits);

    // Speed allowed at the end of piece i (the junction into i + 1).
    std::vector<double> junction(n, 0.0);
    for (size_t i = 0; i + 1 < n; ++i)
    {
        if (pieces[i].stopsAtEnd) continue;
        double ta[3], tb[3];
        pieces[i].TangentAt(1.0, ta);
        pieces[i + 1].TangentAt(0.0, tb);
        // Corner taken on a circle that stays within the tolerance of the corner point.
        const double cosine = std::clamp(-Dot3(ta, tb), -1.0, 1.0);
        const double sinHalf = std::sqrt(std::max(0.0, (1 - cosine) / 2));
        const double a = std::min(k[i].acceleration, k[i + 1].acceleration);
        double v = sinHalf >= 1 - 1e-12 ? HUGE_VAL : std::sqrt(a * tolerance * sinHalf / (1 - sinHalf));
        junction[i] = std::min({v, k[i].velocity, k[i + 1].velocity});
    }
    // Backward: every junction can still be braked down to what comes after it.
    for (size_t i = n; i-- > 1;)
        junction[i - 1] = std::min(
            junction[i - 1], std::sqrt(junction[i] * junction[i] + 2 * k[i].acceleration * k[i].length));
    // Forward: and reached from what came before it.
    double in = 0;
    double seconds = path.DwellSeconds;
    for (size_t i = 0; i < n; ++i)
    {
        double out = std::min(junction[i], std::sqrt(in * in + 2 * k[i].acceleration * k[i].length));
        if (k[i].length > 0 && k[i].velocity > 0 && k[i].acceleration > 0)
            seconds += TrapezoidSeconds(k[i].length, in, out, k[i].velocity, k[i].acceleration);
        seconds += pieces[i].dwellAfter;
        in = out;
    }
    return seconds;
}

CorpusFigures MeasureProgram(const MotionRunOptions& options, double windowSeconds,
                             const std::string& referenceProgram)
{
    CorpusFigures f;
    f.Run = RunMotionProgram(options);
    f.Path = ReadReferencePath(referenceProgram.empty() ? options.ProgramPath : referenceProgram,
                               f.Run.NativeUnits);
    f.Axes = MeasureAxes(f.Run, windowSeconds);
    for (int a = 0; a < 6; ++a)
    {
        f.WorstVelocityShare = std::max(f.WorstVelocityShare, f.Axes.VelocityShare[a]);
        f.WorstAccelerationShare = std::max(f.WorstAccelerationShare, f.Axes.AccelerationShare[a]);
    }
    if (f.Path.Ok)
    {
        // Corners are rounded within the distance the machine needs to brake from its
        // top speed; outside it the path must be the program's.
        double reach = 0;
        for (const PathPiece& p : f.Path.Pieces)
            reach = std::max(reach, p.feed);
        double slowest = HUGE_VAL;
        for (int a = 0; a < 3; ++a)
            if (f.Run.MaxAcceleration[a] > 0) slowest = std::min(slowest, f.Run.MaxAcceleration[a]);
        reach = slowest < HUGE_VAL ? 2 * reach * reach / slowest : 0.0;
        // 1.5 of the machine's own steps, whatever finer steps the run was measured with.
        double steps = 1.0;
        for (int a = 0; a < 3; ++a)
            steps = std::max(steps, std::fabs(f.Run.ProfileStepsPerUnit[a]));
        f.Deviation = ComparePath(f.Run, f.Path, reach, 1.5 / steps);
        f.IdealSeconds = IdealSeconds(f.Path, f.Run, 0.005);
        if (f.IdealSeconds > 0) f.TimeRatio = f.Run.MotionSeconds() / f.IdealSeconds;
    }
    return f;
}

std::string ChordProgram(double chord, int count, double radius, double feed)
{
    // Clockwise over the top of a circle that starts at X0 Y0, so that the curve is cut
    // straight after the plunge; coordinates to 0.1 micrometre, as CAM writes them.
    using platform::FormatFixed;
    const double step = 2 * std::asin(chord / (2 * radius)); // rad per chord
    std::string text = "(" + std::to_string(count) + " chords on a circle)\nG21 G90 G17 G64\n";
    text += "G1 Z-2 F" + FormatFixed(feed, 1) + "\n";
    text.reserve(text.size() + static_cast<size_t>(count) * 24);
    for (int i = 1; i <= count; ++i)
    {
        const double angle = std::numbers::pi - i * step;
        text += "G1 X" + FormatFixed(radius + radius * std::cos(angle), 4) + " Y" +
                FormatFixed(radius * std::sin(angle), 4) + "\n";
    }
    return text + "G0 Z-1\nM30\n";
}

std::string HelicalRampProgram(double segment, double radius, double pitch, int turns, double feed)
{
    // Down a helix about (radius, radius) from X0 Y(radius) Z0, counter-clockwise, in
    // straight moves of about one segment's length each, every line with its three axes
    // and its feed, as CAM writes a ramp into a bore; within the demo mill's soft limits.
    using platform::FormatFixed;
    const double turn = 2 * std::numbers::pi;
    const double perTurn = std::hypot(turn * radius, pitch); // mm along the helix
    const int steps = static_cast<int>(std::ceil(perTurn / segment)) * turns;
    const double angle = turns * turn / steps, drop = turns * pitch / steps;
    std::string text = "(helical ramp of " + std::to_string(steps) + " moves)\nG21 G90 G17 G64\n";
    text += "G0 X0 Y" + FormatFixed(radius, 4) + " Z0\nG1 Z0 F" + FormatFixed(feed, 1) + "\n";
    text.reserve(text.size() + static_cast<size_t>(steps) * 40);
    const std::string f = " F" + FormatFixed(feed, 1);
    for (int i = 1; i <= steps; ++i)
    {
        const double a = std::numbers::pi + i * angle;
        text += "G1 X" + FormatFixed(radius + radius * std::cos(a), 4) + " Y" +
                FormatFixed(radius + radius * std::sin(a), 4) + " Z" + FormatFixed(-i * drop, 4) + f + "\n";
    }
    return text + "G0 Z0\nM30\n";
}
