// The grid's creation, its owner and notifications, its cell storage and the Qt events that
// carry keys, paint, size, font and colour changes to the handlers of the other files.

#include "widgets/grid/GridCtrl.h"

#include "platform/ui/Fonts.h"
#include "platform/ui/KeyCodes.h"
#include "platform/ui/SystemColours.h"
#include "widgets/DialogItem.h"
#include "widgets/grid/GridCellEdit.h"

#include <QApplication>
#include <QDialog>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

namespace corvane
{

using namespace platform::ui;

CGridCtrl::CGridCtrl(int rows, int cols, int fixedRows, int fixedCols, QWidget* parent)
    : QAbstractScrollArea(parent)
{
    // The grid paints every pixel of its client area itself.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    viewport()->setAcceptDrops(true);
    // Tab brings the keyboard focus; a press takes it in the grid's own handler, after any open
    // editor has ended (an owner hearing the edited text may delete the grid, which must not
    // happen while the toolkit is still giving the grid the focus).
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int a) { ScrollBarAction(0, a); });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int a) { ScrollBarAction(1, a); });

    m_SysWindowText = GetSysColor(COLOR_WINDOWTEXT);
    m_SysWindow = GetSysColor(COLOR_WINDOW);
    m_SysButtonFace = GetSysColor(COLOR_BTNFACE);
    m_SysButtonShadow = GetSysColor(COLOR_BTNSHADOW);
    m_WheelScrollLines = GetMouseScrollLines();
    m_DefaultCellClass = CellClassOf<CGridCell>();
    m_AutoScrollTimer.setInterval(m_AutoScrollInterval);
    connect(&m_AutoScrollTimer, &QTimer::timeout, this, [this] { OnTimer(); });

    SetupDefaultCells();
    m_GridBackColour = m_SysButtonShadow;

    SetRowCount(rows);
    SetColumnCount(cols);
    SetFixedRowCount(fixedRows);
    SetFixedColumnCount(fixedCols);
    m_SelectedCells.clear();
    m_PreviousSelection.clear();
    m_PrintColour = true;
    SetPrintMarginInfo(2, 2, 4, 4, 1, 1, 1);
}

CGridCtrl::~CGridCtrl()
{
    m_BeingDeleted = true;
    m_AutoScrollTimer.stop();
    // An open editor must not report to a grid that is going away. It may be the very editor
    // whose ending led here, so it is let go of and deleted later, not now.
    if (m_Editor)
    {
        m_Editor->ForgetGrid();
        m_Editor->hide();
        m_Editor->setParent(nullptr);
        m_Editor->deleteLater();
    }
    for (int r = 0; r < int(m_Rows.size()); ++r)
        for (CGridCellBase* cell : m_Rows[size_t(r)])
            delete cell;
    m_Rows.clear();
    // Text copied from the grid stays on the clipboard: the clipboard owns its copy.
}

void CGridCtrl::SetupDefaultCells()
{
    for (CGridDefaultCell* cell :
         {&m_DefaultCell, &m_DefaultCellFixedCol, &m_DefaultCellFixedRow, &m_DefaultCellCorner})
    {
        cell->SetGrid(this);
        cell->SetTextClr(m_SysWindowText);
        cell->SetBackClr(m_SysButtonFace);
    }
    m_DefaultCell.SetBackClr(m_SysWindow);
}

bool CGridCtrl::Create(const QRect& rect, QWidget* parent, int id, unsigned style)
{
    if (!parent) return false;
    setParent(parent);
    setObjectName(QString::number(id));
    if (style & 0x00000200u)
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
    else if (style & 0x00800000u)
        setFrameStyle(QFrame::Box | QFrame::Plain);
    else
        setFrameStyle(QFrame::NoFrame);
    setGeometry(rect);
    try
    {
        m_RowHeights.assign(size_t(m_RowCount), m_DefaultCell.GetHeight());
        m_ColWidths.assign(size_t(m_ColCount), m_DefaultCell.GetWidth());
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    UpdateScrollBars();
    show();
    return true;
}

bool CGridCtrl::Attach(QWidget* placeholder)
{
    if (!TakeDialogItemPlace(this, placeholder)) return false;
    // An attached list keeps its sunken edge.
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    return true;
}

int CGridCtrl::GetDlgCtrlID() const
{
    return objectName().toInt();
}

GridOwner* CGridCtrl::GetOwner() const
{
    if (m_Owner) return m_Owner;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* owner = dynamic_cast<GridOwner*>(w)) return owner;
    return nullptr;
}

LRESULT CGridCtrl::NotifyOwner(int row, int col, int code)
{
    GridOwner* owner = GetOwner();
    if (!owner || m_BeingDeleted) return 0;
    GridNotify notify;
    notify.hdr = NMHDR{this, GetDlgCtrlID(), code};
    notify.row = row;
    notify.col = col;
    return owner->OnGridNotify(notify.hdr.idFrom, &notify.hdr);
}

LRESULT CGridCtrl::SendCacheHint(const CellRange& range)
{
    GridOwner* owner = GetOwner();
    if (!owner || m_BeingDeleted) return 0;
    GridCacheHint hint;
    hint.hdr = NMHDR{this, GetDlgCtrlID(), GridCacheHintCode};
    hint.range = range;
    return owner->OnGridNotify(hint.hdr.idFrom, &hint.hdr);
}

LRESULT CGridCtrl::RequestDisplayInfo(GridDispInfo* info)
{
    if (!info) return 0;
    info->hdr = NMHDR{this, GetDlgCtrlID(), GridGetDisplayInfo};
    GridOwner* owner = GetOwner();
    if (!owner || m_BeingDeleted) return 0;
    return owner->OnGridNotify(info->hdr.idFrom, &info->hdr);
}

int CGridCtrl::GetMouseScrollLines()
{
    const int lines =
        qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::wheelScrollLines() : 0;
    return lines > 0 ? lines : 3;
}

// ---- cells ----

CGridCellBase* CGridCtrl::GetDefaultCell(bool fixedRow, bool fixedCol) const
{
    auto* self = const_cast<CGridCtrl*>(this);
    if (fixedRow && fixedCol) return &self->m_DefaultCellCorner;
    if (fixedRow) return &self->m_DefaultCellFixedRow;
    if (fixedCol) return &self->m_DefaultCellFixedCol;
    return &self->m_DefaultCell;
}

CGridCellBase* CGridCtrl::GetCell(int row, int col) const
{
    if (!IsValid(row, col)) return nullptr;
    if (!m_VirtualMode)
    {
        if (size_t(row) >= m_Rows.size() || size_t(col) >= m_Rows[size_t(row)].size()) return nullptr;
        return m_Rows[size_t(row)][size_t(col)];
    }

    // Virtual mode: one shared cell, filled by the owner on every call.
    static GridDispInfo info;
    static CGridCell cell;
    auto* self = const_cast<CGridCtrl*>(this);
    const CGridCellBase* def = GetDefaultCell(row < m_FixedRows, col < m_FixedCols);
    info.item.row = row;
    info.item.col = col;
    info.item.mask = 0xFFFFFFFF;
    info.item.state = 0;
    info.item.format = def->GetFormat();
    info.item.image = def->GetImage();
    info.item.bkColour = def->GetBackClr();
    info.item.textColour = def->GetTextClr();
    info.item.param = def->GetData();
    info.item.font = def->GetFont() ? *def->GetFont() : platform::LOGFONT();
    info.item.margin = def->GetMargin();
    info.item.text.clear();
    if (IsCellSelected(row, col)) info.item.state |= CellStateSelected;
    if (row < m_FixedRows) info.item.state |= CellStateFixed | CellStateFixedRow;
    if (col < m_FixedCols) info.item.state |= CellStateFixed | CellStateFixedColumn;
    if (CellId(row, col) == m_FocusCell) info.item.state |= CellStateFocused;
    if (m_VirtualCallback)
        m_VirtualCallback(&info, m_VirtualCallbackParam);
    else
        self->RequestDisplayInfo(&info);
    cell.SetState(info.item.state);
    cell.SetFormat(info.item.format);
    cell.SetImage(info.item.image);
    cell.SetBackClr(info.item.bkColour);
    cell.SetTextClr(info.item.textColour);
    cell.SetData(info.item.param);
    cell.SetFont(&info.item.font);
    cell.SetMargin(info.item.margin);
    cell.SetText(info.item.text);
    cell.SetGrid(self);
    return &cell;
}

bool CGridCtrl::SetCell(int row, int col, CGridCellBase* cell)
{
    if (m_VirtualMode || !IsValid(row, col) || size_t(row) >= m_Rows.size() ||
        size_t(col) >= m_Rows[size_t(row)].size())
        return false;
    if (cell) cell->SetCoords(row, col);
    m_Rows[size_t(row)][size_t(col)] = cell;
    return true;
}

CGridCellBase* CGridCtrl::CreateCell(int row, int col)
{
    if (!m_DefaultCellClass || !m_DefaultCellClass->create) return nullptr;
    CGridCellBase* cell = m_DefaultCellClass->create();
    if (!cell) return nullptr;
    cell->SetGrid(this);
    cell->SetCoords(row, col);
    unsigned state = 0;
    if (col < m_FixedCols) state |= CellStateFixed | CellStateFixedColumn;
    if (row < m_FixedRows) state |= CellStateFixed | CellStateFixedRow;
    cell->SetState(state);
    if (const CGridCellBase* def = cell->GetDefaultCell()) cell->SetFormat(def->GetFormat());
    return cell;
}

void CGridCtrl::DestroyCell(int row, int col)
{
    SetItemState(row, col, 0);
    if (m_VirtualMode || size_t(row) >= m_Rows.size() || size_t(col) >= m_Rows[size_t(row)].size()) return;
    CGridCellBase*& cell = m_Rows[size_t(row)][size_t(col)];
    // An editor open on the cell goes with it, without reporting to the grid.
    if (m_Editor && m_Editor->Row() == row && m_Editor->Col() == col)
    {
        m_Editor->ForgetGrid();
        m_Editor->hide();
        m_Editor->deleteLater();
        m_Editor = nullptr;
    }
    delete cell;
    cell = nullptr;
}

bool CGridCtrl::SetCellType(int row, int col, const GridCellClass* cellClass)
{
    if (m_VirtualMode || !IsValid(row, col) || !cellClass || !cellClass->create) return false;
    CGridCellBase* created = cellClass->create();
    if (!created) return false;
    CGridCellBase* old = GetCell(row, col);
    if (old) *created = *old;
    if (!SetCell(row, col, created))
    {
        delete created;
        return false;
    }
    delete old;
    return true;
}

bool CGridCtrl::SetDefaultCellType(const GridCellClass* cellClass)
{
    if (!cellClass || !cellClass->create) return false;
    m_DefaultCellClass = cellClass;
    return true;
}

QSize CGridCtrl::GetCellTextExtent(int row, int col, const QString& text) const
{
    const CGridCellBase* cell = GetCell(row, col);
    return cell ? cell->GetTextExtent(text) : QSize(0, 0);
}

// ---- Qt events ----

bool CGridCtrl::event(QEvent* e)
{
    if (e->type() == QEvent::KeyPress)
    {
        // The grid takes Tab for itself unless told not to; Ctrl+Tab stays the dialog's.
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && m_HandleTabKey &&
            !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        {
            keyPressEvent(k);
            return true;
        }
    }
    if (e->type() == QEvent::ShortcutOverride)
    {
        // The edit keys belong to the grid while it has the focus.
        auto* k = static_cast<QKeyEvent*>(e);
        const bool control = k->modifiers() & Qt::ControlModifier;
        const int key = k->key();
        if ((control && (key == Qt::Key_C || key == Qt::Key_X || key == Qt::Key_V || key == Qt::Key_A ||
                         key == Qt::Key_Insert)) ||
            ((k->modifiers() & Qt::ShiftModifier) && key == Qt::Key_Insert) || key == Qt::Key_Delete)
        {
            e->accept();
            return true;
        }
    }
    if (e->type() == QEvent::InputMethod)
    {
        // Text from an input method (Chinese, say) starts editing like a typed character.
        auto* im = static_cast<QInputMethodEvent*>(e);
        const QList<uint> text = im->commitString().toUcs4();
        if (!text.isEmpty())
        {
            QPointer<CGridCtrl> alive(this);
            OnChar(text.front(), false);
            if (alive && m_Editor && text.size() > 1) m_Editor->insert(im->commitString().mid(1));
        }
        e->accept();
        return true;
    }
    return QAbstractScrollArea::event(e);
}

void CGridCtrl::keyPressEvent(QKeyEvent* e)
{
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool control = e->modifiers() & Qt::ControlModifier;
    if ((e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) && (control || !m_HandleTabKey))
    {
        e->ignore();
        return;
    }
    // In a dialog, Enter and Esc are the dialog's: its default button, its cancel. The grid
    // takes the arrows and the characters, not these.
    const bool enterOrEscape =
        e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape;
    if (enterOrEscape && qobject_cast<QDialog*>(window()))
    {
        e->ignore();
        return;
    }
    QPointer<CGridCtrl> alive(this);
    OnKeyDown(unsigned(WindowsKeyCode(*e)), shift, control);
    if (!alive) return;
    // The character the key types follows its key press, as on Windows: printable characters
    // and Backspace, Tab, Enter and Esc; Delete and keys without a character type none.
    const QList<uint> text = e->text().toUcs4();
    const uint ch = text.isEmpty() ? 0 : text.front();
    const bool types =
        (ch >= 0x20 && ch != 0x7F) || ch == VK_BACK || ch == VK_TAB || ch == VK_RETURN || ch == VK_ESCAPE;
    if (types && !(e->modifiers() & Qt::AltModifier)) OnChar(ch, control);
    e->accept();
}

void CGridCtrl::paintEvent(QPaintEvent* e)
{
    QPainter painter(viewport());
    OnDraw(&painter, ToRect(e->rect()));
    // The 2-pixel tracking line of a divider being dragged, inverted over the cells.
    if (m_TrackLine >= 0 && (m_MouseMode == MouseSizingColumn || m_MouseMode == MouseSizingRow))
    {
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        const QRect band = m_MouseMode == MouseSizingColumn ? QRect(m_TrackLine, 0, 2, viewport()->height())
                                                            : QRect(0, m_TrackLine, viewport()->width(), 2);
        painter.fillRect(band, Qt::white);
    }
}

void CGridCtrl::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // Sizing ends an edit and lays the scroll bars out again; the bars' own resizing of the
    // client area must not come back here.
    if (m_InSize) return;
    m_InSize = true;
    EndEditingLater();
    UpdateScrollBars();
    m_InSize = false;
}

void CGridCtrl::scrollContentsBy(int, int)
{
    MarkTopLeftStale();
    if (!m_InScrollHandler) viewport()->update();
}

void CGridCtrl::wheelEvent(QWheelEvent* e)
{
    // The wheel does not scroll the grid.
    e->accept();
}

void CGridCtrl::changeEvent(QEvent* e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) OnSetFont();
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange)
        OnSysColorChange();
}

void CGridCtrl::OnSetFont()
{
    const platform::LOGFONT lf = FromQFont(font(), logicalDpiY());
    for (CGridDefaultCell* cell :
         {&m_DefaultCell, &m_DefaultCellFixedCol, &m_DefaultCellFixedRow, &m_DefaultCellCorner})
        cell->SetFont(&lf);
    Refresh();
}

void CGridCtrl::OnSysColorChange()
{
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT), window = GetSysColor(COLOR_WINDOW),
                   face = GetSysColor(COLOR_BTNFACE), shadow = GetSysColor(COLOR_BTNSHADOW);
    // Default cells that showed the desktop's colours follow the new ones; the fixed cells
    // follow the button face as the ordinary cells follow the window colour.
    for (CGridDefaultCell* cell :
         {&m_DefaultCell, &m_DefaultCellFixedCol, &m_DefaultCellFixedRow, &m_DefaultCellCorner})
    {
        if (cell->GetTextClr() == m_SysWindowText) cell->SetTextClr(text);
        if (cell->GetBackClr() == m_SysWindow) cell->SetBackClr(window);
        if (cell->GetBackClr() == m_SysButtonFace) cell->SetBackClr(face);
    }
    if (m_GridBackColour == m_SysButtonShadow) m_GridBackColour = shadow;
    m_SysWindowText = text;
    m_SysWindow = window;
    m_SysButtonFace = face;
    m_SysButtonShadow = shadow;
    m_WheelScrollLines = GetMouseScrollLines();
    Refresh();
}

} // namespace corvane
