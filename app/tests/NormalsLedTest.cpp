// LED 166 on a running program: a click shows what is not normal, a double click
// asks and then takes the current conditions as normal.

#include "app/EngineMachine.h"
#include "app/ScreenControl.h"
#include "app/ScreenLed.h"
#include "app/ScreenSetFile.h"
#include "app/Vexa4View.h"
#include "engine/MotionEngine.h"
#include "AppStart.h"

#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"

#include <QApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace corvane;

// Drives one LED, loaded from a screen set written on the spot, with simulated mouse clicks and
// checks both its tip and the stored normals. The steps build on each other: the normals saved
// with plane 1 are what the tip and the No answer are judged against, until Yes replaces them.
TEST(NormalsLed, ClickShowsTheReportAndDoubleClickStoresAfterYes)
{
    Start s(0, 1);
    ASSERT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
    // The cast is unchecked, so it holds only while the view's machine really is an EngineMachine.
    MotionEngine& engine = static_cast<EngineMachine&>(s.app.View->Machine()).Engine();
    ScreenSetFile f;
    ScreenControlRecord r;
    r.Kind = KindLed;
    r.Page = 1;
    r.Rect = {10, 10, 42, 42};
    r.Number = 56;
    r.Code = 166;
    r.PictureFile = "None";
    f.Records = {r};
    ASSERT_TRUE(platform::WriteFileWhole((s.folder.dir / "led.set").string(), WriteScreenSet(f)));
    ASSERT_TRUE(s.app.View->LoadScreenSet("led.set"));
    s.app.View->ServiceTick();
    ScreenLed* led = s.app.View->Controls.at(0)->As<ScreenLed>();
    ASSERT_TRUE(led);

    // Everything as it is now is normal; then the plane changes.
    engine.Setup.Plane = 1;
    engine.Normalcy.AllNormal();
    engine.Normalcy.SaveCurrentAsNormal();
    // Plane 2 against the saved 1 is the single difference, so the tip lists one line.
    engine.Setup.Plane = 2;
    QApplication::setActiveWindow(led->window());
    QTest::mouseClick(led, Qt::LeftButton);
    ASSERT_TRUE(led->Tip() && led->Tip()->isVisible());
    EXPECT_EQ(led->Tip()->TipText(), "  ---- List of Abnormalities ----- \n Plane modified. G17/G18/G19.  ");
    // Above the LED, ending no lower than its top.
    EXPECT_LE(led->Tip()->TextRect().bottom() + 1, led->mapToGlobal(QPoint(0, 0)).y());
    // It hides after 30 ticks.
    for (int i = 0; i < 29; ++i)
        led->Update();
    EXPECT_TRUE(led->Tip()->isVisible());
    // The loop made 29 updates with the tip still up; this 30th one hides it.
    led->Update();
    EXPECT_FALSE(led->Tip()->isVisible());

    platform::ScriptedResponder boxes;
    // Each answer is queued before its double click, because the box is answered within that
    // click.
    boxes.Answer(platform::IDNO);
    QTest::mouseDClick(led, Qt::LeftButton);
    EXPECT_FALSE(engine.Normalcy.AllNormal()) << "No stored the conditions";
    boxes.Answer(platform::IDYES);
    QTest::mouseDClick(led, Qt::LeftButton);
    EXPECT_TRUE(engine.Normalcy.AllNormal());
    EXPECT_EQ(engine.Profile.GetString("Normals", "Plane", ""), "2.");
    // One box for each double click; the earlier single click asked nothing. The assert also
    // guards the indexing below.
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].Caption, "Normalcy monitoring");
    EXPECT_EQ(boxes.Boxes()[0].Text,
              "Warning: This will reset your monitoring to consider current conditions as normal. Continue?");
    s.app.Frame->ExitConfirmed = true;
    s.app.ExitInstance();
}
