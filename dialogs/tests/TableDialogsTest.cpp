// The fixture and tool tables as the operator edits them, on a real engine, with the
// files read back after a restart.

#include "FolderMachine.h"

#include "dialogs/FixtureDlg.h"
#include "dialogs/ToolTableDialog.h"
#include "engine/RecordFiles.h"
#include "interpreter/Interpreter.h"

#include "platform/core/ErrorLog.h"
#include "platform/core/MessageBox.h"
#include "platform/core/TerminationSignals.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace config_test;
using config::FixtureDlg;
using config::ToolTableDialog;

namespace
{

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// "fixtures.dat" as an independent reader sees it: python3's struct module. It prints
// the number of doubles and names, then every double (repr reads back exactly), then
// every name; "short" when the file does not hold 253 x 6 doubles and 253 lines.
struct FixtureFile
{
    std::vector<double> values;
    std::vector<std::string> names;
};
FixtureFile ReadWithPython(const std::string& folder, const std::string& file)
{
    const std::string script = folder + "/reader.py";
    std::ofstream(script) << "import struct, sys\n"
                             "data = open(sys.argv[1], 'rb').read()\n"
                             "n = 253 * 6\n"
                             "values = struct.unpack('<%dd' % n, data[:n * 8])\n"
                             "rest = data[n * 8:]\n"
                             "names = rest.split(b'\\n')\n"
                             "assert names[-1] == b'', 'names not LF-ended'\n"
                             "names = names[:-1]\n"
                             "out = open(sys.argv[2], 'w')\n"
                             "out.write('%d %d\\n' % (len(values), len(names)))\n"
                             "for v in values: out.write(repr(v) + '\\n')\n"
                             "for s in names: out.write(s.decode('latin-1') + '\\n')\n";
    const std::string out = folder + "/reader.out";
    const std::string command = "python3 '" + script + "' '" + file + "' '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    FixtureFile f;
    std::ifstream in(out);
    size_t count = 0, names = 0;
    in >> count >> names;
    std::string line;
    std::getline(in, line);
    for (size_t i = 0; i < count && std::getline(in, line); ++i)
        f.values.push_back(std::strtod(line.c_str(), nullptr));
    for (size_t i = 0; i < names && std::getline(in, line); ++i)
        f.names.push_back(line);
    return f;
}

} // namespace

TEST(FixtureTableDialog, ShowsShortFormSavesEditsAndKeepsUntouchedValues)
{
    FolderMachine m;
    FixtureTable& t = m.E().Fixtures;
    const double shown[6] = {0.0, 0.05, 1.5, 12.3456, 100.0, 12345.6};
    const char* texts[6] = {"0.", "5.e-002", "1.5", "12.346", "100.", "12346"};
    for (int f = 1; f <= 6; ++f)
        t.SetNativeOffset(0, f, shown[f - 1]);
    t.SetNativeOffset(1, 10, 1.23456789012345); // more digits than the grid shows
    t.SetNativeOffset(5, 253, -0.000123456789);
    t.SetNativeOffset(2, 254, 77.0); // not shown, not written
    t.SetName(4, "Vice");

    std::vector<double> before(253 * 6);
    for (int f = 1; f <= 253; ++f)
        for (int a = 0; a < 6; ++a)
            before[size_t((f - 1) * 6 + a)] = t.NativeOffset(a, f);

    bool ran = false;
    g_View.RunFixtureDialog = [&]
    {
        ran = true;
        EXPECT_EQ(m.B().DialogOpen, 1);
        FixtureDlg d(m.E());
        ShowActive(d);
        corvane::CGridCtrl& g = d.Grid();
        EXPECT_EQ(g.GetRowCount(), 254);
        EXPECT_EQ(g.GetItemText(0, 7), "Name");
        EXPECT_EQ(g.GetItemText(6, 0), "G59");
        EXPECT_EQ(g.GetItemText(7, 0), "G59P7");
        for (int f = 1; f <= 6; ++f)
            EXPECT_EQ(g.GetItemText(f, 1), texts[f - 1]) << f;
        EXPECT_EQ(g.GetItemText(5, 7), "Vice");
        TypeCell(g, 3, 1, "7.25");
        TypeCell(g, 8, 2, "not a number"); // refused: the stored value stays
        TypeCell(g, 9, 3, "1e999");
        g.SetItemText(2, 7, "two\r\nlines");
        Click(d, "1235");
        d.accept();
    };
    m.E().ShowFixtureTable();
    ASSERT_TRUE(ran);
    EXPECT_EQ(m.B().DialogOpen, 0);

    before[size_t(2 * 6 + 0)] = 7.25;
    const FixtureFile file = ReadWithPython(m.dir.Path(), ProfileRecordPath("fixtures.dat"));
    ASSERT_EQ(file.values.size(), 253u * 6);
    ASSERT_EQ(file.names.size(), 253u);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(SameBits(file.values[i], before[i])) << "value " << i << ": " << file.values[i];
    EXPECT_EQ(file.names[1], "twolines");
    EXPECT_EQ(file.names[4], "Vice");
    EXPECT_EQ(file.names[6], "G59P7");

    // After a restart the table holds what was saved.
    m.Restart();
    EXPECT_EQ(m.E().Fixtures.NativeOffset(0, 3), 7.25);
    EXPECT_TRUE(SameBits(m.E().Fixtures.NativeOffset(1, 10), 1.23456789012345));
    EXPECT_EQ(m.E().Fixtures.NativeOffset(2, 254), 0.0);
    EXPECT_EQ(m.E().Fixtures.Name(1), "twolines");
}

TEST(FixtureTableDialog, ActivateSelectsTheFocusedRowsFixture)
{
    FolderMachine m;
    EXPECT_EQ(FixtureDlg::ActivateLine(6), "G59P6");
    EXPECT_EQ(FixtureDlg::ActivateLine(5), "G58");
    EXPECT_EQ(FixtureDlg::ActivateLine(-1), "G54");
    EXPECT_EQ(FixtureDlg::ActivateLine(300), "G54");

    std::vector<std::string> lines;
    m.E().OnExecuteLine = [&](const std::string& line, int number)
    {
        lines.push_back(line);
        EXPECT_EQ(number, 0);
    };
    m.B().Emergency = 0;
    FixtureDlg d(m.E());
    ShowActive(d);
    d.Grid().SetFocusCell(6, 2);
    Click(d, "218");
    EXPECT_EQ(m.E().Setup.FixtureIndex, 6) << m.E().StatusLine();
    d.Grid().SetFocusCell(-1, -1);
    Click(d, "218");
    EXPECT_EQ(lines, (std::vector<std::string>{"G59P6", "G54"}));

    // In an emergency nothing is selected, and the dialog says why: the status line is
    // hidden behind it.
    {
        platform::ScriptedResponder responder;
        lines.clear();
        const int before = m.E().Setup.FixtureIndex;
        m.B().Emergency = 1;
        d.Grid().SetFocusCell(2, 1);
        Click(d, "218");
        EXPECT_EQ(lines, std::vector<std::string>{"G55"});
        EXPECT_EQ(m.E().Setup.FixtureIndex, before);
        ASSERT_EQ(responder.Boxes().size(), 1u);
        // The engine's own words for the refusal.
        EXPECT_EQ(responder.Boxes()[0].Text, "The fixture was not activated (G55): " +
                                                 m.E().RefusalText(MotionEngine::Refusal::Emergency));
        EXPECT_NE(responder.Boxes()[0].Text.find("Press Reset to Continue."), std::string::npos);
        m.B().Emergency = 0;
        EXPECT_EQ(responder.Boxes()[0].Flags, platform::MB_OK | platform::MB_ICONWARNING);
    }

    // Where the machine stands, into the focused row and saved.
    for (int axis = 0; axis < 6; ++axis)
        m.E().MachinePosition[axis] = 10.0 * (axis + 1) + 0.123456;
    d.Grid().SetFocusCell(4, 1);
    d.TakeMachinePosition();
    EXPECT_EQ(d.Grid().GetItemText(4, 3), "30.123");
    m.Restart();
    EXPECT_EQ(m.E().Fixtures.NativeOffset(2, 4), 30.123);
}

TEST(FixtureTableDialog, ASaveThatCannotWriteSaysSoAndKeepsTheEdits)
{
    FolderMachine m;
    m.E().Fixtures.SetNativeOffset(0, 1, 3.0);
    ASSERT_TRUE(m.E().Fixtures.Save());
    const std::string path = ProfileRecordPath("fixtures.dat");
    std::string old;
    ASSERT_TRUE(platform::ReadFileWhole(path, old));
    ASSERT_FALSE(old.empty());
    // A folder in the file's place (root writes anywhere, so no permission trick): the
    // rename over it fails and it stays as it was.
    std::filesystem::remove(path);
    std::filesystem::create_directories(path + "/kept");
    std::vector<std::string> boxes;
    auto previous = platform::SetMessageBoxHandler(
        [&](const std::string& text, const std::string&, unsigned)
        {
            boxes.push_back(text);
            return platform::IDOK;
        });
    {
        FixtureDlg d(m.E());
        ShowActive(d);
        TypeCell(d.Grid(), 1, 1, "9");
        EXPECT_FALSE(d.Save());
        EXPECT_EQ(d.Grid().GetItemText(1, 1), "9");
    }
    platform::SetMessageBoxHandler(previous);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(path + "/kept"));
    EXPECT_TRUE(m.E().FixturesChanged) << "the shutdown no longer asks about the unsaved table";
}

// -- tools ------------------------------------------------------------------------------

struct ToolLayoutCase
{
    const char* name;
    bool lathe;
    int columns;
    const char* lastTitle;
};

class ToolTableLayouts : public ::testing::TestWithParam<ToolLayoutCase>
{
};

TEST_P(ToolTableLayouts, ApplySavesEditsAndKeepsTheRest)
{
    const ToolLayoutCase& c = GetParam();
    FolderMachine m;
    m.E().MillMachine = c.lathe ? 0 : 1;
    ToolTable& tools = m.E().Tools;
    tools.Find(2)->Height = 1.23456789012345;
    tools.Find(2)->TurretAngle = 0.333333333333;
    tools.Find(3)->Type = 8;
    tools.Find(4)->Post = 1;
    tools.Find(0)->Diameter = 9.0;
    tools.Find(254)->Description = "Last";
    tools.Find(254)->Height = 4.5;
    tools.Find(6)->Height = 3.5;
    tools.Find(6)->TipRadius = 0.5;
    const ToolRecord keep2 = *tools.Find(2);

    bool ran = false;
    g_View.RunToolTableDialog = [&]
    {
        ran = true;
        ToolTableDialog d(m.E());
        ShowActive(d);
        corvane::CGridCtrl& g = d.Grid();
        EXPECT_EQ(d.Lathe(), c.lathe);
        EXPECT_EQ(g.GetColumnCount(), c.columns);
        EXPECT_EQ(g.GetRowCount(), 255);
        EXPECT_EQ(g.GetItemText(0, c.columns - 1), c.lastTitle);
        EXPECT_EQ(g.GetItemText(1, 1), "Ref. Tool");
        EXPECT_EQ(g.GetItemText(3, 3), c.lathe ? "0.0000" : "1.2346");
        EXPECT_EQ(g.GetItemText(254, 0), "253");
        EXPECT_EQ(g.GetItemImage(4, 0), 8);
        // The picture of a type-8 tool steps to 0.
        ClickCell(g, 4, 0);
        EXPECT_EQ(d.RowType(4), 0);
        EXPECT_EQ(g.GetItemImage(4, 0), 0);
        if (c.lathe)
        {
            EXPECT_EQ(g.GetItemText(5, 9), "Front");
            ClickCell(g, 5, 9);
            EXPECT_EQ(g.GetItemText(5, 9), "Rear");
        }
        TypeCell(g, 2, 2, "5"); // the reference tool's row: never stored
        TypeCell(g, 6, 1, "Drill 6mm");
        TypeCell(g, 6, 2, "2.5");
        TypeCell(g, 7, 3, "abc"); // no number: refused, the stored value stays
        TypeCell(g, 8, 4, "1e999");
        Click(d, "392");
        d.reject();
    };
    m.E().ShowToolTable();
    ASSERT_TRUE(ran);

    m.Restart();
    m.E().MillMachine = c.lathe ? 0 : 1;
    const ToolTable& back = m.E().Tools;
    EXPECT_EQ(back.Find(0)->Diameter, 9.0) << "the reference tool changed";
    EXPECT_EQ(back.Find(3)->Type, 0);
    EXPECT_EQ(back.Find(4)->Post, c.lathe ? 0 : 1);
    EXPECT_EQ(back.Find(5)->Description, "Drill 6mm");
    if (c.lathe)
        EXPECT_EQ(back.Find(5)->TipDirection, 2.5);
    else
        EXPECT_EQ(back.Find(5)->Diameter, 2.5);
    if (c.lathe)
        EXPECT_EQ(back.Find(6)->TipRadius, 0.5);
    else
        EXPECT_EQ(back.Find(6)->Height, 3.5);
    EXPECT_TRUE(SameBits(back.Find(2)->Height, keep2.Height));
    EXPECT_TRUE(SameBits(back.Find(2)->TurretAngle, keep2.TurretAngle));
    EXPECT_EQ(back.Find(2)->Description, keep2.Description);
    EXPECT_EQ(back.Find(254)->Description, "Last");
    EXPECT_EQ(back.Find(254)->Height, 4.5);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ToolTableLayouts,
                         ::testing::Values(ToolLayoutCase{"Mill", false, 6, "HeightWear"},
                                           ToolLayoutCase{"Lathe", true, 10, "Post"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ToolTableDialog, ToolPicturesAreNineOfThirtyTwoPixels)
{
    EnsureApp();
    platform::ui::ImageList& p = config::ToolPictures();
    EXPECT_EQ(p.Count(), 9);
    EXPECT_EQ(p.Width(), 32);
    EXPECT_EQ(p.Height(), 32);
    // Every picture draws something, and white stays transparent.
    for (int i = 0; i < 9; ++i)
    {
        const QImage img = p.Image(i);
        int opaque = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                opaque += qAlpha(img.pixel(x, y)) != 0;
        EXPECT_GT(opaque, 20) << i;
        EXPECT_LT(opaque, 32 * 32) << i;
    }
}

// Tool 2's height typed and OK: the table holds it, "tools3.dat" has it after a restart,
// and G43 H2 cuts with it.
TEST(ToolTableDialog, OkStoresWhatWasTypedAndTheMachineCutsWithIt)
{
    FolderMachine m;
    m.E().MillMachine = 1;
    for (const bool byEnter : {false, true})
    {
        const double height = byEnter ? 12.5 : 10.0;
        g_View.RunToolTableDialog = [&]
        {
            ToolTableDialog d(m.E());
            ShowActive(d);
            TypeCell(d.Grid(), 3, 3, QString::number(height)); // tool 2, "Height (H)"
            if (byEnter)
                QTest::keyClick(&d.Grid(), Qt::Key_Return);
            else
                Click(d, "555");
            EXPECT_FALSE(d.isVisible()) << byEnter;
        };
        platform::ScriptedResponder nobodyAsked;
        m.E().ShowToolTable();
        EXPECT_TRUE(nobodyAsked.Texts().empty());
        m.Restart();
        m.E().MillMachine = 1;
        EXPECT_EQ(m.E().Tools.Find(2)->Height, height);
        m.B().Emergency = 0;
        ::InitInterpreter(m.E().Setup);
        ASSERT_TRUE(m.E().ExecuteLine("G43 H2", 0)) << m.E().StatusLine();
        EXPECT_EQ(m.E().Setup.LengthOffsetTool, 2);
        EXPECT_EQ(m.E().Setup.PosZ, -height) << "Z in the program is the tip, the length above it";
    }
}

// A close with edits not yet stored asks first: Yes stores, No drops them, Cancel stays.
// Esc on the tool table, Enter (which closes) on the fixture table; an untouched table
// closes without a question.
TEST(TableDialogs, AClosingTableWithEditsAsksSaveChanges)
{
    struct Case
    {
        const char* what;
        bool edit;
        int answer;
        bool asked, stored, open;
    } cases[] = {
        {"Yes", true, platform::IDYES, true, true, false},
        {"No", true, platform::IDNO, true, false, false},
        {"Cancel", true, platform::IDCANCEL, true, false, true},
        {"untouched", false, platform::IDYES, false, false, false},
    };
    for (const Case& c : cases)
    {
        FolderMachine m;
        m.E().MillMachine = 1;
        m.E().Tools.Find(2)->Height = 1.0;
        m.E().Fixtures.SetNativeOffset(0, 3, 1.0);
        ASSERT_TRUE(m.E().Tools.Save() && m.E().Fixtures.Save());
        {
            platform::ScriptedResponder r;
            r.Answer(c.answer);
            ToolTableDialog d(m.E());
            ShowActive(d);
            if (c.edit) TypeCell(d.Grid(), 3, 3, "10");
            QTest::keyClick(&d.Grid(), Qt::Key_Escape);
            EXPECT_EQ(r.Texts(),
                      c.asked ? std::vector<std::string>{"Save changes?"} : std::vector<std::string>{})
                << c.what;
            if (c.asked)
            {
                EXPECT_EQ(r.Boxes()[0].Flags & platform::MB_TYPEMASK, platform::MB_YESNOCANCEL);
            }
            EXPECT_EQ(d.isVisible(), c.open) << c.what;
            EXPECT_EQ(d.Grid().GetItemText(3, 3), c.edit ? "10" : "1.0000") << c.what;
        }
        {
            platform::ScriptedResponder r;
            r.Answer(c.answer);
            FixtureDlg d(m.E());
            ShowActive(d);
            if (c.edit) TypeCell(d.Grid(), 3, 1, "5"); // G56 X
            QTest::keyClick(&d.Grid(), Qt::Key_Return);
            EXPECT_EQ(r.Texts().size(), c.asked ? 1u : 0u) << c.what;
            EXPECT_EQ(d.isVisible(), c.open) << c.what;
        }
        m.Restart();
        m.E().MillMachine = 1;
        EXPECT_EQ(m.E().Tools.Find(2)->Height, c.stored ? 10.0 : 1.0) << c.what;
        EXPECT_EQ(m.E().Fixtures.NativeOffset(0, 3), c.stored ? 5.0 : 1.0) << c.what;
    }

    // The program ending by a signal closes the table without a question nobody would
    // answer; the edits are dropped and the error log says so.
    FolderMachine m;
    platform::ScriptedResponder r;
    std::string before;
    platform::ReadFileWhole(platform::ErrorLogPath(), before);
    platform::SetEndingBySignal(true);
    {
        FixtureDlg d(m.E());
        ShowActive(d);
        TypeCell(d.Grid(), 3, 1, "5");
        d.reject();
        EXPECT_FALSE(d.isVisible());
    }
    platform::SetEndingBySignal(false);
    EXPECT_TRUE(r.Texts().empty());
    std::string log;
    platform::ReadFileWhole(platform::ErrorLogPath(), log);
    EXPECT_NE(log.find("edits not stored in 部件偏移量; they were dropped", before.size()), std::string::npos)
        << log;
}

// A cell whose text is not one number, or one the table cannot hold, is refused as the
// edit ends: the box names the cell, what was typed and what the cell takes; the cell
// shows its value again and nothing changes on disk.
TEST(TableDialogs, ANumberThatIsNoNumberIsRefusedAtOnce)
{
    FolderMachine m;
    m.E().MillMachine = 1;
    m.E().Fixtures.SetNativeOffset(0, 3, 1.5);
    m.E().Tools.Find(2)->Height = 2.0;
    platform::ScriptedResponder r;
    FixtureDlg f(m.E());
    ToolTableDialog t(m.E());
    ShowActive(f);
    for (const char* typed : {"l2.5", "1e400", "12abc", "--", "2000000"})
    {
        TypeCell(f.Grid(), 3, 1, typed);
        EXPECT_EQ(f.Grid().GetItemText(3, 1), "1.5") << typed;
        ASSERT_FALSE(r.Boxes().empty()) << typed;
        const std::string said = r.Boxes().back().Text;
        EXPECT_NE(said.find("G56 X"), std::string::npos) << said;
        EXPECT_NE(said.find(std::string("\"") + typed + "\""), std::string::npos) << said;
        EXPECT_NE(said.find("from -1000000 to 1000000"), std::string::npos) << said;
        EXPECT_NE(said.find("1.5"), std::string::npos) << said;
    }
    EXPECT_EQ(r.Boxes().size(), 5u);
    TypeCell(f.Grid(), 3, 1, " 2,5 "); // blanks and a decimal comma are a number
    EXPECT_EQ(r.Boxes().size(), 5u);
    EXPECT_TRUE(f.Save());
    EXPECT_EQ(m.E().Fixtures.NativeOffset(0, 3), 2.5);

    ShowActive(t);
    TypeCell(t.Grid(), 3, 3, "abc");
    EXPECT_EQ(t.Grid().GetItemText(3, 3), "2.0000");
    ASSERT_EQ(r.Boxes().size(), 6u);
    EXPECT_NE(r.Boxes().back().Text.find("Tool 2 Height (H)"), std::string::npos) << r.Boxes().back().Text;
    EXPECT_FALSE(t.Unstored());
    EXPECT_TRUE(t.Apply());

    // A value typed and taken but not stored yet is what the cell keeps, and the box says
    // it is not stored; once stored it is the stored value.
    TypeCell(t.Grid(), 4, 3, "1e6"); // tool 3 H
    TypeCell(t.Grid(), 4, 3, "2e6");
    EXPECT_EQ(t.Grid().GetItemText(4, 3), "1e6");
    EXPECT_NE(
        r.Boxes().back().Text.find("It keeps 1e6, which is not stored yet; the stored value is 0.0000."),
        std::string::npos)
        << r.Boxes().back().Text;
    EXPECT_TRUE(t.Apply());
    TypeCell(t.Grid(), 4, 3, "2e6");
    EXPECT_NE(r.Boxes().back().Text.find("The stored value 1e6 stays."), std::string::npos)
        << r.Boxes().back().Text;
    m.Restart();
    EXPECT_EQ(m.E().Tools.Find(2)->Height, 2.0);
    EXPECT_EQ(m.E().Tools.Find(3)->Height, 1e6);
}

// A table that cannot be saved says what is left on disk: with no tools3.dat ever written
// there is no old one to keep.
TEST(TableDialogs, AFailedSaveSaysWhetherAnOldFileIsKept)
{
    FolderMachine m;
    m.E().MillMachine = 1;
    const std::string tools = ProfileRecordPath("tools3.dat");
    std::filesystem::remove_all(tools);
    // The profile's folder cannot take the file: a plain file stands in its place.
    const std::string folder = std::filesystem::path(tools).parent_path().string();
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "no folder";
    {
        platform::ScriptedResponder r;
        ToolTableDialog d(m.E());
        EXPECT_FALSE(d.Apply());
        EXPECT_EQ(r.Texts(),
                  std::vector<std::string>{
                      "The tool table could not be saved; no tools3.dat is written. See the error log."});
    }
    std::filesystem::remove(folder);
    ASSERT_TRUE(m.E().Tools.Save());
    EXPECT_EQ(UnsavedRecordText("tools3.dat"), "the old tools3.dat is kept");
}

// Damaged files: the tables open on what could be read and save whole files again.
TEST(TableDialogs, DamagedFilesOpenAndSaveWhole)
{
    FolderMachine m;
    std::filesystem::create_directories(m.dir.File("Macros/Mill"));
    std::string shortFixtures(100, '\x7f'); // two doubles and a bit
    std::ofstream(ProfileRecordPath("fixtures.dat"), std::ios::binary) << shortFixtures;
    std::ofstream(m.dir.File("Macros/Mill/tools3.dat"), std::ios::binary) << std::string(37, '\xff');
    m.Restart();
    {
        FixtureDlg d(m.E());
        EXPECT_EQ(d.Grid().GetItemText(200, 1), "0.");
        EXPECT_TRUE(d.Save());
    }
    {
        ToolTableDialog d(m.E());
        EXPECT_EQ(d.Grid().GetRowCount(), 255);
        EXPECT_TRUE(d.Apply());
    }
    std::string bytes;
    ASSERT_TRUE(platform::ReadFileWhole(ProfileRecordPath("fixtures.dat"), bytes));
    EXPECT_GE(bytes.size(), 253u * 48 + 253);
    m.Restart();
    EXPECT_EQ(m.E().Fixtures.Name(0), "G54");
    EXPECT_EQ(m.E().Fixtures.NativeOffset(0, 200), 0.0);
}
