// Every set-up dialog the menus open, driven through the menu of a whole start on the
// shipped mill profile, and on the shipped lathe profile with the Modbus transfers switched
// on (the lathe's own pages and the Modbus window), as the operator drives it: a field of each
// kind changed and left by each way out (the close box, Cancel, Esc, OK, Tab then OK), values
// that cannot be right typed and OK pressed, then the dialog opened again from the menu to
// read what it shows.
// Every dialog's own follow-up runs as the menu runs it (the I/O reload of the ports and
// pins and of the slave axes, the motor settings after motor tuning, the backlash after its
// dialog), so what one dialog stored is read back after all the others and a Reset, after
// File > Exit in the profile and after a new start in the same program folder.
// Then the windows read from the program: every window that a menu item, a button of the
// screen set or any button code opens, on the shipped mill and lathe, each number field of
// each of them found where it stands and tried with what cannot be right by each way out, with
// a decimal comma, and retyped in another form; the profile after File > Exit holds no
// impossible number and a new start shows every field as it was left. A window or number field
// that is neither tried nor named as storing nothing fails.
#include "app/OperatorPrompts.h"
#include "app/ButtonCodes.h"
#include "app/EngineMachine.h"
#include "app/MainFrame.h"
#include "app/MenuCommands.h"
#include "app/OemCodes.h"
#include "app/ScreenControl.h"
#include "app/ScreenWidgets.h"
#include "app/Vexa4View.h"
#include "devices/ModbusCfg.h"
#include "dialogs/ConfigSheet.h"
#include "engine/MotionEngine.h"
#include "engine/SettingsTable.h"
#include "engine/XmlProfile.h"
#include "interpreter/Interpreter.h"
#include "AppStart.h"
#include "UiTestSupport.h"
#include "platform/core/DriverBlock.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/TerminationSignals.h"
#include "platform/core/NumberText.h"
#include "sheetgrid/SheetEdit.h"
#include "sheetgrid/SheetGrid.h"
#include "widgets/grid/GridCtrl.h"
#include "ZelmTestPeers.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QDialogButtonBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane
{
namespace
{

// The boxes the program shows, recorded; "Save changes?" is answered as the test says,
// every other question with Yes and every message with OK.
struct Boxes
{
    std::vector<std::string> Texts;
    int SaveAnswer = platform::IDNO;
    int QuestionAnswer = platform::IDYES; // every other question
    Boxes() { Install(); }
    // Installed again over the handler a new start puts in place.
    void Install()
    {
        platform::SetMessageBoxHandler(
            [this](const std::string& text, const std::string&, unsigned flags)
            {
                Texts.push_back(text);
                if (text == "Save changes?") return SaveAnswer;
                const unsigned kind = flags & platform::MB_TYPEMASK;
                return kind == platform::MB_YESNO || kind == platform::MB_YESNOCANCEL ? QuestionAnswer
                                                                                      : int(platform::IDOK);
            });
    }
    ~Boxes() { platform::SetMessageBoxHandler(nullptr); }
    size_t Count(const std::string& text, size_t from = 0) const
    {
        size_t n = 0;
        for (size_t i = from; i < Texts.size(); ++i)
            n += Texts[i] == text;
        return n;
    }
    bool AnyHas(const std::string& part, size_t from) const
    {
        for (size_t i = from; i < Texts.size(); ++i)
            if (Texts[i].find(part) != std::string::npos) return true;
        return false;
    }
};

enum class Kind
{
    Edit,  // typed into a line edit
    Check, // a check box clicked
    Radio, // one of a group of radio buttons chosen
    Cell,  // typed into a grid cell
    Tick,  // a grid's boolean cell (or a cell of two texts) clicked, stored with the dialog
    Sheet, // typed into a cell of a sheet grid (the Modbus table)
    List,  // an item of a list chosen
};

// One field of a dialog: what is typed or clicked and what must be refused.
struct Field
{
    Kind Type;
    const char* Id; // the control, or the grid, by its name
    int Row = 0, Col = 0;
    // Two values the field takes, each different from what is stored (the radios: their
    // names). A check box or a cell tick flips.
    const char* Good[2] = {nullptr, nullptr};
    // Values that cannot be right: refused aloud (the radios: a radio that makes the
    // choice impossible).
    std::vector<const char*> Bad = {};
    const char* Said = "is refused"; // what the refusal says
    int Page = -1;                   // the sheet's page
};

struct MenuDialog
{
    int Menu;                    // the command
    const char* Modeless;        // the window's name when it is modeless
    std::vector<const char*> Ok; // the buttons that store and close
    const char* Cancel;          // the Cancel button, when there is one
    std::vector<Field> Fields;
    int Pages = 0; // the sheet's pages, each checked for its size
    // What the command says instead when it has nothing to show (no plug-in loaded).
    const char* OrSays = nullptr;
};

// A machine the sweep starts: a shipped profile, with keys of the machine builder's added, and
// the dialogs swept on it.
struct Machine
{
    const char* Profile;
    std::string Preferences; // put into the profile's "Preferences" before the start
    std::vector<MenuDialog> Dialogs;
    // What the profile and the files beside it hold after File > Exit.
    std::function<void(const std::filesystem::path& folder)> AfterExit;
};

// Where a field is looked for: the sheet's page shown, or the whole dialog (the sheet's
// pages share control numbers).
QWidget& Scope(QWidget& d)
{
    auto* sheet = qobject_cast<config::MyConfSheet*>(&d);
    return sheet && sheet->Tabs()->currentWidget() ? *sheet->Tabs()->currentWidget() : d;
}

QAbstractButton* Button(QWidget& d, const char* id)
{
    auto* b = Scope(d).findChild<QAbstractButton*>(id);
    if (!b) b = d.findChild<QAbstractButton*>(id);
    EXPECT_NE(b, nullptr) << id;
    return b;
}

// A control of the field's kind by its name.
template <class Control> Control* Named(QWidget& d, const char* id)
{
    auto* c = Scope(d).findChild<Control*>(id);
    EXPECT_NE(c, nullptr) << id;
    return c;
}
CGridCtrl* Grid(QWidget& d, const char* id)
{
    return Named<CGridCtrl>(d, id);
}
CSheetGrid* Sheet(QWidget& d, const char* id)
{
    return Named<CSheetGrid>(d, id);
}
QComboBox* List(QWidget& d, const char* id)
{
    return Named<QComboBox>(d, id);
}

// A click where the operator clicks: a box on its box, a button in its middle.
void ClickButton(QWidget& d, const char* id)
{
    QAbstractButton* b = Button(d, id);
    if (!b) return;
    const QPoint at =
        b->isCheckable() ? QPoint(std::min(8, b->width() / 2), b->height() / 2) : b->rect().center();
    QTest::mouseClick(b, Qt::LeftButton, {}, at);
}

void ShowPage(QDialog& d, const Field& f)
{
    if (f.Page < 0) return;
    auto* sheet = qobject_cast<config::MyConfSheet*>(&d);
    if (!sheet || sheet->Tabs()->currentIndex() == f.Page) return;
    sheet->Tabs()->setCurrentIndex(f.Page);
    // The page is laid out before anything on it is clicked.
    QApplication::processEvents();
}

QPoint CellCentre(CGridCtrl& grid, int row, int col)
{
    RECT r;
    grid.EnsureVisible(row, col);
    grid.GetCellRect(row, col, &r);
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// What the field shows: a text, "1" or "0" for a box, the picture of a boolean cell.
QString Shown(QDialog& d, const Field& f)
{
    ShowPage(d, f);
    switch (f.Type)
    {
    case Kind::Edit:
        if (auto* e = Scope(d).findChild<QLineEdit*>(f.Id)) return e->text();
        ADD_FAILURE() << f.Id;
        return {};
    case Kind::Check:
        if (QAbstractButton* b = Button(d, f.Id)) return b->isChecked() ? "1" : "0";
        return {};
    case Kind::Radio:
    {
        QAbstractButton* first = Button(d, f.Good[0]);
        QAbstractButton* second = Button(d, f.Good[1]);
        if (!first || !second)
        {
            ADD_FAILURE() << "in " << d.metaObject()->className() << " \"" << d.windowTitle().toStdString()
                          << "\"";
            return {};
        }
        return first->isChecked() ? "first" : second->isChecked() ? "second" : "none";
    }
    case Kind::Cell:
        return Grid(d, f.Id)->GetItemText(f.Row, f.Col);
    case Kind::Tick:
        return QString::number(Grid(d, f.Id)->GetItemImage(f.Row, f.Col)) +
               Grid(d, f.Id)->GetItemText(f.Row, f.Col);
    case Kind::Sheet:
        if (CSheetGrid* g = Sheet(d, f.Id)) return QString::fromUtf8(g->GetCellText(f.Col, f.Row));
        return {};
    case Kind::List:
        if (QComboBox* l = List(d, f.Id)) return l->currentText();
        return {};
    }
    return {};
}

// Whether a field shows what was stored: numbers by their value ("12,5" is 12.5, "250"
// shows as "250.00"), texts as typed, an address whatever its case.
bool Same(const QString& shown, const QString& stored)
{
    const std::optional<double> a = config::NumberFromText(shown), b = config::NumberFromText(stored);
    if (a && b) return std::fabs(*a - *b) <= 1e-9 * std::max(1.0, std::fabs(*b));
    return shown.trimmed().compare(stored.trimmed(), Qt::CaseInsensitive) == 0;
}

// Changes the field as the operator does: types a value over what it shows (then leaves a
// cell with Enter), clicks a box or a radio button. An empty value clears the field.
void Change(QDialog& d, const Field& f, const char* value)
{
    ShowPage(d, f);
    switch (f.Type)
    {
    case Kind::Edit:
    {
        auto* e = Scope(d).findChild<QLineEdit*>(f.Id);
        ASSERT_NE(e, nullptr) << f.Id;
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, value);
        return;
    }
    case Kind::Check:
        ClickButton(d, f.Id);
        return;
    case Kind::Radio:
        ClickButton(d, value);
        return;
    case Kind::Cell:
    {
        CGridCtrl* g = Grid(d, f.Id);
        ASSERT_NE(g, nullptr);
        g->setFocus();
        g->SetFocusCell(f.Row, f.Col);
        QTest::keyClick(g, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr) << f.Id << " " << f.Row << "," << f.Col;
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, value);
        QTest::keyClick(editor, Qt::Key_Return);
        return;
    }
    case Kind::Tick:
    {
        CGridCtrl* g = Grid(d, f.Id);
        ASSERT_NE(g, nullptr);
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, CellCentre(*g, f.Row, f.Col));
        return;
    }
    case Kind::Sheet:
    {
        // The cell made current and its edit begun, as a click on it does; Enter ends it and
        // the table walks on to the next cell's edit, which Esc ends.
        CSheetGrid* g = Sheet(d, f.Id);
        ASSERT_NE(g, nullptr);
        g->setFocus();
        g->GotoCell(f.Col, f.Row);
        g->BeginEditCurrentCell();
        CSheetEditBase* editor = g->GetActiveEditor();
        ASSERT_TRUE(editor && g->IsEditing()) << f.Id << " " << f.Row << "," << f.Col;
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, value);
        QTest::keyClick(editor, Qt::Key_Return);
        if (g->IsEditing() && g->GetActiveEditor()) QTest::keyClick(g->GetActiveEditor(), Qt::Key_Escape);
        return;
    }
    case Kind::List:
    {
        QComboBox* l = List(d, f.Id);
        ASSERT_NE(l, nullptr);
        l->setFocus();
        ASSERT_GE(l->findText(value), 0) << f.Id << " " << value;
        l->setCurrentIndex(l->findText(value));
        return;
    }
    }
}

void Escape(QDialog& d)
{
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target && d.isAncestorOf(target) ? target : &d, Qt::Key_Escape);
}

// The start of the program on a shipped profile in a scratch folder, with its menu; it can
// end by File > Exit and start again in the same folder. Keys of the machine builder's go
// into the profile's "Preferences" first.
struct Program
{
    Start s{0, 1};
    std::string profile;
    std::unique_ptr<CMainApp> again;
    bool ended = false; // the test ended the second start itself
    CMainApp& App() { return again ? *again : s.app; }
    CMainFrame& Frame() { return *App().Frame; }
    MotionEngine& Engine() { return static_cast<EngineMachine&>(App().View->Machine()).Engine(); }
    explicit Program(const char* profileName = "Vexa3Mill", const std::string& preferences = {})
        : profile(profileName)
    {
        if (!preferences.empty())
        {
            const std::filesystem::path file = s.folder.dir / (profile + ".xml");
            std::string text;
            EXPECT_TRUE(platform::ReadFileWhole(file.string(), text));
            // The first of two keys of one name is the one read.
            const size_t at = text.find("<Preferences>");
            EXPECT_NE(at, std::string::npos);
            if (at != std::string::npos) text.insert(at + std::string("<Preferences>").size(), preferences);
            std::ofstream(file, std::ios::binary) << text;
        }
        EXPECT_EQ(s.app.InitInstance({"/p", profile}), CMainApp::Outcome::Run);
    }
    // File > Exit, answered Yes, and the end of the program.
    void Exit()
    {
        Frame().OnCommand(IdExit);
        QApplication::processEvents();
        App().ExitInstance();
    }
    void StartAgain()
    {
        // A new process finds the driver block and the interpreter's record zero-filled: what
        // the first start left in them must not stand in for what the profile holds.
        std::memset(static_cast<void*>(&g_DriverBlock), 0, sizeof g_DriverBlock);
        TheSetup = InterpSetup{};
        again = std::make_unique<CMainApp>();
        again->ProgramFolder = s.folder.Path();
        again->StartTimer = false;
        again->UseSessionBus = false;
        again->ChooseProfile = s.app.ChooseProfile;
        again->ShowLegalNotice = s.app.ShowLegalNotice;
        EXPECT_EQ(again->InitInstance({"/p", profile}), CMainApp::Outcome::Run);
    }
    ~Program()
    {
        if (again && !ended) again->ExitInstance();
    }
};

// Runs the menu command and `act` on the set-up dialog it opens: a modal one inside its
// loop, a modeless one once the command has returned. A dialog act leaves open is closed
// as a failure, so that no loop is left waiting. False when no dialog opened (a failure
// unless the command may say why instead).
bool WithDialog(CMainFrame& frame, const MenuDialog& s, const std::function<void(QDialog&)>& act)
{
    bool acted = false;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, &poll,
                     [&]
                     {
                         auto* d = qobject_cast<QDialog*>(HoldingDialog());
                         if (acted || !d) return;
                         acted = true;
                         poll.stop();
                         EXPECT_TRUE(QTest::qWaitForWindowActive(d));
                         act(*d);
                         if (d->isVisible())
                         {
                             ADD_FAILURE() << "menu " << s.Menu << ": the dialog was left open";
                             d->done(QDialog::Rejected);
                         }
                     });
    if (!s.Modeless) poll.start();
    frame.OnCommand(s.Menu);
    poll.stop();
    if (s.Modeless)
    {
        QPointer<QDialog> d;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == s.Modeless && w->isVisible()) d = qobject_cast<QDialog*>(w);
        EXPECT_TRUE(d) << s.Modeless;
        if (!d) return false;
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        act(*d);
        if (d && d->isVisible())
        {
            ADD_FAILURE() << s.Modeless << " was left open";
            d->done(QDialog::Rejected);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return true;
    }
    EXPECT_TRUE(acted || s.OrSays) << "menu " << s.Menu << " opened no dialog";
    return acted;
}

// Every control a user fills stands inside the dialog's own rectangle, or inside a scroll
// area that only scrolls down (never sideways); the dialog and what its layout needs fit a
// 1024 x 768 screen with its title bar.
void FitsTheScreen(QDialog& d, const std::string& what)
{
    constexpr int ScreenWidth = 1024, ScreenHeight = 768, TitleBar = 40;
    EXPECT_LE(d.width(), ScreenWidth) << what;
    EXPECT_LE(d.height() + TitleBar, ScreenHeight) << what;
    EXPECT_LE(d.minimumSizeHint().width(), ScreenWidth) << what;
    EXPECT_LE(d.minimumSizeHint().height() + TitleBar, ScreenHeight) << what;
    for (QWidget* w : d.findChildren<QWidget*>())
    {
        const bool field = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w) ||
                           qobject_cast<QComboBox*>(w) || qobject_cast<CGridCtrl*>(w);
        if (!field || !w->isVisibleTo(&d)) continue;
        if (qobject_cast<QAbstractScrollArea*>(w->parentWidget())) continue; // a scroll bar's own parts
        QWidget* area = nullptr;
        for (QWidget* p = w->parentWidget(); p && p != &d; p = p->parentWidget())
            if (auto* s = qobject_cast<QScrollArea*>(p)) area = s->viewport();
        const QRect inDialog(w->mapTo(&d, QPoint(0, 0)), w->size());
        if (!area)
            EXPECT_TRUE(d.rect().contains(inDialog))
                << what << ": " << w->objectName().toStdString() << " at " << inDialog.x() << ","
                << inDialog.y() << " " << inDialog.width() << "x" << inDialog.height();
        else
        {
            const QRect inView(w->mapTo(area, QPoint(0, 0)), w->size());
            EXPECT_TRUE(inView.left() >= 0 && inView.right() < area->width())
                << what << ": " << w->objectName().toStdString() << " needs sideways scrolling";
        }
    }
}

// The set-up dialogs of the "设置" and "功能设置" menus and the fields each is tried with,
// on the machines that show them: the mill all of them, the lathe the ones that differ on
// it (its option page, its tool table) and the Modbus window, which needs Modbus on.
std::vector<Machine> Machines()
{
    // A field typed into, with two values it takes and those it refuses.
    const auto typed = [](Kind kind, const char* id, int row, int col, const char* a, const char* b,
                          std::vector<const char*> bad)
    {
        Field f{kind, id, row, col};
        f.Good[0] = a;
        f.Good[1] = b;
        f.Bad = std::move(bad);
        return f;
    };
    const auto edit = [&](const char* id, const char* a, const char* b, std::vector<const char*> bad = {})
    { return typed(Kind::Edit, id, 0, 0, a, b, std::move(bad)); };
    const auto cell = [&](const char* grid, int row, int col, const char* a, const char* b,
                          std::vector<const char*> bad = {})
    { return typed(Kind::Cell, grid, row, col, a, b, std::move(bad)); };
    const auto sheetCell = [&](const char* grid, int row, int col, const char* a, const char* b,
                               std::vector<const char*> bad = {})
    { return typed(Kind::Sheet, grid, row, col, a, b, std::move(bad)); };
    const auto list = [&](const char* id, const char* a, const char* b)
    { return typed(Kind::List, id, 0, 0, a, b, {}); };
    const auto check = [](const char* id) { return Field{Kind::Check, id}; };
    const auto onPage = [](Field f, int page)
    {
        f.Page = page;
        return f;
    };
    Field slave{Kind::Radio, "Slave"};
    slave.Good[0] = "Slave0_0"; // A follows X
    slave.Good[1] = "Slave0_3"; // none
    slave.Bad = {"Slave1_0"};   // A follows Y as well
    slave.Said = "No Duplications of slave axis..";
    Field units{Kind::Radio, "Units"};
    units.Good[0] = "1232"; // inches
    units.Good[1] = "1231";
    Field homeSwitch{Kind::Tick, "215", 3, 1}; // X Home enabled, on the input page
    homeSwitch.Page = 2;
    const std::vector<const char*> numberBad = {"1e300", "abc", ""};
    std::vector<MenuDialog> mill = {
        {IdPortsAndPins,
         nullptr,
         {"Ok"},
         "Cancel",
         {onPage(edit("568", "0x3BC", "0x2F8", {"37G8", ""}), 0), onPage(check("785"), 0),
          onPage(cell("659", 1, 2, "7", "8", {"300", "abc"}), 1), homeSwitch,
          onPage(cell("677", 1, 6, "2540", "2000", {"abc", ""}), 4),
          onPage(edit("681", "2,5", "3", {"-1", "abc", ""}), 5), onPage(check("1197"), 6),
          onPage(edit("1256", "0,25", "0.2", {"abc", ""}), 6)},
         7},
        {IdMotorTuning,
         nullptr,
         {"1"},
         "2",
         // The demo's X: 800 steps per mm at 25 kHz takes at most 1875 mm/min.
         {edit("1226", "1000", "1200", {"5e8", "0", "-5", "abc", ""}),
          edit("734", "450", "500", {"-1", "abc", ""})}},
        {IdGeneralConfig,
         nullptr,
         {"554"},
         nullptr,
         {edit("794", "1", "0,5", {"0", "-1", "1e300", "abc", ""}), edit("605", "0,25", "0.5", {"abc", ""}),
          edit("642", "G17", "G80 G40"), check("722")}},
        {IdHotKeys,
         nullptr,
         {"1"},
         "2",
         {edit("553", "65", "66", {"abc", "-1", "70000", ""}), edit("610", "5", "6", {"40000"})}},
        {IdHomingLimits,
         nullptr,
         {"1"},
         "2",
         {cell("1270", 1, 2, "250", "280", numberBad), cell("1270", 2, 3, "-10", "-20", {"300", "1e300"}),
          cell("1270", 1, 8, "35", "40", {"0", "150", "2.5"}), edit("1201", "4,5", "5", numberBad),
          Field{Kind::Tick, "1270", 1, 1}}},
        {IdToolPathConfig,
         nullptr,
         {"OK"},
         "Cancel",
         {edit("BR", "0,5", "0.25", {"2", "-1", "abc", ""}), check("OriginSphere")}},
        {IdSlaveAxes, nullptr, {"1"}, "2", {slave}},
        {IdBacklash,
         nullptr,
         {"1"},
         "2",
         {edit("374", "0,05", "0.1", {"-0.05", "1e300", "abc", ""}), check("32810")}},
        {32820, nullptr, {"1235", "555"}, nullptr, {cell("215", 1, 1, "12,5", "10", {"abc"})}},
        {32821, nullptr, {"555"}, nullptr, {cell("383", 2, 2, "6,35", "3", {"abc"})}},
        {32899, nullptr, {}, nullptr, {}, 0, " No Plugins Found!"},
        {32904,
         nullptr,
         {"1"},
         "2",
         // Pulley 4 of the demo: up to 25000 rpm.
         {edit("1237", "100", "200", {"30000", "-1", "abc", ""}),
          edit("720", "2", "1,5", {"0", "-1", "abc"})}},
        {32905, nullptr, {"1"}, "2", {edit("1244", "12,5", "10", numberBad), check("1243")}},
        {32822, "SpindleCal", {"1"}, nullptr, {edit("696", "0,5", "0.75", {"abc", ""})}},
        {32828, "MPGCalibrate", {"Ok"}, nullptr, {edit("Detent", "4", "5", {"0", "2.5", "abc", ""})}},
        {32823, "ScewMap", {"1"}, nullptr, {edit("773", "2000", "1500", {"abc", ""}), check("1045")}},
        {32824, nullptr, {"OK"}, nullptr, {edit("Formula0", "x*2", "x+0", {"x+*", ""}), check("On")}},
        {32893, nullptr, {"1"}, nullptr, {}},
        // Last: the unit of the motor tuning, which the others do not depend on.
        {IdUnits, nullptr, {"1"}, "2", {units}},
    };
    std::vector<MenuDialog> lathe = {
        // The lathe's option page in place of the mill's.
        {IdPortsAndPins,
         nullptr,
         {"Ok"},
         "Cancel",
         {onPage(edit("698", "0,05", "0.1", {"abc", ""}), 6), onPage(check("1196"), 6),
          onPage(edit("731", "1", "0", {"abc", "1e300", ""}), 6),
          onPage(edit("732", "3", "1", {"abc", ""}), 6)},
         7},
        // The lathe's tool table: an X offset, and the tool post (a click flips it).
        {32821,
         nullptr,
         {"555"},
         nullptr,
         {cell("383", 2, 4, "1,5", "2", {"abc"}), Field{Kind::Tick, "383", 2, 9}}},
        // The Modbus window: the line settings and cells of the transfer table.
        {32829,
         "ModBusConfig",
         {"1"},
         nullptr,
         {edit("1005", "2", "3", {"0", "33", "abc", ""}),
          edit("1006", "19200", "115200", {"9601", "1e300", "abc"}),
          edit("1080", "100", "200", {"30001", "-1", "2.5"}), check("1070"), list("1055", "8-1-E", "8-2-N"),
          sheetCell("1214", 2, 1, "Spindle", "Coolant"), sheetCell("1214", 2, 5, "40", "41", {"70000"}),
          sheetCell("1214", 2, 6, "4", "8", {"200"}), sheetCell("1214", 2, 2, "2", "3", {"11"})}},
    };
    return {
        {"Vexa3Mill", "", std::move(mill),
         [](const std::filesystem::path& folder)
         {
             XmlProfile file((folder / "Vexa3Mill.xml").string());
             EXPECT_EQ(file.GetString("Preferences", "KeepRef", ""), "1");
             EXPECT_EQ(file.GetString("Preferences", "BacklashOn", ""), "1");
             EXPECT_EQ(platform::LeadingDouble(file.GetString("Preferences", "BackX", "")), 0.05);
             EXPECT_EQ(file.GetString("Preferences", "Slave0", ""), "0");
             EXPECT_EQ(file.GetString("Preferences", "Formula0", ""), "x*2");
         }},
        // Modbus switched on as the machine builder does it (ports and pins): the transfers'
        // mode with the run switch off, so no line is opened.
        {"Vexa3Lathe", "<ModBus>1</ModBus><ModPlug>1</ModPlug>", std::move(lathe),
         [](const std::filesystem::path& folder)
         {
             XmlProfile file((folder / "Vexa3Lathe.xml").string());
             EXPECT_EQ(platform::LeadingDouble(file.GetString("Preferences", "DepthLastPass", "")), 0.05);
             EXPECT_EQ(file.GetString("Preferences", "CutType", ""), "1");
             EXPECT_EQ(file.GetString("Preferences", "InfeedType", ""), "3");
             EXPECT_EQ(file.GetString("Preferences", "ModPort", ""), "2");
             EXPECT_EQ(file.GetString("Preferences", "AutoBaud", ""), "19200");
             EXPECT_EQ(file.GetString("Preferences", "TIMEOUT", ""), "100");
             EXPECT_EQ(file.GetString("Preferences", "Prot", ""), "1");
             ModbusTable table;
             ModbusGridRows rows{};
             ASSERT_EQ(LoadModbusCfg(ModbusCfgPath(folder.string(), "Vexa3Lathe"), table, rows).Outcome,
                       ModbusCfgLoad::Loaded);
             EXPECT_EQ(rows[2].Comment, "Spindle");
             EXPECT_EQ(rows[2].Address, 40);
             EXPECT_EQ(rows[2].Count, 4);
             EXPECT_EQ(rows[2].PortAddress, 2);
         }},
    };
}

// What the sweep leaves in each field: the last value stored.
using Expected = std::map<std::string, QString>;
std::string Key(const MenuDialog& s, const Field& f)
{
    return std::to_string(s.Menu) + "/" + f.Id + "/" + std::to_string(f.Row) + "/" + std::to_string(f.Col);
}

// Opens the dialog again and compares every field with what was stored.
void ExpectStored(CMainFrame& frame, const MenuDialog& s, const Expected& expected, const std::string& when)
{
    WithDialog(frame, s,
               [&](QDialog& d)
               {
                   for (const Field& f : s.Fields)
                   {
                       const auto stored = expected.find(Key(s, f));
                       if (stored == expected.end()) continue;
                       EXPECT_TRUE(Same(Shown(d, f), stored->second))
                           << "menu " << s.Menu << " " << f.Id << " " << when << ": shows "
                           << Shown(d, f).toStdString() << ", stored " << stored->second.toStdString();
                   }
                   Escape(d);
               });
}

} // namespace

// The commands of the two set-up menus are all in the sweep, or named here with why not.
TEST(SetUpDialogs, TheSweepTakesEveryDialogOfTheSetUpMenus)
{
    const std::map<int, const char*> notSetUp = {
        {32831, "the serial monitor shows the line; it stores nothing"},
        {32901, "asks for the motion device at the next start: a message, no dialog"},
    };
    std::set<int> swept;
    for (const Machine& m : Machines())
        for (const MenuDialog& s : m.Dialogs)
            swept.insert(s.Menu);
    for (const MenuItem& item : MenuTable())
    {
        if (!item.Popup) continue;
        const std::string popup = item.Popup;
        if (popup != "&设置" && popup != "&功能设置") continue;
        EXPECT_TRUE(swept.count(item.Id) || notSetUp.count(item.Id))
            << item.Caption << " (" << item.Id << ")";
    }
}

namespace
{
// One machine swept: every dialog of it, then Reset, File > Exit and a new start.
void SweepMachine(const Machine& machine)
{
    Program p(machine.Profile, machine.Preferences);
    const std::vector<MenuDialog>& dialogs = machine.Dialogs;
    Expected expected;
    Boxes boxes;

    for (const MenuDialog& s : dialogs)
    {
        // Opened and left at once, nothing changed: no question. Every page fits the screen.
        const auto leftAtOnce = [&](QDialog& d)
        {
            if (auto* sheet = qobject_cast<config::MyConfSheet*>(&d))
                for (int page = 0; page < s.Pages; ++page)
                {
                    sheet->Tabs()->setCurrentIndex(page);
                    QApplication::processEvents();
                    FitsTheScreen(d, "page " + std::to_string(page));
                }
            else
                FitsTheScreen(d, "menu " + std::to_string(s.Menu));
            const size_t before = boxes.Texts.size();
            Escape(d);
            EXPECT_FALSE(d.isVisible()) << "menu " << s.Menu;
            EXPECT_EQ(boxes.Count("Save changes?", before), 0u) << "menu " << s.Menu;
        };
        const size_t opening = boxes.Texts.size();
        const bool opened = WithDialog(p.Frame(), s, leftAtOnce);
        if (!opened && s.OrSays)
        {
            EXPECT_TRUE(boxes.AnyHas(s.OrSays, opening)) << "menu " << s.Menu;
        }

        for (const Field& f : s.Fields)
        {
            const std::string what = "menu " + std::to_string(s.Menu) + " " + f.Id;
            QString stored;
            WithDialog(p.Frame(), s,
                       [&](QDialog& d)
                       {
                           stored = Shown(d, f);
                           Escape(d);
                       });
            // The value each way leaves the field with.
            const auto value = [&](int i) -> const char*
            {
                if (f.Type == Kind::Radio || f.Type == Kind::Edit || f.Type == Kind::Cell ||
                    f.Type == Kind::Sheet || f.Type == Kind::List)
                    return f.Good[i];
                return "";
            };
            // What the field shows once value i is stored.
            QString shownAfter[2];
            const auto changeAndRead = [&](QDialog& d, int i)
            {
                Change(d, f, value(i));
                return Shown(d, f);
            };

            // The close box, answered No: nothing stored.
            WithDialog(p.Frame(), s,
                       [&](QDialog& d)
                       {
                           shownAfter[0] = changeAndRead(d, 0);
                           const size_t before = boxes.Texts.size();
                           boxes.SaveAnswer = platform::IDNO;
                           d.close();
                           EXPECT_EQ(boxes.Count("Save changes?", before), 1u) << what << " close box";
                           EXPECT_FALSE(d.isVisible()) << what;
                       });
            ExpectStored(p.Frame(), s, {{Key(s, f), stored}}, "after the close box and No");

            // Cancel, answered Cancel: the dialog stays with what was typed; Esc, answered
            // No, then drops it.
            if (s.Cancel)
            {
                WithDialog(p.Frame(), s,
                           [&](QDialog& d)
                           {
                               changeAndRead(d, 0);
                               const size_t before = boxes.Texts.size();
                               boxes.SaveAnswer = platform::IDCANCEL;
                               ClickButton(d, s.Cancel);
                               EXPECT_EQ(boxes.Count("Save changes?", before), 1u) << what << " Cancel";
                               EXPECT_TRUE(d.isVisible()) << what;
                               EXPECT_EQ(Shown(d, f), shownAfter[0]) << what;
                               boxes.SaveAnswer = platform::IDNO;
                               Escape(d);
                               EXPECT_FALSE(d.isVisible()) << what;
                           });
                ExpectStored(p.Frame(), s, {{Key(s, f), stored}}, "after Cancel");
            }

            // Esc, answered Yes: stored.
            WithDialog(p.Frame(), s,
                       [&](QDialog& d)
                       {
                           changeAndRead(d, 0);
                           const size_t before = boxes.Texts.size();
                           boxes.SaveAnswer = platform::IDYES;
                           Escape(d);
                           EXPECT_EQ(boxes.Count("Save changes?", before), 1u) << what << " Esc";
                           EXPECT_FALSE(d.isVisible()) << what;
                       });
            ExpectStored(p.Frame(), s, {{Key(s, f), shownAfter[0]}}, "after Esc and Yes");

            // OK: stored without a question.
            WithDialog(p.Frame(), s,
                       [&](QDialog& d)
                       {
                           shownAfter[1] = changeAndRead(d, 1);
                           const size_t before = boxes.Texts.size();
                           for (const char* ok : s.Ok)
                               ClickButton(d, ok);
                           EXPECT_EQ(boxes.Count("Save changes?", before), 0u) << what << " OK";
                           EXPECT_FALSE(d.isVisible()) << what;
                       });
            ExpectStored(p.Frame(), s, {{Key(s, f), shownAfter[1]}}, "after OK");

            // Tab, then OK: stored.
            WithDialog(p.Frame(), s,
                       [&](QDialog& d)
                       {
                           changeAndRead(d, 0);
                           if (QWidget* focused = QApplication::focusWidget())
                               QTest::keyClick(focused, Qt::Key_Tab);
                           for (const char* ok : s.Ok)
                               ClickButton(d, ok);
                           EXPECT_FALSE(d.isVisible()) << what;
                       });
            ExpectStored(p.Frame(), s, {{Key(s, f), shownAfter[0]}}, "after Tab and OK");
            expected[Key(s, f)] = shownAfter[0];

            // Values that cannot be right: refused aloud, and the stored value stands.
            for (const char* bad : f.Bad)
            {
                WithDialog(p.Frame(), s,
                           [&](QDialog& d)
                           {
                               const size_t before = boxes.Texts.size();
                               Change(d, f, bad);
                               for (const char* ok : s.Ok)
                                   if (d.isVisible()) ClickButton(d, ok);
                               EXPECT_TRUE(boxes.AnyHas(f.Said, before)) << what << " \"" << bad << "\"";
                               boxes.SaveAnswer = platform::IDNO;
                               if (d.isVisible()) Escape(d);
                           });
                ExpectStored(p.Frame(), s, {{Key(s, f), shownAfter[0]}},
                             std::string("after \"") + bad + "\"");
            }
        }
    }

    // The unit of motor tuning back to millimetres, which the shipped profile has: the safe
    // Z height, a length in that unit, then reads as it was typed after the restart.
    if (dialogs.back().Menu == IdUnits)
    {
        const MenuDialog& unitsDialog = dialogs.back();
        WithDialog(p.Frame(), unitsDialog,
                   [&](QDialog& d)
                   {
                       ClickButton(d, "1231");
                       ClickButton(d, "1");
                   });
        expected[Key(unitsDialog, unitsDialog.Fields[0])] = "second";
    }

    // Every dialog's stored values after all the others and their reloads, and after Reset.
    MotionEngine& e = p.Engine();
    e.Block.DriverRequest = 5;
    e.ServiceResetRequest();
    for (const MenuDialog& s : dialogs)
        if (!s.Fields.empty()) ExpectStored(p.Frame(), s, expected, "after the sweep and Reset");
    if (e.MillMachine)
    {
        EXPECT_EQ(e.KeepRef, true);
        EXPECT_EQ(e.Block.BacklashOn, 1);
    }

    // File > Exit: the profile (and the files beside it) hold what the dialogs stored; a new
    // start shows it again.
    p.Exit();
    machine.AfterExit(p.s.folder.dir);
    p.StartAgain();
    boxes.Install();
    for (const MenuDialog& s : dialogs)
        if (!s.Fields.empty()) ExpectStored(p.Frame(), s, expected, "after a restart");
}
} // namespace

TEST(SetUpDialogs, EveryWayOutKeepsOrAsksAndEveryStoredValueStands)
{
    for (const Machine& machine : Machines())
    {
        SCOPED_TRACE(machine.Profile);
        SweepMachine(machine);
    }
}

} // namespace corvane

namespace corvane
{
namespace
{
// The modeless window of that name opened from the menu, with text typed into one of its
// fields and left there.
QDialog* OpenAndType(CMainFrame& frame, int menu, const char* window, const char* field, const char* text)
{
    frame.OnCommand(menu);
    QDialog* d = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == window && w->isVisible()) d = qobject_cast<QDialog*>(w);
    EXPECT_NE(d, nullptr) << window;
    if (!d) return nullptr;
    auto* edit = d->findChild<QLineEdit*>(field);
    EXPECT_NE(edit, nullptr) << field;
    if (edit) edit->setText(text);
    return d;
}
} // namespace

// The calibration, screw-map and Modbus windows stay open beside the machine. At File > Exit a
// window with edits not stored asks "Save changes?" before anything is saved: Cancel keeps the
// program with the window and its edits, Yes stores them and the next start has them. The end
// by a signal asks nobody: the edits are dropped, the error log says so, and the program ends
// in order (the Modbus thread with it).
TEST(SetUpDialogs, AWindowLeftOpenAsksAtTheEndAndASignalDropsItsEditsAloud)
{
    Program p("Vexa3Mill", "<ModBus>1</ModBus><ModPlug>1</ModPlug>");
    Boxes boxes;
    QPointer<QDialog> spindle = OpenAndType(p.Frame(), 32822, "SpindleCal", "696", "0,5");
    QPointer<QDialog> screw = OpenAndType(p.Frame(), 32823, "ScewMap", "773", "2000");
    QPointer<QDialog> modbus = OpenAndType(p.Frame(), 32829, "ModBusConfig", "1005", "7");
    ASSERT_TRUE(spindle && screw && modbus);

    boxes.SaveAnswer = platform::IDCANCEL;
    const size_t before = boxes.Texts.size();
    EXPECT_FALSE(p.Frame().close());
    EXPECT_EQ(boxes.Count("End Session?", before), 1u);
    EXPECT_EQ(boxes.Count("Save changes?", before), 1u);
    EXPECT_TRUE(p.Frame().isVisible());
    ASSERT_TRUE(spindle && screw && modbus);
    EXPECT_TRUE(spindle->isVisible() && screw->isVisible() && modbus->isVisible());
    EXPECT_EQ(spindle->findChild<QLineEdit*>("696")->text(), "0,5");
    EXPECT_EQ(modbus->findChild<QLineEdit*>("1005")->text(), "7");

    boxes.SaveAnswer = platform::IDYES;
    p.Exit();
    EXPECT_EQ(boxes.Count("Save changes?", before), 4u) << "each window asked once more";
    {
        XmlProfile file((p.s.folder.dir / "Vexa3Mill.xml").string());
        EXPECT_EQ(platform::LeadingDouble(file.GetString("Preferences", "SpinP", "")), 0.5);
        EXPECT_EQ(platform::LeadingDouble(file.GetString("Preferences", "XCLength", "")), 2000);
        EXPECT_EQ(file.GetString("Preferences", "ModPort", ""), "7");
    }

    p.StartAgain();
    boxes.Install();
    EXPECT_EQ(p.Engine().SpinP, 0.5);
    spindle = OpenAndType(p.Frame(), 32822, "SpindleCal", "696", "0,75");
    modbus = OpenAndType(p.Frame(), 32829, "ModBusConfig", "1005", "8");
    ASSERT_TRUE(spindle && modbus);
    // SIGTERM: the end leaves the loop it finds running, the application's own as in the
    // program. (Leaving any other loop would leave the thread marked as quitting: every
    // later dialog of the process would close as soon as it opened.)
    QTimer::singleShot(0, [&] { p.App().EndBySignal(SIGTERM); });
    QApplication::exec();
    platform::SetEndingBySignal(false);
    EXPECT_TRUE(!spindle || !spindle->isVisible()) << "the window closed with the end";
    EXPECT_TRUE(!modbus || !modbus->isVisible()) << "the window closed with the end";
    p.App().ExitInstance();
    p.ended = true;
    XmlProfile file((p.s.folder.dir / "Vexa3Mill.xml").string());
    EXPECT_EQ(platform::LeadingDouble(file.GetString("Preferences", "SpinP", "")), 0.5);
    EXPECT_EQ(file.GetString("Preferences", "ModPort", ""), "7");
    std::string log;
    ASSERT_TRUE(platform::ReadFileWhole(platform::ErrorLogPath(), log));
    EXPECT_NE(log.find("edits not stored in 主轴校准; they were dropped."), std::string::npos) << log;
    EXPECT_NE(log.find("edits not stored in ModBus设置; they were dropped."), std::string::npos) << log;
}

} // namespace corvane

// ---------------------------------------------------------------------------------------------
// Every window that any menu item, screen button or button code opens, read from the program:
// each number field of each of them is tried with what cannot be right, by each way out, and
// what every field shows after File > Exit and a new start is what it showed at first.

namespace corvane
{
namespace
{

// A press inside a window: a button (found by its name, or its caption when it has none) or a
// cell of a grid, on a page of the window's tabs or outside them.
struct Press
{
    std::string Window; // the window it is pressed in, by key
    int Tab = -1;       // the page of the window's tabs it stands on
    QString Id;         // a button
    QString Caption;
    int Nth = 0;  // among the buttons of that name on the page
    QString Grid; // or a cell of this grid
    int Row = -1, Col = -1;
    QString Slider;        // or a slider, moved a page
    bool FirstRow = false; // the first row of its column, the one pressed first
    bool Leaves = false;   // a way out of its window: OK, Cancel, Apply, close
    std::string Name() const
    {
        std::string name = Window + (Tab >= 0 ? " page " + std::to_string(Tab) : "");
        if (!Grid.isEmpty())
            return name + " cell " + std::to_string(Row) + "," + std::to_string(Col) + " of grid " +
                   Grid.toStdString();
        if (!Slider.isEmpty()) return name + " slider " + Slider.toStdString();
        name += " button " + Id.toStdString();
        if (Nth > 0) name += "#" + std::to_string(Nth);
        return Caption.isEmpty() || Caption == Id ? name : name + " \"" + Caption.toStdString() + "\"";
    }
};

// How the operator reaches a window: a menu item, a screen button or a button code, then
// the presses inside the windows each opens in turn.
struct Opener
{
    enum Way
    {
        MenuItem,     // a menu item, by its action's name (the command, or a plug-in's own)
        ScreenButton, // a button of the screen set, by its page and caption
        ButtonCode,   // a code run as a screen button carrying it runs it
    } How = MenuItem;
    QString Item;
    int Page = 0;
    QString Caption;
    int Code = 0;
    std::vector<Press> Presses;
    std::string Name() const
    {
        std::string name;
        switch (How)
        {
        case MenuItem:
            name = "menu item " + Item.toStdString();
            break;
        case ScreenButton:
            name = "button \"" + Caption.toStdString() + "\" of page " + std::to_string(Page);
            break;
        case ButtonCode:
            name = "button code " + std::to_string(Code);
            break;
        }
        for (const Press& press : Presses)
            name += " > " + press.Name();
        return name;
    }
};

void CollectActions(QMenu* menu, std::vector<QAction*>& out)
{
    for (QAction* a : menu->actions())
        if (a->menu())
            CollectActions(a->menu(), out);
        else if (!a->isSeparator())
            out.push_back(a);
}

// Every item of the menu bar as the program built it, plug-in items and submenus included.
std::vector<QAction*> MenuItems(CMainFrame& frame)
{
    std::vector<QAction*> items;
    for (QAction* a : frame.menuBar()->actions())
        if (a->menu()) CollectActions(a->menu(), items);
    return items;
}

// The page of the screen set shown, as a page button shows it.
void ShowScreenPage(Program& p, int page)
{
    // The side panel (page 50) comes out beside the page shown, as Tab brings it.
    if (page == 50)
    {
        if (!p.Frame().SidePanelShown()) p.App().View->ToggleSidePanel();
    }
    else
    {
        p.App().View->Machine().SetRequestedPage(page);
        p.App().View->ServiceTick();
    }
    QApplication::processEvents();
}

Vexa1Button* ScreenButtonOf(Program& p, int page, const QString& caption)
{
    for (auto& c : p.App().View->Controls)
        if (auto* b = c->As<Vexa1Button>();
            b && b->isVisible() && b->LabelText == caption && (c->Page() == page || c->Page() == 0))
            return b;
    return nullptr;
}

void Run(Program& p, const Opener& o)
{
    switch (o.How)
    {
    case Opener::MenuItem:
        for (QAction* a : MenuItems(p.Frame()))
            if (a->objectName() == o.Item)
            {
                a->trigger();
                return;
            }
        ADD_FAILURE() << o.Name() << " is no longer in the menu";
        return;
    case Opener::ScreenButton:
        ShowScreenPage(p, o.Page);
        if (Vexa1Button* b = ScreenButtonOf(p, o.Page, o.Caption))
            QTest::mouseClick(b, Qt::LeftButton);
        else
            ADD_FAILURE() << o.Name() << " is not on the screen";
        return;
    case Opener::ButtonCode:
        p.App().View->PostButtonCode(CodeOem, o.Code);
        return;
    }
}

// A window of its own (a dialog or a main window), not a menu, tip or balloon.
bool IsWindow(QWidget* w)
{
    return w && w->isWindow() && w->isVisible() && !qobject_cast<QMenu*>(w) &&
           (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog);
}

// A window's name in the sweep: its class, and its object name where it has one.
std::string WindowKey(const QWidget& w)
{
    std::string key = w.metaObject()->className();
    if (!w.objectName().isEmpty()) key += "/" + w.objectName().toStdString();
    return key;
}

void CloseWindow(QWidget* w, Boxes& boxes)
{
    if (!w || !w->isVisible()) return;
    const int answer = boxes.SaveAnswer;
    boxes.SaveAnswer = platform::IDNO;
    if (auto* d = qobject_cast<QDialog*>(w))
    {
        d->reject();
        if (d->isVisible()) d->done(QDialog::Rejected);
    }
    else
        w->close();
    boxes.SaveAnswer = answer;
    QApplication::processEvents();
}

// Runs `act` and hands every window it opens to `seen` (a modal one inside its loop, a
// modeless one once `act` has returned); what `seen` leaves open is closed. A menu that pops
// up is closed.
void CatchFrom(Boxes& boxes, const std::function<void()>& act,
               const std::function<void(QWidget&, bool modal)>& seen)
{
    std::set<QWidget*> before;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (IsWindow(w)) before.insert(w);
    std::set<QWidget*> handled;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, &poll,
                     [&]
                     {
                         if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
                         QPointer<QWidget> m = HoldingDialog();
                         if (!m || !m->isVisible() || before.count(m) || handled.count(m)) return;
                         handled.insert(m);
                         seen(*m, true);
                         CloseWindow(m, boxes);
                     });
    poll.start();
    act();
    // A window may open from a call the command posted (Probe's scan settings wait for the
    // program's file to close first): those are caught too.
    QApplication::processEvents();
    poll.stop();
    std::vector<QPointer<QWidget>> opened;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (IsWindow(w) && !before.count(w) && !handled.count(w)) opened.emplace_back(w);
    for (const QPointer<QWidget>& w : opened)
        if (w && w->isVisible())
        {
            seen(*w, false);
            CloseWindow(w, boxes);
        }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The buttons of a window the sweep presses, on one page of its tabs (`root`) or outside
// them (`root` the window): the window's own, not those inside a grid, a list or a tab bar.
std::vector<QAbstractButton*> ButtonsOf(QWidget& window, QWidget& root)
{
    std::vector<QAbstractButton*> buttons;
    for (QAbstractButton* b : root.findChildren<QAbstractButton*>())
    {
        bool inner = b->objectName().startsWith("qt_");
        for (QWidget* up = b->parentWidget(); up && up != &root; up = up->parentWidget())
            inner = inner || qobject_cast<CGridCtrl*>(up) || qobject_cast<CSheetGrid*>(up) ||
                    qobject_cast<QComboBox*>(up) || qobject_cast<QAbstractSpinBox*>(up) ||
                    qobject_cast<QTabBar*>(up) || (&root == &window && qobject_cast<QTabWidget*>(up));
        if (!inner && b->isVisibleTo(&window)) buttons.push_back(b);
    }
    return buttons;
}

// Whether a button leaves its window as the platform marks it: the dialogs' OK and Cancel
// ids, and a button box's accept, reject and apply buttons.
bool MarkedWayOut(const QAbstractButton& b)
{
    if (b.objectName() == "1" || b.objectName() == "2") return true;
    for (QWidget* up = b.parentWidget(); up; up = up->parentWidget())
        if (auto* box = qobject_cast<QDialogButtonBox*>(up))
        {
            const QDialogButtonBox::ButtonRole role = box->buttonRole(const_cast<QAbstractButton*>(&b));
            return role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::RejectRole ||
                   role == QDialogButtonBox::ApplyRole;
        }
    return false;
}

// A button's name in the sweep: its object name, or its caption when it has none.
QString ButtonId(const QAbstractButton& b)
{
    return b.objectName().isEmpty() ? b.text() : b.objectName();
}

// Where a press stands: the page of the window's tabs shown, or the whole window.
QWidget* PressScope(QWidget& window, int tab)
{
    if (tab < 0) return &window;
    auto* tabs = window.findChild<QTabWidget*>();
    if (!tabs || tab >= tabs->count()) return nullptr;
    if (tabs->currentIndex() != tab)
    {
        tabs->setCurrentIndex(tab);
        QApplication::processEvents();
    }
    return tabs->widget(tab);
}

// Everything in a window that may be pressed: every button that can be pressed (a push
// button, a tool button, a box, a radio button), and in each grid the first row's cell of
// every column, each on every page of the window's tabs.
std::vector<Press> PressesIn(QWidget& window)
{
    std::vector<Press> presses;
    const std::string key = WindowKey(window);
    const auto collect = [&](int tab)
    {
        QWidget* root = PressScope(window, tab);
        if (!root) return;
        std::map<QString, int> count;
        for (QAbstractButton* b : ButtonsOf(window, *root))
        {
            Press press;
            press.Window = key;
            press.Tab = tab;
            press.Id = ButtonId(*b);
            press.Caption = b->text();
            press.Nth = count[press.Id]++;
            press.Leaves = MarkedWayOut(*b);
            if (b->isEnabled()) presses.push_back(press);
        }
        for (QAbstractSlider* slider : root->findChildren<QAbstractSlider*>())
        {
            bool inner = qobject_cast<QScrollBar*>(slider) != nullptr;
            for (QWidget* up = slider->parentWidget(); up && up != root; up = up->parentWidget())
                inner = inner || qobject_cast<QAbstractScrollArea*>(up) || qobject_cast<QComboBox*>(up);
            if (inner || !slider->isVisibleTo(&window) || !slider->isEnabled()) continue;
            Press press;
            press.Window = key;
            press.Tab = tab;
            press.Slider = slider->objectName();
            presses.push_back(press);
        }
        for (CGridCtrl* g : root->findChildren<CGridCtrl*>())
        {
            if (!g->isVisibleTo(&window) || g->GetRowCount() <= g->GetFixedRowCount()) continue;
            for (int col = g->GetFixedColumnCount(); col < g->GetColumnCount(); ++col)
            {
                Press press;
                press.Window = key;
                press.Tab = tab;
                press.Grid = g->objectName();
                press.Row = g->GetFixedRowCount();
                press.Col = col;
                press.FirstRow = true;
                presses.push_back(press);
            }
        }
    };
    if (auto* tabs = window.findChild<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            collect(i);
    collect(-1);
    return presses;
}

// The other rows of a grid's column whose first row opened a window: each row may open
// its own (each plug-in's configuration).
std::vector<Press> OtherRows(QWidget& window, const Press& first)
{
    std::vector<Press> rows;
    QWidget* root = PressScope(window, first.Tab);
    auto* g = root ? root->findChild<CGridCtrl*>(first.Grid) : nullptr;
    for (int row = first.Row + 1; g && row < g->GetRowCount(); ++row)
    {
        Press press = first;
        press.Row = row;
        press.FirstRow = false;
        rows.push_back(press);
    }
    return rows;
}

// Presses it as the operator does: a button in its middle (a box on its box), a cell in its
// middle.
void DoPress(QWidget& window, const Press& press)
{
    QWidget* root = PressScope(window, press.Tab);
    if (!root)
    {
        ADD_FAILURE() << press.Name() << ": the page is gone";
        return;
    }
    if (!press.Grid.isEmpty())
    {
        auto* g = root->findChild<CGridCtrl*>(press.Grid);
        if (!g || press.Row >= g->GetRowCount() || press.Col >= g->GetColumnCount())
        {
            ADD_FAILURE() << press.Name() << ": the cell is gone";
            return;
        }
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, CellCentre(*g, press.Row, press.Col));
        return;
    }
    if (!press.Slider.isEmpty())
    {
        // A page along, as the operator's Page key moves it, the way it has room for.
        auto* slider = root->findChild<QAbstractSlider*>(press.Slider);
        if (!slider)
        {
            ADD_FAILURE() << press.Name() << ": the slider is gone";
            return;
        }
        slider->setFocus();
        slider->triggerAction(slider->value() < slider->maximum() ? QAbstractSlider::SliderPageStepAdd
                                                                  : QAbstractSlider::SliderPageStepSub);
        return;
    }
    int nth = 0;
    for (QAbstractButton* b : ButtonsOf(window, *root))
        if (ButtonId(*b) == press.Id && nth++ == press.Nth)
        {
            const QPoint at =
                b->isCheckable() ? QPoint(std::min(8, b->width() / 2), b->height() / 2) : b->rect().center();
            QTest::mouseClick(b, Qt::LeftButton, {}, at);
            return;
        }
    ADD_FAILURE() << press.Name() << ": the button is gone";
}

// Whether each box and radio button of a window is checked.
std::map<QAbstractButton*, bool> CheckedIn(QWidget& window)
{
    std::map<QAbstractButton*, bool> checked;
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
        if (b->isCheckable()) checked[b] = b->isChecked();
    return checked;
}

// Presses back, as the operator would, the boxes and radio buttons a press changed (a box
// may act at once, as the MODIO board's does): every press finds the program as it was.
void PutBack(QWidget& window, const std::map<QAbstractButton*, bool>& before)
{
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
    {
        const auto was = before.find(b);
        if (was == before.end() || !b->isCheckable() || b->isChecked() == was->second || !b->isVisible() ||
            !b->isEnabled())
            continue;
        // Of a group of radio buttons, the one that was checked is pressed again.
        if (!was->second && b->autoExclusive()) continue;
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(std::min(8, b->width() / 2), b->height() / 2));
    }
    QApplication::processEvents();
}

// Hands `seen` the windows at the end of the opener's presses: the window `w` opened at
// `step`, or, when a press follows there, what that press opens, and so on. Windows on the
// way that are not the path's are closed.
void Follow(Boxes& boxes, const Opener& o, size_t step, QWidget& w, bool modal,
            const std::function<void(QWidget&, bool modal)>& seen)
{
    if (step == o.Presses.size())
    {
        seen(w, modal);
        return;
    }
    const Press& press = o.Presses[step];
    if (WindowKey(w) != press.Window) return;
    QPointer<QWidget> window = &w;
    CatchFrom(
        boxes,
        [&]
        {
            const std::map<QAbstractButton*, bool> before = CheckedIn(w);
            DoPress(w, press);
            if (window) PutBack(*window, before);
        },
        [&](QWidget& inner, bool innerModal) { Follow(boxes, o, step + 1, inner, innerModal, seen); });
}

// Runs the opener and hands every window it opens at its end to `seen` (a modal one inside
// its loop, a modeless one once the opener has returned); what `seen` leaves open is closed.
void Catch(Program& p, Boxes& boxes, const Opener& o, const std::function<void(QWidget&, bool modal)>& seen)
{
    CatchFrom(
        boxes, [&] { Run(p, o); }, [&](QWidget& w, bool modal) { Follow(boxes, o, 0, w, modal, seen); });
}

// A field that takes a number, as found: on a page of the window (a tab) or not, an edit or a
// column of a grid.
struct NumberField
{
    QString Page; // the tab's caption, empty outside tabs
    int PageIndex = -1;
    QString Id;         // the control's name
    std::string IdText; // the same, for the sweep's helpers
    int Row = -1;       // a grid: the first row whose cell takes a number, its column and
    int Col = -1;       // that column's title
    QString Title;
    Kind Type = Kind::Edit;
    QString Shown; // what it showed when found
    std::string Key() const
    {
        return Page.toStdString() + "/" + Id.toStdString() +
               (Col >= 0 ? "#" + Title.trimmed().toStdString() : "");
    }
    // The field as the sweep's helpers take it.
    Field AsField() const
    {
        Field f{Type, IdText.c_str(), Row, Col};
        f.Page = PageIndex;
        return f;
    }
};

// A text a field shows that is, or may be, a number: a decimal, a hexadecimal address, or
// nothing yet.
bool NumberText(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() || config::NumberFromText(t) || t.startsWith("0x", Qt::CaseInsensitive);
}

void CollectFields(QWidget& window, QWidget& root, const QString& page, int pageIndex,
                   std::vector<NumberField>& out)
{
    for (QWidget* c : root.findChildren<QWidget*>())
    {
        if (!c->isVisibleTo(&window)) continue;
        bool inner = false;
        for (QWidget* up = c->parentWidget(); up && up != &root; up = up->parentWidget())
            inner = inner || qobject_cast<CGridCtrl*>(up) || qobject_cast<CSheetGrid*>(up) ||
                    qobject_cast<QComboBox*>(up) || qobject_cast<QAbstractSpinBox*>(up) ||
                    (&root == &window && qobject_cast<QTabWidget*>(up));
        if (inner) continue;
        NumberField f;
        f.Page = page;
        f.PageIndex = pageIndex;
        f.Id = c->objectName();
        f.IdText = f.Id.toStdString();
        if (auto* e = qobject_cast<QLineEdit*>(c))
        {
            if (e->isReadOnly() || !e->isEnabled() || !NumberText(e->text())) continue;
            f.Shown = e->text();
            out.push_back(f);
        }
        else if (auto* g = qobject_cast<CGridCtrl*>(c))
        {
            for (int col = g->GetFixedColumnCount(); col < g->GetColumnCount(); ++col)
                for (int row = g->GetFixedRowCount(); row < g->GetRowCount(); ++row)
                    if (g->IsCellEditable(row, col) && !g->GetItemText(row, col).trimmed().isEmpty() &&
                        NumberText(g->GetItemText(row, col)))
                    {
                        f.Type = Kind::Cell;
                        f.Row = row;
                        f.Col = col;
                        f.Title = g->GetItemText(0, col);
                        f.Shown = g->GetItemText(row, col);
                        out.push_back(f);
                        break;
                    }
        }
        else if (qobject_cast<CSheetGrid*>(c))
        {
            f.Type = Kind::Sheet;
            f.Title = "cells";
            out.push_back(f);
        }
        else if (qobject_cast<QAbstractSpinBox*>(c) ||
                 (qobject_cast<QComboBox*>(c) && static_cast<QComboBox*>(c)->isEditable() &&
                  NumberText(static_cast<QComboBox*>(c)->currentText())))
        {
            // A kind the probe does not type into: it fails unless the window names it.
            f.Type = Kind::List;
            out.push_back(f);
        }
    }
}

// Gives the controls that may take a number and have no name of their own (those inside the
// platform's choosers) a name by their class and order, the same at every opening.
void NameUnnamed(QWidget& window)
{
    std::map<std::string, int> count;
    for (QWidget* c : window.findChildren<QWidget*>())
        if (c->objectName().isEmpty() && (qobject_cast<QLineEdit*>(c) || qobject_cast<QAbstractSpinBox*>(c) ||
                                          qobject_cast<QComboBox*>(c) || qobject_cast<CGridCtrl*>(c) ||
                                          qobject_cast<CSheetGrid*>(c) || qobject_cast<QAbstractSlider*>(c)))
        {
            const std::string kind = c->metaObject()->className();
            c->setObjectName(QString::fromStdString(kind + "#" + std::to_string(count[kind]++)));
        }
}

// Every number field of a window, every page of its tabs shown in turn.
std::vector<NumberField> NumberFields(QWidget& window)
{
    NameUnnamed(window);
    std::vector<NumberField> fields;
    if (auto* tabs = window.findChild<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
        {
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            CollectFields(window, *tabs->widget(i), tabs->tabText(i), i, fields);
        }
    CollectFields(window, window, QString(), -1, fields);
    return fields;
}

// What the sweep knows of a window: its ways out, and the number fields that store nothing.
struct WindowRule
{
    std::vector<const char*> Ok; // the buttons that store and close, pressed in turn
    const char* Cancel = nullptr;
    const char* Apply = nullptr;
    // Fields that store nothing typed into them, by their key, with why; "*" names them all.
    std::map<std::string, const char*> NotStoring = {};
    // Values of the sweep's a field takes as they are meant (a hexadecimal address's "abc", a
    // pulse held to its longest).
    std::map<std::string, std::set<std::string>> Takes = {};
    // Fields whose value moves fields of other windows: put back once tried.
    std::set<std::string> PutBack = {};
    // Windows that OK opens after it, by key, with the button that answers them.
    std::map<std::string, const char*> Then = {};
    // Values a field must hold before OK can store anything (another field's value a shipped
    // profile leaves for the operator to choose), typed and stored once before the sweep.
    std::map<std::string, const char*> First = {};
};

// A window found: how it opens, and its number fields as they were.
struct FoundWindow
{
    Opener How;
    std::vector<NumberField> Fields;
    std::vector<Press> Presses; // what may be pressed in it
};

// The windows with number fields, by their key, with their ways out and what they name; a
// window with a number field that is not here fails the sweep.
const std::map<std::string, WindowRule>& WindowRules()
{
    static const std::map<std::string, WindowRule> rules = {
        {"config::MyConfSheet",
         {{"Ok"},
          "Cancel",
          "Apply",
          {},
          // The port addresses are hexadecimal: "abc" is one.
          {{" 端口设置和轴向选择/568", {"abc"}}, {" 端口设置和轴向选择/569", {"abc"}}}}},
        {"config::MotorTuning",
         {{"1"},
          "2",
          nullptr,
          {},
          // A pulse longer than the driver takes is held to its longest, 25 and 15 µs.
          {{"/782", {"1e300"}}, {"/795", {"1e300"}}},
          // The homing offsets are kept in steps.
          {"/1230"}}},
        {"config::LogicControl",
         {{"554"}, nullptr, nullptr, {{"/463", "the text editor's path, a text its browse button stores"}}}},
        {"config::HotKeysDialog", {{"1"}, "2"}},
        {"config::AxisMotor", {{"1"}, "2"}},
        {"ToolPathConfig", {{"OK"}, "Cancel"}},
        {"config::BacklashDlg", {{"1"}, "2"}},
        {"config::FixtureDlg", {{"1235", "555"}}},
        {"config::ToolTableDialog", {{"555"}}},
        {"config::SpindlePulley", {{"1"}, "2"}},
        {"config::SafeZ", {{"1"}, "2"}},
        {"config::SpindleCal/SpindleCal",
         {{"1"}, nullptr, nullptr, {{"/717", "the speed of a test run: nothing stores it"}}}},
        {"MPGCalibrate/MPGCalibrate", {{"Ok"}}},
        {"config::ScewMap/ScewMap",
         {{"1"},
          nullptr,
          nullptr,
          {{"/620", "a true position measured, taken by the button that adds the point"},
           {"/621", "a true position measured, taken by the button that adds the point"},
           {"/622", "a true position measured, taken by the button that adds the point"}}}},
        {"ModBusConfig/ModBusConfig",
         {{"1"},
          nullptr,
          nullptr,
          {{"/1214",
            "the transfer table's cells, each refused aloud by the Modbus configuration's own cases"}}}},
        {"ModBusStatus/ModBusStatus", {{"1"}, nullptr, "392"}},
        {"Processor/SerialMonitor", {{"Reconnect"}, "555"}},
        {"FormulaSet",
         {{"OK"}, nullptr, nullptr, {{"*", "numbers the formulas are tried on; nothing stores them"}}}},
        {"prompts::GetCoords/305",
         {{"1"}, "547", nullptr, {{"*", "the point of one move: nothing stores it"}}}},
        {"prompts::PrepMoveDialog/289",
         {{"1"}, "2", nullptr, {{"*", "the safe Z of one preparation move: nothing stores it"}}}},
        {"config::ServoTune",
         {{"1"}, nullptr, nullptr, {{"*", "drives a motor while it is open: nothing stores it"}}}},
        {"QFileDialog/OpenGCodeFile", {{}, nullptr, nullptr, {{"*", "a file chooser: a file's name"}}}},
        {"QFileDialog/OpenScreenSet", {{}, nullptr, nullptr, {{"*", "a file chooser: a file's name"}}}},
        {"QFileDialog/QFileDialog", {{}, nullptr, nullptr, {{"*", "a file chooser: a file's name"}}}},
        {"PasswordDialog/267",
         {{"1"}, "639", nullptr, {{"/541", "the access code: compared with the fixed code, never kept"}}}},
        // The fonts window keeps the face of each font chosen, not its size or colour.
        {"platform::ui::FontColourDialog",
         {{}, nullptr, nullptr, {{"*", "a font's size: the fonts window keeps only the face chosen"}}}},
        {"QColorDialog",
         {{}, nullptr, nullptr, {{"*", "a font's colour: the fonts window keeps only the face chosen"}}}},
        {"ModBusMonitorDialog/ModBusMonitor",
         {{},
          nullptr,
          nullptr,
          {{"*",
            "the Modbus test window stores nothing: its fields serve the reads and writes made from it"}}}},
        // The MODIO board's window shows the board's registers and writes them to the board
        // by Send Config, which refuses a mask, speed or format the board cannot take, aloud.
        {"HomanConf/145",
         {{"1"},
          nullptr,
          nullptr,
          {{"*", "the board's registers: Send Config writes them to the board, the profile keeps none"}}}},
        // Start Scanning stores the settings and asks "Start Movement???": No starts nothing. A
        // new profile's probe depth is 0, which Start Scanning refuses until one is typed.
        {"QDialog/probeconfig",
         {{"1"}, "4029", nullptr, {}, {}, {}, {{"QDialog/OkayToMove", "7"}}, {{"/4168", "-1"}}}},
    };
    return rules;
}

// The openers the sweep does not run, with why.
const std::map<std::string, const char*>& NotRun()
{
    static const std::map<std::string, const char*> names = {
        {"menu item 32804", "File > Exit ends the program: the sweep ends by it"},
        {"config::ServoTune button 547 \"Start\"", "drives the chosen motor until Stop"},
        {"config::SpindleCal/SpindleCal button 547 \"Spindle On/Off\"", "starts the spindle"},
        {"config::SpindleCal/SpindleCal button 719 \"Start Calibration\"",
         "runs the spindle through its speeds for minutes"},
        {"prompts::PrepMoveDialog/289 button 529 \"Start Spindle \"", "starts the spindle"},
        {"ScriptEditorWindow button 运行", "runs the script, which may move the machine"},
        {"ScriptEditorWindow button 步进入", "runs the script a line at a time, which may move the machine"},
        {"QColorDialog button &Pick Screen Color",
         "takes the mouse and keyboard until a click on the screen"},
        {"button code 705", "shuts the computer down"},
        {"button code 706", "ends the program without saving its settings"},
    };
    return names;
}

// Whether the window's rule names the press as one of its ways out.
bool IsRuleWayOut(const WindowRule& rule, const Press& press)
{
    if (!press.Grid.isEmpty()) return false;
    const auto named = [&](const char* id) { return id && press.Id == QString::fromUtf8(id); };
    return named(rule.Cancel) || named(rule.Apply) || std::any_of(rule.Ok.begin(), rule.Ok.end(), named);
}

// Windows whose inside is not searched, by class, with why.
const std::map<std::string, const char*>& NotSearched()
{
    static const std::map<std::string, const char*> names = {
        {"QFileDialog", "the platform's file chooser: its buttons walk the folders"},
    };
    return names;
}

// Every window the program opens from its screen buttons, its menu items and every button
// code, by key, each with the first way it opened and its number fields as found.
std::map<std::string, FoundWindow> FindWindows(Program& p, Boxes& boxes)
{
    std::vector<Opener> openers;
    std::set<std::pair<int, QString>> buttons;
    for (auto& c : p.App().View->Controls)
        if (auto* b = c->As<Vexa1Button>()) buttons.insert({c->Page() == 0 ? 1 : c->Page(), b->LabelText});
    for (const auto& [page, caption] : buttons)
    {
        Opener o;
        o.How = Opener::ScreenButton;
        o.Page = page;
        o.Caption = caption;
        openers.push_back(o);
    }
    for (QAction* a : MenuItems(p.Frame()))
    {
        Opener o;
        o.Item = a->objectName();
        openers.push_back(o);
    }
    for (int code = 100; code <= 1034; ++code)
        if (IsLiveOemCode(code) || code >= 1000)
        {
            Opener o;
            o.How = Opener::ButtonCode;
            o.Code = code;
            openers.push_back(o);
        }
    // Each window found is searched in turn: everything in it that may be pressed is pressed
    // on a fresh opening, and the windows that opens are found (and searched) as well. A
    // window is searched once, from the first way it opened, so no path goes round.
    std::map<std::string, FoundWindow> found;
    std::vector<Opener> waiting(openers.rbegin(), openers.rend());
    while (!waiting.empty())
    {
        const Opener o = waiting.back();
        waiting.pop_back();
        if (NotRun().count(o.Name()) || (!o.Presses.empty() && NotRun().count(o.Presses.back().Name())))
            continue;
        SCOPED_TRACE(o.Name());
        EXPECT_LE(o.Presses.size(), 6u) << "a path this deep goes round";
        if (o.Presses.size() > 6) continue;
        bool opened = false;
        Catch(p, boxes, o,
              [&](QWidget& w, bool)
              {
                  opened = true;
                  auto [at, added] = found.try_emplace(WindowKey(w));
                  if (!added) return;
                  at->second.How = o;
                  at->second.Fields = NumberFields(w);
                  if (NotSearched().count(w.metaObject()->className())) return;
                  at->second.Presses = PressesIn(w);
                  const auto rule = WindowRules().find(at->first);
                  std::vector<Opener> inside;
                  for (const Press& press : at->second.Presses)
                  {
                      // A way out opens nothing of the window's own: it is left to the sweep.
                      if (press.Leaves || (rule != WindowRules().end() && IsRuleWayOut(rule->second, press)))
                          continue;
                      Opener further = o;
                      further.Presses.push_back(press);
                      inside.push_back(further);
                  }
                  waiting.insert(waiting.end(), inside.rbegin(), inside.rend());
              });
        // A cell that opened a window: every other row of its column is pressed too.
        if (opened && !o.Presses.empty() && o.Presses.back().FirstRow)
        {
            Opener first = o;
            first.Presses.pop_back();
            Catch(p, boxes, first,
                  [&](QWidget& w, bool)
                  {
                      for (const Press& press : OtherRows(w, o.Presses.back()))
                      {
                          Opener further = first;
                          further.Presses.push_back(press);
                          waiting.push_back(further);
                      }
                  });
        }
    }
    return found;
}

// Runs the opener and `act` on the window of that key it opens (a modal one inside its loop, a
// modeless one once the opener has returned); any other window it opens fails. False when the
// window did not open.
bool WithWindow(Program& p, Boxes& boxes, const std::string& key, const FoundWindow& found,
                const std::function<void(QDialog&)>& act)
{
    bool acted = false;
    Catch(p, boxes, found.How,
          [&](QWidget& w, bool)
          {
              auto* d = qobject_cast<QDialog*>(&w);
              const auto rule = WindowRules().find(key);
              if (acted && rule != WindowRules().end() && rule->second.Then.count(WindowKey(w)))
              {
                  ClickButton(w, rule->second.Then.at(WindowKey(w)));
                  return;
              }
              if (acted || WindowKey(w) != key || !d)
              {
                  ADD_FAILURE() << found.How.Name() << " opened " << WindowKey(w) << " as well";
                  return;
              }
              acted = true;
              d->activateWindow();
              EXPECT_TRUE(QTest::qWaitForWindowActive(d)) << key;
              NameUnnamed(*d);
              act(*d);
          });
    EXPECT_TRUE(acted) << found.How.Name() << " opened no " << key;
    return acted;
}

// The same number in another form than the one shown ("250" for "250.00", "1.0" for "1");
// empty for a field that shows no decimal number.
QString AnotherForm(const QString& shown)
{
    const std::optional<double> v = config::NumberFromText(shown);
    if (!v || shown.trimmed().isEmpty()) return {};
    const QString plain = QString::fromStdString(platform::FormatShortest(*v));
    if (plain != shown.trimmed()) return plain;
    return plain.contains('.') || plain.contains('e') ? plain + "0" : plain + ".0";
}

enum class WayOut
{
    Ok,
    Apply,
    Cancel,
    Esc,
    CloseBox,
    TabOk,
};
const char* WayName(WayOut w)
{
    const char* names[] = {"OK", "Apply", "Cancel", "Esc", "the close box", "Tab and OK"};
    return names[int(w)];
}

// Leaves the window by that way, a question "Save changes?" answered Yes; false when the
// window has no such way.
bool Leave(QDialog& d, const WindowRule& rule, Boxes& boxes, WayOut way)
{
    boxes.SaveAnswer = platform::IDYES;
    switch (way)
    {
    case WayOut::TabOk:
        if (QWidget* focused = QApplication::focusWidget()) QTest::keyClick(focused, Qt::Key_Tab);
        [[fallthrough]];
    case WayOut::Ok:
        if (rule.Ok.empty()) return false;
        for (const char* ok : rule.Ok)
            if (d.isVisible()) ClickButton(d, ok);
        return true;
    case WayOut::Apply:
        if (!rule.Apply) return false;
        ClickButton(d, rule.Apply);
        return true;
    case WayOut::Cancel:
        if (!rule.Cancel) return false;
        ClickButton(d, rule.Cancel);
        return true;
    case WayOut::Esc:
        Escape(d);
        return true;
    case WayOut::CloseBox:
        d.close();
        return true;
    }
    return false;
}

// Drops what the window shows and closes it: Esc, "Save changes?" answered No.
void Drop(QDialog& d, Boxes& boxes, const std::string& what)
{
    boxes.SaveAnswer = platform::IDNO;
    if (d.isVisible()) Escape(d);
    EXPECT_FALSE(d.isVisible()) << what << ": Esc and No did not close it";
    if (d.isVisible()) d.done(QDialog::Rejected);
}

// Whether a field stores nothing typed into it, by its window's rule.
const char* NamedNotStoring(const WindowRule& rule, const NumberField& f)
{
    if (rule.NotStoring.count("*")) return rule.NotStoring.at("*");
    return rule.NotStoring.count(f.Key()) ? rule.NotStoring.at(f.Key()) : nullptr;
}

bool Typeable(const WindowRule& rule, const NumberField& f)
{
    return !NamedNotStoring(rule, f) && f.Type != Kind::Sheet && f.Type != Kind::List;
}

// What the window's number fields show, by key, into `shown`.
void ReadFields(QDialog& d, const std::string& key, const FoundWindow& w, const WindowRule& rule,
                std::map<std::string, QString>& shown)
{
    for (const NumberField& f : w.Fields)
        if (Typeable(rule, f)) shown[key + " " + f.Key()] = Shown(d, f.AsField());
}

// One field tried as the operator tries it: values that cannot be right, each by another way
// out, refused aloud; a decimal comma read as the point (or the value refused aloud), which
// stays stored, and what the window's fields then show is what must stand to the end; the
// value shown retyped in another form and left with Esc, which asks nothing.
void ProbeField(Program& p, Boxes& boxes, const std::string& key, const FoundWindow& found,
                const WindowRule& rule, const NumberField& nf, std::map<std::string, QString>& expected)
{
    const Field f = nf.AsField();
    const std::string what = key + " " + nf.Key();
    const std::set<std::string> takes =
        rule.Takes.count(nf.Key()) ? rule.Takes.at(nf.Key()) : std::set<std::string>{};
    const std::pair<const char*, std::vector<WayOut>> bad[] = {
        {"1e300", {WayOut::Ok}},
        {"-1e300", {WayOut::Apply, WayOut::Cancel, WayOut::Ok}},
        {"abc", {WayOut::Esc}},
        {"", {WayOut::CloseBox}},
    };
    // Each opening first finds the field showing what is stored: nothing refused before stuck.
    std::string last = "at first";
    const auto stands = [&](QDialog& d)
    {
        const QString& stored = expected[key + " " + nf.Key()];
        EXPECT_TRUE(Same(Shown(d, f), stored)) << what << " shows " << Shown(d, f).toStdString() << " "
                                               << last << ", stored " << stored.toStdString();
    };
    for (const auto& tried : bad)
    {
        // Named apart: a lambda below takes them, which clang's C++20 does not allow of a
        // structured binding.
        const auto& value = tried.first;
        const auto& ways = tried.second;
        if (takes.count(value)) continue;
        WithWindow(
            p, boxes, key, found,
            [&](QDialog& d)
            {
                stands(d);
                last = std::string("after \"") + value + "\"";
                // A cell's own check speaks as its edit ends, an edit's as it is left.
                const size_t before = boxes.Texts.size();
                Change(d, f, value);
                WayOut used = ways.back();
                for (WayOut w : ways)
                    if (Leave(d, rule, boxes, used = w)) break;
                EXPECT_TRUE(boxes.AnyHas(std::string("\"") + value + "\" is refused; it must be ", before))
                    << what << ": \"" << value << "\" and " << WayName(used) << " said nothing";
                Drop(d, boxes, what);
            });
    }

    // A decimal comma: half a unit more than stored, with a comma for the point.
    const QString stored = expected[key + " " + nf.Key()];
    const std::optional<double> shown = config::NumberFromText(stored);
    if (shown && !stored.trimmed().isEmpty())
    {
        const double target = *shown + 0.5;
        const QString typed = QString::fromStdString(platform::FormatShortest(target)).replace('.', ',');
        bool refused = false;
        WithWindow(p, boxes, key, found,
                   [&](QDialog& d)
                   {
                       stands(d);
                       last = "after \"" + typed.toStdString() + "\"";
                       const size_t before = boxes.Texts.size();
                       Change(d, f, typed.toUtf8().constData());
                       Leave(d, rule, boxes, WayOut::TabOk);
                       refused = boxes.AnyHas("is refused", before);
                       if (refused || d.isVisible()) Drop(d, boxes, what);
                   });
        if (!refused)
            WithWindow(p, boxes, key, found,
                       [&](QDialog& d)
                       {
                           EXPECT_TRUE(Same(Shown(d, f), QString::number(target, 'g', 17)))
                               << what << ": \"" << typed.toStdString() << "\" came back as "
                               << Shown(d, f).toStdString();
                           // A value that follows from it (asked and taken) stands too.
                           ReadFields(d, key, found, rule, expected);
                           // One that moves fields of other windows (the steps per unit move
                           // positions held in steps) is put back.
                           if (rule.PutBack.count(nf.Key()))
                           {
                               Change(d, f, stored.toUtf8().constData());
                               Leave(d, rule, boxes, WayOut::TabOk);
                               expected[key + " " + nf.Key()] = stored;
                           }
                           Drop(d, boxes, what);
                       });
    }

    // The value shown, retyped in another form: nothing differs, so Esc asks nothing.
    const QString other = AnotherForm(expected[key + " " + nf.Key()]);
    if (!other.isEmpty())
        WithWindow(p, boxes, key, found,
                   [&](QDialog& d)
                   {
                       stands(d);
                       const size_t before = boxes.Texts.size();
                       Change(d, f, other.toUtf8().constData());
                       boxes.SaveAnswer = platform::IDCANCEL;
                       Escape(d);
                       EXPECT_EQ(boxes.Count("Save changes?", before), 0u)
                           << what << ": \"" << other.toStdString() << "\" over \""
                           << expected[key + " " + nf.Key()].toStdString() << "\" asked";
                       EXPECT_FALSE(boxes.AnyHas("is refused", before)) << what << " " << other.toStdString();
                       Drop(d, boxes, what);
                   });
}

// What every number field of every window shows, read through the window's opener.
std::map<std::string, QString> ShownFields(Program& p, Boxes& boxes,
                                           const std::map<std::string, FoundWindow>& found)
{
    std::map<std::string, QString> shown;
    for (const auto& window : found)
    {
        const std::string& key = window.first;
        const FoundWindow& w = window.second;
        const auto rule = WindowRules().find(key);
        if (w.Fields.empty() || rule == WindowRules().end()) continue;
        WithWindow(p, boxes, key, w,
                   [&](QDialog& d)
                   {
                       ReadFields(d, key, w, rule->second, shown);
                       Drop(d, boxes, key);
                   });
    }
    return shown;
}

// The profile's values that no setting can mean: 1e300 and its kin, infinities, NaN.
std::vector<std::string> ImpossibleValues(const std::filesystem::path& file)
{
    std::string text;
    EXPECT_TRUE(platform::ReadFileWhole(file.string(), text));
    std::vector<std::string> found;
    for (size_t at = text.find('>'); at != std::string::npos; at = text.find('>', at + 1))
    {
        const size_t end = text.find('<', at);
        if (end == std::string::npos) break;
        const QString value = QString::fromStdString(text.substr(at + 1, end - at - 1)).trimmed();
        const std::optional<double> v = config::NumberFromText(value);
        const QString lower = value.toLower();
        if ((v && std::fabs(*v) >= 1e100) || lower == "inf" || lower == "-inf" || lower == "nan" ||
            lower.contains("e+300") || lower.contains("e300"))
            found.push_back(text.substr(text.rfind('<', at), end - text.rfind('<', at) + 1));
    }
    return found;
}

// Commands that start the text editor start one that ends at once, for as long as it lives.
struct QuickEditor
{
    std::optional<std::string> before;
    QuickEditor()
    {
        if (const char* v = std::getenv("VISUAL")) before = v;
        ::setenv("VISUAL", "true", 1);
    }
    ~QuickEditor()
    {
        if (before)
            ::setenv("VISUAL", before->c_str(), 1);
        else
            ::unsetenv("VISUAL");
    }
};

// One machine: every window its menus, screen buttons and button codes open is found on one
// start (the windows `reached` among them); on a new start every number field of them is
// tried, then File > Exit, the profile read, and on a third start every field shows what it
// showed before File > Exit.
// Every window the program opens (FindWindows), found on a start of its own; the windows
// `reached` must be among them.
std::map<std::string, FoundWindow> WindowsOf(const char* profile, const std::string& preferences,
                                             const std::vector<std::string>& reached)
{
    std::map<std::string, FoundWindow> found;
    {
        Program p(profile, preferences);
        Boxes boxes;
        boxes.QuestionAnswer = platform::IDNO;
        found = FindWindows(p, boxes);
        p.App().ExitInstance();
        p.ended = true;
    }
    EXPECT_GE(found.size(), 20u) << "the sweep reached the windows";
    for (const std::string& key : reached)
        EXPECT_TRUE(found.count(key)) << key << " was not reached";
    return found;
}

void SweepWindows(const char* profile, const std::string& preferences,
                  const std::vector<std::string>& reached)
{
    QuickEditor editor;
    const std::map<std::string, FoundWindow> found = WindowsOf(profile, preferences, reached);
    for (const auto& [key, w] : found)
    {
        if (w.Fields.empty()) continue;
        const auto rule = WindowRules().find(key);
        EXPECT_NE(rule, WindowRules().end())
            << key << ", opened by " << w.How.Name() << ", has number fields and is neither swept nor named";
        if (rule == WindowRules().end()) continue;
        for (const NumberField& f : w.Fields)
            if ((f.Type == Kind::Sheet || f.Type == Kind::List) && !NamedNotStoring(rule->second, f))
                ADD_FAILURE() << key << " " << f.Key() << ": a field the sweep cannot type into, not named";
    }

    Program p(profile, preferences);
    Boxes boxes;
    std::map<std::string, QString> expected;
    size_t probed = 0;
    for (const auto& window : found)
    {
        const std::string& key = window.first;
        const FoundWindow& w = window.second;
        const auto rule = WindowRules().find(key);
        if (rule == WindowRules().end() || w.Fields.empty()) continue;
        if (!rule->second.First.empty())
            WithWindow(p, boxes, key, w,
                       [&](QDialog& d)
                       {
                           for (const NumberField& f : w.Fields)
                               if (rule->second.First.count(f.Key()))
                                   Change(d, f.AsField(), rule->second.First.at(f.Key()));
                           Leave(d, rule->second, boxes, WayOut::TabOk);
                           EXPECT_FALSE(d.isVisible()) << key << " stored nothing with its first values";
                           Drop(d, boxes, key);
                       });
        // What the window shows as its sweep begins (another window may share a setting).
        WithWindow(p, boxes, key, w,
                   [&](QDialog& d)
                   {
                       ReadFields(d, key, w, rule->second, expected);
                       Drop(d, boxes, key);
                   });
        for (const NumberField& f : w.Fields)
            if (Typeable(rule->second, f))
            {
                SCOPED_TRACE(key + " " + f.Key());
                ProbeField(p, boxes, key, w, rule->second, f, expected);
                ++probed;
            }
    }

    EXPECT_GE(probed, 60u) << "the sweep tried the fields";
    // What File > Exit must keep: every field as the sweep left it.
    expected = ShownFields(p, boxes, found);
    p.Exit();
    const std::vector<std::string> impossible =
        ImpossibleValues(p.s.folder.dir / (std::string(profile) + ".xml"));
    EXPECT_TRUE(impossible.empty()) << impossible.size() << " values, the first " << impossible.front();
    p.StartAgain();
    boxes.Install();
    const std::map<std::string, QString> after = ShownFields(p, boxes, found);
    for (const auto& [field, value] : expected)
    {
        const auto again = after.find(field);
        EXPECT_TRUE(again != after.end() && Same(again->second, value))
            << field << " held " << value.toStdString() << ", after the sweep and a new start "
            << (again != after.end() ? again->second.toStdString() : "nothing");
    }
}

} // namespace

namespace
{
// A MODIO board on the line: every register 0, every write taken.
zelm_test::FakeReply BoardReply(const zelm_test::Bytes& r)
{
    zelm_test::FakeReply reply;
    if (r.size() < 8) return reply;
    const int count = r[4] << 8 | r[5];
    switch (r[1])
    {
    case 1: // coils, discrete inputs, holding and input registers: all 0
    case 2:
    case 3:
    case 4:
    {
        const uint8_t bytes = uint8_t(r[1] <= 2 ? (count + 7) / 8 : 2 * count);
        zelm_test::Bytes b{r[0], r[1], bytes};
        b.resize(size_t(3 + bytes), 0);
        reply.pieces = {zelm_test::WithCrc(b)};
        break;
    }
    default: // the writes: their echo
        reply.pieces = {zelm_test::WithCrc({r[0], r[1], r[2], r[3], r[4], r[5]})};
    }
    return reply;
}

// The mill's keys for the four-block poll over that board on COM31, and the serial monitor. The
// board's replies may wait long for their thread on a loaded machine: the receive time-out is
// five seconds, so that only a board that does not answer counts as none.
const char* const PollWithBoard =
    "<ModBus>1</ModBus><ModPlug>0</ModPlug><Serial>1</Serial><Devoze>1</Devoze><ModPort>31</ModPort>"
    "<AutoBaud>115200</AutoBaud><Prot>2</Prot><TIMEOUT>5000</TIMEOUT><AutoOn1>1</AutoOn1><AutoType1>0</"
    "AutoType1>"
    "<AutoSlave1>1</AutoSlave1><AutoStart1>0</AutoStart1><AutoEnd1>4</AutoEnd1>";
} // namespace

// The shipped mill, its Probe plug-in loaded.
TEST(SetUpDialogs, EveryNumberFieldOfEveryWindowOfTheMillRefusesWhatCannotBeRight)
{
    SweepWindows("Vexa3Mill", "", {"QDialog/probeconfig", "config::MyConfSheet", "prompts::GetCoords/305"});
}

// The shipped lathe, with the Modbus transfers switched on as the machine builder does it.
TEST(SetUpDialogs, EveryNumberFieldOfEveryWindowOfTheLatheRefusesWhatCannotBeRight)
{
    SweepWindows("Vexa3Lathe", "<ModBus>1</ModBus><ModPlug>1</ModPlug>",
                 {"ModBusConfig/ModBusConfig", "config::MyConfSheet"});
}

// The shipped mill with the four-block Modbus poll and the event-driven serial control
// switched on: the Modbus status window and the serial monitor open from the menu. A MODIO
// board answers on the line (every register 0, every write taken), so the status window's
// Config opens the board's window.
TEST(SetUpDialogs, EveryNumberFieldOfEveryWindowOfTheMillWithTheModbusPollRefusesWhatCannotBeRight)
{
    zelm_test::FakeSlave board(BoardReply);
    zelm_test::PointComAt(31, board.Device());
    SweepWindows("Vexa3Mill", PollWithBoard,
                 {"ModBusStatus/ModBusStatus", "Processor/SerialMonitor", "HomanConf/145"});
}

// ---------------------------------------------------------------------------------------------
// Every box, radio button, grid tick and slider of every window the program opens, pressed, and
// the window's edits then dropped by every way the window has (Cancel, Esc, the close box, each
// "Save changes?" answered No): what the engine holds and what the profile would be written as
// are as they were before the press. File > Exit then writes the profile a start and File > Exit
// with nothing done writes, and a new start reads what the first start read. The toggles are
// read from the windows, so a new one is swept as soon as it is there.

namespace
{

// What is in force: every setting of the engine's table, and the profile as a save would write
// it, each by its name.
struct InForce
{
    std::map<std::string, std::string> Values;
    InForce(MotionEngine& e, bool engine = true)
    {
        if (engine)
            for (const EngineSetting& row : EngineSettingsTable())
                for (int n = row.First; row.Field && n < row.First + row.Count; ++n)
                {
                    const SettingValue v = SettingFieldValue(e, row, n);
                    Values["engine " + row.KeyFor(n)] =
                        row.Type == SettingType::Text ? v.Text : platform::FormatShortest(v.Number);
                }
        Read(e.Profile.Text());
    }
    explicit InForce(const std::filesystem::path& profile)
    {
        std::string text;
        EXPECT_TRUE(platform::ReadFileWhole(profile.string(), text));
        Read(text);
    }
    void Read(const std::string& profile)
    {
        pugi::xml_document doc;
        doc.load_string(profile.c_str());
        // A key without text reads as missing.
        for (pugi::xml_node section : doc.document_element().children())
            for (pugi::xml_node key : section.children())
                if (*key.text().as_string())
                    Values[std::string("profile ") + section.name() + "/" + key.name()] =
                        key.text().as_string();
    }
    // What differs from before, one "name: before -> now" a line.
    std::string Since(const InForce& before, const std::set<std::string>& ignored = {}) const
    {
        std::string differs;
        std::set<std::string> names;
        for (const auto& v : Values)
            names.insert(v.first);
        for (const auto& v : before.Values)
            names.insert(v.first);
        for (const std::string& name : names)
        {
            const auto was = before.Values.find(name), is = Values.find(name);
            const std::string a = was == before.Values.end() ? "(none)" : was->second;
            const std::string b = is == Values.end() ? "(none)" : is->second;
            if (a != b && !ignored.count(name)) differs += "  " + name + ": " + a + " -> " + b + "\n";
        }
        return differs;
    }
};

// Whether a press toggles something that stays: a box or a radio button, a grid cell that shows
// a tick or a cross, a slider.
bool Toggles(QWidget& window, const Press& press)
{
    QWidget* root = PressScope(window, press.Tab);
    if (!root) return false;
    if (!press.Slider.isEmpty()) return true;
    if (!press.Grid.isEmpty())
    {
        auto* g = root->findChild<CGridCtrl*>(press.Grid);
        return g && press.Row < g->GetRowCount() && press.Col < g->GetColumnCount() &&
               g->GetItemImage(press.Row, press.Col) >= 0;
    }
    int nth = 0;
    for (QAbstractButton* b : ButtonsOf(window, *root))
        if (ButtonId(*b) == press.Id && nth++ == press.Nth) return b->isCheckable();
    return false;
}

// The window's Cancel: its rule's, else the platform's mark of one.
QAbstractButton* CancelOf(QWidget& window, const std::string& key)
{
    const auto rule = WindowRules().find(key);
    if (rule != WindowRules().end() && rule->second.Cancel)
        return window.findChild<QAbstractButton*>(rule->second.Cancel);
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
    {
        if (!b->isVisible()) continue;
        if (b->objectName() == "2") return b;
        for (QWidget* up = b->parentWidget(); up; up = up->parentWidget())
            if (auto* box = qobject_cast<QDialogButtonBox*>(up))
                if (box->buttonRole(b) == QDialogButtonBox::RejectRole) return b;
    }
    return nullptr;
}

enum class DropWay
{
    Cancel,
    Esc,
    CloseBox,
};
const char* DropName(DropWay w)
{
    const char* names[] = {"Cancel and No", "Esc and No", "the close box and No"};
    return names[int(w)];
}

// One machine: every toggle of every window pressed and dropped by every way; then File > Exit
// and a new start.
void SweepToggles(const char* profile, const std::string& preferences,
                  const std::vector<std::string>& reached)
{
    QuickEditor editor;
    const std::map<std::string, FoundWindow> found = WindowsOf(profile, preferences, reached);

    Program p(profile, preferences);
    Boxes boxes;
    boxes.QuestionAnswer = platform::IDNO;
    // What a start and File > Exit with nothing done write, and what the next start reads.
    p.Exit();
    const std::filesystem::path file = p.s.folder.dir / (std::string(profile) + ".xml");
    const InForce exitedAlone(file);
    p.StartAgain();
    boxes.Install();
    const InForce started(p.Engine());

    size_t toggles = 0, acting = 0;
    for (const auto& [windowKey, w] : found)
        for (const Press& press : w.Presses)
        {
            const std::string& key = windowKey; // a lambda may not name a structured binding
            const std::string what = key + " " + press.Name();
            if (NotRun().count(press.Name())) continue;
            bool acts = false;
            for (DropWay way : {DropWay::Cancel, DropWay::Esc, DropWay::CloseBox})
            {
                const InForce before(p.Engine());
                bool pressed = false, left = true;
                Catch(p, boxes, w.How,
                      [&](QWidget& window, bool)
                      {
                          if (WindowKey(window) != key || !Toggles(window, press)) return;
                          QAbstractButton* cancel = CancelOf(window, key);
                          if (way == DropWay::Cancel && !cancel) return;
                          pressed = true;
                          // A window the press opens (a prompt for an access code) is closed.
                          CatchFrom(
                              boxes, [&] { DoPress(window, press); }, [](QWidget&, bool) {});
                          // The page left for another, as the operator looks through a sheet.
                          if (auto* tabs = window.findChild<QTabWidget*>(); tabs && tabs->count() > 1)
                          {
                              tabs->setCurrentIndex((tabs->currentIndex() + 1) % tabs->count());
                              QApplication::processEvents();
                          }
                          acts = acts || !InForce(p.Engine()).Since(before).empty();
                          boxes.SaveAnswer = platform::IDNO;
                          // A window that deletes itself when it closes is gone once left.
                          const QPointer<QWidget> still(&window);
                          if (way == DropWay::Cancel)
                              QTest::mouseClick(cancel, Qt::LeftButton);
                          else if (way == DropWay::Esc)
                              Escape(*qobject_cast<QDialog*>(&window));
                          else
                              window.close();
                          QApplication::processEvents();
                          left = !still || !still->isVisible();
                      });
                if (!pressed) continue;
                ++toggles;
                EXPECT_TRUE(left) << what << ": " << DropName(way) << " left the window open";
                const std::string stays = InForce(p.Engine()).Since(before);
                EXPECT_TRUE(stays.empty()) << what << " stays in force after " << DropName(way) << ":\n"
                                           << stays;
                if (!acts) break; // nothing acted before the window was left: one way tells
            }
            acting += acts;
        }
    EXPECT_GE(toggles, 200u) << "the sweep pressed the toggles";
    EXPECT_GE(acting, 30u) << "the sweep met the toggles that act at once";

    // What changes by itself between two starts: the machine's hours, the mark that Ports & Pins
    // was run (written however the sheet is left), the script editor's place on the screen.
    const std::string section = "profile Vexa3Mill/"; // the script editor's section, whatever the profile
    const std::set<std::string> ignored = {"engine SecondsOn",
                                           "profile Preferences/SecondsOn",
                                           "profile Preferences/Configured",
                                           section + "WPVL",
                                           section + "WPVT",
                                           section + "WPVR",
                                           section + "WPVB"};
    p.Exit();
    EXPECT_EQ(InForce(file).Since(exitedAlone, ignored), "") << "the profile after the sweep and File > Exit";
    p.StartAgain();
    boxes.Install();
    EXPECT_EQ(InForce(p.Engine()).Since(started, ignored), "") << "what the next start reads";
    std::cout << profile << ": " << toggles << " toggles pressed, " << acting << " acting at once\n";
}

} // namespace

TEST(SetUpDialogs, EveryToggleOfEveryWindowOfTheMillIsTakenBackWhenItsEditsAreDropped)
{
    SweepToggles("Vexa3Mill", "", {"config::MyConfSheet", "config::AxisMotor", "config::LogicControl"});
}

TEST(SetUpDialogs, EveryToggleOfEveryWindowOfTheLatheIsTakenBackWhenItsEditsAreDropped)
{
    SweepToggles("Vexa3Lathe", "<ModBus>1</ModBus><ModPlug>1</ModPlug>", {"ModBusConfig/ModBusConfig"});
}

TEST(SetUpDialogs, EveryToggleOfEveryWindowOfTheMillWithTheModbusPollIsTakenBackWhenItsEditsAreDropped)
{
    zelm_test::FakeSlave board(BoardReply);
    zelm_test::PointComAt(31, board.Device());
    SweepToggles("Vexa3Mill", PollWithBoard, {"ModBusStatus/ModBusStatus", "HomanConf/145"});
}

} // namespace corvane
