// The grid as the Modbus transfer table uses it: attached to a dialog's placeholder, set up
// with two heading rows, a side heading, column widths and defaults, corrected when a cell is
// left, edited from clicks and walked from cell to cell by its own next-cell rule; its slave and
// function columns are drop lists, its enable column check boxes, its numbers five-digit masks.
// Driven with keys and the mouse as the operator drives it.
#include "SheetTestSupport.h"

#include "platform/ui/SystemColours.h"
#include "sheetgrid/SheetDC.h"
#include "sheetgrid/SheetEdit.h"
#include "sheetgrid/SheetMaskEdit.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

using namespace sheet_test;

namespace
{
const char* const kFunctions =
    "Input Reg\nInput-Holding\nInput-Coils\nInput-Discrete\nOutput-Holding\nOutput-Coils\n";
const char* const kSlaves = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";

// The transfer table: 64 transfers in 8 columns.
class ModbusTestGrid : public CSheetGrid
{
  public:
    CSheetStdDropListType StandardDropList; // the table's own drop-list type, registered at set-up
    int StandardIndex = -1;
    std::vector<std::pair<int, long>> ClickCells;
    // What the cell types reported: "code col row" and, for some, what came with it.
    std::vector<std::string> Events;
    bool LockOn102 = false;

    void OnSetup() override
    {
        SetRowCount(64);
        SetColumnCount(8);
        SetDefaultFontByIndex(AddFont("Arial", 16, 500));
        SetTopHeadingRowCount(2);
        SetTopHeadingHeight(40);
        SetTopHeadingRowHeight(-1, 20);
        SetTopHeadingRowHeight(-2, 20);
        SetSideHeadingColumnCount(1);
        SetHScrollTracking(1);
        StandardIndex = RegisterCellType(&StandardDropList);
        SetSideHeadingWidth(65);
        const char* top[8] = {"Enabled",  "Comment or", "Port/Address", "Slave #",
                              " Refresh", "Address",    "  # of",       " Direction"};
        const char* bottom[8] = {" On/Off ",   "  Device ",   " ",         " 0-10 ",
                                 "25ms Incr.", "ModBus(Var)", "Registers", "Input Output"};
        for (int c = 0; c < 8; ++c)
        {
            SetCellText(c, -2, top[c]);
            SetCellText(c, -1, bottom[c]);
            SetColumnWidth(c, 80);
        }
        SetColumnWidth(1, 180);
        SetColumnWidth(0, 50);
        SetColumnWidth(7, 100);
        for (long r = 0; r < 64; ++r)
        {
            char side[32];
            std::snprintf(side, sizeof side, " Cfg #%ld ", r);
            SetCellText(-1, r, side);
            SetCellType(0, r, 2);
            SetCellType(3, r, 1);
            SetCellType(7, r, 1);
            SetCellLabel(7, r, kFunctions);
            for (int c : {2, 4, 5, 6})
                SetCellMask(c, r, "99999");
            for (int c = 0; c < 8; ++c)
                SetCellAlignment(c, r, AlignVCentre);
        }
        const COLORREF backs[4] = {0xDCF000, 0xFFFF00, 0xFFFF00, 0xDCF000};
        for (int c = 0; c < 4; ++c)
        {
            CSheetCell cell;
            GetColumnDefault(c, &cell);
            cell.SetBackColour(backs[c]);
            SetColumnDefault(c, &cell);
        }
        SetDrawGridLines(1);
        SetEditorAutoSize(0);
    }

    // Refresh is kept in steps of 25 ms, at least 25; the register count at least 1.
    void OnCellChanged(int oldCol, int, long oldRow, long) override
    {
        if (oldRow < 0 || (oldCol != 4 && oldCol != 6)) return;
        CSheetCell cell;
        GetCell(oldCol, oldRow, &cell);
        long value = 0;
        cell.NumberAsLong(&value);
        if (oldCol == 4)
        {
            value = value / 25 * 25;
            if (value <= 0) value = 25;
        }
        else if (value <= 0)
        {
            value = 1;
        }
        SetCellNumber(oldCol, oldRow, double(value));
    }

    void OnCellLeftClick(int col, long row, int down, RECT*, POINT*, int) override
    {
        ClickCells.emplace_back(GetCurrentColumn(), GetCurrentRow());
        if (down && row >= 0 && (col == 1 || col == 2 || col == 4 || col == 5 || col == 6))
            BeginEditCurrentCell();
    }

    void OnCellDoubleClick(int, long, RECT*, POINT*, int) override { BeginEditCurrentCell(); }

    void OnFillCell(int col, long, CSheetCell* cell) override
    {
        if (col == 7)
        {
            cell->SetCellType(1);
            cell->SetCellTypeStyle(0x200);
            cell->SetLabel(kFunctions);
        }
        else if (col == 3)
        {
            cell->SetCellType(1);
            cell->SetCellTypeStyle(0x200);
            cell->SetLabel(kSlaves);
        }
    }

    // Editing walks a transfer's cells in the order the operator fills them in.
    int OnEditNextCell(int oldCol, long oldRow, int* newCol, long* newRow) override
    {
        if (oldRow % 2 == 0)
        {
            if (oldCol == 0)
            {
                *newCol = 1;
                *newRow = oldRow;
            }
            else
            {
                *newCol = oldCol;
                *newRow = oldRow + 1;
            }
        }
        else if (oldCol == 0 || oldCol == 1 || oldCol == 3)
        {
            *newCol = oldCol + 1;
            *newRow = oldRow - 1;
        }
        else if (oldCol == 2)
        {
            *newCol = 3;
            *newRow = oldRow;
        }
        else
        {
            *newCol = 0;
            *newRow = oldRow + 1;
        }
        return 1;
    }

    // The function column keeps the number of the item chosen in the cell's list index.
    int OnCellTypeEvent(int, int col, long row, long message, std::intptr_t param) override
    {
        std::string entry = std::to_string(message) + " " + std::to_string(col) + " " + std::to_string(row);
        if (message == 53 || message == 102) entry += " " + std::to_string(param);
        if (message == 100)
            entry += " " + std::to_string(reinterpret_cast<std::vector<std::string>*>(param)->size());
        if (message == 101 || message == 103) entry += " " + *reinterpret_cast<std::string*>(param);
        Events.push_back(entry);
        if (message == 102 && col == 7)
        {
            CSheetCell cell;
            ReadCell(col, row, &cell);
            cell.SetListIndex(uint16_t(param));
            // A table that locks a transfer once its function is chosen.
            if (LockOn102) cell.SetReadOnly(1);
            WriteCell(col, row, &cell);
        }
        return 1;
    }

    int OnGetHint(int col, long row, int, std::string* text) override
    {
        *text = "Col:" + std::to_string(col) + " Row:" + std::to_string(row);
        return 1;
    }
    int CompareCells(CSheetCell*, CSheetCell*, int) override { return 1; }
    COLORREF GetDefaultBackColour(int) override { return RGB(255, 255, 255); }
    int DrawFocusRectangle(CSheetDC* dc, RECT* rect) override
    {
        RECT frame = *rect;
        frame.right -= 1;
        frame.bottom -= 1;
        dc->DrawFocusRect(frame);
        return 0;
    }
    void OnGridKillFocus(int, QWidget*) override {}
};

class ModbusTable : public ::testing::Test, protected WithApp
{
  protected:
    void SetUp() override
    {
        App();
        ASSERT_TRUE(m_Locale.Ok()) << "the locale en_US.UTF-8 is missing: run scripts/install-deps.sh";
        m_Dialog = new QDialog;
        m_Dialog->resize(860, 480);
        m_Dialog->setFont(QFont("DejaVu Sans", 9));
        auto* placeholder = new QLabel("Grid for ModBus", m_Dialog);
        placeholder->setObjectName("1214");
        placeholder->setGeometry(10, 10, 830, 420);
        m_Ok = new QPushButton("OK", m_Dialog);
        m_Ok->setGeometry(10, 440, 80, 30);
        m_Ok->setDefault(true);
        QObject::connect(m_Ok, &QPushButton::clicked, m_Dialog, &QDialog::accept);
        ASSERT_EQ(m_Grid.AttachToDialogItem(m_Dialog, 1214), 1);
        m_Dialog->show();
        m_Dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_Dialog));
        m_Grid.setFocus();
    }
    void TearDown() override
    {
        m_Grid.setParent(nullptr);
        delete m_Dialog;
    }

    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "nothing has the keyboard";
        QTest::keyClick(focus, key, modifiers);
    }
    void Type(const char* text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    std::string Text(int col, long row)
    {
        std::string text;
        m_Grid.GetCellText(col, row, text);
        return text;
    }
    double Number(int col, long row)
    {
        CSheetCell cell;
        m_Grid.GetCell(col, row, &cell);
        return cell.GetNumber();
    }
    QPoint CellCentre(int col, long row)
    {
        RECT r = Rect(col, row);
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    RECT Rect(int col, long row)
    {
        RECT r{};
        m_Grid.GetCellRect(&col, &row, &r);
        return r;
    }
    QWidget* Area() { return m_Grid.Area(); }
    void Click(QPoint at) { QTest::mouseClick(Area(), Qt::LeftButton, Qt::NoModifier, at); }
    // The middle of a drop-list cell's button, inside its raised frame.
    QPoint ButtonCentre(int col, long row)
    {
        const RECT r = Rect(col, row);
        const int width = m_Grid.DropListType()->GetButtonWidth();
        return QPoint(r.right - 1 - width / 2, (r.top + r.bottom) / 2);
    }
    QListWidget* List() { return m_Grid.DropListType()->ListBox(); }
    // Moves the open list's selection down to the item.
    void SelectItem(int item)
    {
        for (int i = 0; i < 20 && List() && List()->currentRow() != item; ++i)
            Press(Qt::Key_Down);
        ASSERT_TRUE(List());
        ASSERT_EQ(List()->currentRow(), item);
    }
    uint16_t ListIndex(int col, long row)
    {
        CSheetCell cell;
        m_Grid.ReadCell(col, row, &cell);
        return cell.GetListIndex();
    }
    void SetReadOnly(int col, long row)
    {
        CSheetCell cell;
        m_Grid.ReadCell(col, row, &cell);
        cell.SetReadOnly(1);
        m_Grid.WriteCell(col, row, &cell);
    }

    LocaleScope m_Locale{"en_US.UTF-8"};
    QDialog* m_Dialog = nullptr;
    QPushButton* m_Ok = nullptr;
    ModbusTestGrid m_Grid;
};

TEST_F(ModbusTable, AttachesInPlaceOfThePlaceholderAndSetsItselfUp)
{
    EXPECT_EQ(m_Grid.objectName(), "1214");
    EXPECT_EQ(m_Grid.parentWidget(), m_Dialog);
    EXPECT_EQ(m_Grid.geometry(), QRect(10, 10, 830, 420));
    EXPECT_EQ(m_Dialog->findChildren<QLabel*>().size(), 0) << "the placeholder goes";

    EXPECT_EQ(m_Grid.GetRowCount(), 64);
    EXPECT_EQ(m_Grid.GetColumnCount(), 8);
    EXPECT_EQ(m_Grid.GetTopHeadingHeight(), 40);
    int h1 = 0, h2 = 0;
    m_Grid.GetRowHeight(-1, &h1);
    m_Grid.GetRowHeight(-2, &h2);
    EXPECT_EQ(h1, 20);
    EXPECT_EQ(h2, 20);
    EXPECT_EQ(m_Grid.GetSideHeadingWidth(), 65);
    EXPECT_EQ(m_Grid.StandardIndex, 4) << "the first type a grid registers follows the four built-in ones";
    const int widths[8] = {50, 180, 80, 80, 80, 80, 80, 100};
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(m_Grid.GetColumnWidth(c), widths[c]) << "column " << c;

    EXPECT_EQ(Text(4, -2), " Refresh");
    EXPECT_EQ(Text(4, -1), "25ms Incr.");
    EXPECT_EQ(Text(-1, 17), " Cfg #17 ");
    // Cells start from their column's default, with the table's colours.
    CSheetCell cell;
    m_Grid.GetCell(0, 5, &cell);
    EXPECT_EQ(cell.GetBackColour(), 0xDCF000u);
    m_Grid.GetCell(5, 5, &cell);
    EXPECT_EQ(cell.GetBackColour(), 0xFFFFFFu);
    EXPECT_EQ(cell.GetAlignment(), AlignVCentre);
    EXPECT_STREQ(cell.GetMask(), "99999");
    // The dialog's font in the cells, 200 heavier in the headings.
    ASSERT_NE(m_Grid.Sheet()->DefaultFont, nullptr);
    CSheetCell heading;
    m_Grid.GetHeadingDefault(&heading);
    ASSERT_NE(heading.GetFont(), nullptr);
    EXPECT_GT(heading.GetFont()->weight(), QFont::Normal);

    // The drop lists come from OnFillCell: in every full read, never stored.
    m_Grid.GetCell(7, 9, &cell);
    EXPECT_EQ(cell.GetCellTypeStyle(), 0x200);
    EXPECT_STREQ(cell.GetLabel(), kFunctions);
    m_Grid.ReadCell(3, 9, &cell);
    EXPECT_FALSE(cell.IsPropertySet(PropTypeStyle));

    // The grid shows a vertical scroll bar for its 64 rows and no horizontal one.
    EXPECT_TRUE(m_Grid.VScroll()->isVisible());
    EXPECT_FALSE(m_Grid.HScroll()->isVisible());
}

// In a dialog laid out by a layout the grid takes the placeholder's place in it; a dialog without
// the control has nothing to attach to.
TEST(ModbusTableAttach, TakesThePlaceholdersPlaceInALayout)
{
    App();
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* above = new QLabel("above", &dialog);
    auto* placeholder = new QLabel("Grid for ModBus", &dialog);
    placeholder->setObjectName("1214");
    auto* below = new QPushButton("OK", &dialog);
    layout->addWidget(above);
    layout->addWidget(placeholder, 1);
    layout->addWidget(below);
    CSheetGrid grid;
    EXPECT_EQ(grid.AttachToDialogItem(&dialog, 999), 0);
    EXPECT_EQ(grid.AttachToDialogItem(nullptr, 1214), 0);
    ASSERT_EQ(grid.AttachToDialogItem(&dialog, 1214), 1);
    EXPECT_EQ(layout->indexOf(&grid), 1);
    EXPECT_EQ(layout->stretch(1), 1);
    EXPECT_EQ(layout->indexOf(placeholder), -1);
    dialog.resize(500, 400);
    dialog.show();
    QApplication::processEvents();
    EXPECT_GT(grid.height(), 250) << "the grid grows with the dialog";
    EXPECT_GT(grid.Sheet()->AreaHeight, 200);
    grid.setParent(nullptr);
}

TEST_F(ModbusTable, TypingInTheCommentCellStoresTheTextAndGoesOnBelow)
{
    QTest::mouseClick(static_cast<QWidget*>(m_Grid.Area()), Qt::LeftButton, Qt::NoModifier, CellCentre(1, 0));
    ASSERT_TRUE(m_Grid.IsEditing());
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(m_Grid.Edit()));
    Type("Spindle VFD");
    Press(Qt::Key_Return);
    EXPECT_EQ(Text(1, 0), "Spindle VFD");
    EXPECT_TRUE(m_Grid.IsEditing());
    EXPECT_EQ(m_Grid.GetCurrentColumn(), 1);
    EXPECT_EQ(m_Grid.GetCurrentRow(), 1);
    // What the edit stored is the whole cell as it showed, alignment included.
    CSheetCell raw;
    m_Grid.ReadCell(1, 0, &raw);
    EXPECT_EQ(raw.GetAlignment(), AlignVCentre);
    EXPECT_TRUE(m_Dialog->isVisible());
}

TEST_F(ModbusTable, MovementKeysWalkTheTransfersOwnOrder)
{
    ASSERT_EQ(m_Grid.BeginCellEdit(1, 0), 0);
    struct Step
    {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        int Col;
        long Row;
    };
    // Whatever key ends an edit, the table's rule names the next cell; the last one, the enable
    // box of the next transfer, is never edited but becomes current.
    const Step steps[] = {
        {Qt::Key_Return, Qt::NoModifier, 1, 1}, {Qt::Key_Down, Qt::NoModifier, 2, 0},
        {Qt::Key_Up, Qt::NoModifier, 2, 1},     {Qt::Key_Tab, Qt::ShiftModifier, 3, 1},
        {Qt::Key_Right, Qt::NoModifier, 4, 0},  {Qt::Key_Return, Qt::NoModifier, 4, 1},
        {Qt::Key_Tab, Qt::NoModifier, 0, 2},
    };
    for (const Step& s : steps)
    {
        Press(s.Key, s.Modifiers);
        EXPECT_EQ(m_Grid.GetCurrentColumn(), s.Col) << "after key " << s.Key;
        EXPECT_EQ(m_Grid.GetCurrentRow(), s.Row) << "after key " << s.Key;
    }
    EXPECT_FALSE(m_Grid.IsEditing());
    EXPECT_TRUE(m_Dialog->isVisible());
}

TEST_F(ModbusTable, LeavingACorrectedCellStoresTheCorrectedNumber)
{
    struct Case
    {
        int Col;
        const char* Typed;
        double Stored;
    };
    // What the five-digit mask lets through: a sign or a point never reaches the cell.
    const Case typed[] = {{4, "60", 50}, {4, "10", 25}, {4, "0", 25},  {4, "75", 75},
                          {6, "0", 1},   {6, "-4", 4},  {6, "2.7", 27}};
    long row = 0;
    for (const Case& c : typed)
    {
        row += 2;
        ASSERT_EQ(m_Grid.BeginCellEdit(c.Col, row), 0);
        Type(c.Typed);
        Press(Qt::Key_Tab); // even row: on to the cell below, which leaves this one
        EXPECT_EQ(Number(c.Col, row), c.Stored) << "typed " << c.Typed << " in column " << c.Col;
        EXPECT_EQ(m_Grid.GetCurrentRow(), row + 1);
        m_Grid.CancelEdit();
    }
    // Numbers that come from elsewhere (a loaded file) are corrected the same way.
    const Case written[] = {{6, "-4", 1}, {6, "2.7", 2}, {4, "-30", 25}};
    for (const Case& c : written)
    {
        row += 2;
        m_Grid.GotoCell(c.Col, row);
        m_Grid.SetCellNumber(c.Col, row, std::atof(c.Typed));
        m_Grid.GotoCell(c.Col, row + 1);
        EXPECT_EQ(Number(c.Col, row), c.Stored) << c.Typed << " in column " << c.Col;
    }
}

TEST_F(ModbusTable, EscapeStoresNothingAndNeitherEnterNorEscapeClosesTheDialog)
{
    m_Grid.SetCellText(1, 4, "Coolant");
    ASSERT_EQ(m_Grid.BeginCellEdit(1, 4), 0);
    Type("junk");
    Press(Qt::Key_Escape);
    EXPECT_FALSE(m_Grid.IsEditing());
    EXPECT_EQ(Text(1, 4), "Coolant");
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(m_Grid.Area()))
        << "the focus stays in the grid";
    // With the cells themselves focused, Enter and Escape belong to the grid too.
    Press(Qt::Key_Return);
    Press(Qt::Key_Escape);
    EXPECT_TRUE(m_Dialog->isVisible());
    EXPECT_EQ(m_Dialog->result(), 0);
}

TEST_F(ModbusTable, AnEditLeavingTheLastTransferGoesOnInTheFirst)
{
    ASSERT_EQ(m_Grid.BeginCellEdit(5, 63), 0);
    Type("12");
    Press(Qt::Key_Tab); // odd row, column 5: column 0 of the row below, which is row 0
    EXPECT_EQ(Number(5, 63), 12);
    EXPECT_EQ(m_Grid.GetCurrentColumn(), 0);
    EXPECT_EQ(m_Grid.GetCurrentRow(), 0);
    EXPECT_EQ(m_Grid.GetTopRow(), 0) << "the view follows back to the top";
}

// Numbers show grouped in the user's locale and are edited without the grouping, in the
// locale's decimal separator: an edit left as it was keeps the number.
TEST_F(ModbusTable, NumbersShowGroupedAndAreEditedPlain)
{
    struct Case
    {
        const char* Locale;
        const char* Shown;
        const char* Edited;
        const char* Typed;
        const char* Stored;
    };
    const Case cases[] = {{"en_US.UTF-8", "1,234.5", "1234.5", "2345.25", "2,345.25"},
                          {"de_DE.UTF-8", "1.234,5", "1234,5", "2345,25", "2.345,25"}};
    for (const Case& c : cases)
    {
        LocaleScope locale(c.Locale);
        ASSERT_TRUE(locale.Ok()) << c.Locale << " is missing: run scripts/install-deps.sh";
        m_Grid.SetCellNumber(1, 1, 1234.5);
        EXPECT_EQ(Text(1, 1), c.Shown);
        ASSERT_EQ(m_Grid.BeginCellEdit(1, 1), 0);
        EXPECT_EQ(m_Grid.Edit()->Text(), c.Edited);
        Press(Qt::Key_Return);
        m_Grid.CancelEdit();
        EXPECT_EQ(Number(1, 1), 1234.5) << c.Locale << ": left as it was";
        ASSERT_EQ(m_Grid.BeginCellEdit(1, 1), 0);
        Type(c.Typed);
        Press(Qt::Key_Return);
        m_Grid.CancelEdit();
        EXPECT_EQ(Number(1, 1), 2345.25) << c.Locale;
        EXPECT_EQ(Text(1, 1), c.Stored);
    }
}

// The function column keeps the chosen item's number in the cell's list index: every copy and
// every store carries it, an edit's full-read store included.
TEST_F(ModbusTable, TheListIndexTravelsWithEveryCopy)
{
    CSheetCell cell;
    m_Grid.ReadCell(7, 6, &cell);
    cell.AssignText("Output-Coils");
    cell.SetListIndex(5);
    ASSERT_EQ(m_Grid.WriteCell(7, 6, &cell), 0);
    CSheetCell full;
    m_Grid.GetCell(7, 6, &full);
    EXPECT_EQ(full.GetListIndex(), 5);
    m_Grid.SetCellTextColour(7, 6, RGB(200, 0, 0));
    m_Grid.ReadCell(7, 6, &cell);
    EXPECT_EQ(cell.GetListIndex(), 5) << "a single property keeps it";
    ASSERT_EQ(m_Grid.BeginCellEdit(7, 6), 0);
    Type("x");
    Press(Qt::Key_Return);
    m_Grid.ReadCell(7, 6, &cell);
    EXPECT_EQ(cell.GetListIndex(), 5) << "an edit keeps it";
    EXPECT_EQ(cell.GetCellTypeStyle(), 0x200) << "and stores what OnFillCell added";
}

TEST_F(ModbusTable, ClicksMoveTheCurrentCellBeforeTheClickIsReported)
{
    QTest::mouseClick(static_cast<QWidget*>(m_Grid.Area()), Qt::LeftButton, Qt::NoModifier, CellCentre(6, 3));
    ASSERT_FALSE(m_Grid.ClickCells.empty());
    EXPECT_EQ(m_Grid.ClickCells.front(), std::make_pair(6, 3L));
    EXPECT_TRUE(m_Grid.IsEditing()) << "column 6 is edited from a click";
    Press(Qt::Key_Escape);
    // Column 0 (the on/off box) is not edited from a click.
    m_Grid.ClickCells.clear();
    QTest::mouseClick(static_cast<QWidget*>(m_Grid.Area()), Qt::LeftButton, Qt::NoModifier, CellCentre(0, 5));
    EXPECT_EQ(m_Grid.GetCurrentColumn(), 0);
    EXPECT_EQ(m_Grid.GetCurrentRow(), 5);
    EXPECT_FALSE(m_Grid.IsEditing());
}

TEST_F(ModbusTable, KeysMoveTheCurrentCellAndScrollTheView)
{
    m_Grid.GotoCell(2, 0);
    Press(Qt::Key_Down);
    Press(Qt::Key_Right);
    EXPECT_EQ(m_Grid.GetCurrentColumn(), 3);
    EXPECT_EQ(m_Grid.GetCurrentRow(), 1);
    Press(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(m_Grid.GetCurrentRow(), 63);
    EXPECT_EQ(m_Grid.GetTopRow(), m_Grid.Sheet()->HighestTopRow);
    EXPECT_GT(m_Grid.VScroll()->value(), 0) << "the scroll bar follows the view";
    Press(Qt::Key_Home);
    EXPECT_EQ(m_Grid.GetCurrentColumn(), 0);
    Press(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(m_Grid.GetCurrentRow(), 0);
    EXPECT_EQ(m_Grid.VScroll()->value(), 0);
}

// ---- Drop lists ----

TEST_F(ModbusTable, OnlyTheCurrentDropListCellShowsItsButton)
{
    m_Grid.GotoCell(7, 2);
    const QImage image = Area()->grab().toImage();
    const COLORREF face = platform::ui::GetSysColor(platform::ui::COLOR_BTNFACE);
    // The button's face above its arrow, and the arrow's black pixels, only in the current cell.
    auto blackInButton = [&](long row)
    {
        const RECT r = Rect(7, row);
        int black = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.right - m_Grid.DropListType()->GetButtonWidth(); x < r.right; ++x)
                black += PixelAt(image, x, y) == RGB(0, 0, 0);
        return black;
    };
    EXPECT_EQ(PixelAt(image, ButtonCentre(7, 2).x(), Rect(7, 2).top + 3), face);
    EXPECT_EQ(blackInButton(2), 5 + 3 + 1) << "the arrow: 5, 3 and 1 pixels";
    EXPECT_EQ(PixelAt(image, ButtonCentre(7, 3).x(), Rect(7, 3).top + 3), RGB(255, 255, 255));
    EXPECT_EQ(blackInButton(3), 0) << "no button on another row";
    // The slave column's drop list follows the same rule.
    EXPECT_NE(PixelAt(image, ButtonCentre(3, 2).x(), Rect(3, 2).top + 3), face);
}

TEST_F(ModbusTable, ChoosingAFunctionStoresItsTextAndListIndex)
{
    m_Grid.GotoCell(7, 4);
    Press(Qt::Key_Return);
    ASSERT_NE(List(), nullptr) << "Enter opens the list";
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(List()));
    EXPECT_EQ(List()->count(), 6);
    EXPECT_EQ(List()->currentRow(), -1) << "nothing is chosen yet";
    EXPECT_EQ(m_Grid.GetCurrentRow(), 4) << "Enter does not move the current cell";
    // Below the cell, ten pixels to the right.
    const RECT cell = Rect(7, 4);
    EXPECT_EQ(List()->geometry().topLeft(), QPoint(cell.left + 10, cell.bottom));
    Press(Qt::Key_Down);
    EXPECT_EQ(List()->currentRow(), 0) << "Down moves the choice";
    Press(Qt::Key_Down);
    EXPECT_EQ(List()->currentRow(), 1);
    SelectItem(5);
    m_Grid.Events.clear();
    Press(Qt::Key_Return);
    EXPECT_EQ(List(), nullptr) << "the list closes";
    EXPECT_EQ(QApplication::focusWidget(), Area());
    EXPECT_EQ(Text(7, 4), "Output-Coils");
    EXPECT_EQ(ListIndex(7, 4), 5);
    const std::vector<std::string> expected = {"102 7 4 5", "101 7 4 Output-Coils", "103 7 4 Output-Coils"};
    EXPECT_EQ(m_Grid.Events, expected);
    EXPECT_EQ(m_Grid.GetCurrentRow(), 4);

    // The next full-read store (an edit of the cell) keeps the index.
    ASSERT_EQ(m_Grid.BeginCellEdit(7, 4), 0);
    Press(Qt::Key_Return);
    EXPECT_EQ(ListIndex(7, 4), 5);
    EXPECT_EQ(Text(7, 4), "Output-Coils");
    Press(Qt::Key_Escape); // the edit went on below

    // Ctrl+Down opens the slave list; Down alone moves on.
    m_Grid.GotoCell(3, 6);
    Press(Qt::Key_Down);
    EXPECT_EQ(List(), nullptr);
    EXPECT_EQ(m_Grid.GetCurrentRow(), 7);
    m_Grid.Events.clear();
    Press(Qt::Key_Down, Qt::ControlModifier);
    ASSERT_NE(List(), nullptr);
    EXPECT_EQ(m_Grid.Events, std::vector<std::string>{"100 3 7 10"});
    EXPECT_EQ(m_Grid.GetCurrentRow(), 7);
    SelectItem(2);
    Press(Qt::Key_Return);
    EXPECT_EQ(Text(3, 7), "3");
}

TEST_F(ModbusTable, EscapeOrAClickElsewhereChangesNothing)
{
    m_Grid.SetCellText(7, 8, "Input Reg");
    m_Grid.GotoCell(7, 8);
    Press(Qt::Key_Return);
    ASSERT_NE(List(), nullptr);
    SelectItem(3);
    Press(Qt::Key_Escape);
    EXPECT_EQ(List(), nullptr);
    EXPECT_EQ(Text(7, 8), "Input Reg");
    EXPECT_EQ(QApplication::focusWidget(), Area()) << "the cells keep the keyboard";
    EXPECT_TRUE(m_Dialog->isVisible()) << "Escape closes the list, not the dialog";

    // A click on the button opens it; a click on another cell closes it and lands there.
    Click(ButtonCentre(7, 8));
    ASSERT_NE(List(), nullptr) << "the button opens the list";
    SelectItem(2);
    Click(CellCentre(5, 10));
    EXPECT_EQ(List(), nullptr);
    EXPECT_EQ(Text(7, 8), "Input Reg");
    EXPECT_EQ(m_Grid.GetCurrentColumn(), 5);
    EXPECT_EQ(m_Grid.GetCurrentRow(), 10);
    Press(Qt::Key_Escape);

    // A click on an item takes it.
    m_Grid.GotoCell(7, 8);
    Click(ButtonCentre(7, 8));
    ASSERT_NE(List(), nullptr);
    QListWidget* list = List();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(List(), nullptr);
    EXPECT_EQ(Text(7, 8), "Input-Holding");
    EXPECT_EQ(ListIndex(7, 8), 1);
}

TEST_F(ModbusTable, AListNearTheBottomStaysInsideTheCells)
{
    m_Grid.GotoCell(7, 63);
    Press(Qt::Key_Return);
    ASSERT_NE(List(), nullptr);
    const QRect list = List()->geometry();
    EXPECT_TRUE(Area()->rect().contains(list))
        << "list " << list.x() << "," << list.y() << " " << list.width() << "x" << list.height();
    EXPECT_LT(list.top(), Rect(7, 63).bottom) << "moved up over its cell";
    Press(Qt::Key_Escape);
}

// The direction list opens wider than its 100-pixel cell where its items need it: no item is
// cut off, and the list still lies inside the cells.
TEST_F(ModbusTable, AListIsWideEnoughForItsItems)
{
    for (const long row : {4L, 20L})
    {
        m_Grid.GotoCell(7, row);
        Press(Qt::Key_Return);
        ASSERT_NE(List(), nullptr);
        QListWidget* list = List();
        const QFontMetrics metrics(list->font());
        for (int i = 0; i < list->count(); ++i)
        {
            const QString text = list->item(i)->text();
            EXPECT_GE(list->visualItemRect(list->item(i)).width(), metrics.horizontalAdvance(text))
                << text.toStdString();
        }
        EXPECT_GT(list->width(), Rect(7, row).right - Rect(7, row).left) << "\"Input-Discrete\" needs more";
        EXPECT_TRUE(Area()->rect().contains(list->geometry()));
        Press(Qt::Key_Escape);
    }
}

TEST_F(ModbusTable, AReadOnlyDropListDoesNotOpen)
{
    SetReadOnly(7, 12);
    m_Grid.GotoCell(7, 12);
    m_Grid.Events.clear();
    Press(Qt::Key_Return);
    EXPECT_EQ(List(), nullptr);
    Click(ButtonCentre(7, 12));
    EXPECT_EQ(List(), nullptr);
    EXPECT_TRUE(m_Grid.Events.empty());
    EXPECT_EQ(m_Grid.GetCurrentRow(), 12) << "Enter is still the list's key";
}

TEST_F(ModbusTable, ACellLockedByANotificationKeepsItsText)
{
    m_Grid.LockOn102 = true;
    m_Grid.SetCellText(7, 14, "Input Reg");
    m_Grid.GotoCell(7, 14);
    Press(Qt::Key_Return);
    SelectItem(4);
    m_Grid.Events.clear();
    Press(Qt::Key_Return);
    EXPECT_EQ(Text(7, 14), "Input Reg");
    EXPECT_EQ(m_Grid.Events, std::vector<std::string>{"102 7 14 4"}) << "nothing stored, nothing reported";
    EXPECT_EQ(List(), nullptr);
}

// ---- Check boxes ----

TEST_F(ModbusTable, CheckBoxesToggleInsideTheBoxAndReport53)
{
    RECT r = Rect(0, 3);
    r.right -= 1; // inside the grid lines
    r.bottom -= 1;
    const RECT box = CSheetCheckBoxType::BoxRect(r, 0, AlignVCentre);
    const QPoint inside((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    Click(inside);
    EXPECT_EQ(Number(0, 3), 1);
    EXPECT_EQ(m_Grid.Events, std::vector<std::string>{"53 0 3 1"});
    Click(QPoint(r.right - 4, inside.y()));
    EXPECT_EQ(Number(0, 3), 1) << "a click beside the box changes nothing";
    Press(Qt::Key_Space);
    EXPECT_EQ(Number(0, 3), 0) << "space toggles";
    Press(Qt::Key_Space);
    EXPECT_EQ(Number(0, 3), 1);
    m_Grid.Events.clear();
    // A double click: a press and release, then the double click.
    Click(inside);
    QTest::mouseDClick(Area(), Qt::LeftButton, Qt::NoModifier, inside);
    QTest::mouseRelease(Area(), Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_EQ(Number(0, 3), 1) << "a double click toggles twice";
    EXPECT_EQ(m_Grid.Events, (std::vector<std::string>{"53 0 3 0", "53 0 3 1"}));
    EXPECT_FALSE(m_Grid.IsEditing()) << "check boxes are never edited";
    // The state is drawn: a cross through the middle of the box.
    const QImage image = Area()->grab().toImage();
    EXPECT_EQ(PixelAt(image, inside.x(), inside.y()), RGB(0, 0, 0));
}

// ---- The masked numbers ----

TEST_F(ModbusTable, AddressCellsTakeFiveDigits)
{
    Click(CellCentre(5, 3));
    ASSERT_TRUE(m_Grid.IsEditing());
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(m_Grid.MaskEdit()));
    Type("12a3b456");
    EXPECT_EQ(m_Grid.MaskEdit()->Text(), "12345") << "letters dropped, five digits at most";
    Press(Qt::Key_Return);
    EXPECT_EQ(Number(5, 3), 12345);
    // A text already there is fitted to the mask when the edit starts.
    m_Grid.SetCellText(2, 5, "x1y2");
    ASSERT_EQ(m_Grid.BeginCellEdit(2, 5), 0);
    EXPECT_EQ(m_Grid.MaskEdit()->Text(), "12");
    Press(Qt::Key_Escape);
}

} // namespace
