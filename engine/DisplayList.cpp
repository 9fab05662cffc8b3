#include "engine/DisplayList.h"

#include "engine/MotionEngine.h"
#include "platform/core/Files.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
void Widen(double* max, double* min, int axis, double v)
{
    if (v > max[axis]) max[axis] = v;
    if (v < min[axis]) min[axis] = v;
}

// A full circle widens the extents without tracing: by its radius about the centre in
// the plane's two axes. The Z maximum also reaches the tool length above the circle,
// in the YZ plane only on the maximum, as the tool-path views have always drawn it.
void WidenFullCircle(double* max, double* min, int plane, const double centre[3], double r, double length)
{
    switch (plane)
    {
    case PlaneXY:
        Widen(max, min, 0, centre[0] + r);
        Widen(max, min, 0, centre[0] - r);
        Widen(max, min, 1, centre[1] + r);
        Widen(max, min, 1, centre[1] - r);
        break;
    case PlaneYZ:
        Widen(max, min, 2, centre[2] + r + length);
        Widen(max, min, 2, centre[2] - r);
        Widen(max, min, 1, centre[1] + r);
        Widen(max, min, 1, centre[1] - r);
        break;
    case PlaneXZ:
        Widen(max, min, 0, centre[0] + r);
        Widen(max, min, 0, centre[0] - r);
        Widen(max, min, 2, centre[2] + r + length);
        Widen(max, min, 2, centre[2] - r + length);
        break;
    default:
        break;
    }
}
} // namespace

DisplayList::DisplayList(MotionEngine& engine) : engine_(engine)
{
    pending_.reserve(BlockRecords);
}

DisplayList::~DisplayList()
{
    CloseWriter();
}

std::string DisplayList::FilePath() const
{
    return platform::JoinPath(ProgramFolder.empty() ? platform::WorkingFolder() : ProgramFolder, FileName);
}

// A new file for a new generation: the old one is unlinked rather than truncated, so
// nothing that still holds it sees it shrink.
bool DisplayList::CreateFile()
{
    std::string path = FilePath();
    ::unlink(path.c_str());
    fd_ = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    return fd_ >= 0;
}

void DisplayList::Restart()
{
    MotionEngine& e = engine_;
    e.RotaryMoves = 0;
    std::copy(e.Setup.TotalOffset, e.Setup.TotalOffset + 6, e.DisplayOffsets);
    e.DisplayListRestart = 0;

    ReleaseReader();
    CloseWriter();
    pending_.clear();
    written_ = 0;
    if (!CreateFile())
    {
        e.SetStatus(" Display file reinitialized. Error report.");
        if (!CreateFile())
            e.LogError("Display.dat cannot be created in " + FilePath() + ": " + std::strerror(errno));
    }
    e.DisplayRecordCount = 0;
}

// Writes the buffered records. Only records that reached the file are counted: after
// a failed write the file is closed and the count falls back to what it holds.
bool DisplayList::Flush()
{
    if (pending_.empty() || fd_ < 0) return true;
    const char* bytes = reinterpret_cast<const char*>(pending_.data());
    size_t left = pending_.size() * sizeof(DisplayRecord);
    while (left > 0)
    {
        ssize_t n = ::write(fd_, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
        {
            int err = errno;
            off_t size = ::lseek(fd_, 0, SEEK_END);
            written_ = size > 0 ? static_cast<int32_t>(size / static_cast<off_t>(sizeof(DisplayRecord))) : 0;
            // A torn record at the end is cut off so that the file holds whole records.
            if (::ftruncate(fd_, static_cast<off_t>(written_) * static_cast<off_t>(sizeof(DisplayRecord))) !=
                0)
                engine_.LogError("Display.dat could not be cut back to whole records");
            ::close(fd_);
            fd_ = -1;
            pending_.clear();
            engine_.DisplayRecordCount = written_;
            engine_.SetStatus("Display file write error");
            engine_.LogError(std::string("Display.dat write failed: ") +
                             (n < 0 ? std::strerror(err) : "disk full"));
            return false;
        }
        bytes += n;
        left -= static_cast<size_t>(n);
    }
    written_ += static_cast<int32_t>(pending_.size());
    pending_.clear();
    return true;
}

void DisplayList::CloseWriter()
{
    if (fd_ < 0) return;
    Flush();
    if (fd_ >= 0)
    {
        ::close(fd_);
        fd_ = -1;
    }
}

void DisplayList::ReleaseReader()
{
    records_.clear();
    records_.shrink_to_fit();
    firstOfLine_.clear();
    loaded_ = false;
}

void DisplayList::WidenPoint(const double p[3], int axes)
{
    MotionEngine& e = engine_;
    for (int i = 0; i < axes; ++i)
    {
        Widen(e.ExtentsMax, e.ExtentsMin, i, p[i]);
        Widen(e.ProgramExtentsMax, e.ProgramExtentsMin, i, p[i] - workOffset_[i]);
    }
    WidenCut(p);
}

// The space the cutter sweeps: every path point of X, Y, Z grown by the tool radius.
void DisplayList::WidenCut(const double p[3])
{
    MotionEngine& e = engine_;
    for (int i = 0; i < 3; ++i)
    {
        Widen(e.CutExtentsMax, e.CutExtentsMin, i, p[i] + toolRadius_);
        Widen(e.CutExtentsMax, e.CutExtentsMin, i, p[i] - toolRadius_);
    }
}

// An arc not fully traced still lies inside its circle: widen by the circle's extreme
// points on the plane's two axes.
void DisplayList::WidenByCircle(PoseCart centre, PoseCart normal, const double end[3])
{
    const double c[3] = {centre.x, centre.y, centre.z};
    int first = 0, second = 1;
    if (std::fabs(normal.x) > 0.5)
        first = 1, second = 2;
    else if (std::fabs(normal.y) > 0.5)
        first = 0, second = 2;
    double r = std::hypot(end[first] - c[first], end[second] - c[second]);
    for (int axis : {first, second})
        for (double sign : {-1.0, 1.0})
        {
            double p[3] = {c[0], c[1], c[2]};
            p[axis] += sign * r;
            p[3 - first - second] = end[3 - first - second];
            WidenPoint(p, 3);
        }
}

// Traces the arc through the preview planner from the last commanded point, widening
// the extents by every traced point.
void DisplayList::TraceArc(const double end[6], PoseCart centre, PoseCart normal, int turns)
{
    MotionEngine& e = engine_;
    TrajectoryPlanner& preview = e.PreviewPlanner;
    preview.Clear();
    const double* last = e.Block.LastTarget;
    preview.SetPosition(last[0] + workOffset_[0], last[1] + workOffset_[1], last[2] + workOffset_[2], end[3],
                        end[4], end[5]);
    if (preview.AddArc(end[0], end[1], end[2], end[3], end[4], end[5], centre, normal, turns) != 0) return;
    int cycles = 0;
    while (cycles < MaxTraceCycles && !preview.IsDone())
    {
        ++cycles;
        if (preview.Advance() < 0) break;
        double p[6];
        preview.CurrentPoint(p);
        WidenPoint(p, 3);
    }
    if (!preview.IsDone()) WidenByCircle(centre, normal, end);
    preview.Clear();
}

void DisplayList::AddMove(bool isLine, double x, double y, double z, double a, double b, double c,
                          PoseCart centre, PoseCart normal, int turns, bool rapid)
{
    MotionEngine& e = engine_;
    if (!e.ToolPathRegenerating) return;
    const double toolX = e.Setup.ToolOffsetX;
    const double toolZ = e.Setup.ToolLengthZ;
    if (e.DisplayListRestart) Restart();
    if (a != 0.0 && e.ToolRotations) e.RotaryMoves = 1;

    for (int i = 0; i < 3; ++i)
        workOffset_[i] = e.MillMachine ? e.Setup.TotalOffset[i] : 0.0;
    // The tool in the spindle now; a diameter that is not a number grows nothing.
    const double diameter = e.Tools.GetDiameter(e.Setup.SpindleTool);
    toolRadius_ = std::isfinite(diameter) ? std::fabs(diameter) / 2.0 : 0.0;

    // The record: without the tool offsets, with the work offsets on a mill.
    if (fd_ >= 0)
    {
        DisplayRecord r{};
        r.MoveKind = isLine ? 1 : 0;
        r.EndX = x - toolX + workOffset_[0];
        r.EndY = y + workOffset_[1];
        r.EndZ = z - toolZ + workOffset_[2];
        r.EndA = a;
        r.EndB = b;
        r.EndC = c;
        r.CentreX = centre.x + workOffset_[0];
        r.CentreY = centre.y + workOffset_[1];
        r.CentreZ = centre.z + workOffset_[2];
        if (!isLine)
        {
            r.CentreX -= toolX;
            r.CentreZ -= toolZ;
        }
        r.Normal[0] = normal.x;
        r.Normal[1] = normal.y;
        r.Normal[2] = normal.z;
        r.Turn = turns;
        r.RequestedA = a;
        r.LineNumber = e.ExecLine;
        r.RapidMove = rapid ? 1 : 0;
        r.ToolLength = toolZ;
        r.ToolOffset = toolX;
        r.FeedRate = e.FeedRate;
        r.ToolNumber = static_cast<int16_t>(e.Setup.SpindleTool);
        r.AbsoluteDistance = e.Setup.Incremental == 0 ? 1 : 0;
        r.Side = e.Setup.CompSide;
        pending_.push_back(r);
        ++e.DisplayRecordCount;
        if (static_cast<int>(pending_.size()) >= BlockRecords) Flush();
    }

    // Extents, with the tool offsets and (on a mill) the work offsets.
    const double end[6] = {x + workOffset_[0], y + workOffset_[1], z + workOffset_[2], a, b, c};
    const PoseCart arcCentre{centre.x + workOffset_[0], centre.y + workOffset_[1], centre.z + workOffset_[2]};
    if (!isLine)
    {
        if (e.FullCircle)
        {
            const double cTool[3] = {arcCentre.x, arcCentre.y, arcCentre.z};
            const double cProgram[3] = {centre.x, centre.y, centre.z};
            WidenFullCircle(e.ExtentsMax, e.ExtentsMin, e.ActivePlane, cTool, e.FullCircleRadius, toolZ);
            WidenFullCircle(e.ProgramExtentsMax, e.ProgramExtentsMin, e.ActivePlane, cProgram,
                            e.FullCircleRadius, 0.0);
            WidenFullCircle(e.CutExtentsMax, e.CutExtentsMin, e.ActivePlane, cTool,
                            e.FullCircleRadius + toolRadius_, toolZ);
        }
        else
            TraceArc(end, arcCentre, normal, turns);
    }
    for (int i = 0; i < 6; ++i)
    {
        Widen(e.ExtentsMax, e.ExtentsMin, i, end[i]);
        Widen(e.ProgramExtentsMax, e.ProgramExtentsMin, i, i < 3 ? end[i] - workOffset_[i] : end[i]);
    }
    WidenCut(end);
}

// Reads the records back once the writer has closed the file, and indexes them by line.
bool DisplayList::LoadReader()
{
    // A generation that has ended leaves nothing for the writer to add.
    if (fd_ >= 0 && !engine_.ToolPathRegenerating) CloseWriter();
    if (fd_ >= 0) return false;
    if (loaded_) return true;
    std::string bytes;
    if (!platform::ReadFileWhole(FilePath(), bytes) || bytes.empty()) return false;
    size_t inFile = bytes.size() / sizeof(DisplayRecord);
    size_t n = std::min(inFile, static_cast<size_t>(std::max(engine_.DisplayRecordCount, 0)));
    records_.resize(n);
    if (n > 0) std::memcpy(records_.data(), bytes.data(), n * sizeof(DisplayRecord));
    firstOfLine_.clear();
    for (size_t i = 0; i < n; ++i)
        firstOfLine_.emplace(records_[i].LineNumber, static_cast<int32_t>(i));
    loaded_ = true;
    return true;
}

int32_t DisplayList::FirstRecordOfLine(int32_t line)
{
    if (!LoadReader()) return -1;
    const auto it = firstOfLine_.find(line);
    // Only records the engine still counts (a failed write cuts the count back).
    return it != firstOfLine_.end() && it->second < engine_.DisplayRecordCount ? it->second : -1;
}

DisplayRecord* DisplayList::GetRecord(DisplayRecord* out, int index)
{
    *out = DisplayRecord{};
    if (fd_ >= 0 && !engine_.ToolPathRegenerating) CloseWriter();
    if (fd_ >= 0)
    {
        out->MoveKind = 1;
        return out;
    }
    if (!LoadReader()) return out;
    if (index < 0 || index >= engine_.DisplayRecordCount) index = 0;
    if (static_cast<size_t>(index) < records_.size()) *out = records_[static_cast<size_t>(index)];
    return out;
}
