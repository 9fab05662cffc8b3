// The operator's path on the demo machine, offscreen, driving only what the operator
// drives: Reset, jog X and Y with the arrow keys, zero X, Y and Z by their buttons,
// Enter, "G0 X10 Y10", Enter; then the DROs read 10 and 10 and the history keeps the line.
#include "app/EngineMachine.h"
#include "app/MainApp.h"
#include "app/MdiLine.h"
#include "app/ScreenLed.h"
#include "app/Vexa4View.h"
#include "engine/MotionEngine.h"
#include "AppStart.h"
#include "UiTestSupport.h"

#include "platform/core/MessageBox.h"
#include "platform/core/VirtualMotionDevice.h"

#include <QtTest/QTest>

#include <filesystem>
#include <gtest/gtest.h>

using namespace corvane;
namespace fs = std::filesystem;

namespace
{
struct DemoMachine
{
    // The whole program in a scratch folder of its own, the profile chooser and the legal
    // notice answered; the virtual device runs on the test's clock.
    DemoMachine() { app.DeviceManualClock = true; }
    bool Start()
    {
        if (app.InitInstance({"/p", "Vexa3Mill"}) != CMainApp::Outcome::Run) return false;
        view = app.View;
        // Questions (the fixtures changed at exit) get their safe answer, never a window.
        boxes = std::make_unique<platform::ScriptedResponder>();
        return true;
    }
    void Tick()
    {
        if (app.MotionDevice) app.MotionDevice->Advance(app.MotionDevice->KernelFrequency() / 10);
        view->ServiceTick();
        QCoreApplication::processEvents();
    }
    bool TickUntil(const std::function<bool()>& condition, int most = 3000)
    {
        for (int i = 0; i < most; ++i)
        {
            if (condition()) return true;
            Tick();
        }
        return condition();
    }
    template <class T> T* Find(const std::function<bool(T*)>& match)
    {
        for (auto& c : view->Controls)
            if (auto* w = c->As<T>(); w && w->isVisible() && match(w)) return w;
        return nullptr;
    }
    Vexa1Button* Button(int function)
    {
        return Find<Vexa1Button>([function](Vexa1Button* b)
                                 { return b->Command.FunctionCode == function && b->Command.OemCode == 0; });
    }
    double Dro(int axis) { return view->Machine().GetDROValue(800 + axis); }
    MotionEngine& Engine() { return *view->Machine().EngineOrNull(); }

    corvane::Start start{2, 1};
    CMainApp& app = start.app;
    CVexa4View* view = nullptr;
    std::unique_ptr<platform::ScriptedResponder> boxes;
};

// Holds a key on the view for some ticks (no auto-repeat here), then lets it go.
void HoldKey(DemoMachine& m, Qt::Key key, int ticks)
{
    QTest::keyPress(m.view, key);
    for (int i = 0; i < ticks; ++i)
        m.Tick();
    QTest::keyRelease(m.view, key);
}
} // namespace

TEST(OperatorPath, ResetJogZeroAndMdi)
{
    DemoMachine m;
    ASSERT_TRUE(m.Start());
    m.view->activateWindow();
    m.view->setFocus();

    // Reset leaves the emergency; its LED goes out.
    Vexa1Button* reset = m.Button(CodeReset);
    ASSERT_NE(reset, nullptr);
    QTest::mouseClick(reset, Qt::LeftButton);
    ASSERT_TRUE(m.TickUntil([&] { return m.Engine().Block.Emergency == 0; }));
    m.Tick();
    ScreenLed* emergency =
        m.Find<ScreenLed>([](ScreenLed* l) { return l->toolTip().isEmpty() && l->Code() == 800; });
    ASSERT_NE(emergency, nullptr);
    EXPECT_FALSE(emergency->Shown());

    // Right and Up jog X and Y while held; each stops at its release.
    const double x0 = m.Dro(0), y0 = m.Dro(1);
    HoldKey(m, Qt::Key_Right, 10);
    ASSERT_TRUE(m.TickUntil([&] { return !m.Engine().Block.Axes[0].GeneratorActive; }));
    EXPECT_GT(m.Dro(0), x0);
    HoldKey(m, Qt::Key_Up, 10);
    ASSERT_TRUE(m.TickUntil([&] { return !m.Engine().Block.Axes[1].GeneratorActive; }));
    EXPECT_GT(m.Dro(1), y0);
    const double xStill = m.Dro(0);
    for (int i = 0; i < 5; ++i)
        m.Tick();
    EXPECT_EQ(m.Dro(0), xStill) << "no released key leaves an axis running";

    // Zero X, Y and Z by their buttons.
    for (int code : {8, 9, 10})
    {
        Vexa1Button* zero = m.Button(code);
        ASSERT_NE(zero, nullptr) << code;
        QTest::mouseClick(zero, Qt::LeftButton);
    }
    ASSERT_TRUE(m.TickUntil([&] { return std::abs(m.Dro(0)) < 1e-6 && std::abs(m.Dro(1)) < 1e-6; }));
    EXPECT_NEAR(m.Dro(2), 0.0, 1e-6);

    // Enter opens the MDI line; the typed block runs and the history keeps it.
    m.view->setFocus();
    QTest::keyClick(m.view, Qt::Key_Return);
    MDI* mdi = m.Find<MDI>([](MDI*) { return true; });
    ASSERT_NE(mdi, nullptr);
    ASSERT_TRUE(mdi->Edit()->Active());
    QTest::keyClicks(mdi->Edit(), "g0 x10 y10");
    QTest::keyClick(mdi->Edit(), Qt::Key_Return);
    ASSERT_TRUE(m.TickUntil([&] { return std::abs(m.Dro(0) - 10) < 1e-6 && std::abs(m.Dro(1) - 10) < 1e-6; }))
        << m.Dro(0) << " " << m.Dro(1) << " " << m.view->Machine().StatusLine();
    EXPECT_EQ(mdi->Edit()->History.Entry(mdi->Edit()->History.Newest()), "G0 X10 Y10");
    EXPECT_TRUE(mdi->Edit()->TipText().contains("G0 X10 Y10"));
    m.app.ExitInstance();
}
