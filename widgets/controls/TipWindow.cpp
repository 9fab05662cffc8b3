/*
 * Shows a self-drawn tip for registered areas of an owner window, driven by relayed events and two
 * timers. Create comes first, as AddTool refuses without an owner. A mouse move on to a tool makes
 * it m_Current and starts the show timer; when that fires, OnTimer calls Show, which fetches,
 * measures and places the text, and the check timer then decides at each tick whether the tip
 * stays. Hide clears m_Current and sets a flag, and a timer still running stops itself at its next
 * tick when it finds them so.
 */
#include "widgets/controls/TipWindow.h"

#include "platform/core/MessageLibrary.h"
#include "platform/ui/DeviceContext.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/SystemColours.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace corvane
{

using namespace platform::ui;

COXTipWindow::COXTipWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    m_ShowTimer.setSingleShot(false);
    connect(&m_ShowTimer, &QTimer::timeout, this, [this] { OnTimer(ShowTimer); });
    connect(&m_CheckTimer, &QTimer::timeout, this, [this] { OnTimer(CheckTimer); });
    // m_Cursor is called without a check, so it has to hold a function at all times.
    m_Cursor = [] { return QCursor::pos(); };
    UseSystemFont();
}

COXTipWindow::~COXTipWindow()
{
    m_ShowTimer.stop();
    m_CheckTimer.stop();
    // m_Current points into m_Tools, so it is cleared before the tools are freed.
    m_Current = nullptr;
    m_Tools.clear();
}

void COXTipWindow::UseSystemFont()
{
    m_Font = QApplication::font("QStatusBar");
    m_LogFont = FromQFont(m_Font);
    m_SystemFont = true;
}

bool COXTipWindow::Create(QWidget* owner)
{
    if (!owner) return false;
    m_Owner = owner;
    resize(10, 10);
    return true;
}

void COXTipWindow::SetMargins(int left, int top, int right, int bottom)
{
    m_MarginLeft = left;
    m_MarginTop = top;
    m_MarginRight = right;
    m_MarginBottom = bottom;
}

bool COXTipWindow::AddTool(QWidget* window, const QString& text, const QRect* rect, int id)
{
    if (!window || !m_Owner) return false;
    auto tool = std::make_unique<Tool>();
    tool->window = window;
    tool->id = id;
    tool->text = text;
    // The width limit is copied as it stands now; a later SetMaxWidth affects only tools added
    // after it.
    tool->maxWidth = m_MaxWidth;
    tool->textColour = m_DefaultTextColour;
    tool->backColour = m_DefaultBackColour;
    // Rectangles are kept in the owner's client coordinates.
    const QRect local = rect ? *rect : window->rect();
    // For a window at (40, 30) in the owner and 80 by 20 in size, a null `rect` gives (40, 30, 80,
    // 20). The place is worked out once, at registration.
    tool->rect = QRect(m_Owner->mapFromGlobal(window->mapToGlobal(local.topLeft())), local.size());
    // The list holds pointers, so a tool's address, and with it m_Current, stays valid while the
    // vector grows.
    m_Tools.push_back(std::move(tool));
    return true;
}

bool COXTipWindow::AddCallbackTool(QWidget* window, const QRect* rect, int id)
{
    if (!AddTool(window, QString(), rect, id)) return false;
    m_Tools.back()->callback = true;
    return true;
}

// Goes on after a match, because AddTool accepts the same window and id more than once.
void COXTipWindow::RemoveTool(QWidget* window, int id)
{
    for (auto it = m_Tools.begin(); it != m_Tools.end();)
    {
        if ((*it)->window == window && (*it)->id == id)
        {
            // Hide clears m_Current before the tool it points to is freed.
            if (it->get() == m_Current) Hide();
            it = m_Tools.erase(it);
        }
        else
            ++it;
    }
}

int COXTipWindow::CurrentToolId() const
{
    return m_Current ? m_Current->id : -1;
}

bool COXTipWindow::IsTimerActive(int id) const
{
    return id == ShowTimer ? m_ShowTimer.isActive() : m_CheckTimer.isActive();
}

int COXTipWindow::TimerInterval(int id) const
{
    return id == ShowTimer ? m_ShowTimer.interval() : m_CheckTimer.interval();
}

void COXTipWindow::SetTipFont(const platform::LOGFONT& font, bool redraw)
{
    m_LogFont = font;
    const platform::LOGFONT status = FromQFont(QApplication::font("QStatusBar"));
    m_SystemFont = font.lfWeight == status.lfWeight && font.lfItalic == status.lfItalic &&
                   font.lfHeight == status.lfHeight && font.lfCharSet == status.lfCharSet &&
                   font.FaceName() == status.FaceName();
    m_Font = ToQFont(font);
    if (redraw && isVisible()) update();
}

COXTipWindow::Tool* COXTipWindow::ToolAt(QPoint point)
{
    if (!m_Owner) return nullptr;
    // The owner's child under the point, hidden and disabled ones too.
    QWidget* window = m_Owner;
    // Searched from the end, since Qt stacks later siblings on top. Where no child covers the
    // point, the owner itself is the window to match.
    const QList<QWidget*> children = m_Owner->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (!(*it)->isWindow() && (*it)->geometry().contains(point))
        {
            window = *it;
            break;
        }
    Tool* hit = nullptr;
    // Walks down from that window. A tool on it ends the search; a tool on one of its direct
    // children moves the search to that child and starts the list again. Registration order
    // decides between the two: a group box registered before a button inside it wins over the
    // button.
    for (bool searching = true; searching;)
    {
        searching = false;
        for (auto& tool : m_Tools)
        {
            if (!tool->window || !tool->rect.contains(point)) continue;
            if (tool->window == window)
            {
                hit = tool.get();
                break;
            }
            if (tool->window->parentWidget() == window)
            {
                window = tool->window;
                searching = true;
                break;
            }
        }
    }
    return hit;
}

bool COXTipWindow::CursorOverTool(const Tool* tool)
{
    // Without the null test a null tool would equal ToolAt's null result for a point over no tool.
    if (!tool || !m_Owner) return false;
    return ToolAt(m_Owner->mapFromGlobal(m_Cursor())) == tool;
}

bool COXTipWindow::CursorOverTip()
{
    return isVisible() && !m_HiddenByAction && frameGeometry().contains(m_Cursor());
}

// The flag stays set until a mouse move picks a new current tool in RelayEvent.
void COXTipWindow::Hide()
{
    hide();
    m_HiddenByAction = true;
    m_Current = nullptr;
}

void COXTipWindow::RelayEvent(QObject* target, QEvent* event)
{
    if (!m_Owner || !event) return;
    switch (event->type())
    {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::MouseButtonDblClick:
        Hide();
        return;
    case QEvent::MouseButtonPress:
        // A left click on the tip itself must leave it up, so that mousePressEvent can switch its
        // form.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && CursorOverTip()) return;
        Hide();
        return;
    case QEvent::MouseMove:
    {
        auto* move = static_cast<QMouseEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(target);
        const QPoint global =
            widget ? widget->mapToGlobal(move->position().toPoint()) : move->globalPosition().toPoint();
        Tool* tool = ToolAt(m_Owner->mapFromGlobal(global));
        // Off the tools m_Current is dropped, and the next timer tick hides the tip. An expandable
        // tip that is not hidden keeps it, which gives the cursor a chance to cross to the tip for
        // a click.
        if (tool)
        {
            // Moves within one tool do not restart the delay, and while the cursor is on the tip a
            // tool beneath it does not take over.
            if (tool == m_Current || (m_Current && CursorOverTip())) return;
            m_Current = tool;
            m_ShowTimer.stop();
            m_CheckTimer.stop();
            // Plain hide(), as Hide() would clear the m_Current just set.
            hide();
            m_HiddenByAction = false;
            m_ShowTimer.start(m_InitialDelay);
        }
        else if (!(m_Expandable && !m_HiddenByAction))
            m_Current = nullptr;
        return;
    }
    default:
        return;
    }
}

void COXTipWindow::OnTimer(int id)
{
    QTimer& timer = id == ShowTimer ? m_ShowTimer : m_CheckTimer;
    if (!m_Current || m_HiddenByAction)
    {
        timer.stop();
        Hide();
        return;
    }
    if (id == ShowTimer)
    {
        m_ShowTimer.stop();
        // The cursor is looked up afresh, since it may have left the tool during the delay without
        // a move being relayed.
        if (CursorOverTool(m_Current))
        {
            Show(m_Cursor() + m_CursorOffset, false);
            m_Elapsed = 0;
            m_CheckTimer.start(m_CheckPeriod);
        }
        else
            m_Current = nullptr;
        return;
    }
    m_Elapsed += m_CheckPeriod;
    Tool* under = m_Owner ? ToolAt(m_Owner->mapFromGlobal(m_Cursor())) : nullptr;
    if (under && under != m_Current)
    {
        m_CheckTimer.stop();
        Hide();
        return;
    }
    // Time is counted in check periods. With 500 and 5000 ms the ninth tick reaches 4500 and keeps
    // the tip, the tenth reaches 5000 and hides it, unless the cursor is on the tip.
    const bool keep = (CursorOverTool(m_Current) && m_Elapsed < m_DisplayTime) || CursorOverTip();
    if (!keep)
    {
        m_CheckTimer.stop();
        Hide();
    }
}

QString COXTipWindow::ToolText(Tool* tool)
{
    if (!tool) return QString();
    if (!tool->callback) return tool->text;
    auto* source = dynamic_cast<TipTextSource*>(m_Owner.data());
    if (!source) return QString();
    // The owner answers with a text or by setting `number`; starting at -1 tells the two apart. A
    // library text is cut to 512 characters, the owner's own is not.
    int number = -1;
    const QString text = source->TipText(tool->window, tool->id, number);
    if (number >= 0) return QString::fromStdString(platform::Messages().Text(number)).left(512);
    return text;
}

void COXTipWindow::Show(QPoint point, bool expanded)
{
    if (!m_RelayActive || !m_Current) return;
    QString text = ToolText(m_Current);
    if (text.isEmpty()) return;
    // For "Save\rWrites the file" the short form is "Save" and two blanks, the expanded one two
    // blanks and "Writes the file". The blanks make room for the triangle paintEvent draws.
    const qsizetype cr = text.indexOf('\r');
    m_Expandable = cr >= 0;
    m_Expanded = m_Expandable && expanded;
    if (m_Expandable) text = m_Expanded ? "  " + text.mid(cr + 1) : text.left(cr) + "  ";
    m_ShownText = text;
    const QRect measured = MeasureTip(text, m_Current->maxWidth);
    const QRect placed = PlaceTip(point, m_Current->window, measured);
    hide();
    setGeometry(placed);
    show();
    update();
}

QRect COXTipWindow::MeasureTip(const QString& text, int maxWidth)
{
    const QFontMetrics metrics(m_Font);
    int width = maxWidth;
    // Without a limit the widest line plus two blanks sets the width.
    if (width == 0)
        for (const QString& line : text.split('\n'))
            width = std::max(width, metrics.horizontalAdvance(line + "  "));
    const QRect bound = metrics.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20),
                                             Qt::TextWordWrap | Qt::TextExpandTabs, text);
    // Margins come on top of a width limit: with the default margins a text of 100 by 15 makes a
    // tip of 105 by 20.
    return QRect(0, 0, bound.width() + m_MarginLeft + m_MarginRight,
                 bound.height() + m_MarginTop + m_MarginBottom);
}

QRect COXTipWindow::PlaceTip(QPoint point, QWidget* toolWindow, const QRect& rect)
{
    QRect r = rect.translated(point);
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return r;
    const QRect monitor = screen->geometry();
    // On a monitor spanning 0 to 1919, a tip 100 wide at x = 1900 moves to 1820. The left edge is
    // checked second, so a tip wider than the monitor keeps its beginning in view.
    if (r.right() > monitor.right()) r.moveRight(monitor.right());
    if (r.left() < monitor.left()) r.moveLeft(monitor.left());
    // The whole tip goes above the tool's window; pushing it up just to the monitor's edge could
    // put it over the cursor.
    if (r.bottom() > monitor.bottom() && toolWindow)
        r.moveBottom(toolWindow->mapToGlobal(QPoint(0, 0)).y() - 1);
    return r;
}

void COXTipWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // 0xFF000000 means the tool has no colour of its own and selects the system's tip colour, as
    // does having no current tool.
    const COLORREF back =
        m_Current && m_Current->backColour != 0xFF000000 ? m_Current->backColour : GetSysColor(COLOR_INFOBK);
    const COLORREF text = m_Current && m_Current->textColour != 0xFF000000 ? m_Current->textColour
                                                                           : GetSysColor(COLOR_INFOTEXT);
    const RECT client = ToRect(rect());
    FillSolidRect(painter, client, back);
    FrameRect(painter, client, 0);
    painter.setFont(m_Font);
    painter.setPen(ToQColor(text));
    RECT area{client.left + m_MarginLeft, client.top + m_MarginTop, client.right - m_MarginRight,
              client.bottom - m_MarginBottom};
    DrawText(painter, m_ShownText, area, m_TextFormat);
    if (!m_Expandable) return;

    // The triangle in the two blanks: pointing right while short, left while expanded.
    const QFontMetrics metrics(m_Font);
    const int l = std::max(metrics.leading() + (metrics.height() - metrics.ascent() - metrics.descent()),
                           metrics.descent());
    // Rounded down to even so that the point lies halfway: a height of 17 gives 16, and with l = 4
    // the triangle runs from top + 4 to top + 12 with its point at top + 8.
    const int h = metrics.height() & ~1;
    const int w = std::max(1, metrics.horizontalAdvance("  ") - metrics.averageCharWidth() / 2);
    const int top = area.top;
    QPainterPath path;
    if (!m_Expanded)
    {
        const int right = area.right - 1, left = right - w;
        path.moveTo(left, top + l);
        path.lineTo(left, top + h - l);
        path.lineTo(right, top + h / 2);
    }
    else
    {
        const int left = area.left, right = left + w;
        path.moveTo(right, top + l);
        path.lineTo(right, top + h - l);
        path.lineTo(left, top + h / 2);
    }
    path.closeSubpath();
    painter.fillPath(path, Qt::black);
}

void COXTipWindow::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_Current || m_HiddenByAction) return;
    // pos() is the tip's present corner, so the other form opens in the same place, subject to
    // PlaceTip.
    if (m_Expandable) Show(pos(), !m_Expanded);
    if (m_PreviousFocus) m_PreviousFocus->setFocus();
}

} // namespace corvane
