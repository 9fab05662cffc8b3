#pragma once
// More cell types a program may register (none of the system's own grids does): a text with a
// "..." button, a caption line above the text, text scrolling on a timer, a pie chart of other
// cells, progress bars, option buttons, a sort arrow, a slider and a spin button. Lengths are
// pixels; on paper they scale with the printer (s below).

#include "sheetgrid/SheetCell.h"
#include "sheetgrid/SheetDropList.h"

#include <QFont>

#include <vector>

class QTimer;

// Codes of these types (parameters in brackets): the ellipsis button released (0), an option
// chosen (its index), the slider moved (its value); the spin buttons pressed (0).
enum SheetGaugeEvent : long
{
    GaugeChanged = 100,
    SpinUp = 16,
    SpinDown = 17,
};

class CSheetEllipsisType : public CSheetSideButtonType
{
  public:
    CSheetEllipsisType();
    const char* GetTypeName() override;
    const uint8_t* GetTypeId() override;
    int OnLeftClick(int col, long row, int down, RECT* cellRect, POINT* point) override;
    int OnDoubleClick(int col, long row, RECT* cellRect, POINT* point) override;
    int OnMouseMove(int col, long row, POINT* point, unsigned keyFlags) override;
    void Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
              int current) override;

  private:
    int m_PressedCol = -1;
    long m_PressedRow = -1;
};

class CSheetLabeledType : public CSheetCellType
{
  public:
    CSheetLabeledType();
    const char* GetTypeName() override;
    const uint8_t* GetTypeId() override;
    int AdjustEditRect(RECT* rect) override;
    void Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
              int current) override;
    void MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell) override;
    // 0 when the font was made.
    int SetLabelFont(int height, int weight, const char* face, COLORREF colour);

  private:
    int m_LabelHeight = 12;
    COLORREF m_LabelColour = 0;
    QFont m_LabelFont;
};

// The cell's type state is how far the text has moved in from the right; every period each
// visible marquee cell moves one pixel on.
class CSheetMarqueeType : public CSheetCellType
{
  public:
    CSheetMarqueeType();
    ~CSheetMarqueeType() override;
    const char* GetTypeName() override;
    const uint8_t* GetTypeId() override;
    void Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
              int current) override;
    // 1 for a period of 0 or less.
    int SetPeriod(int ms);
    int GetPeriod() const { return m_Period; }
    bool IsRunning() const;
    // One period: every visible cell of the type moves on and is painted.
    void Tick();

  private:
    QTimer* m_Timer = nullptr;
    int m_Period = 50;
};

// The cell's text names a block of cells, four numbers each ended by a line feed: first column,
// first row, last column, last row. Their numbers are the slices, their highlight back colours
// the slices' colours, from three o'clock counter-clockwise.
class CSheetPieChartType : public CSheetCellType
{
  public:
    CSheetPieChartType();
    const char* GetTypeName() override;
    const uint8_t* GetTypeId() override;
    int AdjustEditRect(RECT* rect) override;
    void Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
              int current) override;
    void MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell) override;
    // 0 to 64, else 1.
    int SetExplode(int distance);
    // The slices' end angles in degrees for the values, the last one at 360 (empty for a sum
    // of 0 or less).
    static std::vector<int> SliceEnds(const std::vector<double>& values);

  private:
    int m_KeyWidth;
    int m_Explode = 0;
};

class CSheetAdvProgressType : public CSheetCellType
{
  public:
    CSheetAdvProgressType();
    // Preset 1: three levels; 0: one green level; 255: a gradient of 100; others none.
    CSheetAdvProgressType(int interactive, int tickStep, int preset);
    const char* GetTypeName() override;
    const uint8_t* GetTypeId() override;
    int OnLeftClick(int col, long row, int down, RECT* cellRect, POINT* point) override;
    int OnDoubleClick(int col, long row, RECT* cellRect, POINT* point) override;
    int OnMouseMove(int col, long row, POINT* point, unsigned keyFlags) override;
    void Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
              int current) override;
    void MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell) override;
    // The setters answer 0, or 1 for a value refused.
    int SetLevelCount(int count);
    int SetLevelThreshold(int level, int percent);
    int SetLevelColour(int level, COLORREF colour);
    int SetTickStep(int step);
    int SetInteractive(int on);
    int SetDirection(int direction);
    int SetMargin(int margin);
    int LevelCount() const { return int(m_Thresholds.size()); }

  private:
    // The percentage of a point along the bar inside the rectangle.
    int PercentAt(const RECT& rect, const POINT& point) const;

    int m_Interactive = 1;
    int m_Dragging = 0;
    int m_DragCol = -1;
    long m_DragRow = -1;
    RECT m_DragRect{};
    std::vector<int> m_Thresholds;
    std::vector<COLORREF> m_Colours;
    int m_TickStep = 5;
    int m_Direction = 2;
    int m_Margin = 4;
};

class CSheetProgressType : public CSheetCellType
{
  public:
    const char* GetTypeName() override;
    const uint8_t* GetTypeId() override;
    void Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
              int current) override;
    void MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell) override;
};

// The options are the label's lines; the chosen one is the cell's number.
class CSheetRadioType : public CSheetCellType
{
  public:
    CSheetRadioType();
    const char* GetTypeName() override;
    const uint8_t* GetTypeId() override;
    int OnLeftClick(int col, long row, int down, RECT* cellRect, POINT* point) override;
    int OnKeyDown(int col, long row, unsigned* key) override;
    void Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
              int current) override;
    void MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell) override;

  private:
    void Choose(int col, long row, int option);

    CSheetCell m_WorkCell;
};

class CSheetSortArrowType : public CSheetCellType
{
  public:
    CSheetSortArrowType();
    const char* GetTypeName() override;
    const uint8_t* GetTypeId() override;
    void Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
              int current) override;
    void MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell) override;

  private:
    int m_ArrowWidth;
};

// A value from 0 to 100, the cell's text; dragging the thumb changes it.
class CSheetSliderType : public CSheetCellType
{
  public:
    CSheetSliderType();
    const char* GetTypeName() override;
    const uint8_t* GetTypeId() override;
    int OnLeftClick(int col, long row, int down, RECT* cellRect, POINT* point) override;
    int OnMouseMove(int col, long row, POINT* point, unsigned keyFlags) override;
    void Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
              int current) override;
    // Where the thumb's centre stands for a value in a cell (inside its border).
    static int ThumbX(const RECT& rect, int value);

  private:
    int m_Dragging = 0;
};

class CSheetSpinType : public CSheetSideButtonType
{
  public:
    CSheetSpinType();
    const char* GetTypeName() override;
    const uint8_t* GetTypeId() override;
    int OnLeftClick(int col, long row, int down, RECT* cellRect, POINT* point) override;
    int OnDoubleClick(int col, long row, RECT* cellRect, POINT* point) override;
    int OnMouseMove(int col, long row, POINT* point, unsigned keyFlags) override;
    void Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
              int current) override;

  private:
    int m_UpperPressed = 0;
    int m_LowerPressed = 0;
    int m_PressedHalf = 0; // 1 upper, 2 lower
    int m_PressedCol = -1;
    long m_PressedRow = -1;
};
