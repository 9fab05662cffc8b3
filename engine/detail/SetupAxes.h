#pragma once
// The interpreter's setup record keeps its per-axis values as named fields (WorkX ..
// WorkC, ShiftX .. ShiftC, PosX .. PosC); these give them by axis number 0-5 (X..C).
// The caller passes a valid axis.

#include "engine/detail/Neighbours.h"

inline double& WorkOffsetOf(InterpSetup& s, int axis)
{
    double* const f[6] = {&s.WorkX, &s.WorkY, &s.WorkZ, &s.WorkA, &s.WorkB, &s.WorkC};
    return *f[axis];
}
inline double& ShiftOf(InterpSetup& s, int axis)
{
    double* const f[6] = {&s.ShiftX, &s.ShiftY, &s.ShiftZ, &s.ShiftA, &s.ShiftB, &s.ShiftC};
    return *f[axis];
}
inline double& CurrentPointOf(InterpSetup& s, int axis)
{
    double* const f[6] = {&s.PosX, &s.PosY, &s.PosZ, &s.PosA, &s.PosB, &s.PosC};
    return *f[axis];
}
