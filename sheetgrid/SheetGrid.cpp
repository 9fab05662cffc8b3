// The grid object: construction and creation, sheets and tabs, options, the popup menu, the
// indexed lists of fonts, bitmaps, cell types and data sources, and the notifications' own
// answers.
#include "sheetgrid/SheetGrid.h"

#include "imaging/CxImage.h"
#include "platform/ui/DeviceContext.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/SystemColours.h"
#include "sheetgrid/SheetDC.h"
#include "sheetgrid/SheetEdit.h"
#include "sheetgrid/SheetFindDialog.h"
#include "sheetgrid/SheetGridArea.h"
#include "sheetgrid/SheetGridParts.h"
#include "sheetgrid/SheetGridPrinter.h"
#include "sheetgrid/SheetMaskEdit.h"

#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QStyle>
#include <QThread>

#include <chrono>
#include <cstring>
#include <thread>

namespace ui = platform::ui;

namespace
{
// A font of the grid's list: the description it was asked for and the font made from it.
struct FontEntry
{
    // Kept beside the font because AddFontIndirect finds duplicates by comparing requests; the
    // QFont itself is not compared.
    platform::LOGFONT Description;
    QFont Font;
};

// The sleep the constructor installs in m_Sleep. Zero and negative times return at once.
void DefaultSleep(int ms)
{
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

// ---- Construction ----

CSheetGrid::CSheetGrid(QWidget* parent) : QWidget(parent)
{
    // paintEvent fills the whole rectangle itself while painting is on, so Qt need not clear the
    // background first, which would only add flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_Printer = std::make_unique<CSheetGridPrinter>(this);
    m_PopupMenu = new QMenu(this);
    // The child windows are made before SetNumberSheets further down, because MakeSheetCurrent
    // hands the new sheet to each of them through these pointers.
    m_Area = new CSheetGridArea(this, this);
    m_Area->setObjectName("1");
    m_TopHeading = new CSheetTopHeading(this, this);
    m_TopHeading->setObjectName("2");
    m_SideHeading = new CSheetSideHeading(this, this);
    m_SideHeading->setObjectName("3");
    m_Corner = new CSheetCornerButton(this, this);
    m_Corner->setObjectName("4");
    m_Tabs = new CSheetTabs(this, this);
    m_Tabs->setObjectName("5");
    m_VScroll = new CSheetVScroll(this, this);
    m_VScroll->setObjectName("6");
    m_HScroll = new CSheetHScroll(this, this);
    m_HScroll->setObjectName("7");
    m_Hint = new CSheetHintWnd(this);
    // Both built-in editors are children of the cell area, so their positions are relative to the
    // cells and they are destroyed with that window. They must exist before the first sheet does,
    // since InitSheet copies their pointers into it.
    m_Edit = new CSheetEdit(m_Area);
    m_Edit->setObjectName("123");
    m_Edit->SetGrid(this);
    m_Edit->hide();
    m_MaskEdit = new CSheetMaskEdit(m_Area);
    m_MaskEdit->setObjectName("124");
    m_MaskEdit->SetGrid(this);
    m_MaskEdit->hide();
    // Focus given to the grid lands on the cell area, which is the window that handles it.
    setFocusProxy(m_Area);
    setFocusPolicy(Qt::StrongFocus);
    RecreatePens();

    // The grid has at least one sheet from here on, so m_Sheet can be used without a null test.
    // OnSheetSetup is called from within this constructor, where C++ cannot reach a derived
    // class's override; RunSetup therefore calls it for sheet 0 again later.
    SetNumberSheets(1);

    m_Editing = 0;
    // Order matters: these four are registered first so that they hold the numbers 0 to 3, which
    // RemoveCellType refuses to give up. The type objects are members of the grid, so the list
    // does not own them.
    RegisterCellType(&m_NormalType);
    RegisterCellType(&m_DropListType);
    RegisterCellType(&m_CheckBoxType);
    RegisterCellType(&m_SideArrowsType);
    m_Redraw = 1;
    m_Sleep = DefaultSleep;
}

// Order matters here. Focus and foreign editors are dealt with first, while the child windows
// still exist. The QWidget destructor deletes all remaining children afterwards, which is why an
// owner's editor has to be unparented: otherwise it would be deleted along with the cell area.
CSheetGrid::~CSheetGrid()
{
    // The keyboard leaves the grid while the grid is still whole: the focus-out its cells get
    // reports to the grid.
    if (QWidget* focus = QApplication::focusWidget(); focus && (focus == this || isAncestorOf(focus)))
        focus->clearFocus();
    // Editors the owner gave the grid are the owner's: they leave the windows they were laid in.
    for (auto& sheet : m_Sheets)
        for (CSheetEditBase* editor : {sheet->Editor, sheet->MaskEditor})
            if (editor && editor != m_Edit && editor != m_MaskEdit && isAncestorOf(editor))
                editor->setParent(nullptr);
    if (m_FindDialog) delete m_FindDialog;
    // The list holds untyped pointers, so each one is cast back to its real type for the right
    // destructor to run. Empty slots give null, which delete ignores. Entries taken out earlier
    // are in m_Retired and are not met here.
    for (int i = 0; i < m_Fonts.GetCapacity(); ++i)
        delete static_cast<FontEntry*>(m_Fonts.Get(i));
    for (int i = 0; i < m_Bitmaps.GetCapacity(); ++i)
        delete static_cast<QImage*>(m_Bitmaps.Get(i));
    m_Fonts.Clear();
    m_Bitmaps.Clear();
    delete m_Hint;
    m_Hint = nullptr;
}

// Width 0 makes cosmetic pens, which stay one pixel wide under any scaling. Called again from
// changeEvent, because the pens hold copies of the system colours.
void CSheetGrid::RecreatePens()
{
    m_HighlightPen = QPen(ui::ToQColor(ui::GetSysColor(ui::COLOR_BTNHIGHLIGHT)), 0);
    m_ShadowPen = QPen(ui::ToQColor(ui::GetSysColor(ui::COLOR_BTNSHADOW)), 0);
}

// Gives a fresh state its starting values. It only fills the state in; MakeSheetCurrent is what
// connects it to the windows.
void CSheetGrid::InitSheet(CSheetGridState& sheet)
{
    sheet.Selection->Bind(this, &sheet);
    sheet.MemDataSource->SetGrid(this);
    // Number 0 stands for a sheet's own memory source, as in GetDataSource; AddDataSource hands
    // out numbers from 1 upwards.
    sheet.MemDataSource->SetIndex(0);
    sheet.DataSource = sheet.MemDataSource.get();
    // Plain pointers shared by all sheets until SetDefaultEditor or SetMaskEditor replaces them
    // for one sheet.
    sheet.Editor = m_Edit;
    sheet.MaskEditor = m_MaskEdit;
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    sheet.VScrollWidth = extent;
    sheet.HScrollHeight = extent;
    sheet.HeadingDefault.SetBackColour(ui::GetSysColor(ui::COLOR_BTNFACE));
    sheet.HeadingDefault.SetBorder(short(BorderRaised));
    sheet.HeadingDefault.SetAlignment(short(AlignCentre | AlignVCentre));
}

// Each part keeps its own pointer to the sheet, so all of them are switched together; one left out
// would go on using the old sheet, which SetNumberSheets may then delete. The index must be valid.
// Nothing is laid out, scrolled or focused here: SetSheet adds that.
void CSheetGrid::MakeSheetCurrent(int index)
{
    m_CurrentSheet = index;
    m_Sheet = m_Sheets[size_t(index)].get();
    m_Area->SetSheet(m_Sheet);
    m_TopHeading->SetSheet(m_Sheet);
    m_SideHeading->SetSheet(m_Sheet);
    m_Corner->SetSheet(m_Sheet);
    m_Tabs->SetSheet(m_Sheet);
    m_VScroll->SetSheet(m_Sheet);
    m_HScroll->SetSheet(m_Sheet);
    m_Printer->SetSheet(m_Sheet);
}

// The grid-wide hook runs before the sheet's, so a derived class can set common things first and
// refine them for sheet 0. Sizes are computed last, once both hooks have had their say.
void CSheetGrid::RunSetup()
{
    OnSetup();
    OnSheetSetup(0);
    m_Sheet->Painting = 1;
    AdjustComponentSizes();
}

// The style is ignored, and a null parent or rectangle leaves the present one alone. Returns 1 for
// success, unlike the setters, where 0 means success.
int CSheetGrid::CreateGrid(uint32_t /*style*/, const RECT* rect, QWidget* parent, unsigned id)
{
    // The parent comes first because the geometry is relative to it. Changing the parent also
    // hides a widget, hence the show() at the end.
    if (parent) setParent(parent);
    // The rectangle holds edges, not sizes: left 10 and right 210 give a width of 200.
    if (rect) setGeometry(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    setObjectName(QString::number(id));
    RunSetup();
    show();
    return 1;
}

// Puts the grid in the place of a placeholder widget whose object name is the decimal id, then
// takes over that name. Returns 1 on success, and 0 when the dialog is null, no such widget
// exists, or the grid already holds that name.
int CSheetGrid::AttachToDialogItem(QWidget* dialog, unsigned id)
{
    if (!dialog) return 0;
    QWidget* item = dialog->findChild<QWidget*>(QString::number(id));
    if (!item || item == this) return 0;
    QWidget* parent = item->parentWidget();
    const QRect place = item->geometry();
    QLayout* layout = parent ? parent->layout() : nullptr;
    // The search goes into nested layouts too. A null result means the placeholder was not managed
    // by a layout; the grid is then placed by hand at the same parent and geometry.
    QLayoutItem* replaced = layout ? layout->replaceWidget(item, this, Qt::FindChildrenRecursively) : nullptr;
    if (!replaced)
    {
        setParent(parent);
        setGeometry(place);
    }
    // replaceWidget passes ownership of the old layout item to the caller. Deleting null in the
    // other case does nothing.
    delete replaced;
    // Read before the placeholder is given up, and applied to the grid further down.
    const bool rightToLeft = item->layoutDirection() == Qt::RightToLeft;
    item->hide();
    // Deletion is deferred to the event loop, so the placeholder lives on for a while. Clearing
    // its name makes a lookup by id find the grid instead.
    item->setObjectName(QString());
    item->deleteLater();
    setObjectName(QString::number(id));

    // The dialog's font in the cells, the same 200 heavier in the headings.
    platform::LOGFONT font = ui::FromQFont(dialog->font());
    const int cellFont = AddFontIndirect(font);
    SetDefaultFontByIndex(cellFont);
    // A normal weight of 400, for example, becomes 600 in the headings. The changed weight makes
    // this a different description, so it gets its own entry in the font list.
    font.lfWeight += 200;
    const int headingFont = AddFontIndirect(font);
    m_Sheet->HeadingDefault.SetFont(GetFont(headingFont));

    if (rightToLeft) SetRightToLeft(1);
    show();
    // Setup runs after the dialog's fonts are in place, so the hooks can still override them.
    RunSetup();
    return 1;
}

// ---- Sheets and tabs ----

int CSheetGrid::SetNumberSheets(int count)
{
    // Zero is refused too, because the rest of the grid uses m_Sheet without testing it for null.
    if (count < 1 || count > 1024) return 1;
    const int before = int(m_Sheets.size());
    // The sheet in use is left before it can be deleted.
    if (before > 0 && m_CurrentSheet >= count) SetSheet(count - 1, 1);
    if (count < before)
    {
        m_Sheets.resize(size_t(count));
        return 0;
    }
    // On the very first call no sheet is in use yet, so sheet 0 is the one to end on.
    const int previous = before > 0 ? m_CurrentSheet : 0;
    for (int i = before; i < count; ++i)
    {
        // Each state is allocated on its own, so pointers to existing sheets stay good when the
        // vector grows.
        m_Sheets.push_back(std::make_unique<CSheetGridState>());
        InitSheet(*m_Sheets.back());
        // The new sheet is current while OnSheetSetup runs, so option calls made from the hook,
        // which act on m_Sheet, reach the sheet being set up.
        MakeSheetCurrent(i);
        OnSheetSetup(i);
        m_Sheet->Painting = 1;
    }
    // Goes straight to MakeSheetCurrent, since the user has not left the sheet: no edit is
    // cancelled and the focus stays where it is.
    MakeSheetCurrent(previous);
    return 0;
}

// Switches to another sheet with everything a visible switch needs. Returns 1 for an index out of
// range. With redraw 0, drawing is held off only during the switch; the earlier setting comes back
// at the end.
int CSheetGrid::SetSheet(int index, int redraw)
{
    if (index < 0 || index >= int(m_Sheets.size())) return 1;
    // Must happen while the old sheet is still current, because the edit belongs to one of its
    // cells.
    if (m_Editing) CancelEdit();
    const int savedRedraw = m_Redraw;
    if (!redraw) m_Redraw = 0;
    m_Area->setFocus();
    // The width of the tabs is stored per sheet but carried along on a switch, so the tab strip
    // does not change size when the user moves between sheets.
    const int tabsWidth = m_Sheet ? m_Sheet->TabsWidth : 0;
    MakeSheetCurrent(index);
    m_Sheet->TabsWidth = tabsWidth;
    // The new sheet's scroll positions are set afresh, without reporting a scroll.
    m_VScroll->SetSilent(true);
    m_HScroll->SetSilent(true);
    // The sizes are worked out for the new sheet before the scroll bars are reset.
    AdjustComponentSizes();
    m_VScroll->Reset();
    m_HScroll->Reset();
    m_VScroll->SetSilent(false);
    m_HScroll->SetSilent(false);
    // The previous positions are made equal to the present ones, so no difference remains from the
    // last time this sheet was in use.
    m_Sheet->PreviousTopRow = m_Sheet->TopRow;
    m_Sheet->PreviousLeftCol = m_Sheet->LeftCol;
    m_Redraw = savedRedraw;
    return 0;
}

int CSheetGrid::AddTab(const std::string& label, long id)
{
    return m_Tabs->AddTab(QString::fromStdString(label), id);
}

int CSheetGrid::InsertTab(int position, const std::string& label, long id)
{
    return m_Tabs->InsertTab(position, QString::fromStdString(label), id);
}

int CSheetGrid::DeleteTab(long id)
{
    return m_Tabs->DeleteTab(id);
}

int CSheetGrid::GetTabCount() const
{
    return m_Tabs->GetTabCount();
}

int CSheetGrid::SetTabBackColour(long id, COLORREF colour)
{
    return m_Tabs->SetTabBackColour(id, colour);
}

int CSheetGrid::SetTabTextColour(long id, COLORREF colour)
{
    return m_Tabs->SetTabTextColour(id, colour);
}

// Only stores the width in the current sheet; SetSheet passes it on to the next one.
int CSheetGrid::SetTabsWidth(int width)
{
    m_Sheet->TabsWidth = width;
    return 0;
}

// Returns 1 without a notification when the tabs reject the id. This method does not call
// SetSheet; an override of OnTabSelected can do that.
int CSheetGrid::SetCurrentTab(long id)
{
    if (m_Tabs->SelectTab(id)) return 1;
    OnTabSelected(id);
    return 0;
}

// The grid takes ownership, and the assignment destroys the selection object used before. The new
// one is bound to the grid and the current sheet first, so it is never installed unbound. Null is
// refused with 1.
int CSheetGrid::SetSelectionObject(std::unique_ptr<CSheetSelection> selection)
{
    if (!selection) return 1;
    selection->Bind(this, m_Sheet);
    m_Sheet->Selection = std::move(selection);
    return 0;
}

// Applies to the current sheet only; null brings back the built-in editor. The sheet keeps a plain
// pointer, so the caller still owns its editor and must keep it alive while the sheet uses it.
int CSheetGrid::SetDefaultEditor(CSheetEditBase* editor)
{
    m_Sheet->Editor = editor ? editor : m_Edit;
    if (m_Sheet->Editor) m_Sheet->Editor->SetGrid(this);
    return 0;
}

CSheetEditBase* CSheetGrid::GetDefaultEditor() const
{
    return m_Sheet->Editor;
}

// Works like SetDefaultEditor, for the masked editor: null means the built-in one, and the caller
// keeps ownership.
int CSheetGrid::SetMaskEditor(CSheetEditBase* editor)
{
    m_Sheet->MaskEditor = editor ? editor : m_MaskEdit;
    if (m_Sheet->MaskEditor) m_Sheet->MaskEditor->SetGrid(this);
    return 0;
}

CSheetEditBase* CSheetGrid::GetMaskEditor() const
{
    return m_Sheet->MaskEditor;
}

// ---- Popup menu ----

int CSheetGrid::EmptyPopupMenu()
{
    m_PopupMenu->clear();
    return 0;
}

// A null or empty text, or the id -1, adds a separator. The id is kept as the action's data, where
// ShowPopupMenu and DeletePopupMenuItem read it. Ids below 1000 can be shown, but OnMenuCommand
// does not report them.
int CSheetGrid::AddPopupMenuItem(int id, const char* text)
{
    if (!text || !*text || id == -1)
    {
        m_PopupMenu->addSeparator();
        return 0;
    }
    QAction* action = m_PopupMenu->addAction(QString::fromUtf8(text));
    if (!action) return 1;
    action->setData(id);
    return 0;
}

int CSheetGrid::DeletePopupMenuItem(int id)
{
    // Separators carry no data, which toInt() reads as 0, so without the test a request to delete
    // id 0 would remove a separator. Of several items with the same id only the first goes.
    // Returning right after the deletion keeps the loop away from the deleted action.
    for (QAction* action : m_PopupMenu->actions())
        if (!action->isSeparator() && action->data().toInt() == id)
        {
            m_PopupMenu->removeAction(action);
            delete action;
            return 0;
        }
    return 1;
}

// Shows the menu and waits until it closes. Returns 1 when menus are off for the sheet, 2 when
// CanShowPopupMenu refuses, 3 when the menu is empty, and 0 once it was shown, even if the user
// chose nothing.
int CSheetGrid::ShowPopupMenu(int col, long row, POINT* screenPoint, int section)
{
    if (!m_Sheet->PopupMenu) return 1;
    // Inside joined cells, the origin of the join is reported whichever part was clicked. Tabs
    // have no cell, so their numbers are left alone.
    if (section != SheetTabs) GetJoinOrigin(&col, &row);
    if (!CanShowPopupMenu(col, row, section)) return 2;
    // Remembered in members because OnMenuCommand receives only the id.
    m_PopupCol = col;
    m_PopupRow = row;
    m_PopupSection = section;
    // Tested after CanShowPopupMenu, so an override can fill the menu for the clicked cell at that
    // moment.
    if (m_PopupMenu->actions().isEmpty()) return 3;
    const QPoint at = screenPoint ? QPoint(screenPoint->x, screenPoint->y) : QCursor::pos();
    if (QAction* chosen = m_PopupMenu->exec(at)) OnMenuCommand(chosen->data().toInt());
    return 0;
}

void CSheetGrid::OnMenuCommand(int id)
{
    // Only ids from 1000 upwards reach the owner: 1000 is reported, 999 is dropped.
    if (id >= 1000) OnPopupMenuCommand(m_PopupCol, m_PopupRow, m_PopupSection, id);
}

// Returns 1 when the grid already has the wanted direction, in which case nothing is repainted.
int CSheetGrid::SetRightToLeft(int on)
{
    const bool isOn = layoutDirection() == Qt::RightToLeft;
    if (bool(on) == isOn) return 1;
    setLayoutDirection(on ? Qt::RightToLeft : Qt::LeftToRight);
    update();
    return 0;
}

// Only stores the flag; turning it back on does not repaint what changed in the meantime.
int CSheetGrid::SetRedraw(int redraw)
{
    m_Redraw = redraw;
    return 0;
}

int CSheetGrid::SetDoubleBuffering(int mode)
{
    return m_Area->SetDoubleBuffering(mode);
}

int CSheetGrid::PreparePages(QPainter* dc, int reserved, int startCol, long startRow, int endCol, long endRow)
{
    return m_Printer->PreparePages(dc, reserved, startCol, startRow, endCol, endRow);
}

int CSheetGrid::PrintPage(QPainter* dc, int page)
{
    return m_Printer->PrintPage(dc, page);
}

int CSheetGrid::SetPrintOption(int option, int value)
{
    return m_Printer->SetOption(option, value);
}

int CSheetGrid::GetPrintOption(int option, int* value)
{
    return m_Printer->GetOption(option, value);
}

int CSheetGrid::SetPrintScale(int percent)
{
    return m_Printer->SetScale(percent);
}

// ---- Options ----

int CSheetGrid::SetMultipleSelection(int on)
{
    m_Sheet->MultipleSelection = on ? 1 : 0;
    // Off wins over everything; otherwise the row highlighting option decides between whole rows
    // and cells.
    m_Sheet->Selection->SetMode(!on                      ? CSheetSelection::ModeOff
                                : m_Sheet->HighlightRows ? CSheetSelection::ModeRows
                                                         : CSheetSelection::ModeCells);
    return 0;
}

// Swaps the row and cell bits of the selection mode and keeps the other bits as they are. toEdge
// is stored only when rows are turned on.
int CSheetGrid::SetHighlightRows(int on, int toEdge)
{
    m_Sheet->HighlightRows = on ? 1 : 0;
    int mode = m_Sheet->Selection->GetMode();
    if (on)
    {
        mode = (mode | CSheetSelection::ModeRows) & ~int(CSheetSelection::ModeCells);
        m_Sheet->HighlightToEdge = toEdge;
    }
    else
    {
        mode = (mode | CSheetSelection::ModeCells) & ~int(CSheetSelection::ModeRows);
    }
    // While multiple selection is off the mode is left untouched, because setting a bit would
    // switch selection on. HighlightRows is already stored, and SetMultipleSelection reads it when
    // selection is enabled later.
    if (m_Sheet->MultipleSelection) m_Sheet->Selection->SetMode(mode);
    return 0;
}

namespace
{
// Stores a value if it lies within both limits, inclusive, and returns 0; otherwise returns 1 and
// keeps the old value. A border depth with limits 1 and 16 accepts 16, while 17 leaves the field
// as it was.
int SetInRange(int& field, int value, int low, int high)
{
    if (value < low || value > high) return 1;
    field = value;
    return 0;
}
} // namespace

int CSheetGrid::SetHighlightStyle(int style)
{
    return SetInRange(m_Sheet->HighlightStyle, style, 0, 3);
}

int CSheetGrid::SetBorderDepth(int depth)
{
    return SetInRange(m_Sheet->BorderDepth, depth, 1, 16);
}

int CSheetGrid::SetPainting(int on)
{
    m_Sheet->Painting = on ? 1 : 0;
    // The layout is brought up to date before the grid is seen again. Turning painting off needs
    // no layout, and paintEvent then returns without drawing.
    if (on) AdjustComponentSizes();
    return 0;
}

int CSheetGrid::SetPopupMenuEnabled(int on)
{
    m_Sheet->PopupMenu = on ? 1 : 0;
    return 0;
}

int CSheetGrid::SetCellHints(int on)
{
    m_Sheet->CellHints = on ? 1 : 0;
    return 0;
}

int CSheetGrid::SetVScrollHints(int on)
{
    m_Sheet->VScrollHints = on ? 1 : 0;
    return 0;
}

int CSheetGrid::SetHScrollHints(int on)
{
    m_Sheet->HScrollHints = on ? 1 : 0;
    return 0;
}

int CSheetGrid::SetSizingMode(int mode)
{
    m_Sheet->SizingMode = mode;
    return 0;
}

int CSheetGrid::SetJoins(int on)
{
    m_Sheet->Joins = on ? 1 : 0;
    return 0;
}

int CSheetGrid::SetColumnMoving(int on)
{
    m_Sheet->ColumnMoving = on ? 1 : 0;
    return 0;
}

int CSheetGrid::SetEditorAutoSize(int on)
{
    m_Sheet->EditorAutoSize = on ? 1 : 0;
    return 0;
}

int CSheetGrid::SetDrawGridLines(int on)
{
    m_Sheet->GridLines = on ? 1 : 0;
    return 0;
}

int CSheetGrid::SetVScrollMode(int mode)
{
    m_Sheet->VScrollMode = mode;
    // The scroll bar is told at once, since it would otherwise keep the look of the old mode.
    m_VScroll->UpdateView();
    return 0;
}

int CSheetGrid::SetHScrollTracking(int mode)
{
    m_Sheet->HScrollMode = mode;
    m_HScroll->UpdateView();
    return 0;
}

int CSheetGrid::SetDragIntoPartialCells(int on)
{
    m_Sheet->DragIntoPartial = on;
    return 0;
}

int CSheetGrid::SetBallisticMode(int mode)
{
    return SetInRange(m_Sheet->BallisticMode, mode, 0, 3);
}

int CSheetGrid::SetBallisticDelay(int ms)
{
    return SetInRange(m_Sheet->BallisticDelay, ms, 0, 32000);
}

int CSheetGrid::SetBallisticKeyRepeats(int repeats)
{
    return SetInRange(m_Sheet->BallisticKeyRepeats, repeats, 0, 1000);
}

int CSheetGrid::SetBallisticKeyDelay(int ms)
{
    return SetInRange(m_Sheet->BallisticKeyDelay, ms, 0, INT32_MAX);
}

int CSheetGrid::SetCellTextMargin(int margin)
{
    return SetInRange(m_Sheet->CellTextMargin, margin, 0, INT32_MAX);
}

// The cursor is copied, so the caller's object need not outlive the call. Null returns 1 and keeps
// the present cursor.
int CSheetGrid::SetArrowCursor(const QCursor* cursor)
{
    if (!cursor) return 1;
    m_Sheet->ArrowCursor = *cursor;
    return 0;
}

int CSheetGrid::SetColumnSizeCursor(const QCursor* cursor)
{
    if (!cursor) return 1;
    m_Sheet->ColumnSizeCursor = *cursor;
    return 0;
}

int CSheetGrid::SetRowSizeCursor(const QCursor* cursor)
{
    if (!cursor) return 1;
    m_Sheet->RowSizeCursor = *cursor;
    return 0;
}

int CSheetGrid::SetCancelEditOnFocusLoss(int on)
{
    m_Sheet->CancelEditOnFocusLoss = on ? 1 : 0;
    return 0;
}

// ---- Fonts ----

int CSheetGrid::AddFontIndirect(const platform::LOGFONT& font)
{
    for (int i = 0; i < m_Fonts.GetCapacity(); ++i)
    {
        auto* entry = static_cast<FontEntry*>(m_Fonts.Get(i));
        if (!entry) continue;
        // The numeric fields (height through pitch and family) and the face name.
        if (std::memcmp(&entry->Description, &font, offsetof(platform::LOGFONT, lfFaceName)) == 0 &&
            entry->Description.FaceName() == font.FaceName())
        {
            m_Fonts.SetValue(i, m_Fonts.GetValue(i) + 1);
            return i;
        }
    }
    auto entry = std::make_unique<FontEntry>();
    entry->Description = font;
    entry->Font = ui::ToQFont(font);
    const int index = m_Fonts.Add(entry.get(), 0);
    // The list owns the entry only once it has accepted it; if it did not, the unique_ptr frees
    // the entry here.
    if (index >= 0) entry.release();
    return index;
}

int CSheetGrid::AddFontEx(int height, int width, int escapement, int orientation, int weight, uint8_t italic,
                          uint8_t underline, uint8_t strikeOut, uint8_t charSet, uint8_t outPrecision,
                          uint8_t clipPrecision, uint8_t quality, uint8_t pitchAndFamily,
                          const char* faceName)
{
    platform::LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfStrikeOut = strikeOut;
    lf.lfCharSet = charSet;
    lf.lfOutPrecision = outPrecision;
    lf.lfClipPrecision = clipPrecision;
    lf.lfQuality = quality;
    lf.lfPitchAndFamily = pitchAndFamily;
    const std::string face = faceName ? faceName : "";
    // A face name too long for the field together with its terminator is replaced by an empty one,
    // not cut short, since a shortened name could match no font or a wrong one.
    lf.SetFaceName(face.size() >= size_t(platform::LF_FACESIZE) ? std::string() : face);
    return AddFontIndirect(lf);
}

// Shorthand that passes zero for every other property.
int CSheetGrid::AddFont(const char* faceName, int height, int weight)
{
    return AddFontEx(height, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, faceName);
}

// The reverse of AddFontIndirect. With a count of 2, two calls only lower it to 0 and the third
// empties the slot.
int CSheetGrid::RemoveFont(int index)
{
    auto* entry = static_cast<FontEntry*>(m_Fonts.Get(index));
    if (entry && m_Fonts.GetValue(index) > 0)
    {
        m_Fonts.SetValue(index, m_Fonts.GetValue(index) - 1);
        return 0;
    }
    // The font is retired, not deleted, because sheets hold plain pointers obtained from GetFont,
    // as SetDefaultFont shows. The shared_ptr made from the real type remembers how to delete it,
    // so fonts and bitmaps can wait in the same list.
    if (entry) m_Retired.emplace_back(std::shared_ptr<FontEntry>(entry));
    return m_Fonts.Remove(index);
}

int CSheetGrid::RemoveAllFonts()
{
    // Ignores the user counts: every entry goes, but stays alive in m_Retired for pointers still
    // in use.
    for (int i = 0; i < m_Fonts.GetCapacity(); ++i)
        if (auto* entry = static_cast<FontEntry*>(m_Fonts.Get(i)))
            m_Retired.emplace_back(std::shared_ptr<FontEntry>(entry));
    m_Fonts.Clear();
    return 0;
}

// Returns a pointer into the list's entry, or null for an empty slot. It remains valid after
// RemoveFont, because removed entries are retired.
const CFont* CSheetGrid::GetFont(int index) const
{
    auto* entry = static_cast<FontEntry*>(m_Fonts.Get(index));
    return entry ? &entry->Font : nullptr;
}

// Keeps the pointer, not a copy, so a font that does not come from the grid's list must outlive
// its use by the sheet.
int CSheetGrid::SetDefaultFont(const CFont* font)
{
    if (!font) return 1;
    m_Sheet->DefaultFont = font;
    return 0;
}

int CSheetGrid::SetDefaultFontByIndex(int index)
{
    // An index without a font gives null, which SetDefaultFont answers with 1.
    return SetDefaultFont(GetFont(index));
}

// ---- Bitmaps ----

int CSheetGrid::AddBitmap(unsigned resourceId, const char* resourceName)
{
    // A name is used as it stands; without one the path is built from the number, so id 12 becomes
    // ":/bitmaps/12.bmp".
    const QString name = resourceName && *resourceName ? QString::fromUtf8(resourceName)
                                                       : QString(":/bitmaps/%1.bmp").arg(resourceId);
    auto bitmap = std::make_unique<QImage>(name);
    const int index = m_Bitmaps.Add(bitmap.get(), 0);
    if (index >= 0) bitmap.release();
    return index;
}

// Reads a BMP file and copies it pixel by pixel into a QImage. Returns the new index, or -1 for a
// null path, a file that does not load, an empty picture or a failed allocation. Unlike fonts,
// bitmaps are not checked for duplicates.
int CSheetGrid::AddBitmapFile(const char* path)
{
    if (!path) return -1;
    imaging::CxImage picture;
    if (!picture.Load(path, imaging::CXIMAGE_FORMAT_BMP) || !picture.IsValid()) return -1;
    const int width = picture.Width(), height = picture.Height();
    if (width <= 0 || height <= 0) return -1;
    auto bitmap = std::make_unique<QImage>(width, height, QImage::Format_RGB32);
    if (bitmap->isNull()) return -1;
    // The picture keeps its rows bottom-up.
    for (int y = 0; y < height; ++y)
    {
        auto* line = reinterpret_cast<QRgb*>(bitmap->scanLine(y));
        for (int x = 0; x < width; ++x)
        {
            const ui::RGBQUAD c = picture.GetPixelColor(x, height - 1 - y, false);
            line[x] = qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue);
        }
    }
    const int index = m_Bitmaps.Add(bitmap.get(), 0);
    if (index >= 0) bitmap.release();
    return index;
}

int CSheetGrid::RemoveBitmap(int index)
{
    // Retired for the same reason as fonts: GetBitmap hands out plain pointers that may still be
    // in use.
    if (auto* bitmap = static_cast<QImage*>(m_Bitmaps.Get(index)))
        m_Retired.emplace_back(std::shared_ptr<QImage>(bitmap));
    return m_Bitmaps.Remove(index);
}

int CSheetGrid::RemoveAllBitmaps()
{
    for (int i = 0; i < m_Bitmaps.GetCapacity(); ++i)
        if (auto* bitmap = static_cast<QImage*>(m_Bitmaps.Get(i)))
            m_Retired.emplace_back(std::shared_ptr<QImage>(bitmap));
    m_Bitmaps.Clear();
    return 0;
}

const CBitmap* CSheetGrid::GetBitmap(int index) const
{
    return static_cast<const QImage*>(m_Bitmaps.Get(index));
}

// ---- Cell types ----

int CSheetGrid::RegisterCellType(CSheetCellType* type)
{
    if (!type) return -1;
    const int index = m_CellTypes.Add(type, 0);
    if (index < 0) return -1;
    type->SetGrid(this);
    type->SetTypeIndex(index);
    return index;
}

int CSheetGrid::FindCellType(CSheetCellType* type) const
{
    return m_CellTypes.Find(type);
}

// Never returns null: 0, negative numbers and empty slots all give the normal type, so callers
// such as SendTypeMessage need no test. The cast is there because the method is const but its
// callers need to change the type.
CSheetCellType* CSheetGrid::GetCellTypeObject(int index) const
{
    if (index > 0)
        if (auto* type = static_cast<CSheetCellType*>(m_CellTypes.Get(index))) return type;
    return const_cast<CSheetCellType*>(&m_NormalType);
}

CSheetCellType* CSheetGrid::GetCellTypeOfCell(int col, long row)
{
    // The work cell is shared between calls, so its mask is cleared first; otherwise a cell type
    // left from an earlier cell could pass for this one's.
    m_WorkCell.SetPropertyMask(0);
    GetCell(col, row, &m_WorkCell);
    if (!m_WorkCell.IsPropertySet(PropCellType)) return &m_NormalType;
    return GetCellTypeObject(m_WorkCell.GetCellType());
}

std::intptr_t CSheetGrid::SendTypeMessage(int typeIndex, std::intptr_t param)
{
    return GetCellTypeObject(typeIndex)->OnTypeMessage(param);
}

int CSheetGrid::RemoveCellType(int index)
{
    // The built-in types are members of the grid and keep their numbers.
    if (index >= 0 && index <= 3) return 1;
    return m_CellTypes.Remove(index);
}

// ---- Data sources ----

int CSheetGrid::AddDataSource(CSheetDataSource* ds)
{
    if (!ds) return -1;
    ds->SetGrid(this);
    if (m_HighestDataSource >= 63) return -1;
    // The table grows by 16 slots at a time, before the search, when the highest number in use has
    // reached its end: with 16 slots and source 15 in use it becomes 32. New slots are null,
    // meaning free.
    if (m_HighestDataSource >= int(m_DataSources.size()) - 1)
        m_DataSources.resize(m_DataSources.size() + 16, nullptr);
    int index = 1;
    while (index < int(m_DataSources.size()) && m_DataSources[size_t(index)])
        ++index;
    if (index > 63) return -1;
    if (index >= int(m_DataSources.size())) m_DataSources.resize(size_t(index) + 1, nullptr);
    m_DataSources[size_t(index)] = ds;
    if (index > m_HighestDataSource) m_HighestDataSource = index;
    ds->SetIndex(index);
    return index;
}

// Number 0 is the current sheet's memory source, so its meaning changes with the sheet. Other
// numbers mean the same for all sheets, and a gap in the table gives null.
CSheetDataSource* CSheetGrid::GetDataSource(int index) const
{
    if (index == 0) return m_Sheet->MemDataSource.get();
    if (index < 1 || index > m_HighestDataSource) return nullptr;
    return m_DataSources[size_t(index)];
}

// Takes the source out and clears every use of it, so that no sheet or column keeps a pointer the
// owner may delete afterwards. Number 0 cannot be removed.
int CSheetGrid::RemoveDataSource(int index)
{
    if (index < 1 || index > m_HighestDataSource || !m_DataSources[size_t(index)]) return 1;
    CSheetDataSource* gone = m_DataSources[size_t(index)];
    m_DataSources[size_t(index)] = nullptr;
    if (index == m_HighestDataSource) --m_HighestDataSource;
    // Sheets and columns still reading through it go back to their sheet's own memory source.
    for (auto& sheet : m_Sheets)
    {
        // The sheet is handled before its columns, because a column that loses its source takes
        // whatever the sheet uses by then. Done the other way round, it could be given the source
        // being removed.
        if (sheet->DataSource == gone)
        {
            sheet->DataSource = sheet->MemDataSource.get();
            sheet->DataSourceIndex = 0;
        }
        for (CSheetColumn& column : sheet->Columns)
            if (column.DataSource == gone) column.DataSource = sheet->DataSource;
    }
    return 0;
}

// A column's own source goes before the sheet's. Columns without one, and numbers outside 0 to
// ColumnCount - 1, use the sheet's source.
CSheetDataSource* CSheetGrid::ColumnDataSource(int col) const
{
    if (col >= 0 && col < m_Sheet->ColumnCount && m_Sheet->Columns[size_t(col)].DataSource)
        return m_Sheet->Columns[size_t(col)].DataSource;
    return m_Sheet->DataSource;
}

// ---- Window events ----

void CSheetGrid::resizeEvent(QResizeEvent* /*event*/)
{
    // Redrawing is held off while the parts are moved, so they are drawn once by RedrawAll at the
    // end and not at each step.
    m_Redraw = 0;
    AdjustComponentSizes();
    m_Redraw = 1;
    RedrawAll();
}

void CSheetGrid::paintEvent(QPaintEvent* /*event*/)
{
    if (!m_Sheet->Painting) return;
    // What the child windows leave uncovered: the square where the two scroll bars meet.
    QPainter painter(this);
    painter.fillRect(rect(), ui::ToQColor(ui::GetSysColor(ui::COLOR_BTNFACE)));
}

void CSheetGrid::focusInEvent(QFocusEvent* /*event*/)
{
    m_Area->setFocus();
}

// Refreshes what was copied from the system colours when the palette changes. The heading
// background is reset on every sheet, not just the current one, which also replaces a colour set
// by the owner.
void CSheetGrid::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) return;
    for (int i = 0; i < m_CellTypes.GetCapacity(); ++i)
        if (auto* type = static_cast<CSheetCellType*>(m_CellTypes.Get(i))) type->OnSysColorChange();
    for (auto& sheet : m_Sheets)
        sheet->HeadingDefault.SetBackColour(ui::GetSysColor(ui::COLOR_BTNFACE));
    RecreatePens();
}

// Returns false when called outside the thread the grid lives in. The refusal is up to the caller,
// which must return without touching anything.
bool CSheetGrid::OnGridThread(const char* operation) const
{
    if (QThread::currentThread() == thread()) return true;
    // A programming error, said once on stderr: the call is refused and changes nothing.
    if (!m_ThreadWarned)
    {
        // Set once per grid, so a loop in a worker thread does not flood the output.
        m_ThreadWarned = true;
        qWarning("Sheet grid: %s was called from another thread and refused; the grid belongs to the "
                 "user-interface thread.",
                 operation);
    }
    return false;
}

// Goes through the replaceable m_Sleep; with none set there is no wait.
void CSheetGrid::Sleep(int ms) const
{
    if (m_Sleep) m_Sleep(ms);
}

// ---- The notifications' own answers ----

void CSheetGrid::OnGridSetFocus(int /*section*/) {}
void CSheetGrid::OnSetup() {}
void CSheetGrid::OnSheetSetup(int /*sheet*/) {}
// The answers of the Can... methods are all 1, so a grid without overrides permits everything they
// are asked about.
int CSheetGrid::CanMoveCurrentCell(int, long, int, long)
{
    return 1;
}
int CSheetGrid::CanScrollView(int, long, int, long)
{
    return 1;
}
void CSheetGrid::OnRowsExhausted(long, long, long) {}
int CSheetGrid::CanResizeColumn(int)
{
    return 1;
}
void CSheetGrid::OnColumnResizing(int, int*) {}
void CSheetGrid::OnColumnResized(int, int*) {}
int CSheetGrid::CanResizeRow(long)
{
    return 1;
}
void CSheetGrid::OnRowResizing(long, int*) {}
void CSheetGrid::OnRowResized(long, int*) {}
int CSheetGrid::CanResizeTopHeading()
{
    return 1;
}
int CSheetGrid::CanResizeSideHeading()
{
    return 1;
}
int CSheetGrid::OnTopHeadingResizing(int*)
{
    return 1;
}
int CSheetGrid::OnSideHeadingResizing(int*)
{
    return 1;
}
int CSheetGrid::OnTopHeadingResized(int*)
{
    return 1;
}
int CSheetGrid::OnSideHeadingResized(int*)
{
    return 1;
}
void CSheetGrid::OnColumnChanged(int, int) {}
void CSheetGrid::OnRowChanged(long, long) {}
void CSheetGrid::OnCellChanged(int, int, long, long) {}
void CSheetGrid::OnLeftColumnChanged(int, int) {}
void CSheetGrid::OnTopRowChanged(long, long) {}
void CSheetGrid::OnViewScrolled(int, long, long) {}
void CSheetGrid::OnSelectionChanged(int, long, int, long, int) {}
void CSheetGrid::OnCellLeftClick(int, long, int, RECT*, POINT*, int) {}
void CSheetGrid::OnCellRightClick(int, long, int, RECT*, POINT*, int) {}
void CSheetGrid::OnCellDoubleClick(int, long, RECT*, POINT*, int) {}
void CSheetGrid::OnCellMouseMove(int, long, POINT*, unsigned, int) {}
void CSheetGrid::OnTopHeadingLeftClick(int, long, int, RECT*, POINT*, int) {}
void CSheetGrid::OnTopHeadingRightClick(int, long, int, RECT*, POINT*, int) {}
void CSheetGrid::OnTopHeadingDoubleClick(int, long, RECT*, POINT*, int) {}
void CSheetGrid::OnSideHeadingLeftClick(int, long, int, RECT*, POINT*, int) {}
void CSheetGrid::OnSideHeadingRightClick(int, long, int, RECT*, POINT*, int) {}
void CSheetGrid::OnSideHeadingDoubleClick(int, long, RECT*, POINT*, int) {}
void CSheetGrid::OnCornerLeftClick(int, RECT*, POINT*, int) {}
void CSheetGrid::OnCornerRightClick(int, RECT*, POINT*, int) {}
void CSheetGrid::OnCornerDoubleClick(RECT*, POINT*, int) {}
void CSheetGrid::OnGridKeyDown(unsigned*, int) {}
void CSheetGrid::OnGridKeyUp(unsigned*, int) {}
void CSheetGrid::OnGridChar(unsigned*, int) {}
void CSheetGrid::OnFillCell(int, long, CSheetCell*) {}
void CSheetGrid::OnStoreCell(int, long, const CSheetCell*) {}
int CSheetGrid::OnCellTypeEvent(int, int, long, long, std::intptr_t)
{
    return 1;
}
int CSheetGrid::CanStartEdit(int, long, CSheetEditBase**)
{
    return 1;
}
int CSheetGrid::CanAcceptEditKey(int, long, CSheetEditBase*, unsigned*)
{
    return 1;
}
int CSheetGrid::CanFinishEdit(int, long, CSheetEditBase*, const char*, int)
{
    return 1;
}
int CSheetGrid::OnEditNextCell(int, long, int*, long*)
{
    return 1;
}
void CSheetGrid::OnPopupMenuCommand(int, long, int, int) {}
// Called by ShowPopupMenu before it looks at the menu's contents; an answer of 0 makes it return
// 2.
int CSheetGrid::CanShowPopupMenu(int, long, int)
{
    return 1;
}
uint32_t CSheetGrid::OnHelpContextId(int, long, int)
{
    return 0;
}

int CSheetGrid::OnGetHint(int col, long row, int /*section*/, std::string* text)
{
    // Column 3, row 12 gives "Col:3 Row:12". A null text is tolerated, and the answer is 1 either
    // way.
    if (text) *text = "Col:" + std::to_string(col) + " Row:" + std::to_string(row);
    return 1;
}

// Answers 1 but leaves the text as the caller passed it.
int CSheetGrid::OnGetVScrollHint(long, std::string*)
{
    return 1;
}
int CSheetGrid::OnGetHScrollHint(int, std::string*)
{
    return 1;
}

int CSheetGrid::CompareCells(CSheetCell* a, CSheetCell* b, int flags)
{
    return DefaultCompareCells(a, b, flags);
}

void CSheetGrid::OnPrepareDC(CSheetDC*, CSheetDC*, int) {}
void CSheetGrid::OnLayoutComponents(RECT*, RECT*, RECT*, RECT*, RECT*, RECT*, RECT*) {}
void CSheetGrid::OnTabSelected(long) {}

// Cells get the window colour; every other section gets the button face colour.
COLORREF CSheetGrid::GetDefaultBackColour(int section)
{
    return ui::GetSysColor(section == SheetCells ? ui::COLOR_WINDOW : ui::COLOR_BTNFACE);
}

// Draws the focus mark of the current cell. Its type is asked first, and a nonzero result from it
// means the mark is done and is passed back. Otherwise a plain focus rectangle is drawn and 0 is
// returned.
int CSheetGrid::DrawFocusRectangle(CSheetDC* dc, RECT* rect)
{
    if (!dc || !rect) return 0;
    CSheetCellType* type = GetCellTypeOfCell(m_Sheet->CurrentCol, m_Sheet->CurrentRow);
    if (const int drawn = type->DrawFocus(dc, rect, m_Sheet->CurrentCol, m_Sheet->CurrentRow)) return drawn;
    RECT frame = *rect;
    // Works on a copy, so the caller's rectangle is unchanged. One pixel less at the right and
    // bottom turns 0 to 80 by 0 to 20 into 0 to 79 by 0 to 19.
    frame.right -= 1;
    frame.bottom -= 1;
    dc->DrawFocusRect(frame);
    return 0;
}

void CSheetGrid::OnGridKillFocus(int section, QWidget* /*newFocus*/)
{
    // Forwards to the form without the window. An override of this method that does not call it
    // here keeps OnGridKillFocusSection from being reached by this route.
    OnGridKillFocusSection(section);
}

void CSheetGrid::OnGridKillFocusSection(int) {}
int CSheetGrid::CanStartColumnMove(int)
{
    return 1;
}
int CSheetGrid::CanMoveColumn(int, int)
{
    return 1;
}
void CSheetGrid::OnColumnMoved(int, int) {}
void CSheetGrid::OnTrackingWindowMoved(RECT*, RECT*) {}
