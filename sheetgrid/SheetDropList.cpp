// The drop-list cell types: the button they draw, the list box they open below the cell and the
// item they store.
#include "sheetgrid/SheetDropList.h"

#include "platform/ui/DeviceContext.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/KeyCodes.h"
#include "platform/ui/SystemColours.h"
#include "sheetgrid/SheetCell.h"
#include "sheetgrid/SheetDC.h"
#include "sheetgrid/SheetGrid.h"
#include "sheetgrid/SheetGridArea.h"
#include "sheetgrid/detail/TypeDrawing.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPolygon>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace ui = platform::ui;
using sheetgrid::detail::Inside;
using sheetgrid::detail::Truncate;

namespace
{
const uint8_t kDropListId[16] = {0x3f, 0x6a, 0x91, 0x0c, 0x27, 0xd4, 0x4b, 0x58,
                                 0xa1, 0x7e, 0x02, 0x9b, 0xc6, 0x15, 0x83, 0x2d};
const uint8_t kStdDropListId[16] = {0x3f, 0x6a, 0x91, 0x0c, 0x27, 0xd4, 0x4b, 0x58,
                                    0xa1, 0x7e, 0x02, 0x9b, 0xc6, 0x15, 0x83, 0x2e};
// A list shows at most this many items; more scroll.
constexpr int kMaxShownItems = 15;
// The list opens this far right of its cell.
constexpr int kListShift = 10;

// The list's width: its cell's, or wider, so that no item is cut off ("Input-Discrete" in a
// 100-pixel cell): the widest item in the list's font, the item's own margins, the frame and
// the scroll bar when there are more items than it shows.
int ListWidth(const QListWidget* list, int cellWidth, int items)
{
    const QFontMetrics metrics(list->font());
    int widest = 0;
    for (int i = 0; i < list->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(list->item(i)->text()));
    const QStyle* style = list->style();
    const int itemMargins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    const int bar =
        items > kMaxShownItems ? style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) : 0;
    return std::max(cellWidth, widest + itemMargins + 2 * list->frameWidth() + bar);
}

} // namespace

std::vector<std::string> SplitListItems(const char* label)
{
    std::vector<std::string> items;
    if (!label) return items;
    // Text after the last line feed is no item.
    const std::string text(label);
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start))
    {
        items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// ---- The button every drop-down type shares ----

CSheetSideButtonType::CSheetSideButtonType()
{
    m_ButtonWidth = sheetgrid::detail::ScrollBarWidth();
}

void CSheetSideButtonType::DrawButtonFrame(CSheetDC* dc, const RECT& button, bool sunken)
{
    CSheetCell frame;
    frame.SetBorder(short(sunken ? BorderSunken : BorderRaised));
    RECT outer = button, face = button;
    DrawBorder(dc, &outer, &face, &frame);
    dc->FillSolidRect(face, ui::GetSysColor(ui::COLOR_BTNFACE));
}

CSheetDropButtonType::CSheetDropButtonType()
{
    m_MayOverflow = 0;
}

int CSheetSideButtonType::AdjustEditRect(RECT* rect)
{
    if (rect) rect->right -= m_ButtonWidth + 1;
    return m_AdjustResult;
}

void CSheetSideButtonType::MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell)
{
    CSheetCellType::MeasureCell(dc, size, cell);
    if (size && cell && !(cell->GetCellTypeStyle() & 0x200)) size->cx += m_ButtonWidth;
}

int CSheetDropButtonType::OnMouseMove(int col, long row, POINT* point, unsigned keyFlags)
{
    if (!(keyFlags & MK_LBUTTON)) return 1;
    // The button shows pressed while the held mouse is over it.
    const int inside = point && Inside(m_ButtonRect, *point) ? 1 : 0;
    if (inside != m_ButtonPressed)
    {
        m_ButtonPressed = inside;
        if (m_Grid) m_Grid->RepaintCell(col, row);
    }
    return 0;
}

int CSheetDropButtonType::OnKeyDown(int col, long row, unsigned* key)
{
    if (!key || !m_Grid) return 0;
    const bool control = m_Grid->Area()->KeyModifiers() & Qt::ControlModifier;
    if (*key == ui::VK_RETURN || (*key == ui::VK_DOWN && control))
    {
        m_ListCol = col;
        m_ListRow = row;
        OpenList();
        *key = 0;
        return 1;
    }
    return 0;
}

int CSheetDropButtonType::OnChar(int, long, unsigned* key)
{
    return key && *key == '\r' ? 1 : 0;
}

int CSheetDropButtonType::ItemHeight(const CSheetCell* cell) const
{
    CSheetGridState* sheet = m_Grid ? m_Grid->Sheet() : nullptr;
    const CFont* font = cell && cell->GetFont() ? cell->GetFont() : (sheet ? sheet->DefaultFont : nullptr);
    const QFont system = QApplication::font();
    if (!font) font = &system;
    // A character height (negative) is taken as points, a cell height as pixels.
    const int height = ui::FromQFont(*font).lfHeight;
    const int h = height < 0 ? int(std::lround(-double(height) * ui::ScreenDpiY() / 72.0)) : height;
    return std::max(1, h);
}

void CSheetDropButtonType::RepaintListCell()
{
    if (m_Grid && m_ListCol >= 0 && m_ListRow >= 0) m_Grid->RepaintCell(m_ListCol, m_ListRow);
}

bool CSheetDropButtonType::CellWritable(int col, long row, CSheetCell* cell)
{
    if (!m_Grid || !cell) return false;
    const CSheetGridState* s = m_Grid->Sheet();
    if (col >= s->ColumnCount || row >= s->RowCount || col < -s->SideHeadingCols || row < -s->TopHeadingRows)
        return false;
    m_Grid->GetCell(col, row, cell);
    return !cell->IsReadOnly();
}

void CSheetDropButtonType::DrawButton(CSheetDC* dc, RECT* rect, bool sunken, int readOnly, double k,
                                      bool printed)
{
    // The button at the right end, its frame raised, or sunken while pressed on the current cell.
    const int width = Truncate(m_ButtonWidth * k);
    RECT button = *rect;
    button.left = rect->right - width;
    if (printed)
    {
        const int d = Truncate(k);
        button.left += d;
        button.top += d;
        button.right -= d;
        button.bottom -= d;
    }
    DrawButtonFrame(dc, button, sunken);
    dc->FillSolidRect({button.left - 1, button.top, button.left, button.bottom},
                      ui::GetSysColor(ui::COLOR_BTNFACE));

    const int buttonHeight = button.bottom - button.top;
    if (!printed)
    {
        // A small downward triangle of 5, 3 and 1 pixels; grey with a white shadow when the
        // cell cannot be changed.
        const int x = button.left + Truncate((m_ButtonWidth * k - 5) / 2);
        const int y = button.top + (buttonHeight - 3) / 2;
        const COLORREF arrow = readOnly ? RGB(128, 128, 128) : RGB(0, 0, 0);
        dc->FillSolidRect({x, y, x + 5, y + 1}, arrow);
        dc->FillSolidRect({x + 1, y + 1, x + 4, y + 2}, arrow);
        dc->FillSolidRect({x + 2, y + 2, x + 3, y + 3}, arrow);
        if (readOnly)
        {
            const QPen saved = dc->SelectPen(QPen(Qt::white, 0));
            dc->MoveTo(x + 3, y + 2);
            dc->LineTo(x + 5, y);
            dc->MoveTo(x + 3, y + 3);
            dc->LineTo(x + 6, y);
            dc->SelectPen(saved);
        }
    }
    else
    {
        // On paper a filled triangle and a line along the button's top.
        const double w = button.right - button.left, h = buttonHeight;
        QPolygon triangle;
        triangle << QPoint(button.left + Truncate(w * 3 / 10), button.top + Truncate(h * 5 / 12))
                 << QPoint(button.left + Truncate(w * 7 / 10), button.top + Truncate(h * 5 / 12))
                 << QPoint(button.left + Truncate(w / 2), button.top + Truncate(h * 7 / 12));
        QPainter& painter = dc->Painter();
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawPolygon(triangle);
        painter.restore();
        dc->FillSolidRect({button.left, button.top, button.right, button.top + std::max(1, Truncate(k))},
                          RGB(0, 0, 0));
    }
    rect->right -= width + 1;
}

void CSheetDropButtonType::DrawDropCell(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell,
                                        int selected, int current, bool screenForm)
{
    if (!dc || !rect || !cell) return;
    // 1: with style 0x200 only the current cell has a button.
    if ((cell->GetCellTypeStyle() & 0x200) && !current)
    {
        CSheetCellType::Draw(dc, rect, col, row, cell, selected, 0);
        return;
    }
    // 2-5: border and button; 6: the text from the cell's left edge up to the button.
    const int left = rect->left;
    DrawBorder(dc, rect, rect, cell);
    const bool printed = dc->IsPrinting() && !screenForm;
    // The button is sunken while pressed on the current cell.
    DrawButton(dc, rect, m_ButtonPressed && current, screenForm ? 0 : cell->IsReadOnly(),
               printed ? PrinterScale(dc) : 1.0, printed);
    rect->left = left;
    DrawCellText(dc, rect, 0, col, row, cell, selected, current);
}

std::unique_ptr<QWidget> MakeTopMostPopup()
{
    auto popup =
        std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    popup->resize(0, 0);
    return popup;
}

void KeepOnScreen(QRect* rect, QWidget* near)
{
    QScreen* screen = near && near->screen() ? near->screen() : QGuiApplication::primaryScreen();
    if (!screen || !rect) return;
    const QRect bounds = screen->availableGeometry();
    if (rect->bottom() > bounds.bottom()) rect->moveBottom(bounds.bottom());
    if (rect->right() > bounds.right()) rect->moveRight(bounds.right());
    if (rect->top() < bounds.top()) rect->moveTop(bounds.top());
    if (rect->left() < bounds.left()) rect->moveLeft(bounds.left());
}

// ---- The list box ----

CSheetDropListBox::CSheetDropListBox(CSheetDropListType* type, QWidget* parent)
    : QListWidget(parent), m_Type(type)
{
    setObjectName("123");
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::Box);
    setLineWidth(1);
}

void CSheetDropListBox::focusInEvent(QFocusEvent* event)
{
    QListWidget::focusInEvent(event);
    // Nothing is chosen until the user moves to an item: the first Down takes the first one.
    if (selectedItems().isEmpty()) setCurrentRow(-1);
    if (m_Type) m_Type->ListFocused();
}

void CSheetDropListBox::focusOutEvent(QFocusEvent* event)
{
    QListWidget::focusOutEvent(event);
    // A menu or tooltip over the list does not close it.
    if (event->reason() == Qt::PopupFocusReason) return;
    if (m_Type) m_Type->ListClosed();
}

void CSheetDropListBox::keyPressEvent(QKeyEvent* event)
{
    if (!m_Type) return QListWidget::keyPressEvent(event);
    switch (event->key())
    {
    case Qt::Key_Escape:
        m_Type->CloseWithoutChoice();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (currentItem() && currentItem()->isSelected())
            m_Type->TakeItem();
        else
            m_Type->CloseWithoutChoice();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // With nothing chosen yet, either arrow takes the first item.
        QListWidget::keyPressEvent(event);
        return;
    default:
        // Home, End and the page keys move from the first item when nothing is chosen yet.
        if (!currentIndex().isValid() && count() > 0)
            selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::NoUpdate);
        QListWidget::keyPressEvent(event);
    }
}

void CSheetDropListBox::mouseReleaseEvent(QMouseEvent* event)
{
    QListWidget::mouseReleaseEvent(event);
    if (m_Type && currentItem() && currentItem()->isSelected()) m_Type->TakeItem();
}

bool CSheetDropListBox::event(QEvent* event)
{
    // Escape and Enter belong to the list, not to the dialog around the grid.
    if (event->type() == QEvent::ShortcutOverride)
    {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        {
            event->accept();
            return true;
        }
    }
    return QListWidget::event(event);
}

// ---- "DropList" ----

CSheetDropListType::CSheetDropListType() = default;

CSheetDropListType::~CSheetDropListType()
{
    DeleteListNow();
}

void CSheetDropListType::DeleteListNow()
{
    if (!m_List) return;
    m_List->Detach();
    delete m_List.data();
}

const char* CSheetDropListType::GetTypeName()
{
    return "DropList";
}

const uint8_t* CSheetDropListType::GetTypeId()
{
    return kDropListId;
}

void CSheetDropListType::Draw(CSheetDC* dc, RECT* rect, int col, long row, CSheetCell* cell, int selected,
                              int current)
{
    DrawDropCell(dc, rect, col, row, cell, selected, current, m_Standard);
}

int CSheetDropListType::OnLeftClick(int col, long row, int down, RECT* cellRect, POINT* point)
{
    if (!m_Grid || !cellRect || !point) return 0;
    // 1: a click that extends a selection is not the list's.
    const CSheetGridState* s = m_Grid->Sheet();
    if (!m_Standard && s->MultipleSelection && (s->SelectionAddKey & (MK_SHIFT | MK_CONTROL))) return 1;
    // 2
    if (!down)
    {
        if (!m_ButtonPressed) return 0;
        m_ButtonPressed = 0;
        m_Grid->RepaintCell(col, row);
        return 1;
    }
    // 3: a press on the button opens the list, or closes it when it is open for this cell;
    // "Standard DropList" does not reopen just after its list closed by losing the focus.
    if (point->x > cellRect->right - m_ButtonWidth)
    {
        if ((m_ListCol != col || m_ListRow != row) && !(m_Standard && m_ListCol == -2))
        {
            m_ButtonRect = *cellRect;
            m_ButtonRect.left = cellRect->right - m_ButtonWidth;
            m_ButtonPressed = 1;
            m_ListCol = col;
            m_ListRow = row;
            m_Grid->RepaintCell(col, row);
            OpenList();
            return 1;
        }
        m_ListCol = -1;
        m_ListRow = -1;
        HideHost();
        DestroyList();
        return 0;
    }
    // 4
    if (m_ListCol == -2)
    {
        m_ListCol = -1;
        m_ListRow = -1;
    }
    return 0;
}

int CSheetDropListType::OnDoubleClick(int col, long row, RECT* cellRect, POINT* point)
{
    if (!cellRect || !point || point->x <= cellRect->right - m_ButtonWidth) return 0;
    // The press of the double click opened the list already: it stays open.
    if (m_Open && m_ListCol == col && m_ListRow == row) return 1;
    return OnLeftClick(col, row, 1, cellRect, point);
}

void CSheetDropListType::OnFocusLost(int, long, CSheetCell*)
{
    m_ListCol = -1;
    m_ListRow = -1;
    if (m_List)
    {
        m_Open = false;
        HideHost();
        DestroyList();
    }
}

QWidget* CSheetDropListType::ListHost()
{
    return m_Grid ? m_Grid->Area() : nullptr;
}

void CSheetDropListType::PlaceList(CSheetDropListBox* list, RECT cellRect, int itemHeight, int items)
{
    // Below the cell, shifted right, kept inside the cell area.
    QRect r(cellRect.left + kListShift, cellRect.bottom,
            ListWidth(list, cellRect.right - cellRect.left, items),
            6 + itemHeight * std::min(items, kMaxShownItems));
    const QRect area = m_Grid->Area()->rect();
    if (r.bottom() > area.bottom()) r.moveTop(std::max(0, r.top() - (r.bottom() - area.bottom())));
    if (r.right() > area.right()) r.moveLeft(std::max(0, r.left() - (r.right() - area.right())));
    list->setGeometry(r);
}

void CSheetDropListType::DestroyList()
{
    if (!m_List) return;
    CSheetDropListBox* list = m_List;
    m_List = nullptr;
    list->Detach();
    list->hide();
    list->deleteLater();
}

void CSheetDropListType::OpenList()
{
    if (m_Open || !m_Grid) return;
    // 2: not on a cell that cannot be changed.
    CSheetCell cell;
    if (!CellWritable(m_ListCol, m_ListRow, &cell)) return;
    // 3-4: the current cell's items, which the grid may change, or refuse to show.
    const CSheetGridState* s = m_Grid->Sheet();
    m_ListCol = s->CurrentCol;
    m_ListRow = s->CurrentRow;
    if (!CellWritable(m_ListCol, m_ListRow, &cell)) return;
    std::vector<std::string> items = SplitListItems(cell.GetLabel());
    const int result = NotifyGrid(m_TypeIndex, m_ListCol, m_ListRow, 100, std::intptr_t(&items));
    if (!m_Standard && result == 0) return;
    if (!CellWritable(m_ListCol, m_ListRow, &cell)) return;
    // 5-8: the list box with its items, over the rectangle, with the focus.
    const int h = ItemHeight(&cell);
    int c = m_ListCol;
    long r = m_ListRow;
    RECT cellRect{};
    m_Grid->GetCellRect(&c, &r, &cellRect);
    DestroyList();
    QWidget* host = ListHost();
    if (!host) return;
    auto* list = new CSheetDropListBox(this, host);
    m_List = list;
    if (const CFont* font = cell.GetFont() ? cell.GetFont() : s->DefaultFont) list->setFont(*font);
    for (const std::string& item : items)
    {
        auto* entry = new QListWidgetItem(QString::fromStdString(item), list);
        entry->setSizeHint(QSize(0, h));
    }
    PlaceList(list, cellRect, h, int(items.size()));
    m_Open = true;
    m_Chosen = false;
    list->show();
    list->raise();
    if (QWidget* window = list->window(); window != m_Grid->window()) window->activateWindow();
    list->setFocus(Qt::OtherFocusReason);
    list->setCurrentRow(-1);
    m_ButtonPressed = 0;
    RepaintListCell();
}

void CSheetDropListType::ListFocused()
{
    m_Open = true;
    m_Chosen = false;
}

void CSheetDropListType::ListClosed()
{
    m_Open = false;
    if (!m_Chosen)
    {
        m_ListCol = -2;
        m_ListRow = -2;
    }
    m_Chosen = false;
    HideHost();
    DestroyList();
    if (m_Grid) m_Grid->Area()->update();
}

void CSheetDropListType::CloseWithoutChoice()
{
    if (!m_Grid) return;
    // Closing gives the focus back to the cells; losing it closes the list without a choice.
    HideHost();
    m_Grid->window()->activateWindow();
    m_Grid->Area()->setFocus(Qt::OtherFocusReason);
    if (m_List) ListClosed();
}

void CSheetDropListType::TakeItem()
{
    if (!m_List || !m_Grid) return;
    QListWidgetItem* item = m_List->currentItem();
    if (!item) return;
    const int index = m_List->row(item);
    const std::string text = item->text().toStdString();
    m_Chosen = true;
    StoreItem(index, text);
    // Back to idle: the cell area takes the focus, which closes the list.
    m_Open = false;
    m_ListCol = -1;
    m_ListRow = -1;
    HideHost();
    m_Grid->window()->activateWindow();
    m_Grid->Area()->setFocus(Qt::OtherFocusReason);
    if (m_List) ListClosed();
}

void CSheetDropListType::StoreItem(int index, const std::string& text)
{
    const int col = m_ListCol;
    const long row = m_ListRow;
    CSheetCell cell;
    if (!CellWritable(col, row, &cell)) return;
    NotifyGrid(m_TypeIndex, col, row, 102, index);
    std::string chosen = text;
    if (!CellWritable(col, row, &cell)) return;
    if (!NotifyGrid(m_TypeIndex, col, row, 101, std::intptr_t(&chosen))) return;
    if (!CellWritable(col, row, &cell)) return;
    cell.AssignText(chosen.c_str());
    cell.SetDataType(DataText);
    m_Grid->WriteCell(col, row, &cell);
    NotifyGrid(m_TypeIndex, col, row, 103, std::intptr_t(&chosen));
    m_Grid->RepaintCell(col, row);
}

// ---- "Standard DropList" ----

CSheetStdDropListType::CSheetStdDropListType()
{
    m_Standard = true;
    m_AdjustResult = 1;
}

CSheetStdDropListType::~CSheetStdDropListType()
{
    // The list goes before the window it lives in.
    DeleteListNow();
}

const char* CSheetStdDropListType::GetTypeName()
{
    return "Standard DropList";
}

const uint8_t* CSheetStdDropListType::GetTypeId()
{
    return kStdDropListId;
}

QWidget* CSheetStdDropListType::Popup()
{
    if (!m_Popup)
    {
        m_Popup =
            std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        m_Popup->setWindowTitle(QString());
        m_Popup->resize(0, 0);
    }
    return m_Popup.get();
}

void CSheetStdDropListType::MeasureCell(CSheetDC* dc, SIZE* size, CSheetCell* cell)
{
    CSheetCellType::MeasureCell(dc, size, cell);
}

void CSheetStdDropListType::OnFocusLost(int, long, CSheetCell*)
{
    m_ListCol = -1;
    m_ListRow = -1;
    m_ButtonPressed = 0;
    if (m_Popup && m_Popup->isVisible()) HideHost();
}

QWidget* CSheetStdDropListType::ListHost()
{
    return Popup();
}

void CSheetStdDropListType::PlaceList(CSheetDropListBox* list, RECT cellRect, int itemHeight, int items)
{
    // Below the cell, shifted right, on the screen: it may reach beyond the grid, not the screen.
    QWidget* area = m_Grid->Area();
    QRect r(area->mapToGlobal(QPoint(cellRect.left + kListShift, cellRect.bottom)),
            QSize(ListWidth(list, cellRect.right - cellRect.left, items),
                  itemHeight * std::min(items, kMaxShownItems) + 2 + itemHeight));
    KeepOnScreen(&r, area);
    QWidget* popup = Popup();
    popup->setGeometry(r);
    list->setGeometry(popup->rect());
    popup->show();
    popup->raise();
}

void CSheetStdDropListType::StoreItem(int, const std::string& text)
{
    const int col = m_ListCol;
    const long row = m_ListRow;
    // Only the store is reported; a cell that cannot be changed keeps its text.
    CSheetCell cell;
    if (!CellWritable(col, row, &cell)) return;
    std::string chosen = text;
    if (!m_Grid->OnCellTypeEvent(m_TypeIndex, col, row, 101, std::intptr_t(&chosen))) return;
    if (!CellWritable(col, row, &cell)) return;
    m_Grid->ReadCell(col, row, &cell);
    cell.AssignText(chosen.c_str());
    m_Grid->WriteCell(col, row, &cell);
    m_Grid->RepaintCell(col, row);
}

void CSheetStdDropListType::HideHost()
{
    if (m_Popup) m_Popup->hide();
}
