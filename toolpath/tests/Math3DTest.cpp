// The float vector, quaternion and matrix types against numpy's double-precision reference.

#include "ToolpathTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

using namespace corvane;
using corvane::test::Case;
using corvane::test::Elements;
using corvane::test::NumpyReference;

namespace
{
// Runs the maths types through fixed inputs and compares the results with independently computed
// ones. The first four tests pack their inputs into request strings with Case, send them in one
// NumpyReference call and read the answers back by position, so the order of the requests must
// match the indices used afterwards. Elements and Components flatten matrices, quaternions and
// vectors into lists of doubles that ExpectNear can compare. Properties that need no reference,
// such as undoing an addition, are checked directly, and the last test relies on these alone.
constexpr float Pi = std::numbers::pi_v<float>;
// An absolute bound, suited to values of a few units. Neighbouring floats from 16 upwards are
// already about 1.9e-6 apart, so larger inputs pass only if their arithmetic stays exact.
constexpr double Tolerance = 2e-6;

void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected,
                const std::string& what)
{
    // A fatal assertion leaves only this helper: it keeps the loop from reading past the shorter
    // list, but the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], Tolerance) << what << " element " << i;
}

// The scalar part comes first, the same order in which the quaternion requests list their numbers.
std::vector<double> Components(const Quaternion& q)
{
    return {q.GetW(), q.GetX(), q.GetY(), q.GetZ()};
}

std::vector<double> Components(const Vector3& v)
{
    return {v.GetX(), v.GetY(), v.GetZ()};
}
} // namespace

// The OpenGL array of a rotation, read column-major, is the transpose of its usual matrix: the
// scene turns by the inverse. numpy builds the usual matrix by turning the basis vectors.
TEST(Math3D, RotationArraysMatchNumpy)
{
    struct Row
    {
        const char* What;
        Matrix4 Actual;
        std::string Reference;
    };
    // Answers are matched to rows by position, and the quarter-turn check below picks row 1 by
    // index, so a new row belongs at the end. A "turns" request holds an angle in radians followed
    // by its axis. For (1, 2, 3, 4) the squared norm is 1 + 4 + 9 + 16 = 30, so the factor is
    // 2/30; normalising first must give the same matrix, hence the shared reference.
    const Row rows[] = {
        {"angle 0 about X is the identity", UnitQuaternion(0.0f, XAxis).ToMatrix(),
         Case("turns", {0, 1, 0, 0})},
        {"pi/2 about Z", UnitQuaternion(Pi / 2, ZAxis).ToMatrix(), Case("turns", {M_PI / 2, 0, 0, 1})},
        {"40 degrees about (1, 2, 3)", UnitQuaternion(DegToRad(40.0f), Vector3(1, 2, 3)).ToMatrix(),
         Case("turns", {40 * M_PI / 180, 1, 2, 3})},
        {"zero quaternion gives the identity", Quaternion(0.0f, ZeroVector).ToMatrix(),
         Case("matrix", {0, 0, 0, 0})},
        {"(2, 0) gives the identity", Quaternion(2.0f, ZeroVector).ToMatrix(), Case("matrix", {2, 0, 0, 0})},
        {"a quaternion of norm 30^0.5 is scaled by 2/n^2", Quaternion(1, 2, 3, 4).ToMatrix(),
         Case("matrix", {1, 2, 3, 4})},
        {"a unit quaternion made from it", UnitQuaternion(Quaternion(1, 2, 3, 4)).ToMatrix(),
         Case("matrix", {1, 2, 3, 4})},
        {"through the Quaternion slot a UnitQuaternion keeps its own matrix",
         static_cast<const Quaternion&>(UnitQuaternion(1.0f, YAxis)).ToMatrix(), Case("turns", {1, 0, 1, 0})},
    };
    std::vector<std::string> cases;
    for (const Row& row : rows)
        cases.push_back(row.Reference);
    const auto expected = NumpyReference(cases);
    ASSERT_EQ(expected.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i)
        ExpectNear(Elements(rows[i].Actual), expected[i], rows[i].What);

    // The pi/2 array about Z, element by element.
    const float quarterTurn[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The first four numbers form the first column, (0, -1, 0, 0): X goes to -Y, where the usual
    // quarter turn about Z would take it to +Y.
    ExpectNear(Elements(rows[1].Actual), Elements(Matrix4(quarterTurn, 0)), "the pi/2 array");
}

TEST(Math3D, QuaternionArithmeticMatchesNumpy)
{
    // All components are binary fractions that a float holds exactly, so numpy gets the same
    // inputs and the exact comparisons further down lose nothing to rounding.
    const Quaternion a(0.5f, -1.0f, 2.0f, 0.25f);
    const Quaternion b(1.5f, 0.5f, -0.75f, 3.0f);
    const std::vector<double> ca = Components(a);
    const std::vector<double> cb = Components(b);
    // Eight numbers, left operand first. Swapping them would keep the scalar part, 0.75 - (-0.5 -
    // 1.5 + 0.75) = 2, but change the vector part.
    auto both = ca;
    both.insert(both.end(), cb.begin(), cb.end());
    const auto bInverseCase = Case("qinv", cb);

    Quaternion inPlace = a;
    inPlace *= b;
    Quaternion divided = a;
    divided /= b;
    UnitQuaternion unit(1.0f, XAxis);
    unit *= UnitQuaternion(1.0f, YAxis); // no renormalising, still unit to rounding

    // The last request chains two turns of four numbers each, in the order of the operands of unit
    // *= above.
    const auto expected = NumpyReference(
        {Case("qmul", both), Case("qinv", ca), bInverseCase, Case("turns", {1, 1, 0, 0, 1, 0, 1, 0})});
    ASSERT_EQ(expected.size(), 4u);
    ExpectNear(Components(a * b), expected[0], "a * b");
    ExpectNear(Components(inPlace), expected[0], "a *= b");
    ExpectNear(Components(a.Inverse()), expected[1], "inverse");
    Quaternion inverted = a;
    // Invert changes the object and returns the squared norm it had before, here 0.25 + 1 + 4 +
    // 0.0625 = 5.3125. The check of the components has to follow this call.
    EXPECT_NEAR(inverted.Invert(), a.NormSquared(), Tolerance);
    ExpectNear(Components(inverted), expected[1], "invert in place");
    // a / b = a * inverse(b), and k / a = k * inverse(a).
    ExpectNear(Components(a / b), Components(a * b.Inverse()), "a / b");
    ExpectNear(Components(divided), Components(a * b.Inverse()), "a /= b");
    ExpectNear(Components(b.Inverse()), expected[2], "inverse of b");
    ExpectNear(Components(2.0f / a), Components(a.Inverse() * 2.0f), "2 / a");
    ExpectNear(Elements(unit.ToMatrix()), expected[3], "unit *= unit composes the turns");

    EXPECT_TRUE(a + b - b == a);
    EXPECT_TRUE(-a == a * -1.0f);
    EXPECT_TRUE(a != b);
    EXPECT_NEAR(a.Normalized().Norm(), 1.0f, Tolerance);
}

TEST(Math3D, MatrixLayoutAndProducts)
{
    float a[16];
    float b[16];
    // The entries of b repeat -2, 0, 2, -1, 1. Five does not divide into rows of four, so b is not
    // symmetric and a mixed-up layout shows. Small integers also keep the products exact in float.
    for (int i = 0; i < 16; ++i)
    {
        a[i] = float(i + 1);
        b[i] = float((i * 7) % 5) - 2.0f;
    }
    Matrix4 ma(a, 0);
    const Matrix4 mb(b, 0);
    // Comparing addresses pins the storage itself: the next row is one float further on, the next
    // column four.
    EXPECT_EQ(&ma.At(1, 0), &ma.Data()[1]);
    EXPECT_EQ(&ma.At(0, 1), &ma.Data()[4]);
    // The same array read with 1 instead of 0 gives the transposed matrix.
    const Matrix4 transposed(a, 1);
    EXPECT_EQ(transposed.At(1, 0), ma.At(0, 1));

    std::vector<double> both(a, a + 16);
    both.insert(both.end(), b, b + 16);
    const auto expected = NumpyReference({Case("mmul", both)});
    ASSERT_EQ(expected.size(), 1u);
    ExpectNear(Elements(ma * mb), expected[0], "a * b");
    Matrix4 inPlace = ma;
    inPlace *= mb;
    ExpectNear(Elements(inPlace), expected[0], "a *= b");

    ExpectNear(Elements(ma * Matrix4::Identity()), Elements(ma), "a * identity");
    ExpectNear(Elements((ma + mb) - mb), Elements(ma), "+ and -");
    ExpectNear(Elements(2.0f * ma / 2.0f), Elements(ma), "scaling");
    Matrix4 negated = ma;
    // Negate works in place, so it gets a copy and ma remains available for the sum.
    negated.Negate();
    ExpectNear(Elements(negated + ma), Elements(Matrix4(0.0f)), "negate");
    ExpectNear(Elements(Matrix4()), Elements(Matrix4(0.0f)), "a default matrix is zero");
}

TEST(Math3D, VectorCasesMatchNumpy)
{
    struct ZeroRow
    {
        Vector3 Value;
        // Whether XAxis must take the vector's place. One component above the threshold is enough
        // to keep it, as in (5e-8, 2e-7, 0).
        bool Replaced;
    };
    // The threshold is the single-precision 1e-7: 1e-7 itself stays, 5e-8 goes.
    const ZeroRow zeroRows[] = {
        {{1e-7f, 0, 0}, false},     {{5e-8f, 0, 0}, true}, {{0, 0, -5e-8f}, true},
        {{5e-8f, 2e-7f, 0}, false}, {{0, 0, 0}, true},
    };
    const float p1[3] = {0, 0, 0};
    const float p2[3] = {1, 0, 0};
    const float p3[3] = {0, 1, 0};
    const float q1[3] = {1, 2, 3};
    const float q2[3] = {-2, 0.5f, 1};
    const float q3[3] = {0.25f, -1, 4};

    std::vector<std::string> cases;
    for (const ZeroRow& row : zeroRows)
        cases.push_back(Case("tiny", Components(row.Value)));
    cases.push_back(Case("bisector", {1, 0, 0, 0, 1, 0}));
    cases.push_back(Case("bisector", {1, 2, 3, -0.5, 4, 1}));
    cases.push_back(Case("normal", {0, 0, 0, 1, 0, 0, 0, 1, 0}));
    cases.push_back(Case("normal", {1, 2, 3, -2, 0.5, 1, 0.25, -1, 4}));
    cases.push_back(Case("radians", {180}));
    const auto expected = NumpyReference(cases);
    ASSERT_EQ(expected.size(), cases.size());

    for (std::size_t i = 0; i < std::size(zeroRows); ++i)
    {
        Vector3 v = zeroRows[i].Value;
        v.ReplaceIfZero(XAxis);
        // No row starts out equal to XAxis, so equality proves the replacement. The next check
        // holds the table itself against numpy.
        EXPECT_EQ(v == XAxis, zeroRows[i].Replaced) << "row " << i;
        EXPECT_EQ(expected[i][0] == 1.0, zeroRows[i].Replaced) << "numpy row " << i;
    }
    // The five zero rows take answers 0 to 4, so the bisectors are at n and n + 1, the normals at
    // n + 2 and n + 3, and the angle at n + 4.
    const std::size_t n = std::size(zeroRows);
    // Opposite vectors cancel and leave no direction to halve, so Z is the agreed fallback.
    EXPECT_TRUE(Bisector(XAxis, -XAxis) == ZAxis);
    ExpectNear(Components(Bisector(XAxis, YAxis)), expected[n], "bisector of X and Y");
    EXPECT_NEAR(Bisector(XAxis, YAxis).GetX(), 0.7071, 1e-4);
    ExpectNear(Components(Bisector({1, 2, 3}, {-0.5f, 4, 1})), expected[n + 1], "bisector");
    ExpectNear(Components(TriangleNormal(p1, p2, p3)), expected[n + 2], "normal of the XY triangle");
    ExpectNear(Components(TriangleNormal(q1, q2, q3)), expected[n + 3], "normal");
    // The checked normal takes the other winding: (p3 - p2) x (p1 - p2).
    Vector3 checked;
    ASSERT_TRUE(TriangleNormalChecked(q1, q2, q3, checked));
    ExpectNear(Components(checked), Components(-TriangleNormal(q1, q2, q3)), "checked normal");
    Vector3 untouched(7, 7, 7);
    // A repeated corner spans no area: the call reports false and must leave the output alone,
    // which the sevens reveal since no unit normal has them.
    EXPECT_FALSE(TriangleNormalChecked(p1, p2, p2, untouched));
    EXPECT_TRUE(untouched == Vector3(7, 7, 7));

    EXPECT_FLOAT_EQ(DegToRad(180.0f), float(expected[n + 4][0]));
    EXPECT_NEAR(DegToRad(180.0f), 3.14159265f, 1e-6);
}

TEST(Math3D, VectorArithmeticClampAndText)
{
    const Vector3 a(1, 2, 3);
    const Vector3 b(-4, 0.5f, 2);
    EXPECT_TRUE(Vector3::Cross(XAxis, YAxis) == ZAxis);
    EXPECT_FLOAT_EQ(Vector3::Dot(a, b), -4 + 1 + 6);
    EXPECT_TRUE(a + b - b == a);
    EXPECT_TRUE(2.0f * a == a * 2.0f);
    Vector3 n = a;
    // Normalize returns the length from before the scaling, the root of 1 + 4 + 9.
    EXPECT_FLOAT_EQ(n.Normalize(), std::sqrt(14.0f));
    EXPECT_NEAR(n.Length(), 1.0f, 1e-6);

    // Exact comparison works because the result is one of the arguments: value, lower bound, upper
    // bound.
    EXPECT_EQ(Clamp(-2.0f, 0.1f, 1.0f), 0.1f);
    EXPECT_EQ(Clamp(2.0f, 0.1f, 1.0f), 1.0f);
    EXPECT_EQ(Clamp(0.5f, 0.1f, 1.0f), 0.5f);
    Vector3 colour(-1, 0.5f, 3);
    ClampVector3(colour, 0.0f, 1.0f);
    EXPECT_TRUE(colour == Vector3(0, 0.5f, 1));

    // Pins the text format, including the line break after the last matrix row. The identity is
    // symmetric, so this does not show whether rows or columns are printed.
    std::ostringstream text;
    text << XAxis << "|" << UnitQuaternion() << "|" << Matrix4::Identity();
    EXPECT_EQ(text.str(),
              "[ 1 ; 0 ; 0 ]|< 1 , [ 0 ; 0 ; 0 ] >|[ 1 0 0 0 ]\n[ 0 1 0 0 ]\n[ 0 0 1 0 ]\n[ 0 0 0 1 ]\n");
}
