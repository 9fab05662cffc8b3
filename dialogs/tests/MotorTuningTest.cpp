// The motor tuning dialog: the velocity profile it draws, the pulse lengths and tuning it
// saves, the check of a typed velocity, and a test run on the virtual motion device.

#include "dialogs/MotorTuning.h"

#include "engine/tests/AxisRig.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "widgets/controls/SpindGraph.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"

using config::MotorTuning;
using testing_support::AxisRig;

using namespace config_test;

namespace
{
QLineEdit* Edit(QWidget& w, const char* id)
{
    auto* e = w.findChild<QLineEdit*>(id);
    EXPECT_NE(e, nullptr) << id;
    return e;
}

void Type(QLineEdit* e, const QString& text)
{
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
}

struct GraphPoint
{
    double x, y;
};
std::vector<GraphPoint> Points(corvane::CSpindgraph& g)
{
    std::vector<GraphPoint> v;
    for (const auto& p : g.Points())
        v.push_back({p.x, p.y});
    return v;
}
} // namespace

TEST(MotorTuning, DrawsTheTrapezoidOfTheMotorsSettings)
{
    EnsureApp();
    struct
    {
        const char* what;
        const char* vel; // units per second; nullptr: no key
        const char* acc;
        std::vector<std::pair<double, double>> points;
        double vmax, top, accShown;
    } cases[] = {
        {"defaults", nullptr, nullptr, {{0, 0}, {0.5, 120}, {1.5, 120}, {2, 0}}, 750, 375, 4},
        // The stored acceleration is shown and drawn as it is: a 20 s ramp up and down.
        {"a ramp over 4 s is drawn whole", "20", "1", {{0, 0}, {20, 1200}, {20, 1200}, {40, 0}}, 750, 750, 1},
    };
    for (const auto& c : cases)
    {
        AxisRig m;
        m.E().Profile.WriteString("Preferences", "Steps0", "2000");
        if (c.vel) m.E().Profile.WriteString("Preferences", "Vel0", c.vel);
        if (!c.vel) m.E().Profile.WriteString("Preferences", "Vel0", "");
        if (c.acc) m.E().Profile.WriteString("Preferences", "Acc0", c.acc);
        if (!c.acc) m.E().Profile.WriteString("Preferences", "Acc0", "");
        MotorTuning d(m.E(), 1000000000);
        auto pts = Points(d.Graph());
        ASSERT_EQ(pts.size(), c.points.size()) << c.what;
        for (size_t i = 0; i < pts.size(); ++i)
        {
            EXPECT_NEAR(pts[i].x, c.points[i].first, 1e-9) << c.what << " " << i;
            EXPECT_NEAR(pts[i].y, c.points[i].second, 1e-9) << c.what << " " << i;
        }
        ASSERT_EQ(d.Graph().Ranges().size(), 2u);
        EXPECT_EQ(d.Graph().Ranges()[0].yMax, c.vmax) << c.what;
        EXPECT_EQ(d.Graph().CurrentRange().yMax, c.top) << c.what;
        EXPECT_EQ(d.A(), c.accShown) << c.what;
        EXPECT_EQ(Edit(d, "734")->text().toDouble(), c.accShown) << c.what;
    }

    // Nothing moves without steps: the words and the graph stay 0, no NaN anywhere.
    AxisRig m({{"Steps0", "0"}});
    MotorTuning d(m.E(), 1000000000);
    EXPECT_EQ(d.VelocityWord(), 0);
    EXPECT_EQ(d.AccelerationWord(), 0);
    EXPECT_TRUE(d.Graph().Points().empty());
    Type(Edit(d, "1230"), "nan");
    d.Redraw();
    EXPECT_EQ(d.S(), 0) << "no number: the dialog keeps its value";

    // A grab shows the trapezoid: blue line pixels on the white chart.
    AxisRig shown;
    MotorTuning visible(shown.E(), 1000000000);
    visible.resize(700, 420);
    visible.show();
    QImage grab = visible.Graph().grab().toImage();
    int blue = 0;
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width(); ++x)
            blue += grab.pixelColor(x, y).blue() > 200 && grab.pixelColor(x, y).red() < 80;
    EXPECT_GT(blue, 50);
}

TEST(MotorTuning, SavesPulsesAndTuningAsTheEngineReadsThem)
{
    EnsureApp();
    AxisRig m;
    MotorTuning d(m.E(), 1000000000);
    Type(Edit(d, "782"), "40");
    Type(Edit(d, "795"), "20");
    Type(Edit(d, "1226"), "600"); // 10 mm/s
    Type(Edit(d, "734"), "250");
    Edit(d, "782")->setFocus();
    QTest::mouseClick(d.findChild<QPushButton*>("781"), Qt::LeftButton);
    EXPECT_EQ(m.E().Profile.GetInt("Preferences", "PulseWidth", 0), 25000);
    EXPECT_EQ(m.E().Profile.GetInt("Preferences", "DirPulse", 0), 15000);
    EXPECT_EQ(m.B().PulseWidth, 25000);
    EXPECT_EQ(m.E().Profile.GetString("Preferences", "Vel0", ""), "10.");
    EXPECT_EQ(m.E().Profile.GetString("Preferences", "Acc0", ""), "250.");
    EXPECT_EQ(m.E().Profile.GetString("Preferences", "Steps0", ""), "800.");
    // The engine's jog words are its own for the saved values.
    EXPECT_EQ(m.E().Homing.JogVelocity[0], int32_t(10 * 800 * 2048));
    EXPECT_EQ(m.E().Homing.JogAccel[0], int32_t(250.0 * 800 * 2048 / m.E().KernelFrequency));

    // 1000 mm/min is saved so that it reads back 1000 (no 4-digit cut to 16.67).
    Type(Edit(d, "1226"), "1000");
    Edit(d, "782")->setFocus();
    Type(Edit(d, "782"), "5");
    d.OnSaveSettings();
    EXPECT_EQ(m.E().Profile.GetString("Preferences", "Vel0", ""), "16.666666666666668");
    EXPECT_EQ(m.E().Profile.GetInt("Preferences", "PulseWidth", 0), 5000);
}

TEST(MotorTuning, EnterInTheVelocityEditOnlyChecksIt)
{
    EnsureApp();
    AxisRig m;
    MotorTuning d(m.E(), 1000000000);
    ShowActive(d);
    QLineEdit* v = Edit(d, "1226");
    platform::ScriptedResponder r;
    Type(v, "999999");
    QTest::keyClick(v, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    // 25 kHz at 800 steps per mm: at most 1875 mm/min; more is refused aloud, never cut.
    ASSERT_EQ(r.Texts().size(), 1u);
    EXPECT_EQ(r.Texts()[0],
              "X velocity per minute: \"999999\" is refused; it must be a number above 0 up to "
              "1875 (800 steps per unit at 25000 steps a second). The stored value 1500 stays.");
    EXPECT_EQ(d.V(), 1500);
    EXPECT_EQ(v->text(), "1500");
    // An acceleration beyond the slider's 1000 steps (25 kHz x 10 / 800 / 1000 a step) is
    // taken as typed; the slider stands at its end.
    QLineEdit* a = Edit(d, "734");
    Type(a, "99999");
    QTest::keyClick(a, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    EXPECT_DOUBLE_EQ(d.A(), 99999);
    EXPECT_EQ(a->text(), "99999");
    EXPECT_EQ(d.findChild<QSlider*>("246")->value(), 1000);
    EXPECT_EQ(r.Texts().size(), 1u);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST(MotorTuning, HoldingUpRunsTheAxisAndEveryWayOutStopsIt)
{
    EnsureApp();
    AxisRig m;
    MotorTuning d(m.E(), 1000000000);
    ShowActive(d);
    const int32_t start = m.Count(0);
    QTest::keyPress(&d, Qt::Key_Up);
    DriverAxis& x = m.B().Axes[0];
    EXPECT_EQ(x.GeneratorActive, 1);
    EXPECT_EQ(x.Direction, 0);
    EXPECT_EQ(x.TargetVelocity, d.VelocityWord());
    EXPECT_EQ(d.VelocityWord(), int32_t(25 * 800 * 2048));
    for (int i = 0; i < 10; ++i)
        m.Tick();
    EXPECT_GT(m.Count(0), start + 1000) << "forward, steps counted";
    QTest::keyRelease(&d, Qt::Key_Up);
    EXPECT_EQ(x.StopRequest, 1);
    EXPECT_TRUE(m.TickUntil([&] { return !x.GeneratorActive; }, 100));

    // Down, then the dialog closes while the key is still held.
    QTest::keyPress(&d, Qt::Key_Down);
    EXPECT_EQ(x.Direction, 1);
    d.reject();
    EXPECT_EQ(x.StopRequest, 1);
    EXPECT_TRUE(m.TickUntil([&] { return !x.GeneratorActive; }, 100));
}

TEST(MotorTuning, TheCommandReloadsTheTuningWhateverButtonClosesIt)
{
    EnsureApp();
    AxisRig m;
    int heard = 0;
    g_Plugins.Count = 1;
    g_Plugins.Slots[0].Notify = [&](int code) { heard = code; };
    QTimer::singleShot(0,
                       [&]
                       {
                           auto* d = qobject_cast<MotorTuning*>(QApplication::activeModalWidget());
                           ASSERT_NE(d, nullptr);
                           EXPECT_EQ(m.B().DialogOpen, 1);
                           Type(Edit(*d, "1226"), "1200"); // 20 mm/s
                           d->OnSaveSettings();
                           d->reject();
                       });
    config::RunMotorTuning(m.E());
    g_Plugins.Slots[0].Notify = nullptr;
    g_Plugins.Count = 0;
    EXPECT_EQ(m.B().DialogOpen, 0);
    EXPECT_EQ(heard, 6);
    EXPECT_EQ(m.E().Homing.JogVelocity[0], int32_t(20 * 800 * 2048));
    // The spindle's drive words from "Vel6", "Acc6", "Steps6", with the engine's defaults
    // when missing (2000, 4 and 10, as its start-up reads them).
    EXPECT_EQ(m.B().Axes[6].Acceleration, int32_t(10.0 / 25000 * 4 * 2048));
    EXPECT_EQ(m.E().SpindleVelocityUnit, 10 * 2048);
}

// The profile holds no pulse lengths (as the demo's does not): the engine drives with the
// default of 1000 CPU cycles, which at 3 GHz is a third of a microsecond. The dialog shows
// that length, and neither Save nor OK stores anything for an edit the operator left
// alone; a typed length is stored, a step pulse of no length is not.
TEST(MotorTuning, PulsesTheOperatorLeavesAloneKeepTheirStoredLength)
{
    EnsureApp();
    constexpr int64_t cpu = 3000000000;
    struct Case
    {
        const char* what;
        const char* storedStep; // "PulseWidth"; nullptr: no key
        const char* typedStep;  // nullptr: left alone
        const char* typedDir;
        int32_t step, dir;    // the driver's words afterwards, CPU cycles
        bool stepKey, dirKey; // the profile holds the key afterwards
    } cases[] = {
        {"both left alone", nullptr, nullptr, nullptr, 1000, 1000, false, false},
        {"step typed", nullptr, "2", nullptr, 6000, 1000, true, false},
        // A step pulse of 0 is no length; a direction pulse may be 0, the shortest one.
        {"0 typed", nullptr, "0", "0", 1000, 1, false, true},
        {"no number", nullptr, "x", "-3", 1000, 1000, false, false},
        {"above the longest", nullptr, "40", "20", 75000, 45000, true, true},
        {"a stored 0 is mended", "0", nullptr, nullptr, 1000, 1000, true, false},
    };
    for (const Case& c : cases)
        for (bool viaSave : {true, false})
        {
            AxisRig m;
            if (c.storedStep) m.E().Profile.WriteString("Preferences", "PulseWidth", c.storedStep);
            m.B().PulseWidth = m.E().Profile.GetInt("Preferences", "PulseWidth", 1000);
            MotorTuning d(m.E(), cpu);
            EXPECT_EQ(Edit(d, "782")->text(), "0.33") << c.what;
            EXPECT_EQ(Edit(d, "795")->text(), "0.33") << c.what;
            if (c.typedStep) Type(Edit(d, "782"), c.typedStep);
            if (c.typedDir) Type(Edit(d, "795"), c.typedDir);
            if (viaSave)
                d.OnSaveSettings();
            else
                d.accept();
            const std::string how = std::string(c.what) + (viaSave ? ", saved" : ", OK");
            EXPECT_EQ(m.B().PulseWidth, c.step) << how;
            EXPECT_EQ(m.B().DirPulse, c.dir) << how;
            EXPECT_EQ(m.E().Profile.GetInt("Preferences", "PulseWidth", -1), c.stepKey ? c.step : -1) << how;
            EXPECT_EQ(m.E().Profile.GetInt("Preferences", "DirPulse", -1), c.dirKey ? c.dir : -1) << how;
            EXPECT_NE(Edit(d, "782")->text().toDouble(), 0.0) << how;
        }
}

// With a motion-device plug-in driving the machine, a motor's top speed is what that
// device puts out on it, not what the kernel frequency would allow: 100,000 steps a second
// at 800 steps per mm are 7500 mm/min, of which a typed velocity may take 85 % (more is
// refused aloud), and so may the slider. A device that names no rate leaves the kernel frequency.
TEST(MotorTuning, AnOutsideDeviceTopsTheVelocityWithItsOwnStepRate)
{
    EnsureApp();
    struct Case
    {
        double deviceRate;
        double vmax;
    } cases[] = {{100000, 7500}, {0, 1875}};
    for (const Case& c : cases)
    {
        AxisRig m;
        m.E().BuiltInDriver = 0;
        m.E().DeviceStepRate[0] = c.deviceRate;
        MotorTuning d(m.E(), 1000000000);
        ShowActive(d);
        EXPECT_EQ(d.Graph().Ranges().front().yMax, c.vmax) << c.deviceRate;
        QLineEdit* v = Edit(d, "1226");
        platform::ScriptedResponder r;
        Type(v, "999999");
        QTest::keyClick(v, Qt::Key_Return);
        ASSERT_EQ(r.Texts().size(), 1u);
        EXPECT_NE(r.Texts()[0].find("up to " + platform::FormatShortest(c.vmax * 0.85) + " "),
                  std::string::npos)
            << r.Texts()[0];
        EXPECT_DOUBLE_EQ(d.V(), 1500) << c.deviceRate;
        d.OnVelocitySlider(-1000);
        EXPECT_DOUBLE_EQ(d.V(), c.vmax * 0.85) << c.deviceRate;
    }
}

// The chart's texts are never cut: at the dialog's own size the vertical label reads
// whole, as long on the screen as the same text drawn freely in the chart's font.
TEST(MotorTuning, TheChartShowsItsLabelWhole)
{
    EnsureApp();
    // The extent of the dark pixels of an image along one direction.
    auto inkSpan = [](const QImage& img, QRect area, bool vertical)
    {
        int first = -1, last = -1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(img.pixel(x, y)) < 128)
                {
                    const int at = vertical ? y : x;
                    if (first < 0 || at < first) first = at;
                    last = std::max(last, at);
                }
        return first < 0 ? 0 : last - first + 1;
    };
    for (const char* units : {"0", "1"})
    {
        AxisRig m({{"Units", units}});
        m.E().SetupUnits = std::atoi(units);
        MotorTuning d(m.E(), 1000000000);
        ShowActive(d);
        corvane::CSpindgraph& g = d.Graph();
        const QString label = m.E().SetupUnits ? "Velocity inches per Minute" : "Velocity mm's per Minute";
        const QImage shown = g.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int strip = g.fontMetrics().height() + 2; // left of the plot's frame
        const int onScreen = inkSpan(shown, QRect(0, 1, strip, shown.height() - 2), true);

        QImage free(2000, 200, QImage::Format_RGB32);
        free.fill(Qt::white);
        {
            QPainter p(&free);
            p.setFont(g.font());
            p.setPen(Qt::black);
            p.drawText(QRect(0, 0, free.width(), free.height()), Qt::AlignCenter, label);
        }
        const int whole = inkSpan(free, free.rect(), false);
        ASSERT_GT(whole, 50);
        EXPECT_GE(onScreen, whole - 2) << units;
    }
}

// X velocity 1500 to 1000 mm/min and OK, without "保存设置": the profile holds it, and the
// command's reload gives the machine that velocity.
TEST(MotorTuning, OkStoresWhatWasTypedAndTheMachineRunsOnIt)
{
    EnsureApp();
    AxisRig m;
    platform::ScriptedResponder nobodyAsked;
    QTimer::singleShot(0,
                       [&]
                       {
                           auto* d = qobject_cast<MotorTuning*>(QApplication::activeModalWidget());
                           ASSERT_NE(d, nullptr);
                           EXPECT_EQ(Edit(*d, "1226")->text(), "1500");
                           Type(Edit(*d, "1226"), "1000");
                           QTest::mouseClick(d->findChild<QPushButton*>("1"), Qt::LeftButton);
                           if (d->isVisible()) d->done(QDialog::Rejected); // never hang the test
                       });
    config::RunMotorTuning(m.E());
    EXPECT_TRUE(nobodyAsked.Texts().empty());
    EXPECT_EQ(m.E().Profile.GetString("Preferences", "Vel0", ""), "16.666666666666668");
    EXPECT_DOUBLE_EQ(m.E().ConfiguredVelocity[0], 1000.0 / 60);
    EXPECT_EQ(m.E().Homing.JogVelocity[0], int32_t(1000.0 / 60 * 800 * 2048));
    EXPECT_EQ(m.E().ConfiguredSteps[0], 800) << "what was not typed stays as it was";
}

// A velocity typed and not stored: Cancel (or Esc, or the window's close) and choosing
// another motor ask "Save changes?"; Yes stores, No drops, Cancel stays where it was.
TEST(MotorTuning, LeavingTypedValuesUnstoredAsksFirst)
{
    EnsureApp();
    struct Case
    {
        const char* what;
        bool switchMotor; // choosing Y rather than closing
        int answer;
        bool stored, stays;
    } cases[] = {
        {"close, Yes", false, platform::IDYES, true, false},
        {"close, No", false, platform::IDNO, false, false},
        {"close, Cancel", false, platform::IDCANCEL, false, true},
        {"Y, Yes", true, platform::IDYES, true, false},
        {"Y, No", true, platform::IDNO, false, false},
        {"Y, Cancel", true, platform::IDCANCEL, false, true},
    };
    for (const Case& c : cases)
    {
        AxisRig m;
        MotorTuning d(m.E(), 1000000000);
        ShowActive(d);
        Type(Edit(d, "1226"), "1000");
        Edit(d, "782")->setFocus(); // leaving the edit checks it
        platform::ScriptedResponder r;
        r.Answer(c.answer);
        if (c.switchMotor)
            QTest::mouseClick(d.findChild<QPushButton*>("1224"), Qt::LeftButton);
        else
            Click(d, "2");
        EXPECT_EQ(r.Texts(), std::vector<std::string>{"Save changes?"}) << c.what;
        EXPECT_EQ(m.E().Profile.GetString("Preferences", "Vel0", ""), c.stored ? "16.666666666666668" : "25")
            << c.what;
        if (c.switchMotor)
            EXPECT_EQ(d.Motor(), c.stays ? 0 : 1) << c.what;
        else
            EXPECT_EQ(d.isVisible(), c.stays) << c.what;
        if (c.stays)
        {
            EXPECT_EQ(Edit(d, "1226")->text(), "1000") << c.what;
        }
    }
    // Nothing typed: no question.
    AxisRig m;
    MotorTuning d(m.E(), 1000000000);
    ShowActive(d);
    platform::ScriptedResponder r;
    Click(d, "2");
    EXPECT_TRUE(r.Texts().empty());
    EXPECT_FALSE(d.isVisible());
}

// Steps, velocity or acceleration the engine would refuse at its next start, and pulses
// of no length, are refused as the edit is left: the box names the field, the text and
// the range, the edit shows the value again, and OK writes nothing the next start would
// not use. Nothing is read from the front of a text ("12abc" is no pulse of 12 µs).
TEST(MotorTuning, NumbersTheEngineCannotUseAreRefusedAloud)
{
    EnsureApp();
    struct Case
    {
        const char* edit;
        const char* typed;
        const char* field;
        const char* range;
        const char* shown; // the edit afterwards
    } cases[] = {
        {"1230", "abc", "X steps per unit", "above 0 up to 1000000000", "800"},
        {"1230", "-800", "X steps per unit", "above 0 up to 1000000000", "800"},
        {"1230", "0", "X steps per unit", "above 0 up to 1000000000", "800"},
        // The top in force is the motor's: 25000 steps a second at 800 steps per mm.
        {"1226", "0", "X velocity per minute", "above 0 up to 1875 (800 steps per unit at 25000", "1500"},
        {"1226", "1e400", "X velocity per minute", "above 0 up to 1875 (800 steps per unit", "1500"},
        {"1226", "1e300", "X velocity per minute", "above 0 up to 1875 (800 steps per unit", "1500"},
        {"734", "-5", "X acceleration", "above 0 up to 1000000000", "500"},
        {"782", "12abc", "Step pulse", "it must be a number above 0. The stored value 1 stays.", "1"},
        {"782", "0", "Step pulse", "a number above 0", "1"},
        {"795", "-3", "Direction pulse", "a number of 0 or more", "1"},
        {"795", "nan", "Direction pulse", "a number of 0 or more", "1"},
    };
    for (const auto& c : cases)
    {
        AxisRig m;
        const int32_t pulseWidth = m.B().PulseWidth;
        MotorTuning d(m.E(), 1000000000);
        ShowActive(d);
        platform::ScriptedResponder r;
        Type(Edit(d, c.edit), c.typed);
        Edit(d, std::string(c.edit) == "795" ? "782" : "795")->setFocus();
        ASSERT_EQ(r.Boxes().size(), 1u) << c.typed;
        const std::string said = r.Boxes()[0].Text;
        EXPECT_NE(said.find(c.field), std::string::npos) << said;
        EXPECT_NE(said.find(std::string("\"") + c.typed + "\""), std::string::npos) << said;
        EXPECT_NE(said.find(c.range), std::string::npos) << said;
        EXPECT_EQ(Edit(d, c.edit)->text(), c.shown) << c.typed;
        Click(d, "1");
        EXPECT_FALSE(d.isVisible()) << c.typed;
        m.E().LoadMotorSettings();
        EXPECT_EQ(m.E().ConfiguredSteps[0], 800) << c.typed;
        EXPECT_EQ(m.E().ConfiguredVelocity[0], 25) << c.typed;
        EXPECT_EQ(m.E().ConfiguredAcceleration[0], 500) << c.typed;
        EXPECT_EQ(m.E().Profile.GetInt("Preferences", "PulseWidth", -1), -1) << c.typed;
        EXPECT_EQ(m.E().Profile.GetInt("Preferences", "DirPulse", -1), -1) << c.typed;
        EXPECT_EQ(m.B().PulseWidth, pulseWidth) << c.typed;
    }

    // A pulse put in without leaving its edit is refused at OK, which then stays open.
    AxisRig m;
    MotorTuning d(m.E(), 1000000000);
    ShowActive(d);
    platform::ScriptedResponder r;
    Edit(d, "795")->setText("abc");
    Click(d, "1");
    EXPECT_EQ(r.Texts(), std::vector<std::string>{"Direction pulse: \"abc\" is refused; it must be a number "
                                                  "of 0 or more. The stored value 1 stays."});
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(Edit(d, "795")->text(), "1");
    Click(d, "1");
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(m.E().Profile.GetInt("Preferences", "DirPulse", -1), -1);
}

// Demo mill X (800 steps, 1500 mm/min, 500 mm/s²): a velocity typed and left by Tab,
// Enter, Esc or the close box never rewrites the acceleration the operator did not touch.
TEST(MotorTuning, AValueTheOperatorDidNotTouchIsNeverRewritten)
{
    EnsureApp();
    for (const char* way : {"Tab, OK", "Enter, Enter", "Tab, Esc, Yes", "close box, Yes"})
    {
        AxisRig m;
        MotorTuning d(m.E(), 1000000000);
        ShowActive(d);
        platform::ScriptedResponder r;
        r.AnswerAlways(platform::IDYES);
        QLineEdit* v = Edit(d, "1226");
        Type(v, "1000");
        const std::string w = way;
        if (w == "Tab, OK")
        {
            QTest::keyClick(v, Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), Edit(d, "734")) << way;
            QTest::mouseClick(d.findChild<QPushButton*>("1"), Qt::LeftButton);
        }
        else if (w == "Enter, Enter")
        {
            QTest::keyClick(v, Qt::Key_Return);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        else if (w == "Tab, Esc, Yes")
        {
            QTest::keyClick(v, Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        else
            d.close();
        EXPECT_FALSE(d.isVisible()) << way;
        EXPECT_EQ(Edit(d, "734")->text(), "500") << way;
        m.E().LoadMotorSettings();
        EXPECT_DOUBLE_EQ(m.E().ConfiguredVelocity[0], 1000.0 / 60) << way;
        EXPECT_EQ(m.E().ConfiguredAcceleration[0], 500) << way;
        EXPECT_EQ(m.E().ConfiguredSteps[0], 800) << way;
        for (const std::string& said : r.Texts())
            EXPECT_EQ(said, "Save changes?") << way;
    }
}

// A typed steps value or velocity that leaves another value unusable says so with the
// value it would take: Yes takes it, No puts the typed value back; nothing changes unasked.
TEST(MotorTuning, ValuesATypedOneMakesUnusableAreOffered)
{
    EnsureApp();
    struct Case
    {
        const char* what;
        const char* acc; // stored "Acc0"
        const char* edit;
        const char* typed;
        int answer;
        const char* said;
        const char* steps; // the three edits afterwards
        const char* velocity;
        const char* acceleration;
    } cases[] = {
        {"steps 1e9, Yes", "500", "1230", "1e9", platform::IDYES,
         "X: with the steps per unit 1e9 the velocity per minute 1500 would become 0.0015 and the "
         "acceleration 500 "
         "would become 0.00025 (the most the motor takes). Take these values? No puts the steps per unit "
         "back to "
         "800.",
         "1000000000", "0.0015", "0.00025"},
        {"steps 1e9, No", "500", "1230", "1e9", platform::IDNO, "Take these values?", "800", "1500", "500"},
        // 600 mm/min is 10 mm/s: at 1 mm/s² a 10 s ramp.
        {"velocity, Yes", "1", "1226", "600", platform::IDYES,
         "X: with the velocity per minute 600 the acceleration 1 would become 2.5 (a ramp of at most 4 s). "
         "Take it? "
         "No puts the velocity per minute back to 1500.",
         "800", "600", "2.5"},
        {"velocity, No", "1", "1226", "600", platform::IDNO, "Take it?", "800", "1500", "1"},
        {"steps 400 suit both", "500", "1230", "400", platform::IDNO, nullptr, "400", "1500", "500"},
    };
    for (const Case& c : cases)
    {
        AxisRig m({{"Acc0", c.acc}});
        MotorTuning d(m.E(), 1000000000);
        ShowActive(d);
        platform::ScriptedResponder r;
        r.Answer(c.answer);
        Type(Edit(d, c.edit), c.typed);
        QTest::keyClick(Edit(d, c.edit), Qt::Key_Tab);
        if (c.said)
        {
            ASSERT_EQ(r.Texts().size(), 1u) << c.what;
            EXPECT_NE(r.Texts()[0].find(c.said), std::string::npos) << r.Texts()[0];
        }
        else
            EXPECT_TRUE(r.Texts().empty()) << c.what;
        EXPECT_EQ(Edit(d, "1230")->text(), c.steps) << c.what;
        EXPECT_EQ(Edit(d, "1226")->text(), c.velocity) << c.what;
        EXPECT_EQ(Edit(d, "734")->text(), c.acceleration) << c.what;
        // The tab goes on to the next field; leaving it as it is changes nothing more.
        Edit(d, "782")->setFocus();
        EXPECT_EQ(r.Texts().size(), c.said ? 1u : 0u) << c.what;
        EXPECT_EQ(Edit(d, "734")->text(), c.acceleration) << c.what;
    }

    // After 1e9 steps were taken (not stored), a refused steps text keeps them and says
    // that they are not stored; the profile still holds 800.
    AxisRig m;
    MotorTuning d(m.E(), 1000000000);
    ShowActive(d);
    platform::ScriptedResponder r;
    r.Answer(platform::IDYES);
    Type(Edit(d, "1230"), "1e9");
    Edit(d, "782")->setFocus();
    Type(Edit(d, "1230"), "abc");
    Edit(d, "782")->setFocus();
    ASSERT_EQ(r.Texts().size(), 2u);
    EXPECT_NE(r.Texts()[1].find("It keeps 1000000000, which is not stored yet; the stored value is 800."),
              std::string::npos)
        << r.Texts()[1];
    EXPECT_EQ(Edit(d, "1230")->text(), "1000000000");
}
