#include "platform/core/MessageLibrary.h"
#include "app/Vexa4View.h"
#include "ScriptedView.h"
#include "UiTestSupport.h"

#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"

#include <QtTest/QTest>

#include <cmath>
#include <gtest/gtest.h>

using namespace corvane;

namespace corvane
{
void PrintTo(const ScreenRect& r, std::ostream* os)
{
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
} // namespace corvane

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
        view = ShowScriptedView(folder, machine, 1024, 768);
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
            if (d->DroNumber() == 800 && c->Record.Page == 1) x = d;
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

    // Broken files: nothing loaded, the dialog flag cleared, no crash; the status line
    // names the file and the fault, and "Layout" keeps naming the last good set.
    WriteSet("cut.set", f, 150);
    std::string count0(4, '\0'), count2001("\xD1\x07\0\0", 4);
    platform::WriteFileWhole((folder.dir / "count0.set").string(), count0);
    platform::WriteFileWhole((folder.dir / "count2001.set").string(), count2001);
    platform::WriteFileWhole((folder.dir / "empty.set").string(), "");
    platform::WriteFileWhole((folder.dir / "text.set").string(), "G0 X10\nG1 Y20\n");
    std::filesystem::create_directory(folder.dir / "folder.set");
    struct Broken
    {
        const char* file;
        const char* reason;
    } broken[] = {
        {"cut.set", "the file is cut short or damaged inside its control records"},
        {"count0.set", "it is not a screen-set file (the control count is not 1 to 2000)"},
        {"count2001.set", "it is not a screen-set file (the control count is not 1 to 2000)"},
        {"text.set", "it is not a screen-set file (the control count is not 1 to 2000)"},
        {"empty.set", "the file is empty"},
        {"missing.set", "the file does not exist"},
        {"folder.set", "it is not a regular file"},
    };
    for (const auto& b : broken)
    {
        EXPECT_FALSE(view->LoadScreenSet(b.file)) << b.file;
        EXPECT_TRUE(view->Controls.empty()) << b.file;
        EXPECT_FALSE(machine->Dialog) << b.file;
        const std::string said =
            "Screen set \"" + std::string(b.file) + "\" was not loaded: " + b.reason + ".";
        EXPECT_EQ(machine->Status, said);
        EXPECT_EQ(view->LoadError.toStdString(), said);
        EXPECT_EQ(machine->Settings["Layout"], "short.set") << b.file;
    }
    EXPECT_TRUE(boxes.Texts().empty()); // after the start-up nothing pops up
    EXPECT_FALSE(view->LoadScreenSet("x.swf"));
    EXPECT_EQ(boxes.Texts().back(), " Error in Flash subsystems. ");
    EXPECT_FALSE(machine->Dialog);

    // A lathe screen set switches the machine to lathe mode and the XZ plane; every
    // load reads the jog increments again.
    const int reloads = machine->JogIncrementLoads;
    WriteSet("turn.lset", f);
    EXPECT_TRUE(view->LoadScreenSet("turn.lset"));
    EXPECT_TRUE(view->LoadError.isEmpty());
    EXPECT_FALSE(machine->Mill);
    EXPECT_EQ(machine->Plane, 3);
    EXPECT_EQ(machine->JogIncrementLoads, reloads + 1);
    EXPECT_EQ(machine->Settings["Layout"], "turn.lset");
}

// A set that does not load at start-up says so in a message box, and the empty
// screen keeps saying it.
TEST_F(ScreensTest, StartUpWithABrokenScreenSetSaysWhich)
{
    platform::WriteFileWhole((folder.dir / "garbage.set").string(), std::string(5000, '\x7f'));
    machine->Settings["Layout"] = "garbage.set";
    view->OnInitialUpdate(false);
    EXPECT_TRUE(view->Controls.empty());
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(
        boxes.Texts()[0],
        "Screen set \"garbage.set\" was not loaded: it is not a screen-set file (the control count is not 1 "
        "to 2000).");
    EXPECT_EQ(machine->Settings["Layout"], "garbage.set"); // the operator's choice is not rewritten
    const QImage shown = view->grab().toImage();
    bool drawn = false; // some text on the grey page
    for (int y = 0; y < shown.height() && !drawn; ++y)
        for (int x = 0; x < shown.width() && !drawn; ++x)
            drawn = shown.pixelColor(x, y) != QColor(240, 240, 240);
    EXPECT_TRUE(drawn);
    Tick(); // the main loop runs on an empty screen
}

// Rectangles no screen can show: sizes past int32 are cut to 16-bit coordinates, and
// buttons bigger than any screen, or more button area than the screens can show, get a
// plain face instead of shaded ones, so the set loads at once whatever it claims.
TEST_F(ScreensTest, HugeControlsLoadWithPlainFaces)
{
    ScreenSetFile f;
    f.Records = {Control(KindButton, 1, {10, 10, 110, 50}),
                 Control(KindButton, 1, {-15, 0, INT32_MAX, INT32_MAX}),
                 Control(KindDro, 1, {0, 60, INT32_MAX, 100})};
    for (int i = 0; i < 60; ++i)
        f.Records.push_back(Control(KindButton, 2, {0, 0, 30000, 30000 - i}));
    // Buttons of a million pixels each: the first sixteen fill the faces' budget.
    const size_t large = f.Records.size();
    for (int i = 0; i < 20; ++i)
        f.Records.push_back(Control(KindButton, 3, {0, 0, 1024, 1024}));
    WriteSet("huge.set", f);
    ASSERT_TRUE(view->LoadScreenSet("huge.set"));
    Tick();
    ASSERT_EQ(view->Controls.size(), f.Records.size());
    EXPECT_TRUE(Widget<Vexa1Button>(0)->Face(FaceNormal).IsValid());
    EXPECT_EQ(view->Controls[1]->Widget->geometry(), QRect(-15, 0, 32782, 32767));
    EXPECT_EQ(view->Controls[2]->Widget->width(), 32767);
    EXPECT_FALSE(Widget<Vexa1Button>(1)->Face(FaceNormal).IsValid());
    // Faces are made as a page first shows its buttons; plain faces paint too.
    machine->SetRequestedPage(2);
    Tick();
    EXPECT_FALSE(view->grab().toImage().isNull());
    for (size_t i = 3; i < large; ++i)
        EXPECT_FALSE(Widget<Vexa1Button>(int(i))->Face(FaceNormal).IsValid()) << i;
    machine->SetRequestedPage(3);
    Tick();
    int shaded = 0;
    for (size_t i = large; i < f.Records.size(); ++i)
        shaded += Widget<Vexa1Button>(int(i))->Face(FaceNormal).IsValid();
    EXPECT_EQ(shaded, 15); // with the small button's faces, a sixteenth would pass the budget
}

// The refresh of one control may throw: the tick ends its refresh there, and the
// next tick starts again from the first control.
TEST_F(ScreensTest, AFailingRefreshEndsTheTickOnly)
{
    ScreenSetFile f;
    f.Records = {Control(KindDro, 1, {0, 0, 200, 40}, 0), Control(KindDro, 1, {0, 50, 200, 90}, 1)};
    WriteSet("two.set", f);
    ASSERT_TRUE(view->LoadScreenSet("two.set"));
    Tick();
    machine->Dros[800] = 5.0;
    machine->Dros[801] = 6.0;
    machine->ThrowOn = 800;
    EXPECT_NO_THROW(Tick());
    EXPECT_EQ(Widget<DROEdit>(1)->Text(), "+0.0000"); // not reached this tick
    machine->ThrowOn = 0;
    Tick();
    EXPECT_EQ(Widget<DROEdit>(0)->Text(), "+5.0000");
    EXPECT_EQ(Widget<DROEdit>(1)->Text(), "+6.0000");
}

// Leaving an add-on screen writes its changed values to its ".def" file whole, puts
// the main screen's values back and switches back to the units in force before it.
TEST_F(ScreensTest, LeavingAnAddonScreenSavesItsValues)
{
    ScreenSetFile f;
    f.Records = {Control(KindDro, 1, {0, 0, 200, 40}, 0)};
    WriteSet("main.set", f);
    const std::string def = (folder.dir / "Addons" / "Probe" / "probe.set.def").string();
    std::filesystem::create_directories(folder.dir / "Addons" / "Probe");
    std::vector<UserValueRecord> main(UserValueRecords), addon(UserValueRecords);
    for (int i = 0; i < UserValueRecords; ++i)
    {
        main[size_t(i)] = {double(i), 0, "main"};
        addon[size_t(i)] = {1000.0 + i, 1, "addon"};
    }
    auto enterAddon = [&]
    {
        view->Addon.Active = true;
        view->Addon.DefPath = def;
        view->Addon.Loaded = addon;
        view->Addon.Backup = main;
        view->Addon.UnitsBefore = 0;
        machine->Values = addon;
        machine->UnitsValue = 1;
    };

    // Unchanged values: no file is written; the main values and the units come back.
    enterAddon();
    ASSERT_TRUE(view->LoadScreenSet("main.set"));
    EXPECT_FALSE(std::filesystem::exists(def));
    EXPECT_EQ(machine->Values[0], main[0]);
    EXPECT_EQ(machine->Values[199], main[199]);
    EXPECT_EQ(machine->Values[200], addon[200]); // only the first 200 go back
    EXPECT_EQ(machine->UnitsValue, 0);
    EXPECT_FALSE(view->Addon.Active);

    // Changed values are saved; a second load does not write the main values there.
    enterAddon();
    machine->Values[7].Value = 77.5;
    machine->Values[8].Label = "changed";
    const std::vector<UserValueRecord> changed = machine->Values;
    ASSERT_TRUE(view->LoadScreenSet("main.set"));
    std::string bytes;
    ASSERT_TRUE(platform::ReadFileWhole(def, bytes));
    std::vector<UserValueRecord> saved;
    ASSERT_TRUE(ReadUserValues(bytes, UserValueRecords, saved));
    EXPECT_EQ(saved, changed);
    ASSERT_TRUE(view->LoadScreenSet("main.set"));
    ASSERT_TRUE(platform::ReadFileWhole(def, bytes));
    ASSERT_TRUE(ReadUserValues(bytes, UserValueRecords, saved));
    EXPECT_EQ(saved, changed);

    // A save that fails says so instead of losing the values without a word.
    enterAddon();
    view->Addon.DefPath = (folder.dir / "no-such-folder" / "x.def").string();
    machine->Values[3].Value = -1.0;
    ASSERT_TRUE(view->LoadScreenSet("main.set"));
    EXPECT_NE(machine->Status.find("were not saved to"), std::string::npos) << machine->Status;
}

// The writer puts the designed rectangles back into the file it loaded, whole.
TEST_F(ScreensTest, SavedScreenSetLoadsBackUnchanged)
{
    ScreenSetFile f;
    f.Records = {Control(KindLabel, 1, {0, 0, 100, 20}), Control(KindDro, 1, {0, 30, 200, 60}, 2)};
    f.Records[1].Format = "%8.2f";
    f.Colours[3] = ScreenRgb(9, 8, 7);
    WriteSet("round.set", f);
    ASSERT_TRUE(view->LoadScreenSet("round.set"));
    view->Controls[1]->Rect = {0, 60, 400, 120}; // as scaling would
    ASSERT_TRUE(view->SaveScreenSet());
    std::string bytes;
    ASSERT_TRUE(platform::ReadFileWhole((folder.dir / "round.set").string(), bytes));
    EXPECT_EQ(bytes, WriteScreenSet(f));
    // No file is made where none was.
    std::filesystem::remove(folder.dir / "round.set");
    EXPECT_FALSE(view->SaveScreenSet());
    EXPECT_FALSE(std::filesystem::exists(folder.dir / "round.set"));
    EXPECT_FALSE(machine->Dialog);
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
    // The text set again unchanged, as a wait does every tick, blinks afresh but is one
    // event: one line in the log.
    int redAgain = 0;
    for (int i = 0; i < 30; ++i)
    {
        machine->SetStatus("Limit switch");
        status.Update();
        redAgain += status.IsRed();
    }
    EXPECT_EQ(machine->Logged.size(), 1u);
    EXPECT_GT(redAgain, 0);
    // After another text it is a new event again.
    machine->SetStatus("Reset");
    status.Update();
    machine->SetStatus("Limit switch");
    status.Update();
    EXPECT_EQ(machine->Logged, (std::vector<std::string>{"Limit switch", "Reset", "Limit switch"}));
    machine->ClearStatus = true;
    status.Update();
    EXPECT_EQ(machine->Status, " ");
    EXPECT_EQ(status.Text(), " ");
}

// Where a bar DRO draws its text and its level, for the sizes and levels that matter.
TEST(DroLayout, StripBarAndLevel)
{
    struct Case
    {
        int width, height;
        bool bar, digits, top, skin;
        double value;
        ScreenRect work, barArea, filled;
    } cases[] = {
        // 100 x 40 at 25 of 0..100: the strip (65 is more than 40) takes the whole height.
        {100, 40, true, true, false, false, 25, {0, 0, 100, 40}, {0, 0, 100, 0}, {0, 0, 100, 0}},
        // 40 x 200: a 26-pixel strip at the bottom, the lower quarter of 174 filled.
        {40, 200, true, true, false, false, 25, {0, 174, 40, 200}, {0, 0, 40, 174}, {0, 130, 40, 174}},
        // Text at the top: the bar below it.
        {40, 200, true, true, true, false, 100, {0, 0, 40, 26}, {0, 26, 40, 200}, {0, 26, 40, 200}},
        // No digits: no strip, the whole height is bar, 3 pixels off the right.
        {40, 200, true, false, false, true, 0, {0, 200, 37, 200}, {0, 0, 37, 200}, {0, 200, 37, 200}},
        // A skin takes 10 pixels off the right of the text.
        {120, 40, false, true, false, true, 7, {0, 0, 110, 40}, {0, 0, 110, 40}, {0, 37, 110, 40}},
        // Above the range the level reaches past the top of the bar.
        {40, 200, true, true, false, false, 150, {0, 174, 40, 200}, {0, 0, 40, 174}, {0, -87, 40, 174}},
    };
    for (const auto& c : cases)
    {
        const DroLayout l = LayOutDro(c.width, c.height, c.bar, c.digits, c.top, c.skin, c.value, 0.0, 100.0);
        const std::string at =
            std::to_string(c.width) + "x" + std::to_string(c.height) + " @" + std::to_string(c.value);
        EXPECT_EQ(l.Work, c.work) << at;
        EXPECT_EQ(l.Bar, c.barArea) << at;
        EXPECT_EQ(l.Filled, c.filled) << at;
    }
}

// A bar DRO is set by clicking and dragging in its bar, never by typing; with a skin
// the bar is drawn filled up to its level.
TEST_F(ScreensTest, BarDroDragsAndDrawsItsLevel)
{
    const QString bitmaps = folder.Path() + "/Bitmaps";
    std::filesystem::create_directories(bitmaps.toStdString());
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(bitmaps + "/level.png"));

    ScreenSetFile f;
    f.Records = {Control(KindDro, 1, {0, 0, 40, 226}, 12), Control(KindDro, 1, {50, 0, 90, 226}, 12)};
    for (auto& r : f.Records)
    {
        r.Format = "SDL0H100%5.1f";
        r.Code = 1100;
        r.LabelText = "Skinned";
        r.PictureFile = "\\level.png";
    }
    f.Records[1].PictureFile = "missing.png";
    WriteSet("bar.set", f);
    ASSERT_TRUE(view->LoadScreenSet("bar.set"));
    Tick();
    DROEdit* bar = Widget<DROEdit>(0);
    ASSERT_TRUE(bar && bar->BarMode());
    EXPECT_TRUE(bar->HasSkin());
    EXPECT_FALSE(Widget<DROEdit>(1)->HasSkin()); // a missing picture: no skin, no fuss

    // The skin takes 10 pixels off the text; the strip is 0.65 x 30 = 20 pixels.
    const DroLayout l = bar->Layout();
    ASSERT_EQ(l.Bar, (ScreenRect{0, 0, 30, 206}));
    bar->BeginEntry();
    EXPECT_FALSE(bar->InEntry());
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(5, 0));
    EXPECT_DOUBLE_EQ(machine->Dros[1100], 100.0); // the top of the bar is high
    EXPECT_TRUE(bar->Dragging());
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 103), QPointF(5, 103), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &move);
    EXPECT_DOUBLE_EQ(machine->Dros[1100], 50.0);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(5, 206));
    EXPECT_FALSE(bar->Dragging());
    QMouseEvent after(QEvent::MouseMove, QPointF(5, 150), QPointF(5, 150), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &after);
    EXPECT_DOUBLE_EQ(machine->Dros[1100], 50.0); // no drag after the release
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(5, 206));
    EXPECT_DOUBLE_EQ(machine->Dros[1100], 0.0); // the bottom is low

    // At 25 the lower quarter of the bar is red, the rest shows the DRO background.
    machine->Dros[1100] = 25.0;
    Tick();
    const QImage shot = bar->grab().toImage();
    EXPECT_EQ(shot.pixelColor(15, 200), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(15, 160), QColor(255, 0, 0));
    EXPECT_NE(shot.pixelColor(15, 150), QColor(255, 0, 0));
    EXPECT_NE(shot.pixelColor(15, 20), QColor(255, 0, 0));
}

// X and Y show rotated coordinates in red under G68 unless the machine coordinates
// are shown; DRO 2 says who moves the machine when the built-in driver does not.
TEST_F(ScreensTest, DroColoursAndDriverText)
{
    ScreenSetFile f;
    f.Records = {Control(KindDro, 1, {0, 0, 200, 40}, 0), Control(KindDro, 1, {0, 50, 200, 90}, 1),
                 Control(KindDro, 1, {0, 100, 200, 140}, 2), Control(KindDro, 1, {0, 150, 200, 190}, 12)};
    f.Records[3].Code = 2;
    f.Records[3].Format = "%6.0f";
    WriteSet("rot.set", f);
    ASSERT_TRUE(view->LoadScreenSet("rot.set"));
    Tick();
    auto red = [&]
    {
        return std::vector<bool>{Widget<DROEdit>(0)->ShowsRotated(), Widget<DROEdit>(1)->ShowsRotated(),
                                 Widget<DROEdit>(2)->ShowsRotated()};
    };
    EXPECT_EQ(red(), (std::vector<bool>{false, false, false}));
    machine->Rotation = 30.0;
    Tick();
    EXPECT_EQ(red(), (std::vector<bool>{true, true, false}));
    const QImage shot = Widget<DROEdit>(0)->grab().toImage();
    bool redText = false;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            redText = redText || shot.pixelColor(x, y) == QColor(240, 0, 0);
    EXPECT_TRUE(redText);
    machine->MachineCoords = true;
    Tick();
    EXPECT_EQ(red(), (std::vector<bool>{false, false, false}));

    DROEdit* driver = Widget<DROEdit>(3);
    machine->Dros[2] = 42.0;
    struct Case
    {
        bool builtIn, noDriver;
        const char* text;
    } cases[] = {{true, false, "    42"},
                 {false, false, "external"},
                 {true, true, "simulate"},
                 {false, true, "simulate"}};
    for (const auto& c : cases)
    {
        machine->BuiltIn = c.builtIn;
        machine->NoDriver = c.noDriver;
        Tick();
        EXPECT_EQ(driver->Text(), c.text);
    }
}
