/*
 * Corrects an axis position by interpolating between stored points, held as two parallel vectors,
 * Program and True. Load resets the curve to a straight line, then replaces it with the axis's
 * record file if that reads whole; AddPoint puts in further points and Save writes them all out.
 * After Reset, points enter through Insert, which keeps Program ascending for the binary search
 * behind Map.
 */
#include "engine/ScrewMapCurve.h"

#include "engine/RecordFiles.h"
#include "platform/core/ErrorLog.h"

#include <algorithm>
#include <cmath>

namespace
{
// The value at x of the piecewise-linear function through (from[i], to[i] - from[i]),
// from ascending; the end values hold beyond the ends. Zero-length segments (two
// points at one position) are passed over.
double Correction(const std::vector<double>& from, const std::vector<double>& to, double x)
{
    const size_t n = from.size();
    if (x <= from.front()) return to.front() - from.front();
    if (x >= from.back()) return to.back() - from.back();
    // The first point beyond x closes the segment. With points 0, 50, 100 and corrections 0, 0.1,
    // 0, x = 25 gets 0 + 25 * 0.1 / 50 = 0.05.
    const size_t hi = static_cast<size_t>(std::upper_bound(from.begin(), from.end(), x) - from.begin());
    const size_t lo = hi - 1;
    if (hi >= n) return to.back() - from.back();
    const double span = from[hi] - from[lo];
    const double c0 = to[lo] - from[lo], c1 = to[hi] - from[hi];
    if (span <= 0.0) return c0;
    return c0 + (x - from[lo]) * (c1 - c0) / span;
}
} // namespace

ScrewMapCurve::ScrewMapCurve()
{
    Reset(Length);
}

void ScrewMapCurve::Reset(double length)
{
    Length = length;
    Program = {0.0, length};
    True = {0.0, length};
    // A negative length such as -100 is stored as -100, 0, because the search needs ascending
    // positions.
    if (Program[1] < Program[0])
    {
        std::swap(Program[0], Program[1]);
        std::swap(True[0], True[1]);
    }
}

void ScrewMapCurve::Insert(double program, double truePosition)
{
    const auto at = std::lower_bound(Program.begin(), Program.end(), program);
    const size_t i = static_cast<size_t>(at - Program.begin());
    if (at != Program.end() && *at == program)
    {
        True[i] = truePosition;
        return;
    }
    Program.insert(at, program);
    // Inserted at the same index as in Program, or the pairs would come apart.
    True.insert(True.begin() + static_cast<std::ptrdiff_t>(i), truePosition);
}

void ScrewMapCurve::AddPoint(double program, double truePosition)
{
    // A NaN has no place in the order and would upset later searches.
    if (!std::isfinite(program) || !std::isfinite(truePosition)) return;
    if (Count() >= MaxPoints) return;
    if (Mirrored)
    {
        // A mirrored axis takes zero or negative positions and stores them negated: -10, -10.02
        // becomes 10, 10.02.
        if (program > 0.0) return;
        program = -program;
        truePosition = -truePosition;
    }
    Insert(program, truePosition);
}

double ScrewMapCurve::Map(double x) const
{
    if (Count() < 3) return x;
    return x + Correction(Program, True, x);
}

// Unlike Map, this returns an offset to add, not a position: with 50 mapped to 50.1, Inverse(50.1)
// gives -0.1.
double ScrewMapCurve::Inverse(double x) const
{
    if (Count() <= 2) return 0.0;
    // The correction read back: the program position at true position x, less x.
    return Correction(True, Program, x);
}

std::string ScrewMapCurve::FileName(int axis)
{
    return "Curve" + std::to_string(axis) + ".dat";
}

void ScrewMapCurve::Load(int axis, double length)
{
    Reset(length);
    Mirrored = axis == 2;
    platform::ArchiveReader in;
    const std::string path = ProfileRecordPath(FileName(axis));
    if (!OpenRecordFile(in, path)) return;
    int32_t count = 0;
    // Read aside first, so that a bad file leaves the straight line from Reset.
    std::vector<double> program, truePosition;
    bool ok = in.ReadInt32(count) && count >= 2 && count <= MaxPoints;
    for (int32_t i = 0; ok && i < count; ++i)
    {
        double p = 0, t = 0;
        ok = in.ReadDouble(p) && in.ReadDouble(t) && std::isfinite(p) && std::isfinite(t);
        program.push_back(p);
        truePosition.push_back(t);
    }
    if (!ok)
    {
        platform::AppendErrorLog(path + ": not a screw-map curve (" + std::to_string(count) +
                                 " points, or fewer than it names); the axis is not corrected");
        return;
    }
    Program.clear();
    True.clear();
    // Saved points are already mirrored, so they bypass AddPoint, which would drop the positive
    // ones.
    for (size_t i = 0; i < program.size(); ++i)
        Insert(program[i], truePosition[i]);
}

bool ScrewMapCurve::Save(int axis) const
{
    platform::ArchiveWriter out;
    out.WriteInt32(Count());
    for (int i = 0; i < Count(); ++i)
    {
        out.WriteDouble(Program[i]);
        out.WriteDouble(True[i]);
    }
    return SaveRecordFile(ProfileRecordPath(FileName(axis)), out, "Screw-map curve");
}
