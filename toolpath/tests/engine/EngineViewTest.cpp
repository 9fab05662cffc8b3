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
