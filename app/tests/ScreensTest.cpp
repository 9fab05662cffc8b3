#include "platform/core/MessageLibrary.h"
#include "app/Vexa4View.h"
#include "FakeMachine.h"
#include "UiTestSupport.h"

#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"

#include <QtTest/QTest>

#include <cmath>
#include <gtest/gtest.h>

using namespace corvane;

namespace
{

ScreenControlRecord Control(int kind, int page, ScreenRect rect, int number = 0)
{
    ScreenControlRecord r;
    r.Kind = kind;
    r.Page = page;
    r.Rect = rect;
    r.Number = number;
    return r;
}

class ScreensTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        TestApp();
        platform::Messages().Bind(std::string(CORVANE_PROGRAM_DIR) + "/" + platform::MessageLibraryFile);
        auto m = std::make_unique<FakeMachine>();
        machine = m.get();
        view = std::make_unique<CVexa4View>(std::move(m), folder.Path());
        view->resize(1024, 768);
        view->show();
    }
    void WriteSet(const std::string& name, const ScreenSetFile& f, size_t cut = 0)
    {
        std::string bytes = WriteScreenSet(f);
        if (cut) bytes.resize(bytes.size() - cut);
        platform::WriteFileWhole((folder.dir / name).string(), bytes);
    }
    // The tick shows the page that a load or a page button requested.
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            view->ServiceTick();
    }
    template <class T> T* Widget(int index) { return view->Controls.at(size_t(index))->As<T>(); }

    ScratchProgramFolder folder{"screens"};
    FakeMachine* machine = nullptr;
    std::unique_ptr<CVexa4View> view;
    platform::ScriptedResponder boxes;
};

} // namespace

TEST_F(ScreensTest, DefaultScreenSetMakesEveryControlOnItsPage)
{
    view->OnInitialUpdate(false);
    view->OnInitialUpdate(false); // a second first update does nothing
    Tick();
    ScreenSetFile file;
    std::string bytes;
    platform::ReadFileWhole((folder.dir / "1024.set").string(), bytes);
    ASSERT_EQ(ReadScreenSet(bytes, file), ScreenSetStatus::Ok);
    ASSERT_EQ(view->Controls.size(), file.Records.size());
    EXPECT_EQ(machine->Settings["Layout"], "1024.set");
    EXPECT_EQ(machine->Settings["Profile"], "Vexa3Mill");
    EXPECT_EQ(machine->CurrentPage, 1);
    for (auto& c : view->Controls)
    {
        ASSERT_TRUE(c->Widget) << c->Kind();
        EXPECT_EQ(c->Widget->isVisible(), c->Page() == 0 || c->Page() == 1)
            << c->Widget->objectName().toStdString();
        EXPECT_GE(c->Widget->objectName().toInt(), 8000);
    }

    // The Diagnostics page button: page 2 shows, page 1 goes, page 0 stays.
    ScreenControl* pageButton = nullptr;
    for (auto& c : view->Controls)
        if (c->Kind() == KindButton && c->Number() == CodeOem && c->Code() == 2) pageButton = c.get();
    ASSERT_NE(pageButton, nullptr);
    QTest::mouseClick(pageButton->Widget, Qt::LeftButton);
    Tick();
    EXPECT_EQ(machine->CurrentPage, 2);
    for (auto& c : view->Controls)
        EXPECT_EQ(c->Widget->isVisible(), c->Page() == 0 || c->Page() == 2);
    EXPECT_EQ(pageButton->As<Vexa1Button>()->TextColour, QColor(0, 0, 255)); // its page is shown
}

TEST_F(ScreensTest, RefreshShowsDroValuesAndLabelsEveryTick)
{
    view->OnInitialUpdate(false);
    Tick();
    machine->Dros[800] = 12.5;
    machine->Dros[85] = -3.25;
    machine->SetStatus("Hello machinist");
    machine->File = "/tmp/part.tap";
    Tick();
    DROEdit* x = nullptr;
    DROEdit* zMachine = nullptr;
    Labels* status = nullptr;
    Labels* file = nullptr;
    for (auto& c : view->Controls)
    {
        if (auto* d = c->As<DROEdit>())
        {
            if (d->DroNumber() == 800) x = d;
            if (d->DroNumber() == 85) zMachine = d;
        }
        if (auto* l = c->As<Labels>())
        {
            if (c->Record.LabelText == "Error") status = l;
            if (c->Record.LabelText == "File") file = l;
        }
    }
    ASSERT_TRUE(x && zMachine && status && file);
    EXPECT_EQ(x->Text(), "+12.5000");
    EXPECT_EQ(zMachine->Text(), "-3.2500");
    EXPECT_EQ(status->Text(), "Hello machinist");
    EXPECT_EQ(machine->Logged.back(), "Hello machinist");
    EXPECT_EQ(file->Text(), "/tmp/part.tap");
    machine->Dros[800] = 1.0;
    Tick();
    EXPECT_EQ(x->Text(), "+1.0000");

    // While a dialog is open nothing is refreshed and no page changes.
    machine->Dialog = true;
    machine->Dros[800] = 2.0;
    machine->Requested = 2;
    Tick();
    EXPECT_EQ(x->Text(), "+1.0000");
    EXPECT_EQ(machine->CurrentPage, 1);
    machine->Dialog = false;
    Tick();
    EXPECT_EQ(machine->CurrentPage, 2);
}

TEST_F(ScreensTest, ButtonsRunTheirCodesWithFacesAndFittedFonts)
{
    view->OnInitialUpdate(false);
    Tick();
    Vexa1Button* cycleStart = nullptr;
    for (auto& c : view->Controls)
        if (auto* b = c->As<Vexa1Button>(); b && b->Command.FunctionCode == CodeCycleStart) cycleStart = b;
    ASSERT_NE(cycleStart, nullptr);
    EXPECT_TRUE(cycleStart->Face(FaceNormal).IsValid());
    EXPECT_EQ(cycleStart->Face(FaceNormal).Width(), cycleStart->width());
    QTest::mouseClick(cycleStart, Qt::LeftButton);
    EXPECT_EQ(machine->Calls, std::vector<std::string>{"CycleStart"});
    QTest::mouseClick(cycleStart, Qt::RightButton);
    EXPECT_EQ(machine->Calls.back(), "Help 6000");

    // Font fitting: a label twice as wide as 85 % of the button gets 8; an empty one 16.
    EXPECT_EQ(FitButtonFontSize(100, 170), 8);
    EXPECT_EQ(FitButtonFontSize(100, 10), 16);
    EXPECT_EQ(FitButtonFontSize(0, 10), 16);
    EXPECT_EQ(FitButtonFontSize(100, 0), 16);

    // Script-edit blink: black on the third tick, white on the sixth.
    Vexa1Button* script = nullptr;
    for (auto& c : view->Controls)
        if (auto* b = c->As<Vexa1Button>(); b && b->Command.FunctionCode == CodeScript) script = b;
    ASSERT_NE(script, nullptr);
    view->Context().Buttons.ScriptEditMode = true;
    script->TextColour = Qt::red;
    for (int i = 0; i < 2; ++i)
        script->Update();
    EXPECT_EQ(script->TextColour, QColor(Qt::red));
    script->Update();
    EXPECT_EQ(script->TextColour, QColor(Qt::black));
    for (int i = 0; i < 3; ++i)
        script->Update();
    EXPECT_EQ(script->TextColour, QColor(Qt::white));

    // Posted codes from another thread reach the machine on the UI thread.
    std::thread([&] { view->PostButtonCode(CodeFeedHold); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(machine->Calls.back(), "FeedHold");
}

TEST_F(ScreensTest, ReloadClearsPointersIntoTheOldScreenSet)
{
    view->OnInitialUpdate(false);
    Tick();
    Vexa1Button* script = nullptr;
    for (auto& c : view->Controls)
        if (auto* b = c->As<Vexa1Button>(); b && b->Command.FunctionCode == CodeScript) script = b;
    ASSERT_NE(script, nullptr);
    script->RunButtonCode();
    EXPECT_EQ(machine->EditedButton, &script->Command);
    ASSERT_TRUE(view->LoadScreenSet("1024.set"));
    EXPECT_EQ(machine->EditedButton, nullptr);
    EXPECT_EQ(view->Context().Buttons.CurrentButton, nullptr);
}

TEST_F(ScreensTest, LoaderKeepsGoodControlsAndRefusesBrokenFiles)
{
    ScreenSetFile f;
    f.Records = {Control(KindLabel, 1, {0, 0, 100, 20}), Control(KindButton, 1, {-20, 0, 100, 50}),
                 Control(KindDro, 65535, {0, 30, 100, 60}), Control(2, 1, {0, 70, 100, 90}),
                 Control(KindButton, 3, {0, 100, 100, 130})};
    f.Records[4].Code = 103; // a jog page
    f.Records[0].CodeText = "xx G0X201G90";
    f.Records[0].Caption = "pw";
    f.Records[2].Page = -1;
    f.Colours[0] = ScreenRgb(1, 2, 3);
    WriteSet("three.set", f);
    ASSERT_TRUE(view->LoadScreenSet("three.set"));
    Tick();
    ASSERT_EQ(view->Controls.size(), 4u); // the rectangle left of -15 is left out
    EXPECT_EQ(view->Controls[1]->Page(), 65535);
    EXPECT_FALSE(view->Controls[1]->Widget->isVisible());
    EXPECT_FALSE(view->Controls[2]->Widget); // kind 2 makes no widget
    EXPECT_EQ(view->JogPages[3], 1);
    EXPECT_TRUE(view->Context().Buttons.ScriptEditLocked);
    EXPECT_EQ(view->Context().Buttons.ScriptEditPassword, "pw");
    EXPECT_EQ(view->Context().Colours[0], ScreenRgb(1, 2, 3));
    EXPECT_FALSE(machine->Dialog);

    // Colours cut short: the controls stay and message 212 goes to the status line.
    WriteSet("short.set", f, 36);
    ASSERT_TRUE(view->LoadScreenSet("short.set"));
    EXPECT_EQ(view->Controls.size(), 4u);
    EXPECT_EQ(machine->Status, platform::Messages().Text(212));

    // Broken files: nothing loaded, the dialog flag cleared, no crash.
    WriteSet("cut.set", f, 150);
    EXPECT_FALSE(view->LoadScreenSet("cut.set"));
    EXPECT_TRUE(view->Controls.empty());
    EXPECT_FALSE(machine->Dialog);
    for (int32_t count : {0, 2001})
    {
        std::string bytes(reinterpret_cast<const char*>(&count), 4);
        platform::WriteFileWhole((folder.dir / "count.set").string(), bytes);
        EXPECT_FALSE(view->LoadScreenSet("count.set"));
        EXPECT_TRUE(view->Controls.empty());
    }
    EXPECT_FALSE(view->LoadScreenSet("missing.set"));
    EXPECT_FALSE(view->LoadScreenSet("x.swf"));
    EXPECT_EQ(boxes.Texts().back(), " Error in Flash subsystems. ");
    EXPECT_FALSE(machine->Dialog);

    // A lathe screen set switches the machine to lathe mode and the XZ plane.
    WriteSet("turn.lset", f);
    EXPECT_TRUE(view->LoadScreenSet("turn.lset"));
    EXPECT_FALSE(machine->Mill);
    EXPECT_EQ(machine->Plane, 3);
}

TEST_F(ScreensTest, DroEntryTypesAndCommits)
{
    ScreenSetFile f;
    f.Records = {Control(KindDro, 1, {0, 0, 200, 40}, 0)};
    WriteSet("dro.set", f);
    ASSERT_TRUE(view->LoadScreenSet("dro.set"));
    Tick();
    ScreenControl& c = *view->Controls[0];
    auto* dro = c.As<DROEdit>();
    ASSERT_NE(dro, nullptr);
    EXPECT_EQ(dro->DroNumber(), 800);
    QTest::mouseClick(dro, Qt::LeftButton);
    Tick();
    EXPECT_TRUE(view->EntryActive);
    EXPECT_EQ(view->EntryControl, &c);
    for (char ch : std::string("-12.56789"))
        dro->KeyChar(ch);
    EXPECT_NEAR(dro->Value(), -12.5678, 1e-9);
    EXPECT_EQ(dro->Text(), "-12.5678");
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_NEAR(machine->Dros[800], -12.5678, 1e-9);
    Tick();
    EXPECT_FALSE(dro->InEntry());
    // Enter with nothing typed writes nothing.
    machine->Calls.clear();
    dro->BeginEntry();
    dro->KeyChar('\r');
    EXPECT_TRUE(machine->Calls.empty());
}

TEST_F(ScreensTest, LabelKeywords)
{
    machine->Tickers[3] = "XYZ";
    struct Case
    {
        const char* text;
        const char* shown;
    } cases[] = {
        {"Spindle Speed", "Spindle Speed"}, {"COSYS", "G54"}, {"MyDesc", ""}, {"UNITREVMIN", "MM's/ Min "},
        {"Ticker300", "Ticker Error"},      {"INMM", "mm's"}, {"MDI", "MDI"}, {"Profile", "Vexa3Mill"}};
    for (const auto& c : cases)
    {
        Labels l(view->Context(), nullptr);
        l.SetCode(c.text);
        EXPECT_EQ(l.Text().toStdString(), c.shown) << c.text;
    }
    Labels plain(view->Context(), nullptr);
    plain.SetCode("Spindle Speed");
    EXPECT_FALSE(plain.IsLive());

    Labels cosys(view->Context(), nullptr);
    cosys.SetCode("COSYS");
    for (auto [origin, shown] : {std::pair{6, "G59"}, std::pair{7, "G59P7"}, std::pair{0, "G53"}})
    {
        machine->Origin = origin;
        cosys.Update();
        EXPECT_EQ(cosys.Text().toStdString(), shown);
    }

    Labels ticker(view->Context(), nullptr);
    ticker.SetCode("Ticker3");
    EXPECT_EQ(ticker.Text(), "XYZ");
    QStringList seen;
    for (int i = 0; i < 4; ++i)
    {
        ticker.Update();
        seen << ticker.Text();
    }
    EXPECT_EQ(seen, (QStringList{"YZ", "Z", "", "XYZ"}));

    Labels feed(view->Context(), nullptr);
    feed.SetCode("UNITREVMIN");
    machine->UnitsValue = 1;
    machine->Feed = 1;
    feed.Update();
    EXPECT_EQ(feed.Text(), "Inches/ Rev");

    Labels tool(view->Context(), nullptr);
    tool.SetCode("TOOLDESC");
    machine->Tool = 300;
    tool.Update();
    EXPECT_EQ(machine->Tool, 0);
    EXPECT_EQ(tool.Text(), "Tool 0");
}

TEST_F(ScreensTest, StatusLabelLogsRepeatsAndBlinks)
{
    ResetStatusLabelState();
    Labels status(view->Context(), nullptr);
    status.SetCode("Error");
    EXPECT_EQ(status.Text(), "No Errors Detected");
    machine->SetStatus("Limit switch");
    status.Update();
    EXPECT_EQ(status.Text(), "Limit switch");
    EXPECT_EQ(machine->Logged, std::vector<std::string>{"Limit switch"});
    int redTicks = 0;
    for (int i = 0; i < 30; ++i)
    {
        status.Update();
        redTicks += status.IsRed();
    }
    EXPECT_GT(redTicks, 0);
    EXPECT_FALSE(status.IsRed()); // blinking ends after about two seconds
    // The same text set again counts as new: logged again.
    machine->SetStatus("Limit switch");
    status.Update();
    status.Update();
    EXPECT_EQ(machine->Logged.size(), 2u);
    machine->ClearStatus = true;
    status.Update();
    EXPECT_EQ(machine->Status, " ");
}
