// The screw-map window on the virtual motion device: a point measured at the machine's
// live position goes into the curve, the chart draws the correction in the X curve's
// red, and with the map on the engine commands the corrected position.

#include "dialogs/ScewMap.h"

#include "engine/RecordFiles.h"
#include "engine/ScrewMapCurve.h"
#include "engine/tests/AxisRig.h"
#include "widgets/controls/SpindGraph.h"

#include <QCheckBox>
#include <QImage>
#include <QRadioButton>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"

#include <filesystem>

using namespace config;
using namespace config_test;
using testing_support::AxisRig;

namespace
{
// The topmost row of the chart's picture that holds the X curve's red; -1 for none.
int TopmostRed(corvane::CSpindgraph& chart)
{
    const QImage image = chart.grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60) return y;
        }
    return -1;
}
} // namespace

TEST(ScewMap, AddsAPointAtTheLivePositionDrawsItAndTheEngineMapsWithIt)
{
    EnsureApp();
    AxisRig m;
    MotionEngine& e = m.E();
    ASSERT_TRUE(e.ExecuteLine("G0 X50", 0));
    ASSERT_TRUE(m.Settle());

    ScewMap dialog(e);
    dialog.resize(800, 400);
    dialog.show();
    dialog.OnTimer();
    EXPECT_EQ(Control<QLineEdit>(dialog, "623")->text(), "+50.000");
    EXPECT_TRUE(Control<QRadioButton>(dialog, "770")->isChecked());
    EXPECT_EQ(dialog.Chart()->Caption(), "Screw Mapping Correction Curve");
    EXPECT_EQ(dialog.Chart()->SeriesColour(0), 255u) << "X in red";
    const int flat = TopmostRed(*dialog.Chart());
    ASSERT_GE(flat, 0) << "the fresh curve's zero line";

    // The machine is truly half a millimetre further on.
    Control<QLineEdit>(dialog, "620")->setText("50.5");
    Click(dialog, "762");
    const ScrewMapCurve& x = e.ScrewMap[0];
    ASSERT_EQ(x.Count(), 3);
    EXPECT_EQ(x.ProgramAt(1), 50.0);
    EXPECT_EQ(x.TrueAt(1), 50.5);
    EXPECT_NEAR(x.Map(50), 50.5, 1e-12);
    const int bump = TopmostRed(*dialog.Chart());
    EXPECT_LT(bump, flat - 5) << "the correction rises above the zero line";

    // Y's curve is another series; a Z point above 0 is no point of the mirrored curve.
    Click(dialog, "771");
    EXPECT_EQ(dialog.ShownAxis(), 1);
    EXPECT_EQ(dialog.Chart()->SeriesColour(1), 65280u);
    Click(dialog, "772");
    Control<QLineEdit>(dialog, "622")->setText("3");
    Click(dialog, "762");
    EXPECT_EQ(e.ScrewMap[2].Count(), 2);

    // Saved to "Curve0.dat"; OK turns the X map on.
    Click(dialog, "1235");
    EXPECT_TRUE(std::filesystem::exists(ProfileRecordPath(ScrewMapCurve::FileName(0))));
    EXPECT_FALSE(e.MapOn[0]) << "nothing before OK";
    Click(dialog, "1045");
    Click(dialog, "1");
    EXPECT_TRUE(e.MapOn[0]);

    ASSERT_TRUE(e.ExecuteLine("G0 X0", 0));
    ASSERT_TRUE(m.Settle());
    ASSERT_TRUE(e.ExecuteLine("G0 X50", 0));
    ASSERT_TRUE(m.Settle());
    EXPECT_NEAR(m.Count(AxisX), 50.5 * AxisRig::Steps, 1.0) << "the motor goes to the true position";
    m.Tick();
    EXPECT_NEAR(e.DROs.GetDROValue(800), 50.0, 1e-4) << "the readout shows the program position";
}

TEST(ScewMap, ClearMapTakesTheNewLengthAndDropsThePoints)
{
    EnsureApp();
    AxisRig m;
    MotionEngine& e = m.E();
    e.ScrewMap[1].AddPoint(100, 100.1);
    ScewMap dialog(e);
    Control<QLineEdit>(dialog, "774")->setText("800");
    Click(dialog, "760");
    EXPECT_EQ(e.ScrewMap[1].Count(), 2);
    EXPECT_EQ(e.ScrewMap[1].ProgramAt(1), 800.0);
    EXPECT_EQ(e.CurveLength[1], 800.0);
    // Cancelled, the enables stay as they were.
    Click(dialog, "1047");
    dialog.reject();
    EXPECT_FALSE(e.MapOn[1]);
}
