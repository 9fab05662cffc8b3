/*
 * Keeps the moves of a drawing pass as one flat list, with a map from program line to the first
 * record of that line. Record appends during the pass; afterwards First turns a line into an index
 * and Read fetches records from there on. Lathe and ReverseArcs are worked into the stored values,
 * so they must be set before the first Record.
 */
#include "tools/TraceDrawing.h"

#include "interpreter/CommandList.h"
#include "interpreter/GCodes.h"

#include <cmath>

void TraceDrawing::Record(int32_t line, int32_t op, const double* v, const InterpSetup& setup, int32_t side)
{
    PathRecord r;
    r.Line = line;
    r.Side = side;
    switch (op)
    {
    case CmdStraightFeed:
    case CmdStraightTraverse:
    case CmdThreadMove:
        r.Straight = 1;
        for (int i = 0; i < 3; ++i)
            r.End[i] = v[i];
        break;
    case CmdArcFeed:
    {
        // The plane's first, second and normal axis.
        int first = 0, second = 1, normal = 2;
        if (setup.Plane == PlaneXZ)
            second = 2, normal = 1;
        else if (setup.Plane == PlaneYZ)
            first = 1, second = 2, normal = 0;
        // In the XZ plane, values 10, 5, 0, 5, 1, 2 give end X10 Y2 Z5 and centre X0 Y2 Z5: the
        // sixth value is the normal-axis position of both.
        r.End[first] = v[0], r.End[second] = v[1], r.End[normal] = v[5];
        r.Centre[first] = v[2], r.Centre[second] = v[3], r.Centre[normal] = v[5];
        double turn = std::trunc(v[4]);
        if (Lathe && ReverseArcs) turn = -turn;
        // An arc without a turn or a radius is drawn as the straight move it runs as.
        const bool noRadius = std::hypot(v[2] - v[0], v[3] - v[1]) < 1e-9;
        r.Straight = turn == 0.0 || noRadius ? 1 : 0;
        r.Turn = r.Straight ? 0.0 : turn;
        if (r.Straight) r.Centre[0] = r.Centre[1] = r.Centre[2] = 0.0;
        break;
    }
    default:
        return;
    }
    // A mill's display list holds the part where the work offsets put it.
    if (!Lathe)
        for (int i = 0; i < 3; ++i)
        {
            r.End[i] += setup.TotalOffset[i];
            if (!r.Straight) r.Centre[i] += setup.TotalOffset[i];
        }
    // emplace leaves an existing entry alone, so a line that makes records 3 and 4 stays mapped to
    // 3. The size is taken before the push, which makes it the new record's index.
    FirstOfLine.emplace(line, static_cast<int32_t>(Records.size()));
    Records.push_back(r);
}

int32_t TraceDrawing::First(int32_t line) const
{
    const auto it = FirstOfLine.find(line);
    return it == FirstOfLine.end() ? -1 : it->second;
}

void TraceDrawing::Read(int32_t index, PathRecord* out) const
{
    // A -1 from First, passed on here, yields record 0 and no error, so callers must test for it
    // themselves.
    if (Records.empty())
        *out = PathRecord{};
    else
        *out = index >= 0 && index < static_cast<int32_t>(Records.size()) ? Records[index] : Records[0];
}
