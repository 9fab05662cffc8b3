// The mill view over a running engine: a digitised grid shows its points, and the preview
// planner follows the formula axes.

#include "../ToolpathTestSupport.h"

#include "engine/tests/AxisRig.h"
#include "engine/tests/RunRig.h"
#include "platform/core/OperatorDialogs.h"
#include "toolpath/EngineToolPathSource.h"
#include "toolpath/ToolPath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvane;
using namespace corvane::test;
using testing_support::AxisRig;
using testing_support::RunRig;

// A G31 grid with a digitise file open: the view shows the points the probe touched, in their
// own box, instead of the path; the next program load brings the path back.
TEST(EngineView, DigitisedGridShowsItsPoints)
{
    App();
    AxisRig m;
    MotionEngine& e = m.E();
    DriverInput& probe = m.B().Inputs[InProbe];
    probe.Active = 1;
    probe.Port = 1;
    probe.Pin = 15;
    const std::string file = m.rig.dir.File("grid.txt");
    const platform::SaveFileHandler previous = platform::SetSaveFileHandler(
        [&](platform::SaveFileChoice& c)
        {
            c.Path = file;
            return true;
        });
    e.OpenDigitiseFile();
    platform::SetSaveFileHandler(previous);
    ASSERT_TRUE(e.Digitising);
    for (int ix = 0; ix < 3; ++ix)
        for (int iy = 0; iy < 3; ++iy)
        {
            m.Device().ProbeSurface[AxisZ] = static_cast<int32_t>((-1.0 - 0.1 * ix) * AxisRig::Steps);
            const std::string lines[] = {"G0 Z0", "G0 X" + std::to_string(10 * ix) + " Y" + std::to_string(10 * iy),
                                         "G31 Z-5 F200"};
            for (const std::string& line : lines)
            {
                ASSERT_TRUE(e.ExecuteLine(line, 1)) << line;
                ASSERT_TRUE(m.Settle(2000)) << line;
            }
        }
    ASSERT_EQ(e.Digitise.Points.size(), 9u);

    EngineToolPathSource source(e);
    ToolPath view(source);
    view.OnSize(kViewWidth, kViewHeight);
    view.Update();
    ASSERT_TRUE(view.RenderFrame());
    EXPECT_EQ(view.LastFrameKind(), 4);
    const QImage image = view.GrabRenderImage();
    SaveImage(image, "digitised_grid");
    const QRgb enhance = Rgb(e.EnhanceColour);
    EXPECT_GT(CountNear(image, TopViewPixel(10, 10, 0, 20, 0, 20, kViewWidth, kViewHeight), enhance), 0);
    EXPECT_EQ(CountNear(image, TopViewPixel(5, 5, 0, 20, 0, 20, kViewWidth, kViewHeight), enhance), 0);
    EXPECT_EQ(view.PointsText().rfind("Points:9  --- ", 0), 0u) << view.PointsText();

    e.CloseDigitiseFile();
    ASSERT_TRUE(m.rig.Load(m.rig.Write("next.tap", "G1 X40 Y20 F300\nM30\n")));
    view.Update();
    ASSERT_TRUE(view.RenderFrame());
    EXPECT_NE(view.LastFrameKind(), 4);
}

// The preview planner, which traces the highlighted arcs, goes where the formula axes send the
// machine: an arc to X20 ends at X40 with X doubled.
TEST(EngineView, PreviewPlannerFollowsTheFormulaAxes)
{
    App();
    RunRig m;
    MotionEngine& e = m.E();
    e.Planning.FormulasOn = true;
    e.Planning.AxisFormula[0] = "x*2";
    e.PublishPlannerSettings();
    EngineToolPathSource source(e);
    DisplayRecord arc{};
    arc.EndX = 20;
    arc.CentreX = 15;
    arc.Normal[2] = 1;
    arc.Turn = 1;
    const double start[6] = {10, 0, 0, 0, 0, 0};
    std::vector<std::array<double, 4>> points;
    ASSERT_TRUE(source.TraceArc(start, arc, 5000, points));
    ASSERT_FALSE(points.empty());
    EXPECT_NEAR(points.back()[0], 40.0, 1e-9);
    EXPECT_NEAR(points.back()[1], 0.0, 1e-9);
    // Off (the dialog's switch cleared), the arc ends where it is programmed.
    e.Planning.FormulasOn = false;
    e.PublishPlannerSettings();
    points.clear();
    ASSERT_TRUE(source.TraceArc(start, arc, 5000, points));
    EXPECT_NEAR(points.back()[0], 20.0, 1e-9);
}

// With formula axes on and a work offset in force, the mill view draws the path where the
// machine goes: the formulas see the program's coordinates, as the planner does, and the
// offsets come after them, as the slot writer adds them; an arc turns about its centre from
// the one end to the other, as the planner turns it. Every slot the machine then runs lies
// on the picture's line or arc.
TEST(EngineView, FormulaAxesDrawTheArcsWhereTheMachineGoes)
{
    App();
    RunRig m(RunRig::Driver::VirtualDevice);
    MotionEngine& e = m.E();
    ASSERT_TRUE(e.ExecuteLine("G21 G90 G10 L2 P1 X18 Y16", 0));
    ASSERT_TRUE(m.RunToEnd());
    e.Planning.FormulasOn = true;
    e.Planning.AxisFormula[0] = "x*2";
    e.PublishPlannerSettings();
    ASSERT_TRUE(
        m.Load(m.Write("arc.tap", "G21 G90 G91.1 F600\nG0 X0 Y0\nG1 X4\nG2 X10 Y0 I3 J0\nG1 Y-4\nM2\n")));
    e.Compass3D = false;
    e.ToolPosition = false;
    e.MachinePosition[0] = e.MachinePosition[1] = 1000;
    EngineToolPathSource source(e);
    ToolPath view(source);
    view.OnSize(kViewWidth, kViewHeight);
    view.Update();
    ASSERT_TRUE(view.RenderFrame());
    const QImage image = view.GrabRenderImage();
    SaveImage(image, "formula_arc_with_offsets");

    m.SlotSteps.clear();
    e.CycleStart();
    ASSERT_TRUE(m.RunToEnd()) << e.StatusLine();
    ASSERT_GT(m.SlotSteps.size(), 100u);
    const double* min = view.ExtentsMin();
    const double* max = view.ExtentsMax();
    int off = 0, checked = 0;
    for (size_t i = 0; i < m.SlotSteps.size(); i += 25)
    {
        const double x = m.SlotSteps[i][AxisX] / 100.0, y = m.SlotSteps[i][AxisY] / 100.0;
        if (x < 18.5) continue; // the rapid from where the machine stood
        ++checked;
        const QPointF at = TopViewPixel(x, y, min[0], max[0], min[1], max[1], kViewWidth, kViewHeight);
        const bool drawn =
            CountNear(image, at, Rgb(e.ArcColour), 2) + CountNear(image, at, Rgb(e.FeedColour), 2) > 0;
        if (!drawn) ++off;
        EXPECT_TRUE(drawn) << "machine at X" << x << " Y" << y;
        if (off > 5) break;
    }
    EXPECT_GT(checked, 20);
}
