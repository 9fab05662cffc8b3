#pragma once
// The sheet grid: a spreadsheet-like control made of a cell area, a top heading (column
// titles), a side heading (row titles), a corner button, sheet tabs, two scroll bars and a hint
// window, showing one of several sheets at a time. Cells are assembled on every read from
// defaults, a data source and the derived grid's OnFillCell; registered cell types draw them;
// an editor laid over a cell edits them.
//
// A grid is used by deriving from it and overriding the notifications, which follow the
// window's own virtual operations in a fixed order: the derived grid sets itself up in OnSetup,
// adjusts cells in OnFillCell, reacts to clicks, moves and edits, and may veto moves, scrolls,
// sizing and edits ("Can..." notifications veto with 0). Grid operations return 0 on success,
// small positive codes on failure (1 for a first bad argument, 2 for a second or a vetoed
// move), -1 or null when a lookup finds nothing. Columns are int and rows long, both from 0;
// heading cells have negative numbers, -1 next to the cells; the corner is (-1, -1). Keys are
// Windows key codes. Everything runs on the thread that made the grid.

#include "platform/core/LogFont.h"
#include "sheetgrid/SheetCell.h"
#include "sheetgrid/SheetCellType.h"
#include "sheetgrid/SheetCheckBox.h"
#include "sheetgrid/SheetDataSource.h"
#include "sheetgrid/SheetDropList.h"
#include "sheetgrid/SheetGridState.h"
#include "sheetgrid/SheetLists.h"
#include "sheetgrid/SheetSelection.h"
#include "sheetgrid/SheetTypes.h"

#include <QPen>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QPainter;
class CSheetCornerButton;
class CSheetDC;
class CSheetEdit;
class CSheetEditBase;
class CSheetFindDialog;
class CSheetGridArea;
class CSheetGridPrinter;
class CSheetHintWnd;
class CSheetHScroll;
class CSheetMaskEdit;
class CSheetSideHeading;
class CSheetTabs;
class CSheetTopHeading;
class CSheetVScroll;

class CSheetGrid : public QWidget
{
    Q_OBJECT

  public:
    explicit CSheetGrid(QWidget* parent = nullptr);
    ~CSheetGrid() override;

    // ---- Creation, sheets and tabs ----

    // Makes the grid a child of `parent` at `rect` with the control id `id` (its object
    // name), then runs OnSetup and OnSheetSetup(0). `style` is kept for the caller's records.
    int CreateGrid(uint32_t style, const RECT* rect, QWidget* parent, unsigned id);
    // Takes the place of the dialog's control with that id (its object name): its parent, its
    // place in a layout, its geometry, the dialog's font for the cells and the same font 200
    // heavier for the headings. 0 when the dialog has no such control.
    int AttachToDialogItem(QWidget* dialog, unsigned id);
    int SetNumberSheets(int count);
    int GetNumberSheets() const { return int(m_Sheets.size()); }
    int GetSheet() const { return m_CurrentSheet; }
    int SetSheet(int index, int redraw = 1);
    int AddTab(const std::string& label, long id);
    int InsertTab(int position, const std::string& label, long id);
    int DeleteTab(long id);
    int GetTabCount() const;
    int SetTabBackColour(long id, COLORREF colour);
    int SetTabTextColour(long id, COLORREF colour);
    int SetTabsWidth(int width);
    int SetCurrentTab(long id);
    int SetSelectionObject(std::unique_ptr<CSheetSelection> selection);
    // The editors of plain and of masked cells; null gives back the grid's own.
    int SetDefaultEditor(CSheetEditBase* editor);
    CSheetEditBase* GetDefaultEditor() const;
    int SetMaskEditor(CSheetEditBase* editor);
    CSheetEditBase* GetMaskEditor() const;

    // ---- Popup menu, right to left, drawing and printing ----

    int EmptyPopupMenu();
    int AddPopupMenuItem(int id, const char* text);
    int DeletePopupMenuItem(int id);
    QMenu* GetPopupMenu() const { return m_PopupMenu; }
    int ShowPopupMenu(int col, long row, POINT* screenPoint, int section);
    // A menu command: ids of 1000 and more reach OnPopupMenuCommand with the popup's context.
    void OnMenuCommand(int id);
    int SetRightToLeft(int on);
    int SetRedraw(int redraw);
    int GetRedraw() const { return m_Redraw; }
    int SetDoubleBuffering(int mode);
    int PreparePages(QPainter* dc, int reserved, int startCol, long startRow, int endCol, long endRow);
    int PrintPage(QPainter* dc, int page);
    int SetPrintOption(int option, int value);
    int SetPrintOptions(int option, int value) { return SetPrintOption(option, value); }
    int GetPrintOption(int option, int* value);
    int SetPrintScale(int percent);
    CSheetGridPrinter* Printer() const { return m_Printer.get(); }

    // ---- Options of the current sheet ----

    int SetMultipleSelection(int on);
    int SetHighlightRows(int on, int toEdge = 1);
    int SetHighlightStyle(int style);
    int SetBorderDepth(int depth);
    int SetPainting(int on);
    int GetPainting() const { return m_Sheet->Painting; }
    int SetPopupMenuEnabled(int on);
    int SetCellHints(int on);
    int SetVScrollHints(int on);
    int SetHScrollHints(int on);
    int SetSizingMode(int mode);
    int SetJoins(int on);
    int SetColumnMoving(int on);
    int SetEditorAutoSize(int on);
    int SetDrawGridLines(int on);
    int SetVScrollMode(int mode);
    int SetHScrollTracking(int mode);
    int SetDragIntoPartialCells(int on);
    int SetBallisticMode(int mode);
    int SetBallisticDelay(int ms);
    int SetBallisticKeyRepeats(int repeats);
    int SetBallisticKeyDelay(int ms);
    int SetCellTextMargin(int margin);
    int SetArrowCursor(const QCursor* cursor);
    int SetColumnSizeCursor(const QCursor* cursor);
    int SetRowSizeCursor(const QCursor* cursor);
    int SetCancelEditOnFocusLoss(int on);
    int GetCancelEditOnFocusLoss() const { return m_Sheet->CancelEditOnFocusLoss; }

    // ---- Cell access ----

    // The full read: defaults, data source, OnFillCell, hook, linked cell. Always 0.
    int GetCell(int col, long row, CSheetCell* cell);
    // The raw read: the data source alone. 1 for a column not below the count.
    int ReadCell(int col, long row, CSheetCell* cell);
    // OnStoreCell, then the data source. 1 outside the sheet and its headings.
    int WriteCell(int col, long row, const CSheetCell* cell);
    // Single properties: a raw read, the one property, a write; 1 when the write was refused.
    int SetCellText(int col, long row, const char* text);
    int SetCellNumber(int col, long row, double number);
    int SetCellMask(int col, long row, const char* mask);
    int SetCellLabel(int col, long row, const char* label);
    int SetCellTextColour(int col, long row, COLORREF colour);
    int SetCellHighlightTextColour(int col, long row, COLORREF colour);
    int SetCellBackColour(int col, long row, COLORREF colour);
    int SetCellHighlightBackColour(int col, long row, COLORREF colour);
    int SetCellBitmap(int col, long row, const CBitmap* bitmap);
    int SetCellBitmapIndex(int col, long row, int index);
    int SetCellFont(int col, long row, const CFont* font);
    int SetCellFontIndex(int col, long row, int index);
    int SetCellAlignment(int col, long row, short alignment);
    int SetCellBorder(int col, long row, short border);
    int SetCellBorderPen(int col, long row, const CPen* pen);
    int SetCellType(int col, long row, int index);
    int SetCellTypeStyle(int col, long row, int style);
    int GetCellText(int col, long row, std::string& text);
    // Points into the grid's work cell, valid until the next such call; null without a text.
    const char* GetCellText(int col, long row);
    int WriteCellRange(int startCol, long startRow, int endCol, long endRow, const CSheetCell* cell);
    int CopyCell(int dstCol, long dstRow, int srcCol, long srcRow);
    int SetColumnDefault(int col, const CSheetCell* cell);
    int GetColumnDefault(int col, CSheetCell* cell);
    int SetSheetDefault(const CSheetCell* cell);
    int GetSheetDefault(CSheetCell* cell);
    int SetHeadingDefault(const CSheetCell* cell);
    int GetHeadingDefault(CSheetCell* cell);
    int GetDataColumn(int col) const;
    int SetDataColumn(int col, int dataCol);
    int DeleteCell(int col, long row);
    int JoinCells(int startCol, long startRow, int endCol, long endRow);
    int UnjoinCells(int col, long row);
    int GetJoinedRange(int* col, long* row, int* endCol, long* endRow);
    int GetJoinOrigin(int* col, long* row);
    int InsertRow(long row);
    int AppendRow();
    int DeleteRow(long row);
    int InsertColumn(int col);
    int AppendColumn();
    int DeleteColumn(int col);
    int SetDataSource(int index);
    int GetDataSourceIndex() const { return m_Sheet->DataSourceIndex; }
    int SetColumnDataSource(int col, int index);
    int SetColumnDataSourceObject(int col, CSheetDataSource* ds);
    int SetGridFromDataSource(int index);

    // ---- Layout, scrolling and navigation ----

    int SetColumnCount(int count, int redraw = 1);
    int GetColumnCount() const { return m_Sheet->ColumnCount; }
    int SetRowCount(long count, int redraw = 1);
    long GetRowCount() const { return m_Sheet->RowCount; }
    int SetColumnWidth(int col, int width);
    int GetColumnWidth(int col, int* width) const;
    int GetColumnWidth(int col) const;
    int SetDefaultColumnWidth(int width);
    int SetRowHeight(long row, int height);
    int GetRowHeight(long row, int* height) const;
    int GetRowHeight(long row) const;
    int SetDefaultRowHeight(int height);
    int SetUniformRowHeight(int on);
    int SetTopHeadingHeight(int height);
    int GetTopHeadingHeight() const { return m_Sheet->TopHeadingHeight; }
    int SetSideHeadingWidth(int width);
    int GetSideHeadingWidth() const { return m_Sheet->SideHeadingWidth; }
    int SetTopHeadingRowCount(int count);
    int SetTopHeadingRowHeight(long row, int height);
    int SetSideHeadingColumnCount(int count);
    int SetSideHeadingColumnWidth(int col, int width);
    int SetVScrollWidth(int width);
    int GetVScrollWidth() const { return m_Sheet->VScrollWidth; }
    int SetHScrollHeight(int height);
    int GetHScrollHeight() const { return m_Sheet->HScrollHeight; }
    int SetLockedColumns(int count);
    int SetLockedRows(long count);
    int SetTopRow(long row);
    int ScrollRows(int how);
    int ScrollRowsBy(long delta);
    int SetLeftColumn(int col);
    int ScrollColumns(int how);
    int ScrollColumnsBy(int delta);
    int GetLeftColumn() const { return m_Sheet->LeftCol; }
    int GetRightColumn() const { return m_Sheet->RightCol; }
    long GetTopRow() const { return m_Sheet->TopRow; }
    long GetBottomRow() const { return m_Sheet->BottomRow; }
    int GotoRow(long row);
    int MoveCurrentRow(int how);
    int MoveCurrentRowBy(long delta);
    int GotoColumn(int col);
    int MoveCurrentColumn(int how);
    int MoveCurrentColumnBy(int delta);
    int GotoCell(int col, long row);
    int GetCurrentColumn() const { return m_Sheet->CurrentCol; }
    long GetCurrentRow() const { return m_Sheet->CurrentRow; }
    int ResetCurrentCell();
    int GetCellFromPoint(int x, int y, int* col, long* row, RECT* cellRect);
    int GetCellFromPoint(int x, int y, int* col, long* row);
    int GetCellRect(int* col, long* row, RECT* rect);
    int GetRangeRect(int startCol, long startRow, int endCol, long endRow, RECT* rect);
    void RedrawAll();
    int RepaintCell(int col, long row);
    int RedrawRow(long row);
    int RedrawColumn(int col);
    int RedrawRange(int startCol, long startRow, int endCol, long endRow);
    int SkipNextFocusFrame();
    int ClearSelection();
    int SelectCell(int col, long row);
    int SelectRange(int startCol, long startRow, int endCol, long endRow);
    int IsSelected(int col, long row, int* block = nullptr);
    int EnumFirstSelected(int* col, long* row);
    int EnumNextSelected(int* col, long* row);
    int EnumFirstBlock(int* left, long* top, int* right, long* bottom);
    int EnumNextBlock(int* left, long* top, int* right, long* bottom);
    int RelocateColumn(int col, int target, int before);
    int SetTrackingWindow(QWidget* window);
    int SetTrackingMode(int mode);
    // The layout of the child windows over the grid's client area.
    void AdjustComponentSizes();

    // ---- Editing ----

    int BeginCellEdit(int col, long row, unsigned firstKey = 0);
    int BeginEditCurrentCell() { return BeginCellEdit(m_Sheet->CurrentCol, m_Sheet->CurrentRow, 0); }
    int BeginEditCurrentCellWithKey(unsigned key)
    {
        return BeginCellEdit(m_Sheet->CurrentCol, m_Sheet->CurrentRow, key);
    }
    int FinishCellEdit(const char* text, int cancelled, int moveOn, int nextCol, long nextRow);
    int CancelEdit();
    bool IsEditing() const { return m_Editing != 0; }
    int GetEditColumn() const { return m_EditCol; }
    long GetEditRow() const { return m_EditRow; }
    CSheetEditBase* GetActiveEditor() const { return m_ActiveEditor; }
    CSheetCell* GetEditCell() { return &m_EditCell; }

    // ---- Find, sort and the clipboard ----

    int FindDialog();
    int ReplaceDialog();
    int SetFindAllColumns(int on);
    int FindFirst(const char* text, int* col, long* row, int flags);
    int FindNext(const char* text, int* col, long* row, int flags);
    int SortBy(int col, int flags);
    int SortByColumns(int* cols, int count, int flags);
    int CopySelected();
    int CutSelected();
    int Paste();
    int PasteText(const std::string& text);
    int GetClipboardText(std::string& text);
    int PutTextOnClipboard(const std::string& text);
    bool IsFindDialogOpen() const { return m_FindOpen != 0; }
    CSheetFindDialog* GetFindDialog() const { return m_FindDialog; }
    // One step of the find dialog: what its Find Next, Replace and Replace All buttons and its
    // closing do. 1 without a dialog or when it closes.
    int OnFindReplace();
    // The comparison of CompareCells that a derived grid may fall back on.
    static int DefaultCompareCells(CSheetCell* a, CSheetCell* b, int flags);

    // ---- Fonts, bitmaps, cell types and data sources ----

    int AddFontIndirect(const platform::LOGFONT& font);
    int AddFontEx(int height, int width, int escapement, int orientation, int weight, uint8_t italic,
                  uint8_t underline, uint8_t strikeOut, uint8_t charSet, uint8_t outPrecision,
                  uint8_t clipPrecision, uint8_t quality, uint8_t pitchAndFamily, const char* faceName);
    int AddFont(const char* faceName, int height, int weight);
    int RemoveFont(int index);
    int RemoveAllFonts();
    const CFont* GetFont(int index) const;
    int SetDefaultFont(const CFont* font);
    int SetDefaultFontByIndex(int index);
    // A picture from the program's resources: the Qt resource `resourceName`, or
    // ":/bitmaps/<id>.bmp" without a name. A picture that cannot be read is entered empty.
    int AddBitmap(unsigned resourceId, const char* resourceName);
    // A BMP file; -1 when it cannot be read or is not a picture.
    int AddBitmapFile(const char* path);
    int RemoveBitmap(int index);
    int RemoveAllBitmaps();
    const CBitmap* GetBitmap(int index) const;
    int RegisterCellType(CSheetCellType* type);
    int FindCellType(CSheetCellType* type) const;
    CSheetCellType* GetCellTypeObject(int index) const;
    CSheetCellType* GetCellTypeOfCell(int col, long row);
    // The cell-type message: handed to the type with that index (the normal type for 0, a
    // negative or an unregistered index); its answer.
    std::intptr_t SendTypeMessage(int typeIndex, std::intptr_t param);
    // Frees the slot of a registered type; the four built-in types cannot be removed (1).
    int RemoveCellType(int index);
    int AddDataSource(CSheetDataSource* ds);
    CSheetDataSource* GetDataSource(int index) const;
    int RemoveDataSource(int index);

    // ---- For the grid's own windows, cell types and data sources ----

    CSheetGridState* Sheet() const { return m_Sheet; }
    CSheetGridArea* Area() const { return m_Area; }
    CSheetTopHeading* TopHeading() const { return m_TopHeading; }
    CSheetSideHeading* SideHeading() const { return m_SideHeading; }
    CSheetCornerButton* Corner() const { return m_Corner; }
    CSheetTabs* Tabs() const { return m_Tabs; }
    CSheetVScroll* VScroll() const { return m_VScroll; }
    CSheetHScroll* HScroll() const { return m_HScroll; }
    CSheetHintWnd* HintWnd() const { return m_Hint; }
    CSheetEdit* Edit() const { return m_Edit; }
    CSheetMaskEdit* MaskEdit() const { return m_MaskEdit; }
    // The built-in cell types 1 to 3.
    CSheetDropListType* DropListType() { return &m_DropListType; }
    CSheetCheckBoxType* CheckBoxType() { return &m_CheckBoxType; }
    CSheetSideArrowsType* SideArrowsType() { return &m_SideArrowsType; }
    const QPen& HighlightPen() const { return m_HighlightPen; }
    const QPen& ShadowPen() const { return m_ShadowPen; }
    // The data source of a grid column (the sheet's for headings and beyond the columns).
    CSheetDataSource* ColumnDataSource(int col) const;
    // The update that follows every move or scroll: reports the changes and repaints.
    void Update();
    // Clamps a target row the way a row move does (asking the data source and OnRowsExhausted
    // past the end); 1 when the move ends there.
    int ClampRow(long* row, bool reportExhausted = true);
    bool LayoutLocked() const { return m_LayoutLocked; }
    void SetLayoutLocked(bool locked) { m_LayoutLocked = locked; }
    // True on the thread that made the grid; elsewhere the call is refused and logged once.
    bool OnGridThread(const char* operation) const;
    // The wait between accelerated key repeats and drag scrolls; tests replace it.
    void SetSleepFunction(void (*sleep)(int ms)) { m_Sleep = sleep; }
    void Sleep(int ms) const;
    int RowBottom(long row) const; // for the headings' sizing lines

    // ---- Notifications ----

    virtual void OnGridSetFocus(int section);
    virtual int FitColumnsToWindow(int firstCol, int lastCol);
    virtual int FitColumnWidths(int firstCol, int lastCol, long rowsToScan, int flags);
    virtual void OnSetup();
    virtual void OnSheetSetup(int sheet);
    virtual int CanMoveCurrentCell(int oldCol, long oldRow, int newCol, long newRow);
    virtual int CanScrollView(int oldLeftCol, long oldTopRow, int newLeftCol, long newTopRow);
    virtual void OnRowsExhausted(long rowCount, long rowsPastEnd, long rowsAdded);
    virtual int CanResizeColumn(int col);
    virtual void OnColumnResizing(int col, int* width);
    virtual void OnColumnResized(int col, int* width);
    virtual int CanResizeRow(long row);
    virtual void OnRowResizing(long row, int* height);
    virtual void OnRowResized(long row, int* height);
    virtual int CanResizeTopHeading();
    virtual int CanResizeSideHeading();
    virtual int OnTopHeadingResizing(int* height);
    virtual int OnSideHeadingResizing(int* width);
    virtual int OnTopHeadingResized(int* height);
    virtual int OnSideHeadingResized(int* width);
    virtual void OnColumnChanged(int oldCol, int newCol);
    virtual void OnRowChanged(long oldRow, long newRow);
    virtual void OnCellChanged(int oldCol, int newCol, long oldRow, long newRow);
    virtual void OnLeftColumnChanged(int oldCol, int newCol);
    virtual void OnTopRowChanged(long oldRow, long newRow);
    virtual void OnViewScrolled(int section, long oldPos, long newPos);
    virtual void OnSelectionChanged(int rightCol, long topRow, int leftCol, long bottomRow, int blockCount);
    virtual void OnCellLeftClick(int col, long row, int down, RECT* cell, POINT* point, int processed);
    virtual void OnCellRightClick(int col, long row, int down, RECT* cell, POINT* point, int processed);
    virtual void OnCellDoubleClick(int col, long row, RECT* cell, POINT* point, int processed);
    virtual void OnCellMouseMove(int col, long row, POINT* point, unsigned keyFlags, int processed);
    virtual void OnTopHeadingLeftClick(int col, long row, int down, RECT* cell, POINT* point, int processed);
    virtual void OnTopHeadingRightClick(int col, long row, int down, RECT* cell, POINT* point, int processed);
    virtual void OnTopHeadingDoubleClick(int col, long row, RECT* cell, POINT* point, int processed);
    virtual void OnSideHeadingLeftClick(int col, long row, int down, RECT* cell, POINT* point, int processed);
    virtual void OnSideHeadingRightClick(int col, long row, int down, RECT* cell, POINT* point,
                                         int processed);
    virtual void OnSideHeadingDoubleClick(int col, long row, RECT* cell, POINT* point, int processed);
    virtual void OnCornerLeftClick(int down, RECT* cell, POINT* point, int processed);
    virtual void OnCornerRightClick(int down, RECT* cell, POINT* point, int processed);
    virtual void OnCornerDoubleClick(RECT* cell, POINT* point, int processed);
    virtual void OnGridKeyDown(unsigned* key, int processed);
    virtual void OnGridKeyUp(unsigned* key, int processed);
    virtual void OnGridChar(unsigned* key, int processed);
    virtual void OnFillCell(int col, long row, CSheetCell* cell);
    virtual void OnStoreCell(int col, long row, const CSheetCell* cell);
    virtual int OnCellTypeEvent(int typeIndex, int col, long row, long message, std::intptr_t param);
    virtual int CanStartEdit(int col, long row, CSheetEditBase** editor);
    virtual int CanAcceptEditKey(int col, long row, CSheetEditBase* editor, unsigned* key);
    virtual int CanFinishEdit(int col, long row, CSheetEditBase* editor, const char* text, int cancelled);
    virtual int OnEditNextCell(int oldCol, long oldRow, int* newCol, long* newRow);
    virtual void OnPopupMenuCommand(int col, long row, int section, int commandId);
    virtual int CanShowPopupMenu(int col, long row, int section);
    virtual uint32_t OnHelpContextId(int col, long row, int section);
    virtual int OnGetHint(int col, long row, int section, std::string* text);
    virtual int OnGetVScrollHint(long row, std::string* text);
    virtual int OnGetHScrollHint(int col, std::string* text);
    virtual int CompareCells(CSheetCell* a, CSheetCell* b, int flags);
    virtual void OnPrepareDC(CSheetDC* dc, CSheetDC* second, int section);
    virtual void OnLayoutComponents(RECT* cells, RECT* top, RECT* side, RECT* corner, RECT* vscroll,
                                    RECT* hscroll, RECT* tabs);
    virtual void OnTabSelected(long tabId);
    virtual COLORREF GetDefaultBackColour(int section);
    virtual int DrawFocusRectangle(CSheetDC* dc, RECT* rect);
    virtual void OnGridKillFocus(int section, QWidget* newFocus);
    virtual void OnGridKillFocusSection(int section);
    virtual int CanStartColumnMove(int col);
    virtual int CanMoveColumn(int fromCol, int toCol);
    virtual void OnColumnMoved(int fromCol, int toCol);
    virtual void OnTrackingWindowMoved(RECT* oldRect, RECT* newRect);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    friend class CSheetMemDataSource;

    void MakeSheetCurrent(int index);
    void InitSheet(CSheetGridState& sheet);
    void RunSetup();
    void RecreatePens();
    int SetSingleProperty(int col, long row, void (*set)(CSheetCell&, const void*), const void* value);
    void RebuildColumns(int count);
    void RecomputeLockedWidth();
    void RecomputeLockedHeight();
    void ComputeHighestTopRow();
    void ComputeHighestLeftColumn();
    void KeepCursorVisible();
    void FollowSelectionFocus();
    int ClampColumn(int* col);
    void JoinClampRow(long* row);
    void JoinClampColumn(int* col);
    long PageRowTarget(long from, bool down) const;
    void MoveTrackingWindow();
    void RedrawHeadings();
    void RescaleHeadings(std::vector<int>& sizes, int newTotal);

    // Data sources: index 0 is the current sheet's own memory source.
    std::vector<CSheetDataSource*> m_DataSources{nullptr};
    int m_HighestDataSource = 0;
    CSheetPtrList m_Fonts;     // owned QFont copies; each slot's value counts further users
    CSheetPtrList m_Bitmaps;   // owned QImage copies
    CSheetPtrList m_CellTypes; // not owned
    // Fonts and bitmaps taken out of the lists live on until the grid goes: cells may still
    // name them.
    std::vector<std::shared_ptr<const void>> m_Retired;
    CSheetCellType m_NormalType;
    CSheetDropListType m_DropListType;
    CSheetCheckBoxType m_CheckBoxType;
    CSheetSideArrowsType m_SideArrowsType;
    std::unique_ptr<CSheetGridPrinter> m_Printer;
    QMenu* m_PopupMenu = nullptr;
    int m_PopupCol = -1;
    long m_PopupRow = -1;
    int m_PopupSection = 0;
    CSheetCell m_WorkCell;
    std::vector<std::unique_ptr<CSheetGridState>> m_Sheets;
    int m_CurrentSheet = 0;
    CSheetGridState* m_Sheet = nullptr;
    int m_Redraw = 1;
    CSheetGridArea* m_Area = nullptr;
    CSheetTopHeading* m_TopHeading = nullptr;
    CSheetSideHeading* m_SideHeading = nullptr;
    CSheetCornerButton* m_Corner = nullptr;
    CSheetVScroll* m_VScroll = nullptr;
    CSheetHScroll* m_HScroll = nullptr;
    CSheetTabs* m_Tabs = nullptr;
    CSheetHintWnd* m_Hint = nullptr;
    bool m_LayoutLocked = false;
    bool m_InLayout = false;
    QPointer<QWidget> m_TrackingWindow;
    CSheetEdit* m_Edit = nullptr;
    CSheetMaskEdit* m_MaskEdit = nullptr;
    int m_Editing = 0;
    int m_EditCol = -1;
    long m_EditRow = -1;
    CSheetEditBase* m_ActiveEditor = nullptr;
    CSheetCell m_EditCell;
    QWidget* m_EditHost = nullptr;
    QPen m_HighlightPen;
    QPen m_ShadowPen;
    int m_FindOpen = 0;
    int m_FindAllColumns = 0;
    CSheetFindDialog* m_FindDialog = nullptr;
    void (*m_Sleep)(int ms) = nullptr;
    mutable bool m_ThreadWarned = false;
};
