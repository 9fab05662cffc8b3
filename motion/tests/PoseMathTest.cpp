// Pose maths checked against closed forms computed here, independently of the library.
#include "motion/geometry/PoseMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace
{
// For results a few operations away from exact numbers; checks that go through longer chains of
// sines, roots and products use 1e-9 instead.
constexpr double Eps = 1e-12;
// A full turn from a shortened pi, about 4.2e-10 above the true value. The clockwise and reflex
// angles below are expected against it within 1e-9, so the difference stays inside the tolerance.
constexpr double DirPi2 = 2 * 3.1415926538;

// A tolerance of 0 demands exact equality, which is how the fill values are checked. A NaN
// component fails at every tolerance.
void ExpectCart(PoseCart actual, double x, double y, double z, double tol = 1e-9)
{
    EXPECT_NEAR(actual.x, x, tol);
    EXPECT_NEAR(actual.y, y, tol);
    EXPECT_NEAR(actual.z, z, tol);
}

// Rotation matrix about a unit axis by an angle, Rodrigues' formula, row-major.
void Rodrigues(double ux, double uy, double uz, double a, double m[3][3])
{
    // The matrix is cos(a) I + sin(a) K + (1 - cos(a)) u u^T, with K the cross-product matrix of
    // u. The axis must already have unit length. For Z and a quarter turn, m[0][1] = -1 and
    // m[1][0] = 1, so X turns onto Y.
    const double c = std::cos(a), s = std::sin(a), t = 1 - c;
    m[0][0] = c + ux * ux * t, m[0][1] = ux * uy * t - uz * s, m[0][2] = ux * uz * t + uy * s;
    m[1][0] = uy * ux * t + uz * s, m[1][1] = c + uy * uy * t, m[1][2] = uy * uz * t - ux * s;
    m[2][0] = uz * ux * t - uy * s, m[2][1] = uz * uy * t + ux * s, m[2][2] = c + uz * uz * t;
}

// Column j of the library's matrix against row-major m.
void ExpectMatrix(const PoseMat& p, const double m[3][3], double tol = 1e-9)
{
    // The library's x, y and z members are columns, so the indices swap: p.x.y is compared with
    // m[1][0].
    const PoseCart cols[3] = {p.x, p.y, p.z};
    for (int j = 0; j < 3; ++j)
    {
        EXPECT_NEAR(cols[j].x, m[0][j], tol);
        EXPECT_NEAR(cols[j].y, m[1][j], tol);
        EXPECT_NEAR(cols[j].z, m[2][j], tol);
    }
}

// With column vectors the product a b turns by b first, then by a. The output must be a different
// array from both inputs, because it is written while they are still being read.
void Multiply(const double a[3][3], const double b[3][3], double out[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}
} // namespace

TEST(PoseMath, DivisionsFailWithFillValuesAndStatus)
{
    PoseCart out;
    // A zero vector has no direction, so the failure shows in three places: the returned status,
    // the fill value in each component, and poseLastError.
    EXPECT_EQ(PoseCartUnit({0, 0, 0}, &out), PoseErrNorm);
    ExpectCart(out, PoseFill, PoseFill, PoseFill, 0);
    EXPECT_EQ(poseLastError, PoseErrNorm);
    // Tiny is not zero: a length of 1e-10 still normalizes to a full unit vector, and the success
    // resets poseLastError.
    EXPECT_EQ(PoseCartUnit({0, 0, 1e-10}, &out), PoseOk);
    ExpectCart(out, 0, 0, 1, Eps);
    EXPECT_EQ(poseLastError, PoseOk);
    EXPECT_EQ(PoseCartDivide({1, 2, 3}, 0, &out), PoseErrDivZero);
    EXPECT_EQ(out.x, PoseFill);
    EXPECT_EQ(PoseCartReciprocal({0, 0, 0}, &out), PoseErrNorm);
    // The reciprocal is the vector over its squared length: 2 / 4 = 0.5.
    EXPECT_EQ(PoseCartReciprocal({0, 2, 0}, &out), PoseOk);
    ExpectCart(out, 0, 0.5, 0, Eps);
    PoseRot r;
    // Dividing by zero here reports the norm error, unlike the vector division above. The angle
    // takes the fill value while the axis is kept.
    EXPECT_EQ(PoseRotDivide({1, 0, 0, 1}, 0, &r), PoseErrNorm);
    EXPECT_EQ(r.s, PoseFill);
    EXPECT_EQ(r.z, 1);
    EXPECT_STREQ(PoseErrorText(-4), "divide by zero");
    EXPECT_STREQ(PoseErrorText(-9), "unassigned error");
}

TEST(PoseMath, QuaternionEdgeCases)
{
    PoseQuat q;
    // Dividing by the length gives s = -1. A quaternion and its negative are the same rotation,
    // and the library settles on the one whose scalar is not negative.
    EXPECT_EQ(PoseQuatNormalize({-2, 0, 0, 0}, &q), PoseOk);
    EXPECT_EQ(q.s, 1);
    // A zero quaternion fails, and q reads as the identity rather than as fill values.
    EXPECT_EQ(PoseQuatNormalize({0, 0, 0, 0}, &q), PoseErrNorm);
    EXPECT_EQ(q.s, 1);
    EXPECT_EQ(q.x, 0);
    // Two half-turns about X make a whole turn: the scalar comes out positive.
    PoseQuatMultiply({0, 1, 0, 0}, {0, 1, 0, 0}, &q);
    // The raw product is -1, since i * i = -1; the sign is turned to give the identity.
    EXPECT_NEAR(q.s, 1, Eps);
    EXPECT_NEAR(q.x, 0, Eps);
    PoseRot r;
    // A vector part of 1e-7 is below the cutoff and counts as no rotation, so the angle comes out
    // exactly 0 instead of about 2e-7.
    PoseQuatToRot({1, 1e-7, 0, 0}, &r);
    EXPECT_EQ(r.s, 0);
    EXPECT_EQ(r.x, 0);
    // The same cutoff the other way. Computed in full, z would be about 2.5e-7, so the exact
    // comparisons show that the small angle was replaced by the identity.
    PoseRotToQuat({5e-7, 0, 0, 1}, &q);
    EXPECT_EQ(q.s, 1);
    EXPECT_EQ(q.z, 0);
    // Axes are numbered 0 to 2; the values just outside on either side, 3 and -1, are refused.
    EXPECT_EQ(PoseAxisAngleToQuat(3, 1, &q), PoseErrUnspecified);
    EXPECT_EQ(PoseQuatAxisRotate({1, 0, 0, 0}, -1, 1, &q), PoseErrUnspecified);
    // A half-turn equals its opposite-axis twin.
    EXPECT_TRUE(PoseQuatEqual({0, 0, 1, 0}, {0, 0, -1, 0}));
    EXPECT_FALSE(PoseQuatEqual({1, 0, 0, 0}, {0, 1, 0, 0}));
}

TEST(PoseMath, MatrixToQuaternionHalfTurnAndGimbalLock)
{
    // The trace is -1, so s = sqrt(1 + trace) / 2 = 0. A conversion that divides by s would break
    // down here; y has to come from the diagonal.
    PoseMat halfY{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    PoseQuat q;
    EXPECT_EQ(PoseMatToQuat(halfY, &q), PoseOk);
    EXPECT_NEAR(q.s, 0, Eps);
    EXPECT_NEAR(q.x, 0, Eps);
    EXPECT_NEAR(q.y, 1, Eps);
    EXPECT_NEAR(q.z, 0, Eps);

    // x.z = -1: pitch of +90 degrees, yaw folded into the other angle.
    PoseMat m{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    PoseZyx e;
    PoseMatToZyx(m, &e);
    // With the pitch at a quarter turn, the first and last turns share one axis and just their
    // combination is determined. Z is set to exactly 0, and the other angle carries it all.
    EXPECT_EQ(e.z, 0);
    EXPECT_NEAR(e.y, (std::numbers::pi / 2), Eps);
}

TEST(PoseMath, RotationsAgreeWithRodrigues)
{
    // The fixed seed gives the same rotations on each run with the same library, so a failure can
    // be repeated.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n = 0; n < 200; ++n)
    {
        double ax = u(rng), ay = u(rng), az = u(rng);
        const double len = std::sqrt(ax * ax + ay * ay + az * az);
        // Short vectors are skipped so that the axis is not scaled up from a length close to zero.
        if (len < 0.1) continue;
        ax /= len, ay /= len, az /= len;
        // Angles stay within 3 radians, short of a half-turn, so s is at least cos(1.5), about
        // 0.07, and its sign is not in doubt.
        const double angle = 3.0 * u(rng);
        double m[3][3];
        Rodrigues(ax, ay, az, angle, m);

        // The same rotation reaches a matrix by two routes, directly and through a quaternion.
        // Both are held against the matrix built here, so an error shared by the two routes would
        // still show.
        PoseMat fromRot, fromQuat;
        PoseRotToMat({angle, ax, ay, az}, &fromRot);
        ExpectMatrix(fromRot, m);
        PoseQuat q;
        PoseRotToQuat({angle, ax, ay, az}, &q);
        EXPECT_TRUE(PoseQuatIsNormalized(q));
        EXPECT_GE(q.s, 0);
        PoseQuatToMat(q, &fromQuat);
        ExpectMatrix(fromQuat, m);

        // Back from the matrix to the same rotation, and a vector turned alike both ways.
        PoseQuat back;
        PoseMatToQuat(fromRot, &back);
        EXPECT_TRUE(PoseQuatEqual(back, q));
        PoseCart v{0.3, -1.2, 2.5}, byQuat, byMat;
        PoseQuatCartMultiply(q, v, &byQuat);
        PoseMatCartMultiply(fromRot, v, &byMat);
        ExpectCart(byQuat, m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
                   m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                   m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
        ExpectCart(byMat, byQuat.x, byQuat.y, byQuat.z);

        // Euler sets: Rz(z) Ry(y) Rx(x) built here, then taken apart and put together again.
        PoseZyx zyx;
        // The ZYX angles are checked against a product built here, which fixes the order and signs
        // of the turns. The RPY and ZYZ angles below are checked by a round trip through the
        // library.
        PoseMatToZyx(fromRot, &zyx);
        double rz[3][3], ry[3][3], rx[3][3], zy[3][3], zyxm[3][3];
        Rodrigues(0, 0, 1, zyx.z, rz);
        Rodrigues(0, 1, 0, zyx.y, ry);
        Rodrigues(1, 0, 0, zyx.x, rx);
        Multiply(rz, ry, zy);
        Multiply(zy, rx, zyxm);
        ExpectMatrix(fromRot, zyxm);
        PoseRpy rpy;
        PoseMatToRpy(fromRot, &rpy);
        PoseMat again;
        PoseRpyToMat(rpy, &again);
        ExpectMatrix(again, m);
        PoseZyz zyz;
        PoseMatToZyz(fromRot, &zyz);
        PoseZyzToMat(zyz, &again);
        ExpectMatrix(again, m);
    }
}

TEST(PoseMath, SingleAxisRotationsComposeLikeProducts)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        PoseQuat start, turn, viaRotate, viaProduct;
        // The axis (0.6, 0, 0.8) has unit length and is parallel to none of the three coordinate
        // axes. The turns therefore do not commute, and a product taken in the wrong order would
        // fail.
        PoseRotToQuat({0.7, 0.6, 0.0, 0.8}, &start);
        PoseAxisAngleToQuat(axis, 1.1, &turn);
        PoseQuatAxisRotate(start, axis, 1.1, &viaRotate);
        PoseQuatMultiply(start, turn, &viaProduct);
        EXPECT_TRUE(PoseQuatEqual(viaRotate, viaProduct)) << "axis " << axis;
    }
}

TEST(PoseMath, PoseAlgebraInverts)
{
    Pose p;
    p.tran = {1, 2, 3};
    PoseRotToQuat({0.9, 0, 0.6, 0.8}, &p.rot);
    Pose inv, identity;
    EXPECT_EQ(PoseInverse(p, &inv), PoseOk);
    // A pose times its inverse must cancel in both translation and rotation. The homogeneous form
    // below must arrive at the same inverse by its own route.
    PoseMultiply(p, inv, &identity);
    EXPECT_TRUE(PoseEqual(identity, {{0, 0, 0}, {1, 0, 0, 0}}));
    PoseHom h, hinv;
    PoseToHom(p, &h);
    PoseHomInverse(h, &hinv);
    Pose fromHom;
    PoseFromHom(hinv, &fromHom);
    EXPECT_TRUE(PoseEqual(fromHom, inv));
    PoseCart moved;
    // The pose carries the origin to (1, 2, 3), so its inverse must bring that point back to the
    // origin.
    PoseCartTransform(inv, {1, 2, 3}, &moved);
    ExpectCart(moved, 0, 0, 0);
}

TEST(PoseMath, ConversionsAndPredicates)
{
    PoseSph s;
    // The zero vector has no direction; both angles are expected as exact zeros.
    PoseCartToSph({0, 0, 0}, &s);
    EXPECT_EQ(s.theta, 0);
    EXPECT_EQ(s.phi, 0);
    EXPECT_EQ(s.r, 0);
    // The distance from the Z axis is sqrt(2), equal to the height, so both angles are 45 degrees
    // and r = sqrt(1 + 1 + 2) = 2.
    PoseCartToSph({1, 1, std::sqrt(2.0)}, &s);
    EXPECT_NEAR(s.theta, std::numbers::pi / 4, Eps);
    EXPECT_NEAR(s.phi, std::numbers::pi / 4, Eps);
    EXPECT_NEAR(s.r, 2, Eps);
    PoseCart c;
    PoseSphToCart(s, &c);
    ExpectCart(c, 1, 1, std::sqrt(2.0));
    PoseCyl cyl;
    PoseSphToCyl(s, &cyl);
    PoseCylToCart(cyl, &c);
    ExpectCart(c, 1, 1, std::sqrt(2.0));

    EXPECT_FALSE(PoseCartIsNormalized({0.5, 0, 0}));
    // An offset of 1e-7 changes the length by about 5e-15, well within what counts as normalized.
    EXPECT_TRUE(PoseCartIsNormalized({1, 1e-7, 0}));
    // A negative argument gives 0, not a NaN.
    EXPECT_EQ(PoseSqrt(-4), 0);
    EXPECT_NEAR(PoseArcCos(0.5), std::numbers::pi / 3, Eps);
    // Rounding just past 1 must not give a NaN.
    EXPECT_EQ(PoseArcCos(1.0000000001), 0);
    EXPECT_NEAR(PoseArcCos(-1.0000000001), std::numbers::pi, Eps);
    PoseCart perp;
    EXPECT_EQ(PoseCartPerpendicular({1, 1, 0}, {0, 0, 0}, &perp), PoseErrNorm);
}

TEST(PoseMath, DirectionAngles)
{
    const PoseCart o{0, 0, 0};
    // Each direction runs from the first point of a pair to the second, and the angle is measured
    // from the first direction to the second. The clockwise result is the rest of the full turn.
    EXPECT_NEAR(PoseCcwAngle(o, {1, 0, 0}, o, {0, 1, 0}), (std::numbers::pi / 2), 1e-9);
    EXPECT_NEAR(PoseCwAngle(o, {1, 0, 0}, o, {0, 1, 0}), DirPi2 - (std::numbers::pi / 2), 1e-9);
    EXPECT_NEAR(PoseCcwAngle(o, {1, 0, 0}, o, {-1, 0, 0}), std::numbers::pi, 1e-9);
    EXPECT_NEAR(PoseCwAngle(o, {1, 0, 0}, o, {-1, 0, 0}), DirPi2 - std::numbers::pi, 1e-9);
    EXPECT_NEAR(PoseCcwAngle(o, {1, 0, 0}, o, {0, -1, 0}), DirPi2 - (std::numbers::pi / 2), 1e-9);
    // Parallel directions whose dot product rounds above 1 give 0, not a NaN.
    EXPECT_NEAR(PoseCcwAngle(o, {0.1, 0.7, 0.3}, o, {0.2, 1.4, 0.6}), 0, 1e-7);
    // The tolerance is wider because the arc cosine is steep near 1 and -1: a rounding error of
    // 1e-16 in the dot product becomes about 1.4e-8 in the angle.
    EXPECT_NEAR(PoseCcwAngle(o, {0.1, 0.7, 0.3}, o, {-0.2, -1.4, -0.6}), std::numbers::pi, 1e-7);
}

TEST(PoseLine, PointsAlongLinesAndTurns)
{
    const Pose origin{{0, 0, 0}, {1, 0, 0, 0}};
    PoseLine line;
    Pose p;
    EXPECT_EQ(PoseLineInit(&line, origin, {{3, 4, 0}, {1, 0, 0, 0}}), PoseOk);
    EXPECT_NEAR(line.length, 5, Eps);
    ExpectCart(line.direction, 0.6, 0.8, 0, Eps);
    EXPECT_EQ(line.noRotation, 1);
    PoseLinePoint(&line, 2.5, &p);
    ExpectCart(p.tran, 1.5, 2, 0, Eps);
    EXPECT_EQ(p.rot.s, 1);

    // Pure rotation: the distance is the angle.
    PoseQuat quarterZ, eighthZ;
    PoseAxisAngleToQuat(2, (std::numbers::pi / 2), &quarterZ);
    PoseAxisAngleToQuat(2, std::numbers::pi / 4, &eighthZ);
    PoseLineInit(&line, {{1, 1, 1}, {1, 0, 0, 0}}, {{1, 1, 1}, quarterZ});
    EXPECT_EQ(line.noLength, 1);
    EXPECT_NEAR(line.angle, (std::numbers::pi / 2), Eps);
    // With no translation there is no direction to compute, so the unit X vector stands in for it.
    ExpectCart(line.direction, 1, 0, 0);
    PoseLinePoint(&line, std::numbers::pi / 4, &p);
    ExpectCart(p.tran, 1, 1, 1);
    EXPECT_TRUE(PoseQuatEqual(p.rot, eighthZ));

    // Moving while turning: half way along, half the turn.
    PoseLineInit(&line, origin, {{10, 0, 0}, quarterZ});
    // Distance drives both parts when the line has length: 5 of 10 units is a fraction of 0.5,
    // hence an eighth of a turn.
    PoseLinePoint(&line, 5, &p);
    ExpectCart(p.tran, 5, 0, 0);
    EXPECT_TRUE(PoseQuatEqual(p.rot, eighthZ));
}

TEST(PoseCircle, SweepsTurnsAndHelices)
{
    auto at = [](double x, double y, double z) { return Pose{{x, y, z}, {1, 0, 0, 0}}; };
    PoseCircle c;
    // A negative count flips the normal and is stored as its size less one: -3 becomes 2. From (1,
    // 0) to (0, 1) the flipped sweep is the long way round, 3 pi / 2. Equal start and end mean a
    // whole circle, not an empty move. A stored count of 2 adds two whole turns to the base sweep,
    // while 1 adds none.
    struct Case
    {
        Pose end;
        int turns;
        double sweep;
        double normalZ;
        int storedTurns;
    } cases[] = {
        {at(0, 1, 0), 1, (std::numbers::pi / 2), 1, 1}, {at(0, 1, 0), -1, 3 * (std::numbers::pi / 2), -1, 0},
        {at(1, 0, 0), 1, (2 * std::numbers::pi), 1, 1}, {at(1, 0, 0), 2, (2 * std::numbers::pi) + 2 * (2 * std::numbers::pi), 1, 2},
        {at(-1, 0, 0), 1, std::numbers::pi, 1, 1}, {at(-1, 0, 0), -3, std::numbers::pi + 2 * (2 * std::numbers::pi), -1, 2},
    };
    for (const Case& k : cases)
    {
        EXPECT_EQ(PoseCircleInit(&c, at(1, 0, 0), k.end, {0, 0, 0}, {0, 0, 1}, k.turns), PoseOk);
        EXPECT_NEAR(c.sweep, k.sweep, 1e-9) << "turns " << k.turns;
        EXPECT_EQ(c.normal.z, k.normalZ);
        EXPECT_EQ(c.turns, k.storedTurns);
        Pose end;
        PoseCirclePoint(&c, c.sweep, &end);
        ExpectCart(end.tran, k.end.tran.x, k.end.tran.y, k.end.tran.z);
    }

    // The centre is moved into the start point's plane.
    PoseCircleInit(&c, at(1, 0, 0), at(0, 1, 0), {0, 0, 5}, {0, 0, 1}, 1);
    ExpectCart(c.centre, 0, 0, 0);

    // A spiral helix: radius grows 1 -> 2 and Z rises 3 over a quarter turn.
    PoseCircleInit(&c, at(1, 0, 0), at(0, 2, 3), {0, 0, 0}, {0, 0, 1}, 1);
    EXPECT_NEAR(c.radiusChange, 1, Eps);
    ExpectCart(c.rise, 0, 0, 3);
    Pose mid;
    // pi / 4 is half of the quarter-turn sweep, so the radius is 1 + 0.5 * 1 and the height 0.5 *
    // 3.
    PoseCirclePoint(&c, std::numbers::pi / 4, &mid);
    EXPECT_NEAR(std::hypot(mid.tran.x, mid.tran.y), 1.5, 1e-9);
    EXPECT_NEAR(mid.tran.z, 1.5, 1e-9);
    EXPECT_NEAR(std::atan2(mid.tran.y, mid.tran.x), std::numbers::pi / 4, 1e-9);
}

// The planner asks for the sine and cosine of the same few angles many times a step;
// whatever it asks, in whatever order, the answers are bit for bit those of std::sin and
// std::cos (signed zeros, NaN, more angles in turn than are remembered), and so are the
// points of an arc worked out from them.
TEST(PoseMath, SineAndCosineAreExactlyTheLibrarysHoweverAsked)
{
    // Compares bits because == would treat 0.0 and -0.0 as equal and a NaN as different from
    // itself.
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    std::vector<double> angles = {0.0, -0.0, std::numbers::pi, -std::numbers::pi / 2, 1e-300, 1e300,
                                  std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> any(-50.0, 50.0);
    for (int i = 0; i < 40; ++i)
        angles.push_back(any(random));
    // Asked in runs of one to nine angles, each run several times over, interleaved.
    for (size_t run = 1; run <= 9; ++run)
        for (int round = 0; round < 4; ++round)
            for (size_t k = 0; k < angles.size(); ++k)
            {
                // The run length acts as a stride through the 48 angles, and the round shifts the
                // start by one. Stride 8 keeps returning to the same 6 angles, while strides 1, 5
                // and 7 pass through all 48 before repeating.
                const double a = angles[(k * run + static_cast<size_t>(round)) % angles.size()];
                double sine = 0, cosine = 0;
                PoseSinCos(a, &sine, &cosine);
                ASSERT_TRUE(same(sine, std::sin(a)) && same(cosine, std::cos(a))) << a;
            }
    // Two helices stepped in turn: each point as computed from the library's own values.
    auto at = [](double x, double y, double z) { return Pose{{x, y, z}, {1, 0, 0, 0}}; };
    PoseCircle first, second;
    PoseCircleInit(&first, at(2, 0, 0), at(2, 0, -10), {0, 0, 0}, {0, 0, 1}, 3);
    PoseCircleInit(&second, at(1, 0, 0), at(0, 2, 3), {0, 0, 0}, {0, 0, 1}, 1);
    for (int i = 0; i <= 1000; ++i)
        for (const PoseCircle* c : {&first, &second, &first})
        {
            // The first helix is asked twice for the same angle with the second one in between, so
            // a remembered value that got mixed up would show as a wrong point.
            const double angle = c->sweep * i / 1000;
            Pose p;
            PoseCirclePoint(c, angle, &p);
            const double cs = std::cos(angle), sn = std::sin(angle);
            // The comparison is bit for bit, so these expressions must keep their order of
            // operations; an equivalent regrouping could round differently.
            PoseCart t{c->radial.x * cs + c->perpendicular.x * sn, c->radial.y * cs + c->perpendicular.y * sn,
                       c->radial.z * cs + c->perpendicular.z * sn};
            const double size = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z), f = angle / c->sweep;
            const PoseCart unit{t.x / size, t.y / size, t.z / size};
            // The radius grows along the unit radial direction in proportion to the part of the
            // sweep covered, and the rise is added afterwards by the same fraction.
            t = {t.x + unit.x * (f * c->radiusChange), t.y + unit.y * (f * c->radiusChange),
                 t.z + unit.z * (f * c->radiusChange)};
            t = {t.x + c->rise.x * f, t.y + c->rise.y * f, t.z + c->rise.z * f};
            ASSERT_TRUE(same(p.tran.x, c->centre.x + t.x) && same(p.tran.y, c->centre.y + t.y) &&
                        same(p.tran.z, c->centre.z + t.z))
                << i;
        }
}

TEST(PoseCircle, DegenerateArcsAreReported)
{
    const Pose a{{1, 0, 0}, {1, 0, 0, 0}}, b{{0, 1, 0}, {1, 0, 0, 0}};
    PoseCircle c;
    EXPECT_EQ(PoseCircleInit(&c, a, b, {0, 0, 0}, {0, 0, 0}, 1), PoseErrUnspecified);
    // The start pose is stored even though the zero normal makes the call fail.
    EXPECT_EQ(c.start.tran.x, 1);
    // Start on the centre: no radius to turn on.
    EXPECT_EQ(PoseCircleInit(&c, a, b, {1, 0, 0}, {0, 0, 1}, 1), PoseErrNorm);
    const double nan = std::nan("");
    // Some error must be returned for a NaN centre; which one is left open.
    EXPECT_NE(PoseCircleInit(&c, a, b, {nan, 0, 0}, {0, 0, 1}, 1), PoseOk);
    c.sweep = 0;
    Pose p;
    // The point's fraction is angle over sweep, so a zero sweep must be reported as a division by
    // zero.
    EXPECT_EQ(PoseCirclePoint(&c, 1, &p), PoseErrDivZero);
}
