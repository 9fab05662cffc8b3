// Screen LEDs: the two frames of a picture file, the stock pictures, blinking and
// repaints, read back from the pixels of the widget's grab.
#include "app/EmergButton.h"
#include "app/GCodeList.h"
#include "app/ScreenLed.h"
#include "app/Vexa4View.h"
#include "ScriptedView.h"
#include "UiTestSupport.h"

#include "platform/core/Files.h"

#include <QScrollBar>
#include <QtTest/QTest>

#include <cstdlib>
#include <gtest/gtest.h>

using namespace corvane;

namespace
{
class PictureWidgets : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        view = ShowScriptedView(folder, machine, 400, 300);
        std::filesystem::create_directories(folder.dir / "Bitmaps");
    }
    // Two frames side by side (red off, green on), drawn by ImageMagick.
    void Picture(const std::string& name, const std::string& extra)
    {
        const std::string path = (folder.dir / "Bitmaps" / name).string();
        const std::string cmd = "convert -size 32x32 xc:red xc:lime " + extra + " +append BMP3:" + path;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    template <class T = ScreenLed> T* Load(std::vector<ScreenControlRecord> records)
    {
        ScreenSetFile f;
        f.Records = std::move(records);
        platform::WriteFileWhole((folder.dir / "led.set").string(), WriteScreenSet(f));
        EXPECT_TRUE(view->LoadScreenSet("led.set"));
        view->ServiceTick();
        return view->Controls.at(0)->As<T>();
    }
    static ScreenControlRecord Led(int number, int code, const std::string& picture = "None")
    {
        ScreenControlRecord r;
        r.Kind = KindLed;
        r.Page = 1;
        r.Rect = {10, 10, 42, 42};
        r.Number = number;
        r.Code = code;
        r.PictureFile = picture;
        return r;
    }
    static QRgb Centre(QWidget* led) { return led->grab().toImage().pixel(16, 16); }

    ScratchProgramFolder folder{"leds"};
    FakeMachine* machine = nullptr;
    std::unique_ptr<CVexa4View> view;
};
} // namespace

// The left half is the off picture and the right half the on picture, of an even and
// of an odd width; the screen number below 56 stands for code 800 + number.
TEST_F(PictureWidgets, FramesOfEvenAndOddPictures)
{
    Picture("even.bmp", "");
    Picture("odd.bmp", "-size 1x32 xc:blue");
    for (const char* name : {"even.bmp", "odd.bmp"})
    {
        ScreenLed* led = Load({Led(23, 5, name)});
        ASSERT_TRUE(led);
        EXPECT_TRUE(led->HasOwnPicture()) << name;
        EXPECT_EQ(view->Controls[0]->Record.Code, 823);
        EXPECT_EQ(view->Controls[0]->Record.Number, 56);
        machine->Leds[823] = false;
        view->ServiceTick();
        EXPECT_EQ(Centre(led), qRgb(255, 0, 0)) << name;
        machine->Leds[823] = true;
        view->ServiceTick();
        EXPECT_EQ(Centre(led), qRgb(0, 255, 0)) << name;
        // The odd column belongs to neither frame.
        const QImage on = led->grab().toImage();
        EXPECT_EQ(on.pixel(31, 16), qRgb(0, 255, 0)) << name;
    }
}

// A blinking LED that stays on shows on 3 ticks, then 4 off and 4 on, repainting every
// tick; a steady one repaints once.
TEST_F(PictureWidgets, BlinkAndRepaints)
{
    auto blinking = Led(60, 120);
    blinking.Reserved = 1;
    ScreenLed* led = Load({blinking});
    ASSERT_TRUE(led);
    machine->Leds[120] = true;
    std::string seen;
    const int before = led->Repaints();
    for (int i = 0; i < 11; ++i)
    {
        view->ServiceTick();
        seen += led->Shown() ? '1' : '0';
    }
    EXPECT_EQ(seen, "11100001111");
    EXPECT_EQ(led->Repaints() - before, 11);

    led = Load({Led(60, 121)});
    machine->Leds[121] = true;
    const int steady = led->Repaints();
    for (int i = 0; i < 5; ++i)
        view->ServiceTick();
    EXPECT_EQ(led->Repaints() - steady, 1);
}

// The stock colours: the last stock file loaded wins, a missing one leaves no picture,
// and a missing own picture keeps the stock pictures.
TEST_F(PictureWidgets, StockPictures)
{
    auto red = Led(60, 121, "nothere.bmp");
    red.LedColour = 1;
    ScreenLed* led = Load({red});
    ASSERT_TRUE(led);
    EXPECT_FALSE(led->HasOwnPicture());
    EXPECT_FALSE(led->OffPicture().isNull());

    std::filesystem::remove(folder.dir / "LegacyRed.bmp");
    led = Load({red});
    EXPECT_TRUE(led->OffPicture().isNull());
    machine->Leds[121] = true;
    view->ServiceTick(); // draws nothing, fails nothing
}

// Emergency buttons: "Basic.bmp" is two frames (released left, pressed right),
// "StartAsi.bmp" one picture shrunk while pressed; a Y jog stops at the release.
TEST_F(PictureWidgets, EmergencyButtons)
{
    Picture("Basic.bmp", "");
    Picture("StartAsi.bmp", "");
    ScreenControlRecord r = Led(0, 309, "Basic.bmp");
    r.Kind = KindEmergency;
    r.Number = CodeOem;
    EmergButton* b = Load<EmergButton>({r});
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->HasPicture());
    EXPECT_TRUE(b->TwoFrame());
    EXPECT_EQ(Centre(b), qRgb(255, 0, 0));
    machine->Calls.clear();
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(Centre(b), qRgb(0, 255, 0));
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(Centre(b), qRgb(255, 0, 0));
    EXPECT_EQ(machine->Calls, (std::vector<std::string>{"JogOff 1"}));

    r.PictureFile = "StartAsi.bmp";
    r.Code = 315; // not a jog: nothing at the release
    b = Load<EmergButton>({r});
    EXPECT_FALSE(b->TwoFrame());
    machine->Calls.clear();
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(16, 16));
    const QImage pressed = b->grab().toImage();
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_NE(pressed.pixel(1, 16), b->grab().toImage().pixel(1, 16)); // shrunk by 3 pixels
    for (const std::string& call : machine->Calls)
        EXPECT_EQ(call.find("JogOff"), std::string::npos) << call;

    // Without a picture it is an invisible area that still runs its code.
    r.PictureFile = "None";
    r.Number = CodeReset;
    b = Load<EmergButton>({r});
    EXPECT_FALSE(b->HasPicture());
    machine->Calls.clear();
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(machine->Calls, (std::vector<std::string>{"Reset"}));
    EXPECT_EQ(b->FlashCount(), 0);
}

// The G-code list: N rows around the list line with the line on the white band, line
// numbers after a double click, the thumb in proportion to the program.
TEST_F(PictureWidgets, GCodeList)
{
    for (int i = 0; i < 100; ++i)
        machine->Program.push_back("N" + std::to_string(i) + " G1 X" + std::to_string(i));
    machine->Program[12] = "G1 X1";
    ScreenControlRecord r = Led(0, 10);
    r.Kind = KindGCodeList;
    r.Rect = {0, 0, 300, 220};
    machine->Dros[816] = 50;
    CGodeList* list = Load<CGodeList>({r});
    ASSERT_TRUE(list);
    EXPECT_EQ(list->N(), 10);
    for (int row = 0; row <= 10; ++row)
        EXPECT_EQ(list->RowText(row).toStdString(), machine->Program[size_t(45 + row)]) << row;
    const QImage shot = list->grab().toImage();
    const int x = list->width() - list->ScrollBar()->width() - 3;
    EXPECT_EQ(shot.pixel(x, 5 * 22 + 1), qRgb(255, 255, 255)); // the band
    EXPECT_NE(shot.pixel(x, 4 * 22 + 1), qRgb(255, 255, 255));

    machine->Dros[816] = 12;
    view->ServiceTick();
    QTest::mouseDClick(list, Qt::LeftButton, {}, QPoint(10, 10));
    view->ServiceTick();
    EXPECT_EQ(list->RowText(5).toStdString(), "12:G1 X1");

    machine->Program.resize(2000, "G0");
    machine->ListRefresh = true;
    view->ServiceTick();
    list->ScrollBar()->setSliderPosition(15000);
    list->ScrollBar()->triggerAction(QAbstractSlider::SliderMove);
    EXPECT_EQ(machine->Dros[816], 1000);
    EXPECT_EQ(list->ShownLine(), 1000);

    // A line beyond the program is held to its end; without a program the thumb rests.
    machine->Dros[816] = 5000;
    view->ServiceTick();
    EXPECT_EQ(list->ShownLine(), 2000);
    machine->Program.clear();
    machine->ListRefresh = true;
    view->ServiceTick();
    EXPECT_EQ(list->ScrollBar()->value(), 0);
    EXPECT_EQ(list->RowText(5).toStdString(), "   ");

    r.Code = 200; // held to 79 rows
    EXPECT_EQ(Load<CGodeList>({r})->N(), 79);
}

// A restart with "Locked" 1 comes up locked; the master password releases it.
TEST_F(PictureWidgets, OperatorLockSurvivesARestart)
{
    auto m = std::make_unique<FakeMachine>();
    m->Settings["Locked"] = "1";
    m->Settings["Password"] = "abc";
    FakeMachine* fake = m.get();
    CVexa4View restarted(std::move(m), folder.Path());
    EXPECT_TRUE(restarted.Locked);
    restarted.AskPassword = [](const std::string& start) -> std::optional<std::string>
    { return start.empty() ? std::optional<std::string>("Pelk7Worn") : std::nullopt; };
    EXPECT_TRUE(restarted.SetLock(false));
    EXPECT_FALSE(restarted.Locked);
    EXPECT_EQ(fake->Settings["Locked"], "0");
    EXPECT_EQ(fake->Settings["Password"], "abc");
}
