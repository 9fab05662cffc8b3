// The demo program drawn from the engine's own display list: loaded and generated headless,
// rendered at 800 x 600, its moves found in their colours where the camera formula puts the
// program's points; then run on the virtual device with the trail following the cut.

#include "../ToolpathTestSupport.h"

#include "engine/tests/RunRig.h"
#include "toolpath/EngineToolPathSource.h"
#include "toolpath/ToolPath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvane;
using namespace corvane::test;
using testing_support::RunRig;

namespace
{
// The demo's job box in the top view: X 0..75, Y 0..50 (it starts at the origin).
constexpr double MinX = 0, MaxX = 75, MinY = 0, MaxY = 50;

QPointF Project(double x, double y)
{
    const double bX = (MinX + MaxX) / 2, bY = (MinY + MaxY) / 2, span = std::max(MaxX - MinX, MaxY - MinY);
    const double zoom = 0.8, ax = double(kViewHeight) / kViewWidth;
    const double left = bX - span / 2 / ax, right = bX + span / 2 / ax;
    const double bottom = bY - span / 2, top = bY + span / 2;
    const double px = (x - bX) * zoom + bX, py = (y - bY) * zoom + bY;
    return {(px - left) / (right - left) * kViewWidth,
            kViewHeight - (py - bottom) / (top - bottom) * kViewHeight};
}

std::string DemoPath()
{
    return std::string(CORVANE_SOURCE_DIR) + "/resources/GCode/Demo.tap";
}

// The demo loaded and drawn once at 800 x 600 without compass and tool, the tool standing far
// off so that its cross-hair leaves the picture (made once the application is).
struct DemoDrawn
{
    RunRig m{RunRig::Driver::VirtualDevice};
    MotionEngine& e = m.E();
    EngineToolPathSource source{e};
    ToolPath view{source};

    void Draw()
    {
        ASSERT_TRUE(m.Load(DemoPath())) << e.StatusLine();
        e.Compass3D = false;
        e.ToolPosition = false;
        e.MachinePosition[0] = e.MachinePosition[1] = 1000;
        view.OnSize(kViewWidth, kViewHeight);
        view.Update();
        ASSERT_NE(view.PathList(), 0u);
        ASSERT_TRUE(view.RenderFrame());
    }
};
} // namespace

TEST(DemoPath, DrawnFromTheEnginesDisplayList)
{
    App();
    DemoDrawn d;
    ASSERT_NO_FATAL_FAILURE(d.Draw());
    const MotionEngine& e = d.e;
    const QImage image = d.view.GrabRenderImage();
    SaveImage(image, "demo_800x600");

    // A facing pass along Y25 in the feed colour.
    EXPECT_GT(CountNear(image, Project(40, 25), Rgb(e.FeedColour), 1), 0);
    // The midpoint of the pocket's first corner (G3 about X50 Y25 from X50 Y20 to X55 Y25).
    const double c = std::cos(M_PI / 4) * 5;
    EXPECT_GT(CountNear(image, Project(50 + c, 25 - c), Rgb(e.ArcColour), 1), 0);
    // The rapids between the holes along Y50, stippled: lit and dark pixels along the way.
    int lit = 0;
    for (int x = int(Project(24, 50).x()); x < int(Project(36, 50).x()); ++x)
        lit += CountNear(image, QPointF(x, Project(24, 50).y()), Rgb(e.RapidColour), 0) +
               CountNear(image, QPointF(x, Project(24, 50).y() + 1), Rgb(e.RapidColour), 0);
    const int length = int(Project(36, 50).x()) - int(Project(24, 50).x());
    EXPECT_GT(lit, length / 4);
    EXPECT_LT(lit, length * 2 - length / 4);
    // Inside the facing area, away from every move, no move colour.
    for (const QRgb colour : {Rgb(e.FeedColour), Rgb(e.ArcColour), Rgb(e.RapidColour)})
        EXPECT_EQ(CountNear(image, Project(15, 20), colour, 2), 0);
}

TEST(DemoPath, TrailFollowsTheCutOnTheVirtualDevice)
{
    App();
    RunRig m(RunRig::Driver::VirtualDevice);
    ASSERT_TRUE(m.Load(DemoPath())) << m.E().StatusLine();
    MotionEngine& e = m.E();
    e.Compass3D = false;
    EngineToolPathSource source(e);
    ToolPath view(source);
    view.OnSize(kViewWidth, kViewHeight);
    view.Update();
    ASSERT_TRUE(view.RenderFrame());

    e.CycleStart();
    int frames = 0, trailSteps = 0;
    QImage trail; // the kept picture at the last trail step: the run's end redraws it whole
    for (int tick = 0; tick < 20000; ++tick)
    {
        m.Tick();
        if (e.Run.ToolChangeWait && m.AtRest()) e.CycleStart();
        view.Update();
        view.RenderFrame();
        ++frames;
        if (view.LastFrameKind() == 2)
        {
            ++trailSteps;
            trail = view.GrabSavedImage();
        }
        if (m.B().RunState == RunIdle && !e.Run.EndOfRun && !e.Run.ToolChangeWait && m.AtRest() &&
            e.Commands.OpCount == 0)
            break;
    }
    EXPECT_EQ(m.B().RunState, RunIdle);
    EXPECT_GT(trailSteps, frames / 2);
    const QImage image = trail;
    ASSERT_FALSE(image.isNull());
    SaveImage(image, "demo_trail");
    // Green trail points where the tool cut: along the facing pass (Y10 to Y40 at X75 and X5)
    // and around the pocket.
    const auto greenNear = [&](double x, double y)
    {
        const QPointF at = Project(x, y);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
            {
                const QRgb p = image.pixel(int(at.x()) + dx, int(at.y()) + dy);
                if (qGreen(p) == 255 && qRed(p) < 100) return true;
            }
        return false;
    };
    int found = 0;
    const double cut[][2] = {{75, 10}, {75, 25}, {5, 25}, {5, 40}, {40, 20}, {55, 30}, {40, 40}, {25, 30}};
    for (const auto& p : cut)
        found += greenNear(p[0], p[1]) ? 1 : 0;
    EXPECT_GE(found, 6);
    // After the run the machine stands at the program's last point, X40 Y30: the cross-hair
    // crosses there and the tool cone stands on it.
    const QImage last = view.GrabRenderImage();
    SaveImage(last, "demo_after_run");
    EXPECT_GT(CountNear(last, QPointF(Project(80, 30).x(), Project(40, 30).y()), Rgb(e.ArcColour), 1), 0);
    EXPECT_GT(CountNear(last, QPointF(Project(40, 30).x(), Project(40, -5).y()), Rgb(e.ArcColour), 1), 0);
    int cone = 0; // the second cone's green material
    for (int dy = -8; dy <= 8; ++dy)
        for (int dx = -8; dx <= 8; ++dx)
        {
            const QRgb p = last.pixel(int(Project(40, 30).x()) + dx, int(Project(40, 30).y()) + dy);
            if (qGreen(p) > qRed(p) + 40 && qGreen(p) > qBlue(p) + 40) ++cone;
        }
    EXPECT_GT(cone, 10);
}

TEST(DemoPath, ListScrolledToAPocketArcDrawsItWhite)
{
    App();
    EngineToolPathSource::PublishListLine(0);
    DemoDrawn d;
    ASSERT_NO_FATAL_FAILURE(d.Draw());
    MotionEngine& e = d.e;
    ToolPath& view = d.view;
    EngineToolPathSource& source = d.source;
    const QRgb white = qRgb(255, 255, 255);
    // The pocket's first corner: G3 about X50 Y25 from X50 Y20 to X55 Y25.
    const auto records = e.Display.Records();
    int line = -1;
    for (const DisplayRecord& r : records)
        if (r.MoveKind == 0 && r.EndX == 55 && r.EndY == 25)
        {
            line = r.LineNumber;
            break;
        }
    ASSERT_GE(line, 0);
    const double c = std::cos(M_PI / 4) * 5;
    const QPointF middle = Project(50 + c, 25 - c), quarter = Project(50 + 5 * std::sin(M_PI / 8), 25 - 5 * std::cos(M_PI / 8));
    EXPECT_EQ(CountNear(view.GrabRenderImage(), middle, white, 1), 0);

    // The list is scrolled to the arc's line while the machine stands: the next tick repaints
    // and the frame draws the arc white, traced by the preview planner to the arc's end.
    e.Block.CurrentLine = line;
    EngineToolPathSource::PublishListLine(line);
    view.Update();
    ASSERT_TRUE(view.RenderFrame());
    const QImage marked = view.GrabRenderImage();
    SaveImage(marked, "demo_list_on_arc");
    EXPECT_GT(CountNear(marked, middle, white, 1), 0);
    EXPECT_GT(CountNear(marked, quarter, white, 1), 0);
    EXPECT_DOUBLE_EQ(e.PreviewPlanner.CurrentX(), 55.0);
    EXPECT_DOUBLE_EQ(e.PreviewPlanner.CurrentY(), 25.0);
    // The straight side after the arc is not marked.
    EXPECT_EQ(CountNear(marked, Project(55, 30), white, 1), 0);
    // The request is taken, and the mark survives the next tick's whole redraw.
    EXPECT_EQ(source.RequestedLine(), 0);
    view.RequestFullRedraw();
    view.Update();
    ASSERT_TRUE(view.RenderFrame());
    EXPECT_EQ(view.LastFrameKind(), 3);
    EXPECT_GT(CountNear(view.GrabRenderImage(), middle, white, 1), 0);
    // Scrolled on to the next line, the arc is no longer white.
    e.Block.CurrentLine = line + 1;
    EngineToolPathSource::PublishListLine(line + 1);
    view.Update();
    ASSERT_TRUE(view.RenderFrame());
    EXPECT_EQ(CountNear(view.GrabRenderImage(), middle, white, 1), 0);
}

// With the display switched off (what OEM code 132 toggles) an MDI move leaves the picture as it
// was: no repaint, no trail. Switched on, the whole picture shows the tool where it went.
TEST(DemoPath, DisplaySwitchedOffKeepsThePictureWhileTheMachineMoves)
{
    App();
    DemoDrawn d;
    ASSERT_NO_FATAL_FAILURE(d.Draw());
    MotionEngine& e = d.e;
    ToolPath& view = d.view;
    const QImage before = view.GrabRenderImage();

    e.Modes.ToolPathOff = 1;
    ASSERT_TRUE(e.ExecuteLine("G0 X30 Y-10", 0));
    int still = 0; // ticks at rest: the positions follow the driver a tick late
    for (int tick = 0; tick < 600 && still < 5; ++tick)
    {
        d.m.Tick();
        still = d.m.AtRest() ? still + 1 : 0;
        view.Update();
        EXPECT_FALSE(view.RenderFrame());
    }
    ASSERT_TRUE(d.m.AtRest());
    EXPECT_NEAR(e.MachinePosition[0], 30.0, 1e-9);
    EXPECT_EQ(view.GrabRenderImage(), before);

    // On again: the cross-hair crosses at the tool, below the job, in the arc colour.
    e.Modes.ToolPathOff = 0;
    view.Update();
    ASSERT_TRUE(view.RenderFrame());
    EXPECT_EQ(view.LastFrameKind(), 3);
    const QImage after = view.GrabRenderImage();
    SaveImage(after, "display_on_again");
    EXPECT_GT(CountNear(after, Project(30, -20), Rgb(e.ArcColour), 1), 0);
    EXPECT_EQ(CountNear(before, Project(30, -20), Rgb(e.ArcColour), 1), 0);
}
