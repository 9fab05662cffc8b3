// The auto-font, auto-size, push-button, drop-down grid, date-picker, multi-font and note cell
// types.
#include "sheetgrid/SheetPopupTypes.h"

#include "platform/core/UserLocale.h"
#include "platform/ui/DeviceContext.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/KeyCodes.h"
#include "platform/ui/SystemColours.h"
#include "sheetgrid/SheetDC.h"
#include "sheetgrid/SheetGridArea.h"
#include "sheetgrid/SheetGridParts.h"
#include "sheetgrid/detail/TypeDrawing.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCursor>
#include <QDate>
#include <QKeyEvent>
#include <QPainter>
#include <QPolygon>
#include <QTextCharFormat>
#include <QTimer>

#include <algorithm>
#include <cmath>

using sheetgrid::detail::ToQRect;

namespace ui = platform::ui;
using sheetgrid::detail::Inside;
using sheetgrid::detail::Truncate;

namespace
{
// Each type's identifier; nothing compares them.
const uint8_t kAutoFontId[16] = {0x52, 0x7c, 0x13, 0xa0, 0x4e, 0x61, 0x4b, 0x9d,
                                 0x80, 0x2f, 0x35, 0xd1, 0x6e, 0x0b, 0xc4, 0x01};
const uint8_t kDropGridId[16] = {0x52, 0x7c, 0x13, 0xa0, 0x4e, 0x61, 0x4b, 0x9d,
                                 0x80, 0x2f, 0x35, 0xd1, 0x6e, 0x0b, 0xc4, 0x02};
const uint8_t kDateTimeId[16] = {0x52, 0x7c, 0x13, 0xa0, 0x4e, 0x61, 0x4b, 0x9d,
                                 0x80, 0x2f, 0x35, 0xd1, 0x6e, 0x0b, 0xc4, 0x03};
const uint8_t kMultiFontId[16] = {0x52, 0x7c, 0x13, 0xa0, 0x4e, 0x61, 0x4b, 0x9d,
                                  0x80, 0x2f, 0x35, 0xd1, 0x6e, 0x0b, 0xc4, 0x04};
const uint8_t kNoteId[16] = {0x52, 0x7c, 0x13, 0xa0, 0x4e, 0x61, 0x4b, 0x9d,
                             0x80, 0x2f, 0x35, 0xd1, 0x6e, 0x0b, 0xc4, 0x05};

// The control id of the drop grid and of the note window.
constexpr int kDropGridControl = 0x363118;
constexpr int kNoteWindowId = 300;
// The timer of the note, and its period.
constexpr int kNoteTimerMs = 200;
// The one cell whose note is shown, in screen coordinates.
RECT g_NoteRect{};

// Hands GetCellRect the addresses of its own copies of col and row, so the caller's values stay as
// they are. The result is in the coordinates of the cell area; a window placed elsewhere needs it
// mapped through Area() first.
RECT CellRect(CSheetGrid* grid, int col, long row)
{
    RECT r{};
    grid->GetCellRect(&col, &row, &r);
    return r;
}

// A font of the face with a pixel height and weight.
QFont MakeFont(const QString& face, int height, int weight)
{
    QFont font(face);
    // QFont takes only pixel sizes above zero and weights from 1 to 1000, so both are forced into
    // range; the values can come straight from a tag in a cell's text.
    font.setPixelSize(std::max(1, height));
    font.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    return font;
}

// The leading decimal number of a text (C's atoi); the default when there is none.
int LeadingInt(const QString& text, int fallback)
{
    const QString t = text.trimmed();
    int i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    if (i >= t.size() || !t[i].isDigit()) return fallback;
    // The cap after each digit keeps a long run of digits from overflowing. "12px" gives 12 and
    // "-7" gives -7, while "px" or a lone sign has already returned the fallback.
    long long v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
        v = std::min<long long>(v * 10 + (t[i].unicode() - '0'), 1000000);
    return int(t.startsWith('-') ? -v : v);
}

// Brings the keyboard back to a grid's cells.
void FocusCells(CSheetGrid* grid)
{
    if (!grid) return;
    // The popups are windows of their own, so the grid's window has to be active again before
    // focus on the cell area brings the keys back.
    grid->window()->activateWindow();
    grid->Area()->setFocus(Qt::OtherFocusReason);
}
} // namespace

// ---- "Auto Font" ----

CSheetAutoFontType::CSheetAutoFontType()
{
    m_MayOverflow = 0;
}

const char* CSheetAutoFontType::GetTypeName()
{
    return "Auto Font";
}

const uint8_t* CSheetAutoFontType::GetTypeId()
{
    return kAutoFontId;
}

// Measures the dc's face at weight 600 and narrows the height down in steps. It returns false,
// with font and height untouched, for an empty text, a width of zero or less, or a text that
// measures to no width.
bool CSheetAutoFontType::FitFont(CSheetDC* dc, const QString& text, int width, int cellHeight, QFont* font,
                                 int* height)
{
    if (text.isEmpty() || width <= 0) return false;
    const QString face = dc->GetFont().family();
    auto widthAt = [&](int h)
    {
        const QFontMetrics metrics(MakeFont(face, h, 600));
        return SIZE{metrics.horizontalAdvance(text), metrics.height()};
    };
    // 1-2: a first guess from the width per character, then from the measured proportions.
    int h = std::max(1, width / int(text.size()));
    // For a width of 100 and 5 characters the first guess is 20 and becomes 30. If the text then
    // measures 80 by 36, the second guess is 100 * 36 / 80 = 45.
    h += h / 2;
    SIZE m = widthAt(h);
    if (m.cx <= 0) return false;
    h = std::max(1, Truncate(double(width) * double(m.cy) / double(m.cx)));
    m = widthAt(h);
    // 3-4: one pixel at a time to the largest font that fits.
    if (m.cx < width)
    {
        // Stops at the first height whose text reaches the width, hence the step back after it.
        // The limit of 500 ends the search for a short text in a very wide cell.
        while (m.cx < width && h < 500)
            m = widthAt(++h);
        --h;
    }
    else if (m.cx > width)
    {
        while (m.cx > width && h >= 2)
            m = widthAt(--h);
        h = std::max(1, h - 1);
    }
    // 5: no taller than the cell.
    if (h > cellHeight) h = std::max(cellHeight, 2);
    *font = MakeFont(face, h, 600);
    if (height) *height = h;
    return true;
}

void CSheetAutoFontType::Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
                              int current)
{
    if (!dc || !rect || !cell) return;
    RECT inner = *rect;
    DrawBorder(dc, rect, &inner, cell);
    QFont saved = dc->GetFont();
    if (cell->GetFont()) dc->SelectFont(*cell->GetFont());
    CSheetCell shown(*cell);
    // A text gets the font that fills the cell; an empty one, or one of no width, is drawn plainly.
    const char* text = cell->FormattedText();
    const int margin = m_Grid ? m_Grid->Sheet()->CellTextMargin : 4;
    QFont fitted;
    if (text && *text &&
        FitFont(dc, QString::fromUtf8(text), inner.right - inner.left - Truncate(margin * PrinterScale(dc)),
                inner.bottom - inner.top, &fitted, nullptr))
    {
        dc->SelectFont(fitted);
        // The copy gives up its own font so that it does not compete with the fitted one selected
        // in the dc; the caller's cell keeps its font.
        shown.ClearProperties(PropFont);
    }
    DrawCellText(dc, &inner, 0, col, row, &shown, selected, current);
    dc->SelectFont(saved);
}

// ---- Auto size ----

SIZE CSheetAutoSizeType::Measure(int col, long row)
{
    SIZE size{m_Grid->GetColumnWidth(col), m_Grid->GetRowHeight(row)};
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter painter(&scratch);
    painter.setFont(m_Grid->Sheet()->DefaultFont ? *m_Grid->Sheet()->DefaultFont : m_Grid->font());
    CSheetDC dc(painter);
    CSheetCell cell;
    m_Grid->GetCell(col, row, &cell);
    MeasureCell(&dc, &size, &cell);
    return size;
}

// A cell that fits is drawn at once. One that does not is left undrawn: a queued call enlarges the
// column or row, and its RedrawAll has the cell drawn again with enough room. Printing and
// negative indices skip the measuring and use the rectangle as given.
void CSheetAutoSizeType::Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
                              int current)
{
    if (!dc || !rect || !cell || !m_Grid || col < 0 || row < 0 || dc->IsPrinting())
        return CSheetCellType::Draw(dc, rect, col, row, cell, selected, current);
    SIZE size{rect->right - rect->left, rect->bottom - rect->top};
    MeasureCell(dc, &size, cell);
    const bool wider = m_Grid->GetColumnWidth(col) < size.cx;
    const bool taller = m_Grid->GetRowHeight(row) < size.cy;
    if (!wider && !taller) return CSheetCellType::Draw(dc, rect, col, row, cell, selected, current);
    // The column or row grows first (after this drawing pass), and the cell is drawn then.
    QPointer<CSheetGrid> grid(m_Grid);
    QTimer::singleShot(0, m_Grid,
                       [grid, col, row, size, wider, taller]
                       {
                           if (!grid) return;
                           // Sizes are checked again because several cells of one column may have
                           // queued a call in the same pass. With requests for 80 and then 60, the
                           // second finds 80 and does not shrink the column.
                           if (wider && grid->GetColumnWidth(col) < size.cx)
                               grid->SetColumnWidth(col, size.cx);
                           if (taller && grid->GetRowHeight(row) < size.cy) grid->SetRowHeight(row, size.cy);
                           grid->RedrawAll();
                       });
}

// Raises the proposed width to what the cell needs but does not lower it: with a measured 65, a
// proposal of 40 becomes 65 and one of 90 stays.
void CSheetAutoSizeType::OnCellWidthChanged(int col, long row, int* width)
{
    if (!m_Grid || !width) return;
    *width = std::max(*width, int(Measure(col, row).cx));
}

void CSheetAutoSizeType::OnCellHeightChanged(int col, long row, int* height)
{
    if (!m_Grid || !height) return;
    *height = std::max(*height, int(Measure(col, row).cy));
}

// ---- Push button ----

CSheetButtonType::CSheetButtonType()
{
    m_MayOverflow = 0;
}

// A press sends code 2, a release code 3, and a release that completes a click also sends 1. The
// click needs m_Pressed still set and the release in the pressed cell, so OnMouseMove cancels it
// by clearing m_Pressed when the mouse is dragged off the button.
int CSheetButtonType::OnLeftClick(int col, long row, int down, RECT* cellRect, POINT*)
{
    if (!m_Grid) return 0;
    if (down)
    {
        NotifyGrid(m_TypeIndex, col, row, 2, 0);
        m_Pressed = 1;
        m_PressedCol = col;
        m_PressedRow = row;
        if (cellRect) m_PressedRect = *cellRect;
        m_Grid->RepaintCell(col, row);
        return 1;
    }
    NotifyGrid(m_TypeIndex, col, row, 3, 0);
    if (m_Pressed && col == m_PressedCol && row == m_PressedRow) NotifyGrid(m_TypeIndex, col, row, 1, 0);
    m_Pressed = 0;
    m_Grid->RepaintCell(col, row);
    return 1;
}

int CSheetButtonType::OnDoubleClick(int col, long row, RECT* cellRect, POINT* point)
{
    // The second press of a quick pair counts as an ordinary press, so its release can make
    // another click.
    return OnLeftClick(col, row, 1, cellRect, point);
}

int CSheetButtonType::OnKeyDown(int col, long row, unsigned* key)
{
    if (!key || *key != ui::VK_RETURN) return 0;
    NotifyGrid(m_TypeIndex, col, row, 1, 0);
    return 1;
}

int CSheetButtonType::OnMouseMove(int, long, POINT* point, unsigned keyFlags)
{
    if (!(keyFlags & MK_LBUTTON) || !point) return 0;
    // Pressed while the held mouse is over the button it went down on.
    const int inside = Inside(m_PressedRect, *point) ? 1 : 0;
    if (inside != m_Pressed && m_Grid)
    {
        m_Pressed = inside;
        m_Grid->RepaintCell(m_PressedCol, m_PressedRow);
    }
    return inside;
}

void CSheetButtonType::OnFocusLost(int, long, CSheetCell*)
{
    // A release that arrives after the focus has gone then sends 3 but no click.
    m_Pressed = 0;
}

void CSheetButtonType::Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
                            int current)
{
    if (!dc || !rect || !cell) return;
    // Only this copy gets the raised or sunken border, so the cell's own border setting survives
    // the drawing.
    CSheetCell frame(*cell);
    frame.SetBorder(short(m_Pressed && current ? BorderSunken : BorderRaised));
    RECT inner = *rect;
    DrawBorder(dc, rect, &inner, &frame);
    DrawCellText(dc, &inner, 0, col, row, cell, selected, current);
    // Style 0x10: the current button has no focus frame.
    if (current && (cell->GetCellTypeStyle() & 0x10) && m_Grid) m_Grid->SkipNextFocusFrame();
}

// ---- "Drop down grid" ----

CSheetDropGrid::CSheetDropGrid(CSheetGrid* owner, CSheetDropGridType* type) : m_Owner(owner), m_Type(type)
{
    setObjectName(QString::number(kDropGridControl));
}

void CSheetDropGrid::OnCellDoubleClick(int, long, RECT*, POINT*, int)
{
    if (!m_Type) return;
    // The choice has to be taken before closing, because CloseGrid gives up the drop grid and
    // forgets the cell. The pointer is copied so that neither call depends on a member that
    // closing may change.
    CSheetDropGridType* type = m_Type;
    type->TakeGridChoice();
    type->CloseGrid();
}

void CSheetDropGrid::OnGridKeyDown(unsigned* key, int)
{
    if (!m_Type || !key) return;
    CSheetDropGridType* type = m_Type;
    if (*key == ui::VK_RETURN) type->TakeGridChoice();
    if (*key == ui::VK_RETURN || *key == ui::VK_ESCAPE) type->CloseGrid();
}

void CSheetDropGrid::OnGridKillFocus(int, QWidget* newFocus)
{
    // Losing the focus to anything outside the drop grid closes it.
    if (!m_Type || (newFocus && (newFocus == this || isAncestorOf(newFocus)))) return;
    m_Type->CloseGrid();
}

CSheetDropGridType::CSheetDropGridType() = default;

CSheetDropGridType::~CSheetDropGridType()
{
    if (m_DropGrid)
    {
        m_DropGrid->Detach();
        delete m_DropGrid.data();
    }
}

const char* CSheetDropGridType::GetTypeName()
{
    return "Drop down grid";
}

const uint8_t* CSheetDropGridType::GetTypeId()
{
    return kDropGridId;
}

QWidget* CSheetDropGridType::Popup()
{
    if (!m_Popup) m_Popup = MakeTopMostPopup();
    return m_Popup.get();
}

int CSheetDropGridType::OnLeftClick(int col, long row, int down, RECT* cellRect, POINT* point)
{
    // A press left of the button is not handled: with a right edge of 200 and a 16 pixel button, x
    // must be 185 or more. A press on the button closes an open grid or opens one for this cell.
    // The release is ignored while the grid is open, so m_ButtonPressed stays set until CloseGrid.
    if (!m_Grid || !cellRect || !point) return 0;
    if (!down)
    {
        if (!m_ButtonPressed || m_Open) return 0;
        m_ButtonPressed = 0;
        m_Grid->RepaintCell(col, row);
        return 1;
    }
    if (point->x <= cellRect->right - m_ButtonWidth) return 0;
    if (m_Open)
    {
        CloseGrid();
        return 0;
    }
    m_ButtonRect = *cellRect;
    m_ButtonRect.left = cellRect->right - m_ButtonWidth;
    m_ListCol = col;
    m_ListRow = row;
    OpenList();
    return 1;
}

void CSheetDropGridType::DeleteDropGrid()
{
    if (!m_DropGrid) return;
    // The member is cleared first, so calls that come back meanwhile find no drop grid. Deletion
    // waits for the event loop because this can run inside one of the grid's own handlers, such as
    // a double click.
    CSheetDropGrid* grid = m_DropGrid;
    m_DropGrid = nullptr;
    grid->Detach();
    grid->hide();
    grid->deleteLater();
}

void CSheetDropGridType::OpenList()
{
    if (!m_Grid || m_Open) return;
    const int col = m_ListCol;
    const long row = m_ListRow;
    // 1-2: 100 x 100 below the cell, in the grid's coordinates, kept inside the grid.
    const RECT cell = CellRect(m_Grid, col, row);
    const QPoint corner = m_Grid->Area()->mapTo(m_Grid, QPoint(cell.left, cell.bottom));
    QRect popup(corner, QSize(100, 100));
    CSheetCell read;
    m_Grid->GetCell(col, row, &read);
    // Style bit 2 lets the popup reach outside the grid. Otherwise it is pushed in, top and left
    // last, so in a grid smaller than the popup the top-left corner stays inside and the far side
    // sticks out.
    if (!(read.GetCellTypeStyle() & 2))
    {
        const QRect bounds = m_Grid->rect();
        if (popup.bottom() > bounds.bottom()) popup.moveBottom(bounds.bottom());
        if (popup.right() > bounds.right()) popup.moveRight(bounds.right());
        if (popup.top() < 0) popup.moveTop(0);
        if (popup.left() < 0) popup.moveLeft(0);
    }
    // 3-4: a new drop grid, which the owner fills and may refuse to show.
    DeleteDropGrid();
    QWidget* window = Popup();
    auto* grid = new CSheetDropGrid(m_Grid, this);
    grid->setParent(window);
    m_DropGrid = grid;
    const RECT place{0, 0, popup.width(), popup.height()};
    grid->CreateGrid(0, &place, window, unsigned(kDropGridControl));
    // QRect's right and bottom are the last pixel inside, those of a RECT are one beyond: a popup
    // at 10 with a width of 100 has right() 109 and is passed as 110.
    SheetDropGridOpen open{{popup.left(), popup.top(), popup.right() + 1, popup.bottom() + 1}, grid, window};
    // The owner fills the grid through this structure and may move or resize the popup, as the
    // rectangle is read back below. A zero answer leaves the grid hidden and m_Open false; the
    // next opening deletes it before making a new one.
    if (!NotifyGrid(m_TypeIndex, col, row, 100, std::intptr_t(&open))) return;
    // 5: on the screen, the drop grid filling its window, with the focus.
    QRect screen(m_Grid->mapToGlobal(QPoint(open.Popup.left, open.Popup.top)),
                 QSize(open.Popup.right - open.Popup.left, open.Popup.bottom - open.Popup.top));
    KeepOnScreen(&screen, m_Grid);
    window->setGeometry(screen);
    grid->setGeometry(window->rect());
    grid->AdjustComponentSizes();
    window->show();
    window->raise();
    window->activateWindow();
    // m_Open is set before the focus moves and m_ButtonPressed after it. OnFocusLost closes the
    // grid when m_ButtonPressed is set, so setting it earlier could let the move of focus into the
    // drop grid close it at once.
    m_Open = true;
    grid->setFocus(Qt::OtherFocusReason);
    m_ButtonPressed = 1;
    m_Grid->RepaintCell(col, row);
}

void CSheetDropGridType::TakeGridChoice()
{
    if (!m_Grid || !m_DropGrid) return;
    const int col = m_ListCol;
    const long row = m_ListRow;
    CSheetCell cell;
    if (!CellWritable(col, row, &cell)) return;
    std::string text;
    const int dropCol = m_DropGrid->GetCurrentColumn();
    const long dropRow = m_DropGrid->GetCurrentRow();
    m_DropGrid->GetCellText(dropCol, dropRow, text);
    cell.AssignText(text.c_str());
    // The handler gets the cell by pointer and can alter what will be stored, or answer 0 to store
    // nothing. The check that follows reads into a separate cell, so those changes are not
    // overwritten.
    SheetDropGridChoice choice{dropCol, dropRow, &cell, m_DropGrid};
    if (!NotifyGrid(m_TypeIndex, col, row, 102, std::intptr_t(&choice))) return;
    // The notification may have changed the table: never into a cell gone or locked.
    CSheetCell now;
    if (!CellWritable(col, row, &now)) return;
    m_Grid->WriteCell(col, row, &cell);
}

void CSheetDropGridType::CloseGrid()
{
    if (!m_Open) return;
    // Cleared before anything else, because hiding the popup takes the focus away and can lead
    // through OnGridKillFocus back here; the second call then returns at once.
    m_Open = false;
    const int col = m_ListCol;
    const long row = m_ListRow;
    if (m_Popup) m_Popup->hide();
    // Sent while the drop grid still exists, so a handler can read from it one last time.
    NotifyGrid(m_TypeIndex, col, row, 101, 0);
    DeleteDropGrid();
    m_ButtonPressed = 0;
    m_ListCol = -1;
    m_ListRow = -1;
    if (!m_Grid) return;
    m_Grid->RedrawAll();
    FocusCells(m_Grid);
}

void CSheetDropGridType::OnFocusLost(int, long, CSheetCell*)
{
    if (m_ButtonPressed) CloseGrid();
}

void CSheetDropGridType::Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
                              int current)
{
    if (!dc || !rect || !cell) return;
    // Style bit 0x200 shows the button on the current cell only; elsewhere the cell is drawn as an
    // ordinary one.
    if ((cell->GetCellTypeStyle() & 0x200) && !current)
        return CSheetCellType::Draw(dc, rect, col, row, cell, selected, 0);
    // The text over the whole cell, then the button at its right end.
    RECT inner = *rect;
    DrawBorder(dc, rect, &inner, cell);
    RECT text = inner;
    DrawCellText(dc, &text, 0, col, row, cell, selected, current);
    // Sunken while the drop grid is open for this cell.
    DrawButton(dc, &inner, m_Open && col == m_ListCol && row == m_ListRow, 0, 1.0, false);
}

// ---- "Date-Time Picker" ----

namespace
{
// Watches the whole program while the calendar is open: a press elsewhere closes it and goes on
// to its target, Escape closes it, Enter takes the selected day, other keys reach only it.
class CalendarWatch : public QObject
{
  public:
    CalendarWatch(CSheetDateTimeType* type, QCalendarWidget* calendar) : m_Type(type), m_Calendar(calendar) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sits on the application and sees events for objects that are not widgets too.
        // Qt hands a press to the window object before the widget under it, and only the widget
        // can be judged inside or outside.
        auto* widget = qobject_cast<QWidget*>(watched);
        const bool inside =
            widget && m_Calendar && (widget == m_Calendar || m_Calendar->isAncestorOf(widget));
        switch (event->type())
        {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // CalendarDone destroys this watch through m_Filter, so no member may be used after
            // it, only a plain return. The last argument keeps the focus from being pulled back to
            // the grid while the press goes on.
            if (!inside && widget) m_Type->CalendarDone(false, 0, false);
            return false;
        case QEvent::KeyPress:
        {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape)
            {
                m_Type->CalendarDone(false, 0);
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            {
                const QDate day = m_Calendar->selectedDate();
                m_Type->CalendarDone(true,
                                     platform::DateToSerial(day.year(), day.month(), day.day(), 0, 0, 0));
                return true;
            }
            return !inside;
        }
        default:
            return false;
        }
    }

  private:
    CSheetDateTimeType* m_Type;
    QPointer<QCalendarWidget> m_Calendar;
};

COLORREF ColourOf(const QColor& c)
{
    return ui::FromQColor(c);
}
} // namespace

CSheetDateTimeType::CSheetDateTimeType()
{
    m_AdjustResult = 1;
}

CSheetDateTimeType::~CSheetDateTimeType()
{
    // The watch goes first, so that it does not see the events of the calendar's destruction. The
    // calendar belongs to the grid's window and may already be gone, in which case the guarded
    // pointer is null.
    m_Filter.reset();
    if (m_Calendar) delete m_Calendar.data();
}

const char* CSheetDateTimeType::GetTypeName()
{
    return "Date-Time Picker";
}

const uint8_t* CSheetDateTimeType::GetTypeId()
{
    return kDateTimeId;
}

std::string CSheetDateTimeType::FormatDate(double date)
{
    int year, month, day, hour, minute, second;
    if (!platform::SerialToDate(date, year, month, day, hour, minute, second)) return std::string();
    std::tm when{};
    // std::tm counts years from 1900 and months from 0, so March 2000 is stored as 100 and 2.
    // ParseDate adds the same offsets back.
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    const platform::UserLocale& locale = platform::UserLocale::Current();
    return locale.Strftime(locale.DateFormat().c_str(), when);
}

bool CSheetDateTimeType::ParseDate(const char* text, double* date)
{
    std::tm when{};
    // Empty text and text the locale cannot read both give false and leave the date alone;
    // OpenList then starts from today. The time of day in the text is dropped.
    if (!text || !*text || !platform::UserLocale::Current().ParseDateTime(text, when)) return false;
    if (date) *date = platform::DateToSerial(when.tm_year + 1900, when.tm_mon + 1, when.tm_mday, 0, 0, 0);
    return true;
}

void CSheetDateTimeType::FitCalendarOnScreen(QRect* rect)
{
    KeepOnScreen(rect, m_Grid);
}

int CSheetDateTimeType::OnLeftClick(int col, long row, int down, RECT* cellRect, POINT* point)
{
    if (!m_Grid || !cellRect || !point) return 0;
    if (!down)
    {
        if (!m_ButtonPressed) return 0;
        m_ButtonPressed = 0;
        m_Grid->RepaintCell(col, row);
        return 1;
    }
    // A press on the button opens the calendar, whatever was recorded before.
    if (point->x > cellRect->right - m_ButtonWidth)
    {
        m_ButtonRect = *cellRect;
        m_ButtonRect.left = cellRect->right - m_ButtonWidth;
        m_ListCol = col;
        m_ListRow = row;
        OpenList();
    }
    return 0;
}

int CSheetDateTimeType::OnDoubleClick(int col, long row, RECT* cellRect, POINT* point)
{
    return OnLeftClick(col, row, 1, cellRect, point);
}

void CSheetDateTimeType::OnFocusLost(int, long, CSheetCell*)
{
    m_ButtonPressed = 0;
}

// The grey goes onto a copy, so it does not reach the caller's cell. It needs a type state that is
// both set and nonzero, and a cell that is read-only or has its button hidden by style bit 0x200.
void CSheetDateTimeType::Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
                              int current)
{
    if (!cell) return;
    // A cell whose type state is set shows grey where it cannot be picked.
    const bool hidden = (cell->GetCellTypeStyle() & 0x200) && !current;
    CSheetCell shown(*cell);
    if (cell->IsPropertySet(PropTypeState) && cell->GetTypeState() != 0 && (hidden || cell->IsReadOnly()))
        shown.SetTextColour(ui::GetSysColor(ui::COLOR_GRAYTEXT));
    DrawDropCell(dc, rect, col, row, &shown, selected, current, true);
}

QCalendarWidget* CSheetDateTimeType::CreateCalendar()
{
    auto* calendar = new QCalendarWidget(m_Grid->window());
    calendar->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    calendar->setObjectName("SysMonthCal32");
    return calendar;
}

void CSheetDateTimeType::OpenList()
{
    if (!m_Grid || m_Calendar) return;
    const CSheetGridState* s = m_Grid->Sheet();
    // The calendar works for the sheet's current cell. The position is kept in m_CalendarCol and
    // m_CalendarRow, so a date chosen later goes to that cell even if the current cell has moved
    // by then.
    const int col = s->CurrentCol;
    const long row = s->CurrentRow;
    // 1-2: the cell's date; a set type state is cleared.
    CSheetCell cell;
    m_Grid->GetCell(col, row, &cell);
    double start = 0;
    const bool parsed = ParseDate(cell.FormattedText(), &start);
    // What is written back is a second copy from ReadCell with only the type state removed. The
    // date was parsed beforehand, from the cell as it stood.
    if (cell.IsPropertySet(PropTypeState))
    {
        CSheetCell raw;
        m_Grid->ReadCell(col, row, &raw);
        raw.ClearProperties(PropTypeState);
        m_Grid->WriteCell(col, row, &raw);
        m_Grid->RepaintCell(col, row);
    }
    // 3: the calendar, one pixel below the cell's bottom-left corner.
    QCalendarWidget* calendar = CreateCalendar();
    if (!calendar) return;
    m_Calendar = calendar;
    m_CalendarCol = col;
    m_CalendarRow = row;
    // 4: its settings, which the grid may change.
    SheetCalendarSettings settings;
    const QPalette p = calendar->palette();
    const COLORREF colours[6] = {
        ColourOf(p.color(QPalette::Window)),    ColourOf(p.color(QPalette::Text)),
        ColourOf(p.color(QPalette::Base)),      ColourOf(p.color(QPalette::HighlightedText)),
        ColourOf(p.color(QPalette::Highlight)), ColourOf(p.color(QPalette::PlaceholderText))};
    // The order is shared with the handler and with the setColor calls below, which read the same
    // six positions back.
    std::copy(std::begin(colours), std::end(colours), std::begin(settings.Colours));
    // Qt numbers the days from Monday 1 to Sunday 7, the settings from 0 to 6, so Sunday goes out
    // as 6. On the way back the value is clamped and raised by one: a handler's 9 ends as Sunday,
    // not as an invalid day.
    settings.FirstDayOfWeek = int(calendar->firstDayOfWeek()) - 1;
    settings.Style = calendar->verticalHeaderFormat() == QCalendarWidget::ISOWeekNumbers ? 4 : 0;
    settings.Font = ui::FromQFont(calendar->font());
    if (!parsed)
    {
        const QDate today = QDate::currentDate();
        start = platform::DateToSerial(today.year(), today.month(), today.day(), 0, 0, 0);
    }
    settings.StartDate = start;
    // The handler changes the structure in place, so the settings are applied to the calendar only
    // after this call.
    NotifyGrid(m_TypeIndex, col, row, 201, std::intptr_t(&settings));
    QPalette applied = calendar->palette();
    applied.setColor(QPalette::Window, ui::ToQColor(settings.Colours[0]));
    applied.setColor(QPalette::Text, ui::ToQColor(settings.Colours[1]));
    applied.setColor(QPalette::Base, ui::ToQColor(settings.Colours[2]));
    applied.setColor(QPalette::HighlightedText, ui::ToQColor(settings.Colours[3]));
    applied.setColor(QPalette::Highlight, ui::ToQColor(settings.Colours[4]));
    applied.setColor(QPalette::PlaceholderText, ui::ToQColor(settings.Colours[5]));
    calendar->setPalette(applied);
    calendar->setFirstDayOfWeek(Qt::DayOfWeek(std::clamp(settings.FirstDayOfWeek, 0, 6) + 1));
    calendar->setVerticalHeaderFormat((settings.Style & 4) ? QCalendarWidget::ISOWeekNumbers
                                                           : QCalendarWidget::NoVerticalHeader);
    calendar->setFont(ui::ToQFont(settings.Font));
    // 5: sized for the months asked for (one month shows, across and down only widen it); 13
    // months or more show one.
    const QSize month = calendar->minimumSizeHint();
    // For a month of 200 by 150 and a font height of 12, two across and two down give 200 * 2 + 6
    // = 406 wide and 150 * 2 - 12 = 288 high.
    int across = std::max(1, settings.MonthsAcross), down = std::max(1, settings.MonthsDown);
    // The product is taken in long long so that large requests cannot overflow an int. 4 by 3 is
    // kept, 13 by 1 falls back to a single month.
    if ((long long)across * down >= 13) across = down = 1;
    const int fontHeight = std::abs(settings.Font.lfHeight);
    QRect place(m_Grid->Area()->mapToGlobal(
                    QPoint(CellRect(m_Grid, col, row).left, CellRect(m_Grid, col, row).bottom + 1)),
                QSize(month.width() * across + 6 * (across - 1),
                      std::max(month.height(), month.height() * down - fontHeight * (down - 1))));
    FitCalendarOnScreen(&place);
    calendar->setGeometry(place);
    int year, mon, day, hour, minute, second;
    if (platform::SerialToDate(settings.StartDate, year, mon, day, hour, minute, second))
        calendar->setSelectedDate(QDate(year, mon, day));
    // 6: a day clicked is taken; the rest the watch decides.
    QObject::connect(calendar, &QCalendarWidget::clicked, calendar,
                     [this](QDate d)
                     { CalendarDone(true, platform::DateToSerial(d.year(), d.month(), d.day(), 0, 0, 0)); });
    m_Filter = std::make_unique<CalendarWatch>(this, calendar);
    qApp->installEventFilter(m_Filter.get());
    calendar->show();
    calendar->raise();
    calendar->activateWindow();
    calendar->setFocus(Qt::OtherFocusReason);
    m_ButtonPressed = 0;
    m_Grid->RepaintCell(col, row);
}

void CSheetDateTimeType::CalendarDone(bool take, double date, bool refocus)
{
    if (!m_Calendar) return;
    // 8: the calendar goes first; the press that closed it goes on to its target.
    QCalendarWidget* calendar = m_Calendar;
    // Cleared before hiding, so a call that comes back meanwhile returns at the test above. The
    // calendar is deleted later because this may be running inside its own clicked signal.
    m_Calendar = nullptr;
    m_Filter.reset();
    calendar->hide();
    calendar->deleteLater();
    const int col = m_CalendarCol;
    const long row = m_CalendarRow;
    // 7: a date taken is stored in the locale's short format, unless the cell cannot change.
    CSheetCell cell;
    if (take && CellWritable(col, row, &cell))
    {
        SheetChosenDate chosen;
        chosen.Date = date;
        chosen.Text = FormatDate(date);
        NotifyGrid(m_TypeIndex, col, row, 200, std::intptr_t(&chosen));
        // Asked again because the handler may have locked or removed the cell. The text stored is
        // chosen.Text as the handler left it; changing chosen.Date alone does not alter it.
        if (CellWritable(col, row, &cell))
        {
            cell.AssignText(chosen.Text.c_str());
            m_Grid->WriteCell(col, row, &cell);
            m_Grid->RepaintCell(col, row);
        }
    }
    if (refocus) FocusCells(m_Grid);
}

// ---- "Multi-Font" ----

CSheetMultiFontType::CSheetMultiFontType()
{
    m_MayOverflow = 0;
}

const char* CSheetMultiFontType::GetTypeName()
{
    return "Multi-Font";
}

const uint8_t* CSheetMultiFontType::GetTypeId()
{
    return kMultiFontId;
}

// Gives each character the font and colour in force at its place. With a tag of body "C,255,0,0"
// between A and B, A keeps the given colour and B is red. A colour lasts until the next colour
// tag, a font only until the next tag of either kind, so to combine them the colour tag must come
// first.
std::vector<CSheetMultiFontType::Piece> CSheetMultiFontType::Pieces(const QString& text, const QFont& base,
                                                                    COLORREF colour)
{
    std::vector<Piece> pieces;
    QFont current = base, replaced;
    bool haveReplaced = false;
    bool forceText = false;
    for (qsizetype i = 0; i < text.size();)
    {
        if (!forceText && text[i] == '<' && i + 1 < text.size() && text[i + 1] == ':')
        {
            // A tag runs to the next ">" or the end; it ends the font of an earlier font tag.
            qsizetype end = text.indexOf('>', i + 2);
            if (end < 0) end = text.size();
            // Upper-casing lets tags be written in either case, and it reaches the face name too.
            // A missing part reads as empty, which LeadingInt turns into its default: height 12,
            // weight 400 or colour 255.
            const QStringList parts = text.mid(i + 2, end - i - 2).toUpper().split(',');
            if (haveReplaced)
            {
                // Going back first means that font tags do not stack: the font saved next is the
                // base font again.
                current = replaced;
                haveReplaced = false;
            }
            const QString kind = parts.value(0).trimmed();
            if (kind.startsWith('F'))
            {
                replaced = current;
                haveReplaced = true;
                current =
                    MakeFont(parts.value(1), LeadingInt(parts.value(2), 12), LeadingInt(parts.value(3), 400));
            }
            else if (kind.startsWith('C'))
            {
                // A body of "C,300,-5" gives red 255, green 0 and, for the missing part, blue 255.
                auto part = [&](int n) { return std::clamp(LeadingInt(parts.value(n), 255), 0, 255); };
                colour = RGB(uint8_t(part(1)), uint8_t(part(2)), uint8_t(part(3)));
            }
            // For an unclosed tag, end is the length of the text, so i passes it and the loop
            // finishes without another piece.
            i = end + 1;
            // The character after a tag is text, even when it starts another tag.
            forceText = true;
            continue;
        }
        pieces.push_back({text[i], current, colour});
        forceText = false;
        ++i;
    }
    return pieces;
}

void CSheetMultiFontType::Draw(CSheetDC* dc, RECT* rect, int, long, CSheetCell* cell, int selected,
                               int current)
{
    if (!dc || !rect || !cell) return;
    // Border, background and bitmap as an ordinary cell draws them.
    RECT inner = *rect;
    DrawBorder(dc, rect, &inner, cell);
    const bool highlighted = IsHighlighted(selected, current);
    const COLORREF back = highlighted ? cell->GetHighlightBackColour() : cell->GetBackColour();
    DrawBackground(dc, &inner, back);
    if (const CBitmap* bitmap = cell->GetBitmap()) inner.left += DrawBitmap(dc, bitmap, &inner, back);
    const char* text = cell->FormattedText();
    if (!text || !*text) return;
    const QFont base = cell->GetFont() ? *cell->GetFont() : dc->GetFont();
    const std::vector<Piece> pieces = Pieces(
        QString::fromUtf8(text), base, highlighted ? cell->GetHighlightTextColour() : cell->GetTextColour());
    // All pieces are measured before any is drawn: the total width is needed for centring and
    // right alignment, and the greatest ascent gives one baseline that characters of different
    // heights share.
    int width = 0, height = 0, ascent = 0;
    for (const Piece& p : pieces)
    {
        const QFontMetrics m(p.Font);
        width += m.horizontalAdvance(p.Character);
        height = std::max(height, m.height());
        ascent = std::max(ascent, m.ascent());
    }
    // Placed by the alignment, then each character by itself.
    const int alignment = cell->GetAlignment();
    // From 0 to 100 with a text 40 wide, x is 3 on the left, 30 when centred and 57 on the right.
    int x = inner.left + 3;
    if (alignment & AlignCentre)
        x = inner.left + (inner.right - inner.left - width) / 2;
    else if (alignment & AlignRight)
        x = inner.right - width - 3;
    int baseline = inner.top + 1 + ascent;
    if (alignment & AlignVCentre)
        baseline = inner.top + (inner.bottom - inner.top - height) / 2 + ascent;
    else if (alignment & AlignBottom)
        baseline = inner.bottom - 6;
    QPainter& painter = dc->Painter();
    painter.save();
    painter.setClipRect(ToQRect(inner), Qt::IntersectClip);
    for (const Piece& p : pieces)
    {
        painter.setFont(p.Font);
        painter.setPen(ui::ToQColor(p.Colour));
        painter.drawText(QPoint(x, baseline), QString(p.Character));
        x += QFontMetrics(p.Font).horizontalAdvance(p.Character);
    }
    painter.restore();
}

void CSheetMultiFontType::MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell)
{
    if (!dc || !size || !cell) return;
    // The 6 covers the 3 pixels that Draw leaves at the left or right edge, counted on both sides.
    int width = 6;
    if (const char* text = cell->FormattedText())
        for (const Piece& p :
             Pieces(QString::fromUtf8(text), cell->GetFont() ? *cell->GetFont() : dc->GetFont(), 0))
            width += QFontMetrics(p.Font).horizontalAdvance(p.Character);
    // The height passed in is used here and must be read before it is set below: a 32 by 16 bitmap
    // at a height of 20 adds 40.
    if (const CBitmap* bitmap = cell->GetBitmap(); bitmap && bitmap->height() > 0)
        width += Truncate(double(bitmap->width()) * size->cy / bitmap->height());
    size->cx = width;
    size->cy = 2;
}

// ---- "Note" ----

CSheetNoteEdit::CSheetNoteEdit(QWidget* parent) : QWidget(parent), m_Font(MakeFont("Arial", 14, 400))
{
    setObjectName(QString::number(kNoteWindowId));
    // Mouse events pass through the note to the cells beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void CSheetNoteEdit::SetText(const QString& text)
{
    m_Text = text;
    FitToText();
    update();
}

void CSheetNoteEdit::FitToText()
{
    // The text and a blank, wrapped at the note's width, with 12 pixels around it.
    const QFontMetrics metrics(m_Font);
    // Wraps at the width the note has at this moment, so the width must be set before the text.
    // The height of 1 << 20 is only a generous limit. A used area of 90 by 32 makes a note of 102
    // by 44.
    const QRect used = metrics.boundingRect(QRect(0, 0, std::max(1, width()), 1 << 20),
                                            Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_Text + ' ');
    resize(used.width() + 12, used.height() + 12);
}

void CSheetNoteEdit::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FitToText();
}

void CSheetNoteEdit::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ui::ToQColor(0xDCFFFA));
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setFont(m_Font);
    painter.drawText(rect().adjusted(4, 6, 0, 0), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_Text);
}

CSheetNoteType::CSheetNoteType()
{
    m_MayOverflow = 0;
}

CSheetNoteType::~CSheetNoteType()
{
    // The timer calls into this object but belongs to the note, which is a child of the cell area
    // and can outlive the type, so the ticks have to stop here.
    if (m_Timer) m_Timer->stop();
}

const char* CSheetNoteType::GetTypeName()
{
    return "Note";
}

const uint8_t* CSheetNoteType::GetTypeId()
{
    return kNoteId;
}

int CSheetNoteType::SetNoteSize(int width, int height)
{
    // Both values must be at least 1 or neither changes. A note already showing keeps its size
    // until it is opened again.
    if (width < 1 || height < 1) return 1;
    m_Width = width;
    m_Height = height;
    return 0;
}

int CSheetNoteType::OnLeftClick(int, long, int, RECT*, POINT*)
{
    return 0;
}

void CSheetNoteType::Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
                          int current)
{
    if (!dc || !rect || !cell) return;
    if (!m_Note && m_Grid)
    {
        // Made on the first drawing, once there is a grid to be its parent; until then OnMouseMove
        // does nothing. The timer is a child of the note, so both go when the cell area goes.
        m_Note = new CSheetNoteEdit(m_Grid->Area());
        m_Timer = new QTimer(m_Note);
        m_Timer->setInterval(kNoteTimerMs);
        QObject::connect(m_Timer, &QTimer::timeout, m_Note, [this] { HoverTick(); });
    }
    // Kept because the corner belongs at the edge of the whole cell, whatever the base drawing
    // does with the rectangle it is given.
    const RECT whole = *rect;
    CSheetCellType::Draw(dc, rect, col, row, cell, selected, current);
    // A red corner marks a cell with a note.
    const char* label = cell->GetLabel();
    if (!label || !*label || dc->IsPrinting()) return;
    QPainter& painter = dc->Painter();
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 0, 0));
    painter.drawPolygon(QPolygon({QPoint(whole.right, whole.top), QPoint(whole.right, whole.top + 6),
                                  QPoint(whole.right - 6, whole.top)}));
    painter.restore();
}

int CSheetNoteType::OnMouseMove(int col, long row, POINT* point, unsigned)
{
    if (!m_Grid || !point || !m_Note) return 0;
    const RECT cell = CellRect(m_Grid, col, row);
    const bool inside = point->x > cell.left && point->x < cell.right - 1 && point->y > cell.top &&
                        point->y < cell.bottom - 1;
    if (!inside)
    {
        HideNote();
        return 0;
    }
    if (m_Note->isHidden())
    {
        // 5 pixels right of the cell, a little above it when there is room.
        CSheetCell read;
        m_Grid->GetCell(col, row, &read);
        // The position is in the coordinates of the cell area, the note's parent. The width has to
        // be in place before SetText, which wraps the text to it.
        m_Note->setGeometry(cell.right + 5, cell.top > 15 ? cell.top - 15 : cell.top, m_Width, m_Height);
        m_Note->raise();
        m_Note->SetText(QString::fromUtf8(read.GetLabel() ? read.GetLabel() : ""));
        m_Note->show();
        const QPoint topLeft = m_Grid->Area()->mapToGlobal(QPoint(cell.left, cell.top));
        // Screen coordinates, because HoverTick compares them with the cursor's position; they are
        // stored before the timer starts.
        g_NoteRect = {topLeft.x(), topLeft.y(), topLeft.x() + cell.right - cell.left,
                      topLeft.y() + cell.bottom - cell.top};
        m_Timer->start();
    }
    else if (!m_Timer->isActive())
    {
        m_Note->hide();
    }
    return 0;
}

void CSheetNoteType::HoverTick()
{
    // The position is polled because, once the mouse has left the grid, no further move may arrive
    // to hide the note.
    const QPoint at = QCursor::pos();
    if (!Inside(g_NoteRect, POINT{at.x(), at.y()})) HideNote();
}

void CSheetNoteType::HideNote()
{
    if (m_Timer) m_Timer->stop();
    if (m_Note) m_Note->hide();
}

void CSheetNoteType::OnFocusGained(int, long, CSheetCell*) {}

void CSheetNoteType::OnFocusLost(int col, long row, CSheetCell*)
{
    HideNote();
    if (m_Grid) m_Grid->RepaintCell(col, row);
}

void CSheetNoteType::OnCellScrolled(int col, long row, CSheetCell*)
{
    // The timer is left running here; its next tick with the mouse outside the remembered
    // rectangle stops it.
    if (!m_Note || m_Note->isHidden()) return;
    m_Note->hide();
    if (m_Grid) m_Grid->RepaintCell(col, row);
}
