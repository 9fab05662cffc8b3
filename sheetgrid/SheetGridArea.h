#pragma once
// The cell area: the child window that shows the cells of the current sheet. It paints only the
// cells in its redraw list, each through the cell type the cell names, moves the picture by
// copying pixels when the view moves a little, draws the current cell's focus frame, and turns
// mouse, keyboard, wheel, focus, help and tool-tip events into moves of the current cell and
// into the grid's notifications. A drag with the left button extends the selection and scrolls
// the view, one pass per timer tick, accelerating with the ballistic settings.
//
// Painting happens only in paintEvent. Everything that wants cells drawn now adds them to the
// redraw list and repaints their rectangles; a paint the window system asks for (showing,
// uncovering, grabbing) adds the cells under its region itself.

#include "sheetgrid/SheetLists.h"
#include "sheetgrid/SheetTypes.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

class QTimer;
class CSheetDC;
class CSheetGrid;
struct CSheetGridState;

// A transparent layer over the cell area for the lines the headings draw while a column or row
// is sized and the marker where a dragged column will drop: inverted bars that come and go
// without repainting a cell.
class CSheetAreaOverlay : public QWidget
{
  public:
    explicit CSheetAreaOverlay(QWidget* area);
    // Shows the bar (area coordinates); an empty rectangle removes it.
    void SetBar(const RECT& rect);
    RECT Bar() const { return m_Bar; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    RECT m_Bar{-1, -1, -1, -1};
};

class CSheetGridArea : public QWidget
{
  public:
    CSheetGridArea(CSheetGrid* grid, QWidget* parent);

    void SetSheet(CSheetGridState* sheet) { m_Sheet = sheet; }
    CSheetRedrawList& RedrawList() { return m_RedrawList; }
    CSheetAreaOverlay* Overlay() const { return m_Overlay; }

    void Redraw();
    void RedrawCell(int col, long row);
    void RedrawRow(long row);
    void RedrawColumn(int col);
    void RedrawRange(int col1, long row1, int col2, long row2);
    void SkipNextFocusFrame() { m_SkipFrame = true; }
    // Brings the picture up to date after a move or scroll.
    void UpdateView();
    // Runs a drawing pass over the rectangle with the redraw list's present content.
    void PaintRect(const RECT* rect);
    int SetDoubleBuffering(int mode);
    bool HasGridFocus() const { return m_HasFocus; }
    // The modifier keys held with the key being handled (what GetKeyState tells a cell type).
    Qt::KeyboardModifiers KeyModifiers() const { return m_KeyModifiers; }
    // The cell under a point of the area, through joins; -1, -1 and an empty rectangle when none.
    void HitTest(QPoint point, int* col, long* row, RECT* rect) const;
    // The pause before the next pass of a drag that scrolls the view; -1 when none is due.
    int NextDragPass() const;
    // Number of cells drawn by drawing passes since the last reset.
    long CellsDrawn() const { return m_CellsDrawn; }
    void ResetCellsDrawn() { m_CellsDrawn = 0; }

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void DrawingPass(QPainter& painter, const QRegion& region);
    void AddRegionBlocks(const QRegion& region);
    QRegion ListedRegion() const;
    void RunPass(const QRegion& region);
    void DragPass();
    unsigned KeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) const;

    CSheetGrid* m_Grid;
    CSheetGridState* m_Sheet = nullptr;
    bool m_ButtonDown = false;
    CSheetRedrawList m_RedrawList;
    int m_DoubleBuffering = 0;
    QImage m_Buffer;
    int m_KeyRepeats = 0;
    bool m_HasFocus = false;
    Qt::KeyboardModifiers m_KeyModifiers;
    bool m_MouseHeld = false;
    bool m_SkipFrame = false;
    bool m_InOwnPass = false;
    QRegion m_OwnRegion;
    CSheetAreaOverlay* m_Overlay;
    // The drag pass: the last mouse point and key flags, repeated by a timer while the mouse
    // rests outside the cells.
    QTimer* m_DragTimer;
    QPoint m_DragPoint;
    unsigned m_DragKeys = 0;
    bool m_AtBottom = false;
    bool m_AtRight = false;
    int m_WheelRest = 0;
    // The right column and bottom row of the last pass: where the cells uncovered by a copy start.
    int m_LastRightCol = 0;
    long m_LastBottomRow = 0;
    long m_CellsDrawn = 0;
};
