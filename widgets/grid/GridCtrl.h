#pragma once
// CGridCtrl: the table of the configuration dialogs (pins, signals, limits, work offsets,
// tools). A block of fixed rows at the top and fixed columns at the left that never scroll
// holds the headings; the rest of the cells scroll. The grid owns its cells, the row heights
// and column widths, the focus cell, the selection and the scroll state; it paints its cells
// with QPainter, edits them in place, copies, cuts, pastes and drags their text, sorts, sizes,
// prints, and saves and loads them as text files. It tells its owner (a GridOwner, the dialog
// that holds it) about clicks, selection changes and edits, and emits `clicked` after every
// press and release on a cell, last of all.
//
// A row height or column width of 0 hides the row or column: it takes no pixels, and keys,
// scrolling, the clipboard and auto-sizing pass over it.

#include "platform/ui/ImageList.h"
#include "widgets/grid/GridCell.h"
#include "widgets/grid/GridTypes.h"
#include "widgets/grid/detail/CheckedFormat.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QMimeData;
class QPrinter;

namespace corvane
{

class CGridCellEdit;

class CGridCtrl : public QAbstractScrollArea
{
    Q_OBJECT

  public:
    explicit CGridCtrl(int rows = 0, int cols = 0, int fixedRows = 0, int fixedCols = 0,
                       QWidget* parent = nullptr);
    ~CGridCtrl() override;

    // ---- creation and the owner ----

    // Makes the grid a child of `parent` at `rect` with control id `id`. `style` bit 0x00800000
    // (a border) gives it a plain frame, 0x00000200 (a sunken client edge) a sunken one.
    bool Create(const QRect& rect, QWidget* parent, int id, unsigned style = 0);
    // Takes the place of a dialog's placeholder control: its parent, geometry, place in the
    // layout and object name (the control id); the placeholder is removed. The grid gets the
    // sunken edge of an attached list. False for a null placeholder or one without a parent.
    bool Attach(QWidget* placeholder);
    // The control id: the object name read as a number.
    int GetDlgCtrlID() const;
    // The owner that hears the notifications; without one set, the nearest ancestor window
    // that is a GridOwner.
    void SetOwner(GridOwner* owner) { m_Owner = owner; }
    GridOwner* GetOwner() const;

    // ---- notifications ----
    LRESULT NotifyOwner(int row, int col, int code);
    LRESULT SendCacheHint(const CellRange& range);
    LRESULT RequestDisplayInfo(GridDispInfo* info);
    // Rows scrolled per wheel notch, from the desktop (3 when it does not say).
    static int GetMouseScrollLines();

    // ---- table size (Part of rows, columns and items) ----
    int GetRowCount() const { return m_RowCount; }
    int GetColumnCount() const { return m_ColCount; }
    int GetFixedRowCount() const { return m_FixedRows; }
    int GetFixedColumnCount() const { return m_FixedCols; }
    bool SetRowCount(int rows);
    bool SetColumnCount(int cols);
    bool SetFixedRowCount(int fixedRows);
    bool SetFixedColumnCount(int fixedCols);
    // Both return the new column's or row's index, -1 on failure.
    int InsertColumn(const QString& heading, unsigned format = DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                     int col = -1);
    int InsertRow(const QString& heading, int row = -1);
    bool DeleteColumn(int col);
    bool DeleteRow(int row);
    bool DeleteNonFixedRows();
    bool DeleteAllItems();
    void FillClientWithCells();

    // ---- cells ----
    CGridCellBase* GetCell(int row, int col) const;
    bool SetCell(int row, int col, CGridCellBase* cell);
    CGridCellBase* GetDefaultCell(bool fixedRow, bool fixedCol) const;
    virtual CGridCellBase* CreateCell(int row, int col);
    virtual void DestroyCell(int row, int col);
    bool SetCellType(int row, int col, const GridCellClass* cellClass);
    bool SetDefaultCellType(const GridCellClass* cellClass);
    QSize GetCellTextExtent(int row, int col, const QString& text) const;

    // ---- cell properties (none of the setters repaints) ----
    bool SetItem(const GridItem* item);
    bool GetItem(GridItem* item) const;
    bool SetItemText(int row, int col, const QString& text);
    QString GetItemText(int row, int col) const;
    // Text made printf-style; numbers are written in the C locale whatever the user's locale,
    // so a dialog reads the cell back as the number it wrote.
    bool SetItemTextFmt(int row, int col, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // The same with the format text numbered `id` in the message library. That text is only
    // known at run time: each conversion is checked against the argument given for it, and a
    // format that does not fit its arguments sets nothing (false).
    template <class... Args> bool SetItemTextFmtID(int row, int col, unsigned id, Args... args)
    {
        return SetItemTextFmtIDChecked(row, col, id, {detail::FormatArgument(args)...});
    }
    bool SetItemData(int row, int col, LPARAM data);
    LPARAM GetItemData(int row, int col) const;
    bool SetItemImage(int row, int col, int image);
    int GetItemImage(int row, int col) const;
    bool SetItemState(int row, int col, unsigned state);
    unsigned GetItemState(int row, int col) const;
    bool SetItemFormat(int row, int col, unsigned format);
    unsigned GetItemFormat(int row, int col) const;
    bool SetItemBkColour(int row, int col, COLORREF colour = DefaultColour);
    COLORREF GetItemBkColour(int row, int col) const;
    bool SetItemTextColour(int row, int col, COLORREF colour = DefaultColour);
    COLORREF GetItemTextColour(int row, int col) const;
    bool SetItemFont(int row, int col, const platform::LOGFONT* font);
    const platform::LOGFONT* GetItemFont(int row, int col) const;
    bool IsItemEditing(int row, int col) const;
    bool IsCellEditable(int row, int col) const;
    bool IsCellEditable(const CellId& cell) const { return IsCellEditable(cell.row, cell.col); }
    bool IsCellFixed(int row, int col) const { return row < m_FixedRows || col < m_FixedCols; }
    bool IsValid(int row, int col) const
    {
        return row >= 0 && row < m_RowCount && col >= 0 && col < m_ColCount;
    }
    bool IsValid(const CellId& cell) const { return IsValid(cell.row, cell.col); }
    bool IsValid(const CellRange& range) const;
    CellId GetNextItem(CellId start, int flags) const;

    // ---- modified marks ----
    void SetModified(bool modified = true, int row = -1, int col = -1);
    bool GetModified(int row = -1, int col = -1) const;

    // ---- sizes ----
    bool SetRowHeight(int row, int height);
    bool SetColumnWidth(int col, int width);
    int GetRowHeight(int row) const;
    int GetColumnWidth(int col) const;
    int GetFixedRowHeight() const;
    int GetFixedColumnWidth() const;
    int GetTotalHeight() const;
    int GetTotalWidth() const;
    bool AutoSizeColumn(int col, unsigned style = 0, bool resetScroll = true);
    bool AutoSizeRow(int row, bool resetScroll = true);
    void AutoSizeColumns(unsigned style = 0);
    void AutoSizeRows();
    void AutoSize(unsigned style = 0);
    // Share the room left in the window among the shown columns (rows). They only grow:
    // when they need more room than the window has, they keep their sizes and the grid
    // scrolls, so no text or mark is clipped.
    void ExpandColumnsToFit(bool includeFixed = true);
    void ExpandRowsToFit(bool includeFixed = true);
    void ExpandLastColumn();
    void ExpandToFit(bool includeFixed = true);

    // ---- switches ----
    void SetListMode(bool enable = true);
    bool GetListMode() const { return m_ListMode; }
    void SetSingleRowSelection(bool single = true) { m_SingleRowSelection = single; }
    void SetSingleColSelection(bool single = true) { m_SingleColSelection = single; }
    bool GetSingleColumnSelection() const { return m_SingleColSelection; }
    bool IsSingleRowSelectionActive() const { return m_SingleRowSelection && m_ListMode; }
    void EnableSelection(bool enable = true);
    bool IsSelectable() const { return m_EnableSelection; }
    void SetFixedRowSelection(bool select) { m_FixedRowSelection = select; }
    void SetFixedColumnSelection(bool select) { m_FixedColumnSelection = select; }
    void SetRowResize(bool allow = true) { m_AllowRowResize = allow; }
    void SetColumnResize(bool allow = true) { m_AllowColumnResize = allow; }
    void SetHeaderSort(bool sort = true) { m_HeaderSort = sort; }
    bool GetHeaderSort() const { return m_HeaderSort; }
    void SetHandleTabKey(bool handle = true) { m_HandleTabKey = handle; }
    void SetEditable(bool editable = true) { m_Editable = editable; }
    bool IsEditable() const { return m_Editable; }
    void EnableDragAndDrop(bool allow = true) { m_DragAndDrop = allow; }
    void SetDoubleBuffering(bool buffer = true) { m_DoubleBuffer = buffer; }
    void EnableTitleTips(bool enable = true) { m_TitleTips = enable; }
    void SetTrackFocusCell(bool track) { m_TrackFocusCell = track; }
    bool GetTrackFocusCell() const { return m_TrackFocusCell; }
    void SetFrameFocusCell(bool frame) { m_FrameFocusCell = frame; }
    bool GetFrameFocusCell() const { return m_FrameFocusCell; }
    void SetAutoSizeStyle(unsigned style) { m_AutoSizeStyle = style; }
    unsigned GetAutoSizeStyle() const { return m_AutoSizeStyle; }
    void EnableHiddenColUnhide(bool enable = true) { m_HiddenColUnhide = enable; }
    void EnableHiddenRowUnhide(bool enable = true) { m_HiddenRowUnhide = enable; }
    void EnableColumnHide(bool enable = true) { m_AllowColHide = enable; }
    void EnableRowHide(bool enable = true) { m_AllowRowHide = enable; }
    void SetImageList(platform::ui::ImageList* images) { m_ImageList = images; }
    platform::ui::ImageList* GetImageList() const { return m_ImageList; }
    void SetGridBackColour(COLORREF colour) { m_GridBackColour = colour; }
    COLORREF GetGridBackColour() const { return m_GridBackColour; }
    void SetGridLineColour(COLORREF colour) { m_GridLineColour = colour; }
    COLORREF GetGridLineColour() const { return m_GridLineColour; }
    void SetSpareColourA(COLORREF colour) { m_SpareColourA = colour; }
    void SetSpareColourB(COLORREF colour) { m_SpareColourB = colour; }
    void SetGridLines(int lines);
    int GetGridLines() const { return m_GridLines; }
    void SetVirtualMode(bool virtualMode);
    bool GetVirtualMode() const { return m_VirtualMode; }
    void SetCallbackFunc(bool (*callback)(GridDispInfo*, LPARAM), LPARAM param)
    {
        m_VirtualCallback = callback;
        m_VirtualCallbackParam = param;
    }
    void SetPrintColour(bool colour = true) { m_PrintColour = colour; }
    bool GetPrintColour() const { return m_PrintColour; }
    void SetPrintScreenScale(bool screenScale) { m_PrintScreenScale = screenScale; }
    void SetPrintMarginInfo(int header, int footer, int left, int right, int top, int bottom, int gap);
    void GetPrintMarginInfo(int& header, int& footer, int& left, int& right, int& top, int& bottom,
                            int& gap) const;
    bool IsVertScrollBarShown() const { return m_VisibleScrollBars & 0x2; }
    bool IsHorzScrollBarShown() const { return m_VisibleScrollBars & 0x1; }

    // ---- sorting ----
    using CompareFunction = int (*)(const CGridCellBase* cell1, const CGridCellBase* cell2, LPARAM data);
    void SetSortColumn(int col);
    int GetSortColumn() const { return m_SortColumn; }
    void SetSortAscending(bool ascending) { m_SortAscending = ascending; }
    bool GetSortAscending() const { return m_SortAscending; }
    void SetCompareFunction(CompareFunction compare) { m_CompareFunction = compare; }
    bool SortByText(int col, bool ascending, LPARAM data = 0);
    bool SortItems(int col, bool ascending, LPARAM data = 0);
    bool SortItems(CompareFunction compare, int col, bool ascending, LPARAM data = 0);
    static int CompareCellText(const CGridCellBase* cell1, const CGridCellBase* cell2, LPARAM data);
    static int CompareCellNumbers(const CGridCellBase* cell1, const CGridCellBase* cell2, LPARAM data);

    // ---- layout and hit-testing ----
    CellId GetTopLeftScrollableCell(bool recalc = false);
    CellRange GetVisibleScrollableRange(RECT* area = nullptr, bool recalc = false);
    CellRange GetFullyVisibleScrollableRange(bool recalc = false);
    bool GetCellOrigin(int row, int col, POINT* origin);
    bool GetCellRect(int row, int col, RECT* rect);
    bool GetCellRangeRect(const CellRange& range, RECT* rect);
    bool GetTextRect(int row, int col, RECT* rect);
    CellId CellFromPoint(QPoint point, bool allowFixed = true);
    bool IsCellVisible(int row, int col);
    bool IsCellVisible(const CellId& cell) { return IsCellVisible(cell.row, cell.col); }
    bool IsOverRowDivider(QPoint point);
    bool IsOverColumnDivider(QPoint point);
    QPoint GetPointClicked(int row, int col, QPoint point);

    // ---- painting ----
    bool RedrawCell(int row, int col);
    bool RedrawCell(const CellId& cell) { return RedrawCell(cell.row, cell.col); }
    bool RedrawRow(int row);
    bool RedrawColumn(int col);
    bool InvalidateCellRect(int row, int col);
    bool InvalidateCellRect(const CellId& cell) { return InvalidateCellRect(cell.row, cell.col); }
    bool InvalidateCellRect(const CellRange& range);
    void Refresh();
    void SetRedraw(bool allow, bool resetScrollBars = false);

    // ---- scrolling ----
    int GetScrollPosition(int bar) const; // bar 0 horizontal, 1 vertical
    int SetScrollPosition(int bar, int pos);
    void EnableScrollBars(int bar, bool show = true); // bar 0, 1, or 3 for both
    void UpdateScrollBars();
    void EnsureVisible(int row, int col);
    void EnsureCellVisible(const CellId& cell) { EnsureVisible(cell.row, cell.col); }
    // The scroll messages' codes (left and right for the horizontal bar, up and down for the
    // vertical one).
    enum ScrollCode : int
    {
        LineUp = 0,
        LineDown = 1,
        PageUp = 2,
        PageDown = 3,
        ThumbPosition = 4, // to `trackPos`
        ThumbTrack = 5,    // to `trackPos`, while the thumb is dragged
        Top = 6,
        Bottom = 7,
        EndScroll = 8,
    };
    void OnHScroll(int code, int trackPos = 0);
    void OnVScroll(int code, int trackPos = 0);

    // ---- focus and selection ----
    CellId GetFocusCell() const { return m_FocusCell; }
    CellId SetFocusCell(CellId cell);
    CellId SetFocusCell(int row, int col) { return SetFocusCell(CellId(row, col)); }
    void SetSelectedRange(const CellRange& range, bool forceRepaint = false, bool selectCells = true);
    void SetSelectedRange(int minRow, int minCol, int maxRow, int maxCol, bool forceRepaint = false,
                          bool selectCells = true);
    void SelectAllCells();
    void SelectRows(CellId current, bool forceRepaint = false, bool selectCells = true);
    void SelectColumns(CellId current, bool forceRepaint = false, bool selectCells = true);
    void SelectCells(CellId current, bool forceRepaint = false, bool selectCells = true);
    void ResetSelectedRange();
    CellRange GetSelectedCellRange() const;
    CellRange GetCellRange() const { return CellRange(0, 0, m_RowCount - 1, m_ColCount - 1); }
    bool IsCellSelected(int row, int col) const;
    bool IsCellSelected(const CellId& cell) const { return IsCellSelected(cell.row, cell.col); }
    int GetSelectedCount() const { return int(m_SelectedCells.size()); }
    virtual void OnSelecting(const CellId& cell);

    // ---- keyboard ----
    // A key press as a Windows virtual-key code with the Shift and Ctrl state of its event.
    void OnKeyDown(unsigned key, bool shift, bool control);
    // A typed character (the character messages of Windows) with the Ctrl state.
    void OnChar(unsigned ch, bool control);

    // ---- clipboard, commits and drag and drop ----
    void CommitCellText(int row, int col, const QString& text);
    void ClearCellRange(const CellRange& range);
    virtual void CutSelectedText();
    // The selected block as clipboard text: fields split by tabs, rows by line feeds; null when
    // nothing is selected.
    virtual std::unique_ptr<QMimeData> CopyTextFromGrid();
    virtual bool PasteTextToGrid(CellId topLeft, const QMimeData* data);
    virtual void OnBeginDrag();
    virtual Qt::DropAction OnDragEnter(const QMimeData* data, bool control, QPoint point);
    virtual Qt::DropAction OnDragOver(const QMimeData* data, bool control, QPoint point);
    virtual void OnDragLeave();
    virtual bool OnDrop(const QMimeData* data, Qt::DropAction action, QPoint point);
    virtual void OnEditCut();
    virtual void OnEditCopy();
    virtual void OnEditPaste();
    virtual void OnEditSelectAll();
    // Whether each edit command can run now (for menus and tool bars).
    bool CanCopy() const;
    bool CanCut() const;
    bool CanPaste() const;
    bool CanSelectAll() const { return m_EnableSelection; }

    // ---- in-place editing ----
    virtual void OnEditCell(int row, int col, QPoint point, unsigned firstChar);
    virtual void OnEndEditCell(int row, int col, const QString& text);
    virtual bool ValidateEdit(int row, int col, const QString& text);
    virtual void EndEditing();
    // The end-of-edit record of an in-place editor (id 8): commits the text and, for Tab and
    // the movement keys, moves on and opens the next cell.
    void OnEndInPlaceEdit(const GridDispInfo& info, bool shift, bool control);

    // ---- mouse ----
    virtual void OnFixedRowClick(CellId& cell);
    virtual void OnFixedColumnClick(CellId& cell);
    MouseMode GetMouseMode() const { return m_MouseMode; }
    int GetResizeCaptureRange() const { return m_ResizeCaptureRange; }

    // ---- printing ----
    // Prints the grid on `printer`, or, without one, on the printer the operator picks in the
    // print prompt (a cancelled prompt prints nothing).
    void Print(QPrinter* printer = nullptr);
    int GetPrintPageCount() const { return m_PrintPageCount; }

    // ---- text files and the drag image ----
    bool Save(const QString& fileName, char separator = ',');
    bool Load(const QString& fileName, char separator = ',');
    // The focus cell drawn for a drag image (the default background transparent); null
    // without a focus cell on screen.
    virtual std::unique_ptr<platform::ui::ImageList> CreateDragImage(QPoint* hotSpot);

  signals:
    // A press and release on a cell: sent after everything else the release did, through the
    // event queue, as Windows posts its click command.
    void clicked(int controlId);

  protected:
    // ---- painting ----
    virtual void OnDraw(QPainter* painter, const RECT& clip);
    void EraseBkgnd(QPainter* painter, const RECT& clip);

    // ---- printing, page by page ----
    // One print run: the page layout in the grid's own units (screen pixels), mapped onto the
    // printable area of the paper.
    struct PrintJob
    {
        QFont font;              // the printer font: Arial, 10 units high
        QSize charSize;          // its average character width and line height
        QSize paperSize;         // the printable area, device pixels
        QSize logicalPageSize;   // the page in the grid's units
        int pageWidth = 0;       // room for the scrollable columns on one page
        int pageHeight = 0;      // room for the scrollable rows on one page
        int currentPrintRow = 0; // the page's first scrollable row
        int currentPrintCol = 0; // the page's first scrollable column
        int pageCount = 1;
        int columnPageCount = 1; // pages one band of rows takes side by side
        int currentPage = 1;
        int maxPage = 1;
        QPoint windowOrg; // the logical point at the paper's top-left
        RECT drawRect;    // where the header or footer goes
    };
    void SetPrintOrigin(QPainter* painter, const PrintJob& job);
    virtual void OnBeginPrinting(QPainter* painter, QPrinter* printer, PrintJob& job);
    virtual void OnPrint(QPainter* painter, PrintJob& job);
    virtual void OnEndPrinting(QPainter* painter, PrintJob& job);
    virtual void PrintColumnHeadings(QPainter* painter, PrintJob& job);
    virtual void PrintFixedRowCells(int startColumn, int stopColumn, int& row, RECT& rect, QPainter* painter,
                                    bool& first, PrintJob& job);
    virtual void PrintRowButtons(QPainter* painter, PrintJob& job);
    virtual void PrintHeader(QPainter* painter, PrintJob& job);
    virtual void PrintFooter(QPainter* painter, PrintJob& job);

    // The modal drag loop; returns what the drop did. A grid that stands in for a desktop drag
    // (in tests) overrides it.
    virtual Qt::DropAction DoDragDrop(std::unique_ptr<QMimeData> data);

    // ---- Qt events ----
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void changeEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private:
    friend class CGridCellEdit;

    // Mouse handlers in Windows' terms; flags carry MK_SHIFT (4) and MK_CONTROL (8).
    void OnMouseMove(unsigned flags, QPoint point);
    void OnLButtonDown(unsigned flags, QPoint point);
    void OnLButtonUp(unsigned flags, QPoint point);
    void OnLButtonDblClk(unsigned flags, QPoint point);
    void OnRButtonUp(unsigned flags, QPoint point);
    void OnTimer();
    void OnCaptureChanged();
    void OnSysColorChange();
    void OnSetFont();
    void UpdateCursor();
    void StartSizing(bool columns, QPoint point);
    bool DividerCheck(QPoint point);
    bool InTextArea(const CellId& cell, QPoint point);

    // Stores a changed text if the cell's validation and the owner accept it, else puts the old
    // one back. False when the grid went away while the owner was asked.
    bool StoreAskedText(int row, int col, const QString& text);
    void SetupDefaultCells();
    void ScrollBarAction(int bar, int action);
    // Ends an open edit from the event loop, just after the event being handled: the owner
    // hearing the edited text may delete the grid, which must not happen while the toolkit is
    // still sizing it or one of its scroll bars is still handling a click.
    void EndEditingLater();
    // Scrolls as the scroll message `code` asks, ending any open edit first (or, with
    // `endEditingLater`, just after).
    void ScrollBy(int bar, int code, int trackPos, bool endEditingLater = false);
    void InvalidateScrollArea(int bar);
    void SendScroll(int bar, int code) { ScrollBy(bar, code, 0); }
    bool CellRectFromOrigin(int row, int col, RECT* rect);
    void DrawGridLines(QPainter* painter, const CellRange& visible, const RECT& covered);
    bool DrawFixedOrScrollable(QPainter* painter, int row, int col, const RECT& rect);
    void MarkTopLeftStale() { m_TopLeftCache.row = -1; }
    void SetCellSelected(int row, int col, bool selected, bool forceRepaint, bool haveRange,
                         const CellRange& visible);
    bool SetRowOrColumnCount(bool rows, int n);
    bool SetFixedCount(bool rows, int n);
    bool DeleteRowOrColumn(bool rows, int index);
    int InsertRowOrColumn(bool rows, const QString& heading, unsigned format, int index);
    void ExpandToFit(bool rows, bool includeFixed);
    void SwapRows(int a, int b);
    bool SortRange(CompareFunction compare, int col, bool ascending, LPARAM data, int low, int high);
    QString SelectedText(const CellRange& range) const;

    bool SetItemTextFmtIDChecked(int row, int col, unsigned id,
                                 std::initializer_list<detail::FormatValue> args);

    // The selection maps' key: the row in the low half, the column in the high half.
    static uint64_t CellKey(int row, int col)
    {
        return uint64_t(uint32_t(row)) | (uint64_t(uint32_t(col)) << 32);
    }

    // ---- data ----
    GridOwner* m_Owner = nullptr;
    COLORREF m_GridBackColour = 0;
    COLORREF m_GridLineColour = 0xC0C0C0;
    COLORREF m_SysWindowText = 0, m_SysWindow = 0, m_SysButtonFace = 0, m_SysButtonShadow = 0;
    COLORREF m_SpareColourA = DefaultColour, m_SpareColourB = DefaultColour;
    bool m_VirtualMode = false;
    bool (*m_VirtualCallback)(GridDispInfo*, LPARAM) = nullptr;
    LPARAM m_VirtualCallbackParam = 0;
    int m_GridLines = 3;
    bool m_Editable = true;
    bool m_Modified = false;
    bool m_DragAndDrop = false;
    bool m_ListMode = false;
    bool m_SingleRowSelection = false;
    bool m_SingleColSelection = false;
    bool m_AllowDraw = true;
    bool m_EnableSelection = true;
    bool m_FixedRowSelection = true;
    bool m_FixedColumnSelection = true;
    bool m_HeaderSort = false;
    bool m_HandleTabKey = true;
    bool m_DoubleBuffer = true;
    bool m_TitleTips = true;
    unsigned m_VisibleScrollBars = 0;
    bool m_PrintScreenScale = false;
    bool m_HiddenColUnhide = true, m_HiddenRowUnhide = true;
    bool m_AllowColHide = true, m_AllowRowHide = true;
    bool m_TrackFocusCell = true;
    bool m_FrameFocusCell = true;
    unsigned m_AutoSizeStyle = 3;
    int m_RowCount = 0, m_FixedRows = 0, m_ColCount = 0, m_FixedCols = 0;
    std::vector<int> m_RowHeights, m_ColWidths;
    int m_VScrollMax = 0, m_HScrollMax = 0;
    const GridCellClass* m_DefaultCellClass = nullptr;
    CGridDefaultCell m_DefaultCell, m_DefaultCellFixedCol, m_DefaultCellFixedRow, m_DefaultCellCorner;
    platform::ui::ImageList* m_ImageList = nullptr;
    std::vector<std::vector<CGridCellBase*>> m_Rows;
    MouseMode m_MouseMode = MouseIdle;
    bool m_LeftButtonDown = false, m_RightButtonDown = false;
    QPoint m_LastMousePoint, m_LeftClickDownPoint, m_CursorPoint;
    CellId m_LeftClickDownCell, m_SelectionStartCell, m_FocusCell, m_TopLeftCache;
    QTimer m_AutoScrollTimer;
    int m_AutoScrollInterval = 25;
    int m_ResizeCaptureRange = 3;
    bool m_AllowRowResize = true, m_AllowColumnResize = true;
    int m_WheelScrollLines = 3;
    std::unordered_map<uint64_t, CellId> m_SelectedCells, m_PreviousSelection;
    CellId m_LastDragOverCell;
    bool m_SortAscending = true;
    int m_SortColumn = -1;
    CompareFunction m_CompareFunction = nullptr;
    bool m_PrintColour = true;
    int m_HeaderHeight = 2, m_FooterHeight = 2, m_LeftMargin = 4, m_RightMargin = 4, m_TopMargin = 1,
        m_BottomMargin = 1, m_Gap = 1;
    int m_PrintPageCount = 0;
    // The sizing divider's clamp (instead of confining the cursor) and the tracking line.
    int m_SizingMin = 0, m_SizingMax = 0, m_TrackLine = -1;
    bool m_InScrollHandler = false;
    bool m_BeingDeleted = false;
    bool m_InSize = false;
    QPointer<CGridCellEdit> m_Editor;
};

} // namespace corvane
