// The turning demo drawn from the engine's own display list: Turn.tap loaded and generated on a
// lathe engine, the lathe view rendered at 800 x 600 with +X down, its cuts found in the feed
// colour where the view's projection puts the program's points, and nothing above the axis.

#include "../ToolpathTestSupport.h"

#include "engine/tests/RunRig.h"
#include "toolpath/EngineToolPathSource.h"
#include "toolpath/LathePath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace corvane;
using namespace corvane::test;
using testing_support::RunRig;

namespace
{
// Window pixel of a point (X radius, Z) at the view's opening zoom of 0.8 without pan: the
// extents' Z across the middle, twice the largest X up and down, +X to the bottom.
QPointF Project(const MotionEngine& e, double x, double z)
{
    const double minZ = e.ProgramExtentsMin[2], maxZ = e.ProgramExtentsMax[2];
    const double spanZ = maxZ - minZ, centreZ = minZ + spanZ / 2;
    const double spanX = 2 * std::max(std::fabs(e.ProgramExtentsMax[0]), std::fabs(e.ProgramExtentsMin[0]));
    const double h = std::max(spanZ, spanX) / 2, ax = double(kViewHeight) / kViewWidth;
    const double left = centreZ - h / ax, right = centreZ + h / ax;
    return {(z * 0.8 - left) / (right - left) * kViewWidth, (1 + x * 0.8 / h) / 2 * kViewHeight};
}

bool Near(const QImage& image, QPointF at, const double colour[3])
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
            const int x = int(at.x()) + dx, y = int(at.y()) + dy;
            if (!image.rect().contains(x, y)) continue;
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - int(std::lround(colour[0] * 255))) <= 1 &&
                std::abs(qGreen(p) - int(std::lround(colour[1] * 255))) <= 1 &&
                std::abs(qBlue(p) - int(std::lround(colour[2] * 255))) <= 1)
                return true;
        }
    return false;
}
} // namespace

TEST(DemoPath, TurningDemoDrawnByTheLatheView)
{
    App();
    RunRig m(RunRig::Driver::VirtualDevice);
    MotionEngine& e = m.E();
    e.MillMachine = 0;
    e.Setup.MillMode = 0;
    ASSERT_TRUE(m.Load(std::string(CORVANE_SOURCE_DIR) + "/resources/GCode/Turn.tap")) << e.StatusLine();
    // The bar's radius with the tool's clearance, from the face to the shoulder.
    EXPECT_NEAR(e.ProgramExtentsMax[0], 13, 1e-9);
    EXPECT_NEAR(e.ProgramExtentsMin[0], 0, 1e-9);
    EXPECT_NEAR(e.ProgramExtentsMin[2], -25, 1e-9);
    EXPECT_NEAR(e.ProgramExtentsMax[2], 1, 1e-9);
    e.ShowSolid = false; // the solid would cover the cuts
    e.ToolPosition = false;
    EngineToolPathSource source(e);
    LathePath view(source);
    view.OnSize(kViewWidth, kViewHeight);
    view.Update();
    ASSERT_NE(view.PathList(), 0u);
    ASSERT_TRUE(view.RenderFrame());
    const QImage image = view.GrabRenderImage();
    SaveImage(image, "lathe_demo_800x600");

    struct Point
    {
        double X, Z;
        const char* What;
    };
    // Cuts: the facing pass, the step along radius 10, the shoulder, the taper's middle.
    for (const Point& p : {Point{3, 0, "facing"}, Point{10, -20, "step"}, Point{11, -25, "shoulder"},
                           Point{8, -7.5, "taper"}})
    {
        EXPECT_TRUE(Near(image, Project(e, p.X, p.Z), e.FeedColour)) << p.What;
        // Mirrored about the axis, where the program never goes, no cut is drawn.
        EXPECT_FALSE(Near(image, Project(e, -p.X, p.Z), e.FeedColour)) << p.What;
    }
    // Inside the bar, away from every move, no cut either.
    EXPECT_FALSE(Near(image, Project(e, 4, -18), e.FeedColour));
}
