#pragma once
// The grid's other child windows: the top heading (column titles) and side heading (row
// titles), the corner button where they meet, the strip of sheet tabs, the two scroll bars and
// the hint window that shows which row or column a dragged thumb stands for.
//
// The headings show heading cells (negative rows or columns) read and drawn like the cells of
// the area; they report clicks and let the operator size columns, rows and the headings with
// the mouse, and the top heading lets a column be dragged to another place.

#include "sheetgrid/SheetLists.h"
#include "sheetgrid/SheetTypes.h"

#include <QScrollBar>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class QTimer;
class CSheetDC;
class CSheetGrid;
struct CSheetGridState;

// What the headings share: the grid, the sheet, the redraw list and the sizing state.
class CSheetHeadingBase : public QWidget
{
  public:
    CSheetHeadingBase(CSheetGrid* grid, QWidget* parent, int section);
    void SetSheet(CSheetGridState* sheet) { m_Sheet = sheet; }
    // The outermost heading row (or column) takes what the others leave of the heading's
    // size; then the heading repaints.
    virtual void Redraw() = 0;
    bool IsArmed() const { return m_Armed; }
    bool IsSizing() const { return m_Sizing; }

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    virtual void DrawingPass(QPainter& painter) = 0;
    virtual void AddWholeHeading() = 0;
    // The heading cell under a point and its rectangle; 1 (and -1, -1) off the cells.
    virtual int HitTestCell(QPoint point, int* col, long* row, RECT* rect) const = 0;
    enum ClickKind
    {
        LeftClick,
        RightClick,
        DoubleClick,
    };
    // The grid's notification of a click on one of the heading's cells.
    virtual void NotifyClick(ClickKind kind, int col, long row, int down, RECT* rect, POINT* point,
                             int processed) = 0;
    // A click on a heading cell: the cell's type first, then the grid; off the cells neither
    // hears of it. The cell clicked, or -1, -1.
    void Click(ClickKind kind, QPoint at, int down, int* col = nullptr, long* row = nullptr);
    // The popup menu of a right press, shown also off the cells.
    void Popup(QPoint at);
    // Draws one heading cell through its type when the redraw list holds it; joined blocks once.
    void DrawHeadingCell(QPainter& painter, CSheetDC& dc, int col, long row, RECT rect, int selected);
    void SetCursorFor(bool rowKind);
    void TrackLine(const RECT& rect); // the sizing line over the cell area

    CSheetGrid* m_Grid;
    CSheetGridState* m_Sheet = nullptr;
    int m_Section;
    CSheetRedrawList m_RedrawList;
    bool m_Sizing = false;
    bool m_Armed = false;
    int m_SizingKind = 0; // 0 a column (or side column) border, 1 a row (or heading row) border
    int m_SizingIndex = 0;
    int m_StartSize = 0;
    int m_StartPos = 0;
    int m_StartTotal = 0;
};

class CSheetTopHeading : public CSheetHeadingBase
{
  public:
    CSheetTopHeading(CSheetGrid* grid, QWidget* parent);
    void Redraw() override;
    void UpdateView();
    int GetCellRect(int col, long row, RECT* rect) const;
    int HitTest(QPoint point, int* col, long* row, RECT* rect) const;
    int MoveSourceColumn() const { return m_MoveSource; }
    int MoveTargetColumn() const { return m_MoveTarget; }

  protected:
    void DrawingPass(QPainter& painter) override;
    void AddWholeHeading() override;
    int HitTestCell(QPoint point, int* col, long* row, RECT* rect) const override;
    void NotifyClick(ClickKind kind, int col, long row, int down, RECT* rect, POINT* point,
                     int processed) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    void Arm(QPoint point);
    void DragSize(QPoint point);
    void ReportColumnWidth(int col);
    void MoveMarker(QPoint point);
    void MoveScrollTick();

    int m_MoveSource = -1;
    int m_MoveTarget = -1;
    QTimer* m_MoveScroll;
    QPoint m_MovePoint;
};

class CSheetSideHeading : public CSheetHeadingBase
{
  public:
    CSheetSideHeading(CSheetGrid* grid, QWidget* parent);
    void Redraw() override;
    void UpdateView();
    int GetCellRect(int col, long row, RECT* rect) const;
    int HitTest(QPoint point, int* col, long* row, RECT* rect) const;

  protected:
    void DrawingPass(QPainter& painter) override;
    void AddWholeHeading() override;
    int HitTestCell(QPoint point, int* col, long* row, RECT* rect) const override;
    void NotifyClick(ClickKind kind, int col, long row, int down, RECT* rect, POINT* point,
                     int processed) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    void Arm(QPoint point);
    void DragSize(QPoint point);

    long m_LastDrawnRow = 0;
    int m_UniformRatio = 0;
};

class CSheetCornerButton : public QWidget
{
  public:
    CSheetCornerButton(CSheetGrid* grid, QWidget* parent);
    void SetSheet(CSheetGridState* sheet) { m_Sheet = sheet; }
    void Redraw() { update(); }
    void UpdateView() {}

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    CSheetGrid* m_Grid;
    CSheetGridState* m_Sheet = nullptr;
    bool m_Sizing = false;
    bool m_Armed = false;
    bool m_HeightKind = false;
    bool m_WidthKind = false;
};

class CSheetTabs : public QWidget
{
  public:
    static constexpr int kMaxTabs = 64;

    CSheetTabs(CSheetGrid* grid, QWidget* parent);
    void SetSheet(CSheetGridState* sheet) { m_Sheet = sheet; }

    int AddTab(const QString& label, long id);
    int InsertTab(int position, const QString& label, long id);
    int DeleteTab(long id);
    int SelectTab(long id);
    int GetTabCount() const { return int(m_Tabs.size()); }
    // The index of the current tab; -1 while there are no tabs (the first one added is current).
    int GetCurrentTab() const { return m_Tabs.empty() ? -1 : m_Current; }
    int SetTabTextColour(long id, COLORREF colour);
    int SetTabBackColour(long id, COLORREF colour);
    int SetSelectedTabTextColour(long id, COLORREF colour);
    int SetSelectedTabBackColour(long id, COLORREF colour);
    long GetTabId(int index) const;
    int FindTab(long id) const;
    int SetTabLabel(long id, const QString& label);
    int GetTabLabel(long id, QString* label) const;
    QString GetTabLabelAt(int index) const;
    int SetTabFont(const QFont* font);
    int TabWidth(int index) const;
    const QFont& TabFont() const { return m_Font; }
    int ScrollOffset() const { return m_Offset; }
    int HighestOffset() const { return m_HighestOffset; }
    int StripWidth() const { return m_StripWidth; }
    virtual void SetStripWidth(int width);
    virtual void Redraw() { update(); }
    // The tab scroll bar's two buttons.
    void ScrollTabs(bool right);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    struct Tab
    {
        QString Label;
        int Width = 0;
        long Id = 0;
        COLORREF Text = 0, Back = 0, SelectedText = 0, SelectedBack = 0xFFFFFF;
    };
    void NewTab(Tab& tab, const QString& label, long id) const;
    int Measure(const QString& label) const;
    void UpdateRange();
    int TabAt(int x) const;

    CSheetGrid* m_Grid;
    CSheetGridState* m_Sheet = nullptr;
    QScrollBar* m_ScrollBar;
    QFont m_TabFont;
    QFont m_Font;
    std::vector<Tab> m_Tabs;
    int m_Offset = 0;
    int m_HighestOffset = 0;
    int m_Current = 0;
    int m_StripWidth = 32;
    bool m_Edge = false;
    bool m_SizingStrip = false;
};

// What both scroll bars share: Windows scroll codes from Qt's slider actions.
class CSheetScrollBase : public QScrollBar
{
  public:
    CSheetScrollBase(CSheetGrid* grid, Qt::Orientation orientation, QWidget* parent, int section);
    void SetSheet(CSheetGridState* sheet) { m_Sheet = sheet; }
    // The scroll message: a scroll code and, for the thumb codes, the thumb's position.
    virtual void OnScroll(int code, int position) = 0;
    virtual void UpdateView() = 0;
    void Redraw() { UpdateView(); }
    // The range as Windows keeps it: the thumb's last position is max - page + 1.
    int RangeMin() const { return m_RangeMin; }
    int RangeMax() const { return m_RangeMax; }
    int Page() const { return m_Page; }
    int Position() const { return m_Position; }
    // While silent the bar follows the view without reporting OnViewScrolled.
    void SetSilent(bool silent) { m_Silent = silent; }

  protected:
    bool event(QEvent* event) override;
    void SetRange(int min, int max, int page);
    void SetPosition(int position);
    void ShowThumbHint(const std::string& text, bool vertical);

    CSheetGrid* m_Grid;
    CSheetGridState* m_Sheet = nullptr;
    int m_Section;
    int m_RangeMin = 0, m_RangeMax = 0, m_Page = 0, m_Position = 0;
    bool m_Silent = false; // a reset reports no scroll
};

class CSheetHScroll : public CSheetScrollBase
{
  public:
    CSheetHScroll(CSheetGrid* grid, QWidget* parent);
    void OnScroll(int code, int position) override;
    void UpdateView() override;
    void Forget() { m_LastHighest = m_LastLocked = -1; }
    // Range and position afresh for a new sheet, reporting no scroll.
    void Reset();

  private:
    int m_LastHighest = -1;
    int m_LastLocked = -1;
    int m_TrackedCol = 0;
};

class CSheetVScroll : public CSheetScrollBase
{
  public:
    CSheetVScroll(CSheetGrid* grid, QWidget* parent);
    void OnScroll(int code, int position) override;
    void UpdateView() override;
    void Forget() { m_LastHighest = m_LastMode = m_LastLocked = -2; }
    void Reset();
    double UnitsPerRow() const { return m_UnitsPerRow; }
    double RowsPerUnit() const { return m_RowsPerUnit; }

  private:
    double m_UnitsPerRow = 1;
    double m_RowsPerUnit = 1;
    long m_LastHighest = -2;
    int m_LastMode = -2;
    long m_LastLocked = -2;
    long m_TrackedRow = 0;
};

// A small pop-up with one line of text next to a point of the grid; it never takes the focus.
class CSheetHintWnd : public QWidget
{
  public:
    explicit CSheetHintWnd(CSheetGrid* grid);
    int SetFont(const QFont* font);
    int SetAlignment(int flags)
    {
        m_Alignment = flags;
        return 0;
    }
    int SetTextColour(COLORREF colour)
    {
        m_TextColour = colour;
        return 0;
    }
    int SetBackColour(COLORREF colour)
    {
        m_BackColour = colour;
        return 0;
    }
    int SetText(const char* text, int redraw);
    // Places the hint at (x, y) of the grid by the alignment flags, at least minWidth wide,
    // kept inside the grid, and shows it.
    int Show(int x, int y, int minWidth);
    int Hide();
    int ShowNoActivate();
    // Where Show puts the hint, in the grid's coordinates.
    RECT Placement(int x, int y, int minWidth) const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    CSheetGrid* m_Grid;
    QString m_Text;
    COLORREF m_TextColour = 0;
    COLORREF m_BackColour = 0xE0FFFF;
    int m_Alignment = 1;
    bool m_HasFont = false;
    QFont m_HintFont;
    int m_TextHeight = 0;
};
