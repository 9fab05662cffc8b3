// The engine's correction curves on disk: the spindle's linearity curve
// ("Linearity.dat", 101 doubles) and the three screw-map curves ("Curve%d.dat").

#include "engine/MotionEngine.h"
#include "engine/RecordFiles.h"

#include <cmath>

void MotionEngine::LoadLinearity()
{
    // Identity first: entries a short file does not reach keep their identity values,
    // and entries out of 0.001..1.1 (or not numbers) are replaced by theirs.
    Spindle.SetIdentityCurve();
    platform::ArchiveReader in;
    if (!OpenRecordFile(in, ProfileRecordPath("Linearity.dat"))) return;
    int read = 0;
    for (int i = 0; i <= 100; ++i)
    {
        double v = 0;
        if (!in.ReadDouble(v)) break;
        ++read;
        Spindle.Curve[i] = v >= 0.001 && v <= 1.1 ? v : i / 100.0;
    }
    if (read == 101) Spindle.Curve[0] = 0.0;
}

void MotionEngine::SaveLinearity()
{
    platform::ArchiveWriter out;
    for (double v : Spindle.Curve)
        out.WriteDouble(v);
    SaveRecordFile(ProfileRecordPath("Linearity.dat"), out, "Spindle linearity curve");
}

void MotionEngine::LoadScrewMaps()
{
    for (int axis = 0; axis < 3; ++axis)
        ScrewMap[axis].Load(axis, CurveLength[axis]);
}

void MotionEngine::SaveScrewMap(int axis)
{
    if (axis >= 0 && axis < 3) ScrewMap[axis].Save(axis);
}

// The delay after the index pulse that puts the spindle at the index angle.
void MotionEngine::UpdateIndexDelay()
{
    Block.IndexDelay = static_cast<int32_t>(static_cast<int64_t>(Block.SpindleIndexCount) * IndexAngle / 360);
}
