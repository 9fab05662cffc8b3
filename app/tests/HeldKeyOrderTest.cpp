// A held arrow key against the orders its events can take on a loaded machine, through
// the window system's key feed, the key handling and the engine, with the virtual motion
// device on a manual clock: X runs while the key is held and stands still once the key
// came up (or the keys went elsewhere), whatever the order.
#include "app/HotKeys.h"
#include "app/ViewKeys.h"
#include "app/Vexa4View.h"
#include "engine/tests/RunRig.h"
#include "FakeMachine.h"
#include "UiTestSupport.h"

#include <QLineEdit>
#include <QMenu>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvane;
using testing_support::RunRig;

namespace
{

struct JogPageView : HotKeyView
{
    bool EntryActive() const override { return false; }
    bool EntryTakesArrows() const override { return false; }
    void ToggleDroEntry() override {}
    void EnterMdi() override {}
    void EnterGCodeList() override {}
    void EndEntryAndForget() override {}
    bool EntryKeyChar(char) override { return false; }
    void Navigate(int) override {}
    bool JogPage() const override { return true; }
    bool ControlHotKey(int) override { return false; }
};

constexpr int VkRight = 0x27, VkShift = 0x10;

struct Step
{
    enum Kind
    {
        Press,     // the arrow goes down (time, auto-repeat mark)
        Release,   // the arrow comes up (time, auto-repeat mark)
        Run,       // the driver runs this many kernel periods
        Tick,      // the engine's tick
        FocusLost, // the keys go to another window from now on
        Dialog,    // a dialog opens (the engine's dialog flag)
        Shift,     // Shift goes down (time 1) or up (time 0)
        Running,   // here X must be jogging, not slowing down
    } kind;
    unsigned long time = 0;
    bool repeat = false;
};

Step P(unsigned long t, bool repeat = false)
{
    return {Step::Press, t, repeat};
}
Step R(unsigned long t, bool repeat = false)
{
    return {Step::Release, t, repeat};
}
Step Periods(unsigned long periods)
{
    return {Step::Run, periods};
}
const Step Running{Step::Running};

// The jog every case uses: 5,000 steps a second, reached or left in 500 kernel periods.
void SetUpJog(MotionEngine& e)
{
    e.Homing.JogVelocity[0] = 5000 * 2048;
    e.Homing.JogAccel[0] = 5000 * 2048 / 500;
    e.Setup.JogSpeed = 1.0;
    e.AxisKeys[0] = VkRight;
    e.Encoders.JogActive = 1;
    e.Jog.Mode = 0;
}

struct Case
{
    const char* what;
    std::vector<Step> steps;
    bool jogHeat = false;
};

// Enough periods for the jog below to reach its speed or to come to rest (500 each way).
constexpr unsigned long Settle = 2000;

} // namespace

TEST(HeldKeyOrder, NoReleasedKeyLeavesTheAxisRunning)
{
    const Case cases[] = {
        {"press and release", {P(100), Periods(Settle), Running, R(1100)}},
        {"repeat pairs marked as such",
         {P(100), Periods(Settle), R(400, true), P(400, true), Periods(800), R(440, true), P(440, true), Running, R(500)}},
        {"a repeat pair split, both halves in one pass", {P(100), Periods(Settle), R(400), P(400), Periods(50), Running, R(900)}},
        {"a repeat pair split across passes, the stop begun",
         {P(100), Periods(Settle), R(400), Periods(100), P(400), Periods(50), Running, R(900)}},
        {"a repeat pair split across passes, the stop done",
         {P(100), Periods(Settle), R(400), Periods(Settle), P(400), Periods(Settle), Running, R(900)}},
        {"split pairs in a row", {P(100), Periods(Settle), R(400), P(400), R(440), P(440), Periods(5), R(480), P(480), Running,
                                  R(500)}},
        {"the release before the last repeat's press",
         {P(100), Periods(Settle), R(400), R(440), Periods(Settle), P(400)}},
        {"the release before a marked repeat's press", {P(100), Periods(Settle), R(440), Periods(Settle), P(400, true)}},
        {"the release at once after the press", {P(100), R(101)}},
        {"focus lost while held", {P(100), Periods(Settle), {Step::FocusLost}}},
        {"focus lost, then back while still held",
         {P(100), Periods(Settle), {Step::FocusLost}, Periods(Settle), P(700, true), Periods(Settle), Running, R(800)}},
        {"released while a dialog is open", {P(100), Periods(Settle), {Step::Dialog}, R(900)}},
        {"Shift let go before the arrow",
         {{Step::Shift, 1}, P(100), Periods(Settle), Running, {Step::Shift, 0}, R(900)}},
        {"released while the jog waits for its spindle", {P(100), R(150), {Step::Tick}, {Step::Tick}}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RunRig rig(RunRig::Driver::VirtualDevice);
        MotionEngine& e = rig.E();
        SetUpJog(e);
        e.Jog.JogHeat = c.jogHeat;
        JogPageView view;
        HotKeys keys(e, view);
        KeyEventFeed feed(keys);
        DriverAxis& x = rig.B().Axes[0];
        for (const Step& s : c.steps)
            switch (s.kind)
            {
            case Step::Press:
                feed.Key(true, Qt::Key_Right, VkRight, false, s.repeat, s.time);
                break;
            case Step::Release:
                feed.Key(false, Qt::Key_Right, VkRight, false, s.repeat, s.time);
                break;
            case Step::Run:
                rig.device->Advance(int64_t(s.time));
                break;
            case Step::Tick:
                rig.Tick();
                break;
            case Step::FocusLost:
                feed.LetGoOfAll();
                break;
            case Step::Dialog:
                rig.B().DialogOpen = 1;
                break;
            case Step::Shift:
                feed.Key(s.time != 0, Qt::Key_Shift, VkShift, false, false, 0);
                break;
            case Step::Running:
                EXPECT_EQ(x.GeneratorActive.Load(), 1);
                EXPECT_EQ(x.StopRequest.Load(), 0);
                EXPECT_GT(x.Velocity.Load(), 0);
                break;
            }
        // Whatever came last, X comes to rest and stays there.
        rig.device->Advance(Settle);
        const int32_t at = x.Position.Load();
        rig.device->Advance(10 * Settle);
        rig.Tick();
        rig.device->Advance(Settle);
        EXPECT_EQ(x.GeneratorActive.Load(), 0);
        EXPECT_EQ(x.Position.Load(), at);
        if (c.jogHeat)
        {
            EXPECT_EQ(at, 0); // the jog never began
        }
    }
}

// The same on the view's own key handling with real key events: while Right is held the
// keys go to another window, or a menu opens; the release will never reach the view, so
// the jog stops at once. An input emulated on a key held with it (a probe wired through a
// keyboard encoder, its tip on the part) stays pressed until its key is seen coming up.
TEST(HeldKeyOrder, HeldKeysComeUpWhenTheKeysGoElsewhere)
{
    TestApp();
    for (const char* where : {"another window", "a menu"})
    {
        SCOPED_TRACE(where);
        RunRig rig(RunRig::Driver::VirtualDevice);
        SetUpJog(rig.E());
        CVexa4View view(std::make_unique<FakeMachine>(), QString::fromStdString(rig.dir.Path()));
        view.JogPages[1] = 1;
        ViewKeys keys(view, rig.E());
        view.show();
        view.activateWindow();
        view.setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        DriverAxis& x = rig.B().Axes[0];
        DriverInput& probe = rig.B().Inputs[InProbe];
        probe.Active = 1;
        probe.Emulated = 1;
        probe.EmuKey = 'P';
        QTest::keyPress(&view, Qt::Key_P);
        ASSERT_EQ(probe.State.Load(), 1);
        QTest::keyPress(&view, Qt::Key_Right);
        rig.device->Advance(Settle);
        ASSERT_EQ(x.GeneratorActive.Load(), 1);
        ASSERT_EQ(x.StopRequest.Load(), 0);

        QLineEdit other;
        QMenu menu(&view);
        if (std::string(where) == "a menu")
        {
            menu.addAction("Item");
            menu.popup(view.mapToGlobal(QPoint(10, 10)));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        }
        else
        {
            other.show();
            other.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        }
        QCoreApplication::processEvents();
        rig.device->Advance(Settle);
        EXPECT_EQ(x.GeneratorActive.Load(), 0);
        EXPECT_EQ(probe.State.Load(), 1) << "the probe read free with its key held";
        QTest::keyRelease(std::string(where) == "a menu" ? static_cast<QWidget*>(&menu) : &other, Qt::Key_P);
        EXPECT_EQ(probe.State.Load(), 0);
    }
}
