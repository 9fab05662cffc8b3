// The lathe view drawn from a small turning path: Z across, +X down (up under "ToolFlip"), the
// spindle axis across the middle, the header with the tool's data, the trace while running and
// the zoom kept within 0.3..10.

#include "ToolpathTestSupport.h"

#include "toolpath/LathePath.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWheelEvent>

#include <array>
#include <cmath>
#include <vector>

using namespace corvane;
using namespace corvane::test;

namespace
{
DisplayRecord Move(double x, double z, bool rapid, int line)
{
    DisplayRecord r{};
    r.MoveKind = 1;
    r.EndX = x, r.EndZ = z;
    r.RapidMove = rapid;
    r.LineNumber = line;
    return r;
}

// Facing down to the axis, a step to X10 along Z-20, a shoulder and a taper out to X20 at Z-40.
FakeToolPathSource Turning()
{
    FakeToolPathSource s;
    s.In.MillMode = false;
    s.In.FileLoaded = true;
    s.In.FileName = "turn.tap";
    s.In.PathMin[0] = 0, s.In.PathMin[2] = -40;
    s.In.PathMax[0] = 20, s.In.PathMax[2] = 2;
    s.In.Tool = 3;
    s.In.TipDirection = 2;
    s.In.NoseRadius = 0.4;
    s.In.CompSide = 2;
    s.Recs = {Move(22, 2, true, 1),    Move(22, 0, false, 2),   Move(0, 0, false, 3),   Move(10, 2, true, 4),
              Move(10, -20, false, 5), Move(15, -20, false, 6), Move(20, -40, false, 7)};
    return s;
}

// Window pixel of a machine point (X, Z) at zoom 0.8 without pan: Z -40..2 across, X down.
QPointF Project(double x, double z, bool flip)
{
    const double spanZ = 42, centreZ = -19, spanX = 44; // twice the largest X the extents hold
    const double span = std::max(spanZ, spanX), h = span / 2, ax = double(kViewHeight) / kViewWidth;
    const double left = centreZ - h / ax, right = centreZ + h / ax;
    const double px = (z * 0.8 - left) / (right - left) * kViewWidth;
    const double ny = (x * 0.8) / h; // NDC before the flip: +X to the bottom
    const double py = flip ? (1 - ny) / 2 * kViewHeight : (1 + ny) / 2 * kViewHeight;
    return {px, py};
}

bool Near(const QImage& image, QPointF at, QRgb colour)
{
    return ColourNear(image, at, colour, 1);
}
} // namespace

TEST(LathePath, TurningPathWithXDownOrUpUnderToolFlip)
{
    App();
    for (bool flip : {false, true})
    {
        FakeToolPathSource s = Turning();
        s.In.PathMax[0] = 22;
        s.In.ToolFlip = flip;
        s.In.ShowSolid = false; // the solid covers the axis
        LathePath view(s);
        view.OnSize(kViewWidth, kViewHeight);
        view.Update();
        ASSERT_NE(view.PathList(), 0u);
        ASSERT_TRUE(view.RenderFrame());
        const QImage image = view.GrabRenderImage();
        SaveImage(image, flip ? "lathe_flipped" : "lathe");
        const QRgb feed = qRgb(0, 0, 255), arc = qRgb(0, 255, 255);
        // The step along X10 and the taper's middle, below the axis (above it when flipped).
        EXPECT_TRUE(Near(image, Project(10, -10, flip), feed)) << flip;
        EXPECT_TRUE(Near(image, Project(17.5, -30, flip), feed)) << flip;
        EXPECT_FALSE(Near(image, Project(-10, -10, flip), feed)) << flip;
        // The spindle axis across the middle of the window.
        EXPECT_TRUE(Near(image, QPointF(kViewWidth / 2, kViewHeight / 2), arc));
        EXPECT_TRUE(Near(image, QPointF(30, kViewHeight / 2), arc));
        // The header with the tool's data, in the inverse of the background.
        EXPECT_EQ(view.HeaderText(), "T:3 TDir:2 R:0.400 - Left ");
        EXPECT_NE(InkBox(image.copy(0, 0, 300, 24), qRgb(0, 0, 0)), QRect());
    }
}

TEST(LathePath, TraceWhileRunningAndZoomLimits)
{
    App();
    FakeToolPathSource s = Turning();
    s.In.PathMax[0] = 22;
    LathePath view(s);
    view.OnSize(kViewWidth, kViewHeight);
    view.Update();
    view.RenderFrame();
    // Running: incremental frames add a green trace from the idle position to the machine's.
    s.In.DisplayX = 10, s.In.DisplayZ = 2;
    view.Update();
    s.In.RunState = 1;
    s.In.RingEmpty = false;
    for (int step = 1; step <= 10; ++step)
    {
        s.In.DisplayZ = 2 - 2.0 * step;
        view.Update();
        EXPECT_FALSE(view.FullRedrawRequested());
        view.RenderFrame();
    }
    const QImage image = view.GrabRenderImage();
    SaveImage(image, "lathe_trace");
    EXPECT_TRUE(Near(image, Project(10, -5, false), qRgb(0, 255, 0)));
    EXPECT_TRUE(Near(image, Project(10, -15, false), qRgb(0, 255, 0)));
    // Zoom by the wheel stays within 0.3 .. 10, and a left drag is refused while running.
    for (int delta : {-12000, 30000})
    {
        QWheelEvent wheel(QPointF(400, 300), QPointF(400, 300), {}, QPoint(0, delta), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
        EXPECT_DOUBLE_EQ(view.Zoom(), delta < 0 ? 0.3 : 10.0);
    }
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(400, 300));
    QTest::mouseMove(&view, QPoint(400, 100));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(400, 100));
    EXPECT_DOUBLE_EQ(view.Zoom(), 10.0);
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_DOUBLE_EQ(view.Zoom(), 0.8);
}

// The turned part: at each Z the smallest radius any cutting move reaches, the largest cutting
// radius as stock. For the turning path: stock 22 left of Z-40, the taper 20..15 up to Z-20, then
// the X10 step up to the face.
double TurnedRadius(double z)
{
    if (z < -40) return 22;
    if (z < -20) return 15 + (-20 - z) * 5.0 / 20.0;
    return 10;
}

TEST(LathePath, TurnedSolidFollowsTheCutOutlineAndIsLeftOutWhenSwitchedOff)
{
    App();
    const double pixel =
        44.0 / 2 * 2 / (double(kViewHeight) / kViewWidth) / kViewWidth / 0.8; // world units per column
    for (bool solid : {true, false})
    {
        SCOPED_TRACE(solid ? "ShowSolid" : "no solid");
        FakeToolPathSource s = Turning();
        s.In.PathMax[0] = 22;
        s.In.ShowSolid = solid;
        s.In.Material[0] = 1, s.In.Material[1] = 0.5, s.In.Material[2] = 0;
        LathePath view(s);
        view.OnSize(kViewWidth, kViewHeight);
        view.Update();
        ASSERT_TRUE(view.RenderFrame());
        const QImage image = view.GrabRenderImage();
        SaveImage(image, solid ? "lathe_solid" : "lathe_no_solid");
        const auto background = [&](QPointF p)
        { return (image.pixel(int(p.x()), int(p.y())) & 0xFFFFFF) == (qRgb(0, 0, 0) & 0xFFFFFF); };
        if (!solid)
        {
            EXPECT_EQ(view.ProfileList(), 0u);
            EXPECT_EQ(view.SolidList(), 0u);
            EXPECT_TRUE(view.ProfileZ().empty());
            EXPECT_TRUE(background(Project(-5, -10, false)));
            continue;
        }
        ASSERT_TRUE(view.ProfileBuilt());
        ASSERT_NE(view.SolidList(), 0u);
        const auto& zs = view.ProfileZ();
        const auto& rs = view.ProfileRadius();
        ASSERT_GE(zs.size(), 4u);
        // Every outline point within a pixel of the cut (a shoulder's two points stand at one Z,
        // so a point may match the radius a pixel to either side).
        for (std::size_t i = 0; i + 1 < zs.size(); ++i)
        {
            const double z = zs[i];
            if (z > -1.5 * pixel) continue; // the face down to the axis and the closing
            const double want = TurnedRadius(z);
            const double slack = std::max({std::fabs(TurnedRadius(z - pixel) - want),
                                           std::fabs(TurnedRadius(z + pixel) - want), 0.0}) +
                                 pixel;
            EXPECT_NEAR(rs[i], want, slack) << "at Z " << z;
        }
        // The outline closes at the axis near the face.
        EXPECT_FLOAT_EQ(rs.back(), 0.01f);
        EXPECT_NEAR(zs.back(), 2.0, 2 * pixel);
        // Drawn: on the side away from the path, inside the outline the solid, a pixel and a half
        // beyond it the background.
        for (double z : {-50.0, -30.0, -10.0})
        {
            const double r = TurnedRadius(z), px = 1.5 * pixel;
            EXPECT_FALSE(background(Project(-(r - px), z, false))) << "inside at Z " << z;
            EXPECT_TRUE(background(Project(-(r + px), z, false))) << "outside at Z " << z;
        }
        // A window too narrow to scan builds no outline, and keeps no solid of the last one.
        view.OnSize(2, 2);
        view.Update();
        view.RenderFrame();
        EXPECT_TRUE(view.ProfileZ().empty());
        EXPECT_EQ(view.SolidList(), 0u);
    }
}

// The current line's arc is highlighted along the preview planner's points (the machine's own
// arc), not divided by the view: the source's trace is what is drawn white.
TEST(LathePath, HighlightedArcFollowsThePlannersTrace)
{
    App();
    struct TracingSource : FakeToolPathSource
    {
        int Calls = 0;
        bool TraceArc(const double start[6], const DisplayRecord& arc, int maxSteps,
                      std::vector<std::array<double, 4>>& points) override
        {
            ++Calls;
            EXPECT_EQ(start[0], 20.0);
            EXPECT_EQ(start[2], -40.0);
            EXPECT_EQ(arc.EndZ, -44.0);
            EXPECT_EQ(maxSteps, 5000);
            points = {{15, 0, -41, 0}, {10, 0, -42, 0}, {15, 0, -43, 0}, {20, 0, -44, 0}};
            return true;
        }
    } s;
    static_cast<FakeToolPathSource&>(s) = Turning();
    s.In.PathMax[0] = 22;
    s.In.ShowSolid = false;
    DisplayRecord arc{};
    arc.EndX = 20, arc.EndZ = -44;
    arc.CentreX = 20, arc.CentreZ = -42;
    arc.Normal[1] = 1.0;
    arc.Turn = 1.0;
    arc.LineNumber = 8;
    s.Recs.push_back(arc);
    LathePath view(s);
    view.OnSize(kViewWidth, kViewHeight);
    view.Update();
    view.RenderFrame();
    s.In.CurrentLine = 8;
    s.Requested = 8;
    view.Update();
    ASSERT_TRUE(view.RenderFrame());
    const QImage image = view.GrabRenderImage();
    SaveImage(image, "lathe_highlight_trace");
    EXPECT_EQ(s.Calls, 1);
    const QRgb white = qRgb(255, 255, 255);
    EXPECT_TRUE(Near(image, Project(10, -42, false), white));
    EXPECT_TRUE(Near(image, Project(12.5, -41.5, false), white));
}
