// Printing: the grid laid out on pages in its own units (screen pixels) and scaled to the
// paper, its fixed rows repeated as column headings and its fixed columns as row buttons on
// every page, a header line with the window and application titles and a footer line with
// "Page n of m" and the date.

#include "platform/core/Prompts.h"
#include "platform/ui/QtPrompts.h"
#include "widgets/grid/GridCtrl.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QScreen>

#include <ctime>

namespace corvane
{

namespace
{
// A line one device pixel wide whatever the page's scale, as a printer's default pen draws.
void PrintLine(QPainter* painter, int x1, int y1, int x2, int y2)
{
    // The caller's pen comes back with restore(), so text or cells drawn after a line keep their
    // own pen.
    painter->save();
    QPen pen(Qt::black);
    // Qt treats width 0 as a cosmetic pen, which the world transform set by SetPrintOrigin does
    // not scale; a width of 1 would grow with the page.
    pen.setWidth(0);
    pen.setCapStyle(Qt::FlatCap);
    painter->setPen(pen);
    painter->drawLine(QLineF(x1, y1, x2, y2));
    painter->restore();
}

// Where a printed cell gets a line along its left edge.
enum LeftLine
{
    NoLeftLine,
    LeftLineOnEdge,    // the first column
    LeftLineBeforeEdge // the first heading cell of a run
};

// The grid lines of one printed cell: along its bottom, reaching one pixel further left unless
// it is in column 0, and along its right edge, reaching one pixel higher when `reachUp`; a top
// line and a left line where asked.
void PrintCellLines(QPainter* painter, const RECT& r, int gridLines, int col, bool topLine, bool reachUp,
                    LeftLine left)
{
    // Cell rectangles include their last pixel: with rows 20 high the first covers 0 to 19 and the
    // second starts at 20. Starting the second's right line at 19 joins it to the line above. The
    // bottom line reaches left for the same reason, except in column 0, which has no neighbour
    // there.
    const int top = reachUp ? r.top - 1 : r.top;
    // A value of 1 gives horizontal lines, 2 vertical lines and 3 both; with any other value
    // nothing is drawn.
    if (gridLines == 1 || gridLines == 3)
    {
        PrintLine(painter, col == 0 ? r.left : r.left - 1, r.bottom, r.right, r.bottom);
        if (topLine) PrintLine(painter, r.left, r.top, r.right, r.top);
    }
    if (gridLines == 2 || gridLines == 3)
    {
        PrintLine(painter, r.right, top, r.right, r.bottom);
        if (left == LeftLineOnEdge) PrintLine(painter, r.left, r.top, r.left, r.bottom);
        if (left == LeftLineBeforeEdge) PrintLine(painter, r.left - 1, top, r.left - 1, r.bottom);
    }
}

// The title of the grid's nearest window that has one.
QString WindowTitle(const QWidget* widget)
{
    // The search starts at the widget itself and climbs through its parents; the result is empty
    // when none has a title.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (!w->windowTitle().isEmpty()) return w->windowTitle();
    return QString();
}

// The product is taken in 64 bits so that it cannot overflow, and half the divisor is added to
// round to the nearest. MulDiv(800, 7016, 4960) is (5612800 + 2480) / 4960, or 1132, where plain
// division gives 1131. A zero divisor yields 0.
int MulDiv(int a, int b, int c)
{
    if (c == 0) return 0;
    return int((int64_t(a) * b + (c > 0 ? c / 2 : -c / 2)) / c);
}
} // namespace

// Runs a whole print job: OnBeginPrinting measures the page and counts the pages, OnPrint draws
// one page per call, and OnEndPrinting closes. Without a printer the user is asked for one, and
// cancelling returns before anything is started.
void CGridCtrl::Print(QPrinter* printer)
{
    // Declared ahead of the painter so that it is destroyed after it; the painter must not outlive
    // the device it draws on.
    std::unique_ptr<QPrinter> own;
    if (!printer)
    {
        platform::PrintChoice choice;
        choice.Flags = platform::PD_NOSELECTION | platform::PD_NOPAGENUMS |
                       platform::PD_USEDEVMODECOPIESANDCOLLATE | platform::PD_HIDEPRINTTOFILE;
        if (!platform::PromptPrint(choice)) return;
        own = std::make_unique<QPrinter>(QPrinter::HighResolution);
        platform::ui::ApplyPrintChoice(choice, *own);
        printer = own.get();
    }
    QString name = QGuiApplication::applicationDisplayName();
    if (name.isEmpty()) name = WindowTitle(this);
    printer->setDocName(name);

    QPainter painter;
    // If the job cannot be started, neither OnBeginPrinting nor OnEndPrinting runs.
    if (!painter.begin(printer)) return;
    PrintJob job;
    OnBeginPrinting(&painter, printer, job);
    m_PrintPageCount = job.maxPage;
    bool good = true;
    for (int page = 1; page <= job.maxPage && good; ++page)
    {
        // begin() has already opened the first page, so a new one is asked for only from page 2
        // on. A failure ends the loop, and the job is aborted below while the painter is still
        // active.
        if (page > 1) good = printer->newPage();
        if (!good) break;
        job.currentPage = page;
        OnPrint(&painter, job);
    }
    OnEndPrinting(&painter, job);
    if (!good) printer->abort();
    painter.end();
}

// Maps grid units to device pixels so that windowOrg lands on the paper's top left corner. With an
// origin x of -20 and a scale of 6, x = 0 is drawn at device pixel 120. The transform replaces the
// previous one, so repeated calls do not add up.
void CGridCtrl::SetPrintOrigin(QPainter* painter, const PrintJob& job)
{
    const double sx =
        job.logicalPageSize.width() > 0 ? double(job.paperSize.width()) / job.logicalPageSize.width() : 1;
    const double sy =
        job.logicalPageSize.height() > 0 ? double(job.paperSize.height()) / job.logicalPageSize.height() : 1;
    QTransform t;
    t.scale(sx, sy);
    // QTransform applies the operation added last to the points first: the origin is subtracted in
    // grid units and the result is then scaled.
    t.translate(-job.windowOrg.x(), -job.windowOrg.y());
    painter->setWorldTransform(t);
}

void CGridCtrl::OnBeginPrinting(QPainter* painter, QPrinter* printer, PrintJob& job)
{
    if (!painter || !printer) return;
    // Resolutions are kept at 1 or more because the page size below divides by them.
    const int printerDpiX = std::max(1, printer->logicalDpiX()),
              printerDpiY = std::max(1, printer->logicalDpiY());
    const int screenDpiX = std::max(1, logicalDpiX()), screenDpiY = std::max(1, logicalDpiY());

    job.font = QFont("Arial");
    // The size is in grid units, not device pixels, because the text passes through the same
    // transform as the cells.
    job.font.setPixelSize(10);
    job.font.setWeight(QFont::Normal);
    const QFontMetrics metrics(job.font, painter->device());
    // The alphabet as it has always been measured, 52 letters with an S for the R.
    const int width = metrics.horizontalAdvance("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSATUVWXYZ");
    // This average letter size is the unit for the margins, the header and footer heights and the
    // gap. The minimum of 1 keeps it from vanishing.
    job.charSize = QSize(std::max(1, width / 52), std::max(1, metrics.height()));
    const int margins = (m_LeftMargin + m_RightMargin) * job.charSize.width();
    job.paperSize = QSize(std::max(1, painter->device()->width()), std::max(1, painter->device()->height()));

    // At screen scale the page size follows from the paper: 4800 device pixels at 600 dpi are 8
    // inches, which at 96 screen dpi make 768, and three quarters of that gives 576 units.
    // Otherwise the page is as wide as the whole grid plus margins, and its height keeps the
    // paper's proportions.
    if (m_PrintScreenScale)
        job.logicalPageSize = QSize(screenDpiX * job.paperSize.width() / printerDpiX * 3 / 4,
                                    screenDpiY * job.paperSize.height() / printerDpiY * 3 / 4);
    else
    {
        const int cx = std::max(1, GetTotalWidth() + margins);
        job.logicalPageSize = QSize(cx, MulDiv(cx, job.paperSize.height(), job.paperSize.width()));
    }

    // The height left for body rows once the heading rows, header, footer and both gaps are taken
    // off.
    job.pageHeight = job.logicalPageSize.height() - GetFixedRowHeight() -
                     (m_HeaderHeight + m_FooterHeight + 2 * m_Gap) * job.charSize.height();
    job.pageCount = 1;
    int sum = 0;
    // A row that does not fit opens the next page and is the first counted there. With a page
    // height of 100 and five rows of 40, the sum reaches 120 at the third and again at the fifth
    // row, giving three pages. OnPrint repeats this sum to find its first row, so the two must
    // change together.
    for (int row = m_FixedRows; row < m_RowCount; ++row)
    {
        sum += m_RowHeights[size_t(row)];
        if (sum > job.pageHeight)
        {
            job.pageCount++;
            sum = m_RowHeights[size_t(row)];
        }
    }
    job.pageWidth = job.logicalPageSize.width() - GetFixedColumnWidth() - margins;
    job.columnPageCount = 1;
    // Columns are split over pages only at screen scale; in the other mode the page was made wide
    // enough for all of them. Each band of rows then needs one sheet per column page, hence the
    // product.
    if (m_PrintScreenScale)
    {
        sum = 0;
        for (int col = m_FixedCols; col < m_ColCount; ++col)
        {
            sum += m_ColWidths[size_t(col)];
            if (sum > job.pageWidth)
            {
                job.columnPageCount++;
                sum = m_ColWidths[size_t(col)];
            }
        }
        job.pageCount *= job.columnPageCount;
    }
    job.maxPage = job.pageCount;
    job.currentPage = 1;
}

void CGridCtrl::OnPrint(QPainter* painter, PrintJob& job)
{
    if (!painter) return;
    painter->save();
    painter->setFont(job.font);
    const int cx = job.charSize.width(), cy = job.charSize.height();

    // The header.
    job.windowOrg = QPoint(-m_LeftMargin * cx, 0);
    SetPrintOrigin(painter, job);
    job.drawRect =
        RECT{0, 0, job.logicalPageSize.width() - (m_LeftMargin + m_RightMargin) * cx, m_HeaderHeight * cy};
    PrintHeader(painter, job);

    // Moves y = 0 below the header, the gap and the heading rows, where the body starts. With a
    // header of 2 lines, a gap of 1, lines of 12 and headings of 20, the origin is -56.
    job.windowOrg.ry() -= m_HeaderHeight * cy + m_Gap * cy + GetFixedRowHeight();
    SetPrintOrigin(painter, job);

    // Which band of rows and which page of columns this page shows.
    const int pages = std::max(1, job.columnPageCount);
    const int rowBand = job.currentPage / pages + (job.currentPage % pages ? 1 : 0);
    int columnPage = job.currentPage % pages;
    if (columnPage == 0) columnPage = pages;
    columnPage -= 1;

    job.currentPrintRow = m_FixedRows;
    for (int band = 1, sum = 0; band < rowBand && job.currentPrintRow < m_RowCount;)
    {
        sum += m_RowHeights[size_t(job.currentPrintRow)];
        if (sum > job.pageHeight)
        {
            sum = m_RowHeights[size_t(job.currentPrintRow)];
            // Leaving before the increment keeps currentPrintRow on the row that overflowed, which
            // is the first row of this band.
            if (++band == rowBand) break;
        }
        job.currentPrintRow++;
    }
    job.currentPrintCol = m_FixedCols;
    for (int page = 0; page < columnPage; ++page)
    {
        int sum = 0;
        while (job.currentPrintCol < m_ColCount)
        {
            sum += m_ColWidths[size_t(job.currentPrintCol)];
            if (sum > job.pageWidth) break;
            job.currentPrintCol++;
        }
    }

    // Needs currentPrintRow from above and the body's vertical origin, with x = 0 still at the
    // left margin.
    PrintRowButtons(painter, job);

    // The column headings above the body.
    job.drawRect.bottom = GetFixedRowHeight();
    job.windowOrg.ry() += GetFixedRowHeight();
    SetPrintOrigin(painter, job);
    // The headings start at x = 0 with the fixed columns, so their width is lent to pageWidth for
    // this call and taken back after it.
    job.pageWidth += GetFixedColumnWidth();
    const int firstCol = job.currentPrintCol;
    // On the first column page the headings run from column 0 in one go. On later ones
    // PrintColumnHeadings puts the fixed columns in front itself.
    if (columnPage == 0) job.currentPrintCol = 0;
    PrintColumnHeadings(painter, job);
    job.currentPrintCol = firstCol;
    job.pageWidth -= GetFixedColumnWidth();
    // Puts (0, 0) at the first body cell, right of the row buttons and below the headings.
    job.windowOrg -= QPoint(GetFixedColumnWidth(), GetFixedRowHeight());
    SetPrintOrigin(painter, job);

    // With no body row to show, the page ends here, before the footer, so the painter's state is
    // restored on this path too.
    if (job.currentPrintRow >= m_RowCount)
    {
        painter->restore();
        return;
    }

    // The body.
    RECT rect;
    // Starting at -1 makes the first top come out as 0; the right edge is treated the same way for
    // each row.
    rect.bottom = -1;
    for (int row = job.currentPrintRow; row < m_RowCount; ++row)
    {
        rect.top = rect.bottom + 1;
        rect.bottom = rect.top + m_RowHeights[size_t(row)] - 1;
        if (rect.bottom > job.pageHeight) break;
        rect.right = -1;
        for (int col = job.currentPrintCol; col < m_ColCount; ++col)
        {
            rect.left = rect.right + 1;
            rect.right = rect.left + m_ColWidths[size_t(col)] - 1;
            if (rect.right > job.pageWidth) break;
            if (CGridCellBase* cell = GetCell(row, col)) cell->PrintCell(painter, row, col, rect);
            // A top line or an outer left line is needed here only when there are no fixed rows or
            // columns; otherwise the headings and row buttons have drawn it.
            PrintCellLines(painter, rect, m_GridLines, col, row == 0, row != job.currentPrintRow,
                           col == 0 ? LeftLineOnEdge : NoLeftLine);
        }
    }

    // The footer.
    job.drawRect.bottom = m_FooterHeight * cy;
    // Puts y = 0 at the footer's top. With a footer of 24 units on a page 1132 high the origin is
    // -1108, so the footer ends at the page's end.
    job.windowOrg = QPoint(-m_LeftMargin * cx, m_FooterHeight * cy - job.logicalPageSize.height());
    SetPrintOrigin(painter, job);
    PrintFooter(painter, job);
    job.windowOrg = QPoint(0, 0);
    SetPrintOrigin(painter, job);
    painter->restore();
}

void CGridCtrl::OnEndPrinting(QPainter*, PrintJob& job)
{
    job.font = QFont();
}

void CGridCtrl::PrintColumnHeadings(QPainter* painter, PrintJob& job)
{
    painter->setFont(job.font);
    RECT rect;
    rect.bottom = -1;
    bool first = true;
    for (int row = 0; row < m_FixedRows; ++row)
    {
        rect.top = rect.bottom + 1;
        rect.bottom = rect.top + m_RowHeights[size_t(row)] - 1;
        rect.right = -1;
        if (job.currentPrintCol >= m_FixedCols)
        {
            // The fixed cells must not use up the flag, since the run that follows needs it for
            // its own left line.
            const bool saved = first;
            PrintFixedRowCells(0, m_FixedCols, row, rect, painter, first, job);
            first = saved;
        }
        PrintFixedRowCells(job.currentPrintCol, m_ColCount, row, rect, painter, first, job);
    }
}

// Continues from rect.right, so a second run in the same row follows the first without a gap. Once
// a cell passes the page width rect.right stays beyond it, and a following run stops at its first
// cell.
void CGridCtrl::PrintFixedRowCells(int startColumn, int stopColumn, int& row, RECT& rect, QPainter* painter,
                                   bool& first, PrintJob& job)
{
    for (int col = startColumn; col < stopColumn; ++col)
    {
        rect.left = rect.right + 1;
        rect.right = rect.left + m_ColWidths[size_t(col)] - 1;
        if (rect.right > job.pageWidth) break;
        if (CGridCellBase* cell = GetCell(row, col)) cell->PrintCell(painter, row, col, rect);
        PrintCellLines(painter, rect, m_GridLines, col, row == 0, row != 0,
                       first ? LeftLineBeforeEdge : NoLeftLine);
        // Cleared once a left line has been drawn, so the next cells and heading rows do not
        // repeat it.
        if (m_GridLines == 2 || m_GridLines == 3) first = false;
    }
}

// Works column by column, and within each from currentPrintRow down with the same height test as
// the body, so each button lines up with its row.
void CGridCtrl::PrintRowButtons(QPainter* painter, PrintJob& job)
{
    painter->setFont(job.font);
    RECT rect;
    rect.right = -1;
    for (int col = 0; col < m_FixedCols; ++col)
    {
        rect.left = rect.right + 1;
        rect.right = rect.left + m_ColWidths[size_t(col)] - 1;
        rect.bottom = -1;
        for (int row = job.currentPrintRow; row < m_RowCount; ++row)
        {
            rect.top = rect.bottom + 1;
            rect.bottom = rect.top + m_RowHeights[size_t(row)] - 1;
            if (rect.bottom > job.pageHeight) break;
            if (CGridCellBase* cell = GetCell(row, col)) cell->PrintCell(painter, row, col, rect);
            PrintCellLines(painter, rect, m_GridLines, col, row == job.currentPrintRow, false,
                           col == 0 ? LeftLineOnEdge : NoLeftLine);
        }
    }
}

void CGridCtrl::PrintHeader(QPainter* painter, PrintJob& job)
{
    painter->save();
    QFont bold = job.font;
    bold.setWeight(QFont::Bold);
    painter->setFont(bold);
    painter->setPen(Qt::black);
    RECT rect = job.drawRect;
    DrawText(*painter, WindowTitle(this), rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    rect = job.drawRect;
    DrawText(*painter, QGuiApplication::applicationDisplayName(), rect,
             DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // Rules off the header along its bottom edge; the footer does the same along its top.
    PrintLine(painter, job.drawRect.left, job.drawRect.bottom, job.drawRect.right, job.drawRect.bottom);
    painter->restore();
}

void CGridCtrl::PrintFooter(QPainter* painter, PrintJob& job)
{
    const QString page = QString("Page %1 of %2").arg(job.currentPage).arg(job.maxPage);
    char date[128] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // %c follows the process's C locale, which is why the text is read back as local 8-bit. The
    // time is taken afresh for each page, so it can differ within one job.
    std::strftime(date, sizeof date, "%c", &local);
    painter->save();
    PrintLine(painter, job.drawRect.left, job.drawRect.top, job.drawRect.right, job.drawRect.top);
    QFont bold = job.font;
    bold.setWeight(QFont::Bold);
    painter->setFont(bold);
    painter->setPen(Qt::black);
    RECT rect = job.drawRect;
    if (!page.isEmpty()) DrawText(*painter, page, rect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    rect = job.drawRect;
    const QString when = QString::fromLocal8Bit(date);
    if (!when.isEmpty()) DrawText(*painter, when, rect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    painter->restore();
}

} // namespace corvane
