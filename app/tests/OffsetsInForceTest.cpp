// What the operator stores for the fixture and the tool in force is in force at once, from
// every place it can be stored. On the whole program (the demo mill and lathe, offscreen, the
// virtual device on a manual clock) each store is judged by the DRO that reads it and by where
// an MDI move to the work zero takes the machine, against the stored values and the offsets'
// arithmetic: the work zero of an axis lies at its fixture offset, plus on a mill the length of
// the tool whose length offset is on (height + height wear, negated under G44), on a lathe the
// current tool's offset less its wear. On an engine of its own, every DRO number, every OEM code
// and every script parameter is swept: one that changes a stored value of what is in force must
// be one the registry names and these tests judge, and leaves the offsets in force equal to the
// tables.

#include "ScriptStart.h"

#include "app/CodeServices.h"
#include "app/MainFrame.h"
#include "app/MenuCommands.h"
#include "app/OemCodes.h"
#include "dialogs/FixtureDlg.h"
#include "dialogs/ToolTableDialog.h"
#include "dialogs/tests/ConfigTestSupport.h"
#include "engine/tests/RunRig.h"
#include "toolpath/EngineToolPathSource.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "platform/core/OperatorDialogs.h"
#include "platform/core/Programs.h"
#include "scripting/PlugInManager.h"
#include "scripting/ScriptParams.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenuBar>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

using namespace corvane;

namespace offsets_in_force
{
namespace
{
constexpr double Steps = 800.0; // the demo machines' steps per millimetre
constexpr double OneStep = 1.0 / Steps;
constexpr int FixtureCode = 122, ToolCode = 121; // the OEM codes that open the tables
constexpr int FixtureKey = 0x76, ToolKey = 0x77; // F7 and F8: their buttons' hot keys

// Works the modal dialog that opens while it lives, once.
struct ModalAnswer
{
    explicit ModalAnswer(std::function<void(QDialog&)> work) : work_(std::move(work))
    {
        QObject::connect(&timer_, &QTimer::timeout,
                         [this]
                         {
                             auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                             if (!d || !d->isVisible() || answered) return;
                             answered = true;
                             work_(*d);
                         });
        timer_.start(10);
    }
    bool answered = false;

  private:
    std::function<void(QDialog&)> work_;
    QTimer timer_;
};

void Click(QDialog& d, const char* id)
{
    auto* b = d.findChild<QAbstractButton*>(id);
    ASSERT_NE(b, nullptr) << id;
    b->click();
}

// The fixture table: one cell of a fixture's row typed, saved, closed.
std::function<void(QDialog&)> FixtureEdit(int fixture, int axis, double value)
{
    return [=](QDialog& d)
    {
        auto* f = qobject_cast<config::FixtureDlg*>(&d);
        ASSERT_NE(f, nullptr) << d.windowTitle().toStdString();
        d.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        config_test::TypeCell(f->Grid(), fixture, axis + 1, QString::number(value));
        Click(d, "1235");
        Click(d, "555");
    };
}

// The tool table: cells of one tool's row typed (column, value), applied, closed.
std::function<void(QDialog&)> ToolEdit(int tool, std::vector<std::pair<int, double>> cells)
{
    return [=](QDialog& d)
    {
        auto* t = qobject_cast<config::ToolTableDialog*>(&d);
        ASSERT_NE(t, nullptr) << d.windowTitle().toStdString();
        d.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        for (const auto& [col, value] : cells)
            config_test::TypeCell(t->Grid(), tool + 1, col, QString::number(value));
        Click(d, "392");
        Click(d, "555");
    };
}

enum class Way
{
    Mdi,    // a line typed on the MDI line
    Script, // a script's text
    Oem,    // an OEM code, as a screen button runs it
};
struct StoreStep
{
    const char* What;
    Way How;
    std::string Text;
    int Axis;      // the axis judged afterwards; -1: none
    double Origin; // where its work zero then lies, in machine coordinates
};

// The whole program on a demo profile, with buttons for the two tables on the first page
// (hot keys F7 and F8), as a screen designer gives them.
struct Shop : ScriptStart
{
    using ScriptStart::Open;
    explicit Shop(const std::string& profile)
    {
        Profile = profile;
        for (const char* file : {"1024.set", "1024.lset"})
        {
            const std::string path = (folder.dir / file).string();
            std::string bytes;
            EXPECT_TRUE(platform::ReadFileWhole(path, bytes)) << file;
            ScreenSetFile set;
            EXPECT_EQ(ReadScreenSet(bytes, set), ScreenSetStatus::Ok) << file;
            set.Records.push_back(OemButtonRecord("Fixtures", {780, 700, 880, 730}, FixtureCode, FixtureKey));
            set.Records.push_back(OemButtonRecord("Tools", {890, 700, 990, 730}, ToolCode, ToolKey));
            EXPECT_TRUE(SaveScreenSetFile(path, set)) << file;
        }
    }
    ~Shop()
    {
        platform::ScriptedResponder boxes; // the changed tables at exit get their safe answer
        if (view) app.ExitInstance();
    }
    // The mill, G54 at X83 Y20 Z-40, tool 1 (height -10) in the spindle and its length on
    // (G43 H1).
    bool OpenMill()
    {
        if (!Open() || !Line("G21 G90 G10 L2 P1 X83 Y20 Z-40") || !Line("G54 G10 L1 P1 Z-10")) return false;
        engine->DROs.SetDROValue(1, 824);
        return Settle() && engine->Setup.LengthOffsetMode == 1 && engine->Setup.LengthOffsetTool == 1;
    }
    bool Script(const std::string& text)
    {
        engine->Scripting.HandOver(text + "\n");
        return Settle();
    }
    double Machine(int axis) const { return engine->Block.Axes[axis].Position / Steps; }
    double Dro(int axis) const { return engine->DROs.GetDROValue(800 + axis); }

    // A store, then the judgement: the axis's DRO reads the machine position less the
    // offsets now stored, and "G0 <axis>0" takes the machine to origin, where the work
    // zero of the axis lies after the store.
    void ExpectInForce(const std::string& way, int axis, double origin)
    {
        SCOPED_TRACE(way);
        ASSERT_TRUE(Settle()) << machine->StatusLine();
        EXPECT_NEAR(Dro(axis), Machine(axis) - origin, 1.5 * OneStep) << "the DRO after the store";
        ASSERT_TRUE(Line(std::string("G0 ") + "XYZ"[axis] + "0")) << machine->StatusLine();
        EXPECT_NEAR(Machine(axis), origin, 1.5 * OneStep) << "the machine after G0 to the work zero";
        EXPECT_NEAR(Dro(axis), 0.0, 1.5 * OneStep) << "the DRO at the work zero";
    }

    // A table of stores: each done the way named, then judged as ExpectInForce judges it
    // (a step with no axis only prepares the next).
    void Stores(const std::vector<StoreStep>& steps)
    {
        for (const StoreStep& s : steps)
        {
            SCOPED_TRACE(s.What);
            if (s.How == Way::Mdi)
                ASSERT_TRUE(Line(s.Text)) << machine->StatusLine();
            else if (s.How == Way::Script)
                ASSERT_TRUE(Script(s.Text)) << machine->StatusLine();
            else
                view->PostButtonCode(CodeOem, std::stoi(s.Text));
            if (s.Axis >= 0) ExpectInForce(s.What, s.Axis, s.Origin);
        }
    }

    Vexa1Button* OemButtonOf(int code)
    {
        for (auto& c : view->Controls)
            if (auto* b = c->As<Vexa1Button>(); b && b->isVisible() && b->Command.OemCode == code) return b;
        return nullptr;
    }
    // Opens a table the way named, works its dialog, and waits until the dialog has gone and
    // (unless told not to) all is at rest.
    void Open(const std::string& way, int menuId, int code, int hotKey,
              const std::function<void(QDialog&)>& work, bool settle = true)
    {
        SCOPED_TRACE(way);
        ModalAnswer answer(work);
        if (way == "menu")
        {
            QAction* item = nullptr;
            for (QAction* a : app.Frame->menuBar()->findChildren<QAction*>())
                if (a->objectName() == QString::number(menuId)) item = a;
            ASSERT_NE(item, nullptr) << menuId;
            item->trigger();
        }
        else if (way == "screen button")
        {
            ASSERT_NE(OemButtonOf(code), nullptr);
            QTest::mouseClick(OemButtonOf(code), Qt::LeftButton);
        }
        else if (way == "hot key")
        {
            view->setFocus();
            QTest::keyClick(view, hotKey == FixtureKey ? Qt::Key_F7 : Qt::Key_F8);
        }
        else if (way == "script")
            engine->Scripting.HandOver("DoOEMButton " + std::to_string(code) + "\n");
        else if (way == "plug-in")
            PlugInManager::PressButtonCallback(static_cast<short>(code));
        TickUntil(
            [&] { return answer.answered && !QApplication::activeModalWidget() && (!settle || Resting()); });
        EXPECT_TRUE(answer.answered) << "no dialog opened";
    }
};

// The ways the operator opens a table: its menu item, and the OEM code from a screen button,
// its hot key, a script and a plug-in.
const char* const Openers[] = {"menu", "screen button", "hot key", "script", "plug-in"};

// The menu items that open a dialog, read from the menu's own table.
std::vector<int> MenuItemsOpening(const std::string& dialog)
{
    std::vector<int> ids;
    for (const MenuItem& item : MenuTable())
        if (const char* name = MenuDialogName(item.Id); item.Popup && name && dialog == name)
            ids.push_back(item.Id);
    return ids;
}

// ---------------------------------------------------------------------------------------
// On an engine of its own: the sweeps
// ---------------------------------------------------------------------------------------

using testing_support::RunRig;
constexpr double RigSteps = 100.0;
constexpr double FixX = 3, FixY = 2, FixZ = -4;                            // G54
constexpr double ToolX = 5, ToolXWear = 0.2, ToolZ = -10, ToolZWear = 0.5; // tool 1

// The offsets in force as the tables give them, the tables' millimetres in the unit in force
// (divided by 25.4 under G20; the rotary axes' degrees as they are): the work origin of each
// axis is the stored row of the fixture in force (a lathe's rotary axes keep theirs), the
// total offset adds the G92 shift; on a mill the length offset on is the height plus height
// wear of its H tool (negated under G44), with no X offset in mill mode, and nothing under
// G49; on a lathe the current tool's X offset less X wear and height less Z wear, 0 for
// tool 0.
void ExpectTablesInForce(MotionEngine& e, const std::string& what)
{
    SCOPED_TRACE(what);
    const InterpSetup& s = e.MachineSetup(); // the machine's own, also while a program is drawn
    const double work[6] = {s.WorkX, s.WorkY, s.WorkZ, s.WorkA, s.WorkB, s.WorkC};
    const double shift[6] = {s.ShiftX, s.ShiftY, s.ShiftZ, s.ShiftA, s.ShiftB, s.ShiftC};
    ASSERT_EQ(e.SetupUnits, 0) << "the tables in millimetres";
    const double unit = s.Units == 1 ? 1.0 / 25.4 : 1.0;
    for (int axis = 0; axis < (e.MillMachine ? 6 : 3); ++axis)
    {
        const double stored = s.Params[5201 + 20 * s.FixtureIndex + axis] * (axis < 3 ? unit : 1.0);
        EXPECT_NEAR(work[axis], stored, 1e-9) << "origin of axis " << axis;
        EXPECT_NEAR(s.TotalOffset[axis], work[axis] + shift[axis], 1e-9) << "total offset of axis " << axis;
    }
    double x = 0.0, z = 0.0;
    if (e.MillMachine)
    {
        if (s.LengthOffsetMode != 0)
        {
            const ToolRecord& t = *e.Tools.Find(s.LengthOffsetTool);
            const double sign = s.LengthOffsetMode == 2 ? -1.0 : 1.0;
            z = s.LengthOffsetTool == 0 ? 0.0 : sign * (t.Height + t.HeightWear);
            x = s.MillMode || s.LengthOffsetTool == 0 ? 0.0 : sign * (t.XOffset + t.DiameterWear);
        }
    }
    else if (s.SpindleTool != 0)
    {
        const ToolRecord& t = *e.Tools.Find(s.SpindleTool);
        z = t.Height - t.HeightWear;
        x = t.XOffset - t.DiameterWear;
    }
    EXPECT_NEAR(s.ToolLengthZ, z * unit, 1e-9) << "tool length offset";
    EXPECT_NEAR(s.ToolOffsetX, x * unit, 1e-9) << "tool X offset";
}

// What is stored for what is in force: the rows of every fixture and the offsets, lengths,
// diameters and wear of every tool, to see whether a write changed those of the fixture and
// the tool in force afterwards.
struct Stored
{
    std::vector<double> Rows;
    std::vector<std::array<double, 6>> Tools;

    explicit Stored(MotionEngine& e)
    {
        for (int p = 5201; p < 5201 + 20 * 256; ++p)
            Rows.push_back(e.Setup.Params[p]);
        for (int tool = 0; tool <= 254; ++tool)
        {
            const ToolRecord& t = *e.Tools.Find(tool);
            Tools.push_back({t.Height, t.HeightWear, t.XOffset, t.DiameterWear, t.Diameter, t.TipRadius});
        }
    }
    // Whether the stored values of the fixture and the tool in force in e differ from these.
    bool DifferInForce(MotionEngine& e) const
    {
        const Stored now(e);
        const int f = e.Setup.FixtureIndex;
        for (int axis = 0; axis < 6; ++axis)
            if (now.Rows[size_t(20 * f + axis)] != Rows[size_t(20 * f + axis)]) return true;
        const InterpSetup& s = e.Setup;
        const bool any = !e.MillMachine || s.LengthOffsetMode != 0;
        const int tool = e.MillMachine ? s.LengthOffsetTool : s.SpindleTool;
        return any && now.Tools[size_t(tool)] != Tools[size_t(tool)];
    }
};

// A rig with G54 at X3 Y2 Z-4 A1 B2 C4, tool 1 (X offset 5 with X wear 0.2, height -10 with
// height wear 0.5) current and, on a mill, its length on (G43 H1); the encoders count 100
// per unit.
std::unique_ptr<RunRig> PreparedRig(bool mill)
{
    auto r =
        std::make_unique<RunRig>(RunRig::Driver::Simulated, RigSteps,
                                 [mill](XmlProfile& p)
                                 {
                                     p.WriteString("Preferences", "LastMode", mill ? "Milling" : "Turning");
                                     p.WriteString("Preferences", "Editor", "true"); // no editor opens
                                 });
    MotionEngine& e = r->E();
    for (int i = 0; i < 3; ++i)
        e.Encoders.CountsPerUnit[i] = 100.0;
    auto line = [&](const char* text)
    {
        EXPECT_TRUE(e.ExecuteLine(text, 0)) << text << ": " << e.StatusLine();
        EXPECT_TRUE(r->RunToEnd()) << text;
    };
    line("G21 G90 G10 L2 P1 X3 Y2 Z-4 A1 B2 C4");
    line("G54 G10 L1 P1 X5 Z-10");
    e.Tools.SetDiameterWear(1, ToolXWear);
    e.Tools.SetHeightWear(1, ToolZWear);
    e.DROs.SetDROValue(1, 824);
    EXPECT_TRUE(r->RunToEnd());
    EXPECT_EQ(e.Setup.SpindleTool, 1);
    if (mill)
    {
        EXPECT_EQ(e.Setup.LengthOffsetMode, 1);
    }
    return r;
}

double RigMachine(RunRig& r, int axis)
{
    return r.B().Axes[axis].Position / RigSteps;
}
} // namespace
} // namespace offsets_in_force

using namespace offsets_in_force;

// The fixture table and the tool table of the mill, from every place they open: G54's X
// offset and the height of the tool whose length is on (tool 1, G43 H1) are in force as soon
// as the table is saved.
TEST(OffsetsInForce, MillTablesFromEveryOpener)
{
    Shop m("Vexa3Mill");
    ASSERT_TRUE(m.OpenMill());
    m.ExpectInForce("the start", AxisX, 83.0);
    m.ExpectInForce("the start", AxisZ, -50.0);

    const std::vector<int> fixtureItems = MenuItemsOpening("FixtureDlg");
    const std::vector<int> toolItems = MenuItemsOpening("ToolTableDialog");
    ASSERT_EQ(fixtureItems.size(), 1u);
    ASSERT_EQ(toolItems.size(), 1u);
    double x = 90.0, height = -8.0;
    for (const char* way : Openers)
    {
        m.Open(way, fixtureItems[0], FixtureCode, FixtureKey, FixtureEdit(1, AxisX, x));
        m.ExpectInForce(std::string("the fixture table from the ") + way, AxisX, x);
        x += 1.0;
        // Height -8 and wear 0.5: the length in force is -7.5.
        m.Open(way, toolItems[0], ToolCode, ToolKey, ToolEdit(1, {{3, height}, {5, 0.5}}));
        m.ExpectInForce(std::string("the tool table from the ") + way, AxisZ, -40.0 + height + 0.5);
        height -= 1.0;
    }
}

// The mill's stores outside the tables: G-code from the MDI line and from a program, the DROs
// typed on the screen and set by scripts, scripts' table functions, the zeroing buttons and
// the touch-off codes; a negative length offset (G44) and a length offset of another tool
// than the spindle's (G43 H2).
TEST(OffsetsInForce, MillStoresOutsideTheTables)
{
    Shop m("Vexa3Mill");
    ASSERT_TRUE(m.OpenMill());
    MotionEngine& e = *m.engine;

    m.Stores({
        {"G10 L2 on the MDI line", Way::Mdi, "G10 L2 P1 X93", AxisX, 93.0},
        {"#5221 on the MDI line", Way::Mdi, "#5221=94", AxisX, 94.0},
        {"a script's SetVar", Way::Script, "SetVar 5221, 95", AxisX, 95.0},
        {"DRO 47 from a script", Way::Script, "SetOEMDRO 47, 96", AxisX, 96.0},
        {"DRO 830 from a script", Way::Script, "SetDRO 30, 97", AxisX, 97.0},
        // Under G91 the value typed is the offset still, not an increment of it.
        {"G91", Way::Mdi, "G91", -1, 0.0},
        {"DRO 47 under G91", Way::Script, "SetOEMDRO 47, 99", -1, 0.0},
        {"G90", Way::Mdi, "G90", AxisX, 99.0},
    });

    // The X DRO typed on the screen: the work origin moves so that X reads the value.
    ASSERT_TRUE(m.Line("G0 X10"));
    DROEdit* xDro = nullptr;
    for (auto& c : m.view->Controls)
        if (auto* d = c->As<DROEdit>(); d && d->isVisible() && d->DroNumber() == 800) xDro = d;
    ASSERT_NE(xDro, nullptr);
    QTest::mouseClick(xDro, Qt::LeftButton);
    m.Tick();
    xDro->KeyChar('4');
    QTest::keyClick(m.view, Qt::Key_Return);
    m.ExpectInForce("the X DRO typed on the screen", AxisX, 109.0 - 4.0);
    // Zero X by its button, away from the work zero.
    ASSERT_TRUE(m.Line("G0 X-5"));
    QTest::mouseClick(m.Button(CodeZeroX), Qt::LeftButton);
    m.ExpectInForce("the Zero X button", AxisX, 100.0);
    // The encoder's reading as the offset (OEM 344).
    const double encoder = e.Encoders.Position[0];
    m.view->PostButtonCode(CodeOem, 344);
    m.ExpectInForce("OEM code 344", AxisX, -encoder);

    // A program that stores the offsets in force and ends.
    const std::string program = (m.folder.dir / "offset.tap").string();
    std::ofstream(program) << "G10 L2 P1 X88\nG10 L1 P1 Z-15\nM30\n";
    ASSERT_TRUE(e.LoadFile(program));
    ASSERT_TRUE(m.Settle());
    QTest::mouseClick(m.Button(CodeCycleStart), Qt::LeftButton);
    ASSERT_TRUE(m.Settle());
    m.ExpectInForce("G10 L2 in a program", AxisX, 88.0);
    m.ExpectInForce("G10 L1 in a program", AxisZ, -55.0);

    // The tool in force (tool 1, G43 H1): its length in force is height + height wear.
    m.Stores({
        {"a script's SetToolParam of the height", Way::Script, "SetToolParam 1, 2, -11", AxisZ, -51.0},
        {"a script's SetToolParam of the height wear", Way::Script, "SetToolParam 1, 4, 0.75", AxisZ, -50.25},
        {"DRO 42 from a script", Way::Script, "SetOEMDRO 42, -12", AxisZ, -51.25},
        {"DRO 111 from a script", Way::Script, "SetOEMDRO 111, 0.25", AxisZ, -51.75},
        {"DRO 823 from a script", Way::Script, "SetDRO 23, -13", AxisZ, -52.75},
        {"G10 L1 on the MDI line", Way::Mdi, "G10 L1 P1 Z-14", AxisZ, -53.75},
        // Touched off 2 mm above the work zero: Z reads 0 there.
        {"up 2 mm", Way::Mdi, "G0 Z2", -1, 0.0},
        {"the Z touch-off (OEM 146)", Way::Oem, "146", AxisZ, -51.75},
    });
    // The touch-off kept the height that gives its length with the wear.
    EXPECT_NEAR(e.Tools.Find(1)->Height, -51.75 + 40.0 - 0.25, 1e-9);
    m.Stores({
        // G44 takes the length off, and a stored change keeps it negative.
        {"G44 H1", Way::Mdi, "G44 H1", AxisZ, -40.0 + 12.0 - 0.25},
        {"DRO 42 under G44", Way::Script, "SetOEMDRO 42, -20", AxisZ, -40.0 + 20.0 - 0.25},
        // G43 H2 with tool 1 in the spindle: tool 2's stored length is the one in force.
        {"tool 2's height", Way::Mdi, "G10 L1 P2 Z-3", -1, 0.0},
        {"G43 H2", Way::Mdi, "G43 H2", AxisZ, -43.0},
    });
    m.Open("menu", 32821, ToolCode, ToolKey, ToolEdit(2, {{3, -4}}));
    m.ExpectInForce("tool 2's height in the table", AxisZ, -44.0);
    // G49: no length is in force, whatever the table holds and whoever opened it.
    ASSERT_TRUE(m.Line("G49"));
    for (const char* way : {"menu", "screen button"})
    {
        m.Open(way, 32821, ToolCode, ToolKey, ToolEdit(1, {{3, -6}}));
        m.ExpectInForce(std::string("G49 after a table edit from the ") + way, AxisZ, -40.0);
    }
}

// The lathe: the current tool's X and Z offsets and wear from the tool table, G-code, scripts,
// DROs and the touch-offs, and the fixture table. In force: offset less wear.
TEST(OffsetsInForce, LatheStoresAreInForceAtOnce)
{
    Shop m("Vexa3Lathe");
    ASSERT_TRUE(m.Open());
    MotionEngine& e = *m.engine;
    ASSERT_FALSE(e.MillMachine);
    ASSERT_EQ(e.Setup.DiameterMode, 0);
    ASSERT_TRUE(m.Line("G21 G90 G10 L2 P1 X40 Z-50"));
    ASSERT_TRUE(m.Line("G54 G10 L1 P1 X5 Z12"));
    e.DROs.SetDROValue(1, 824); // tool 1 is the current tool
    ASSERT_TRUE(m.Settle());
    m.ExpectInForce("the start", AxisX, 45.0);
    m.ExpectInForce("the start", AxisZ, -38.0);

    // The tool table: X offset 6, X wear 0.2, Z offset 11, Z wear 0.3.
    m.Open("menu", 32821, ToolCode, ToolKey, ToolEdit(1, {{4, 6}, {6, 0.2}, {5, 11}, {7, 0.3}}));
    m.ExpectInForce("the tool table's X offset and wear", AxisX, 45.8);
    m.ExpectInForce("the tool table's Z offset and wear", AxisZ, -39.3);
    m.Open("screen button", 32821, ToolCode, ToolKey, ToolEdit(1, {{4, 7}}));
    m.ExpectInForce("the tool table from its button", AxisX, 46.8);

    m.Stores({
        {"G10 L1 on the MDI line", Way::Mdi, "G10 L1 P1 X8", AxisX, 47.8},
        {"a script's SetToolParam of the X offset", Way::Script, "SetToolParam 1, 3, 9", AxisX, 48.8},
        {"a script's SetToolParam of the X wear", Way::Script, "SetToolParam 1, 5, 0.4", AxisX, 48.6},
        {"DRO 41", Way::Script, "SetOEMDRO 41, 10", AxisX, 49.6},
        {"DRO 108", Way::Script, "SetOEMDRO 108, 11", AxisX, 50.6},
        {"DRO 110", Way::Script, "SetOEMDRO 110, 0.5", AxisX, 50.5},
        {"DRO 109", Way::Script, "SetOEMDRO 109, 13", AxisZ, -37.3},
        {"DRO 111", Way::Script, "SetOEMDRO 111, 0.1", AxisZ, -37.1},
        {"DRO 823", Way::Script, "SetDRO 23, 14", AxisZ, -36.1},
        {"a script's SetToolParam of the Z offset", Way::Script, "SetToolParam 1, 4, 15", AxisZ, -35.1},
        // The touch-offs, 3 and 2 mm from the work zero: the axis reads 0 there; the table
        // keeps the offset that gives it with the tool's wear, as the tool selected again shows.
        {"off the zero", Way::Mdi, "G0 X3 Z2", -1, 0.0},
        {"the X touch-off (OEM 145)", Way::Oem, "145", AxisX, 53.5},
        {"the Z touch-off (OEM 146)", Way::Oem, "146", AxisZ, -33.1},
        {"the tool selected again", Way::Script, "SetOEMDRO 824, 1", AxisX, 53.5},
        {"the tool selected again", Way::Script, "SetOEMDRO 824, 1", AxisZ, -33.1},
        // The touch-offs to the values entered ("TouchX", "TouchZ": 0).
        {"TouchX 0", Way::Script, "SetOEMDRO 175, 0", -1, 0.0},
        {"TouchZ 0", Way::Script, "SetOEMDRO 176, 0", -1, 0.0},
        {"off the zero", Way::Mdi, "G0 X1 Z1.5", -1, 0.0},
        {"the Z touch-off to the value entered (OEM 326)", Way::Oem, "326", AxisZ, -31.6},
        {"the X touch-off to the value entered (OEM 324)", Way::Oem, "324", AxisX, 54.5},
    });
    // After the X touch-off an incremental move goes from where the machine stands.
    ASSERT_TRUE(m.Line("G0 X2"));
    m.view->PostButtonCode(CodeOem, 145);
    ASSERT_TRUE(m.Settle());
    ASSERT_TRUE(m.Line("G91 G0 X1"));
    ASSERT_TRUE(m.Line("G90"));
    EXPECT_NEAR(m.Machine(AxisX), 54.5 + 3.0, 1.5 * OneStep) << "G91 X1 after the X touch-off";

    m.Open("menu", 32820, FixtureCode, FixtureKey, FixtureEdit(1, AxisX, 42));
    m.ExpectInForce("the fixture table", AxisX, 42.0 + 16.5); // the tool's X offset in force: 16.5
}

// The tables saved and a DRO set while a loaded program is being drawn: the machine's offsets
// take the stores, and the drawing's end does not take them back. A line typed meanwhile is
// refused aloud rather than drawn.
TEST(OffsetsInForce, StoresWhileAProgramIsDrawn)
{
    Shop m("Vexa3Mill");
    ASSERT_TRUE(m.OpenMill());
    MotionEngine& e = *m.engine;

    // A long program, whose drawing takes many ticks; it moves its own offsets too.
    std::string text = "G10 L2 P1 X7 Z-7\nG10 L1 P1 Z-7\n";
    for (int i = 0; i < 40000; ++i)
        text += "G1 X" + std::to_string(i % 50) + " Y" + std::to_string(i % 30) + " F1000\n";
    text += "M30\n";
    const std::string program = (m.folder.dir / "long.tap").string();
    std::ofstream(program) << text;
    ASSERT_TRUE(e.LoadFile(program));
    m.Tick();
    ASSERT_TRUE(e.ToolPathRegenerating) << "the drawing ended before the stores";
    m.Open("menu", 32820, FixtureCode, FixtureKey, FixtureEdit(1, AxisX, 90), false);
    m.Open("menu", 32821, ToolCode, ToolKey, ToolEdit(1, {{3, -12}}), false);
    e.DROs.SetDROValue(-30, 49); // G54's Z
    // A line typed meanwhile would be the drawing's: it is refused, and says so.
    ASSERT_TRUE(m.Mdi("G10 L2 P1 Y25"));
    EXPECT_NE(m.machine->StatusLine().find("MDI line not run: the program is being drawn."),
              std::string::npos)
        << m.machine->StatusLine();
    ASSERT_TRUE(e.ToolPathRegenerating) << "the drawing ended before the stores";
    ASSERT_TRUE(m.Settle());
    EXPECT_EQ(e.Fixtures.NativeOffset(AxisX, 1), 90.0);
    EXPECT_EQ(e.Tools.Find(1)->Height, -12.0);
    m.ExpectInForce("the fixture table during the drawing", AxisX, 90.0);
    m.ExpectInForce("the tool table during the drawing", AxisZ, -42.0);
    m.ExpectInForce("G54's Y, which the refused line did not change", AxisY, 20.0);
    ASSERT_TRUE(m.Line("G10 L2 P1 Y25"));
    m.ExpectInForce("G10 L2 on the MDI line after the drawing", AxisY, 25.0);
}

// Every DRO number of the registry written on a mill and on a lathe: a write that changes
// what is stored for the fixture or the tool in force is one the registry names as storing
// it (and every number it names does store), and after every write the offsets in force
// are what the tables give.
TEST(OffsetsInForce, EveryDroThatStoresWhatIsInForceIsNamed)
{
    platform::ScriptedResponder boxes; // the changed tables at the end get their safe answer
    for (bool mill : {true, false})
    {
        SCOPED_TRACE(mill ? "mill" : "lathe");
        auto r = PreparedRig(mill);
        MotionEngine& e = r->E();
        std::vector<int> numbers;
        for (int n = 1; n <= 218; ++n)
            numbers.push_back(n);
        for (int n = 800; n <= 841; ++n)
            numbers.push_back(n);
        for (int n = 1000; n <= 1254; ++n)
            numbers.push_back(n);
        for (int n : numbers)
        {
            const Stored before(e);
            e.DROs.SetDROValue(1.25 + (n % 5) * 0.5, n);
            ASSERT_TRUE(r->RunToEnd()) << "DRO " << n;
            const bool named = DROValues::StoresInForce(n) != DROValues::InForce::Nothing;
            EXPECT_EQ(before.DifferInForce(e), named)
                << "DRO " << n
                << (named ? ": named as storing a value of the fixture or tool in force, but stored none"
                          : ": stores a value of the fixture or tool in force, but the registry does not "
                            "name it "
                            "(DROValues::StoresInForce) and these tests do not judge it");
            ExpectTablesInForce(e, "after DRO " + std::to_string(n));
        }
    }
}

// Each DRO the registry names, written on a mill and on a lathe prepared alike, away from
// the work zero: the axis's DRO and a G0 to the work zero follow the stored value at once.
// The work zero lies at the fixture offset plus, on a mill, the length on (height + wear),
// on a lathe the tool's offset less its wear; an axis DRO set to v moves the work zero to
// where the machine stands less v. Diameters and tip radii change nothing until the next
// G41/G42.
TEST(OffsetsInForce, EveryNamedDroIsInForceAtOnce)
{
    platform::ScriptedResponder boxes;
    for (bool mill : {true, false})
    {
        const double toolX = mill ? 0.0 : ToolX - ToolXWear;
        const double toolZ = mill ? ToolZ + ToolZWear : ToolZ - ToolZWear;
        const double tool[6] = {toolX, 0, toolZ, 0, 0, 0};
        for (int n = 1; n <= 1254; ++n)
        {
            const DROValues::InForce kind = DROValues::StoresInForce(n);
            if (kind == DROValues::InForce::Nothing) continue;
            SCOPED_TRACE(std::string(mill ? "mill" : "lathe") + ", DRO " + std::to_string(n));
            auto r = PreparedRig(mill);
            MotionEngine& e = r->E();
            ASSERT_TRUE(e.ExecuteLine("G0 X1 Y0.5 Z0.25 A1 B2 C4", 0));
            ASSERT_TRUE(r->RunToEnd());
            double at[6];
            for (int a = 0; a < 6; ++a)
                at[a] = RigMachine(*r, a);

            const double v = 2.5;
            int axis = -1;
            double zero = 0.0; // the machine position of the axis's work zero after the write
            if (kind == DROValues::InForce::FixtureOffset)
            {
                const int first = n >= 830 ? 830 : n >= 800 ? 800 : n >= 205 ? 205 : 47;
                axis = n - first;
                zero = first == 800 ? at[axis] - v : v + tool[axis];
            }
            else
                switch (n)
                {
                case 41:
                case 108: // the X offset
                    axis = AxisX, zero = mill ? FixX : FixX + v - ToolXWear;
                    break;
                case 110: // the X wear
                    axis = AxisX, zero = mill ? FixX : FixX + ToolX - v;
                    break;
                case 42:
                case 109:
                case 823: // the height
                    axis = AxisZ, zero = FixZ + v + (mill ? ToolZWear : -ToolZWear);
                    break;
                case 111: // the height wear
                    axis = AxisZ, zero = FixZ + ToolZ + (mill ? v : -v);
                    break;
                case 43:
                case 105:
                case 822: // the diameter
                case 44:
                case 107: // the tip radius
                    axis = AxisZ, zero = FixZ + toolZ;
                    break;
                default:
                    ADD_FAILURE() << "named by the registry, not judged here";
                    continue;
                }
            e.DROs.SetDROValue(v, n);
            ASSERT_TRUE(r->RunToEnd());
            EXPECT_NEAR(e.DROs.GetDROValue(800 + axis), RigMachine(*r, axis) - zero, 1.5 / RigSteps)
                << "the DRO";
            ASSERT_TRUE(e.ExecuteLine(std::string("G0 ") + "XYZABC"[axis] + "0", 0));
            ASSERT_TRUE(r->RunToEnd());
            EXPECT_NEAR(RigMachine(*r, axis), zero, 1.5 / RigSteps)
                << "the machine after G0 to the work zero";
        }
    }
}

namespace offsets_in_force
{
namespace
{
// The engine's own dialogs cancelled while it lives, whatever handlers a program started
// earlier in this process left behind; they come back afterwards.
struct NoOperatorDialogs
{
    platform::PreparationMoveHandler preparation =
        platform::SetPreparationMoveHandler([](platform::PreparationMoveChoice&) { return 2; });
    platform::RecentFilesHandler recent =
        platform::SetRecentFilesHandler([](platform::RecentFileChoice&) { return false; });
    platform::SaveFileHandler save =
        platform::SetSaveFileHandler([](platform::SaveFileChoice&) { return false; });
    platform::OpenFileHandler open =
        platform::SetOpenFileHandler([](platform::OpenFileChoice&) { return false; });
    platform::TorchVoltageHandler torch = platform::SetTorchVoltageHandler([] { return false; });
    ~NoOperatorDialogs()
    {
        platform::SetPreparationMoveHandler(preparation);
        platform::SetRecentFilesHandler(recent);
        platform::SetSaveFileHandler(save);
        platform::SetOpenFileHandler(open);
        platform::SetTorchVoltageHandler(torch);
    }
};

// The screen's side of the codes: the dialogs asked for are noted, nothing opens.
struct NotingServices : CodeServices
{
    std::set<CodeDialog> Opened;
    bool OpenDialog(CodeDialog d) override
    {
        Opened.insert(d);
        return true;
    }
};

// The OEM codes that store a value of the fixture or the tool in force, and where each is
// judged: the zeroing codes by the Zero X button's path (a G10 L2 of the current fixture, as
// MillStoresOutsideTheTables judges it), the encoder and touch-off codes there and in
// LatheStoresAreInForceAtOnce.
const std::set<int> StoringCodes = {
    120,                          // the Z touch-off, as 146
    139, 140, 141, 142, 143, 144, // zero an axis, with the gauge
    145,                          // the lathe's X touch-off
    146,                          // the Z touch-off
    161,                          // zero X and Z
    324, 326,                     // the lathe's touch-offs from "TouchX" and "TouchZ"
    344, 345, 346,                // the encoders' readings as the offsets
};

// The codes that change the offsets in force by themselves, each with its own rule: the
// machine kind (in memory only) the offsets are reckoned by, whose rule the next tool
// selection follows; a lathe's tool offsets cleared, which its table keeps until the tool
// is selected again. (On a mill, clearing the length turns the length offset off.)
const std::set<std::pair<bool, int>> ChangeInForceThemselves = {
    {true, 131},
    {false, 131}, // mill, lathe: the machine-type flag toggled
    {false, 208},
    {false, 209}, // lathe: its Z and X tool offsets cleared
};
} // namespace
} // namespace offsets_in_force

// Every live OEM code, run on a mill and on a lathe prepared alike, off the work zero:
// a code that changes what is stored for the fixture or the tool in force is one of the
// storing codes named and judged here, the offsets in force are what the tables give after
// every code, and the codes that open the tables are the ones the openers' test runs.
TEST(OffsetsInForce, EveryOemCodeThatStoresWhatIsInForceIsJudged)
{
    platform::ScriptedResponder boxes;
    boxes.AnswerAlways(platform::IDNO);
    // Nothing is shut down, no editor starts, no dialog opens.
    platform::SetPowerOffHandler([](std::string*) { return true; });
    NoOperatorDialogs dialogs;
    std::set<int> storing;
    std::map<CodeDialog, std::set<int>> openers;
    for (bool mill : {true, false})
        for (int code = 100; code <= 706; ++code)
        {
            if (!IsLiveOemCode(code)) continue;
            SCOPED_TRACE(std::string(mill ? "mill" : "lathe") + ", OEM code " + std::to_string(code) + " " +
                         OemCodeName(code));
            auto r = PreparedRig(mill);
            MotionEngine& e = r->E();
            const Stored before(e);
            NotingServices ui;
            RunEngineOemCode(e, ui, code);
            ReleaseEngineOemCode(e, code);
            for (int i = 0; i < 10 && !(r->AtRest() && e.Block.RunState == RunIdle); ++i)
                r->Tick();
            if (before.DifferInForce(e)) storing.insert(code);
            if (!ChangeInForceThemselves.count({mill, code})) ExpectTablesInForce(e, "after the code");
            for (CodeDialog d : ui.Opened)
                openers[d].insert(code);
        }
    EXPECT_EQ(storing, StoringCodes)
        << "a code stores a value of the fixture or tool in force that these tests do "
           "not judge, or a named one no longer stores";
    EXPECT_EQ(openers[CodeDialog::FixtureTable], std::set<int>{FixtureCode})
        << "the openers' test runs these";
    EXPECT_EQ(openers[CodeDialog::ToolTable], std::set<int>{ToolCode}) << "the openers' test runs these";
    platform::SetPowerOffHandler(nullptr);
}

// Every name a script sets with SetParam, on a mill and on a lathe: none stores a value of
// the fixture or the tool in force (scripts store those with SetVar, SetToolParam and the
// DROs, which the tests above judge), and the offsets in force stay what the tables give.
TEST(OffsetsInForce, NoScriptParameterStoresWhatIsInForce)
{
    platform::ScriptedResponder boxes;
    for (bool mill : {true, false})
        for (std::string_view name : scripting::ScriptParameterNames())
        {
            if (!scripting::ScriptParameterSettable(name)) continue;
            SCOPED_TRACE(std::string(mill ? "mill" : "lathe") + ", SetParam \"" + std::string(name) + "\"");
            auto r = PreparedRig(mill);
            MotionEngine& e = r->E();
            const Stored before(e);
            scripting::SetScriptParameter(e, name, 2.5);
            for (int i = 0; i < 30 && !r->AtRest(); ++i)
                r->Tick();
            EXPECT_FALSE(before.DifferInForce(e))
                << "stores a value of the fixture or tool in force: judge it here";
            // "Units" is the unit the tables are kept in: what they hold means another length.
            if (name != "Units") ExpectTablesInForce(e, "after SetParam");
        }
}

// A program's parameter settings of the fixture in force (#5221-#5226 under G54) take effect
// at once, moves of the same line included; another fixture's take effect when it is
// selected.
TEST(OffsetsInForce, ParameterSettingsOfTheFixtureInForce)
{
    platform::ScriptedResponder boxes;
    auto r = PreparedRig(true);
    MotionEngine& e = r->E();
    auto line = [&](const char* text)
    {
        EXPECT_TRUE(e.ExecuteLine(text, 0)) << text << ": " << e.StatusLine();
        EXPECT_TRUE(r->RunToEnd()) << text;
    };
    line("#5241=7 G0 X0");
    EXPECT_NEAR(RigMachine(*r, AxisX), FixX, 1.5 / RigSteps) << "G55's X set under G54";
    line("#5221=5 G0 X0");
    EXPECT_NEAR(RigMachine(*r, AxisX), 5.0, 1.5 / RigSteps) << "G54's X set under G54, with a move";
    EXPECT_NEAR(e.DROs.GetDROValue(800), 0.0, 1.5 / RigSteps);
    line("G55 G0 X0");
    EXPECT_NEAR(RigMachine(*r, AxisX), 7.0, 1.5 / RigSteps) << "G55 selected";
    ExpectTablesInForce(e, "G55");
}

// ---------------------------------------------------------------------------------------
// Stores while a program's run stands where it can go on: the sweep
// ---------------------------------------------------------------------------------------
//
// A program cutting at depth on the shipped mill and lathe (their macros, a tool change, a
// program stop, the lathe's T words) is brought into every state of the run the engine
// names (RunPhase); there every way to store a value of the fixture or the tool in force is
// tried: the DROs the registry names, the OEM codes that store, the two tables from the menu
// and their codes, G10 and parameter settings from the MDI line, the script calls. Each store
// is in force at once; where the run could go on from the old offsets Cycle Start refuses it
// aloud and nothing moves, a running program is held, and at a tool change, while idle or
// drawn the store is simply taken. Then a real change is made, and the rest of the run (from
// the line the refusal names, through Run From Here and its preparation move) is judged by
// the machine's positions against the program's path in the new offsets, computed here: no
// sample inside the stock lies off a programmed move except straight up out of where the
// machine stood or down onto the start of the line, the preparation move travels at the
// height its panel names, and every cut end point of the rest is reached.

namespace offsets_in_force
{
namespace
{
using Point = std::array<double, 3>; // machine X, Y, Z in millimetres
constexpr double OnPath = 0.02;      // millimetres: sixteen steps

// One move of a test program: its line, whether it cuts (G1), its end point in work
// coordinates and the tool whose offsets it runs with.
struct Move
{
    int Line;
    bool Cut;
    double X, Y, Z;
    int Tool;
};

struct Job
{
    bool Mill;
    std::vector<std::string> Lines;
    std::vector<Move> Moves;
    // The long cut where the run is held, stopped or stored under: a line every half
    // millimetre, read two ahead, so that a line typed meanwhile runs soon (it waits for the
    // planner's read-ahead to run out).
    int HeldFirst = 0, HeldLast = 0;
    int StopLine = 0;   // M0
    int ChangeLine = 0; // the tool change to the second tool

    // Adds a line; a move with its end point when it has one.
    void Add(const std::string& text, std::optional<Move> move = std::nullopt)
    {
        if (move)
        {
            move->Line = int(Lines.size());
            Moves.push_back(*move);
        }
        Lines.push_back(text);
    }
    size_t MoveOf(int line) const
    {
        for (size_t i = 0; i < Moves.size(); ++i)
            if (Moves[i].Line == line) return i;
        return 0;
    }
};

std::string Num(double v)
{
    return platform::FormatShortest(v);
}

// The mill: G54 at X83 Y20 Z-40, tool 1 of height -10 under G43 H1, tool 2 of height -8 after
// T2 M6 and G43 H2; the stock's top is work Z0. The dwell keeps M0 from being read while the
// long cut runs (an action waits for the motion before it).
Job MillJob()
{
    Job j;
    j.Mill = true;
    j.Add("G21 G90 G17 G40 G61 G54");
    j.Add("G43 H1");
    j.Add("G0 Z5");
    j.Add("G0 X0 Y0", Move{0, false, 0, 0, 5, 1});
    j.Add("G1 Z-1 F300", Move{0, true, 0, 0, -1, 1});
    j.HeldFirst = int(j.Lines.size());
    for (int k = 1; k <= 200; ++k)
        j.Add("G1 X" + Num(k * 0.5) + (k == 1 ? " F60" : ""), Move{0, true, k * 0.5, 0, -1, 1});
    j.HeldLast = int(j.Lines.size()) - 1;
    j.Add("G4 P0.1");
    j.StopLine = int(j.Lines.size());
    j.Add("M0");
    j.Add("G1 Y15 F300", Move{0, true, 100, 15, -1, 1});
    j.Add("G1 X0 F600", Move{0, true, 0, 15, -1, 1});
    j.Add("G1 Y0 F300", Move{0, true, 0, 0, -1, 1});
    j.Add("G0 Z5", Move{0, false, 0, 0, 5, 1});
    j.ChangeLine = int(j.Lines.size());
    j.Add("T2 M6");
    j.Add("G43 H2");
    j.Add("G0 Z5", Move{0, false, 0, 0, 5, 2});
    j.Add("G0 X10 Y5", Move{0, false, 10, 5, 5, 2});
    j.Add("G1 Z-1 F300", Move{0, true, 10, 5, -1, 2});
    j.Add("G1 X20", Move{0, true, 20, 5, -1, 2});
    j.Add("G1 Y10", Move{0, true, 20, 10, -1, 2});
    j.Add("G0 Z5", Move{0, false, 20, 10, 5, 2});
    return j;
}

// The lathe, X as a radius: G54 at X40 Z-50, tool 1 (X offset 5, Z offset 12) by T0101, tool
// 2 (X offset 3, Z offset 10) by T0202; a bar of radius 12 whose face is work Z0.
Job LatheJob()
{
    Job j;
    j.Mill = false;
    j.Add("G21 G90 G18 G40 G61");
    j.Add("T0101");
    j.Add("G0 X13 Z1", Move{0, false, 13, 0, 1, 1});
    j.Add("G1 Z0 F300", Move{0, true, 13, 0, 0, 1});
    j.Add("G1 X10", Move{0, true, 10, 0, 0, 1});
    j.HeldFirst = int(j.Lines.size());
    for (int k = 1; k <= 140; ++k)
        j.Add("G1 Z-" + Num(k * 0.5) + (k == 1 ? " F60" : ""), Move{0, true, 10, 0, -k * 0.5, 1});
    j.HeldLast = int(j.Lines.size()) - 1;
    j.Add("G4 P0.1");
    j.StopLine = int(j.Lines.size());
    j.Add("M0");
    j.Add("G1 Z-75 F300", Move{0, true, 10, 0, -75, 1});
    j.Add("G1 X12", Move{0, true, 12, 0, -75, 1});
    j.Add("G0 X13", Move{0, false, 13, 0, -75, 1});
    j.Add("G0 Z1", Move{0, false, 13, 0, 1, 1});
    j.ChangeLine = int(j.Lines.size());
    j.Add("T0202");
    j.Add("G0 X13 Z1", Move{0, false, 13, 0, 1, 2});
    j.Add("G1 X9 F300", Move{0, true, 9, 0, 1, 2});
    j.Add("G1 Z-10", Move{0, true, 9, 0, -10, 2});
    j.Add("G0 X13", Move{0, false, 13, 0, -10, 2});
    j.Add("G0 Z1", Move{0, false, 13, 0, 1, 2});
    return j;
}

// The offsets the test counts with, independently of the engine: the fixture's origin and,
// per tool, its X offset and length (a mill's X offset is 0).
struct Model
{
    double Fix[3] = {};
    std::map<int, std::array<double, 2>> Tool;

    Point MachineOf(const Move& m) const
    {
        const std::array<double, 2> t = Tool.at(m.Tool);
        return {Fix[0] + m.X + t[0], Fix[1] + m.Y, Fix[2] + m.Z + t[1]};
    }
    // A machine point in the work coordinates of a tool.
    Point WorkOf(const Point& p, int tool) const
    {
        const std::array<double, 2> t = Tool.at(tool);
        return {p[0] - Fix[0] - t[0], p[1] - Fix[1], p[2] - Fix[2] - t[1]};
    }
};

Model StartModel(bool mill)
{
    Model m;
    if (mill)
    {
        m.Fix[0] = 83, m.Fix[1] = 20, m.Fix[2] = -40;
        m.Tool[1] = {0, -10};
        m.Tool[2] = {0, -8};
    }
    else
    {
        m.Fix[0] = 40, m.Fix[2] = -50;
        m.Tool[1] = {5, 12};
        m.Tool[2] = {3, 10};
    }
    return m;
}

double DistanceToSegment(const Point& a, const Point& b, const Point& p)
{
    double d[3], q[3], len2 = 0.0, t = 0.0;
    for (size_t i = 0; i < 3; ++i)
    {
        d[i] = b[i] - a[i];
        q[i] = p[i] - a[i];
        len2 += d[i] * d[i];
        t += d[i] * q[i];
    }
    t = len2 > 0.0 ? std::clamp(t / len2, 0.0, 1.0) : 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < 3; ++i)
        sum += (q[i] - t * d[i]) * (q[i] - t * d[i]);
    return std::sqrt(sum);
}

// The machine's path between samples `from` and `to`, slot by slot.
void ForEachPoint(const std::vector<Point>& samples, size_t from, size_t to,
                  const std::function<void(const Point&)>& visit)
{
    for (size_t i = from; i < to && i < samples.size(); ++i)
        visit(samples[i]);
}

// The sweep's machine: the shop with its program loaded, every ring slot kept, the preparation
// panel answered with a Safe Z typed into it.
struct RunShop : Shop
{
    const Job job;
    Model model;
    std::vector<Point> Samples;
    double TypedSafeZ = -20.0; // machine Z on the mill (safe Z type 0)
    int PanelsShown = 0;
    int ToolChangesSeen = 0; // tool changes RunToEnd answered
    std::string ProgramPath;
    platform::PreparationMoveHandler keptPanel;

    explicit RunShop(bool mill) : RunShop(mill ? MillJob() : LatheJob()) {}
    explicit RunShop(Job program) : Shop(program.Mill ? "Vexa3Mill" : "Vexa3Lathe"), job(std::move(program))
    {
        model = StartModel(job.Mill);
    }
    ~RunShop() { platform::SetPreparationMoveHandler(keptPanel); }

    bool Prepare(int padding)
    {
        if (job.Mill)
        {
            if (!OpenMill() || !Line("G10 L1 P2 Z-8")) return false;
        }
        else
        {
            if (!Open() || !Line("G21 G90 G10 L2 P1 X40 Z-50") || !Line("G54 G10 L1 P1 X5 Z12") ||
                !Line("G10 L1 P2 X3 Z10"))
                return false;
            engine->DROs.SetDROValue(1, 824); // tool 1 is the current tool
            if (!Settle()) return false;
        }
        // The panel is answered OK with the Safe Z typed; what it offered is kept.
        keptPanel = platform::SetPreparationMoveHandler(
            [this](platform::PreparationMoveChoice& c)
            {
                ++PanelsShown;
                c.SafeZ = TypedSafeZ;
                c.StartSpindle = false;
                return 1;
            });
        std::string text;
        for (const std::string& l : job.Lines)
            text += l + "\n";
        // Comments after the cuts make the drawing last long enough to store into it.
        for (int i = 0; i < padding; ++i)
            text += "(.)\n";
        text += "M30\n";
        ProgramPath = (folder.dir / "part.tap").string();
        std::ofstream(ProgramPath) << text;
        // Two lines read ahead of the motion ("LookAhead").
        engine->LookAhead = 2;
        engine->Block.PlannerFillLimit = 2;
        return engine->LoadFile(ProgramPath) && Settle();
    }

    Point Here() const { return {Machine(0), Machine(1), Machine(2)}; }
    bool AtRest() const
    {
        const MotionEngine& e = *engine;
        return e.Planner.IsDone() && RingEmpty(e.Block) && e.Actions.Empty() && e.Lines.Empty() &&
               e.Commands.OpCount == 0;
    }
    // One main-loop pass with the device's clock moved in ten steps, each sampled.
    // One main-loop pass; every ring slot it writes (a fifth of a millisecond of motion
    // each) is kept as a sample of where the machine goes.
    void SampledTick()
    {
        app.MotionDevice->Advance(app.MotionDevice->KernelFrequency() / 10);
        DriverBlock& b = engine->Block;
        const int32_t from = LoadRingIndex(b.RingWrite);
        view->ServiceTick();
        QCoreApplication::processEvents();
        const int32_t to = LoadRingIndex(b.RingWrite);
        if (to == 0 && RingEmpty(b) && from != 0) return; // a rewind: nothing written
        for (int32_t i = from; i != to; i = (i + 1) & RingIndexMask)
            if (b.Ring[i].OutputEvent == 0)
                Samples.push_back({b.Ring[i].AxisSteps[0] / Steps, b.Ring[i].AxisSteps[1] / Steps,
                                   b.Ring[i].AxisSteps[2] / Steps});
    }
    bool RunUntil(const std::function<bool()>& condition, int most = 4000)
    {
        for (int i = 0; i < most; ++i)
        {
            if (condition()) return true;
            SampledTick();
        }
        return condition();
    }
    // At rest, and what the hold keeps taken (Cycle Start waits for it).
    bool HeldAtRest() const
    {
        return AtRest() && engine->Block.RunState == RunIdle && !engine->MotionHost.HoldPending;
    }
    bool Still(int ticks = 3)
    {
        const Point at = Here();
        for (int i = 0; i < ticks; ++i)
            SampledTick();
        return Here() == at;
    }
    std::string Status() const { return machine->StatusLine(); }
    // A script or a dialog ends without the machine going on meanwhile (the runner's calls
    // are served; no tick, no clock).
    bool WaitForRunner()
    {
        for (int i = 0; i < 10000; ++i)
        {
            if (RunnerFree() && !engine->Block.DialogOpen) return true;
            QCoreApplication::processEvents();
            QTest::qWait(1);
        }
        return false;
    }

    // Runs on from where the run stands to its end: Cycle Start at each program stop and
    // tool change. False when it does not end.
    bool RunToEnd()
    {
        MotionEngine& e = *engine;
        for (int i = 0; i < 20000; ++i)
        {
            SampledTick();
            if (e.Block.RunState != RunIdle || !AtRest() || !RunnerFree()) continue;
            if (e.Block.ProgramLine == 0 && !e.Run.ToolChangeWait && !e.Run.EndOfRun) return true;
            if (e.Run.ToolChangeWait) ++ToolChangesSeen;
            e.CycleStart();
        }
        return false;
    }
    // The run of a fresh start up to a moment: Cycle Start at the lathe's first tool change.
    bool RunInto(const std::function<bool()>& moment)
    {
        MotionEngine& e = *engine;
        e.CycleStart();
        return RunUntil(
            [&]
            {
                if (moment()) return true;
                if (e.Run.ToolChangeWait && e.Run.ToolChangeLine < job.ChangeLine && AtRest() && RunnerFree())
                    e.CycleStart();
                return false;
            });
    }
    // Cutting its held line, some way into it.
    bool RunIntoHeldLine()
    {
        MotionEngine& e = *engine;
        const Point from = model.MachineOf(job.Moves[job.MoveOf(job.HeldFirst) - 1]);
        return RunInto(
            [&]
            {
                const Point p = Here();
                const double along = job.Mill ? p[0] - from[0] : from[2] - p[2];
                const int line = e.Block.CurrentLine;
                return e.Block.RunState == RunRunning && line >= job.HeldFirst && line <= job.HeldLast &&
                       along > 5.0;
            });
    }
};

// How far a machine point lies from the program's path (every move) in a model's offsets.
double OffPath(const Job& j, const Model& model, const Point& p)
{
    double nearest = 1e9;
    for (size_t i = 1; i < j.Moves.size(); ++i)
        nearest = std::min(
            nearest, DistanceToSegment(model.MachineOf(j.Moves[i - 1]), model.MachineOf(j.Moves[i]), p));
    return nearest;
}

// Brings the run into a phase; false when it did not get there.
bool BringInto(RunShop& m, RunPhase phase, int padding)
{
    MotionEngine& e = *m.engine;
    switch (phase)
    {
    case RunPhase::Idle:
        return true;
    case RunPhase::Drawing:
        if (!e.ToolPathRegenerating && !e.LoadFile(m.ProgramPath)) return false;
        if (padding == 0) return true;
        // The stores go in while the comments after the cuts are drawn: a drawing started
        // again by the load above is first let past its cuts.
        if (!m.RunUntil([&] { return !e.ToolPathRegenerating || e.Run.ExecLine > int(m.job.Lines.size()) + 1; }))
            return false;
        return e.ToolPathRegenerating != 0;
    case RunPhase::Running:
        return m.RunIntoHeldLine();
    case RunPhase::Held:
        if (!m.RunIntoHeldLine()) return false;
        e.FeedHold();
        return m.RunUntil([&] { return m.HeldAtRest(); });
    case RunPhase::Stopped:
        if (!m.RunIntoHeldLine()) return false;
        e.Stop();
        return m.RunUntil([&] { return m.AtRest() && m.RunnerFree(); });
    case RunPhase::SingleStep:
        if (!m.RunIntoHeldLine()) return false;
        e.ToggleSingleStep();
        return m.RunUntil([&] { return m.AtRest() && e.Block.RunState == RunIdle; });
    case RunPhase::ProgramStop:
        return m.RunInto(
            [&] {
                return e.Block.ProgramLine == m.job.StopLine + 1 && e.Block.RunState == RunIdle && m.AtRest();
            });
    case RunPhase::ToolChangeWait:
        return m.RunInto(
            [&]
            {
                if (e.Block.ProgramLine == m.job.StopLine + 1 && e.Block.RunState == RunIdle && m.AtRest())
                    e.CycleStart();
                return e.Run.ToolChangeWait && e.Run.ToolChangeLine == m.job.ChangeLine && m.AtRest() &&
                       m.RunnerFree();
            });
    case RunPhase::FromHere:
        e.RunFromHere(m.job.StopLine + 1);
        if (!m.RunUntil([&] { return e.Run.PrepMovePending && m.AtRest(); })) return false;
        e.CycleStart();
        return m.RunUntil([&]
                          { return m.AtRest() && e.Block.RunState == RunIdle && !e.Run.PrepMovePending; });
    default:
        return false;
    }
}

// The states of the run the sweep does not bring about, and why.
const std::map<RunPhase, const char*> PhasesNamed = {
    {RunPhase::Simulating, "a simulation reads the program on its own record and leaves no run to take up: "
                           "a store then is in force as when idle (run from here's end is FromHere, swept)"},
    {RunPhase::MacroOfRun, "while a macro the run started works, what it stores is the run's own; the engine "
                           "cannot tell the operator's stores in that time from the macro's"},
};

// What the tables put in force, as this test reckons it (see ExpectTablesInForce): the work
// origin of each enabled axis (a lathe's rotary axes take theirs from G10 and the selection,
// which is how the ways below store them) and the tool's X offset and length, in the unit in
// force.
using InForceValues = std::array<double, 8>;
InForceValues TablesSay(MotionEngine& e)
{
    const InterpSetup& s = e.MachineSetup();
    const double shift[6] = {s.ShiftX, s.ShiftY, s.ShiftZ, s.ShiftA, s.ShiftB, s.ShiftC};
    InForceValues v{};
    for (int a = 0; a < 6; ++a)
        if (e.Block.Axes[a].Enabled) v[size_t(a)] = s.Params[5201 + 20 * s.FixtureIndex + a] + shift[a];
    if (e.MillMachine)
    {
        if (s.LengthOffsetMode != 0 && s.LengthOffsetTool != 0)
        {
            const ToolRecord& t = *e.Tools.Find(s.LengthOffsetTool);
            v[7] = (s.LengthOffsetMode == 2 ? -1.0 : 1.0) * (t.Height + t.HeightWear);
        }
    }
    else if (s.SpindleTool != 0)
    {
        const ToolRecord& t = *e.Tools.Find(s.SpindleTool);
        v[6] = t.XOffset - t.DiameterWear;
        v[7] = t.Height - t.HeightWear;
    }
    return v;
}

bool Differ(const InForceValues& a, const InForceValues& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (std::fabs(a[i] - b[i]) > 1e-9) return true;
    return false;
}

// What a store may change, kept to be put back: the fixture rows, the tool records and the
// selection of the tool in force.
struct Kept
{
    std::vector<double> Rows;
    std::vector<ToolRecord> Tools;
    int32_t LengthMode, LengthTool, Spindle, Selected;

    explicit Kept(MotionEngine& e)
    {
        const InterpSetup& s = e.MachineSetup();
        for (int p = 5201; p < 5201 + 20 * 256; ++p)
            Rows.push_back(s.Params[p]);
        for (int t = 0; t <= 254; ++t)
            Tools.push_back(*e.Tools.Find(t));
        LengthMode = s.LengthOffsetMode, LengthTool = s.LengthOffsetTool;
        Spindle = s.SpindleTool, Selected = s.SelectedTool;
    }
    void PutBack(MotionEngine& e) const
    {
        for (InterpSetup* s : {&e.MachineSetup(), &e.Setup})
        {
            for (int p = 5201; p < 5201 + 20 * 256; ++p)
                s->Params[p] = Rows[size_t(p - 5201)];
            s->LengthOffsetMode = LengthMode, s->LengthOffsetTool = LengthTool;
            s->SpindleTool = Spindle, s->SelectedTool = Selected;
        }
        for (int t = 0; t <= 254; ++t)
            *e.Tools.Find(t) = Tools[size_t(t)];
        e.Fixtures.Select(e.MachineSetup().FixtureIndex); // every axis, a lathe's rotary ones too
        e.TakeStoredOffsets();
    }
};

// A way to store a value of what may be in force, as the operator or a script does it.
struct StoreWay
{
    std::string Name;
    std::function<void(RunShop&)> Store;
};

std::vector<StoreWay> WaysToStore(bool mill)
{
    std::vector<StoreWay> ways;
    // Every DRO the registry names as storing a value of the fixture or the tool in force.
    for (int n = 1; n <= 1254; ++n)
        if (DROValues::StoresInForce(n) != DROValues::InForce::Nothing)
            ways.push_back({"DRO " + std::to_string(n), [n](RunShop& m)
                            { m.engine->DROs.SetDROValue(m.engine->DROs.GetDROValue(n) + 1.5, n); }});
    // Every OEM code that stores one, from a screen button.
    for (int code : StoringCodes)
        ways.push_back({"OEM code " + std::to_string(code),
                        [code](RunShop& m) { m.view->PostButtonCode(CodeOem, code); }});
    // The tables, from their menu items and their codes.
    for (const char* opener : {"menu", "screen button"})
    {
        ways.push_back({std::string("the fixture table from the ") + opener, [opener](RunShop& m)
                        {
                            const double x = m.engine->Fixtures.NativeOffset(AxisX, 1) + 2.0;
                            m.Open(opener, MenuItemsOpening("FixtureDlg")[0], FixtureCode, FixtureKey,
                                   FixtureEdit(1, AxisX, x), false);
                        }});
        ways.push_back({std::string("the tool table from the ") + opener, [opener, mill](RunShop& m)
                        {
                            const int tool = mill ? m.engine->MachineSetup().LengthOffsetTool
                                                  : m.engine->MachineSetup().SpindleTool;
                            const ToolRecord& t = *m.engine->Tools.Find(tool);
                            // The height ("Height (H)", "Z Offset") up by 2.
                            m.Open(opener, MenuItemsOpening("ToolTableDialog")[0], ToolCode, ToolKey,
                                   ToolEdit(tool, {{mill ? 3 : 5, t.Height + 2.0}}), false);
                        }});
    }
    // G-code from the MDI line and the scripts' calls.
    ways.push_back({"G10 L2 on the MDI line", [](RunShop& m) {
                        m.Mdi("G10 L2 P1 X" + std::to_string(m.engine->Fixtures.NativeOffset(AxisX, 1) + 3));
                    }});
    ways.push_back({"G10 L1 on the MDI line", [mill](RunShop& m)
                    {
                        const InterpSetup& s = m.engine->MachineSetup();
                        const int tool = mill ? s.LengthOffsetTool : s.SpindleTool;
                        m.Mdi("G10 L1 P" + std::to_string(tool) + " Z" +
                              std::to_string(m.engine->Tools.Find(tool)->Height + 1.0));
                    }});
    ways.push_back({"#5221 on the MDI line", [](RunShop& m)
                    { m.Mdi("#5221=" + std::to_string(m.engine->Fixtures.NativeOffset(AxisX, 1) + 4)); }});
    ways.push_back({"a script's SetVar", [](RunShop& m)
                    {
                        m.engine->RunButtonScript(
                            "SetVar 5221, " + std::to_string(m.engine->Fixtures.NativeOffset(AxisX, 1) + 5) +
                            "\n");
                    }});
    ways.push_back({"a script's SetToolParam", [mill](RunShop& m)
                    {
                        const InterpSetup& s = m.engine->MachineSetup();
                        const int tool = mill ? s.LengthOffsetTool : s.SpindleTool;
                        m.engine->RunButtonScript(
                            "SetToolParam " + std::to_string(tool) + ", " + (mill ? "2, " : "4, ") +
                            std::to_string(m.engine->Tools.Find(tool)->Height + 1.5) + "\n");
                    }});
    return ways;
}

// Whether the run's phase lets a store go on into the rest of the run as it stands.
bool TakenAsItStands(RunPhase p)
{
    return p == RunPhase::Idle || p == RunPhase::Drawing || p == RunPhase::ToolChangeWait;
}

// Tries every way to store in the phase the run stands in: each one that changes what the
// tables put in force is in force at once and is judged as the phase requires; the tables are
// then put back (the run goes on again when it was held for the store).
void SweepWays(RunShop& m, RunPhase phase, int padding)
{
    MotionEngine& e = *m.engine;
    int changed = 0;
    for (const StoreWay& way : WaysToStore(e.MillMachine != 0))
    {
        SCOPED_TRACE(way.Name);
        if (phase == RunPhase::Drawing && !BringInto(m, phase, padding)) FAIL() << "no drawing to store into";
        if (phase == RunPhase::Running && e.Block.RunState != RunRunning) FAIL() << "the run no longer runs";
        const Kept kept(e);
        const InForceValues before = TablesSay(e);
        const Point at = m.Here();
        ASSERT_EQ(e.RunPhaseNow(), phase) << RunPhaseName(e.RunPhaseNow());
        way.Store(m);
        // Whatever it left to run (a script, a line queued) has run.
        ASSERT_TRUE(m.WaitForRunner());
        ASSERT_TRUE(m.RunUntil([&] { return e.Lines.Empty() || e.Block.RunState != RunRunning; }));
        m.SampledTick();
        m.SampledTick();
        const InForceValues after = TablesSay(e);
        if (Differ(before, after))
        {
            ++changed;
            if (phase == RunPhase::Running)
            {
                ASSERT_TRUE(m.RunUntil([&] { return m.HeldAtRest(); }));
                EXPECT_NE(m.Status().find("Program held: the offsets in force changed while it ran"),
                          std::string::npos)
                    << m.Status();
                // It stopped on the program's path, not at the new place.
                const Point p = m.Here();
                EXPECT_LT(OffPath(m.job, m.model, p), OnPath)
                    << "held off its path, at " << p[0] << " " << p[1] << " " << p[2] << ": " << m.Status();
            }
            else if (!TakenAsItStands(phase))
            {
                e.CycleStart();
                EXPECT_TRUE(m.Still()) << "Cycle Start moved the machine";
                EXPECT_EQ(e.Block.RunState, RunIdle);
                EXPECT_NE(m.Status().find("Cycle Start refused: the offsets in force changed"),
                          std::string::npos)
                    << m.Status();
                EXPECT_EQ(m.Here(), at);
            }
            else
            {
                EXPECT_EQ(m.Status().find("refused"), std::string::npos) << m.Status();
            }
            ExpectTablesInForce(e, "after the store");
        }
        kept.PutBack(e);
        ASSERT_TRUE(m.WaitForRunner());
        if (phase == RunPhase::Running && e.Block.RunState != RunRunning)
        {
            // Stored back: the run goes on.
            e.CycleStart();
            ASSERT_TRUE(m.RunUntil([&] { return e.Block.RunState == RunRunning && !m.AtRest(); }, 50))
                << m.Status();
        }
    }
    EXPECT_GT(changed, 10) << "few ways changed what is in force: the sweep is not sweeping";
}
} // namespace
} // namespace offsets_in_force

namespace offsets_in_force
{
namespace
{

// Judges the machine's positions from sample `from` on: each one inside the stock lies on a
// move the program commands from line `fromLine` on (in the model's offsets), or straight up out of
// `stand` (a lathe: straight out along X), or straight down onto `target`; every cut end
// point from `fromLine` on is reached. The tool in the machine is the first until sample
// `secondTool`.
void JudgeRest(const RunShop& m, size_t from, int fromLine, const Point& stand,
               const std::optional<Point>& target, size_t secondTool)
{
    const Job& j = m.job;
    std::vector<std::pair<Point, Point>> path; // every move the program commands from that line on
    std::vector<Point> ends;                   // the ends of its cuts
    for (size_t i = 1; i < j.Moves.size(); ++i)
        if (j.Moves[i].Line >= fromLine)
        {
            path.push_back({m.model.MachineOf(j.Moves[i - 1]), m.model.MachineOf(j.Moves[i])});
            if (j.Moves[i].Cut) ends.push_back(m.model.MachineOf(j.Moves[i]));
        }
    const size_t lift = j.Mill ? 2 : 0; // the axis a retract moves along
    auto along = [&](const Point& p, const Point& q)
    {
        for (size_t a = 0; a < 3; ++a)
            if (a != lift && std::fabs(p[a] - q[a]) > OnPath) return false;
        return true;
    };
    int off = 0;
    size_t last = 0; // the move the point before lay on: the next is most likely on it too
    auto judge = [&](const Point& p, int tool)
    {
        const Point w = m.model.WorkOf(p, tool);
        const bool inStock = j.Mill ? w[2] < -OnPath : w[0] < 12.0 - OnPath && w[2] < -OnPath;
        if (!inStock || along(p, stand) || (target && along(p, *target))) return;
        if (last < path.size() && DistanceToSegment(path[last].first, path[last].second, p) <= OnPath) return;
        double nearest = 1e9;
        for (size_t k = 0; k < path.size(); ++k)
            if (const double d = DistanceToSegment(path[k].first, path[k].second, p); d < nearest)
            {
                nearest = d;
                last = k;
            }
        if (nearest > OnPath && off++ < 3)
            ADD_FAILURE() << "a move inside the stock off the program's path: machine " << p[0] << " " << p[1]
                          << " " << p[2] << ", " << nearest << " mm from it";
    };
    const size_t change = std::min(secondTool, m.Samples.size());
    ForEachPoint(m.Samples, from, change, [&](const Point& p) { judge(p, 1); });
    ForEachPoint(m.Samples, change, m.Samples.size(), [&](const Point& p) { judge(p, 2); });
    EXPECT_EQ(off, 0) << "samples inside the stock off the program's path";
    // The cut ends, reached in the program's order.
    size_t i = from;
    for (const Point& end : ends)
    {
        auto at = [&](const Point& p)
        { return std::hypot(p[0] - end[0], p[1] - end[1], p[2] - end[2]) < OnPath; };
        while (i < m.Samples.size() && !at(m.Samples[i]))
            ++i;
        EXPECT_LT(i, m.Samples.size())
            << "the cut end " << end[0] << " " << end[1] << " " << end[2] << " was not reached";
        if (i == m.Samples.size()) break;
    }
}

// The real change, made in the phase the run stands in, and the rest of the run. Everywhere
// but at the tool change: G54's X moved 5 mm from the fixture table (on the lathe inwards, so
// that its preparation move has to go in last) and the length of the tool in force +2 from
// the tool table. At the tool change, the new tool touched off (OEM 146) where it stands, as
// the operator measures it.
void ChangeAndRunOn(RunShop& m, RunPhase phase, int padding)
{
    MotionEngine& e = *m.engine;
    const Model before = m.model;
    const Point stand = m.Here();
    size_t from = m.Samples.size();
    if (phase == RunPhase::Drawing)
    {
        ASSERT_TRUE(BringInto(m, phase, padding));
    }
    if (phase == RunPhase::ToolChangeWait)
    {
        m.view->PostButtonCode(CodeOem, 146);
        ASSERT_TRUE(m.RunUntil([&] { return m.AtRest() && m.RunnerFree(); }));
        m.model.Tool[2][1] = stand[2] - m.model.Fix[2]; // Z reads 0 where the new tool stands
    }
    else
    {
        const int tool = e.MillMachine ? e.MachineSetup().LengthOffsetTool : e.MachineSetup().SpindleTool;
        ASSERT_EQ(tool, 1);
        const double shift = e.MillMachine ? 5.0 : -5.0;
        m.Open("menu", MenuItemsOpening("FixtureDlg")[0], FixtureCode, FixtureKey,
               FixtureEdit(1, AxisX, m.model.Fix[0] + shift), false);
        m.Open("menu", MenuItemsOpening("ToolTableDialog")[0], ToolCode, ToolKey,
               ToolEdit(1, {{e.MillMachine ? 3 : 5, e.Tools.Find(1)->Height + 2.0}}), false);
        m.model.Fix[0] += shift;
        m.model.Tool[1][1] += 2.0;
    }
    ASSERT_TRUE(m.RunUntil([&] { return e.Lines.Empty() && m.RunnerFree() && !e.Block.DialogOpen; }));
    int fromLine = 0;
    std::optional<Point> target;
    if (phase == RunPhase::Running)
    {
        // Held: every position until it rests lies on the program's path with the old offsets.
        ASSERT_TRUE(m.RunUntil([&] { return m.HeldAtRest(); }));
        for (size_t i = from; i < m.Samples.size(); ++i)
            ASSERT_LT(OffPath(m.job, before, m.Samples[i]), OnPath) << "moved off its path before it rested";
        from = m.Samples.size();
    }
    const Point rest = m.Here();
    if (TakenAsItStands(phase))
    {
        if (phase == RunPhase::Drawing)
        {
            ASSERT_TRUE(m.RunUntil([&] { return !e.ToolPathRegenerating && m.AtRest(); }));
        }
        if (phase == RunPhase::ToolChangeWait) fromLine = m.job.ChangeLine + 1;
        if (phase != RunPhase::ToolChangeWait) e.CycleStart();
    }
    else
    {
        // Refused, nothing moves, and the operator reads what changed and the way on.
        e.CycleStart();
        EXPECT_TRUE(m.Still()) << "Cycle Start moved the machine after the change";
        const std::string text = m.Status();
        const RunPhase stood = phase == RunPhase::Running ? RunPhase::Held : phase;
        EXPECT_NE(text.find(std::string(
                                "Cycle Start refused: the offsets in force changed while the program was ") +
                            RunPhaseName(stood)),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(e.MillMachine ? "work X +5.0000" : "work X -5.0000"), std::string::npos) << text;
        const size_t at = text.find("Run From Here on line ");
        ASSERT_NE(at, std::string::npos) << text;
        fromLine = std::stoi(text.substr(at + 22));
        if (e.Run.SingleStep) e.ToggleSingleStep(); // the rest runs through
        // Run From Here on that line: its preparation move, at the height typed into its panel.
        e.RunFromHere(fromLine);
        ASSERT_TRUE(m.RunUntil([&] { return e.Run.PrepMovePending && m.AtRest(); })) << m.Status();
        const int panels = m.PanelsShown;
        const size_t prepFrom = m.Samples.size();
        e.CycleStart();
        ASSERT_TRUE(
            m.RunUntil([&] { return m.AtRest() && e.Block.RunState == RunIdle && !e.Run.PrepMovePending; }));
        ASSERT_EQ(m.PanelsShown, panels + 1);
        // Where the line starts, in the new offsets.
        for (size_t i = 1; i < m.job.Moves.size(); ++i)
            if (m.job.Moves[i].Line >= fromLine)
            {
                target = m.model.MachineOf(m.job.Moves[i - 1]);
                break;
            }
        ASSERT_TRUE(target.has_value());
        for (size_t a = 0; a < 3; ++a)
            EXPECT_NEAR(m.Here()[a], (*target)[a], OnPath) << "the preparation move's end, axis " << a;
        // Across the work it travels at the height its panel names (or its target's): a
        // lathe outside both diameters.
        int low = 0;
        ForEachPoint(
            m.Samples, prepFrom, m.Samples.size(),
            [&](const Point& p)
            {
                if (e.MillMachine)
                {
                    const bool over = std::hypot(p[0] - rest[0], p[1] - rest[1]) > OnPath &&
                                      std::hypot(p[0] - (*target)[0], p[1] - (*target)[1]) > OnPath;
                    if (over && p[2] < std::max(m.TypedSafeZ, (*target)[2]) - OnPath && low++ < 3)
                        ADD_FAILURE() << "travel below the safe Z typed into the panel, at " << p[0] << " "
                                      << p[1] << " " << p[2];
                }
                else if (std::fabs(p[2] - rest[2]) > OnPath && std::fabs(p[2] - (*target)[2]) > OnPath &&
                         p[0] < std::max(rest[0], (*target)[0]) - OnPath && low++ < 3)
                    ADD_FAILURE() << "travel along Z inside the diameters, at " << p[0] << " " << p[2];
            });
        e.CycleStart();
    }
    const bool changedToolAlready = phase == RunPhase::ToolChangeWait;
    size_t secondTool = changedToolAlready ? from : SIZE_MAX;
    // The rest of the run, to its end; the sample where the second tool goes in is noted.
    for (int i = 0; i < 20000; ++i)
    {
        m.SampledTick();
        if (e.Block.RunState != RunIdle || !m.AtRest() || !m.RunnerFree()) continue;
        if (e.Block.ProgramLine == 0 && !e.Run.ToolChangeWait && !e.Run.EndOfRun) break;
        if (e.Run.ToolChangeWait && e.Run.ToolChangeLine == m.job.ChangeLine && secondTool == SIZE_MAX)
            secondTool = m.Samples.size();
        e.CycleStart();
    }
    ASSERT_EQ(e.Block.ProgramLine, 0) << "the run did not end: " << m.Status();
    JudgeRest(m, from, fromLine, rest, target, secondTool);
}
} // namespace
} // namespace offsets_in_force

struct StoresAsTheRunStands : testing::TestWithParam<std::tuple<bool, int>>
{
};

// Every state of the run, on the mill and on the lathe: every way to store in it, then a
// real change and the rest of the run judged by where the machine goes.
TEST_P(StoresAsTheRunStands, NoMoveNobodyAskedFor)
{
    const auto [mill, index] = GetParam();
    const RunPhase phase = static_cast<RunPhase>(index);
    if (PhasesNamed.count(phase)) GTEST_SKIP() << RunPhaseName(phase) << ": " << PhasesNamed.at(phase);
    platform::ScriptedResponder boxes; // the changed tables at the end get their safe answer
    RunShop m(mill);
    // The program's start puts up its own boxes: none may come, and none may wait for a hand.
    platform::ScriptedResponder runBoxes;
    const int padding = phase == RunPhase::Drawing ? 60000 : 0;
    ASSERT_TRUE(m.Prepare(padding)) << m.Status();
    // The program's start put its own box handler in: from here on a box gets its safe answer
    // at once, and the case fails naming it instead of waiting for a hand.
    platform::ScriptedResponder ranBoxes;
    ASSERT_TRUE(BringInto(m, phase, padding)) << RunPhaseName(phase) << ": " << m.Status();
    ASSERT_EQ(m.engine->RunPhaseNow(), phase) << RunPhaseName(m.engine->RunPhaseNow());
    SweepWays(m, phase, padding);
    ChangeAndRunOn(m, phase, padding);
    EXPECT_TRUE(runBoxes.Texts().empty()) << runBoxes.Texts().front();
    EXPECT_TRUE(ranBoxes.Texts().empty()) << ranBoxes.Texts().front() << " (" << m.Status() << ")";
}

INSTANTIATE_TEST_SUITE_P(OffsetsInForce, StoresAsTheRunStands,
                         testing::Combine(testing::Bool(), testing::Range(0, int(RunPhase::Count))),
                         [](const testing::TestParamInfo<std::tuple<bool, int>>& info)
                         {
                             std::string name = std::get<0>(info.param) ? "Mill_" : "Lathe_";
                             for (char c :
                                  std::string(RunPhaseName(static_cast<RunPhase>(std::get<1>(info.param)))))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

// The lathe's tool in force, whatever T form selected it (the shipped macros run at each
// tool change): its offsets less wear are in force, GetCurrentTool() and the tool path's label
// name it, a tool table applied and closed keeps it and its offsets, and the touch-offs store
// into it, where the next table save finds them. Offset number 00 leaves no tool to touch off.
TEST(OffsetsInForce, LatheToolInForceWhateverTheTForm)
{
    Shop m("Vexa3Lathe");
    ASSERT_TRUE(m.Open());
    MotionEngine& e = *m.engine;
    ASSERT_TRUE(m.Line("G21 G90 G10 L2 P1 X40 Z-50"));
    ASSERT_TRUE(m.Line("G54 G10 L1 P1 X6 Z10"));
    ASSERT_TRUE(m.Line("G10 L1 P2 X3 Z8"));
    e.Tools.SetDiameterWear(1, 0.5); // X wear
    e.Tools.SetHeightWear(1, 0.2);   // Z wear

    // The tool in force: from a script, from the tool path's label, and by where G0 X0 Z0 goes.
    auto expectTool = [&](const std::string& what, int tool, double x, double z)
    {
        SCOPED_TRACE(what);
        ASSERT_TRUE(m.Script("SetUserDRO 1000, GetCurrentTool()"));
        EXPECT_EQ(e.DROs.GetDROValue(1000), tool) << "GetCurrentTool()";
        ToolPathInputs label;
        EngineToolPathSource(e).Read(label);
        EXPECT_EQ(label.Tool, tool) << "the tool path's label";
        ASSERT_TRUE(m.Line("G0 X1 Z1"));
        ASSERT_TRUE(m.Line("G0 X0 Z0"));
        EXPECT_NEAR(m.Machine(AxisX), 40.0 + x, 1.5 * OneStep) << "X of the work zero";
        EXPECT_NEAR(m.Machine(AxisZ), -50.0 + z, 1.5 * OneStep) << "Z of the work zero";
    };
    // A T word from the MDI line; its tool change ends with Cycle Start.
    auto select = [&](const std::string& t)
    {
        ASSERT_TRUE(m.Mdi(t));
        ASSERT_TRUE(m.TickUntil([&] { return e.Run.ToolChangeWait && m.Resting(); })) << t;
        e.CycleStart();
        ASSERT_TRUE(m.TickUntil([&] { return !e.Run.ToolChangeWait; }))
            << t << ": " << m.machine->StatusLine();
        ASSERT_TRUE(m.Settle()) << t;
    };
    auto applyTable = [&]
    { m.Open("menu", MenuItemsOpening("ToolTableDialog")[0], ToolCode, ToolKey, ToolEdit(1, {})); };
    struct Form
    {
        const char* T;
        int Tool;
        double X, Z; // the offsets in force: offset less wear
    };
    for (const Form& f : {Form{"T1", 1, 5.5, 9.8}, Form{"T0202", 2, 3, 8}, Form{"T0101", 1, 5.5, 9.8},
                          Form{"T0100", 0, 0, 0}, Form{"T0102", 2, 3, 8}})
    {
        select(f.T);
        expectTool(std::string(f.T) + " selected", f.Tool, f.X, f.Z);
        applyTable();
        expectTool(std::string(f.T) + ", the tool table applied and closed", f.Tool, f.X, f.Z);
    }

    // No tool in force: a touch-off stores nothing, and says so.
    const ToolRecord zero = *e.Tools.Find(0);
    select("T0100");
    m.view->PostButtonCode(CodeOem, 146);
    ASSERT_TRUE(m.Settle());
    EXPECT_NE(m.machine->StatusLine().find("Touch-off not stored: no tool is in force"), std::string::npos)
        << m.machine->StatusLine();
    EXPECT_EQ(e.Tools.Find(0)->Height, zero.Height);

    // Tool 1 touched off 3 and 2 mm from its work zero: it reads 0 there, the table keeps
    // offset plus wear, and a table save keeps the touched-off zero.
    select("T0101");
    ASSERT_TRUE(m.Line("G0 X3 Z2"));
    const double x = m.Machine(AxisX), z = m.Machine(AxisZ);
    m.view->PostButtonCode(CodeOem, 145);
    ASSERT_TRUE(m.Settle());
    m.view->PostButtonCode(CodeOem, 146);
    ASSERT_TRUE(m.Settle());
    EXPECT_NEAR(e.Tools.Find(1)->XOffset, x - 40.0 + 0.5, 1e-9);
    EXPECT_NEAR(e.Tools.Find(1)->Height, z + 50.0 + 0.2, 1e-9);
    applyTable();
    expectTool("touched off, then the tool table applied", 1, x - 40.0, z + 50.0);
}

namespace offsets_in_force
{
namespace
{
// A program that cuts with tool 1, then with the tool of each T word given (a mill's as
// "Tn M6" with "G43 Hn"): after each, a rapid to its start and a turn (a mill: a slot) of
// twelve cuts. The line of each tool change is noted in `changes`.
Job ToolsJob(bool mill, const std::vector<std::pair<std::string, int>>& tWords, std::vector<int>& changes)
{
    Job j;
    j.Mill = mill;
    auto cuts = [&](int tool)
    {
        if (mill)
        {
            j.Add("G0 X" + Num(10 * tool) + " Y0", Move{0, false, 10.0 * tool, 0, 5, tool});
            j.Add("G1 Z-1 F300", Move{0, true, 10.0 * tool, 0, -1, tool});
            for (int k = 1; k <= 12; ++k)
                j.Add("G1 Y" + Num(k), Move{0, true, 10.0 * tool, double(k), -1, tool});
            j.Add("G0 Z5", Move{0, false, 10.0 * tool, 12, 5, tool});
            return;
        }
        j.Add("G0 X13 Z1", Move{0, false, 13, 0, 1, tool});
        j.Add("G1 X9 F300", Move{0, true, 9, 0, 1, tool});
        for (int k = 1; k <= 12; ++k)
            j.Add("G1 Z-" + Num(k), Move{0, true, 9, 0, -double(k), tool});
        j.Add("G0 X13", Move{0, false, 13, 0, -12, tool});
        j.Add("G0 Z1", Move{0, false, 13, 0, 1, tool});
    };
    if (mill)
    {
        j.Add("G21 G90 G17 G40 G61 G54");
        j.Add("G43 H1");
        j.Add("G0 Z5");
    }
    else
    {
        j.Add("G21 G90 G18 G40 G61");
        j.Add("T0101");
    }
    cuts(1);
    for (const auto& [word, tool] : tWords)
    {
        changes.push_back(int(j.Lines.size()));
        j.Add(word);
        if (mill) j.Add("G43 H" + std::to_string(tool));
        cuts(tool);
    }
    return j;
}

// The machine's path from sample `from` on: every sample on the program's path from line
// `fromLine` on (each move in the offsets of its tool, the first from `start`), and every cut
// end reached in order.
void ExpectRunAlongProgram(const Job& job, const Model& model, const std::vector<Point>& samples, size_t from,
                           int fromLine, const Point& start)
{
    std::vector<std::pair<Point, Point>> path;
    std::vector<Point> ends;
    Point last = start;
    for (const Move& mv : job.Moves)
        if (mv.Line >= fromLine)
        {
            const Point p = model.MachineOf(mv);
            path.push_back({last, p});
            if (mv.Cut) ends.push_back(p);
            last = p;
        }
    int off = 0;
    for (size_t i = from; i < samples.size(); ++i)
    {
        double nearest = 1e9;
        for (const auto& [a, b] : path)
            nearest = std::min(nearest, DistanceToSegment(a, b, samples[i]));
        if (nearest > OnPath && off++ < 3)
            ADD_FAILURE() << "off the program's path: machine " << samples[i][0] << " " << samples[i][1]
                          << " " << samples[i][2] << ", " << nearest << " mm from it";
    }
    size_t i = from;
    for (const Point& end : ends)
    {
        while (i < samples.size() &&
               std::hypot(samples[i][0] - end[0], samples[i][1] - end[1], samples[i][2] - end[2]) >= OnPath)
            ++i;
        EXPECT_LT(i, samples.size()) << "the cut end " << end[0] << " " << end[1] << " " << end[2]
                                     << " was not reached";
        if (i == samples.size()) break;
    }
}

// Run from here's preparation move, answered in its panel: to the end of the move before the
// line in `tool`'s offsets; then the rest of the run from there along the program's path in its
// tools' offsets, every cut end reached in order, and no further tool change asked for.
void ExpectPreparationMoveAndRest(RunShop& m, int fromLine, int tool)
{
    MotionEngine& e = *m.engine;
    std::optional<Point> target;
    for (size_t i = 1; i < m.job.Moves.size() && !target; ++i)
        if (m.job.Moves[i].Line >= fromLine)
        {
            Move start = m.job.Moves[i - 1];
            start.Tool = tool;
            target = m.model.MachineOf(start);
        }
    ASSERT_TRUE(target.has_value());
    const int panels = m.PanelsShown;
    e.CycleStart();
    ASSERT_TRUE(m.RunUntil(
        [&]
        { return m.AtRest() && e.Block.RunState == RunIdle && !e.Run.PrepMovePending && m.RunnerFree(); }));
    EXPECT_EQ(m.PanelsShown, panels + 1);
    for (size_t a = 0; a < 3; ++a)
        EXPECT_NEAR(m.Here()[a], (*target)[a], OnPath) << "the preparation move's end, axis " << a;
    const size_t from = m.Samples.size();
    const int changesBefore = m.ToolChangesSeen;
    ASSERT_TRUE(m.RunToEnd()) << m.Status();
    EXPECT_EQ(m.ToolChangesSeen, changesBefore);
    ExpectRunAlongProgram(m.job, m.model, m.Samples, from, fromLine, *target);
}
} // namespace
} // namespace offsets_in_force

// Run From Here from a line after the program's tool changes, with tool 1 in force: the lines
// before change no tool, so the machine asks for the tool the program has there (its M6Start,
// the wait, Cycle Start and M6End) before the preparation move, and only then goes to the
// line's start. GetCurrentTool() and the tool path's label name that tool; the preparation move
// and every cut after it land where the program says with that tool's offsets (a lathe's X and Z
// offset less wear, a mill's length under G43 Hn), reckoned here from the values stored. A tool
// the program has there that is already in force is not asked for.
TEST(OffsetsInForce, RunFromHereChangesToTheProgramsTool)
{
    using namespace offsets_in_force;
    struct Case
    {
        const char* name;
        bool mill;
        std::vector<std::pair<std::string, int>> tWords; // each T word and the tool it puts in force
        int after;    // the line run from: this many lines after the last T word
        int standing; // the tool in force when run from here starts
    };
    // The mill's first: the interpreter's record lives as long as the process, and a lathe's tool
    // X offset, which nothing on a mill sets, would stay in it.
    const Case cases[] = {
        {"mill T2 M6 and G43 H2", true, {{"T2 M6", 2}}, 4, 1},
        {"mill T2 M6 with tool 2 in the spindle", true, {{"T2 M6", 2}}, 4, 2},
        {"lathe T2, the line right after it", false, {{"T2", 2}}, 1, 1},
        {"lathe T0202, many lines later", false, {{"T0202", 2}}, 12, 1},
        {"lathe T0200: no tool", false, {{"T0200", 0}}, 3, 1},
        {"lathe T0202 then T0303", false, {{"T0202", 2}, {"T0303", 3}}, 2, 1},
        {"lathe T0202 then back to T0101", false, {{"T0202", 2}, {"T0101", 1}}, 5, 1},
        {"lathe T0202 with tool 2 in force", false, {{"T0202", 2}}, 1, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<int> changes;
        RunShop m(ToolsJob(c.mill, c.tWords, changes));
        ASSERT_TRUE(m.Prepare(0));
        MotionEngine& e = *m.engine;
        // Tool 2 of the lathe with wear, tool 3 of each machine; the offsets as they are stored.
        if (c.mill)
            m.model.Tool[2] = {0, -8};
        else
        {
            e.Tools.SetDiameterWear(2, 0.5);
            e.Tools.SetHeightWear(2, 0.2);
            ASSERT_TRUE(m.Line("G10 L1 P3 X4 Z11"));
            m.model.Tool[2] = {3 - 0.5, 10 - 0.2};
            m.model.Tool[3] = {4, 11};
            m.model.Tool[0] = {0, 0};
        }
        e.DROs.SetDROValue(c.standing, 824);
        ASSERT_TRUE(m.Settle());
        const int tool = c.tWords.back().second;
        auto expectTool = [&](int expected, const std::string& when)
        {
            // As a screen button's script runs: the run stands as it was when it ends.
            e.RunButtonScript("SetUserDRO 1000, GetCurrentTool()\n");
            ASSERT_TRUE(m.Settle());
            EXPECT_EQ(e.DROs.GetDROValue(1000), expected) << "GetCurrentTool() " << when;
            ToolPathInputs label;
            EngineToolPathSource(e).Read(label);
            EXPECT_EQ(label.Tool, expected) << "the tool path's label " << when;
        };

        const int fromLine = changes.back() + (c.mill ? 1 : 0) + c.after;
        e.RunFromHere(fromLine);
        ASSERT_TRUE(m.RunUntil([&] { return e.Run.PrepMovePending && m.AtRest() && m.RunnerFree(); }))
            << m.Status();
        const Point before = m.Here();
        if (tool != c.standing)
        {
            EXPECT_NE(m.Status().find("tool change to tool " + std::to_string(tool)), std::string::npos)
                << m.Status();
            expectTool(c.standing, "before the tool change");
            e.CycleStart();
            ASSERT_TRUE(m.RunUntil([&] { return e.Run.ToolChangeWait && m.AtRest() && m.RunnerFree(); }))
                << m.Status();
            EXPECT_NE(m.Status().find("Tool Change"), std::string::npos) << m.Status();
            EXPECT_EQ(m.PanelsShown, 0) << "the preparation move waits for the tool";
            e.CycleStart();
            ASSERT_TRUE(m.RunUntil([&] { return !e.Run.ToolChangeWait && m.AtRest() && m.RunnerFree(); }))
                << m.Status();
        }
        EXPECT_EQ(m.Status(), " Press CycleStart for preperation move. Check Spindle");
        EXPECT_EQ(m.Here(), before) << "nothing moved before the preparation move";
        expectTool(tool, "after run from here");

        EXPECT_EQ(m.PanelsShown, 0);
        ExpectPreparationMoveAndRest(m, fromLine, tool);
    }
}

namespace offsets_in_force
{
namespace
{
// The run from its first line on: Cycle Start at each tool change of the program, no
// preparation panel and only the program's own tool changes; the moves of the tool the program
// starts with (up to its tool change) each on the program's path in that tool's offsets, from
// the first move's end on, every cut end reached.
void ExpectRunFromTheStart(RunShop& m, int programChanges)
{
    const size_t from = m.Samples.size();
    const int panels = m.PanelsShown, changes = m.ToolChangesSeen;
    m.engine->CycleStart();
    ASSERT_TRUE(m.RunToEnd()) << m.Status();
    EXPECT_EQ(m.PanelsShown, panels) << "a preparation move was offered";
    EXPECT_EQ(m.ToolChangesSeen - changes, programChanges) << "tool changes asked";
    auto reached = [&](size_t at, const Point& p)
    {
        while (at < m.Samples.size() && std::hypot(m.Samples[at][0] - p[0], m.Samples[at][1] - p[1],
                                                   m.Samples[at][2] - p[2]) >= OnPath)
            ++at;
        return at;
    };
    Job firstTool = m.job;
    const int tool = m.job.Moves.front().Tool;
    std::vector<Move>& moves = firstTool.Moves;
    moves.erase(std::find_if(moves.begin(), moves.end(), [&](const Move& mv) { return mv.Tool != tool; }),
                moves.end());
    const Point first = m.model.MachineOf(moves.front());
    const size_t at = reached(from, first);
    ASSERT_LT(at, m.Samples.size()) << "the program's first move was not reached";
    size_t end = at;
    for (const Move& mv : moves)
        end = reached(end, m.model.MachineOf(mv));
    ASSERT_LT(end, m.Samples.size()) << "the last move of the first tool was not reached";
    const std::vector<Point> samples(m.Samples.begin() + long(at), m.Samples.begin() + long(end) + 1);
    ExpectRunAlongProgram(firstTool, m.model, samples, 0, moves.front().Line + 1, first);
}
} // namespace
} // namespace offsets_in_force

// Drawing a program (at its load, again from the tool path) and simulating it change nothing the
// machine holds in force, though the program changes to tool 2 (a mill's T2 M6 and G43 H2, a
// lathe's T0202): tool 1 stays the current tool (GetCurrentTool(), the tool path's label) with
// its offsets, the next MDI move lands at tool 1's offsets, and the next Cycle Start runs the
// program from its first line with its own tool change. Simulate pressed while the drawing has
// read its last line but not yet given the machine's record back is refused aloud.
TEST(OffsetsInForce, DrawingOrSimulatingChangesNoToolInForce)
{
    using namespace offsets_in_force;
    enum class Way
    {
        Drawn,
        DrawnAgain,
        Simulated,
        SimulatedAsTheDrawingEnds,
        SimulatedWithRepeats, // the loop count asks for three runs: a simulation starts none
    };
    const std::pair<const char*, Way> ways[] = {
        {"drawn at load", Way::Drawn},
        {"drawn again", Way::DrawnAgain},
        {"simulated", Way::Simulated},
        {"simulate pressed as the drawing ends", Way::SimulatedAsTheDrawingEnds},
        {"simulated with three runs asked", Way::SimulatedWithRepeats}};
    for (const bool mill : {true, false})
        for (const auto& [name, way] : ways)
        {
            SCOPED_TRACE(std::string(mill ? "mill, " : "lathe, ") + name);
            std::vector<int> changes;
            RunShop m(ToolsJob(mill, {{mill ? "T2 M6" : "T0202", 2}}, changes));
            ASSERT_TRUE(m.Prepare(0));
            MotionEngine& e = *m.engine;
            const InterpSetup before = e.Setup;
            switch (way)
            {
            case Way::Drawn:
                ASSERT_TRUE(e.LoadFile(m.ProgramPath));
                break;
            case Way::DrawnAgain:
                e.RegenerateToolPath();
                break;
            case Way::Simulated:
                e.SimulateRun();
                break;
            case Way::SimulatedWithRepeats:
            {
                e.Run.LoopCount = 3.0;
                const Point at = m.Here();
                e.SimulateRun();
                ASSERT_TRUE(m.Settle()) << m.Status();
                EXPECT_EQ(m.Here(), at) << "the machine moved";
                EXPECT_EQ(e.Run.LoopCount, 3.0) << "a repeat was counted off";
                e.Run.LoopCount = 1.0;
                break;
            }
            case Way::SimulatedAsTheDrawingEnds:
                ASSERT_TRUE(e.LoadFile(m.ProgramPath));
                ASSERT_TRUE(m.RunUntil([&] { return e.ToolPathRegenerating && e.Run.EndOfRun; }));
                e.SimulateRun();
                EXPECT_EQ(m.Status(), "The program is still being drawn. Simulate or run from here once the "
                                      "drawing has ended.");
                ASSERT_TRUE(m.Settle());
                e.SimulateRun();
                break;
            }
            ASSERT_TRUE(m.Settle()) << m.Status();
            EXPECT_EQ(e.Setup.SpindleTool, before.SpindleTool);
            EXPECT_EQ(e.Setup.SelectedTool, before.SelectedTool);
            EXPECT_EQ(e.Setup.ToolOffsetX, before.ToolOffsetX);
            EXPECT_EQ(e.Setup.ToolLengthZ, before.ToolLengthZ);
            EXPECT_EQ(e.Setup.LengthOffsetMode, before.LengthOffsetMode);
            EXPECT_EQ(e.Setup.LengthOffsetTool, before.LengthOffsetTool);
            e.RunButtonScript("SetUserDRO 1000, GetCurrentTool()\n");
            ASSERT_TRUE(m.Settle());
            EXPECT_EQ(e.DROs.GetDROValue(1000), 1) << "GetCurrentTool()";
            ToolPathInputs label;
            EngineToolPathSource(e).Read(label);
            EXPECT_EQ(label.Tool, 1) << "the tool path's label";

            // The next MDI move: to the program's first point in tool 1's offsets.
            const Move& first = m.job.Moves.front();
            ASSERT_TRUE(m.Line(mill ? "G0 X" + Num(first.X) + " Y" + Num(first.Y) + " Z" + Num(first.Z)
                                    : "G0 X" + Num(first.X) + " Z" + Num(first.Z)));
            const Point expected = m.model.MachineOf(first);
            for (size_t a = 0; a < 3; ++a)
                EXPECT_NEAR(m.Here()[a], expected[a], OnPath) << "the MDI move's end, axis " << a;
            ExpectRunFromTheStart(m, mill ? 1 : 2);
        }
}

// A run from here waiting for Cycle Start (for its tool change, or for its move to the line), or
// a held program moved away, then the program started over or given up: Rewind, another file
// loaded, the file closed and loaded again, Stop then Rewind. The next Cycle Start runs the
// program from its first line: no move to the abandoned line, no tool change for it, and the
// status line no longer promises them. Stop, the emergency and Reset, and the tool path drawn
// again give up nothing: the next Cycle Start goes on with the run from here, its tool change
// and its move to the line, and the run from that line lies on the program's path.
TEST(OffsetsInForce, RunFromHereGivenUpOrKept)
{
    using namespace offsets_in_force;
    enum class Pending
    {
        ToolChange, // run from here asks for tool 2 first (tool 1 in force)
        Move,       // run from here's preparation move (tool 2 in force already)
        HeldMoved,  // Feed hold, then the machine moved away by hand
    };
    enum class Way
    {
        Rewind,
        OtherFile,
        CloseAndLoad,
        StopThenRewind,
        Stop,
        Emergency,
        DrawnAgain,
    };
    struct Case
    {
        const char* name;
        bool mill;
        Pending pending;
        Way way;
    };
    // The mill's first: a lathe's tool X offset would stay in the interpreter's record, which
    // lives as long as the process.
    const Case cases[] = {
        {"mill, tool change asked, Rewind", true, Pending::ToolChange, Way::Rewind},
        {"mill, move pending, Rewind", true, Pending::Move, Way::Rewind},
        {"mill, tool change asked, another file", true, Pending::ToolChange, Way::OtherFile},
        {"mill, move pending, file closed and loaded", true, Pending::Move, Way::CloseAndLoad},
        {"mill, tool change asked, Stop then Rewind", true, Pending::ToolChange, Way::StopThenRewind},
        {"mill, held and moved, Rewind", true, Pending::HeldMoved, Way::Rewind},
        {"mill, tool change asked, Stop", true, Pending::ToolChange, Way::Stop},
        {"mill, tool change asked, tool path drawn again", true, Pending::ToolChange, Way::DrawnAgain},
        {"lathe, tool change asked, Rewind", false, Pending::ToolChange, Way::Rewind},
        {"lathe, move pending, another file", false, Pending::Move, Way::OtherFile},
        {"lathe, move pending, emergency and Reset", false, Pending::Move, Way::Emergency},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<int> changes;
        RunShop m(ToolsJob(c.mill, {{c.mill ? "T2 M6" : "T0202", 2}}, changes));
        ASSERT_TRUE(m.Prepare(0));
        MotionEngine& e = *m.engine;
        // Run from five lines into tool 2's cuts; a hold five lines into tool 1's.
        const int fromLine =
            (c.pending == Pending::HeldMoved ? m.job.Moves.front().Line : changes.back()) + 5;
        if (c.pending == Pending::HeldMoved)
        {
            ASSERT_TRUE(
                m.RunInto([&] { return e.Block.CurrentLine == fromLine && e.Block.RunState == RunRunning; }));
            e.FeedHold();
            ASSERT_TRUE(m.RunUntil([&] { return m.HeldAtRest(); }));
            ASSERT_TRUE(m.Line("G91 G0 X4"));
            ASSERT_TRUE(m.Line("G90"));
        }
        else
        {
            e.DROs.SetDROValue(c.pending == Pending::Move ? 2 : 1, 824);
            ASSERT_TRUE(m.Settle());
            e.RunFromHere(fromLine);
            ASSERT_TRUE(m.RunUntil([&] { return e.Run.PrepMovePending && m.AtRest() && m.RunnerFree(); }));
        }
        const std::string prompt = m.Status();
        switch (c.way)
        {
        case Way::Rewind:
            e.Rewind();
            break;
        case Way::OtherFile:
        {
            const std::string other = (m.folder.dir / "other.tap").string();
            std::filesystem::copy_file(m.ProgramPath, other);
            m.ProgramPath = other;
            ASSERT_TRUE(e.LoadFile(other));
            break;
        }
        case Way::CloseAndLoad:
            ASSERT_TRUE(e.CloseFile());
            ASSERT_TRUE(e.LoadFile(m.ProgramPath));
            break;
        case Way::StopThenRewind:
            e.Stop();
            e.Rewind();
            break;
        case Way::Stop:
            e.Stop();
            break;
        case Way::Emergency:
            e.Reset();
            ASSERT_TRUE(m.TickUntil([&] { return e.Block.Emergency != 0; }));
            e.Reset();
            break;
        case Way::DrawnAgain:
            e.RegenerateToolPath();
            break;
        }
        ASSERT_TRUE(m.Settle()) << m.Status();
        const bool kept = c.way == Way::Stop || c.way == Way::Emergency || c.way == Way::DrawnAgain;
        if (!kept)
        {
            EXPECT_EQ(m.Status().find("preperation"), std::string::npos) << m.Status();
            EXPECT_EQ(m.Status().find("tool change to"), std::string::npos) << m.Status();
            // The program's own tool changes only: a mill's T2 M6, a lathe's T0101 and T0202.
            ExpectRunFromTheStart(m, c.mill ? 1 : 2);
            continue;
        }
        if (c.way == Way::DrawnAgain)
        {
            EXPECT_EQ(m.Status(), prompt) << "the prompt stands";
        }
        if (c.pending == Pending::ToolChange)
        {
            e.CycleStart();
            ASSERT_TRUE(m.RunUntil([&] { return e.Run.ToolChangeWait && m.AtRest() && m.RunnerFree(); }))
                << m.Status();
            e.CycleStart();
            ASSERT_TRUE(m.RunUntil([&] { return !e.Run.ToolChangeWait && m.AtRest() && m.RunnerFree(); }))
                << m.Status();
        }
        EXPECT_EQ(m.PanelsShown, 0);
        ExpectPreparationMoveAndRest(m, fromLine, 2);
    }
}
