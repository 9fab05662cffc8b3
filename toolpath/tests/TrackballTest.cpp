// The trackball's drag arithmetic, keys and held drags, against numpy where a reference helps.

#include "ToolpathTestSupport.h"

#include "toolpath/Trackball.h"

#include "platform/ui/KeyCodes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvane;
using corvane::test::Case;
using corvane::test::Elements;
using corvane::test::NumpyReference;
using namespace platform::ui;

namespace
{
constexpr double kTrackballTolerance = 2e-6;

struct Pixel
{
    int P[2];
};

void DragAlong(Trackball& ball, std::initializer_list<Pixel> points)
{
    ball.BeginDrag(points.begin()->P);
    for (const Pixel& p : points)
        ball.Drag(p.P);
    ball.EndDrag(std::prev(points.end())->P);
}

std::vector<double> QuaternionParts(const Quaternion& q)
{
    return {q.GetW(), q.GetX(), q.GetY(), q.GetZ()};
}

// The angle of a unit quaternion's turn and its axis.
double TurnAngle(const Quaternion& q)
{
    return 2.0 * std::atan2(q.GetV().Length(), q.GetW());
}
} // namespace

TEST(Trackball, RadiusColourAndWindowMapping)
{
    for (auto [given, kept] : {std::pair{2.0f, 1.0f}, {0.05f, 0.1f}, {0.8f, 0.8f}})
        EXPECT_FLOAT_EQ(Trackball(given).Radius(), kept) << given;

    Trackball ball(0.8f);
    ball.SetColor(RGB(130, 80, 30));
    EXPECT_NEAR(ball.Colour().GetX(), 0.50980, 1e-5);
    EXPECT_NEAR(ball.Colour().GetY(), 0.31373, 1e-5);
    EXPECT_NEAR(ball.Colour().GetZ(), 0.11765, 1e-5);
    ball.SetColorVector(Vector3(-1, 0.5f, 2));
    EXPECT_TRUE(ball.Colour() == Vector3(0, 0.5f, 1));

    ball.SetWindowSize(200, 100);
    struct Row
    {
        Pixel Point;
        float X, Y;
    };
    for (const Row& row :
         {Row{{0, 0}, -1, 1}, Row{{100, 50}, 0, 0}, Row{{200, 100}, 1, -1}, Row{{50, 75}, -0.5f, -0.5f}})
    {
        const Vector3 n = ball.NormalisedPoint(row.Point.P);
        EXPECT_FLOAT_EQ(n.GetX(), row.X) << row.Point.P[0] << "," << row.Point.P[1];
        EXPECT_FLOAT_EQ(n.GetY(), row.Y) << row.Point.P[0] << "," << row.Point.P[1];
    }

    // The sphere meets the hyperbolic sheet at sqrt(d) = r / sqrt(2).
    EXPECT_FLOAT_EQ(Trackball::ProjectToBall(0, 0, 0.8f).GetZ(), 0.8f);
    EXPECT_NEAR(Trackball::ProjectToBall(0.1f, 0, 0.8f).GetZ(), 0.79373, 1e-5);
    EXPECT_NEAR(Trackball::ProjectToBall(1, 1, 0.8f).GetZ(), 0.22627, 1e-5);
    const float rim = 0.8f / std::sqrt(2.0f);
    EXPECT_NEAR(Trackball::ProjectToBall(rim - 1e-4f, 0, 0.8f).GetZ(),
                Trackball::ProjectToBall(rim + 1e-4f, 0, 0.8f).GetZ(), 1e-3);
}

// A drag of a tenth of the half-width to the right turns the scene by 7.18 degrees about -Y.
TEST(Trackball, DragTurnsByTheArcBetweenBallPoints)
{
    Trackball ball(0.8f);
    ball.SetWindowSize(200, 100);
    DragAlong(ball, {{{100, 50}}, {{110, 50}}});
    // A longer drag in two steps on the sphere, up and to the left.
    Trackball twoSteps(0.8f);
    twoSteps.SetWindowSize(200, 100);
    DragAlong(twoSteps, {{{100, 50}}, {{90, 45}}, {{80, 40}}});

    const auto expected =
        NumpyReference({Case("drag", {0.8, 0, 0, 0.1, 0}), Case("drag", {0.8, 0, 0, -0.1, 0.1}),
                        Case("drag", {0.8, -0.1, 0.1, -0.2, 0.2})});
    ASSERT_EQ(expected.size(), 3u);
    const UnitQuaternion& turn = ball.Rotation();
    EXPECT_NEAR(TurnAngle(turn), 0.12533, 1e-5);
    EXPECT_NEAR(TurnAngle(turn) * 180.0 / M_PI, 7.18, 0.01);
    EXPECT_NEAR(turn.GetY() / turn.GetV().Length(), -1.0, 1e-6);
    const std::vector<double> first(expected[0].begin(), expected[0].begin() + 4);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(QuaternionParts(turn)[i], first[i], kTrackballTolerance) << i;

    // Steps compose on the right: current = step1 * step2.
    auto quaternion = [](const std::vector<double>& row)
    { return Quaternion(float(row[0]), float(row[1]), float(row[2]), float(row[3])); };
    const Quaternion composed = quaternion(expected[1]) * quaternion(expected[2]);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(QuaternionParts(twoSteps.Rotation())[i], QuaternionParts(composed)[i], 1e-5) << i;
}

TEST(Trackball, DragsThatCannotTurn)
{
    // A drag that ends where it began leaves the rotation exactly as it was.
    Trackball ball(0.8f, UnitQuaternion(0.3f, Vector3(1, 1, 0)));
    ball.SetWindowSize(200, 100);
    const UnitQuaternion before = ball.Rotation();
    DragAlong(ball, {{{40, 30}}, {{40, 30}}});
    EXPECT_TRUE(ball.Rotation() == before);

    // A drag before the view has told the trackball its size stays finite and turns nothing.
    Trackball unsized(0.8f);
    DragAlong(unsized, {{{0, 0}}, {{500, 300}}});
    EXPECT_TRUE(unsized.Rotation() == UnitQuaternion());

    // A drag while not dragging does nothing in free mode.
    Trackball idle(0.8f);
    idle.SetWindowSize(200, 100);
    const Pixel p{{150, 20}};
    idle.Drag(p.P);
    EXPECT_TRUE(idle.Rotation() == UnitQuaternion());
}

// The object's axes after a drag are the rows of the rotation.
TEST(Trackball, EndDragTakesObjectAxesFromTheRotation)
{
    Trackball ball(0.8f, UnitQuaternion(float(M_PI / 2), ZAxis));
    ball.SetWindowSize(200, 100);
    DragAlong(ball, {{{100, 50}}, {{100, 50}}});
    const auto expected = NumpyReference({Case("turns", {M_PI / 2, 0, 0, 1})});
    ASSERT_EQ(expected.size(), 1u);
    const Vector3 rows[3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i)
    {
        const Vector3& axis = ball.ObjectAxis(i);
        EXPECT_NEAR(axis.GetX(), rows[i].GetX(), 1e-6) << i;
        EXPECT_NEAR(axis.GetY(), rows[i].GetY(), 1e-6) << i;
        EXPECT_NEAR(axis.GetZ(), rows[i].GetZ(), 1e-6) << i;
        EXPECT_NEAR(axis.GetX(), expected[0][4 * i], 1e-6) << i;
        EXPECT_NEAR(axis.GetY(), expected[0][4 * i + 1], 1e-6) << i;
    }
    EXPECT_FALSE(ball.IsDragging());
}

TEST(Trackball, KeysTurnByTheStepOnTheRight)
{
    struct Row
    {
        std::vector<int> Keys;
        std::vector<double> Turns; // angle, axis ... composed left to right
    };
    const double step = 5.0 * M_PI / 180.0;
    const Row rows[] = {
        {{VK_UP}, {step, 1, 0, 0}},
        {{VK_NUMPAD0 + 8}, {step, 1, 0, 0}},
        {{VK_DOWN}, {-step, 1, 0, 0}},
        {{VK_NUMPAD0 + 2}, {-step, 1, 0, 0}},
        {{VK_RIGHT}, {step, 0, 1, 0}},
        {{VK_NUMPAD0 + 6}, {step, 0, 1, 0}},
        {{VK_LEFT}, {-step, 0, 1, 0}},
        {{VK_NUMPAD0 + 4}, {-step, 0, 1, 0}},
        {{VK_PRIOR}, {step, 0, 0, 1}},
        {{VK_NUMPAD0 + 9}, {step, 0, 0, 1}},
        {{VK_HOME}, {-step, 0, 0, 1}},
        {{VK_NUMPAD0 + 7}, {-step, 0, 0, 1}},
        {{VK_UP, VK_RIGHT}, {step, 1, 0, 0, step, 0, 1, 0}},
        {{VK_UP, VK_RIGHT, VK_DELETE}, {0, 1, 0, 0}},
        {{VK_PRIOR, VK_NUMPAD0 + 5}, {0, 1, 0, 0}},
        {{VK_UP, 'A', VK_F1}, {step, 1, 0, 0}},
    };
    std::vector<std::string> cases;
    for (const Row& row : rows)
        cases.push_back(Case("turns", row.Turns));
    const auto expected = NumpyReference(cases);
    ASSERT_EQ(expected.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i)
    {
        Trackball ball(0.8f);
        for (int key : rows[i].Keys)
            ball.OnKey(key);
        const auto actual = Elements(ball.Rotation().ToMatrix());
        for (std::size_t k = 0; k < 16; ++k)
            EXPECT_NEAR(actual[k], expected[i][k], 1e-6) << "row " << i << " element " << k;
    }
}

TEST(Trackball, EscapeCancelsTheDragInProgress)
{
    Trackball ball(0.8f);
    ball.SetWindowSize(200, 100);
    const Pixel from{{100, 50}}, to{{160, 20}};
    ball.BeginDrag(from.P);
    ball.Drag(to.P);
    ASSERT_FALSE(ball.Rotation() == UnitQuaternion());
    ball.OnKey(VK_ESCAPE);
    EXPECT_TRUE(ball.Rotation() == UnitQuaternion());
    EXPECT_FALSE(ball.IsDragging());
}

// The views hand the trackball a display mode of 1 and axis set 0: drags stay free. Axis sets
// 1 to 3 hold a drag to the axis nearest the pointer.
TEST(Trackball, ModesAndHeldDrags)
{
    auto dragged = [](auto setUp)
    {
        Trackball ball(0.8f);
        ball.SetWindowSize(200, 100);
        setUp(ball);
        DragAlong(ball, {{{100, 50}}, {{130, 30}}});
        return ball.Rotation();
    };
    const UnitQuaternion free = dragged([](Trackball&) {});
    EXPECT_TRUE(dragged([](Trackball& b) { b.SetMode(1); }) == free);
    EXPECT_TRUE(dragged([](Trackball& b) { b.SetAxisSet(0); }) == free);
    EXPECT_TRUE(dragged([](Trackball& b) { b.SetAxisSet(7); }) == free);

    // Held to world axes: hovering over the window's corner, far out on the sheet and so near
    // the equator, picks Z; the drag then turns about Z alone, by the angle between the held
    // points.
    Trackball ball(0.8f);
    ball.SetWindowSize(200, 100);
    ball.SetAxisSet(Trackball::WorldAxes);
    const Pixel hover{{200, 0}}, from{{200, 0}}, to{{100, 5}};
    ball.Drag(hover.P);
    EXPECT_EQ(ball.ActiveAxis(), 2);
    ball.BeginDrag(from.P);
    ball.Drag(to.P);
    const UnitQuaternion& turn = ball.Rotation();
    EXPECT_NEAR(std::fabs(turn.GetZ()) / turn.GetV().Length(), 1.0, 1e-6);
    const Vector3 a = ball.ConstrainToAxis(Trackball::ProjectToBall(1, 1, 0.8f), ZAxis);
    const Vector3 b = ball.ConstrainToAxis(Trackball::ProjectToBall(0, 0.9f, 0.8f), ZAxis);
    EXPECT_NEAR(a.Length(), 0.8f, 1e-6);
    EXPECT_NEAR(TurnAngle(turn), std::acos(Vector3::Dot(a, b) / 0.64f), 1e-5);
    EXPECT_NEAR(TurnAngle(turn), M_PI / 4, 1e-5);

    // Tab moves to the next axis of the set and starts the drag over.
    ball.OnKey(VK_TAB);
    EXPECT_EQ(ball.ActiveAxis(), 0);
    EXPECT_TRUE(ball.Rotation() == UnitQuaternion());

    // A caller's set of two axes: Tab stays within the two.
    Trackball caller(0.8f);
    caller.SetWindowSize(200, 100);
    const Vector3 axes[2] = {XAxis, Vector3(0, 1, 1).Normalized()};
    caller.SetCallerAxes(axes, 2);
    caller.SetAxisSet(Trackball::CallerAxes);
    caller.BeginDrag(from.P);
    for (int i = 0; i < 3; ++i)
        caller.OnKey(VK_TAB);
    EXPECT_EQ(caller.ActiveAxis(), 1);
    caller.Drag(to.P);
    const Vector3 v = caller.Rotation().GetV().Normalized();
    EXPECT_NEAR(std::fabs(Vector3::Dot(v, axes[1])), 1.0, 1e-5);
    // A copy takes the caller's axes with it.
    Trackball copy(0.3f);
    copy = caller;
    EXPECT_TRUE(copy.Rotation() == caller.Rotation());
    EXPECT_FLOAT_EQ(copy.Radius(), 0.8f);
}
