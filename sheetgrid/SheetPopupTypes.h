#pragma once
// Cell types a program may register beside the built-in ones (none of the system's own grids
// does): text in a font fitted to the cell ("Auto Font"), cells that widen their column and
// heighten their row to fit, push buttons, a drop-down button that opens a whole sheet grid
// ("Drop down grid"), a drop-down month calendar ("Date-Time Picker"), text with font and colour
// tags ("Multi-Font") and a yellow note shown while the mouse rests on a cell ("Note").

#include "platform/core/LogFont.h"
#include "sheetgrid/SheetDropList.h"
#include "sheetgrid/SheetGrid.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

class QCalendarWidget;
class QTimer;

class CSheetAutoFontType : public CSheetCellType
{
  public:
    CSheetAutoFontType();
    const char* GetTypeName() override;
    const uint8_t* GetTypeId() override;
    void Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
              int current) override;
    // The semi-bold font of the face in the context whose text fills the width, no taller than
    // the cell; its pixel height in *height. False for a text that cannot be fitted (empty, or
    // of no width).
    static bool FitFont(CSheetDC* dc, const QString& text, int width, int cellHeight, QFont* font,
                        int* height);
};

class CSheetAutoSizeType : public CSheetCellType
{
  public:
    void Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
              int current) override;
    void OnCellWidthChanged(int col, long row, int* width) override;
    void OnCellHeightChanged(int col, long row, int* height) override;

  private:
    SIZE Measure(int col, long row);
};

// Reports 2 when pressed, 3 when released, and 1 when released on the cell it was pressed on or
// when Enter is typed; parameter 0.
class CSheetButtonType : public CSheetCellType
{
  public:
    CSheetButtonType();
    int OnLeftClick(int col, long row, int down, RECT* cellRect, POINT* point) override;
    int OnDoubleClick(int col, long row, RECT* cellRect, POINT* point) override;
    int OnKeyDown(int col, long row, unsigned* key) override;
    int OnMouseMove(int col, long row, POINT* point, unsigned keyFlags) override;
    void Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
              int current) override;
    void OnFocusLost(int col, long row, CSheetCell* cell) override;
    int IsPressed() const { return m_Pressed; }

  private:
    int m_Pressed = 0;
    int m_PressedCol = -1;
    long m_PressedRow = -1;
    RECT m_PressedRect{};
};

class CSheetDropGridType;

// The grid a "Drop down grid" cell opens: a double click or Enter takes its current cell's text,
// Escape or losing the focus closes it.
class CSheetDropGrid : public CSheetGrid
{
  public:
    CSheetDropGrid(CSheetGrid* owner, CSheetDropGridType* type);
    void Detach() { m_Type = nullptr; }
    CSheetGrid* Owner() const { return m_Owner; }

    void OnCellDoubleClick(int col, long row, RECT* cell, POINT* point, int processed) override;
    void OnGridKeyDown(unsigned* key, int processed) override;
    void OnGridKillFocus(int section, QWidget* newFocus) override;

  private:
    CSheetGrid* m_Owner;
    CSheetDropGridType* m_Type;
};

// What 100 hands the grid: where the pop-up goes (grid coordinates), the grid to fill and the
// window it lives in.
struct SheetDropGridOpen
{
    RECT Popup;
    CSheetDropGrid* Grid;
    QWidget* Window;
};

// What 102 hands the grid: the drop grid's current cell, the cell about to be stored (holding the
// chosen text already) and the drop grid.
struct SheetDropGridChoice
{
    int Col;
    long Row;
    CSheetCell* Cell;
    CSheetDropGrid* Grid;
};

// Sends 100 before it opens (0 keeps it closed), 102 with the choice (0 keeps the cell as it
// was) and 101 when it closes.
class CSheetDropGridType : public CSheetDropButtonType
{
  public:
    CSheetDropGridType();
    ~CSheetDropGridType() override;
    const char* GetTypeName() override;
    const uint8_t* GetTypeId() override;
    int OnLeftClick(int col, long row, int down, RECT* cellRect, POINT* point) override;
    void Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
              int current) override;
    void OnFocusLost(int col, long row, CSheetCell* cell) override;
    virtual void TakeGridChoice();
    virtual void CloseGrid();

    CSheetDropGrid* DropGrid() const { return m_DropGrid; }
    QWidget* Popup();
    bool IsOpen() const { return m_Open; }

  protected:
    void OpenList() override;

  private:
    void DeleteDropGrid();

    QPointer<CSheetDropGrid> m_DropGrid;
    std::unique_ptr<QWidget> m_Popup;
    bool m_Open = false;
};

// What 201 hands the grid, which may change it before the calendar shows.
struct SheetCalendarSettings
{
    int Style = 0;          // 4 week numbers, 8 no today circle, 0x10 no today
    int FirstDayOfWeek = 0; // 0 Monday .. 6 Sunday
    int ScrollStep = 1;
    int MonthsAcross = 1;
    int MonthsDown = 1;
    platform::LOGFONT Font{};
    // Background, text, month background, title text, title background, trailing text.
    COLORREF Colours[6] = {};
    double StartDate = 0; // days since 30 December 1899
    int StartStatus = 0;  // 0: a valid date
};

// What 200 hands the grid: the date chosen and its text, which the grid may change.
struct SheetChosenDate
{
    double Date = 0;
    int Status = 0;
    std::string Text;
};

// Opens a month calendar below the cell; a day clicked (or Enter, for the selected day) is
// stored in the user's short date format. A press anywhere else closes it without a change and
// still reaches what it was aimed at.
class CSheetDateTimeType : public CSheetDropButtonType
{
  public:
    CSheetDateTimeType();
    ~CSheetDateTimeType() override;
    const char* GetTypeName() override;
    const uint8_t* GetTypeId() override;
    int OnLeftClick(int col, long row, int down, RECT* cellRect, POINT* point) override;
    int OnDoubleClick(int col, long row, RECT* cellRect, POINT* point) override;
    void Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
              int current) override;
    void OnFocusLost(int col, long row, CSheetCell* cell) override;
    // The date part of a date in the user's locale, and back; false when the text is no date.
    virtual std::string FormatDate(double date);
    virtual bool ParseDate(const char* text, double* date);
    // Moves the rectangle (screen coordinates) back inside the screen's work area.
    virtual void FitCalendarOnScreen(QRect* rect);

    // The calendar while it is open (null otherwise).
    QCalendarWidget* Calendar() const { return m_Calendar; }
    // What the calendar reports; `refocus` gives the keyboard back to the grid (a press
    // elsewhere gives it to what was pressed).
    void CalendarDone(bool take, double date, bool refocus = true);

  protected:
    void OpenList() override;
    // Makes the calendar window; null when it cannot be made.
    virtual QCalendarWidget* CreateCalendar();

  private:
    QPointer<QCalendarWidget> m_Calendar;
    std::unique_ptr<QObject> m_Filter;
    int m_CalendarCol = -1;
    long m_CalendarRow = -1;
};

// Tags inside the text: "<:F,face,height,weight>" selects a font, "<:C,red,green,blue>" a text
// colour; any tag ends the font of the one before, and the character after a tag is always text.
class CSheetMultiFontType : public CSheetCellType
{
  public:
    CSheetMultiFontType();
    const char* GetTypeName() override;
    const uint8_t* GetTypeId() override;
    void Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
              int current) override;
    void MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell) override;

    // One piece of the text: a character in its font and colour.
    struct Piece
    {
        QChar Character;
        QFont Font;
        COLORREF Colour;
    };
    // The characters of a tagged text with the font and colour each is drawn in.
    static std::vector<Piece> Pieces(const QString& text, const QFont& base, COLORREF colour);
};

// The yellow note a "Note" cell shows: its label, word-wrapped, on a pale yellow ground.
class CSheetNoteEdit : public QWidget
{
  public:
    explicit CSheetNoteEdit(QWidget* parent);
    void SetText(const QString& text);
    QString Text() const { return m_Text; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void FitToText();

    QString m_Text;
    QFont m_Font;
};

class CSheetNoteType : public CSheetCellType
{
  public:
    CSheetNoteType();
    ~CSheetNoteType() override;
    const char* GetTypeName() override;
    const uint8_t* GetTypeId() override;
    int OnLeftClick(int col, long row, int down, RECT* cellRect, POINT* point) override;
    int OnMouseMove(int col, long row, POINT* point, unsigned keyFlags) override;
    void Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
              int current) override;
    void OnFocusGained(int col, long row, CSheetCell* cell) override;
    void OnFocusLost(int col, long row, CSheetCell* cell) override;
    void OnCellScrolled(int col, long row, CSheetCell* cell) override;
    // 1 unless both are at least 1.
    int SetNoteSize(int width, int height);
    CSheetNoteEdit* Note() const { return m_Note; }
    // What the hover timer does every 200 ms.
    void HoverTick();

  private:
    void HideNote();

    QPointer<CSheetNoteEdit> m_Note;
    QTimer* m_Timer = nullptr;
    int m_Width = 150;
    int m_Height = 130;
};
