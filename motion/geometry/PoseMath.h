#pragma once
// Double-precision geometry of the motion side: points, vectors, rotations and poses,
// and the line and circle records the planner builds its segments from.
//
// Every operation is a free function; records go in by value and results come out
// through a pointer. Operations that can fail return a status (PoseOk or one of the
// negative codes) and store it in poseLastError, except the scalar helpers, the
// predicates, the single-axis quaternion operations and the direction-angle helpers.
// Nothing here allocates or throws.

#include <cmath>
#include <cstdint>
#include <numbers>

struct PoseCart
{
    double x, y, z;
};
struct PoseSph
{
    double theta, phi, r; // azimuth from +X, polar angle from +Z, distance
};
struct PoseCyl
{
    double theta, r, z;
};
struct PoseQuat
{
    double s, x, y, z; // scalar part first
};
struct PoseRot
{
    double s, x, y, z; // rotation angle, then the axis
};
struct PoseMat
{
    PoseCart x, y, z; // columns: images of the X, Y and Z axes
};
struct PoseZyz
{
    double z, y, zp;
};
struct PoseZyx
{
    double z, y, x;
};
struct PoseRpy
{
    double r, p, y;
};
struct Pose
{
    PoseCart tran;
    PoseQuat rot;
};
struct PoseHom
{
    PoseCart tran;
    PoseMat rot;
};

// A straight line between two poses; the orientation turns in step with the distance.
struct PoseLine
{
    Pose start;
    Pose end;
    PoseCart direction; // unit vector start -> end, (1, 0, 0) when the positions coincide
    PoseQuat rotation;  // start -> end rotation in the start frame, scaled to one radian
    double length;
    double angle;
    int32_t noLength;
    int32_t noRotation;
};

// A circular, spiral or helical arc, counter-clockwise about its normal.
struct PoseCircle
{
    PoseCart centre;        // moved along the normal into the start point's plane
    PoseCart normal;        // unit normal
    PoseCart radial;        // start - centre
    PoseCart perpendicular; // normal x radial
    PoseCart rise;          // helix rise over the whole arc
    int32_t turns;
    double radius;
    double sweep;        // total angle, radians, > 0
    double radiusChange; // spiral growth over the whole arc
    Pose start;
};

enum : int
{
    PoseOk = 0,
    PoseErrUnspecified = -1,
    PoseErrNotImplemented = -2,
    PoseErrNorm = -3,
    PoseErrDivZero = -4,
};

constexpr double PoseTiny = 1e-6;
constexpr double PoseFill = 1.7976931348623157e308; // what failed divisions write

extern int poseLastError;
const char* PoseErrorText(int status);

// Scalar helpers (the planner asks for these several times a step: defined here, inline)
inline double PoseSqrt(double x)
{
    return x > 0 ? std::sqrt(x) : 0.0;
}
// The sine and cosine of a, exactly std::sin(a) and std::cos(a). The last few angles
// asked for on this thread are remembered: the planner asks for the same angle of the
// same arc several times a step (its point, tangent, speed limits and end).
void PoseSinCos(double a, double* sine, double* cosine);
double PoseArcCos(double x);
void PosePrintf(const char* format, ...);
void PosePrintError(const char* prefix);

// Coordinate conversions
int PoseCartToSph(PoseCart v, PoseSph* out);
int PoseSphToCart(PoseSph v, PoseCart* out);
int PoseCartToCyl(PoseCart v, PoseCyl* out);
int PoseCylToCart(PoseCyl v, PoseCart* out);
int PoseSphToCyl(PoseSph v, PoseCyl* out);
int PoseCylToSph(PoseCyl v, PoseSph* out);

// Rotation conversions
int PoseAxisAngleToQuat(int axis, double angle, PoseQuat* out);
int PoseRotToQuat(PoseRot r, PoseQuat* out);
int PoseRotToMat(PoseRot r, PoseMat* out);
int PoseRotToZyx(PoseRot r, PoseZyx* out);
int PoseRotToRpy(PoseRot r, PoseRpy* out);
int PoseQuatToRot(PoseQuat q, PoseRot* out);
int PoseQuatToMat(PoseQuat q, PoseMat* out);
int PoseQuatToZyz(PoseQuat q, PoseZyz* out);
int PoseQuatToZyx(PoseQuat q, PoseZyx* out);
int PoseQuatToRpy(PoseQuat q, PoseRpy* out);
int PoseMatToQuat(PoseMat m, PoseQuat* out);
int PoseMatToRot(PoseMat m, PoseRot* out);
int PoseMatToZyz(PoseMat m, PoseZyz* out);
int PoseMatToZyx(PoseMat m, PoseZyx* out);
int PoseMatToRpy(PoseMat m, PoseRpy* out);
int PoseZyzToMat(PoseZyz e, PoseMat* out);
int PoseZyxToMat(PoseZyx e, PoseMat* out);
int PoseRpyToMat(PoseRpy e, PoseMat* out);
int PoseZyzToQuat(PoseZyz e, PoseQuat* out);
int PoseZyxToQuat(PoseZyx e, PoseQuat* out);
int PoseRpyToQuat(PoseRpy e, PoseQuat* out);
int PoseZyxToRot(PoseZyx e, PoseRot* out);
int PoseRpyToRot(PoseRpy e, PoseRot* out);
int PoseToHom(Pose p, PoseHom* out);
int PoseFromHom(PoseHom h, Pose* out);
int PoseMatNormalize(PoseMat m, PoseMat* out);

// Cartesian operations
int PoseCartEqual(PoseCart a, PoseCart b);
int PoseCartDot(PoseCart a, PoseCart b, double* out);
int PoseCartCross(PoseCart a, PoseCart b, PoseCart* out);
int PoseCartMag(PoseCart v, double* out);
int PoseCartDistance(PoseCart a, PoseCart b, double* out);
int PoseCartAdd(PoseCart a, PoseCart b, PoseCart* out);
int PoseCartSub(PoseCart a, PoseCart b, PoseCart* out);
int PoseCartScale(PoseCart v, double k, PoseCart* out);
int PoseCartDivide(PoseCart v, double k, PoseCart* out);
int PoseCartNegate(PoseCart v, PoseCart* out);
int PoseCartReciprocal(PoseCart v, PoseCart* out);
inline int PoseCartUnit(PoseCart v, PoseCart* out)
{
    const double size = PoseSqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (size == 0.0)
    {
        *out = {PoseFill, PoseFill, PoseFill};
        return poseLastError = PoseErrNorm;
    }
    *out = {v.x / size, v.y / size, v.z / size};
    return poseLastError = PoseOk;
}
int PoseCartIsNormalized(PoseCart v);
int PoseCartProject(PoseCart v, PoseCart u, PoseCart* out);
int PoseCartPerpendicular(PoseCart v, PoseCart u, PoseCart* out);

// Quaternion operations
int PoseQuatAxisRotate(PoseQuat q, int axis, double angle, PoseQuat* out);
int PoseQuatAngle(PoseQuat q, double* out);
int PoseQuatNormalize(PoseQuat q, PoseQuat* out);
int PoseQuatInverse(PoseQuat q, PoseQuat* out);
int PoseQuatIsNormalized(PoseQuat q);
int PoseQuatScale(PoseQuat q, double k, PoseQuat* out);
int PoseQuatDivide(PoseQuat q, double k, PoseQuat* out);
int PoseQuatMultiply(PoseQuat a, PoseQuat b, PoseQuat* out);
int PoseQuatCartMultiply(PoseQuat q, PoseCart v, PoseCart* out);
int PoseQuatEqual(PoseQuat a, PoseQuat b);

// Rotation vectors
int PoseRotScale(PoseRot r, double k, PoseRot* out);
int PoseRotDivide(PoseRot r, double k, PoseRot* out);
int PoseRotIsNormalized(PoseRot r);
int PoseRotNormalize(PoseRot r, PoseRot* out);

// Matrices
int PoseMatInverse(PoseMat m, PoseMat* out);
int PoseMatCartMultiply(PoseMat m, PoseCart v, PoseCart* out);
int PoseMatMultiply(PoseMat a, PoseMat b, PoseMat* out);
int PoseMatIsNormalized(PoseMat m);

// Poses
int PoseEqual(Pose a, Pose b);
int PoseInverse(Pose p, Pose* out);
int PoseCartTransform(Pose p, PoseCart v, PoseCart* out);
int PoseMultiply(Pose a, Pose b, Pose* out);
int PoseHomInverse(PoseHom h, PoseHom* out);

// Direction angles in the XY plane from direction p1->p2 to direction p3->p4
double PoseCcwAngle(PoseCart p1, PoseCart p2, PoseCart p3, PoseCart p4);
double PoseCwAngle(PoseCart p1, PoseCart p2, PoseCart p3, PoseCart p4);

// Lines and circles
int PoseLineInit(PoseLine* line, Pose start, Pose end);
int PoseLinePoint(const PoseLine* line, double distance, Pose* out);
int PoseCircleInit(PoseCircle* circle, Pose start, Pose end, PoseCart centre, PoseCart normal, int turns);
int PoseCirclePoint(const PoseCircle* circle, double angle, Pose* out);
