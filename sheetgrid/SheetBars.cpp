// The corner button, the sheet tabs, the two scroll bars and the hint window.
#include "sheetgrid/SheetGridParts.h"

#include "platform/core/HelpContext.h"
#include "platform/core/LogFont.h"
#include "platform/ui/DeviceContext.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/SystemColours.h"
#include "sheetgrid/SheetCellType.h"
#include "sheetgrid/SheetDC.h"
#include "sheetgrid/SheetGrid.h"
#include "sheetgrid/SheetGridArea.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPolygon>
#include <QStyle>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace ui = platform::ui;

// ---- The corner button ----

CSheetCornerButton::CSheetCornerButton(CSheetGrid* grid, QWidget* parent) : QWidget(parent), m_Grid(grid)
{
    // Qt no longer clears the background, so paintEvent has to cover the whole button. Mouse
    // tracking brings moves without a button held, which the sizing cursor depends on.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

bool CSheetCornerButton::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip)
    {
        auto* help = static_cast<QHelpEvent*>(e);
        std::string text;
        // The corner is addressed as column -1, row -1, here as in painting and in the popup menu.
        // A hint shows only when hints are on and the grid answers 1; otherwise one still on
        // screen is taken away.
        if (m_Sheet->CellHints && m_Grid->OnGetHint(-1, -1, SheetCorner, &text) == 1)
            QToolTip::showText(help->globalPos(), QString::fromStdString(text), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

void CSheetCornerButton::paintEvent(QPaintEvent* /*event*/)
{
    if (!m_Sheet || !m_Sheet->Painting) return;
    QPainter painter(this);
    painter.setFont(m_Sheet->DefaultFont ? *m_Sheet->DefaultFont : m_Grid->font());
    CSheetDC dc(painter);
    m_Grid->OnPrepareDC(&dc, nullptr, SheetCorner);
    CSheetCell cell;
    m_Grid->GetCell(-1, -1, &cell);
    // The corner is drawn like any cell, by its cell type object; a cell without a type of its own
    // uses type 0.
    CSheetCellType* type =
        m_Grid->GetCellTypeObject(cell.IsPropertySet(PropCellType) ? cell.GetCellType() : 0);
    RECT rect{0, 0, width(), height()};
    type->Draw(&dc, &rect, -1, -1, &cell, 0, 0);
}

// Does two jobs. With no button held it arms a sizing when the pointer is near the right or bottom
// edge, which mousePressEvent then starts; during a sizing it turns the pointer's position into
// the new heading size.
void CSheetCornerButton::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (m_Sizing && (event->buttons() & Qt::LeftButton))
    {
        // The derived grid may refuse a size here as in the headings.
        if (m_HeightKind)
        {
            // The button starts at 0, so the pointer's y is the new height, held at 0 when the
            // pointer goes above it. The hook gets the address, and the value it leaves there is
            // the one set.
            int h = std::max(at.y(), 0);
            if (m_Grid->OnTopHeadingResizing(&h) == 1) m_Grid->SetTopHeadingHeight(h);
        }
        else if (m_WidthKind)
        {
            int w = std::max(at.x(), 0);
            if (m_Grid->OnSideHeadingResizing(&w) == 1) m_Grid->SetSideHeadingWidth(w);
        }
        m_Grid->AdjustComponentSizes();
        return;
    }
    // A drag that began away from an edge stops here, so crossing an edge with the button down
    // does not arm a sizing.
    if (event->buttons() & Qt::LeftButton || m_Sizing || m_Sheet->SizingMode <= 0) return;
    m_Armed = m_HeightKind = m_WidthKind = false;
    // The last three pixels count as the edge: at a width of 50, x from 47 to 49. The right edge
    // is tested first, so the bottom right corner sizes the width unless the side heading may not
    // be resized.
    if (at.x() > width() - 4 && m_Grid->CanResizeSideHeading())
    {
        m_Armed = m_WidthKind = true;
        setCursor(m_Sheet->ColumnSizeCursor);
    }
    else if (at.y() > height() - 4 && m_Grid->CanResizeTopHeading())
    {
        m_Armed = m_HeightKind = true;
        setCursor(m_Sheet->RowSizeCursor);
    }
    else
    {
        setCursor(m_Sheet->ArrowCursor);
    }
}

void CSheetCornerButton::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    POINT point{at.x(), at.y()};
    // A copy, since the hooks get its address: what they write there does not reach the shared
    // state.
    RECT corner = m_Sheet->CornerRect;
    if (!m_Grid->Area()->hasFocus()) m_Grid->Area()->setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton)
    {
        // Tells the hook whether the click was already used, 1 when it began a sizing.
        int processed = 0;
        if (m_Armed)
        {
            m_Sizing = true;
            processed = 1;
        }
        m_Grid->OnCornerLeftClick(1, &corner, &point, processed);
    }
    else if (event->button() == Qt::RightButton)
    {
        m_Grid->OnCornerRightClick(1, &corner, &point, 0);
        if (m_Sheet->PopupMenu)
        {
            // The popup menu takes screen coordinates, while the click hooks get the point within
            // the button.
            const QPoint global = mapToGlobal(at);
            POINT screen{global.x(), global.y()};
            m_Grid->ShowPopupMenu(-1, -1, &screen, SheetCorner);
        }
    }
}

void CSheetCornerButton::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    POINT point{at.x(), at.y()};
    RECT corner = m_Sheet->CornerRect;
    if (event->button() == Qt::LeftButton)
    {
        int processed = 0;
        if (m_Sizing)
        {
            // The end of a sizing is reported even if the mouse never moved. The size comes from
            // the shared state and not from the pointer, because the grid may have refused or
            // changed what was dragged. The hook gets the address of a local, so a value written
            // there is dropped.
            m_Sizing = false;
            processed = 1;
            if (m_HeightKind)
            {
                int h = m_Sheet->TopHeadingHeight;
                m_Grid->OnTopHeadingResized(&h);
            }
            else
            {
                int w = m_Sheet->SideHeadingWidth;
                m_Grid->OnSideHeadingResized(&w);
            }
        }
        m_Grid->OnCornerLeftClick(0, &corner, &point, processed);
    }
    else if (event->button() == Qt::RightButton)
    {
        m_Grid->OnCornerRightClick(0, &corner, &point, 0);
    }
}

void CSheetCornerButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    POINT point{at.x(), at.y()};
    RECT corner = m_Sheet->CornerRect;
    if (event->button() == Qt::LeftButton) m_Grid->OnCornerDoubleClick(&corner, &point, 0);
}

// ---- The sheet tabs ----

CSheetTabs::CSheetTabs(CSheetGrid* grid, QWidget* parent) : QWidget(parent), m_Grid(grid)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    platform::LOGFONT tabFont;
    tabFont.lfHeight = 14;
    tabFont.lfWeight = 500;
    tabFont.SetFaceName("Arial");
    m_TabFont = ui::ToQFont(tabFont);
    m_Font = m_TabFont;
    // Room for the two arrow buttons of the small scroll bar: an extent of 16 gives 32. The tabs
    // start to the right of it.
    m_StripWidth = 2 * style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_ScrollBar = new QScrollBar(Qt::Horizontal, this);
    m_ScrollBar->setObjectName("100");
    // The bar serves only as a pair of arrows. Resting at 0 between -1 and 1, it can move either
    // way at any time; the real scroll position is m_Offset.
    m_ScrollBar->setRange(-1, 1);
    m_ScrollBar->setValue(0);
    connect(m_ScrollBar, &QScrollBar::actionTriggered, this,
            [this](int action)
            {
                if (action == QAbstractSlider::SliderSingleStepSub ||
                    action == QAbstractSlider::SliderPageStepSub)
                    ScrollTabs(false);
                else if (action == QAbstractSlider::SliderSingleStepAdd ||
                         action == QAbstractSlider::SliderPageStepAdd)
                    ScrollTabs(true);
                // Qt takes the slider position over as the value after this signal, so putting it
                // back here keeps the bar in the middle for the next click.
                m_ScrollBar->setSliderPosition(0);
            });
}

int CSheetTabs::Measure(const QString& label) const
{
    // The extra 10 pixels match the label's indent in paintEvent: a label 40 wide makes a tab of
    // 50.
    return QFontMetrics(m_Font).horizontalAdvance(label) + 10;
}

void CSheetTabs::NewTab(Tab& tab, const QString& label, long id) const
{
    tab.Label = label;
    tab.Id = id;
    tab.Width = Measure(label);
    tab.Text = ui::GetSysColor(ui::COLOR_WINDOWTEXT);
    tab.Back = ui::GetSysColor(ui::COLOR_BTNFACE);
    tab.SelectedText = 0;
    tab.SelectedBack = 0xFFFFFF;
}

// Works out how far the tabs may scroll; it has to run after any change to the tabs, their widths
// or the size of the strip. With tabs 300 wide in all, a strip of 232 and arrows of 32, the room
// is 200 and the limit 300 - 200 + 20 = 120. Tabs that fit give 0.
void CSheetTabs::UpdateRange()
{
    if (m_Tabs.empty()) return;
    long long total = 0;
    for (const Tab& t : m_Tabs)
        total += t.Width;
    const int room = width() - m_StripWidth;
    m_HighestOffset = total <= room ? 0 : int(std::min<long long>(total - room + 20, 1 << 30));
}

// Ids are not checked for duplicates when tabs are added, so with equal ids the leftmost tab is
// the one found, and the methods taking an id act on that one.
int CSheetTabs::FindTab(long id) const
{
    for (size_t i = 0; i < m_Tabs.size(); ++i)
        if (m_Tabs[i].Id == id) return int(i);
    return -1;
}

// Like the other methods here that return an int, gives 0 on success and 1 on failure, here when
// kMaxTabs tabs exist.
int CSheetTabs::AddTab(const QString& label, long id)
{
    if (int(m_Tabs.size()) >= kMaxTabs) return 1;
    Tab tab;
    NewTab(tab, label, id);
    m_Tabs.push_back(tab);
    UpdateRange();
    return 0;
}

int CSheetTabs::InsertTab(int position, const QString& label, long id)
{
    if (position < 0 || position > int(m_Tabs.size())) return 1;
    if (position == int(m_Tabs.size())) return AddTab(label, id);
    if (int(m_Tabs.size()) >= kMaxTabs) return 1;
    Tab tab;
    NewTab(tab, label, id);
    m_Tabs.insert(m_Tabs.begin() + position, tab);
    // Keeps the same tab current: with tab 2 current, an insertion at 1 moves it to 3.
    if (m_Current >= position) ++m_Current;
    UpdateRange();
    update();
    return 0;
}

int CSheetTabs::DeleteTab(long id)
{
    const int index = FindTab(id);
    if (index < 0) return 1;
    m_Tabs.erase(m_Tabs.begin() + index);
    if (m_Tabs.empty())
    {
        // No tabs, no current tab: the next one added is current.
        m_Current = 0;
        m_Offset = 0;
    }
    else if (index == m_Current)
    {
        // The current tab itself went, so the first one takes over. SelectTab does not call
        // OnTabSelected, so the grid is not told through that hook.
        SelectTab(m_Tabs.front().Id);
    }
    else if (index < m_Current)
    {
        // A tab to the left of the current one went, and the current tab moved down by one.
        --m_Current;
    }
    UpdateRange();
    update();
    return 0;
}

// Makes a tab current and scrolls it into view, without calling OnTabSelected as a mouse click
// does. An unknown id changes nothing and gives 1.
int CSheetTabs::SelectTab(long id)
{
    const int index = FindTab(id);
    if (index < 0) return 1;
    m_Current = index;
    long long before = 0;
    for (int i = 0; i < index; ++i)
        before += m_Tabs[size_t(i)].Width;
    // Scrolling left leaves 5 pixels of the tab before in view. For scrolling right, take six tabs
    // of 50, a strip of 200, arrows of 32 and offset 0, and select index 4: left is 195, room is
    // 200 - 100 - 10 = 90, and the offset becomes 105, below the limit of 152. The tab then lies
    // from 127 to 177.
    const int left = int(std::max<long long>(0, before - 5));
    const int room = (m_Sheet ? m_Sheet->TabsWidth : width()) - 2 * m_Tabs[size_t(index)].Width - 10;
    if (left < m_Offset) m_Offset = std::min(left, m_HighestOffset);
    if (left > m_Offset + room) m_Offset = std::min(left - room, m_HighestOffset);
    update();
    return 0;
}

// The four colour setters only store their value; the new colour shows with the next paint of the
// strip.
int CSheetTabs::SetTabTextColour(long id, COLORREF colour)
{
    const int index = FindTab(id);
    if (index < 0) return 1;
    m_Tabs[size_t(index)].Text = colour;
    return 0;
}

int CSheetTabs::SetTabBackColour(long id, COLORREF colour)
{
    const int index = FindTab(id);
    if (index < 0) return 1;
    m_Tabs[size_t(index)].Back = colour;
    return 0;
}

int CSheetTabs::SetSelectedTabTextColour(long id, COLORREF colour)
{
    const int index = FindTab(id);
    if (index < 0) return 1;
    m_Tabs[size_t(index)].SelectedText = colour;
    return 0;
}

int CSheetTabs::SetSelectedTabBackColour(long id, COLORREF colour)
{
    const int index = FindTab(id);
    if (index < 0) return 1;
    m_Tabs[size_t(index)].SelectedBack = colour;
    return 0;
}

long CSheetTabs::GetTabId(int index) const
{
    return index >= 0 && index < int(m_Tabs.size()) ? m_Tabs[size_t(index)].Id : -1;
}

int CSheetTabs::SetTabLabel(long id, const QString& label)
{
    const int index = FindTab(id);
    if (index < 0) return 1;
    m_Tabs[size_t(index)].Label = label;
    // Painting, hit testing and the scroll limit all rest on the stored width, so it must follow
    // the label.
    m_Tabs[size_t(index)].Width = Measure(label);
    UpdateRange();
    repaint();
    return 0;
}

int CSheetTabs::GetTabLabel(long id, QString* label) const
{
    const int index = FindTab(id);
    if (index < 0) return 1;
    if (label) *label = m_Tabs[size_t(index)].Label;
    return 0;
}

QString CSheetTabs::GetTabLabelAt(int index) const
{
    return index >= 0 && index < int(m_Tabs.size()) ? m_Tabs[size_t(index)].Label : QString();
}

int CSheetTabs::SetTabFont(const QFont* font)
{
    if (font) m_Font = *font;
    // Stored widths belong to the old font, so each tab is measured again before the scroll limit
    // is worked out.
    for (Tab& t : m_Tabs)
        t.Width = Measure(t.Label);
    UpdateRange();
    update();
    return 0;
}

int CSheetTabs::TabWidth(int index) const
{
    return index >= 0 && index < int(m_Tabs.size()) ? m_Tabs[size_t(index)].Width : 0;
}

void CSheetTabs::SetStripWidth(int width)
{
    if (!m_Sheet) return;
    // The strip never gets narrower than 40. The width goes into the shared state, and
    // AdjustComponentSizes lays the parts out from it while the layout is locked.
    m_Sheet->TabsWidth = std::max(width, 40);
    m_Grid->SetLayoutLocked(true);
    m_Grid->AdjustComponentSizes();
    m_Grid->SetLayoutLocked(false);
}

void CSheetTabs::ScrollTabs(bool right)
{
    // Moves by 5 pixels and stops at 0 on the left. On the right it stops within 5 of the limit:
    // with a limit of 120, steps from 0 end at 115.
    if (!right && m_Offset > 0)
        m_Offset = std::max(0, m_Offset - 5);
    else if (right && m_Offset < m_HighestOffset - 5)
        m_Offset += 5;
    update();
}

// Gives the index of the tab at x, or -1 beside the tabs. Each tab reaches 2 pixels into the next
// and the first match wins: with arrows of 32, no offset and tabs of 50, x = 83 is still tab 0,
// though tab 1 starts at 82.
int CSheetTabs::TabAt(int x) const
{
    int left = m_StripWidth - m_Offset;
    for (size_t i = 0; i < m_Tabs.size(); ++i)
    {
        const int right = left + m_Tabs[i].Width;
        if (x >= left && x <= right + 2) return int(i);
        left = right;
    }
    return -1;
}

void CSheetTabs::paintEvent(QPaintEvent* /*event*/)
{
    if (!m_Sheet || !m_Sheet->Painting) return;
    QPainter painter(this);
    painter.setFont(m_Font);
    const QColor face = ui::ToQColor(ui::GetSysColor(ui::COLOR_BTNFACE));
    const QColor shadow = ui::ToQColor(ui::GetSysColor(ui::COLOR_BTNSHADOW));
    painter.fillRect(rect(), face);
    const int bottom = height() - 1;
    const QFontMetrics metrics(m_Font);
    // A tab is wider at the top than at the bottom and reaches 9 pixels past its right edge into
    // the next one, so the order of drawing decides which slanted side is seen.
    auto polygon = [bottom](int x, int right) {
        return QPolygon(
            {QPoint(x, 0), QPoint(x + 7, bottom), QPoint(right + 2, bottom), QPoint(right + 9, 0)});
    };
    auto label = [&](const Tab& t, int x, COLORREF colour)
    {
        painter.setPen(ui::ToQColor(colour));
        painter.drawText(QPoint(x + 10, 1 + metrics.ascent()), t.Label);
    };
    int x = m_StripWidth - m_Offset;
    int currentX = 0;
    for (size_t i = 0; i < m_Tabs.size(); ++i)
    {
        const Tab& t = m_Tabs[i];
        const int right = x + t.Width;
        if (int(i) == m_Current)
        {
            // The current tab is skipped in this pass, but its place is kept for drawing it
            // afterwards.
            currentX = x;
        }
        else
        {
            painter.setPen(Qt::black);
            painter.setBrush(ui::ToQColor(t.Back));
            painter.drawPolygon(polygon(x, right));
            label(t, x, t.Text);
        }
        x = right;
    }
    // The current tab last, over its neighbours, open at the top.
    if (m_Current >= 0 && m_Current < int(m_Tabs.size()))
    {
        const Tab& t = m_Tabs[size_t(m_Current)];
        const int right = currentX + t.Width;
        painter.setPen(Qt::black);
        painter.setBrush(ui::ToQColor(t.SelectedBack));
        painter.drawPolygon(polygon(currentX, right));
        // A line in the tab's own colour covers the upper edge of its outline.
        painter.setPen(ui::ToQColor(t.SelectedBack));
        painter.drawLine(currentX + 1, 0, right + 9, 0);
        label(t, currentX, t.SelectedText);
    }
    // The handle for sizing the strip.
    const QColor lines[6] = {Qt::black, shadow, face, face, Qt::white, face};
    // The six lines run inwards from the right edge and cover the same six pixels that
    // mouseMoveEvent takes as the sizing edge.
    for (int i = 0; i < 6; ++i)
    {
        painter.setPen(lines[i]);
        painter.drawLine(width() - 1 - i, 0, width() - 1 - i, height() - 1);
    }
    painter.setPen(Qt::black);
    painter.drawLine(0, 0, m_StripWidth + 1, 0);
}

void CSheetTabs::resizeEvent(QResizeEvent* /*event*/)
{
    // The bar starts one pixel down, which leaves the top row free for the black line paintEvent
    // draws there.
    m_ScrollBar->setGeometry(0, 1, m_StripWidth, std::max(0, height() - 1));
    UpdateRange();
}

bool CSheetTabs::event(QEvent* e)
{
    if (e->type() == QEvent::WhatsThis)
    {
        const uint32_t id = m_Grid->OnHelpContextId(m_Sheet->CurrentCol, m_Sheet->CurrentRow, SheetTabs);
        platform::ShowHelpContext(id);
        return true;
    }
    return QWidget::event(e);
}

void CSheetTabs::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::RightButton)
    {
        if (m_Sheet->PopupMenu)
        {
            const QPoint global = mapToGlobal(at);
            POINT screen{global.x(), global.y()};
            // The tab's index goes where a cell's column would, -1 for a click beside the tabs.
            m_Grid->ShowPopupMenu(TabAt(at.x()), 0, &screen, SheetTabs);
        }
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    // m_Edge comes from the last mouse move. It is tested before the tabs, so a press on the
    // handle sizes the strip even when a tab lies beneath it.
    if (m_Edge)
    {
        m_SizingStrip = true;
        return;
    }
    const int index = TabAt(at.x());
    if (index < 0) return;
    m_Current = index;
    int left = m_StripWidth - m_Offset;
    for (int i = 0; i < index; ++i)
        left += m_Tabs[size_t(i)].Width;
    const int right = left + m_Tabs[size_t(index)].Width;
    // Brings a partly hidden tab into view. With arrows of 32, a tab starting at 20 moves right by
    // 17 to 37; in a strip of 200, one ending at 195 moves left by 14 to 181, as far as the limit
    // allows. Both tests use the edges from before any scrolling here.
    if (left - 5 < m_StripWidth) m_Offset = std::max(0, m_Offset - (m_StripWidth - (left - 5)));
    if (right + 19 > width()) m_Offset = std::min(m_HighestOffset, m_Offset + (right + 19 - width()));
    update();
    // Called last, when the current tab and the offset are settled, and also for a click on the
    // tab already current.
    m_Grid->OnTabSelected(m_Tabs[size_t(index)].Id);
}

void CSheetTabs::mouseMoveEvent(QMouseEvent* event)
{
    const int x = int(event->position().x());
    // The strip begins at 0, so the pointer's x is its new width.
    if (m_SizingStrip) SetStripWidth(x);
    m_Edge = x > width() - 7;
    setCursor(m_Edge ? m_Sheet->ColumnSizeCursor : QCursor(Qt::ArrowCursor));
}

void CSheetTabs::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) m_SizingStrip = false;
}

// ---- The scroll bars ----

CSheetScrollBase::CSheetScrollBase(CSheetGrid* grid, Qt::Orientation orientation, QWidget* parent,
                                   int section)
    : QScrollBar(orientation, parent), m_Grid(grid), m_Section(section)
{
    // Qt's slider actions become the Windows scroll codes; the bar then shows the position the
    // grid settled on, not the one Qt worked out.
    connect(this, &QAbstractSlider::actionTriggered, this,
            [this](int action)
            {
                // Stays -1 for an action without a scroll code, which is then ignored.
                int code = -1;
                switch (action)
                {
                case SliderSingleStepAdd:
                    code = SB_LINEDOWN;
                    break;
                case SliderSingleStepSub:
                    code = SB_LINEUP;
                    break;
                case SliderPageStepAdd:
                    code = SB_PAGEDOWN;
                    break;
                case SliderPageStepSub:
                    code = SB_PAGEUP;
                    break;
                case SliderToMinimum:
                    code = SB_TOP;
                    break;
                case SliderToMaximum:
                    code = SB_BOTTOM;
                    break;
                case SliderMove:
                    code = SB_THUMBTRACK;
                    break;
                default:
                    break;
                }
                if (code < 0) return;
                const int position = sliderPosition();
                OnScroll(code, position);
                // While the thumb is dragged it must stay under the pointer, so only the other
                // actions put the bar back to the grid's position.
                if (code != SB_THUMBTRACK) setSliderPosition(m_Position);
            });
    connect(this, &QAbstractSlider::sliderReleased, this,
            [this]
            {
                // Letting go gives the final position first and then the end of scrolling. A grid
                // that does not scroll during the drag moves only now.
                OnScroll(SB_THUMBPOSITION, sliderPosition());
                OnScroll(SB_ENDSCROLL, 0);
                setSliderPosition(m_Position);
            });
}

bool CSheetScrollBase::event(QEvent* e)
{
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton &&
        m_Sheet && m_Sheet->PopupMenu)
    {
        const QPoint global = mapToGlobal(static_cast<QMouseEvent*>(e)->position().toPoint());
        POINT screen{global.x(), global.y()};
        // The section tells the grid which bar was clicked; the cell is given as 0, 0. The event
        // still goes on to QScrollBar.
        m_Grid->ShowPopupMenu(0, 0, &screen, m_Section);
    }
    return QScrollBar::event(e);
}

// Takes a range in the Windows manner, where max is the last unit shown, and gives Qt the last
// position instead. From 0 to 100 with a page of 10, the bar stops at 91, where 91 to 100 are in
// view. A page of 0 leaves max as it is.
void CSheetScrollBase::SetRange(int min, int max, int page)
{
    m_RangeMin = min;
    m_RangeMax = max;
    m_Page = page;
    const QSignalBlocker quiet(this);
    setRange(min, std::max(min, page > 0 ? max - page + 1 : max));
    setPageStep(std::max(1, page));
}

void CSheetScrollBase::SetPosition(int position)
{
    // Kept apart from Qt's value, because the bar is put back to it after each scroll action.
    m_Position = position;
    const QSignalBlocker quiet(this);
    setValue(position);
}

// Puts the hint beside the bar at the height of the mouse, or above the bar centred on the mouse.
// The alignment flags decide which edge of the hint the point stands for, see Placement.
void CSheetScrollBase::ShowThumbHint(const std::string& text, bool vertical)
{
    CSheetHintWnd* hint = m_Grid->HintWnd();
    if (!hint) return;
    const QPoint mouse = m_Grid->mapFromGlobal(QCursor::pos());
    hint->SetText(text.c_str(), 0);
    if (vertical)
    {
        hint->SetAlignment(2 | 0x20);
        hint->Show(geometry().left() - 1, mouse.y(), 40);
    }
    else
    {
        hint->SetAlignment(4 | 0x10);
        hint->Show(mouse.x(), geometry().top() - 1, 20);
    }
}

CSheetHScroll::CSheetHScroll(CSheetGrid* grid, QWidget* parent)
    : CSheetScrollBase(grid, Qt::Horizontal, parent, SheetHScroll)
{
}

void CSheetHScroll::UpdateView()
{
    if (!m_Sheet || !m_Sheet->Painting) return;
    const CSheetGridState& s = *m_Sheet;
    // The range is set again only when one of the values it is remembered by has changed.
    if (s.HighestLeftCol != m_LastHighest || s.LockedCols != m_LastLocked)
    {
        m_LastHighest = s.HighestLeftCol;
        m_LastLocked = s.LockedCols;
        const int page =
            s.DefaultColumnWidth > 0 ? (s.AreaWidth - s.LockedColsWidth) / s.DefaultColumnWidth : 0;
        // Position 0 is the first column that is not locked. With an area of 500, locked columns
        // 100 wide and a default width of 80 the page is 5; a highest left column of 20 and one
        // locked column give a max of 23, so the bar ends at 19, which is column 20.
        SetRange(0, s.HighestLeftCol + page - s.LockedCols - 1, page);
    }
    // A silent update sets the position even if the column has not changed, and does not call
    // OnViewScrolled.
    if (s.LeftCol != s.PreviousLeftCol || m_Silent)
    {
        SetPosition(s.LeftCol - s.LockedCols);
        if (!m_Silent) m_Grid->OnViewScrolled(SheetHScroll, s.PreviousLeftCol, s.LeftCol);
    }
}

void CSheetHScroll::Reset()
{
    Forget();
    m_Silent = true;
    UpdateView();
    m_Silent = false;
}

void CSheetHScroll::OnScroll(int code, int position)
{
    CSheetGridState& s = *m_Sheet;
    if (!m_Grid->Area()->hasFocus()) m_Grid->Area()->setFocus(Qt::OtherFocusReason);
    // Holds while the grid scrolls and is put back to 0 at the end, so no case may return early.
    s.SelectionAddMode = 4;
    switch (code)
    {
    // The Windows codes for left and right have the same values as those for up and down, so the
    // base class can send one set to both bars.
    case SB_LINELEFT:
        m_Grid->ScrollColumns(0);
        break;
    case SB_LINERIGHT:
        m_Grid->ScrollColumns(1);
        break;
    case SB_PAGELEFT:
        m_Grid->ScrollColumns(2);
        break;
    case SB_PAGERIGHT:
        m_Grid->ScrollColumns(3);
        break;
    case SB_THUMBPOSITION:
        if (s.HScrollHints) m_Grid->HintWnd()->Hide();
        m_Grid->SetLeftColumn(position + s.LockedCols);
        break;
    case SB_THUMBTRACK:
    {
        // In mode 1 the grid follows the thumb; otherwise the drag only updates the hint and the
        // column is set on release. Adding the locked columns undoes the subtraction in
        // UpdateView.
        if (s.HScrollMode == 1) m_Grid->SetLeftColumn(position + s.LockedCols);
        m_TrackedCol = position + s.LockedCols;
        std::string text;
        if (s.HScrollHints && m_Grid->OnGetHScrollHint(m_TrackedCol, &text)) ShowThumbHint(text, false);
        break;
    }
    case SB_LEFT:
        m_Grid->ScrollColumns(4);
        break;
    case SB_RIGHT:
        m_Grid->ScrollColumns(5);
        break;
    default:
        break;
    }
    s.SelectionAddMode = 0;
}

CSheetVScroll::CSheetVScroll(CSheetGrid* grid, QWidget* parent)
    : CSheetScrollBase(grid, Qt::Vertical, parent, SheetVScroll)
{
}

void CSheetVScroll::UpdateView()
{
    if (!m_Sheet || !m_Sheet->Painting) return;
    CSheetGridState& s = *m_Sheet;
    bool rangeChanged = false;
    if (s.HighestTopRow != m_LastHighest || s.VScrollMode != m_LastMode || s.LockedRows != m_LastLocked)
    {
        m_LastHighest = s.HighestTopRow;
        m_LastMode = s.VScrollMode;
        m_LastLocked = s.LockedRows;
        rangeChanged = true;
        if (s.HighestTopRow > 1000)
        {
            // Past 1000 rows the bar counts in thousandths of the sheet.
            m_UnitsPerRow = 1000.0 / double(s.HighestTopRow);
            m_RowsPerUnit = double(s.HighestTopRow) / 1000.0;
            if (s.VScrollMode == 2)
            {
                m_UnitsPerRow = m_RowsPerUnit = 1;
                SetRange(0, 2, 0);
            }
            else
            {
                SetRange(0, 1000, 1);
            }
        }
        else
        {
            m_UnitsPerRow = m_RowsPerUnit = 1;
            // Mode 2 shows no place in the sheet: the thumb rests at 1 between 0 and 2, so it can
            // be moved either way.
            if (s.VScrollMode == 2)
            {
                SetRange(0, 2, 0);
                SetPosition(1);
            }
            else
            {
                const int height = std::max(1, s.DefaultRowHeight);
                const int page = s.AreaHeight / height;
                // Here the bar counts real rows, locked ones included. An area of 400 with rows of
                // 20 gives a page of 20; one locked row and a highest top row of 50 give 1 to 69,
                // so the bar ends at 50.
                SetRange(int(s.LockedRows), int(s.HighestTopRow) + page - 1, page);
                update();
            }
        }
    }
    // A new range may also change the scale, so the position is worked out again even when the top
    // row stayed.
    if (s.TopRow != s.PreviousTopRow || rangeChanged)
    {
        SetPosition(s.VScrollMode == 2 ? 1 : int(double(s.TopRow) * m_UnitsPerRow));
        if (!m_Silent) m_Grid->OnViewScrolled(SheetVScroll, s.PreviousTopRow, s.TopRow);
    }
}

void CSheetVScroll::Reset()
{
    Forget();
    m_Silent = true;
    UpdateView();
    m_Silent = false;
}

void CSheetVScroll::OnScroll(int code, int position)
{
    CSheetGridState& s = *m_Sheet;
    if (!m_Grid->Area()->hasFocus()) m_Grid->Area()->setFocus(Qt::OtherFocusReason);
    s.SelectionAddMode = 4;
    // Turns bar units back into rows; used only by the two thumb cases, where position is
    // meaningful.
    const long row = long(double(position) * m_RowsPerUnit);
    switch (code)
    {
    case SB_LINEUP:
        m_Grid->ScrollRows(0);
        break;
    case SB_LINEDOWN:
        m_Grid->ScrollRows(1);
        break;
    case SB_PAGEUP:
        m_Grid->ScrollRows(2);
        break;
    case SB_PAGEDOWN:
        m_Grid->ScrollRows(3);
        break;
    case SB_THUMBPOSITION:
        if (s.VScrollHints) m_Grid->HintWnd()->Hide();
        m_Grid->SetTopRow(row);
        break;
    case SB_THUMBTRACK:
    {
        if (s.VScrollMode == 1) m_Grid->SetTopRow(row);
        m_TrackedRow = row;
        std::string text;
        if (s.VScrollHints && m_Grid->OnGetVScrollHint(m_TrackedRow, &text)) ShowThumbHint(text, true);
        break;
    }
    case SB_TOP:
        m_Grid->ScrollRows(4);
        break;
    case SB_BOTTOM:
        m_Grid->ScrollRows(5);
        break;
    default:
        break;
    }
    s.SelectionAddMode = 0;
    // The row headings have to show the rows now in view.
    m_Grid->SideHeading()->update();
}

// ---- The hint window ----

CSheetHintWnd::CSheetHintWnd(CSheetGrid* grid)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), m_Grid(grid)
{
    // The hint must not take the focus or activation from the grid while the operator scrolls.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    m_TextHeight = QFontMetrics(font()).boundingRect("X").height();
}

int CSheetHintWnd::SetFont(const QFont* font)
{
    m_HasFont = font != nullptr;
    if (font) m_HintFont = *font;
    // The height is kept because Placement uses it for each hint. Null goes back to the widget's
    // own font.
    m_TextHeight = QFontMetrics(m_HasFont ? m_HintFont : this->font()).boundingRect("Xy").height() + 3;
    return 0;
}

int CSheetHintWnd::SetText(const char* text, int redraw)
{
    m_Text = QString::fromUtf8(text ? text : "");
    // Show repaints by itself, so a caller about to call it can pass 0.
    if (redraw) update();
    return 0;
}

// Works in the grid's coordinates. The point is the hint's middle with 4, its right edge with 2,
// else its left edge: for x = 100 and a width of 40, left is 80, 60 or 100. Likewise 0x20 centres
// it on y and 0x10 puts it above. 4 wins over 2, and 0x20 over 0x10.
RECT CSheetHintWnd::Placement(int x, int y, int minWidth) const
{
    const QFontMetrics metrics(m_HasFont ? m_HintFont : font());
    const int width = std::max(metrics.horizontalAdvance(m_Text) + 4, minWidth);
    const int height = m_TextHeight;
    RECT r{};
    if (m_Alignment & 4)
        r.left = x - width / 2;
    else if (m_Alignment & 2)
        r.left = x - width;
    else
        r.left = x;
    r.right = r.left + width;
    if (m_Alignment & 0x20)
        r.top = y - height / 2;
    else if (m_Alignment & 0x10)
        r.top = y - height;
    else
        r.top = y;
    r.bottom = r.top + height;
    // Kept inside the grid: right, down, left, up, each by the overflow.
    const int gridWidth = m_Grid->width(), gridHeight = m_Grid->height();
    auto shift = [&r](int dx, int dy)
    {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    };
    if (r.left < 0) shift(-r.left, 0);
    if (r.top < 0) shift(0, -r.top);
    // Tested after the left and top, so a hint larger than the grid keeps its right and bottom
    // edges inside and runs over at the left and top.
    if (r.right > gridWidth) shift(gridWidth - r.right, 0);
    if (r.bottom > gridHeight) shift(0, gridHeight - r.bottom);
    return r;
}

int CSheetHintWnd::Show(int x, int y, int minWidth)
{
    const RECT r = Placement(x, y, minWidth);
    const QPoint topLeft = m_Grid->mapToGlobal(QPoint(r.left, r.top));
    // Hidden before it moves, and ShowNoActivate shows it again only because it is hidden. The
    // repaint at once lets the text keep up with a dragged thumb.
    hide();
    setGeometry(topLeft.x(), topLeft.y(), r.right - r.left, r.bottom - r.top);
    ShowNoActivate();
    repaint();
    return 0;
}

int CSheetHintWnd::Hide()
{
    hide();
    return 0;
}

int CSheetHintWnd::ShowNoActivate()
{
    if (isHidden()) show();
    return 0;
}

void CSheetHintWnd::paintEvent(QPaintEvent* /*event*/)
{
    if (!m_Grid->Sheet()->Painting) return;
    QPainter painter(this);
    if (m_HasFont) painter.setFont(m_HintFont);
    painter.fillRect(rect(), ui::ToQColor(m_BackColour));
    painter.setPen(Qt::black);
    // One pixel less each way, as Qt draws a rectangle's outline one pixel beyond its width and
    // height.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(ui::ToQColor(m_TextColour));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_Text);
}
