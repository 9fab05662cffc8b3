// The screw-map window on the virtual motion device: a point measured at the machine's
// live position goes into the curve, the chart draws the correction in the X curve's
// red, and with the map on the engine commands the corrected position.

#include "dialogs/ScewMap.h"

#include "engine/RecordFiles.h"
#include "engine/ScrewMapCurve.h"
#include "engine/tests/AxisRig.h"
#include "platform/core/MessageBox.h"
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

// The rig's engine with the machine settled at X50.
MotionEngine& AtX50(AxisRig& m)
{
    EXPECT_TRUE(m.E().ExecuteLine("G0 X50", 0));
    EXPECT_TRUE(m.Settle());
    return m.E();
}
} // namespace

TEST(ScewMap, AddsAPointAtTheLivePositionDrawsItAndTheEngineMapsWithIt)
{
    EnsureApp();
    AxisRig m;
    MotionEngine& e = AtX50(m);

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

TEST(ScewMap, RefusesAPositionOrLengthThatIsNoNumberAndKeepsTheCurve)
{
    EnsureApp();
    AxisRig m;
    MotionEngine& e = AtX50(m);
    ScewMap dialog(e);
    dialog.OnTimer();
    auto* trueX = Control<QLineEdit>(dialog, "620");
    auto* lengthX = Control<QLineEdit>(dialog, "773");
    const std::string title = dialog.windowTitle().toStdString();

    // True X: nothing taken yet, so a refusal leaves the edit blank and adds no point.
    struct
    {
        const char* typed;
        const char* kept; // as the message names it
        const char* shown;
    } refused[] = {{"", "(none)", ""},
                   {"abc", "(none)", ""},
                   {"l2.5", "(none)", ""},
                   {"50.5mm", "(none)", ""},
                   {"1e400", "(none)", ""}};
    for (const auto& c : refused)
    {
        platform::ScriptedResponder boxes;
        trueX->setText(c.typed);
        Click(dialog, "762");
        ASSERT_EQ(boxes.Boxes().size(), 1u) << c.typed;
        EXPECT_EQ(boxes.Boxes()[0].Text, std::string("True X: \"") + c.typed +
                                             "\" is refused; it must be a number. The stored value " +
                                             c.kept + " stays.");
        EXPECT_EQ(boxes.Boxes()[0].Caption, title);
        EXPECT_EQ(trueX->text(), c.shown);
        EXPECT_EQ(e.ScrewMap[0].Count(), 2) << c.typed << ": no point added";
    }
    {
        platform::ScriptedResponder boxes;
        trueX->setText(" 50,5 ");
        Click(dialog, "762");
        EXPECT_TRUE(boxes.Texts().empty());
        ASSERT_EQ(e.ScrewMap[0].Count(), 3);
        EXPECT_EQ(e.ScrewMap[0].TrueAt(1), 50.5);
        // Taken once, a refused text shows the position taken.
        trueX->setText("5O.6");
        Click(dialog, "762");
        EXPECT_EQ(boxes.Texts(),
                  std::vector<std::string>{"True X: \"5O.6\" is refused; it must be a number. The "
                                           "stored value 50.5 stays."});
        EXPECT_EQ(trueX->text(), "50.5");
        EXPECT_EQ(e.ScrewMap[0].TrueAt(1), 50.5);
    }

    // Length X: refused as the edit is left, and again at Clear Map; the curve keeps its
    // point and the engine its length.
    QWidget* elsewhere = Control<QLineEdit>(dialog, "774");
    ShowActive(dialog);
    const auto lengthRefusal = [](const std::string& typed)
    {
        return "Length X: \"" + typed +
               "\" is refused; it must be a number above 0 up to 2147483647. The stored value 1250 stays.";
    };
    for (const char* typed : {"abc", "800x", "nan", "1e300", "-1e300"})
    {
        platform::ScriptedResponder boxes;
        TypeAndLeave(lengthX, typed, elsewhere);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{lengthRefusal(typed)});
        EXPECT_EQ(lengthX->text(), "1250");
    }
    for (const char* typed : {"", "abc", "-"})
    {
        platform::ScriptedResponder boxes;
        lengthX->setText(typed);
        Click(dialog, "759");
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{lengthRefusal(typed)});
        EXPECT_EQ(lengthX->text(), "1250");
        EXPECT_EQ(e.ScrewMap[0].Count(), 3) << typed << ": the point stays";
        EXPECT_EQ(e.CurveLength[0], 1250.0);
    }
}
