#pragma once
// How fast, and how hard, an arc may be run so that no axis leaves its limits.
//
// A segment runs an arc by its progress s = start radius x angle. At progress speed v
// and progress acceleration a, axis k moves at P'k / r * v and accelerates at
// P''k / r^2 * v^2 + P'k / r * a, where P' and P'' are the derivatives of the arc's
// point by the angle. Over the whole arc (the tangent turns, a spiral's radius grows,
// a helix rises) each axis must stay within its velocity and its acceleration.
//
// Velocity: v <= Vk * r / max|P'k| for every axis.
// Acceleration: with L the arc's tightest radius, Cauchy-Schwarz gives
//   |P''k/r^2 v^2 + P'k/r a| <= Wk * sqrt((v^2/L)^2 + a^2),  Wk = max sqrt((P''k L/r^2)^2 + (P'k/r)^2),
// so every axis stays within its limit when (v^2/L)^2 + a^2 <= Total^2 with
// Total = min Ak / Wk. On a flat circle Wk is 1 for both plane axes: tangential and
// centripetal acceleration together within the smaller plane axis' limit. On a
// helix the helix axis only sees its share of the tangential acceleration.
//
// A segment keeps headroom for speed changes: its speed is held at Top, where the
// centripetal part v^2/L takes at most Total/sqrt(2), and its progress acceleration
// is what is left, sqrt(Total^2 - (Top^2/L)^2).

#include "motion/geometry/PoseMath.h"

struct ArcLimits
{
    double Velocity = 0; // largest progress speed within every axis' velocity, units/s
    double Total = 0;    // bound on sqrt((v^2/L)^2 + a^2), units/s^2
    double Bend = 0;     // L: the arc's tightest radius, units
    double Stretch = 1;  // largest path speed per progress speed (a helix or spiral > 1)
    bool Valid = false;  // false for an arc without radius or sweep
};

// The arc's point P at an angle is PoseCirclePoint's; its first and second derivative
// by the angle (units/rad, units/rad^2).
void ArcDerivatives(const PoseCircle& circle, double angle, PoseCart* first, PoseCart* second);

// Limits of the arc for per-axis velocity and acceleration limits of X, Y, Z
// (units/s, units/s^2). An axis whose limit is not positive is taken as unlimited.
ArcLimits ArcAxisLimits(const PoseCircle& circle, const double maxVelocity[3],
                        const double maxAcceleration[3]);

// The speed an arc is held at and the progress acceleration left beside it, for a
// ceiling on the progress speed (the feed, or more under a raised override).
void ArcSpeedAndAcceleration(const ArcLimits& limits, double ceiling, double* top, double* acceleration);
