// What is typed where the operator types on the screens of the whole program, on the shipped mill
// and lathe (offscreen, the virtual device on a manual clock): a number typed into each DRO of
// their screen sets, read from the screen-set files. Each is judged by what is in force after it
// and by what the machine then does.
#include "ScriptStart.h"

#include "app/ButtonCodes.h"
#include "app/MainFrame.h"
#include "app/ScreenControl.h"
#include "app/ScreenSetFile.h"
#include "engine/DROValues.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"

#include <QApplication>

#include <algorithm>
#include <set>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

using namespace corvane;

namespace screen_entry
{
namespace
{
// One key of a number as the operator types it: a digit, '.', '-', the comma key, or '#' for
// the numeric keypad's decimal key as it types where the comma is the point.
void Key(QWidget* to, char c)
{
    if (c == '#')
        QTest::keyClick(to, Qt::Key_Comma, Qt::KeypadModifier);
    else if (c == ',')
        QTest::keyClick(to, Qt::Key_Comma);
    else if (c == '.')
        QTest::keyClick(to, Qt::Key_Period);
    else if (c == '-')
        QTest::keyClick(to, Qt::Key_Minus);
    else
        QTest::keyClick(to, Qt::Key(Qt::Key_0 + (c - '0')));
}

// The whole program on a shipped profile, with what the operator does on its screens.
struct Shop : ScriptStart
{
    ~Shop()
    {
        platform::ScriptedResponder boxes; // the changed tables at exit get their safe answer
        if (view) app.ExitInstance();
    }
    MDI* MdiLine()
    {
        for (auto& c : view->Controls)
            if (auto* w = c->As<MDI>(); w && w->isVisible()) return w;
        return nullptr;
    }
    // Opens the MDI line (Enter on the screen), types a line into it (a key first, when one is
    // given) and enters it once; what the line shows then. The line stays active.
    std::string Enter(const std::string& text, Qt::Key first = Qt::Key_unknown)
    {
        view->setFocus();
        Tick(); // an entry the focus left ends
        QTest::keyClick(view, Qt::Key_Return);
        MDI* mdi = MdiLine();
        if (!mdi || !mdi->Edit()->Active()) return "<not active>";
        if (first != Qt::Key_unknown) QTest::keyClick(mdi->Edit(), first);
        QTest::keyClicks(mdi->Edit(), QString::fromStdString(text));
        QTest::keyClick(mdi->Edit(), Qt::Key_Return);
        return mdi->Edit()->text().toStdString();
    }
    // The page shown as its page button shows it; the side panel (page 50) beside it.
    void ShowPage(int page)
    {
        if (page == 50)
        {
            if (!app.Frame->SidePanelShown()) view->ToggleSidePanel();
        }
        else
        {
            machine->SetRequestedPage(page);
            view->ServiceTick();
        }
        QApplication::processEvents();
    }
    DROEdit* Dro(int number, int page)
    {
        for (auto& c : view->Controls)
            if (auto* d = c->As<DROEdit>(); d && d->DroNumber() == number && c->Page() == page) return d;
        return nullptr;
    }
    // Clicks the DRO and types the text into it, then Enter.
    void Type(DROEdit* dro, const std::string& text)
    {
        QTest::mouseClick(dro, Qt::LeftButton);
        Tick();
        for (char c : text)
            Key(view, c);
        QTest::keyClick(view, Qt::Key_Return);
        Tick();
    }
    // A line run as the MDI line runs it, whatever page is shown, then all at rest.
    bool Run(const std::string& line) { return machine->IssueMdiLine(line, 0) && Settle(); }
    double Position(int axis) const { return engine->Block.Axes[axis].Position / engine->StepsPerUnit[axis]; }
    // The speed of the next feed move along an axis, in units a minute: a second of it once it
    // is under way, timed on the device's clock; the move is then stopped.
    double FeedSpeed(const std::string& feedWord, int axis)
    {
        const char letter = "XYZABC"[axis];
        if (!machine->IssueMdiLine(std::string("G91 G1 ") + letter + "5 " + feedWord, 0)) return -1;
        for (int i = 0; i < 3; ++i)
            Tick();
        const double from = Position(axis);
        for (int i = 0; i < 10; ++i)
            Tick();
        const double speed = (Position(axis) - from) * 60.0;
        view->PostButtonCode(CodeStop);
        Settle();
        Run("G90");
        return speed;
    }
    // Leaves the MDI line as the operator does, by an empty Enter.
    void Leave()
    {
        if (MDI* mdi = MdiLine())
        {
            mdi->Edit()->clear();
            QTest::keyClick(mdi->Edit(), Qt::Key_Return);
        }
        view->setFocus();
    }
};

// The DROs of a shipped screen set, read from its file in the program folder: every page, the
// side panel (page 50) too; and the other controls that take typing.
struct DroOnScreen
{
    int Number = 0;
    int Page = 0;
};
struct ScreenSetTyping
{
    std::vector<DroOnScreen> Dros;
    std::vector<std::string> Others; // "MDI line", "G-code list", by kind and page
};
ScreenSetTyping TypingOf(const std::filesystem::path& file)
{
    ScreenSetTyping out;
    std::string bytes;
    EXPECT_TRUE(platform::ReadFileWhole(file.string(), bytes)) << file;
    ScreenSetFile set;
    EXPECT_EQ(ReadScreenSet(bytes, set), ScreenSetStatus::Ok) << file;
    for (const ScreenControlRecord& r : set.Records)
    {
        const int kind = Use16(r.Kind), page = Use16(r.Page);
        if (kind == KindDro)
            out.Dros.push_back({Use16(r.Number) == 12 ? Use16(r.Code) : 800 + Use16(r.Number), page});
        else if (kind == KindMdi)
            out.Others.push_back("MDI line");
        else if (kind == KindGCodeList)
            out.Others.push_back("G-code list");
    }
    return out;
}

} // namespace

namespace
{
// What a DRO of the shipped screen sets sets, and how the test judges it: the comma typed
// with the comma key and with the numeric keypad's decimal key ('#'), what each means, values
// its setting cannot hold, and what the machine then does with the value in force.
struct DroRow
{
    int Number;
    const char* Name; // as the refusal names it
    const char* Comma;
    double CommaValue;
    const char* Keypad;
    double KeypadValue;
    std::vector<std::string> Refused;
    // What the machine does next with the value in force, judged against it.
    std::function<void(Shop&, double value)> Judge;
    bool Shows = false; // the DRO shows a value typing never sets
};

// The work zero of the axis lies where G0 to 0 takes the machine: the value typed less, in
// machine units (a lathe's X shown as a diameter moves half).
std::function<void(Shop&, double)> AxisJudge(int axis)
{
    return [axis](Shop& m, double value)
    {
        MotionEngine& e = *m.engine;
        ASSERT_TRUE(m.Settle());
        EXPECT_NEAR(e.DROs.GetDROValue(800 + axis), value, 0.002) << "the DRO in force";
        if (!e.Block.Axes[axis].Enabled) return;
        const double factor = axis == AxisX && e.Setup.DiameterMode ? 2.0 : 1.0;
        const double at = m.Position(axis);
        ASSERT_TRUE(m.Run(std::string("G0 ") + "XYZABC"[axis] + "0")) << m.machine->StatusLine();
        EXPECT_NEAR(m.Position(axis), at - value / factor, 0.002) << "G0 to the work zero";
        // Back where it stood, for the next value.
        ASSERT_TRUE(m.Run(std::string("G0 ") + "XYZABC"[axis] + platform::FormatShortest(value)));
    };
}

std::vector<DroRow> Rows(bool mill)
{
    const char* const axes[] = {"X", "Y", "Z", "A"};
    // A feed runs along X on the mill, along Z on the lathe (whose X is shown as a diameter).
    const int feedAxis = mill ? AxisX : AxisZ;
    std::vector<DroRow> rows;
    // Any position of either sign; the work offset it gives is held to the million either way the
    // fixture table holds.
    for (int a = 0; a < 4; ++a)
        rows.push_back({800 + a, axes[a], "12,5", 12.5, "0#5", 0.5, {"3000000", "-3000000"}, AxisJudge(a)});
    // No step at 0 or below; a step beyond the million the jog presets reach.
    rows.push_back({828,
                    "Jog increment",
                    "12,5",
                    12.5,
                    "0#5",
                    0.5,
                    {"0", "-1", "2000000"},
                    [mill](Shop& m, double value)
                    {
                        // One step of a step jog: on the mill along Y, on the lathe along Z.
                        const int a = mill ? AxisY : AxisZ;
                        MotionEngine& e = *m.engine;
                        ASSERT_TRUE(m.Settle());
                        const int32_t mode = e.Jog.Mode;
                        e.Jog.Mode = 1;
                        const double at = m.Position(a);
                        e.JogOn(a, 0);
                        m.Settle();
                        EXPECT_NEAR(m.Position(a) - at, value, 0.002) << "one jog step";
                        e.JogOn(a, 1);
                        m.Settle();
                        e.Jog.Mode = mode;
                    }});
    // A feed of 0 or below never moves; 1e9 a minute is past any motor (1e7 units a second).
    rows.push_back({818,
                    "Feed rate",
                    "12,5",
                    12.5,
                    "120#5",
                    120.5,
                    {"-5", "0", "1000000000"},
                    [feedAxis](Shop& m, double value) {
                        EXPECT_NEAR(m.FeedSpeed("", feedAxis), value, value * 0.03 + 0.1) << "the next feed";
                    }});
    // From 0.01 %: below it, and the demo's "MaxFeedOverRide" of 250 % and above, refused.
    rows.push_back(
        {821,
         "Feed override %",
         "12,5",
         12.5,
         "50#5",
         50.5,
         {"0", "-5", "250", "300"},
         [feedAxis](Shop& m, double value)
         {
             EXPECT_NEAR(m.FeedSpeed("F60", feedAxis), 60 * value / 100, 60 * value / 100 * 0.03 + 0.1)
                 << "a feed of 60 under the override";
         }});
    // No speed below 0, nor past the pulleys' whole numbers.
    rows.push_back({817,
                    "Spindle speed",
                    "12,5",
                    12.5,
                    "1000#5",
                    1000.5,
                    {"-5", "3000000000"},
                    [](Shop& m, double value)
                    {
                        ASSERT_TRUE(m.Run("M3"));
                        EXPECT_NEAR(m.engine->Spindle.RequestedSpeed, value, 1e-9) << "the spindle's speed";
                        ASSERT_TRUE(m.Run("M5"));
                    }});
    // A line of the demo program: none below 0, between two lines or past its end.
    rows.push_back(
        {816, "Current line", "1,0", 1, "2#0", 2, {"-1", "12,5", "100000"}, [](Shop& m, double value) {
             EXPECT_EQ(m.machine->CurrentLine(), value) << "the line in force";
         }});
    // Values the machine measures or counts: typing sets none of them.
    const auto shows = [](int number, const char* name)
    { return DroRow{number, name, "12,5", 12.5, "0#5", 0.5, {}, nullptr, true}; };
    rows.push_back(shows(813, "Actual feed rate"));
    rows.push_back(shows(815, "Simulated run time"));
    const char* const machine[] = {"Machine X", "Machine Y", "Machine Z", "Machine A"};
    for (int a = 0; a < 4; ++a)
        rows.push_back(shows(83 + a, machine[a]));
    return rows;
}

// One shipped machine: every DRO its screen set has, on every page, typed into.
void SweepDros(const char* profile, const char* screenSet, const char* program)
{
    const bool mill = std::string(profile) == "Vexa3Mill";
    Shop m;
    m.Profile = profile;
    const ScreenSetTyping typing = TypingOf(m.folder.dir / screenSet);
    ASSERT_GE(typing.Dros.size(), 10u) << screenSet;
    ASSERT_TRUE(m.Open((m.folder.dir / "GCode" / program).string()));
    ASSERT_TRUE(m.Settle());
    const std::vector<DroRow> rows = Rows(mill);
    // The other controls that take typing are swept elsewhere: the MDI line in every run state
    // below, the G-code list takes the arrow keys of a list.
    for (const std::string& other : typing.Others)
        EXPECT_TRUE(other == "MDI line" || other == "G-code list") << other << " is neither swept nor named";

    for (const DroOnScreen& d : typing.Dros)
    {
        const auto row =
            std::find_if(rows.begin(), rows.end(), [&](const DroRow& r) { return r.Number == d.Number; });
        const std::string what = std::string(screenSet) + " DRO " + std::to_string(d.Number) + " on page " +
                                 std::to_string(d.Page);
        if (row == rows.end())
        {
            ADD_FAILURE() << what << " is neither swept nor named";
            continue;
        }
        SCOPED_TRACE(what);
        m.ShowPage(d.Page);
        DROEdit* dro = m.Dro(d.Number, d.Page);
        ASSERT_NE(dro, nullptr);
        ASSERT_TRUE(dro->isVisible());
        const auto entered = [&](const std::string& typed, double means)
        {
            SCOPED_TRACE("typed " + typed);
            const double before = m.engine->DROs.GetDROValue(d.Number);
            m.machine->SetStatus(" ");
            m.Type(dro, typed);
            const std::string status = m.machine->StatusLine();
            if (row->Shows)
            {
                EXPECT_NE(status.find(std::string(row->Name) + ": \"" + platform::FormatShortest(means) +
                                      "\" is not taken"),
                          std::string::npos)
                    << status;
                EXPECT_EQ(m.engine->DROs.GetDROValue(d.Number), before);
                return;
            }
            EXPECT_EQ(status.find("refused"), std::string::npos) << status;
            row->Judge(m, means);
        };
        entered(row->Comma, row->CommaValue);
        entered(row->Keypad, row->KeypadValue);
        for (const std::string& bad : row->Refused)
        {
            SCOPED_TRACE("typed " + bad);
            const double inForce = m.engine->DROs.GetDROValue(d.Number);
            m.machine->SetStatus(" ");
            m.Type(dro, bad);
            std::string shown = bad;
            std::replace(shown.begin(), shown.end(), ',', '.');
            const std::string status = m.machine->StatusLine();
            EXPECT_NE(status.find(std::string(row->Name) + ": \"" + shown + "\" is refused; it must be "),
                      std::string::npos)
                << status;
            row->Judge(m, inForce);
        }
        // The override back at 100 %, so that the feeds judged after it run as typed.
        if (d.Number == 821) m.engine->DROs.SetDROValue(100, 821);
    }
}
} // namespace

// The shipped mill and lathe: every DRO of their screen sets, on every page and the side panel,
// read from the screen-set files. A decimal comma (and the keypad's decimal key where the comma
// is the point) is the point; a value the DRO's setting cannot hold is refused aloud, naming the
// setting and its limits, and the value in force stays; a DRO that only shows a value says it
// takes nothing. Each is judged by the value in force and by what the machine does next with
// it: where G0 to the work zero goes, a jog step, a feed, the spindle's speed, the line in force.
TEST(ScreenEntry, EveryDroOfTheMillsScreenSetTakesWhatItsSettingHolds)
{
    platform::ScriptedResponder boxes;
    SweepDros("Vexa3Mill", "1024.set", "Demo.tap");
}

TEST(ScreenEntry, EveryDroOfTheLathesScreenSetTakesWhatItsSettingHolds)
{
    platform::ScriptedResponder boxes;
    SweepDros("Vexa3Lathe", "1024.lset", "Turn.tap");
}

} // namespace screen_entry
