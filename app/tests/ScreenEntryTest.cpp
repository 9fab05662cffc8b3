// What is typed where the operator types on the screens of the whole program, on the shipped mill
// and lathe (offscreen, the virtual device on a manual clock): a number typed into each DRO of
// their screen sets, read from the screen-set files, and a line typed on the MDI line in every run
// state. Each is judged by what is in force after it and by what the machine then does.
#include "ScriptStart.h"

#include "app/ButtonCodes.h"
#include "app/MainFrame.h"
#include "app/ScreenControl.h"
#include "app/ScreenSetFile.h"
#include "engine/DROValues.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"

#include <QApplication>
#include <QClipboard>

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

// The row of a DRO of the screen set, and the DRO on its page, shown; false (and a failure when
// the table has no row for it) when either is missing.
bool Shown(Shop& m, const std::vector<DroRow>& rows, const DroOnScreen& d, const std::string& what,
           const DroRow*& row, DROEdit*& dro)
{
    const auto at =
        std::find_if(rows.begin(), rows.end(), [&](const DroRow& r) { return r.Number == d.Number; });
    if (at == rows.end())
    {
        ADD_FAILURE() << what << " is neither swept nor named";
        return false;
    }
    row = &*at;
    m.ShowPage(d.Page);
    dro = m.Dro(d.Number, d.Page);
    EXPECT_NE(dro, nullptr) << what;
    return dro != nullptr;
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
        const std::string what = std::string(screenSet) + " DRO " + std::to_string(d.Number) + " on page " +
                                 std::to_string(d.Page);
        const DroRow* row = nullptr;
        DROEdit* dro = nullptr;
        if (!Shown(m, rows, d, what, row, dro)) continue;
        SCOPED_TRACE(what);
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

// ---- pasting into the DROs ----

namespace
{
// One shipped machine with its program loaded: each kind of DRO its screen set has (by DRO
// number, where it first stands), shown on its page and handed on with its row; ten kinds at least.
using DroKindSweep = std::function<void(Shop&, const DroOnScreen&, const DroRow&, DROEdit*)>;
void SweepDroKinds(const char* profile, const char* screenSet, const char* program, const DroKindSweep& each)
{
    const bool mill = std::string(profile) == "Vexa3Mill";
    Shop m;
    m.Profile = profile;
    const ScreenSetTyping typing = TypingOf(m.folder.dir / screenSet);
    ASSERT_TRUE(m.Open((m.folder.dir / "GCode" / program).string()));
    ASSERT_TRUE(m.Settle());
    const std::vector<DroRow> rows = Rows(mill);
    std::set<int> kinds;
    for (const DroOnScreen& d : typing.Dros)
    {
        if (!kinds.insert(d.Number).second) continue;
        const std::string what = std::string(screenSet) + " DRO " + std::to_string(d.Number);
        const DroRow* row = nullptr;
        DROEdit* dro = nullptr;
        if (!Shown(m, rows, d, what, row, dro)) continue;
        SCOPED_TRACE(what);
        each(m, d, *row, dro);
        // What the sweep left (a feed override) back as it found it, for the feeds judged after.
        if (d.Number == 821) m.engine->DROs.SetDROValue(100, 821);
    }
    EXPECT_GE(kinds.size(), 10u);
}

// What a DRO shows of its own: its number's value in its format, or its clock.
std::string ShownValue(Shop& m, DROEdit* dro)
{
    const int n = dro->DroNumber();
    if (n == 814 || n == 815)
        return platform::FormatClock(n == 814 ? m.machine->CycleSeconds() : m.machine->SimulatedSeconds());
    return dro->Format().Format(m.engine->DROs.GetDROValue(n));
}

// The ways an operator pastes into a DRO: Ctrl+V and Shift+Insert once it takes keys (clicked),
// and a middle click on it (the selection where the window system has one, else the clipboard).
enum class PasteWay
{
    ControlV,
    ShiftInsert,
    MiddleClick,
};
const char* const PasteWayNames[] = {"Ctrl+V", "Shift+Insert", "middle click"};

void Paste(Shop& m, DROEdit* dro, const std::string& text, PasteWay way)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QString::fromStdString(text));
    if (clipboard->supportsSelection())
        clipboard->setText(QString::fromStdString(text), QClipboard::Selection);
    if (way == PasteWay::MiddleClick)
        QTest::mouseClick(dro, Qt::MiddleButton);
    else
    {
        QTest::mouseClick(dro, Qt::LeftButton);
        m.Tick();
        if (way == PasteWay::ControlV)
            QTest::keyClick(m.view, Qt::Key_V, Qt::ControlModifier);
        else
            QTest::keyClick(m.view, Qt::Key_Insert, Qt::ShiftModifier);
    }
    m.Tick();
}

// One shipped machine: each kind of DRO its screen set has (by DRO number, where it first
// stands) pasted into, every way in turn: a number, the same with a decimal comma, and one its
// setting refuses, each entered with Enter; and text that is no number.
void SweepPastes(const char* profile, const char* screenSet, const char* program)
{
    int turn = 0;
    SweepDroKinds(
        profile, screenSet, program,
        [&](Shop& m, const DroOnScreen& d, const DroRow& r, DROEdit* dro)
        {
            const DroRow* row = &r;
            std::string good = row->Comma;
            std::replace(good.begin(), good.end(), ',', '.');
            struct Pasted
            {
                std::string text;
                double means;
                bool refused;
            };
            std::vector<Pasted> pastes = {{good, row->CommaValue, false},
                                          {row->Comma, row->CommaValue, false}};
            if (!row->Refused.empty()) pastes.push_back({row->Refused.front(), 0.0, true});
            for (const Pasted& p : pastes)
            {
                const auto way = PasteWay(turn++ % 3);
                SCOPED_TRACE("pasted \"" + p.text + "\" by " + PasteWayNames[int(way)]);
                const double before = m.engine->DROs.GetDROValue(d.Number);
                m.machine->SetStatus(" ");
                Paste(m, dro, p.text, way);
                if (row->Shows)
                {
                    // Refused as it is pasted, as typing into it is: the DRO goes on showing its value.
                    EXPECT_EQ(m.machine->StatusLine(), std::string(row->Name) + ": \"" + p.text +
                                                           "\" is not pasted; this DRO shows it, typing does "
                                                           "not set it.");
                    EXPECT_EQ(dro->Text().toStdString(), ShownValue(m, dro));
                    QTest::keyClick(m.view, Qt::Key_Return);
                    m.Tick();
                    EXPECT_EQ(m.engine->DROs.GetDROValue(d.Number), before);
                    EXPECT_EQ(dro->Text().toStdString(), ShownValue(m, dro));
                    continue;
                }
                ASSERT_TRUE(dro->InEntry()) << m.machine->StatusLine();
                QTest::keyClick(m.view, Qt::Key_Return);
                m.Tick();
                const std::string status = m.machine->StatusLine();
                if (p.refused)
                {
                    EXPECT_NE(
                        status.find(std::string(row->Name) + ": \"" + p.text + "\" is refused; it must be "),
                        std::string::npos)
                        << status;
                    row->Judge(m, before);
                }
                else
                {
                    EXPECT_EQ(status.find("refused"), std::string::npos) << status;
                    row->Judge(m, p.means);
                }
            }
            // Text that is no number: refused at once, aloud, and the DRO left as it was.
            const double before = m.engine->DROs.GetDROValue(d.Number);
            const auto way = PasteWay(turn++ % 3);
            SCOPED_TRACE(std::string("pasted \"12 mm\" by ") + PasteWayNames[int(way)]);
            m.machine->SetStatus(" ");
            Paste(m, dro, "12 mm", way);
            EXPECT_EQ(m.machine->StatusLine(),
                      std::string(row->Name) +
                          (row->Shows
                               ? ": \"12 mm\" is not pasted; this DRO shows it, typing does not set it."
                               : ": \"12 mm\" is refused; it must be a number such as -12.5 or 12,5 "
                                 "(digits, a sign before them, one decimal point). Nothing was pasted."));
            EXPECT_EQ(dro->InEntry(), way != PasteWay::MiddleClick)
                << "a refused paste leaves the entry as it was";
            QTest::keyClick(m.view, Qt::Key_Return);
            m.Tick();
            EXPECT_EQ(m.engine->DROs.GetDROValue(d.Number), before);
        });
}
} // namespace

// The shipped mill and lathe: every kind of DRO their screen sets have, pasted into by Ctrl+V,
// Shift+Insert and a middle click. A pasted number is taken as the same keys typed are, the
// decimal comma as the point, and entered with Enter under the same check: what the setting
// holds is in force and the machine does it next, what it refuses is refused aloud with the
// value in force kept; a DRO that only shows refuses it as it is pasted, as typing into it is, and
// goes on showing its value. Text that is no number is refused at once.
TEST(ScreenEntry, APasteIntoEveryDroIsTakenOrRefusedAsTypedKeysAre)
{
    platform::ScriptedResponder boxes;
    SweepPastes("Vexa3Mill", "1024.set", "Demo.tap");
    SweepPastes("Vexa3Lathe", "1024.lset", "Turn.tap");
}

// ---- how an entry ends ----

namespace
{
// The ways an entry into a DRO ends: Enter with a number the DRO takes, Enter with one it refuses
// (or any number, into a DRO that only shows), Esc, a click into another DRO, and the focus gone
// to another program's window.
enum class EntryEnd
{
    Taken,
    Refused,
    Escape,
    OtherDro,
    OtherWindow,
};
const char* const EntryEndNames[] = {"Enter, taken", "Enter, refused", "Esc", "another DRO clicked",
                                     "another window focused"};

// One shipped machine: each kind of DRO its screen set has (by DRO number, where it first stands),
// typed into and its entry ended every way; right after, it shows its own value, not what was typed.
void SweepEntryEnds(const char* profile, const char* screenSet, const char* program)
{
    TestApp();
    QWidget elsewhere;
    elsewhere.setFocusPolicy(Qt::StrongFocus);
    SweepDroKinds(profile, screenSet, program,
                  [&](Shop& m, const DroOnScreen& d, const DroRow& r, DROEdit* dro)
                  {
                      const DroRow* row = &r;
                      // Another DRO of the same page, and another program's window (above), for the focus to
                      // go to.
                      DROEdit* other = nullptr;
                      for (auto& c : m.view->Controls)
                          if (auto* o = c->As<DROEdit>(); o && o != dro && o->isVisible() && !o->BarMode())
                              other = o;
                      for (int way = 0; way < 5; ++way)
                      {
                          const auto end = EntryEnd(way);
                          if (end == EntryEnd::Taken && row->Shows) continue;
                          SCOPED_TRACE(EntryEndNames[way]);
                          // A number the DRO takes, one it refuses, and a number unlike its value for the
                          // others.
                          std::string typed = end == EntryEnd::Taken ? row->Comma : "77";
                          if (end == EntryEnd::Refused && !row->Refused.empty()) typed = row->Refused.front();
                          QTest::mouseClick(dro, Qt::LeftButton);
                          m.Tick();
                          ASSERT_TRUE(dro->InEntry());
                          for (char c : typed)
                              Key(m.view, c);
                          if (end != EntryEnd::Taken)
                          {
                              ASSERT_NE(dro->Text().toStdString(), ShownValue(m, dro))
                                  << "the typed number is shown";
                          }
                          switch (end)
                          {
                          case EntryEnd::Taken:
                          case EntryEnd::Refused:
                              QTest::keyClick(m.view, Qt::Key_Return);
                              break;
                          case EntryEnd::Escape:
                              QTest::keyClick(m.view, Qt::Key_Escape);
                              break;
                          case EntryEnd::OtherDro:
                              ASSERT_NE(other, nullptr) << "no other DRO on the page";
                              QTest::mouseClick(other, Qt::LeftButton);
                              break;
                          case EntryEnd::OtherWindow:
                              elsewhere.show();
                              elsewhere.activateWindow();
                              elsewhere.setFocus();
                              QApplication::processEvents();
                              break;
                          }
                          m.Tick();
                          EXPECT_FALSE(dro->InEntry());
                          EXPECT_EQ(dro->Text().toStdString(), ShownValue(m, dro)) << m.machine->StatusLine();
                          if (end == EntryEnd::OtherDro)
                          {
                              EXPECT_TRUE(other->InEntry());
                              QTest::keyClick(m.view, Qt::Key_Escape);
                              m.Tick();
                          }
                          if (end == EntryEnd::OtherWindow)
                          {
                              elsewhere.hide();
                              m.app.Frame->activateWindow();
                              QApplication::processEvents();
                          }
                          if (d.Number == 821) m.engine->DROs.SetDROValue(100, 821);
                      }
                  });
}
} // namespace

// The shipped mill and lathe: every kind of DRO their screen sets have, typed into and its entry
// ended by Enter (the number taken, or refused: a DRO that only shows, the Simulated time's clock
// among them, refuses every number), by Esc, by a click into another DRO and by another program's
// window taking the focus. Right after, each shows its own value (or clock), never the number
// typed.
TEST(ScreenEntry, ADroShowsItsOwnValueHoweverItsEntryEnds)
{
    platform::ScriptedResponder boxes;
    SweepEntryEnds("Vexa3Mill", "1024.set", "Demo.tap");
    SweepEntryEnds("Vexa3Lathe", "1024.lset", "Turn.tap");
}

// A paste takes the place of what was typed before it, and what it leaves to type goes on from
// it: Ctrl+V after a typed 9 gives the pasted number, and a key typed after it adds a digit. The
// MDI line keeps its own paste.
TEST(ScreenEntry, APasteTakesThePlaceOfWhatWasTyped)
{
    platform::ScriptedResponder boxes;
    Shop m;
    ASSERT_TRUE(m.Open());
    ASSERT_TRUE(m.Settle());
    m.ShowPage(1);
    DROEdit* dro = m.Dro(800, 1);
    ASSERT_NE(dro, nullptr);
    QTest::mouseClick(dro, Qt::LeftButton);
    m.Tick();
    Key(m.view, '9');
    QGuiApplication::clipboard()->setText("-1,25");
    QTest::keyClick(m.view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(dro->Text(), "-1.2500");
    Key(m.view, '5');
    EXPECT_EQ(dro->Text(), "-1.2550");
    QTest::keyClick(m.view, Qt::Key_Return);
    ASSERT_TRUE(m.Settle());
    EXPECT_NEAR(m.engine->DROs.GetDROValue(800), -1.255, 1e-9);
    // The MDI line pastes for itself, a line of any text.
    QGuiApplication::clipboard()->setText("G0 X1");
    m.Tick();
    QTest::keyClick(m.view, Qt::Key_Return);
    MDI* mdi = m.MdiLine();
    ASSERT_TRUE(mdi && mdi->Edit()->Active());
    QTest::keyClick(mdi->Edit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(mdi->Edit()->text(), "G0 X1");
    m.Leave();
}

// ---- the MDI line in every run state ----

namespace
{
// A run state the machine is put in, and what a line typed on the MDI line then does: it runs,
// or it is refused aloud, stays on the line, and Enter runs it once the way named is taken.
struct RunStateCase
{
    const char* Name;
    std::function<void(Shop&)> Into;
    bool Runs;
    const char* Says = nullptr;            // the refusal's words
    std::function<void(Shop&)> WayOn = {}; // what lets the line run
};

// A program that stops at M0 and at M1 (optional stops on), then runs long enough to be caught
// running, held and stopped.
std::string StoppingProgram()
{
    std::string text = "G21 G90\nG0 X0 Y0 Z0\nM0\nG4 P0.2\nM1\n";
    for (int i = 0; i < 300; ++i)
        text += "G1 X" + std::to_string(i % 20) + " Z-" + std::to_string(i % 7) + " F300\n";
    return text + "M30\n";
}

void Ticks(Shop& m, int n)
{
    for (int i = 0; i < n; ++i)
        m.Tick();
}

// Cycle Start through the two program stops, into the feeds.
void Running(Shop& m)
{
    m.view->PostButtonCode(CodeCycleStart);
    Ticks(m, 10); // at M0
    m.view->PostButtonCode(CodeCycleStart);
    Ticks(m, 10); // at M1
    m.view->PostButtonCode(CodeCycleStart);
    EXPECT_TRUE(m.TickUntil([&] { return m.engine->Block.ProgramLine > 12; }, 300));
}

std::vector<RunStateCase> RunStates()
{
    return {
        {"idle", [](Shop&) {}, true},
        {"stopped at M0",
         [](Shop& m)
         {
             m.view->PostButtonCode(CodeCycleStart);
             Ticks(m, 10);
         },
         true},
        {"stopped at M1",
         [](Shop& m)
         {
             m.view->PostButtonCode(CodeCycleStart);
             Ticks(m, 10);
             m.view->PostButtonCode(CodeCycleStart);
             Ticks(m, 10);
         },
         true},
        {"running", Running, false, "MDI line not run: the program is running.",
         [](Shop& m)
         {
             m.view->PostButtonCode(CodeFeedHold);
             Ticks(m, 10);
         }},
        {"held",
         [](Shop& m)
         {
             Running(m);
             m.view->PostButtonCode(CodeFeedHold);
             Ticks(m, 10);
         },
         true},
        {"stopped mid-line",
         [](Shop& m)
         {
             Running(m);
             m.view->PostButtonCode(CodeStop);
             Ticks(m, 10);
         },
         true},
        {"single step",
         [](Shop& m)
         {
             m.view->PostButtonCode(CodeSingleStep);
             m.view->PostButtonCode(CodeCycleStart);
             Ticks(m, 10);
         },
         true},
        {"tool change waiting for Cycle Start",
         [](Shop& m)
         {
             m.Mdi("M6 T2");
             EXPECT_TRUE(
                 m.TickUntil([&] { return m.engine->Run.ToolChangeWait != 0 && m.RunnerFree(); }, 100))
                 << "no tool change wait";
             Ticks(m, 5);
         },
         true},
        {"paused by a plug-in", [](Shop& m) { m.engine->Block.RunState = RunPaused; }, false,
         "MDI line not run: the program is paused.", [](Shop& m) { m.engine->Block.RunState = RunIdle; }},
        {"drawing",
         [](Shop& m)
         {
             std::string text;
             for (int i = 0; i < 40000; ++i)
                 text += "G1 X" + std::to_string(i % 50) + " F1000\n";
             const std::string program = (m.folder.dir / "long.tap").string();
             std::ofstream(program) << text;
             m.engine->LoadFile(program);
             m.Tick();
             EXPECT_TRUE(m.engine->ToolPathRegenerating);
         },
         false, "MDI line not run: the program is being drawn.", [](Shop& m) { EXPECT_TRUE(m.Settle()); }},
        {"simulating",
         [](Shop& m)
         {
             m.view->PostButtonCode(CodeSimulate);
             m.Tick();
             EXPECT_TRUE(m.engine->Block.SimulationRun);
         },
         false, "MDI line not run: the program is being simulated.",
         [](Shop& m)
         {
             // A simulation stopped leaves the machine in the emergency.
             m.view->PostButtonCode(CodeStop);
             m.Tick();
             m.view->PostButtonCode(CodeReset);
             EXPECT_TRUE(m.Settle());
         }},
        {"emergency",
         [](Shop& m)
         {
             m.engine->Block.Emergency = 1;
             m.Tick();
         },
         false, "MDI line not run: ",
         [](Shop& m)
         {
             m.view->PostButtonCode(CodeReset);
             m.Tick();
         }},
    };
}

// One shipped machine: a line typed on the MDI line in every run state, judged by whether it
// ran (it stores an offset of G55, which no move takes) and by what the operator reads.
void SweepMdi(const char* profile)
{
    const std::vector<RunStateCase> states = RunStates();
    std::set<int> runStates;
    int offset = 1;
    for (const RunStateCase& st : states)
    {
        SCOPED_TRACE(std::string(profile) + ": " + st.Name);
        Shop m;
        m.Profile = profile;
        const std::string program = (m.folder.dir / "stops.tap").string();
        std::ofstream(program) << StoppingProgram();
        ASSERT_TRUE(m.Open(program));
        m.engine->Setup.OptStop = 1;
        ASSERT_TRUE(m.Settle());
        st.Into(m);
        runStates.insert(m.engine->Block.RunState);
        const std::string line = "G10 L2 P2 X" + std::to_string(++offset);
        const double before = m.engine->Fixtures.NativeOffset(AxisX, 2);
        const std::string left = m.Enter(line);
        if (st.Runs)
        {
            EXPECT_EQ(left, "") << "the line is taken off once run";
            EXPECT_EQ(m.machine->StatusLine().find("not run"), std::string::npos) << m.machine->StatusLine();
        }
        else
        {
            EXPECT_EQ(left, line) << "a refused line stays on the line";
            EXPECT_EQ(m.machine->StatusLine().rfind(st.Says, 0), 0u) << m.machine->StatusLine();
            Ticks(m, 5);
            EXPECT_EQ(m.engine->Fixtures.NativeOffset(AxisX, 2), before) << "the refused line did not run";
            // The way on (its button ends the entry), the line again: Up brings it back, Enter
            // runs it.
            st.WayOn(m);
            // The refusal no longer stands: the status line no longer says it.
            Ticks(m, 2);
            EXPECT_NE(m.machine->StatusLine().rfind(st.Says, 0), 0u) << m.machine->StatusLine();
            EXPECT_EQ(m.Enter("", Qt::Key_Up), "") << m.machine->StatusLine();
        }
        m.Leave();
        // Whatever holds the machine ends; the line has run (or waits no more).
        m.view->PostButtonCode(CodeStop);
        m.Settle();
        EXPECT_EQ(m.engine->Fixtures.NativeOffset(AxisX, 2), offset) << "the line ran";
    }
    // The run states the sweep reached: idle, running, and the paused one plug-ins set.
    EXPECT_EQ(runStates, (std::set<int>{RunIdle, RunRunning, RunPaused}));
}
} // namespace

// An MDI line typed in every run state of the shipped mill and lathe, with their macros: it runs,
// or, where the program cannot run it now (running, paused, drawn, simulated, in the emergency),
// it is refused aloud naming the way on, stays on the line, and runs by Enter once that way is
// taken; it is never emptied without a word.
TEST(ScreenEntry, AnMdiLineTypedInEveryRunStateRunsOrStaysWithTheWayOn)
{
    platform::ScriptedResponder boxes;
    SweepMdi("Vexa3Mill");
    SweepMdi("Vexa3Lathe");
}

// What one MDI line left on the status line (its interpreter's error, a spindle limit, a
// macro's words) is about that line: the next line typed takes it off. Texts of a state that
// lasts stay: the axes not referenced, a refusal that still stands.
TEST(ScreenEntry, TheNextMdiLineTakesOffWhatTheLastOneLeft)
{
    platform::ScriptedResponder boxes;
    Shop m;
    ASSERT_TRUE(m.Open((m.folder.dir / "GCode/Demo.tap").string()));
    ASSERT_TRUE(m.Settle());
    // Reset left the list of the axes not referenced: another line does not take it off.
    const std::string unreferenced = m.machine->StatusLine();
    ASSERT_EQ(unreferenced.rfind("Not referenced:", 0), 0u) << unreferenced;
    m.Enter("G90 G0 X1");
    ASSERT_TRUE(m.Settle());
    EXPECT_EQ(m.machine->StatusLine(), unreferenced);

    // A line the interpreter refuses says why; the next line is another line.
    m.Enter("G2 X5");
    ASSERT_TRUE(m.Settle());
    const std::string refused = m.machine->StatusLine();
    ASSERT_NE(refused.find_first_not_of(' '), std::string::npos);
    ASSERT_NE(refused, unreferenced);
    m.Enter("G0 X0");
    ASSERT_TRUE(m.Settle());
    EXPECT_NE(m.machine->StatusLine(), refused);
    EXPECT_EQ(m.machine->StatusLine().find_first_not_of(' '), std::string::npos) << m.machine->StatusLine();

    // A script's words after a line: the next line takes them off too.
    m.engine->SetStatus("7 passes, 1 spring passes");
    m.Enter("G0 X1");
    ASSERT_TRUE(m.Settle());
    EXPECT_NE(m.machine->StatusLine(), "7 passes, 1 spring passes");
    m.Leave();
}

} // namespace screen_entry
