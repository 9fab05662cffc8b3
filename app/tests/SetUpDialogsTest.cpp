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
#include "app/EngineMachine.h"
#include "app/MainFrame.h"
#include "app/MenuCommands.h"
#include "app/Vexa4View.h"
#include "devices/ModbusCfg.h"
#include "dialogs/ConfigSheet.h"
#include "engine/MotionEngine.h"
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

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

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
                return kind == platform::MB_YESNO || kind == platform::MB_YESNOCANCEL ? int(platform::IDYES)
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
    Flip,  // a grid's boolean cell clicked, stored at the click itself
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
    case Kind::Flip:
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
    case Kind::Flip:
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
                         auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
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
          Field{Kind::Flip, "1270", 1, 1}}},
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

            if (f.Type == Kind::Flip)
            {
                // Stored at the click: Esc asks nothing and the flag stands.
                WithDialog(p.Frame(), s,
                           [&](QDialog& d)
                           {
                               shownAfter[0] = changeAndRead(d, 0);
                               const size_t before = boxes.Texts.size();
                               Escape(d);
                               EXPECT_EQ(boxes.Count("Save changes?", before), 0u) << what;
                           });
                expected[Key(s, f)] = shownAfter[0];
                ExpectStored(p.Frame(), s, {{Key(s, f), shownAfter[0]}}, what + " after a click");
                continue;
            }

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
