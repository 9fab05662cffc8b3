#include "engine/DisplayList.h"

#include "engine/MotionEngine.h"
#include "motion/formula/FormulaParser.h"
#include "platform/core/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <numbers>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

// Newton steps toward the angle where a spiral arc turns back along one axis: its
// coordinate there is (1 + s t)(a cos t + b sin t) + l t, and the step solves for a
// zero of its derivative, starting from the angle of the arc without the spiral.
double SpiralTurningAngle(double a, double b, double l, double s, double t, double sweep)
{
    for (int step = 0; step < 4; ++step)
    {
        const double c = std::cos(t), n = std::sin(t);
        const double along = a * c + b * n, across = b * c - a * n;
        const double slope = s * along + (1.0 + s * t) * across + l;
        const double bend = 2.0 * s * across - (1.0 + s * t) * along;
        if (bend == 0.0 || !std::isfinite(slope / bend)) break;
        t = std::clamp(t - slope / bend, 0.0, sweep);
    }
    return t;
}
} // namespace

// Writes the blocks of records to "Display.dat" in the order they come, on a thread of
// its own: the system may hold a writer up for milliseconds at a time (dirty-page
// throttling, a slow disk), and the user-interface thread must not wait for that. At
// most QueueLimit blocks wait; with more the giver waits for room. A failed write ends
// the writing, and the file is cut back to the whole records it holds. The file of the
// generation before, already unlinked, is closed here first: freeing a large file's
// blocks takes a while.
class DisplayList::Writer
{
  public:
    static constexpr size_t QueueLimit = 64;

    Writer(int fd, int previous) : fd_(fd), previous_(previous), thread_([this] { Run(); }) {}
    ~Writer()
    {
        int error = 0;
        Finish(error);
    }

    // Takes the block's records; the block is left empty, with room for the next.
    void Put(std::vector<DisplayRecord>& block)
    {
        {
            std::unique_lock<std::mutex> lock(lock_);
            room_.wait(lock, [this] { return queue_.size() < QueueLimit; });
            queue_.push_back(std::move(block));
            block = {};
            if (!spare_.empty())
            {
                block = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        wake_.notify_one();
        block.reserve(BlockRecords);
    }

    bool Failed() const { return failed_.load(std::memory_order_acquire); }

    // Waits for every block to be written and closes the file: the records it holds,
    // and in error the system's error number of a failed write (0 when none).
    int32_t Finish(int& error)
    {
        if (thread_.joinable())
        {
            {
                std::lock_guard<std::mutex> lock(lock_);
                closing_ = true;
            }
            wake_.notify_one();
            thread_.join();
            ::close(fd_);
        }
        error = error_;
        return records_;
    }

  private:
    void Run()
    {
        if (previous_ >= 0) ::close(previous_);
        for (;;)
        {
            std::vector<DisplayRecord> block;
            {
                std::unique_lock<std::mutex> lock(lock_);
                wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
                if (queue_.empty()) return;
                block = std::move(queue_.front());
                queue_.pop_front();
            }
            room_.notify_one();
            if (!failed_.load(std::memory_order_relaxed)) Write(block);
            block.clear();
            std::lock_guard<std::mutex> lock(lock_);
            spare_.push_back(std::move(block));
        }
    }

    void Write(const std::vector<DisplayRecord>& block)
    {
        const char* bytes = reinterpret_cast<const char*>(block.data());
        size_t left = block.size() * sizeof(DisplayRecord);
        while (left > 0)
        {
            const ssize_t n = ::write(fd_, bytes, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
            {
                error_ = n < 0 ? errno : ENOSPC;
                // A torn record at the end is cut off so that the file holds whole records.
                const off_t size = ::lseek(fd_, 0, SEEK_END);
                records_ =
                    size > 0 ? static_cast<int32_t>(size / static_cast<off_t>(sizeof(DisplayRecord))) : 0;
                if (::ftruncate(fd_, static_cast<off_t>(records_) *
                                         static_cast<off_t>(sizeof(DisplayRecord))) != 0)
                    error_ = errno;
                failed_.store(true, std::memory_order_release);
                return;
            }
            bytes += n;
            left -= static_cast<size_t>(n);
        }
        records_ += static_cast<int32_t>(block.size());
    }

    const int fd_;
    const int previous_;
    std::mutex lock_;
    std::condition_variable wake_, room_;
    std::deque<std::vector<DisplayRecord>> queue_;
    std::vector<std::vector<DisplayRecord>> spare_;
    bool closing_ = false;
    std::atomic<bool> failed_{false};
    int error_ = 0;       // read once the thread has ended
    int32_t records_ = 0; // records in the file, read once the thread has ended
    std::thread thread_;  // last: it starts once everything above is ready
};

DisplayList::DisplayList(MotionEngine& engine) : engine_(engine)
{
    pending_.reserve(BlockRecords);
}

// The engine is going: what is buffered is written, without a word to the screens.
DisplayList::~DisplayList()
{
    if (writer_ && !writer_->Failed() && !pending_.empty()) writer_->Put(pending_);
    writer_.reset();
}

std::string DisplayList::FilePath() const
{
    return platform::JoinPath(ProgramFolder.empty() ? platform::WorkingFolder() : ProgramFolder, FileName);
}

// A new file for a new generation: the old one is unlinked rather than truncated, so
// nothing that still holds it sees it shrink, and the writer closes it.
bool DisplayList::CreateFile()
{
    const std::string path = FilePath();
    const int previous = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        if (previous >= 0) ::close(previous);
        return false;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0)
    {
        fileDevice_ = st.st_dev;
        fileInode_ = st.st_ino;
    }
    writer_ = std::make_unique<Writer>(fd, previous);
    return true;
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
    if (!CreateFile())
    {
        e.SetStatus(" Display file reinitialized. Error report.");
        if (!CreateFile())
            e.LogError("Display.dat cannot be created in " + FilePath() + ": " + std::strerror(errno));
    }
    e.DisplayRecordCount = 0;
}

// Hands the buffered records to the writer. After a failed write the file is closed
// and the count falls back to what it holds.
void DisplayList::Flush()
{
    if (!writer_) return;
    if (writer_->Failed())
        EndWriting();
    else if (!pending_.empty())
        writer_->Put(pending_);
}

void DisplayList::CloseWriter()
{
    if (!writer_) return;
    Flush();
    EndWriting();
}

// Closes the file once every record is written. Only records that reached the file
// are counted.
void DisplayList::EndWriting()
{
    if (!writer_) return;
    int error = 0;
    const int32_t records = writer_->Finish(error);
    writer_.reset();
    pending_.clear();
    if (error == 0) return;
    engine_.DisplayRecordCount = records;
    engine_.SetStatus("Display file write error");
    engine_.LogError(std::string("Display.dat write failed: ") + std::strerror(error));
}

void DisplayList::ReleaseReader()
{
    records_.Release();
    read_ = false;
    firstOfLine_.clear();
    firstOfLine_.shrink_to_fit();
    indexed_ = false;
}

void DisplayList::WidenPoint(const double p[3])
{
    MotionEngine& e = engine_;
    for (int i = 0; i < 3; ++i)
    {
        Widen(e.Job.ExtentsMax, e.Job.ExtentsMin, i, p[i]);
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
        Widen(e.Job.CutExtentsMax, e.Job.CutExtentsMin, i, p[i] + toolRadius_);
        Widen(e.Job.CutExtentsMax, e.Job.CutExtentsMin, i, p[i] - toolRadius_);
    }
}

// An arc widens the extents by its two ends and by every point where it turns back
// along X, Y or Z, without stepping along it. The arc is the one the motion planner
// follows (a circle about the centre moved into the start's plane, a helix rising
// along the normal, a spiral where the end's radius differs): along one axis its
// point at the angle t is
//     centre + (1 + s t)(a cos t + b sin t) + l t,    0 <= t <= sweep,
// with a and b the axis' shares of the start radius and of the radius a quarter turn
// on, l the rise per radian and s the spiral growth per radian. Without the spiral
// the axis turns back where a sin t - b cos t = l, that is at t - phi = asin(l / m)
// or pi - asin(l / m), with m = hypot(a, b) and phi = atan2(b, a); an axis along
// which the rise outruns the turning (|l| >= m) never turns back. Each whole turn
// repeats those points shifted by one turn's rise, so the first and the last within
// the sweep bound the axis. A spiral moves them a little: Newton steps find them.
void DisplayList::WidenArc(const double end[3], PoseCart centre, PoseCart normal, int turns)
{
    double last[6];
    std::copy(engine_.Block.LastTarget, engine_.Block.LastTarget + 6, last);
    ThroughFormulas(last);
    const double start[3] = {last[0] + workOffset_[0], last[1] + workOffset_[1], last[2] + workOffset_[2]};
    WidenPoint(start);
    PoseCircle circle;
    const Pose from{{start[0], start[1], start[2]}, {1, 0, 0, 0}};
    const Pose to{{end[0], end[1], end[2]}, {1, 0, 0, 0}};
    // No circle to follow: the planner goes straight to the end, and the ends are all.
    if (PoseCircleInit(&circle, from, to, centre, normal, turns) != PoseOk) return;
    if (!std::isfinite(circle.centre.x) || !std::isfinite(circle.centre.y) || !std::isfinite(circle.centre.z))
        return;
    const double sweep = circle.sweep;
    const double spiral = circle.radiusChange / (circle.radius * sweep);
    const double radial[3] = {circle.radial.x, circle.radial.y, circle.radial.z};
    const double across[3] = {circle.perpendicular.x, circle.perpendicular.y, circle.perpendicular.z};
    const double rise[3] = {circle.rise.x, circle.rise.y, circle.rise.z};
    for (int axis = 0; axis < 3; ++axis)
    {
        const double a = radial[axis], b = across[axis], l = rise[axis] / sweep;
        const double m = std::hypot(a, b);
        if (!(m > std::fabs(l))) continue;
        const double phi = std::atan2(b, a), alpha = std::asin(l / m);
        for (double turn : {phi + alpha, phi + std::numbers::pi - alpha})
        {
            double first = std::fmod(turn, (2 * std::numbers::pi));
            if (first < 0.0) first += 2 * std::numbers::pi;
            if (first > sweep) continue;
            const double final =
                first + (2 * std::numbers::pi) * std::floor((sweep - first) / (2 * std::numbers::pi));
            for (double t : {first, final})
            {
                if (spiral != 0.0) t = SpiralTurningAngle(a, b, l, spiral, t, sweep);
                Pose p;
                PoseCirclePoint(&circle, t, &p);
                const double point[3] = {p.tran.x, p.tran.y, p.tran.z};
                WidenPoint(point);
                if (final == first) break;
            }
        }
    }
}

void DisplayList::ThroughFormulas(double target[6]) const
{
    const MotionEngine& e = engine_;
    if (!e.Planning.FormulasOn) return;
    ApplyAxisFormulas(SharedFormulaParser(), e.Planning.AxisFormula, e.Setup.ToolOffsetX, e.Setup.ToolLengthZ,
                      target);
}

// A program that switches between millimetres and inches gets all its extents in the unit of
// its latest move: what was widened before the switch is rescaled. The move's unit is the
// interpreter's, which follows G20 and G21 as each line is read.
void DisplayList::FollowUnits()
{
    MotionEngine& e = engine_;
    const int units = e.Setup.Units;
    if (e.Job.ExtentsUnits >= 0 && e.Job.ExtentsUnits != units)
    {
        const double factor = units == 1 ? 1.0 / MmPerInch : MmPerInch;
        for (int i = 0; i < 3; ++i)
        {
            for (auto [max, min] : {std::pair{e.Job.ExtentsMax, e.Job.ExtentsMin},
                                    std::pair{e.ProgramExtentsMax, e.ProgramExtentsMin},
                                    std::pair{e.Job.CutExtentsMax, e.Job.CutExtentsMin}})
                if (max[i] >= min[i]) // nothing widened yet: the start values stand
                {
                    max[i] *= factor;
                    min[i] *= factor;
                }
        }
    }
    e.Job.ExtentsUnits = units;
}

void DisplayList::AddMove(bool isLine, double x, double y, double z, double a, double b, double c,
                          PoseCart centre, PoseCart normal, int turns, bool rapid)
{
    MotionEngine& e = engine_;
    if (!e.ToolPathRegenerating) return;
    const double toolX = e.Setup.ToolOffsetX;
    const double toolZ = e.Setup.ToolLengthZ;
    if (e.DisplayListRestart) Restart();
    FollowUnits();
    if (a != 0.0 && e.ToolRotations) e.RotaryMoves = 1;

    for (int i = 0; i < 3; ++i)
        workOffset_[i] = e.MillMachine ? e.Setup.TotalOffset[i] : 0.0;
    // The tool in the spindle now; a diameter that is not a number grows nothing.
    const double diameter = e.Tools.GetDiameter(e.Setup.SpindleTool);
    toolRadius_ = std::isfinite(diameter) ? std::fabs(diameter) / 2.0 : 0.0;

    // The record: without the tool offsets, with the work offsets on a mill.
    if (writer_)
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
        r.LineNumber = e.Run.ExecLine;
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

    // Extents, with the tool offsets and (on a mill) the work offsets, where the machine goes:
    // with formula axes on, each end where the formulas send it, an arc turning about its
    // programmed centre between them, as the planner moves it.
    double target[6] = {x, y, z, a, b, c};
    ThroughFormulas(target);
    const double end[6] = {target[0] + workOffset_[0],
                           target[1] + workOffset_[1],
                           target[2] + workOffset_[2],
                           target[3],
                           target[4],
                           target[5]};
    const PoseCart arcCentre{centre.x + workOffset_[0], centre.y + workOffset_[1], centre.z + workOffset_[2]};
    if (!isLine)
    {
        if (e.FullCircle)
        {
            const double cTool[3] = {arcCentre.x, arcCentre.y, arcCentre.z};
            const double cProgram[3] = {centre.x, centre.y, centre.z};
            WidenFullCircle(e.Job.ExtentsMax, e.Job.ExtentsMin, e.ActivePlane, cTool, e.FullCircleRadius,
                            toolZ);
            WidenFullCircle(e.ProgramExtentsMax, e.ProgramExtentsMin, e.ActivePlane, cProgram,
                            e.FullCircleRadius, 0.0);
            WidenFullCircle(e.Job.CutExtentsMax, e.Job.CutExtentsMin, e.ActivePlane, cTool,
                            e.FullCircleRadius + toolRadius_, toolZ);
        }
        else
            WidenArc(end, arcCentre, normal, turns);
    }
    for (int i = 0; i < 6; ++i)
    {
        Widen(e.Job.ExtentsMax, e.Job.ExtentsMin, i, end[i]);
        Widen(e.ProgramExtentsMax, e.ProgramExtentsMin, i, i < 3 ? end[i] - workOffset_[i] : end[i]);
    }
    WidenCut(end);
}

// Reads the file back once the writer has closed it: one read straight into the
// records. It must be the file this generation wrote, whole; anything else is
// refused, and every record then reads all zero.
void DisplayList::Read()
{
    read_ = true;
    records_.Release();
    const int32_t count = std::max(engine_.DisplayRecordCount, 0);
    if (count == 0) return;
    const int fd = ::open(FilePath().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
    {
        Refuse(errno == ENOENT ? RemovedText : ReplacedText);
        return;
    }
    const FdCloser closer{fd};
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (fileInode_ != 0 && (st.st_dev != fileDevice_ || st.st_ino != fileInode_)))
    {
        Refuse(ReplacedText);
        return;
    }
    const size_t bytes = static_cast<size_t>(count) * sizeof(DisplayRecord);
    if (static_cast<uint64_t>(st.st_size) < bytes)
    {
        Refuse(CutShortText);
        return;
    }
    if (!records_.Allocate(bytes))
    {
        engine_.LogError("No memory to read Display.dat back");
        return;
    }
    // Cut short while it was being read: refused as well.
    if (ReadSlices(fd, records_.Data(), bytes, bytes, [](size_t) {}) != static_cast<ssize_t>(bytes))
        Refuse(CutShortText);
}

void DisplayList::Refuse(const char* text)
{
    records_.Release();
    engine_.SetStatus(text);
    engine_.LogError(text);
}

std::span<const DisplayRecord> DisplayList::Records()
{
    // A generation that has ended leaves nothing for the writer to add.
    if (writer_ && !engine_.ToolPathRegenerating) CloseWriter();
    if (writer_) return {};
    if (!read_) Read();
    // The records were read into storage of their own, page aligned, as they lie in the file.
    return {reinterpret_cast<const DisplayRecord*>(records_.Data()), records_.Size() / sizeof(DisplayRecord)};
}

bool DisplayList::LoadReader()
{
    return !Records().empty();
}

// Program lines are indices from 0: the index holds one entry per line up to the
// highest a record names, filled in one pass in record order so that the first
// record of a line wins.
int32_t DisplayList::FirstRecordOfLine(int32_t line)
{
    const std::span<const DisplayRecord> records = Records();
    if (records.empty() || line < 0) return -1;
    if (!indexed_)
    {
        indexed_ = true;
        // Line numbers are the program's line indices: one entry a line, never more
        // than the program or a few a record (a line number beyond both is searched).
        int32_t highest = -1;
        for (const DisplayRecord& r : records)
            highest = std::max(highest, r.LineNumber);
        const size_t entries = static_cast<size_t>(highest) + 1;
        if (entries <=
            std::max(static_cast<size_t>(std::max(engine_.Job.LineCount, 0)), 4 * records.size()) + 1024)
        {
            firstOfLine_.assign(entries, -1);
            for (size_t i = 0; i < records.size(); ++i)
            {
                const int32_t at = records[i].LineNumber;
                if (at >= 0 && firstOfLine_[static_cast<size_t>(at)] < 0)
                    firstOfLine_[static_cast<size_t>(at)] = static_cast<int32_t>(i);
            }
        }
    }
    int32_t first = -1;
    if (static_cast<size_t>(line) < firstOfLine_.size())
        first = firstOfLine_[static_cast<size_t>(line)];
    else if (firstOfLine_.empty())
        for (size_t i = 0; i < records.size() && first < 0; ++i)
            if (records[i].LineNumber == line) first = static_cast<int32_t>(i);
    // Only records the engine still counts (a failed write cuts the count back).
    return first < engine_.DisplayRecordCount ? first : -1;
}

DisplayRecord* DisplayList::GetRecord(DisplayRecord* out, int index)
{
    *out = DisplayRecord{};
    if (writer_ && engine_.ToolPathRegenerating)
    {
        out->MoveKind = 1;
        return out;
    }
    const std::span<const DisplayRecord> records = Records();
    if (records.empty()) return out;
    if (index < 0 || index >= engine_.DisplayRecordCount) index = 0;
    if (static_cast<size_t>(index) < records.size()) *out = records[static_cast<size_t>(index)];
    return out;
}
