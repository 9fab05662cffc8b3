// motion-run PROFILE PROGRAM OUT [--steps N] [--answer yes|no|ok|cancel] [--measure] [--window MS]
//            [--reference FILE]
// Runs a G-code program on a machine profile with no screens (the virtual motion
// device on its manual clock) and writes every completed slot and a summary to OUT.
// --steps gives every linear axis N steps per unit (fine steps show what coarse ones
// hide); --measure also compares the run with the outside reference interpreter and
// prints the axis figures (over windows of MS milliseconds, 2 by default), the path
// deviation and the time against a time-optimal run. --reference gives the reference
// interpreter another file (the program with its subroutines written out).

#include "engine/XmlProfile.h"
#include "platform/core/MessageBox.h"
#include "tools/MotionReference.h"
#include "tools/MotionRun.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
int Usage()
{
    std::fputs("usage: motion-run PROFILE PROGRAM OUT [--steps N] [--answer yes|no|ok|cancel] [--measure] "
               "[--window MS] [--reference FILE]\n",
               stderr);
    return 2;
}

void PrintFigures(const CorpusFigures& f)
{
    static const char Axes[] = "XYZABC";
    if (!f.Path.Ok)
    {
        std::printf("reference: %s\n", f.Path.Error.c_str());
        return;
    }
    std::printf("motion %.4f s, ideal %.4f s, ratio %.3f; waited %.4f s between motions\n",
                f.Run.MotionSeconds(), f.IdealSeconds, f.TimeRatio, f.Run.WaitSeconds());
    for (int a = 0; a < 6; ++a)
    {
        if (f.Axes.PeakVelocity[a] == 0 && f.Axes.PeakAcceleration[a] == 0) continue;
        std::printf(
            "%c velocity %.4f (%.2f %% of %.4f, quantum %.4f) acceleration %.3f (%.2f %% of %.3f, quantum "
            "%.3f, at %.4f s)\n",
            Axes[a], f.Axes.PeakVelocity[a], 100 * f.Axes.VelocityShare[a], f.Run.MaxVelocity[a],
            f.Axes.VelocityQuantum[a], f.Axes.PeakAcceleration[a], 100 * f.Axes.AccelerationShare[a],
            f.Run.MaxAcceleration[a], f.Axes.AccelerationQuantum[a], f.Axes.WorstAccelerationSeconds[a]);
    }
    std::printf(
        "path: %zu positions checked, %zu near blended corners, worst %.6f at %.4f s (%.4f %.4f %.4f)\n",
        f.Deviation.Checked, f.Deviation.Skipped, f.Deviation.WorstDeviation, f.Deviation.WorstAtSeconds,
        f.Deviation.WorstPoint[0], f.Deviation.WorstPoint[1], f.Deviation.WorstPoint[2]);
    std::printf("end: %.2f steps from the programmed end\n", f.Deviation.FinalError);
    for (const std::string& missed : f.Deviation.MissedStops)
        std::printf("missed %s\n", missed.c_str());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) return Usage();
    MotionRunOptions options;
    options.ProfilePath = argv[1];
    options.ProgramPath = argv[2];
    const std::string out = argv[3];
    bool measure = false;
    double window = 0.002; // s
    std::string reference;
    for (int i = 4; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--steps") == 0 && i + 1 < argc)
        {
            const std::string steps = argv[++i];
            if (!(std::atof(steps.c_str()) > 0)) return Usage();
            options.EditProfile = [steps](XmlProfile& p)
            {
                for (int a = 0; a < 3; ++a)
                    p.WriteString("Preferences", "Steps" + std::to_string(a), steps);
            };
        }
        else if (std::strcmp(argv[i], "--answer") == 0 && i + 1 < argc)
        {
            const std::string a = argv[++i];
            options.BoxAnswer = a == "yes"      ? platform::IDYES
                                : a == "no"     ? platform::IDNO
                                : a == "ok"     ? platform::IDOK
                                : a == "cancel" ? platform::IDCANCEL
                                                : -1;
            if (options.BoxAnswer < 0) return Usage();
        }
        else if (std::strcmp(argv[i], "--measure") == 0)
            measure = true;
        else if (std::strcmp(argv[i], "--window") == 0 && i + 1 < argc)
        {
            window = std::atof(argv[++i]) / 1000.0;
            if (!(window > 0)) return Usage();
        }
        else if (std::strcmp(argv[i], "--reference") == 0 && i + 1 < argc)
            reference = argv[++i];
        else
            return Usage();
    }
    if (measure)
    {
        const CorpusFigures f = MeasureProgram(options, window, reference);
        if (!WriteMotionRun(f.Run, out)) std::fprintf(stderr, "motion-run: cannot write %s\n", out.c_str());
        std::printf("ended %d, %zu slots, run %.4f s, %zu boxes, status \"%s\"\n", f.Run.Ended,
                    f.Run.Slots.size(), f.Run.RunSeconds(), f.Run.Boxes.size(), f.Run.Status.c_str());
        PrintFigures(f);
        return f.Run.Ended ? 0 : 1;
    }
    const MotionRunResult r = RunMotionProgram(options);
    if (!WriteMotionRun(r, out))
    {
        std::fprintf(stderr, "motion-run: cannot write %s\n", out.c_str());
        return 2;
    }
    std::printf("ended %d, %zu slots, run %.4f s, motion %.4f s, %zu boxes, status \"%s\"\n", r.Ended,
                r.Slots.size(), r.RunSeconds(), r.MotionSeconds(), r.Boxes.size(), r.Status.c_str());
    return r.Ended ? 0 : 1;
}
