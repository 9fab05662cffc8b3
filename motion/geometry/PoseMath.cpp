/*
 * Converts positions and rotations between their representations, combines poses, and computes
 * points along straight lines and arcs. Functions take their inputs by value and write through a
 * pointer, and the int they return is either a status or, for the tests, a yes or no. Conversions
 * without a formula of their own go through a matrix or quaternion and merge the statuses of their
 * steps with Composite. Quaternions are brought to s >= 0, since q and -q are the same rotation.
 * Lines and circles are first prepared by their Init function, and the Point functions then rely
 * on the stored fields.
 */
#include "motion/geometry/PoseMath.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>

// Holds the latest status only, and a success overwrites an earlier error. Some early returns hand
// back an error without storing it, so the return value is the one to test.
int poseLastError = PoseOk;

namespace
{
// Stores a status as the library's last error and hands it back.
inline int Status(int status)
{
    // Going through here keeps the returned and the stored status equal.
    poseLastError = status;
    return status;
}

// A composite conversion fails as "expected normalized value" when any step failed.
inline int Composite(bool anyStepFailed)
{
    return Status(anyStepFailed ? PoseErrNorm : PoseOk);
}

inline PoseCart Add(PoseCart a, PoseCart b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline PoseCart Sub(PoseCart a, PoseCart b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline PoseCart Scale(PoseCart v, double k)
{
    return {v.x * k, v.y * k, v.z * k};
}
inline double Dot(PoseCart a, PoseCart b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline PoseCart Cross(PoseCart a, PoseCart b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline PoseCart Filled()
{
    return {PoseFill, PoseFill, PoseFill};
}

// The direction-angle helpers keep their own, shorter value of pi.
constexpr double DirectionPi = 3.1415926538;

// Signed angle in the XY plane from direction p1->p2 to direction p3->p4, radians.
double SignedDirectionAngle(PoseCart p1, PoseCart p2, PoseCart p3, PoseCart p4)
{
    PoseCart u, w;
    PoseCartUnit(Sub(p2, p1), &u);
    PoseCartUnit(Sub(p4, p3), &w);
    // The arc cosine gives 0 to pi without a direction. The z part of the cross product supplies
    // the sign: from (1,0) to (0,-1) it is -1, so the angle becomes -pi/2.
    double a = PoseArcCos(Dot(u, w));
    if (u.x * w.y - u.y * w.x < 0) a = -a;
    return a;
}
} // namespace

const char* PoseErrorText(int status)
{
    switch (status)
    {
    case PoseOk:
        return "";
    case PoseErrUnspecified:
        return "unspecified error";
    case PoseErrNotImplemented:
        return "not implemented";
    case PoseErrNorm:
        return "expected normalized value";
    case PoseErrDivZero:
        return "divide by zero";
    default:
        return "unassigned error";
    }
}

// ---- Scalar helpers ----

namespace
{
// Angles are told apart by their bits: 0 and -0 have different sines.
struct AngleMemo
{
    // Four entries are replaced in turn. Filled marks how many are valid: an unused slot has the
    // bits of angle 0.0 and a cosine of 0, and would otherwise answer for that angle.
    static constexpr int Size = 4;
    uint64_t Bits[Size] = {};
    double Sine[Size] = {}, Cosine[Size] = {};
    int Filled = 0, Next = 0;
};
// One memo per thread, so it needs no lock.
thread_local AngleMemo angleMemo;
} // namespace

void PoseSinCos(double a, double* sine, double* cosine)
{
    uint64_t bits;
    // Copying the bytes is the defined way to read the bits of a double. Comparing bits also lets
    // a NaN find its own entry.
    std::memcpy(&bits, &a, sizeof bits);
    AngleMemo& m = angleMemo;
    for (int k = 0; k < m.Filled; ++k)
        if (m.Bits[k] == bits)
        {
            *sine = m.Sine[k];
            *cosine = m.Cosine[k];
            return;
        }
    // Not found: overwrite the oldest slot. Next runs 0, 1, 2, 3, 0 while Filled grows to 4 and
    // stays there.
    const int k = m.Next;
    m.Next = (k + 1) % AngleMemo::Size;
    m.Filled = std::max(m.Filled, k + 1);
    m.Bits[k] = bits;
    *sine = m.Sine[k] = std::sin(a);
    *cosine = m.Cosine[k] = std::cos(a);
}

double PoseArcCos(double x)
{
    // Rounding can push a dot product of unit vectors just outside [-1, 1]; clamp it
    // so the angle stays a number. At +-1 the division gives an infinity, whose arc
    // tangent is exact.
    if (x > 1.0)
        x = 1.0;
    else if (x < -1.0)
        x = -1.0;
    // Uses acos(x) = pi/2 - atan(x / sqrt(1 - x*x)). For 0.5 that is 1.5708 - 0.5236 = 1.0472, or
    // 60 degrees.
    return std::atan(-x / std::sqrt(1.0 - x * x)) + 2.0 * std::atan(1.0);
}

void PosePrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void PosePrintError(const char* prefix)
{
    // Without a prefix only the message is printed. For PoseOk the message is empty, so the line
    // still appears, with no text after the prefix.
    if (prefix != nullptr && prefix[0] != '\0')
        std::fprintf(stderr, "%s: %s\n", prefix, PoseErrorText(poseLastError));
    else
        std::fprintf(stderr, "%s\n", PoseErrorText(poseLastError));
}

// ---- Coordinate conversions ----

int PoseCartToSph(PoseCart v, PoseSph* out)
{
    // theta turns about z starting from x, and phi is measured from the +z axis, not from the XY
    // plane: (1,0,0) has phi pi/2. atan2 accepts zeros, so a point on the z axis gets theta 0 or
    // pi instead of a division by zero.
    out->theta = std::atan2(v.y, v.x);
    out->phi = std::atan2(PoseSqrt(v.x * v.x + v.y * v.y), v.z);
    out->r = PoseSqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return Status(PoseOk);
}

int PoseSphToCart(PoseSph v, PoseCart* out)
{
    out->x = std::cos(v.theta) * std::sin(v.phi) * v.r;
    out->y = std::sin(v.theta) * std::sin(v.phi) * v.r;
    out->z = std::cos(v.phi) * v.r;
    return Status(PoseOk);
}

int PoseCartToCyl(PoseCart v, PoseCyl* out)
{
    out->theta = std::atan2(v.y, v.x);
    out->r = PoseSqrt(v.x * v.x + v.y * v.y);
    out->z = v.z;
    return Status(PoseOk);
}

int PoseCylToCart(PoseCyl v, PoseCart* out)
{
    out->x = std::cos(v.theta) * v.r;
    out->y = std::sin(v.theta) * v.r;
    out->z = v.z;
    return Status(PoseOk);
}

int PoseSphToCyl(PoseSph v, PoseCyl* out)
{
    // The angle about z is the same in both systems; only the half plane through z has to be
    // converted, with phi measured from +z.
    out->theta = v.theta;
    out->r = std::sin(v.phi) * v.r;
    out->z = std::cos(v.phi) * v.r;
    return Status(PoseOk);
}

int PoseCylToSph(PoseCyl v, PoseSph* out)
{
    out->theta = v.theta;
    out->phi = std::atan2(v.r, v.z);
    out->r = PoseSqrt(v.r * v.r + v.z * v.z);
    return Status(PoseOk);
}

// ---- Rotation conversions ----

int PoseAxisAngleToQuat(int axis, double angle, PoseQuat* out)
{
    // A wrong axis leaves both out and poseLastError as they were.
    if (axis < 0 || axis > 2) return PoseErrUnspecified;
    // A quaternion holds half the angle: 90 degrees about z gives s = z = 0.7071.
    double half = angle / 2;
    *out = {std::cos(half), 0, 0, 0};
    double n = std::sin(half);
    (axis == 0 ? out->x : axis == 1 ? out->y : out->z) = n;
    // 270 degrees gives s = -0.7071 and z = 0.7071; negated, it reads as 90 degrees the other way,
    // which is the same orientation.
    if (out->s < 0) *out = {-out->s, -out->x, -out->y, -out->z};
    return PoseOk;
}

int PoseRotToQuat(PoseRot r, PoseQuat* out)
{
    // A turn this small becomes the identity whatever its axis, so the zero axis that
    // PoseQuatToRot returns for no rotation is accepted. For larger angles the axis must already
    // have length 1; it is not checked.
    if (std::fabs(r.s) < PoseTiny)
    {
        *out = {1, 0, 0, 0};
        return Status(PoseOk);
    }
    double c = std::cos(r.s / 2), n = std::sin(r.s / 2);
    if (c < 0)
    {
        c = -c;
        n = -n;
    }
    *out = {c, r.x * n, r.y * n, r.z * n};
    return Status(PoseOk);
}

int PoseRotToMat(PoseRot r, PoseMat* out)
{
    // Axis-angle formula for a unit axis, written column by column: out->x is where the x axis
    // goes. 90 degrees about z gives c = 0 and n = 1, so out->x is (0,1,0) and out->y is (-1,0,0).
    double c = std::cos(r.s), n = std::sin(r.s), t = 1 - c;
    double x = r.x, y = r.y, z = r.z;
    out->x = {c + t * x * x, z * n + t * x * y, -y * n + t * x * z};
    out->y = {-z * n + t * x * y, c + t * y * y, x * n + t * y * z};
    out->z = {y * n + t * x * z, -x * n + t * y * z, c + t * z * z};
    return Status(PoseOk);
}

int PoseRotToZyx(PoseRot r, PoseZyx* out)
{
    PoseMat m;
    bool failed = PoseRotToMat(r, &m) != 0;
    failed |= PoseMatToZyx(m, out) != 0;
    return Composite(failed);
}

int PoseRotToRpy(PoseRot r, PoseRpy* out)
{
    PoseQuat q;
    bool failed = PoseRotToQuat(r, &q) != 0;
    failed |= PoseQuatToRpy(q, out) != 0;
    return Composite(failed);
}

int PoseQuatToRot(PoseQuat q, PoseRot* out)
{
    // h is the sine of half the angle and s its cosine. With both at 0.7071, atan2 gives pi/4 and
    // the angle is pi/2. Since atan2 uses only the ratio, a quaternion slightly off unit length
    // still gives the right angle.
    double h = PoseSqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (h > PoseTiny)
        *out = {2 * std::atan2(h, q.s), q.x / h, q.y / h, q.z / h};
    else
        *out = {0, 0, 0, 0};
    return Status(PoseOk);
}

int PoseQuatToMat(PoseQuat q, PoseMat* out)
{
    // Expects a unit quaternion; another length would scale and distort the columns.
    double s = q.s, x = q.x, y = q.y, z = q.z;
    out->x = {1 - 2 * (y * y + z * z), 2 * (x * y + s * z), 2 * (x * z - s * y)};
    out->y = {2 * (x * y - s * z), 1 - 2 * (x * x + z * z), 2 * (y * z + s * x)};
    out->z = {2 * (x * z + s * y), 2 * (y * z - s * x), 1 - 2 * (x * x + y * y)};
    return Status(PoseOk);
}

int PoseQuatToZyz(PoseQuat q, PoseZyz* out)
{
    PoseMat m;
    bool failed = PoseQuatToMat(q, &m) != 0;
    failed |= PoseMatToZyz(m, out) != 0;
    return Composite(failed);
}

int PoseQuatToZyx(PoseQuat q, PoseZyx* out)
{
    PoseMat m;
    bool failed = PoseQuatToMat(q, &m) != 0;
    failed |= PoseMatToZyx(m, out) != 0;
    return Composite(failed);
}

int PoseQuatToRpy(PoseQuat q, PoseRpy* out)
{
    PoseMat m;
    bool failed = PoseQuatToMat(q, &m) != 0;
    failed |= PoseMatToRpy(m, out) != 0;
    return Composite(failed);
}

int PoseMatToQuat(PoseMat m, PoseQuat* out)
{
    PoseQuat q;
    // The diagonal of a rotation matrix sums to 4*s*s - 1, which gives s directly; the identity
    // gives sqrt(4) * 0.5 = 1. The other parts follow from differences of mirrored elements,
    // divided by 4*s.
    q.s = PoseSqrt(m.x.x + 1 + m.y.y + m.z.z) * 0.5;
    if (std::fabs(q.s) > PoseTiny)
    {
        q.x = (m.y.z - m.z.y) / (4 * q.s);
        q.y = (m.z.x - m.x.z) / (4 * q.s);
        q.z = (m.x.y - m.y.x) / (4 * q.s);
    }
    else
    {
        // A half turn: take the axis from the diagonal, the signs from the off-diagonal.
        q.s = 0;
        // With s at 0 the diagonal alone gives the sizes: a half turn about x has the diagonal 1,
        // -1, -1, so x = sqrt(4) / 2 = 1.
        q.x = PoseSqrt(1 + m.x.x - m.y.y - m.z.z) / 2;
        q.y = PoseSqrt(1 + m.y.y - m.x.x - m.z.z) / 2;
        q.z = PoseSqrt(1 + m.z.z - m.y.y - m.x.x) / 2;
        // The largest part is taken as positive, and the signs of the other two follow from the
        // elements they share with it, since m.x.y equals 2*x*y here. Using the largest avoids
        // reading a sign from an element close to zero.
        if (q.x > q.y && q.x > q.z)
        {
            if (m.x.y < 0) q.y = -q.y;
            if (m.x.z < 0) q.z = -q.z;
        }
        else if (q.y > q.z)
        {
            if (m.x.y < 0) q.x = -q.x;
            if (m.y.z < 0) q.z = -q.z;
        }
        else
        {
            if (m.x.z < 0) q.x = -q.x;
            if (m.y.z < 0) q.y = -q.y;
        }
    }
    // Removes the rounding left in the length and enforces s >= 0.
    return PoseQuatNormalize(q, out);
}

int PoseMatToRot(PoseMat m, PoseRot* out)
{
    PoseQuat q;
    bool failed = PoseMatToQuat(m, &q) != 0;
    failed |= PoseQuatToRot(q, out) != 0;
    return Composite(failed);
}

int PoseMatToZyz(PoseMat m, PoseZyz* out)
{
    // The z column and the bottom elements hold sin(y) times the sines and cosines of the other
    // turns, so y comes from a length and lies between 0 and pi.
    out->y = std::atan2(PoseSqrt(m.x.z * m.x.z + m.y.z * m.y.z), m.z.z);
    // At y = 0 both remaining turns are about the same axis and only their sum is defined. z is
    // set to 0 and zp carries the whole turn; the case of pi below works the same way with the
    // difference.
    if (std::fabs(out->y) < PoseTiny)
    {
        out->z = 0;
        out->y = 0;
        out->zp = std::atan2(-m.y.x, m.x.x);
    }
    else if (std::fabs(out->y - std::numbers::pi) < PoseTiny)
    {
        out->z = 0;
        out->y = std::numbers::pi;
        out->zp = std::atan2(m.y.x, -m.x.x);
    }
    else
    {
        // sin(y) is positive here, so it cancels out of both atan2 calls without changing the
        // quadrant.
        out->z = std::atan2(m.z.y, m.z.x);
        out->zp = std::atan2(m.y.z, -m.x.z);
    }
    return Status(PoseOk);
}

int PoseMatToZyx(PoseMat m, PoseZyx* out)
{
    // m.x.z is -sin(y), and the length of the other two elements is the size of cos(y), so y stays
    // within -pi/2 to pi/2.
    out->y = std::atan2(-m.x.z, PoseSqrt(m.x.x * m.x.x + m.x.y * m.x.y));
    // With y at a quarter turn the x and z turns act about one line and cannot be separated. z is
    // set to 0 and x takes the whole turn, which keeps the result free of noise from elements near
    // zero.
    if (std::fabs(out->y - (std::numbers::pi / 2)) < PoseTiny)
    {
        out->z = 0;
        out->y = std::numbers::pi / 2;
        out->x = std::atan2(m.y.x, m.y.y);
    }
    else if (std::fabs(out->y + (std::numbers::pi / 2)) < PoseTiny)
    {
        out->z = 0;
        out->y = -(std::numbers::pi / 2);
        out->x = -std::atan2(m.y.x, m.y.y);
    }
    else
    {
        out->z = std::atan2(m.x.y, m.x.x);
        out->x = std::atan2(m.y.z, m.z.z);
    }
    return Status(PoseOk);
}

int PoseMatToRpy(PoseMat m, PoseRpy* out)
{
    // The same solution as PoseMatToZyx under other field names: r is its x, p its y and y its z.
    // A change to one must be made in the other.
    out->p = std::atan2(-m.x.z, PoseSqrt(m.x.x * m.x.x + m.x.y * m.x.y));
    if (std::fabs(out->p - (std::numbers::pi / 2)) < PoseTiny)
    {
        out->r = std::atan2(m.y.x, m.y.y);
        out->p = std::numbers::pi / 2;
        out->y = 0;
    }
    else if (std::fabs(out->p + (std::numbers::pi / 2)) < PoseTiny)
    {
        out->r = -std::atan2(m.y.x, m.y.y);
        out->p = -(std::numbers::pi / 2);
        out->y = 0;
    }
    else
    {
        out->r = std::atan2(m.y.z, m.z.z);
        out->y = std::atan2(m.x.y, m.x.x);
    }
    return Status(PoseOk);
}

int PoseZyzToMat(PoseZyz e, PoseMat* out)
{
    // The matrix is the turn about z, then the turned y, then the turned z. PoseMatToZyz reads the
    // angles back from these very elements, so the signs must agree.
    double ca = std::cos(e.z), sa = std::sin(e.z), cb = std::cos(e.y), sb = std::sin(e.y);
    double cg = std::cos(e.zp), sg = std::sin(e.zp);
    out->x = {ca * cb * cg - sa * sg, sa * cb * cg + ca * sg, -sb * cg};
    out->y = {-ca * cb * sg - sa * cg, -sa * cb * sg + ca * cg, sb * sg};
    out->z = {ca * sb, sa * sb, cb};
    return Status(PoseOk);
}

int PoseZyxToMat(PoseZyx e, PoseMat* out)
{
    // Product of the z, y and x turns in that order, so a vector is turned about x first. With z =
    // pi/2 and the others 0, the x column becomes (0,1,0).
    double ca = std::cos(e.z), sa = std::sin(e.z), cb = std::cos(e.y), sb = std::sin(e.y);
    double cc = std::cos(e.x), sc = std::sin(e.x);
    out->x = {ca * cb, sa * cb, -sb};
    out->y = {ca * sb * sc - sa * cc, sa * sb * sc + ca * cc, cb * sc};
    out->z = {ca * sb * cc + sa * sc, sa * sb * cc - ca * sc, cb * cc};
    return Status(PoseOk);
}

int PoseRpyToMat(PoseRpy e, PoseMat* out)
{
    return PoseZyxToMat({e.y, e.p, e.r}, out);
}

int PoseZyzToQuat(PoseZyz e, PoseQuat* out)
{
    PoseMat m;
    bool failed = PoseZyzToMat(e, &m) != 0;
    failed |= PoseMatToQuat(m, out) != 0;
    return Composite(failed);
}

int PoseZyxToQuat(PoseZyx e, PoseQuat* out)
{
    PoseMat m;
    bool failed = PoseZyxToMat(e, &m) != 0;
    failed |= PoseMatToQuat(m, out) != 0;
    return Composite(failed);
}

int PoseRpyToQuat(PoseRpy e, PoseQuat* out)
{
    PoseMat m;
    bool failed = PoseRpyToMat(e, &m) != 0;
    failed |= PoseMatToQuat(m, out) != 0;
    return Composite(failed);
}

int PoseZyxToRot(PoseZyx e, PoseRot* out)
{
    PoseMat m;
    bool failed = PoseZyxToMat(e, &m) != 0;
    failed |= PoseMatToRot(m, out) != 0;
    return Composite(failed);
}

int PoseRpyToRot(PoseRpy e, PoseRot* out)
{
    *out = {0, 0, 0, 0};
    PoseQuat q;
    bool failed = PoseRpyToQuat(e, &q) != 0;
    failed |= PoseQuatToRot(q, out) != 0;
    return Composite(failed);
}

int PoseToHom(Pose p, PoseHom* out)
{
    // The translation is the same in both forms; only the rotation is converted, and p.rot must
    // have unit length.
    out->tran = p.tran;
    return PoseQuatToMat(p.rot, &out->rot);
}

int PoseFromHom(PoseHom h, Pose* out)
{
    out->tran = h.tran;
    return PoseMatToQuat(h.rot, &out->rot);
}

int PoseMatNormalize(PoseMat m, PoseMat* out)
{
    *out = m;
    return Status(PoseErrNotImplemented);
}

// ---- Cartesian operations ----

int PoseCartEqual(PoseCart a, PoseCart b)
{
    // Compared axis by axis with a tolerance, not by distance. A NaN in either point makes the
    // result 0.
    return std::fabs(a.x - b.x) < PoseTiny && std::fabs(a.y - b.y) < PoseTiny &&
           std::fabs(a.z - b.z) < PoseTiny;
}

int PoseCartDot(PoseCart a, PoseCart b, double* out)
{
    *out = Dot(a, b);
    return Status(PoseOk);
}

int PoseCartCross(PoseCart a, PoseCart b, PoseCart* out)
{
    *out = Cross(a, b);
    return Status(PoseOk);
}

int PoseCartMag(PoseCart v, double* out)
{
    *out = PoseSqrt(Dot(v, v));
    return Status(PoseOk);
}

int PoseCartDistance(PoseCart a, PoseCart b, double* out)
{
    PoseCart d = Sub(a, b);
    *out = PoseSqrt(Dot(d, d));
    return Status(PoseOk);
}

int PoseCartAdd(PoseCart a, PoseCart b, PoseCart* out)
{
    *out = Add(a, b);
    return Status(PoseOk);
}

int PoseCartSub(PoseCart a, PoseCart b, PoseCart* out)
{
    *out = Sub(a, b);
    return Status(PoseOk);
}

int PoseCartScale(PoseCart v, double k, PoseCart* out)
{
    *out = Scale(v, k);
    return Status(PoseOk);
}

int PoseCartDivide(PoseCart v, double k, PoseCart* out)
{
    // Fills out with PoseFill on a zero divisor instead of leaving it unset; only an exact 0 is
    // caught.
    if (k == 0.0)
    {
        *out = Filled();
        return Status(PoseErrDivZero);
    }
    *out = {v.x / k, v.y / k, v.z / k};
    return Status(PoseOk);
}

int PoseCartNegate(PoseCart v, PoseCart* out)
{
    *out = {-v.x, -v.y, -v.z};
    return Status(PoseOk);
}

int PoseCartReciprocal(PoseCart v, PoseCart* out)
{
    // The result points along v, and its dot product with v is 1: (2,0,0) gives (0.5,0,0). A zero
    // vector has no such partner.
    double d = Dot(v, v);
    if (d == 0.0)
    {
        *out = Filled();
        return Status(PoseErrNorm);
    }
    *out = {v.x / d, v.y / d, v.z / d};
    return Status(PoseOk);
}

int PoseCartIsNormalized(PoseCart v)
{
    return std::fabs(PoseSqrt(Dot(v, v)) - 1.0) < PoseTiny;
}

int PoseCartProject(PoseCart v, PoseCart u, PoseCart* out)
{
    // u is reduced to a direction first, so its length has no influence: (3,4,0) projected on
    // (2,0,0) gives (3,0,0).
    PoseCart unit;
    bool failed = PoseCartUnit(u, &unit) != 0;
    *out = Scale(unit, Dot(v, unit));
    return Composite(failed);
}

int PoseCartPerpendicular(PoseCart v, PoseCart u, PoseCart* out)
{
    PoseCart along;
    // Subtracts the part along u, which leaves the part at right angles: (3,4,0) against (2,0,0)
    // gives (0,4,0).
    bool failed = PoseCartProject(v, u, &along) != 0;
    *out = Sub(v, along);
    return Composite(failed);
}

// ---- Quaternion operations ----

int PoseQuatAxisRotate(PoseQuat q, int axis, double angle, PoseQuat* out)
{
    // Multiplies q on the right by a turn about one axis, with the zero terms already dropped. The
    // turn is therefore about q's own turned axis, not the fixed one.
    double c = std::cos(angle / 2), n = std::sin(angle / 2);
    switch (axis)
    {
    case 0:
        *out = {q.s * c - q.x * n, q.x * c + q.s * n, q.y * c + q.z * n, q.z * c - q.y * n};
        break;
    case 1:
        *out = {q.s * c - q.y * n, q.x * c - q.z * n, q.y * c + q.s * n, q.z * c + q.x * n};
        break;
    case 2:
        *out = {q.s * c - q.z * n, q.x * c + q.y * n, q.y * c - q.x * n, q.z * c + q.s * n};
        break;
    default:
        // As in PoseAxisAngleToQuat, a wrong axis leaves out and poseLastError unchanged.
        return PoseErrUnspecified;
    }
    if (out->s < 0) *out = {-out->s, -out->x, -out->y, -out->z};
    return PoseOk;
}

int PoseQuatAngle(PoseQuat q, double* out)
{
    PoseRot r;
    int status = PoseQuatToRot(q, &r);
    *out = r.s;
    return Status(status);
}

int PoseQuatNormalize(PoseQuat q, PoseQuat* out)
{
    double n = PoseSqrt(q.s * q.s + q.x * q.x + q.y * q.y + q.z * q.z);
    if (n == 0.0)
    {
        *out = {1, 0, 0, 0};
        return Status(PoseErrNorm);
    }
    // Dividing by a negative length normalises and flips the sign in one step: (-2,0,0,0) becomes
    // s = 1.
    if (q.s < 0) n = -n;
    *out = {q.s / n, q.x / n, q.y / n, q.z / n};
    return Status(PoseOk);
}

int PoseQuatInverse(PoseQuat q, PoseQuat* out)
{
    *out = {q.s, -q.x, -q.y, -q.z};
    return Status(PoseOk);
}

int PoseQuatIsNormalized(PoseQuat q)
{
    // Tests the squared length, so a small error in the length counts about double against the
    // tolerance.
    return std::fabs(q.s * q.s + q.x * q.x + q.y * q.y + q.z * q.z - 1.0) < PoseTiny;
}

int PoseQuatScale(PoseQuat q, double k, PoseQuat* out)
{
    PoseRot r;
    bool failed = PoseQuatToRot(q, &r) != 0;
    // Scales the angle and keeps the axis: a 90 degree turn times 0.5 is 45 degrees about the same
    // axis. Scaling the four numbers themselves would not change the rotation.
    r.s *= k;
    failed |= PoseRotToQuat(r, out) != 0;
    return Composite(failed);
}

int PoseQuatDivide(PoseQuat q, double k, PoseQuat* out)
{
    PoseRot r;
    bool failed = PoseQuatToRot(q, &r) != 0;
    // With k = 0 the steps after this still run on a filler angle, so out has no meaning unless
    // the status is PoseOk.
    failed |= PoseRotDivide(r, k, &r) != 0;
    failed |= PoseRotToQuat(r, out) != 0;
    return Composite(failed);
}

int PoseQuatMultiply(PoseQuat a, PoseQuat b, PoseQuat* out)
{
    PoseCart av{a.x, a.y, a.z}, bv{b.x, b.y, b.z};
    // In the product b acts first, then a. Swapping the factors reverses the cross product and
    // gives another rotation unless both share an axis.
    double s = a.s * b.s - Dot(av, bv);
    PoseCart v = Add(Add(Scale(bv, a.s), Scale(av, b.s)), Cross(av, bv));
    if (s < 0)
        *out = {-s, -v.x, -v.y, -v.z};
    else
        *out = {s, v.x, v.y, v.z};
    return Status(PoseOk);
}

int PoseQuatCartMultiply(PoseQuat q, PoseCart v, PoseCart* out)
{
    PoseCart u{q.x, q.y, q.z};
    // Turns v with two cross products instead of building a matrix: v + 2s(u x v) + 2u x (u x v).
    // This holds for unit quaternions only.
    PoseCart uv = Cross(u, v);
    *out = Add(Add(v, Scale(uv, 2 * q.s)), Scale(Cross(u, uv), 2));
    return Status(PoseOk);
}

int PoseQuatEqual(PoseQuat a, PoseQuat b)
{
    // Expects both quaternions with s >= 0, as the functions here produce them; otherwise q and -q
    // would count as different although they turn alike.
    if (std::fabs(a.s - b.s) < PoseTiny && std::fabs(a.x - b.x) < PoseTiny &&
        std::fabs(a.y - b.y) < PoseTiny && std::fabs(a.z - b.z) < PoseTiny)
        return 1;
    // A half turn is the same rotation about either direction of its axis.
    return std::fabs(a.s) < PoseTiny && std::fabs(a.x + b.x) < PoseTiny && std::fabs(a.y + b.y) < PoseTiny &&
           std::fabs(a.z + b.z) < PoseTiny;
}

// ---- Rotation vectors ----

int PoseRotScale(PoseRot r, double k, PoseRot* out)
{
    *out = {r.s * k, r.x, r.y, r.z};
    return Status(PoseOk);
}

int PoseRotDivide(PoseRot r, double k, PoseRot* out)
{
    // Only the angle is divided. The axis is passed on even when the divisor is 0 and the angle
    // becomes PoseFill.
    if (k == 0.0)
    {
        *out = {PoseFill, r.x, r.y, r.z};
        return Status(PoseErrNorm);
    }
    *out = {r.s / k, r.x, r.y, r.z};
    return Status(PoseOk);
}

int PoseRotIsNormalized(PoseRot r)
{
    // Without an angle the axis has no effect, so any axis is accepted, including the zero one.
    return std::fabs(r.s) < PoseTiny || PoseCartIsNormalized({r.x, r.y, r.z});
}

int PoseRotNormalize(PoseRot r, PoseRot* out)
{
    if (std::fabs(r.s) < PoseTiny)
    {
        *out = {0, 0, 0, 0};
        return Status(PoseOk);
    }
    // Only the axis is brought to length 1; the angle is kept. A zero axis with a real angle is an
    // error, because the direction of the turn is unknown.
    double size = PoseSqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    if (size == 0.0)
    {
        *out = {0, 0, 0, 0};
        return Status(PoseErrNorm);
    }
    *out = {r.s, r.x / size, r.y / size, r.z / size};
    return Status(PoseOk);
}

// ---- Matrices ----

int PoseMatInverse(PoseMat m, PoseMat* out)
{
    *out = {{m.x.x, m.y.x, m.z.x}, {m.x.y, m.y.y, m.z.y}, {m.x.z, m.y.z, m.z.z}};
    // Swapping rows and columns inverts a pure rotation; a matrix with scale or skew would need a
    // real inverse.
    return Status(PoseOk);
}

int PoseMatCartMultiply(PoseMat m, PoseCart v, PoseCart* out)
{
    *out = Add(Add(Scale(m.x, v.x), Scale(m.y, v.y)), Scale(m.z, v.z));
    return Status(PoseOk);
}

int PoseMatMultiply(PoseMat a, PoseMat b, PoseMat* out)
{
    PoseMat r;
    // Each column of the product is a column of b turned by a, so b acts first. The statuses are
    // ignored because PoseMatCartMultiply always returns PoseOk.
    PoseMatCartMultiply(a, b.x, &r.x);
    PoseMatCartMultiply(a, b.y, &r.y);
    PoseMatCartMultiply(a, b.z, &r.z);
    *out = r;
    return Status(PoseOk);
}

int PoseMatIsNormalized(PoseMat m)
{
    // Testing x cross y against z proves two things at once: the columns stand at right angles,
    // and the system is right-handed, so a mirror matrix is refused.
    return PoseCartIsNormalized(m.x) && PoseCartIsNormalized(m.y) && PoseCartIsNormalized(m.z) &&
           PoseCartEqual(Cross(m.x, m.y), m.z);
}

// ---- Poses ----

int PoseEqual(Pose a, Pose b)
{
    return PoseQuatEqual(a.rot, b.rot) && PoseCartEqual(a.tran, b.tran);
}

int PoseInverse(Pose p, Pose* out)
{
    Pose r;
    // A pose turns a point and then shifts it, so the inverse shift must be turned back as well:
    // with R the rotation and t the shift, it is -(R inverse * t). Without rotation, (1,2,3)
    // simply becomes (-1,-2,-3).
    bool failed = PoseQuatInverse(p.rot, &r.rot) != 0;
    failed |= PoseQuatCartMultiply(r.rot, p.tran, &r.tran) != 0;
    r.tran = {-r.tran.x, -r.tran.y, -r.tran.z};
    *out = r;
    return Composite(failed);
}

int PoseCartTransform(Pose p, PoseCart v, PoseCart* out)
{
    PoseCart turned;
    bool failed = PoseQuatCartMultiply(p.rot, v, &turned) != 0;
    *out = Add(turned, p.tran);
    return Composite(failed);
}

int PoseMultiply(Pose a, Pose b, Pose* out)
{
    Pose r;
    // The shift of b is given in the frame of a, so it is turned by a before the shift of a is
    // added. Applying the result to a point equals applying b and then a.
    bool failed = PoseQuatCartMultiply(a.rot, b.tran, &r.tran) != 0;
    r.tran = Add(r.tran, a.tran);
    failed |= PoseQuatMultiply(a.rot, b.rot, &r.rot) != 0;
    *out = r;
    return Composite(failed);
}

int PoseHomInverse(PoseHom h, PoseHom* out)
{
    PoseHom r;
    // Same steps as PoseInverse, with the transposed matrix in place of the inverse quaternion.
    bool failed = PoseMatInverse(h.rot, &r.rot) != 0;
    failed |= PoseMatCartMultiply(r.rot, h.tran, &r.tran) != 0;
    r.tran = {-r.tran.x, -r.tran.y, -r.tran.z};
    *out = r;
    return Composite(failed);
}

// ---- Direction angles ----

double PoseCcwAngle(PoseCart p1, PoseCart p2, PoseCart p3, PoseCart p4)
{
    double a = SignedDirectionAngle(p1, p2, p3, p4);
    // Maps the signed angle to a full turn measured counter-clockwise: -pi/2 becomes 3*pi/2.
    return a < 0 ? a + 2 * DirectionPi : a;
}

double PoseCwAngle(PoseCart p1, PoseCart p2, PoseCart p3, PoseCart p4)
{
    double a = SignedDirectionAngle(p1, p2, p3, p4);
    // A counter-clockwise angle of pi/2 becomes -3*pi/2, that is 3*pi/2 clockwise. Equal
    // directions give 0 here and in PoseCcwAngle, not a full turn.
    if (a > 0) a -= 2 * DirectionPi;
    return std::fabs(a);
}

// ---- Lines ----

int PoseLineInit(PoseLine* line, Pose start, Pose end)
{
    // The turn from the start orientation to the end one, as seen from the start.
    PoseQuat startInverse;
    bool failed = PoseQuatInverse(start.rot, &startInverse) != 0;
    // The product has s >= 0, so the turn is at most pi and the line takes the shorter way round.
    failed |= PoseQuatMultiply(startInverse, end.rot, &line->rotation) != 0;
    // Must be read before the scaling below, which reduces the rotation to one radian. A 60 degree
    // turn stores angle 1.0472 and a one-radian rotation about the same axis.
    PoseQuatAngle(line->rotation, &line->angle);
    // Scale the turn to one radian so a point along the line only multiplies the angle.
    if (line->angle > PoseTiny)
        failed |= PoseQuatScale(line->rotation, 1.0 / line->angle, &line->rotation) != 0;
    line->start = start;
    line->end = end;

    PoseCart d;
    failed |= PoseCartSub(end.tran, start.tran, &d) != 0;
    line->length = PoseSqrt(Dot(d, d));
    // Too short to give a direction: a fixed unit vector is stored so that the field is always
    // usable.
    if (std::fabs(line->length) < PoseTiny)
        line->direction = {1, 0, 0};
    else
        failed |= PoseCartUnit(d, &line->direction) != 0;
    // PoseLinePoint relies on these two flags to avoid dividing by a length of zero and to skip
    // the rotation work.
    line->noLength = line->length <= PoseTiny;
    line->noRotation = line->angle <= PoseTiny;
    return Composite(failed);
}

int PoseLinePoint(const PoseLine* line, double distance, Pose* out)
{
    bool failed = false;
    // distance is not limited to the line: below 0 or beyond the length the point continues on the
    // same straight line.
    out->tran = line->noLength ? line->end.tran : Add(line->start.tran, Scale(line->direction, distance));
    if (line->noRotation)
    {
        out->rot = line->end.rot;
    }
    else
    {
        // A pure rotation is measured by its angle; otherwise the tool turns in
        // proportion to the distance travelled.
        double angle = line->noLength ? distance : distance * line->angle / line->length;
        PoseQuat part;
        failed |= PoseQuatScale(line->rotation, angle, &part) != 0;
        // The partial turn is expressed in the start orientation, so it is multiplied on the right
        // of start.rot; the other order would turn about fixed axes.
        failed |= PoseQuatMultiply(line->start.rot, part, &out->rot) != 0;
    }
    return Composite(failed);
}

// ---- Circles ----

int PoseCircleInit(PoseCircle* circle, Pose start, Pose end, PoseCart centre, PoseCart normal, int turns)
{
    circle->start = start;

    // Move the centre along the normal into the plane of the start point.
    PoseCart shift;
    // Start and given centre may lie at different heights along the normal. Their difference
    // projected on the normal is the shift, after which the radial vector is at right angles to
    // the normal.
    if (PoseCartProject(Sub(start.tran, centre), normal, &shift) == PoseErrNorm)
        return PoseErrUnspecified; // a zero normal: no plane to turn in
    circle->centre = Add(centre, shift);
    // The status is not needed, since the projection above has already refused a zero normal.
    PoseCartUnit(normal, &circle->normal);

    // A clockwise arc is a counter-clockwise one about the reversed normal.
    if (turns < 0)
    {
        // Negative numbers count from -1: -1 becomes 0 and -2 becomes 1, now about the reversed
        // normal.
        turns = -1 - turns;
        circle->normal = Scale(circle->normal, -1);
    }

    circle->radial = Sub(start.tran, circle->centre);
    circle->radius = PoseSqrt(Dot(circle->radial, circle->radial));
    // Unit normal and radial are at right angles, so this vector is as long as the radius.
    // Together they span the circle: angle 0 is the start, and pi/2 is reached along
    // perpendicular.
    circle->perpendicular = Cross(circle->normal, circle->radial);

    // Split the end point into its in-plane direction, spiral growth and helix rise.
    PoseCart e = Sub(end.tran, circle->centre);
    PoseCart q;
    PoseCartPerpendicular(e, circle->normal, &q);
    // The end may lie at another distance from the axis: radius 10 at the start and 12 at the end
    // gives 2, which PoseCirclePoint spreads over the sweep. What the end has along the normal
    // becomes the rise.
    circle->radiusChange = PoseSqrt(Dot(q, q)) - circle->radius;
    circle->rise = Sub(e, q);
    // The in-plane part of the end is rescaled to the start radius, so that dividing the dot
    // product by the squared radius gives a plain cosine.
    PoseCartUnit(q, &q);
    q = Scale(q, circle->radius);
    if (PoseSqrt(Dot(q, q)) == 0.0) q = Add(q, Scale(circle->normal, 2.220446049250313e-16));

    // Angle swept from the start direction to the end direction, counter-clockwise.
    double x = Dot(circle->radial, q) / (circle->radius * circle->radius);
    // Rounding may leave the cosine just off 1 when start and end directions agree. Treating it as
    // exactly 0 lets the full-circle rule below apply, instead of producing a tiny arc.
    if (x > 0.99999999999999)
        circle->sweep = 0;
    else if (x < -1)
        circle->sweep = std::numbers::pi;
    else
        circle->sweep = std::acos(x);
    // The arc cosine cannot tell the two sides apart. If the end lies clockwise of the start, 90
    // degrees really means 270 counter-clockwise.
    if (Dot(Cross(circle->radial, q), circle->normal) < 0) circle->sweep = 2 * std::numbers::pi - circle->sweep;
    if (circle->sweep == 0.0) circle->sweep = 2 * std::numbers::pi; // ends where it starts: a full circle
    if (turns > 1) circle->sweep = turns * (2 * std::numbers::pi) + circle->sweep;
    circle->turns = turns;

    // A start on the centre or an end that leaves no direction gives no circle to follow:
    // report it so the caller can plan something sound instead.
    if (!(circle->radius >= PoseTiny) || !std::isfinite(circle->radius) || !std::isfinite(circle->sweep) ||
        !std::isfinite(circle->radiusChange))
        return Status(PoseErrNorm);
    return Status(PoseOk);
}

int PoseCirclePoint(const PoseCircle* circle, double angle, Pose* out)
{
    double sine, cosine;
    // The memo saves the sine and cosine when several circles are asked for the same angle in
    // succession.
    PoseSinCos(angle, &sine, &cosine);
    PoseCart t = Add(Scale(circle->radial, cosine), Scale(circle->perpendicular, sine));
    if (circle->sweep == 0.0)
    {
        out->tran = t;
        return Status(PoseErrDivZero);
    }
    // The radius grows and the helix rises linearly with the angle.
    double f = angle / circle->sweep;
    PoseCart unit;
    // The growth is applied along the current direction from the centre, before the rise is added,
    // so it changes the radius only. Halfway through a sweep with radius change 2 the radius has
    // grown by 1.
    PoseCartUnit(t, &unit);
    t = Add(t, Scale(unit, f * circle->radiusChange));
    t = Add(t, Scale(circle->rise, f));
    // Only the position is written; out->rot keeps what the caller put there. At angle = sweep the
    // fraction is 1, and the full radius change and rise are included.
    out->tran = Add(circle->centre, t);
    return Status(PoseOk);
}
